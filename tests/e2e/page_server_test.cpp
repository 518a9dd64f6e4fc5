// The local page server as its clients see it: a real server process on a
// free loopback port, spoken to over plain sockets.
#include "tests/e2e/child_process.h"
#include "tests/support/isolation.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zelk::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A reply as parseResponse splits it. The headers are a multimap so that a repeated name such as
// Set-Cookie keeps every line. raw holds the whole reply for failure messages.
struct Response {
  int status = 0;
  std::multimap<std::string, std::string> headers;
  std::string body;
  std::string raw;
};

// Gives nothing unless the text starts with "HTTP/1.1 " and holds the blank line that ends the
// head. The status is the three characters after that prefix, e.g. "HTTP/1.1 404 Not Found" gives
// 404.
std::optional<Response> parseResponse(const std::string& raw) {
  std::size_t const headEnd = raw.find("\r\n\r\n");
  if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || headEnd == std::string::npos) return std::nullopt;
  Response response;
  response.raw = raw;
  response.status = std::stoi(raw.substr(9, 3));
  response.body = raw.substr(headEnd + 4);
  std::istringstream head(raw.substr(0, headEnd));
  std::string line;
  // Drops the status line, which has no header form.
  std::getline(head, line);
  while (std::getline(head, line)) {
    // getline splits on '\n' only, so the '\r' of each CRLF is cut here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t const colon = line.find(": ");
    // Only lines holding ": " count as headers. Names keep the case they were sent in, so
    // count("Set-Cookie") matches only that exact spelling.
    if (colon != std::string::npos) response.headers.emplace(line.substr(0, colon), line.substr(colon + 2));
  }
  return response;
}

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names the log after the test, so each test reads only its own requests. The server gets port
    // 0, so the system picks a free port, which the server then reports.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      // Parameterized test names hold a '/', e.g.
      // "AnswersTheNextVisitInOneSessionCookie/NoCookie"; the '-' keeps the log one plain file in
      // the isolation root.
      if (c == '/') c = '-';
    }
    log_ = zelk::testing::IsolationRoot() + "/page-server-" + name + ".log";
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{ZELK_PAGE_SERVER, "--port", "0", "--log", log_},
        EnvironmentOverrides{});
    std::optional<std::string> const ready = server_->WaitForLine("listening on", 5000ms);
    ASSERT_TRUE(ready) << server_->Describe();
    std::string const prefix = "listening on http://127.0.0.1:";
    ASSERT_EQ(ready->rfind(prefix, 0), 0u) << *ready;
    port_ = std::stoi(ready->substr(prefix.size()));
    ASSERT_EQ(*ready, prefix + std::to_string(port_) + "/");
  }

  // Sends `request` on a new connection and reads until the server closes
  // it, for at most a few seconds.
  std::string Exchange(const std::string& request) {
    int const fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    std::string answer;
    // When connect fails, the answer stays empty and the descriptor is still closed below.
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      std::size_t sent = 0;
      while (sent < request.size()) {
        // MSG_NOSIGNAL turns a connection the server already closed into an error here, instead of
        // a SIGPIPE that would end the test process.
        ssize_t const n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // A send that fails stops the sending, yet whatever the server answered is still read,
        // e.g. its refusal of an oversized request.
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      Clock::time_point const deadline = Clock::now() + 3s;
      char buffer[4096];
      while (Clock::now() < deadline) {
        pollfd entry{fd, POLLIN, 0};
        // poll waits at most 100 ms at a time, so the three-second deadline is checked even when
        // the server never writes.
        if (poll(&entry, 1, 100) <= 0) continue;
        ssize_t const got = recv(fd, buffer, sizeof buffer, 0);
        // Zero means the server closed the connection, so the answer is complete; a negative
        // result also ends the reading.
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
      }
    }
    close(fd);
    return answer;
  }

  std::optional<Response> Get(const std::string& target, const std::vector<std::string>& headers = {}) {
    // A minimal request with a Host header, one CRLF after each extra header, and the empty line
    // that ends the head. A null result means the reply could not be parsed.
    std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const std::string& header : headers) request += header + "\r\n";
    return parseResponse(Exchange(request + "\r\n"));
  }

  std::vector<std::string> LogLines() const {
    // Reads the file as it stands at the call, one entry per line without its newline.
    std::ifstream file(log_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  std::string log_;
  std::unique_ptr<ChildProcess> server_;
  int port_ = 0;
};

struct CookieCase {
  const char* name;
  std::vector<std::string> headers;
  // Holds the request's extra headers, the Set-Cookie line expected back and the page title
  // expected in the body.
  std::string setCookie;  // The one Set-Cookie line of the answer.
  std::string title;
};

std::ostream& operator<<(std::ostream& out, const CookieCase& c) { return out << c.name; }

class VisitCounting : public PageServerTest, public ::testing::WithParamInterface<CookieCase> {};

TEST_P(VisitCounting, AnswersTheNextVisitInOneSessionCookie) {
  const CookieCase& c = GetParam();
  std::optional<Response> const response = Get("/", c.headers);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200) << response->raw;
  ASSERT_EQ(response->headers.count("Set-Cookie"), 1u) << response->raw;
  EXPECT_EQ(response->headers.find("Set-Cookie")->second, c.setCookie);
  EXPECT_NE(response->body.find("<title>" + c.title + "</title>"), std::string::npos)
      << response->body;
  auto const length = response->headers.find("Content-Length");
  ASSERT_NE(length, response->headers.end());
  // Exchange reads until the server closes, so the body holds every byte after the head, and
  // Content-Length must equal that count.
  EXPECT_EQ(std::stoul(length->second), response->body.size());
}

