//===- core/resources/CopyTexImageByBlit.cpp - Framebuffer copies on the GPU ===//
#include "core/resources/CopyTexImageByBlit.h"

#include "core/context/Settings.h"
#include "core/resources/FramebufferBlit.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/HardwareFormatTable.h"

#include <GL/glext.h>

#include <algorithm>
#include <iterator>

namespace qa {
namespace {

/// What texturing returns of the formats a colour draw writes channel for
/// channel.
constexpr GLenum kDrawnBaseFormats[] = {GL_RED,         GL_RG,         GL_RGB,         GL_RGBA,
                                        GL_RED_INTEGER, GL_RG_INTEGER, GL_RGB_INTEGER, GL_RGBA_INTEGER};

constexpr GLenum kSrgbInternalFormats[] = {GL_SRGB, GL_SRGB8, GL_SRGB_ALPHA, GL_SRGB8_ALPHA8};

/// The targets whose layers, faces and slices a render surface views one
/// at a time; copies into 1D levels stay on the CPU path.
bool copiedAsImages(uint32_t targetIndex) {
  switch (targetIndex) {
  case TextureTarget2D:
  case TextureTargetRectangle:
  case TextureTarget2DArray:
  case TextureTargetCubeMap:
  case TextureTarget3D:
    return true;
  default:
    return false;
  }
}

bool isIntegerFormat(const PixelFormatDescriptor& format) {
  return format.componentType == GL_INT || format.componentType == GL_UNSIGNED_INT;
}

/// A destination the draw writes exactly as the copy defines it.
bool drawableDestination(const TextureImage& image) {
  const PixelFormatDescriptor* format = image.format;
  if (!format || format->blockWidth || format->depthBits || format->stencilBits || image.border != 0)
    return false;
  if (format->linearSurfaceFormat != format->surfaceFormat || !hasRenderFormat(format->surfaceFormat))
    return false;
  return std::find(std::begin(kDrawnBaseFormats), std::end(kDrawnBaseFormats), format->baseFormat) !=
         std::end(kDrawnBaseFormats);
}

/// The texture's one allocation holds the level.
bool levelOnGpu(const TextureObject& texture, const TextureImage& image) {
  const TextureStorage* storage = texture.storage;
  const GpuResource* resource = storage ? storage->wholeResource() : nullptr;
  if (!resource || !resource->kernelBuffer)
    return false;
  return image.activeLayout == &image.subresourceLayout;
}

/// A read surface whose texels a sampled draw reads as the copy does.
bool drawableSource(const RenderSurface* surface, const PixelFormatDescriptor& destination) {
  const uint32_t internalFormat = renderSurfaceInternalFormat(surface);
  if (!internalFormat || std::find(std::begin(kSrgbInternalFormats), std::end(kSrgbInternalFormats), internalFormat) !=
                             std::end(kSrgbInternalFormats))
    return false;
  const BlitFormatClass source = blitFormatClassOf(internalFormat);
  return (source != BlitFormatClass::Averaged) == isIntegerFormat(destination);
}

/// The targets whose depth and stencil images a copy draws into, with the
/// texture target their surfaces name (a cube map's first face, the
/// others following it); 1D levels stay on the CPU path.
struct DepthCopyTarget {
  uint32_t targetIndex;
  GLenum target;
  bool byFace;
};
constexpr DepthCopyTarget kDepthCopyTargets[] = {
    {TextureTarget2D, GL_TEXTURE_2D, false},
    {TextureTargetRectangle, GL_TEXTURE_RECTANGLE, false},
    {TextureTarget2DArray, GL_TEXTURE_2D_ARRAY, false},
    {TextureTargetCubeMap, GL_TEXTURE_CUBE_MAP_POSITIVE_X, true},
};

GLenum depthCopyTargetOf(const TextureObject& texture, uint32_t face) {
  for (const DepthCopyTarget& row : kDepthCopyTargets)
    if (row.targetIndex == texture.targetIndex)
      return row.byFace ? row.target + face : row.target;
  return GL_NONE;
}

/// The surface one part of a depth-stencil copy writes: the image's own
/// depth or stencil companion when the texture renders through its
/// images' surfaces, else a surface made for the copy that follows the
/// part's plane of the split storage and is released after it.
class DepthCopyDestination {
public:
  DepthCopyDestination(const DepthCopyDestination&) = delete;
  DepthCopyDestination& operator=(const DepthCopyDestination&) = delete;
  DepthCopyDestination(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t layer,
                       bool stencil)
      : ctx_(ctx) {
    const TextureStorage* storage = texture->storage;
    if (!storage)
      return;
    if (storage->wholeResource()) {
      if (!storage->wholeResource()->kernelBuffer)
        return;
      const int32_t slot = stencil ? 12 : 11;
      RenderSurface* image = getTextureImageRenderSurface(ctx, texture, int32_t(level), int32_t(face), layer, false,
                                                          slot);
      surface_ = image ? textureImageSlotSurface(image, slot) : nullptr;
      return;
    }
    const GLenum target = depthCopyTargetOf(*texture, face);
    made_ = createTextureRenderSurface(texture, texture->name, target, int32_t(face), int32_t(level), layer, false);
    if (made_ && linkToTexture(made_, ctx, stencil))
      surface_ = made_;
  }
  ~DepthCopyDestination() {
    if (!made_)
      return;
    unlinkFromTexture(made_, ctx_);
    destroyRenderSurface(made_);
  }
  RenderSurface* surface() const { return surface_; }

private:
  GlContext* ctx_;
  RenderSurface* made_ = nullptr;
  RenderSurface* surface_ = nullptr;
};

/// The layout a copy from a framebuffer of GL format \p glFormat leaves in
/// the texture: three channels, four, or neither.
uint32_t copySourceLayoutOf(uint32_t glFormat) {
  switch (glFormat) {
  case GL_RGB:
  case GL_BGR:
  case GL_RGB_INTEGER:
  case GL_BGR_INTEGER:
  case GL_RGB_SNORM:
    return GL_RGB;
  case GL_RGBA:
  case GL_BGRA:
  case GL_RGBA_INTEGER:
  case GL_BGRA_INTEGER:
  case GL_RGBA_SNORM:
    return GL_RGBA;
  default:
    return kSwizzleClassOrdinary;
  }
}

} // namespace

bool copyDepthStencilTexImageByBlit(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level,
                                    int32_t x, int32_t y, int32_t width, int32_t height, int32_t dstX,
                                    int32_t dstY, int32_t layer, RenderSurface* depthSurface,
                                    RenderSurface* stencilSurface) {
  if (settings().OGL_enableCopyTexImageOpt == 0 || !ctx || !texture || width <= 0 || height <= 0 ||
      face >= texture->faceCount || depthCopyTargetOf(*texture, face) == GL_NONE)
    return false;
  const TextureImage* image = textureImage(texture, face, level);
  const PixelFormatDescriptor* format = image ? image->format : nullptr;
  if (!format || (!format->depthBits && !format->stencilBits) || image->border != 0)
    return false;
  const bool depth = format->depthBits != 0, stencil = format->stencilBits != 0;
  if ((depth && !depthSurface) || (stencil && !stencilSurface))
    return false;
  // Both parts are made and checked before either is drawn: a refused
  // part leaves the whole copy to the caller.
  const DepthCopyDestination depthTarget(ctx, texture, face, level, layer, false);
  const DepthCopyDestination stencilTarget(ctx, texture, face, level, layer, true);
  RenderSurface* depthDst = depth ? depthTarget.surface() : nullptr;
  RenderSurface* stencilDst = stencil ? stencilTarget.surface() : nullptr;
  if ((depth && (!depthDst || !blitDepthStencilFormatsMatch(depthSurface, depthDst))) ||
      (stencil && (!stencilDst || !blitDepthStencilFormatsMatch(stencilSurface, stencilDst))))
    return false;
  const BlitRegionEdges edges{x, y, x + width, y + height, dstX, dstY, dstX + width, dstY + height};
  if (depth && !blitDepthStencilRegion(ctx, edges, GL_NEAREST, nullptr, depthSurface, depthDst, nullptr, nullptr))
    return false;
  return !stencil ||
         blitDepthStencilRegion(ctx, edges, GL_NEAREST, nullptr, nullptr, nullptr, stencilSurface, stencilDst);
}

bool copyTexImageByBlit(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t x, int32_t y,
                        int32_t width, int32_t height, int32_t dstX, int32_t dstY, int32_t layer,
                        RenderSurface* readSurface) {
  if (settings().OGL_enableCopyTexImageOpt == 0 || !ctx || !texture || !readSurface || width <= 0 || height <= 0 ||
      face >= texture->faceCount || !copiedAsImages(texture->targetIndex))
    return false;
  // A compressed texture, or a colour destination no draw can write, is
  // refused with the texture left as it was.
  const TextureImage* image = textureImage(texture, face, level);
  const PixelFormatDescriptor* format = image ? image->format : nullptr;
  if (!format || format->blockWidth || (!format->depthBits && !hasRenderFormat(format->surfaceFormat)))
    return false;
  // Kept from here on whether or not the copy is drawn here.
  if (readSurface->format)
    texture->copySourceLayout = copySourceLayoutOf(readSurface->format->baseFormat);
  if (!drawableDestination(*image) || !levelOnGpu(*texture, *image) || !drawableSource(readSurface, *format))
    return false;
  RenderSurface* target = getTextureImageRenderSurface(ctx, texture, int32_t(level), int32_t(face), layer, false, 0);
  if (!target)
    return false;
  const BlitRegionEdges edges{x, y, x + width, y + height, dstX, dstY, dstX + width, dstY + height};
  // The copy writes the texture's memory past its tracking.
  const uint32_t written = texture->targetIndex == TextureTargetCubeMap ? face : uint32_t(layer > 0 ? layer : 0);
  settleTrackedColourImage(ctx, *texture, level, written);
  const bool copied = blitSurfaceRegion(ctx, readSurface, kSurfaceImageMain, target, kSurfaceImageMain, edges,
                                        BlitRegionOp::Color, GL_NEAREST, nullptr);
  if (copied) noteTrackedColourImageWritten(ctx, *texture, level, written);
  return copied;
}

} // namespace qa
