//===- tests/metrics/PerfQueryResultTest.cpp - OA query results -----------===//
//
// The arithmetic of the result computation, and the OA report reader's
// walk over small rings that the reader sees only through a read-only
// mapping. Expected values are worked out from the rules' formulas.
//
//===----------------------------------------------------------------------===//

#include "metrics/MetricsClient.h"
#include "metrics/MetricsClientOperations.h"
#include "metrics/OaReportReader.h"
#include "metrics/PerfQueryResult.h"

#include "tests/metrics/FreshProcess.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace qa {
namespace {

constexpr uint64_t Bit(uint32_t N) { return uint64_t(1) << N; }

// Deltas are taken modulo 2 to the width: at 40 bits, 16 - (2^40 - 16) gives 32. Input bits above
// the width must not count, so 2^32 + 3 less 1 is 2 at 32 bits. The 64-bit rows cover the width at
// which a mask cannot be made by shifting a 64-bit one by the width.
TEST(PerfQueryArithmetic, CounterDeltasWrapAtTheirWidth) {
  const struct {
    uint32_t Width;
    uint64_t End, Begin, Delta;
  } Cases[] = {
      {1, 1, 0, 1},
      {1, 0, 1, 1},
      {32, 10, 4, 6},
      {32, 4, 0xFFFFFFFC, 8},
      {32, Bit(32) + 3, 1, 2},
      {40, 16, Bit(40) - 16, 32},
      {40, Bit(40) - 1, 0, Bit(40) - 1},
      {44, 0, Bit(44) - 1, 1},
      {44, 100, 40, 60},
      {63, 5, Bit(63) - 3, 8},
      {63, Bit(63) | 5, 2, 3},
      {64, 3, ~uint64_t(0) - 4, 8},
      {64, 100, 50, 50},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(counterDelta(C.End, C.Begin, C.Width), C.Delta) << C.Width << ": " << C.End << " - " << C.Begin;
}

// Two 32-bit timestamps are ordered by their distance modulo 2^32. Up to 0x7FFFFFFF apart, the
// smaller number is the earlier one; from 0x80000000 on the order turns round, so 0xFFFFFFF0 comes
// before 0x10, which is only 32 ticks later. At exactly half the range, 0 counts as the later of
// the two.
TEST(PerfQueryArithmetic, TimestampsCompareTheNearerWayRound) {
  const struct {
    uint32_t A, B;
    int Order;
  } Cases[] = {
      {5, 5, 0},           {1, 2, -1},          {2, 1, 1},          {0, 0x7FFFFFFF, -1},
      {0, 0x80000000, 1},  {0x80000000, 0, -1}, {0x7FFFFFFF, 0, 1}, {0xFFFFFFF0, 0x10, -1},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(compareTimestamps(C.A, C.B), C.Order) << C.A << " vs " << C.B;
  uint64_t Begin, End;
  // The end has wrapped: 16 ticks lead up to 2^32 and 16 follow it. Subtracting the raw values in
  // 64 bits would give a huge number, so the pair is widened together.
  extendTimestampPair(0xFFFFFFF0, 16, Begin, End);
  EXPECT_EQ(End - Begin, 32u);
}

TEST(PerfQueryArithmetic, TicksAtTwelveMegahertz) {
  // The timestamp frequency is decided per process, so the platform must be set before anything in
  // that process asks for it. At 12 MHz, 32 ticks last 2666.67 ns, which is cut to 2666.
  EXPECT_TRUE(test::inFreshProcess([] {
    metricsClient().platform = 7;
    uint64_t Begin, End;
    extendTimestampPair(uint32_t(Bit(32) - 16), 16, Begin, End);
    return End - Begin == 32 && ticksToNanoseconds(End - Begin) == 2666;
  }));
}

TEST(PerfQueryArithmetic, FrequenciesOfTheSnapshotsAndTheHeader) {
  const MetricsPlatform Saved = metricsClient().platform;
  auto Samples = std::make_unique<QuerySampleBuffer>();
  std::memset(Samples.get(), 0, sizeof(QuerySampleBuffer));
  metricsClient().platform = 9;
  Samples->beginFrequency = 300;
  Samples->endFrequency = 400;
  uint32_t Changed = 0;
  uint64_t Hz = 0;
  readFrequencySnapshots(*Samples, Changed, Hz);
  EXPECT_EQ(Changed, 1u);
  EXPECT_EQ(Hz, 400000000u);
  Samples->beginFrequency = 400;
  readFrequencySnapshots(*Samples, Changed, Hz);
  EXPECT_EQ(Changed, 0u);

  metricsClient().platform = 7;
  PerfQueryResult Result{};
  // The two fields of 3 join as 3 * 128 + 3 = 387, and the low field is 12. Both count in steps of
  // 50/3 MHz: 387 * 50 / 3 = 6450 MHz and 12 * 50 / 3 = 200 MHz. The first is above 2^32 Hz, so it
  // does not fit a 32-bit field.
  decodeHeaderFrequencies(Result, 3u << 25 | 3u << 9 | 12);
  EXPECT_EQ(Result.headerFrequency[0], 6450000000u) << "fields 3 and 3 give 387";
  EXPECT_EQ(Result.headerFrequency[1], 200000000u);
  metricsClient().platform = 9;
  PerfQueryResult Untouched{};
  decodeHeaderFrequencies(Untouched, 3u << 25 | 12);
  EXPECT_EQ(Untouched.headerFrequency[0] | Untouched.headerFrequency[1], 0u);
  metricsClient().platform = Saved;
}

/// What a computation in a child process leaves for the test.
struct ChildComputation {
  PerfQueryResult Result;
  QuerySampleBuffer Samples;
  uint64_t TimestampHz;
  // Set last, so it stays false when fork fails or the child dies part-way, and the caller can
  // tell a missing result from a computed one.
  bool Done;
};

/// Runs \p Compute in a forked child, so that the timestamp frequency the
/// computation decides for its process is not this process's; the child's
/// result, samples and frequency come back.
ChildComputation computeInChild(QuerySampleBuffer &Samples, const std::function<void(PerfQueryResult &)> &Compute) {
  // Memory shared across fork carries the result back; in a private mapping the child's writes
  // would stay in its own copy.
  void *Shared = mmap(nullptr, sizeof(ChildComputation), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ChildComputation Copy{};
  if (Shared == MAP_FAILED)
    return Copy;
  ChildComputation *Child = static_cast<ChildComputation *>(Shared);
  std::memset(Child, 0, sizeof(*Child));
  const pid_t Pid = fork();
  if (Pid == 0) {
    // The non-zero fill exposes fields that the computation does not write: a field that reads 0
    // in the parent was really set to 0.
    std::memset(&Child->Result, 0xEE, sizeof(Child->Result));
    Compute(Child->Result);
    Child->Samples = Samples;
    Child->TimestampHz = metricsTimestampFrequency(metricsClient().platform);
    Child->Done = true;
    // Ends the child without running exit handlers or flushing stdio buffers inherited from the
    // test process, and without going on into the rest of the test.
    _exit(0);
  }
  int Status = 0;
  if (Pid > 0)
    waitpid(Pid, &Status, 0);
  Copy = *Child;
  munmap(Shared, sizeof(ChildComputation));
  return Copy;
}

/// A ring of OA reports behind a read-only mapping, and a query's samples.
class OaRing : public ::testing::Test {
protected:
  static constexpr uint32_t Slots = 8;
  static constexpr uint32_t GpuOffset = 0x100000;
  static constexpr uint32_t OwnContext = 0x123;
  static constexpr uint32_t ForeignContext = 0x456;
  /// Timestamps of the query: multiples of 24 ticks, whole nanoseconds at
  /// every timestamp frequency.
  static constexpr uint32_t BeginTicks = 2400, EndTicks = 4800;

  void SetUp() override {
    SavedClient = metricsClient();
    metricsClient().enabled = 1;
    metricsClient().platform = 7;
    Ring = static_cast<OaReport *>(
        mmap(nullptr, Slots * sizeof(OaReport), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(Ring, MAP_FAILED);
    Samples = std::make_unique<QuerySampleBuffer>();
    std::memset(Samples.get(), 0, sizeof(QuerySampleBuffer));
    Samples->begin.report = report(BeginTicks, OwnContext, 1000);
    Samples->end.report = report(EndTicks, OwnContext, 5000);
    setTailSlot(4);
  }

  void TearDown() override {
    oaBufferMapping() = OaBufferMapping{};
    metricsClient() = SavedClient;
    if (Reader)
      destroyOaReportReader(Reader);
    munmap(Ring, Slots * sizeof(OaReport));
  }

  static OaReport report(uint32_t Ticks, uint32_t Context, uint32_t Counter0) {
    OaReport R{};
    R.header = 0x1;
    R.timestamp = Ticks;
    R.contextId = Context;
    R.a[0] = Counter0;
    return R;
  }

  // The tail is a GPU address just past the newest report: slot 4 means that slots 0 to 3 come
  // before it. Slot 0 gives the base address itself, as after a wrap.
  void setTailSlot(uint32_t Slot) { Samples->tail = GpuOffset + Slot * sizeof(OaReport); Samples->head = GpuOffset; }

  /// Seals the ring read-only and publishes it as the client's mapping,
  /// then makes the reader.
  void publish() {
    // Taken after the test has filled its slots, as the reference for ringUnchanged. Once the
    // pages are read-only, a later write to the ring, by the test or by the reader, faults.
    std::memcpy(Sealed, Ring, sizeof(Sealed));
    ASSERT_EQ(mprotect(Ring, Slots * sizeof(OaReport), PROT_READ), 0);
    oaBufferMapping() = OaBufferMapping{Slots * uint32_t(sizeof(OaReport)), GpuOffset, Ring};
    ASSERT_TRUE(createOaReportReader(Reader));
    ASSERT_NE(Reader, nullptr);
  }

  bool ringUnchanged() const { return std::memcmp(Sealed, Ring, sizeof(Sealed)) == 0; }

  // Uses the frequency of the latest compute(), so a test must call that first. Until then Hz is
  // 0, and the all-ones value makes a comparison fail where a division by zero would otherwise
  // happen. At 12 MHz, 600 ticks are 50000 ns.
  uint64_t ns(uint64_t Ticks) const { return Hz ? Ticks * 1000000000ull / Hz : ~uint64_t(0); }

  /// processPerfQueryResult in a child process; the reader's walk there
  /// leaves this process's reader as it was.
  PerfQueryResult compute(const OaContextList *List = nullptr, const PmRegsCfg *Config = nullptr,
                          OaReportReader *With = nullptr, bool KeepHighBytes = true, bool UseFixtureReader = true) {
    OaReportReader *Used = UseFixtureReader ? Reader : With;
    const ChildComputation C = computeInChild(*Samples, [&](PerfQueryResult &Result) {
      processPerfQueryResult(Result, *Samples, Used, Config, KeepHighBytes, false, List);
    });
    EXPECT_TRUE(C.Done) << "the child computed";
    Hz = C.TimestampHz;
    ChildSamples = C.Samples;
    return C.Result;
  }

  uint64_t Hz = 0;
  QuerySampleBuffer ChildSamples{};

  MetricsClient SavedClient{};
  OaReport *Ring = nullptr;
  uint8_t Sealed[Slots * sizeof(OaReport)];
  std::unique_ptr<QuerySampleBuffer> Samples;
  OaReportReader *Reader = nullptr;
};

TEST_F(OaRing, AnEmptyRingIsOneWholeSegment) {
  publish();
  const PerfQueryResult R = compute();
  EXPECT_EQ(R.elapsedNs, ns(EndTicks - BeginTicks));
  EXPECT_EQ(R.a[0], 4000u);
  EXPECT_EQ(R.segmentIndex, 1u);
  EXPECT_EQ(R.segmentCount, 1u);
  EXPECT_EQ(R.readRegsId, -1) << "no configuration";
}

TEST_F(OaRing, ATailInSlotZeroScansFromTheLastSlot) {
  Ring[0] = report(100, OwnContext, 10);
  Ring[Slots - 1] = report(3600, OwnContext, 3000);
  // With the tail at the base, the newest report sits in slot 7, so the scan has to step from slot
  // 0 back to the end of the ring. The report there splits the query into 2400 to 3600 and 3600 to
  // 4800, hence a total of 2.
  setTailSlot(0);
  publish();
  const OaReport *Begin = &Samples->begin.report, *End = &Samples->end.report;
  uint32_t Position = 0, Total = 0, Header = 0, Skip = 0;
  ASSERT_TRUE(nextOaSegment(*Samples, Reader, nullptr, Begin, End, &Position, &Total, Header, Skip));
  EXPECT_EQ(Total, 2u);
  EXPECT_EQ(Position, 1u);
  EXPECT_EQ(End->timestamp, 3600u) << "the first segment ends at the last slot's report";
  EXPECT_EQ(Skip, 0u);
}

TEST_F(OaRing, ThreeReportsOfTheQuerysContextGiveFourSegmentsSummed) {
  Ring[0] = report(100, OwnContext, 10);
  Ring[1] = report(3000, OwnContext, 2000);
  Ring[2] = report(3600, OwnContext, 3000);
  Ring[3] = report(4200, OwnContext, 4000);
  publish();
  const PerfQueryResult R = compute();
  EXPECT_EQ(R.elapsedNs, ns(3000 - 2400) + ns(3600 - 3000) + ns(4200 - 3600) + ns(4800 - 4200));
  EXPECT_EQ(R.a[0], 4000u);
  EXPECT_EQ(R.segmentIndex, 1u);
  EXPECT_EQ(R.segmentCount, 1u);
  EXPECT_EQ(R.beginTimestampNs, ns(BeginTicks)) << "the first segment's begin";
}

TEST_F(OaRing, AForeignReportDropsItsSegmentWithoutWritingTheRing) {
  Ring[0] = report(100, OwnContext, 10);
  Ring[1] = report(3000, OwnContext, 2000);
  Ring[2] = report(3600, ForeignContext, 3000);
  // Counter 0 rises by 4500 - 3000 = 1500 across the dropped segment and by 1000, 1000 and 500
  // across the others, so the expected sum of 2500 shows which segment is missing.
  Ring[3] = report(4200, OwnContext, 4500);
  publish();
  const OaReport *Begin = &Samples->begin.report, *End = &Samples->end.report;
  uint32_t Position = 0, Total = 0, Header = 0, Skip = 0;
  ASSERT_TRUE(nextOaSegment(*Samples, Reader, nullptr, Begin, End, &Position, &Total, Header, Skip));
  EXPECT_EQ(Total, 4u);
  EXPECT_EQ(Reader->segmentCount, 3u);
  // The direct call above has already moved the reader on, and the child inherits its state at
  // fork. The reset lets compute() start its walk from the beginning.
  resetOaReportReader(Reader);
  const PerfQueryResult R = compute();
  // [begin, 3000] and [3000, 3600] are the query's; [3600, 4200] starts
  // at the foreign report; [4200, end] is the query's again.
  EXPECT_EQ(R.a[0], (2000u - 1000) + (3000 - 2000) + (5000 - 4500));
  EXPECT_EQ(R.elapsedNs, ns(600) + ns(600) + ns(600));
  EXPECT_TRUE(ringUnchanged()) << "the reader rewrites only its own copies";
  resetOaReportReader(Reader);
  EXPECT_EQ(compute().a[0], R.a[0]) << "a second walk over the same reports gives the same result";
}

TEST_F(OaRing, AContextListMakesAForeignReportCountAsTheQuerys) {
  Ring[0] = report(100, OwnContext, 10);
  Ring[1] = report(3000, OwnContext, 2000);
  Ring[2] = report(3600, ForeignContext, 3000);
  Ring[3] = report(4200, OwnContext, 4500);
  publish();
  OaContextList List{};
  List.ids[0] = ForeignContext;
  List.count = 1;
  const PerfQueryResult R = compute(&List);
  EXPECT_EQ(R.a[0], 4000u);
  EXPECT_EQ(R.elapsedNs, 4 * ns(600));
}

TEST_F(OaRing, AReportAtTheEndTimestampSetsTheSkipFlag) {
  Ring[0] = report(100, OwnContext, 10);
  // A report exactly at the end timestamp is not inside the range, so it splits nothing and only
  // raises the flag. Slots 1 and 2 stay zeroed, before the query begins.
  Ring[3] = report(EndTicks, OwnContext, 5000);
  publish();
  const PerfQueryResult R = compute();
  EXPECT_EQ(R.skip, 1u);
  EXPECT_EQ(R.segmentCount, 1u);
  EXPECT_EQ(R.a[0], 4000u) << "nothing inside the range: the whole range is one segment";
}

TEST_F(OaRing, WithoutAUsableMappingOnlyTheExtraCountersAndRegistersAreComputed) {
  Ring[0] = report(100, OwnContext, 10);
  publish();
  // An extra counter spans two 32-bit words, low word first. The begin value is 2^44 - 1 and the
  // end value is 0, so the 44-bit difference wraps to 1.
  Samples->begin.extra[0] = uint32_t(Bit(44) - 1);
  Samples->begin.extra[1] = uint32_t((Bit(44) - 1) >> 32);
  Samples->end.readRegs[0] = 70;
  Samples->begin.readRegs[0] = 30;
  auto Config = std::make_unique<PmRegsCfg>();
  std::memset(Config.get(), 0, sizeof(PmRegsCfg));
  Config->readRegsId = 300;
  Config->readRegCount = 1;
  Config->readRegs[0].width = 32;
  Config->oaConfigId = 5;
  const struct {
    const char *What;
    bool NoMapping;
    uint32_t Tail;
  } Cases[] = {{"no mapping", true, GpuOffset}, {"a tail below the buffer", false, GpuOffset - 0x1000}};
  for (const auto &C : Cases) {
    // The first row has a valid tail but no mapping, the second a mapping but a tail 0x1000 bytes
    // before the buffer's start. Either one alone rules out the ring walk, and the elapsed time
    // and counter 0 are then 0 although both samples hold values.
    oaBufferMapping().cpuAddress = C.NoMapping ? nullptr : Ring;
    Samples->tail = C.Tail;
    resetOaReportReader(Reader);
    const PerfQueryResult R = compute(nullptr, Config.get());
    EXPECT_EQ(R.elapsedNs, 0u) << C.What;
    EXPECT_EQ(R.a[0], 0u) << C.What;
    EXPECT_EQ(R.extra[0], 1u) << C.What;
    EXPECT_EQ(R.readRegs[0], 40u) << C.What;
    EXPECT_EQ(R.readRegsId, 300) << C.What;
    EXPECT_EQ(R.segmentIndex, 1u) << C.What;
    EXPECT_EQ(R.segmentCount, 1u) << C.What;
  }
}

TEST_F(OaRing, WithoutAReaderTheTwoSamplesAreOneSegment) {
  metricsClient().platform = 5;
  OaReportReader *None = nullptr;
  ASSERT_TRUE(createOaReportReader(None));
  EXPECT_EQ(None, nullptr) << "this platform reads no OA buffer";
  // Together with the high byte of 255, the begin value is 2^40 - 16. The end value is 16 with a
  // high byte of 0, which is 32 counts later.
  Samples->begin.report.a[5] = uint32_t(Bit(32) - 16);
  Samples->begin.report.aHigh[5] = 255;
  Samples->end.report.a[5] = 16;
  Samples->end.extra[2] = 9;
  Samples->beginSubmissions = 4;
  Samples->endSubmissions = 5;
  Samples->passThrough[0] = 0xAAAA;
  Samples->passThrough[3] = 0xBBBB;
  auto Config = std::make_unique<PmRegsCfg>();
  std::memset(Config.get(), 0, sizeof(PmRegsCfg));
  Config->oaConfigId = 1;
  PerfQueryResult R = compute(nullptr, Config.get(), None, true, false);
  EXPECT_EQ(R.a[5], 32u) << "a 40-bit counter across its wrap";
  EXPECT_EQ(R.a[0], 4000u);
  EXPECT_EQ(R.extra[1], 9u);
  EXPECT_EQ(R.split, 1u);
  EXPECT_EQ(R.passThrough[0], 0xAAAAu);
  EXPECT_EQ(R.passThrough[1], 0xBBBBull << 32);
  EXPECT_EQ(R.readRegsId, 0) << "the configuration's read-register id";

  Config->oaConfigId = 0;
  R = compute(nullptr, Config.get(), None, true, false);
  EXPECT_EQ(R.a[0], 0u) << "no OA configuration: time and clock only";
  EXPECT_NE(R.elapsedNs, 0u);
}

TEST_F(OaRing, HighBytesComeFromTheirOwnWordsUnlessKept) {
  Samples->begin.report.a[2] = 0;
  Samples->end.report.a[2] = 0;
  // Both low words are 0, so the whole delta comes from the high bytes: 3 at the end less 1 at the
  // begin, times 2^32.
  Samples->beginHigh[2] = 0x101;
  Samples->endHigh[2] = 0x103;
  metricsClient().platform = 5;
  const PerfQueryResult R = compute(nullptr, nullptr, nullptr, false, false);
  EXPECT_EQ(R.a[2], 2 * Bit(32)) << "only the low byte of each word";
  // The computation rewrites the header in the child's copy of the samples, so the check reads
  // ChildSamples. The expected word is 0x123 << 12 | 1 = 0x123001.
  EXPECT_EQ(ChildSamples.begin.report.header, 1u | OwnContext << 12) << "the header carries the context id";
}

} // namespace
} // namespace qa
