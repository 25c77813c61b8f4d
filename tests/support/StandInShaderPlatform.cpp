// For tests of the hardware half without the shader compiler: a shader
// platform block builder installed before main, so hardware contexts attach
// as they do in the driver, where the compiler installs the real one at
// load. The block is a copy of the platform record; the first 32 bytes of a
// real block are the same.
#include "hw/ShaderPlatformHolder.h"

#include "device/PlatformRecords.h"

#include <new>

namespace qa {
namespace {

ShaderPlatformBlock* buildStandIn(const SkuFeatureTable* sku, const GtSystemInfo* gt, const PLATFORM& platform) {
  if (!sku || !gt)
    return nullptr;
  return reinterpret_cast<ShaderPlatformBlock*>(new (std::nothrow) PLATFORM(platform));
}

void destroyStandIn(ShaderPlatformBlock** slot) {
  delete reinterpret_cast<PLATFORM*>(*slot);
  *slot = nullptr;
}

const bool installed = [] {
  setShaderPlatformOps({buildStandIn, destroyStandIn});
  return true;
}();

} // namespace
} // namespace qa
