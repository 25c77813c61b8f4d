//===- hw/blit/BlitEngine.cpp - One internal blit through the 3D pipeline -===//
#include "hw/blit/BlitEngine.h"

#include "core/context/Settings.h"
#include "hw/BatchProgram.h"
#include "hw/CommandTemplates.h"
#include "hw/DrawValidation.h"
#include "hw/EndOfValidation.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/HardwareFormatTable.h"
#include "hw/KernelPort.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/blit/BlitCommands.h"
#include "hw/blit/BlitFrame.h"
#include "hw/blit/BlitHazards.h"
#include "hw/blit/BlitRoom.h"
#include "hw/blit/BlitScissor.h"
#include "hw/rectops/RectPipeline.h"
#include "hw/detail/HeapPlacement.h"

#include <GL/gl.h>

#include <cstring>

namespace qa {
namespace {

/// Id 89 writes its destination in this format whatever the view says.
constexpr uint32_t kBlitIdWithOwnFormat = 89;
constexpr uint32_t kBlitIdOwnFormat = 0xD6;

// The vertex layout: one buffer of 24-byte vertices; element 0 all zero,
// element 1 the position (two floats at byte 0, then 0 and 1.0), element 2
// the four source coordinates at byte 8.
constexpr uint32_t kBlitVertexPitch = 24;
// Set in the first dword of all three elements; the second dword of each holds its component
// selectors.
constexpr uint32_t kBlitVertexElementValid = 1u << 25;
constexpr uint32_t kBlitPositionFormat = 0x85;
constexpr uint32_t kBlitSourceOffset = 8;
// Selects what each component of a vertex element receives: the value fetched from the buffer, 0
// or 1.0.
enum BlitComponentControl : uint32_t { kBlitStoreSource = 1, kBlitStoreZero = 2, kBlitStoreOne = 3 };
// Packs four selectors into bits 28, 24, 20 and 16 of an element's second dword. The position's
// (source, source, zero, one) gives 1<<28 | 1<<24 | 2<<20 | 3<<16 = 0x11230000.
constexpr uint32_t blitComponents(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3) {
  return c0 << 28 | c1 << 24 | c2 << 20 | c3 << 16;
}
// The low byte is the command's length less two: one header and six element dwords make 7, so 5.
// Adding an element means changing this, the array and the reservation together.
constexpr uint32_t kBlitVertexElementsHeader = 0x78090005;
constexpr uint32_t kBlitVertexElements[6] = {
    kBlitVertexElementValid,
    blitComponents(kBlitStoreZero, kBlitStoreZero, kBlitStoreZero, kBlitStoreZero),
    kBlitVertexElementValid | kBlitPositionFormat << 16,
    blitComponents(kBlitStoreSource, kBlitStoreSource, kBlitStoreZero, kBlitStoreOne),
    kBlitVertexElementValid | kBlitSourceOffset,
    blitComponents(kBlitStoreSource, kBlitStoreSource, kBlitStoreSource, kBlitStoreSource),
};
// Five dwords in all, so the length byte is 3; emitBlitVertexBuffer reserves exactly that many.
constexpr uint32_t kBlitVertexBuffersHeader = 0x78080003;

/// Geometry-shader dword 7 bit 3 of the disabled stage.
constexpr uint32_t kBlitGeometryDisabledBit = 1u << 3;
constexpr uint32_t kBlitGatherCommandDwords = 3;

// Viewport records.
constexpr uint32_t kBlitClipViewportDwords = 16;
constexpr uint32_t kBlitClipViewportXMax = 13;
constexpr uint32_t kBlitClipViewportYMax = 15;
constexpr uint32_t kBlitClipViewportAlignment = 64;
constexpr uint32_t kBlitDepthRangeAlignment = 32;

// Pixel-shader command: kernel pointers, scratch, dispatch and threads.
constexpr uint32_t kBlitPixelShaderDwords = 12;
constexpr uint32_t kBlitKernelPointerDwords[3] = {1, 8, 10};
constexpr uint32_t kBlitScratchDword = 4;
constexpr uint32_t kBlitDispatchDword = 6;
constexpr uint32_t kBlitDispatch8 = 1u << 0;
constexpr uint32_t kBlitDispatch16 = 1u << 1;
constexpr uint32_t kBlitDispatch32 = 1u << 2;
constexpr uint32_t kBlitPushConstantsBit = 1u << 11;
constexpr uint32_t kBlitThreadShift = 23;
constexpr uint32_t kBlitThreadMask = 0x1FFu << kBlitThreadShift;
// The code is the base-two logarithm of the sample count, so 16 samples is 4 and a single sample
// is 0.
constexpr uint32_t kBlitSixteenSamplesCode = 4;

// Windower dword 1 bits 18:11: the barycentric modes; extra dword 1 bit 8.
constexpr uint32_t kBlitBarycentricShift = 11;
constexpr uint32_t kBlitBarycentricMask = 0xFFu << kBlitBarycentricShift;
/// The six modes the program reports (perspective pixel, centroid and
/// sample, then the same three non-perspective), as the context's
/// pixel-dispatch image holds them, and the clip command's dword 2 bit 8
/// that the non-perspective ones enable.
constexpr uint32_t kBlitBarycentricModes = 6;
// Only bits 16:11, the six modes a program reports, are replaced in the context's image; the
// windower's own field is two bits wider.
constexpr uint32_t kBlitDispatchModesMask = 0x3Fu << kBlitBarycentricShift;
// Bits 3 to 5 of the mode set, the three non-perspective modes.
constexpr uint32_t kBlitLinearModes = 0x38;
constexpr uint32_t kBlitClipLinearBarycentrics = 1u << 8;
constexpr uint32_t kBlitExtraAlwaysBit = 1u << 8;
constexpr uint32_t kBlitExtraValidBit = 1u << 31;

// The zero push constants: buffer 3 read length (dword 2 bits 31:16) and
// its address (dword 9).
constexpr uint32_t kBlitZeroConstantBytes = 32;
constexpr uint32_t kBlitZeroConstantAlignment = 32;
constexpr uint32_t kBlitConstantBuffer3Length = 1u << 16;
constexpr uint32_t kBlitConstantBuffer3AddressDword = 9;

// Sampler record: filters, border colour pointer, address modes.
constexpr uint32_t kBlitSamplerDwords = 4;
constexpr uint32_t kBlitSamplerAlignment = 32;
constexpr uint32_t kBlitBorderAlignment = 64;
constexpr uint32_t kBlitMinFilterShift = 14;
constexpr uint32_t kBlitMagFilterShift = 17;
constexpr uint32_t kBlitFilterMask = 7u << kBlitMinFilterShift | 7u << kBlitMagFilterShift;
// Bits 23:6. The colour is placed on a 64-byte boundary, so its heap offset drops into the field
// unshifted.
constexpr uint32_t kBlitBorderPointerMask = 0x3FFFFu << 6;
constexpr uint32_t kBlitAddressModesMask = 0x1FF;
constexpr uint32_t kBlitClampToBorder = 4;
constexpr uint32_t kBlitClamp = 2;

// Binding tables: entries 16 and 17 the sources, 48 the render target (and
// 15 the constant table of a shader that reads one).
constexpr uint32_t kBlitSourceEntry = 16;
constexpr uint32_t kBlitSecondSourceEntry = 17;
constexpr uint32_t kBlitTargetEntry = 48;
constexpr uint32_t kBlitSoftwareTableEntries = 102;
constexpr uint32_t kBlitSoftwareTableAlignment = 32;
constexpr uint32_t kBlitHardwareTableBytes = 512;
constexpr uint32_t kBlitHardwareTableAlignment = 64;
constexpr uint32_t kBlitEditAllBlocks = 0xFFFFu << 16;
constexpr uint32_t kBlitEditIndexShift = 16;
constexpr uint32_t kBlitEditLengthMask = 0x1FF;
// Pointers that may go out between two render cache flushes where countBlitTablePointer applies.
constexpr uint32_t kBlitTablePointersPerFlush = 16;

// Multisample dword 1 bits 3:1; the volume-destination register.
constexpr uint32_t kBlitSampleCountShift = 1;
constexpr uint32_t kBlitSampleCountMask = 7u << kBlitSampleCountShift;
constexpr uint32_t kBlitVolumeRegister = 0x7010;
constexpr uint32_t kBlitVolumeOn = 0x20002000;
constexpr uint32_t kBlitVolumeOff = 0x20000000;
constexpr uint32_t kBlitSurfaceTypeVolume = 2;

/// Shadow stage indices of the binding-table pointers (VS, GS, FS, HS,
/// DS) in the order the blit resends them: VS, HS, DS, GS.
constexpr ShaderStage kBlitResentStages[4] = {ShaderStage::VS, ShaderStage::HS, ShaderStage::DS, ShaderStage::GS};
// Indexed by ShaderStage and yields the slot in the shadow's pointer array: HS, for instance, is
// found in slot 3 and GS in slot 1.
constexpr uint32_t kBlitShadowIndexOfStage[kShaderStageCount] = {0, 3, 4, 1, 2};

/// What one blit works on after the request has been settled: its
/// vertices, operand views and where their states went.
struct BlitWork {
  BlitTransform vertices;
  // The views are copies, so unrotating them, changing the format or setting a platform bit leaves
  // the caller's descriptors as they were.
  BlitSurfaceDesc src;
  BlitSurfaceDesc src2;
  BlitSurfaceDesc dst;
  // Has no initial value; settleBlitWork must run before any step reads it.
  bool depth;
  // The three offsets are into the surface-state heap and are filled by placeBlitSurfaces. A
  // source's offset is meaningful only when sourceCount covers that source, which is why each
  // reader tests the count again.
  uint32_t srcAt = 0;
  uint32_t src2At = 0;
  uint32_t dstAt = 0;
  /// The constant table's SurfaceState, UINT32_MAX for none.
  uint32_t tableAt = UINT32_MAX;
};

bool blitGate(const GpuContextState& gpu, BlitWorkaround w) { return hasBlitWorkaround(gpu.indirectState.waTable, w); }


// Copies a template into the batch and returns the copy so that the caller can patch single fields
// in place. The result is null when the batch gives no room, so it must be tested before patching.
uint32_t* emitBlitTemplate(GpuContextState& gpu, TemplateId id, uint32_t dwords) {
  uint32_t* at = gpu.indirectState.reserveDwords(dwords);
  if (at)
    std::memcpy(at, commandTemplate(id), dwords * sizeof(uint32_t));
  return at;
}

uint32_t* emitBlitTemplate(GpuContextState& gpu, TemplateId id) {
  return emitBlitTemplate(gpu, id, commandTemplateDwords(id));
}

// For commands whose second dword is entirely a heap offset or pointer: the template's value there
// is replaced, not merged.
void emitBlitPointer(GpuContextState& gpu, TemplateId id, uint32_t value) {
  if (uint32_t* command = emitBlitTemplate(gpu, id))
    command[1] = value;
}

/// The vertices and the operand views the engine binds.
void settleBlitWork(const BlitEngineCall& call, uint32_t renderFormat, BlitWork& work) {
  // The vertices are worked out from the caller's descriptors as they came, not from the unrotated
  // copies made below. With no source a null state is passed, whatever srcState holds.
  work.vertices = placeBlitVertices(*call.vertices, call.sourceCount ? call.srcState : nullptr, *call.dstState,
                                    call.shaderId, call.srcFlipY, call.dstFlipY);
  if (call.sourceCount >= 1) {
    work.src = *call.srcState;
    unrotateBlitOperand(work.src);
  }
  if (call.sourceCount >= 2) {
    work.src2 = *call.src2State;
    unrotateBlitOperand(work.src2);
  }
  work.dst = *call.dstState;
  unrotateBlitOperand(work.dst);
  work.depth = isDepthBlitShader(call.shaderId);
  // A depth id is written through the depth buffer command and keeps the view's format. For such
  // an id renderFormat may still be 0, so it must not be stored here.
  if (!work.depth)
    work.dst.setFormat(renderFormat);
}

/// A batch that cannot take the whole blit is flushed first.
void makeBlitRoom(GpuContextState& gpu) {
  // Nothing of the blit has been written yet, so the flush cannot split it. Later steps put heap
  // offsets into batch commands, which ties the batch and its heaps together for the whole blit.
  if (measureBlitRoom(gpu) != BlitRoomShortfall::None)
    flushBatch(gpu);
}

/// The three elements, and what the last draw left of
/// instancing and system-generated values turned off.
void emitBlitVertexFetch(GpuContextState& gpu, const BlitVertexFetchRecord& record) {
  // Seven dwords: the header and two for each of the three elements.
  if (uint32_t* at = gpu.indirectState.reserveDwords(7)) {
    at[0] = kBlitVertexElementsHeader;
    std::memcpy(at + 1, kBlitVertexElements, sizeof kBlitVertexElements);
  }
  emitVertexFetchResets(gpu, record);
}

// Gather commands are sent only while the resource streamer is in use; without it the batch gets
// nothing here.
void emitGatherDisabled(GpuContextState& gpu, TemplateId gather) {
  if (gpu.indirectState.resourceStreamer)
    emitBlitTemplate(gpu, gather, kBlitGatherCommandDwords);
}

/// Every programmable stage before rasterisation off.
void emitBlitDisabledStages(GpuContextState& gpu) {
  emitBlitTemplate(gpu, TemplateId::VertexShaderCommand);
  emitBlitTemplate(gpu, TemplateId::VertexFetchCommand);
  emitGatherDisabled(gpu, TemplateId::GatherConstantCommandVS);
  emitBlitTemplate(gpu, TemplateId::PushConstantCommandVS);
  // The blit replaces the hull stage with the template's, so on these platforms the values
  // remembered from the last hull command are zeroed and no longer describe it.
  if (blitGate(gpu, BlitWorkaround::HullInstancingForgotten)) {
    gpu.hardware.stageCommands.hullLastInstance = 0;
    gpu.hardware.stageCommands.hullLastEnable = 0;
  }
  emitBlitTemplate(gpu, TemplateId::HullShaderCommand);
  emitBlitTemplate(gpu, TemplateId::TopologyFilterCommand);
  emitGatherDisabled(gpu, TemplateId::GatherConstantCommandHS);
  emitBlitTemplate(gpu, TemplateId::PushConstantCommandHS);
  emitBlitTemplate(gpu, TemplateId::TessellatorCommand);
  emitBlitTemplate(gpu, TemplateId::DomainShaderCommand);
  emitGatherDisabled(gpu, TemplateId::GatherConstantCommandDS);
  emitBlitTemplate(gpu, TemplateId::PushConstantCommandDS);
  if (uint32_t* geometry = emitBlitTemplate(gpu, TemplateId::GeometryShaderCommand))
    geometry[7] |= kBlitGeometryDisabledBit;
  emitGatherDisabled(gpu, TemplateId::GatherConstantCommandGS);
  emitBlitTemplate(gpu, TemplateId::PushConstantCommandGS);
  emitBlitTemplate(gpu, TemplateId::StreamOutputCommand);
}

/// The scissor, and the viewports of the destination.
void emitBlitViewports(GpuContextState& gpu, const BlitEngineCall& call, const BlitWork& work) {
  // The same test of scissorRect turns the scissor test on in the raster command, so the test is
  // never enabled without a rectangle having been sent for it. The rectangle is placed by the
  // caller's view and flip, then clamped.
  if (call.scissorRect)
    emitBlitScissor(gpu, clampBlitScissor(placeBlitScissor(*call.scissorRect, *call.dstState, call.dstFlipY)));
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  // The template is edited in a local copy and placed when complete. Only the upper limits change,
  // and they are inclusive pixel coordinates: a 256 by 128 destination gives 255.0 and 127.0. The
  // floats are copied as raw bits into the dword array.
  uint32_t clip[kBlitClipViewportDwords];
  std::memcpy(clip, commandTemplate(TemplateId::ClipViewportState), sizeof clip);
  const float xMax = float(work.dst.widthMinusOne());
  const float yMax = float(work.dst.get(SurfaceField::HeightMinusOne));
  std::memcpy(&clip[kBlitClipViewportXMax], &xMax, sizeof xMax);
  std::memcpy(&clip[kBlitClipViewportYMax], &yMax, sizeof yMax);
  emitBlitPointer(gpu, TemplateId::ClipViewportPointerCommand,
                  heap::place(heap, clip, sizeof clip, kBlitClipViewportAlignment));
  emitBlitPointer(gpu, TemplateId::DepthRangeViewportPointerCommand,
                  heap::place(heap, commandTemplate(TemplateId::DepthRangeViewportState), 8, kBlitDepthRangeAlignment));
}

// Narrows the dispatch widths the program was built with to those the destination allows.
// Per-sample dispatch to a multisampled target keeps width 8 alone when the program has it: low
// bits 111 become 001. Otherwise a 16-sample target loses only width 32, so 111 becomes 011.
uint32_t blitDispatchWidths(const BlitProgram& program, const BlitWork& work, uint32_t dword6) {
  const uint32_t samples = work.dst.get(SurfaceField::SampleCountCode);
  if (program.pixel.perSampleDispatch && samples != 0 && (dword6 & kBlitDispatch8))
    dword6 &= ~(kBlitDispatch16 | kBlitDispatch32);
  if (samples == kBlitSixteenSamplesCode)
    dword6 &= ~kBlitDispatch32;
  return dword6;
}

// The limit of seven takes precedence when a platform has both gates set. The result goes into a
// nine-bit field, and is also compared with the recorded limit.
uint32_t blitThreadCount(const GpuContextState& gpu) {
  if (blitGate(gpu, BlitWorkaround::PixelThreadsSeven))
    return 7;
  return blitGate(gpu, BlitWorkaround::PixelThreadsOneFewer) ? 62 : 63;
}

// Asked twice, by the pixel-shader command for its push-constant enable and by the constant
// command for its buffer. Both must use this one answer, or the stage would be told to read
// constants that were not supplied, or the reverse.
bool zeroConstantsApply(const GpuContextState& gpu, const BlitProgram& program) {
  return !program.pushConstants && blitGate(gpu, BlitWorkaround::ZeroPushConstants);
}

/// The context's copy of the bound pixel program's interpolation modes
/// and of the clip command's non-perspective enable they imply follows the
/// blit's program, as a draw's binding of its own program does; a changed
/// enable marks the clip command.
void keepBlitInterpolation(HardwareContext& hw, uint32_t modes) {
  // This changes the context's shadow image only; the windower command for the blit itself is sent
  // by the caller.
  uint32_t& dispatch = hw.shadow->pixelDispatch[1];
  dispatch = (dispatch & ~kBlitDispatchModesMask) | modes << kBlitBarycentricShift;
  const bool linear = (modes & kBlitLinearModes) != 0;
  uint32_t& clip = hw.shadow->clipState[2];
  // Returns when the clip bit already agrees. Past this point the bit is known to be wrong, so the
  // exclusive-or below sets it to the wanted value, and the clip command is marked dirty only for
  // a real change.
  if (((clip & kBlitClipLinearBarycentrics) != 0) == linear)
    return;
  clip ^= kBlitClipLinearBarycentrics;
  hw.dirty.pipelineDirty |= kPipelineDirtyClip;
}

/// The blit program's pixel stage.
void emitBlitPixelShader(GpuContextState& gpu, const BlitProgram& program, const BlitWork& work) {
  // A reference into the shadow, so the new limit is remembered for the next comparison. The stall
  // goes out before the pixel-shader command that carries the changed limit; an unchanged limit
  // costs nothing.
  const uint32_t threads = blitThreadCount(gpu);
  uint32_t& recorded = gpu.hardware.shadow->pixelShaderThreadLimit;
  if (threads != recorded) {
    recorded = threads;
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall);
  }
  const uint32_t* image = program.pixelShaderCommand;
  if (uint32_t* at = gpu.indirectState.reserveDwords(kBlitPixelShaderDwords)) {
    std::memcpy(at, image, kBlitPixelShaderDwords * sizeof(uint32_t));
    // Each pointer's value in the image is its offset within the kernel buffer. The first is
    // relocated even at 0, since a kernel may start at the beginning of the buffer; in the other
    // two 0 means there is no kernel and the dword stays as copied.
    for (uint32_t dword : kBlitKernelPointerDwords)
      if (dword == kBlitKernelPointerDwords[0] || image[dword] != 0)
        referenceBuffer(gpu, at + dword, program.kernelBuffer, image[dword], false);
    // The scratch buffer is recorded as written in this batch only when the reference to it was
    // made.
    if (program.scratchBuffer && referenceBuffer(gpu, at + kBlitScratchDword, program.scratchBuffer, image[kBlitScratchDword], true))
      gpu.indirectState.recordBufferUseInBatch(program.scratchBuffer, true);
    uint32_t dword6 = blitDispatchWidths(program, work, at[kBlitDispatchDword]);
    // The enable bit is set or cleared outright, so the value in the program's image does not
    // matter.
    dword6 = program.pushConstants || zeroConstantsApply(gpu, program) ? dword6 | kBlitPushConstantsBit
                                                                       : dword6 & ~kBlitPushConstantsBit;
    at[kBlitDispatchDword] = (dword6 & ~kBlitThreadMask) | threads << kBlitThreadShift;
  }
  // Gathers one bit per mode, taking only the low bit of each report. A program using modes 0 and
  // 3 gives 0x09; masked with 0x38 that is 0x08, so the non-perspective enable is on.
  uint32_t modes = 0;
  for (uint32_t i = 0; i < kBlitBarycentricModes; ++i)
    modes |= (program.pixel.barycentrics[i] & 1u) << i;
  if (uint32_t* windower = emitBlitTemplate(gpu, TemplateId::WindowerCommand))
    windower[1] = (windower[1] & ~kBlitBarycentricMask) | modes << kBlitBarycentricShift;
  keepBlitInterpolation(gpu.hardware, modes);
  if (uint32_t* extra = gpu.indirectState.reserveDwords(2)) {
    // A program without its own extra command uses the template's. Either way the two bits below
    // are forced on.
    const uint32_t* source = program.extraCommand ? program.extraCommand : commandTemplate(TemplateId::PixelShaderExtraCommand);
    std::memcpy(extra, source, 2 * sizeof(uint32_t));
    extra[1] |= kBlitExtraValidBit | kBlitExtraAlwaysBit;
  }
}

/// The pixel stage's constants.
void emitBlitConstants(GpuContextState& gpu, const BlitEngineCall& call, const BlitProgram& program,
                       GlContext* ctx) {
  emitGatherDisabled(gpu, TemplateId::GatherConstantCommandPS);
  const TemplateId constants = TemplateId::PushConstantCommandPS;
  // The callback is given a local copy of the template to work from, so the shared template cannot
  // be altered.
  if (program.pushConstants) {
    if (!call.stateCallback)
      return;
    uint32_t command[kBlitConstantCommandDwords];
    std::memcpy(command, commandTemplate(constants), sizeof command);
    call.stateCallback->emit(ctx, command);
    return;
  }
  // The template goes out even when no constants apply, replacing the constants of the last draw's
  // pixel program. Only the zero-constant case goes on to patch it.
  uint32_t* at = emitBlitTemplate(gpu, constants);
  if (!at || !zeroConstantsApply(gpu, program))
    return;
  const uint8_t zeros[kBlitZeroConstantBytes] = {};
  IndirectStateManager& ism = gpu.indirectState;
  // A length of 1 in bits 31:16 goes with these 32 bytes; the low half of dword 2 keeps the
  // template's value. The address at dword 9 is relocated with the heap offset as its delta.
  const uint32_t offset = heap::place(ism.dynamicState, zeros, sizeof zeros, kBlitZeroConstantAlignment);
  at[2] = (at[2] & 0xFFFFu) | kBlitConstantBuffer3Length;
  referenceBuffer(gpu, at + kBlitConstantBuffer3AddressDword, ism.dynamicState.buffer, offset, true);
}

// Nearest is 0 and linear is 1; any other filter value keeps the code the template carries.
uint32_t blitFilterCode(uint32_t filter, uint32_t templateCode) {
  if (filter == GL_NEAREST)
    return 0;
  return filter == GL_LINEAR ? 1 : templateCode;
}

/// The sampler, and the other stages' sampler pointers.
void emitBlitSampler(GpuContextState& gpu, const BlitEngineCall& call) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  uint32_t sampler[kBlitSamplerDwords];
  std::memcpy(sampler, commandTemplate(TemplateId::SamplerState), sizeof sampler);
  uint32_t mode = kBlitClamp;
  // A border colour switches all three address modes to clamp-to-border; without one the border
  // pointer keeps the template's value and the modes are plain clamp.
  if (call.borderColor) {
    const uint32_t border = heap::place(heap, call.borderColor, 4 * sizeof(float), kBlitBorderAlignment);
    sampler[2] = (sampler[2] & ~kBlitBorderPointerMask) | (border & kBlitBorderPointerMask);
    mode = kBlitClampToBorder;
  }
  const uint32_t minFilter = blitFilterCode(call.filter, sampler[0] >> kBlitMinFilterShift & 7u);
  const uint32_t magFilter = blitFilterCode(call.filter, sampler[0] >> kBlitMagFilterShift & 7u);
  sampler[0] = (sampler[0] & ~kBlitFilterMask) | minFilter << kBlitMinFilterShift | magFilter << kBlitMagFilterShift;
  if (blitGate(gpu, BlitWorkaround::SamplerLowBitCleared))
    sampler[0] &= ~1u;
  sampler[0] &= ~(1u << 31);
  sampler[1] &= ~1u;
  // The same mode fills three 3-bit fields: clamp-to-border gives 4 | 4<<3 | 4<<6 = 0x124, and
  // clamp gives 0x92.
  sampler[3] = (sampler[3] & ~kBlitAddressModesMask) | mode | mode << 3 | mode << 6;
  // Placed only now because the heap takes a copy of the record; edits to the local array after
  // this would not reach it.
  emitBlitPointer(gpu, TemplateId::SamplerPointerCommandPS,
                  heap::place(heap, sampler, sizeof sampler, kBlitSamplerAlignment));
  for (TemplateId pointer : {TemplateId::SamplerPointerCommandVS, TemplateId::SamplerPointerCommandGS,
                             TemplateId::SamplerPointerCommandHS, TemplateId::SamplerPointerCommandDS})
    emitBlitTemplate(gpu, pointer);
}

