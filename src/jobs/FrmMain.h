#pragma once
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "jobs/SchedulerTick.h"
#include "platform/Controls.h"
#include "platform/HtmlViewer.h"
#include "platform/Windows.h"

// The agent's console: the list of scheduled jobs, the log area of the last
// run, and, shown or hidden, the one-minute timer, the notice sender and the
// progress wheel that the backup run uses. Never closed while the agent runs.
class FrmMain : public platform::FrameworkWindow<QWidget> {
    Q_OBJECT
public:
    FrmMain();

    QTimer* Timer1() const;
    platform::HTMLViewer* WwW() const;
    platform::TextArea* TxtLog() const;
    QListWidget* ListBox1() const;
    platform::ProgressWheel* Pw() const;
    QLabel* StaticText1() const;
    QLabel* StaticText2() const;
    QPushButton* PushButton2() const;
    QPushButton* PushButton3() const;

    // The scheduler tick: runs the jobs due in the minutes since the last tick.
    void Timer1_Action();
    // Runs the jobs that fell due, in the order they fell due, unless a run or
    // a wait for the user's answer (platform::AnswerWait) is under way; called
    // again when that run or wait ends.
    void RunWaitingJobs();
    bool ListBox1_CellClick(int row, int column, int x, int y);
    void PushButton2_Action();
    void PushButton3_Action();

    // Rebuilds the job list and the schedule table from the settings files.
    QString Lsconfig();

protected:
    void Layout() override;
    void CreateControls() override;
    void Event_Open() override;

private:
    void _CreateControls0();

    jobs::MinuteBook minutesLookedUp_;
    // Settings files due and not yet run, oldest first; each at most once.
    QStringList waitingJobs_;
};

// The window accessor: the one main window, created and opened on first use.
class FrmMain* FrmMain();