// A well-formed count comes back one higher, e.g. 41 gives 42. Anything else restarts at 1: no
// count, text, an empty value, a minus sign, 18446744073709551615 (the largest unsigned 64-bit
// value, where one more would overflow), a larger number, or a name that only ends in "visits".
// The lowercase "cookie:" case expects header names to match without regard to case.
INSTANTIATE_TEST_SUITE_P(
    Cookies, VisitCounting,
    ::testing::Values(
        CookieCase{"NoCookie", {}, "visits=1; Path=/", "Visit 1"},
        CookieCase{"Counted", {"Cookie: visits=41"}, "visits=42; Path=/", "Visit 42"},
        CookieCase{"AmongOthers", {"Cookie: a=b; visits=7; c=d"}, "visits=8; Path=/", "Visit 8"},
        CookieCase{"SplitOverTwoHeaders", {"Cookie: a=b", "cookie: visits=2"}, "visits=3; Path=/", "Visit 3"},
        CookieCase{"NotANumber", {"Cookie: visits=many"}, "visits=1; Path=/", "Visit 1"},
        CookieCase{"Empty", {"Cookie: visits="}, "visits=1; Path=/", "Visit 1"},
        CookieCase{"Negative", {"Cookie: visits=-3"}, "visits=1; Path=/", "Visit 1"},
        CookieCase{"AtTheLimit", {"Cookie: visits=18446744073709551615"}, "visits=1; Path=/", "Visit 1"},
        CookieCase{"BeyondTheLimit", {"Cookie: visits=99999999999999999999"}, "visits=1; Path=/", "Visit 1"},
        CookieCase{"SimilarName", {"Cookie: xvisits=5"}, "visits=1; Path=/", "Visit 1"}),
    [](const ::testing::TestParamInfo<CookieCase>& info) { return std::string(info.param.name); });

TEST_F(PageServerTest, PageListsTheCookiesItReceivedEscaped) {
  // Expects each received pair inside a code element with <, > and & escaped, and no raw "<b>"
  // anywhere in the body.
  std::optional<Response> const response = Get("/?from=test", {"Cookie: visits=1; note=<b>&"});
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_NE(response->body.find("<code>visits=1</code>"), std::string::npos) << response->body;
  EXPECT_NE(response->body.find("<code>note=&lt;b&gt;&amp;</code>"), std::string::npos)
      << response->body;
  EXPECT_EQ(response->body.find("<b>"), std::string::npos);
}