/// The depth buffer of a depth id, or none.
void emitBlitDepthBuffer(GpuContextState& gpu, const BlitEngineCall& call, const BlitWork& work) {
  // The depth command can be dereferenced because blitRequestRefusal turned away a depth id
  // without one. The clear parameters may be null.
  if (work.depth) {
    emitBlitDepthCommands(gpu, call.dstBuffer, call.dstAuxBuffer, *call.depthBufferCommand, call.clearParamsCommand);
    return;
  }
  // A colour blit still sends all four commands, so that the depth buffers of the last draw do not
  // stay bound.
  for (TemplateId id : {TemplateId::DepthBufferCommand, TemplateId::StencilBufferCommand,
                        TemplateId::HierarchicalDepthBufferCommand, TemplateId::ClearParamsCommand})
    emitBlitTemplate(gpu, id);
}

/// The vertices and the vertex buffer that holds them.
void emitBlitVertexBuffer(GpuContextState& gpu, const BlitWork& work) {
  IndirectStateManager& ism = gpu.indirectState;
  // Taken before the bump below, since the vertex buffer address needs the start of this blit's
  // vertices. Blits append to the shared buffer: with 240 bytes in use, the vertices go to byte
  // 240 and the command points there.
  const uint32_t offset = ism.internalVertexUsed;
  if (ism.internalVertexMapping) {
    std::memcpy(ism.internalVertexMapping + offset, &work.vertices, sizeof work.vertices);
    ism.internalVertexUsed += sizeof work.vertices;
  }
  if (uint32_t* at = ism.reserveDwords(5)) {
    at[0] = kBlitVertexBuffersHeader;
    at[1] = commandTemplate(TemplateId::VertexBufferState)[0] | kBlitVertexPitch;
    // Both address dwords start at zero and are then filled through the buffer reference, with the
    // offset as its delta.
    at[2] = at[3] = 0;
    referenceBuffer(gpu, at + 2, ism.internalVertexBuffer, offset, false);
    at[4] = sizeof work.vertices;
  }
  // The pointers last recorded for the other stages are sent again as they stand, two dwords each.
  // The pixel stage is left out because emitBlitBindingTable sends it a new table.
  const ShadowStateBlock& shadow = *gpu.hardware.shadow;
  for (ShaderStage stage : kBlitResentStages)
    emitDwords(gpu, shadow.bindingTablePointer[kBlitShadowIndexOfStage[uint32_t(stage)]], 2);
}

