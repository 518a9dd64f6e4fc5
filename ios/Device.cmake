# The device build: an iPhone application bundle for iOS 10.3 and later on
# arm64, linked with Apple's UIKit and Foundation. Configure with
#   cmake -S . -B build-ios -G Xcode -DCMAKE_SYSTEM_NAME=iOS \
#         -DCMAKE_OSX_DEPLOYMENT_TARGET=10.3 -DZELK_DEVELOPMENT_TEAM=<team id>
# Linking needs Apple's SDK; on Linux, scripts/check-device-build.sh compiles
# the sources and runs this configuration against stand-in declarations.

include(${PROJECT_SOURCE_DIR}/cmake/PageAddress.cmake)
zelk_write_page_url(${CMAKE_CURRENT_BINARY_DIR}/zelk_page_url.cpp "${ZELK_PAGE_URL}" "https"
                    "On the device the page address must be an https address (App Transport Security)")

# The code takes the runtime's BOOL for bool and CGFloat for double, as on
# arm64: the architecture is fixed here, whatever the command line says.
if(CMAKE_OSX_ARCHITECTURES AND NOT CMAKE_OSX_ARCHITECTURES STREQUAL "arm64")
  message(FATAL_ERROR "The device build is for arm64 only, not '${CMAKE_OSX_ARCHITECTURES}'")
endif()

set(ZELK_BUNDLE_IDENTIFIER "com.example.zelk" CACHE STRING "Bundle identifier of the application")
set(ZELK_DEVELOPMENT_TEAM "" CACHE STRING "Apple development team that signs the application")

set(launch_screen ${PROJECT_SOURCE_DIR}/ios/LaunchScreen.storyboard)

add_executable(Zelk MACOSX_BUNDLE
  objcpp/class_builder.cpp
  objcpp/text.cpp
  app/app_delegate.cpp
  app/entry_point.cpp
  app/main.cpp
  app/registration.cpp
  app/saved_cookies.cpp
  app/zelk_view_controller.cpp
  ${CMAKE_CURRENT_BINARY_DIR}/zelk_page_url.cpp
  ${launch_screen}
)
target_include_directories(Zelk PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(Zelk PRIVATE -Wall -Wextra -Wpedantic)
target_link_libraries(Zelk PRIVATE "-framework UIKit" "-framework Foundation" objc)
set_source_files_properties(${launch_screen} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
set_target_properties(Zelk PROPERTIES
  OSX_ARCHITECTURES arm64
  MACOSX_BUNDLE_INFO_PLIST ${PROJECT_SOURCE_DIR}/ios/Info.plist.in
  MACOSX_BUNDLE_GUI_IDENTIFIER ${ZELK_BUNDLE_IDENTIFIER}
  MACOSX_BUNDLE_BUNDLE_NAME Zelk
  MACOSX_BUNDLE_SHORT_VERSION_STRING 1.0
  MACOSX_BUNDLE_BUNDLE_VERSION 1
  RESOURCE ${launch_screen}
  XCODE_ATTRIBUTE_ARCHS arm64
  XCODE_ATTRIBUTE_IPHONEOS_DEPLOYMENT_TARGET 10.3
  XCODE_ATTRIBUTE_TARGETED_DEVICE_FAMILY 1
  XCODE_ATTRIBUTE_PRODUCT_BUNDLE_IDENTIFIER ${ZELK_BUNDLE_IDENTIFIER}
  XCODE_ATTRIBUTE_DEVELOPMENT_TEAM "${ZELK_DEVELOPMENT_TEAM}"
  XCODE_ATTRIBUTE_CODE_SIGN_IDENTITY "iPhone Developer"
  XCODE_ATTRIBUTE_CLANG_ENABLE_OBJC_ARC NO
)
