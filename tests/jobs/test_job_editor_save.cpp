// "Salva" and "Elimina" as a user drives them: the bytes of the job files,
// the main window's list after them, and the saves that are refused.
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <iostream>

#include <unistd.h>

#include "FileSizeLimit.h"
#include "jobs/Utf8ExclusionList.h"
#include "test_job_editor_drive.h"

using namespace editortest;

namespace {

class JobEditorSave : public EditorFixture {
protected:
    // The 21:05 Monday + Friday job with the weekly archive and no e-mail,
    // typed into a new editor, with one folder to back up and one to exclude.
    class FrmBackupJob* TypeWeeklyJob(const QString& name)
    {
        class FrmBackupJob* editor = PressNuovoBackup();
        if (!editor)
            return nullptr;
        Type(editor->TxtConfig(), name);
        Click(editor->CkSettimana());
        EXPECT_TRUE(DragAndDrop(editor->ListBox3(), {Local(documents)}));
        ShowPage(editor->TabPanel1(), 1);
        EXPECT_TRUE(DragAndDrop(editor->ListExclude(), {Local(cache)}));
        ShowPage(editor->TabPanel1(), 2);
        Choose(editor->CmbM(), "05");
        Click(editor->CkLun());
        Click(editor->CkVen());
        return editor;
    }

    void SetUp() override
    {
        EditorFixture::SetUp();
        documents = MakeFolder("Documenti");
        cache = MakeFolder("Documenti/cache");
    }

    QString documents, cache;
};

TEST_F(JobEditorSave, NewJobIsWrittenByteForByteListedAndReloaded)
{
    QPointer<class FrmBackupJob> editor = TypeWeeklyJob("Settimanale");
    ASSERT_TRUE(editor);
    Click(editor->CmdSave());

    const QByteArray conf = pelktest::ReadBytes(JobFile("Settimanale", ".conf"));
    EXPECT_EQ(conf, QByteArray("ORARI=21:05\rWEEKD=1\rLUNED\rVENER\rEMAIL=\r"));
    EXPECT_EQ(conf.size(), 39);
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Settimanale", ".files")), (documents + "/\r").toUtf8());
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Settimanale", ".exclude")), (cache + "/\r").toUtf8());
    EXPECT_EQ(ConfEntries(), (QStringList{"Settimanale.conf", "Settimanale.exclude", "Settimanale.files"}));

    EXPECT_EQ(platform::OpenInstance<class FrmBackupJob>(), nullptr) << "the editor closes after Salva";
    SettleClosedWindows();
    EXPECT_FALSE(editor);
    EXPECT_EQ(Rows(FrmMain()->ListBox1()), QStringList{"Settimanale|(Alle 21:05 di Lun,Ven,)[]"});
    EXPECT_EQ(Module1::ArConfigs.Cell(2, 2105), QStringLiteral("Settimanale.conf"));
    EXPECT_EQ(Module1::ArConfigs.Cell(6, 2105), QStringLiteral("Settimanale.conf"));

    // Opened from the list and saved unchanged: the same three files.
    class FrmBackupJob* again = ClickJobRow("Settimanale");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->TxtConfig()->text(), "Settimanale");
    EXPECT_EQ(again->CmbH()->currentText(), "21");
    EXPECT_EQ(again->CmbM()->currentText(), "05");
    EXPECT_TRUE(again->CkSettimana()->isChecked());
    EXPECT_TRUE(again->CkLun()->isChecked());
    EXPECT_TRUE(again->CkVen()->isChecked());
    EXPECT_FALSE(again->CkDom()->isChecked());
    EXPECT_EQ(Rows(again->ListBox3()), QStringList{documents + "/"});
    EXPECT_EQ(Rows(again->ListExclude()), QStringList{cache + "/"});
    Click(again->CmdSave());
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Settimanale", ".conf")), conf);
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Settimanale", ".files")), (documents + "/\r").toUtf8());
    EXPECT_EQ(ConfEntries().size(), 3);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
}

