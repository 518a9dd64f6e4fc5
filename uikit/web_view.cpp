// UIWebView: loads a page through Foundation's URL loading and reports it in
// one line on stdout, so that a person sees what the screen would show.
//
// loadRequest: keeps the request and returns at once; the load starts from
// the run loop after the current callback has returned, as on the device.
// It goes through NSURLConnection on the main thread's run loop, so that
// Foundation sends the cookies of the shared store with the request and
// stores the cookies that the page sets: the web view itself never touches a
// cookie.
//
// A page is not trusted. Each load has a time limit and a redirect limit and
// ends with exactly one line; only a bounded prefix of the page is kept, and
// what of the page is printed (its title, the address it sent the load to,
// the reason of a failure) is escaped and cut to a bounded length.
#include "uikit/foundation_gnustep.h"
#include "uikit/html_title.h"
#include "uikit/internal.h"
#include "uikit/standin.h"
#include "uikit/terminal_text.h"
#include "uikit/web_address.h"

#include "objcpp/text.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

using objcpp::adopt;
using objcpp::as;
using objcpp::toId;
using objcpp::utf8Of;

namespace uikit {

namespace {

// The messages that only this file's classes answer: the web view's and its
// load's own, and the connection's callbacks to its delegate, the load.
namespace own {
using objcpp::Selector;
const Selector startPendingLoad{"_startPendingLoad"};
const Selector loadTimeUp{"_loadTimeUp"};
const Selector connection_willSendRequest_redirectResponse{
    "connection:willSendRequest:redirectResponse:"};
const Selector connection_didReceiveResponse{"connection:didReceiveResponse:"};
const Selector connection_didReceiveData{"connection:didReceiveData:"};
const Selector connectionDidFinishLoading{"connectionDidFinishLoading:"};
const Selector connection_didFailWithError{"connection:didFailWithError:"};
}  // namespace own

// How much of a page is kept: its title is looked for in this prefix. Pages
// name their title in the head, near the start; a megabyte holds the heads
// of real pages with room to spare, while a page that never ends costs no
// more than this.
constexpr std::size_t kKeptPageBytes = std::size_t{1} << 20;

// The largest page loaded. Foundation itself keeps the whole body of an
// answer in memory until the load ends (a 64 MiB page takes the process to
// about 150 MB), so that a body without end would take all memory within the
// time limit; 32 MiB is far beyond the size of real HTML documents.
constexpr NSUInteger kLargestPageBytes = NSUInteger{32} << 20;

// How many characters of the title and of the address are printed.
constexpr std::size_t kPrintedTitleCharacters = 200;
constexpr std::size_t kPrintedAddressCharacters = 1000;
constexpr std::size_t kPrintedReasonCharacters = 300;

// Redirects followed in one load, as browsers allow.
constexpr NSInteger kRedirectLimit = 20;

// The time a whole load may take, in seconds: the default time limit of a
// URL request. The user default below replaces it (a launch argument
// "-UIKitStandInLoadTimeLimit 2" sets it for one run), so that the stand-in's
// own tests need not wait a minute.
constexpr double kDefaultLoadTimeLimit = 60;
constexpr std::u16string_view kLoadTimeLimitKey = u"UIKitStandInLoadTimeLimit";

// UIWebView's instance variables: the request last given, and the load under
// way (or the last one).
StrongSlot gRequest{"_request"};
StrongSlot gLoad{"_load"};

// The load's: its connection while it runs, the address it reports (the
// last it was sent to), the answer's status, the kept prefix of its body and
// the count of its bytes, and the redirects followed.
StrongSlot gConnection{"_connection"};
StrongSlot gAddress{"_address"};
StrongSlot gBody{"_body"};
IvarSlot<NSInteger> gStatus{"_status"};
IvarSlot<objcpp::Bool> gAnswered{"_answered"};
IvarSlot<NSUInteger> gReceived{"_received"};
IvarSlot<NSInteger> gRedirects{"_redirects"};
IvarSlot<objcpp::Bool> gEnded{"_ended"};

Class gLoadClass = nullptr;

void printLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Whether the web view loads addresses of `scheme`: the web's own, local
// files and the built-in pages. GNUstep's URL loading has protocols for more
// (its FTP protocol crashes the process when the server refuses), which a web
// view does not show.
bool isShownScheme(const std::string& scheme) {
  for (const char* shown : {"http", "https", "file", "about", "data"}) {
    if (scheme == shown) return true;
  }
  return false;
}

// The time limit of a load: the user default when it is a number of seconds
// up to a day, the default limit otherwise.
double loadTimeLimit() {
  auto const key = objcpp::makeString(kLoadTimeLimitKey);
  double const limit = ns::UserDefaults::standard()->doubleForKey(key.get());
  return limit > 0 && limit <= 24 * 60 * 60 ? limit : kDefaultLoadTimeLimit;
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

// The load: the delegate of one NSURLConnection. It ends once: finished,
// failed, timed out or cancelled, and prints one line when it ends, except
// when its web view goes.

// The address of the load, "(none)" for a request without one.
std::string addressOf(id load) {
  auto const address = objcpp::textOf(as<NSString>(gAddress.get(load)));
  return address ? PrintableText(*address, kPrintedAddressCharacters) : "(none)";
}

void reportFailure(id load, const std::string& reason) {
  printLine("UIWebView: failed " + addressOf(load) + ": " +
            PrintableText(objcpp::fromUtf8(reason), kPrintedReasonCharacters));
}

void endLoad(id load) {
  gEnded.in(load) = objcpp::Bool{1};
  ns::Object::cancelPreviousPerformRequests(load);
  // The connection may be in the middle of telling us; it goes once the
  // current pass of the run loop is over.
  id const connection = std::exchange(gConnection.in(load), nullptr);
  if (connection != nullptr) as<ns::Object>(connection)->autorelease();
}

// Ends a load under way with a failure. GNUstep keeps a reference to a
// connection that failed, which only cancel gives up: without it, a
// connection refused after an earlier load in the same process is never
// freed.
void failLoad(id load, const std::string& reason) {
  if (gEnded.in(load)) return;
  reportFailure(load, reason);
  if (id const connection = gConnection.get(load)) as<ns::URLConnection>(connection)->cancel();
  endLoad(load);
}

// -connection:willSendRequest:redirectResponse: the answer sends the load to
// another address. GNUstep passes the Location header's text as it is, and
// a relative one ("/next") would go nowhere: it is resolved here against the
// address of the request it answers. The request keeps going through the
// connection, so that Foundation sends the store's cookies at every step.
id willSendRequest(id load, SEL, id, id request, id redirectResponse) {
  if (redirectResponse == nullptr || gEnded.in(load)) return request;
  if (++gRedirects.in(load) > kRedirectLimit) {
    failLoad(load, "too many redirects (more than " + std::to_string(kRedirectLimit) + ")");
    return nullptr;
  }
  auto* const asked = as<ns::URLRequest>(request);
  std::string const target = ResolveAddress(utf8Of(as<NSString>(gAddress.get(load))),
                                            utf8Of(asked->url()->relativeString()));
  auto const targetText = objcpp::makeString(objcpp::fromUtf8(target));
  gAddress.set(load, targetText.get());
  // A page may send the load on to the web's own addresses only.
  std::string const scheme = SchemeOf(target);
  if (scheme != "http" && scheme != "https") {
    failLoad(load, "redirected to an address that a page may not open");
    return nullptr;
  }
  auto const url = adopt(NSURL::alloc()->initWithString(targetText.get()));
  if (!url) {
    failLoad(load, "redirected to an address that cannot be read");
    return nullptr;
  }
  auto next = adopt(asked->mutableCopy());
  next->setURL(url.get());
  // The connection takes its own copy once this returns.
  return as<ns::Object>(toId(next.leak()))->autorelease();
}

// -connection:didReceiveResponse: the answer's head; the body follows. A
// load may be answered more than once (a multi-part answer): the last answer
// is the page. A Set-Cookie that Foundation cannot take raises before this is
// sent, and the load then finishes without a head.
void didReceiveResponse(id load, SEL, id, id response) {
  gStatus.in(load) = objcpp::isKindOf(response, ns::HTTPURLResponse::objcClass())
                         ? as<ns::HTTPURLResponse>(response)->statusCode()
                         : 0;
  gAnswered.in(load) = objcpp::Bool{1};
  gReceived.in(load) = 0;
  gBody.set(load, adopt(ns::MutableData::alloc()->init()).get());
}

// Counts every byte, keeps the first kKeptPageBytes; a page larger than
// kLargestPageBytes fails.
void didReceiveData(id load, SEL, id, id data) {
  if (gEnded.in(load)) return;
  if (gBody.get(load) == nullptr) gBody.set(load, adopt(ns::MutableData::alloc()->init()).get());
  auto* const body = as<ns::MutableData>(gBody.get(load));
  auto* const more = as<ns::Data>(data);
  NSUInteger const length = more->length();
  gReceived.in(load) += length;
  if (gReceived.in(load) > kLargestPageBytes) {
    return failLoad(load, "the page is larger than " + std::to_string(kLargestPageBytes >> 20) + " MiB");
  }
  NSUInteger const room = kKeptPageBytes - std::min<NSUInteger>(body->length(), kKeptPageBytes);
  if (room > 0 && length > 0) body->appendBytes(more->bytes(), std::min(room, length));
}

void didFinishLoading(id load, SEL, id) {
  if (gEnded.in(load)) return;
  if (!gAnswered.in(load)) {
    reportFailure(load, "the answer's head could not be read");
    return endLoad(load);
  }
  auto* const body = as<ns::Data>(gBody.get(load));
  std::size_t const kept = body != nullptr ? body->length() : 0;
  std::string_view const page(kept > 0 ? static_cast<const char*>(body->bytes()) : "", kept);
  printLine("UIWebView: loaded " + addressOf(load) + " status " +
            std::to_string(gStatus.in(load)) + ", " + std::to_string(gReceived.in(load)) +
            " bytes, title \"" + PrintableText(TitleOf(page), kPrintedTitleCharacters) + "\"");
  endLoad(load);
}

void didFail(id load, SEL, id, id error) {
  std::string const reason = utf8Of(as<ns::Error>(error)->localizedDescription());
  failLoad(load, reason.empty() ? "unknown error" : reason);
}

// -_loadTimeUp, from the run loop once the load's time is over.
void loadTimeUp(id load, SEL) {
  failLoad(load, "timed out after " + secondsText(loadTimeLimit()) + " s");
}

// Stops a load that is still running. The connection is released at once:
// this is never called from inside one of its callbacks.
void cancelLoad(id load, bool report) {
  if (load == nullptr || gEnded.in(load)) return;
  gEnded.in(load) = objcpp::Bool{1};
  ns::Object::cancelPreviousPerformRequests(load);
  if (id const connection = gConnection.get(load)) as<ns::URLConnection>(connection)->cancel();
  gConnection.clear(load);
  if (report) reportFailure(load, "cancelled");
}

void destructLoad(id load, SEL) {
  gConnection.clear(load);
  gAddress.clear(load);
  gBody.clear(load);
}

// -loadRequest: keeps the request and has the run loop start it. A load
// that has not started yet is replaced, one under way is cancelled.
void loadRequest(id self, SEL, id request) {
  ns::Object::cancelPreviousPerformRequests(self);
  cancelLoad(gLoad.get(self), true);
  gRequest.set(self, request);
  if (request == nullptr) return;
  as<ns::Object>(self)->performSelectorAfterDelay(own::startPendingLoad, nullptr, 0);
}

id request(id self, SEL) { return gRequest.get(self); }

// Ends a load that could not start.
void refuseLoad(id load, const std::string& reason) {
  reportFailure(load, reason);
  gEnded.in(load) = objcpp::Bool{1};
}

// -_startPendingLoad, from the run loop.
void startPendingLoad(id self, SEL) {
  id const request = gRequest.get(self);
  if (request == nullptr) return;
  auto const load = adopt(objcpp::send<id>(objcpp::send<id>(toId(gLoadClass), sel::alloc),
                                           sel::init));
  gLoad.set(self, load.get());
  ns::URL* const url = as<ns::URLRequest>(request)->url();
  if (url == nullptr) return refuseLoad(load.get(), "the request has no address");
  gAddress.set(load.get(), url->absoluteString());
  if (!isShownScheme(SchemeOf(utf8Of(url->absoluteString()))) ||
      !ns::URLConnection::canHandleRequest(as<NSURLRequest>(request))) {
    return refuseLoad(load.get(), "unsupported address");
  }
  // The time starts now; the connection may give up before it returns,
  // telling the load so.
  as<ns::Object>(load.get())->performSelectorAfterDelay(own::loadTimeUp, nullptr, loadTimeLimit());
  auto const connection = adopt(ns::URLConnection::alloc()->initWithRequest(
      as<NSURLRequest>(request), load.get()));
  if (gEnded.in(load.get())) return;
  if (!connection) {
    refuseLoad(load.get(), "this address cannot be loaded");
    return endLoad(load.get());
  }
  gConnection.set(load.get(), connection.get());
}

void destructWebView(id self, SEL) {
  cancelLoad(gLoad.get(self), false);
  gLoad.clear(self);
  gRequest.clear(self);
}

}  // namespace

void RegisterWebViewAndLoadClasses() {
  gLoadClass = objcpp::ClassBuilder("_UIWebViewLoad", NSObject::objcClass())
                   .ivar<ns::URLConnection*>(gConnection.name())
                   .ivar<NSString*>(gAddress.name())
                   .ivar<ns::MutableData*>(gBody.name())
                   .ivar<NSInteger>(gStatus.name())
                   .ivar<objcpp::Bool>(gAnswered.name())
                   .ivar<NSUInteger>(gReceived.name())
                   .ivar<NSInteger>(gRedirects.name())
                   .ivar<objcpp::Bool>(gEnded.name())
                   .method(own::connection_willSendRequest_redirectResponse, &willSendRequest)
                   .method(own::connection_didReceiveResponse, &didReceiveResponse)
                   .method(own::connection_didReceiveData, &didReceiveData)
                   .method(own::connectionDidFinishLoading, &didFinishLoading)
                   .method(own::connection_didFailWithError, &didFail)
                   .method(own::loadTimeUp, &loadTimeUp)
                   .method(sel::cxx_destruct, &destructLoad)
                   .registerClass();
  gConnection.bind(gLoadClass);
  gAddress.bind(gLoadClass);
  gBody.bind(gLoadClass);
  gStatus.bind(gLoadClass);
  gAnswered.bind(gLoadClass);
  gReceived.bind(gLoadClass);
  gRedirects.bind(gLoadClass);
  gEnded.bind(gLoadClass);

  Class const webView = objcpp::ClassBuilder::forView<UIWebView>(UIView::objcClass())
                            .ivar<NSURLRequest*>(gRequest.name())
                            .ivar<id>(gLoad.name())
                            .method(sel::loadRequest, &loadRequest)
                            .method(sel::request, &request)
                            .method(own::startPendingLoad, &startPendingLoad)
                            .method(sel::cxx_destruct, &destructWebView)
                            .registerClass();
  gRequest.bind(webView);
  gLoad.bind(webView);
}

}  // namespace uikit
