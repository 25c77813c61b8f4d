// DRI drawables from the inside: the buffers each configuration asks the
// loader for, how the loader's answer (names or images) becomes buffer
// names and imported surfaces, the window-system attachments a format gets,
// the presentation flushes, the invalidation stamp, EGL image lookup and
// the front buffer bound as a texture. The DRI layer is linked into the
// test so that a drawable's own operations can be called.
#include "core/context/ComputeSharing.h"
#include "core/context/ContextSubObjects.h"
#include "core/queries/QueryManager.h"
#include "core/context/CurrentContext.h"
#include "core/context/DrawableBinding.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectKinds.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/Clear.h"
#include "tests/support/EngineCallLogs.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/BufferObject.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferAccess.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/SurfaceStorageHooks.h"
#include "core/resources/TextureObject.h"
#include "device/CommandBuffer.h"
#include "device/KernelBuffer.h"
#include "dri/DriContext.h"
#include "dri/DriDrawable.h"
#include "dri/DriEntryPoints.h"
#include "dri/DriImage.h"
#include "dri/DriScreen.h"
#include "dri/DriverState.h"
#include "dri/FramebufferConfig.h"
#include "dri/WinsysDrawable.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/PipeControl.h"
#include "hw/SurfRes.h"
#include "platform/kernel/M407Uapi.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/SimulatedDevice.h"
#include "tests/support/WindowBufferPaths.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <new>
#include <thread>
#include <vector>

namespace {

using qa::WindowSurface;
using qa::dri::DriDrawable;
using qa::dri::FramebufferConfig;
using qa::dri::kNoBufferName;

// A loader that records every query and answers with the buffers the test
// gives it, by name (DRI2) or as images (image loader).
struct RecordingLoader {
  std::vector<std::vector<unsigned>> queries;
  std::vector<DriBufferRecord> answer;
  std::vector<uint32_t> imageMasks;
  DriImageHandle* backImage = nullptr;
  DriImageHandle* frontImage = nullptr;
  std::map<void*, DriImageHandle*> eglImages;
  unsigned flushes = 0;
  int width = 40;
  int height = 30;
};
RecordingLoader* gLoader = nullptr;

DriBufferRecord* getBuffers(DriDrawableHandle*, int* width, int* height, unsigned* attachments,
                            int count, int* outCount, void*) {
  gLoader->queries.emplace_back(attachments, attachments + count);
  *width = gLoader->width;
  *height = gLoader->height;
  *outCount = int(gLoader->answer.size());
  return gLoader->answer.data();
}

void flushFrontBuffer(DriDrawableHandle*, void*) { ++gLoader->flushes; }

int getImages(DriDrawableHandle*, unsigned, uint32_t*, void*, uint32_t mask,
              DriImageList* images) {
  gLoader->imageMasks.push_back(mask);
  *images = {};
  if ((mask & DriImageBufferBack) && gLoader->backImage) {
    images->back = gLoader->backImage;
    images->imageMask |= DriImageBufferBack;
  }
  if ((mask & DriImageBufferFront) && gLoader->frontImage) {
    images->front = gLoader->frontImage;
    images->imageMask |= DriImageBufferFront;
  }
  return images->imageMask != 0;
}

// Screens of this loader know an EGL image only when the screen's private
// pointer is the loader itself.
DriImageHandle* lookupEglImage(DriScreenHandle*, void* image, void* loaderPrivate) {
  auto* loader = static_cast<RecordingLoader*>(loaderPrivate);
  auto found = loader ? loader->eglImages.find(image) : gLoader->eglImages.end();
  return loader && found != loader->eglImages.end() ? found->second : nullptr;
}

const DriDri2LoaderExtension kDri2Loader = {
    {"DRI_DRI2Loader", 3}, getBuffers, flushFrontBuffer, nullptr};
const DriImageLoaderExtension kImageLoader = {{"DRI_IMAGE_LOADER", 1}, getImages,
                                              flushFrontBuffer};
const DriImageLookupExtension kImageLookup = {{"DRI_IMAGE_LOOKUP", 1}, lookupEglImage};
const DriExtension* kDri2Extensions[] = {&kDri2Loader.base, &kImageLookup.base, nullptr};
const DriExtension* kImageExtensions[] = {&kImageLoader.base, &kImageLookup.base, nullptr};

FramebufferConfig config(uint32_t renderType, uint32_t doubleBuffer, uint32_t depth = 0,
                         uint32_t stencil = 0) {
  FramebufferConfig c = {};
  c.renderType = renderType;
  c.doubleBuffer = doubleBuffer;
  c.redSize = c.greenSize = c.blueSize = c.alphaSize = 8;
  c.bufferSize = 32;
  c.depthSize = depth;
  c.stencilSize = stencil;
  return c;
}

FramebufferConfig rgb565(uint32_t doubleBuffer) {
  FramebufferConfig c = config(qa::dri::RenderTypeRgba, doubleBuffer);
  c.redSize = 5;
  c.greenSize = 6;
  c.blueSize = 5;
  c.alphaSize = 0;
  c.bufferSize = 16;
  return c;
}

// The hardware half of a context, where its recorded GPU work waits for
// the next flush.
qa::GpuContextState& hardwareHalf(qa::GlContext* ctx) {
  return *std::launder(reinterpret_cast<qa::GpuContextState*>(ctx->hardwareContextRegion));
}

// Records a no-op carrying marker in the context's batch, as a draw records
// its commands.
bool recordWork(qa::GlContext* ctx, uint32_t marker) {
  constexpr uint32_t kNoopWithIdentifier = 0x00400000;
  const uint32_t noop = kNoopWithIdentifier | marker;
  qa::GpuContextState& gpu = hardwareHalf(ctx);
  if (!qa::emitCommand(gpu, ctx, &noop, sizeof(noop))) return false;
  qa::noteGpuWork(gpu);
  return true;
}

// A store into target recorded in the context's batch, so that the next
// submission uses the object.
bool recordWriteTo(qa::GlContext* ctx, qa::KernelBuffer* target) {
  constexpr uint32_t kStoreDataImmediate = 0x10000002;
  qa::GpuContextState& gpu = hardwareHalf(ctx);
  uint32_t* at = gpu.indirectState.reserveDwords(4);
  if (!at) return false;
  const uint32_t store[4] = {kStoreDataImmediate, 0, 0, 7};
  std::memcpy(at, store, sizeof(store));
  if (!qa::referenceBuffer(gpu, at + 1, target, 0, true)) return false;
  qa::noteGpuWork(gpu);
  return true;
}

// Waits on the context's status buffer: what a flush that waits for the
// GPU to finish leaves in the kernel's log.
size_t idleWaits(qa::GlContext* ctx) {
  const uint32_t status = qa::getBufferHandle(*hardwareHalf(ctx).indirectState.statusBuffer);
  size_t count = 0;
  for (const qa::sim::WaitRecord& wait : qa::sim::simulatedKernel().waits())
    count += wait.Handle == status;
  return count;
}

// Whether a submitted batch carries the work recorded with marker.
bool carries(const qa::sim::SubmittedBatch& batch, uint32_t marker) {
  const qa::test::DecodedBatch decoded = qa::test::decodeBatch(batch.Dwords);
  if (!decoded.Ended || decoded.Truncated) return false;
  for (const qa::test::DecodedCommand& command : decoded.Commands)
    if (command.Header.Raw == (0x00400000u | marker)) return true;
  return false;
}

class DrawableFixture : public qa::test::SimulatedDevice {
 protected:
  void SetUp() override {
    SimulatedDevice::SetUp();
    ASSERT_GE(openDevice(), 0);
    gLoader = &loader_;
    screen_ = makeScreen(kDri2Extensions, nullptr);
    ASSERT_NE(screen_, nullptr);
  }

  void TearDown() override {
    for (DriImageHandle* image : images_) qa::dri::destroyImage(image);
    for (DriScreenHandle* screen : {extraScreen_, screen_})
      if (screen) qa::dri::destroyScreen(screen);
    for (uint32_t handle : gemHandles_) {
      drm_gem_close close = {handle, 0};
      drmIoctl(Fd, DRM_IOCTL_GEM_CLOSE, &close);
    }
    qa::settingsBlock().values.OGL_surfResPathDefaultFbo = 1;
    gLoader = nullptr;
    SimulatedDevice::TearDown();
  }

  DriScreenHandle* makeScreen(const DriExtension** extensions, void* loaderPrivate) {
    const DriConfigHandle** configs = nullptr;
    return qa::dri::createNewScreen2(0, Fd, extensions, nullptr, &configs, loaderPrivate);
  }

  DriDrawable* drawable(const FramebufferConfig* c, DriScreenHandle* screen = nullptr) {
    auto* handle = qa::dri::createNewDrawable(
        screen ? screen : screen_, reinterpret_cast<const DriConfigHandle*>(c), nullptr);
    return reinterpret_cast<DriDrawable*>(handle);
  }

  DriContextHandle* context() {
    unsigned error = 0;
    return qa::dri::createContextAttribs(screen_, 0, nullptr, nullptr, 0, nullptr, &error,
                                         nullptr);
  }

  // A window of configuration c current on a new context, its buffers on
  // the path trackingPath chooses ("OGL_surfResPathDefaultFbo"); endBinding
  // ends it.
  struct BoundWindow {
    DriDrawable* drawable = nullptr;
    DriContextHandle* context = nullptr;
    qa::GlContext* gl = nullptr;
    qa::FramebufferState* state = nullptr;
  };
  void bindWindow(const FramebufferConfig* c, int32_t trackingPath, BoundWindow& w) {
    qa::settingsBlock().values.OGL_surfResPathDefaultFbo = trackingPath;
    w.drawable = drawable(c);
    ASSERT_NE(w.drawable, nullptr);
    w.context = context();
    ASSERT_EQ(qa::dri::bindContext(w.context, w.drawable->handle(), w.drawable->handle()), 1);
    w.gl = qa::getCurrentGlContext();
    w.state = &w.drawable->glSide()->framebuffer()->state;
  }

  // Ends a test's binding: the context unbound and destroyed, then the
  // drawable.
  static void endBinding(DriContextHandle* handle, DriDrawable* d) {
    qa::dri::unbindContext(handle);
    qa::dri::destroyContext(handle);
    qa::dri::destroyDrawable(d->handle());
  }

  // A buffer on the device (by default 64 x 64 pixels of 32 bits), by its
  // global name.
  uint32_t deviceBuffer(uint64_t bytes = 64 * 4 * 64) {
    m407_gem_create create = {bytes, 0, 0};
    EXPECT_EQ(drmIoctl(Fd, M407_IOCTL_GEM_CREATE, &create), 0);
    gemHandles_.push_back(create.handle);
    drm_gem_flink flink = {create.handle, 0};
    EXPECT_EQ(drmIoctl(Fd, DRM_IOCTL_GEM_FLINK, &flink), 0);
    return flink.name;
  }

  DriImageHandle* image(DriScreenHandle* screen, int width, int height) {
    DriImageHandle* made = qa::dri::createImageFromName(screen, width, height, 0x1003,
                                                        int(deviceBuffer()), 64, nullptr);
    if (made) images_.push_back(made);
    return made;
  }

  static qa::dri::DriScreen& screenOf(DriScreenHandle* handle) {
    return *reinterpret_cast<qa::dri::DriScreen*>(handle);
  }

  RecordingLoader loader_;
  DriScreenHandle* screen_ = nullptr;
  DriScreenHandle* extraScreen_ = nullptr;
  std::vector<uint32_t> gemHandles_;
  std::vector<DriImageHandle*> images_;
};

// The drawable tests run on both places a window's buffers can live: the
// tracked path (the default) and surface storages.
class DriDrawableTest : public DrawableFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    DrawableFixture::SetUp();
    qa::settingsBlock().values.OGL_surfResPathDefaultFbo = std::atoi(GetParam());
  }
  bool tracked() const { return std::atoi(GetParam()) != 0; }
};
QA_ON_BOTH_WINDOW_BUFFER_PATHS(DriDrawableTest);

// --- Loader queries ---------------------------------------------------------

TEST_P(DriDrawableTest, EachConfigurationAsksForItsBuffers) {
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

TEST_P(DriDrawableTest, ChangedNamesAreImportedIntoTheWindowSurfaces) {
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->bufferInfo().backName, kNoBufferName);
  const uint32_t back = deviceBuffer();
  const uint32_t front = deviceBuffer();
  loader_.answer = {{DriBufferBackLeft, back, 256, 4, 0},
                    {DriBufferFrontLeft, 9999, 256, 4, 0},
                    {DriBufferFakeFrontLeft, front, 256, 4, 0},
                    {9, 14, 256, 4, 0}};
  d->queryLoaderBuffers(nullptr);
  EXPECT_EQ(d->bufferInfo().backName, back);
  EXPECT_EQ(d->bufferInfo().frontName, front) << "a later front entry wins";
  uint32_t width = 0, height = 0, extra = 1;
  int32_t rectangle[4] = {};
  EXPECT_TRUE(d->getSize(width, height, rectangle, extra));
  EXPECT_EQ(width, 40u);
  EXPECT_EQ(height, 30u);
  EXPECT_EQ(rectangle[2], 40);
  EXPECT_EQ(rectangle[3], 30);
  EXPECT_EQ(extra, 0u);

  // Only the back buffer is wanted: the front name changed, but a
  // double-buffered window does not import it.
  d->notifyBufferChanges(nullptr);
  WindowSurface* backSurface = d->glSide()->getSlotSurface(qa::SlotBackLeft);
  ASSERT_NE(backSurface, nullptr);
  ASSERT_NE(backSurface->buffer, nullptr);
  qa::KernelBuffer* imported = backSurface->buffer;
  EXPECT_FALSE(d->glSide()->degraded());

  // Names the next answer leaves out keep their values; nothing changed,
  // so nothing is imported again.
  loader_.answer = {{DriBufferBackLeft, back, 256, 4, 0}};
  d->queryLoaderBuffers(nullptr);
  EXPECT_EQ(d->bufferInfo().frontName, front);
  d->notifyBufferChanges(nullptr);
  EXPECT_EQ(backSurface->buffer, imported);
  qa::dri::destroyDrawable(d->handle());
}

