//===- tests/device/SkuWaTablesTest.cpp - SKU and workaround tables -------===//

#include "device/DeviceIdentity.h"
#include "device/FlagTableData.h"
#include "device/GtSystemInfo.h"
#include "device/Platform.h"
#include "device/SkuWaTables.h"

#include "tests/support/SimulatedDevice.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

namespace {

using namespace qa;
using qa::sim::SimulatedGpu;
using SkuWaTest = qa::test::SimulatedDevice;

// One recorded call of an initialiser pair: the inputs, then the expected SKU and workaround
// tables as lowercase hex dumps. The rows are filled in by position, so the order of the members
// has to match the included data.
struct GoldenCase {
  InitColumn Column;
  uint16_t DeviceId;
  PlatformType Type;
  GtType Gt;
  int32_t CpuCoreCount;
  uint16_t RevisionId;
  int32_t DeviceClass;
  uint8_t EnableMaskA;
  const char *Sku;
  const char *Wa;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to describe a failing
// parameter. The stream goes back to decimal after the device id, so that the revision and the
// other numbers aren't printed in hex.
void PrintTo(const GoldenCase &C, std::ostream *Os) {
  *Os << "initialiser " << C.Column << ", device " << std::hex << C.DeviceId << std::dec
      << ", revision " << C.RevisionId << ", GT " << C.Gt << ", cores " << C.CpuCoreCount;
}

const GoldenCase GoldenCases[] = {
#include "tests/device/SkuWaGolden.inc"
};

// The initialisers of one column. The workaround initialisers come in two signatures, and each row
// sets exactly one of the two pointers, which the test uses to choose the call.
struct InitFns {
  void (*Sku)(SkuFeatureTable &, SkuInitInfo &);
  void (*WaByRevision)(WaTable &, const SkuFeatureTable &, uint16_t, uint16_t);
  void (*WaByInfo)(WaTable &, const SkuFeatureTable &, const WaInitInfo &);
};

// Indexed by GoldenCase::Column, so the rows must keep the order of InitColumn. A column without a
// row here would hold null pointers.
const InitFns Initialisers[NumInitColumns] = {
    {initSkuTableDWKDesktop, initWaTableDWKDesktop, nullptr},
    {initSkuTableDWKMobile, initWaTableDWKMobile, nullptr},
    {initSkuTableSLQ, initWaTableSLQ, nullptr},
    {initSkuTableTMBDesktop, initWaTableTMBDesktop, nullptr},
    {initSkuTableTMBMobile, initWaTableTMBMobile, nullptr},
    {initSkuTableMRN, nullptr, initWaTableMRN},
    {initSkuTablePVN, nullptr, initWaTablePVN},
    {initSkuTableVDK, nullptr, initWaTableVDK},
    {initSkuTableCBK, nullptr, initWaTableCBK},
    {initSkuTableLNM, nullptr, initWaTableLNM},
    {initSkuTableHZT, nullptr, initWaTableHZT},
    {initSkuTablePYN, nullptr, initWaTablePYN},
};

// Two digits for each byte, with a leading zero where needed: 0x05 becomes 05. diff() depends on
// this fixed width to turn a text position into a byte number.
std::string hex(const uint8_t *Bytes, size_t N) {
  std::string S;
  char Buf[3];
  for (size_t I = 0; I < N; ++I) {
    std::snprintf(Buf, sizeof(Buf), "%02x", Bytes[I]);
    S += Buf;
  }
  return S;
}

/// Names the bytes where two hex dumps differ, for a readable failure.
std::string diff(const std::string &Expected, const std::string &Actual) {
  std::string Out;
  // Steps through both dumps one byte at a time, so text position 6 is byte 3. It stops at the end
  // of the shorter dump, and equal dumps give an empty string.
  for (size_t I = 0; I + 1 < Expected.size() && I + 1 < Actual.size(); I += 2)
    if (Expected.compare(I, 2, Actual, I, 2) != 0)
      Out += " byte " + std::to_string(I / 2) + ": expected " + Expected.substr(I, 2) +
             " got " + Actual.substr(I, 2) + ";";
  return Out;
}

class GoldenTables : public ::testing::TestWithParam<GoldenCase> {};

// Calls the initialisers directly, without a device, so a row depends on its own inputs alone. All
// other fields stay zero, and the complete tables are compared, so a bit set by mistake fails as
// surely as one that is absent.
TEST_P(GoldenTables, InitialisersMatch) {
  const GoldenCase &C = GetParam();
  GtSystemInfo Info = {};
  Info.EnableMaskA = C.EnableMaskA;
  // Zeroed storage for the two pointers in the input record. It has to live until the initialisers
  // have run.
  uint8_t Flags[4] = {}, Block[16] = {};
  SkuInitInfo In = {};
  In.deviceId = C.DeviceId;
  In.revisionId = C.RevisionId;
  In.optionFlags = Flags;
  In.optionBlock = Block;
  // The entry is used directly, so each golden device id has to be in the device id table.
  In.deviceTableValue = findDeviceIdEntry(C.DeviceId)->SelectionValue;
  In.gtType = C.Gt;
  In.gtSystemInfo = &Info;
  In.cpuCoreCount = C.CpuCoreCount;
  In.deviceClass = C.DeviceClass;
  In.platformType = C.Type;
  SkuFeatureTable Sku = {};
  WaTable Wa = {};
  const InitFns &F = Initialisers[C.Column];
  // The SKU table has to be filled first, because both kinds of workaround initialiser take it as
  // input.
  F.Sku(Sku, In);
  if (F.WaByRevision) {
    F.WaByRevision(Wa, Sku, C.RevisionId, 0);
  } else {
    WaInitInfo WaIn = {};
    WaIn.revisionId = C.RevisionId;
    WaIn.platformType = uint32_t(C.Type);
    WaIn.gtSystemInfo = &Info;
    F.WaByInfo(Wa, Sku, WaIn);
  }
  const std::string SkuHex = hex(Sku.Bytes, sizeof(Sku.Bytes));
  const std::string WaHex = hex(Wa.Bytes, sizeof(Wa.Bytes));
  EXPECT_EQ(SkuHex, C.Sku) << "SKU" << diff(C.Sku, SkuHex);
  EXPECT_EQ(WaHex, C.Wa) << "WA" << diff(C.Wa, WaHex);
}

INSTANTIATE_TEST_SUITE_P(Platforms, GoldenTables, ::testing::ValuesIn(GoldenCases),
                         [](const auto &Info) {
                           char Name[64];
                           // Test names must be unique and may hold letters, digits and
                           // underscores only. The index keeps rows apart that share a device and
                           // revision: index 3 with device 0x6B12 and revision 2 gives
                           // Case3_6B12_rev2.
                           std::snprintf(Name, sizeof(Name), "Case%zu_%04X_rev%u", Info.index,
                                         Info.param.DeviceId, Info.param.RevisionId);
                           return std::string(Name);
                         });

// The cases sit at the ends of the revision ranges. Revisions 8 to 15 and 128 to 143 share index
// 2, for example, and 48 to 55 give 5. A revision outside the ranges comes back unchanged, such as
// 56 or 208.
TEST(PalvineStepping, Index) {
  const struct {
    uint16_t Rev;
    uint32_t Index;
  } Cases[] = {{0, 0},  {3, 0},    {4, 1},    {7, 1},    {8, 2},    {15, 2},  {128, 2},
               {143, 2}, {16, 3},  {31, 3},   {144, 3},  {159, 3},  {32, 4},  {47, 4},
               {160, 4}, {175, 4}, {48, 5},   {55, 5},   {56, 56},  {63, 63}, {64, 6},
               {79, 6},  {192, 6}, {207, 6},  {80, 80},  {127, 127}, {176, 176}, {208, 208}};
  for (const auto &C : Cases)
    EXPECT_EQ(palvineSteppingIndex(C.Rev), C.Index) << C.Rev;
}

/// Runs the whole selection on the simulated device.
class Selection : public SkuWaTest {
protected:
  // Opens the device, identifies the platform, gathers the GT information and then fills the
  // tables, in that order because each step needs the one before. The first failing step's code is
  // returned; 1000 stands for a device that couldn't be opened, apart from the negative codes the
  // tests expect. PlatformOut is written once the GT step has succeeded, even if the tables then
  // fail.
  int run(const SimulatedGpu &Gpu, PLATFORM *PlatformOut = nullptr) {
    if (openDevice(Gpu) < 0)
      return 1000;
    PLATFORM P = {};
    if (int R = identifyPlatform(Fd, P))
      return R;
    Info = GtSystemInfo{};
    // The GT step prints to stdout when it refuses a GT type. The text is captured and dropped
    // here, since run() reports by its result.
    testing::internal::CaptureStdout();
    const int GtResult = initGtSystemInfo(Fd, P, Info);
    testing::internal::GetCapturedStdout();
    if (GtResult)
      return GtResult;
    if (PlatformOut)
      *PlatformOut = P;
    // Tests call run() repeatedly, so the tables are cleared to keep bits of an earlier GPU out of
    // the next check. A run that fails before this point leaves the old tables in place.
    Sku = SkuFeatureTable{};
    Wa = WaTable{};
    return initSkuWaTables(Fd, P, Info, Sku, Wa);
  }

