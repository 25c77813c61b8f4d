// Draw command emission.
#include "core/draw/DrawEmission.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/IndirectDrawParameters.h"

#include "core/context/DebugOutput.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/Settings.h"
#include "core/draw/ComputeDispatch.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawWorkarounds.h"
#include "core/draw/ImmediateVertexStore.h"
#include "core/draw/RegisterCommands.h"
#include "core/draw/ValidationInputs.h"
#include "core/draw/VertexFetch.h"
#include "core/glsl/DefaultPrograms.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ProvokingVertexStage.h"
#include "core/glsl/ShaderPlatform.h"
#include "hw/BatchProgram.h"
#include "hw/DrawValidation.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/PipeControl.h"
#include "hw/PipelineShape.h"
#include "hw/ProgramInputHooks.h"
#include "memory/GlobalContext.h"

#include <cstring>

namespace qa::draw {
namespace {

constexpr uint32_t kPrimitiveTopologyTable[16] = {1, 2, 16, 3, 4, 5, 6, 7, 8, 14, 9, 10, 11, 12, 32, 63};

/// No program is current, program use left the vertex and fragment slots
/// empty and no assembly program is enabled: no fragment program applies
/// (no fixed-function program is generated), so the context's default
/// programs take both slots and a draw never runs without shaders. Program
/// use replaces them when a program's stages are bound. Without a compiler
/// interface no program can be made.
void bindDefaultProgramsWhenNoneApplies(GlContext* ctx, const GpuContextState& gpu) {
  const HardwareContext& hw = gpu.hardware;
  const ProgramManager* programs = ctx->programManager;
  if ((programs && (programs->currentProgram || programs->currentPipeline)) || hw.fragmentProgram ||
      hw.vertexProgram || drawState(ctx).program.fragmentProgramEnabled ||
      (derivedState(ctx).programEnableWord & kVertexProgramArbEnabled) ||
      !getShaderPlatformDesc(gpu.indirectState.shaderPlatform))
    return;
  bindDefaultPrograms(ctx);
  // The bind comes after this draw's commit of the vertex-array changes:
  // the vertex inputs it changed are folded in for this draw, not left
  // pending for the next one.
  draw::commitVertexArrayChanges(ctx);
}

constexpr uint32_t kTopologyTriangleStrip = 5;

/// The stage names and limit texts of the dropped-draw message.
constexpr const char* kVariantStageNames[kGatherStageCount] = {"vertex", "hull", "domain", "geometry", "fragment"};
constexpr const char* kVariantLimitTexts[] = {"", "the 256 entries of the gather image",
                                              "the 32 constant registers of the staging area",
                                              "the stage's push-constant space"};

/// A draw dropped because a stage's variant broke a limit says which, as
/// an error of the debug output.
void reportRefusedVariant(GlContext* ctx, HardwareContext& hw) {
  StageVariantRefusal& refusal = hw.variantRefusal;
  if (refusal.limit == StageVariantLimit::None)
    return;
  postDriverMessage(ctx, DriverMessage::DrawSkippedVariantLimit, kVariantStageNames[refusal.stage],
                    kVariantLimitTexts[uint32_t(refusal.limit)]);
  refusal = StageVariantRefusal{};
}

/// Strips provoked by their last vertex on hardware that provokes them by
/// the first: while the application brings no geometry program of its
/// own, a triangle strip whose fragment program reads flat inputs gets
/// the internal reordering program; any other draw takes it out again
/// (the shape returns to vertex and fragment).
void placeProvokingVertexProgram(GlContext* ctx, GpuContextState& gpu, uint32_t topology) {
  if (!settings().OGL_insertGSforTrailingProvokingVertexInTriStrip ||
      !hasDrawWorkaround(gpu, DrawWorkaround::ProvokingVertexGs))
    return;
  const HardwareContext& hw = gpu.hardware;
  const bool internal = holdsProvokingVertexProgram(hw, hw.geometryProgram);
  if ((hw.pipelineShape != 0 && hw.pipelineShape != 1) || (hw.geometryProgram && !internal) || !hw.fragmentProgram)
    return;
  auto* fragment = static_cast<FragmentShaderVariantCache*>(const_cast<void*>(hw.fragmentProgram));
  if (topology == kTopologyTriangleStrip && ctx->raster.provokingVertex == GL_LAST_VERTEX_CONVENTION &&
      ProgramHw::dependsOnProvokingVertex(*fragment, ctx))
    insertProvokingVertexProgram(ctx);
  else if (internal)
    removeProvokingVertexGs(gpu, 0);
}

constexpr uint32_t kTopologyLineLoop = 16;
constexpr uint32_t kTopologyTriangleFan = 6;
constexpr uint32_t kTopologyQuadStrip = 8;
constexpr uint32_t kTopologyPolygon = 14;
constexpr uint32_t kTopologyMask = 0x3F;
constexpr uint32_t kBatchHeadroom = 4096;
constexpr uint32_t kResidencyEntriesPerDraw = 48;
constexpr uint32_t kDynamicStateHeadroom = 10240;
constexpr uint32_t kVertexFetchCutEnable = 1u << 8;
constexpr uint32_t kDepthWriteBit = 1u << 0;
constexpr uint32_t kStencilWriteBit = 1u << 2;
constexpr uint32_t kPreemptionDisable = 0x10000;
constexpr uint32_t kPreemptionEnable = 0x10001;
constexpr uint32_t kUsagePipeControlWrite = 16;
constexpr uint32_t kUsageRegisterLoadSource = 7;

ShadowStateBlock& shadow(GpuContextState& gpu) { return *gpu.hardware.shadow; }

CommandBuffer& commands(GpuContextState& gpu) { return gpu.commandBuffer->commandBuffer(); }

bool perPrimitiveFlushes() {
  const SettingsValues& s = settings();
  return s.OGL_finishPerPrimitive || s.OGL_flushCommandBufferPerPrimitive;
}

/// Every draw writes its topology into the image; the command goes out
/// again only when that changes it. The GPU keeps the last one sent: the
/// full marking and the rectangle pipelines, which send topologies of their
/// own, mark it for the next draw.
void storeTopology(GpuContextState& gpu, uint32_t topology) {
  uint32_t& dword = shadow(gpu).topology[1];
  const uint32_t next = (dword & ~kTopologyMask) | topology;
  if (next == dword)
    return;
  dword = next;
  gpu.hardware.dirty.fixedFunctionDirty |= kFixedFunctionDirtyTopology;
}

uint32_t lookUpTopology(GlContext* ctx, GpuContextState& gpu, uint32_t mode) {
  const uint32_t topology = primitiveTopology(mode, drawState(ctx).emit.patchVertices);
  storeTopology(gpu, topology);
  return topology;
}

/// Submits and restarts the batch when the draw could run out of batch or
/// residency space; the validator then runs again in the new batch. False
/// when that validation fails: the draw is dropped, since the new batch
/// holds none of the state it needs.
[[nodiscard]] bool ensureBatchSpace(GpuContextState& gpu) {
  BatchSegment& segment = *gpu.indirectState.currentSegment;
  segment.nearlyFull = uint64_t(segment.len) + kBatchHeadroom >= segment.capacity;
  const CommandBuffer& cb = commands(gpu);
  const bool residencyShort = cb.relocationCapacity < cb.relocationCount + kResidencyEntriesPerDraw;
  if (segment.nearlyFull || residencyShort)
    return flushAndRevalidateDraw(gpu) != 0;
  return true;
}

bool preemptionControlled(const GpuContextState& gpu) {
  return gpu.hardware.midObjectPreemption == 2 && gpu.hardware.capabilities.midObjectPreemption;
}

uint32_t preemptionRegister(const GpuContextState& gpu) {
  return gpu.hardware.capabilities.newPreemptionRegisters ? kRegisterPreemptionNew : kRegisterPreemptionOld;
}

/// Inline in every draw path, as are the primitive's opening and the
/// draw's end below: each direct draw runs all three.
[[gnu::always_inline]] inline void armPreemptionGuard(GpuContextState& gpu, DrawEmitState& emit, uint32_t topology) {
  const auto has = [&](DrawWorkaround w) { return hasDrawWorkaround(gpu, w); };
  // The draw's own conditions first: most draws need no table look-up.
  const bool guard =
      (topology == kTopologyLineLoop && has(DrawWorkaround::NoPreemptLineLoop)) ||
      (topology == kTopologyQuadStrip && has(DrawWorkaround::NoPreemptQuadStrip)) ||
      ((topology == kTopologyTriangleFan || topology == kTopologyPolygon) &&
       has(DrawWorkaround::NoPreemptFanPolygon)) ||
      ((topology == 10 || topology == 14 || topology == 18) && has(DrawWorkaround::NoPreemptAdjacency)) ||
      (emit.anyInstancedElement && has(DrawWorkaround::NoPreemptInstanced)) ||
      (emit.instanceIdElement != 0xFFFFFFFFu && has(DrawWorkaround::NoPreemptInstanceId));
  emit.drawPreemptionGuard = guard ? 1 : 0;
  if (guard && preemptionControlled(gpu)) {
    emitPipeControlStall(gpu);
    emitLoadRegisterImm(gpu, preemptionRegister(gpu), kPreemptionDisable);
  }
}

/// B and I of the primitive command: the stream bases when the client
/// uploads use them, else 0 and the base instance.
uint32_t vertexBase(const DrawParameters& p) { return p.useStreamBases ? p.streamVertexBase : 0; }
uint32_t instanceBase(const DrawParameters& p) {
  if (p.useStreamBases)
    return p.streamInstanceBase;
  return p.zeroBaseInstance ? 0 : p.baseInstance;
}

/// Offset of the index store's data inside its GPU allocation.
uint32_t indexStoreOffset(const DrawParameters& p) {
  const resources::BufferStore* store = p.indexStore;
  return store && store->gpuBacked && store->uploader ? store->uploader->offset : 0;
}

uint32_t* reservePipeControl(GpuContextState& gpu, uint32_t dword1) {
  uint32_t* command = gpu.indirectState.reserveDwords(kPipeControlDwords);
  if (!command)
    return nullptr;
  command[0] = kPipeControlHeader;
  command[1] = dword1;
  command[2] = command[3] = command[4] = command[5] = 0;
  return command;
}

/// The pipe control that writes the serial taken now into the status
/// buffer, with the compute pre-stall where the platform needs it.
void emitSerialWrite(GpuContextState& gpu, bool dataCacheFlush) {
  static const uint32_t addressBit = computeUsageCacheBit(1, kUsagePipeControlWrite, nullptr) ? 1 : 0;
  const uint64_t serial = commands(gpu).BatchSerial++;
  if (hasDrawWorkaround(gpu, DrawWorkaround::ComputePostSyncStall) && gpu.hardware.pipelineKind == kPipelineCompute)
    emitPipeControl(gpu, kPipeControlComputeStall);
  const uint32_t dword1 = kPipeControlWriteImmediate | kPipeControlCommandStreamerStall | (addressBit << 24) |
                          (dataCacheFlush ? uint32_t(kPipeControlDataCacheFlush) : 0u);
  uint32_t* command = reservePipeControl(gpu, dword1);
  if (!command)
    return;
  command[4] = uint32_t(serial);
  command[5] = uint32_t(serial >> 32);
  referenceBuffer(gpu, command + 2, gpu.indirectState.statusBuffer, kStatusSerialOffset, true);
}

void emitSerialLoadBack(GpuContextState& gpu) {
  static const uint32_t addressBit = computeUsageCacheBit(1, kUsageRegisterLoadSource, nullptr) ? 1 : 0;
  uint32_t* command = gpu.indirectState.reserveDwords(4);
  if (!command)
    return;
  command[0] = kLoadRegisterMemHeader | (addressBit << kAddressSpaceShift);
  command[1] = kRegisterSerialReadBack;
  command[2] = command[3] = 0;
  referenceBuffer(gpu, command + 2, gpu.indirectState.statusBuffer, kStatusSerialOffset, false);
}

void emitPerPrimitiveCacheFlush(GpuContextState& gpu) {
  const auto has = [&](DrawWorkaround w) { return hasDrawWorkaround(gpu, w); };
  emitCacheFlushWithSerial(gpu);
  if (has(DrawWorkaround::PerPrimitiveFlushExtra)) {
    if (has(DrawWorkaround::SerialWithDataCacheFlush)) {
      emitSerialWrite(gpu, true);
      if (has(DrawWorkaround::SerialReadBack))
        emitSerialLoadBack(gpu);
    }
    if (has(DrawWorkaround::EmptyPipeControl))
      emitPipeControl(gpu, kPipeControlEmpty);
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall | kPipeControlVertexFetchInvalidate |
                             kPipeControlCommandStreamerStall);
  }
  if (has(DrawWorkaround::SerialWithDataCacheFlush)) {
    emitSerialWrite(gpu, true);
    if (has(DrawWorkaround::SerialReadBack))
      emitSerialLoadBack(gpu);
  }
  if (has(DrawWorkaround::PerPrimitiveScoreboardStall))
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall);
  if (has(DrawWorkaround::EmptyPipeControl))
    emitPipeControl(gpu, kPipeControlEmpty);
  emitPipeControl(gpu, kPipeControlReadCachesInvalidate);
}

