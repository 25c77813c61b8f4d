//===- metrics/MetricsDeviceBinding.h - The client's table of the device --===//
//
// The metrics client reaches the metrics device only through one
// process-wide table of the device's entry points and its handle. The
// table is bound on first use (PlombInit), tried again after a failure,
// and released at unload. One mutex serialises the client: the table, the
// device calls made through it and the client's process-wide state (the
// OA buffer mapping, the enabled field, the latched platform), which
// contexts on several threads reach through their performance queries.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_METRICSDEVICEBINDING_H
#define QA_METRICS_METRICSDEVICEBINDING_H

#include "metrics/MetricsDeviceApi.h"

#include <cstdint>
#include <mutex>

namespace qa {

struct MetricsDeviceBinding {
  PlombHandle (*init)();
  void (*destroy)(PlombHandle);
  int (*getDeviceInfoParam)(PlombHandle, uint32_t, uint32_t *, void *);
  int (*setDeviceOverride)(PlombHandle, uint32_t, const uint32_t *);
  int (*enableDevice)(PlombHandle, bool);
  int (*setPmRegsCfg)(PlombHandle, const uint32_t *);
  int (*setReadRegsCfg)(PlombHandle, const uint32_t *);
  int (*getPmRegsCfg)(PlombHandle, uint32_t, PmRegsCfg *);
  int (*loadPmRegsCfg)(PlombHandle, PmRegsCfg *);
  int (*mapOaBuffer)(PlombHandle, bool, uint32_t *, uint32_t *, void **);
  /// The result of init; null while unbound.
  PlombHandle handle;
};

/// The metrics client's one mutex.
std::mutex &metricsMutex();

/// The bound table, or null when the device cannot be bound (the next
/// call tries again). The caller holds metricsMutex().
MetricsDeviceBinding *getMetricsDeviceBinding();

/// Destroys the device handle and clears the table; takes metricsMutex().
void unbindMetricsDevice();

/// Device-information parameter Id as an unsigned 32-bit value; false when
/// the device is unbound, refuses, or answers another value type. The
/// caller holds metricsMutex().
bool readDeviceInfoParam(uint32_t Id, uint32_t &Value);

} // namespace qa

#endif // QA_METRICS_METRICSDEVICEBINDING_H
