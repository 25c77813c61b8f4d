//===- hw/rectops/AuxOperations.cpp - Aux operations as rectangle pipelines ===//
#include "hw/rectops/AuxOperations.h"

#include "core/context/Settings.h"
#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/aux/SurfResStateMachine.h"
#include "hw/blit/BlitHazards.h"
#include "hw/rectops/ColorAuxRect.h"
#include "hw/rectops/ColorFastClear.h"
#include "hw/rectops/DepthStencilClear.h"
#include "hw/rectops/RectPixelKernel.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

// Both the command built by buildHizOperation and the template sent after it are this long.
constexpr uint32_t kHizOpDwords = 5;
constexpr uint32_t kDepthFunctionAlways = 0;

// Returned for an operation that has no aux pass, so it must differ from the kRectAux values.
constexpr uint32_t kNoAuxPass = ~0u;

KernelBuffer* kernelOf(GpuResource* resource) { return resource ? resource->kernelBuffer : nullptr; }

// Null is returned for a null resource, one without a kernel buffer, or a buffer without a
// description. Callers turn that into a zero size and one sample.
const HvqResourceInfo* infoOf(GpuResource* resource) {
  KernelBuffer* buffer = kernelOf(resource);
  return buffer ? buffer->resourceInfo : nullptr;
}

uint32_t samplesOf(GpuResource* resource) {
  const HvqResourceInfo* info = infoOf(resource);
  return info ? getNumSamples(*info) : 1;
}

// The conversion to unsigned comes first, so -1 becomes 65535 instead of a negative number.
uint32_t low16(int32_t value) { return uint32_t(value) & 0xFFFFu; }

uint32_t* emitTemplateCopy(GpuContextState& gpu, TemplateId id) {
  const uint32_t dwords = commandTemplateDwords(id);
  // The reservation may fail and yield null. The copy is then skipped, and the callers below carry
  // on without the command.
  uint32_t* at = gpu.indirectState.reserveDwords(dwords);
  if (at)
    std::memcpy(at, commandTemplate(id), dwords * 4);
  return at;
}

/// \p dwords with \p buffer's address relocated into dword 2.
void emitAddressed(GpuContextState& gpu, const uint32_t* dwords, uint32_t count, KernelBuffer* buffer, bool write) {
  uint32_t* at = gpu.indirectState.reserveDwords(count);
  if (!at)
    return;
  std::memcpy(at, dwords, count * 4);
  // The relocation must follow the copy, which would otherwise overwrite the address in dword 2.
  // With no buffer the dwords go out exactly as given.
  if (buffer)
    referenceBuffer(gpu, at + 2, buffer, 0, write);
}

/// The caller's depth, HiZ, clear-parameters and stencil commands, each
/// with its allocation.
void emitPrebuiltDepthBuffers(GpuContextState& gpu, const DepthAuxOperands& op) {
  emitRectDepthBuffersFromImages(gpu, kernelOf(op.depth), kernelOf(op.hiz), kernelOf(op.stencil), op.depthImage,
                                 op.clearParams, op.stencilImage);
  // These commands replace the depth buffers the context last programmed, so the next draw must be
  // told to send its own again.
  gpu.hardware.dirty.pipelineDirty |= kPipelineDirtyDepthBuffers0 | kPipelineDirtyDepthBuffers1;
}

void emitRectMultisampleOnly(GpuContextState& gpu, uint32_t samples) {
  emitRectMultisample(gpu, samples, false);
  gpu.hardware.dirty.fixedFunctionDirty |= kFixedFunctionDirtyMultisample;
}

