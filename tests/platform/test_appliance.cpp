// The test appliance against the real clients the agent relies on: rsync in
// daemon mode for the transfer, HTTP for the notices and the downloads.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QUrl>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "TestAppliance.h"
#include "TestSupport.h"
#include "platform/Shell.h"

namespace pelktest {
namespace {

using platform::ShellQuote;

// Runs a command line through the platform shell with extra environment variables and returns its
// exit status and output.
platform::ShellResult RunShell(const QString& commandLine, const QMap<QString, QString>& environment = {})
{
    return platform::Shell().Execute(commandLine, environment);
}

// Pushes the contents of `source` into `destination` (a path inside module
// "agent") with the password given through the environment of rsync only.
platform::ShellResult Push(const TestAppliance& appliance, const QString& source,
                           const QString& destination, const QString& password)
{
    // The "::" form addresses the rsync daemon's module directly rather than going over a remote
    // shell.
    const QString target = appliance.user() + "@" + appliance.address() + "::agent/" + destination;
    // The trailing "/" on the source copies its contents, not the folder itself. -a recurses and
    // keeps times and permissions, and --timeout=30 ends a transfer that stalls.
    return RunShell("rsync -a --timeout=30 " + ShellQuote(source + "/") + " " + ShellQuote(target),
               {{"RSYNC_PASSWORD", password}});
}

// Status stays 0 and the strings empty until Get fills them.
struct HttpAnswer {
    int status = 0;
    QString contentType;
    QByteArray body;
};

// GET with curl, straight to the appliance whatever proxy the environment names.
HttpAnswer Get(const TestAppliance& appliance, const QString& pathAndQuery)
{
    // The temporary folder and the body file in it go away when Get returns, after the body has
    // been read.
    QTemporaryDir dir;
    const QString bodyFile = dir.filePath("body");
    // -o sends the body to the file, so stdout holds only what -w prints: "<code> <content type>".
    // -sS hides progress but still reports errors.
    const platform::ShellResult result =
        RunShell("curl -sS --noproxy '*' --max-time 30 -o " + ShellQuote(bodyFile) +
            " -w '%{http_code} %{content_type}' " + ShellQuote(appliance.downloadBase() + pathAndQuery));
    EXPECT_EQ(result.status, 0) << result.output.toStdString();
    HttpAnswer answer;
    // The status comes from the first field and the content type is everything after the first
    // space. For example, "200 text/html; charset=utf-8" gives 200 and "text/html; charset=utf-8".
    answer.status = result.output.section(' ', 0, 0).toInt();
    answer.contentType = result.output.section(' ', 1);
    answer.body = ReadBytes(bodyFile);
    return answer;
}

QString Sha256(const QByteArray& bytes)
{
    // The hex string compares directly with the hash the appliance reports.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QStringList Entries(const QString& folder)
{
    // Hidden names are included and the list is sorted, so two listings differ whenever any entry,
    // dotfiles too, was added or removed.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// True only if a TCP connection opens within 2 s; this tells whether an appliance port is open.
bool Listening(const QString& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return socket.waitForConnected(2000);
}

class ApplianceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(work.isValid());
        WriteBytes(work.filePath("src/documento.txt"), "contenuto di prova\n");
        // The nested 70000-byte file makes each push carry a subfolder and more than a trivially
        // small file.
        WriteBytes(work.filePath("src/sotto/altro.bin"), QByteArray(70000, '\x5a'));
    }

    TestAppliance appliance;
    QTemporaryDir work;
};

TEST_F(ApplianceTest, RsyncPushIsStoredOnlyWithTheRightPassword)
{
    struct Case {
        const char* host;
        std::optional<QString> password;  // nullopt: the appliance's own
        bool stored;
    };
    // "vuota" holds an empty string rather than nullopt, so value_or keeps it and rsync is given
    // an empty password.
    const Case cases[] = {
        {"giusta", std::nullopt, true},
        {"sbagliata", QStringLiteral("segreto-sbagliato"), false},
        {"vuota", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const auto result = Push(appliance, work.filePath("src"), QString(c.host) + "/",
                                 c.password.value_or(appliance.password()));
        // Each case pushes to a folder of its own, so one case's files cannot satisfy another's
        // checks.
        const QString stored = appliance.moduleDir() + "/" + c.host;
        if (c.stored) {
            EXPECT_EQ(result.status, 0) << result.output.toStdString();
            EXPECT_EQ(ReadBytes(stored + "/documento.txt"), "contenuto di prova\n");
            EXPECT_EQ(ReadBytes(stored + "/sotto/altro.bin"), QByteArray(70000, '\x5a'));
        } else {
            EXPECT_NE(result.status, 0) << result.output.toStdString();
            // A refused push must leave no folder behind.
            EXPECT_FALSE(QFileInfo::exists(stored));
        }
    }
}

// The agent sends /mkpc.php before pushing to "<host>/<weekday>": rsync makes
// only the last folder of a destination, so without the notice it fails.
TEST_F(ApplianceTest, MkpcMakesTheHostFolderSoTheWeekdayFolderCanFollow)
{
    const auto before = Push(appliance, work.filePath("src"), "myhost/Lunedi/", appliance.password());
    // 11 is rsync's file I/O error exit code, raised here because the host folder does not exist
    // yet.
    EXPECT_EQ(before.status, 11) << before.output.toStdString();

    const HttpAnswer answer = Get(appliance, "/mkpc.php?PC=myhost");
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(appliance.waitForRequest("GET /mkpc.php?PC=myhost HTTP/1.1"))
        << appliance.requests().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(appliance.moduleDir() + "/myhost").isDir());

    const auto after = Push(appliance, work.filePath("src"), "myhost/Lunedi/", appliance.password());
    EXPECT_EQ(after.status, 0) << after.output.toStdString();
    EXPECT_EQ(ReadBytes(appliance.moduleDir() + "/myhost/Lunedi/documento.txt"), "contenuto di prova\n");
}

// The log is read while the appliance writes it: a line not yet ended is
// not a request yet.
TEST_F(ApplianceTest, ARequestLineStillBeingWrittenIsNotSeen)
{
    ASSERT_EQ(Get(appliance, "/mkpc.php?PC=primo").status, 200);
    ASSERT_TRUE(appliance.waitForRequest("GET /mkpc.php?PC=primo HTTP/1.1"));
    // The request log sits in the parent of the module folder. A request line without a trailing
    // newline stands in for one the appliance is still writing.
    QFile log(QFileInfo(appliance.moduleDir()).path() + "/requests.log");
    ASSERT_TRUE(log.open(QIODevice::Append));
    log.write("GET /slog.php?PC=sec");
    log.close();
    EXPECT_EQ(appliance.requests(), QStringList{"GET /mkpc.php?PC=primo HTTP/1.1"});
}

TEST_F(ApplianceTest, MkpcMakesNothingForHostNamesThatAreNotOneFolder)
{
    // The parent of the module folder is listed before any query, so anything created beside the
    // module shows up as a difference.
    const QString root = QFileInfo(appliance.moduleDir()).absolutePath();
    const QString absoluteTarget = root + "/assoluto";
    const QStringList rootBefore = Entries(root);
    // The queries cover ".." and slashes percent-encoded, an absolute path, two levels, an
    // embedded NUL, a lone dot, an empty name and a missing PC parameter.
    const QStringList queries = {
        "PC=..%2F..",
        "PC=..%2Fscappato",
        "PC=%2E%2E%2Fscappato",
        "PC=" + QString::fromLatin1(QUrl::toPercentEncoding(absoluteTarget)),
        "PC=a%2Fb",
        "PC=a%00b",
        "PC=..",
        "PC=.",
        "PC=",
        "ALTRO=myhost",
    };
    for (const QString& query : queries) {
        SCOPED_TRACE(query.toStdString());
        const HttpAnswer answer = Get(appliance, "/mkpc.php?" + query);
        // Each is still answered 200 and logged, so only the folder listings show that nothing was
        // made.
        EXPECT_EQ(answer.status, 200);
        EXPECT_TRUE(appliance.requests().contains("GET /mkpc.php?" + query + " HTTP/1.1"));
        EXPECT_EQ(Entries(appliance.moduleDir()), QStringList());
        EXPECT_EQ(Entries(root), rootBefore);
        EXPECT_FALSE(QFileInfo::exists(absoluteTarget));
    }
}

TEST(ApplianceDownloadTest, ServesTheRsyncFileAndTheLicencePage)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QByteArray fakeBytes = "#!/bin/sh\necho non sono rsync\n";
    WriteBytes(work.filePath("finto-rsync"), fakeBytes);

