// What the stand-in's source files share: the registration of each class and
// the handling of instance variables that hold objects.
#pragma once

#include "objcpp/class_builder.h"

#include <utility>

namespace uikit {

// Registers one group of classes with the runtime. Run once, in this order,
// when the library loads (see registration.cpp).
void RegisterApplicationClasses();  // UIApplication, UIScreen
void RegisterViewClasses();         // UIView, UIWindow
void RegisterViewControllerClass(); // UIViewController
void RegisterWebViewClasses();      // UIWebView and its loader

// The shared application's key window. It is not owned: a window that goes
// stops being the key window.
id KeyWindow();
void SetKeyWindow(id window);
void WindowGoes(id window);

// The type encoding of a CGRect, and of methods that take or give one.
inline constexpr const char* kRectEncoding = "{CGRect={CGPoint=dd}{CGSize=dd}}";

// The storage of an instance variable, found by name once per class.
template <class T>
class IvarSlot {
 public:
  constexpr explicit IvarSlot(const char* name) noexcept : name_(name) {}
  IvarSlot(const IvarSlot&) = delete;
  IvarSlot& operator=(const IvarSlot&) = delete;

  const char* name() const noexcept { return name_; }
  // Finds the variable in `cls`, once the class is registered.
  void bind(Class cls) { ivar_ = objcpp::requireIvar(cls, name_); }
  T& in(id object) const noexcept { return *objcpp::ivarStorage<T>(object, ivar_); }

 private:
  const char* name_;
  Ivar ivar_ = nullptr;
};

// An instance variable holding a strong reference: it owns one reference to
// its object, given up when the value is replaced or cleared.
class StrongSlot : public IvarSlot<id> {
 public:
  using IvarSlot::IvarSlot;

  id get(id object) const noexcept { return in(object); }
  template <class T>
  void set(id object, T* value) const noexcept {
    // The new reference is taken before the old one goes: they may be the
    // same object.
    auto held = objcpp::retain(objcpp::toId(value));
    auto const previous = objcpp::adopt(std::exchange(in(object), held.leak()));
  }
  // Gives up the reference; for .cxx_destruct.
  void clear(id object) const noexcept {
    auto const previous = objcpp::adopt(std::exchange(in(object), nullptr));
  }
};

}  // namespace uikit
