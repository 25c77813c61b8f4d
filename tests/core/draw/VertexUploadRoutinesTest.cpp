// The index scans and gather routines of client-memory uploads against a
// plain reference loop: random indices at every head alignment and length,
// values above 2^24, with and without restart indices, and empty input.
#include "core/draw/VertexUploadRoutines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace qa {
namespace {

// Runs the draw scan and gather routines on generated or literal bytes and checks their results.
// The range scans are compared with referenceRange, a plain minimum and maximum loop, after
// placeAt has put the same values at a chosen offset from a 16-byte boundary; checkScans drives
// both over many lengths and offsets. Literal inputs then cover large values, unsigned order and
// restart indices. The last test runs a gather routine for each listed element size and looks for
// bytes written past the packed elements.
template <typename Index> void referenceRange(const std::vector<Index>& v, uint32_t& low, uint32_t& high) {
  low = 0xFFFFFFFFu;
  high = 0;
  for (Index x : v) {
    low = std::min<uint32_t>(low, x);
    high = std::max<uint32_t>(high, x);
  }
}

/// Copies \p values to \p head bytes past an aligned start, so the scans
/// meet every alignment of their first index.
template <typename Index> const uint8_t* placeAt(std::vector<uint8_t>& storage, const std::vector<Index>& values,
                                                 uint32_t head) {
  // The 64 spare bytes cover at most 15 to reach the boundary and 15 of head. The returned pointer
  // goes into this storage, so it holds only until the next call refills it.
  storage.assign(values.size() * sizeof(Index) + 64, 0);
  uint8_t* base = storage.data();
  // The outer remainder turns 16 into 0 for a base that is already aligned; a base 4 bytes past a
  // boundary moves on by 12.
  uint8_t* at = base + ((16 - uintptr_t(base) % 16) % 16) + head;
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!values.empty())
    std::memcpy(at, values.data(), values.size() * sizeof(Index));
  return at;
}

template <typename Index>
void checkScans(void (*scan)(const void*, uint64_t, uint32_t&, uint32_t&), Index maxValue, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> storage;
  for (uint32_t length : {0u, 1u, 3u, 7u, 8u, 9u, 15u, 31u, 64u, 257u, 1000u}) {
    // Stepping by the index size keeps each index naturally aligned: eight offsets for 16-bit
    // indices, four for 32-bit ones.
    for (uint32_t head = 0; head < 16; head += sizeof(Index)) {
      std::vector<Index> values(length);
      std::uniform_int_distribution<uint64_t> pick(0, maxValue);
      for (Index& v : values)
        v = Index(pick(random));
      const uint8_t* at = placeAt(storage, values, head);
      // An empty scan must give 0xFFFFFFFF and 0, so starting both at 1 shows whether the scan
      // writes its results when the length is 0.
      uint32_t low = 1, high = 1, expectedLow = 0, expectedHigh = 0;
      scan(at, values.size() * sizeof(Index), low, high);
      referenceRange(values, expectedLow, expectedHigh);
      EXPECT_EQ(low, expectedLow) << "length " << length << " head " << head;
      EXPECT_EQ(high, expectedHigh) << "length " << length << " head " << head;
    }
  }
}

TEST(IndexScans, VectorScansAgreeWithAPlainLoop) {
  checkScans<uint16_t>(draw::scanIndexRange16, 0xFFFF, 16);
  checkScans<uint32_t>(draw::scanIndexRange32, 0xFFFFFFFFu, 32);
  checkScans<uint32_t>(draw::scanIndexRange32, 1000, 33);
  checkScans<uint16_t>(draw::scanIndexRange16Scalar, 0xFFFF, 17);
  checkScans<uint32_t>(draw::scanIndexRange32Scalar, 0xFFFFFFFFu, 34);
}

