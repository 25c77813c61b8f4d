// glDrawPixels on a context over the simulated kernel, called as the
// dispatch table calls it, into a window-system framebuffer record whose
// back buffer is the test's own memory, mapped by access hooks that count
// their calls. The window stores its rows top-down, so window row y is
// memory row height - 1 - y. When the drawable moves on to a new revision
// while the draw waits for its mapping, nothing is drawn and the mapping
// still ends.
#include "tests/support/ClosedPixelPipeline.h"
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/draw/CopyPixelsOnGpu.h"
#include "core/resources/RenderSurface.h"
#include "hw/SurfRes.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qa {
namespace {

constexpr int32_t kDkWidth = 8, kDkHeight = 6, kDkBackSlot = 1;

/// A window-system framebuffer record with an RGBA8 back buffer in the
/// test's memory; with \p staleOnAcquire the drawable's revision moves on
/// when the draw maps it.
struct DkWindow {
  std::unique_ptr<Framebuffer> framebuffer = std::make_unique<Framebuffer>();
  RenderSurface back{};
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kDkWidth) * kDkHeight * 4, 0x11);
  int32_t acquires = 0, releases = 0;
  bool staleOnAcquire = false;

  DkWindow() {
    FramebufferState& state = framebuffer->state;
    state.visual.init();
    state.width = kDkWidth;
    state.height = kDkHeight;
    state.access.hookOwner = this;
    state.access.acquire = [](void* owner, FramebufferState& fb, uint32_t, uint32_t) {
      auto* window = static_cast<DkWindow*>(owner);
      ++window->acquires;
      if (window->staleOnAcquire)
        ++fb.drawableStamp;
      return true;
    };
    state.access.release = [](FramebufferState& fb, uint32_t) {
      ++static_cast<DkWindow*>(fb.access.hookOwner)->releases;
    };
    back.format = pixelFormat(PixelFormatRow::Rgba8);
    back.mappedPointer = bytes.data();
    back.mappedPitch = 4 * kDkWidth;
    state.slots[kDkBackSlot] = &back;
    state.attachmentMask |= 1u << kDkBackSlot;
  }
  const uint8_t* at(int32_t x, int32_t windowY) const {
    return bytes.data() + size_t(kDkHeight - 1 - windowY) * back.mappedPitch + size_t(x) * 4;
  }
};

class DrawPixelsOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility));
    savedDraw_ = ctx->drawFramebuffer;
    savedRead_ = ctx->readFramebuffer;
    window_.framebuffer->state.drawableStamp = ctx->lastDrawableStamp;
    ctx->drawFramebuffer = ctx->readFramebuffer = window_.framebuffer.get();
    ctx->colorBuffer.drawBufferCount = 1;
    ctx->colorBuffer.drawBufferAttachment[0] = kDkBackSlot;
    ctx->colorBuffer.readBufferIndex = kDkBackSlot;
  }
  void TearDown() override {
    if (ctx) {
      ctx->drawFramebuffer = savedDraw_;
      ctx->readFramebuffer = savedRead_;
    }
    test::CurrentContextOnKernel::TearDown();
  }

  DkWindow window_;
  Framebuffer* savedDraw_ = nullptr;
  Framebuffer* savedRead_ = nullptr;
};