  static SimulatedGpu gpu(uint16_t DeviceId, uint16_t RevisionId = 0) {
    SimulatedGpu Gpu;
    Gpu.DeviceId = DeviceId;
    Gpu.RevisionId = RevisionId;
    return Gpu;
  }

  GtSystemInfo Info;
  SkuFeatureTable Sku;
  WaTable Wa;
};

// These bits switch together, so the test expects the same answer for each of them.
const SkuBit GatedBits[] = {FtrBit29_4, FtrBit29_5, FtrGpGpuMidThreadLevelPreempt, FtrBit29_7,
                            FtrBit30_0, FtrBit30_1, FtrBit30_4};

TEST_F(Selection, PrivateParameterGatesPreemptionBits) {
  // The gated bits need bit 0 of the answer: 3 turns them on for PYRRIN and 2 doesn't. MIRRANT
  // keeps them off even with answer 1. FtrBit30_2 is expected for PYRRIN with answer 3, but not
  // for VARDOCK with answer 1.
  const struct {
    uint16_t DeviceId;
    int32_t Answer;
    bool Gated, Bit30_2;
  } Cases[] = {
      {0x6B12, 0, false, false}, // VARDOCK, render core 12
      {0x6B12, 1, true, false},
      {0x6502, 3, true, true},   // PYRRIN, render core 13
      {0x6502, 2, false, false}, // bit 0 only
      {0x6A0A, 1, false, false}, // MIRRANT, render core 11
  };
  for (const auto &C : Cases) {
    SimulatedGpu Gpu = gpu(C.DeviceId);
    Gpu.Param2054 = C.Answer;
    ASSERT_EQ(run(Gpu), 0) << std::hex << C.DeviceId;
    for (SkuBit B : GatedBits)
      EXPECT_EQ(Sku.has(B), C.Gated) << std::hex << C.DeviceId << " bit " << int(B.Byte) << "."
                                     << int(B.Bit);
    EXPECT_EQ(Sku.has(FtrBit30_2), C.Bit30_2) << std::hex << C.DeviceId;
    EXPECT_FALSE(Sku.has(FtrBit30_3));
  }
  // A refused query reads as 0.
  SimulatedGpu Gpu = gpu(0x6B12);
  // An answer of 1 would turn the gated bits on, so finding them off below shows that the refusal
  // was taken as 0.
  Gpu.Param2054 = 1;
  kernel().setGpu(Gpu);
  if (openDevice(Gpu) >= 0) {
    // run() opens the device itself and leaves no room for this call between opening and querying,
    // which is why its steps are repeated here.
    kernel().failParam(Param2054);
    PLATFORM P = {};
    ASSERT_EQ(identifyPlatform(Fd, P), 0);
    GtSystemInfo G = {};
    ASSERT_EQ(initGtSystemInfo(Fd, P, G), 0);
    SkuFeatureTable S = {};
    WaTable W = {};
    ASSERT_EQ(initSkuWaTables(Fd, P, G, S, W), 0);
    EXPECT_FALSE(S.has(FtrGpGpuMidThreadLevelPreempt));
  }
}

TEST_F(Selection, DeviceIdAndCacheBits) {
  ASSERT_EQ(run(gpu(0x682A)), 0);
  EXPECT_TRUE(Sku.has(FtrBit32_5));
  for (uint16_t Id : {uint16_t(0x6812), uint16_t(0x6816), uint16_t(0x6822), uint16_t(0x6826)}) {
    ASSERT_EQ(run(gpu(Id)), 0);
    EXPECT_TRUE(Sku.has(FtrBit32_5)) << std::hex << Id;
  }
  ASSERT_EQ(run(gpu(0x6312)), 0);
  EXPECT_FALSE(Sku.has(FtrBit32_5));

  // The same device is run with and without a value in the L4 cache register, so FtrBit32_4
  // follows the register and not the device id.
  SimulatedGpu WithL4 = gpu(0x6B12);
  WithL4.Registers[L4CacheRegister] = 0x21B;
  ASSERT_EQ(run(WithL4), 0);
  EXPECT_TRUE(Sku.has(FtrBit32_4));
  ASSERT_EQ(run(gpu(0x6B12)), 0);
  EXPECT_FALSE(Sku.has(FtrBit32_4));
}

TEST_F(Selection, Parameter37) {
  SimulatedGpu Gpu = gpu(0x6B12);
  // A negative value comes back as the result of the whole selection. Of the others, 2 leaves
  // FtrBit31_1 clear and 3 sets it, so being non-zero isn't enough.
  Gpu.Param37 = -5;
  EXPECT_EQ(run(Gpu), -5);
  Gpu.Param37 = 2;
  ASSERT_EQ(run(Gpu), 0);
  EXPECT_FALSE(Sku.has(FtrBit31_1));
  Gpu.Param37 = 3;
  ASSERT_EQ(run(Gpu), 0);
  EXPECT_TRUE(Sku.has(FtrBit31_1));
  // PALVINE leaves the bit alone and never asks.
  SimulatedGpu Palvine = gpu(0x6DB0);
  // The value that fails the selection above has no effect here, which shows that the parameter
  // isn't read.
  Palvine.Param37 = -5;
  EXPECT_EQ(run(Palvine), 0);
}

TEST_F(Selection, PooledEus) {
  // PooledBit is checked even where the result is an error, because the bit is set before the
  // check that fails. With 12 EUs on 2 subslices a pooled value of 0 gives -61 at revision 5, but
  // at revision 9 it succeeds with the bit clear.
  const struct {
    uint16_t Rev;
    int32_t Eus, Subslices, Pooled;
    bool FailPooled;
    int Result;
    bool PooledBit;
  } Cases[] = {
      {0, 18, 3, 0, false, 0, false},
      {0, 18, 3, 1, false, 0, true},
      {0, 18, 3, 0, true, 0, true},  // a refused query counts as non-zero
      {5, 12, 2, 0, false, -61, true},
      {5, 12, 2, 7, false, 0, true},
      {9, 12, 2, 0, false, 0, false},
      {9, 24, 3, 1, false, -19, true},
  };
  for (const auto &C : Cases) {
    SimulatedGpu Gpu = gpu(0x7084, C.Rev);
    Gpu.EuTotal = C.Eus;
    Gpu.SubsliceTotal = C.Subslices;
    Gpu.PooledEu = C.Pooled;
    Gpu.MinEuInPool = 3;
    ASSERT_GE(openDevice(Gpu), 0);
    // The refusal is set up once the device is open and before the tables are built, so the steps
    // of run() are written out again.
    if (C.FailPooled)
      kernel().failParam(ParamPooledEu);
    PLATFORM P = {};
    ASSERT_EQ(identifyPlatform(Fd, P), 0);
    GtSystemInfo G = {};
    ASSERT_EQ(initGtSystemInfo(Fd, P, G), 0);
    SkuFeatureTable S = {};
    WaTable W = {};
    EXPECT_EQ(initSkuWaTables(Fd, P, G, S, W), C.Result) << C.Eus << " EUs rev " << C.Rev;
    EXPECT_EQ(S.has(FtrPooledEuEnabled), C.PooledBit) << C.Eus << " EUs rev " << C.Rev;
    // This workaround depends on the revision alone: set for 0 and 5, clear for 9, whatever the
    // outcome of the pooled-EU check.
    EXPECT_EQ(W.has(WaBit17_4), C.Rev < 9);
  }
}

// The pooled-EU check fails with -61 here, as in the table above, but selection goes on to
// parameter 37 before it returns. A negative answer there takes the place of -61, while an answer
// of 0 lets -61 through.
TEST_F(Selection, PooledEuFailureStillAppliesParameter37) {
  SimulatedGpu Gpu = gpu(0x7084, 5);
  Gpu.EuTotal = 12;
  Gpu.SubsliceTotal = 2;
  Gpu.Param37 = -7;
  EXPECT_EQ(run(Gpu), -7) << "a negative parameter 37 replaces -61";
  Gpu.Param37 = 0;
  EXPECT_EQ(run(Gpu), -61);
  EXPECT_FALSE(Sku.has(FtrBit31_1)) << "parameter 37 still ran";
  EXPECT_FALSE(Sku.has(FtrGpGpuMidThreadLevelPreempt) || Sku.has(FtrBit32_4) ||
               Sku.has(FtrBit30_3))
      << "the corrections after the pooled-EU check do not run";
}

TEST_F(Selection, RejectedFamiliesAndTypes) {
  EXPECT_EQ(run(gpu(0x6E84)), -38) << "DRAVEL has no initialiser pair";
  // run() cleared the tables just before the call, so a zero byte means that nothing was written.
  EXPECT_EQ(Sku.Bytes[1], 0) << "neither table is touched";
  PLATFORM P = {};
  GtSystemInfo G = {};
  // Supplies a valid platform record and leaves the device open for the direct calls below, which
  // then alter the record.
  ASSERT_EQ(run(gpu(0x6302), &P), 0);
  P.ePlatformType = PLATFORM_TABLET;
  SkuFeatureTable S = {};
  WaTable W = {};
  EXPECT_EQ(initSkuWaTables(Fd, P, G, S, W), -38);
  // Restores the platform type, so that the unknown device id is the cause of the -19 that
  // follows.
  P.ePlatformType = PLATFORM_DESKTOP;
  P.usDeviceID = 0x1234;
  EXPECT_EQ(initSkuWaTables(Fd, P, G, S, W), -19);
  // Going through run(), this id is already refused by the GT step. Calling initSkuWaTables()
  // directly is what lets the test reach the table selection with it.
  P.usDeviceID = 0x6400;
  P.eProductFamily = PRODUCT_VARDOCK;
  EXPECT_EQ(initSkuWaTables(Fd, P, G, S, W), 0) << "0x6400 skips the table search";
}

// Runs the selection for each entry of the device id table. The GT step comes first, so a product
// or GT type it refuses gives -19, whereas DRAVEL passes it and fails with -38 for want of an
// initialiser pair.
TEST_F(Selection, EveryTableDeviceWithAGtRoutineSucceeds) {
  unsigned Succeeded = 0;
  for (unsigned I = 0; I < NumDeviceIds; ++I) {
    const DeviceIdEntry &E = DeviceIdTable[I];
    SimulatedGpu Gpu = gpu(E.DeviceId);
    if (E.Product == PRODUCT_COBRIK)
      Gpu.EuTotal = E.Gt == GTTYPE_GTA ? 18 : 12; // GTA devices refuse other counts
    const int Result = run(Gpu);
    const bool NoGtRoutine = E.Product == PRODUCT_DORNWICK;
    const bool UnsupportedGt =
        (E.Product == PRODUCT_VARDOCK && E.Gt == GTTYPE_GT0) ||
        (E.Product == PRODUCT_MIRRANT && (E.Gt == GTTYPE_GT0 || E.Gt == GTTYPE_GT4));
    const int Expected = NoGtRoutine || UnsupportedGt ? -19 : E.Product == PRODUCT_DRAVEL ? -38 : 0;
    EXPECT_EQ(Result, Expected) << std::hex << E.DeviceId;
    Succeeded += Result == 0;
  }
  // 159 entries less 16 refused ones leave 143. The fixed count catches entries added or dropped,
  // which the expectations in the loop would accept, so it has to change along with the table.
  EXPECT_EQ(Succeeded, 159u - 10 - 2 - 2 - 2);
}

TEST_F(Selection, FailedIdentificationIsReportedNotFatal) {
  ASSERT_GE(openDevice(gpu(0x6E84)), 0);
  DeviceIdentity Id;
  testing::internal::CaptureStdout();
  EXPECT_EQ(identifyDevice(Fd, Id), -38);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Fatal error - unsuccesfull Sku/Wa initialization");
  // The platform record is filled in although the call failed, so a caller can still tell which
  // product was refused.
  EXPECT_EQ(Id.Platform.eProductFamily, PRODUCT_DRAVEL);

  ASSERT_GE(openDevice(gpu(0x6400)), 0);
  testing::internal::CaptureStdout();
  // Two lines are expected, as the GT step prints its own reason before the general message.
  EXPECT_EQ(identifyDevice(Fd, Id), -19);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error:Unsupported VDK GT.\nFatal error - unsuccesfull Sku/Wa initialization");

  ASSERT_GE(openDevice(gpu(0x6B12, 3)), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(identifyDevice(Fd, Id), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Id.Platform.usRevId, 3);
  // The unary plus passes a copy of the value to the macro and not a reference to the member.
  EXPECT_EQ(+Id.GtInfo.EUCount, 24u);
  EXPECT_TRUE(Id.Sku.has(FtrGT2));
  EXPECT_TRUE(Id.Wa.has(WaBit0_0));
}

} // namespace
