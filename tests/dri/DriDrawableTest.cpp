// DRI drawables from the inside: the buffers each configuration asks the
// loader for, how the loader's answer becomes buffer names, the presentation
// flush, and the invalidation stamp. The DRI layer is linked into the test
// so that the drawable's own operations can be called.
#include "dri/DriContext.h"
#include "dri/DriDrawable.h"
#include "dri/DriEntryPoints.h"
#include "dri/FramebufferConfig.h"
#include "tests/support/SimulatedDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qa::dri::DriDrawable;
using qa::dri::FramebufferConfig;
using qa::dri::kNoBufferName;

// A DRI2 loader that records every query and answers with a fixed list.
struct RecordingLoader {
  std::vector<std::vector<unsigned>> queries;
  std::vector<DriBufferRecord> answer;
  unsigned flushes = 0;
};
RecordingLoader* gLoader = nullptr;

DriBufferRecord* getBuffers(DriDrawableHandle*, int* width, int* height, unsigned* attachments,
                            int count, int* outCount, void*) {
  gLoader->queries.emplace_back(attachments, attachments + count);
  *width = 40;
  *height = 30;
  *outCount = int(gLoader->answer.size());
  return gLoader->answer.data();
}

void flushFrontBuffer(DriDrawableHandle*, void*) { ++gLoader->flushes; }

const DriDri2LoaderExtension kDri2Loader = {
    {"DRI_DRI2Loader", 3}, getBuffers, flushFrontBuffer, nullptr};
const DriExtension* kLoaderExtensions[] = {&kDri2Loader.base, nullptr};

FramebufferConfig config(uint32_t renderType, uint32_t doubleBuffer) {
  FramebufferConfig c = {};
  c.renderType = renderType;
  c.doubleBuffer = doubleBuffer;
  c.redSize = c.greenSize = c.blueSize = c.alphaSize = 8;
  c.bufferSize = 32;
  return c;
}

class DriDrawableTest : public qa::test::SimulatedDevice {
 protected:
  void SetUp() override {
    SimulatedDevice::SetUp();
    ASSERT_GE(openDevice(), 0);
    gLoader = &loader_;
    const DriConfigHandle** configs = nullptr;
    screen_ = qa::dri::createNewScreen2(0, Fd, kLoaderExtensions, nullptr, &configs, nullptr);
    ASSERT_NE(screen_, nullptr);
  }

  void TearDown() override {
    qa::dri::destroyScreen(screen_);
    gLoader = nullptr;
    SimulatedDevice::TearDown();
  }

  DriDrawable* drawable(const FramebufferConfig* c) {
    auto* handle = qa::dri::createNewDrawable(
        screen_, reinterpret_cast<const DriConfigHandle*>(c), nullptr);
    return reinterpret_cast<DriDrawable*>(handle);
  }

  RecordingLoader loader_;
  DriScreenHandle* screen_ = nullptr;
};

TEST_F(DriDrawableTest, EachConfigurationAsksForItsBuffers) {
  struct Case {
    const char* what;
    FramebufferConfig c;
    std::vector<unsigned> attachments;
  };
  const Case cases[] = {
      {"double-buffered", config(qa::dri::RenderTypeRgba, 1), {DriBufferBackLeft}},
      {"single-buffered", config(qa::dri::RenderTypeRgba, 0), {DriBufferFrontLeft}},
      {"float", config(qa::dri::RenderTypeFloat, 1), {}},
      {"packed float", config(qa::dri::RenderTypeUnsignedFloat, 0), {}},
  };
  int unknown = 0;
  EXPECT_EQ(qa::dri::createNewDrawable(reinterpret_cast<DriScreenHandle*>(&unknown), nullptr,
                                       nullptr),
            nullptr);
  for (const Case& c : cases) {
    loader_.queries.clear();
    DriDrawable* d = drawable(&c.c);
    ASSERT_NE(d, nullptr) << c.what;
    d->queryLoaderBuffers(nullptr);
    ASSERT_EQ(loader_.queries.size(), 1u) << c.what;
    EXPECT_EQ(loader_.queries[0], c.attachments) << c.what;
    qa::dri::destroyDrawable(d->handle());
  }
}

