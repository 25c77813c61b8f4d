//===- metrics/MeasurementStreams.h - Timer-driven measurement streams ----===//
//
// Besides sampling around queries, the device can let the OA unit write
// reports into the OA buffer periodically, under a timer: the OA stream
// (0). The system stream (1) holds the place of software-side sampling,
// which this device does not do: its open answers "not supported". Each
// stream is driven through a table of five operations; the usage counters
// reach the streams when timer-mode requests are released.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_MEASUREMENTSTREAMS_H
#define QA_METRICS_MEASUREMENTSTREAMS_H

#include "metrics/MetricsDevice.h"
#include "metrics/RegisterConfigurations.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qa {

struct IoStreamTable;

inline constexpr uint32_t OaStreamIndex = 0;
inline constexpr uint32_t SystemStreamIndex = 1;

/// A request to start (enable) or stop timer-driven sampling on a stream.
struct TimerModeRequest {
  uint32_t stream;
  uint32_t enable;
  uint32_t periodNs;
  uint32_t oaBufferSize;
  uint32_t configId;
  /// At most 256.
  uint32_t configCount;
  const uint32_t *configOffsets;
  const uint32_t *configValues;
  uint32_t reportType;
  uint32_t snapshotCount;
  const uint32_t *snapshotOffsets;
  const uint32_t *snapshotValues;
};
static_assert(sizeof(TimerModeRequest) == 64 && offsetof(TimerModeRequest, configOffsets) == 24 &&
                  offsetof(TimerModeRequest, snapshotValues) == 56,
              "timer-mode request layout");

struct TimerModeResult {
  uint32_t periodNs;
  uint32_t oaBufferSize;
  uint32_t reserved;
};

struct IoStream {
  /// Set by whoever opened the stream; the device never sets it.
  bool open;
  PmRegsCfg config;
  PmRegsCfg snapshotConfig;
  uint32_t oaTimerExponent;
  /// The system stream's sampling state, read and written under
  /// statusLock. No reader ever fills its buffer.
  std::mutex statusLock;
  uint32_t bufferSize;
  uint32_t tailOffset;
  uint32_t headOffset;
  bool overflow;
  uint32_t samplingPeriodNs;
  uint32_t reportSize;
  void *bufferAddress;
  size_t bufferLength;
  int bufferFd = -1;
};

/// The five operations of a stream, in slot order.
struct IoStreamOps {
  int (*open)(IoStreamTable *Table, uint32_t ContextId, int *Fd);
  int (*close)(IoStreamTable *Table);
  int (*setTimerMode)(IoStreamTable *Table, const TimerModeRequest *Request, TimerModeResult *Result);
  int (*getStatus)(IoStreamTable *Table, uint32_t *Head, uint32_t *Tail, bool *Overflow);
  int (*setHeadOffset)(IoStreamTable *Table, uint32_t Offset);
};

extern const IoStreamOps OaStreamOps;
extern const IoStreamOps SystemStreamOps;

struct IoStreamTable {
  MetricsDevice *device = nullptr;
  IoStream oa;
  const IoStreamOps *oaOps = nullptr;
  IoStream system;
  const IoStreamOps *systemOps = nullptr;
};

/// A table for Device with both streams closed; null when memory is out.
IoStreamTable *createIoStreamTable(MetricsDevice *Device);
void destroyIoStreamTable(IoStreamTable *Table);

/// Stream Index (0 or 1) when both operation tables exist, else null.
IoStream *getIoStream(IoStreamTable *Table, uint32_t Index);

/// Configures and starts, or stops, timer-driven sampling on the stream
/// the request names: 0, 1 after a logged failure, 8 without the stream,
/// or the stream operation's result.
int MetricsDeviceSetTimerMode(IoStreamTable *Table, const TimerModeRequest *Request, TimerModeResult *Result);

/// Closes an open stream: 0, or 1 for a stream that is missing or not open.
int MetricsDeviceCloseIoStream(IoStreamTable *Table, uint32_t Stream);

/// The OA timer exponent for a period in ns on Platform, and the period
/// (2^(exponent+1) ticks) it gives; 0 without a timestamp frequency.
uint32_t oaTimerExponent(MetricsPlatform Platform, uint32_t PeriodNs);
uint32_t oaTimerPeriod(MetricsPlatform Platform, uint32_t Exponent);

/// The process-wide sampling timer: its descriptor (-1 while stopped) and
/// the period it is started with, the one the last OA timer-mode request
/// computed.
int samplingTimerFd();
uint32_t samplingTimerPeriodNs();

/// A monotonic timer expiring every Period ns into *Fd: 0, or 1 after a
/// logged failure (*Fd then -1).
int StartTimerFd(uint32_t PeriodNs, int *Fd);
/// Rearms Fd: 0, or 1 for no descriptor, a zero interval or a refused
/// setting. A first expiry of 0 is 1 ns.
int ResetTimerFd(int Fd, uint64_t IntervalNs, uint64_t FirstExpiryNs);

} // namespace qa

#endif // QA_METRICS_MEASUREMENTSTREAMS_H
