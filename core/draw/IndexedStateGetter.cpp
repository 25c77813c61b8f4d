// The indexed state getters: glGetIntegeri_v, glGetInteger64i_v,
// glGetBooleani_v, glGetFloati_v and glGetDoublei_v over one table of rows
// (IndexedStateRows.def). Each row reads the state of one draw buffer,
// viewport, texture unit, binding point, image unit or compute dimension
// and hands it to the sink's writers, which convert it to the caller's
// element type; a name no row has is asked of the indexed enables.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/EnableQueries.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/StateSetters.h"
#include "core/draw/detail/StateGetterRows.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/ImageUnit.h"
#include "core/resources/IndexedBindingTable.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "core/resources/TransformFeedbackObject.h"
#include "core/resources/VertexArrayObject.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

// The binding points the queries answer for: as many as the tables hold
// (GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS is 8), so no query reads past them.
constexpr uint32_t kUniformBufferPoints = 84;
constexpr uint32_t kAtomicCounterBufferPoints = 8;
constexpr uint32_t kStorageBufferPoints = 16;
constexpr uint32_t kVertexBufferBindingCount = 16;
constexpr uint32_t kSampleMaskWords = 1;
constexpr uint32_t kComputeDimensions = 3;
constexpr int32_t kMaxWorkGroupCount = 65535;
constexpr int32_t kMaxWorkGroupSize[kComputeDimensions] = {1024, 1024, 64};
constexpr GLenum kTextureMatrix = 0x0BA8;
constexpr GLenum kTransposeTextureMatrix = 0x84E5;
/// Any index: the row does not read per-index state.
constexpr uint32_t kAnyIndex = 0xFFFFFFFFu;

struct StateKindDouble {
  using Stored = double;
  static void put(const StateValueSink& s, const Stored* v, int32_t i) { putDouble(s, v, i); }
};

uint32_t objectName(const NamedObjectHeader* object) { return object ? object->name : 0; }

int64_t matrixStackDepth(const MatrixStack& stack) { return int64_t(stack.top - stack.entries) + 1; }

const float* stackTop(const MatrixStack& stack) { return stack.top->matrices[0].m; }

/// The texture stacks are indexed only while the matrix mode selects them;
/// otherwise the current stack answers whatever the index.
uint32_t currentMatrixLimit(const GlContext* ctx) {
  return ctx->matrixStacks.matrixMode == GL_TEXTURE ? kTextureMatrixStackCount : kAnyIndex;
}

const MatrixStack& currentMatrixStack(const GlContext* ctx, uint32_t index) {
  const MatrixStackState& stacks = ctx->matrixStacks;
  return stacks.matrixMode == GL_TEXTURE ? stacks.texture[index] : *stacks.current;
}

uint32_t unitTextureName(const GlContext* ctx, uint32_t unit, TextureTargetIndex target) {
  return objectName(ctx->texture.textureUnits[unit].boundTexture[target]);
}

const BufferTextureAttachment* unitBufferTexture(const GlContext* ctx, uint32_t unit) {
  const TextureObject* texture = ctx->texture.textureUnits[unit].boundTexture[TextureTargetBuffer];
  return texture ? bufferTextureAttachment(*texture) : nullptr;
}

uint32_t unitBufferStoreName(const GlContext* ctx, uint32_t unit) {
  const BufferTextureAttachment* attachment = unitBufferTexture(ctx, unit);
  return attachment ? attachment->bufferName : 0;
}

uint32_t unitBufferFormat(const GlContext* ctx, uint32_t unit) {
  const BufferTextureAttachment* attachment = unitBufferTexture(ctx, unit);
  return attachment ? attachment->internalFormat : GL_R8;
}

const VertexArrayObject& currentVertexArray(const GlContext* ctx) { return *ctx->vertexArrayBindings.current; }

/// An array given with size GL_BGRA reads that size back.
uint32_t texCoordArraySize(const GlContext* ctx, uint32_t unit) {
  const VertexAttribSlot& slot = currentVertexArray(ctx).attribs[kSlotTexCoord0 + unit];
  return slot.componentOrder == GL_BGRA ? uint32_t(GL_BGRA) : uint32_t(slot.size);
}

/// What a query reads of one binding point.
struct BufferPointValues {
  uint32_t bufferName;
  int32_t offset;
  uint32_t size;
};

