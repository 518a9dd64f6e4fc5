// The application program end to end: the real binary in its own process,
// the local page server, GNUstep's real user defaults and cookie store in a
// state folder per application, and the process signals a person's terminal
// sends (Ctrl-Z, fg, Ctrl-C) or the system sends at shutdown.
#include "tests/e2e/zelk_processes.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zelk::e2e {
namespace {

using namespace std::chrono_literals;

// A saved cookie as the application stores it, as property-list XML.
std::string CookieXml(const std::string& name, const std::string& value,
                      const std::string& extra = "") {
  return "<dict><key>Name</key><string>" + name + "</string><key>Value</key><string>" + value +
         "</string><key>Domain</key><string>127.0.0.1</string><key>Path</key><string>/</string>"
         "<key>Secure</key><string></string><key>Version</key><string>0</string>" +
         extra + "</dict>";
}

class EndToEnd : public ::testing::Test {
 protected:
  PageServer& StartServer() {
    server_ = std::make_unique<PageServer>(state_.Root() + "/requests.log");
    return *server_;
  }

  // The value of the cookie `name` in the saved list on disk, checked to be
  // the page server's cookie; "(none)" when the list has no such cookie.
  std::string SavedValue(const std::string& name) {
    std::optional<PlistValue> const list = state_.SavedList();
    if (!list) return "(no saved list)";
    auto const cookies = CookiesByName(*list);
    auto const found = cookies.find(name);
    if (found == cookies.end()) return "(none)";
    EXPECT_EQ(found->second.textAt("Domain"), "127.0.0.1");
    EXPECT_EQ(found->second.textAt("Path"), "/");
    return found->second.textAt("Value").value_or("(no value)");
  }

  void ExpectLoaded(const std::optional<PageLine>& page, const std::string& title,
                    Application& app) {
    ASSERT_TRUE(page) << "no page line\n" << app.process().Describe();
    EXPECT_TRUE(page->loaded) << page->text;
    EXPECT_EQ(page->address, PageAddress());
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->title, title);
  }

  void ExpectCleanExit(Application& app) {
    std::optional<int> const status = app.Terminate();
    ASSERT_TRUE(status) << "still running after SIGTERM\n" << app.process().Describe();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << app.process().Describe();
  }

  void Leave(Application& app) {
    app.process().Signal(SIGTSTP);
    ASSERT_TRUE(app.process().WaitForStop(kSignalLimit))
        << "not stopped after SIGTSTP\n" << app.process().Describe();
  }

  void Return(Application& app) {
    app.process().Signal(SIGCONT);
    ASSERT_TRUE(app.process().WaitForContinue(kSignalLimit)) << app.process().Describe();
    EXPECT_TRUE(app.process().RunsFor(200ms)) << app.process().Describe();
  }

  GnustepState state_{"state"};
  std::unique_ptr<PageServer> server_;
};

TEST_F(EndToEnd, VisitCountCarriesOverFromOneRunToTheNext) {
  PageServer& server = StartServer();
  {
    Application app(state_);
    ExpectLoaded(app.WaitForPage(), "Visit 1", app);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].cookieHeader, "");

    Leave(app);
    EXPECT_EQ(SavedValue("visits"), "1") << "saved before the process stopped";
    Return(app);
    ExpectCleanExit(app);
    EXPECT_EQ(SavedValue("visits"), "1");
  }

  std::size_t const requestsOfFirstRun = server.Requests().size();
  Application again(state_);
  ExpectLoaded(again.WaitForPage(), "Visit 2", again);
  std::vector<LoggedRequest> const requests = server.Requests();
  ASSERT_GT(requests.size(), requestsOfFirstRun);
  EXPECT_EQ(requests[requestsOfFirstRun].target, "/");
  EXPECT_EQ(requests[requestsOfFirstRun].cookieHeader, "visits=1")
      << "the first request of the second run carries the restored cookie";
  ExpectCleanExit(again);
  EXPECT_EQ(SavedValue("visits"), "2");
}

