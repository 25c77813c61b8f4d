// A state uniform the register manager meets while it allocates a stage's
// uniforms, when the uniform store cannot make its records: the stage
// fails with 5 and the store lists no active built-in, so the program's
// queries never reach an id without records. The test program wraps
// malloc and calloc (AllocationFaults.h) so that the store's non-throwing
// record allocation is refused.
#include "tests/core/context/AllocationFaults.h"
#include "tests/core/glsl_fe/link/RegManagerFixture.h"

#include "core/glsl/UniformStore.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <memory>

namespace qa {
namespace {

TEST(BuiltInRegistrationMemory, AStateUniformWithoutItsRecordFailsTheStageAndIsNotActive) {
  struct Case {
    const char *what;
    bool refuse;
    int32_t result;
    uint32_t activeUniforms;
  };
  const Case cases[] = {
      {"with memory", false, 0, 1},
      {"its record refused", true, 5, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramUniformsImpl store;
    std::unique_ptr<GlslRegManager> manager = test::vertexManagerWithUniform(store, "gl_ModelViewMatrix", 4, GL_FLOAT_VEC4);
    int32_t result = -1;
    if (c.refuse) {
      ScopedAllocationFaults faults;
      result = manager->allocateUniform(0, 0);
      EXPECT_TRUE(allocationWasRefused());
    } else {
      result = manager->allocateUniform(0, 0);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(store.mActiveUniformCount, c.activeUniforms);
    EXPECT_EQ(store.mActiveBuiltIns.size(), c.activeUniforms);
    EXPECT_EQ(store.mBuiltInUniformIds.size(), c.activeUniforms);
    EXPECT_EQ(store.mUniformNames.index.count("gl_ModelViewMatrix"), c.activeUniforms);
    // The first active index answers a record, or there is none.
    int32_t length = 0, size = 0;
    uint32_t type = 0;
    char name[32] = {};
    EXPECT_EQ(store.getActiveUniform(0, sizeof name, &length, &size, &type, name) == 0, c.activeUniforms == 1);
  }
}

} // namespace
} // namespace qa
