// Apple's Objective-C runtime: the device (arm64) and the simulator (x86_64).
// Included by objcpp/runtime.h only.
//
// A message goes through objc_msgSend, which the SDK declares without
// parameters or result, cast to the exact function type of the method. On
// x86_64 a struct result of more than 16 bytes comes back through memory, and
// the runtime wants the _stret entry points for it. Those exist only on x86_64:
// on arm64 the SDK marks them unavailable, and the compiler refuses even a
// mention of them in a discarded `if constexpr` branch, so the preprocessor
// keeps them out of the arm64 build.
#pragma once

#include <type_traits>

namespace objcpp {

namespace detail {

#if defined(__x86_64__)
// True when a result of type R comes back through memory. Only a class type
// is measured: `sizeof` is not taken of void.
template <class R>
constexpr bool returnsInMemory() {
  if constexpr (std::is_class_v<R>) {
    return sizeof(R) > 16;
  } else {
    return false;
  }
}
#endif

template <class R, class... A>
R sendMessage(id receiver, SEL sel, A... args) {
  using Fn = Implementation<R, A...>;
#if defined(__x86_64__)
  if constexpr (returnsInMemory<R>()) {
    return functionCast<Fn>(&objc_msgSend_stret)(receiver, sel, args...);
  }
#endif
  return functionCast<Fn>(&objc_msgSend)(receiver, sel, args...);
}

// objc_msgSendSuper takes the receiver and the class to start the look-up at
// in place of the receiver.
template <class R, class... A>
R sendSuperMessage(objc_super* super, SEL sel, A... args) {
  using Fn = R (*)(objc_super*, SEL, A...);
#if defined(__x86_64__)
  if constexpr (returnsInMemory<R>()) {
    return functionCast<Fn>(&objc_msgSendSuper_stret)(super, sel, args...);
  }
#endif
  return functionCast<Fn>(&objc_msgSendSuper)(super, sel, args...);
}

}  // namespace detail

// Declares a strong, nonatomic object property on a class being built, with
// `typeAttribute` as its type (as @"UIWindow").
inline bool addStrongNonatomicProperty(Class cls, const char* name, const char* typeAttribute) {
  objc_property_attribute_t const attributes[] = {{"T", typeAttribute}, {"&", ""}, {"N", ""}};
  return class_addProperty(cls, name, attributes, 3);
}

// A protocol that no loaded image lists can be made at run time.
inline constexpr bool kMakesProtocols = true;

// Makes and registers the protocol `declaration` describes. Apple's runtime
// finds a protocol by name only if some loaded image lists it, and an image
// lists only the protocols its compiled code names, which C++ never does.
inline Protocol* makeProtocol(const ProtocolDeclaration& declaration) {
  Protocol* const protocol = objc_allocateProtocol(declaration.name);
  if (protocol == nullptr) return nullptr;  // The name is taken meanwhile.
  if (Protocol* const base = objc_getProtocol("NSObject")) protocol_addProtocol(protocol, base);
  for (std::size_t i = 0; i < declaration.methodCount; ++i) {
    ProtocolMethod const& method = declaration.methods[i];
    protocol_addMethodDescription(protocol, method.sel, method.typeEncoding, NO, YES);
  }
  for (std::size_t i = 0; i < declaration.propertyCount; ++i) {
    ProtocolProperty const& property = declaration.properties[i];
    objc_property_attribute_t const attributes[] = {
        {"T", property.typeAttribute}, {"&", ""}, {"N", ""}};
    protocol_addProperty(protocol, property.name, attributes, 3, NO, YES);
  }
  objc_registerProtocol(protocol);
  return protocol;
}

}  // namespace objcpp
