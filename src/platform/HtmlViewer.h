#pragma once
#include <QString>
#include <QWidget>

namespace platform {

// Stands in for a hidden web view that only loads URLs: LoadURL hands the
// GET to a sender on its own thread and returns at once. The answer is never
// read; a request that gets none gives up after a few seconds.
class HTMLViewer : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void LoadURL(const QString& url);
};

// Sends a GET from the notice thread without waiting; safe to call from any thread.
void SendNotice(const QString& url);

// Lets the requests under way finish (bounded by their timeout) and stops the thread.
void ShutdownNoticeSender();

}  // namespace platform
