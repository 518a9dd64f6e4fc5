// Stand-in for the SDK's <objc/runtime.h>, for the compile-only device check.
// Written for this project from Apple's public documentation of the
// Objective-C runtime: declarations only, of what the device sources use.
#pragma once

#include <objc/objc.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct objc_ivar* Ivar;
typedef struct objc_method* Method;
typedef struct objc_property* objc_property_t;
// Outside Objective-C a protocol is seen as a plain object.
typedef struct objc_object Protocol;

typedef struct {
  const char* name;
  const char* value;
} objc_property_attribute_t;

// Classes and objects.
Class objc_getClass(const char* name);
Class object_getClass(id object);
const char* class_getName(Class cls);
Class class_getSuperclass(Class cls);
Ivar class_getInstanceVariable(Class cls, const char* name);
ptrdiff_t ivar_getOffset(Ivar ivar);

// Making classes at run time.
Class objc_allocateClassPair(Class superclass, const char* name, size_t extraBytes);
void objc_registerClassPair(Class cls);
void objc_disposeClassPair(Class cls);
BOOL class_addIvar(Class cls, const char* name, size_t size, uint8_t alignment,
                   const char* types);
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);
BOOL class_addProtocol(Class cls, Protocol* protocol);
BOOL class_addProperty(Class cls, const char* name, const objc_property_attribute_t* attributes,
                       unsigned int attributeCount);

// Protocols, and making them at run time.
Protocol* objc_getProtocol(const char* name);
Protocol* objc_allocateProtocol(const char* name);
void objc_registerProtocol(Protocol* protocol);
void protocol_addProtocol(Protocol* protocol, Protocol* addition);
void protocol_addMethodDescription(Protocol* protocol, SEL name, const char* types,
                                   BOOL isRequiredMethod, BOOL isInstanceMethod);
void protocol_addProperty(Protocol* protocol, const char* name,
                          const objc_property_attribute_t* attributes,
                          unsigned int attributeCount, BOOL isRequiredProperty,
                          BOOL isInstanceProperty);

#ifdef __cplusplus
}
#endif
