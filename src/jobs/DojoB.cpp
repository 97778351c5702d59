#include "jobs/DojoB.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QUrl>

#include "jobs/FrmMain.h"
#include "jobs/JobFileSet.h"
#include "jobs/Utf8ExclusionList.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextFile.h"
#include "settings/Module1.h"

namespace jobs {
namespace {

using platform::ShellQuote;

const QString kRsyncPassword = QStringLiteral("RSYNC_PASSWORD");

// rsync gives up on an appliance that stays silent this long, while it is
// being reached and during the transfer; data that moves keeps it going.
const QString kStallOptions = QStringLiteral(" --timeout=%1 --contimeout=%1").arg(kStallSeconds);

// The log area's line for a run whose log upload failed (or never ran).
const QString kLogNotDelivered =
    QStringLiteral("Il log non è arrivato all'appliance: l'esecuzione non le è stata notificata");

// The runs that send nothing: the word that stands after "Errore : " where a
// transfer's exit status would (a word, so that no one reads it as one of
// rsync's codes), and the reason, written also as the run's log, which the
// appliance gets in place of a transfer's.
void refuseTransfer(RunOptions& options, const QString& status, const QString& reason)
{
    options.noTransferStatus = status;
    options.noTransferReason = reason;
}

QString nothingToSend(const QString& jobName)
{
    return QStringLiteral("Nessuna cartella è stata salvata: l'elenco delle cartelle del backup ") + jobName +
           QStringLiteral(" è vuoto o nessuna di esse esiste.");
}

QString exclusionCopyNotWritten(const QString& jobName)
{
    return QStringLiteral("Nessuna cartella è stata salvata: impossibile scrivere ./log/") + jobName +
           kExclusionListEnding + QStringLiteral(", la copia dell'elenco delle esclusioni che rsync legge.");
}

bool runUnderWay = false;

// Marks a run under way for as long as it lasts, also when it ends in an error.
// At its end the jobs that fell due meanwhile are run, from the event loop.
class RunMark {
public:
    RunMark() { runUnderWay = true; }
    ~RunMark()
    {
        runUnderWay = false;
        if (class FrmMain* window = platform::OpenInstance<class FrmMain>())
            QMetaObject::invokeMethod(window, &FrmMain::RunWaitingJobs, Qt::QueuedConnection);
    }
    RunMark(const RunMark&) = delete;
    RunMark& operator=(const RunMark&) = delete;
};

// Commands whose place is the data folder change into it first, and only
// then run: if the folder is missing, nothing of another folder may run.
QString inDataFolder(const QString& command)
{
    return QStringLiteral("cd ") + ShellQuote(Module1::BinPath) + QStringLiteral(" && ") + command;
}

QString encoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// The lines of a job file that is there; nothing when it is missing; a file
// that is there but cannot be read stops the run.
std::optional<QStringList> readJobFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    std::optional<QStringList> lines = platform::ReadCp1252Lines(path);
    if (!lines)
        throw NilObjectException("NilObjectException: cannot read " + path.toStdString());
    return lines;
}

// Why a run cannot start, or nothing. A job deleted or renamed while it
// waited has no settings file left: running it would recreate its exclusion
// list and send a listing of the host folder as its log. rsync reads a
// destination that begins with "-" as an option of its own: "Salva" refuses
// such a user name or address, and one that parametri.db holds all the same
// is refused here.
QString reasonNotToRun(const QString& jobName)
{
    if (!QFileInfo::exists(JobFilePath(jobName, kSettingsEnding)))
        return QStringLiteral("il backup non esiste più");
    if (Module1::Username.startsWith(QLatin1Char('-')))
        return QStringLiteral("il campo \"Username Agent\" in parametri.db inizia con \"-\"");
    if (Module1::IndirizzoIP.startsWith(QLatin1Char('-')))
        return QStringLiteral("il campo \"IP Appliance\" in parametri.db inizia con \"-\"");
    return {};
}

// One line in the log area, after what it holds: the last run's log stays.
// The wheel that "Esegui Ora" started stops, as at a run's end.
void tellNotRun(const QString& jobName, const QString& reason)
{
    class FrmMain* window = FrmMain();
    QString text = window->TxtLog()->Text();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\r')) && !text.endsWith(QLatin1Char('\n')))
        text += QLatin1Char('\r');
    window->TxtLog()->SetText(text + QStringLiteral("Backup Job ") + jobName + QStringLiteral(" non eseguito: ") +
                              reason);
    window->Pw()->setVisible(false);
    window->Pw()->setEnabled(false);
}

RunOptions scanJobFiles(const QString& jobName)
{
    RunOptions options;
    if (const auto folders = readJobFile(JobFilePath(jobName, kFolderListEnding))) {
        for (const QString& line : *folders) {
            // Only an absolute path names a folder; anything else gives no reference.
            if (!line.startsWith(QLatin1Char('/')))
                continue;
            if (QFileInfo::exists(line)) {
                options.sources.append(line);
                continue;
            }
            // Told without waiting: a box nobody answers must not hold up the
            // run or the jobs due after it.
            platform::MsgBoxNoWait(QStringLiteral("Pelk Backup Job ") + jobName + QLatin1Char('\r') +
                                   QStringLiteral("La directory ") + line + QLatin1Char('\r') +
                                   QStringLiteral("Non esiste più in quella posizione") + QLatin1Char('\r') +
                                   QStringLiteral("e non sarà backuppata"));
        }
    }
    if (const auto settings = readJobFile(JobFilePath(jobName, kSettingsEnding))) {
        for (const QString& line : *settings) {
            if (line == QLatin1String("WEEKD=1"))
                options.weekdayFolder += QLatin1Char('/') +
                                         QString::number(platform::WeekdayNumber(platform::Now().date()));
            if (line == QLatin1String("TWOWA"))
                options.twoWay = true;
            if (line.startsWith(QLatin1String("EMAIL=")))
                options.noticeAddress = line.mid(6).trimmed();
        }
    }
    // rsync would copy the folders the list leaves out, or apply another list.
    if (const std::optional<QString> copy = Utf8ExclusionListFor(jobName))
        options.utf8ExclusionList = *copy;
    else
        refuseTransfer(options, QStringLiteral("esclusioni"), exclusionCopyNotWritten(jobName));
    // Given no folder, rsync would list the host folder into the log and end
    // with 0, and a listing would reach the appliance as a backup.
    if (options.sources.isEmpty())
        refuseTransfer(options, QStringLiteral("nessuna cartella"), nothingToSend(jobName));
    return options;
}

}  // namespace

