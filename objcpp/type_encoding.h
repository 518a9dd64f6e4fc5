// Type encodings of the Objective-C runtime, derived at compile time from C++
// types, as the compilers derive them from a method's declaration.
//
// `Encode<T>::value` is the encoding of T: `@` for an object, `:` for a
// selector, `v` for void, `B` for bool, integers by size and signedness, so
// that the runtime's BOOL and NSInteger come out as each target declares
// them. A struct gets its encoding where the struct is declared, through
// OBJCPP_STRUCT_ENCODING. A type with no encoding has no `value`, and a
// method or instance variable of that type does not compile.
//
// `kMethodEncoding<R, A...>` is the encoding of a method implemented by
// `R (*)(id, SEL, A...)`: the result, the size of the argument frame, then
// each argument with its offset in that frame (receiver at 0, selector next,
// each argument taking its size and at least an int's), as "v24@0:8@16".
#pragma once

#include "objcpp/object.h"

#include <cstddef>
#include <type_traits>
#include <utility>

namespace objcpp {

// A text fixed at compile time: N characters and a terminating zero.
template <std::size_t N>
struct EncodingText {
  char chars[N + 1];
  constexpr const char* c_str() const noexcept { return chars; }
};

template <std::size_t M>
constexpr EncodingText<M - 1> encodingText(const char (&text)[M]) {
  EncodingText<M - 1> result{};
  for (std::size_t i = 0; i + 1 < M; ++i) result.chars[i] = text[i];
  return result;
}

template <std::size_t A, std::size_t B>
constexpr EncodingText<A + B> operator+(const EncodingText<A>& a, const EncodingText<B>& b) {
  EncodingText<A + B> result{};
  for (std::size_t i = 0; i < A; ++i) result.chars[i] = a.chars[i];
  for (std::size_t i = 0; i < B; ++i) result.chars[A + i] = b.chars[i];
  return result;
}

namespace detail {

constexpr std::size_t decimalDigits(std::size_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

template <std::size_t Value>
constexpr EncodingText<decimalDigits(Value)> decimal() {
  EncodingText<decimalDigits(Value)> result{};
  std::size_t rest = Value;
  for (std::size_t i = decimalDigits(Value); i > 0; --i, rest /= 10) {
    result.chars[i - 1] = static_cast<char>('0' + rest % 10);
  }
  return result;
}

template <char Code>
struct EncodedAs {
  static constexpr EncodingText<1> value{{Code, '\0'}};
};

// A view of an object: a C++ class derived from Object (see object.h).
template <class T>
constexpr bool kIsObjectView = std::is_base_of_v<Object, std::remove_cv_t<T>>;

template <class T>
constexpr char integerCode() {
  constexpr bool isUnsigned = std::is_unsigned_v<T>;
  // A long of 32 bits keeps its own letter; one of 64 bits is a long long.
  constexpr bool isLong = std::is_same_v<std::make_signed_t<T>, long>;
  switch (sizeof(T)) {
    case 1: return isUnsigned ? 'C' : 'c';
    case 2: return isUnsigned ? 'S' : 's';
    case 4: return isLong ? (isUnsigned ? 'L' : 'l') : (isUnsigned ? 'I' : 'i');
    case 8: return isUnsigned ? 'Q' : 'q';
    default: return isUnsigned ? 'T' : 't';
  }
}

}  // namespace detail

// The encoding of T, in `value`. Types with none have no `value`.
template <class T, class Enable = void>
struct Encode {};

template <class T, class = void>
constexpr bool kHasEncoding = false;
template <class T>
constexpr bool kHasEncoding<T, std::void_t<decltype(Encode<T>::value)>> = true;

template <> struct Encode<void> : detail::EncodedAs<'v'> {};
template <> struct Encode<bool> : detail::EncodedAs<'B'> {};
// A plain char is a char whatever its signedness on the target.
template <> struct Encode<char> : detail::EncodedAs<'c'> {};
template <> struct Encode<float> : detail::EncodedAs<'f'> {};
template <> struct Encode<double> : detail::EncodedAs<'d'> {};
template <> struct Encode<long double> : detail::EncodedAs<'D'> {};
template <> struct Encode<id> : detail::EncodedAs<'@'> {};
template <> struct Encode<Class> : detail::EncodedAs<'#'> {};
template <> struct Encode<SEL> : detail::EncodedAs<':'> {};
template <> struct Encode<char*> : detail::EncodedAs<'*'> {};
template <> struct Encode<const char*> {
  static constexpr auto value = encodingText("r*");
};

// Other integers by size and signedness: the runtime's BOOL, NSInteger and
// NSUInteger are whatever integer (or bool) the target makes them.
template <class T>
struct Encode<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                  !std::is_same_v<T, char>>>
    : detail::EncodedAs<detail::integerCode<T>()> {};

// An enumeration as its underlying integer.
template <class T>
struct Encode<T, std::enable_if_t<std::is_enum_v<T>>> : Encode<std::underlying_type_t<T>> {};

// Any object seen through its view.
template <class T>
struct Encode<T*, std::enable_if_t<detail::kIsObjectView<T>>> : detail::EncodedAs<'@'> {};

namespace detail {
template <class T>
constexpr auto pointerEncoding() {
  using Pointee = std::remove_const_t<T>;
  constexpr auto pointee = [] {
    if constexpr (kHasEncoding<Pointee>) {
      return Encode<Pointee>::value;
    } else {
      return Encode<void>::value;
    }
  }();
  if constexpr (std::is_const_v<T>) {
    return encodingText("r^") + pointee;
  } else {
    return encodingText("^") + pointee;
  }
}
}  // namespace detail

// A pointer to data: `^` and what it points to, `r` first when that is
// constant. A pointer to a type that has no encoding of its own is an
// untyped pointer, `^v`.
template <class T>
struct Encode<T*, std::enable_if_t<!detail::kIsObjectView<T>>> {
  static constexpr auto value = detail::pointerEncoding<T>();
};

// The encoding of a struct named `name` with fields of types `Fields`, in
// order: "{CGPoint=dd}".
template <class... Fields, std::size_t N>
constexpr auto structEncoding(const char (&name)[N]) {
  return encodingText("{") + encodingText(name) + encodingText("=") +
         (EncodingText<0>{} + ... + Encode<Fields>::value) + encodingText("}");
}

namespace detail {

// The room an argument takes in the frame that a method encoding describes:
// its size, and at least an int's, as the compilers count it.
template <class T>
constexpr std::size_t kArgumentSize = sizeof(T) < sizeof(int) ? sizeof(int) : sizeof(T);

// Where argument `index` of a method taking `A...` starts: after the
// receiver, the selector and the arguments before it. The index one past the
// last gives the size of the whole frame.
template <class... A>
constexpr std::size_t argumentOffset(std::size_t index) {
  constexpr std::size_t sizes[] = {kArgumentSize<A>..., 0};
  std::size_t at = sizeof(id) + sizeof(SEL);
  for (std::size_t i = 0; i < index; ++i) at += sizes[i];
  return at;
}

template <class R, class... A, std::size_t... I>
constexpr auto methodEncoding(std::index_sequence<I...>) {
  return Encode<R>::value + decimal<argumentOffset<A...>(sizeof...(A))>() + Encode<id>::value +
         decimal<0>() + Encode<SEL>::value + decimal<sizeof(id)>() +
         (EncodingText<0>{} + ... + (Encode<A>::value + decimal<argumentOffset<A...>(I)>()));
}

template <class T, class = void>
constexpr bool kNamesItsClass = false;
template <class T>
constexpr bool kNamesItsClass<T, std::void_t<decltype(T::objcClassName)>> = true;

}  // namespace detail

// The encoding of a method implemented by `R (*)(id, SEL, A...)`.
template <class R, class... A>
inline constexpr auto kMethodEncoding =
    detail::methodEncoding<R, A...>(std::index_sequence_for<A...>{});

// The encoding of an instance variable or property of type T: as Encode<T>,
// except that an object whose view names its class says which class, as the
// compilers write it for a declared variable: @"UIWindow".
template <class T>
constexpr auto variableEncoding() {
  if constexpr (std::is_pointer_v<T> && detail::kIsObjectView<std::remove_pointer_t<T>> &&
                detail::kNamesItsClass<std::remove_pointer_t<T>>) {
    return encodingText("@\"") + encodingText(std::remove_pointer_t<T>::objcClassName) +
           encodingText("\"");
  } else {
    return Encode<T>::value;
  }
}
template <class T>
inline constexpr auto kVariableEncoding = variableEncoding<T>();

// Whether an encoding reads `text`.
template <std::size_t N, std::size_t M>
constexpr bool operator==(const EncodingText<N>& encoding, const char (&text)[M]) {
  if (N + 1 != M) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (encoding.chars[i] != text[i]) return false;
  }
  return true;
}

#if __SIZEOF_POINTER__ == 8
// What the derivation gives on the 64-bit targets, for some signatures.
static_assert(kMethodEncoding<id> == "@16@0:8");
static_assert(kMethodEncoding<void, id> == "v24@0:8@16");
static_assert(kMethodEncoding<bool, id, id> == "B32@0:8@16@24");
// An argument smaller than an int takes an int's room.
static_assert(kMethodEncoding<void, unsigned char> == "v20@0:8C16");
static_assert(kMethodEncoding<void, void*, int, const void*, id> == "v44@0:8^v16i24r^v28@36");
#endif

}  // namespace objcpp

// Gives the struct `Type`, declared at namespace scope, its encoding from the
// types of its fields in order; to be written next to the struct:
// OBJCPP_STRUCT_ENCODING(CGPoint, CGFloat, CGFloat) encodes "{CGPoint=dd}".
#define OBJCPP_STRUCT_ENCODING(Type, ...)                                            \
  namespace objcpp {                                                                 \
  template <>                                                                        \
  struct Encode<Type> {                                                              \
    static constexpr auto value = ::objcpp::structEncoding<__VA_ARGS__>(#Type);      \
  };                                                                                 \
  }
