// The display options, read from the user's preferences file.
#include <QDir>
#include <QFileInfo>

#include "AgentTestSupport.h"
#include "agent/Pref.h"

namespace {

// One row of the table: the file's text, or nullptr for no file at all, and the four values Load
// must leave behind; false and 0 are what a missing or wrongly typed key leaves.
struct PrefCase {
    const char* name;
    const char* json;  // nullptr: no file
    bool behindRouter;
    bool smallFont;
    int displayLen;
    bool displayText;
};

// path() is where the file is expected, under the fixture's root; each case writes there, then
// checks that Pref::PreferencesPath() names the same file, or the written text would never be
// loaded.
class PrefTest : public agenttest::StartupFixture, public ::testing::WithParamInterface<PrefCase> {
protected:
    QString path() const { return root.path() + QStringLiteral("/config/PelkAgent/preferences.json"); }
};

TEST_P(PrefTest, LoadTakesOnlyValuesOfTheRightType)
{
    const PrefCase& c = GetParam();
    if (c.json)
        pelktest::WriteBytes(path(), QByteArray(c.json));
    ASSERT_EQ(Pref::PreferencesPath(), path());

    Pref::Load();

    // BehindRouter is read straight from the field; the other three go through their accessors.
    EXPECT_EQ(Pref::myBehindRouter, c.behindRouter);
    EXPECT_EQ(Pref::SmallFont(), c.smallFont);
    EXPECT_EQ(Pref::DisplayLen(), c.displayLen);
    EXPECT_EQ(Pref::DisplayText(), c.displayText);
}

// Worked cases: DisplayLen 2.9 gives 2 and -2.9 gives -2, cut toward zero; 3e10 does not fit an
// int and is ignored, yet SmallFont from the same file is still taken; keys match case exactly; a
// broken file or a top-level array leaves every default.
const PrefCase kCases[] = {
    {"NoFile", nullptr, false, false, 0, false},
    {"EmptyFile", "", false, false, 0, false},
    {"EmptyObject", "{}", false, false, 0, false},
    {"AllSet", R"({"BehindRouter": true, "SmallFont": true, "DisplayLen": 2, "DisplayText": true})",
     true, true, 2, true},
    {"FalseStaysFalse", R"({"BehindRouter": false, "SmallFont": false, "DisplayLen": 0, "DisplayText": false})",
     false, false, 0, false},
    {"DisplayLenAsText", R"({"DisplayLen": "2"})", false, false, 0, false},
    {"DisplayLenAsBoolean", R"({"DisplayLen": true, "DisplayText": true})", false, false, 0, true},
    {"SmallFontAsNumber", R"({"SmallFont": 1, "DisplayLen": 5})", false, false, 5, false},
    {"BooleansAsText", R"({"BehindRouter": "true", "SmallFont": "yes", "DisplayText": "1"})",
     false, false, 0, false},
    {"NullValues", R"({"BehindRouter": null, "DisplayLen": null})", false, false, 0, false},
    {"FractionCutTowardZero", R"({"DisplayLen": 2.9})", false, false, 2, false},
    {"NegativeFractionCutTowardZero", R"({"DisplayLen": -2.9})", false, false, -2, false},
    {"LargestInt32", R"({"DisplayLen": 2147483647})", false, false, 2147483647, false},
    {"BeyondInt32Ignored", R"({"DisplayLen": 3e10, "SmallFont": true})", false, true, 0, false},
    {"KeysMatchCase", R"({"smallfont": true, "displaylen": 4})", false, false, 0, false},
    {"MalformedJson", R"({"BehindRouter": true, "SmallFont": )", false, false, 0, false},
    {"NotAnObject", R"([true, true, 2, true])", false, false, 0, false},
    {"OtherKeysIgnored", R"({"Altro": 1, "DisplayText": true})", false, false, 0, true},
};

// Each case's name becomes the test's suffix, so names must stay unique and be valid identifiers.
INSTANTIATE_TEST_SUITE_P(Files, PrefTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PrefCase>& info) {
                             return std::string(info.param.name);
                         });

using PrefFileTest = agenttest::StartupFixture;

// A folder at the file's path makes the read fail; Load keeps the defaults.
TEST_F(PrefFileTest, AnUnreadableFileLeavesTheDefaults)
{
    // A folder where the file should be cannot be read as one.
    ASSERT_TRUE(QDir().mkpath(Pref::PreferencesPath()));
    Pref::Load();
    EXPECT_FALSE(Pref::myBehindRouter);
    EXPECT_FALSE(Pref::SmallFont());
    EXPECT_EQ(Pref::DisplayLen(), 0);
    EXPECT_FALSE(Pref::DisplayText());
}

// Values set beforehand survive: a wrongly typed key leaves its field as it was rather than
// resetting it to the default.
TEST_F(PrefFileTest, AValueOfTheWrongTypeKeepsWhatWasThere)
{
    Pref::myDisplayLen = 9;
    Pref::mySmallFont = true;
    pelktest::WriteBytes(Pref::PreferencesPath(), R"({"DisplayLen": "2", "SmallFont": 0})");
    Pref::Load();
    EXPECT_EQ(Pref::DisplayLen(), 9);
    EXPECT_TRUE(Pref::SmallFont());
}

// With no file, Load creates neither the file nor its folder; with a file, its bytes and
// modification time stay the same.
TEST_F(PrefFileTest, LoadWritesNothing)
{
    Pref::Load();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(Pref::PreferencesPath()).absolutePath()))
        << "a missing file is not created, nor its folder";

    const QByteArray text = R"({"SmallFont": true})";
    pelktest::WriteBytes(Pref::PreferencesPath(), text);
    const QDateTime written = QFileInfo(Pref::PreferencesPath()).lastModified();
    Pref::Load();
    EXPECT_EQ(pelktest::ReadBytes(Pref::PreferencesPath()), text);
    EXPECT_EQ(QFileInfo(Pref::PreferencesPath()).lastModified(), written);
}

}  // namespace
