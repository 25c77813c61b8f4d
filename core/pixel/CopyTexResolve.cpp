// The CPU copy of a multisampled colour read surface, through a
// single-sampled surface the GPU resolves the rectangle into.

#include "core/pixel/CopyTexResolve.h"

#include "core/context/ContextFlush.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/pixel/ReadPixels.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/FramebufferAccess.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/SurfaceRegionBlit.h"
#include "hw/GpuContextState.h"
#include "hw/SurfRes.h"

#include <GL/glcorearb.h>

#include <new>

namespace qa {
namespace {

/// A renderbuffer of the driver's own, released with the scope.
class ResolveRenderbuffer {
public:
  ResolveRenderbuffer() : renderbuffer_(createRenderbuffer(0, nullptr)) {}
  ~ResolveRenderbuffer() {
    if (renderbuffer_)
      releaseRenderbuffer(renderbuffer_, ctx_);
  }
  ResolveRenderbuffer(const ResolveRenderbuffer&) = delete;
  ResolveRenderbuffer& operator=(const ResolveRenderbuffer&) = delete;

  /// Single-sampled storage of \p internalFormat and the size given; the
  /// context's error stays what it was. Null when it cannot be had.
  RenderSurface* allocate(GlContext* ctx, uint32_t internalFormat, int32_t width, int32_t height) {
    ctx_ = ctx;
    if (!renderbuffer_)
      return nullptr;
    const GLenum earlier = takeGlError(ctx);
    renderbufferStorage(ctx, renderbuffer_, 0, internalFormat, width, height);
    const GLenum failed = takeGlError(ctx);
    if (earlier)
      storeGlError(ctx, earlier);
    RenderSurface* surface = renderbuffer_->mainSurface;
    if (failed || !surface || !surfaceImageResource(surface))
      return nullptr;
    return surface;
  }

private:
  Renderbuffer* renderbuffer_;
  GlContext* ctx_ = nullptr;
};

GpuContextState* resolveGpuOf(GlContext* ctx) {
  if (!ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// A tracked surface is told of the CPU read, so that what its
/// compression keeps elsewhere is in its memory first.
void prepareResolvedForCpuRead(GlContext* ctx, RenderSurface* surface) {
  if (!surface->auxSurfRes)
    return;
  switchToContextAccessMode(ctx, *surface->auxSurfRes);
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  surface->auxSurfRes->notifyReadWrite(&access, nullptr);
}

/// Maps the temporary surface for reading as a framebuffer read maps
/// its surfaces: through its storage, else its own map hook. True when
/// mapped.
bool mapResolvedSurface(GlContext* ctx, RenderSurface* surface) {
  const int result = surface->storage ? surface->storage->map(ctx, nullptr, kFramebufferAccessRead)
                     : surface->mapHook ? surface->mapHook(surface, ctx, nullptr, kFramebufferAccessRead)
                                        : -1;
  return result == 0 && surface->mappedPointer;
}

void unmapResolvedSurface(GlContext* ctx, RenderSurface* surface) {
  if (surface->storage)
    surface->storage->dropMapping(ctx, nullptr, kFramebufferAccessRead);
  else
    unmapStorageBuffer(surface);
}

/// Rows 0 to height - 1 of the surface, \p rowBytes each, packed into
/// \p out in the mapping's tiling.
bool readResolvedRows(GlContext* ctx, RenderSurface* surface, int32_t height, size_t rowBytes, uint8_t* out) {
  if (!mapResolvedSurface(ctx, surface))
    return false;
  for (int32_t row = 0; row < height; ++row)
    copyMappedSurfaceRow(surface, 0, row, int64_t(rowBytes), out + size_t(row) * rowBytes);
  unmapResolvedSurface(ctx, surface);
  return true;
}

} // namespace

bool isMultisampledCopySource(const RenderSurface* surface) { return surface && surface->allocatedSamples > 1; }

bool resolveCopyRegion(GlContext* ctx, RenderSurface* source, const ReadRect& rect, ResolvedCopyRegion& out) {
  out = ResolvedCopyRegion{};
  const int32_t width = rect.x1 - rect.x0;
  const int32_t height = rect.y1 - rect.y0;
  const uint32_t internalFormat = renderSurfaceInternalFormat(source);
  if (width <= 0 || height <= 0 || !internalFormat)
    return false;
  ResolveRenderbuffer temporary;
  RenderSurface* resolved = temporary.allocate(ctx, internalFormat, width, height);
  if (!resolved)
    return false;
  const FormatId layout = surfaceFormatId(resolved);
  const FormatInfo* info = layout == kNoFormatId ? nullptr : lookupFormatInfo(uint32_t(layout));
  if (!info || info->bytesPerPixel == 0)
    return false;
  const BlitRegionEdges edges{rect.x0, rect.y0, rect.x1, rect.y1, 0, 0, width, height};
  if (!blitSurfaceRegion(ctx, source, kSurfaceImageMain, resolved, kSurfaceImageMain, edges, BlitRegionOp::Color,
                         GL_NEAREST, nullptr))
    return false;
  prepareResolvedForCpuRead(ctx, resolved);
  GpuContextState* gpu = resolveGpuOf(ctx);
  if (!gpu)
    return false;
  submitContextBatch(*gpu, FlushBindings{}, kFlushInternal);
  const size_t rowBytes = size_t(width) * info->bytesPerPixel;
  out.texels.resize(rowBytes * size_t(height));
  if (!readResolvedRows(ctx, resolved, height, rowBytes, out.texels.data())) {
    out.texels.clear();
    return false;
  }
  out.layout = layout;
  return true;
}

} // namespace qa
