// The multisample resolve of a window through the loaded driver, on both
// places a window's buffers live: a draw into a 4-sample window renders
// into its multisample buffer, and the swap that presents the frame first
// resolves that buffer into the single-sampled back buffer with one
// internal blit. A swap after no draw has nothing to resolve, and a blit
// from the window reads the multisample buffer.
#include "tests/support/BatchDecoder.h"
#include "tests/support/LoadedWindowContext.h"
#include "tests/support/SurfaceStateDecoder.h"
#include "tests/support/WindowBufferPaths.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa::test {
namespace {

constexpr const char* kResolveVertex = "#version 130\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kResolveFragment = "#version 130\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
constexpr int kResolveWidth = 80, kResolveHeight = 24;
constexpr uint32_t kResolveSourceEntry = 16;
constexpr uint32_t kResolveTargetEntry = 48;
constexpr uint32_t kResolveRectangleList = 0x0F;
/// The surface-state heap's base: dword 4 of a batch's first command.
constexpr uint64_t kResolveSurfaceBaseByte = 16;

/// The fragment binding-table entries 16 and 48 of one batch's commands
/// up to each rectangle list (empty when no edit held them), and the
/// render target of the batch's draws.
struct ResolveBatchView {
  std::vector<std::vector<uint32_t>> blitSources, blitTargets;
  std::vector<uint32_t> drawTarget;
};

class WindowResolveDriverTest : public OnWindowBufferPath<LoadedWindowContext> {
protected:
  static GLuint compiledShader(GLenum type, const char* source) {
    const GLuint shader = gl<GLuint>("glCreateShader", type);
    gl("glShaderSource", shader, GLsizei(1), &source, static_cast<const GLint*>(nullptr));
    gl("glCompileShader", shader);
    return shader;
  }

  /// A 4-sample double-buffered window with a context current on it and a
  /// program in use.
  void multisampledWindow() {
    WindowFormat format;
    format.Samples = 4;
    window_ = makeWindow(format, kResolveWidth, kResolveHeight);
    ASSERT_NE(window_.Drawable, nullptr) << "no 4-sample configuration";
    context_ = makeContext(window_.Config);
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(bind(context_, window_));
    const GLuint program = gl<GLuint>("glCreateProgram");
    gl("glAttachShader", program, compiledShader(GL_VERTEX_SHADER, kResolveVertex));
    gl("glAttachShader", program, compiledShader(GL_FRAGMENT_SHADER, kResolveFragment));
    gl("glLinkProgram", program);
    gl("glUseProgram", program);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  }

  /// What the batches sent since \p first hold.
  static ResolveBatchView viewSince(size_t first) {
    ResolveBatchView view;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = first; b < batches.size(); ++b) {
      const sim::SubmittedRelocation* base = relocationAt(batches[b], kResolveSurfaceBaseByte);
      std::vector<uint32_t> source, target;
      for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands) {
        const std::string name = c.name();
        if (name == "BINDING_TABLE_EDIT_PS" && base)
          for (uint32_t i = 2; i < c.Dwords.size(); ++i) {
            const uint32_t entry = c.dword(i) >> 16 & 0xFF;
            if (entry != kResolveSourceEntry && entry != kResolveTargetEntry)
              continue;
            std::vector<uint32_t> state(16);
            EXPECT_TRUE(kernel().readGpuMemory(base->TargetAddress + (c.dword(i) & 0xFFFF) * 64, state.data(), 64));
            (entry == kResolveSourceEntry ? source : target) = state;
          }
        if (name == "PRIMITIVE_TOPOLOGY" && (c.dword(1) & 0x3F) == kResolveRectangleList) {
          view.blitSources.push_back(source);
          view.blitTargets.push_back(target);
        } else if (name == "PRIMITIVE" && !target.empty()) {
          view.drawTarget = target;
        }
      }
    }
    return view;
  }

  LoaderDrawable window_;
  DriContextHandle* context_ = nullptr;
};