/// The operands' SurfaceStates.
void placeBlitSurfaces(GpuContextState& gpu, const BlitEngineCall& call, BlitWork& work) {
  // Must run before the binding table is built, which needs these offsets, and before the operands
  // are stamped, which needs the buffers resident. Sources are placed for reading and the
  // destination for writing; the second source has no aux buffer.
  if (call.sourceCount >= 1)
    work.srcAt = writeBlitSurfaceState(gpu, false, call.srcBuffer, call.srcAuxBuffer, work.src);
  if (call.sourceCount >= 2)
    work.src2At = writeBlitSurfaceState(gpu, false, call.src2Buffer, nullptr, work.src2);
  work.dstAt = writeBlitSurfaceState(gpu, true, call.dstBuffer, call.dstAuxBuffer, work.dst);
  // Without a callback, a table or any bytes, tableAt stays UINT32_MAX and the binding table
  // leaves that entry out.
  uint32_t tableBytes = 0;
  const void* table = call.stateCallback ? call.stateCallback->constantTable(tableBytes) : nullptr;
  if (table && tableBytes)
    work.tableAt = writeBlitConstantTable(gpu, table, tableBytes);
}

/// Where the platform asks for it, the render cache is flushed before
/// every 17th pixel binding-table pointer.
void countBlitTablePointer(GpuContextState& gpu) {
  if (!blitGate(gpu, BlitWorkaround::RenderFlushEverySeventeenTables))
    return;
  // Call this directly before each pixel table pointer. With 16 already counted, the next call
  // makes 17 and flushes, then leaves the count at 1 because the pointer about to go out is the
  // first after the flush.
  uint32_t& count = gpu.hardware.shadow->pixelBindingTablePointerCount;
  if (++count <= kBlitTablePointersPerFlush)
    return;
  emitPipeControl(gpu, kPipeControlEmpty | kPipeControlRenderTargetFlush);
  count = 1;
}

