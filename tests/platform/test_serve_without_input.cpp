// The wait that serves events while a command runs: the user's input to the
// program's own windows (FrameworkWindow) is thrown away, everything else
// takes its input as usual, and no message box waits inside it. Input is
// given the way QTest gives it (spontaneous events, shortcuts through Qt's
// shortcut map), or sent to the window as the window system and an input
// method send it, from a handler served inside the wait.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/ServeWithoutInput.h"
#include "platform/Shell.h"
#include "platform/Windows.h"

namespace {

// What each test window holds, as the job editor does: a text field, a
// button, an hour's combo box, a list, two tabs, and a menu bar whose menu
// (made without a parent, as shared menus are) holds an action with a
// shortcut.
struct Content {
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    QComboBox* hour = nullptr;
    QListWidget* list = nullptr;
    QTabWidget* tabs = nullptr;
    QMenu* menu = nullptr;
    QAction* action = nullptr;
};

constexpr int kHourShown = 5;

Content Fill(QMainWindow* window, std::unique_ptr<QMenu>& menu)
{
    Content content;
    auto* central = new QWidget(window);
    window->setCentralWidget(central);
    content.field = new QLineEdit(central);
    content.field->setGeometry(10, 10, 150, 22);
    content.button = new QPushButton(QStringLiteral("Salva"), central);
    content.button->setGeometry(10, 40, 80, 22);
    content.hour = new QComboBox(central);
    content.hour->setGeometry(180, 10, 60, 22);
    for (int hour = 0; hour < 24; ++hour)
        content.hour->addItem(QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')));
    content.hour->setCurrentIndex(kHourShown);
    content.list = new QListWidget(central);
    content.list->setGeometry(180, 40, 150, 90);
    content.list->addItems({QStringLiteral("/home/a"), QStringLiteral("/home/b"), QStringLiteral("/home/c")});
    content.list->setCurrentRow(0);
    content.tabs = new QTabWidget(central);
    content.tabs->setGeometry(10, 140, 320, 90);
    content.tabs->addTab(new QWidget, QStringLiteral("Directory"));
    content.tabs->addTab(new QWidget, QStringLiteral("Date e Ore"));
    menu = std::make_unique<QMenu>(QStringLiteral("File"));
    content.menu = menu.get();
    content.action = menu->addAction(QStringLiteral("Quit"));
    content.action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    auto* bar = new QMenuBar(window);
    bar->setNativeMenuBar(false);
    bar->addMenu(content.menu);
    window->setMenuBar(bar);
    window->resize(340, 280);
    return content;
}

class OwnWindow : public platform::FrameworkWindow<QMainWindow> {
public:
    OwnWindow() { hasCloseBox_ = true; }
    Content content;
    std::unique_ptr<QMenu> menu;

protected:
    void Layout() override { content = Fill(this, menu); }
    void CreateControls() override {}
};

// The window under test: one of the program's own, or any other.
struct TestWindow {
    explicit TestWindow(bool own)
    {
        if (own) {
            auto* window = new OwnWindow;
            window->Build();
            widget = window;
            content = window->content;
        } else {
            auto* window = new QMainWindow;
            content = Fill(window, menu);
            window->show();
            widget = window;
        }
        widget->activateWindow();
    }
    ~TestWindow()
    {
        delete widget.data();
    }
    QPointer<QMainWindow> widget;
    Content content;
    std::unique_ptr<QMenu> menu;  // the plain window's
};

// Runs `give` from a handler served inside a wait that serves events.
void DuringAWait(const std::function<void()>& give)
{
    bool given = false;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(platform::ServingEventsWhileWaiting());
        give();
        given = true;
    });
    platform::PauseServingEvents(200);
    EXPECT_TRUE(given) << "the wait served no handler";
}

struct InputCase {
    const char* name;
    // Gives the input; true when it acted.
    std::function<bool(TestWindow&)> acted;
};

