#include "platform/AnswerWait.h"

#include <QPointer>
#include <QTimer>

namespace platform {
namespace {

int waitsUnderWay = 0;

struct Held {
    QPointer<QObject> context;
    std::function<void()> then;
};

Held& held()
{
    static Held work;
    return work;
}

}  // namespace

AnswerWait::AnswerWait() { ++waitsUnderWay; }

AnswerWait::~AnswerWait()
{
    if (--waitsUnderWay > 0 || !held().then)
        return;
    Held work = std::move(held());
    held() = {};
    // Posted: it runs from the event loop, not inside the code that waited.
    if (work.context)
        QTimer::singleShot(0, work.context.data(), std::move(work.then));
}

bool AnswerWaitUnderWay() { return waitsUnderWay > 0; }

void AfterAnswerWait(QObject* context, std::function<void()> then)
{
    held() = {context, std::move(then)};
}

}  // namespace platform
