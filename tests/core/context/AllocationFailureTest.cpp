// Error paths taken when memory runs out in debug output and name tables.
#include "AllocationFaults.h"
#include "ContextFixture.h"

#include "core/context/DebugOutput.h"
#include "core/context/GlError.h"
#include "core/context/ObjectFactories.h"
#include "core/context/ObjectNameTable.h"
#include "memory/GlobalContext.h"
#include "memory/TextureCalc.h"

#include <cstdlib>

namespace qa {
namespace {

// Makes context-layer calls while allocations are refused, then checks the state they leave: error
// code, message log, group stack, name table and object counts. Faults are armed by a scoped
// object, so memory works again once its block ends, and the skip count picks which allocation of
// a call fails. The table tests share one name table and a factory that counts the objects it
// ended, which tells a kept object from a destroyed one. Several tests repeat the call with memory
// available, to show that the failure left nothing in the way.
class CountingFactory : public ObjectFactoryOps {
public:
  NamedObjectHeader* create(GlContext*, uint32_t name) override {
    // The throwing new is not counted by the faults, so the object is made even while they are
    // armed. The test of names that cannot be marked needs this to get as far as the marking.
    NamedObjectHeader* object = new NamedObjectHeader();
    object->name = name;
    object->factory = this;
    object->refCount.store(1);
    return object;
  }
  void destroy(GlContext*, NamedObjectHeader* object) override {
    ++destroyed;
    std::free(object->label);
    delete object;
  }
  int destroyed = 0;
};

TEST_F(ContextTest, LogCopyFailureRecordsOutOfMemoryAndPostsNothing) {
  // Declared outside the block so that the result is checked after the faults are disarmed.
  bool kept;
  {
    ScopedAllocationFaults faults;
    kept = emitMessage(ctx, false, kDebugSourceApplication, kDebugTypeMarker, 1,
                       kDebugSeverityHigh, 3, "abc");
  }
  EXPECT_FALSE(kept);
  EXPECT_EQ(ctx->errorCode, GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(debug().logCount, 0u);
}

TEST_F(ContextTest, MessageTextFailureRecordsOutOfMemoryWithoutAMessage) {
  {
    ScopedAllocationFaults faults;
    recordGlError(ctx, GL_INVALID_ENUM);
    postDriverMessage(ctx, DriverMessage::LightingDeprecated);
  }
  EXPECT_EQ(ctx->errorCode, GLenum(GL_INVALID_ENUM)) << "the first error stays";
  EXPECT_EQ(debug().logCount, 0u);
  // Takes the recorded error away; otherwise GL_INVALID_ENUM would still hide the out-of-memory
  // error of the second half.
  takeGlError(ctx);
  {
    ScopedAllocationFaults faults;
    postDriverMessage(ctx, DriverMessage::LightingDeprecated);
  }
  EXPECT_EQ(ctx->errorCode, GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(debug().logCount, 0u);
}

TEST_F(ContextTest, PushGroupMessageFailurePushesNothing) {
  debug().debugOutputEnabled = 0;
  // The group record fails, then its message.
  for (int skip : {0, 1}) {
    SCOPED_TRACE(skip);
    {
      ScopedAllocationFaults faults(skip);
      pushGroup(ctx, kDebugSourceApplication, 1, 4, "name");
    }
    // One group is on the stack before any push, so 1 means that nothing was added, even when only
    // the second allocation failed.
    EXPECT_EQ(debug().groupTop, 1u);
    // Taking the error also clears it, so the second pass cannot pass on the error of the first.
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
  }
  pushGroup(ctx, kDebugSourceApplication, 1, 4, "name");
  EXPECT_EQ(debug().groupTop, 2u) << "with memory the group is pushed";
}

TEST_F(ContextTest, IdRuleFailureKeepsTheRulesWrittenBefore) {
  debug().debugOutputEnabled = 0;
  const GLuint first = 1;
  setMessageControl(ctx, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 1, &first, true);
  // The rule map holds six rules before it must grow: ids 2 to 6 fit, 7
  // needs the allocation that fails, 8 is never reached.
  const GLuint ids[] = {2, 3, 4, 5, 6, 7, 8};
  {
    ScopedAllocationFaults faults;
    setMessageControl(ctx, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, 7, ids, false);
  }
  EXPECT_EQ(ctx->errorCode, GLenum(GL_OUT_OF_MEMORY));
  const UInt32Map<DebugIdRule>& rules = debug().topGroup().idRules[0];
  ASSERT_NE(rules.find(1), nullptr);
  // A rule carries the serial of the call that wrote it: 1 for the first call, and 2 for ids 2 to
  // 6, although that second call failed partway.
  EXPECT_EQ(rules.find(1)->serial, 1u);
  ASSERT_NE(rules.find(6), nullptr);
  EXPECT_EQ(rules.find(6)->enabled, 0);
  EXPECT_EQ(rules.find(6)->serial, 2u);
  EXPECT_EQ(rules.find(7), nullptr);
  EXPECT_EQ(rules.find(8), nullptr);
}

class TableFaultTest : public ContextTest {
protected:
  void SetUp() override {
    ContextTest::SetUp();
    // Starting with one bucket makes the second object enough to ask for growth.
    table = createNameTable(NameSpace::Buffer, 1);
    ASSERT_NE(table, nullptr);
  }
  void TearDown() override {
    // The table goes first: destroying it takes the context, and its objects point to the factory,
    // a member that outlives TearDown().
    destroyNameTable(ctx, table);
    ContextTest::TearDown();
  }
  ObjectNameTable* table = nullptr;
  CountingFactory factory;
};

TEST_F(TableFaultTest, FailedSplitDeletesNothing) {
  ASSERT_EQ(reserveNames(table, 5), 1u);
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 3));
  {
    ScopedAllocationFaults faults;
    // The five names form one range [1, 6). Taking 3 out of its middle would leave [1, 3) and [4,
    // 6), which needs a second range record, and that allocation is refused.
    deleteObjectNames(table, ctx, 3, 1);
  }
  EXPECT_EQ(ctx->errorCode, GLenum(GL_OUT_OF_MEMORY));
  EXPECT_NE(findObject(table, 3), nullptr);
  // The object must outlive the failed split, or name 3 would stay in use with its object gone.
  EXPECT_EQ(factory.destroyed, 0);
  ASSERT_NE(table->usedRanges, nullptr);
  EXPECT_EQ(table->usedRanges->first, 1u);
  EXPECT_EQ(table->usedRanges->end, 6u);
  EXPECT_EQ(table->usedRanges->next, nullptr);
}

TEST_F(TableFaultTest, FailedGrowthKeepsTheTableWorking) {
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 1));
  {
    // The name joins the existing range, so the only allocation is the
    // bucket array's growth.
    ScopedAllocationFaults faults;
    // Insertion succeeds although growth fails: both objects then share the single bucket.
    ASSERT_TRUE(insertNewObject(table, ctx, &factory, 2));
  }
  EXPECT_EQ(table->bucketCount, 1u);
  EXPECT_NE(findObject(table, 1), nullptr);
  EXPECT_NE(findObject(table, 2), nullptr);
  ASSERT_TRUE(insertNewObject(table, ctx, &factory, 3));
  // The next insertion tries again and doubles the array once, leaving three objects in two
  // buckets.
  EXPECT_EQ(table->bucketCount, 2u);
}