/// The binding table, edited in place by the GPU or placed whole.
void emitBlitBindingTable(GpuContextState& gpu, const BlitEngineCall& call, const BlitWork& work) {
  IndirectStateManager& ism = gpu.indirectState;
  const TemplateId pointer = TemplateId::BindingTablePointerCommandPS;
  // With the resource streamer, the batch carries edits of single entries and the GPU writes the
  // table. Each edit holds the state's offset in 64-byte units below bit 16 and the entry index
  // above: a first source at 0x1240 becomes 0x49 | 16<<16 = 0x100049. This relies on the states
  // being placed on 64-byte boundaries.
  if (ism.resourceStreamer) {
    const TemplateId editId = TemplateId::BindingTableEditCommandPS;
    // Four is the most there can be: the constant table, two sources and the target.
    uint32_t entries[4];
    uint32_t count = 0;
    if (work.tableAt != UINT32_MAX)
      entries[count++] = work.tableAt / 64 | kBlitConstantTableEntry << kBlitEditIndexShift;
    if (call.sourceCount >= 1)
      entries[count++] = work.srcAt / 64 | kBlitSourceEntry << kBlitEditIndexShift;
    if (call.sourceCount >= 2)
      entries[count++] = work.src2At / 64 | kBlitSecondSourceEntry << kBlitEditIndexShift;
    // A depth blit with two sources takes the target's index from the template's first entry, bits
    // 23:16; otherwise it is entry 48.
    const uint32_t* editTemplate = commandTemplate(editId);
    const uint32_t targetIndex =
        call.sourceCount >= 2 && work.depth ? editTemplate[2] >> kBlitEditIndexShift & 0xFFu : kBlitTargetEntry;
    entries[count++] = work.dstAt / 64 | targetIndex << kBlitEditIndexShift;
    // The length field counts one dword past the entries, sent as zero.
    if (uint32_t* edit = ism.reserveDwords(3 + count)) {
      // With two entries the command takes five dwords and the length field is 3, the total less
      // two.
      edit[0] = (editTemplate[0] & ~kBlitEditLengthMask) | (count + 1);
      edit[1] = (editTemplate[1] & 0xFFFFu) | kBlitEditAllBlocks;
      std::memcpy(edit + 2, entries, count * sizeof(uint32_t));
      edit[2 + count] = 0;
    }
    // Space is only reserved here; the CPU writes nothing into it. With 0x210 bytes used, the
    // table starts at 0x240 and the heap's use becomes 0x440.
    const uint32_t reserved = heap::alignedOffset(ism.bindingTable, ism.bindingTable.used, kBlitHardwareTableAlignment);
    ism.bindingTable.used = reserved + kBlitHardwareTableBytes;
    countBlitTablePointer(gpu);
    // The pointer holds the table's 64-byte index from bit 5 up: 0x240 is index 9, sent as 0x120.
    emitBlitPointer(gpu, pointer, (reserved / 64) << 5);
    return;
  }
  // Without the resource streamer the CPU builds the table whole. Entries are plain byte offsets,
  // not 64-byte units, and those not named below stay zero. The table goes into the same heap as
  // the states it points to.
  uint32_t table[kBlitSoftwareTableEntries] = {};
  if (work.tableAt != UINT32_MAX)
    table[kBlitConstantTableEntry] = work.tableAt;
  if (call.sourceCount >= 1)
    table[kBlitSourceEntry] = work.srcAt;
  if (call.sourceCount >= 2)
    table[kBlitSecondSourceEntry] = work.src2At;
  table[kBlitTargetEntry] = work.dstAt;
  const uint32_t at = heap::place(ism.surfaceState, table, sizeof table, kBlitSoftwareTableAlignment);
  countBlitTablePointer(gpu);
  emitBlitPointer(gpu, pointer, at);
}