/// The three corners of \p r with \p z, as rectangle-list vertices.
void emitCornerVertices(GpuContextState& gpu, const RectOpRequest& r, float z) {
  const float x0 = float(uint32_t(r.x0)), x1 = float(uint32_t(r.x1));
  const float y0 = float(uint32_t(r.y0)), y1 = float(uint32_t(r.y1));
  // The order is right-bottom, left-bottom, left-top, and the rectangle list implies the fourth
  // corner. A request of x 0 to 64 and y 0 to 32 gives (64,32), (0,32) and (0,0), each with the
  // same z and a w of 1.
  const float vertices[12] = {x1, y1, z, 1.0f, x0, y1, z, 1.0f, x0, y0, z, 1.0f};
  emitRectVertices48(gpu, vertices);
}

/// The aux pass of kernel 2 that performs \p op.
uint32_t rectAuxPassOf(int32_t op) {
  switch (op) {
  case kColorAuxFastClear:
    return kRectAuxFastClear;
  case kColorAuxPartialResolve:
    return kRectAuxPartialResolve;
  case kColorAuxFullResolve:
    return kRectAuxFullResolve;
  default:
    return kNoAuxPass;
  }
}

/// The room test and flush that open a drawn depth or stencil pass.
void openDrawnPass(GpuContextState& gpu) {
  emitRectStatistics(gpu, false);
  // A short batch is flushed. Otherwise the pass stays in the same batch as earlier work, and a
  // cache flush separates the two.
  if (rectRoomShort(gpu, RectRoomTest::BeforeFirstSegment))
    flushBatch(gpu);
  else
    emitCacheFlushWithSerial(gpu);
}

/// Stage disables, set-up, a viewport over \p target and the pixel
/// constants, then the multisample command and the stage binding tables.
void emitDrawnPassHead(GpuContextState& gpu, GpuResource* target) {
  // A target without a description gets a 0 by 0 viewport and one sample instead of a null
  // dereference.
  const HvqResourceInfo* info = infoOf(target);
  emitRectVertexStageOff(gpu);
  emitRectStageDisables(gpu);
  emitRectGeometryStageOff(gpu);
  emitRectSetupCommands(gpu, false);
  emitRectViewport(gpu, info ? uint32_t(getBaseWidth64(*info)) : 0, info ? getBaseHeight(*info) : 0);
  emitRectPixelConstants(gpu);
  emitRectMultisample(gpu, samplesOf(target), true);
}

RectOpRequest requestOf(uint32_t kind, const SurfResRect& rect) {
  // The request takes both x edges before both y edges, and its far edges are exclusive. A
  // rectangle at (8, 4) of 16 by 12 becomes 8, 24, 4, 16.
  return RectOpRequest{kind, rect.x, rect.x + rect.width, rect.y, rect.y + rect.height};
}

} // namespace