    struct Case {
        const char* name;
        QString served;  // empty: the appliance's default, the machine's rsync
        QByteArray expected;
    };
    // The default case expects the bytes of the machine's /usr/bin/rsync. The non-empty assertion
    // keeps a missing file from making both hashes the hash of nothing.
    const Case cases[] = {
        {"default", QString(), ReadBytes("/usr/bin/rsync")},
        {"custom", work.filePath("finto-rsync"), fakeBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.expected.isEmpty());
        // A fresh appliance for each case, so requests() holds exactly that case's two requests.
        const auto appliance =
            c.served.isEmpty() ? std::make_unique<TestAppliance>() : std::make_unique<TestAppliance>(c.served);

        const HttpAnswer rsync = Get(*appliance, "/files/rsync");
        EXPECT_EQ(rsync.status, 200);
        EXPECT_EQ(rsync.contentType, "application/octet-stream");
        // The body must match both the hash the appliance reports and the bytes it was given to
        // serve.
        EXPECT_EQ(Sha256(rsync.body), appliance->servedRsyncSha256());
        EXPECT_EQ(Sha256(rsync.body), Sha256(c.expected));

        const HttpAnswer licence = Get(*appliance, "/GPL.html");
        EXPECT_EQ(licence.status, 200);
        EXPECT_TRUE(licence.contentType.startsWith("text/html")) << licence.contentType.toStdString();
        EXPECT_TRUE(licence.body.contains("GNU General Public License"));

        EXPECT_EQ(appliance->requests(),
                  QStringList({"GET /files/rsync HTTP/1.1", "GET /GPL.html HTTP/1.1"}));
    }
}

// Tests run side by side: an appliance left behind would hold its ports, and
// a second one on the same address must give up at once, not half start.
TEST(ApplianceLifeTest, SecondOnTheSameAddressFailsAndNothingOutlivesTheFirst)
{
    QString address;
    {
        TestAppliance appliance;
        address = appliance.address();
        // 873 is the rsync daemon port and 80 the HTTP port.
        ASSERT_TRUE(Listening(address, 873));
        ASSERT_TRUE(Listening(address, 80));

        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        // A second appliance script on the same address must exit with 3 and say so, while the
        // first keeps its rsync port open.
        const auto second = RunShell(ShellQuote(TestAppliance::pythonProgram()) + " " + ShellQuote(PELK_APPLIANCE_SCRIPT) + " --address " +
                                ShellQuote(address) + " --root " + ShellQuote(root.path()) + " --lifetime 20");
        EXPECT_EQ(second.status, 3) << second.output.toStdString();
        EXPECT_TRUE(second.output.contains("already in use")) << second.output.toStdString();
        EXPECT_TRUE(Listening(address, 873));
    }
    // Once the first appliance is destroyed at the end of the scope, neither port accepts
    // connections.
    EXPECT_FALSE(Listening(address, 873));
    EXPECT_FALSE(Listening(address, 80));
}

TEST(ApplianceLifeTest, RefusesAddressesOutsideLoopback)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const char* address : {"0.0.0.0", "192.168.1.1", "128.0.0.1", "localhost", "::1"}) {
        SCOPED_TRACE(address);
        const auto result = RunShell(ShellQuote(TestAppliance::pythonProgram()) + " " + ShellQuote(PELK_APPLIANCE_SCRIPT) + " --address " +
                                ShellQuote(address) + " --root " + ShellQuote(root.path()) + " --lifetime 5");
        EXPECT_EQ(result.status, 2) << result.output.toStdString();
        EXPECT_TRUE(result.output.contains("127.0.0.0/8")) << result.output.toStdString();
        EXPECT_EQ(Entries(root.path()), QStringList());
    }
}

}  // namespace
}  // namespace pelktest
