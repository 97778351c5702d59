// The main window as it appears: where it opens and how its job list scrolls.
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>

#include "test_job_editor_drive.h"

using namespace editortest;

namespace {

class MainWindowLayout : public EditorFixture {
protected:
    void SaveJob(const QString& name)
    {
        pelktest::WriteBytes(JobFile(name, ".conf"), "ORARI=09:00\rLUNED\rEMAIL=uffici@ditta.it\r");
    }
};

TEST_F(MainWindowLayout, OpensCentredOnTheMainScreen)
{
    class FrmMain* main = FrmMain();
    ASSERT_TRUE(main->isVisible());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint offset = main->geometry().center() - screen.center();
    EXPECT_LE(offset.manhattanLength(), 2) << "window at " << main->geometry().x() << "," << main->geometry().y()
                                           << " on a screen of " << screen.width() << "x" << screen.height();
    EXPECT_EQ(main->size(), QSize(524, 376));
}

TEST_F(MainWindowLayout, JobListScrollsVerticallyOnlyAndOnlyWhenNeeded)
{
    class FrmMain* main = FrmMain();
    QListWidget* list = main->ListBox1();

    // One row far wider than the list: no horizontal scroll bar.
    SaveJob("Archivio " + QString(60, QLatin1Char('x')));
    main->Lsconfig();
    QCoreApplication::processEvents();
    ASSERT_GT(list->fontMetrics().horizontalAdvance(list->item(0)->text()), list->viewport()->width());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible()) << "one row needs no vertical scroll bar";

    // More rows than the list can show: the vertical scroll bar appears.
    for (int i = 0; i < 20; ++i)
        SaveJob(QStringLiteral("Lavoro%1").arg(i, 2, 10, QLatin1Char('0')));
    main->Lsconfig();
    QCoreApplication::processEvents();
    ASSERT_EQ(list->count(), 21);
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
}

}  // namespace
