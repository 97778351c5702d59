#include "settings/RsyncDownload.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>

#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "settings/FirstSetupSettings.h"

namespace {

const QString kDownloadNotice = QStringLiteral(
    "L'intefaccia di gestione PelkAgent necessita del file binario Rsync \r"
    "Premere ok per scaricarlo ora\r"
    "Nel Frattempo verrà visualizzata la licenza di Rsync");

const QString kRsyncIsAFolder = QStringLiteral(
    "Impossibile installare rsync: %1 è una cartella.\r"
    "Rimuoverla e premere di nuovo Salva.");

constexpr QFile::Permissions kMode755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

QString RsyncPath(const QString& folder) { return folder + QStringLiteral("/rsync"); }

// curl writes here; the name is fixed, so that the next "Salva" finds what an
// interrupted download left.
QString DownloadPath(const QString& folder) { return folder + QStringLiteral("/rsync.download"); }

// The checked copy on its way to "rsync": written only by this agent.
QString CheckedPath(const QString& folder) { return folder + QStringLiteral("/rsync.checked"); }

QString Sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Puts `bytes` at `target` with mode 755: written whole under `staging` (a
// new file, flushed to disk) and renamed over the target, which rename(2)
// replaces at once. Nothing else ever writes into the staging file, so what
// stands at `target` is exactly `bytes`, even while a curl of an earlier,
// killed agent still writes into the download.
bool InstallAt(const QString& target, const QString& staging, const QByteArray& bytes)
{
    QFile::remove(staging);
    QFile file(staging);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.setPermissions(kMode755) && file.flush() &&
                         ::fsync(file.handle()) == 0;
    file.close();
    if (written &&
        std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    QFile::remove(staging);
    return false;
}

// Anything else standing at "rsync" (a file without the executable bit, a
// broken link) counts as missing, so that an install broken that way mends
// itself at the next "Salva".
bool HoldsUsableRsync(const QString& folder)
{
    const QFileInfo rsync(RsyncPath(folder));
    return rsync.isFile() && rsync.isExecutable();
}

}  // namespace

void FetchRsyncWhenMissing(const QString& folder)
{
    // What an interrupted download left. A curl that outlived its agent may
    // still be writing into it: it goes on into a file without a name.
    const QString download = DownloadPath(folder);
    QFile::remove(download);
    QFile::remove(CheckedPath(folder));

    if (HoldsUsableRsync(folder))
        return;
    // rename(2) replaces a file or a link, never a folder: the user is told
    // instead of being sent through a download that cannot be kept.
    const QFileInfo standing(RsyncPath(folder));
    if (standing.isDir() && !standing.isSymLink()) {
        platform::MsgBox(kRsyncIsAFolder.arg(RsyncPath(folder)));
        return;
    }

    const FirstSetupSettings settings = ReadFirstSetupSettings();
    platform::MsgBox(kDownloadNotice);
    platform::ShowURL(settings.licenceServer + QStringLiteral("/GPL.html"));
    // -f keeps an HTTP error page out of the file. A server that stops sending
    // for 60 s ends the download, so that a silent server never holds up the
    // agent; a slow one that keeps sending is waited for, serving events, so
    // that the agent's end ends the download too.
    platform::Shell shell;
    shell.SetServeEventsWhileWaiting(true);
    const platform::ShellResult fetched =
        shell.Execute(QStringLiteral("curl -f -s -S --connect-timeout 30 --speed-limit 1 --speed-time 60 -o ") +
                      platform::ShellQuote(download) + QLatin1Char(' ') +
                      platform::ShellQuote(settings.downloadServer + QStringLiteral("/files/rsync")));
    if (fetched.status == 0) {
        // Read once: the bytes checked are the bytes installed.
        QFile file(download);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (Sha256Of(bytes) == settings.rsyncSha256)
            InstallAt(RsyncPath(folder), CheckedPath(folder), bytes);
    }
    QFile::remove(download);
}
