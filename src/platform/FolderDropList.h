#pragma once
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace platform {

// The framework's file types, registered once at start-up by name. The one
// kind this platform layer can recognise in a drag is the folder type.
inline const QString kFolderFileType = QStringLiteral("special/folder");
void RegisterFileType(const QString& name);
bool IsFileTypeRegistered(const QString& name);

// The POSIX path of a dragged item when it is a local folder: its absolute
// path ending in "/"; empty for a plain file, a missing path or a remote URL.
QString FolderPathOf(const QUrl& item);

// A one-column list that takes dropped folders. It accepts nothing until told
// which file type to accept; a drag whose first item is not of that type is
// refused and never reaches DropObject.
class FolderDropList : public QListWidget {
    Q_OBJECT
public:
    explicit FolderDropList(QWidget* parent = nullptr);

    // Accepts drops of the registered folder type; any other type accepts nothing.
    void AcceptFileDrop(const QString& fileType);
    bool AcceptsFolders() const { return acceptsFolders_; }

signals:
    // The POSIX folder paths of the dropped items, in the drag's order.
    void DropObject(const QStringList& folderPaths);
    // A double-click anywhere on the list.
    void DoubleClick();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QStringList acceptedFolders(const QMimeData* data) const;
    bool acceptAsCopy(QDropEvent* event) const;
    bool acceptsFolders_ = false;
};

}  // namespace platform
