//===- hw/rectops/SurfaceFill.cpp - Plain fills of caller-described surfaces ===//
#include "hw/rectops/SurfaceFill.h"

#include "hw/rectops/RectPixelKernel.h"

#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "hw/PipeControl.h"
#include "hw/SurfaceRecords.h"
#include "hw/Workarounds.h"
#include "hw/rectops/ColorClear.h"
#include "memory/ResourceInfoAccessors.h"

#include <algorithm>

namespace qa {
namespace {

constexpr uint32_t kMaxFillRequests = 3;
// The room one request needs beyond the shared tests.
constexpr uint32_t kFillBatchBytesPerRequest = 4096;
constexpr uint32_t kFillVertexBytesPerRequest = 96;
constexpr uint32_t kAllChannels = 0xF;
// Four 32-bit unsigned-integer channels: one texel per 16 bytes of a row.
constexpr uint32_t kWideFillFormat = 2;
constexpr uint32_t kWideFillBits = 128;

bool fillRoomShort(GpuContextState& gpu, uint32_t count) {
  if (rectRoomShort(gpu, RectRoomTest::BeforeFirstSegment))
    return true;
  const IndirectStateManager& ism = gpu.indirectState;
  const uint32_t vertexLeft =
      ism.internalVertexUsed < ism.internalVertexSize ? ism.internalVertexSize - ism.internalVertexUsed : 0;
  return ism.batchRoom() <= kFillBatchBytesPerRequest * count || vertexLeft < kFillVertexBytesPerRequest * count;
}

/// The extent every request's render target covers, so the clip viewport
/// clips none of them.
void fillExtent(const SurfaceFillRequest* requests, uint32_t count, uint32_t& width, uint32_t& height) {
  width = height = 1;
  for (uint32_t i = 0; i < count; ++i) {
    if (!requests[i].state)
      continue;
    width = std::max(width, requests[i].state->widthMinusOne() + 1);
    height = std::max(height, requests[i].state->get(SurfaceField::HeightMinusOne) + 1);
  }
}

uint32_t fillKernel(const GpuContextState& gpu, uint32_t channelMask, const HvqResourceInfo* info) {
  return rectClearKernel(gpu, rectBlendMasksChannel(channelMask, false), info ? getTilingMode(*info) : 0);
}

SurfaceFillRect fillRectOf(const ClearSplitRect& r) { return SurfaceFillRect{r.x, r.x + r.width, r.y, r.y + r.height}; }

} // namespace

int32_t emitSurfaceFillRects(GpuContextState& gpu, const RectPipelineLinks& links, const SurfaceFillRequest* requests,
                             uint32_t count, uint32_t channelMask, GpuResource* main, GpuResource* aux) {
  count = std::min(count, kMaxFillRequests);
  KernelBuffer* target = main ? main->kernelBuffer : nullptr;
  const HvqResourceInfo* info = target ? target->resourceInfo : nullptr;
  const uint32_t kernel = fillKernel(gpu, channelMask, info);
  if (!target)
    return kSurfaceFillDone;
  if (!rectPixelKernelBuffer(gpu, kernel))
    return kSurfaceFillNoKernel;
  if (fillRoomShort(gpu, count))
    flushBatch(gpu);
  emitRectStatistics(gpu, false);
  uint32_t width = 1, height = 1;
  fillExtent(requests, count, width, height);
  emitRectVertexStageOff(gpu);
  emitRectStageDisables(gpu);
  emitRectGeometryStageOff(gpu);
  emitRectSetupCommands(gpu, true);
  emitRectViewport(gpu, width, height);
  emitRectPixelConstants(gpu);
  emitColorClearNoDepthBuffers(gpu);
  emitRectWorkaroundFlushes(gpu);
  bool someChannelMasked = false;
  emitRectBlendStateForMask(gpu, channelMask, false, someChannelMasked);
  emitRectColorTargetState(gpu);
  bindRectPixelKernel(gpu, kernel, 0);
  emitRectMultisample(gpu, info ? getNumSamples(*info) : 1, false);
  KernelBuffer* auxBuffer = aux ? aux->kernelBuffer : nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const SurfaceFillRequest& request = requests[i];
    if (request.flushBefore)
      emitRenderTargetFlushWithSerial(gpu);
    if (request.rect) {
      const SurfaceFillRect& r = *request.rect;
      uint32_t value[4] = {};
      if (request.value)
        std::copy(request.value, request.value + 4, value);
      emitRectVertexElements(gpu, links, true);
      emitColorClearVertices(gpu, RectOpRequest{0, r.x0, r.x1, r.y0, r.y1}, value);
    }
    if (request.state) {
      emitRectStageTablePointers(gpu);
      SurfaceState bound = *request.state;
      bindRectRenderTargetWithAux(gpu, bound, target, auxBuffer);
    }
    emitRectPrimitive(gpu, links);
    if (request.flushAfter)
      emitRenderTargetFlushWithSerial(gpu);
  }
  endRectPipeline(gpu);
  return kSurfaceFillDone;
}

int32_t fillAuxRect(GpuContextState& gpu, const RectPipelineLinks& links, const ClearSplitRect* rect,
                    const uint32_t (&value)[4], uint32_t channelMask, bool flushAfter, const SurfaceState& state,
                    GpuResource* main, GpuResource* aux) {
  const SurfaceFillRect r = rect ? fillRectOf(*rect) : SurfaceFillRect{0, 0, 0, 0};
  const SurfaceFillRequest request{false, &r, value, &state, flushAfter};
  return emitSurfaceFillRects(gpu, links, &request, 1, channelMask, main, aux);
}

int32_t fillSplitClearRects(GpuContextState& gpu, const RectPipelineLinks& links, ClearSplitCode code,
                            const ClearSplitRect* left, const ClearSplitRect* middle, const ClearSplitRect* right,
                            const uint32_t (&value)[4], const uint32_t (&replicated)[4], const SurfaceState& state,
                            GpuResource* main) {
  const HvqResourceInfo* info = main && main->kernelBuffer ? main->kernelBuffer->resourceInfo : nullptr;
  const int32_t bpp = info ? getBitsPerPixel(*info) : 0;
  if (bpp <= 0 || kWideFillBits % uint32_t(bpp) != 0 || code > kClearSplitAll)
    return kSurfaceFillDone;
  SurfaceState wide = state;
  wide.setFormat(kWideFillFormat);
  wide.setWidthMinusOne((state.widthMinusOne() + 1) / (kWideFillBits / uint32_t(bpp)) - 1);
  const ClearSplitRect none{0, 0, 0, 0};
  const SurfaceFillRect middleRect = fillRectOf(middle ? *middle : none);
  const SurfaceFillRect leftRect = fillRectOf(left ? *left : none);
  const SurfaceFillRect rightRect = fillRectOf(right ? *right : none);
  SurfaceFillRequest requests[kMaxFillRequests] = {};
  requests[0] = SurfaceFillRequest{true, &middleRect, replicated, &wide, true};
  uint32_t count = 1;
  if (code == kClearSplitLeftMiddle || code == kClearSplitAll)
    requests[count++] = SurfaceFillRequest{false, &leftRect, value, &state, false};
  if (code == kClearSplitMiddleRight)
    requests[count++] = SurfaceFillRequest{false, &rightRect, value, &state, false};
  if (code == kClearSplitAll)
    requests[count++] = SurfaceFillRequest{false, &rightRect, value, nullptr, false};
  return emitSurfaceFillRects(gpu, links, requests, count, kAllChannels, main, nullptr);
}

} // namespace qa
