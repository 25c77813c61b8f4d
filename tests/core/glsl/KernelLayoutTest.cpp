// Kernel placement and scratch sizing: the per-thread field, thread counts
// with and without the compiler override, the fragment factor of every GT
// class, buffer lengths past 32 bits, the fragment slot table and the
// kernel-start fields.
#include "core/glsl/KernelLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

// Sizes round up to a power of two of at least 1 KiB, and the field is the exponent: 3000 becomes
// 4096, which is 4 KiB, so 2. Zero stays zero and shares field 0 with 1 KiB, so the field alone
// cannot tell whether there is scratch.
TEST(KernelScratch, TheFieldEncodesWholePowersOfTwoOfKilobytes) {
  struct Case {
    uint32_t size, normalised, field;
  } cases[] = {
      {0, 0, 0},          {1, 1024, 0},        {1024, 1024, 0},        {2048, 2048, 1},
      {4096, 4096, 2},    {3000, 4096, 2},     {2049, 4096, 2},        {1u << 20, 1u << 20, 10},
      {1u << 21, 1u << 21, 11},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(normalisedScratchSize(c.size), c.normalised) << c.size;
    EXPECT_EQ(scratchSpaceField(c.size), c.field) << c.size;
  }
}

// Without the override the count is T + 1, computed in 64 bits so that the largest T does not wrap
// to zero. With it, 4 MiB is divided by the size and limited to T: 1 MiB gives 4, and 8 MiB gives
// 0, which the minimum raises to 1.
TEST(KernelScratch, ThreadCountsFollowTheCompilerOverride) {
  struct Case {
    const char *what;
    uint32_t size, threads;
    bool override;
    uint32_t minimum;
    uint64_t expected;
  } cases[] = {
      {"normally T + 1", 1u << 20, 63, false, 1, 64},
      {"T + 1 of the largest T a binary may hold", 1u << 10, 0xFFFFFFFFu, false, 1, 0x100000000ull},
      {"1 MiB under the override: 4 threads", 1u << 20, 63, true, 1, 4},
      {"fewer threads than the budget", 1u << 20, 2, true, 1, 2},
      {"no scratch under the override: T", 0, 63, true, 1, 63},
      {"one thread needs more than the budget", 8u << 20, 63, true, 1, 1},
      {"the geometry minimum of 8", 1u << 20, 63, true, 8, 8},
      {"the geometry minimum without the override", 1u << 20, 63, false, 8, 64},
  };
  for (const Case &c : cases)
    EXPECT_EQ(scratchThreadCount(c.size, c.threads, c.override, c.minimum), c.expected) << c.what;
}

TEST(KernelScratch, TheFragmentFactorOfEveryGtClass) {
  // Indexed by GT class, so the order of the values matters.
  const uint32_t expected[] = {4, 4, 8, 12, 4, 4, 4, 20, 1, 1};
  for (uint32_t g = 0; g < sizeof expected / sizeof *expected; ++g)
    EXPECT_EQ(fragmentScratchFactor(g), expected[g]) << g;
}

// Under the override the 4 MiB are divided by size and factor: 64 KiB with factor 4 gives 16, and
// with factor 1 gives 64. 1 MiB with factor 8 would come to less than one thread, and the expected
// count there is 2.
TEST(KernelScratch, FragmentThreadCountsDivideTheBudgetByTheFactor) {
  struct Case {
    uint32_t size, threads;
    bool override;
    uint32_t gtClass;
    uint64_t expected;
  } cases[] = {
      {1u << 20, 100, false, 3, 101}, {1u << 10, 0xFFFFFFFFu, false, 3, 0x100000000ull}, {0, 100, true, 3, 100},     {1u << 16, 100, true, 0, 16},
      {1u << 16, 10, true, 0, 10},    {1u << 20, 100, true, 2, 2}, {1u << 16, 100, true, 8, 64},
  };
  for (const Case &c : cases)
    EXPECT_EQ(fragmentScratchThreadCount(c.size, c.threads, c.override, c.gtClass), c.expected)
        << c.size << " " << c.gtClass;
}

