#pragma once
#include <QString>
#include <QStringList>

namespace Module1 {

// The backup run of one job, given its name or its settings file name: the
// rsync transfer to the appliance, the log upload and the two HTTP notices.
// Returns when the run has ended; the result is always empty text. While it
// runs, windows repaint and timers fire, input to the agent's own windows is
// dropped; a call made meanwhile starts nothing and returns at once (the
// scheduler keeps what falls due during a run for after it). A job whose settings file is gone, or a
// stored user name or address that begins with "-", starts no run either:
// one line in the log area says why. A run with no existing folder to send
// runs no transfer, and its log says that nothing was saved.
QString DojoB(const QString& name);

}  // namespace Module1

namespace jobs {

// Seconds without progress after which rsync gives up on the appliance.
constexpr int kStallSeconds = 120;

// True from the start of a backup run to its end.
bool RunUnderWay();

// What a run takes from the job's files.
struct RunOptions {
    QStringList sources;   // folder-list lines whose location exists
    QString weekdayFolder; // "/" + weekday number per "WEEKD=1" line
    bool twoWay = false;
    QString noticeAddress;
    QString utf8ExclusionList; // a UTF-8 copy of the exclusion list, when rsync needs one
    // Why no transfer may run, when so: the word that stands after "Errore : "
    // in place of an exit status, and the reason, which is also the run's log.
    QString noTransferStatus;
    QString noTransferReason;
};

// The pieces of a run's command lines, kept apart for reading and testing.
QString HostNameQuery();
QString TransferCommandLine(const QString& jobName, const RunOptions& options, const QString& destination);
QString LogUploadCommandLine(const QString& jobName, const QString& logDestination);
QString HostNoticeUrl(const QString& host);
QString RunNoticeUrl(const QString& host, const QString& jobName, const QString& email);

}  // namespace jobs
