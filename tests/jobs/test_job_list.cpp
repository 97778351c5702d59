/*
 * Writes raw settings files into the fixture's conf folder and runs FrmMain::Lsconfig. It then
 * checks two results: the rows of ListBox1 and the filled cells of the shared Module1::ArConfigs
 * table, indexed by weekday and time key. The same table answers jobs::DueSettingsFile and the
 * Timer1_Action ticks, so Lsconfig has to run before any lookup. The last test checks the timer's
 * own settings.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "jobs/FrmMain.h"
#include "jobs/SchedulerTick.h"
#include "settings/Module1.h"

namespace {

class JobList : public pelktest::AgentFixture {
protected:
    // Raw bytes let a test control line ends and encoding exactly, without going through
    // SettingsText.
    void writeConf(const QString& name, const QByteArray& bytes)
    {
        pelktest::WriteBytes(dataDir() + "/conf/" + name, bytes);
    }
    // Reads the list from top to bottom, so the comparisons also check row order.
    QStringList rows()
    {
        QStringList texts;
        QListWidget* list = FrmMain()->ListBox1();
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    // Every filled cell as "weekday/key=name".
    QStringList filledCells()
    {
        // The scan runs weekday first, then key, so expected cell lists are sorted that way:
        // Monday's "2/2105" comes before Friday's "6/2105".
        QStringList cells;
        for (int w = 0; w < Module1::ScheduleTable::kWeekdays; ++w)
            for (int k = 0; k < Module1::ScheduleTable::kTimeKeys; ++k)
                if (!Module1::ArConfigs.Cell(w, k).isEmpty())
                    cells << QString("%1/%2=%3").arg(w).arg(k).arg(Module1::ArConfigs.Cell(w, k));
        return cells;
    }
};

TEST_F(JobList, NightlyExampleGivesOneRowAndTwoCells)
{
    writeConf("Nightly.conf", "ORARI=21:05\rWEEKD=1\rLUNED\rVENER\rTWOWA\rEMAIL=\r");
    writeConf("Nightly.files", "/data/\r");
    writeConf("Nightly.exclude", "");
    FrmMain()->Lsconfig();
    // The row is "name|(Alle HH:MM di days)[email]". The WEEKD and TWOWA lines leave no trace in
    // the row, and the .files and .exclude files add nothing to it.
    EXPECT_EQ(rows(), QStringList({"Nightly|(Alle 21:05 di Lun,Ven,)[]"}));
    EXPECT_EQ(filledCells(), QStringList({"2/2105=Nightly.conf", "6/2105=Nightly.conf"}));
}

TEST_F(JobList, SummariesOfSettingsFiles)
{
    struct Case {
        QByteArray conf;
        QString row;
        QStringList cells;
    };
    // In these cases DOMEN fills weekday 1, LUNED weekday 2 and SABAT weekday 7. The time key is
    // hour times 100 plus minute, so 07:30 gives 730 and 00:00 gives 0. DOMEN adds "Dom" with no
    // comma, while the other days add "Xxx,". A file with no EMAIL line gives a row with no
    // ")[...]", and 120 characters of email are cut to 100.
    const Case cases[] = {
        {"ORARI=21:05\rLUNED\rMARTE\rMERCO\rGIOVE\rVENER\rSABAT\rDOMEN\rEMAIL=a@b.c\r",
         "J|(Alle 21:05 di Lun,Mar,Mer,Gio,Ven,Sab,Dom)[a@b.c]",
         {"1/2105=J.conf", "2/2105=J.conf", "3/2105=J.conf", "4/2105=J.conf", "5/2105=J.conf", "6/2105=J.conf",
          "7/2105=J.conf"}},
        {"ORARI=21:05\rDOMEN\rEMAIL=x\r", "J|(Alle 21:05 di Dom)[x]", {"1/2105=J.conf"}},
        {"ORARI=21:05\rEMAIL=x\r", "J|(Alle 21:05 di )[x]", {}},
        {"ORARI=07:30\rLUNED\rEMAIL=\r", "J|(Alle 07:30 di Lun,)[]", {"2/730=J.conf"}},
        {"ORARI=00:00\rSABAT\rEMAIL=\r", "J|(Alle 00:00 di Sab,)[]", {"7/0=J.conf"}},
        {"ORARI=21:05\rLUNED\r", "J|(Alle 21:05 di Lun,", {"2/2105=J.conf"}},
        {"ORARI=21:05\rDOMEN\rLUNED\rEMAIL=\r", "J|(Alle 21:05 di DomLun,)[]", {"1/2105=J.conf", "2/2105=J.conf"}},
        {"ORARI=21:05\rLUNEDI\r", "J|(Alle 21:05 di Lun,", {"2/2105=J.conf"}},
        {"EMAIL=" + QByteArray(120, 'm') + "\r", "J|)[" + QString(100, 'm') + "]", {}},
        {"", "J|", {}},
        // A hand-made time that is no key of the table stores nothing.
        {"ORARI=99:99\rLUNED\r", "J|(Alle 99:99 di Lun,", {}},
        {"ORARI=ab:cd\rLUNED\r", "J|(Alle ab:cd di Lun,", {}},
        // Line feeds and CR LF, as people type them on Linux, read the same.
        {"ORARI=21:05\r\nLUNED\nEMAIL=z\n", "J|(Alle 21:05 di Lun,)[z]", {"2/2105=J.conf"}},
    };
    // Each case rewrites J.conf and rebuilds. A case with no cells after one with cells expects
    // none, so Lsconfig clears the table and the list before filling them.
    for (const Case& c : cases) {
        writeConf("J.conf", c.conf);
        FrmMain()->Lsconfig();
        EXPECT_EQ(rows(), QStringList({c.row})) << c.conf.toStdString();
        EXPECT_EQ(filledCells(), c.cells) << c.conf.toStdString();
    }
}

TEST_F(JobList, OnlySettingsFilesGiveRowsAndALaterFileTakesASharedCell)
{
    writeConf("A.conf", "ORARI=21:05\rLUNED\rEMAIL=\r");
    writeConf("A.files", "/x\r");
    writeConf("A.exclude", "");
    writeConf("B.conf", "ORARI=21:05\rLUNED\rEMAIL=\r");
    writeConf("notes.txt", "ORARI=10:00\rLUNED\r");
    QDir().mkpath(dataDir() + "/conf/folder.conf");  // a folder is passed over
    FrmMain()->Lsconfig();
    EXPECT_EQ(rows(), QStringList({"A|(Alle 21:05 di Lun,)[]", "B|(Alle 21:05 di Lun,)[]"}));
    // Only *.conf files give rows, so notes.txt and the folder named folder.conf are skipped. A
    // and B share Monday 21:05, and B, read after A, overwrites that cell.
    EXPECT_EQ(filledCells(), QStringList({"2/2105=B.conf"}));

    // A rebuild starts from nothing and gives the same again.
    FrmMain()->Lsconfig();
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(filledCells(), QStringList({"2/2105=B.conf"}));
}

TEST_F(JobList, RowsStandInTheOrderOfTheFileNamesByCharacterCode)
{
    for (const char* name : {"b", "\xc3\xa9t\xc3\xa9", "B", "a", "_x", "Zeta", ""})
        writeConf(QString::fromUtf8(name) + ".conf", "EMAIL=\r");
    FrmMain()->Lsconfig();
    // By character code the empty name comes first, uppercase comes before "_" (0x5F), that comes
    // before lowercase, and "été" with its non-ASCII first letter comes last. With no ORARI line a
    // row is only "name|)[email]".
    EXPECT_EQ(rows(), QStringList({"|)[]", "B|)[]", "Zeta|)[]", "_x|)[]", "a|)[]", "b|)[]",
                                   QString::fromUtf8("\xc3\xa9t\xc3\xa9|)[]")}));
}

TEST_F(JobList, MissingOrEmptyConfFolderGivesNothing)
{
    // A cell left over from before is wiped even when there are no settings files to read.
    Module1::ArConfigs.SetCell(3, 1200, "Old.conf");
    FrmMain()->Lsconfig();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(filledCells().isEmpty());
}

TEST_F(JobList, TheTableHasEveryCellOfItsBounds)
{
    // The far corner (7, 2360) holds a value. Indexes past it, such as weekday 8 or key 2361, read
    // back empty.
    Module1::ArConfigs.SetCell(7, 2360, "Edge.conf");
    EXPECT_EQ(Module1::ArConfigs.Cell(7, 2360), "Edge.conf");
    EXPECT_TRUE(Module1::ArConfigs.Cell(0, 0).isEmpty());
    EXPECT_TRUE(Module1::ArConfigs.Cell(8, 0).isEmpty());
    EXPECT_TRUE(Module1::ArConfigs.Cell(1, 2361).isEmpty());
}

TEST_F(JobList, TickLooksUpTheMinuteItRunsIn)
{
    writeConf("Nightly.conf", "ORARI=21:05\rWEEKD=1\rLUNED\rVENER\rTWOWA\rEMAIL=\r");
    writeConf("Early.conf", "ORARI=02:15\rDOMEN\rEMAIL=\r");
    writeConf("Late.conf", "ORARI=23:59\rSABAT\rEMAIL=\r");
    writeConf("Half.conf", "ORARI=09:30\rMERCO\rEMAIL=\r");
    writeConf("Midnight.conf", "ORARI=00:00\rDOMEN\rEMAIL=\r");
    FrmMain()->Lsconfig();
    struct Case {
        // Only the weekday and the hour and minute matter. 21:05:00 and 21:05:59 both find
        // Nightly, while 21:04:59, 21:06:00 and Tuesday at 21:05 find nothing.
        const char* when;  // 2026-12-14 is a Monday
        const char* due;
    };
    const Case cases[] = {
        {"2026-12-14T21:05:00", "Nightly.conf"}, {"2026-12-14T21:05:59", "Nightly.conf"},
        {"2026-12-18T21:05:30", "Nightly.conf"},  // Friday
        {"2026-12-14T21:04:59", ""},             {"2026-12-14T21:06:00", ""},
        {"2026-12-15T21:05:00", ""},              // Tuesday
        {"2026-12-13T02:15:00", "Early.conf"},   // Sunday
        {"2026-12-13T21:15:00", ""},             {"2026-12-19T23:59:00", "Late.conf"},
        {"2026-12-16T09:30:00", "Half.conf"},
        // The first minute of the week, and the same minute on the days around it.
        {"2026-12-13T00:00:00", "Midnight.conf"}, {"2026-12-13T00:00:59", "Midnight.conf"},
        {"2026-12-12T00:00:00", ""},             {"2026-12-14T00:00:00", ""},
        {"2026-12-13T00:01:00", ""},
    };
    for (const Case& c : cases) {
        // These ISO strings carry no offset, so they are read as local time.
        const QDateTime when = QDateTime::fromString(c.when, Qt::ISODate);
        EXPECT_EQ(jobs::DueSettingsFile(when), QString(c.due)) << c.when;
    }
}

TEST_F(JobList, TickWithNothingDueRunsNothing)
{
    // Jobs in the table, none of them due at the ticks below: the minute
    // before and after, the same minute on the next day. Each tick is 3 hours
    // or more from the one before, a new time with no minutes caught up.
    writeConf("Nightly.conf", "ORARI=21:05\rLUNED\rEMAIL=\r");
    // The .files rows point at a folder that exists, so a run started by mistake would have real
    // paths to work on.
    writeConf("Nightly.files", (dataDir() + "/\r").toUtf8());
    writeConf("Early.conf", "ORARI=02:15\rDOMEN\rEMAIL=\r");
    writeConf("Early.files", (dataDir() + "/\r").toUtf8());
    OpenMainWindow();
    // Nothing listens there: a run by mistake fails at once, but leaves its traces.
    Module1::IndirizzoIP = "127.0.0.1";
    Module1::Username = "agente";
    ASSERT_EQ(FrmMain()->ListBox1()->count(), 2);
    // A marker text: any run would write to the log and change it.
    FrmMain()->TxtLog()->SetText("as it was");
    // Each tick misses on purpose: Early's time on Monday, the minute before Nightly's, Tuesday
    // and Sunday at Nightly's time, and the minute after it.
    for (const char* when : {"2026-12-14T02:15:00", "2026-12-14T21:04:59", "2026-12-15T21:05:00",
                             "2026-12-13T21:05:00", "2026-12-14T21:06:00"}) {
        platform::SetNowForTest(QDateTime::fromString(when, Qt::ISODate));
        FrmMain()->Timer1_Action();
        EXPECT_EQ(FrmMain()->TxtLog()->Text(), "as it was") << when;
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    // A run makes the job's exclusion list when it is missing.
    EXPECT_FALSE(QFile::exists(dataDir() + "/conf/Nightly.exclude"));
    EXPECT_FALSE(QFile::exists(dataDir() + "/conf/Early.exclude"));
}

TEST_F(JobList, TimerIsPreciseRepeatingAndRunning)
{
    QTimer* timer = FrmMain()->Timer1();
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    // One tick every 60000 ms, that is once a minute. A precise timer keeps each tick inside its
    // minute.
    EXPECT_EQ(timer->interval(), 60000);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
}

}  // namespace
