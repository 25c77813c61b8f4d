// Vertex-fetch state emission: the choice of path, the encodings every path
// shares and the two buffer-only paths.
#include "core/draw/VertexFetch.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/detail/VertexFetchEmit.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferUploader.h"
#include "core/resources/VertexArrayObject.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/PipeControl.h"

#include <pthread.h>

#include <algorithm>
#include <new>

namespace qa::draw {
namespace {

constexpr uint32_t kEdgeFlagBit = 1u << kSlotEdgeFlag;
constexpr uint32_t kPositionAttribute = 16;
/// The widest spread of binding offsets one shared vertex buffer can reach
/// with the element's 11-bit source offset.
constexpr uint64_t kMaxSourceOffset = kElementSourceOffsetMask;

constexpr uint16_t kIntegerVertexFormats[] = {0x001, 0x002, 0x041, 0x042, 0x082, 0x083, 0x086, 0x087, 0x089, 0x0C4,
                                              0x0CA, 0x0CB, 0x0CE, 0x0CF, 0x0D6, 0x0D7, 0x0DA, 0x108, 0x109, 0x10C,
                                              0x10D, 0x142, 0x143, 0x181, 0x1B0, 0x1B1, 0x1C8, 0x1C9};

uint32_t bit(uint32_t attribute) { return attribute < 32 ? 1u << attribute : 0; }

/// The integer formats as a set of the 512 format codes, one bit each, so
/// that every element's lookup is one load.
struct FormatSet {
  uint32_t words[512 / 32];
};

constexpr FormatSet integerFormatSet() {
  FormatSet set{};
  for (uint16_t format : kIntegerVertexFormats)
    set.words[format >> 5] |= 1u << (format & 31);
  return set;
}

constexpr FormatSet kIntegerFormatSet = integerFormatSet();

/// The input table of the bound GLSL vertex program; null for
/// fixed-function vertex processing.
const VertexInputTable* glslInputTable(const DrawProgramBinding& program) {
  return program.hasProgram && (program.stageMask & 1u) ? program.vertexInputs : nullptr;
}

InputList tableInputs(const VertexInputTable& table) {
  return InputList{table.inputs, std::min(table.count, kMaxVertexElements), table.systemValueCount, true};
}

/// Whether the masks, inputs and attributes a draw resolved last still
/// hold for \p table (null: fixed-function inputs) read from \p vao.
bool resolutionKept(const VertexFetchState& state, const VertexInputTable* table, const VertexArrayObject& vao) {
  return state.resolvedValid && state.resolvedTable == table && state.resolvedEnabledMask == vao.enabledMask &&
         state.resolvedBufferBackedMask == vao.bufferBackedMask && state.resolvedImmediateDraw == state.immediateDraw;
}

void keepResolution(VertexFetchState& state, const VertexInputTable* table, const VertexArrayObject& vao) {
  state.resolvedValid = 1;
  state.resolvedTable = table;
  state.resolvedEnabledMask = vao.enabledMask;
  state.resolvedBufferBackedMask = vao.bufferBackedMask;
  state.resolvedImmediateDraw = state.immediateDraw;
}

/// Path A: assigned vertex buffers of one emission, one per buffer object.
struct MergedBuffer {
  const BufferObject* buffer;
  int32_t stride;
  /// The lowest binding offset of its inputs: where the vertex buffer
  /// starts.
  uint64_t lowest;
  /// The furthest place one of its elements starts: binding offset plus
  /// relative offset (plus 16 for a second element).
  uint64_t furthest;
  uint32_t index;
};

struct Merge {
  MergedBuffer buffers[kMaxVertexElements];
  uint32_t count = 0;
  /// Per input fed by an array: the index of its merged buffer, found
  /// once by the assignment.
  uint32_t merged[kMaxVertexElements];

