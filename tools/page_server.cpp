// A small page server for the demo and the end-to-end tests.
//
// It listens on the loopback address only and answers one page, "/", that
// counts the visits of one browser in a session cookie: the request's
// `visits=N` cookie (none means 0) is answered with `visits=N+1` and a page
// titled "Visit N+1" that lists the cookies the request carried. Any other
// path is 404. One request per connection; single-threaded, with every read
// and write bounded in size and time so that one slow client cannot hold the
// server for long.
//
//   zelk_page_server [--port N] [--log FILE]
//
// --port 0 (the default) takes any free port. Once the server accepts
// connections it prints `listening on http://127.0.0.1:<port>/`. With --log,
// every request appends one line: the method, the path and the Cookie header
// it carried. SIGTERM or SIGINT ends it with status 0.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A request larger than this (request line and headers) is refused.
constexpr std::size_t kMaxRequestBytes = 16 * 1024;
// How long one connection may take to send its request and take the answer.
constexpr std::chrono::milliseconds kConnectionTimeLimit{2000};

volatile sig_atomic_t gStopRequested = 0;

void requestStop(int) { gStopRequested = 1; }

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`, with the stop signals let
// through only while waiting. True when the descriptor is ready.
bool waitFor(int fd, short events, Clock::time_point deadline, const sigset_t& waitMask) {
  while (gStopRequested == 0) {
    timespec timeout{};
    bool const forever = deadline == Clock::time_point::max();
    if (!forever) {
      auto const left = deadline - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      auto const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timeout = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    pollfd entry{fd, events, 0};
    int const ready = ppoll(&entry, 1, forever ? nullptr : &timeout, &waitMask);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

bool sendAll(int fd, std::string_view data, Clock::time_point deadline, const sigset_t& waitMask) {
  while (!data.empty()) {
    ssize_t const sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd, POLLOUT, deadline, waitMask)) return false;
    } else {
      return false;
    }
  }
  return true;
}

enum class ReadResult { Complete, TooLarge, Failed };

// Reads up to the blank line that ends the request's headers. A request body,
// if any, is not read: the page takes none.
ReadResult readRequestHead(int fd, std::string& head, Clock::time_point deadline,
                           const sigset_t& waitMask) {
  char buffer[4096];
  while (true) {
    if (head.find("\r\n\r\n") != std::string::npos) return ReadResult::Complete;
    if (head.size() >= kMaxRequestBytes) return ReadResult::TooLarge;
    if (!waitFor(fd, POLLIN, deadline, waitMask)) return ReadResult::Failed;
    std::size_t const room = std::min(sizeof buffer, kMaxRequestBytes - head.size());
    ssize_t const got = recv(fd, buffer, room, MSG_DONTWAIT);
    if (got > 0) {
      head.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return ReadResult::Failed;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return ReadResult::Failed;
    }
  }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct Request {
  std::string method;
  std::string target;
  std::string cookieHeader;  // Several Cookie lines are joined with "; ".
};

std::optional<Request> parseRequest(std::string_view head) {
  head = head.substr(0, head.find("\r\n\r\n"));
  std::size_t const lineEnd = head.find("\r\n");
  std::string_view const requestLine = head.substr(0, lineEnd);
  std::size_t const firstSpace = requestLine.find(' ');
  std::size_t const lastSpace = requestLine.rfind(' ');
  if (firstSpace == std::string_view::npos || lastSpace == firstSpace) return std::nullopt;
  Request request;
  request.method = std::string(requestLine.substr(0, firstSpace));
  request.target = std::string(requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1));
  if (request.method.empty() || request.target.empty() ||
      requestLine.substr(lastSpace + 1).substr(0, 5) != "HTTP/") {
    return std::nullopt;
  }
  std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    std::size_t const end = rest.find("\r\n");
    std::string_view const line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    std::size_t const colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    if (equalsIgnoringCase(line.substr(0, colon), "cookie")) {
      if (!request.cookieHeader.empty()) request.cookieHeader += "; ";
      request.cookieHeader += trim(line.substr(colon + 1));
    }
  }
  return request;
}

// The path of a request target, without its query.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// The visits counted so far: the first `visits` cookie of the header if it
// holds a decimal number, else 0.
std::uint64_t visitsIn(std::string_view cookieHeader) {
  while (!cookieHeader.empty()) {
    std::size_t const end = cookieHeader.find(';');
    std::string_view const pair = trim(cookieHeader.substr(0, end));
    cookieHeader = end == std::string_view::npos ? "" : cookieHeader.substr(end + 1);
    std::size_t const equals = pair.find('=');
    if (equals == std::string_view::npos || trim(pair.substr(0, equals)) != "visits") continue;
    std::string_view const value = trim(pair.substr(equals + 1));
    std::uint64_t visits = 0;
    auto const [last, error] = std::from_chars(value.data(), value.data() + value.size(), visits);
    // A count that is not a number, or that could not go up by one, starts over.
    if (error != std::errc() || last != value.data() + value.size() || visits == UINT64_MAX) {
      return 0;
    }
    return visits;
  }
  return 0;
}

std::string escapeHtml(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Bytes of a request as they go into the one-line log: control characters
// and anything outside printable ASCII are shown as '?'.
std::string printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7e) c = '?';
  }
  return shown;
}

std::string answer(int status, std::string_view reason, std::string_view extraHeaders,
                   std::string_view body, bool withBody) {
  std::string response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  response += "Content-Type: text/html; charset=utf-8\r\n";
  response += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  response += "Cache-Control: no-store\r\n";
  response += "Connection: close\r\n";
  response += extraHeaders;
  response += "\r\n";
  if (withBody) response += body;
  return response;
}

std::string errorPage(int status, std::string_view reason) {
  std::string const heading = std::to_string(status) + " " + std::string(reason);
  return "<!DOCTYPE html>\n<html><head><title>" + heading + "</title></head><body><h1>" + heading +
         "</h1></body></html>\n";
}

std::string visitPage(std::uint64_t visit, std::string_view cookieHeader) {
  std::string const title = "Visit " + std::to_string(visit);
  std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                     "</title></head>\n<body><h1>" + title + "</h1>\n";
  if (cookieHeader.empty()) {
    body += "<p>This request carried no cookies.</p>\n";
  } else {
    body += "<p>Cookies this request carried:</p>\n<ul>\n";
    while (!cookieHeader.empty()) {
      std::size_t const end = cookieHeader.find(';');
      std::string_view const pair = trim(cookieHeader.substr(0, end));
      cookieHeader = end == std::string_view::npos ? "" : cookieHeader.substr(end + 1);
      if (!pair.empty()) body += "<li><code>" + escapeHtml(pair) + "</code></li>\n";
    }
    body += "</ul>\n";
  }
  body += "</body></html>\n";
  return body;
}

std::string respond(const Request& request) {
  bool const isHead = request.method == "HEAD";
  if (request.method != "GET" && !isHead) {
    return answer(405, "Method Not Allowed", "Allow: GET, HEAD\r\n",
                  errorPage(405, "Method Not Allowed"), true);
  }
  if (pathOf(request.target) != "/") {
    return answer(404, "Not Found", "", errorPage(404, "Not Found"), !isHead);
  }
  std::uint64_t const visit = visitsIn(request.cookieHeader) + 1;
  std::string const setCookie = "Set-Cookie: visits=" + std::to_string(visit) + "; Path=/\r\n";
  return answer(200, "OK", setCookie, visitPage(visit, request.cookieHeader), !isHead);
}

void serveConnection(int fd, std::FILE* log, const sigset_t& waitMask) {
  Clock::time_point const deadline = Clock::now() + kConnectionTimeLimit;
  std::string head;
  std::string response;
  switch (readRequestHead(fd, head, deadline, waitMask)) {
    case ReadResult::Failed:
      return;
    case ReadResult::TooLarge:
      if (log != nullptr) std::fprintf(log, "(request too large)\n");
      response = answer(431, "Request Header Fields Too Large", "",
                        errorPage(431, "Request Header Fields Too Large"), true);
      break;
    case ReadResult::Complete:
      if (std::optional<Request> const request = parseRequest(head)) {
        if (log != nullptr) {
          std::fprintf(log, "%s %s Cookie: %s\n", printable(request->method).c_str(),
                       printable(request->target).c_str(),
                       printable(request->cookieHeader).c_str());
        }
        response = respond(*request);
      } else {
        if (log != nullptr) std::fprintf(log, "(malformed request)\n");
        response = answer(400, "Bad Request", "", errorPage(400, "Bad Request"), true);
      }
      break;
  }
  if (log != nullptr) std::fflush(log);
  if (sendAll(fd, response, deadline, waitMask)) shutdown(fd, SHUT_WR);
}

struct Options {
  std::uint16_t port = 0;
  const char* logPath = nullptr;
};

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view const option = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    std::string_view const value = argv[++i];
    if (option == "--port") {
      unsigned port = 0;
      auto const [last, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (error != std::errc() || last != value.data() + value.size() || port > 65535) {
        return std::nullopt;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else if (option == "--log") {
      options.logPath = argv[i];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// Sockets and the log file, closed however the server ends.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> const options = parseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--port N] [--log FILE]\n", argv[0]);
    return 2;
  }

  // The stop signals are held back except while the server waits, so that a
  // stop asked for at any moment ends the wait it interrupts or the next one.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigset_t waitMask;
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGINT);
  struct sigaction onStop {};
  onStop.sa_handler = requestStop;
  sigemptyset(&onStop.sa_mask);
  sigaction(SIGTERM, &onStop, nullptr);
  sigaction(SIGINT, &onStop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::FILE* log = nullptr;
  if (options->logPath != nullptr) {
    log = std::fopen(options->logPath, "a");
    if (log == nullptr) {
      std::fprintf(stderr, "cannot open the log %s: %s\n", options->logPath, std::strerror(errno));
      return 1;
    }
  }

  Descriptor const listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.get() < 0) {
    std::perror("socket");
    return 1;
  }
  int const yes = 1;
  setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(options->port);
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1 port %u: %s\n", unsigned{options->port},
                 std::strerror(errno));
    if (log != nullptr) std::fclose(log);
    return 1;
  }
  socklen_t length = sizeof address;
  if (listen(listener.get(), 16) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    if (log != nullptr) std::fclose(log);
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%u/\n", unsigned{ntohs(address.sin_port)});
  std::fflush(stdout);

  while (gStopRequested == 0) {
    if (!waitFor(listener.get(), POLLIN, Clock::time_point::max(), waitMask)) continue;
    Descriptor const connection(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.get() < 0) continue;
    serveConnection(connection.get(), log, waitMask);
  }

  if (log != nullptr) std::fclose(log);
  return 0;
}
