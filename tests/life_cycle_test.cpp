// The delegate's life-cycle handlers: which of them save the shared cookie
// store, which put it back, and which leave everything as it was.
#include "app/app_delegate.h"
#include "app/registration.h"
#include "tests/support/cookie_fixtures.h"
#include "tests/support/runtime_tools.h"
#include "uikit/standin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace zelk::testing;
using objcpp::adopt;
using objcpp::Owned;
using objcpp::toId;

namespace sel = objcpp::sel;

// The store's order is not fixed, so lists of several cookies are compared after sorting by name.
std::vector<PlainCookie> Sorted(std::vector<PlainCookie> cookies) {
  std::sort(cookies.begin(), cookies.end(),
            [](const PlainCookie& a, const PlainCookie& b) { return a.name < b.name; });
  return cookies;
}

// The saved list read back as cookies.
std::vector<PlainCookie> SavedCookies() {
  std::vector<PlainCookie> cookies;
  // Each saved entry is turned back into a cookie through NSHTTPCookie's own initializer, so the
  // test checks what Foundation makes of the saved form.
  id const list = SavedValue();
  for (NSUInteger i = 0; i < Count(list); ++i) {
    Owned<NSHTTPCookie> const cookie =
        adopt(NSHTTPCookie::alloc()->initWithProperties(objcpp::as<NSDictionary>(ObjectAt(list, i))));
    cookies.push_back(Describe(toId(cookie.get())));
  }
  return cookies;
}

class LifeCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The classes are registered before the delegate is created. ResetCookieState clears the
    // shared store and the saved value that earlier tests in this process left.
    zelk::RegisterApplicationClasses();
    ResetCookieState();
    delegate_ = NewObject(AppDelegate::objcClass());
  }

  void Send(const objcpp::Selector& handler, id application) {
    objcpp::send(delegate_.get(), handler, application);
  }

  Owned<objc_object> delegate_;
};

enum class Effect { kNothing, kSave, kRestore };

struct HandlerCase {
  const char* name;
  const objcpp::Selector& handler;
  Effect effect;
  // When false, nil is sent as the application, to check that each handler works without it.
  bool withApplication;
};

class Handlers : public LifeCycleTest, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(Handlers, SaveRestoreOrLeaveAlone) {
  HandlerCase const& c = GetParam();
  PlainCookie const inStore = Cookie(u"inStore", u"1");
  PlainCookie const saved = Cookie(u"saved", u"2");
  AddToStore(inStore);
  // The store and the saved list start different, so the effects can be told apart: a save copies
  // inStore into the list, and a restore adds saved to the store.
  SetSavedValue(toId(MakeArray({toId(CookieProperties(saved).get())}).get()));
  id const application = c.withApplication ? toId(uikit::Application::shared()) : nullptr;

  Send(c.handler, application);

  switch (c.effect) {
    case Effect::kNothing:
      EXPECT_EQ(StoreContents(), std::vector<PlainCookie>{inStore});
      EXPECT_EQ(SavedCookies(), std::vector<PlainCookie>{saved});
      break;
    case Effect::kSave:
      EXPECT_EQ(StoreContents(), std::vector<PlainCookie>{inStore});
      EXPECT_EQ(SavedCookies(), std::vector<PlainCookie>{inStore});
      break;
    case Effect::kRestore:
      // A restore adds to the store rather than replacing it, so both cookies are there
      // afterwards.
      EXPECT_EQ(Sorted(StoreContents()), (std::vector<PlainCookie>{inStore, saved}));
      EXPECT_EQ(SavedCookies(), std::vector<PlainCookie>{saved});
      break;
  }
  // Every handler is also checked to leave the delegate's window unset.
  EXPECT_EQ(objcpp::as<AppDelegate>(delegate_.get())->window(), nullptr)
      << "a life-cycle handler touched the window";
}

INSTANTIATE_TEST_SUITE_P(
    , Handlers,
    ::testing::Values(
        HandlerCase{"WillResignActive", sel::applicationWillResignActive, Effect::kNothing, true},
        HandlerCase{"DidEnterBackground", sel::applicationDidEnterBackground, Effect::kSave, true},
        HandlerCase{"WillEnterForeground", sel::applicationWillEnterForeground, Effect::kRestore,
                    true},
        HandlerCase{"DidBecomeActive", sel::applicationDidBecomeActive, Effect::kNothing, true},
        HandlerCase{"WillTerminate", sel::applicationWillTerminate, Effect::kSave, true},
        HandlerCase{"WillResignActiveWithNil", sel::applicationWillResignActive, Effect::kNothing,
                    false},
        HandlerCase{"DidEnterBackgroundWithNil", sel::applicationDidEnterBackground, Effect::kSave,
                    false},
        HandlerCase{"WillEnterForegroundWithNil", sel::applicationWillEnterForeground,
                    Effect::kRestore, false},
        HandlerCase{"DidBecomeActiveWithNil", sel::applicationDidBecomeActive, Effect::kNothing,
                    false},
        HandlerCase{"WillTerminateWithNil", sel::applicationWillTerminate, Effect::kSave, false}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) { return std::string(info.param.name); });

TEST_F(LifeCycleTest, EachBackgroundSavesAndTerminationSavesTheStoreAsItIsThen) {
  PlainCookie const first = Cookie(u"first", u"1");
  PlainCookie const second = Cookie(u"second", u"2");
  AddToStore(first);
  Send(sel::applicationDidEnterBackground, nullptr);
  EXPECT_EQ(SavedCookies(), std::vector<PlainCookie>{first});

  AddToStore(second);
  Send(sel::applicationDidEnterBackground, nullptr);
  // The second background save holds both cookies, so each save takes the store as it is at that
  // moment.
  EXPECT_EQ(Sorted(SavedCookies()), (std::vector<PlainCookie>{first, second}));

  DeleteFromStore(first);
  Send(sel::applicationWillTerminate, nullptr);
  // After first is deleted, termination saves only second: a save replaces the list rather than
  // merging into it.
  EXPECT_EQ(SavedCookies(), std::vector<PlainCookie>{second});
}

TEST_F(LifeCycleTest, BackgroundThenForegroundPutsBackWhatWasJustSaved) {
  PlainCookie const cookie = Cookie(u"kept", u"1");
  AddToStore(cookie);
  Send(sel::applicationDidEnterBackground, nullptr);
  // The recorder is made after the save, so it counts only the setCookie calls made by the
  // restore.
  SetCookieRecorder recorder;

  Send(sel::applicationWillEnterForeground, nullptr);

  // The one saved cookie is set exactly once by the restore.
  EXPECT_EQ(recorder.calls(), std::vector<PlainCookie>{cookie});
  EXPECT_EQ(StoreContents(), std::vector<PlainCookie>{cookie});
}

TEST_F(LifeCycleTest, LaunchAndForegroundEachRestore) {
  PlainCookie const cookie = Cookie(u"saved", u"1");
  SetSavedValue(toId(MakeArray({toId(CookieProperties(cookie).get())}).get()));
  SetCookieRecorder recorder;

  // Launch is sent with both the application and the options nil.
  objcpp::send<bool>(delegate_.get(), sel::application_didFinishLaunchingWithOptions, nullptr,
                     nullptr);
  Send(sel::applicationWillEnterForeground, nullptr);

  // Both launch and foreground restore, so the one saved cookie is set twice. Restoring leaves the
  // saved list unchanged.
  EXPECT_EQ(recorder.calls(), (std::vector<PlainCookie>{cookie, cookie}));
  EXPECT_EQ(SavedCookies(), std::vector<PlainCookie>{cookie});
}

}  // namespace