TEST_F(PageServerTest, LogsEveryRequestWithItsCookieHeader) {
  // Expects one log line per request, in order, as method, target and "Cookie: " with the header's
  // value, which is empty when none was sent. A request answered 404 is logged as well.
  Get("/");
  Get("/", {"Cookie: visits=1"});
  Get("/missing", {"Cookie: visits=9"});
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"GET / Cookie: ", "GET / Cookie: visits=1",
                                                  "GET /missing Cookie: visits=9"}));
}

TEST_F(PageServerTest, OtherPathsAreNotFoundAndSetNoCookie) {
  // Only "/" is the page. "//" and "/%2F" must also get 404, so the server is expected to take the
  // target as sent, without folding or decoding it.
  for (const char* target : {"/missing", "/index.html", "//", "/%2F"}) {
    std::optional<Response> const response = Get(target, {"Cookie: visits=3"});
    ASSERT_TRUE(response) << target;
    EXPECT_EQ(response->status, 404) << target;
    EXPECT_EQ(response->headers.count("Set-Cookie"), 0u) << target;
  }
}

struct BadRequest {
  const char* name;
  std::string request;
  // The exact bytes sent, with no Host header added, and the status expected back.
  int status;
};

std::ostream& operator<<(std::ostream& out, const BadRequest& b) { return out << b.name; }

