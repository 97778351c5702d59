// Measures what the agent adds to rsync and what it costs at rest:
//  - a backup run (full copy and unchanged tree) against a plain shell script
//    that runs the same command lines and sends the same two notices (the
//    floor the run sets itself), and against the bare rsync transfer; the
//    run's fixed one-second pause is left out. The three variants take turns
//    in a different order every round, and the destination is deleted and
//    flushed to disk before each full copy;
//  - one tick of the scheduler when nothing is due: a fresh minute each
//    tick, looked up in a table that holds 200 jobs;
//  - one rebuild of the job list and schedule table with 200, 2,000 and
//    20,000 jobs, and the list's layout and painting that follow it.
// Every figure is a median with its min..max; a ratio is taken round by round.
//
// Run by hand, as root (it starts the test appliance); it is not a test:
//   build/bench/pelk_bench [--files N] [--rounds N] [--only run|tick|rebuild]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <unistd.h>

#include "TestAppliance.h"
#include "jobs/DojoB.h"
#include "jobs/FrmMain.h"
#include "jobs/JobFileSet.h"
#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/HtmlViewer.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "settings/Module1.h"

namespace {

constexpr double kRunPauseMs = 1000.0;

using platform::ShellQuote;

struct Spread {
    double median = 0, min = 0, max = 0;
};

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

QString shown(const Spread& s, const char* format)
{
    return QString::asprintf(format, s.median) + QStringLiteral("  (") + QString::asprintf(format, s.min) +
           QStringLiteral("..") + QString::asprintf(format, s.max) + QLatin1Char(')');
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(bytes);
}

void makeTree(const QString& root, int files)
{
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < files; ++i) {
        const QString dir = QString("%1/d%2/e%3").arg(root).arg(i % 20).arg(i % 7);
        QDir().mkpath(dir);
        QByteArray bytes(512 + static_cast<int>(random->bounded(4096)), Qt::Uninitialized);
        for (char& c : bytes)
            c = static_cast<char>(random->bounded(256));
        writeFile(QString("%1/f%2.bin").arg(dir).arg(i), bytes);
    }
}

double timeMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The job file set of job number i, as the editor would write it.
void writeJob(const QString& conf, int i)
{
    const QString job = QString("Job%1").arg(i, 5, 10, QChar('0'));
    writeFile(conf + job + ".conf", QString("ORARI=%1:%2\rWEEKD=1\rLUNED\rMERCO\rVENER\rEMAIL=ops@example.org\r")
                                        .arg(i % 24, 2, 10, QChar('0'))
                                        .arg(i % 60, 2, 10, QChar('0'))
                                        .toLatin1());
    writeFile(conf + job + ".files", "/srv/data/\r");
    writeFile(conf + job + ".exclude", "");
}

void emptyFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

