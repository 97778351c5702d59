// The job editor's Open handler: a new job's defaults, or the saved job that
// ConfigFile names, read from its three files.
#include <QCheckBox>
#include <optional>

#include "jobs/FrmBackupJob.h"
#include "jobs/JobFileSet.h"
#include "platform/TextFile.h"
#include "settings/Module1.h"

namespace {

QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The number that a text's leading digits spell; 0 when it begins with none.
int leadingNumber(const QString& text)
{
    int value = 0;
    for (const QChar c : text) {
        if (!c.isDigit() || c.unicode() > 0x7F)
            break;
        value = value * 10 + c.digitValue();
        if (value > 1000000)
            break;
    }
    return value;
}

// An hour or minute outside the items (a line written by hand) leaves the
// selection as it stands.
void selectItem(QComboBox* popup, int index)
{
    if (index >= 0 && index < popup->count())
        popup->setCurrentIndex(index);
}

}  // namespace

void FrmBackupJob::Event_Open()
{
    for (int hour = 0; hour < 24; ++hour)
        CmbH()->addItem(twoDigits(hour));
    for (int minute = 0; minute < 60; ++minute)
        CmbM()->addItem(twoDigits(minute));
    // A combo box selects its first item by itself; the editor starts with none.
    CmbH()->setCurrentIndex(-1);
    CmbM()->setCurrentIndex(-1);

    const QString job = Module1::ConfigFile;
    if (job.isEmpty()) {
        CmbH()->setCurrentIndex(21);
        CmbM()->setCurrentIndex(0);
        return;
    }
    TxtConfig()->setText(job);

    // A missing or unreadable file leaves its controls as they are.
    if (const auto lines = platform::ReadCp1252Lines(jobs::JobFilePath(job, jobs::kSettingsEnding))) {
        QCheckBox* const days[] = {CkLun(), CkMar(), CkMerc(), CkGiov(), CkVen(), CkSab(), CkDom()};
        for (const QString& line : *lines) {
            const QString key = line.left(5);
            if (key == QLatin1String("ORARI")) {
                const QString time = jobs::TimeDigitsOf(line);
                selectItem(CmbH(), leadingNumber(time.left(2)));
                selectItem(CmbM(), leadingNumber(time.right(2)));
                continue;
            }
            bool isDay = false;
            for (std::size_t day = 0; day < jobs::kDayKeywords.size(); ++day) {
                if (key == jobs::kDayKeywords[day]) {
                    days[day]->setChecked(true);
                    isDay = true;
                    break;
                }
            }
            if (isDay)
                continue;
            if (key == QLatin1String("EMAIL"))
                TxtEmail()->setText(line.mid(6, 100));
            else if (key == QLatin1String("TWOWA"))
                Ck2Vie()->setChecked(true);
            else if (key == QLatin1String("WEEKD"))
                CkSettimana()->setChecked(true);
        }
    }
    if (const auto rows = platform::ReadCp1252Lines(jobs::JobFilePath(job, jobs::kFolderListEnding)))
        ListBox3()->addItems(*rows);
    // The exclusion list holds rsync patterns; the rows show the folders they match.
    if (const auto lines = platform::ReadCp1252Lines(jobs::JobFilePath(job, jobs::kExclusionListEnding))) {
        for (const QString& line : *lines)
            ListExclude()->addItem(jobs::ExclusionFolderOf(line));
    }
}
