// Stand-in for the SDK's <objc/message.h>, for the compile-only device check.
// Written for this project from Apple's public documentation of the
// Objective-C runtime: declarations only, of what the device sources use.
#pragma once

#include <objc/objc.h>

#ifdef __cplusplus
extern "C" {
#endif

// The receiver of a message to super, and the class whose superclass the
// method look-up starts at.
struct objc_super {
  id receiver;
  Class super_class;
};

// The messaging entry points, declared without parameters or result: a
// caller casts each to the exact function type of the method it calls.
void objc_msgSend(void);
void objc_msgSendSuper(void);

// The entry points for a struct result returned in memory exist only where
// the calling convention returns large structs that way. arm64 has none.
#if defined(__arm64__) || defined(__aarch64__)
#define ZELK_STUB_UNAVAILABLE_ON_ARM64 __attribute__((unavailable("not available in arm64")))
#else
#define ZELK_STUB_UNAVAILABLE_ON_ARM64
#endif
void objc_msgSend_stret(void) ZELK_STUB_UNAVAILABLE_ON_ARM64;
void objc_msgSendSuper_stret(void) ZELK_STUB_UNAVAILABLE_ON_ARM64;
#undef ZELK_STUB_UNAVAILABLE_ON_ARM64

#ifdef __cplusplus
}
#endif
