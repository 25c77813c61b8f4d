//===- hw/rectops/ColorFastClear.cpp - Colour fast clears and resolves -----===//
#include "hw/rectops/ColorFastClear.h"

#include "device/KernelBuffer.h"
#include "hw/BatchProgram.h"
#include "hw/CommandTemplates.h"
#include "hw/DrawSurfaceInputs.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "hw/PipeControl.h"
#include "hw/SurfaceInputs.h"
#include "hw/blit/surface/AuxRecords.h"
#include "hw/rectops/ColorAuxRect.h"
#include "hw/rectops/RectPixelKernel.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>

namespace qa {

void buildColorClearTargetStates(RenderSurfaceFields& surface) {
  SurfaceStorageFields* storage = surface.storage;
  if (!storage || !surface.colorAux)
    return;
  SurfaceState target = storage->preparedStates[0];
  setSurfaceStateAuxFromAllocation(surface.colorAux, target);
  for (SurfaceState& state : storage->clearTargetStates)
    state = target;
}

void emitColorAuxPassHead(GpuContextState& gpu, const RectPipelineLinks& links, uint32_t width, uint32_t height) {
  emitRectVertexElements3(gpu, links);
  emitRectVertexStageOff(gpu);
  emitRectStageDisables(gpu);
  emitRectGeometryStageOff(gpu);
  emitRectSetupCommands(gpu, false);
  emitRectViewport(gpu, width, height);
  emitRectPixelConstants(gpu);
  for (TemplateId id : {TemplateId::DepthBufferCommand, TemplateId::StencilBufferCommand,
                        TemplateId::HierarchicalDepthBufferCommand, TemplateId::ClearParamsCommand}) {
    const uint32_t dwords = commandTemplateDwords(id);
    if (uint32_t* at = gpu.indirectState.reserveDwords(dwords))
      std::memcpy(at, commandTemplate(id), dwords * 4);
  }
  emitRectWorkaroundFlushes(gpu);
}

void emitColorAuxPassOperation(GpuContextState& gpu, const ClearRect& r, uint32_t channelMask, uint32_t auxPass) {
  const float x0 = float(uint32_t(r.x0)), x1 = float(uint32_t(r.x1));
  const float y0 = float(uint32_t(r.y0)), y1 = float(uint32_t(r.y1));
  const float vertices[12] = {x1, y1, 1.0f, 1.0f, x0, y1, 1.0f, 1.0f, x0, y0, 1.0f, 1.0f};
  emitRectVertices48(gpu, vertices);
  bool someChannelMasked = false;
  emitRectBlendStateForMask(gpu, channelMask, auxPass != kRectAuxFastClear, someChannelMasked);
  emitRectColorTargetState(gpu);
  bindRectPixelKernel(gpu, kRectKernelNone, auxPass);
}

void emitColorAuxPassTarget(GpuContextState& gpu, const RectPipelineLinks& links, const ColorAuxPassTarget& target,
                            int32_t layer) {
  if (layer >= 0)
    bindRectRenderTargetLayer(gpu, target.main, target.aux, *target.state, uint32_t(layer));
  else
    bindRectRenderTargetWithAux(gpu, *target.state, target.main, target.aux);
  emitRectMultisample(gpu, target.samples, true);
  emitRectPrimitive(gpu, links);
}

namespace {

constexpr uint32_t kFastClearAllChannels = 0xF;

/// The layers an entry is drawn at: those of a layered view, else its
/// first layer (-1: the state's own).
struct FastClearLayers {
  int32_t first;
  int32_t last;
};

FastClearLayers fastClearLayersOf(const RenderSurfaceFields& surface) {
  const SurfaceSubresource* sub = surface.subresource;
  if (!sub || !sub->layered)
    return FastClearLayers{-1, -1};
  return FastClearLayers{int32_t(sub->firstLayer), int32_t(sub->firstLayer + sub->layerCountMinusOne)};
}

/// One entry's operands, or false when it has nothing to operate on: no
/// storage, no record, no aux allocation or no main allocation.
struct FastClearOperands {
  KernelBuffer* main;
  KernelBuffer* aux;
  uint32_t samples;
};

bool fastClearOperandsOf(const RenderSurfaceFields& surface, FastClearOperands& out) {
  const SurfaceStorageFields* storage = surface.storage;
  const ColorAuxRecord* record = surface.colorAux;
  if (!storage || !record || !storage->deviceResource || !record->auxAllocation)
    return false;
  out.main = storage->deviceResource->kernelBuffer;
  out.aux = record->auxAllocation->kernelBuffer;
  if (!out.main || !out.aux)
    return false;
  out.samples = out.main->resourceInfo ? getNumSamples(*out.main->resourceInfo) : 1;
  return true;
}

/// The fast-cleared-surface bookkeeping of a single-sampled surface. A
/// fast-cleared surface joins the list of rendered surfaces its owner
/// resolves before the pixels are read or sampled (the owner takes it off
/// before it asks for the resolve).
void noteFastClearDone(GpuContextState& gpu, RenderSurfaceFields& surface, ColorFastClearMode mode) {
  const bool tracked = isResolveTracked(surface);
  if (mode == ColorFastClearMode::FastClear) {
    const DrawSurfaceInputs& inputs = gpu.hardware.drawSurfaces;
    if (tracked && inputs.markStorageRendered)
      inputs.markStorageRendered(inputs.renderedListOwner, &surface);
    if (tracked)
      surface.pendingResolve = 1;
    return;
  }
  if (tracked)
    surface.pendingResolve = 0;
  updateStorageStateAuxTemplate(nullptr, surface);
  surface.colorAux->removeSurface(&surface);
}

/// The pass head over \p target's extent and the operation over \p rect:
/// how every segment that draws a layer of an entry starts.
void openFastClearSegment(GpuContextState& gpu, const RectPipelineLinks& links, const SurfaceState& target,
                          const ClearRect& rect, uint32_t auxPass) {
  emitColorAuxPassHead(gpu, links, target.widthMinusOne() + 1, target.get(SurfaceField::HeightMinusOne) + 1);
  emitColorAuxPassOperation(gpu, rect, kFastClearAllChannels, auxPass);
}

void emitFastClearEntry(GpuContextState& gpu, const RectPipelineLinks& links, RenderSurfaceFields& surface,
                        ColorFastClearMode mode, bool& started) {
  FastClearOperands operands{};
  if (!fastClearOperandsOf(surface, operands))
    return;
  const uint32_t auxPass = mode == ColorFastClearMode::FastClear ? kRectAuxFastClear : kRectAuxPartialResolve;
  ClearRect rect{0, 0, 0, 0};
  prepareColorAuxRect(surface, &rect, mode == ColorFastClearMode::Resolve);
  SurfaceState& state = surface.storage->clearTargetStates[kClearTargetFastClear];
  // The first entry opens the list: a short batch is submitted, else the
  // caches are flushed for the pixels the operation rewrites. Every later
  // entry and layer only makes room.
  if (!started) {
    emitRectStatistics(gpu, false);
    if (rectRoomShort(gpu, RectRoomTest::ColorAuxOperation))
      flushBatch(gpu);
    else
      emitCacheFlushWithSerial(gpu);
    started = true;
  } else if (rectRoomShort(gpu, RectRoomTest::ColorAuxOperation)) {
    flushBatch(gpu);
  }
  openFastClearSegment(gpu, links, state, rect, auxPass);
  // Each layer's binding writes its layer into the state it binds: a copy,
  // so the storage's fast-clear target keeps its own.
  SurfaceState bound = state;
  const ColorAuxPassTarget target{&bound, operands.main, operands.aux, operands.samples};
  const FastClearLayers layers = fastClearLayersOf(surface);
  for (int32_t layer = layers.first;;) {
    emitColorAuxPassTarget(gpu, links, target, layer);
    if (++layer > layers.last)
      break;
    if (rectRoomShort(gpu, RectRoomTest::BetweenLayers)) {
      flushBatch(gpu);
      openFastClearSegment(gpu, links, state, rect, auxPass);
    }
  }
  if (operands.samples < 2)
    noteFastClearDone(gpu, surface, mode);
}

} // namespace

void emitColorFastClearRects(GpuContextState& gpu, const RectPipelineLinks& links, const ClearTargetList& list,
                             ColorFastClearMode mode) {
  bool started = false;
  for (uint32_t i = 0; i < list.count && i < 8; ++i)
    if (RenderSurfaceFields* surface = list.entries[i].surface)
      emitFastClearEntry(gpu, links, *surface, mode, started);
  if (!started)
    return;
  emitRenderTargetFlushWithSerial(gpu);
  endRectPipeline(gpu);
}

void resolveColorFastClear(GpuContextState& gpu, const RectPipelineLinks& links, RenderSurfaceFields& surface) {
  ClearTargetList one{};
  one.entries[0].surface = &surface;
  one.count = 1;
  emitColorFastClearRects(gpu, links, one, ColorFastClearMode::Resolve);
}

} // namespace qa
