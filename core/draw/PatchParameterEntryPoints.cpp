// glPatchParameteri, glPatchParameterfv and glPrimitiveBoundingBox (with
// their EXT and OES aliases, which the tables point here): each refuses a
// lost context and a glBegin/glEnd pair, then hands its values to the
// context's patch and bounding-box record. Levels and box corners are
// stored as given, negative and NaN included; only the vertex count has a
// range. Only the box flushes pending immediate-mode vertices first; the
// patch setters do not.
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/StateSetters.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"

namespace qa {
namespace {

constexpr uint32_t kInnerLevelCount = 2;
constexpr uint32_t kOuterLevelCount = 4;

/// The context when a patch or box setter may go on: live and outside
/// glBegin/glEnd, with the refusal's error recorded otherwise.
GlContext* patchSetterContext() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return nullptr;
  return ctx;
}

} // namespace

void APIENTRY glPatchParameteri(GLenum pname, GLint value) {
  GlContext* ctx = patchSetterContext();
  if (!ctx)
    return;
  if (pname != GL_PATCH_VERTICES) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // A negative count wraps far past the largest count and is refused too.
  if (!PatchAndBoundingBoxState::setPatchVertices(*ctx->defaultStateRecord, ctx->flags, uint32_t(value))) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Refreshed changed or not: the draw front end turns GL_PATCHES into the
  // patch-list topology of this count.
  draw::drawState(ctx).emit.patchVertices = ctx->defaultStateRecord->mPatchVertices;
  if (GpuContextState* gpu = draw::gpuState(ctx))
    setContextPatchVertices(gpu->hardware, ctx->defaultStateRecord->mPatchVertices);
}

void APIENTRY glPatchParameterfv(GLenum pname, const GLfloat* values) {
  GlContext* ctx = patchSetterContext();
  if (!ctx)
    return;
  PatchAndBoundingBoxState& record = *ctx->defaultStateRecord;
  // GL asks for no error on a null array; nothing is read from it and the
  // levels stay as they were.
  const bool levels = pname == GL_PATCH_DEFAULT_INNER_LEVEL || pname == GL_PATCH_DEFAULT_OUTER_LEVEL;
  if (levels && !values)
    return;
  switch (pname) {
  case GL_PATCH_DEFAULT_INNER_LEVEL:
    for (uint32_t i = 0; i < kInnerLevelCount; ++i)
      PatchAndBoundingBoxState::setDefaultInnerLevel(record, ctx->flags, i, values[i]);
    return;
  case GL_PATCH_DEFAULT_OUTER_LEVEL:
    for (uint32_t i = 0; i < kOuterLevelCount; ++i)
      PatchAndBoundingBoxState::setDefaultOuterLevel(record, ctx->flags, i, values[i]);
    return;
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
}

void APIENTRY glPrimitiveBoundingBox(GLfloat minX, GLfloat minY, GLfloat minZ, GLfloat minW, GLfloat maxX,
                                     GLfloat maxY, GLfloat maxZ, GLfloat maxW) {
  GlContext* ctx = patchSetterContext();
  if (!ctx)
    return;
  // The vertices given so far belong to the old box.
  flushPendingVertices(ctx);
  PatchAndBoundingBoxState::setBoundingBox(*ctx->defaultStateRecord, minX, minY, minZ, minW, maxX, maxY, maxZ,
                                           maxW);
}

} // namespace qa
