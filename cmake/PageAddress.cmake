# The page address built into the application, checked and written as a C++
# source. Used by the Linux build (app/CMakeLists.txt) and the device build
# (ios/Device.cmake).

# zelk_write_page_url(<source> <address> <schemes> <rule>): writes <source>,
# the definition of the built-in page address. Stops the configuration unless
# <address> starts with one of <schemes> (a regular expression, as "https?")
# and holds no space, quote, backslash or line break: a quote or backslash
# would break the generated string, a space would be built in as it is.
# <rule> says which schemes are taken, in the message.
function(zelk_write_page_url source address schemes rule)
  if(NOT address MATCHES "^(${schemes})://[^ \t\r\n\"\\\\]+$")
    message(FATAL_ERROR "${rule}, without spaces, quotes or backslashes: '${address}'")
  endif()
  set(ZELK_APPLICATION_PAGE_URL "${address}")
  configure_file(${PROJECT_SOURCE_DIR}/app/page_url.cpp.in ${source} @ONLY)
endfunction()
