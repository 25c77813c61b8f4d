// glBlitFramebuffer on a GL context over the simulated kernel, with the
// entry points called directly: the commands a blit appends to the batch
// after a framebuffer bind and after another blit.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ContextVersion.h"
#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace qa {
namespace {

/// The cache flush a blit owes after a framebuffer bind: render-target and
/// depth caches flushed with a stall, then the read caches invalidated.
constexpr uint32_t kFlushBits = 0x01101021;
constexpr uint32_t kInvalidateBits = 0x01000404;

class FramebufferBlitOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCore));
    GLuint names[2] = {};
    glGenFramebuffers(1, names);
    glBindFramebuffer(GL_FRAMEBUFFER, names[0]);
    glGenRenderbuffers(1, names + 1);
    glBindRenderbuffer(GL_RENDERBUFFER, names[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, names[1]);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  /// The pipe-control flag words a blit appends.
  std::vector<uint32_t> pipeControlsOfABlit() {
    std::vector<uint32_t> flags;
    for (const test::DecodedCommand& c : commandsAppendedBy([] {
           glBlitFramebuffer(0, 0, 8, 8, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
         }))
      if (std::strcmp(c.name(), "PIPE_CONTROL") == 0) flags.push_back(c.dword(1));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return flags;
  }
};

TEST_F(FramebufferBlitOnKernel, ABlitAfterABindFlushesTheCachesOnce) {
  const std::vector<uint32_t> afterBind = pipeControlsOfABlit();
  ASSERT_GE(afterBind.size(), 2u);
  EXPECT_EQ(afterBind.front(), kFlushBits);
  EXPECT_EQ(afterBind.back(), kInvalidateBits);
  EXPECT_TRUE(pipeControlsOfABlit().empty()) << "no bind since the last blit";
  GLuint other = 0;
  glGenFramebuffers(1, &other);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, other);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 1);
  EXPECT_EQ(pipeControlsOfABlit().size(), afterBind.size());
}

} // namespace
} // namespace qa
