// The shader platform block: the adapter info from SKU and GT answers, the
// 100-byte "PlatformInfo" record, its comparison and the block's life.
#include "core/glsl/ShaderPlatform.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"

#include "core/context/ContextVersion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qa {
namespace {

// Copying through memcpy lets the offset be unaligned and keeps the read free of aliasing trouble.
// The value is in host byte order, and nothing checks the range: the caller must leave four bytes
// after the offset.
uint32_t wordAt(const uint8_t *bytes, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, bytes + offset, 4);
  return value;
}

uint16_t halfAt(const uint8_t *bytes, uint32_t offset) {
  uint16_t value;
  std::memcpy(&value, bytes + offset, 2);
  return value;
}

// A GPU's records as identification answers them: a SKU table with a
// scattering of flags and GT counts that differ field by field.
struct SimulatedGpu {
  PLATFORM platform = {};
  SkuFeatureTable sku = {};
  GtSystemInfo gt = {};

  // The EU count is the one thing a test can vary, so two of these built with different counts
  // differ in a single field. Members not assigned here stay zero from their initialisers.
  explicit SimulatedGpu(uint32_t euCount = 24) {
    platform.eProductFamily = PRODUCT_DORNWICK;
    platform.eDisplayCoreFamily = CORE_ORV9;
    platform.eRenderCoreFamily = CORE_ORV9;
    platform.ePlatformType = PLATFORM_DESKTOP;
    platform.usDeviceID = 0x1912;
    platform.usRevId = 7;
    platform.eGTType = GTTYPE_GT2;
    // Pairs of byte index and value. Byte 1 is filled with ones although no row of the map in
    // expectedFeatureBytes reads it, so a flag taken from the wrong byte shows up. Byte 2 is 0xAC,
    // bits 2, 3, 5 and 7, which leaves the mapped bit 4 clear among set neighbours.
    const uint8_t skuBytes[][2] = {{0, 0x01}, {2, 0xAC}, {3, 0xA4}, {5, 0x04}, {6, 0xC0},
                                   {7, 0x03}, {20, 0x02}, {29, 0x40}, {33, 0x42}, {1, 0xFF}};
    for (const auto &byte : skuBytes)
      sku.Bytes[byte[0]] = byte[1];
    gt.EUCount = euCount;
    gt.ThreadCount = 168;
    gt.SliceCount = 1;
    gt.SubSliceCount = 3;
    gt.IsDynamicallyPopulated = 1;
    gt.TotalPsThreadsWindowerRange = 64;
    gt.TotalVsThreads = 336;
    gt.TotalGsThreads = 335;
    gt.TotalDsThreads = 334;
    gt.TotalHsThreads = 333;
    gt.MaxEuPerSubSlice = 8;
    gt.EuCountPerPoolMax = 9;
    gt.EuCountPerPoolMin = 10;
    gt.MaxSlicesSupported = 2;
    gt.MaxSubSlicesSupported = 6;
  }

  bool skuBit(uint32_t byte, uint32_t bit) const { return (sku.Bytes[byte] >> bit) & 1; }
};

// The adapter feature bytes of the table that maps SKU bits to them.
std::vector<uint8_t> expectedFeatureBytes(const SimulatedGpu &gpu) {
  // Each row is target byte, target bit, SKU byte, SKU bit. SKU bits 2.5, 3.2 and 3.5 appear twice
  // because each feeds two features. Target bits 0.1, 1.6 and 2.7 have no row and stay 0. For the
  // default SimulatedGpu the result is ED BF 7F 00.
  struct Map {
    uint32_t byte, bit, skuByte, skuBit;
  } maps[] = {
      {0, 0, 0, 0}, {0, 2, 2, 2}, {0, 3, 2, 3}, {0, 4, 2, 4}, {0, 5, 2, 5},  {0, 6, 2, 7},  {0, 7, 3, 2},
      {1, 0, 3, 5}, {1, 1, 3, 7}, {1, 2, 5, 2}, {1, 3, 2, 5}, {1, 4, 3, 2},  {1, 5, 3, 5},  {1, 7, 6, 6},
      {2, 0, 6, 7}, {2, 1, 7, 0}, {2, 2, 7, 1}, {2, 3, 29, 6}, {2, 4, 33, 1}, {2, 5, 33, 6}, {2, 6, 20, 1},
  };
  // The rows reach bytes 0 to 2. The fourth byte is there so that the comparison with the record
  // also requires it to be zero.
  std::vector<uint8_t> bytes(4, 0);
  for (const Map &map : maps)
    if (gpu.skuBit(map.skuByte, map.skuBit))
      bytes[map.byte] |= uint8_t(1u << map.bit);
  return bytes;
}

