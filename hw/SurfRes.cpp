//===- hw/SurfRes.cpp - The surface resource record of a split storage ----===//
#include "hw/SurfRes.h"

#include "core/context/DriverMutexes.h"
#include "hw/DepthStencilCommands.h"
#include "hw/GpuResource.h"
#include "hw/SurfaceStates.h"
#include "memory/ResourceInfoAccessors.h"

#include <atomic>
#include <initializer_list>
#include <new>

namespace qa {

namespace {

std::atomic<uint32_t> nextDescGeneration{1};
std::atomic<uint32_t> nextTrackingGeneration{1};

/// Surface types of the resource types 1 to 8.
constexpr int32_t kSurfaceTypeByResourceType[] = {
    kSurfaceType1D, kSurfaceType2D,     kSurfaceType3D,   kSurfaceTypeCube,
    kSurfaceTypeNull, kSurfaceTypeBuffer, kSurfaceTypeNull, kSurfaceType2D,
};

int32_t surfaceTypeOf(HvqResourceType type) {
  return type >= 1 && type <= 8 ? kSurfaceTypeByResourceType[type - 1] : int32_t(kSurfaceTypeNull);
}

} // namespace

void clearAuxSurfaceDesc(AuxSurfaceDesc& desc) {
  desc = AuxSurfaceDesc{};
  desc.generation = nextDescGeneration.fetch_add(1, std::memory_order_relaxed);
  desc.surfResPath = -1;
}

SurfRes* createSurfRes(const SurfResCreateInfo& info) {
  auto* surfRes = new (std::nothrow) SurfRes();
  if (!surfRes) return nullptr;
  const bool multisampleColor = info.multisample && !info.depthOrStencil;
  surfRes->path = multisampleColor ? kSurfResPathMultisampleColor : -1;
  if (info.format) {
    surfRes->ownFormat = *info.format;
    surfRes->format = &surfRes->ownFormat;
  }
  surfRes->renewGeneration();
  surfRes->samples = info.samples > 1 ? info.samples : 1;
  surfRes->accessMode = info.srgbEnable ? 1u : 2u;
  surfRes->binding.primary = info.resource;
  return surfRes;
}

void SurfRes::renewGeneration() {
  uint32_t next = nextTrackingGeneration.fetch_add(1, std::memory_order_relaxed);
  // The value that marks a cache entry never built is never a generation.
  if (next == kNoCachedGeneration) next = nextTrackingGeneration.fetch_add(1, std::memory_order_relaxed);
  generation = next;
}

void releaseSurfRes(SurfRes* surfRes) {
  if (!surfRes || surfRes->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (surfRes->releasePrimary && surfRes->binding.primary) surfRes->releasePrimary(surfRes->binding.primary);
  delete surfRes;
}

void SurfRes::record(uint32_t event, uint32_t argument, const SurfaceSubresource* sub) {
  if (logCount < kSurfResLogCapacity)
    log[logCount] = SurfResLogEntry{event, argument, sub};
  ++logCount;
}

void SurfRes::notifyBindRenderTarget(const SurfaceAccessContext*, const SurfaceSubresource* sub) {
  DriverMutexLock lock(SurfResMutex);
  record(kSurfResBindRenderTarget, 0, sub);
}

uint32_t SurfRes::notifyRender(const SurfaceAccessContext*, const SurfaceSubresource* sub, uint32_t argument) {
  DriverMutexLock lock(SurfResMutex);
  record(kSurfResRender, argument, sub);
  return 1;
}

void SurfRes::notifySampleWithAux(const SurfaceAccessContext*, const SurfaceSubresource* sub) {
  DriverMutexLock lock(SurfResMutex);
  record(kSurfResSampleWithAux, 0, sub);
}

void SurfRes::notifySampleWithoutAux(const SurfaceAccessContext*, const SurfaceSubresource* sub) {
  DriverMutexLock lock(SurfResMutex);
  record(kSurfResSampleWithoutAux, 0, sub);
}

void SurfRes::notifyRead(const SurfaceAccessContext*, const SurfaceSubresource* sub, uint32_t readArgument) {
  DriverMutexLock lock(SurfResMutex);
  ++readEvents;
  record(kSurfResRead, readArgument, sub);
}

uint32_t SurfRes::notifyOverwrite(const SurfaceAccessContext*, const SurfaceSubresource* sub) {
  DriverMutexLock lock(SurfResMutex);
  record(kSurfResOverwrite, 0, sub);
  return 1;
}

void SurfRes::notifyReadWrite(const SurfaceAccessContext*, const SurfaceSubresource* sub) {
  DriverMutexLock lock(SurfResMutex);
  ++readWriteEvents;
  record(kSurfResReadWrite, 0, sub);
}

void SurfRes::notifyExternalAccessWhole(const SurfaceAccessContext*, const TextureSurfaceFields*) {
  DriverMutexLock lock(SurfResMutex);
  record(kSurfResExternalAccess, 0, nullptr);
}

void SurfRes::notifyExternalChange(const SurfaceAccessContext*) {
  DriverMutexLock lock(SurfResMutex);
  record(kSurfResExternalChange, 0, nullptr);
}

uint32_t SurfRes::notifyPresent(const SurfaceAccessContext*, const SurfaceSubresource* sub) {
  DriverMutexLock lock(SurfResMutex);
  record(kSurfResPresent, 0, sub);
  return 1;
}

bool SurfRes::checkResourcesBusy(const GpuContextState& gpu) const {
  for (const SurfResBinding* b : {&binding, &secondary})
    for (const GpuResource* resource : {b->primary, b->secondSlot, b->alternate})
      if (resource && resource->kernelBuffer && isBufferBusy(gpu, *resource->kernelBuffer, false))
        return true;
  return false;
}

void SurfRes::switchAccessMode(const SurfaceAccessContext&, uint32_t wantedMode, const TextureSurfaceFields*) {
  DriverMutexLock lock(SurfResMutex);
  if (accessMode == wantedMode)
    return;
  record(kSurfResModeSwitch, wantedMode, nullptr);
  accessMode = wantedMode;
}

uint32_t SurfRes::queryAuxSampleMode(const SurfaceAccessContext&) const { return auxSampleMode; }

void SurfRes::describeAux(GpuResource* mainResource, AuxSurfaceDesc& desc) const {
  clearAuxSurfaceDesc(desc);
  desc.format = format;
  desc.clearFormat = format;
  desc.mainResource = mainResource;
  desc.surfResPath = path;
  desc.rotation = rotation;
  desc.auxKind = auxKind;
  desc.auxAllocation = auxDisabled ? nullptr : auxAllocation;
  desc.hasAux = desc.auxAllocation != nullptr;
  desc.clearValue = &clearValue;
  desc.clearValueValid = clearValueValid;
  const HvqResourceInfo* info = resourceInfoOf(mainResource);
  if (!info) {
    desc.surfaceType = kSurfaceTypeNull;
    return;
  }
  desc.surfaceType = surfaceTypeOf(getResourceType(*info));
  desc.lastLevel = int32_t(getMaxLod(*info));
  desc.facesPerLayer = desc.surfaceType == int32_t(kSurfaceTypeCube) ? 6 : 1;
  desc.arraySize = getArraySize(*info) * desc.facesPerLayer;
  desc.depth = getDepth(*info);
  desc.directSurface = layoutKind < 2 && getSampleLayout(*info) == 0;
}

const AuxSurfaceDesc& SurfRes::cachedAuxDesc() {
  if (cachedDescGeneration != generation) {
    describeAux(binding.allocation(), cachedDesc);
    cachedDescGeneration = generation;
  }
  return cachedDesc;
}

void SurfRes::describeSecondaryAux(AuxSurfaceDesc& desc) const { describeAux(secondary.allocation(), desc); }

namespace {

/// The description a render state of the main binding is encoded from:
/// while sRGB writes are off an sRGB surface is written with its linear
/// format, as GL_FRAMEBUFFER_SRGB asks.
const AuxSurfaceDesc& renderDescription(const AuxSurfaceDesc& desc, uint8_t srgbWrite, AuxSurfaceDesc& linear,
                                        PixelFormatFields& linearFormat) {
  const PixelFormatFields* format = desc.format;
  if (srgbWrite || !format || format->linearFormat == format->primaryFormat)
    return desc;
  linearFormat = *format;
  linearFormat.primaryFormat = format->linearFormat;
  linear = desc;
  linear.format = &linearFormat;
  return linear;
}

} // namespace

bool buildSurfaceState(SurfaceStateCache&, const SurfaceAccessContext& ctx, uint8_t srgbWrite, uint32_t bindingType,
                       RenderSurfaceFields& surface, const SurfaceViewParams* view, SurfaceState& out) {
  SurfRes* surfRes = surface.surfRes;
  if (!surfRes || !ctx.indirectState)
    return false;
  const IndirectStateManager& manager = *ctx.indirectState;
  const bool colourPath = surfRes->path < 5;
  const SurfaceSubresource* sub = surface.subresource;
  AuxSurfaceDesc other;
  PixelFormatFields linearFormat{};
  switch (bindingType) {
  case 0:
    encodeSurfaceState(manager, colourPath, kSurfaceModeRender,
                       renderDescription(surfRes->cachedAuxDesc(), srgbWrite, other, linearFormat), sub, view, out);
    return true;
  case 1:
    encodeSurfaceState(manager, colourPath, kSurfaceModeSampling, surfRes->cachedAuxDesc(), sub, view, out);
    return true;
  case 2:
  case 3:
    surfRes->describeSecondaryAux(other);
    encodeSurfaceState(manager, colourPath, bindingType == 2 ? kSurfaceModeRender : kSurfaceModeSampling, other,
                       sub, view, out);
    return true;
  case 4:
  case 5:
    surfRes->describeAux(surfRes->binding.altResource(), other);
    encodeSurfaceState(manager, colourPath, bindingType == 4 ? kSurfaceModeRender : kSurfaceModeSampling, other,
                       sub, view, out);
    return true;
  case 7:
    encodeSurfaceState(manager, colourPath, kSurfaceModeRenderSecond, surfRes->cachedAuxDesc(), sub, view, out);
    return true;
  case 8: {
    const AuxSurfaceDesc& desc = surfRes->cachedAuxDesc();
    HvqResourceInfo* info = resourceInfoOf(desc.mainResource);
    if (!info)
      return false;
    SurfaceState renderState;
    encodeSurfaceState(manager, colourPath, kSurfaceModeRender, desc, sub, view, renderState);
    deriveSurfaceStateView(*info, renderState, out);
    return true;
  }
  case 9:
    encodeSurfaceState(manager, colourPath, kSurfaceModeEditOnly, surfRes->cachedAuxDesc(), sub, view, out);
    return true;
  default:
    return false;
  }
}

void buildDepthBufferCommandsWithAux(SurfaceStateCache&, uint32_t kind, RenderSurfaceFields& surface,
                                     DepthBufferCommand& depth, ClearParamsCommand& clear) {
  SurfRes* surfRes = surface.surfRes;
  if (!surfRes)
    return;
  AuxSurfaceDesc secondary;
  const AuxSurfaceDesc* desc = nullptr;
  if (kind <= kDepthBindingDepth) {
    desc = &surfRes->cachedAuxDesc();
  } else {
    surfRes->describeSecondaryAux(secondary);
    desc = &secondary;
  }
  buildDepthBufferCommand(kind <= kDepthBindingDepth ? uint32_t(kDepthBindingDepth) : kind, *desc,
                          surface.subresource, depth);
  buildClearParamsCommand(*desc, clear);
}

} // namespace qa
