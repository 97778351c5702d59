// Real message boxes on the offscreen platform: a text that looks like markup
// is shown as it stands, each carriage return as a line break; a box that
// does not wait shows once while its text is on show.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "platform/MessageBox.h"

namespace {

const QString kText = QStringLiteral("Backup Job <b>x</b>\rLavoro Terminato");
const QString kShown = QStringLiteral("Backup Job <b>x</b>\nLavoro Terminato");

QMessageBox* ShownBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible())
            return box;
    }
    return nullptr;
}

struct Seen {
    bool found = false;
    Qt::TextFormat boxFormat = Qt::AutoText;
    Qt::TextFormat labelFormat = Qt::AutoText;
    QString labelText;
};

Seen Look(QMessageBox* box)
{
    Seen seen;
    seen.found = true;
    seen.boxFormat = box->textFormat();
    if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        seen.labelFormat = label->textFormat();
        seen.labelText = label->text();
    }
    return seen;
}

struct BoxKind {
    const char* name;
    std::function<void(const QString&)> show;
};

class MessageBoxText : public ::testing::TestWithParam<BoxKind> {};

TEST_P(MessageBoxText, ShowsMarkupAsPlainText)
{
    platform::SetMsgBoxSink({});
    Seen seen;
    // The modal box is looked at from inside its own loop, then closed; a box
    // that never shows ends the wait after a bound.
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QMessageBox* box = ShownBox()) {
            seen = Look(box);
            box->done(QMessageBox::Ok);
            poll.stop();
        } else if (waited.elapsed() > 5000) {
            poll.stop();
        }
    });
    poll.start();
    GetParam().show(kText);
    while (poll.isActive() && waited.elapsed() < 6000)
        QTest::qWait(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_TRUE(seen.found) << "no message box was shown";
    EXPECT_EQ(seen.boxFormat, Qt::PlainText);
    EXPECT_EQ(seen.labelFormat, Qt::PlainText);
    EXPECT_EQ(seen.labelText.toStdString(), kShown.toStdString());
}

INSTANTIATE_TEST_SUITE_P(Boxes, MessageBoxText,
                         ::testing::Values(BoxKind{"Modal", platform::MsgBox},
                                           BoxKind{"NoWait", platform::MsgBoxNoWait}),
                         [](const auto& info) { return std::string(info.param.name); });

// The boxes on show, by their text as shown.
QList<QMessageBox*> ShownBoxes(const QString& text)
{
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->text() == text)
            boxes.append(box);
    }
    return boxes;
}

// Boxes that do not wait, left unanswered; each test answers what it opened.
class UnansweredBoxes : public ::testing::Test {
protected:
    void SetUp() override { platform::SetMsgBoxSink({}); }
    void TearDown() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget))
                box->close();
        Settle();
    }
    static void Settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The same text told again while its box shows opens no second box: the one
// that shows comes to the front. Another text has a box of its own.
TEST_F(UnansweredBoxes, ATextAlreadyShowingIsRaisedNotShownAgain)
{
    platform::MsgBoxNoWait(QStringLiteral("Pelk Backup Job A\rNon esiste più"));
    Settle();
    platform::MsgBoxNoWait(QStringLiteral("Pelk Backup Job B\rNon esiste più"));
    Settle();
    const QList<QMessageBox*> a = ShownBoxes(QStringLiteral("Pelk Backup Job A\nNon esiste più"));
    const QList<QMessageBox*> b = ShownBoxes(QStringLiteral("Pelk Backup Job B\nNon esiste più"));
    ASSERT_EQ(a.size(), 1);
    ASSERT_EQ(b.size(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == b[0]; }, 5000))
        << "the newer box is not in front";

    platform::MsgBoxNoWait(QStringLiteral("Pelk Backup Job A\rNon esiste più"));
    Settle();
    EXPECT_EQ(ShownBoxes(QStringLiteral("Pelk Backup Job A\nNon esiste più")), a) << "a second box of the same text";
    EXPECT_EQ(ShownBoxes(QStringLiteral("Pelk Backup Job B\nNon esiste più")), b);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == a[0]; }, 5000))
        << "the box told again was not raised";
}

// A box that has been answered is gone: its text told again shows anew.
TEST_F(UnansweredBoxes, AnAnsweredBoxCanComeAgain)
{
    const QString text = QStringLiteral("Backup Job Ogni giorno\rErrore");
    const QString shown = QStringLiteral("Backup Job Ogni giorno\nErrore");
    platform::MsgBoxNoWait(text);
    Settle();
    QList<QMessageBox*> boxes = ShownBoxes(shown);
    ASSERT_EQ(boxes.size(), 1);
    QTest::mouseClick(boxes[0]->button(QMessageBox::Ok), Qt::LeftButton);
    Settle();
    ASSERT_TRUE(ShownBoxes(shown).isEmpty()) << "the answer did not close the box";

    platform::MsgBoxNoWait(text);
    Settle();
    EXPECT_EQ(ShownBoxes(shown).size(), 1) << "the text answered once was not shown again";
    platform::MsgBoxNoWait(text);
    Settle();
    EXPECT_EQ(ShownBoxes(shown).size(), 1);
}

}  // namespace
