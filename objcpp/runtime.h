// The one place that knows which Objective-C runtime is underneath.
//
// What both runtimes share is here. How a message reaches its method, how a
// property is declared on a class being built and whether a protocol can be
// made at run time sit in one file per runtime, chosen below:
// runtime_apple.h for Apple's runtime (the device and the simulator),
// runtime_gnu.h for GCC's (Linux). Nothing else in the project names either
// mechanism.
#pragma once

#include <objc/message.h>
#include <objc/runtime.h>

#include <cstddef>
#include <type_traits>

namespace objcpp {

// The runtime's truth value: bool on Apple's 64-bit iOS targets (the device
// and the simulator), an unsigned char on GCC's runtime.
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

}  // namespace detail

// An optional instance method of a protocol: its selector and type encoding.
struct ProtocolMethod {
  SEL sel;
  const char* typeEncoding;
};

// An optional object property of a protocol, strong and nonatomic, with its
// type attribute (as @"UIWindow").
struct ProtocolProperty {
  const char* name;
  const char* typeAttribute;
};

// What a protocol declares, for a runtime that may have to make it: its name,
// its optional instance methods and properties. It conforms to NSObject.
struct ProtocolDeclaration {
  const char* name;
  const ProtocolMethod* methods;
  std::size_t methodCount;
  const ProtocolProperty* properties;
  std::size_t propertyCount;
};

}  // namespace objcpp

// Each gives, in objcpp: detail::sendMessage, detail::sendSuperMessage,
// addStrongNonatomicProperty, kMakesProtocols and makeProtocol.
#if defined(__APPLE__)
#include "objcpp/runtime_apple.h"
#else
#include "objcpp/runtime_gnu.h"
#endif

namespace objcpp {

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
  return detail::sendMessage<R, A...>(receiver, sel, args...);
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
  return detail::sendSuperMessage<R, A...>(&super, sel, args...);
}

}  // namespace objcpp