class ShaderPlatformTest : public ::testing::Test {
protected:
  // The interface is shared by all blocks and keeps the first block's records, so it has to go
  // after each test or the next one would find stale contents. The block pointer is still null
  // here in tests that build none.
  void TearDown() override {
    destroyShaderPlatformBlock(&block);
    destroyVxcInterface();
  }

  ShaderPlatformBlock *build(const SimulatedGpu &gpu) { return buildPlatformInfo(&gpu.sku, &gpu.gt, gpu.platform); }

  // The buffer holds 100 bytes, so capacity must not exceed that. The result is cut to the length
  // the writer reports, which lets callers check the size as well as the bytes.
  std::vector<uint8_t> record(const ShaderPlatformBlock &from, uint32_t capacity = 100) {
    std::vector<uint8_t> bytes(100, 0xEE);
    uint32_t length = 0;
    writePlatformInfo(from, bytes.data(), capacity, &length);
    bytes.resize(length);
    return bytes;
  }

  // Whatever a test stores here is released by TearDown. A second block has to be destroyed by the
  // test itself.
  ShaderPlatformBlock *block = nullptr;
};

TEST_F(ShaderPlatformTest, TheRecordFieldByField) {
  const SimulatedGpu gpu;
  block = build(gpu);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(platformInfoSize(), 100u);
  const std::vector<uint8_t> bytes = record(*block);
  ASSERT_EQ(bytes.size(), 100u);
  const uint8_t *r = bytes.data();

  // The platform part fills bytes 0 to 31. SimulatedGpu sets seven of its fields; the words and
  // halves at 4, 24 and 26 are ones it leaves alone, hence zero.
  EXPECT_EQ(wordAt(r, 0), uint32_t(PRODUCT_DORNWICK));
  EXPECT_EQ(wordAt(r, 4), 0u);
  EXPECT_EQ(wordAt(r, 8), 12u);
  EXPECT_EQ(wordAt(r, 12), 12u);
  EXPECT_EQ(wordAt(r, 16), 1u);
  EXPECT_EQ(halfAt(r, 20), 0x1912);
  EXPECT_EQ(halfAt(r, 22), 7);
  EXPECT_EQ(halfAt(r, 24), 0);
  EXPECT_EQ(halfAt(r, 26), 0);
  EXPECT_EQ(wordAt(r, 28), uint32_t(GTTYPE_GT2));

  // The adapter info takes the remaining 68 bytes: 4 of feature bits, 15 counts of 4 bytes each,
  // and a last word at 64, so 32 + 68 = 100.
  const uint8_t *adapter = r + 32;
  EXPECT_EQ(std::vector<uint8_t>(adapter, adapter + 4), expectedFeatureBytes(gpu));
  // The counts run from adapter offset 4 (24) to 4 + 4 * 14 = 60 (6). Apart from the two ones, the
  // values all differ, so two swapped fields are noticed.
  const uint32_t counts[15] = {24, 168, 1, 3, 1, 64, 336, 335, 334, 333, 8, 9, 10, 2, 6};
  for (uint32_t i = 0; i < 15; ++i)
    EXPECT_EQ(wordAt(adapter, 4 + 4 * i), counts[i]) << "adapter offset " << 4 + 4 * i;
  EXPECT_EQ(wordAt(adapter, 64), 0u) << "workaround bits and padding";
}