TEST_P(DriDrawableTest, ImageLoaderBuffersComeFromTheImages) {
  extraScreen_ = makeScreen(kImageExtensions, nullptr);
  ASSERT_NE(extraScreen_, nullptr);
  loader_.backImage = image(extraScreen_, 48, 24);
  loader_.frontImage = image(extraScreen_, 50, 26);
  ASSERT_TRUE(loader_.backImage && loader_.frontImage);

  const FramebufferConfig twice = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&twice, extraScreen_);
  ASSERT_NE(d, nullptr);
  d->queryLoaderBuffers(nullptr);
  ASSERT_EQ(loader_.imageMasks, std::vector<uint32_t>{DriImageBufferBack});
  const qa::dri::DriImage& back = *qa::dri::toImage(loader_.backImage);
  EXPECT_EQ(d->bufferInfo().backName, qa::getBufferHandle(*back.buffer));
  EXPECT_EQ(d->bufferInfo().backImage, &back.description);
  EXPECT_EQ(d->bufferInfo().frontName, kNoBufferName);
  EXPECT_EQ(d->reportedWidth(), 48u);
  EXPECT_EQ(d->reportedHeight(), 24u);
  d->notifyBufferChanges(nullptr);
  ASSERT_NE(d->glSide()->getSlotSurface(qa::SlotBackLeft)->buffer, nullptr);
  qa::dri::destroyDrawable(d->handle());

  // A colour format without an image format code gets no buffers at all.
  FramebufferConfig packed = config(qa::dri::RenderTypeRgba, 1);
  packed.redSize = packed.greenSize = 11;
  packed.blueSize = 10;
  packed.alphaSize = 0;
  packed.renderType = qa::dri::RenderTypeUnsignedFloat;
  d = drawable(&packed, extraScreen_);
  ASSERT_NE(d, nullptr);
  loader_.imageMasks.clear();
  d->queryLoaderBuffers(nullptr);
  EXPECT_TRUE(loader_.imageMasks.empty());
  EXPECT_EQ(d->bufferInfo().backName, kNoBufferName);
  EXPECT_EQ(d->bufferInfo().frontName, kNoBufferName);
  qa::dri::destroyDrawable(d->handle());
}

// --- Window-system attachments --------------------------------------------

TEST_P(DriDrawableTest, EachFormatGetsItsAttachmentSlots) {
  auto slots = [](std::initializer_list<uint32_t> list) {
    uint32_t mask = 0;
    for (uint32_t slot : list) mask |= 1u << slot;
    return mask;
  };
  struct Case {
    const char* what;
    FramebufferConfig c;
    uint32_t attachments;
  };
  const Case cases[] = {
      {"double-buffered with depth and stencil", config(qa::dri::RenderTypeRgba, 1, 24, 8),
       slots({0, 1, 2, 6, 11, 12})},
      {"double-buffered without depth", config(qa::dri::RenderTypeRgba, 1), slots({0, 1, 2, 6})},
      {"single-buffered: back-left shares front-left", config(qa::dri::RenderTypeRgba, 0, 24, 0),
       slots({0, 1, 6, 11})},
  };
  for (const Case& c : cases) {
    DriDrawable* d = drawable(&c.c);
    ASSERT_NE(d, nullptr) << c.what;
    EXPECT_EQ(d->glSide()->attachmentMask(), c.attachments) << c.what;
    EXPECT_EQ(d->glSide()->plannedMask() & (1u << qa::SlotSecondBackLeft), 0u) << c.what;
    qa::dri::destroyDrawable(d->handle());
  }
}

TEST_P(DriDrawableTest, ASingleBufferedWindowDrawsItsBackLeftIntoTheFront) {
  const FramebufferConfig single = config(qa::dri::RenderTypeRgba, 0);
  DriDrawable* d = drawable(&single);
  ASSERT_NE(d, nullptr);
  WindowSurface* front = d->glSide()->getSlotSurface(qa::SlotFrontLeft);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(d->glSide()->getSlotSurface(qa::SlotBackLeft), front);
  EXPECT_EQ(front->owner->refCount.load(), 2) << "one reference per slot";
  // Window-system surfaces without a storage object count no attachments.
  EXPECT_EQ(front->attachCount, tracked() ? 0u : 2u);
  qa::dri::destroyDrawable(d->handle());
  // The double-buffered window keeps two surfaces of its own.
  const FramebufferConfig twice = config(qa::dri::RenderTypeRgba, 1);
  d = drawable(&twice);
  ASSERT_NE(d, nullptr);
  EXPECT_NE(d->glSide()->getSlotSurface(qa::SlotBackLeft),
            d->glSide()->getSlotSurface(qa::SlotFrontLeft));
  EXPECT_EQ(d->glSide()->getSlotSurface(qa::SlotFrontLeft)->owner->refCount.load(), 1);
  qa::dri::destroyDrawable(d->handle());
}

// --- Flushes ----------------------------------------------------------------

