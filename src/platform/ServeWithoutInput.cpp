#include "platform/ServeWithoutInput.h"

#include <QCoreApplication>
#include <QEvent>

namespace platform {
namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::Gesture:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// Only what comes from the window system is input; the program's own events
// (a window it closes, a key it sends) pass.
class InputDropper : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->spontaneous() && isUserInput(event->type());
    }
};

}  // namespace

void ServeEventsDroppingInput(QEventLoop::ProcessEventsFlags flags)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    InputDropper dropper;
    application->installEventFilter(&dropper);
    QCoreApplication::processEvents(flags & ~QEventLoop::ExcludeUserInputEvents);
    application->removeEventFilter(&dropper);
}

}  // namespace platform