TEST_F(ShaderPlatformTest, FeatureBitsOneSkuFlagAtATime) {
  // The expected bytes are spelled out rather than taken from expectedFeatureBytes, and a single
  // flag is set per case, so a crossed mapping cannot hide behind other set bits. SKU bit 2.5
  // gives 0x20 (bit 5 of byte 0) and 0x08 (bit 3 of byte 1).
  struct Case {
    uint32_t skuByte, skuBit;
    std::vector<uint8_t> features;
  } cases[] = {
      {2, 5, {0x20, 0x08, 0x00}},  // FtrGT1 and FtrGTL
      {3, 2, {0x80, 0x10, 0x00}},  // FtrGT2 and FtrGTM
      {3, 5, {0x00, 0x21, 0x00}},  // FtrGT3 and FtrGTH
      {29, 6, {0x00, 0x00, 0x08}}, // FtrGpGpuMidThreadLevelPreempt
      {20, 1, {0x00, 0x00, 0x40}}, // FtrPooledEuEnabled
      {1, 0, {0x00, 0x00, 0x00}},  // not mapped
      {2, 6, {0x00, 0x00, 0x00}},  // not mapped
  };
  for (const Case &c : cases) {
    SkuFeatureTable sku = {};
    sku.Bytes[c.skuByte] = uint8_t(1u << c.skuBit);
    // An empty GtSystemInfo will do, since the feature bits come from the SKU table alone.
    const SQzuAdapterInfo info = buildAdapterInfo(sku, GtSystemInfo{});
    EXPECT_EQ(std::vector<uint8_t>(info.featureBits, info.featureBits + 3), c.features)
        << "SKU " << c.skuByte << "." << c.skuBit;
    EXPECT_EQ(info.featureBits[3], 0);
  }
}

// The platform text: one "name=value" line per adapter flag and count, the
// render-core family last by name.
TEST_F(ShaderPlatformTest, ThePlatformTextListsFlagsCountsAndTheFamily) {
  SimulatedGpu gpu;
  // With the table cleared, FtrDesktop prints 0 even though ePlatformType is PLATFORM_DESKTOP: the
  // flags follow the SKU bits, not the platform record.
  gpu.sku = {};
  gpu.sku.Bytes[3] = uint8_t(1u << 2); // FtrGT2, and with it FtrGTM
  block = build(gpu);
  ASSERT_NE(block, nullptr);
  const char *text = getPlatformInfoText(block);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(getPlatformInfoText(block), text) << "made once and kept";
  const std::string whole(text);
  // The leading newline ties a name to the start of its line, so a longer name with the same
  // ending cannot match. The first line has no newline before it and is checked by position below.
  const char *lines[] = {"FtrDesktop=0\n", "\nFtrGT1=0\n", "\nFtrGT2=1\n", "\nFtrGTM=1\n", "\nFtrGTH=0\n",
                         "\nEUCount=24\n", "\nThreadCount=168\n", "\nTotalHsThreads=333\n",
                         "\nMaxSubSlicesSupported=6\n"};
  for (const char *line : lines)
    EXPECT_NE(whole.find(line), std::string::npos) << line << " in\n" << whole;
  // A reverse search from position 0 can match only at the very start, which makes this a prefix
  // test.
  EXPECT_EQ(whole.rfind("FtrDesktop=", 0), 0u);
  const std::string last = "\neRenderCoreFamily=ORV9\n";
  ASSERT_GE(whole.size(), last.size());
  EXPECT_EQ(whole.substr(whole.size() - last.size()), last);

  // A family with a name prints it, CORE_UNKNOWN included; CORE_ORV9_NEXT comes out as its number,
  // 13.
  struct Family {
    CoreFamily family;
    const char *line;
  } families[] = {{CORE_UNKNOWN, "eRenderCoreFamily=UNKNOWN\n"},
                  {CORE_ORV5_75, "eRenderCoreFamily=ORV5_75\n"},
                  {CORE_ORV7_5, "eRenderCoreFamily=ORV7_5\n"},
                  {CORE_ORV9_NEXT, "eRenderCoreFamily=13\n"}};
  for (const Family &f : families) {
    // The family is changed in a copy so that the fixture's block keeps its own. Printing goes to
    // a local buffer and shows the new family, whatever text the original block has already kept.
    ShaderPlatformBlock other = *block;
    other.platform.eRenderCoreFamily = f.family;
    char printed[4096];
    const size_t length = printPlatformInfo(other, printed);
    EXPECT_EQ(length, std::strlen(printed));
    EXPECT_NE(std::string(printed).find(f.line), std::string::npos) << f.line;
  }
}

