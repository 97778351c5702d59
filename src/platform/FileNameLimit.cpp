/*
 * Asks pathconf for the file system's per-name byte limit, climbing to parent folders while the
 * query fails, and measures a name's on-disk bytes through Qt's file name encoding.
 */
#include "platform/FileNameLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>

namespace platform {

std::optional<qsizetype> FileNameByteLimit(const QString& folder)
{
    QString place = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    for (;;) {
        errno = 0;
        const long limit = ::pathconf(QFile::encodeName(place).constData(), _PC_NAME_MAX);
        if (limit > 0)
            return limit;
        // Minus one with errno untouched means no limit; with errno set (say, the folder is
        // missing), the parent is tried.
        if (limit < 0 && errno == 0)
            return std::nullopt;  // no limit
        const QString above = QFileInfo(place).path();
        // At the root, path() returns the same path, which ends the climb.
        if (above == place)
            return std::nullopt;
        place = above;
    }
}

qsizetype StoredNameBytes(const QString& name) { return QFile::encodeName(name).size(); }

}  // namespace platform
