#pragma once
#include <QCloseEvent>
#include <QString>
#include <QWidget>

#include "platform/Exceptions.h"

namespace platform {

// Each window class has at most one open instance. Finding it creates nothing;
// closing a window forgets it, so the next use of its accessor builds a fresh one.
class WindowRegistry {
public:
    static QWidget* Find(const char* className);
    static void Register(const char* className, QWidget* window);
    static void Forget(QWidget* window);
    // Closes every open window at once (tests start each case from none).
    static void CloseAll();
};

// True for a window built by FrameworkWindow (the program's own windows), as
// against message boxes, menus and anything else Qt or the desktop shows.
bool IsFrameworkWindow(const QWidget* window);

// Counts its window among the FrameworkWindow windows for as long as it lives.
class FrameworkWindowMark {
public:
    explicit FrameworkWindowMark(const QWidget* window);
    ~FrameworkWindowMark();
    FrameworkWindowMark(const FrameworkWindowMark&) = delete;
    FrameworkWindowMark& operator=(const FrameworkWindowMark&) = delete;

private:
    const QWidget* window_;
};

// A window built in the framework's order: design, controls with their
// handlers, each control's own Open handler, then the window's Open handler.
// It is its class's open instance from the start of the building, so code run
// by its Open handler reaches this same window through the accessor.
template <class Base>
class FrameworkWindow : public Base {
public:
    using Base::Base;

    // Builds the window once, right after the accessor registered it.
    void Build()
    {
        Layout();
        CreateControls();
        OpenControls();
        opening_ = true;
        hiddenDuringOpen_ = false;
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{opening_};
        Event_Open();
        if (visibleOnCreation_ && !hiddenDuringOpen_)
            this->show();
    }

    // Ends the window: no longer the open instance; deleted by the event loop.
    void Close()
    {
        WindowRegistry::Forget(this);
        this->setAttribute(Qt::WA_DeleteOnClose);
        closing_ = true;
        this->QWidget::close();
    }

    void setVisible(bool visible) override
    {
        if (opening_)
            hiddenDuringOpen_ = !visible;
        Base::setVisible(visible);
    }

protected:
    virtual void Layout() = 0;
    virtual void CreateControls() = 0;
    virtual void OpenControls() {}
    virtual void Event_Open() {}

    void closeEvent(QCloseEvent* event) override
    {
        if (closing_ || hasCloseBox_) {
            WindowRegistry::Forget(this);
            this->setAttribute(Qt::WA_DeleteOnClose);
            event->accept();
        } else {
            event->ignore();
        }
    }

    bool visibleOnCreation_ = true;
    bool hasCloseBox_ = false;

private:
    bool opening_ = false;
    bool hiddenDuringOpen_ = false;
    bool closing_ = false;
    FrameworkWindowMark mark_{this};
};

// The open instance of window class W, without creating one.
template <class W>
W* OpenInstance()
{
    return static_cast<W*>(WindowRegistry::Find(W::staticMetaObject.className()));
}

// The window accessor: the open instance of W, or a new one built and opened.
template <class W>
W* Instance()
{
    if (W* open = OpenInstance<W>())
        return open;
    W* window = new W;
    WindowRegistry::Register(W::staticMetaObject.className(), window);
    window->Build();
    return window;
}

// A control of a window by name and class: the control accessors' one rule.
template <class Control>
Control* ControlOf(const QWidget* window, const char* name)
{
    if (!window)
        throw NilObjectException(std::string("NilObjectException: no window for ") + name);
    QObject* found = window->findChild<QObject*>(QString::fromLatin1(name));
    if (!found)
        throw NilObjectException(std::string("NilObjectException: no control ") + name);
    auto* control = qobject_cast<Control*>(found);
    if (!control)
        throw BadCastException(std::string("BadCastException: control ") + name);
    return control;
}

}  // namespace platform
