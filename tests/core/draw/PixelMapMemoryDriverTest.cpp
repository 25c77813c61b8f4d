// glPixelMap through the loaded driver when client memory runs out: the
// program defines malloc (HostAllocationFaults), so the map's new entries
// can be refused. A refused map records GL_OUT_OF_MEMORY and leaves the
// map it would have replaced whole, in every setter form.
#include "tests/core/pixel/HostAllocationFaults.h"
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa::test {
namespace {

// Compatibility names the core header lacks.
enum : GLenum {
  kMemRtoR = 0x0C76,
  kMemRtoRSize = 0x0CB6,
};

/// An odd map size, so that no other allocation of the call has the
/// entries' byte count.
constexpr GLsizei kRefusedSize = 777;
constexpr size_t kRefusedBytes = size_t(kRefusedSize) * sizeof(uint32_t);

class PixelMapMemoryDriverTest : public LoadedContext {
protected:
  void TearDown() override {
    serveHostAllocations();
    LoadedContext::TearDown();
  }

  static GLint mapSize() {
    GLint value = -7;
    gl("glGetIntegerv", GLenum(kMemRtoRSize), &value);
    return value;
  }

  static std::vector<GLfloat> mapValues(GLint size) {
    std::vector<GLfloat> values(size_t(size), -1.0f);
    gl("glGetPixelMapfv", GLenum(kMemRtoR), static_cast<GLfloat*>(values.data()));
    return values;
  }
};

TEST_F(PixelMapMemoryDriverTest, ARefusedMapKeepsTheOldMapWhole) {
  // The three setter forms, each with values of its own type that give
  // 0.5 once converted.
  const std::vector<GLfloat> floats(kRefusedSize, 0.5f);
  const std::vector<GLuint> uints(kRefusedSize, 0x7FFFFFFFu);
  const std::vector<GLushort> ushorts(kRefusedSize, 0x7FFF);
  struct Case {
    const char* what;
    void (*set)(GLsizei size, const void* values);
    const void* values;
  };
  const Case cases[] = {
      {"glPixelMapfv", [](GLsizei size, const void* v) { gl("glPixelMapfv", GLenum(kMemRtoR), size, v); },
       floats.data()},
      {"glPixelMapuiv", [](GLsizei size, const void* v) { gl("glPixelMapuiv", GLenum(kMemRtoR), size, v); },
       uints.data()},
      {"glPixelMapusv", [](GLsizei size, const void* v) { gl("glPixelMapusv", GLenum(kMemRtoR), size, v); },
       ushorts.data()},
  };
  const GLfloat old[] = {0.25f, 0.75f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glPixelMapfv", GLenum(kMemRtoR), GLsizei(2), static_cast<const GLfloat*>(old));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    {
      const HostAllocationRefusal refusal(kRefusedBytes, kRefusedBytes);
      c.set(kRefusedSize, c.values);
      EXPECT_EQ(refusedHostAllocations(), 1u);
    }
    EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(mapSize(), 2);
    EXPECT_EQ(mapValues(2), std::vector<GLfloat>(std::begin(old), std::end(old)));

    // With memory the same call replaces the map.
    c.set(kRefusedSize, c.values);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(mapSize(), kRefusedSize);
    const std::vector<GLfloat> values = mapValues(kRefusedSize);
    EXPECT_NEAR(values.front(), 0.5f, 1e-4f);
    EXPECT_NEAR(values.back(), 0.5f, 1e-4f);
  }
}

} // namespace
} // namespace qa::test