/// GPU-sourced draws read their records through the command streamer,
/// which does not see stream-output writes the GPU has not completed.
void synchroniseGpuWrites(GpuContextState& gpu, GpuResource* buffer) {
  KernelBuffer* block = buffer ? buffer->kernelBuffer : nullptr;
  if (!block || block->batchUseFlag != 1)
    return;
  const ContextSlot& slot = getContextSlot(block->contextSlots, gpu.indirectState.hardwareContextIndex);
  const uint64_t* status = gpu.indirectState.statusMapping;
  const uint64_t completed = status ? status[kStatusSerialOffset / 8] : 0;
  if (slot.firstMark > completed || slot.lastBatchSerial > completed) {
    emitSerialWriteSequence(gpu);
    block->batchUseFlag = 0;
  }
}

/// ensureBatchSpace, then the same rule for the dynamic-state heap the
/// indirect draws' records take; false when a validation after a flush
/// fails.
[[nodiscard]] bool ensureIndirectSpace(GpuContextState& gpu) {
  if (!ensureBatchSpace(gpu))
    return false;
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  heap.nearlyFull = uint64_t(heap.capacity) <= uint64_t(heap.used) + kDynamicStateHeadroom;
  if (heap.nearlyFull)
    return flushAndRevalidateDraw(gpu) != 0;
  return true;
}

