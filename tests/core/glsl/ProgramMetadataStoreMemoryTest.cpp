// A program's metadata makes its uniform store through the front end's
// registration interface, a second allocation after the object's own. The
// test program wraps malloc and calloc (AllocationFaults.h): whichever of
// the allocations is refused, creation gives either nothing (and frees
// what it had made, which the leak check sees) or an object whose store is
// there and empty.
#include "tests/core/context/AllocationFaults.h"

#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/program_metadata/ProgramMetadata.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

TEST(ProgramMetadataStoreMemory, CreationGivesNothingOrAnObjectWithItsStore) {
  bool refusedOnce = false;
  ProgramMetadataImpl *created = nullptr;
  // Refuse the first allocation, then the second, and so on, until
  // creation runs without a refusal.
  for (int skip = 0; skip < 64 && !created; ++skip) {
    SCOPED_TRACE(skip);
    bool refused = false;
    {
      ScopedAllocationFaults faults(skip);
      created = ProgramMetadata::create();
      refused = allocationWasRefused();
    }
    if (refused) {
      refusedOnce = true;
      if (created) {
        EXPECT_TRUE(created->hasUniformStore());
        ProgramMetadata::release(created);
        created = nullptr;
      }
      continue;
    }
    ASSERT_NE(created, nullptr);
  }
  EXPECT_TRUE(refusedOnce);
  ASSERT_NE(created, nullptr);
  ASSERT_TRUE(created->hasUniformStore());
  // The store is the program objects' own, empty until a link fills it.
  const ProgramUniformsImpl &store = uniformStoreOf(*created);
  EXPECT_EQ(store.uniformIndexBase, kUniformIndexBase);
  EXPECT_EQ(store.mUniformBlockCount, 0u);
  EXPECT_EQ(store.getUniformLocation("anything"), -1);
  ProgramMetadata::release(created);
}

} // namespace
} // namespace qa
