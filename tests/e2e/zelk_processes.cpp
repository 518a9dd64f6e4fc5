/*
 * Runs the parts of an end-to-end test as child processes and reads back what they leave behind.
 * GnustepState gives one application a private GNUstep folder under the isolation root. It exports
 * that folder through environment variables for Application and for the defaults command, and
 * reads or writes the saved cookie list in the folder's defaults file. PageServer launches the
 * page server on the fixed port and parses its request log. It can also freeze the server with
 * signals or watch the kernel's TCP table for a client. Application launches the program with a
 * GnustepState's environment and parses the web view's page lines.
 */
#include "tests/e2e/zelk_processes.h"

#include "tests/support/isolation.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zelk::e2e {

namespace {

constexpr const char* kSavedListKey = "ZelkSavedCookies";

// The domain is fixed at build time, so the defaults file name read here and the domain given to
// defaults write agree.
std::string defaultsDomain() { return ZELK_E2E_APP_DOMAIN; }

}  // namespace

GnustepState::GnustepState(const std::string& name) {
  std::string const isolation = zelk::testing::IsolationRoot();
  // An empty root means the process is not isolated; throwing here keeps the state folder out of
  // any shared location.
  if (isolation.empty()) throw std::runtime_error("not an isolated test process");
  root_ = isolation + "/" + name;
  // An existing folder is accepted, so two GnustepState objects with the same name share one
  // folder, as repeated launches of one application do.
  if (mkdir(root_.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + root_);
  }
  // config_ is the path of the written config file. It also tags the gdnc processes that the
  // destructor stops.
  config_ = zelk::testing::WriteGnustepConfig(root_);
}

GnustepState::~GnustepState() {
  // The first use of the cookie store starts GNUstep's notification daemon,
  // which would otherwise outlive the test by some seconds.
  zelk::testing::StopProcesses(
      zelk::testing::ProcessesWith("GNUSTEP_CONFIG_FILE=" + config_, "gdnc"),
      std::chrono::seconds(2));
}

EnvironmentOverrides GnustepState::Environment() const {
  // Both TEMP and TMPDIR point into the folder, so temporary files of the child stay inside it.
  return {{"GNUSTEP_CONFIG_FILE", config_}, {"TEMP", root_ + "/tmp"}, {"TMPDIR", root_ + "/tmp"}};
}

std::optional<PlistValue> GnustepState::SavedList() const {
  // The defaults file itself, read by Foundation: unlike the text that
  // `defaults read` prints, it keeps each value's type.
  std::string const path = root_ + "/Defaults/" + defaultsDomain() + ".plist";
  // A missing file means nothing was saved yet and is not a failure. A file that exists but is not
  // a dictionary fails the test.
  if (access(path.c_str(), F_OK) != 0) return std::nullopt;
  std::optional<PlistValue> const defaults = ReadPlistFile(path);
  if (!defaults || !defaults->isDictionary()) {
    ADD_FAILURE() << "cannot read the user defaults in " << path;
    return std::nullopt;
  }
  const PlistValue* const list = defaults->at(kSavedListKey);
  // A defaults file without the key likewise gives no list.
  if (list == nullptr) return std::nullopt;
  // A copy is returned because defaults goes away when the function returns.
  return *list;
}

void GnustepState::WriteSavedList(const std::string& list) const {
  Completed const written =
      RunToEnd({ZELK_DEFAULTS_COMMAND, "write", defaultsDomain(), kSavedListKey, list},
               Environment(), kCommandLimit);
  // ASSERT_TRUE in a void function returns only from this function, not from the calling test.
  ASSERT_TRUE(written.status && *written.status == 0)
      << "defaults write failed:\n" << written.output << written.errors;
}

void GnustepState::WriteSavedListXml(const std::string& valueXml) const {
  std::string const path = root_ + "/Defaults/" + defaultsDomain() + ".plist";
  // The file is truncated, so anything else the defaults held is dropped and only the saved-list
  // key remains.
  std::ofstream file(path, std::ios::trunc);
  file << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
          "<plist version=\"1.0\">\n<dict>\n<key>"
       << kSavedListKey << "</key>\n"
       << valueXml << "\n</dict>\n</plist>\n";
  ASSERT_TRUE(file.flush()) << "cannot write " << path;
  // 0600 leaves the file readable and writable by its owner only.
  chmod(path.c_str(), 0600);
}

PageServer::PageServer(const std::string& logPath) : logPath_(logPath) {
  process_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{ZELK_PAGE_SERVER, "--port", std::to_string(ZELK_E2E_PORT), "--log",
                               logPath_},
      EnvironmentOverrides{});
  // A failed start is recorded rather than thrown, so the constructor still completes and the test
  // carries on to report it.
  std::optional<std::string> const ready = process_->WaitForLine("listening on", kStartLimit);
  if (!ready) {
    ADD_FAILURE() << "the page server did not come up: " << process_->Describe();
  }
}

