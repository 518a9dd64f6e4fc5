// The main routine of every unit-test program. GNUstep reads where it keeps
// per-user state when it loads, before main runs, so the program starts itself
// again as a child with that state moved into a fresh folder, waits for the
// child and removes the folder.
#include "objcpp/foundation.h"
#include "tests/support/isolation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int runTests(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  NSAutoreleasePool* const pool = NSAutoreleasePool::alloc()->init();
  int const status = RUN_ALL_TESTS();
  pool->drain();
  return status;
}

int runIsolatedChild(char** argv) {
  char pattern[] = "/tmp/zelk-test-XXXXXX";
  const char* root = mkdtemp(pattern);
  if (root == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  std::string const config = zelk::testing::WriteGnustepConfig(root);
  std::string const temp = std::string(root) + "/tmp";
  pid_t const child = fork();
  if (child == 0) {
    setenv("ZELK_TEST_ISOLATION_ROOT", root, 1);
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
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "test process ended by signal %d\n", WTERMSIG(status));
  return 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (zelk::testing::IsolationRoot().empty()) return runIsolatedChild(argv);
  return runTests(argc, argv);
}
