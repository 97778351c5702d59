// Measures what the agent adds to rsync and what it costs at rest:
//  - a backup run (full copy and unchanged tree) against the same bare rsync
//    transfer, as a ratio, with the run's fixed one-second pause left out;
//  - one tick of the scheduler when nothing is due;
//  - one rebuild of the job list and schedule table with 200 jobs.
// Run: build/bench/pelk_bench [files] [rounds]   (needs root for the test appliance)
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <vector>

#include "TestAppliance.h"
#include "jobs/DojoB.h"
#include "jobs/FrmMain.h"
#include "platform/Application.h"
#include "platform/HtmlViewer.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "settings/Module1.h"

namespace {

constexpr double kRunPauseMs = 1000.0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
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

}  // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    QTemporaryDir home;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_DATA_HOME", qPrintable(home.path() + "/data"), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(home.path() + "/config"), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelk-no-session-bus", 1);
    platform::Application app(argc, argv);
    platform::SetMsgBoxSink([](const QString& text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); });

    pelktest::TestAppliance appliance;
    const QString data = Module1::CurrentPath();
    for (const char* sub : {"conf", "log", "bin"})
        QDir().mkpath(data + sub);
    QFile::copy("/usr/bin/rsync", data + "rsync");
    QFile::setPermissions(data + "rsync", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    FrmMain();
    Module1::IndirizzoIP = appliance.address();
    Module1::Username = appliance.user();
    Module1::Password = appliance.password();

    const QString source = home.path() + "/tree/";
    makeTree(source, files);
    writeFile(data + "conf/Bench.conf", "ORARI=21:05\rLUNED\rEMAIL=\r");
    writeFile(data + "conf/Bench.files", source.toLocal8Bit() + "\r");
    writeFile(data + "conf/Bench.exclude", "");

    platform::Shell shell;
    const QString host = shell.Execute(jobs::HostNameQuery()).output.trimmed();
    const QString bare = jobs::TransferCommandLine(
        "Bench", {{source}, "", false, ""}, appliance.user() + "@" + appliance.address() + "::agent/" + host);
    const QMap<QString, QString> env{{"RSYNC_PASSWORD", appliance.password()}};
    const QString hostFolder = appliance.moduleDir() + "/" + host;

    std::vector<double> runFull, bareFull, runSame, bareSame;
    for (int round = 0; round < rounds; ++round) {
        QDir(hostFolder).removeRecursively();
        QDir().mkpath(hostFolder);
        runFull.push_back(timeMs([] { Module1::DojoB("Bench"); }) - kRunPauseMs);
        runSame.push_back(timeMs([] { Module1::DojoB("Bench"); }) - kRunPauseMs);
        QDir(hostFolder).removeRecursively();
        QDir().mkpath(hostFolder);
        bareFull.push_back(timeMs([&] { shell.Execute(bare, env); }));
        bareSame.push_back(timeMs([&] { shell.Execute(bare, env); }));
    }
    std::printf("backup run of %d files, median of %d rounds (run less its 1000 ms pause):\n", files, rounds);
    std::printf("  full copy:      run %8.1f ms   bare rsync %8.1f ms   ratio %.3f\n", median(runFull),
                median(bareFull), median(runFull) / median(bareFull));
    std::printf("  unchanged tree: run %8.1f ms   bare rsync %8.1f ms   ratio %.3f\n", median(runSame),
                median(bareSame), median(runSame) / median(bareSame));

    // An idle tick: one clock reading and one table lookup.
    Module1::ArConfigs.Clear();
    FrmMain()->Lsconfig();
    Module1::ArConfigs.Clear();
    constexpr int kTicks = 200000;
    const double tickMs = timeMs([] {
        for (int i = 0; i < kTicks; ++i)
            FrmMain()->Timer1_Action();
    });
    std::printf("idle tick: %.0f ns\n", tickMs * 1e6 / kTicks);

    // A rebuild with 200 jobs.
    for (int i = 0; i < 200; ++i) {
        const QString job = QString("Job%1").arg(i, 3, 10, QChar('0'));
        writeFile(data + "conf/" + job + ".conf",
                  QString("ORARI=%1:%2\rLUNED\rMERCO\rVENER\rEMAIL=ops@example.org\r")
                      .arg(i % 24, 2, 10, QChar('0'))
                      .arg(i % 60, 2, 10, QChar('0'))
                      .toLatin1());
        writeFile(data + "conf/" + job + ".files", "/srv/data/\r");
        writeFile(data + "conf/" + job + ".exclude", "");
    }
    std::vector<double> rebuilds;
    for (int i = 0; i < 21; ++i)
        rebuilds.push_back(timeMs([] { FrmMain()->Lsconfig(); }));
    std::printf("job list rebuild, %d rows: %.2f ms (median of 21)\n", FrmMain()->ListBox1()->count(),
                median(rebuilds));
    platform::ShutdownNoticeSender();
    return 0;
}
