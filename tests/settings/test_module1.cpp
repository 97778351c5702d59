#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "TestSupport.h"
#include "settings/FirstSetupSettings.h"
#include "settings/Module1.h"

namespace {

TEST(StrMac2Unix, ReplacesEveryColonAndPutsVolumesFirst)
{
    EXPECT_EQ(Module1::StrMac2Unix("Data:Projects:"), "/Volumes/Data/Projects/");
    EXPECT_EQ(Module1::StrMac2Unix(""), "/Volumes/");
    EXPECT_EQ(Module1::StrMac2Unix("a b:c'd:"), "/Volumes/a b/c'd/");
}

class CurrentPathTest : public pelktest::AgentFixture {};

TEST_F(CurrentPathTest, NamesTheDataFolderBeforeItExists)
{
    const QString path = Module1::CurrentPath();
    EXPECT_EQ(path, root.path() + "/data/PelkAgent/");
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A relative XDG folder would make the agent's files follow the folder it was
// started from; the XDG rules say to ignore it.
TEST_F(CurrentPathTest, RelativeXdgFoldersAreIgnored)
{
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(root.path() + "/home"));
    qputenv("XDG_DATA_HOME", "relative/data");
    qputenv("XDG_CONFIG_HOME", "relative/config");

    EXPECT_EQ(Module1::CurrentPath(), root.path() + "/home/.local/share/PelkAgent/");
    EXPECT_EQ(FirstSetupSettingsPath(), root.path() + "/home/.config/PelkAgent/setup.json");
    qputenv("HOME", home);
}

}  // namespace
