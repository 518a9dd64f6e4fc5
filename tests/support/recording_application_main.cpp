// An application loop that only tells what it was given and returns, linked
// into a copy of the application program in place of the platform's, so that
// a test can see what the process start-up and the entry routine hand over.
#include "objcpp/text.h"
#include "objcpp/uikit.h"

#include <cstdio>
#include <string>

extern "C" int UIApplicationMain(int argc, char* argv[], NSString* principalClassName,
                                 NSString* delegateClassName) {
  std::printf("argc %d\n", argc);
  for (int i = 0; i < argc; ++i) std::printf("argv[%d] %s\n", i, argv[i]);
  std::printf("argv[argc] %s\n", argv[argc] == nullptr ? "null" : "not null");
  std::printf("principal %s\n",
              principalClassName == nullptr
                  ? "nil"
                  : objcpp::toUtf8(objcpp::textOf(principalClassName).value()).c_str());
  std::printf("delegate %s\n",
              delegateClassName == nullptr
                  ? "nil"
                  : objcpp::toUtf8(objcpp::textOf(delegateClassName).value()).c_str());
  bool const registered = objc_getClass("AppDelegate") != nullptr &&
                          objc_getClass("zelk_iphone_ZelkViewController") != nullptr;
  std::printf("registered %s\n", registered ? "yes" : "no");
  std::fflush(stdout);
  return 7;  // whatever the loop answers, the process ends with status 0
}
