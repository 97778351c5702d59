/*
 * Supplies the local clock, which a test can fix, the weekday number of the schedule table, and
 * two pauses: one that blocks the thread, and one that serves events until a deadline.
 */
#include "platform/Clock.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include "platform/ServeWithoutInput.h"

namespace platform {
namespace {
std::optional<QDateTime>& fixedNow()
{
    static std::optional<QDateTime> now;
    return now;
}
}  // namespace

QDateTime Now() { return fixedNow() ? *fixedNow() : QDateTime::currentDateTime(); }

void SetNowForTest(std::optional<QDateTime> now) { fixedNow() = std::move(now); }

// Qt's Monday-first 1..7 shifted: Sunday 7 % 7 + 1 = 1, Monday 1 % 7 + 1 = 2, Saturday 6 % 7 + 1 =
// 7.
int WeekdayNumber(const QDate& date) { return date.dayOfWeek() % 7 + 1; }

void SleepCurrentThread(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

void PauseServingEvents(int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds, Qt::PreciseTimer);
    QTimer wake;
    wake.setTimerType(Qt::PreciseTimer);
    wake.setSingleShot(true);
    while (!deadline.hasExpired()) {
        // Re-armed each pass with at least 1 ms, so the wait below wakes by the deadline even when
        // no other event comes.
        wake.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        ServeEventsDroppingInput(QEventLoop::WaitForMoreEvents);
    }
}

}  // namespace platform
