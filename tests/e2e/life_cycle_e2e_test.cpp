// The application's life cycle end to end: the real binary sent the signals
// of a terminal and of a shell's job control, alone and in bursts; storage
// that refuses the user defaults; the privacy of the files the application
// leaves; a saved list changed while the application was away.
#include "tests/e2e/zelk_processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zelk::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using CookieValues = std::map<std::string, std::string>;

class LifeCycle : public ::testing::Test {
 protected:
  // Starts the page server and the application, and waits until the page has
  // loaded: the store then holds the page's cookie, visits=1.
  Application& LaunchWithPage() {
    server_ = std::make_unique<PageServer>(state_.Root() + "/requests.log");
    app_ = std::make_unique<Application>(state_);
    std::optional<PageLine> const page = app_->WaitForPage();
    EXPECT_TRUE(page && page->loaded) << app_->process().Describe();
    return *app_;
  }

  ChildProcess& process() { return app_->process(); }

  // The cookies of the saved list on disk, by name, with their values.
  CookieValues SavedCookies() {
    CookieValues values;
    std::optional<PlistValue> const list = state_.SavedList();
    if (!list) return {{"(no saved list)", ""}};
    for (const auto& [name, cookie] : CookiesByName(*list)) {
      values[name] = cookie.textAt("Value").value_or("(no value)");
    }
    return values;
  }

  void ExpectEndsCleanly(std::optional<int> status) {
    ASSERT_TRUE(status) << "still running\n" << process().Describe();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << process().Describe();
  }

  void ExpectStopsAfterCtrlZ() {
    process().Signal(SIGTSTP);
    ASSERT_TRUE(process().WaitForStop(kSignalLimit)) << process().Describe();
  }

  void ContinueAndExpectRunning() {
    process().Signal(SIGCONT);
    ASSERT_TRUE(process().WaitForContinue(kSignalLimit)) << process().Describe();
    EXPECT_TRUE(process().RunsFor(200ms)) << process().Describe();
  }

  GnustepState state_{"state"};
  std::unique_ptr<PageServer> server_;
  std::unique_ptr<Application> app_;
};

// Bursts of signals, sent one after another as fast as a script sends them,
// yet each one taken by the process before the next comes (two of a kind
// that are both pending merge into one).
enum class EndState {
  kRunning,  // It is in the foreground: a SIGTERM then ends it.
  kStopped,  // It stopped once: one SIGCONT brings it back for good.
  kEnded,    // It saved and exited 0.
};

struct Burst {
  const char* name;
  std::vector<int> signals;
  EndState end;
};

std::ostream& operator<<(std::ostream& out, const Burst& burst) { return out << burst.name; }

std::vector<int> Repeated(const std::vector<int>& signals, int times,
                          const std::vector<int>& then = {}) {
  std::vector<int> all;
  for (int i = 0; i < times; ++i) all.insert(all.end(), signals.begin(), signals.end());
  all.insert(all.end(), then.begin(), then.end());
  return all;
}

const Burst kBursts[] = {
    {"CtrlZAndFgOverAndOver", Repeated({SIGTSTP, SIGCONT}, 20), EndState::kRunning},
    {"CtrlZOverAndOverThenFg", Repeated({SIGTSTP}, 10, {SIGCONT}), EndState::kRunning},
    {"BurstEndingInCtrlZ", Repeated({SIGTSTP, SIGCONT}, 10, {SIGTSTP}), EndState::kStopped},
    {"JobControlKillOfAStoppedJob", {SIGTSTP, SIGTERM, SIGCONT}, EndState::kEnded},
    {"TerminationAmidABurst", Repeated({SIGTSTP, SIGCONT}, 5, {SIGTSTP, SIGTERM, SIGCONT, SIGTSTP}),
     EndState::kEnded},
    {"CtrlC", {SIGINT}, EndState::kEnded},
    {"TerminalClosed", {SIGHUP}, EndState::kEnded},
    {"TerminalClosedWhileStopped", {SIGTSTP, SIGHUP, SIGCONT}, EndState::kEnded},
};

// A saved list of `count` cookies, as `defaults write` takes it.
std::string SavedListOf(int count) {
  std::string list = "(";
  for (int i = 0; i < count; ++i) {
    list += std::string(i > 0 ? ", " : "") + "{Name = kept" + std::to_string(i) +
            "; Value = " + std::to_string(i) +
            "; Domain = \"127.0.0.1\"; Path = \"/\"; Secure = \"\"; Version = 0;}";
  }
  return list + ")";
}

class SignalBurst : public LifeCycle, public ::testing::WithParamInterface<Burst> {};