/// The destination's sample count.
void emitBlitMultisample(GpuContextState& gpu, const BlitWork& work) {
  // Written for both kinds of destination, so a blit to a volume does not leave the register on
  // for the next blit to a flat surface.
  if (blitGate(gpu, BlitWorkaround::VolumeDestinationRegister))
    emitRegisterWrite(gpu, kBlitVolumeRegister,
                      work.dst.get(SurfaceField::SurfaceType) == kBlitSurfaceTypeVolume ? kBlitVolumeOn : kBlitVolumeOff);
  // The code goes into bits 3:1 and the dword's other bits keep the template's value: four samples
  // is code 2, stored as 4.
  if (uint32_t* multisample = emitBlitTemplate(gpu, TemplateId::MultisampleCommand))
    multisample[1] = (multisample[1] & ~kBlitSampleCountMask) |
                     work.dst.get(SurfaceField::SampleCountCode) << kBlitSampleCountShift;
}

/// The depth-stencil optimisation a draw left on is turned off,
/// with the flushes the draws' own switch writes.
void turnOffDepthStencilOptimisation(GpuContextState& gpu) {
  if (blitGate(gpu, BlitWorkaround::DepthStencilOptimisationOff) && gpu.hardware.shadow->depthStencilOptimisationOn)
    disableDepthStencilOptimisation(gpu);
}