bool RunUnderWay() { return runUnderWay; }

QString HostNameQuery()
{
    return QStringLiteral("hostname   | awk  '{ print $1 }' | awk -F. '{ print $1 }' ");
}

QString TransferCommandLine(const QString& jobName, const RunOptions& options, const QString& destination)
{
    QString command = QStringLiteral("./rsync -z -p -g --stats ") +
                      ShellQuote(QStringLiteral("--log-file=./log/") + jobName + QStringLiteral(".doc")) +
                      QStringLiteral(" -R -r -t -p ") +
                      ShellQuote(QStringLiteral("--exclude-from=./conf/") + jobName + kExclusionListEnding);
    if (!options.utf8ExclusionList.isEmpty())
        command += QLatin1Char(' ') + ShellQuote(QStringLiteral("--exclude-from=") + options.utf8ExclusionList);
    for (const QString& source : options.sources)
        command += QLatin1Char(' ') + ShellQuote(source);
    command += QLatin1Char(' ') + ShellQuote(destination);
    if (options.twoWay)
        command += QStringLiteral(" --delete");
    command += kStallOptions;
    return inDataFolder(command);
}

QString LogUploadCommandLine(const QString& jobName, const QString& logDestination)
{
    return inDataFolder(QStringLiteral("./rsync ") +
                        ShellQuote(QStringLiteral("./log/") + jobName + QStringLiteral(".doc")) +
                        QLatin1Char(' ') + ShellQuote(logDestination) + kStallOptions);
}

QString HostNoticeUrl(const QString& host)
{
    return QStringLiteral("http://") + Module1::IndirizzoIP + QStringLiteral("/mkpc.php?PC=") + encoded(host);
}

QString RunNoticeUrl(const QString& host, const QString& jobName, const QString& email)
{
    return QStringLiteral("http://") + Module1::IndirizzoIP + QStringLiteral("/slog.php?PC=") + encoded(host) +
           QStringLiteral("&JOB=") + encoded(jobName) + QStringLiteral("&EMAIL=") + encoded(email);
}

}  // namespace jobs

