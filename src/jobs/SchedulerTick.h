#pragma once
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace jobs {

// A minute as the local clock face shows it: its day number * 1440 + hour *
// 60 + minute. Counted on the face, not in elapsed time: at summer time's
// start the face skips 02:00-02:59, at its end it shows them twice.
using WallMinute = qint64;
WallMinute WallMinuteOf(const QDateTime& localTime);

// The settings file due at that minute (weekday number, hour * 100 + minute),
// by one lookup in the schedule table; empty when nothing is due.
QString DueSettingsFile(WallMinute minute);
QString DueSettingsFile(const QDateTime& now);

// A clock change that moves the face by this much or more is a new time.
constexpr WallMinute kClockChangeLimit = 3 * 60;

// The minutes the ticks have looked up, so that each minute is looked up once
// whatever the clock does: a minute the face shows again after it went back
// (a step back, summer time's end) is not looked up again; the minutes it
// jumped over going forward (a step, summer time's start, a suspend, a timer
// late against the clock) are looked up at once, in order. A change of
// kClockChangeLimit or more either way, from the minute the tick was expected
// to show, is a new time: its own minute alone.
class MinuteBook {
public:
    // The minutes a tick at `now` looks up, oldest first; none when `now` was
    // looked up already.
    QList<WallMinute> MinutesToLookUp(WallMinute now);

private:
    std::optional<WallMinute> next_;  // the first minute not yet looked up
};

}  // namespace jobs