// The application is sent away while its page is still loading (the server
// holds the answer back), so that the store differs from one save to the
// next: empty at the first background, holding the page's cookie at the
// second. A save of an unchanged store would prove nothing here, as
// GNUstep's user defaults take an unchanged value as no change at all.
TEST_F(EndToEnd, EveryBackgroundSavesTheStoreAsItIsThen) {
  PageServer& server = StartServer();
  server.Pause();
  Application app(state_);
  ASSERT_TRUE(server.WaitForClientConnection(kPageLimit)) << app.process().Describe();

  Leave(app);
  std::optional<PlistValue> const first = state_.SavedList();
  ASSERT_TRUE(first) << "the first background saved";
  EXPECT_TRUE(first->items.empty()) << "the store was empty then";

  server.Resume();
  Return(app);
  ExpectLoaded(app.WaitForPage(), "Visit 1", app);
  Leave(app);
  EXPECT_EQ(SavedValue("visits"), "1") << "the second background saved";
  Return(app);
  ExpectCleanExit(app);
}

TEST_F(EndToEnd, TerminationAfterComingBackSavesTheStoreAsItIsThen) {
  PageServer& server = StartServer();
  server.Pause();
  Application app(state_);
  ASSERT_TRUE(server.WaitForClientConnection(kPageLimit)) << app.process().Describe();
  Leave(app);
  ASSERT_EQ(SavedValue("visits"), "(none)");

  server.Resume();
  Return(app);
  ExpectLoaded(app.WaitForPage(), "Visit 1", app);
  ExpectCleanExit(app);
  EXPECT_EQ(SavedValue("visits"), "1");
}

// A shell's `kill` of a stopped job sends SIGTERM and then SIGCONT: the
// process sees the termination only as it resumes.
TEST_F(EndToEnd, TerminationWhileStoppedEndsCleanlyWithTheListSaved) {
  StartServer();
  Application app(state_);
  ExpectLoaded(app.WaitForPage(), "Visit 1", app);
  Leave(app);
  app.process().Signal(SIGTERM);
  EXPECT_TRUE(app.process().RunsFor(200ms)) << "a stopped process waits";
  app.process().Signal(SIGCONT);
  std::optional<int> const status = app.process().WaitForExit(kSignalLimit);
  ASSERT_TRUE(status) << app.process().Describe();
  EXPECT_EQ(DescribeStatus(*status), "exit 0") << app.process().Describe();
  EXPECT_EQ(SavedValue("visits"), "1");
}

TEST_F(EndToEnd, PageServerDownGivesOneFailureLineAndTheApplicationGoesOn) {
  // A saved list with a stray entry: the save at termination writes the
  // store afresh, without it.
  state_.WriteSavedListXml("<array><string>stray</string>" + CookieXml("visits", "5") + "</array>");
  Application app(state_);
  std::optional<PageLine> const page = app.WaitForPage();
  ASSERT_TRUE(page) << app.process().Describe();
  EXPECT_FALSE(page->loaded) << page->text;
  EXPECT_EQ(page->address, PageAddress());
  EXPECT_FALSE(page->reason.empty());

  EXPECT_TRUE(app.process().RunsFor(500ms)) << app.process().Describe();
  ExpectCleanExit(app);
  std::size_t pageLines = 0;
  for (const std::string& line : app.process().OutputLines()) {
    if (line.rfind("UIWebView: ", 0) == 0) ++pageLines;
  }
  EXPECT_EQ(pageLines, 1u) << app.process().Output();

  std::optional<PlistValue> const saved = state_.SavedList();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->items.size(), 1u) << "only the store's one cookie";
  EXPECT_EQ(SavedValue("visits"), "5");
}

// A saved list that was damaged before launch: the application starts, shows
// the page with every good cookie restored, and saves a clean list.
struct DamagedList {
  const char* name;
  std::string xml;     // The value under the key, as property-list XML;
  std::string text;    // or, when there is no XML, as `defaults write` text.
  std::map<std::string, std::string> restored;  // Cookies of the first request.
};

std::ostream& operator<<(std::ostream& out, const DamagedList& list) { return out << list.name; }

