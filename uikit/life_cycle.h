// The application's life cycle on Linux: launch, the process's job-control
// and termination signals, and the main run loop.
#pragma once

#include <objc/runtime.h>

namespace uikit {

// From now on SIGTSTP, SIGCONT, SIGTERM, SIGINT and SIGHUP are handled by
// the main run loop (see life_cycle.cpp). Runs on the main thread, once.
void WatchLifeCycleSignals();

// Reports the launch to the shared application's delegate: it has finished
// launching, then it has become active.
void Launch();

// Runs the main run loop until the process ends. What a pass of the loop
// raises is reported on stderr and the loop goes on.
[[noreturn]] void RunMainLoop();

}  // namespace uikit
