// The title of an HTML page, as a browser shows it in its title bar.
#pragma once

#include <string>
#include <string_view>

namespace uikit {

// The text of the page's first <title> element: character references
// decoded, runs of HTML white space made one space, none at the ends. A title
// that is not closed runs to the end of `page`. Empty when the page has no
// title. The page is read as UTF-8.
std::u16string TitleOf(std::string_view page);

}  // namespace uikit
