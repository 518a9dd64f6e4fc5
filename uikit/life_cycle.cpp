// The life cycle of the application on Linux.
//
// The device tells an application that the user left it, came back or ends
// it; here the process's signals say so. SIGTSTP (Ctrl-Z) means the user left
// the application: it resigns active, enters the background, the user
// defaults are written, and the process stops itself with SIGSTOP. SIGCONT
// after such a stop (`fg`) means the user came back. SIGTERM and SIGINT
// (Ctrl-C) end the application.
//
// The delegate's callbacks and Foundation may not run inside a signal
// handler, and must run on the main thread. The handler therefore only
// writes the signal's number into a pipe (the self-pipe trick: write() is
// safe in a handler, and whichever thread takes the signal, the byte reaches
// the same pipe). The main run loop watches the pipe's reading end through
// GNUstep's descriptor watcher, so a signal wakes the loop at once, without
// polling, and is handled on the main thread between two callbacks, in the
// order the signals came.
#include "uikit/life_cycle.h"

#include "uikit/foundation_extras.h"
#include "uikit/internal.h"
#include "uikit/standin.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace uikit {

namespace sel {
using namespace objcpp::sel;
inline const Selector receivedEvent_type_extra_forMode{"receivedEvent:type:extra:forMode:"};
}  // namespace sel

namespace {

constexpr int kLifeCycleSignals[] = {SIGTSTP, SIGCONT, SIGTERM, SIGINT};

// [0] is read by the run loop, [1] written by the handler. Both ends do not
// block: a handler never waits, and the loop reads until the pipe is empty.
int gSignalPipe[2] = {-1, -1};

id gApplication = nullptr;

// Whether the process stopped itself and has not come back yet. Only a
// SIGCONT that ends such a stop brings the application back.
bool gStopped = false;

void onSignal(int signal) {
  int const savedErrno = errno;
  auto const byte = static_cast<unsigned char>(signal);
  // A full pipe drops the signal: thousands are waiting already.
  if (write(gSignalPipe[1], &byte, 1) < 0) {
  }
  errno = savedErrno;
}

// Runs `body`; what it raises is reported in one line on stderr and goes no
// further.
template <class Body>
void reportingFailure(const char* what, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "UIKit: %s failed: %s; the application goes on\n", what, error.what());
  } catch (...) {
    // An Objective-C exception: it unwinds through C++ frames, but C++
    // cannot look into it.
    std::fprintf(stderr, "UIKit: %s raised an exception; the application goes on\n", what);
  }
}

bool answers(id delegate, SEL callback) {
  return delegate != nullptr && class_respondsToSelector(object_getClass(delegate), callback);
}

id applicationDelegate() { return objcpp::as<Application>(gApplication)->delegate(); }

// Sends a life-cycle callback that follows a signal to the application's
// delegate, if it answers it. What the callback raises is reported, and the
// departure, return or end that the signal asked for still happens.
void tellDelegate(SEL callback) {
  id const delegate = applicationDelegate();
  if (!answers(delegate, callback)) return;
  reportingFailure(sel_getName(callback), [&] { objcpp::send(delegate, callback, gApplication); });
}

// GNUstep's user defaults meet their storage only on synchronize, which
// writes what this process changed and reads what others stored. The
// device's defaults are never apart from their storage. The stand-in brings
// the two together at each step of the life cycle: before the callbacks, so
// that the application sees what was stored while it was away (and a value it
// then sets counts as a change even if it equals the one it had), and after
// leaving the foreground or before ending, as the platform does, so that
// what the application set is in storage.
void synchronizeUserDefaults() {
  reportingFailure("synchronizing the user defaults",
                   [] { ns::UserDefaults::standard()->synchronize(); });
}

void handleSignal(int signal) {
  switch (signal) {
    case SIGTSTP:
      // A second Ctrl-Z before the stop took effect stops the process again,
      // without a second departure.
      if (!gStopped) {
        synchronizeUserDefaults();
        tellDelegate(sel::applicationWillResignActive);
        tellDelegate(sel::applicationDidEnterBackground);
        synchronizeUserDefaults();
        std::fflush(stdout);
        gStopped = true;
      }
      // Returns once the process is continued.
      raise(SIGSTOP);
      break;
    case SIGCONT:
      if (gStopped) {
        gStopped = false;
        synchronizeUserDefaults();
        tellDelegate(sel::applicationWillEnterForeground);
        tellDelegate(sel::applicationDidBecomeActive);
      }
      break;
    case SIGTERM:
    case SIGINT:
      synchronizeUserDefaults();
      tellDelegate(sel::applicationWillTerminate);
      synchronizeUserDefaults();
      std::exit(0);
    default:
      break;
  }
}

// -receivedEvent:type:extra:forMode: of the pipe's watcher: the pipe has
// bytes. Each is handled in turn; a byte is taken out before it is handled,
// so one that stops or ends the process is not seen twice.
void pipeReadable(id, SEL, void*, int, void*, id) {
  unsigned char byte = 0;
  while (read(gSignalPipe[0], &byte, 1) == 1) handleSignal(byte);
}

}  // namespace

void WatchLifeCycleSignals() {
  if (gSignalPipe[0] >= 0) return;
  if (pipe2(gSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::perror("UIKit: cannot watch the life-cycle signals");
    return;
  }
  Class const watcherClass =
      objcpp::ClassBuilder("_UIApplicationSignalWatcher", NSObject::objcClass())
          .method(sel::receivedEvent_type_extra_forMode, &pipeReadable)
          .registerClass();
  // Watches for the life of the process.
  id const watcher = objcpp::send<id>(objcpp::send<id>(objcpp::toId(watcherClass), objcpp::sel::alloc),
                                      objcpp::sel::init);
  ns::RunLoop::current()->watchReadable(gSignalPipe[0], watcher, NSDefaultRunLoopMode);

  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int const signal : kLifeCycleSignals) sigaction(signal, &action, nullptr);
}

// The launch is not guarded: an application that fails to launch ends, as on
// the device, with GNUstep's report of the exception.
void Launch(id application) {
  gApplication = application;
  id const delegate = applicationDelegate();
  if (answers(delegate, sel::application_didFinishLaunchingWithOptions)) {
    // What the answer says is of no use here: the application has launched.
    (void)objcpp::send<bool>(delegate, sel::application_didFinishLaunchingWithOptions,
                             application, id{nullptr});
  }
  if (answers(delegate, sel::applicationDidBecomeActive)) {
    objcpp::send(delegate, sel::applicationDidBecomeActive, application);
  }
}

void RunMainLoop() {
  ns::RunLoop* const loop = ns::RunLoop::current();
  for (;;) {
    NSAutoreleasePool* const pool = NSAutoreleasePool::alloc()->init();
    reportingFailure("a pass of the run loop",
                     [&] { loop->runOnce(NSDefaultRunLoopMode, ns::Date::distantFuture()); });
    pool->drain();
  }
}

}  // namespace uikit
