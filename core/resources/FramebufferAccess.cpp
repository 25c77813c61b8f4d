#include "core/resources/FramebufferAccess.h"

#include "core/context/CurrentContext.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureImageMapping.h"

namespace qa {
namespace {

/// Maps \p surface for the CPU through its storage, else its own map hook:
/// 0 mapped, non-zero the hook's failure.
int callBufferHook(GlContext* ctx, RenderSurface* surface, uint32_t access) {
  if (surface->storage)
    return surface->storage->map(ctx, nullptr, access);
  return surface->mapHook ? surface->mapHook(surface, ctx, nullptr, access) : kSurfaceMapFailed;
}

void endSurfaceAccess(GlContext* ctx, RenderSurface* surface, uint32_t access) {
  if (surface->storage) {
    surface->storage->dropMapping(ctx, nullptr, access);
    return;
  }
  surface->mappedPointer = nullptr;
  surface->mappedBase = nullptr;
  surface->mappedOffset = 0;
}

GlContext* accessingContext() {
  GlContext* ctx = getCurrentGlContext();
  return ctx ? ctx : getDummyContext();
}

void endAcquiredSlots(FramebufferState& state, uint32_t access) {
  GlContext* ctx = accessingContext();
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot)
    if ((state.access.acquiredMask & (1u << slot)) && state.slots[slot])
      endSurfaceAccess(ctx, state.slots[slot], access);
  state.access.acquiredMask = 0;
}

} // namespace

bool installUserFramebufferAccess(FramebufferState& state) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0)
    return false;
  const bool made = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(&state.access.lock, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (!made)
    return false;
  state.access.lockMade = 1;
  state.access.acquire = userFramebufferAcquire;
  state.access.release = windowRelease;
  return true;
}

void destroyFramebufferAccess(FramebufferState& state) {
  if (!state.access.lockMade)
    return;
  pthread_mutex_destroy(&state.access.lock);
  state.access.lockMade = 0;
}

bool userFramebufferAcquire(void*, FramebufferState& state, uint32_t mask, uint32_t access) {
  FramebufferAccess& record = state.access;
  pthread_mutex_lock(&record.lock);
  GlContext* ctx = accessingContext();
  // A slot an outer access already mapped is not mapped again: its one
  // mapping is ended by the last release only.
  const uint32_t want = mask & ~record.acquiredMask;
  int failures = 0;
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    RenderSurface* surface = state.slots[slot];
    if (!(want & (1u << slot)) || !surface)
      continue;
    if (const int result = callBufferHook(ctx, surface, access))
      failures |= result;
    else
      record.acquiredMask |= 1u << slot;
  }
  if (failures == 0) {
    ++record.count;
    return true;
  }
  if (record.count == 0) {
    // The release ends what this acquire mapped and gives the lock back.
    record.count = 1;
    record.release(state, 0);
  } else {
    pthread_mutex_unlock(&record.lock);
  }
  return false;
}

void windowRelease(FramebufferState& state, uint32_t access) {
  FramebufferAccess& record = state.access;
  if (record.count <= 0) {
    endAcquiredSlots(state, access);
    return;
  }
  if (--record.count > 0) {
    pthread_mutex_unlock(&record.lock);
    return;
  }
  endAcquiredSlots(state, access);
  pthread_mutex_unlock(&record.lock);
}

} // namespace qa
