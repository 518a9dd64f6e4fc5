// The one place that knows which Objective-C runtime is underneath.
//
// Apple's runtime sends a message through objc_msgSend (objc_msgSend_stret for
// large struct results on x86_64) cast to the exact function type; GCC's
// runtime looks the implementation up with objc_msg_lookup and calls it. Both
// meet here behind send() and sendSuper(); nothing else in the project names
// either mechanism.
#pragma once

#include <objc/message.h>
#include <objc/runtime.h>

#include <type_traits>

namespace objcpp {

// The runtime's truth value: bool on Apple arm64, a signed char on Apple
// x86_64, an unsigned char on GCC's runtime.
using Bool = BOOL;

namespace detail {

template <class R, class... A>
using Implementation = R (*)(id, SEL, A...);

// Casts through a plain function pointer so that the compiler sees an
// intended change of function type.
template <class To, class From>
To functionCast(From from) {
  return reinterpret_cast<To>(reinterpret_cast<void (*)()>(from));
}

#if defined(__APPLE__) && defined(__x86_64__)
// On x86_64 a struct of more than 16 bytes comes back through memory, and the
// runtime wants the _stret entry points for it. arm64 has no such split.
template <class R>
constexpr bool kReturnsInMemory = std::is_class_v<R> && (sizeof(R) > 16);
#else
template <class R>
constexpr bool kReturnsInMemory = false;
#endif

}  // namespace detail

// Sends `sel` to `receiver` with `args` and gives the result as R.
//
// A message to nil does nothing and gives a zeroed R. Apple's runtime does
// that by itself; GCC's nil handler only clears the integer register, which
// would leave a struct or double result undefined, so the test is made here
// for every result type alike.
template <class R = void, class... A>
R send(id receiver, SEL sel, A... args) {
  if constexpr (!std::is_void_v<R>) {
    if (receiver == nullptr) return R{};
  }
#if defined(__APPLE__)
  using Fn = detail::Implementation<R, A...>;
  if constexpr (detail::kReturnsInMemory<R>) {
    return detail::functionCast<Fn>(&objc_msgSend_stret)(receiver, sel, args...);
  } else {
    return detail::functionCast<Fn>(&objc_msgSend)(receiver, sel, args...);
  }
#else
  auto const fn = detail::functionCast<detail::Implementation<R, A...>>(
      objc_msg_lookup(receiver, sel));
  return fn(receiver, sel, args...);
#endif
}

// Sends `sel` to `receiver` as `super` does in a method of `cls`: the lookup
// starts at the superclass of `cls`, not at the receiver's own class, so that
// a subclass of `cls` does not bring the call back to `cls` itself.
template <class R = void, class... A>
R sendSuper(id receiver, Class cls, SEL sel, A... args) {
  if constexpr (!std::is_void_v<R>) {
    if (receiver == nullptr) return R{};
  }
  objc_super super{receiver, class_getSuperclass(cls)};
#if defined(__APPLE__)
  using Fn = R (*)(objc_super*, SEL, A...);
  if constexpr (detail::kReturnsInMemory<R>) {
    return detail::functionCast<Fn>(&objc_msgSendSuper_stret)(&super, sel, args...);
  } else {
    return detail::functionCast<Fn>(&objc_msgSendSuper)(&super, sel, args...);
  }
#else
  auto const fn = detail::functionCast<detail::Implementation<R, A...>>(
      objc_msg_lookup_super(&super, sel));
  return fn(receiver, sel, args...);
#endif
}

// Declares a strong, nonatomic object property on a class being built, with
// `typeAttribute` as its type (as @"UIWindow"). GCC's runtime keeps no
// property metadata for classes made at run time: there the accessor methods
// alone carry the property.
inline bool addStrongNonatomicProperty(Class cls, const char* name, const char* typeAttribute) {
#if defined(__APPLE__)
  objc_property_attribute_t const attributes[] = {{"T", typeAttribute}, {"&", ""}, {"N", ""}};
  return class_addProperty(cls, name, attributes, 3);
#else
  (void)cls, (void)name, (void)typeAttribute;
  return true;
#endif
}

}  // namespace objcpp
