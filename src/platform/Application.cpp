/*
 * Catches any exception that escapes an event handler inside notify, reports it and keeps the
 * event loop running. Reported builds the shared message and echoes it to standard error; the two
 * report functions differ only in whether the message box is waited on.
 */
#include "platform/Application.h"

#include <cstdio>

#include "platform/MessageBox.h"

namespace platform {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportUnhandledError(&error);
    } catch (...) {
        ReportUnhandledError(nullptr);
    }
    // Reached only after a report; the event counts as unhandled.
    return false;
}

namespace {
QString Reported(const std::exception* error)
{
    const QString what = error ? QString::fromLocal8Bit(error->what())
                               : QStringLiteral("errore sconosciuto");
    std::fprintf(stderr, "PelkAgent: unhandled error: %s\n", qPrintable(what));
    return QStringLiteral("Errore non gestito: ") + what;
}
}  // namespace

void ReportUnhandledError(const std::exception* error) { MsgBox(Reported(error)); }

void ReportUnhandledErrorNoWait(const std::exception* error) { MsgBoxNoWait(Reported(error)); }

}  // namespace platform