TEST_P(DriDrawableTest, OnlyALiveSingleBufferedDrawableFlushesTheFront) {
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

TEST_P(DriDrawableTest, AFlushShowsPendingFrontRenderingOnce) {
  const FramebufferConfig single = config(qa::dri::RenderTypeRgba, 0);
  DriDrawable* d = drawable(&single);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  ASSERT_EQ(ctx->drawDrawable, d->glSide());
  ASSERT_EQ(ctx->readDrawable, d->glSide());

  qa::dri::notifyDrawableFlushed(ctx);
  EXPECT_EQ(loader_.flushes, 0u) << "nothing was drawn to the front";
  d->glSide()->frontPending = true;
  qa::dri::notifyDrawableFlushed(ctx);
  EXPECT_EQ(loader_.flushes, 1u);
  EXPECT_FALSE(d->glSide()->frontPending);
  qa::dri::notifyDrawableFlushed(ctx);
  EXPECT_EQ(loader_.flushes, 1u);

  ASSERT_EQ(qa::dri::unbindContext(handle), 1);
  EXPECT_EQ(ctx->drawDrawable, nullptr);
  qa::dri::notifyDrawableFlushed(qa::getCurrentGlContext());
  EXPECT_EQ(loader_.flushes, 1u) << "the dummy context draws into no window";
  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

// The loader's flush presents the window the current context draws into,
// and no other: the recorded work goes to the kernel in one batch, without
// waiting for the GPU and without telling the window about front-buffer
// rendering (that is for the context's own flushes).
TEST_P(DriDrawableTest, TheLoadersFlushPresentsTheBoundWindowOnly) {
  const FramebufferConfig twice = config(qa::dri::RenderTypeRgba, 1);
  const FramebufferConfig single = config(qa::dri::RenderTypeRgba, 0);
  DriDrawable* bound = drawable(&twice);
  DriDrawable* other = drawable(&twice);
  DriDrawable* front = drawable(&single);
  ASSERT_TRUE(bound && other && front);
  DriContextHandle* handle = context();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(qa::dri::bindContext(handle, bound->handle(), bound->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  constexpr uint32_t kMarker = 0x5a5;
  ASSERT_TRUE(recordWork(ctx, kMarker));
  bound->glSide()->frontPending = true;

  struct Case {
    const char* what;
    DriDrawable* flushed;
    bool presents;
  };
  const Case cases[] = {
      {"a double-buffered window bound nowhere", other, false},
      {"a single-buffered window", front, false},
      {"the bound double-buffered window", bound, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t batches = kernel().submittedBatches().size();
    const size_t waits = idleWaits(ctx);
    qa::dri::flushDrawable(c.flushed->handle());
    ASSERT_EQ(kernel().submittedBatches().size(), batches + (c.presents ? 1 : 0));
    if (c.presents) {
      qa::sim::SubmittedBatch batch;
      ASSERT_TRUE(kernel().lastSubmittedBatch(batch));
      EXPECT_TRUE(carries(batch, kMarker));
    }
    EXPECT_EQ(idleWaits(ctx), waits);
    EXPECT_TRUE(bound->glSide()->frontPending) << "no window was told";
    EXPECT_EQ(loader_.flushes, 0u);
  }
  // Once submitted, the work is not presented again.
  const size_t batches = kernel().submittedBatches().size();
  qa::dri::flushDrawable(bound->handle());
  EXPECT_EQ(kernel().submittedBatches().size(), batches);

  bound->glSide()->frontPending = false;
  ASSERT_EQ(qa::dri::unbindContext(handle), 1);
  qa::dri::destroyContext(handle);
  for (DriDrawable* d : {bound, other, front}) qa::dri::destroyDrawable(d->handle());
}

// A context drawing into the front buffer of a single-buffered window has
// the loader show it when it lets go of the window: the release flush
// submits the work, marks the front buffer drawn and tells the window once.
TEST_P(DriDrawableTest, FrontBufferRenderingIsShownWhenTheContextLetsGo) {
  const FramebufferConfig single = config(qa::dri::RenderTypeRgba, 0);
  DriDrawable* d = drawable(&single);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  const qa::GpuContextState& gpu = hardwareHalf(ctx);
  ASSERT_NE(d->glSide()->bufferLink(), nullptr);
  EXPECT_EQ(gpu.hardware.drawBufferRecord, d->glSide()->bufferLink());

  // The window-system framebuffer bound for drawing, its front-left buffer
  // drawn into.
  qa::Framebuffer window{};
  ctx->drawFramebuffer = &window;
  ctx->colorBuffer.writtenBufferMask = 1;
  constexpr uint32_t kMarker = 0x3c3;
  ASSERT_TRUE(recordWork(ctx, kMarker));
  const size_t batches = kernel().submittedBatches().size();
  ASSERT_EQ(qa::dri::unbindContext(handle), 1);
  ASSERT_EQ(kernel().submittedBatches().size(), batches + 1);
  qa::sim::SubmittedBatch batch;
  ASSERT_TRUE(kernel().lastSubmittedBatch(batch));
  EXPECT_TRUE(carries(batch, kMarker));
  EXPECT_EQ(loader_.flushes, 1u);
  EXPECT_FALSE(d->glSide()->frontPending);
  EXPECT_EQ(gpu.hardware.drawBufferRecord, nullptr);

  // Nothing drawn since: letting go again shows nothing.
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  ASSERT_EQ(qa::dri::unbindContext(handle), 1);
  EXPECT_EQ(loader_.flushes, 1u);
  ctx->drawFramebuffer = nullptr;
  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

// A drawable the loader destroys while a context draws into it stays with
// that context, and never calls the loader again, until the context lets go.
TEST_P(DriDrawableTest, ADestroyedDrawableLivesOnWithItsContext) {
  const FramebufferConfig single = config(qa::dri::RenderTypeRgba, 0);
  DriDrawable* d = drawable(&single);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), nullptr), 1);
  std::weak_ptr<DriDrawable> watch = d->shared_from_this();
  qa::dri::destroyDrawable(d->handle());
  ASSERT_FALSE(watch.expired());
  qa::GlContext* ctx = qa::getCurrentGlContext();
  ASSERT_EQ(ctx->drawDrawable, d->glSide());
  d->glSide()->frontPending = true;
  qa::dri::notifyDrawableFlushed(ctx);
  EXPECT_EQ(loader_.flushes, 0u);
  ASSERT_EQ(qa::dri::unbindContext(handle), 1);
  EXPECT_TRUE(watch.expired());
  qa::dri::destroyContext(handle);
}

// One context current on two threads keeps its drawables until the last
// thread lets go.
TEST_P(DriDrawableTest, DrawablesStayBoundWhileAnyThreadHasTheContext) {
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_NE(handle, nullptr);
  auto* key = reinterpret_cast<qa::dri::DriContext*>(handle);
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();

  std::promise<int> boundThere, unboundThere;
  std::promise<void> release;
  std::thread other([&] {
    boundThere.set_value(qa::dri::bindContext(handle, d->handle(), d->handle()));
    release.get_future().wait();
    unboundThere.set_value(qa::dri::unbindContext(handle));
  });
  ASSERT_EQ(boundThere.get_future().get(), 1);
  ASSERT_EQ(key->currentThreads.size(), 2u);
  EXPECT_EQ(qa::dri::unbindContext(handle), 1);
  EXPECT_NE(qa::getCurrentGlContext(), ctx) << "this thread has the dummy context";
  EXPECT_EQ(ctx->drawDrawable, d->glSide()) << "still drawn into on the other thread";
  EXPECT_TRUE(qa::dri::isBoundContext(key));
  release.set_value();
  EXPECT_EQ(unboundThere.get_future().get(), 1);
  other.join();
  EXPECT_EQ(ctx->drawDrawable, nullptr);
  EXPECT_FALSE(qa::dri::isBoundContext(key));
  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

// --- Invalidation -----------------------------------------------------------

TEST_P(DriDrawableTest, InvalidationMakesTheStampStaleOnce) {
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  bool freshThreadAnswer = true;
  std::thread([&] { freshThreadAnswer = d->isStampCurrent(); }).join();
  EXPECT_FALSE(freshThreadAnswer) << "no context current";

  DriContextHandle* handle = context();
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  EXPECT_TRUE(d->isStampCurrent()) << "the bind's validation saw it";
  const uint32_t revision = d->glSide()->revision();
  qa::dri::invalidateDrawable(d->handle());
  EXPECT_FALSE(d->isStampCurrent());
  EXPECT_TRUE(d->isStampCurrent());
  EXPECT_NE(d->glSide()->revision(), revision);
  EXPECT_TRUE(d->glSide()->changeFlags() & qa::ChangeInvalidated);

  // The screen's own drawable has no configuration: always current, and it
  // asks the loader for nothing.
  std::shared_ptr<DriDrawable> own = screenOf(screen_).ownDrawable();
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->isStampCurrent());
  loader_.queries.clear();
  own->queryLoaderBuffers(nullptr);
  ASSERT_EQ(loader_.queries.size(), 1u);
  EXPECT_TRUE(loader_.queries[0].empty());

  qa::dri::unbindContext(handle);
  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

TEST(DrawableStamp, StepsOverTheValueWithAllBitsSet) {
  EXPECT_EQ(qa::dri::nextStamp(1), 2u);
  EXPECT_EQ(qa::dri::nextStamp(0xFFFFFFFDu), 0xFFFFFFFEu);
  EXPECT_EQ(qa::dri::nextStamp(0xFFFFFFFEu), 0u);
}

// --- Screens ----------------------------------------------------------------

TEST_P(DriDrawableTest, TheScreenOwnsOneDrawableUntilItIsDestroyed) {
  qa::dri::DriScreen& screen = screenOf(screen_);
  ASSERT_EQ(screen.drawables.size(), 1u);
  EXPECT_EQ(screen.drawables.begin()->second->kind(), qa::dri::DrawableKindNoConfig);
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1);
  ASSERT_NE(drawable(&c), nullptr);
  std::shared_ptr<qa::dri::DriScreen> kept = qa::dri::findScreen(screen_);
  qa::dri::destroyScreen(screen_);
  screen_ = nullptr;
  EXPECT_TRUE(kept->drawables.empty());
  EXPECT_TRUE(kept->contexts.empty());
}

// --- Window buffers ---------------------------------------------------------

// The slot, role and internal format of each device allocation of a window.
std::vector<std::vector<uint32_t>> allocations(const qa::WinsysDrawable& window, size_t from = 0) {
  std::vector<std::vector<uint32_t>> log;
  for (size_t i = from; i < window.allocationCount(); ++i) {
    const qa::WindowAllocation& a = window.allocationLog()[i];
    log.push_back({a.slot, a.role, a.internalFormat});
  }
  return log;
}

FramebufferConfig multisampled(uint32_t samples) {
  FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1, 24, 8);
  c.sampleBuffers = 1;
  c.samples = samples;
  return c;
}

// The first update of a window allocates its buffers: the multisample
// colour and the second back buffer on their own, then the presentation
// group (front, depth, stencil, back, and a single-buffered window's
// front-left surface, with the roles the kernel layer imports by).
TEST_P(DriDrawableTest, TheFirstUpdateAllocatesTheWindowsBuffers) {
  constexpr uint32_t kSecondBack = 0x40002, kFront = 0x10009, kBack = 0x2000a;
  struct Case {
    const char* what;
    FramebufferConfig c;
    std::vector<std::vector<uint32_t>> allocated;
  };
  const Case cases[] = {
      {"RGBA8 with depth 24 and stencil 8", config(qa::dri::RenderTypeRgba, 1, 24, 8),
       {{2, kSecondBack, GL_RGBA},
        {6, kFront, 0},
        {11, 4, GL_DEPTH_COMPONENT24},
        {12, 16, GL_STENCIL_INDEX},
        {1, kBack, GL_RGBA}}},
      {"multisampled: slot 14 first", multisampled(4),
       {{14, 2, GL_RGBA},
        {2, kSecondBack, GL_RGBA},
        {6, kFront, 0},
        {11, 4, GL_DEPTH_COMPONENT24},
        {12, 16, GL_STENCIL_INDEX},
        {1, kBack, GL_RGBA}}},
      {"depth 32", config(qa::dri::RenderTypeRgba, 1, 32, 0),
       {{2, kSecondBack, GL_RGBA}, {6, kFront, 0}, {11, 4, GL_DEPTH_COMPONENT32F}, {1, kBack, GL_RGBA}}},
      // The front-left surface it draws into shows the front buffer too.
      {"single-buffered", config(qa::dri::RenderTypeRgba, 0), {{6, kFront, 0}, {0, kFront, GL_RGBA}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DriDrawable* d = drawable(&c.c);
    ASSERT_NE(d, nullptr);
    DriContextHandle* handle = context();
    ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
    qa::WinsysDrawable& window = *d->glSide();
    EXPECT_EQ(allocations(window), c.allocated);
    EXPECT_TRUE(window.complete());
    EXPECT_FALSE(window.degraded());
    EXPECT_EQ(window.width(), 40u);
    EXPECT_EQ(window.height(), 30u);
    EXPECT_EQ(window.changeFlags(), 0u);
    EXPECT_EQ(qa::getCurrentGlContext()->errorCode, 0u);
    qa::dri::unbindContext(handle);
    qa::dri::destroyContext(handle);
    qa::dri::destroyDrawable(d->handle());
  }
}

TEST_P(DriDrawableTest, ForcedSingleBufferingAllocatesNoBackBuffer) {
  qa::settingsBlock().values.OGL_forceSingleBuffer = 1;
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1, 24, 8);
  DriDrawable* d = drawable(&c);
  qa::settingsBlock().values.OGL_forceSingleBuffer = 0;
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  const qa::WinsysDrawable& window = *d->glSide();
  EXPECT_EQ(window.plannedMask() & 0x36u, 0u) << "no back slot planned";
  for (const std::vector<uint32_t>& a : allocations(window))
    EXPECT_TRUE(a[0] != 1 && a[0] != 2) << "slot " << a[0] << " allocated";
  qa::dri::unbindContext(handle);
  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

// Later updates: a new back-buffer name re-imports slot 1 alone, also when
// it arrived while the framebuffer was held for access; a resize
// reallocates everything; a name that cannot be opened degrades the window
// without a GL error.
// Large enough for any window of these tests in any tiled layout.
constexpr uint64_t kWindowBufferBytes = 1u << 20;

TEST_P(DriDrawableTest, UpdatesReimportOnlyWhatChanged) {
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1, 24, 8);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  loader_.answer = {{DriBufferBackLeft, deviceBuffer(kWindowBufferBytes), 256, 4, 0}};
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  qa::WinsysDrawable& window = *d->glSide();
  bool unchanged = false;
  EXPECT_TRUE(window.updateBuffers(ctx, unchanged));
  EXPECT_TRUE(unchanged) << "nothing invalidated";

  const size_t first = window.allocationCount();
  loader_.answer[0].name = deviceBuffer(kWindowBufferBytes);
  qa::dri::invalidateDrawable(d->handle());
  EXPECT_TRUE(window.updateBuffers(ctx, unchanged));
  EXPECT_FALSE(unchanged);
  EXPECT_EQ(allocations(window, first), (std::vector<std::vector<uint32_t>>{{1, 0x2000a, GL_RGBA}}));

  // Held for access: the update is skipped; its query brought the new
  // name, which the next update imports although its query brings the
  // same name again.
  const size_t second = window.allocationCount();
  ASSERT_TRUE(window.acquire(1u << qa::SlotDepth, qa::AccessRead));
  loader_.answer[0].name = deviceBuffer(kWindowBufferBytes);
  qa::dri::invalidateDrawable(d->handle());
  EXPECT_TRUE(window.updateBuffers(ctx, unchanged));
  EXPECT_EQ(window.allocationCount(), second);
  window.release(qa::AccessRead);
  EXPECT_TRUE(window.updateBuffers(ctx, unchanged));
  EXPECT_EQ(allocations(window, second), (std::vector<std::vector<uint32_t>>{{1, 0x2000a, GL_RGBA}}));

  // A new size, with the new back buffer the loader makes for it,
  // reallocates every buffer at that size.
  const size_t third = window.allocationCount();
  loader_.width = 64;
  loader_.height = 48;
  loader_.answer[0].name = deviceBuffer(kWindowBufferBytes);
  qa::dri::invalidateDrawable(d->handle());
  EXPECT_TRUE(window.updateBuffers(ctx, unchanged));
  EXPECT_EQ(window.allocationCount() - third, 5u);
  EXPECT_EQ(window.width(), 64u);
  EXPECT_EQ(window.getSlotSurface(qa::SlotDepth)->height, 48u);

  // An unknown back name cannot be imported: degraded, no GL error.
  loader_.answer[0].name = 0x7fff0000u;
  qa::dri::invalidateDrawable(d->handle());
  EXPECT_FALSE(window.updateBuffers(ctx, unchanged));
  EXPECT_TRUE(window.degraded());
  EXPECT_EQ(ctx->errorCode, 0u);
  EXPECT_TRUE(window.changeFlags() & qa::ChangeResized) << "every update starts over";
  EXPECT_FALSE(window.acquire(1u << qa::SlotDepth, qa::AccessRead)) << "access refused";
  qa::dri::unbindContext(handle);
  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

// Where a bound window's buffers live: with the setting at 0 every slot's
// surface has a storage of its kind (colour 1, depth 2, stencil 3, the
// multisample colour buffer 9) on the drawable's kernel buffer, the back
// buffer the loader's imported one; by default the surfaces of slots 6 (the
// presentation buffer, which holds the front), 1, 11, 12 and 14 have none
// and their tracking holds that buffer, with the
// window's samples only for depth, stencil and the multisample buffer (the
// multisample colour path); the accumulation buffer keeps a storage on
// both. A re-imported back buffer keeps its tracking under a new
// generation; exchanging the back and second back slots exchanges their
// buffers with their trackings.
TEST_P(DriDrawableTest, EachWindowBufferLivesWhereThePathPutsIt) {
  struct Slot {
    uint32_t slot;
    qa::SurfaceStorageKind kind;
    uint32_t trackedSamples;
  };
  const Slot slots[] = {{qa::SlotPresentation, qa::kStorageRenderbufferColor, 1},
                        {qa::SlotBackLeft, qa::kStorageRenderbufferColor, 1},
                        {qa::SlotDepth, qa::kStorageRenderbufferDepth, 4},
                        {qa::SlotStencil, qa::kStorageRenderbufferStencil, 4},
                        {qa::SlotMultisample, qa::kStorageWindowMultisampleColor, 4}};
  FramebufferConfig c = multisampled(4);
  c.accumRedSize = c.accumGreenSize = c.accumBlueSize = c.accumAlphaSize = 16;
  loader_.answer = {{DriBufferBackLeft, deviceBuffer(kWindowBufferBytes), 256, 4, 0}};
  BoundWindow w;
  ASSERT_NO_FATAL_FAILURE(bindWindow(&c, tracked() ? 1 : 0, w));
  qa::WinsysDrawable& window = *w.drawable->glSide();
  for (const Slot& k : slots) {
    SCOPED_TRACE(k.slot);
    WindowSurface* held = window.getSlotSurface(k.slot);
    ASSERT_TRUE(held && held->buffer);
    qa::RenderSurface* surface = w.state->slots[k.slot];
    ASSERT_EQ(surface, held->owner->mainSurface);
    if (!tracked()) {
      ASSERT_NE(surface->storage, nullptr);
      EXPECT_EQ(surface->storage->kind, k.kind);
      ASSERT_NE(surface->storage->getDeviceResource(), nullptr);
      EXPECT_EQ(surface->storage->getDeviceResource()->kernelBuffer, held->buffer);
      EXPECT_EQ(surface->auxSurfRes, nullptr);
      continue;
    }
    EXPECT_EQ(surface->storage, nullptr);
    ASSERT_NE(surface->auxSurfRes, nullptr);
    ASSERT_NE(surface->auxSurfRes->binding.primary, nullptr);
    EXPECT_EQ(surface->auxSurfRes->binding.primary->kernelBuffer, held->buffer);
    EXPECT_EQ(surface->auxSurfRes->samples, k.trackedSamples);
    EXPECT_EQ(surface->auxSurfRes->path == qa::kSurfResPathMultisampleColor, k.slot == qa::SlotMultisample);
  }
  bool importedBack = false;
  for (uint32_t i = 0; i < window.allocationCount(); ++i)
    importedBack |= window.allocationLog()[i].slot == qa::SlotBackLeft && window.allocationLog()[i].role == 0x2000a;
  EXPECT_TRUE(importedBack) << "the back buffer is the loader's";
  qa::RenderSurface* accumulation = w.state->slots[qa::SlotAccumulation];
  ASSERT_NE(accumulation, nullptr);
  EXPECT_NE(accumulation->storage, nullptr);

  qa::RenderSurface* backSurface = w.state->slots[qa::SlotBackLeft];
  qa::RenderSurface* secondSurface = w.state->slots[qa::SlotSecondBackLeft];
  qa::SurfRes* backTracking = backSurface->auxSurfRes;
  const uint32_t generation = backTracking ? backTracking->generation : 0;
  loader_.answer[0].name = deviceBuffer(kWindowBufferBytes);
  qa::dri::invalidateDrawable(w.drawable->handle());
  bool unchanged = true;
  ASSERT_TRUE(window.updateBuffers(w.gl, unchanged));
  EXPECT_FALSE(unchanged);
  WindowSurface* heldBack = window.getSlotSurface(qa::SlotBackLeft);
  if (tracked()) {
    EXPECT_EQ(backSurface->auxSurfRes, backTracking) << "the tracking stays";
    EXPECT_NE(backTracking->generation, generation);
    EXPECT_EQ(backTracking->binding.primary->kernelBuffer, heldBack->buffer);
    ASSERT_NE(secondSurface, nullptr);
    qa::SurfRes* secondTracking = secondSurface->auxSurfRes;
    ASSERT_NE(secondTracking, nullptr);
    window.exchangeSlots(qa::SlotBackLeft, qa::SlotSecondBackLeft);
    EXPECT_EQ(secondSurface->auxSurfRes, backTracking);
    EXPECT_EQ(backSurface->auxSurfRes, secondTracking);
    EXPECT_EQ(backSurface->auxSurfRes->binding.primary->kernelBuffer, heldBack->buffer)
        << "the buffer went with its tracking";
  } else {
    EXPECT_EQ(backSurface->storage->getDeviceResource()->kernelBuffer, heldBack->buffer);
  }
  EXPECT_EQ(w.gl->errorCode, 0u);
  endBinding(w.context, w.drawable);
}

// A failed allocation releases everything and tries once more; when the
// window's presentation buffer cannot be had at all the window degrades,
// which is no GL error, and the context keeps its revalidation bit.
TEST_P(DriDrawableTest, AnAllocationFailureIsRetriedOnceThenDegrades) {
  constexpr uint32_t kSecondBack = 0x40002, kFront = 0x10009, kBack = 0x2000a;
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1, 24, 8);
  struct Case {
    const char* what;
    unsigned failures;
    bool complete;
    std::vector<std::vector<uint32_t>> allocated;
  };
  // Each case resizes the window to a size no buffer had yet, so that every
  // allocation reaches the kernel; its first is the second back buffer.
  const Case cases[] = {
      {"one failure", 1, true,
       {{6, kFront, 0},
        {11, 4, GL_DEPTH_COMPONENT24},
        {12, 16, GL_STENCIL_INDEX},
        {1, kBack, GL_RGBA},
        {2, kSecondBack, GL_RGBA},
        {6, kFront, 0},
        {11, 4, GL_DEPTH_COMPONENT24},
        {12, 16, GL_STENCIL_INDEX},
        {1, kBack, GL_RGBA}}},
      {"every allocation fails", qa::sim::IoctlFault::Always, false, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DriDrawable* d = drawable(&c);
    ASSERT_NE(d, nullptr);
    DriContextHandle* handle = context();
    ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
    qa::GlContext* ctx = qa::getCurrentGlContext();
    qa::WinsysDrawable& window = *d->glSide();
    loader_.width = 1000 + 100 * int(&k - cases);
    loader_.height = 700;
    qa::dri::invalidateDrawable(d->handle());
    ctx->flags |= qa::kContextFlagRevalidateDrawable;
    const size_t before = window.allocationCount();
    kernel().failAllocations(0, k.failures);
    qa::validateDrawableBuffers(ctx);
    kernel().clearFaults();
    EXPECT_EQ(allocations(window, before), k.allocated);
    EXPECT_EQ(window.complete(), k.complete);
    EXPECT_EQ(window.degraded(), !k.complete);
    EXPECT_EQ(ctx->errorCode, 0u);
    EXPECT_EQ((ctx->flags & qa::kContextFlagRevalidateDrawable) != 0, !k.complete);
    qa::dri::unbindContext(handle);
    qa::dri::destroyContext(handle);
    qa::dri::destroyDrawable(d->handle());
  }
}

TEST_P(DriDrawableTest, AUserReadFramebufferNeedsNoWindowUpdate) {
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  qa::Framebuffer* user = qa::createFramebufferObject(ctx, 7, nullptr);
  ASSERT_NE(user, nullptr);
  qa::Framebuffer* window = ctx->readFramebuffer;
  ctx->readFramebuffer = user;
  qa::dri::invalidateDrawable(d->handle());
  const size_t queries = loader_.queries.size();
  EXPECT_TRUE(qa::validateReadDrawableBuffers(ctx));
  EXPECT_EQ(loader_.queries.size(), queries);
  ctx->readFramebuffer = window;
  EXPECT_TRUE(qa::validateReadDrawableBuffers(ctx));
  EXPECT_EQ(loader_.queries.size(), queries + 1);
  qa::destroyFramebufferObject(ctx, user);
  qa::dri::unbindContext(handle);
  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

// --- System memory and access ----------------------------------------------

FramebufferConfig withAccumulation(uint32_t bitsPerChannel) {
  FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1);
  c.accumRedSize = c.accumGreenSize = c.accumBlueSize = c.accumAlphaSize = bitsPerChannel;
  return c;
}

TEST_P(DriDrawableTest, AccumulationBuffersLiveInAlignedSystemMemory) {
  struct Case {
    uint32_t bitsPerChannel;
    int width, height;
    uint64_t pitch, size;
  };
  // 100 pixels of 8 bytes: 800 bytes raised to 832; 40 pixels of 2 bytes:
  // 80 raised to 128.
  for (const Case& k : {Case{16, 100, 10, 832, 8320}, Case{4, 40, 30, 128, 3840}}) {
    SCOPED_TRACE(k.bitsPerChannel);
    loader_.width = k.width;
    loader_.height = k.height;
    const FramebufferConfig c = withAccumulation(k.bitsPerChannel);
    DriDrawable* d = drawable(&c);
    ASSERT_NE(d, nullptr);
    DriContextHandle* handle = context();
    ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
    qa::WinsysDrawable& window = *d->glSide();
    qa::WindowSurface* accum = window.getSlotSurface(qa::SlotAccumulation);
    ASSERT_NE(accum, nullptr);
    EXPECT_EQ(accum->buffer, nullptr) << "no device buffer";
    ASSERT_TRUE(window.acquire(1u << qa::SlotAccumulation, qa::AccessWrite));
    EXPECT_EQ(accum->pitch, k.pitch);
    EXPECT_EQ(accum->blockSize, k.size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(accum->cpuPointer) % 64, 0u);
    window.release(qa::AccessWrite);
    EXPECT_EQ(accum->cpuPointer, nullptr);
    qa::dri::unbindContext(handle);
    qa::dri::destroyContext(handle);
    qa::dri::destroyDrawable(d->handle());
  }
}

// The CPU clear writes the rectangle's pixels with the value, and nothing
// outside the rectangle or the surface (the block's slack is poisoned
// under AddressSanitizer).
TEST_P(DriDrawableTest, TheCpuClearWritesTheClippedRectangleOnly) {
  loader_.width = 8;
  loader_.height = 4;
  struct Case {
    const char* what;
    uint32_t bitsPerChannel;
    int32_t x, y, width, height;
    int32_t x0, y0, x1, y1;  // the pixels expected written
  };
  const Case cases[] = {
      {"3 pixels of 16 bits", 4, 1, 1, 3, 2, 1, 1, 4, 3},
      {"4 aligned pixels of 16 bits", 4, 2, 0, 4, 1, 2, 0, 6, 1},
      {"8-byte pixels", 16, 5, 2, 2, 1, 5, 2, 7, 3},
      {"partly outside", 4, -3, -2, 20, 3, 0, 0, 8, 1},
      {"wholly outside", 4, 9, 0, 4, 4, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const FramebufferConfig c = withAccumulation(k.bitsPerChannel);
    DriDrawable* d = drawable(&c);
    ASSERT_NE(d, nullptr);
    DriContextHandle* handle = context();
    ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
    qa::WinsysDrawable& window = *d->glSide();
    qa::WindowSurface* accum = window.getSlotSurface(qa::SlotAccumulation);
    ASSERT_TRUE(window.acquire(1u << qa::SlotAccumulation, qa::AccessWrite));
    std::memset(accum->cpuPointer, 0, size_t(accum->blockSize));
    window.release(qa::AccessWrite);
    const uint64_t value = 0x1122334455667788ull;
    qa::clearSystemMemoryRect(window, qa::SlotAccumulation, value, k.x, k.y, k.width, k.height);
    ASSERT_TRUE(window.acquire(1u << qa::SlotAccumulation, qa::AccessRead));
    const uint32_t bytes = k.bitsPerChannel / 2;
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const bool inside = x >= k.x0 && x < k.x1 && y >= k.y0 && y < k.y1;
        uint64_t pixel = 0;
        std::memcpy(&pixel, accum->cpuPointer + y * accum->pitch + x * bytes, bytes);
        const uint64_t expected = inside ? value & (~0ull >> (64 - 8 * bytes)) : 0;
        EXPECT_EQ(pixel, expected) << "pixel " << x << ", " << y;
      }
    window.release(qa::AccessRead);
    qa::dri::unbindContext(handle);
    qa::dri::destroyContext(handle);
    qa::dri::destroyDrawable(d->handle());
  }
}

// Narrow pixels are cleared with 32-bit words only where the row, the
// pitch and the start allow aligned words; otherwise pixel by pixel.
TEST(CpuClearStores, NarrowPixelsUseWordsOnlyWhenAligned) {
  struct Case {
    const char* what;
    uint32_t bytesPerPixel;
    uint64_t width;
    uintptr_t start;
    uint64_t pitch;
    uint32_t storeBytes;
  };
  const Case cases[] = {
      {"3 pixels of 16 bits", 2, 3, 0x1000, 64, 2},
      {"4 aligned pixels of 16 bits", 2, 4, 0x1000, 64, 4},
      {"2 pixels of 16 bits at an odd halfword", 2, 2, 0x1002, 64, 2},
      {"16-bit rows with a pitch of 6 bytes", 2, 2, 0x1000, 6, 2},
      {"8 aligned bytes", 1, 8, 0x1004, 32, 4},
      {"7 bytes", 1, 7, 0x1004, 32, 1},
      {"8 bytes from an unaligned start", 1, 8, 0x1001, 32, 1},
      {"32-bit pixels anywhere", 4, 3, 0x1002, 10, 4},
      {"64-bit pixels", 8, 1, 0x1000, 64, 8},
      {"3-byte pixels write nothing", 3, 4, 0x1000, 64, 0},
  };
  for (const Case& k : cases)
    EXPECT_EQ(qa::clearStoreBytes(k.bytesPerPixel, k.width, k.start, k.pitch), k.storeBytes) << k.what;
}

// Access nests: a second acquire of an acquired slot calls no hook and
// needs its own release; a failed acquire leaves nothing held.
TEST_P(DriDrawableTest, FramebufferAccessNestsAndFailsCleanly) {
  const FramebufferConfig c = withAccumulation(16);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::WinsysDrawable& window = *d->glSide();
  const uint32_t accumulation = 1u << qa::SlotAccumulation;
  ASSERT_TRUE(window.acquire(accumulation, qa::AccessWrite));
  uint8_t* pointer = window.getSlotSurface(qa::SlotAccumulation)->cpuPointer;
  // The system-memory hook refuses a mapped surface: a second call of it
  // would fail the acquire.
  ASSERT_TRUE(window.acquire(accumulation, qa::AccessWrite));
  EXPECT_EQ(window.accessCount(), 2u);
  window.release(qa::AccessWrite);
  EXPECT_EQ(window.getSlotSurface(qa::SlotAccumulation)->cpuPointer, pointer);
  window.release(qa::AccessWrite);
  EXPECT_EQ(window.accessCount(), 0u);
  EXPECT_EQ(window.getSlotSurface(qa::SlotAccumulation)->cpuPointer, nullptr);

  kernel().failMappings(1);
  EXPECT_FALSE(window.acquire(1u << qa::SlotBackLeft | accumulation, qa::AccessRead) &&
               (window.release(qa::AccessRead), true));
  kernel().clearFaults();
  EXPECT_EQ(window.accessCount(), 0u);
  EXPECT_EQ(window.acquiredMask(), 0u);
  // The lock is free: another thread acquires and releases.
  bool acquired = false;
  std::thread([&] {
    acquired = window.acquire(accumulation, qa::AccessRead);
    if (acquired) window.release(qa::AccessRead);
  }).join();
  EXPECT_TRUE(acquired);
  qa::dri::unbindContext(handle);
  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

// --- Binding ----------------------------------------------------------------

// Viewport 0 (x, y, width, height) and scissor box 0 of a context.
std::vector<float> viewportAndScissor(const qa::GlContext* ctx) {
  const qa::ViewportRecord& v = ctx->raster.viewports[0];
  const int32_t* s = ctx->hints.scissor[0];
  return {v.x, v.y, v.width, v.height, float(s[0]), float(s[1]), float(s[2]), float(s[3])};
}


TEST_P(DriDrawableTest, TheFirstBindSetsTheWindowDefaultsOnce) {
  loader_.width = 300;
  loader_.height = 200;
  const FramebufferConfig twice = config(qa::dri::RenderTypeRgba, 1);
  const FramebufferConfig single = config(qa::dri::RenderTypeRgba, 0);
  DriDrawable* first = drawable(&twice);
  ASSERT_NE(first, nullptr);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, first->handle(), first->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  EXPECT_EQ(viewportAndScissor(ctx), (std::vector<float>{0, 0, 300, 200, 0, 0, 300, 200}));
  EXPECT_EQ(ctx->colorBuffer.drawBuffers[0], GLenum(GL_BACK_LEFT));
  EXPECT_EQ(ctx->colorBuffer.readBuffer, GLenum(GL_BACK));
  EXPECT_EQ(ctx->drawFramebuffer, first->glSide()->framebuffer());

  loader_.width = 640;
  loader_.height = 480;
  DriDrawable* second = drawable(&single);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(qa::dri::bindContext(handle, second->handle(), second->handle()), 1);
  EXPECT_EQ(viewportAndScissor(ctx), (std::vector<float>{0, 0, 300, 200, 0, 0, 300, 200}));
  EXPECT_EQ(ctx->colorBuffer.drawBuffers[0], GLenum(GL_BACK_LEFT)) << "defaults only once";
  EXPECT_EQ(ctx->drawFramebuffer, second->glSide()->framebuffer());
  qa::dri::unbindContext(handle);
  qa::dri::destroyContext(handle);

  // A context first bound to a single-buffered window draws to the front.
  DriContextHandle* other = context();
  ASSERT_EQ(qa::dri::bindContext(other, second->handle(), second->handle()), 1);
  ctx = qa::getCurrentGlContext();
  EXPECT_EQ(ctx->colorBuffer.drawBuffers[0], GLenum(GL_FRONT_LEFT));
  EXPECT_EQ(ctx->colorBuffer.readBuffer, GLenum(GL_FRONT));
  EXPECT_EQ(ctx->colorBuffer.writtenBufferMask, 1u);
  qa::dri::unbindContext(other);
  qa::dri::destroyContext(other);
  for (DriDrawable* d : {first, second}) qa::dri::destroyDrawable(d->handle());
}

// An ES context renders into the back buffer of any window.
TEST_P(DriDrawableTest, AnEsContextSelectsTheBackBufferOfASingleBufferedWindow) {
  const FramebufferConfig single = config(qa::dri::RenderTypeRgba, 0);
  const FramebufferConfig twice = config(qa::dri::RenderTypeRgba, 1);
  struct Case {
    const char* what;
    const FramebufferConfig* window;
    int api;
    GLenum drawBuffer;
  };
  const Case cases[] = {
      {"desktop, single-buffered", &single, 0, GL_FRONT_LEFT},
      {"ES 3, single-buffered", &single, 4, GL_BACK_LEFT},
      {"desktop, double-buffered", &twice, 0, GL_BACK_LEFT},
      {"ES 3, double-buffered", &twice, 4, GL_BACK_LEFT},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DriDrawable* d = drawable(k.window);
    ASSERT_NE(d, nullptr);
    unsigned error = 0;
    DriContextHandle* handle =
        qa::dri::createContextAttribs(screen_, k.api, nullptr, nullptr, 0, nullptr, &error, nullptr);
    ASSERT_NE(handle, nullptr) << error;
    ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
    EXPECT_EQ(d->glSide()->framebuffer()->state.drawBuffer, k.drawBuffer);
    EXPECT_EQ(d->glSide()->framebuffer()->state.readBuffer, k.drawBuffer);
    qa::dri::unbindContext(handle);
    qa::dri::destroyContext(handle);
    qa::dri::destroyDrawable(d->handle());
  }
}

TEST_P(DriDrawableTest, UnbindingKeepsUserFramebuffersAndFailsInsideBeginEnd) {
  const FramebufferConfig twice = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&twice);
  DriDrawable* e = drawable(&twice);
  ASSERT_TRUE(d && e);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  qa::Framebuffer* window = ctx->drawFramebuffer;
  const int32_t references = window->refCount.load();
  qa::Framebuffer* user = qa::createFramebufferObject(ctx, 3, nullptr);
  ASSERT_NE(user, nullptr);
  ctx->drawFramebuffer = user;
  window->refCount.fetch_sub(1);
  ASSERT_EQ(qa::dri::unbindContext(handle), 1);
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  EXPECT_EQ(ctx->drawFramebuffer, user);
  EXPECT_EQ(ctx->readFramebuffer, window);

  ctx->drawFramebuffer = window;
  window->refCount.fetch_add(1);
  EXPECT_EQ(window->refCount.load(), references);
  ctx->flags |= qa::kContextFlagInsideBeginEnd;
  EXPECT_EQ(qa::dri::bindContext(handle, e->handle(), e->handle()), 0);
  EXPECT_EQ(ctx->drawDrawable, d->glSide()) << "still attached";
  ctx->flags &= ~qa::kContextFlagInsideBeginEnd;
  ASSERT_EQ(qa::dri::unbindContext(handle), 1);
  EXPECT_EQ(window->refCount.load(), references - 2) << "both bindings dropped";
  EXPECT_EQ(ctx->drawDrawable, nullptr);
  qa::destroyFramebufferObject(ctx, user);
  qa::dri::destroyContext(handle);
  for (DriDrawable* w : {d, e}) qa::dri::destroyDrawable(w->handle());
}

TEST_P(DriDrawableTest, AMultisampledWindowRendersThroughItsMultisampleSlot) {
  struct Case {
    const char* what;
    FramebufferConfig c;
    int32_t nonShared;
    std::vector<int32_t> targets;
  };
  const Case cases[] = {
      {"multisampled", multisampled(4), -1, {14, -1, -1, -1, -1, -1, -1, -1}},
      {"multisampled, non-shared", multisampled(4), 1, {1, -1, -1, -1, -1, -1, -1, -1}},
      {"single-sampled", config(qa::dri::RenderTypeRgba, 1), -1, {1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    qa::settingsBlock().values.OGL_enableNonSharedMSAADefaultFbo = k.nonShared;
    DriDrawable* d = drawable(&k.c);
    ASSERT_NE(d, nullptr);
    DriContextHandle* handle = context();
    ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
    qa::GlContext* ctx = qa::getCurrentGlContext();
    const qa::HardwareContext& hw = hardwareHalf(ctx).hardware;
    EXPECT_EQ(hw.renderTargetCount, 1u);
    EXPECT_EQ(std::vector<int32_t>(hw.renderTargetMap, hw.renderTargetMap + 8), k.targets);
    qa::dri::unbindContext(handle);
    qa::dri::destroyContext(handle);
    qa::dri::destroyDrawable(d->handle());
  }
  qa::settingsBlock().values.OGL_enableNonSharedMSAADefaultFbo = -1;
}

// A bind tells the hardware context which window draw buffers are in use:
// the back buffer of a double-buffered window, the front buffer of a
// single-buffered one, none while a framebuffer object is bound. A window
// that cannot be drawn to leaves the record as it was.
TEST_P(DriDrawableTest, ABindRecordsTheWindowDrawBuffersInUse) {
  struct Case {
    const char* what;
    FramebufferConfig c;
    uint32_t mask;
  };
  const Case cases[] = {
      {"double-buffered", config(qa::dri::RenderTypeRgba, 1), 1u << qa::SlotBackLeft},
      {"single-buffered", config(qa::dri::RenderTypeRgba, 0), 1u << qa::SlotFrontLeft},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DriDrawable* d = drawable(&k.c);
    ASSERT_NE(d, nullptr);
    DriContextHandle* handle = context();
    ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
    qa::GlContext* ctx = qa::getCurrentGlContext();
    const qa::PendingCommandDword& record = hardwareHalf(ctx).hardware.pendingCommand;
    EXPECT_EQ(record.drawBufferMask, k.mask);
    EXPECT_EQ(record.command, 0x01800000u) << "kind 0 adds no event bit";
    EXPECT_EQ(record.armed, 0u);
    EXPECT_EQ(record.pending, 0u);

    qa::Framebuffer* window = ctx->drawFramebuffer;
    qa::Framebuffer* user = qa::createFramebufferObject(ctx, 3, nullptr);
    ASSERT_NE(user, nullptr);
    user->state.status->renderable = 1;
    ctx->drawFramebuffer = user;
    window->refCount.fetch_sub(1);
    ASSERT_EQ(qa::dri::unbindContext(handle), 1);
    ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
    EXPECT_EQ(record.drawBufferMask, 0u) << "a framebuffer object is bound";
    ctx->drawFramebuffer = window;
    window->refCount.fetch_add(1);
    qa::dri::unbindContext(handle);
    qa::destroyFramebufferObject(ctx, user);
    qa::dri::destroyContext(handle);
    qa::dri::destroyDrawable(d->handle());
  }

  // A resize whose buffers cannot be had leaves the window without any.
  const FramebufferConfig twice = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&twice);
  ASSERT_NE(d, nullptr);
  DriContextHandle* first = context();
  DriContextHandle* second = context();
  ASSERT_EQ(qa::dri::bindContext(first, d->handle(), d->handle()), 1);
  loader_.width = 900;
  loader_.height = 500;
  qa::dri::invalidateDrawable(d->handle());
  kernel().failAllocations(0, qa::sim::IoctlFault::Always);
  qa::validateDrawableBuffers(qa::getCurrentGlContext());
  ASSERT_EQ(qa::dri::bindContext(second, d->handle(), d->handle()), 1);
  kernel().clearFaults();
  qa::GlContext* ctx = qa::getCurrentGlContext();
  EXPECT_EQ(ctx->drawFramebuffer->state.status->renderable, 0);
  EXPECT_EQ(hardwareHalf(ctx).hardware.pendingCommand.drawBufferMask, 0u) << "a window without buffers";
  ctx->errorCode = 0;
  qa::dri::unbindContext(second);
  qa::dri::destroyContext(second);
  qa::dri::destroyContext(first);
  qa::dri::destroyDrawable(d->handle());
}

// --- Throttle ---------------------------------------------------------------

// The seqnos of the bounded waits since from on submitted batches: the
// frame throttle's (CPU mappings wait without a limit).
std::vector<uint32_t> batchWaits(size_t from, const std::vector<uint32_t>& batchHandles) {
  std::vector<uint32_t> seqnos;
  const std::vector<qa::sim::WaitRecord> waits = qa::sim::simulatedKernel().waits();
  for (size_t i = from; i < waits.size(); ++i)
    if (waits[i].TimeoutNs == qa::GpuWaitTimeoutNs &&
        std::count(batchHandles.begin(), batchHandles.end(), waits[i].Handle))
      seqnos.push_back(waits[i].Seqno);
  return seqnos;
}

TEST_P(DriDrawableTest, TheThrottleWaitsForTheFrameTheRingComesBackTo) {
  struct Case {
    int32_t limit;
    // The frame whose batch each swap waits for; 0: none.
    std::vector<uint32_t> waitedFrame;
  };
  for (const Case& k : {Case{-1, {0, 0, 0, 1, 2}}, Case{1, {0, 1, 2, 3, 4}}}) {
    SCOPED_TRACE(k.limit);
    qa::settingsBlock().values.OGL_throttleFrameLimit = k.limit;
    const FramebufferConfig twice = config(qa::dri::RenderTypeRgba, 1);
    DriDrawable* d = drawable(&twice);
    DriContextHandle* handle = context();
    ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
    qa::GlContext* ctx = qa::getCurrentGlContext();
    std::vector<uint32_t> frameSeqno = {0};
    std::vector<uint32_t> frameBatches;
    for (uint32_t frame = 1; frame <= k.waitedFrame.size(); ++frame) {
      ASSERT_TRUE(recordWork(ctx, frame));
      const size_t waits = kernel().waits().size();
      qa::dri::flushWithFlags(handle, d->handle(), 1, 0);
      qa::sim::SubmittedBatch batch;
      ASSERT_TRUE(kernel().lastSubmittedBatch(batch));
      frameSeqno.push_back(batch.Seqno);
      frameBatches.push_back(batch.BatchHandle);
      const uint32_t waited = k.waitedFrame[frame - 1];
      EXPECT_EQ(batchWaits(waits, frameBatches),
                waited ? std::vector<uint32_t>{frameSeqno[waited]} : std::vector<uint32_t>{})
          << "frame " << frame;
    }
    qa::dri::unbindContext(handle);
    qa::dri::destroyContext(handle);
    qa::dri::destroyDrawable(d->handle());
  }
  qa::settingsBlock().values.OGL_throttleFrameLimit = -1;
}

// flush_with_flags flushes for the drawable and context flags and
// throttles for the three throttle reasons; a throttle only counts for the
// current context's draw drawable.
TEST_P(DriDrawableTest, FlushWithFlagsFlushesAndThrottlesAsAsked) {
  qa::settingsBlock().values.OGL_throttleFrameLimit = 1;
  const FramebufferConfig twice = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&twice);
  DriDrawable* readOnly = drawable(&twice);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), readOnly->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  struct Case {
    const char* what;
    DriDrawable* drawable;
    unsigned flags;
    int reason;
    bool flushes;
    bool throttles;
  };
  const Case cases[] = {
      {"flags 0, reason 0", d, 0, 0, false, true},
      {"flags 1, reason 3", d, 1, 3, true, false},
      {"context flag, reason 2", d, 2, 2, true, true},
      {"other bits, reason -1", d, 4, -1, false, false},
      {"the read drawable", readOnly, 0, 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A frame in flight, then a throttled swap that takes it into the ring:
    // the next throttle waits for it.
    ASSERT_TRUE(recordWork(ctx, 1));
    qa::dri::flushWithFlags(handle, d->handle(), 1, 3);
    qa::sim::SubmittedBatch inFlight;
    ASSERT_TRUE(kernel().lastSubmittedBatch(inFlight));
    qa::dri::throttle(handle, d->handle(), 0);
    ASSERT_TRUE(recordWork(ctx, 2));
    const size_t batches = kernel().submittedBatches().size();
    const size_t waits = kernel().waits().size();
    const uint32_t flushesBefore = k.drawable->glSide()->flushCount();
    qa::dri::flushWithFlags(handle, k.drawable->handle(), k.flags, k.reason);
    EXPECT_EQ(kernel().submittedBatches().size(), batches + (k.flushes ? 1 : 0));
    EXPECT_EQ(batchWaits(waits, {inFlight.BatchHandle}),
              k.throttles ? std::vector<uint32_t>{inFlight.Seqno} : std::vector<uint32_t>{});
    EXPECT_EQ(k.drawable->glSide()->flushCount(), flushesBefore + 1);
    qa::dri::flushWithFlags(handle, d->handle(), 1, 3);
  }
  // Not the calling thread's context: nothing.
  ASSERT_TRUE(recordWork(ctx, 3));
  qa::dri::flushWithFlags(handle, d->handle(), 1, 3);
  qa::sim::SubmittedBatch inFlight;
  ASSERT_TRUE(kernel().lastSubmittedBatch(inFlight));
  qa::dri::throttle(handle, d->handle(), 0);
  ASSERT_TRUE(recordWork(ctx, 4));
  qa::dri::flushWithFlags(handle, d->handle(), 1, 3);
  const size_t waits = kernel().waits().size();
  std::thread([&] { qa::dri::throttle(handle, d->handle(), 0); }).join();
  qa::dri::throttle(nullptr, d->handle(), 0);
  EXPECT_EQ(batchWaits(waits, {inFlight.BatchHandle}), std::vector<uint32_t>{});
  qa::dri::throttle(handle, d->handle(), 0);
  EXPECT_EQ(batchWaits(waits, {inFlight.BatchHandle}), std::vector<uint32_t>{inFlight.Seqno})
      << "the current thread's throttle waits";
  qa::dri::unbindContext(handle);
  qa::dri::destroyContext(handle);
  for (DriDrawable* w : {d, readOnly}) qa::dri::destroyDrawable(w->handle());
  qa::settingsBlock().values.OGL_throttleFrameLimit = -1;
}

TEST_P(DriDrawableTest, EglImagesComeFromTheLowestScreenThatKnowsThem) {
  extraScreen_ = makeScreen(kDri2Extensions, &loader_);
  ASSERT_NE(extraScreen_, nullptr);
  RecordingLoader other;
  DriScreenHandle* third = makeScreen(kDri2Extensions, &other);
  ASSERT_NE(third, nullptr);
  DriImageHandle* mine = image(extraScreen_, 16, 8);
  DriImageHandle* theirs = image(third, 32, 4);
  ASSERT_TRUE(mine && theirs);
  int key = 0;
  loader_.eglImages[&key] = mine;
  other.eglImages[&key] = theirs;

  qa::dri::DriImageDescription description = {};
  EXPECT_EQ(qa::dri::lookupEglImage(&key, description), 0u);
  const bool extraFirst = reinterpret_cast<uintptr_t>(extraScreen_) <
                          reinterpret_cast<uintptr_t>(third);
  const qa::dri::DriImage& expected = *qa::dri::toImage(extraFirst ? mine : theirs);
  EXPECT_EQ(description.width, expected.description.width);
  EXPECT_EQ(description.handleBuffer, expected.buffer);
  EXPECT_EQ(description.internalFormat, uint32_t(GL_BGRA));

  int unknown = 0;
  description.width = 77;
  EXPECT_EQ(qa::dri::lookupEglImage(&unknown, description), uint32_t(GL_INVALID_OPERATION));
  EXPECT_EQ(description.width, 77) << "left untouched";
  for (DriImageHandle*& made : images_)
    if (made == theirs) {
      qa::dri::destroyImage(made);
      made = nullptr;
    }
  qa::dri::destroyScreen(third);
}

// --- The front buffer as a texture ----------------------------------------

TEST_P(DriDrawableTest, TheFrontBufferOpensAsATextureSurface) {
  struct Case {
    const char* what;
    FramebufferConfig c;
    uint32_t textureFormat;
    bool opened;
    uint32_t glFormat;
    uint32_t formatId;
  };
  const Case cases[] = {
      {"RGB of a 32-bit window", config(qa::dri::RenderTypeRgba, 0), 0x20d9, true, GL_RGB, 320},
      {"RGB of a 16-bit window", rgb565(0), 0x20d9, true, GL_RGB, 314},
      {"RGBA", config(qa::dri::RenderTypeRgba, 0), 0x20da, true, GL_RGBA, 323},
      {"another texture format", config(qa::dri::RenderTypeRgba, 0), 0x20db, false, 0, 0},
  };
  for (const Case& c : cases) {
    // The opened surface holds the only handle of the buffer afterwards.
    const uint32_t front = deviceBuffer();
    loader_.answer = {{DriBufferFrontLeft, front, 256, 4, 0}};
    DriDrawable* d = drawable(&c.c);
    ASSERT_NE(d, nullptr) << c.what;
    loader_.queries.clear();
    qa::dri::ExternalSurface surface;
    ASSERT_EQ(d->openFrontBufferSurface(c.textureFormat, surface), c.opened) << c.what;
    EXPECT_EQ(loader_.queries, std::vector<std::vector<unsigned>>{{DriBufferFrontLeft}});
    if (c.opened) {
      EXPECT_EQ(surface.name, front) << c.what;
      EXPECT_EQ(surface.glFormat, c.glFormat) << c.what;
      ASSERT_NE(surface.descriptor, nullptr);
      EXPECT_EQ(surface.descriptor->formatId, c.formatId) << c.what;
      ASSERT_NE(surface.buffer, nullptr);
      qa::destroyImageBuffer(*screenOf(screen_).kernelDevice(), surface.buffer);
    }
    qa::dri::destroyDrawable(d->handle());
  }
  // Without a front buffer from the loader there is nothing to open.
  loader_.answer.clear();
  const FramebufferConfig single = config(qa::dri::RenderTypeRgba, 0);
  DriDrawable* d = drawable(&single);
  qa::dri::ExternalSurface surface;
  EXPECT_FALSE(d->openFrontBufferSurface(0x20da, surface));
  qa::dri::destroyDrawable(d->handle());
}

}  // namespace

namespace {

// --- Extension sets of a screen's GPU -------------------------------------

class ScreenExtensions : public qa::test::SimulatedDevice {};

// The ASTC extensions follow the SKU bits of the ASTC format groups: the
// two-dimensional formats, their HDR encodings (never on product family 18)
// and the three-dimensional formats of the full profile.
TEST_F(ScreenExtensions, AstcFollowsTheScreensFormatGroups) {
  struct Case {
    const char* what;
    uint16_t deviceId;
    bool ldr, hdr, full;
  };
  const Case cases[] = {
      {"2D formats only", 0x7210, true, false, false},
      {"2D and HDR formats", 0x6F06, true, true, false},
      {"2D and HDR formats, product family 18", 0x6B12, true, false, false},
  };
  using qa::ExtensionFamily;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qa::resetExtensionSets();
    const uint8_t* gles2 = qa::extensionSet(ExtensionFamily::Gles2);
    const bool staticLdr = gles2[qa::Ext_GL_KHR_texture_compression_astc_ldr];
    const bool staticHdr = gles2[qa::Ext_GL_KHR_texture_compression_astc_hdr];
    const bool staticFull = gles2[qa::Ext_GL_OES_texture_compression_astc];
    ASSERT_TRUE(staticLdr && staticHdr && staticFull);
    qa::sim::SimulatedGpu gpu;
    gpu.DeviceId = c.deviceId;
    ASSERT_GE(openDevice(gpu), 0);
    const DriExtension* extensions[] = {&kDri2Loader.base, nullptr};
    const DriConfigHandle** configs = nullptr;
    DriScreenHandle* screen =
        qa::dri::createNewScreen2(0, Fd, extensions, nullptr, &configs, nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(gles2[qa::Ext_GL_KHR_texture_compression_astc_ldr] != 0, c.ldr);
    EXPECT_EQ(gles2[qa::Ext_GL_KHR_texture_compression_astc_hdr] != 0, c.hdr);
    EXPECT_EQ(gles2[qa::Ext_GL_OES_texture_compression_astc] != 0, c.full);
    qa::dri::destroyScreen(screen);
    closeDevice();
  }
  qa::resetExtensionSets();
}

}  // namespace

namespace {

// --- The format table of a screen's GPU -----------------------------------

// The pixel write masks follow the window's format: each draw buffer writes
// the format's bits of the channels its colour mask lets through. They are
// made again when a validation meets other colour bits than the context last
// saw, together with the choice of the software span routines; a window of
// the same colour bits keeps them.
TEST_P(DriDrawableTest, TheWriteMasksFollowTheWindowsColourBits) {
  FramebufferConfig argb = config(qa::dri::RenderTypeRgba, 1, 24, 8);
  argb.redMask = 0x00ff0000;
  argb.greenMask = 0x0000ff00;
  argb.blueMask = 0x000000ff;
  argb.alphaMask = 0xff000000;
  FramebufferConfig rgb = rgb565(1);
  rgb.redMask = 0xf800;
  rgb.greenMask = 0x07e0;
  rgb.blueMask = 0x001f;
  // Red at bit 16 of a 32-bit pixel.
  constexpr qa::SpanColourFamily kArgbSpans = qa::SpanColourFamily::Bgra8;
  struct Step {
    const char* what;
    const FramebufferConfig* window;
    uint8_t colorMask[4];
    uint32_t pixelWriteMask;
    qa::SpanColourFamily colourFamily;
    qa::SpanDepthFamily depthFamily;
    float depthScale;
  };
  const Step steps[] = {
      {"first bind, every channel", &argb, {1, 1, 1, 1}, 0xffffffff, kArgbSpans, qa::SpanDepthFamily::Depth24,
       16777215.0f},
      {"red and blue on 5-6-5", &rgb, {1, 0, 1, 0}, 0xf81f, qa::SpanColourFamily::Rgb565,
       qa::SpanDepthFamily::Generic, 0.0f},
      {"green and alpha on 8-8-8-8", &argb, {0, 1, 0, 1}, 0xff00ff00, kArgbSpans, qa::SpanDepthFamily::Depth24,
       16777215.0f},
      // The same colour bits: the masks and spans chosen for the previous
      // window stay.
      {"another 8-8-8-8 window", &argb, {1, 0, 0, 0}, 0xff00ff00, kArgbSpans, qa::SpanDepthFamily::Depth24,
       16777215.0f},
  };
  DriContextHandle* handle = context();
  ASSERT_NE(handle, nullptr);
  std::vector<DriDrawable*> windows;
  for (const Step& k : steps) {
    SCOPED_TRACE(k.what);
    DriDrawable* d = drawable(k.window);
    ASSERT_NE(d, nullptr);
    windows.push_back(d);
    if (qa::GlContext* ctx = qa::getCurrentGlContext(); ctx && ctx->driContext)
      for (uint32_t i = 0; i < qa::kDrawBufferCount; ++i)
        std::memcpy(ctx->colorBuffer.colorMask[i], k.colorMask, 4);
    ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
    qa::GlContext* ctx = qa::getCurrentGlContext();
    for (uint32_t i = 0; i < qa::kDrawBufferCount; ++i)
      EXPECT_EQ(ctx->colorBuffer.pixelWriteMask[i], k.pixelWriteMask) << "draw buffer " << i;
    EXPECT_EQ(ctx->spanState->colourFamily, k.colourFamily);
    EXPECT_EQ(ctx->spanState->depthFamily, k.depthFamily);
    EXPECT_EQ(ctx->spanState->depthScale, k.depthScale);
  }
  qa::dri::unbindContext(handle);
  qa::dri::destroyContext(handle);
  for (DriDrawable* d : windows) qa::dri::destroyDrawable(d->handle());
}

// The first bind chooses the span routines from the window's format
// itself, so a window whose buffers cannot be allocated yet still has them.
TEST_P(DriDrawableTest, TheFirstBindChoosesTheSpansEvenWhenTheBuffersFail) {
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1, 24, 8);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_NE(handle, nullptr);
  kernel().failAllocations(0, qa::sim::IoctlFault::Always);
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  kernel().clearFaults();
  qa::GlContext* ctx = qa::getCurrentGlContext();
  EXPECT_FALSE(d->glSide()->complete());
  EXPECT_EQ(ctx->spanState->depthFamily, qa::SpanDepthFamily::Depth24);
  EXPECT_EQ(ctx->spanState->depthMax, 16777215.0f);
  endBinding(handle, d);
}

// The draw drawable's frame counter counts the loader's flushes of it, one
// per presentation, whatever they flush.
TEST_P(DriDrawableTest, TheFrameCounterCountsTheLoadersFlushes) {
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  const uint32_t before = qa::drawDrawableFrameCount(ctx);
  qa::dri::flushWithFlags(handle, d->handle(), 1, 0);
  qa::dri::flushWithFlags(handle, d->handle(), 0, 3);
  qa::dri::flushWithFlags(handle, d->handle(), 3, 2);
  EXPECT_EQ(qa::drawDrawableFrameCount(ctx), before + 3);
  qa::dri::unbindContext(handle);
  EXPECT_EQ(qa::drawDrawableFrameCount(ctx), 0u) << "no draw drawable";
  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

// --- Clears of the window-system framebuffer -------------------------------

// What the clear engine is asked for in colour: the rectangle in surface
// rows (the window's rows run top-down, so GL's y is counted from the
// other edge), the draw buffer's slots, the values as given. (Depth and
// stencil are drawn into the batch; the pixel tests read them back.)
TEST_P(DriDrawableTest, WindowClearsReachTheEngineWithTheirRectangleAndValues) {
  loader_.width = 40;
  loader_.height = 30;
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1, 24, 8);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  qa::takeClearEngineCalls();
  const float color[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  qa::glClearColor(color[0], color[1], color[2], color[3]);
  qa::glClearDepth(0.25);
  qa::glClearStencil(0x1ff);
  qa::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  EXPECT_EQ(ctx->errorCode, 0u);
  std::vector<qa::ClearEngineCall> calls = qa::takeClearEngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  const uint32_t all = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  EXPECT_EQ(calls[0].bits, all);
  EXPECT_EQ(calls[0].attachmentMask, 1u << qa::SlotBackLeft);
  EXPECT_EQ(std::vector<int32_t>({calls[0].x, calls[0].y, calls[0].width, calls[0].height}),
            std::vector<int32_t>({0, 0, 40, 30}));
  EXPECT_EQ(std::memcmp(calls[0].value, color, 16), 0);
  EXPECT_EQ(calls[0].kind, uint32_t(qa::ClearValueFloat));

  // A scissor box of rows 4 to 9 is rows 20 to 25 of the surface;
  // glClearBuffer passes its values unclamped.
  qa::glEnable(GL_SCISSOR_TEST);
  qa::glScissor(5, 4, 10, 6);
  const float value[4] = {2.0f, -1.0f, 0.0f, 0.5f};
  qa::glClearBufferfv(GL_COLOR, 0, value);
  calls = qa::takeClearEngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bits, uint32_t(GL_COLOR_BUFFER_BIT));
  EXPECT_EQ(std::vector<int32_t>({calls[0].x, calls[0].y, calls[0].width, calls[0].height}),
            std::vector<int32_t>({5, 20, 10, 6}));
  EXPECT_EQ(std::memcmp(calls[0].value, value, 16), 0);

  // Nothing reaches the engine from a box outside the window, with every
  // channel masked, or outside GL_RENDER; glClearBuffer ignores the mode.
  qa::glScissor(50, 0, 10, 10);
  qa::glClear(GL_COLOR_BUFFER_BIT);
  qa::glScissor(0, 0, 40, 30);
  qa::glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  qa::glClear(GL_COLOR_BUFFER_BIT);
  qa::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  ctx->renderMode = 0x1C02;
  qa::glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(qa::takeClearEngineCalls().empty());
  qa::glClearBufferfv(GL_COLOR, 0, value);
  EXPECT_EQ(qa::takeClearEngineCalls().size(), 1u);
  ctx->renderMode = qa::kRenderModeRender;
  EXPECT_EQ(ctx->errorCode, 0u);

  // Neither form clears under rasterizer discard or a failed conditional
  // render; a scissor box at the end of the integers is empty, not an
  // overflow; inside glBegin/glEnd glClear is refused.
  qa::glScissor(0x7ffffffa, 0, 100, 10);
  qa::glClear(GL_COLOR_BUFFER_BIT);
  qa::glScissor(0, 0, 40, 30);
  qa::glEnable(GL_RASTERIZER_DISCARD);
  qa::glClear(GL_COLOR_BUFFER_BIT);
  qa::glClearBufferfv(GL_COLOR, 0, value);
  qa::glDisable(GL_RASTERIZER_DISCARD);
  ASSERT_NE(ctx->queryManager, nullptr);
  // A wait-mode query without a record counted nothing: the CPU test fails.
  qa::QueryObject countedNothing{};
  countedNothing.hw.init(GL_SAMPLES_PASSED, 0);
  ctx->queryManager->conditionalRenderQuery = &countedNothing;
  ctx->queryManager->conditionalRenderMode = GL_QUERY_WAIT;
  qa::glClear(GL_COLOR_BUFFER_BIT);
  qa::glClearBufferfv(GL_COLOR, 0, value);
  EXPECT_EQ(ctx->queryManager->conditionalRenderState, uint32_t(qa::kConditionalSkip));
  ctx->queryManager->conditionalRenderQuery = nullptr;
  ctx->queryManager->conditionalRenderState = qa::kConditionalRender;
  EXPECT_TRUE(qa::takeClearEngineCalls().empty());
  EXPECT_EQ(ctx->errorCode, 0u);
  ctx->flags |= qa::kContextFlagInsideBeginEnd;
  qa::glClear(GL_COLOR_BUFFER_BIT);
  ctx->flags &= ~qa::kContextFlagInsideBeginEnd;
  EXPECT_EQ(qa::takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_TRUE(qa::takeClearEngineCalls().empty());
  endBinding(handle, d);
}

// A framebuffer object is not flipped: the rectangle keeps GL's rows, and
// its colour attachment is the slot cleared.
TEST_P(DriDrawableTest, AFramebufferObjectClearKeepsItsRowsAndSlot) {
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1, 24, 8);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  GLuint framebuffer = 0, renderbuffer = 0;
  qa::glGenFramebuffers(1, &framebuffer);
  qa::glGenRenderbuffers(1, &renderbuffer);
  qa::glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  qa::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 8);
  qa::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  qa::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  ASSERT_EQ(qa::glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  qa::takeClearEngineCalls();
  qa::glEnable(GL_SCISSOR_TEST);
  qa::glScissor(1, 2, 3, 4);
  qa::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  EXPECT_EQ(ctx->errorCode, 0u);
  const std::vector<qa::ClearEngineCall> calls = qa::takeClearEngineCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].bits, uint32_t(GL_COLOR_BUFFER_BIT));
  EXPECT_EQ(calls[0].attachmentMask, 1u);
  EXPECT_EQ(std::vector<int32_t>({calls[0].x, calls[0].y, calls[0].width, calls[0].height}),
            std::vector<int32_t>({1, 2, 3, 4}));
  qa::glBindFramebuffer(GL_FRAMEBUFFER, 0);
  qa::glDeleteFramebuffers(1, &framebuffer);
  qa::glDeleteRenderbuffers(1, &renderbuffer);
  endBinding(handle, d);
}

// The accumulation buffer is cleared on the CPU after the pending work is
// submitted, each value turned into a 16-bit fixed-point component.
TEST_P(DriDrawableTest, AnAccumulationClearSubmitsThenFillsTheBuffer) {
  loader_.width = 8;
  loader_.height = 4;
  const FramebufferConfig c = withAccumulation(16);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  qa::WinsysDrawable& window = *d->glSide();
  ASSERT_TRUE(window.acquire(1u << qa::SlotAccumulation, qa::AccessWrite));
  const qa::WindowSurface* accum = window.getSlotSurface(qa::SlotAccumulation);
  std::memset(accum->cpuPointer, 0, size_t(accum->blockSize));
  window.release(qa::AccessWrite);
  ASSERT_TRUE(recordWork(ctx, 0x6b0));
  const size_t batches = kernel().submittedBatches().size();
  qa::glClearAccum(0.5f, -2.0f, 1.0f, 0.0f);
  qa::glEnable(GL_SCISSOR_TEST);
  qa::glScissor(2, 1, 3, 2);
  qa::glClear(0x0200);
  EXPECT_EQ(ctx->errorCode, 0u);
  EXPECT_EQ(kernel().submittedBatches().size(), batches + 1);
  ASSERT_TRUE(window.acquire(1u << qa::SlotAccumulation, qa::AccessRead));
  const int16_t expected[4] = {16384, -32767, 32767, 0};
  // GL rows 1 and 2 of 4 are surface rows 1 and 2 counted from the top.
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      int16_t pixel[4];
      std::memcpy(pixel, accum->cpuPointer + y * accum->pitch + x * 8, 8);
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(pixel[k], inside ? expected[k] : 0) << "pixel " << x << ", " << y << " component " << k;
    }
  window.release(qa::AccessRead);
  endBinding(handle, d);
}