// Performs a depth or stencil clear, or a resolve, through the HiZ operation command, with no
// vertices or primitive. The order matters: viewport, depth buffers and sample count are in place
// before the command, and the pipe controls and the template command follow it. Whatever is
// overwritten on the way is marked dirty, so that the next ordinary draw restores it.
int32_t emitDepthAuxOpRect(GpuContextState& gpu, const RectOpRequest& request, int32_t stencilValue,
                           const DepthAuxOperands& operands) {
  // Room is tested before the first command, so a flush cannot split the sequence across two
  // batches.
  if (rectRoomShort(gpu, RectRoomTest::DepthOperation))
    flushBatch(gpu);
  HardwareContext& hw = gpu.hardware;
  if (emitRectWorkaroundFlushes(gpu))
    hw.dirty.fixedFunctionDirty |= kFixedFunctionDirtyDepthStencilOptimisation;
  // Size and sample count come from the depth resource when it has a kernel buffer, and otherwise
  // from the stencil, which covers a stencil-only clear.
  GpuResource* operation = kernelOf(operands.depth) ? operands.depth : operands.stencil;
  const HvqResourceInfo* info = infoOf(operation);
  const uint32_t width = info ? uint32_t(getBaseWidth64(*info)) : 0;
  const uint32_t height = info ? getBaseHeight(*info) : 0;
  const uint32_t samples = info ? getNumSamples(*info) : 1;
  emitRectViewport(gpu, width, height);
  hw.dirty.pipelineDirty |= kPipelineDirtyClipViewport | kPipelineDirtyDepthRangeViewport;
  emitDwords(gpu, commandTemplate(TemplateId::PixelShaderCommand), commandTemplateDwords(TemplateId::PixelShaderCommand));
  hw.dirty.pipelineDirty |= kPipelineDirtyBlendDerived;

  const bool resolve = (request.kind & (kRectOpDepthResolveBit | kRectOpHizResolveBit)) != 0;
  // A resolve switches both clear flags off even when the buffers are bound, and the stencil value
  // passed on is then 0.
  const bool depthClear = !resolve && kernelOf(operands.depth);
  const bool stencilClear = !resolve && kernelOf(operands.stencil);
  emitPrebuiltDepthBuffers(gpu, operands);
  emitRectMultisampleOnly(gpu, samples);
  // The rectangle must start at 0,0 and end at the level-0 size: on a 1920 by 1080 surface only x
  // 0 to 1920 and y 0 to 1080 qualify. Edges are compared in their low 16 bits. Resolves,
  // resources of type 1 and resources without a description never count as full.
  const bool fullSurface = !resolve && low16(request.x0) == 0 && low16(request.y0) == 0 && low16(request.x1) == width &&
                           low16(request.y1) == height && info && getResourceType(*info) != 1;
  uint32_t command[kHizOpDwords];
  buildHizOperation(request, depthClear, stencilClear, fullSurface, stencilClear ? uint32_t(stencilValue) : 0,
                    samples, command);
  emitDwords(gpu, command, kHizOpDwords);
  // The write-immediate pipe control has to stand between the operation and the template command
  // that replaces it, so the two are not sent back to back.
  emitSerialPipeControl(gpu, kPipeControlWriteImmediate);
  emitDwords(gpu, commandTemplate(TemplateId::HizOperationCommand), kHizOpDwords);
  // A resolve changes the contents of the depth buffer, so the depth cache is flushed and the
  // command streamer stalled before later commands can read the result.
  if (resolve)
    emitSerialPipeControl(gpu, kPipeControlDepthCacheFlush | kPipeControlCommandStreamerStall | kPipeControlWriteImmediate);
  gpu.commandBuffer->commandBuffer().BatchSerial += 1;
  gpu.indirectState.gpuWorkStarted = true;
  const SettingsValues& s = settings();
  // The two settings are tested independently, so with both on the batch is submitted twice, the
  // second time with the finishing flag.
  if (s.OGL_flushCommandBufferPerPrimitive)
    submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  if (s.OGL_finishPerPrimitive)
    submitContextBatch(gpu, FlushBindings{}, kFlushFinishPerPrimitive);
  return 0;
}

// Resolves the whole level-0 area, from 0,0 to the base width and height, with no stencil value. A
// depth resource without a description gives an empty rectangle.
int32_t emitDepthAuxOp(GpuContextState& gpu, GpuResource* depth, GpuResource* hiz, const DepthBufferCommand* depthImage,
                       const ClearParamsCommand* clearParams, bool hizResolve) {
  const HvqResourceInfo* info = infoOf(depth);
  const RectOpRequest request{hizResolve ? kRectOpHizResolve : kRectOpDepthResolve, 0,
                              info ? int32_t(getBaseWidth64(*info)) : 0, 0, info ? int32_t(getBaseHeight(*info)) : 0};
  DepthAuxOperands operands;
  operands.depth = depth;
  operands.hiz = hiz;
  operands.depthImage = depthImage;
  operands.clearParams = clearParams;
  return emitDepthAuxOpRect(gpu, request, 0, operands);
}

