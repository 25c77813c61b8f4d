//===- hw/rectops/ColorClear.cpp - Ordinary colour clear pipelines ---------===//
#include "hw/rectops/ColorClear.h"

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
namespace {

// The built-in clear kernels: each writes its flat input 0 to render
// target 0.
constexpr uint8_t kClearKernel0Short[64] = {
    0x01, 0x02, 0x40, 0x00, 0x21, 0x00, 0xC0, 0x2F, 0x8C, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x4D, 0x00, 0x20, 0x07, 0x7D, 0x01, 0x00, 0x01, 0x4D, 0x00, 0x20, 0x07, 0x7C, 0x00, 0x00,
    0x32, 0x00, 0x80, 0x05, 0x28, 0x0D, 0x00, 0x20, 0x80, 0x0F, 0x8D, 0x00, 0x00, 0x11, 0x0B, 0x86,
};
constexpr uint8_t kClearKernel0[96] = {
    0x01, 0x00, 0x40, 0x00, 0x0C, 0x02, 0xC0, 0x2F, 0x8C, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x32, 0x00, 0x80, 0x05, 0x40, 0x12, 0x00, 0x20, 0xC0, 0x0F, 0x8D, 0x06, 0x00, 0x11, 0x03, 0x82,
};
constexpr uint8_t kClearKernel1[144] = {
    0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0xC0, 0x2F, 0xBC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0x80, 0x2F, 0xAC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0x40, 0x2F, 0x9C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x80, 0x00, 0x08, 0x02, 0x00, 0x2F, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x32, 0x00, 0x80, 0x05, 0x41, 0x12, 0x00, 0x20, 0x00, 0x0F, 0x8D, 0x06, 0x00, 0x10, 0x03, 0x90,
};

// The pixel-stage commands.
constexpr uint32_t kForceKillOff = 1;
constexpr uint32_t kForceKillMask = 3;
constexpr uint32_t kPixelShaderDwords = 12;
constexpr uint32_t kKernelPointerDword = 1;
constexpr uint32_t kKernelPointerLowBits = 0x3F;
constexpr uint32_t kDword3Bit31 = 1u << 31;
constexpr uint32_t kThreadShift = 23;
constexpr uint32_t kThreadMask = 0x1FFu << kThreadShift;
constexpr uint32_t kDispatch16 = 1u << 1;
constexpr uint32_t kStartRegisterShift = 16;
constexpr uint32_t kStartRegisterMask = 0x7Fu << kStartRegisterShift;
constexpr uint32_t kExtraKernelBit = 1u << 8;

// The colour vertex: x, y, 1, 1, then the four value components.
constexpr uint32_t kColorVertexPitch = 32;

// Render-target surface states.
constexpr uint32_t kLayerShift = 18;
constexpr uint32_t kLayerMask = 0x7FFu << kLayerShift;
constexpr uint32_t kLinearTiling = 3;
constexpr uint32_t kAllChannels = 0xF;

bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }

} // namespace

KernelBuffer* colorClearKernelBuffer(GpuContextState& gpu, uint32_t kernel) {
  IndirectStateManager& ism = gpu.indirectState;
  GpuResource*& resource = ism.internalKernels[kernel];
  if (!resource || !resource->kernelBuffer) {
    const bool shortForm = has(gpu, Workaround::ShortClearKernel);
    const void* bytes = kernel == 1 ? static_cast<const void*>(kClearKernel1)
                                    : shortForm ? static_cast<const void*>(kClearKernel0Short) : kClearKernel0;
    const uint32_t size = kernel == 1 ? sizeof kClearKernel1 : shortForm ? sizeof kClearKernel0Short : sizeof kClearKernel0;
    if (!createGpuBufferFromMemory(resource, ism, kGpuBufferKernelInstructions, size, bytes))
      return nullptr;
  }
  return resource->kernelBuffer;
}

bool colorClearTargetOf(GpuContextState& gpu, RenderSurfaceFields& surface, SurfaceState& state,
                        GpuResource*& allocation) {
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
  return allocation && allocation->kernelBuffer;
}

namespace {

uint32_t pixelThreadLimit(const GpuContextState& gpu) {
  if (hasBlitWorkaround(gpu.indirectState.waTable, BlitWorkaround::PixelThreadsSeven))
    return 7;
  return hasBlitWorkaround(gpu.indirectState.waTable, BlitWorkaround::PixelThreadsOneFewer) ? 62 : 63;
}

} // namespace

