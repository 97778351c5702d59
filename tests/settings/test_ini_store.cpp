// The INI store against real files in a temporary folder.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FileSizeLimit.h"
#include "TestSupport.h"
#include "platform/Exceptions.h"
#include "settings/classINI_FILE.h"

using pelktest::ReadBytes;
using pelktest::WriteBytes;

namespace {

// Each test gets a fresh temporary folder, which QTemporaryDir deletes when the fixture is
// destroyed, so files written by one test never reach another.
class IniStore : public ::testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("parametri.db")) const { return dir.path() + "/" + name; }
    QTemporaryDir dir;
};

// What Load makes of a file, seen through the text that Save writes back.
struct FileCase {
    // Used at instantiation to name the test, so it must stay a valid test name made only of
    // letters and digits.
    const char* name;
    QByteArray text;
    // The exact bytes Save writes: each section as a blank line, then an upper-case header, then
    // lower-case keys sorted, with no spaces around the equals sign.
    QByteArray saved;
};

class IniFileForms : public IniStore, public ::testing::WithParamInterface<FileCase> {};

// Load reads the file into the table and Save writes it back in place, so a single comparison
// shows what Load kept, merged or dropped.
TEST_P(IniFileForms, LoadThenSaveGivesTheNormalForm)
{
    WriteBytes(path(), GetParam().text);
    classINI_FILE ini(path());
    ini.Load();
    ini.Save();
    EXPECT_EQ(ReadBytes(path()), GetParam().saved);
}

