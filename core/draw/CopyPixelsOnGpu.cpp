// glCopyPixels of colour through the 3D pipeline. The clipped source
// rectangle is copied whole into an image of RGBA floats, which holds every
// colour format exactly and lets a copy onto an overlapping destination
// read the source as it was, then drawn as one rectangle sampling it.
#include "core/draw/CopyPixelsOnGpu.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/draw/BitmapEntryPoint.h"
#include "core/draw/SpanPipeline.h"
#include "core/glsl/SamplerBinding.h"
#include "core/pixel/PixelConvImage.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/ReadPixels.h"
#include "core/pixel/TexImageDefinition.h"
#include "core/resources/CopyTexImageByBlit.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"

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
        copyTexImageByBlit(ctx, texture, 0, 0, rect.x, rect.y, rect.width, rect.height, 0, 0, 0, source)) ||
       loadCopyTemporaryOnCpu(ctx, texture, rect));
  if (!filled)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  else if (!clean || ctx->errorCode == GL_NO_ERROR)
    setUpDrawPixelsRect(ctx, *texture, rect.width, rect.height, float(rect.windowX), float(rect.windowY));
  destroyTextureObject(ctx, texture);
}

} // namespace

bool canCopyPixelsOnGpu(const GlContext* ctx, GLenum type) {
  constexpr uint32_t kColourTransfers = kPixelTransferMapColor | kPixelTransferColorScaleBias;
  if (type != kCopyColour || (ctx->pixelTransfer.transferFlags & kColourTransfers))
    return false;
  const RenderSurface* read = colourReadSurface(ctx);
  if (!read || !copySurfaceIsPlain2D(read))
    return false;
  const bool floats = read->format && read->format->componentType == GL_FLOAT;
  if (floats && ctx->raster.fragmentColorClamp == GL_TRUE)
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
  copyPixelsThroughTemporary(ctx, rect, clean);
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
