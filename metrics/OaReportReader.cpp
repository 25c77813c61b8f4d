//===- metrics/OaReportReader.cpp - Reports of the OA buffer inside a query//

#include "metrics/OaReportReader.h"

#include "metrics/MetricsClient.h"
#include "metrics/MetricsClientOperations.h"

#include <cstdlib>
#include <cstring>

namespace qa {

namespace {

constexpr uint32_t ReportBytes = sizeof(OaReport);
/// The platform whose queries are always evaluated from their two samples.
constexpr MetricsPlatform SampleOnlyPlatform = 5;
// Clears the low six bits, rounding a pointer down to 64 bytes: 0x1047 becomes 0x1040.
constexpr uint32_t PointerAlignMask = ~0x3Fu;
constexpr uint32_t ContextIdMask = 0xFFFFF;
constexpr uint32_t HardwareHeaderBits = 0xFFF;

/// The caller holds metricsMutex(): the field changes with the mapping.
bool metricsEnabled() { return metricsClient().enabled != 0; }

/// \p Value modulo the slot count, for negative values too.
uint32_t modSlots(const OaReportReader &Reader, int64_t Value) {
  // The signed 64-bit count keeps the remainder signed. With 8 slots, -3 leaves -3, and adding 8
  // gives slot 5. The slot count must not be 0.
  const int64_t Count = Reader.slotCount;
  return uint32_t(((Value % Count) + Count) % Count);
}

bool setUp(const QuerySampleBuffer &Samples, OaReportReader &Reader) {
  const OaBufferMapping &Mapping = oaBufferMapping();
  const uint32_t Tail = Samples.tail & PointerAlignMask, Head = Samples.head & PointerAlignMask;
  // Both pointers are GPU addresses and must not lie below the buffer's start, or the unsigned
  // subtraction below would wrap to a huge offset.
  if (!Mapping.cpuAddress || Mapping.gpuOffset == 0 || Reader.bufferSize == 0 || Head < Mapping.gpuOffset ||
      Tail < Mapping.gpuOffset)
    return false;
  Reader.tailOffset = Tail - Mapping.gpuOffset;
  Reader.reportSize = ReportBytes;
  Reader.slotCount = Reader.bufferSize / ReportBytes;
  Reader.tailSlot = Reader.tailOffset / ReportBytes;
  return Reader.slotCount != 0;
}

// Slot 0 stands for the whole buffer: a zero header there is taken to mean that no report was
// written.
bool bufferEmpty(const OaReportReader &Reader) {
  const OaReport *First = oaReportAt(Reader, 0);
  return !First || First->header == 0;
}

/// Whether \p Report counts as the query's context, without changing it.
bool contextMatches(const OaReport &Report, const OaReport &Begin, const OaContextList *List) {
  if (Report.contextId == Begin.contextId)
    return true;
  if (!List)
    return false;
  // The list is searched by the low 20 bits of the id, while the test above compares all 32. At
  // most 128 entries are read, whatever the count says.
  const uint32_t Id = Report.contextId & ContextIdMask;
  for (uint32_t I = 0; I < List->count && I < 128; ++I)
    if (List->ids[I] == Id)
      return true;
  return false;
}

/// The backward scan from the tail for the reports inside the query's
/// range; false when the setup fails.
bool startWalk(QuerySampleBuffer &Samples, OaReportReader &Reader, const OaContextList *List, const OaReport &Begin,
               const OaReport &End, uint32_t &Header, uint32_t &Skip) {
  if (!setUp(Samples, Reader))
    return false;
  if (bufferEmpty(Reader)) {
    // With all three at 0 instead of -1, nextOaSegment hands out the caller's whole range as
    // segment 1 of 1 and does not scan again until a reset.
    Reader.cursor = Reader.first = Reader.last = 0;
    return true;
  }
  // Goes from the newest slot to the oldest, once around at most. With 8 slots and the tail at
  // slot 2 the order is 1, 0, 7, 6 and so on.
  for (uint32_t I = 1; I <= Reader.slotCount; ++I) {
    const int32_t Slot = int32_t(modSlots(Reader, int64_t(Reader.tailSlot) - I));
    const OaReport *Report = oaReportAt(Reader, Slot);
    if (!Report)
      break;
    if (compareTimestamps(Report->timestamp, End.timestamp) >= 0) {
      Header = Report->header;
      Skip = 1;
      break;
    }
    // Older slots lie before the query too, so the scan ends here. This header becomes that of the
    // first segment, which has no report of its own to start from.
    if (compareTimestamps(Report->timestamp, Begin.timestamp) <= 0) {
      Header = Report->header;
      break;
    }
    // The newest report in range sets the end one slot past itself, so N reports make N + 1
    // segments. Reports in slots 5 and 6 give first 5 and last 7: begin to 5, 5 to 6, 6 to end.
    if (Reader.first == -1)
      Reader.last = int32_t((uint32_t(Slot) + 1) % Reader.slotCount);
    Reader.first = Slot;
    if (contextMatches(*Report, Samples.begin.report, List))
      ++Reader.segmentCount;
  }
  Reader.cursor = Reader.first;
  return true;
}

} // namespace

// Orders stamps on a 32-bit counter that wraps: a gap of half the range or more means the larger
// number is the earlier one. 0xFFFFFFF0 against 0x10 gives -1.
int compareTimestamps(uint32_t A, uint32_t B) {
  constexpr uint32_t Half = 0x80000000u;
  if (A == B)
    return 0;
  if (A < B)
    return B - A >= Half ? 1 : -1;
  return A - B >= Half ? -1 : 1;
}

bool createOaReportReader(OaReportReader *&Reader) {
  std::lock_guard<std::mutex> Guard(metricsMutex());
  if (Reader || !metricsEnabled())
    return false;
  // Succeeds with Reader still null; nextOaSegment then returns false for it.
  if (metricsClient().platform == SampleOnlyPlatform)
    return true;
  OaReportReader *Made = static_cast<OaReportReader *>(std::calloc(1, sizeof(OaReportReader)));
  if (!Made)
    return false;
  resetOaReportReader(Made);
  Made->bufferSize = oaBufferMapping().size;
  Reader = Made;
  return true;
}

bool destroyOaReportReader(OaReportReader *&Reader) {
  std::free(Reader);
  return true;
}

bool resetOaReportReader(OaReportReader *Reader) {
  if (!Reader)
    return false;
  // A cursor of -1 makes the next nextOaSegment scan the buffer anew.
  Reader->cursor = Reader->first = Reader->last = -1;
  Reader->segmentIndex = Reader->segmentCount = 1;
  return true;
}

bool checkPmConfigChange(const PmRegsCfg &Config, uint32_t *Key, OaReportReader *Reader) {
  std::lock_guard<std::mutex> Guard(metricsMutex());
  if (!metricsEnabled())
    return false;
  bool Changed = true;
  if (Key) {
    // Packs both ids into one word to compare: 2 and 5 give 0x20005. Without a key the
    // configuration counts as changed.
    const uint32_t NewKey = Config.oaConfigId << 16 | Config.gpConfigId;
    Changed = NewKey != *Key;
    *Key = NewKey;
  }
  // The reader starts over even when the configuration is the same.
  resetOaReportReader(Reader);
  return Changed;
}

// Any slot number is wrapped into range, negative ones included. The result points into the live
// mapping, so nextOaSegment copies the report before using it.
const OaReport *oaReportAt(const OaReportReader &Reader, int32_t Slot) {
  const OaBufferMapping &Mapping = oaBufferMapping();
  if (!Mapping.cpuAddress || Reader.bufferSize == 0 || Reader.slotCount == 0)
    return nullptr;
  const uint32_t Offset = modSlots(Reader, Slot) * Reader.reportSize;
  return reinterpret_cast<const OaReport *>(static_cast<const uint8_t *>(Mapping.cpuAddress) + Offset);
}

bool reportContextMatches(OaReport &Report, const OaReport &Begin, const OaContextList *List) {
  if (Report.contextId == Begin.contextId)
    return true;
  // The header is rewritten even when the list then has no match. Context id 0x12345 and low
  // header bits 0xABC give 0x12345ABC.
  Report.header = (Report.header & HardwareHeaderBits) | (Report.contextId & ContextIdMask) << 12;
  return contextMatches(Report, Begin, List);
}

// Each call yields one segment. The caller holds metricsMutex() and passes the query's own samples
// in Begin and End, which are replaced where a segment borders on a buffer report.
bool nextOaSegment(QuerySampleBuffer &Samples, OaReportReader *Reader, const OaContextList *List,
                   const OaReport *&Begin, const OaReport *&End, uint32_t *Position, uint32_t *Total,
                   uint32_t &Header, uint32_t &Skip) {
  if (!metricsEnabled() || !Reader)
    return false;
  if (Reader->cursor == -1) {
    if (!startWalk(Samples, *Reader, List, *Begin, *End, Header, Skip))
      return false;
  }
  if (Reader->cursor == -1) {
    // No report inside the range: the whole range is the one segment.
    if (Position)
      *Position = 1;
    if (Total)
      *Total = 1;
    return true;
  }
  bool Result = true;
  // Past the first segment, the beginning is the copy that ended the previous one; the toggle
  // still selects it.
  if (Reader->cursor != Reader->first) {
    Begin = &Reader->copies[Reader->toggle];
    Header = Begin->header;
  }
  if (Reader->cursor != Reader->last) {
    const OaReport *Report = oaReportAt(*Reader, Reader->cursor);
    if (!Report) {
      Result = false;
    } else {
      // Flipping first puts the new report in the other copy, leaving the one Begin points at
      // intact.
      Reader->toggle ^= 1;
      OaReport &Copy = Reader->copies[Reader->toggle];
      std::memcpy(&Copy, Report, sizeof(Copy));
      // A foreign report's header carries its context id, as the
      // hardware's bits do not; only the copy is changed.
      if (Copy.contextId != Samples.begin.report.contextId)
        Copy.header = (Copy.header & HardwareHeaderBits) | (Copy.contextId & ContextIdMask) << 12;
      // The slot is checked again because it may have been overwritten since the scan. A report no
      // longer before the end cuts the walk short here, and this segment keeps the caller's End.
      if (compareTimestamps(Copy.timestamp, End->timestamp) < 0) {
        End = &Copy;
      } else {
        Skip = 1;
        Reader->last = Reader->cursor;
      }
    }
  }
  // Counts from 1 and across the wrap: with 8 slots, first 6 and cursor 1 give (1 - 6) mod 8 + 1 =
  // 4.
  if (Position)
    *Position = modSlots(*Reader, int64_t(Reader->cursor) - Reader->first) + 1;
  if (Total)
    *Total = modSlots(*Reader, int64_t(Reader->last) - Reader->first) + 1;
  // After the last segment the walk returns to the first, so it can be repeated without another
  // scan.
  if (Reader->cursor == Reader->last)
    Reader->cursor = Reader->first;
  else
    Reader->cursor = int32_t(modSlots(*Reader, int64_t(Reader->cursor) + 1));
  return Result;
}

} // namespace qa
