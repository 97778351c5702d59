/*
 * Stands in for an appliance that has stopped answering, for tests that drive its clients in the
 * same event loop. The constructor binds both servers on one free loopback address. The accept
 * slots then record the time of each rsync connection or web request line against a single clock.
 * The wait methods pump events with QTest::qWait until those records show what a test expects.
 */
#include "SilentAppliance.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTest>

#include <unistd.h>

namespace e2e {

SilentAppliance::SilentAppliance()
{
    clock_.start();
    // Tests run side by side: an address from the process id first, then at random.
    for (int attempt = 0; attempt < 8 && !listening(); ++attempt) {
        rsync_.close();
        web_.close();
        const int slot = attempt == 0 ? static_cast<int>(::getpid()) % (250 * 250)
                                      : static_cast<int>(QRandomGenerator::global()->bounded(250 * 250));
        address_ = QStringLiteral("127.78.%1.%2").arg(slot / 250).arg(slot % 250 + 1);
        const QHostAddress host(address_);
        if (rsync_.listen(host, 873))
            web_.listen(host, 80);
    }
    connect(&rsync_, &QTcpServer::newConnection, this, &SilentAppliance::acceptRsync);
    connect(&web_, &QTcpServer::newConnection, this, &SilentAppliance::acceptWeb);
}

void SilentAppliance::acceptRsync()
{
    while (QTcpSocket* socket = rsync_.nextPendingConnection()) {
        rsyncTimes_.append(clock_.elapsed());
        // The socket stays open and unread, so the connection carries no byte either way.
        held_.append(socket);  // read nothing, answer nothing
    }
}

void SilentAppliance::acceptWeb()
{
    while (QTcpSocket* socket = web_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Only the first complete line of a connection is recorded, at the same index in
            // requests_ and requestTimes_; later readyRead signals on that socket return here.
            if (!socket->canReadLine() || socket->property("seen").toBool())
                return;
            socket->setProperty("seen", true);
            requests_.append(QString::fromUtf8(socket->readLine()).trimmed());
            requestTimes_.append(clock_.elapsed());
            socket->write("HTTP/1.0 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

qint64 SilentAppliance::waitForRequest(const QString& prefix, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (int i = 0; i < requests_.size(); ++i)
            if (requests_[i].startsWith(prefix))
                return requestTimes_[i];
        if (deadline.hasExpired())
            return -1;
        // Scanning from index 0 on each round returns the earliest matching request, and qWait
        // lets the accept slots record new ones in between.
        QTest::qWait(50);
    }
}

bool SilentAppliance::waitForRsyncConnections(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (rsyncTimes_.size() < count && !deadline.hasExpired())
        QTest::qWait(50);
    return rsyncTimes_.size() >= count;
}

}  // namespace e2e
