#pragma once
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

// The designs' text looks, kept whatever the desktop's theme: a size in
// points, black text on the window's own background (labels), black text on
// white (text fields).
void SetPointSize(QWidget* control, int points);
void SetBlackText(QWidget* control);
void SetBlackOnWhite(QWidget* control);

// The text of the selected row of a one-column list, empty when none is selected.
QString SelectedRowText(const QListWidget* list);

}  // namespace platform
