// What "Salva" refuses to write: values that a job file line cannot hold,
// names that the job list cannot give back, a time the job list cannot read,
// a weekday and minute that another job holds.
#include <QClipboard>
#include <QGuiApplication>

#include <vector>

#include "test_job_editor_drive.h"

using namespace editortest;

namespace {

// Pastes a text over a field's content, as a user pastes what was copied
// elsewhere: typing cannot put a line break into a one-line field, pasting can.
void Paste(QLineEdit* field, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// An editor opened on a saved job; a refused save must leave every file as it was.
class EditorOnSavedJob : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        pelktest::WriteBytes(JobFile("Esistente", ".conf"), "ORARI=08:00\rLUNED\rEMAIL=\r");
        pelktest::WriteBytes(JobFile("Esistente", ".files"), "/dati/\r");
        pelktest::WriteBytes(JobFile("Esistente", ".exclude"), "/dati/tmp/\r");
        FrmMain()->Lsconfig();
        before = ConfFiles();
        editor = ClickJobRow("Esistente");
        ASSERT_NE(editor, nullptr);
    }

    void ExpectNothingWrittenOrDeleted()
    {
        EXPECT_EQ(ConfFiles(), before);
        EXPECT_EQ(platform::OpenInstance<class FrmBackupJob>(), editor) << "the editor stays open";
        EXPECT_TRUE(editor->isVisible());
    }

    QMap<QString, QByteArray> before;
    class FrmBackupJob* editor = nullptr;
};

// ---- Values that a job file line cannot hold, one table over every field ----

enum class Field { Name, Email, FolderRow, ExclusionRow };

struct HostileValue {
    std::string name;  // the case's name in the test list
    Field field;
    QString value;
};

void PrintTo(const HostileValue& c, std::ostream* out) { *out << c.name; }

std::vector<HostileValue> HostileValues()
{
    const std::pair<const char*, QString> controls[] = {
        {"LineFeed", "\n"},           {"CarriageReturn", "\r"}, {"CrLf", "\r\n"},
        {"Tab", "\t"},                {"Escape", "\x1b"},       {"Delete", "\x7f"},
        {"NextLine", QString(QChar(0x85))},
    };
    std::vector<HostileValue> cases;
    for (const auto& [what, c] : controls) {
        cases.push_back({std::string("Name_") + what, Field::Name, "Casa" + c + "Ufficio"});
        cases.push_back({std::string("Email_") + what, Field::Email, "ops@example.org" + c + "TWOWA" + c + "DOMEN"});
        cases.push_back({std::string("FolderRow_") + what, Field::FolderRow, "dati" + c + "altro"});
        cases.push_back({std::string("ExclusionRow_") + what, Field::ExclusionRow, "junk" + c + "*"});
    }
    // The job list gives back a name up to its first "|".
    cases.push_back({"Name_Pipe", Field::Name, "Casa|Ufficio"});
    cases.push_back({"Name_PipeFirst", Field::Name, "|Casa"});
    return cases;
}

class HostileValueSave : public EditorOnSavedJob, public ::testing::WithParamInterface<HostileValue> {};

