// Two contexts of one share group on two threads: one creates programs past
// the shared GLSL table's growth, gives them bindings and parameters and
// deletes them, while the other queries, binds, sets uniforms of and uses
// the newest names, so that its calls find programs that are being deleted. A call keeps the program
// it found alive until it returns. Run under AddressSanitizer and
// ThreadSanitizer.
#include "tests/support/LoadedContext.h"

#include <atomic>
#include <thread>
#include <vector>

namespace qa::test {
namespace {

class SharedProgramStress : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_maxDirectNamesDbaseSize", "16"}};
  }

  static void drainErrors() {
    while (glError() != GL_NO_ERROR) {
    }
  }
};

TEST_F(SharedProgramStress, CallsOnProgramsDeletedByTheOtherContext) {
  DriContextHandle* second = createContext(request(), Context);
  ASSERT_NE(second, nullptr) << "error " << CreateError;
  platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
  ASSERT_NE(drawable, nullptr);
  core_->unbindContext(Context);

  constexpr uint32_t kCreated = 300;
  std::atomic<uint32_t> newestName{0};
  std::atomic<bool> creatorDone{false};
  std::atomic<uint32_t> creatorErrors{0};
  std::atomic<uint32_t> userRounds{0};

  std::thread creating([&] {
    if (core_->bindContext(Context, Drawable, Drawable) != 1) {
      ++creatorErrors;
      creatorDone = true;
      return;
    }
    for (uint32_t i = 0; i < kCreated; ++i) {
      const GLuint program = gl<GLuint>("glCreateProgram");
      newestName.store(program, std::memory_order_relaxed);
      gl("glBindAttribLocation", program, GLuint(i % 16), "position");
      gl("glProgramParameteri", program, GLenum(GL_PROGRAM_BINARY_RETRIEVABLE_HINT), GLint(1));
      gl("glDeleteProgram", program);
      while (glError() != GL_NO_ERROR)
        ++creatorErrors;
    }
    core_->unbindContext(Context);
    creatorDone = true;
  });

  std::thread querying([&] {
    if (core_->bindContext(second, drawable, drawable) != 1)
      return;
    while (!creatorDone.load() || userRounds.load() < 8) {
      // The newest names may be freed under these calls: each records
      // GL_INVALID_VALUE then, or works on a program it holds.
      const uint32_t newest = newestName.load(std::memory_order_relaxed);
      for (uint32_t name = newest > 4 ? newest - 4 : 1; name <= newest; ++name) {
        GLint value = 0;
        gl("glGetProgramiv", GLuint(name), GLenum(GL_ATTACHED_SHADERS), &value);
        gl("glBindAttribLocation", GLuint(name), GLuint(3), "normal");
        gl<GLint>("glGetAttribLocation", GLuint(name), "normal");
        gl("glProgramParameteri", GLuint(name), GLenum(GL_PROGRAM_BINARY_RETRIEVABLE_HINT), GLint(0));
        // The setters' and program use's lookups of the same names.
        gl("glProgramUniform1f", GLuint(name), GLint(0), 1.0f);
        gl("glUseProgram", GLuint(name));
      }
      drainErrors();
      ++userRounds;
    }
    core_->unbindContext(second);
  });

  creating.join();
  querying.join();
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  core_->destroyContext(second);
  core_->destroyDrawable(drawable);

  EXPECT_EQ(creatorErrors.load(), 0u);
  EXPECT_GE(userRounds.load(), 8u);
  EXPECT_EQ(gl<GLboolean>("glIsProgram", newestName.load()), GLboolean(GL_FALSE)) << "every program was freed";
}

} // namespace
} // namespace qa::test
