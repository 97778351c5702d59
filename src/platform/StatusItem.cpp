#include "platform/StatusItem.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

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

// Qt's own window for the item in an XEmbed tray. Qt makes a new one each
// time a tray host comes up, as after a panel restart.
bool IsTraySlot(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && widget->isWindow() && widget->objectName() == QLatin1String("QSystemTrayIconSys");
}

// The least width in the window's size hints; 0 when they give none.
int HintedMinimumWidth(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_size_hints_t hints;
    if (!xcb_icccm_get_wm_normal_hints_reply(connection, xcb_icccm_get_wm_normal_hints(connection, window), &hints,
                                             nullptr))
        return 0;
    return (hints.flags & XCB_ICCCM_SIZE_HINT_P_MIN_SIZE) ? hints.min_width : 0;
}

// The least width is what an XEmbed host reads for the slot it gives.
void HintMinimumWidth(xcb_connection_t* connection, xcb_window_t window, int width)
{
    xcb_size_hints_t hints = {};
    xcb_icccm_size_hints_set_min_size(&hints, width, 1);
    xcb_icccm_set_wm_normal_hints(connection, window, &hints);
}

// Whether the window lies in a tray host's slot rather than on the screen.
bool Embedded(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!reply)
        return false;
    const bool embedded = reply->parent != reply->root;
    std::free(reply);
    return embedded;
}

// The window's height in native pixels; 0 when X does not know the window.
int NativeHeight(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_geometry_reply_t* reply =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (!reply)
        return 0;
    const int height = reply->height;
    std::free(reply);
    return height;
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
    if (qApp)
        qApp->removeEventFilter(this);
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
    // An XEmbed tray host (trayer, stalonetray ...) gives the item a slot as
    // wide as the item asks, and Qt asks for 22 pixels: too narrow to read a
    // word. The item asks for room for its title whenever Qt shows a slot
    // window (again after a tray host restarts) and whenever the host changes
    // the slot's height.
    qApp->installEventFilter(this);
    tray_->show();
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
    if ((event->type() == QEvent::Show || event->type() == QEvent::Resize) && IsTraySlot(watched)) {
        if (watched != slot_) {
            slot_ = static_cast<QWidget*>(watched);
            asked_ = {};
        }
        // A widget hears of its showing before Qt shows its window (and
        // writes its size hints): the item asks once that is done.
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [this] { AskForRoomForTitle(); });
        else
            AskForRoomForTitle();
    }
    return false;
}

// An XEmbed tray host gives a slot as wide as the least width in the item
// window's size hints. The item sets them, and resizes the window's width
// alone, through X itself and in native pixels: Qt's own resize would also
// send the window's position, which Qt keeps in screen coordinates while the
// window lies inside the host's slot, and at any scale but 1 that places the
// window outside its slot.
void StatusItem::AskForRoomForTitle()
{
    if (!slot_ || title_.isEmpty())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !slot_->internalWinId())
        return;
    xcb_connection_t* connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(slot_->internalWinId());
    const int height = NativeHeight(connection, window);
    if (height <= 0)
        return;
    // The title's size follows the slot's height in the desktop's own
    // (scaled) pixels, so it reads alike at every scale.
    const qreal ratio = slot_->devicePixelRatioF();
    const int width = static_cast<int>(std::ceil(TitleSlotWidth(title_, std::lround(height / ratio)) * ratio));
    // Qt writes the hints again when it shows the window: they are checked
    // each time.
    if (HintedMinimumWidth(connection, window) != width)
        HintMinimumWidth(connection, window, width);
    // Inside its slot a resize is a request the host answers; before that it
    // would only be undone, or outlast the host's own sizing. Asked once for
    // each height, so a host that keeps its own width is not asked again and
    // again.
    if (asked_ != QSize(width, height) && Embedded(connection, window)) {
        asked_ = QSize(width, height);
        const quint32 values[] = {static_cast<quint32>(width)};
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH, values);
    }
    xcb_flush(connection);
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