// The window-system framebuffer carries access hooks as a user framebuffer
// does, and they run the drawable's protocol: an acquire through the
// framebuffer and one through the drawable nest on one count, the slot is
// mapped once, and only the last release ends its access.
TEST_P(DriDrawableTest, TheWindowFramebufferAcquiresThroughItsHooks) {
  loader_.width = 8;
  loader_.height = 4;
  const FramebufferConfig c = withAccumulation(16);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::WinsysDrawable& window = *d->glSide();
  qa::FramebufferState& state = window.framebuffer()->state;
  ASSERT_NE(state.access.acquire, nullptr);
  ASSERT_NE(state.access.release, nullptr);
  const uint32_t accumulation = 1u << qa::SlotAccumulation;
  ASSERT_TRUE(state.access.acquire(nullptr, state, accumulation, qa::kFramebufferAccessWrite));
  EXPECT_EQ(window.accessCount(), 1u);
  EXPECT_EQ(window.acquiredMask(), accumulation);
  const qa::WindowSurface* accum = window.getSlotSurface(qa::SlotAccumulation);
  uint8_t* const mapped = accum->cpuPointer;
  ASSERT_NE(mapped, nullptr);
  ASSERT_TRUE(window.acquire(accumulation, qa::AccessRead));
  EXPECT_EQ(window.accessCount(), 2u);
  EXPECT_EQ(accum->cpuPointer, mapped) << "mapped once";
  state.access.release(state, qa::kFramebufferAccessRead);
  EXPECT_EQ(window.accessCount(), 1u);
  EXPECT_EQ(accum->cpuPointer, mapped) << "the outer access goes on";
  window.release(qa::AccessWrite);
  EXPECT_EQ(window.accessCount(), 0u);
  EXPECT_EQ(window.acquiredMask(), 0u);
  EXPECT_EQ(accum->cpuPointer, nullptr);
  endBinding(handle, d);
}

