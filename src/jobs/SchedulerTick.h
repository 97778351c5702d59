#pragma once
#include <QDateTime>
#include <QString>

namespace jobs {

// The settings file due at that moment (weekday number, hour * 100 + minute),
// by one lookup in the schedule table; empty when nothing is due.
QString DueSettingsFile(const QDateTime& now);

// The minute of `now` (its date, hour and minute), by which ticks tell
// whether a minute was looked up already.
QDateTime MinuteOf(const QDateTime& now);

}  // namespace jobs