TEST_F(ShaderPlatformTest, ACapacityBelowTheRecordCopiesOnlyThatMuch) {
  const SimulatedGpu gpu;
  block = build(gpu);
  ASSERT_NE(block, nullptr);
  std::vector<uint8_t> bytes(100, 0xEE);
  uint32_t length = 0;
  // The reported length is the number of bytes copied, not the size a whole record needs. A cut at
  // 64 falls inside the adapter counts.
  writePlatformInfo(*block, bytes.data(), 64, &length);
  EXPECT_EQ(length, 64u);
  const std::vector<uint8_t> whole = record(*block);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 64),
            std::vector<uint8_t>(whole.begin(), whole.begin() + 64));
  EXPECT_EQ(bytes[64], 0xEE) << "nothing beyond the capacity";
}

TEST_F(ShaderPlatformTest, GpusDifferingInEuCountRefuseEachOthersRecords) {
  // The two records differ in one word, the EU count at offset 32 + 4 = 36, so a match has to
  // depend on the adapter part too.
  const SimulatedGpu a(24), b(23);
  block = build(a);
  ASSERT_NE(block, nullptr);
  const std::vector<uint8_t> recordA = record(*block);
  ShaderPlatformBlock *other = build(b);
  ASSERT_NE(other, nullptr);
  const std::vector<uint8_t> recordB = record(*other);
  EXPECT_NE(recordA, recordB);

  EXPECT_TRUE(matchesPlatformInfo(block, recordA.data(), recordA.size()));
  EXPECT_FALSE(matchesPlatformInfo(block, recordB.data(), recordB.size()));
  EXPECT_TRUE(matchesPlatformInfo(other, recordB.data(), recordB.size()));
  EXPECT_FALSE(matchesPlatformInfo(block, recordA.data(), 99)) << "a short record";
  // The cast picks the overload: a bare nullptr would fit both the block and the compiler context
  // versions.
  EXPECT_FALSE(matchesPlatformInfo(static_cast<const ShaderPlatformBlock *>(nullptr), recordA.data(), 100));

  // A GL context's compiler context compares against the block it was
  // made with.
  OwnedShaderCompilerContext compiler;
  compiler.platform = block;
  EXPECT_TRUE(matchesPlatformInfo(&compiler.compiler, recordA.data(), recordA.size()));
  EXPECT_FALSE(matchesPlatformInfo(&compiler.compiler, recordB.data(), recordB.size()));
  EXPECT_FALSE(matchesPlatformInfo(&compiler.compiler, recordA.data(), 99));
  EXPECT_FALSE(matchesPlatformInfo(static_cast<const ShaderCompilerContext *>(nullptr), recordA.data(), 100));
  // A whole record writes a platform file: the dump tests cover it in a
  // directory of their own.
  EXPECT_EQ(dumpPlatformInfoRecord(recordA.data(), 99), 0);
  destroyShaderPlatformBlock(&other);
  EXPECT_EQ(other, nullptr);
}

