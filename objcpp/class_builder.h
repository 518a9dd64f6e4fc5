// Registers a class with the runtime from C++: name, superclass, adopted
// protocols, instance storage and methods. Method bodies are plain functions
// taking the receiver and the selector first, as every Objective-C method
// does; the type encodings of methods and instance variables are derived
// from the C++ types (objcpp/type_encoding.h).
#pragma once

#include "objcpp/object.h"
#include "objcpp/type_encoding.h"

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace objcpp {

// A registration that the runtime refused: a name already taken, a missing
// superclass or protocol, a method or variable added twice.
class RegistrationError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class ClassBuilder {
 public:
  ClassBuilder(const char* name, Class superclass);
  ClassBuilder(const ClassBuilder&) = delete;
  ClassBuilder& operator=(const ClassBuilder&) = delete;
  // A class that was begun but never registered is given back to the runtime.
  ~ClassBuilder();

  // The class behind the typed view `View`, under the name that the view
  // declares (OBJCPP_CLASS_NAMED).
  template <class View>
  static ClassBuilder forView(Class superclass) {
    return ClassBuilder(View::objcClassName, superclass);
  }

  // Adopts the protocol `protocolName`. Where the runtime lists no such
  // protocol but can make one (Apple's), it is made when the class is
  // registered, declaring as optional the members added with protocolMethod
  // and protocolProperty.
  ClassBuilder& adoptProtocol(const char* protocolName);

  // Instance storage for a `T`. An object variable typed with a view that
  // names its class is declared with that class, as @"UIWindow".
  template <class T>
  ClassBuilder& ivar(const char* name) {
    return addIvar(name, sizeof(T), alignof(T), kVariableEncoding<T>.c_str());
  }

  // An object property of the class behind the view `View`, strong and
  // nonatomic. Its storage and accessors are added separately; the property
  // names no instance variable.
  template <class View>
  ClassBuilder& strongNonatomicProperty(const char* name) {
    return addProperty(name, kVariableEncoding<View*>.c_str());
  }

  template <class R, class... A>
  ClassBuilder& method(SEL sel, R (*body)(id, SEL, A...)) {
    return addMethod(cls_, sel, kMethodEncoding<R, A...>.c_str(), detail::functionCast<IMP>(body));
  }
  // A method, or property, that answers a member of an adopted protocol.
  template <class R, class... A>
  ClassBuilder& protocolMethod(SEL sel, R (*body)(id, SEL, A...)) {
    protocolMethods_.push_back({sel, kMethodEncoding<R, A...>.c_str()});
    return method(sel, body);
  }
  template <class View>
  ClassBuilder& protocolProperty(const char* name) {
    protocolProperties_.push_back({name, kVariableEncoding<View*>.c_str()});
    return strongNonatomicProperty<View>(name);
  }

  template <class R, class... A>
  ClassBuilder& classMethod(SEL sel, R (*body)(id, SEL, A...)) {
    return addMethod(object_getClass(toId(cls_)), sel, kMethodEncoding<R, A...>.c_str(),
                     detail::functionCast<IMP>(body));
  }

  // Makes the class known to the runtime and gives it back.
  Class registerClass();

 private:
  // Instance storage of `size` bytes aligned to `alignment`.
  ClassBuilder& addIvar(const char* name, std::size_t size, std::size_t alignment,
                        const char* typeEncoding);
  ClassBuilder& addProperty(const char* name, const char* typeAttribute);
  ClassBuilder& addMethod(Class target, SEL sel, const char* typeEncoding, IMP body);
  void addProtocol(Protocol* protocol, const char* protocolName);

  const char* name_;
  Class cls_;
  bool registered_ = false;
  // Adopted protocols that the runtime does not list yet, and what to
  // declare in them when they are made.
  std::vector<const char*> protocolsToMake_;
  std::vector<ProtocolMethod> protocolMethods_;
  std::vector<ProtocolProperty> protocolProperties_;
};

// The storage of an instance variable inside `object`.
template <class T>
T* ivarStorage(id object, Ivar ivar) noexcept {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(object) + ivar_getOffset(ivar));
}

// An instance variable of a registered class, found by name once.
Ivar requireIvar(Class cls, const char* name);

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

}  // namespace objcpp
