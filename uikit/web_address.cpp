/*
 * Resolves a reference against a base address by splitting both into scheme, authority, path,
 * query and fragment, then taking each part from one or the other. ResolveAddress picks the parts,
 * cleans paths with removeDotSegments, uses merge for relative paths, and joins the parts again
 * with their delimiters. split relies on SchemeOf, so text without a valid scheme keeps its colon
 * in the path.
 */
#include "uikit/web_address.h"

#include <optional>

namespace uikit {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An address split as RFC 3986 appendix B splits it.
struct Components {
  std::string scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

Components split(std::string_view text) {
  Components parts;
  parts.scheme = SchemeOf(text);
  // SchemeOf changes only letter case, so its size still matches the text it came from.
  if (!parts.scheme.empty()) text.remove_prefix(parts.scheme.size() + 1);
  // The fragment is cut before the query, so "a#b?c" gives fragment "b?c" and path "a".
  if (std::size_t const hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (std::size_t const question = text.find('?'); question != std::string_view::npos) {
    parts.query = std::string(text.substr(question + 1));
    text = text.substr(0, question);
  }
  if (text.substr(0, 2) == "//") {
    std::size_t const slash = text.find('/', 2);
    // The length is slash - 2 because the authority starts at 2, and npos still means to the end:
    // "//h/p" gives authority "h" and path "/p".
    parts.authority = std::string(text.substr(2, slash == std::string_view::npos ? slash : slash - 2));
    text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
  }
  parts.path = std::string(text);
  return parts;
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  auto dropLastSegment = [&out] {
    std::size_t const slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      // Only two characters go, so the input keeps its leading slash, as in "/./x" becoming "/x".
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../") {
      in.remove_prefix(3);
      // With out "/a/b" and in "/../c", in becomes "/c" and out becomes "/a".
      dropLastSegment();
    } else if (in == "/..") {
      in = "/";
      dropLastSegment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // The search starts at 1 so that a leading slash moves with its segment: "/a/b" moves "/a".
      std::size_t const next = in.find('/', 1);
      out += in.substr(0, next);
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

// RFC 3986 section 5.2.3.
std::string merge(const Components& base, const std::string& path) {
  if (base.authority && base.path.empty()) return "/" + path;
  std::size_t const slash = base.path.rfind('/');
  // Keeps the base path through its last slash: base "/a/b" with "c" gives "/a/c".
  return (slash == std::string::npos ? std::string() : base.path.substr(0, slash + 1)) + path;
}

}  // namespace

std::string SchemeOf(std::string_view address) {
  std::size_t const colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(address[0])) return {};
  std::string scheme;
  for (char const c : address.substr(0, colon)) {
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return scheme;
}

// RFC 3986 section 5.2.2, strict.
std::string ResolveAddress(std::string_view base, std::string_view reference) {
  Components const b = split(base);
  Components const r = split(reference);
  Components t;
  if (!r.scheme.empty()) {
    t = r;
    t.path = removeDotSegments(r.path);
  } else {
    t.scheme = b.scheme;
    if (r.authority) {
      t.authority = r.authority;
      t.path = removeDotSegments(r.path);
      t.query = r.query;
    } else {
      t.authority = b.authority;
      if (r.path.empty()) {
        t.path = b.path;
        t.query = r.query ? r.query : b.query;
      } else {
        t.path = removeDotSegments(r.path[0] == '/' ? r.path : merge(b, r.path));
        t.query = r.query;
      }
    }
  }
  // The fragment always comes from the reference, even when it is absent.
  t.fragment = r.fragment;
  std::string out;
  if (!t.scheme.empty()) out += t.scheme + ":";
  if (t.authority) out += "//" + *t.authority;
  out += t.path;
  if (t.query) out += "?" + *t.query;
  if (t.fragment) out += "#" + *t.fragment;
  return out;
}

}  // namespace uikit
