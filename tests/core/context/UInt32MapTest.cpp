// The small hash map behind pending labels and debug id rules.
#include "core/context/UInt32Map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace qa {
namespace {

TEST(UInt32Map, MatchesAReferenceMapUnderRandomInsertsAndErases) {
  UInt32Map<uint32_t> map;
  std::map<uint32_t, uint32_t> reference;
  // A fixed seed makes a failing run repeat exactly.
  std::mt19937 random(11);
  for (int step = 0; step < 20000; ++step) {
    // A small key space forces collisions, long probe runs and erasures
    // in the middle of runs.
    uint32_t key = random() % 300 * 0x10000u;
    // About one step in three erases, often a key that is absent, so both results of erase are
    // compared with the reference.
    if (random() % 3 == 0) {
      uint32_t removed = 0;
      bool erased = map.erase(key, &removed);
      auto it = reference.find(key);
      ASSERT_EQ(erased, it != reference.end());
      if (erased) {
        EXPECT_EQ(removed, it->second);
        reference.erase(it);
      }
    } else {
      bool created = false;
      uint32_t* value = map.findOrInsert(key, &created);
      ASSERT_NE(value, nullptr);
      // Compared before the reference is updated, since afterwards the key would be present in
      // either case.
      EXPECT_EQ(created, reference.count(key) == 0);
      *value = uint32_t(step);
      reference[key] = uint32_t(step);
    }
    ASSERT_EQ(map.size(), reference.size());
  }
  for (const auto& [key, value] : reference) {
    const uint32_t* found = map.find(key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, value);
  }
  // The loop above finds missing keys; this one finds surplus ones. A key visited twice makes the
  // count too large, and an unknown key makes at() throw.
  size_t visited = 0;
  map.forEach([&](uint32_t key, uint32_t value) {
    ++visited;
    EXPECT_EQ(reference.at(key), value);
  });
  EXPECT_EQ(visited, reference.size());
}

// Zero must not double as the mark of an empty slot: it is absent at first and found once
// inserted.
TEST(UInt32Map, EmptyMapFindsNothingAndKeyZeroIsAKey) {
  UInt32Map<int> map;
  EXPECT_EQ(map.find(0), nullptr);
  EXPECT_FALSE(map.erase(0));
  *map.findOrInsert(0) = 5;
  ASSERT_NE(map.find(0), nullptr);
  EXPECT_EQ(*map.find(0), 5);
}

} // namespace
} // namespace qa
