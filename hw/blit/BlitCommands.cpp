//===- hw/blit/BlitCommands.cpp - Self-contained commands of a blit -------===//
#include "hw/blit/BlitCommands.h"

#include "core/context/Settings.h"
#include "device/KernelBuffer.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/PendingCommandDword.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/BufferSurfaceStates.h"
#include "hw/blit/BatchResidency.h"
#include "hw/blit/BlitHazards.h"
#include "hw/detail/HeapPlacement.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>

namespace qa {
namespace {

constexpr uint32_t kBlitSurfaceStateBytes = 64;
constexpr uint32_t kBlitSurfaceAddressDword = 8;
constexpr uint32_t kBlitSurfaceAuxAddressDword = 10;
constexpr uint32_t kBlitCompressedSurfaceBit = 1u << 9;

/// The block-compressed formats that take dword 0 bit 9.
constexpr uint32_t kBlitCompressedBitFormats[] = {0x187, 0x188, 0x18A, 0x19A, 0x1A2};

// Clip command dword 2: the guard-band test, the cull mode (15:13) and the
// early cull.
constexpr uint32_t kBlitClipGuardBand = 1u << 9;
constexpr uint32_t kBlitClipCullShift = 13;
constexpr uint32_t kBlitClipCullMask = 7u << kBlitClipCullShift;
constexpr uint32_t kBlitClipCullBoth = 3;
constexpr uint32_t kBlitClipEarlyCull = 1u << 31;

/// Strips-and-fans dword 1: the viewport transform.
constexpr uint32_t kBlitSetupViewportTransform = 1u << 1;
/// Raster dword 1: the scissor test, and the bit the register write after
/// it mirrors.
constexpr uint32_t kBlitRasterScissor = 1u << 1;
constexpr uint32_t kBlitRasterMirroredBit = 1u << 2;
constexpr uint32_t kBlitRasterMirrorRegister = 0xE100;
constexpr uint32_t kBlitRasterMirrorOn = 0x04000400;
constexpr uint32_t kBlitRasterMirrorOff = 0x04000000;

// Attribute set-up dword 1: the attribute count (27:22), the vertex read
// offset (10:5) and length (15:11), the two override enables (28, 29);
// bits 4:0 and 21:16 stay the template's.
constexpr uint32_t kBlitSetupKeptBits = 0x1Fu | 0x3Fu << 16;
constexpr uint32_t kBlitSetupOneAttributeFromOffsetOne = 1u << 22 | 1u << 11 | 1u << 5 | 1u << 28 | 1u << 29;
constexpr uint32_t kBlitAttributeFormatsPerDword = 16;

// Blend entry dword 0 bits 3:0: alpha, red, green, blue writes disabled.
constexpr uint32_t kBlitBlendEntryDwords = 3;
constexpr uint32_t kBlitBlendAlignment = 128;
constexpr uint32_t kBlitColorCalcDwords = 6;
constexpr uint32_t kBlitColorCalcAlignment = 64;
constexpr uint32_t kBlitPointerOffsetMask = ~0x3Fu;
/// Pixel-shader blend dword 1 bit 30: a render target is written.
constexpr uint32_t kBlitPixelBlendWritesTarget = 1u << 30;
// Depth-stencil dword 1: depth write, depth test, the function (7:5).
constexpr uint32_t kBlitDepthWrite = 1u << 0;
constexpr uint32_t kBlitDepthTest = 1u << 1;
constexpr uint32_t kBlitDepthFunctionMask = 7u << 5;

// Depth-buffer dword 1: HiZ (22), stencil write (27), depth write (28).
constexpr uint32_t kBlitDepthCommandHiz = 1u << 22;
constexpr uint32_t kBlitDepthCommandStencilWrite = 1u << 27;
constexpr uint32_t kBlitDepthCommandDepthWrite = 1u << 28;
constexpr uint32_t kBlitDepthCommandAddressDword = 2;
constexpr uint32_t kBlitHizAddressDword = 2;
// HiZ command: the pitch - 1 (dword 1 bits 16:0), the array pitch / 4
// (dword 4 bits 14:0).
constexpr uint32_t kBlitHizPitchMask = 0x1FFFF;
constexpr uint32_t kBlitHizArrayPitchMask = 0x7FFF;

constexpr uint32_t kBlitRectangleListImage = 0;
constexpr uint32_t kBlitRectangleVertices = 3;

/// The topology the last draw stored (the draw's topology image, dword 1
/// bits 5:0), which vertex fetch is still set up for.
constexpr uint32_t kBlitStoredTopologyMask = 0x3F;
/// The masked register write that turns mid-object preemption off (bit 16
/// enables the write of bit 0) and on again.
constexpr uint32_t kBlitPreemptionOff = 0x10000;
constexpr uint32_t kBlitPreemptionOn = 0x10001;
/// The rendezvous register the pending reset puts back to 0.
constexpr uint32_t kBlitRendezvousRegister = 0x2248;
constexpr uint32_t kBlitNoInstanceIdElement = 0xFFFFFFFFu;

uint32_t* copyBlitTemplate(GpuContextState& gpu, TemplateId id) {
  const uint32_t count = commandTemplateDwords(id);
  uint32_t* at = gpu.indirectState.reserveDwords(count);
  if (at)
    std::memcpy(at, commandTemplate(id), count * sizeof(uint32_t));
  return at;
}

uint32_t placeBlitRecord(IndirectStateBuffer& heap, const void* data, uint32_t bytes, uint32_t align) {
  if (!heap.mapping)
    return UINT32_MAX;
  const uint32_t at = heap::alignedOffset(heap, heap.used, align);
  if (!heap::fits(heap, at, bytes))
    return UINT32_MAX;
  std::memcpy(heap.mapping + at, data, bytes);
  heap.used = at + bytes;
  return at;
}

bool blitGated(const GpuContextState& gpu, BlitWorkaround w) { return hasBlitWorkaround(gpu.indirectState.waTable, w); }

void emitBlitClip(GpuContextState& gpu) {
  uint32_t* clip = copyBlitTemplate(gpu, TemplateId::ClipCommand);
  if (!clip)
    return;
  clip[2] |= kBlitClipGuardBand;
  const SettingsValues& s = settings();
  if (s.OGL_cullCLnoVS || s.OGL_cullAtCL)
    clip[2] = (clip[2] & ~kBlitClipCullMask) | kBlitClipCullBoth << kBlitClipCullShift | kBlitClipEarlyCull;
}

void emitBlitRaster(GpuContextState& gpu, bool scissorEnable) {
  uint32_t* raster = copyBlitTemplate(gpu, TemplateId::RasterCommand);
  if (!raster)
    return;
  raster[1] = scissorEnable ? raster[1] | kBlitRasterScissor : raster[1] & ~kBlitRasterScissor;
  if (blitGated(gpu, BlitWorkaround::RasterRegisterMirror))
    emitRegisterWrite(gpu, kBlitRasterMirrorRegister, raster[1] & kBlitRasterMirroredBit ? kBlitRasterMirrorOn : kBlitRasterMirrorOff);
}

void emitBlitAttributeSetup(GpuContextState& gpu, const uint32_t* attributeFormats, uint32_t flatMask) {
  uint32_t* setup = copyBlitTemplate(gpu, TemplateId::AttributeSetupCommand);
  if (!setup)
    return;
  setup[1] = (setup[1] & kBlitSetupKeptBits) | kBlitSetupOneAttributeFromOffsetOne;
  setup[3] |= flatMask;
  setup[4] = setup[5] = 0;
  if (!attributeFormats)
    return;
  for (uint32_t i = 0; i < 2 * kBlitAttributeFormatsPerDword; ++i)
    setup[4 + i / kBlitAttributeFormatsPerDword] |= (attributeFormats[i] & 3u) << (2 * (i % kBlitAttributeFormatsPerDword));
}

void emitBlitStatePointer(GpuContextState& gpu, TemplateId id, uint32_t offset) {
  uint32_t* command = copyBlitTemplate(gpu, id);
  if (command)
    command[1] = (offset & kBlitPointerOffsetMask) | (command[1] & ~kBlitPointerOffsetMask);
}

/// Relocates a command's address dword at \p address to \p buffer and
/// stamps the buffer's use in the batch.
void relocateBlitWrite(GpuContextState& gpu, uint32_t* address, KernelBuffer* buffer) {
  if (referenceBuffer(gpu, address, buffer, 0, true))
    gpu.indirectState.recordBufferUseInBatch(buffer, true);
}

} // namespace

bool blitFormatNeedsCompressedBit(uint32_t surfaceFormat) {
  for (uint32_t format : kBlitCompressedBitFormats)
    if (format == surfaceFormat)
      return true;
  return false;
}

uint32_t writeBlitConstantTable(GpuContextState& gpu, const void* data, uint32_t bytes) {
  IndirectStateManager& ism = gpu.indirectState;
  const uint32_t tableAt = placeBlitRecord(ism.dynamicState, data, bytes, kBlitSurfaceStateBytes);
  if (tableAt == UINT32_MAX)
    return tableAt;
  uint32_t state[kSurfaceStateDwords];
  fillUniformBufferSurfaceState(state, bytes);
  const uint32_t at = placeBlitRecord(ism.surfaceState, state, kBlitSurfaceStateBytes, kBlitSurfaceStateBytes);
  if (at == UINT32_MAX)
    return at;
  addResourceToBatch(ism, ism.dynamicState.buffer, false, tableAt, at + kBlitSurfaceAddressDword * 4);
  return at;
}

uint32_t writeBlitSurfaceState(GpuContextState& gpu, bool isWrite, KernelBuffer* buffer, KernelBuffer* auxBuffer,
                               BlitSurfaceDesc& state) {
  if (blitGated(gpu, BlitWorkaround::CompressedSurfaceBit) && blitFormatNeedsCompressedBit(state.format()))
    state.dwords[0] |= kBlitCompressedSurfaceBit;
  IndirectStateManager& ism = gpu.indirectState;
  const uint32_t at = placeBlitRecord(ism.surfaceState, state.dwords, kBlitSurfaceStateBytes, kBlitSurfaceStateBytes);
  if (at == UINT32_MAX)
    return at;
  addResourceToBatch(ism, buffer, isWrite, state.dwords[kBlitSurfaceAddressDword], at + kBlitSurfaceAddressDword * 4);
  if (state.get(SurfaceField::AuxMode) != 0 && auxBuffer)
    addResourceToBatch(ism, auxBuffer, isWrite, uint32_t(state.auxBaseAddress()), at + kBlitSurfaceAuxAddressDword * 4);
  return at;
}

void emitBlitSetupCommands(GpuContextState& gpu, const uint32_t* attributeFormats, bool scissorEnable,
                           uint32_t flatMask) {
  emitBlitClip(gpu);
  if (uint32_t* setup = copyBlitTemplate(gpu, TemplateId::PrimitiveSetupCommand))
    setup[1] &= ~kBlitSetupViewportTransform;
  emitBlitRaster(gpu, scissorEnable);
  emitBlitAttributeSetup(gpu, attributeFormats, flatMask);
  copyBlitTemplate(gpu, TemplateId::AttributeSwizzleCommand);
}

void emitBlitBlendState(GpuContextState& gpu, bool disableAlphaWrite, bool disableRedWrite, bool disableGreenWrite,
                        bool disableBlueWrite, bool depthId) {
  const uint32_t disabled = uint32_t(disableAlphaWrite) << 3 | uint32_t(disableRedWrite) << 2 |
                            uint32_t(disableGreenWrite) << 1 | uint32_t(disableBlueWrite);
  uint32_t blend[kBlitBlendEntryDwords];
  std::memcpy(blend, commandTemplate(TemplateId::BlendState), sizeof blend);
  blend[1] = (blend[1] & ~0xFu) | disabled;
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  const uint32_t blendAt = placeBlitRecord(heap, blend, sizeof blend, kBlitBlendAlignment);
  const uint32_t colorCalcAt = placeBlitRecord(heap, commandTemplate(TemplateId::ColorCalcState),
                                           kBlitColorCalcDwords * sizeof(uint32_t), kBlitColorCalcAlignment);
  emitBlitStatePointer(gpu, TemplateId::ColorCalcPointerCommand, colorCalcAt);
  emitBlitStatePointer(gpu, TemplateId::BlendStatePointerCommand, blendAt);
  if (uint32_t* pixelBlend = copyBlitTemplate(gpu, TemplateId::PixelBlendCommand))
    pixelBlend[1] = disabled == 0xFu ? pixelBlend[1] & ~kBlitPixelBlendWritesTarget
                                     : pixelBlend[1] | kBlitPixelBlendWritesTarget;
  if (uint32_t* depth = copyBlitTemplate(gpu, TemplateId::DepthStencilCommand); depth && depthId)
    depth[1] = (depth[1] & ~kBlitDepthFunctionMask) | kBlitDepthWrite | kBlitDepthTest;
  copyBlitTemplate(gpu, TemplateId::SampleMaskCommandAll);
}

void emitBlitDepthCommands(GpuContextState& gpu, KernelBuffer* dstBuffer, KernelBuffer* dstAuxBuffer,
                           const DepthBufferCommand& depthBufferCommand, const ClearParamsCommand* clearParamsCommand) {
  if (uint32_t* depth = gpu.indirectState.reserveDwords(kDepthBufferCommandDwords)) {
    std::memcpy(depth, depthBufferCommand.dwords, kDepthBufferCommandDwords * sizeof(uint32_t));
    depth[1] = (depth[1] | kBlitDepthCommandDepthWrite) & ~(kBlitDepthCommandStencilWrite | kBlitDepthCommandHiz);
    if (dstAuxBuffer)
      depth[1] |= kBlitDepthCommandHiz;
    relocateBlitWrite(gpu, depth + kBlitDepthCommandAddressDword, dstBuffer);
  }
  copyBlitTemplate(gpu, TemplateId::StencilBufferCommand);
  uint32_t* hiz = copyBlitTemplate(gpu, TemplateId::HierarchicalDepthBufferCommand);
  if (hiz && dstAuxBuffer) {
    if (const HvqResourceInfo* info = dstAuxBuffer->resourceInfo) {
      const uint64_t pitch = getPitch(*info);
      hiz[1] = (hiz[1] & ~kBlitHizPitchMask) | (uint32_t(pitch ? pitch - 1 : 0) & kBlitHizPitchMask);
      hiz[4] = (hiz[4] & ~kBlitHizArrayPitchMask) | ((getArrayPitch(*info) / 4) & kBlitHizArrayPitchMask);
    }
    relocateBlitWrite(gpu, hiz + kBlitHizAddressDword, dstAuxBuffer);
  }
  if (!clearParamsCommand)
    copyBlitTemplate(gpu, TemplateId::ClearParamsCommand);
  else
    emitDwords(gpu, clearParamsCommand->dwords, kClearParamsCommandDwords);
}

/// True when what the last draw left in vertex fetch may not be preempted
/// in the middle of an object on this platform.
bool blitPrimitiveNeedsPreemptionOff(const GpuContextState& gpu, const BlitVertexFetchRecord* record) {
  const uint32_t code = gpu.hardware.shadow->topology[1] & kBlitStoredTopologyMask;
  const auto gated = [&](BlitWorkaround w) { return blitGated(gpu, w); };
  const bool instanced = record && record->anyInstanced && *record->anyInstanced;
  const bool instanceId =
      record && record->instanceIdElement && *record->instanceIdElement != kBlitNoInstanceIdElement;
  return (gated(BlitWorkaround::NoPreemptAfterLineLoop) && code == 0x10) ||
         (gated(BlitWorkaround::NoPreemptAfterQuadStrip) && code == 8) ||
         (gated(BlitWorkaround::NoPreemptAfterFan) && (code & 0x37) == 6) ||
         (gated(BlitWorkaround::NoPreemptAfterAdjacency) && (code == 0x12 || (code & 0x3B) == 0xA)) ||
         (gated(BlitWorkaround::NoPreemptAfterInstancing) && instanced) ||
         (gated(BlitWorkaround::NoPreemptAfterInstanceId) && instanceId);
}

/// The stall and masked register write that switch mid-object preemption,
/// sent only where that preemption is forced on and the platform controls
/// it.
void emitBlitPreemptionSwitch(GpuContextState& gpu, uint32_t value) {
  const HardwareContext& hw = gpu.hardware;
  if (hw.midObjectPreemption != 2 || !hw.capabilities.midObjectPreemption)
    return;
  emitPipeControl(gpu, kPipeControlStall);
  emitRegisterWrite(gpu, hw.capabilities.newPreemptionRegisters ? kRegisterPreemptionNew : kRegisterPreemptionOld,
                    value);
}

void emitBlitPrimitive(GpuContextState& gpu, const BlitDrawLinks& links) {
  HardwareContext& hw = gpu.hardware;
  ShadowStateBlock& shadow = *hw.shadow;
  uint8_t& armed = shadow.preemptionWorkaroundArmed;
  if (blitGated(gpu, BlitWorkaround::PreemptionWorkaroundDisarmed))
    armed = 0;
  emitDwords(gpu, shadow.rectangleTopology[kBlitRectangleListImage], 2);
  emitPendingCommandDword(hw.pendingCommand, gpu);
  if (blitPrimitiveNeedsPreemptionOff(gpu, links.vertexFetch))
    armed = 1;
  if (armed)
    emitBlitPreemptionSwitch(gpu, kBlitPreemptionOff);
  emitDwords(gpu, shadow.rectanglePrimitive[kBlitRectangleListImage], 7);
  if (armed)
    emitBlitPreemptionSwitch(gpu, kBlitPreemptionOn);
  armed = 0;
  uint64_t* preemptionVertexCounter = links.preemptionVertexCounter;
  if (hw.midBatchPreemption == 2 && preemptionVertexCounter) {
    const SettingsValues& s = settings();
    const uint64_t threshold = uint64_t(int64_t(s.OGL_midBatch3DPreemptionThreshold));
    *preemptionVertexCounter += kBlitRectangleVertices * uint64_t(int64_t(s.OGL_instanceCountOverrideNonRender));
    if (*preemptionVertexCounter >= threshold) {
      emitDwords(gpu, commandTemplate(TemplateId::ArbitrationCheckCommand), 1);
      *preemptionVertexCounter -= threshold;
    }
  }
  if (links.registerResetPending && *links.registerResetPending) {
    emitPipeControl(gpu, kPipeControlStall);
    emitRegisterWrite(gpu, kBlitRendezvousRegister, 0);
    *links.registerResetPending = 0;
  }
  noteGpuWork(gpu);
}

} // namespace qa
