#pragma once
#include <QDate>
#include <QDateTime>
#include <optional>

namespace platform {

// The computer's clock in local time; tests set it.
QDateTime Now();
void SetNowForTest(std::optional<QDateTime> now);

// 1 Sunday, 2 Monday ... 7 Saturday (Qt counts Monday as 1).
int WeekdayNumber(const QDate& date);

// Suspends the calling thread; on the event loop's thread nothing else runs meanwhile.
void SleepCurrentThread(int milliseconds);

// Waits on the calling thread while windows repaint and timers and posted
// events are served; the user's input to the program's own windows meanwhile
// is dropped (ServeEventsDroppingInput).
void PauseServingEvents(int milliseconds);

}  // namespace platform
