// The invalidation stamp under two threads: while one thread binds a
// window's front buffer as a texture, which lets the image loader write the
// drawable's stamp, another thread invalidates the drawable. Run under
// ThreadSanitizer, an unlocked write of either side is a reported race.
#include "dri/DriContext.h"
#include "dri/DriDrawable.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriImage.h"
#include "dri/DriScreen.h"
#include "dri/FramebufferConfig.h"
#include "platform/kernel/M407Uapi.h"
#include "tests/support/SimulatedDevice.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <xf86drm.h>

#include <atomic>
#include <thread>

namespace {

using qa::dri::DriDrawable;
using qa::dri::FramebufferConfig;

DriImageHandle* gFront = nullptr;
std::atomic<uint32_t> gNextStamp{100};

// An image loader that hands out the front image and, as a loader does,
// writes the drawable's stamp through the pointer it is given.
int drawableStampRaceGetImages(DriDrawableHandle*, unsigned, uint32_t* stamp, void*, uint32_t mask,
              DriImageList* images) {
  *stamp = gNextStamp.fetch_add(1);
  *images = {};
  if ((mask & DriImageBufferFront) && gFront) {
    images->front = gFront;
    images->imageMask |= DriImageBufferFront;
  }
  return images->imageMask != 0;
}

void drawableStampRaceFlushFrontBuffer(DriDrawableHandle*, void*) {}

const DriImageLoaderExtension kDrawableStampRaceImageLoader = {{"DRI_IMAGE_LOADER", 1}, drawableStampRaceGetImages,
                                              drawableStampRaceFlushFrontBuffer};
const DriExtension* kExtensions[] = {&kDrawableStampRaceImageLoader.base, nullptr};

class DrawableStampRace : public qa::test::SimulatedDevice {
 protected:
  void SetUp() override {
    SimulatedDevice::SetUp();
    ASSERT_GE(openDevice(), 0);
    const DriConfigHandle** configs = nullptr;
    screen_ = qa::dri::createNewScreen2(0, Fd, kExtensions, nullptr, &configs, nullptr);
    ASSERT_NE(screen_, nullptr);
  }

  void TearDown() override {
    if (gFront) qa::dri::destroyImage(gFront);
    gFront = nullptr;
    if (screen_) qa::dri::destroyScreen(screen_);
    if (handle_) {
      drm_gem_close close = {handle_, 0};
      drmIoctl(Fd, DRM_IOCTL_GEM_CLOSE, &close);
    }
    SimulatedDevice::TearDown();
  }

  // A 64 x 64 image of 32-bit pixels on the device.
  DriImageHandle* frontImage() {
    m407_gem_create create = {64 * 4 * 64, 0, 0};
    EXPECT_EQ(drmIoctl(Fd, M407_IOCTL_GEM_CREATE, &create), 0);
    handle_ = create.handle;
    drm_gem_flink flink = {create.handle, 0};
    EXPECT_EQ(drmIoctl(Fd, DRM_IOCTL_GEM_FLINK, &flink), 0);
    return qa::dri::createImageFromName(screen_, 64, 64, 0x1003, int(flink.name), 64, nullptr);
  }

  DriScreenHandle* screen_ = nullptr;
  uint32_t handle_ = 0;
};

TEST_F(DrawableStampRace, FrontBufferBindsAndInvalidationsKeepTheStampUnderTheLock) {
  gFront = frontImage();
  ASSERT_NE(gFront, nullptr);
  FramebufferConfig c = {};
  c.renderType = qa::dri::RenderTypeRgba;
  c.redSize = c.greenSize = c.blueSize = c.alphaSize = 8;
  c.bufferSize = 32;
  auto* d = reinterpret_cast<DriDrawable*>(
      qa::dri::createNewDrawable(screen_, reinterpret_cast<const DriConfigHandle*>(&c), nullptr));
  ASSERT_NE(d, nullptr);
  unsigned error = 0;
  DriContextHandle* handle =
      qa::dri::createContextAttribs(screen_, 0, nullptr, nullptr, 0, nullptr, &error, nullptr);
  ASSERT_NE(handle, nullptr);
  qa::dri::DriContext& context = *reinterpret_cast<qa::dri::DriContext*>(handle);

  constexpr int kRounds = 200;
  std::thread binder([&] {
    for (int i = 0; i < kRounds; ++i) d->bindFrontBufferAsTexture(context, GL_TEXTURE_2D, 0x20da);
  });
  for (int i = 0; i < kRounds; ++i) qa::dri::invalidateDrawable(d->handle());
  binder.join();
  // Every bind asked the loader, and each answer landed as the stamp.
  EXPECT_GE(gNextStamp.load(), 100u + kRounds);
  EXPECT_NE(d->stamp(), 0u);

  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

}  // namespace
