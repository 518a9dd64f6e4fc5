// The page view controller: its construction and the web view it makes when
// its view has loaded.
#include "app/page_url.h"
#include "app/registration.h"
#include "app/zelk_view_controller.h"
#include "objcpp/text.h"
#include "tests/support/runtime_tools.h"
#include "uikit/standin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace zelk::testing;
using objcpp::adopt;
using objcpp::as;
using objcpp::Owned;
using objcpp::toId;

namespace sel = objcpp::sel;

class ViewControllerTest : public ::testing::Test {
 protected:
  // Registration runs before every test, so it has to tolerate being called again.
  void SetUp() override { zelk::RegisterApplicationClasses(); }
};

Owned<ZelkViewController> NewController() { return adopt(ZelkViewController::alloc()->init()); }

// What UIViewController's init saw of the field.
MethodSwap* baseInitSwap = nullptr;
// An empty value means the base init never saw a ZelkViewController.
std::optional<std::u16string> pageUrlDuringBaseInit;

// The replacement init records pageUrl only for ZelkViewController instances, then calls the
// original so that the object is still initialised.
id RecordingBaseInit(id self, SEL cmd) {
  if (objcpp::isKindOf(self, ZelkViewController::objcClass())) {
    pageUrlDuringBaseInit = std::u16string(as<ZelkViewController>(self)->pageUrl());
  }
  return baseInitSwap->callOriginal<id>(self, cmd);
}

// The global pointer lets the replacement reach the swap in order to call the original. The
// recorded value is reset so that an earlier test cannot satisfy this one.
TEST_F(ViewControllerTest, ThePageAddressIsSetBeforeTheBaseInitialisationRuns) {
  MethodSwap swap(UIViewController::objcClass(), sel::init, AsImp(&RecordingBaseInit));
  baseInitSwap = &swap;
  pageUrlDuringBaseInit.reset();

  auto const controller = NewController();

  ASSERT_NE(controller.get(), nullptr);
  EXPECT_EQ(pageUrlDuringBaseInit, std::u16string(zelk::BuiltInPageUrl));
  EXPECT_EQ(controller->pageUrl(), zelk::BuiltInPageUrl);
  EXPECT_FALSE(reinterpret_cast<uikit::ViewController*>(controller.get())->isViewLoaded())
      << "the constructor touched the view";
}

TEST_F(ViewControllerTest, EveryControllerHasTheSameAddress) {
  auto const first = NewController();
  auto const second = NewController();
  EXPECT_EQ(first->pageUrl(), second->pageUrl());
}

uikit::View* ViewOf(id object) { return as<uikit::View>(object); }

// A controller whose view is `view`, loaded as the platform loads it.
Owned<ZelkViewController> ControllerWithView(UIView* view) {
  auto controller = NewController();
  // Setting the view first and sending viewDidLoad by hand means loadView never runs. The
  // controller's lazily made view is therefore not involved.
  reinterpret_cast<uikit::ViewController*>(controller.get())->setView(view);
  objcpp::send(toId(controller.get()), sel::viewDidLoad);
  return controller;
}

// The bounds origin is (10, 20), not zero, so the web view's frame must equal the bounds exactly,
// origin included. A later change to the bounds must leave that frame as it was.
TEST_F(ViewControllerTest, TheWebViewTakesTheViewsBoundsOriginIncludedAndKeepsThem) {
  auto const view = adopt(uikit::View::alloc()->initWithFrame(CGRect{{5, 6}, {320, 480}}));
  CGRect const bounds{{10, 20}, {320, 480}};
  view->setBounds(bounds);
  auto const controller = ControllerWithView(view.get());

  NSArray* const subviews = view->subviews();
  ASSERT_EQ(subviews->count(), 1u);
  id const webView = subviews->objectAtIndex(0);
  ASSERT_TRUE(objcpp::isKindOf(webView, UIWebView::objcClass()));
  EXPECT_EQ(ViewOf(webView)->frame(), bounds);

  view->setBounds(CGRect{{0, 0}, {100, 50}});
  EXPECT_EQ(ViewOf(webView)->frame(), bounds);
}

TEST_F(ViewControllerTest, TheWebViewLoadsThePage) {
  auto const view = adopt(uikit::View::alloc()->initWithFrame(CGRect{{0, 0}, {320, 480}}));
  auto const controller = ControllerWithView(view.get());
  id const webView = view->subviews()->objectAtIndex(0);
  EXPECT_NE(as<uikit::WebView>(webView)->request(), nullptr);
}

// A second viewDidLoad keeps the first web view at index 0 and appends a new one that has its own
// request.
TEST_F(ViewControllerTest, EachViewDidLoadAddsANewWebViewLast) {
  auto const view = adopt(uikit::View::alloc()->initWithFrame(CGRect{{0, 0}, {320, 480}}));
  auto const controller = ControllerWithView(view.get());
  id const first = view->subviews()->objectAtIndex(0);

  objcpp::send(toId(controller.get()), sel::viewDidLoad);

  NSArray* const subviews = view->subviews();
  ASSERT_EQ(subviews->count(), 2u);
  EXPECT_EQ(subviews->objectAtIndex(0), first);
  id const second = subviews->objectAtIndex(1);
  EXPECT_NE(second, first);
  EXPECT_TRUE(objcpp::isKindOf(second, UIWebView::objcClass()));
  EXPECT_NE(as<uikit::WebView>(second)->request(), nullptr);
}

