// Excluded folders against the test appliance's real rsync daemon: a folder
// row excludes that folder and no other, whatever characters its name holds.
#include <QDirIterator>

#include <optional>

#include "FilePermissions.h"
#include "FileSizeLimit.h"
#include "TestAppliance.h"
#include "jobs/DojoB.h"
#include "jobs/Utf8ExclusionList.h"
#include "platform/Shell.h"
#include "platform/TextFile.h"
#include "test_job_editor_drive.h"

using namespace editortest;

namespace {

// The folders under `root` on the appliance that hold a copied "file.txt".
QStringList CopiedFolders(const QString& root)
{
    QStringList found;
    QDirIterator it(root, {"file.txt"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QFileInfo(it.next()).dir().dirName());
    found.sort();
    return found;
}

class ExcludedFolders : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        pelktest::PointAgentAt(appliance);
        host = platform::Shell().Execute("hostname | awk '{print $1}' | awk -F. '{print $1}'").output.trimmed();
        ASSERT_FALSE(host.isEmpty());
    }

    // A new job `name` backing up `source`, with the folders `excluded` of it
    // dropped on the exclusion list, saved from the editor.
    void SaveJobWithDroppedExclusions(const QString& name, const QString& source, const QStringList& excluded)
    {
        class FrmBackupJob* editor = PressNuovoBackup();
        ASSERT_NE(editor, nullptr);
        Type(editor->TxtConfig(), name);
        ASSERT_TRUE(DragAndDrop(editor->ListBox3(), {Local(source)}));
        ShowPage(editor->TabPanel1(), 1);
        for (const QString& folder : excluded)
            ASSERT_TRUE(DragAndDrop(editor->ListExclude(), {Local(source + "/" + folder)}));
        Click(editor->CmdSave());
        ASSERT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    }

    pelktest::TestAppliance appliance;
    QString host;
};

TEST_F(ExcludedFolders, ExcludeExactlyTheFoldersDroppedOnTheList)
{
    // Names that rsync would read as patterns, and their neighbours that a
    // pattern would catch: "a*" catches "abc", "[xy]" catches "x" and "y"
    // and misses itself, "w\[1]" read with its backslash as an escape catches
    // "w\1"; "b\s" holds no wildcard, so its backslash is plain text.
    const QString source = MakeFolder("Sorgente");
    const QStringList excluded = {"a*", "[xy]", "b\\s", "w\\[1]"};
    const QStringList kept = {"abc", "x", "y", "w\\1", "bs"};
    for (const QString& name : excluded + kept)
        pelktest::WriteBytes(MakeFolder("Sorgente/" + name) + "/file.txt", name.toUtf8());

    SaveJobWithDroppedExclusions("Esclusioni", source, excluded);
    if (HasFatalFailure())
        return;

    // Rows with a wildcard character are written escaped; the row without
    // one stands as it is.
    const QByteArray exclusionList = (source + "/a\\*/\r" + source + "/\\[xy]/\r" + source + "/b\\s/\r" + source +
                                      "/w\\\\\\[1]/\r")
                                         .toUtf8();
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Esclusioni", ".exclude")), exclusionList);

    Module1::DojoB("Esclusioni");
    EXPECT_FALSE(FrmMain()->TxtLog()->Text().startsWith("Errore")) << FrmMain()->TxtLog()->Text().toStdString();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(CopiedFolders(appliance.moduleDir() + "/" + host + source).join(" | "), expected.join(" | "));

    // Opened again, the rows are the folders; saved again, the same bytes.
    class FrmBackupJob* editor = ClickJobRow("Esclusioni");
    ASSERT_NE(editor, nullptr);
    QStringList rows;
    for (const QString& name : excluded)
        rows.append(source + "/" + name + "/");
    EXPECT_EQ(Rows(editor->ListExclude()).join(" | "), rows.join(" | "));
    Click(editor->CmdSave());
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Esclusioni", ".exclude")), exclusionList);
}

