#include "settings/Module1.h"

#include <QDir>

#include "platform/Exceptions.h"
#include "platform/UserFolders.h"

namespace Module1 {

QString IndirizzoIP;
QString Username;
QString Password;
QString ConfigFile;
QString BinPath;
QString Versione;
ScheduleTable ArConfigs;

ScheduleTable::ScheduleTable() : cells_(kWeekdays * kTimeKeys, 0) {}

QString ScheduleTable::Cell(int weekday, int timeKey) const
{
    if (weekday < 0 || weekday >= kWeekdays || timeKey < 0 || timeKey >= kTimeKeys)
        return {};
    const std::uint16_t slot = cells_[weekday * kTimeKeys + timeKey];
    return slot ? names_.at(slot - 1) : QString();
}

void ScheduleTable::SetCell(int weekday, int timeKey, const QString& settingsFile)
{
    if (weekday < 0 || weekday >= kWeekdays || timeKey < 0 || timeKey >= kTimeKeys)
        return;
    qsizetype index = names_.indexOf(settingsFile);
    if (index < 0) {
        names_.append(settingsFile);
        index = names_.size() - 1;
    }
    cells_[weekday * kTimeKeys + timeKey] = static_cast<std::uint16_t>(index + 1);
}

void ScheduleTable::Clear()
{
    std::fill(cells_.begin(), cells_.end(), 0);
    names_.clear();
}

QString DataFolder()
{
    const QString base = platform::UserDataHome();
    if (base.isEmpty())
        throw NilObjectException("NilObjectException: no per-user data folder");
    return QDir::cleanPath(base + QStringLiteral("/PelkAgent"));
}

QString CurrentPath()
{
    try {
        return DataFolder() + QLatin1Char('/');
    } catch (const NilObjectException&) {
        return {};
    }
}

QString StrMac2Unix(const QString& path)
{
    QString posix = path;
    posix.replace(QLatin1Char(':'), QLatin1Char('/'));
    return QStringLiteral("/Volumes/") + posix;
}

}  // namespace Module1
