// glCopyPixels of colour through the 3D pipeline, as one rectangle
// sampling the clipped source rectangle. Between two surfaces the
// rectangle samples the read surface in place, through a texture over its
// memory. When the read surface is also drawn to, the source is first
// copied whole into a temporary of RGBA floats, which holds every colour
// format exactly and lets a copy onto an overlapping destination read the
// source as it was.
#include "core/draw/CopyPixelsOnGpu.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/draw/BitmapEntryPoint.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/SpanPipeline.h"
#include "core/glsl/SamplerBinding.h"
#include "core/pixel/PixelConvImage.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/ReadPixels.h"
#include "core/pixel/TexImageDefinition.h"
#include "core/resources/EglImageTargets.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfResActions.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/rectops/PixelDrawPipeline.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstdlib>
#include <memory>

namespace qa {
namespace {

constexpr GLenum kCopyColour = 0x1800;
constexpr uint32_t kCopyTexelBytes = 16;

/// The surface a colour copy reads; null without a read buffer.
const RenderSurface* colourReadSurface(const GlContext* ctx) {
  int32_t slot = -1;
  return ctx->readFramebuffer ? readSurfaceFor(ctx, ctx->readFramebuffer, FormatClassRgba, slot) : nullptr;
}

/// Whether \p surface can be drawn from or into by the rectangle:
/// single-sampled and two-dimensional (a level of a 1D or 3D texture is
/// not).
bool copySurfaceIsPlain2D(const RenderSurface* surface) {
  if (surface->allocatedSamples > 1 || surface->requestedSamples > 1)
    return false;
  const TextureObject* texture = surface->textureLink ? surface->textureLink->texture : nullptr;
  if (!texture)
    return true;
  const uint32_t target = texture->targetIndex;
  return target != TextureTarget1D && target != TextureTarget1DArray && target != TextureTarget3D;
}

/// A tight, byte-aligned unpack and pack record over the caller's own
/// rows, installed for one scope whatever record the caller had.
class TightRowsScope {
public:
  explicit TightRowsScope(GlContext* ctx) : ctx_(ctx), installed_(ctx->pixelTransfer.activePixelStore) {
    tight_ = ctx->pixelTransfer.unpack;
    tight_.swapBytes = tight_.lsbFirst = tight_.invertRows = 0;
    tight_.rowLength = tight_.imageHeight = tight_.skipRows = tight_.skipPixels = tight_.skipImages = 0;
    tight_.alignment = 1;
    ctx->pixelTransfer.activePixelStore = &tight_;
  }
  ~TightRowsScope() { ctx_->pixelTransfer.activePixelStore = installed_; }
  TightRowsScope(const TightRowsScope&) = delete;
  TightRowsScope& operator=(const TightRowsScope&) = delete;

private:
  GlContext* ctx_;
  const PixelStoreState* installed_;
  PixelStoreState tight_;
};

/// Defines level 0 of the temporary \p texture as \p width x \p height
/// RGBA floats from \p texels (null: undefined contents), read tightly
/// packed. False when the level could not be made.
bool defineCopyTemporary(GlContext* ctx, TextureObject* texture, int32_t width, int32_t height, const void* texels) {
  {
    const TightRowsScope rows(ctx);
    defineTextureImage(ctx, texture, TextureTarget2D, 0, 0, GL_RGBA32F, width, height, 1, 0, FormatClassRgba,
                       TypeFloat, texels);
  }
  const TextureImage* image = textureImage(texture, 0, 0);
  return image && image->width == width && image->height == height;
}

/// Fills the temporary on the CPU: the rectangle read whole into RGBA
/// floats and loaded. False when memory is short.
bool loadCopyTemporaryOnCpu(GlContext* ctx, TextureObject* texture, const CopyPixelsRect& rect) {
  const uint64_t bytes = uint64_t(rect.width) * kCopyTexelBytes * uint64_t(rect.height);
  std::unique_ptr<uint8_t, decltype(&std::free)> copy(static_cast<uint8_t*>(std::calloc(bytes, 1)), &std::free);
  if (!copy)
    return false;
  {
    const TightRowsScope rows(ctx);
    const int32_t rowBytes = int32_t(int64_t(rect.width) * kCopyTexelBytes);
    pixel::PixelConvImage read{int16_t(clientLayoutId(FormatClassRgba, TypeFloat)), rect.width, rect.height,
                               rowBytes, int32_t(kCopyTexelBytes), 0, copy.get()};
    readFramebufferRegion(ctx, read, rect.x, rect.y);
  }
  return defineCopyTemporary(ctx, texture, rect.width, rect.height, copy.get());
}

/// The copy through a temporary texture of RGBA floats: filled by a GPU
/// blit of the read surface where the blit takes it, else by a CPU read,
/// then drawn at the rectangle's window position and freed.
void copyPixelsThroughTemporary(GlContext* ctx, const CopyPixelsRect& rect, bool clean) {
  TextureObject* texture = createPixelDrawTexture(ctx);
  if (!texture) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  RenderSurface* source = const_cast<RenderSurface*>(colourReadSurface(ctx));
  // The blit draws into the level where it lies in the texture's GPU
  // storage, made here for level 0.
  const bool filled =
      defineCopyTemporary(ctx, texture, rect.width, rect.height, nullptr) &&
      ((validateTextureStorage(ctx, texture, 1u) &&
        copyReadBufferToTemporary(ctx, texture, source, rect.x, rect.y, rect.width, rect.height)) ||
       loadCopyTemporaryOnCpu(ctx, texture, rect));
  if (!filled)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  else if (!clean || ctx->errorCode == GL_NO_ERROR)
    setUpDrawPixelsRect(ctx, *texture, rect.width, rect.height, float(rect.windowX), float(rect.windowY));
  destroyTextureObject(ctx, texture);
}

/// Whether \p read is the surface of one of the draw buffers (GL_NONE
/// and empty ones skipped): the rectangle would sample what it writes.
bool readSurfaceIsDrawTarget(const GlContext* ctx, const RenderSurface* read) {
  const Framebuffer* draw = ctx->drawFramebuffer;
  for (uint32_t i = 0, count = spanDrawBufferCount(*ctx); i < count; ++i) {
    const int32_t slot = spanDrawBufferSlot(*ctx, i);
    if (slot >= 0 && draw->state.slots[slot] == read)
      return true;
  }
  return false;
}

/// A pixel-draw texture whose level 0 is \p read's own memory, its
/// buffer referenced, not copied; null when the surface's image does not
/// start its buffer (a level or face of a texture further in) or the
/// texture cannot be made.
TextureObject* textureOverReadSurface(GlContext* ctx, const RenderSurface* read) {
  const GpuResource* resource = surfaceImageResource(read);
  KernelBuffer* buffer = resource ? resource->kernelBuffer : nullptr;
  if (!buffer || resource->offset != 0 || !ctx->kernelDevice)
    return nullptr;
  TextureObject* texture = createPixelDrawTexture(ctx);
  if (!texture)
    return nullptr;
  // The copy moves the stored values: an sRGB surface is not decoded.
  texture->sampler.srgbDecode = 0;
  EglImageRecord image{};
  image.internalFormat = read->internalFormat;
  image.width = read->width;
  image.height = read->height;
  image.format = surfaceStoredFormat(read);
  image.buffer = buffer;
  if (buffer->resourceInfo)
    image.eglImageWords[0] = uint32_t(getPitch(*buffer->resourceInfo));
  describeImageLevelZero(ctx, texture, TextureTarget2D, image);
  texture->eglImageWords[0] = image.eglImageWords[0];
  bindEglImageToTexture(ctx, texture, 0, 0, image);
  if (!texture->storage || !texture->storage->resource) {
    destroyTextureObject(ctx, texture);
    return nullptr;
  }
  return texture;
}

/// Where the copied rectangle lies in the read surface's texture
/// coordinates, its first row first: memory rows run down from the top
/// of a window-system framebuffer.
PixelSourceCoordinates readRectangleCoordinates(const GlContext* ctx, const PixelCopyExtents& extents,
                                                const CopyPixelsRect& rect) {
  const float w = extents.width, h = extents.height;
  PixelSourceCoordinates st{float(rect.x) / w, float(rect.x + rect.width) / w, float(rect.y) / h,
                            float(rect.y + rect.height) / h};
  if (ctx->readFramebuffer->isYFlipped(ctx)) {
    st.t0 = 1.0f - st.t0;
    st.t1 = 1.0f - st.t1;
  }
  return st;
}

/// The copy between two different surfaces: the rectangle samples the
/// read surface itself, after the caches that may hold what the batch
/// rendered into it are flushed and its compression state is brought in
/// line for sampling. False, nothing written, when the surface cannot be
/// sampled in place.
bool copyPixelsDirectly(GlContext* ctx, const RenderSurface* read, const CopyPixelsRect& rect, bool clean) {
  GpuContextState* gpu = draw::gpuState(ctx);
  const PixelCopyExtents extents = pixelCopySourceExtents(*read);
  if (!gpu || extents.width <= 0.0f || extents.height <= 0.0f)
    return false;
  TextureObject* texture = textureOverReadSurface(ctx, read);
  if (!texture)
    return false;
  emitPixelCopyCacheFlushes(*gpu);
  // An image held through its tracking alone is in whatever state the
  // last access left it.
  if (!read->storage)
    syncAuxSurfaceState(const_cast<RenderSurface*>(read), ctx);
  if (!clean || ctx->errorCode == GL_NO_ERROR)
    setUpDrawPixelsRectFrom(ctx, *texture, readRectangleCoordinates(ctx, extents, rect), rect.width, rect.height,
                            float(rect.windowX), float(rect.windowY));
  destroyTextureObject(ctx, texture);
  return true;
}

} // namespace

bool canCopyPixelsOnGpu(const GlContext* ctx, GLenum type) {
  constexpr uint32_t kColourTransfers = kPixelTransferMapColor | kPixelTransferColorScaleBias;
  if (type != kCopyColour || (ctx->pixelTransfer.transferFlags & kColourTransfers))
    return false;
  const RenderSurface* read = colourReadSurface(ctx);
  if (!read || !copySurfaceIsPlain2D(read))
    return false;
  const Framebuffer* draw = ctx->drawFramebuffer;
  for (uint32_t i = 0, count = spanDrawBufferCount(*ctx); i < count; ++i) {
    const int32_t slot = spanDrawBufferSlot(*ctx, i);
    const RenderSurface* target = slot >= 0 ? draw->state.slots[slot] : nullptr;
    if (target && !copySurfaceIsPlain2D(target))
      return false;
  }
  return true;
}

void copyPixelsOnGpu(GlContext* ctx, const CopyPixelsRect& rect, bool clean) {
  const RenderSurface* read = colourReadSurface(ctx);
  if (readSurfaceIsDrawTarget(ctx, read) || !copyPixelsDirectly(ctx, read, rect, clean))
    copyPixelsThroughTemporary(ctx, rect, clean);
}

PixelCopyExtents pixelCopySourceExtents(const RenderSurface& read) {
  if (read.storage)
    return {float(read.width), float(read.height)};
  if (!read.auxSurfRes)
    return {0.0f, 0.0f};
  // Allocations of kinds 1 and 3 lie turned a quarter or three quarters.
  constexpr uint32_t kQuarterTurn = 1, kThreeQuarterTurns = 3;
  const SurfResBinding& binding = read.auxSurfRes->binding;
  const int32_t level = read.textureLink ? read.textureLink->level : 0;
  constexpr int32_t kLevels = int32_t(sizeof binding.levelSize / sizeof binding.levelSize[0]);
  if (level < 0 || level >= kLevels)
    return {0.0f, 0.0f};
  const SurfResBinding::LevelSize& size = binding.levelSize[level];
  const uint32_t kind = binding.primaryKindWord();
  if (kind == kQuarterTurn || kind == kThreeQuarterTurns)
    return {float(size.height), float(size.width)};
  return {float(size.width), float(size.height)};
}

TextureObject* createPixelDrawTexture(GlContext* ctx) {
  const uint32_t pending = ctx->texture.pendingTextureTargetIndex;
  ctx->texture.pendingTextureTargetIndex = TextureTarget2D;
  TextureObject* texture = createTextureObject(ctx, 0, getTextureFactoryOps());
  ctx->texture.pendingTextureTargetIndex = pending;
  if (!texture)
    return nullptr;
  SamplerParams& sampler = texture->sampler;
  sampler.minFilter = sampler.magFilter = FilterNearest;
  sampler.wrapS = sampler.wrapT = sampler.wrapR = WrapClampToEdge;
  sampler.stateStamp = nextGenerationStamp();
  texture->maxLevel = 0;
  return texture;
}

} // namespace qa
