#pragma once
#include <QDateTime>
#include <QString>

namespace jobs {

// The settings file due at that moment (weekday number, hour * 100 + minute),
// by one lookup in the schedule table; empty when nothing is due.
QString DueSettingsFile(const QDateTime& now);

}  // namespace jobs