void loadInstanceCount(GpuContextState& gpu, GpuResource* buffer, uint32_t offset) {
  const int32_t override = settings().OGL_instanceCountOverrideRender;
  if (override != 1)
    emitLoadRegisterImm(gpu, kRegisterInstanceCount, uint32_t(override));
  else
    emitLoadRegisterFromBuffer(gpu, buffer, kRegisterInstanceCount, offset + 4, true);
}

void finishIndirectPrimitive(GlContext* ctx, GpuContextState& gpu, uint32_t topology, bool indexed) {
  uint32_t* command = beginPrimitiveCommand(ctx, topology, false);
  if (!command)
    return;
  command[0] |= kPrimitiveIndirectBit;
  if (indexed)
    command[1] |= kPrimitiveRandomAccessBit;
  ++commands(gpu).BatchSerial;
  completeDraw(ctx, uint64_t(int64_t(settings().OGL_midBatch3DPreemptionThreshold)));
}

/// The registers of the indirect command at offset. Both layouts open with
/// the count, the instance count and the first vertex or index; the
/// elements layout has a base vertex before the base instance, the arrays
/// layout none.
void loadIndirectCommand(GpuContextState& gpu, GpuResource* buffer, uint32_t offset, bool indexed) {
  emitLoadRegisterFromBuffer(gpu, buffer, kRegisterVertexCount, offset, true);
  loadInstanceCount(gpu, buffer, offset);
  emitLoadRegisterFromBuffer(gpu, buffer, kRegisterStartVertex, offset + 8, indexed);
  if (!indexed) {
    emitIndirectDrawParameters(gpu);
    emitLoadRegisterFromBuffer(gpu, buffer, kRegisterStartInstance, offset + 12, false);
    emitLoadRegisterImm(gpu, kRegisterBaseVertex, 0);
    return;
  }
  emitLoadRegisterFromBuffer(gpu, buffer, kRegisterBaseVertex, offset + 12, false);
  emitIndirectDrawParameters(gpu);
  emitLoadRegisterFromBuffer(gpu, buffer, kRegisterStartInstance, offset + 16, false);
}

