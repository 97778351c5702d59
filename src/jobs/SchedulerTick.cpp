// Once a minute: the job due at this weekday and minute, by one table lookup.
// No file is read here; the table is rebuilt only when jobs change.
#include "jobs/SchedulerTick.h"

#include "jobs/DojoB.h"
#include "jobs/FrmMain.h"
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

void FrmMain::Timer1_Action()
{
    const QString due = jobs::DueSettingsFile(platform::Now());
    if (due.isEmpty())
        return;
    Module1::DojoB(due);
}
