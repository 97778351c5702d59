/*
 * Picks the per-user XDG data and config folders from the environment, with fallbacks under the
 * home folder.
 */
#include "platform/UserFolders.h"

#include <QDir>

namespace platform {
namespace {

QString XdgHome(const char* variable, const char* fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(variable);
    // An empty or relative value falls back; cleanPath turns "/data/" into "/data".
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackUnderHome));
}

}  // namespace

QString UserDataHome() { return XdgHome("XDG_DATA_HOME", ".local/share"); }
QString UserConfigHome() { return XdgHome("XDG_CONFIG_HOME", ".config"); }

}  // namespace platform
