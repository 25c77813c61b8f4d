//===- hw/rectops/DepthStencilClear.cpp - Depth and stencil clear pipelines ===//
#include "hw/rectops/DepthStencilClear.h"

#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/DepthStencilState.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/SurfaceInputs.h"
#include "memory/ResourceInfoAccessors.h"

namespace qa {
namespace {

constexpr uint32_t kDepthFunctionAlways = 0;

/// The layers a clear draws: the view's range when it is layered, else
/// the one layer the surface's own depth image names (-1: keep it).
struct LayerRange {
  int32_t first;
  int32_t last;
};

LayerRange layersOf(const RenderSurfaceFields* depth) {
  const SurfaceSubresource* sub = depth ? depth->subresource : nullptr;
  if (!sub || !sub->layered)
    return LayerRange{-1, -1};
  return LayerRange{int32_t(sub->firstLayer), int32_t(sub->firstLayer + sub->layerCountMinusOne)};
}

/// What the clear draws into: the depth allocation when depth is written,
/// else the stencil allocation; its extent and sample count.
struct ClearExtent {
  KernelBuffer* buffer;
  RenderSurfaceFields* surface;
  uint32_t width;
  uint32_t height;
  uint32_t samples;
};

ClearExtent extentOf(KernelBuffer* buffer, RenderSurfaceFields* surface) {
  ClearExtent extent{buffer, surface, 0, 0, 1};
  if (const HvqResourceInfo* info = buffer ? buffer->resourceInfo : nullptr) {
    extent.width = uint32_t(getBaseWidth64(*info));
    extent.height = getBaseHeight(*info);
    extent.samples = getNumSamples(*info);
  }
  return extent;
}

/// The commands of one segment before its first layer.
void emitClearSegmentHead(GpuContextState& gpu, const ClearExtent& extent) {
  emitRectStageDisables(gpu);
  emitRectSetupCommands(gpu);
  emitRectViewport(gpu, extent.width, extent.height);
  emitRectPixelConstants(gpu);
  emitRectMultisample(gpu, extent.samples, true);
  const SurfaceStorageFields* storage = extent.surface->storage;
  emitRectNullRenderTarget(gpu, storage ? storage->preparedStates[0].dwords : nullptr, storage ? extent.buffer : nullptr);
}

} // namespace

uint8_t clearStencilMask(uint32_t stencilBitsMask, uint32_t writeMask) {
  return uint8_t(~(stencilBitsMask & ~writeMask));
}

int32_t emitDepthStencilClearRect(GpuContextState& gpu, const RectPipelineLinks& links,
                                  const DepthStencilClearTarget& target, const RectOpRequest& request) {
  const DepthStencilAllocations allocations = depthStencilAllocationsOf(target.depth, target.stencil);
  const bool depthWrite = (target.planes & kClearPlaneDepth) && target.depth && allocations.depth;
  const bool stencilWrite = (target.planes & kClearPlaneStencil) && target.stencil && allocations.stencil;
  if (!depthWrite && !stencilWrite)
    return 0;
  const ClearExtent extent = depthWrite ? extentOf(allocations.depth, target.depth)
                                        : extentOf(allocations.stencil, target.stencil);
  RenderSurfaceFields* depth = depthWrite ? target.depth : nullptr;
  RenderSurfaceFields* stencil = stencilWrite ? target.stencil : nullptr;
  const LayerRange layers = depthWrite ? layersOf(depth) : LayerRange{-1, -1};
  const uint8_t mask = stencilWrite ? target.stencilMask : 0xFF;
  const uint8_t reference = uint8_t(target.stencilValue);

  emitRectStatistics(gpu, false);
  if (rectRoomShort(gpu, RectRoomTest::BeforeFirstSegment))
    flushBatch(gpu);
  else
    emitCacheFlushWithSerial(gpu);

  // The rectangle's corners as unsigned pixels, Z the clear depth.
  const float x0 = float(uint32_t(request.x0)), x1 = float(uint32_t(request.x1));
  const float y0 = float(uint32_t(request.y0)), y1 = float(uint32_t(request.y1));
  const float z = float(target.depthValue);
  const float vertices[12] = {x1, y1, z, 1.0f, x0, y1, z, 1.0f, x0, y0, z, 1.0f};

  int32_t layer = layers.first;
  while (layer <= layers.last) {
    emitClearSegmentHead(gpu, extent);
    for (bool firstOfSegment = true;; firstOfSegment = false) {
      emitRectDepthBuffers(gpu, depth, stencil, allocations, depthWrite, stencilWrite, layer);
      if (firstOfSegment) {
        emitRectDepthStencilState(gpu, false, depthWrite, kDepthFunctionAlways, stencilWrite, mask, reference);
        emitRectVertexElements(gpu, links.vertexFetch);
      }
      emitRectWorkaroundFlushes(gpu);
      if (firstOfSegment)
        emitRectPixelStageOff(gpu);
      emitRectVertices48(gpu, vertices);
      emitRectPrimitive(gpu, links);
      if (++layer > layers.last)
        break;
      if (rectRoomShort(gpu, RectRoomTest::BetweenLayers)) {
        flushBatch(gpu);
        break;
      }
    }
  }
  endRectPipeline(gpu);
  return 0;
}

} // namespace qa
