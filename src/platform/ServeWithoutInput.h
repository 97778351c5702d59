#pragma once
#include <QEventLoop>

namespace platform {

// Serves the events that are there (as QCoreApplication::processEvents does),
// but throws away the user's input that comes meanwhile: clicks, keys, the
// wheel, drops and window closing. Input held back only until later would
// act after the wait, on a state the user never saw.
void ServeEventsDroppingInput(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

}  // namespace platform
