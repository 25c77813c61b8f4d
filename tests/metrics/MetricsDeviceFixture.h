//===- tests/metrics/MetricsDeviceFixture.h - A metrics device under test -===//
//
// A metrics device on the simulated GPU of a chosen family, with the
// register-access context of the process and the system files the test
// scripts. The machine's frequency range is the same in every test (the
// device keeps the first range it reads for the whole process).
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_METRICS_METRICSDEVICEFIXTURE_H
#define QA_TESTS_METRICS_METRICSDEVICEFIXTURE_H

#include "metrics/MetricsDevice.h"

#include "tests/device/KestraFixture.h"

#include <string>

namespace qa::test {

/// The range every simulated machine of these tests reports, in MHz.
inline constexpr uint32_t MachineMinimumMhz = 300;
inline constexpr uint32_t MachineMaximumMhz = 1100;

/// A machine with debugfs mounted at the usual place, every sysfs
/// frequency file and the debugfs frequency file.
inline sim::SimulatedSystemFiles fullMachine() {
  sim::SimulatedSystemFiles Files;
  Files.MountTable = "sysfs /sys sysfs rw 0 0\ndebugfs /sys/kernel/debug debugfs rw 0 0\n";
  Files.FrequencyFiles = {{"gt_act_freq_mhz", "450\n"}, {"gt_cur_freq_mhz", "450\n"},
                          {"gt_RPn_freq_mhz", "300\n"}, {"gt_RP0_freq_mhz", "1100\n"},
                          {"gt_min_freq_mhz", "300\n"}, {"gt_max_freq_mhz", "1100\n"}};
  Files.HasFrequencyInfo = true;
  Files.FrequencyInfo = "Current freq: 450 MHz\nMin freq: 300 MHz\nMax freq: 1100 MHz\n"
                        "current GPU freq: 450 MHz\nmin GPU freq: 300 MHz\nmax GPU freq: 1100 MHz\n"
                        "DDR freq: 1600 MHz\n";
  Files.HasMsrDevice = true;
  return Files;
}

/// A device id of each family with metrics.
inline uint16_t deviceIdOf(ProductFamily Family) {
  switch (Family) {
  case PRODUCT_TEMBRAL: return TembralId;
  case PRODUCT_SOLMORE: return SolmoreId;
  case PRODUCT_MIRRANT: return MirrantId;
  case PRODUCT_PALVINE: return PalvineId;
  case PRODUCT_COBRIK: return CobrikId;
  default: return VardockId;
  }
}

class MetricsDeviceTest : public KestraTest {
protected:
  void TearDown() override {
    MetricsDeviceTeardown(Device);
    Device = nullptr;
    KestraTest::TearDown();
  }

  /// A device of Family on a machine with Files; the register context is
  /// the process's, made for the family's GPU.
  MetricsDevice *makeDevice(ProductFamily Family, const sim::SimulatedSystemFiles &Files = fullMachine()) {
    MetricsDeviceTeardown(Device);
    Device = nullptr;
    for (; References > 0; --References)
      LRDestroy(Context);
    useGpu(deviceIdOf(Family));
    kernel().setSystemFiles(Files);
    MetricsPlatformBlock Block{};
    Block.platform.eProductFamily = Family;
    KestraContext *Registers = initialize();
    FilesBeforeDevice = kernel().openFileCount();
    Device = MetricsDeviceInitialize(Block, Registers);
    return Device;
  }

  MetricsDevice *Device = nullptr;
  /// The device files open before the device was made (the register
  /// context's).
  unsigned FilesBeforeDevice = 0;
};

} // namespace qa::test

#endif // QA_TESTS_METRICS_METRICSDEVICEFIXTURE_H
