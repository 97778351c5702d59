// How a folder drop is taken: the editor only reads the dropped folder's
// path, so the drop must never tell the source to move (remove) the folder.
#include "test_job_editor_drive.h"

using namespace editortest;

namespace {

// Sends a drag that offers `actions` and proposes a move (the Shift key asks
// for one); returns the action that each step took, or none when refused.
QList<Qt::DropAction> DragProposingMove(QAbstractItemView* list, const QList<QUrl>& items, Qt::DropActions actions)
{
    QWidget* target = list->viewport();
    QMimeData data;
    data.setUrls(items);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    QList<Qt::DropAction> taken;
    for (QDropEvent* event : {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop}) {
        EXPECT_EQ(event->proposedAction(), Qt::MoveAction);
        event->ignore();
        QApplication::sendEvent(target, event);
        taken.append(event->isAccepted() ? event->dropAction() : Qt::IgnoreAction);
    }
    return taken;
}

class FolderDropAction : public EditorFixture {};

TEST_F(FolderDropAction, AFolderDropIsTakenAsACopyNeverAsAMove)
{
    class FrmBackupJob* editor = PressNuovoBackup();
    ASSERT_NE(editor, nullptr);
    const QString folder = MakeFolder("Progetti");
    const QList<Qt::DropAction> asCopy = {Qt::CopyAction, Qt::CopyAction, Qt::CopyAction};
    EXPECT_EQ(DragProposingMove(editor->ListBox3(), {Local(folder)}, Qt::CopyAction | Qt::MoveAction), asCopy);
    ShowPage(editor->TabPanel1(), 1);
    EXPECT_EQ(DragProposingMove(editor->ListExclude(), {Local(folder)}, Qt::CopyAction | Qt::MoveAction), asCopy);
    EXPECT_EQ(Rows(editor->ListBox3()), QStringList{folder + "/"});
    EXPECT_EQ(Rows(editor->ListExclude()), QStringList{folder + "/"});

    // A drag that can only be a move is refused and adds nothing.
    const QList<Qt::DropAction> refused = {Qt::IgnoreAction, Qt::IgnoreAction, Qt::IgnoreAction};
    EXPECT_EQ(DragProposingMove(editor->ListExclude(), {Local(folder)}, Qt::MoveAction), refused);
    EXPECT_EQ(editor->ListExclude()->count(), 1);
}

}  // namespace
