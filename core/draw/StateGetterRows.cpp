// The state getter's table: one switch over the names of every row group
// (StateGetterContextRows.def, StateGetterFixedFunctionRows.def,
// StateGetterLimits.def), with the reads and
// computations the rows use.
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawFramebufferQuery.h"
#include "core/draw/DrawState.h"
#include "core/draw/ImmediateVertexStore.h"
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

// Null answers 0, the name GL uses for no object. Most of the binding rows' helpers below end
// here, which spares each its own null test.
uint32_t objectName(const NamedObjectHeader* object) { return object ? object->name : 0; }

// The index is used without a range check. The eight-unit limit of the fixed-function rows is
// tested separately by the functions that need it.
const TextureUnitBinding& activeUnit(const GlContext* ctx) {
  return ctx->texture.textureUnits[ctx->texture.activeTextureUnit];
}

uint32_t boundTextureName(const GlContext* ctx, TextureTargetIndex target) {
  return objectName(activeUnit(ctx).boundTexture[target]);
}

// Null means either that the active unit has no texture on the buffer target or that
// bufferTextureAttachment found nothing for it. The two callers treat these cases alike and supply
// their own default.
const BufferTextureAttachment* activeBufferTexture(const GlContext* ctx) {
  const TextureObject* texture = activeUnit(ctx).boundTexture[TextureTargetBuffer];
  return texture ? bufferTextureAttachment(*texture) : nullptr;
}

uint32_t textureBufferStoreName(const GlContext* ctx) {
  const BufferTextureAttachment* attachment = activeBufferTexture(ctx);
  return attachment ? attachment->bufferName : 0;
}

// GL_R8 is GL's initial value for the buffer texture format, so without an attachment the answer
// is that format and not 0.
uint32_t textureBufferFormat(const GlContext* ctx) {
  const BufferTextureAttachment* attachment = activeBufferTexture(ctx);
  return attachment ? attachment->internalFormat : GL_R8;
}

uint32_t samplerName(const GlContext* ctx) {
  return objectName(ctx->texture.samplerBinding[ctx->texture.activeTextureUnit]);
}

// A target that bufferTargetIndex rejects answers 0 just as an empty binding does, and no error is
// recorded here. The index is read only after the call has succeeded.
uint32_t bufferName(GlContext* ctx, GLenum target) {
  uint32_t index = 0;
  return bufferTargetIndex(ctx, target, index) ? objectName(boundBuffer(ctx, index)) : 0;
}

// The element buffer binding belongs to the vertex array object, so this answer changes when
// another vertex array is bound.
uint32_t elementBufferName(const GlContext* ctx) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  return vao ? objectName(vao->elementArrayBuffer) : 0;
}

uint32_t vertexArrayName(const GlContext* ctx) { return objectName(ctx->vertexArrayBindings.current); }

uint32_t framebufferName(const Framebuffer* framebuffer) { return objectName(framebuffer); }

uint32_t transformFeedbackName(const GlContext* ctx) { return objectName(ctx->currentTransformFeedback); }

// Without a current object the state reads as inactive, so a row that tests for active or paused
// gets a plain no.
uint32_t transformFeedbackState(const GlContext* ctx) {
  return ctx->currentTransformFeedback ? ctx->currentTransformFeedback->state : kTransformFeedbackInactive;
}

uint32_t pipelineName(const GlContext* ctx) {
  return ctx->pipelineManager ? ctx->pipelineManager->boundPipeline : 0;
}

// Tests the fixed-index bit alone; other bits in the restart mode do not make this answer true.
bool fixedRestartIndexEnabled(GlContext* ctx) {
  return (draw::drawState(ctx).primitiveRestartMode & draw::kRestartFixedIndex) != 0;
}

uint32_t readBuffer(const GlContext* ctx) {
  return ctx->readFramebuffer ? ctx->readFramebuffer->state.readBuffer : GL_NONE;
}

