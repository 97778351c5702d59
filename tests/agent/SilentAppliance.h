#pragma once
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace e2e {

// An appliance that has stopped answering: on a loopback address of its own,
// its rsync port (873) accepts every connection and never sends a byte; its
// web port (80) records each request line and answers 200, so that the
// notices can be seen. Lives in the test's event loop (QTest::qWait).
class SilentAppliance : public QObject {
public:
    SilentAppliance();
    bool listening() const { return rsync_.isListening() && web_.isListening(); }
    QString address() const { return address_; }

    // Connections accepted on the rsync port, and when (ms since start).
    QList<qint64> rsyncConnectionTimes() const { return rsyncTimes_; }
    QStringList requests() const { return requests_; }
    // Waits for a request line that starts with `prefix`; its time, or -1.
    qint64 waitForRequest(const QString& prefix, int timeoutMs);
    bool waitForRsyncConnections(int count, int timeoutMs);

private:
    void acceptRsync();
    void acceptWeb();

    QString address_;
    QTcpServer rsync_;
    QTcpServer web_;
    QList<QTcpSocket*> held_;
    QList<qint64> rsyncTimes_;
    QStringList requests_;
    QList<qint64> requestTimes_;
    QElapsedTimer clock_;
};

}  // namespace e2e
