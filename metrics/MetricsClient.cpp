//===- metrics/MetricsClient.cpp - The metrics client's configuration -----===//
//
// Application threads of several contexts reach the latch and the
// timestamp-frequency cache at once: each is settled by its first caller
// and read safely by the others.
//
//===----------------------------------------------------------------------===//

#include "metrics/MetricsClient.h"

#include "device/MetricsPlatform.h"

#include <atomic>
#include <mutex>

namespace qa {

namespace {

MetricsClient Client;
bool Latched = false;
std::mutex LatchMutex;
/// 0 until the first call decides it.
std::atomic<uint64_t> TimestampFrequency{0};

/// The client's state before any device exists, and the rules the kernel
/// device publishes by.
const bool ClientReadyAtLoad = (initMetricsClient(), true);

uint64_t timestampFrequencyOf(MetricsPlatform Platform) {
  switch (Platform) {
  case 7:
  case 11:
  case 12:
  case 14:
  case 16:
    return 12000000;
  case 10:
  case 13:
    return 19200000;
  default:
    return 12500000;
  }
}

} // namespace

MetricsClient &metricsClient() { return Client; }

void initMetricsClient() {
  {
    std::lock_guard<std::mutex> Guard(LatchMutex);
    Client = MetricsClient{0, 0};
    Latched = false;
  }
  resetMetricsPlatformSlot();
  installMetricsPlatformPublisher(initMetricsClientPlatform);
}

void initMetricsClientPlatform(ProductFamily Family, const SkuFeatureTable &Sku) {
  const MetricsPlatform Platform = metricsPlatformForFamily(Family);
  uint32_t Code = NoMetricsPlatformCode;
  if (metricsPlatformCode(Platform, Sku, metricsGtCode(Sku), Code) != 0)
    return;
  if (metricsPlatformCodeValid(Code) != 0 || metricsPlatformFieldWidth(Code, nullptr, nullptr) != 0)
    return;
  publishMetricsPlatform(Platform);
}

void latchMetricsClientPlatform() {
  std::lock_guard<std::mutex> Guard(LatchMutex);
  if (Latched)
    return;
  Client.platform = publishedMetricsPlatform();
  Latched = Client.platform != UnknownMetricsPlatform;
}

uint64_t metricsTimestampFrequency(MetricsPlatform Platform) {
  uint64_t Expected = 0;
  TimestampFrequency.compare_exchange_strong(Expected, timestampFrequencyOf(Platform));
  return TimestampFrequency.load();
}

uint32_t decodeFrequencyRegister(MetricsPlatform Platform, uint32_t Value) {
  switch (Platform) {
  case 7:
  case 10:
  case 11:
  case 12:
  case 13:
  case 14:
  case 16:
    return extractMaskedField(Value, 0xFF800000u) * 100 / 6;
  case 5:
  case 6:
    return extractMaskedField(Value, 0x3F80u) * 50;
  default:
    return 0;
  }
}

uint32_t countMaskedBits(uint32_t Value, uint32_t Mask) {
  return uint32_t(__builtin_popcount(Value & Mask));
}

uint32_t extractMaskedField(uint32_t Value, uint32_t Mask) {
  if (Mask == 0)
    return 0;
  return (Value & Mask) >> __builtin_ctz(Mask);
}

uint32_t expandBitsToFields(uint32_t Bits, uint32_t Width) {
  const uint32_t Field = (uint32_t(1) << (Width % 32)) - 1;
  uint32_t Fields = 0;
  for (uint32_t I = 0; I < 32; ++I)
    if ((Bits >> I) & 1)
      Fields |= Field << ((I * Width) % 32);
  return Fields;
}

uint32_t byteLaneMask(uint32_t Flags) {
  uint32_t Mask = 0;
  if (Flags & (1u << 11))
    Mask |= 0xFF000000u;
  if (Flags & (1u << 10))
    Mask |= 0x00FF0000u;
  return Mask;
}

} // namespace qa
