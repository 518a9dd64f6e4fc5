// Foundation as GNUstep gives it on Linux, beyond what the application sends
// (objcpp/foundation.h): the messages that the UIKit stand-in and the tests
// send to Foundation, among them GNUstep's own run-loop watcher. Views of
// classes that objcpp/foundation.h already shows extend those views; the rest
// are seen here for the first time.
//
// uikit::sel names every selector of the Linux side: it takes in the
// application's (objcpp::sel), and each selector is declared once, here for
// Foundation's and in uikit/standin.h for the stand-in's UIKit classes.
#pragma once

#include "objcpp/foundation.h"

#include <cstdint>

using NSInteger = std::intptr_t;
using NSTimeInterval = double;

namespace uikit::sel {
using namespace objcpp::sel;
using objcpp::Selector;
// NSObject
inline const Selector autorelease{"autorelease"};
inline const Selector dealloc{"dealloc"};
inline const Selector isEqual{"isEqual:"};
inline const Selector retainCount{"retainCount"};
inline const Selector copy{"copy"};
inline const Selector performSelector_withObject_afterDelay{"performSelector:withObject:afterDelay:"};
inline const Selector cancelPreviousPerformRequestsWithTarget{
    "cancelPreviousPerformRequestsWithTarget:"};
// Run loop, dates, data, URL loading, cookies and user defaults
inline const Selector currentRunLoop{"currentRunLoop"};
inline const Selector runMode_beforeDate{"runMode:beforeDate:"};
inline const Selector runUntilDate{"runUntilDate:"};
inline const Selector addEvent_type_watcher_forMode{"addEvent:type:watcher:forMode:"};
inline const Selector distantFuture{"distantFuture"};
inline const Selector dateWithTimeIntervalSinceNow{"dateWithTimeIntervalSinceNow:"};
inline const Selector removeObjectIdenticalTo{"removeObjectIdenticalTo:"};
inline const Selector appendData{"appendData:"};
inline const Selector appendBytes_length{"appendBytes:length:"};
inline const Selector mutableCopy{"mutableCopy"};
inline const Selector setURL{"setURL:"};
inline const Selector relativeString{"relativeString"};
inline const Selector doubleForKey{"doubleForKey:"};
inline const Selector bytes{"bytes"};
inline const Selector URL{"URL"};
inline const Selector absoluteString{"absoluteString"};
inline const Selector scheme{"scheme"};
inline const Selector initWithRequest_delegate{"initWithRequest:delegate:"};
inline const Selector cancel{"cancel"};
inline const Selector canHandleRequest{"canHandleRequest:"};
inline const Selector statusCode{"statusCode"};
inline const Selector localizedDescription{"localizedDescription"};
inline const Selector isSessionOnly{"isSessionOnly"};
inline const Selector deleteCookie{"deleteCookie:"};
inline const Selector synchronize{"synchronize"};
inline const Selector persistentDomainForName{"persistentDomainForName:"};
// Processes, files and paths
inline const Selector processInfo{"processInfo"};
inline const Selector processName{"processName"};
inline const Selector dictionaryWithContentsOfFile{"dictionaryWithContentsOfFile:"};
inline const Selector stringByAppendingPathComponent{"stringByAppendingPathComponent:"};
inline const Selector stringByAppendingPathExtension{"stringByAppendingPathExtension:"};
// Values, collections and property lists
inline const Selector initWithTimeIntervalSince1970{"initWithTimeIntervalSince1970:"};
inline const Selector timeIntervalSince1970{"timeIntervalSince1970"};
inline const Selector initWithInt{"initWithInt:"};
inline const Selector objCType{"objCType"};
inline const Selector doubleValue{"doubleValue"};
inline const Selector null{"null"};
inline const Selector appendString{"appendString:"};
inline const Selector initWithBytes_length{"initWithBytes:length:"};
inline const Selector dataWithBytes_length{"dataWithBytes:length:"};
inline const Selector allKeys{"allKeys"};
inline const Selector objectForKey{"objectForKey:"};
inline const Selector removeObjectForKey{"removeObjectForKey:"};
inline const Selector propertyListWithData_options_format_error{
    "propertyListWithData:options:format:error:"};
// Exceptions
inline const Selector initWithName_reason_userInfo{"initWithName:reason:userInfo:"};
inline const Selector raise{"raise"};
}  // namespace uikit::sel