// The CPU's access to a surface the hung GPU still writes waits within the
// GPU wait limit and fails: the acquire answers false, holds nothing, and
// leaves the lock free for the next acquire once the reset ended the batch.
TEST_P(DriDrawableTest, AHungMapFailsWithinTheWaitLimit) {
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1, 24, 8);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  qa::WinsysDrawable& window = *d->glSide();
  qa::KernelBuffer* depth = window.getSlotSurface(qa::SlotDepth)->buffer;
  ASSERT_NE(depth, nullptr);
  kernel().setGpuProgress(qa::sim::GpuProgress::OnWait);
  ASSERT_TRUE(recordWriteTo(ctx, depth));
  kernel().hangNextExecution();
  qa::dri::flushWithFlags(handle, d->handle(), 1, 3);

  const size_t before = kernel().waits().size();
  EXPECT_FALSE(window.acquire(1u << qa::SlotDepth, qa::AccessRead));
  EXPECT_EQ(window.acquiredMask(), 0u);
  const std::vector<qa::sim::WaitRecord> waits = kernel().waits();
  ASSERT_EQ(waits.size(), before + 1);
  EXPECT_EQ(waits.back().Handle, qa::getBufferHandle(*depth));
  EXPECT_EQ(waits.back().TimeoutNs, qa::GpuWaitTimeoutNs);
  EXPECT_EQ(waits.back().Result, EIO);

  ASSERT_TRUE(window.acquire(1u << qa::SlotDepth, qa::AccessRead)) << "the lock was left free";
  window.release(qa::AccessRead);
  endBinding(handle, d);
}