/// One primitive command for each of drawCount indirect commands stride
/// bytes apart.
void emitIndirectDraws(GlContext* ctx, uint32_t mode, GpuResource* buffer, uint32_t offset,
                       uint32_t drawCount, uint32_t stride, bool indexed) {
  GpuContextState* gpu = gpuState(ctx);
  if (!gpu)
    return;
  const uint32_t topology = lookUpTopology(ctx, *gpu, mode);
  if (!validateForDraw(ctx, topology))
    return;
  synchroniseGpuWrites(*gpu, buffer);
  for (uint32_t i = 0; i < drawCount; ++i, offset += stride) {
    if (!ensureIndirectSpace(*gpu))
      return;
    loadIndirectCommand(*gpu, buffer, offset, indexed);
    finishIndirectPrimitive(ctx, *gpu, topology, indexed);
  }
}

/// validateForDraw with the hardware half and the draw record at hand.
bool validateDrawState(GlContext* ctx, GpuContextState& gpu, DrawState& state, uint32_t topology) {
  DrawParameters& p = state.params;
  // A piece drawn without validation keeps the vertex offset its draw's
  // client upload chose.
  if (p.skipDrawValidation)
    return true;
  p.vertexOffset = p.indexed ? -int64_t(p.baseVertex) : 0;
  bindDefaultProgramsWhenNoneApplies(ctx, gpu);
  placeProvokingVertexProgram(ctx, gpu, topology);
  refreshFragmentKeyBit5(gpu);
  installVertexFetch(ctx, gpu);
  noteValidationInputs(ctx, gpu);
  // A draw whose state could not be completed is dropped: it would run
  // with the previous program's kernels.
  const uint32_t validated = settings().OGL_sendStatePerPrimitive ? validateDrawFull(gpu, int32_t(topology))
                                                                  : validateDraw(gpu, int32_t(topology));
  if (!validated)
    reportRefusedVariant(ctx, gpu.hardware);
  return validated != 0;
}

