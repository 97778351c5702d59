// The texts of the three windows as a user sees them: each whole in its box,
// and each label and field readable under a light and a dark desktop palette.
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>

#include <cmath>
#include <functional>

#include "settings/FrmPref.h"
#include "test_job_editor_drive.h"

using namespace editortest;

namespace {

// Calls `check` with each window as the user can see it: the parameters
// window, the main window, and the job editor with each of its pages shown.
void ForEachView(const std::function<void(QWidget* window, const std::string& view)>& check)
{
    class FrmPref* pref = FrmPref();
    pref->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pref));
    check(pref, "FrmPref");
    pref->hide();

    check(FrmMain(), "FrmMain");

    class FrmBackupJob* editor = PressNuovoBackup();
    ASSERT_NE(editor, nullptr);
    for (int page = 0; page < editor->TabPanel1()->count(); ++page) {
        ShowPage(editor->TabPanel1(), page);
        QCoreApplication::processEvents();
        check(editor, "FrmBackupJob page " + std::to_string(page + 1));
    }
}

template <class Control>
QList<Control*> ShownControls(QWidget* window)
{
    QList<Control*> shown;
    for (Control* control : window->findChildren<Control*>()) {
        if (control->isVisible())
            shown.append(control);
    }
    return shown;
}

std::string Describe(const QWidget* control, const QString& text)
{
    return control->objectName().toStdString() + " \"" + text.toStdString() + "\" at " +
           std::to_string(QFontInfo(control->font()).pixelSize()) + " px";
}

// Where a button's or check box's style draws its text.
QRect ButtonTextRoom(const QAbstractButton* button, QStyle::SubElement element)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (const auto* push = qobject_cast<const QPushButton*>(button); push && push->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    return button->style()->subElementRect(element, &option, button);
}

// A control shown over the place of another's text hides or overdraws it.
void ExpectUncovered(const QWidget* control, int textLeft, int textWidth, const std::string& what)
{
    const QRect text(control->x() + textLeft, control->y(), textWidth, control->height());
    for (const QObject* child : control->parentWidget()->children()) {
        const auto* sibling = qobject_cast<const QWidget*>(child);
        if (sibling && sibling != control && sibling->isVisible() && sibling->geometry().intersects(text))
            ADD_FAILURE() << what << " is partly under " << sibling->objectName().toStdString();
    }
}

// Each visible text of the window, in the font it is shown in, within its box
// and not under another control.
void ExpectWholeTexts(QWidget* window, const std::string& view)
{
    SCOPED_TRACE(view);
    int seen = 0;
    for (QLabel* label : ShownControls<QLabel>(window)) {
        const QFontMetrics metrics(label->font());
        const int advance = metrics.horizontalAdvance(label->text());
        EXPECT_LE(advance, label->contentsRect().width())
            << Describe(label, label->text()) << " in a label " << label->contentsRect().width() << " px wide";
        EXPECT_LE(metrics.height(), label->contentsRect().height()) << Describe(label, label->text());
        ExpectUncovered(label, label->contentsRect().left(), advance, Describe(label, label->text()));
        ++seen;
    }
    for (QCheckBox* box : ShownControls<QCheckBox>(window)) {
        const QRect room = ButtonTextRoom(box, QStyle::SE_CheckBoxContents);
        const int advance = QFontMetrics(box->font()).horizontalAdvance(box->text());
        EXPECT_LE(advance, room.width()) << Describe(box, box->text()) << " beside its box, in " << room.width()
                                         << " px";
        ExpectUncovered(box, room.left(), advance, Describe(box, box->text()));
        ++seen;
    }
    for (QPushButton* button : ShownControls<QPushButton>(window)) {
        const QRect room = ButtonTextRoom(button, QStyle::SE_PushButtonContents);
        const int advance = QFontMetrics(button->font()).horizontalAdvance(button->text());
        EXPECT_LE(advance, room.width()) << Describe(button, button->text()) << " in a button with "
                                         << room.width() << " px inside";
        ExpectUncovered(button, room.center().x() - advance / 2, advance, Describe(button, button->text()));
        ++seen;
    }
    for (QGroupBox* group : ShownControls<QGroupBox>(window)) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect title =
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        EXPECT_TRUE(group->rect().contains(title, false)) << Describe(group, group->title());
        ++seen;
    }
    for (QTabBar* bar : ShownControls<QTabBar>(window)) {
        // A bar narrower than its tabs want squeezes them and cuts their texts.
        EXPECT_GE(bar->width(), bar->sizeHint().width()) << Describe(bar, bar->tabText(0)) << " and the others";
        ++seen;
    }
    EXPECT_GT(seen, 0) << "no text found to check";
}

class WindowTexts : public EditorFixture {};

TEST_F(WindowTexts, EveryTextShowsWhole)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    RecordProperty("logicalDpi", std::to_string(qRound(screen->logicalDotsPerInch())));
    ForEachView(ExpectWholeTexts);
}

