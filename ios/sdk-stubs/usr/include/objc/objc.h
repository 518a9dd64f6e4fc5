// Stand-in for the SDK's <objc/objc.h>, for the compile-only device check
// (scripts/check-device-build.sh). Written for this project from Apple's
// public documentation of the Objective-C runtime; it declares only what the
// device sources use, as the SDK declares it for an iOS build with the
// modern (typed) dispatch prototypes. It is never used to build a program.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct objc_class* Class;
typedef struct objc_object* id;
typedef struct objc_selector* SEL;

// With the modern prototypes an implementation has no declared parameters:
// it is cast to its exact function type before it is called.
typedef void (*IMP)(void);

// On every 64-bit iOS target (devices and the simulator) the runtime's truth
// value is the language's own bool.
typedef bool BOOL;
#define YES true
#define NO false

const char* sel_getName(SEL sel);
SEL sel_registerName(const char* name);

#ifdef __cplusplus
}
#endif
