#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

namespace e2e {

// A slow network between the agent and an appliance: on a loopback address
// of its own, port 873 passes rsync's traffic to the appliance's at a few
// kilobytes a second each way (so a transfer lasts as long as a test needs),
// port 80 passes the notices at full speed, or at the same few kilobytes
// when `slowWeb` is set (so that a download lasts). Lives in the test's event
// loop (QTest::qWait); its connections end with it.
class SlowLink : public QObject {
public:
    SlowLink(const QString& applianceAddress, int bytesPerSecond, bool slowWeb = false);
    ~SlowLink() override;

    bool listening() const { return rsync_.isListening() && web_.isListening(); }
    QString address() const { return address_; }

    // Bytes passed so far from the agent's rsync towards the appliance.
    qint64 bytesToAppliance() const { return toAppliance_; }
    // Waits until at least `bytes` have passed towards the appliance.
    bool waitForBytesToAppliance(qint64 bytes, int timeoutMs);
    // Waits until at least `bytes` have passed from the appliance towards the agent.
    bool waitForBytesToAgent(qint64 bytes, int timeoutMs);

private:
    struct Pair {
        QTcpSocket* agent;
        QTcpSocket* appliance;
        bool slow;
    };
    void accept(QTcpServer& server, quint16 port, bool slow);
    void pass(Pair& pair, qint64 budget);
    void tick();

    QString target_;
    QString address_;
    int bytesPerTick_;
    bool slowWeb_;
    QTcpServer rsync_;
    QTcpServer web_;
    QList<Pair> pairs_;
    QTimer ticker_;
    qint64 toAppliance_ = 0;
    qint64 toAgent_ = 0;
};

}  // namespace e2e
