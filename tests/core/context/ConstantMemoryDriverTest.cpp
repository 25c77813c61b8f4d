// A long-running program runs in constant memory: frames (a clear, a draw
// and a swap) and the churn of contexts, textures and buffers made, used and
// dropped keep nothing once the driver's caches are warm. Each kind of
// round runs a warm-up, then two equal batches of rounds; the heap holds as
// many bytes after the second batch as after the first.
#include "tests/support/LiveHeapBytes.h"
#include "tests/support/LoadedContext.h"

#include <gtest/gtest.h>

#include <functional>

namespace qa::test {
namespace {

class ConstantMemory : public LoadedContext {
 protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure()) return;
    // The simulated kernel keeps the newest batches for tests to read: a
    // short log, so that it is full after the warm-up.
    kernel().setBatchLogLimit(2);
  }

  static void triangle() {
    gl("glBegin", GLenum(GL_TRIANGLES));
    gl("glTexCoord2f", 0.0f, 0.0f);
    gl("glVertex2f", -1.0f, -1.0f);
    gl("glTexCoord2f", 1.0f, 0.0f);
    gl("glVertex2f", 1.0f, -1.0f);
    gl("glTexCoord2f", 0.5f, 1.0f);
    gl("glVertex2f", 0.0f, 1.0f);
    gl("glEnd");
  }

  void frame() {
    gl("glClearColor", 0.25f, 0.5f, 0.75f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    triangle();
    EXPECT_TRUE(Window->swap(Context, Drawable));
  }

  // A context of the request made current on the window, cleared (and, in
  // the compatibility profile, drawn to), released and destroyed.
  void contextCycle(const ContextRequest& other) {
    DriContextHandle* made = createContext(other);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(core_->bindContext(made, Drawable, Drawable), 1);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    if (other.Api == LoaderApi::Compat) triangle();
    gl("glFinish");
    core_->unbindContext(made);
    core_->destroyContext(made);
    ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  }

  // A texture sampled by a draw, then deleted.
  static void textureCycle() {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(2), GLsizei(2), GLint(0),
       GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels));
    gl("glEnable", GLenum(GL_TEXTURE_2D));
    triangle();
    gl("glDisable", GLenum(GL_TEXTURE_2D));
    gl("glFinish");
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
    gl("glDeleteTextures", GLsizei(1), &texture);
  }

  // A buffer the vertices of a draw come from, then deleted.
  static void bufferCycle() {
    GLuint buffer = 0;
    gl("glGenBuffers", GLsizei(1), &buffer);
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), buffer);
    const float positions[6] = {-1, -1, 1, -1, 0, 1};
    gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(sizeof positions), static_cast<const void*>(positions),
       GLenum(GL_STATIC_DRAW));
    gl("glVertexPointer", GLint(2), GLenum(GL_FLOAT), GLsizei(0), static_cast<const void*>(nullptr));
    gl("glEnableClientState", GLenum(GL_VERTEX_ARRAY));
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glDisableClientState", GLenum(GL_VERTEX_ARRAY));
    gl("glFinish");
    gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
    gl("glDeleteBuffers", GLsizei(1), &buffer);
  }

  /// The heap bytes a batch of rounds left behind, measured on the second
  /// of two equal batches after a warm-up.
  static int64_t bytesKeptBy(const std::function<void()>& round, int rounds) {
    for (int i = 0; i < rounds; ++i) round();
    const uint64_t first = liveHeapBytes();
    for (int i = 0; i < rounds; ++i) round();
    const uint64_t second = liveHeapBytes();
    return int64_t(second) - int64_t(first);
  }
};

TEST_F(ConstantMemory, RoundsAfterTheWarmUpKeepNoBytes) {
  struct Case {
    const char* what;
    std::function<void()> round;
  };
  const Case cases[] = {
      {"frame: clear, draw, swap", [this] { frame(); }},
      {"compatibility context created, bound, unbound, destroyed",
       [this] { contextCycle(ContextRequest::compat()); }},
      {"core context created, bound, unbound, destroyed", [this] { contextCycle(ContextRequest::core()); }},
      {"ES context created, bound, unbound, destroyed", [this] { contextCycle(ContextRequest::gles()); }},
      {"texture generated, sampled by a draw, deleted", textureCycle},
      {"buffer generated, drawn from, deleted", bufferCycle},
  };
  for (const Case& c : cases) {
    bytesKeptBy(c.round, 64);  // warm-up
    EXPECT_EQ(bytesKeptBy(c.round, 256), 0) << c.what;
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what;
  }
}

} // namespace
} // namespace qa::test
