#include "jobs/FrmBackupJob.h"

class FrmBackupJob* FrmBackupJob() { return platform::Instance<class FrmBackupJob>(); }
