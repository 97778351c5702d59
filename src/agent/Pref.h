#pragma once
#include <QString>
#include <cstdint>

// The display options, read once at start-up from the user's preferences of
// the agent. Nothing the user sees depends on them, and the agent never
// writes them back.
namespace Pref {

// Module values; they start at their defaults and change only in Load.
extern bool myBehindRouter;
extern bool mySmallFont;
extern std::int32_t myDisplayLen;
extern bool myDisplayText;

// $XDG_CONFIG_HOME/PelkAgent/preferences.json (GenericConfigLocation).
QString PreferencesPath();

// Reads "BehindRouter", "SmallFont", "DisplayLen" and "DisplayText" in that
// order. A missing or wrongly typed key keeps its value; a file that cannot
// be read as a JSON object keeps them all. Never raises, never reports.
void Load();

std::int32_t DisplayLen();
bool DisplayText();
bool SmallFont();

}  // namespace Pref
