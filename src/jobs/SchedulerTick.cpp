// Once a minute: the jobs due in the minutes since the last tick, by one table
// lookup each. No file is read here; the table is rebuilt only when jobs change.
#include "jobs/SchedulerTick.h"

#include <QTimer>

#include <exception>

#include "jobs/DojoB.h"
#include "jobs/FrmMain.h"
#include "platform/AnswerWait.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "settings/Module1.h"

namespace jobs {
namespace {
constexpr qint64 kMinutesPerDay = 24 * 60;
}  // namespace

WallMinute WallMinuteOf(const QDateTime& localTime)
{
    const QTime time = localTime.time();
    return localTime.date().toJulianDay() * kMinutesPerDay + time.hour() * 60 + time.minute();
}

QString DueSettingsFile(WallMinute minute)
{
    const int weekday = platform::WeekdayNumber(QDate::fromJulianDay(minute / kMinutesPerDay));
    const int minuteOfDay = static_cast<int>(minute % kMinutesPerDay);
    return Module1::ArConfigs.Cell(weekday, minuteOfDay / 60 * 100 + minuteOfDay % 60);
}

QString DueSettingsFile(const QDateTime& now) { return DueSettingsFile(WallMinuteOf(now)); }

QList<WallMinute> MinuteBook::MinutesToLookUp(WallMinute now)
{
    WallMinute first = now;
    // A change is measured from the minute this tick was expected to show,
    // the same way back and forward: a step of exactly kClockChangeLimit
    // either way is a new time.
    if (next_) {
        if (now < *next_ && *next_ - now < kClockChangeLimit)
            return {};  // shown again: looked up already
        if (now >= *next_ && now - *next_ < kClockChangeLimit)
            first = *next_;  // jumped over, or the timer came late: caught up
    }
    next_ = now + 1;
    QList<WallMinute> minutes;
    minutes.reserve(static_cast<qsizetype>(now - first + 1));
    for (WallMinute minute = first; minute <= now; ++minute)
        minutes.append(minute);
    return minutes;
}

}  // namespace jobs

// The tick queues what fell due and runs it unless a run is under way; a tick
// served while a run waits queues only, and the queue runs when that run ends.
void FrmMain::Timer1_Action()
{
    for (const jobs::WallMinute minute : minutesLookedUp_.MinutesToLookUp(jobs::WallMinuteOf(platform::Now()))) {
        const QString due = jobs::DueSettingsFile(minute);
        if (!due.isEmpty() && !waitingJobs_.contains(due))
            waitingJobs_.append(due);
    }
    RunWaitingJobs();
}

void FrmMain::RunWaitingJobs()
{
    // No run inside a wait for the user's answer (the keyring's prompt): the
    // jobs due wait for it as for a run, and run as soon as it ends.
    if (platform::AnswerWaitUnderWay()) {
        if (!waitingJobs_.isEmpty())
            platform::AfterAnswerWait(this, [this] { RunWaitingJobs(); });
        return;
    }
    // No run inside a run: the run under way calls this again when it ends.
    while (!jobs::RunUnderWay() && !waitingJobs_.isEmpty()) {
        const QString due = waitingJobs_.takeFirst();
        try {
            Module1::DojoB(due);
        } catch (...) {
            // Reported once the tick is over, in a box that is not waited on:
            // nobody may be there to answer, and the jobs due after this one
            // (and the run that may be under way by then) must not wait for it.
            QTimer::singleShot(0, this, [error = std::current_exception()] {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    platform::ReportUnhandledErrorNoWait(&e);
                } catch (...) {
                    platform::ReportUnhandledErrorNoWait(nullptr);
                }
            });
        }
    }
}
