// Selectors named once and registered with the runtime on first use.
#pragma once

#include "objcpp/runtime.h"

#include <atomic>

namespace objcpp {

// A selector constant: the text is fixed at compile time, and the runtime's
// SEL for it is registered the first time it is asked for and kept after
// that. Registering is idempotent in the runtime, so two threads that race on
// the first use store the same value.
class Selector {
 public:
  constexpr explicit Selector(const char* text) noexcept : text_(text) {}
  Selector(const Selector&) = delete;
  Selector& operator=(const Selector&) = delete;

  operator SEL() const {  // NOLINT(google-explicit-constructor): reads as a SEL
    SEL sel = cached_.load(std::memory_order_acquire);
    if (sel == nullptr) {
      sel = sel_registerName(text_);
      cached_.store(sel, std::memory_order_release);
    }
    return sel;
  }

 private:
  const char* text_;
  mutable std::atomic<SEL> cached_{nullptr};
};

}  // namespace objcpp