std::vector<LoggedRequest> PageServer::Requests() const {
  std::vector<LoggedRequest> requests;
  std::istringstream log(zelk::testing::ReadFile(logPath_));
  std::string line;
  while (std::getline(log, line)) {
    // <method> <target> Cookie: <header>
    std::size_t const methodEnd = line.find(' ');
    // The search starts at the method's end. If methodEnd is npos, find starts past the end and
    // also gives npos, so the check below catches both cases.
    std::size_t const marker = line.find(" Cookie: ", methodEnd);
    if (methodEnd == std::string::npos || marker == std::string::npos) continue;
    LoggedRequest request;
    request.method = line.substr(0, methodEnd);
    request.target = line.substr(methodEnd + 1, marker - methodEnd - 1);
    // 9 is the length of " Cookie: ". For example, "GET /a Cookie: x=1; y=2" gives method GET,
    // target /a and header "x=1; y=2".
    request.cookieHeader = line.substr(marker + 9);
    std::istringstream pairs(request.cookieHeader);
    std::string pair;
    while (std::getline(pairs, pair, ';')) {
      std::size_t const first = pair.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      // Leading spaces after each ';' are dropped; trailing spaces stay in the value.
      pair.erase(0, first);
      std::size_t const equals = pair.find('=');
      if (equals == std::string::npos) continue;
      // emplace keeps the first value when a name repeats in one header.
      request.cookies.emplace(pair.substr(0, equals), pair.substr(equals + 1));
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

void PageServer::Pause() {
  process_->Signal(SIGSTOP);
  // Waiting for the stop keeps a later step from racing the signal's delivery.
  ASSERT_TRUE(process_->WaitForStop(kSignalLimit)) << process_->Describe();
}

void PageServer::Resume() {
  process_->Signal(SIGCONT);
  ASSERT_TRUE(process_->WaitForContinue(kSignalLimit)) << process_->Describe();
}

bool PageServer::WaitForClientConnection(Milliseconds limit) const {
  // The system's table of this network's TCP connections: a client's end
  // has the server's port as its remote port; state 01 is "established".
  char port[8];
  // The table writes addresses as hex IP:port, so port 8080 would give the suffix ":1F90".
  std::snprintf(port, sizeof port, ":%04X", static_cast<unsigned>(ZELK_E2E_PORT));
  auto const deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::istringstream table(zelk::testing::ReadFile("/proc/self/net/tcp"));
    std::string line;
    // The first line holds the column headings.
    std::getline(table, line);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // Only the remote port is compared, so any established connection to that port in this
      // network's table matches.
      if (state == "01" && remote.size() > 5 && remote.compare(remote.size() - 5, 5, port) == 0) {
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The loop polls every 10 ms and reads the table at least once, even with a zero limit.
    std::this_thread::sleep_for(Milliseconds{10});
  }
}

std::optional<PageLine> ParsePageLine(const std::string& line) {
  // The title group is greedy, so a title holding quotes still ends at the line's last quote. The
  // byte count in group 3 is matched but not kept.
  static const std::regex loaded(R"re(^UIWebView: loaded (\S+) status (\d+), (\d+) bytes, title "(.*)"$)re");
  static const std::regex failed(R"(^UIWebView: failed (\S+): (.+)$)");
  std::smatch match;
  PageLine page;
  page.text = line;
  if (std::regex_match(line, match, loaded)) {
    page.loaded = true;
    page.address = match[1];
    page.status = std::stoi(match[2]);
    page.title = match[4];
    return page;
  }
  // A failed line leaves loaded false and status 0.
  if (std::regex_match(line, match, failed)) {
    page.address = match[1];
    page.reason = match[2];
    return page;
  }
  // Any other line gives nothing, which WaitForPage records as a test failure.
  return std::nullopt;
}

Application::Application(const GnustepState& state)
    : process_(std::make_unique<ChildProcess>(std::vector<std::string>{ZELK_E2E_APP},
                                              state.Environment())) {}

std::optional<PageLine> Application::WaitForPage() {
  std::optional<std::string> const line = process_->WaitForLine("UIWebView: ", kPageLimit);
  if (!line) return std::nullopt;
  std::optional<PageLine> page = ParsePageLine(*line);
  if (!page) ADD_FAILURE() << "a page line of another form: " << *line;
  return page;
}

std::optional<int> Application::Terminate() {
  process_->Signal(SIGTERM);
  return process_->WaitForExit(kSignalLimit);
}

std::string PageAddress() { return "http://127.0.0.1:" + std::to_string(ZELK_E2E_PORT) + "/"; }

std::map<std::string, PlistValue> CookiesByName(const PlistValue& list) {
  std::map<std::string, PlistValue> cookies;
  for (const PlistValue& item : list.items) {
    if (!item.isDictionary()) continue;
    // Items without a text Name are skipped, and a later item with the same name replaces an
    // earlier one.
    if (std::optional<std::string> const name = item.textAt("Name")) cookies[*name] = item;
  }
  return cookies;
}

}  // namespace zelk::e2e
