// Texture completeness, the level check of attachments, the adoption of a
// texture's size from its images, and the format bookkeeping that keeps
// the sampled plane in step with the formats.
#include "core/resources/TextureCompleteness.h"

#include "core/context/GlContext.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureRenderability.h"
#include "core/resources/TextureObject.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <mutex>

namespace qa {
namespace {

constexpr uint32_t kMaskLevels = 32;

uint32_t maxTextureLevels(const GlContext* ctx) { return ctx->info.limits.textureLevelCount; }

bool isRectangle(uint32_t index) {
  return index == TextureTargetRectangle || index == TextureTargetProxyRectangle;
}

constexpr uint32_t indexBits(std::initializer_list<uint32_t> list) {
  uint32_t mask = 0;
  for (uint32_t index : list)
    mask |= 1u << index;
  return mask;
}

bool inSet(uint32_t set, uint32_t index) { return index < 32 && ((set >> index) & 1u); }

/// Layer counts that do not shrink from level to level.
constexpr uint32_t kArrayTargets = indexBits({6, 7, 10, 11, 17, 18, 20, 21});
/// Targets whose height is shifted by the level and whose depth is 1.
constexpr uint32_t kTwoDimensionalTargets = indexBits({1, 2, 4, 9, 13, 14, 16, 19});
constexpr uint32_t kThreeDimensionalTargets = indexBits({3, 15});
constexpr uint32_t kOneDimensionalArrayTargets = indexBits({6, 17});
constexpr uint32_t kLayeredTwoDimensionalTargets = indexBits({7, 10, 11, 18, 20, 21});

int32_t halved(int32_t size) { return size > 1 ? size / 2 : size; }

/// The level bits first..last.
uint32_t levelBits(uint32_t first, uint32_t last) {
  uint32_t upper = last >= kMaskLevels - 1 ? ~0u : (1u << (last + 1)) - 1;
  return upper & ~((1u << first) - 1);
}

/// Whether face's levels first..last follow the chain that starts at the
/// reference image: its internal format (and in OpenGL ES its client type)
/// and sizes halving per level, layer counts fixed.
bool followsChain(const GlContext* ctx, const TextureObject* texture, uint32_t face,
                  const TextureImage& reference, uint32_t first, uint32_t last) {
  int32_t w = reference.width, h = reference.height, d = reference.depth;
  const bool layers = inSet(kArrayTargets, texture->targetIndex);
  for (uint32_t level = first; level <= last; ++level) {
    const TextureImage& image = *textureImage(texture, face, level);
    if (image.internalFormat != reference.internalFormat ||
        (ctx->version.gles && image.unsizedType != reference.unsizedType) || image.width != w ||
        image.height != h || image.depth != d)
      return false;
    w = halved(w);
    h = halved(h);
    if (!layers)
      d = halved(d);
  }
  return true;
}

bool allFacesVerified(const TextureObject* texture, uint32_t mask) {
  for (uint32_t f = 0; f < texture->faceCount; ++f)
    if ((texture->faces[f].verifiedLevelMask & mask) != mask)
      return false;
  return true;
}

void setVerified(TextureObject* texture, uint32_t mask) {
  for (uint32_t f = 0; f < texture->faceCount; ++f)
    texture->faces[f].verifiedLevelMask = mask;
}

/// The walk after a change: every face's levels base..last (base alone
/// when not mipmapped) against the chain; on success the faces remember
/// what was verified and the texture adopts the base image's size. Kept
/// out of line so that the verified case stays a short function.
[[gnu::noinline]] bool verifyChain(const GlContext* ctx, TextureObject* texture, const TextureImage& reference,
                                   uint32_t base, uint32_t last, bool mipmapped) {
  if (texture->targetIndex != TextureTargetRectangle) {
    const uint32_t checkedLast = mipmapped ? last : base;
    for (uint32_t f = 0; f < texture->faceCount; ++f)
      if (!followsChain(ctx, texture, f, reference, base, checkedLast))
        return false;
  }
  setVerified(texture, mipmapped ? levelBits(base, last) : 1u << base);
  texture->adoptBaseImageSize(reference);
  return true;
}

} // namespace

bool checkTextureCompleteness(const GlContext* ctx, TextureObject* texture,
                              const SamplerParams& sampler, uint32_t& mask) {
  mask = 0;
  const int32_t base = texture->baseLevel;
  const bool mipmapped = sampler.minFilter >= FilterNearestMipmapNearest;
  if (base < 0 || uint32_t(base) >= maxTextureLevels(ctx) || uint32_t(base) >= kMaskLevels)
    return false;
  // The image record read directly: the check runs for every sampled
  // texture of every draw.
  const TextureImage& reference = *texture->faces[0].levels[base];
  if ((mipmapped && texture->maxLevel < base) || reference.levelsFromHere < 1 ||
      (mipmapped && isRectangle(texture->targetIndex)))
    return false;
  int32_t last = mipmapped ? texture->maxLevel : base;
  last = std::min(last, base + reference.levelsFromHere - 1);
  last = std::min(last, int32_t(kMaskLevels) - 1);
  const uint32_t levels = levelBits(uint32_t(base), uint32_t(last));
  mask = levels;
  texture->lastCompleteLevel = last;
  // The common case: an unchanged texture verified before.
  if (texture->faceCount < 1 || allFacesVerified(texture, levels))
    return true;
  if (!verifyChain(ctx, texture, reference, uint32_t(base), uint32_t(last), mipmapped)) {
    mask = 0;
    return false;
  }
  return true;
}

bool TextureObject::checkLevelForAttachment(const GlContext* ctx, uint32_t level, uint32_t face) {
  if (immutable)
    return true;
  if (maxLevel < baseLevel || baseLevel < 0 || uint32_t(baseLevel) >= maxTextureLevels(ctx) ||
      level >= kMaskLevels || face >= faceCount)
    return false;
  const uint32_t base = uint32_t(baseLevel);
  if (textureImage(this, face, base)->levelsFromHere < 1)
    return false;
  if (faceCount < 1 || allFacesVerified(this, 1u << level))
    return true;
  const TextureImage& reference = *textureImage(this, 0, base);
  if (targetIndex != TextureTargetRectangle && level >= base)
    for (uint32_t f = 0; f < faceCount; ++f)
      if (!followsChain(ctx, this, f, reference, base, level))
        return false;
  setVerified(this, 1u << level);
  adoptBaseImageSize(reference);
  return true;
}

bool TextureObject::adoptImageSize(const GlContext* ctx, const TextureImage& image) {
  const uint32_t level = uint32_t(image.level);
  if (internalFormat != 0) {
    const bool sameFormat =
        image.internalFormat == internalFormat && (!ctx->version.gles || image.unsizedType == unsizedType);
    if (sameFormat && level < 32) {
      const int32_t w = width >> level, h = height >> level;
      const int32_t d = inSet(kArrayTargets, targetIndex) ? depth : depth >> level;
      if (w == 0 && h == 0 && d == 0)
        return false;
      if (image.width == std::max(w, 1) && image.height == std::max(h, 1) &&
          image.depth == std::max(d, 1) && image.samples == samples)
        return true;
    }
    if (level != 0)
      return false;
  } else if (level != 0) {
    // A first image above level 0 defines the size only where it is larger
    // than 1.
    if (image.width == 1)
      return false;
    if (inSet(kTwoDimensionalTargets, targetIndex) && image.height == 1)
      return false;
    if (inSet(kThreeDimensionalTargets | kArrayTargets, targetIndex) &&
        (image.depth == 1 ||
         (!inSet(kOneDimensionalArrayTargets, targetIndex) && image.height == 1)))
      return false;
  }
  adoptBaseImageSize(image);
  return true;
}

void TextureObject::adoptBaseImageSize(const TextureImage& image) {
  const uint32_t level = uint32_t(image.level);
  internalFormat = image.internalFormat;
  unsizedType = image.unsizedType;
  samples = image.samples;
  width = image.width << level;
  if (inSet(kTwoDimensionalTargets, targetIndex)) {
    height = image.height << level;
    depth = 1;
  } else if (inSet(kThreeDimensionalTargets, targetIndex)) {
    height = image.height << level;
    depth = image.depth << level;
  } else if (targetIndex == TextureTargetExternal) {
    height = image.height;
    depth = 1;
  } else if (inSet(kOneDimensionalArrayTargets, targetIndex)) {
    height = 1;
    depth = image.depth;
  } else if (inSet(kLayeredTwoDimensionalTargets, targetIndex)) {
    height = image.height << level;
    depth = image.depth;
  } else if (targetIndex != TextureTargetBuffer) {
    height = depth = 1;
  }
  widthBlocks = width;
  heightBlocks = height;
}

bool TextureObject::isCubeComplete(const GlContext* ctx) const {
  if (baseLevel < 0 || uint32_t(baseLevel) >= maxTextureLevels(ctx))
    return false;
  const TextureImage& first = *textureImage(this, 0, uint32_t(baseLevel));
  if (first.width < 0 || first.width != first.height)
    return false;
  for (uint32_t f = 1; f < faceCount; ++f) {
    const TextureImage& image = *textureImage(this, f, uint32_t(baseLevel));
    if (image.width != first.width || image.height != first.height ||
        image.internalFormat != first.internalFormat || image.border != first.border ||
        (ctx->version.gles && image.unsizedType != first.unsizedType))
      return false;
  }
  return true;
}

bool TextureObject::canGenerateCubeArrayMipmap(const GlContext* ctx) const {
  if (!ctx->version.gles)
    return true;
  const bool nearestOnly = sampler.magFilter == FilterNearest &&
                           (sampler.minFilter == FilterNearest || sampler.minFilter == FilterNearestMipmapNearest);
  return nearestOnly || isBaseFormatFilterable(ctx);
}

const TextureImage* TextureObject::baseImage(const GlContext* ctx) const {
  if (baseLevel < 0 || uint32_t(baseLevel) >= maxTextureLevels(ctx))
    return nullptr;
  return textureImage(this, 0, uint32_t(baseLevel));
}

bool TextureObject::isBaseFormatFilterable(const GlContext* ctx) const {
  const TextureImage* base = baseImage(ctx);
  return ctx->version.gles && base && isFilterableFormat(*ctx, base->internalFormat);
}

bool TextureObject::isBaseFormatRenderable(const GlContext* ctx) const {
  const TextureImage* base = baseImage(ctx);
  return base && isInternalFormatRenderable(ctx, base->internalFormat, base->unsizedType);
}

bool TextureObject::isBaseFormatUnsized(const GlContext* ctx) const {
  const TextureImage* base = baseImage(ctx);
  if (!ctx->version.gles || !base)
    return false;
  switch (base->internalFormat) {
  case GL_ALPHA:
  case GL_RGB:
  case GL_RGBA:
  case kGlLuminance:
  case kGlLuminanceAlpha:
    return true;
  default:
    return false;
  }
}

void TextureObject::setFormats(const PixelFormatDescriptor* colourOrDepth,
                               const PixelFormatDescriptor* stencil) {
  // A layout copied into the texture's old format says nothing of its new
  // one: a colour texture respecified as depth samples as depth.
  if (colourOrDepth != format)
    copySourceLayout = kSwizzleClassOrdinary;
  format = colourOrDepth;
  stencilFormat = stencil;
  updateSampledPlane();
}

void TextureObject::updateSampledPlane() {
  const bool depthAndStencil = format && format->depthBits != 0 && format->stencilBits != 0;
  depthStencilPlane = depthAndStencil && depthStencilMode == GL_STENCIL_INDEX ? 1 : 0;
}

namespace {

/// Takes the storage's whole resolve list out under the surface-list lock:
/// the storage is left with an empty list and no pending flag, and every
/// surface taken counts as unlisted, so that one rendered again meanwhile
/// (by a context on another thread) is listed anew.
TextureListNode* takeResolveList(TextureStorage& storage) {
  std::lock_guard<std::mutex> lock(surfaceListMutex);
  TextureListNode* taken = storage.resolveSurfaces;
  storage.resolveSurfaces = nullptr;
  storage.flags[kStorageResolvePendingFlag] = 0;
  for (TextureListNode* node = taken; node; node = node->next)
    if (RenderSurface* surface = reinterpret_cast<TextureSurfaceListNode*>(node)->surface)
      surface->inResolveList = 0;
  return taken;
}

} // namespace

void syncAttachmentTextureViews(GlContext* ctx, RenderSurface* surface) {
  const TextureAttachment* link = surface ? surface->textureLink : nullptr;
  syncTextureStorageSurfaces(ctx, link && link->texture ? link->texture->storage : nullptr);
}

// The syncs run on the list taken out, without the lock: each takes the
// lock itself to leave the list.
void syncTextureStorageSurfaces(GlContext* ctx, TextureStorage* storage) {
  if (!storage)
    return;
  {
    std::lock_guard<std::mutex> lock(surfaceListMutex);
    if (!storage->flags[kStorageResolvePendingFlag])
      return;
  }
  TextureListNode* node = takeResolveList(*storage);
  while (node) {
    TextureListNode* next = node->next;
    RenderSurface* listed = reinterpret_cast<TextureSurfaceListNode*>(node)->surface;
    if (listed && listed->storage)
      listed->storage->syncForSampling(ctx);
    std::free(node);
    node = next;
  }
}

void resetBoundTextureImage(GlContext* ctx, uint32_t targetIndex, uint32_t face, uint32_t level) {
  if (targetIndex >= kTextureTargetSlots || level >= maxTextureLevels(ctx))
    return;
  TextureUnitBinding& unit = ctx->texture.textureUnits[ctx->texture.activeTextureUnit];
  TextureObject* texture = unit.boundTexture[targetIndex];
  if (!texture || face >= texture->faceCount)
    return;
  texture->changeCount = texture->changeCount == 0xFFFFFFFFu ? 1 : texture->changeCount + 1;
  TextureImage& image = *textureImage(texture, face, level);
  image.width = image.height = image.depth = 0;
  image.border = 0;
  image.samples = 0;
  image.internalFormat = GL_RGBA;
  image.format = placeholderPixelFormat;
  image.stencilFormat = nullptr;
}

} // namespace qa
