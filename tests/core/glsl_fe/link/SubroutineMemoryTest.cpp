// The subroutine preparation before the allocation walk when an entry it
// needs cannot be allocated: the stage fails with "Out of memory" and the
// GL error sink installed for the link receives GL_OUT_OF_MEMORY; without
// a sink the failure is the same and nothing is reported. The test program
// wraps malloc and calloc (AllocationFaults.h) so that the non-throwing
// allocation of the first type entry is refused.
#include "tests/core/context/AllocationFaults.h"
#include "tests/core/glsl_fe/link/RegManagerFixture.h"

#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/base/GlErrorSink.h"
#include "core/glsl_fe/link/inc/p_traverser_preliminary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

/// Every error a sink received.
void collect(void *cookie, uint32_t error) { static_cast<std::vector<uint32_t> *>(cookie)->push_back(error); }

/// prepare of a fragment stage whose one called type has one definition,
/// with every allocation refused: the type entry, allocated before any
/// definition is read, is the first to fail. Its result and message.
bool prepareWithoutMemory(ProgramUniformsImpl &store, std::string &message) {
  RegManagerSetup setup;
  setup.uniformStore = &store;
  std::unique_ptr<GlslRegManager> manager = test::makeRegManager(4, setup);
  GlslRegManager *managerField = manager.get();
  SubroutineTable table;
  table.registerManager = &managerField;
  SubroutineTable::TypeEntry &colour = table.subroutineTypes["Colour"];
  colour.called = 1;
  colour.functions.push_back(nullptr);
  ScopedAllocationFaults faults;
  return table.prepare(nullptr, message);
}

TEST(SubroutineMemoryTest, AnEntryThatCannotBeAllocatedFailsTheStageAndReachesTheSink) {
  struct Case {
    const char *what;
    bool sinkInstalled;
    std::vector<uint32_t> reported;
  };
  const Case cases[] = {
      {"with the link's sink installed", true, {kGlOutOfMemory}},
      {"without a sink", false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramUniformsImpl store;
    std::vector<uint32_t> reported;
    std::string message;
    bool prepared = false;
    if (c.sinkInstalled) {
      ScopedGlErrorSink sink(GlErrorSink{collect, &reported});
      prepared = prepareWithoutMemory(store, message);
    } else {
      prepared = prepareWithoutMemory(store, message);
    }
    EXPECT_TRUE(allocationWasRefused());
    EXPECT_FALSE(prepared);
    EXPECT_EQ(message, "Out of memory");
    EXPECT_EQ(reported, c.reported);
    EXPECT_TRUE(getStageSubroutineTable(&store, 4)->types.empty());
  }
}

TEST(GlErrorSinkTest, AnInnerSinkGivesWayToTheOuterOneAtItsEnd) {
  std::vector<uint32_t> outer;
  std::vector<uint32_t> inner;
  reportGlError(kGlOutOfMemory); // no sink: dropped
  {
    ScopedGlErrorSink first(GlErrorSink{collect, &outer});
    {
      ScopedGlErrorSink second(GlErrorSink{collect, &inner});
      reportGlError(0x0501);
    }
    reportGlError(0x0502);
  }
  reportGlError(0x0503);
  EXPECT_EQ(inner, (std::vector<uint32_t>{0x0501}));
  EXPECT_EQ(outer, (std::vector<uint32_t>{0x0502}));
}

} // namespace
} // namespace qa
