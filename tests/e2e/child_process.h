// A program started by a test: its own process group, its standard output
// and error read through pipes, every wait bounded. Whatever happens in the
// test, the process group is killed and the process reaped when the object
// goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::e2e {

using Milliseconds = std::chrono::milliseconds;

// Variables set (or replaced) in a child's environment; the rest is this
// process's own.
using EnvironmentOverrides = std::map<std::string, std::string>;

class ChildProcess {
 public:
  // Starts `argv[0]` (a path) with `argv` as its arguments. Throws when the
  // process cannot be started.
  ChildProcess(const std::vector<std::string>& argv, const EnvironmentOverrides& environment);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Sends `signal` to the process (not its group).
  void Signal(int signal);

  // Waits until a line of standard output that contains `text` has been read,
  // past the lines an earlier wait has taken, and gives the line. Nothing at
  // the time limit, or when the output ends first.
  std::optional<std::string> WaitForLine(std::string_view text, Milliseconds limit);

  // Waits until the process has stopped (SIGSTOP or the like).
  bool WaitForStop(Milliseconds limit);
  // Waits until a stopped process has been continued.
  bool WaitForContinue(Milliseconds limit);
  // Waits until the process has ended and gives its wait status.
  std::optional<int> WaitForExit(Milliseconds limit);
  // Reads what the process has written for `duration`, and gives whether it
  // is still running at the end.
  bool RunsFor(Milliseconds duration);

  // Everything read so far, for checks and for failure messages.
  const std::string& Output() const { return stdout_.text; }
  const std::string& Errors() const { return stderr_.text; }
  std::vector<std::string> OutputLines() const;
  std::string Describe() const;

 private:
  struct Stream {
    int fd = -1;
    std::string text;
  };

  enum class Event { Stopped, Continued, Exited };

  // Reads whatever the pipes hold, waiting at most `limit` for some.
  void Pump(Milliseconds limit);
  // Takes one status change of the child, if there is one.
  void CollectStatus();
  bool WaitForEvent(Event event, Milliseconds limit);

  pid_t pid_ = -1;
  Stream stdout_;
  Stream stderr_;
  std::size_t consumed_ = 0;  // Output() up to here has been matched by WaitForLine.
  std::optional<int> exitStatus_;
  bool stopped_ = false;
  int continuedCount_ = 0;
};

// A program run to its end (bounded), with what it wrote.
struct Completed {
  std::optional<int> status;  // Nothing when it had to be killed at the limit.
  std::string output;
  std::string errors;
};
Completed RunToEnd(const std::vector<std::string>& argv, const EnvironmentOverrides& environment,
                   Milliseconds limit);

// A readable form of a wait status: "exit 0", "signal 9".
std::string DescribeStatus(int status);

}  // namespace zelk::e2e
