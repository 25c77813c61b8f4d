// glGetProgramBinary in one context while a context of the same share group
// relinks the program on another thread, between a small and a large set
// of shaders: the binary is sized and written under one hold of the shader
// mutex, so a call either writes a whole binary that fits the buffer or
// records GL_INVALID_OPERATION, and never writes past bufSize. Run under
// AddressSanitizer and ThreadSanitizer.
#include "tests/support/ShaderCompileContext.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kProgramBinaryRelinkStressVertex = "#version 330\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kSmallFragment = "#version 330\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";

/// A fragment shader whose binary is far larger than the small one's.
std::string largeFragment() {
  std::string text = "#version 330\nuniform vec4 u[64];\nout vec4 "
                     "colour;\nvoid main() {\n  vec4 s = vec4(0.0);\n";
  for (int i = 0; i < 64; ++i)
    text += "  s = s * u[" + std::to_string(i) + "] + u[" + std::to_string(63 - i) + "];\n";
  return text + "  colour = s;\n}\n";
}

using RelinkedProgramBinaries = ShaderCompileContext;

TEST_F(RelinkedProgramBinaries, AConcurrentRelinkNeverMakesTheCopyOverrunItsBuffer) {
  const GLuint vertex = compiled(GL_VERTEX_SHADER, kProgramBinaryRelinkStressVertex);
  const GLuint small = compiled(GL_FRAGMENT_SHADER, kSmallFragment);
  const GLuint large = compiled(GL_FRAGMENT_SHADER, largeFragment().c_str());
  const GLuint program = gl<GLuint>("glCreateProgram");
  gl("glAttachShader", program, vertex);
  gl("glAttachShader", program, small);
  linkExpectingSuccess(program);

  DriContextHandle* second = createContext(request(), Context);
  ASSERT_NE(second, nullptr) << "error " << CreateError;
  platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
  ASSERT_NE(drawable, nullptr);
  core_->unbindContext(Context);

  constexpr uint32_t kRelinks = 24;
  constexpr uint8_t kGuard = 0xCD;
  std::atomic<bool> relinksDone{false};
  std::atomic<uint32_t> relinkFailures{0};
  std::atomic<uint32_t> overruns{0};
  std::atomic<uint32_t> badResults{0};
  std::atomic<uint32_t> copies{0};

  std::thread relinking([&] {
    if (core_->bindContext(Context, Drawable, Drawable) == 1) {
      for (uint32_t i = 0; i < kRelinks; ++i) {
        gl("glDetachShader", program, i % 2 ? large : small);
        gl("glAttachShader", program, i % 2 ? small : large);
        gl("glLinkProgram", program);
        if (programParameter(program, GL_LINK_STATUS) != 1)
          ++relinkFailures;
      }
      core_->unbindContext(Context);
    }
    relinksDone = true;
  });

  std::thread copying([&] {
    if (core_->bindContext(second, drawable, drawable) != 1)
      return;
    while (!relinksDone.load() || copies.load() < 8) {
      const GLint length = programParameter(program, GL_PROGRAM_BINARY_LENGTH);
      std::vector<uint8_t> buffer(size_t(length > 0 ? length : 0) + 4096, kGuard);
      GLsizei written = -1;
      GLenum format = 0;
      gl("glGetProgramBinary", program, GLsizei(length), &written, &format, static_cast<void*>(buffer.data()));
      const GLenum error = glError();
      if (error == GL_NO_ERROR ? written < 0 || written > length : error != GL_INVALID_OPERATION)
        ++badResults;
      for (size_t b = size_t(length > 0 ? length : 0); b < buffer.size(); ++b)
        if (buffer[b] != kGuard) {
          ++overruns;
          break;
        }
      ++copies;
    }
    core_->unbindContext(second);
  });

  relinking.join();
  copying.join();
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  core_->destroyContext(second);
  core_->destroyDrawable(drawable);

  EXPECT_EQ(relinkFailures.load(), 0u);
  EXPECT_EQ(overruns.load(), 0u);
  EXPECT_EQ(badResults.load(), 0u);
  EXPECT_GE(copies.load(), 8u);
}

} // namespace
} // namespace qa::test
