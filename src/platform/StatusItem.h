#pragma once
#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>
#include <optional>

namespace platform {

// A menu entry that carries a command number (its tag, kept in the action's
// data) and runs Event_Action when the user chooses it. A disabled entry
// cannot be chosen.
class MenuItem : public QAction {
    Q_OBJECT
public:
    MenuItem(const QString& title, QObject* parent);

    void SetTag(int tag);
    bool HasTag() const;
    int Tag() const;  // 0 when no tag was set

protected:
    virtual void Event_Action() {}
};

// The item in the desktop's status area (system tray): a title drawn as its
// icon, no tool tip, and a menu that opens on a click.
class StatusItem : public QObject {
    Q_OBJECT
public:
    StatusItem();
    ~StatusItem() override;

    // Puts the item in the status area; false when the desktop has none.
    bool CreateMenu();

    void SetTitle(const QString& title);
    QString Title() const { return title_; }
    QIcon Icon() const;

    void SetMenu(QMenu* menu);
    QMenu* Menu() const { return menu_; }

    // Whether the desktop offers a status area; tests may decide instead.
    static bool Available();
    static void SetAvailableForTest(std::optional<bool> available);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Activated(QSystemTrayIcon::ActivationReason reason);
    void AskForRoomForTitle();

    QString title_;
    QMenu* menu_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> tray_;
    // Qt's own window for the item in an XEmbed tray, when that is the kind
    // of status area the desktop has, and the width (native pixels) last
    // asked for it at its height.
    QPointer<QWidget> slot_;
    QSize asked_;
};

// The title as an icon: the text in black on a light rounded plate, so it
// reads on dark and light panels alike. The icon draws itself for whatever
// size it is asked for, with the largest bold font whose text fits, so the
// status area never shrinks a larger picture into its slot.
QIcon TitleIcon(const QString& title);

// The width a slot of the given height needs to show the title at a size
// that reads at a glance (text about 60% of the height).
int TitleSlotWidth(const QString& title, int height);

}  // namespace platform