/// beginPrimitiveCommand after its space check: the pending draw-buffer
/// command goes just before the primitive.
[[gnu::always_inline]] inline uint32_t* openPrimitive(GpuContextState& gpu, const DrawState& state, uint32_t topology) {
  emitPendingCommandDword(gpu.hardware.pendingCommand, gpu);
  uint32_t* command = gpu.indirectState.reserveDwords(kPrimitiveDwords);
  if (!command)
    return nullptr;
  if (topology == kTopologyLineLoop && state.emit.lineStippleEnabled)
    emitDwords(gpu, shadow(gpu).lineStippleReset, 3);
  std::memset(command, 0, kPrimitiveDwords * 4);
  command[0] = kPrimitiveHeader | (state.emit.conditionalRenderActive ? kPrimitivePredicateBit : 0);
  CommandBuffer& cb = commands(gpu);
  const uint64_t serial = cb.BatchSerial + 1;
  cb.lastDrawSerial = serial;
  const uint32_t depthStencilFlags = shadow(gpu).depthStencil[1];
  if (depthStencilFlags & kDepthWriteBit)
    cb.lastDepthDrawSerial = serial;
  if (depthStencilFlags & kStencilWriteBit)
    cb.lastStencilDrawSerial = serial;
  cb.BatchSerial += 1;
  return command;
}

