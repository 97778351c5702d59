/*
 * Sends GET requests without waiting, from one background thread started on first use. SendNotice
 * creates the NoticeThread under g_mutex and queues each URL that parses in strict mode to the
 * NoticeWorker living on that thread. The worker issues the request with a transfer timeout and
 * deletes each reply when it finishes. ShutdownNoticeSender takes the thread out of g_notices;
 * destroying it queues finishThenQuit and blocks until the thread has quit.
 */
#include "platform/HtmlViewer.h"

#include <QCoreApplication>
#include <QMutex>
#include <functional>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace platform {
namespace {

constexpr int kNoticeTimeoutMs = 5000;

// Lives on the notice thread; owns the network manager there.
class NoticeWorker : public QObject {
public:
    void send(const QUrl& url)
    {
        if (!manager_)
            manager_ = new QNetworkAccessManager(this);
        QNetworkRequest request(url);
        request.setTransferTimeout(kNoticeTimeoutMs);
        QNetworkReply* reply = manager_->get(request);
        ++pending_;
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply] {
            reply->deleteLater();
            // Quits only after finishThenQuit has run and the last reply in flight has finished.
            if (--pending_ == 0 && quitWhenIdle_)
                thread()->quit();
        });
    }
    // Lets the requests under way leave (each bounded by its timeout), then ends the thread.
    void finishThenQuit()
    {
        quitWhenIdle_ = true;
        if (pending_ == 0) {
            thread()->quit();
            return;
        }
        // Fallback in case a reply never reports finished: 5000 + 500 = 5500 ms gives the transfer
        // timeout room to fire first.
        QTimer::singleShot(kNoticeTimeoutMs + 500, this, [this] { thread()->quit(); });
    }

private:
    QNetworkAccessManager* manager_ = nullptr;
    int pending_ = 0;
    bool quitWhenIdle_ = false;
};

struct NoticeThread {
    QThread thread;
    NoticeWorker* worker = nullptr;

    NoticeThread()
    {
        thread.setObjectName(QStringLiteral("notices"));
        worker = new NoticeWorker;
        worker->moveToThread(&thread);
        QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
    }
    ~NoticeThread()
    {
        // Queued so that finishThenQuit runs on the notice thread; wait() then blocks until that
        // thread quits.
        QMetaObject::invokeMethod(worker, [w = worker] { w->finishThenQuit(); }, Qt::QueuedConnection);
        thread.wait();
    }
};

QMutex g_mutex;
std::unique_ptr<NoticeThread> g_notices;

}  // namespace

void SendNotice(const QString& url)
{
    QMutexLocker lock(&g_mutex);
    if (!g_notices) {
        g_notices = std::make_unique<NoticeThread>();
        static bool hooked = false;
        // The static flag keeps the post routine from being added twice when the thread is created
        // again after a shutdown.
        if (!hooked && QCoreApplication::instance()) {
            qAddPostRoutine(&ShutdownNoticeSender);
            hooked = true;
        }
    }
    NoticeWorker* worker = g_notices->worker;
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return;
    QMetaObject::invokeMethod(worker, [worker, parsed] { worker->send(parsed); },
                              Qt::QueuedConnection);
}

void ShutdownNoticeSender()
{
    std::unique_ptr<NoticeThread> notices;
    {
        QMutexLocker lock(&g_mutex);
        // Destroyed when this scope ends, after the lock is released, so waiting for the thread
        // does not block SendNotice callers.
        notices = std::move(g_notices);
    }
}

void HTMLViewer::LoadURL(const QString& url) { SendNotice(url); }

}  // namespace platform
