//===- ResourceNamesTest.cpp - Subscripts and name tables -----------------===//
#include "core/glsl_fe/program_metadata/ResourceNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

// Checks how a resource name splits into a base name and trailing subscripts, and how the symbol
// map keys, orders and serialises its entries. parseResourceName shortens the string in place and
// fills a ResourceIndexList, which indicesOf flattens through get so that inline and overflow
// indices compare as one vector. The map tests insert names, then check lookups or written bytes,
// or feed bytes to read to see which entries survive.
std::vector<int32_t> indicesOf(const ResourceIndexList &list) {
  std::vector<int32_t> out;
  for (uint64_t k = 0; k < list.count; ++k)
    out.push_back(list.get(k));
  return out;
}

// Only subscripts at the end count: a[1].b[2] keeps a[1].b as its base and yields {2}, while
// s[2].f has none there and gives 12. Prefixes work as in C, so 0x10 is 16 and 010 is 8.
TEST(ParseResourceName, ResultsBaseNamesAndIndices) {
  struct Case {
    const char *name;
    int32_t result;
    const char *base; // checked unless the result is Malformed
    std::vector<int32_t> indices;
  } cases[] = {
      {"color", 12, "color", {}},
      {"color[3]", 0, "color", {3}},
      {"m[1][2]", 0, "m", {1, 2}},
      {" \tcolor[3]", 0, "color", {3}},
      {"color [3]", 0, "color", {3}},
      {"m[1] [2]", 0, "m", {1, 2}},
      {"color[]", 9, nullptr, {}},
      {"color[x]", 9, nullptr, {}},
      {"color[-1]", 9, nullptr, {}},
      {"color[1 2]", 9, nullptr, {}},
      {"color[1]x", 9, nullptr, {}},
      {"color[1", 9, nullptr, {}},
      {"color[99999999999]", 9, nullptr, {}},
      {"color[2147483648]", 9, nullptr, {}},
      {"color[2147483647]", 0, "color", {2147483647}},
      {"color]", 12, "color]", {}},
      {"color[0x10]", 0, "color", {16}},
      {"color[010]", 0, "color", {8}},
      {"s[2].f", 12, "s[2].f", {}},
      {"a[1].b[2]", 0, "a[1].b", {2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    ResourceIndexList list;
    list.append(77); // parsing empties the list first
    ASSERT_EQ(parseResourceName(name, list), c.result);
    // Malformed rows carry a null base, which must not reach the std::string comparison below.
    if (c.result == ResourceNameResult::Malformed)
      continue;
    EXPECT_EQ(name, c.base);
    EXPECT_EQ(indicesOf(list), c.indices);
  }
}

TEST(ParseResourceName, IndicesPastTheEighthGoToTheOverflow) {
  std::string name = "t[0][1][2][3][4][5][6][7][8][9]";
  ResourceIndexList list;
  ASSERT_EQ(parseResourceName(name, list), 0);
  EXPECT_EQ(name, "t");
  EXPECT_EQ(list.count, 10u);
  for (int32_t k = 0; k < 8; ++k)
    EXPECT_EQ(list.inlineIndices[k], k);
  EXPECT_EQ(list.overflow, (std::vector<int32_t>{8, 9}));
}

TEST(SymbolMap, ArraysAreKeyedByTheirFirstElementAndTheFirstInsertWins) {
  __GLshaderSymbolMap map;
  // The true argument marks an array, so the key becomes v[0]. The later plain insert of v[0] is
  // then a duplicate and position 3 stays.
  map.insert("v", 3, true);
  EXPECT_EQ(map.lastKey, "v[0]");
  map.insert("v[0]", 8, false);
  EXPECT_EQ(map.lastKey, "v[0]");
  int32_t position = -1;
  ASSERT_TRUE(map.find("v[0]", position));
  EXPECT_EQ(position, 3);
  EXPECT_FALSE(map.find("v", position));
  // A position of -1 creates no entry.
  map.insert("hidden", -1, false);
  EXPECT_FALSE(map.find("hidden", position));
}

std::vector<uint8_t> bytesOf(const BinaryWriteStream &stream) {
  return std::vector<uint8_t>(stream.getData(), stream.getData() + stream.getSize());
}

TEST(SymbolMap, SerialisedFormInKeyOrder) {
  __GLshaderSymbolMap map;
  map.headerWord = 0;
  // Inserting b before a separates key order, used for the entries, from insertion order, which
  // decides lastKey.
  map.insert("b", 2, false);
  map.insert("a", 1, false);
  BinaryWriteStream out(true);
  map.write(out);
  ASSERT_TRUE(out.ok());
  // Header word, little-endian count 2, each key with its NUL and a four-byte value, then lastKey.
  const uint8_t expected[] = {0, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 1, 0, 0, 0, 'b', 0, 2, 0, 0, 0, 'a', 0};
  EXPECT_EQ(bytesOf(out), std::vector<uint8_t>(expected, expected + sizeof expected));

  __GLshaderSymbolMap back;
  // read must drop this entry, or the index comparison fails.
  back.insert("stale", 9, false);
  BinaryReadStream in(out.getData(), out.getSize());
  back.read(in);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(back.index, map.index);
  EXPECT_EQ(back.lastKey, "a");
  EXPECT_EQ(in.getRemaining(), 0u);
}

TEST(SymbolMap, AStreamFailingAfterTheFirstEntryKeepsOnlyThatEntry) {
  __GLshaderSymbolMap map;
  map.insert("a", 1, false);
  map.insert("b", 2, false);
  BinaryWriteStream out(true);
  map.write(out);
  // Header, count and the first entry; the second entry is cut in its key.
  const uint64_t cut = 4 + 4 + 2 + 4 + 1;
  BinaryReadStream in(out.getData(), cut);
  __GLshaderSymbolMap back;
  back.read(in);
  EXPECT_FALSE(in.ok());
  EXPECT_EQ(back.index, (__GLshaderSymbolMap::NameIndex{{"a", 1}}));
}

TEST(SymbolMap, DuplicateKeysInAStreamKeepTheFirstValue) {
  // The final zero byte is an empty lastKey.
  const uint8_t bytes[] = {0, 0, 0, 0, 2, 0, 0, 0, 'k', 0, 4, 0, 0, 0, 'k', 0, 6, 0, 0, 0, 0};
  BinaryReadStream in(bytes, sizeof bytes);
  __GLshaderSymbolMap map;
  map.read(in);
  ASSERT_TRUE(in.ok());
  EXPECT_EQ(map.index, (__GLshaderSymbolMap::NameIndex{{"k", 4}}));
}

} // namespace
} // namespace qa
