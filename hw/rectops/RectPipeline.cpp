//===- hw/rectops/RectPipeline.cpp - The frame every rectangle pipeline shares ===//
#include "hw/rectops/RectPipeline.h"

#include "core/context/Settings.h"
#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/CommandTemplates.h"
#include "hw/EndOfValidation.h"
#include "hw/GpuContextState.h"
#include "hw/KernelPort.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/Workarounds.h"
#include "hw/blit/BatchResidency.h"
#include "hw/blit/BlitCommands.h"
#include "hw/detail/HeapPlacement.h"

#include <cstring>

namespace qa {
namespace {

// Room margins.
constexpr uint32_t kRectRelocationsFree = 22;
/// A colour aux operation relocates three fewer addresses.
constexpr uint32_t kColorAuxRelocationsFree = 19;
constexpr uint32_t kRectHeapMargin = 1024;
constexpr uint32_t kRectBatchMargin = 4096;
constexpr uint32_t kRectVertexBytes = 48;

constexpr uint32_t kGatherCommandDwords = 3;
/// Vertex-stage dword 8 bits 26:21: the vertex entry's output read offset.
constexpr uint32_t kVertexReadOffsetShift = 21;
constexpr uint32_t kVertexReadOffsetMask = 0x3Fu << kVertexReadOffsetShift;
/// Geometry-stage dword 7 bit 3.
constexpr uint32_t kGeometryOffBit = 1u << 3;

// Viewports.
constexpr uint32_t kClipViewportDwords = 16;
constexpr uint32_t kClipViewportXMax = 13;
constexpr uint32_t kClipViewportYMax = 15;
constexpr uint32_t kClipViewportAlignment = 64;
constexpr uint32_t kDepthRangeAlignment = 32;

// Multisample dword 1 bits 3:1.
constexpr uint32_t kSampleCountShift = 1;
constexpr uint32_t kSampleCountMask = 7u << kSampleCountShift;
/// Shadow binding-table pointer rows of the VS, HS, DS and GS stages.
constexpr uint32_t kShadowTableRows[4] = {0, 3, 4, 1};

// The render target: a null surface at the platform's first render-target
// entry of the pixel binding table.
constexpr uint32_t kSurfaceStateDwords = 16;
constexpr uint32_t kSurfaceStateAlignment = 64;
constexpr uint32_t kSurfaceTypeShift = 29;
constexpr uint32_t kNullSurfaceType = 7;
constexpr uint32_t kSurfaceAddressDword = 8;
/// The aux mode (dword 6 bits 2:0) and the aux surface's address (dwords
/// 10-11 from bit 12; the low bits, other fields, ride in the delta over a
/// page-aligned address).
constexpr uint32_t kAuxModeDword = 6;
constexpr uint32_t kAuxModeMask = 7;
constexpr uint32_t kAuxAddressDword = 10;
constexpr uint32_t kTargetEntry = 48;
constexpr uint32_t kSoftwareTableEntries = kTargetEntry + 1;
constexpr uint32_t kSoftwareTableAlignment = 32;
constexpr uint32_t kHardwareTableBytes = 512;
constexpr uint32_t kHardwareTableAlignment = 64;
constexpr uint32_t kEditAllBlocks = 0xFFFFu << 16;
constexpr uint32_t kEditIndexShift = 16;
constexpr uint32_t kEditLengthMask = 0x1FF;

// Depth-stencil state.
constexpr uint32_t kBlendDwords = 3;
constexpr uint32_t kBlendAlignment = 64;
constexpr uint32_t kColorCalcDwords = 6;
constexpr uint32_t kColorCalcAlignment = 64;
constexpr uint32_t kPointerOffsetMask = ~0x3Fu;
constexpr uint32_t kDepthWrite = 1u << 0;
constexpr uint32_t kDepthTest = 1u << 1;
constexpr uint32_t kStencilWrite = 1u << 2;
constexpr uint32_t kStencilTest = 1u << 3;
constexpr uint32_t kDepthFunctionShift = 5;
constexpr uint32_t kDepthFunctionMask = 7u << kDepthFunctionShift;
constexpr uint32_t kStencilPassShift = 23;
constexpr uint32_t kStencilPassMask = 7u << kStencilPassShift;
constexpr uint32_t kStencilReplace = 2;
constexpr uint32_t kPixelBlendWritesTarget = 1u << 30;

// Vertex elements: element 0 all zero, elements 1 and 2 the four floats of
// each 16-byte vertex.
constexpr uint32_t kVertexElementsHeader = 0x78090005;
constexpr uint32_t kElementValid = 1u << 25;
constexpr uint32_t kFormatR32G32B32A32Float = 0;
enum ComponentControl : uint32_t { kStoreSource = 1, kStoreZero = 2 };
constexpr uint32_t components(uint32_t c) { return c << 28 | c << 24 | c << 20 | c << 16; }
constexpr uint32_t kRectVertexElements[6] = {
    kElementValid,
    components(kStoreZero),
    kElementValid | kFormatR32G32B32A32Float << 16,
    components(kStoreSource),
    kElementValid | kFormatR32G32B32A32Float << 16,
    components(kStoreSource),
};
constexpr uint32_t kVertexBuffersHeader = 0x78080003;
constexpr uint32_t kVertexPitch = 16;

// Pixel stage.
constexpr uint32_t kForceKillOff = 1;
constexpr uint32_t kForceKillMask = 3;
constexpr uint32_t kPixelShaderValid = 1u << 31;

// The workaround sequence's register load.
constexpr uint32_t kDepthCacheRegister = 0x7000;

// The end.
constexpr uint64_t kRectPipelineDirty = 0x7FFFFFFFFFD083FFull;
constexpr uint64_t kRectFixedFunctionDirty = 0x1FEFE0E;
constexpr uint64_t kRectStreamOutDirty = 0x7E;

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

uint32_t* emitRectTemplate(GpuContextState& gpu, TemplateId id, uint32_t dwords) {
  uint32_t* at = gpu.indirectState.reserveDwords(dwords);
  if (at)
    std::memcpy(at, commandTemplate(id), dwords * sizeof(uint32_t));
  return at;
}

uint32_t* emitRectTemplate(GpuContextState& gpu, TemplateId id) {
  return emitRectTemplate(gpu, id, commandTemplateDwords(id));
}

void emitGather(GpuContextState& gpu, TemplateId gather) {
  if (gpu.indirectState.resourceStreamer)
    emitRectTemplate(gpu, gather, kGatherCommandDwords);
}

void emitPointer(GpuContextState& gpu, TemplateId id, uint32_t value) {
  if (uint32_t* command = emitRectTemplate(gpu, id))
    command[1] = value;
}

void emitStatePointer(GpuContextState& gpu, TemplateId id, uint32_t offset) {
  if (uint32_t* command = emitRectTemplate(gpu, id))
    command[1] = (offset & kPointerOffsetMask) | (command[1] & ~kPointerOffsetMask);
}

uint32_t heapLeft(const IndirectStateBuffer& heap) { return heap.used < heap.capacity ? heap.capacity - heap.used : 0; }

/// A heap test: short at the margin or below, the nearly-full flag set to
/// the result when asked.
bool heapShort(IndirectStateBuffer& heap, bool setFlag) {
  const bool isShort = heapLeft(heap) <= kRectHeapMargin;
  if (setFlag)
    heap.nearlyFull = isShort;
  return isShort;
}

} // namespace

bool rectRoomShort(GpuContextState& gpu, RectRoomTest test) {
  IndirectStateManager& ism = gpu.indirectState;
  const CommandBuffer& cb = gpu.commandBuffer->commandBuffer();
  const bool first = test == RectRoomTest::BeforeFirstSegment || test == RectRoomTest::ColorAuxOperation;
  const uint32_t relocationsFree =
      test == RectRoomTest::ColorAuxOperation ? kColorAuxRelocationsFree : kRectRelocationsFree;
  if (cb.relocationCount > cb.relocationCapacity || cb.relocationCapacity - cb.relocationCount <= relocationsFree)
    return true;
  if (test != RectRoomTest::BetweenLayers && heapShort(ism.dynamicState, first))
    return true;
  if (first && (heapShort(ism.bindingTable, true) || heapShort(ism.surfaceState, true)))
    return true;
  const bool batchShort = ism.batchRoom() <= kRectBatchMargin;
  if (first)
    ism.segment.nearlyFull = batchShort;
  if (batchShort)
    return true;
  const uint32_t vertexLeft =
      ism.internalVertexUsed < ism.internalVertexSize ? ism.internalVertexSize - ism.internalVertexUsed : 0;
  if (test != RectRoomTest::DepthOperation && vertexLeft <= kRectVertexBytes)
    return true;
  return ism.gpuWorkStarted && cb.batchApertureBytes >= cb.batchApertureLimit;
}

void emitRectStatistics(GpuContextState& gpu, bool enable) { emitVfStatistics(gpu, enable); }

void emitRectStageDisables(GpuContextState& gpu) {
  emitGather(gpu, TemplateId::GatherConstantCommandVS);
  emitRectTemplate(gpu, TemplateId::PushConstantCommandVS);
  if (uint32_t* vertex = emitRectTemplate(gpu, TemplateId::VertexShaderCommand))
    vertex[8] = (vertex[8] & ~kVertexReadOffsetMask) | 1u << kVertexReadOffsetShift;
  emitRectTemplate(gpu, TemplateId::VertexFetchCommand);
  emitRectTemplate(gpu, TemplateId::HullShaderCommand);
  emitGather(gpu, TemplateId::GatherConstantCommandHS);
  emitRectTemplate(gpu, TemplateId::PushConstantCommandHS);
  emitRectTemplate(gpu, TemplateId::TessellatorCommand);
  emitRectTemplate(gpu, TemplateId::DomainShaderCommand);
  emitGather(gpu, TemplateId::GatherConstantCommandDS);
  emitRectTemplate(gpu, TemplateId::PushConstantCommandDS);
  if (uint32_t* geometry = emitRectTemplate(gpu, TemplateId::GeometryShaderCommand))
    geometry[7] |= kGeometryOffBit;
  emitGather(gpu, TemplateId::GatherConstantCommandGS);
  emitRectTemplate(gpu, TemplateId::PushConstantCommandGS);
  emitRectTemplate(gpu, TemplateId::StreamOutputCommand);
}

void emitRectSetupCommands(GpuContextState& gpu, bool flatAttribute) {
  emitBlitSetupCommands(gpu, nullptr, false, flatAttribute ? 1u : 0u);
}

void emitRectViewport(GpuContextState& gpu, uint32_t width, uint32_t height) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  uint32_t clip[kClipViewportDwords];
  std::memcpy(clip, commandTemplate(TemplateId::ClipViewportState), sizeof clip);
  const float xMax = float(width ? width - 1 : 0);
  const float yMax = float(height ? height - 1 : 0);
  std::memcpy(&clip[kClipViewportXMax], &xMax, sizeof xMax);
  std::memcpy(&clip[kClipViewportYMax], &yMax, sizeof yMax);
  const uint32_t clipAt = heap::place(heap, clip, sizeof clip, kClipViewportAlignment);
  const uint32_t rangeAt =
      heap::place(heap, commandTemplate(TemplateId::DepthRangeViewportState), 8, kDepthRangeAlignment);
  emitPointer(gpu, TemplateId::ClipViewportPointerCommand, clipAt);
  emitPointer(gpu, TemplateId::DepthRangeViewportPointerCommand, rangeAt);
}

