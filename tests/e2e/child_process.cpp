/*
 * Starts a program with fork and execve in its own process group, with standard input from
 * /dev/null and standard output and error on non-blocking pipes. A close-on-exec pipe reports a
 * failed exec back, so the constructor throws instead of returning a dead child. Each wait loops:
 * CollectStatus takes status changes without blocking, then Pump reads the pipes for at most
 * kPollStep, until the event comes or the deadline passes. Output builds up in the two streams,
 * and WaitForLine keeps its place in it through consumed_. Unless an exit status has been
 * collected, the destructor kills the group and reaps the child.
 */
#include "tests/e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

// Read by mergedEnvironment for the variables this process passes on.
extern char** environ;

namespace zelk::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Bounds each Pump, so a stop, continue or exit is noticed within about this long even when the
// child writes nothing.
constexpr Milliseconds kPollStep{10};

Milliseconds timeLeft(Clock::time_point deadline) {
  auto const left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
  // Clamped at zero so callers can test count()==0 and poll never gets a negative timeout, which
  // would wait without end.
  return std::max(left, Milliseconds{0});
}

void closeIfOpen(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The environment of this process with `overrides` put in, as NAME=value
// texts.
std::vector<std::string> mergedEnvironment(const EnvironmentOverrides& overrides) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view const text = *entry;
    // An entry without '=' gives its whole text as the name. Overridden names are dropped here and
    // appended below, so each name appears once: with {HOME: /tmp}, "HOME=/root" is skipped and
    // "HOME=/tmp" added.
    std::string const name(text.substr(0, text.find('=')));
    if (overrides.count(name) == 0) merged.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) merged.push_back(name + "=" + value);
  return merged;
}

// The pointers point into `texts`' own buffers, so they stay valid only while `texts` lives
// unchanged; the trailing null ends the array as execve needs.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const EnvironmentOverrides& environment) {
  if (argv.empty()) throw std::invalid_argument("no program to start");
  // Everything the child needs is made before the fork: after it, the child
  // only calls what is safe there.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> variables = mergedEnvironment(environment);
  std::vector<char*> const argumentPointers = pointersTo(arguments);
  std::vector<char*> const variablePointers = pointersTo(variables);

  int outPipe[2];
  int errPipe[2];
  int execPipe[2];  // Carries errno when exec fails; closed by a good exec.
  // O_CLOEXEC keeps the pipe ends out of the started program; the dup2 copies onto 1 and 2 do not
  // carry the flag, so those stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    throw std::runtime_error("pipe");
  }
  if (pipe2(execPipe, O_CLOEXEC) != 0) {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) close(fd);
    throw std::runtime_error("pipe");
  }
  // May fail with -1; the child then keeps its inherited standard input.
  int const nullInput = open("/dev/null", O_RDONLY | O_CLOEXEC);

  pid_ = fork();
  if (pid_ == 0) {
    // Its own process group, so that the whole group can be killed and so
    // that a terminal's signals meant for the test do not reach it.
    setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGTSTP, SIGCONT, SIGPIPE, SIGCHLD, SIGQUIT}) {
      signal(sig, SIG_DFL);
    }
    if (nullInput >= 0) dup2(nullInput, STDIN_FILENO);
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    // execve does no PATH search, so argv[0] must be a path.
    execve(argumentPointers[0], argumentPointers.data(), variablePointers.data());
    int const error = errno;
    // Reached only when execve has returned, that is, failed.
    ssize_t const ignored = write(execPipe[1], &error, sizeof error);
    (void)ignored;
    // _exit skips atexit handlers and the flushing of stdio buffers copied from the parent.
    _exit(127);
  }
  // Saved before the close calls below can change errno.
  int const forkError = errno;
  // The parent drops its write ends, so the read on execPipe ends at a good exec. The output pipes
  // then reach end-of-file once the child and any descendants close them.
  for (int fd : {outPipe[1], errPipe[1], execPipe[1], nullInput}) {
    if (fd >= 0) close(fd);
  }
  if (pid_ < 0) {
    for (int fd : {outPipe[0], errPipe[0], execPipe[0]}) close(fd);
    throw std::runtime_error(std::string("fork: ") + std::strerror(forkError));
  }
  // Both sides set the group, so that it exists whichever runs first.
  setpgid(pid_, pid_);
  stdout_.fd = outPipe[0];
  stderr_.fd = errPipe[0];
  fcntl(stdout_.fd, F_SETFL, O_NONBLOCK);
  fcntl(stderr_.fd, F_SETFL, O_NONBLOCK);

  int execError = 0;
  ssize_t got;
  do {
    // Blocks until the exec closes the pipe (0 bytes) or the child writes its errno (sizeof(int)
    // bytes).
    got = read(execPipe[0], &execError, sizeof execError);
  } while (got < 0 && errno == EINTR);
  close(execPipe[0]);
  if (got == static_cast<ssize_t>(sizeof execError)) {
    int status = 0;
    // Reaps the failed child and records its status, so the destructor does not kill it again.
    waitpid(pid_, &status, 0);
    exitStatus_ = status;
    closeIfOpen(stdout_.fd);
    closeIfOpen(stderr_.fd);
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(execError));
  }
}

