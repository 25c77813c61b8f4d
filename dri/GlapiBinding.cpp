// Binding the platform GL dispatch layer.
#include "dri/GlapiBinding.h"

#include "core/dispatch/GlapiRegistration.h"

#include <dlfcn.h>
#include <mutex>

namespace qa::dri {
namespace {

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

// The program's symbols do not change while it runs, so one look-up
// serves every screen; later screens find the record as it was written.
bool lookUpGlapi() {
  const GlapiPlatform fallbacks = glapiFallbacks();
  GlapiPlatform platform = fallbacks;
  // The program itself; the handle stays open for the process.
  void* program = dlopen(nullptr, RTLD_NOW);
  if (!program) return false;
  dlerror();
  bool found = lookUp(program, "_glapi_set_dispatch", platform.setDispatch, fallbacks.setDispatch);
  found &= lookUp(program, "_glapi_get_dispatch_table_size", platform.getDispatchTableSize,
                  fallbacks.getDispatchTableSize);
  found &= lookUp(program, "_glapi_add_dispatch", platform.addDispatch, fallbacks.addDispatch);
  setGlapiPlatform(platform);
  return found;
}

}  // namespace

bool bindGlapi() {
  static std::once_flag once;
  static bool found = false;
  std::call_once(once, [] { found = lookUpGlapi(); });
  return found;
}

void releaseGlapiDispatch() { glapiPlatform().setDispatch(nullptr); }

}  // namespace qa::dri
