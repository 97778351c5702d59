// The parameters window on the offscreen platform, saving against the test
// appliance's download server and the private keyring.
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "SecretServiceSession.h"
#include "TestAppliance.h"
#include "platform/CredentialStore.h"
#include "platform/MessageBox.h"
#include "platform/Windows.h"
#include "settings/FirstSetupSettings.h"
#include "settings/FrmPref.h"
#include "settings/Module1.h"

using pelktest::ReadBytes;
using pelktest::WriteBytes;

namespace {

// The rwxr-xr-x mode written as QFile flags. Tests compare it with permissions() & 0x7777, a mask
// that keeps the owner, user, group and other bits of Qt's flag layout, so only those bits decide
// the comparison.
constexpr QFile::Permissions kMode755 = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                        QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup |
                                        QFile::ReadOther | QFile::ExeOther;

// This is the exact notice expected before rsync is fetched. Every test that downloads expects it
// as the first event, recorded as "msg:", followed by the licence page as a "url:" event.
const QString kDownloadNotice = QString::fromUtf8(
    "L'intefaccia di gestione PelkAgent necessita del file binario Rsync \r"
    "Premere ok per scaricarlo ora\r"
    "Nel Frattempo verrà visualizzata la licenza di Rsync");

// Returns the digest as lower-case hex. The served digest and the setup file's normalised digest
// are compared in that same form.
QString Sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Writes the first-setup file that the save reads. Calling this before TypeAndSave decides which
// server a download goes to and which digest the file must match.
void WriteSetup(const QJsonObject& object)
{
    WriteBytes(FirstSetupSettingsPath(), QJsonDocument(object).toJson());
}

// Adds to the keyring fixture one ordered list of both notices and shown URLs, plus an optional
// test appliance that serves the rsync download and records the requests it receives.
class FrmPrefTest : public pelktest::SecretServiceFixture {
protected:
    void SetUp() override
    {
        SecretServiceFixture::SetUp();
        // One sequence for messages and URLs, to see their order.
        platform::SetMsgBoxSink([this](const QString& text) { events << "msg:" + text; });
        platform::SetShowURLSink([this](const QString& url) { events << "url:" + url; });
    }

    // With no argument the appliance serves its default file. With a path it serves that file as
    // rsync. Assigning a new unique_ptr drops any earlier appliance.
    void StartAppliance(const QString& servedFile = QString())
    {
        appliance = servedFile.isEmpty() ? std::make_unique<pelktest::TestAppliance>()
                                         : std::make_unique<pelktest::TestAppliance>(servedFile);
    }

    // Points both the download and the licence server at the appliance. The digest passed here is
    // the one a fetched file must match to be kept.
    void PointSetupAtAppliance(const QString& digest)
    {
        WriteSetup({{"DownloadServer", appliance->downloadBase()},
                    {"LicenceServer", appliance->downloadBase()},
                    {"RsyncSha256", digest}});
    }

    // What LeggiINI leaves at a first start: the data folder with an empty file.
    void FirstStartDataFolder()
    {
        // BinPath is set as start-up would set it, so the save finds its paths the way it does
        // after a real first start.
        Module1::BinPath = Module1::CurrentPath();
        ASSERT_TRUE(QDir().mkpath(dataDir()));
        // The file starts empty. Each expected content after a save still begins with "\n[MAIN]",
        // so the save rewrites the file rather than appending to it.
        WriteBytes(dataDir() + "/parametri.db", "");
    }

    // Drives the window as a user would: each field is emptied, then filled with real key events,
    // then Salva is clicked with the mouse. Fields therefore end up in the state typing leaves,
    // unlike setText.
    void TypeAndSave(const QString& ip, const QString& user, const QString& password)
    {
        class FrmPref* pref = FrmPref();
        pref->show();
        for (QLineEdit* field : {pref->TxtIP(), pref->TxtUser(), pref->TxtPassword()})
            field->clear();
        QTest::keyClicks(pref->TxtIP(), ip);
        QTest::keyClicks(pref->TxtUser(), user);
        QTest::keyClicks(pref->TxtPassword(), password);
        QTest::mouseClick(pref->CmdSave(), Qt::LeftButton);
    }

    int RsyncDownloads() const
    {
        // Counts the appliance's logged request lines for the rsync file. The trailing space after
        // the path stops other paths that only begin with "/files/rsync" from being counted.
        return int(appliance->requests().filter(QRegularExpression("^GET /files/rsync ")).size());
    }

    // Everything in the data folder, links that lead nowhere and hidden files too.
    QStringList DataFolderEntries() const
    {
        // Hidden shows dot files. System also lists links that lead nowhere, so leftovers of every
        // kind appear. Sorting by name makes the list comparable with a fixed expected list.
        return QDir(dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                         QDir::Name);
    }