  MergedBuffer* find(const BufferObject* buffer) {
    for (uint32_t i = 0; i < count; ++i)
      if (buffers[i].buffer == buffer)
        return &buffers[i];
    return nullptr;
  }
};

const VertexBufferBinding& bindingOf(const VertexArrayObject& vao, uint32_t attribute) {
  return vao.bindings[vao.attribs[attribute].bindingIndex];
}

/// The assignment loop of path A; false abandons the path. Every input's
/// final source offset must fit the element's field, not only the spread
/// of the binding offsets: a relative offset on top of the spread would be
/// cut to 11 bits and fetch from the wrong place. As the lowest offset only
/// falls and the furthest start only grows, one pass can check the final
/// offsets: the widest of them is the furthest start less the lowest
/// offset, and the spread of the binding offsets is never wider.
bool assignInterleavedBuffers(FetchContext& fetch, Merge& merge) {
  const InputList& inputs = fetch.inputs;
  for (uint32_t i = 0; i < inputs.count; ++i) {
    const VertexInput& input = inputs.inputs[i];
    if (input.valueFlags & kInputSystemValue)
      continue;
    const VertexAttribSlot& slot = fetch.vao.attribs[fetch.attributes[i]];
    const VertexBufferBinding& binding = fetch.vao.bindings[slot.bindingIndex];
    const uint64_t extra = (input.formatFlags & kInputTwoElements) ? kSecondElementOffset : 0;
    const uint64_t start = binding.offset + slot.relativeOffset + extra;
    MergedBuffer* merged = merge.find(binding.buffer);
    if (!merged) {
      if (merge.count == kMaxVertexElements)
        return false;
      merged = &merge.buffers[merge.count];
      *merged = MergedBuffer{binding.buffer, binding.stride, binding.offset, start, merge.count};
      ++merge.count;
    } else {
      if (merged->stride != binding.stride)
        return false;
      merged->lowest = std::min(merged->lowest, binding.offset);
      merged->furthest = std::max(merged->furthest, start);
    }
    merge.merged[i] = merged->index;
    if (merged->furthest - merged->lowest > kMaxSourceOffset)
      return false;
  }
  return true;
}

/// A client-memory emission before this one leaves stream bases that the
/// buffer paths do not use.
void resetStreamBases(FetchContext& fetch) {
  if (!fetch.state.lastWasClient)
    return;
  DrawParameters& p = fetch.draw.params;
  p.useStreamBases = 0;
  p.zeroBaseInstance = 0;
  p.streamVertexBase = 0;
  p.streamInstanceBase = 0;
  p.uploadedVertexCount = 0;
  fetch.state.lastWasClient = 0;
}

void emitInterleavedPath(FetchContext& fetch, Merge& merge) {
  FetchCommands commands;
  beginCommands(commands);
  DrawParameters& p = fetch.draw.params;
  // Buffers are numbered in assignment order, so entry k is merged buffer k.
  for (uint32_t k = 0; k < merge.count; ++k) {
    const MergedBuffer& merged = merge.buffers[k];
    KernelBuffer* block = nullptr;
    uint64_t dataOffset = 0, length = 0;
    const bool hasData = bufferData(merged.buffer, block, dataOffset, length);
    const uint64_t size = hasData && merged.lowest < length ? length - merged.lowest : 0;
    addBuffer(commands, size ? block : nullptr, dataOffset + merged.lowest, size, uint32_t(merged.stride));
  }
  const InputList& inputs = fetch.inputs;
  for (uint32_t i = 0; i < inputs.count; ++i) {
    const VertexInput& input = inputs.inputs[i];
    if (input.valueFlags & kInputSystemValue) {
      addSystemValueElement(commands, input);
      continue;
    }
    const uint32_t attribute = fetch.attributes[i];
    const VertexAttribSlot& slot = fetch.vao.attribs[attribute];
    const VertexBufferBinding& binding = fetch.vao.bindings[slot.bindingIndex];
    const MergedBuffer& merged = merge.buffers[merge.merged[i]];
    const bool hasData = commands.buffers[merged.index].buffer != nullptr;
    addArrayElements(commands, input, slot, merged.index, binding.offset - merged.lowest + slot.relativeOffset,
                     hasData, binding.divisor);
    p.mappedVertexBufferMask |= bit(attribute);
  }
  ensureOneElement(commands);
  resetStreamBases(fetch);
  writeFetchCommands(fetch, commands, true, true, true);
  writeInstancingAndSystemValues(fetch, commands);
  fetch.state.lastBufferArrays = fetch.state.vertexInputsFromArrays;
  fetch.state.lastPathBArrays = fetch.state.vertexInputsFromArrays;
  // The arrays share vertex buffers in these elements, which path B's own
  // (one buffer per array) are not: the next path B emission of the same
  // arrays writes its elements.
  fetch.state.lastMergedArrays = fetch.state.vertexInputsFromArrays;
}

void emitPerElementPath(FetchContext& fetch) {
  VertexFetchState& state = fetch.state;
  const bool elementsDirty = fetch.gpu.hardware.dirty.pipelineDirty & kPipelineDirtyVertexElements;
  const bool writeElements =
      state.vertexInputsFromArrays != state.lastPathBArrays || state.lastMergedArrays != 0 || elementsDirty;
  if (writeElements) {
    state.lastPathBArrays = state.vertexInputsFromArrays;
    state.lastMergedArrays = 0;
    resetStreamBases(fetch);
  }
  FetchCommands commands;
  beginCommands(commands);
  DrawParameters& p = fetch.draw.params;
  const InputList& inputs = fetch.inputs;
  for (uint32_t i = 0; i < inputs.count; ++i) {
    const VertexInput& input = inputs.inputs[i];
    if (input.valueFlags & kInputSystemValue) {
      addSystemValueElement(commands, input);
      continue;
    }
    const uint32_t attribute = fetch.attributes[i];
    const VertexBufferBinding& binding = bindingOf(fetch.vao, attribute);
    bool hasData = false;
    const uint32_t index = addBindingBuffer(commands, binding.buffer, binding.offset, binding.stride, hasData);
    const VertexAttribSlot& slot = fetch.vao.attribs[attribute];
    addArrayElements(commands, input, slot, index, slot.relativeOffset, hasData, binding.divisor);
    p.mappedVertexBufferMask |= bit(attribute);
  }
  if (state.vertexInputsRequired & kEdgeFlagBit) {
    const VertexBufferBinding& binding = bindingOf(fetch.vao, kSlotEdgeFlag);
    bool hasData = false;
    const uint32_t index = addBindingBuffer(commands, binding.buffer, binding.offset, binding.stride, hasData);
    addEdgeFlagElement(commands, fetch.vao.attribs[kSlotEdgeFlag], index, hasData, binding.divisor);
    p.mappedVertexBufferMask |= kEdgeFlagBit;
  }
  ensureOneElement(commands);
  writeFetchCommands(fetch, commands, writeElements, true, false);
  writeInstancingAndSystemValues(fetch, commands);
  state.lastBufferArrays = state.vertexInputsFromArrays;
}

bool usesInterleavedPath(const FetchContext& fetch) {
  return fetch.inputs.glsl && !settings().OGL_disableInterleavedVboOptimization &&
         !(fetch.state.vertexInputsRequired & kEdgeFlagBit);
}

/// Paths A and B read buffer objects that other contexts may respecify, so
/// the shared buffer namespace stays locked while they do. A lock that
/// cannot be taken skips the draw as out of memory.
uint32_t emitBufferOnlyPath(FetchContext& fetch) {
  pthread_mutex_t* mutex = fetch.ctx->bufferTable ? fetch.ctx->bufferTable->mutex : nullptr;
  if (mutex && pthread_mutex_lock(mutex) != 0) {
    recordGlError(fetch.ctx, GL_OUT_OF_MEMORY);
    return kVertexFetchFailed;
  }
  Merge merge;
  if (usesInterleavedPath(fetch) && assignInterleavedBuffers(fetch, merge))
    emitInterleavedPath(fetch, merge);
  else
    emitPerElementPath(fetch);
  if (mutex)
    pthread_mutex_unlock(mutex);
  return kVertexFetchDone;
}

/// The alias of input bit i = 1..15 when generic attributes alias the
/// conventional ones: the conventional slot generic attribute i stands
/// for, or i itself (generic attributes 1, 6 and 7 alias none).
constexpr uint8_t kGenericAliasBits[16] = {0, 1, 17, 18, 19, 20, 6, 7, 21, 22, 23, 24, 25, 26, 27, 28};

/// The two vertex-array slots an input slot of an assembly program may
/// read: its own, and the one aliasing it (the same slot when none does).
struct SlotSources {
  uint32_t own;
  uint32_t alias;
};

SlotSources slotSources(uint32_t slot) {
  const FixedFunctionSlot& row = kFixedFunctionSlots[std::min(slot, kFixedFunctionSlotCount - 1)];
  if (row.direct) {
    const uint32_t generic = row.attribute;
    return {generic, generic == 0 ? kPositionAttribute : generic < 16 ? kGenericAliasBits[generic] : generic};
  }
  if (row.hasAlternate)
    return {std::max<uint32_t>(row.attribute, row.alternate), std::min<uint32_t>(row.attribute, row.alternate)};
  return {row.attribute, row.attribute};
}

/// The vertex-array slot an input slot reads: whichever of its sources
/// the required mask kept, its own when both or neither are.
uint32_t slotAttribute(uint32_t slot, uint32_t required) {
  const SlotSources sources = slotSources(slot);
  return !(required & bit(sources.own)) && (required & bit(sources.alias)) ? sources.alias : sources.own;
}

/// Position and generic attribute 0 are one input of an array draw: read
/// from generic attribute 0's array when it is enabled, else from the
/// position array. With neither enabled the input keeps the slot it names:
/// both slots stand for one current value, which the current-value upload
/// takes from the slot read.
uint32_t exchangePosition(uint32_t a, uint32_t enabled) {
  const uint32_t both = bit(0) | bit(kPositionAttribute);
  if (!(a & both) || !(enabled & both))
    return a;
  return enabled & bit(0) ? (a & ~bit(kPositionAttribute)) | bit(0) : (a & ~bit(0)) | bit(kPositionAttribute);
}

/// Each generic attribute and its conventional alias become one input:
/// either read makes both read; then the generic one is kept when its
/// array is enabled, the conventional one otherwise.
uint32_t resolveGenericAliases(uint32_t a, uint32_t enabled) {
  for (uint32_t i = 1; i < 16; ++i) {
    const uint32_t pair = bit(i) | bit(kGenericAliasBits[i]);
    if (a & pair)
      a |= pair;
  }
  for (uint32_t i = 1; i < 16; ++i) {
    if (kGenericAliasBits[i] == i || !(a & bit(i)))
      continue;
    a &= enabled & bit(i) ? ~bit(kGenericAliasBits[i]) : ~bit(i);
  }
  return a;
}

/// The required mask of a draw with the bound program's input mask
/// \p a (the position and the needs already in it) and \p enabled arrays.
uint32_t arrayDrawInputs(uint32_t a, uint32_t enabled, bool es, bool aliasing) {
  if (!es)
    a = exchangePosition(a, enabled);
  return aliasing ? resolveGenericAliases(a, enabled) : a;
}

uint32_t immediateDrawInputs(uint32_t a) {
  return a & (bit(0) | bit(kPositionAttribute)) ? (a & ~bit(0)) | bit(kPositionAttribute) : a;
}

bool clientPathRequested(const DrawProgramBinding& program) {
  return program.hasProgram && (program.stageMask & 1u) && program.vertexClientPath;
}

uint32_t fetchThroughHook(void* context) { return uploadClientArrays(static_cast<GlContext*>(context)); }

} // namespace

const FixedFunctionSlot kFixedFunctionSlots[kFixedFunctionSlotCount] = {
    {16, 1, 0, 0},  {1, 0, 0, 0},   {3, 1, 18, 0},  {6, 0, 0, 0},  {4, 1, 19, 0}, {7, 0, 0, 0},  {5, 1, 20, 0},
    {8, 1, 21, 0},  {9, 1, 22, 0},  {10, 1, 23, 0}, {11, 1, 24, 0}, {12, 1, 25, 0}, {13, 1, 26, 0}, {14, 1, 27, 0},
    {15, 1, 28, 0}, {2, 1, 17, 0},  {29, 0, 0, 0},  {0, 0, 0, 1},  {1, 0, 0, 1},  {2, 0, 0, 1},  {3, 0, 0, 1},
    {4, 0, 0, 1},   {5, 0, 0, 1},   {6, 0, 0, 1},   {7, 0, 0, 1},  {8, 0, 0, 1},  {9, 0, 0, 1},
};

bool isIntegerVertexFormat(uint16_t format) {
  return format < 512 && (kIntegerFormatSet.words[format >> 5] >> (format & 31) & 1u);
}

uint32_t arrayComponentControls(uint32_t components, uint16_t format) {
  if (components == 4)
    return componentControls(kComponentSource, kComponentSource, kComponentSource, kComponentSource);
  const uint32_t one = isIntegerVertexFormat(format) ? kComponentIntegerOne : kComponentOne;
  switch (components) {
  case 1: return componentControls(kComponentSource, kComponentZero, kComponentZero, one);
  case 2: return componentControls(kComponentSource, kComponentSource, kComponentZero, one);
  case 3: return componentControls(kComponentSource, kComponentSource, kComponentSource, one);
  default: return componentControls(kComponentZero, kComponentZero, kComponentZero, kComponentOne);
  }
}

VertexFetchState* vertexFetchState(GlContext* ctx) { return fetchStateOf(drawState(ctx)); }

VertexFetchState* fetchStateOf(DrawState& draw) {
  if (!draw.vertexFetch) {
    draw.vertexFetch = new (std::nothrow) VertexFetchState{};
    if (draw.vertexFetch) {
      draw.vertexFetch->vertexIdElement = kNoElement;
      draw.vertexFetch->instanceIdElement = kNoElement;
    }
  }
  return draw.vertexFetch;
}

void releaseVertexFetchState(GlContext* ctx) {
  DrawState& draw = drawState(ctx);
  VertexFetchState* state = draw.vertexFetch;
  if (!state)
    return;
  resources::StoreContext stores = storeContextFor(ctx);
  for (AttributeUpload& upload : state->uploads)
    if (upload.store.uploader)
      resources::releaseBufferStore(stores, upload.store);
  delete state;
  draw.vertexFetch = nullptr;
  draw.program.vertexInputs = nullptr;
}

InputList currentInputs(const DrawProgramBinding& program, const VertexFetchState& state, VertexInput* storage) {
  if (const VertexInputTable* table = glslInputTable(program))
    return tableInputs(*table);
  if (state.assemblyInputsInUse) {
    std::copy(state.assemblyInputs, state.assemblyInputs + state.assemblyInputCount, storage);
    return InputList{storage, state.assemblyInputCount, 0, false};
  }
  // A default vertex program reads every enabled array once, in slot
  // order.
  uint32_t count = 0, taken = 0;
  for (uint32_t slot = 0; slot < kFixedFunctionSlotCount; ++slot) {
    InputList probe{nullptr, 0, 0, false};
    const VertexInput input{0, slot, 0, 0};
    const uint32_t attribute = inputAttribute(probe, state, input);
    if (attribute == kSlotEdgeFlag || !(state.vertexInputsRequired & bit(attribute)) || (taken & bit(attribute)))
      continue;
    taken |= bit(attribute);
    storage[count++] = input;
  }
  return InputList{storage, count, 0, false};
}

uint32_t inputAttribute(const InputList& inputs, const VertexFetchState& state, const VertexInput& input) {
  if (inputs.glsl) {
    const uint32_t attribute = input.attribute;
    if (state.vertexInputsRequired & bit(attribute))
      return attribute;
    if (attribute == kPositionAttribute)
      return 0;
    return attribute == 0 ? kPositionAttribute : attribute;
  }
  return slotAttribute(input.fixedFunctionSlot, state.vertexInputsRequired);
}

void resolveInputAttributes(FetchContext& fetch) {
  const InputList& inputs = fetch.inputs;
  for (uint32_t i = 0; i < inputs.count; ++i)
    if (!(inputs.inputs[i].valueFlags & kInputSystemValue))
      fetch.attributes[i] = inputAttribute(inputs, fetch.state, inputs.inputs[i]);
}

void forgetResolvedInputs(VertexFetchState& state) { state.resolvedValid = 0; }

namespace {

/// The masks from the required mask \p a and the arrays that feed it.
void storeInputMasks(VertexFetchState& state, uint32_t a, uint32_t fromArrays, uint32_t material,
                     const VertexArrayObject* vao) {
  state.vertexInputsRequired = a;
  state.vertexInputsFromArrays = fromArrays;
  state.vertexInputsFromCurrent = a & ~fromArrays;
  state.vertexMaterialInputs = material;
  state.attribsFromAuxStreams = 0;
  const uint32_t bufferArrays = vao ? vao->bufferBackedMask : 0;
  state.allArraysInBuffers = (fromArrays & ~bufferArrays) == 0 && state.vertexInputsFromCurrent == 0 &&
                             state.attribsFromAuxStreams == 0;
}

/// What the draw's needs add to a program's inputs: the edge flag, and
/// the pass-through bit for an assembly program.
uint32_t neededInputs(GlContext* ctx, uint32_t passed) { return derivedState(ctx).vertexAttributeNeeds & passed; }

void glslInputMasks(GlContext* ctx, VertexFetchState& state, const VertexInputTable& table) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  const uint32_t enabled = vao && !state.immediateDraw ? vao->enabledMask : 0;
  state.assemblyInputsInUse = 0;
  uint32_t a = neededInputs(ctx, kVertexNeedEdgeFlag);
  for (uint32_t i = 0; i < table.count; ++i)
    if (!(table.inputs[i].valueFlags & kInputSystemValue))
      a |= bit(table.inputs[i].attribute);
  a = state.immediateDraw ? immediateDrawInputs(a) : arrayDrawInputs(a, enabled, ctx->version.gles != 0, false);
  storeInputMasks(state, a, a & enabled, 0, vao);
}

void arbInputMasks(GlContext* ctx, VertexFetchState& state) {
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  // The arrays do not feed the immediate-mode store's draws.
  const uint32_t enabled = vao && !state.immediateDraw ? vao->enabledMask : 0;
  state.assemblyInputsInUse =
      state.assemblyInputsBound && (state.immediateDraw || (enabled & (bit(0) | bit(kPositionAttribute))));
  if (!state.assemblyInputsInUse) {
    // Without a program's inputs the draw reads what it specifies: every
    // enabled array, or the streams the immediate-mode batch wrote.
    const uint32_t a = (state.immediateDraw ? state.immediateInputMask : enabled) |
                       neededInputs(ctx, kVertexNeedEdgeFlag);
    storeInputMasks(state, a, a & enabled, 0, vao);
    return;
  }
  // The edge-flag array is fetched beside the inputs when it is enabled.
  uint32_t a = state.assemblyAttribMask | neededInputs(ctx, kVertexNeedPassThrough | kVertexNeedEdgeFlag) |
               (enabled & kEdgeFlagBit);
  a = state.immediateDraw
          ? immediateDrawInputs(a)
          : arrayDrawInputs(a, enabled, ctx->version.gles != 0,
                            settings().OGL_enableGenericVertexAttributesAliasing == 1);
  storeInputMasks(state, a, a & enabled, state.assemblyMaterialMask, vao);
}

} // namespace

