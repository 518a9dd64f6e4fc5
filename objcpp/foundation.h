// The Foundation classes and constants that the application uses, seen from
// C++. Each view carries only the messages that are sent to it.
#pragma once

#include "objcpp/object.h"

#include <cstdint>

using NSUInteger = std::uintptr_t;

// Passed by value in getCharacters:range:, so its two fields keep Foundation's order and width;
// NSUInteger is uintptr_t here so that it is pointer-sized on each target.
struct NSRange {
  NSUInteger location;
  NSUInteger length;
};

namespace objcpp::sel {
// Each text is the selector as the runtime names it, with one colon for each argument that the
// matching send passes; registering accepts any text, so a misspelling is not caught here.
inline const Selector initWithCharacters_length{"initWithCharacters:length:"};
inline const Selector length{"length"};
inline const Selector getCharacters_range{"getCharacters:range:"};
inline const Selector count{"count"};
inline const Selector objectAtIndex{"objectAtIndex:"};
inline const Selector addObject{"addObject:"};
inline const Selector setObject_forKey{"setObject:forKey:"};
inline const Selector initWithProperties{"initWithProperties:"};
inline const Selector name{"name"};
inline const Selector value{"value"};
inline const Selector domain{"domain"};
inline const Selector path{"path"};
inline const Selector isSecure{"isSecure"};
inline const Selector version{"version"};
inline const Selector expiresDate{"expiresDate"};
// Sent to a class object through sendToClass, not to an instance.
inline const Selector sharedHTTPCookieStorage{"sharedHTTPCookieStorage"};
inline const Selector cookies{"cookies"};
inline const Selector setCookie{"setCookie:"};
inline const Selector standardUserDefaults{"standardUserDefaults"};
inline const Selector setValue_forKey{"setValue:forKey:"};
inline const Selector arrayForKey{"arrayForKey:"};
inline const Selector initWithString{"initWithString:"};
inline const Selector initWithURL{"initWithURL:"};
inline const Selector drain{"drain"};
}  // namespace objcpp::sel

// Carries no messages; it serves where only the class object is needed.
class NSObject : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSObject)
};

class NSString : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSString)
  static NSString* alloc() { return allocate<NSString>(); }
  // UTF-16 code units; unichar is a 16-bit unsigned integer on every platform.
  NSString* initWithCharacters(const char16_t* characters, NSUInteger length) {
    // Alloc followed by this initialiser gives one owned reference, which makeString adopts;
    // `length` counts code units, so a character outside the BMP takes two.
    return send<NSString*>(objcpp::sel::initWithCharacters_length, characters, length);
  }
  // Counts UTF-16 code units, the same unit that getCharacters copies.
  NSUInteger length() const { return send<NSUInteger>(objcpp::sel::length); }
  void getCharacters(char16_t* buffer, NSRange range) const {
    // Copies range.length units from range.location into `buffer`, which must have room for them;
    // the range must lie within length().
    send(objcpp::sel::getCharacters_range, buffer, range);
  }
};

class NSDate : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSDate)
};

class NSArray : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSArray)
  NSUInteger count() const { return send<NSUInteger>(objcpp::sel::count); }
  // A borrowed object; `index` must be below count().
  id objectAtIndex(NSUInteger index) const { return send<id>(objcpp::sel::objectAtIndex, index); }
};

class NSMutableArray : public NSArray {
 public:
  OBJCPP_CLASS(NSMutableArray)
  static NSMutableArray* alloc() { return allocate<NSMutableArray>(); }
  NSMutableArray* init() { return send<NSMutableArray*>(objcpp::sel::init); }
  template <class T>
  void addObject(T* object) {
    // Any typed view is accepted and passed as its id; the array keeps its own reference.
    send(objcpp::sel::addObject, objcpp::toId(object));
  }
};

class NSDictionary : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSDictionary)
};

class NSMutableDictionary : public NSDictionary {
 public:
  OBJCPP_CLASS(NSMutableDictionary)
  static NSMutableDictionary* alloc() { return allocate<NSMutableDictionary>(); }
  NSMutableDictionary* init() { return send<NSMutableDictionary*>(objcpp::sel::init); }
  template <class T>
  void setObjectForKey(T* object, NSString* key) {
    // The dictionary keeps its own reference to the value.
    send(objcpp::sel::setObject_forKey, objcpp::toId(object), key);
  }
};