// i must be 0 to 3. Copying the four fields into an array lets a row that loops over i read x, y,
// width and height in GL's order.
float viewportValue(const ViewportRecord& viewport, int32_t i) {
  const float values[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
  return values[i];
}

/// The face a stencil row reads: records 0 and 1 are the two-sided block,
/// 2 and 3 the separate one; the front rows follow the active face.
const StencilRecord& stencilFace(const GlContext* ctx, bool back) {
  // With two-sided testing off and active face 0, a front row reads record 2 + 0 = 2 and a back
  // row 2 + 1 = 3. With it on, the same rows read 0 and 1. Once the active face is not 0, front
  // rows read the same record as back rows: 3 with two-sided testing off, 1 with it on.
  const uint32_t block = (ctx->raster.enables & CapStencilTestTwoSide) ? 0 : 2;
  const uint32_t face = back || ctx->raster.activeStencilFace != 0 ? 1 : 0;
  return ctx->raster.stencil[block + face];
}

// GL counts the terminating null in this length, so a 12-character message at the head answers 13.
// The empty log is tested first, because the head entry holds no pending message then and adding 1
// would report one.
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
  // GL_DRAW_BUFFER lies outside the consecutive GL_DRAW_BUFFERi names, so it is mapped to slot 0
  // by hand. For the others the distance from GL_DRAW_BUFFER0 is the slot: GL_DRAW_BUFFER3 gives
  // 3.
  const uint32_t slot = pname == GL_DRAW_BUFFER ? 0 : pname - GL_DRAW_BUFFER0;
  GLenum buffer = GL_NONE;
  if (framebuffer) {
    // Name 0 marks the window's framebuffer, whose list is kept in the context and not in the
    // framebuffer.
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
  // The error is recorded here and the row still returns Answered, because answerState would
  // record GL_INVALID_ENUM itself for any other result. Rows below that record their own error
  // follow the same rule.
  recordGlError(ctx, GL_INVALID_ENUM);
  return StateRowResult::Answered;
}

/// A core-profile context has no smooth points: it answers the aliased
/// range, as integers.
StateRowResult answerPointSizeRange(GlContext* ctx, GLenum, const StateValueSink& sink) {
  // The two branches read different tables as well as writing different kinds: the hardware limits
  // for a core profile, the context's limits otherwise. The cast to int32_t drops any fraction.
  for (int32_t i = 0; i < 2; ++i) {
    if (ctx->version.core32)
      putStateValue<StateKindInt>(sink, int32_t(ctx->info.hardwareLimits.pointSizeRange[i]), i);
    else
      putStateValue<StateKindFloat>(sink, ctx->info.limits.pointSizeRange[i], i);
  }
  return StateRowResult::Answered;
}

StateRowResult answerLineStipple(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  // The pattern is a 16-bit mask and takes the unsigned writer: read as a signed short, 0xFFFF
  // would be -1.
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
  // This call has to come before the sample count is read. When it reports an incomplete
  // framebuffer, the row writes nothing and adds no error of its own, so the caller's variable
  // keeps its old value.
  if (!drawFramebufferComplete(ctx))
    return StateRowResult::Answered;
  const uint32_t samples = ctx->drawFramebuffer ? ctx->drawFramebuffer->state.samples : 1;
  const bool multisampled = samples > 1;
  // A count of 4 answers 1 for GL_SAMPLE_BUFFERS and 4 for GL_SAMPLES. A count of 1 is
  // single-sampled and answers 0 to both, as does a missing draw framebuffer, which is taken as 1
  // sample.
  const int32_t answer = pname == GL_SAMPLE_BUFFERS ? (multisampled ? 1 : 0) : (multisampled ? int32_t(samples) : 0);
  putStateValue<StateKindInt>(sink, answer, 0);
  return StateRowResult::Answered;
}

/// The fixed-function state of the active unit exists for the first
/// eight units only.
constexpr uint32_t kFixedFunctionUnits = 8;

const float* topMatrixOf(const MatrixStack& stack) { return stack.top->matrices[0].m; }

// top points at the entry in use, not past it, so a stack with nothing pushed has depth 1 and one
// with two pushes has depth 3.
int64_t stackDepthOf(const MatrixStack& stack) { return int64_t(stack.top - stack.entries) + 1; }

/// The current-value rows: the attribute each reads, the defaults of the
/// components it may lack and the writer of its answer.
StateRowResult answerCurrentValue(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  // The array starts uninitialised; each case relies on readCurrentAttribute to fill the
  // components it then writes.
  float value[4];
  switch (pname) {
  case 0x0B00: // GL_CURRENT_COLOR
  case 0x8459: // GL_CURRENT_SECONDARY_COLOR
    readCurrentAttribute(ctx, pname == 0x0B00 ? kSlotColor : kSlotSecondaryColor, value);
    // Colours and normals go through the normalised writers because GL scales them for integer
    // queries, with 1.0 standing for the largest integer. Texture and fog coordinates below use
    // putFloat instead.
    putNormalizedVec4(sink, value, 0);
    return StateRowResult::Answered;
  case 0x0B02: // GL_CURRENT_NORMAL
    readCurrentAttribute(ctx, kSlotNormal, value);
    putNormalizedVec3(sink, value, 0);
    return StateRowResult::Answered;
  case 0x0B03: { // GL_CURRENT_TEXTURE_COORDS
    const uint32_t unit = ctx->texture.activeTextureUnit;
    // The unit is added to kSlotTexCoord0 to find the attribute, so unit 2 reads kSlotTexCoord0 +
    // 2. From unit 8 on, the sum would run past the eight texture coordinate slots and read some
    // other attribute.
    if (unit >= kFixedFunctionUnits) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return StateRowResult::Answered;
    }
    readCurrentAttribute(ctx, kSlotTexCoord0 + unit, value);
    for (int32_t i = 0; i < 4; ++i)
      putFloat(sink, &value[i], i);
    return StateRowResult::Answered;
  }
  // Any name not listed above lands here, so a new current-value row routed to this function needs
  // a case of its own or it answers the fog coordinate.
  default: // GL_CURRENT_FOG_COORD
    readCurrentAttribute(ctx, kSlotFogCoord, value);
    putFloat(sink, &value[0], 0);
    return StateRowResult::Answered;
  }
}

