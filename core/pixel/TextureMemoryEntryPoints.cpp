// The texture-memory calls of the compatibility table: the three stubs of
// the texture-mapping extension, which refuse every call, and the
// synchronisation of textures whose storage the application reaches
// directly: their surface trackers learn that the memory changed (or is
// about to be accessed), and an access waits for the GPU only when it may
// still be using one of the textures. And the two page-commitment calls,
// which check their arguments; no storage of this driver is paged, so a
// call that passes changes nothing.
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "core/resources/TextureTargets.h"
#include "device/KernelBuffer.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"

#include <new>

namespace qa {
namespace {

/// The events of glSyncTextureStorageMemoryZAREL.
constexpr GLenum kSyncExternalChange = 0x6030;
constexpr GLenum kSyncExternalAccess = 0x6031;
constexpr GLenum kSyncExternalAccessAlso = 0x6032;

constexpr const char* kSyncEventNotValid = "<syncEvent> %i is not valid.";
constexpr const char* kSyncTextureNotValid = "<textures>[%i] = %d is not valid/exist.";

TextureObject* findSyncTexture(const GlContext* ctx, GLuint name) {
  return name ? static_cast<TextureObject*>(findObject(ctx->textureTable, name)) : nullptr;
}

void notifyPlanes(GlContext* ctx, const TextureObject& texture, GLenum event) {
  if (!texture.storage)
    return;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  for (SurfRes* tracker : texture.storage->planes) {
    if (!tracker)
      continue;
    if (event == kSyncExternalChange)
      tracker->notifyExternalChange(&access);
    else
      tracker->notifyExternalAccessWhole(&access, nullptr);
  }
}

/// The serial of the last batch of this context that used the texture's
/// allocation; 0 when none did.
uint64_t lastUseSerial(const GpuContextState& gpu, const TextureObject& texture) {
  const GpuResource* resource = resources::getTextureGpuResource(&texture, -1);
  if (!resource || !resource->kernelBuffer)
    return 0;
  const ContextSlot* use = findContextSlot(*resource->kernelBuffer, gpu.indirectState.hardwareContextIndex);
  return use ? use->lastBatchSerial : 0;
}

const GpuContextState* gpuOfContext(const GlContext* ctx) {
  if (!ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<const GpuContextState*>(ctx->hardwareContextRegion));
}

constexpr const char* kCommitmentLevelNotValid =
    "<level> %d is negative or larger than the maximum allowable           level which is %d. ";

/// The region of one page commitment.
struct CommitmentRegion {
  int32_t level;
  int32_t x, y, z;
  int32_t width, height, depth;
};

bool isVolumeIndex(uint32_t index) {
  return index == TextureTarget3D || index == TextureTarget2DArray || index == TextureTargetCubeMapArray;
}

bool isCubeFacesIndex(uint32_t index) {
  return index == TextureTargetCubeMap || index == TextureTargetCubeMapArray;
}

/// The checks of a page commitment on \p texture of target \p index, in
/// their order; records the first fault.
void checkPageCommitment(GlContext* ctx, const TextureObject& texture, uint32_t index, const CommitmentRegion& r) {
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const ContextLimits& limits = ctx->info.limits;
  const int32_t levelLimit = int32_t(isVolumeIndex(index) ? limits.texture3DLevelCount : limits.textureLevelCount);
  if (r.level < 0 || r.level >= levelLimit) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kCommitmentLevelNotValid, r.level, levelLimit);
    return;
  }
  const TextureImage* image = textureImage(&texture, 0, uint32_t(r.level));
  if (!texture.immutable || !texture.sparse || r.level >= texture.immutableLevels || !image) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const int64_t depth = int64_t(image->depth) * (isCubeFacesIndex(index) ? 6 : 1);
  // The page-grid checks would follow, but no storage of this driver is
  // paged: every texel is a page of its own, and every region lies on the
  // grid.
  if (int64_t(r.x) + r.width > image->width || int64_t(r.y) + r.height > image->height ||
      int64_t(r.z) + r.depth > depth)
    recordGlError(ctx, GL_INVALID_OPERATION);
}