TEST_F(TableFaultTest, NamesThatCannotBeMarkedAreNotReported) {
  {
    ScopedAllocationFaults faults;
    // A result of 0 means that no name was reserved.
    EXPECT_EQ(reserveNames(table, 3), 0u);
    EXPECT_EQ(reserveLowestName(table), 0u);
    EXPECT_FALSE(markNameUsed(table, 8));
    EXPECT_FALSE(insertNewObject(table, ctx, &factory, 9));
  }
  EXPECT_EQ(table->usedRanges, nullptr);
  EXPECT_EQ(findObject(table, 9), nullptr);
  // The object is created before its name is marked, so the failed insertion has to end it,
  // exactly once.
  EXPECT_EQ(factory.destroyed, 1) << "the object whose name could not be marked is ended";
  EXPECT_EQ(ctx->errorCode, GLenum(GL_OUT_OF_MEMORY));
}

// Transform feedback objects are not ended by their factory: one whose
// name cannot be marked is let go by their own release code (a leak here is
// LeakSanitizer's to report).
TEST_F(ContextTest, UnmarkedTransformFeedbackObjectIsReleased) {
  ObjectNameTable* feedback = createNameTable(NameSpace::TransformFeedback, 1);
  ASSERT_NE(feedback, nullptr);
  {
    // The object's allocation succeeds; the name's range does not.
    ScopedAllocationFaults faults(1);
    EXPECT_FALSE(insertNewObject(feedback, ctx, getTransformFeedbackFactoryOps(), 0));
  }
  EXPECT_EQ(ctx->errorCode, GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(findObject(feedback, 0), nullptr);
  EXPECT_EQ(feedback->usedRanges, nullptr);
  // The same name can be inserted now because the failed attempt left neither an object nor a
  // range.
  ASSERT_TRUE(insertNewObject(feedback, ctx, getTransformFeedbackFactoryOps(), 0));
  destroyNameTable(ctx, feedback);
}

TEST_F(ContextTest, TableWithoutBucketsIsNotCreated) {
  // The table record fails, then its buckets.
  for (int skip : {0, 1}) {
    ScopedAllocationFaults faults(skip);
    // With a skip of 1 the table record already exists when its buckets are refused. The caller
    // gets only null, so createNameTable() itself has to give the record back.
    EXPECT_EQ(createNameTable(NameSpace::Texture, 1024), nullptr) << skip;
  }
}

TEST_F(ContextTest, FactoriesAnswerNullWhenTheirObjectCannotBeMade) {
  const struct {
    const char* what;
    ObjectFactoryOps* factory;
    int skip;
  } cases[] = {
      {"program", getProgramFactoryOps(), 0},
      {"program metadata", getProgramFactoryOps(), 1},
      {"program pipeline", getProgramPipelineFactoryOps(), 0},
      {"vertex shader", getVertexShaderFactoryOps(), 0},
      {"compute shader", getComputeShaderFactoryOps(), 0},
  };
  for (const auto& c : cases) {
    NamedObjectHeader* object;
    {
      // The skip selects the failing step: a program makes a second allocation for its metadata,
      // hence its two rows.
      ScopedAllocationFaults faults(c.skip);
      object = c.factory->create(ctx, 7);
    }
    EXPECT_EQ(object, nullptr) << c.what;
    object = c.factory->create(ctx, 7);
    ASSERT_NE(object, nullptr) << c.what;
    EXPECT_EQ(object->name, 7u) << c.what;
    c.factory->destroy(ctx, object);
  }
}

// A calculator that cannot be allocated has no user to count.
TEST(TextureCalcFaults, FailedCalculatorCountsNoUser) {
  PLATFORM platform{};
  platform.eRenderCoreFamily = CoreFamily(12);
  // The count is shared by the whole process, so the checks compare with its starting value, not
  // with 0.
  const uint32_t users = textureCalcUserCount().load();
  {
    ScopedAllocationFaults faults;
    EXPECT_EQ(createTextureCalc(0, platform), nullptr);
  }
  EXPECT_EQ(textureCalcUserCount().load(), users);
  HvqTextureCalc* calc = createTextureCalc(0, platform);
  ASSERT_NE(calc, nullptr);
  EXPECT_EQ(textureCalcUserCount().load(), users + 1);
  delete calc;
  // Balances by hand the one user that the successful creation added.
  textureCalcUserCount().fetch_sub(1);
}

} // namespace
} // namespace qa
