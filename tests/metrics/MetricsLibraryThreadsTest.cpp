// Metrics library devices opened and released on several threads at once,
// over the library stand-in: the process's one hold on the library and its
// entry points stay whole.
#include "metrics/MetricsLibraryDevice.h"
#include "tests/support/StandInMetricsLibrary.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace qa {
namespace {

// Contexts on several threads open and release their library devices at
// once: every open is closed again and each device finds its set, so the
// process's hold on the library and its entry points stay whole.
TEST(MetricsLibraryOnThreads, DevicesOpenedAndReleasedAtOnceKeepTheHoldConsistent) {
  test::StandInMetricsLibrary library;
  ASSERT_TRUE(library.loaded());
  static const QxMetricSpec kThreadMetrics[] = {{"ACounter0", "A counter 0", 1, 4, 0, 0, 0},
                                                {"Clocks", "GPU clocks", 0, 4, 0, 0, 0}};
  const QxSetSpec set{"RenderBasic", 0x10, "Zarel_Raw_Hardware_Counters_Set_1_Query", kThreadMetrics, 2, nullptr, 0};
  library.setMetricSets(&set, 1);
  constexpr uint32_t kRounds = 50;
  std::atomic<uint32_t> failures{0};
  auto worker = [&] {
    for (uint32_t round = 0; round < kRounds; ++round) {
      MetricsLibraryDevice device;
      initMetricsLibraryDevice(device, {"libqx.so", nullptr});
      if (!openMetricsLibraryDevice(device) || getMetricsCounterCount(device) != 2)
        ++failures;
      releaseMetricsLibraryDevice(device);
    }
  };
  // Threads of their own: no context is current on them.
  std::thread first(worker), second(worker);
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0u);
  EXPECT_EQ(library.openDevices(), 0);
  EXPECT_EQ(library.callCount(QX_CALL_OPEN), 2 * kRounds);
  EXPECT_EQ(library.callCount(QX_CALL_CLOSE), 2 * kRounds);
}

} // namespace
} // namespace qa
