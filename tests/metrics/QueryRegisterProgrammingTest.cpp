//===- tests/metrics/QueryRegisterProgrammingTest.cpp - Null-hardware lists ===//
//
// The register writes the null-hardware query makes at its begin and end,
// per GPU generation of the client's platform, the flag and data areas it
// clears, and the merge of further writes into the two lists.
//
//===----------------------------------------------------------------------===//

#include "metrics/QueryRegisterProgramming.h"

#include "metrics/MetricsClient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace qa::test {
namespace {

/// The one register of each generation: (offset, begin value, end value).
struct GenerationWrite {
  const char *Generation;
  uint32_t Offset, Begin, End;
};
// Each end value keeps the high half of its begin value and has a low half of 0: 0x001C001C
// becomes 0x001C0000.
constexpr GenerationWrite GenerationWrites[] = {
    {"Orv7_5", 0x20C0, 0x001C001C, 0x001C0000}, {"Orv8", 0x20C0, 0x001C001C, 0x001C0000},
    {"Orv9", 0x20D8, 0x00030003, 0x00030000},   {"Orv10", 0x20D8, 0x00030003, 0x00030000},
    {"Orv11", 0x20D8, 0x00030003, 0x00030000},
};

// Matches by the text of the name, not by its address. Null stands for a generation with no row,
// for which the query is expected to write no register.
const GenerationWrite *writeOf(const char *Generation) {
  for (const GenerationWrite &W : GenerationWrites)
    if (std::strcmp(W.Generation, Generation) == 0)
      return &W;
  return nullptr;
}

class QueryRegisterProgramming : public testing::Test {
protected:
  // The platform belongs to the process-wide client, so each test puts back the value it found.
  void SetUp() override { Saved = metricsClient().platform; }
  void TearDown() override { metricsClient().platform = Saved; }

