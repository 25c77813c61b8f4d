//===- hw/rectops/RectPipeline.cpp - The frame every rectangle pipeline shares ===//
#include "hw/rectops/RectPipeline.h"

#include "core/context/Settings.h"
#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/CommandTemplates.h"
#include "hw/DepthStencilState.h"
#include "hw/EndOfValidation.h"
#include "hw/GpuContextState.h"
#include "hw/KernelPort.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/SurfaceRecords.h"
#include "hw/Workarounds.h"
#include "hw/blit/BatchResidency.h"
#include "hw/blit/BlitHazards.h"
#include "hw/blit/BlitCommands.h"
#include "hw/detail/HeapPlacement.h"
#include "memory/ResourceInfoAccessors.h"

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

// Set-up.
constexpr uint32_t kClipGuardBand = 1u << 9;
constexpr uint32_t kClipCullShift = 13;
constexpr uint32_t kClipCullMask = 7u << kClipCullShift;
constexpr uint32_t kClipCullBoth = 3;
constexpr uint32_t kClipEarlyCull = 1u << 31;
constexpr uint32_t kStripsViewportTransform = 1u << 1;
constexpr uint32_t kRasterScissor = 1u << 1;
constexpr uint32_t kRasterMirroredBit = 1u << 2;
constexpr uint32_t kRasterCullMask = 3u << 16;
constexpr uint32_t kRasterMirrorRegister = 0xE100;
constexpr uint32_t kRasterMirrorOn = 0x04000400;
constexpr uint32_t kRasterMirrorOff = 0x04000000;
/// Attribute set-up dword 1: bits 29 and 28, the output count (27:22), the
/// read length (15:11) and the read offset (10:5).
constexpr uint32_t kSetupFixedBits = 1u << 29 | 1u << 28;
constexpr uint32_t kSetupCountShift = 22;
constexpr uint32_t kSetupCountMask = 0x3Fu << kSetupCountShift;
constexpr uint32_t kSetupLengthShift = 11;
constexpr uint32_t kSetupLengthMask = 0x1Fu << kSetupLengthShift;
constexpr uint32_t kSetupOffsetShift = 5;
constexpr uint32_t kSetupOffsetMask = 0x3Fu << kSetupOffsetShift;
constexpr uint32_t kSetupFlatBoth = 3;
constexpr uint32_t kSetupDword4Bits = 0xF;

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
constexpr uint32_t kLinearTileMode = 3;
constexpr uint32_t kBindingsPerRenderFlush = 16;
constexpr uint32_t kRenderTargetTypeRegister = 0x7010;
constexpr uint32_t kTargetType3D = 0x20002000;
constexpr uint32_t kTargetTypeOther = 0x20000000;
constexpr uint32_t kSurfaceAddressDword = 8;
/// The aux mode (dword 6 bits 2:0) and the aux surface's address (dwords
/// 10-11 from bit 12; the low bits, other fields, ride in the delta over a
/// page-aligned address).
constexpr uint32_t kAuxModeLowBits = 3;
constexpr uint32_t kAuxAddressDword = 10;
constexpr uint32_t kTargetEntry = 48;
// The software table ends with the target's entry, so it has 49 entries, or 196 bytes, and the 48
// before the target are zero.
constexpr uint32_t kSoftwareTableEntries = kTargetEntry + 1;
constexpr uint32_t kSoftwareTableAlignment = 32;
constexpr uint32_t kHardwareTableBytes = 512;
constexpr uint32_t kHardwareTableAlignment = 64;
constexpr uint32_t kEditAllBlocks = 0xFFFFu << 16;
constexpr uint32_t kEditIndexShift = 16;
constexpr uint32_t kEditLengthMask = 0x1FF;

// Blend and depth-stencil state.
constexpr uint32_t kFullBlendDwords = 17;
constexpr uint32_t kShortBlendDwords = 3;
constexpr uint32_t kBlendAlignment = 128;
constexpr uint32_t kColorCalcDwords = 6;
constexpr uint32_t kColorCalcAlignment = 64;
constexpr uint32_t kPointerOffsetMask = ~0x3Fu;
constexpr uint32_t kWriteDisableMask = 0xF;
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

/// A pixel-blend field and where the blend record holds it: the record's
/// header dword or render target 0's first dword.
enum class BlendSource : uint8_t { Header, Entry };
// One row moves a field of width bits from sourceShift in the source dword to shift in the
// pixel-blend dword. rectPixelBlendDword walks the table, so the pixel-blend command cannot drift
// from the blend record it is derived from.
struct PixelBlendField {
  uint8_t shift;
  uint8_t width;
  BlendSource source;
  uint8_t sourceShift;
};
constexpr PixelBlendField kPixelBlendFields[] = {
    {31, 1, BlendSource::Header, 31}, // alpha to coverage
    {29, 1, BlendSource::Entry, 31},  // blend enable
    {24, 5, BlendSource::Entry, 13},  // source alpha factor
    {19, 5, BlendSource::Entry, 8},   // destination alpha factor
    {14, 5, BlendSource::Entry, 26},  // source colour factor
    {9, 5, BlendSource::Entry, 21},   // destination colour factor
    {8, 1, BlendSource::Header, 27},  // alpha test
    {7, 1, BlendSource::Header, 30},  // independent alpha blend
};

// Vertex elements: element 0 all zero, elements 1 and 2 the vertex's first
// 16 bytes, element 3 its second.
constexpr uint32_t kVertexElementsHeader = 0x78090000;
constexpr uint32_t kElementValid = 1u << 25;
constexpr uint32_t kFormatR32G32B32A32Float = 0;
enum ComponentControl : uint32_t { kStoreSource = 1, kStoreZero = 2 };
constexpr uint32_t components(uint32_t c) { return c << 28 | c << 24 | c << 20 | c << 16; }
// Each pair is one element: the first dword holds the valid bit, the format and the byte offset,
// the second the component controls. Elements 1 and 2 both read offset 0, and element 3 reads
// offset 16, which exists only in 32-byte vertices. A three-element layout copies just the first
// six dwords.
constexpr uint32_t kRectVertexElements[8] = {
    kElementValid | kFormatR32G32B32A32Float << 16,      components(kStoreZero),
    kElementValid | kFormatR32G32B32A32Float << 16,      components(kStoreSource),
    kElementValid | kFormatR32G32B32A32Float << 16,      components(kStoreSource),
    kElementValid | kFormatR32G32B32A32Float << 16 | 16, components(kStoreSource),
};
constexpr uint32_t kVertexInstancingDwords = 3;
constexpr uint32_t kVertexBuffersHeader = 0x78080003;
constexpr uint32_t kVertexPitch = 16;
constexpr uint32_t kTwoAttributePitch = 32;

