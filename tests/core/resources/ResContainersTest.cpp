// The resource containers on their own: the array's growth rule, the
// map's buckets and spare-node caches, and insertions that meet an
// allocation failure at each of their allocations (the program wraps
// malloc, so allocTracked can be made to fail; AddressSanitizer reports
// anything a failed path leaks).
#include "core/context/SupportRoutines.h"
#include "core/resources/i_res.h"
#include "tests/core/context/AllocationFaults.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kResTestBuckets = 769;

/// An array holding \p size slots in storage of \p capacity, slot i
/// holding the value i + 1.
void fillResArray(ResArray& array, uint32_t size, uint32_t capacity) {
  array.slots = static_cast<void**>(allocTracked(capacity * sizeof(void*), "test", 0));
  ASSERT_NE(array.slots, nullptr);
  for (uint32_t i = 0; i < capacity; ++i)
    array.slots[i] = reinterpret_cast<void*>(uintptr_t(i < size ? i + 1 : 0));
  array.size = size;
  array.capacity = capacity;
}

struct ResGrowthCase {
  const char* what;
  uint32_t size;
  uint32_t capacity;
  uint32_t request;
  uint32_t expectedSize;
  uint32_t expectedCapacity;
};

class ResArrayGrowth : public ::testing::TestWithParam<ResGrowthCase> {};

TEST_P(ResArrayGrowth, KeepsTheSlotsAndZeroesTheNewOnes) {
  const ResGrowthCase& c = GetParam();
  ResArray array;
  if (c.capacity != 0)
    fillResArray(array, c.size, c.capacity);
  array.setSize(c.request);
  EXPECT_EQ(array.size, c.expectedSize);
  EXPECT_EQ(array.capacity, c.expectedCapacity);
  for (uint32_t i = 0; i < array.capacity; ++i)
    ASSERT_EQ(uintptr_t(array.slots[i]), i < c.size ? i + 1 : 0) << "slot " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ResArrayGrowth,
    ::testing::Values(ResGrowthCase{"zero leaves the size", 5, 32, 0, 5, 32},
                      ResGrowthCase{"shrinking moves nothing", 5, 32, 2, 2, 32},
                      ResGrowthCase{"the owner's bucket count", 0, 0, 769, 769, 800},
                      ResGrowthCase{"doubling suffices", 769, 800, 801, 801, 1600},
                      ResGrowthCase{"doubling too little", 16, 16, 40, 40, 64},
                      ResGrowthCase{"at least 32", 0, 0, 1, 1, 32}),
    [](const ::testing::TestParamInfo<ResGrowthCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (ch == ' ' || ch == '\'')
          ch = '_';
      return name;
    });

TEST(ResArrayFaults, AFailedGrowthChangesNothing) {
  ResArray array;
  fillResArray(array, 5, 32);
  void** storage = array.slots;
  {
    ScopedAllocationFaults faults;
    array.setSize(33);
  }
  EXPECT_EQ(array.slots, storage);
  EXPECT_EQ(array.size, 5u);
  EXPECT_EQ(array.capacity, 32u);
}

// The list a pointer array may own goes with the array, live and spare
// nodes alike (AddressSanitizer reports what stays).
TEST(ResPtrArrayOwnedList, IsEmptiedAndDestroyedWithTheArray) {
  ResPtrArray* array = resNew<ResPtrArray>();
  ASSERT_NE(array, nullptr);
  array->ownedList = resNew<ResList>();
  ASSERT_NE(array->ownedList, nullptr);
  int payloads[40] = {};
  for (int& payload : payloads) {
    ResListNode* node = resNew<ResListNode>();
    ASSERT_NE(node, nullptr);
    node->payload = &payload;
    array->ownedList->pushFront(node);
  }
  array->ownedList->unlink(array->ownedList->live.next);
  EXPECT_EQ(array->ownedList->liveCount, 39u);
  EXPECT_EQ(array->ownedList->spareCount, 1u);
  array->setSize(3);
  array->destroyAndFree();
}

/// A map sized as its owner sizes it, and handles that share one bucket.
class ResMapFixture : public ::testing::Test {
protected:
  void SetUp() override {
    map_.buckets.setSize(kResTestBuckets);
    ASSERT_EQ(map_.buckets.capacity, 800u);
  }
  /// The n'th handle of bucket 5.
  static uint32_t sameBucket(uint32_t n) { return 5 + n * kResTestBuckets; }
  static void* valueOf(uint32_t handle) { return reinterpret_cast<void*>(uintptr_t(handle) * 16); }
  bool insert(uint32_t handle, void* value) { return map_.insert(ResKey(handle, handle), value); }
  /// The values of the bucket of \p handle, head first.
  std::vector<void*> bucketValues(uint32_t handle) const {
    std::vector<void*> values;
    const ResList* list = map_.bucket(handle % kResTestBuckets);
    if (!list)
      return values;
    for (const ResListNode* node = list->live.next; node != &list->live; node = node->next)
      values.push_back(static_cast<const ResEntry*>(node->payload)->value);
    return values;
  }

  ResMap map_;
};