// Here the view comes from the controller itself, so loading goes through loadView and then
// viewDidLoad.
TEST_F(ViewControllerTest, LoadingTheViewLazilyMakesOneWebViewOfItsSize) {
  auto const controller = NewController();
  UIView* const view = controller->view();
  NSArray* const subviews = ViewOf(toId(view))->subviews();
  ASSERT_EQ(subviews->count(), 1u);
  EXPECT_EQ(ViewOf(subviews->objectAtIndex(0))->frame(), view->bounds());
}

// What reached NSURL's initWithString:.
MethodSwap* urlInitSwap = nullptr;
// This holds the text that reached initWithString. It is empty if NSURL was never given one.
std::optional<std::u16string> addressGiven;

// The replacement records the string's text, then calls the original initialiser so that a URL is
// still made.
id RecordingUrlInit(id self, SEL cmd, id text) {
  addressGiven = objcpp::textOf(as<NSString>(text));
  return urlInitSwap->callOriginal<id>(self, cmd, text);
}

// The text handed to NSURL's initWithString must equal BuiltInPageUrl exactly, with nothing
// escaped or trimmed.
TEST_F(ViewControllerTest, TheAddressReachesTheURLUnchanged) {
  // This program's address has a path, an escape, a query and a fragment.
  ASSERT_NE(zelk::BuiltInPageUrl.find(u'#'), std::u16string_view::npos);
  auto const view = adopt(uikit::View::alloc()->initWithFrame(CGRect{{0, 0}, {320, 480}}));
  MethodSwap swap(NSURL::objcClass(), sel::initWithString, AsImp(&RecordingUrlInit));
  urlInitSwap = &swap;
  addressGiven.reset();

  auto const controller = ControllerWithView(view.get());

  EXPECT_EQ(addressGiven, std::u16string(zelk::BuiltInPageUrl));
}

// The messages viewDidLoad sends, under their names in its table of calls:
// UIViewController's own viewDidLoad first, the view asked for twice (for its
// bounds, then to take the web view).
const std::vector<std::string> kViewDidLoadCalls{
    "UIViewController viewDidLoad", "view", "bounds", "web view initWithFrame:", "view",
    "addSubview:", "URL initWithString:", "request initWithURL:", "loadRequest:"};

struct ViewDidLoadCase {
  const char* label;
  int tracedRun;  // Which run of viewDidLoad on the controller is traced: 1 for its first.
};

// gtest uses this to name a failing parameter by its label.
void PrintTo(const ViewDidLoadCase& c, std::ostream* out) { *out << c.label; }

class ViewDidLoadCallTrace : public ViewControllerTest,
                             public ::testing::WithParamInterface<ViewDidLoadCase> {};

// Earlier runs of viewDidLoad happen untraced. The "third_run" case is traced with two web views
// already in place, and the call order must still be the same.
TEST_P(ViewDidLoadCallTrace, SendsItsCallsInTheirOrder) {
  auto const view = adopt(uikit::View::alloc()->initWithFrame(CGRect{{0, 0}, {320, 480}}));
  auto const controller = ControllerWithView(view.get());
  for (int run = 1; run < GetParam().tracedRun; ++run) {
    objcpp::send(toId(controller.get()), sel::viewDidLoad);
  }
  Class const url = AllocatedClass(NSURL::objcClass());
  Class const request = AllocatedClass(NSURLRequest::objcClass());
  auto const watch = [url, request](CallTrace& trace) {
    trace
        .watch<void>("UIViewController viewDidLoad", UIViewController::objcClass(),
                     sel::viewDidLoad)
        // On the controller's own class: GCC's runtime does not carry a new
        // implementation of UIViewController's method into the dispatch
        // table of a subclass that has been used already.
        .watch<id>("view", ZelkViewController::objcClass(), sel::view)
        .watch<CGRect>("bounds", UIView::objcClass(), sel::bounds)
        .watch<id, CGRect>("web view initWithFrame:", UIWebView::objcClass(), sel::initWithFrame)
        .watch<void, id>("addSubview:", UIView::objcClass(), sel::addSubview)
        .watch<id, id>("URL initWithString:", url, sel::initWithString)
        .watch<id, id>("request initWithURL:", request, sel::initWithURL)
        .watch<void, id>("loadRequest:", UIWebView::objcClass(), sel::loadRequest);
  };
  auto const run = [&controller] { objcpp::send(toId(controller.get()), sel::viewDidLoad); };
  // TracedCalls returns the watched names in the order they were called, and this compares them
  // with kViewDidLoadCalls entry by entry.
  EXPECT_EQ(TracedCalls(watch, run), kViewDidLoadCalls);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewDidLoadCallTrace,
                         ::testing::Values(ViewDidLoadCase{"first_run", 1},
                                           ViewDidLoadCase{"third_run", 3}),
                         [](const ::testing::TestParamInfo<ViewDidLoadCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
