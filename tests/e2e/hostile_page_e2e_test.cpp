// The application's web view against page servers that misbehave: servers
// that never answer, answer slowly or without end, redirect in circles or to
// a relative address, set cookies that Foundation cannot take, and pages
// whose titles are long or carry terminal controls. Every load ends with
// exactly one line, and nothing from the page reaches the terminal
// unescaped. The servers are raw sockets of this process, on the
// application's fixed port; the application runs with a short load time
// limit, set through its launch arguments.
#include "tests/e2e/zelk_processes.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelk::e2e {
namespace {

using namespace std::chrono_literals;

// The time limit of a load, in seconds: short where a load is to fail, and
// long enough for the pages that are to load (GNUstep takes about a second
// for a few megabytes). And the redirects a load follows.
constexpr const char* kShortLoadTimeLimit = "0.5";
constexpr const char* kLongLoadTimeLimit = "30";
constexpr std::size_t kRedirectLimit = 20;

// The longest page line that the application may print: its title and the
// address are cut to some hundreds of characters, each escaped in at most
// ten bytes.
constexpr std::size_t kLongestPageLine = 16 * 1024;

// One client connection of a misbehaving server.
class Connection {
 public:
  Connection(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  // Writes all of `bytes`; false once the client has gone or the server
  // stops.
  bool Send(std::string_view bytes) {
    while (!bytes.empty() && !stopping_) {
      ssize_t const written = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (written <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return bytes.empty();
  }
  // Waits `duration`; false when the client has gone or the server stops.
  bool Pause(std::chrono::milliseconds duration) {
    pollfd watch{fd_, POLLRDHUP, 0};
    return !stopping_ && poll(&watch, 1, static_cast<int>(duration.count())) == 0 && !stopping_;
  }
  // Holds the connection open, unanswered, until the client goes or the
  // server stops.
  void Hold() {
    while (Pause(50ms)) {
    }
  }

 private:
  int fd_;
  const std::atomic<bool>& stopping_;
};

// A server on the application's port that answers every request with
// `answer`, given the request's target ("/next?x=1").
class HostileServer {
 public:
  using Answer = std::function<void(Connection&, const std::string& target)>;

  explicit HostileServer(Answer answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int const yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(ZELK_E2E_PORT);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0) {
      ADD_FAILURE() << "cannot listen on port " << ZELK_E2E_PORT;
      return;
    }
    acceptor_ = std::thread([this] { acceptClients(); });
  }
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;
  ~HostileServer() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int const fd : clients_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& handler : handlers_) handler.join();
    for (int const fd : clients_) close(fd);
    close(listener_);
  }

  // The targets of the requests received so far, in order.
  std::vector<std::string> Targets() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return targets_;
  }
  // The head of each request received so far.
  std::vector<std::string> Heads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
  }

 private:
  void acceptClients() {
    while (!stopping_) {
      pollfd watch{listener_, POLLIN, 0};
      if (poll(&watch, 1, 50) <= 0) continue;
      int const fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      clients_.push_back(fd);
      handlers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd watch{fd, POLLIN, 0};
      if (stopping_) return;
      if (poll(&watch, 1, 50) <= 0) continue;
      ssize_t const n = read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t const targetStart = head.find(' ') + 1;
    std::string const target = head.substr(targetStart, head.find(' ', targetStart) - targetStart);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      targets_.push_back(target);
      heads_.push_back(head);
    }
    Connection connection(fd, stopping_);
    answer_(connection, target);
    shutdown(fd, SHUT_WR);
  }

  Answer answer_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<int> clients_;
  std::list<std::thread> handlers_;
  std::vector<std::string> targets_;
  std::vector<std::string> heads_;
};

std::string PageAnswer(const std::string& page, const std::string& extraHeaders = "") {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + page;
}

std::string RedirectAnswer(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

class HostilePage : public ::testing::Test {
 protected:
  // Starts the application with the load time limit `timeLimit` and waits
  // for its page line; fails the test when none comes. The load may take
  // all of its own time limit before it ends (a page of 32 MiB takes
  // seconds, many more on a busy machine), so the wait is that limit on top
  // of the usual one.
  std::optional<PageLine> LoadPage(const char* timeLimit) {
    app_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ZELK_E2E_APP, "-UIKitStandInLoadTimeLimit", timeLimit},
        state_.Environment());
    auto const loadLimit = std::chrono::duration_cast<Milliseconds>(
        std::chrono::duration<double>(std::stod(timeLimit)));
    std::optional<std::string> const line =
        app_->WaitForLine("UIWebView: ", kPageLimit + loadLimit);
    if (!line) {
      ADD_FAILURE() << "no page line\n" << app_->Describe();
      return std::nullopt;
    }
    if (line->size() > kLongestPageLine) {
      ADD_FAILURE() << "a page line of " << line->size() << " bytes: " << line->substr(0, 200);
      return std::nullopt;
    }
    std::optional<PageLine> page = ParsePageLine(*line);
    if (!page) ADD_FAILURE() << "a page line of another form: " << *line;
    return page;
  }

  // Checks that the load printed its line once only, and that the
  // application goes on and ends cleanly.
  void ExpectOneLineAndCleanExit() {
    ASSERT_TRUE(app_->RunsFor(300ms)) << app_->Describe();
    std::vector<std::string> const lines = app_->OutputLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("UIWebView: ") == 0; }),
              1)
        << app_->Describe();
    app_->Signal(SIGTERM);
    std::optional<int> const status = app_->WaitForExit(kSignalLimit);
    ASSERT_TRUE(status) << app_->Describe();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << app_->Describe();
  }

  GnustepState state_{"state"};
  std::unique_ptr<ChildProcess> app_;
};