/// completeDraw with the hardware half and the emission record at hand.
[[gnu::always_inline]] inline void finishDraw(GlContext* ctx, GpuContextState& gpu, DrawEmitState& emit,
                                              uint64_t vertices) {
  if (emit.drawPreemptionGuard && preemptionControlled(gpu)) {
    emitPipeControlStall(gpu);
    emitLoadRegisterImm(gpu, preemptionRegister(gpu), kPreemptionEnable);
  }
  emit.drawPreemptionGuard = 0;
  if (gpu.hardware.midBatchPreemption == 2) {
    const uint64_t threshold = uint64_t(int64_t(settings().OGL_midBatch3DPreemptionThreshold));
    emit.preemptionVertexCounter += vertices;
    if (emit.preemptionVertexCounter >= threshold) {
      const uint32_t point = kPreemptionPointCommand;
      emitDwords(gpu, &point, 1);
      emit.preemptionVertexCounter -= threshold;
    }
  }
  endRendezvousAfterDraw(ctx, gpu);
  noteGpuWork(gpu);
  ctx->gpuWorkStarted = 1;
  const SettingsValues& s = settings();
  if (s.OGL_flushGPUCachesPerPrimitive)
    emitPerPrimitiveCacheFlush(gpu);
  if (s.OGL_flushCommandBufferPerPrimitive)
    hardwareContextOps().submitBatch(ctx, kFlushInternal);
  if (s.OGL_finishPerPrimitive)
    hardwareContextOps().submitBatch(ctx, kFlushFinishPerPrimitive);
}

/// One primitive command of a direct draw; the validation, the space
/// check, the preemption guard and the draw's end run on the record the
/// draw already holds.
void emitDirectDraw(GlContext* ctx, GpuContextState& gpu, uint32_t first, uint32_t count, uint32_t mode,
                    bool elements) {
  DrawState& state = drawState(ctx);
  // An element draw reads indices while the record holds an indexed draw.
  const bool indexed = elements && state.params.indexed;
  const uint32_t topology = lookUpTopology(ctx, gpu, mode);
  if (!validateDrawState(ctx, gpu, state, topology) || !ensureBatchSpace(gpu))
    return;
  armPreemptionGuard(gpu, state.emit, topology);
  uint32_t* command = openPrimitive(gpu, state, topology);
  if (!command)
    return;
  const DrawParameters& p = state.params;
  command[2] = count;
  command[4] = p.instanceCount;
  command[5] = instanceBase(p);
  if (indexed) {
    command[1] |= kPrimitiveRandomAccessBit;
    command[3] = first + ((p.indexOffset + indexStoreOffset(p)) >> p.indexSizeShift);
    command[6] = uint32_t(int64_t(vertexBase(p)) - p.vertexOffset);
  } else {
    command[3] = uint32_t(int64_t(first) + vertexBase(p) - p.vertexOffset);
  }
  finishDraw(ctx, gpu, state.emit, uint64_t(count) * p.instanceCount);
}

} // namespace

uint32_t primitiveTopology(uint32_t mode, uint32_t patchVertices) {
  if (mode == GL_PATCHES)
    return 31 + patchVertices;
  return kPrimitiveTopologyTable[mode & 15];
}

bool validateForDraw(GlContext* ctx, uint32_t topology) {
  GpuContextState* gpu = gpuState(ctx);
  return gpu && validateDrawState(ctx, *gpu, drawState(ctx), topology);
}

uint32_t* beginPrimitiveCommand(GlContext* ctx, uint32_t topology, bool checkSpace) {
  GpuContextState& gpu = *gpuState(ctx);
  if (checkSpace && !ensureBatchSpace(gpu))
    return nullptr;
  return openPrimitive(gpu, drawState(ctx), topology);
}

void completeDraw(GlContext* ctx, uint64_t vertices) { finishDraw(ctx, *gpuState(ctx), drawState(ctx).emit, vertices); }