int32_t emitColorAuxOpRect(GpuContextState& gpu, const RectPipelineLinks& links, uint32_t level, int32_t op,
                           uint32_t channelMask, const SurfaceState& renderTarget, GpuResource* main,
                           GpuResource* aux) {
  KernelBuffer* target = kernelOf(main);
  // The result is kept because a flushed batch no longer holds earlier rendering to the target,
  // and the render-target flush below can then be left out.
  const bool flushed = rectRoomShort(gpu, RectRoomTest::ColorAuxOperation);
  if (flushed)
    flushBatch(gpu);
  emitRectStatistics(gpu, false);
  // Earlier commands in this batch may have drawn to the same buffer, and their cached pixels must
  // be written out before the aux operation works on it.
  if (!flushed && gpu.indirectState.isBufferInBatch(target))
    emitRenderTargetFlushWithSerial(gpu);
  // The state stores its dimensions less one, so a stored 1023 stands for 1024 pixels.
  emitColorAuxPassHead(gpu, links, renderTarget.widthMinusOne() + 1,
                       renderTarget.get(SurfaceField::HeightMinusOne) + 1);

  // A level is at least one pixel each way: a level of a non-square
  // surface that divided down to nothing would skip its operation.
  ClearRect rect{0, 0, 0, 0};
  if (const HvqResourceInfo* info = target ? target->resourceInfo : nullptr) {
    // Shifting a 32-bit height by 32 or more is undefined, hence the cap at 31. At level 4 a 1024
    // by 8 surface gives 64 by 0, and the height is then raised to 1.
    const uint32_t shift = std::min(level, 31u);
    const uint32_t width = std::max<uint32_t>(uint32_t(getBaseWidth64(*info) >> shift), 1);
    const uint32_t height = std::max<uint32_t>(getBaseHeight(*info) >> shift, 1);
    // The last flag is false for a fast clear and true for any other operation, so the two can get
    // differently aligned rectangles. Without a description the call is skipped and the rectangle
    // stays empty.
    computeColorAuxRect(*info, width, height, op != kColorAuxFastClear, &rect);
  }
  emitColorAuxPassOperation(gpu, rect, channelMask, rectAuxPassOf(op));
  // The render target carries the aux settings; its aux allocation, when
  // separate, is reached through the state's aux address.
  SurfaceState bound = renderTarget;
  // The pass gets the address of a local copy, which leaves the caller's render target state
  // unchanged.
  emitColorAuxPassTarget(gpu, links, ColorAuxPassTarget{&bound, target, kernelOf(aux), samplesOf(main)}, -1);
  // The flush comes after the primitive and before the pipeline is closed, so the operation's
  // results leave the render cache before later work uses the surface.
  emitRenderTargetFlushWithSerial(gpu);
  endRectPipeline(gpu);
  return 0;
}

// State is set up once and then one rectangle is drawn per request, so all of them share the
// stencil value, mask and target. A count of 0 still emits the set-up but draws nothing.
int32_t emitStencilAuxOpRects(GpuContextState& gpu, const RectPipelineLinks& links, const RectOpRequest* requests,
                              int32_t count, int32_t stencilValue, const StencilAuxOperands& operands) {
  KernelBuffer* stencil = kernelOf(operands.stencil);
  openDrawnPass(gpu);
  emitDrawnPassHead(gpu, operands.stencil);
  bindRectNullRenderTarget(gpu, operands.renderTarget, stencil);
  // A given depth image is copied as it stands, without a relocation; otherwise the template
  // stands in for it. HiZ comes from its template in both cases, since this pass does not use it.
  if (operands.depthImage)
    emitDwords(gpu, operands.depthImage->dwords, kDepthBufferCommandDwords);
  else
    emitTemplateCopy(gpu, TemplateId::DepthBufferCommand);
  emitTemplateCopy(gpu, TemplateId::HierarchicalDepthBufferCommand);
  if (stencil && operands.stencilImage)
    emitAddressed(gpu, operands.stencilImage->dwords, kStencilBufferCommandDwords, stencil, true);
  else
    emitTemplateCopy(gpu, TemplateId::StencilBufferCommand);
  // Stencil is 8 bits wide, so only the low byte is kept: 0x1FF becomes 0xFF. The same byte serves
  // as the reference value and, as a float, as the vertex z.
  const uint8_t value = uint8_t(stencilValue);
  emitRectDepthStencilState(gpu, false, false, kDepthFunctionAlways, true, operands.stencilMask, value);
  emitRectVertexElements3(gpu, links);
  emitRectWorkaroundFlushes(gpu);
  emitRectPixelStageOff(gpu);
  for (int32_t i = 0; i < count; ++i) {
    emitCornerVertices(gpu, requests[i], float(value));
    emitRectPrimitive(gpu, links);
  }
  endRectPipeline(gpu);
  return 0;
}

