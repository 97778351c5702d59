/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call of `quit` on the event loop. The handler writes one
 * byte to a nonblocking socket pair, and a notifier on the read end drains it and calls `quit`.
 * The notifier is parented to the QCoreApplication instance.
 */
#include "agent/QuitSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace QuitSignals {
namespace {

int pipeEnds[2] = {-1, -1};

void onSignal(int)
{
    // Saved and restored so the handler's write leaves the interrupted code's errno unchanged.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

}  // namespace

void Install(std::function<void()> quit)
{
    // If the pair cannot be made, nothing is installed and the signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0)
        return;
    auto* notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [quit = std::move(quit)] {
        char bytes[16];
        // The read end is nonblocking, so this drains every pending byte and stops; signals that
        // arrived together cause one `quit` call.
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        quit();
    });

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

}  // namespace QuitSignals