class NSHTTPCookie : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSHTTPCookie)
  static NSHTTPCookie* alloc() { return allocate<NSHTTPCookie>(); }
  NSHTTPCookie* initWithProperties(NSDictionary* properties) {
    // Gives nil when the properties do not describe a cookie; messages sent through send to that
    // nil give zeroed results.
    return send<NSHTTPCookie*>(objcpp::sel::initWithProperties, properties);
  }
  NSString* name() const { return send<NSString*>(objcpp::sel::name); }
  NSString* value() const { return send<NSString*>(objcpp::sel::value); }
  NSString* domain() const { return send<NSString*>(objcpp::sel::domain); }
  NSString* path() const { return send<NSString*>(objcpp::sel::path); }
  // Compared with zero because Bool is bool on Apple's runtime and an unsigned char on GCC's.
  bool isSecure() const { return send<objcpp::Bool>(objcpp::sel::isSecure) != 0; }
  // Received as NSUInteger, the type this view gives the message, then widened to 64 bits.
  std::uint64_t version() const { return send<NSUInteger>(objcpp::sel::version); }
  // Nil for a cookie with no expiry date.
  NSDate* expiresDate() const { return send<NSDate*>(objcpp::sel::expiresDate); }
};

class NSHTTPCookieStorage : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSHTTPCookieStorage)
  static NSHTTPCookieStorage* sharedHTTPCookieStorage() {
    // A borrowed shared instance; if the class is not found, objcClass() is nil and send gives
    // nullptr.
    return sendToClass<NSHTTPCookieStorage*>(objcClass(), objcpp::sel::sharedHTTPCookieStorage);
  }
  // A borrowed array of NSHTTPCookie objects, whose elements come back as id from objectAtIndex.
  NSArray* cookies() const { return send<NSArray*>(objcpp::sel::cookies); }
  void setCookie(NSHTTPCookie* cookie) { send(objcpp::sel::setCookie, cookie); }
};

class NSUserDefaults : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSUserDefaults)
  static NSUserDefaults* standardUserDefaults() {
    return sendToClass<NSUserDefaults*>(objcClass(), objcpp::sel::standardUserDefaults);
  }
  template <class T>
  void setValueForKey(T* value, NSString* key) {
    send(objcpp::sel::setValue_forKey, objcpp::toId(value), key);
  }
  NSArray* arrayForKey(NSString* key) const {
    // Nil when nothing is stored under `key` or the stored value is not an array.
    return send<NSArray*>(objcpp::sel::arrayForKey, key);
  }
};

class NSURL : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSURL)
  static NSURL* alloc() { return allocate<NSURL>(); }
  // Nil when `text` does not form a URL; the caller owns a non-nil result.
  NSURL* initWithString(NSString* text) { return send<NSURL*>(objcpp::sel::initWithString, text); }
};

class NSURLRequest : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSURLRequest)
  static NSURLRequest* alloc() { return allocate<NSURLRequest>(); }
  NSURLRequest* initWithURL(NSURL* url) { return send<NSURLRequest*>(objcpp::sel::initWithURL, url); }
};

class NSAutoreleasePool : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSAutoreleasePool)
  static NSAutoreleasePool* alloc() { return allocate<NSAutoreleasePool>(); }
  NSAutoreleasePool* init() { return send<NSAutoreleasePool*>(objcpp::sel::init); }
  // Releases the pool and what it holds; the pool is gone afterwards.
  void drain() { send(objcpp::sel::drain); }
};

// Foundation's cookie-property keys, exported by the framework as constant
// string objects.
extern "C" {
// C linkage because Foundation exports these as plain C symbols; each is a borrowed constant
// string, used as a key in the dictionary that initWithProperties reads.
extern NSString* const NSHTTPCookieName;
extern NSString* const NSHTTPCookieValue;
extern NSString* const NSHTTPCookieDomain;
extern NSString* const NSHTTPCookiePath;
extern NSString* const NSHTTPCookieSecure;
extern NSString* const NSHTTPCookieVersion;
extern NSString* const NSHTTPCookieExpires;
}
