// The life cycle of the application on Linux.
//
// The device tells an application that the user left it, came back or ends
// it; here the process's signals say so. SIGTSTP (Ctrl-Z) means the user left
// the application: it resigns active, enters the background, the user
// defaults are written, and the process stops itself with SIGSTOP. SIGCONT
// after such a stop (`fg`) means the user came back. SIGTERM, SIGINT (Ctrl-C)
// and SIGHUP (the terminal closed) end the application.
//
// The delegate's callbacks and Foundation may not run inside a signal
// handler, and must run on the main thread. The handler therefore only
// writes the signal's number into a pipe (the self-pipe trick: write() is
// safe in a handler, and whichever thread takes the signal, the byte reaches
// the same pipe). The main run loop watches the pipe's reading end through
// GNUstep's descriptor watcher, so a signal wakes the loop at once, without
// polling, and is handled on the main thread between two callbacks.
//
// Signals come in bursts (a shell's job control sends SIGTERM and SIGCONT to
// a stopped job; a person presses Ctrl-Z and types `fg` while a save runs).
// Everything waiting in the pipe is read before anything is decided, and the
// burst counts as what it asks for in the end: a termination anywhere in it
// ends the application before any further stop; otherwise the last of
// SIGTSTP and SIGCONT says whether the process ends up stopped. The
// application leaves the foreground once per return to it, however many
// SIGTSTPs came between.
#include "uikit/life_cycle.h"

#include "uikit/foundation_gnustep.h"
#include "uikit/internal.h"
#include "uikit/standin.h"

#include "objcpp/autorelease_pool.h"
#include "objcpp/text.h"

#include <cerrno>
#include <cstddef>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace uikit {

// Where GNUstep keeps a user's defaults, and the user of this process.
extern "C" NSString* GSDefaultsRootForUser(NSString* userName);
extern "C" NSString* NSUserName();