// Pixel stage.
constexpr uint32_t kForceKillOff = 1;
constexpr uint32_t kForceKillMask = 3;
constexpr uint32_t kPixelShaderValid = 1u << 31;

// Depth-buffer commands: the address dword and the HiZ pitches.
constexpr uint32_t kDepthAddressDword = 2;
constexpr uint32_t kHizPitchMask = 0x1FFFF;
constexpr uint32_t kHizArrayPitchMask = 0x7FFF;
constexpr uint32_t kRectDbStencilBufferEnable = 1u << 31;
// The depth-buffer command's fields.
constexpr uint32_t kRectDbDepthSurfaceTypeShift = 29;
constexpr uint32_t kRectDbDepthSurfaceTypeMask = 7u << kRectDbDepthSurfaceTypeShift;
constexpr uint32_t kRectDbDepthWriteEnable = 1u << 28;
constexpr uint32_t kRectDbDepthStencilWriteEnable = 1u << 27;
constexpr uint32_t kRectDbDepthHizEnable = 1u << 22;
constexpr uint32_t kRectDbDepthFormatShift = 18;
constexpr uint32_t kRectDbDepthFormatMask = 7u << kRectDbDepthFormatShift;
/// The format code of a depth buffer that holds no depth.
constexpr uint32_t kRectDbDepthFormatStencilOnly = 3;
constexpr uint32_t kRectDbDepthPitchMask = 0x3FFFF;
constexpr uint32_t kRectDbDepthHeightShift = 18;
constexpr uint32_t kRectDbDepthWidthShift = 4;
constexpr uint32_t kRectDbDepthExtentMask = 0x3FFF;
constexpr uint32_t kRectDbDepthFirstLayerShift = 10;
constexpr uint32_t kRectDbDepthFirstLayerMask = 0x7FFu << kRectDbDepthFirstLayerShift;

// The workaround sequence's register load.
constexpr uint32_t kDepthCacheRegister = 0x7000;

// The end.
constexpr uint64_t kRectPipelineDirty = 0x7FFFFFFFFFD083FFull;
constexpr uint64_t kRectFixedFunctionDirty = 0x1FEFE0E;
constexpr uint64_t kRectStreamOutDirty = 0x7E;

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

// The returned pointer is the command's place in the batch, so callers edit the dwords there after
// the copy. It is null when no room could be reserved, and callers that edit test it first. The
// template must hold at least the requested number of dwords.
uint32_t* emitRectTemplate(GpuContextState& gpu, TemplateId id, uint32_t dwords) {
  uint32_t* at = gpu.indirectState.reserveDwords(dwords);
  if (at)
    std::memcpy(at, commandTemplate(id), dwords * sizeof(uint32_t));
  return at;
}

uint32_t* emitRectTemplate(GpuContextState& gpu, TemplateId id) {
  return emitRectTemplate(gpu, id, commandTemplateDwords(id));
}

// The gather commands go out only while the resource streamer is on; the push-constant commands
// that accompany them are sent either way.
void emitGather(GpuContextState& gpu, TemplateId gather) {
  if (gpu.indirectState.resourceStreamer)
    emitRectTemplate(gpu, gather, kGatherCommandDwords);
}

void emitPointer(GpuContextState& gpu, TemplateId id, uint32_t value) {
  if (uint32_t* command = emitRectTemplate(gpu, id))
    command[1] = value;
}

// Keeps the template's low six bits, which a 64-byte-aligned offset leaves free: offset 0x1240
// over a template value ending in 1 becomes 0x1241. emitPointer, by contrast, replaces the whole
// dword.
void emitStatePointer(GpuContextState& gpu, TemplateId id, uint32_t offset) {
  if (uint32_t* command = emitRectTemplate(gpu, id))
    command[1] = (offset & kPointerOffsetMask) | (command[1] & ~kPointerOffsetMask);
}

// An overfull heap counts as having 0 bytes left; a plain subtraction would wrap to a huge
// unsigned value and pass the room test.
uint32_t heapLeft(const IndirectStateBuffer& heap) { return heap.used < heap.capacity ? heap.capacity - heap.used : 0; }

/// A heap test: short at the margin or below, the nearly-full flag set to
/// the result when asked.
bool heapShort(IndirectStateBuffer& heap, bool setFlag) {
  // Exactly 1024 bytes left is still short; 1025 is enough. The flag is written for both outcomes,
  // so a passing test clears an earlier mark.
  const bool isShort = heapLeft(heap) <= kRectHeapMargin;
  if (setFlag)
    heap.nearlyFull = isShort;
  return isShort;
}

} // namespace

// Tells the caller whether the open batch lacks room for the coming rectangle, with the set of
// tests depending on the operation. The tests stop at the first shortage, so the nearly-full flags
// of heaps further down keep their previous values.
bool rectRoomShort(GpuContextState& gpu, RectRoomTest test) {
  IndirectStateManager& ism = gpu.indirectState;
  const CommandBuffer& cb = gpu.commandBuffer->commandBuffer();
  // These two modes also test the binding-table and surface-state heaps, and they are the ones
  // that update the nearly-full flags.
  const bool first = test == RectRoomTest::BeforeFirstSegment || test == RectRoomTest::ColorAuxOperation;
  const uint32_t relocationsFree =
      test == RectRoomTest::ColorAuxOperation ? kColorAuxRelocationsFree : kRectRelocationsFree;
  // The first comparison guards the subtraction against wrapping. With the margin of 22, exactly
  // 22 free relocations is short and 23 is enough.
  if (cb.relocationCount > cb.relocationCapacity || cb.relocationCapacity - cb.relocationCount <= relocationsFree)
    return true;
  // Between layers the dynamic-state heap is not tested again.
  if (test != RectRoomTest::BetweenLayers && heapShort(ism.dynamicState, first))
    return true;
  if (first && (heapShort(ism.bindingTable, true) || heapShort(ism.surfaceState, true)))
    return true;
  // The result is stored in the segment's flag before the return, so the flag is right for a short
  // batch and for one with room.
  const bool batchShort = ism.batchRoom() <= kRectBatchMargin;
  if (first)
    ism.segment.nearlyFull = batchShort;
  if (batchShort)
    return true;
  // Clamped like heapLeft. A depth operation skips this test; for the others exactly 48 bytes left
  // is short.
  const uint32_t vertexLeft =
      ism.internalVertexUsed < ism.internalVertexSize ? ism.internalVertexSize - ism.internalVertexUsed : 0;
  if (test != RectRoomTest::DepthOperation && vertexLeft <= kRectVertexBytes)
    return true;
  // A full working set counts only once GPU work has started in the batch. Before that, the byte
  // total alone does not make the batch short.
  return ism.gpuWorkStarted && cb.batchApertureBytes >= cb.batchApertureLimit;
}

