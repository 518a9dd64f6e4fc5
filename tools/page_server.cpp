// A small page server for the demo and the end-to-end tests, on cpp-httplib.
//
// It listens on the loopback address only and answers one page, "/", that
// counts the visits of one browser in a session cookie: the request's
// `visits=N` cookie (none means 0) is answered with `visits=N+1` and a page
// titled "Visit N+1" that lists the cookies the request carried. Any other
// path is 404, any method but GET and HEAD 405. One request per connection,
// each read and write bounded in time.
//
//   zelk_page_server [--port N] [--log FILE]
//
// --port 0 (the default) takes any free port. Once the server accepts
// connections it prints `listening on http://127.0.0.1:<port>/`. With --log,
// every request appends one line: the method, the target and the Cookie
// header it carried. The log holds every cookie a browser sends, so it is
// kept private to the user (mode 0600). SIGTERM or SIGINT ends the server
// with status 0.
#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr const char* kHost = "127.0.0.1";
// How long the server waits for each read or write of a connection.
constexpr std::chrono::seconds kIoTimeLimit{2};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Calls `each` with every trimmed `name=value` pair of a Cookie header.
template <typename Each>
void forEachCookie(std::string_view cookieHeader, Each each) {
  while (!cookieHeader.empty()) {
    std::size_t const end = cookieHeader.find(';');
    std::string_view const pair = trim(cookieHeader.substr(0, end));
    cookieHeader = end == std::string_view::npos ? "" : cookieHeader.substr(end + 1);
    if (!pair.empty() && !each(pair)) return;
  }
}

// The Cookie header of a request; several Cookie lines are joined with "; ".
std::string cookieHeaderOf(const httplib::Request& request) {
  std::string joined;
  auto const [first, last] = request.headers.equal_range("Cookie");
  for (auto header = first; header != last; ++header) {
    if (!joined.empty()) joined += "; ";
    joined += header->second;
  }
  return joined;
}