TEST(AccumulationClearValues, SixteenBitComponentsRoundToEven) {
  struct Case {
    float value;
    int16_t expected;
  };
  const Case cases[] = {
      {0.5f, 16384},  // 16383.5 to even
      {-2.0f, -32767}, {-1.0f, -32767}, {1.0f, 32767}, {7.0f, 32767}, {0.0f, 0}, {-0.25f, -8192},
  };
  for (const Case& k : cases) EXPECT_EQ(qa::accumulationClearValue(k.value), k.expected) << k.value;
}

// A presentation runs the post-process pass on the window before it
// submits. The pass cannot be set up here: the first presentation finds it
// failing and marks it, later ones skip it; either way the frame's work is
// submitted.
TEST_P(DriDrawableTest, AFailedPostProcessIsSkippedAndThePresentationStillFlushes) {
  struct Case {
    const char* what;
    uint32_t errorFlagsBefore;
    uint32_t errorFlagsAfter;
  };
  const Case cases[] = {
      {"the pass is tried and fails", 0, qa::kCmaaErrorFailed},
      {"the pass failed before", qa::kCmaaErrorFailed, qa::kCmaaErrorFailed},
  };
  qa::settingsBlock().values.OGL_enableCMAA = 1;
  const FramebufferConfig twice = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&twice);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  qa::settingsBlock().values.OGL_enableCMAA = 0;
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  ASSERT_NE(ctx->cmaaPostProcessOptional, nullptr) << "made with the post-process enabled";
  uint32_t marker = 0x6a0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ctx->cmaaPostProcessOptional->errorFlags = k.errorFlagsBefore;
    ASSERT_TRUE(recordWork(ctx, ++marker));
    const size_t batches = kernel().submittedBatches().size();
    qa::dri::flushDrawable(d->handle());
    EXPECT_EQ(ctx->cmaaPostProcessOptional->errorFlags, k.errorFlagsAfter);
    ASSERT_EQ(kernel().submittedBatches().size(), batches + 1);
    qa::sim::SubmittedBatch batch;
    ASSERT_TRUE(kernel().lastSubmittedBatch(batch));
    EXPECT_TRUE(carries(batch, marker));
  }
  EXPECT_EQ(ctx->errorCode, 0u);
  qa::dri::unbindContext(handle);
  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

