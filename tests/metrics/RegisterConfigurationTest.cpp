//===- tests/metrics/RegisterConfigurationTest.cpp - Register lists -------===//
//
// The dynamic and built-in register configurations, the read-register
// list, validation and loading into the simulated kernel. The lists are
// process-wide: tests that need their ids from the load state run in a
// child process.
//
//===----------------------------------------------------------------------===//

#include "metrics/RegisterConfigurations.h"

#include "tests/metrics/MetricsDeviceFixture.h"

#include <cstring>
#include <memory>
#include <vector>

namespace qa::test {
namespace {

std::unique_ptr<PmRegsCfg> freshRecord() { return std::unique_ptr<PmRegsCfg>(new PmRegsCfg{}); }

/// The words MetricsDeviceSetPmRegs takes: 256 offsets, then 256 values.
std::vector<uint32_t> pmWords(const std::vector<std::pair<uint32_t, uint32_t>> &Pairs) {
  std::vector<uint32_t> Words(512, 0);
  for (size_t I = 0; I < Pairs.size(); ++I) {
    Words[I] = Pairs[I].first;
    Words[256 + I] = Pairs[I].second;
  }
  return Words;
}

std::vector<uint32_t> readWords(const std::vector<std::pair<uint32_t, uint32_t>> &Regs) {
  // The same shape on a smaller scale: 16 offsets, then 16 widths in bits, so at most 16 registers
  // fit.
  std::vector<uint32_t> Words(32, 0);
  for (size_t I = 0; I < Regs.size(); ++I) {
    Words[I] = Regs[I].first;
    Words[16 + I] = Regs[I].second;
  }
  return Words;
}

struct Entry {
  uint32_t Offset;
  uint32_t Value;
  uint32_t Class;
};

void expectEntries(const PmRegEntry *Entries, uint32_t Count, const std::vector<Entry> &Expected) {
  // A size mismatch returns here, before the loop could read entries past Count. It leaves only
  // this helper; the calling test is marked failed and goes on.
  ASSERT_EQ(Count, Expected.size());
  for (size_t I = 0; I < Expected.size(); ++I) {
    EXPECT_EQ(Entries[I].offset, Expected[I].Offset) << I;
    EXPECT_EQ(Entries[I].value, Expected[I].Value) << I;
    EXPECT_EQ(Entries[I].regClass, Expected[I].Class) << I;
    EXPECT_EQ(Entries[I].unused0 | Entries[I].unused1, 0u) << I;
  }
}

// The ids of changed lists stay within 256 to 0xFFFF. After 0xFFFF comes 256 again, not 0, which
// keeps them apart from the ids 1 to 3 of the built-in configurations.
TEST(RegisterConfigurationIdTest, ChangedListsBumpTheirIds) {
  EXPECT_EQ(bumpConfigId(0), 256u);
  EXPECT_EQ(bumpConfigId(0xFFFF), 256u);
  EXPECT_EQ(bumpConfigId(256), 257u);
  EXPECT_EQ(bumpConfigId(0xFFFE), 0xFFFFu);
}

// Several rows sit at the edge of an allowed range: 0x91C8 passes and 0x91CC does not. The
// platform matters too: 0x28F4 is refused on 5 and allowed on 7, while 0x182300 is allowed on 9
// and refused on 7.
TEST(RegisterConfigurationIdTest, TheWhitelistAllowsTheCounterRegisters) {
  const struct {
    MetricsPlatform Platform;
    uint32_t Offset;
    bool Allowed;
    bool GeneralPurpose;
  } Cases[] = {
      {7, 0x9150, true, true},     {4, 0x91C8, true, true},     {-1, 0x91C4, true, true},
      {7, 0x91CC, false, false},   {4, 0x9888, false, false},   {7, 0x2361, false, false},
      {7, 0x1000, false, false},   {7, 0xE180, true, false},    {7, 0xE758, true, false},
      {7, 0xE75C, false, false},   {9, 0x182300, true, false},  {9, 0x1823A4, true, false},
      {7, 0x182300, false, false}, {5, 0x28F0, true, false},    {5, 0x28F4, false, false},
      {7, 0x28F4, true, false},    {7, 0x2FF90, true, false},   {7, 0x2FF94, false, false},
      {8, 0x9888, false, false},   {15, 0x2360, false, false},  {5, 0xE458, false, false},
      {13, 0xD2C, true, false},    {13, 0xD30, false, false},   {16, 0x23B0, true, false},
  };
  for (const auto &C : Cases) {
    // Starts as the opposite of the expected answer, so an allowed row passes only if the call
    // writes the flag. For a refused register the flag is not looked at.
    bool GeneralPurpose = !C.GeneralPurpose;
    EXPECT_EQ(isAllowedPmReg(C.Platform, C.Offset, GeneralPurpose), C.Allowed) << C.Platform << " " << C.Offset;
    if (C.Allowed) {
      EXPECT_EQ(GeneralPurpose, C.GeneralPurpose) << C.Platform << " " << C.Offset;
    }
  }
}

struct BuiltInCase {
  const char *What;
  MetricsPlatform Platform;
  uint32_t Id;
  int Result;
  // Length of the finished list, written in the rows as prologue + body + epilogue: 2 + 114 + 2 =
  // 118 for the first one.
  uint32_t OaCount;
  /// Entries from the start of the OA list.
  std::vector<Entry> First;
  /// Entries at the end of the OA list.
  std::vector<Entry> Last;
  // How many entries of the whole OA list have offset 0x9888; in the first row, 100 of the 118.
  uint32_t Multiplexer;
};

TEST(RegisterConfigurationIdTest, BuiltInConfigurationsOfEachGroup) {
  const BuiltInCase Cases[] = {
      {"OA group 1", 7, 1, 1, 2 + 114 + 2,
       {{0x2360, 0, 0}, {0x2B04, 0x00600060, 3}, {0xE458, 0x5004, 0}, {0xE558, 0x10003, 0}},
       {{0xD24, 0, 2}, {0x2364, 0, 0}, {0x2360, 1, 0}}, 100},
      {"OA group 2", 10, 2, 1, 2 + 96 + 2,
       {{0x2360, 0, 0}, {0x2B04, 0x00600060, 3}, {0xE458, 0x5004, 0}, {0xE558, 0x3, 0}, {0xE658, 0x2001, 0}},
       {{0x2364, 0, 0}, {0x2360, 1, 0}}, 82},
      {"OA group 3: its one pair is a control register", 7, 3, 1, 4,
       {{0x2360, 0, 0}, {0x2B04, 0x00600060, 3}, {0x2364, 0, 0}, {0x2360, 1, 0}}, {}, 0},
      {"platform 6 has a one-pair prologue", 6, 1, 1, 1 + 114 + 2, {{0x2360, 0, 0}, {0xE458, 0x5004, 0}}, {}, 100},
      {"platform 9 has configuration 3", 9, 3, 1, 3, {{0x2360, 0, 0}, {0x2364, 0, 0}, {0x2360, 1, 0}}, {}, 0},
      {"early OA 1", 5, 1, 1, 1 + 75 + 1, {{0x2360, 0x17, 0}, {0x25100, 0, 0}}, {{0x236C, 0, 0}, {0x2360, 0x15, 0}}, 0},
      {"early OA 2", 5, 2, 1, 1 + 50 + 1, {{0x2360, 0x17, 0}}, {{0x9840, 0x80, 0}, {0x236C, 0, 0}, {0x2360, 0x15, 0}}, 0},
      {"early OA 3", 5, 3, 1, 1 + 94 + 1, {{0x2360, 0x17, 0}}, {{0x236C, 0, 0}, {0x2360, 0x15, 0}}, 0},
      {"no OA unit", 8, 1, 0, 0, {}, {}, 0},
      {"no such configuration", 7, 4, 0, 0, {}, {}, 0},
  };
  for (const BuiltInCase &C : Cases) {
    SCOPED_TRACE(C.What);
    std::unique_ptr<PmRegsCfg> Record = freshRecord();
    EXPECT_EQ(buildPmRegsCfg(C.Platform, C.Id, *Record), C.Result);
    // A build that returns 0 must leave the ids and counts of the zeroed record at 0, so that it
    // cannot pass for a usable configuration.
    if (C.Result == 0) {
      EXPECT_EQ(Record->oaConfigId | Record->oaCount | Record->gpConfigId | Record->gpCount, 0u);
      continue;
    }
    EXPECT_EQ(Record->oaConfigId, C.Id);
    ASSERT_EQ(Record->oaCount, C.OaCount);
    expectEntries(Record->oaRegs, uint32_t(C.First.size()), C.First);
    // Steps back from the end of the list: with 118 entries and three expected, the comparison
    // starts at entry 115. An empty Last compares nothing.
    expectEntries(Record->oaRegs + C.OaCount - C.Last.size(), uint32_t(C.Last.size()), C.Last);
    uint32_t Multiplexer = 0;
    for (uint32_t I = 0; I < Record->oaCount; ++I)
      Multiplexer += Record->oaRegs[I].offset == 0x9888;
    EXPECT_EQ(Multiplexer, C.Multiplexer);
    EXPECT_EQ(Record->gpConfigId, C.Id);
    // Platform 5 gives its general-purpose entries class 0, the other platforms in the table class
    // 2; offsets and values are the same.
    const uint32_t GpClass = C.Platform == 5 ? 0 : 2;
    expectEntries(Record->gpRegs, Record->gpCount, {{0x91BC, 0xE0400000u, GpClass}, {0x91C4, 0xE4500000u, GpClass}});
  }
}

class RegisterConfigurationTest : public MetricsDeviceTest {
protected:
  void SetUp() override {
    MetricsDeviceTest::SetUp();
    ASSERT_NE(makeDevice(PRODUCT_VARDOCK), nullptr);
  }

