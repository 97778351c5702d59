#include "platform/MessageBox.h"

#include <QDesktopServices>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <memory>

#include "platform/ServeWithoutInput.h"
#include "platform/Shell.h"

namespace platform {
namespace {
std::function<void(const QString&)>& msgBoxSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}
std::function<void(const QString&)>& showUrlSink()
{
    static std::function<void(const QString&)> sink;
    return sink;
}

QString Shown(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// The boxes showing, by their text.
QHash<QString, QPointer<QMessageBox>>& showingBoxes()
{
    static QHash<QString, QPointer<QMessageBox>> boxes;
    return boxes;
}

// Keeps `box` as the one that shows `text`, until it is gone.
void Remember(const QString& text, QMessageBox* box)
{
    showingBoxes().insert(text, box);
    QObject::connect(box, &QObject::destroyed, [text, box] {
        const auto found = showingBoxes().constFind(text);
        if (found != showingBoxes().constEnd() && (found->isNull() || found->data() == box))
            showingBoxes().remove(text);
    });
}

// The box that shows `text` now; none once it has been answered (closed).
QMessageBox* ShowingBox(const QString& text)
{
    const auto found = showingBoxes().constFind(text);
    if (found == showingBoxes().constEnd())
        return nullptr;
    QMessageBox* box = found->data();
    if (!box || !box->isVisible()) {
        showingBoxes().remove(text);
        return nullptr;
    }
    return box;
}

// A box shows its text as it stands: a name such as "<b>x</b>" is text, not markup.
QMessageBox* NewBox(const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString(), QString(), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText);
    box->setText(Shown(text));
    return box;
}
}  // namespace

void MsgBox(const QString& text)
{
    // A box that waited inside a wait that serves events (a command under
    // way, a pause) would hold that wait, and whatever waits on it, until
    // someone answered; once the program is ending, nobody will.
    if (ServingEventsWhileWaiting() || Shell::Ending()) {
        MsgBoxNoWait(text);
        return;
    }
    if (msgBoxSink()) {
        msgBoxSink()(text);
        return;
    }
    const std::unique_ptr<QMessageBox> box(NewBox(text));
    // A box that waits is shown all the same; one that does not raises it.
    if (!ShowingBox(text))
        Remember(text, box.get());
    box->exec();
}

void MsgBoxNoWait(const QString& text)
{
    if (msgBoxSink()) {
        msgBoxSink()(text);
        return;
    }
    // Told again while it still shows, as a job that fails day after day
    // with nobody there: the box that shows comes to the front, rather than
    // one more of the same piling up behind it.
    if (QMessageBox* shown = ShowingBox(text)) {
        shown->setWindowState(shown->windowState() & ~Qt::WindowMinimized);
        shown->raise();
        shown->activateWindow();
        return;
    }
    QMessageBox* box = NewBox(text);
    Remember(text, box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void SetMsgBoxSink(std::function<void(const QString&)> sink) { msgBoxSink() = std::move(sink); }

void ShowURL(const QString& url)
{
    // A page asked for by code that ran on after the program began to end
    // (a box returns when the event loops are told to exit) would open in
    // the browser after the program is gone.
    if (Shell::Ending())
        return;
    if (showUrlSink()) {
        showUrlSink()(url);
        return;
    }
    QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}

void SetShowURLSink(std::function<void(const QString&)> sink) { showUrlSink() = std::move(sink); }

}  // namespace platform