namespace {

// The message that only this file's class answers: what GNUstep's run loop
// sends the watcher of a descriptor when it is ready.
namespace own {
const objcpp::Selector receivedEvent_type_extra_forMode{"receivedEvent:type:extra:forMode:"};
}  // namespace own

constexpr int kLifeCycleSignals[] = {SIGTSTP, SIGCONT, SIGTERM, SIGINT, SIGHUP};

// [0] is read by the run loop, [1] written by the handler. Both ends do not
// block: a handler never waits, and the loop reads until the pipe is empty.
int gSignalPipe[2] = {-1, -1};

// Whether the delegate was told that the application entered the background
// and not yet that it came back.
bool gInBackground = false;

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

id applicationDelegate() { return objcpp::as<Application>(CurrentApplication())->delegate(); }

// Sends a life-cycle callback that follows a signal to the application's
// delegate, if it answers it. What the callback raises is reported, and the
// departure, return or end that the signal asked for still happens.
void tellDelegate(SEL callback) {
  id const delegate = applicationDelegate();
  if (!answers(delegate, callback)) return;
  reportingFailure(sel_getName(callback), [&] { objcpp::send(delegate, callback, CurrentApplication()); });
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

bool holdsNothing(const ns::Dictionary* dictionary) {
  return dictionary == nullptr || dictionary->count() == 0;
}

// Whether storage holds what this process holds of its own user defaults.
// GNUstep's synchronize answers YES even when its write failed (it logs the
// failure and keeps the change for the next try), so the file is read back.
bool storageHoldsTheDefaults() {
  using objcpp::as;
  using objcpp::toId;
  NSString* const domain = ns::ProcessInfo::current()->processName();
  ns::Dictionary* const held = ns::UserDefaults::standard()->persistentDomainForName(domain);
  auto const extension = objcpp::makeString(u"plist");
  NSString* const file = as<ns::String>(toId(GSDefaultsRootForUser(NSUserName())))
                             ->appendingPathComponent(domain);
  ns::Dictionary* const stored = ns::Dictionary::withContentsOfFile(
      as<ns::String>(toId(file))->appendingPathExtension(extension.get()));
  if (holdsNothing(held)) return holdsNothing(stored);
  return stored != nullptr && as<ns::Object>(toId(held))->isEqual(toId(stored));
}

// The write after a departure or before the end. Storage that refuses it (a
// full disk, a folder the user may not write) costs this save only: what is
// stored stays as it was, and the application goes on.
void writeUserDefaults() {
  reportingFailure("writing the user defaults", [] {
    if (!ns::UserDefaults::standard()->synchronize() || !storageHoldsTheDefaults()) {
      std::fprintf(stderr,
                   "UIKit: the user defaults could not be written to storage; the application "
                   "goes on\n");
    }
  });
}

bool endsApplication(int signal) {
  return signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
}

// What a burst of signals asks for.
struct Wanted {
  bool any = false;        // Some signal came.
  bool end = false;        // A termination came.
  bool leave = false;      // A SIGTSTP came.
  int lastOfStopAndContinue = 0;  // SIGTSTP or SIGCONT, whichever came last.

  void add(const Wanted& later) {
    any = any || later.any;
    end = end || later.end;
    leave = leave || later.leave;
    if (later.lastOfStopAndContinue != 0) lastOfStopAndContinue = later.lastOfStopAndContinue;
  }
};

// At most this much of a burst is read at once; a storm that outpaces the
// reading is taken in parts.
constexpr std::size_t kLargestBurst = 1 << 16;

// Takes every signal waiting in the pipe.
Wanted takeWaitingSignals() {
  Wanted wanted;
  unsigned char bytes[256];
  std::size_t taken = 0;
  while (taken < kLargestBurst) {
    ssize_t const got = read(gSignalPipe[0], bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    taken += static_cast<std::size_t>(got);
    for (ssize_t i = 0; i < got; ++i) {
      int const signal = bytes[i];
      wanted.any = true;
      if (endsApplication(signal)) wanted.end = true;
      if (signal == SIGTSTP) wanted.leave = true;
      if (signal == SIGTSTP || signal == SIGCONT) wanted.lastOfStopAndContinue = signal;
    }
  }
  return wanted;
}

void leaveForeground() {
  synchronizeUserDefaults();
  tellDelegate(sel::applicationWillResignActive);
  tellDelegate(sel::applicationDidEnterBackground);
  writeUserDefaults();
  gInBackground = true;
}

void comeBack() {
  gInBackground = false;
  synchronizeUserDefaults();
  tellDelegate(sel::applicationWillEnterForeground);
  tellDelegate(sel::applicationDidBecomeActive);
}

[[noreturn]] void endApplication() {
  synchronizeUserDefaults();
  tellDelegate(sel::applicationWillTerminate);
  writeUserDefaults();
  std::exit(0);
}

// Stops the process; returns once it is continued.
//
// A SIGCONT that comes between the last look at the pipe and the stop is
// lost to the stop, as the system discards a pending SIGCONT when a stop
// signal is sent: the window is some microseconds wide.
void stopProcess() {
  std::fflush(stdout);
  raise(SIGSTOP);
}

// -receivedEvent:type:extra:forMode: of the pipe's watcher: the pipe has
// bytes. Signals are taken out of the pipe before they are served, so one
// that stops or ends the process is not seen twice.
void pipeReadable(id, SEL, void*, int, void*, id) {
  Wanted wanted = takeWaitingSignals();
  while (wanted.any) {
    if (wanted.end) endApplication();
    if (wanted.leave && !gInBackground) leaveForeground();
    // Leaving takes a while: what came meanwhile is decided on together with
    // the rest, a termination before any stop.
    Wanted const meanwhile = takeWaitingSignals();
    if (meanwhile.any) {
      wanted.add(meanwhile);
      continue;
    }
    if (wanted.lastOfStopAndContinue == SIGTSTP) {
      stopProcess();
      // Being continued is a return, unless what came with it says more.
      wanted = Wanted{true, false, false, SIGCONT};
      wanted.add(takeWaitingSignals());
      continue;
    }
    if (wanted.lastOfStopAndContinue == SIGCONT && gInBackground) comeBack();
    wanted = takeWaitingSignals();
  }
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
          .method(own::receivedEvent_type_extra_forMode, &pipeReadable)
          .registerClass();
  // Watches for the life of the process.
  id const watcher = objcpp::send<id>(objcpp::send<id>(objcpp::toId(watcherClass), sel::alloc),
                                      sel::init);
  ns::RunLoop::current()->watchReadable(gSignalPipe[0], watcher, NSDefaultRunLoopMode);

  struct sigaction action {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int const signal : kLifeCycleSignals) sigaction(signal, &action, nullptr);
}

// The launch is not guarded: an application that fails to launch ends, as on
// the device, with GNUstep's report of the exception.
void Launch() {
  id const application = CurrentApplication();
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
    objcpp::AutoreleasePool const pool;
    reportingFailure("a pass of the run loop",
                     [&] { loop->runOnce(NSDefaultRunLoopMode, ns::Date::distantFuture()); });
  }
}

}  // namespace uikit