    QStringList events;
    std::unique_ptr<pelktest::TestAppliance> appliance;
};

// First save from an empty file. It shows the notice and licence, creates the subfolders, and
// downloads rsync once with the served digest and mode 755. The password is stored only in the
// keyring, and the window closes.
TEST_F(FrmPrefTest, FirstSaveSetsUpTheDataFolderAndStoresTheValues)
{
    StartAppliance();
    PointSetupAtAppliance(appliance->servedRsyncSha256());
    FirstStartDataFolder();

    TypeAndSave("127.0.0.1", "agent", "s3cret pw");

    EXPECT_EQ(events, (QStringList{"msg:" + kDownloadNotice, "url:" + appliance->downloadBase() + "/GPL.html"}));
    for (const char* sub : {"log", "bin", "conf"})
        EXPECT_TRUE(QFileInfo(dataDir() + "/" + sub).isDir()) << sub;
    const QString rsync = dataDir() + "/rsync";
    ASSERT_TRUE(QFileInfo::exists(rsync));
    EXPECT_EQ(Sha256(ReadBytes(rsync)), appliance->servedRsyncSha256());
    EXPECT_EQ(QFileInfo(rsync).permissions() & 0x7777, kMode755);
    EXPECT_EQ(RsyncDownloads(), 1);

    // No password line appears: the file holds only the address and the user name, and the
    // password appears only in the keyring read below.
    EXPECT_EQ(ReadBytes(dataDir() + "/parametri.db"), QByteArray("\n[MAIN]\nip=127.0.0.1\nusername=agent\n"));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("s3cret pw")));
    EXPECT_EQ(Module1::IndirizzoIP, QString("127.0.0.1"));
    EXPECT_EQ(Module1::Username, QString("agent"));
    EXPECT_EQ(Module1::Password, QString("s3cret pw"));
    EXPECT_FALSE(FrmPref()->isVisible());
}

// A second save with rsync already in place. It makes no request, shows no notice, and replaces
// the values; the password keeps its blanks.
TEST_F(FrmPrefTest, SecondSaveOnlyChangesTheValues)
{
    StartAppliance();
    PointSetupAtAppliance(appliance->servedRsyncSha256());
    FirstStartDataFolder();
    TypeAndSave("127.0.0.1", "agent", "one");
    ASSERT_EQ(RsyncDownloads(), 1);
    events.clear();

    TypeAndSave("127.0.0.2", "other", " two ");

    EXPECT_TRUE(events.isEmpty()) << events.join("\n").toStdString();
    EXPECT_EQ(RsyncDownloads(), 1);
    EXPECT_EQ(Module1::IndirizzoIP, QString("127.0.0.2"));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString(" two ")));
    EXPECT_EQ(ReadBytes(dataDir() + "/parametri.db"), QByteArray("\n[MAIN]\nip=127.0.0.2\nusername=other\n"));
}

// A served file whose digest differs from the one the setup expects. It is deleted with no message
// beyond the usual notice, and the next save downloads again.
TEST_F(FrmPrefTest, FetchedFileWithAnotherDigestIsDeletedSilentlyAndFetchedAgainNextTime)
{
    // A file that would leave a mark if anything ran it.
    const QString bogus = root.path() + "/bogus-rsync";
    const QString mark = root.path() + "/ran";
    // If anything ran the downloaded file, this script would create the mark file. The check at
    // 622 relies on that.
    WriteBytes(bogus, "#!/bin/sh\ntouch '" + mark.toUtf8() + "'\n");
    StartAppliance(bogus);
    // The expected digest is that of the rsync found on PATH. The assertion below makes sure the
    // served script really differs from it.
    const QString expected = Sha256(ReadBytes(QStandardPaths::findExecutable("rsync")));
    ASSERT_NE(appliance->servedRsyncSha256(), expected);
    // Upper case works here because the setup reader lowers the digest (see the AllKeys case
    // below). Only the different content decides the outcome, not the letter case.
    PointSetupAtAppliance(expected.toUpper());
    FirstStartDataFolder();

    TypeAndSave("127.0.0.1", "agent", "pw");

    EXPECT_EQ(RsyncDownloads(), 1);
    // No rsync and no temporary download or checked file remains; only the folders and
    // parametri.db are left.
    EXPECT_EQ(DataFolderEntries(), (QStringList{"bin", "conf", "log", "parametri.db"}))
        << "the file, or what it was downloaded or checked under, was kept";
    EXPECT_FALSE(QFileInfo::exists(mark));
    EXPECT_EQ(events, (QStringList{"msg:" + kDownloadNotice, "url:" + appliance->downloadBase() + "/GPL.html"}));
    EXPECT_EQ(ReadBytes(dataDir() + "/parametri.db"), QByteArray("\n[MAIN]\nip=127.0.0.1\nusername=agent\n"));

    events.clear();
    // The refused file left nothing in place, so this save shows the notice and URL again (two
    // events) and makes a second request.
    TypeAndSave("127.0.0.1", "agent", "pw");
    EXPECT_EQ(events.size(), 2);
    EXPECT_EQ(RsyncDownloads(), 2);
}

// What stands in the data folder when "Salva" is pressed: only an executable
// regular file counts as rsync. Whatever an interrupted download left is
// removed; an unusable rsync is replaced by a checked download; a folder at
// its place is reported and left alone.
enum class Outcome { Downloaded, Kept, FolderReported };

