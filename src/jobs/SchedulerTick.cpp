// Once a minute: the job due at this weekday and minute, by one table lookup.
// No file is read here; the table is rebuilt only when jobs change.
#include "jobs/SchedulerTick.h"

#include <QTimer>

#include <exception>

#include "jobs/DojoB.h"
#include "jobs/FrmMain.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "settings/Module1.h"

namespace jobs {

QString DueSettingsFile(const QDateTime& now)
{
    const int weekday = platform::WeekdayNumber(now.date());
    const int timeKey = now.time().hour() * 100 + now.time().minute();
    return Module1::ArConfigs.Cell(weekday, timeKey);
}

}  // namespace jobs

namespace {
// The minute of `now`: its date, hour and minute.
QDateTime MinuteOf(const QDateTime& now)
{
    QDateTime minute = now;
    minute.setTime(QTime(now.time().hour(), now.time().minute()));
    return minute;
}
}  // namespace

// A tick that comes while a run is under way (served while the run waits) is
// dropped: that minute is not caught up. A minute is looked up once only,
// however the timer delivers its firings after a long run.
void FrmMain::Timer1_Action()
{
    if (jobs::RunUnderWay())
        return;
    const QDateTime now = platform::Now();
    const QDateTime minute = MinuteOf(now);
    if (minute == lastMinuteLookedUp_)
        return;
    lastMinuteLookedUp_ = minute;
    const QString due = jobs::DueSettingsFile(now);
    if (due.isEmpty())
        return;
    try {
        Module1::DojoB(due);
    } catch (...) {
        // The report of an unhandled error waits on its message box; given
        // from inside this tick it would hold the timer, and every job due
        // after it, until someone answers. It is given once the tick is over.
        QTimer::singleShot(0, this, [error = std::current_exception()] {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                platform::ReportUnhandledError(&e);
            } catch (...) {
                platform::ReportUnhandledError(nullptr);
            }
        });
    }
}