TEST_F(JobEditorSave, SavingUnderANewNameLeavesNoFileOfTheOldName)
{
    class FrmBackupJob* editor = TypeWeeklyJob("Vecchio");
    ASSERT_NE(editor, nullptr);
    Click(editor->CmdSave());
    editor = ClickJobRow("Vecchio");
    ASSERT_NE(editor, nullptr);
    Type(editor->TxtConfig(), "Nuovo");
    Type(editor->TxtEmail(), "admin@example.it");
    Click(editor->CmdSave());

    EXPECT_EQ(ConfEntries(), (QStringList{"Nuovo.conf", "Nuovo.exclude", "Nuovo.files"}));
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Nuovo", ".conf")),
              QByteArray("ORARI=21:05\rWEEKD=1\rLUNED\rVENER\rEMAIL=admin@example.it\r"));
    EXPECT_EQ(Rows(FrmMain()->ListBox1()), QStringList{"Nuovo|(Alle 21:05 di Lun,Ven,)[admin@example.it]"});
    // ConfigFile still names the job the editor was opened for.
    EXPECT_EQ(Module1::ConfigFile, "Vecchio");
}

TEST_F(JobEditorSave, ANameWithADotIsSavedListedAndOpenedUnderTheTextBeforeIt)
{
    class FrmBackupJob* editor = TypeWeeklyJob("Casa.vecchia.copia");
    ASSERT_NE(editor, nullptr);
    Click(editor->CmdSave());
    EXPECT_EQ(ConfEntries(), (QStringList{"Casa.conf", "Casa.exclude", "Casa.files"}));
    EXPECT_EQ(Rows(FrmMain()->ListBox1()), QStringList{"Casa|(Alle 21:05 di Lun,Ven,)[]"});
    editor = ClickJobRow("Casa");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->TxtConfig()->text(), "Casa");
}

TEST_F(JobEditorSave, EmptyListsNoWeekdayAndEmptyRowsGiveMinimalFiles)
{
    // A job left with an empty row in its folder list by hand.
    pelktest::WriteBytes(JobFile("Vuoto", ".conf"), "ORARI=03:30\rTWOWA\rEMAIL=\r");
    pelktest::WriteBytes(JobFile("Vuoto", ".files"), "/primo/\r\r/terzo/\r");
    FrmMain()->Lsconfig();
    class FrmBackupJob* editor = ClickJobRow("Vuoto");
    ASSERT_NE(editor, nullptr);
    Click(editor->CmdSave());
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Vuoto", ".files")), QByteArray("/primo/\r/terzo/\r"));
    EXPECT_TRUE(QFile::exists(JobFile("Vuoto", ".exclude")));
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Vuoto", ".exclude")), QByteArray());

    // A new job with nothing chosen: zero-byte lists, two settings lines,
    // listed but never due.
    editor = PressNuovoBackup();
    ASSERT_NE(editor, nullptr);
    Type(editor->TxtConfig(), "Mai");
    Click(editor->CmdSave());
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Mai", ".conf")), QByteArray("ORARI=21:00\rEMAIL=\r"));
    EXPECT_TRUE(QFile::exists(JobFile("Mai", ".files")));
    EXPECT_EQ(QFileInfo(JobFile("Mai", ".files")).size(), 0);
    EXPECT_EQ(QFileInfo(JobFile("Mai", ".exclude")).size(), 0);
    EXPECT_EQ(Rows(FrmMain()->ListBox1()),
              (QStringList{"Mai|(Alle 21:00 di )[]", "Vuoto|(Alle 03:30 di )[]"}));
    for (int weekday = 1; weekday <= 7; ++weekday)
        EXPECT_TRUE(Module1::ArConfigs.Cell(weekday, 2100).isEmpty()) << weekday;
}