  int set(const std::vector<std::pair<uint32_t, uint32_t>> &Pairs) {
    const std::vector<uint32_t> Words = pmWords(Pairs);
    return MetricsDeviceSetPmRegs(Device, uint32_t(Pairs.size()), Words.data());
  }

  // The simulated kernel records its calls in one list, so the calls with command 12, which load a
  // configuration, are picked out in order.
  std::vector<sim::PerfMonCall> setConfigCalls() {
    std::vector<sim::PerfMonCall> Calls;
    for (const sim::PerfMonCall &Call : kernel().perfMonCalls())
      if (Call.Command == 12)
        Calls.push_back(Call);
    return Calls;
  }

  static uint32_t wordAt(const sim::PerfMonCall &Call, size_t At) {
    uint32_t Word;
    // At is a byte offset into the sent argument; copying the bytes reads the word without relying
    // on its alignment.
    std::memcpy(&Word, Call.Sent + At, sizeof(Word));
    return Word;
  }
};

TEST_F(RegisterConfigurationTest, TheDynamicListGetsPrologueEpilogueAndIds) {
  // Other tests of the process have changed the list: it is brought to id
  // 0xFFFF first, after which the next change gives 256.
  std::unique_ptr<PmRegsCfg> Record = freshRecord();
  ASSERT_EQ(set({{0x9888, 0}}), 0);
  ASSERT_EQ(MetricsDeviceGetPmRegs(Device, 0, *Record), 0);
  // Each accepted set raises the id by one, even for an unchanged list, so Id can count along
  // without reading the record again; the check after the loop confirms that the two agree.
  // Starting from 256, this takes 65279 calls.
  for (uint32_t Id = Record->oaConfigId; Id != 0xFFFF; ++Id)
    ASSERT_EQ(set({{0x9888, 0}}), 0);
  ASSERT_EQ(MetricsDeviceGetPmRegs(Device, 0, *Record), 0);
  ASSERT_EQ(Record->oaConfigId, 0xFFFFu);

  // The one register given gets class 2 and is placed between a two-entry prologue and a two-entry
  // epilogue, which makes five entries.
  EXPECT_EQ(set({{0x9888, 0x1234}}), 0);
  EXPECT_EQ(MetricsDeviceGetPmRegs(Device, 0, *Record), 0);
  EXPECT_EQ(Record->oaConfigId, 256u);
  expectEntries(Record->oaRegs, Record->oaCount,
                {{0x2360, 0, 0}, {0x2B04, 0x00600060, 3}, {0x9888, 0x1234, 2}, {0x2364, 0, 0}, {0x2360, 1, 0}});

  EXPECT_EQ(set({{0x9888, 0x1234}}), 0);
  EXPECT_EQ(MetricsDeviceGetPmRegs(Device, 0, *Record), 0);
  EXPECT_EQ(Record->oaConfigId, 257u) << "the same list again is a change";

  EXPECT_EQ(set({{0x9150, 5}, {0x91C8, 6}}), 0);
  EXPECT_EQ(MetricsDeviceGetPmRegs(Device, 0, *Record), 0);
  EXPECT_EQ(Record->oaConfigId, 257u) << "general-purpose registers keep the OA list";
  EXPECT_EQ(Record->oaCount, 5u);
  // The general-purpose list has an id of its own, which other tests may have moved, so later
  // checks compare with this value and not with a fixed number.
  const uint32_t GpId = Record->gpConfigId;
  EXPECT_GE(GpId, 256u);
  expectEntries(Record->gpRegs, Record->gpCount, {{0x9150, 5, 2}, {0x91C8, 6, 2}});
  EXPECT_EQ(set({{0x9154, 7}}), 0);
  EXPECT_EQ(MetricsDeviceGetPmRegs(Device, 0, *Record), 0);
  EXPECT_EQ(Record->gpConfigId, bumpConfigId(GpId));
  EXPECT_EQ(Record->oaConfigId, 257u);
}

TEST_F(RegisterConfigurationTest, ARefusedRegisterChangesNothing) {
  ASSERT_EQ(set({{0x9888, 0x77}}), 0);
  std::unique_ptr<PmRegsCfg> Before = freshRecord();
  ASSERT_EQ(MetricsDeviceGetPmRegs(Device, 0, *Before), 0);
  // 0x2361 is not on a dword boundary; 0x1000 is, but the whitelist does not contain it.
  for (uint32_t Refused : {0x2361u, 0x1000u}) {
    testing::internal::CaptureStderr();
    // The refused register stands between two acceptable ones. Neither the OA value 0x88 before it
    // nor the general-purpose register after it may be stored, so a partly applied list would show
    // up below.
    EXPECT_EQ(set({{0x9888, 0x88}, {Refused, 1}, {0x9150, 1}}), 1) << Refused;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QX] MetricsDeviceSetPmRegs: failed to set configuration\n");
    std::unique_ptr<PmRegsCfg> After = freshRecord();
    ASSERT_EQ(MetricsDeviceGetPmRegs(Device, 0, *After), 0);
    EXPECT_EQ(After->oaConfigId, Before->oaConfigId) << Refused;
    EXPECT_EQ(After->gpConfigId, Before->gpConfigId) << Refused;
    ASSERT_EQ(After->oaCount, 5u);
    EXPECT_EQ(After->oaRegs[2].value, 0x77u) << Refused;
  }
}

TEST_F(RegisterConfigurationTest, ReadRegistersCountTheirDwords) {
  // A 40-bit register takes two dwords and a 32-bit one takes one, which gives the count of 3
  // expected below.
  const std::vector<uint32_t> Words = readWords({{0x2358, 40}, {0x91B8, 32}});
  ASSERT_EQ(MetricsDeviceSetReadRegs(Device, 2, Words.data()), 0);
  std::unique_ptr<PmRegsCfg> Record = freshRecord();
  // The read-register list is separate from the register configuration: it comes back even when a
  // built-in configuration, here 3, is asked for.
  ASSERT_EQ(MetricsDeviceGetPmRegs(Device, 3, *Record), 0);
  EXPECT_EQ(Record->readRegCount, 2u);
  EXPECT_EQ(Record->readRegDwords, 3u);
  EXPECT_EQ(Record->readRegs[0].offset, 0x2358u);
  EXPECT_EQ(Record->readRegs[0].width, 40u);
  EXPECT_EQ(Record->readRegs[1].width, 32u);
  const uint32_t Id = Record->readRegsId;
  EXPECT_GE(Id, 256u);

  for (const auto &Refused :
       {readWords({{0x2358, 65}}), readWords({{0x2358, 0}}), readWords({{0x2358, 32}, {0x235A, 32}})}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(MetricsDeviceSetReadRegs(Device, 1, Refused.data()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QX] MetricsDeviceSetReadRegs: failed to set configuration\n");
    std::unique_ptr<PmRegsCfg> After = freshRecord();
    ASSERT_EQ(MetricsDeviceGetPmRegs(Device, 3, *After), 0);
    EXPECT_EQ(After->readRegsId, Id) << "the list is unchanged";
    EXPECT_EQ(After->readRegDwords, 3u);
  }
}

TEST_F(RegisterConfigurationTest, AConfigurationTheKernelHoldsIsNotSentAgain) {
  std::unique_ptr<PmRegsCfg> Record = freshRecord();
  ASSERT_EQ(MetricsDeviceGetPmRegs(Device, 2, *Record), 0);
  EXPECT_EQ(MetricsDeviceLoadPmRegs(Device, *Record), 0);
  // The device already holds both ids of this record, so the second load succeeds without a kernel
  // call; the single call found below is the first load's.
  EXPECT_EQ(MetricsDeviceLoadPmRegs(Device, *Record), 0);
  const std::vector<sim::PerfMonCall> Calls = setConfigCalls();
  ASSERT_EQ(Calls.size(), 1u);
  EXPECT_EQ(wordAt(Calls[0], 8), 0u) << "device-wide";
  EXPECT_EQ(wordAt(Calls[0], 24), 100u) << "OA pairs";
  EXPECT_EQ(wordAt(Calls[0], 28), 2u) << "OA id";
  EXPECT_EQ(wordAt(Calls[0], 40), 2u) << "general-purpose pairs";
  EXPECT_EQ(wordAt(Calls[0], 44), 2u) << "general-purpose id";
  EXPECT_EQ(Device->loadedOaConfigId, 2u);
  EXPECT_EQ(Device->loadedGpConfigId, 2u);
}

TEST_F(RegisterConfigurationTest, TheKernelTakesAtMost256PairsAPart) {
  // The limit applies to the list with its frame: 256 + 4 = 260 pairs are too many, while 252 + 4
  // = 256 just fit. Setting the longer list still succeeds; only loading it is refused.
  const struct {
    uint32_t Registers;
    int Result;
    size_t Sent;
    const char *Log;
  } Cases[] = {
      {256, 1, 0, "syslog: [QX] LoadPmRegs: configuration too long\n"},
      {252, 0, 1, ""},
  };
  for (const auto &C : Cases) {
    kernel().clearFaults();
    // The recorded calls add up over the rows, so each row looks at the difference it makes.
    const size_t Before = setConfigCalls().size();
    ASSERT_EQ(set(std::vector<std::pair<uint32_t, uint32_t>>(C.Registers, {0x9888, 1})), 0);
    std::unique_ptr<PmRegsCfg> Record = freshRecord();
    ASSERT_EQ(MetricsDeviceGetPmRegs(Device, 0, *Record), 0);
    EXPECT_EQ(Record->oaCount, C.Registers + 4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MetricsDeviceLoadPmRegs(Device, *Record), C.Result) << C.Registers;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), C.Log) << C.Registers;
    EXPECT_EQ(setConfigCalls().size() - Before, C.Sent) << C.Registers;
  }
}

