// Cookies saved by one process are restored by the next: the saved list goes
// through the user defaults' file on disk, and the cookie store of the new
// process starts empty, as on the device where the application's session
// cookies die with it.
#include "app/app_delegate.h"
#include "tests/support/cookie_fixtures.h"
#include "tests/support/isolation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace zelk::testing;

constexpr const char* kChildVariable = "ZELK_COOKIE_ROUND_TRIP_CHILD";
constexpr const char* kChildTest = "CookieRoundTripChild.RestoresTheCookiesSavedBefore";
constexpr auto kChildTimeLimit = std::chrono::seconds(10);

// Whole seconds, as kYear2100.
constexpr double kYear2050 = 2524608000.0;

// The cookies the first process saves and the second must get back, in the
// order the store gives them. The texts stay inside the Basic Multilingual
// Plane: GNUstep 1.28 writes a character beyond it into the defaults file as
// two \U escapes and reads back only the second, as literal text.
const std::vector<PlainCookie>& SavedCookies() {
  static const std::vector<PlainCookie> cookies{
      Cookie(u"session", u"abc123", u".example.com", u"/", false, 0, std::nullopt),
      Cookie(u"token", u"s3cr3t", u"secure.example.com", u"/api", true, 1, std::nullopt),
      Cookie(u"remember", u"yes", u"www.example.org", u"/", false, 0, kYear2100),
      Cookie(u"prefs", u"Grüße \"東京\" ;,=", u".example.net", u"/settings/", true, 0, kYear2050),
  };
  return cookies;
}

struct ChildResult {
  bool timedOut = false;
  int status = 0;  // as waitpid gives it
  std::string output;
};

// Runs this program again as `kChildTest` alone, with the same isolated
// GNUstep state, and gives what it printed and how it ended. A child that
// runs past the time limit is killed.
ChildResult RunChild() {
  ChildResult result;
  std::string const program = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string const filter = std::string("--gtest_filter=") + kChildTest;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");

  pid_t const child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    dup2(pipeEnds[1], STDERR_FILENO);
    setenv(kChildVariable, "1", 1);
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()),
                          nullptr};
    execv(program.c_str(), argv);
    _exit(127);
  }
  close(pipeEnds[1]);
  if (child < 0) {
    close(pipeEnds[0]);
    throw std::runtime_error("fork failed");
  }

  auto const deadline = std::chrono::steady_clock::now() + kChildTimeLimit;
  auto remainingMs = [&deadline] {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  };
  // Read until the child closes its output or time runs out.
  for (;;) {
    pollfd readable{pipeEnds[0], POLLIN, 0};
    int const ready = poll(&readable, 1, remainingMs());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      result.timedOut = true;
      break;
    }
    char buffer[4096];
    ssize_t const got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(pipeEnds[0]);
  // The child may have closed its output and still be running.
  while (!result.timedOut) {
    pid_t const done = waitpid(child, &result.status, WNOHANG);
    if (done == child) return result;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (remainingMs() == 0) {
      result.timedOut = true;
      break;
    }
    usleep(10'000);
  }
  kill(child, SIGKILL);
  while (waitpid(child, &result.status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

TEST(CookieRoundTrip, CookiesSavedByOneProcessAreRestoredByTheNext) {
  ResetCookieState();
  for (const PlainCookie& cookie : SavedCookies()) AddToStore(cookie);
  ASSERT_EQ(StoreContents(), SavedCookies());

  AppDelegate::SaveCookies();
  SynchronizeDefaults();
  // The next process starts with an empty store: GNUstep would otherwise
  // read every cookie back from its own jar.
  std::filesystem::remove(UserLibraryDirectory() + "/Cookies/Cookies.plist");

  ChildResult const child = RunChild();

  ASSERT_FALSE(child.timedOut) << "the restoring process did not end in time:\n" << child.output;
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
      << "the restoring process failed:\n" << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos)
      << "the restoring process ran no test:\n" << child.output;
  EXPECT_EQ(child.output.find("SKIPPED"), std::string::npos) << child.output;
}

// The second half, registered only in the child of the test above, so that
// other runs neither list nor skip it.
class RestoresTheCookiesSavedBefore : public ::testing::Test {
  void TestBody() override {
    ASSERT_TRUE(StoreContents().empty()) << "the new process's store should start empty";
    id const saved = SavedValue();
    ASSERT_NE(saved, nullptr) << "no list read back from disk";

    AppDelegate::RestoreCookies();

    EXPECT_EQ(StoreContents(), SavedCookies());
  }
};

[[maybe_unused]] bool const kChildTestRegistered =
    std::getenv(kChildVariable) != nullptr &&
    (::testing::RegisterTest("CookieRoundTripChild", "RestoresTheCookiesSavedBefore", nullptr,
                             nullptr, __FILE__, __LINE__,
                             []() -> ::testing::Test* { return new RestoresTheCookiesSavedBefore; }),
     true);

}  // namespace
