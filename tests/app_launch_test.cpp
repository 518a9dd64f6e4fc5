// The launch: the delegate opens the single window with the page view
// controller as its root, puts the saved cookies back and answers YES.
#include "app/app_delegate.h"
#include "app/page_url.h"
#include "app/registration.h"
#include "app/zelk_view_controller.h"
#include "objcpp/class_builder.h"
#include "tests/support/cookie_fixtures.h"
#include "tests/support/runtime_tools.h"
#include "uikit/foundation_gnustep.h"
#include "uikit/standin.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace zelk::testing;
using objcpp::adopt;
using objcpp::as;
using objcpp::Owned;
using objcpp::toId;

namespace sel = uikit::sel;

// `application` and `options` may each be nil; the reply is read as a bool, which is the target's
// BOOL.
bool Launch(id delegate, id application, id options) {
  return objcpp::send<bool>(delegate, sel::application_didFinishLaunchingWithOptions, application,
                            options);
}

// Reads the window through the delegate's window accessor, so a subclass overriding that accessor
// is seen too.
UIWindow* WindowOf(id delegate) { return as<AppDelegate>(delegate)->window(); }

uikit::Window* StandInWindow(UIWindow* window) { return reinterpret_cast<uikit::Window*>(window); }

uikit::View* StandInView(UIView* view) { return reinterpret_cast<uikit::View*>(view); }

class LaunchTest : public ::testing::Test {
 protected:
  // Runs before every test: registers the application's classes (registering again changes
  // nothing) and clears the saved cookies and the store, so no test sees another's cookies.
  void SetUp() override {
    zelk::RegisterApplicationClasses();
    ResetCookieState();
  }
};

TEST_F(LaunchTest, WindowIsNilBeforeLaunch) {
  auto const delegate = NewObject(AppDelegate::objcClass());
  EXPECT_EQ(WindowOf(delegate.get()), nullptr);
}

// `name` becomes the test's suffix; each flag turns on one input to the launch.
struct LaunchCase {
  const char* name;
  bool withApplication;
  bool withOptions;
  bool withSavedList;
};

class LaunchCases : public LaunchTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchCases, OpensTheKeyWindowWithThePageControllerAndAnswersYes) {
  LaunchCase const& c = GetParam();
  PlainCookie saved;
  saved.name = u"saved";
  saved.value = u"1";
  // Stores a one-element array holding the cookie's properties as the saved value, which the
  // launch is expected to restore.
  if (c.withSavedList) {
    SetSavedValue(toId(MakeArray({toId(CookieProperties(saved).get())}).get()));
  }
  id const application = c.withApplication ? toId(uikit::Application::shared()) : nullptr;
  Owned<NSMutableDictionary> options;
  if (c.withOptions) {
    options = adopt(NSMutableDictionary::alloc()->init());
    // Gives the options a URL. The page controller must still get the built-in page URL (checked
    // below), so the launch does not take the page from its options.
    options->setObjectForKey(objcpp::makeString(u"http://127.0.0.1/").get(),
                             objcpp::makeString(u"UIApplicationLaunchOptionsURLKey").get());
  }
  auto const delegate = NewObject(AppDelegate::objcClass());

  EXPECT_TRUE(Launch(delegate.get(), application, toId(options.get())));

  uikit::Window* const window = StandInWindow(WindowOf(delegate.get()));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_FALSE(window->isHidden());
  EXPECT_EQ(toId(uikit::Application::shared()->keyWindow()), toId(window));
  // Compared with CGRect's exact operator==, so the window frame must equal the screen bounds
  // field for field.
  EXPECT_EQ(window->frame(), UIScreen::mainScreen()->bounds());
  UIViewController* const root = window->rootViewController();
  ASSERT_TRUE(objcpp::isKindOf(toId(root), ZelkViewController::objcClass()));
  EXPECT_EQ(as<ZelkViewController>(toId(root))->pageUrl(), zelk::BuiltInPageUrl);
  if (c.withSavedList) {
    EXPECT_EQ(StoreContents(), std::vector<PlainCookie>{saved});
  } else {
    EXPECT_TRUE(StoreContents().empty());
  }
}

