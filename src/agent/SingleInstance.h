#pragma once
#include <QString>

// One agent per data folder: a lock on the data folder itself, so that two
// agents that would share its jobs, logs and destination never both run,
// however they were started (any runtime folder, any home, a path through a
// link). The kernel drops the lock when its holder ends, however it ends, so
// an agent that crashed never keeps the next one from starting.
namespace SingleInstance {

enum class Outcome {
    Acquired,        // this is the one agent; the lock lasts until the process ends
    AlreadyRunning,  // another agent holds the lock on this data folder
    Unavailable,     // no lock could be made (the agent runs all the same)
};

// The folder locked: the agent data folder.
QString LockPath();

// Locks the folder `path`, creating it first when missing. The folder is
// kept open, never inherited by the commands the agent starts, until the
// process ends. When no lock can be made, `reason` says why.
Outcome Acquire(const QString& path, QString* reason = nullptr);

}  // namespace SingleInstance
