// PelkAgent: the program's entry. The shared values are already set by their
// static initialisers; then the file types, the application and its object,
// the Open handler, the main window and the event loop.
#include "agent/PelkAgent.h"
#include "jobs/FileTypes.h"
#include "platform/Application.h"
#include "platform/HtmlViewer.h"

int main(int, char** argv)
{
    FileTypes::_Initialize();

    // The agent reads no command line: Qt sees only the program's name.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    platform::Application application(qtArgc, qtArgv);
    // Every window may be hidden; the agent lives on in the status area.
    application.setQuitOnLastWindowClosed(false);

    const int status = RunAgent();
    platform::ShutdownNoticeSender();
    return status;
}
