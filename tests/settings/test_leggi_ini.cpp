// LeggiINI at start-up: real data folder, real keyring, real windows offscreen.
#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QTest>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

#include "SecretServiceSession.h"
#include "platform/CredentialStore.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/Windows.h"
#include "settings/FrmPref.h"
#include "settings/LeggiINI.h"
#include "settings/Module1.h"

using pelktest::ReadBytes;
using pelktest::WriteBytes;

namespace {

const QString kValuesRequired = QStringLiteral(
    "Valori richiesti\rImpostare i parametri dell'appliance Pelk\rInidirizzo IP\rUtente Agent\rPassword Agent");

class LeggiINITest : public pelktest::SecretServiceFixture {
protected:
    void SetUp() override
    {
        SecretServiceFixture::SetUp();
        // The main window lives a layer above; a plain window stands in for it.
        mainWindow = new QWidget;
        platform::WindowRegistry::Register("FrmMain", mainWindow);
        mainWindow->show();
        // Note whether the parameters window was visible when the message came.
        platform::SetMsgBoxSink([this](const QString& text) {
            messages.append(text);
            QWidget* pref = platform::OpenInstance<class FrmPref>();
            prefVisibleAtMessage.append(pref && pref->isVisible());
        });
    }

    QString file() const { return dataDir() + "/parametri.db"; }

    QWidget* mainWindow = nullptr;
    QList<bool> prefVisibleAtMessage;
};

TEST_F(LeggiINITest, FirstStartCreatesAnEmptyFileAsksForTheValuesThenShowsTheWindow)
{
    ASSERT_FALSE(QFileInfo::exists(dataDir()));
    EXPECT_EQ(LeggiINI(), QString());

    EXPECT_EQ(QDir(dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"parametri.db"});
    EXPECT_EQ(QFileInfo(file()).size(), 0);
    EXPECT_EQ(Module1::IndirizzoIP, QString("192.168.1.1"));
    EXPECT_EQ(Module1::Username, QString());
    EXPECT_EQ(Module1::Password, QString());
    EXPECT_EQ(messages, QStringList{kValuesRequired});
    EXPECT_EQ(prefVisibleAtMessage, QList<bool>{false});

    class FrmPref* pref = FrmPref();
    EXPECT_TRUE(pref->isVisible());
    EXPECT_EQ(pref->TxtIP()->text(), QString("192.168.1.1"));
    EXPECT_EQ(pref->TxtUser()->text(), QString());
    EXPECT_EQ(pref->TxtPassword()->text(), QString());
    EXPECT_TRUE(mainWindow->isVisible());
}

// The agent told to end (logout, "Termina") while the box asking for the
// values waits: the box returns, and the parameters window does not open on
// the way out. The end cannot be undone in a process: the case runs in a copy
// of the test program.
TEST_F(LeggiINITest, AnEndWhileTheValuesAreAskedForOpensNoWindow)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::SetMsgBoxSink([](const QString&) { platform::Shell::EndAll(); });
            LeggiINI();
            QWidget* pref = platform::OpenInstance<class FrmPref>();
            std::_Exit(pref && pref->isVisible() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

struct FileCase {
    const char* name;
    QByteArray text;
    QString ip;
    QString user;
    QString password;
};

class LeggiINIFiles : public LeggiINITest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(LeggiINIFiles, ReadsTheValuesAndDecidesOnTheUserNameOnly)
{
    const FileCase& c = GetParam();
    WriteBytes(file(), c.text);
    LeggiINI();

    EXPECT_EQ(Module1::IndirizzoIP, c.ip);
    EXPECT_EQ(Module1::Username, c.user);
    EXPECT_EQ(Module1::Password, c.password);
    class FrmPref* pref = FrmPref();
    EXPECT_EQ(pref->TxtIP()->text(), c.ip);
    EXPECT_EQ(pref->TxtUser()->text(), c.user);
    EXPECT_EQ(pref->TxtPassword()->text(), c.password);
    if (c.user.isEmpty()) {
        EXPECT_EQ(messages, QStringList{kValuesRequired});
        EXPECT_TRUE(pref->isVisible());
        EXPECT_TRUE(mainWindow->isVisible());
    } else {
        EXPECT_TRUE(messages.isEmpty());
        EXPECT_FALSE(pref->isVisible());
        EXPECT_FALSE(mainWindow->isVisible());
    }
    // Reading never writes: not the default address, not anything.
    EXPECT_EQ(ReadBytes(file()), c.text);
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::kNoEntry);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeggiINIFiles,
    ::testing::Values(
        FileCase{"UserNameWithoutAddress", "\n[MAIN]\nusername=agent\n", "192.168.1.1", "agent", ""},
        FileCase{"LowerCaseSectionAndKeysInAnyCase", "[main]\nIp = 10.1.2.3 \nUserName= agent one \n",
                 "10.1.2.3", "agent one", ""},
        FileCase{"EmptyAddressLineReadsAsMissing", "[MAIN]\nip=\nusername=u\n", "192.168.1.1", "u", ""},
        FileCase{"BlankUserNameAsksForTheValues", "[MAIN]\nip=10.0.0.9\nusername=   \n", "10.0.0.9", "", ""},
        FileCase{"OnlyTheFileHoldsAPassword", "[MAIN]\nip=10.0.0.9\nusername=u\npassword= legacy \n", "10.0.0.9",
                 "u", "legacy"},
        FileCase{"PasswordWithoutUserNameStillAsks", "[MAIN]\npassword=p\n", "192.168.1.1", "", "p"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LeggiINITest, KeyringPasswordWinsOverTheFilesAndNothingChanges)
{
    const QByteArray text = "\n[MAIN]\nip=10.0.0.1\npassword=legacy\nusername=agent\n";
    WriteBytes(file(), text);
    ASSERT_TRUE(platform::WriteAgentPassword("from keyring"));

    LeggiINI();

    EXPECT_EQ(Module1::Password, QString("from keyring"));
    EXPECT_EQ(FrmPref()->TxtPassword()->text(), QString("from keyring"));
    EXPECT_EQ(ReadBytes(file()), text);
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("from keyring")));
    EXPECT_FALSE(mainWindow->isVisible());
}

TEST_F(LeggiINITest, EmptyPasswordInTheKeyringIsStillTheKeyrings)
{
    WriteBytes(file(), "[MAIN]\nusername=agent\npassword=legacy\n");
    ASSERT_TRUE(platform::WriteAgentPassword(QString()));
    LeggiINI();
    EXPECT_EQ(Module1::Password, QString());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(mainWindow->isVisible());
}

TEST_F(LeggiINITest, HungKeyringDoesNotHoldUpStartUp)
{
    WriteBytes(file(), "[MAIN]\nusername=agent\npassword=legacy\n");
    ASSERT_TRUE(platform::WriteAgentPassword("from keyring"));
    session->Pause();
    QElapsedTimer clock;
    clock.start();
    LeggiINI();
    EXPECT_LT(clock.elapsed(), 6000);
    session->Resume();
    EXPECT_EQ(Module1::Password, QString("legacy"));
    EXPECT_FALSE(mainWindow->isVisible());
}

const QString kKeyringUnreadable = QStringLiteral(
    "Impossibile leggere la password dell'agent dal portachiavi.\r"
    "I backup useranno una password vuota finché non sarà di nuovo leggibile\r"
    "o non verrà reinserita in Setup.");

// A keyring that cannot be read and no password in the file: the user is told
// once, by a box that does not wait, and start-up goes on. A later save that
// only changes the address leaves the keyring's password as it was.
TEST_F(LeggiINITest, UnreadableKeyringIsToldWithoutWaitingAndNotOverwritten)
{
    WriteBytes(file(), "[MAIN]\nip=10.0.0.1\nusername=agent\n");
    ASSERT_TRUE(platform::WriteAgentPassword("stored"));
    session->Lock();
    platform::SetMsgBoxSink({});  // the real box: it must not hold the call
    // Should the box wait after all, its own loop serves this timer, which
    // closes it: the test then fails here in seconds rather than hang.
    bool closedByTheTest = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [&closedByTheTest] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
                closedByTheTest = true;
                box->done(QMessageBox::Ok);
            }
        }
    });
    bound.start(10000);

    LeggiINI();
    bound.stop();
    ASSERT_FALSE(closedByTheTest) << "the message waited for an answer";

    QStringList shown;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            shown << box->text();
    }
    EXPECT_EQ(shown, QStringList{QString(kKeyringUnreadable).replace('\r', '\n')});
    EXPECT_EQ(Module1::Password, QString());
    EXPECT_FALSE(mainWindow->isVisible());
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(window))
            window->close();
    }
    messages.clear();
    platform::SetMsgBoxSink([this](const QString& text) { messages.append(text); });

    session->Ready();
    PrepareDataFolder();
    class FrmPref* pref = FrmPref();
    pref->TxtIP()->setText("10.0.0.2");
    pref->CmdSave_Action();
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("stored")));
    EXPECT_EQ(ReadBytes(file()), QByteArray("\n[MAIN]\nip=10.0.0.2\nusername=agent\n"));

    // A password typed afterwards is stored as usual.
    QTest::keyClicks(pref->TxtPassword(), "typed");
    pref->CmdSave_Action();
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("typed")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

