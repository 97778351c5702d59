#include "settings/LeggiINI.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Exceptions.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/Windows.h"
#include "settings/AgentPassword.h"
#include "settings/FrmPref.h"
#include "settings/Module1.h"
#include "settings/classINI_FILE.h"

namespace {

const QString kValuesRequired = QStringLiteral(
    "Valori richiesti\r"
    "Impostare i parametri dell'appliance Pelk\r"
    "Inidirizzo IP\r"
    "Utente Agent\r"
    "Password Agent");

const QString kKeyringUnreadable = QStringLiteral(
    "Impossibile leggere la password dell'agent dal portachiavi.\r"
    "I backup useranno una password vuota finché non sarà di nuovo leggibile\r"
    "o non verrà reinserita in Setup.");

// Said at start-up; the parameters window's save says the same in its own words.
const QString kParametersUnreadable = QStringLiteral(
    "Impossibile leggere il file dei parametri %1\r"
    "PelkAgent non lo modificherà finché non sarà di nuovo leggibile.");

void CreateEmptyFileIfMissing(const QString& path)
{
    if (QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw NilObjectException("NilObjectException: cannot create " + path.toStdString());
}

}  // namespace

QString LeggiINI()
{
    // 1, 2. The data folder and an empty parametri.db when missing.
    const QString dataFolder = Module1::DataFolder();
    const QString file = dataFolder + QStringLiteral("/parametri.db");
    if (!QFileInfo(dataFolder).isDir())
        QDir().mkpath(dataFolder);
    CreateEmptyFileIfMissing(file);

    // 3. Read only: this store is never saved.
    classINI_FILE ini(file);
    const bool readable = ini.Load();

    // 4. The keyring's password wins; a password an earlier version left in the file is the fallback.
    const QString legacy = ini.Get(QStringLiteral("MAIN"), QStringLiteral("PASSWORD"), QString());
    Module1::LoadAgentPassword(legacy);
    const bool unknown = Module1::PasswordUnknown() && legacy.isEmpty();
    FrmPref()->TxtPassword()->setText(Module1::Password);

    // 5, 6.
    Module1::IndirizzoIP = ini.Get(QStringLiteral("MAIN"), QStringLiteral("IP"), QStringLiteral("192.168.1.1"));
    FrmPref()->TxtIP()->setText(Module1::IndirizzoIP);
    Module1::Username = ini.Get(QStringLiteral("MAIN"), QStringLiteral("USERNAME"), QString());
    FrmPref()->TxtUser()->setText(Module1::Username);

    // 7.
    FrmPref()->hide();

    // Said once, without waiting, so that the schedule starts all the same.
    if (unknown)
        platform::MsgBoxNoWait(kKeyringUnreadable);
    // A file that cannot be read holds values nobody should be asked to type
    // again: the user is told of the file instead, and the window stays hidden.
    if (!readable) {
        platform::MsgBoxNoWait(kParametersUnreadable.arg(file));
        return QString();
    }

    // 8. The main window lives a layer above; it is reached through the registry.
    if (!Module1::Username.isEmpty()) {
        if (QWidget* main = platform::WindowRegistry::Find("FrmMain"))
            main->hide();
    } else {
        platform::MsgBox(kValuesRequired);
        // The box also returns when the agent is told to end while it waits:
        // then no window opens.
        if (platform::Shell::Ending())
            return QString();
        FrmPref()->show();
        FrmPref()->raise();
        FrmPref()->activateWindow();
    }
    return QString();
}
