#pragma once
#include <QString>
#include <functional>

namespace platform {

// A modal message box with one text and one button, waited on until it is
// answered. Lines of the text are separated by a carriage return; the box
// shows each as a line break. Called while events are served inside a wait
// (ServingEventsWhileWaiting) or once the program is ending (Shell::Ending),
// it is shown as MsgBoxNoWait shows it.
void MsgBox(const QString& text);

// The same box, shown without waiting: the caller goes on at once and the box
// stays until the user dismisses it. For what the agent says on its own while
// jobs may fall due, so that a message nobody answers holds nothing up. A
// text that a box shows already, not yet answered, opens no second box: that
// one is raised.
void MsgBoxNoWait(const QString& text);

// Tests record the texts of both kinds of box instead of showing dialogs. An
// empty function restores the real dialogs.
void SetMsgBoxSink(std::function<void(const QString&)> sink);

// Opens a URL in the default browser and returns at once; once the program
// is ending (Shell::Ending), opens nothing. Tests install a sink.
void ShowURL(const QString& url);
void SetShowURLSink(std::function<void(const QString&)> sink);

}  // namespace platform