const InputCase kInputs[] = {
    {"KeysInATextField",
     [](TestWindow& w) {
         w.content.field->setFocus();
         DuringAWait([&] { QTest::keyClicks(w.content.field, QStringLiteral("zz")); });
         return w.content.field->text() == QLatin1String("zz");
     }},
    {"AClickOnAButton",
     [](TestWindow& w) {
         QSignalSpy clicked(w.content.button, &QPushButton::clicked);
         DuringAWait([&] { QTest::mouseClick(w.content.button, Qt::LeftButton); });
         return clicked.count() == 1;
     }},
    {"TheShortcutOfAnActionInItsMenuBar",
     [](TestWindow& w) {
         QSignalSpy triggered(w.content.action, &QAction::triggered);
         DuringAWait([&] { QTest::keyClick(w.content.field, Qt::Key_Q, Qt::ControlModifier); });
         return triggered.count() == 1;
     }},
    {"AClickInAMenuOfItsMenuBar",
     [](TestWindow& w) {
         QSignalSpy triggered(w.content.action, &QAction::triggered);
         // Opened during the wait (one open before it is closed as the wait
         // begins), chosen in it.
         DuringAWait([&] {
             w.content.menu->popup(w.widget->mapToGlobal(QPoint(10, 30)));
             const QPoint entry = w.content.menu->actionGeometry(w.content.action).center();
             QTest::mouseClick(w.content.menu, Qt::LeftButton, {}, entry);
         });
         w.content.menu->hide();
         return triggered.count() == 1;
     }},
    {"AClickOnATab",
     [](TestWindow& w) {
         // A tab bar acts on the press.
         QTabBar* bar = w.content.tabs->tabBar();
         DuringAWait([&] { QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center()); });
         return w.content.tabs->currentIndex() == 1;
     }},
    {"AClickOnAListRow",
     [](TestWindow& w) {
         // A list selects on the press.
         QListWidget* list = w.content.list;
         const QPoint row = list->visualItemRect(list->item(2)).center();
         DuringAWait([&] { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row); });
         return list->currentRow() == 2;
     }},
    {"AWheelTurnOnAComboBox",
     [](TestWindow& w) {
         // As the window system gives it: to the window, which hands it on
         // to the combo box under the pointer.
         const QPoint at = w.content.hour->mapTo(w.widget.data(), w.content.hour->rect().center());
         DuringAWait([&] {
             QWheelEvent wheel(at, w.widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
             QSpontaneKeyEvent::setSpontaneous(&wheel);
             qApp->notify(w.widget->windowHandle(), &wheel);
         });
         return w.content.hour->currentIndex() != kHourShown;
     }},
    {"AClickInAComboBoxList",
     [](TestWindow& w) {
         // Opened during the wait (one open before it is closed as the wait
         // begins), the next hour clicked in it.
         QComboBox* hour = w.content.hour;
         DuringAWait([&] {
             hour->showPopup();
             QAbstractItemView* list = hour->view();
             const QPoint row(list->viewport()->width() / 2,
                              list->visualRect(hour->model()->index(kHourShown + 1, 0)).center().y());
             // A release that comes at once after the list opened is taken
             // for the end of the click that opened it.
             QTest::qSleep(QApplication::doubleClickInterval() + 50);
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
         });
         hour->hidePopup();
         return hour->currentIndex() != kHourShown;
     }},
    {"ADropOnATextField",
     [](TestWindow& w) {
         // As the window system gives it: enter, move and drop, sent to the
         // window, which hands them on to the field under the pointer.
         const QPoint at = w.content.field->mapTo(w.widget.data(), w.content.field->rect().center());
         DuringAWait([&] {
             QMimeData text;
             text.setText(QStringLiteral("zz"));
             QWindow* window = w.widget->windowHandle();
             QDragEnterEvent enter(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(window, &enter);
             QDragMoveEvent move(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(window, &move);
             QDropEvent drop(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(window, &drop);
         });
         return w.content.field->text().contains(QLatin1String("zz"));
     }},
    {"InputMethodTextInATextField",
     [](TestWindow& w) {
         // An input method commits its text to the focused field.
         w.content.field->setFocus();
         DuringAWait([&] {
             QInputMethodEvent commit;
             commit.setCommitString(QStringLiteral("zz"));
             QCoreApplication::sendEvent(w.content.field, &commit);
         });
         return w.content.field->text() == QLatin1String("zz");
     }},
    {"TheWindowSystemClosingTheWindow",
     [](TestWindow& w) {
         // As the window system asks: a close event from outside, to the window.
         DuringAWait([&] {
             QCloseEvent close;
             QSpontaneKeyEvent::setSpontaneous(&close);
             qApp->notify(w.widget->windowHandle(), &close);
         });
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         return !w.widget || !w.widget->isVisible();
     }},
};

class InputDuringAWait : public ::testing::TestWithParam<std::tuple<InputCase, bool>> {};

TEST_P(InputDuringAWait, IsDroppedOnlyForTheProgramsOwnWindows)
{
    const auto& [input, own] = GetParam();
    TestWindow window(own);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget.data()));
    EXPECT_EQ(input.acted(window), !own) << (own ? "input to the program's own window acted during the wait"
                                                 : "input to another window was dropped");
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputDuringAWait,
                         ::testing::Combine(::testing::ValuesIn(kInputs), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "ToAFrameworkWindow" : "ToAnotherWindow");
                         });

