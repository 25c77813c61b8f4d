//===- hw/DepthStencilState.cpp - Depth, stencil and raster commands of a draw ===//
#include "hw/DepthStencilState.h"

#include "core/context/Settings.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/PipeControl.h"
#include "hw/SurfRes.h"
#include "hw/Workarounds.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>

namespace qa {
namespace {

// These two bits are read from dword 1 of the shadow depth-stencil command, where the depth and
// stencil hooks keep them.
constexpr uint32_t kDepthWriteBit = 1u << 0;
constexpr uint32_t kStencilWriteBit = 1u << 2;
constexpr uint32_t kRasterRegister = 0xE100;
constexpr uint32_t kCullModeMask = 3u << 16;
/// Resource types 1 to 8.
constexpr uint32_t kStencilSurfaceTypes[] = {0, 1, 1, 1, 7, 4, 7, 1};

// Both ends are inclusive: mask(20, 18) is 7 << 18. Shifting 2 rather than 1 lets a full 32-bit
// field work, since 2u << 31 wraps to 0 and subtracting 1 gives all ones.
uint32_t mask(uint32_t high, uint32_t low) { return ((2u << (high - low)) - 1) << low; }

void copyBits(uint32_t& to, uint32_t from, uint32_t high, uint32_t low) {
  const uint32_t m = mask(high, low);
  to = (to & ~m) | (from & m);
}

// A value too wide for its field is cut off and cannot spill into neighbouring bits.
void putBits(uint32_t& to, uint32_t high, uint32_t low, uint32_t value) {
  const uint32_t m = mask(high, low);
  to = (to & ~m) | ((value << low) & m);
}

KernelBuffer* kernelOf(GpuResource* resource) { return resource ? resource->kernelBuffer : nullptr; }

// The alternate is also used when the primary resource exists but has no kernel buffer.
KernelBuffer* surfResBuffer(const SurfRes& surfRes) {
  KernelBuffer* primary = kernelOf(surfRes.binding.primary);
  return primary ? primary : kernelOf(surfRes.binding.alternate);
}

/// The image a surface that cannot keep a state block is drawn with:
/// rebuilt on every use, as the context's own thread draws.
thread_local CachedDepthCommands unkeptDepthImage[2];

/// A SurfRes surface's depth-use (kind 0) or stencil-use (kind 1) image:
/// the one its state block keeps, rebuilt when the generation moved. A
/// surface without a block is given one here (its owner frees it).
const CachedDepthCommands& cachedDepthImage(RenderSurfaceFields& surface, uint32_t kind) {
  if (!surface.stateBlock && !initRenderSurfaceBlock(surface)) {
    // The returned reference points at per-thread storage, so it holds only until the next such
    // surface of the same kind is resolved on this thread.
    CachedDepthCommands& built = unkeptDepthImage[kind];
    buildDepthBufferCommandsWithAux(kind, surface, built.depth, built.clear);
    return built;
  }
  CachedDepthCommands& cached = surface.stateBlock->depth[kind];
  // These are the entries getRenderSurfaceDepthCommands uses for kinds 0 and 1, under the same
  // stamp rule, so a build by either serves both.
  if (cached.stamp != surface.surfRes->generation) {
    buildDepthBufferCommandsWithAux(kind, surface, cached.depth, cached.clear);
    cached.stamp = surface.surfRes->generation;
  }
  return cached;
}

/// The row pitch and slice distance of a depth-buffer command taken from
/// \p buffer.
void putDepthPitches(uint32_t* image, const KernelBuffer& buffer) {
  const HvqResourceInfo* info = buffer.resourceInfo;
  // Without resource info the image keeps the pitches it was copied with.
  if (!info)
    return;
  putBits(image[1], 17, 0, uint32_t(getPitch(*info)) - 1);
  putBits(image[7], 14, 0, getArrayPitch(*info) >> 2);
}

/// What the block found of the depth and stencil attachments.
struct DepthSide {
  KernelBuffer* depth = nullptr;
  KernelBuffer* hiz = nullptr;
  // Borrowed from the surface's storage, its state block or the per-thread image, and set wherever
  // depth is looked up. The struct owns none of its pointers.
  const DepthBufferCommand* source = nullptr;
  KernelBuffer* stencil = nullptr;
};

// Finds what the depth command needs, with a storage taking precedence over a SurfRes. A missing
// surface, a storage without device resource and a surface with neither give an empty result,
// which the caller treats as no depth.
DepthSide resolveDepth(RenderSurfaceFields* d) {
  DepthSide side;
  if (!d)
    return side;
  if (d->storage) {
    if (!d->storage->deviceResource)
      return side;
    side.depth = kernelOf(d->storage->deviceResource);
    side.hiz = kernelOf(d->storage->extraAllocation);
    side.source = &d->storage->preparedDepth;
    // The depth buffer lies over a copy of the image: the command takes
    // the copy's pitches.
    if (KernelBuffer* copy = kernelOf(d->storage->depthAllocation)) {
      side.depth = copy;
      // The pitches are changed in a second command, rebuilt on each call, so the prepared one
      // keeps those of the image itself.
      d->storage->depthOverCopy = d->storage->preparedDepth;
      putDepthPitches(d->storage->depthOverCopy.dwords, *copy);
      side.source = &d->storage->depthOverCopy;
    }
    return side;
  }
  if (!d->surfRes)
    return side;
  side.depth = surfResBuffer(*d->surfRes);
  // With the auxiliary surface disabled its allocation may still exist, but the draw goes on
  // without hierarchical depth.
  side.hiz = d->surfRes->auxDisabled ? nullptr : kernelOf(d->surfRes->auxAllocation);
  side.source = &cachedDepthImage(*d, 0).depth;
  return side;
}

KernelBuffer* resolveStencil(RenderSurfaceFields* s) {
  if (!s)
    return nullptr;
  // The stencil of a packed depth-stencil image lives in its companion
  // allocation; its main allocation holds depth texels, which a stencil
  // buffer laid over them would overwrite.
  if (s->storage && s->storage->isDepth)
    return kernelOf(s->storage->stencilAllocation);
  if (s->storage)
    return kernelOf(s->storage->deviceResource);
  return s->surfRes ? surfResBuffer(*s->surfRes) : nullptr;
}

/// The layer a stencil surface views: its storage state's minimum array
/// element, or the one its cached stencil-use image names.
uint32_t stencilLayerOf(RenderSurfaceFields* s) {
  if (!s)
    return 0;
  // The shift binds before the mask, so this takes the 11 bits from bit 18 up. fillStencilOnlyCase
  // uses the same field for the layer it draws to.
  if (s->storage)
    return s->storage->preparedStates[0].dwords[4] >> 18 & 0x7FF;
  return s->surfRes ? cachedDepthImage(*s, 1).depth.dwords[5] >> 10 & 0x7FF : 0;
}

SurfaceAccessContext accessContextOf(const GpuContextState& gpu) {
  return SurfaceAccessContext{&gpu.indirectState, gpu.hardware.drawSurfaces.srgbWrite, 0};
}

// A storage surface is reported through the callback, if there is one. A SurfRes is first brought
// to the access mode this context wants, then its render event is sent if requested.
void markRendered(GpuContextState& gpu, RenderSurfaceFields& surface) {
  const DrawSurfaceInputs& inputs = gpu.hardware.drawSurfaces;
  if (surface.storage) {
    if (inputs.markStorageRendered)
      inputs.markStorageRendered(inputs.renderedListOwner, &surface);
    return;
  }
  if (!surface.surfRes)
    return;
  SurfRes& surfRes = *surface.surfRes;
  const SurfaceAccessContext ctx = accessContextOf(gpu);
  const uint32_t wanted = wantedAccessMode(ctx);
  // Access mode 0 is left as it is; only a different nonzero mode is switched.
  if (surfRes.accessMode != 0 && surfRes.accessMode != wanted)
    surfRes.switchAccessMode(ctx, wanted, surface.subresource ? surface.subresource->texture : nullptr);
  // Event numbers start at 2, so event 2 is bit 0 of the mask. The dump setting forces the
  // notification even when nobody asked for it.
  const bool wants = surface.eventMask && (*surface.eventMask & 1u << (kSurfResRender - 2));
  if (wants || settings().OGL_surfResDumpEnable != 0)
    surfRes.notifyRender(&ctx, surface.subresource, 1);
}

/// Appends \p dwords and registers \p buffer at its dword 2.
void emitWithAddress(GpuContextState& gpu, const uint32_t* dwords, uint32_t count, KernelBuffer* buffer, bool write) {
  // If no space can be reserved, the command is dropped and its buffer is not referenced.
  uint32_t* at = gpu.indirectState.reserveDwords(count);
  if (!at)
    return;
  std::memcpy(at, dwords, count * 4);
  // The address is filled in at the emitted copy, not in the shadow image, so the image stays free
  // of buffer addresses from this call.
  if (buffer)
    referenceBuffer(gpu, at + 2, buffer, 0, write);
}

void emitTemplate(GpuContextState& gpu, uint32_t* shadowImage, TemplateId id, uint32_t count) {
  // The shadow image is reset along with the emission. The fill functions replace only some bits,
  // so the next draw with a surface builds on template values rather than on those of the last
  // surface.
  std::memcpy(shadowImage, commandTemplate(id), count * 4);
  emitDwords(gpu, shadowImage, count);
}

// Merges the surface's command into the shadow image. Dwords 2 and 3 are skipped because
// emitWithAddress handles the address, and bits 22 and 27 come from the arguments because only the
// draw knows which hierarchical-depth and stencil buffers accompany this depth.
void fillDepthCase(uint32_t* image, const uint32_t* source, bool hiz, bool stencil) {
  copyBits(image[1], source[1], 20, 0);
  copyBits(image[1], source[1], 31, 29);
  image[4] = source[4];
  copyBits(image[5], source[5], 6, 0);
  copyBits(image[5], source[5], 31, 10);
  copyBits(image[7], source[7], 14, 0);
  copyBits(image[7], source[7], 31, 21);
  putBits(image[1], 28, 28, 1);
  putBits(image[1], 22, 22, hiz);
  putBits(image[1], 27, 27, stencil);
}

// Without depth, the depth command still has to give the size, surface type and layer the stencil
// buffer is drawn with. A storage derives them from the stencil buffer's resource info, a SurfRes
// from its cached stencil-use image.
void fillStencilOnlyCase(uint32_t* image, RenderSurfaceFields& s, KernelBuffer* stencil) {
  if (s.storage) {
    const HvqResourceInfo* info = stencil->resourceInfo;
    putBits(image[1], 17, 0, 0);
    putBits(image[1], 20, 18, 3);
    putBits(image[1], 31, 29, info ? stencilSurfaceType(uint32_t(getResourceType(*info))) : kSurfaceTypeNull);
    const uint32_t width = info ? uint32_t(getBaseWidth64(*info)) - 1 : 0;
    const uint32_t height = info ? getBaseHeight(*info) - 1 : 0;
    // Width and height, both minus one, take 14 bits each: 1024 by 768 gives 1023 << 4 | 767 <<
    // 18, or 0x0BFC3FF0.
    image[4] = (width & 0x3FFF) << 4 | (height & 0x3FFF) << 18;
    putBits(image[5], 20, 10, s.storage->preparedStates[0].dwords[4] >> 18 & 0x7FF);
    putBits(image[7], 14, 0, 0);
  } else {
    const uint32_t* source = cachedDepthImage(s, 1).depth.dwords;
    copyBits(image[1], source[1], 20, 0);
    copyBits(image[1], source[1], 31, 29);
    image[4] = source[4];
    copyBits(image[5], source[5], 20, 10);
    copyBits(image[7], source[7], 14, 0);
  }
  // The image outlives the draw, so bits 22 and 28, which an earlier draw with depth may have set,
  // are cleared explicitly.
  putBits(image[1], 22, 22, 0);
  putBits(image[1], 27, 27, 1);
  putBits(image[1], 28, 28, 0);
}

// Serves both the stencil and the hierarchical-depth image, whose pitch field is one bit narrower
// than that of the depth command. A buffer without resource info gets zeros.
void putPitches(uint32_t* image, const KernelBuffer& buffer) {
  const HvqResourceInfo* info = buffer.resourceInfo;
  const uint32_t pitch = info ? uint32_t(getPitch(*info)) - 1 : 0;
  const uint32_t arrayPitch = info ? getArrayPitch(*info) >> 2 : 0;
  putBits(image[1], 16, 0, pitch);
  putBits(image[4], 14, 0, arrayPitch);
}

void emitStencilBuffer(GpuContextState& gpu, RenderSurfaceFields* s, KernelBuffer* stencil, bool writes) {
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  KernelBuffer* buffer = stencil;
  // A storage viewed through a subresource uses its companion stencil allocation when it has one,
  // whatever resolveStencil returned.
  if (s->storage && s->subresource && s->storage->stencilAllocation)
    buffer = kernelOf(s->storage->stencilAllocation);
  uint32_t* image = shadow.stencilBuffer;
  putBits(image[1], 31, 31, 1);
  if (buffer)
    putPitches(image, *buffer);
  emitWithAddress(gpu, image, kStencilBufferCommandDwords, buffer, writes);
  // A storage is marked only when stencil is written. A SurfRes is marked on every emission, which
  // also switches its access mode when needed.
  if (!s->storage || writes)
    markRendered(gpu, *s);
}

// The clear value comes from the same source as the depth command. Without a depth surface the
// template is sent, so no clear value of an earlier surface stays in force.
void emitClearParams(GpuContextState& gpu, RenderSurfaceFields* d) {
  if (d && d->storage) {
    emitDwords(gpu, d->storage->preparedClear.dwords, kClearParamsCommandDwords);
  } else if (d && d->surfRes) {
    emitDwords(gpu, cachedDepthImage(*d, 0).clear.dwords, kClearParamsCommandDwords);
  } else {
    emitDwords(gpu, commandTemplate(TemplateId::ClearParamsCommand), kClearParamsCommandDwords);
  }
}

// Sends the depth, stencil, hierarchical-depth and clear commands as one group in this order,
// using a template for each missing buffer so that none keeps pointing at the previous draw's
// surface.
void emitDepthStencilBlock(GpuContextState& gpu) {
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  const DrawSurfaceInputs& inputs = gpu.hardware.drawSurfaces;
  RenderSurfaceFields* d = inputs.depth;
  RenderSurfaceFields* s = inputs.stencil;
  const DepthSide side = resolveDepth(d);
  KernelBuffer* stencil = resolveStencil(s);
  // These bits decide how the allocations are referenced, so the depth-stencil image must be up to
  // date before this runs.
  const bool depthWrites = (shadow.depthStencil[1] & kDepthWriteBit) != 0;
  const bool stencilWrites = (shadow.depthStencil[1] & kStencilWriteBit) != 0;
  uint32_t* depthImage = shadow.depthBuffer;
  if (side.depth) {
    fillDepthCase(depthImage, side.source->dwords, side.hiz != nullptr, stencil != nullptr);
    emitWithAddress(gpu, depthImage, kDepthBufferCommandDwords, side.depth, depthWrites);
    if (depthWrites)
      markRendered(gpu, *d);
  } else if (stencil) {
    fillStencilOnlyCase(depthImage, *s, stencil);
    emitDwords(gpu, depthImage, kDepthBufferCommandDwords);
  } else {
    emitTemplate(gpu, depthImage, TemplateId::DepthBufferCommand, kDepthBufferCommandDwords);
  }
  if (stencil)
    emitStencilBuffer(gpu, s, stencil, stencilWrites);
  else
    emitTemplate(gpu, shadow.stencilBuffer, TemplateId::StencilBufferCommand, kStencilBufferCommandDwords);
  if (side.hiz) {
    putPitches(shadow.hizBuffer, *side.hiz);
    // Hierarchical depth changes together with depth, so it is registered as written exactly when
    // depth is.
    emitWithAddress(gpu, shadow.hizBuffer, kStencilBufferCommandDwords, side.hiz, depthWrites);
  } else {
    emitTemplate(gpu, shadow.hizBuffer, TemplateId::HierarchicalDepthBufferCommand, kStencilBufferCommandDwords);
  }
  emitClearParams(gpu, d);
}

void emitRaster(GpuContextState& gpu) {
  uint32_t* raster = gpu.hardware.shadow->rasterState;
  if (settings().OGL_cullAtSF != 0)
    raster[1] &= ~kCullModeMask;
  emitDwords(gpu, raster, 5);
  if (hasWorkaround(gpu.indirectState.waTable, Workaround::RasterRegister))
    emitRegisterWrite(gpu, kRasterRegister, (raster[1] & 1u << 2) ? 0x04000400u : 0x04000000u);
}

} // namespace

DepthStencilAllocations depthStencilAllocationsOf(RenderSurfaceFields* depth, RenderSurfaceFields* stencil) {
  // Uses the same lookup as the draw, so the result matches what a draw would bind. It may rebuild
  // cached images on the way, and the pointers returned are borrowed from the surfaces.
  const DepthSide side = resolveDepth(depth);
  return DepthStencilAllocations{side.depth, side.hiz, side.source, resolveStencil(stencil), stencilLayerOf(stencil)};
}

void markDepthStencilRendered(GpuContextState& gpu, RenderSurfaceFields& surface) { markRendered(gpu, surface); }

uint32_t stencilSurfaceType(uint32_t resourceType) {
  // The table starts at type 1: type 6 reads entry 5, which is 4. Type 0 and types above 8 give
  // the null surface type.
  return resourceType >= 1 && resourceType <= 8 ? kStencilSurfaceTypes[resourceType - 1] : kSurfaceTypeNull;
}

void emitDepthStencilAndRaster(GpuContextState& gpu) {
  // The dirty bits are only read here, so clearing them is left to the caller.
  const HardwareDirtyBits& dirty = gpu.hardware.dirty;
  if (dirty.pipelineDirty & (kPipelineDirtyDepthBuffers0 | kPipelineDirtyDepthBuffers1))
    emitDepthStencilBlock(gpu);
  if (dirty.pipelineDirty & kPipelineDirtySetup)
    emitDwords(gpu, gpu.hardware.shadow->setupState, 4);
  if (dirty.fixedFunctionDirty & kFixedFunctionDirtyRaster)
    emitRaster(gpu);
}

} // namespace qa