void emitColorClearPixelStage(GpuContextState& gpu, KernelBuffer* kernel) {
  const uint32_t threads = pixelThreadLimit(gpu);
  uint32_t& recorded = gpu.hardware.shadow->pixelShaderThreadLimit;
  if (threads != recorded) {
    recorded = threads;
    emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall);
  }
  if (uint32_t* windower = gpu.indirectState.reserveDwords(commandTemplateDwords(TemplateId::WindowerCommand))) {
    std::memcpy(windower, commandTemplate(TemplateId::WindowerCommand),
                commandTemplateDwords(TemplateId::WindowerCommand) * 4);
    windower[1] = (windower[1] & ~kForceKillMask) | kForceKillOff;
  }
  if (uint32_t* ps = gpu.indirectState.reserveDwords(kPixelShaderDwords)) {
    std::memcpy(ps, commandTemplate(TemplateId::PixelShaderCommand), kPixelShaderDwords * 4);
    ps[3] |= kDword3Bit31;
    ps[6] = (ps[6] & ~kThreadMask) | threads << kThreadShift | kDispatch16;
    ps[7] = (ps[7] & ~kStartRegisterMask) | 2u << kStartRegisterShift;
    const uint32_t low = ps[kKernelPointerDword] & kKernelPointerLowBits;
    referenceBuffer(gpu, ps + kKernelPointerDword, kernel, low, false);
  }
  if (uint32_t* extra = gpu.indirectState.reserveDwords(2)) {
    std::memcpy(extra, commandTemplate(TemplateId::PixelShaderExtraCommand), 8);
    extra[1] |= kExtraKernelBit;
  }
}

void emitColorClearNoDepthBuffers(GpuContextState& gpu) {
  for (TemplateId id : {TemplateId::DepthBufferCommand, TemplateId::StencilBufferCommand,
                        TemplateId::HierarchicalDepthBufferCommand})
    emitDwords(gpu, commandTemplate(id), commandTemplateDwords(id));
}

void emitColorClearVertices(GpuContextState& gpu, const RectOpRequest& r, const uint32_t (&value)[4]) {
  const float x0 = float(uint32_t(r.x0)), x1 = float(uint32_t(r.x1));
  const float y0 = float(uint32_t(r.y0)), y1 = float(uint32_t(r.y1));
  const float corners[3][2] = {{x1, y1}, {x0, y1}, {x0, y0}};
  uint32_t vertices[24];
  for (uint32_t v = 0; v < 3; ++v) {
    const float position[4] = {corners[v][0], corners[v][1], 1.0f, 1.0f};
    std::memcpy(vertices + 8 * v, position, sizeof position);
    std::memcpy(vertices + 8 * v + kColorClearValueOffset / 4, value, sizeof value);
  }
  emitRectVertexData(gpu, vertices, sizeof vertices, kColorVertexPitch);
}

