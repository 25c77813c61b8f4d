// The selector rules of the fragment and vertex variant keys, one row per
// rule: which bytes a clear selector hides, which the order still reads,
// and that the last-used test agrees. Then a property run over random keys
// (seeded, with few distinct values so that ties are common): the order is
// a strict weak order and the fast test is exactly "neither orders first".
#include "core/glsl/VariantKeys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <type_traits>
#include <vector>

namespace qa {
namespace {

/// Byte 1 bit 0, byte 1 bit 2, byte 0 bit 6, byte 2 bits 3 and 4 of the
/// fragment key's first word, named by their place in the key.
constexpr uint64_t kByte1Bit0 = 1ull << 8;
// Byte n bit m of the stored key is bit 8 * n + m of the u64 on a little-endian host: 8 + 2 = 10
// here, and 16 + 3 = 19 for byte 2 bit 3.
constexpr uint64_t kByte1Bit2 = 1ull << 10;
constexpr uint64_t kByte0Bit6 = 1ull << 6;
constexpr uint64_t kByte2Bit3 = 1ull << 19;
constexpr uint64_t kByte2Bit4 = 1ull << 20;

/// Writes a byte of the key by its offset in the stored layout.
template <typename Key> void setByte(Key &key, size_t offset, uint8_t value) {
  // Writing through a byte pointer is only meaningful for a trivially copyable key. The offset is
  // not checked against the key size, so each row has to stay inside the layout.
  static_assert(std::is_trivially_copyable<Key>::value, "keys are stored byte for byte");
  reinterpret_cast<uint8_t *>(&key)[offset] = value;
}

// The two setters build the pair: both is applied to each key, second to the right-hand key alone.
// That leaves one controlled difference, and sameVariant says whether it may count.
struct FragmentRow {
  const char *what;
  std::function<void(FragmentVariantKey &)> both;
  std::function<void(FragmentVariantKey &)> second;
  bool sameVariant;
};

void expectRows(const std::vector<FragmentRow> &rows) {
  for (const FragmentRow &row : rows) {
    FragmentVariantKey a, b;
    row.both(a);
    row.both(b);
    row.second(b);
    // Neither key ordering first is what std::map treats as equal. The fast test must give the
    // same answer, and is asked both ways round because it has to be symmetric.
    const bool apart = a < b || b < a;
    EXPECT_EQ(!apart, row.sameVariant) << row.what;
    EXPECT_EQ(fastEqual(a, b), row.sameVariant) << row.what;
    EXPECT_EQ(fastEqual(b, a), row.sameVariant) << row.what;
  }
}

// Assigns the whole flag word instead of adding bits, so it would undo an earlier byte write at
// offsets 0-7. The rows use it in the first setter, ahead of any byteAt.
auto withFlags(uint64_t flags) {
  return [flags](FragmentVariantKey &k) { k.flags = flags; };
}
auto withFlagsAndByte(uint64_t flags, size_t offset, uint8_t value) {
  // Captures by value, because the lambda is stored in the row and runs after this function has
  // returned.
  return [=](FragmentVariantKey &k) {
    k.flags = flags;
    setByte(k, offset, value);
  };
}
auto byteAt(size_t offset, uint8_t value) {
  return [=](FragmentVariantKey &k) { setByte(k, offset, value); };
}

// Byte 9 counts in two cases: byte 1 bit 2 is set, or byte 1 bit 0 is set and byte 8 is above 1.
// The 0xFF row shows that byte 8 is compared unsigned; as a signed value it would be -1 and fail
// the test.
TEST(VariantKeyRules, FragmentBlendMaskIsComparedOnlyWhenSelected) {
  expectRows({
      {"byte 9 with no selector", withFlags(0), byteAt(9, 3), true},
      {"byte 9 with byte 1 bit 2", withFlags(kByte1Bit2), byteAt(9, 3), false},
      {"byte 9 with byte 1 bit 0 and byte 8 = 0", withFlags(kByte1Bit0), byteAt(9, 3), true},
      {"byte 9 with byte 1 bit 0 and byte 8 = 1", withFlagsAndByte(kByte1Bit0, 8, 1), byteAt(9, 3), true},
      {"byte 9 with byte 1 bit 0 and byte 8 = 2", withFlagsAndByte(kByte1Bit0, 8, 2), byteAt(9, 3), false},
      {"byte 9 with byte 1 bit 0 and byte 8 = 0xFF", withFlagsAndByte(kByte1Bit0, 8, 0xFF), byteAt(9, 3), false},
      {"byte 8 without byte 1 bit 0", withFlags(kByte1Bit2), byteAt(8, 5), true},
  });
}

// Bytes 10-12 are packed fields, so one byte can be partly selected: 0x02 in byte 10 always
// counts, while 0x78 (bits 3-6) needs the fog selector. The last row sets every flag bit, so no
// selector at all can bring the trailing bytes into the comparison.
TEST(VariantKeyRules, FragmentBlocksBehindAClearSelectorAreIgnored) {
  expectRows({
      {"byte 3 of the first word always counts", withFlags(0), byteAt(3, 1), false},
      {"byte 10 bits 0-2 always count", withFlags(0), byteAt(10, 0x02), false},
      {"byte 10 bits 3-6 without the fog selector", withFlags(0), byteAt(10, 0x78), true},
      {"byte 10 bits 3-4 with the fog selector", withFlags(kByte0Bit6), byteAt(10, 0x08), false},
      {"byte 11 without the fog selector", withFlags(0), byteAt(11, 0x7F), true},
      {"byte 11 bits 5-6 with the fog selector", withFlags(kByte0Bit6), byteAt(11, 0x40), false},
      {"byte 12 bits 0-3 with the fog selector", withFlags(kByte0Bit6), byteAt(12, 0x0F), false},
      {"byte 12 bits 4-7 are padding", withFlags(kByte0Bit6), byteAt(12, 0xF0), true},
      {"padding bytes 13-15", withFlags(kByte0Bit6 | kByte2Bit3), byteAt(14, 9), true},
      {"extra-state word without its selector", withFlags(0), byteAt(17, 1), true},
      {"extra-state byte without its selector", withFlags(0), byteAt(20, 1), true},
      {"extra-state word with its selector", withFlags(kByte2Bit3), byteAt(19, 1), false},
      {"extra-state byte with its selector", withFlags(kByte2Bit3), byteAt(20, 1), false},
      {"padding bytes 21-23", withFlags(kByte2Bit3), byteAt(22, 1), true},
      {"byte 24 without the texture selector", withFlags(0), byteAt(24, 1), true},
      {"byte 24 with the texture selector", withFlags(kByte2Bit4), byteAt(24, 1), false},
      {"byte 25 with the texture selector", withFlags(kByte2Bit4), byteAt(25, 1), false},
      {"the four trailing bytes never count", withFlags(~0ull), byteAt(221, 7), true},
  });
}

// Two levels of selection apply: byte 2 bit 4 opens the texture block, then byte 24 opens the
// formats and byte 25 the conversion and swizzle modes. Several offsets are block edges, such as
// 155 and 156 or 188 and 219, so a block compared one byte short or long fails.
TEST(VariantKeyRules, EachConversionEnableSelectsOnlyItsOwnBlocks) {
  // 28-155 the planar formats, 156-187 the conversion modes, 188-219 the
  // swizzle modes.
  expectRows({
      {"formats with byte 25 alone", withFlagsAndByte(kByte2Bit4, 25, 1), byteAt(28 + 4 * 3, 2), true},
      {"conversion modes with byte 25", withFlagsAndByte(kByte2Bit4, 25, 1), byteAt(160, 2), false},
      {"swizzle modes with byte 25", withFlagsAndByte(kByte2Bit4, 25, 1), byteAt(219, 1), false},
      {"conversion modes with byte 24 alone", withFlagsAndByte(kByte2Bit4, 24, 1), byteAt(156, 2), true},
      {"swizzle modes with byte 24 alone", withFlagsAndByte(kByte2Bit4, 24, 1), byteAt(188, 1), true},
      {"formats with byte 24", withFlagsAndByte(kByte2Bit4, 24, 1), byteAt(155, 1), false},
      {"formats with byte 24 but no texture selector", withFlagsAndByte(0, 24, 1), byteAt(28, 1), true},
  });
}

TEST(VariantKeyRules, ASwizzleModeDifferenceMissesTheLastUsedVariant) {
  FragmentVariantKey lastUsed;
  lastUsed.flags = kByte2Bit4;
  setByte(lastUsed, 25, 1);
  FragmentVariantKey current = lastUsed;
  // Byte 200 is swizzle mode 12, counted from 188, and byte 25 has already selected that block.
  setByte(current, 200, 1);
  EXPECT_FALSE(fastEqual(lastUsed, current));
  // Unequal results mean exactly one key orders first. Two false results would merge the variants,
  // and two true ones would break the order.
  EXPECT_NE(lastUsed < current, current < lastUsed) << "the map tells them apart as well";
}

// The vertex key has a 32-bit selector word, formats at 4-19, the clip mask at 20-23 and the
// texture block from 24. Offset 3 with 0x80 is bit 31 of the selector word, which counts although
// it selects no block in these rows.
TEST(VariantKeyRules, VertexSelectors) {
  const struct {
    const char *what;
    uint32_t flags;
    size_t offset;
    uint8_t value;
    bool sameVariant;
  } rows[] = {
      {"only bit 2 against an all-zero key", 0, 0, 0x04, false},
      {"bits 5-31 of the selector word", 0, 3, 0x80, false},
      {"attribute formats without bit 0", 0, 4 + 15, 3, true},
      {"attribute formats with bit 0", 0x1, 4 + 15, 3, false},
      {"clip mask without bit 3", 0, 21, 1, true},
      {"clip mask with bit 3", 0x8, 23, 1, false},
      {"texture block without bit 4", 0, 24, 1, true},
      {"byte 24 with bit 4", 0x10, 24, 1, false},
  };
  for (const auto &row : rows) {
    VertexVariantKey a, b;
    a.flags = b.flags = row.flags;
    setByte(b, row.offset, row.value);
    EXPECT_EQ(!(a < b || b < a), row.sameVariant) << row.what;
    EXPECT_EQ(fastEqual(a, b), row.sameVariant) << row.what;
  }
  const struct {
    const char *what;
    uint8_t planar, conversion;
    size_t offset;
    bool sameVariant;
  } conversions[] = {
      {"formats with byte 25 alone", 0, 1, 28, true},
      {"swizzle modes with byte 25", 0, 1, 200, false},
      {"conversion modes with byte 24 alone", 1, 0, 170, true},
      {"formats with byte 24", 1, 0, 100, false},
  };
  for (const auto &row : conversions) {
    VertexVariantKey a, b;
    a.flags = b.flags = 0x10;
    setByte(a, 24, row.planar);
    setByte(a, 25, row.conversion);
    // Copies the enables after they are set, so the keys agree on bytes 24 and 25 and differ only
    // in the block byte written next.
    b = a;
    setByte(b, row.offset, 1);
    EXPECT_EQ(!(a < b || b < a), row.sameVariant) << row.what;
    EXPECT_EQ(fastEqual(a, b), row.sameVariant) << row.what;
  }
}

// Random keys over few values: selector bits, small field values and a
// few block bytes, so that equal and unequal fields are both common.
FragmentVariantKey randomFragmentKey(std::mt19937 &random) {
  FragmentVariantKey key;
  const uint64_t selectors[] = {kByte1Bit0, kByte1Bit2, kByte0Bit6, kByte2Bit3, kByte2Bit4, 1ull << 2};
  for (uint64_t bit : selectors)
    if (random() % 2)
      key.flags |= bit;
  // Takes bytes from every kind of field: always compared, selected, padding and trailing. Values
  // run from 0 to 2, so byte 8 can reach the 2 at which byte 9 starts to count.
  const size_t bytes[] = {8, 9, 10, 11, 12, 16, 20, 24, 25, 28, 100, 160, 200, 221};
  for (size_t offset : bytes)
    if (random() % 3 == 0)
      setByte(key, offset, uint8_t(random() % 3));
  return key;
}

VertexVariantKey randomVertexKey(std::mt19937 &random) {
  VertexVariantKey key;
  // Draws all 32 combinations of the five low bits, which include each vertex selector.
  key.flags = random() % 32;
  const size_t bytes[] = {5, 20, 24, 25, 30, 170, 210};
  for (size_t offset : bytes)
    if (random() % 3 == 0)
      setByte(key, offset, uint8_t(random() % 3));
  return key;
}

// Checks every pair and every triple. Selectors make this necessary: if a field hidden in one key
// were still compared with another key, a could tie with b and b with c while a and c are ordered,
// and a std::map would then lose or duplicate entries.
template <typename Key> void expectStrictWeakOrder(const std::vector<Key> &keys) {
  const size_t n = keys.size();
  // Holds the result of each comparison, so the triple loop below reads a table instead of calling
  // operator< millions of times.
  std::vector<std::vector<uint8_t>> less(n, std::vector<uint8_t>(n));
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      less[i][j] = keys[i] < keys[j];
      // The reverse comparison is computed afresh, because less[j][i] is not filled yet when j is
      // greater than i.
      ASSERT_EQ(fastEqual(keys[i], keys[j]), !less[i][j] && !(keys[j] < keys[i])) << i << " " << j;
    }
  for (size_t i = 0; i < n; ++i) {
    ASSERT_FALSE(less[i][i]) << i;
    for (size_t j = 0; j < n; ++j) {
      ASSERT_FALSE(less[i][j] && less[j][i]) << i << " " << j;
      const bool equivalentIJ = !less[i][j] && !less[j][i];
      for (size_t k = 0; k < n; ++k) {
        if (less[i][j] && less[j][k]) {
          ASSERT_TRUE(less[i][k]) << "transitive: " << i << " " << j << " " << k;
        }
        const bool equivalentJK = !less[j][k] && !less[k][j];
        // Ties must chain as well: if i ties with j and j with k, then i must tie with k.
        // Transitivity of less-than alone does not guarantee this.
        if (equivalentIJ && equivalentJK) {
          ASSERT_TRUE(!less[i][k] && !less[k][i]) << "equivalence transitive: " << i << " " << j << " " << k;
        }
      }
    }
  }
}

TEST(VariantKeyRules, OrderIsStrictWeakAndFastEqualIsNeitherLess) {
  // The fixed seed and the standardised mt19937 sequence give the same keys on each run, so the
  // indices in a failure message can be reproduced. Both generators draw from this engine, and an
  // extra draw in one shifts the keys of the other.
  std::mt19937 random(0x133u);
  std::vector<FragmentVariantKey> fragments;
  std::vector<VertexVariantKey> vertices;
  for (int i = 0; i < 150; ++i) {
    fragments.push_back(randomFragmentKey(random));
    vertices.push_back(randomVertexKey(random));
  }
  expectStrictWeakOrder(fragments);
  expectStrictWeakOrder(vertices);
}

} // namespace
} // namespace qa
