// The stencil setters. The context keeps two pairs of face records: the
// two-side pair (records 0 and 1), chosen by the active stencil face, and
// the separate pair (records 2 and 3), which the plain setters also write
// while the front face is active. The hook picks the pair by whether
// two-side stenciling is on.
#include "core/context/ContextDefaults.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"

#include <algorithm>
#include <iterator>

namespace qa {
namespace {

constexpr uint32_t kSeparateFront = 2;
constexpr uint32_t kSeparateBack = 3;

constexpr GLenum kStencilOperations[] = {GL_ZERO, GL_KEEP,   GL_REPLACE,   GL_INCR,
                                         GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};

bool isStencilOperation(GLenum op) {
  return std::find(std::begin(kStencilOperations), std::end(kStencilOperations), op) !=
         std::end(kStencilOperations);
}

/// The records a plain setter writes: the active two-side face, and with
/// the front face active both separate faces too.
template <typename Store> void storeForActiveFace(GlContext* ctx, Store store) {
  RasterState& r = ctx->raster;
  store(r.stencil[r.activeStencilFace]);
  if (r.activeStencilFace == 0) {
    store(r.stencil[kSeparateFront]);
    store(r.stencil[kSeparateBack]);
  }
}

/// The separate records face selects; false, after recording
/// GL_INVALID_ENUM, for a face that is not one.
bool separateFaces(GlContext* ctx, GLenum face, bool& front, bool& back) {
  front = face == GL_FRONT || face == GL_FRONT_AND_BACK;
  back = face == GL_BACK || face == GL_FRONT_AND_BACK;
  if (front || back)
    return true;
  recordGlError(ctx, GL_INVALID_ENUM);
  return false;
}

template <typename Store> void storeSeparate(GlContext* ctx, bool front, bool back, Store store) {
  if (front)
    store(ctx->raster.stencil[kSeparateFront]);
  if (back)
    store(ctx->raster.stencil[kSeparateBack]);
}

bool validFunction(GlContext* ctx, GLenum func) {
  if (func >= GL_NEVER && func <= GL_ALWAYS)
    return true;
  recordGlError(ctx, GL_INVALID_ENUM);
  return false;
}

bool validOperations(GlContext* ctx, GLenum fail, GLenum depthFail, GLenum depthPass) {
  if (isStencilOperation(fail) && isStencilOperation(depthFail) && isStencilOperation(depthPass))
    return true;
  recordGlError(ctx, GL_INVALID_ENUM);
  return false;
}

void programStencil(GlContext* ctx) { hardwareContextOps().updateHwState(ctx, HwStateUpdate::Stencil, 0); }

} // namespace

void APIENTRY glStencilFunc(GLenum func, GLint ref, GLuint mask) {
  GlContext* ctx = beginStateSetter();
  if (!ctx || !validFunction(ctx, func))
    return;
  storeForActiveFace(ctx, [&](StencilRecord& s) {
    s.func = func;
    s.ref = std::max(ref, 0);
    s.valueMask = mask;
  });
  programStencil(ctx);
}

void APIENTRY glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
  GlContext* ctx = beginStateSetter();
  if (!ctx || !validOperations(ctx, fail, zfail, zpass))
    return;
  storeForActiveFace(ctx, [&](StencilRecord& s) {
    s.fail = fail;
    s.depthFail = zfail;
    s.depthPass = zpass;
  });
  programStencil(ctx);
}

void APIENTRY glStencilMask(GLuint mask) {
  GlContext* ctx = beginStateSetter();
  if (!ctx)
    return;
  storeForActiveFace(ctx, [&](StencilRecord& s) { s.writeMask = mask; });
  programStencil(ctx);
}

void APIENTRY glStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
  GlContext* ctx = beginStateSetter();
  bool front = false, back = false;
  if (!ctx || !separateFaces(ctx, face, front, back) || !validFunction(ctx, func))
    return;
  storeSeparate(ctx, front, back, [&](StencilRecord& s) {
    s.func = func;
    s.ref = std::max(ref, 0);
    s.valueMask = mask;
  });
  programStencil(ctx);
}

void APIENTRY glStencilOpSeparate(GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass) {
  GlContext* ctx = beginStateSetter();
  bool front = false, back = false;
  if (!ctx || !separateFaces(ctx, face, front, back) || !validOperations(ctx, sfail, dpfail, dppass))
    return;
  storeSeparate(ctx, front, back, [&](StencilRecord& s) {
    s.fail = sfail;
    s.depthFail = dpfail;
    s.depthPass = dppass;
  });
  programStencil(ctx);
}

/// The older two-function form: the front face's function and the back
/// face's, with one reference and value mask, into the separate records.
void APIENTRY glStencilFuncSeparateATI(GLenum frontfunc, GLenum backfunc, GLint ref, GLuint mask) {
  GlContext* ctx = beginStateSetter();
  if (!ctx || !validFunction(ctx, frontfunc) || !validFunction(ctx, backfunc))
    return;
  const GLenum funcs[2] = {frontfunc, backfunc};
  for (uint32_t face = 0; face < 2; ++face) {
    StencilRecord& s = ctx->raster.stencil[kSeparateFront + face];
    s.func = funcs[face];
    s.ref = std::max(ref, 0);
    s.valueMask = mask;
  }
  programStencil(ctx);
}

void APIENTRY glStencilOpSeparateATI(GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass) {
  glStencilOpSeparate(face, sfail, dpfail, dppass);
}

void APIENTRY glActiveStencilFaceEXT(GLenum face) {
  GlContext* ctx = beginStateSetter(SetterPrologue::NoLostTest);
  if (!ctx)
    return;
  if (face != GL_FRONT && face != GL_BACK) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  ctx->raster.activeStencilFace = face == GL_BACK ? 1 : 0;
}

void APIENTRY glStencilMaskSeparate(GLenum face, GLuint mask) {
  GlContext* ctx = beginStateSetter();
  bool front = false, back = false;
  if (!ctx || !separateFaces(ctx, face, front, back))
    return;
  storeSeparate(ctx, front, back, [&](StencilRecord& s) { s.writeMask = mask; });
  programStencil(ctx);
}

} // namespace qa
