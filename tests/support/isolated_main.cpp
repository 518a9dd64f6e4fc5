// The main routine of every unit-test program. GNUstep reads where it keeps
// per-user state when it loads, before main runs, so the program runs itself
// again as a child with that state moved into a fresh folder.
#include "objcpp/autorelease_pool.h"
#include "tests/support/isolation.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (zelk::testing::IsolationRoot().empty()) {
    return zelk::testing::RunIsolated(argv, "zelk-test");
  }
  testing::InitGoogleTest(&argc, argv);
  int status = 0;
  {
    objcpp::AutoreleasePool const pool;
    status = RUN_ALL_TESTS();
  }
  return status;
}