/// The rows of the active unit's fixed-function state: GL_INVALID_OPERATION
/// past the eighth unit.
StateRowResult answerActiveUnitState(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  const uint32_t unit = ctx->texture.activeTextureUnit;
  // This test must stay ahead of the stack reference below, since unit indexes both the texture
  // matrix stacks and the raster texture coordinates.
  if (unit >= kFixedFunctionUnits) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return StateRowResult::Answered;
  }
  const MatrixStack& stack = ctx->matrixStacks.texture[unit];
  switch (pname) {
  case 0x0B06: // GL_CURRENT_RASTER_TEXTURE_COORDS
    for (int32_t i = 0; i < 4; ++i)
      putFloat(sink, &ctx->raster.rasterPos.texCoords[unit][i], i);
    break;
  case 0x0BA8: // GL_TEXTURE_MATRIX
    putMatrix(sink, topMatrixOf(stack), 0);
    break;
  case 0x84E5: // GL_TRANSPOSE_TEXTURE_MATRIX
    putMatrixTransposed(sink, topMatrixOf(stack), 0);
    break;
  case 0x0BA5: // GL_TEXTURE_STACK_DEPTH
    putStateValue<StateKindInt64>(sink, stackDepthOf(stack), 0);
    break;
  default: { // GL_TEXTURE_COORD_ARRAY_BUFFER_BINDING, of the client unit
    const uint32_t slot = kSlotTexCoord0 + ctx->vertexArrayBindings.clientActiveTexture;
    const VertexArrayObject& vao = *ctx->vertexArrayBindings.current;
    // The attribute does not hold its buffer directly: it gives the index of a binding point, and
    // the buffer is looked up there.
    putStateValue<StateKindUnsigned>(sink, objectName(vao.bindings[vao.attribs[slot].bindingIndex].buffer), 0);
    break;
  }
  }
  return StateRowResult::Answered;
}

