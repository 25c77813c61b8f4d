//===- metrics/MetricsClientOperations.h - What the queries ask the device ===//
//
// The operations through which the performance queries reach the metrics
// device: metrics on and off with the client's mapping of the OA buffer,
// device information, the frequency override, and register
// configurations. Each returns false (writing nothing) when the device
// cannot be bound, and otherwise true exactly when the device accepted.
// Each takes metricsMutex() for its whole run; a reader of the mapping
// holds it while it walks the buffer.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_METRICSCLIENTOPERATIONS_H
#define QA_METRICS_METRICSCLIENTOPERATIONS_H

#include "metrics/MetricsDeviceBinding.h"
#include "metrics/RegisterConfigurations.h"

#include <cstdint>

namespace qa {

/// The client's mapping of the OA buffer: all zero while not mapped.
struct OaBufferMapping {
  uint32_t size;
  /// The buffer's GPU address; 0 means not mapped.
  uint32_t gpuOffset;
  const void *cpuAddress;
};

/// The process's mapping.
OaBufferMapping &oaBufferMapping();

/// Enables (maps the OA buffer after the device accepted) or disables
/// (unmaps first) metrics.
bool setMetricsEnabled(uint32_t Enable);

/// Maps or unmaps the OA buffer into the client's mapping.
void mapClientOaBuffer(bool Map);

/// Device-information parameters 13 (the feature bits), 6 (the current
/// frequency in Hz), 5 (the maximum) and 4 (the minimum, both in MHz) into
/// the non-null outputs in that order; nothing is written unless all four
/// reads succeed.
bool getDeviceFrequencyInfo(uint32_t *Features, uint32_t *CurrentHz, uint32_t *MaximumMhz, uint32_t *MinimumMhz);

/// Device-information parameters 15, 14 and 37 into the non-null
/// outputs; nothing is written unless all three reads succeed.
bool getDeviceConfigInfo(uint32_t *First, uint32_t *Second, uint32_t *Third);

/// Switches the device's frequency override on or off.
bool requestFrequencyOverride(bool Enable);

/// Configuration Index of the device into Record.
bool getPmRegsConfig(uint32_t Index, PmRegsCfg &Record);

/// Hands the first Count (register, value) pairs, at most 256, to the
/// device as its dynamic configuration.
bool submitPmRegs(uint32_t Count, const uint32_t *Offsets, const uint32_t *Values);

/// Hands the first Count (register, width in bits) pairs, at most 16, to
/// the device as the registers read with every report.
bool submitReadRegs(uint32_t Count, const uint32_t *Offsets, const uint32_t *Widths);

/// Loads Record into the device.
bool loadPmRegsConfig(PmRegsCfg &Record);

} // namespace qa

#endif // QA_METRICS_METRICSCLIENTOPERATIONS_H