TEST_F(ResMapFixture, ADuplicateKeyMakesTwoEntriesAndRemovalTakesTheNewer) {
  void* older = valueOf(1);
  void* newer = valueOf(2);
  ASSERT_TRUE(insert(7, older));
  ASSERT_TRUE(insert(7, newer));
  EXPECT_EQ(map_.entryCount, 2u);
  map_.remove(7);
  EXPECT_EQ(map_.entryCount, 1u);
  EXPECT_EQ(bucketValues(7), std::vector<void*>{older});
}

TEST_F(ResMapFixture, RemovalMatchesTheHandleNotTheBucket) {
  ASSERT_TRUE(insert(sameBucket(0), valueOf(1)));
  ASSERT_TRUE(insert(sameBucket(1), valueOf(2)));
  map_.remove(sameBucket(2));
  EXPECT_EQ(map_.entryCount, 2u);
  map_.remove(sameBucket(0));
  EXPECT_EQ(bucketValues(sameBucket(0)), std::vector<void*>{valueOf(2)});
}

TEST_F(ResMapFixture, ABucketGoesWithItsLastEntryAndComesBackWithTheNext) {
  ASSERT_TRUE(insert(5, valueOf(5)));
  ASSERT_NE(map_.bucket(5), nullptr);
  map_.remove(5);
  EXPECT_EQ(map_.bucket(5), nullptr);
  EXPECT_EQ(map_.entryCount, 0u);
  EXPECT_EQ(map_.bucketBound, 6u);
  ASSERT_TRUE(insert(5, valueOf(6)));
  ASSERT_NE(map_.bucket(5), nullptr);
  EXPECT_EQ(map_.bucket(5)->liveCount, 1u);
  EXPECT_EQ(map_.bucket(5)->spareCount, 0u);
}

TEST_F(ResMapFixture, ABucketKeepsAtMost33SpareNodes) {
  for (uint32_t n = 0; n < 40; ++n)
    ASSERT_TRUE(insert(sameBucket(n), valueOf(n)));
  for (uint32_t n = 0; n < 35; ++n)
    map_.remove(sameBucket(n));
  const ResList* list = map_.bucket(5);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->liveCount, 5u);
  EXPECT_EQ(list->spareCount, 33u);
  EXPECT_EQ(map_.entryCount, 5u);
  ASSERT_TRUE(insert(sameBucket(40), valueOf(40)));
  EXPECT_EQ(list->liveCount, 6u);
  EXPECT_EQ(list->spareCount, 32u);
}

TEST_F(ResMapFixture, VisitsBucketsInOrderEachFromItsHead) {
  ASSERT_TRUE(insert(9, valueOf(9)));
  ASSERT_TRUE(insert(sameBucket(0), valueOf(1)));
  ASSERT_TRUE(insert(sameBucket(1), valueOf(2)));
  std::vector<void*> seen;
  map_.forEach([&](void* value) { seen.push_back(value); });
  EXPECT_EQ(seen, (std::vector<void*>{valueOf(2), valueOf(1), valueOf(9)}));
}

TEST(ResMapWithoutBuckets, RefusesEveryInsertion) {
  ResMap map;
  EXPECT_FALSE(map.insert(ResKey(1, 1), nullptr));
  map.remove(1);
  EXPECT_EQ(map.entryCount, 0u);
}

/// An insertion whose allocation number skip fails: into a new bucket (the
/// bucket, the entry, the node) or into a live bucket without spare nodes
/// (the entry, the node).
struct ResInsertFault {
  const char* what;
  bool bucketExists;
  int skip;
};

class ResMapInsertFaults : public ResMapFixture, public ::testing::WithParamInterface<ResInsertFault> {};

TEST_P(ResMapInsertFaults, LeaveTheEntryCountAndLeakNothing) {
  const ResInsertFault& c = GetParam();
  if (c.bucketExists) {
    ASSERT_TRUE(insert(sameBucket(0), valueOf(1)));
  }
  const uint32_t before = map_.entryCount;
  bool inserted = true;
  {
    ScopedAllocationFaults faults(c.skip);
    inserted = insert(sameBucket(1), valueOf(2));
    EXPECT_TRUE(allocationWasRefused());
  }
  EXPECT_FALSE(inserted);
  EXPECT_EQ(map_.entryCount, before);
  const ResList* list = map_.bucket(5);
  if (list) {
    EXPECT_EQ(list->liveCount, before);
  }
  // The map still works after the failure.
  ASSERT_TRUE(insert(sameBucket(1), valueOf(2)));
  EXPECT_EQ(map_.entryCount, before + 1);
}

INSTANTIATE_TEST_SUITE_P(Allocations, ResMapInsertFaults,
                         ::testing::Values(ResInsertFault{"NewBucket", false, 0},
                                           ResInsertFault{"EntryOfANewBucket", false, 1},
                                           ResInsertFault{"NodeOfANewBucket", false, 2},
                                           ResInsertFault{"EntryOfALiveBucket", true, 0},
                                           ResInsertFault{"NodeOfALiveBucket", true, 1}),
                         [](const ::testing::TestParamInfo<ResInsertFault>& info) {
                           return std::string(info.param.what);
                         });

} // namespace
} // namespace qa
