#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutex>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/HtmlViewer.h"
#include "platform/MessageBox.h"

namespace {

// A listener on its own thread that records request lines and, when told,
// never answers: the event loop of the test thread stays blocked meanwhile.
class ListenerThread : public QThread {
public:
    explicit ListenerThread(bool answer) : answer_(answer) {}
    quint16 port() const { return port_; }
    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        port_ = server.serverPort();
        ready_.release();
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                const QByteArray head = socket->readAll();
                {
                    QMutexLocker lock(&mutex_);
                    lines_ << QString::fromLatin1(head.left(head.indexOf("\r\n")));
                }
                if (answer_)
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            });
        });
        exec();
    }

public:
    void waitReady() { ready_.acquire(); }

private:
    bool answer_;
    quint16 port_ = 0;
    QSemaphore ready_;
    mutable QMutex mutex_;
    QStringList lines_;
};

TEST(Notices, LeaveWhileTheEventLoopIsBlockedAndNeverHoldIt)
{
    ListenerThread listener(/*answer=*/false);
    listener.start();
    listener.waitReady();

    platform::HTMLViewer web;
    QElapsedTimer timer;
    timer.start();
    web.LoadURL(QString("http://127.0.0.1:%1/mkpc.php?PC=pc%20uno").arg(listener.port()));
    EXPECT_LT(timer.elapsed(), 500);  // hands the request over and returns

    // As a backup run does: the event loop's thread sleeps, the notice goes.
    platform::SleepCurrentThread(1000);
    EXPECT_EQ(listener.lines(), QStringList({"GET /mkpc.php?PC=pc%20uno HTTP/1.1"}));

    // A closed port answers nothing and harms nothing.
    web.LoadURL("http://127.0.0.1:1/slog.php?PC=x");
    // Stopping waits for the unanswered request's time-out at most.
    timer.restart();
    platform::ShutdownNoticeSender();
    EXPECT_LT(timer.elapsed(), 8000);
    listener.quit();
    listener.wait();
}

TEST(UnhandledErrors, AreReportedAndTheLoopGoesOn)
{
    QStringList messages;
    platform::SetMsgBoxSink([&](const QString& text) { messages << text; });
    bool later = false;
    QTimer::singleShot(0, [] { throw NilObjectException("NilObjectException: prova"); });
    QTimer::singleShot(10, [&] { later = true; });
    QElapsedTimer timer;
    timer.start();
    while (!later && timer.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    platform::SetMsgBoxSink({});
    EXPECT_TRUE(later);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("NilObjectException: prova"));
}

}  // namespace
