// Object name tables: name ranges, lookup, growth, deletion, labels,
// reference counts and the GLSL deferred release.
#include "ContextFixture.h"

#include "core/context/DriverGlobals.h"
#include "core/context/GlslObjects.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectNameTable.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace qa {
namespace {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;
// One past the last 32-bit name. It needs 64 bits, which is why Ranges holds 64-bit values.
constexpr uint64_t k2to32 = uint64_t(1) << 32;

// Copies the table's list of half-open name ranges in list order. A range that reaches the last
// name stores its end as 0, as 2^32 does not fit in 32 bits, and it is shown here as 2^32.
// Comparing the result checks order and merging along with the names.
Ranges rangesOf(const ObjectNameTable* table) {
  Ranges out;
  for (const NameRange* r = table->usedRanges; r; r = r->next)
    out.push_back({r->first, r->end == 0 ? k2to32 : r->end});
  return out;
}

/// Makes plain headers and counts what it made and ended.
class CountingFactory : public ObjectFactoryOps {
public:
  NamedObjectHeader* create(GlContext*, uint32_t name) override {
    // The flag is not reset here, so creation keeps failing until the test clears it.
    if (failNext)
      return nullptr;
    NamedObjectHeader* object = new NamedObjectHeader();
    object->name = name;
    // Releasing the last reference goes through this pointer, so without it destroy would not be
    // reached.
    object->factory = this;
    // The first reference is the table's own; retainObject adds others to it.
    object->refCount.store(1);
    ++created;
    return object;
  }
  void destroy(GlContext*, NamedObjectHeader* object) override {
    // The name is noted before the object is deleted, and the order of the list is the order of
    // destruction.
    destroyedNames.push_back(object->name);
    std::free(object->label);
    delete object;
  }
  bool failNext = false;
  int created = 0;
  std::vector<uint32_t> destroyedNames;
};

class NameTableTest : public ContextTest {
protected:
  void SetUp() override {
    ContextTest::SetUp();
    table = createNameTable(NameSpace::Buffer, 1024);
    ASSERT_NE(table, nullptr);
  }
  void TearDown() override {
    // The table goes first, while factory still exists: objects left in the table point to it.
    destroyNameTable(ctx, table);
    ContextTest::TearDown();
  }
  // markNameUsed returns false for a name already in use, so a list with duplicates fails. A
  // failed ASSERT returns only from this helper, and the test itself goes on.
  void useNames(std::initializer_list<uint32_t> names) {
    for (uint32_t name : names)
      ASSERT_TRUE(markNameUsed(table, name)) << name;
  }