void emitRectStatistics(GpuContextState& gpu, bool enable) { emitVfStatistics(gpu, enable); }

namespace {

/// The hull, tessellator and domain stages off; the topology filter
/// after the hull command when asked.
void emitHullAndDomainOff(GpuContextState& gpu, bool topologyFilter) {
  // All commands go out as their templates have them. The topology filter has a fixed place
  // directly after the hull command, which is why it is a parameter here and not a separate call.
  emitRectTemplate(gpu, TemplateId::HullShaderCommand);
  if (topologyFilter)
    emitRectTemplate(gpu, TemplateId::TopologyFilterCommand);
  emitGather(gpu, TemplateId::GatherConstantCommandHS);
  emitRectTemplate(gpu, TemplateId::PushConstantCommandHS);
  emitRectTemplate(gpu, TemplateId::TessellatorCommand);
  emitRectTemplate(gpu, TemplateId::DomainShaderCommand);
  emitGather(gpu, TemplateId::GatherConstantCommandDS);
  emitRectTemplate(gpu, TemplateId::PushConstantCommandDS);
}

bool rectGate(const GpuContextState& gpu, BlitWorkaround w) {
  return hasBlitWorkaround(gpu.indirectState.waTable, w);
}

} // namespace

void emitRectStageDisables(GpuContextState& gpu) {
  // On platforms with this workaround the recorded hull instance and enable values are zeroed
  // ahead of the hull command. emitRectAllStagesOff sends the same commands but leaves the two
  // records alone.
  if (rectGate(gpu, BlitWorkaround::HullInstancingForgotten)) {
    gpu.hardware.stageCommands.hullLastInstance = 0;
    gpu.hardware.stageCommands.hullLastEnable = 0;
  }
  emitHullAndDomainOff(gpu, true);
}

void emitRectVertexStageOff(GpuContextState& gpu) {
  emitGather(gpu, TemplateId::GatherConstantCommandVS);
  emitRectTemplate(gpu, TemplateId::PushConstantCommandVS);
  // The read offset becomes 1 whatever the template holds, while the other bits of dword 8 are
  // kept.
  if (uint32_t* vertex = emitRectTemplate(gpu, TemplateId::VertexShaderCommand))
    vertex[8] = (vertex[8] & ~kVertexReadOffsetMask) | 1u << kVertexReadOffsetShift;
  emitRectTemplate(gpu, TemplateId::VertexFetchCommand);
}

void emitRectGeometryStageOff(GpuContextState& gpu) {
  if (uint32_t* geometry = emitRectTemplate(gpu, TemplateId::GeometryShaderCommand))
    geometry[7] |= kGeometryOffBit;
  emitGather(gpu, TemplateId::GatherConstantCommandGS);
  emitRectTemplate(gpu, TemplateId::PushConstantCommandGS);
  emitRectTemplate(gpu, TemplateId::StreamOutputCommand);
}

// Sends the stages in pipeline order: vertex, hull to domain, then geometry with stream output.
// The hull records are not reset on this path, even on platforms where emitRectStageDisables
// resets them.
void emitRectAllStagesOff(GpuContextState& gpu, bool topologyFilter) {
  emitRectVertexStageOff(gpu);
  emitHullAndDomainOff(gpu, topologyFilter);
  emitRectGeometryStageOff(gpu);
}

void emitRectSetupCommands(GpuContextState& gpu, bool twoAttributes) {
  const SettingsValues& s = settings();
  if (uint32_t* clip = emitRectTemplate(gpu, TemplateId::ClipCommand)) {
    // This is the same bit 9 of clip dword 2 that buildPixelDrawClip sets to turn the perspective
    // divide off.
    clip[2] |= kClipGuardBand;
    // Either setting forces mode 3 into bits 15:13 and sets bit 31, the same edit
    // buildPixelDrawClip makes for its cull option.
    if (s.OGL_cullCLnoVS || s.OGL_cullAtCL)
      clip[2] = (clip[2] & ~kClipCullMask) | kClipCullBoth << kClipCullShift | kClipEarlyCull;
  }
  if (uint32_t* strips = emitRectTemplate(gpu, TemplateId::PrimitiveSetupCommand))
    strips[1] &= ~kStripsViewportTransform;
  if (uint32_t* raster = emitRectTemplate(gpu, TemplateId::RasterCommand)) {
    // These rectangles run without the scissor, unlike the pixel draws, whose raster command keeps
    // the template's scissor bit.
    raster[1] &= ~kRasterScissor;
    if (s.OGL_cullAtSF)
      raster[1] &= ~kRasterCullMask;
  }
  // The register repeats bit 2 of the raster dword. It can be read from the template because the
  // edits above touch only bit 1 and bits 17:16.
  if (rectGate(gpu, BlitWorkaround::RasterRegisterMirror))
    emitRegisterWrite(gpu, kRasterMirrorRegister,
                      commandTemplate(TemplateId::RasterCommand)[1] & kRasterMirroredBit ? kRasterMirrorOn
                                                                                          : kRasterMirrorOff);
  if (uint32_t* setup = emitRectTemplate(gpu, TemplateId::AttributeSetupCommand)) {
    const bool positionAttribute = has(gpu, Workaround::RectPositionAttribute);
    // Three cases come out of these two lines. Two attributes give count 2 at offset 1, whatever
    // the platform. Otherwise the position workaround gives count 1 at offset 0, and without it
    // count 0 at offset 1. The read length is one row in each case.
    const uint32_t count = twoAttributes ? 2 : positionAttribute ? 1 : 0;
    const uint32_t offset = twoAttributes || !positionAttribute ? 1 : 0;
    setup[1] = (setup[1] & ~(kSetupCountMask | kSetupLengthMask | kSetupOffsetMask)) | kSetupFixedBits |
               count << kSetupCountShift | 1u << kSetupLengthShift | offset << kSetupOffsetShift;
    // Bits 0 and 1 make both possible attributes flat. The four bits set in dword 4 are the 2-bit
    // component fields of the same two attributes, in the layout buildPixelDrawAttributeCommands
    // uses.
    setup[3] = kSetupFlatBoth;
    setup[4] |= kSetupDword4Bits;
  }
  emitRectTemplate(gpu, TemplateId::AttributeSwizzleCommand);
}

