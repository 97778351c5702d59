#pragma once
#include <QEventLoop>

namespace platform {

// Serves the events that are there (as QCoreApplication::processEvents does),
// but throws away the user's input meanwhile to the program's own windows
// (those built by FrameworkWindow, with their menus and popups): clicks,
// keys, shortcuts, the wheel, drops and window closing. Input held back only
// until later would act after the wait, on a state the user never saw.
// Everything else takes its input as usual: message boxes, the status item
// and its menu, any other window. A popup of the program's own windows (a
// menu, a context menu, a combo box's list) open at the call is closed
// first, as a click elsewhere would close it: open, it would hold every
// click and key of the desktop.
void ServeEventsDroppingInput(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

// True while ServeEventsDroppingInput serves events: what runs now runs
// inside a wait (a command under way, a pause) that it must not hold up.
bool ServingEventsWhileWaiting();

}  // namespace platform