struct FailingServer {
  const char* what;
  const char* timeLimit;
  HostileServer::Answer answer;
  const char* reason;
};

// Sends `head`, then body bytes without end, `chunk` at a time with `pause`
// between, until the client goes.
HostileServer::Answer EndlessBody(std::size_t chunk, std::chrono::milliseconds pause) {
  return [chunk, pause](Connection& c, const std::string&) {
    if (!c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Endless</title>")) return;
    std::string const bytes(chunk, 'x');
    while (c.Send(bytes) && (pause.count() == 0 || c.Pause(pause))) {
    }
  };
}

TEST_F(HostilePage, EveryLoadThatCannotCompleteEndsWithOneFailureLine) {
  const FailingServer cases[] = {
      {"a server that never answers", kShortLoadTimeLimit,
       [](Connection& c, const std::string&) { c.Hold(); }, "timed out after 0.5 s"},
      {"a server that sends a byte now and then", kShortLoadTimeLimit, EndlessBody(1, 100ms),
       "timed out after 0.5 s"},
      {"a body without end, slowly", kShortLoadTimeLimit, EndlessBody(64 * 1024, 5ms),
       "timed out after 0.5 s"},
      {"a body without end, at full speed", kLongLoadTimeLimit, EndlessBody(64 * 1024, 0ms),
       "the page is larger than 32 MiB"},
      {"a redirect to a local file", kShortLoadTimeLimit,
       [](Connection& c, const std::string&) { c.Send(RedirectAnswer("file:///etc/passwd")); },
       "redirected to an address that a page may not open"},
      {"a cookie with an empty value, as a page clears a cookie", kShortLoadTimeLimit,
       [](Connection& c, const std::string&) {
         c.Send(PageAnswer("<title>Cleared</title>", "Set-Cookie: gone=\r\n"));
       },
       "the answer's head could not be read"},
  };
  for (const FailingServer& server : cases) {
    SCOPED_TRACE(server.what);
    HostileServer hostile(server.answer);
    std::optional<PageLine> const page = LoadPage(server.timeLimit);
    if (!page) continue;
    EXPECT_FALSE(page->loaded) << page->text;
    EXPECT_EQ(page->reason, server.reason) << page->text;
    ExpectOneLineAndCleanExit();
  }
}

TEST_F(HostilePage, ARedirectToItselfIsFollowedTwentyTimesOnly) {
  HostileServer hostile([](Connection& c, const std::string&) { c.Send(RedirectAnswer("/")); });
  std::optional<PageLine> const page = LoadPage(kLongLoadTimeLimit);
  ASSERT_TRUE(page);
  EXPECT_FALSE(page->loaded) << page->text;
  EXPECT_EQ(page->reason, "too many redirects (more than 20)");
  EXPECT_EQ(hostile.Targets().size(), kRedirectLimit + 1) << "the first request and 20 redirects";
  ExpectOneLineAndCleanExit();
}

TEST_F(HostilePage, ARelativeLocationIsResolvedAgainstTheRequestAndCarriesTheCookies) {
  state_.WriteSavedListXml(
      "<array><dict><key>Name</key><string>kept</string><key>Value</key><string>1</string>"
      "<key>Domain</key><string>127.0.0.1</string><key>Path</key><string>/</string>"
      "<key>Secure</key><string></string><key>Version</key><string>0</string></dict></array>");
  HostileServer hostile([](Connection& c, const std::string& target) {
    c.Send(target == "/" ? RedirectAnswer("/next?step=2") : PageAnswer("<title>Arrived</title>"));
  });
  std::optional<PageLine> const page = LoadPage(kLongLoadTimeLimit);
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->loaded) << page->text;
  EXPECT_EQ(page->address, PageAddress() + "next?step=2");
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->title, "Arrived");
  EXPECT_EQ(hostile.Targets(), (std::vector<std::string>{"/", "/next?step=2"}));
  for (const std::string& head : hostile.Heads()) {
    EXPECT_NE(head.find("\r\nCookie: kept=1\r\n"), std::string::npos) << "a request without the cookie:\n"
                                                                        << head;
  }
  ExpectOneLineAndCleanExit();
}

TEST_F(HostilePage, TheTitleIsPrintedEscapedAndCut) {
  std::string const controls = "\x1B]0;owned\x07\x1B[2J\xE2\x80\xAE" "cba\xC2\x9B" "31m";
  std::string const escaped = "\\u{1B}]0;owned\\u{7}\\u{1B}[2J\\u{202E}cba\\u{9B}31m";
  const struct {
    const char* what;
    std::string page;
    std::string title;
  } cases[] = {
      {"terminal controls and a bidirectional override", "<title>" + controls + "</title>", escaped},
      {"a title that never closes, 2 MB long", "<title>" + std::string(2'000'000, 'T'),
       std::string(200, 'T') + "\xE2\x80\xA6"},
      {"a title after the first megabyte of the page",
       std::string(1 << 20, ' ') + "<title>Too late</title>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HostileServer hostile([&c](Connection& connection, const std::string&) {
      connection.Send(PageAnswer(c.page));
    });
    std::optional<PageLine> const page = LoadPage(kLongLoadTimeLimit);
    if (!page) continue;
    EXPECT_TRUE(page->loaded) << page->text;
    EXPECT_EQ(page->title.substr(0, 300), c.title);
    EXPECT_NE(page->text.find(", " + std::to_string(c.page.size()) + " bytes,"), std::string::npos)
        << "every byte counts toward the size: " << page->text.substr(0, 200);
    EXPECT_EQ(app_->Output().find_first_of("\x1B\x07"), std::string::npos);
    ExpectOneLineAndCleanExit();
  }
}

}  // namespace
}  // namespace zelk::e2e
