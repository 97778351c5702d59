#include "platform/StatusItem.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QIconEngine>
#include <QPainter>
#include <QSet>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
std::optional<bool>& availableForTest()
{
    static std::optional<bool> available;
    return available;
}

// Margin around the text, for a slot whose shorter side is `side` pixels.
int Margin(int side) { return std::max(1, side / 12); }

QFont TitleFont(int pixelSize)
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(std::max(1, pixelSize));
    return font;
}

// The largest font whose title fits within width x height, ink and all.
QFont LargestFittingFont(const QString& title, int width, int height)
{
    int low = 1;
    int high = std::max(1, height);
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        const QFontMetrics metrics(TitleFont(middle));
        if (metrics.horizontalAdvance(title) <= width && metrics.tightBoundingRect(title).height() <= height)
            low = middle;
        else
            high = middle - 1;
    }
    return TitleFont(low);
}

void DrawTitle(QPainter& painter, const QRect& rect, const QString& title)
{
    if (rect.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const qreal radius = std::min(rect.width(), rect.height()) / 6.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(245, 245, 245));
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);

    const int margin = Margin(std::min(rect.width(), rect.height()));
    const QFont font = LargestFittingFont(title, rect.width() - 2 * margin, rect.height() - 2 * margin);
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(title);
    // Upright by its ink, so brackets and letters sit in the middle of the plate.
    const QPointF baseline(rect.x() + (rect.width() - metrics.horizontalAdvance(title)) / 2.0,
                           rect.y() + (rect.height() - ink.height()) / 2.0 - ink.top());
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(baseline, title);
    painter.restore();
}

// Paints the title for the size asked, each time it is asked: the status
// area's slot, a menu's icon column, a pixmap for a D-Bus tray host.
class TitleIconEngine : public QIconEngine {
public:
    explicit TitleIconEngine(const QString& title) : title_(title) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        DrawTitle(*painter, rect, title_);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new TitleIconEngine(title_); }
    QString key() const override { return QStringLiteral("PelkTitleIconEngine"); }

private:
    QString title_;
};

// Qt's own window for the item in an XEmbed tray, among the top-level widgets.
QSet<QWidget*> TraySlotWidgets()
{
    QSet<QWidget*> found;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("QSystemTrayIconSys"))
            found.insert(widget);
    return found;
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

StatusItem::~StatusItem()
{
    // The slot goes with the tray icon; it must not call back into a half-ended item.
    if (slot_)
        slot_->removeEventFilter(this);
    tray_.reset();
}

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
    const QSet<QWidget*> before = TraySlotWidgets();
    tray_->show();
    // An XEmbed tray host (trayer, stalonetray ...) gives the item a slot as
    // wide as the item asks, and Qt asks for 22 pixels: too narrow to read a
    // word. The item asks for room for its title, again whenever the host
    // changes the slot's height.
    for (QWidget* widget : TraySlotWidgets() - before) {
        slot_ = widget;
        slot_->installEventFilter(this);
        AskForRoomForTitle();
        break;
    }
    return true;
}

void StatusItem::SetTitle(const QString& title)
{
    title_ = title;
    if (tray_)
        tray_->setIcon(TitleIcon(title_));
    AskForRoomForTitle();
}

QIcon StatusItem::Icon() const { return tray_ ? tray_->icon() : TitleIcon(title_); }

void StatusItem::SetMenu(QMenu* menu)
{
    menu_ = menu;
    if (tray_)
        tray_->setContextMenu(menu);
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == slot_ && event->type() == QEvent::Resize)
        AskForRoomForTitle();
    return false;
}

void StatusItem::AskForRoomForTitle()
{
    if (!slot_ || title_.isEmpty())
        return;
    const int width = TitleSlotWidth(title_, slot_->height());
    if (slot_->minimumWidth() != width)
        slot_->setMinimumWidth(width);
}

// The context menu opens on the secondary button by itself; a plain click
// opens it too, as a status item's menu does.
void StatusItem::Activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger && menu_ && !menu_->isVisible())
        menu_->popup(QCursor::pos());
}

QIcon TitleIcon(const QString& title) { return QIcon(new TitleIconEngine(title)); }

int TitleSlotWidth(const QString& title, int height)
{
    const QFontMetrics metrics(TitleFont(static_cast<int>(std::lround(height * 0.6))));
    return metrics.horizontalAdvance(title) + 2 * Margin(height) + 2;
}

}  // namespace platform