// Foundation's run-loop mode of ordinary work, exported by the framework.
extern "C" NSString* const NSDefaultRunLoopMode;

namespace uikit::ns {

// What every object answers.
class Object : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSObject)
  // Hands the caller's reference to the innermost autorelease pool.
  id autorelease() { return send<id>(sel::autorelease); }
  bool isEqual(id other) const { return send<objcpp::Bool>(sel::isEqual, other) != 0; }
  // Sends `selector` with `argument` to the receiver from the current
  // thread's run loop, in the default mode, once `delay` seconds have passed
  // and the current callback has returned. Both are kept until then.
  void performSelectorAfterDelay(SEL selector, id argument, NSTimeInterval delay) {
    send(sel::performSelector_withObject_afterDelay, selector, argument, delay);
  }
  // Forgets every pending performSelectorAfterDelay of `target`.
  static void cancelPreviousPerformRequests(id target) {
    sendToClass(objcClass(), sel::cancelPreviousPerformRequestsWithTarget, target);
  }
};

class ProcessInfo : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSProcessInfo)
  static ProcessInfo* current() { return sendToClass<ProcessInfo*>(objcClass(), sel::processInfo); }
  NSString* processName() const { return send<NSString*>(sel::processName); }
};

class String : public ::NSString {
 public:
  // New texts, autoreleased.
  NSString* appendingPathComponent(NSString* component) const {
    return send<NSString*>(sel::stringByAppendingPathComponent, component);
  }
  NSString* appendingPathExtension(NSString* extension) const {
    return send<NSString*>(sel::stringByAppendingPathExtension, extension);
  }
};

class Dictionary : public ::NSDictionary {
 public:
  // The property list of the file at `path`, autoreleased; nil when it cannot
  // be read or is not a dictionary.
  static Dictionary* withContentsOfFile(NSString* path) {
    return sendToClass<Dictionary*>(objcClass(), sel::dictionaryWithContentsOfFile, path);
  }
  NSUInteger count() const { return send<NSUInteger>(sel::count); }
};

class Date : public ::NSDate {
 public:
  static NSDate* distantFuture() { return sendToClass<NSDate*>(objcClass(), sel::distantFuture); }
  static NSDate* fromNow(NSTimeInterval seconds) {
    return sendToClass<NSDate*>(objcClass(), sel::dateWithTimeIntervalSinceNow, seconds);
  }
};

// The run-loop event kinds of GNUstep's watcher interface (RunLoopEventType).
enum class RunLoopEvent : int { ReadableDescriptor = 0 };

class RunLoop : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSRunLoop)
  static RunLoop* current() { return sendToClass<RunLoop*>(objcClass(), sel::currentRunLoop); }
  // Runs one pass: waits until an input source fires or `limit` comes,
  // handles what fired. False when the mode has no input source or timer.
  bool runOnce(NSString* mode, NSDate* limit) {
    return send<objcpp::Bool>(sel::runMode_beforeDate, mode, limit) != 0;
  }
  // GNUstep's watcher interface: `watcher` is sent
  // receivedEvent:type:extra:forMode: whenever the descriptor `fd` becomes
  // readable while the loop runs in `mode`.
  void watchReadable(int fd, id watcher, NSString* mode) {
    send(sel::addEvent_type_watcher_forMode, descriptorData(fd), RunLoopEvent::ReadableDescriptor,
         watcher, mode);
  }

 private:
  // The interface passes the descriptor in the place of a pointer.
  static void* descriptorData(int fd) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
  }
};