// The backup run against the shell script of its own command lines and
// against the bare transfer.
void benchRun(const pelktest::TestAppliance& appliance, const QString& home, int files, int rounds)
{
    const QString data = Module1::BinPath;
    const QString source = home + "/tree/";
    std::fprintf(stderr, "making %d files...\n", files);
    makeTree(source, files);
    writeFile(data + "conf/Bench.conf", "ORARI=21:05\rLUNED\rEMAIL=\r");
    writeFile(data + "conf/Bench.files", source.toLocal8Bit() + "\r");
    writeFile(data + "conf/Bench.exclude", "");

    platform::Shell shell;
    const QString host = shell.Execute(jobs::HostNameQuery()).output.trimmed();
    const QString hostFolder = appliance.user() + "@" + appliance.address() + "::agent/" + host;
    const jobs::RunOptions options{{source}, QString(), false, QString()};
    const QString transfer = jobs::TransferCommandLine("Bench", options, hostFolder);

    // The run's command lines and notices in the run's order; the transfer,
    // the log upload and the notices' addresses come from the functions the
    // run builds them with, so the script keeps matching when they change.
    // The exclusion-list creation and the log removal are written as the run
    // writes them. A notice leaves at once and its answer is never read, as
    // the run's do: curl in the background, to the appliance's loopback
    // listener and no proxy.
    const auto notice = [](const QString& url) {
        return "curl -s -o /dev/null --noproxy '*' --max-time 5 " + ShellQuote(url) + " >/dev/null 2>&1 &";
    };
    const QString script = home + "/run-lines.sh";
    writeFile(script, (QStringList{
                           "cd " + ShellQuote(data) + " && touch " + ShellQuote("./conf/Bench.exclude"),
                           jobs::HostNameQuery(),
                           "rm -f " + ShellQuote(data + "log/Bench.doc"),
                           notice(jobs::HostNoticeUrl(host)),
                           transfer,
                           jobs::LogUploadCommandLine("Bench", hostFolder),
                           notice(jobs::RunNoticeUrl(host, "Bench", QString())),
                       }
                           .join('\n') +
                       '\n')
                          .toLocal8Bit());
    const QMap<QString, QString> env{{"RSYNC_PASSWORD", appliance.password()}};

    struct Variant {
        const char* name;
        std::function<void()> work;
        double lessMs;
        std::vector<double> full, same;
    };
    std::array<Variant, 3> variants{{
        {"agent run", [] { Module1::DojoB("Bench"); }, kRunPauseMs, {}, {}},
        {"shell script of its lines", [&] { shell.Execute("sh " + ShellQuote(script), env); }, 0, {}, {}},
        {"bare rsync transfer", [&] { shell.Execute(transfer, env); }, 0, {}, {}},
    }};
    const QString destination = appliance.moduleDir() + "/" + host;

    // One round not counted, which also shows that every variant copies and
    // that the script's notices reach the appliance.
    for (const QString& line : {"sh " + ShellQuote(script), transfer}) {
        emptyFolder(destination);
        const platform::ShellResult result = shell.Execute(line, env);
        if (result.status != 0) {
            std::fprintf(stderr, "failed with status %d: %s\n%s\n", result.status, qPrintable(line),
                         qPrintable(result.output));
            std::exit(1);
        }
    }
    for (const char* page : {"GET /mkpc.php?PC=", "GET /slog.php?PC="}) {
        if (!appliance.waitForRequest(page, 5000)) {
            std::fprintf(stderr, "the script's notice did not arrive: %s\n", page);
            std::exit(1);
        }
    }
    emptyFolder(destination);
    Module1::DojoB("Bench");
    if (FrmMain()->TxtLog()->Text().startsWith("Errore")) {
        std::fprintf(stderr, "the run failed: %s\n", qPrintable(FrmMain()->TxtLog()->Text()));
        std::exit(1);
    }
    std::array<int, 3> order{0, 1, 2};
    for (int round = 0; round < rounds; ++round) {
        for (int v : order) {
            Variant& variant = variants[v];
            emptyFolder(destination);
            ::sync();
            variant.full.push_back(timeMs(variant.work) - variant.lessMs);
            variant.same.push_back(timeMs(variant.work) - variant.lessMs);
        }
        std::fprintf(stderr, "round %d of %d done\n", round + 1, rounds);
        std::next_permutation(order.begin(), order.end());  // wraps round to the first order
    }

    std::printf("backup run of %d files, %d rounds, variants interleaved; median (min..max) in ms,\n"
                "the run less its 1000 ms pause:\n",
                files, rounds);
    const auto ratios = [](const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> r;
        for (std::size_t i = 0; i < a.size(); ++i)
            r.push_back(a[i] / b[i]);
        return spreadOf(r);
    };
    for (const bool full : {true, false}) {
        std::printf("  %s:\n", full ? "full copy" : "unchanged tree");
        for (const Variant& variant : variants)
            std::printf("    %-27s %s\n", variant.name,
                        qPrintable(shown(spreadOf(full ? variant.full : variant.same), "%.1f")));
        const auto& run = full ? variants[0].full : variants[0].same;
        std::printf("    ratio run / script         %s\n",
                    qPrintable(shown(ratios(run, full ? variants[1].full : variants[1].same), "%.3f")));
        std::printf("    ratio run / bare rsync     %s\n",
                    qPrintable(shown(ratios(run, full ? variants[2].full : variants[2].same), "%.3f")));
    }
    QFile::remove(data + "conf/Bench.conf");
    QFile::remove(data + "conf/Bench.files");
    QFile::remove(data + "conf/Bench.exclude");
    QDir(source).removeRecursively();
}

