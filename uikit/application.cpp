// UIApplication, UIScreen and the application loop.
#include "uikit/foundation_gnustep.h"
#include "uikit/internal.h"
#include "uikit/life_cycle.h"
#include "uikit/standin.h"

#include "objcpp/autorelease_pool.h"
#include "objcpp/text.h"

#include <cstdio>
#include <sys/stat.h>
#include <string>

using objcpp::adopt;
using objcpp::as;
using objcpp::toId;
using objcpp::utf8Of;

// Foundation's search for a domain's folders of one kind (GNUstep's values).
extern "C" NSArray* NSSearchPathForDirectoriesInDomains(NSUInteger directory, NSUInteger domains,
                                                        objcpp::Bool expandTilde);

namespace uikit {

namespace {

constexpr NSUInteger kLibraryDirectory = 5;
constexpr NSUInteger kUserDomain = 1;

// The one application and the one screen live as long as the process, as on
// the platform: they are made once and never released.
id gApplication = nullptr;
id gMainScreen = nullptr;

// UIApplication's instance variables. Neither is owned: the delegate is kept
// by whoever made it (UIApplicationMain), a window by its owner.
IvarSlot<id> gDelegate{"_delegate"};
IvarSlot<id> gKeyWindow{"_keyWindow"};

id makeApplication(Class cls) {
  if (gApplication == nullptr) {
    id const made = objcpp::send<id>(toId(cls), sel::alloc);
    gApplication = objcpp::send<id>(made, sel::init);
  }
  return gApplication;
}

// +sharedApplication
id sharedApplication(id, SEL) { return makeApplication(UIApplication::objcClass()); }

id delegate(id self, SEL) { return gDelegate.in(self); }
void setDelegate(id self, SEL, id delegate) { gDelegate.in(self) = delegate; }
id keyWindow(id self, SEL) { return gKeyWindow.in(self); }

// +mainScreen
id mainScreen(id cls, SEL) {
  if (gMainScreen == nullptr) {
    gMainScreen = objcpp::send<id>(objcpp::send<id>(cls, sel::alloc), sel::init);
  }
  return gMainScreen;
}

// -bounds: an iPhone's screen in points (4.7 inches, 375 by 667).
CGRect screenBounds(id, SEL) { return CGRect{{0, 0}, {375, 667}}; }

// The class named `name`, or nullptr.
Class classNamed(NSString* name) {
  if (name == nullptr) return nullptr;
  return objc_getClass(utf8Of(name).c_str());
}

// GNUstep keeps session cookies in its jar from one process to the next; on
// the device they end with the process. A launch therefore starts without
// them.
void dropSessionCookies() {
  ns::HTTPCookieStorage* const store = ns::HTTPCookieStorage::shared();
  NSArray* const current = store->cookies();
  if (current == nullptr) return;
  // Deleting changes the store's list; walk a copy.
  auto const cookies = adopt(as<ns::MutableArray>(toId(current))->copy());
  for (NSUInteger i = 0; i < cookies->count(); ++i) {
    auto* const cookie = as<ns::HTTPCookie>(cookies->objectAtIndex(i));
    if (cookie->isSessionOnly()) store->deleteCookie(cookie);
  }
}

// GNUstep keeps its cookie jar in the user's library folder. A jar that an
// earlier run left open to others under a looser umask is closed too (GNUstep
// keeps a file's mode when it rewrites the file). Where there is no jar yet
// there is nothing to do.
void makeCookieJarPrivate() {
  NSArray* const libraries =
      NSSearchPathForDirectoriesInDomains(kLibraryDirectory, kUserDomain, objcpp::Bool{1});
  if (libraries == nullptr || libraries->count() == 0) return;
  std::string const folder = utf8Of(objcpp::as<NSString>(libraries->objectAtIndex(0))) + "/Cookies";
  chmod(folder.c_str(), 0700);
  chmod((folder + "/Cookies.plist").c_str(), 0600);
}

}  // namespace

id CurrentApplication() { return gApplication; }

id KeyWindow() { return gApplication != nullptr ? gKeyWindow.in(gApplication) : nullptr; }

void SetKeyWindow(id window) { gKeyWindow.in(makeApplication(UIApplication::objcClass())) = window; }

void WindowGoes(id window) {
  if (KeyWindow() == window) gKeyWindow.in(gApplication) = nullptr;
}

void RegisterApplicationAndScreenClasses() {
  Class const application = objcpp::ClassBuilder::forView<UIApplication>(NSObject::objcClass())
                                .ivar<id>(gDelegate.name())
                                .ivar<UIWindow*>(gKeyWindow.name())
                                .classMethod(sel::sharedApplication, &sharedApplication)
                                .method(sel::delegate, &delegate)
                                .method(sel::setDelegate, &setDelegate)
                                .method(sel::keyWindow, &keyWindow)
                                .registerClass();
  gDelegate.bind(application);
  gKeyWindow.bind(application);

  objcpp::ClassBuilder::forView<UIScreen>(NSObject::objcClass())
      .classMethod(sel::mainScreen, &mainScreen)
      .method(sel::bounds, &screenBounds)
      .registerClass();
}

}  // namespace uikit

extern "C" __attribute__((visibility("default"))) int UIApplicationMain(
    int /*argc*/, char* /*argv*/[], NSString* principalClassName, NSString* delegateClassName) {
  using namespace uikit;
  // On the device an application's files are its own: the sandbox keeps
  // other users out. Here the folders and files made from now on (GNUstep's
  // cookie jar and its folder among them) are its user's alone.
  umask(077);
  // GNUstep reads the process's arguments by itself.
  Class applicationClass = UIApplication::objcClass();
  if (principalClassName != nullptr) {
    applicationClass = classNamed(principalClassName);
    if (!objcpp::isSubclassOf(applicationClass, UIApplication::objcClass())) {
      std::fprintf(stderr, "UIApplicationMain: no application class named %s\n",
                   utf8Of(principalClassName).c_str());
      return 1;
    }
  }
  Class const delegateClass = classNamed(delegateClassName);
  if (delegateClass == nullptr) {
    std::fprintf(stderr, "UIApplicationMain: no delegate class named %s\n",
                 utf8Of(delegateClassName).c_str());
    return 1;
  }

  id const application = makeApplication(applicationClass);
  WatchLifeCycleSignals();
  // The loop keeps the delegate for the life of the process; the
  // application itself does not own it.
  objcpp::Owned<objc_object> delegate;
  // The launch has a pool of its own, as each pass of the loop has after it.
  {
    objcpp::AutoreleasePool const pool;
    makeCookieJarPrivate();
    dropSessionCookies();
    delegate = adopt(objcpp::send<id>(objcpp::send<id>(toId(delegateClass), sel::alloc),
                                      sel::init));
    as<Application>(application)->setDelegate(delegate.get());
    Launch();
  }

  RunMainLoop();
}
