/*
 * Registers AppDelegate, then ZelkViewController, through a function-local static, so later calls
 * repeat nothing.
 */
#include "app/registration.h"

#include "app/app_delegate.h"
#include "app/zelk_view_controller.h"

namespace zelk {

void RegisterApplicationClasses() {
  static const bool registered = [] {
    AppDelegate::Register();
    ZelkViewController::Register();
    return true;
  }();
  (void)registered;
}

}  // namespace zelk
