// GCC's Objective-C runtime (Linux). Included by objcpp/runtime.h only.
//
// A message goes to the implementation that objc_msg_lookup finds, called
// directly with the receiver and the selector first. Every result, large
// struct or not, comes back as the calling convention returns it.
#pragma once

namespace objcpp {

namespace detail {

template <class R, class... A>
R sendMessage(id receiver, SEL sel, A... args) {
  auto const fn = functionCast<Implementation<R, A...>>(objc_msg_lookup(receiver, sel));
  return fn(receiver, sel, args...);
}

// objc_msg_lookup_super finds the implementation from the class named in
// `super`; the method still gets the receiver itself.
template <class R, class... A>
R sendSuperMessage(objc_super* super, SEL sel, A... args) {
  auto const fn = functionCast<Implementation<R, A...>>(objc_msg_lookup_super(super, sel));
  return fn(super->self, sel, args...);
}

}  // namespace detail

// GCC's runtime keeps no property metadata for classes made at run time:
// there the accessor methods alone carry the property.
inline bool addStrongNonatomicProperty(Class, const char*, const char*) { return true; }

// GCC's runtime cannot make a protocol at run time: protocols come from
// compiled Objective-C (on Linux, the UIKit stand-in's).
inline constexpr bool kMakesProtocols = false;
inline Protocol* makeProtocol(const ProtocolDeclaration&) { return nullptr; }

}  // namespace objcpp
