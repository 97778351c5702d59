#pragma once
#include <QDateTime>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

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

    // The scheduler tick: runs the job due at this weekday and minute.
    void Timer1_Action();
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

    // The last minute a tick looked up, so that no minute is looked up twice.
    QDateTime lastMinuteLookedUp_;
};

// The window accessor: the one main window, created and opened on first use.
class FrmMain* FrmMain();