// One scenario for what stands at rsync before Salva. stage writes it into the data folder from
// the served bytes, and outcome picks which checks apply afterwards.
struct Standing {
    const char* name;
    // stage gets the data folder and the full served file, so it can place whole or cut copies of
    // it.
    void (*stage)(const QString& dataDir, const QByteArray& servedBytes);
    Outcome outcome;
};

class FrmPrefFindsAtRsync : public FrmPrefTest, public ::testing::WithParamInterface<Standing> {};

TEST_P(FrmPrefFindsAtRsync, OnlyACheckedExecutableStandsThereAfterwards)
{
    StartAppliance();
    PointSetupAtAppliance(appliance->servedRsyncSha256());
    FirstStartDataFolder();
    // The default appliance serves /usr/bin/rsync. The assertion makes sure stages that write
    // copies of these bytes match what the save would download.
    const QByteArray served = ReadBytes("/usr/bin/rsync");
    ASSERT_EQ(Sha256(served), appliance->servedRsyncSha256());
    GetParam().stage(dataDir(), served);
    const QString rsync = dataDir() + "/rsync";
    // Holds the prior content only when rsync is a regular file. QFileInfo::isFile follows links,
    // so a link that leads nowhere gives an empty array. Only the Kept case uses it.
    const QByteArray before = QFileInfo(rsync).isFile() ? ReadBytes(rsync) : QByteArray();

    TypeAndSave("127.0.0.1", "agent", "pw");

    // Every outcome ends with the same listing. The rsync entry is a checked file, the kept
    // executable, or the reported folder. Leftovers such as rsync.download or rsync.checked are
    // always gone.
    EXPECT_EQ(DataFolderEntries(), (QStringList{"bin", "conf", "log", "parametri.db", "rsync"}));
    EXPECT_EQ(ReadBytes(dataDir() + "/parametri.db"), QByteArray("\n[MAIN]\nip=127.0.0.1\nusername=agent\n"));
    switch (GetParam().outcome) {
    case Outcome::Downloaded:
        EXPECT_EQ(RsyncDownloads(), 1);
        EXPECT_EQ(events, (QStringList{"msg:" + kDownloadNotice, "url:" + appliance->downloadBase() + "/GPL.html"}));
        // The downloaded file replaces a link with a regular file, rather than writing through the
        // link.
        EXPECT_TRUE(QFileInfo(rsync).isFile() && !QFileInfo(rsync).isSymLink());
        EXPECT_EQ(Sha256(ReadBytes(rsync)), appliance->servedRsyncSha256());
        EXPECT_EQ(QFileInfo(rsync).permissions() & 0x7777, kMode755);
        break;
    case Outcome::Kept:
        EXPECT_EQ(RsyncDownloads(), 0);
        EXPECT_TRUE(events.isEmpty()) << events.join("\n").toStdString();
        EXPECT_EQ(ReadBytes(rsync), before);
        break;
    case Outcome::FolderReported:
        EXPECT_EQ(RsyncDownloads(), 0);
        EXPECT_EQ(events, QStringList{"msg:" + QString::fromUtf8("Impossibile installare rsync: ") + rsync +
                                      QString::fromUtf8(" è una cartella.\rRimuoverla e premere di nuovo Salva.")});
        // The reported folder still holds note.txt, so the save removed nothing from it.
        EXPECT_EQ(QDir(rsync).entryList(QDir::Files), QStringList{"note.txt"}) << "the folder was not left as it was";
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrmPrefFindsAtRsync,
    ::testing::Values(
        // A download cut short (the agent killed) and the copy on its way to rsync.
        Standing{"WhatAnInterruptedDownloadLeft",
                 [](const QString& dir, const QByteArray& served) {
                     // A third of the served file under the download name, the state a killed
                     // download leaves behind.
                     WriteBytes(dir + "/rsync.download", served.left(served.size() / 3));
                     // A cut copy under the checked name; it too must be gone afterwards.
                     WriteBytes(dir + "/rsync.checked", served.left(100));
                 },
                 Outcome::Downloaded},
        // What an older version left when curl outlived it: the whole file, never made executable.
        Standing{"TheRightFileWithoutTheExecutableBit",
                 [](const QString& dir, const QByteArray& served) { WriteBytes(dir + "/rsync", served); },
                 Outcome::Downloaded},
        // ... and when curl was killed part way.
        Standing{"APartOfTheFileWithoutTheExecutableBit",
                 [](const QString& dir, const QByteArray& served) { WriteBytes(dir + "/rsync", served.left(4096)); },
                 Outcome::Downloaded},
        Standing{"ALinkThatLeadsNowhere",
                 [](const QString& dir, const QByteArray&) { QFile::link(dir + "/nowhere", dir + "/rsync"); },
                 Outcome::Downloaded},
        Standing{"AnExecutableAndALeftover",
                 [](const QString& dir, const QByteArray&) {
                     // Any executable regular file counts as usable and is kept unread, even
                     // though it is a wrapper script and not the served bytes.
                     WriteBytes(dir + "/rsync", "#!/bin/sh\nexec /usr/bin/rsync \"$@\"\n");
                     QFile::setPermissions(dir + "/rsync", kMode755);
                     // A leftover next to a kept rsync is still removed, as the listing check at
                     // 659 requires.
                     WriteBytes(dir + "/rsync.download", "part");
                 },
                 Outcome::Kept},
        Standing{"AFolder",
                 [](const QString& dir, const QByteArray&) { WriteBytes(dir + "/rsync/note.txt", "mine\n"); },
                 Outcome::FolderReported}),
    [](const auto& info) { return std::string(info.param.name); });

// A curl that outlived an earlier agent may still be writing into the
// download it left (here a shell that keeps appending to it). The next
// "Salva" downloads into a file of its own, and what lands at rsync is
// exactly the checked file.
TEST_F(FrmPrefTest, ADownloadStillWrittenByAnEarlierCurlDoesNotReachRsync)
{
    StartAppliance();
    PointSetupAtAppliance(appliance->servedRsyncSha256());
    FirstStartDataFolder();
    const QString leftover = dataDir() + "/rsync.download";
    QProcess writer;
    // The script appends "x" forever. "$0" is the leftover path, passed as the first argument
    // after the -c script.
    writer.start("sh", {"-c", "while :; do printf x; done >>\"$0\"", leftover});
    ASSERT_TRUE(writer.waitForStarted());
    // Waits up to ten seconds for at least 1000 bytes. This proves the earlier download is really
    // still growing before Salva starts.
    const QDeadlineTimer writing(10000);
    while (QFileInfo(leftover).size() < 1000 && !writing.hasExpired())
        QTest::qWait(10);
    ASSERT_GE(QFileInfo(leftover).size(), 1000) << "the earlier download is not being written";

    TypeAndSave("127.0.0.1", "agent", "pw");
    const QString rsync = dataDir() + "/rsync";
    // Read while the writer is still running, so any appending that reached the file at rsync
    // would change the digest checked below.
    const QByteArray landed = ReadBytes(rsync);
    writer.kill();
    writer.waitForFinished();

    EXPECT_EQ(RsyncDownloads(), 1);
    EXPECT_EQ(Sha256(landed), appliance->servedRsyncSha256()) << "the download was mixed with the earlier one";
    EXPECT_EQ(QFileInfo(rsync).permissions() & 0x7777, kMode755);
    // The leftover the writer was appending to no longer appears in the listing.
    EXPECT_EQ(DataFolderEntries(), (QStringList{"bin", "conf", "log", "parametri.db", "rsync"}));
}

// An upper-case PASSWORD key is dropped as a password left by older saves. Other keys and sections
// survive, and the new password goes only into the keyring.
TEST_F(FrmPrefTest, LegacyPasswordLeavesTheFileOtherEntriesStay)
{
    StartAppliance();
    PointSetupAtAppliance(appliance->servedRsyncSha256());
    FirstStartDataFolder();
    // Called after FirstStartDataFolder, it puts rsync in place, so no download or notice happens
    // and events stays empty.
    PrepareDataFolder();  // rsync already in place: no download
    WriteBytes(dataDir() + "/parametri.db", "[other]\nz=1\n[MAIN]\nPASSWORD=legacy\nip=x\nextra=keep\n");

    TypeAndSave("127.0.0.1", "agent", "brand new");

    EXPECT_TRUE(events.isEmpty());
    const QByteArray text = ReadBytes(dataDir() + "/parametri.db");
    // Traced from this input: section names come back in upper case, MAIN is written first, and
    // its keys are in name order (extra, ip, username). Each section is preceded by a blank line.
    EXPECT_EQ(text, QByteArray("\n[MAIN]\nextra=keep\nip=127.0.0.1\nusername=agent\n\n[OTHER]\nz=1\n"));
    EXPECT_FALSE(text.contains("brand new"));
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("brand new")));
}

