// The screen device's library of internal blit shaders.
#include "dri/BlitShaderLibrary.h"

#include "dri/ScreenDevice.h"

#include <new>

namespace qa {

bool BlitShaderLibrary::create(ScreenDevice& device) {
  device.blitShaders = new (std::nothrow) BlitShaderLibrary;
  return device.blitShaders != nullptr;
}

void BlitShaderLibrary::release(ScreenDevice& device) {
  if (!device.blitShaders) return;
  std::lock_guard<std::mutex> lock(device.blitShaders->mutex);
  // No program is ever compiled into a slot yet; a released slot is empty.
  for (void*& slot : device.blitShaders->slots) slot = nullptr;
}

void BlitShaderLibrary::destroy(ScreenDevice& device) {
  delete device.blitShaders;
  device.blitShaders = nullptr;
}

}  // namespace qa