  ObjectNameTable* table = nullptr;
  CountingFactory factory;
};

TEST(BucketCount, HintGivesPowerOfTwoFromTwo) {
  struct Case {
    int32_t hint;
    uint32_t buckets;
  };
  // Hints up to 1, negative ones included, give one bucket. Others are rounded up to a power of
  // two, so 1000 gives 1024 and 1025 gives 2048; this lets the table use a mask of buckets - 1.
  const Case cases[] = {{-5, 1}, {0, 1},       {1, 1},       {2, 2},
                        {3, 4},  {1000, 1024}, {1024, 1024}, {1025, 2048}};
  for (const Case& c : cases)
    EXPECT_EQ(bucketCountForHint(c.hint), c.buckets) << c.hint;
}

TEST_F(NameTableTest, ConsecutiveReservationsFormOneRange) {
  // The return value is the first name of a consecutive run. Four names take 1 to 4, the next
  // three take 5 to 7, and touching ranges merge into [1, 8).
  EXPECT_EQ(reserveNames(table, 4), 1u);
  EXPECT_EQ(reserveNames(table, 3), 5u);
  EXPECT_EQ(rangesOf(table), (Ranges{{1, 8}}));
}

TEST_F(NameTableTest, ReservationsFindTheLowestGapThatFits) {
  struct Case {
    const char* what;
    bool lowest;
    uint32_t count;
    uint32_t expected;
    Ranges after;
  };
  // Names 2 and 3 are free between [1, 2) and [4, 6). Two names fit there and close the gap; three
  // do not, so they start at 6 and extend the second range to [4, 9).
  const Case cases[] = {
      {"lowest name fills 2", true, 1, 2, {{1, 3}, {4, 6}}},
      {"two names fill the gap", false, 2, 2, {{1, 6}}},
      {"three names do not fit the gap", false, 3, 6, {{1, 2}, {4, 9}}},
  };
  for (const Case& c : cases) {
    // The rows share one table, so it is emptied first: 0xffffffff names from 1 reach the last
    // name.
    deleteObjectNames(table, ctx, 1, 0xffffffffu);
    ASSERT_EQ(reserveNames(table, 5), 1u);
    // The last argument is a count and not an end, so this frees 2 and 3.
    deleteObjectNames(table, ctx, 2, 2);
    ASSERT_EQ(rangesOf(table), (Ranges{{1, 2}, {4, 6}}));
    uint32_t got = c.lowest ? reserveLowestName(table) : reserveNames(table, c.count);
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(rangesOf(table), c.after) << c.what;
  }
}

TEST_F(NameTableTest, LowestNameStartsAtOneAndMergesRanges) {
  useNames({2, 3, 5});
  // The new name touches [2, 4) and extends it downwards. The next one, 4, touches ranges on both
  // sides and joins them into one.
  EXPECT_EQ(reserveLowestName(table), 1u);
  EXPECT_EQ(rangesOf(table), (Ranges{{1, 4}, {5, 6}}));
  EXPECT_EQ(reserveLowestName(table), 4u);
  EXPECT_EQ(rangesOf(table), (Ranges{{1, 6}}));
}

TEST_F(NameTableTest, DeletionCutsRanges) {
  struct Case {
    const char* what;
    uint32_t first, count;
    Ranges after;
  };
  // Each row starts from [1, 6). A deletion may reach past the names in use: 10 names from 4
  // remove only 4 and 5. In the last row 2 + 0xffffffff lies beyond 2^32 and has to be cut there;
  // a wrapped end of 1 would delete nothing.
  const Case cases[] = {
      {"whole run", 1, 5, {}},
      {"split", 3, 1, {{1, 3}, {4, 6}}},
      {"head", 1, 2, {{3, 6}}},
      {"tail", 4, 10, {{1, 4}}},
      {"unused names", 7, 3, {{1, 6}}},
      {"name 0 without default object", 0, 1, {{1, 6}}},
      {"count 0", 2, 0, {{1, 6}}},
      {"range up to the last name", 2, 0xffffffffu, {{1, 2}}},
  };
  for (const Case& c : cases) {
    // Two calls are needed to empty the table: 0xffffffff names from 0 stop at 0xfffffffe, and no
    // 32-bit count can include the last name as well.
    deleteObjectNames(table, ctx, 0, 0xffffffffu);
    deleteObjectNames(table, ctx, 0xffffffffu, 1);
    ASSERT_EQ(reserveNames(table, 5), 1u);
    deleteObjectNames(table, ctx, c.first, c.count);
    EXPECT_EQ(rangesOf(table), c.after) << c.what;
  }
}

TEST_F(NameTableTest, DeletionSpanningSeveralRangesFreesOnlyTheInterval) {
  useNames({1, 2, 3, 10, 11, 20, 21, 22});
  // The interval is [2, 22). It cuts the first range, removes the second whole and leaves only 22
  // of the third.
  deleteObjectNames(table, ctx, 2, 20);
  EXPECT_EQ(rangesOf(table), (Ranges{{1, 2}, {22, 23}}));
}

TEST_F(NameTableTest, DeletionPastTheLastNameDoesNotWrap) {
  // [0xfffffff0, 0xfffffff0 + 0x20) ends at 2^32: the low names stay.
  useNames({1, 2, 3, 4, 5, 0xfffffff5u});
  // Name 3 is already in use but has no object, so it can still be given one.
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 3));
  // Computed in 32 bits, the end would be 0x10 and names 1 to 5 would seem to lie before it. The
  // object is checked as well as the ranges, since deletion has to find both.
  deleteObjectNames(table, ctx, 0xfffffff0u, 0x20);
  EXPECT_EQ(rangesOf(table), (Ranges{{1, 6}}));
  EXPECT_NE(findObject(table, 3), nullptr);
  EXPECT_TRUE(factory.destroyedNames.empty());
}