// With the keyring unreadable, a password left in the file is used, silently.
TEST_F(LeggiINITest, UnreadableKeyringFallsBackToTheFilesPasswordWithoutAWord)
{
    WriteBytes(file(), "[MAIN]\nusername=agent\npassword=legacy\n");
    session->StopKeyring();
    LeggiINI();
    EXPECT_EQ(Module1::Password, QString("legacy"));
    EXPECT_TRUE(messages.isEmpty());
}

// With no session bus at all. GLib keeps its bus per process, so this runs in a
// child process of this same test program (see the next test).
TEST_F(LeggiINITest, WithoutSecretServiceChild)
{
    if (!pelktest::SecretServiceSession::WithoutSecretService())
        GTEST_SKIP() << "runs only as the child of WithoutSecretServiceStartsAtOnce";
    WriteBytes(file(), "[MAIN]\nip=10.0.0.5\nusername=agent\npassword=legacy\n");
    QElapsedTimer clock;
    clock.start();
    LeggiINI();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(Module1::Password, QString("legacy"));
    EXPECT_EQ(Module1::IndirizzoIP, QString("10.0.0.5"));
    EXPECT_FALSE(mainWindow->isVisible());
    EXPECT_FALSE(platform::WriteAgentPassword("nowhere"));
}

TEST_F(LeggiINITest, WithoutSecretServiceStartsAtOnce)
{
    if (pelktest::SecretServiceSession::WithoutSecretService())
        GTEST_SKIP();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(pelktest::SecretServiceSession::kNoServiceMarker, "1");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root.path() + "/no-such-bus");
    env.remove("DISPLAY");  // no bus started on the fly either
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=LeggiINITest.WithoutSecretServiceChild"});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

}  // namespace
