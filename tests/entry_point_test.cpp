// The process start-up and the entry routine, in a real process: a copy of
// the application program whose application loop only tells what it got and
// returns.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// Passed to posix_spawn so that the probe inherits this test's environment.
extern char** environ;

namespace {

struct Outcome {
  std::string output;
  int exitStatus = -1;
};

// Runs the probe with `arguments`, waiting a few seconds at most.
Outcome RunProbe(const std::vector<std::string>& arguments) {
  std::string const program = ZELK_ENTRY_PROBE;
  // The probe gets its own path as argv[0]; the expected outputs count only the arguments after
  // it.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // posix_spawn needs a null-terminated vector. Its strings live in program and arguments, which
  // outlast the call.
  argv.push_back(nullptr);

  int pipe_[2];
  EXPECT_EQ(pipe(pipe_), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_[1], STDOUT_FILENO);
  // The child keeps only the write end, as its standard output.
  posix_spawn_file_actions_addclose(&actions, pipe_[0]);
  pid_t child = -1;
  int const spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write end so that read sees end of file once the child exits; otherwise
  // the loop would run until the deadline.
  close(pipe_[1]);
  Outcome outcome;
  if (spawned != 0) {
    close(pipe_[0]);
    ADD_FAILURE() << "cannot start " << program;
    return outcome;
  }

  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  for (;;) {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd descriptor{pipe_[0], POLLIN, 0};
    // poll's timeout is the time left, so the ten seconds bound the whole read rather than each
    // read.
    if (left.count() <= 0 || poll(&descriptor, 1, static_cast<int>(left.count())) <= 0) {
      ADD_FAILURE() << "the probe did not finish in time";
      kill(child, SIGKILL);
      break;
    }
    ssize_t const got = read(pipe_[0], buffer, sizeof buffer);
    // 0 is end of file: the child closed its output.
    if (got <= 0) break;
    outcome.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipe_[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A death by signal maps to 128 plus the signal number, as shells report it; the SIGKILL above
  // gives 137.
  outcome.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

struct EntryCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string expected;
};

class EntryPointTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryPointTest, HandsTheArgumentsWithoutTheProgramPathAndAppDelegateToTheLoop) {
  Outcome const outcome = RunProbe(GetParam().arguments);
  EXPECT_EQ(outcome.output, GetParam().expected);
  EXPECT_EQ(outcome.exitStatus, 0) << "the process must end with status 0 when the loop returns";
}

// The empty prefix and the name lambda give names such as
// EntryPointTest.HandsTheArgumentsWithoutTheProgramPathAndAppDelegateToTheLoop/NoArguments.
INSTANTIATE_TEST_SUITE_P(
    , EntryPointTest,
    ::testing::Values(
        EntryCase{"NoArguments",
                  {},
                  "argc 0\nargv[argc] null\nprincipal nil\ndelegate AppDelegate\nregistered yes\n"},
        EntryCase{"TwoArguments",
                  {"-first", "zweite Stra\xc3\x9f" "e \xf0\x9f\x8d\xaa"},
                  "argc 2\nargv[0] -first\nargv[1] zweite Stra\xc3\x9f" "e \xf0\x9f\x8d\xaa\n"
                  "argv[argc] null\nprincipal nil\ndelegate AppDelegate\nregistered yes\n"},
        EntryCase{"AnEmptyArgument",
                  {""},
                  "argc 1\nargv[0] \nargv[argc] null\nprincipal nil\ndelegate AppDelegate\n"
                  "registered yes\n"}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

}  // namespace
