// The draw entry points of the OpenGL ES tables (the base-vertex forms also
// serve the desktop table) and the desktop table's array, element, range,
// multi-draw and indirect forms: each checks its own arguments in order, runs
// validateDrawCall and hands the draw to the front end. The two tables'
// forms share one body per family; the desktop forms explain more of their
// errors and keep the mode error of their validation.
#include "core/arb/ArbDrawUpdate.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BoundingBoxCulling.h"
#include "core/draw/DrawFrontEnd.h"
#include "core/draw/DrawIndirect.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/resources/BufferObject.h"
#include "core/resources/VertexArrayObject.h"

namespace qa {
namespace {

using draw::IndexRange;
using draw::IndexTypeInfo;

// Each of these formats has a single %i, so a caller passes exactly one int. GLenum values are
// cast with int() on the way in, because the argument goes through a printf-style list.
constexpr const char* kBadTypeMessage = "The provided <type> %i is invalid, the value should be one of the "
                                        "following: GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT.";
// Used by the element draws through nonNegativeCount. glDrawArrays has its own wording in
// kBadArrayCountMessage, so changing one text leaves the other as it is.
constexpr const char* kBadCountMessage = "<count> %i is invalid, it should be greater or equal to zero.";
constexpr const char* kBadQuadsMessage = "The provided <mode> %i is invalid, the value should be one of the "
                                         "following: GL_QUADS, GL_QUAD_STRIP, GL_POLYGON.";
constexpr const char* kNoVertexArrayMessage = "There is no VAO bound.";
constexpr const char* kBadArrayCountMessage = "<count> %i is invalid, it should be greater than or equal to zero.";
constexpr const char* kBadFirstMessage = " <first> %i is invalid, it should be greater or equal to zero.";

/// The table an entry point serves.
enum class Table : uint8_t { Gles, Desktop };

// Records the error and returns false, so that a check can end with "return fail(...)" and the
// error and the refusal can't come apart.
bool fail(GlContext* ctx, GLenum error) {
  recordGlError(ctx, error);
  return false;
}

// Takes an index into the context's enabled table, so the answer belongs to this context and can
// differ between contexts.
bool extension(const GlContext* ctx, uint32_t index) { return ctx->info.extensions.enabled[index] != 0; }

/// GL_QUADS, GL_QUAD_STRIP and GL_POLYGON do not exist in core and ES
/// contexts; \p withMessage says why.
bool quadsRule(GlContext* ctx, GLenum mode, bool withMessage = false) {
  // True means only that this rule has no objection: a mode outside the quads group passes here
  // whatever its value, and judging it is left to the validation that follows. A context that has
  // neither removed the deprecated features nor is an ES one accepts the three quads modes.
  if (!draw::isQuadsMode(mode) || !(ctx->version.deprecatedRemoved || ctx->version.gles))
    return true;
  if (withMessage)
    recordGlErrorWithMessage(ctx, GL_INVALID_ENUM, kBadQuadsMessage, int(mode));
  else
    recordGlError(ctx, GL_INVALID_ENUM);
  return false;
}

/// validateDrawCall; the desktop forms keep its mode error.
bool validate(GlContext* ctx, uint32_t mode, Table table) {
  // The desktop table hands validateDrawCall a place in DrawState for the mode error; the ES table
  // hands it null. The base-vertex entry points use the default Table::Gles, so they keep no mode
  // error either.
  uint32_t* lastModeError = table == Table::Desktop ? &draw::drawState(ctx).lastDrawModeError : nullptr;
  return draw::validateDrawCall(ctx, mode, lastModeError);
}

void invalidValue(GlContext* ctx, const char* message, int value) {
  recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, message, value);
}

/// glDrawArrays' modes: the adjacency modes need a geometry extension,
/// GL_PATCHES a tessellation or geometry extension.
bool esArraysMode(GlContext* ctx, GLenum mode) {
  // GL_POINTS to GL_TRIANGLE_FAN are the values 0 to 6 and need no extension. The quads modes, 7
  // to 9, match none of the tests below and end in GL_INVALID_ENUM, so this path has no need of
  // quadsRule.
  if (mode <= GL_TRIANGLE_FAN)
    return true;
  const bool geometry = extension(ctx, Ext_GL_EXT_geometry_shader) || extension(ctx, Ext_GL_OES_geometry_shader);
  const bool tessellation =
      extension(ctx, Ext_GL_EXT_tessellation_shader) || extension(ctx, Ext_GL_OES_tessellation_shader);
  // The extensions are tested together with the mode range, so GL_LINES_ADJACENCY without a
  // geometry extension falls through to the error at the end, exactly like an unknown value.
  if (mode >= GL_LINES_ADJACENCY && mode <= GL_TRIANGLE_STRIP_ADJACENCY && geometry)
    return true;
  if (mode == GL_PATCHES && (geometry || tessellation))
    return true;
  return fail(ctx, GL_INVALID_ENUM);
}

// Fills info and returns true for a supported type. On false an error has already been recorded,
// so the caller just returns; withMessage changes only whether the error carries an explanation.
bool indexType(GlContext* ctx, GLenum type, IndexTypeInfo& info, bool withMessage) {
  if (draw::indexTypeInfo(type, info))
    return true;
  if (withMessage)
    recordGlErrorWithMessage(ctx, GL_INVALID_ENUM, kBadTypeMessage, int(type));
  else
    recordGlError(ctx, GL_INVALID_ENUM);
  return false;
}

bool nonNegativeCount(GlContext* ctx, GLsizei count) {
  if (count >= 0)
    return true;
  recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kBadCountMessage, int(count));
  return false;
}