TEST_F(JobEditorSave, EliminaDeletesTheSetAlsoWithoutAnExclusionList)
{
    pelktest::WriteBytes(JobFile("Via", ".conf"), "ORARI=10:00\rMARTE\rEMAIL=\r");
    pelktest::WriteBytes(JobFile("Via", ".files"), "/dati/\r");
    pelktest::WriteBytes(JobFile("Resta", ".conf"), "ORARI=11:00\rEMAIL=\r");
    FrmMain()->Lsconfig();
    ASSERT_EQ(Module1::ArConfigs.Cell(3, 1000), "Via.conf");
    class FrmBackupJob* editor = ClickJobRow("Via");
    ASSERT_NE(editor, nullptr);
    Click(editor->CmdDelete());
    EXPECT_EQ(ConfEntries(), QStringList{"Resta.conf"});
    EXPECT_EQ(Rows(FrmMain()->ListBox1()), QStringList{"Resta|(Alle 11:00 di )[]"});
    EXPECT_TRUE(Module1::ArConfigs.Cell(3, 1000).isEmpty());
    EXPECT_EQ(platform::OpenInstance<class FrmBackupJob>(), nullptr);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();

    // On a new job it deletes nothing and closes.
    editor = PressNuovoBackup();
    ASSERT_NE(editor, nullptr);
    Type(editor->TxtConfig(), "Resta");
    Click(editor->CmdDelete());
    EXPECT_EQ(ConfEntries(), QStringList{"Resta.conf"});
    EXPECT_EQ(platform::OpenInstance<class FrmBackupJob>(), nullptr);
}

// A refused save writes nothing, deletes nothing, tells the user and keeps
// the editor open with what was typed.
class RefusedSave : public JobEditorSave {
protected:
    void SetUp() override
    {
        JobEditorSave::SetUp();
        pelktest::WriteBytes(JobFile("Esistente", ".conf"), kConf);
        pelktest::WriteBytes(JobFile("Esistente", ".files"), "/dati/\r");
        FrmMain()->Lsconfig();
        editor = ClickJobRow("Esistente");
        ASSERT_NE(editor, nullptr);
    }

    void ExpectNothingChanged(const char* messageStart)
    {
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith(QString::fromUtf8(messageStart))) << messages[0].toStdString();
        EXPECT_EQ(ConfEntries(), (QStringList{"Esistente.conf", "Esistente.files"}));
        EXPECT_EQ(pelktest::ReadBytes(JobFile("Esistente", ".conf")), kConf);
        EXPECT_EQ(platform::OpenInstance<class FrmBackupJob>(), editor);
        EXPECT_TRUE(editor->isVisible());
        messages.clear();
    }

    static inline const QByteArray kConf = "ORARI=08:00\rLUNED\rEMAIL=\r";
    class FrmBackupJob* editor = nullptr;
};

TEST_F(RefusedSave, NamesThatCannotNameAFile)
{
    for (const char* name : {"", ".nascosto", "sotto/cartella", "/assoluto", "../fuori"}) {
        SCOPED_TRACE(name);
        Type(editor->TxtConfig(), QString::fromUtf8(name));
        Click(editor->CmdSave());
        ExpectNothingChanged("Nome Backup non valido: ");
        EXPECT_EQ(editor->TxtConfig()->text(), QString::fromUtf8(name));
    }
}

// A name of `ascii` letters and `accented` "è" (two bytes each, as stored).
QString NameOf(int ascii, int accented) { return QString(ascii, QLatin1Char('L')) + QString(accented, QChar(0xE8)); }

