//===- tests/metrics/MetricsPublishTest.cpp - Publication at start-up -----===//
//
// Kernel-device start-up on the simulated GPU publishes the metrics
// platform its family and SKU bits name, through the rules the metrics
// client installs.
//
//===----------------------------------------------------------------------===//

#include "device/MetricsPlatform.h"
#include "metrics/MetricsClient.h"

#include "tests/device/KernelDeviceFixture.h"

namespace qa::test {
namespace {

/// The platform the client's rules give a device, worked out here from
/// the rules' description for the two families these tests start.
int32_t expectedPublication(ProductFamily Family, const SkuFeatureTable &Sku) {
  if (Family != PRODUCT_VARDOCK)
    return -1;
  // The first GT bit set decides the GT code; platform 7 has codes for
  // GT codes 0, 1, 9 and 10, all of them valid with a field width.
  const struct {
    SkuBit Bit;
    int32_t GtCode;
  } GtBits[] = {{{2, 5}, 0}, {{3, 2}, 1}, {{3, 4}, 15}, {{3, 5}, 9}, {{3, 7}, 10}, {{6, 6}, 12}, {{6, 7}, 13}, {{7, 0}, 14}};
  int32_t GtCode = 17;
  for (const auto &Row : GtBits)
    if (Sku.has(Row.Bit)) {
      GtCode = Row.GtCode;
      break;
    }
  const bool HasCode = GtCode == 0 || GtCode == 1 || GtCode == 9 || GtCode == 10;
  return HasCode ? 7 : -1;
}

struct StartUpCase {
  const char *What;
  uint16_t DeviceId;
  ProductFamily Family;
};

class MetricsPublishTest : public KernelDeviceTest, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(MetricsPublishTest, KernelDeviceStartUpPublishesThePlatform) {
  publishMetricsPlatform(42);
  resetMetricsPlatformSlot();
  sim::SimulatedGpu Gpu;
  Gpu.DeviceId = GetParam().DeviceId;
  ASSERT_NE(createDevice(Gpu), nullptr);
  ASSERT_EQ(Device->platform.eProductFamily, GetParam().Family);
  const int32_t Expected = expectedPublication(Device->platform.eProductFamily, Device->sku);
  if (GetParam().Family == PRODUCT_VARDOCK) {
    EXPECT_EQ(Expected, 7) << "the device's GT bits name a known variant";
  }
  EXPECT_EQ(publishedMetricsPlatform(), Expected);
  resetMetricsPlatformSlot();
}

INSTANTIATE_TEST_SUITE_P(Families, MetricsPublishTest,
                         ::testing::Values(StartUpCase{"Supported", 0x6B12, PRODUCT_VARDOCK},
                                           StartUpCase{"Unsupported", 0x7210, PRODUCT_HESTORA}),
                         [](const ::testing::TestParamInfo<StartUpCase> &Info) { return std::string(Info.param.What); });

} // namespace
} // namespace qa::test
