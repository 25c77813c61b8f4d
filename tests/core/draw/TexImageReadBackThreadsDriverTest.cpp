// Two contexts of one share group on two threads: one reads a texture's
// image back with glGetTexImage over and over while the other redefines
// that image by name at two sizes. The read holds the texture name
// table's lock from its checks through the copy, so each read lays out
// one whole image of one of the two sizes: never a size taken before a
// redefinition with texels taken after it. Run under AddressSanitizer
// (a copy running on over a freed or smaller image) and ThreadSanitizer
// (the image records read while the other thread writes them).
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace qa::test {
namespace {

constexpr uint8_t kReadThreadsGuard = 0xEE;
constexpr GLsizei kReadThreadsSizes[2] = {16, 64};

class TexImageReadBackThreads : public LoadedContext {
protected:
  static uint32_t countErrors() {
    uint32_t n = 0;
    while (glError() != GL_NO_ERROR)
      ++n;
    return n;
  }

  /// Defines level 0 of the bound 2D texture as a size x size GL_RGBA8
  /// image whose every byte is \p value.
  static void define(GLsizei size, uint8_t value) {
    const std::vector<uint8_t> texels(size_t(size) * size_t(size) * 4, value);
    gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), size, size, GLint(0), GLenum(GL_RGBA),
       GLenum(GL_UNSIGNED_BYTE), static_cast<const void*>(texels.data()));
  }
};

TEST_F(TexImageReadBackThreads, AReadLaysOutOneWholeImageWhileAnotherContextRedefinesIt) {
  DriContextHandle* second = createContext(request(), Context);
  ASSERT_NE(second, nullptr) << "error " << CreateError;
  platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
  ASSERT_NE(drawable, nullptr);

  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  define(kReadThreadsSizes[0], 1);
  gl("glFinish");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  core_->unbindContext(Context);

  constexpr uint32_t kDefinitions = 60;
  const size_t smallBytes = size_t(kReadThreadsSizes[0]) * size_t(kReadThreadsSizes[0]) * 4;
  const size_t largeBytes = size_t(kReadThreadsSizes[1]) * size_t(kReadThreadsSizes[1]) * 4;
  std::atomic<bool> redefinerDone{false};
  uint32_t readErrors = 0, defineErrors = 0, reads = 0, tornReads = 0;
  bool readerBound = true, redefinerBound = true;

  std::thread reading([&] {
    readerBound = core_->bindContext(Context, Drawable, Drawable) == 1;
    if (!readerBound)
      return;
    std::vector<uint8_t> out(largeBytes);
    while (!redefinerDone.load() || reads < 8) {
      std::fill(out.begin(), out.end(), kReadThreadsGuard);
      gl("glGetTexImage", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
         static_cast<void*>(out.data()));
      readErrors += countErrors();
      ++reads;
      // No texel value is the guard: a read wrote exactly the bytes of a
      // small image or of a large one.
      size_t written = 0;
      for (uint8_t byte : out)
        written += byte != kReadThreadsGuard;
      const bool whole = (written == smallBytes && out[smallBytes - 1] != kReadThreadsGuard) || written == largeBytes;
      tornReads += whole ? 0 : 1;
    }
    core_->unbindContext(Context);
  });

  std::thread redefining([&] {
    redefinerBound = core_->bindContext(second, drawable, drawable) == 1;
    if (redefinerBound) {
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
      for (uint32_t i = 0; i < kDefinitions; ++i) {
        define(kReadThreadsSizes[(i + 1) % 2], uint8_t(2 + i % 100));
        if (i % 4 == 0)
          gl("glFlush");
        defineErrors += countErrors();
      }
      gl("glFinish");
      core_->unbindContext(second);
    }
    redefinerDone = true;
  });

  reading.join();
  redefining.join();
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  core_->destroyContext(second);
  core_->destroyDrawable(drawable);
  EXPECT_TRUE(readerBound);
  EXPECT_TRUE(redefinerBound);
  EXPECT_EQ(readErrors, 0u);
  EXPECT_EQ(defineErrors, 0u);
  EXPECT_EQ(tornReads, 0u) << "of " << reads << " reads";
  // This context sees the size of the last definition.
  GLint width = 0;
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_TEXTURE_WIDTH), &width);
  EXPECT_EQ(width, kReadThreadsSizes[kDefinitions % 2]);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa::test
