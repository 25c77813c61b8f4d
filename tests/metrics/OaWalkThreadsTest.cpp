// A query's result computed while another thread turns metrics off and on
// again, which unmaps and maps the OA buffer the walk reads: the walk holds
// the metrics mutex, so it sees either the whole buffer or none. Run under
// ThreadSanitizer as well as AddressSanitizer.
#include "metrics/MetricsClient.h"
#include "metrics/MetricsClientOperations.h"
#include "metrics/MetricsDeviceBinding.h"
#include "metrics/OaReportReader.h"
#include "metrics/PerfQueryResult.h"
#include "tests/metrics/MetricsDeviceFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace qa::test {
namespace {

class OaWalkWhileDisabling : public KestraTest {
protected:
  void TearDown() override {
    if (Reader)
      destroyOaReportReader(Reader);
    if (metricsClient().enabled)
      setMetricsEnabled(0);
    unbindMetricsDevice();
    KestraTest::TearDown();
  }

  OaReportReader* Reader = nullptr;
};

TEST_F(OaWalkWhileDisabling, TheWalkSeesTheWholeBufferOrNone) {
  useGpu(VardockId);
  kernel().setSystemFiles(fullMachine());
  initialize();
  ASSERT_TRUE(setMetricsEnabled(1));
  uint32_t gpuOffset = 0;
  {
    std::lock_guard<std::mutex> guard(metricsMutex());
    gpuOffset = oaBufferMapping().gpuOffset;
    ASSERT_NE(oaBufferMapping().cpuAddress, nullptr);
  }
  ASSERT_TRUE(createOaReportReader(Reader));
  ASSERT_NE(Reader, nullptr);

  // An empty ring (slot 0's header is 0) behind a query of 2400 ticks
  // whose A counter 0 went from 1000 to 5000: one whole segment when the
  // buffer is mapped, no OA part when it is not.
  auto samples = std::make_unique<QuerySampleBuffer>();
  std::memset(samples.get(), 0, sizeof(QuerySampleBuffer));
  samples->begin.report.header = samples->end.report.header = 1;
  samples->begin.report.timestamp = 2400;
  samples->end.report.timestamp = 4800;
  samples->begin.report.a[0] = 1000;
  samples->end.report.a[0] = 5000;
  samples->head = gpuOffset;
  samples->tail = gpuOffset + 4 * uint32_t(sizeof(OaReport));

  // The other thread turns metrics off and on a few times (each turn
  // unmaps and maps the whole buffer); the walks run until it is done.
  constexpr int Turns = 20;
  std::atomic<bool> turning{true};
  std::atomic<int> refused{0};
  std::thread disabler([&] {
    for (int t = 0; t < Turns; ++t)
      if (!setMetricsEnabled(0) || !setMetricsEnabled(1))
        ++refused;
    turning.store(false);
  });
  int whole = 0, none = 0, torn = 0;
  for (int i = 0; turning.load() || i == 0; ++i) {
    QuerySampleBuffer copy = *samples;
    PerfQueryResult result;
    std::memset(&result, 0xEE, sizeof(result));
    processPerfQueryResult(result, copy, Reader, nullptr, true, true, nullptr);
    const bool mapped = result.a[0] == 4000 && result.elapsedNs != 0;
    const bool unmapped = result.a[0] == 0 && result.elapsedNs == 0;
    whole += mapped;
    none += unmapped;
    torn += !mapped && !unmapped;
    EXPECT_EQ(result.segmentIndex, 1u) << i;
    EXPECT_EQ(result.segmentCount, 1u) << i;
  }
  disabler.join();
  EXPECT_EQ(torn, 0) << whole << " whole, " << none << " without the buffer";
  EXPECT_EQ(refused.load(), 0);
}

} // namespace
} // namespace qa::test
