#include "platform/FolderDropList.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QSet>

namespace platform {
namespace {
QSet<QString>& registeredTypes()
{
    static QSet<QString> types;
    return types;
}
}  // namespace

void RegisterFileType(const QString& name) { registeredTypes().insert(name); }

bool IsFileTypeRegistered(const QString& name) { return registeredTypes().contains(name); }

QString FolderPathOf(const QUrl& item)
{
    if (!item.isLocalFile())
        return {};
    const QFileInfo info(item.toLocalFile());
    if (!info.isDir())
        return {};
    QString path = QDir::cleanPath(info.absoluteFilePath());
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

FolderDropList::FolderDropList(QWidget* parent) : QListWidget(parent)
{
    // Rows are neither dragged out nor reordered; drops are handled here alone.
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void FolderDropList::AcceptFileDrop(const QString& fileType)
{
    acceptsFolders_ = fileType == kFolderFileType && IsFileTypeRegistered(fileType);
    setAcceptDrops(acceptsFolders_);
    viewport()->setAcceptDrops(acceptsFolders_);
}

// The folders of a drag, or nothing when the list takes no folders or the
// drag's first item is not one: the first item decides, as only it is used.
QStringList FolderDropList::acceptedFolders(const QMimeData* data) const
{
    if (!acceptsFolders_ || !data || !data->hasUrls())
        return {};
    const QList<QUrl> items = data->urls();
    if (items.isEmpty() || FolderPathOf(items.first()).isEmpty())
        return {};
    QStringList folders;
    for (const QUrl& item : items) {
        const QString path = FolderPathOf(item);
        if (!path.isEmpty())
            folders.append(path);
    }
    return folders;
}

// A dropped folder is only read: the drag is taken as a copy, whatever the
// source proposes, so that no source ever removes the folder after a "move".
// A drag that cannot be a copy is refused.
bool FolderDropList::acceptAsCopy(QDropEvent* event) const
{
    if (!(event->possibleActions() & Qt::CopyAction) || acceptedFolders(event->mimeData()).isEmpty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

void FolderDropList::dragEnterEvent(QDragEnterEvent* event) { acceptAsCopy(event); }

void FolderDropList::dragMoveEvent(QDragMoveEvent* event) { acceptAsCopy(event); }

void FolderDropList::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void FolderDropList::dropEvent(QDropEvent* event)
{
    if (!acceptAsCopy(event))
        return;
    emit DropObject(acceptedFolders(event->mimeData()));
}

void FolderDropList::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    emit DoubleClick();
}

}  // namespace platform