void emitRectPixelConstants(GpuContextState& gpu) {
  emitGather(gpu, TemplateId::GatherConstantCommandPS);
  emitRectTemplate(gpu, TemplateId::PushConstantCommandPS);
}

uint32_t rectSampleExponent(uint32_t samples) {
  switch (samples) {
  case 2:
    return 1;
  case 4:
    return 2;
  case 8:
    return 3;
  case 16:
    return 4;
  default:
    return 0;
  }
}

void emitRectMultisample(GpuContextState& gpu, uint32_t samples, bool tablePointers) {
  if (uint32_t* multisample = emitRectTemplate(gpu, TemplateId::MultisampleCommand))
    multisample[1] = (multisample[1] & ~kSampleCountMask) | rectSampleExponent(samples) << kSampleCountShift;
  if (tablePointers)
    emitRectStageTablePointers(gpu);
}

void emitRectStageTablePointers(GpuContextState& gpu) {
  const ShadowStateBlock& shadow = *gpu.hardware.shadow;
  for (uint32_t row : kShadowTableRows)
    emitDwords(gpu, shadow.bindingTablePointer[row], 2);
}

void emitRectRenderTarget(GpuContextState& gpu, const uint32_t* state, KernelBuffer* buffer) {
  emitRectColorRenderTarget(gpu, state, buffer, nullptr);
}

