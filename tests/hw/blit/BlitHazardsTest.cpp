// The cache hazards of an internal blit: which operands' use stamps call
// for the read-cache invalidation or the serial flush, and the pipe
// controls the invalidation becomes under each workaround alone and in
// combination.
#include "hw/blit/BlitHazards.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qa {
namespace {

// Stamps are compared with this serial: a higher one means use by work not yet submitted.
constexpr uint64_t kHazardSubmitted = 40;
// Stamps equal to the last submission count as idle, which pins the comparison as strictly
// greater.
constexpr BlitOperandUse kHazardIdle{kHazardSubmitted, kHazardSubmitted};
// The first member is the read stamp and the second the write stamp. Here 41 is newer than 40 and
// 3 is long past, so this operand counts as read but not as written.
constexpr BlitOperandUse kHazardRead{kHazardSubmitted + 1, 3};
constexpr BlitOperandUse kHazardWritten{0, kHazardSubmitted + 1};
// The two stamps differ, 42 and 41, yet both are newer than 40, so each must be judged against the
// submission and not against the other.
constexpr BlitOperandUse kHazardBoth{kHazardSubmitted + 2, kHazardSubmitted + 1};

// src2 counts when sourceCount is 2, and neither source counts when it is 0.
struct HazardCase {
  const char* name;
  uint32_t sourceCount;
  BlitOperandUse src, src2, dst;
  bool invalidate, flush;
};

// A new read stamp on a counted source or on the destination asks for the invalidation; a new
// write stamp asks for the flush on a counted source alone. So a destination stamped (0, 41) needs
// neither, while a source stamped (42, 41) needs both.
TEST(BlitHazardsDecision, StampsNewerThanTheLastSubmissionDecide) {
  const HazardCase cases[] = {
      {"all idle", 1, kHazardIdle, kHazardIdle, kHazardIdle, false, false},
      {"source written", 1, kHazardWritten, kHazardIdle, kHazardIdle, false, true},
      {"source read", 1, kHazardRead, kHazardIdle, kHazardIdle, true, false},
      {"source read and written", 1, kHazardBoth, kHazardIdle, kHazardIdle, true, true},
      {"destination read", 1, kHazardIdle, kHazardIdle, kHazardRead, true, false},
      {"destination written only", 1, kHazardIdle, kHazardIdle, kHazardWritten, false, false},
      {"second source written", 2, kHazardIdle, kHazardWritten, kHazardIdle, false, true},
      {"second source read", 2, kHazardIdle, kHazardRead, kHazardIdle, true, false},
      {"second source ignored with one source", 1, kHazardIdle, kHazardBoth, kHazardIdle, false, false},
      {"fill ignores the source", 0, kHazardBoth, kHazardBoth, kHazardIdle, false, false},
      {"fill sees the destination's read", 0, kHazardBoth, kHazardIdle, kHazardRead, true, false},
      {"fill ignores the destination's write", 0, kHazardIdle, kHazardIdle, kHazardWritten, false, false},
  };
  for (const HazardCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BlitHazards h = blitHazards(c.src, c.src2, c.dst, c.sourceCount, kHazardSubmitted);
    EXPECT_EQ(h.invalidate, c.invalidate);
    EXPECT_EQ(h.flush, c.flush);
  }
}

/// Pipe-control dword 1 values as the invalidation writes them; a serial
/// flush is written as "S" plus its dword 1.
std::vector<std::string> plannedInvalidation(const WaTable& table, bool inCompute, uint32_t addressBit) {
  // The plan fills this caller-owned array, which must hold the longest sequence; the table below
  // reaches seven steps with all five gates set. Entries past the returned count are not read.
  BlitPipeControlStep steps[kBlitInvalidationMaxSteps];
  const uint32_t count = planBlitInvalidation(&table, inCompute, addressBit, steps);
  std::vector<std::string> out;
  // The longest text is "S", eight hex digits and the terminator, 10 bytes in all.
  char text[16];
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(text, sizeof text, "%s%08x", steps[i].writesSerial ? "S" : "", steps[i].dword1);
    out.push_back(text);
  }
  return out;
}

