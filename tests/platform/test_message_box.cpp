// Real message boxes on the offscreen platform: a text that looks like markup
// is shown as it stands, each carriage return as a line break.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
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

}  // namespace
