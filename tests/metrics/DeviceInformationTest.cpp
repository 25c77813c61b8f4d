//===- tests/metrics/DeviceInformationTest.cpp - Information parameters ---===//
//
// The device-information parameters on simulated machines and fuse
// registers. Expected topologies are worked out by hand from the scripted
// fuses.
//
//===----------------------------------------------------------------------===//

#include "metrics/DeviceInformation.h"

#include "tests/metrics/FreshProcess.h"
#include "tests/metrics/MetricsDeviceFixture.h"

#include <map>
#include <string>

namespace qa::test {
namespace {

class DeviceInformationTest : public MetricsDeviceTest {
protected:
  /// A device of Family and GT type with the fuse registers set.
  MetricsDevice *makeDevice(ProductFamily Family, GtType Gt, const std::map<uint32_t, uint32_t> &Fuses,
                            std::initializer_list<SkuBit> Sku = {}) {
    useGpu(deviceIdOf(Family));
    kernel().setSystemFiles(fullMachine());
    for (const auto &Fuse : Fuses)
      kernel().setMmioRegister(Fuse.first, Fuse.second);
    MetricsPlatformBlock Block{};
    Block.platform.eProductFamily = Family;
    Block.platform.eGTType = Gt;
    Block.platform.usDeviceID = 0x1234;
    Block.platform.usRevId = 7;
    for (SkuBit Bit : Sku)
      Block.sku.set(Bit);
    Device = MetricsDeviceInitialize(Block, initialize());
    return Device;
  }

  struct Answer {
    int Result;
    uint64_t Value;
    uint32_t Size;
    uint32_t Type;
  };