// A write updates the slot's last batch serial and a read its first mark, so the two uses are
// tracked apart. Null buffers are skipped.
void stampBlitUse(const GpuContextState& gpu, KernelBuffer* buffer, bool write, uint64_t stamp) {
  if (!buffer)
    return;
  // The surface placement made the slot resident: the lookup creates
  // nothing.
  ContextSlot& slot = getContextSlot(buffer->contextSlots, gpu.indirectState.hardwareContextIndex);
  (write ? slot.lastBatchSerial : slot.firstMark) = stamp;
  // Relaxed order makes the store atomic but gives no ordering with the stamp written just before
  // it.
  buffer->batchUseFlag.store(0, std::memory_order_relaxed);
}

/// The draw's serial, and the operands stamped with it.
void stampBlitOperands(GpuContextState& gpu, const BlitEngineCall& call) {
  // A reference, so the increment advances the batch's own serial. The stamp is one beyond the new
  // value: from 41 the serial becomes 42 and the operands are stamped 43.
  uint64_t& serial = gpu.commandBuffer->commandBuffer().BatchSerial;
  serial += 1;
  // Turns vertex-fetch statistics back on after emitInternalBlit turned them off, so the blit's
  // own vertices are not counted.
  emitVfStatistics(gpu, true);
  const uint64_t stamp = serial + 1;
  stampBlitUse(gpu, call.dstBuffer, true, stamp);
  if (call.sourceCount >= 1)
    stampBlitUse(gpu, call.srcBuffer, false, stamp);
  if (call.sourceCount >= 2)
    stampBlitUse(gpu, call.src2Buffer, false, stamp);
}