// A name whose files could not all be written, or that blanks would make
// look like another name or like none: refused before anything is written or
// deleted, saying why, on a new job and on one on file alike. A file named
// after the job is written first under its name and up to 7 bytes more, and
// the longest is ".exclude", in conf/ and in log/: with names of at most 255
// bytes, a job name takes at most 255 - 8 - 7 = 240.
TEST_F(RefusedSave, NamesTheJobFilesCannotCarry)
{
    for (const QString& folder : {jobs::ConfFolder(), dataDir() + "/log/"})
        ASSERT_EQ(::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX), 255)
            << "the byte counts below are those of a file system with names of up to 255 bytes";
    const auto tooLong = [](int bytes) {
        return QString::fromUtf8("Il nome è troppo lungo: %1 byte, al massimo 240 (una lettera accentata conta 2 byte)")
            .arg(bytes);
    };
    const QString onlyBlanks = QString::fromUtf8("Il nome non può essere fatto di soli spazi");
    const QString outerBlanks = QString::fromUtf8("Il nome non può iniziare o finire con uno spazio");
    const struct {
        const char* what;
        QString typed;
        QString reason;
    } cases[] = {
        {"241 bytes", NameOf(241, 0), tooLong(241)},
        {"247 bytes", NameOf(247, 0), tooLong(247)},
        {"248 bytes", NameOf(248, 0), tooLong(248)},
        {"256 bytes", NameOf(256, 0), tooLong(256)},
        {"241 bytes, accented", NameOf(1, 120), tooLong(241)},
        {"247 bytes, accented", NameOf(1, 123), tooLong(247)},
        {"248 bytes, accented", NameOf(0, 124), tooLong(248)},
        {"256 bytes, accented", NameOf(0, 128), tooLong(256)},
        {"248 bytes before a dot", NameOf(248, 0) + ".copia", tooLong(248)},
        {"blanks only", "   ", onlyBlanks},
        {"blanks before a dot", "  .copia", onlyBlanks},
        {"a blank before", " Excl", outerBlanks},
        {"a blank after", "Excl ", outerBlanks},
        {"blanks around", " Excl ", outerBlanks},
        {"a blank before a dot", "Excl .copia", outerBlanks},
        {"a no-break space after", QString::fromUtf8("Excl\u00a0"), outerBlanks},
    };
    pelktest::WriteBytes(JobFile("Esistente", ".exclude"), "/dati/tmp/\r");
    FrmMain()->Lsconfig();
    const QMap<QString, QByteArray> before = ConfFiles();
    for (const auto& c : cases) {
        for (const bool newJob : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (newJob ? ", new job" : ", job on file"));
            editor->Close();
            SettleClosedWindows();
            messages.clear();
            editor = newJob ? PressNuovoBackup() : ClickJobRow("Esistente");
            ASSERT_NE(editor, nullptr);
            Type(editor->TxtConfig(), c.typed);
            Click(editor->CmdSave());
            EXPECT_EQ(messages, QStringList{"Nome Backup non valido: \"" + c.typed + "\"\r" + c.reason});
            EXPECT_EQ(ConfFiles(), before) << "a file was written or deleted";
            ASSERT_EQ(platform::OpenInstance<class FrmBackupJob>(), editor);
            EXPECT_TRUE(editor->isVisible());
            EXPECT_EQ(editor->TxtConfig()->text(), c.typed);
        }
    }
}

// A name of 240 bytes, the most there is room for, is saved, and saved again
// over its own files; a run writes the UTF-8 copy of its exclusion list in
// log/ as often.
TEST_F(JobEditorSave, ANameOfTheMostBytesIsSavedAndSavedAgain)
{
    for (const QString& name : {NameOf(240, 0), NameOf(0, 120)}) {
        SCOPED_TRACE(name.size());
        messages.clear();
        class FrmBackupJob* editor = PressNuovoBackup();
        ASSERT_NE(editor, nullptr);
        Type(editor->TxtConfig(), name);
        // A folder whose name Windows-1252 and UTF-8 write apart.
        ASSERT_TRUE(DragAndDrop(editor->ListBox3(), {Local(documents)}));
        ShowPage(editor->TabPanel1(), 1);
        ASSERT_TRUE(DragAndDrop(editor->ListExclude(), {Local(MakeFolder(QString::fromUtf8("Documenti/Caffè")))}));
        Click(editor->CmdSave());
        EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
        for (int save = 0; save < 2; ++save) {
            editor = ClickJobRow(name);
            ASSERT_NE(editor, nullptr);
            Type(editor->TxtEmail(), save == 0 ? "io@example.it" : "tu@example.it");
            Click(editor->CmdSave());
            EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
            EXPECT_TRUE(pelktest::ReadBytes(JobFile(name, ".conf")).endsWith(save == 0 ? "io@example.it\r"
                                                                                       : "tu@example.it\r"));
            EXPECT_EQ(jobs::Utf8ExclusionListFor(name), "./log/" + name + ".exclude");
        }
        EXPECT_TRUE(pelktest::ReadBytes(dataDir() + "/log/" + name + ".exclude").contains("Caff\xc3\xa8"));
    }
    EXPECT_EQ(ConfEntries().size(), 6);
}

