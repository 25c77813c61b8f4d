// The image-unit records: binding and unbinding a texture level, the
// image-format table, and the lazy rebuild of a unit's surface state.
#include "core/resources/ImageUnit.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/ImageFormats.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"

#include <atomic>

namespace qa {
namespace {

/// Flag-word bits of an image-unit change: the stage bindings and the
/// image bindings of the render and compute pipelines.
constexpr uint64_t kImageUnitChangeFlags =
    kFlagWordStageBindings | kFlagWordImageBindings | kFlagWordComputeStageBindings | kFlagWordComputeImageBindings;

std::atomic<uint32_t> imageSurfaceStateSerial{0};

TextureObject* findTexture(const GlContext* ctx, uint32_t name) {
  return static_cast<TextureObject*>(findObject(ctx->textureTable, name));
}

/// OpenGL ES 3.1 binds only immutable textures, buffer textures where
/// GL_EXT_texture_buffer is on and external ones where the essl3
/// external-image extension is.
bool acceptedByEs31(const GlContext* ctx, const TextureObject& texture) {
  if (texture.immutable)
    return true;
  const uint8_t* enabled = ctx->info.extensions.enabled;
  if (texture.targetIndex == TextureTargetBuffer)
    return enabled[Ext_GL_EXT_texture_buffer] != 0;
  if (texture.targetIndex == TextureTargetExternal)
    return enabled[Ext_GL_OES_EGL_image_external_essl3] != 0;
  return false;
}

bool levelInRange(const GlContext* ctx, int32_t level) {
  return level >= 0 && uint32_t(level) < ctx->info.limits.textureLevelCount;
}

uint32_t formatCode(const GlContext* ctx, GLenum format) {
  return getImageFormatCode(ctx->internalOperationActive != 0, format);
}

/// The layers of \p level: the depth of its image times the faces; 0 when
/// the level has no image.
uint32_t levelLayers(const GlContext* ctx, const TextureObject& texture, int32_t level) {
  if (!levelInRange(ctx, level))
    return 0;
  const TextureImage* image = textureImage(&texture, 0, uint32_t(level));
  if (!image || image->width <= 0)
    return 0;
  const uint32_t depth = image->depth > 0 ? uint32_t(image->depth) : 1;
  return depth * (texture.faceCount > 1 ? texture.faceCount : 1);
}

/// Bytes of one texel of the texture's format; 0 when it has none.
uint32_t textureTexelBytes(const TextureObject& texture) {
  if (!texture.format || texture.format->formatId == kNoPixelFormatId)
    return 0;
  const FormatInfo* info = lookupFormatInfo(uint32_t(texture.format->formatId));
  return info ? info->bytesPerPixel : 0;
}

/// True when the unit must present no usable surface: the program
/// declares another format, the texture has none or its texel size
/// differs, or the layer lies outside the level (the GPU must not reach
/// outside the texture); a buffer texture has no layer to check.
bool surfaceMismatch(const GlContext* ctx, const ImageUnit& unit) {
  const TextureObject& texture = *unit.texture;
  if (unit.declaredFormatCode != 0 && unit.declaredFormatCode != unit.imageFormatCode)
    return true;
  const uint32_t texelBytes = textureTexelBytes(texture);
  const ImageFormatInfo* row = imageFormatInfo(unit.imageFormatCode);
  if (texelBytes == 0 || !row || row->bytesPerTexel != texelBytes)
    return true;
  // A buffer texture has no levels or layers to step outside: its range
  // bounds what the image reaches.
  if (unit.layered || texture.targetIndex == TextureTargetBuffer)
    return false;
  return unit.layer < 0 || uint32_t(unit.layer) >= levelLayers(ctx, texture, unit.level);
}

/// The texture's storage stamp: the stamp of its main surface state, so
/// that a rebuild by sampling is seen as well as one the unit asked for.
uint32_t storageStampOf(const TextureObject& texture) {
  return uint32_t(texture.hardwareState.surfaceStamp);
}

void finishBuild(ImageUnit& unit) {
  // The build may itself have rebuilt the texture's state; the unit's copy
  // is of that state.
  if (unit.texture)
    unit.cachedStorageStamp = storageStampOf(*unit.texture);
  unit.dirty = 0;
  unit.surfaceStateSerial = nextImageSurfaceStateSerial();
  unit.surfaceState.serial = int32_t(unit.surfaceStateSerial);
}

/// Takes the unit's texture away: the counters first, since dropping the
/// reference may end the texture.
void releaseTexture(GlContext* ctx, ImageUnit& unit) {
  TextureObject* texture = unit.texture;
  texture->imageUnitMask = uint8_t(texture->imageUnitMask & ~(1u << unit.index));
  --texture->imageUnitBindCount;
  --ctx->boundImageUnitCount;
  unit.texture = nullptr;
  texture->releaseTextureReference(ctx);
}

} // namespace

uint32_t nextImageSurfaceStateSerial() {
  // 0 is the marker of an empty surface entry: no build may take it.
  uint32_t serial = imageSurfaceStateSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  while (serial == 0)
    serial = imageSurfaceStateSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  return serial;
}

void ImageUnit::init() {
  *this = ImageUnit{};
  index = -1;
  dirty = 1;
  cachedStorageStamp = kNoStorageStamp;
}

void ImageUnit::bind(GlContext* ctx, uint32_t name, int32_t bindLevel, bool bindLayered, int32_t bindLayer,
                     GLenum bindAccess, GLenum bindFormat) {
  const bool keepsTexture = name != 0 && texture && textureName == name;
  const bool releases = texture && !keepsTexture && (name != 0 || textureName != 0);
  TextureObject* looked = nullptr;
  if (name != 0 && !keepsTexture) {
    looked = findTexture(ctx, name);
    if (!looked) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
    looked->addViewChainReference();
    if (ctx->version.gles31OrLater && !acceptedByEs31(ctx, *looked)) {
      looked->releaseTextureReference(ctx);
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
  }
  const uint32_t code = formatCode(ctx, bindFormat);
  if (!levelInRange(ctx, bindLevel) || code == 0) {
    if (looked)
      looked->releaseTextureReference(ctx);
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (releases)
    releaseTexture(ctx, *this);
  textureName = name;
  level = bindLevel;
  layered = bindLayered ? 1 : 0;
  layer = bindLayer;
  access = bindAccess;
  format = bindFormat;
  if (looked) {
    texture = looked;
    looked->imageUnitMask = uint8_t(looked->imageUnitMask | (1u << index));
    cachedChangeCount = 0;
    ++looked->imageUnitBindCount;
    ++ctx->boundImageUnitCount;
  }
  imageFormatCode = uint8_t(code);
  dirty = 1;
  ctx->flags |= kImageUnitChangeFlags;
}

void ImageUnit::unbind(GlContext* ctx) {
  if (!texture)
    return;
  textureName = 0;
  TextureObject* held = texture;
  held->imageUnitMask = uint8_t(held->imageUnitMask & ~(1u << index));
  --held->imageUnitBindCount;
  texture = nullptr;
  dirty = 1;
  ctx->flags |= kImageUnitChangeFlags;
  --ctx->boundImageUnitCount;
  held->releaseTextureReference(ctx);
}

const ImageUnitBinding& ImageUnit::prepareSurfaceState(bool variant, GlContext* ctx) {
  if (!texture) {
    if (dirty) {
      buildImageSurfaceState(ctx, *this, true, variant);
      finishBuild(*this);
    }
    return surfaceState;
  }
  if (storageStampOf(*texture) != cachedStorageStamp || texture->changeCount != cachedChangeCount) {
    cachedStorageStamp = storageStampOf(*texture);
    cachedChangeCount = texture->changeCount;
    dirty = 1;
  }
  if (texture->surfaceStateValid == 0 || builtReadOnly != uint8_t(variant))
    dirty = 1;
  if (!dirty)
    return surfaceState;
  buildImageSurfaceState(ctx, *this, surfaceMismatch(ctx, *this), variant);
  builtReadOnly = uint8_t(variant);
  finishBuild(*this);
  return surfaceState;
}

bool ImageUnit::fillFromHandle(GlContext* ctx, uint32_t name, int32_t handleLevel, bool handleLayered,
                               int32_t handleLayer, GLenum handleAccess, GLenum handleFormat) {
  TextureObject* found = findTexture(ctx, name);
  const uint32_t code = formatCode(ctx, handleFormat);
  if (!levelInRange(ctx, handleLevel) || code == 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  textureName = name;
  level = handleLevel;
  texture = found;
  imageFormatCode = uint8_t(code);
  layered = handleLayered ? 1 : 0;
  layer = handleLayer;
  access = handleAccess;
  format = handleFormat;
  fromHandle = 1;
  return true;
}

const ImageUnitBinding& ImageUnit::buildSurfaceState(GlContext* ctx) {
  buildImageSurfaceState(ctx, *this, false, false);
  return surfaceState;
}

void initImageUnits(GlContext* ctx) {
  for (ImageUnit& unit : ctx->imageUnits)
    unit.init();
  for (uint32_t i = 0; i < kImageUnitCount; ++i)
    ctx->imageUnits[i].index = int32_t(i);
  ctx->boundImageUnitCount = 0;
}

void unbindImageUnitsOfName(GlContext* ctx, uint32_t name) {
  for (uint32_t i = 0; i < kImageUnitCount; ++i) {
    ImageUnit& unit = ctx->imageUnits[i];
    if (unit.texture && unit.textureName == name)
      unit.unbind(ctx);
  }
}

void releaseImageUnits(GlContext* ctx) {
  for (uint32_t i = 0; i < kImageUnitCount; ++i)
    ctx->imageUnits[i].unbind(ctx);
}

} // namespace qa