// The element buffer belongs to the vertex array object and not to the context, so this follows
// whichever object is current. The current object must not be null here.
BufferObject* elementBuffer(GlContext* ctx) { return ctx->vertexArrayBindings.current->elementArrayBuffer; }

bool elementBufferMapped(GlContext* ctx) {
  const BufferObject* buffer = elementBuffer(ctx);
  return draw::mappedWithoutPersistence(buffer);
}

/// The element-array checks after validateDrawCall, then the set-up.
void drawElementsChecked(GlContext* ctx, GLenum mode, GLsizei count, GLenum type, const IndexRange& range,
                         const void* indices, GLint baseVertex) {
  // The mapping check comes before the test for zero: a draw of no indices from a mapped element
  // buffer still records GL_INVALID_OPERATION, while the same draw from an unmapped one returns
  // silently.
  if (elementBufferMapped(ctx)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (count == 0)
    return;
  // Draws without a range are the glDrawElements family, which may cull.
  if (range.known)
    draw::setupIndexedDraw(ctx, mode, count, type, range, indices, baseVertex);
  else
    draw::drawElementsFrontEnd(ctx, mode, count, type, indices, baseVertex);
}

void drawElements(GLenum mode, GLsizei count, GLenum type, const void* indices, GLint baseVertex,
                  Table table = Table::Gles) {
  GlContext* ctx = getLiveCurrentContext();
  IndexTypeInfo info{};
  // The order decides which error the application sees, since the first failing check ends the
  // chain: type, then quads mode, then count. A bad type together with a count of -1 gives
  // GL_INVALID_ENUM. The null test must stay first because the other checks use ctx.
  if (!ctx || !indexType(ctx, type, info, true) || !quadsRule(ctx, mode, table == Table::Desktop) ||
      !nonNegativeCount(ctx, count))
    return;
  // A scoped object: it lives until the function returns, so it spans both the validation and the
  // draw. Moving it below validate would leave the validation outside its scope.
  const ArbProgramDrawLock programs(ctx);
  if (!validate(ctx, mode, table))
    return;
  // The last member, known, is 0, so the 0 to count pair is no promise about the index values. It
  // sends the draw to drawElementsFrontEnd, and the real range of client indices can be found
  // later while they are copied.
  drawElementsChecked(ctx, mode, count, type, IndexRange{0, uint32_t(count), 0}, indices, baseVertex);
}

void drawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices, GLsizei instances,
                           GLint baseVertex, GLuint baseInstance = 0, Table table = Table::Gles) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  // Tested before beginInstancedDraw, which takes an unsigned count: -1 would turn into 4294967295
  // instances. Zero is not refused here.
  if (instances < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const ArbProgramDrawLock programs(ctx);
  // From here on each path must reach endInstancedDraw, or the instance count and base instance
  // would leak into the next draw. That is why the checks below form one condition and none of
  // them returns early.
  draw::beginInstancedDraw(ctx, uint32_t(instances), baseInstance);
  IndexTypeInfo info{};
  // A count of zero is tested last, so it draws nothing but still gets the errors of the type,
  // mode and validation checks. The draw goes straight to drawElementsFrontEnd and does not pass
  // through drawElementsChecked.
  if (indexType(ctx, type, info, true) && quadsRule(ctx, mode, table == Table::Desktop) &&
      nonNegativeCount(ctx, count) && validate(ctx, mode, table) && count > 0)
    draw::drawElementsFrontEnd(ctx, mode, count, type, indices, baseVertex);
  draw::endInstancedDraw(ctx);
}

void drawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type, const void* indices,
                       GLint baseVertex, Table table = Table::Gles) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  // start equal to end is a valid range of one vertex. Both failures give the same error, and they
  // are tested before the type, so a bad range hides a bad type.
  if (end < start || count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const ArbProgramDrawLock programs(ctx);
  IndexTypeInfo info{};
  if (!indexType(ctx, type, info, false) || !validate(ctx, mode, table))
    return;
  // Here known is 1: the caller's start and end are taken at their word, so copyIndices later
  // copies client indices without scanning them for their lowest and highest value.
  drawElementsChecked(ctx, mode, count, type, IndexRange{start, end, 1}, indices, baseVertex);
}

void multiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                       GLsizei drawCount, const GLint* baseVertex, Table table = Table::Gles) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (drawCount < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const ArbProgramDrawLock programs(ctx);
  IndexTypeInfo info{};
  // Type and mode are checked once for the whole list, since the draws share them. This happens
  // even when drawCount is zero, so an empty list can still record an error.
  if (!indexType(ctx, type, info, false) || !validate(ctx, mode, table))
    return;
  for (GLsizei i = 0; i < drawCount; ++i) {
    // Counts are checked as the loop reaches them, so draws already submitted stay submitted. With
    // counts 3, 0, -1, 6 the first is drawn, the second skipped, and the third records the error
    // and ends the call before the fourth.
    if (count[i] < 0) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
    if (count[i] == 0)
      continue;
    // The mapping is tested anew for each draw with a non-zero count. A mapped buffer records the
    // error for that draw and the loop moves on, where a negative count ends it.
    if (elementBufferMapped(ctx)) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      continue;
    }
    // baseVertex is null for the forms without base vertices, and each of their draws then uses 0.
    // The range is marked unknown, as in drawElements, but the draw goes directly to
    // setupIndexedDraw.
    draw::setupIndexedDraw(ctx, mode, count[i], type, IndexRange{0, uint32_t(count[i]), 0}, indices[i],
                           baseVertex ? baseVertex[i] : 0);
  }
}

void drawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances, GLuint baseInstance,
                         Table table) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  // The three signs are tested together and before the mode, so a first of -1 is an error even
  // when count is 0. glDrawArrays differs: it returns on a zero count before it looks at first.
  if (instances < 0 || first < 0 || count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const ArbProgramDrawLock programs(ctx);
  if (!quadsRule(ctx, mode) || !validate(ctx, mode, table))
    return;
  // The checks are finished before the instance state is set, so their early returns have nothing
  // to undo. From here to endInstancedDraw there must be no return. The front end reads the
  // instance count while it accounts for captured vertices, so the reset has to come after it.
  draw::beginInstancedDraw(ctx, uint32_t(instances), baseInstance);
  draw::drawArraysFrontEnd(ctx, mode, first, count);
  draw::endInstancedDraw(ctx);
}

void multiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawCount, Table table) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  if (drawCount < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const ArbProgramDrawLock programs(ctx);
  if (!quadsRule(ctx, mode) || !validate(ctx, mode, table))
    return;
  // A negative count records the error for its own draw only. With counts 3, -1, 6 both the first
  // and the last are drawn, and a zero is passed over in silence.
  for (GLsizei i = 0; i < drawCount; ++i) {
    if (count[i] < 0)
      recordGlError(ctx, GL_INVALID_VALUE);
    else if (count[i] > 0)
      draw::drawArraysFrontEnd(ctx, mode, first[i], count[i]);
  }
}

// Expects a non-null ctx and a command list whose count and stride were already checked by the
// entry point. The checks specific to indirect draws run before the general validation, so their
// error is the one recorded when both would fail.
void arraysIndirect(GlContext* ctx, GLenum mode, const draw::IndirectCommands& commands, Table table) {
  const ArbProgramDrawLock programs(ctx);
  if (draw::checkIndirectArrays(ctx, mode) && validate(ctx, mode, table))
    draw::drawArraysIndirect(ctx, mode, commands);
}

void elementsIndirect(GlContext* ctx, GLenum mode, GLenum type, const draw::IndirectCommands& commands,
                      Table table) {
  const ArbProgramDrawLock programs(ctx);
  if (draw::checkIndirectElements(ctx, mode) && validate(ctx, mode, table))
    draw::drawElementsIndirect(ctx, mode, type, commands);
}

