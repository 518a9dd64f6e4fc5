// The main routine of every unit-test program. GNUstep reads where it keeps
// per-user state when it loads, before main runs, so the program runs itself
// again as a child with that state moved into a fresh folder.
#include "objcpp/foundation.h"
#include "tests/support/isolation.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (zelk::testing::IsolationRoot().empty()) {
    return zelk::testing::RunIsolated(argv, "zelk-test");
  }
  testing::InitGoogleTest(&argc, argv);
  NSAutoreleasePool* const pool = NSAutoreleasePool::alloc()->init();
  int const status = RUN_ALL_TESTS();
  pool->drain();
  return status;
}