// A job that an earlier version stored under a name with blanks around it is
// listed and opened under that name; renamed without them, it is saved and
// the files of the old name are gone.
TEST_F(JobEditorSave, AJobOnFileWithBlanksAroundItsNameOpensAndCanBeRenamed)
{
    pelktest::WriteBytes(JobFile(" Excl", ".conf"), "ORARI=08:00\rLUNED\rEMAIL=\r");
    pelktest::WriteBytes(JobFile(" Excl", ".files"), "/dati/\r");
    FrmMain()->Lsconfig();
    class FrmBackupJob* editor = ClickJobRow(" Excl");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->TxtConfig()->text(), " Excl");
    EXPECT_EQ(Rows(editor->ListBox3()), QStringList{"/dati/"});
    Type(editor->TxtConfig(), "Excl");
    Click(editor->CmdSave());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_EQ(ConfEntries(), (QStringList{"Excl.conf", "Excl.exclude", "Excl.files"}));
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Excl", ".files")), QByteArray("/dati/\r"));
}

TEST_F(RefusedSave, AFolderPathOrEmailThatWindows1252CannotHold)
{
    const QString foreign = MakeFolder(QString::fromUtf8("Документы"));
    const QString accented = MakeFolder(QString::fromUtf8("Caffè"));
    Type(editor->TxtConfig(), "Rinominato");
    ASSERT_TRUE(DragAndDrop(editor->ListBox3(), {Local(accented)}));
    ASSERT_TRUE(DragAndDrop(editor->ListBox3(), {Local(foreign)}));
    Click(editor->CmdSave());
    ExpectNothingChanged("Impossibile salvare il backup Rinominato");

    DoubleClickRow(editor->ListBox3(), 2);
    ShowPage(editor->TabPanel1(), 1);
    ASSERT_TRUE(DragAndDrop(editor->ListExclude(), {Local(foreign)}));
    Click(editor->CmdSave());
    EXPECT_EQ(ConfEntries(), (QStringList{"Esistente.conf", "Esistente.files"}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(foreign + "/")) << "the message names the row";
    ExpectNothingChanged("Impossibile salvare il backup Rinominato");

    DoubleClickRow(editor->ListExclude(), 0);
    Type(editor->TxtEmail(), QString::fromUtf8("łukasz@example.pl"));
    Click(editor->CmdSave());
    ExpectNothingChanged("Impossibile salvare il backup Rinominato");

    // With what Windows-1252 holds, the same save goes through.
    Type(editor->TxtEmail(), QString::fromUtf8("rené@example.it"));
    Click(editor->CmdSave());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_EQ(ConfEntries(), (QStringList{"Rinominato.conf", "Rinominato.exclude", "Rinominato.files"}));
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Rinominato", ".files")),
              QByteArray("/dati/\r") + (accented + "/").toLatin1() + "\r");
    EXPECT_TRUE(pelktest::ReadBytes(JobFile("Rinominato", ".conf")).endsWith("EMAIL=ren\xe9@example.it\r"));
}

TEST_F(RefusedSave, AFileThatCannotBeWrittenKeepsTheOldJob)
{
    // Something that is no file stands where the new settings file must go.
    ASSERT_TRUE(QDir().mkpath(JobFile("Bloccato", ".conf")));
    Type(editor->TxtConfig(), "Bloccato");
    Click(editor->CmdSave());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Impossibile salvare il backup Bloccato");
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Esistente", ".conf")), kConf);
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Esistente", ".files")), QByteArray("/dati/\r"));
    EXPECT_EQ(platform::OpenInstance<class FrmBackupJob>(), editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(Rows(FrmMain()->ListBox1()), QStringList{"Esistente|(Alle 08:00 di Lun,)[]"});
}

// A write that fails part way, as on a full disk, leaves the file it was to
// replace whole: each of the three files in turn is the first one whose new
// text outgrows the room left, the others being saved as they were.
TEST_F(RefusedSave, AWriteThatFailsPartWayLeavesTheOldFileWhole)
{
    constexpr rlim_t kRoom = 16;  // more than "/dati/\r" and "/dati/tmp/\r", less than the settings
    const struct {
        const char* file;
        std::function<void(class FrmBackupJob*)> change;
    } cases[] = {
        {".files", [this](class FrmBackupJob* e) { ASSERT_TRUE(DragAndDrop(e->ListBox3(), {Local(documents)})); }},
        {".exclude",
         [this](class FrmBackupJob* e) {
             ShowPage(e->TabPanel1(), 1);
             ASSERT_TRUE(DragAndDrop(e->ListExclude(), {Local(cache)}));
         }},
        {".conf", [](class FrmBackupJob* e) { Type(e->TxtEmail(), "io@example.it"); }},
    };
    pelktest::WriteBytes(JobFile("Esistente", ".exclude"), "/dati/tmp/\r");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        editor->Close();
        SettleClosedWindows();
        messages.clear();
        FrmMain()->Lsconfig();
        const QMap<QString, QByteArray> before = ConfFiles();
        editor = ClickJobRow("Esistente");
        ASSERT_NE(editor, nullptr);
        c.change(editor);
        {
            pelktest::FileSizeLimit limit(kRoom);
            Click(editor->CmdSave());
        }
        EXPECT_EQ(messages, QStringList{"Impossibile salvare il backup Esistente"});
        EXPECT_EQ(ConfFiles(), before) << "a file changed, or a partial one was left beside them";
        EXPECT_EQ(platform::OpenInstance<class FrmBackupJob>(), editor);
    }

    // With room again, the same save goes through.
    messages.clear();
    Click(editor->CmdSave());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Esistente", ".conf")),
              QByteArray("ORARI=08:00\rLUNED\rEMAIL=io@example.it\r"));
}