/// The debug settings that submit after every primitive.
void submitBlitForDebug(GpuContextState& gpu) {
  // The settings are independent: with both on, the batch is submitted twice, the flush first.
  const SettingsValues& s = settings();
  if (s.OGL_flushCommandBufferPerPrimitive)
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  if (s.OGL_finishPerPrimitive)
    submitContextBatch(gpu, FlushBindings{}, kFlushFinishPerPrimitive);
}

} // namespace

// Resets only what the record says is in use, and clears the record along with it so that a second
// blit sends nothing more. Null members are skipped, which covers a context that has not drawn.
void emitVertexFetchResets(GpuContextState& gpu, const BlitVertexFetchRecord& record) {
  for (uint32_t element = 0; element < 3; ++element) {
    uint8_t* instanced = record.elementInstanced[element];
    if (!instanced || !*instanced)
      continue;
    // The command names the element in dword 1; the rest comes from the template.
    if (uint32_t* command = emitBlitTemplate(gpu, TemplateId::VertexInstancingCommand))
      command[1] = element;
    *instanced = 0;
  }
  if (record.anyInstanced)
    *record.anyInstanced = 0;
  uint32_t* vertexId = record.vertexIdElement;
  uint32_t* instanceId = record.instanceIdElement;
  // One command covers both the vertex-id and the instance-id element, so it is sent when either
  // is in use and both records are reset together.
  if (!vertexId || !instanceId || (*vertexId == kBlitNoSystemValueElement && *instanceId == kBlitNoSystemValueElement))
    return;
  emitBlitTemplate(gpu, TemplateId::VertexSystemValuesCommand);
  *vertexId = *instanceId = kBlitNoSystemValueElement;
}