BufferPointValues bufferPoint(const GlContext* ctx, uint32_t table, uint32_t index) {
  const IndexedBindingTable* points = ctx->indexedBufferBindings[table];
  const IndexedBufferBinding* point = points ? points->getBinding(index) : nullptr;
  if (!point)
    return {0, 0, 0};
  return {point->getBufferName(), point->getOffset(), point->getSize()};
}

BufferPointValues boundUniformPoint(const GlContext* ctx, uint32_t index) {
  const BufferPointValues point = bufferPoint(ctx, kIndexedBindingTargetUniform, index);
  return point.bufferName ? point : BufferPointValues{0, 0, 0};
}

struct TransformFeedbackPointValues {
  uint32_t bufferName;
  int64_t offset;
  int64_t size;
};

/// A point keeps its range when its buffer goes (deleted while captured);
/// its name then reads 0.
TransformFeedbackPointValues transformFeedbackPoint(const GlContext* ctx, uint32_t index) {
  const TransformFeedbackObject* object = ctx->currentTransformFeedback;
  if (!object)
    return {0, 0, 0};
  const TransformFeedbackBinding& binding = object->bindings[index];
  return {binding.bufferName, binding.offset, binding.size};
}

/// What a query reads of one image unit.
struct ImageUnitValues {
  uint32_t textureName;
  int32_t level;
  uint8_t layered;
  int32_t layer;
  uint32_t access;
  uint32_t format;
};

ImageUnitValues boundImageUnit(const GlContext* ctx, uint32_t index) {
  const ImageUnit& unit = ctx->imageUnits[index];
  if (!unit.texture)
    return {0, 0, 0, 0, GL_READ_ONLY, ctx->version.gles31OrLater ? uint32_t(GL_R32UI) : uint32_t(GL_R8)};
  return {unit.textureName, unit.level, unit.layered, unit.layer, unit.access, unit.format};
}

StateRowResult answerCurrentTexCoords(GlContext* ctx, GLenum, uint32_t index, const StateValueSink& sink) {
  float value[4];
  readCurrentAttribute(ctx, kSlotTexCoord0 + index, value);
  for (int32_t i = 0; i < 4; ++i)
    putStateValue<StateKindFloat>(sink, value[i], i);
  return StateRowResult::Answered;
}

/// GL's matrices are column-major, as the stacks keep them; the transpose
/// rows give the rows first.
StateRowResult answerStackMatrix(GlContext* ctx, GLenum pname, uint32_t index, const StateValueSink& sink) {
  const MatrixStackState& stacks = ctx->matrixStacks;
  const MatrixStack* stack = &currentMatrixStack(ctx, index);
  if (pname == kTextureMatrix || pname == kTransposeTextureMatrix)
    stack = &stacks.texture[index];
  else if (pname == GL_PROGRAM_MATRIX_EXT || pname == GL_TRANSPOSE_PROGRAM_MATRIX_EXT)
    stack = &stacks.program[index];
  const bool transposed = pname == kTransposeTextureMatrix || pname == GL_TRANSPOSE_PROGRAM_MATRIX_EXT;
  if (transposed)
    putMatrixTransposed(sink, stackTop(*stack), 0);
  else
    putMatrix(sink, stackTop(*stack), 0);
  return StateRowResult::Answered;
}

StateRowResult answerViewportState(GlContext* ctx, GLenum pname, uint32_t index, const StateValueSink& sink) {
  if (index != 0)
    broadcastViewportZero(ctx);
  const ViewportRecord& viewport = ctx->raster.viewports[index];
  if (pname == GL_DEPTH_RANGE) {
    putStateValue<StateKindDouble>(sink, viewport.nearZ, 0);
    putStateValue<StateKindDouble>(sink, viewport.farZ, 1);
  } else if (pname == GL_VIEWPORT) {
    const float values[4] = {viewport.clampedX, viewport.clampedY, viewport.width, viewport.height};
    for (int32_t i = 0; i < 4; ++i)
      putStateValue<StateKindFloat>(sink, values[i], i);
  } else {
    for (int32_t i = 0; i < 4; ++i)
      putStateValue<StateKindInt>(sink, ctx->hints.scissor[index][i], i);
  }
  return StateRowResult::Answered;
}

