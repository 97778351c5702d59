#pragma once
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The values that the windows, the scheduler and the backup run share for
// the whole run of the program, and the agent data folder's path helpers.
namespace Module1 {

// The schedule table: which settings file runs at (weekday 1..7, time key
// 0..2360). Cells hold a 32-bit slot into the list of names stored since the
// last Clear, and a hash finds a name's slot, so storing a cell costs the
// same however many jobs there are, and the cells take 75 KB.
class ScheduleTable {
public:
    static constexpr int kWeekdays = 8;     // 0 is never used; 1 Sunday .. 7 Saturday
    static constexpr int kTimeKeys = 2361;  // 0 .. 2360

    ScheduleTable();
    QString Cell(int weekday, int timeKey) const;  // empty outside the table
    // Throws std::length_error rather than let a slot wrap round to another
    // name, should more names come than a slot can count.
    void SetCell(int weekday, int timeKey, const QString& settingsFile);
    void Clear();

private:
    std::vector<std::uint32_t> cells_;  // 0 empty, else 1 + index into names_
    QStringList names_;
    QHash<QString, std::uint32_t> slots_;  // name -> the slot its cells hold
};

extern QString IndirizzoIP;
extern QString Username;
extern QString Password;
extern QString ConfigFile;
extern QString BinPath;
extern QString Versione;
extern ScheduleTable ArConfigs;

// While the keyring could not be read since start-up, reads the agent
// password again (bounded, see AgentPassword.h); once the keyring answers,
// its password (or, when it holds none, parametri.db's) is Password from then
// on, and the parameters window's untouched field shows it. Costs nothing
// once the password is known.
void RefreshUnknownPassword();

// The agent data folder as a POSIX path ending in "/", empty when the
// per-user data folder cannot be had. Creates nothing.
QString CurrentPath();

// "/Volumes/" + the path with every ":" replaced by "/".
QString StrMac2Unix(const QString& path);

// The agent data folder without the trailing "/"; throws NilObjectException
// when the per-user data folder cannot be had.
QString DataFolder();

}  // namespace Module1