// Finds the format a colour destination is written in. On failure renderFormat is left untouched.
// The id with its own format still needs a view format that passes the lookup, since the
// replacement happens only afterwards.
bool blitRenderFormat(uint32_t shaderId, uint32_t surfaceFormat, uint32_t& renderFormat) {
  HardwareFormatEntry entry{};
  if (!lookupHardwareFormat(surfaceFormat, entry) || entry.renderFormat == kRenderFormatUnchanged ||
      entry.renderFormat == kRenderFormatNone)
    return false;
  renderFormat = shaderId == kBlitIdWithOwnFormat ? kBlitIdOwnFormat : entry.renderFormat;
  return true;
}

// Judges a request without emitting anything. Depth ids need a depth buffer command and their
// format is not looked at; all other ids need a destination format that can be rendered to.
BlitRefusal blitRequestRefusal(const BlitEngineCall& call) {
  if (isDepthBlitShader(call.shaderId))
    return call.depthBufferCommand ? BlitRefusal::None : BlitRefusal::NoDepthCommand;
  uint32_t format = 0;
  return blitRenderFormat(call.shaderId, call.dstState->format(), format) ? BlitRefusal::None
                                                                          : BlitRefusal::NoRenderFormat;
}

// Returns false before writing to the batch when the request is refused or the context lacks its
// shadow block or command buffer; true means the whole blit was emitted. The call's vertices,
// destination state and destination buffer are dereferenced untested, so they must be set.
bool emitInternalBlit(GpuContextState& gpu, const BlitEngineCall& call, const BlitProgram& program,
                      const BlitContextLinks& links) {
  if (blitRequestRefusal(call) != BlitRefusal::None || !gpu.hardware.shadow || !gpu.commandBuffer)
    return false;
  uint32_t renderFormat = 0;
  // The result can be ignored: a colour id has already passed this lookup in blitRequestRefusal,
  // and a depth id does not use the format.
  blitRenderFormat(call.shaderId, call.dstState->format(), renderFormat);
  BlitWork work;
  settleBlitWork(call, renderFormat, work);
  // Has to come before the first command, because a flush between later steps would separate
  // commands from the heap offsets they hold.
  makeBlitRoom(gpu);
  emitBlitHazardFlushes(gpu, call.srcBuffer, call.src2Buffer, *call.dstBuffer, call.sourceCount);
  emitVfStatistics(gpu, false);
  emitBlitVertexFetch(gpu, links.vertexFetch);
  emitBlitDisabledStages(gpu);
  emitBlitSetupCommands(gpu, program.attributeFormats, call.scissorRect != nullptr);
  emitBlitViewports(gpu, call, work);
  emitBlitPixelShader(gpu, program, work);
  emitBlitConstants(gpu, call, program, links.ctx);
  emitBlitSampler(gpu, call);
  emitBlitDepthBuffer(gpu, call, work);
  emitBlitBlendState(gpu, call.disableAlphaWrite, call.disableRedWrite, call.disableGreenWrite, call.disableBlueWrite,
                     work.depth);
  emitBlitVertexBuffer(gpu, work);
  // From here the order matters: the states are placed, then the table that points to them, and
  // the primitive only after every state command.
  placeBlitSurfaces(gpu, call, work);
  emitBlitBindingTable(gpu, call, work);
  emitBlitMultisample(gpu, work);
  turnOffDepthStencilOptimisation(gpu);
  emitBlitPrimitive(gpu, {links.preemptionVertexCounter, &links.vertexFetch, links.registerResetPending});
  // Comes after the primitive so that the statistics are switched back on behind it, and after the
  // surface placement that gave the operands their context slots.
  stampBlitOperands(gpu, call);
  emitCacheFlushWithSerial(gpu);
  emitBlitInvalidation(gpu);
  // The blit has replaced the stage, viewport, sampler and depth commands of the last draw, so the
  // context's state is marked here for the next draw to send its own again.
  leaveRectStateDirty(gpu);
  forceStateRevalidation(gpu.hardware);
  // Last, so that a debug submission takes the complete blit with its flushes and finds the
  // context's bookkeeping finished.
  submitBlitForDebug(gpu);
  return true;
}

} // namespace qa