// The visits counted so far: the first `visits` cookie of the header if it
// holds a decimal number, else 0.
std::uint64_t visitsIn(std::string_view cookieHeader) {
  std::uint64_t visits = 0;
  forEachCookie(cookieHeader, [&visits](std::string_view pair) {
    std::size_t const equals = pair.find('=');
    if (equals == std::string_view::npos || trim(pair.substr(0, equals)) != "visits") return true;
    std::string_view const value = trim(pair.substr(equals + 1));
    auto const [last, error] = std::from_chars(value.data(), value.data() + value.size(), visits);
    // A count that is not a number, or that could not go up by one, starts over.
    if (error != std::errc() || last != value.data() + value.size() || visits == UINT64_MAX) {
      visits = 0;
    }
    return false;
  });
  return visits;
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

std::string visitPage(std::uint64_t visit, std::string_view cookieHeader) {
  std::string const title = "Visit " + std::to_string(visit);
  std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                     "</title></head>\n<body><h1>" + title + "</h1>\n";
  if (cookieHeader.empty()) {
    body += "<p>This request carried no cookies.</p>\n";
  } else {
    body += "<p>Cookies this request carried:</p>\n<ul>\n";
    forEachCookie(cookieHeader, [&body](std::string_view pair) {
      body += "<li><code>" + escapeHtml(pair) + "</code></li>\n";
      return true;
    });
    body += "</ul>\n";
  }
  body += "</body></html>\n";
  return body;
}

void answer(httplib::Response& response, int status, const std::string& body) {
  response.status = status;
  response.set_header("Cache-Control", "no-store");
  response.set_content(body, "text/html; charset=utf-8");
}

void answerVisit(const httplib::Request& request, httplib::Response& response) {
  std::string const cookieHeader = cookieHeaderOf(request);
  std::uint64_t const visit = visitsIn(cookieHeader) + 1;
  response.set_header("Set-Cookie", "visits=" + std::to_string(visit) + "; Path=/");
  answer(response, 200, visitPage(visit, cookieHeader));
}

std::string reasonOf(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

// The error page of any answer from 400 up that has no body of its own.
void answerError(const httplib::Request& request, httplib::Response& response) {
  if (!response.body.empty()) return;
  // The library answers 400 both to a request line it cannot read and to
  // headers it cannot take after a good request line: a header line too long,
  // or a client that stopped sending them.
  if (response.status == 400 && !request.path.empty()) response.status = 431;
  std::string const heading = std::to_string(response.status) + " " + reasonOf(response.status);
  answer(response, response.status,
         "<!DOCTYPE html>\n<html><head><title>" + heading + "</title></head><body><h1>" +
             heading + "</h1></body></html>\n");
}

// The request log: one line per request, written whole.
class RequestLog {
 public:
  RequestLog() = default;
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;
  ~RequestLog() {
    if (file_ != nullptr) std::fclose(file_);
  }

  // Opens `path` for appending, creating it private to the user. A log that
  // exists already is made private too. False, with errno, when it cannot.
  bool open(const char* path) {
    int const fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) fchmod(fd, S_IRUSR | S_IWUSR);
    file_ = fdopen(fd, "a");
    if (file_ == nullptr) close(fd);
    return file_ != nullptr;
  }

  void write(const httplib::Request& request, const httplib::Response& response) {
    if (file_ == nullptr) return;
    std::string line;
    if (request.path.empty()) {
      line = "(malformed request)";
    } else if (response.status == 431) {
      line = "(request too large)";
    } else {
      line = printable(request.method) + " " + printable(request.target) +
             " Cookie: " + printable(cookieHeaderOf(request));
    }
    std::lock_guard<std::mutex> const lock(mutex_);
    std::fprintf(file_, "%s\n", line.c_str());
    std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
  std::mutex mutex_;
};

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

// Binds the server to `port` of the loopback address, or to any free port
// for 0. Gives the port, or nothing with errno set.
std::optional<int> bind(httplib::Server& server, std::uint16_t port) {
  // The library's default would share a port that is taken: refuse instead.
  server.set_socket_options([](socket_t socket) {
    int const yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port == 0) {
    int const any = server.bind_to_any_port(kHost);
    if (any > 0) return any;
  } else if (server.bind_to_port(kHost, port)) {
    return port;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<Options> const options = parseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s [--port N] [--log FILE]\n", argv[0]);
    return 2;
  }

  // The stop signals are taken by the main thread alone, with sigwait; the
  // server's threads, started later, inherit the mask.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  RequestLog log;
  if (options->logPath != nullptr && !log.open(options->logPath)) {
    std::fprintf(stderr, "cannot open the log %s: %s\n", options->logPath, std::strerror(errno));
    return 1;
  }

  httplib::Server server;
  server.set_keep_alive_max_count(1);
  server.set_read_timeout(kIoTimeLimit);
  server.set_write_timeout(kIoTimeLimit);
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    if (request.method == "GET" || request.method == "HEAD") {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
    answerError(request, response);
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Get("/", answerVisit);
  server.set_error_handler(answerError);
  server.set_logger([&log](const httplib::Request& request, const httplib::Response& response) {
    log.write(request, response);
  });

  std::optional<int> const port = bind(server, options->port);
  if (!port) {
    std::fprintf(stderr, "cannot listen on %s port %u: %s\n", kHost, unsigned{options->port},
                 std::strerror(errno));
    return 1;
  }

  std::atomic<bool> served{false};
  std::thread serving([&server, &served] {
    server.listen_after_bind();
    served = true;
    // Should the server end by itself, the wait for a stop signal ends too.
    kill(getpid(), SIGTERM);
  });
  // A stop before the server runs would be lost.
  while (!server.is_running() && !served) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::printf("listening on http://%s:%d/\n", kHost, *port);
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.stop();
  serving.join();
  return 0;
}
