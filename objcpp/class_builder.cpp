/*
 * Builds an Objective-C class at run time. The constructor allocates a class pair for the name and
 * superclass, each adding step attaches protocols, instance variables, properties or methods, and
 * registerClass registers the pair. A step the runtime refuses throws RegistrationError naming the
 * class. When kMakesProtocols is set, protocols the runtime lacks are made at registration from
 * the collected protocol methods and properties, then adopted.
 */
#include "objcpp/class_builder.h"

#include <string>

namespace objcpp {

namespace {

// Turns a byte alignment into the exponent class_addIvar takes, rounding up: 8 gives 3 (1 << 3 =
// 8), 6 also gives 3, and 0 or 1 gives 0.
std::uint8_t log2Alignment(std::size_t alignment) {
  std::uint8_t log2 = 0;
  while ((std::size_t{1} << log2) < alignment) ++log2;
  return log2;
}

Class allocateClass(const char* name, Class superclass) {
  if (superclass == nullptr) {
    throw RegistrationError(std::string("no superclass for class ") + name);
  }
  Class cls = objc_allocateClassPair(superclass, name, 0);
  if (cls == nullptr) {
    throw RegistrationError(std::string("class name already taken: ") + name);
  }
  return cls;
}

}  // namespace

ClassBuilder::ClassBuilder(const char* name, Class superclass)
    : name_(name), cls_(allocateClass(name, superclass)) {}

ClassBuilder::~ClassBuilder() {
  // A builder left by a throw before registerClass disposes of its half-made pair, so the class
  // name can be taken again; a registered class stays with the runtime.
  if (!registered_ && cls_ != nullptr) objc_disposeClassPair(cls_);
}

void ClassBuilder::addProtocol(Protocol* protocol, const char* protocolName) {
  if (protocol == nullptr || !class_addProtocol(cls_, protocol)) {
    throw RegistrationError(std::string(name_) + " cannot adopt protocol " + protocolName);
  }
}

ClassBuilder& ClassBuilder::adoptProtocol(const char* protocolName) {
  Protocol* const protocol = objc_getProtocol(protocolName);
  // An unknown protocol is deferred so that it is made only once every protocol method and
  // property has been collected.
  if (protocol == nullptr && kMakesProtocols) {
    protocolsToMake_.push_back(protocolName);
  } else {
    addProtocol(protocol, protocolName);
  }
  return *this;
}

ClassBuilder& ClassBuilder::addIvar(const char* name, std::size_t size, std::size_t alignment,
                                    const char* typeEncoding) {
  if (!class_addIvar(cls_, name, size, log2Alignment(alignment), typeEncoding)) {
    throw RegistrationError(std::string(name_) + " cannot take instance variable " + name);
  }
  return *this;
}

ClassBuilder& ClassBuilder::addProperty(const char* name, const char* typeAttribute) {
  if (!addStrongNonatomicProperty(cls_, name, typeAttribute)) {
    throw RegistrationError(std::string(name_) + " cannot take property " + name);
  }
  return *this;
}

ClassBuilder& ClassBuilder::addMethod(Class target, SEL sel, const char* typeEncoding,
                                      IMP body) {
  if (!class_addMethod(target, sel, body, typeEncoding)) {
    throw RegistrationError(std::string(name_) + " cannot take method " + sel_getName(sel));
  }
  return *this;
}

Class ClassBuilder::registerClass() {
  for (const char* protocolName : protocolsToMake_) {
    Protocol* protocol = makeProtocol({protocolName, protocolMethods_.data(),
                                       protocolMethods_.size(), protocolProperties_.data(),
                                       protocolProperties_.size()});
    // Another registration may have made it first.
    if (protocol == nullptr) protocol = objc_getProtocol(protocolName);
    addProtocol(protocol, protocolName);
  }
  objc_registerClassPair(cls_);
  registered_ = true;
  return cls_;
}

Ivar requireIvar(Class cls, const char* name) {
  Ivar ivar = class_getInstanceVariable(cls, name);
  if (ivar == nullptr) {
    throw RegistrationError(std::string("no instance variable ") + name + " in " +
                            class_getName(cls));
  }
  return ivar;
}

}  // namespace objcpp
