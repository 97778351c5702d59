#include <gtest/gtest.h>

#include <QFileInfo>

#include "TestSupport.h"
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

}  // namespace