// Names beyond ASCII, as the editor stores them (Windows-1252), and a list
// already on disk in Windows-1252 written by hand, wildcard included: each
// excluded folder stays home, its ASCII look-alike goes.
TEST_F(ExcludedFolders, ExcludeFoldersWhoseNamesAreNotAscii)
{
    const QString source = MakeFolder("Sorgente");
    const QStringList excluded = {QString::fromUtf8("Università"), QString::fromUtf8("Città"),
                                  QString::fromUtf8("€uro"), QString::fromUtf8("Perché sì"),
                                  QString::fromUtf8("Perché no")};
    const QStringList kept = {"Universita", "Citta", "euro", "Perche si", QString::fromUtf8("Perchè")};
    for (const QString& name : excluded + kept)
        pelktest::WriteBytes(MakeFolder("Sorgente/" + name) + "/file.txt", name.toUtf8());
    QStringList expected = kept;
    expected.sort();
    const QString copied = appliance.moduleDir() + "/" + host + source;

    // Dropped on the editor's list and saved.
    SaveJobWithDroppedExclusions("Accenti", source, excluded);
    if (HasFatalFailure())
        return;
    const QByteArray stored = pelktest::ReadBytes(JobFile("Accenti", ".exclude"));
    EXPECT_TRUE(stored.contains(QFile::encodeName(source) + "/Universit\xe0/\r")) << "stored in Windows-1252";

    Module1::DojoB("Accenti");
    EXPECT_FALSE(FrmMain()->TxtLog()->Text().startsWith("Errore")) << FrmMain()->TxtLog()->Text().toStdString();
    EXPECT_EQ(CopiedFolders(copied).join(" | ").toStdString(), expected.join(" | ").toStdString());
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Accenti", ".exclude")), stored) << "the run leaves the list as stored";

    // A list written elsewhere in Windows-1252, one row a wildcard.
    ASSERT_TRUE(QDir(copied).removeRecursively());
    const QByteArray root = QFile::encodeName(source);
    pelktest::WriteBytes(JobFile("Accenti", ".exclude"), root + "/Universit\xe0/\r" + root + "/Citt\xe0/\r" + root +
                                                             "/\x80uro/\r" + root + "/Perch\xe9 *\r");
    Module1::DojoB("Accenti");
    EXPECT_FALSE(FrmMain()->TxtLog()->Text().startsWith("Errore")) << FrmMain()->TxtLog()->Text().toStdString();
    EXPECT_EQ(CopiedFolders(copied).join(" | ").toStdString(), expected.join(" | ").toStdString());
}

// A job "Lista" backing up one folder of look-alikes, whose exclusion list is
// written as a user's editor writes it, in Windows-1252.
class ExclusionCopy : public ExcludedFolders {
protected:
    void SetUp() override
    {
        ExcludedFolders::SetUp();
        source = MakeFolder("Sorgente");
        for (const QString& name : kFolders)
            pelktest::WriteBytes(MakeFolder("Sorgente/" + name) + "/file.txt", name.toUtf8());
        pelktest::WriteBytes(JobFile("Lista", ".conf"), "ORARI=21:00\rEMAIL=\r");
        pelktest::WriteBytes(JobFile("Lista", ".files"), QFile::encodeName(source) + "/\r");
    }

    void StoreList(const QStringList& excluded)
    {
        QByteArray list;
        for (const QString& name : excluded)
            list += platform::EncodeCp1252(source + "/" + name + "/\r").bytes;
        pelktest::WriteBytes(JobFile("Lista", ".exclude"), list);
    }

    // Runs the job and gives the folders that reached the appliance, after
    // clearing what an earlier run left there.
    QStringList Run()
    {
        const QString copied = appliance.moduleDir() + "/" + host + source;
        EXPECT_TRUE(QDir(copied).removeRecursively());
        Module1::DojoB("Lista");
        return CopiedFolders(copied);
    }

    bool RunFailed() const { return FrmMain()->TxtLog()->Text().startsWith("Errore"); }

    // The folders of kFolders other than `excluded`, sorted.
    static QStringList AllBut(const QStringList& excluded)
    {
        QStringList kept;
        for (const QString& name : kFolders) {
            if (!excluded.contains(name))
                kept.append(name);
        }
        kept.sort();
        return kept;
    }

    QString copyPath() const { return dataDir() + "/log/Lista.exclude"; }

    static inline const QStringList kFolders = {QString::fromUtf8("Università"), "Universita",
                                                QString::fromUtf8("Perché"), "Perche"};
    QString source;
};

// Each run reads the list as it stands at that run, whatever the copy of an
// earlier run held: another list beyond ASCII, then a list in plain ASCII.
TEST_F(ExclusionCopy, EachRunUsesTheListAsItStandsThen)
{
    const QStringList lists[] = {
        {QString::fromUtf8("Università")},
        {QString::fromUtf8("Perché")},
        {"Perche"},
        {QString::fromUtf8("Università"), "Universita"},
    };
    for (const QStringList& excluded : lists) {
        SCOPED_TRACE(excluded.join(", ").toStdString());
        StoreList(excluded);
        EXPECT_EQ(Run(), AllBut(excluded));
        EXPECT_FALSE(RunFailed()) << FrmMain()->TxtLog()->Text().toStdString();
    }
}

