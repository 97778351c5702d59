#pragma once
#include <QString>

// One agent per user on this computer: a lock on a file in the user's runtime
// folder ($XDG_RUNTIME_DIR: private to the user, local, emptied at logout and
// at boot). The kernel drops the lock when its holder ends, however it ends,
// so an agent that crashed never keeps the next one from starting.
namespace SingleInstance {

enum class Outcome {
    Acquired,        // this is the one agent; the lock lasts until the process ends
    AlreadyRunning,  // another agent of this user holds the lock
    Unavailable,     // no lock could be made (the agent runs all the same)
};

// $XDG_RUNTIME_DIR/PelkAgent.lock (RuntimeLocation).
QString LockPath();

// Takes the lock at `path`; the file is kept open, never inherited by the
// commands the agent starts, until the process ends.
Outcome Acquire(const QString& path);

}  // namespace SingleInstance