void emitRectColorRenderTarget(GpuContextState& gpu, const uint32_t* state, KernelBuffer* buffer, KernelBuffer* aux) {
  IndirectStateManager& ism = gpu.indirectState;
  const uint32_t at = heap::place(ism.surfaceState, state, kSurfaceStateDwords * 4, kSurfaceStateAlignment);
  if (at != UINT32_MAX && buffer)
    addResourceToBatch(ism, buffer, true, state[kSurfaceAddressDword], at + kSurfaceAddressDword * 4);
  if (at != UINT32_MAX && aux && (state[kAuxModeDword] & kAuxModeMask) != 0)
    addResourceToBatch(ism, aux, true, state[kAuxAddressDword], at + kAuxAddressDword * 4);
  const TemplateId pointer = TemplateId::BindingTablePointerCommandPS;
  if (ism.resourceStreamer) {
    const uint32_t* editTemplate = commandTemplate(TemplateId::BindingTableEditCommandPS);
    // The length field counts one dword past the entry, sent as zero.
    if (uint32_t* edit = ism.reserveDwords(4)) {
      edit[0] = (editTemplate[0] & ~kEditLengthMask) | 2;
      edit[1] = (editTemplate[1] & 0xFFFFu) | kEditAllBlocks;
      edit[2] = at / 64 | kTargetEntry << kEditIndexShift;
      edit[3] = 0;
    }
    const uint32_t reserved = heap::alignedOffset(ism.bindingTable, ism.bindingTable.used, kHardwareTableAlignment);
    ism.bindingTable.used = reserved + kHardwareTableBytes;
    emitPointer(gpu, pointer, (reserved / 64) << 5);
    return;
  }
  uint32_t table[kSoftwareTableEntries] = {};
  table[kTargetEntry] = at;
  emitPointer(gpu, pointer, heap::place(ism.surfaceState, table, sizeof table, kSoftwareTableAlignment));
}

