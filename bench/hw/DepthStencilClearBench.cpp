//===- bench/hw/DepthStencilClearBench.cpp - Depth, stencil, colour clears ===//
//
// The clears of one layer written into a hardware half's batch on warm
// state: the ordinary depth-stencil clear (its whole rectangle pipeline),
// the HiZ fast clear (the depth-buffer operation), and the colour clear of
// one 256 x 256 RGBA8 target, ordinary, through its 128-bit view and as a
// fast clear of its aux. The batch is flushed when a clear would not fit,
// as the clears' room tests decide; the port keeps what it is handed in
// memory. The counters give
// the batch bytes one clear writes and the flushes per 1,000 clears.
//
//===----------------------------------------------------------------------===//

#include "bench/hw/AttachedHardwareHalf.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "hw/SurfaceInputs.h"
#include "hw/blit/surface/AuxRecords.h"
#include "hw/rectops/ColorFastClear.h"
#include "hw/rectops/DepthStencilClear.h"
#include "hw/rectops/WideFormatClear.h"
#include "tests/memory/LayoutTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace qa;

// Entries reserved in each relocation list before timing starts, 65,536, so that recording a
// relocation does not have to grow a list inside the measured loop.
constexpr size_t kReservedRelocations = 1u << 16;

/// An allocation the clears only point at.
class ClearBenchResource : public GpuResource {
public:
  // Reports success and frees nothing: the kernel buffer is a plain member of the surface struct
  // that also holds this resource, and goes away with it.
  bool releaseDeviceBuffer(KernelPort*) override { return true; }
};

// Times emit(gpu), which must be repeatable because it runs once untimed and then once per
// iteration on the same context. The batch is never rewound here, so it fills as in real use and
// the flushes show up as a rise in the port's submitCalls.
template <typename Emit> void runClears(benchmark::State& state, bench::AttachedHardwareHalf& half, Emit emit) {
  half.port.acceptSurfaceRelocations = true;
  half.port.relocations.reserve(kReservedRelocations);
  half.port.surfaceRelocations.reserve(kReservedRelocations);
  GpuContextState& gpu = half.gpu;
  // The first clear brings the state up to date. submitsBefore is read after it, so neither its
  // bytes nor a flush it causes reaches the counters.
  emit(gpu);
  const uint64_t submitsBefore = half.port.submitCalls;
  uint64_t bytes = 0, calls = 0;
  for (auto _ : state) {
    // Keeps at least 64 entries free for the next clear: the lists are emptied, with the clock
    // stopped, once more than 65,472 relocations are recorded.
    if (half.port.relocations.size() + 64 > kReservedRelocations) {
      state.PauseTiming();
      half.port.relocations.clear();
      half.port.surfaceRelocations.clear();
      state.ResumeTiming();
    }
    const uint32_t before = gpu.indirectState.segment.len;
    const uint64_t submits = half.port.submitCalls;
    emit(gpu);
    // A submission during the call breaks the link between the two lengths, and the unsigned
    // difference could wrap. Such calls add no bytes.
    if (half.port.submitCalls == submits)
      bytes += gpu.indirectState.segment.len - before;
    ++calls;
  }
  const uint64_t flushes = half.port.submitCalls - submitsBefore;
  // The calls that flushed added no bytes, so they leave the divisor too, counted as one flush per
  // call: 1,000 calls with 4 flushes divide by 996. The fallback of 1 prevents a division by zero
  // and an unsigned wrap.
  state.counters["batch bytes/clear"] = double(bytes) / double(calls > flushes ? calls - flushes : 1);
  state.counters["flushes/1000 clears"] = 1000.0 * double(flushes) / double(calls ? calls : 1);
}

/// A packed depth-stencil surface with storage: depth, HiZ and stencil
/// allocations.
struct ClearBenchSurface {
  KernelBuffer depthBuffer{}, hizBuffer{}, stencilBuffer{};
  ClearBenchResource depth, hiz, stencil;
  SurfaceStorageFields storage{};
  RenderSurfaceFields fields{};

