//===- UniformListTest.cpp - Stage uniform lists and sampler maps ---------===//
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace qa {
namespace {

// Feeds hand-made register records to buildUniformList and checks where the entries land, then
// moves them with a location remap and takes them through a write and a read. A location id is
// either an index into the user list or, counted from 2029, an index into the built-in list;
// sampler records with built-in ids also fill the sampler map at that same index. A remap gets its
// memory from a pool, so the pool has to be initialised and bound before the first assignment. The
// size helper here lets a test compare the encoded length of single sampler entries.
uint64_t serialisedSize(const SamplerMap::Entry &entry) {
  BinaryWriteStream out(true);
  entry.write(out);
  return out.getSize();
}

TEST(UniformList, EntriesSplitBySlotsPerEntryAndLandByLocationId) {
  ShaderMetadataImpl metadata(0);
  UniformRegisterRecord record;
  record.elementCount = 3;
  record.slotsPerEntry = 2;
  // Three elements at two per entry need two entries, and so two ids. Elements 0 and 1 go to user
  // index 4, and the one left over goes to built-in index 2035 - 2029 = 6.
  record.locationIds = {4, 2035};
  LinkedUniform uniform{7, 0, &record};
  ASSERT_EQ(metadata.buildUniformList({uniform}), 0u);

  const ShaderUniformList &list = metadata.mUniformList;
  // A list reaches just past its highest used index, and the gaps are null, so callers have to
  // test what they get back.
  ASSERT_EQ(list.getUserUniformCount(), 5u);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(list.getUserUniform(i), nullptr) << i;
  const ShaderUniformEntry *first = list.getUserUniform(4);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->continuationSlots, 0u);
  EXPECT_EQ(first->slotsPerEntry, 2u);
  ASSERT_EQ(first->physicalLocations.size(), 2u);
  EXPECT_EQ(first->physicalLocations[0].runningIndex, 0u);
  EXPECT_EQ(first->physicalLocations[1].runningIndex, 1u);

  ASSERT_EQ(list.getBuiltInUniformCount(), 7u);
  const ShaderUniformEntry *second = list.getBuiltInUniform(6);
  ASSERT_NE(second, nullptr);
  // Counts the slots of this uniform that earlier entries hold: none for the first entry, two for
  // the second.
  EXPECT_EQ(second->continuationSlots, 2u);
  ASSERT_EQ(second->physicalLocations.size(), 1u);
  EXPECT_EQ(second->physicalLocations[0].runningIndex, 2u);
  EXPECT_EQ(list.getBuiltInUniform(7), nullptr);
  EXPECT_EQ(metadata.mLegacyFlags, 0x20u);
}

TEST(UniformList, SamplersShareTheRunningIndexAndFillTheSamplerMap) {
  ShaderMetadataImpl metadata(4);
  UniformRegisterRecord a, b, counted;
  a.elementCount = 1;
  a.slotsPerEntry = 1;
  a.locationIds = {2029 + 1};
  a.unit = 3;
  a.elementValues = {11};
  a.typeValue = 0x8B5E;
  // The copy shares kind, unit and type with the first sampler, so differences in the map come
  // only from the three fields set next.
  b = a;
  b.locationIds = {2029 + 2};
  b.elementValues = {12};
  b.correlatedIds = {{7, 9}};
  counted.kind = 2;
  counted.elementCount = 1;
  counted.slotsPerEntry = 1;
  counted.locationIds = {0};
  ASSERT_EQ(metadata.buildUniformList({{4, 0, &a}, {4, 0, &b}, {7, 0, &counted}}), 0u);

  const PhysicalLocation &first = metadata.mUniformList.getBuiltInUniform(1)->physicalLocations[0];
  const PhysicalLocation &second = metadata.mUniformList.getBuiltInUniform(2)->physicalLocations[0];
  EXPECT_EQ(first.kind, 0u);
  // The second sampler does not get a higher running index than the first.
  EXPECT_EQ(first.runningIndex, second.runningIndex);
  EXPECT_EQ(metadata.mUniformList.getBuiltInUniform(1)->isSampler, 1);
  // A record of kind 2 yields a location of kind 1, and its index is 0 although two samplers were
  // built before it.
  const PhysicalLocation &kindTwo = metadata.mUniformList.getUserUniform(0)->physicalLocations[0];
  EXPECT_EQ(kindTwo.kind, 1u);
  EXPECT_EQ(kindTwo.runningIndex, 0u);

  const SamplerMap &map = metadata.mSamplerMap;
  // The samplers sit at 1 and 2, so the map has three slots, with slot 0 null.
  ASSERT_EQ(map.getCount(), 3u);
  EXPECT_EQ(map.entries[0], nullptr);
  ASSERT_NE(map.entries[2], nullptr);
  const SamplerMap::Entry &entry = *map.entries[2];
  EXPECT_EQ(entry.bytes[0], 16);
  EXPECT_EQ(entry.bytes[1], 50);
  EXPECT_EQ(entry.bytes[2], 3);
  EXPECT_EQ(entry.bytes[3], 1);
  EXPECT_EQ(entry.value, 12u);
  EXPECT_EQ(entry.type, 0x8B5Eu);
  EXPECT_EQ(entry.correlatedUniformIds, (std::vector<uint32_t>{7, 9}));
  // An entry without correlated ids takes 12 bytes. A list adds a 4-byte count and 4 bytes per id,
  // so two ids make 24 in all.
  EXPECT_EQ(serialisedSize(*map.entries[1]), 12u);
  EXPECT_EQ(serialisedSize(entry), 12u + 4 + 8);
}

// The table shows that the flag and the list entry are decided separately: kind 6 with flag 1 sets
// 0x80 and adds no user entry, with flag 0 it sets 0x40 and adds one, and kind 3 does neither.
TEST(UniformList, LegacyKindsSetTheirFlags) {
  struct Case {
    uint8_t kind, flag;
    uint32_t legacyFlags;
    uint32_t userEntries;
  } cases[] = {{6, 1, 0x80, 0}, {6, 0, 0x40, 1}, {7, 0, 0x20, 1}, {3, 0, 0, 0}};
  for (const Case &c : cases) {
    // Folds both keys into one number, so kind 6 with flag 1 is traced as 61.
    SCOPED_TRACE(int(c.kind) * 10 + c.flag);
    ShaderMetadataImpl metadata(0);
    UniformRegisterRecord record;
    record.elementCount = 1;
    record.slotsPerEntry = 1;
    record.locationIds = {0};
    ASSERT_EQ(metadata.buildUniformList({{c.kind, c.flag, &record}}), 0u);
    EXPECT_EQ(metadata.mLegacyFlags, c.legacyFlags);
    EXPECT_EQ(metadata.mUniformList.getUserUniformCount(), c.userEntries);
  }
}

TEST(SamplerMap, AnEmptyMapWritesOnlyItsCount) {
  ShaderMetadataImpl metadata(4);
  ASSERT_EQ(metadata.buildUniformList({}), 0u);
  BinaryWriteStream out(true);
  metadata.mSamplerMap.write(out);
  ASSERT_EQ(out.getSize(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(out.getData(), out.getData() + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  // The base is set even for an empty map, but it is not part of the record, which is just the
  // zero count.
  EXPECT_EQ(metadata.mSamplerMap.base, 2029u);
}

/// A location remap in a pool of its own, filled in the given order.
class RemapInPool {
public:
  // The order matters: the remap takes its nodes from the pool, so assign can only run once the
  // pool is initialised and bound.
  explicit RemapInPool(std::initializer_list<UniformLocationMove> moves) {
    pool.initialize(false, 4096, 8);
    remap.bindAllocator(&pool);
    for (const UniformLocationMove &move : moves)
      EXPECT_TRUE(remap.assign(move.from, move.to));
  }
  ~RemapInPool() { pool.releasePages(); }
  // The remap is bound to the address of this object's own pool; a copy would go on using the pool
  // of its source.
  RemapInPool(const RemapInPool &) = delete;
  RemapInPool &operator=(const RemapInPool &) = delete;

  PoolAllocator pool;
  UniformLocationRemap remap;
};

// Keeps the iteration order, so a comparison checks the ordering as well as the contents.
std::vector<std::pair<uint32_t, uint32_t>> remapEntries(const UniformLocationRemap &remap) {
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (const UniformLocationMove &move : remap)
    entries.emplace_back(move.from, move.to);
  return entries;
}

TEST(UniformRemap, EntriesStayOrderedAndOnePerIndex) {
  RemapInPool filled({{9, 1}, {2, 7}, {5, 0}, {2, 8}});
  UniformLocationRemap &remap = filled.remap;
  // assign replaces a target; insert keeps the one there.
  EXPECT_TRUE(remap.insert(5, 3));
  EXPECT_TRUE(remap.insert(0, 4));
  using Entries = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(remapEntries(remap), (Entries{{0, 4}, {2, 8}, {5, 0}, {9, 1}}));
  struct Case {
    uint32_t index;
    int64_t found;
    int64_t floor;
  };
  // In both result columns -1 means that nothing was found. Index 8 has no entry of its own, and
  // its floor is 5, the greatest key not above it; UINT32_MAX shows that the search stops at the
  // last key, 9.
  const Case cases[] = {{0, 4, 0}, {1, -1, 0}, {5, 0, 5}, {8, -1, 5}, {9, 1, 9}, {UINT32_MAX, -1, 9}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    const UniformLocationMove *found = remap.find(c.index);
    EXPECT_EQ(found ? int64_t(found->to) : -1, c.found);
    const UniformLocationMove *below = remap.floor(c.index);
    EXPECT_EQ(below ? int64_t(below->from) : -1, c.floor);
  }
  RemapInPool empty({});
  EXPECT_EQ(empty.remap.floor(3), nullptr);
  EXPECT_EQ(empty.remap.find(3), nullptr);
}

TEST(UniformRemap, UserEntriesAndSamplersMoveToTheirFinalIndices) {
  ShaderMetadataImpl metadata(4);
  UniformRegisterRecord user, sampler;
  user.elementCount = 1;
  user.slotsPerEntry = 1;
  user.locationIds = {3};
  sampler.elementCount = 1;
  sampler.slotsPerEntry = 1;
  sampler.locationIds = {2029 + 1};
  sampler.elementValues = {5};
  ASSERT_EQ(metadata.buildUniformList({{7, 0, &user}, {4, 0, &sampler}}), 0u);
  const ShaderUniformEntry *entry = metadata.mUniformList.getUserUniform(3);
  ASSERT_NE(entry, nullptr);

  RemapInPool moves({{0, 2}, {3, 5}});
  ASSERT_EQ(metadata.applyUniformRemap(moves.remap), 0u);
  EXPECT_EQ(metadata.mUniformList.getUserUniform(3), nullptr);
  // The same pointer at the new index shows that the entry itself was moved, not rebuilt.
  EXPECT_EQ(metadata.mUniformList.getUserUniform(5), entry);
  // Sampler 1 follows the pair with the greatest key not above it: 1 + 2 - 0.
  ASSERT_EQ(metadata.mSamplerMap.getCount(), 4u);
  ASSERT_NE(metadata.mSamplerMap.entries[3], nullptr);
  EXPECT_EQ(metadata.mSamplerMap.entries[3]->value, 5u);
  EXPECT_EQ(metadata.mSamplerMap.entries[1], nullptr);
}

TEST(UniformRemap, TwoEntriesCanTradePlaces) {
  ShaderUniformList list;
  auto *a = new ShaderUniformEntry;
  auto *b = new ShaderUniformEntry;
  list.store(3, a);
  list.store(5, b);
  // Each target is still occupied by the other entry, so moving them one after the other in place
  // would lose one.
  RemapInPool trade({{3, 5}, {5, 3}});
  list.remapUserUniforms(trade.remap);
  EXPECT_EQ(list.getUserUniform(3), b);
  EXPECT_EQ(list.getUserUniform(5), a);
}

TEST(UniformList, RoundTrip) {
  ShaderUniformList list;
  auto *entry = new ShaderUniformEntry;
  entry->physicalLocations = {{1, 4}, {0, 9}};
  entry->slotsPerEntry = 2;
  entry->continuationSlots = 2;
  entry->isSampler = 1;
  list.store(2, entry);
  list.store(2029 + 1, new ShaderUniformEntry);
  BinaryWriteStream out(true);
  list.write(out);
  // user: count, two absent, one present entry; built-in: count, absent, present.
  EXPECT_EQ(out.getSize(), 4 + 2 + 1 + (4 + 16 + 9) + 4 + 1 + 1 + (4 + 9));

  ShaderUniformList back;
  // This entry has to be gone after the read, which is why user index 0 is expected to be null
  // below.
  back.store(0, new ShaderUniformEntry);
  BinaryReadStream in(out.getData(), out.getSize());
  back.readEntries(in);
  ASSERT_TRUE(in.ok());
  ASSERT_EQ(back.getUserUniformCount(), 3u);
  EXPECT_EQ(back.getUserUniform(0), nullptr);
  const ShaderUniformEntry *read = back.getUserUniform(2);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->physicalLocations.size(), 2u);
  EXPECT_EQ(read->physicalLocations[1].runningIndex, 9u);
  EXPECT_EQ(read->continuationSlots, 2u);
  EXPECT_EQ(read->isSampler, 1);
  EXPECT_NE(back.getBuiltInUniform(1), nullptr);
}

} // namespace
} // namespace qa