// A new job, or a rename, under the name of another job on file: refused
// before anything is written or deleted, naming that job; also when the name
// is one only once cut at its first ".".
TEST_F(RefusedSave, ANameThatAnotherJobHolds)
{
    pelktest::WriteBytes(JobFile("Altro", ".conf"), "ORARI=09:00\rMARTE\rEMAIL=altro@example.it\r");
    pelktest::WriteBytes(JobFile("Altro", ".files"), "/altro/\r");
    pelktest::WriteBytes(JobFile("Altro", ".exclude"), "/altro/tmp/\r");
    FrmMain()->Lsconfig();
    const QMap<QString, QByteArray> before = ConfFiles();
    const QString taken = QString::fromUtf8("\rEsiste già il backup Altro\rScegliere un altro nome");
    const struct {
        const char* what;
        bool newJob;
        QString typed;
        QString message;
    } cases[] = {
        {"rename", false, "Altro", "Impossibile salvare il backup Altro" + taken},
        {"rename with a dot", false, "Altro.copia",
         QString::fromUtf8("Impossibile salvare il backup Altro\rIl nome Altro.copia è salvato come Altro") + taken},
        {"new job", true, "Altro", "Impossibile salvare il backup Altro" + taken},
        {"new job with a dot", true, "Altro.copia",
         QString::fromUtf8("Impossibile salvare il backup Altro\rIl nome Altro.copia è salvato come Altro") + taken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        editor->Close();
        SettleClosedWindows();
        messages.clear();
        editor = c.newJob ? PressNuovoBackup() : ClickJobRow("Esistente");
        ASSERT_NE(editor, nullptr);
        Type(editor->TxtConfig(), c.typed);
        Click(editor->CmdSave());
        EXPECT_EQ(messages, QStringList{c.message});
        EXPECT_EQ(ConfFiles(), before);
        ASSERT_EQ(platform::OpenInstance<class FrmBackupJob>(), editor);
        EXPECT_EQ(editor->TxtConfig()->text(), c.typed);
    }

    // Under its own name, the job is saved as before.
    editor->Close();
    SettleClosedWindows();
    messages.clear();
    editor = ClickJobRow("Esistente");
    ASSERT_NE(editor, nullptr);
    Type(editor->TxtConfig(), "Esistente.nuovo");
    Type(editor->TxtEmail(), "io@example.it");
    Click(editor->CmdSave());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Esistente", ".conf")),
              QByteArray("ORARI=08:00\rLUNED\rEMAIL=io@example.it\r"));
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Altro", ".files")), QByteArray("/altro/\r"));
}

