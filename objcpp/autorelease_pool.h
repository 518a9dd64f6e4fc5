// An autorelease pool for the length of a scope.
#pragma once

#include "objcpp/foundation.h"

namespace objcpp {

// Makes an NSAutoreleasePool (alloc, init) when constructed and drains it,
// releasing what was handed to it, when destroyed. Pools nest: objects
// autoreleased meanwhile go to the innermost.
class AutoreleasePool {
 public:
  AutoreleasePool() : pool_(NSAutoreleasePool::alloc()->init()) {}
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;
  ~AutoreleasePool() { pool_->drain(); }

 private:
  NSAutoreleasePool* pool_;
};

}  // namespace objcpp
