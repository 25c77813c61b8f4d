//===- metrics/PerfQueryResult.cpp - The result of an OA query ------------===//

#include "metrics/PerfQueryResult.h"

#include "metrics/MetricsClient.h"
#include "metrics/MetricsClientOperations.h"

#include <cstring>
#include <mutex>

namespace qa {

namespace {

constexpr uint64_t NsPerSecond = 1000000000ull;
constexpr uint64_t HzPerMhz = 1000000ull;
// The 20 bits of this mask and the 12 hardware bits below together fill the 32-bit header word.
constexpr uint32_t ContextIdMask = 0xFFFFF;
constexpr uint32_t HardwareHeaderBits = 0xFFF;

MetricsPlatform clientPlatform() { return metricsClient().platform; }

// Index counts 64-bit values, not words: index 1 joins words 2 (low) and 3 (high).
uint64_t qwordAt(const uint32_t *Words, uint32_t Index) {
  return uint64_t(Words[2 * Index]) | uint64_t(Words[2 * Index + 1]) << 32;
}

// Index must be below 32, as aHigh has no entry for A counters 32..35. A high byte of 0x01 and a
// low word of 2 give 0x100000002.
uint64_t fortyBitCounter(const OaReport &Report, uint32_t Index) {
  return uint64_t(Report.aHigh[Index]) << 32 | Report.a[Index];
}

// Adds to elapsedNs but assigns the other values, so Result has to be cleared beforehand.
void computeOaDeltas(PerfQueryResult &Result, const OaReport &Begin, const OaReport &End, const PmRegsCfg *Config) {
  uint64_t Tb, Te;
  extendTimestampPair(Begin.timestamp, End.timestamp, Tb, Te);
  Result.elapsedNs += ticksToNanoseconds(Te - Tb);
  Result.clockTicks = counterDelta(End.clock, Begin.clock, 32);
  // A configuration with OA id 0 gets time and clock only, and its A and B values stay as they
  // were. A null Config does not stop here: all counters are computed.
  if (Config && Config->oaConfigId == 0)
    return;
  for (uint32_t I = 0; I < 32; ++I)
    Result.a[I] = counterDelta(fortyBitCounter(End, I), fortyBitCounter(Begin, I), 40);
  // These four counters have no high byte and wrap at 32 bits.
  for (uint32_t I = 32; I < 36; ++I)
    Result.a[I] = counterDelta(End.a[I], Begin.a[I], 32);
  for (uint32_t J = 0; J < 16; ++J)
    Result.b[J] = counterDelta(End.b[J], Begin.b[J], 32);
}

// Scale divides the finished difference and must not be 0; the callers here pass 1.
void computeExtraCounterDeltas(PerfQueryResult &Result, const uint32_t *Begin, const uint32_t *End, uint64_t Scale) {
  for (uint32_t K = 0; K < 2; ++K)
    Result.extra[K] = counterDelta(qwordAt(End, K), qwordAt(Begin, K), 44) / Scale;
}

void computeReadRegisterDeltas(PerfQueryResult &Result, const uint32_t *Begin, const uint32_t *End, uint64_t Scale,
                               const PmRegsCfg *Config) {
  if (!Config) {
    // Marks the read-register values as absent, since without a configuration their widths are
    // unknown.
    Result.readRegsId = -1;
    return;
  }
  // Each register wraps at the width its configuration gives, and the second bound keeps a large
  // count inside the arrays.
  for (uint32_t I = 0; I < Config->readRegCount && I < PmMaxReadRegs; ++I)
    Result.readRegs[I] = counterDelta(qwordAt(End, I), qwordAt(Begin, I), Config->readRegs[I].width) / Scale;
  Result.readRegsId = int32_t(Config->readRegsId);
}

// ExtraPart is false for a segment of a longer walk: accumulateSegments then computes the extra
// counters and read registers once for the whole query, and adding them here as well would count
// them twice.
void computeSampleDeltas(PerfQueryResult &Result, const QuerySample &Begin, const QuerySample &End,
                         const PmRegsCfg *Config, bool ExtraPart) {
  computeOaDeltas(Result, Begin.report, End.report, Config);
  if (!ExtraPart)
    return;
  computeExtraCounterDeltas(Result, Begin.extra, End.extra, 1);
  computeReadRegisterDeltas(Result, Begin.readRegs, End.readRegs, 1, Config);
}

// Leaves split, frequencyChanged and endFrequencyHz to accumulateSegments, and does not merge
// readRegsId.
void addResult(PerfQueryResult &Target, const PerfQueryResult &Source) {
  Target.elapsedNs += Source.elapsedNs;
  Target.clockTicks += Source.clockTicks;
  for (uint32_t I = 0; I < 36; ++I)
    Target.a[I] += Source.a[I];
  for (uint32_t J = 0; J < 16; ++J)
    Target.b[J] += Source.b[J];
  Target.extra[0] += Source.extra[0];
  Target.extra[1] += Source.extra[1];
  for (uint32_t I = 0; I < 16; ++I)
    Target.readRegs[I] += Source.readRegs[I];
  Target.skip |= Source.skip;
  // The query starts where its first segment starts, so later segments must not replace these
  // values.
  if (Source.segmentIndex == 1) {
    Target.beginTimestampNs = Source.beginTimestampNs;
    Target.headerFrequency[0] = Source.headerFrequency[0];
    Target.headerFrequency[1] = Source.headerFrequency[1];
  }
}

void clearResult(PerfQueryResult &Result) { std::memset(&Result, 0, sizeof(Result)); }

// Advances the reader's segment number unless Skip is set. With segment 2 of 3, Result gets 2 and
// the reader moves to 3; with Skip the index equals the count, which ends the loop in
// accumulateSegments.
void setSegmentPlace(PerfQueryResult &Result, OaReportReader &Reader, uint32_t Skip) {
  Result.segmentCount = Reader.segmentCount;
  Result.segmentIndex = Skip ? Reader.segmentCount : Reader.segmentIndex++;
}

/// One segment of the query into \p Result; false (no values) when the
/// reader cannot deliver one.
bool computeSegment(PerfQueryResult &Result, QuerySampleBuffer &Samples, OaReportReader *Reader,
                    const PmRegsCfg *Config, const OaContextList *List, bool PerSegment) {
  clearResult(Result);
  // Without a reader the whole query is segment 1 of 1.
  Result.segmentIndex = Result.segmentCount = 1;
  const OaReport *Begin = &Samples.begin.report;
  const OaReport *End = &Samples.end.report;
  uint32_t Header = 0, Skip = 0;
  if (Reader) {
    for (;;) {
      // The previous pass may have moved End to a report of the buffer; Begin is deliberately
      // carried on from pass to pass.
      End = &Samples.end.report;
      uint32_t Position = 0, Total = 0;
      if (!nextOaSegment(Samples, Reader, List, Begin, End, &Position, &Total, Header, Skip)) {
        // Result holds no counter values here, only its place in the walk.
        setSegmentPlace(Result, *Reader, Skip);
        return false;
      }
      // The segment after a report is the query's when that report is.
      OaReport BeginCopy = *Begin;
      // The match rewrites the report's header, hence the copy. The last segment is taken without
      // a match, which also ends the loop.
      if (Position >= Total || reportContextMatches(BeginCopy, Samples.begin.report, List))
        break;
    }
    setSegmentPlace(Result, *Reader, Skip);
  }
  readFrequencySnapshots(Samples, Result.frequencyChanged, Result.endFrequencyHz);
  // Header is still 0 when there is no reader, so both header frequencies come out as 0.
  decodeHeaderFrequencies(Result, Header);
  // With a single segment the query's own samples bound it, and only these carry extra counters
  // and read registers; reports from the OA buffer do not.
  if (Result.segmentCount == 1) {
    computeSampleDeltas(Result, Samples.begin, Samples.end, Config, !PerSegment);
  } else {
    const OaReport BeginReport = *Begin, EndReport = *End;
    computeOaDeltas(Result, BeginReport, EndReport, Config);
  }
  Result.skip = Skip;
  Result.beginTimestampNs = ticksToNanoseconds(Begin->timestamp);
  // Tells whether the submission count changed between the query's begin and end.
  Result.split = Samples.beginSubmissions != Samples.endSubmissions ? 1 : 0;
  return true;
}

void accumulateSegments(PerfQueryResult &Result, QuerySampleBuffer &Samples, OaReportReader &Reader,
                        const PmRegsCfg *Config, const OaContextList *List) {
  clearResult(Result);
  PerfQueryResult Segment;
  do {
    // Segments added before a failure stay in the sums.
    if (!computeSegment(Segment, Samples, &Reader, Config, List, true))
      break;
    addResult(Result, Segment);
    Result.split |= Segment.split;
    Result.frequencyChanged |= Segment.frequencyChanged;
    // Each segment overwrites the value, so the last one's remains.
    Result.endFrequencyHz = Segment.endFrequencyHz;
  } while (Segment.segmentIndex < Segment.segmentCount);
  // Must follow the loop, because these calls assign their values from the outer samples instead
  // of adding.
  computeExtraCounterDeltas(Result, Samples.begin.extra, Samples.end.extra, 1);
  computeReadRegisterDeltas(Result, Samples.begin.readRegs, Samples.end.readRegs, 1, Config);
  Result.segmentIndex = Result.segmentCount = 1;
}

// Header 0xABCDE123 with context id 0x12345 becomes 0x12345123. Repeating it changes nothing, so a
// sample buffer may be processed again.
void fixHeader(OaReport &Report) {
  Report.header = (Report.header & HardwareHeaderBits) | (Report.contextId & ContextIdMask) << 12;
}

} // namespace

// Allows for one wrap: at width 32, an end of 5 and a begin of 0xFFFFFFFE give 7. Several wraps
// between two samples cannot be told apart from one.
uint64_t counterDelta(uint64_t End, uint64_t Begin, uint32_t Width) {
  // Handled apart because shifting a 64-bit value by 64 is undefined.
  if (Width >= 64)
    return End - Begin;
  const uint64_t Mask = (uint64_t(1) << Width) - 1;
  End &= Mask;
  Begin &= Mask;
  // Below 64 bits the wrapped end fits: end + 2^width < 2^64.
  if (Begin > End)
    End += uint64_t(1) << Width;
  return End - Begin;
}

// An end below the begin is taken as one wrap of the 32-bit timestamp; equal values give a zero
// span.
void extendTimestampPair(uint32_t Begin, uint32_t End, uint64_t &ExtendedBegin, uint64_t &ExtendedEnd) {
  ExtendedBegin = Begin;
  ExtendedEnd = End < Begin ? uint64_t(End) + (uint64_t(1) << 32) : End;
}

uint64_t ticksToNanoseconds(uint64_t Ticks) {
  const uint64_t Frequency = metricsTimestampFrequency(clientPlatform());
  // The product fits in 64 bits up to about 18.4 billion ticks, well above any 32-bit span. An
  // unknown frequency of 0 gives 0 instead of a division by zero.
  return Frequency ? Ticks * NsPerSecond / Frequency : 0;
}

void decodeHeaderFrequencies(PerfQueryResult &Result, uint32_t Header) {
  const MetricsPlatform Platform = clientPlatform();
  if (Platform == 6 || Platform == 9)
    return;
  // Works in whole MHz and drops the fraction: 60 gives 1000 MHz, 50 gives 833 MHz.
  Result.headerFrequency[1] = uint64_t(Header & 0x1FF) * 100 / 6 * HzPerMhz;
  // Joins a nine-bit value from two places: bits 25..31 are its low seven bits, bits 9..10 its top
  // two. With 2 and 1 there, V is 2 + 128 = 130, or 2166 MHz.
  const uint32_t V = (Header >> 25 & 0x7F) | (Header >> 9 & 0x3) << 7;
  Result.headerFrequency[0] = uint64_t(V) * 100 / 6 * HzPerMhz;
}

void readFrequencySnapshots(const QuerySampleBuffer &Samples, uint32_t &Changed, uint64_t &FrequencyHz) {
  const MetricsPlatform Platform = clientPlatform();
  uint64_t End;
  if (Platform == 9) {
    // On platform 9 the raw values are compared and the end value is used as MHz without decoding.
    Changed = Samples.beginFrequency != Samples.endFrequency ? 1 : 0;
    End = Samples.endFrequency;
  } else {
    const uint32_t B = decodeFrequencyRegister(Platform, Samples.beginFrequency);
    const uint32_t E = decodeFrequencyRegister(Platform, Samples.endFrequency);
    // Only sets the flag and never clears it, so the caller must have initialised Changed.
    Changed |= B != E ? 1 : 0;
    End = E;
  }
  FrequencyHz = End * HzPerMhz;
}

// Works on the caller's samples in place. The headers and high bytes have to be settled before
// either branch, because the context match and the 40-bit deltas read them.
void processPerfQueryResult(PerfQueryResult &Result, QuerySampleBuffer &Samples, OaReportReader *Reader,
                            const PmRegsCfg *Config, bool KeepHighBytes, bool ResetReader,
                            const OaContextList *List) {
  fixHeader(Samples.begin.report);
  fixHeader(Samples.end.report);
  if (!KeepHighBytes) {
    for (uint32_t I = 0; I < 32; ++I) {
      // The cast keeps the low byte, the only part of each word that holds counter bits.
      Samples.begin.report.aHigh[I] = uint8_t(Samples.beginHigh[I]);
      Samples.end.report.aHigh[I] = uint8_t(Samples.endHigh[I]);
    }
  }
  if (Reader) {
    if (ResetReader)
      resetOaReportReader(Reader);
    // The walk reads the client's mapping, which a disable on another
    // thread would take away.
    std::lock_guard<std::mutex> Guard(metricsMutex());
    accumulateSegments(Result, Samples, *Reader, Config, List);
  } else {
    computeSegment(Result, Samples, nullptr, Config, List, false);
  }
  // Has to come last, as both branches clear Result at their start.
  std::memcpy(Result.passThrough, Samples.passThrough, sizeof(Result.passThrough));
}

} // namespace qa
