// The job list and the schedule table, rebuilt from the settings files.
#include <QDir>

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

// The weekday number (1 Sunday .. 7 Saturday) of a day counted from Monday = 0.
int weekdayNumberOf(std::size_t dayFromMonday) { return static_cast<int>((dayFromMonday + 1) % 7 + 1); }

}  // namespace

QString FrmMain::Lsconfig()
{
    QListWidget* list = ::FrmMain()->ListBox1();
    list->clear();
    Module1::ArConfigs.Clear();

    // A conf/ that does not exist yet counts as empty.
    const QStringList names = QDir(jobs::ConfFolder())
                                  .entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    int timeKey = 0;  // carried from the last time line read in this rebuild
    for (const QString& name : names) {
        if (!name.endsWith(jobs::kSettingsEnding))
            continue;
        const std::optional<QStringList> lines = platform::ReadCp1252Lines(jobs::ConfFolder() + name);
        if (!lines)
            continue;
        QString summary;
        for (const QString& line : *lines) {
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
                        Module1::ArConfigs.SetCell(weekdayNumberOf(day), timeKey, name);
                    break;
                }
            }
        }
        list->addItem(name.chopped(jobs::kSettingsEnding.size()) + QLatin1Char('|') + summary);
    }
    return {};
}
