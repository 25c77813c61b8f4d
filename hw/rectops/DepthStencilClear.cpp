//===- hw/rectops/DepthStencilClear.cpp - Depth and stencil clear pipelines ===//
#include "hw/rectops/DepthStencilClear.h"

#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/CommandTemplates.h"
#include "hw/DepthStencilState.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/SurfaceInputs.h"
#include "hw/blit/surface/AuxRecords.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>

namespace qa {
namespace {

// Clears the depth and stencil planes of a target and resolves its HiZ data, by two routes. One
// draws a rectangle with the clear depth as Z; the other sends a five-dword depth-buffer operation
// command. Both look up allocations first, settle which planes are written, then walk the layers
// in nested loops: the outer loop writes the state one batch segment needs, the inner loop handles
// layers until the range ends or room runs short. A flush in the inner loop therefore leads back
// to a full rewrite of that state for the next layer.
constexpr uint32_t kDepthFunctionAlways = 0;

// The depth-buffer operation command.
constexpr uint32_t kHizOpDwords = 5;
// The flag bits share dword 1 of the command with the stencil value (from bit 16) and the sample
// exponent (from bit 13).
constexpr uint32_t kHizStencilClear = 1u << 31;
constexpr uint32_t kHizDepthClear = 1u << 30;
constexpr uint32_t kHizDepthResolve = 1u << 28;
constexpr uint32_t kHizHizResolve = 1u << 27;
constexpr uint32_t kHizFullSurface = 1u << 25;
constexpr uint32_t kHizStencilValueShift = 16;
constexpr uint32_t kHizSampleShift = 13;
constexpr uint32_t kClearParamsValid = 1;

/// The layers a clear draws: the view's range when it is layered, else
/// the one layer the surface's own depth image names (-1: keep it).
struct LayerRange {
  // Both ends are inclusive, so {-1, -1} still makes one pass through the layer loops.
  int32_t first;
  int32_t last;
};

LayerRange layersOf(const RenderSurfaceFields* depth) {
  const SurfaceSubresource* sub = depth ? depth->subresource : nullptr;
  if (!sub || !sub->layered)
    return LayerRange{-1, -1};
  // The count is stored minus one, so first layer 2 with a stored count of 3 gives layers 2 to 5.
  return LayerRange{int32_t(sub->firstLayer), int32_t(sub->firstLayer + sub->layerCountMinusOne)};
}

/// What the clear draws into: the depth allocation when depth is written,
/// else the stencil allocation; its extent and sample count.
struct ClearExtent {
  KernelBuffer* buffer;
  // Must not be null when a segment head is written, which reads its storage without a check.
  RenderSurfaceFields* surface;
  uint32_t width;
  uint32_t height;
  uint32_t samples;
};

// Without a buffer or its resource info the extent stays 0 x 0 with one sample.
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
  emitRectVertexStageOff(gpu);
  emitRectStageDisables(gpu);
  emitRectGeometryStageOff(gpu);
  emitRectSetupCommands(gpu, false);
  emitRectViewport(gpu, extent.width, extent.height);
  emitRectPixelConstants(gpu);
  emitRectMultisample(gpu, extent.samples, true);
  const SurfaceStorageFields* storage = extent.surface->storage;
  bindRectNullRenderTarget(gpu, storage ? &storage->preparedStates[0] : nullptr, storage ? extent.buffer : nullptr);
}

/// 3DSTATE_CLEAR_PARAMS of a fast-cleared HiZ, kept as the storage's
/// image too.
void emitHizClearParams(GpuContextState& gpu, RenderSurfaceFields* depth, const HizRecord* hiz) {
  // Without a recorded clear depth nothing is sent, and the storage's kept command stays as it
  // was.
  if (!hiz || hiz->clearDepthState == kHizNoClearDepth)
    return;
  ClearParamsCommand clear;
  std::memcpy(clear.dwords, commandTemplate(TemplateId::ClearParamsCommand), sizeof clear.dwords);
  const float value = float(hiz->clearDepth);
  // Copies the float's bit pattern, not its integer value: 1.0 is stored as 0x3F800000.
  std::memcpy(&clear.dwords[1], &value, sizeof value);
  clear.dwords[2] |= kClearParamsValid;
  emitDwords(gpu, clear.dwords, kClearParamsCommandDwords);
  if (depth && depth->storage)
    depth->storage->preparedClear = clear;
}

// Wraps instead of clamping: -1 becomes 0xFFFF and 65536 becomes 0.
uint32_t low16(int32_t value) { return uint32_t(value) & 0xFFFFu; }

/// The first layer a depth image names (its dword 5, bits 20:10).
uint32_t depthImageLayer(const DepthBufferCommand* image) { return image->dwords[5] >> 10 & 0x7FFu; }

/// The depth, stencil and HiZ commands of one layer of a clear or
/// depth-buffer operation (\p layer -1: the depth image's own, or without
/// it the stencil surface's), the depth image sent exactly when depth is
/// written; the surfaces written are told they were rendered into.
void emitClearDepthBuffers(GpuContextState& gpu, RenderSurfaceFields* depth, RenderSurfaceFields* stencil,
                           const DepthStencilAllocations& allocations, bool depthWrite, bool stencilWrite,
                           int32_t layer) {
  const DepthBufferCommand* image = depth ? allocations.depthImage : nullptr;
  // An explicit layer wins, then the layer in the depth image, then the stencil layer. A
  // stencil-only clear passes no depth surface, so with layer -1 it lands on the stencil layer.
  const uint32_t first = layer >= 0 ? uint32_t(layer) : image ? depthImageLayer(image) : allocations.stencilLayer;
  emitRectDepthBuffers(gpu, image, depth ? allocations.depth : nullptr, stencil ? allocations.stencil : nullptr,
                       allocations.hiz, depthWrite, stencilWrite, depthWrite, first);
  if (depth && depthWrite)
    markDepthStencilRendered(gpu, *depth);
  if (stencil && stencilWrite)
    markDepthStencilRendered(gpu, *stencil);
}

} // namespace

