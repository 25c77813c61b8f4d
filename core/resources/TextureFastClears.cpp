// The resolves of colour fast clears that wait in texture memory.
#include "core/resources/TextureFastClears.h"

#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/blit/surface/AuxRecords.h"
#include "hw/rectops/ColorFastClear.h"

#include <cstdlib>
#include <mutex>

namespace qa {
namespace {

/// Surfaces taken off a resolve list in one pass; a list holding more is
/// walked again.
constexpr uint32_t kResolvesPerPass = 16;

/// Unlinks \p node from \p storage's resolve list (the caller holds
/// surfaceListMutex); the pending flag goes once the list is empty.
void unlinkResolveNode(TextureStorage& storage, TextureListNode* node) {
  if (node->prev)
    node->prev->next = node->next;
  else
    storage.resolveSurfaces = node->next;
  if (node->next)
    node->next->prev = node->prev;
  if (!storage.resolveSurfaces)
    storage.flags[kStorageResolvePendingFlag] = 0;
  std::free(node);
}

/// Takes up to kResolvesPerPass surfaces with a pending fast clear, other
/// than \p kept, off \p storage's resolve list into \p out; their count.
uint32_t takePendingFastClears(TextureStorage& storage, const RenderSurface* kept,
                               RenderSurface* (&out)[kResolvesPerPass]) {
  std::lock_guard<std::mutex> lock(surfaceListMutex);
  uint32_t count = 0;
  for (TextureListNode* node = storage.resolveSurfaces; node && count < kResolvesPerPass;) {
    TextureListNode* next = node->next;
    RenderSurface* surface = reinterpret_cast<TextureSurfaceListNode*>(node)->surface;
    if (surface && surface != kept && colorFastClearPending(surface)) {
      surface->inResolveList = 0;
      unlinkResolveNode(storage, node);
      out[count++] = surface;
    }
    node = next;
  }
  return count;
}

} // namespace

bool colorFastClearPending(const RenderSurface* surface) {
  const RenderSurfaceHardware* hardware = surface ? surface->hardware : nullptr;
  return hardware && hardware->fields.pendingResolve && hardware->fields.colorAux &&
         hardware->fields.colorAux->auxAllocation;
}

int resolveColorFastClearHook(GlContext* ctx, RenderSurface* surface, uint32_t) {
  GpuContextState* gpu = ctx ? draw::gpuState(ctx) : nullptr;
  if (!colorFastClearPending(surface) || !gpu || !gpu->commandBuffer)
    return 1;
  RenderSurfaceHardware& hardware = *surface->hardware;
  buildColorClearTargetStates(hardware.fields);
  resolveColorFastClear(*gpu, rectPipelineLinks(draw::drawState(ctx)), hardware.fields);
  syncSurfaceStateCopies(hardware.storage);
  return 1;
}

void resolveTextureFastClears(GlContext* ctx, TextureStorage* storage, const RenderSurface* kept) {
  if (!storage)
    return;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(surfaceListMutex);
      if (!storage->flags[kStorageResolvePendingFlag])
        return;
    }
    RenderSurface* taken[kResolvesPerPass];
    const uint32_t count = takePendingFastClears(*storage, kept, taken);
    for (uint32_t i = 0; i < count; ++i)
      resolveColorFastClearHook(ctx, taken[i], 0);
    if (count < kResolvesPerPass)
      return;
  }
}

void resolveTextureFastClears(GlContext* ctx, TextureObject* texture) {
  if (texture)
    resolveTextureFastClears(ctx, texture->storage, nullptr);
}

} // namespace qa