void updateInputMask(GlContext* ctx, VertexFetchState& state) {
  // The masks may now come from other inputs than the kept attributes.
  forgetResolvedInputs(state);
  if (const VertexInputTable* table = glslInputTable(drawState(ctx).program))
    glslInputMasks(ctx, state, *table);
  else
    arbInputMasks(ctx, state);
}

namespace {

/// The attributes the last draw resolved its inputs to stay valid while
/// the required mask they were resolved from does not change (the inputs,
/// arrays and draw kind they also depend on are compared at the draw).
void keepResolvedWhileRequiredHolds(VertexFetchState& state, uint32_t previousRequired) {
  if (state.vertexInputsRequired != previousRequired)
    forgetResolvedInputs(state);
}

} // namespace

void updateVertexInputMaskArb(GlContext* ctx) {
  if (VertexFetchState* state = vertexFetchState(ctx)) {
    const uint32_t previous = state->vertexInputsRequired;
    arbInputMasks(ctx, *state);
    keepResolvedWhileRequiredHolds(*state, previous);
  }
  derivedState(ctx).textureUnitChangeMask = 0;
}

void updateVertexInputMaskGlsl(GlContext* ctx) {
  if (VertexFetchState* state = vertexFetchState(ctx)) {
    const uint32_t previous = state->vertexInputsRequired;
    // A program whose vertex stage has no input table yet feeds like none.
    if (const VertexInputTable* table = glslInputTable(drawState(ctx).program))
      glslInputMasks(ctx, *state, *table);
    else
      arbInputMasks(ctx, *state);
    keepResolvedWhileRequiredHolds(*state, previous);
  }
  derivedState(ctx).textureUnitChangeMask = 0;
}