TEST(IndexScans, ExtremesAreExactAboveTwoToThe24) {
  // A float holds 24 significant bits, so 16777217 would come back as 16777216 from a scan that
  // went through floats. Compared as signed numbers, 0x80000001 would be the lowest value instead
  // of the highest.
  const std::vector<uint32_t> values = {16777217, 16777219, 16777218, 0x7FFFFFFF, 16777217, 0x80000001, 16777221,
                                        16777223, 16777220};
  uint32_t low = 0, high = 0;
  draw::scanIndexRange32(values.data(), values.size() * 4, low, high);
  EXPECT_EQ(low, 16777217u);
  EXPECT_EQ(high, 0x80000001u) << "unsigned order across the sign bit";
  // A signed comparison would answer 0x8000 and 0x7FFF here instead of 1 and 0xFFFE.
  const std::vector<uint16_t> shorts = {0x8000, 0x7FFF, 0xFFFE, 0x0001, 0x8001, 0x7FFE, 0x9000, 0x1000, 0x0002};
  draw::scanIndexRange16(shorts.data(), shorts.size() * 2, low, high);
  EXPECT_EQ(low, 1u);
  EXPECT_EQ(high, 0xFFFEu);
}

TEST(IndexScans, RestartIndicesAreSkippedAtTheIndexWidth) {
  struct Case {
    const char* what;
    // Indices as little-endian bytes: 5, 0, 0xFF, 0xFF, 2, 0 at two bytes each are 5, 0xFFFF and
    // 2, which leaves the range 2 to 5 once the cut is skipped.
    std::vector<uint8_t> bytes;
    uint32_t indexBytes, cut, low, high;
  } cases[] = {
      {"16-bit cut", {5, 0, 0xFF, 0xFF, 2, 0}, 2, 0xFFFF, 2, 5},
      {"16-bit cut compared at 16 bits", {5, 0, 0xFF, 0xFF, 2, 0}, 2, 0xFFFFFFFF, 2, 5},
      {"8-bit", {9, 0xFF, 4}, 1, 0xFF, 4, 9},
      {"32-bit", {7, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 1}, 4, 0xFFFFFFFF, 0x01000003, 0x01000007},
      {"only restart", {0xFF, 0xFF, 0xFF, 0xFF}, 2, 0xFFFF, 0xFFFFFFFF, 0},
      {"empty", {}, 2, 0xFFFF, 0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    uint32_t low = 0, high = 1;
    // Takes a number of indices, unlike the plain scans, which take a length in bytes.
    draw::scanIndexRangeSkipping(c.bytes.data(), c.bytes.size() / c.indexBytes, c.indexBytes, c.cut, low, high);
    EXPECT_EQ(low, c.low) << c.what;
    EXPECT_EQ(high, c.high) << c.what;
  }
}

TEST(GatherRoutines, EverySizeWithARoutinePacksItsElements) {
  const uint32_t sizes[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
  for (uint32_t size : sizes) {
    // The five extra bytes between elements make a routine that ignores the stride copy the wrong
    // data.
    const uint64_t stride = size + 5;
    std::vector<uint8_t> source(stride * 4);
    // The largest source is 37 * 4 = 148 bytes, and a step of 7 does not repeat a byte value
    // within 256, so each source byte is unique and a copy from a wrong offset shows.
    for (size_t i = 0; i < source.size(); ++i)
      source[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> packed(size * 4 + 1, 0xEE);
    draw::kGatherRoutines[draw::gatherTableIndex(size)](packed.data(), source.data(), 4, stride);
    for (uint32_t e = 0; e < 4; ++e)
      EXPECT_EQ(std::memcmp(packed.data() + e * size, source.data() + e * stride, size), 0)
          << "size " << size << " element " << e;
    EXPECT_EQ(packed[size * 4], 0xEE) << "nothing past the elements, size " << size;
  }
  std::vector<uint8_t> untouched(16, 0xEE), from(64, 1);
  // The entry for a size without a routine is still called, so it has to be a callable function
  // that does nothing.
  draw::kGatherRoutines[draw::gatherTableIndex(5)](untouched.data(), from.data(), 2, 8);
  EXPECT_EQ(untouched, std::vector<uint8_t>(16, 0xEE)) << "sizes without a routine copy nothing";
  EXPECT_EQ(draw::gatherTableIndex(33), 0u);
}

} // namespace
} // namespace qa