// Places the clip viewport and the depth range in the dynamic-state heap, each ahead of its
// pointer command because the command needs the heap offset. The limits are returned so that the
// caller can use the same values.
RectViewportMax emitRectViewport(GpuContextState& gpu, uint32_t width, uint32_t height) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  uint32_t clip[kClipViewportDwords];
  std::memcpy(clip, commandTemplate(TemplateId::ClipViewportState), sizeof clip);
  // The limits are the last pixel's coordinates, so a width of 1920 gives 1919. A size of 0 gives
  // 0, where an unsigned subtraction would wrap.
  const RectViewportMax max{float(width ? width - 1 : 0), float(height ? height - 1 : 0)};
  std::memcpy(&clip[kClipViewportXMax], &max.x, sizeof max.x);
  std::memcpy(&clip[kClipViewportYMax], &max.y, sizeof max.y);
  const uint32_t clipAt = heap::place(heap, clip, sizeof clip, kClipViewportAlignment);
  emitPointer(gpu, TemplateId::ClipViewportPointerCommand, clipAt);
  const uint32_t rangeAt =
      heap::place(heap, commandTemplate(TemplateId::DepthRangeViewportState), 8, kDepthRangeAlignment);
  emitPointer(gpu, TemplateId::DepthRangeViewportPointerCommand, rangeAt);
  return max;
}

void emitRectPixelConstants(GpuContextState& gpu) {
  emitGather(gpu, TemplateId::GatherConstantCommandPS);
  emitRectTemplate(gpu, TemplateId::PushConstantCommandPS);
}

// The base-2 logarithm of the sample count, as the multisample command wants it. Counts not
// listed, including 0 and 1, are treated as single-sampled.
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
  // Eight samples give exponent 3, written as 6 in bits 3:1; the template's other bits stay.
  if (uint32_t* multisample = emitRectTemplate(gpu, TemplateId::MultisampleCommand))
    multisample[1] = (multisample[1] & ~kSampleCountMask) | rectSampleExponent(samples) << kSampleCountShift;
  if (tablePointers)
    emitRectStageTablePointers(gpu);
}

// Sends the two-dword pointer commands of the vertex, hull, domain and geometry stages again as
// the shadow holds them. The pixel stage is not among the rows: its pointer is sent when the
// render target is bound.
void emitRectStageTablePointers(GpuContextState& gpu) {
  const ShadowStateBlock& shadow = *gpu.hardware.shadow;
  for (uint32_t row : kShadowTableRows)
    emitDwords(gpu, shadow.bindingTablePointer[row], 2);
}

namespace {

/// The platform's compressed-surface bit, in \p state when its format
/// needs it.
void markCompressedTarget(const GpuContextState& gpu, SurfaceState& state) {
  if (rectGate(gpu, BlitWorkaround::CompressedSurfaceBit) && blitFormatNeedsCompressedBit(state.format()))
    state.set(SurfaceField::AuxSamplingBit, 1);
}

/// Flushes the render cache before every 17th binding where the platform
/// asks for it.
void countRectBinding(GpuContextState& gpu) {
  if (!rectGate(gpu, BlitWorkaround::RenderFlushEverySeventeenTables))
    return;
  // The count lives in the shadow block, so it carries over from one rectangle to the next.
  // Bindings 1 to 16 pass; the 17th flushes first and restarts the count at 1, which stands for
  // that binding itself.
  uint32_t& count = gpu.hardware.shadow->pixelBindingTablePointerCount;
  if (++count <= kBindingsPerRenderFlush)
    return;
  emitPipeControl(gpu, kPipeControlEmpty | kPipeControlRenderTargetFlush);
  count = 1;
}

void emitTargetTypeRegister(GpuContextState& gpu, const SurfaceState& state) {
  if (has(gpu, Workaround::RenderTargetTypeRegister))
    emitRegisterWrite(gpu, kRenderTargetTypeRegister,
                      state.get(SurfaceField::SurfaceType) == kSurfaceType3D ? kTargetType3D : kTargetTypeOther);
}

// Says whether a binding also writes the target-type register. The plain and null targets do not;
// the layer and aux variants do, on platforms that need it.
enum class TargetRegister : uint8_t { None, Type };

/// The common steps: the state placed (with the compressed bit), the
/// buffer and aux relocated, the register write, the binding table and
/// its pointer.
void bindRectTarget(GpuContextState& gpu, SurfaceState state, KernelBuffer* buffer, KernelBuffer* aux,
                    TargetRegister reg) {
  // The bit has to be set before the state is copied into the heap. The state arrived by value, so
  // this mark does not reach the caller's copy.
  markCompressedTarget(gpu, state);
  IndirectStateManager& ism = gpu.indirectState;
  // Relocations name the heap copy, not the local one: the surface address is dword 8, so its
  // relocation points 32 bytes past the placed state. UINT32_MAX means the state was not placed,
  // and then there is nothing to relocate.
  const uint32_t at = heap::place(ism.surfaceState, state.dwords, kSurfaceStateDwords * 4, kSurfaceStateAlignment);
  if (at != UINT32_MAX && buffer)
    addResourceToBatch(ism, buffer, true, state.dwords[kSurfaceAddressDword], at + kSurfaceAddressDword * 4);
  // Only the low two bits of the three-bit aux mode are compared, so modes 1 and 5 both relocate
  // the aux surface. The address dword's current value goes along as the delta, which preserves
  // the other fields held in its low bits.
  if (at != UINT32_MAX && aux && (state.get(SurfaceField::AuxMode) & kAuxModeLowBits) == 1)
    addResourceToBatch(ism, aux, true, state.dwords[kAuxAddressDword], at + kAuxAddressDword * 4);
  if (reg == TargetRegister::Type)
    emitTargetTypeRegister(gpu, state);
  uint32_t pointer = 0;
  // With the resource streamer the target's entry is written by an edit command and a hardware
  // table is reserved in the binding-table heap. Without it a complete table is built here and
  // placed in the surface-state heap.
  if (ism.resourceStreamer) {
    const uint32_t* editTemplate = commandTemplate(TemplateId::BindingTableEditCommandPS);
    // The length field counts one dword past the entry, sent as zero.
    if (uint32_t* edit = ism.reserveDwords(4)) {
      edit[0] = (editTemplate[0] & ~kEditLengthMask) | 2;
      edit[1] = (editTemplate[1] & 0xFFFFu) | kEditAllBlocks;
      // The entry is given in units of 64 bytes, which loses nothing because the state was placed
      // on a 64-byte boundary.
      edit[2] = at / 64 | kTargetEntry << kEditIndexShift;
      edit[3] = 0;
    }
    // Claims 512 bytes after aligning to 64. The pointer field counts 64-byte units from bit 5, so
    // a table at byte 1024 is unit 16 and gives 512.
    const uint32_t reserved = heap::alignedOffset(ism.bindingTable, ism.bindingTable.used, kHardwareTableAlignment);
    ism.bindingTable.used = reserved + kHardwareTableBytes;
    pointer = (reserved / 64) << 5;
  } else {
    uint32_t table[kSoftwareTableEntries] = {};
    table[kTargetEntry] = at;
    pointer = heap::place(ism.surfaceState, table, sizeof table, kSoftwareTableAlignment);
  }
  // Counted before the pointer command goes out, so that a due flush lands ahead of the binding it
  // is meant to precede.
  countRectBinding(gpu);
  emitPointer(gpu, TemplateId::BindingTablePointerCommandPS, pointer);
}

} // namespace

