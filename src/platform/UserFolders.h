#pragma once
#include <QString>

// The per-user base folders of the XDG rules: $XDG_DATA_HOME and
// $XDG_CONFIG_HOME when they hold an absolute path, else ~/.local/share and
// ~/.config. A relative value is ignored, as the rules say, so the agent's
// files never depend on the folder it was started from.
namespace platform {

QString UserDataHome();
QString UserConfigHome();

}  // namespace platform