TEST_F(DriDrawableTest, TheLoaderAnswerBecomesBufferNames) {
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->bufferInfo().backName, kNoBufferName);
  loader_.answer = {{DriBufferBackLeft, 11, 256, 4, 0},
                    {DriBufferFrontLeft, 12, 256, 4, 0},
                    {DriBufferFakeFrontLeft, 13, 256, 4, 0},
                    {9, 14, 256, 4, 0}};
  d->queryLoaderBuffers(nullptr);
  EXPECT_EQ(d->bufferInfo().backName, 11u);
  EXPECT_EQ(d->bufferInfo().frontName, 13u) << "a later front entry wins";
  EXPECT_EQ(d->notifyBufferChanges(nullptr), 3u);
  uint32_t width = 0, height = 0, extra = 1;
  int32_t rectangle[4] = {};
  EXPECT_TRUE(d->getSize(width, height, rectangle, extra));
  EXPECT_EQ(width, 40u);
  EXPECT_EQ(height, 30u);
  EXPECT_EQ(rectangle[2], 40);
  EXPECT_EQ(rectangle[3], 30);

  // Names the next answer leaves out keep their values; nothing changed.
  loader_.answer = {{DriBufferBackLeft, 11, 256, 4, 0}};
  d->queryLoaderBuffers(nullptr);
  EXPECT_EQ(d->bufferInfo().frontName, 13u);
  EXPECT_EQ(d->notifyBufferChanges(nullptr), 0u);
  qa::dri::destroyDrawable(d->handle());
}

TEST_F(DriDrawableTest, OnlyALiveSingleBufferedDrawableFlushesTheFront) {
  const FramebufferConfig single = config(qa::dri::RenderTypeRgba, 0);
  const FramebufferConfig twice = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* front = drawable(&single);
  DriDrawable* back = drawable(&twice);
  ASSERT_TRUE(front && back);
  std::shared_ptr<DriDrawable> kept = front->shared_from_this();
  front->flush();
  back->flush();
  EXPECT_EQ(loader_.flushes, 1u);
  qa::dri::destroyDrawable(front->handle());
  front->flush();
  EXPECT_EQ(loader_.flushes, 1u) << "a destroyed drawable never calls the loader";
  qa::dri::destroyDrawable(back->handle());
}

TEST_F(DriDrawableTest, InvalidationMakesTheStampStaleOnce) {
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(d->isStampCurrent()) << "no context current";

  unsigned error = 0;
  DriContextHandle* context =
      qa::dri::createContextAttribs(screen_, 0, nullptr, nullptr, 0, nullptr, &error, nullptr);
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(qa::dri::bindContext(context, d->handle(), d->handle()), 1);
  EXPECT_FALSE(d->isStampCurrent()) << "never seen";
  EXPECT_TRUE(d->isStampCurrent());
  qa::dri::invalidateDrawable(d->handle());
  EXPECT_FALSE(d->isStampCurrent());
  EXPECT_TRUE(d->isStampCurrent());

  // The screen's own drawable has no configuration: always current, and it
  // asks the loader for nothing.
  DriDrawable* own = drawable(nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->isStampCurrent());
  loader_.queries.clear();
  own->queryLoaderBuffers(nullptr);
  ASSERT_EQ(loader_.queries.size(), 1u);
  EXPECT_TRUE(loader_.queries[0].empty());

  qa::dri::unbindContext(context);
  qa::dri::destroyContext(context);
  qa::dri::destroyDrawable(own->handle());
  qa::dri::destroyDrawable(d->handle());
}

TEST(DrawableStamp, StepsOverTheValueWithAllBitsSet) {
  EXPECT_EQ(qa::dri::nextStamp(1), 2u);
  EXPECT_EQ(qa::dri::nextStamp(0xFFFFFFFDu), 0xFFFFFFFEu);
  EXPECT_EQ(qa::dri::nextStamp(0xFFFFFFFEu), 0u);
}

}  // namespace