// The length is size times threads times factor. 1 MiB times 4095 is the last multiple that fits,
// while 4096 gives exactly 2^32 and is refused. 2 MiB times 64 times 20 is 2560 MiB and still
// fits.
TEST(KernelScratch, ALengthPast32BitsIsRefused) {
  struct Case {
    uint32_t size;
    uint64_t threads;
    uint32_t factor;
    bool fits;
    uint32_t length;
  } cases[] = {
      {1u << 20, 64, 1, true, 64u << 20},
      // 2^32 threads of the smallest scratch: no 32-bit length.
      {1u << 10, 0x100000000ull, 1, false, 0},
      {1u << 20, 4095, 1, true, 4095u << 20},
      {1u << 20, 4096, 1, false, 0},
      {2u << 20, 448, 20, false, 0},
      {2u << 20, 64, 20, true, 2560u << 20},
      {0, 448, 20, true, 0},
  };
  for (const Case &c : cases) {
    // The marker value shows that a refused call leaves the caller's length untouched.
    uint32_t length = 0xDEADu;
    EXPECT_EQ(scratchBufferLength(c.size, c.threads, c.factor, length), c.fits) << c.size << " " << c.threads;
    EXPECT_EQ(length, c.fits ? c.length : 0xDEADu) << c.size << " " << c.threads;
  }
}

//===-- Kernel placement ---------------------------------------------------===//

constexpr uint8_t E = kNoKernel;

TEST(KernelPlacement, FragmentKernelsFillTheirSlotsAt64ByteOffsets) {
  // K8 100 bytes, K16 200, K32 300.
  const uint32_t sizes[kFragmentKernelCount] = {100, 200, 300};
  // Bits 0, 1 and 2 enable K8, K16 and K32. With all three, K8 ends at 100, K32 starts at 128 and
  // ends at 428, and K16 starts at 448 and ends at 648. The total is the unpadded end of the last
  // kernel.
  struct Case {
    uint32_t enabled;
    uint8_t kernel[3];
    uint64_t offset[3];
    uint64_t total;
  } cases[] = {
      {0, {E, E, E}, {0, 0, 0}, 0},
      {1, {KernelK8, E, E}, {0, 128, 128}, 100},
      {2, {KernelK16, E, E}, {0, 256, 256}, 200},
      {3, {KernelK8, E, KernelK16}, {0, 128, 128}, 328},
      {4, {KernelK32, E, E}, {0, 320, 320}, 300},
      {5, {KernelK8, KernelK32, E}, {0, 128, 448}, 428},
      {6, {E, KernelK32, KernelK16}, {0, 0, 320}, 520},
      {7, {KernelK8, KernelK32, KernelK16}, {0, 128, 448}, 648},
  };
  for (const Case &c : cases) {
    const FragmentKernelLayout layout = layoutFragmentKernels(c.enabled, sizes);
    for (uint32_t slot = 0; slot < 3; ++slot) {
      EXPECT_EQ(layout.slotKernel[slot], c.kernel[slot]) << c.enabled << " slot " << slot;
      // An empty slot has no meaningful offset, so the table's value for it is not compared.
      if (c.kernel[slot] != E) {
        EXPECT_EQ(layout.slotOffset[slot], c.offset[slot]) << c.enabled << " slot " << slot;
      }
    }
    EXPECT_EQ(layout.totalSize, c.total) << c.enabled;
  }
}

// The position and count are in bytes, although the array is called words.
std::vector<uint8_t> bytesAt(const uint8_t *words, uint32_t at, uint32_t count) {
  return std::vector<uint8_t>(words + at, words + at + count);
}

