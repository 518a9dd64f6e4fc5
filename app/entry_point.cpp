#include "app/entry_point.h"

#include "app/app_delegate.h"
#include "objcpp/text.h"

void EntryPoint::Main(const std::vector<std::u16string>& arguments) {
  // The loop gets the arguments as C strings, ended by a null entry; they
  // stay alive until it returns.
  std::vector<std::string> utf8;
  utf8.reserve(arguments.size());
  for (const std::u16string& argument : arguments) utf8.push_back(objcpp::toUtf8(argument));
  std::vector<char*> vector;
  vector.reserve(utf8.size() + 1);
  for (std::string& argument : utf8) vector.push_back(argument.data());
  vector.push_back(nullptr);

  // The loop creates the delegate from the name its class is registered under.
  auto const delegateClassName = objcpp::makeString(objcpp::fromUtf8(AppDelegate::objcClassName));
  UIApplicationMain(static_cast<int>(arguments.size()), vector.data(), nullptr,
                    delegateClassName.get());
}
