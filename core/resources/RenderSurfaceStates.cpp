// The prepared hardware records of storage-backed render surfaces.
#include "core/resources/RenderSurfaceStates.h"

#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "device/KernelBuffer.h"
#include "hw/DepthStencilCommands.h"
#include "hw/GpuResource.h"
#include "hw/SurfaceStates.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <type_traits>

namespace qa {
namespace {

/// The surface type of a resource type (1 to 8); any other type is null.
constexpr uint32_t kSurfaceTypeOfResource[] = {kSurfaceType1D, kSurfaceType2D, kSurfaceType3D, kSurfaceType2D,
                                               kSurfaceTypeNull, kSurfaceTypeBuffer, kSurfaceTypeNull,
                                               kSurfaceType2D};

uint32_t surfaceTypeOf(const HvqResourceInfo& info) {
  const uint32_t type = uint32_t(getResourceType(info));
  return type >= 1 && type <= 8 ? kSurfaceTypeOfResource[type - 1] : kSurfaceTypeNull;
}

PixelFormatFields formatFieldsOf(const PixelFormatDescriptor* d) {
  PixelFormatFields f{};
  f.formatId = kNoFormatId;
  if (!d)
    return f;
  f.baseFormat = d->baseFormat;
  f.componentType = d->componentType;
  f.redBits = d->redBits;
  f.greenBits = d->greenBits;
  f.blueBits = d->blueBits;
  f.alphaBits = d->alphaBits;
  f.bitsPerPixel = d->bitsPerPixel;
  f.blockWidth = d->blockWidth;
  f.blockHeight = d->blockHeight;
  f.formatId = d->formatId >= 0 ? uint16_t(d->formatId) : kNoFormatId;
  f.primaryFormat = d->surfaceFormat;
  f.linearFormat = d->linearSurfaceFormat;
  return f;
}

/// The storage holds a depth image: its kind, or its format's base.
bool holdsDepth(const SurfaceStorage& storage) {
  return storage.isDepth || storage.baseFormat == GL_DEPTH_COMPONENT || storage.baseFormat == GL_DEPTH_STENCIL;
}

bool holdsStencil(const SurfaceStorage& storage) {
  return storage.hasStencil || storage.baseFormat == GL_STENCIL_INDEX;
}

/// The copies a rotated primary state leaves: the same state without the
/// rotation, its width and height exchanged for a quarter turn.
void syncSurfaceStateCopies(SurfaceStorageFields& fields) {
  SurfaceState unrotated = fields.preparedStates[0];
  const int32_t rotation = int32_t(unrotated.get(SurfaceField::Rotation));
  if (rotation & 1) {
    const uint32_t width = unrotated.get(SurfaceField::WidthMinusOne);
    unrotated.set(SurfaceField::WidthMinusOne, unrotated.get(SurfaceField::HeightMinusOne));
    unrotated.set(SurfaceField::HeightMinusOne, width);
  }
  unrotated.set(SurfaceField::Rotation, 0);
  for (uint32_t i = 1; i < 5; ++i)
    fields.preparedStates[i] = unrotated;
}

/// The storage's pointers as the phases read them.
void refreshPointers(const SurfaceStorage& storage, SurfaceStorageFields& fields) {
  fields.deviceResource = storage.getDeviceResource();
  // No separate stencil or hierarchical-depth companion is made yet.
  fields.extraAllocation = nullptr;
  fields.stencilAllocation = nullptr;
  fields.isDepth = holdsDepth(storage) ? 1 : 0;
}

bool templateIsStale(const RenderSurfaceHardware* hardware, const SurfaceStorage& storage) {
  const GpuResource* resource = storage.getDeviceResource();
  return !hardware || hardware->storage.deviceResource != resource ||
         hardware->templateBuffer != resource->kernelBuffer || hardware->templateFormat != storage.getPixelFormat();
}

/// Contexts on several threads may draw into one shared renderbuffer or
/// window: its record is built and published under this lock, and left
/// untouched while nothing changed.
std::mutex hardwareRecordMutex;

static_assert(std::is_standard_layout_v<RenderSurfaceHardware> && offsetof(RenderSurfaceHardware, fields) == 0,
              "the fields lead back to their record");

RenderSurfaceHardware* hardwareOf(RenderSurface* surface) {
  if (!surface->hardware) {
    surface->hardware = new (std::nothrow) RenderSurfaceHardware{};
    if (surface->hardware) {
      surface->hardware->surface = surface;
      clearSurfaceStateCache(surface->hardware->fields.stateCache);
    }
  }
  return surface->hardware;
}

} // namespace

void markSurfaceRendered(void*, RenderSurfaceFields* fields) {
  RenderSurface* surface = reinterpret_cast<RenderSurfaceHardware*>(fields)->surface;
  surface->renderPending = 1;
  noteSurfaceRendered(surface);
}

void releaseSurfaceHardware(RenderSurface* surface) {
  if (!surface)
    return;
  delete surface->hardware;
  surface->hardware = nullptr;
}

bool updateSurfaceStateTemplate(RenderSurface* surface, const IndirectStateManager& manager) {
  SurfaceStorage* storage = surface ? surface->storage : nullptr;
  GpuResource* resource = storage ? storage->getDeviceResource() : nullptr;
  const HvqResourceInfo* info = resource ? resourceInfoOf(resource) : nullptr;
  RenderSurfaceHardware* hardware = info ? hardwareOf(surface) : nullptr;
  if (!hardware)
    return false;
  hardware->format = formatFieldsOf(storage->getPixelFormat());
  AuxSurfaceDesc desc;
  clearAuxSurfaceDesc(desc);
  desc.format = &hardware->format;
  desc.surfaceType = int32_t(surfaceTypeOf(*info));
  desc.facesPerLayer = 1;
  desc.depth = 1;
  desc.arraySize = 1;
  desc.mainResource = resource;
  SurfaceStorageFields& fields = hardware->storage;
  if (holdsDepth(*storage)) {
    buildDepthBufferCommand(kDepthBindingDepth, desc, nullptr, fields.preparedDepth);
    buildClearParamsCommand(desc, fields.preparedClear);
    encodeSurfaceState(manager, false, kSurfaceModeSampling, desc, nullptr, nullptr, fields.preparedStates[0]);
  } else if (holdsStencil(*storage)) {
    encodeSurfaceState(manager, false, kSurfaceModeSampling, desc, nullptr, nullptr, fields.preparedStates[0]);
  } else {
    encodeSurfaceState(manager, true, kSurfaceModeRender, desc, nullptr, nullptr, fields.preparedStates[0]);
  }
  syncSurfaceStateCopies(fields);
  refreshPointers(*storage, fields);
  hardware->templateBuffer = resource->kernelBuffer;
  hardware->templateFormat = storage->getPixelFormat();
  return true;
}

RenderSurfaceFields* publishSurfaceFields(RenderSurface* surface, const IndirectStateManager& manager,
                                          bool& rebuilt) {
  std::lock_guard<std::mutex> lock(hardwareRecordMutex);
  const SurfaceStorage* storage = surface->storage;
  const GpuResource* resource = storage ? storage->getDeviceResource() : nullptr;
  const bool backed = resource && resource->kernelBuffer;
  if (backed && templateIsStale(surface->hardware, *storage) && updateSurfaceStateTemplate(surface, manager))
    rebuilt = true;
  RenderSurfaceHardware* hardware = surface->hardware;
  if (!hardware)
    return nullptr;
  RenderSurfaceFields& fields = hardware->fields;
  SurfaceStorageFields* shown = backed && !templateIsStale(hardware, *storage) ? &hardware->storage : nullptr;
  if (fields.storage != shown)
    fields.storage = shown;
  return &fields;
}

} // namespace qa