// In HeaderWithTextAfterItIsNoHeader, "[B] junk" has no equals sign and is dropped, while "[C]
// x=1" becomes the key "[c] x" with value "1" under [A], which is why it sorts before "k".
INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileForms,
    ::testing::Values(
        FileCase{"EntriesAboveTheFirstHeaderAreIgnored", "ip=1\n[MAIN]\nusername=a\n", "\n[MAIN]\nusername=a\n"},
        FileCase{"SectionReopenedInAnotherCaseMergesAndLastLineWins",
                 "[ main ]\n IP = 10.0.0.1 \nUserName=a\n[Main]\nip=10.0.0.2\n",
                 "\n[MAIN]\nip=10.0.0.2\nusername=a\n"},
        FileCase{"EmptyHeaderSkipsEntriesUntilANamedOne", "[A]\na=1\n[  ]\nx=1\n[B]\ny=2\n",
                 "\n[A]\na=1\n\n[B]\ny=2\n"},
        FileCase{"HeaderWithTextAfterItIsNoHeader", "[A]\n[B] junk\nk=v\n[C] x=1\n",
                 "\n[A]\n[c] x=1\nk=v\n"},
        FileCase{"LoneBracketIsNoHeader", "[A]\n[\nk=v\n", "\n[A]\nk=v\n"},
        FileCase{"EmptyValueAndEmptyKeyAreIgnoredSecondEqualsStaysInValue",
                 "[A]\nk=\n=v\n  k2 =  a=b  \n", "\n[A]\nk2=a=b\n"},
        FileCase{"SemicolonAndHashAreOrdinaryCharacters", "[A]\n;c=1\n#d=2\n; no equals\n", "\n[A]\n#d=2\n;c=1\n"},
        FileCase{"CarriageReturnAndCrLfLineEnds", "[A]\r\nk=1\rj=2\r\n[B]\rz=3", "\n[A]\nj=2\nk=1\n\n[B]\nz=3\n"},
        FileCase{"SectionsAndKeysSortedOnceEach", "[b]\nz=1\n[MAINX]\na=1\n[A]\ny=2\nx=3\n[MAIN]\nip=4\n",
                 "\n[A]\nx=3\ny=2\n\n[B]\nz=1\n\n[MAIN]\nip=4\n\n[MAINX]\na=1\n"},
        FileCase{"NothingButJunkGivesAnEmptyFile", "no header\n[]\nk=v\n", ""},
        FileCase{"NonAsciiTextSurvives", "[MAIN]\nusername=Jörg €\n", "\n[MAIN]\nusername=Jörg €\n"},
        // Latin-1 and broken sequences from a hand edit, beside valid UTF-8 on the same line.
        FileCase{"BytesThatAreNotUtf8Survive",
                 "[MAIN]\nnote=J\xF6rg \xE2\x82 \xC3\xA8 \xED\xA0\x80 \xFF\n[\xE9T\xC9]\nk\xE9=v\n",
                 "\n[MAIN]\nnote=J\xF6rg \xE2\x82 \xC3\xA8 \xED\xA0\x80 \xFF\n\n[\xE9T\xC9]\nk\xE9=v\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniStore, NoFileGivenRaisesNilObject)
{
    // A null path is refused at construction, before any Load or Save.
    EXPECT_THROW(classINI_FILE{QString()}, NilObjectException);
}

TEST_F(IniStore, MissingFileLoadsEmptyAndSaveCreatesIt)
{
    classINI_FILE ini(path());
    ini.Put("MAIN", "IP", "1.2.3.4");
    // Load clears the table first and then finds no file to read, so entries put earlier are lost.
    ini.Load();  // drops what was put, although there is no file
    EXPECT_EQ(ini.Get("MAIN", "IP", QString()), QString());
    EXPECT_FALSE(QFile::exists(path()));
    ini.Put("main", "Ip", "1.2.3.4");
    ini.Save();
    // Section and key are normalised on Put: "main" and "Ip" become [MAIN] and ip.
    EXPECT_EQ(ReadBytes(path()), QByteArray("\n[MAIN]\nip=1.2.3.4\n"));
}

TEST_F(IniStore, SaveOfAnEmptyTableEmptiesTheFile)
{
    WriteBytes(path(), "\n[MAIN]\nip=1\n");
    classINI_FILE ini(path());
    // The table is empty because Load was never called. Save still writes, leaving a zero-byte
    // file rather than deleting it.
    ini.Save();
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_EQ(ReadBytes(path()), QByteArray());
}

// A text Get of a missing entry returns the default exactly as passed. It stores the trimmed
// default only when that is not blank, so the later "other" default is ignored and "   " leaves no
// entry.
TEST_F(IniStore, TextGetOfAMissingEntryKeepsTheTrimmedDefaultOnlyWhenNotBlank)
{
    classINI_FILE ini(path());
    EXPECT_EQ(ini.Get("MAIN", "IP", "  192.168.1.1 "), QString("  192.168.1.1 "));
    EXPECT_EQ(ini.Get("MAIN", "USERNAME", "   "), QString("   "));
    EXPECT_EQ(ini.Get("main", "ip", "other"), QString("192.168.1.1"));
    ini.Save();
    EXPECT_EQ(ReadBytes(path()), QByteArray("\n[MAIN]\nip=192.168.1.1\n"));
}

TEST_F(IniStore, ValuesAreWrittenAsPutAndReadBackTrimmedEmptyOnesAreLost)
{
    classINI_FILE ini(path());
    ini.Put("MAIN", "IP", "");
    ini.Put("MAIN", "USERNAME", "  agent  ");
    ini.Save();
    // Put keeps the value untrimmed and Save writes even an empty value as "ip=".
    EXPECT_EQ(ReadBytes(path()), QByteArray("\n[MAIN]\nip=\nusername=  agent  \n"));

    classINI_FILE again(path());
    again.Load();
    // On reload the empty value was dropped, so the default comes back. The padded value is read
    // back trimmed as "agent".
    EXPECT_EQ(again.Get("MAIN", "IP", "192.168.1.1"), QString("192.168.1.1"));
    EXPECT_EQ(again.Get("MAIN", "USERNAME", QString()), QString("agent"));
}

TEST_F(IniStore, RemoveAndRemoveSectionMatchWholeSectionNames)
{
    WriteBytes(path(), "[MAIN]\nip=1\npassword=secret\n[MAINX]\nip=2\n[OTHER]\nk=v\n");
    classINI_FILE ini(path());
    ini.Load();
    // Section names are trimmed and compared without case. Removing an absent key or section
    // changes nothing.
    ini.Remove(" main ", "PASSWORD");
    ini.Remove("MAIN", "missing");
    ini.Remove_Section("nothing");
    ini.Save();
    EXPECT_EQ(ReadBytes(path()), QByteArray("\n[MAIN]\nip=1\n\n[MAINX]\nip=2\n\n[OTHER]\nk=v\n"));

    // The whole name must match: MAINX survives the removal of MAIN.
    ini.Remove_Section("main");
    ini.Save();
    EXPECT_EQ(ReadBytes(path()), QByteArray("\n[MAINX]\nip=2\n\n[OTHER]\nk=v\n"));
}

TEST_F(IniStore, TypedValuesSurviveSaveAndLoad)
{
    // Extremes and a denormal check that floats are written with enough digits to read back the
    // same value. -0.0f compares equal to 0.0f, so its sign is checked with signbit.
    const float singles[] = {0.1f, -3.5e-7f, 1e30f, std::numeric_limits<float>::max(),
                             std::numeric_limits<float>::denorm_min(), 16777217.0f, -0.0f};
    const std::int32_t ints[] = {0, -1, 2147483647, -2147483647 - 1, 42};
    {
        classINI_FILE ini(path());
        ini.Put("T", "yes", true);
        ini.Put("T", "no", false);
        ini.Put("T", "colour", QColor(255, 128, 0));
        ini.Put("T", "black", QColor(0, 0, 0));
        for (int i = 0; i < int(std::size(ints)); ++i)
            ini.Put("I", QString("i%1").arg(i), ints[i]);
        for (int i = 0; i < int(std::size(singles)); ++i)
            ini.Put("S", QString("s%1").arg(i), singles[i]);
        ini.Save();
    }
    classINI_FILE ini(path());
    ini.Load();
    EXPECT_TRUE(ini.Get("T", "yes", false));
    EXPECT_FALSE(ini.Get("T", "no", true));
    EXPECT_EQ(ini.Get("T", "colour", QColor(1, 2, 3)), QColor(255, 128, 0));
    EXPECT_EQ(ini.Get("T", "black", QColor(1, 2, 3)), QColor(0, 0, 0));
    // A colour is stored as "&h" followed by RRGGBB in upper-case hex, here 255, 128, 0 giving FF,
    // 80, 00.
    EXPECT_EQ(ini.Get("T", "colour", QString()), QString("&hFF8000"));
    for (int i = 0; i < int(std::size(ints)); ++i)
        EXPECT_EQ(ini.Get("I", QString("i%1").arg(i), std::int32_t(7)), ints[i]) << i;
    for (int i = 0; i < int(std::size(singles)); ++i) {
        const float back = ini.Get("S", QString("s%1").arg(i), 7.0f);
        EXPECT_EQ(back, singles[i]) << i;
        EXPECT_EQ(std::signbit(back), std::signbit(singles[i])) << i;
    }
}

// How a typed Get reads texts that someone else wrote.
TEST_F(IniStore, TypedGetReadsForeignTexts)
{
    // Typed Gets of hand-written text. Only "true" in any case counts as true. A colour reads the
    // hex after the first two characters, and bad hex gives black, not the default. Integers take
    // &h hex, cut decimals toward zero, clamp an overflow to 2147483647, read a leading number,
    // and give 0 for no number. Floats take exponents and &h hex.
    WriteBytes(path(),
               "[T]\nb1=true\nb2=True\nb3=TRUE\nb4=1\nb5=yes\nb6=truey\n"
               "c1=xxFF8000\nc2=&h0a0B0c\nc3=&hZZ\n"
               "i1=&h10\ni2=12.9\ni3=-12.9\ni4=99999999999\ni5=abc\ni6= 5 apples\n"
               "f1=2.5e3\nf2=&hFF\nf3=nonsense\n");
    classINI_FILE ini(path());
    ini.Load();
    for (const char* key : {"b1", "b2", "b3"})
        EXPECT_TRUE(ini.Get("T", key, false)) << key;
    for (const char* key : {"b4", "b5", "b6"})
        EXPECT_FALSE(ini.Get("T", key, true)) << key;
    EXPECT_EQ(ini.Get("T", "c1", QColor()), QColor(255, 128, 0));
    EXPECT_EQ(ini.Get("T", "c2", QColor()), QColor(10, 11, 12));
    EXPECT_EQ(ini.Get("T", "c3", QColor(9, 9, 9)), QColor(0, 0, 0));
    EXPECT_EQ(ini.Get("T", "i1", std::int32_t(0)), 16);
    EXPECT_EQ(ini.Get("T", "i2", std::int32_t(0)), 12);
    EXPECT_EQ(ini.Get("T", "i3", std::int32_t(0)), -12);
    EXPECT_EQ(ini.Get("T", "i4", std::int32_t(0)), 2147483647);
    EXPECT_EQ(ini.Get("T", "i5", std::int32_t(3)), 0);
    EXPECT_EQ(ini.Get("T", "i6", std::int32_t(3)), 5);
    EXPECT_EQ(ini.Get("T", "f1", 0.0f), 2500.0f);
    EXPECT_EQ(ini.Get("T", "f2", 0.0f), 255.0f);
    EXPECT_EQ(ini.Get("T", "f3", 1.0f), 0.0f);
}

// Each typed default is stored in the same text form Put would write, so Save shows "True",
// "&h0102FF" and so on.
TEST_F(IniStore, TypedGetOfAMissingEntryStoresTheDefaultsText)
{
    classINI_FILE ini(path());
    EXPECT_TRUE(ini.Get("D", "flag", true));
    EXPECT_EQ(ini.Get("D", "count", std::int32_t(-5)), -5);
    EXPECT_EQ(ini.Get("D", "tint", QColor(1, 2, 255)), QColor(1, 2, 255));
    EXPECT_EQ(ini.Get("D", "ratio", 0.25f), 0.25f);
    ini.Save();
    EXPECT_EQ(ReadBytes(path()), QByteArray("\n[D]\ncount=-5\nflag=True\nratio=0.25\ntint=&h0102FF\n"));
}

// Load and every typed form go through the overridable text forms.
TEST_F(IniStore, OwnCallsGoThroughTheTextFormsVirtually)
{
    // The using declarations bring back the typed overloads of Get and Put, which overriding the
    // text forms would otherwise hide.
    struct Recording : classINI_FILE {
        using classINI_FILE::classINI_FILE;
        using classINI_FILE::Get;
        using classINI_FILE::Put;
        QStringList puts;
        QStringList gets;
        void Put(const QString& section, const QString& key, const QString& value) override
        {
            puts << section + "|" + key + "|" + value;
            // Upper-casing the value shows that later reads return what the override stored.
            classINI_FILE::Put(section, key, value.toUpper());
        }
        QString Get(const QString& section, const QString& key, const QString& defaultValue) override
        {
            gets << section + "|" + key + "|" + defaultValue;
            return classINI_FILE::Get(section, key, defaultValue);
        }
    };
    WriteBytes(path(), "[Main]\nName = abc \n");
    Recording ini(path());
    ini.Load();
    // Load passes section and key as written in the file and the value trimmed. Case is normalised
    // only inside the base Put.
    EXPECT_EQ(ini.puts, QStringList{"Main|Name|abc"});
    ini.puts.clear();

    ini.Put("S", "b", true);
    ini.Put("S", "n", std::int32_t(3));
    // The typed Puts turn true into "True" and 3 into "3" before calling the overridden text Put.
    EXPECT_EQ(ini.puts, (QStringList{"S|b|True", "S|n|3"}));
    EXPECT_TRUE(ini.Get("S", "b", false));  // stored as "TRUE" by the override
    EXPECT_EQ(ini.Get("S", "n", std::int32_t(0)), 3);
    // A typed Get converts its default to text ("False", "0") and calls the overridden text Get.
    EXPECT_EQ(ini.gets, (QStringList{"S|b|False", "S|n|0"}));
    EXPECT_EQ(ini.Get("MAIN", "NAME", QString()), QString("ABC"));
}

TEST_F(IniStore, UnreadableFileLoadsEmpty)
{
    // Opening a folder as a file fails, yet Load still clears the table.
    QDir().mkpath(path());  // a folder where the file should be
    classINI_FILE ini(path());
    ini.Put("MAIN", "ip", "1");
    ini.Load();
    EXPECT_EQ(ini.Get("MAIN", "ip", QString()), QString());
}

TEST_F(IniStore, UnwritableFileIsLeftAsItWasAndNothingIsRaised)
{
    // A folder in the file's place cannot be replaced by a file.
    QDir().mkpath(path());
    {
        classINI_FILE ini(path());
        ini.Put("MAIN", "ip", "1");
        EXPECT_NO_THROW(ini.Save());
        // A failed Save raises nothing and keeps the table, so a later Save can retry.
        EXPECT_EQ(ini.Get("MAIN", "ip", QString()), QString("1"));  // the table stays
    }
    EXPECT_TRUE(QFileInfo(path()).isDir());

    // A parent that is a file: nothing can be created under it.
    WriteBytes(path("plain"), "x");
    classINI_FILE under(path("plain") + "/parametri.db");
    under.Put("MAIN", "ip", "1");
    EXPECT_NO_THROW(under.Save());
    EXPECT_EQ(ReadBytes(path("plain")), QByteArray("x"));
    // Only the folder and the plain file remain, so a failed Save leaves no extra entry in the
    // folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"parametri.db", "plain"}));  // no temporary file left behind
}

// A save whose write fails part way, as on a full disk, leaves the file it
// was to replace whole and raises nothing; the table keeps what was put.
TEST_F(IniStore, AWriteThatFailsPartWayLeavesTheOldFileWhole)
{
    const QByteArray old = "\n[MAIN]\nip=127.0.0.1\nusername=agente\n";
    WriteBytes(path(), old);
    classINI_FILE ini(path());
    ASSERT_TRUE(ini.Load());
    ini.Put("MAIN", "IP", "10.20.30.40");
    {
        // The new text is longer than 16 bytes, so while this limit is in scope the write cannot
        // complete.
        pelktest::FileSizeLimit limit(16);
        EXPECT_NO_THROW(ini.Save());
    }
    // The old file keeps every byte, so the new text must not have been written over it in place.
    EXPECT_EQ(ReadBytes(path()), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"parametri.db"});  // no partial file left beside it
    EXPECT_EQ(ini.Get("MAIN", "IP", QString()), QString("10.20.30.40"));

    // Once there is room again, the same table is saved whole.
    ini.Save();
    // With the limit out of scope, the same table is saved in full, with the new ip and the kept
    // username.
    EXPECT_EQ(ReadBytes(path()), QByteArray("\n[MAIN]\nip=10.20.30.40\nusername=agente\n"));
}

}  // namespace
