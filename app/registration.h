#pragma once

namespace zelk {

// Registers AppDelegate and zelk_iphone_ZelkViewController with the runtime.
// Safe to call more than once; the classes are registered the first time.
void RegisterApplicationClasses();

}  // namespace zelk
