/*
 * Keeps two process-wide lists: the open window of each class, by class name, and the windows
 * marked as framework windows for as long as their mark lives.
 */
#include "platform/Windows.h"

#include <QHash>
#include <QPointer>
#include <QSet>

namespace platform {
namespace {
QHash<QString, QPointer<QWidget>>& openWindows()
{
    static QHash<QString, QPointer<QWidget>> windows;
    return windows;
}

QSet<const QWidget*>& frameworkWindows()
{
    static QSet<const QWidget*> windows;
    return windows;
}
}  // namespace

QWidget* WindowRegistry::Find(const char* className)
{
    // A destroyed window leaves a null QPointer, so Find gives nullptr for it, as for a class that
    // was never registered.
    auto it = openWindows().find(QString::fromLatin1(className));
    return it == openWindows().end() ? nullptr : it->data();
}

void WindowRegistry::Register(const char* className, QWidget* window)
{
    openWindows().insert(QString::fromLatin1(className), window);
}

void WindowRegistry::Forget(QWidget* window)
{
    for (auto it = openWindows().begin(); it != openWindows().end();) {
        // Also drops entries whose window is already gone.
        if (it->data() == window || it->isNull())
            it = openWindows().erase(it);
        else
            ++it;
    }
}

bool IsFrameworkWindow(const QWidget* window) { return window && frameworkWindows().contains(window); }

FrameworkWindowMark::FrameworkWindowMark(const QWidget* window) : window_(window)
{
    frameworkWindows().insert(window_);
}

FrameworkWindowMark::~FrameworkWindowMark() { frameworkWindows().remove(window_); }

void WindowRegistry::CloseAll()
{
    // The registry is emptied before any window is deleted, so code run during a deletion finds no
    // window through Find.
    const auto windows = openWindows();
    openWindows().clear();
    for (const auto& window : windows)
        delete window.data();
}

}  // namespace platform