TEST_P(HostileValueSave, IsRefusedWithAMessageNamingTheFieldAndNothingChanges)
{
    const HostileValue& c = GetParam();
    // Saved under another name: a save that went through would write the new
    // name's files and delete the old ones.
    Type(editor->TxtConfig(), "Altro");
    QString field;
    switch (c.field) {
    case Field::Name:
        Paste(editor->TxtConfig(), c.value);
        ASSERT_EQ(editor->TxtConfig()->text(), c.value);
        break;
    case Field::Email:
        Paste(editor->TxtEmail(), c.value);
        ASSERT_EQ(editor->TxtEmail()->text(), c.value);
        field = "L'indirizzo Email ";
        break;
    case Field::FolderRow:
        ASSERT_TRUE(DragAndDrop(editor->ListBox3(), {Local(MakeFolder(c.value))}));
        ASSERT_EQ(Rows(editor->ListBox3()).last(), folders.filePath(c.value) + "/");
        field = "La directory da backuppare ";
        break;
    case Field::ExclusionRow:
        ShowPage(editor->TabPanel1(), 1);
        ASSERT_TRUE(DragAndDrop(editor->ListExclude(), {Local(MakeFolder(c.value))}));
        ASSERT_EQ(Rows(editor->ListExclude()).last(), folders.filePath(c.value) + "/");
        field = "La directory da escludere ";
        break;
    }

    Click(editor->CmdSave());

    ASSERT_EQ(messages.size(), 1) << messages.join(" / ").toStdString();
    const QString& message = messages[0];
    if (c.field == Field::Name) {
        EXPECT_TRUE(message.startsWith("Nome Backup non valido: ")) << message.toStdString();
        EXPECT_TRUE(message.contains("Casa")) << message.toStdString();
    } else {
        EXPECT_TRUE(message.startsWith("Impossibile salvare il backup Altro\r" + field)) << message.toStdString();
        EXPECT_TRUE(message.endsWith("\rcontiene un ritorno a capo o un carattere di controllo"))
            << message.toStdString();
    }
    // The value is shown without breaking the message into other lines.
    EXPECT_EQ(message.count('\r'), c.field == Field::Name ? 1 : 2) << message.toStdString();
    EXPECT_FALSE(message.contains('\n'));
    ExpectNothingWrittenOrDeleted();
    EXPECT_EQ(Rows(FrmMain()->ListBox1()), QStringList{"Esistente|(Alle 08:00 di Lun,)[]"});
}

INSTANTIATE_TEST_SUITE_P(EveryField, HostileValueSave, ::testing::ValuesIn(HostileValues()),
                         [](const ::testing::TestParamInfo<HostileValue>& info) { return info.param.name; });

// ---- The time ----

TEST_F(EditorOnSavedJob, AJobWithoutAReadableTimeIsSavedOnlyOnceATimeIsChosen)
{
    const struct {
        const char* what;
        QByteArray conf;
    } unreadable[] = {
        {"no time line", "LUNED\rEMAIL=a@b.it\r"},
        {"hour out of range", "ORARI=25:00\rLUNED\rEMAIL=a@b.it\r"},
        {"minute out of range", "ORARI=10:75\rLUNED\rEMAIL=a@b.it\r"},
    };
    editor->Close();
    for (const auto& c : unreadable) {
        SCOPED_TRACE(c.what);
        messages.clear();
        SettleClosedWindows();
        pelktest::WriteBytes(JobFile("Senzora", ".conf"), c.conf);
        FrmMain()->Lsconfig();
        const QMap<QString, QByteArray> saved = ConfFiles();
        class FrmBackupJob* opened = ClickJobRow("Senzora");
        ASSERT_NE(opened, nullptr);

        Click(opened->CmdSave());
        EXPECT_EQ(messages, QStringList{"Impossibile salvare il backup Senzora\r"
                                        "Scegliere l'ora di esecuzione in \"Date e Ore\""});
        EXPECT_EQ(ConfFiles(), saved);
        // The rest drives this editor: it must still be open.
        ASSERT_EQ(platform::OpenInstance<class FrmBackupJob>(), opened);

        ShowPage(opened->TabPanel1(), 2);
        opened->CmbH()->setCurrentIndex(-1);
        opened->CmbM()->setCurrentIndex(-1);
        ChooseAfresh(opened->CmbH(), "10");
        ChooseAfresh(opened->CmbM(), "30");
        Click(opened->CmdSave());
        EXPECT_EQ(messages.size(), 1) << messages.join(" / ").toStdString();
        EXPECT_EQ(pelktest::ReadBytes(JobFile("Senzora", ".conf")), QByteArray("ORARI=10:30\rLUNED\rEMAIL=a@b.it\r"));
        EXPECT_EQ(Module1::ArConfigs.Cell(2, 1030), "Senzora.conf");
    }
}

