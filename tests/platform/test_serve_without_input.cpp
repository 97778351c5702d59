// The wait that serves events while a command runs: the user's input to the
// program's own windows (FrameworkWindow) is thrown away, everything else
// takes its input as usual, and no message box waits inside it. Input is
// given the way QTest gives it (spontaneous events, shortcuts through Qt's
// shortcut map) from a handler served inside the wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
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

// What each test window holds: a text field, a button, and a menu bar whose
// menu (made without a parent, as shared menus are) holds an action with a
// shortcut.
struct Content {
    QLineEdit* field = nullptr;
    QPushButton* button = nullptr;
    QMenu* menu = nullptr;
    QAction* action = nullptr;
};

Content Fill(QMainWindow* window, std::unique_ptr<QMenu>& menu)
{
    Content content;
    auto* central = new QWidget(window);
    window->setCentralWidget(central);
    content.field = new QLineEdit(central);
    content.field->setGeometry(10, 10, 150, 22);
    content.button = new QPushButton(QStringLiteral("Salva"), central);
    content.button->setGeometry(10, 40, 80, 22);
    menu = std::make_unique<QMenu>(QStringLiteral("File"));
    content.menu = menu.get();
    content.action = menu->addAction(QStringLiteral("Quit"));
    content.action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    auto* bar = new QMenuBar(window);
    bar->setNativeMenuBar(false);
    bar->addMenu(content.menu);
    window->setMenuBar(bar);
    window->resize(300, 200);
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
         // Opened before the wait, chosen during it.
         w.content.menu->popup(w.widget->mapToGlobal(QPoint(10, 30)));
         if (!QTest::qWaitForWindowExposed(w.content.menu))
             return false;
         const QPoint entry = w.content.menu->actionGeometry(w.content.action).center();
         DuringAWait([&] { QTest::mouseClick(w.content.menu, Qt::LeftButton, {}, entry); });
         w.content.menu->hide();
         return triggered.count() == 1;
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
