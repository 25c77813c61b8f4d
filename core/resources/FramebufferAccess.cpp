#include "core/resources/FramebufferAccess.h"

#include "core/context/CurrentContext.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/RenderSurfaceAllocation.h"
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
  // A tracked renderbuffer mapped its tracking's resource, which must be
  // unlocked again; a texture surface's mapping belongs to its image, whose
  // last mapping to end unlocks it (and writes a split storage's stencil
  // plane back).
  if (!surface->isTexture && !surface->textureLink) {
    unmapStorageBuffer(surface);
    return;
  }
  releaseTextureSurfaceImage(ctx, surface);
  surface->mappedPointer = nullptr;
  surface->mappedBase = nullptr;
  surface->mappedOffset = 0;
  surface->mappedTiling = kMappedLinear;
}

GlContext* accessingContext() {
  GlContext* ctx = getCurrentGlContext();
  return ctx ? ctx : getDummyContext();
}

// The user framebuffer's slots: its render surfaces and its own lock.
int32_t mapUserSlot(void* owner, uint32_t slot, uint32_t access) {
  RenderSurface* surface = static_cast<FramebufferState*>(owner)->slots[slot];
  if (!surface)
    return kSlotAccessEmpty;
  return callBufferHook(accessingContext(), surface, access);
}

void endUserSlot(void* owner, uint32_t slot, uint32_t access) {
  if (RenderSurface* surface = static_cast<FramebufferState*>(owner)->slots[slot])
    endSurfaceAccess(accessingContext(), surface, access);
}

void unlockUserFramebuffer(void* owner) { pthread_mutex_unlock(&static_cast<FramebufferState*>(owner)->access.lock); }

constexpr SlotAccessOps kUserSlotAccess = {mapUserSlot, endUserSlot, unlockUserFramebuffer};

void endAcquired(const SlotAccessOps& ops, void* owner, uint32_t& acquiredMask, uint32_t access) {
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot)
    if (acquiredMask & (1u << slot))
      ops.end(owner, slot, access);
  acquiredMask = 0;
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

bool acquireSlots(const SlotAccessOps& ops, void* owner, int32_t& count, uint32_t& acquiredMask, uint32_t mask,
                  uint32_t access, int32_t& failures) {
  // A slot an outer access already mapped is not mapped again: its one
  // mapping is ended by the last release only.
  const uint32_t want = mask & ~acquiredMask;
  failures = 0;
  for (uint32_t slot = 0; slot < kFramebufferSlotCount; ++slot) {
    if (!(want & (1u << slot)))
      continue;
    const int32_t result = ops.map(owner, slot, access);
    if (result == kSlotAccessMapped)
      acquiredMask |= 1u << slot;
    else if (result != kSlotAccessEmpty)
      failures |= result;
  }
  if (failures == 0) {
    ++count;
    return true;
  }
  if (count == 0) {
    // The release ends what this acquire mapped and gives the lock back.
    count = 1;
    releaseSlots(ops, owner, count, acquiredMask, 0);
  } else {
    ops.unlock(owner);
  }
  return false;
}

void releaseSlots(const SlotAccessOps& ops, void* owner, int32_t& count, uint32_t& acquiredMask, uint32_t access) {
  if (count <= 0) {
    endAcquired(ops, owner, acquiredMask, access);
    return;
  }
  if (--count > 0) {
    ops.unlock(owner);
    return;
  }
  endAcquired(ops, owner, acquiredMask, access);
  ops.unlock(owner);
}

bool userFramebufferAcquire(void*, FramebufferState& state, uint32_t mask, uint32_t access) {
  FramebufferAccess& record = state.access;
  pthread_mutex_lock(&record.lock);
  int32_t failures = 0;
  return acquireSlots(kUserSlotAccess, &state, record.count, record.acquiredMask, mask, access, failures);
}

void windowRelease(FramebufferState& state, uint32_t access) {
  releaseSlots(kUserSlotAccess, &state, state.access.count, state.access.acquiredMask, access);
}

} // namespace qa