void bindRectRenderTarget(GpuContextState& gpu, KernelBuffer* buffer, SurfaceState& state) {
  // Sets the bit in the caller's own state, which therefore still carries it after the call;
  // bindRectTarget then marks its copy, with the same result.
  markCompressedTarget(gpu, state);
  bindRectTarget(gpu, state, buffer, nullptr, TargetRegister::None);
}

void bindRectRenderTargetLayer(GpuContextState& gpu, KernelBuffer* buffer, KernelBuffer* aux, SurfaceState& state,
                               uint32_t layer) {
  // The layer is written into the caller's state and stays there, so a loop over layers can pass
  // the same state again and have just this field replaced.
  state.set(SurfaceField::MinArrayElement, layer);
  markCompressedTarget(gpu, state);
  bindRectTarget(gpu, state, buffer, aux, TargetRegister::Type);
}

void bindRectNullRenderTarget(GpuContextState& gpu, const SurfaceState* unrotated, KernelBuffer* buffer) {
  // Works on a copy, so the caller's state stays a real surface. Fields other than the type, and
  // the tile mode under the workaround, are taken over from it, or are zero without one. A buffer
  // that is passed is still relocated.
  SurfaceState state{};
  if (unrotated)
    state = *unrotated;
  state.set(SurfaceField::SurfaceType, kSurfaceTypeNull);
  if (has(gpu, Workaround::RectNullTargetLinear))
    state.set(SurfaceField::TileMode, kLinearTileMode);
  bindRectTarget(gpu, state, buffer, nullptr, TargetRegister::None);
}

void bindRectRenderTargetWithAux(GpuContextState& gpu, SurfaceState& state, KernelBuffer* buffer, KernelBuffer* aux) {
  markCompressedTarget(gpu, state);
  bindRectTarget(gpu, state, buffer, aux, TargetRegister::Type);
}

uint32_t rectDrawBufferChannels(const RectDrawBufferMasks& masks, uint32_t index) {
  // Without separate masks, or for an index of 8 or more, mask 0 applies. Only the four channel
  // bits are returned.
  return masks.channels[masks.multipleDrawBuffers && index < 8 ? index : 0] & kWriteDisableMask;
}

uint32_t rectPixelBlendDword(uint32_t header, uint32_t entry) {
  uint32_t dword = commandTemplate(TemplateId::PixelBlendCommand)[1];
  for (const PixelBlendField& f : kPixelBlendFields) {
    // For the source alpha factor, width 5 and shift 24 give a mask over bits 28:24, and entry
    // bits 17:13 move there. The shift binds before the mask, so neighbouring bits of the source
    // dword are cut off and cannot spill into other fields.
    const uint32_t mask = ((1u << f.width) - 1) << f.shift;
    const uint32_t from = f.source == BlendSource::Header ? header : entry;
    dword = (dword & ~mask) | ((from >> f.sourceShift) << f.shift & mask);
  }
  // The target counts as written while at least one of the four write-disable bits is clear; a low
  // nibble of 0xF clears the bit even if the template has it set.
  const bool writesTarget = (entry & kWriteDisableMask) != kWriteDisableMask;
  return writesTarget ? dword | kPixelBlendWritesTarget : dword & ~kPixelBlendWritesTarget;
}

namespace {

void emitPixelBlend(GpuContextState& gpu, uint32_t header, uint32_t entry) {
  if (uint32_t* pixelBlend = emitRectTemplate(gpu, TemplateId::PixelBlendCommand))
    pixelBlend[1] = rectPixelBlendDword(header, entry);
}

/// Write-disable bits (3 alpha, 2 red, 1 green, 0 blue) of the channels a
/// mask (bit 0 R, 1 G, 2 B, 3 A) leaves out.
uint32_t writeDisablesOf(uint32_t channelMask) {
  // A mask of 1, red only, gives 0xB: green, blue and alpha disabled.
  return (channelMask & 1u ? 0 : 4u) | (channelMask & 2u ? 0 : 2u) | (channelMask & 4u ? 0 : 1u) |
         (channelMask & 8u ? 0 : 8u);
}

// The debug setting outranks writeAll: with it on, all four channels are disabled whatever the
// mask says.
uint32_t rectWriteDisables(uint32_t channelMask, bool writeAll) {
  return settings().OGL_cullAtCC ? kWriteDisableMask : writeAll ? 0 : writeDisablesOf(channelMask);
}

} // namespace

// Gives the answer that emitRectBlendStateForMask later reports through someChannelMasked, without
// emitting anything. Both use rectWriteDisables, so the two agree as long as the settings do not
// change in between.
bool rectBlendMasksChannel(uint32_t channelMask, bool writeAll) { return rectWriteDisables(channelMask, writeAll) != 0; }

// Places a full blend record whose target 0 carries the mask, then sends its pointer and a
// pixel-blend command made from the same two dwords, so that both descriptions of the target
// match. The entries of targets 1 to 7 stay as in the template.
void emitRectBlendStateForMask(GpuContextState& gpu, uint32_t channelMask, bool writeAll, bool& someChannelMasked) {
  const uint32_t disabled = rectWriteDisables(channelMask, writeAll);
  someChannelMasked = disabled != 0;
  uint32_t blend[kFullBlendDwords];
  std::memcpy(blend, commandTemplate(TemplateId::BlendState), sizeof blend);
  blend[1] = (blend[1] & ~kWriteDisableMask) | disabled;
  const uint32_t blendAt = heap::place(gpu.indirectState.dynamicState, blend, sizeof blend, kBlendAlignment);
  emitStatePointer(gpu, TemplateId::BlendStatePointerCommand, blendAt);
  emitPixelBlend(gpu, blend[0], blend[1]);
}