  // Wires the members together by address, so an object must stay where it was built; a copy would
  // still point into the original.
  ClearBenchSurface() {
    depth.kernelBuffer = &depthBuffer;
    hiz.kernelBuffer = &hizBuffer;
    stencil.kernelBuffer = &stencilBuffer;
    storage.deviceResource = &depth;
    storage.extraAllocation = &hiz;
    storage.stencilAllocation = &stencil;
    storage.isDepth = 1;
    // The prepared command starts as the unmodified template, and the copy's length is that of the
    // destination.
    std::memcpy(storage.preparedDepth.dwords, commandTemplate(TemplateId::DepthBufferCommand),
                sizeof storage.preparedDepth.dwords);
    fields.storage = &storage;
  }
  // The context slots hang off the kernel buffers, which are plain members here, so they are
  // released by hand for all three.
  ~ClearBenchSurface() {
    for (KernelBuffer* b : {&depthBuffer, &hizBuffer, &stencilBuffer})
      freeContextSlots(b->contextSlots);
  }
};

// Clears both planes through the rectangle pipeline. Depth and stencil name the same surface
// fields because the surface is packed, and the stencil mask 0xFF covers all eight bits.
void OrdinaryDepthStencilClear(benchmark::State& state) {
  bench::AttachedHardwareHalf half;
  if (!bench::attachedOrSkipped(state, half))
    return;
  ClearBenchSurface surface;
  DepthStencilClearTarget target{};
  target.depth = target.stencil = &surface.fields;
  target.planes = kClearPlaneDepth | kClearPlaneStencil;
  target.depthValue = 0.5;
  target.stencilValue = 3;
  target.stencilMask = 0xFF;
  const RectPipelineLinks links{};
  const RectOpRequest request{kRectOpOrdinaryClear, 0, 256, 0, 256};
  runClears(state, half, [&](GpuContextState& gpu) { emitDepthStencilClearRect(gpu, links, target, request); });
}
BENCHMARK(OrdinaryDepthStencilClear);

// Clears depth only, so target.stencil stays null. The level size is filled in here, unlike in the
// ordinary clear, and the 0 to 256 rectangle covers the whole level.
void HizFastClear(benchmark::State& state) {
  bench::AttachedHardwareHalf half;
  if (!bench::attachedOrSkipped(state, half))
    return;
  ClearBenchSurface surface;
  DepthStencilClearTarget target{};
  target.depth = &surface.fields;
  target.planes = kClearPlaneDepth;
  target.levelWidth = target.levelHeight = 256;
  const RectOpRequest request{kRectOpHizClear, 0, 256, 0, 256};
  runClears(state, half, [&](GpuContextState& gpu) { emitHizOpRect(gpu, target, request); });
}
BENCHMARK(HizFastClear);

/// A 256 x 256 RGBA8 render target with storage, tiled tall: the colour
/// clears' target.
struct ColorClearBenchSurface {
  static constexpr uint32_t kRgba8 = 199;
  test::InstalledContext context{12};
  // Declared after context, so the context exists before the layout is created and outlives it.
  // The layout uses R32, whose 32-bit texel is as large as an RGBA8 one; the RGBA8 format itself
  // goes into the surface state.
  test::InfoPtr info{test::create(test::textureDesc(Resource2D, test::fmt::R32, 256, 256, {HvqFlag::tiledTall}))};
  KernelBuffer buffer{};
  ClearBenchResource resource;
  SurfaceStorageFields storage{};
  RenderSurfaceFields fields{};