TEST_F(DrawPixelsOnKernel, AStaleDrawableDrawsNothingAndStillEndsItsMapping) {
  // A 3 x 2 image at window (2, 1), plain and zoomed 2 x 2: its texels are
  // their own (column, row) bytes.
  struct Case {
    const char* what;
    float zoom;
    bool stale;
  } const cases[] = {
      {"plain, current drawable", 1.0f, false},
      {"plain, stale drawable", 1.0f, true},
      {"zoomed, current drawable", 2.0f, false},
      {"zoomed, stale drawable", 2.0f, true},
  };
  constexpr int32_t kW = 3, kH = 2, kX = 2, kY = 1;
  std::vector<uint8_t> image;
  for (int32_t j = 0; j < kH; ++j)
    for (int32_t i = 0; i < kW; ++i)
      image.insert(image.end(), {uint8_t(10 * i + 1), uint8_t(20 * j + 2), 30, 255});
  // The bytes as shorts b x 257, which are b / 255 exactly; with the 3D
  // pipeline closed such an image takes the CPU route.
  std::vector<uint16_t> shorts(image.begin(), image.end());
  for (uint16_t& v : shorts)
    v = uint16_t(v * 257);
  const test::ClosedPixelPipeline closed;
  ASSERT_TRUE(closed.closed());
  for (const Case& c : cases) {
    std::fill(window_.bytes.begin(), window_.bytes.end(), uint8_t(0x11));
    window_.acquires = window_.releases = 0;
    window_.staleOnAcquire = c.stale;
    window_.framebuffer->state.drawableStamp = ctx->lastDrawableStamp;
    glPixelZoom(c.zoom, c.zoom);
    glWindowPos2i(kX, kY);
    glDrawPixels(kW, kH, GL_RGBA, GL_UNSIGNED_SHORT, shorts.data());
    EXPECT_EQ(ctx->errorCode, GLenum(GL_NO_ERROR)) << c.what;
    EXPECT_EQ(window_.acquires, 1) << c.what;
    EXPECT_EQ(window_.releases, window_.acquires) << c.what;
    const int32_t z = int32_t(c.zoom);
    size_t wrong = 0;
    for (int32_t y = 0; y < kDkHeight; ++y)
      for (int32_t x = 0; x < kDkWidth; ++x) {
        const int32_t i = (x - kX) / z, j = (y - kY) / z;
        const bool covered = !c.stale && x >= kX && y >= kY && i < kW && j < kH;
        const uint8_t* want = covered ? image.data() + (size_t(j) * kW + size_t(i)) * 4 : nullptr;
        for (int32_t k = 0; k < 4; ++k) {
          const uint8_t expected = want ? want[k] : uint8_t(0x11);
          if (window_.at(x, y)[k] != expected && wrong++ < 4)
            ADD_FAILURE() << c.what << ": pixel " << x << ", " << y << " byte " << k << " is "
                          << int(window_.at(x, y)[k]) << ", not " << int(expected);
        }
      }
    EXPECT_EQ(wrong, 0u) << c.what;
  }
  glPixelZoom(1.0f, 1.0f);
}

} // namespace
} // namespace qa

namespace qa {
namespace {

// The extents glCopyPixels' source coordinates divide by: a surface with
// storage gives its own size; one its tracking alone holds gives the
// tracked allocation's size of its level, width and height exchanged when
// the allocation lies turned a quarter or three quarters round (kinds 1
// and 3); without either there is nothing to sample.
TEST(PixelCopySourceExtents, StorageTrackingAndRotationEachGiveTheirSize) {
  struct Case {
    const char* what;
    bool storage, tracking, primary;
    uint32_t kind;
    int32_t level;
    float width, height;
  };
  const Case cases[] = {
      {"the storage's size", true, true, true, 1, 0, 64, 32},
      {"the tracked level, not rotated", false, true, true, 0, 0, 40, 24},
      {"a quarter turn", false, true, true, 1, 0, 24, 40},
      {"a half turn", false, true, true, 2, 0, 40, 24},
      {"three quarters", false, true, true, 3, 0, 24, 40},
      {"a kind without a primary allocation", false, true, false, 1, 0, 40, 24},
      {"level 2 of a texture plane, a quarter turn", false, true, true, 1, 2, 6, 10},
      {"neither", false, false, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderSurface surface{};
    surface.width = 64;
    surface.height = 32;
    // Only whether there are a storage and a primary allocation is read:
    // neither is looked into.
    alignas(16) unsigned char stand[64] = {};
    if (c.storage)
      surface.storage = reinterpret_cast<SurfaceStorage*>(stand);
    SurfRes tracking;
    tracking.binding.levelSize[0] = {40, 24};
    tracking.binding.levelSize[2] = {10, 6};
    tracking.binding.primary = c.primary ? reinterpret_cast<GpuResource*>(stand) : nullptr;
    tracking.binding.primaryKind = c.kind;
    if (c.tracking)
      surface.auxSurfRes = &tracking;
    TextureAttachment link{};
    link.level = c.level;
    if (c.level)
      surface.textureLink = &link;
    const PixelCopyExtents extents = pixelCopySourceExtents(surface);
    EXPECT_EQ(extents.width, c.width);
    EXPECT_EQ(extents.height, c.height);
  }
}

} // namespace
} // namespace qa
