// Depth and stencil pixel rectangles by region blits (PixelRectangleDepthStencil.h).
#include "core/draw/PixelRectangleDepthStencil.h"

#include "core/context/GlContext.h"
#include "core/context/NeighbourServices.h"
#include "core/draw/CopyPixelsOnGpu.h"
#include "core/draw/PixelRectangle.h"
#include "core/glsl/SamplerBinding.h"
#include "core/pixel/PixelOp.h"
#include "core/pixel/ReadPixels.h"
#include "core/pixel/TexImageDefinition.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferBlit.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "hw/GpuResource.h"

#include <algorithm>
#include <cmath>

namespace qa {
namespace {

constexpr GLenum kCopyDepth = 0x1801, kCopyStencil = 0x1802, kCopyDepthStencil = 0x84F9;
constexpr GLenum kSeparateSpecularColour = 0x81FA;

bool sameStencilRecords(const StencilRecord& a, const StencilRecord& b) {
  return a.writeMask == b.writeMask && a.func == b.func && a.ref == b.ref && a.valueMask == b.valueMask &&
         a.fail == b.fail && a.depthFail == b.depthFail && a.depthPass == b.depthPass;
}

/// The front and back stencil write masks reach every stencil bit of the
/// draw framebuffer (the back one only matters when the faces differ).
bool stencilMasksCoverEveryBit(const GlContext* ctx) {
  const uint32_t bits = framebufferDrawFacts(const_cast<GlContext*>(ctx)).maxStencilValue;
  const bool twoSide = (ctx->raster.enables & CapStencilTestTwoSide) != 0;
  const StencilRecord& front = ctx->raster.stencil[twoSide ? 0 : 2];
  const StencilRecord& back = ctx->raster.stencil[twoSide ? 1 : 3];
  if ((front.writeMask & bits) != bits)
    return false;
  return sameStencilRecords(front, back) || (back.writeMask & bits) == bits;
}

/// A surface a blit writes as a draw would: no texture image, one sample.
bool blitDestinationAllowed(const RenderSurface* destination) {
  if (!destination)
    return true;
  if (destination->isTexture || destination->textureLink)
    return false;
  const uint32_t samples = destination->storage ? destination->storage->samples : uint32_t(destination->allocatedSamples);
  return samples <= 1;
}

bool depthTransferIsIdentity(const GlContext* ctx) {
  const PixelTransferState& transfer = ctx->pixelTransfer;
  return !(transfer.transferFlags & kPixelTransferDepthScaleBias) && transfer.depthScale == 1.0f &&
         transfer.depthBias == 0.0f;
}

bool stencilTransferIsIdentity(const GlContext* ctx) {
  const PixelTransferState& transfer = ctx->pixelTransfer;
  return !(transfer.transferFlags & (kPixelTransferMapStencil | kPixelTransferIndexShiftOffset)) &&
         transfer.indexShift == 0 && transfer.indexOffset == 0;
}

bool singleSampled(const RenderSurface* surface) {
  const uint32_t samples = surface->storage ? surface->storage->samples : uint32_t(surface->allocatedSamples);
  return samples <= 1 && surface->requestedSamples <= 1;
}

/// One plane's pair of surfaces; null destination: the plane is not copied.
struct CopyPlane {
  RenderSurface* source = nullptr;
  RenderSurface* destination = nullptr;
};

bool rectanglesOverlap(const BlitRegionEdges& e) {
  return e.srcX0 < e.dstX1 && e.dstX0 < e.srcX1 && e.srcY0 < e.dstY1 && e.dstY0 < e.srcY1;
}

/// \p plane can be blitted along \p edges: both surfaces single-sampled,
/// of one internal format, and not one image read and written where the
/// rectangles overlap (the blit would read what it already wrote).
bool planeBlittable(const CopyPlane& plane, const BlitRegionEdges& edges) {
  if (!plane.destination)
    return true;
  if (!plane.source || !singleSampled(plane.source) || !singleSampled(plane.destination))
    return false;
  if (renderSurfaceInternalFormat(plane.source) != renderSurfaceInternalFormat(plane.destination) ||
      renderSurfaceInternalFormat(plane.source) == 0)
    return false;
  return plane.source != plane.destination || !rectanglesOverlap(edges);
}

/// The copy's rectangles: the destination's first pixel is the one whose
/// centre the raster position's pixel square covers, and both rectangles
/// are cut to the part that lands in the draw framebuffer. False when
/// nothing lands there or the position lies outside the int range.
bool copyEdges(const GlContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, double windowX,
               double windowY, BlitRegionEdges& out) {
  const double firstX = std::ceil(windowX - 0.5), firstY = std::ceil(windowY - 0.5);
  if (!(std::fabs(firstX) < 1e9) || !(std::fabs(firstY) < 1e9))
    return false;
  const int64_t dx0 = int64_t(firstX), dy0 = int64_t(firstY);
  const FramebufferState& draw = ctx->drawFramebuffer->state;
  const int64_t lo[2] = {std::max<int64_t>(dx0, 0), std::max<int64_t>(dy0, 0)};
  const int64_t hi[2] = {std::min<int64_t>(dx0 + width, draw.width), std::min<int64_t>(dy0 + height, draw.height)};
  if (lo[0] >= hi[0] || lo[1] >= hi[1])
    return false;
  out.dstX0 = int32_t(lo[0]);
  out.dstY0 = int32_t(lo[1]);
  out.dstX1 = int32_t(hi[0]);
  out.dstY1 = int32_t(hi[1]);
  out.srcX0 = int32_t(x + (lo[0] - dx0));
  out.srcY0 = int32_t(y + (lo[1] - dy0));
  out.srcX1 = int32_t(x + (hi[0] - dx0));
  out.srcY1 = int32_t(y + (hi[1] - dy0));
  return true;
}

RenderSurface* readPlaneSurface(const GlContext* ctx, uint32_t formatClass) {
  int32_t slot = -1;
  return ctx->readFramebuffer ? readSurfaceFor(ctx, ctx->readFramebuffer, formatClass, slot) : nullptr;
}

/// The depth image of level 0 of a temporary depth texture whose storage
/// lies in one allocation; null otherwise.
RenderSurface* temporaryDepthSurface(GlContext* ctx, TextureObject& texture) {
  const TextureStorage* storage = texture.storage;
  if (!storage || !storage->wholeResource() || !storage->wholeResource()->kernelBuffer)
    return nullptr;
  RenderSurface* image = getTextureImageRenderSurface(ctx, &texture, 0, 0, 0, false, kDepthSlot);
  return image ? textureImageSlotSurface(image, kDepthSlot) : nullptr;
}

} // namespace

bool canGpuDrawDepthStencilPixels(const GlContext* ctx, uint32_t formatClass, const RenderSurface* destination) {
  const float* zoom = ctx->pixelTransfer.zoom;
  if (zoom[0] != 1.0f || zoom[1] != 1.0f || ctx->raster.anyUnitEnabled ||
      ctx->lighting.colorControl == kSeparateSpecularColour)
    return false;
  if (ctx->raster.enables & (CapAlphaTest | CapFog | CapScissorTest | CapStencilTest))
    return false;
  if (!stencilMasksCoverEveryBit(ctx) || !blitDestinationAllowed(destination))
    return false;
  const bool depth = formatClass == FormatClassDepthComponent || formatClass == FormatClassDepthStencil;
  const bool stencil = formatClass == FormatClassStencilIndex || formatClass == FormatClassDepthStencil;
  if (depth) {
    // GL_DEPTH_STENCIL evaluates its depth half as a depth draw: a half
    // that writes nothing (the depth test off) leaves the stencil half.
    const int32_t mode = depthPixelWriteMode(*ctx);
    if (!(mode == 0 || (mode == -1 && formatClass == FormatClassDepthStencil)) || !depthTransferIsIdentity(ctx))
      return false;
  }
  return !stencil || stencilTransferIsIdentity(ctx);
}

bool copyDepthStencilPixelsOnGpu(GlContext* ctx, GLenum type, int32_t x, int32_t y, int32_t width, int32_t height,
                                 double windowX, double windowY) {
  if (type != kCopyDepth && type != kCopyStencil && type != kCopyDepthStencil)
    return false;
  Framebuffer* draw = ctx->drawFramebuffer;
  if (!draw || !ctx->readFramebuffer)
    return false;
  const uint32_t formatClass = type == kCopyDepth     ? uint32_t(FormatClassDepthComponent)
                               : type == kCopyStencil ? uint32_t(FormatClassStencilIndex)
                                                      : uint32_t(FormatClassDepthStencil);
  // The state first: it also decides whether a depth half writes.
  if (!canGpuDrawDepthStencilPixels(ctx, formatClass, nullptr))
    return false;
  CopyPlane depth, stencil;
  if (type != kCopyStencil && depthPixelWriteMode(*ctx) == 0)
    depth = {readPlaneSurface(ctx, FormatClassDepthComponent), draw->state.slots[kDepthSlot]};
  if (type != kCopyDepth)
    stencil = {readPlaneSurface(ctx, FormatClassStencilIndex), draw->state.slots[kStencilSlot]};
  if (!depth.destination && !stencil.destination)
    return false;
  for (const RenderSurface* destination : {depth.destination, stencil.destination})
    if (destination && !canGpuDrawDepthStencilPixels(ctx, formatClass, destination))
      return false;
  BlitRegionEdges edges{};
  if (!copyEdges(ctx, x, y, width, height, windowX, windowY, edges))
    return true;
  if (!planeBlittable(depth, edges) || !planeBlittable(stencil, edges))
    return false;
  // A packed depth-stencil image read and written as two planes is still
  // one image: its halves must not overlap either.
  if (depth.destination && stencil.destination && (depth.source == stencil.destination ||
                                                   stencil.source == depth.destination) &&
      rectanglesOverlap(edges))
    return false;
  if (depth.destination &&
      !blitDepthStencilRegion(ctx, edges, GL_NEAREST, nullptr, depth.source, depth.destination, nullptr, nullptr))
    return false;
  if (stencil.destination && !blitDepthStencilRegion(ctx, edges, GL_NEAREST, nullptr, nullptr, nullptr,
                                                     stencil.source, stencil.destination))
    return false;
  return true;
}

bool drawDepthStencilPixelsOnGpu(GlContext* ctx, int32_t width, int32_t height, uint32_t formatClass,
                                 uint32_t typeCode, const void* pixels, bool clean) {
  // A packed temporary keeps its depth and stencil in split planes that
  // its load does not fill, so GL_DEPTH_STENCIL images stay on the CPU.
  if (formatClass != FormatClassDepthComponent)
    return false;
  Framebuffer* draw = ctx->drawFramebuffer;
  RenderSurface* destination = draw ? draw->state.slots[kDepthSlot] : nullptr;
  if (!destination || depthPixelWriteMode(*ctx) != 0 || !canGpuDrawDepthStencilPixels(ctx, formatClass, destination) ||
      !singleSampled(destination))
    return false;
  const uint32_t internalFormat = renderSurfaceInternalFormat(destination);
  if (internalFormat == 0)
    return false;
  const RasterPosition& raster = ctx->raster.rasterPos;
  BlitRegionEdges edges{};
  if (!copyEdges(ctx, 0, 0, width, height, raster.windowX, raster.windowY, edges))
    return true;
  TextureObject* texture = createPixelDrawTexture(ctx);
  if (!texture)
    return false;
  // The load lays the image out by the unpack state and leaves no record
  // installed; the CPU route, should it draw instead, needs the call's.
  const PixelStoreState* installed = ctx->pixelTransfer.activePixelStore;
  defineTextureImage(ctx, texture, TextureTarget2D, 0, 0, internalFormat, width, height, 1, 0, formatClass, typeCode,
                     pixels);
  ctx->pixelTransfer.activePixelStore = installed;
  const TextureImage* image = textureImage(texture, 0, 0);
  const bool loaded = image && image->width == width && image->height == height;
  bool drawn = false;
  if (clean && ctx->errorCode != GL_NO_ERROR) {
    drawn = true;
  } else if (loaded && validateTextureStorage(ctx, texture, 1u)) {
    // The blit reads the level where it lies in the texture's GPU storage.
    RenderSurface* source = temporaryDepthSurface(ctx, *texture);
    drawn = source && blitDepthStencilFormatsMatch(source, destination) &&
            blitDepthStencilRegion(ctx, edges, GL_NEAREST, nullptr, source, destination, nullptr, nullptr);
  }
  destroyTextureObject(ctx, texture);
  return drawn;
}

} // namespace qa
