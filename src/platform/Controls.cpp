#include "platform/Controls.h"

#include <QFont>
#include <QPalette>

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
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    setPlainText(shown);
    shown_ = toPlainText();
    moveCursor(QTextCursor::End);
}

ProgressWheel::ProgressWheel(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 0);
    setTextVisible(false);
}

void SetPointSize(QWidget* control, int points)
{
    QFont font = control->font();
    font.setPointSize(points);
    control->setFont(font);
}

void SetBlackText(QWidget* control)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    control->setPalette(palette);
}

void SetBlackOnWhite(QWidget* control)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    control->setPalette(palette);
}

QString SelectedRowText(const QListWidget* list)
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

}  // namespace platform