// The store holds some dozens of cookies, so that each return to the
// foreground, which puts them back one by one, takes a good part of a second:
// the rest of a burst comes in the meantime and waits, as behind any slow
// callback.
TEST_P(SignalBurst, EndsAsTheLastSignalsAskAndSavesBeforeExit) {
  const Burst& burst = GetParam();
  constexpr int kKept = 40;
  state_.WriteSavedList(SavedListOf(kKept));
  LaunchWithPage();
  for (int const signal : burst.signals) {
    process().Signal(signal);
    // Long enough for the process to take each signal: two that are both
    // pending would merge.
    std::this_thread::sleep_for(200us);
  }
  switch (burst.end) {
    case EndState::kRunning:
      break;
    case EndState::kStopped:
      ASSERT_TRUE(process().WaitForStop(kSignalLimit)) << process().Describe();
      ContinueAndExpectRunning();
      break;
    case EndState::kEnded:
      ExpectEndsCleanly(process().WaitForExit(kSignalLimit));
      break;
  }
  if (burst.end != EndState::kEnded) {
    // A process left stopped keeps the termination waiting.
    ExpectEndsCleanly(app_->Terminate());
  }
  CookieValues const saved = SavedCookies();
  EXPECT_EQ(saved.size(), kKept + 1u);
  EXPECT_EQ(saved.count("visits") ? saved.at("visits") : "(none)", "1");
  EXPECT_EQ(process().Errors().find("could not be written"), std::string::npos)
      << process().Describe();
}

INSTANTIATE_TEST_SUITE_P(, SignalBurst, ::testing::ValuesIn(kBursts),
                         [](const ::testing::TestParamInfo<Burst>& info) {
                           return std::string(info.param.name);
                         });

// Ways in which storage refuses the user defaults, each undone by the
// function it gives. GNUstep writes a new file beside the old one and renames
// it over; its lock, a folder in the same folder, must still be taken, or
// every write waits for it. Root may write into any folder, and only root may
// mount a file system: each case runs where it can.
using Undo = std::function<void()>;

struct RefusingStorage {
  const char* name;
  // Gives the undoing, or nothing (and why) where this machine cannot.
  std::function<Undo(const std::string& folder, std::string& whyNot)> refuse;
};

std::ostream& operator<<(std::ostream& out, const RefusingStorage& storage) {
  return out << storage.name;
}

Undo MakeReadOnly(const std::string& folder, std::string& whyNot) {
  if (geteuid() == 0) {
    whyNot = "root writes into any folder";
    return nullptr;
  }
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  return [folder] { fs::permissions(folder, fs::perms::owner_all); };
}

// A small file system over the folder, holding what the folder held and
// filled up with one more file.
Undo FillUp(const std::string& folder, std::string& whyNot) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  if (mount("zelk-full", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") != 0) {
    whyNot = std::string("cannot mount a small file system here: ") + std::strerror(errno);
    return nullptr;
  }
  Undo undo = [folder] { umount2(folder.c_str(), MNT_DETACH); };
  for (const auto& [name, content] : files) {
    std::ofstream(folder + "/" + name, std::ios::binary) << content;
    fs::permissions(folder + "/" + name, fs::perms::owner_read | fs::perms::owner_write);
  }
  std::ofstream filler(folder + "/filler", std::ios::binary);
  std::string const block(4096, 'x');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
  }
  return undo;
}

const RefusingStorage kRefusingStorage[] = {
    {"ReadOnlyFolder", &MakeReadOnly},
    {"FullDisk", &FillUp},
};

// Undoes at the end of the scope, whatever happens in the test.
class Undoing {
 public:
  explicit Undoing(Undo undo) : undo_(std::move(undo)) {}
  Undoing(const Undoing&) = delete;
  Undoing& operator=(const Undoing&) = delete;
  ~Undoing() {
    if (undo_) undo_();
  }

 private:
  Undo undo_;
};

class StorageRefusesTheDefaults : public LifeCycle,
                                  public ::testing::WithParamInterface<RefusingStorage> {};

std::size_t CountLines(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
    ++count;
  }
  return count;
}

// Mounts made from here on stay with this test process and the application it
// starts: where the process may have a mount namespace of its own, they go
// with it even when the test does not get to undo them.
void KeepMountsToThisProcess() {
  if (unshare(CLONE_NEWNS) == 0) mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
}

