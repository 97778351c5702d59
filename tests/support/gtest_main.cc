// Test entry: one application object for the whole suite, on the offscreen
// platform, with every per-user folder moved into a temporary home so that no
// test touches the real one.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "platform/Application.h"
#include "platform/HtmlViewer.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QTemporaryDir home;
    const QByteArray root = home.path().toLocal8Bit();
    setenv("HOME", root.constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    // No test may reach the user's session bus, nor autolaunch one that outlives it.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelk-no-session-bus", 1);
    platform::Application app(argc, argv);
    const int status = RUN_ALL_TESTS();
    platform::ShutdownNoticeSender();
    return status;
}
