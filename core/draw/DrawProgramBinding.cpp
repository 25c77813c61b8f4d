// The draw path's view of the current program and the input table of its
// vertex stage.
#include "core/draw/DrawProgramBinding.h"

#include "core/context/ContextFlagWord.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"
#include "core/shader_ir/ShaderDeclInfo.h"

#include <algorithm>
#include <cstring>

namespace qa::draw {
namespace {

/// Input slots a vertex stage has, and its system-value inputs (the vertex
/// and instance ids).
constexpr uint32_t kInputSlotLimit = 64;
constexpr uint32_t kSystemValueInputs = 2;
/// ShaderDeclInfo::flags0 of a vertex stage whose compile has placed its
/// inputs.
constexpr uint8_t kDeclPositionsResolved = 1u << 0;

/// One input before the inputs are put in slot order.
struct SlotInput {
  uint32_t slot;
  VertexInput input;
};

/// The inputs one attribute of the table covers: one per location, from
/// its first slot on (two slots a location when split).
uint32_t attributeInputs(const LocationBindingMap& map, const __GLshaderAttribute& entry, SlotInput* out,
                         uint32_t room) {
  if (entry.slotCount == 0 || entry.activeMask == 0 || entry.location < 0)
    return 0;
  const uint32_t perLocation = entry.split ? 2 : 1;
  const bool wide = entry.firstSlot < map.slotSixtyFourBit.size() && map.slotSixtyFourBit[entry.firstSlot];
  uint32_t written = 0;
  for (uint32_t k = 0; k < entry.slotCount && written < room; ++k) {
    const uint64_t slot = uint64_t(entry.firstSlot) + uint64_t(perLocation) * k;
    if (slot >= kInputSlotLimit)
      break;
    uint8_t formatFlags = 0;
    if (wide)
      formatFlags |= kInput64Bit;
    if (entry.split)
      formatFlags |= kInputTwoElements;
    out[written++] = SlotInput{uint32_t(slot), VertexInput{uint32_t(entry.location) + k, 0, formatFlags, 0}};
  }
  return written;
}

/// gl_VertexID and gl_InstanceID; the other built-in inputs (draw
/// parameters) reach the stage another way.
bool systemValueInput(const BuiltinAttributeEntry& entry, VertexInput& input) {
  if (entry.name == "gl_VertexID") {
    input = VertexInput{0, 0, 0, uint8_t(kInputSystemValue | kInputVertexId)};
    return true;
  }
  if (entry.name == "gl_InstanceID") {
    input = VertexInput{0, 0, 0, kInputSystemValue};
    return true;
  }
  return false;
}

/// The vertex stage reads a draw parameter (gl_BaseVertexARB,
/// gl_BaseInstanceARB or gl_DrawIDARB), which the vertex constants carry.
bool readsDrawParameters(const ShaderMetadataImpl& vertex) {
  for (const BuiltinAttributeEntry& entry : vertex.builtinAttributes)
    if (entry.name == "gl_BaseVertexARB" || entry.name == "gl_BaseInstanceARB" || entry.name == "gl_DrawIDARB")
      return true;
  return false;
}

/// The position the vertex stage's compile gave \p input; inputs it gave
/// none sort after the others.
uint32_t inputPosition(const ShaderDeclInfo& positions, const SlotInput& input) {
  uint8_t position = kNoSlot;
  if (!(input.input.valueFlags & kInputSystemValue))
    position = input.slot < kDeclSlotCount ? positions.slotToPosition[input.slot] : kNoSlot;
  else if (input.input.valueFlags & kInputVertexId)
    position = positions.usage25Position;
  else
    position = positions.usage27Position;
  return position;
}

bool sameTable(const VertexInputTable& a, const VertexInputTable& b) {
  if (a.count != b.count || a.systemValueCount != b.systemValueCount)
    return false;
  for (uint32_t i = 0; i < a.count; ++i) {
    const VertexInput& x = a.inputs[i];
    const VertexInput& y = b.inputs[i];
    if (x.attribute != y.attribute || x.formatFlags != y.formatFlags || x.valueFlags != y.valueFlags)
      return false;
  }
  return true;
}

const ShaderMetadataImpl* stageMetadata(const ProgramObject* program, uint32_t stage) {
  if (!program || !program->stages[stage] || !program->metadata)
    return nullptr;
  return program->metadata->mShadersMetadata[stage];
}

/// What the tessellator of an evaluation stage emits: points in point
/// mode, lines for isolines (primitive mode 2), else triangles.
GLenum tessellationOutput(const TessEvalLayoutValues& layout) {
  if (layout.pointMode)
    return GL_POINTS;
  return layout.primitiveMode == 2 ? GL_LINES : GL_TRIANGLES;
}

uint32_t programStageMask(const ProgramObject& program) {
  uint32_t mask = 0;
  for (uint32_t s = 0; s < kProgramStages; ++s)
    if (program.stages[s])
      mask |= 1u << s;
  return mask;
}

} // namespace

uint32_t buildVertexInputTable(const ShaderMetadataImpl& vertex, VertexInput* out, uint32_t capacity,
                               uint32_t& systemValues) {
  SlotInput found[kInputSlotLimit + kSystemValueInputs];
  uint32_t count = 0;
  const LocationBindingMap& map = vertex.attributeLocations;
  for (const __GLshaderAttribute& entry : map.entries)
    count += attributeInputs(map, entry, found + count, kInputSlotLimit - count);
  std::stable_sort(found, found + count, [](const SlotInput& a, const SlotInput& b) { return a.slot < b.slot; });
  // Attributes aliased onto one slot are fetched once.
  count = uint32_t(
      std::unique(found, found + count, [](const SlotInput& a, const SlotInput& b) { return a.slot == b.slot; }) -
      found);
  for (const BuiltinAttributeEntry& entry : vertex.builtinAttributes) {
    VertexInput input{};
    if (count < kInputSlotLimit + kSystemValueInputs && systemValueInput(entry, input))
      found[count++] = SlotInput{kNoSlot, input};
  }
  // The compiled stage reads input k from element k: the elements follow
  // the positions its compile gave the inputs, not the attribute slots.
  const ShaderDeclInfo& positions = vertex.mInputDeclInfo;
  if (positions.flags0 & kDeclPositionsResolved)
    std::stable_sort(found, found + count, [&](const SlotInput& a, const SlotInput& b) {
      return inputPosition(positions, a) < inputPosition(positions, b);
    });
  uint32_t written = 0;
  systemValues = 0;
  for (uint32_t i = 0; i < count && written < capacity; ++i) {
    out[written++] = found[i].input;
    if (found[i].input.valueFlags & kInputSystemValue)
      ++systemValues;
  }
  return written;
}

ProgramObject* currentProgramObject(GlContext* ctx) {
  return ctx->programManager ? ctx->programManager->currentProgram : nullptr;
}

void refreshDrawProgramBinding(GlContext* ctx) {
  if (!ctx->programManager)
    return;
  DrawProgramBinding& binding = drawState(ctx).program;
  const ProgramObject* program = currentProgramObject(ctx);
  binding.hasProgram = program ? 1 : 0;
  binding.stageMask = program ? programStageMask(*program) : 0;
  binding.vertexValid = program && program->linked && program->stages[kVertexStage] ? 1 : 0;
  binding.fragmentValid = program && program->linked && program->stages[kFragmentStage] ? 1 : 0;
  binding.vertexClientPath = 0;
  const ShaderMetadataImpl* geometry = stageMetadata(program, kGeometryStage);
  binding.geometryBound = geometry ? 1 : 0;
  binding.geometryOutput = geometry ? geometry->geometryLayout.outputPrimitive : GL_POINTS;
  const ShaderMetadataImpl* evaluation = stageMetadata(program, kTessEvaluationStage);
  binding.tessEvalBound = evaluation ? 1 : 0;
  binding.tessEvalOutput = evaluation ? tessellationOutput(evaluation->tessEvalLayout) : GL_POINTS;

  // A program's stages replaced the generated fragment program in the
  // hardware context: the next fixed-function draw binds its choice again.
  derivedState(ctx).fixedFunctionFragmentProgram = nullptr;
  VertexFetchState* state = vertexFetchState(ctx);
  const VertexInputTable previous = binding.vertexInputs ? *binding.vertexInputs : VertexInputTable{0, 0, nullptr};
  VertexInput before[kMaxVertexElements];
  if (previous.inputs)
    std::memcpy(before, previous.inputs, previous.count * sizeof(VertexInput));
  const VertexInputTable was{previous.count, previous.systemValueCount, before};

  const ShaderMetadataImpl* vertex = stageMetadata(program, kVertexStage);
  if (state)
    forgetResolvedInputs(*state);
  binding.readsBaseVertex = vertex && readsDrawParameters(*vertex) ? 1 : 0;
  if (vertex && state) {
    uint32_t systemValues = 0;
    const uint32_t count = buildVertexInputTable(*vertex, state->programInputs, kMaxVertexElements, systemValues);
    state->programInputTable = VertexInputTable{count, systemValues, state->programInputs};
    binding.vertexInputs = &state->programInputTable;
  } else {
    binding.vertexInputs = nullptr;
    if (vertex)
      recordGlError(ctx, GL_OUT_OF_MEMORY);
  }
  const bool hadTable = previous.inputs != nullptr;
  const bool hasTable = binding.vertexInputs != nullptr;
  if (hadTable != hasTable || (hasTable && !sameTable(was, *binding.vertexInputs)))
    ctx->flags |= kFlagWordVertexBufferBindings | kFlagWordVertexFormats;
}

bool currentProgramSupportsBlend(GlContext* ctx, uint32_t equationBits) {
  const ProgramObject* program = currentProgramObject(ctx);
  return program && program->metadata && program->metadata->testBlendSupport(equationBits);
}

} // namespace qa::draw