TEST_P(StorageRefusesTheDefaults, EachLostSaveIsToldAndTheOldListStays) {
  KeepMountsToThisProcess();
  state_.WriteSavedList(
      "({Name = visits; Value = 5; Domain = \"127.0.0.1\"; Path = \"/\"; Secure = \"\"; Version = 0;})");
  LaunchWithPage();
  std::string whyNot;
  Undoing const undoing(GetParam().refuse(state_.Root() + "/Defaults", whyNot));
  if (!whyNot.empty()) GTEST_SKIP() << whyNot;

  ExpectStopsAfterCtrlZ();
  ContinueAndExpectRunning();
  ExpectEndsCleanly(app_->Terminate());

  std::string const told =
      "UIKit: the user defaults could not be written to storage; the application goes on\n";
  EXPECT_EQ(CountLines(process().Errors(), told), 2u)
      << "one line for the departure, one for the end\n" << process().Describe();
  EXPECT_EQ(SavedCookies(), (CookieValues{{"visits", "5"}})) << "the list before the launch";
}

INSTANTIATE_TEST_SUITE_P(, StorageRefusesTheDefaults, ::testing::ValuesIn(kRefusingStorage),
                         [](const ::testing::TestParamInfo<RefusingStorage>& info) {
                           return std::string(info.param.name);
                         });

// On the device, an application's files are its own. Under the usual umask
// the folders and files that GNUstep makes for the application would be
// readable by every user of the machine, and GNUstep keeps the mode of a file
// it rewrites.
struct EarlierState {
  const char* name;
  std::function<void(const std::string& root)> leave;
};

std::ostream& operator<<(std::ostream& out, const EarlierState& state) { return out << state.name; }

const EarlierState kEarlierStates[] = {
    {"None", [](const std::string&) {}},
    {"CookieJarOpenToOthers",
     [](const std::string& root) {
       fs::create_directory(root + "/Library/Cookies");
       fs::permissions(root + "/Library/Cookies", fs::perms::owner_all | fs::perms::group_read |
                                                      fs::perms::group_exec | fs::perms::others_read |
                                                      fs::perms::others_exec);
       std::ofstream(root + "/Library/Cookies/Cookies.plist")
           << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array/></plist>\n";
       fs::permissions(root + "/Library/Cookies/Cookies.plist",
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read);
     }},
};

class PrivateFiles : public LifeCycle, public ::testing::WithParamInterface<EarlierState> {};

TEST_P(PrivateFiles, TheApplicationsFilesAreItsUsersAlone) {
  GetParam().leave(state_.Root());
  mode_t const usual = umask(022);
  LaunchWithPage();
  umask(usual);
  ExpectStopsAfterCtrlZ();
  ContinueAndExpectRunning();
  ExpectEndsCleanly(app_->Terminate());

  std::vector<std::string> const expected = {"Defaults/" ZELK_E2E_APP_DOMAIN ".plist",
                                             "Library/Cookies/Cookies.plist"};
  for (const std::string& file : expected) {
    EXPECT_TRUE(fs::exists(state_.Root() + "/" + file)) << file;
  }
  for (const char* folder : {"Defaults", "Library"}) {
    for (const auto& entry : fs::recursive_directory_iterator(state_.Root() + "/" + folder)) {
      // GNUstep gives its lock folders their mode itself; they hold nothing.
      std::string const name = entry.path().filename();
      if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".lck") == 0) continue;
      fs::perms const others = entry.status().permissions() & (fs::perms::group_all | fs::perms::others_all);
      EXPECT_EQ(others, fs::perms::none) << entry.path() << " is open to others";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, PrivateFiles, ::testing::ValuesIn(kEarlierStates),
                         [](const ::testing::TestParamInfo<EarlierState>& info) {
                           return std::string(info.param.name);
                         });

// While the application is stopped, another program changes the saved list.
// When it comes back, it puts the list's cookies into the store, so the save
// at its end keeps them.
TEST_F(LifeCycle, CookieSavedWhileAwayIsInTheStoreAfterComingBack) {
  LaunchWithPage();
  ExpectStopsAfterCtrlZ();
  ASSERT_EQ(SavedCookies(), (CookieValues{{"visits", "1"}}));
  state_.WriteSavedList(
      "({Name = visits; Value = 1; Domain = \"127.0.0.1\"; Path = \"/\"; Secure = \"\"; Version = 0;},"
      " {Name = flavour; Value = mint; Domain = \"127.0.0.1\"; Path = \"/\"; Secure = \"\"; Version = 0;})");

  ContinueAndExpectRunning();
  ExpectEndsCleanly(app_->Terminate());
  EXPECT_EQ(SavedCookies(), (CookieValues{{"flavour", "mint"}, {"visits", "1"}}));
}

}  // namespace
}  // namespace zelk::e2e
