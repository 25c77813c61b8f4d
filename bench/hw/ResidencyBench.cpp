//===- bench/hw/ResidencyBench.cpp - Making a buffer resident for a batch -===//
//
// addResourceToBatch for a context of slot index 0 (an inline usage slot)
// on the simulated device, through the kernel layer's command buffer and
// the buffer-manager library: the buffer already in the batch, and its
// first use in a batch (the batch serials move on as a submission moves
// them, so the stamps of the last use belong to the previous batch). Each
// call records a relocation; the relocations are dropped, outside the
// timing, before the batch would run out of them. The counters give the
// instructions one call retires and the allocations it makes.
//
//===----------------------------------------------------------------------===//

#include "bench/support/InstructionCounter.h"
#include "core/context/Settings.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "device/KernelDevice.h"
#include "hw/BatchSizes.h"
#include "hw/GpuContextState.h"
#include "hw/KernelPort.h"
#include "hw/blit/BatchResidency.h"
#include "platform/kernel/SimulatedKernel.h"
#include "tests/support/LinearBufferDesc.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <unistd.h>
#include <xf86drm.h>

namespace {

std::atomic<uint64_t> Allocations{0};

} // namespace

// Every allocation of the process is counted, so that a call that
// allocates shows in its counter.
void* operator new(size_t size) {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1))
    return p;
  std::abort();
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  Allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace qa;

/// One attached context on the simulated GPU and one 64 KiB buffer.
struct ResidencyBench {
  int fd = -1;
  HardwareInfo info{};
  KernelDevice* device = nullptr;
  CommandBuffer* commands = nullptr;
  KernelCommandBufferPort* port = nullptr;
  GpuContextState gpu{};
  KernelBuffer* buffer = nullptr;
  bool ready = false;

  ResidencyBench() {
    loadSettings();
    sim::simulatedKernel().reset();
    sim::simulatedKernel().setGpu(sim::SimulatedGpu());
    sim::simulatedKernel().setBatchLogLimit(4);
    fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
    KernelDeviceScreen screen = {fd, &info};
    device = createKernelDevice(&screen, int(getpid()));
    if (!device)
      return;
    retainKernelDevice(*device);
    computeCommandBufferSizes();
    initGpuContextState(gpu);
    commands = createCommandBuffer(*device, 0, false);
    if (!commands)
      return;
    port = new KernelCommandBufferPort(*device, *commands);
    const HardwareInfoView hardware{&info.Platform, &info.Sku, &info.GtInfo, &info.Wa};
    HvqResourceDesc desc = test::linearDesc(65536);
    buffer = createPersistentBuffer(*device, nullptr, desc);
    ready = buffer && attachHardwareContext(gpu, port, hardware, false) && gpu.indirectState.hardwareContextIndex < 16;
  }

  bool relocationsShort() const { return commands->relocationCount + 64 >= commands->relocationCapacity; }

  /// Drops the relocations recorded so far when few are left.
  void keepRelocationRoom() {
    if (!relocationsShort())
      return;
    Drm.drm_zarel_gem_bo_clear_relocs(commands->surfaceStateObject, 0);
    commands->relocationCount = 0;
    commands->batchApertureBytes = 0;
  }

  bool add() { return addResourceToBatch(gpu.indirectState, buffer, false, 0x40, 32); }

  /// What a submission does to the serials: the stamps written so far lie
  /// at or below the last submitted serial.
  void nextBatch() {
    ++commands->BatchSerial;
    commands->lastSubmittedSerial.store(commands->BatchSerial, std::memory_order_relaxed);
  }
};

ResidencyBench& residency() {
  static ResidencyBench b;
  return b;
}

template <typename Step> void timeSteps(benchmark::State& state, ResidencyBench& b, Step step) {
  const uint64_t before = Allocations.load();
  uint64_t calls = 0;
  for (auto _ : state) {
    ++calls;
    if (b.relocationsShort()) {
      state.PauseTiming();
      b.keepRelocationRoom();
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(step());
  }
  state.counters["allocations/call"] = double(Allocations.load() - before) / double(calls ? calls : 1);
  qa::bench::reportInstructions(state, "instructions/call", [&] {
    b.keepRelocationRoom();
    benchmark::DoNotOptimize(step());
  }, 50);
}

void AddResourceAlreadyInBatch(benchmark::State& state) {
  ResidencyBench& b = residency();
  if (!b.ready) {
    state.SkipWithError("no attached context");
    return;
  }
  b.add();
  timeSteps(state, b, [&] { return b.add(); });
}
BENCHMARK(AddResourceAlreadyInBatch);

void AddResourceFirstUseInBatch(benchmark::State& state) {
  ResidencyBench& b = residency();
  if (!b.ready) {
    state.SkipWithError("no attached context");
    return;
  }
  timeSteps(state, b, [&] {
    b.nextBatch();
    return b.add();
  });
}
BENCHMARK(AddResourceFirstUseInBatch);

} // namespace
