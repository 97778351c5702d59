/*
 * Checks the text forms of a job's files and their bytes. JobSettings becomes settings text
 * through SettingsText, and path rows become list text through ListText. Both are encoded to and
 * decoded from Windows-1252 by platform helpers, and a job name is taken from a file name. Each
 * line ends in a lone carriage return.
 */
#include <gtest/gtest.h>

#include "jobs/JobFileSet.h"
#include "platform/TextFile.h"

namespace {

TEST(JobFiles, SettingsFileOfTheNightlyExampleIs39Bytes)
{
    jobs::JobSettings settings;
    settings.hour = "21";
    settings.minute = "05";
    settings.weeklyArchive = true;
    settings.days[0] = true;  // Monday
    settings.days[4] = true;  // Friday
    const auto encoded = platform::EncodeCp1252(jobs::SettingsText(settings));
    ASSERT_TRUE(encoded.ok());
    // The 39 bytes add up as 12 for "ORARI=21:05\r", 8 for "WEEKD=1\r", 6 each for the two day
    // lines and 7 for the empty "EMAIL=\r". No TWOWA line appears because twoWay is left unset.
    EXPECT_EQ(encoded.bytes, QByteArray("ORARI=21:05\rWEEKD=1\rLUNED\rVENER\rEMAIL=\r"));
    EXPECT_EQ(encoded.bytes.size(), 39);
}

TEST(JobFiles, SettingsLinesStandInTheirFixedOrder)
{
    jobs::JobSettings settings;
    settings.hour = "07";
    settings.minute = "30";
    settings.days.fill(true);
    settings.twoWay = true;
    settings.email = "ops@example.org";
    // The lines always come in one order: time, then days from Monday to Sunday, then TWOWA, then
    // EMAIL. WEEKD is absent here because weeklyArchive is not set.
    EXPECT_EQ(jobs::SettingsText(settings),
              "ORARI=07:30\rLUNED\rMARTE\rMERCO\rGIOVE\rVENER\rSABAT\rDOMEN\rTWOWA\rEMAIL=ops@example.org\r");
}

TEST(JobFiles, ListsLeaveOutEmptyRowsAndKeepTheOrder)
{
    EXPECT_EQ(jobs::ListText({}), "");
    // Empty rows are dropped and every kept row ends in "\r", so an empty list gives empty text
    // rather than a lone "\r".
    EXPECT_EQ(jobs::ListText({"/b/", "", "/a/"}), "/b/\r/a/\r");
}

TEST(JobFiles, NonAsciiPathsRoundTripThroughWindows1252)
{
    const QString rows = jobs::ListText({"/home/andré/Documenti/", "/srv/Città/"});
    const auto encoded = platform::EncodeCp1252(rows);
    ASSERT_TRUE(encoded.ok());
    // In Windows-1252 "é" is the single byte 0xE9. Decoding and splitting gives back exactly the
    // two rows, with no empty row after the last "\r".
    EXPECT_TRUE(encoded.bytes.contains("andr\xE9"));
    EXPECT_EQ(platform::SplitLines(platform::DecodeCp1252(encoded.bytes)),
              QStringList({"/home/andré/Documenti/", "/srv/Città/"}));
}

TEST(JobFiles, JobNameIsTheTextBeforeTheFirstDot)
{
    EXPECT_EQ(jobs::JobNameOf("Docs"), "Docs");
    EXPECT_EQ(jobs::JobNameOf("Docs.conf"), "Docs");
    EXPECT_EQ(jobs::JobNameOf("a.b.c"), "a");
    // Only the first dot counts, so a name that starts with a dot gives an empty job name.
    EXPECT_EQ(jobs::JobNameOf(".conf"), "");
    EXPECT_EQ(jobs::JobNameOf(""), "");
}

}  // namespace
