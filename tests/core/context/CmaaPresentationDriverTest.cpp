// The anti-aliasing post-process at presentation, through the loaded
// driver: with OGL_enableCMAA the flush before a swap runs the four passes
// on the window's back buffer, leaving the application's pending error,
// debug log and bindings as they were; without it the image is presented
// as drawn. A run that fails switches the presentation pass off for the
// context's life.
//
// The image is a lone white pixel on black: four edges, so it keeps
// 1 / (1 + 4 x 0.07) of its grey (199), worked by hand; on a window whose
// buffer is sRGB-encoded the blend runs on linear values and is encoded
// again (0.78125 encodes to 229).
#include "platform/kernel/M407Uapi.h"
#include "tests/support/LoadedWindowContext.h"

#include <cstdlib>
#include <vector>

namespace qa::test {
namespace {

constexpr int kWindowWidth = 16;
constexpr int kWindowHeight = 8;

struct PresentationCase {
  const char* name;
  const char* enableCmaa;
  ContextRequest request;
  /// The lone pixel is blended.
  bool blended;
};

const PresentationCase kPresentationCases[] = {
    {"Es31", "1", ContextRequest::gles(3, 1), true},
    {"Compat44", "1", ContextRequest::compat(4, 4), true},
    {"Compat44WithoutTheSetting", "0", ContextRequest::compat(4, 4), false},
};

class CmaaPresentationDriverTest : public LoadedWindowContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    // Freed buffers go back to the kernel, so that creations count what
    // a swap allocates.
    return {{"OGL_enableCMAA", enableCmaa()}, {"OGL_osklBoReuseStrategy", "15"}};
  }
  virtual const char* enableCmaa() const = 0;

  /// A context of \p request current on a double-buffered RGBA8 window.
  void makeCurrent(const ContextRequest& request) {
    Window = makeWindow(WindowFormat{}, kWindowWidth, kWindowHeight);
    ASSERT_NE(Window.Drawable, nullptr);
    const uint32_t pairs[] = {0, uint32_t(request.Major), 1, uint32_t(request.Minor), 2, 0};
    unsigned error = 0;
    Context = dri2_->createContextAttribs(screen_->handle(), int(request.Api), Window.Config, nullptr, 3, pairs,
                                          &error, nullptr);
    ASSERT_NE(Context, nullptr) << "error " << error;
    Contexts.push_back(Context);
    ASSERT_TRUE(bind(Context, Window));
  }