void emitRectBlendStateForDrawBuffer(GpuContextState& gpu, const RectDrawBufferMasks& masks, uint32_t index,
                                     bool writeAll, bool& someChannelMasked) {
  emitRectBlendStateForMask(gpu, rectDrawBufferChannels(masks, index), writeAll, someChannelMasked);
}

// Sends colour-calculator, depth-stencil and sample-mask state unedited from the templates. Blend
// state is not included and comes from emitRectBlendStateForMask.
void emitRectColorTargetState(GpuContextState& gpu) {
  const uint32_t colorCalcAt = heap::place(gpu.indirectState.dynamicState, commandTemplate(TemplateId::ColorCalcState),
                                           kColorCalcDwords * 4, kColorCalcAlignment);
  emitStatePointer(gpu, TemplateId::ColorCalcPointerCommand, colorCalcAt);
  emitRectTemplate(gpu, TemplateId::DepthStencilCommand);
  emitRectTemplate(gpu, TemplateId::SampleMaskCommandAll);
}

void emitRectDepthStencilState(GpuContextState& gpu, bool depthTest, bool depthWrite, uint32_t depthFunction,
                               bool stencil, uint8_t stencilMask, uint8_t reference) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  const uint32_t* blend = commandTemplate(TemplateId::BlendState);
  // Only the header and target 0's entry are placed, 12 bytes, since this path edits no write
  // masks.
  const uint32_t blendAt = heap::place(heap, blend, kShortBlendDwords * 4, kBlendAlignment);
  const uint32_t colorCalcAt =
      heap::place(heap, commandTemplate(TemplateId::ColorCalcState), kColorCalcDwords * 4, kColorCalcAlignment);
  emitStatePointer(gpu, TemplateId::ColorCalcPointerCommand, colorCalcAt);
  emitStatePointer(gpu, TemplateId::BlendStatePointerCommand, blendAt);
  if (uint32_t* ds = emitRectTemplate(gpu, TemplateId::DepthStencilCommand)) {
    // The function is cut to three bits so that a larger value cannot reach the neighbouring
    // fields. Both enables are cleared first, so the arguments decide them and not the template.
    ds[1] = (ds[1] & ~(kDepthWrite | kDepthTest | kDepthFunctionMask)) | (depthWrite ? kDepthWrite : 0) |
            (depthTest ? kDepthTest : 0) | (depthFunction & 7u) << kDepthFunctionShift;
    // Without stencil the template's stencil fields go out unchanged. With it the mask fills both
    // upper bytes of dword 2, so 0xFF becomes 0xFFFF in the upper half, and the reference goes
    // into bits 15:8 of dword 3. Only the pass operation is set to replace; the function and the
    // other operations come from the template.
    if (stencil) {
      ds[1] = (ds[1] & ~kStencilPassMask) | kStencilWrite | kStencilTest | kStencilReplace << kStencilPassShift;
      ds[2] = (ds[2] & 0xFFFFu) | uint32_t(stencilMask) << 24 | uint32_t(stencilMask) << 16;
      ds[3] = (ds[3] & ~0xFF00u) | uint32_t(reference) << 8;
    }
  }
  emitRectTemplate(gpu, TemplateId::SampleMaskCommandAll);
  emitPixelBlend(gpu, blend[0], commandTemplate(TemplateId::BlendStateEntry)[0]);
}

namespace {

void emitRectElementLayout(GpuContextState& gpu, uint32_t elements) {
  if (uint32_t* at = gpu.indirectState.reserveDwords(1 + 2 * elements)) {
    // The length field is the total dword count less two: four elements make 9 dwords and length
    // 7, three make 7 and length 5.
    at[0] = kVertexElementsHeader | (2 * elements - 1);
    std::memcpy(at + 1, kRectVertexElements, 2 * elements * sizeof(uint32_t));
  }
}

} // namespace

namespace {

/// Turns off the instancing the last draw left in elements 0 to
/// \p elements - 1, then its system-value elements.
void resetRectInstancing(GpuContextState& gpu, const RectPipelineLinks& links, uint32_t elements) {
  // The record points at flags kept between draws, so clearing them here tells later code what
  // vertex fetch now holds. Null pointers are allowed and mean there is nothing to reset.
  const BlitVertexFetchRecord& record = links.vertexFetch;
  uint8_t* const instanced[4] = {record.elementInstanced[0], record.elementInstanced[1], record.elementInstanced[2],
                                 links.element3Instanced};
  for (uint32_t element = 0; element < elements && element < 4; ++element) {
    // Only elements still marked as instanced cost a command; the rest are skipped.
    if (!instanced[element] || !*instanced[element])
      continue;
    if (uint32_t* command = emitRectTemplate(gpu, TemplateId::VertexInstancingCommand, kVertexInstancingDwords))
      command[1] = element;
    *instanced[element] = 0;
  }
  if (record.anyInstanced)
    *record.anyInstanced = 0;
  uint32_t* vertexId = record.vertexIdElement;
  uint32_t* instanceId = record.instanceIdElement;
  // A single command turns off both the vertex-id and the instance-id element, so it is sent when
  // at least one of them is in use and left out when neither is.
  if (!vertexId || !instanceId || (*vertexId == kBlitNoSystemValueElement && *instanceId == kBlitNoSystemValueElement))
    return;
  emitRectTemplate(gpu, TemplateId::VertexSystemValuesCommand);
  *vertexId = *instanceId = kBlitNoSystemValueElement;
}

} // namespace

// Instancing is reset for four elements even when the layout has three. emitRectVertexElements3
// resets only the first three and leaves element 3 and its flag alone.
void emitRectVertexElements(GpuContextState& gpu, const RectPipelineLinks& links, bool fourElements) {
  emitRectElementLayout(gpu, fourElements ? 4 : 3);
  resetRectInstancing(gpu, links, 4);
}

void emitRectVertexElements3(GpuContextState& gpu, const RectPipelineLinks& links) {
  emitRectElementLayout(gpu, 3);
  resetRectInstancing(gpu, links, 3);
}

