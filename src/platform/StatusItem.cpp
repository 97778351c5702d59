#include "platform/StatusItem.h"

#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace platform {

namespace {
std::optional<bool>& availableForTest()
{
    static std::optional<bool> available;
    return available;
}
}  // namespace

MenuItem::MenuItem(const QString& title, QObject* parent) : QAction(title, parent)
{
    connect(this, &QAction::triggered, this, [this] { Event_Action(); });
}

void MenuItem::SetTag(int tag) { setData(tag); }

bool MenuItem::HasTag() const { return data().isValid(); }

int MenuItem::Tag() const { return data().toInt(); }

StatusItem::StatusItem() = default;

StatusItem::~StatusItem() = default;

bool StatusItem::Available()
{
    if (availableForTest())
        return *availableForTest();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusItem::SetAvailableForTest(std::optional<bool> available) { availableForTest() = available; }

bool StatusItem::CreateMenu()
{
    if (!Available())
        return false;
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setIcon(TitleIcon(title_));
    connect(tray_.get(), &QSystemTrayIcon::activated, this, &StatusItem::Activated);
    tray_->show();
    return true;
}

void StatusItem::SetTitle(const QString& title)
{
    title_ = title;
    if (tray_)
        tray_->setIcon(TitleIcon(title_));
}

QIcon StatusItem::Icon() const { return tray_ ? tray_->icon() : TitleIcon(title_); }

void StatusItem::SetMenu(QMenu* menu)
{
    menu_ = menu;
    if (tray_)
        tray_->setContextMenu(menu);
}

// The context menu opens on the secondary button by itself; a plain click
// opens it too, as a status item's menu does.
void StatusItem::Activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger && menu_ && !menu_->isVisible())
        menu_->popup(QCursor::pos());
}

QIcon TitleIcon(const QString& title)
{
    const QSize size(96, 32);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(245, 245, 245));
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5, 5);

    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size.height() - 8);
    // Shrink the font until the whole title fits the plate.
    while (font.pixelSize() > 6 &&
           QFontMetrics(font).horizontalAdvance(title) > size.width() - 6)
        font.setPixelSize(font.pixelSize() - 1);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, title);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace platform