  Answer ask(uint32_t Param) {
    Answer A{0, 0, 0, 99};
    uint64_t Buffer = 0;
    A.Result = MetricsDeviceGetParamInfo(Device, Param, &Buffer, sizeof(Buffer), &A.Size, &A.Type);
    A.Value = A.Size == 4 ? uint32_t(Buffer) : Buffer;
    return A;
  }
};

struct ParamCase {
  uint32_t Param;
  int Result;
  uint64_t Value;
  uint32_t Type;
};

TEST_F(DeviceInformationTest, ParametersOfAPlatform7Machine) {
  // Channel map: the first channel is word 0 (populated), the second word 1
  // (empty): two channels.
  ASSERT_NE(makeDevice(PRODUCT_VARDOCK, GTTYPE_GT2, {{0x145000, 1u << 4}, {0x145004, 0x0101}, {0x1082C0, 0}}),
            nullptr);
  kernel().setApertureTotal(uint64_t(1) << 32);
  const ParamCase Cases[] = {
      {0, 0, 801, 0},
      {1, 0, 0x1234, 0},
      {2, 0, 7, 0},
      {4, 0, MachineMinimumMhz, 0},
      {5, 0, MachineMaximumMhz, 0},
      {6, 0, 450000000, 0},
      {7, 0, 1600000000, 0},
      {8, 0, 25600000000ull, 1},
      {11, 0, uint64_t(1) << 32, 1},
      {12, 0, 7, 0},
      {13, 0, 0x5A, 0},
      {34, 0, 131072, 0},
      {35, 0, 524288, 0},
      {37, 0, 56, 0},
      {38, 0, GTTYPE_GT2, 0},
      {40, 0, 0, 1},
      {30, 0, 28, 0},
      {3, 2, 0, 0},  {9, 2, 0, 0},   {10, 2, 0, 0},
      {26, 3, 0, 0}, {27, 3, 0, 0},  {28, 3, 0, 0}, {31, 3, 0, 0},
      {32, 3, 0, 0}, {36, 3, 0, 0},  {41, 3, 0, 0}, {0x1000, 3, 0, 0},
  };
  for (const ParamCase &C : Cases) {
    testing::internal::CaptureStderr();
    const Answer A = ask(C.Param);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << C.Param;
    EXPECT_EQ(A.Result, C.Result) << C.Param;
    if (C.Result != 0)
      continue;
    EXPECT_EQ(A.Value, C.Value) << C.Param;
    EXPECT_EQ(A.Type, C.Type) << C.Param;
    EXPECT_EQ(A.Size, C.Type == 1 ? 8u : 4u) << C.Param;
  }
}

TEST_F(DeviceInformationTest, FeatureBitsFollowWorkaroundsFusesAndSku) {
  const struct {
    uint32_t Fuse;
    std::initializer_list<SkuBit> Sku;
    uint32_t Bits;
  } Cases[] = {
      {2, {}, 0x4A},
      {0, {}, 0x5A},
      {2, {{3, 5}}, 0x6A},
  };
  for (const auto &C : Cases) {
    ASSERT_NE(makeDevice(PRODUCT_VARDOCK, GTTYPE_GT2, {{0x1082C0, C.Fuse}}, C.Sku), nullptr);
    EXPECT_EQ(ask(13).Value, C.Bits) << C.Fuse;
    MetricsDeviceTeardown(Device);
    Device = nullptr;
    for (; References > 0; --References)
      LRDestroy(Context);
  }
}

struct TopologyCase {
  const char *What;
  ProductFamily Family;
  GtType Gt;
  std::map<uint32_t, uint32_t> Fuses;
  std::initializer_list<SkuBit> Sku;
  /// Parameter to value.
  std::map<uint32_t, uint64_t> Expected;
};

TEST_F(DeviceInformationTest, TopologyComesFromTheFuses) {
  const TopologyCase Cases[] = {
      // Code 16: two subslices of eight EUs (fuse 0x911C bits 16..17 = 1).
      {"platform 5",
       PRODUCT_TEMBRAL,
       GTTYPE_GT2,
       {{0x911C, 1u << 16}},
       {{3, 2}, {3, 3}},
       {{14, 7}, {15, 16}, {16, 16}, {17, 8}, {18, 0xFF}, {19, 1}, {20, 1}, {21, 2}, {22, 2}, {23, 3}, {29, 4}}},
      // Code 24: width 2; one slice; EUs 0x5555 under the two subslice bytes.
      {"platform 6",
       PRODUCT_MIRRANT,
       GTTYPE_GT1,
       {{0x9120, 1u << 25}, {0xA260, 0xFFFF5555u}},
       {},
       {{14, 7}, {15, 8}, {16, 8}, {17, 4}, {18, 0x55}, {19, 1}, {20, 1}, {21, 2}, {23, 3}, {30, 28}}},
      // Code 56: width 3; one slice; EU bytes 0x3F, 0x7F, 0xFF.
      {"platform 7",
       PRODUCT_VARDOCK,
       GTTYPE_GT2,
       {{0x9120, 1u << 25}, {0xA260, 0x00FF7F3Fu}},
       {},
       {{14, 7}, {15, 21}, {16, 21}, {17, 6}, {18, 0x3F}, {19, 1}, {20, 1}, {21, 3}, {22, 3}, {23, 7}, {24, 3},
        {25, 7}, {29, 4}, {30, 28}}},
      // Fuse word inverted: 0x00AB0C00, lanes 0xFFFF0000, subslices 3.
      {"platform 9",
       PRODUCT_PALVINE,
       GTTYPE_GT2,
       {{0x182168, ~0x00AB0C00u}},
       {},
       {{14, 7}, {15, 5}, {16, 5}, {17, 5}, {18, 0xAB}, {19, 1}, {20, 1}, {21, 2}, {22, 2}, {23, 3}}},
      // Code 72: width 3; slices 0 and 1; slice 0 all 24, slice 1 eight.
      {"platform 10",
       PRODUCT_COBRIK,
       GTTYPE_GTA,
       {{0x9120, 3u << 25}, {0xA260, 0xFFFFFFFFu}, {0xA264, 0x000000FFu}},
       {},
       {{14, 6}, {15, 32}, {16, 24}, {17, 8}, {18, 0xFF}, {19, 2}, {20, 3}, {21, 3}, {22, 3}, {23, 7}, {29, 8},
        {30, 24}}},
  };
  for (const TopologyCase &C : Cases) {
    ASSERT_NE(makeDevice(C.Family, C.Gt, C.Fuses, C.Sku), nullptr) << C.What;
    for (const auto &E : C.Expected) {
      const Answer A = ask(E.first);
      EXPECT_EQ(A.Result, 0) << C.What << " parameter " << E.first;
      EXPECT_EQ(A.Value, E.second) << C.What << " parameter " << E.first;
    }
    MetricsDeviceTeardown(Device);
    Device = nullptr;
    for (; References > 0; --References)
      LRDestroy(Context);
  }
}

TEST_F(DeviceInformationTest, AnUnknownVariantHasNoTopologyOrCode) {
  ASSERT_NE(makeDevice(PRODUCT_VARDOCK, GTTYPE_GT2_FUSED_TO_GT1_6, {}), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ask(19).Result, 1);
  EXPECT_EQ(ask(37).Result, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "syslog: [QX] MetricsDeviceGetParamInfo: failed to get device information (parameter 13)\n"
            "syslog: [QX] MetricsDeviceGetParamInfo: failed to get performance mode\n");
}

TEST_F(DeviceInformationTest, WithoutTheDebugFsFileMemoryParametersAreNotSupported) {
  ASSERT_NE(makeDevice(PRODUCT_MIRRANT, GTTYPE_GT1, {}), nullptr);
  EXPECT_EQ(ask(7).Result, 2);
  EXPECT_EQ(ask(8).Result, 2);
}

TEST_F(DeviceInformationTest, TheGpuTimestampIsInNanoseconds) {
  ASSERT_NE(makeDevice(PRODUCT_VARDOCK, GTTYPE_GT2, {{0x2358, 12000}}), nullptr);
  EXPECT_TRUE(inFreshProcess([this] {
    const Answer A = ask(39);
    const Answer F = ask(33);
    return A.Result == 0 && A.Value == 1000000 && A.Type == 1 && F.Value == 12000000;
  }));
}

TEST(OaBufferSizeTest, SizesByPlatformAndRequest) {
  const struct {
    MetricsPlatform Platform;
    bool UseDefault;
    uint64_t Requested;
    uint32_t Bytes;
    uint32_t Code;
  } Cases[] = {
      {7, true, 0, 0x80000, 2},        {5, true, 0, 0x80000, 2},        {7, false, 0, 0x20000, 0},
      {7, false, 0x3FFFF, 0x20000, 0}, {7, false, 0x40000, 0x40000, 1}, {7, false, 0x7FFFF, 0x40000, 1},
      {7, false, 0x80000, 0x80000, 2}, {16, false, 1u << 30, 0x80000, 2}, {8, true, 0, 0, 0},
      {15, false, 0x80000, 0, 0},      {4, true, 0, 0, 0},              {-1, true, 0, 0, 0},
  };
  for (const auto &C : Cases) {
    const OaBufferSize Size = computeOaBufferSize(C.Platform, C.UseDefault, C.Requested);
    EXPECT_EQ(Size.bytes, C.Bytes) << C.Platform << " " << C.Requested;
    EXPECT_EQ(Size.code, C.Code) << C.Platform << " " << C.Requested;
  }
}

} // namespace
} // namespace qa::test
