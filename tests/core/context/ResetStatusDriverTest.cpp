// glGetGraphicsResetStatus and the lost context through the loaded driver:
// a context whose first batch hangs the simulated GPU, the context sharing
// its names, and contexts outside its reset group.
#include "platform/kernel/M407Uapi.h"
#include "tests/support/LoadedContext.h"

#include <sys/ioctl.h>

namespace qa::test {
namespace {

ContextRequest loseOnReset(ContextRequest R) {
  R.Robust = true;
  R.LoseOnReset = true;
  return R;
}

class ResetStatusDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return loseOnReset(ContextRequest::compat()); }

  void TearDown() override {
    for (DriContextHandle *C : Extra)
      core_->destroyContext(C);
    Extra.clear();
    LoadedContext::TearDown();
  }

  DriContextHandle *make(const ContextRequest &R, DriContextHandle *Share = nullptr) {
    DriContextHandle *C = createContext(R, Share);
    if (C)
      Extra.push_back(C);
    return C;
  }

  /// Waits without a limit for the newest batch, as another client of the
  /// device would: the simulated kernel detects the hang and resets the GPU.
  void waitForNewestBatch() {
    sim::SubmittedBatch B;
    ASSERT_TRUE(kernel().lastSubmittedBatch(B));
    m407_gem_wait Wait = {B.BatchHandle, 0, -1};
    // The answer is the waited batch's own: lost or run after the reset.
    (void)ioctl(Fd, M407_IOCTL_GEM_WAIT, &Wait);
  }

  /// The reset status of C, made current on the fixture's window.
  GLenum statusOf(DriContextHandle *C) {
    EXPECT_EQ(core_->bindContext(C, Drawable, Drawable), 1);
    return gl<GLenum>("glGetGraphicsResetStatus");
  }

  std::vector<DriContextHandle *> Extra;
};

// The context whose batch hung is guilty and the one sharing its names
// innocent; each learns it once. Contexts of other groups, or without the
// strategy, hear nothing. Desktop groups have reset mode 0, and so do GLES
// 3.1 groups, since no context offers GL_KHR_robustness: a reset is only
// told, every context keeps working and no call records GL_CONTEXT_LOST.
TEST_F(ResetStatusDriverTest, AResetIsReportedOncePerMemberOfTheGroup) {
  DriContextHandle *Plain = make(ContextRequest::compat());
  ASSERT_NE(Plain, nullptr);
  EXPECT_EQ(gl<GLenum>("glGetGraphicsResetStatus"), GLenum(GL_NO_ERROR));

  struct Group {
    const char *Name;
    ContextRequest Request;
  };
  const Group Groups[] = {
      {"desktop 4.4", ContextRequest::compat()},
      {"GLES 3.1", ContextRequest::gles(3, 1)},
  };
  for (const Group &G : Groups) {
    SCOPED_TRACE(G.Name);
    kernel().hangNextExecution();
    DriContextHandle *Hung = make(loseOnReset(G.Request));
    ASSERT_NE(Hung, nullptr);
    DriContextHandle *Sharing = make(loseOnReset(G.Request), Hung);
    ASSERT_NE(Sharing, nullptr);
    waitForNewestBatch();

    struct Row {
      const char *Name;
      DriContextHandle *Context;
      GLenum First;
    };
    const Row Rows[] = {
        {"hung", Hung, GL_GUILTY_CONTEXT_RESET},
        {"sharing", Sharing, GL_INNOCENT_CONTEXT_RESET},
        {"other group", Context, GL_NO_ERROR},
        {"without the strategy", Plain, GL_NO_ERROR},
    };
    for (const Row &R : Rows) {
      SCOPED_TRACE(R.Name);
      EXPECT_EQ(statusOf(R.Context), R.First);
      EXPECT_EQ(gl<GLenum>("glGetGraphicsResetStatus"), GLenum(GL_NO_ERROR));
      EXPECT_NE(gl<const GLubyte *>("glGetString", GLenum(GL_VENDOR)), nullptr);
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    }
  }
  ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
}

} // namespace
} // namespace qa::test