// ---- One job per weekday and minute ----

class SharedSlot : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Casa runs on Monday at 21:00, the time a new job starts with.
        pelktest::WriteBytes(JobFile("Casa", ".conf"), "ORARI=21:00\rLUNED\rEMAIL=\r");
        pelktest::WriteBytes(JobFile("Casa", ".files"), "/casa/\r");
        FrmMain()->Lsconfig();
        ASSERT_EQ(Module1::ArConfigs.Cell(2, 2100), "Casa.conf");
    }

    static inline const QString kHeldByCasa =
        QString::fromUtf8("\rAlle 21:00 di Lunedì è già schedulato il backup Casa\r"
                          "Scegliere un altro orario o un altro giorno");
};

TEST_F(SharedSlot, ASaveOnAWeekdayAndMinuteThatAnotherJobHoldsIsRefused)
{
    // A new job with the default time on Monday and Wednesday.
    class FrmBackupJob* editor = PressNuovoBackup();
    ASSERT_NE(editor, nullptr);
    Type(editor->TxtConfig(), "Ufficio");
    ShowPage(editor->TabPanel1(), 2);
    Click(editor->CkMerc());
    Click(editor->CkLun());
    const QMap<QString, QByteArray> before = ConfFiles();
    Click(editor->CmdSave());
    EXPECT_EQ(messages, QStringList{"Impossibile salvare il backup Ufficio" + kHeldByCasa});
    EXPECT_EQ(ConfFiles(), before);
    // The rest drives this editor: it must still be open.
    ASSERT_EQ(platform::OpenInstance<class FrmBackupJob>(), editor);

    // Another minute on the same day is free.
    messages.clear();
    ChooseAfresh(editor->CmbM(), "01");
    Click(editor->CmdSave());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_EQ(Module1::ArConfigs.Cell(2, 2100), "Casa.conf");
    EXPECT_EQ(Module1::ArConfigs.Cell(2, 2101), "Ufficio.conf");
    EXPECT_EQ(Module1::ArConfigs.Cell(4, 2101), "Ufficio.conf");

    // Ufficio moved onto Casa's minute, or renamed to Casa on it: refused, and
    // Casa keeps its files.
    for (const char* name : {"Ufficio", "Casa"}) {
        SCOPED_TRACE(name);
        messages.clear();
        editor = ClickJobRow("Ufficio");
        ASSERT_NE(editor, nullptr);
        Type(editor->TxtConfig(), name);
        ShowPage(editor->TabPanel1(), 2);
        ChooseAfresh(editor->CmbM(), "00");
        Click(editor->CmdSave());
        EXPECT_EQ(messages, QStringList{"Impossibile salvare il backup " + QString(name) + kHeldByCasa});
        EXPECT_EQ(pelktest::ReadBytes(JobFile("Casa", ".files")), QByteArray("/casa/\r"));
        EXPECT_EQ(Module1::ArConfigs.Cell(2, 2101), "Ufficio.conf");
    }
}

TEST_F(SharedSlot, AJobKeepsItsOwnWeekdayAndMinuteAlsoUnderANewName)
{
    class FrmBackupJob* editor = ClickJobRow("Casa");
    ASSERT_NE(editor, nullptr);
    Type(editor->TxtEmail(), "casa@example.it");
    Click(editor->CmdSave());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_EQ(pelktest::ReadBytes(JobFile("Casa", ".conf")), QByteArray("ORARI=21:00\rLUNED\rEMAIL=casa@example.it\r"));

    editor = ClickJobRow("Casa");
    ASSERT_NE(editor, nullptr);
    Type(editor->TxtConfig(), "Villa");
    Click(editor->CmdSave());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" / ").toStdString();
    EXPECT_EQ(ConfEntries(), (QStringList{"Villa.conf", "Villa.exclude", "Villa.files"}));
    EXPECT_EQ(Module1::ArConfigs.Cell(2, 2100), "Villa.conf");
}

}  // namespace
