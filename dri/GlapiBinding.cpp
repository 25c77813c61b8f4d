// Binding the platform GL dispatch layer.
#include "dri/GlapiBinding.h"

#include <cstdlib>
#include <dlfcn.h>

namespace qa::dri {
namespace {

void fallbackSetDispatch(void*) {}
unsigned int fallbackGetDispatchTableSize() { return 0; }
int fallbackAddDispatch(const char* const*, const char*) { return -1; }

GlapiFunctions gGlapi = {fallbackSetDispatch, fallbackGetDispatchTableSize, fallbackAddDispatch};

// Looks name up in handle; on a linker error installs fallback instead.
template <typename Fn>
bool lookUp(void* handle, const char* name, Fn& slot, Fn fallback) {
  void* symbol = dlsym(handle, name);
  if (dlerror() != nullptr) {
    slot = fallback;
    return false;
  }
  slot = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace

const GlapiFunctions& glapi() { return gGlapi; }

bool bindGlapi() {
  // The program itself; the handle stays open for the process.
  void* program = dlopen(nullptr, RTLD_NOW);
  if (!program) {
    gGlapi = {fallbackSetDispatch, fallbackGetDispatchTableSize, fallbackAddDispatch};
    return false;
  }
  dlerror();
  bool found = lookUp(program, "_glapi_set_dispatch", gGlapi.setDispatch, fallbackSetDispatch);
  found &= lookUp(program, "_glapi_get_dispatch_table_size", gGlapi.getDispatchTableSize,
                  fallbackGetDispatchTableSize);
  found &= lookUp(program, "_glapi_add_dispatch", gGlapi.addDispatch, fallbackAddDispatch);
  return found;
}

void releaseGlapiDispatch() { gGlapi.setDispatch(nullptr); }

}  // namespace qa::dri
