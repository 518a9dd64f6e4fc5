// How long saving and restoring the cookie store takes, per cookie, at 10, 100
// and 1000 cookies; and how much of it is the application's own work and how
// much Foundation's.
//
//   save                  AppDelegate::SaveCookies on the real store
//   save_stand_ins        the same, with `cookies` giving stand-in cookies:
//                         the application's part, the store's cost left out
//   read_store            Foundation's part of saving: `cookies` and the seven
//                         properties of every cookie
//   write_defaults        Foundation's other part of saving: handing the user
//                         defaults a new list, made beforehand, equal to the
//                         one they hold
//   restore               AppDelegate::RestoreCookies into the real store
//   restore_no_store      the same, with setCookie: doing nothing: the
//                         application's part and the cookie constructor
//   set_cookie            Foundation's part of restoring: setCookie: of
//                         cookies made beforehand
//
// The store is filled once per size and holds the same N cookies through all
// benchmarks of that size: restoring replaces them with equal ones. GNUstep's
// store rewrites its jar on every setCookie:, so restore and set_cookie grow
// with the square of the size; they run only at the sizes where they take
// seconds, and the output says so.
//
// Like the test programs, the benchmark runs with GNUstep's per-user state in
// a fresh folder: it starts itself again as a child with that state moved,
// then stops what GNUstep left running for the folder and removes it.
#include "app/app_delegate.h"
#include "objcpp/autorelease_pool.h"
#include "tests/support/cookie_fixtures.h"
#include "tests/support/runtime_tools.h"
#include "tests/support/isolation.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace zelk::testing;
using objcpp::Owned;
// Each iteration runs in an autorelease pool of its own, as one pass of the
// run loop would give it.
using objcpp::AutoreleasePool;
using objcpp::toId;

// Cookie `index` of the benchmark's store, on .example.com at /: every third
// has an expiry date, every fifth is secure.
PlainCookie BenchCookie(std::size_t index) {
  PlainCookie cookie;
  std::u16string const number = objcpp::fromUtf8(std::to_string(index));
  cookie.name = u"cookie" + number;
  cookie.value = u"value-" + number + u"-0123456789abcdef";
  cookie.secure = index % 5 == 0;
  if (index % 3 == 0) cookie.expires = kYear2100 + static_cast<double>(index);
  return cookie;
}

// The store holds BenchCookie(0) .. BenchCookie(n - 1) and nothing else.
// Sizes are visited in increasing order, so filling only adds.
void FillStore(std::size_t n) {
  static std::size_t held = 0;
  if (held > n) {
    ClearStore();
    held = 0;
  }
  for (; held < n; ++held) {
    AutoreleasePool const pool;
    AddToStore(BenchCookie(held));
  }
}

// The saved list for BenchCookie(0) .. BenchCookie(n - 1), as SaveCookies
// writes it.
Owned<NSMutableArray> SavedListOf(std::size_t n) {
  auto list = MakeArray({});
  for (std::size_t i = 0; i < n; ++i) list->addObject(CookieProperties(BenchCookie(i)).get());
  return list;
}