// A folder on a file system image whose names ignore letter case (an ext4
// image with the casefold feature, mounted on a loop device); isValid() is
// false, with the reason, where this machine cannot make one.
class CaseInsensitiveFolder {
public:
    CaseInsensitiveFolder()
    {
        if (::geteuid() != 0) {
            reason_ = "mounting a file system image needs root";
            return;
        }
        const QString image = root_.filePath("casefold.img");
        mountPoint_ = root_.filePath("mnt");
        QDir().mkpath(mountPoint_);
        if (!Run("mkfs.ext4", {"-q", "-F", "-O", "casefold", image, "8M"}) ||
            !Run("mount", {"-o", "loop", image, mountPoint_}))
            return;
        mounted_ = true;
        folder_ = mountPoint_ + "/conf";
        if (!QDir().mkpath(folder_) || !Run("chattr", {"+F", folder_}))
            return;
        pelktest::WriteBytes(folder_ + "/Prova", "x");
        if (!QFileInfo::exists(folder_ + "/prova"))
            reason_ = "the folder does not ignore letter case";
        QFile::remove(folder_ + "/Prova");
    }
    ~CaseInsensitiveFolder()
    {
        if (mounted_)
            Run("umount", {"-l", mountPoint_});
    }

    bool isValid() const { return reason_.isEmpty(); }
    std::string reason() const { return reason_.toStdString(); }
    QString path() const { return folder_; }

private:
    bool Run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            const QString said = QString::fromLocal8Bit(process.readAll()).simplified();
            reason_ = program + " failed: " + (said.isEmpty() ? process.errorString() : said);
            return false;
        }
        return true;
    }

    QTemporaryDir root_;
    QString mountPoint_;
    QString folder_;
    QString reason_;
    bool mounted_ = false;
};

// On a folder that ignores letter case, "Docs" and "docs" name the same files:
// the rename writes them and must not then delete them as the old name's.
// Where no such folder can be made, the new name's files are made symbolic
// links to the old name's, which SameFile finds to be the same files too, and
// which the save writes through, as it writes one entry under either name on
// such a folder. (Hard links would not stay the same files: the save puts a
// new file in place of each.)
TEST_F(JobEditorSave, ARenameThatChangesOnlyLetterCaseKeepsTheJob)
{
    const QStringList endings = {".conf", ".files", ".exclude"};
    CaseInsensitiveFolder folder;
    const bool caseInsensitive = folder.isValid();
    if (caseInsensitive) {
        ASSERT_TRUE(QDir(jobs::ConfFolder()).removeRecursively());
        ASSERT_TRUE(QFile::link(folder.path(), jobs::ConfFolder().chopped(1)));
    } else {
        std::cout << "no case-insensitive folder can be made here (" << folder.reason()
                  << "): the new name's files are links to the old name's\n";
    }
    // No weekday: with links, both names hold the job's cells in the schedule table.
    pelktest::WriteBytes(JobFile("Docs", ".conf"), "ORARI=08:00\rEMAIL=\r");
    pelktest::WriteBytes(JobFile("Docs", ".files"), "/dati/\r");
    pelktest::WriteBytes(JobFile("Docs", ".exclude"), "/dati/tmp/\r");
    if (!caseInsensitive) {
        for (const QString& ending : endings)
            ASSERT_TRUE(QFile::link(JobFile("Docs", ending), JobFile("docs", ending)));
    }
    FrmMain()->Lsconfig();

    class FrmBackupJob* editor = ClickJobRow("Docs");
    ASSERT_NE(editor, nullptr);
    Type(editor->TxtConfig(), "docs");
    Type(editor->TxtEmail(), "io@example.it");
    Click(editor->CmdSave());

    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_EQ(ConfEntries().size(), caseInsensitive ? 3 : 6) << ConfEntries().join(" ").toStdString();
    const QByteArray saved[] = {"ORARI=08:00\rEMAIL=io@example.it\r", "/dati/\r", "/dati/tmp/\r"};
    for (int i = 0; i < endings.size(); ++i) {
        SCOPED_TRACE(endings[i].toStdString());
        EXPECT_EQ(pelktest::ReadBytes(JobFile("docs", endings[i])), saved[i]);
        EXPECT_TRUE(QFileInfo::exists(JobFile("Docs", endings[i]))) << "the saved job's file was deleted";
    }
    if (caseInsensitive) {
        EXPECT_EQ(FrmMain()->ListBox1()->count(), 1);
        ASSERT_TRUE(QFile::remove(jobs::ConfFolder().chopped(1)));
    }
}

}  // namespace
