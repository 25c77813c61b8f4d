//===- core/resources/TextureClearOnGpu.cpp - Texture clears drawn by the GPU
//===//
#include "core/resources/TextureClearOnGpu.h"

#include "core/draw/DrawGpuState.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"
#include "hw/SurfaceStates.h"
#include "hw/blit/BlitStateCallbacks.h"
#include "hw/blit/CopyFormats.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glcorearb.h>

#include <cstring>

namespace qa {
namespace {

/// The blit shader that writes its constants into every pixel.
constexpr uint32_t kConstantColorShader = 87;

/// The layers a region names: [first, first + count).
struct LayerRange {
  int32_t first;
  int32_t count;
};

LayerRange layersOf(uint32_t targetIndex, int32_t z, int32_t depth) {
  switch (targetIndex) {
  case TextureTarget3D:
  case TextureTarget1DArray:
  case TextureTarget2DArray:
  case TextureTarget2DMultisampleArray:
  case TextureTargetCubeMap:
  case TextureTargetCubeMapArray:
    return {z, depth};
  default:
    return {0, 1};
  }
}

/// Only targets whose layers a render target view can name are drawn.
bool clearedOnGpu(uint32_t targetIndex) {
  switch (targetIndex) {
  case TextureTarget1D:
  case TextureTarget2D:
  case TextureTargetRectangle:
  case TextureTarget3D:
  case TextureTargetCubeMap:
  case TextureTarget1DArray:
  case TextureTarget2DArray:
  case TextureTargetCubeMapArray:
    return true;
  default:
    return false;
  }
}

/// Colour stored in whole texels; depth and stencil texels are not
/// written through a colour view here. Signed-integer levels stay on the
/// CPU path as well: glReadPixels of such a level attached to a
/// framebuffer reads rows past the first where the CPU path puts them,
/// not where the GPU does.
bool colourTexels(const PixelFormatDescriptor* format) {
  return format && format->blockWidth == 0 && format->depthBits == 0 && format->stencilBits == 0 &&
         format->componentType != GL_INT;
}

/// Every image the layers address lies in GPU memory, not in a system
/// copy of its own.
bool levelInGpuMemory(const TextureObject& texture, uint32_t level, const LayerRange& layers) {
  const bool faces = texture.targetIndex == TextureTargetCubeMap;
  const int32_t images = faces ? layers.count : 1;
  for (int32_t i = 0; i < images; ++i) {
    const uint32_t face = faces ? uint32_t(layers.first + i) : 0;
    if (face >= texture.faceCount)
      return false;
    const TextureImage* image = textureImage(&texture, face, level);
    if (!image || !image->format || image->activeLayout != &image->subresourceLayout)
      return false;
  }
  return true;
}

/// The texture's SurfaceState as a render target of one level: no view
/// extent, the level alone, every layer reached by its array index, and
/// the texels seen as unsigned integers of their size without aux. The
/// surface keeps its array size, so that layers past the first stay
/// within the view, and a 3D surface its slice pitch, so that each slice
/// is its own; a cube's faces become the layers of a 2D array.
BlitSurfaceDesc levelTarget(const TextureObject& texture, const HvqResourceInfo& info, uint32_t level,
                            uint32_t rawFormat) {
  using F = SurfaceField;
  BlitSurfaceDesc state;
  std::memcpy(state.dwords, texture.hardwareState.binding.primaryState, sizeof(state.dwords));
  state.set(F::ViewExtentMinusOne, 0);
  state.set(F::MipCountOrLod, level);
  state.set(F::MinLod, 0);
  state.set(F::TileMode, getResourceTileMode(info) & 3);
  state.set(F::QPitch, (getArrayPitch(info) / 4) & 0x7FFF);
  state.setFormat(rawFormat);
  state.clearAuxMode();
  setCopyChannelBits(state);
  if (state.get(F::SurfaceType) == kSurfaceTypeCube) {
    state.set(F::DepthMinusOne, (state.get(F::DepthMinusOne) + 1) * kBlitCubeFaceCount - 1);
    state.set(F::SurfaceType, kSurfaceType2D);
  }
  if (texture.targetIndex != TextureTarget1D && texture.targetIndex != TextureTarget2D &&
      texture.targetIndex != TextureTargetRectangle)
    state.set(F::SurfaceArray, 1);
  return state;
}

/// The rectangle of the region; a 1D array's layers are one row high.
BlitTransform clearRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
  const float left = float(x), right = float(x + width), top = float(y), bottom = float(y + height);
  BlitTransform vertices{};
  vertices.vertices[0] = {right, bottom, 1.0f, 1.0f, 0.0f, 0.0f};
  vertices.vertices[1] = {left, bottom, 0.0f, 1.0f, 0.0f, 0.0f};
  vertices.vertices[2] = {left, top, 0.0f, 0.0f, 0.0f, 0.0f};
  return vertices;
}

} // namespace

bool clearTextureRegionOnGpu(GlContext* ctx, TextureObject* texture, int32_t width, int32_t height, int32_t depth,
                             uint32_t level, int32_t x, int32_t y, int32_t z, const uint8_t* texel) {
  if (!ctx || !texture || !texture->storage || !texel)
    return false;
  // A split storage's planes are cleared through their trackings' clear
  // events, which the trackings do not take yet: drawing past them would
  // leave their state behind.
  if (texture->storage->planes[0] || texture->storage->planes[1])
    return false;
  return clearUntrackedTextureRegion(ctx, texture, width, height, depth, level, x, y, z, texel);
}

bool clearUntrackedTextureRegion(GlContext* ctx, TextureObject* texture, int32_t width, int32_t height, int32_t depth,
                                 uint32_t level, int32_t x, int32_t y, int32_t z, const uint8_t* texel) {
  GpuContextState* gpu = ctx ? draw::gpuState(ctx) : nullptr;
  if (!gpu || !texture || !texture->storage || texture->isView || !texel || !clearedOnGpu(texture->targetIndex))
    return false;
  GpuResource* resource = texture->storage->resource;
  KernelBuffer* buffer = resource ? resource->kernelBuffer : nullptr;
  const HvqResourceInfo* info = resourceInfoOf(resource);
  const LayerRange layers = layersOf(texture->targetIndex, z, depth);
  const TextureImage* image = textureImage(texture, 0, level);
  if (!buffer || !info || !image || !colourTexels(image->format) || !levelInGpuMemory(*texture, level, layers))
    return false;
  const uint32_t bitsPerPixel = uint32_t(getBitsPerPixel(*info));
  const uint32_t rawFormat = rawCopyFormat(bitsPerPixel);
  if (rawFormat == kNoCopyFormat || !ensureSampledSurfaceState(ctx, *texture))
    return false;
  uint32_t channels[4];
  splitTexelIntoRawChannels(bitsPerPixel, texel, channels);
  PayloadBlitStateCallback clearValue(*gpu, channels);
  BlitSurfaceDesc target = levelTarget(*texture, *info, level, rawFormat);
  const BlitTransform vertices = texture->targetIndex == TextureTarget1DArray ? clearRectangle(x, 0, width, 1)
                                                                              : clearRectangle(x, y, width, height);
  for (int32_t i = 0; i < layers.count; ++i) {
    target.set(SurfaceField::MinArrayElement, uint32_t(layers.first + i) & 0x7FF);
    if (!executeInternalBlitNoSource(ctx, buffer, nullptr, &target, nullptr, nullptr, vertices, false, false, false,
                                     false, GL_NEAREST, nullptr, kConstantColorShader, &clearValue, 0, false))
      return false;
  }
  return true;
}

} // namespace qa
