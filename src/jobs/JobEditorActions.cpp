// The job editor's buttons: "Salva", "Elimina" and "Esegui Ora".
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <optional>

#include "jobs/DojoB.h"
#include "jobs/FrmBackupJob.h"
#include "jobs/FrmMain.h"
#include "jobs/JobFileSet.h"
#include "platform/FileNameLimit.h"
#include "platform/MessageBox.h"
#include "platform/TextFile.h"
#include "settings/Module1.h"

namespace {

const QChar kCR = QLatin1Char('\r');

QStringList rowsOf(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i)->text());
    return rows;
}

// A job name must name a file in conf/ and come back whole from its row in
// the job list, which ends the name at the first "|": not empty, no folder
// separator, no "|", no line break or other control character.
bool isUsableJobName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('|')) &&
           !platform::HoldsControlCharacter(name);
}

// Why a usable job name cannot be saved, or nothing when it can. Blanks
// around it would be stored, and the job list would show rows that look the
// same, or a row with no name. Every file named after it must fit the file
// system's limit for a name, or the save would stop half way.
std::optional<QString> unstorableName(const QString& job)
{
    if (job.trimmed().isEmpty())
        return QStringLiteral("Il nome non può essere fatto di soli spazi");
    if (job != job.trimmed())
        return QStringLiteral("Il nome non può iniziare o finire con uno spazio");
    const qsizetype bytes = platform::StoredNameBytes(job);
    if (const std::optional<qsizetype> limit = jobs::JobNameByteLimit(); limit && bytes > *limit)
        return QStringLiteral("Il nome è troppo lungo: %1 byte, al massimo %2 (una lettera accentata conta 2 byte)")
            .arg(bytes)
            .arg(*limit);
    return std::nullopt;
}

// A value as a message shows it: a line break as "⏎", any other control
// character as "�", so that the value cannot break the message's own lines.
QString shown(const QString& value)
{
    QString text;
    text.reserve(value.size());
    for (const QChar c : value) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            text += QChar(0x23CE);
        else if (c.category() == QChar::Other_Control)
            text += QChar(QChar::ReplacementCharacter);
        else
            text += c;
    }
    return text;
}

// Why a value cannot be stored in a job file line, or nothing when it can:
// a line break would split it into lines of their own (another folder, another
// option), and a character that Windows-1252 cannot hold would be written as
// something else.
std::optional<QString> unstorable(const QString& value)
{
    if (platform::HoldsControlCharacter(value))
        return QStringLiteral("contiene un ritorno a capo o un carattere di controllo");
    if (!platform::EncodeCp1252(value).ok())
        return QStringLiteral("contiene caratteri non supportati");
    return std::nullopt;
}

// The message that refuses a save because of the value of one field.
QString refusal(const QString& job, const QString& field, const QString& value, const QString& reason)
{
    return QStringLiteral("Impossibile salvare il backup ") + job + kCR + field + QLatin1Char(' ') + shown(value) +
           kCR + reason;
}

// Deletes the files of a job, each only when it is there; false when one stays.
// A file that is the same file as job `kept`'s stays and counts as gone: on a
// folder that ignores letter case, "Docs.conf" is the "docs.conf" just written.
bool deleteJobFiles(const QString& job, const QString& kept = QString())
{
    bool allGone = true;
    for (const QString& ending : {jobs::kExclusionListEnding, jobs::kSettingsEnding, jobs::kFolderListEnding}) {
        const QString path = jobs::JobFilePath(job, ending);
        if (!kept.isEmpty() && platform::SameFile(path, jobs::JobFilePath(kept, ending)))
            continue;
        if (QFile::exists(path) && !QFile::remove(path))
            allGone = false;
    }
    return allGone;
}

// Whether `job` is a job on file other than `own`, the job the editor was
// opened for (none for a new job): its settings file stands and is not own's,
// also under a name that differs in letter case alone.
bool isAnotherJob(const QString& job, const QString& own)
{
    const QString settings = jobs::JobFilePath(job, jobs::kSettingsEnding);
    if (job == own || !QFileInfo(settings).isFile())
        return false;
    return own.isEmpty() || !platform::SameFile(settings, jobs::JobFilePath(own, jobs::kSettingsEnding));
}

}  // namespace