/// The stack the matrix mode selects.
StateRowResult answerCurrentMatrix(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  const MatrixStack* stack = ctx->matrixStacks.current;
  // current can be null, and both depth and matrix are read through it, so the test covers all the
  // names handled here.
  if (!stack) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return StateRowResult::Answered;
  }
  if (pname == 0x8640) // GL_CURRENT_MATRIX_STACK_DEPTH_ARB
    putStateValue<StateKindInt64>(sink, stackDepthOf(*stack), 0);
  else if (pname == 0x8641) // GL_CURRENT_MATRIX_ARB
    putMatrix(sink, topMatrixOf(*stack), 0);
  else
    putMatrixTransposed(sink, topMatrixOf(*stack), 0);
  return StateRowResult::Answered;
}

/// The raw bits of a top matrix, in GL's order; only glGetIntegerv asks.
StateRowResult answerMatrixBits(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  // Float bits make sense only in an integer array. For another sink type GateClosed makes
  // answerState record GL_INVALID_ENUM, as if the name were unknown.
  if (sink.type != StateValueInt)
    return StateRowResult::GateClosed;
  const MatrixStackState& stacks = ctx->matrixStacks;
  const MatrixStack* stack = &stacks.modelview;
  // 0x898E picks the projection stack and 0x898F the active unit's texture stack; any other name
  // keeps the modelview stack set above.
  if (pname == 0x898E)
    stack = &stacks.projection;
  else if (pname == 0x898F) {
    // Only the texture stack depends on the active unit, so the other two names still answer when
    // a unit past the eighth is active.
    if (ctx->texture.activeTextureUnit >= kFixedFunctionUnits) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return StateRowResult::Answered;
    }
    stack = &stacks.texture[ctx->texture.activeTextureUnit];
  }
  // The writer transposes; the stacks are column-major already.
  float rows[16];
  // Element k takes the matrix element at (k % 4) * 4 + k / 4: k = 3 takes 12 and k = 12 takes 3.
  // The writer's own transpose then swaps them back, and the caller gets column-major order.
  // Dropping this loop would hand out the transposed matrix.
  for (int32_t k = 0; k < 16; ++k)
    rows[k] = topMatrixOf(*stack)[(k % 4) * 4 + k / 4];
  putMatrixBitsTransposed(sink, rows);
  return StateRowResult::Answered;
}

StateRowResult answerAlphaReference(GlContext* ctx, GLenum, const StateValueSink& sink) {
  // The reference value is normalised like a colour, so an integer query gets it scaled and not
  // rounded to 0 or 1.
  putNormalizedFloat(sink, ctx->colorBuffer.alphaRef, 0);
  return StateRowResult::Answered;
}

// The current vertex array is dereferenced without a null test, unlike in elementBufferName, so
// one must be bound. clientArrayBuffer below needs the same.
const VertexAttribSlot& clientArray(const GlContext* ctx, uint32_t slot) {
  return ctx->vertexArrayBindings.current->attribs[slot];
}

/// An array given with size GL_BGRA reads that size back.
int32_t clientArraySize(const GlContext* ctx, uint32_t slot) {
  const VertexAttribSlot& array = clientArray(ctx, slot);
  // For such an array the caller gets the enum GL_BGRA itself, 0x80E1, in place of a component
  // count.
  return array.componentOrder == GL_BGRA ? int32_t(GL_BGRA) : array.size;
}

uint32_t clientArrayBuffer(const GlContext* ctx, uint32_t slot) {
  const VertexArrayObject& vao = *ctx->vertexArrayBindings.current;
  return objectName(vao.bindings[vao.attribs[slot].bindingIndex].buffer);
}

// The client active texture is separate from the active unit that activeUnit reads:
// glClientActiveTexture sets this one, glActiveTexture the other.
uint32_t clientTexCoordSlot(const GlContext* ctx) {
  return kSlotTexCoord0 + ctx->vertexArrayBindings.clientActiveTexture;
}

