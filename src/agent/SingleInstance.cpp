/*
 * Takes an exclusive, non-blocking flock on the agent data folder, creating the folder first, and
 * maps the result to an Outcome. On success the descriptor is left open, so the lock lasts as long
 * as the process.
 */
#include "agent/SingleInstance.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "settings/Module1.h"

namespace SingleInstance {
namespace {
QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
}  // namespace

QString LockPath() { return Module1::DataFolder(); }

Outcome Acquire(const QString& path, QString* reason)
{
    QString ignored;
    // Each failure branch writes through why, so it works the same whether or not the caller asked
    // for a reason.
    QString& why = reason ? *reason : ignored;
    if (!QDir().mkpath(path)) {
        why = QStringLiteral("the folder cannot be made");
        return Outcome::Unavailable;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        why = SystemError(errno);
        return Outcome::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Outcome::Acquired;  // fd stays open: the lock lives as long as the process
    // errno is saved before close, because close may overwrite it.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return Outcome::AlreadyRunning;
    why = SystemError(error);
    return Outcome::Unavailable;
}

}  // namespace SingleInstance
