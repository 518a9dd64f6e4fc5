// Tools for tests and benchmarks that work on the Objective-C runtime
// itself: classes looked up by name, exceptions raised as Foundation raises
// them, method implementations swapped for the lifetime of a guard, and
// traces of the messages that code sends.
//
// Nothing here needs a test framework, so that the benchmarks can use it too;
// a tool that cannot do its work throws std::runtime_error.
#pragma once

#include "objcpp/object.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelk::testing {

// The class registered as `name`; throws when there is none.
Class RequireClass(const char* name);

// Raises an NSException, as Foundation does when it refuses something.
[[noreturn]] void RaiseException(std::u16string_view name, std::u16string_view reason);

// Swaps the implementation of an instance method of `cls` for the lifetime of
// the guard. A method that `cls` inherits is overridden in `cls` alone (the
// superclass keeps its own), and the override then calls the inherited
// implementation again once the guard is gone.
class MethodSwap {
 public:
  MethodSwap(Class cls, SEL sel, IMP replacement);
  MethodSwap(const MethodSwap&) = delete;
  MethodSwap& operator=(const MethodSwap&) = delete;
  ~MethodSwap();

  // Calls the implementation that was in place before the swap.
  template <class R = void, class... A>
  R callOriginal(id self, SEL sel, A... args) const {
    return objcpp::detail::functionCast<objcpp::detail::Implementation<R, A...>>(original_)(
        self, sel, args...);
  }

 private:
  Method method_;
  IMP original_;
};

template <class R, class... A>
IMP AsImp(R (*body)(id, SEL, A...)) {
  return objcpp::detail::functionCast<IMP>(body);
}

// Records, in order and under their labels, the watched messages that are
// sent while the trace is alive. A watched message sent while another one is
// running is that one's own doing and is not recorded: the trace holds the
// messages the code under test sends itself. One trace at a time.
//
// Watch a method on the class of the objects it is sent to: GCC's runtime
// does not carry a new implementation of a class's own method into the
// dispatch table of a subclass that has been used already. A method that the
// class inherits is overridden in it, which every runtime sees.
class CallTrace {
 public:
  static constexpr std::size_t kMaxWatched = 24;

  CallTrace();
  CallTrace(const CallTrace&) = delete;
  CallTrace& operator=(const CallTrace&) = delete;
  ~CallTrace();

  // Watches the instance method `sel` of `cls`, whose implementation has the
  // type R(id, SEL, A...).
  template <class R, class... A>
  CallTrace& watch(std::string label, Class cls, SEL sel) {
    return add(std::move(label), cls, sel, tracedImp<R, A...>(used(), Slots()));
  }
  // Watches the class method `sel` of `cls`.
  template <class R, class... A>
  CallTrace& watchClass(std::string label, Class cls, SEL sel) {
    return watch<R, A...>(std::move(label), object_getClass(objcpp::toId(cls)), sel);
  }

  const std::vector<std::string>& calls() const;

 private:
  using Slots = std::make_index_sequence<kMaxWatched>;

  static std::size_t used();
  CallTrace& add(std::string label, Class cls, SEL sel, IMP traced);
  // Records the call of slot `slot` unless another is running, then runs
  // the original.
  static const MethodSwap& enter(std::size_t slot);
  static void leave();

  template <std::size_t Slot, class R, class... A>
  static R traced(id self, SEL cmd, A... args) {
    struct Running {
      ~Running() { leave(); }
    } const running;
    return enter(Slot).callOriginal<R>(self, cmd, args...);
  }

  template <class R, class... A, std::size_t... Slot>
  static IMP tracedImp(std::size_t slot, std::index_sequence<Slot...>) {
    static const std::array<IMP, kMaxWatched> imps{AsImp(&traced<Slot, R, A...>)...};
    return imps.at(slot);
  }
};

// The watched calls that `run` makes, with the watches that `watch` sets up.
std::vector<std::string> TracedCalls(const std::function<void(CallTrace&)>& watch,
                                     const std::function<void()>& run);

// A new object of `cls`, made with alloc and init.
objcpp::Owned<objc_object> NewObject(Class cls);

// The class of the objects that `alloc` gives for `cls`: where a class
// cluster's initialisers are found.
Class AllocatedClass(Class cls);

}  // namespace zelk::testing
