#pragma once
#include <QObject>

#include <functional>

namespace platform {

// A wait for the user's answer to another program's dialog (the keyring's
// own prompt), for as long as the user takes, while the program's events are
// served as in a backup run's wait (ServeEventsDroppingInput). Work that must
// not start inside such a wait, a backup run, is held and done once it ends.
class AnswerWait {
public:
    AnswerWait();
    // The last wait to end posts what AfterAnswerWait was given.
    ~AnswerWait();
    AnswerWait(const AnswerWait&) = delete;
    AnswerWait& operator=(const AnswerWait&) = delete;
};

// True while an AnswerWait is under way.
bool AnswerWaitUnderWay();

// Called while an AnswerWait is under way: runs `then` from the event loop,
// for `context` (nothing once it is gone), once no AnswerWait is under way. One function at a time: a later call
// replaces one that has not run yet.
void AfterAnswerWait(QObject* context, std::function<void()> then);

}  // namespace platform