bool isPageCommitmentIndex(uint32_t index) {
  return ((textureFunctionKindMask(TexFuncPageCommitment) >> index) & 1u) != 0;
}

} // namespace

void APIENTRY glTexPageCommitmentARB(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                     GLsizei width, GLsizei height, GLsizei depth, GLboolean) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  const int32_t index = validateTextureTarget(ctx, target, TexFuncPageCommitment, GL_INVALID_ENUM);
  if (index < 0)
    return;
  NameTableLock lock(ctx->textureTable);
  const TextureObject* texture =
      ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[uint32_t(index)];
  if (texture)
    checkPageCommitment(ctx, *texture, uint32_t(index), {level, xoffset, yoffset, zoffset, width, height, depth});
}

void APIENTRY glTexturePageCommitmentEXT(GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                         GLsizei width, GLsizei height, GLsizei depth, GLboolean) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx || texture == 0)
    return;
  // Existing textures only: a name without one stays without one. The
  // reference keeps the texture while the checks run outside the lock.
  TextureObject* object = nullptr;
  {
    NameTableLock lock(ctx->textureTable);
    object = static_cast<TextureObject*>(findObject(ctx->textureTable, texture));
    if (object)
      object->addViewChainReference();
  }
  if (!object) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (!isPageCommitmentIndex(object->targetIndex))
    recordGlError(ctx, GL_INVALID_ENUM);
  else
    checkPageCommitment(ctx, *object, object->targetIndex, {level, xoffset, yoffset, zoffset, width, height, depth});
  NameTableLock lock(ctx->textureTable);
  object->releaseTextureReference(ctx);
}

void* APIENTRY glMapTexture2DZAREL(GLuint, GLint, GLbitfield, GLint*, GLenum*) {
  if (GlContext* ctx = getCurrentGlContext())
    recordGlError(ctx, GL_INVALID_OPERATION);
  return nullptr;
}

void APIENTRY glUnmapTexture2DZAREL(GLuint, GLint) {
  if (GlContext* ctx = getCurrentGlContext())
    recordGlError(ctx, GL_INVALID_OPERATION);
}

void APIENTRY glSyncTextureZAREL(GLuint) {
  if (GlContext* ctx = getCurrentGlContext())
    recordGlError(ctx, GL_INVALID_OPERATION);
}

void APIENTRY glSyncTextureStorageMemoryZAREL(GLenum syncEvent, GLuint count, const GLuint* textures) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  if (syncEvent != kSyncExternalChange && syncEvent != kSyncExternalAccess && syncEvent != kSyncExternalAccessAlso) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kSyncEventNotValid, int(syncEvent));
    return;
  }
  const bool access = syncEvent != kSyncExternalChange;
  const GpuContextState* gpu = gpuOfContext(ctx);
  uint64_t newest = 0;
  {
    NameTableLock lock(ctx->textureTable);
    for (GLuint i = 0; i < count; ++i) {
      const TextureObject* texture = findSyncTexture(ctx, textures[i]);
      if (!texture) {
        recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kSyncTextureNotValid, int(i), int(textures[i]));
        continue;
      }
      notifyPlanes(ctx, *texture, syncEvent);
    }
    if (access && gpu)
      for (GLuint i = 0; i < count; ++i)
        if (const TextureObject* texture = findSyncTexture(ctx, textures[i])) {
          const uint64_t serial = lastUseSerial(*gpu, *texture);
          newest = serial > newest ? serial : newest;
        }
  }
  // The application is about to touch the memory: the GPU must be done
  // with every batch that used it.
  uint64_t completed = 0;
  if (access && gpu && completedSerial(*gpu, completed) && newest > completed)
    flushContextRendering(ctx, kFlushWaitFinish);
}

} // namespace qa
