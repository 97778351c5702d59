// Which clock-face minutes the ticks look up while the clock moves under a
// timer that fires every 60 s: each minute once, in order, at the first tick
// that can see it; a change of 3 hours or more starts anew.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <optional>

#include "jobs/SchedulerTick.h"

namespace {

using jobs::WallMinute;

struct Step {
    int afterTick;  // the clock moves between this tick and the next
    qint64 seconds;
};

struct ClockCase {
    const char* name;
    const char* zone;       // the local time zone of the clock face
    const char* startUtc;   // the wall clock at the first tick
    int ticks;              // one every 60 s of the timer
    double rate;            // wall-clock seconds per timer second
    std::vector<Step> steps;
    std::optional<int> newTimeAt;  // the tick that sees a change of 3 hours or more
};

QString Face(WallMinute minute)
{
    const QDate day = QDate::fromJulianDay(minute / 1440);
    return day.toString(Qt::ISODate) + QStringLiteral(" %1:%2")
                                           .arg(minute % 1440 / 60, 2, 10, QLatin1Char('0'))
                                           .arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// The face minutes first..last, each once.
QList<WallMinute> Span(WallMinute first, WallMinute last)
{
    QList<WallMinute> minutes;
    for (WallMinute m = first; m <= last; ++m)
        minutes.append(m);
    return minutes;
}

std::string Faces(const QList<WallMinute>& minutes)
{
    QStringList faces;
    for (const WallMinute m : minutes)
        faces.append(Face(m));
    return faces.join(QLatin1Char(' ')).toStdString();
}

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class MinuteBookClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(MinuteBookClock, EachMinuteIsLookedUpOnceInOrder)
{
    const ClockCase& c = GetParam();
    const QTimeZone zone(c.zone);
    ASSERT_TRUE(zone.isValid()) << c.zone;
    const QDateTime start = QDateTime::fromString(QLatin1String(c.startUtc), Qt::ISODate);
    ASSERT_TRUE(start.isValid());

    jobs::MinuteBook book;
    qint64 offsetMs = 0;
    QList<WallMinute> shown;                 // the face minute at each tick
    QList<QList<WallMinute>> lookedUp;       // what each tick looked up
    for (int tick = 0; tick < c.ticks; ++tick) {
        for (const Step& step : c.steps)
            if (step.afterTick == tick - 1)
                offsetMs += step.seconds * 1000;
        const qint64 wallMs = static_cast<qint64>(tick * 60000.0 * c.rate) + offsetMs;
        const WallMinute now = jobs::WallMinuteOf(start.addMSecs(wallMs).toTimeZone(zone));
        shown.append(now);
        lookedUp.append(book.MinutesToLookUp(now));
    }

    // Before and after a new time, the ticks together look up every minute
    // from the first one shown to the latest one shown, once, in order.
    const int restart = c.newTimeAt.value_or(c.ticks);
    const auto expectSpan = [&](int from, int to, const char* part) {
        QList<WallMinute> all;
        for (int tick = from; tick < to; ++tick)
            all += lookedUp[tick];
        const WallMinute latest = *std::max_element(shown.begin() + from, shown.begin() + to);
        EXPECT_EQ(Faces(all), Faces(Span(shown[from], latest))) << part;
    };
    expectSpan(0, restart, "from the start");
    if (c.newTimeAt) {
        EXPECT_EQ(Faces(lookedUp[restart]), Faces({shown[restart]})) << "a new time: its own minute only";
        expectSpan(restart, c.ticks, "from the new time");
    }
}

// 29 March 2026 02:00 CET is 03:00 CEST; 25 October 2026 03:00 CEST is 02:00 CET.
const ClockCase kClockCases[] = {
    {"SteadyClock", "UTC", "2026-12-14T21:04:50Z", 30, 1.0, {}, {}},
    {"StepBack90s", "UTC", "2026-12-14T21:04:10Z", 10, 1.0, {{2, -90}}, {}},
    {"StepsForward20To50s", "UTC", "2026-12-14T21:04:50Z", 14, 1.0, {{2, 20}, {4, 35}, {6, 50}, {8, 45}, {10, 40}}, {}},
    {"ClockFivePercentFast", "UTC", "2026-12-14T21:04:50Z", 80, 1.05, {}, {}},
    {"ClockFivePercentSlow", "UTC", "2026-12-14T21:04:50Z", 80, 0.95, {}, {}},
    {"SummerTimeStartsInRome", "Europe/Rome", "2026-03-29T00:50:20Z", 30, 1.0, {}, {}},
    {"SummerTimeEndsInRome", "Europe/Rome", "2026-10-24T23:50:20Z", 100, 1.0, {}, {}},
    {"SuspendOfTwoHours", "UTC", "2026-12-14T21:04:50Z", 10, 1.0, {{3, 2 * 3600 + 17}}, {}},
    {"StepBackTwoHours", "UTC", "2026-12-14T21:04:50Z", 140, 1.0, {{3, -2 * 3600}}, {}},
    {"JumpForwardFourHours", "UTC", "2026-12-14T21:04:50Z", 10, 1.0, {{3, 4 * 3600}}, 4},
    {"JumpBackFourHours", "UTC", "2026-12-14T21:04:50Z", 10, 1.0, {{3, -4 * 3600}}, 4},
    // The edges, measured from the minute the next tick would show without
    // the step: 2 h 59 min is a repeat or a catch-up, 3 h a new time.
    {"StepBackTwoHours59", "UTC", "2026-12-14T21:04:30Z", 190, 1.0, {{3, -(2 * 3600 + 59 * 60)}}, {}},
    {"StepBackThreeHours", "UTC", "2026-12-14T21:04:30Z", 10, 1.0, {{3, -3 * 3600}}, 4},
    {"StepForwardTwoHours59", "UTC", "2026-12-14T21:04:30Z", 10, 1.0, {{3, 2 * 3600 + 59 * 60}}, {}},
    {"StepForwardThreeHours", "UTC", "2026-12-14T21:04:30Z", 10, 1.0, {{3, 3 * 3600}}, 4},
};

INSTANTIATE_TEST_SUITE_P(Changes, MinuteBookClock, ::testing::ValuesIn(kClockCases),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// The face minute is the local one: summer time's lost hour is counted, its
// repeated hour shown twice.
TEST(WallMinute, CountsTheLocalClockFace)
{
    const QTimeZone rome("Europe/Rome");
    const auto at = [&](const char* utc) {
        return jobs::WallMinuteOf(QDateTime::fromString(QLatin1String(utc), Qt::ISODate).toTimeZone(rome));
    };
    EXPECT_EQ(at("2026-03-29T01:00:00Z") - at("2026-03-29T00:59:00Z"), 61) << "01:59 CET to 03:00 CEST";
    EXPECT_EQ(at("2026-10-25T01:00:00Z") - at("2026-10-25T00:59:00Z"), -59) << "02:59 CEST to 02:00 CET";
    EXPECT_EQ(at("2026-12-14T00:00:00Z") - at("2026-12-13T23:59:00Z"), 1) << "midnight";
}

}  // namespace