class BadRequests : public PageServerTest, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(BadRequests, AreRefusedAndTheServerGoesOn) {
  // After each refused request, a fresh connection to "/" must still get 200 from the same server
  // process.
  std::optional<Response> const response = parseResponse(Exchange(GetParam().request));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, GetParam().status) << response->raw;
  EXPECT_EQ(response->headers.count("Set-Cookie"), 0u);
  std::optional<Response> const next = Get("/");
  ASSERT_TRUE(next) << "the server still answers";
  EXPECT_EQ(next->status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BadRequests,
    ::testing::Values(
        BadRequest{"NotHttp", "hello\r\n\r\n", 400},
        BadRequest{"OtherMethod", "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405},
        BadRequest{"TooLarge", "GET / HTTP/1.1\r\nX-Fill: " + std::string(20000, 'x') + "\r\n\r\n", 431}),
    [](const ::testing::TestParamInfo<BadRequest>& info) { return std::string(info.param.name); });

TEST_F(PageServerTest, HeadAnswersWithoutBody) {
  // Expects the head of a GET, including its Set-Cookie, with nothing after the blank line.
  std::optional<Response> const response = parseResponse(Exchange("HEAD / HTTP/1.1\r\n\r\n"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(response->headers.count("Set-Cookie"), 1u);
}

TEST_F(PageServerTest, AClientThatSendsNothingDoesNotHoldOthersForever) {
  // This connection is opened and then left silent for the whole test.
  int const idle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  ASSERT_EQ(connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The server gives the idle connection two seconds, then serves the next.
  std::string const raw = [&] {
    // Each Exchange waits up to three seconds, so eight seconds leave room for more than one try
    // after the server's two-second wait.
    Clock::time_point const deadline = Clock::now() + 8s;
    std::string answer;
    while (answer.empty() && Clock::now() < deadline) answer = Exchange("GET / HTTP/1.1\r\n\r\n");
    return answer;
  }();
  // The idle connection is closed only after the answer, so the answer cannot come from it
  // closing.
  close(idle);
  std::optional<Response> const response = parseResponse(raw);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
}

TEST_F(PageServerTest, ListensOnTheLoopbackAddressOnly) {
  // Lists the TCP sockets of this process's network namespace, which the server shares. Local
  // addresses appear as hex address:port, and state 0A is a listening socket.
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  char port[8];
  // Four uppercase hex digits, e.g. port 8080 gives ":1F90"; port holds the ':' and the
  // terminating NUL as well.
  std::snprintf(port, sizeof port, ":%04X", static_cast<unsigned>(port_));
  bool found = false;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state != "0A" || local.size() < 5 || local.compare(local.size() - 5, 5, port) != 0) continue;
    found = true;
    EXPECT_EQ(local, std::string("0100007F") + port);
  }
  EXPECT_TRUE(found) << "no listening socket on port " << port_;
}

// The log holds every Cookie header a browser sent: it is private to the
// user whatever the umask, and so is a log that an earlier run left readable.
TEST(PageServerLog, IsPrivateToTheUserWhateverTheUmask) {
  struct LogCase {
    const char* name;
    mode_t umask;
    // umask is the mask in force while the server starts; existingMode, when set, is given to a
    // log made beforehand.
    std::optional<mode_t> existingMode;  // Of a log there before the server starts.
  };
  const LogCase cases[] = {
      {"NoUmask", 0000, std::nullopt},
      {"UsualUmask", 0022, std::nullopt},
      {"UmaskTakingWrite", 0277, std::nullopt},
      {"ReadableFromBefore", 0022, 0644},
  };
  for (const LogCase& c : cases) {
    // One log per case, so a case never finds the file of an earlier one.
    std::string const log = zelk::testing::IsolationRoot() + "/private-" + c.name + ".log";
    if (c.existingMode) {
      std::ofstream(log) << "GET / Cookie: visits=1\n";
      ASSERT_EQ(chmod(log.c_str(), *c.existingMode), 0) << c.name;
    }
    // The child inherits the mask in force when it starts; restoring the mask at once keeps the
    // test's own files under the usual one.
    mode_t const saved = umask(c.umask);
    ChildProcess server({ZELK_PAGE_SERVER, "--port", "0", "--log", log}, {});
    umask(saved);
    ASSERT_TRUE(server.WaitForLine("listening on", 5000ms)) << c.name << "\n" << server.Describe();
    struct stat status {};
    ASSERT_EQ(stat(log.c_str(), &status), 0) << c.name;
    // Only the permission bits are compared. Under 0277 the mask alone would take away the owner's
    // write bit, so 0600 requires the server to set the mode itself.
    EXPECT_EQ(status.st_mode & 07777, 0600u) << c.name;
  }
}

TEST(PageServerSignals, EndsCleanlyOnTermAndInterrupt) {
  // Each signal gets a fresh server, which must exit 0 within three seconds.
  for (int signal : {SIGTERM, SIGINT}) {
    ChildProcess server({ZELK_PAGE_SERVER, "--port", "0"}, {});
    ASSERT_TRUE(server.WaitForLine("listening on", 5000ms)) << server.Describe();
    server.Signal(signal);
    std::optional<int> const status = server.WaitForExit(3000ms);
    ASSERT_TRUE(status) << strsignal(signal) << "\n" << server.Describe();
    EXPECT_EQ(DescribeStatus(*status), "exit 0") << strsignal(signal);
  }
}

TEST(PageServerOptions, RefusesBadOptionsAndATakenPort) {
  // 70000 lies above 65535, the largest TCP port, so a usage message and exit 2 are expected.
  Completed const bad = RunToEnd({ZELK_PAGE_SERVER, "--port", "70000"}, {}, 3000ms);
  ASSERT_TRUE(bad.status);
  EXPECT_EQ(DescribeStatus(*bad.status), "exit 2");
  EXPECT_NE(bad.errors.find("usage"), std::string::npos) << bad.errors;

  ChildProcess first({ZELK_PAGE_SERVER, "--port", "0"}, {});
  std::optional<std::string> const ready = first.WaitForLine("listening on", 5000ms);
  ASSERT_TRUE(ready) << first.Describe();
  std::string const port = ready->substr(ready->rfind(':') + 1, ready->size() - ready->rfind(':') - 2);
  // first still holds the port here, so the second server must fail to listen, exiting 1 with a
  // message that names the port.
  Completed const second = RunToEnd({ZELK_PAGE_SERVER, "--port", port}, {}, 3000ms);
  ASSERT_TRUE(second.status);
  EXPECT_EQ(DescribeStatus(*second.status), "exit 1");
  EXPECT_NE(second.errors.find("cannot listen on 127.0.0.1 port " + port), std::string::npos)
      << second.errors;
}

}  // namespace
}  // namespace zelk::e2e