uint32_t uploadClientArrays(GlContext* ctx) {
  GpuContextState* gpu = gpuState(ctx);
  DrawState& draw = drawState(ctx);
  VertexFetchState* state = fetchStateOf(draw);
  VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  if (!gpu || !vao)
    return kVertexFetchFailed;
  if (!state) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return kVertexFetchFailed;
  }
  const VertexInputTable* table = glslInputTable(draw.program);
  FetchContext fetch{ctx, draw, *gpu, *state, *vao, InputList{nullptr, 0, 0, false}, state->resolvedAttributes};
  const bool kept = resolutionKept(*state, table, *vao);
  if (kept) {
    fetch.inputs = table ? tableInputs(*table)
                         : InputList{state->fixedFunctionInputs, state->fixedFunctionInputCount, 0, false};
  } else {
    updateInputMask(ctx, *state);
    fetch.inputs = currentInputs(draw.program, *state, state->fixedFunctionInputs);
    state->fixedFunctionInputCount = fetch.inputs.glsl ? 0 : fetch.inputs.count;
    resolveInputAttributes(fetch);
    keepResolution(*state, table, *vao);
  }
  // The conversion codes follow the arrays' formats, whose every change
  // marks the vertex elements dirty: the same inputs with no such change
  // and no code last time still have none.
  const bool formatsChanged = gpu->hardware.dirty.pipelineDirty & kPipelineDirtyVertexElements;
  if (!kept || formatsChanged || state->conversionCodesValid)
    noteConversionCodes(fetch);
  if (!state->immediateDraw && !clientPathRequested(draw.program) && state->allArraysInBuffers)
    return emitBufferOnlyPath(fetch);
  return emitClientMemoryPath(fetch);
}

