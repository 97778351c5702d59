#include "settings/FrmPref.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QScreen>
#include <QUrl>

#include <utility>

#include "platform/Controls.h"
#include "platform/CredentialStore.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextFile.h"
#include "settings/AgentPassword.h"
#include "settings/Module1.h"
#include "settings/RsyncDownload.h"
#include "settings/classINI_FILE.h"

namespace {

const QString kKeyringRefused = QStringLiteral(
    "Impossibile salvare la password nel portachiavi: resterà valida fino alla chiusura di PelkAgent.");
const QString kPasswordNotStorable =
    QStringLiteral("Il campo \"Password Agent\" contiene un carattere che il portachiavi non può conservare.");

// The fields that reach parametri.db and rsync's command line, by their labels.
const QString kFieldHasControl = QStringLiteral("Il campo \"%1\" non può contenere a capo o altri caratteri di controllo.");
const QString kFieldStartsWithDash = QStringLiteral("Il campo \"%1\" non può iniziare con \"-\".");
const QString kFieldHasOuterBlanks = QStringLiteral("Il campo \"%1\" non può iniziare o finire con uno spazio.");
const QString kFieldNotAnAddress = QStringLiteral(
    "Il campo \"%1\" deve contenere un nome host, un indirizzo IPv4 o un indirizzo IPv6 tra parentesi quadre "
    "(ad esempio [fd00::1]).");

const QString kParametersUnreadable = QStringLiteral(
    "Impossibile leggere il file dei parametri %1\r"
    "I parametri non sono stati salvati, per non sostituirlo.");

// Whether the appliance's address stands as itself both in rsync's
// "user@address::agent" and in "http://address/...": an ASCII host name, an
// IPv4 address, or an IPv6 address in brackets (bare, its colons would read
// as a port in the URL; a zone would need escaping there and not in rsync's
// form).
bool IsApplianceAddress(const QString& address)
{
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']'))) {
        QHostAddress literal;
        return literal.setAddress(address.mid(1, address.size() - 2)) &&
               literal.protocol() == QAbstractSocket::IPv6Protocol && literal.scopeId().isEmpty();
    }
    QHostAddress literal;
    if (literal.setAddress(address))
        return literal.protocol() == QAbstractSocket::IPv4Protocol;
    // A name whose last label is a number is a mistyped IPv4 address.
    const QString lastLabel = address.section(QLatin1Char('.'), -1, -1, QString::SectionSkipEmpty);
    bool numeric = false;
    lastLabel.toULongLong(&numeric);
    if (numeric)
        return false;
    // The name as DNS takes it; a name with other characters, or one that
    // needs converting (non-ASCII), does not reach rsync as typed.
    const QByteArray ace = QUrl::toAce(address);
    return !ace.isEmpty() && QString::fromLatin1(ace).compare(address, Qt::CaseInsensitive) == 0;
}

// Why a typed value cannot be saved, or nothing. A line break would add lines
// to parametri.db; a leading "-" in the value as the file gives it back would
// make rsync read the user name or the address as an option of its own;
// blanks around it would be stored and then read back without them.
QString RefusalFor(const QString& label, const QString& value)
{
    if (platform::HoldsControlCharacter(value))
        return kFieldHasControl.arg(label);
    if (value.trimmed().startsWith(QLatin1Char('-')))
        return kFieldStartsWithDash.arg(label);
    if (value != value.trimmed())
        return kFieldHasOuterBlanks.arg(label);
    return {};
}

}  // namespace

FrmPref::FrmPref() = default;

void FrmPref::Layout()
{
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(300, 190);
    setWindowTitle(QStringLiteral("senza titolo"));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    visibleOnCreation_ = true;
    hasCloseBox_ = false;
}

void FrmPref::CreateControls()
{
    _CreateControls0();
}

