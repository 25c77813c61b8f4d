// Occlusion queries over draws the simulated GPU runs: a rectangle counts
// the pixels whose centres it covers and whose depth passes, as GL's
// rasterisation and depth-test rules give them, on a 64 x 64 window whose
// depth buffer a full-window draw at depth 0 (window depth 0.5) filled.
// With a buffer bound to GL_QUERY_BUFFER the getters' pointer is an offset
// into it, and the GPU writes the value there.
#include "tests/platform/gpu/PixelScene.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qa::test {
namespace {

class OcclusionPixels : public PixelScene {
protected:
  uint64_t countedBy(GLenum target, float x0, float y0, float x1, float y1, float z) {
    GLuint id = 0;
    gl("glGenQueries", GLsizei(1), &id);
    gl("glBeginQuery", target, id);
    rectangle(x0, y0, x1, y1, z, 1, 1, 1, 1);
    gl("glEndQuery", target);
    GLuint result = ~GLuint(0);
    gl("glGetQueryObjectuiv", id, GLenum(GL_QUERY_RESULT), &result);
    return result;
  }
};

QA_ON_EVERY_API(OcclusionPixels);

TEST_P(OcclusionPixels, QueriesCountThePixelsThatPassTheDepthTest) {
  gl("glEnable", GLenum(GL_DEPTH_TEST));
  gl("glDepthFunc", GLenum(GL_ALWAYS));
  fill(0, 0, 0, 1, 0.0f);
  gl("glDepthFunc", GLenum(GL_LESS));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const struct {
    const char* what;
    float x0, y0, x1, y1, z;
    uint64_t samples;
  } cases[] = {
      {"in front, 20 x 12 pixels", 10, 8, 30, 20, -0.5f, 240},
      {"behind", 10, 8, 30, 20, 0.5f, 0},
      {"edges between centres take the centres inside", 4.25f, 4.25f, 8.75f, 6.75f, -0.5f, 15},
      {"partly off the window", 60, 0, 70, 10, -0.5f, 40},
  };
  for (const auto& c : cases) {
    if (!gles()) {
      EXPECT_EQ(countedBy(GL_SAMPLES_PASSED, c.x0, c.y0, c.x1, c.y1, c.z), c.samples) << c.what;
    }
    EXPECT_EQ(countedBy(GL_ANY_SAMPLES_PASSED, c.x0, c.y0, c.x1, c.y1, c.z), c.samples ? 1u : 0u) << c.what;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

/// A getter into the query buffer: its entry point, pname, byte offset,
/// and the bytes it writes.
struct QueryBufferWrite {
  const char* getter;
  GLenum pname;
  uint32_t offset;
  uint32_t bytes;
};

constexpr uint32_t kQueryBufferBytes = 64;
constexpr uint8_t kQueryBufferFill = 0xEE;

class QueryBufferPixels : public OcclusionPixels {
protected:
  void SetUp() override {
    OcclusionPixels::SetUp();
    if (HasFatalFailure())
      return;
    gl("glEnable", GLenum(GL_DEPTH_TEST));
    gl("glDepthFunc", GLenum(GL_ALWAYS));
    fill(0, 0, 0, 1, 0.0f);
    gl("glDepthFunc", GLenum(GL_LESS));
    gl("glGenBuffers", GLsizei(1), &queryBuffer);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// A query of \p target around a 20 x 12 rectangle in front of (\p z
  /// -0.5) or behind (0.5) the filled depth.
  GLuint queryAround(GLenum target, float z) {
    GLuint id = 0;
    gl("glGenQueries", GLsizei(1), &id);
    gl("glBeginQuery", target, id);
    rectangle(10, 8, 30, 20, z, 1, 1, 1, 1);
    gl("glEndQuery", target);
    return id;
  }

  /// The query buffer's bytes after \p write of query \p id into a buffer
  /// of kQueryBufferFill bytes.
  std::vector<uint8_t> writtenBy(GLuint id, const QueryBufferWrite& write) {
    const std::vector<uint8_t> initial(kQueryBufferBytes, kQueryBufferFill);
    gl("glBindBuffer", GLenum(GL_QUERY_BUFFER), queryBuffer);
    gl("glBufferData", GLenum(GL_QUERY_BUFFER), GLsizeiptr(kQueryBufferBytes), static_cast<const void*>(initial.data()),
       GLenum(GL_STATIC_DRAW));
    gl(write.getter, id, write.pname, reinterpret_cast<void*>(uintptr_t(write.offset)));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << write.getter;
    std::vector<uint8_t> bytes(kQueryBufferBytes);
    gl("glGetBufferSubData", GLenum(GL_QUERY_BUFFER), GLintptr(0), GLsizeiptr(kQueryBufferBytes),
       static_cast<void*>(bytes.data()));
    gl("glBindBuffer", GLenum(GL_QUERY_BUFFER), GLuint(0));
    return bytes;
  }

  /// A buffer of kQueryBufferFill bytes with \p value's low \p bytes at
  /// \p offset, low byte first.
  static std::vector<uint8_t> holding(uint64_t value, uint32_t offset, uint32_t bytes) {
    std::vector<uint8_t> expected(kQueryBufferBytes, kQueryBufferFill);
    for (uint32_t i = 0; i < bytes; ++i)
      expected[offset + i] = uint8_t(value >> (8 * i));
    return expected;
  }

  GLuint queryBuffer = 0;
};

// OpenGL ES has no query buffer.
INSTANTIATE_TEST_SUITE_P(Apis, QueryBufferPixels, ::testing::Values(ContextRequest::compat(), ContextRequest::core()),
                         apiName);

// The result, its availability and the no-wait result land at the offset
// as 4 or 8 bytes, the bytes around them untouched: 240 samples of the
// rectangle in front, 1 for any sample passing, 0 for the one behind.
TEST_P(QueryBufferPixels, TheGpuWritesTheResultAtTheOffset) {
  const struct {
    GLenum target;
    float z;
    QueryBufferWrite write;
    uint64_t value;
  } cases[] = {
      {GL_SAMPLES_PASSED, -0.5f, {"glGetQueryObjectuiv", GL_QUERY_RESULT, 4, 4}, 240},
      {GL_SAMPLES_PASSED, -0.5f, {"glGetQueryObjectiv", GL_QUERY_RESULT, 12, 4}, 240},
      {GL_SAMPLES_PASSED, -0.5f, {"glGetQueryObjectui64v", GL_QUERY_RESULT, 8, 8}, 240},
      {GL_SAMPLES_PASSED, -0.5f, {"glGetQueryObjecti64v", GL_QUERY_RESULT_NO_WAIT, 56, 8}, 240},
      {GL_SAMPLES_PASSED, 0.5f, {"glGetQueryObjectuiv", GL_QUERY_RESULT, 0, 4}, 0},
      {GL_SAMPLES_PASSED, -0.5f, {"glGetQueryObjectuiv", GL_QUERY_RESULT_AVAILABLE, 20, 4}, 1},
      {GL_SAMPLES_PASSED, -0.5f, {"glGetQueryObjectui64v", GL_QUERY_RESULT_AVAILABLE, 24, 8}, 1},
      {GL_ANY_SAMPLES_PASSED, -0.5f, {"glGetQueryObjectuiv", GL_QUERY_RESULT, 4, 4}, 1},
      {GL_ANY_SAMPLES_PASSED, 0.5f, {"glGetQueryObjectui64v", GL_QUERY_RESULT, 16, 8}, 0},
      {GL_ANY_SAMPLES_PASSED, 0.5f, {"glGetQueryObjectiv", GL_QUERY_RESULT_NO_WAIT, 32, 4}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.write.getter << " at " << c.write.offset << ", target 0x" << std::hex
                                    << c.target << " pname 0x" << c.write.pname);
    const GLuint id = queryAround(c.target, c.z);
    EXPECT_EQ(writtenBy(id, c.write), holding(c.value, c.write.offset, c.write.bytes));
  }
}

} // namespace
} // namespace qa::test