// A keyring that does not take the password: the user is told, the password
// holds for this run, and the file keeps the old one rather than losing it.
TEST_F(FrmPrefTest, RefusedKeyringWriteKeepsTheFilesPasswordAndSaysSo)
{
    // The setup is not pointed at the appliance, since rsync is already in place and nothing is
    // fetched.
    StartAppliance();
    FirstStartDataFolder();
    PrepareDataFolder();
    WriteBytes(dataDir() + "/parametri.db", "[MAIN]\npassword=legacy\n");
    // A paused service takes the call and never answers. The keyring tests show the write then
    // fails within seconds rather than hanging.
    session->Pause();

    TypeAndSave("127.0.0.1", "agent", "brand new");
    session->Resume();

    EXPECT_EQ(events, QStringList{"msg:Impossibile salvare la password nel portachiavi: resterà valida fino "
                                  "alla chiusura di PelkAgent."});
    EXPECT_EQ(Module1::Password, QString("brand new"));
    const QByteArray text = ReadBytes(dataDir() + "/parametri.db");
    // The file keeps password=legacy next to the new address and user, so the only stored copy of
    // a password is not lost.
    EXPECT_EQ(text, QByteArray("\n[MAIN]\nip=127.0.0.1\npassword=legacy\nusername=agent\n"));
}