void emitRectNullRenderTarget(GpuContextState& gpu, const uint32_t* prepared, KernelBuffer* buffer) {
  uint32_t state[kSurfaceStateDwords] = {};
  if (prepared)
    std::memcpy(state, prepared, sizeof state);
  state[0] = (state[0] & ~(7u << kSurfaceTypeShift)) | kNullSurfaceType << kSurfaceTypeShift;
  emitRectRenderTarget(gpu, state, buffer);
}

void emitRectDepthStencilState(GpuContextState& gpu, bool depthTest, bool depthWrite, uint32_t depthFunction,
                               bool stencil, uint8_t stencilMask, uint8_t reference) {
  emitRectStateRecords(gpu, commandTemplate(TemplateId::BlendState)[1] & 0xFu);
  emitRectDepthStencilCommand(gpu, depthTest, depthWrite, depthFunction, stencil, stencilMask, reference);
}

void emitRectBlendState(GpuContextState& gpu, uint32_t channelMask) {
  // Write-disable bits: 3 alpha, 2 red, 1 green, 0 blue; a channel outside
  // the mask (bit 0 R, 1 G, 2 B, 3 A) is not written.
  const uint32_t disabled = (channelMask & 1u ? 0 : 4u) | (channelMask & 2u ? 0 : 2u) |
                            (channelMask & 4u ? 0 : 1u) | (channelMask & 8u ? 0 : 8u);
  emitRectStateRecords(gpu, settings().OGL_cullAtCC ? 0xFu : disabled);
  emitRectDepthStencilCommand(gpu, false, false, 0, false, 0xFF, 0);
}

