// The parameters window's text sizes and places: the design's sizes as pixels,
// labels that widen only into the room before the fields, nothing else moved.
// (Whole texts and contrast, for every window: tests/jobs/test_window_texts.cpp.)
#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "settings/FrmPref.h"

namespace {

class FrmPrefLook : public pelktest::AgentFixture {};

QRect InWindow(const QWidget* window, const QWidget* control)
{
    return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

TEST_F(FrmPrefLook, FieldsAndButtonKeepTheDesignsPlacesAndTwelvePixelText)
{
    class FrmPref* pref = FrmPref();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pref));
    EXPECT_EQ(InWindow(pref, pref->GroupBox1()), QRect(20, 14, 260, 156));
    EXPECT_EQ(InWindow(pref, pref->TxtIP()), QRect(135, 36, 128, 22));
    EXPECT_EQ(InWindow(pref, pref->TxtUser()), QRect(135, 69, 128, 22));
    EXPECT_EQ(InWindow(pref, pref->TxtPassword()), QRect(135, 103, 128, 22));
    EXPECT_EQ(InWindow(pref, pref->CmdSave()), QRect(194, 136, 69, 20));
    for (QWidget* control : std::initializer_list<QWidget*>{pref->TxtIP(), pref->TxtUser(), pref->TxtPassword(),
                                                             pref->CmdSave()})
        EXPECT_EQ(control->font().pixelSize(), 12) << control->objectName().toStdString();
}

// A label starts where the design puts it and may widen up to the fields at
// x 135. The column of labels is 12 pixels high, or the largest smaller size
// at which each of their texts fits in that room.
TEST_F(FrmPrefLook, LabelsTakeTheLargestSizeUpToTwelvePixelsThatFitsBeforeTheFields)
{
    class FrmPref* pref = FrmPref();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pref));
    const struct {
        QLabel* label;
        int top;
    } labels[] = {{pref->StaticText1(), 37}, {pref->StaticText2(), 71}, {pref->StaticText3(), 104}};
    const int pixels = pref->StaticText1()->font().pixelSize();
    ASSERT_GE(pixels, 1);
    EXPECT_LE(pixels, 12);
    bool largerFitsAll = true;
    for (const auto& [label, top] : labels) {
        SCOPED_TRACE(label->text().toStdString());
        const QRect place = InWindow(pref, label);
        EXPECT_EQ(place.topLeft(), QPoint(30, top));
        EXPECT_EQ(place.height(), 20);
        EXPECT_GE(place.width(), 100);
        EXPECT_LE(place.right(), 134) << "the label reaches into the field";

        EXPECT_EQ(label->font().pixelSize(), pixels) << "one size for the column";
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), label->contentsRect().width());
        QFont larger = label->font();
        larger.setPixelSize(pixels + 1);
        largerFitsAll = largerFitsAll && QFontMetrics(larger).horizontalAdvance(label->text()) <= 135 - 30;
    }
    if (pixels < 12)
        EXPECT_FALSE(largerFitsAll) << "the labels would have fitted at " << pixels + 1 << " px";
}

}  // namespace
