// The job editor as built: its window and controls, the folder lists with
// their drops and double-clicks, and loading a saved job into it.
#include <QFile>
#include <QFontInfo>
#include <QScrollBar>
#include <QTemporaryFile>

#include "test_job_editor_drive.h"

using namespace editortest;

namespace {

// Adds nothing to EditorFixture: each test starts with the data folder prepared and the main
// window already shown.
class JobEditorWindow : public EditorFixture {};

TEST_F(JobEditorWindow, NewEditorIsBuiltHiddenWithTheDesignAndNoPlaceholderRows)
{
    // The editor comes from FrmBackupJob() without any click, so every check up to show() sees a
    // window that has never been shown.
    class FrmBackupJob* editor = FrmBackupJob();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Backup Job"));
    EXPECT_TRUE(Rows(editor->ListBox3()).isEmpty());
    EXPECT_TRUE(Rows(editor->ListExclude()).isEmpty());
    EXPECT_EQ(editor->ListBox3()->toolTip(),
              QStringLiteral("Trascinare qui le cartelle da backuppare , cliccare su un elemnto in linea per "
                             "rimuoverlo"));
    EXPECT_TRUE(editor->ListExclude()->toolTip().isEmpty());

    // A new job: 21:00, nothing typed, nothing ticked.
    EXPECT_EQ(editor->CmbH()->count(), 24);
    EXPECT_EQ(editor->CmbM()->count(), 60);
    // Items are zero-padded two-digit strings in order, so an item's index equals its hour or
    // minute: index 7 reads "07", index 59 reads "59".
    EXPECT_EQ(editor->CmbH()->itemText(7), QStringLiteral("07"));
    EXPECT_EQ(editor->CmbM()->itemText(59), QStringLiteral("59"));
    EXPECT_EQ(editor->CmbH()->currentText(), QStringLiteral("21"));
    EXPECT_EQ(editor->CmbM()->currentText(), QStringLiteral("00"));
    EXPECT_TRUE(editor->TxtConfig()->text().isEmpty());
    EXPECT_TRUE(editor->TxtEmail()->text().isEmpty());
    // The box's object name goes into the failure message, so a failing run names which of the
    // nine boxes was ticked.
    for (QCheckBox* box : {editor->CkSettimana(), editor->CkLun(), editor->CkMar(), editor->CkMerc(),
                           editor->CkGiov(), editor->CkVen(), editor->CkSab(), editor->CkDom(), editor->Ck2Vie()})
        EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();

    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    // 496 by 384 is the design's client area, and the next test's window coordinates are measured
    // inside this same central widget.
    EXPECT_EQ(editor->centralWidget()->size(), QSize(496, 384));
    // Equal minimum and maximum sizes leave nothing to drag, which is how a fixed-size window is
    // checked here.
    EXPECT_EQ(editor->minimumSize(), editor->maximumSize()) << "the window must not be resizable";
    EXPECT_TRUE(editor->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(editor->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(editor->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(editor->TxtConfig()->font().bold());
    EXPECT_EQ(editor->TabPanel1()->currentIndex(), 0);
    EXPECT_EQ(editor->TabPanel1()->tabText(1), QStringLiteral("Directory da Escludere"));
}

// The design places page controls in window coordinates; wherever the tab
// panel puts its pages, they must land there.
TEST_F(JobEditorWindow, PageControlsStandWhereTheDesignPutsThemInTheWindow)
{
    class FrmBackupJob* editor = FrmBackupJob();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    QWidget* content = editor->centralWidget();
    // Maps a control's origin into the central widget, so a rectangle is compared with the design
    // whatever offset the tab panel gives its pages. For example, ListBox3 at (27,133) sits 7
    // right and 34 down from TabPanel1's (20,99).
    auto inWindow = [content](QWidget* w) { return QRect(w->mapTo(content, QPoint(0, 0)), w->size()); };

    EXPECT_EQ(inWindow(editor->CmdSave()), QRect(394, 338, 88, 20));
    EXPECT_EQ(inWindow(editor->TabPanel1()), QRect(20, 99, 462, 227));
    EXPECT_EQ(inWindow(editor->ListBox3()), QRect(27, 133, 449, 171));
    // ShowPage clicks the tab as a user would; the exclusion list and the schedule controls are
    // measured only once their page is current.
    ShowPage(editor->TabPanel1(), 1);
    EXPECT_EQ(inWindow(editor->ListExclude()), QRect(20, 131, 449, 167));
    ShowPage(editor->TabPanel1(), 2);
    EXPECT_EQ(inWindow(editor->CmbM()), QRect(244, 153, 57, 20));
    EXPECT_EQ(inWindow(editor->Ck2Vie()), QRect(42, 251, 355, 22));
    // Page 2 being current shows its day boxes and hides the first page's list, so the switch
    // really happened.
    EXPECT_TRUE(editor->CkDom()->isVisible());
    EXPECT_FALSE(editor->ListBox3()->isVisible());
}

// Small tabs: smaller labels than a tab panel built with the defaults, and a
// lower tab bar.
TEST_F(JobEditorWindow, TheTabPanelHasSmallTabs)
{
    class FrmBackupJob* editor = FrmBackupJob();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    // A default QTabWidget with the same tab texts and the panel's size serves as the reference
    // for default label size and tab height.
    QTabWidget plain;
    for (int i = 0; i < editor->TabPanel1()->count(); ++i)
        plain.addTab(new QWidget, editor->TabPanel1()->tabText(i));
    plain.resize(462, 227);
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));

    const QTabBar* small = editor->TabPanel1()->tabBar();
    // QFontInfo gives the point size the font actually resolved to, not only the one requested.
    EXPECT_LT(QFontInfo(small->font()).pointSizeF(), QFontInfo(plain.tabBar()->font()).pointSizeF());
    EXPECT_LT(small->tabRect(0).height(), plain.tabBar()->tabRect(0).height());
    // The pages keep the design's places (see above) and the panel's text size.
    EXPECT_EQ(editor->CkLun()->font().pointSizeF(), plain.font().pointSizeF());
}

// Rows longer than the list is wide, and more rows than it can show: a
// vertical scroll bar, never a horizontal one, on both lists.
TEST_F(JobEditorWindow, ListsScrollVerticallyOnly)
{
    class FrmBackupJob* editor = FrmBackupJob();
    editor->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    // Each row is at least 253 characters: 13 for "/home/utente/" plus eight copies of a
    // 30-character segment.
    const QString longFolder = "/home/utente/" + QString("cartella-dal-nome-molto-lungo/").repeated(8);
    for (int page = 0; page < 2; ++page) {
        QListWidget* list = page == 0 ? editor->ListBox3() : editor->ListExclude();
        SCOPED_TRACE(list->objectName().toStdString());
        // Forty numbered rows are more than the list can show, and the number keeps every row
        // distinct.
        for (int i = 0; i < 40; ++i)
            list->addItem(longFolder + QString::number(i) + "/");
        ShowPage(editor->TabPanel1(), page);
        // The short wait lets pending events run, so scroll bars reflect the rows just added and
        // the page just shown.
        QTest::qWait(50);
        EXPECT_TRUE(list->verticalScrollBar()->isVisible());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        // Without rows wider than the viewport, a missing horizontal bar would prove nothing.
        EXPECT_GT(list->fontMetrics().horizontalAdvance(longFolder), list->viewport()->width())
            << "the rows must be wider than the list for the check to mean anything";
    }
}

TEST_F(JobEditorWindow, FocusMovesThroughTheButtonsFieldsPanelAndShownPage)
{
    class FrmBackupJob* editor = PressNuovoBackup();
    ASSERT_NE(editor, nullptr);
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    // The loop records the focused widget before each Tab press, so the first entry is CmdSave
    // itself and the eight entries follow seven moves.
    editor->CmdSave()->setFocus();
    QList<QWidget*> order;
    for (int i = 0; i < 8; ++i) {
        order.append(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const QList<QWidget*> expected = {editor->CmdSave(),   editor->CmdDelete(), editor->CmdExec(),
                                      editor->TxtConfig(), editor->TxtEmail(),  editor->CkSettimana(),
                                      editor->TabPanel1()->tabBar(), editor->ListBox3()};
    EXPECT_EQ(order, expected);

    // On the third page, the time and the days follow the panel.
    ShowPage(editor->TabPanel1(), 2);
    // Here the focus is recorded after each press, so CmbM is the first widget after the tab bar;
    // minutes come before hours.
    editor->TabPanel1()->tabBar()->setFocus();
    order.clear();
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(QApplication::focusWidget());
    }
    EXPECT_EQ(order, (QList<QWidget*>{editor->CmbM(), editor->CmbH(), editor->CkLun(), editor->CkMar()}));
}

// Opens a new editor through the main window's button; a failed ASSERT in SetUp keeps the test
// body from running with a null editor.
class FolderDrops : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor = PressNuovoBackup();
        ASSERT_NE(editor, nullptr);
    }
    class FrmBackupJob* editor = nullptr;
};

TEST_F(FolderDrops, DroppedFolderIsAppendedAsItsAbsolutePathEndingInSlash)
{
    const QString photos = MakeFolder("Foto");
    const QString music = MakeFolder("Musica con spazi");
    EXPECT_TRUE(DragAndDrop(editor->ListBox3(), {Local(photos)}));
    // One folder is dropped without a trailing slash and one with it; the rows below show each
    // ends in exactly one slash.
    EXPECT_TRUE(DragAndDrop(editor->ListBox3(), {Local(music + "/")}));
    // Already listed: appended again, nothing is deduplicated.
    EXPECT_TRUE(DragAndDrop(editor->ListBox3(), {Local(photos)}));
    EXPECT_EQ(Rows(editor->ListBox3()), (QStringList{photos + "/", music + "/", photos + "/"}));
    EXPECT_TRUE(Rows(editor->ListExclude()).isEmpty());
}

TEST_F(FolderDrops, OfSeveralDroppedFoldersOnlyTheFirstIsAdded)
{
    const QString a = MakeFolder("a"), b = MakeFolder("b"), c = MakeFolder("c");
    // b is first in the drag, so b is kept: the drag's first item counts, not the alphabetical
    // first.
    EXPECT_TRUE(DragAndDrop(editor->ListBox3(), {Local(b), Local(a), Local(c)}));
    EXPECT_EQ(Rows(editor->ListBox3()), QStringList{b + "/"});
}

TEST_F(FolderDrops, AnythingButALocalFolderFirstIsRefusedAndAddsNoRow)
{
    QTemporaryFile plain(folders.filePath("documento-XXXXXX.txt"));
    ASSERT_TRUE(plain.open());
    const QString folder = MakeFolder("cartella");
    // Each case pairs a description, printed on failure, with the URLs of one drag.
    const struct {
        const char* what;
        QList<QUrl> items;
    } refused[] = {
        {"a plain file", {Local(plain.fileName())}},
        {"a plain file before a folder", {Local(plain.fileName()), Local(folder)}},
        {"a folder that is not there", {Local(folders.filePath("sparita"))}},
        {"a remote URL", {QUrl("http://127.0.0.1/cartella/")}},
        {"no items", {}},
    };
    for (const auto& drag : refused) {
        for (QListWidget* list : {static_cast<QListWidget*>(editor->ListBox3()),
                                  static_cast<QListWidget*>(editor->ListExclude())}) {
            // The exclusion page is shown first so the drag reaches a visible list, as a user's
            // would.
            if (list == editor->ListExclude())
                ShowPage(editor->TabPanel1(), 1);
            // DragAndDrop is true only if enter, move and drop were all accepted; the row count
            // still being 0 shows the drop added nothing.
            EXPECT_FALSE(DragAndDrop(list, drag.items)) << drag.what;
            EXPECT_EQ(list->count(), 0) << drag.what;
        }
        // Back to the first page so the next case's ListBox3 drag goes to the visible list.
        ShowPage(editor->TabPanel1(), 0);
    }
    // Refusals are silent: no message was recorded during any of the drags.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
}

TEST_F(FolderDrops, DropOnTheExclusionPageChangesOnlyTheExclusionList)
{
    const QString cache = MakeFolder("cache");
    ShowPage(editor->TabPanel1(), 1);
    EXPECT_TRUE(DragAndDrop(editor->ListExclude(), {Local(cache)}));
    EXPECT_EQ(Rows(editor->ListExclude()), QStringList{cache + "/"});
    EXPECT_TRUE(Rows(editor->ListBox3()).isEmpty());
}

TEST_F(FolderDrops, DoubleClickRemovesTheSelectedRowOnly)
{
    const QString a = MakeFolder("uno"), b = MakeFolder("due"), c = MakeFolder("tre");
    for (const QString& f : {a, b, c})
        ASSERT_TRUE(DragAndDrop(editor->ListBox3(), {Local(f)}));
    // A single click only selects.
    ClickRow(editor->ListBox3(), 1);
    EXPECT_EQ(editor->ListBox3()->count(), 3);
    // Row 1 holds the second folder dropped, "due", so a and c remain in their order.
    DoubleClickRow(editor->ListBox3(), 1);
    EXPECT_EQ(Rows(editor->ListBox3()), (QStringList{a + "/", c + "/"}));

    // With no row selected, a double-click on the empty part removes nothing.
    editor->ListBox3()->clearSelection();
    // A point 5 pixels inside the viewport's bottom-left corner, below both remaining rows.
    QTest::mouseDClick(editor->ListBox3()->viewport(), Qt::LeftButton, {},
                       editor->ListBox3()->viewport()->rect().bottomLeft() + QPoint(5, -5));
    EXPECT_EQ(Rows(editor->ListBox3()), (QStringList{a + "/", c + "/"}));

    ShowPage(editor->TabPanel1(), 1);
    ASSERT_TRUE(DragAndDrop(editor->ListExclude(), {Local(b)}));
    // Removing the only exclusion row must leave the folder list's two rows untouched.
    DoubleClickRow(editor->ListExclude(), 0);
    EXPECT_TRUE(Rows(editor->ListExclude()).isEmpty());
    EXPECT_EQ(editor->ListBox3()->count(), 2);
}

// Loading: the editor's controls after opening a job whose files were
// written by hand, as another tool or an older agent may have left them.
class JobEditorLoad : public EditorFixture {
protected:
    // Sets the job name in Module1::ConfigFile before building the editor; the tests below show
    // the editor then shows that name and loads that job's files.
    class FrmBackupJob* Open(const QString& job)
    {
        Module1::ConfigFile = job;
        return FrmBackupJob();
    }
};

TEST_F(JobEditorLoad, SettingsLinesFillTheControls)
{
    // 120 characters, of which the editor is expected to keep the first 100.
    const QString email120 = QString(120, QLatin1Char('x'));
    const struct {
        const char* what;
        QByteArray conf;
        QString hour, minute, email;
        bool weekly, twoWay;
        QList<int> days;  // Monday 0 .. Sunday 6
    } cases[] = {
        {"saved at 07:05", "ORARI=07:05\rLUNED\rEMAIL=a@b.it\r", "07", "05", "a@b.it", false, false, {0}},
        {"every option", "ORARI=23:59\rWEEKD=1\rLUNED\rMARTE\rMERCO\rGIOVE\rVENER\rSABAT\rDOMEN\rTWOWA\rEMAIL=\r",
         "23", "59", "", true, true, {0, 1, 2, 3, 4, 5, 6}},
        {"order free, the later time and e-mail win",
         "EMAIL=primo@x.it\rDOMEN\rORARI=01:02\rEMAIL=secondo@x.it\rORARI=10:30\r", "10", "30", "secondo@x.it",
         false, false, {6}},
        {"any WEEKD line ticks the weekly archive", "WEEKD=0\rORARI=00:00\rEMAIL=\r", "00", "00", "", true,
         false, {}},
        {"an e-mail loads 100 characters at most", "ORARI=12:00\rEMAIL=" + email120.toLatin1() + "\r", "12", "00",
         email120.left(100), false, false, {}},
        {"line feeds are line ends too", "ORARI=08:15\r\nVENER\nEMAIL=c@d.it\r\n", "08", "15", "c@d.it", false,
         false, {4}},
        {"Windows-1252 e-mail", "ORARI=09:00\rEMAIL=ren\xe9@caff\xe8.it\r", "09", "00",
         QString::fromUtf8("rené@caffè.it"), false, false, {}},
    };
    // Worked case: in "order free" ORARI is 01:02 and later 10:30, so 10:30 loads; EMAIL primo
    // then secondo gives secondo; DOMEN ticks day 6, Sunday.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same job files are rewritten for each case, so no line carries over from the
        // previous one.
        pelktest::WriteBytes(JobFile("Lavoro", ".conf"), c.conf);
        class FrmBackupJob* editor = Open("Lavoro");
        EXPECT_EQ(editor->TxtConfig()->text(), QStringLiteral("Lavoro"));
        EXPECT_EQ(editor->CmbH()->currentText(), c.hour);
        EXPECT_EQ(editor->CmbM()->currentText(), c.minute);
        EXPECT_EQ(editor->TxtEmail()->text(), c.email);
        EXPECT_EQ(editor->CkSettimana()->isChecked(), c.weekly);
        EXPECT_EQ(editor->Ck2Vie()->isChecked(), c.twoWay);
        // Listed Monday to Sunday, so an array index matches the numbering of c.days.
        QCheckBox* const days[] = {editor->CkLun(), editor->CkMar(), editor->CkMerc(), editor->CkGiov(),
                                   editor->CkVen(), editor->CkSab(), editor->CkDom()};
        for (int d = 0; d < 7; ++d)
            EXPECT_EQ(days[d]->isChecked(), c.days.contains(d)) << days[d]->objectName().toStdString();
        // Closing and settling deletes the editor before the next case, so the next Open starts
        // from a closed editor.
        editor->Close();
        SettleClosedWindows();
    }
}

