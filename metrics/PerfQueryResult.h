//===- metrics/PerfQueryResult.h - The result of an OA query --------------===//
//
// Turns the begin and end samples of an OA query, and the OA buffer's
// reports between them, into the result the raw hardware-counter queries
// return and the metrics library computes its metric set from: counter
// differences of wrapping 32-, 40- and 44-bit and configurable-width
// counters, times in nanoseconds, frequencies in hertz, summed over the
// segments in which the query's context ran.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_PERFQUERYRESULT_H
#define QA_METRICS_PERFQUERYRESULT_H

#include "metrics/OaReportReader.h"

#include <cstddef>
#include <cstdint>

namespace qa {

struct PerfQueryResult {
  uint64_t elapsedNs;
  uint64_t clockTicks;
  uint64_t a[36];
  uint64_t b[16];
  /// The first segment's begin report, in ns.
  uint64_t beginTimestampNs;
  uint32_t unused0[5];
  /// A report not earlier than the query's end was met.
  uint32_t skip;
  uint64_t passThrough[2];
  /// The first segment's two header frequencies, in Hz.
  uint64_t headerFrequency[2];
  uint64_t extra[2];
  /// Batches were submitted between begin and end.
  uint32_t split;
  uint32_t frequencyChanged;
  uint64_t endFrequencyHz;
  uint32_t segmentIndex;
  uint32_t segmentCount;
  uint64_t readRegs[16];
  /// -1 without a configuration.
  int32_t readRegsId;
  uint32_t unused1;
};
static_assert(sizeof(PerfQueryResult) == 672, "the result is 672 bytes");
static_assert(offsetof(PerfQueryResult, beginTimestampNs) == 432 && offsetof(PerfQueryResult, skip) == 460 &&
                  offsetof(PerfQueryResult, passThrough) == 464 && offsetof(PerfQueryResult, headerFrequency) == 480 &&
                  offsetof(PerfQueryResult, extra) == 496 && offsetof(PerfQueryResult, split) == 512 &&
                  offsetof(PerfQueryResult, endFrequencyHz) == 520 && offsetof(PerfQueryResult, segmentIndex) == 528 &&
                  offsetof(PerfQueryResult, readRegs) == 536 && offsetof(PerfQueryResult, readRegsId) == 664,
              "result layout");

/// Fills \p Result from \p Samples (whose two reports it fixes up), the
/// reader's segments when there is one, and \p Config's read registers.
/// With \p KeepHighBytes clear, the A counters' high bytes are taken from
/// the words at offsets 896 and 1024.
void processPerfQueryResult(PerfQueryResult &Result, QuerySampleBuffer &Samples, OaReportReader *Reader,
                            const PmRegsCfg *Config, bool KeepHighBytes, bool ResetReader,
                            const OaContextList *List);

/// End - begin of a counter of \p Width bits (1 to 64) that wraps.
uint64_t counterDelta(uint64_t End, uint64_t Begin, uint32_t Width);

/// (begin, end) of two 32-bit timestamps, the end past 2^32 when it
/// wrapped.
void extendTimestampPair(uint32_t Begin, uint32_t End, uint64_t &ExtendedBegin, uint64_t &ExtendedEnd);

/// Ticks of the timestamp frequency in ns, truncating.
uint64_t ticksToNanoseconds(uint64_t Ticks);

/// The two frequencies a report header encodes, into the result.
void decodeHeaderFrequencies(PerfQueryResult &Result, uint32_t Header);

/// Whether the frequency register changed between the snapshots, and the
/// end frequency in Hz.
void readFrequencySnapshots(const QuerySampleBuffer &Samples, uint32_t &Changed, uint64_t &FrequencyHz);

} // namespace qa

#endif // QA_METRICS_PERFQUERYRESULT_H
