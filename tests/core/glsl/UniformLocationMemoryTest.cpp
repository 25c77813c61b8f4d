// Location assignment of the uniform store when memory runs out: every
// allocation it makes, from the pages its tables grow in to its lists of
// uniforms still to place, is refused in turn. Each refusal answers out of
// memory (never the lack of locations a link reports differently), leaves
// no remap behind and leaks nothing; once nothing is refused the layout is
// the one an unhindered assignment makes. The program's throwing operator
// new is replaced to count the calls made while faults are armed: such an
// allocation could only end the process, so assignment must make none.
//
// A user uniform whose records cannot be made fails its stage with the
// register manager's out-of-memory code and without the message of a
// conflict between shaders.
#include "tests/core/context/AllocationFaults.h"
#include "tests/core/glsl_fe/link/RegManagerFixture.h"

#include "core/glsl/UniformStore.h"
#include "core/glsl_fe/base/ObjectInfoLog.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

extern "C" void *__real_malloc(size_t size);
extern "C" int __real_posix_memalign(void **memory, size_t alignment, size_t size);

namespace {

std::atomic<int> gLocationThrowingAllocations{0};

void *countedThrowingAllocation(std::size_t size) {
  if (qa::throwingAllocationWouldBeFailed())
    gLocationThrowingAllocations.fetch_add(1);
  void *memory = __real_malloc(size ? size : 1);
  if (!memory)
    std::abort();
  return memory;
}

} // namespace

// The store's pools take their pages through posix_memalign; the program
// is linked with it wrapped, so a page can be refused like any malloc.
extern "C" int __wrap_posix_memalign(void **memory, size_t alignment, size_t size) {
  if (qa::takeAllocationFault())
    return ENOMEM;
  return __real_posix_memalign(memory, alignment, size);
}

void *operator new(std::size_t size) { return countedThrowingAllocation(size); }
void *operator new[](std::size_t size) { return countedThrowingAllocation(size); }
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void *memory, const std::nothrow_t &) noexcept { std::free(memory); }
void operator delete[](void *memory, const std::nothrow_t &) noexcept { std::free(memory); }

namespace qa {
namespace {

struct LocationUniform {
  const char *name;
  uint32_t elements;
  int32_t explicitLocation;
  uint8_t referenced;
};

// A large explicitly placed array makes the new table grow past the pages
// the old one took; the rest fill the gaps below it and follow it.
const LocationUniform kLocationUniforms[] = {
    {"big", 600, 1000, 1}, {"low", 2, 0, 1}, {"tint", 1, -1, 1},
    {"weights", 3, -1, 1}, {"unused", 1, -1, 0}, {"tail", 40, -1, 1},
};

/// Registers kLocationUniforms into \p store as a vertex stage would and
/// checks the explicit ranges; false when any step fails.
bool registerLocationUniforms(ProgramUniformsImpl &store) {
  for (const LocationUniform &u : kLocationUniforms) {
    __GLSLvariableType type;
    type.baseTypeCode = BaseTypeCode::Float;
    type.rows = 1;
    type.columns = 1;
    type.arrayElementCount = u.elements;
    if (u.elements > 1)
      type.ownDimensions = makeDimensionList({u.elements});
    type.location = u.explicitLocation;
    UniformLinkVariable link{&type, GL_FLOAT, u.referenced, 0};
    int32_t location = -1;
    if (store.addUniform(0, -1, false, location, u.name, nullptr, link, 0, 0) != UniformStoreResult::Ok)
      return false;
  }
  std::string name;
  return store.checkExplicitLocationOverlaps(name);
}

std::vector<int32_t> locationsOf(const ProgramUniformsImpl &store) {
  std::vector<int32_t> locations;
  for (const LocationUniform &u : kLocationUniforms)
    locations.push_back(store.getUniformLocation(u.name));
  return locations;
}

TEST(UniformLocationMemory, EachRefusedAllocationOfAssignmentAnswersOutOfMemoryWithoutThrowing) {
  ProgramUniformsImpl reference;
  ASSERT_TRUE(registerLocationUniforms(reference));
  ASSERT_EQ(reference.assignUniformLocations(), UniformStoreResult::Ok);
  const std::vector<int32_t> expected = locationsOf(reference);
  // Explicit locations are kept.
  EXPECT_EQ(expected[0], 1000);
  EXPECT_EQ(expected[1], 0);

  int refusals = 0;
  for (int skip = 0; skip < 1000; ++skip) {
    SCOPED_TRACE(skip);
    ProgramUniformsImpl store;
    ASSERT_TRUE(registerLocationUniforms(store));
    gLocationThrowingAllocations = 0;
    failAllocationsAfter(skip);
    int32_t result = store.assignUniformLocations();
    disarmAllocationFaults();
    bool refused = allocationWasRefused();
    EXPECT_EQ(gLocationThrowingAllocations.load(), 0);
    if (!refused) {
      EXPECT_EQ(result, UniformStoreResult::Ok);
      EXPECT_EQ(locationsOf(store), expected);
      break;
    }
    ++refusals;
    EXPECT_EQ(result, UniformStoreResult::OutOfMemory);
    EXPECT_TRUE(store.locationRemap().empty());
  }
  // The two lists of uniforms to place and the new table's pages.
  EXPECT_GE(refusals, 3);
}

TEST(UniformLocationMemory, AUserUniformWithoutItsRecordsFailsTheStageForMemory) {
  struct Case {
    const char *what;
    bool refuse;
    int32_t result;
    int32_t location;
  };
  const Case cases[] = {
      {"with memory", false, kRegOk, 0},
      {"its records refused", true, kRegOutOfMemory, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ProgramUniformsImpl store;
    ObjectInfoLog log{false, true};
    std::unique_ptr<GlslRegManager> manager = test::vertexManagerWithUniform(store, "tint", 1, GL_FLOAT, &log);
    int32_t result = -1;
    if (c.refuse) {
      ScopedAllocationFaults faults;
      result = manager->allocateUniform(0, 0);
      EXPECT_TRUE(allocationWasRefused());
    } else {
      result = manager->allocateUniform(0, 0);
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(store.getUniformLocation("tint"), c.location);
    // A lack of memory is not a disagreement between shaders.
    const char *text = log.getText();
    EXPECT_EQ(std::string(text ? text : "").find("not consistent"), std::string::npos);
  }
}

} // namespace
} // namespace qa