/// Each multisample resolve the surface hooks logged, in order: a resolve
/// of a multisample surface into a target (target, multisample surface),
/// and the resolve of a tracked multisample buffer into the window's
/// colour buffer (null, multisample surface).
using Resolves = std::vector<std::pair<qa::RenderSurface*, qa::RenderSurface*>>;
Resolves loggedSampleResolves() {
  Resolves into;
  for (uint32_t i = 0; i < qa::surfaceHookCallCount(); ++i) {
    const qa::SurfaceHookRecord& call = qa::surfaceHookCall(i);
    if (call.call == qa::SurfaceHookCall::ResolveSurfaceSamples)
      into.emplace_back(call.surface, call.target);
    else if (call.call == qa::SurfaceHookCall::ResolveAttachmentSamples)
      into.emplace_back(nullptr, call.surface);
  }
  return into;
}

// The window shows its single-sampled back buffer: a presentation after
// rendering into a multisampled window resolves the multisample buffer
// into the back buffer first, once per rendered frame: through its storage
// into the back buffer on the storage path, through its tracking into the
// window's colour buffer on the tracked path. A single-sampled window has
// nothing to resolve.
TEST_P(DriDrawableTest, APresentationResolvesTheRenderedMultisampleBufferIntoTheBackBuffer) {
  struct Case {
    const char* what;
    FramebufferConfig c;
    bool resolves;
  };
  const Case cases[] = {
      {"multisampled", multisampled(4), true},
      {"single-sampled", config(qa::dri::RenderTypeRgba, 1, 24, 8), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BoundWindow w;
    ASSERT_NO_FATAL_FAILURE(bindWindow(&k.c, tracked() ? 1 : 0, w));
    DriDrawable* d = w.drawable;
    qa::FramebufferState& state = *w.state;
    qa::RenderSurface* back = state.slots[qa::SlotBackLeft];
    qa::RenderSurface* multisample = state.slots[qa::SlotMultisample];
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(multisample != nullptr, k.resolves);
    // A draw leaves the surfaces it wrote marked.
    for (qa::RenderSurface* written : {back, multisample})
      if (written) written->renderPending = 1;
    qa::clearSurfaceHookLog();
    qa::dri::flushDrawable(d->handle());
    Resolves expected;
    if (k.resolves)
      expected = tracked() ? Resolves{{nullptr, multisample}} : Resolves{{back, multisample}};
    EXPECT_EQ(loggedSampleResolves(), expected);
    if (multisample) {
      EXPECT_EQ(multisample->storage == nullptr, tracked());
    }
    if (multisample) {
      EXPECT_EQ(multisample->renderPending, 0);
    }
    qa::clearSurfaceHookLog();
    qa::dri::flushDrawable(d->handle());
    EXPECT_EQ(loggedSampleResolves(), Resolves{}) << "nothing rendered since";
    EXPECT_EQ(w.gl->errorCode, 0u);
    endBinding(w.context, d);
  }
}

// A change of a multisampled window's draw buffer resolves its rendering
// so far, then the multisample buffer into the new draw buffer 0: both
// through the multisample buffer's storage on the storage path; on the
// tracked path the rendering so far through its tracking. A repeated list
// changes nothing and resolves nothing.
TEST_P(DriDrawableTest, ADrawBufferChangeResolvesTheMultisampleBufferAroundIt) {
  const FramebufferConfig c = multisampled(4);
  BoundWindow w;
  ASSERT_NO_FATAL_FAILURE(bindWindow(&c, tracked() ? 1 : 0, w));
  qa::RenderSurface* front = w.state->slots[qa::SlotFrontLeft];
  qa::RenderSurface* multisample = w.state->slots[qa::SlotMultisample];
  ASSERT_TRUE(front && multisample);
  multisample->renderPending = 1;
  qa::clearSurfaceHookLog();
  qa::glDrawBuffer(GL_FRONT);
  EXPECT_EQ(qa::takeGlError(w.gl), GLenum(GL_NO_ERROR));
  const Resolves expected = {{tracked() ? nullptr : front, multisample}, {front, multisample}};
  EXPECT_EQ(loggedSampleResolves(), expected) << "the rendering so far, then into the new draw buffer";
  EXPECT_EQ(multisample->renderPending, 0);
  // The list GL_FRONT stored, given again by glDrawBuffers: nothing to
  // resolve around, though there is rendering since.
  multisample->renderPending = 1;
  qa::clearSurfaceHookLog();
  const GLenum frontLeft[1] = {GL_FRONT_LEFT};
  qa::glDrawBuffers(1, frontLeft);
  EXPECT_EQ(qa::takeGlError(w.gl), GLenum(GL_NO_ERROR));
  EXPECT_EQ(loggedSampleResolves(), Resolves{}) << "a repeated list";
  endBinding(w.context, w.drawable);
}

// A read of a multisampled window's buffers, and the flush that resolves
// the window for reading, first resolve the rendered multisample buffer,
// once per rendering. On the storage path it goes through its storage into
// the first buffer the read names, or into draw buffer 0 when it names only
// the multisample buffer, and the read waits for it; on the tracked path
// through its tracking into the window's colour buffer, and only the pixel
// operation waits (the read asks its tracking whether it is busy only when
// told to check).
TEST_P(DriDrawableTest, AReadResolvesTheRenderedMultisampleBufferFirst) {
  using Resolve = uint32_t (*)(qa::GlContext*, qa::FramebufferState&, uint32_t);
  struct Case {
    const char* what;
    Resolve resolve;
    uint32_t mask;
    uint32_t targetSlot;
    uint32_t trackedResult;
  };
  const Resolve forRead = [](qa::GlContext* ctx, qa::FramebufferState& state, uint32_t mask) {
    return qa::resolveFramebufferForRead(ctx, state, mask, false, false);
  };
  const Case cases[] = {
      {"read of the front buffer", forRead, 1u << qa::SlotFrontLeft, qa::SlotFrontLeft, 0},
      {"read of the multisample buffer", forRead, 1u << qa::SlotMultisample, qa::SlotBackLeft, 0},
      {"pixel operation on the front buffer", qa::resolveDefaultMultisampleForRead, 1u << qa::SlotFrontLeft,
       qa::SlotFrontLeft, 1},
      {"pixel operation on the multisample buffer", qa::resolveDefaultMultisampleForRead,
       1u << qa::SlotMultisample, qa::SlotBackLeft, 1},
  };
  const FramebufferConfig c = multisampled(4);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BoundWindow w;
    ASSERT_NO_FATAL_FAILURE(bindWindow(&c, tracked() ? 1 : 0, w));
    qa::GlContext* ctx = w.gl;
    qa::FramebufferState& state = *w.state;
    qa::RenderSurface* target = state.slots[k.targetSlot];
    qa::RenderSurface* multisample = state.slots[qa::SlotMultisample];
    ASSERT_TRUE(target && multisample);
    ASSERT_EQ(multisample->storage == nullptr, tracked());
    multisample->renderPending = 1;
    qa::clearSurfaceHookLog();
    EXPECT_EQ(k.resolve(ctx, state, k.mask), tracked() ? k.trackedResult : 1u);
    EXPECT_EQ(loggedSampleResolves(), (Resolves{{tracked() ? nullptr : target, multisample}}));
    EXPECT_EQ(multisample->renderPending, 0);
    qa::clearSurfaceHookLog();
    k.resolve(ctx, state, k.mask);
    EXPECT_EQ(loggedSampleResolves(), Resolves{}) << "nothing rendered since";
    EXPECT_EQ(ctx->errorCode, 0u);
    endBinding(w.context, w.drawable);
  }
}

// The first bind stores the window's rectangle as glViewport and glScissor
// would; the stores refuse a negative size and keep what they had.
TEST_P(DriDrawableTest, TheViewportAndScissorStoresRefuseNegativeSizes) {
  struct Case {
    int32_t x, y, width, height;
    GLenum error;
    std::vector<float> box;
  };
  const Case cases[] = {
      {10, 20, 30, 40, GL_NO_ERROR, {10, 20, 30, 40, 10, 20, 30, 40}},
      {-5, -6, 0, 0, GL_NO_ERROR, {-5, -6, 0, 0, -5, -6, 0, 0}},
      {1, 2, -1, 3, GL_INVALID_VALUE, {-5, -6, 0, 0, -5, -6, 0, 0}},
      {1, 2, 3, -1, GL_INVALID_VALUE, {-5, -6, 0, 0, -5, -6, 0, 0}},
  };
  loader_.width = 300;
  loader_.height = 200;
  const FramebufferConfig c = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* d = drawable(&c);
  ASSERT_NE(d, nullptr);
  DriContextHandle* handle = context();
  ASSERT_EQ(qa::dri::bindContext(handle, d->handle(), d->handle()), 1);
  qa::GlContext* ctx = qa::getCurrentGlContext();
  EXPECT_EQ(viewportAndScissor(ctx), (std::vector<float>{0, 0, 300, 200, 0, 0, 300, 200}));
  EXPECT_EQ(ctx->errorCode, 0u);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.x << " " << k.y << " " << k.width << " " << k.height);
    qa::storeViewport(ctx, k.x, k.y, k.width, k.height);
    EXPECT_EQ(ctx->errorCode, k.error);
    ctx->errorCode = 0;
    qa::storeScissor(ctx, k.x, k.y, k.width, k.height);
    EXPECT_EQ(ctx->errorCode, k.error);
    ctx->errorCode = 0;
    EXPECT_EQ(viewportAndScissor(ctx), k.box);
  }
  qa::dri::unbindContext(handle);
  qa::dri::destroyContext(handle);
  qa::dri::destroyDrawable(d->handle());
}

class ScreenFormats : public qa::test::SimulatedDevice {};

// A screen on product family 18 reads RGBA4 and RGB5_A1 through their own
// descriptors and the integer RGB layouts directly: screen creation has
// adjusted the process's format table before any context exists.
TEST_F(ScreenFormats, AFamily18ScreenAdjustsTheFormatTable) {
  qa::sim::SimulatedGpu gpu;
  gpu.DeviceId = 0x6B12;
  ASSERT_GE(openDevice(gpu), 0);
  const DriExtension* extensions[] = {&kDri2Loader.base, nullptr};
  const DriConfigHandle** configs = nullptr;
  DriScreenHandle* screen =
      qa::dri::createNewScreen2(0, Fd, extensions, nullptr, &configs, nullptr);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(reinterpret_cast<qa::dri::DriScreen*>(screen)->kernelDevice()->platform.eProductFamily,
            qa::PRODUCT_VARDOCK);
  const qa::FormatInfo* rgba4 = qa::lookupFormatInfo(80);
  EXPECT_EQ(rgba4->unpackView.descriptor, &qa::pixelFormatTable[167]);
  EXPECT_EQ(rgba4->unpackView.pathKind, 0u);
  EXPECT_EQ(rgba4->packView.shaderId, 39u);
  EXPECT_EQ(qa::lookupFormatInfo(318)->unpackView.descriptor, &qa::pixelFormatTable[169]);
  const qa::FormatInfo* signedRgb = qa::lookupFormatInfo(144);
  EXPECT_EQ(signedRgb->unpackView.descriptor, &qa::pixelFormatTable[113]);
  EXPECT_EQ(signedRgb->unpackView.widthScale, 1u);
  EXPECT_EQ(signedRgb->isIntegerType, 0u);
  qa::dri::destroyScreen(screen);
  closeDevice();
}

