// A hardware half attached to a port that keeps its batches in memory, for
// the benchmarks of what a draw sends. The port keeps no residency list or
// memory budget of its own: the half gets a kernel's room for its batch.
#ifndef QA_BENCH_HW_ATTACHEDHARDWAREHALF_H
#define QA_BENCH_HW_ATTACHEDHARDWAREHALF_H

#include "core/context/Settings.h"
#include "hw/BatchSizes.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "tests/hw/FakeKernelPort.h"

#include <cstdint>

namespace qa::bench {

struct AttachedHardwareHalf {
  FakeKernelPort port;
  PLATFORM platform{};
  SkuFeatureTable sku{};
  GtSystemInfo gt{};
  WaTable wa{};
  GpuContextState gpu{};
  /// False when the half did not attach; the benchmark skips.
  bool attached = false;

  AttachedHardwareHalf() {
    loadSettings();
    computeCommandBufferSizes();
    buildCommandTemplates();
    initGpuContextState(gpu);
    attached = attachHardwareContext(gpu, &port, HardwareInfoView{&platform, &sku, &gt, &wa}, false);
    port.view.relocationCapacity = 4096;
    port.view.batchApertureLimit = uint64_t(1) << 32;
  }
  ~AttachedHardwareHalf() { destroyHardwareContext(gpu); }

  AttachedHardwareHalf(const AttachedHardwareHalf&) = delete;
  AttachedHardwareHalf& operator=(const AttachedHardwareHalf&) = delete;
};

} // namespace qa::bench

#endif // QA_BENCH_HW_ATTACHEDHARDWAREHALF_H
