// Registers the stand-in's classes when the library loads, before the
// program's main runs: the application registers its own classes, some
// derived from these, in main.
//
// Only the runtime's C interface is used here. Foundation's classes are
// registered already (the library depends on gnustep-base, whose
// initialisers run first), but no message is sent to them before main.
#include "uikit/internal.h"

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void registerStandInClasses() {
  try {
    uikit::RegisterApplicationAndScreenClasses();
    uikit::RegisterViewAndWindowClasses();
    uikit::RegisterViewControllerClass();
    uikit::RegisterWebViewAndLoadClasses();
  } catch (const objcpp::RegistrationError& error) {
    std::fprintf(stderr, "UIKit: cannot register the stand-in's classes: %s\n", error.what());
    std::abort();
  }
}

}  // namespace