// The same input outside any wait acts on the program's own windows too.
TEST(InputOutsideAWait, ReachesTheProgramsOwnWindows)
{
    TestWindow window(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget.data()));
    window.content.field->setFocus();
    QTest::keyClicks(window.content.field, QStringLiteral("zz"));
    EXPECT_EQ(window.content.field->text(), QStringLiteral("zz"));
    QSignalSpy triggered(window.content.action, &QAction::triggered);
    QTest::keyClick(window.content.field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(triggered.count(), 1);
}

QMessageBox* ShownBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Closes the box that is shown, should a box wait after all, so that the
// test ends with a failure instead of hanging.
class BoxCloser {
public:
    BoxCloser()
    {
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (QMessageBox* box = ShownBox())
                box->done(QMessageBox::Ok);
        });
        timer_.start(3000);
    }

private:
    QTimer timer_;
};

// A message box shown inside a wait is shown without waiting, and takes the
// user's keys: Return closes it while the wait goes on.
TEST(MessageBoxDuringAWait, DoesNotWaitAndIsAnswerable)
{
    platform::SetMsgBoxSink({});
    BoxCloser closer;
    qint64 returnedAfter = -1;
    QPointer<QMessageBox> box;
    bool closedDuringTheWait = false;
    QTimer::singleShot(0, [&] {
        QElapsedTimer clock;
        clock.start();
        platform::MsgBox(QStringLiteral("Errore non gestito: prova"));
        returnedAfter = clock.elapsed();
        box = ShownBox();
        if (!box)
            return;
        QTest::keyClick(box, Qt::Key_Return);
        closedDuringTheWait = !box->isVisible();
    });
    platform::PauseServingEvents(500);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_GE(returnedAfter, 0) << "the wait served no handler";
    EXPECT_LT(returnedAfter, 1000) << "the box waited inside the wait";
    EXPECT_FALSE(box.isNull() && !closedDuringTheWait) << "no box was shown";
    EXPECT_TRUE(closedDuringTheWait) << "Return did not reach the box";
    EXPECT_TRUE(box.isNull()) << "the box was not done with";
    EXPECT_FALSE(platform::ServingEventsWhileWaiting());
}

// A popup of one of the program's own windows, left open when a wait
// begins. Open, it would get every click and key, wherever they land, and
// the wait drops them: the status item could not be clicked nor a box
// answered until the wait ended. It is closed as the wait begins, and what
// it was opened for does not happen, then or later.
struct OpenPopup {
    const char* name;
    std::function<void(TestWindow&)> open;
};

