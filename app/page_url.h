// The address of the one page the application shows. It is built in: each
// application program links the definition made for it from its build
// setting (see zelk_add_application in app/CMakeLists.txt).
#pragma once

#include <string_view>

namespace zelk {

extern const std::u16string_view BuiltInPageUrl;

}  // namespace zelk
