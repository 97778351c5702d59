// The status item's title "[Pelk]" as the status area shows it: drawn for the
// slot it is given, not shrunk from a picture of another size.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <ostream>
#include <string>

#include "platform/StatusItem.h"

namespace {

const QString kTitle = QStringLiteral("[Pelk]");

// The box of the dark (text) pixels of a picture.
QRect Ink(const QImage& image)
{
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 128 && qGray(pixel) < 160)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

// What the status area does with the icon: it paints it into its slot.
QImage PaintedInSlot(const QIcon& icon, const QSize& slot)
{
    QImage image(slot, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(0, 0), slot));
    painter.end();
    return image;
}

struct SlotCase {
    const char* name;
    QSize slot;
};

// Failure messages name the case rather than dump its bytes.
void PrintTo(const SlotCase& slotCase, std::ostream* out) { *out << slotCase.name; }

class TitleIconSlot : public ::testing::TestWithParam<SlotCase> {};

TEST_P(TitleIconSlot, TheTitleFillsTheSlotItIsGiven)
{
    // One icon for every size: the status area may change its slot at any time.
    static const QIcon icon = platform::TitleIcon(kTitle);
    const QSize slot = GetParam().slot;

    EXPECT_EQ(icon.pixmap(slot).size(), slot) << "a picture of the size asked, not a smaller one";

    const QImage image = PaintedInSlot(icon, slot);
    const QRect ink = Ink(image);
    ASSERT_FALSE(ink.isEmpty()) << "no text drawn";
    // Nothing is cut off at the edges...
    EXPECT_GT(ink.left(), 0);
    EXPECT_GT(ink.top(), 0);
    EXPECT_LT(ink.right(), slot.width() - 1);
    EXPECT_LT(ink.bottom(), slot.height() - 1);
    // ... and the text is as large as the slot allows: it fills the slot's
    // width or its height.
    const double filled = std::max(double(ink.width()) / slot.width(), double(ink.height()) / slot.height());
    EXPECT_GE(filled, 0.8) << "ink " << ink.width() << "x" << ink.height() << " in " << slot.width() << "x"
                           << slot.height();
}

INSTANTIATE_TEST_SUITE_P(
    Slots, TitleIconSlot,
    ::testing::Values(SlotCase{"TrayerDefault22x30", {22, 30}}, SlotCase{"Square22", {22, 22}},
                      SlotCase{"MenuIcon16", {16, 16}}, SlotCase{"TitleSlot47x22", {47, 22}},
                      SlotCase{"TitleSlot66x30", {66, 30}}, SlotCase{"TitleSlot101x46", {101, 46}},
                      SlotCase{"WidePanel200x30", {200, 30}}),
    [](const ::testing::TestParamInfo<SlotCase>& info) { return std::string(info.param.name); });

// An XEmbed tray host gives the item the width it asks for; at that width the
// title reads at a glance on a panel of the usual heights.
TEST(TitleSlot, TheWidthAskedForShowsTheTitleAtAReadableSize)
{
    const QIcon icon = platform::TitleIcon(kTitle);
    for (int height : {22, 24, 30, 46}) {
        SCOPED_TRACE(height);
        const QSize slot(platform::TitleSlotWidth(kTitle, height), height);
        EXPECT_GT(slot.width(), height) << "a word needs a slot wider than it is high";
        const QRect ink = Ink(PaintedInSlot(icon, slot));
        EXPECT_GE(ink.height(), height / 2) << "ink " << ink.width() << "x" << ink.height();
        EXPECT_GE(ink.width(), slot.width() * 3 / 4) << "no room wasted beside the title";
    }
}

}  // namespace