void FrmPref::_CreateControls0()
{
    // Controls are placed in window coordinates; the group box holds them, so
    // their own positions are relative to its corner (20, 14).
    const QPoint box(20, 14);

    auto* group = new QGroupBox(QStringLiteral("Parametri Appliance Pelk"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    group->setGeometry(box.x(), box.y(), 260, 156);
    platform::ShrinkTextToFit({group});

    // The labels read in the theme's own colours, as the window's background
    // is the theme's. A label whose text needs it widens up to the fields.
    constexpr int kFieldsLeft = 135;
    auto label = [&](const char* name, int left, int top, const QString& text) {
        auto* control = new QLabel(text, group);
        control->setObjectName(QLatin1String(name));
        control->setGeometry(left - box.x(), top - box.y(), 100, 20);
        platform::SetPixelSize(control, 12);
        control->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        control->setTextInteractionFlags(Qt::NoTextInteraction);
        control->setWordWrap(false);
        control->resize(platform::LabelWidthUpTo(control, 100, kFieldsLeft - left), 20);
        return control;
    };
    platform::ShrinkTextToFit({label("StaticText1", 30, 37, QStringLiteral("IP Appliance:")),
                               label("StaticText2", 30, 71, QStringLiteral("Username Agent:")),
                               label("StaticText3", 30, 104, QStringLiteral("Password Agent:"))});

    auto field = [&](const char* name, int top) {
        auto* control = new QLineEdit(group);
        control->setObjectName(QLatin1String(name));
        control->setGeometry(kFieldsLeft - box.x(), top - box.y(), 128, 22);
        platform::SetPixelSize(control, 12);
        platform::SetBlackOnWhite(control);
        control->setAlignment(Qt::AlignLeft);
        control->setFrame(true);
        return control;
    };
    QLineEdit* ip = field("TxtIP", 36);
    QLineEdit* user = field("TxtUser", 69);
    QLineEdit* password = field("TxtPassword", 103);
    password->setEchoMode(QLineEdit::Password);

    auto* save = new QPushButton(QStringLiteral("Salva"), group);
    save->setObjectName(QStringLiteral("CmdSave"));
    save->setGeometry(194 - box.x(), 136 - box.y(), 69, 20);
    platform::SetPixelSize(save, 12);
    // Neither default nor cancel button: Return and Escape do not press it.
    save->setAutoDefault(false);
    save->setDefault(false);
    platform::ShrinkTextToFit({save});
    connect(save, &QPushButton::clicked, this, [this] { CmdSave_Action(); });

    setTabOrder(ip, user);
    setTabOrder(user, password);
    setTabOrder(password, save);
}

QGroupBox* FrmPref::GroupBox1() const { return platform::ControlOf<QGroupBox>(this, "GroupBox1"); }
QLabel* FrmPref::StaticText1() const { return platform::ControlOf<QLabel>(this, "StaticText1"); }
QLabel* FrmPref::StaticText2() const { return platform::ControlOf<QLabel>(this, "StaticText2"); }
QLabel* FrmPref::StaticText3() const { return platform::ControlOf<QLabel>(this, "StaticText3"); }
QLineEdit* FrmPref::TxtIP() const { return platform::ControlOf<QLineEdit>(this, "TxtIP"); }
QLineEdit* FrmPref::TxtUser() const { return platform::ControlOf<QLineEdit>(this, "TxtUser"); }
QLineEdit* FrmPref::TxtPassword() const { return platform::ControlOf<QLineEdit>(this, "TxtPassword"); }
QPushButton* FrmPref::CmdSave() const { return platform::ControlOf<QPushButton>(this, "CmdSave"); }

void FrmPref::CmdSave_Action()
{
    // Values that would change what a file or a command says are refused
    // before anything is done; the window stays open for the correction.
    const QString addressLabel = QStringLiteral("IP Appliance");
    for (const auto& [label, field] : {std::pair{addressLabel, TxtIP()},
                                       std::pair{QStringLiteral("Username Agent"), TxtUser()}}) {
        if (const QString refusal = RefusalFor(label, field->text()); !refusal.isEmpty()) {
            platform::MsgBox(refusal);
            return;
        }
    }
    if (!IsApplianceAddress(TxtIP()->text())) {
        platform::MsgBox(kFieldNotAnAddress.arg(addressLabel));
        return;
    }
    // A parametri.db that cannot be read would be replaced by the two values
    // of this window, losing the rest: it is left alone until it can be read.
    const QString parametersFile = Module1::DataFolder() + QStringLiteral("/parametri.db");
    if (!classINI_FILE(parametersFile).Load()) {
        platform::MsgBox(kParametersUnreadable.arg(parametersFile));
        return;
    }

    // The keyring takes a password as a C string: what it cannot hold as
    // typed is refused here, before anything is written.
    if (!platform::KeyringHoldsAsTyped(TxtPassword()->text())) {
        platform::MsgBox(kPasswordNotStorable);
        return;
    }

    // 1. The data folder.
    const QString dataFolder = Module1::DataFolder();
    QDir dir(dataFolder);
    if (!dir.exists())
        QDir().mkpath(dataFolder);

    // 2. Hidden from now on; no message tells of success.
    hide();

    // 3. One runner for this save's commands. They name the folder by BinPath;
    // should it not be set, the data folder itself, never the current folder.
    platform::Shell shell;
    const QString binPath = Module1::BinPath.isEmpty() ? dataFolder + QLatin1Char('/') : Module1::BinPath;

    // 4, 5. The folders of the backup runs.
    const QStringList folders{QStringLiteral("log"), QStringLiteral("bin"), QStringLiteral("conf")};
    for (const QString& name : folders) {
        if (!QFileInfo::exists(dataFolder + QLatin1Char('/') + name))
            dir.mkdir(name);
    }
    for (const QString& name : folders)
        shell.Execute(QStringLiteral("mkdir -p ") + platform::ShellQuote(binPath + name + QLatin1Char('/')));

    // 6. The first setup: rsync, downloaded and checked, unless a usable one is there.
    FetchRsyncWhenMissing(dataFolder);

    // 7. The values exactly as typed; the password is taken in step 9.
    Module1::IndirizzoIP = TxtIP()->text();
    Module1::Username = TxtUser()->text();

    // 8. Every other entry of the file survives the save. Should the file have
    // become unreadable meanwhile, the store does not write over it.
    classINI_FILE ini(parametersFile);
    if (!ini.Load())
        platform::MsgBox(kParametersUnreadable.arg(parametersFile));

    // 9. The password goes to the keyring only. A password an earlier version
    // left in the file goes once the keyring holds one, never before.
    switch (Module1::SavePassword(TxtPassword()->text(), TxtPassword()->isModified())) {
    case Module1::PasswordSave::Kept:
        break;
    case Module1::PasswordSave::Stored:
        ini.Remove(QStringLiteral("MAIN"), QStringLiteral("PASSWORD"));
        TxtPassword()->setModified(false);
        break;
    case Module1::PasswordSave::Failed:
        platform::MsgBox(kKeyringRefused);
        break;
    }

    // 10, 11.
    ini.Put(QStringLiteral("MAIN"), QStringLiteral("IP"), Module1::IndirizzoIP);
    ini.Put(QStringLiteral("MAIN"), QStringLiteral("USERNAME"), Module1::Username);
    ini.Save();
}

class FrmPref* FrmPref()
{
    return platform::Instance<class FrmPref>();
}