// Values that would add lines to parametri.db, or reach rsync as an option,
// are refused with a message naming the field; nothing is written and the
// window stays open for the correction.
struct HostileField {
    const char* name;
    QString ip;
    QString user;
    QString message;
};

class FrmPrefRefuses : public FrmPrefTest, public ::testing::WithParamInterface<HostileField> {};

// Each refused value leaves the file, keyring, Module1 values and window as they were, and no
// download is attempted.
TEST_P(FrmPrefRefuses, ValuesThatChangeAFileOrACommand)
{
    StartAppliance();
    PointSetupAtAppliance(appliance->servedRsyncSha256());
    FirstStartDataFolder();
    const QByteArray before = "\n[MAIN]\nip=127.0.0.1\nusername=agent\n";
    WriteBytes(dataDir() + "/parametri.db", before);
    ASSERT_TRUE(platform::WriteAgentPassword("kept"));
    // Module1 is preset to the file's values, so any change below can only come from the refused
    // save.
    Module1::IndirizzoIP = "127.0.0.1";
    Module1::Username = "agent";

    class FrmPref* pref = FrmPref();
    pref->show();
    pref->TxtIP()->setText(GetParam().ip);
    pref->TxtUser()->setText(GetParam().user);
    pref->TxtPassword()->setText("new");
    pref->CmdSave_Action();

    EXPECT_EQ(events, QStringList{"msg:" + GetParam().message});
    EXPECT_TRUE(pref->isVisible());
    EXPECT_EQ(ReadBytes(dataDir() + "/parametri.db"), before);
    EXPECT_EQ(platform::ReadAgentPassword(), pelktest::Found(QString("kept")));
    EXPECT_EQ(Module1::IndirizzoIP, QString("127.0.0.1"));
    EXPECT_EQ(Module1::Username, QString("agent"));
    // The typed "new" never reached Module1::Password; it stays as the fixture left it.
    EXPECT_EQ(Module1::Password, QString());
    EXPECT_EQ(RsyncDownloads(), 0);
}

const QString kUserControl =
    QString::fromUtf8("Il campo \"Username Agent\" non può contenere a capo o altri caratteri di controllo.");
const QString kIpControl =
    QString::fromUtf8("Il campo \"IP Appliance\" non può contenere a capo o altri caratteri di controllo.");

// Control characters anywhere, including tab and NUL, and a leading "-" in either field. Each gets
// its own field-specific message.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrmPrefRefuses,
    ::testing::Values(
        HostileField{"UserWithLineFeedAddingASection", "127.0.0.1", "agent\n[MAIN]\nip=10.9.9.9", kUserControl},
        HostileField{"UserWithCarriageReturn", "127.0.0.1", "agent\rx=1", kUserControl},
        HostileField{"UserWithTab", "127.0.0.1", "age\tnt", kUserControl},
        HostileField{"AddressWithLineFeed", "127.0.0.1\nusername=other", "agent", kIpControl},
        HostileField{"AddressWithNul", QString("127.0.0.1") + QChar(0) + "x", "agent", kIpControl},
        HostileField{"UserThatIsAnOption", "127.0.0.1", "-e",
                     QString::fromUtf8("Il campo \"Username Agent\" non può iniziare con \"-\".")},
        HostileField{"AddressThatIsAnOption", "--rsh=sh", "agent",
                     QString::fromUtf8("Il campo \"IP Appliance\" non può iniziare con \"-\".")}),
    [](const auto& info) { return std::string(info.param.name); });

// Values the file would give back otherwise than typed, and addresses that
// cannot stand for the appliance both in rsync's "user@address::agent" and in
// the notices' "http://address/...".
const QString kUserDash = QString::fromUtf8("Il campo \"Username Agent\" non può iniziare con \"-\".");
// Blanks include U+00A0, as the no-break space case below shows.
const QString kUserBlanks = QString::fromUtf8("Il campo \"Username Agent\" non può iniziare o finire con uno spazio.");
const QString kIpBlanks = QString::fromUtf8("Il campo \"IP Appliance\" non può iniziare o finire con uno spazio.");
// The one message for every address form that is refused, whatever rule it breaks.
const QString kNotAnAddress = QString::fromUtf8(
    "Il campo \"IP Appliance\" deve contenere un nome host, un indirizzo IPv4 o un indirizzo IPv6 tra parentesi "
    "quadre (ad esempio [fd00::1]).");