// An idle tick as the timer brings it: a minute not looked up before, one
// clock reading and one lookup in a table of 200 jobs. The ticks go through
// the main window's tick with the test clock moved on one minute each time,
// 00:00 to 11:59 of one day after another; the jobs are due every day from
// 20:00 on, so no tick finds one due. Between two days the clock moves on
// twelve hours, a new time with no minutes to catch up. The test clock stands
// in for the real one, whose reading is measured on its own.
void benchTick()
{
    constexpr int kJobs = 200;
    constexpr int kMinutesADay = 12 * 60;
    constexpr int kDaysABatch = 30;
    const QString conf = jobs::ConfFolder();
    emptyFolder(conf);
    for (int i = 0; i < kJobs; ++i) {
        const int minute = 20 * 60 + i;
        writeFile(conf + QString("Nightly%1.conf").arg(i, 3, 10, QChar('0')),
                  QString("ORARI=%1:%2\rDOMEN\rLUNED\rMARTE\rMERCO\rGIOVE\rVENER\rSABAT\rEMAIL=ops@example.org\r")
                      .arg(minute / 60, 2, 10, QChar('0'))
                      .arg(minute % 60, 2, 10, QChar('0'))
                      .toLatin1());
    }
    FrmMain()->Lsconfig();

    const QString marker = "no run during the idle ticks";
    FrmMain()->TxtLog()->SetText(marker);
    const QDate first(2026, 1, 5);
    std::vector<QDateTime> minutes;
    std::vector<double> perTick, perSeam;
    for (int batch = 0; batch < 7; ++batch) {
        minutes.clear();
        for (int day = 0; day < kDaysABatch; ++day) {
            const QDateTime midnight(first.addDays(batch * kDaysABatch + day), QTime(0, 0));
            for (int m = 0; m < kMinutesADay; ++m)
                minutes.push_back(midnight.addSecs(m * 60));
        }
        for (const QDateTime& minute : minutes) {
            const QTime time = minute.time();
            if (!Module1::ArConfigs.Cell(platform::WeekdayNumber(minute.date()), time.hour() * 100 + time.minute())
                     .isEmpty()) {
                std::fprintf(stderr, "a job is due at %s: the ticks would not be idle\n",
                             qPrintable(minute.toString(Qt::ISODate)));
                std::exit(1);
            }
        }
        perTick.push_back(timeMs([&] {
                              for (const QDateTime& minute : minutes) {
                                  platform::SetNowForTest(minute);
                                  FrmMain()->Timer1_Action();
                              }
                          }) *
                          1e6 / static_cast<double>(minutes.size()));
        perSeam.push_back(timeMs([&] {
                              for (const QDateTime& minute : minutes) {
                                  platform::SetNowForTest(minute);
                                  if (platform::Now().isNull())
                                      std::abort();
                              }
                          }) *
                          1e6 / static_cast<double>(minutes.size()));
    }
    platform::SetNowForTest(std::nullopt);
    if (FrmMain()->TxtLog()->Text() != marker) {
        std::fprintf(stderr, "a job ran during the idle ticks: %s\n", qPrintable(FrmMain()->TxtLog()->Text()));
        std::exit(1);
    }
    std::vector<double> perReading;
    constexpr int kReadings = 200000;
    for (int batch = 0; batch < 7; ++batch) {
        perReading.push_back(timeMs([] {
                                 for (int i = 0; i < kReadings; ++i)
                                     if (QDateTime::currentDateTime().isNull())
                                         std::abort();
                             }) *
                             1e6 / kReadings);
    }
    std::printf("idle tick, a fresh minute each, %d jobs in the table: %s ns\n", kJobs,
                qPrintable(shown(spreadOf(perTick), "%.0f")));
    std::printf("  of which setting the test clock: %s ns; the real clock reading it stands for: %s ns\n",
                qPrintable(shown(spreadOf(perSeam), "%.0f")), qPrintable(shown(spreadOf(perReading), "%.0f")));
    emptyFolder(conf);
    FrmMain()->Lsconfig();
}

// The rebuild at three sizes, and then the event loop laying out and
// painting the list, which the user also waits for when the window opens.
void benchRebuild()
{
    const QString conf = jobs::ConfFolder();
    emptyFolder(conf);
    std::printf("job list rebuild; median (min..max) in ms:\n");
    double previous = 0;
    int written = 0;
    for (const int jobs : {200, 2000, 20000}) {
        for (; written < jobs; ++written)
            writeJob(conf, written);
        const int rounds = jobs >= 20000 ? 5 : 11;
        std::vector<double> alone, painted;
        for (int i = 0; i < rounds; ++i) {
            alone.push_back(timeMs([] { FrmMain()->Lsconfig(); }));
            painted.push_back(timeMs([] {
                QCoreApplication::processEvents();
                FrmMain()->ListBox1()->repaint();
            }));
        }
        const Spread a = spreadOf(alone);
        std::printf("  %5d jobs, %5d rows: rebuild %s", jobs, FrmMain()->ListBox1()->count(),
                    qPrintable(shown(a, "%.2f")));
        if (previous > 0)
            std::printf("  x%.1f", a.median / previous);
        std::printf("   then layout and paint %s\n", qPrintable(shown(spreadOf(painted), "%.2f")));
        previous = a.median;
    }
    emptyFolder(conf);
}

}  // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_DATA_HOME", qPrintable(home.path() + "/data"), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home.path() + "/config"), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelk-no-session-bus", 1);
    platform::Application app(argc, argv);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"files", "Files in the tree of the backup run.", "N", "5000"});
    parser.addOption({"rounds", "Rounds of the backup run.", "N", "7"});
    parser.addOption({"only", "One part alone: run, tick or rebuild.", "PART"});
    parser.process(app);
    const QString only = parser.value("only");
    const auto wanted = [&](const char* part) { return only.isEmpty() || only == QLatin1String(part); };

    platform::SetMsgBoxSink([](const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); });
    const QString data = Module1::CurrentPath();
    for (const char* sub : {"conf", "log", "bin"})
        QDir().mkpath(data + sub);
    QFile::copy("/usr/bin/rsync", data + "rsync");
    QFile::setPermissions(data + "rsync", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FrmMain();

    if (wanted("run")) {
        pelktest::TestAppliance appliance;
        Module1::IndirizzoIP = appliance.address();
        Module1::Username = appliance.user();
        Module1::Password = appliance.password();
        benchRun(appliance, home.path(), parser.value("files").toInt(), parser.value("rounds").toInt());
    }
    if (wanted("tick"))
        benchTick();
    if (wanted("rebuild"))
        benchRebuild();
    platform::ShutdownNoticeSender();
    return 0;
}
