/*
 * Holds the values shared across the program, the schedule table, and the data folder's path
 * helpers. ScheduleTable stores each cell as a slot number rather than a name. SetCell adds a new
 * name to the list once and reuses its slot through the hash. Cell turns a slot back into its
 * name. Clear empties all three together, so no slot points past the list. CurrentPath turns
 * DataFolder's exception into empty text.
 */
#include "settings/Module1.h"

#include <QDir>
#include <limits>
#include <stdexcept>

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
    // Cells are laid out by weekday, then time key: weekday 2 with time key 100 is cell 2*2361+100
    // = 4822, and slot 3 there reads names_[2].
    const std::uint32_t slot = cells_[weekday * kTimeKeys + timeKey];
    return slot ? names_.at(slot - 1) : QString();
}

void ScheduleTable::SetCell(int weekday, int timeKey, const QString& settingsFile)
{
    if (weekday < 0 || weekday >= kWeekdays || timeKey < 0 || timeKey >= kTimeKeys)
        return;
    auto slot = slots_.constFind(settingsFile);
    if (slot == slots_.cend()) {
        if (static_cast<std::uint64_t>(names_.size()) >= std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("the schedule table holds no more than 4294967295 settings file names");
        names_.append(settingsFile);
        slot = slots_.insert(settingsFile, static_cast<std::uint32_t>(names_.size()));
    }
    cells_[weekday * kTimeKeys + timeKey] = *slot;
}

void ScheduleTable::Clear()
{
    std::fill(cells_.begin(), cells_.end(), 0);
    names_.clear();
    slots_.clear();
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
    // For example, "Disk:Users:x" becomes "/Volumes/Disk/Users/x".
    return QStringLiteral("/Volumes/") + posix;
}

}  // namespace Module1
