// The loader host's runtime folder, and a host started without a library
// path starting again with one.
//
// The driver opens the buffer-manager library and the back end by their
// library names, as it does when they are installed; here they live only in
// the build's runtime folder. A test program or benchmark started by hand
// has no LD_LIBRARY_PATH, so before anything is loaded the host executes
// itself once more with LD_LIBRARY_PATH (and QA_RUNTIME_DIR) naming that
// folder. A library path in the environment, even an empty one, is left
// alone: it is how a run picks other libraries or hides some.
#include "platform/loader/RuntimeFolder.h"

#include <cstdlib>
#include <unistd.h>

namespace qa::platform {
namespace {

constexpr const char* kBuildRuntimeFolder = QA_RUNTIME_DIR;

/// The dynamic linker of this process has a library path of its own:
/// LD_LIBRARY_PATH is set, even to nothing.
bool libraryPathGiven() { return std::getenv("LD_LIBRARY_PATH") != nullptr; }

/// Runs before the host's own constructors and main; glibc hands the
/// program's arguments to the functions of .init_array.
void startWithRuntimeFolder(int, char** argv, char**) {
  if (libraryPathGiven() || !argv || !argv[0]) return;
  const std::string folder = runtimeFolder();
  if (setenv("LD_LIBRARY_PATH", folder.c_str(), 1) != 0) return;
  if (setenv("QA_RUNTIME_DIR", folder.c_str(), 1) != 0) return;
  execv("/proc/self/exe", argv);
  // Still here: the program runs on without the folder and says so when a
  // library is missing.
  unsetenv("LD_LIBRARY_PATH");
}

__attribute__((section(".init_array"), used)) void (*const kStartWithRuntimeFolder)(int, char**, char**) =
    startWithRuntimeFolder;

}  // namespace

std::string runtimeFolder() {
  const char* dir = std::getenv("QA_RUNTIME_DIR");
  return dir && *dir ? dir : kBuildRuntimeFolder;
}

}  // namespace qa::platform