// Traced cases: " -e" gets the dash message, not the blank one, so for this value the dash rule is
// reported first. Names allow no port, slash, "@", inner blank, non-ASCII letter, empty label or
// label ending in "-". IPv4 parts stop at 255. IPv6 needs brackets, without a zone and without a
// plain IPv4 inside.
INSTANTIATE_TEST_SUITE_P(
    AsReadBack, FrmPrefRefuses,
    ::testing::Values(
        HostileField{"UserThatIsAnOptionOnceTrimmed", "127.0.0.1", " -e", kUserDash},
        HostileField{"UserWithTrailingBlank", "127.0.0.1", "agent ", kUserBlanks},
        HostileField{"UserWithLeadingNoBreakSpace", "127.0.0.1", QString(QChar(0xA0)) + "agent", kUserBlanks},
        HostileField{"AddressWithTrailingBlank", "127.0.0.1 ", "agent", kIpBlanks},
        HostileField{"AddressWithLeadingBlank", " nas.lan", "agent", kIpBlanks},
        HostileField{"EmptyAddress", "", "agent", kNotAnAddress},
        HostileField{"HostWithPort", "host:873", "agent", kNotAnAddress},
        HostileField{"AddressWithPort", "127.0.0.1:873", "agent", kNotAnAddress},
        HostileField{"HostWithSlash", "host/", "agent", kNotAnAddress},
        HostileField{"UserInTheAddress", "u@host", "agent", kNotAnAddress},
        HostileField{"InnerBlank", "nas lan", "agent", kNotAnAddress},
        HostileField{"ShellSubstitution", "$(id)", "agent", kNotAnAddress},
        HostileField{"LabelEndingInHyphen", "nas-.lan", "agent", kNotAnAddress},
        HostileField{"EmptyLabel", "nas..lan", "agent", kNotAnAddress},
        HostileField{"NonAsciiName", QString::fromUtf8("città.lan"), "agent", kNotAnAddress},
        HostileField{"IPv4OutOfRange", "10.0.0.256", "agent", kNotAnAddress},
        HostileField{"BareIPv6", "fd00::1", "agent", kNotAnAddress},
        HostileField{"IPv6WithZone", "[fe80::1%eth0]", "agent", kNotAnAddress},
        HostileField{"IPv4InBrackets", "[127.0.0.1]", "agent", kNotAnAddress},
        HostileField{"UnclosedBracket", "[fd00::1", "agent", kNotAnAddress}),
    [](const auto& info) { return std::string(info.param.name); });

// Addresses that work as typed: saved exactly so, with nothing said.
struct WorkingAddress {
    // Used both as the parameter's test name and for the name printed on failure.
    const char* name;
    // Latin-1 text, read back as the exact bytes expected after "ip=".
    const char* address;
};

class FrmPrefAccepts : public FrmPrefTest, public ::testing::WithParamInterface<WorkingAddress> {};

// Accepted addresses are saved exactly as typed, with no notice, and the window closes. No
// appliance is started, since PrepareDataFolder already puts rsync in place.
TEST_P(FrmPrefAccepts, AddressIsStoredAsTyped)
{
    FirstStartDataFolder();
    PrepareDataFolder();  // rsync in place: no download
    const QString address = QString::fromLatin1(GetParam().address);

    class FrmPref* pref = FrmPref();
    pref->show();
    pref->TxtIP()->setText(address);
    pref->TxtUser()->setText("agent");
    pref->TxtPassword()->setText("pw");
    pref->CmdSave_Action();

    EXPECT_TRUE(events.isEmpty()) << events.join("\n").toStdString();
    EXPECT_FALSE(pref->isVisible());
    EXPECT_EQ(Module1::IndirizzoIP, address);
    // The address lands byte for byte in the file: no trimming, and no change of case or of a
    // trailing dot.
    EXPECT_EQ(ReadBytes(dataDir() + "/parametri.db"), "\n[MAIN]\nip=" + address.toLatin1() + "\nusername=agent\n");
}

