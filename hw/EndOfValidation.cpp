//===- hw/EndOfValidation.cpp - The closing steps of a draw validation ----===//
#include "hw/EndOfValidation.h"

#include "device/KernelBuffer.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>

namespace qa {
namespace {

// Sends the last commands of a draw validation from the images in the shadow block, choosing them
// by the dirty words and the platform's workaround table. The emitters only read the dirty words.
// finishValidation has to come last, since it tests the same words for the depth stall and the
// depth-stencil optimisation before it clears them. The register switches compare the wanted value
// with one remembered in the shadow block or the hardware context, so an unchanged register costs
// neither a flush nor a write.
constexpr uint32_t kUsageRegisterReload = 7;
constexpr uint32_t kRegisterLoadAddressSpaceShift = 22;

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

// The mask starts from 2u, not 1u, so that a full-width field stays defined: for 31:0, 2u << 31
// wraps to 0 and minus 1 gives all ones. For 3:1 it is (2u << 2) - 1 = 7.
uint32_t field(uint32_t dword, uint32_t high, uint32_t low) { return (dword >> low) & ((2u << (high - low)) - 1); }
bool bit(uint32_t dword, uint32_t n) { return (dword >> n) & 1; }

/// Attribute-setup dword 1: the attribute count (27:22), read offset (7:5),
/// the field at 10:8 and bit 28, which the count-1 form sets.
constexpr uint32_t kAttributeCountShift = 22;
constexpr uint32_t kAttributeCountMask = 0x3Fu << kAttributeCountShift;
constexpr uint32_t kAttributeReadOffsetMask = 7u << 5;
constexpr uint32_t kAttributeField10To8 = 7u << 8;
constexpr uint32_t kAttributeCountOneBit = 1u << 28;

/// Pixel-state bits (32 to 63) after whose change the platform wants a depth
/// stall: 34, 42, 47, 52, 54, 56, 57 and 58.
constexpr uint32_t kDepthStallStateBits = 0x07508404;

/// The state whose change re-decides the depth-stencil optimisation: bits
/// 35, 36, 57, 58, 59 and 60 of word 0; 75, 77 and 87 of word 1.
constexpr uint64_t kOptimisationPipelineBits =
    kPipelineDirtyPixelDispatch | kPipelineDirtySampleShading | kPipelineDirtyDepthStencil | kPipelineDirtyBlend |
    kPipelineDirtyDepthBuffers0 | kPipelineDirtyDepthBuffers1;
constexpr uint64_t kOptimisationFixedFunctionBits =
    kFixedFunctionDirtyRaster | kFixedFunctionDirtyPixelBlendRecompute | kFixedFunctionDirtyDepthStencilOptimisation;

// The register may only change between flushes, so the order here matters: work in flight is
// flushed, the caches are invalidated, the register is written, and a last flush follows the
// write.
void switchDepthStencilOptimisation(GpuContextState& gpu, bool on) {
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  // The flag mirrors what was last written to the register; draws that keep the same decision
  // leave here without any flush.
  if ((shadow.depthStencilOptimisationOn != 0) == on)
    return;
  emitCacheFlushWithSerial(gpu);
  if (has(gpu, Workaround::DepthStencilOptimisationFlushes)) {
    // On a platform with both workarounds the serial flush goes out twice, once ahead of this
    // stall and once more ahead of the steps below.
    if (has(gpu, Workaround::SerialFlushBeforeState))
      emitSerialStateFlush(gpu);
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall | kPipeControlVertexFetchInvalidate |
                             kPipeControlCommandStreamerStall);
  }
  if (has(gpu, Workaround::SerialFlushBeforeState))
    emitSerialStateFlush(gpu);
  if (has(gpu, Workaround::DepthStencilOptimisationStall))
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall);
  if (has(gpu, Workaround::PlainFlushBeforeState))
    emitPipeControl(gpu, kPipeControlEmpty);
  emitPipeControl(gpu, kPipeControlEmpty | kPipeControlStateCacheInvalidate | kPipeControlConstantCacheInvalidate |
                           kPipeControlVertexFetchInvalidate | kPipeControlTextureCacheInvalidate |
                           kPipeControlInstructionCacheInvalidate);
  // Bit 21 is the write mask of bit 5, so either value touches bit 5 alone; the off value
  // 0x00200000 writes it as 0.
  emitRegisterWrite(gpu, kRegisterCacheModeA, on ? kDepthStencilOptimisationOn : kDepthStencilOptimisationOff);
  emitSerialPipeControl(gpu, kPipeControlDepthCacheFlush | kPipeControlRenderTargetFlush | kPipeControlDepthStall |
                                 kPipeControlWriteImmediate);
  shadow.depthStencilOptimisationOn = on ? 1 : 0;
}

