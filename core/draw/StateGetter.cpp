// The single-value state queries: the six entry points, the checks made
// before the table is consulted, and the gates of its rows.
#include "core/draw/StateGetter.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/detail/StateGetterRows.h"
#include "core/glsl/ShaderPlatform.h"

#include <algorithm>
#include <iterator>

namespace qa {
namespace {

constexpr int32_t kVersionIndexGl32 = 15;
constexpr int32_t kVersionIndexGl40 = 18;
constexpr int32_t kVersionIndexGl43 = 21;
constexpr int32_t kVersionIndexGl44 = 22;

/// The names a core-profile context no longer knows, refused before the
/// table is consulted.
constexpr GLenum kCoreProfileRemovedNames[] = {
    0x0B01, // GL_CURRENT_INDEX
    0x0C50, // GL_PERSPECTIVE_CORRECTION_HINT
    0x0C54, // GL_FOG_HINT
    0x0D35, // GL_MAX_ATTRIB_STACK_DEPTH
    0x0D3B, // GL_MAX_CLIENT_ATTRIB_STACK_DEPTH
    0x0D52, // GL_RED_BITS
    0x0D53, // GL_GREEN_BITS
    0x0D54, // GL_BLUE_BITS
    0x0D55, // GL_ALPHA_BITS
    0x0D56, // GL_DEPTH_BITS
    0x0D57, // GL_STENCIL_BITS
    0x80B3, // GL_MAX_COLOR_MATRIX_STACK_DEPTH
    0x8192, // GL_GENERATE_MIPMAP_HINT
    0x846D, // GL_ALIASED_POINT_SIZE_RANGE
    0x891A, // GL_CLAMP_VERTEX_COLOR
    0x891B, // GL_CLAMP_FRAGMENT_COLOR
};

bool removedFromCoreProfile(const GlContext* ctx, GLenum pname) {
  return ctx->version.core32 && std::find(std::begin(kCoreProfileRemovedNames), std::end(kCoreProfileRemovedNames),
                                          pname) != std::end(kCoreProfileRemovedNames);
}

void answerState(GLenum pname, const StateValueSink& sink) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (removedFromCoreProfile(ctx, pname))
    return recordGlError(ctx, GL_INVALID_ENUM);
  if (ctx->flags & kContextFlagInsideBeginEnd)
    return recordGlError(ctx, GL_INVALID_OPERATION);
  if (answerStateRow(ctx, pname, sink) != StateRowResult::Answered)
    recordGlError(ctx, GL_INVALID_ENUM);
}

} // namespace

bool stateGateOpen(const GlContext* ctx, StateGate gate) {
  auto ext = [ctx](ExtensionIndex index) { return ctx->info.extensions.enabled[index] != 0; };
  switch (gate) {
#define STATE_GATE(Name, Open)                                                                                       \
  case StateGate::Name:                                                                                              \
    return Open;
#include "core/draw/StateGetterGates.def"
  }
  return false;
}

void getStateValue(GLenum pname, const StateValueSink& sink) { answerState(pname, sink); }

// The double path reads the same rows: only the sink's element differs.
void getStateValueDouble(GLenum pname, const StateValueSink& sink) { answerState(pname, sink); }

void APIENTRY glGetIntegerv(GLenum pname, GLint* data) { getStateValue(pname, {data, StateValueInt}); }

void APIENTRY glGetFloatv(GLenum pname, GLfloat* data) { getStateValue(pname, {data, StateValueFloat}); }

void APIENTRY glGetInteger64v(GLenum pname, GLint64* data) { getStateValue(pname, {data, StateValueInt64}); }

void APIENTRY glGetBooleanv(GLenum pname, GLboolean* data) { getStateValue(pname, {data, StateValueBoolean}); }

void APIENTRY glGetFixedv(GLenum pname, GLfixed* params) { getStateValue(pname, {params, StateValueFixed}); }

void APIENTRY glGetDoublev(GLenum pname, GLdouble* data) { getStateValueDouble(pname, {data, StateValueDouble}); }

} // namespace qa
