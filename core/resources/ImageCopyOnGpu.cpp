//===- core/resources/ImageCopyOnGpu.cpp - Image copies drawn by the GPU --===//
#include "core/resources/ImageCopyOnGpu.h"

#include "core/glsl/SamplerBinding.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/TextureLevelViews.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "hw/SurfaceStates.h"
#include "hw/blit/CopyFormats.h"

#include <GL/glcorearb.h>

namespace qa {
namespace {

/// The texel-fetch copies of a 2D layer and of a 3D slice, and the copy
/// of every sample of a multisample layer.
constexpr uint32_t kFetch2DShader = 22;
constexpr uint32_t kFetch3DShader = 31;
constexpr uint32_t kPerSampleShader = 34;

bool copiedOnGpu(uint32_t targetIndex) {
  switch (targetIndex) {
  case TextureTarget2D:
  case TextureTargetRectangle:
  case TextureTarget3D:
  case TextureTargetCubeMap:
  case TextureTarget2DArray:
  case TextureTarget2DMultisample:
    return true;
  default:
    return false;
  }
}

/// Texels the copy moves as raw bits: colour in whole texels.
bool rawColourTexels(const PixelFormatDescriptor* format) {
  return format && format->blockWidth == 0 && format->depthBits == 0 && format->stencilBits == 0;
}

/// One side of the copy: its allocation, the image's format and the array
/// index of its layer (3D slices are fetched by coordinate instead).
struct CopySideOnGpu {
  UntrackedStorage storage;
  const PixelFormatDescriptor* format = nullptr;
  uint32_t arrayIndex = 0;
};

bool describeSideOnGpu(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t layer,
                       CopySideOnGpu& out) {
  if (!texture || !copiedOnGpu(texture->targetIndex) || layer < 0 || !untrackedStorageOf(*texture, out.storage) ||
      !levelInGpuMemory(*texture, face, level))
    return false;
  out.format = textureImage(texture, face, level)->format;
  out.arrayIndex = texture->targetIndex == TextureTargetCubeMap ? face
                   : texture->targetIndex == TextureTarget3D    ? 0
                                                                : uint32_t(layer);
  return rawColourTexels(out.format) && ensureSampledSurfaceState(ctx, *texture);
}

/// The rectangle in texels: the destination's at (dstX, dstY), fetching
/// from (srcX, srcY) of the view's first layer at lod \p lod.
BlitTransform copyRectangle(int32_t srcX, int32_t srcY, float lod, int32_t dstX, int32_t dstY, int32_t width,
                            int32_t height) {
  BlitTransform vertices{};
  vertices.vertices[0] = {
      float(dstX + width), float(dstY + height), float(srcX + width), float(srcY + height), 0.0f, lod};
  vertices.vertices[1] = {float(dstX), float(dstY + height), float(srcX), float(srcY + height), 0.0f, lod};
  vertices.vertices[2] = {float(dstX), float(dstY), float(srcX), float(srcY), 0.0f, lod};
  return vertices;
}

/// A surface whose image a raw region blit copies: one sample of colour.
bool rawCopySurface(const RenderSurface* surface, const PixelFormatDescriptor* format) {
  return surface && surface->allocatedSamples <= 1 && rawColourTexels(format);
}

} // namespace

bool copyTextureToTextureOnGpu(GlContext* ctx, TextureObject* source, uint32_t srcFace, uint32_t srcLevel, int32_t srcX,
                               int32_t srcY, int32_t srcZ, TextureObject* destination, uint32_t dstFace,
                               uint32_t dstLevel, int32_t dstX, int32_t dstY, int32_t dstZ, int32_t width,
                               int32_t height) {
  CopySideOnGpu from, to;
  if (!ctx || width <= 0 || height <= 0 || !describeSideOnGpu(ctx, source, srcFace, srcLevel, srcZ, from) ||
      !describeSideOnGpu(ctx, destination, dstFace, dstLevel, dstZ, to))
    return false;
  const uint32_t rawFormat = rawCopyFormat(to.storage.bitsPerPixel);
  if (rawFormat == kNoCopyFormat || from.storage.bitsPerPixel != to.storage.bitsPerPixel)
    return false;
  // The source is read raw from its allocation, its level fetched by lod,
  // its layer (a 3D slice too) the view's first array element.
  BlitSurfaceDesc srcState;
  buildRawTextureSurfaceState(*from.storage.info, source->targetIndex, srcFace, srcLevel,
                              source->targetIndex == TextureTargetCubeMap ? 0 : uint32_t(srcZ), rawFormat, srcState);
  setCopyChannelBits(srcState);
  BlitSurfaceDesc dstState = textureLevelView(*destination, to.storage, dstLevel, rawFormat, false);
  dstState.set(SurfaceField::MinArrayElement,
               (destination->targetIndex == TextureTarget3D ? uint32_t(dstZ) : to.arrayIndex) & 0x7FF);
  const bool volume = source->targetIndex == TextureTarget3D;
  const BlitTransform vertices = copyRectangle(srcX, srcY, float(srcLevel), dstX, dstY, width, height);
  const uint32_t shader = srcState.get(SurfaceField::SampleCountCode) != 0 ? kPerSampleShader
                         : volume                                         ? kFetch3DShader
                                                                          : kFetch2DShader;
  return executeInternalBlitSimple(ctx, nullptr, from.storage.buffer, nullptr, &srcState, to.storage.buffer, nullptr,
                                   &dstState, nullptr, nullptr, vertices, false, false, false, false, GL_NEAREST,
                                   nullptr, shader, nullptr, 0, false, false, nullptr);
}

RenderSurface* textureImageForSurfaceCopy(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level) {
  UntrackedStorage storage;
  if (!texture || (texture->targetIndex != TextureTarget2D && texture->targetIndex != TextureTargetRectangle) ||
      !untrackedStorageOf(*texture, storage) || !levelInGpuMemory(*texture, face, level) ||
      !rawColourTexels(textureImage(texture, face, level)->format))
    return nullptr;
  return getTextureImageRenderSurface(ctx, texture, int32_t(level), int32_t(face), 0, false, 0);
}

bool copySurfaceRegionOnGpu(GlContext* ctx, RenderSurface* source, const PixelFormatDescriptor* sourceFormat,
                            int32_t srcX, int32_t srcY, RenderSurface* destination,
                            const PixelFormatDescriptor* destinationFormat, int32_t dstX, int32_t dstY, int32_t width,
                            int32_t height) {
  if (!ctx || width <= 0 || height <= 0 || !rawCopySurface(source, sourceFormat) ||
      !rawCopySurface(destination, destinationFormat) || sourceFormat->bitsPerPixel != destinationFormat->bitsPerPixel)
    return false;
  const BlitRegionEdges edges{srcX, srcY, srcX + width, srcY + height, dstX, dstY, dstX + width, dstY + height};
  return blitSurfaceRegion(ctx, source, kSurfaceImageMain, destination, kSurfaceImageMain, edges, BlitRegionOp::Raw,
                           GL_NEAREST, nullptr);
}

} // namespace qa