// A copy whose write fails part way, as on a full disk, leaves an earlier
// run's copy whole, and the run is told that there is no copy to name.
TEST_F(ExclusionCopy, AWriteThatFailsPartWayLeavesTheEarlierCopyWholeAndUnread)
{
    StoreList({QString::fromUtf8("Perché")});
    ASSERT_EQ(Run(), AllBut({QString::fromUtf8("Perché")}));
    const QByteArray earlierCopy = pelktest::ReadBytes(copyPath());
    ASSERT_FALSE(earlierCopy.isEmpty());
    const QStringList logEntries = QDir(dataDir() + "/log").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    StoreList({QString::fromUtf8("Università")});

    std::optional<QString> named;
    {
        pelktest::FileSizeLimit limit(16);
        named = jobs::Utf8ExclusionListFor("Lista");
    }
    EXPECT_EQ(pelktest::ReadBytes(copyPath()), earlierCopy);
    EXPECT_EQ(QDir(dataDir() + "/log").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), logEntries);
    EXPECT_EQ(named, std::nullopt) << "the run would name " << named->toStdString();
}

// When the UTF-8 copy cannot be written, rsync must not run without it, nor
// read what stands in its place: the transfer stops and is told as failed,
// and no folder reaches the appliance.
enum class CopyBlocker { Folder, ReadOnlyLogFolder, ReadOnlyLogFolderWithAnEarlierCopy, ReadOnlyEarlierCopy };

struct BlockedCopyCase {
    const char* name;
    CopyBlocker blocker;
    // Where a file stands that can be replaced, or written over, the run may
    // also go through, with the list as it stands.
    bool mayGoThrough;
};

class BlockedExclusionCopy : public ExclusionCopy, public ::testing::WithParamInterface<BlockedCopyCase> {
protected:
    void TearDown() override
    {
        modes.reset();
        QFile::setPermissions(dataDir() + "/log", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ExclusionCopy::TearDown();
    }

    std::optional<pelktest::FileModesApply> modes;
};

TEST_P(BlockedExclusionCopy, StopsTheTransfer)
{
    const CopyBlocker blocker = GetParam().blocker;
    const QString log = dataDir() + "/log";
    if (blocker == CopyBlocker::ReadOnlyLogFolderWithAnEarlierCopy || blocker == CopyBlocker::ReadOnlyEarlierCopy) {
        // An earlier run, with another list, left its copy.
        StoreList({QString::fromUtf8("Perché")});
        ASSERT_EQ(Run(), AllBut({QString::fromUtf8("Perché")}));
        ASSERT_TRUE(QFileInfo(copyPath()).isFile());
    }
    const QStringList excluded = {QString::fromUtf8("Università")};
    StoreList(excluded);
    switch (blocker) {
    case CopyBlocker::Folder:
        pelktest::WriteBytes(copyPath() + "/dentro", "Perche\n");
        break;
    case CopyBlocker::ReadOnlyLogFolder:
    case CopyBlocker::ReadOnlyLogFolderWithAnEarlierCopy:
        ASSERT_TRUE(QFile::setPermissions(log, QFile::ReadOwner | QFile::ExeOwner));
        break;
    case CopyBlocker::ReadOnlyEarlierCopy:
        ASSERT_TRUE(QFile::setPermissions(copyPath(), QFile::ReadOwner));
        break;
    }
    modes.emplace();

    const QStringList copied = Run();

    modes.reset();
    const QString told = FrmMain()->TxtLog()->Text();
    for (const QString& name : excluded)
        EXPECT_FALSE(copied.contains(name)) << "an excluded folder reached the appliance";
    if (GetParam().mayGoThrough && !RunFailed()) {
        EXPECT_EQ(copied, AllBut(excluded)) << "another list than the stored one was applied";
    } else {
        EXPECT_TRUE(told.startsWith("Errore : esclusioni\r")) << told.toStdString();
        EXPECT_EQ(copied, QStringList()) << "rsync ran without the list as it stands";
        if (blocker == CopyBlocker::Folder)  // elsewhere log/ takes no log either
            EXPECT_TRUE(pelktest::ReadBytes(dataDir() + "/log/Lista.doc").contains("./log/Lista.exclude"))
                << "the run's log does not say why nothing was saved";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockedExclusionCopy,
    ::testing::Values(BlockedCopyCase{"AFolderInItsPlace", CopyBlocker::Folder, false},
                      BlockedCopyCase{"ALogFolderThatCannotBeWritten", CopyBlocker::ReadOnlyLogFolder, false},
                      BlockedCopyCase{"ALogFolderThatCannotBeWrittenHoldingAnEarlierCopy",
                                      CopyBlocker::ReadOnlyLogFolderWithAnEarlierCopy, true},
                      BlockedCopyCase{"AnEarlierCopyThatIsReadOnly", CopyBlocker::ReadOnlyEarlierCopy, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
