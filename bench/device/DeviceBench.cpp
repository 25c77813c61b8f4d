//===- bench/device/DeviceBench.cpp - Kernel-layer hot paths --------------===//
//
// A 4 KiB batch with 16 relocations and a fence submitted through the
// command buffer, and the create-map-unmap-destroy cycle of a 64 KiB
// buffer, against the buffer-manager library and the simulated kernel.
//
//===----------------------------------------------------------------------===//

#include "core/context/Settings.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "device/KernelDevice.h"
#include "platform/kernel/SimulatedKernel.h"
#include "tests/support/LinearBufferDesc.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <unistd.h>
#include <xf86drm.h>

namespace {

using namespace qa;
using qa::test::linearDesc;

/// One device on the simulated GPU for the whole program.
struct BenchDevice {
  int Fd = -1;
  HardwareInfo Info = {};
  KernelDevice *Device = nullptr;

  // The simulated kernel is reset before the node is opened, so the descriptor and the device both
  // belong to the state the benchmarks run on.
  BenchDevice() {
    loadSettings();
    sim::simulatedKernel().reset();
    sim::simulatedKernel().setBatchLogLimit(4);
    Fd = drmOpenWithType("m407", nullptr, DRM_NODE_RENDER);
    // Info is a member, so its address stays valid after the constructor returns; Screen lasts
    // only for this call.
    KernelDeviceScreen Screen = {Fd, &Info};
    Device = createKernelDevice(&Screen, int(getpid()));
    // A failed creation leaves Device null, which each benchmark checks before its loop.
    if (Device)
      retainKernelDevice(*Device);
  }
};

// Built on the first call and shared by both benchmarks. With no destructor, the descriptor and
// the device reference are held until the process exits.
BenchDevice &bench() {
  static BenchDevice B;
  return B;
}

void SubmitBatchWithRelocationsAndFence(benchmark::State &State) {
  KernelDevice *Device = bench().Device;
  if (!Device) {
    State.SkipWithError("no device");
    return;
  }
  CommandBuffer *Commands = createCommandBuffer(*Device, 0, false);
  HvqResourceDesc Desc = linearDesc(4096);
  KernelBuffer *Targets[16];
  // The targets are made before the timed loop, so their allocation stays out of the figure.
  for (KernelBuffer *&T : Targets)
    T = createPersistentBuffer(*Device, nullptr, Desc);
  for (auto _ : State) {
    allocateSurfaceStateBuffer(*Commands, 8192);
    std::memset(Commands->batchCpu, 0, 4096);
    Commands->usedBytes = 4096;
    // Each relocation has its own target. The offsets run from 128 to 128 + 15 * 16 = 368, inside
    // the 4096 bytes marked as used.
    for (uint32_t R = 0; R < 16; ++R)
      Drm.drm_zarel_bo_emit_reloc(Commands->batchObject, 128 + R * 16, Targets[R]->bo, 0, 2, 0);
    FenceRef *Fence = getLatestFence(*Device, Commands);
    benchmark::DoNotOptimize(submitCommandBuffer(*Commands, nullptr, nullptr, 0));
    // Dropping the reference each round keeps fence references from piling up over the iterations.
    releaseFence(Fence);
  }
  for (KernelBuffer *T : Targets)
    destroyBuffer(*Device, nullptr, T);
  destroyCommandBuffer(*Device, Commands);
}
BENCHMARK(SubmitBatchWithRelocationsAndFence)->Unit(benchmark::kMicrosecond);

void CreateMapUnmapDestroy64K(benchmark::State &State) {
  KernelDevice *Device = bench().Device;
  if (!Device) {
    State.SkipWithError("no device");
    return;
  }
  HvqResourceDesc Desc = linearDesc(64 * 1024);
  for (auto _ : State) {
    HvqResourceDesc D = Desc;
    KernelBuffer *Buffer = createPersistentBuffer(*Device, nullptr, D);
    void *Cpu = nullptr;
    mapBuffer(*Device, Buffer, MapWaitGpu, &Cpu, nullptr, nullptr);
    // Cpu is kept alive but never dereferenced, so the loop itself touches none of the 64 KiB and
    // the figure covers only the four calls.
    benchmark::DoNotOptimize(Cpu);
    unmapBuffer(*Device, *Buffer);
    destroyBuffer(*Device, nullptr, Buffer);
  }
}
BENCHMARK(CreateMapUnmapDestroy64K)->Unit(benchmark::kMicrosecond);

} // namespace
