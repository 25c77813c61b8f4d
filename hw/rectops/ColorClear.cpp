//===- hw/rectops/ColorClear.cpp - Ordinary colour clear pipelines ---------===//
#include "hw/rectops/ColorClear.h"

#include "hw/rectops/RectPixelKernel.h"

#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceInputs.h"
#include "hw/SurfaceLookup.h"
#include "hw/SurfaceStates.h"
#include "hw/Workarounds.h"
#include "hw/blit/BlitHazards.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>

namespace qa {

// Clears colour targets by drawing a rectangle into each selected layer, with the clear value
// carried in the vertices. emitColorClearRects passes list entries to emitEntry, which gets a
// surface state and allocation from colorClearTargetOf, chooses a kernel and emits the pipeline.
// The two-plane path takes that route twice per entry, with a different view of the state for each
// plane. When the batch runs short between layers it is flushed, and the next layer starts again
// with the full setup. Entries without a usable target are skipped and count as success.
bool colorClearTargetOf(GpuContextState& gpu, RenderSurfaceFields& surface, SurfaceState& state,
                        GpuResource*& allocation) {
  // A storage takes precedence over the tracking. Its prepared state is copied, so later changes
  // to the result leave the storage alone.
  if (surface.storage) {
    state = surface.storage->preparedStates[0];
    allocation = surface.storage->deviceResource;
  } else if (surface.surfRes) {
    const SurfaceAccessContext ctx{&gpu.indirectState, gpu.hardware.drawSurfaces.srgbWrite, 0};
    if (!getRenderbufferSurfaceByKind(ctx, surface, 0, nullptr, state))
      return false;
    allocation = getPrimaryResource(surface);
  } else {
    return false;
  }
  // The outputs may already be written when this is false, so callers use them only on success;
  // they then read kernelBuffer without another test.
  return allocation && allocation->kernelBuffer;
}

// Sends the three commands straight from their templates, with no surface filled in.
void emitColorClearNoDepthBuffers(GpuContextState& gpu) {
  for (TemplateId id : {TemplateId::DepthBufferCommand, TemplateId::StencilBufferCommand,
                        TemplateId::HierarchicalDepthBufferCommand})
    emitDwords(gpu, commandTemplate(id), commandTemplateDwords(id));
}

void emitColorClearVertices(GpuContextState& gpu, const RectOpRequest& r, const uint32_t (&value)[4]) {
  // The casts go through unsigned, so coordinates must not be negative: -1 would become about
  // 4.29e9.
  const float x0 = float(uint32_t(r.x0)), x1 = float(uint32_t(r.x1));
  const float y0 = float(uint32_t(r.y0)), y1 = float(uint32_t(r.y1));
  // A rectangle primitive takes three corners and the hardware infers the fourth. For 0-64 by 0-32
  // these are (64,32), (0,32) and (0,0), leaving (64,0) implied.
  const float corners[3][2] = {{x1, y1}, {x0, y1}, {x0, y0}};
  uint32_t vertices[24];
  for (uint32_t v = 0; v < 3; ++v) {
    const float position[4] = {corners[v][0], corners[v][1], 1.0f, 1.0f};
    std::memcpy(vertices + 8 * v, position, sizeof position);
    std::memcpy(vertices + 8 * v + kColorClearValueOffset / 4, value, sizeof value);
  }
  emitRectVertices96(gpu, vertices);
}

namespace {

// An inclusive range; -1 to -1 stands for an unlayered target and still makes the drawing loop run
// once.
struct ClearLayers {
  int32_t first;
  int32_t last;
};

ClearLayers layersOf(const RenderSurfaceFields& surface) {
  const SurfaceSubresource* sub = surface.subresource;
  if (!sub || !sub->layered)
    return ClearLayers{-1, -1};
  return ClearLayers{int32_t(sub->firstLayer), int32_t(sub->firstLayer + sub->layerCountMinusOne)};
}

// Setup shared by the layers of one segment, the run of rectangles drawn without a batch flush
// between them. It is emitted again after such a flush.
void emitSegmentHead(GpuContextState& gpu, const SurfaceState& state, uint32_t samples) {
  emitRectVertexStageOff(gpu);
  emitRectStageDisables(gpu);
  emitRectGeometryStageOff(gpu);
  emitRectSetupCommands(gpu, true);
  emitRectViewport(gpu, state.widthMinusOne() + 1, state.get(SurfaceField::HeightMinusOne) + 1);
  emitRectPixelConstants(gpu);
  emitRectMultisample(gpu, samples, true);
}

// Returns false only when the kernel has no buffer, which is tested before any drawing state is
// emitted.
bool emitEntry(GpuContextState& gpu, const RectPipelineLinks& links, const ColorClearEntry& entry,
               const uint32_t (&value)[4], ColorClearMode mode, ColorClearView view, const void* viewData) {
  SurfaceState state{};
  GpuResource* allocation = nullptr;
  if (!entry.surface || !colorClearTargetOf(gpu, *entry.surface, state, allocation))
    return true;
  // Applied to the local state before the viewport is sized from it and before the layers copy it,
  // so both follow the view.
  if (view)
    view(state, viewData);
  KernelBuffer* target = allocation->kernelBuffer;
  const HvqResourceInfo* info = target->resourceInfo;
  const uint32_t kernel =
      rectClearKernel(gpu, rectBlendMasksChannel(entry.channelMask, false), info ? getTilingMode(*info) : 0);
  if (!rectPixelKernelBuffer(gpu, kernel))
    return false;
  const uint32_t samples = info ? getNumSamples(*info) : 1;
  emitRectStatistics(gpu, false);
  // A batch flush here takes the place of the explicit render-target flush; exactly one of the two
  // precedes the clear.
  if (rectRoomShort(gpu, RectRoomTest::BeforeFirstSegment))
    flushBatch(gpu);
  else
    emitRenderTargetFlushWithSerial(gpu);
  const ClearLayers layers = layersOf(*entry.surface);
  int32_t layer = layers.first;
  while (layer <= layers.last) {
    emitSegmentHead(gpu, state, samples);
    for (bool firstOfSegment = true;; firstOfSegment = false) {
      // A fresh copy for each layer keeps one layer's binding from altering the state the next one
      // starts from.
      SurfaceState layerState = state;
      if (layer >= 0)
        bindRectRenderTargetLayer(gpu, target, nullptr, layerState, uint32_t(layer));
      else
        bindRectRenderTarget(gpu, target, layerState);
      if (firstOfSegment) {
        bool someChannelMasked = false;
        emitRectBlendStateForMask(gpu, entry.channelMask, false, someChannelMasked);
        emitRectColorTargetState(gpu);
        emitRectVertexElements(gpu, links, true);
        emitColorClearNoDepthBuffers(gpu);
      }
      emitRectWorkaroundFlushes(gpu);
      if (firstOfSegment)
        bindRectPixelKernel(gpu, kernel, 0);
      emitColorClearVertices(gpu, entry.rect, value);
      emitRectPrimitive(gpu, links);
      // The layer advances before the room test, so a break resumes at the first undrawn layer:
      // with layers 2-5 and no room after 3, the next segment starts at 4. No room is tested after
      // the last layer.
      if (++layer > layers.last)
        break;
      if (rectRoomShort(gpu, RectRoomTest::BetweenLayers)) {
        flushBatch(gpu);
        break;
      }
    }
  }
  if (mode == ColorClearMode::Flushed)
    emitRenderTargetFlushWithSerial(gpu);
  endRectPipeline(gpu);
  return true;
}

} // namespace

namespace {

// The two-plane YUV layout: an 8-bit luma plane and a half-size plane of
// two-channel chroma.
constexpr uint32_t kTwoPlaneResourceFormat = 365;
constexpr uint32_t kLumaPlaneFormat = 320;

void applyLumaPlaneView(SurfaceState& state, const void*) { state.setFormat(kLumaPlaneFormat); }

// Replaces the whole state, so data must point to a SurfaceState that lives until the drawing call
// returns.
void applyChromaPlaneView(SurfaceState& state, const void* data) { state = *static_cast<const SurfaceState*>(data); }

// Rounds up so that an odd edge keeps its last chroma sample: 5 gives 3, and 4 gives 2.
int32_t halfUp(int32_t v) { return int32_t((uint32_t(v) + 1) >> 1); }

} // namespace

// Decides by the allocation's resource format, not by the format in the surface state. A surface
// without a target or resource information gives false.
bool isTwoPlaneColorClearTarget(GpuContextState& gpu, const ColorClearEntry& entry) {
  SurfaceState state{};
  GpuResource* allocation = nullptr;
  if (!entry.surface || !colorClearTargetOf(gpu, *entry.surface, state, allocation))
    return false;
  const HvqResourceInfo* info = allocation->kernelBuffer->resourceInfo;
  return info && uint32_t(getResourceFormat(*info)) == kTwoPlaneResourceFormat;
}

bool emitTwoPlaneColorClear(GpuContextState& gpu, const RectPipelineLinks& links, const ClearTargetList& list,
                            const uint32_t (&value)[4]) {
  bool uploaded = true;
  for (uint32_t i = 0; i < list.count && i < 8; ++i) {
    const ColorClearEntry& entry = list.entries[i];
    SurfaceState state{};
    GpuResource* allocation = nullptr;
    if (!entry.surface || !colorClearTargetOf(gpu, *entry.surface, state, allocation) ||
        !allocation->kernelBuffer->resourceInfo)
      continue;
    // A list of one, because the rectangle and the chroma view belong to this entry alone.
    ClearTargetList one{};
    one.entries[0] = entry;
    one.count = 1;
    // The call stands left of the &&, so this plane is drawn even if an earlier one failed, while
    // the failure still reaches the result.
    uploaded = emitColorClearRects(gpu, links, one, value, ColorClearMode::Flushed, applyLumaPlaneView, nullptr) &&
               uploaded;
    SurfaceState chroma{};
    // Derived from the state as fetched above; the luma view changed only emitEntry's own copy.
    deriveSurfaceStateView(*allocation->kernelBuffer->resourceInfo, state, chroma);
    const RectOpRequest& r = entry.rect;
    one.entries[0].rect = RectOpRequest{r.kind, halfUp(r.x0), halfUp(r.x1), halfUp(r.y0), halfUp(r.y1)};
    // The chroma view's two channels take the colour's green and blue.
    const uint32_t chromaValue[4] = {value[1], value[2], 0, 0};
    uploaded =
        emitColorClearRects(gpu, links, one, chromaValue, ColorClearMode::Flushed, applyChromaPlaneView, &chroma) &&
        uploaded;
  }
  return uploaded;
}

// One view and viewData serve the whole list, so a view specific to one surface needs a list
// holding only that surface. At most eight entries are drawn, whatever the count, and a failed
// entry does not stop those after it.
bool emitColorClearRects(GpuContextState& gpu, const RectPipelineLinks& links, const ClearTargetList& list,
                         const uint32_t (&value)[4], ColorClearMode mode, ColorClearView view, const void* viewData) {
  bool uploaded = true;
  for (uint32_t i = 0; i < list.count && i < 8; ++i)
    uploaded = emitEntry(gpu, links, list.entries[i], value, mode, view, viewData) && uploaded;
  return uploaded;
}

} // namespace qa
