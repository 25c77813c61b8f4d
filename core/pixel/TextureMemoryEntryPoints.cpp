// The texture-memory calls of the compatibility table: the three stubs of
// the texture-mapping extension, which refuse every call, and the
// synchronisation of textures whose storage the application reaches
// directly: their surface trackers learn that the memory changed (or is
// about to be accessed), and an access waits for the GPU only when it may
// still be using one of the textures.
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureObject.h"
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

} // namespace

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