int32_t emitStencilAuxOpRect(GpuContextState& gpu, const RectPipelineLinks& links, const SurfResRect& rect,
                             const StencilAuxOperands& operands, double stencilValue) {
  const RectOpRequest request = requestOf(kRectOpStencilClear, rect);
  // The conversion to an integer drops the fraction, so 3.7 clears to 3.
  return emitStencilAuxOpRects(gpu, links, &request, 1, int32_t(stencilValue), operands);
}

// Mode 0 clears depth and stencil together in one HiZ operation; any other mode draws a rectangle
// for each. The stencil mask, the links and the render target matter only to the drawn path. With
// neither buffer present, a drawn clear emits nothing and still returns 0.
int32_t emitDepthStencilAuxOp(GpuContextState& gpu, const RectPipelineLinks& links, int32_t mode,
                              const SurfResRect& rect, const ClearValue& value, const DepthAuxOperands& operands,
                              const SurfaceState* depthRenderTarget, uint8_t stencilMask) {
  const bool depth = kernelOf(operands.depth) != nullptr;
  const bool stencil = kernelOf(operands.stencil) != nullptr;
  if (mode == 0) {
    // Both buffers present select the combined clear and stencil alone the stencil clear.
    // Everything else, including no buffer at all, selects the depth clear.
    const uint32_t kind = depth && stencil ? kRectOpDepthAuxClear
                          : stencil && !depth ? kRectOpDepthAuxStencilClear
                                              : kRectOpDepthAuxDepthClear;
    return emitDepthAuxOpRect(gpu, requestOf(kind, rect), value.stencil, operands);
  }
  const RectOpRequest request = requestOf(kRectOpOrdinaryClear, rect);
  if (depth) {
    openDrawnPass(gpu);
    emitDrawnPassHead(gpu, operands.depth);
    bindRectNullRenderTarget(gpu, depthRenderTarget, kernelOf(operands.depth));
    // The stencil operands are removed from a copy, so this pass binds depth and HiZ only, while
    // the originals stay available to the stencil pass below.
    DepthAuxOperands depthOnly = operands;
    depthOnly.stencil = nullptr;
    depthOnly.stencilImage = nullptr;
    emitPrebuiltDepthBuffers(gpu, depthOnly);
    emitRectDepthStencilState(gpu, false, true, kDepthFunctionAlways, false, 0xFF, 0);
    emitRectVertexElements3(gpu, links);
    emitRectWorkaroundFlushes(gpu);
    emitRectPixelStageOff(gpu);
    // The clear depth travels as the z of the corners. The depth function always passes, so each
    // covered pixel takes that z whatever was stored before.
    emitCornerVertices(gpu, request, float(value.depth));
    emitRectPrimitive(gpu, links);
    endRectPipeline(gpu);
  }
  // The stencil pass runs after the depth pipeline has ended and opens its own pass, with its own
  // room test and flush. It reuses the same rectangle, and here the stencil mask limits which bits
  // change.
  if (stencil) {
    StencilAuxOperands pass;
    pass.stencil = operands.stencil;
    pass.renderTarget = depthRenderTarget;
    pass.depthImage = operands.depthImage;
    pass.stencilImage = operands.stencilImage;
    pass.stencilMask = stencilMask;
    emitStencilAuxOpRects(gpu, links, &request, 1, value.stencil, pass);
  }
  return 0;
}

} // namespace qa
