/*
 * Relays TCP between the agent and the appliance at a bounded pace. Each connection accepted on
 * either port gets a new socket to the same port on the appliance, and the two are kept as a Pair.
 * A 50 ms timer runs tick, which hands every Pair to pass with a byte budget. pass copies data
 * both ways, adds it to toAppliance_ and toAgent_, and carries a close from one side to the other;
 * the wait methods pump events until those counters reach a goal.
 */
#include "SlowLink.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>

#include <unistd.h>

namespace e2e {
namespace {
constexpr int kTickMs = 50;
}

// bytesPerTick_ is at least 1; at 20480 bytes a second it is 20480 * 50 / 1000 = 1024 bytes per
// tick.
SlowLink::SlowLink(const QString& applianceAddress, int bytesPerSecond, bool slowWeb)
    : target_(applianceAddress), bytesPerTick_(std::max(1, bytesPerSecond * kTickMs / 1000)), slowWeb_(slowWeb)
{
    // Tests run side by side: an address from the process id first, then at random.
    for (int attempt = 0; attempt < 8 && !listening(); ++attempt) {
        rsync_.close();
        web_.close();
        const int slot = attempt == 0 ? static_cast<int>(::getpid()) % (250 * 250)
                                      : static_cast<int>(QRandomGenerator::global()->bounded(250 * 250));
        address_ = QStringLiteral("127.79.%1.%2").arg(slot / 250).arg(slot % 250 + 1);
        const QHostAddress host(address_);
        if (rsync_.listen(host, 873))
            web_.listen(host, 80);
    }
    connect(&rsync_, &QTcpServer::newConnection, this, [this] { accept(rsync_, 873, true); });
    connect(&web_, &QTcpServer::newConnection, this, [this] { accept(web_, 80, slowWeb_); });
    connect(&ticker_, &QTimer::timeout, this, &SlowLink::tick);
    ticker_.start(kTickMs);
}

SlowLink::~SlowLink()
{
    for (const Pair& pair : pairs_) {
        // abort drops both connections at once, without sending what is still queued.
        pair.agent->abort();
        pair.appliance->abort();
    }
}

void SlowLink::accept(QTcpServer& server, quint16 port, bool slow)
{
    while (QTcpSocket* agent = server.nextPendingConnection()) {
        auto* appliance = new QTcpSocket(this);
        agent->setParent(this);
        if (slow) {
            // Taken from the agent no faster than passed on: its rsync feels the link.
            agent->setReadBufferSize(bytesPerTick_);
            agent->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            appliance->setReadBufferSize(bytesPerTick_);
            appliance->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        } else {
            // Fast pairs are passed as soon as data arrives, not only on the next tick.
            connect(agent, &QTcpSocket::readyRead, this, &SlowLink::tick);
            connect(appliance, &QTcpSocket::readyRead, this, &SlowLink::tick);
        }
        appliance->connectToHost(QHostAddress(target_), port);
        pairs_.append({agent, appliance, slow});
    }
}

// Moves what each side sent to the other, at most `budget` bytes each way;
// a side that has closed and has nothing left closes the other.
void SlowLink::pass(Pair& pair, qint64 budget)
{
    // Data waits while the appliance side is looking up or connecting; an unconnected appliance
    // side still passes, so bytes left in its buffer reach the agent and its close is carried
    // over.
    if (pair.appliance->state() != QAbstractSocket::ConnectedState &&
        pair.appliance->state() != QAbstractSocket::UnconnectedState)
        return;  // still connecting
    const QByteArray up = pair.agent->read(budget);
    if (!up.isEmpty()) {
        pair.appliance->write(up);
        toAppliance_ += up.size();
    }
    const QByteArray down = pair.appliance->read(budget);
    if (!down.isEmpty()) {
        pair.agent->write(down);
        toAgent_ += down.size();
    }
    for (auto [from, to] : {std::pair{pair.agent, pair.appliance}, std::pair{pair.appliance, pair.agent}}) {
        // disconnectFromHost lets the other side's queued writes go out before it closes.
        if (from->state() == QAbstractSocket::UnconnectedState && from->bytesAvailable() == 0 &&
            to->state() == QAbstractSocket::ConnectedState)
            to->disconnectFromHost();
    }
}

void SlowLink::tick()
{
    for (Pair& pair : pairs_)
        pass(pair, pair.slow ? bytesPerTick_ : (1 << 20));
}

bool SlowLink::waitForBytesToAppliance(qint64 bytes, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (toAppliance_ < bytes && !deadline.hasExpired())
        QTest::qWait(50);
    return toAppliance_ >= bytes;
}

bool SlowLink::waitForBytesToAgent(qint64 bytes, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (toAgent_ < bytes && !deadline.hasExpired())
        QTest::qWait(50);
    return toAgent_ >= bytes;
}

}  // namespace e2e
