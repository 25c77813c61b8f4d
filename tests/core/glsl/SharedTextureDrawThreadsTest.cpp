// Through the loaded driver: two contexts sharing their objects, current on
// two threads. One draws with a program that samples unit 0, binding a new
// texture before each draw; the other deletes each texture as soon as the
// drawing context has bound the next one. The drawing context's unit
// records may still name a texture the other thread is freeing while its
// draw writes the sampler and binding tables: every draw must find its
// texture alive or its record dropped (AddressSanitizer sees a read of freed
// memory, ThreadSanitizer a race), and neither context records an error.
#include "tests/support/ShaderCompileContext.h"

#include <atomic>
#include <thread>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kSharedVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kSharedFragment = "#version 310 es\nprecision mediump float;\nuniform sampler2D s;\nout vec4 c;\n"
                                  "void main() { c = texture(s, vec2(0.5)); }\n";

class SharedTextureDraws : public ShaderCompileContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles(); }
};

// One pass per texture: the drawing context binds texture i to unit 0 and
// draws; the other context deletes texture i once the drawing context has
// bound texture i + lead - 1 (the last textures: once unit 0 is empty). A
// lead of 1 deletes the texture the draws are sampling: GL keeps it alive
// while it is bound there. A lead of 2 deletes the texture the previous
// draw sampled, which only the drawing context's unit records still name.
TEST_F(SharedTextureDraws, TexturesDeletedOnAnotherContextWhileDrawsSampleTheirUnit) {
  struct Case {
    const char* what;
    uint32_t lead;
  };
  const Case cases[] = {
      {"the texture bound for the draws", 1},
      {"the texture the previous draw sampled", 2},
  };
  constexpr uint32_t kTextures = 300;
  DriContextHandle* deleting = createContext(request(), Context);
  ASSERT_NE(deleting, nullptr) << "error " << CreateError;
  platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), windowConfig(), &window);
  ASSERT_NE(drawable, nullptr);
  gl("glUseProgram", linkedOf({{GL_VERTEX_SHADER, kSharedVertex}, {GL_FRAGMENT_SHADER, kSharedFragment}}));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GLuint> textures(kTextures, 0);
    gl("glGenTextures", GLsizei(kTextures), textures.data());
    for (GLuint texture : textures) {
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
      gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
      gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_NEAREST));
    }
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const unsigned executionsBefore = kernel().executionCount();

    std::atomic<uint32_t> bound{0};
    std::atomic<bool> current{false};
    GLenum deletingError = GL_NO_ERROR;
    std::thread other([&] {
      current = core_->bindContext(deleting, drawable, drawable) == 1;
      for (uint32_t i = 0; current && i < kTextures; ++i) {
        while (bound.load(std::memory_order_acquire) < i + c.lead)
          std::this_thread::yield();
        gl("glDeleteTextures", GLsizei(1), &textures[i]);
      }
      deletingError = glError();
      core_->unbindContext(deleting);
    });
    for (uint32_t i = 0; i < kTextures; ++i) {
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), textures[i]);
      bound.store(i + 1, std::memory_order_release);
      gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
      gl("glFlush");
    }
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
    bound.store(kTextures + 2, std::memory_order_release);
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    gl("glFinish");
    other.join();

    EXPECT_TRUE(current);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(deletingError, GLenum(GL_NO_ERROR));
    // Each pass's flush sends its draw.
    EXPECT_GE(kernel().executionCount() - executionsBefore, kTextures);
    for (GLuint texture : textures)
      EXPECT_EQ(gl<GLboolean>("glIsTexture", texture), GLboolean(GL_FALSE)) << texture;
  }
  core_->destroyContext(deleting);
  core_->destroyDrawable(drawable);
}

} // namespace
} // namespace qa::test
