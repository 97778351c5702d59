// The status item under both kinds of tray host (XEmbed: trayer; D-Bus
// StatusNotifierItem: gtk-sni-tray-standalone), at the desktop scales users
// set, and after the tray host restarts: the title shows inside the panel,
// and its menu ends the agent.
#include <QColor>
#include <QDeadlineTimer>
#include <QImage>
#include <QRect>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "DesktopSession.h"

namespace {

using namespace e2e;

struct TrayCase {
    const char* name;
    Tray host;
    // How the desktop's scale reaches Qt: QT_FONT_DPI as Xft.dpi gives it,
    // or QT_SCALE_FACTOR; none at scale 1.
    const char* scaleVariable;
    const char* scaleValue;
    int button;  // the click that opens the menu: 1 left, 3 right
    bool restartHost;
};

const TrayCase kCases[] = {
    {"Trayer_Scale1", Tray::Before, nullptr, nullptr, 1, false},
    {"Trayer_Scale1_5", Tray::Before, "QT_FONT_DPI", "144", 3, false},
    {"Trayer_Scale2_FontDpi", Tray::Before, "QT_FONT_DPI", "192", 1, false},
    {"Trayer_Scale2_Factor", Tray::Before, "QT_SCALE_FACTOR", "2", 3, false},
    {"Trayer_Scale1_Restarted", Tray::Before, nullptr, nullptr, 3, true},
    {"Trayer_Scale2_Restarted", Tray::Before, "QT_SCALE_FACTOR", "2", 1, true},
    {"Sni_Scale1", Tray::Sni, nullptr, nullptr, 1, false},
    {"Sni_Scale1_5", Tray::Sni, "QT_FONT_DPI", "144", 3, false},
    {"Sni_Scale2_Factor", Tray::Sni, "QT_SCALE_FACTOR", "2", 1, false},
    {"Sni_Scale1_Restarted", Tray::Sni, nullptr, nullptr, 3, true},
};

// The item as it shows: the title's light plate, and the ink of its text.
struct Shown {
    QRect panel;
    QRect plate;
    QRect ink;
    // The item's own window (XEmbed only), from X.
    std::optional<DesktopSession::Window> window;
};

bool IsPlate(QRgb pixel)
{
    // The plate's colour, with room for antialiasing at its rounded corners.
    return qAbs(qRed(pixel) - 245) <= 4 && qAbs(qGreen(pixel) - 245) <= 4 && qAbs(qBlue(pixel) - 245) <= 4;
}

bool IsInk(QRgb pixel) { return qGray(pixel) < 100; }

class TrayHostTest : public EndToEndTest, public ::testing::WithParamInterface<TrayCase> {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* tool : {"status-notifier-watcher", "gtk-sni-tray-standalone", "dbus-daemon", "dbus-send"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                << tool << " is missing: run scripts/setup-deps";
    }

    // The host's panel, from X.
    std::optional<DesktopSession::Window> Panel(const DesktopSession& session) const
    {
        const QStringList search = GetParam().host == Tray::Sni
                                       ? QStringList{QStringLiteral("--class"), QStringLiteral("^gtk-sni-tray-standalone$")}
                                       : QStringList{QStringLiteral("--name"), QStringLiteral("^panel$")};
        for (const DesktopSession::Window& w : session.visibleWindows(search))
            if (w.width >= 100 && w.height >= 16 && w.height <= 64)
                return w;
        return std::nullopt;
    }

