// The bounding-box optimisation as an application meets it: the driver
// loaded through the platform loader, an OpenGL ES 3.1 context, a program
// whose vertex stage transforms its position by one matrix (the linker
// marks it so), and large glDrawElements calls whose culled chunks never
// reach the batch the simulated kernel receives.
#include "tests/support/LoadedContext.h"
#include "tests/support/ShaderCompileContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {
namespace {

constexpr uint32_t kPrimitiveKey = 0x7B000000;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr uint32_t kChunkTriangles = 66;

class BboxDrawDriverTest : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, 1); }
  /// Boxes are built at the first qualifying use.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_bboxOptEnable", "3"}};
  }

  /// Uploads \p triangles triangles of three fresh vertices each, indexed
  /// 0, 1, 2, ...; a triangle lies inside the view of the identity matrix,
  /// or wholly right of it when \p outside says so for its chunk of 66.
  void geometry(uint32_t triangles, const std::vector<bool> &outside) {
    std::vector<float> points;
    std::vector<uint16_t> indices;
    for (uint32_t t = 0; t < triangles; ++t) {
      const uint32_t chunk = t / kChunkTriangles;
      const float x = chunk < outside.size() && outside[chunk] ? 5.0f : 0.0f;
      const float corners[3][3] = {{x - 0.1f, 0, 0}, {x + 0.1f, -0.1f, 0}, {x, 0.1f, 0.1f}};
      for (const auto &corner : corners) {
        points.insert(points.end(), corner, corner + 3);
        indices.push_back(uint16_t(indices.size()));
      }
    }
    GLuint buffers[2] = {};
    gl("glGenBuffers", GLsizei(2), buffers);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffers[0]);
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(points.size() * sizeof(float)),
       static_cast<const void *>(points.data()), GLenum(GL_STATIC_DRAW));
    gl("glVertexAttribPointer", GLuint(position), GLint(3), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
       static_cast<const void *>(nullptr));
    gl("glEnableVertexAttribArray", GLuint(position));
    gl("glBindBuffer", GLenum(GL_ELEMENT_ARRAY_BUFFER), buffers[1]);
    gl("glBufferData", GLenum(GL_ELEMENT_ARRAY_BUFFER), GLsizeiptr(indices.size() * sizeof(uint16_t)),
       static_cast<const void *>(indices.data()), GLenum(GL_STATIC_DRAW));
  }

  void useMatrixProgram() {
    const GLuint program =
        linkedOf({{GL_VERTEX_SHADER, "#version 310 es\nuniform mat4 m;\nin vec3 p;\n"
                                     "void main() { gl_Position = m * vec4(p, 1.0); }\n"},
                  {GL_FRAGMENT_SHADER, "#version 310 es\nprecision mediump float;\nout vec4 c;\n"
                                       "void main() { c = vec4(1.0); }\n"}});
    gl("glUseProgram", program);
    position = gl<GLint>("glGetAttribLocation", program, "p");
    ASSERT_GE(position, 0);
    gl("glUniformMatrix4fv", gl<GLint>("glGetUniformLocation", program, "m"), GLsizei(1), GLboolean(GL_FALSE),
       kIdentity);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// The primitive commands of the flushed batch: (first index, count).
  std::vector<std::pair<uint32_t, uint32_t>> flushedPrimitives() {
    gl("glFlush");
    std::vector<std::pair<uint32_t, uint32_t>> found;
    for (const DecodedCommand &c : lastBatch().Commands)
      if ((c.Header.Raw & 0xFFFF0000u) == kPrimitiveKey)
        found.push_back({c.dword(3), c.dword(2)});
    return found;
  }

  GLint position = -1;
};

TEST_F(BboxDrawDriverTest, OnlyTheVisibleChunksOfALargeDrawReachTheBatch) {
  ASSERT_NO_FATAL_FAILURE(useMatrixProgram());
  // Chunks of 198 indices: inside, right of the view, inside, right of the
  // view, inside; the last 12 indices join the last chunk.
  geometry(334, {false, true, false, true, false});
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // 998 indices are too few: one ordinary draw, whose first index is where
  // the element buffer's indices start.
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(998), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(nullptr));
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(1002), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(nullptr));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const auto found = flushedPrimitives();
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].second, 998u);
  const uint32_t start = found[0].first;
  std::vector<std::pair<uint32_t, uint32_t>> culled;
  for (size_t i = 1; i < found.size(); ++i)
    culled.push_back({found[i].first - start, found[i].second});
  EXPECT_EQ(culled, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 198}, {396, 198}, {792, 210}}));
}

// The cache keys the position offset's low 32 bits: an offset of 2^32
// above one whose boxes are all outside the view must not find those
// boxes, and the draw goes out whole.
TEST_F(BboxDrawDriverTest, APositionOffsetPastThirtyTwoBitsIsAnOrdinaryDraw) {
  ASSERT_NO_FATAL_FAILURE(useMatrixProgram());
  geometry(334, {true, true, true, true, true, true});
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(1002), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(nullptr));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_TRUE(flushedPrimitives().empty()) << "every chunk is outside the view";
  gl("glVertexAttribPointer", GLuint(position), GLint(3), GLenum(GL_FLOAT), GLboolean(GL_FALSE), GLsizei(0),
     reinterpret_cast<const void *>(uintptr_t(1) << 32));
  gl("glDrawElements", GLenum(GL_TRIANGLES), GLsizei(1002), GLenum(GL_UNSIGNED_SHORT),
     static_cast<const void *>(nullptr));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const auto found = flushedPrimitives();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].second, 1002u);
}

} // namespace
} // namespace qa::test