void bindAssemblyVertexInputs(GlContext* ctx, const uint8_t* slots, uint32_t count, uint32_t attribMask,
                              uint32_t materialMask) {
  VertexFetchState* state = vertexFetchState(ctx);
  if (!state) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  count = std::min(count, kFixedFunctionSlotCount);
  bool same = state->assemblyInputsBound && state->assemblyInputCount == count &&
              state->assemblyAttribMask == attribMask && state->assemblyMaterialMask == materialMask;
  for (uint32_t k = 0; k < count; ++k) {
    same = same && state->assemblyInputs[k].fixedFunctionSlot == slots[k];
    state->assemblyInputs[k] = VertexInput{0, slots[k], 0, 0};
  }
  if (same)
    return;
  state->assemblyInputCount = count;
  state->assemblyInputsBound = 1;
  state->assemblyAttribMask = attribMask;
  state->assemblyMaterialMask = materialMask;
  updateInputMask(ctx, *state);
  if (GpuContextState* gpu = gpuState(ctx))
    gpu->hardware.dirty.pipelineDirty |= kPipelineDirtyVertexElements | kPipelineDirtyVertexBuffers;
}

void unbindAssemblyVertexInputs(GlContext* ctx) {
  VertexFetchState* state = drawState(ctx).vertexFetch;
  if (!state || !state->assemblyInputsBound)
    return;
  state->assemblyInputsBound = 0;
  state->assemblyInputCount = 0;
  state->assemblyAttribMask = state->assemblyMaterialMask = 0;
  updateInputMask(ctx, *state);
  if (GpuContextState* gpu = gpuState(ctx))
    gpu->hardware.dirty.pipelineDirty |= kPipelineDirtyVertexElements | kPipelineDirtyVertexBuffers;
}

