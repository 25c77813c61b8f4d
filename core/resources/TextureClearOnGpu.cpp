//===- core/resources/TextureClearOnGpu.cpp - Texture clears drawn by the GPU
//===//
#include "core/resources/TextureClearOnGpu.h"

#include "core/draw/DrawGpuState.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureLevelViews.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "hw/blit/BlitStateCallbacks.h"
#include "hw/DepthStencilCommands.h"
#include "hw/GpuContextState.h"
#include "hw/SurfaceInputs.h"
#include "hw/blit/CopyFormats.h"

#include <GL/glcorearb.h>

#include <cstring>


namespace qa {
namespace {

/// The blit shaders that write their constants into every pixel: as
/// colour, and as depth into the bound depth buffer.
constexpr uint32_t kConstantColorShader = 87;
constexpr uint32_t kConstantDepthShader = 90;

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

/// Only targets whose layers a 2D or 3D render target view can name are
/// drawn; 1D textures stay on the CPU path. Multisample textures are
/// always drawn when they can be: the CPU path writes one sample per texel.
bool clearedOnGpu(uint32_t targetIndex) {
  switch (targetIndex) {
  case TextureTarget2D:
  case TextureTargetRectangle:
  case TextureTarget3D:
  case TextureTargetCubeMap:
  case TextureTarget1DArray:
  case TextureTarget2DArray:
  case TextureTargetCubeMapArray:
  case TextureTarget2DMultisample:
  case TextureTarget2DMultisampleArray:
    return true;
  default:
    return false;
  }
}

/// Colour stored in whole texels; depth and stencil texels are not
/// written through a colour view here.
bool colourTexels(const PixelFormatDescriptor* format) {
  return format && format->blockWidth == 0 && format->depthBits == 0 && format->stencilBits == 0;
}

/// Depth alone: the constant-depth draw writes no stencil, which a
/// depth-stencil texel also holds.
bool depthOnlyTexels(const PixelFormatDescriptor* format) {
  return format && format->blockWidth == 0 && format->depthBits != 0 && format->stencilBits == 0;
}

/// The depth a packed depth texel holds, as the constant-depth draw takes
/// it: a float texel as it is, a normalised one of n bits (the low n bits
/// of its bytes) divided by 2^n - 1.
float depthOfPackedTexel(const PixelFormatDescriptor& format, const uint8_t* texel) {
  if (format.componentType == GL_FLOAT) {
    float depth = 0.0f;
    std::memcpy(&depth, texel, sizeof depth);
    return depth;
  }
  uint32_t stored = 0;
  std::memcpy(&stored, texel, (format.depthBits + 7u) / 8u);
  const uint32_t bits = format.depthBits >= 32 ? 32u : format.depthBits;
  const uint32_t mask = bits == 32 ? ~0u : (1u << bits) - 1u;
  return float(double(stored & mask) / double(mask));
}

/// The depth-buffer and clear-parameters commands of one layer of a depth
/// level, from the render surface of that image: the constant-depth draw
/// writes through them. False when the image has no surface or the surface
/// no depth commands.
bool buildDepthBufferCommands(GlContext* ctx, GpuContextState& gpu, TextureObject* texture, uint32_t level,
                              int32_t layer, DepthBufferCommand& depth, ClearParamsCommand& clear) {
  const bool cube = texture->targetIndex == TextureTargetCubeMap;
  RenderSurface* surface =
      getTextureImageRenderSurface(ctx, texture, int32_t(level), cube ? layer : 0, cube ? 0 : layer, false, 0);
  if (!surface)
    return false;
  bool rebuilt = false;
  RenderSurfaceFields* fields = publishSurfaceFields(surface, gpu.indirectState, rebuilt);
  return fields && getRenderSurfaceDepthCommands(*fields, kDepthBindingDepth, depth, clear) != 0;
}

/// Every image the layers address lies in GPU memory.
bool layersInGpuMemory(const TextureObject& texture, uint32_t level, const LayerRange& layers) {
  if (texture.targetIndex != TextureTargetCubeMap)
    return levelInGpuMemory(texture, 0, level);
  for (int32_t i = 0; i < layers.count; ++i)
    if (!levelInGpuMemory(texture, uint32_t(layers.first + i), level))
      return false;
  return true;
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
  if (texture->storage->splitDepthStencil())
    return false;
  // A tracked colour texture is drawn into past its tracking, each layer
  // made to hold what it reads as first.
  const LayerRange layers = layersOf(texture->targetIndex, z, depth);
  for (int32_t i = 0; i < layers.count; ++i)
    settleTrackedColourImage(ctx, *texture, level, uint32_t(layers.first + i));
  if (!clearUntrackedTextureRegion(ctx, texture, width, height, depth, level, x, y, z, texel))
    return false;
  for (int32_t i = 0; i < layers.count; ++i)
    noteTrackedColourImageWritten(ctx, *texture, level, uint32_t(layers.first + i));
  return true;
}

bool clearUntrackedTextureRegion(GlContext* ctx, TextureObject* texture, int32_t width, int32_t height, int32_t depth,
                                 uint32_t level, int32_t x, int32_t y, int32_t z, const uint8_t* texel) {
  GpuContextState* gpu = ctx ? draw::gpuState(ctx) : nullptr;
  UntrackedStorage storage;
  if (!gpu || !texture || !texel || !clearedOnGpu(texture->targetIndex) || !untrackedStorageOf(*texture, storage))
    return false;
  const LayerRange layers = layersOf(texture->targetIndex, z, depth);
  const TextureImage* image = textureImage(texture, 0, level);
  const bool depthClear = image && depthOnlyTexels(image->format);
  if (!image || !(colourTexels(image->format) || depthClear) || !layersInGpuMemory(*texture, level, layers))
    return false;
  const uint32_t rawFormat = rawCopyFormat(storage.bitsPerPixel);
  if (rawFormat == kNoCopyFormat || !ensureSampledSurfaceState(ctx, *texture))
    return false;
  uint32_t channels[4] = {};
  if (depthClear) {
    const float depth = depthOfPackedTexel(*image->format, texel);
    std::memcpy(&channels[0], &depth, sizeof depth);
  } else {
    splitTexelIntoRawChannels(storage.bitsPerPixel, texel, channels);
  }
  PayloadBlitStateCallback clearValue(*gpu, channels);
  BlitSurfaceDesc target = textureLevelView(*texture, storage, level, rawFormat, false);
  const BlitTransform vertices = texture->targetIndex == TextureTarget1DArray ? clearRectangle(x, 0, width, 1)
                                                                              : clearRectangle(x, y, width, height);
  for (int32_t i = 0; i < layers.count; ++i) {
    const int32_t layer = layers.first + i;
    target.set(SurfaceField::MinArrayElement, uint32_t(layer) & 0x7FF);
    // A depth clear never reaches the engine without the depth buffer it
    // writes: a layer whose commands cannot be built refuses the clear.
    DepthBufferCommand depth{};
    ClearParamsCommand clearParams{};
    if (depthClear && !buildDepthBufferCommands(ctx, *gpu, texture, level, layer, depth, clearParams))
      return false;
    if (!executeInternalBlitNoSource(ctx, storage.buffer, nullptr, &target, depthClear ? &depth : nullptr,
                                     depthClear ? &clearParams : nullptr, vertices, false, false, false, false,
                                     GL_NEAREST, nullptr, depthClear ? kConstantDepthShader : kConstantColorShader,
                                     &clearValue, 0, false))
      return false;
  }
  return true;
}

} // namespace qa