// The same check in a run of this suite at a given font resolution, through
// the offscreen platform's screen settings. With scaling off, the desktop's
// text sizes, given in points, grow with it; the designs' pixel sizes do not.
class WindowTextsAtDpi : public ::testing::TestWithParam<int> {};

TEST_P(WindowTextsAtDpi, EveryTextShowsWhole)
{
    const int dpi = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath("screen.json");
    const QJsonObject screen{{"name", "pelk"}, {"x", 0},      {"y", 0}, {"width", 1280}, {"height", 1024},
                             {"logicalDpi", dpi}, {"dpr", 1}};
    {
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson());
    }
    const QString report = dir.filePath("report.json");

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + config);
    env.insert("QT_ENABLE_HIGHDPI_SCALING", "0");
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QCoreApplication::applicationFilePath(),
              {"--gtest_filter=WindowTexts.EveryTextShowsWhole", "--gtest_output=json:" + report});
    ASSERT_TRUE(run.waitForStarted(10000));
    if (!run.waitForFinished(120000)) {
        run.kill();
        run.waitForFinished(5000);
        FAIL() << "the run at " << dpi << " dpi did not end within 120 s";
    }
    const QString output = QString::fromLocal8Bit(run.readAll());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << output.toStdString();

    // The run did check the windows, at the resolution asked for.
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << output.toStdString();
    const QJsonObject results = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(results.value("tests").toInt(), 1) << output.toStdString();
    const QJsonObject test =
        results.value("testsuites").toArray().at(0).toObject().value("testsuite").toArray().at(0).toObject();
    EXPECT_EQ(test.value("logicalDpi").toString(), QString::number(dpi)) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(FontResolutions, WindowTextsAtDpi, ::testing::Values(96, 144),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "dpi"; });

// WCAG 2's relative luminance and contrast ratio.
double Luminance(const QColor& color)
{
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

double Contrast(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour drawn behind a control's text: the commonest colour of the
// window's own picture over the control (inside a field's frame). Whatever
// paints there, the control, its page, its group box or the window, counts.
QColor DrawnBackground(const QImage& shot, QWidget* window, QWidget* control, int inset)
{
    const qreal scale = shot.devicePixelRatio();
    const QRect area(control->mapTo(window, QPoint(inset, inset)),
                     control->size() - QSize(2 * inset, 2 * inset));
    QHash<QRgb, int> counts;
    for (int y = qRound(area.top() * scale); y < qRound((area.bottom() + 1) * scale); ++y) {
        for (int x = qRound(area.left() * scale); x < qRound((area.right() + 1) * scale); ++x)
            ++counts[shot.pixel(x, y)];
    }
    QRgb commonest = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            commonest = it.key();
        }
    }
    return QColor::fromRgb(commonest);
}

struct DesktopPalette {
    const char* name;
    QPalette (*make)();
};

QPalette Light() { return QApplication::style()->standardPalette(); }

// A dark theme: light text on dark windows, fields and buttons.
QPalette Dark()
{
    QPalette dark(QColor(0x30, 0x30, 0x30), QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::Base, QColor(0x14, 0x16, 0x18));
    dark.setColor(QPalette::AlternateBase, QColor(0x1C, 0x1E, 0x20));
    dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    dark.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
    return dark;
}

class WindowColours : public EditorFixture, public ::testing::WithParamInterface<DesktopPalette> {
protected:
    void SetUp() override
    {
        // The desktop's palette is in place before any window is built.
        saved = QApplication::palette();
        QApplication::setPalette(GetParam().make());
        EditorFixture::SetUp();
    }

    void TearDown() override
    {
        EditorFixture::TearDown();
        QApplication::setPalette(saved);
    }

    QPalette saved;
};

TEST_P(WindowColours, LabelsAndFieldsReadAgainstWhatIsBehindThem)
{
    ForEachView([](QWidget* window, const std::string& view) {
        SCOPED_TRACE(view);
        const QImage shot = window->grab().toImage();
        int seen = 0;
        auto expectReadable = [&](QWidget* control, int inset) {
            const QColor text = control->palette().color(control->foregroundRole());
            const QColor behind = DrawnBackground(shot, window, control, inset);
            EXPECT_GE(Contrast(text, behind), 4.5)
                << control->objectName().toStdString() << ": " << text.name().toStdString() << " on "
                << behind.name().toStdString();
            ++seen;
        };
        for (QLabel* label : ShownControls<QLabel>(window))
            expectReadable(label, 0);
        for (QCheckBox* box : ShownControls<QCheckBox>(window))
            expectReadable(box, 0);
        for (QLineEdit* field : ShownControls<QLineEdit>(window))
            expectReadable(field, 3);
        EXPECT_GT(seen, 0) << "no label or field found to check";
    });
}

INSTANTIATE_TEST_SUITE_P(Desktops, WindowColours,
                         ::testing::Values(DesktopPalette{"Light", Light}, DesktopPalette{"Dark", Dark}),
                         [](const ::testing::TestParamInfo<DesktopPalette>& info) { return info.param.name; });

}  // namespace
