#include "tests/support/isolation.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace zelk::testing {

namespace {
constexpr const char* kRootVariable = "ZELK_TEST_ISOLATION_ROOT";

void makeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error("cannot make " + path);
  }
}
}  // namespace

std::string IsolationRoot() {
  const char* root = std::getenv(kRootVariable);
  return root != nullptr ? root : "";
}

std::string UserDefaultsDirectory() { return IsolationRoot() + "/Defaults"; }
std::string UserLibraryDirectory() { return IsolationRoot() + "/Library"; }

std::string WriteGnustepConfig(const std::string& root) {
  makeDirectory(root + "/Defaults");
  makeDirectory(root + "/Library");
  makeDirectory(root + "/tmp");
  std::string const path = root + "/GNUstep.conf";
  std::ofstream config(path);
  config << "GNUSTEP_USER_CONFIG_FILE=\n"
         << "GNUSTEP_USER_DEFAULTS_DIR=" << root << "/Defaults\n"
         << "GNUSTEP_USER_DIR_LIBRARY=" << root << "/Library\n";
  if (!config.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

}  // namespace zelk::testing