namespace {

/// \p dwords with \p buffer (null: none) relocated for writing at dword 2.
void emitRectAddressed(GpuContextState& gpu, const uint32_t* dwords, uint32_t count, KernelBuffer* buffer) {
  uint32_t* at = gpu.indirectState.reserveDwords(count);
  if (!at)
    return;
  // The copy comes first so that it cannot overwrite the address that referenceBuffer handles at
  // dword 2. The reference is for writing, at offset 0 of the buffer.
  std::memcpy(at, dwords, count * sizeof(uint32_t));
  if (buffer)
    referenceBuffer(gpu, at + kDepthAddressDword, buffer, 0, true);
}

/// Dword 1's pitch - 1 and dword 4's array pitch / 4 of a stencil or HiZ
/// buffer command, from \p buffer's layout.
void putRectBufferPitches(uint32_t* command, const KernelBuffer& buffer) {
  // A buffer without layout information leaves the template's pitches in the command.
  const HvqResourceInfo* info = buffer.resourceInfo;
  if (!info)
    return;
  const uint64_t pitch = getPitch(*info);
  // The field stores the pitch less one, so 128 becomes 127; a pitch of 0 stays 0 and does not
  // wrap. The array pitch is stored in units of four.
  command[1] = (command[1] & ~kHizPitchMask) | (uint32_t(pitch ? pitch - 1 : 0) & kHizPitchMask);
  command[4] = (command[4] & ~kHizArrayPitchMask) | ((getArrayPitch(*info) / 4) & kHizArrayPitchMask);
}

/// Dword 5's first layer of a depth-buffer command.
void putRectDepthFirstLayer(uint32_t* command, uint32_t firstLayer) {
  command[5] = (command[5] & ~kRectDbDepthFirstLayerMask) |
               ((firstLayer << kRectDbDepthFirstLayerShift) & kRectDbDepthFirstLayerMask);
}

/// The depth-buffer command of a stencil-only operation: no depth, its
/// type and size the stencil buffer's, at \p firstLayer.
void buildRectNullDepthBuffer(uint32_t* command, const KernelBuffer* stencil, bool stencilWrite, uint32_t firstLayer) {
  std::memcpy(command, commandTemplate(TemplateId::DepthBufferCommand), kDepthBufferCommandDwords * sizeof(uint32_t));
  // The depth command also describes the surface to the stencil test, so the type and size come
  // from the stencil buffer. With no stencil buffer or no layout the surface is null and its
  // extent fields are 0.
  const HvqResourceInfo* info = stencil ? stencil->resourceInfo : nullptr;
  const uint32_t type = info ? stencilSurfaceType(uint32_t(getResourceType(*info))) : kSurfaceTypeNull;
  uint32_t& flags = command[1];
  flags &= ~(kRectDbDepthSurfaceTypeMask | kRectDbDepthWriteEnable | kRectDbDepthStencilWriteEnable |
             kRectDbDepthHizEnable | kRectDbDepthFormatMask | kRectDbDepthPitchMask);
  flags |= type << kRectDbDepthSurfaceTypeShift | kRectDbDepthFormatStencilOnly << kRectDbDepthFormatShift;
  if (stencilWrite)
    flags |= kRectDbDepthStencilWriteEnable;
  command[kDepthAddressDword] = 0;
  command[kDepthAddressDword + 1] = 0;
  // Extents are stored less one in 14 bits each: a 1024 by 768 stencil buffer gives 1023 from bit
  // 4 and 767 from bit 18.
  const uint32_t width = info ? uint32_t(getBaseWidth64(*info)) - 1 : 0;
  const uint32_t height = info ? getBaseHeight(*info) - 1 : 0;
  command[4] = (height & kRectDbDepthExtentMask) << kRectDbDepthHeightShift |
               (width & kRectDbDepthExtentMask) << kRectDbDepthWidthShift;
  putRectDepthFirstLayer(command, firstLayer);
}

} // namespace

// Sends the depth, stencil and HiZ commands in that order, all three whatever is bound, so that
// none keeps the buffer of an earlier draw. An unused one goes out without a relocation.
void emitRectDepthBuffers(GpuContextState& gpu, const DepthBufferCommand* depthImage, KernelBuffer* depth,
                          KernelBuffer* stencil, KernelBuffer* hiz, bool depthWrite, bool stencilWrite,
                          bool useDepthImage, uint32_t firstLayer) {
  // An image goes only with its buffer: without one no command may name
  // the image's address.
  const bool withImage = useDepthImage && depthImage && depth;
  // A stencil write without a buffer is dropped here, so the write enable, the stencil command's
  // enable and its relocation below stay consistent.
  stencilWrite = stencilWrite && stencil;
  uint32_t command[kDepthBufferCommandDwords];
  if (withImage) {
    std::memcpy(command, depthImage->dwords, sizeof command);
    uint32_t& flags = command[1];
    // The image may come from a draw with other write and HiZ settings, so these three bits are
    // decided afresh from the arguments. The rest of the image, its format and size included, is
    // kept.
    flags &= ~(kRectDbDepthWriteEnable | kRectDbDepthStencilWriteEnable | kRectDbDepthHizEnable);
    flags |= (depthWrite ? kRectDbDepthWriteEnable : 0) | (stencilWrite ? kRectDbDepthStencilWriteEnable : 0) |
             (hiz ? kRectDbDepthHizEnable : 0);
    putRectDepthFirstLayer(command, firstLayer);
  } else {
    buildRectNullDepthBuffer(command, stencil, stencilWrite, firstLayer);
  }
  emitRectAddressed(gpu, command, kDepthBufferCommandDwords, withImage ? depth : nullptr);
  uint32_t stencilCommand[kStencilBufferCommandDwords];
  std::memcpy(stencilCommand, commandTemplate(TemplateId::StencilBufferCommand), sizeof stencilCommand);
  // A stencil buffer that is not written is not bound at all: the template goes out with no
  // address.
  if (stencilWrite) {
    stencilCommand[1] |= kRectDbStencilBufferEnable;
    putRectBufferPitches(stencilCommand, *stencil);
  }
  emitRectAddressed(gpu, stencilCommand, kStencilBufferCommandDwords, stencilWrite ? stencil : nullptr);
  // HiZ goes only with a real depth image, because the null depth command has its HiZ bit cleared.
  KernelBuffer* hizBuffer = withImage ? hiz : nullptr;
  uint32_t hizCommand[kStencilBufferCommandDwords];
  std::memcpy(hizCommand, commandTemplate(TemplateId::HierarchicalDepthBufferCommand), sizeof hizCommand);
  if (hizBuffer)
    putRectBufferPitches(hizCommand, *hizBuffer);
  emitRectAddressed(gpu, hizCommand, kStencilBufferCommandDwords, hizBuffer);
}

