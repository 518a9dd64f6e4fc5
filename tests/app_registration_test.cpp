// The application's classes as the runtime sees them: names, superclasses,
// adopted protocols, and the methods with their type encodings.
#include "app/app_delegate.h"
#include "app/registration.h"
#include "app/zelk_view_controller.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

namespace {

using Methods = std::map<std::string, std::string>;  // selector -> type encoding

Methods MethodsOf(Class cls) {
  unsigned count = 0;
  Method* const list = class_copyMethodList(cls, &count);
  Methods methods;
  for (unsigned i = 0; i < count; ++i) {
    methods[sel_getName(method_getName(list[i]))] = method_getTypeEncoding(list[i]);
  }
  std::free(list);
  return methods;
}

unsigned ProtocolCount(Class cls) {
  unsigned count = 0;
  std::free(class_copyProtocolList(cls, &count));
  return count;
}

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { zelk::RegisterApplicationClasses(); }
};

TEST_F(RegistrationTest, AppDelegateIsAnNSObjectAdoptingTheApplicationDelegateProtocol) {
  Class const cls = objc_getClass("AppDelegate");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(class_getSuperclass(cls), objc_getClass("NSObject"));
  Protocol* const protocol = objc_getProtocol("UIApplicationDelegate");
  ASSERT_NE(protocol, nullptr);
  EXPECT_TRUE(class_conformsToProtocol(cls, protocol));
  EXPECT_EQ(ProtocolCount(cls), 1u);
}

TEST_F(RegistrationTest, AppDelegateAnswersTheLaunchTheLifeCycleAndTheWindowProperty) {
  // .cxx_destruct gives up the window when the delegate goes, as compiled
  // code does for a strong instance variable. GNUstep calls it for any class;
  // Apple's runtime only for compiled classes, so on the device it is listed
  // but never called (the delegate lives as long as the process).
  Methods const expected = {
      {"init", "@16@0:8"},
      {"window", "@16@0:8"},
      {"setWindow:", "v24@0:8@16"},
      {"application:didFinishLaunchingWithOptions:", "B32@0:8@16@24"},
      {"applicationWillResignActive:", "v24@0:8@16"},
      {"applicationDidEnterBackground:", "v24@0:8@16"},
      {"applicationWillEnterForeground:", "v24@0:8@16"},
      {"applicationDidBecomeActive:", "v24@0:8@16"},
      {"applicationWillTerminate:", "v24@0:8@16"},
      {".cxx_destruct", "v16@0:8"},
  };
  EXPECT_EQ(MethodsOf(objc_getClass("AppDelegate")), expected);
  // The cookie routines are the application's own, not the platform's.
  EXPECT_EQ(MethodsOf(object_getClass(objcpp::toId(objc_getClass("AppDelegate")))), Methods{});
}

TEST_F(RegistrationTest, AppDelegateHoldsOneObjectMember) {
  unsigned count = 0;
  Ivar* const ivars = class_copyIvarList(objc_getClass("AppDelegate"), &count);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(ivar_getTypeEncoding(ivars[0])[0], '@');
  std::free(ivars);
}

TEST_F(RegistrationTest, ViewControllerIsAUIViewControllerWithConstructorAndViewDidLoad) {
  Class const cls = objc_getClass("zelk_iphone_ZelkViewController");
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls, ZelkViewController::objcClass());
  EXPECT_EQ(class_getSuperclass(cls), objc_getClass("UIViewController"));
  EXPECT_EQ(ProtocolCount(cls), 0u);
  Methods const expected = {{"init", "@16@0:8"}, {"viewDidLoad", "v16@0:8"}};
  EXPECT_EQ(MethodsOf(cls), expected);
  EXPECT_EQ(MethodsOf(object_getClass(objcpp::toId(cls))), Methods{});
}

TEST_F(RegistrationTest, RegisteringAgainChangesNothing) {
  Class const before = objc_getClass("AppDelegate");
  zelk::RegisterApplicationClasses();
  EXPECT_EQ(objc_getClass("AppDelegate"), before);
}

}  // namespace
