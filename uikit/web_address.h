// Addresses of the web, where Foundation's own handling falls short.
#pragma once

#include <string>
#include <string_view>

namespace uikit {

// The address that `reference` (a Location header's value: absolute, or
// relative as in "/next", "next", "?page=2", "//host/path") names when it is
// read against `base`, the absolute address of the request it answers, as
// RFC 3986 section 5.2 resolves references (dot segments removed, the
// scheme in lower case). GNUstep's NSURL keeps the base's query for a
// reference with a path of its own and leaves dot segments in.
std::string ResolveAddress(std::string_view base, std::string_view reference);

// The scheme of an absolute address in lower case; empty when it has none.
std::string SchemeOf(std::string_view address);

}  // namespace uikit