void emitRectStateRecords(GpuContextState& gpu, uint32_t writeDisables) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  uint32_t blend[kBlendDwords];
  std::memcpy(blend, commandTemplate(TemplateId::BlendState), sizeof blend);
  blend[1] = (blend[1] & ~0xFu) | writeDisables;
  const uint32_t blendAt = heap::place(heap, blend, sizeof blend, kBlendAlignment);
  const uint32_t colorCalcAt =
      heap::place(heap, commandTemplate(TemplateId::ColorCalcState), kColorCalcDwords * 4, kColorCalcAlignment);
  emitStatePointer(gpu, TemplateId::ColorCalcPointerCommand, colorCalcAt);
  emitStatePointer(gpu, TemplateId::BlendStatePointerCommand, blendAt);
  if (uint32_t* pixelBlend = emitRectTemplate(gpu, TemplateId::PixelBlendCommand))
    pixelBlend[1] = writeDisables == 0xFu ? pixelBlend[1] & ~kPixelBlendWritesTarget
                                          : pixelBlend[1] | kPixelBlendWritesTarget;
  emitRectTemplate(gpu, TemplateId::SampleMaskCommandAll);
}

void emitRectDepthStencilCommand(GpuContextState& gpu, bool depthTest, bool depthWrite, uint32_t depthFunction,
                                 bool stencil, uint8_t stencilMask, uint8_t reference) {
  if (uint32_t* ds = emitRectTemplate(gpu, TemplateId::DepthStencilCommand)) {
    ds[1] = (ds[1] & ~(kDepthWrite | kDepthTest | kDepthFunctionMask | kStencilWrite | kStencilTest)) |
            (depthWrite ? kDepthWrite : 0) | (depthTest ? kDepthTest : 0) |
            (depthFunction & 7u) << kDepthFunctionShift;
    if (stencil) {
      ds[1] = (ds[1] & ~kStencilPassMask) | kStencilWrite | kStencilTest | kStencilReplace << kStencilPassShift;
      ds[2] = (ds[2] & 0xFFFFu) | uint32_t(stencilMask) << 24 | uint32_t(stencilMask) << 16;
      ds[3] = (ds[3] & ~0xFF00u) | uint32_t(reference) << 8;
    }
  }
}

void emitRectVertexElements(GpuContextState& gpu, const BlitVertexFetchRecord& record, uint32_t secondOffset) {
  if (uint32_t* at = gpu.indirectState.reserveDwords(7)) {
    at[0] = kVertexElementsHeader;
    std::memcpy(at + 1, kRectVertexElements, sizeof kRectVertexElements);
    at[5] |= secondOffset & 0xFFFu;
  }
  emitVertexFetchResets(gpu, record);
}

