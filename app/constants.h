// The application's fixed texts.
#pragma once

#include <string_view>

namespace zelk {

// The key in the standard user defaults under which the saved cookie list is
// kept.
inline constexpr std::u16string_view CookieListKey = u"ZelkSavedCookies";

// The two texts stored for a cookie's secure flag. The cookie constructor
// reads the secure entry on its own terms: the device's documentation says
// any value marks a cookie secure, its open-source Foundation takes any
// non-empty text as secure, and GNUstep reads the text as a truth value.
// "TRUE" is secure to all three; the empty text is the one value that none of
// them takes as secure, so a cookie that was not secure comes back not secure.
inline constexpr std::u16string_view SecureFlagTrueText = u"TRUE";
inline constexpr std::u16string_view SecureFlagFalseText = u"";

}  // namespace zelk
