#pragma once
#include <functional>

// SIGTERM (logout, shutdown), SIGINT and SIGHUP become a call of `quit` on
// the event loop, so that the agent ends the way "Termina" ends it. The
// signal itself only writes a byte to a pipe that the loop watches.
namespace QuitSignals {

// Call once, after the application object of the framework exists.
void Install(std::function<void()> quit);

}  // namespace QuitSignals
