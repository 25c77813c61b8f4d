//===- tests/support/LoadedContext.h - A current context of the driver ----===//
//
// The fixture of every test that drives a capability through GL calls: the
// driver loaded through the platform loader on a simulated device, a DRI2
// screen, and a context of the chosen API and version current on a window.
// GL entry points are called by name through the platform dispatch table,
// the way an application's calls travel, and the batches the simulated
// kernel received can be decoded.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_LOADEDCONTEXT_H
#define QA_TESTS_SUPPORT_LOADEDCONTEXT_H

#include "platform/glapi/Glapi.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/LoadedDriverScreen.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qa::test {

/// The loader's API numbers.
enum class LoaderApi : int { Compat = 0, Gles1 = 1, Gles2 = 2, Core = 3, Gles3 = 4 };

/// What a test asks for: the API, the version and the context flags.
struct ContextRequest {
  LoaderApi Api = LoaderApi::Compat;
  int Major = 4;
  int Minor = 4;
  bool Debug = false;
  bool ForwardCompatible = false;
  bool Robust = false;
  bool LoseOnReset = false;

  static ContextRequest compat(int Major = 4, int Minor = 4) { return {LoaderApi::Compat, Major, Minor}; }
  static ContextRequest core(int Major = 4, int Minor = 4) { return {LoaderApi::Core, Major, Minor}; }
  static ContextRequest gles1() { return {LoaderApi::Gles1, 1, 1}; }
  static ContextRequest gles(int Major = 3, int Minor = 1) {
    return {Major >= 3 ? LoaderApi::Gles3 : LoaderApi::Gles2, Major, Minor};
  }
  ContextRequest debug() const {
    ContextRequest R = *this;
    R.Debug = true;
    return R;
  }
};

/// One call of an error table and the error glGetError answers after it.
/// A command of a batch the kernel received, with the batch's place in
/// the kernel's list of submitted batches.
struct SubmittedCommand {
  size_t batch;
  DecodedCommand command;
};

struct ErrorCase {
  const char* what;
  std::function<void()> call;
  GLenum error;
};

/// A context of the loaded driver, current on this thread on a window.
class LoadedContext : public LoadedDriverScreen {
protected:
  /// The context SetUp makes; a test fixture overrides it to choose another.
  virtual ContextRequest request() const { return ContextRequest::compat(); }

  /// The configuration of the window and its contexts: the screen's first,
  /// which is single-buffered, unless a fixture chooses another.
  virtual const DriConfigHandle *windowConfig() const { return screen_->configs()[0]; }

  /// Makes each case's call, then checks the one error it left.
  static void checkErrors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
      c.call();
      EXPECT_EQ(glError(), c.error) << c.what;
    }
  }

  /// Makes each case's call between a glBegin and a glEnd of its own and
  /// checks the one error it left, read after glEnd: glGetError itself is
  /// refused in between.
  static void checkErrorsInsideBeginEnd(const std::vector<ErrorCase>& cases, GLenum mode = GL_POINTS) {
    for (const ErrorCase& c : cases) {
      gl("glBegin", mode);
      c.call();
      gl("glEnd");
      EXPECT_EQ(glError(), c.error) << c.what;
    }
  }

  void SetUp() override {
    LoadedDriverScreen::SetUp();
    if (HasFatalFailure())
      return;
    ASSERT_GT(screen_->configCount(), 0u);
    Context = createContext(request());
    ASSERT_NE(Context, nullptr) << "the driver refused the context, error " << CreateError;
    platform::LoaderWindow &W = screen_->createWindow(WindowWidth, WindowHeight);
    Window = &W;
    Drawable = dri2_->createNewDrawable(screen_->handle(), windowConfig(), &W);
    ASSERT_NE(Drawable, nullptr);
    ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  }

  void TearDown() override {
    if (Context) {
      core_->unbindContext(Context);
      core_->destroyContext(Context);
      Context = nullptr;
    }
    if (Drawable) {
      core_->destroyDrawable(Drawable);
      Drawable = nullptr;
    }
    LoadedDriverScreen::TearDown();
  }

  /// A context of the screen, or null (the loader's error in CreateError).
  DriContextHandle *createContext(const ContextRequest &R, DriContextHandle *Share = nullptr) {
    uint32_t Flags = (R.Debug ? 0x1u : 0u) | (R.ForwardCompatible ? 0x2u : 0u) | (R.Robust ? 0x4u : 0u);
    std::vector<uint32_t> Pairs = {0, uint32_t(R.Major), 1, uint32_t(R.Minor), 2, Flags};
    if (R.LoseOnReset) {
      Pairs.push_back(3);
      Pairs.push_back(1);
    }
    CreateError = 0xDEAD;
    return dri2_->createContextAttribs(screen_->handle(), int(R.Api), windowConfig(), Share,
                                       unsigned(Pairs.size() / 2), Pairs.data(), &CreateError, nullptr);
  }

  /// The newest message of the debug log, which is emptied; empty when
  /// there is none.
  static std::string drainLog() {
    std::string last;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      std::vector<GLchar> text(4096);
      GLuint got = gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id,
                              &severity, &length, text.data());
      if (got == 0)
        return last;
      last = text.data();
    }
  }

  /// The commands of the batches the kernel received from the \p start'th
  /// on, in submission order.
  static std::vector<SubmittedCommand> commandsSince(size_t start) {
    std::vector<SubmittedCommand> found;
    const std::vector<sim::SubmittedBatch> batches = kernel().submittedBatches();
    for (size_t b = start; b < batches.size(); ++b)
      for (const DecodedCommand& c : decodeBatch(batches[b].Dwords).Commands)
        found.push_back(SubmittedCommand{b, c});
    return found;
  }

  /// The primitive commands of the batches the kernel received from the
  /// \p start'th on, after a flush has sent what was queued.
  static size_t primitivesFlushedSince(size_t start) {
    constexpr uint32_t kPrimitiveKey = 0x7B000000u;
    gl("glFlush");
    size_t n = 0;
    for (const SubmittedCommand& c : commandsSince(start))
      n += c.command.Header.commandKey() == kPrimitiveKey;
    return n;
  }

  /// Two framebuffers, each of one GL_RGBA8 renderbuffer of \p side x
  /// \p side, bound for reading (the first) and drawing (the second).
  static void bindBlitFramebufferPair(GLsizei side) {
    GLuint names[2] = {};
    gl("glGenFramebuffers", GLsizei(2), names);
    for (GLuint name : names) {
      GLuint renderbuffer = 0;
      gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), side, side);
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), name);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
         renderbuffer);
    }
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), names[0]);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), names[1]);
  }

  /// The newest batch the kernel received, decoded; empty when there is none.
  DecodedBatch lastBatch() const {
    sim::SubmittedBatch B;
    if (!kernel().lastSubmittedBatch(B))
      return {};
    return decodeBatch(B.Dwords);
  }

  static constexpr int WindowWidth = 64;
  static constexpr int WindowHeight = 32;
  DriContextHandle *Context = nullptr;
  DriDrawableHandle *Drawable = nullptr;
  platform::LoaderWindow *Window = nullptr;
  unsigned CreateError = 0;
};

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_LOADEDCONTEXT_H
