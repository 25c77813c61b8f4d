// Two contexts of one share group on two threads: one creates shaders past
// the shared GLSL table's growth, compiles some and deletes them, while the
// other creates, compiles, queries and deletes its own and looks up the
// first one's names. Run under AddressSanitizer and ThreadSanitizer.
#include "tests/support/LoadedContext.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kVertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
constexpr const char* kFragment = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

struct ThreadReport {
  uint32_t compiled = 0;
  uint32_t failedCompiles = 0;
  uint32_t glErrors = 0;
  std::string firstLog;
};

class SharedShaderStress : public LoadedContext {
protected:
  // A small first table, so that the creator's shaders make it grow (and
  // free its buckets) several times while the other thread looks names up.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_maxDirectNamesDbaseSize", "16"}};
  }

  static GLuint createCompiled(GLenum type, const char* source, ThreadReport& report) {
    GLuint shader = gl<GLuint>("glCreateShader", type);
    const GLchar* strings[] = {source};
    gl("glShaderSource", shader, GLsizei(1), strings, static_cast<const GLint*>(nullptr));
    gl("glCompileShader", shader);
    GLint status = 0;
    gl("glGetShaderiv", shader, GLenum(GL_COMPILE_STATUS), &status);
    if (status == 1) {
      ++report.compiled;
    } else if (report.failedCompiles++ == 0) {
      char log[512] = {};
      gl("glGetShaderInfoLog", shader, GLsizei(sizeof log), static_cast<GLsizei*>(nullptr), log);
      report.firstLog = log;
    }
    return shader;
  }

  static void countErrors(ThreadReport& report) {
    while (glError() != GL_NO_ERROR)
      ++report.glErrors;
  }
};

TEST_F(SharedShaderStress, TwoContextsShareOneGlslTable) {
  DriContextHandle* second = createContext(request(), Context);
  ASSERT_NE(second, nullptr) << "error " << CreateError;
  platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
  ASSERT_NE(drawable, nullptr);
  core_->unbindContext(Context);

  constexpr uint32_t kCreated = 300;
  std::atomic<uint32_t> highestName{0};
  std::atomic<bool> creatorDone{false};
  ThreadReport creator, user;

  std::thread creating([&] {
    if (core_->bindContext(Context, Drawable, Drawable) != 1) {
      ++creator.glErrors;
      creatorDone = true;
      return;
    }
    std::vector<GLuint> names;
    for (uint32_t i = 0; i < kCreated; ++i) {
      GLuint shader = i % 10 == 0 ? createCompiled(GL_VERTEX_SHADER, kVertex, creator)
                                  : gl<GLuint>("glCreateShader", GLenum(GL_FRAGMENT_SHADER));
      names.push_back(shader);
      highestName.store(shader, std::memory_order_relaxed);
      if (i % 3 == 2) {
        gl("glDeleteShader", names[i / 2]);
        names[i / 2] = 0;
      }
    }
    for (GLuint name : names)
      if (name)
        gl("glDeleteShader", name);
    countErrors(creator);
    core_->unbindContext(Context);
    creatorDone = true;
  });

  std::thread userThread([&] {
    if (core_->bindContext(second, drawable, drawable) != 1) {
      ++user.glErrors;
      return;
    }
    uint32_t rounds = 0;
    while (!creatorDone.load() || rounds < 8) {
      GLuint shader = createCompiled(GL_FRAGMENT_SHADER, kFragment, user);
      GLint length = -1;
      gl("glGetShaderiv", shader, GLenum(GL_INFO_LOG_LENGTH), &length);
      // Names of the other context come and go; the lookups only must not
      // trip over the table growing under them.
      const uint32_t probe = highestName.load(std::memory_order_relaxed);
      for (uint32_t name = probe > 8 ? probe - 8 : 1; name <= probe; ++name)
        gl<GLboolean>("glIsShader", GLuint(name));
      gl("glDeleteShader", shader);
      countErrors(user);
      ++rounds;
    }
    core_->unbindContext(second);
  });

  creating.join();
  userThread.join();
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  core_->destroyContext(second);
  core_->destroyDrawable(drawable);

  EXPECT_EQ(creator.compiled, kCreated / 10);
  EXPECT_EQ(creator.failedCompiles, 0u) << creator.firstLog;
  EXPECT_EQ(creator.glErrors, 0u);
  EXPECT_GE(user.compiled, 8u);
  EXPECT_EQ(user.failedCompiles, 0u) << user.firstLog;
  EXPECT_EQ(user.glErrors, 0u);
}

} // namespace
} // namespace qa::test