// Sends prepared images as they are, where emitRectDepthBuffers recomputes the enable bits. The
// order is depth, HiZ, the optional clear parameters, then stencil; a depth or stencil image
// without its buffer is replaced by the template.
void emitRectDepthBuffersFromImages(GpuContextState& gpu, KernelBuffer* depth, KernelBuffer* hiz, KernelBuffer* stencil,
                                    const DepthBufferCommand* depthImage, const ClearParamsCommand* clearParams,
                                    const StencilBufferCommand* stencilImage) {
  const bool withDepth = depth && depthImage;
  emitRectAddressed(gpu, withDepth ? depthImage->dwords : commandTemplate(TemplateId::DepthBufferCommand),
                    kDepthBufferCommandDwords, withDepth ? depth : nullptr);
  // HiZ only accelerates a depth buffer, so it is dropped when there is none.
  if (!depth)
    hiz = nullptr;
  uint32_t hizCommand[kStencilBufferCommandDwords];
  std::memcpy(hizCommand, commandTemplate(TemplateId::HierarchicalDepthBufferCommand), sizeof hizCommand);
  if (hiz)
    putRectBufferPitches(hizCommand, *hiz);
  emitRectAddressed(gpu, hizCommand, kStencilBufferCommandDwords, hiz);
  if (clearParams)
    emitDwords(gpu, clearParams->dwords, kClearParamsCommandDwords);
  const bool withStencil = stencil && stencilImage;
  emitRectAddressed(gpu, withStencil ? stencilImage->dwords : commandTemplate(TemplateId::StencilBufferCommand),
                    kStencilBufferCommandDwords, withStencil ? stencil : nullptr);
}

// Sends the flushes and stalls that must come before the invalidation, chosen by four separate
// workarounds. With the optimisation flushes the serial flush brackets the scoreboard stall and is
// sent twice; without them it is sent once.
void emitRectWorkaroundFlushHead(GpuContextState& gpu) {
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
}

bool emitRectWorkaroundFlushes(GpuContextState& gpu) {
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  // Both conditions must hold. The pending flag is cleared at the end, so a second call returns
  // false until other code sets it again.
  if (!has(gpu, Workaround::DepthStencilOptimisation) || !shadow.workaroundFlushPending)
    return false;
  emitRectWorkaroundFlushHead(gpu);
  emitPipeControl(gpu, kPipeControlEmpty | kPipeControlStateCacheInvalidate | kPipeControlConstantCacheInvalidate |
                           kPipeControlVertexFetchInvalidate | kPipeControlTextureCacheInvalidate |
                           kPipeControlInstructionCacheInvalidate);
  // The register changes only after the flushes and the invalidation, and a depth and
  // render-target flush with a depth stall follows it. The shadow flags are updated last to record
  // that the optimisation is now off.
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
  // The pixel-shader command itself is the plain template; clearing the valid bit here is what
  // this function does to turn the stage off.
  if (uint32_t* extra = emitRectTemplate(gpu, TemplateId::PixelShaderExtraCommand))
    extra[1] &= ~kPixelShaderValid;
}

void emitRectVertexData(GpuContextState& gpu, const void* vertices, uint32_t bytes, uint32_t pitch) {
  IndirectStateManager& ism = gpu.indirectState;
  // Taken before the used count moves on, because the vertex-buffer command has to name where this
  // upload starts.
  const uint32_t offset = ism.internalVertexUsed;
  if (ism.internalVertexMapping && offset + bytes <= ism.internalVertexSize) {
    std::memcpy(ism.internalVertexMapping + offset, vertices, bytes);
    ism.internalVertexUsed += bytes;
  }
  if (uint32_t* at = ism.reserveDwords(5)) {
    at[0] = kVertexBuffersHeader;
    // The low 12 bits of the template dword are replaced by the pitch, which must therefore be
    // below 4096.
    at[1] = (commandTemplate(TemplateId::VertexBufferState)[0] & ~0xFFFu) | pitch;
    at[2] = at[3] = 0;
    // Referenced for reading, unlike the depth and stencil buffers. The address dwords are zeroed
    // beforehand, and the size that follows covers just this upload, not the whole internal
    // buffer.
    referenceBuffer(gpu, at + 2, ism.internalVertexBuffer, offset, false);
    at[4] = bytes;
  }
}

// Twelve floats at a pitch of 16 bytes are three vertices of four components.
void emitRectVertices48(GpuContextState& gpu, const float (&vertices)[12]) {
  emitRectVertexData(gpu, vertices, sizeof vertices, kVertexPitch);
}

// Three vertices of 32 bytes: position first, then a second group of 16 bytes, which only the
// four-element layout reads.
void emitRectVertices96(GpuContextState& gpu, const uint32_t (&vertices)[24]) {
  emitRectVertexData(gpu, vertices, sizeof vertices, kTwoAttributePitch);
}

void emitRectPrimitive(GpuContextState& gpu, const RectPipelineLinks& links) {
  emitBlitPrimitive(gpu, {links.preemptionVertexCounter, &links.vertexFetch, links.registerResetPending});
}

void leaveRectStateDirty(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  // Bits are added, so marks already pending survive. The mask leaves bits 10 to 14, 16 to 19, 21
  // and 63 as they were.
  hw.dirty.pipelineDirty |= kRectPipelineDirty;
  hw.dirty.fixedFunctionDirty |= kRectFixedFunctionDirty;
  // An assignment, not an OR: bit 0 keeps its value, bits 1 to 6 are set and higher bits are
  // dropped.
  hw.dirty.streamOutDirty = (hw.dirty.streamOutDirty & 1) | kRectStreamOutDirty;
  ShadowStateBlock& shadow = *hw.shadow;
  for (StageMarkers& markers : shadow.markers) {
    // With -1 in place the cached markers no longer match a real table or sampler offset, so the
    // next draw cannot take the rectangle's bindings for its own.
    markers.bindingTable = -1;
    markers.sampler = -1;
    markers.other[0] = -1;
  }
  // The rectangle put its own target into the pixel binding table, so the clear-block fields are
  // set for all blocks and the entries are built anew.
  for (auto& edit : shadow.bindingTableEdit)
    edit[1] = (edit[1] & ~kBindingTableBlockClearMask) | kBindingTableBlockClearAll << kBindingTableBlockClearShift;
  shadow.renderTargetsInFragmentTable = 0;
}

// Closes a rectangle pipeline: the state is marked dirty and the serial advanced before the batch
// can be submitted, and vertex-fetch statistics are turned back on inside the same batch.
void endRectPipeline(GpuContextState& gpu) {
  leaveRectStateDirty(gpu);
  gpu.commandBuffer->commandBuffer().BatchSerial += 1;
  emitRectStatistics(gpu, true);
  const SettingsValues& s = settings();
  // Both settings are tested separately, so with both on the batch is first submitted with the
  // internal flush and then again with the finishing one.
  if (s.OGL_flushCommandBufferPerPrimitive)
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  if (s.OGL_finishPerPrimitive)
    submitContextBatch(gpu, FlushBindings{}, kFlushFinishPerPrimitive);
}

} // namespace qa