TEST_F(JobEditorLoad, ListsTakeTheFileLinesInOrderAfterNoPlaceholder)
{
    pelktest::WriteBytes(JobFile("Casa", ".conf"), "ORARI=21:00\rEMAIL=\r");
    // The doubled line end makes an empty line, which the list keeps as an empty row between the
    // two folders.
    pelktest::WriteBytes(JobFile("Casa", ".files"), "/home/u/Documenti/\r\r/home/u/Foto \xe8 vacanze/\r");
    pelktest::WriteBytes(JobFile("Casa", ".exclude"), "/home/u/Documenti/tmp/\r");
    class FrmBackupJob* editor = Open("Casa");
    EXPECT_EQ(Rows(editor->ListBox3()), (QStringList{"/home/u/Documenti/", "",
                                                     QString::fromUtf8("/home/u/Foto è vacanze/")}));
    EXPECT_EQ(Rows(editor->ListExclude()), QStringList{"/home/u/Documenti/tmp/"});
}

TEST_F(JobEditorLoad, MissingFilesLeaveTheirControlsAsANewWindowHasThem)
{
    // Only a folder list: the name shows, no time is selected, nothing else.
    pelktest::WriteBytes(JobFile("Solo", ".files"), "/srv/dati/\r");
    class FrmBackupJob* editor = Open("Solo");
    EXPECT_EQ(editor->TxtConfig()->text(), QStringLiteral("Solo"));
    // With no .conf file no hour or minute is selected (index -1), rather than the 21:00 of a new
    // job.
    EXPECT_EQ(editor->CmbH()->currentIndex(), -1);
    EXPECT_EQ(editor->CmbM()->currentIndex(), -1);
    EXPECT_EQ(Rows(editor->ListBox3()), QStringList{"/srv/dati/"});
    EXPECT_TRUE(Rows(editor->ListExclude()).isEmpty());
    editor->Close();
    SettleClosedWindows();

    // Only a settings file: empty lists.
    pelktest::WriteBytes(JobFile("Impostato", ".conf"), "ORARI=06:45\rSABAT\rEMAIL=x@y.it\r");
    // A second job, so the first job's folder list cannot show through into this one's empty
    // lists.
    editor = Open("Impostato");
    EXPECT_EQ(editor->CmbH()->currentText(), QStringLiteral("06"));
    EXPECT_TRUE(editor->CkSab()->isChecked());
    EXPECT_TRUE(Rows(editor->ListBox3()).isEmpty());
    EXPECT_TRUE(Rows(editor->ListExclude()).isEmpty());
}

}  // namespace