TEST_P(WindowResolveDriverTest, TheSwapResolvesTheRenderedMultisampleBufferIntoTheBackBuffer) {
  ASSERT_NO_FATAL_FAILURE(multisampledWindow());
  const size_t beforeDraw = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const ResolveBatchView drawn = viewSince(beforeDraw);
  ASSERT_EQ(drawn.drawTarget.size(), 16u) << "the draw bound a render target";
  const DecodedSurfaceState multisample = decodeSurfaceState(drawn.drawTarget.data());
  ASSERT_EQ(multisample.sampleCode, 2u) << "the draw renders four samples";

  const size_t beforeSwap = kernel().submittedBatches().size();
  ASSERT_TRUE(window_.Window->swap(context_, window_.Drawable));
  const ResolveBatchView swapped = viewSince(beforeSwap);
  ASSERT_EQ(swapped.blitSources.size(), 1u) << "one resolve blit";
  ASSERT_EQ(swapped.blitSources[0].size(), 16u);
  ASSERT_EQ(swapped.blitTargets[0].size(), 16u);
  const DecodedSurfaceState source = decodeSurfaceState(swapped.blitSources[0].data());
  const DecodedSurfaceState target = decodeSurfaceState(swapped.blitTargets[0].data());
  EXPECT_EQ(source.surfaceBase, multisample.surfaceBase) << "the resolve reads what the draw rendered";
  EXPECT_EQ(source.sampleCode, 2u);
  EXPECT_EQ(target.sampleCode, 0u) << "into a single-sampled buffer";
  EXPECT_NE(target.surfaceBase, multisample.surfaceBase);
  EXPECT_EQ(target.width, uint32_t(kResolveWidth));
  EXPECT_EQ(target.height, uint32_t(kResolveHeight));

  const size_t beforeSecondSwap = kernel().submittedBatches().size();
  ASSERT_TRUE(window_.Window->swap(context_, window_.Drawable));
  EXPECT_TRUE(viewSince(beforeSecondSwap).blitSources.empty()) << "nothing was rendered since the last resolve";
}

// A change of the window's draw buffer first resolves what was rendered
// into the buffer drawn so far: after a draw, glDrawBuffer(GL_FRONT)
// resolves the multisample buffer into the back buffer.
TEST_P(WindowResolveDriverTest, ADrawBufferChangeResolvesTheRenderingSoFar) {
  if (std::string(GetParam()) == "0")
    GTEST_SKIP() << "window buffers in storages resolve only their attachments' own data at a draw-buffer change";
  ASSERT_NO_FATAL_FAILURE(multisampledWindow());
  const size_t beforeDraw = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glFlush");
  const ResolveBatchView drawn = viewSince(beforeDraw);
  ASSERT_EQ(drawn.drawTarget.size(), 16u);
  const DecodedSurfaceState multisample = decodeSurfaceState(drawn.drawTarget.data());

  const size_t beforeChange = kernel().submittedBatches().size();
  gl("glDrawBuffer", GLenum(GL_FRONT));
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const ResolveBatchView changed = viewSince(beforeChange);
  ASSERT_FALSE(changed.blitSources.empty()) << "the rendering so far is resolved";
  ASSERT_EQ(changed.blitSources[0].size(), 16u);
  ASSERT_EQ(changed.blitTargets[0].size(), 16u);
  const DecodedSurfaceState source = decodeSurfaceState(changed.blitSources[0].data());
  const DecodedSurfaceState target = decodeSurfaceState(changed.blitTargets[0].data());
  EXPECT_EQ(source.surfaceBase, multisample.surfaceBase);
  EXPECT_EQ(source.sampleCode, 2u);
  EXPECT_EQ(target.sampleCode, 0u);
  EXPECT_EQ(target.width, uint32_t(kResolveWidth));
}

// A blit from a multisampled window reads its multisample buffer, not the
// single-sampled read buffer: the blit into a framebuffer object of the
// window's size is a resolve from the buffer the draw rendered.
TEST_P(WindowResolveDriverTest, ABlitFromTheWindowReadsItsMultisampleBuffer) {
  ASSERT_NO_FATAL_FAILURE(multisampledWindow());
  const size_t beforeDraw = kernel().submittedBatches().size();
  gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
  gl("glFlush");
  const ResolveBatchView drawn = viewSince(beforeDraw);
  ASSERT_EQ(drawn.drawTarget.size(), 16u);
  const DecodedSurfaceState multisample = decodeSurfaceState(drawn.drawTarget.data());

  GLuint framebuffer = 0, renderbuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), framebuffer);
  gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), GLsizei(kResolveWidth),
     GLsizei(kResolveHeight));
  gl("glFramebufferRenderbuffer", GLenum(GL_DRAW_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     renderbuffer);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const size_t beforeBlit = kernel().submittedBatches().size();
  gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(kResolveWidth), GLint(kResolveHeight), GLint(0), GLint(0),
     GLint(kResolveWidth), GLint(kResolveHeight), GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
  gl("glFlush");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const ResolveBatchView blitted = viewSince(beforeBlit);
  ASSERT_FALSE(blitted.blitSources.empty());
  const std::vector<uint32_t>& last = blitted.blitSources.back();
  ASSERT_EQ(last.size(), 16u);
  const DecodedSurfaceState source = decodeSurfaceState(last.data());
  EXPECT_EQ(source.surfaceBase, multisample.surfaceBase) << "the window's multisample buffer";
  EXPECT_EQ(source.sampleCode, 2u);
}

QA_ON_BOTH_WINDOW_BUFFER_PATHS(WindowResolveDriverTest);

} // namespace
} // namespace qa::test
