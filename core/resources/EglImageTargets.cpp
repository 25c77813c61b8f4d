// glEGLImageTargetTexture2DOES, glEGLImageTargetRenderbufferStorageOES's
// lookup rule, glEGLImageResolveZAREL and the texture path they share with
// the window-system code.
#include "core/resources/EglImageTargets.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/GpuResource.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureStorage.h"
#include "core/resources/TextureTargets.h"
#include "device/KernelBuffer.h"
#include "device/KernelDevice.h"
#include "memory/ResourceInfoAccessors.h"

#include <GL/glext.h>

#include <cstdlib>
#include <new>

namespace qa {
namespace {

/// Extra plane states by plane layout code; codes past the table ask for
/// none.
constexpr uint32_t kExtraPlaneStates[] = {0, 0, 2, 0, 0, 0, 0, 0, 1};

/// Alignment of the extra plane states.
constexpr uintptr_t kPlaneStateAlignment = 32;

/// A zero-filled block aligned to 32 bytes with its raw pointer in the word
/// before it; null when out of memory.
void* allocateAlignedBlock(size_t bytes) {
  void* raw = std::calloc(1, bytes + kPlaneStateAlignment + sizeof(void*));
  if (!raw)
    return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  auto* block = reinterpret_cast<void**>((start + kPlaneStateAlignment - 1) & ~(kPlaneStateAlignment - 1));
  block[-1] = raw;
  return block;
}

void freeAlignedBlock(void* block) {
  if (block)
    std::free(static_cast<void**>(block)[-1]);
}

int32_t floorLog2(int32_t value) {
  int32_t log = 0;
  while (value > 1) {
    value >>= 1;
    ++log;
  }
  return log;
}

int32_t blocksOf(int32_t texels, uint8_t block) { return block > 1 ? (texels + block - 1) / block : texels; }

/// Level 0 as the image describes it.
TextureImage describedLevel(const TextureImage& current, const EglImageRecord& image) {
  TextureImage level = current;
  level.format = image.format;
  level.stencilFormat = nullptr;
  level.internalFormat = image.internalFormat;
  level.formatMark = 0xFF;
  level.width = image.width;
  level.height = image.height;
  level.depth = 1;
  level.border = 0;
  level.samples = 1;
  level.levelsFromHere = 1;
  level.log2Width = floorLog2(image.width);
  level.log2Height = floorLog2(image.height);
  level.log2Depth = 0;
  const bool compressed = image.format && image.format->compressedFormat;
  level.widthBlocks = compressed ? blocksOf(image.width, image.format->blockWidth) : image.width;
  level.heightBlocks = compressed ? blocksOf(image.height, image.format->blockHeight) : image.height;
  level.depthBlocks = 1;
  return level;
}

/// Forgets every completeness verdict on the texture and on the unit.
void resetCompleteness(GlContext* ctx, TextureObject* texture, uint32_t targetIndex) {
  texture->completeSamplerStamp = kNoGenerationStamp;
  texture->incompleteSamplerStamp = kNoGenerationStamp;
  texture->ownParamsCompleteness = 0;
  texture->incomplete = 0;
  ctx->texture.textureUnits[ctx->texture.activeTextureUnit].completeLevelMask[targetIndex] = 0;
}

} // namespace

uint32_t eglExtraPlaneStateCount(uint32_t planeLayout) {
  return planeLayout < sizeof(kExtraPlaneStates) / sizeof(kExtraPlaneStates[0]) ? kExtraPlaneStates[planeLayout] : 0;
}

EglImageRecord eglImageRecordOf(const ExternalImageDesc& image) {
  EglImageRecord record = {};
  record.internalFormat = image.internalFormat;
  record.width = image.width;
  record.height = image.height;
  if (image.resource && image.resource->resourceInfo)
    record.eglImageWords[0] = uint32_t(getPitch(*image.resource->resourceInfo));
  record.planeLayout = image.planeLayout;
  record.format = image.descriptor;
  record.buffer = image.resource;
  return record;
}

bool bindEglImageStorage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level,
                         const EglImageRecord& image) {
  TextureStorage* storage = texture->storage;
  if (!storage || !image.buffer || !ctx->kernelDevice)
    return false;
  auto* resource = new (std::nothrow) resources::ImageResource;
  if (!resource)
    return false;
  const uint32_t bitsPerPixel = image.format ? image.format->bitsPerPixel : 0;
  if (!resources::importSurface(*resource, *ctx->kernelDevice, nullptr, uint32_t(image.width),
                                uint32_t(image.height), bitsPerPixel, 0, false, image.buffer)) {
    GpuResource* holder = resource;
    resource->dispose(nullptr, holder);
    return false;
  }
  // The image replaces whatever memory the storage had, a tracked colour
  // plane's included.
  if (storage->resource)
    storage->resource->dispose(nullptr, storage->resource);
  releaseTexturePlanes(*storage);
  storage->resource = resource;
  texture->allocatedWidth = image.width;
  texture->allocatedHeight = image.height;
  texture->allocatedDepth = 1;
  texture->allocatedInternalFormat = image.internalFormat;
  texture->storageLevels = 1;
  TextureImage& bound = *textureImage(texture, face, level);
  bound.activeLayout = &bound.subresourceLayout;
  texture->faces[face].allocatedLevelMask |= 1u << level;
  texture->changeCount++;
  return placeTextureImages(*resource, *texture);
}

