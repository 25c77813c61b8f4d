// The state getter's table: one switch over the names of every row group
// (StateGetterContextRows.def, StateGetterLimits.def), with the reads and
// computations the rows use.
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawFramebufferQuery.h"
#include "core/draw/DrawState.h"
#include "core/draw/detail/StateGetterRows.h"
#include "core/glsl/PipelineManager.h"
#include "core/glsl_fe/program_metadata/PatchState.h"
#include "core/resources/BufferBinding.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/VertexArrayObject.h"

namespace qa {
namespace {

/// GL_POINT_SPRITE_COORD_ORIGIN by the context's lower-left flag.
constexpr GLenum kPointSpriteOrigins[2] = {GL_UPPER_LEFT, GL_LOWER_LEFT};

uint32_t objectName(const NamedObjectHeader* object) { return object ? object->name : 0; }

const TextureUnitBinding& activeUnit(const GlContext* ctx) {
  return ctx->texture.textureUnits[ctx->texture.activeTextureUnit];
}

uint32_t boundTextureName(const GlContext* ctx, TextureTargetIndex target) {
  return objectName(activeUnit(ctx).boundTexture[target]);
}

const BufferTextureAttachment* activeBufferTexture(const GlContext* ctx) {
  const TextureObject* texture = activeUnit(ctx).boundTexture[TextureTargetBuffer];
  return texture ? bufferTextureAttachment(*texture) : nullptr;
}

uint32_t textureBufferStoreName(const GlContext* ctx) {
  const BufferTextureAttachment* attachment = activeBufferTexture(ctx);
  return attachment ? attachment->bufferName : 0;
}

uint32_t textureBufferFormat(const GlContext* ctx) {
  const BufferTextureAttachment* attachment = activeBufferTexture(ctx);
  return attachment ? attachment->internalFormat : GL_R8;
}

uint32_t samplerName(const GlContext* ctx) {
  return objectName(ctx->texture.samplerBinding[ctx->texture.activeTextureUnit]);
}

uint32_t bufferName(GlContext* ctx, GLenum target) {
  uint32_t index = 0;
  return bufferTargetIndex(ctx, target, index) ? objectName(boundBuffer(ctx, index)) : 0;
}

uint32_t elementBufferName(const GlContext* ctx) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  return vao ? objectName(vao->elementArrayBuffer) : 0;
}

uint32_t vertexArrayName(const GlContext* ctx) { return objectName(ctx->vertexArrayBindings.current); }

uint32_t framebufferName(const Framebuffer* framebuffer) { return objectName(framebuffer); }

uint32_t transformFeedbackName(const GlContext* ctx) { return objectName(ctx->currentTransformFeedback); }

uint32_t transformFeedbackState(const GlContext* ctx) {
  return ctx->currentTransformFeedback ? ctx->currentTransformFeedback->state : kTransformFeedbackInactive;
}

uint32_t pipelineName(const GlContext* ctx) {
  return ctx->pipelineManager ? ctx->pipelineManager->boundPipeline : 0;
}

bool fixedRestartIndexEnabled(GlContext* ctx) {
  return (draw::drawState(ctx).primitiveRestartMode & draw::kRestartFixedIndex) != 0;
}

uint32_t readBuffer(const GlContext* ctx) {
  return ctx->readFramebuffer ? ctx->readFramebuffer->state.readBuffer : GL_NONE;
}

float viewportValue(const ViewportRecord& viewport, int32_t i) {
  const float values[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
  return values[i];
}

/// The face a stencil row reads: records 0 and 1 are the two-sided block,
/// 2 and 3 the separate one; the front rows follow the active face.
const StencilRecord& stencilFace(const GlContext* ctx, bool back) {
  const uint32_t block = (ctx->raster.enables & CapStencilTestTwoSide) ? 0 : 2;
  const uint32_t face = back || ctx->raster.activeStencilFace != 0 ? 1 : 0;
  return ctx->raster.stencil[block + face];
}

uint32_t nextLoggedMessageLength(const GlContext* ctx) {
  const DebugOutputState& debug = ctx->debugOutput;
  return debug.logCount == 0 ? 0 : uint32_t(debug.log[debug.logHead].length) + 1;
}

/// GL_DRAW_BUFFER and GL_DRAW_BUFFERi: the list entry while the
/// framebuffer draws through its list, else its single buffer (entry 0)
/// or GL_NONE. The window's list is the context's; an ES window names its
/// back buffer GL_BACK.
StateRowResult answerDrawBuffer(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  const uint32_t slot = pname == GL_DRAW_BUFFER ? 0 : pname - GL_DRAW_BUFFER0;
  GLenum buffer = GL_NONE;
  if (framebuffer) {
    const bool windowSystem = framebuffer->name == 0;
    const GLenum* list = windowSystem ? ctx->colorBuffer.drawBuffers : framebuffer->state.drawBuffers;
    if (framebuffer->hasMultipleDrawBuffers())
      buffer = list[slot];
    else if (slot == 0)
      buffer = framebuffer->state.drawBuffer;
    if (windowSystem && ctx->version.gles2OrLater && (buffer == GL_BACK_LEFT || buffer == GL_BACK_RIGHT))
      buffer = GL_BACK;
  }
  putStateValue<StateKindUnsigned>(sink, buffer, 0);
  return StateRowResult::Answered;
}

/// Draw buffers past the eight the hardware has: 0 is written, and the
/// name is still refused.
StateRowResult answerDrawBufferBeyondLimit(GlContext* ctx, GLenum, const StateValueSink& sink) {
  putStateValue<StateKindInt>(sink, 0, 0);
  recordGlError(ctx, GL_INVALID_ENUM);
  return StateRowResult::Answered;
}

/// A core-profile context has no smooth points: it answers the aliased
/// range, as integers.
StateRowResult answerPointSizeRange(GlContext* ctx, GLenum, const StateValueSink& sink) {
  for (int32_t i = 0; i < 2; ++i) {
    if (ctx->version.core32)
      putStateValue<StateKindInt>(sink, int32_t(ctx->info.hardwareLimits.pointSizeRange[i]), i);
    else
      putStateValue<StateKindFloat>(sink, ctx->info.limits.pointSizeRange[i], i);
  }
  return StateRowResult::Answered;
}

StateRowResult answerLineStipple(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  if (pname == 0x0B25) // GL_LINE_STIPPLE_PATTERN
    putUnsignedShort(sink, ctx->raster.lineStipplePattern, 0);
  else
    putSignedShort(sink, int16_t(ctx->raster.lineStippleRepeat), 0);
  return StateRowResult::Answered;
}

/// GL_SAMPLE_BUFFERS and GL_SAMPLES of the draw framebuffer as it is now:
/// the framebuffer is brought up to date first, so an attachment changed
/// since the last draw counts.
StateRowResult answerSampleCount(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  if (!drawFramebufferComplete(ctx))
    return StateRowResult::Answered;
  const uint32_t samples = ctx->drawFramebuffer ? ctx->drawFramebuffer->state.samples : 1;
  const bool multisampled = samples > 1;
  const int32_t answer = pname == GL_SAMPLE_BUFFERS ? (multisampled ? 1 : 0) : (multisampled ? int32_t(samples) : 0);
  putStateValue<StateKindInt>(sink, answer, 0);
  return StateRowResult::Answered;
}

/// A list of no entries.
StateRowResult answerNothing(GlContext*, GLenum, const StateValueSink&) { return StateRowResult::Answered; }

} // namespace

/// A closed gate refuses the row; Always is decided here, at compile time,
/// so the rows every context has pay no test.
#define QA_STATE_GATE_TEST(Gate)                                                                                     \
  if (StateGate::Gate != StateGate::Always && !stateGateOpen(ctx, StateGate::Gate))                                  \
    return StateRowResult::GateClosed;

StateRowResult answerStateRow(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  const ContextLimits& limits = ctx->info.limits;
  const HardwareLimits& hw = ctx->info.hardwareLimits;
  switch (pname) {
#define STATE_VALUE(Name, Pname, Gate, Kind, Count, Value)                                                           \
  case Pname:                                                                                                        \
    QA_STATE_GATE_TEST(Gate)                                                                                         \
    for (int32_t i = 0; i < Count; ++i)                                                                              \
      putStateValue<StateKind##Kind>(sink, Value, i);                                                                \
    return StateRowResult::Answered;
#define STATE_VECTOR(Name, Pname, Gate, Writer, Address)                                                             \
  case Pname:                                                                                                        \
    QA_STATE_GATE_TEST(Gate)                                                                                         \
    Writer(sink, Address, 0);                                                                                        \
    return StateRowResult::Answered;
#define STATE_COMPUTED(Name, Pname, Gate, Function)                                                                  \
  case Pname:                                                                                                        \
    QA_STATE_GATE_TEST(Gate)                                                                                         \
    return Function(ctx, pname, sink);
#include "core/draw/StateGetterContextRows.def"
#define STATE_LIMIT(Name, Pname, Gate, Kind, Value)                                                                  \
  case Pname:                                                                                                        \
    QA_STATE_GATE_TEST(Gate)                                                                                         \
    putStateValue<StateKind##Kind>(sink, Value, 0);                                                                  \
    return StateRowResult::Answered;
#define STATE_LIMIT_PAIR(Name, Pname, Gate, Kind, First, Second)                                                     \
  case Pname:                                                                                                        \
    QA_STATE_GATE_TEST(Gate)                                                                                         \
    putStateValue<StateKind##Kind>(sink, First, 0);                                                                  \
    putStateValue<StateKind##Kind>(sink, Second, 1);                                                                 \
    return StateRowResult::Answered;
#include "core/draw/StateGetterLimits.def"
  default:
    return StateRowResult::NotInGroup;
  }
}

#undef QA_STATE_GATE_TEST

} // namespace qa