/// Entries on an attribute stack (null until its first push).
int64_t attributeStackDepth(AttribStackRecord* const* base, AttribStackRecord* const* top) {
  // top points one past the last entry, so three pushes give 3 and an empty stack gives 0. Matrix
  // stacks differ: stackDepthOf starts at 1.
  return base ? int64_t(top - base) : 0;
}

/// A list of no entries.
StateRowResult answerNothing(GlContext*, GLenum, const StateValueSink&) { return StateRowResult::Answered; }

} // namespace

/// A closed gate refuses the row; Always is decided here, at compile time,
/// so the rows every context has pay no test.
#define QA_STATE_GATE_TEST(Gate)                                                                                     \
  if (StateGate::Gate != StateGate::Always && !stateGateOpen(ctx, StateGate::Gate))                                  \
    return StateRowResult::GateClosed;

// Value is pasted inside the loop and evaluated again for each element, so a row can use i in its
// expression to pick the element. A Count of 4 writes elements 0 to 3.
#define QA_STATE_VALUE_CASE(Name, Pname, Gate, Kind, Count, Value)                                                   \
  case Pname:                                                                                                        \
    QA_STATE_GATE_TEST(Gate)                                                                                         \
    for (int32_t i = 0; i < Count; ++i)                                                                              \
      putStateValue<StateKind##Kind>(sink, Value, i);                                                                \
    return StateRowResult::Answered;
// The writer is given an address and decides itself how many elements to take from it, so the row
// states no count.
#define QA_STATE_VECTOR_CASE(Name, Pname, Gate, Writer, Address)                                                     \
  case Pname:                                                                                                        \
    QA_STATE_GATE_TEST(Gate)                                                                                         \
    Writer(sink, Address, 0);                                                                                        \
    return StateRowResult::Answered;
// The function receives pname, which lets several rows share it and tell their names apart. Its
// result is returned unchanged, so it may still refuse the name after the gate has opened.
#define QA_STATE_COMPUTED_CASE(Name, Pname, Gate, Function)                                                          \
  case Pname:                                                                                                        \
    QA_STATE_GATE_TEST(Gate)                                                                                         \
    return Function(ctx, pname, sink);

// All row groups expand into this one switch, so a name listed in two groups, or twice in one, is
// a duplicate case label and fails to compile. A closed gate returns at once and does not go on to
// the capability lookup in the default case.
StateRowResult answerStateRow(GlContext* ctx, GLenum pname, const StateValueSink& sink) {
  // As in answerLimitRow, the row expressions are pasted into this function and can use limits and
  // hw.
  const ContextLimits& limits = ctx->info.limits;
  const HardwareLimits& hw = ctx->info.hardwareLimits;
  switch (pname) {
#define STATE_VALUE QA_STATE_VALUE_CASE
#define STATE_VECTOR QA_STATE_VECTOR_CASE
#define STATE_COMPUTED QA_STATE_COMPUTED_CASE
#include "core/draw/StateGetterContextRows.def"
#define STATE_VALUE QA_STATE_VALUE_CASE
#define STATE_VECTOR QA_STATE_VECTOR_CASE
#define STATE_COMPUTED QA_STATE_COMPUTED_CASE
#include "core/draw/StateGetterFixedFunctionRows.def"
// This list is set up with value and computed rows only; no STATE_VECTOR is defined for it here.
#define STATE_VALUE QA_STATE_VALUE_CASE
#define STATE_COMPUTED QA_STATE_COMPUTED_CASE
#include "core/draw/StateGetterComputedRows.def"
// Limit rows have no count: a single limit writes element 0 and a pair writes elements 0 and 1.
// The gate test is the shared macro, so an Always row skips the call to stateGateOpen.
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
  // Names without a row may still be capabilities such as those given to glEnable. If that lookup
  // refuses the name too, its result goes back to answerState, which records GL_INVALID_ENUM.
  default:
    return answerCapability(ctx, pname, sink);
  }
}

#undef QA_STATE_VALUE_CASE
#undef QA_STATE_VECTOR_CASE
#undef QA_STATE_COMPUTED_CASE
#undef QA_STATE_GATE_TEST

} // namespace qa