  /// Black with one pixel of \p r, \p g, \p b at (3, 3) in the back
  /// buffer.
  static void drawLonePixel(float r = 1.0f, float g = 1.0f, float b = 1.0f) {
    gl("glClearColor", 0.0f, 0.0f, 0.0f, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glEnable", GLenum(GL_SCISSOR_TEST));
    gl("glScissor", GLint(3), GLint(3), GLsizei(1), GLsizei(1));
    gl("glClearColor", r, g, b, 1.0f);
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    gl("glDisable", GLenum(GL_SCISSOR_TEST));
  }

  /// Channel \p channel of the back buffer at (x, y).
  static int channelAt(int x, int y, int channel) {
    uint8_t pixel[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    gl("glReadPixels", GLint(x), GLint(y), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(pixel));
    return pixel[channel];
  }

  /// The back buffer's grey at (x, y) and whether every other pixel of
  /// the lone pixel's neighbourhood is black.
  static int greyAt(int x, int y) {
    uint8_t pixel[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    gl("glReadPixels", GLint(x), GLint(y), GLsizei(1), GLsizei(1), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE),
       static_cast<void*>(pixel));
    EXPECT_LE(std::abs(int(pixel[0]) - int(pixel[2])), 1) << "a grey at " << x << ", " << y;
    return pixel[1];
  }

  /// The grey a blended lone white pixel is presented with: the back
  /// buffer's encoding decides.
  static int blendedGrey(bool es) {
    GLint encoding = 0;
    gl("glGetFramebufferAttachmentParameteriv", GLenum(GL_FRAMEBUFFER), GLenum(es ? GL_BACK : GL_BACK_LEFT),
       GLenum(GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING), &encoding);
    EXPECT_TRUE(encoding == GL_LINEAR || encoding == GL_SRGB) << encoding;
    return encoding == GL_SRGB ? 229 : 199;
  }

  bool swap() { return Window.Window->swap(Context, Window.Drawable); }

  static unsigned creates() { return kernel().ioctlCount(M407_IOCTL_GEM_CREATE); }

  LoaderDrawable Window;
  DriContextHandle* Context = nullptr;
};

class CmaaPresentationCases : public CmaaPresentationDriverTest,
                              public ::testing::WithParamInterface<PresentationCase> {
protected:
  const char* enableCmaa() const override { return GetParam().enableCmaa; }
};

TEST_P(CmaaPresentationCases, TheSwapPresentsTheBlendedImageAndLeavesTheApplicationsState) {
  makeCurrent(GetParam().request);
  if (HasFatalFailure())
    return;
  drawLonePixel();
  GLint viewport[4] = {};
  gl("glViewport", GLint(1), GLint(1), GLsizei(5), GLsizei(6));
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const int presented = GetParam().blended ? blendedGrey(GetParam().request.Api != LoaderApi::Compat) : 255;
  // An error the application has not read yet, and its message.
  gl("glActiveTexture", GLenum(0));
  GLint logged = -1, loggedAfter = -1;
  gl("glGetIntegerv", GLenum(GL_DEBUG_LOGGED_MESSAGES), &logged);
  ASSERT_TRUE(swap());
  gl("glGetIntegerv", GLenum(GL_DEBUG_LOGGED_MESSAGES), &loggedAfter);
  EXPECT_EQ(loggedAfter, logged);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glGetIntegerv", GLenum(GL_VIEWPORT), viewport);
  EXPECT_EQ(viewport[2], 5);
  EXPECT_EQ(viewport[3], 6);
  GLint framebuffer = -1;
  gl("glGetIntegerv", GLenum(GL_DRAW_FRAMEBUFFER_BINDING), &framebuffer);
  EXPECT_EQ(framebuffer, 0);
  EXPECT_EQ(greyAt(3, 3), presented);
  for (int x : {2, 4})
    EXPECT_EQ(greyAt(x, 3), 0) << x;
  // A lone red pixel: red weighs 0.2126 in the luminance, above the
  // threshold of 1 / 13, whichever order the window keeps its channels
  // in, so its red is blended as the grey was and nothing else changes.
  drawLonePixel(1.0f, 0.0f, 0.0f);
  ASSERT_TRUE(swap());
  EXPECT_EQ(channelAt(3, 3, 0), presented);
  EXPECT_EQ(channelAt(3, 3, 1), 0);
  EXPECT_EQ(channelAt(3, 3, 2), 0);
  // The next frame is blended as well.
  drawLonePixel();
  ASSERT_TRUE(swap());
  EXPECT_EQ(greyAt(3, 3), presented);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Windows, CmaaPresentationCases, ::testing::ValuesIn(kPresentationCases),
                         [](const ::testing::TestParamInfo<PresentationCase>& info) { return info.param.name; });

// The first swap's run finds no memory for its working textures: it
// fails, gives back what it made and presents the image as drawn, and the
// application sees no error; later swaps leave the image alone and make
// nothing, though memory is there again. Neither the failed run's errors
// nor their debug messages reach the application.
class CmaaFailedPresentation : public CmaaPresentationDriverTest {
protected:
  const char* enableCmaa() const override { return "1"; }
};

TEST_F(CmaaFailedPresentation, AFailedRunStopsThePresentationPass) {
  makeCurrent(ContextRequest::compat(4, 4));
  if (HasFatalFailure())
    return;
  gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
  unsigned made[3] = {};
  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    drawLonePixel();
    gl("glFinish");
    if (frame == 0)
      kernel().failAllocations(0, 4);
    const unsigned before = creates();
    ASSERT_TRUE(swap());
    made[frame] = creates() - before;
    EXPECT_EQ(greyAt(3, 3), 255);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    GLint logged = -1;
    gl("glGetIntegerv", GLenum(GL_DEBUG_LOGGED_MESSAGES), &logged);
    EXPECT_EQ(logged, 0) << "the run's own errors post nothing";
  }
  EXPECT_EQ(made[1], 0u);
  EXPECT_EQ(made[2], 0u);
}

} // namespace
} // namespace qa::test
