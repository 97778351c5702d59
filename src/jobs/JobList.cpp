// The job list and the schedule table, rebuilt from the settings files.
// A rebuild costs the same per job however many jobs there are: the folder
// is listed without a stat per entry (the directory gives each entry's type),
// each settings file is opened and read once without a stat, and the rows go
// into the list in one insertion.
#include <QDirIterator>
#include <QStringDecoder>
#include <algorithm>

#include "jobs/FrmMain.h"
#include "jobs/JobFileSet.h"
#include "platform/TextFile.h"
#include "settings/Module1.h"

namespace {

// The time key of a time line, read as hour * 100 + minute; -1 when that is
// no key of the table.
int timeKeyOf(const QString& line)
{
    bool ok = false;
    const int key = jobs::TimeDigitsOf(line).toInt(&ok);
    return ok && key >= 0 && key < Module1::ScheduleTable::kTimeKeys ? key : -1;
}

// The day labels of the summary, Monday first like the day keywords.
constexpr const char* kDayLabels[] = {"Lun,", "Mar,", "Mer,", "Gio,", "Ven,", "Sab,", "Dom"};

// The names of the settings files in conf/, in the order of their names
// (by character code, as QDir::Name sorts); none when conf/ does not exist yet.
QStringList settingsFileNames(const QString& folder)
{
    QStringList names;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        if (name.endsWith(jobs::kSettingsEnding))
            names.append(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The lines of one Windows-1252 settings file, read with the rebuild's one
// decoder; nothing when it cannot be opened (a folder, no permission).
std::optional<QStringList> readSettingsLines(const QString& path, QStringDecoder& decoder)
{
    const std::optional<QByteArray> bytes = platform::ReadWholeFile(path);
    if (!bytes)
        return std::nullopt;
    decoder.resetState();
    return platform::SplitLines(decoder.decode(*bytes));
}

// The summary of one settings file; its day lines store the file's name in
// their cells at the time key of the last time line read.
QString summaryOf(const QStringList& lines, const QString& name, int& timeKey)
{
    QString summary;
    for (const QString& line : lines) {
        const QString key = line.left(5);
        if (key == QLatin1String("ORARI")) {
            summary += QStringLiteral("(Alle ") + line.mid(6, 100) + QStringLiteral(" di ");
            timeKey = timeKeyOf(line);
            continue;
        }
        if (key == QLatin1String("EMAIL")) {
            summary += QStringLiteral(")[") + line.mid(6, 100) + QLatin1Char(']');
            continue;
        }
        for (std::size_t day = 0; day < jobs::kDayKeywords.size(); ++day) {
            if (key == jobs::kDayKeywords[day]) {
                summary += QLatin1String(kDayLabels[day]);
                if (timeKey >= 0)
                    Module1::ArConfigs.SetCell(jobs::WeekdayNumberOf(day), timeKey, name);
                break;
            }
        }
    }
    return summary;
}

}  // namespace

QString FrmMain::Lsconfig()
{
    QListWidget* list = ::FrmMain()->ListBox1();
    list->clear();
    Module1::ArConfigs.Clear();

    const QString folder = jobs::ConfFolder();
    QStringDecoder decoder("windows-1252");
    QStringList rows;
    int timeKey = 0;  // carried from the last time line read in this rebuild
    try {
        for (const QString& name : settingsFileNames(folder)) {
            if (const std::optional<QStringList> lines = readSettingsLines(folder + name, decoder)) {
                rows.append(name.chopped(jobs::kSettingsEnding.size()) + QLatin1Char('|') +
                            summaryOf(*lines, name, timeKey));
            }
        }
    } catch (...) {
        // A failure ends the rebuild; the list keeps the rows read up to it.
        list->addItems(rows);
        throw;
    }
    list->addItems(rows);
    return {};
}
