// Where a loader host finds the shared libraries of its build: the driver
// and the platform stand-ins the driver opens by their library names.
#pragma once

#include <string>

namespace qa::platform {

/// $QA_RUNTIME_DIR when set and not empty, else the runtime folder of the
/// build tree this loader was built in.
std::string runtimeFolder();

}  // namespace qa::platform
