//===- metrics/MetricsClient.h - The metrics client's configuration -------===//
//
// The process-wide layer between the performance queries and the metrics
// device. This header holds its state, how it learns the platform at
// kernel-device start-up, the per-platform constants derived from it and
// the bit-field operations the metrics device shares.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_METRICSCLIENT_H
#define QA_METRICS_METRICSCLIENT_H

#include "device/PlatformRecords.h"

#include <cstdint>

namespace qa {

/// The small platform number every per-platform rule of the metrics side
/// is keyed on: 4 to 16, -1 unknown.
using MetricsPlatform = int32_t;

inline constexpr MetricsPlatform UnknownMetricsPlatform = -1;
/// The platform code of no recognised configuration.
inline constexpr uint32_t NoMetricsPlatformCode = 255;
/// Result of the platform-code operations for an unknown code or platform.
inline constexpr int32_t MetricsCodeUnknown = 5;

/// The client's state, one per process.
struct MetricsClient {
  /// Non-zero while metrics are enabled.
  int32_t enabled;
  /// 0 until latched, -1 when the platform was not recognised.
  MetricsPlatform platform;
};

/// The process's client.
MetricsClient &metricsClient();

/// Puts the client back to its load state: disabled, platform 0, not
/// latched, and the published platform slot to -1. Runs once at load.
void initMetricsClient();

/// Publishes the platform of Family when it and the SKU bits name a
/// recognised configuration; leaves the slot as it is otherwise.
void initMetricsClientPlatform(ProductFamily Family, const SkuFeatureTable &Sku);

/// Copies the published platform into the client until a recognised one
/// has been copied; that one stays for the rest of the process.
void latchMetricsClientPlatform();

/// The metrics platform of a product family; -1 outside the known range.
MetricsPlatform metricsPlatformForFamily(int32_t Family);

/// The generation name the register programming compares; "" for
/// platforms without one.
const char *metricsGenerationName(MetricsPlatform Platform);

/// The GT code of the SKU table: the first GT bit that is set decides it.
uint32_t metricsGtCode(const SkuFeatureTable &Sku);

/// The code of the platform and GT variant: writes 255 to Code, then the
/// code; 0, or 5 for a platform without codes.
int32_t metricsPlatformCode(MetricsPlatform Platform, const SkuFeatureTable &Sku, uint32_t GtCode,
                            uint32_t &Code);

/// The width of the subslice field of Code and its mask 2^w - 1; 0, or 5
/// for a code without one (outputs may be null and are then not written).
int32_t metricsPlatformFieldWidth(uint32_t Code, uint32_t *Mask, uint32_t *Width);

/// 0 when Code names a configuration the metrics side supports, else 5.
int32_t metricsPlatformCodeValid(uint32_t Code);

/// The GPU timestamp frequency in Hz. The first call decides it for the
/// whole process, whatever platform later calls pass.
uint64_t metricsTimestampFrequency(MetricsPlatform Platform);

/// The GPU frequency in MHz a frequency register's value encodes; 0 for a
/// platform without a rule.
uint32_t decodeFrequencyRegister(MetricsPlatform Platform, uint32_t Value);

/// Bits set in Value & Mask.
uint32_t countMaskedBits(uint32_t Value, uint32_t Mask);
/// (Value & Mask) shifted down to the mask's lowest bit; 0 for a zero mask.
uint32_t extractMaskedField(uint32_t Value, uint32_t Mask);
/// A field of Width ones at bit i * Width for each set bit i of Bits.
uint32_t expandBitsToFields(uint32_t Bits, uint32_t Width);
/// 0xFF000000 for bit 11 of Flags, ORed with 0x00FF0000 for bit 10.
uint32_t byteLaneMask(uint32_t Flags);

} // namespace qa

#endif // QA_METRICS_METRICSCLIENT_H
