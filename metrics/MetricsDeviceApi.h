//===- metrics/MetricsDeviceApi.h - The metrics device's entry points -----===//
//
// The C-style interface the metrics client binds: a handle made by
// PlombInit, and the usage counters that turn repeated enable, override and
// mapping requests into single hardware transitions.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_METRICSDEVICEAPI_H
#define QA_METRICS_METRICSDEVICEAPI_H

#include "metrics/MeasurementStreams.h"
#include "metrics/MetricsDevice.h"
#include "metrics/RegisterConfigurations.h"

#include <cstdint>

namespace qa {

/// Requests counted per kind; a kind's first request and its last release
/// switch the hardware.
class MetricsDeviceUsage {
public:
  enum Counter : uint32_t {
    EnableCounter = 0,
    /// Override id N counts at FirstOverride + N.
    FirstOverride = 1,
    OaTimerCounter = 10,
    SystemTimerCounter = 11,
    MappingCounter = 14,
    CounterCount = 15,
  };

  explicit MetricsDeviceUsage(MetricsDevice &Device) : Device(Device) {}
  /// Releases everything still counted, the enable requests last.
  virtual ~MetricsDeviceUsage();

  /// Delta +1 or -1 of enable requests.
  int enable(int32_t Delta);
  int override(uint32_t Id, bool Enable, uint32_t Parameter);
  /// Delta +1 or -1 of mappings; an acquire reads the buffer's descriptor,
  /// size and GPU address.
  int mapping(int32_t Delta, int &PrimeFd, uint32_t &Size, uint32_t &GpuAddress);
  /// Delta requests of timer-driven sampling on Request's stream; no entry
  /// point raises them, the enable path and destruction release them.
  int timerMode(const TimerModeRequest &Request, int32_t Delta);

  int32_t count(uint32_t Counter) const { return Counters[Counter]; }

private:
  enum class Transition { None, On, Off };
  Transition step(uint32_t Counter, int32_t Delta);
  /// Releases every counted mapping, and the client's mapping with them.
  void releaseMappings();
  /// Releases every counted timer-mode request of Stream.
  void releaseTimerModes(uint32_t Stream);

  MetricsDevice &Device;
  int32_t Counters[CounterCount] = {};
};

using PlombHandle = MetricsDevice *;

PlombHandle PlombInit();
void PlombDestroy(PlombHandle Handle);
int PlombGetMetricsDeviceInfoParam(PlombHandle Handle, uint32_t Param, uint32_t *Type, void *Value);
int PlombSetMetricsDeviceOverride(PlombHandle Handle, uint32_t Override, const uint32_t *Value);
int PlombEnableMetricsDevice(PlombHandle Handle, bool Enable);
int PlombSetPmRegsCfg(PlombHandle Handle, const uint32_t *Words);
int PlombSetReadRegsCfg(PlombHandle Handle, const uint32_t *Words);
int PlombGetPmRegsCfg(PlombHandle Handle, uint32_t Id, PmRegsCfg *Record);
int PlombLoadPmRegsCfg(PlombHandle Handle, PmRegsCfg *Record);
int PlombMapOaBuffer(PlombHandle Handle, bool Map, uint32_t *Size, uint32_t *GpuAddress, void **CpuAddress);

} // namespace qa

#endif // QA_METRICS_METRICSDEVICEAPI_H
