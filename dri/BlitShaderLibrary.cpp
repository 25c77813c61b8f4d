// The screen device's library of internal blit shaders.
#include "dri/BlitShaderLibrary.h"

#include "core/context/DriverMutexes.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "dri/ScreenDevice.h"
#include "hw/blit/BlitShaderIds.h"

#include <new>

namespace qa {
namespace {

// One set of operations serves the libraries of all devices. The pointer is kept, not the
// contents, so the installed object must outlive its use here.
const BlitShaderProgramOps* gProgramOps = nullptr;

BlitShaderLibrary* libraryOf(GlContext* ctx) {
  return ctx && ctx->screenDevice ? ctx->screenDevice->blitShaders : nullptr;
}

/// Empties a slot, giving its program back first.
void releaseSlot(BlitShaderSlot& slot) {
  // variantCache marks a slot that holds a program. It is cleared below, so releasing an emptied
  // slot again gives nothing back twice, and destroy may follow release.
  if (slot.variantCache && gProgramOps)
    gProgramOps->release(slot);
  slot.pixelShaderOutput.store(nullptr, std::memory_order_relaxed);
  slot.variantCache = nullptr;
  slot.stageOutputFields = nullptr;
}

} // namespace

void BlitShaderLibrary::setProgramOps(const BlitShaderProgramOps* ops) { gProgramOps = ops; }

bool BlitShaderLibrary::create(ScreenDevice& device) {
  // The nothrow form makes exhausted memory a null pointer, which the return value reports. The
  // old pointer is overwritten, so the device must not own a library at this point.
  device.blitShaders = new (std::nothrow) BlitShaderLibrary;
  return device.blitShaders != nullptr;
}

// The library itself stays in place with empty slots, so a later get can build them again.
void BlitShaderLibrary::release(ScreenDevice& device) {
  if (!device.blitShaders)
    return;
  std::lock_guard<std::recursive_mutex> lock(device.blitShaders->mutex);
  for (BlitShaderSlot& slot : device.blitShaders->slots)
    releaseSlot(slot);
}

// Takes no lock, because the mutex is deleted along with the library: no other thread may still be
// using it. Slots are emptied from the last to the first, and a second call finds null and
// returns.
void BlitShaderLibrary::destroy(ScreenDevice& device) {
  if (!device.blitShaders)
    return;
  for (size_t id = kSlotCount; id-- > 0;)
    releaseSlot(device.blitShaders->slots[id]);
  delete device.blitShaders;
  device.blitShaders = nullptr;
}

bool BlitShaderLibrary::hasTemplate(uint32_t id) { return blitShaderHasTemplate(id); }

bool BlitShaderLibrary::build(GlContext* ctx, uint32_t id) {
  BlitShaderLibrary* library = libraryOf(ctx);
  // An id without template can never be built: it is refused here, before
  // any program operation sees it.
  if (!hasTemplate(id) || !library || !gProgramOps)
    return false;
  return gProgramOps->build(ctx, id, library->slots[id]);
}

bool BlitShaderLibrary::get(GlContext* ctx, uint32_t id, void** outVariantCache, void** outPixelShaderOutput,
                            void** outStageOutputFields) {
  BlitShaderLibrary* library = libraryOf(ctx);
  if (!library || id >= kSlotCount)
    return false;
  BlitShaderSlot& slot = library->slots[id];
  // The acquire load pairs with the release store of a build, so a non-null program guarantees
  // that the slot's other words are visible too.
  void* program = slot.pixelShaderOutput.load(std::memory_order_acquire);
  if (!program) {
    DriverMutexLock shaderLock(globalShaderMutex);
    std::lock_guard<std::recursive_mutex> lock(library->mutex);
    // Another thread may have built the id while this one waited for the two mutexes; without this
    // second look it would be built twice.
    program = slot.pixelShaderOutput.load(std::memory_order_acquire);
    if (!program && build(ctx, id))
      program = slot.pixelShaderOutput.load(std::memory_order_acquire);
  }
  // The other words are read only once the program word says they are
  // published: an empty slot may be mid-build on another thread.
  if (outVariantCache)
    *outVariantCache = program ? slot.variantCache : nullptr;
  if (outPixelShaderOutput && outStageOutputFields) {
    *outPixelShaderOutput = program;
    *outStageOutputFields = program ? slot.stageOutputFields : nullptr;
  }
  return program != nullptr;
}

bool BlitShaderLibrary::buildAll(GlContext* ctx) {
  if (!settings().OGL_enableEarlyBlitShadersCompilation)
    return true;
  BlitShaderLibrary* library = libraryOf(ctx);
  if (!library)
    return false;
  for (uint32_t id = 0; id < kSlotCount; ++id) {
    if (!hasTemplate(id))
      continue;
    // Both locks end with each iteration, so other threads can get in between two builds instead
    // of waiting for the whole run.
    DriverMutexLock shaderLock(globalShaderMutex);
    std::lock_guard<std::recursive_mutex> lock(library->mutex);
    // A slot that get has already filled is left alone, since building over it would lose its
    // program.
    if (library->slots[id].pixelShaderOutput.load(std::memory_order_acquire))
      continue;
    if (!build(ctx, id))
      return false;
  }
  return true;
}

} // namespace qa