/// The multi-draw indirect forms' own checks.
bool indirectListValid(GlContext* ctx, GLsizei drawCount, GLsizei stride) {
  // Byte stride must be a multiple of 4, the size of the 32-bit words in a draw record: 20 passes,
  // 18 gives GL_INVALID_VALUE. Zero passes too, as does a drawCount of zero.
  return (drawCount >= 0 && stride % 4 == 0) || fail(ctx, GL_INVALID_VALUE);
}

} // namespace

void APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  // A context without the deprecated features has no usable default vertex array object, which is
  // the one named 0. This is tested first, so it wins over a bad mode or count.
  if (ctx->version.deprecatedRemoved && ctx->vertexArrayBindings.current->name == 0) {
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kNoVertexArrayMessage);
    return;
  }
  if (!quadsRule(ctx, mode, true))
    return;
  if (count < 0) {
    invalidValue(ctx, kBadArrayCountMessage, int(count));
    return;
  }
  // Returns before first is looked at, so a count of 0 with a first of -1 draws nothing and
  // records no error. Moving the test of first up would change which calls raise GL_INVALID_VALUE.
  if (count == 0)
    return;
  if (first < 0) {
    invalidValue(ctx, kBadFirstMessage, int(first));
    return;
  }
  const ArbProgramDrawLock programs(ctx);
  if (validate(ctx, mode, Table::Desktop))
    draw::drawArraysFrontEnd(ctx, mode, first, count);
}

void APIENTRY glDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  drawArraysInstanced(mode, first, count, instances, 0, Table::Desktop);
}

void APIENTRY glDrawArraysInstancedBaseInstance(GLenum mode, GLint first, GLsizei count, GLsizei instances,
                                                GLuint baseInstance) {
  drawArraysInstanced(mode, first, count, instances, baseInstance, Table::Desktop);
}

void APIENTRY glMultiDrawArrays(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawCount) {
  multiDrawArrays(mode, first, count, drawCount, Table::Desktop);
}

void APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  drawElements(mode, count, type, indices, 0, Table::Desktop);
}

void APIENTRY glDrawElementsInstanced(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                      GLsizei instances) {
  drawElementsInstanced(mode, count, type, indices, instances, 0, 0, Table::Desktop);
}

void APIENTRY glDrawElementsInstancedBaseInstance(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                                  GLsizei instances, GLuint baseInstance) {
  drawElementsInstanced(mode, count, type, indices, instances, 0, baseInstance, Table::Desktop);
}

void APIENTRY glDrawElementsInstancedBaseVertexBaseInstance(GLenum mode, GLsizei count, GLenum type,
                                                            const void* indices, GLsizei instances,
                                                            GLint baseVertex, GLuint baseInstance) {
  drawElementsInstanced(mode, count, type, indices, instances, baseVertex, baseInstance, Table::Desktop);
}

void APIENTRY glDrawRangeElements(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                  const void* indices) {
  drawRangeElements(mode, start, end, count, type, indices, 0, Table::Desktop);
}

void APIENTRY glMultiDrawElements(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                                  GLsizei drawCount) {
  multiDrawElements(mode, count, type, indices, drawCount, nullptr, Table::Desktop);
}

void APIENTRY glDrawArraysGles(GLenum mode, GLint first, GLsizei count) {
  GlContext* ctx = getLiveCurrentContext();
  // The mode is judged first and in full by esArraysMode, so a bad mode is reported even for a
  // draw of zero vertices. The zero count then returns before first is tested, in the same order
  // as glDrawArrays.
  if (!ctx || !esArraysMode(ctx, mode))
    return;
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (count == 0)
    return;
  if (first < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (draw::validateDrawCall(ctx, mode))
    draw::drawArraysFrontEnd(ctx, mode, first, count);
}

void APIENTRY glDrawArraysInstancedGles(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
  drawArraysInstanced(mode, first, count, instances, 0, Table::Gles);
}

void APIENTRY glMultiDrawArraysGles(GLenum mode, const GLint* first, const GLsizei* count, GLsizei drawCount) {
  multiDrawArrays(mode, first, count, drawCount, Table::Gles);
}

void APIENTRY glDrawElementsGles(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  drawElements(mode, count, type, indices, 0);
}

void APIENTRY glDrawElementsBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                       GLint baseVertex) {
  drawElements(mode, count, type, indices, baseVertex);
}

void APIENTRY glDrawElementsInstancedGles(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                          GLsizei instances) {
  drawElementsInstanced(mode, count, type, indices, instances, 0);
}

void APIENTRY glDrawElementsInstancedBaseVertex(GLenum mode, GLsizei count, GLenum type, const void* indices,
                                                GLsizei instances, GLint baseVertex) {
  drawElementsInstanced(mode, count, type, indices, instances, baseVertex);
}