// The empty first argument gives no prefix; the name generator makes each case's `name` its
// suffix, so names must be unique identifiers. Four of the eight flag combinations are tried.
INSTANTIATE_TEST_SUITE_P(
    , LaunchCases,
    ::testing::Values(LaunchCase{"FirstLaunchWithNothing", false, false, false},
                      LaunchCase{"ApplicationAndOptions", true, true, false},
                      LaunchCase{"SavedCookiesComeBack", true, false, true},
                      LaunchCase{"OptionsAndSavedCookies", false, true, true}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

TEST_F(LaunchTest, TheWebViewFillsTheRootControllersView) {
  auto const delegate = NewObject(AppDelegate::objcClass());
  Launch(delegate.get(), nullptr, nullptr);
  UIView* const view =
      StandInWindow(WindowOf(delegate.get()))->rootViewController()->view();
  NSArray* const subviews = StandInView(view)->subviews();
  // The web view must be the root view's only subview, and its frame must be that view's bounds.
  ASSERT_EQ(subviews->count(), 1u);
  id const webView = subviews->objectAtIndex(0);
  ASSERT_TRUE(objcpp::isKindOf(webView, UIWebView::objcClass()));
  EXPECT_EQ(as<uikit::View>(webView)->frame(), view->bounds());
}

TEST_F(LaunchTest, ASecondLaunchMakesANewWindowAndRestoresAgain) {
  auto const delegate = NewObject(AppDelegate::objcClass());
  Launch(delegate.get(), nullptr, nullptr);
  // Keeps the first window alive. Otherwise the second launch could free it and place the new
  // window at the same address, and the EXPECT_NE below would fail for the wrong reason.
  auto const first = objcpp::retain(WindowOf(delegate.get()));
  // Created after the first launch, so it records only the setCookie: calls of the second launch.
  SetCookieRecorder recorder;
  PlainCookie saved;
  saved.name = u"again";
  saved.value = u"2";
  SetSavedValue(toId(MakeArray({toId(CookieProperties(saved).get())}).get()));

  EXPECT_TRUE(Launch(delegate.get(), nullptr, nullptr));

  EXPECT_NE(WindowOf(delegate.get()), first.get());
  EXPECT_TRUE(StandInWindow(WindowOf(delegate.get()))->isKeyWindow());
  EXPECT_EQ(recorder.calls(), std::vector<PlainCookie>{saved});
}

// The window property's accessors.

TEST_F(LaunchTest, SetWindowStoresReplacesAndClears) {
  auto const delegate = NewObject(AppDelegate::objcClass());
  auto* const appDelegate = as<AppDelegate>(delegate.get());
  auto const a = adopt(UIWindow::alloc()->initWithFrame(CGRect{{0, 0}, {10, 10}}));
  auto const b = adopt(UIWindow::alloc()->initWithFrame(CGRect{{0, 0}, {20, 20}}));

  appDelegate->setWindow(a.get());
  EXPECT_EQ(appDelegate->window(), a.get());
  // A setter that released the old value before retaining the new one could free this window here.
  appDelegate->setWindow(a.get());  // the same window again is kept, not lost
  EXPECT_EQ(appDelegate->window(), a.get());
  appDelegate->setWindow(b.get());
  EXPECT_EQ(appDelegate->window(), b.get());
  appDelegate->setWindow(nullptr);
  EXPECT_EQ(appDelegate->window(), nullptr);
}

NSUInteger RetainCount(id object) {
  return objcpp::send<NSUInteger>(object, sel::retainCount);
}

// The delegate must retain the window exactly once, even when it is set twice. When the delegate
// goes, the count falls back to `alone`, so the delegate releases what it holds on its way out.
TEST_F(LaunchTest, TheDelegateHoldsItsWindowAndGivesItUpWhenItGoes) {
  auto const window = adopt(UIWindow::alloc()->initWithFrame(CGRect{{0, 0}, {10, 10}}));
  NSUInteger const alone = RetainCount(toId(window.get()));
  {
    auto const delegate = NewObject(AppDelegate::objcClass());
    as<AppDelegate>(delegate.get())->setWindow(window.get());
    EXPECT_EQ(RetainCount(toId(window.get())), alone + 1);
    as<AppDelegate>(delegate.get())->setWindow(window.get());
    EXPECT_EQ(RetainCount(toId(window.get())), alone + 1);
  }
  EXPECT_EQ(RetainCount(toId(window.get())), alone);
}

// A subclass's accessors are the ones the launch goes through.

std::vector<std::string>* accessorCalls = nullptr;
id storedWindow = nullptr;

Class RecordingDelegateClass();

// Records the call, then sends the same selector to AppDelegate's own implementation, so the
// launch still gets the real window.
id RecordingWindow(id self, SEL cmd) {
  accessorCalls->push_back("window");
  return objcpp::sendSuper<id>(self, RecordingDelegateClass(), cmd);
}

void RecordingSetWindow(id self, SEL cmd, id window) {
  accessorCalls->push_back("setWindow:");
  storedWindow = window;
  objcpp::sendSuper(self, RecordingDelegateClass(), cmd, window);
}

// The function-local static registers the subclass once per process, on first use, however many
// tests call this.
Class RecordingDelegateClass() {
  static Class const cls = objcpp::ClassBuilder("RecordingAppDelegate", AppDelegate::objcClass())
                               .method(sel::window, &RecordingWindow)
                               .method(sel::setWindow, &RecordingSetWindow)
                               .registerClass();
  return cls;
}

TEST_F(LaunchTest, TheLaunchReachesTheWindowOnlyThroughTheAccessors) {
  std::vector<std::string> calls;
  accessorCalls = &calls;
  auto const delegate = NewObject(RecordingDelegateClass());

  Launch(delegate.get(), nullptr, nullptr);

  // One store and then two reads, one before setRootViewController: and one before
  // makeKeyAndVisible, as LaunchCalls lists them.
  EXPECT_EQ(calls, (std::vector<std::string>{"setWindow:", "window", "window"}));
  UIWindow* const window = WindowOf(delegate.get());
  EXPECT_EQ(toId(window), storedWindow);
  EXPECT_TRUE(StandInWindow(window)->isKeyWindow());
  EXPECT_NE(StandInWindow(window)->rootViewController(), nullptr);
  // Reset because `calls` dies with this test while the recording methods stay installed on the
  // class.
  accessorCalls = nullptr;
}

// The order of the launch's steps, seen from the platform's side.

std::vector<std::string>* launchEvents = nullptr;
// Globals because the replacement implementations are plain functions with a fixed signature; this
// is how they reach the swapped-out originals.
MethodSwap* makeKeyAndVisibleSwap = nullptr;
MethodSwap* loadRequestSwap = nullptr;
MethodSwap* arrayForKeySwap = nullptr;

void RecordingMakeKeyAndVisible(id self, SEL cmd) {
  launchEvents->push_back("makeKeyAndVisible begins");
  makeKeyAndVisibleSwap->callOriginal(self, cmd);
  launchEvents->push_back("makeKeyAndVisible returns");
}

void RecordingLoadRequest(id self, SEL cmd, id request) {
  launchEvents->push_back("loadRequest:");
  loadRequestSwap->callOriginal(self, cmd, request);
}

id RecordingArrayForKey(id self, SEL cmd, id key) {
  launchEvents->push_back("arrayForKey:");
  return arrayForKeySwap->callOriginal<id>(self, cmd, key);
}

// A listening socket at the page's address, to see whether the page request
// has gone out: the kernel completes a connection to a listening socket at
// once, whether or not it has been accepted.
class PageListener {
 public:
  // SO_REUSEADDR lets the port be bound again while an earlier run's connection lingers. bound_
  // stays false if bind or listen fails.
  PageListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    int const on = 1;
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPagePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
             listen(socket_, 4) == 0;
  }
  PageListener(const PageListener&) = delete;
  PageListener& operator=(const PageListener&) = delete;
  ~PageListener() { close(socket_); }

  bool bound() const { return bound_; }
  // A listening socket polls readable once a connection waits to be accepted. A timeout of 0
  // checks without waiting, and a poll error (-1) counts as not connected.
  bool connected(int timeoutMilliseconds) const {
    pollfd descriptor{socket_, POLLIN, 0};
    return poll(&descriptor, 1, timeoutMilliseconds) == 1;
  }

  // The port of the page address that this test program is built with.
  static constexpr int kPagePort = 47812;

 private:
  int socket_;
  bool bound_ = false;
};

// Runs the current thread's run loop for `seconds`, letting work the launch queued, such as the
// page request, proceed.
void TurnRunLoop(double seconds) {
  id const loop = objcpp::send<id>(toId(objc_getClass("NSRunLoop")), sel::currentRunLoop);
  id const until =
      objcpp::send<id>(toId(NSDate::objcClass()), sel::dateWithTimeIntervalSinceNow, seconds);
  objcpp::send(loop, sel::runUntilDate, until);
}

TEST_F(LaunchTest, CookiesComeBackAfterTheWindowIsShownAndThePageGoesOutAfterTheLaunch) {
  PageListener const listener;
  ASSERT_TRUE(listener.bound()) << "port " << PageListener::kPagePort << " is taken";
  std::vector<std::string> events;
  launchEvents = &events;
  MethodSwap makeKeyAndVisible(UIWindow::objcClass(), sel::makeKeyAndVisible,
                               AsImp(&RecordingMakeKeyAndVisible));
  MethodSwap loadRequest(UIWebView::objcClass(), sel::loadRequest, AsImp(&RecordingLoadRequest));
  MethodSwap arrayForKey(NSUserDefaults::objcClass(), sel::arrayForKey,
                         AsImp(&RecordingArrayForKey));
  // Set before the launch, because the recording functions dereference these pointers.
  makeKeyAndVisibleSwap = &makeKeyAndVisible;
  loadRequestSwap = &loadRequest;
  arrayForKeySwap = &arrayForKey;
  auto const delegate = NewObject(AppDelegate::objcClass());

  Launch(delegate.get(), nullptr, nullptr);

  // The stand-in loads the view when the window is made key and visible, so
  // the page is asked for before the saved cookies are back.
  EXPECT_EQ(events, (std::vector<std::string>{"makeKeyAndVisible begins", "loadRequest:",
                                              "makeKeyAndVisible returns", "arrayForKey:"}));
  // Nothing may connect while the launch callback runs. The loop then turns the run loop up to 50
  // times for 0.1 s each, about 5 s at most, and stops early once a connection is seen.
  EXPECT_FALSE(listener.connected(0)) << "the page request went out inside the launch callback";
  for (int turn = 0; turn < 50 && !listener.connected(0); ++turn) TurnRunLoop(0.1);
  EXPECT_TRUE(listener.connected(0)) << "the page request never went out";
  launchEvents = nullptr;
}

// The messages the launch handler sends, under their names in its table of
// calls. What the platform does inside them (loading the controller's view
// while the window is made key and visible) is its own doing and is not
// listed; RestoreCookies shows by its own table's calls.
std::vector<std::string> LaunchCalls(bool withSavedCookie) {
  // The window accessor is read twice, once for setRootViewController: and once for
  // makeKeyAndVisible.
  std::vector<std::string> calls{
      "mainScreen", "screen bounds", "window initWithFrame:", "setWindow:", "controller init",
      "window", "setRootViewController:", "window", "makeKeyAndVisible", "standardUserDefaults",
      "arrayForKey:"};
  // A saved cookie adds building it from its properties and setting it into the shared storage.
  if (withSavedCookie) {
    calls.insert(calls.end(), {"initWithProperties:", "sharedHTTPCookieStorage", "setCookie:"});
  }
  return calls;
}

class LaunchCallTrace : public LaunchTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchCallTrace, SendsItsCallsInTheirOrder) {
  LaunchCase const& c = GetParam();
  if (c.withSavedList) {
    PlainCookie saved;
    saved.name = u"saved";
    saved.value = u"1";
    SetSavedValue(toId(MakeArray({toId(CookieProperties(saved).get())}).get()));
  }
  auto const options = c.withOptions ? MakeDictionary() : nullptr;
  id const application = c.withApplication ? toId(uikit::Application::shared()) : nullptr;
  auto const delegate = NewObject(AppDelegate::objcClass());
  // The class the instance actually has, so that the watch on bounds (and on arrayForKey: for the
  // defaults) is installed where these messages are really dispatched.
  Class const screen = object_getClass(toId(UIScreen::mainScreen()));
  Class const defaults = object_getClass(toId(Defaults()));
  // watchClass watches a class method and watch an instance method. The template arguments are the
  // return type and then the argument types, and the first argument is the name the trace records.
  auto const watch = [screen, defaults](CallTrace& trace) {
    trace.watchClass<id>("mainScreen", UIScreen::objcClass(), sel::mainScreen)
        .watch<CGRect>("screen bounds", screen, sel::bounds)
        .watch<id, CGRect>("window initWithFrame:", UIWindow::objcClass(), sel::initWithFrame)
        .watch<void, id>("setWindow:", AppDelegate::objcClass(), sel::setWindow)
        .watch<id>("controller init", ZelkViewController::objcClass(), sel::init)
        .watch<id>("window", AppDelegate::objcClass(), sel::window)
        .watch<void, id>("setRootViewController:", UIWindow::objcClass(),
                         sel::setRootViewController)
        .watch<void>("makeKeyAndVisible", UIWindow::objcClass(), sel::makeKeyAndVisible)
        .watchClass<id>("standardUserDefaults", NSUserDefaults::objcClass(),
                        sel::standardUserDefaults)
        .watch<id, id>("arrayForKey:", defaults, sel::arrayForKey)
        .watch<id, id>("initWithProperties:", NSHTTPCookie::objcClass(), sel::initWithProperties)
        .watchClass<id>("sharedHTTPCookieStorage", NSHTTPCookieStorage::objcClass(),
                        sel::sharedHTTPCookieStorage)
        .watch<void, id>("setCookie:", NSHTTPCookieStorage::objcClass(), sel::setCookie);
  };
  bool answer = false;
  auto const run = [&] { answer = Launch(delegate.get(), application, options.get()); };

  // The watches and the launch are handed over together; the recorded names must equal LaunchCalls
  // in order, and the launch must still answer YES.
  EXPECT_EQ(TracedCalls(watch, run), LaunchCalls(c.withSavedList));
  EXPECT_TRUE(answer);
}

INSTANTIATE_TEST_SUITE_P(
    , LaunchCallTrace,
    ::testing::Values(LaunchCase{"FirstLaunchWithNothing", false, false, false},
                      LaunchCase{"ApplicationOptionsAndSavedCookies", true, true, true}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

}  // namespace