// Starts from the template, so dwords 0 and 4 keep its values and dword 1 only gains bits. Each
// corner packs x low and y high: x0 = 16, y0 = 8 gives 0x00080010 in dword 2.
void buildHizOperation(const RectOpRequest& request, bool depthClear, bool stencilClear, bool fullSurface,
                       uint32_t stencilValue, uint32_t samples, uint32_t (&command)[5]) {
  std::memcpy(command, commandTemplate(TemplateId::HizOperationCommand), sizeof command);
  uint32_t flags = command[1];
  if (stencilClear)
    flags |= kHizStencilClear | (stencilValue & 0xFFu) << kHizStencilValueShift;
  if (depthClear)
    flags |= kHizDepthClear;
  if (request.kind == kRectOpDepthResolve)
    flags |= kHizDepthResolve;
  if (request.kind == kRectOpHizResolve)
    flags |= kHizHizResolve;
  if (fullSurface)
    flags |= kHizFullSurface;
  command[1] = flags | rectSampleExponent(samples) << kHizSampleShift;
  command[2] = low16(request.x0) | low16(request.y0) << 16;
  command[3] = low16(request.x1) | low16(request.y1) << 16;
}

void emitHizOpRect(GpuContextState& gpu, const DepthStencilClearTarget& target, const RectOpRequest& request) {
  if (rectRoomShort(gpu, RectRoomTest::DepthOperation))
    flushBatch(gpu);
  const DepthStencilAllocations allocations = depthStencilAllocationsOf(target.depth, target.stencil);
  const bool resolve = (request.kind & (kRectOpDepthResolveBit | kRectOpHizResolveBit)) != 0;
  // From here on a null depth also covers a surface without an allocation, so the later tests need
  // only this pointer.
  RenderSurfaceFields* depth = target.depth && allocations.depth ? target.depth : nullptr;
  const bool depthClear = !resolve && depth && (target.planes & kClearPlaneDepth);
  const bool stencilClear = !resolve && target.stencil && allocations.stencil && (target.planes & kClearPlaneStencil);
  // Depth supplies the extent whenever it is present, even if only stencil is cleared; the layer
  // range below follows the same rule.
  const ClearExtent extent = depth ? extentOf(allocations.depth, depth) : extentOf(allocations.stencil, target.stencil);
  if (!extent.buffer)
    return;
  // The rectangle must cover the level exactly: on a 256 x 128 level, (0, 0) to (256, 128)
  // qualifies and a right edge of 255 does not. Resolves fail the test because depthClear is false
  // for them.
  const bool fullSurface = depthClear && low16(request.x0) == 0 && low16(request.y0) == 0 &&
                           uint32_t(request.x1) == target.levelWidth && uint32_t(request.y1) == target.levelHeight &&
                           !target.resourceTypeOne;
  // This command has no stencil write mask set here, so the mask is applied to the value itself:
  // 0xAB under mask 0x0F is sent as 0x0B.
  const uint32_t stencilValue = stencilClear ? uint32_t(target.stencilValue) & target.stencilMask : 0;
  uint32_t command[kHizOpDwords];
  buildHizOperation(request, depthClear, stencilClear, fullSurface, stencilValue, extent.samples, command);
  const LayerRange layers = layersOf(depth);
  // A resolve writes depth; a clear writes the planes it clears.
  const bool depthWrite = resolve || depthClear;
  HardwareContext& hw = gpu.hardware;
  emitRectMultisample(gpu, extent.samples, false);
  int32_t layer = layers.first;
  while (layer <= layers.last) {
    if (emitRectWorkaroundFlushes(gpu))
      hw.dirty.fixedFunctionDirty |= kFixedFunctionDirtyDepthStencilOptimisation;
    emitRectViewport(gpu, extent.width, extent.height);
    // The viewport just sent belongs to this operation, so the context's own is marked to be sent
    // again; the other dirty bits here do the same for the state they name.
    hw.dirty.pipelineDirty |= kPipelineDirtyClipViewport | kPipelineDirtyDepthRangeViewport;
    emitDwords(gpu, commandTemplate(TemplateId::PixelShaderCommand), commandTemplateDwords(TemplateId::PixelShaderCommand));
    hw.dirty.pipelineDirty |= kPipelineDirtyBlendDerived;
    // A depth resolve stores the clear depth the HiZ buffer's cleared
    // blocks stand for: it needs that depth as much as the clear does.
    if (depthClear || (resolve && depth))
      emitHizClearParams(gpu, depth, target.hiz);
    for (;;) {
      emitClearDepthBuffers(gpu, depth, stencilClear ? target.stencil : nullptr, allocations, depthWrite, stencilClear,
                            layer);
      emitDwords(gpu, command, kHizOpDwords);
      emitSerialPipeControl(gpu, kPipeControlWriteImmediate);
      if (++layer > layers.last)
        break;
      // The template command must close the operation before the batch is submitted. The layer has
      // already advanced, so with layers 2 to 5 and a flush after 3, the next segment starts at 4
      // and none is repeated or skipped.
      if (rectRoomShort(gpu, RectRoomTest::DepthOperation)) {
        emitDwords(gpu, commandTemplate(TemplateId::HizOperationCommand), kHizOpDwords);
        flushBatch(gpu);
        break;
      }
    }
  }
  // Closes the last segment; earlier segments were closed before their flush.
  emitDwords(gpu, commandTemplate(TemplateId::HizOperationCommand), kHizOpDwords);
  hw.dirty.pipelineDirty |= kPipelineDirtyDepthBuffers0 | kPipelineDirtyDepthBuffers1;
  // A resolve rewrites depth data, so the depth cache is flushed and the command streamer stalled
  // before later commands can depend on it.
  if (resolve)
    emitSerialPipeControl(gpu, kPipeControlDepthCacheFlush | kPipeControlCommandStreamerStall | kPipeControlWriteImmediate);
  // This route does not finish through endRectPipeline, so it advances the batch serial and marks
  // GPU work as started itself.
  gpu.commandBuffer->commandBuffer().BatchSerial += 1;
  gpu.indirectState.gpuWorkStarted = true;
}

