/*
 * Tests for the platform shell and text-file helpers: quoted values passed through sh, the exit
 * status and merged error output of Shell::Execute, environment variables given to one call, line
 * splitting, Cp1252 encoding and decoding, whole-file reads, and file identity through links. Each
 * test makes its own Shell or temporary folder, so the tests need no order.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "TestSupport.h"
#include "platform/Shell.h"
#include "platform/TextFile.h"

namespace {

// Each value must come back from sh exactly as it went in.
TEST(ShellQuote, ValuesPassThroughShUnchanged)
{
    // The values hold quotes, shell signs, an empty value, a tab and non-ASCII letters; any of
    // them quoted wrongly would be split, expanded or run, and the printed text would differ.
    const QStringList values = {
        "plain", "with blank", "it's", "'", "''", "$HOME", "`id`", "a\"b", "back\\slash",
        "semi;colon && rm -rf /tmp/x", "", "tab\there", "perché",
    };
    platform::Shell shell;
    for (const QString& value : values) {
        // printf '%s' adds no newline, so the output must equal the value exactly, even when the
        // value is empty.
        const auto result = shell.Execute("printf '%s' " + platform::ShellQuote(value));
        EXPECT_EQ(result.status, 0) << value.toStdString();
        EXPECT_EQ(result.output, value) << value.toStdString();
    }
}

TEST(Shell, MergesErrorOutputAndReportsStatus)
{
    platform::Shell shell;
    // The status 23 comes from exit, and "err" shows in the output only because error output is
    // merged into it.
    const auto result = shell.Execute("echo out; echo err 1>&2; exit 23");
    EXPECT_EQ(result.status, 23);
    EXPECT_TRUE(result.output.contains("out"));
    EXPECT_TRUE(result.output.contains("err"));
}

TEST(Shell, EnvironmentVariableIsSetForThatProcessOnly)
{
    platform::Shell shell;
    EXPECT_EQ(shell.Execute("printf '%s' \"$PELK_PROBE\"", {{"PELK_PROBE", "s3cret"}}).output, "s3cret");
    // ${PELK_PROBE-unset} gives "unset" only when the variable is not set, so the previous call's
    // variable did not carry over to this one.
    EXPECT_EQ(shell.Execute("printf '%s' \"${PELK_PROBE-unset}\"").output, "unset");
    EXPECT_TRUE(qgetenv("PELK_PROBE").isNull());
}

TEST(TextFile, SplitsLinesOnEveryLineEnd)
{
    struct Case {
        QString text;
        QStringList lines;
    };
    // A line end at the very end adds no empty line, two CRs in a row give an empty line between
    // them, and an empty text gives no lines at all, while a lone "\r" gives one empty line.
    const Case cases[] = {
        {"A\rB\r", {"A", "B"}},
        {"A\nB\n", {"A", "B"}},
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\r\rB", {"A", "", "B"}},
        {"", {}},
        {"\r", {""}},
        {"last without end", {"last without end"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::SplitLines(c.text), c.lines) << c.text.toStdString();
}

TEST(TextFile, Cp1252RoundTripAndRefusal)
{
    const QString text = "/Users/José/Perché ß €\r";
    const auto encoded = platform::EncodeCp1252(text);
    ASSERT_TRUE(encoded.ok());
    EXPECT_EQ(encoded.bytes.size(), text.size());  // one byte per character
    // In Cp1252 the euro sign (U+20AC) is the single byte 0x80.
    EXPECT_EQ(static_cast<unsigned char>(encoded.bytes.at(text.indexOf(QChar(0x20AC)))), 0x80);
    EXPECT_EQ(platform::DecodeCp1252(encoded.bytes), text);

    const QString greek = "/home/u/Ελλάδα";
    const auto refused = platform::EncodeCp1252(greek);
    EXPECT_FALSE(refused.ok());
    // "/home/u/" is eight characters long, so the first Greek letter, at index 8, is the first
    // character Cp1252 cannot hold.
    EXPECT_EQ(refused.badIndex, 8);
}

TEST(TextFile, ReadsNothingFromAFolderOrMissingFile)
{
    QTemporaryDir dir;
    EXPECT_FALSE(platform::ReadCp1252Lines(dir.path()).has_value());
    EXPECT_FALSE(platform::ReadCp1252Lines(dir.path() + "/missing").has_value());
    // Byte 0xE9 decodes to "é", and the closing "\r" ends "x" without adding an empty line.
    ASSERT_TRUE(platform::WriteFileAtomically(dir.path() + "/f", QByteArray("Caf\xE9\rx\r")));
    EXPECT_EQ(*platform::ReadCp1252Lines(dir.path() + "/f"), QStringList({"Café", "x"}));
}

// Two names of one file (a hard link, a symbolic link, a name in a linked
// folder) are the same file; two files with the same bytes are not.
TEST(TextFile, SameFileComparesTheFilesNotTheirNamesOrBytes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("Docs.conf");
    pelktest::WriteBytes(file, "ORARI=08:00\r");
    pelktest::WriteBytes(dir.filePath("copia.conf"), "ORARI=08:00\r");
    // A hard link whose name differs from the file's only in case is another name for the same
    // file.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir.filePath("docs.conf")).constData()),
              0);
    ASSERT_TRUE(QFile::link(file, dir.filePath("collegamento.conf")));
    // A symbolic link to the folder itself, so "cartella/Docs.conf" reaches the file through a
    // linked folder.
    ASSERT_TRUE(QFile::link(dir.path(), dir.filePath("cartella")));
    const struct {
        const char* other;
        bool same;
    } cases[] = {
        {"Docs.conf", true},           {"docs.conf", true},     {"collegamento.conf", true},
        {"cartella/Docs.conf", true},  {"copia.conf", false},   {"mancante.conf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other);
        EXPECT_EQ(platform::SameFile(file, dir.filePath(c.other)), c.same);
        EXPECT_EQ(platform::SameFile(dir.filePath(c.other), file), c.same);
    }
    // A missing name is not the same file even as itself, because there is no file to compare.
    EXPECT_FALSE(platform::SameFile(dir.filePath("mancante.conf"), dir.filePath("mancante.conf")));
}

// Read without a stat, a file still comes whole (however long, whatever
// bytes), and a folder or a missing file gives nothing, not an empty text.
TEST(TextFile, ReadsAWholeFileAndNothingFromAFolderOrMissingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray large;
    // Each step adds a number, a NUL, 0xFF and CR until the text passes 100000 bytes, so a read
    // that stopped at a NUL or after one chunk would come back short.
    for (int i = 0; large.size() < 100000; ++i)
        large += QByteArray::number(i) + '\0' + '\xff' + '\r';
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {{"empty", QByteArray()}, {"small", QByteArray("ORARI=21:05\rLUNED\r")}, {"large", large}};
    for (const auto& file : files) {
        pelktest::WriteBytes(dir.filePath(file.name), file.bytes);
        const std::optional<QByteArray> read = platform::ReadWholeFile(dir.filePath(file.name));
        ASSERT_TRUE(read.has_value()) << file.name;
        EXPECT_EQ(read->size(), file.bytes.size()) << file.name;
        EXPECT_TRUE(*read == file.bytes) << file.name;
    }
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.conf")));
    // A folder gives nullopt even when its name looks like a configuration file.
    EXPECT_FALSE(platform::ReadWholeFile(dir.filePath("folder.conf")).has_value());
    EXPECT_FALSE(platform::ReadWholeFile(dir.filePath("missing.conf")).has_value());
}

}  // namespace