// The gates to set, whether the engine is in compute, and the pipe controls expected in order.
struct InvalidationCase {
  const char* name;
  std::vector<WaBit> gates;
  bool inCompute;
  std::vector<std::string> expect;
};

// Order matters as much as content. The empty control precedes the stall as well as the
// invalidation, and the compute stall sits directly before a serial flush. The scoreboard stall
// appears once, ahead of the final group. With every gate set, the stall becomes empty, compute
// stall, serial, and the invalidation becomes scoreboard, empty, compute stall, serial.
TEST(BlitHazardsInvalidation, EachWorkaroundChangesOnlyItsPipeControls) {
  // Stall: template (0x01000000) with bits 1, 4 and 20. Invalidation: bits
  // 2, 3, 4, 10 and 11. Serial flush: data-cache flush (5), write immediate
  // (14), command-streamer stall (20), bit 24 as given (1 here).
  const std::string stall = "01100012", invalidate = "01000c1c", empty = "01000000";
  const std::string serial = "S01104020", scoreboard = "01000002", computeStall = "01100000";
  const InvalidationCase cases[] = {
      {"none", {}, false, {invalidate}},
      {"stall first", {{0x1E, 7}}, false, {stall, invalidate}},
      {"serial flush in place", {{0x2B, 7}}, false, {serial}},
      {"scoreboard stall", {{0x2C, 3}}, false, {scoreboard, invalidate}},
      {"empty control", {{0x9F, 7}}, false, {empty, invalidate}},
      {"compute stall alone does nothing", {{0x14, 0}}, true, {invalidate}},
      {"stall and empty control", {{0x1E, 7}, {0x9F, 7}}, false, {empty, stall, empty, invalidate}},
      {"stall replaced by serial flushes", {{0x1E, 7}, {0x2B, 7}}, false, {serial, serial}},
      {"serial flushes in compute", {{0x1E, 7}, {0x2B, 7}, {0x14, 0}}, true,
       {computeStall, serial, computeStall, serial}},
      {"compute stall only in compute", {{0x2B, 7}, {0x14, 0}}, false, {serial}},
      {"every gate", {{0x1E, 7}, {0x2B, 7}, {0x2C, 3}, {0x9F, 7}, {0x14, 0}}, true,
       {empty, computeStall, serial, scoreboard, empty, computeStall, serial}},
  };
  for (const InvalidationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table per case, since gates left set would add steps to the cases after it.
    WaTable table{};
    for (const WaBit& gate : c.gates)
      table.set(gate);
    EXPECT_EQ(plannedInvalidation(table, c.inCompute, 1), c.expect);
  }
}

TEST(BlitHazardsInvalidation, SerialFlushCarriesTheAddressSpaceBitAsGiven) {
  WaTable table{};
  // This gate turns the invalidation into a serial flush, the step that carries the bit. With 0
  // passed, bit 24 is clear: 0x00104020 where the table above has 0x01104020.
  table.set(WaBit{0x2B, 7});
  EXPECT_EQ(plannedInvalidation(table, false, 0), std::vector<std::string>{"S00104020"});
}

TEST(BlitHazardsInvalidation, NoTableMeansNoWorkarounds) {
  BlitPipeControlStep steps[kBlitInvalidationMaxSteps];
  // Compute is passed as true, yet no compute stall appears, because that stall hangs on a gate
  // too. The count is asserted first, since steps[0] holds nothing meaningful if no step was
  // written.
  ASSERT_EQ(planBlitInvalidation(nullptr, true, 1, steps), 1u);
  EXPECT_EQ(steps[0].dword1, 0x01000C1Cu);
  EXPECT_FALSE(steps[0].writesSerial);
}

} // namespace
} // namespace qa
