// The renderbuffer and sync name tables on a whole context: their own
// factories' objects come from the namespaces' creation routines and end
// through their release rules; any other factory is honoured for both.
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"

#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

/// Makes its namespace's records through the namespace's routines and
/// counts what it made and ended.
template <NameSpace Space>
class CountingFactory final : public ObjectFactoryOps {
public:
  // Space is fixed per instantiation, so each counting factory makes one kind of record. Passing
  // this ties the new object to the counting factory, which is how its end comes back to destroy()
  // below.
  NamedObjectHeader* create(GlContext* ctx, uint32_t name) override {
    ++created;
    if (Space == NameSpace::Sync)
      return createSyncObject(ctx, name, this);
    return createRenderbuffer(name, this);
  }
  // The casts hold only because create() made the same record type for this Space; a factory put
  // on the other table would misread the object.
  void destroy(GlContext* ctx, NamedObjectHeader* object) override {
    ++destroyed;
    if (Space == NameSpace::Sync)
      destroySyncObject(ctx, static_cast<SyncObject*>(object));
    else
      destroyRenderbuffer(ctx, static_cast<Renderbuffer*>(object));
  }
  int created = 0;
  int destroyed = 0;
};

class NamespaceObjectsTest : public CurrentContextTest {
protected:
  // Returns a malloc'd copy with its terminator. The tests never free it, because a label belongs
  // to the table, and later to its object, once setLabel has accepted it.
  static char* copy(const char* text) {
    char* label = static_cast<char*>(std::malloc(std::strlen(text) + 1));
    std::strcpy(label, text);
    return label;
  }
};

TEST_F(NamespaceObjectsTest, OwnFactoriesMakeTheNamespacesRecords) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  struct Case {
    const char* what;
    ObjectNameTable* table;
    ObjectFactoryOps* factory;
  } cases[] = {
      {"renderbuffer", ctx->renderbufferTable, getRenderbufferFactoryOps()},
      {"sync", ctx->syncTable, getSyncFactoryOps()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ObjectNameTable* table = c.table;
    ASSERT_NE(table, nullptr);
    // Held for the whole case, as every table call below works under it, and dropped at the end of
    // the iteration before the other table is locked.
    NameTableLock lock(table);
    // Two consecutive names: the first gets an object, the second only ever a label. A result of 0
    // means nothing was reserved.
    const uint32_t name = reserveNames(table, 2);
    ASSERT_NE(name, 0u);
    ASSERT_TRUE(setLabel(table, name, copy("before")));
    ASSERT_TRUE(setLabel(table, name + 1, copy("never an object")));
    ASSERT_TRUE(insertNewObject(table, ctx, c.factory, name));
    EXPECT_FALSE(insertNewObject(table, ctx, c.factory, name)) << "the name has its object";
    NamedObjectHeader* object = findObject(table, name);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->factory, c.factory);
    // The one reference is the table's own.
    EXPECT_EQ(object->refCount.load(), 1);
    ASSERT_NE(object->label, nullptr);
    EXPECT_STREQ(object->label, "before") << "the pending label moved onto the object";
    if (table == ctx->syncTable) {
      const SyncObject* sync = static_cast<SyncObject*>(object);
      EXPECT_EQ(sync->creatingContext, ctx);
      EXPECT_EQ(sync->fence, nullptr);
    } else {
      const Renderbuffer* renderbuffer = static_cast<Renderbuffer*>(object);
      EXPECT_EQ(renderbuffer->mainSurface, nullptr) << "no storage until asked";
      EXPECT_EQ(renderbuffer->packedFormat, nullptr);
    }
    // A holder keeps the object past its name's deletion; its release
    // ends it (the sanitizers see a double end or a leak).
    retainObject(object);
    // The count goes 1 from the insert, 2 with the retain, and back to 1 here as the table lets
    // go. The range also covers name + 1, which has no object and must lose just its label.
    deleteObjectNames(table, ctx, name, 2);
    EXPECT_EQ(findObject(table, name), nullptr);
    EXPECT_EQ(getLabel(table, name + 1), nullptr) << "the pending label went with its name";
    EXPECT_EQ(object->refCount.load(), 1);
    // Drops the last reference, so object must not be read after this line.
    releaseTableReference(ctx, table->space, object);
  }
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(NamespaceObjectsTest, OtherFactoriesMakeAndEndTheirObjects) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  CountingFactory<NameSpace::Renderbuffer> renderbuffers;
  CountingFactory<NameSpace::Sync> syncs;
  struct Case {
    const char* what;
    ObjectNameTable* table;
    ObjectFactoryOps* factory;
    // References, not copies: the loop reads the factories' live counters after each call, where a
    // copied int would stay 0.
    const int& created;
    const int& destroyed;
  } cases[] = {
      {"renderbuffer", ctx->renderbufferTable, &renderbuffers, renderbuffers.created,
       renderbuffers.destroyed},
      {"sync", ctx->syncTable, &syncs, syncs.created, syncs.destroyed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NameTableLock lock(c.table);
    // Name 40 is inserted without being reserved first. Nobody retains the object, so deleting the
    // name drops the only reference and destroy() runs at once.
    ASSERT_TRUE(insertNewObject(c.table, ctx, c.factory, 40));
    EXPECT_EQ(c.created, 1);
    deleteObjectNames(c.table, ctx, 40, 1);
    EXPECT_EQ(c.destroyed, 1);
  }
}

} // namespace
} // namespace qa
