#include "platform/ServeWithoutInput.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "platform/Windows.h"

namespace platform {
namespace {

int servingDepth = 0;

// Input only when it comes from the window system: the program's own events
// (a window it closes, a key it sends) pass.
bool isSpontaneousInput(QEvent::Type type)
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
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// Input however it is sent: Qt sends these as its own events, but only ever
// because of the user's keys (a shortcut, an input method's text) or a drag.
bool isInputAlways(QEvent::Type type)
{
    switch (type) {
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// Whether `widget` is, or lies in, a FrameworkWindow. A popup (a combo box's
// list, a context menu) lies in the window of the widget it was opened from,
// a menu in the windows of the bars and menus that show it.
bool inFrameworkWindow(const QWidget* widget, int depth = 0)
{
    constexpr int kDeepest = 8;  // menus in menus; no loop goes on for ever
    if (!widget || depth > kDeepest)
        return false;
    const QWidget* window = widget->window();
    if (IsFrameworkWindow(window))
        return true;
    if (const auto* menu = qobject_cast<const QMenu*>(window)) {
        for (const QObject* shownIn : menu->menuAction()->associatedObjects()) {
            const auto* bar = qobject_cast<const QWidget*>(shownIn);
            if (bar && bar != menu && inFrameworkWindow(bar, depth + 1))
                return true;
        }
    }
    return window->windowType() == Qt::Popup && inFrameworkWindow(window->parentWidget(), depth + 1);
}

// Whether what `receiver` does for the user belongs to a FrameworkWindow: a
// widget by its window, an action (getting a shortcut) by the widgets that
// show it, anything else (a QShortcut) by the widget it belongs to.
bool belongsToFrameworkWindow(const QObject* receiver)
{
    if (receiver->isWidgetType())
        return inFrameworkWindow(static_cast<const QWidget*>(receiver));
    if (const auto* action = qobject_cast<const QAction*>(receiver)) {
        for (const QObject* shownIn : action->associatedObjects())
            if (shownIn->isWidgetType() && inFrameworkWindow(static_cast<const QWidget*>(shownIn)))
                return true;
        return false;
    }
    for (const QObject* owner = receiver->parent(); owner; owner = owner->parent())
        if (owner->isWidgetType())
            return inFrameworkWindow(static_cast<const QWidget*>(owner));
    return false;
}

// While a popup is open, Qt gives it every click and key, wherever they
// land. A popup of the program's own windows (a menu, a context menu, a
// combo box's list) would take them all for the whole wait and drop them:
// the status item's menu could not open, a message box could not be
// answered, the popup itself could not be closed. It is closed the way a
// click elsewhere closes it, so what it was opened for does not happen.
void closeOwnPopups()
{
    if (!QApplication::activePopupWidget())
        return;
    QList<QPointer<QWidget>> popups;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowType() == Qt::Popup && widget->isVisible() && inFrameworkWindow(widget))
            popups.append(widget);
    for (const QPointer<QWidget>& popup : popups) {
        if (popup && popup->isVisible())
            popup->close();
        if (popup && popup->isVisible())
            popup->hide();
    }
}

class InputDropper : public QObject {
protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (!isInputAlways(type) && !(event->spontaneous() && isSpontaneousInput(type)))
            return false;
        // A window-system window hands its input on to the widget it shows,
        // which is judged then; a shortcut goes to its action directly.
        if (!receiver->isWidgetType() && type != QEvent::Shortcut)
            return false;
        if (!belongsToFrameworkWindow(receiver))
            return false;
        // Not taken: a close is refused, a drag is not accepted.
        event->ignore();
        return true;
    }
};

}  // namespace

void ServeEventsDroppingInput(QEventLoop::ProcessEventsFlags flags)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    closeOwnPopups();
    InputDropper dropper;
    application->installEventFilter(&dropper);
    struct Serving {
        Serving() { ++servingDepth; }
        ~Serving() { --servingDepth; }
    } serving;
    QCoreApplication::processEvents(flags & ~QEventLoop::ExcludeUserInputEvents);
    application->removeEventFilter(&dropper);
}

bool ServingEventsWhileWaiting() { return servingDepth > 0; }

}  // namespace platform