  MetricsPlatform Saved = 0;
  std::unique_ptr<RegisterProgrammingRecord> Record = std::make_unique<RegisterProgrammingRecord>();
};

TEST_F(QueryRegisterProgramming, EachGenerationWritesItsOneRegister) {
  // The 8 flag bytes, the 252 data bytes and a guard the query must not
  // touch.
  constexpr size_t AreaBytes = 8 + 252, GuardBytes = 8;
  // A platform whose generation has no row must still succeed: the areas are cleared, the id is
  // set, both lists are empty and the first flag byte is 0 instead of 1.
  for (MetricsPlatform Platform = -1; Platform <= 20; ++Platform) {
    metricsClient().platform = Platform;
    const GenerationWrite *Expected = writeOf(metricsGenerationName(Platform));
    uint8_t Area[AreaBytes + GuardBytes];
    std::memset(Area, 0xCD, sizeof(Area));
    // The fill is non-zero so that the checks below hold only if the query itself writes the id,
    // the counts and the zero words of its entries.
    std::memset(Record.get(), 0xEE, sizeof(*Record));
    ASSERT_EQ(programNullHardwareQuery(Area, Record.get()), 1) << Platform;
    EXPECT_EQ(Record->id, 255u) << Platform;
    EXPECT_EQ(Area[0], Expected ? 1 : 0) << Platform;
    for (size_t I = 1; I < AreaBytes; ++I)
      ASSERT_EQ(Area[I], 0) << Platform << ": byte " << I;
    for (size_t I = AreaBytes; I < sizeof(Area); ++I)
      ASSERT_EQ(Area[I], 0xCD) << Platform << ": guard byte " << I;
    ASSERT_EQ(Record->beginCount, Expected ? 1u : 0u) << Platform;
    ASSERT_EQ(Record->endCount, Expected ? 1u : 0u) << Platform;
    if (!Expected)
      continue;
    const PmRegEntry Begin = Record->beginEntries[0], End = Record->endEntries[0];
    EXPECT_EQ(Begin.offset, Expected->Offset) << Platform;
    EXPECT_EQ(Begin.value, Expected->Begin) << Platform;
    EXPECT_EQ(End.offset, Expected->Offset) << Platform;
    EXPECT_EQ(End.value, Expected->End) << Platform;
    EXPECT_EQ(Begin.unused0 | Begin.unused1 | Begin.regClass | End.unused0 | End.unused1 | End.regClass, 0u)
        << Platform << ": the other words are 0";
  }
}

// A null record is refused before the flag and data areas are cleared, so all 260 bytes keep their
// fill.
TEST_F(QueryRegisterProgramming, WithoutARecordNothingIsTouched) {
  metricsClient().platform = 7;
  uint8_t Area[260];
  std::memset(Area, 0xCD, sizeof(Area));
  EXPECT_EQ(programNullHardwareQuery(Area, nullptr), 0);
  EXPECT_EQ(programQueryTypes(nullptr, Area, Area + 8, 252), 0);
  for (uint8_t Byte : Area)
    ASSERT_EQ(Byte, 0xCD);
}

struct MergeCase {
  const char *What;
  RegisterWrite Begin;
  RegisterWrite End;
  uint32_t BeginCount, EndCount;
  // LastBegin is read from the last begin entry, so it shows the appended value or the merged one.
  // FirstEnd is read from entry 0, which changes only when the new value was ORed into it.
  uint32_t LastBegin, FirstEnd;
};

// A new value is ORed into an existing entry only if the register matches and its own low 16 bits
// are 0: 0x001C0000 | 0x00020000 = 0x001E0000. Otherwise it becomes a new entry, even beside an
// equal one, as 0x001C001C does in the first row.
TEST_F(QueryRegisterProgramming, AValueWithoutALowHalfJoinsItsRegistersEntry) {
  const MergeCase Cases[] = {
      {"a begin value is appended, an end value ORed in", {0x20C0, 0x001C001C}, {0x20C0, 0x00020000}, 2, 1,
       0x001C001C, 0x001E0000},
      {"a begin value without a low half is ORed in, an end value with one appended", {0x20C0, 0x00010000}, {0x20C0, 0x00000001}, 1, 2,
       0x001D001C, 0x001C0000},
      {"another register is appended", {0x20D8, 0x00030000}, {0x20D8, 0x00030000}, 2, 2, 0x00030000, 0x001C0000},
  };
  for (const MergeCase &C : Cases) {
    std::memset(Record.get(), 0, sizeof(*Record));
    Record->beginEntries[0] = PmRegEntry{0x20C0, 0x001C001C, 0, 0, 0};
    Record->endEntries[0] = PmRegEntry{0x20C0, 0x001C0000, 0, 0, 0};
    Record->beginCount = Record->endCount = 1;
    mergeRegisterWrites(*Record, &C.Begin, 1, &C.End, 1);
    EXPECT_EQ(Record->beginCount, C.BeginCount) << C.What;
    EXPECT_EQ(Record->endCount, C.EndCount) << C.What;
    EXPECT_EQ(Record->beginEntries[Record->beginCount - 1].value, C.LastBegin) << C.What;
    EXPECT_EQ(Record->endEntries[0].value, C.FirstEnd) << C.What;
  }
}

// Each list holds at most 260 entries, and the two merges stand or fall together: with 260 begin
// entries and an empty end list, the end count stays 0. At 259 one more write still fits. A null
// list on one side also drops the write on the other.
TEST_F(QueryRegisterProgramming, ListsThatWouldOverflowAreDroppedWhole) {
  const RegisterWrite Pair = {0x20D8, 0x00030003};
  const struct {
    const char *What;
    uint32_t BeginHeld, EndHeld;
    const RegisterWrite *Begin;
    const RegisterWrite *End;
    uint32_t BeginAfter, EndAfter;
  } Cases[] = {
      {"a full begin list", 260, 0, &Pair, &Pair, 260, 0},
      {"a full end list", 0, 260, &Pair, &Pair, 0, 260},
      {"room for one more", 259, 259, &Pair, &Pair, 260, 260},
      {"no begin list", 0, 0, nullptr, &Pair, 0, 0},
      {"no end list", 0, 0, &Pair, nullptr, 0, 0},
  };
  for (const auto &C : Cases) {
    std::memset(Record.get(), 0, sizeof(*Record));
    // The filler offsets run from 0x1000 to at most 0x140C, so none of them is 0x20D8 and the new
    // write cannot join an existing entry.
    for (uint32_t I = 0; I < C.BeginHeld; ++I)
      Record->beginEntries[I] = PmRegEntry{0x1000 + 4 * I, 1, 0, 0, 0};
    for (uint32_t I = 0; I < C.EndHeld; ++I)
      Record->endEntries[I] = PmRegEntry{0x1000 + 4 * I, 1, 0, 0, 0};
    Record->beginCount = C.BeginHeld;
    Record->endCount = C.EndHeld;
    mergeRegisterWrites(*Record, C.Begin, 1, C.End, 1);
    EXPECT_EQ(Record->beginCount, C.BeginAfter) << C.What;
    EXPECT_EQ(Record->endCount, C.EndAfter) << C.What;
  }
}

} // namespace
} // namespace qa::test
