// UIWebView: loads a page through Foundation's URL loading and reports it in
// one line on stdout, so that a person sees what the screen would show.
//
// loadRequest: keeps the request and returns at once; the load starts from
// the run loop after the current callback has returned, as on the device.
// It goes through NSURLConnection on the main thread's run loop, so that
// Foundation sends the cookies of the shared store with the request and
// stores the cookies that the page sets: the web view itself never touches a
// cookie.
#include "uikit/foundation_extras.h"
#include "uikit/internal.h"
#include "uikit/standin.h"

#include "objcpp/text.h"

#include <cstdio>
#include <string>
#include <string_view>

using objcpp::adopt;
using objcpp::as;
using objcpp::toId;

namespace uikit {

namespace sel {
inline const Selector startPendingLoad{"_startPendingLoad"};
inline const Selector connection_didReceiveResponse{"connection:didReceiveResponse:"};
inline const Selector connection_didReceiveData{"connection:didReceiveData:"};
inline const Selector connectionDidFinishLoading{"connectionDidFinishLoading:"};
inline const Selector connection_didFailWithError{"connection:didFailWithError:"};
}  // namespace sel

namespace {

// UIWebView's instance variables: the request last given, and the load under
// way (or the last one).
StrongSlot gRequest{"_request"};
StrongSlot gLoad{"_load"};

// The load's: its connection while it runs, the address it reports, the
// answer's status and body.
StrongSlot gConnection{"_connection"};
StrongSlot gAddress{"_address"};
StrongSlot gBody{"_body"};
IvarSlot<NSInteger> gStatus{"_status"};
IvarSlot<objcpp::Bool> gEnded{"_ended"};

Class gLoadClass = nullptr;

std::string utf8Of(NSString* text) {
  auto const characters = objcpp::textOf(text);
  return characters ? objcpp::toUtf8(*characters) : std::string();
}

void printLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

char lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `needle` (lower case) first occurs in `text` at or after `from`,
// whatever the case of `text`.
std::size_t findIgnoringCase(std::string_view text, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lowered(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool isHtmlSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r'; }

void appendCodePoint(std::u16string& out, char32_t c) {
  if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// The character reference at the start of `text` ("&amp;", "&#233;",
// "&#xE9;"): how many characters it takes, 0 when it is none we know.
std::size_t decodeReference(std::u16string_view text, std::u16string& out) {
  static const struct {
    std::u16string_view name;
    char16_t character;
  } kNamed[] = {{u"&amp;", u'&'}, {u"&lt;", u'<'},  {u"&gt;", u'>'},
                {u"&quot;", u'"'}, {u"&apos;", u'\''}, {u"&nbsp;", u'\u00A0'}};
  for (const auto& named : kNamed) {
    if (text.substr(0, named.name.size()) == named.name) {
      out += named.character;
      return named.name.size();
    }
  }
  if (text.size() < 4 || text[1] != u'#') return 0;
  bool const hex = text[2] == u'x' || text[2] == u'X';
  std::size_t i = hex ? 3 : 2;
  char32_t value = 0;
  std::size_t const firstDigit = i;
  for (; i < text.size() && i < firstDigit + 8; ++i) {
    char16_t const c = text[i];
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (hex && c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    if (hex && c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
  }
  if (i == firstDigit || i >= text.size() || text[i] != u';') return 0;
  appendCodePoint(out, value);
  return i + 1;
}

// The text of the page's <title> element as a browser shows it: character
// references decoded, runs of white space made one space, none at the ends.
// Empty when the page has no title. The page is read as UTF-8.
std::u16string titleOf(std::string_view page) {
  std::size_t open = findIgnoringCase(page, "<title", 0);
  while (open != std::string_view::npos) {
    std::size_t const after = open + 6;
    if (after < page.size() && (page[after] == '>' || page[after] == '/' ||
                                isHtmlSpace(static_cast<unsigned char>(page[after])))) {
      break;
    }
    open = findIgnoringCase(page, "<title", after);
  }
  if (open == std::string_view::npos) return {};
  std::size_t const start = page.find('>', open);
  if (start == std::string_view::npos) return {};
  std::size_t const end = findIgnoringCase(page, "</title", start + 1);
  std::u16string const raw =
      objcpp::fromUtf8(page.substr(start + 1, end == std::string_view::npos ? std::string_view::npos
                                                                           : end - start - 1));
  std::u16string decoded;
  for (std::size_t i = 0; i < raw.size();) {
    std::size_t const taken = raw[i] == u'&' ? decodeReference(std::u16string_view(raw).substr(i), decoded) : 0;
    if (taken > 0) {
      i += taken;
    } else {
      decoded += raw[i++];
    }
  }
  std::u16string title;
  bool pendingSpace = false;
  for (char16_t const c : decoded) {
    if (isHtmlSpace(c)) {
      pendingSpace = !title.empty();
      continue;
    }
    if (pendingSpace) title += u' ';
    pendingSpace = false;
    title += c;
  }
  return title;
}

// Whether the web view loads addresses of `scheme`: the web's own, local
// files and the built-in pages. GNUstep's URL loading has protocols for more
// (its FTP protocol crashes the process when the server refuses), which a web
// view does not show.
bool isShownScheme(std::string scheme) {
  for (char& c : scheme) c = lowered(c);
  for (const char* shown : {"http", "https", "file", "about", "data"}) {
    if (scheme == shown) return true;
  }
  return false;
}

// The load: the delegate of one NSURLConnection. It ends once: finished,
// failed or cancelled, and prints one line when it ends, except when its web
// view goes.

// The address of the load, "(none)" for a request without one.
std::string addressOf(id load) {
  id const address = gAddress.get(load);
  return address != nullptr ? utf8Of(as<NSString>(address)) : "(none)";
}

void endLoad(id load) {
  gEnded.in(load) = objcpp::Bool{1};
  // The connection is in the middle of telling us; it goes once the current
  // pass of the run loop is over.
  id const connection = std::exchange(gConnection.in(load), nullptr);
  if (connection != nullptr) as<ns::Object>(connection)->autorelease();
}

// -connection:didReceiveResponse: the answer's head; the body follows. A
// load may be answered more than once (a multi-part answer): the last answer
// is the page. A Set-Cookie that Foundation cannot take raises before this is
// sent; the load then goes on without a status, and reports 0.
void didReceiveResponse(id load, SEL, id, id response) {
  gStatus.in(load) = objcpp::isKindOf(response, ns::HTTPURLResponse::objcClass())
                         ? as<ns::HTTPURLResponse>(response)->statusCode()
                         : 0;
  gBody.set(load, adopt(ns::MutableData::alloc()->init()).get());
}

void didReceiveData(id load, SEL, id, id data) {
  if (gBody.get(load) == nullptr) gBody.set(load, adopt(ns::MutableData::alloc()->init()).get());
  as<ns::MutableData>(gBody.get(load))->appendData(as<ns::Data>(data));
}

void didFinishLoading(id load, SEL, id) {
  if (gEnded.in(load)) return;
  auto* const body = as<ns::Data>(gBody.get(load));
  std::size_t const length = body != nullptr ? body->length() : 0;
  std::string_view const page(length > 0 ? static_cast<const char*>(body->bytes()) : "", length);
  printLine("UIWebView: loaded " + addressOf(load) + " status " +
            std::to_string(gStatus.in(load)) + ", " + std::to_string(length) + " bytes, title \"" +
            objcpp::toUtf8(titleOf(page)) + "\"");
  endLoad(load);
}

void reportFailure(id load, const std::string& reason) {
  printLine("UIWebView: failed " + addressOf(load) + ": " + reason);
}

void didFail(id load, SEL, id, id error) {
  if (gEnded.in(load)) return;
  std::string const reason = utf8Of(as<ns::Error>(error)->localizedDescription());
  reportFailure(load, reason.empty() ? "unknown error" : reason);
  // GNUstep keeps a reference to a connection that failed, which only cancel
  // gives up: without it, a connection refused after an earlier load in the
  // same process is never freed.
  if (id const connection = gConnection.get(load)) as<ns::URLConnection>(connection)->cancel();
  endLoad(load);
}

// Stops a load that is still running. The connection is released at once:
// this is never called from inside one of its callbacks.
void cancelLoad(id load, bool report) {
  if (load == nullptr || gEnded.in(load)) return;
  gEnded.in(load) = objcpp::Bool{1};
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
  as<ns::Object>(self)->performSelectorAfterDelay(sel::startPendingLoad, nullptr, 0);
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
  auto const load = adopt(objcpp::send<id>(objcpp::send<id>(toId(gLoadClass), objcpp::sel::alloc),
                                           objcpp::sel::init));
  gLoad.set(self, load.get());
  ns::URL* const url = as<ns::URLRequest>(request)->url();
  if (url == nullptr) return refuseLoad(load.get(), "the request has no address");
  gAddress.set(load.get(), url->absoluteString());
  if (!isShownScheme(utf8Of(url->scheme())) ||
      !ns::URLConnection::canHandleRequest(as<NSURLRequest>(request))) {
    return refuseLoad(load.get(), "unsupported address");
  }
  // The connection may give up before it returns, telling the load so.
  auto const connection = adopt(ns::URLConnection::alloc()->initWithRequest(
      as<NSURLRequest>(request), load.get()));
  if (gEnded.in(load.get())) return;
  if (!connection) return refuseLoad(load.get(), "this address cannot be loaded");
  gConnection.set(load.get(), connection.get());
}

void destructWebView(id self, SEL) {
  cancelLoad(gLoad.get(self), false);
  gLoad.clear(self);
  gRequest.clear(self);
}

}  // namespace

void RegisterWebViewClasses() {
  namespace s = objcpp::sel;
  gLoadClass = objcpp::ClassBuilder("_UIWebViewLoad", NSObject::objcClass())
                   .ivar<ns::URLConnection*>(gConnection.name())
                   .ivar<NSString*>(gAddress.name())
                   .ivar<ns::MutableData*>(gBody.name())
                   .ivar<NSInteger>(gStatus.name())
                   .ivar<objcpp::Bool>(gEnded.name())
                   .method(sel::connection_didReceiveResponse, &didReceiveResponse)
                   .method(sel::connection_didReceiveData, &didReceiveData)
                   .method(sel::connectionDidFinishLoading, &didFinishLoading)
                   .method(sel::connection_didFailWithError, &didFail)
                   .method(s::cxx_destruct, &destructLoad)
                   .registerClass();
  gConnection.bind(gLoadClass);
  gAddress.bind(gLoadClass);
  gBody.bind(gLoadClass);
  gStatus.bind(gLoadClass);
  gEnded.bind(gLoadClass);

  Class const webView = objcpp::ClassBuilder::forView<UIWebView>(UIView::objcClass())
                            .ivar<NSURLRequest*>(gRequest.name())
                            .ivar<id>(gLoad.name())
                            .method(s::loadRequest, &loadRequest)
                            .method(uikit::sel::request, &request)
                            .method(sel::startPendingLoad, &startPendingLoad)
                            .method(s::cxx_destruct, &destructWebView)
                            .registerClass();
  gRequest.bind(webView);
  gLoad.bind(webView);
}

}  // namespace uikit
