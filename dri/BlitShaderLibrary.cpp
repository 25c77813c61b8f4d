// The screen device's library of internal blit shaders.
#include "dri/BlitShaderLibrary.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "dri/ScreenDevice.h"

#include <new>

namespace qa {

bool BlitShaderLibrary::create(ScreenDevice& device) {
  device.blitShaders = new (std::nothrow) BlitShaderLibrary;
  return device.blitShaders != nullptr;
}

void BlitShaderLibrary::release(ScreenDevice& device) {
  if (!device.blitShaders) return;
  std::lock_guard<std::recursive_mutex> lock(device.blitShaders->mutex);
  // No program is ever compiled into a slot yet; a released slot is empty.
  for (BlitShaderSlot& slot : device.blitShaders->slots) slot = BlitShaderSlot{};
}

void BlitShaderLibrary::destroy(ScreenDevice& device) {
  delete device.blitShaders;
  device.blitShaders = nullptr;
}

bool BlitShaderLibrary::hasTemplate(uint32_t id) { return id < kSlotCount && id != 62 && id != 63; }

// An id becomes a program through its shader template and the compile of
// its one fragment variant; both arrive with the internal-blit engine, so
// until then no id can be built and every slot stays empty.
bool BlitShaderLibrary::build(GlContext*, uint32_t) { return false; }

bool BlitShaderLibrary::buildAll(GlContext* ctx) {
  if (!settings().OGL_enableEarlyBlitShadersCompilation) return true;
  BlitShaderLibrary* library = ctx->screenDevice ? ctx->screenDevice->blitShaders : nullptr;
  if (!library) return false;
  for (uint32_t id = 0; id < kSlotCount; ++id) {
    if (!hasTemplate(id)) continue;
    std::lock_guard<std::recursive_mutex> lock(library->mutex);
    if (library->slots[id].pixelShaderOutput) continue;
    if (!build(ctx, id)) return false;
  }
  return true;
}

}  // namespace qa
