// The process-wide disk shader cache: its lock and its teardown. The cache
// files are opened on first use by the compile and link paths; nothing is
// open before then.
#include "core/glsl/DiskShaderCache.h"

#include <new>

namespace qa {
namespace {
std::recursive_mutex* gDiskCacheMutex = nullptr;
}  // namespace

void createDiskCacheMutex() {
  if (!gDiskCacheMutex) gDiskCacheMutex = new (std::nothrow) std::recursive_mutex;
}

std::recursive_mutex* diskCacheMutex() { return gDiskCacheMutex; }

void destroyShaderCache() {
  delete gDiskCacheMutex;
  gDiskCacheMutex = nullptr;
}

}  // namespace qa