// Writes the new set first, each file replaced whole in one step, and only
// then removes the files of the name the editor was opened for, so that no
// failure along the way loses the job.
void FrmBackupJob::CmdSave_Action()
{
    const QString typed = TxtConfig()->text();
    const QString job = jobs::JobNameOf(typed);
    if (!isUsableJobName(job)) {
        platform::MsgBox(QStringLiteral("Nome Backup non valido: ") + shown(typed) + kCR +
                         QStringLiteral("Il nome non può essere vuoto, iniziare con \".\" o contenere \"/\", "
                                        "\"|\", ritorni a capo o altri caratteri di controllo"));
        return;
    }
    if (const auto reason = unstorableName(job)) {
        platform::MsgBox(QStringLiteral("Nome Backup non valido: \"") + shown(typed) + QLatin1Char('"') + kCR +
                         *reason);
        return;
    }

    // Every value is checked before anything is written or deleted.
    const QStringList folders = rowsOf(ListBox3());
    const QStringList excluded = rowsOf(ListExclude());
    const std::pair<const QStringList*, QString> lists[] = {
        {&folders, QStringLiteral("La directory da backuppare")},
        {&excluded, QStringLiteral("La directory da escludere")},
    };
    for (const auto& [rows, field] : lists) {
        for (const QString& row : *rows) {
            if (const auto reason = unstorable(row)) {
                platform::MsgBox(refusal(job, field, row, *reason));
                return;
            }
        }
    }

    jobs::JobSettings settings;
    settings.hour = CmbH()->currentText();
    settings.minute = CmbM()->currentText();
    settings.weeklyArchive = CkSettimana()->isChecked();
    const QCheckBox* const days[] = {CkLun(), CkMar(), CkMerc(), CkGiov(), CkVen(), CkSab(), CkDom()};
    for (std::size_t day = 0; day < settings.days.size(); ++day)
        settings.days[day] = days[day]->isChecked();
    settings.twoWay = Ck2Vie()->isChecked();
    settings.email = TxtEmail()->text();
    if (const auto reason = unstorable(settings.email)) {
        platform::MsgBox(refusal(job, QStringLiteral("L'indirizzo Email"), settings.email, *reason));
        return;
    }

    // A job opened from a file without a readable time shows none; a time
    // line the job list cannot read would never fall due.
    const std::optional<int> timeKey = jobs::TimeKeyOf(settings.hour, settings.minute);
    if (!timeKey) {
        platform::MsgBox(QStringLiteral("Impossibile salvare il backup ") + job + kCR +
                         QStringLiteral("Scegliere l'ora di esecuzione in \"Date e Ore\""));
        return;
    }

    // A cell of the schedule table runs one job: a time and weekday that
    // another job holds would leave one of the two never run. The cells of the
    // job the editor was opened for are its own, also when it is renamed.
    const QString ownCell = Module1::ConfigFile.isEmpty() ? QString() : Module1::ConfigFile + jobs::kSettingsEnding;
    for (std::size_t day = 0; day < settings.days.size(); ++day) {
        if (!settings.days[day])
            continue;
        const QString holder = Module1::ArConfigs.Cell(jobs::WeekdayNumberOf(day), *timeKey);
        if (holder.isEmpty() || holder == ownCell)
            continue;
        const QString other =
            holder.endsWith(jobs::kSettingsEnding) ? holder.chopped(jobs::kSettingsEnding.size()) : holder;
        platform::MsgBox(QStringLiteral("Impossibile salvare il backup ") + job + kCR + QStringLiteral("Alle ") +
                         settings.hour + QLatin1Char(':') + settings.minute + QStringLiteral(" di ") +
                         days[day]->text() + QStringLiteral(" è già schedulato il backup ") + other + kCR +
                         QStringLiteral("Scegliere un altro orario o un altro giorno"));
        return;
    }

    // Saving must not replace another job: a new job, or a rename, under the
    // name of one on file (also once the name is cut at its first ".").
    const QString previous = Module1::ConfigFile;
    if (isAnotherJob(job, previous)) {
        QString text = QStringLiteral("Impossibile salvare il backup ") + job + kCR;
        if (typed != job)
            text += QStringLiteral("Il nome ") + shown(typed) + QStringLiteral(" è salvato come ") + job + kCR;
        platform::MsgBox(text + QStringLiteral("Esiste già il backup ") + job + kCR +
                         QStringLiteral("Scegliere un altro nome"));
        return;
    }

    // The settings file last: a job exists once its settings file stands.
    const std::pair<QString, QString> files[] = {
        {jobs::kFolderListEnding, jobs::ListText(folders)},
        {jobs::kExclusionListEnding, jobs::ExclusionListText(excluded)},
        {jobs::kSettingsEnding, jobs::SettingsText(settings)},
    };
    for (const auto& [ending, text] : files) {
        if (!platform::WriteFileAtomically(jobs::JobFilePath(job, ending), platform::EncodeCp1252(text).bytes)) {
            platform::MsgBox(QStringLiteral("Impossibile salvare il backup ") + job);
            return;
        }
    }

    if (!previous.isEmpty() && previous != job && !deleteJobFiles(previous, job))
        platform::MsgBox(QStringLiteral("Impossibile eliminare il backup ") + previous);

    FrmMain()->Lsconfig();
    Close();
}

void FrmBackupJob::CmdDelete_Action()
{
    const QString job = Module1::ConfigFile;
    if (!job.isEmpty() && !deleteJobFiles(job)) {
        platform::MsgBox(QStringLiteral("Impossibile eliminare il backup ") + job);
        FrmMain()->Lsconfig();
        return;
    }
    FrmMain()->Lsconfig();
    Close();
}

// Runs the job as saved: what the editor holds and has not saved plays no part.
void FrmBackupJob::CmdExec_Action()
{
    const QString job = Module1::ConfigFile;
    if (job.isEmpty()) {
        // A new job has no files to run from yet.
        platform::MsgBox(QStringLiteral("Salvare il backup prima di eseguirlo"));
        return;
    }
    hide();
    class FrmMain* main = FrmMain();
    main->TxtLog()->SetText(QString());
    main->Pw()->setVisible(true);
    main->Pw()->setEnabled(true);
    Module1::DojoB(job);
    platform::MsgBox(QStringLiteral("Backup Job ") + job + kCR + QStringLiteral("Lavoro Terminato"));
}