TEST_F(RegisterConfigurationTest, ARecordThatDoesNotKeepItsFrameFailsValidation) {
  // One register of each kind fills both lists, so that the rows can misplace a register either
  // way. The OA list has five entries, four of them frame, which is why a count of 3 is too short.
  ASSERT_EQ(set({{0x9888, 1}, {0x9150, 2}}), 0);
  std::unique_ptr<PmRegsCfg> Good = freshRecord();
  ASSERT_EQ(MetricsDeviceGetPmRegs(Device, 0, *Good), 0);
  const struct {
    const char *What;
    void (*Spoil)(PmRegsCfg &);
  } Cases[] = {
      {"first entry", [](PmRegsCfg &R) { R.oaRegs[0].value = 5; }},
      {"last entry", [](PmRegsCfg &R) { R.oaRegs[R.oaCount - 1].offset = 0x2364; }},
      {"general-purpose register among the OA ones", [](PmRegsCfg &R) { R.oaRegs[2].offset = 0x9150; }},
      {"OA register among the general-purpose ones", [](PmRegsCfg &R) { R.gpRegs[0].offset = 0x9888; }},
      {"too short for its frame", [](PmRegsCfg &R) { R.oaCount = 3; }},
  };
  for (const auto &C : Cases) {
    // Each row spoils a fresh copy, so that damage from one row cannot make the next one fail.
    std::unique_ptr<PmRegsCfg> Record(new PmRegsCfg(*Good));
    C.Spoil(*Record);
    testing::internal::CaptureStderr();
    EXPECT_EQ(MetricsDeviceLoadPmRegs(Device, *Record), 1) << C.What;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "syslog: [QX] MetricsDeviceLoadPmRegs: configuration validation failed\n")
        << C.What;
  }
  EXPECT_TRUE(setConfigCalls().empty());
  // The untouched record has the same ids as most of the spoiled copies. That it is now sent shows
  // that a failed load does not mark its ids as loaded, and that the damage alone caused the
  // refusals.
  EXPECT_EQ(MetricsDeviceLoadPmRegs(Device, *Good), 0);
  EXPECT_EQ(setConfigCalls().size(), 1u);
}

} // namespace
} // namespace qa::test
