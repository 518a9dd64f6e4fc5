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
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + path);
  }
}

// The processes that carry `root` in their environment: the child and what
// it started, GNUstep's notification daemon among them.
std::vector<pid_t> processesOf(const std::string& root) {
  std::string const marker = std::string(kRootVariable) + "=" + root;
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::string const name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environment(entry.path() / "environ", std::ios::binary);
    std::string const variables((std::istreambuf_iterator<char>(environment)),
                                std::istreambuf_iterator<char>());
    std::size_t at = 0;
    while (at < variables.size()) {
      std::size_t end = variables.find('\0', at);
      if (end == std::string::npos) end = variables.size();
      if (variables.compare(at, end - at, marker) == 0) {
        found.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
      at = end + 1;
    }
  }
  return found;
}

// Whether `pid` still runs: an ended process that nobody has reaped yet
// (state Z) counts as gone.
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  std::size_t const afterName = line.rfind(')');
  return afterName != std::string::npos && afterName + 2 < line.size() &&
         line[afterName + 2] != 'Z';
}

// Ends the processes left running for `root`: asked first, then forced.
void stopProcessesOf(const std::string& root) {
  std::vector<pid_t> const left = processesOf(root);
  for (pid_t const pid : left) kill(pid, SIGTERM);
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (pid_t const pid : left) {
    while (running(pid) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (running(pid)) kill(pid, SIGKILL);
  }
}

}  // namespace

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
  if (!config.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

int RunIsolated(char** argv, const std::string& prefix) {
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  std::string const root = pattern;
  std::string const config = WriteGnustepConfig(root);
  std::string const temp = root + "/tmp";
  pid_t const child = fork();
  if (child == 0) {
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
  stopProcessesOf(root);
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "isolated process ended by signal %d\n", WTERMSIG(status));
  return 128 + WTERMSIG(status);
}

}  // namespace zelk::testing