TEST_F(NameTableTest, ReservationsNearTheLastNameNeverWrap) {
  struct Case {
    const char* what;
    std::vector<uint32_t> before;
    uint32_t count;
    uint32_t expected;
  };
  // From 6, 0xfffffffa names end exactly at 2^32 and fit; one more does not. In the last row a run
  // from 11 would have a 32-bit end of 9, which must not pass for a valid range.
  const Case cases[] = {
      {"all names at once", {}, 0xffffffffu, 1},
      {"up to the last name", {1, 2, 3, 4, 5}, 0xfffffffau, 6},
      {"one name too many", {1, 2, 3, 4, 5}, 0xfffffffbu, 0},
      {"would wrap into used names", {1, 2, 3, 4, 5, 10}, 0xfffffffeu, 0},
  };
  for (const Case& c : cases) {
    deleteObjectNames(table, ctx, 0, 0xffffffffu);
    deleteObjectNames(table, ctx, 0xffffffffu, 1);
    for (uint32_t name : c.before)
      ASSERT_TRUE(markNameUsed(table, name));
    Ranges before = rangesOf(table);
    // 0 is the failure result, and a failed reservation must leave the ranges as they were; a
    // successful one here reaches the last name.
    EXPECT_EQ(reserveNames(table, c.count), c.expected) << c.what;
    if (c.expected == 0)
      EXPECT_EQ(rangesOf(table), before) << c.what;
    else
      EXPECT_EQ(rangesOf(table).back().second, k2to32) << c.what;
  }
}

TEST_F(NameTableTest, ExhaustedNamesGiveZero) {
  ASSERT_EQ(reserveNames(table, 0xfffffffeu), 1u);
  // Only 0xffffffff is free now. reserveLowestName does not hand it out and returns 0, while
  // reserveNames below does.
  EXPECT_EQ(reserveLowestName(table), 0u);
  EXPECT_EQ(reserveNames(table, 1), 0xffffffffu);
  EXPECT_EQ(rangesOf(table), (Ranges{{1, k2to32}}));
  EXPECT_EQ(reserveNames(table, 1), 0u);
  EXPECT_EQ(reserveLowestName(table), 0u);
  EXPECT_FALSE(markNameUsed(table, 0xffffffffu));
  EXPECT_TRUE(isNameGenerated(table, 0xffffffffu));
  // A huge deletion walks the objects, not four billion names.
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 0x80000000u));
  deleteObjectNames(table, ctx, 1, 0xffffffffu);
  EXPECT_EQ(rangesOf(table), Ranges{});
  // Only a name that had an object shows up here; the others are freed by cutting the range.
  EXPECT_EQ(factory.destroyedNames, (std::vector<uint32_t>{0x80000000u}));
}

TEST_F(NameTableTest, MarkNameUsedCases) {
  EXPECT_TRUE(markNameUsed(table, 0xffffffffu));
  EXPECT_FALSE(markNameUsed(table, 0xffffffffu));
  EXPECT_TRUE(markNameUsed(table, 4));
  EXPECT_TRUE(markNameUsed(table, 6));
  // 5 lies between 4 and 6 and joins all three into [4, 7). Marking it again returns false and
  // changes nothing.
  EXPECT_TRUE(markNameUsed(table, 5));
  EXPECT_FALSE(markNameUsed(table, 5));
  // Placed directly before the last name, it extends that range downwards while its end stays
  // 2^32.
  EXPECT_TRUE(markNameUsed(table, 0xfffffffeu));
  EXPECT_EQ(rangesOf(table), (Ranges{{4, 7}, {0xfffffffeu, k2to32}}));
  // Name 0 counts as generated although no range holds it. 7 does not, because it is the exclusive
  // end of [4, 7).
  EXPECT_TRUE(isNameGenerated(table, 0));
  EXPECT_FALSE(isNameGenerated(table, 7));
}

