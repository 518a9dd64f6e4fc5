// Process start-up: registers the application's classes, then runs the entry
// routine inside an autorelease pool.
#include "app/entry_point.h"
#include "app/registration.h"
#include "objcpp/autorelease_pool.h"
#include "objcpp/text.h"

#include <string>
#include <vector>

int main(int argc, char* argv[]) {
  zelk::RegisterApplicationClasses();

  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(objcpp::fromUtf8(argv[i]));

  {
    objcpp::AutoreleasePool const pool;
    EntryPoint::Main(arguments);
  }
  return 0;
}
