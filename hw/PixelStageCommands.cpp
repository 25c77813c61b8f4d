//===- hw/PixelStageCommands.cpp - The pixel-stage commands of a draw -----===//
#include "hw/PixelStageCommands.h"

#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"

#include <cstring>

namespace qa {
namespace {

/// The back end's barycentric modes, in PixelStageOutputs order.
enum Barycentric : uint32_t {
  // Each group of three runs pixel, centroid, sample. emitPixelDispatch relies on this when it
  // adds 2 to a pixel mode to reach the sample mode of the same group.
  kPerspectivePixel,
  kPerspectiveCentroid,
  kPerspectiveSample,
  kLinearPixel,
  kLinearCentroid,
  kLinearSample,
  kBarycentricCount
};

/// Pixel-dispatch setup dword 1: the six modes from bit 11 up, the
/// position Z/W mode at 18:17, the early depth/stencil control at 22:21.
constexpr uint32_t kBarycentricShift = 11;
constexpr uint32_t kZwModeShift = 17;
constexpr uint32_t kEarlyDepthShift = 21;
// Covers bits 11 to 18 and 21 to 22, that is 0x0067F800. Bits 19 and 20 are outside the mask and
// survive the update.
constexpr uint32_t kDispatchFields = 0x3Fu << kBarycentricShift | 3u << kZwModeShift | 3u << kEarlyDepthShift;

/// Clip dword 2: the non-perspective barycentric enable.
constexpr uint32_t kClipLinearBarycentrics = 1u << 8;

constexpr uint32_t kPixelShaderDwords = 12;
constexpr uint32_t kExtraDwords = 2;

/// Pixel-shader command fields.
constexpr uint32_t kVectorMaskBit = 1u << 30;     // dword 3
constexpr uint32_t kPushConstantBit = 1u << 11;   // dword 6
constexpr uint32_t kDispatch32 = 1u << 2;         // dword 6
constexpr uint32_t kDispatch16 = 1u << 1;         // dword 6
constexpr uint32_t kDispatch8 = 1u << 0;          // dword 6
// The field reaches the top of the dword, so a plain right shift extracts it without a mask.
constexpr uint32_t kThreadLimitShift = 23;        // dword 6 bits 31:23

/// Extra command dword 1: per-sample shading, no render target written.
constexpr uint32_t kExtraPerSample = 1u << 6;
constexpr uint32_t kExtraNoTargetWrite = 1u << 30;

/// The multisample command's log2 sample count (dword 1 bits 3:1) of
/// sixteen samples.
constexpr uint32_t kSixteenSamples = 4;

constexpr uint32_t kFragmentShadowStage = 4;

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

// The dispatch setup, pixel shader and extra commands are sent only when both are present;
// emitPixelShader copies stageCommand without testing it again.
bool live(const FragmentStageState& fs) { return fs.selected.backEndOutput && fs.selected.stageCommand; }

void emitPixelDispatch(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  const PixelStageOutputs& out = hw.fragmentStage.pixel;
  uint32_t modes[kBarycentricCount];
  // Reduced to one bit, since each mode is shifted into a one-bit field and a larger value would
  // spill into its neighbour.
  for (uint32_t i = 0; i < kBarycentricCount; ++i)
    modes[i] = out.barycentrics[i] & 1u;
  // A variant already built per sample has the right modes and is left alone.
  if (!out.perSampleVariant && hw.fragmentSampleShading) {
    // Shading per sample: what the kernel interpolates at the pixel centre
    // it now wants at the sample.
    for (uint32_t pixel : {kPerspectivePixel, kLinearPixel}) {
      // The OR keeps a sample mode the kernel asked for itself. Example: perspective pixel alone
      // would set bit 11; after the move bit 13 is set instead.
      modes[pixel + 2] |= modes[pixel];
      modes[pixel] = 0;
    }
  }
  uint32_t fields = (out.positionZwMode & 3u) << kZwModeShift | (out.earlyDepthControl & 3u) << kEarlyDepthShift;
  for (uint32_t i = 0; i < kBarycentricCount; ++i)
    fields |= modes[i] << (kBarycentricShift + i);
  uint32_t* dispatch = hw.shadow->pixelDispatch;
  // The shadow copy is updated in place, so its other fields carry over from draw to draw.
  dispatch[1] = (dispatch[1] & ~kDispatchFields) | fields;

  const bool linear = modes[kLinearPixel] | modes[kLinearCentroid] | modes[kLinearSample];
  uint32_t& clip = hw.shadow->clipState[2];
  // Flips the clip bit only when it disagrees with the modes. The dirty bit set here is tested
  // right after this function in emitPixelStageCommands, so the new clip state goes out in the
  // same draw.
  if (((clip & kClipLinearBarycentrics) != 0) != linear) {
    clip ^= kClipLinearBarycentrics;
    hw.dirty.pipelineDirty |= kPipelineDirtyClip;
  }
  emitDwords(gpu, dispatch, 2);
}

/// Per-sample rules apply to the program: its kernel or the draw shades
/// per sample, and the program is not exempt.
bool perSampleDispatch(const HardwareContext& hw) {
  const PixelStageOutputs& out = hw.fragmentStage.pixel;
  return (out.perSampleDispatch != 0 || hw.fragmentSampleShading) && !out.perSampleExempt;
}

uint32_t prunedDispatchWidths(const HardwareContext& hw, uint32_t dword6) {
  // The log2 sample count: 0 is single-sampled, 2 is four samples.
  const uint32_t samples = hw.shadow->multisample[1] >> 1 & 7u;
  // Under multisampling the wider kernels are dropped only if an 8-wide one exists, so that a
  // width is left to run. With four samples, width bits 7 become 1, but 6 stays 6.
  if (perSampleDispatch(hw))
    return samples != 0 && (dword6 & kDispatch8) ? dword6 & ~(kDispatch16 | kDispatch32) : dword6;
  // Without per-sample dispatch only sixteen samples matter: width bits 7 become 3.
  return samples == kSixteenSamples ? dword6 & ~kDispatch32 : dword6;
}

bool fragmentReadsConstants(const ShadowStateBlock& shadow) {
  const uint32_t* constants = shadow.constantBuffer[kFragmentShadowStage];
  return (constants[1] | constants[2]) != 0;
}

void emitPixelShader(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  const FragmentStageState& fs = hw.fragmentStage;
  const StageVariantView& variant = fs.selected;
  const uint32_t* image = variant.stageCommand;
  // Added to the start of each kernel the command references; zero unless the workaround applies
  // and conservative back culling is off.
  const uint32_t k =
      has(gpu, Workaround::PixelKernelEntryOffset) && !hw.conservativeBackCull ? fs.pixel.kernelEntryOffset : 0;
  // When the batch has no room, the function leaves before the dirty bits and the remembered
  // thread limit change, so they reflect only commands that were written.
  uint32_t* at = gpu.indirectState.reserveDwords(kPixelShaderDwords);
  if (!at)
    return;
  // The edits below go to the copy in the batch; the variant's own image stays unchanged for later
  // draws.
  std::memcpy(at, image, kPixelShaderDwords * sizeof(uint32_t));
  // Set or cleared explicitly, because the image may hold either value.
  at[3] = fs.pixel.vectorMask ? at[3] | kVectorMaskBit : at[3] & ~kVectorMaskBit;
  at[6] = prunedDispatchWidths(hw, at[6]);
  at[6] = fragmentReadsConstants(*hw.shadow) ? at[6] | kPushConstantBit : at[6] & ~kPushConstantBit;
  // Read from the patched dword, but the edits above touch only its low bits, never 31:23.
  const uint32_t threadLimit = at[6] >> kThreadLimitShift;
  if (KernelBuffer* kernel = variant.kernelBuffer) {
    referenceBuffer(gpu, at + 1, kernel, image[1] + k, false);
    // A zero start dword means there is no further kernel, so it gets no relocation and stays
    // zero.
    for (uint32_t dword : {8u, 10u})
      if (image[dword] != 0)
        referenceBuffer(gpu, at + dword, kernel, image[dword] + k, false);
  }
  // The kernels read back what they spill: the scratch space is read and
  // written.
  if (KernelBuffer* scratch = variant.scratchBuffer)
    if (referenceBuffer(gpu, at + 4, scratch, image[4], true))
      gpu.indirectState.recordBufferUseInBatch(scratch, false);
  hw.dirty.fixedFunctionDirty |= kFixedFunctionDirtyAttributeSwizzle;
  hw.dirty.pipelineDirty |= kPipelineDirtyAttributeSetup;
  uint32_t& lastLimit = hw.shadow->pixelShaderThreadLimit;
  // The stall follows the shader command and is sent only when the limit differs from that of the
  // last command written.
  if (threadLimit != lastLimit) {
    lastLimit = threadLimit;
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall);
  }
}

void emitPixelShaderExtra(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  const FragmentStageState& fs = hw.fragmentStage;
  const uint32_t* image = fs.extraCommand ? fs.extraCommand : commandTemplate(TemplateId::PixelShaderExtraCommand);
  // Null is recorded when the template stands in for a program without its own command.
  hw.fragmentExtraCommand = fs.extraCommand;
  uint32_t* at = gpu.indirectState.reserveDwords(kExtraDwords);
  if (!at)
    return;
  std::memcpy(at, image, kExtraDwords * sizeof(uint32_t));
  // Only ever sets the bit, so an image that already has it keeps it.
  if (hw.fragmentSampleShading && !fs.pixel.perSampleExempt)
    at[1] |= kExtraPerSample;
  // This case goes first: with a query active and a program that kills pixels, the bit stays clear
  // even if no channel is writable. If a channel is writable, the image's own bit is kept.
  if (has(gpu, Workaround::OcclusionKillKeepsTargetWrite) && hw.occlusionQueryActive && fs.pixel.killsPixels)
    at[1] &= ~kExtraNoTargetWrite;
  else if (!hw.anyChannelWritable)
    at[1] |= kExtraNoTargetWrite;
}

} // namespace

void emitPixelStageCommands(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  const bool variant = live(hw.fragmentStage);
  // Has to precede the clip test, since it may mark the clip state dirty.
  if (variant && (hw.dirty.pipelineDirty & kPipelineDirtyPixelDispatch))
    emitPixelDispatch(gpu);
  // Does not depend on the variant: changed clip state is sent even when no pixel program is live.
  if (hw.dirty.pipelineDirty & kPipelineDirtyClip)
    emitDwords(gpu, hw.shadow->clipState, 4);
  if (variant && (hw.dirty.pipelineDirty & kPipelineDirtyBlendDerived))
    emitPixelShader(gpu);
  if (variant && (hw.dirty.pipelineDirty & kPipelineDirtySampleShading))
    emitPixelShaderExtra(gpu);
}

} // namespace qa
