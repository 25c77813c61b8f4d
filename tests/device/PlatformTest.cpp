//===- tests/device/PlatformTest.cpp - Platform identification ------------===//

#include "device/DrmLibrary.h"
#include "device/Platform.h"

#include "tests/support/SimulatedDevice.h"

#include <cstring>
#include <set>
#include <unistd.h>

namespace {

using namespace qa;
using qa::sim::SimulatedGpu;
using IdentifyTest = qa::test::SimulatedDevice;

// Checks how the device id and revision reported by the simulated kernel become a platform record,
// and what the related queries return when the kernel refuses them. Tests describe a SimulatedGpu,
// open it through the fixture and pass the descriptor to the function under test; the id table,
// the cache decoding and the processor count need no GPU. Refusals are set after opening, so one
// descriptor can show both the answered and the refused case. Several tests fill the record with
// 0xAB first, to tell a field that was written from one left alone.
SimulatedGpu gpuWithId(uint16_t DeviceId, uint16_t RevisionId = 0) {
  SimulatedGpu Gpu;
  Gpu.DeviceId = DeviceId;
  Gpu.RevisionId = RevisionId;
  return Gpu;
}

TEST(DeviceIdTable, RowsPerFamily) {
  // Rows per product family, and how many of them carry selection value 9.
  const struct {
    ProductFamily Family;
    unsigned Rows, Nines;
  } Families[] = {
      {PRODUCT_VARDOCK, 32, 6}, {PRODUCT_COBRIK, 8, 8},  {PRODUCT_LUNMERE, 22, 11},
      {PRODUCT_HESTORA, 1, 1},  {PRODUCT_MIRRANT, 29, 7}, {PRODUCT_PALVINE, 4, 4},
      {PRODUCT_TEMBRAL, 30, 0}, {PRODUCT_DORNWICK, 10, 0}, {PRODUCT_SOLMORE, 2, 0},
      {PRODUCT_PYRRIN, 19, 11}, {PRODUCT_DRAVEL, 2, 2},
  };
  // The family rows above also add up to 159, so once each family's count matches, no row can
  // belong to a family that is not listed.
  ASSERT_EQ(NumDeviceIds, 159u);
  // The array has one more entry than NumDeviceIds counts, and its device id of 0 marks the end.
  EXPECT_EQ(DeviceIdTable[NumDeviceIds].DeviceId, 0);
  std::set<uint16_t> Ids;
  for (unsigned I = 0; I < NumDeviceIds; ++I) {
    const DeviceIdEntry &E = DeviceIdTable[I];
    // insert reports false for an id already in the set, so a duplicate row fails here and its id
    // is printed.
    EXPECT_TRUE(Ids.insert(E.DeviceId).second) << std::hex << E.DeviceId;
    EXPECT_TRUE(E.SelectionValue == 0 || E.SelectionValue == 9);
    EXPECT_EQ(E.Zero, 0);
  }
  for (const auto &F : Families) {
    unsigned Rows = 0, Nines = 0;
    for (unsigned I = 0; I < NumDeviceIds; ++I) {
      if (DeviceIdTable[I].Product != F.Family)
        continue;
      ++Rows;
      Nines += DeviceIdTable[I].SelectionValue == 9;
    }
    EXPECT_EQ(Rows, F.Rows) << "family " << F.Family;
    EXPECT_EQ(Nines, F.Nines) << "family " << F.Family;
  }
  // The first and last rows are pinned by id, as the counts above would not notice rows that
  // changed places.
  EXPECT_EQ(DeviceIdTable[0].DeviceId, 0x6400) << "the rows keep their order";
  EXPECT_EQ(DeviceIdTable[NumDeviceIds - 1].DeviceId, 0x6E85);
}

TEST_F(IdentifyTest, DevicesOfEveryFamily) {
  const struct {
    uint16_t Id;
    ProductFamily Family;
    PlatformType Type;
    // Display and render families are compared separately because they can differ: 0x6DB2 pairs a
    // CORE_ORV5 display with a CORE_ORV8 render core.
    CoreFamily Display, Render;
    GtType Gt;
  } Cases[] = {
      {0x6400, PRODUCT_VARDOCK, PLATFORM_DESKTOP, CORE_ORV9, CORE_ORV9, GTTYPE_GT0},
      {0x6B17, PRODUCT_VARDOCK, PLATFORM_DESKTOP, CORE_ORV9, CORE_ORV9, GTTYPE_GT1_5},
      {0x6B27, PRODUCT_VARDOCK, PLATFORM_MOBILE, CORE_ORV9, CORE_ORV9, GTTYPE_GT3},
      {0xFFFF, PRODUCT_VARDOCK, PLATFORM_MOBILE, CORE_ORV9, CORE_ORV9, GTTYPE_GT0},
      {0x7105, PRODUCT_VARDOCK, PLATFORM_MOBILE, CORE_ORV9, CORE_ORV9, GTTYPE_GT2},
      {0x7106, PRODUCT_COBRIK, PLATFORM_MOBILE, CORE_ORV9, CORE_ORV9, GTTYPE_GTA},
      {0x7107, PRODUCT_COBRIK, PLATFORM_MOBILE, CORE_ORV9, CORE_ORV9, GTTYPE_GTC},
      {0x7108, PRODUCT_COBRIK, PLATFORM_MOBILE, CORE_ORV9_NEXT, CORE_ORV9, GTTYPE_GTX},
      {0x6F13, PRODUCT_LUNMERE, PLATFORM_DESKTOP, CORE_ORV9, CORE_ORV9, GTTYPE_GT1_5},
      {0x6F3A, PRODUCT_LUNMERE, PLATFORM_DESKTOP, CORE_ORV9, CORE_ORV9, GTTYPE_GT4},
      {0x7210, PRODUCT_HESTORA, PLATFORM_MOBILE, CORE_ORV9_NEXT, CORE_ORV9, GTTYPE_GTA},
      {0x66D0, PRODUCT_MIRRANT, PLATFORM_DESKTOP, CORE_ORV7_5, CORE_ORV8, GTTYPE_GT0},
      {0x6A2B, PRODUCT_MIRRANT, PLATFORM_MOBILE, CORE_ORV7_5, CORE_ORV8, GTTYPE_GT3},
      {0x66D4, PRODUCT_MIRRANT, PLATFORM_DESKTOP, CORE_ORV7_5, CORE_ORV8, GTTYPE_GT4},
      {0x6DB2, PRODUCT_PALVINE, PLATFORM_MOBILE, CORE_ORV5, CORE_ORV8, GTTYPE_GT1},
      {0x6302, PRODUCT_TEMBRAL, PLATFORM_DESKTOP, CORE_ORV7_5, CORE_ORV7_5, GTTYPE_GT1},
      {0x652E, PRODUCT_TEMBRAL, PLATFORM_MOBILE, CORE_ORV7_5, CORE_ORV7_5, GTTYPE_GT3},
      {0x631B, PRODUCT_TEMBRAL, PLATFORM_DESKTOP, CORE_ORV7_5, CORE_ORV7_5, GTTYPE_GT2},
      {0x6252, PRODUCT_DORNWICK, PLATFORM_DESKTOP, CORE_ORV7, CORE_ORV7, GTTYPE_GT2_FUSED_TO_GT1_6},
      {0x6286, PRODUCT_DORNWICK, PLATFORM_MOBILE, CORE_ORV7, CORE_ORV7, GTTYPE_GT2},
      {0x6931, PRODUCT_SOLMORE, PLATFORM_MOBILE, CORE_ORV5, CORE_ORV7, GTTYPE_UNDEFINED},
      {0xDEAD, PRODUCT_PYRRIN, PLATFORM_DESKTOP, CORE_ORV9_NEXT, CORE_ORV9_NEXT, GTTYPE_GT0},
      {0x6500, PRODUCT_PYRRIN, PLATFORM_DESKTOP, CORE_ORV9_NEXT, CORE_ORV9_NEXT, GTTYPE_GT2_5},
      {0x7062, PRODUCT_PYRRIN, PLATFORM_MOBILE, CORE_ORV9_NEXT, CORE_ORV9_NEXT, GTTYPE_UNDEFINED},
      {0x7045, PRODUCT_PYRRIN, PLATFORM_DESKTOP, CORE_ORV9_NEXT, CORE_ORV9_NEXT, GTTYPE_UNDEFINED},
      {0x6E85, PRODUCT_DRAVEL, PLATFORM_MOBILE, CORE_ORV9_NEXT, CORE_ORV9, GTTYPE_GTA},
  };
  for (const auto &C : Cases) {
    // Revision 7 differs from the fallback of 4 used when the kernel refuses the revision, so
    // usRevId shows that the kernel's answer was taken.
    ASSERT_GE(openDevice(gpuWithId(C.Id, 7)), 0);
    PLATFORM P;
    std::memset(&P, 0xAB, sizeof(P));
    ASSERT_EQ(identifyPlatform(Fd, P), 0) << std::hex << C.Id;
    EXPECT_EQ(P.eProductFamily, C.Family) << std::hex << C.Id;
    EXPECT_EQ(P.ePlatformType, C.Type) << std::hex << C.Id;
    EXPECT_EQ(P.eDisplayCoreFamily, C.Display) << std::hex << C.Id;
    EXPECT_EQ(P.eRenderCoreFamily, C.Render) << std::hex << C.Id;
    EXPECT_EQ(P.eGTType, C.Gt) << std::hex << C.Id;
    EXPECT_EQ(P.usDeviceID, C.Id);
    EXPECT_EQ(P.usRevId, 7);
    // The PCH fields held the 0xAB pattern before the call, so a zero here shows that
    // identifyPlatform writes them.
    EXPECT_EQ(P.ePCHProductFamily, 0);
    EXPECT_EQ(P.usDeviceID_PCH, 0);
    EXPECT_EQ(P.usRevId_PCH, 0);
  }
}

TEST_F(IdentifyTest, UnknownDeviceIds) {
  for (uint16_t Id : {uint16_t(0x1234), uint16_t(0x6405), uint16_t(0x0D2E)}) {
    ASSERT_GE(openDevice(gpuWithId(Id, 3)), 0);
    PLATFORM P;
    std::memset(&P, 0xAB, sizeof(P));
    // An unknown id is an error, yet the record is still filled in: the id and revision come from
    // the kernel, and the classification fields get their unknown or undefined values. Callers can
    // therefore report which device was turned down.
    EXPECT_EQ(identifyPlatform(Fd, P), -19);
    EXPECT_EQ(P.usDeviceID, Id);
    EXPECT_EQ(P.usRevId, 3);
    EXPECT_EQ(P.eGTType, GTTYPE_UNDEFINED);
    EXPECT_EQ(P.eProductFamily, PRODUCT_UNKNOWN);
    EXPECT_EQ(P.ePlatformType, PLATFORM_NONE);
    EXPECT_EQ(P.eRenderCoreFamily, CORE_UNKNOWN);
  }
}

TEST_F(IdentifyTest, RefusedDeviceIdIsNoDevice) {
  ASSERT_GE(openDevice(gpuWithId(0x6B12)), 0);
  kernel().failParam(ParamDeviceId);
  PLATFORM P;
  std::memset(&P, 0xAB, sizeof(P));
  // An id that cannot be read gives -6, distinct from the -19 for an id that was read but is
  // unknown. Here the function returns before it writes to the record.
  EXPECT_EQ(identifyPlatform(Fd, P), -6);
  EXPECT_EQ(P.usDeviceID, 0xABAB) << "the record stays untouched";
  // A device id whose low 16 bits are zero is no device either.
  ASSERT_GE(openDevice(gpuWithId(0)), 0);
  EXPECT_EQ(identifyPlatform(Fd, P), -6);
}

TEST_F(IdentifyTest, RefusedRevisionFallsBackToFour) {
  ASSERT_GE(openDevice(gpuWithId(0x6B12, 9)), 0);
  // The GPU reports revision 9, so the 4 expected below can only be the fallback. A refused
  // revision does not stop identification, unlike a refused device id.
  kernel().failParam(ParamRevisionId);
  PLATFORM P = {};
  EXPECT_EQ(identifyPlatform(Fd, P), 0);
  EXPECT_EQ(P.usRevId, 4);
  EXPECT_EQ(P.eProductFamily, PRODUCT_VARDOCK);
}

TEST_F(IdentifyTest, QueryFallbacks) {
  SimulatedGpu Gpu;
  Gpu.EuTotal = 18;
  Gpu.SubsliceTotal = 3;
  Gpu.PooledEu = 5;
  Gpu.MinEuInPool = 6;
  Gpu.Param37 = 3;
  Gpu.Param2054 = 1;
  ASSERT_GE(openDevice(Gpu), 0);
  EXPECT_EQ(queryEuTotal(Fd), 18);
  EXPECT_EQ(querySubsliceTotal(Fd), 3);
  EXPECT_EQ(queryPooledEu(Fd), 1) << "any non-zero answer reads as 1";
  EXPECT_EQ(queryMinEuInPool(Fd), 6);
  EXPECT_EQ(queryParam37(Fd), 3);
  EXPECT_EQ(queryParam2054(Fd), 1);
  // All six parameters are refused on the descriptor that has just answered them, so a query that
  // remembered its earlier answer would fail below.
  for (int32_t Param : {ParamSubsliceTotal, ParamEuTotal, Param37, ParamPooledEu,
                        ParamMinEuInPool, Param2054})
    kernel().failParam(Param);
  EXPECT_EQ(queryEuTotal(Fd), 0);
  EXPECT_EQ(querySubsliceTotal(Fd), 0);
  // The two pool queries report a refusal as -1, which stays distinct from an answer of 0. The
  // other four fall back to 0, where a caller cannot tell the two apart.
  EXPECT_EQ(queryPooledEu(Fd), -1);
  EXPECT_EQ(queryMinEuInPool(Fd), -1);
  EXPECT_EQ(queryParam37(Fd), 0);
  EXPECT_EQ(queryParam2054(Fd), 0);
}

TEST(L4Cache, RegisterDecoding) {
  // The expected products fit an enable flag in bit 0, a count in bits 1 to 4, a multiplier code
  // in bits 5 to 7 and a factor in bits 8 and 9. In 0x21B the count is 13, code 0 selects 4 and
  // the factor is 2, giving 104. In 0x37F they are 15, 16 (code 3) and 3, giving 720.
  const struct {
    uint64_t Value;
    uint32_t Mb;
  } Cases[] = {
      {0x21B, 104},           // 13 x 4 x 2
      {0x21A, 0},             // bit 0 clear: no cache
      {0x3FF, 15 * 0 * 3},    // multiplier code 7
      {0x37F, 15 * 16 * 3},   // multiplier code 3
      {0x13, 1 * 0},          // factor 0
      {0x123, 1 * 8 * 1},     // count 1, multiplier code 1, factor 1
      {0xFFFFFFFFFFFFFC41, 0}, // count 0
  };
  for (const auto &C : Cases)
    EXPECT_EQ(decodeL4CacheSizeMb(C.Value), C.Mb) << std::hex << C.Value;
}

TEST_F(IdentifyTest, L4CacheThroughTheKernel) {
  SimulatedGpu Gpu;
  Gpu.Registers[L4CacheRegister] = 0x21B;
  ASSERT_GE(openDevice(Gpu), 0);
  EXPECT_EQ(readL4CacheSizeMb(Fd), 104u);
  kernel().failRegisterRead(L4CacheRegister);
  // A failed register read gives the same 0 as a register whose enable bit is clear.
  EXPECT_EQ(readL4CacheSizeMb(Fd), 0u);
}

TEST_F(IdentifyTest, OpenPrefersTheRenderNode) {
  kernel().setGpu(SimulatedGpu());
  Fd = openDrmDevice();
  ASSERT_GE(Fd, 0);
  EXPECT_EQ(drmGetNodeTypeFromFd(Fd), DRM_NODE_RENDER);
  closeDrmDevice(Fd);
  Fd = -1;
  // Nothing may stay open after the close, including any node that openDrmDevice tried on the way.
  EXPECT_EQ(kernel().openFileCount(), 0u);

  SimulatedGpu NoRender;
  NoRender.HasRenderNode = false;
  kernel().setGpu(NoRender);
  Fd = openDrmDevice();
  ASSERT_GE(Fd, 0);
  EXPECT_EQ(drmGetNodeTypeFromFd(Fd), DRM_NODE_PRIMARY);
  closeDrmDevice(Fd);
  Fd = -1;

  // Copied from NoRender, so this GPU has neither node and opening has nothing left to fall back
  // to.
  SimulatedGpu NoNodes = NoRender;
  NoNodes.HasPrimaryNode = false;
  kernel().setGpu(NoNodes);
  EXPECT_LT(openDrmDevice(), 0);
}

TEST(HalfCpuCount, HalvesTheConfiguredProcessors) {
  const long Count = sysconf(_SC_NPROCESSORS_CONF);
  // The division drops the remainder, so 7 processors give 3. The result is 1 when sysconf reports
  // no positive count.
  EXPECT_EQ(queryHalfCpuCount(), Count > 0 ? int32_t(Count / 2) : 1);
}

} // namespace
