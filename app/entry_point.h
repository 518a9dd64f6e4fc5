// The entry routine: hands the process's main thread to the application loop.
#pragma once

#include <string>
#include <vector>

class EntryPoint {
 public:
  EntryPoint() = default;

  // Runs the application loop with `arguments` (the process arguments after
  // the program's own path) and AppDelegate as the delegate class. Returns
  // only if the loop does, which it does not in normal operation.
  static void Main(const std::vector<std::u16string>& arguments);
};
