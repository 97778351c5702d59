// PelkAgent: the program's entry. The shared values are already set by their
// static initialisers; then the one-agent lock, the file types, the
// application and its object, the Open handler, the main window and the
// event loop.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdio>
#include <unistd.h>

#include "agent/PelkAgent.h"
#include "agent/QuitSignals.h"
#include "agent/SingleInstance.h"
#include "jobs/FileTypes.h"
#include "platform/Application.h"
#include "platform/HtmlViewer.h"

namespace {

// What Qt says while it looks for a display is held back: when it finds
// none it gives up with an abort, and the agent says so in one line instead.
struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage>* heldMessages = nullptr;

void holdWhileConnecting(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, "PelkAgent: no display to show the status item on (DISPLAY=\"%s\", WAYLAND_DISPLAY=\"%s\")\n",
                     display.constData(), wayland.constData());
        ::_exit(1);
    }
    heldMessages->append({type, QByteArray(context.category), text});
}

}  // namespace

int main(int, char** argv)
{
    const QString lockPath = SingleInstance::LockPath();
    QString lockError;
    switch (SingleInstance::Acquire(lockPath, &lockError)) {
    case SingleInstance::Outcome::Acquired:
        break;
    case SingleInstance::Outcome::AlreadyRunning:
        std::fprintf(stderr, "PelkAgent: already running on %s; this copy ends\n", qPrintable(lockPath));
        return 0;
    case SingleInstance::Outcome::Unavailable:
        std::fprintf(stderr, "PelkAgent: cannot lock %s (%s); going on without the one-agent check\n",
                     qPrintable(lockPath), qPrintable(lockError));
        break;
    }

    FileTypes::_Initialize();

    // The agent reads no command line: Qt sees only the program's name.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QList<HeldMessage> held;
    heldMessages = &held;
    const QtMessageHandler previous = qInstallMessageHandler(holdWhileConnecting);
    platform::Application application(qtArgc, qtArgv);
    qInstallMessageHandler(previous);
    heldMessages = nullptr;
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(nullptr, 0, nullptr, message.category.constData());
        qt_message_output(message.type, context, message.text);
    }

    // Every window may be hidden; the agent lives on in the status area.
    application.setQuitOnLastWindowClosed(false);
    // Logout, shutdown and ^C end the agent as "Termina" does; the commands of
    // a run under way end with it.
    QuitSignals::Install([] { App()->Quit(); });

    const int status = RunAgent();
    platform::ShutdownNoticeSender();
    return status;
}
