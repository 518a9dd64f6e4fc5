// The UIKit stand-in where the application relies on it: views loaded
// lazily and by a window that becomes key and visible, view geometry and the
// view tree, a web view that loads from the run loop through Foundation, and
// the application loop's launch and termination.
#include "objcpp/autorelease_pool.h"
#include "objcpp/class_builder.h"
#include "objcpp/text.h"
#include "tests/support/isolation.h"
#include "uikit/foundation_gnustep.h"
#include "uikit/standin.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using objcpp::adopt;
using objcpp::as;
using objcpp::makeString;
using objcpp::Owned;
using objcpp::toId;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace sel = uikit::sel;

// The frame every window here is made with, and the frame a controller's lazily made view must get
// (checked at 205).
constexpr CGRect kScreen{{0, 0}, {375, 667}};

// The subviews are copied into a vector so that EXPECT_EQ can compare whole ordered lists of
// views.
std::vector<uikit::View*> SubviewsOf(const uikit::View* view) {
  std::vector<uikit::View*> result;
  NSArray* const list = view->subviews();
  for (NSUInteger i = 0; i < list->count(); ++i) result.push_back(as<uikit::View>(list->objectAtIndex(i)));
  return result;
}

// Asking a controller for its view loads the view the first time, so merely calling this changes
// the controller's state.
uikit::View* ViewOf(UIViewController* controller) { return as<uikit::View>(toId(controller->view())); }

// A view controller that records when its view is made and reported.
std::vector<std::string> controllerEvents;

void RecordLoadView(id self, SEL cmd) {
  controllerEvents.push_back("loadView");
  objcpp::sendSuper(self, objc_getClass("StandInTestController"), cmd);
}

// The method records whether the view already exists when viewDidLoad runs. That way the expected
// event list also proves that loadView finished before viewDidLoad.
void RecordViewDidLoad(id self, SEL cmd) {
  controllerEvents.push_back(as<uikit::ViewController>(self)->isViewLoaded() ? "viewDidLoad"
                                                                             : "viewDidLoad without view");
  objcpp::sendSuper(self, objc_getClass("StandInTestController"), cmd);
}

// The class is built and registered on the first call only, through the static. Every call clears
// controllerEvents, so a second controller made in the same test wipes the first one's events.
Owned<uikit::ViewController> NewRecordingController() {
  static Class const cls = objcpp::ClassBuilder("StandInTestController", UIViewController::objcClass())
                               .method(sel::loadView, &RecordLoadView)
                               .method(sel::viewDidLoad, &RecordViewDidLoad)
                               .registerClass();
  controllerEvents.clear();
  // alloc and init are sent as messages so that the subclass's overrides apply. adopt takes the
  // reference that alloc/init returns.
  return adopt(objcpp::send<uikit::ViewController*>(objcpp::send<id>(toId(cls), sel::alloc), sel::init));
}

using Events = std::vector<std::string>;

// Two calls to view must load once. The second ViewOf must return the same view and leave the
// event count at 2.
TEST(StandInViewController, LoadsItsViewOnFirstUseOnly) {
  auto const controller = NewRecordingController();
  EXPECT_FALSE(controller->isViewLoaded());
  EXPECT_EQ(controllerEvents, Events{});

  uikit::View* const view = ViewOf(controller.get());

  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(controller->isViewLoaded());
  EXPECT_EQ(controllerEvents, (Events{"loadView", "viewDidLoad"}));
  EXPECT_EQ(view->frame(), kScreen);
  EXPECT_EQ(ViewOf(controller.get()), view);
  EXPECT_EQ(controllerEvents.size(), 2u) << "the view was loaded twice";
}

class StandInWindow : public ::testing::Test {
 protected:
  Owned<uikit::Window> window_ = adopt(uikit::Window::alloc()->initWithFrame(kScreen));
};

// A root controller set on a hidden window stays unloaded. makeKeyAndVisible must load it, add its
// view as the window's only subview, and register the window as the application's key window.
TEST_F(StandInWindow, MakeKeyAndVisibleLoadsAndShowsTheRootView) {
  auto const controller = NewRecordingController();
  window_->setRootViewController(controller.get());
  EXPECT_TRUE(window_->isHidden());
  EXPECT_FALSE(window_->isKeyWindow());
  EXPECT_EQ(controllerEvents, Events{}) << "a hidden window loaded its root view";

  window_->makeKeyAndVisible();

  EXPECT_EQ(controllerEvents, (Events{"loadView", "viewDidLoad"}));
  EXPECT_FALSE(window_->isHidden());
  EXPECT_TRUE(window_->isKeyWindow());
  EXPECT_EQ(toId(uikit::Application::shared()->keyWindow()), toId(window_.get()));
  EXPECT_EQ(toId(window_->rootViewController()), toId(controller.get()));
  EXPECT_EQ(SubviewsOf(window_.get()), std::vector<uikit::View*>{ViewOf(controller.get())});
  EXPECT_EQ(toId(ViewOf(controller.get())->superview()), toId(window_.get()));
}