/// The pipeline-shape register write, once per change of mode.
void writeShapeRegister(GpuContextState& gpu, uint32_t registerMode) {
  HardwareContext& hw = gpu.hardware;
  if (hw.shapeRegisterMode == registerMode)
    return;
  hw.shapeRegisterMode = registerMode;
  uint32_t* image = hw.shadow->shapeRegisterWrite;
  const uint32_t* load = commandTemplate(TemplateId::LoadRegisterImmCommand);
  image[0] = load[0];
  // The template's low two bits are kept; 0xB034 is a multiple of 4, so the register offset never
  // overlaps them.
  image[1] = kShapeRegister | (load[1] & 3);
  // The mode indexes a table of two values, so a caller may pass only 0 or 1.
  image[2] = kShapeRegisterValue[registerMode];
  emitDwords(gpu, image, 3);
}

} // namespace

void emitSerialStateFlush(GpuContextState& gpu) {
  emitSerialPipeControl(gpu, kPipeControlDataCacheFlush | kPipeControlWriteImmediate | kPipeControlCommandStreamerStall);
  if (!has(gpu, Workaround::SerialReloadFromMemory))
    return;
  constexpr uint32_t kDwords = 4;
  uint32_t* command = gpu.indirectState.reserveDwords(kDwords);
  // Without room for the reload the flush above has still been sent; only the reload is left out.
  if (!command)
    return;
  std::memcpy(command, commandTemplate(TemplateId::LoadRegisterFromMemCommand), kDwords * 4);
  command[0] = (command[0] & ~(1u << kRegisterLoadAddressSpaceShift)) |
               addressSpaceBit(kUsageRegisterReload) << kRegisterLoadAddressSpaceShift;
  // A reload the kernel cannot point at the status buffer must not read
  // from address 0: it becomes no-ops.
  if (!referenceBuffer(gpu, command + 2, gpu.indirectState.statusBuffer, kStatusSerialOffset, false))
    std::memset(command, 0, kDwords * 4);
}

void emitAttributeSetup(GpuContextState& gpu) {
  const uint32_t* image = gpu.hardware.shadow->attributeSetup;
  if (!has(gpu, Workaround::NoZeroAttributeCount) || (image[1] & kAttributeCountMask) != 0) {
    emitDwords(gpu, image, 6);
    return;
  }
  uint32_t command[6];
  std::memcpy(command, image, sizeof(command));
  // The edit is made on the local copy. The count field is known to be 0 here, so setting its
  // lowest bit below makes the count exactly 1.
  command[1] &= ~(kAttributeReadOffsetMask | kAttributeField10To8);
  command[1] |= 1u << kAttributeCountShift | kAttributeCountOneBit;
  emitDwords(gpu, command, 6);
}

void emitFixedFunctionImages(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  ShadowStateBlock& s = *hw.shadow;
  // Both words are read once and stay set; finishValidation still needs them.
  const uint64_t word0 = hw.dirty.pipelineDirty;
  const uint64_t word1 = hw.dirty.fixedFunctionDirty;
  if (word0 & kPipelineDirtyAaLine)
    emitDwords(gpu, s.aaLine, 3);
  if (word1 & kFixedFunctionDirtyMonoFilter)
    emitDwords(gpu, s.monoFilter, 2);
  if (word1 & kFixedFunctionDirtySampleMask)
    emitDwords(gpu, s.sampleMask, 2);
  if (word1 & kFixedFunctionDirtyMultisample) {
    emitDwords(gpu, s.multisample, 2);
    // A nonzero field marks the context as rendering multisampled. Nothing in this step sets the
    // mark back to 0, so a later single-sampled image leaves it standing.
    if (field(s.multisample[1], 3, 1) != 0)
      hw.multisampledRendering = 1;
  }
  if (word1 & kFixedFunctionDirtyVfStatistics)
    emitDwords(gpu, s.vfStatistics, 1);
  if (word1 & kFixedFunctionDirtyLineStipple)
    emitDwords(gpu, s.lineStipple, 3);
  if (word1 & kFixedFunctionDirtyPolygonStippleOffset)
    emitDwords(gpu, s.polygonStippleOffset, 2);
  if (word1 & kFixedFunctionDirtyPolygonStipplePattern)
    emitDwords(gpu, s.polygonStipplePattern, 33);
}

void emitDepthStallFlush(GpuContextState& gpu) { emitPipeControl(gpu, kPipeControlEmpty | kPipeControlDepthStall); }