const DamagedList kDamagedLists[] = {
    {"TextsAndNumbersAmongCookies",
     "<array><string>junk</string>" + CookieXml("visits", "3") +
         "<integer>5</integer><real>2.5</real><true/>" + CookieXml("flavour", "mint") +
         "<date>2030-01-01T00:00:00Z</date></array>",
     "",
     {{"visits", "3"}, {"flavour", "mint"}}},
    {"WrittenByTheDefaultsCommand", "",
     "(junk, {Name = visits; Value = 6; Domain = \"127.0.0.1\"; Path = \"/\"; Secure = \"\"; "
     "Version = 0;}, (nested), {})",
     {{"visits", "6"}}},
    {"DictionariesThatMakeNoCookie",
     "<array><dict><key>Value</key><string>1</string><key>Domain</key><string>127.0.0.1</string>"
     "<key>Path</key><string>/</string></dict><dict/>" +
         CookieXml("empty", "") + CookieXml("visits", "7") + "</array>",
     "",
     {{"visits", "7"}}},
    {"ListInsideTheList",
     "<array><array>" + CookieXml("visits", "9") + "</array>" + CookieXml("flavour", "lime") +
         "</array>",
     "",
     {{"flavour", "lime"}}},
    {"TextInsteadOfList", "<string>visits=4</string>", "", {}},
    {"NumberInsteadOfList", "<integer>12</integer>", "", {}},
    {"CookieInsteadOfList", CookieXml("visits", "8"), "", {}},
};

class DamagedSavedList : public EndToEnd, public ::testing::WithParamInterface<DamagedList> {};

TEST_P(DamagedSavedList, StartsAndRestoresEveryGoodCookie) {
  const DamagedList& damaged = GetParam();
  if (!damaged.xml.empty()) {
    state_.WriteSavedListXml(damaged.xml);
  } else {
    state_.WriteSavedList(damaged.text);
  }
  PageServer& server = StartServer();
  Application app(state_);

  int visits = 0;
  if (auto const restored = damaged.restored.find("visits"); restored != damaged.restored.end()) {
    visits = std::stoi(restored->second);
  }
  std::string const count = std::to_string(visits + 1);
  ExpectLoaded(app.WaitForPage(), "Visit " + count, app);
  std::vector<LoggedRequest> const requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].cookies, damaged.restored) << requests[0].cookieHeader;

  ExpectCleanExit(app);
  std::map<std::string, std::string> expectedSaved = damaged.restored;
  expectedSaved["visits"] = count;
  std::optional<PlistValue> const saved = state_.SavedList();
  ASSERT_TRUE(saved);
  std::map<std::string, std::string> savedCookies;
  for (const auto& [name, cookie] : CookiesByName(*saved)) {
    savedCookies[name] = cookie.textAt("Value").value_or("(no value)");
  }
  EXPECT_EQ(savedCookies, expectedSaved);
  EXPECT_EQ(saved->items.size(), expectedSaved.size()) << "nothing but cookies saved";
}

INSTANTIATE_TEST_SUITE_P(Lists, DamagedSavedList, ::testing::ValuesIn(kDamagedLists),
                         [](const ::testing::TestParamInfo<DamagedList>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(EndToEnd, ExpiryWrittenAsTextDoesNotStopTheApplication) {
  state_.WriteSavedListXml(
      "<array>" + CookieXml("flavour", "mint") +
      CookieXml("visits", "4", "<key>Expires</key><string>tomorrow</string>") + "</array>");
  PageServer& server = StartServer();
  Application app(state_);
  std::optional<PageLine> const page = app.WaitForPage();
  ASSERT_TRUE(page) << app.process().Describe();
  EXPECT_TRUE(page->loaded) << page->text;
  EXPECT_EQ(page->status, 200);
  std::vector<LoggedRequest> const requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].cookies.count("flavour"), 1u) << requests[0].cookieHeader;

  EXPECT_TRUE(app.process().RunsFor(500ms)) << app.process().Describe();
  ExpectCleanExit(app);
}

}  // namespace
}  // namespace zelk::e2e
