//===- hw/aux/AuxLifecycle.cpp - The aux and copy surfaces of a tracking -===//
#include "hw/aux/AuxLifecycle.h"

#include "core/context/Settings.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>
#include <new>

namespace qa {

namespace {

// Surface usages of the kernel layer: a HiZ surface, a stencil surface,
// a colour aux surface of a tiled main surface.
constexpr uint32_t kHizSurfaceUsage = 0x20;
constexpr uint32_t kStencilSurfaceUsage = 0x1010;
constexpr uint32_t kColorAuxSurfaceUsage = 0x100;
// Multiplies a cube's array size into layers: a cube array of 2 is allocated with 12.
constexpr uint32_t kCubeFaces = 6;
/// The bit of "OGL_enableAllocationReuse" that lets texture-like surfaces
/// take a cached buffer.
constexpr int32_t kReuseTextureAllocations = 0x2;

/// A surface of \p usage shaped like \p main (its size, levels, layers and
/// samples) on \p main's device, wrapped in a resource the tracking owns;
/// null without \p main or when the device refuses.
GpuResource* allocateLike(GpuResource* main, uint32_t usage) {
  // Each link is checked before use, so a main surface without a kernel buffer, device or resource
  // info gives null and the caller goes on without the extra surface.
  KernelBuffer* buffer = main ? main->kernelBuffer : nullptr;
  if (!buffer || !buffer->device || !buffer->resourceInfo)
    return nullptr;
  const HvqResourceInfo& info = *buffer->resourceInfo;
  const HvqResourceType type = getResourceType(info);
  const uint32_t layers = type == Resource3D     ? getDepth(info)
                          : type == ResourceCube ? kCubeFaces * getArraySize(info)
                                                 : getArraySize(info);
  const SurfaceFormatRecord format{uint8_t(getBitsPerPixel(info)), 0};
  KernelBuffer* made = createSurfaceBuffer(*buffer->device, nullptr, usage, uint32_t(getBaseWidth64(info)),
                                           getBaseHeight(info), getMaxLod(info), layers ? layers : 1, &format,
                                           getNumSamples(info),
                                           (settings().OGL_enableAllocationReuse & kReuseTextureAllocations) != 0);
  if (!made)
    return nullptr;
  // The allocation must not throw: the kernel buffer has no owner until the wrapper takes it, so a
  // null wrapper has to destroy the buffer here or it would leak.
  auto* resource = new (std::nothrow) LinearBufferResource();
  if (!resource) {
    destroyBuffer(*made->device, nullptr, made);
    return nullptr;
  }
  resource->kernelBuffer = made;
  return resource;
}

GpuResource* allocateLikeMain(SurfRes& surfRes, uint32_t usage) {
  return allocateLike(surfRes.binding.allocation(), usage);
}

GpuResource* allocateStencilLikeTexturePlane(SurfRes& surfRes) {
  // The shape comes from the binding's alternate allocation instead of the main one, so a binding
  // without an alternate gets null.
  return allocateLike(surfRes.binding.alternate, kStencilSurfaceUsage);
}

GpuResource* allocateHizLikeMain(SurfRes& surfRes) { return allocateLikeMain(surfRes, kHizSurfaceUsage); }

/// A colour aux surface exists only beside a main surface in tall tiles.
GpuResource* allocateColorAuxLikeMain(SurfRes& surfRes) {
  GpuResource* main = surfRes.binding.allocation();
  const HvqResourceInfo* info = main && main->kernelBuffer ? main->kernelBuffer->resourceInfo : nullptr;
  if (!info || getTilingMode(*info) != 1)
    return nullptr;
  return allocateLikeMain(surfRes, kColorAuxSurfaceUsage);
}

// Maps the whole allocation, writes zeros over its total size and unmaps it. A false result means
// nothing was written, which lets zeroFill fall back to the GPU fill.
bool zeroFillMapped(GpuResource* allocation, uint32_t mapFlags) {
  KernelBuffer* buffer = allocation ? allocation->kernelBuffer : nullptr;
  if (!buffer || !buffer->resourceInfo)
    return false;
  void* at = nullptr;
  if (mapBuffer(*buffer->device, allocation->kernelBuffer, mapFlags, &at, nullptr, nullptr) != 0 || !at)
    return false;
  std::memset(at, 0, size_t(getTotalSize(*buffer->resourceInfo)));
  unmapBuffer(*allocation->kernelBuffer->device, *allocation->kernelBuffer);
  return true;
}

bool zeroFillOnCpu(GpuResource* allocation) { return zeroFillMapped(allocation, MapDefault); }

/// No batch has named a surface just made: nothing to wait for.
bool zeroFillNewOnCpu(GpuResource* allocation) { return zeroFillMapped(allocation, MapUnsynchronized); }

void freeTrackingAllocation(GpuResource* allocation) {
  if (allocation)
    allocation->dispose(nullptr, allocation);
}

GpuResource* allocateCopyLikeMain(SurfRes& surfRes, uint32_t usage) { return allocateLikeMain(surfRes, usage); }

/// The device's surfaces; the GPU fill waits for the rectangle fills.
constexpr AuxSurfaceAllocator kDeviceAuxSurfaces = {
    allocateColorAuxLikeMain, allocateHizLikeMain,    zeroFillOnCpu, nullptr, freeTrackingAllocation,
    allocateCopyLikeMain,     freeTrackingAllocation, allocateStencilLikeTexturePlane, zeroFillNewOnCpu,
};

} // namespace

const AuxSurfaceAllocator* defaultAuxSurfaceAllocator() { return &kDeviceAuxSurfaces; }

AuxLifecycle::~AuxLifecycle() {
  if (state != kAuxIdle) reset();
}

// Only decides which aux the path gets and whether it must be filled; no memory is allocated until
// realize(). It starts from "no aux, disabled", so a path or setting that matches no branch ends
// there. Only the colour decision can set accessDependent.
void AuxLifecycle::configure(int32_t path, bool noStorage, bool contentDefined, const ColorAuxQuery* color,
                             bool& accessDependent) {
  const SettingsValues& s = settings();
  accessDependent = false;
  auxKind = kAuxKindNone;
  auxMode = 0;
  int32_t next = kAuxDisabled;
  if (path >= 0 && path <= kSurfResPathMultisampleColor) {
    const bool off = path == kSurfResPathMultisampleColor ? s.OGL_disableMsaaCompression != 0
                                                          : s.OGL_disableNonMsaaColorFastClear != 0;
    if (!noStorage && !off && color) {
      bool initialize = false;
      // A mode of 0 means the query found no usable aux: the kind stays none and the state ends as
      // disabled.
      auxMode = int32_t(decideColorAuxMode(*color, accessDependent, initialize));
      initializeOnAllocate = initialize ? 1 : 0;
      if (auxMode != 0) {
        auxKind = kAuxKindColor;
        next = kAuxWanted;
      }
    }
  } else if (path == 5 || path == 6) {
    // Both sides are widened to 64 bits, so a negative minimum stays below every size instead of
    // turning into a huge unsigned number.
    if (!noStorage && s.OGL_disableHiZ == 0 && int64_t(levelWidth) >= int64_t(s.OGL_auxMinMainResBaseWidth) &&
        int64_t(levelHeight) >= int64_t(s.OGL_auxMinMainResBaseHeight)) {
      auxKind = kAuxKindHiz;
      auxMode = 10;
      initializeOnAllocate = 1;
      next = kAuxWanted;
    }
  } else if (path == 9 || path == 10) {
    // Neither noStorage nor a setting is consulted here, because this kind owns no aux allocation:
    // realize() moves it straight to kAuxStencil.
    auxKind = kAuxKindStencil;
    auxMode = 11;
    next = kAuxWanted;
  }
  // This flag reaches only the colour branch of allocateForKind(); allocateHiz() decides on its
  // fill from the resource kind and the width.
  if (contentDefined) initializeOnAllocate = 0;
  pendingClear = ClearValue{};
  activeCount = 0;
  pendingClearCount = 0;
  changeState(next);
}

// An allocation kept through disable() is reused as it is, without another fill. A kind that needs
// no allocation returns false and leaves the state alone.
bool AuxLifecycle::allocateForKind() {
  if (aux.allocation) return true;
  if (auxKind == kAuxKindColor) return allocateColorAux(initializeOnAllocate != 0);
  if (auxKind == kAuxKindHiz) return allocateHiz(resourceKind, levelWidth);
  return false;
}

// Accepts the disabled state too, so an aux switched off by disable() can come back. If the
// allocation fails the state does not change, and a later call tries again.
void AuxLifecycle::realize() {
  if (state != kAuxWanted && state != kAuxDisabled) return;
  if (auxKind == kAuxKindStencil) {
    changeState(kAuxStencil);
    return;
  }
  if (allocateForKind()) changeState(kAuxAllocated);
}

// Switches the aux off but keeps its allocation; only reset() releases that. Active and
// pending-clear states are left untouched, so their users have to end first. The stencil kind is
// never forgotten, even with clearKind.
void AuxLifecycle::disable(bool clearKind) {
  switch (state) {
  case kAuxWanted:
  case kAuxAllocated:
    if (clearKind) auxKind = kAuxKindNone;
    changeState(kAuxDisabled);
    return;
  case kAuxStencil:
    changeState(kAuxDisabled);
    return;
  case kAuxDisabled:
    if (clearKind && auxKind != kAuxKindStencil) auxKind = kAuxKindNone;
    return;
  default:
    return;
  }
}

// Uses nest: the first moves the state to active and later ones only count. Two begins give a
// count of 2; the first endActive() lowers it to 1 and the second returns the state to allocated.
void AuxLifecycle::beginActive() {
  if (state == kAuxActive || state == kAuxPendingClear) {
    ++activeCount;
    return;
  }
  if (state != kAuxAllocated) return;
  activeCount = 1;
  aux.idle = 0;
  changeState(kAuxActive);
  // Cached surface descriptions are encoded once per generation. Whether the aux is in use has
  // just changed, so a new generation is needed or the old encoding would be used again.
  owner.renewGeneration();
}

void AuxLifecycle::endActive() {
  // A pending clear still needs the aux, so only the count drops here; the state can leave active
  // only after endPendingClear().
  if (state == kAuxPendingClear) {
    if (activeCount) --activeCount;
    return;
  }
  if (state != kAuxActive) return;
  if (activeCount > 1) {
    --activeCount;
    return;
  }
  activeCount = 0;
  aux.idle = 1;
  changeState(kAuxAllocated);
  owner.renewGeneration();
}

// The value is stored only by the first clear; later ones raise the count and their value is
// ignored. To change it, the count must first go back to zero through endPendingClear(), so
// callers check canJoinPendingClear() beforehand.
void AuxLifecycle::beginPendingClear(const ClearValue& value) {
  if (state == kAuxPendingClear) {
    ++pendingClearCount;
    return;
  }
  if (state != kAuxActive) return;
  pendingClear = value;
  pendingClearCount += 1;
  changeState(kAuxPendingClear);
  owner.renewGeneration();
}

void AuxLifecycle::endPendingClear() {
  if (state != kAuxPendingClear) return;
  if (pendingClearCount > 1) {
    --pendingClearCount;
    return;
  }
  pendingClearCount = 0;
  pendingClear = ClearValue{};
  changeState(kAuxActive);
  owner.renewGeneration();
}

void AuxLifecycle::reset() {
  switch (state) {
  case kAuxIdle:
    return;
  default:
    // A disable that forgot the kind keeps the allocation it had: it is
    // released here whatever the kind says.
    pendingClearCount = 0;
    activeCount = 0;
    releaseAllocation();
    break;
  }
  auxKind = -1;
  auxMode = 0;
  changeState(kAuxIdle);
}

// Only the depth part of the value is compared. With one clear to 1.0 pending on a 256x128 level,
// a clear to 0.5 is accepted if holdsOnlyOne is set and its rectangle is 0,0,256,128; a 128x128
// one is refused. valueDiffers is true in both cases, so it has meaning even when the result is
// false.
bool AuxLifecycle::canJoinPendingClear(const SurfResRect& rect, const ClearValue& value, bool holdsOnlyOne,
                                       uint32_t width, uint32_t height, bool& valueDiffers) const {
  valueDiffers = false;
  if (!aux.allocation) return false;
  // The sums are made in 64 bits so that a large offset plus a large size cannot wrap and pass as
  // a small rectangle.
  const int64_t right = int64_t(rect.x) + rect.width, bottom = int64_t(rect.y) + rect.height;
  if (right == 0 || bottom == 0 || rect.x >= right || rect.y >= bottom) return false;
  if (pendingClearCount == 0 || value.depth == pendingClear.depth) return true;
  valueDiffers = true;
  if (!holdsOnlyOne || pendingClearCount != 1) return false;
  return rect.x == 0 && rect.y == 0 && right == int64_t(width) && bottom == int64_t(height);
}

void AuxLifecycle::zeroFill(GpuResource* allocation) {
  if (allocator->clearContents && allocator->clearContents(allocation)) return;
  if (allocator->fillWithGpu) allocator->fillWithGpu(owner, allocation);
}

bool AuxLifecycle::allocateColorAux(bool initialize) {
  const bool made = !aux.allocation;
  if (made) {
    GpuResource* allocation = allocator->allocateColorAux ? allocator->allocateColorAux(owner) : nullptr;
    if (!allocation) return false;
    aux.allocation = allocation;
    aux.kind = kAuxAllocationColor;
  }
  // On other paths the aux is usable without a fill, so the call succeeds here.
  if (!initialize || (owner.path != kSurfResPathLosslessColor && owner.path != kSurfResPathMultisampleColor))
    return true;
  // An aux kept from before may still be read by queued work: only a new
  // one is filled without waiting.
  if (!(made && allocator->clearNewContents && allocator->clearNewContents(aux.allocation)))
    zeroFill(aux.allocation);
  return true;
}

bool AuxLifecycle::allocateHiz(uint32_t kind, uint32_t width) {
  if (aux.allocation) return true;
  GpuResource* made = allocator->allocateHiz ? allocator->allocateHiz(owner) : nullptr;
  if (!made) return false;
  aux.allocation = made;
  aux.kind = kAuxAllocationHiz;
  // Texture planes and levels whose width leaves part of a HiZ block start
  // with whatever the allocation held, which would read as valid HiZ data.
  if (kind == 3 || width % 8 != 0) zeroFill(made);
  return true;
}

void AuxLifecycle::releaseAllocation() {
  aux.idle = 1;
  // An aux that is part of the main allocation is not freed on its own; only the pointer to it is
  // dropped.
  if (aux.kind != kAuxAllocationMainPart && aux.allocation && allocator->freeAux) allocator->freeAux(aux.allocation);
  aux.allocation = nullptr;
  aux.kind = kAuxAllocationNone;
}

CopySurfaceMachine::~CopySurfaceMachine() { release(); }

// Zero means the path has no copy surface, as for path 5; acquire() then allocates nothing.
uint32_t copySurfaceUsage(int32_t path) {
  if (path >= 0 && path <= 4) return 0x1002;
  if (path == 6) return 0x1004;
  if (path >= 7 && path <= 10) return kStencilSurfaceUsage;
  return 0;
}

// Allocates on first use. A failure leaves the state at allowed, so a later call may retry; after
// release() it always returns false.
bool CopySurfaceMachine::acquire() {
  if (state == kCopySurfaceAllowed) {
    const uint32_t usage = copySurfaceUsage(owner.path);
    if (!copySurface && usage && allocator->allocateCopySurface)
      copySurface = allocator->allocateCopySurface(owner, usage);
    if (copySurface) changeState(kCopySurfaceEmpty);
  }
  return state == kCopySurfaceEmpty || state == kCopySurfaceHolding;
}

void CopySurfaceMachine::markHolding() {
  if (state == kCopySurfaceEmpty) changeState(kCopySurfaceHolding);
}

void CopySurfaceMachine::markEmpty() {
  if (state == kCopySurfaceHolding) changeState(kCopySurfaceEmpty);
}

void CopySurfaceMachine::takeOver(SurfResStateMachine* taker) {
  if (!holder || holder == taker) return;
  SurfResStateMachine* old = holder;
  // Cleared before the handler runs, so a nested takeOver() finds no holder and returns. The taker
  // is not recorded here; that is left to the caller.
  holder = nullptr;
  // Handlers already hold SurfResMutex: the old holder is told directly.
  if (old->subscribes(kSurfResCopyTakenOver)) {
    SurfResEventArgs args;
    args.taker = taker;
    old->runHandler(kSurfResCopyTakenOver, args);
  }
}

// May be called repeatedly: the destructor does nothing after an explicit release. The holder is
// dropped without being told, unlike in takeOver().
void CopySurfaceMachine::release() {
  if (state == kCopySurfaceReleased) return;
  if (copySurface && allocator->releaseCopySurface) allocator->releaseCopySurface(copySurface);
  copySurface = nullptr;
  holder = nullptr;
  changeState(kCopySurfaceReleased);
}

} // namespace qa
