/*
 * Helpers for the editor's controls: a text area that hands back its text as set unless the user
 * edited it, an indeterminate progress bar, font and colour setters, and checks of whether a
 * control shows its whole text. ShrinkTextToFit uses those checks to step a group's font size down
 * one pixel at a time until all fit. Text is measured with the control's font metrics against the
 * room its style gives it, less what a visible overlapping sibling to its right covers.
 */
#include "platform/Controls.h"

#include <QCheckBox>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>
#include <limits>

namespace platform {

QString TextArea::Text() const
{
    const QString now = toPlainText();
    // What the user typed since the last SetText wins over the text as set.
    return now == shown_ ? text_ : now;
}

void TextArea::SetText(const QString& text)
{
    text_ = text;
    QString shown = text;
    // The pairs go first, so "\r\n" becomes one "\n" and not two.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setPlainText(shown);
    // Read back from the widget, so Text compares like with like.
    shown_ = toPlainText();
    moveCursor(QTextCursor::End);
}

ProgressWheel::ProgressWheel(QWidget* parent) : QProgressBar(parent)
{
    // A range of 0..0 makes the bar a busy indicator with no value.
    setRange(0, 0);
    setTextVisible(false);
}

void SetPixelSize(QWidget* control, int pixels)
{
    QFont font = control->font();
    font.setPixelSize(pixels);
    control->setFont(font);
}

void SetBlackOnWhite(QWidget* control)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    control->setPalette(palette);
}

namespace {

// Where a label draws its text: inside its contents, its margin and its indent.
QRect LabelTextRoom(const QLabel* label)
{
    const int margin = label->margin();
    QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    // A negative indent is taken as none.
    const int indent = std::max(label->indent(), 0);
    const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
    // The indent applies only on the side the text aligns to; on an axis where the text is centred
    // it takes no room.
    if (align & Qt::AlignLeft)
        room.setLeft(room.left() + indent);
    else if (align & Qt::AlignRight)
        room.setRight(room.right() - indent);
    if (align & Qt::AlignTop)
        room.setTop(room.top() + indent);
    else if (align & Qt::AlignBottom)
        room.setBottom(room.bottom() - indent);
    return room;
}

// Whether a text fits in its room within the control, short of any sibling
// placed over the control's right part: that sibling covers or overdraws it.
bool Holds(const QWidget* control, QRect room, const QSize& text)
{
    if (const QWidget* parent = control->parentWidget()) {
        for (const QObject* child : parent->children()) {
            const auto* sibling = qobject_cast<const QWidget*>(child);
            if (!sibling || sibling == control || sibling->isWindow() || !sibling->isVisibleTo(parent))
                continue;
            const QRect other = sibling->geometry();
            // Example: control at x = 10, an overlapping sibling whose left is 70: the room's
            // right edge is clipped to 70 - 10 - 1 = 59, in the control's own coordinates.
            if (other.intersects(control->geometry()) && other.left() > control->x())
                room.setRight(std::min(room.right(), other.left() - control->x() - 1));
        }
    }
    return text.width() <= room.width() && text.height() <= room.height();
}

QStyleOptionButton ButtonOption(const QAbstractButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        if (push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->menu())
            option.features |= QStyleOptionButton::HasMenu;
    }
    return option;
}

}  // namespace

int WholeTextWidth(const QLabel* label)
{
    const QSize text = label->fontMetrics().size(0, label->text());
    // The label width the text needs: the text's width plus what the label spends outside its text
    // room (frame, margin, indent).
    return text.width() + label->width() - LabelTextRoom(label).width();
}

int LabelWidthUpTo(const QLabel* label, int width, int room)
{
    // At least `width`, at most `room`; std::clamp needs width <= room.
    return std::clamp(WholeTextWidth(label), width, room);
}

bool ShowsWholeText(const QWidget* control)
{
    const QFontMetrics metrics = control->fontMetrics();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text().isEmpty() || Holds(label, LabelTextRoom(label), metrics.size(0, label->text()));
    if (const auto* box = qobject_cast<const QCheckBox*>(control)) {
        const QStyleOptionButton option = ButtonOption(box);
        const QRect room = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        // Measured with the mnemonic flag, so the "&" of a shortcut is not counted as a character.
        return box->text().isEmpty() || Holds(box, room, metrics.size(Qt::TextShowMnemonic, box->text()));
    }
    if (const auto* button = qobject_cast<const QPushButton*>(control)) {
        const QStyleOptionButton option = ButtonOption(button);
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return button->text().isEmpty() || Holds(button, room, metrics.size(Qt::TextShowMnemonic, button->text()));
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (group->isCheckable())
            option.subControls |= QStyle::SC_GroupBoxCheckBox;
        if (group->isFlat())
            option.features |= QStyleOptionFrame::Flat;
        const QRect title =
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        // Whole when the style places the title inside the box's width.
        return group->title().isEmpty() || (title.left() >= 0 && title.right() < group->width());
    }
    if (const auto* bar = qobject_cast<const QTabBar*>(control)) {
        // Tabs wider together than their room are squeezed and cut. In a tab
        // panel the room is the panel's width, known before the bar is laid out.
        const auto* panel = qobject_cast<const QTabWidget*>(bar->parentWidget());
        return bar->sizeHint().width() <= (panel ? panel->width() : bar->width());
    }
    return true;
}

void ShrinkTextToFit(const QList<QWidget*>& controls)
{
    auto allWhole = [&controls] {
        return std::all_of(controls.begin(), controls.end(), [](const QWidget* c) { return ShowsWholeText(c); });
    };
    if (controls.isEmpty() || allWhole())
        return;
    // Starts from the smallest pixel size among the controls, so all of them end up at the same
    // size.
    int pixels = std::numeric_limits<int>::max();
    for (const QWidget* control : controls)
        pixels = std::min(pixels, QFontInfo(control->font()).pixelSize());
    // One pixel at a time down to 1; if nothing fits even then, the controls are left at 1 pixel.
    while (--pixels >= 1) {
        for (QWidget* control : controls) {
            QFont font = control->font();
            font.setPixelSize(pixels);
            control->setFont(font);
        }
        if (allWhole())
            return;
    }
}

QString SelectedRowText(const QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // The first selected item's text; empty when nothing is selected.
    return selected.isEmpty() ? QString() : selected.first()->text();
}

}  // namespace platform
