// The hiding of the anti-aliasing post-process's objects: a hidden object
// keeps the table's reference while its name is free for the application,
// and takes the lowest free name back, growing the table's buckets as any
// insertion does; a table without a free name leaves it hidden.
#include "ContextFixture.h"

#include "core/context/CmaaObjectName.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectNameTable.h"

#include <cstdlib>
#include <vector>

namespace qa {
namespace {

/// Makes plain headers and records the names of those it ended.
class EndRecordingFactory : public ObjectFactoryOps {
public:
  // Takes objects through hiding, restoring and releasing on a name table that starts with one
  // bucket, checking record, table and object along the way. A record refers to its object either
  // by name or, while hidden, by pointer: hiding clears the name and sets the pointer, and
  // restoring does the reverse under a newly chosen name. Releasing ends an object that is still
  // hidden. The factory logs the names of ended objects, which shows that hiding ends nothing and
  // that a release ends the object once.
  NamedObjectHeader* create(GlContext*, uint32_t name) override {
    NamedObjectHeader* object = new NamedObjectHeader();
    object->name = name;
    object->factory = this;
    object->refCount.store(1);
    return object;
  }
  void destroy(GlContext*, NamedObjectHeader* object) override {
    // The name has to be read before the delete.
    ended.push_back(object->name);
    std::free(object->label);
    delete object;
  }
  std::vector<uint32_t> ended;
};

class CmaaObjectNameTest : public ContextTest {
protected:
  void SetUp() override {
    ContextTest::SetUp();
    table = createNameTable(NameSpace::Buffer, 1);
    ASSERT_NE(table, nullptr);
  }
  void TearDown() override {
    destroyNameTable(ctx, table);
    ContextTest::TearDown();
  }
  CmaaObjectName recordOf(uint32_t name) { return CmaaObjectName{name, nullptr, table, ctx}; }

  ObjectNameTable* table = nullptr;
  EndRecordingFactory factory;
};

TEST_F(CmaaObjectNameTest, AHiddenNameIsFreeForTheApplicationAndTheObjectLives) {
  for (uint32_t name : {1u, 2u, 3u})
    ASSERT_TRUE(insertNewObject(table, ctx, &factory, name));
  NamedObjectHeader* object = findObject(table, 2);
  CmaaObjectName record = recordOf(2);
  ASSERT_TRUE(hideCmaaObjectName(record));
  EXPECT_EQ(record.name, 0u);
  EXPECT_EQ(record.hidden, object);
  EXPECT_EQ(findObject(table, 2), nullptr);
  EXPECT_FALSE(isNameGenerated(table, 2));
  EXPECT_EQ(table->objectCount, 2u);
  EXPECT_TRUE(factory.ended.empty());
  // The single reference is the one from creation; hiding neither drops it nor adds another.
  EXPECT_EQ(object->refCount.load(), 1u);

  // The application's next name is the hidden one's; its object is new.
  EXPECT_EQ(reserveNames(table, 1), 2u);
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 2));
  EXPECT_NE(findObject(table, 2), object);

  ASSERT_TRUE(restoreCmaaObjectName(record));
  // Names 1 to 3 are taken again by now, so the lowest free one is 4. The object does not get its
  // old name 2 back, and its own name field is rewritten to match.
  EXPECT_EQ(record.name, 4u);
  EXPECT_EQ(record.hidden, nullptr);
  EXPECT_EQ(findObject(table, 4), object);
  EXPECT_EQ(object->name, 4u);
  EXPECT_TRUE(isNameGenerated(table, 4));
}

TEST_F(CmaaObjectNameTest, RecordsWithoutAnObjectToHideOrRestore) {
  ASSERT_TRUE(markNameUsed(table, 7));
  const struct {
    const char* what;
    uint32_t name;
    bool hides;
  } cases[] = {
      {"no name", 0, true},
      {"a name in use without an object", 7, false},
      {"a free name", 9, false},
  };
  for (const auto& c : cases) {
    CmaaObjectName record = recordOf(c.name);
    // Name 0 means there is nothing to hide and counts as success, while a nonzero name without an
    // object fails, marked or not. Neither outcome changes the record, and restoring it afterwards
    // succeeds without doing anything.
    EXPECT_EQ(hideCmaaObjectName(record), c.hides) << c.what;
    EXPECT_EQ(record.hidden, nullptr) << c.what;
    EXPECT_EQ(record.name, c.name) << c.what;
    EXPECT_TRUE(restoreCmaaObjectName(record)) << c.what;
    EXPECT_EQ(record.name, c.name) << c.what;
  }
  EXPECT_TRUE(isNameGenerated(table, 7));
}

TEST_F(CmaaObjectNameTest, RestoringGrowsTheBucketsOnceObjectsOutnumberThem) {
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 5));
  CmaaObjectName record = recordOf(5);
  ASSERT_TRUE(hideCmaaObjectName(record));
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 1));
  const uint32_t buckets = table->bucketCount;
  // One object in one bucket is still within bounds; the restored object makes two, which exceeds
  // the count and doubles it.
  ASSERT_EQ(table->objectCount, buckets);
  ASSERT_TRUE(restoreCmaaObjectName(record));
  EXPECT_EQ(record.name, 2u);
  EXPECT_EQ(table->bucketCount, 2 * buckets);
  EXPECT_NE(findObject(table, 1), nullptr);
  EXPECT_NE(findObject(table, 2), nullptr);
}

TEST_F(CmaaObjectNameTest, AFullTableLeavesTheObjectHidden) {
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 5));
  CmaaObjectName record = recordOf(5);
  ASSERT_TRUE(hideCmaaObjectName(record));
  NamedObjectHeader* object = record.hidden;
  // Hiding freed name 5, so the whole range from 1 to 0xFFFFFFFF can be reserved at once, leaving
  // no nonzero 32-bit name for the restore.
  ASSERT_EQ(reserveNames(table, 0xFFFFFFFFu), 1u);
  EXPECT_FALSE(restoreCmaaObjectName(record));
  EXPECT_EQ(record.hidden, object);
  EXPECT_EQ(record.name, 0u);
  EXPECT_EQ(table->objectCount, 0u);
  releaseHiddenCmaaObject(record);
  EXPECT_EQ(record.hidden, nullptr);
  // The object still carries its old name 5 while hidden, although the record's name is 0.
  EXPECT_EQ(factory.ended, std::vector<uint32_t>{5});
}

TEST_F(CmaaObjectNameTest, ReleasingAHiddenObjectEndsItOnce) {
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 3));
  CmaaObjectName record = recordOf(3);
  ASSERT_TRUE(hideCmaaObjectName(record));
  releaseHiddenCmaaObject(record);
  // The first release cleared the pointer, so this one finds nothing to end.
  releaseHiddenCmaaObject(record);
  EXPECT_EQ(factory.ended, std::vector<uint32_t>{3});
  EXPECT_EQ(table->objectCount, 0u);
}

} // namespace
} // namespace qa