// On a window already visible, a new root is loaded and shown at once, and the old root's view is
// taken out of the window.
TEST_F(StandInWindow, AVisibleWindowShowsANewRootAtOnce) {
  auto const first = NewRecordingController();
  window_->setRootViewController(first.get());
  window_->makeKeyAndVisible();
  auto const second = NewRecordingController();

  window_->setRootViewController(second.get());

  // Only one load appears because making `second` cleared the events recorded for `first`.
  EXPECT_EQ(controllerEvents, (Events{"loadView", "viewDidLoad"}));
  EXPECT_EQ(SubviewsOf(window_.get()), std::vector<uikit::View*>{ViewOf(second.get())});
  EXPECT_EQ(ViewOf(first.get())->superview(), nullptr);
}

// Both windows are released when the block ends. The application must not go on reporting a key
// window that no longer exists.
TEST(StandInApplication, AKeyWindowThatGoesIsNoLongerTheKeyWindow) {
  {
    auto const first = adopt(uikit::Window::alloc()->initWithFrame(kScreen));
    first->makeKeyAndVisible();
    auto const second = adopt(uikit::Window::alloc()->initWithFrame(kScreen));
    second->makeKeyAndVisible();
    EXPECT_FALSE(first->isKeyWindow());
    EXPECT_TRUE(second->isKeyWindow());
  }
  EXPECT_EQ(uikit::Application::shared()->keyWindow(), nullptr);
}

// Frame and bounds after one change, from a view made with frame
// {10, 20, 100, 50}.
struct GeometryCase {
  const char* name;
  bool setsBounds;  // otherwise the frame
  // The rectangle handed to setBounds or setFrame. The two fields after it hold the frame and
  // bounds expected afterwards.
  CGRect value;
  CGRect frame;
  CGRect bounds;
};

// gtest calls this to name a failing parameter by its case name instead of dumping its bytes.
void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }

class StandInViewGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(StandInViewGeometry, FrameAndBoundsStayInStep) {
  GeometryCase const& c = GetParam();
  auto const view = adopt(uikit::View::alloc()->initWithFrame(CGRect{{10, 20}, {100, 50}}));
  if (c.setsBounds) {
    view->setBounds(c.value);
  } else {
    view->setFrame(c.value);
  }
  EXPECT_EQ(view->frame(), c.frame);
  EXPECT_EQ(view->bounds(), c.bounds);
}

// In BoundsResized the original frame (10, 20, 100, 50) has its centre at (60, 45). A 200 by 10
// size kept on that centre starts at (60 − 100, 45 − 5), that is (−40, 40). The last argument
// names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Changes, StandInViewGeometry,
    ::testing::Values(
        GeometryCase{"Unchanged", false, {{10, 20}, {100, 50}}, {{10, 20}, {100, 50}}, {{0, 0}, {100, 50}}},
        GeometryCase{"FrameMoved", false, {{-5, 7}, {100, 50}}, {{-5, 7}, {100, 50}}, {{0, 0}, {100, 50}}},
        GeometryCase{"FrameResized", false, {{0, 0}, {30, 40}}, {{0, 0}, {30, 40}}, {{0, 0}, {30, 40}}},
        GeometryCase{"BoundsOriginMoved", true, {{5, 8}, {100, 50}}, {{10, 20}, {100, 50}}, {{5, 8}, {100, 50}}},
        // The frame grows about its centre (60, 45).
        GeometryCase{"BoundsResized", true, {{0, 0}, {200, 10}}, {{-40, 40}, {200, 10}}, {{0, 0}, {200, 10}}}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.name); });

// A view made with plain init has a zero frame and zero bounds.
TEST(StandInView, InitGivesAnEmptyFrame) {
  auto const view = adopt(uikit::View::alloc()->init());
  EXPECT_EQ(view->frame(), CGRect{});
  EXPECT_EQ(view->bounds(), CGRect{});
}