TEST(KernelPlacement, FragmentWordsPointAtTheUsedSlotsOnly) {
  const uint32_t sizes[kFragmentKernelCount] = {100, 200, 300};
  // Registers are listed by kernel, not by slot: with mask 6, slot 2 holds K16 and so gets 6,
  // while the empty slot 0 gets 0.
  const uint32_t registers[kFragmentKernelCount] = {5, 6, 7};
  using B = std::vector<uint8_t>;
  // Every byte starts at 0xFF: bits 0-5 of the fields and the bits beside
  // the packed values stay.
  struct Case {
    uint32_t enabled;
    B slot1Field, slot2Field;
    uint8_t reg0, reg1, reg2, enables;
  } cases[] = {
      {2, {0x3F, 0, 0, 0, 0, 0}, {0x3F, 0, 0, 0, 0, 0}, 0x86, 0x80, 0x80, 0xFA},
      {3, {0x3F, 0, 0, 0, 0, 0}, {0xBF, 0, 0, 0, 0, 0}, 0x85, 0x80, 0x86, 0xFB},
      {6, {0x3F, 0, 0, 0, 0, 0}, {0x7F, 0x01, 0, 0, 0, 0}, 0x80, 0x87, 0x86, 0xFE},
  };
  // For mask 6, slot 2 starts at 320, or 0x140. Its low byte 0x40 joins the kept bits 0x3F to make
  // 0x7F, and the next byte is 0x01. The register bytes keep their top bit, so 6 reads 0x86, and
  // the enable byte keeps its upper five bits, giving 0xFE.
  for (const Case &c : cases) {
    uint8_t words[64];
    std::memset(words, 0xFF, sizeof words);
    writeFragmentKernelWords(words, layoutFragmentKernels(c.enabled, sizes), registers, c.enabled, 3);
    EXPECT_EQ(bytesAt(words, 4, 6), (B{0x3F, 0, 0, 0, 0, 0})) << c.enabled;
    EXPECT_EQ(bytesAt(words, 32, 6), c.slot1Field) << c.enabled;
    EXPECT_EQ(bytesAt(words, 40, 6), c.slot2Field) << c.enabled;
    EXPECT_EQ(words[30], c.reg0) << c.enabled;
    EXPECT_EQ(words[29], c.reg1) << c.enabled;
    EXPECT_EQ(words[28], c.reg2) << c.enabled;
    EXPECT_EQ(words[24], c.enables) << c.enabled;
    EXPECT_EQ(words[16], 0xF3) << c.enabled;
  }
}

