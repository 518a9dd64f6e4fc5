// What the stand-in's source files share: the registration of each class and
// the handling of instance variables that hold objects.
#pragma once

#include "objcpp/class_builder.h"

#include <utility>

namespace uikit {

// Registers one group of classes with the runtime. Run once, in this order,
// when the library loads (see registration.cpp).
void RegisterApplicationAndScreenClasses();  // UIApplication, UIScreen
void RegisterViewAndWindowClasses();         // UIView, UIWindow
void RegisterViewControllerClass();          // UIViewController
void RegisterWebViewAndLoadClasses();        // UIWebView and the load it runs

// The one application object of the process; nil until it is made (by
// +sharedApplication or UIApplicationMain).
id CurrentApplication();

// The shared application's key window. It is not owned: a window that goes
// stops being the key window.
id KeyWindow();
void SetKeyWindow(id window);
void WindowGoes(id window);

// Instance variables, as the application's classes keep them too.
using objcpp::IvarSlot;
using objcpp::StrongSlot;

}  // namespace uikit
