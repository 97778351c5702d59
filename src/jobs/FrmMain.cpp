#include "jobs/FrmMain.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>

#include "jobs/FrmBackupJob.h"
#include "settings/LeggiINI.h"
#include "settings/Module1.h"

class FrmMain* FrmMain() { return platform::Instance<class FrmMain>(); }

FrmMain::FrmMain() : platform::FrameworkWindow<QWidget>(nullptr, Qt::Window) {}

void FrmMain::Layout()
{
    // No close, minimise or zoom box; fixed size; visible on creation.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(524, 376);
    // Centred on the main screen; a window given no place opens in a corner.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
    setWindowTitle(QStringLiteral("Pelk Backup Agent"));
    visibleOnCreation_ = true;
    hasCloseBox_ = false;
}

void FrmMain::CreateControls() { _CreateControls0(); }

namespace {
template <class Control>
Control* place(Control* control, const char* name, int left, int top, int width, int height)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(left, top, width, height);
    return control;
}
}  // namespace

void FrmMain::_CreateControls0()
{
    auto* timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("Timer1"));
    timer->setTimerType(Qt::PreciseTimer);  // a coarse timer may drift past a minute
    timer->setInterval(60000);
    timer->setSingleShot(false);
    // Queued: the tick then runs outside the timer's own firing, and Qt fires
    // a timer again only once its firing is over. A run started from inside
    // it would hear no tick until it ended.
    connect(timer, &QTimer::timeout, this, &FrmMain::Timer1_Action, Qt::QueuedConnection);

    auto* web = place(new platform::HTMLViewer(this), "WwW", 279, 336, 34, 32);
    web->hide();

    auto* log = place(new platform::TextArea(this), "TxtLog", 20, 232, 484, 84);
    platform::SetPixelSize(log, 10);
    log->setReadOnly(false);
    log->setFrameShape(QFrame::NoFrame);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = log->palette();
    palette.setColor(QPalette::Text, QColor(0xFF, 0x80, 0x00));
    palette.setColor(QPalette::Base, QColor(0xCC, 0xCC, 0xCC));
    log->setPalette(palette);

    auto* list = place(new QListWidget(this), "ListBox1", 20, 37, 484, 151);
    platform::SetPixelSize(list, 11);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Every row is one line in one font: laying out thousands of rows then
    // costs one measurement instead of one per row.
    list->setUniformItemSizes(true);
    list->setDragDropMode(QAbstractItemView::NoDragDrop);
    // itemClicked comes after the click has selected the row, so the handler reads the clicked row.
    connect(list, &QListWidget::itemClicked, this, [this, list](QListWidgetItem* item) {
        ListBox1_CellClick(list->row(item), 0, 0, 0);
    });

    auto* wheel = place(new platform::ProgressWheel(this), "Pw", 369, 336, 35, 32);
    wheel->hide();

    auto* jobsLabel = place(new QLabel(QStringLiteral("Lista Backup Schedulati"), this),
                            "StaticText1", 20, 13, 165, 20);
    auto* logLabel = place(new QLabel(QStringLiteral("RealTime Log"), this), "StaticText2", 20, 200, 165, 20);
    // The labels read in the theme's own colours, on the theme's background.
    for (QLabel* label : {jobsLabel, logLabel})
        platform::SetPixelSize(label, 10);
    platform::ShrinkTextToFit({jobsLabel, logLabel});

    auto* newJob = place(new QPushButton(QStringLiteral("Nuovo backup"), this), "PushButton2", 20, 336, 121, 20);
    newJob->setAutoDefault(false);
    connect(newJob, &QPushButton::clicked, this, &FrmMain::PushButton2_Action);

    auto* minimise = place(new QPushButton(QStringLiteral("Minimizza"), this), "PushButton3", 424, 336, 80, 20);
    minimise->setAutoDefault(false);
    connect(minimise, &QPushButton::clicked, this, &FrmMain::PushButton3_Action);
    // The buttons keep the desktop's text size where their text fits in it.
    platform::ShrinkTextToFit({newJob, minimise});
}

QTimer* FrmMain::Timer1() const { return platform::ControlOf<QTimer>(this, "Timer1"); }
platform::HTMLViewer* FrmMain::WwW() const { return platform::ControlOf<platform::HTMLViewer>(this, "WwW"); }
platform::TextArea* FrmMain::TxtLog() const { return platform::ControlOf<platform::TextArea>(this, "TxtLog"); }
QListWidget* FrmMain::ListBox1() const { return platform::ControlOf<QListWidget>(this, "ListBox1"); }
platform::ProgressWheel* FrmMain::Pw() const { return platform::ControlOf<platform::ProgressWheel>(this, "Pw"); }
QLabel* FrmMain::StaticText1() const { return platform::ControlOf<QLabel>(this, "StaticText1"); }
QLabel* FrmMain::StaticText2() const { return platform::ControlOf<QLabel>(this, "StaticText2"); }
QPushButton* FrmMain::PushButton2() const { return platform::ControlOf<QPushButton>(this, "PushButton2"); }
QPushButton* FrmMain::PushButton3() const { return platform::ControlOf<QPushButton>(this, "PushButton3"); }

void FrmMain::Event_Open()
{
    setWindowTitle(QStringLiteral("PelkAgent Ver ") + Module1::Versione);
    Module1::BinPath = Module1::CurrentPath();
    LeggiINI();
    Lsconfig();
    Timer1()->start();
}

bool FrmMain::ListBox1_CellClick(int, int, int, int)
{
    const QString text = platform::SelectedRowText(ListBox1());
    if (text.isEmpty())
        return false;
    Module1::ConfigFile = text.section(QLatin1Char('|'), 0, 0);
    if (auto* editor = platform::OpenInstance<class FrmBackupJob>())
        editor->Close();
    FrmBackupJob()->show();
    return false;
}

void FrmMain::PushButton2_Action()
{
    auto* editor = platform::OpenInstance<class FrmBackupJob>();
    if (editor && editor->isVisible()) {
        editor->Close();
        return;
    }
    Module1::ConfigFile.clear();
    if (editor)
        editor->Close();
    FrmBackupJob()->show();
}

void FrmMain::PushButton3_Action() { ::FrmMain()->hide(); }
