//===- tests/device/ForcewakeTest.cpp - Forcewake domains and mechanisms --===//

#include "device/detail/Forcewake.h"

#include "tests/device/KestraFixture.h"

#include <set>
#include <string>

namespace {

using namespace qa;
using qa::sim::MmioEvent;
using qa::test::ForcewakeFileClosed;
using qa::test::ForcewakeFileOpened;
using qa::test::KestraTest;
using qa::test::mmioWrite;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using Events = std::vector<MmioEvent>;

// The domain rules as the families' documentation words them: rules in
// order, the first that matches wins.
struct Rule {
  // When set, the rule applies to RegisterWrite alone; RegisterExchange and RegisterOr skip it
  // just as RegisterRead does.
  bool WritesOnly;
  // Both ends are inclusive. They are ignored once Offsets has entries.
  uint32_t First, Last;
  /// When not empty, the rule matches these offsets instead of a range.
  std::vector<uint32_t> Offsets;
  // A positive value names one domain and 0 means no wake is needed. Negative values stand for
  // groups: -2 is domains 1 and 2, -1 is domains 1, 2 and 3.
  int32_t Domain;
};

Rule range(uint32_t First, uint32_t Last, int32_t Domain) { return {false, First, Last, {}, Domain}; }
// Spans the whole 32-bit range, so at the head of a list it settles every write as domain 0 and
// leaves the ranges behind it to the other operations.
Rule anyWrite() { return {true, 0, 0xFFFFFFFF, {}, 0}; }
// The 0, 0 range is a placeholder that goes unread while Offsets has entries. Don't pass an empty
// list: the rule would then become a range matching writes to offset 0.
Rule writesTo(std::vector<uint32_t> Offsets) { return {true, 0, 0, std::move(Offsets), 0}; }

// Shared by two families: MIRRANT uses the list as it is, and VARDOCK/COBRIK uses a copy with two
// more offsets.
const std::vector<uint32_t> MirrantWakeless = {0x2030,  0x2230,  0xA008,  0xA00C,  0xA188,
                                               0x12030, 0x12230, 0x1A030, 0x1A230, 0x1C030,
                                               0x1C230, 0x22030, 0x22230, 0x31034, 0x320F8};

struct FamilyRules {
  const char *Name;
  // The function under test, called with the operation first and the offset second.
  int32_t (*DomainOf)(int32_t, uint32_t);
  std::vector<Rule> Rules;
  // The domain when no rule matches. It differs by family: 0 for some, 2 for MIRRANT, 3 for
  // VARDOCK/COBRIK.
  int32_t Otherwise;
};

std::vector<FamilyRules> familyRules() {
  // A copy, so the two offsets added below don't leak into the MIRRANT rules.
  std::vector<uint32_t> Orv9Wakeless = MirrantWakeless;
  Orv9Wakeless.push_back(0xA23C);
  Orv9Wakeless.push_back(0xA240);
  // Order within a list matters where rules overlap. A VARDOCK write to 0x2030 must meet the
  // writesTo rule before the range 0x2000-0x3FFF, or it would come out as domain 2 instead of 0.
  return {
      {"TEMBRAL", forcewakeDomainOfTmb, {anyWrite(), range(0x1, 0x3FFFF, 2)}, 0},
      {"SOLMORE",
       forcewakeDomainOfSlq,
       {anyWrite(), range(0x2000, 0x3FFF, 2), range(0x5000, 0x7FFF, 2), range(0xB000, 0x11FFF, 2),
        range(0x2E000, 0x2FFFF, 2), range(0x12000, 0x13FFF, 1), range(0x22000, 0x23FFF, 1),
        range(0x30000, 0x3FFFF, 1)},
       0},
      {"MIRRANT", forcewakeDomainOfMrn, {range(0x40000, 0xFFFFFFFF, 0), writesTo(MirrantWakeless)}, 2},
      {"PALVINE",
       forcewakeDomainOfPvn,
       {range(0x2000, 0x3FFF, 2),   range(0x5000, 0x7FFF, 2),   range(0x8300, 0x84FF, 2),
        range(0xB000, 0xB47F, 2),   range(0xE000, 0xE7FF, 2),   range(0x8800, 0x88FF, 1),
        range(0xD000, 0xD7FF, 1),   range(0x12000, 0x13FFF, 1), range(0x1A000, 0x1BFFF, 1),
        range(0x1E800, 0x1E9FF, 1), range(0x30000, 0x37FFF, 1), range(0x4000, 0x4FFF, -1),
        range(0x8000, 0x82FF, -1),  range(0x8500, 0x85FF, -1),  range(0x9000, 0xAFFF, -1),
        range(0xF000, 0xFFFF, -1)},
       0},
      {"VARDOCK/COBRIK",
       forcewakeDomainOfOrv9,
       {range(0xB00, 0x1FFF, 0),      range(0x40000, 0xFFFFFFFF, 0), writesTo(Orv9Wakeless),
        range(0x9400, 0x97FF, -2),    range(0x2000, 0x3FFF, 2),      range(0x5200, 0x7FFF, 2),
        range(0x8140, 0x815F, 2),     range(0x8300, 0x84FF, 2),      range(0x8C00, 0x8CFF, 2),
        range(0xB000, 0xB47F, 2),     range(0xE000, 0xE8FF, 2),      range(0x24400, 0x247FF, 2),
        range(0x8130, 0x813F, 1),     range(0x8800, 0x89FF, 1),      range(0xD000, 0xD7FF, 1),
        range(0x12000, 0x13FFF, 1),   range(0x1A000, 0x1E9FF, 1),    range(0x30000, 0x3FFFF, 1)},
       3},
  };
}

// A plain linear model of the rules to compare the real functions with. For VARDOCK/COBRIK at
// 0xA23C, a write matches the wakeless list and gives 0; a read skips that rule, falls in none of
// the ranges and ends at Otherwise, 3.
int32_t expectedDomain(const FamilyRules &F, int32_t Op, uint32_t Offset) {
  for (const Rule &R : F.Rules) {
    if (R.WritesOnly && Op != RegisterWrite)
      continue;
    const bool Match = R.Offsets.empty()
                           ? Offset >= R.First && Offset <= R.Last
                           : std::find(R.Offsets.begin(), R.Offsets.end(), Offset) != R.Offsets.end();
    if (Match)
      return R.Domain;
  }
  return F.Otherwise;
}

// The probes of all families are pooled, so each family is also checked at the boundaries of the
// others, where its own answer should not change.
TEST(ForcewakeDomains, EveryFamilyAtEveryBoundary) {
  const std::vector<FamilyRules> Families = familyRules();
  // A set, because neighbouring ranges yield the same probes again and the edge arithmetic below
  // wraps onto values already here.
  std::set<uint32_t> Probes = {0, 1, 0xFFFFFFFF};
  for (const FamilyRules &F : Families)
    for (const Rule &R : F.Rules) {
      // The dwords on either side of a listed offset catch a function that treats the list as a
      // range or matches too widely.
      for (uint32_t At : R.Offsets)
        Probes.insert({At - 4, At, At + 4});
      // Unsigned wraparound is harmless here: Last + 1 of 0xFFFFFFFF becomes 0, and First - 1 of 0
      // becomes 0xFFFFFFFF, both valid probes.
      if (R.Offsets.empty())
        Probes.insert({R.First - 1, R.First, R.Last, R.Last + 1});
    }
  for (const FamilyRules &F : Families)
    for (uint32_t Offset : Probes)
      for (int32_t Op : {RegisterRead, RegisterWrite, RegisterExchange, RegisterOr})
        EXPECT_EQ(F.DomainOf(Op, Offset), expectedDomain(F, Op, Offset))
            << F.Name << " op " << Op << " offset 0x" << std::hex << Offset;
}

// The answers are written out literally instead of coming from expectedDomain, so a slip in the
// rule table or in the model can't hide here.
TEST(ForcewakeDomains, NamedCases) {
  const struct {
    int32_t (*DomainOf)(int32_t, uint32_t);
    int32_t Op;
    uint32_t Offset;
    int32_t Domain;
  } Cases[] = {
      {forcewakeDomainOfMrn, RegisterWrite, 0x2030, 0},  {forcewakeDomainOfMrn, RegisterRead, 0x2030, 2},
      {forcewakeDomainOfOrv9, RegisterRead, 0x2000, 2},  {forcewakeDomainOfOrv9, RegisterRead, 0x1000, 0},
      {forcewakeDomainOfOrv9, RegisterWrite, 0xA23C, 0}, {forcewakeDomainOfOrv9, RegisterRead, 0xA23C, 3},
      {forcewakeDomainOfOrv9, RegisterRead, 0x0, 3},     {forcewakeDomainOfTmb, RegisterRead, 0x0, 0},
      {forcewakeDomainOfPvn, RegisterWrite, 0x4000, -1}, {forcewakeDomainOfSlq, RegisterWrite, 0x2000, 0},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(C.DomainOf(C.Op, C.Offset), C.Domain) << std::hex << C.Offset;
}

// Domain n has mask bit n, so -2 gives 2 + 4 = 6 and -1 gives 2 + 4 + 8 = 14. Values outside -2 to
// 3 give an empty mask. The window code has a value for single domains only; groups, 0 and unknown
// values share code 3.
TEST(ForcewakeDomains, MasksAndWindowCodes) {
  const struct {
    int32_t Domain;
    uint32_t Mask, Code;
  } Cases[] = {{-2, 6, 3}, {-1, 14, 3}, {0, 0, 3}, {1, 2, 2}, {2, 4, 1}, {3, 8, 0}, {4, 0, 3}, {-3, 0, 3}};
  for (const auto &C : Cases) {
    EXPECT_EQ(forcewakeDomainMask(C.Domain), C.Mask) << C.Domain;
    EXPECT_EQ(windowDomainCode(C.Domain), C.Code) << C.Domain;
  }
}

/// The wake, acknowledge and release order of one access on a family.
struct AccessCase {
  const char *Name;
  uint16_t DeviceId;
  int32_t Op;
  // Length is in bytes and helps choose the mechanism: on VARDOCK and COBRIK the 4 and 8 byte
  // reads and writes below that need a domain go through the window, while the 20 and 24 byte ones
  // wake the three registers.
  uint32_t Offset, Length;
  // Register writes and forcewake file openings and closings, in order. Register reads leave no
  // event, so a read that needs no wake expects an empty list.
  Events Expected;
};

// In the window cases the control word is the domain code shifted left by 28, plus 0x01000000 for
// a read, plus the offset. Domain 2 has code 1, so reading 0x2000 gives 0x11002000; the second
// write adds the busy bit 0x80000000. An 8 byte write repeats the sequence for each dword, with
// the offset advanced by 4.
TEST_F(KestraTest, WakesAroundEachAccess) {
  // The upper half selects the bits to change and the lower half gives their new values:
  // 0x00020002 sets bit 1 and 0x00020000 clears it, leaving other bits alone.
  constexpr uint32_t AccessSet = 0x00020002, AccessClear = 0x00020000;
  const AccessCase Cases[] = {
      // Three registers: per access, each domain woken and acknowledged in
      // the order 1, 2, 3, and released in the same order.
      {"VARDOCK domain 2", qa::test::VardockId, RegisterRead, 0x2000, 20,
       {mmioWrite(0xA278, AccessSet), mmioWrite(0xA278, AccessClear)}},
      {"VARDOCK domains 1 and 2", qa::test::VardockId, RegisterRead, 0x9400, 20,
       {mmioWrite(0xA270, AccessSet), mmioWrite(0xA278, AccessSet), mmioWrite(0xA270, AccessClear),
        mmioWrite(0xA278, AccessClear)}},
      {"COBRIK domain 3", qa::test::CobrikId, RegisterRead, 0x20000, 24,
       {mmioWrite(0xA188, AccessSet), mmioWrite(0xA188, AccessClear)}},
      {"VARDOCK domain 1, or", qa::test::VardockId, RegisterOr, 0x12000, 4,
       {mmioWrite(0xA270, AccessSet), mmioWrite(0x12000, 0x01020304), mmioWrite(0xA270, AccessClear)}},
      {"VARDOCK no domain", qa::test::VardockId, RegisterRead, 0x1000, 4, {}},
      // The indirect window: the control word, then again with the busy bit.
      {"VARDOCK window read", qa::test::VardockId, RegisterRead, 0x2000, 4,
       {mmioWrite(0xF44, 0x11002000), mmioWrite(0xF44, 0x91002000)}},
      {"COBRIK window write, domain 1", qa::test::CobrikId, RegisterWrite, 0x12000, 8,
       {mmioWrite(0xF40, 0x01020304), mmioWrite(0xF44, 0x20012000), mmioWrite(0xF44, 0xA0012000),
        mmioWrite(0xF40, 0x05060708), mmioWrite(0xF44, 0x20012004), mmioWrite(0xF44, 0xA0012004)}},
      {"VARDOCK window, domain 3", qa::test::VardockId, RegisterRead, 0x20000, 4,
       {mmioWrite(0xF44, 0x01020000), mmioWrite(0xF44, 0x81020000)}},
      // The register pair: domain 2 first, no release poll.
      {"SOLMORE domain 2", qa::test::SolmoreId, RegisterRead, 0x2000, 4,
       {mmioWrite(0x1300B0, AccessSet), mmioWrite(0x1300B0, AccessClear)}},
      {"SOLMORE domain 1", qa::test::SolmoreId, RegisterRead, 0x12000, 4,
       {mmioWrite(0x1300B8, AccessSet), mmioWrite(0x1300B8, AccessClear)}},
      {"SOLMORE write", qa::test::SolmoreId, RegisterWrite, 0x12000, 4, {mmioWrite(0x12000, 0x01020304)}},
      {"PALVINE all domains", qa::test::PalvineId, RegisterRead, 0x4000, 4,
       {mmioWrite(0x1300B0, AccessSet), mmioWrite(0x1300B8, AccessSet), mmioWrite(0x1300B0, AccessClear),
        mmioWrite(0x1300B8, AccessClear)}},
      // The debugfs file, held open for the access.
      {"MIRRANT read 0x2030", qa::test::MirrantId, RegisterRead, 0x2030, 4,
       {ForcewakeFileOpened, ForcewakeFileClosed}},
      {"MIRRANT write 0x2030", qa::test::MirrantId, RegisterWrite, 0x2030, 4, {mmioWrite(0x2030, 0x01020304)}},
      {"TEMBRAL read", qa::test::TembralId, RegisterRead, 0x100, 4, {ForcewakeFileOpened, ForcewakeFileClosed}},
  };
  for (const AccessCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    useGpu(C.DeviceId);
    ASSERT_TRUE(initialize());
    kernel().setMmioRegister(0x20000, 0x600DCAFE);
    uint8_t Buffer[24];
    // Makes the little-endian dwords 0x01020304, 0x05060708 and so on: bytes 0 to 3 are 4, 3, 2, 1
    // and bytes 4 to 7 are 8, 7, 6, 5. Refilled for each case because a read stores into the
    // buffer.
    for (uint32_t I = 0; I < sizeof(Buffer); ++I)
      Buffer[I] = uint8_t(4 - I % 4 + I / 4 * 4);
    // Taking the events also empties the record, so the comparison below sees this access and
    // nothing from initialize.
    takeEvents();
    EXPECT_EQ(RegisterIO(Context, C.Op, C.Offset, Buffer, C.Length), 0);
    EXPECT_EQ(takeEvents(), C.Expected);
    EXPECT_TRUE(semaphoresFree());
    EXPECT_EQ(kernel().forcewakeFileOpenCount(), 0);
    destroy();
  }
}

// Checks the data that passes through the window, where the cases above check only the sequence of
// control words. Both offsets lie in domain 2 and are 4 bytes long.
TEST_F(KestraTest, TheWindowMovesTheRegisters) {
  ASSERT_TRUE(initialize());
  kernel().setMmioRegister(0x2000, 0xCAFEF00D);
  EXPECT_EQ(readRegister(Context, 0x2000), 0xCAFEF00Du);
  EXPECT_EQ(writeRegister(Context, 0x2004, 0x0BADBEEF), 0);
  EXPECT_EQ(kernel().mmioRegister(0x2004), 0x0BADBEEFu);
}

TEST_F(KestraTest, GlobalWakesAreCounted) {
  const struct {
    const char *Name;
    uint16_t DeviceId;
    int32_t Domain;
    Events Wake, Release;
    // Where the count is kept. On the debugfs family one file serves whichever domain is asked
    // for, so a wake of domain 1 is counted under domain 2.
    int CountedDomain;
  } Cases[] = {
      {"three registers", qa::test::VardockId, 2, {mmioWrite(0xA278, 0x00040004)},
       {mmioWrite(0xA278, 0x00040000)}, 2},
      {"register pair", qa::test::PalvineId, 1, {mmioWrite(0x1300B8, 0x00040004)},
       {mmioWrite(0x1300B8, 0x00040000)}, 1},
      {"debugfs", qa::test::TembralId, 1, {ForcewakeFileOpened}, {ForcewakeFileClosed}, 2},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Name);
    useGpu(C.DeviceId);
    ASSERT_TRUE(initialize());
    takeEvents();
    // Only the step from 0 to 1 touches the hardware, here with bit 2 (0x00040004) instead of the
    // bit 1 an access uses.
    EXPECT_EQ(acquireGlobalForcewake(Context, C.Domain), 0);
    EXPECT_EQ(takeEvents(), C.Wake);
    EXPECT_EQ(acquireGlobalForcewake(Context, C.Domain), 0);
    EXPECT_TRUE(takeEvents().empty()) << "already awake";
    EXPECT_EQ(globalCount(C.CountedDomain), 2);
    EXPECT_EQ(releaseGlobalForcewake(Context, C.Domain), 0);
    EXPECT_TRUE(takeEvents().empty()) << "still counted";
    // The count goes from 1 to 0, and this is the release that must reach the register or close
    // the file.
    EXPECT_EQ(releaseGlobalForcewake(Context, C.Domain), 0);
    EXPECT_EQ(takeEvents(), C.Release);
    EXPECT_EQ(globalCount(C.CountedDomain), 0);
    // A surplus release still reports success, but must neither write anything nor lower the
    // count.
    EXPECT_EQ(releaseGlobalForcewake(Context, C.Domain), 0);
    EXPECT_EQ(globalCount(C.CountedDomain), 0) << "never below 0";
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_TRUE(semaphoresFree());
    destroy();
  }
}

TEST_F(KestraTest, AllDomainsWakeOneByOne) {
  ASSERT_TRUE(initialize());
  // -1 expands to domains 1, 2 and 3, each with its own write and its own count.
  EXPECT_EQ(acquireGlobalForcewake(Context, -1), 0);
  const Events Wake = {mmioWrite(0xA270, 0x00040004), mmioWrite(0xA278, 0x00040004),
                       mmioWrite(0xA188, 0x00040004)};
  EXPECT_EQ(takeEvents(), Wake);
  EXPECT_EQ(globalCount(1), 1);
  EXPECT_EQ(globalCount(2), 1);
  EXPECT_EQ(globalCount(3), 1);
  // A release need not name the same group as the acquire: -2 drops domains 1 and 2 and leaves
  // domain 3 awake with its count of 1.
  EXPECT_EQ(releaseGlobalForcewake(Context, -2), 0);
  const Events Release = {mmioWrite(0xA270, 0x00040000), mmioWrite(0xA278, 0x00040000)};
  EXPECT_EQ(takeEvents(), Release);
  EXPECT_EQ(globalCount(3), 1);
}

TEST_F(KestraTest, AnAccessDuringAGlobalWakeKeepsIt) {
  // On the register mechanisms the two wakes use different bits.
  ASSERT_TRUE(initialize());
  ASSERT_EQ(acquireGlobalForcewake(Context, 2), 0);
  // Twenty bytes, so that the access wakes domain 2 through its register; a 4 byte read would use
  // the window and never touch 0xA278.
  uint8_t Buffer[20];
  EXPECT_EQ(RegisterIO(Context, RegisterRead, 0x2000, Buffer, 20), 0);
  // The access has set and cleared bit 1; the remaining 4 is bit 2, the global wake.
  EXPECT_EQ(kernel().mmioRegister(0xA278), 0x4u);
  EXPECT_EQ(kernel().mmioRegister(0x0D84), 0x4u);
  destroy();

  // On the debugfs families the access leaves the global wake's file open.
  useGpu(qa::test::MirrantId);
  ASSERT_TRUE(initialize());
  ASSERT_EQ(acquireGlobalForcewake(Context, 2), 0);
  takeEvents();
  // Offset 0x100 falls to MIRRANT's default, domain 2, so this read needs a wake. It finds the
  // file already open and must not open or close it again.
  EXPECT_EQ(readRegister(Context, 0x100), 0u);
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_EQ(kernel().forcewakeFileOpenCount(), 1);
  EXPECT_EQ(releaseGlobalForcewake(Context, 2), 0);
  EXPECT_EQ(kernel().forcewakeFileOpenCount(), 0);
}

TEST_F(KestraTest, AMissingAcknowledgeFailsTheAccess) {
  const struct {
    uint16_t DeviceId;
    // The wake register whose acknowledge is withheld.
    uint32_t Wake;
    uint32_t Offset;
    int32_t Domain;
  } Cases[] = {
      {qa::test::VardockId, 0xA278, 0x2000, 2},
      // Domain 1 unacknowledged: domain 2 is never woken.
      {qa::test::VardockId, 0xA270, 0x9400, 1},
      {qa::test::SolmoreId, 0x1300B0, 0x2000, 2},
  };
  for (const auto &C : Cases) {
    useGpu(C.DeviceId);
    kernel().withholdAcknowledge(C.Wake);
    ASSERT_TRUE(initialize());
    uint8_t Buffer[20] = {};
    CaptureStderr();
    // A failed wake must stop the access before the register is touched, and the caller sees -1.
    EXPECT_EQ(RegisterIO(Context, RegisterRead, C.Offset, Buffer, 20), -1);
    const std::string Message = GetCapturedStderr();
    char Expected[96];
    std::snprintf(Expected, sizeof(Expected), "SetSynchronization failed, register offset 0x%x not accessed\n",
                  C.Offset);
    // Searched for instead of compared whole, since other text may surround this message.
    EXPECT_NE(Message.find(Expected), std::string::npos) << Message;
    EXPECT_TRUE(semaphoresFree());
    // The wake that was never acknowledged is given back.
    const Events Writes = {mmioWrite(C.Wake, 0x00020002), mmioWrite(C.Wake, 0x00020000)};
    // The set and the clear of the one wake register are all that may appear. In the 0x9400 case
    // this also shows that 0xA278 was not written.
    EXPECT_EQ(takeEvents(), Writes);

    CaptureStderr();
    // The global path must fail too, and must not count a wake it never got.
    EXPECT_EQ(acquireGlobalForcewake(Context, C.Domain), -1);
    // Ends the capture and drops the text. GoogleTest allows one stderr capture at a time, so the
    // next round could not start its own otherwise.
    GetCapturedStderr();
    EXPECT_EQ(globalCount(C.Domain), 0);
    EXPECT_TRUE(semaphoresFree());
    destroy();
  }
}

TEST_F(KestraTest, AHalfWokenGlobalWakeTakesNothing) {
  // 0xA188 belongs to domain 3, the last to be woken, so domains 1 and 2 are already awake when
  // the failure comes and have to be undone.
  kernel().withholdAcknowledge(0xA188);
  ASSERT_TRUE(initialize());
  CaptureStderr();
  EXPECT_EQ(acquireGlobalForcewake(Context, -1), -1);
  GetCapturedStderr();
  for (int Domain = 1; Domain <= 3; ++Domain)
    EXPECT_EQ(globalCount(Domain), 0) << Domain;
  // Zero here means the wakes that did succeed were released in the registers as well as left out
  // of the counts.
  EXPECT_EQ(kernel().mmioRegister(0xA270), 0u);
  EXPECT_EQ(kernel().mmioRegister(0xA278), 0u);
}

TEST_F(KestraTest, ABusyWindowFailsTheAccess) {
  ASSERT_TRUE(initialize());
  kernel().holdWindowBusy();
  uint32_t Word = 0;
  CaptureStderr();
  EXPECT_EQ(RegisterIO(Context, RegisterRead, 0x2000, &Word, 4), -1);
  // The whole output is compared: a window timeout is reported on its own, without the
  // SetSynchronization message that a failed wake adds.
  EXPECT_EQ(GetCapturedStderr(), "E/KESTRA: windowAccess - Timed out waiting for register 0xf44");
  EXPECT_TRUE(semaphoresFree());
}

TEST_F(KestraTest, AForcewakeFileThatWillNotOpenFailsTheAccess) {
  const struct {
    sim::ForcewakeFileState State;
    // Neither message ends in a newline, so the RegisterIO text follows directly in the output
    // expected below.
    const char *Message;
  } Cases[] = {
      {sim::ForcewakeFileState::OpenFails,
       "E/KESTRA: OpenForcewake_Orv7_5 - Unable to open /sys/kernel/debug/dri/0/m407_forcewake_user:  Device "
       "or resource busy"},
      {sim::ForcewakeFileState::Missing,
       "E/KESTRA: OpenForcewake_Orv7_5 - FW file /sys/kernel/debug/dri/0/m407_forcewake_user doesn't exist"},
  };
  for (const auto &C : Cases) {
    useGpu(qa::test::MirrantId);
    ASSERT_TRUE(initialize());
    // Set after initialize, so the failure is first met by the access itself.
    kernel().setForcewakeFile(C.State);
    uint32_t Word = 0;
    CaptureStderr();
    // It has to be a read: a MIRRANT write to 0x2030 needs no domain and would never open the
    // file.
    EXPECT_EQ(RegisterIO(Context, RegisterRead, 0x2030, &Word, 4), -1);
    EXPECT_EQ(GetCapturedStderr(), std::string(C.Message) +
                                       "E/KESTRA: RegisterIO - SetSynchronization failed, register offset "
                                       "0x2030 not accessed\n");
    EXPECT_TRUE(semaphoresFree());
    CaptureStderr();
    EXPECT_EQ(acquireGlobalForcewake(Context, 2), -1);
    // The global path reports the opening failure alone; the second message comes from RegisterIO.
    EXPECT_EQ(GetCapturedStderr(), C.Message);
    EXPECT_EQ(globalCount(2), 0);
    destroy();
  }
}

// Destroy must undo what this context still holds, however often it was acquired: domain 2 is
// taken twice but expects a single release write. On TEMBRAL all three wakes share one file, hence
// one closing.
TEST_F(KestraTest, DestroyGivesBackThisProcessesWakes) {
  const struct {
    uint16_t DeviceId;
    Events Release;
  } Cases[] = {
      {qa::test::VardockId, {mmioWrite(0xA270, 0x00040000), mmioWrite(0xA278, 0x00040000)}},
      {qa::test::SolmoreId, {mmioWrite(0x1300B8, 0x00040000), mmioWrite(0x1300B0, 0x00040000)}},
      {qa::test::TembralId, {ForcewakeFileClosed}},
  };
  for (const auto &C : Cases) {
    useGpu(C.DeviceId);
    ASSERT_TRUE(initialize());
    ASSERT_EQ(acquireGlobalForcewake(Context, 1), 0);
    ASSERT_EQ(acquireGlobalForcewake(Context, 2), 0);
    ASSERT_EQ(acquireGlobalForcewake(Context, 2), 0);
    // Drops the events of the acquires, leaving those of destroy to compare.
    takeEvents();
    destroy();
    EXPECT_EQ(takeEvents(), C.Release);
    // The counts are read after destroy, so a wake left counted there would show up here.
    for (int Domain = 1; Domain <= 3; ++Domain)
      EXPECT_EQ(globalCount(Domain), 0) << Domain;
    EXPECT_TRUE(semaphoresFree());
  }
}

} // namespace
