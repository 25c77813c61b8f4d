// The window-system framebuffer through the loaded driver: the buffers a
// make-current asks the loader for and allocates, what invalidation,
// resizing and moving change, and the frame throttle of the loader's swaps.
#include "tests/support/LoadedWindowContext.h"
#include "tests/support/WindowBufferPaths.h"

#include "platform/kernel/M407Uapi.h"

#include <gtest/gtest.h>
#include <xf86drm.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using qa::test::LoaderDrawable;
using qa::test::WindowFormat;

// The throttle's waits are bounded by the GPU's hang limit of 10 s; CPU
// mappings wait without a limit.
constexpr int64_t kThrottleWaitNs = int64_t(10) * 1000 * 1000 * 1000;

class WindowFramebufferTest : public qa::test::OnWindowBufferPath<qa::test::LoadedWindowContext> {
protected:
  // Freed buffers go back to the buffer library's reuse cache, from which
  // a later allocation of the same size comes without a kernel creation:
  // with reuse off, creations count the buffers the driver allocates.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    std::vector<std::pair<std::string, std::string>> overrides = OnWindowBufferPath::settingOverrides();
    overrides.emplace_back("OGL_osklBoReuseStrategy", "15");
    return overrides;
  }
  unsigned creates() const { return kernel().ioctlCount(M407_IOCTL_GEM_CREATE); }
  /// The window's own buffers made on the device: the second back, front,
  /// depth and stencil buffers, and, when the buffers are tracked, the
  /// aux surface the tall-tiled second back takes with them.
  unsigned windowBufferCreations() const { return std::string(GetParam()) == "0" ? 4u : 5u; }
  unsigned opens() const { return kernel().ioctlCount(DRM_IOCTL_GEM_OPEN); }

  std::vector<uint32_t> throttleWaits(size_t From) const {
    std::vector<uint32_t> Seqnos;
    const std::vector<qa::sim::WaitRecord> Waits = kernel().waits();
    for (size_t I = From; I < Waits.size(); ++I)
      if (Waits[I].TimeoutNs == kThrottleWaitNs)
        Seqnos.push_back(Waits[I].Seqno);
    return Seqnos;
  }
};