    // The item as the screen shows it inside the panel; nothing while no
    // title shows there.
    std::optional<Shown> Find(const DesktopSession& session) const
    {
        Shown shown;
        const auto panel = Panel(session);
        if (!panel)
            return std::nullopt;
        shown.panel = QRect(panel->x, panel->y, panel->width, panel->height);
        if (GetParam().host != Tray::Sni) {
            const QList<DesktopSession::Window> items = session.visibleStatusItems();
            if (items.size() != 1)
                return std::nullopt;
            shown.window = items.first();
        }
        const QImage screen = session.screenshot();
        if (screen.isNull())
            return std::nullopt;
        const QRect area = shown.panel & screen.rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (IsPlate(screen.pixel(x, y)))
                    shown.plate |= QRect(x, y, 1, 1);
        if (shown.plate.isEmpty())
            return std::nullopt;
        // Ink on the plate: between its sides on each row (outside the
        // rounded corners lies the panel, which may be dark).
        for (int y = shown.plate.top(); y <= shown.plate.bottom(); ++y) {
            int left = shown.plate.right() + 1, right = -1;
            for (int x = shown.plate.left(); x <= shown.plate.right(); ++x)
                if (IsPlate(screen.pixel(x, y))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            for (int x = left + 1; x < right; ++x)
                if (IsInk(screen.pixel(x, y)))
                    shown.ink |= QRect(x, y, 1, 1);
        }
        return shown;
    }

    // Waits for the item to show with its title at a size that reads: the
    // plate at least twice as wide as high (XEmbed: the host gives the slot
    // the item asks for), or as wide as `width` when given. The window's
    // place and the screen are taken one after the other: the item counts
    // once both agree and the window lies in the panel, not while its slot
    // is still being resized.
    std::optional<Shown> WaitForTitle(const DesktopSession& session, std::optional<int> width,
                                      std::optional<Shown>* last) const
    {
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            *last = Find(session);
            if (*last && !(*last)->ink.isEmpty()) {
                const QRect plate = (*last)->plate;
                const bool wide = GetParam().host == Tray::Sni || plate.width() >= 2 * plate.height();
                const auto& window = (*last)->window;
                // A window being resized can for a moment be wider than the
                // plate it still shows; one that stays outside the panel never
                // counts, and the wait then fails with what it saw last.
                const QRect placed = window ? QRect(window->x, window->y, window->width, window->height) : QRect();
                const bool settled =
                    !window || (placed.adjusted(-1, -1, 1, 1).contains(plate) && (*last)->panel.contains(placed));
                if (settled && (width ? qAbs(plate.width() - *width) <= 1 : wide))
                    return *last;
            }
            QTest::qWait(300);
        }
        return std::nullopt;
    }
};

std::string Describe(const std::optional<Shown>& shown)
{
    if (!shown)
        return "no title inside the panel";
    auto text = [](const QRect& r) {
        return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()).toStdString();
    };
    std::string out = "panel " + text(shown->panel) + ", plate " + text(shown->plate) + ", ink " + text(shown->ink);
    if (shown->window)
        out += ", item window " + text(QRect(shown->window->x, shown->window->y, shown->window->width,
                                             shown->window->height));
    return out;
}

// The title shows whole inside the panel: its ink across the middle of the
// plate, and (XEmbed) the plate is the item's own window, placed in the panel.
void ExpectWholeTitle(const Shown& shown)
{
    EXPECT_TRUE(shown.panel.contains(shown.plate)) << Describe(shown);
    EXPECT_GT(shown.ink.width(), shown.plate.width() / 2) << "the title is cut: " << Describe(shown);
    EXPECT_LE(qAbs(shown.ink.center().x() - shown.plate.center().x()), shown.plate.width() / 8)
        << "the title is off the middle of its plate: " << Describe(shown);
    if (shown.window) {
        const QRect window(shown.window->x, shown.window->y, shown.window->width, shown.window->height);
        EXPECT_TRUE(shown.panel.contains(window)) << "the item's window lies outside the panel: " << Describe(shown);
        EXPECT_TRUE(window.adjusted(-1, -1, 1, 1).contains(shown.plate)) << Describe(shown);
    }
}

TEST_P(TrayHostTest, TheTitleShowsInsideThePanelAndItsMenuEndsTheAgent)
{
    const TrayCase& c = GetParam();
    PrepareAgentFolder(QStringLiteral("127.0.0.1"), QStringLiteral("tester"), QStringLiteral("segreta"));
    if (HasFatalFailure())
        return;
    QProcessEnvironment environment = AgentEnvironment();
    if (c.scaleVariable)
        environment.insert(QLatin1String(c.scaleVariable), QLatin1String(c.scaleValue));
    const auto started = StartSession(tmp.path(), c.host, {QStringLiteral(PELK_AGENT_BINARY)}, environment);
    ASSERT_TRUE(started) << "no X display";
    DesktopSession& session = *started;

    std::optional<Shown> last;
    auto shown = WaitForTitle(session, std::nullopt, &last);
    ASSERT_TRUE(shown) << "the title does not show in the panel at a size that reads: " << Describe(last);
    ExpectWholeTitle(*shown);

    if (c.restartHost) {
        const int width = shown->plate.width();
        ASSERT_TRUE(session.restartTrayHost(20000)) << "the tray host did not come back";
        shown = WaitForTitle(session, width, &last);
        ASSERT_TRUE(shown) << "after the restart the item is not as wide as before (" << width
                           << " px): " << Describe(last);
        ExpectWholeTitle(*shown);
    }

    ASSERT_TRUE(session.chooseFromMenuAt(shown->plate.center(), 4, c.button))
        << "a click on the item opens no menu";
    ASSERT_TRUE(session.finished(15000)) << "Termina did not end the agent";
    EXPECT_EQ(session.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Hosts, TrayHostTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TrayCase>& info) { return std::string(info.param.name); });

}  // namespace