void emitDrawArrays(GlContext* ctx, uint32_t first, uint32_t count, uint32_t mode) {
  if (GpuContextState* gpu = gpuState(ctx))
    emitDirectDraw(ctx, *gpu, first, count, mode, false);
}

void emitIndexedDraw(GlContext* ctx, uint32_t first, uint32_t count, uint32_t mode) {
  if (GpuContextState* gpu = gpuState(ctx))
    emitDirectDraw(ctx, *gpu, first, count, mode, true);
}

void emitIndexedDrawWithRestart(GlContext* ctx, uint32_t first, uint32_t count, uint32_t mode) {
  GpuContextState* gpu = gpuState(ctx);
  if (!gpu)
    return;
  DrawState& state = drawState(ctx);
  DrawParameters& p = state.params;
  if (p.indexed) {
    uint32_t* vertexFetch = shadow(*gpu).vertexFetch;
    p.skipDrawValidation = 0;
    vertexFetch[0] |= kVertexFetchCutEnable;
    vertexFetch[1] = state.cutIndex;
    gpu->hardware.dirty.fixedFunctionDirty |= kFixedFunctionDirtyVertexFetch;
    emitIndexedDraw(ctx, first, count, mode);
    vertexFetch[0] &= ~kVertexFetchCutEnable;
    vertexFetch[1] = 0;
    gpu->hardware.dirty.fixedFunctionDirty |= kFixedFunctionDirtyVertexFetch;
    return;
  }
  const uint32_t restart = restartIndex(ctx);
  if (!(state.primitiveRestartMode & kRestartFixedIndex) && first <= restart &&
      uint64_t(restart) < uint64_t(first) + count) {
    if (restart != first) {
      emitIndexedDraw(ctx, first, restart - first, mode);
      p.skipDrawValidation = perPrimitiveFlushes() ? 0 : 1;
    }
    count = first + count - restart - 1;
    first = restart + 1;
  }
  if (count)
    emitIndexedDraw(ctx, first, count, mode);
  p.skipDrawValidation = 0;
}

namespace {

/// Vertices per primitive of the independent modes, whose whole primitives
/// recorded one after another draw the same as one range; 0 for the
/// connected modes and patches.
uint32_t independentPrimitiveSize(uint32_t mode) {
  switch (mode) {
  case GL_POINTS: return 1;
  case GL_LINES: return 2;
  case GL_TRIANGLES: return 3;
  case GL_QUADS: return 4;
  case GL_LINES_ADJACENCY: return 4;
  case GL_TRIANGLES_ADJACENCY: return 6;
  default: return 0;
  }
}

/// Joins to record the records after it that go on where it ends with
/// the same flags, while it holds whole primitives of an independent mode:
/// a batch of glBegin/glEnd triangles is then one draw. The joined
/// records are skipped; returns the last one.
PrimitiveRecord* joinFollowingRecords(PrimitiveRecord* record) {
  const uint32_t size = independentPrimitiveSize(record->flags & 0xFF);
  if (!size)
    return record;
  PrimitiveRecord* next = record + 1;
  while (record->count % size == 0 && next->flags == record->flags && next->first == record->first + record->count) {
    record->count += next->count;
    ++next;
  }
  return next - 1;
}

} // namespace

void drawPrimitiveRecords(GlContext* ctx) {
  ImmediateVertexStore& store = immediateStore(ctx);
  DrawParameters& p = drawState(ctx).params;
  if (!store.records)
    return;
  uint32_t previousMode = store.records[0].flags & 0xFF;
  for (PrimitiveRecord* record = store.records; (record->flags & 0xFF) != kPrimitiveListEnd; ++record) {
    // Draws flushed one by one stay one per record.
    PrimitiveRecord* last = perPrimitiveFlushes() ? record : joinFollowingRecords(record);
    const uint32_t originalMode = record->flags & 0xFF;
    const bool split = record->flags & (kPrimitiveContinuesSplit | kPrimitiveSplitHere);
    if (split && originalMode == GL_LINE_LOOP) {
      record->flags = (record->flags & ~0xFFu) | GL_LINE_STRIP;
      if ((record->flags & kPrimitiveContinuesSplit) && record->count) {
        record->first += 1;
        record->count -= 1;
      }
    }
    const uint32_t mode = record->flags & 0xFF;
    if (mode != previousMode)
      p.skipDrawValidation = 0;
    previousMode = mode;
    emitIndexedDraw(ctx, record->first, record->count, mode);
    p.skipDrawValidation = perPrimitiveFlushes() ? 0 : 1;
    record = last;
  }
  p.skipDrawValidation = 0;
}

