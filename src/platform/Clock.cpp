#include "platform/Clock.h"

#include <QThread>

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

int WeekdayNumber(const QDate& date) { return date.dayOfWeek() % 7 + 1; }

void SleepCurrentThread(int milliseconds) { QThread::msleep(static_cast<unsigned long>(milliseconds)); }

}  // namespace platform
