//===- metrics/OaReportReader.h - Reports of the OA buffer inside a query -===//
//
// The report and sample layouts of OA queries, and the reader that finds
// the OA buffer's reports between a query's begin and end samples and cuts
// the query's time range at them into segments, so that the result
// computation adds up only the segments in which the query's context ran.
// The reader never writes the OA buffer: a report whose context id it
// rewrites into the header word is its own copy.
//
//===----------------------------------------------------------------------===//

#ifndef QA_METRICS_OAREPORTREADER_H
#define QA_METRICS_OAREPORTREADER_H

#include "metrics/RegisterConfigurations.h"

#include <cstddef>
#include <cstdint>

namespace qa {

/// The OA unit's report, for the samples of a query and the OA buffer.
struct OaReport {
  /// Bits 0..11 the hardware's; bits 12..31 the report's context id.
  uint32_t header;
  uint32_t timestamp;
  /// The low 20 bits are compared.
  uint32_t contextId;
  uint32_t clock;
  /// Low 32 bits of A counters 0..35.
  uint32_t a[36];
  /// Bits 32..39 of A counters 0..31.
  uint8_t aHigh[32];
  uint32_t b[16];
};
static_assert(sizeof(OaReport) == 256, "a report is 256 bytes");

struct QuerySample {
  OaReport report;
  /// Registers 0x91B8 and 0x91C0 as 64 bits (44 significant), low word first.
  uint32_t extra[4];
  uint32_t unread0[5];
  /// 16 read registers as 64 bits, low word first.
  uint32_t readRegs[32];
  uint32_t unread1[7];
};
static_assert(sizeof(QuerySample) == 448, "a sample is 448 bytes");
static_assert(offsetof(QuerySample, extra) == 256 && offsetof(QuerySample, readRegs) == 292, "sample layout");

struct QuerySampleBuffer {
  QuerySample begin;
  QuerySample end;
  /// Bits 32..39 of A counters 0..31 in the low bytes, per sample.
  uint32_t beginHigh[32];
  uint32_t endHigh[32];
  uint32_t unread0[2];
  uint32_t beginSubmissions;
  uint32_t endSubmissions;
  uint32_t unread1;
  /// The OA head and tail pointers at the end.
  uint32_t head;
  uint32_t tail;
  uint32_t unread2[3];
  /// Frequency register 0xA01C at begin and end.
  uint32_t beginFrequency;
  uint32_t endFrequency;
  /// Two 64-bit values passed through to the result, low words first.
  uint32_t passThrough[4];
};
static_assert(sizeof(QuerySampleBuffer) == 1216, "the sample buffer is 1216 bytes");
static_assert(offsetof(QuerySampleBuffer, beginHigh) == 896 && offsetof(QuerySampleBuffer, beginSubmissions) == 1160 &&
                  offsetof(QuerySampleBuffer, head) == 1172 && offsetof(QuerySampleBuffer, beginFrequency) == 1192 &&
                  offsetof(QuerySampleBuffer, passThrough) == 1200,
              "sample buffer layout");

/// Context ids that count like the query's own.
struct OaContextList {
  uint32_t ids[128];
  uint32_t count;
};

struct OaReportReader {
  /// Next slot to deliver; -1 before the walk starts.
  int32_t cursor;
  /// Oldest slot inside the range, and the slot after the newest; -1 none.
  int32_t first;
  int32_t last;
  uint32_t slotCount;
  uint32_t tailSlot;
  /// 1-based number of the next segment; 1 + the matching reports inside.
  uint32_t segmentIndex;
  uint32_t segmentCount;
  /// The last two reports read, and which holds the latest.
  OaReport copies[2];
  uint8_t toggle;
  uint32_t bufferSize;
  uint32_t reportSize;
  uint32_t tailOffset;
};

/// Makes the reader of an OA query into the empty \p Reader; true without
/// making one on platform 5, false when the slot is taken, metrics are
/// disabled or memory is short.
bool createOaReportReader(OaReportReader *&Reader);
/// Frees the reader; always true.
bool destroyOaReportReader(OaReportReader *&Reader);
/// Back to before the walk; false for null.
bool resetOaReportReader(OaReportReader *Reader);

/// Whether the command buffer must load \p Config at a query's begin:
/// false while metrics are disabled; true without a key; else whether the
/// configuration's key differs from the one stored (which it replaces).
/// Resets \p Reader when given.
bool checkPmConfigChange(const PmRegsCfg &Config, uint32_t *Key, OaReportReader *Reader);

/// The report of \p Slot (modulo the slot count), read-only; null without
/// a mapping.
const OaReport *oaReportAt(const OaReportReader &Reader, int32_t Slot);

/// Whether \p Report counts as the query's context (begin sample
/// \p Begin): the same context id, or, for another one, its low 20 bits in
/// \p List. \p Report's header then carries that id in bits 12..31.
bool reportContextMatches(OaReport &Report, const OaReport &Begin, const OaContextList *List);

/// Moves \p Begin and \p End to the reports bounding the next segment of
/// the query of \p Samples; see the reader's walk. False when metrics are
/// disabled, there is no reader, its setup fails or a slot cannot be read.
bool nextOaSegment(QuerySampleBuffer &Samples, OaReportReader *Reader, const OaContextList *List,
                   const OaReport *&Begin, const OaReport *&End, uint32_t *Position, uint32_t *Total,
                   uint32_t &Header, uint32_t &Skip);

/// -1, 0 or +1: whether 32-bit timestamp A is earlier, equal or later than
/// B, taking the nearer way round the wrap.
int compareTimestamps(uint32_t A, uint32_t B);

} // namespace qa

#endif // QA_METRICS_OAREPORTREADER_H
