// Every test process runs with GNUstep's per-user state (user defaults, the
// cookie jar, temporary files) in a folder of its own, made for it and removed
// after it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace zelk::testing {

// The folder that holds this process's GNUstep state. Empty outside an
// isolated process.
std::string IsolationRoot();

// Where GNUstep keeps the user defaults and the cookie jar for this process.
std::string UserDefaultsDirectory();
std::string UserLibraryDirectory();

// Writes `GNUstep.conf` into `root` and makes the folders it names; gives the
// file's path. Used for this process and for processes that a test starts.
std::string WriteGnustepConfig(const std::string& root);

// The whole of a file, such as one of GNUstep's state files; empty when it
// cannot be read.
std::string ReadFile(const std::string& path);

// The processes whose environment holds the entry `variable` ("NAME=value")
// exactly and, when `command` is given, whose command name is `command`.
std::vector<pid_t> ProcessesWith(const std::string& variable, const std::string& command = "");

// Ends `processes`: asked first, then forced where one still runs after
// `grace`. An ended process that nobody has reaped yet counts as gone.
void StopProcesses(const std::vector<pid_t>& processes, std::chrono::milliseconds grace);

// Runs this program again as a child whose GNUstep state lives in a new
// folder under /tmp named after `prefix`, waits for it, ends what GNUstep
// started for that folder (its notification daemon outlives its clients),
// removes the folder and gives the child's exit status.
int RunIsolated(char** argv, const std::string& prefix);

}  // namespace zelk::testing
