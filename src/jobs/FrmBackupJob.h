#pragma once
#include <QMainWindow>

#include "platform/Windows.h"

// Placeholder until the job editor lands.
class FrmBackupJob : public platform::FrameworkWindow<QMainWindow> {
    Q_OBJECT
public:
    FrmBackupJob() { visibleOnCreation_ = false; hasCloseBox_ = true; }

protected:
    void Layout() override {}
    void CreateControls() override {}
};

class FrmBackupJob* FrmBackupJob();