void APIENTRY glDrawRangeElementsGles(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                      const void* indices) {
  drawRangeElements(mode, start, end, count, type, indices, 0);
}

void APIENTRY glDrawRangeElementsBaseVertex(GLenum mode, GLuint start, GLuint end, GLsizei count, GLenum type,
                                            const void* indices, GLint baseVertex) {
  drawRangeElements(mode, start, end, count, type, indices, baseVertex);
}

void APIENTRY glMultiDrawElementsGles(GLenum mode, const GLsizei* count, GLenum type, const void* const* indices,
                                      GLsizei drawCount) {
  multiDrawElements(mode, count, type, indices, drawCount, nullptr);
}

void APIENTRY glMultiDrawElementsBaseVertex(GLenum mode, const GLsizei* count, GLenum type,
                                            const void* const* indices, GLsizei drawCount,
                                            const GLint* baseVertex) {
  multiDrawElements(mode, count, type, indices, drawCount, baseVertex);
}

void APIENTRY glDrawArraysIndirectGles(GLenum mode, const void* indirect) {
  GlContext* ctx = getLiveCurrentContext();
  // A single indirect draw is a list of one record, and its stride of 0 is never needed to reach a
  // second. This lets the single and multi forms share arraysIndirect.
  if (ctx)
    arraysIndirect(ctx, mode, {indirect, 1, 0}, Table::Gles);
}

void APIENTRY glDrawElementsIndirectGles(GLenum mode, GLenum type, const void* indirect) {
  GlContext* ctx = getLiveCurrentContext();
  if (ctx)
    elementsIndirect(ctx, mode, type, {indirect, 1, 0}, Table::Gles);
}

void APIENTRY glDrawArraysIndirect(GLenum mode, const void* indirect) {
  GlContext* ctx = getLiveCurrentContext();
  if (ctx)
    arraysIndirect(ctx, mode, {indirect, 1, 0}, Table::Desktop);
}

void APIENTRY glDrawElementsIndirect(GLenum mode, GLenum type, const void* indirect) {
  GlContext* ctx = getLiveCurrentContext();
  if (ctx)
    elementsIndirect(ctx, mode, type, {indirect, 1, 0}, Table::Desktop);
}

void APIENTRY glMultiDrawArraysIndirect(GLenum mode, const void* indirect, GLsizei drawCount, GLsizei stride) {
  GlContext* ctx = getLiveCurrentContext();
  // The sign of drawCount is checked before it is cast to unsigned; otherwise -1 would become a
  // list of 4294967295 records.
  if (ctx && indirectListValid(ctx, drawCount, stride))
    arraysIndirect(ctx, mode, {indirect, uint32_t(drawCount), uint32_t(stride)}, Table::Desktop);
}

void APIENTRY glMultiDrawElementsIndirect(GLenum mode, GLenum type, const void* indirect, GLsizei drawCount,
                                          GLsizei stride) {
  GlContext* ctx = getLiveCurrentContext();
  if (ctx && indirectListValid(ctx, drawCount, stride))
    elementsIndirect(ctx, mode, type, {indirect, uint32_t(drawCount), uint32_t(stride)}, Table::Desktop);
}

void APIENTRY glMultiDrawArraysIndirectCountARB(GLenum mode, const void* indirect, GLintptr drawCount,
                                                GLsizei maxDrawCount, GLsizei stride) {
  GlContext* ctx = getLiveCurrentContext();
  int32_t count = 0;
  // drawCount is no count here but a byte offset into the bound parameter buffer, as
  // GL_ARB_indirect_parameters defines it. The count read from there goes through the same checks
  // as one passed by the application. The order in the condition matters: count holds its real
  // value only once parameterBufferCount has succeeded.
  if (ctx && draw::parameterBufferCount(ctx, int64_t(drawCount), maxDrawCount, count) &&
      indirectListValid(ctx, count, stride))
    arraysIndirect(ctx, mode, {indirect, uint32_t(count), uint32_t(stride)}, Table::Desktop);
}

void APIENTRY glMultiDrawElementsIndirectCountARB(GLenum mode, GLenum type, const void* indirect,
                                                  GLintptr drawCount, GLsizei maxDrawCount, GLsizei stride) {
  GlContext* ctx = getLiveCurrentContext();
  int32_t count = 0;
  if (ctx && draw::parameterBufferCount(ctx, int64_t(drawCount), maxDrawCount, count) &&
      indirectListValid(ctx, count, stride))
    elementsIndirect(ctx, mode, type, {indirect, uint32_t(count), uint32_t(stride)}, Table::Desktop);
}

} // namespace qa