void emitDepthAuxOpOnSurface(GpuContextState& gpu, RenderSurfaceFields* depth, HizRecord* hiz, uint32_t width,
                             uint32_t height, bool hizResolve) {
  DepthStencilClearTarget target{};
  target.depth = depth;
  target.planes = kClearPlaneDepth;
  target.hiz = hiz;
  target.levelWidth = width;
  target.levelHeight = height;
  // The initialiser is positional, with both x bounds before both y bounds.
  const RectOpRequest request{hizResolve ? kRectOpHizResolve : kRectOpDepthResolve, 0, int32_t(width), 0,
                              int32_t(height)};
  emitHizOpRect(gpu, target, request);
}

// With stencil bits 0x0F and write mask 0x03, the protected bits are 0x0C and the result is 0xF3.
// The bits above the buffer's own stay set.
uint8_t clearStencilMask(uint32_t stencilBitsMask, uint32_t writeMask) {
  return uint8_t(~(stencilBitsMask & ~writeMask));
}

int32_t emitDepthStencilClearRect(GpuContextState& gpu, const RectPipelineLinks& links,
                                  const DepthStencilClearTarget& target, const RectOpRequest& request) {
  const DepthStencilAllocations allocations = depthStencilAllocationsOf(target.depth, target.stencil);
  const bool depthWrite = (target.planes & kClearPlaneDepth) && target.depth && allocations.depth;
  const bool stencilWrite = (target.planes & kClearPlaneStencil) && target.stencil && allocations.stencil;
  // Returns before any command is written, so a clear with no usable plane leaves the batch
  // untouched.
  if (!depthWrite && !stencilWrite)
    return 0;
  const ClearExtent extent = depthWrite ? extentOf(allocations.depth, target.depth)
                                        : extentOf(allocations.stencil, target.stencil);
  RenderSurfaceFields* depth = depthWrite ? target.depth : nullptr;
  RenderSurfaceFields* stencil = stencilWrite ? target.stencil : nullptr;
  // Only a depth write walks the view's layers; a stencil-only clear is drawn once.
  const LayerRange layers = depthWrite ? layersOf(depth) : LayerRange{-1, -1};
  const uint8_t mask = stencilWrite ? target.stencilMask : 0xFF;
  // Keeps the low 8 bits, so -1 becomes 0xFF. Unlike the operation command's value, it is not
  // masked here, since the mask travels separately in the depth-stencil state.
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
  // Three corners are enough for a rectangle primitive, which implies the fourth, (x1, y0). A 64 x
  // 32 clear at the origin sends (64, 32), (0, 32), (0, 0).
  const float vertices[12] = {x1, y1, z, 1.0f, x0, y1, z, 1.0f, x0, y0, z, 1.0f};

  int32_t layer = layers.first;
  while (layer <= layers.last) {
    emitClearSegmentHead(gpu, extent);
    // The depth-stencil state, vertex elements and disabled pixel stage hold for the whole segment
    // and are sent with its first layer only. The depth buffers name the layer, so they are sent
    // again for each one.
    for (bool firstOfSegment = true;; firstOfSegment = false) {
      emitClearDepthBuffers(gpu, depth, stencil, allocations, depthWrite, stencilWrite, layer);
      if (depthWrite)
        emitHizClearParams(gpu, depth, target.hiz);
      if (firstOfSegment) {
        emitRectDepthStencilState(gpu, false, depthWrite, kDepthFunctionAlways, stencilWrite, mask, reference);
        emitRectVertexElements3(gpu, links);
      }
      emitRectWorkaroundFlushes(gpu);
      if (firstOfSegment)
        emitRectPixelStageOff(gpu);
      emitRectVertices48(gpu, vertices);
      emitRectPrimitive(gpu, links);
      if (++layer > layers.last)
        break;
      // Checked only when another layer remains, so the last layer never causes a flush here.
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
