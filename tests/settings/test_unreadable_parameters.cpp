// A parametri.db that exists but cannot be read: the user is told, and
// neither start-up nor "Salva" writes over it.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "FilePermissions.h"
#include "SecretServiceSession.h"
#include "platform/CredentialStore.h"
#include "platform/MessageBox.h"
#include "platform/Windows.h"
#include "settings/FrmPref.h"
#include "settings/LeggiINI.h"
#include "settings/Module1.h"
#include "settings/classINI_FILE.h"

using pelktest::ReadBytes;
using pelktest::WriteBytes;

namespace {

const QByteArray kContent = "\n[MAIN]\nip=127.0.0.1\nusername=agent\n\n[OTHER]\nkeep=1\n";

// How the file is made unreadable.
enum class Staging { NoReadPermission, FolderInItsPlace };

struct UnreadableCase {
    const char* name;
    Staging staging;
};

class UnreadableParameters : public pelktest::SecretServiceFixture,
                             public ::testing::WithParamInterface<UnreadableCase> {
protected:
    void SetUp() override
    {
        SecretServiceFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(dataDir()));
        if (GetParam().staging == Staging::FolderInItsPlace) {
            ASSERT_TRUE(QDir().mkpath(file() + "/inside"));
        } else {
            WriteBytes(file(), kContent);
            ASSERT_TRUE(QFile::setPermissions(file(), QFileDevice::Permissions()));
            modes.emplace();
        }
        QFile probe(file());
        ASSERT_FALSE(QFileInfo(file()).isFile() && probe.open(QIODevice::ReadOnly))
            << "the staged file can still be read";
    }

    void TearDown() override
    {
        modes.reset();
        SecretServiceFixture::TearDown();
    }

    QString file() const { return dataDir() + "/parametri.db"; }

    // The file is where and as it was staged, its bytes untouched.
    void ExpectUnchanged()
    {
        modes.reset();  // read it back with the usual rights
        if (GetParam().staging == Staging::FolderInItsPlace) {
            EXPECT_TRUE(QFileInfo(file()).isDir());
            EXPECT_TRUE(QFileInfo(file() + "/inside").isDir());
        } else {
            // Owner, group and others; the "user" flags tell what the test process may do.
            EXPECT_EQ(QFileInfo(file()).permissions() & 0x7077, QFileDevice::Permissions());
            EXPECT_EQ(ReadBytes(file()), kContent);
        }
    }

    QStringList DataFolderEntries() const
    {
        return QDir(dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    std::optional<pelktest::FileModesApply> modes;
};

const QString kToldAtStartUp = QString::fromUtf8(
    "Impossibile leggere il file dei parametri %1\n"
    "PelkAgent non lo modificherà finché non sarà di nuovo leggibile.");

TEST_P(UnreadableParameters, StartUpTellsOnceWithoutWaitingAndWritesNothing)
{
    auto* mainWindow = new QWidget;
    platform::WindowRegistry::Register("FrmMain", mainWindow);
    mainWindow->show();
    platform::SetMsgBoxSink({});  // the real boxes: one that waits is closed below and fails the test
    bool waited = false;
    QTimer guard;  // ends with the test, so it never fires into a later one
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&waited] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            waited = true;
            modal->close();
        }
    });
    guard.start(3000);

    LeggiINI();

    EXPECT_FALSE(waited) << "a message box held start-up";
    QStringList shown;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) {
            shown << box->text();
            box->close();
        }
    }
    EXPECT_EQ(shown, QStringList{kToldAtStartUp.arg(file())});
    EXPECT_FALSE(FrmPref()->isVisible());
    ExpectUnchanged();
    EXPECT_EQ(DataFolderEntries(), QStringList{"parametri.db"});
}

TEST_P(UnreadableParameters, SaveRefusesAndWritesNothing)
{
    ASSERT_TRUE(platform::WriteAgentPassword("kept"));
    PrepareDataFolder();  // no download, whatever the save does
    class FrmPref* pref = FrmPref();
    pref->show();
    pref->TxtIP()->setText("127.0.0.2");
    pref->TxtUser()->setText("other");
    pref->TxtPassword()->setText("new");

    pref->CmdSave_Action();

    EXPECT_EQ(messages, QStringList{QString::fromUtf8("Impossibile leggere il file dei parametri %1\r"
                                                      "I parametri non sono stati salvati, per non sostituirlo.")
                                        .arg(file())});
    EXPECT_TRUE(pref->isVisible());
    EXPECT_EQ(Module1::IndirizzoIP, QString());
    EXPECT_EQ(Module1::Username, QString());
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("kept")));
    ExpectUnchanged();
    EXPECT_EQ(DataFolderEntries(), (QStringList{"bin", "conf", "log", "parametri.db", "rsync"}));
}

// The store itself: a Load that could not read the file says so, and the
// table it leaves is never saved over the file.
TEST_P(UnreadableParameters, StoreThatCouldNotReadNeverSaves)
{
    classINI_FILE ini(file());
    EXPECT_FALSE(ini.Load());
    ini.Put("MAIN", "IP", "10.0.0.1");
    ini.Save();
    ExpectUnchanged();
    EXPECT_EQ(DataFolderEntries(), QStringList{"parametri.db"});
}

INSTANTIATE_TEST_SUITE_P(Cases, UnreadableParameters,
                         ::testing::Values(UnreadableCase{"NoReadPermission", Staging::NoReadPermission},
                                           UnreadableCase{"FolderInItsPlace", Staging::FolderInItsPlace}),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing file is no failure: the table is empty and a save creates it.
TEST(IniStoreLoad, MissingFileLoadsEmptyAndCanBeSaved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    classINI_FILE ini(dir.path() + "/parametri.db");
    EXPECT_TRUE(ini.Load());
    ini.Put("MAIN", "IP", "127.0.0.1");
    ini.Save();
    EXPECT_EQ(ReadBytes(dir.path() + "/parametri.db"), QByteArray("\n[MAIN]\nip=127.0.0.1\n"));
}

}  // namespace