  ColorClearBenchSurface() {
    buffer.resourceInfo = info.get();
    resource.kernelBuffer = &buffer;
    storage.deviceResource = &resource;
    SurfaceState& state = storage.preparedStates[0];
    // The template supplies every field that is not set below. Width and height are stored minus
    // one, so 256 becomes 255.
    std::memcpy(state.dwords, commandTemplate(TemplateId::SurfaceStateSampling), sizeof state.dwords);
    state.set(SurfaceField::SurfaceType, kSurfaceType2D);
    state.setFormat(kRgba8);
    state.setWidthMinusOne(255);
    state.set(SurfaceField::HeightMinusOne, 255);
    fields.storage = &storage;
  }
  ~ColorClearBenchSurface() { freeContextSlots(buffer.contextSlots); }

  // Builds a list of one entry covering the full target. The entry keeps the address of fields, so
  // the surface must outlive the list.
  ClearTargetList list() {
    ClearTargetList targets{};
    targets.entries[0] = ColorClearEntry{&fields, RectOpRequest{0, 0, 256, 0, 256}, 0xF};
    targets.count = 1;
    return targets;
  }
};

// The IEEE single-precision bit patterns of 0.25, 0.5, 0.75 and 1.0.
constexpr uint32_t kColorClearValue[4] = {0x3E800000, 0x3F000000, 0x3F400000, 0x3F800000};

void OrdinaryColorClear(benchmark::State& state) {
  bench::AttachedHardwareHalf half;
  if (!bench::attachedOrSkipped(state, half))
    return;
  ColorClearBenchSurface surface;
  const ClearTargetList list = surface.list();
  const RectPipelineLinks links{};
  runClears(state, half, [&](GpuContextState& gpu) { emitColorClearRects(gpu, links, list, kColorClearValue); });
}
BENCHMARK(OrdinaryColorClear);

// Same target and list as the ordinary colour clear, so the two results compare directly. One
// 128-bit element spans four of the target's 32-bit texels.
void WideColorClear(benchmark::State& state) {
  bench::AttachedHardwareHalf half;
  if (!bench::attachedOrSkipped(state, half))
    return;
  ColorClearBenchSurface surface;
  const ClearTargetList list = surface.list();
  const RectPipelineLinks links{};
  runClears(state, half, [&](GpuContextState& gpu) { emitWideFormatClear(gpu, links, list, 128, kColorClearValue); });
}
BENCHMARK(WideColorClear);

/// The same target with a fast-clear record holding its aux allocation.
struct FastClearBenchSurface : ColorClearBenchSurface {
  test::InfoPtr auxInfo{test::create(test::textureDesc(Resource2D, test::fmt::R32, 64, 16, {HvqFlag::tiledTall}))};
  KernelBuffer auxBuffer{};
  ClearBenchResource aux;
  ColorAuxRecord record;

  // The base constructor has already filled the storage and its first surface state. The record
  // must be complete and linked into fields before the last two calls, which receive both through
  // fields.
  FastClearBenchSurface() {
    auxBuffer.resourceInfo = auxInfo.get();
    aux.kernelBuffer = &auxBuffer;
    record.auxAllocation = &aux;
    record.flags = kColorAuxSingleSample;
    fields.colorAux = &record;
    updateStorageStateAuxTemplate(&record, fields);
    buildColorClearTargetStates(fields);
  }
  ~FastClearBenchSurface() {
    // The record is destroyed before aux, being declared after it. Clearing the pointer first
    // keeps the record's destruction from finding an allocation that is only a member here.
    record.auxAllocation = nullptr;
    freeContextSlots(auxBuffer.contextSlots);
  }
};

void ColorFastClear(benchmark::State& state) {
  bench::AttachedHardwareHalf half;
  if (!bench::attachedOrSkipped(state, half))
    return;
  FastClearBenchSurface surface;
  const ClearTargetList list = surface.list();
  const RectPipelineLinks links{};
  // No colour is passed; this emitter takes a mode in place of the clear value.
  runClears(state, half,
            [&](GpuContextState& gpu) { emitColorFastClearRects(gpu, links, list, ColorFastClearMode::FastClear); });
}
BENCHMARK(ColorFastClear);

} // namespace
