// The direct-state vertex-array calls while a context sharing the buffer
// names deletes and remakes the very buffers they name, on another thread:
// each call keeps the buffer it looked up alive until its array holds it,
// so neither AddressSanitizer nor ThreadSanitizer sees an object freed
// under the call, and nothing leaks once both contexts are gone.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

class SharedBufferDirectStateTest : public LoadedContext {};

TEST_F(SharedBufferDirectStateTest, BuffersDeletedOnAnotherThreadAreNeverUsedAfterTheirEnd) {
  DriContextHandle* second = createContext(ContextRequest::compat(), Context);
  ASSERT_NE(second, nullptr);
  qa::platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
  ASSERT_NE(drawable, nullptr);
  GLuint vao = 0;
  gl("glGenVertexArrays", GLsizei(1), &vao);
  // The lowest free names: the ones the other thread keeps remaking.
  constexpr GLuint kFirstName = 1;
  constexpr GLuint kNames = 4;
  constexpr int kRounds = 300;

  GLenum secondError = GL_NO_ERROR;
  std::atomic<bool> bound{false};
  std::thread other([&] {
    bound = core_->bindContext(second, drawable, drawable) == 1;
    if (!bound)
      return;
    for (int round = 0; round < kRounds; ++round) {
      GLuint name = 0;
      gl("glGenBuffers", GLsizei(1), &name);
      gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), name);
      gl("glBufferData", GLenum(GL_ARRAY_BUFFER), GLsizeiptr(64), static_cast<const void*>(nullptr),
         GLenum(GL_STATIC_DRAW));
      gl("glBindBuffer", GLenum(GL_ARRAY_BUFFER), GLuint(0));
      gl("glDeleteBuffers", GLsizei(1), &name);
    }
    secondError = glError();
    core_->unbindContext(second);
  });
  for (int round = 0; round < kRounds; ++round) {
    const GLuint name = kFirstName + GLuint(round) % kNames;
    gl("glVertexArrayVertexOffsetEXT", vao, name, GLint(3), GLenum(GL_FLOAT), GLsizei(0), GLintptr(16));
    gl("glVertexArrayBindVertexBufferEXT", vao, GLuint(1), name, GLintptr(0), GLsizei(16));
    gl("glVertexArrayVertexAttribOffsetEXT", vao, name, GLuint(2), GLint(4), GLenum(GL_FLOAT),
       GLboolean(GL_FALSE), GLsizei(0), GLintptr(0));
  }
  const GLenum firstError = glError();
  other.join();
  EXPECT_TRUE(bound);
  EXPECT_EQ(firstError, GLenum(GL_NO_ERROR));
  EXPECT_EQ(secondError, GLenum(GL_NO_ERROR));
  gl("glDeleteVertexArrays", GLsizei(1), &vao);
  core_->destroyContext(second);
  core_->destroyDrawable(drawable);
}

} // namespace