class MutableArray : public ::NSMutableArray {
 public:
  void removeObjectIdenticalTo(id object) { send(sel::removeObjectIdenticalTo, object); }
  // An immutable copy, owned by the caller.
  NSArray* copy() const { return send<NSArray*>(sel::copy); }
};

class Data : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSData)
  NSUInteger length() const { return send<NSUInteger>(sel::length); }
  const void* bytes() const { return send<const void*>(sel::bytes); }
};

class MutableData : public Data {
 public:
  OBJCPP_CLASS(NSMutableData)
  static MutableData* alloc() { return allocate<MutableData>(); }
  MutableData* init() { return send<MutableData*>(sel::init); }
  void appendData(Data* data) { send(sel::appendData, data); }
  void appendBytes(const void* bytes, NSUInteger length) { send(sel::appendBytes_length, bytes, length); }
};

class URL : public ::NSURL {
 public:
  NSString* absoluteString() const { return send<NSString*>(sel::absoluteString); }
  NSString* scheme() const { return send<NSString*>(sel::scheme); }
  // The text the address was made from, before any base address.
  NSString* relativeString() const { return send<NSString*>(sel::relativeString); }
};

class MutableURLRequest;

class URLRequest : public ::NSURLRequest {
 public:
  URL* url() const { return send<URL*>(sel::URL); }
  // A copy that can be changed, owned by the caller.
  MutableURLRequest* mutableCopy() const { return send<MutableURLRequest*>(sel::mutableCopy); }
};

class MutableURLRequest : public URLRequest {
 public:
  void setURL(NSURL* url) { send(sel::setURL, url); }
};

class HTTPURLResponse : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSHTTPURLResponse)
  NSInteger statusCode() const { return send<NSInteger>(sel::statusCode); }
};

class Error : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSError)
  NSString* localizedDescription() const { return send<NSString*>(sel::localizedDescription); }
};

class URLConnection : public objcpp::Object {
 public:
  OBJCPP_CLASS(NSURLConnection)
  static URLConnection* alloc() { return allocate<URLConnection>(); }
  // Whether Foundation has a protocol that loads `request`. Without one a
  // connection is made but never reports anything.
  static bool canHandleRequest(NSURLRequest* request) {
    return sendToClass<objcpp::Bool>(objcClass(), sel::canHandleRequest, request) != 0;
  }
  // Starts loading at once on the current thread's run loop, in the default
  // mode. The connection keeps `delegate` until it finishes, fails or is
  // cancelled.
  URLConnection* initWithRequest(NSURLRequest* request, id delegate) {
    return send<URLConnection*>(sel::initWithRequest_delegate, request, delegate);
  }
  void cancel() { send(sel::cancel); }
};

class HTTPCookie : public ::NSHTTPCookie {
 public:
  bool isSessionOnly() const { return send<objcpp::Bool>(sel::isSessionOnly) != 0; }
};

class HTTPCookieStorage : public ::NSHTTPCookieStorage {
 public:
  static HTTPCookieStorage* shared() {
    return objcpp::as<HTTPCookieStorage>(objcpp::toId(sharedHTTPCookieStorage()));
  }
  void deleteCookie(NSHTTPCookie* cookie) { send(sel::deleteCookie, cookie); }
};

class UserDefaults : public ::NSUserDefaults {
 public:
  static UserDefaults* standard() {
    return objcpp::as<UserDefaults>(objcpp::toId(standardUserDefaults()));
  }
  // The number under `key`, read from a number or a text (as a launch
  // argument gives it); 0 when there is none.
  double doubleForKey(NSString* key) const { return send<double>(sel::doubleForKey, key); }
  // What this process holds of the domain `name`, autoreleased; nil
  // when it holds nothing.
  Dictionary* persistentDomainForName(NSString* name) const {
    return send<Dictionary*>(sel::persistentDomainForName, name);
  }
  // Writes the values changed in this process to storage.
  bool synchronize() { return send<objcpp::Bool>(sel::synchronize) != 0; }
};

}  // namespace uikit::ns