/// The rectangle and cube-map-array bindings need their extension: without
/// it 0 is written and the name refused.
StateRowResult answerGatedBinding(GlContext* ctx, GLenum pname, uint32_t index, const StateValueSink& sink) {
  const bool rectangle = pname == GL_TEXTURE_BINDING_RECTANGLE;
  if (!stateGateOpen(ctx, rectangle ? StateGate::TextureRectangle : StateGate::CubeMapArray)) {
    putStateValue<StateKindUnsigned>(sink, 0u, 0);
    recordGlError(ctx, GL_INVALID_ENUM);
    return StateRowResult::Answered;
  }
  const TextureTargetIndex target = rectangle ? TextureTargetRectangle : TextureTargetCubeMapArray;
  putStateValue<StateKindUnsigned>(sink, unitTextureName(ctx, index, target), 0);
  return StateRowResult::Answered;
}

/// A closed gate refuses the row with GL_INVALID_ENUM, then an index at or
/// above the row's limit with GL_INVALID_VALUE.
#define QA_INDEXED_GATE_TEST(Gate, Limit)                                                                            \
  if (StateGate::Gate != StateGate::Always && !stateGateOpen(ctx, StateGate::Gate))                                  \
    return StateRowResult::GateClosed;                                                                               \
  if (index >= uint32_t(Limit)) {                                                                                    \
    recordGlError(ctx, GL_INVALID_VALUE);                                                                            \
    return StateRowResult::Answered;                                                                                 \
  }

StateRowResult answerIndexedRow(GlContext* ctx, GLenum pname, uint32_t index, const StateValueSink& sink) {
  switch (pname) {
#define INDEXED_VALUE(Name, Pname, Gate, Limit, Kind, Count, Value)                                                  \
  case Pname:                                                                                                        \
    QA_INDEXED_GATE_TEST(Gate, Limit)                                                                                \
    for (int32_t i = 0; i < Count; ++i)                                                                              \
      putStateValue<StateKind##Kind>(sink, Value, i);                                                                \
    return StateRowResult::Answered;
#define INDEXED_COMPUTED(Name, Pname, Gate, Limit, Function)                                                         \
  case Pname:                                                                                                        \
    QA_INDEXED_GATE_TEST(Gate, Limit)                                                                                \
    return Function(ctx, pname, index, sink);
#include "core/draw/IndexedStateRows.def"
  default:
    return StateRowResult::NotInGroup;
  }
}

#undef QA_INDEXED_GATE_TEST

void answerIndexed(GlContext* ctx, GLenum pname, uint32_t index, const StateValueSink& sink) {
  if (ctx->flags & kContextFlagInsideBeginEnd)
    return recordGlError(ctx, GL_INVALID_OPERATION);
  const StateRowResult result = answerIndexedRow(ctx, pname, index, sink);
  if (result == StateRowResult::GateClosed)
    return recordGlError(ctx, GL_INVALID_ENUM);
  if (result == StateRowResult::Answered)
    return;
  const int32_t enabled = queryIndexedEnable(ctx, pname, index);
  if (enabled < 0)
    return recordGlError(ctx, GL_INVALID_ENUM);
  putStateValue<StateKindBoolean>(sink, enabled, 0);
}

/// The integer and boolean forms refuse a lost context first.
void answerIndexedLive(GLenum pname, uint32_t index, const StateValueSink& sink) {
  if (GlContext* ctx = getLiveCurrentContext())
    answerIndexed(ctx, pname, index, sink);
}

/// The floating forms answer a lost context as any other.
void answerIndexedAnyContext(GLenum pname, uint32_t index, const StateValueSink& sink) {
  if (GlContext* ctx = getCurrentGlContext())
    answerIndexed(ctx, pname, index, sink);
}

} // namespace

void readCurrentAttribute(GlContext* ctx, uint32_t attribute, float out[4]) {
  currentAttributeValue(ctx, attribute, 4, out);
}

void APIENTRY glGetIntegeri_v(GLenum target, GLuint index, GLint* data) {
  answerIndexedLive(target, index, {data, StateValueInt});
}

void APIENTRY glGetInteger64i_v(GLenum target, GLuint index, GLint64* data) {
  answerIndexedLive(target, index, {data, StateValueInt64});
}

void APIENTRY glGetBooleani_v(GLenum target, GLuint index, GLboolean* data) {
  answerIndexedLive(target, index, {data, StateValueBoolean});
}

void APIENTRY glGetFloati_v(GLenum target, GLuint index, GLfloat* data) {
  answerIndexedAnyContext(target, index, {data, StateValueFloat});
}

void APIENTRY glGetDoublei_v(GLenum target, GLuint index, GLdouble* data) {
  answerIndexedAnyContext(target, index, {data, StateValueDouble});
}

} // namespace qa
