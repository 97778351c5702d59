#pragma once
#include <QApplication>
#include <exception>

namespace platform {

// The application object of the framework: its notify is the handler for
// unhandled errors, so no exception crosses Qt's event dispatch. The error is
// reported (message box and standard error) and the agent goes on running.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Reports an error that reached the top of an event handler.
void ReportUnhandledError(const std::exception* error);
// The same report in a box that is not waited on, for an error of something
// the program does on its own: nobody may be there to answer.
void ReportUnhandledErrorNoWait(const std::exception* error);

}  // namespace platform
