#include "app/app_delegate.h"
#include "tests/support/cookie_fixtures.h"
#include <gtest/gtest.h>
#include <cstdio>
using namespace zelk::testing;
using objcpp::toId;

TEST(Explore, Store) {
  AddToStore({u"a", u"1", u".example.com", u"/", false, 0, 4102444800.0});
  AddToStore({u"b", u"2 \"q\" é 😀", u"ex.com", u"/p", true, 1, std::nullopt});
  for (auto& c : StoreContents()) { PrintTo(c, &std::cout); std::cout << "\n"; }
  NSArray* l1 = SharedStore()->cookies();
  NSArray* l2 = SharedStore()->cookies();
  printf("lists %p %p\n", (void*)l1, (void*)l2);
  id c1 = ObjectAt(toId(l1), 0), c2 = ObjectAt(toId(l2), 0);
  printf("cookies %p %p class %s\n", (void*)c1, (void*)c2, object_getClassName(c1));
  auto* k1 = objcpp::as<NSHTTPCookie>(c1);
  auto* k2 = objcpp::as<NSHTTPCookie>(c2);
  printf("dates %p %p %p\n", (void*)k1->expiresDate(), (void*)k1->expiresDate(), (void*)k2->expiresDate());
  printf("names %p %p\n", (void*)k1->name(), (void*)k1->name());
  printf("store class %s\n", object_getClassName(toId(SharedStore())));
  AppDelegate::SaveCookies();
  id saved = SavedValue();
  printf("saved class %s count %lu\n", object_getClassName(saved), (unsigned long)Count(saved));
  id d = ObjectAt(saved, 0);
  printf("dict class %s date %p\n", object_getClassName(d), (void*)Entry(d, NSHTTPCookieExpires));
  printf("ud class %s\n", object_getClassName(toId(Defaults())));
  printf("setValue own? %d\n", class_getInstanceMethod(objc_getClass("NSUserDefaults"), objcpp::sel::setValue_forKey) == class_getInstanceMethod(objc_getClass("NSObject"), objcpp::sel::setValue_forKey));
  // bad cookies
  try { auto p = CookieProperties({u"n", u"v"}); p->setObjectForKey(toId(MakeNumber(3).get()), NSHTTPCookieValue);
    auto c = objcpp::adopt(NSHTTPCookie::alloc()->initWithProperties(p.get())); printf("number cookie %p\n", (void*)c.get()); } catch (...) { printf("number raised\n"); }
  {
    auto p = CookieProperties({u"v1", u"v"}); p->setObjectForKey(toId(objcpp::makeString(u"1").get()), NSHTTPCookieVersion);
    auto c = objcpp::adopt(NSHTTPCookie::alloc()->initWithProperties(p.get())); printf("version %lu\n", (unsigned long)c->version());
  }
  auto s = MakeStandInCookie(StandInSpec{u"x", u"", u"d", u"/", true, 5, 10.0});
  auto* sc = objcpp::as<NSHTTPCookie>(s.get());
  printf("standin %d %lu %f\n", sc->isSecure(), (unsigned long)sc->version(), SecondsOf(toId(sc->expiresDate())));
}
