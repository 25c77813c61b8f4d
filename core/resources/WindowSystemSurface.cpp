// The storages and trackings of window-system surfaces on their drawable's
// buffers.
#include "core/resources/WindowSystemSurface.h"

#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/Framebuffer.h"
#include "core/context/ObjectFactories.h"
#include "core/resources/GpuResource.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceTracking.h"

#include <GL/glcorearb.h>

#include <new>

namespace qa {
namespace {

constexpr uint32_t kMultisampleColorSlot = 14;
constexpr uint32_t kPresentationSlot = 6;

/// The 8-bit colour layouts an sRGB-capable window stores in their sRGB
/// twin: by the linear surface format, the twin's layout.
struct SrgbTwin {
  uint16_t linearSurfaceFormat;
  int16_t srgbLayout;
};
constexpr SrgbTwin kSrgbTwins[] = {{192, 336}, {199, 335}, {233, 334}, {235, 333}, {276, 332}, {326, 331}};

/// The unsigned-integer colour layout a window buffer without a
/// descriptor takes: the first row whose bit count holds the buffer's.
struct IntegerColourRow {
  uint32_t maxBits;
  PixelFormatRow row;
};
constexpr IntegerColourRow kIntegerColourRows[] = {
    {8, PixelFormatRow::R8ui},           {16, PixelFormatRow::Rg8ui},    {24, PixelFormatRow::Rgb8uiPacked24},
    {32, PixelFormatRow::Rgba8ui},       {48, PixelFormatRow::Rgb16uiPacked48}, {64, PixelFormatRow::Rgba16ui},
    {96, PixelFormatRow::Rgb32uiPacked96}};

const PixelFormatDescriptor* integerColourFormat(uint32_t bits) {
  for (const IntegerColourRow& row : kIntegerColourRows)
    if (bits <= row.maxBits)
      return pixelFormat(row.row);
  return pixelFormat(PixelFormatRow::Rgba32ui);
}

/// The window's buffers come from its drawable: a storage never makes
/// one of its own.
bool refuseAllocation(RenderSurface*, void*, FramebufferState*, const void*, uint32_t, GpuResource**) {
  return false;
}

/// Forgets the resource that shows the drawable's buffer; the buffer
/// stays with the drawable.
int forgetWindowBuffer(GlContext*, RenderSurface* surface) {
  SurfaceStorage* storage = surface->storage;
  SurfaceStorageState* state = storage ? storage->getState() : nullptr;
  if (!state || !state->resource)
    return 0;
  unmapStorageBuffer(surface);
  GpuResource* resource = state->resource;
  resource->kernelBuffer = nullptr;
  delete resource;
  state->resource = nullptr;
  storage->setDeviceResource(nullptr);
  return 0;
}

/// A storage of \p kind on the surface with the window's hooks; the
/// existing one when it is of that kind.
bool ensureStorage(RenderSurface* surface, SurfaceStorageKind kind) {
  if (surface->storage && surface->storage->kind == kind)
    return true;
  if (surface->storage)
    surface->storage->releaseAllocation(nullptr);
  if (!createSurfaceStorage(surface, kind))
    return false;
  surface->allocateHook = refuseAllocation;
  surface->releaseHook = forgetWindowBuffer;
  return surface->storage->getState() || surface->storage->reallocateState(false);
}

/// Gives back the resource a tracking showed a window buffer through;
/// the buffer stays with the drawable.
void forgetTrackedWindowBuffer(GpuResource* resource) {
  resource->kernelBuffer = nullptr;
  delete resource;
}

/// The tracking of a surface that shows a window buffer it does not own.
SurfRes* windowBufferTracking(RenderSurface* surface) {
  SurfRes* tracking = surface->auxSurfRes;
  return tracking && tracking->releasePrimary == forgetTrackedWindowBuffer && tracking->binding.primary ? tracking
                                                                                                        : nullptr;
}

} // namespace

SurfaceStorageKind windowSlotStorageKind(uint32_t slot, bool depth) {
  if (slot == uint32_t(kDepthSlot))
    return kStorageRenderbufferDepth;
  if (slot == uint32_t(kStencilSlot))
    return kStorageRenderbufferStencil;
  if (slot == uint32_t(kAccumulationSlot))
    return kStorageWindowMultisampleDepth;
  if (slot == kMultisampleColorSlot)
    return depth ? kStorageWindowMultisampleDepth : kStorageWindowMultisampleColor;
  return kStorageRenderbufferColor;
}

uint32_t windowBufferSampleCount(uint32_t slot, uint32_t glFormat, uint32_t visualSamples) {
  const uint32_t samples = visualSamples > 1 ? visualSamples : 1;
  switch (glFormat) {
  case GL_STENCIL_INDEX:
  case GL_DEPTH_COMPONENT:
  case GL_DEPTH_STENCIL:
    return samples;
  default:
    break;
  }
  if (settings().OGL_enableNonSharedMSAADefaultFbo == 1)
    return slot == kPresentationSlot ? 1 : samples;
  return slot == kMultisampleColorSlot ? samples : 1;
}

const PixelFormatDescriptor* windowColorDescriptor(const PixelFormatDescriptor* colour, bool srgbCapable, bool es) {
  if (!colour || !srgbCapable || es)
    return colour;
  for (const SrgbTwin& twin : kSrgbTwins) {
    if (twin.linearSurfaceFormat != colour->surfaceFormat)
      continue;
    const PixelFormatDescriptor* srgb = pixelFormatOfLayout(twin.srgbLayout);
    return srgb ? srgb : colour;
  }
  return colour;
}

bool attachWindowSystemBuffer(RenderSurface* surface, SurfaceStorageKind kind, KernelBuffer* buffer,
                              const WindowBufferShape& shape) {
  detachWindowSystemBuffer(surface);
  if (!buffer || !ensureStorage(surface, kind))
    return false;
  auto* resource = new (std::nothrow) resources::RenderSurfaceResource();
  if (!resource)
    return false;
  resource->kernelBuffer = buffer;
  SurfaceStorage& storage = *surface->storage;
  storage.getState()->resource = resource;
  storage.setDeviceResource(resource);
  if (shape.format)
    storage.setPixelFormat(shape.format);
  storage.internalFormat = shape.internalFormat;
  storage.samples = uint32_t(shape.samples > 1 ? shape.samples : 1);
  storage.multisample = shape.samples > 1 ? 1 : 0;
  storage.noteSrgbFormat(shape.internalFormat);
  surface->format = shape.format;
  surface->formatId = shape.format && shape.format->formatId >= 0 ? uint16_t(shape.format->formatId)
                                                                  : kNoSurfaceFormatId;
  surface->internalFormat = shape.internalFormat;
  surface->width = shape.width;
  surface->height = shape.height;
  surface->allocatedSamples = int32_t(storage.samples);
  surface->allocated = 1;
  return true;
}

void detachWindowSystemBuffer(RenderSurface* surface) {
  if (surface->storage)
    surface->storage->releaseAllocation(nullptr);
  surface->allocated = 0;
  surface->allocatedSamples = 0;
}

bool trackWindowSystemBuffer(RenderSurface* surface, GlContext* ctx, const WindowVisual& visual, uint32_t glFormat,
                             uint32_t internalFormat, uint32_t slot, FramebufferState* framebuffer,
                             KernelBuffer* buffer) {
  releaseAuxSurface(surface);
  auto* resource = buffer ? new (std::nothrow) resources::RenderSurfaceResource() : nullptr;
  if (!resource)
    return false;
  resource->kernelBuffer = buffer;
  if (!allocateWindowSystemBuffer(surface, ctx, visual, glFormat, internalFormat, slot, framebuffer, resource)) {
    forgetTrackedWindowBuffer(resource);
    return false;
  }
  surface->auxSurfRes->releasePrimary = forgetTrackedWindowBuffer;
  return true;
}

bool retrackWindowSystemBuffer(RenderSurface* surface, KernelBuffer* buffer) {
  SurfRes* tracking = windowBufferTracking(surface);
  if (!tracking)
    return false;
  tracking->binding.primary->kernelBuffer = buffer;
  // The new buffer takes the colour aux decision again: a buffer the
  // window system hands over in another layout may carry none.
  const ColorAuxQuery color = colorAuxQueryOf(*tracking, nullptr, tracking->accessMode == 1, false);
  tracking->restartForNewStorage(nullptr, buffer == nullptr, &color);
  return true;
}

Renderbuffer* createWindowSystemRenderbufferWithStorage(uint32_t slot, uint32_t bitCount,
                                                      const PixelFormatDescriptor* format, uint32_t samples,
                                                      bool multisample) {
  if (slot >= kFramebufferSlotCount)
    return nullptr;
  Renderbuffer* renderbuffer = createRenderbuffer(slot | kWindowSystemRenderbufferBit, getRenderbufferFactoryOps());
  if (!renderbuffer)
    return nullptr;
  RenderSurface* surface = createRenderbufferSurface(renderbuffer, renderbuffer->name, true);
  renderbuffer->mainSurface = surface;
  if (!surface || !createSurfaceStorage(surface, windowSlotStorageKind(slot, false))) {
    destroyRenderbuffer(nullptr, renderbuffer);
    return nullptr;
  }
  surface->allocateHook = refuseAllocation;
  surface->releaseHook = forgetWindowBuffer;
  SurfaceStorage& storage = *surface->storage;
  // Depth, stencil and the multisample buffer hold the window's samples;
  // the colour buffers only when each keeps samples of its own.
  const bool sampled = slot == uint32_t(kDepthSlot) || slot == uint32_t(kStencilSlot) ||
                       slot == kMultisampleColorSlot || settings().OGL_enableNonSharedMSAADefaultFbo == 1;
  if (sampled) {
    storage.samples = samples > 1 ? samples : 1;
    storage.multisample = multisample ? 1 : 0;
  }
  // The accumulation buffer lives in system memory without a state block.
  if (!storage.reallocateState(slot == uint32_t(kAccumulationSlot))) {
    destroyRenderbuffer(nullptr, renderbuffer);
    return nullptr;
  }
  if (format) {
    surface->formatId = format->formatId >= 0 ? uint16_t(format->formatId) : kNoSurfaceFormatId;
    storage.setPixelFormat(format);
  } else {
    surface->formatId = kNoSurfaceFormatId;
    storage.setPixelFormat(integerColourFormat(bitCount));
  }
  return renderbuffer;
}

} // namespace qa