namespace Module1 {

QString DojoB(const QString& name)
{
    using platform::ShellQuote;
    // One run at a time: a tick served while a run waits is no second run.
    // Once the agent is ending, a job that waited for the run before it does
    // not start: its commands could not run, and its host notice would lie.
    if (jobs::RunUnderWay() || platform::Shell::Ending())
        return {};
    const QString job = jobs::JobNameOf(name);
    if (const QString reason = jobs::reasonNotToRun(job); !reason.isEmpty()) {
        jobs::tellNotRun(job, reason);
        return {};
    }
    const jobs::RunMark mark;
    platform::Shell shell;
    // The windows repaint and the wheel turns while a command runs.
    shell.SetServeEventsWhileWaiting(true);
    // A password the keyring would not give at start-up is asked for again.
    RefreshUnknownPassword();
    // The password reaches rsync through its own environment alone.
    const QMap<QString, QString> rsyncEnvironment{{jobs::kRsyncPassword, Password}};

    shell.Execute(jobs::inDataFolder(QStringLiteral("touch ") +
                                     ShellQuote(QStringLiteral("./conf/") + job + jobs::kExclusionListEnding)));
    const QString host = shell.Execute(jobs::HostNameQuery()).output.trimmed();
    const QString jobLog = BinPath + QStringLiteral("log/") + job + QStringLiteral(".doc");
    shell.Execute(QStringLiteral("rm -f ") + ShellQuote(jobLog));
    // A log that outlived its removal holds an earlier run: it is not this run's log.
    const bool oldLogStayed = QFileInfo::exists(jobLog) || QFileInfo(jobLog).isSymLink();

    const jobs::RunOptions options = jobs::scanJobFiles(job);
    const QString hostFolder = Username + QLatin1Char('@') + IndirizzoIP + QStringLiteral("::agent/") + host;
    const QString transfer = jobs::TransferCommandLine(job, options, hostFolder + options.weekdayFolder);

    // Ended while it got ready: nothing has been sent, and nothing will be.
    if (platform::Shell::Ending())
        return {};
    class FrmMain* window = FrmMain();
    window->WwW()->LoadURL(jobs::HostNoticeUrl(host));
    window->TxtLog()->SetText(QString());

    if (!options.noTransferReason.isEmpty()) {
        // No transfer: the log says why nothing was saved, and goes as a
        // failed transfer's does.
        if (!oldLogStayed)
            platform::WriteFileAtomically(jobLog, (platform::Now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss ")) +
                                                   options.noTransferReason + QLatin1Char('\n'))
                                                      .toUtf8());
        window->TxtLog()->AppendText(QStringLiteral("Errore : ") + options.noTransferStatus + QLatin1Char('\r') +
                                     options.noTransferReason);
    } else if (const int status = shell.Execute(transfer, rsyncEnvironment).status; status != 0) {
        window->TxtLog()->AppendText(QStringLiteral("Errore : ") + QString::number(status) + QLatin1Char('\r') +
                                     transfer);
    }

    // The run notice tells the appliance that this run's log is there: it
    // goes out only when the upload of this run's log succeeded.
    QString upload;
    bool logUploaded = false;
    if (oldLogStayed) {
        upload = QStringLiteral("Impossibile eliminare il log precedente ") + jobLog + QLatin1Char('\r') +
                 QStringLiteral("Il log non è stato inviato all'appliance");
    } else {
        const platform::ShellResult result =
            shell.Execute(jobs::LogUploadCommandLine(job, hostFolder), rsyncEnvironment);
        upload = result.output;
        logUploaded = result.status == 0;
        if (!logUploaded) {
            if (!upload.isEmpty() && !upload.endsWith(QLatin1Char('\n')) && !upload.endsWith(QLatin1Char('\r')))
                upload += QLatin1Char('\r');
            upload += jobs::kLogNotDelivered;
        }
    }
    platform::PauseServingEvents(1000);
    if (logUploaded)
        window->WwW()->LoadURL(jobs::RunNoticeUrl(host, job, options.noticeAddress));
    window->Pw()->setVisible(false);
    window->Pw()->setEnabled(false);
    window->TxtLog()->AppendText(upload);
    return {};
}

}  // namespace Module1