const OpenPopup kPopups[] = {
    {"TheMenuOfItsMenuBar",
     [](TestWindow& w) {
         QMenuBar* bar = w.widget->menuBar();
         QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(w.content.menu->menuAction()).center());
     }},
    {"ATextFieldsContextMenu",
     [](TestWindow& w) {
         // As the Menu key asks for it.
         w.content.field->setText(QStringLiteral("testo"));
         w.content.field->selectAll();
         const QPoint at = w.content.field->rect().center();
         QContextMenuEvent request(QContextMenuEvent::Keyboard, at, w.content.field->mapToGlobal(at));
         QCoreApplication::sendEvent(w.content.field, &request);
     }},
    {"AComboBoxList",
     [](TestWindow& w) {
         w.content.hour->showPopup();
         // The next hour highlighted, not yet chosen.
         QTest::keyClick(w.content.hour->view(), Qt::Key_Down);
     }},
};

class PopupOpenWhenAWaitBegins : public ::testing::TestWithParam<OpenPopup> {};

TEST_P(PopupOpenWhenAWaitBegins, IsClosedWithoutActingAndTheRestTakesInput)
{
    platform::SetMsgBoxSink({});
    BoxCloser closer;
    TestWindow own(true);
    TestWindow other(false);  // where the status item would be
    own.widget->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(own.widget.data()));
    QSignalSpy triggered(own.content.action, &QAction::triggered);
    GetParam().open(own);
    const QString text = own.content.field->text();
    const QPointer<QWidget> popup = QApplication::activePopupWidget();
    ASSERT_TRUE(popup) << "no popup opened";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.data()));

    bool closedAtTheStart = false;
    QSignalSpy clicked(other.content.button, &QPushButton::clicked);
    bool boxAnswered = false;
    DuringAWait([&] {
        closedAtTheStart = !popup || !popup->isVisible();
        QTest::mouseClick(other.content.button, Qt::LeftButton);
        platform::MsgBox(QStringLiteral("Errore non gestito: prova"));
        if (QMessageBox* box = ShownBox()) {
            QTest::keyClick(box, Qt::Key_Return);
            boxAnswered = !box->isVisible();
        }
    });
    EXPECT_TRUE(closedAtTheStart) << "the popup stayed open in the wait";
    EXPECT_EQ(clicked.count(), 1) << "a click on another window did not reach it during the wait";
    EXPECT_TRUE(boxAnswered) << "a box could not be answered during the wait";

    // Time for anything held back to act.
    QTest::qWait(200);
    EXPECT_FALSE(popup && popup->isVisible()) << "the popup opened again";
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_EQ(own.content.hour->currentIndex(), kHourShown);
    EXPECT_EQ(own.content.field->text(), text);
}

INSTANTIATE_TEST_SUITE_P(Popups, PopupOpenWhenAWaitBegins, ::testing::ValuesIn(kPopups),
                         [](const auto& info) { return std::string(info.param.name); });

// Once the program is ending, a box does not wait for anybody. The end cannot
// be undone in a process: the case runs in a copy of the test program.
TEST(MessageBoxOnceEnding, DoesNotWait)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::SetMsgBoxSink({});
            BoxCloser closer;
            platform::Shell::EndAll();
            QElapsedTimer clock;
            clock.start();
            platform::MsgBox(QStringLiteral("Errore non gestito: prova"));
            if (clock.elapsed() > 1000) {
                std::fprintf(stderr, "the box waited %lld ms\n", static_cast<long long>(clock.elapsed()));
                std::_Exit(1);
            }
            std::_Exit(ShownBox() ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

// Outside a wait, with the program going on, a box waits for its answer.
TEST(MessageBoxOutsideAWait, Waits)
{
    platform::SetMsgBoxSink({});
    bool answered = false;
    QTimer::singleShot(300, [&] {
        if (QMessageBox* box = ShownBox()) {
            answered = true;
            box->done(QMessageBox::Ok);
        }
    });
    BoxCloser closer;
    platform::MsgBox(QStringLiteral("Backup Job x\rLavoro Terminato"));
    EXPECT_TRUE(answered) << "the box returned before it was answered";
}

}  // namespace
