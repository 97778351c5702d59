#pragma once
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QString>

namespace platform {

// The framework's text area: Text is the whole text exactly as set, carriage
// returns included; the widget shows each carriage return as a line break.
class TextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;
    QString Text() const;
    void SetText(const QString& text);
    void AppendText(const QString& text) { SetText(Text() + text); }

private:
    QString text_;     // the text as set
    QString shown_;    // what the widget showed for it, to notice typing
};

// The framework's progress wheel: an endless busy bar, hidden until asked for.
class ProgressWheel : public QProgressBar {
    Q_OBJECT
public:
    explicit ProgressWheel(QWidget* parent = nullptr);
};

// The designs' text sizes were points on a platform where a point is a
// pixel; here they are pixels, as the designs' sizes and places are.
void SetPixelSize(QWidget* control, int pixels);

// Black text on white, whatever the desktop's theme (the designs' text fields).
void SetBlackOnWhite(QWidget* control);

// The width at which a label shows its whole text in its font.
int WholeTextWidth(const QLabel* label);

// A label's width in a design that lets it widen, when its text needs it, up
// to `room` (where the control on its right begins), never below `width`.
int LabelWidthUpTo(const QLabel* label, int width, int room);

// Whether a control's whole text shows inside its box, as its style draws it,
// and short of any sibling placed over the box's right part: a label's, a
// button's or a check box's text, a group box's title, each tab of a tab bar.
// A control of another kind, or without text, shows it whole.
bool ShowsWholeText(const QWidget* control);

// Controls seen together (a column of labels, a row of buttons) of which one
// does not show its whole text take one size: the largest pixel size, below
// the smallest they have, at which every text shows whole. Their boxes stay
// as they are. Controls that all show their texts keep their sizes.
void ShrinkTextToFit(const QList<QWidget*>& controls);

// The text of the selected row of a one-column list, empty when none is selected.
QString SelectedRowText(const QListWidget* list);

}  // namespace platform