void describeImageLevelZero(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, const EglImageRecord& image) {
  TextureImage& current = *textureImage(texture, 0, 0);
  const TextureImage level = describedLevel(current, image);
  texture->setFormats(image.format, nullptr);
  if (texture->adoptImageSize(ctx, level))
    texture->faces[0].verifiedLevelMask |= 1u;
  current = level;
  texture->invalidateState(ctx, kInvalidateHardwareState | kInvalidateCompleteness);
  resetCompleteness(ctx, texture, targetIndex);
}

void eglImageTargetTexture(GlContext* ctx, GLenum target, const EglImageRecord& image) {
  uint32_t targetIndex = 0;
  if (target == GL_TEXTURE_2D) {
    targetIndex = TextureTarget2D;
  } else if (target == kGlTextureExternal) {
    targetIndex = TextureTargetExternal;
  } else {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  NameTableLock lock(ctx->textureTable);
  TextureObject* texture = ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[targetIndex];
  if (!texture || texture->immutable) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // The plane states come first, so that a failed allocation leaves the
  // texture as it was.
  void* extraStates = nullptr;
  if (const uint32_t count = eglExtraPlaneStateCount(image.planeLayout)) {
    extraStates = allocateAlignedBlock(size_t(count) * kEglPlaneStateBytes);
    if (!extraStates) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return;
    }
  }
  describeImageLevelZero(ctx, texture, targetIndex, image);
  texture->eglImageWords[0] = image.eglImageWords[0];
  texture->eglImageWords[1] = image.eglImageWords[1];
  texture->eglPlaneLayout = image.planeLayout;
  texture->eglLayoutParam = image.layoutParam;
  texture->eglOwner = texture;
  freeAlignedBlock(texture->eglExtraStates);
  texture->eglExtraStates = extraStates;
  if (!bindEglImageStorage(ctx, texture, 0, 0, image)) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  flagTextureUsedAsDrawAttachment(ctx, texture->name);
}

void APIENTRY glEGLImageTargetTexture2DOES(GLenum target, GLeglImageOES image) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  ExternalImageDesc found = {};
  if (uint32_t error = lookupExternalEglImage(image, found)) {
    recordGlError(ctx, error);
    return;
  }
  eglImageTargetTexture(ctx, target, eglImageRecordOf(found));
}

void APIENTRY glEGLImageResolveZAREL(GLenum, GLeglImageOES) {
  if (GlContext* ctx = getLiveCurrentContext())
    recordGlError(ctx, GL_INVALID_OPERATION);
}

} // namespace qa
