// Objects of the runtime seen from C++: typed views, class look-up and
// ownership.
//
// A platform class is seen through a C++ class with no data members whose
// `this` is the Objective-C object itself: `NSString*` in C++ is the NSString.
// Such a view is never constructed, copied or destroyed in C++; it only sends
// messages. Who owns an object is in the type: `Owned<T>` holds one reference
// and gives it up in its destructor, a plain `T*` is borrowed.
#pragma once

#include "objcpp/runtime.h"
#include "objcpp/selector.h"

#include <atomic>
#include <cstddef>
#include <utility>

namespace objcpp {

namespace sel {
inline const Selector alloc{"alloc"};
inline const Selector init{"init"};
inline const Selector retain{"retain"};
inline const Selector release{"release"};
// Run by the runtime when an instance goes, to give up what its instance
// variables hold.
inline const Selector cxx_destruct{".cxx_destruct"};
}  // namespace sel

// The object behind a typed view, or the view of an object.
template <class T>
id toId(T* object) noexcept {
  return reinterpret_cast<id>(const_cast<std::remove_const_t<T>*>(object));
}
inline id toId(Class cls) noexcept { return reinterpret_cast<id>(cls); }
template <class T>
T* as(id object) noexcept {
  return reinterpret_cast<T*>(object);
}

// A class of the runtime found by name the first time it is asked for. A name
// that is not registered yet is looked up again on the next use.
class ClassRef {
 public:
  constexpr explicit ClassRef(const char* name) noexcept : name_(name) {}
  ClassRef(const ClassRef&) = delete;
  ClassRef& operator=(const ClassRef&) = delete;

  operator Class() const {  // NOLINT(google-explicit-constructor)
    Class cls = cached_.load(std::memory_order_acquire);
    if (cls == nullptr) {
      cls = objc_getClass(name_);
      if (cls != nullptr) cached_.store(cls, std::memory_order_release);
    }
    return cls;
  }

 private:
  const char* name_;
  mutable std::atomic<Class> cached_{nullptr};
};

// True when `cls` is `ancestor` or derives from it; false when either is nil.
inline bool isSubclassOf(Class cls, Class ancestor) noexcept {
  if (ancestor == nullptr) return false;
  for (Class c = cls; c != nullptr; c = class_getSuperclass(c)) {
    if (c == ancestor) return true;
  }
  return false;
}

// True when `object` is an instance of `cls` or of a class derived from it.
// Asks the runtime, not the object, so it holds for any object at all.
inline bool isKindOf(id object, Class cls) noexcept {
  return object != nullptr && isSubclassOf(object_getClass(object), cls);
}

// Base of every typed view. `this` is the object; there is nothing else.
class Object {
 public:
  Object() = delete;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  ~Object() = delete;

 protected:
  template <class R = void, class... A>
  R send(SEL sel, A... args) const {
    return objcpp::send<R>(toId(this), sel, args...);
  }

  template <class R = void, class... A>
  static R sendToClass(Class cls, SEL sel, A... args) {
    return objcpp::send<R>(toId(cls), sel, args...);
  }

  // A new, uninitialised instance of `T`'s class; the caller initialises it
  // and owns what the initialiser gives.
  template <class T>
  static T* allocate() {
    return sendToClass<T*>(T::objcClass(), sel::alloc);
  }
};

// The name under which the class behind a typed view is registered, and its
// class object, looked up once by that name. The class builder registers a
// class of the application's under the same name (ClassBuilder::forView).
#define OBJCPP_CLASS_NAMED(registeredName)                \
  static constexpr char objcClassName[] = registeredName; \
  static Class objcClass() {                              \
    static const ::objcpp::ClassRef ref{objcClassName};   \
    return ref;                                           \
  }

// The same for a class registered under the name of its view.
#define OBJCPP_CLASS(Name) OBJCPP_CLASS_NAMED(#Name)

// One strong reference to an object, given up when the holder goes. Copying
// takes another reference, moving hands the one over.
template <class T>
class Owned {
 public:
  Owned() noexcept = default;
  Owned(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  Owned(const Owned& other) noexcept : object_(other.object_) { retainObject(object_); }
  Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Owned& operator=(Owned other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Owned() { releaseObject(object_); }

  // Takes over a reference that the caller already holds: the result of
  // alloc/init, copy or new.
  [[nodiscard]] static Owned adopt(T* object) noexcept { return Owned(object); }
  // Takes a new reference to a borrowed object.
  [[nodiscard]] static Owned retain(T* object) noexcept {
    retainObject(object);
    return Owned(object);
  }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Gives the reference up to the caller, which must hand it on or release it.
  [[nodiscard]] T* leak() noexcept { return std::exchange(object_, nullptr); }

 private:
  explicit Owned(T* object) noexcept : object_(object) {}

  static void retainObject(T* object) noexcept {
    if (object != nullptr) objcpp::send<id>(toId(object), sel::retain);
  }
  static void releaseObject(T* object) noexcept {
    if (object != nullptr) objcpp::send<void>(toId(object), sel::release);
  }

  T* object_ = nullptr;
};

template <class T>
[[nodiscard]] Owned<T> adopt(T* object) noexcept {
  return Owned<T>::adopt(object);
}

template <class T>
[[nodiscard]] Owned<T> retain(T* object) noexcept {
  return Owned<T>::retain(object);
}

}  // namespace objcpp
