// The interface record of the back-end compiler library. The library is
// opened on the first compile that needs it.
#include "core/glsl/BackendInterface.h"

#include <dlfcn.h>

namespace qa {
namespace {

struct VxcInterface {
  void* library;
  void (*destroy)();
};

VxcInterface* gVxcInterface = nullptr;

}  // namespace

void destroyVxcInterface() {
  if (!gVxcInterface) return;
  if (gVxcInterface->library) {
    if (gVxcInterface->destroy) gVxcInterface->destroy();
    dlclose(gVxcInterface->library);
  }
  delete gVxcInterface;
  gVxcInterface = nullptr;
}

}  // namespace qa
