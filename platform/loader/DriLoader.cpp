// The platform's DRI loader: loading the driver and walking its records.
#include "platform/loader/DriLoader.h"

#include "platform/loader/RuntimeFolder.h"

#include <cstring>
#include <dlfcn.h>

namespace qa::platform {

// Keeps one driver library open and hands out the records its entry point returns. load() drops
// any earlier library first, and a failed load leaves nothing loaded.
std::string DriLoader::defaultDriverPath() { return runtimeFolder() + "/qa7m2_dri.so.1"; }

bool DriLoader::load(const std::string& path) {
  unload();
  // RTLD_NOW makes unresolved symbols fail here, where dlerror() can report them, and not at a
  // later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    error_ = dlerror();
    return false;
  }
  auto entry = reinterpret_cast<DriGetExtensionsFn>(dlsym(handle_, "__driDriverGetExtensions_w5k1"));
  if (!entry) {
    error_ = "the driver has no __driDriverGetExtensions_w5k1";
    unload();
    return false;
  }
  extensions_ = entry();
  return true;
}

// Records and symbols live in the library, so pointers obtained earlier must not be used after
// this.
void DriLoader::unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  extensions_ = nullptr;
}

const DriExtension* DriLoader::findDriverExtension(const char* name) const {
  return findExtension(extensions_, name);
}

void* DriLoader::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

const DriExtension* findExtension(const DriExtension* const* list, const char* name) {
  for (; list && *list; ++list)
    if (std::strcmp((*list)->name, name) == 0) return *list;
  return nullptr;
}

}  // namespace qa::platform
