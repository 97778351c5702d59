// Whether a control's whole text shows in its box, and controls that take a
// smaller text size, together, until every one of their texts does.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QWidget>

#include "platform/Controls.h"

namespace {

TEST(ControlsTextFit, ALabelShowsItsWholeTextFromTheWidthItNeeds)
{
    QWidget window;
    QLabel label(QStringLiteral("Username Agent:"), &window);
    platform::SetPixelSize(&label, 16);
    EXPECT_EQ(label.font().pixelSize(), 16);
    label.setGeometry(10, 10, 50, 20);
    EXPECT_FALSE(platform::ShowsWholeText(&label));

    const int needed = platform::WholeTextWidth(&label);
    EXPECT_GE(needed, QFontMetrics(label.font()).horizontalAdvance(label.text()));
    label.resize(needed, 20);
    EXPECT_TRUE(platform::ShowsWholeText(&label));
    label.resize(needed - 1, 20);
    EXPECT_FALSE(platform::ShowsWholeText(&label));
    label.resize(needed, QFontMetrics(label.font()).height() - 1);
    EXPECT_FALSE(platform::ShowsWholeText(&label)) << "cut at the bottom";
}

// Check boxes placed as a row of weekdays, each box running a little under
// the next one: a text that reaches under the next box is overdrawn there.
TEST(ControlsTextFit, ATextUnderTheNextControlDoesNotShowWhole)
{
    QWidget page;
    QCheckBox wednesday(QStringLiteral("Mercoledì"), &page);
    wednesday.setGeometry(139, 183, 100, 22);
    QCheckBox friday(QStringLiteral("Venerdì"), &page);
    friday.setGeometry(231, 183, 100, 22);
    // The largest size at which the text fits in its own box.
    int pixels = 40;
    for (; pixels > 1; --pixels) {
        platform::SetPixelSize(&wednesday, pixels);
        friday.hide();
        const bool ownBox = platform::ShowsWholeText(&wednesday);
        friday.show();
        if (ownBox)
            break;
    }
    ASSERT_GT(pixels, 1);
    QStyleOptionButton option;
    option.initFrom(&wednesday);
    option.text = wednesday.text();
    const QRect room = wednesday.style()->subElementRect(QStyle::SE_CheckBoxContents, &option, &wednesday);
    ASSERT_GT(room.left() + QFontMetrics(wednesday.font()).horizontalAdvance(wednesday.text()), 231 - 139)
        << "at this size the text must reach under the next box for the case to mean anything";
    EXPECT_FALSE(platform::ShowsWholeText(&wednesday));

    platform::ShrinkTextToFit({&wednesday});
    EXPECT_LT(wednesday.font().pixelSize(), pixels);
    EXPECT_TRUE(platform::ShowsWholeText(&wednesday));
    EXPECT_EQ(friday.font(), page.font()) << "only the control that needed it changes";
}

// A column of labels takes one size: the largest at which all texts fit.
TEST(ControlsTextFit, ControlsSeenTogetherShrinkToOneSizeOnlyWhenOneTextDoesNotFit)
{
    QWidget window;
    QLabel ip(QStringLiteral("IP Appliance:"), &window);
    QLabel user(QStringLiteral("Username Agent:"), &window);
    ip.setGeometry(10, 10, 110, 20);
    user.setGeometry(10, 40, 110, 20);

    // Both fit: nothing changes.
    platform::SetPixelSize(&ip, 10);
    platform::SetPixelSize(&user, 10);
    ASSERT_TRUE(platform::ShowsWholeText(&user));
    platform::ShrinkTextToFit({&ip, &user});
    EXPECT_EQ(ip.font().pixelSize(), 10);
    EXPECT_EQ(user.font().pixelSize(), 10);

    // One does not: both take the size at which the wider one fits.
    platform::SetPixelSize(&ip, 16);
    platform::SetPixelSize(&user, 16);
    ASSERT_FALSE(platform::ShowsWholeText(&user));
    platform::ShrinkTextToFit({&ip, &user});
    const int pixels = user.font().pixelSize();
    EXPECT_LT(pixels, 16);
    EXPECT_EQ(ip.font().pixelSize(), pixels) << "one size for the column";
    EXPECT_TRUE(platform::ShowsWholeText(&ip));
    EXPECT_TRUE(platform::ShowsWholeText(&user));
    QFont larger = user.font();
    larger.setPixelSize(pixels + 1);
    EXPECT_GT(QFontMetrics(larger).horizontalAdvance(user.text()), user.contentsRect().width())
        << "the largest size that fits";
}

// Tabs wider together than their panel are squeezed and their texts cut.
TEST(ControlsTextFit, TabsThatDoNotFitTheirPanelTakeASmallerSize)
{
    QTabWidget panel;
    panel.setUsesScrollButtons(false);
    for (const char* title : {"Directory da Backuppare", "Directory da Escludere", "Date e Ore"})
        panel.addTab(new QWidget, QString::fromUtf8(title));
    panel.resize(462, 227);
    platform::SetPixelSize(panel.tabBar(), 24);
    ASSERT_GT(panel.tabBar()->sizeHint().width(), 462);
    EXPECT_FALSE(platform::ShowsWholeText(panel.tabBar()));

    platform::ShrinkTextToFit({panel.tabBar()});
    EXPECT_TRUE(platform::ShowsWholeText(panel.tabBar()));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_GE(panel.tabBar()->width(), panel.tabBar()->sizeHint().width()) << "no tab squeezed";
}

}  // namespace