void CountCookies(benchmark::State& state, std::size_t n) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  state.counters["per_cookie"] = benchmark::Counter(
      static_cast<double>(n),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Save(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  FillStore(n);
  for (auto _ : state) {
    AutoreleasePool const pool;
    AppDelegate::SaveCookies();
  }
  CountCookies(state, n);
}

void SaveStandIns(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  auto const cookies = MakeArray({});
  for (std::size_t i = 0; i < n; ++i) {
    PlainCookie const c = BenchCookie(i);
    StandInAnswers standIn;
    standIn.name = c.name;
    standIn.value = c.value;
    standIn.domain = c.domain;
    standIn.path = c.path;
    standIn.secure = c.secure;
    standIn.version = c.version;
    standIn.expires = c.expires;
    cookies->addObject(MakeStandInCookie(standIn).get());
  }
  ServedCookies const served(toId(cookies.get()));
  for (auto _ : state) {
    AutoreleasePool const pool;
    AppDelegate::SaveCookies();
  }
  CountCookies(state, n);
}

void ReadStore(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  FillStore(n);
  for (auto _ : state) {
    AutoreleasePool const pool;
    NSArray* const cookies = SharedStore()->cookies();
    for (NSUInteger i = 0; i < cookies->count(); ++i) {
      auto* const cookie = objcpp::as<NSHTTPCookie>(cookies->objectAtIndex(i));
      benchmark::DoNotOptimize(cookie->name());
      benchmark::DoNotOptimize(cookie->value());
      benchmark::DoNotOptimize(cookie->domain());
      benchmark::DoNotOptimize(cookie->path());
      benchmark::DoNotOptimize(cookie->isSecure());
      benchmark::DoNotOptimize(cookie->version());
      benchmark::DoNotOptimize(cookie->expiresDate());
    }
  }
  CountCookies(state, n);
}

// Each iteration hands over a list of its own, as each save makes one: given
// the very list they hold, GNUstep's user defaults would skip comparing it.
void WriteDefaults(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  SetSavedValue(toId(SavedListOf(n).get()));
  for (auto _ : state) {
    state.PauseTiming();
    Owned<NSMutableArray> list;
    {
      AutoreleasePool const making;
      list = SavedListOf(n);
    }
    state.ResumeTiming();
    AutoreleasePool const pool;
    SetSavedValue(toId(list.get()));
  }
  CountCookies(state, n);
}

void Restore(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  FillStore(n);
  SetSavedValue(toId(SavedListOf(n).get()));
  for (auto _ : state) {
    AutoreleasePool const pool;
    AppDelegate::RestoreCookies();
  }
  CountCookies(state, n);
}

void IgnoreCookie(id, SEL, id) {}

void RestoreNoStore(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  SetSavedValue(toId(SavedListOf(n).get()));
  MethodSwap const ignore(NSHTTPCookieStorage::objcClass(), objcpp::sel::setCookie,
                          AsImp(&IgnoreCookie));
  for (auto _ : state) {
    AutoreleasePool const pool;
    AppDelegate::RestoreCookies();
  }
  CountCookies(state, n);
}

void SetCookie(benchmark::State& state) {
  auto const n = static_cast<std::size_t>(state.range(0));
  FillStore(n);
  std::vector<Owned<NSHTTPCookie>> cookies;
  for (std::size_t i = 0; i < n; ++i) cookies.push_back(MakeCookie(BenchCookie(i)));
  for (auto _ : state) {
    AutoreleasePool const pool;
    NSHTTPCookieStorage* const store = SharedStore();
    for (const auto& cookie : cookies) store->setCookie(cookie.get());
  }
  CountCookies(state, n);
}

// Restoring into the real store takes about 1 ms per cookie at 10 cookies,
// 6 ms at 100 and 0.2 s at 1000 (four minutes for one restore).
constexpr std::int64_t kLargestStoreWrite = 100;

// Sizes in increasing order, every benchmark of a size before the next size.
// Those that write the real store once per cookie run few iterations, and
// none beyond kLargestStoreWrite.
void RegisterBenchmarks() {
  struct Kind {
    const char* name;
    void (*body)(benchmark::State&);
    bool slow;  // writes the store once per cookie
  };
  const Kind kinds[] = {
      {"save", &Save, false},
      {"save_stand_ins", &SaveStandIns, false},
      {"read_store", &ReadStore, false},
      {"write_defaults", &WriteDefaults, false},
      {"restore", &Restore, true},
      {"restore_no_store", &RestoreNoStore, false},
      {"set_cookie", &SetCookie, true},
  };
  benchmark::AddCustomContext(
      "restore, set_cookie",
      "up to " + std::to_string(kLargestStoreWrite) +
          " cookies only: GNUstep rewrites its cookie jar on every setCookie:, so one restore "
          "of 1000 cookies takes minutes; restore_no_store gives the application's own part "
          "at every size");
  for (std::int64_t const n : {10, 100, 1000}) {
    for (const Kind& kind : kinds) {
      if (kind.slow && n > kLargestStoreWrite) continue;
      // Wall time: restoring waits on files.
      auto* const b = benchmark::RegisterBenchmark(kind.name, kind.body)
                          ->Arg(n)
                          ->Unit(benchmark::kMicrosecond)
                          ->UseRealTime();
      if (kind.slow && n >= 100) b->Iterations(3);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (IsolationRoot().empty()) return RunIsolated(argv, "zelk-bench");
  AutoreleasePool const pool;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