// The answer depends only on the current images and the fragment command, not on what changed, so
// it can be asked again at any time with the same result. Each test below can only rule the
// optimisation out; the last one has to confirm it.
bool needsDepthStencilOptimisation(const ShadowStateBlock& s, const uint32_t* pixelShaderExtra) {
  constexpr uint32_t kNullSurface = 7;
  const uint32_t depth = s.depthBuffer[1];
  if (field(depth, 31, 29) == kNullSurface || !bit(depth, 22))
    return false;
  const uint32_t dispatch = s.pixelDispatch[1];
  if (field(dispatch, 20, 19) == 1 || field(dispatch, 22, 21) == 2 || field(dispatch, 1, 0) == 2)
    return false;
  if (field(s.rasterState[1], 20, 18) != 0)
    return false;
  // Without a fragment kernel there is no extra command to read, and the answer is no.
  if (!pixelShaderExtra)
    return false;
  const uint32_t extra = pixelShaderExtra[1];
  if (!bit(extra, 31) || bit(extra, 28) || bit(extra, 29) || field(extra, 27, 26) == 0)
    return false;
  const uint32_t blend = s.blendState[kBlendStateCommonDword];
  if (bit(blend, 31) || bit(blend, 27))
    return false;
  const uint32_t depthStencil = s.depthStencil[1];
  // Stencil bit 31 is required in each case, together with one of two pairs. With depth-stencil
  // bits 3:2 equal to 2, bit 5 of the extra command decides; with 1, bit 27 of the depth buffer
  // decides; with 0 the answer is no.
  return bit(s.stencilBuffer[1], 31) &&
         ((bit(depthStencil, 3) && bit(extra, 5)) || (bit(depthStencil, 2) && bit(depth, 27)));
}

void enableDepthStencilOptimisation(GpuContextState& gpu) { switchDepthStencilOptimisation(gpu, true); }

void disableDepthStencilOptimisation(GpuContextState& gpu) { switchDepthStencilOptimisation(gpu, false); }

void updateRenderTargetModeRegister(GpuContextState& gpu, const KernelBuffer* target) {
  constexpr HvqFlagBit kModeTwoLayout{12, 0};
  constexpr HvqFlagBit kModeOneLayout{11, 7};
  constexpr uint32_t kModeShift = 8;
  constexpr uint32_t kModeMask = 3u << kModeShift;
  constexpr uint32_t kModeWriteMask = 3u << 24;
  if (!target || !target->resourceInfo)
    return;
  HvqResourceFlags flags;
  getResourceFlags(flags, *target->resourceInfo);
  // The two-layout flag is tested first and wins if both flags are set.
  const uint32_t wanted = flags.has(kModeTwoLayout) ? 2 : flags.has(kModeOneLayout) ? 1 : 0;
  // The command image doubles as the record of the current mode, so it has to be updated whenever
  // the register is.
  uint32_t* write = gpu.hardware.shadow->gtMode[0];
  if (((write[2] & kModeMask) >> kModeShift) == wanted)
    return;
  // Bits 25:24 are the write mask for bits 9:8. Going to mode 2 with the other bits clear gives
  // 0x03000200. The mask is also set for mode 0, as the old mode would otherwise stay in the
  // register.
  write[2] = (write[2] & ~kModeMask) | wanted << kModeShift | kModeWriteMask;
  // The stall goes ahead of the write, so that earlier drawing finishes in the old mode.
  emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall | kPipeControlCommandStreamerStall);
  emitDwords(gpu, write, 3);
}

void finishValidation(GpuContextState& gpu, uint32_t registerMode, bool vertexStageWorkaround) {
  HardwareContext& hw = gpu.hardware;
  HardwareDirtyBits& dirty = hw.dirty;
  // The shift moves state bit 34 to bit 2, which is how kDepthStallStateBits is laid out.
  if (has(gpu, Workaround::DepthStallAfterPixelState) && ((dirty.pipelineDirty >> 32) & kDepthStallStateBits))
    emitDepthStallFlush(gpu);
  // The decision is taken again only when one of its inputs is dirty. A new input added to
  // needsDepthStencilOptimisation therefore needs its dirty bit in one of the two masks, or the
  // register keeps a stale setting.
  if (has(gpu, Workaround::DepthStencilOptimisation) &&
      ((dirty.pipelineDirty & kOptimisationPipelineBits) || (dirty.fixedFunctionDirty & kOptimisationFixedFunctionBits)))
    switchDepthStencilOptimisation(gpu, needsDepthStencilOptimisation(*hw.shadow, hw.fragmentExtraCommand));
  if (has(gpu, Workaround::ShapeRegister))
    writeShapeRegister(gpu, registerMode);
  // Clearing comes after the tests above; done earlier, it would hide the changes from them.
  dirty = HardwareDirtyBits{};
  for (ChangedSlotMasks& masks : hw.shadow->changedSlots)
    masks = ChangedSlotMasks{};
  hw.vertexStageWorkaround = vertexStageWorkaround ? 1 : 0;
}

} // namespace qa
