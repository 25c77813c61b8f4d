// glMemoryBarrier, glMemoryBarrierByRegion and glTextureBarrier: GL
// barrier bits mapped onto the hardware context's two barriers, a
// data-cache flush with a command-streamer stall and the invalidation of
// the vertex-fetch, constant and texture caches.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/resources/detail/EntryChecks.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"

namespace qa {
namespace {

/// The barrier bits that need an invalidation after the flush.
constexpr GLbitfield kInvalidatingBarriers = GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT | GL_UNIFORM_BARRIER_BIT |
                                             GL_TEXTURE_FETCH_BARRIER_BIT | GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT;
/// What glMemoryBarrierByRegion accepts besides GL_ALL_BARRIER_BITS.
constexpr GLbitfield kByRegionBarriers = GL_UNIFORM_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT |
                                         GL_SHADER_IMAGE_ACCESS_BARRIER_BIT | GL_FRAMEBUFFER_BARRIER_BIT |
                                         GL_ATOMIC_COUNTER_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT;

struct Invalidation {
  bool vertexFetch;
  bool constant;
  bool texture;
};

/// The flush, then the invalidation when \p invalidate; nothing for a
/// context without a hardware half. The barrier is work of its own: the
/// next flush submits it even when nothing else was drawn.
void emitBarriers(GlContext* ctx, bool invalidate, const Invalidation& caches) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return;
  noteGpuWork(*gpu);
  emitBarrierFlush(*gpu);
  if (invalidate)
    emitBarrierInvalidate(*gpu, caches.vertexFetch, caches.constant, caches.texture);
}

/// Pixel-buffer traffic is ordered by the driver's own copies: that bit
/// alone asks for nothing.
void memoryBarrier(GlContext* ctx, GLbitfield barriers) {
  if ((barriers & ~GLbitfield(GL_PIXEL_BUFFER_BARRIER_BIT)) == 0)
    return;
  const GLbitfield mapped = barriers & GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT;
  const Invalidation caches{(barriers & GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT) != 0 || mapped != 0,
                            (barriers & GL_UNIFORM_BARRIER_BIT) != 0 || mapped != 0,
                            (barriers & GL_TEXTURE_FETCH_BARRIER_BIT) != 0 || mapped != 0};
  emitBarriers(ctx, (barriers & kInvalidatingBarriers) != 0, caches);
}

} // namespace

void APIENTRY glMemoryBarrier(GLbitfield barriers) {
  if (GlContext* ctx = getLiveCurrentContext())
    memoryBarrier(ctx, barriers);
}

void APIENTRY glMemoryBarrierByRegion(GLbitfield barriers) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (barriers == GL_ALL_BARRIER_BITS) {
    emitBarriers(ctx, true, Invalidation{false, true, true});
    return;
  }
  if (barriers & ~kByRegionBarriers) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  memoryBarrier(ctx, barriers);
}

void APIENTRY glTextureBarrier() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::readyForStateChange(ctx))
    return;
  emitBarriers(ctx, true, Invalidation{false, false, true});
}

} // namespace qa
