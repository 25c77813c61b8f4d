//===- bench/hw/BlitEngineBench.cpp - One internal blit on warm state -----===//
//
// A one-source colour blit written by the engine into a hardware half's
// batch, the program, operands and heaps warm: the whole pipeline, its
// surface states and records, the rectangle and the closing flushes. The
// batch is flushed when a blit would not fit, as the engine's room test
// decides; the port keeps what it is handed in memory. The counters give
// the batch bytes one blit writes, the flushes per 1,000 blits and the
// allocations the engine makes (the port's copy of a flushed batch is
// made outside the timed calls' count: the relocation lists are reserved
// up front and flushes are counted apart).
//
//===----------------------------------------------------------------------===//

#include "bench/hw/AttachedHardwareHalf.h"
#include "device/KernelBuffer.h"
#include "hw/blit/BlitEngine.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<uint64_t> BlitAllocations{0};

} // namespace

// Every allocation of the process is counted, so that a blit that
// allocates shows in its counter.
void* operator new(size_t size) {
  BlitAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  std::abort();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  BlitAllocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace qa;

constexpr uint32_t kBenchRenderableFormat = 0x002;
constexpr size_t kReservedRelocations = 1u << 16;

BlitSurfaceDesc benchSurface(uint32_t width, uint32_t height) {
  BlitSurfaceDesc s;
  std::memcpy(s.dwords, commandTemplate(TemplateId::SurfaceStateRender), sizeof s.dwords);
  s.set(SurfaceField::SurfaceType, kSurfaceType2D);
  s.setFormat(kBenchRenderableFormat);
  s.setWidthMinusOne(width - 1);
  s.set(SurfaceField::HeightMinusOne, height - 1);
  return s;
}

void OneSourceColourBlit(benchmark::State& state) {
  bench::AttachedHardwareHalf half;
  if (!bench::attachedOrSkipped(state, half))
    return;
  half.port.acceptSurfaceRelocations = true;
  half.port.relocations.reserve(kReservedRelocations);
  half.port.surfaceRelocations.reserve(kReservedRelocations);
  uint32_t pixelShader[12];
  std::memcpy(pixelShader, commandTemplate(TemplateId::PixelShaderCommand), sizeof pixelShader);
  pixelShader[1] = 0x40;
  KernelBuffer kernel{}, source{}, destination{};
  BlitProgram program{};
  program.pixelShaderCommand = pixelShader;
  program.kernelBuffer = &kernel;
  const BlitSurfaceDesc src = benchSurface(256, 256);
  const BlitSurfaceDesc dst = benchSurface(256, 256);
  const BlitTransform rectangle{{{256, 256, 1, 1, 0, 0}, {0, 256, 0, 1, 0, 0}, {0, 0, 0, 0, 0, 0}}};
  BlitEngineCall call{};
  call.srcBuffer = &source;
  call.srcState = &src;
  call.dstBuffer = &destination;
  call.dstState = &dst;
  call.vertices = &rectangle;
  call.filter = GL_LINEAR;
  call.sourceCount = 1;
  uint64_t counter = 0;
  const BlitContextLinks links{nullptr, &counter, BlitVertexFetchRecord{}, nullptr};
  GpuContextState& gpu = half.gpu;
  // Warm: the usage slots exist and the heaps have been written once.
  emitInternalBlit(gpu, call, program, links);

  const uint64_t submitsBefore = half.port.submitCalls;
  const uint64_t allocationsBefore = BlitAllocations.load();
  uint64_t bytes = 0, calls = 0, allocationsInFlushes = 0;
  for (auto _ : state) {
    if (half.port.relocations.size() + 64 > kReservedRelocations) {
      state.PauseTiming();
      half.port.relocations.clear();
      half.port.surfaceRelocations.clear();
      state.ResumeTiming();
    }
    const uint32_t before = gpu.indirectState.segment.len;
    const uint64_t submits = half.port.submitCalls;
    const uint64_t allocations = BlitAllocations.load();
    benchmark::DoNotOptimize(emitInternalBlit(gpu, call, program, links));
    if (half.port.submitCalls != submits)
      allocationsInFlushes += BlitAllocations.load() - allocations;
    else
      bytes += gpu.indirectState.segment.len - before;
    ++calls;
  }
  const double n = double(calls ? calls : 1);
  const uint64_t flushes = half.port.submitCalls - submitsBefore;
  state.counters["batch bytes/blit"] = double(bytes) / double(calls > flushes ? calls - flushes : 1);
  state.counters["flushes/1000 blits"] = 1000.0 * double(flushes) / n;
  state.counters["allocations/blit"] = double(BlitAllocations.load() - allocationsBefore - allocationsInFlushes) / n;
  for (KernelBuffer* b : {&kernel, &source, &destination})
    freeContextSlots(b->contextSlots);
}
BENCHMARK(OneSourceColourBlit);

} // namespace
