// The job editor's buttons: "Salva", "Elimina" and "Esegui Ora".
#include <QFile>
#include <QListWidget>

#include "jobs/DojoB.h"
#include "jobs/FrmBackupJob.h"
#include "jobs/FrmMain.h"
#include "jobs/JobFileSet.h"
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

// A job name must name a file in conf/: not empty, no folder separator.
bool isUsableJobName(const QString& name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The rows that Windows-1252 cannot hold would be written as something else.
QString firstUnwritableRow(const QStringList& rows)
{
    for (const QString& row : rows) {
        if (!platform::EncodeCp1252(row).ok())
            return row;
    }
    return {};
}

// Deletes the files of a job, each only when it is there; false when one stays.
bool deleteJobFiles(const QString& job)
{
    bool allGone = true;
    for (const QString& ending : {jobs::kExclusionListEnding, jobs::kSettingsEnding, jobs::kFolderListEnding}) {
        const QString path = jobs::JobFilePath(job, ending);
        if (QFile::exists(path) && !QFile::remove(path))
            allGone = false;
    }
    return allGone;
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
        platform::MsgBox(QStringLiteral("Nome Backup non valido: ") + typed + kCR +
                         QStringLiteral("Il nome non può essere vuoto, iniziare con \".\" o contenere \"/\""));
        return;
    }

    const QStringList folders = rowsOf(ListBox3());
    const QStringList excluded = rowsOf(ListExclude());
    for (const QStringList* rows : {&folders, &excluded}) {
        const QString bad = firstUnwritableRow(*rows);
        if (!bad.isEmpty()) {
            platform::MsgBox(QStringLiteral("Impossibile salvare il backup ") + job + kCR +
                             QStringLiteral("Il percorso ") + bad + kCR +
                             QStringLiteral("contiene caratteri non supportati"));
            return;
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
    if (!platform::EncodeCp1252(settings.email).ok()) {
        platform::MsgBox(QStringLiteral("Impossibile salvare il backup ") + job + kCR +
                         QStringLiteral("L'indirizzo Email ") + settings.email + kCR +
                         QStringLiteral("contiene caratteri non supportati"));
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

    const QString previous = Module1::ConfigFile;
    if (!previous.isEmpty() && previous != job && !deleteJobFiles(previous))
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