bool emitRectWorkaroundFlushes(GpuContextState& gpu) {
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  if (!has(gpu, Workaround::DepthStencilOptimisation) || !shadow.workaroundFlushPending)
    return false;
  emitCacheFlushWithSerial(gpu);
  const bool serialFlush = has(gpu, Workaround::SerialFlushBeforeState);
  if (has(gpu, Workaround::DepthStencilOptimisationFlushes)) {
    if (serialFlush)
      emitSerialStateFlush(gpu);
    if (has(gpu, Workaround::PlainFlushBeforeState))
      emitPipeControl(gpu, kPipeControlEmpty);
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall | kPipeControlVertexFetchInvalidate |
                             kPipeControlCommandStreamerStall);
    if (serialFlush)
      emitSerialStateFlush(gpu);
  } else if (serialFlush) {
    emitSerialStateFlush(gpu);
  }
  if (has(gpu, Workaround::DepthStencilOptimisationStall))
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall);
  if (has(gpu, Workaround::PlainFlushBeforeState))
    emitPipeControl(gpu, kPipeControlEmpty);
  emitPipeControl(gpu, kPipeControlEmpty | kPipeControlStateCacheInvalidate | kPipeControlConstantCacheInvalidate |
                           kPipeControlVertexFetchInvalidate | kPipeControlTextureCacheInvalidate |
                           kPipeControlInstructionCacheInvalidate);
  emitRegisterWrite(gpu, kDepthCacheRegister, kDepthStencilOptimisationOff);
  emitSerialPipeControl(gpu, kPipeControlDepthCacheFlush | kPipeControlRenderTargetFlush | kPipeControlDepthStall |
                                 kPipeControlWriteImmediate);
  shadow.workaroundFlushPending = 0;
  shadow.depthStencilOptimisationOn = 0;
  return true;
}

void emitRectPixelStageOff(GpuContextState& gpu) {
  if (uint32_t* windower = emitRectTemplate(gpu, TemplateId::WindowerCommand))
    windower[1] = (windower[1] & ~kForceKillMask) | kForceKillOff;
  emitRectTemplate(gpu, TemplateId::PixelShaderCommand);
  if (uint32_t* extra = emitRectTemplate(gpu, TemplateId::PixelShaderExtraCommand))
    extra[1] &= ~kPixelShaderValid;
}

void emitRectVertexData(GpuContextState& gpu, const void* vertices, uint32_t bytes, uint32_t pitch) {
  IndirectStateManager& ism = gpu.indirectState;
  const uint32_t offset = ism.internalVertexUsed;
  if (ism.internalVertexMapping && offset + bytes <= ism.internalVertexSize) {
    std::memcpy(ism.internalVertexMapping + offset, vertices, bytes);
    ism.internalVertexUsed += bytes;
  }
  if (uint32_t* at = ism.reserveDwords(5)) {
    at[0] = kVertexBuffersHeader;
    at[1] = (commandTemplate(TemplateId::VertexBufferState)[0] & ~0xFFFu) | pitch;
    at[2] = at[3] = 0;
    referenceBuffer(gpu, at + 2, ism.internalVertexBuffer, offset, false);
    at[4] = bytes;
  }
}

void emitRectVertices48(GpuContextState& gpu, const float (&vertices)[12]) {
  emitRectVertexData(gpu, vertices, sizeof vertices, kVertexPitch);
}

void emitRectPrimitive(GpuContextState& gpu, const RectPipelineLinks& links) {
  emitBlitPrimitive(gpu, {links.preemptionVertexCounter, &links.vertexFetch, links.registerResetPending});
}

void leaveRectStateDirty(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  hw.dirty.pipelineDirty |= kRectPipelineDirty;
  hw.dirty.fixedFunctionDirty |= kRectFixedFunctionDirty;
  hw.dirty.streamOutDirty = (hw.dirty.streamOutDirty & 1) | kRectStreamOutDirty;
  ShadowStateBlock& shadow = *hw.shadow;
  for (StageMarkers& markers : shadow.markers) {
    markers.bindingTable = -1;
    markers.sampler = -1;
    markers.other[0] = -1;
  }
  for (auto& edit : shadow.bindingTableEdit)
    edit[1] = (edit[1] & ~kBindingTableBlockClearMask) | kBindingTableBlockClearAll << kBindingTableBlockClearShift;
  shadow.renderTargetsInFragmentTable = 0;
}

void endRectPipeline(GpuContextState& gpu) {
  leaveRectStateDirty(gpu);
  gpu.commandBuffer->commandBuffer().BatchSerial += 1;
  emitRectStatistics(gpu, true);
  const SettingsValues& s = settings();
  if (s.OGL_flushCommandBufferPerPrimitive)
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  if (s.OGL_finishPerPrimitive)
    submitContextBatch(gpu, FlushBindings{}, kFlushFinishPerPrimitive);
}

} // namespace qa