TEST_F(NameTableTest, DefaultObjectOfNameZeroUsesNameZero) {
  // Inserting an object under name 0 takes the name into the ranges, which a label or a lookup
  // does not do. Later reservations still start at 1 and merge with it.
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 0));
  EXPECT_EQ(rangesOf(table), (Ranges{{0, 1}}));
  EXPECT_EQ(reserveNames(table, 2), 1u);
  EXPECT_EQ(reserveLowestName(table), 3u);
  EXPECT_EQ(rangesOf(table), (Ranges{{0, 4}}));
  EXPECT_TRUE(setLabel(table, 0, strdup("default")));
  EXPECT_STREQ(getLabel(table, 0), "default");
  // Name 0 can be deleted once it has an object; without one the same call changes nothing.
  deleteObjectNames(table, ctx, 0, 1);
  EXPECT_EQ(factory.destroyedNames, (std::vector<uint32_t>{0}));
  EXPECT_EQ(rangesOf(table), (Ranges{{1, 4}}));
}

TEST_F(NameTableTest, InsertedObjectsAreFoundAndTheirNamesUsed) {
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 7));
  // The second insertion is refused before the factory is asked, so created stays 1 and the first
  // object is kept.
  EXPECT_FALSE(insertNewObject(table, ctx, &factory, 7));
  EXPECT_EQ(factory.created, 1);
  NamedObjectHeader* object = findObject(table, 7);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->name, 7u);
  EXPECT_EQ(object->refCount.load(), 1);
  EXPECT_TRUE(isNameGenerated(table, 7));
  // 1031 has the same low ten bits as 7, all that a mask for 1024 buckets keeps, so a lookup must
  // compare the whole name and not just the bucket.
  EXPECT_EQ(findObject(table, 7 + 1024), nullptr);

  factory.failNext = true;
  // When the factory fails, the name must not stay marked as used, or it would be lost without an
  // object behind it.
  EXPECT_FALSE(insertNewObject(table, ctx, &factory, 9));
  EXPECT_FALSE(isNameGenerated(table, 9));
}

TEST_F(NameTableTest, TableDoublesPastItsBucketCount) {
  struct Case {
    int32_t hint;
    uint32_t objects;
    uint32_t bucketsBefore;
    uint32_t bucketsAfter;
  };
  // The table doubles when there are more objects than buckets: 1024 objects still fit in 1024
  // buckets and the 1025th gives 2048. 3000 objects need two doublings, from 1024 through 2048 to
  // 4096.
  const Case cases[] = {{1024, 1025, 1024, 2048}, {1, 2, 1, 2}, {1000, 3000, 1024, 4096}};
  for (const Case& c : cases) {
    ObjectNameTable* grown = createNameTable(NameSpace::Buffer, c.hint);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown->bucketCount, c.bucketsBefore);
    for (uint32_t name = 1; name <= c.objects; ++name)
      ASSERT_TRUE(insertNewObject(grown, ctx, &factory, name));
    EXPECT_EQ(grown->bucketCount, c.bucketsAfter);
    EXPECT_EQ(grown->bucketMask, c.bucketsAfter - 1);
    EXPECT_EQ(grown->objectCount, c.objects);
    // Growing has to move the objects to the buckets of the new mask; one left in its old place
    // would not be found here.
    for (uint32_t name = 1; name <= c.objects; ++name)
      ASSERT_NE(findObject(grown, name), nullptr) << name;
    EXPECT_EQ(rangesOf(grown), (Ranges{{1, uint64_t(c.objects) + 1}}));
    destroyNameTable(ctx, grown);
  }
}

TEST_F(NameTableTest, DeletionReleasesObjectsInAscendingOrder) {
  // Inserted out of order on purpose of the check below: destruction follows the names and not the
  // order of insertion.
  for (uint32_t name : {5u, 3u, 4u})
    ASSERT_TRUE(insertNewObject(table, ctx, &factory, name));
  deleteObjectNames(table, ctx, 1, 10);
  EXPECT_EQ(factory.destroyedNames, (std::vector<uint32_t>{3, 4, 5}));
  EXPECT_EQ(table->objectCount, 0u);
}

