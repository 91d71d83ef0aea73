// Process start-up checks: the platform and a second running copy of the utility.
#pragma once

#include <string>
#include <string_view>

namespace q7::core {

// Whether the utility runs on this platform (every platform it is built for qualifies).
bool PlatformSupported();

// True when at least two running processes have an executable file named `name` (ignoring
// letter case). The caller counts as one of them, so true means another copy runs.
bool IsAlreadyRunning(std::string_view name);

// The file name (no folder) of this process's executable.
std::string OwnExecutableName();

// The file name part of an executable path as listed for a process: everything after the last
// slash or backslash, without the " (deleted)" mark of a replaced executable.
std::string ExecutableFileName(std::string_view path);

}  // namespace q7::core
