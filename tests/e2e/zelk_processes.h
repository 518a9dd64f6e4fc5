// The processes of an end-to-end run: the application program built to show
// the local page server's page, that server, and GNUstep's `defaults`
// command as an independent reader and writer of the application's saved
// cookie list. Each application gets a GNUstep state folder of its own;
// launches that share a folder share user defaults and cookie jar, as runs
// of one installed application do.
#pragma once

#include "tests/e2e/child_process.h"
#include "tests/e2e/property_list.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zelk::e2e {

// Time limits of the single waits. Generous for a loaded machine; a run
// that works takes a fraction of them.
inline constexpr Milliseconds kStartLimit{5000};
inline constexpr Milliseconds kPageLimit{8000};
inline constexpr Milliseconds kSignalLimit{5000};
inline constexpr Milliseconds kCommandLimit{5000};

// GNUstep's per-user state for one application: user defaults, cookie jar
// and temporary files, kept in a folder under this test's isolation root.
class GnustepState {
 public:
  explicit GnustepState(const std::string& name);
  GnustepState(const GnustepState&) = delete;
  GnustepState& operator=(const GnustepState&) = delete;
  // Stops the notification daemon that GNUstep started for this folder.
  ~GnustepState();

  EnvironmentOverrides Environment() const;
  const std::string& Root() const { return root_; }

  // The application's saved cookie list as its user defaults file holds it,
  // or nothing when there is none.
  std::optional<PlistValue> SavedList() const;
  // Replaces the saved list through `defaults write`; `list` is property
  // list text. Fails the test when the command fails.
  void WriteSavedList(const std::string& list) const;
  // Writes the application's defaults file by hand, holding `valueXml` (a
  // property-list XML element) under the saved-list key.
  void WriteSavedListXml(const std::string& valueXml) const;

 private:
  std::string root_;
  std::string config_;
};

// One request as the page server's log tells it.
struct LoggedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> cookies;  // As the Cookie header named them.
  std::string cookieHeader;
};

class PageServer {
 public:
  // Starts the server on the application's fixed port; fails the test when
  // it does not come up.
  explicit PageServer(const std::string& logPath);
  std::vector<LoggedRequest> Requests() const;
  ChildProcess& process() { return *process_; }

  // Stops the server process: connections are still taken by the system and
  // wait, unanswered, until it resumes.
  void Pause();
  void Resume();
  // Waits until a client holds an open connection to the server's port,
  // answered or not.
  bool WaitForClientConnection(Milliseconds limit) const;

 private:
  std::string logPath_;
  std::unique_ptr<ChildProcess> process_;
};

// The page line of the application's web view.
struct PageLine {
  bool loaded = false;
  std::string address;
  int status = 0;
  std::string title;
  std::string reason;  // Of a failed load.
  std::string text;    // The whole line.
};
std::optional<PageLine> ParsePageLine(const std::string& line);

class Application {
 public:
  explicit Application(const GnustepState& state);
  ChildProcess& process() { return *process_; }
  // Waits for the web view's next page line.
  std::optional<PageLine> WaitForPage();
  // SIGTERM, then the wait status.
  std::optional<int> Terminate();

 private:
  std::unique_ptr<ChildProcess> process_;
};

// The page address built into the application under test.
std::string PageAddress();

// The cookies of a saved list, by name: only dictionaries count.
std::map<std::string, PlistValue> CookiesByName(const PlistValue& list);

}  // namespace zelk::e2e