TEST(KernelPlacement, TheDomainSecondKernelFollowsTheFirstAligned) {
  using B = std::vector<uint8_t>;
  uint8_t words[48];
  std::memset(words, 0xFF, sizeof words);
  // 100 bytes round up to 128, or 0x80, which with the kept low bits reads 0xBF.
  EXPECT_EQ(writeDomainKernelWords(words, 100, true), 128u);
  EXPECT_EQ(bytesAt(words, 4, 6), (B{0x3F, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bytesAt(words, 36, 6), (B{0xBF, 0, 0, 0, 0, 0}));
  // The field covers bytes 36 to 41, so the byte after it must keep its fill.
  EXPECT_EQ(words[42], 0xFF);

  // A size that is already a multiple of 64 gains no padding. Without a second kernel the result
  // is 0, and the earlier offset must be cleared from its field.
  EXPECT_EQ(writeDomainKernelWords(words, 128, true), 128u);
  EXPECT_EQ(writeDomainKernelWords(words, 100, false), 0u);
  EXPECT_EQ(bytesAt(words, 36, 6), (B{0x3F, 0, 0, 0, 0, 0}));
}

//===-- Vertex hardware words ----------------------------------------------===//

// A StageKernelInfo image with every field the vertex words read.
class VertexWords : public ::testing::Test {
protected:
  // Gives most fields different values, so that one landing in the wrong place shows. Offset 816
  // stays zero, which the length clamp turns into 1.
  void SetUp() override {
    std::memset(info, 0, sizeof info);
    put(700, 1);
    put(704, 5);
    put(708, 0x22);
    put(712, 0x33);
    put(720, 2048);
    put(724, 7);
    put(732, 3);
    put(736, 63);
    put(780, 0x12);
    put(784, 0x34);
    put(808, 1);
    put(812, 9);
    const uint64_t kernel = 0x1000;
    std::memcpy(info + 688, &kernel, sizeof kernel);
    std::memset(stage, 0, sizeof stage);
    // Bit 10 is set beforehand to show that the fill keeps bits of this word it does not own; it
    // is the 0x400 in the expected values.
    stage[7] = 1u << 10;
    for (uint32_t &w : packing)
      w = ~0u;
  }
  // Copies bytewise because the info image is a plain byte array with no alignment for wider
  // stores.
  void put(uint32_t offset, uint32_t value) { std::memcpy(info + offset, &value, sizeof value); }
  void fill(VertexWordSettings settings) { fillVertexStageWords(info, settings, stage, packing); }

  uint8_t info[1024];
  uint32_t stage[kVertexStageCommandWords];
  uint32_t packing[kVertexPackingCommandWords];
};

TEST_F(VertexWords, TheStageCommandCarriesTheKernelInfo) {
  // In word 7 the thread limit starts at bit 23: 63 gives 0x1F800000, and the compiler override
  // lowers it to 62, giving 0x1F000000. Culling without a vertex shader clears only bit 0.
  struct Case {
    const char *what;
    VertexWordSettings settings;
    uint32_t word3, word7;
  } cases[] = {
      {"resource streamer", {true, false, false}, 0xA8CC0000, 0x1F800405},
      {"no resource streamer", {false, false, false}, 0xA8880000, 0x1F800405},
      {"culled without a vertex shader", {true, true, false}, 0xA8CC0000, 0x1F800404},
      {"compiler override", {true, false, true}, 0xA8CC0000, 0x1F000405},
  };
  for (const Case &c : cases) {
    // The fill edits the command in place, so the starting image has to be restored before each
    // case.
    SetUp();
    fill(c.settings);
    EXPECT_EQ(stage[3], c.word3) << c.what;
    EXPECT_EQ(stage[4], 1u) << c.what;
    EXPECT_EQ(stage[6], 0x00700030u) << c.what;
    EXPECT_EQ(stage[7], c.word7) << c.what;
    EXPECT_EQ(stage[8], 0x01211234u) << c.what;
    for (uint32_t w : packing)
      EXPECT_EQ(w, ~0u) << c.what << ": no component masks";
  }
}

TEST_F(VertexWords, TheUrbLengthIsClampedToOneToSixteen) {
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {5, 5}, {16, 16}, {17, 16}, {200, 16}};
  for (const auto &c : cases) {
    put(816, c.first);
    fill({false, false, false});
    // The length takes five bits from bit 16, since its largest value, 16, does not fit in four.
    // The same words are refilled each time, so an old length must be fully replaced.
    EXPECT_EQ(stage[8] >> 16 & 0x1Fu, c.second) << c.first;
  }
}

TEST_F(VertexWords, ComponentMasksFillThePackingPayload) {
  // Without this flag the packing words stay untouched, as the stage command test checks.
  info[47] = 1;
  // Writes 32 elements four bytes apart, rising in the even ones and falling in the odd ones. Each
  // pair makes a byte with the even element in the low half: 0 and 15 give 0xF0, 1 and 14 give
  // 0xE1, so the first payload word is 0xC3D2E1F0.
  for (uint32_t i = 0; i < 16; ++i) {
    info[156 + 8 * i] = uint8_t(i);
    info[160 + 8 * i] = uint8_t(15 - i);
  }
  fill({false, false, false});
  // The first word is the command's own header and must survive; the masks start at word 1.
  EXPECT_EQ(packing[0], ~0u);
  EXPECT_EQ(packing[1], 0xC3D2E1F0u);
  EXPECT_EQ(packing[2], 0x8796A5B4u);
  EXPECT_EQ(packing[3], 0x4B5A6978u);
  EXPECT_EQ(packing[4], 0x0F1E2D3Cu);

  // Only the low four bits of each element's word are its mask: element 0
  // holds 0x3A and element 1 0xF5, so byte 0 is 0x5A, not 0x3A | 0x50.
  put(156, 0x3A);
  put(160, 0xF5);
  fill({false, false, false});
  EXPECT_EQ(packing[1] & 0xFFu, 0x5Au);
}

TEST(VertexUrbLayout, TheClassOfTheOutputSize) {
  // The class is half the size rounded up, with a minimum of 1, but 5 does not appear: sizes 9 and
  // 10 would give it and are expected to take 6, like 12.
  const std::pair<uint32_t, uint32_t> cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {7, 4}, {9, 6}, {10, 6}, {12, 6}};
  for (const auto &c : cases)
    EXPECT_EQ(vertexUrbLayoutClass(c.first), c.second) << c.first;
}

} // namespace
} // namespace qa
