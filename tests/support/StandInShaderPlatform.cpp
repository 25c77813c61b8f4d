// For tests of the hardware half without the shader compiler: a shader
// platform block builder installed before main, so hardware contexts attach
// as they do in the driver, where the compiler installs the real one at
// load. The block holds a copy of the platform record and no compiler
// interface, so nothing is compiled for it.
#include "hw/ShaderPlatformHolder.h"

#include "core/glsl/ShaderPlatform.h"
#include "device/PlatformRecords.h"

#include <new>

namespace qa {
namespace {

ShaderPlatformBlock* buildStandIn(const SkuFeatureTable* sku, const GtSystemInfo* gt, const PLATFORM& platform) {
  if (!sku || !gt)
    return nullptr;
  ShaderPlatformBlock* block = new (std::nothrow) ShaderPlatformBlock{};
  if (block)
    block->platform = platform;
  return block;
}

void destroyStandIn(ShaderPlatformBlock** slot) {
  delete *slot;
  *slot = nullptr;
}

const bool installed = [] {
  setShaderPlatformOps({buildStandIn, destroyStandIn});
  return true;
}();

} // namespace
} // namespace qa
