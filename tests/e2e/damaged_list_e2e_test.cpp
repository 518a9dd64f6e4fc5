// A saved list holding entries that GNUstep makes cookies of, but cookies
// that do not read back as cookies: a date, data, a list or a dictionary as
// the secure flag or the version, a text as the expiry. Left in the store,
// such a cookie makes every later save and the page loads beside it raise,
// at every launch. The real binary against the local page server, whose page
// sets a cookie of its own, over two launches.
#include "tests/e2e/zelk_processes.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zelk::e2e {
namespace {

// A saved cookie of the page server's address as property-list XML, with its
// secure flag and version given as XML elements, and its expiry when given.
std::string SavedCookieXml(const std::string& name, const std::string& value,
                           const std::string& secure = "<string></string>",
                           const std::string& version = "<string>0</string>",
                           const std::string& expires = "") {
  std::string xml = "<dict><key>Name</key><string>" + name + "</string><key>Value</key><string>" +
                    value +
                    "</string><key>Domain</key><string>127.0.0.1</string>"
                    "<key>Path</key><string>/</string><key>Secure</key>" +
                    secure + "<key>Version</key>" + version;
  if (!expires.empty()) xml += "<key>Expires</key>" + expires;
  return xml + "</dict>";
}

const std::string kDate = "<date>2030-01-01T00:00:00Z</date>";
const std::string kData = "<data>VFJVRQ==</data>";
const std::string kList = "<array><string>TRUE</string></array>";
const std::string kDictionary = "<dict><key>secure</key><string>TRUE</string></dict>";

// The good cookies, each followed by bad entries, so that a bad one sits
// first, between good ones and last.
std::string DamagedListXml() {
  std::string const empty = "<string></string>";
  std::string const zero = "<string>0</string>";
  return "<array>" + SavedCookieXml("secureDate", "x", kDate) +
         SavedCookieXml("flavour", "mint") + SavedCookieXml("secureData", "x", kData) +
         SavedCookieXml("secureList", "x", kList) +
         SavedCookieXml("secureDictionary", "x", kDictionary) + SavedCookieXml("colour", "blue") +
         SavedCookieXml("versionDate", "x", empty, kDate) +
         SavedCookieXml("versionData", "x", empty, kData) +
         SavedCookieXml("versionList", "x", empty, kList) +
         SavedCookieXml("versionDictionary", "x", empty, kDictionary) +
         SavedCookieXml("size", "large") +
         SavedCookieXml("expiryText", "x", empty, zero, "<string>tomorrow</string>") + "</array>";
}

const std::map<std::string, std::string> kGoodCookies{
    {"flavour", "mint"}, {"colour", "blue"}, {"size", "large"}};

class DamagedListEndToEnd : public ::testing::Test {
 protected:
  // Runs the application once: the page loads with status 200 and the title
  // of visit `visit`, its request carries `sent`, and termination is clean.
  void RunOnce(int visit, const std::map<std::string, std::string>& sent) {
    std::size_t const before = server_.Requests().size();
    Application app(state_);
    std::optional<PageLine> const page = app.WaitForPage();
    ASSERT_TRUE(page) << "no page line\n" << app.process().Describe();
    EXPECT_TRUE(page->loaded) << page->text;
    EXPECT_EQ(page->status, 200) << page->text;
    EXPECT_EQ(page->title, "Visit " + std::to_string(visit));
    std::vector<LoggedRequest> const requests = server_.Requests();
    ASSERT_GT(requests.size(), before);
    EXPECT_EQ(requests[before].cookies, sent) << requests[before].cookieHeader;

    std::optional<int> const status = app.Terminate();
    ASSERT_TRUE(status) << "still running after SIGTERM\n" << app.process().Describe();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << app.process().Describe();
  }

  // The saved list: every element a cookie of six texts with the flag and
  // version as saved, by name with its value.
  std::map<std::string, std::string> SavedCookies() {
    std::map<std::string, std::string> cookies;
    std::optional<PlistValue> const list = state_.SavedList();  // Fails on a date or data.
    if (!list) {
      ADD_FAILURE() << "no saved list";
      return cookies;
    }
    std::set<std::string> const keys{"Name", "Value", "Domain", "Path", "Secure", "Version"};
    for (const PlistValue& item : list->items) {
      EXPECT_TRUE(item.isDictionary()) << "an element that is not a cookie";
      std::set<std::string> itemKeys;
      for (const auto& [key, value] : item.entries) {
        itemKeys.insert(key);
        EXPECT_EQ(value.kind, PlistValue::Kind::Text) << key << " is not a text";
      }
      EXPECT_EQ(itemKeys, keys);
      EXPECT_EQ(item.textAt("Domain"), "127.0.0.1");
      EXPECT_EQ(item.textAt("Secure"), "");
      EXPECT_EQ(item.textAt("Version"), "0");
      cookies[item.textAt("Name").value_or("(no name)")] = item.textAt("Value").value_or("");
    }
    EXPECT_EQ(cookies.size(), list->items.size()) << "a cookie saved twice";
    return cookies;
  }

  GnustepState state_{"state"};
  PageServer server_{state_.Root() + "/requests.log"};
};

TEST_F(DamagedListEndToEnd, GoodCookiesReachThePageAndThePagesOwnCookieIsSavedWithThem) {
  state_.WriteSavedListXml(DamagedListXml());
  std::map<std::string, std::string> expected = kGoodCookies;

  RunOnce(1, kGoodCookies);
  expected["visits"] = "1";
  EXPECT_EQ(SavedCookies(), expected);

  // The next launch starts from the list the first one saved.
  RunOnce(2, expected);
  expected["visits"] = "2";
  EXPECT_EQ(SavedCookies(), expected);
}

}  // namespace
}  // namespace zelk::e2e
