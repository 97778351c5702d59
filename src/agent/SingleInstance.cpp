#include "agent/SingleInstance.h"

#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace SingleInstance {

QString LockPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/PelkAgent.lock");
}

Outcome Acquire(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Outcome::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Outcome::Acquired;  // fd stays open: the lock lives as long as the process
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Outcome::AlreadyRunning : Outcome::Unavailable;
}

}  // namespace SingleInstance
