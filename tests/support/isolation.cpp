/*
 * Gives each test process a GNUstep state folder of its own and removes it afterwards. RunIsolated
 * makes the folder under /tmp, writes a GNUstep.conf into it and runs the same program again as a
 * child with ZELK_TEST_ISOLATION_ROOT pointing there; IsolationRoot is non-empty only in such a
 * child. After the child ends, the parent scans /proc for every process whose environment holds
 * that exact entry, stops them and deletes the folder. ReadFile, ProcessesWith and StopProcesses
 * are the /proc helpers this cleanup relies on.
 */
#include "tests/support/isolation.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelk::testing {

namespace {

constexpr const char* kRootVariable = "ZELK_TEST_ISOLATION_ROOT";

void makeDirectory(const std::string& path) {
  // A folder that already exists is accepted, so the config can be written again for the same
  // root; any other mkdir failure throws.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + path);
  }
}

// Whether the NUL-separated `environment` holds the entry `variable`.
bool holds(const std::string& environment, const std::string& variable) {
  std::size_t at = 0;
  // Each entry is compared whole, so "X=/tmp/a" does not match "X=/tmp/ab". With
  // "A=1\0X=/tmp/a\0", the second entry starts at 4 and ends at 12. A last entry with no closing
  // NUL is still checked because npos becomes the size.
  while (at < environment.size()) {
    std::size_t end = environment.find('\0', at);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(at, end - at, variable) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Whether `pid` still runs: an ended process that nobody has reaped yet
// (state Z) counts as gone.
bool running(pid_t pid) {
  std::string const stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may itself contain spaces or ')', so the search starts from
  // the last ')'. The state letter comes one space after it, hence afterName + 2. An unreadable
  // stat file gives empty text, which counts as not running.
  std::size_t const afterName = stat.rfind(')');
  return afterName != std::string::npos && afterName + 2 < stat.size() &&
         stat[afterName + 2] != 'Z';
}

}  // namespace

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<pid_t> ProcessesWith(const std::string& variable, const std::string& command) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string const name = entry.path().filename().string();
    // Only folders with all-digit names are processes; entries such as "self" are skipped.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (!command.empty()) {
      std::string comm = ReadFile(entry.path() / "comm");
      // comm ends with a newline, which must be removed before comparing.
      if (!comm.empty() && comm.back() == '\n') comm.pop_back();
      if (comm != command) continue;
    }
    if (holds(ReadFile(entry.path() / "environ"), variable)) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

void StopProcesses(const std::vector<pid_t>& processes, std::chrono::milliseconds grace) {
  // Every process gets SIGTERM first, so they all shut down at the same time. The grace period is
  // one deadline shared by all of them, not one per process; whatever still runs after it gets
  // SIGKILL.
  for (pid_t const pid : processes) kill(pid, SIGTERM);
  auto const deadline = std::chrono::steady_clock::now() + grace;
  for (pid_t const pid : processes) {
    while (running(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (running(pid)) kill(pid, SIGKILL);
  }
}

std::string IsolationRoot() {
  const char* root = std::getenv(kRootVariable);
  return root != nullptr ? root : "";
}

std::string UserDefaultsDirectory() { return IsolationRoot() + "/Defaults"; }
std::string UserLibraryDirectory() { return IsolationRoot() + "/Library"; }

std::string WriteGnustepConfig(const std::string& root) {
  makeDirectory(root + "/Defaults");
  makeDirectory(root + "/Library");
  makeDirectory(root + "/tmp");
  std::string const path = root + "/GNUstep.conf";
  std::ofstream config(path);
  config << "GNUSTEP_USER_CONFIG_FILE=\n"
         << "GNUSTEP_USER_DEFAULTS_DIR=" << root << "/Defaults\n"
         << "GNUSTEP_USER_DIR_LIBRARY=" << root << "/Library\n";
  // A flush failure also covers a file that could not be opened, so the child never starts with a
  // config that is not there.
  if (!config.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

int RunIsolated(char** argv, const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp fills in the XXXXXX inside pattern's own buffer, so pattern then holds the new
  // folder's path.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  std::string const root = pattern;
  std::string const config = WriteGnustepConfig(root);
  std::string const temp = root + "/tmp";
  pid_t const child = fork();
  if (child == 0) {
    // The variables are set only in the child and before execv, so the new program image already
    // has them while GNUstep loads. If execv returns, _exit leaves without running the parent's
    // atexit handlers.
    setenv(kRootVariable, root.c_str(), 1);
    setenv("GNUSTEP_CONFIG_FILE", config.c_str(), 1);
    setenv("TEMP", temp.c_str(), 1);
    setenv("TMPDIR", temp.c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("execv");
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // What the child started for the folder, GNUstep's notification daemon
  // among them.
  StopProcesses(ProcessesWith(std::string(kRootVariable) + "=" + root), std::chrono::seconds(3));
  std::error_code ignored;
  // Cleanup errors are ignored so that they never change the status reported for the child.
  std::filesystem::remove_all(root, ignored);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "isolated process ended by signal %d\n", WTERMSIG(status));
  // A child ended by signal N reports 128 + N, as shells do; SIGSEGV (11) gives 139.
  return 128 + WTERMSIG(status);
}

}  // namespace zelk::testing