// Adding a view that is already a subview moves it to the end of the list. Adding it to another
// view moves it there and changes its superview.
TEST(StandInView, SubviewsKeepTheirOrderAndHaveOneSuperview) {
  auto const parent = adopt(uikit::View::alloc()->init());
  auto const other = adopt(uikit::View::alloc()->init());
  auto const a = adopt(uikit::View::alloc()->init());
  auto const b = adopt(uikit::View::alloc()->init());
  auto const c = adopt(uikit::View::alloc()->init());
  for (uikit::View* v : {a.get(), b.get(), c.get()}) parent->addSubview(v);
  // The array from subviews is retained before the changes, to show later that it kept its three
  // entries and does not follow the live list.
  auto const snapshot = objcpp::retain(parent->subviews());

  parent->addSubview(a.get());   // to the front again
  other->addSubview(b.get());    // moves

  EXPECT_EQ(SubviewsOf(parent.get()), (std::vector<uikit::View*>{c.get(), a.get()}));
  EXPECT_EQ(SubviewsOf(other.get()), std::vector<uikit::View*>{b.get()});
  EXPECT_EQ(toId(b->superview()), toId(other.get()));
  EXPECT_EQ(snapshot->count(), 3u) << "subviews is not a copy";
}

// When the parent is freed first, the child's superview must read nil rather than the released
// parent.
TEST(StandInView, SubviewsOutliveTheirSuperview) {
  auto const child = adopt(uikit::View::alloc()->init());
  {
    auto const parent = adopt(uikit::View::alloc()->init());
    parent->addSubview(child.get());
  }
  EXPECT_EQ(child->superview(), nullptr);
}

// Everything written to stdout while it lives, readable as it comes. Test
// failures are printed on stdout too: check after it has gone.
class StdoutCapture {
 public:
  // Buffered output is flushed first so that it reaches the real stdout rather than the pipe. The
  // read end is set non-blocking so that text() returns whatever has arrived. The write end is
  // closed once duplicated onto descriptor 1, so descriptor 1 is its only remaining copy.
  StdoutCapture() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    read_ = fds[0];
    fcntl(read_, F_SETFL, O_NONBLOCK);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  // stdio is flushed into the pipe, then the saved descriptor is put back on 1. Restoring
  // descriptor 1 also drops the pipe's last write end.
  ~StdoutCapture() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    close(read_);
  }

  // The method flushes stdio, then drains the pipe until read returns nothing more (0, or −1 on a
  // non-blocking empty pipe). It keeps appending to text_, so each call returns everything
  // captured so far.
  const std::string& text() {
    std::fflush(stdout);
    char buffer[4096];
    ssize_t n;
    while ((n = read(read_, buffer, sizeof buffer)) > 0) text_.append(buffer, static_cast<std::size_t>(n));
    return text_;
  }

 private:
  int saved_ = -1;
  int read_ = -1;
  std::string text_;
};

// A server on 127.0.0.1 that answers one request with `response` and keeps
// what it was sent. It gives up after ten seconds.
class OnePageServer {
 public:
  // With a zeroed port, bind lets the kernel pick a free port, which getsockname then reads back.
  // The thread starts only after the listener is ready.
  explicit OnePageServer(std::string response) : response_(std::move(response)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  OnePageServer(const OnePageServer&) = delete;
  OnePageServer& operator=(const OnePageServer&) = delete;
  // stop_ makes waitReadable give up within one 50 ms poll, so join returns promptly even if no
  // client ever came. Closing the listener frees the port.
  ~OnePageServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }

