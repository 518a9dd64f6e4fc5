/*
 * Implements the runtime tools. CallTrace keeps all its state in one function-local static that
 * both the guard and the static trampolines from tracedImp read, so a trampoline needs only its
 * slot number. Each watched method becomes a MethodSwap stored at that slot, and the same index
 * selects the label. The constructor refuses a second trace while one is alive.
 */
#include "tests/support/runtime_tools.h"

#include "objcpp/text.h"
#include "uikit/foundation_gnustep.h"

#include <memory>
#include <stdexcept>

namespace zelk::testing {

using objcpp::adopt;
using objcpp::makeString;
using objcpp::send;
using objcpp::toId;

Class RequireClass(const char* name) {
  Class const cls = objc_getClass(name);
  if (cls == nullptr) throw std::runtime_error(std::string("no class ") + name);
  return cls;
}

void RaiseException(std::u16string_view name, std::u16string_view reason) {
  id const allocated = send<id>(toId(RequireClass("NSException")), objcpp::sel::alloc);
  auto const exception =
      adopt(send<id>(allocated, uikit::sel::initWithName_reason_userInfo, makeString(name).get(),
                     makeString(reason).get(), static_cast<id>(nullptr)));
  send(exception.get(), uikit::sel::raise);
  throw std::logic_error("raise returned");
}

// MethodSwap

MethodSwap::MethodSwap(Class cls, SEL sel, IMP replacement) {
  Method const found = class_getInstanceMethod(cls, sel);
  if (found == nullptr) {
    throw std::runtime_error(std::string(class_getName(cls)) + " answers no " + sel_getName(sel));
  }
  original_ = method_getImplementation(found);
  Class const superclass = class_getSuperclass(cls);
  // The method counts as inherited when the superclass resolves the selector to the very same
  // Method. In that case cls gets its own override and method_ points at it, so the superclass
  // keeps its original.
  bool const inherited = superclass != nullptr && class_getInstanceMethod(superclass, sel) == found;
  if (inherited) {
    if (!class_addMethod(cls, sel, replacement, method_getTypeEncoding(found))) {
      throw std::runtime_error(std::string("cannot override ") + sel_getName(sel));
    }
    method_ = class_getInstanceMethod(cls, sel);
  } else {
    method_ = found;
    method_setImplementation(method_, replacement);
  }
}

MethodSwap::~MethodSwap() { method_setImplementation(method_, original_); }

// CallTrace

namespace {

struct TraceState {
  std::vector<std::string> calls;
  int running = 0;
  std::array<std::string, CallTrace::kMaxWatched> labels;
  std::vector<std::unique_ptr<MethodSwap>> swaps;
  bool alive = false;
};

TraceState& traceState() {
  static TraceState the;
  return the;
}

}  // namespace

CallTrace::CallTrace() {
  TraceState& state = traceState();
  if (state.alive) throw std::logic_error("one call trace at a time");
  // Resetting clears the calls and labels left by an earlier trace.
  state = TraceState{};
  state.alive = true;
}

CallTrace::~CallTrace() {
  TraceState& state = traceState();
  while (!state.swaps.empty()) state.swaps.pop_back();  // Undone in reverse order.
  state.alive = false;
}

std::size_t CallTrace::used() { return traceState().swaps.size(); }

CallTrace& CallTrace::add(std::string label, Class cls, SEL sel, IMP traced) {
  TraceState& state = traceState();
  // at() throws std::out_of_range after kMaxWatched (24) watches, before any swap is made. The
  // label's index and the slot handed to tracedImp are both swaps.size(), so they match.
  state.labels.at(state.swaps.size()) = std::move(label);
  state.swaps.push_back(std::make_unique<MethodSwap>(cls, sel, traced));
  return *this;
}

const MethodSwap& CallTrace::enter(std::size_t slot) {
  TraceState& state = traceState();
  // running counts nested watched calls, and only the outermost one (0 going to 1) is recorded:
  // watched A calling watched B records only A. The Running guard in traced calls leave even when
  // the original exits by a C++ exception.
  if (state.running++ == 0) state.calls.push_back(state.labels[slot]);
  // This reference stays valid as more watches are added, because the vector holds unique_ptrs and
  // growing it moves only the pointers.
  return *state.swaps[slot];
}

void CallTrace::leave() { --traceState().running; }

const std::vector<std::string>& CallTrace::calls() const { return traceState().calls; }

std::vector<std::string> TracedCalls(const std::function<void(CallTrace&)>& watch,
                                     const std::function<void()>& run) {
  CallTrace trace;
  watch(trace);
  run();
  return trace.calls();
}

objcpp::Owned<objc_object> NewObject(Class cls) {
  id const allocated = send<id>(toId(cls), objcpp::sel::alloc);
  return adopt(send<id>(allocated, objcpp::sel::init));
}

Class AllocatedClass(Class cls) {
  // An initialised object is given back properly; the class of the object
  // that alloc gave is what the initialiser was sent to.
  id const allocated = send<id>(toId(cls), objcpp::sel::alloc);
  // The class is read before init, because init may hand back a different object.
  Class const allocatedClass = object_getClass(allocated);
  auto const initialised = adopt(send<id>(allocated, objcpp::sel::init));
  return allocatedClass;
}

}  // namespace zelk::testing