// A make-current asks the loader for the back buffer on the first bind and
// after an invalidation, never on a rebind without one; it imports the
// loader's buffer and makes the window's own buffers on the device.
TEST_P(WindowFramebufferTest, AMakeCurrentQueriesTheLoaderOnlyWhenInvalidated) {
  LoaderDrawable W = makeWindow(WindowFormat{}, 300, 200);
  ASSERT_NE(W.Drawable, nullptr) << "no double-buffered RGBA8 configuration with depth 24 and stencil 8";
  DriContextHandle *Context = makeContext(W.Config);
  ASSERT_NE(Context, nullptr);
  const std::vector<std::vector<uint32_t>> Back = {{DriBufferBackLeft}};

  const unsigned Created = creates(), Opened = opens();
  ASSERT_TRUE(bind(Context, W));
  EXPECT_EQ(W.Window->bufferQueries(), Back);
  EXPECT_EQ(opens() - Opened, 1u) << "the loader's back buffer is imported";
  // The loader's back buffer, then the window's own buffers.
  EXPECT_EQ(creates() - Created, 1u + windowBufferCreations());
  const std::vector<uint64_t> Sizes = kernel().liveObjectSizes();
  ASSERT_GE(Sizes.size(), 4u);
  const uint64_t Depth = Sizes[Sizes.size() - 2], Stencil = Sizes[Sizes.size() - 1];
  EXPECT_GE(Depth, 300u * 200u * 4u);
  EXPECT_GE(Stencil, 300u * 200u);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  ASSERT_EQ(core_->unbindContext(Context), 1);
  ASSERT_TRUE(bind(Context, W));
  EXPECT_EQ(W.Window->bufferQueries(), Back) << "a rebind without invalidation";

  Flush->invalidate(W.Drawable);
  ASSERT_EQ(core_->unbindContext(Context), 1);
  ASSERT_TRUE(bind(Context, W));
  EXPECT_EQ(W.Window->bufferQueries(), (std::vector<std::vector<uint32_t>>{{DriBufferBackLeft}, {DriBufferBackLeft}}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A resize followed by the loader's invalidation reallocates the window's
// buffers at the new size; a move changes nothing.
TEST_P(WindowFramebufferTest, AResizeReallocatesTheBuffersAndAMoveDoesNot) {
  LoaderDrawable W = makeWindow(WindowFormat{}, 300, 200);
  ASSERT_NE(W.Drawable, nullptr);
  DriContextHandle *Context = makeContext(W.Config);
  ASSERT_NE(Context, nullptr);
  ASSERT_TRUE(bind(Context, W));

  W.Window->move(40, 30);
  Flush->invalidate(W.Drawable);
  unsigned Created = creates();
  ASSERT_EQ(core_->unbindContext(Context), 1);
  ASSERT_TRUE(bind(Context, W));
  EXPECT_EQ(creates(), Created) << "moved";
  EXPECT_EQ(W.Window->bufferQueries().size(), 2u) << "the invalidation still asks";

  W.Window->resize(640, 480);
  Flush->invalidate(W.Drawable);
  Created = creates();
  ASSERT_EQ(core_->unbindContext(Context), 1);
  ASSERT_TRUE(bind(Context, W));
  EXPECT_EQ(creates() - Created, 1u + windowBufferCreations()) << "the loader's new back buffer and the window's own";
  const std::vector<uint64_t> Sizes = kernel().liveObjectSizes();
  EXPECT_GE(Sizes[Sizes.size() - 2], 640u * 480u * 4u) << "depth";
  EXPECT_GE(Sizes[Sizes.size() - 1], 640u * 480u) << "stencil";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Through the loader's swap routine: the first three swaps never wait, the
// fourth waits for the batch that was the newest at the first.
TEST_P(WindowFramebufferTest, TheFourthSwapWaitsForTheFirstSwapsBatch) {
  LoaderDrawable W = makeWindow(WindowFormat{}, 64, 32);
  ASSERT_NE(W.Drawable, nullptr);
  DriContextHandle *Context = makeContext(W.Config);
  ASSERT_NE(Context, nullptr);
  ASSERT_TRUE(bind(Context, W));
  qa::sim::SubmittedBatch Newest;
  ASSERT_TRUE(kernel().lastSubmittedBatch(Newest));
  for (int Swap = 1; Swap <= 4; ++Swap) {
    const size_t Waits = kernel().waits().size();
    ASSERT_TRUE(W.Window->swap(Context, W.Drawable));
    EXPECT_EQ(throttleWaits(Waits), Swap < 4 ? std::vector<uint32_t>{} : std::vector<uint32_t>{Newest.Seqno})
        << "swap " << Swap;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A window whose buffers cannot all be had tries once more from nothing;
// only when that fails too does the make-current report GL_OUT_OF_MEMORY.
// The failing object is the stencil buffer, the group's smallest: the
// presentation buffer itself can still be had, so the window does not
// degrade (which would hide the error).
TEST_P(WindowFramebufferTest, AFailedAllocationIsRetriedOnceThenOutOfMemory) {
  struct Case {
    unsigned Failures;
    GLenum Error;
  };
  const Case Cases[] = {
      {1, GL_NO_ERROR},       // the retry succeeds
      {2, GL_OUT_OF_MEMORY},  // the retry fails as well
  };
  LoaderDrawable Probe = makeWindow(WindowFormat{}, 300, 200);
  ASSERT_NE(Probe.Drawable, nullptr);
  DriContextHandle *Context = makeContext(Probe.Config);
  ASSERT_NE(Context, nullptr);
  ASSERT_TRUE(bind(Context, Probe));
  // The stencil buffer is the last object the first bind made.
  const uint64_t StencilSize = kernel().liveObjectSizes().back();
  ASSERT_GE(StencilSize, 300u * 200u);
  ASSERT_LT(StencilSize, 300u * 200u * 2u) << "one byte a pixel, rounded to pages";
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));

  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Failures);
    LoaderDrawable W = makeWindow(WindowFormat{}, 300, 200);
    ASSERT_NE(W.Drawable, nullptr);
    ASSERT_EQ(core_->unbindContext(Context), 1);
    kernel().failAllocationsOfSize(StencilSize, 0, C.Failures);
    ASSERT_TRUE(bind(Context, W));
    EXPECT_EQ(glError(), C.Error);
    kernel().clearFaults();
  }
}

QA_ON_BOTH_WINDOW_BUFFER_PATHS(WindowFramebufferTest);

} // namespace