  std::string address(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // connected_ turns true as soon as a connection is accepted, before any bytes are read.
  bool connected() const { return connected_; }
  // What the client sent; complete once the answer has gone.
  std::string request() const {
    // serve stores request_ before the atomic answered_. Seeing answered_ true therefore
    // guarantees that the string is complete and is no longer being written.
    return answered_ ? request_ : std::string();
  }

 private:
  // The method polls in 50 ms slices so that stop_ and the deadline are checked at least that
  // often. It returns false once either one ends the wait.
  bool waitReadable(int fd, steady_clock::time_point deadline) {
    while (!stop_ && steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }

  // Only one connection is ever accepted. The request is read only up to the blank line that ends
  // its headers, and any body is left unread. The whole response is written before answered_ is
  // set and the client is closed.
  void serve() {
    auto const deadline = steady_clock::now() + std::chrono::seconds(10);
    if (!waitReadable(listener_, deadline)) return;
    int const client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    connected_ = true;
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos && waitReadable(client, deadline)) {
      ssize_t const n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    request_ = received;
    if (write(client, response_.data(), response_.size()) < 0) {
    }
    answered_ = true;
    close(client);
  }

  std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  // These three are atomic because the serving thread writes them while the test thread reads
  // them.
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> answered_{false};
  std::string request_;
};

// A persistent cookie for 127.0.0.1, expiring on a whole second.
void StoreCookie(std::u16string_view name, std::u16string_view value, bool session) {
  // Name, value, domain and path are set, and an expiry is added only for a persistent cookie.
  // Without one the cookie is a session cookie.
  auto const properties = adopt(NSMutableDictionary::alloc()->init());
  properties->setObjectForKey(makeString(name).get(), NSHTTPCookieName);
  properties->setObjectForKey(makeString(value).get(), NSHTTPCookieValue);
  properties->setObjectForKey(makeString(u"127.0.0.1").get(), NSHTTPCookieDomain);
  properties->setObjectForKey(makeString(u"/").get(), NSHTTPCookiePath);
  if (!session) {
    auto const expires = adopt(objcpp::send<NSDate*>(objcpp::send<id>(toId(NSDate::objcClass()), sel::alloc),
                                                     sel::initWithTimeIntervalSince1970, 4102444800.0));
    properties->setObjectForKey(expires.get(), NSHTTPCookieExpires);
  }
  auto const cookie = adopt(NSHTTPCookie::alloc()->initWithProperties(properties.get()));
  // A fatal assertion here returns from StoreCookie only. The calling test carries on and fails
  // later at its own checks.
  ASSERT_TRUE(cookie);
  NSHTTPCookieStorage::sharedHTTPCookieStorage()->setCookie(cookie.get());
}

// The method walks a copy of the store's list, so deleting cookies cannot change the array being
// indexed.
void ClearCookies() {
  auto* const store = uikit::ns::HTTPCookieStorage::shared();
  NSArray* const cookies = store->cookies();
  auto const all = adopt(as<uikit::ns::MutableArray>(toId(cookies))->copy());
  for (NSUInteger i = 0; i < all->count(); ++i) store->deleteCookie(as<NSHTTPCookie>(all->objectAtIndex(i)));
}

// The names come back in the store's order, and a nil list counts as empty.
std::vector<std::string> CookieNames() {
  std::vector<std::string> names;
  NSArray* const cookies = NSHTTPCookieStorage::sharedHTTPCookieStorage()->cookies();
  for (NSUInteger i = 0; cookies != nullptr && i < cookies->count(); ++i) {
    names.push_back(objcpp::toUtf8(*objcpp::textOf(as<NSHTTPCookie>(cookies->objectAtIndex(i))->name())));
  }
  return names;
}

Owned<NSURLRequest> RequestFor(const std::string& address) {
  auto const url = adopt(NSURL::alloc()->initWithString(makeString(objcpp::fromUtf8(address)).get()));
  return adopt(NSURLRequest::alloc()->initWithURL(url.get()));
}

// Turns the run loop until a whole line has come on stdout, for at most ten
// seconds.
std::string RunLoopUntilLine(StdoutCapture& out) {
  // The run loop turns in 50 ms slices, and the captured text is checked between slices, until a
  // newline arrives or ten seconds pass.
  auto const deadline = steady_clock::now() + std::chrono::seconds(10);
  while (out.text().find('\n') == std::string::npos && steady_clock::now() < deadline) {
    // A pool per turn releases each turn's autoreleased objects before the next turn.
    objcpp::AutoreleasePool const pool;
    uikit::ns::RunLoop::current()->runOnce(NSDefaultRunLoopMode, uikit::ns::Date::fromNow(0.05));
  }
  return out.text();
}

class StandInWebView : public ::testing::Test {
 protected:
  Owned<uikit::WebView> webView_ = adopt(uikit::WebView::alloc()->initWithFrame(kScreen));
};

TEST_F(StandInWebView, LoadsFromTheRunLoopThroughFoundation) {
  std::string const page = "<html><head><TITLE>\n  Stand-in &amp; page </TITLE></head><body>x</body></html>";
  OnePageServer server("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                       std::to_string(page.size()) +
                       "\r\nSet-Cookie: fromPage=2; Path=/\r\nConnection: close\r\n\r\n" + page);
  // Clearing the shared store first means the only cookies present are those this test adds.
  ClearCookies();
  StoreCookie(u"early", u"1", false);
  std::string const address = server.address("/page");
  auto const request = RequestFor(address);
  id keptRequest = nullptr;
  bool connectedBeforeTheLoop = false;
  std::string printedBeforeTheLoop, printed;
  {
    StdoutCapture out;
    webView_->loadRequest(request.get());
    keptRequest = toId(webView_->request());
    std::this_thread::sleep_for(milliseconds(300));
    connectedBeforeTheLoop = server.connected();
    printedBeforeTheLoop = out.text();
    printed = RunLoopUntilLine(out);
  }

  EXPECT_EQ(keptRequest, toId(request.get()));
  EXPECT_FALSE(connectedBeforeTheLoop) << "the load started before the run loop turned";
  EXPECT_EQ(printedBeforeTheLoop, "");
  EXPECT_EQ(printed, "UIWebView: loaded " + address + " status 200, " + std::to_string(page.size()) +
                         " bytes, title \"Stand-in & page\"\n");
  EXPECT_NE(server.request().find("\r\nCookie: early=1\r\n"), std::string::npos)
      << "the shared store's cookie was not sent:\n" << server.request();
  EXPECT_EQ(CookieNames(), (std::vector<std::string>{"early", "fromPage"}));
}

TEST_F(StandInWebView, ALoadThatCannotConnectIsReportedAsFailed) {
  std::string address;
  {
    OnePageServer closed("");  // its port is free once it goes
    address = closed.address("/");
  }
  auto const request = RequestFor(address);
  std::string printed;
  {
    StdoutCapture out;
    webView_->loadRequest(request.get());
    printed = RunLoopUntilLine(out);
  }

  // rfind with position 0 only matches at the start, so this checks that the printed line begins
  // with the prefix.
  EXPECT_EQ(printed.rfind("UIWebView: failed " + address + ": ", 0), 0u) << printed;
}

// The application loop, run in a child process that it ends.
std::string launchEvents;

// The delegate's launch callback records which cookies survived launch and whether it was handed
// the shared application.
bool RecordLaunch(id, SEL, id application, id options) {
  launchEvents += "launched" + std::string(options == nullptr ? "" : " with options") + " (cookies:";
  for (const std::string& name : CookieNames()) launchEvents += " " + name;
  launchEvents += ")";
  if (toId(uikit::Application::shared()) != application) launchEvents += " (not the shared application)";
  return true;
}

// The callback appends "still active" after raise. The expected event line thus shows that
// termination waits for this callback to return.
void RecordActive(id, SEL, id) {
  launchEvents += ", active";
  raise(SIGTERM);  // handled from the run loop, after this callback
  launchEvents += ", still active";
}

// The callback writes a default so that the parent can check the defaults file after the child
// exits. The events go to stderr because EXPECT_EXIT matches the child's stderr.
void RecordTermination(id, SEL, id) {
  launchEvents += ", terminating";
  NSUserDefaults::standardUserDefaults()->setValueForKey(makeString(u"yes").get(),
                                                        makeString(u"StandInTestTerminated").get());
  std::fprintf(stderr, "events: %s\n", launchEvents.c_str());
}

// The delegate class is registered under the name that UIApplicationMain is given as a string.
// argv is a null-terminated array over a writable buffer.
void RunApplicationLoop() {
  objcpp::ClassBuilder("StandInTestDelegate", NSObject::objcClass())
      .method(sel::application_didFinishLaunchingWithOptions, &RecordLaunch)
      .method(sel::applicationDidBecomeActive, &RecordActive)
      .method(sel::applicationWillTerminate, &RecordTermination)
      .registerClass();
  char name[] = "uikit_standin_test";
  char* argv[] = {name, nullptr};
  UIApplicationMain(1, argv, nullptr, makeString(u"StandInTestDelegate").get());
}

// The method returns true if any file in the isolated user-defaults directory contains the text.
bool DefaultsFileHas(const std::string& text) {
  for (const auto& entry : std::filesystem::directory_iterator(zelk::testing::UserDefaultsDirectory())) {
    std::ifstream file(entry.path());
    std::stringstream content;
    content << file.rdbuf();
    if (content.str().find(text) != std::string::npos) return true;
  }
  return false;
}

// The threadsafe style runs the child as a fresh run of this test, so the child also clears and
// stores cookies before reaching EXPECT_EXIT. Only "kept" may appear at launch, because the
// session cookie must not survive into launch.
TEST(StandInApplicationMain, LaunchesWithoutSessionCookiesAndEndsOnSigterm) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ClearCookies();
  StoreCookie(u"kept", u"1", false);
  StoreCookie(u"session", u"2", true);

  EXPECT_EXIT(RunApplicationLoop(), ::testing::ExitedWithCode(0),
              "events: launched \\(cookies: kept\\), active, still active, terminating\n");
  EXPECT_TRUE(DefaultsFileHas("StandInTestTerminated")) << "the user defaults were not written";
}

// When the delegate class name cannot be found, UIApplicationMain returns 1 instead of running the
// loop.
TEST(StandInApplicationMain, GivesUpWithoutTheDelegateClass) {
  EXPECT_EQ(UIApplicationMain(0, nullptr, nullptr, makeString(u"NoSuchDelegate").get()), 1);
}

}  // namespace
