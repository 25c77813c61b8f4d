// glReadPixels through the loaded driver when client memory runs out: the
// read's two operands come from new (std::nothrow), which this program
// serves from a malloc it can refuse (HostAllocationFaults,
// HostNothrowNewFaults). A refused operand records GL_OUT_OF_MEMORY and
// the read writes nothing; the next read, with memory, reads the image.
#include "core/pixel/PixelOperands.h"
#include "tests/core/pixel/HostAllocationFaults.h"
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <cstdint>
#include <vector>

namespace qa::test {
namespace {

constexpr int kSize = 8;
constexpr uint8_t kGuard = 0xEE;
/// The clear colour, exact in 8 bits.
constexpr uint8_t kCleared[4] = {51, 102, 153, 255};

class ReadPixelsMemoryDriverTest : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    GLuint colour = 0, framebuffer = 0;
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(kSize), GLsizei(kSize));
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    gl("glClearColor", 0.2f, 0.4f, 0.6f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  void TearDown() override {
    serveHostAllocations();
    LoadedContext::TearDown();
  }

  /// The whole image read into guarded bytes.
  static std::vector<uint8_t> readImage() {
    std::vector<uint8_t> bytes(kSize * kSize * 4 + 16, kGuard);
    gl("glReadPixels", GLint(0), GLint(0), GLsizei(kSize), GLsizei(kSize), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(bytes.data()));
    return bytes;
  }

  static bool holdsTheClear(const std::vector<uint8_t>& bytes) {
    for (int i = 0; i < kSize * kSize * 4; ++i)
      if (bytes[size_t(i)] != kCleared[i % 4])
        return false;
    for (size_t i = kSize * kSize * 4; i < bytes.size(); ++i)
      if (bytes[i] != kGuard)
        return false;
    return true;
  }
};

TEST_F(ReadPixelsMemoryDriverTest, ARefusedOperandIsOutOfMemoryAndReadsNothing) {
  // The three operand kinds have one size; the source is made first.
  static_assert(sizeof(PixelSurfaceOperand) == sizeof(PixelClientMemoryOperand), "one refusal window");
  constexpr size_t kOperandBytes = sizeof(PixelSurfaceOperand);
  struct Case {
    const char* what;
    unsigned skip;
  };
  const Case cases[] = {{"the source operand", 0}, {"the destination operand", 1}};
  // A first read with memory: nothing of the framebuffer's set-up is left
  // to allocate in the reads below.
  EXPECT_TRUE(holdsTheClear(readImage()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes;
    {
      const HostAllocationRefusal refusal(kOperandBytes, kOperandBytes, c.skip, 1);
      bytes = std::vector<uint8_t>(kSize * kSize * 4 + 16, kGuard);
      gl("glReadPixels", GLint(0), GLint(0), GLsizei(kSize), GLsizei(kSize), GLenum(GL_RGBA),
         GLenum(GL_UNSIGNED_BYTE), static_cast<void*>(bytes.data()));
      EXPECT_EQ(refusedHostAllocations(), 1u);
    }
    EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(bytes, std::vector<uint8_t>(bytes.size(), kGuard)) << "the refused read wrote client memory";
    EXPECT_TRUE(holdsTheClear(readImage())) << "the read after the refusal";
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
}

} // namespace
} // namespace qa::test
