#pragma once
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// A backup job is three small Windows-1252 text files in BinPath + "conf/",
// every line ended by a carriage return: the settings file (".conf"), the
// folder list (".files") and the exclusion list (".exclude").
namespace jobs {

// The job name of a name or a settings file name: the text up to its first ".".
QString JobNameOf(const QString& name);

QString ConfFolder();                        // BinPath + "conf/"
QString JobFilePath(const QString& jobName,  // BinPath + "conf/" + job + ending
                    const QString& ending);

inline const QString kSettingsEnding = QStringLiteral(".conf");
inline const QString kFolderListEnding = QStringLiteral(".files");
inline const QString kExclusionListEnding = QStringLiteral(".exclude");

// The most bytes a job name may take as stored, so that every file named
// after it fits the file system's limit for a name: the job file set in
// conf/, the run's log and its UTF-8 copy of the exclusion list in log/, each
// under the longer name it is first written under. Nothing when the file
// system sets no limit.
std::optional<qsizetype> JobNameByteLimit();

// What the editor saves of a job, in the settings file's terms.
struct JobSettings {
    QString hour = QStringLiteral("21");    // "00" .. "23"
    QString minute = QStringLiteral("00");  // "00" .. "59"
    bool weeklyArchive = false;
    std::array<bool, 7> days{};  // Monday .. Sunday
    bool twoWay = false;
    QString email;
};

// The settings keywords, Monday first, as the file writes them.
inline const std::array<QString, 7> kDayKeywords = {
    QStringLiteral("LUNED"), QStringLiteral("MARTE"), QStringLiteral("MERCO"),
    QStringLiteral("GIOVE"), QStringLiteral("VENER"), QStringLiteral("SABAT"),
    QStringLiteral("DOMEN")};

// The time of a settings time line as its digits: the line's last five
// characters less their first ":" ("ORARI=07:30" gives "0730").
QString TimeDigitsOf(const QString& timeLine);

// The whole text of a settings file.
QString SettingsText(const JobSettings& settings);

// The whole text of a folder or exclusion list: one row a line, empty rows left out.
QString ListText(const QStringList& rows);

// The time key (hour * 100 + minute) of a time the editor may write: two
// digits of an hour 00..23 and two of a minute 00..59; nothing otherwise.
std::optional<int> TimeKeyOf(const QString& hour, const QString& minute);

// The weekday number of the schedule table (1 Sunday .. 7 Saturday) of a day
// counted from Monday = 0, the order of the day keywords.
constexpr int WeekdayNumberOf(std::size_t dayFromMonday) { return static_cast<int>((dayFromMonday + 1) % 7 + 1); }

// rsync reads each line of the exclusion list as a pattern. A line that holds
// "*", "?" or "[" is a wildcard pattern, in which a backslash escapes the next
// character; a line without them is matched as plain text, backslashes and
// all. A folder row is written so that it matches that folder alone: with
// "\", "*", "?" and "[" escaped when it holds a wildcard character, as it
// stands otherwise. Reading a line back undoes the same.
QString ExclusionLineOf(const QString& folder);
QString ExclusionFolderOf(const QString& line);

// The whole text of an exclusion list: ListText of the rows' exclusion lines.
QString ExclusionListText(const QStringList& rows);

}  // namespace jobs