TEST_F(ShaderPlatformTest, OneInterfaceForEveryBlockOfTheProcess) {
  const SimulatedGpu first(24), second(16);
  // Either missing record yields no block.
  EXPECT_EQ(buildPlatformInfo(nullptr, &first.gt, first.platform), nullptr);
  EXPECT_EQ(buildPlatformInfo(&first.sku, nullptr, first.platform), nullptr);
  block = build(first);
  ASSERT_NE(block, nullptr);
  VxcInterface *vxc = getShaderPlatformDesc(block);
  ASSERT_NE(vxc, nullptr);
  EXPECT_EQ(vxc->libraryHandle, nullptr) << "the library is not touched";
  EXPECT_EQ(vxc->dlHandle, nullptr);
  // The interface holds copies of the block's two parts, 32 and 68 bytes, compared byte for byte.
  EXPECT_EQ(std::memcmp(&vxc->platform, &block->platform, 32), 0);
  EXPECT_EQ(std::memcmp(&vxc->adapterInfo, &block->adapterInfo, 68), 0);

  // The stage layout: 27 words per stage, the same for all six.
  const uint32_t nonZero[][2] = {{0, 146}, {2, 15},  {6, 56},  {7, 95},   {13, 48}, {14, 55}, {15, 16},
                                 {16, 47}, {17, 97}, {18, 98}, {21, 102}, {23, 15}, {24, 15}};
  for (uint32_t stage = 0; stage < 6; ++stage) {
    // The pairs give word index and value. The 14 words without a pair must be zero, which the
    // whole-array comparison enforces.
    uint32_t expected[27] = {};
    for (const auto &word : nonZero)
      expected[word[0]] = word[1];
    EXPECT_EQ(std::memcmp(vxc->stageLayout[stage].words, expected, sizeof expected), 0) << stage;
  }

  // Destroying the block also clears the pointer, so the next call asks about a null block. The
  // interface itself lives on until TearDown, which keeps vxc valid for the checks that follow.
  destroyShaderPlatformBlock(&block);
  EXPECT_EQ(getShaderPlatformDesc(block), nullptr);
  block = build(second);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(getShaderPlatformDesc(block), vxc) << "a later block reuses the interface";
  EXPECT_EQ(vxc->adapterInfo.EUCount, 24u) << "unchanged: the first block's records";
}

TEST_F(ShaderPlatformTest, TransformFeedbackStreams) {
  ContextVersion version = {};
  // Rows 17 and 18 sit on either side of the threshold. Row 3 is below it and answers true because
  // of the override alone.
  struct Case {
    int32_t row;
    uint8_t override;
    bool expected;
  } cases[] = {{17, 0, false}, {18, 0, true}, {3, 1, true}, {22, 0, true}, {0, 0, false}};
  for (const Case &c : cases) {
    version.versionIndex = c.row;
    EXPECT_EQ(supportsXfbStreams(&version, c.override), c.expected) << c.row << " " << int(c.override);
  }
  EXPECT_FALSE(supportsXfbStreams(nullptr, 0));
}

// The compiler context answers from its GL context's version row and
// the override byte of its capability record.
TEST_F(ShaderPlatformTest, TransformFeedbackStreamsOfACompilerContext) {
  struct Case {
    int32_t row;
    uint8_t override;
    bool expected;
  } cases[] = {{17, 0, false}, {18, 0, true}, {3, 1, true}, {22, 0, true}};
  for (const Case &c : cases) {
    // Declared before the compiler context, which stores its address, so that it is destroyed
    // after it.
    CapabilityRecord capabilities;
    capabilities.xfbStreamsOverride = c.override;
    OwnedShaderCompilerContext compiler;
    compiler.records.environment.versionRow = c.row;
    compiler.records.capabilities = &capabilities;
    EXPECT_EQ(supportsXfbStreams(&compiler.compiler), c.expected) << c.row << " " << int(c.override);
  }
  EXPECT_FALSE(supportsXfbStreams(static_cast<const ShaderCompilerContext *>(nullptr)));
}

} // namespace
} // namespace qa