// Accepted forms include one-label names, mixed case, hyphens inside labels, underscores, a
// trailing dot, and bracketed IPv6, including an IPv4-mapped one.
INSTANTIATE_TEST_SUITE_P(Cases, FrmPrefAccepts,
                         ::testing::Values(WorkingAddress{"IPv4", "127.0.0.1"}, WorkingAddress{"OneLabel", "nas"},
                                           WorkingAddress{"MixedCaseAndHyphen", "NAS-01.Example.lan"},
                                           WorkingAddress{"Underscore", "nas_01"},
                                           WorkingAddress{"TrailingDot", "backup.lan."},
                                           WorkingAddress{"IPv6Loopback", "[::1]"},
                                           WorkingAddress{"IPv6", "[fd00::10:1]"},
                                           WorkingAddress{"IPv4MappedIPv6", "[::ffff:127.0.0.1]"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server on 127.0.0.1 that takes every connection and never sends a byte,
// on a thread of its own (the save holds the test's event loop). After
// `bound` it closes everything, so that a client that would wait for ever
// ends then, and the test reports it.
class SilentServer {
public:
    // Binds a loopback socket to port 0, so the kernel picks a free port, and reads it back with
    // getsockname. On any failure it returns with port_ still 0, which the test asserts against.
    explicit SilentServer(std::chrono::milliseconds bound)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Accepts connections and only holds them open, sending nothing. Polling every 100 ms lets
        // the loop see stop_ or the deadline soon after either is reached. When the loop ends, the
        // held connections are closed.
        thread_ = std::thread([this, deadline = std::chrono::steady_clock::now() + bound] {
            std::vector<int> held;
            while (!stop_ && std::chrono::steady_clock::now() < deadline) {
                pollfd ready{listener_, POLLIN, 0};
                if (::poll(&ready, 1, 100) == 1)
                    if (const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); connection >= 0)
                        held.push_back(connection);
            }
            for (const int connection : held)
                ::close(connection);
        });
    }
    ~SilentServer()
    {
        // The thread is stopped and joined before the listener is closed, so it never polls or
        // accepts on a closed descriptor.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the test thread writes it while the server thread reads it in its loop.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A download server that takes the connection and never answers: the save
// gives up after a minute without progress and keeps nothing.
TEST_F(FrmPrefTest, SilentDownloadServerIsGivenUpAfterAMinute)
{
    // If the download never gave up on its own, it would end only when the server closes at 80 s.
    // The elapsed time would then reach kBound and fail the EXPECT_LT below.
    constexpr qint64 kBound = 80000;  // the stall bound, and time to spare
    const SilentServer silent{std::chrono::milliseconds(kBound)};
    ASSERT_NE(silent.port(), 0);
    // Both servers point at the silent port. No byte ever arrives, so the digest is never
    // compared.
    WriteSetup({{"DownloadServer", QStringLiteral("http://127.0.0.1:%1").arg(silent.port())},
                {"LicenceServer", QStringLiteral("http://127.0.0.1:%1").arg(silent.port())},
                {"RsyncSha256", QString(64, '0')}});
    FirstStartDataFolder();

    QElapsedTimer clock;
    clock.start();
    TypeAndSave("127.0.0.1", "agent", "pw");
    const qint64 waited = clock.elapsed();

    // The expected window for giving up is 55 s to just under 80 s. Anything shorter would mean
    // the save did not wait the minute.
    EXPECT_GE(waited, 55000);
    EXPECT_LT(waited, kBound) << "the download did not give up by itself: it ended when the server closed";
    EXPECT_FALSE(QFileInfo::exists(dataDir() + "/rsync"));
    // The values are saved even though rsync could not be fetched.
    EXPECT_EQ(ReadBytes(dataDir() + "/parametri.db"), QByteArray("\n[MAIN]\nip=127.0.0.1\nusername=agent\n"));
}

// A data folder whose path holds a blank, quotes and a dollar sign.
TEST_F(FrmPrefTest, DataFolderPathWithShellCharacters)
{
    StartAppliance();
    PointSetupAtAppliance(appliance->servedRsyncSha256());
    // A home path with a blank, both quote kinds and a dollar sign. Setting XDG_DATA_HOME places
    // the data folder under it, as the assertion checks.
    const QString home = root.path() + "/my data 'it's\" $HOME";
    qputenv("XDG_DATA_HOME", QFile::encodeName(home));
    FirstStartDataFolder();
    ASSERT_TRUE(dataDir().startsWith(home));

    TypeAndSave("127.0.0.1", "agent", "pw");

    for (const char* sub : {"log", "bin", "conf"})
        EXPECT_TRUE(QFileInfo(dataDir() + "/" + sub).isDir()) << sub;
    EXPECT_EQ(Sha256(ReadBytes(dataDir() + "/rsync")), appliance->servedRsyncSha256());
    EXPECT_EQ(QDir(dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"bin", "conf", "log", "parametri.db", "rsync"}));
    // Nothing landed beside it or in the current folder.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"config", QFileInfo(home).fileName()}));
    EXPECT_FALSE(QFileInfo::exists(QDir::currentPath() + "/rsync"));
}

TEST_F(FrmPrefTest, DesignHasNoWayToCloseOrPressSaveByKeyboard)
{
    FirstStartDataFolder();
    class FrmPref* pref = FrmPref();
    // A fixed 300x190 window: equal minimum and maximum sizes rule out resizing.
    EXPECT_EQ(pref->size(), QSize(300, 190));
    EXPECT_EQ(pref->minimumSize(), pref->maximumSize());
    EXPECT_EQ(pref->windowTitle(), QString("senza titolo"));
    // The window offers no close button in its title bar.
    EXPECT_FALSE(pref->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(pref->GroupBox1()->title(), QString("Parametri Appliance Pelk"));
    EXPECT_EQ(pref->StaticText1()->text(), QString("IP Appliance:"));
    EXPECT_EQ(pref->StaticText2()->text(), QString("Username Agent:"));
    EXPECT_EQ(pref->StaticText3()->text(), QString("Password Agent:"));
    EXPECT_EQ(pref->CmdSave()->text(), QString("Salva"));
    EXPECT_EQ(pref->TxtPassword()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pref->TxtIP()->mapTo(pref, QPoint(0, 0)), QPoint(135, 36));
    EXPECT_EQ(pref->CmdSave()->mapTo(pref, QPoint(0, 0)), QPoint(194, 136));
    // Tab order runs address, user, password, Salva.
    EXPECT_EQ(pref->TxtIP()->nextInFocusChain(), pref->TxtUser());
    EXPECT_EQ(pref->TxtUser()->nextInFocusChain(), pref->TxtPassword());
    EXPECT_EQ(pref->TxtPassword()->nextInFocusChain(), pref->CmdSave());

    pref->show();
    QTest::keyClicks(pref->TxtUser(), "agent");
    // Return, Enter and Escape are each sent to the password field, the button and the window
    // itself. None of them may save or close.
    for (QWidget* target : {static_cast<QWidget*>(pref->TxtPassword()), static_cast<QWidget*>(pref->CmdSave()),
                            static_cast<QWidget*>(pref)}) {
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter);
        QTest::keyClick(target, Qt::Key_Escape);
    }
    // close() returns false: the close request was refused, and the window is still shown after
    // events are processed.
    EXPECT_FALSE(pref->close());
    QCoreApplication::processEvents();
    EXPECT_TRUE(pref->isVisible());
    // The registry and FrmPref() both give the same window, so nothing recreated it.
    EXPECT_EQ(platform::OpenInstance<class FrmPref>(), pref);
    EXPECT_EQ(FrmPref(), pref);
    // Nothing was saved: Username stays empty, the file stays empty, and no notice appeared.
    EXPECT_EQ(Module1::Username, QString());
    EXPECT_EQ(ReadBytes(dataDir() + "/parametri.db"), QByteArray());
    EXPECT_TRUE(events.isEmpty());
}

// The first-setup settings file, read on each save.
struct SetupCase {
    const char* name;
    // An empty value means the test writes no file at all.
    QByteArray json;  // empty: no file
    // The three values ReadFirstSetupSettings must return for this JSON.
    FirstSetupSettings expected;
};

// Uses AgentFixture, not the keyring fixture: reading this file needs no Secret Service.
class FirstSetupSettingsFile : public pelktest::AgentFixture, public ::testing::WithParamInterface<SetupCase> {};

TEST_P(FirstSetupSettingsFile, KeysFallBackOneByOne)
{
    if (!GetParam().json.isEmpty())
        WriteBytes(FirstSetupSettingsPath(), GetParam().json);
    // The settings file sits under the test root as config/PelkAgent/setup.json.
    ASSERT_EQ(FirstSetupSettingsPath(), root.path() + "/config/PelkAgent/setup.json");
    const FirstSetupSettings got = ReadFirstSetupSettings();
    EXPECT_EQ(got.downloadServer, GetParam().expected.downloadServer);
    EXPECT_EQ(got.licenceServer, GetParam().expected.licenceServer);
    EXPECT_EQ(got.rsyncSha256, GetParam().expected.rsyncSha256);
}

// The digest expected whenever RsyncSha256 is absent, not a string, or the file cannot be read.
const QString kZeros(64, '0');
// The lower-case form of the AllKeys digest. Mixed-case hex input comes back in lower case.
const QString kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Each key falls back on its own. A trailing "/" is dropped, while the scheme's case and any port
// are kept. Addresses with another scheme, a leading "-", no host, or blanks fall back to the
// defaults.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstSetupSettingsFile,
    ::testing::Values(
        SetupCase{"NoFile", "", {"http://download.pelkagent.invalid", "http://licence.pelkagent.invalid", kZeros}},
        SetupCase{"NotJson", "DownloadServer=http://127.0.0.1",
                  {"http://download.pelkagent.invalid", "http://licence.pelkagent.invalid", kZeros}},
        SetupCase{"AllKeys",
                  "{\"DownloadServer\":\"http://127.0.0.9/\",\"LicenceServer\":\"http://127.0.0.8\","
                  "\"RsyncSha256\":\"0123456789ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef\"}",
                  {"http://127.0.0.9", "http://127.0.0.8", kDigest}},
        SetupCase{"OneKeyAndAWrongType", "{\"LicenceServer\":\"http://127.0.0.8\",\"RsyncSha256\":42}",
                  {"http://download.pelkagent.invalid", "http://127.0.0.8", kZeros}},
        SetupCase{"HttpsAndAPortAreAddresses",
                  "{\"DownloadServer\":\"https://127.0.0.9:8443\",\"LicenceServer\":\"HTTP://127.0.0.8/\"}",
                  {"https://127.0.0.9:8443", "HTTP://127.0.0.8", kZeros}},
        // Whatever is no http or https address would reach curl as an option,
        // a file or another protocol.
        SetupCase{"OptionsFilesAndOtherSchemesFallBack",
                  "{\"DownloadServer\":\"-K/etc/passwd\",\"LicenceServer\":\"file:///etc/passwd\"}",
                  {"http://download.pelkagent.invalid", "http://licence.pelkagent.invalid", kZeros}},
        SetupCase{"NoHostOrBlanksFallBack",
                  "{\"DownloadServer\":\"http:///files\",\"LicenceServer\":\"http://127.0.0.8 -o x\"}",
                  {"http://download.pelkagent.invalid", "http://licence.pelkagent.invalid", kZeros}},
        SetupCase{"OtherProtocolsFallBack", "{\"DownloadServer\":\"ftp://127.0.0.9\"}",
                  {"http://download.pelkagent.invalid", "http://licence.pelkagent.invalid", kZeros}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
