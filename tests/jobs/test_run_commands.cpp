/*
 * Checks the shell command lines and notice URLs built by the jobs module against exact expected
 * strings. SetUp fixes the agent folder and the appliance address before each test, so every
 * expected string can spell them out. Each test calls one builder and compares its whole result,
 * so any change in order, spacing or quoting fails.
 */
#include <gtest/gtest.h>

#include "jobs/DojoB.h"
#include "settings/Module1.h"

namespace {

class RunCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected strings below hard-code this folder and this address, so changing either
        // here means changing them too.
        Module1::BinPath = "/home/u/.local/share/PelkAgent/";
        Module1::IndirizzoIP = "127.0.0.9";
    }
};

TEST_F(RunCommands, TransferArgumentsStandInTheirOrder)
{
    struct Case {
        const char* what;
        jobs::RunOptions options;
        QString destination;
        QString expectedTail;
    };
    // Every transfer line for job "Docs" begins this way: a cd into the quoted agent folder, then
    // rsync's fixed flags with the job's log and exclusion files.
    const QString head =
        "cd '/home/u/.local/share/PelkAgent/' && ./rsync -z -p -g --stats '--log-file=./log/Docs.doc' -R -r -t -p "
        "'--exclude-from=./conf/Docs.exclude'";
    // Each row gives the options, the destination and the text expected after head. A single quote
    // inside a path becomes '\'' and a dollar stays literal between single quotes, so "/x/it's/"
    // turns into '/x/it'\''s/'.
    const Case cases[] = {
        {"no options", {{"/data/a/"}, "", false, ""}, "u@h::agent/pc", " '/data/a/' 'u@h::agent/pc'"},
        {"weekly folder", {{"/data/a/"}, "/5", false, ""}, "u@h::agent/pc/5", " '/data/a/' 'u@h::agent/pc/5'"},
        {"two-way: --delete last", {{"/a/", "/b/"}, "", true, ""}, "u@h::agent/pc",
         " '/a/' '/b/' 'u@h::agent/pc' --delete"},
        {"no sources", {{}, "", false, ""}, "u@h::agent/pc", " 'u@h::agent/pc'"},
        {"blank, quote and dollar", {{"/home/u/My Docs/", "/x/it's/", "/y/$HOME/"}, "", false, ""},
         "u@h::agent/pc", " '/home/u/My Docs/' '/x/it'\\''s/' '/y/$HOME/' 'u@h::agent/pc'"},
        {"UTF-8 copy of the exclusion list right after the stored one", {{"/a/"}, "", false, "", "./log/Docs.exclude"},
         "u@h::agent/pc", " '--exclude-from=./log/Docs.exclude' '/a/' 'u@h::agent/pc'"},
    };
    // The bound on a silent appliance comes after every other argument, "--delete" included.
    const QString stall = " --timeout=120 --contimeout=120";
    for (const Case& c : cases)
        EXPECT_EQ(jobs::TransferCommandLine("Docs", c.options, c.destination), head + c.expectedTail + stall)
            << c.what;
}

TEST_F(RunCommands, DataFolderWithQuotesIsOneArgument)
{
    // A space, a quote and a dollar in the folder check that the cd target stays one shell word.
    Module1::BinPath = "/tmp/a b'c$d/PelkAgent/";
    EXPECT_EQ(jobs::LogUploadCommandLine("Docs", "u@h::agent/pc"),
              "cd '/tmp/a b'\\''c$d/PelkAgent/' && ./rsync './log/Docs.doc' 'u@h::agent/pc' "
              "--timeout=120 --contimeout=120");
}

TEST_F(RunCommands, HostNameQueryIsTheFixedPipeline)
{
    // The exact spacing of the pipeline is part of the expectation.
    EXPECT_EQ(jobs::HostNameQuery(), "hostname   | awk  '{ print $1 }' | awk -F. '{ print $1 }' ");
}

TEST_F(RunCommands, NoticeValuesArePercentEncoded)
{
    EXPECT_EQ(jobs::HostNoticeUrl("mac-01"), "http://127.0.0.9/mkpc.php?PC=mac-01");
    // Space becomes %20, & %26, = %3D, + %2B and @ %40, so no value can add a parameter. A
    // non-ASCII letter is sent as its UTF-8 bytes, and an empty value leaves "KEY=" with nothing
    // after it.
    EXPECT_EQ(jobs::RunNoticeUrl("pc", "Doc Lavoro&x=1", "ops+1@example.org"),
              "http://127.0.0.9/slog.php?PC=pc&JOB=Doc%20Lavoro%26x%3D1&EMAIL=ops%2B1%40example.org");
    EXPECT_EQ(jobs::RunNoticeUrl("", "Città", ""), "http://127.0.0.9/slog.php?PC=&JOB=Citt%C3%A0&EMAIL=");
}

}  // namespace