// --- The compute-API sharing table on a context's own objects ------------

class SharingTableInside : public DrawableFixture {
 protected:
  void SetUp() override {
    DrawableFixture::SetUp();
    if (HasFatalFailure()) return;
    window_ = drawable(&kConfig);
    ASSERT_NE(window_, nullptr);
    context_ = context();
    ASSERT_NE(context_, nullptr);
    ASSERT_EQ(qa::dri::bindContext(context_, window_->handle(), window_->handle()), 1);
    ctx_ = qa::getCurrentGlContext();
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override {
    if (context_) {
      qa::dri::unbindContext(context_);
      qa::dri::destroyContext(context_);
    }
    if (window_) qa::dri::destroyDrawable(window_->handle());
    DrawableFixture::TearDown();
  }

  template <typename Object>
  Object* object(qa::ObjectNameTable* table, GLuint name) {
    qa::NameTableLock lock(table);
    return static_cast<Object*>(qa::findObject(table, name));
  }
  GLuint renderbuffer(GLenum internalFormat) {
    GLuint name = 0;
    qa::glGenRenderbuffers(1, &name);
    qa::glBindRenderbuffer(GL_RENDERBUFFER, name);
    qa::glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, 16, 16);
    return name;
  }

  const FramebufferConfig kConfig = config(qa::dri::RenderTypeRgba, 1);
  DriDrawable* window_ = nullptr;
  DriContextHandle* context_ = nullptr;
  qa::GlContext* ctx_ = nullptr;
};

TEST_F(SharingTableInside, TheFlagReachesTheContextsAllocations) {
  for (uint8_t flag : {uint8_t(1), uint8_t(0)}) {
    EXPECT_TRUE(qa::setComputeSharingFlag(nullptr, nullptr, flag));
    EXPECT_EQ(ctx_->computeSharing, flag);
    EXPECT_EQ(qa::storeContextFor(ctx_).computeSharing, flag);
  }
}

// A store kept in system memory has no kernel buffer: descriptor 0, the
// data pointer and the size.
TEST_F(SharingTableInside, ASystemMemoryStoreGivesItsData) {
  GLuint name = 0;
  qa::glGenBuffers(1, &name);
  qa::glBindBuffer(GL_ARRAY_BUFFER, name);
  auto* buffer = object<qa::BufferObject>(ctx_->bufferTable, name);
  ASSERT_NE(buffer, nullptr);
  uint8_t data[40] = {};
  buffer->store.systemData = data;
  buffer->store.length = sizeof data;
  qa::BufferShareRecord share = {name, -7, nullptr, nullptr, 0, 99, 0};
  ASSERT_TRUE(qa::describeSharedBuffer(nullptr, nullptr, nullptr, &share));
  EXPECT_EQ(share.primeFd, 0);
  EXPECT_EQ(share.systemData, data);
  EXPECT_EQ(share.size, sizeof data);
  EXPECT_EQ(share.offset, 0u);
  buffer->store.systemData = nullptr;
  buffer->store.length = 0;
  qa::glDeleteBuffers(1, &name);
}

// glBegin is not reachable yet: the flag word is set as glBegin sets it.
TEST_F(SharingTableInside, EveryDescriptionFailsInsideBeginEnd) {
  GLuint buffer = 0;
  qa::glGenBuffers(1, &buffer);
  qa::glBindBuffer(GL_ARRAY_BUFFER, buffer);
  qa::glBufferData(GL_ARRAY_BUFFER, 32, nullptr, GL_STATIC_DRAW);
  const GLuint surface = renderbuffer(GL_RGBA8);
  GLuint texture = 0;
  qa::glGenTextures(1, &texture);
  qa::glBindTexture(GL_TEXTURE_2D, texture);
  qa::glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  ASSERT_EQ(qa::takeGlError(ctx_), GLenum(GL_NO_ERROR));

  qa::BufferShareRecord bufferShare = {buffer, -7, nullptr, nullptr, 0, 0, 0};
  qa::RenderbufferShareRecord surfaceShare = {};
  surfaceShare.name = surface;
  qa::SharedTextureDesc textureShare = {};
  textureShare.name = texture;
  const std::function<bool()> describe[] = {
      [&] { return qa::describeSharedBuffer(nullptr, nullptr, nullptr, &bufferShare); },
      [&] { return qa::describeSharedRenderbuffer(nullptr, nullptr, nullptr, &surfaceShare); },
      [&] { return qa::describeSharedTexture(nullptr, nullptr, nullptr, &textureShare); },
  };
  for (size_t slot = 0; slot < 3; ++slot) {
    ctx_->flags |= qa::kContextFlagInsideBeginEnd;
    EXPECT_FALSE(describe[slot]()) << slot + 1;
    ctx_->flags &= ~qa::kContextFlagInsideBeginEnd;
    EXPECT_EQ(qa::takeGlError(ctx_), GLenum(GL_INVALID_OPERATION)) << slot + 1;
    EXPECT_TRUE(describe[slot]()) << slot + 1;
    EXPECT_EQ(qa::takeGlError(ctx_), GLenum(GL_NO_ERROR)) << slot + 1;
  }
  qa::glDeleteTextures(1, &texture);
  qa::glDeleteRenderbuffers(1, &surface);
  qa::glDeleteBuffers(1, &buffer);
}

// Depth a draw rendered into a texture reaches the texture's storage before
// the runtime reads it, and a single-sampled storage is marked for it; a
// colour texture's rendered surfaces are left to the texture's own readers.
TEST_F(SharingTableInside, RenderedDepthReachesTheStorageBeforeTheTextureIsShared) {
  const struct {
    GLenum internalFormat, attachment;
    bool synced;
  } rows[] = {{GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, true}, {GL_RGBA8, GL_COLOR_ATTACHMENT0, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.internalFormat);
    GLuint texture = 0, framebuffer = 0;
    qa::glGenTextures(1, &texture);
    qa::glBindTexture(GL_TEXTURE_2D, texture);
    qa::glTexStorage2D(GL_TEXTURE_2D, 1, row.internalFormat, 16, 16);
    qa::glGenFramebuffers(1, &framebuffer);
    qa::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    qa::glFramebufferTexture2D(GL_FRAMEBUFFER, row.attachment, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(qa::takeGlError(ctx_), GLenum(GL_NO_ERROR));
    auto* object = this->object<qa::TextureObject>(ctx_->textureTable, texture);
    ASSERT_TRUE(object && object->storage);
    qa::RenderSurface* attached = nullptr;
    for (qa::RenderSurface* surface : ctx_->drawFramebuffer->state.slots)
      if (surface && surface->textureLink && surface->textureLink->texture == object)
        attached = surface;
    ASSERT_NE(attached, nullptr);
    // What a draw into the attachment records.
    qa::noteSurfaceRendered(attached);
    qa::TextureStorage& storage = *object->storage;
    ASSERT_EQ(storage.flags[qa::kStorageResolvePendingFlag], 1u);

    qa::SharedTextureDesc share = {};
    share.name = texture;
    EXPECT_TRUE(qa::describeSharedTexture(nullptr, nullptr, nullptr, &share));
    EXPECT_EQ(storage.flags[qa::kStorageResolvePendingFlag], row.synced ? 0u : 1u);
    EXPECT_EQ(storage.resolveSurfaces == nullptr, row.synced);
    EXPECT_EQ(storage.flags[qa::kStorageDepthSyncedFlag], row.synced ? 1u : 0u);
    qa::glBindFramebuffer(GL_FRAMEBUFFER, 0);
    qa::glDeleteFramebuffers(1, &framebuffer);
    qa::glDeleteTextures(1, &texture);
  }
}

// CPU access to a framebuffer object made while the context draws to a
// window: nested acquires map each slot once and need as many releases,
// the last of which ends the mappings; an acquire that cannot map a slot
// leaves nothing mapped, no access counted and the lock free.
/// A context current on a window, as the sharing-table tests have it.
class FramebufferObjectAccess : public SharingTableInside {};

TEST_F(FramebufferObjectAccess, NestedAcquiresMapOnceAndAFailedAcquireLeavesNothing) {
  GLuint framebuffer = 0;
  const GLuint colour = renderbuffer(GL_RGBA8), depth = renderbuffer(GL_DEPTH_COMPONENT24);
  GLuint unallocated = 0;
  qa::glGenRenderbuffers(1, &unallocated);
  qa::glBindRenderbuffer(GL_RENDERBUFFER, unallocated);
  qa::glGenFramebuffers(1, &framebuffer);
  qa::glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  qa::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  qa::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  qa::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, unallocated);
  ASSERT_EQ(qa::takeGlError(ctx_), GLenum(GL_NO_ERROR));
  qa::FramebufferState& state = ctx_->drawFramebuffer->state;
  ASSERT_EQ(state.access.acquire, &qa::userFramebufferAcquire);
  ASSERT_EQ(state.access.release, &qa::windowRelease);
  uint32_t colourSlot = 32, depthSlot = 32, emptySlot = 32;
  for (uint32_t slot = 0; slot < qa::kFramebufferSlotCount; ++slot) {
    const qa::RenderSurface* surface = state.slots[slot];
    if (!surface) continue;
    const GLuint name = surface->renderbufferName;
    (name == colour ? colourSlot : name == depth ? depthSlot : emptySlot) = slot;
  }
  ASSERT_TRUE(colourSlot < 32 && depthSlot < 32 && emptySlot < 32);
  const uint32_t mask = 1u << colourSlot | 1u << depthSlot;
  auto mapped = [&](uint32_t slot) { return state.slots[slot]->mappedPointer != nullptr; };
  auto lockFree = [&] {
    bool free = false;
    std::thread([&] {
      free = pthread_mutex_trylock(&state.access.lock) == 0;
      if (free) pthread_mutex_unlock(&state.access.lock);
    }).join();
    return free;
  };

  const uint32_t callsBefore = qa::surfaceHookCallCount();
  ASSERT_TRUE(state.access.acquire(nullptr, state, mask, qa::kFramebufferAccessRead));
  EXPECT_EQ(qa::surfaceHookCallCount() - callsBefore, 2u) << "one map per slot";
  EXPECT_TRUE(mapped(colourSlot) && mapped(depthSlot));
  EXPECT_EQ(state.access.acquiredMask, mask);
  ASSERT_TRUE(state.access.acquire(nullptr, state, mask, qa::kFramebufferAccessRead));
  EXPECT_EQ(qa::surfaceHookCallCount() - callsBefore, 2u) << "the nested acquire maps nothing again";
  EXPECT_EQ(state.access.count, 2);
  EXPECT_FALSE(lockFree());
  state.access.release(state, qa::kFramebufferAccessRead);
  EXPECT_EQ(state.access.count, 1);
  EXPECT_TRUE(mapped(colourSlot) && mapped(depthSlot)) << "an inner release ends nothing";
  EXPECT_FALSE(lockFree());
  state.access.release(state, qa::kFramebufferAccessRead);
  EXPECT_EQ(state.access.count, 0);
  EXPECT_EQ(state.access.acquiredMask, 0u);
  EXPECT_FALSE(mapped(colourSlot) || mapped(depthSlot)) << "the last release ends both";
  EXPECT_TRUE(lockFree());

  // The renderbuffer without storage cannot be mapped.
  EXPECT_FALSE(state.access.acquire(nullptr, state, mask | 1u << emptySlot, qa::kFramebufferAccessWrite));
  EXPECT_EQ(state.access.count, 0);
  EXPECT_EQ(state.access.acquiredMask, 0u);
  EXPECT_FALSE(mapped(colourSlot) || mapped(depthSlot));
  EXPECT_TRUE(lockFree());

  qa::glBindFramebuffer(GL_FRAMEBUFFER, 0);
  qa::glDeleteFramebuffers(1, &framebuffer);
  const GLuint names[] = {colour, depth, unallocated};
  qa::glDeleteRenderbuffers(3, names);
}

// A surface layout the runtime does not know is answered 199; a known one
// by its hardware format.
TEST_F(SharingTableInside, ARenderbufferOfNoKnownFormatAnswers199) {
  const GLuint name = renderbuffer(GL_RGBA16F);
  ASSERT_EQ(qa::takeGlError(ctx_), GLenum(GL_NO_ERROR));
  auto* surface = object<qa::Renderbuffer>(ctx_->renderbufferTable, name);
  // A colour image is tracked: the surface's own format is what it stores.
  ASSERT_TRUE(surface && surface->mainSurface && surface->mainSurface->auxSurfRes);
  qa::RenderSurface& main = *surface->mainSurface;
  const qa::PixelFormatDescriptor* stored = main.format;
  qa::RenderbufferShareRecord share = {};
  share.name = name;
  ASSERT_TRUE(qa::describeSharedRenderbuffer(nullptr, nullptr, nullptr, &share));
  EXPECT_NE(share.hardwareFormat, 199u);
  const qa::PixelFormatDescriptor* noLayout =
      qa::pixelFormat(qa::PixelFormatRow::StencilPlaneDepth24Stencil8);
  ASSERT_EQ(noLayout->formatId, qa::kNoPixelFormatId);
  main.format = noLayout;
  share.hardwareFormat = 0;
  EXPECT_TRUE(qa::describeSharedRenderbuffer(nullptr, nullptr, nullptr, &share));
  EXPECT_EQ(share.hardwareFormat, 199u);
  main.format = stored;
  qa::glDeleteRenderbuffers(1, &name);
}

// A texture that is the target of an EGL image carries the image's handle
// and is never handed to the runtime.
TEST_F(SharingTableInside, AnEglImageTextureIsRefused) {
  GLuint name = 0;
  qa::glGenTextures(1, &name);
  qa::glBindTexture(GL_TEXTURE_2D, name);
  qa::glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 4, 4);
  auto* texture = object<qa::TextureObject>(ctx_->textureTable, name);
  ASSERT_NE(texture, nullptr);
  const struct {
    uint32_t handle, kind;
    bool shared;
  } rows[] = {{0, 0, true}, {5, 0, false}, {0, 1, false}, {7, 1, false}};
  for (const auto& row : rows) {
    texture->eglImageWords[0] = row.handle;
    texture->eglImageWords[1] = row.kind;
    qa::SharedTextureDesc share = {};
    share.name = name;
    EXPECT_EQ(qa::describeSharedTexture(nullptr, nullptr, nullptr, &share), row.shared)
        << row.handle << " " << row.kind;
  }
  texture->eglImageWords[0] = texture->eglImageWords[1] = 0;
  EXPECT_EQ(qa::takeGlError(ctx_), GLenum(GL_NO_ERROR));
  qa::glDeleteTextures(1, &name);
}

}  // namespace