TEST_F(NameTableTest, BoundObjectOutlivesItsDeletedName) {
  ASSERT_EQ(reserveNames(table, 1), 1u);
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 1));
  NamedObjectHeader* bound = findObject(table, 1);
  // Stands for a binding. The count is now 2, one for the table and one for the holder.
  retainObject(bound);

  // Deleting takes the object out of the table and drops only the table's reference, so the name
  // is free at once while the object lives on with a count of 1.
  deleteObjectNames(table, ctx, 1, 1);
  EXPECT_EQ(findObject(table, 1), nullptr);
  EXPECT_FALSE(isNameGenerated(table, 1));
  EXPECT_TRUE(factory.destroyedNames.empty());
  EXPECT_EQ(bound->refCount.load(), 1);

  // The name is reused by a new object while the old one is still bound.
  EXPECT_EQ(reserveNames(table, 1), 1u);
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 1));
  EXPECT_NE(findObject(table, 1), bound);

  // The last reference ends the old object through its own factory pointer, though no table holds
  // it any more. The single entry in the list shows that the new object of the same name was not
  // touched.
  releaseObjectReference(ctx, bound);
  EXPECT_EQ(factory.destroyedNames, (std::vector<uint32_t>{1}));
}

TEST_F(NameTableTest, LabelsOfObjectlessNamesMoveOntoTheObject) {
  ASSERT_EQ(reserveNames(table, 2), 1u);
  // Null means that the name is not in use; a name in use without a label gives an empty string,
  // and so does name 0.
  EXPECT_EQ(getLabel(table, 9), nullptr);
  EXPECT_STREQ(getLabel(table, 0), "");
  EXPECT_STREQ(getLabel(table, 1), "");

  // On success the table takes over the heap string, and replacing a label frees the one before.
  EXPECT_TRUE(setLabel(table, 1, strdup("first")));
  EXPECT_TRUE(setLabel(table, 1, strdup("second")));
  EXPECT_STREQ(getLabel(table, 1), "second");
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 1));
  // The object takes over the waiting string, so the pending entry must go; two owners would free
  // it twice.
  EXPECT_STREQ(findObject(table, 1)->label, "second");
  EXPECT_TRUE(table->pendingLabels.empty());

  EXPECT_TRUE(setLabel(table, 2, strdup("pending")));
  EXPECT_TRUE(setLabel(table, 0, strdup("zero")));
  // Covers names 0 to 2. Deleting 2 drops its waiting label too, so that a later user of the name
  // does not inherit it.
  deleteObjectNames(table, ctx, 0, 3);
  EXPECT_STREQ(getLabel(table, 0), "zero") << "name 0 is not in use and keeps its label";
  EXPECT_EQ(getLabel(table, 2), nullptr);
  EXPECT_TRUE(setLabel(table, 0, nullptr));
  EXPECT_TRUE(table->pendingLabels.empty());
}

TEST_F(NameTableTest, SetLabelOfUngeneratedNameStoresNothing) {
  char* text = strdup("x");
  // On failure the string still belongs to the caller, which has to free it.
  EXPECT_FALSE(setLabel(table, 5, text));
  EXPECT_TRUE(table->pendingLabels.empty());
  std::free(text);
}

TEST_F(ContextTest, NewTablesLockOnlyWhenLockOptimisationIsOff) {
  struct Case {
    int32_t locksOpt;
    bool locked;
  };
  ASSERT_TRUE(initDriverGlobals());
  for (const Case& c : {Case{1, false}, Case{0, true}}) {
    // The setting is read when a table is made, so it must be set before createNameTable.
    settings().OGL_nameSpaceLocksOpt = c.locksOpt;
    ObjectNameTable* table = createNameTable(NameSpace::Sampler, 16);
    ASSERT_NE(table, nullptr);
    // A locked table does not own a mutex; it points to the global one, which locked tables share.
    // It must therefore be destroyed before destroyDriverMutexes runs.
    EXPECT_EQ(table->mutex, c.locked ? nameTableMutex : nullptr);
    EXPECT_EQ(table->shareCount, 1u);
    EXPECT_EQ(table->shared, 0);
    destroyNameTable(ctx, table);
  }
  destroyDriverMutexes();
}