ChildProcess::~ChildProcess() {
  // A held status means the child is already reaped.
  if (!exitStatus_) {
    kill(-pid_, SIGKILL);
    // Also sent to the pid alone, in case the group was never made.
    kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  closeIfOpen(stdout_.fd);
  closeIfOpen(stderr_.fd);
}

void ChildProcess::Signal(int signal) {
  if (!exitStatus_) kill(pid_, signal);
}

void ChildProcess::Pump(Milliseconds limit) {
  pollfd entries[2];
  Stream* streams[2];
  nfds_t count = 0;
  for (Stream* stream : {&stdout_, &stderr_}) {
    if (stream->fd < 0) continue;
    entries[count] = {stream->fd, POLLIN, 0};
    streams[count] = stream;
    ++count;
  }
  // With no open stream, poll only sleeps for `limit`.
  int const ready = poll(count > 0 ? entries : nullptr, count, static_cast<int>(limit.count()));
  if (ready <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if (entries[i].revents == 0) continue;
    char buffer[4096];
    while (true) {
      ssize_t const got = read(streams[i]->fd, buffer, sizeof buffer);
      if (got > 0) {
        streams[i]->text.append(buffer, static_cast<std::size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        // got 0 is end-of-file; EAGAIN means the pipe is drained for now. Setting fd to -1 leaves
        // the stream out of later polls and tells WaitForLine the output has ended.
        if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closeIfOpen(streams[i]->fd);
        break;
      }
    }
  }
}

void ChildProcess::CollectStatus() {
  while (!exitStatus_) {
    int status = 0;
    // WUNTRACED and WCONTINUED report stops and continues as well; the loop takes every queued
    // change. A stop then a continue leaves stopped_ false and continuedCount_ at 1.
    pid_t const changed = waitpid(pid_, &status, WNOHANG | WUNTRACED | WCONTINUED);
    if (changed < 0 && errno == EINTR) continue;
    if (changed <= 0) return;
    if (WIFSTOPPED(status)) {
      stopped_ = true;
    } else if (WIFCONTINUED(status)) {
      stopped_ = false;
      ++continuedCount_;
    } else {
      exitStatus_ = status;
      stopped_ = false;
    }
  }
}

bool ChildProcess::WaitForEvent(Event event, Milliseconds limit) {
  Clock::time_point const deadline = Clock::now() + limit;
  while (true) {
    CollectStatus();
    switch (event) {
      case Event::Stopped:
        if (stopped_) return true;
        break;
      case Event::Continued:
        // Requires a continue to have been seen, so a process that never stopped does not count as
        // continued.
        if (!stopped_ && continuedCount_ > 0) return true;
        break;
      case Event::Exited:
        if (exitStatus_) return true;
        break;
    }
    // Once the process has ended, no other event can come.
    if (exitStatus_) return false;
    Milliseconds const left = timeLeft(deadline);
    if (left.count() == 0) return false;
    Pump(std::min(left, kPollStep));
  }
}

bool ChildProcess::WaitForStop(Milliseconds limit) { return WaitForEvent(Event::Stopped, limit); }

bool ChildProcess::WaitForContinue(Milliseconds limit) {
  return WaitForEvent(Event::Continued, limit);
}

std::optional<int> ChildProcess::WaitForExit(Milliseconds limit) {
  if (!WaitForEvent(Event::Exited, limit)) return std::nullopt;
  // Take what the process wrote before it ended. A descendant that still
  // holds the pipes open does not hold the test up for long.
  Clock::time_point const deadline = Clock::now() + Milliseconds{500};
  while ((stdout_.fd >= 0 || stderr_.fd >= 0) && timeLeft(deadline).count() > 0) {
    Pump(std::min(timeLeft(deadline), kPollStep));
  }
  return exitStatus_;
}

bool ChildProcess::RunsFor(Milliseconds duration) {
  return !WaitForEvent(Event::Exited, duration);
}

std::optional<std::string> ChildProcess::WaitForLine(std::string_view text, Milliseconds limit) {
  Clock::time_point const deadline = Clock::now() + limit;
  while (true) {
    std::size_t end;
    // consumed_ lasts across calls, so lines already checked, matched or not, are not looked at
    // again. A last line without '\n' waits for more output.
    while ((end = stdout_.text.find('\n', consumed_)) != std::string::npos) {
      std::string line = stdout_.text.substr(consumed_, end - consumed_);
      consumed_ = end + 1;
      if (line.find(text) != std::string::npos) return line;
    }
    if (stdout_.fd < 0) {
      // The output has ended: the process has most likely ended too, and a
      // failure message is clearer with its status.
      WaitForEvent(Event::Exited, std::min(timeLeft(deadline), Milliseconds{500}));
      return std::nullopt;
    }
    Milliseconds const left = timeLeft(deadline);
    if (left.count() == 0) return std::nullopt;
    Pump(std::min(left, kPollStep));
  }
}

std::vector<std::string> ChildProcess::OutputLines() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  std::size_t end;
  while ((end = stdout_.text.find('\n', start)) != std::string::npos) {
    lines.push_back(stdout_.text.substr(start, end - start));
    start = end + 1;
  }
  // Text after the last newline still counts as a line.
  if (start < stdout_.text.size()) lines.push_back(stdout_.text.substr(start));
  return lines;
}

std::string ChildProcess::Describe() const {
  std::string description = "process " + std::to_string(pid_);
  description += exitStatus_ ? " (" + DescribeStatus(*exitStatus_) + ")" : " (running)";
  description += "\n--- its output ---\n" + stdout_.text;
  description += "\n--- its errors ---\n" + stderr_.text + "\n---";
  return description;
}

Completed RunToEnd(const std::vector<std::string>& argv, const EnvironmentOverrides& environment,
                   Milliseconds limit) {
  ChildProcess child(argv, environment);
  std::optional<int> const status = child.WaitForExit(limit);
  // If the limit passed, the destructor kills the group as `child` goes.
  return {status, child.Output(), child.Errors()};
}

std::string DescribeStatus(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  // Covers stopped and continued statuses, given raw.
  return "status " + std::to_string(status);
}

}  // namespace zelk::e2e