namespace {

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

void emitSegmentHead(GpuContextState& gpu, const SurfaceState& state, uint32_t samples) {
  emitRectStageDisables(gpu);
  emitRectSetupCommands(gpu, true);
  emitRectViewport(gpu, state.widthMinusOne() + 1, state.get(SurfaceField::HeightMinusOne) + 1);
  emitRectPixelConstants(gpu);
  emitRectMultisample(gpu, samples, true);
}

void emitEntry(GpuContextState& gpu, const RectPipelineLinks& links, const ColorClearEntry& entry,
               const uint32_t (&value)[4], ColorClearMode mode, ColorClearView view, const void* viewData) {
  SurfaceState state{};
  GpuResource* allocation = nullptr;
  if (!entry.surface || !colorClearTargetOf(gpu, *entry.surface, state, allocation))
    return;
  if (view)
    view(state, viewData);
  KernelBuffer* target = allocation->kernelBuffer;
  const HvqResourceInfo* info = target->resourceInfo;
  const bool linear = info && getTilingMode(*info) == kLinearTiling;
  KernelBuffer* kernel = colorClearKernelBuffer(gpu, colorClearKernel(entry.channelMask, linear) |
                                                    (has(gpu, Workaround::MaskedClearKernelAlways) ? 1u : 0u));
  if (!kernel)
    return;
  const uint32_t samples = info ? getNumSamples(*info) : 1;
  emitRectStatistics(gpu, false);
  if (rectRoomShort(gpu, RectRoomTest::BeforeFirstSegment))
    flushBatch(gpu);
  else
    emitRenderTargetFlushWithSerial(gpu);
  const ClearLayers layers = layersOf(*entry.surface);
  int32_t layer = layers.first;
  while (layer <= layers.last) {
    emitSegmentHead(gpu, state, samples);
    for (bool firstOfSegment = true;; firstOfSegment = false) {
      SurfaceState layerState = state;
      if (layer >= 0)
        layerState.dwords[4] = (layerState.dwords[4] & ~kLayerMask) | uint32_t(layer) << kLayerShift;
      emitRectRenderTarget(gpu, layerState.dwords, target);
      if (firstOfSegment) {
        emitRectBlendState(gpu, entry.channelMask);
        emitRectVertexElements(gpu, links.vertexFetch, kColorClearValueOffset);
        emitColorClearNoDepthBuffers(gpu);
      }
      emitRectWorkaroundFlushes(gpu);
      if (firstOfSegment)
        emitColorClearPixelStage(gpu, kernel);
      emitColorClearVertices(gpu, entry.rect, value);
      emitRectPrimitive(gpu, links);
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
}

} // namespace

namespace {

// The two-plane YUV layout: an 8-bit luma plane and a half-size plane of
// two-channel chroma.
constexpr uint32_t kTwoPlaneResourceFormat = 365;
constexpr uint32_t kLumaPlaneFormat = 320;

void applyLumaPlaneView(SurfaceState& state, const void*) { state.setFormat(kLumaPlaneFormat); }

void applyChromaPlaneView(SurfaceState& state, const void* data) { state = *static_cast<const SurfaceState*>(data); }

int32_t halfUp(int32_t v) { return int32_t((uint32_t(v) + 1) >> 1); }

} // namespace

bool isTwoPlaneColorClearTarget(GpuContextState& gpu, const ColorClearEntry& entry) {
  SurfaceState state{};
  GpuResource* allocation = nullptr;
  if (!entry.surface || !colorClearTargetOf(gpu, *entry.surface, state, allocation))
    return false;
  const HvqResourceInfo* info = allocation->kernelBuffer->resourceInfo;
  return info && uint32_t(getResourceFormat(*info)) == kTwoPlaneResourceFormat;
}

void emitTwoPlaneColorClear(GpuContextState& gpu, const RectPipelineLinks& links, const ClearTargetList& list,
                            const uint32_t (&value)[4]) {
  for (uint32_t i = 0; i < list.count && i < 8; ++i) {
    const ColorClearEntry& entry = list.entries[i];
    SurfaceState state{};
    GpuResource* allocation = nullptr;
    if (!entry.surface || !colorClearTargetOf(gpu, *entry.surface, state, allocation) ||
        !allocation->kernelBuffer->resourceInfo)
      continue;
    ClearTargetList one{};
    one.entries[0] = entry;
    one.count = 1;
    emitColorClearRects(gpu, links, one, value, ColorClearMode::Flushed, applyLumaPlaneView, nullptr);
    SurfaceState chroma{};
    deriveSurfaceStateView(*allocation->kernelBuffer->resourceInfo, state, chroma);
    const RectOpRequest& r = entry.rect;
    one.entries[0].rect = RectOpRequest{r.kind, halfUp(r.x0), halfUp(r.x1), halfUp(r.y0), halfUp(r.y1)};
    // The chroma view's two channels take the colour's green and blue.
    const uint32_t chromaValue[4] = {value[1], value[2], 0, 0};
    emitColorClearRects(gpu, links, one, chromaValue, ColorClearMode::Flushed, applyChromaPlaneView, &chroma);
  }
}

uint32_t colorClearKernel(uint32_t channelMask, bool linear) { return channelMask != kAllChannels || linear ? 1 : 0; }

void emitColorClearRects(GpuContextState& gpu, const RectPipelineLinks& links, const ClearTargetList& list,
                         const uint32_t (&value)[4], ColorClearMode mode, ColorClearView view, const void* viewData) {
  for (uint32_t i = 0; i < list.count && i < 8; ++i)
    emitEntry(gpu, links, list.entries[i], value, mode, view, viewData);
}

} // namespace qa
