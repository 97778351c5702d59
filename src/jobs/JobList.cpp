// The job list and the schedule table, rebuilt from the settings files.
#include <QDir>

#include "jobs/FrmMain.h"
#include "jobs/JobFileSet.h"
#include "platform/TextFile.h"
#include "settings/Module1.h"

namespace {

// The time key of a time line: its last five characters less the first ":",
// read as hour * 100 + minute; -1 when that is no key of the table.
int timeKeyOf(const QString& line)
{
    QString digits = line.right(5);
    const qsizetype colon = digits.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        digits.remove(colon, 1);
    bool ok = false;
    const int key = digits.toInt(&ok);
    return ok && key >= 0 && key < Module1::ScheduleTable::kTimeKeys ? key : -1;
}

struct DayLine {
    const char* keyword;
    const char* label;
    int weekday;
};

constexpr DayLine kDayLines[] = {
    {"LUNED", "Lun,", 2}, {"MARTE", "Mar,", 3}, {"MERCO", "Mer,", 4}, {"GIOVE", "Gio,", 5},
    {"VENER", "Ven,", 6}, {"SABAT", "Sab,", 7}, {"DOMEN", "Dom", 1},
};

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
            for (const DayLine& day : kDayLines) {
                if (key == QLatin1String(day.keyword)) {
                    summary += QLatin1String(day.label);
                    if (timeKey >= 0)
                        Module1::ArConfigs.SetCell(day.weekday, timeKey, name);
                    break;
                }
            }
        }
        list->addItem(name.chopped(jobs::kSettingsEnding.size()) + QLatin1Char('|') + summary);
    }
    return {};
}