TEST_F(ContextTest, LockedTableNeverIssuesANameTwice) {
  ASSERT_TRUE(initDriverGlobals());
  settings().OGL_nameSpaceLocksOpt = 0;
  ObjectNameTable* table = createNameTable(NameSpace::Buffer, 64);
  ASSERT_NE(table->mutex, nullptr);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::vector<uint32_t>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The caller takes the lock, and it covers the reservation and the deletion together.
        NameTableLock lock(table);
        // The outer vector has its full size before the threads start and each thread appends only
        // to its own list, so the lists themselves need no lock beyond this.
        names[t].push_back(reserveNames(table, 1));
        if (i % 3 == 0)
          deleteObjectNames(table, ctx, names[t].back(), 1);
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  std::set<uint32_t> live;
  for (const std::vector<uint32_t>& list : names)
    for (size_t i = 0; i < list.size(); ++i) {
      // Names with i % 3 == 0 were given back and may rightly be issued again, so only the kept
      // ones must be unique: 1333 of 2000 per thread, 5332 in all.
      if (i % 3 != 0) {
        EXPECT_TRUE(live.insert(list[i]).second) << "name " << list[i] << " issued twice";
      }
    }
  // A kept name that is no longer marked would mean that another thread's deletion cut the wrong
  // range.
  for (uint32_t name : live)
    EXPECT_TRUE(isNameGenerated(table, name));
  destroyNameTable(ctx, table);
  destroyDriverMutexes();
}

class GlslTableTest : public ContextTest {
protected:
  void SetUp() override {
    ContextTest::SetUp();
    table = createNameTable(NameSpace::Glsl, 1024);
    ASSERT_NE(table, nullptr);
  }
  void TearDown() override {
    destroyNameTable(ctx, table);
    ContextTest::TearDown();
  }
  // Uses the lowest free name, which is 1 in a new table; the tests below rely on that when they
  // write 1. insertGlslObject also records the owning table, which the deferred release needs to
  // free the name.
  GlslObject* makeShader() {
    uint32_t name = reserveLowestName(table);
    EXPECT_TRUE(insertGlslObject(table, ctx, getVertexShaderFactoryOps(), name));
    return static_cast<GlslObject*>(findObject(table, name));
  }
  ObjectNameTable* table = nullptr;
};

TEST_F(GlslTableTest, DeletedShaderInUseKeepsItsNameUntilReleased) {
  GlslObject* shader = makeShader();
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(shader->ownerTable, table);
  retainObject(shader);  // attached to a program

  // The object has a second reference, so this only sets deleteStatus. Name, table entry and count
  // stay, and the shader can still be found.
  deleteShaderProgramObject(table, ctx, shader->name);
  EXPECT_EQ(findObject(table, 1), shader);
  EXPECT_EQ(shader->deleteStatus, 1);
  EXPECT_TRUE(isNameGenerated(table, 1));
  // deleteStatus is already set, so no reference is dropped. Dropping one here would destroy a
  // shader that is still attached.
  deleteShaderProgramObject(table, ctx, 1);
  EXPECT_EQ(shader->refCount.load(), 2) << "a second delete changes nothing";

  // Only the table's reference would remain after this, and deleteStatus is set, so the release
  // also carries out the postponed deletion. The pointer is invalid afterwards, and the lines
  // below use the name only.
  releaseShaderProgramObject(shader, ctx);  // detached: destroyed, name free
  EXPECT_EQ(findObject(table, 1), nullptr);
  EXPECT_FALSE(isNameGenerated(table, 1));
  EXPECT_EQ(reserveLowestName(table), 1u);
}

TEST_F(GlslTableTest, UnusedShaderIsDeletedAtOnce) {
  GlslObject* shader = makeShader();
  ASSERT_NE(shader, nullptr);
  // The table holds the only reference, so nothing is postponed: object and name go in this call.
  deleteShaderProgramObject(table, ctx, 1);
  EXPECT_EQ(findObject(table, 1), nullptr);
  EXPECT_FALSE(isNameGenerated(table, 1));
}

TEST_F(GlslTableTest, DeletingNameZeroOrAMissingNameCases) {
  // Name 0 is ignored without an error, a missing name is not. errorCode is read directly and
  // nothing clears it in between, so the case without an error has to come first.
  deleteShaderProgramObject(table, ctx, 0);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR));
  deleteShaderProgramObject(table, ctx, 4);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_VALUE));
}

TEST_F(GlslTableTest, ReleasingANotDeletedObjectKeepsIt) {
  GlslObject* shader = makeShader();
  retainObject(shader);
  // The count falls to 1 as in the deferred case, but deleteStatus is not set, so the object and
  // its name stay in the table.
  releaseShaderProgramObject(shader, ctx);
  EXPECT_EQ(findObject(table, 1), shader);
  EXPECT_EQ(shader->refCount.load(), 1);
}

} // namespace
} // namespace qa