void emitFlushSequenceAfterWork(GpuContextState& gpu) { emitPerPrimitiveCacheFlush(gpu); }

void emitSerialWriteWithDataCacheFlush(GpuContextState& gpu) {
  emitSerialWrite(gpu, true);
  if (hasDrawWorkaround(gpu, DrawWorkaround::SerialReadBack))
    emitSerialLoadBack(gpu);
}

void emitSerialWriteSequence(GpuContextState& gpu) {
  const bool dataCacheFlush = hasDrawWorkaround(gpu, DrawWorkaround::SerialWithDataCacheFlush);
  if (!dataCacheFlush)
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlDepthStall | kPipeControlCommandStreamerStall);
  emitSerialWrite(gpu, dataCacheFlush);
  if (hasDrawWorkaround(gpu, DrawWorkaround::SerialReadBack))
    emitSerialLoadBack(gpu);
}

void emitDrawArraysIndirect(GlContext* ctx, uint32_t mode, GpuResource* buffer, uint32_t offset,
                            uint32_t drawCount, uint32_t stride) {
  emitIndirectDraws(ctx, mode, buffer, offset, drawCount, stride, false);
}

void emitDrawElementsIndirect(GlContext* ctx, uint32_t mode, GpuResource* buffer, uint32_t offset,
                              uint32_t drawCount, uint32_t stride) {
  emitIndirectDraws(ctx, mode, buffer, offset, drawCount, stride, true);
}

void emitDrawTransformFeedbackIndirect(GlContext* ctx, uint32_t mode, GpuResource* counter, uint32_t counterOffset,
                                       uint32_t instanceCount) {
  GpuContextState* gpu = gpuState(ctx);
  if (!gpu)
    return;
  emitLoadRegisterFromBuffer(*gpu, counter, kRegisterVertexCount, counterOffset, false);
  emitLoadRegisterImm(*gpu, kRegisterInstanceCount, instanceCount);
  emitLoadRegisterImm(*gpu, kRegisterStartVertex, 0);
  emitLoadRegisterImm(*gpu, kRegisterBaseVertex, 0);
  emitLoadRegisterImm(*gpu, kRegisterStartInstance, 0);
  const uint32_t topology = lookUpTopology(ctx, *gpu, mode);
  if (!validateForDraw(ctx, topology))
    return;
  uint32_t* command = beginPrimitiveCommand(ctx, topology, true);
  if (!command)
    return;
  command[0] |= kPrimitiveIndirectBit;
  completeDraw(ctx, uint64_t(int64_t(settings().OGL_midBatch3DPreemptionThreshold)));
}

void emitDrawTransformFeedbackAuto(GlContext* ctx, uint32_t mode, uint32_t instanceCount) {
  GpuContextState* gpu = gpuState(ctx);
  if (!gpu)
    return;
  const uint32_t topology = lookUpTopology(ctx, *gpu, mode);
  if (!validateForDraw(ctx, topology) || !ensureBatchSpace(*gpu))
    return;
  armPreemptionGuard(*gpu, drawState(ctx).emit, topology);
  uint32_t* command = beginPrimitiveCommand(ctx, topology, false);
  if (!command)
    return;
  command[1] |= kPrimitiveEndOffsetBit;
  command[4] = instanceCount;
  completeDraw(ctx, uint64_t(int64_t(settings().OGL_midBatch3DPreemptionThreshold)));
}

} // namespace qa::draw
