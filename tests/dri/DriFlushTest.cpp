// Presentation flushes as a loader meets them: the screen's "DRI2_Flush"
// record on the windows of that screen, with the driver loaded by path.
#include "tests/support/LoadedDriverScreen.h"
#include "tests/support/WindowBufferPaths.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using qa::platform::LoaderWindow;

// Configuration attributes.
constexpr unsigned kAttribRenderType = 17;
constexpr unsigned kAttribDoubleBuffer = 20;
// Render-type bits of the float and packed-float colour kinds.
constexpr unsigned kFloatRenderTypes = 0x18;

class DriFlushTest : public qa::test::OnWindowBufferPath<qa::test::LoadedDriverScreen> {
 protected:
  void SetUp() override {
    OnWindowBufferPath::SetUp();
    if (HasFatalFailure()) return;
    flush_ = reinterpret_cast<const DriFlushExtension*>(
        qa::platform::findExtension(core_->getExtensions(screen_->handle()), "DRI2_Flush"));
    ASSERT_NE(flush_, nullptr);
  }

  // The first colour configuration with the given buffering, or null.
  const DriConfigHandle* colourConfig(bool doubleBuffered) const {
    for (size_t i = 0; i < screen_->configCount(); ++i) {
      const DriConfigHandle* config = screen_->configs()[i];
      unsigned renderType = 0, doubleBuffer = 0;
      if (core_->getConfigAttrib(config, kAttribRenderType, &renderType) != 1 ||
          core_->getConfigAttrib(config, kAttribDoubleBuffer, &doubleBuffer) != 1)
        continue;
      if (!(renderType & kFloatRenderTypes) && (doubleBuffer != 0) == doubleBuffered)
        return config;
    }
    return nullptr;
  }

  const DriFlushExtension* flush_ = nullptr;
};

// A single-buffered window has nothing to present: the loader's flush never
// calls back into the loader's front-buffer flush, whether or not a context
// draws into the window.
TEST_P(DriFlushTest, TheLoadersFlushOfASingleBufferedWindowDoesNothing) {
  const DriConfigHandle* single = colourConfig(false);
  ASSERT_NE(single, nullptr);
  LoaderWindow& window = screen_->createWindow(64, 32);
  DriDrawableHandle* drawable = dri2_->createNewDrawable(screen_->handle(), single, &window);
  ASSERT_NE(drawable, nullptr);
  flush_->flush(drawable);
  EXPECT_EQ(window.flushCount(), 0u) << "bound nowhere";

  DriContextHandle* context =
      dri2_->createNewContextForAPI(screen_->handle(), 0, single, nullptr, nullptr);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(core_->bindContext(context, drawable, drawable), 1);
  const size_t batches = kernel().submittedBatches().size();
  flush_->flush(drawable);
  EXPECT_EQ(window.flushCount(), 0u) << "bound for drawing";
  EXPECT_EQ(kernel().submittedBatches().size(), batches);
  ASSERT_EQ(core_->unbindContext(context), 1);
  EXPECT_EQ(window.flushCount(), 0u) << "nothing was drawn to the front";
  core_->destroyContext(context);
  core_->destroyDrawable(drawable);
}

QA_ON_BOTH_WINDOW_BUFFER_PATHS(DriFlushTest);

}  // namespace
