#include "platform/Windows.h"

#include <QHash>
#include <QPointer>

namespace platform {
namespace {
QHash<QString, QPointer<QWidget>>& openWindows()
{
    static QHash<QString, QPointer<QWidget>> windows;
    return windows;
}
}  // namespace

QWidget* WindowRegistry::Find(const char* className)
{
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
        if (it->data() == window || it->isNull())
            it = openWindows().erase(it);
        else
            ++it;
    }
}

void WindowRegistry::CloseAll()
{
    const auto windows = openWindows();
    openWindows().clear();
    for (const auto& window : windows)
        delete window.data();
}

}  // namespace platform