void installVertexFetch(GlContext* ctx, GpuContextState& gpu) {
  gpu.hardware.vertexFetchEmitter = fetchThroughHook;
  gpu.hardware.vertexFetchContext = ctx;
}

void commitDirtyVertexArrays(GlContext* ctx) {
  if ((ctx->flags & kContextFlagVertexBuffersDirty) && drawState(ctx).vertexFetch)
    drawState(ctx).vertexFetch->uploadedThisDraw = 0;
  qa::commitVertexArrayChanges(ctx);
}

void commitDirtyIndexBuffer(GlContext* ctx) {
  ctx->flags &= ~kContextFlagIndexStateDirty;
  if (GpuContextState* gpu = gpuState(ctx))
    gpu->hardware.dirty.pipelineDirty |= kPipelineDirtyIndexBufferChanged;
}

bool firstVertexInputLayout(GlContext* ctx, bool& instanced, int32_t& stride) {
  VertexFetchState* state = vertexFetchState(ctx);
  const VertexArrayObject* vao = ctx->vertexArrayBindings.current;
  if (!state || !vao)
    return false;
  updateInputMask(ctx, *state);
  VertexInput storage[kFixedFunctionSlotCount];
  const InputList inputs = currentInputs(drawState(ctx).program, *state, storage);
  for (uint32_t i = 0; i < inputs.count; ++i) {
    if (inputs.inputs[i].valueFlags & kInputSystemValue)
      continue;
    const VertexBufferBinding& binding = bindingOf(*vao, inputAttribute(inputs, *state, inputs.inputs[i]));
    instanced = binding.divisor != 0;
    stride = binding.stride;
    return true;
  }
  return false;
}

void markTwoSidedStateDirty(GlContext* ctx) {
  if (GpuContextState* gpu = gpuState(ctx))
    gpu->hardware.dirty.pipelineDirty |= kPipelineDirtyAttributeSetup;
}

} // namespace qa::draw
