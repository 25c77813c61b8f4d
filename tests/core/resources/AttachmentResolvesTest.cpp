// The resolve points of framebuffer attachments on hand-made framebuffer
// states: which storage operation, sample resolve or tracking event each
// resolve sends for the slots it is given, what the settings that switch
// them change, the present event of every layout, the clipping of read
// rectangles, and the texture list two threads resolve into at once.
#include "../context/CurrentContextFixture.h"
#include "tests/support/SettingRestore.h"

#include "core/context/DrawableBinding.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"
#include "tests/support/EngineCallLogs.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/SurfaceStorageHooks.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "tests/support/SurfResSampleModes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace qa {
namespace {

using test::SettingRestore;

/// Surfaces owned by the test: with a storage of a kind, or tracked by a
/// SurfRes of their own.
class SurfacePool {
public:
  ~SurfacePool() {
    for (RenderSurface* surface : surfaces) destroyRenderSurface(surface);
  }
  RenderSurface* withStorage(uint32_t kind) {
    RenderSurface* surface = createRenderbufferSurface(nullptr, 0, false);
    EXPECT_TRUE(surface && createSurfaceStorage(surface, kind));
    surfaces.push_back(surface);
    return surface;
  }
  RenderSurface* tracked(int32_t path = -1) {
    RenderSurface* surface = createRenderbufferSurface(nullptr, 0, true);
    trackings.push_back(std::make_unique<SurfRes>());
    trackings.back()->path = path;
    surface->auxSurfRes = trackings.back().get();
    surfaces.push_back(surface);
    return surface;
  }

private:
  std::vector<RenderSurface*> surfaces;
  std::vector<std::unique_ptr<SurfRes>> trackings;
};

uint32_t attachmentResolvesCallsOf(SurfaceHookCall call) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < surfaceHookCallCount(); ++i)
    if (surfaceHookCall(i).call == call) ++count;
  return count;
}

/// The events a tracking received, mode switches left out.
std::vector<uint32_t> eventsOf(const SurfRes& tracking) {
  std::vector<uint32_t> events;
  for (uint32_t i = 0; i < tracking.logCount && i < kSurfResLogCapacity; ++i)
    if (tracking.log[i].event != kSurfResModeSwitch) events.push_back(tracking.log[i].event);
  return events;
}

void place(FramebufferState& state, int32_t slot, RenderSurface* surface) {
  state.slots[slot] = surface;
  state.attachmentMask |= 1u << slot;
}

class AttachmentResolvesTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    state.samples = 1;
    clearSurfaceHookLog();
    clearImageCopyLog();
  }

  GlContext* ctx = nullptr;
  FramebufferState state{};
  SurfacePool pool;
  SettingRestore restoreForce{settings().OGL_forceResolve};
  SettingRestore restoreDisable{settings().OGL_disableResolveMask};
  SettingRestore restorePath{settings().OGL_surfResPathDefaultFbo};
  SettingRestore restoreNonShared{settings().OGL_enableNonSharedMSAADefaultFbo};
  SettingRestore restoreLossless{settings().OGL_exclusivePresentsLosslessCompression};
  SettingRestore restoreAsyncFlip{settings().OGL_exclusivePresentsLosslessCompressionOnAsyncFlip};
};

// Single-sampled colour storages resolve when they have pending rendering
// (or the setting forces it), unless bit 8 of the disable mask is set.
TEST_F(AttachmentResolvesTest, SingleSampledColourResolvesFollowPendingRenderingAndTheMask) {
  struct Case {
    const char* what;
    int disableMask;
    int force;
    uint8_t pending;
    bool resolved;
  } cases[] = {
      {"pending", 0, 0, 1, true},
      {"nothing pending", 0, 0, 0, false},
      {"forced", 0, 1, 0, true},
      {"mask bit 8", 8, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FramebufferState fb{};
    fb.samples = 1;
    RenderSurface* colour = pool.withStorage(kStorageRenderbufferColor);
    place(fb, 2, colour);
    colour->renderPending = c.pending;
    settings().OGL_disableResolveMask = c.disableMask;
    settings().OGL_forceResolve = c.force;
    clearSurfaceHookLog();
    resolveFramebufferAttachments(ctx, fb, 1u << 2);
    EXPECT_EQ(colour->renderPending, c.resolved ? 0 : c.pending);
    EXPECT_EQ(attachmentResolvesCallsOf(SurfaceHookCall::ResolveColorAuxInPlace), c.resolved ? 1u : 0u);
    // A slot outside the mask is never resolved.
    colour->renderPending = 1;
    clearSurfaceHookLog();
    resolveFramebufferAttachments(ctx, fb, 1u << 3);
    EXPECT_EQ(surfaceHookCallCount(), 0u);
  }
}

// With colour slots 1 and 4 selected, a multisampled window-system
// framebuffer resolves its slot-14 buffer into slot 1 only.
TEST_F(AttachmentResolvesTest, AMultisampledWindowResolvesThroughTheFirstSelectedSlot) {
  settings().OGL_surfResPathDefaultFbo = 0;
  state.samples = 4;
  RenderSurface* multisample = pool.withStorage(kStorageWindowMultisampleColor);
  RenderSurface* backLeft = pool.withStorage(kStorageRenderbufferColor);
  RenderSurface* backRight = pool.withStorage(kStorageRenderbufferColor);
  place(state, 14, multisample);
  place(state, 1, backLeft);
  place(state, 4, backRight);
  multisample->renderPending = 1;
  resolveFramebufferAttachments(ctx, state, (1u << 1) | (1u << 4));
  ASSERT_EQ(attachmentResolvesCallsOf(SurfaceHookCall::ResolveSurfaceSamples), 1u);
  EXPECT_EQ(surfaceHookCall(0).surface, backLeft);
  EXPECT_EQ(surfaceHookCall(0).target, multisample);
  EXPECT_EQ(multisample->renderPending, 0);
  clearSurfaceHookLog();
  resolveFramebufferAttachments(ctx, state, (1u << 1) | (1u << 4));
  EXPECT_EQ(attachmentResolvesCallsOf(SurfaceHookCall::ResolveSurfaceSamples), 0u) << "nothing pending any more";
}

// A CPU read of a multisampled window-system framebuffer resolves slot 14
// only with pending rendering or OGL_forceResolve; without a busy
// allocation it reports nothing to wait for.
TEST_F(AttachmentResolvesTest, AWindowReadResolvesSlotFourteenOnlyWhenRendered) {
  state.samples = 4;
  RenderSurface* multisample = pool.tracked(4);
  place(state, 14, multisample);
  struct Case {
    uint8_t pending;
    int force;
    bool checkBusy;
    bool resolved;
  } cases[] = {{0, 0, false, false}, {1, 0, false, true}, {0, 1, true, true}, {1, 0, true, true}};
  for (const Case& c : cases) {
    multisample->renderPending = c.pending;
    settings().OGL_forceResolve = c.force;
    clearSurfaceHookLog();
    EXPECT_EQ(resolveFramebufferForRead(ctx, state, 1u << 14, false, c.checkBusy), 0u);
    EXPECT_EQ(attachmentResolvesCallsOf(SurfaceHookCall::ResolveAttachmentSamples), c.resolved ? 1u : 0u)
        << int(c.pending) << c.force;
    EXPECT_EQ(multisample->renderPending, 0);
  }
  settings().OGL_forceResolve = 0;
  multisample->renderPending = 1;
  settings().OGL_enableNonSharedMSAADefaultFbo = 1;
  clearSurfaceHookLog();
  resolveFramebufferForRead(ctx, state, 1u << 14, false, false);
  EXPECT_EQ(surfaceHookCallCount(), 0u) << "non-shared multisample buffers are not resolved for reads";
  EXPECT_EQ(resolveDefaultMultisampleForRead(ctx, state, 1u << 14), 1u);
  EXPECT_EQ(resolveDefaultMultisampleForRead(ctx, state, 1u << 14), 0u) << "resolved already";
}

// The other slots of a read: tracked surfaces are told of a read-write
// access, storage-backed ones resolve only when asked to, and then the
// caller is told to wait.
TEST_F(AttachmentResolvesTest, AReadNotifiesTrackedSurfacesAndResolvesStoragesWhenAsked) {
  RenderSurface* tracked = pool.tracked();
  RenderSurface* modeless = pool.tracked();
  RenderSurface* stored = pool.withStorage(kStorageRenderbufferColor);
  place(state, 0, tracked);
  place(state, 1, stored);
  place(state, 2, modeless);
  tracked->auxSurfRes->accessMode = 1;
  stored->renderPending = 1;
  EXPECT_EQ(resolveFramebufferForRead(ctx, state, 0x7, false, false), 0u);
  EXPECT_EQ(eventsOf(*tracked->auxSurfRes), std::vector<uint32_t>{kSurfResReadWrite});
  EXPECT_EQ(tracked->auxSurfRes->accessMode, 2u) << "linear access without GL_FRAMEBUFFER_SRGB";
  EXPECT_EQ(modeless->auxSurfRes->accessMode, 0u) << "a tracking without an access mode keeps none";
  EXPECT_EQ(stored->renderPending, 1);
  EXPECT_EQ(resolveFramebufferForRead(ctx, state, 0x3, true, false), 1u);
  EXPECT_EQ(stored->renderPending, 0);

  // The colour-read preparation sends a read with its flag instead.
  tracked->auxSurfRes->logCount = 0;
  stored->renderPending = 1;
  EXPECT_EQ(prepareColorAttachmentSurfaces(ctx, state, 0x3, 1, false), 0u);
  EXPECT_EQ(eventsOf(*tracked->auxSurfRes), std::vector<uint32_t>{kSurfResRead});
  EXPECT_EQ(tracked->auxSurfRes->log[tracked->auxSurfRes->logCount - 1].argument, 1u);
  EXPECT_EQ(stored->renderPending, 1);
}

// The colour copy callback does nothing with bit 4 of the disable mask;
// otherwise it blits the surface onto itself, reading the second
// allocation when it prepares.
TEST_F(AttachmentResolvesTest, CopyCallbacksBlitUnlessTheirMaskBitIsSet) {
  RenderSurface* surface = pool.withStorage(kStorageRenderbufferColor);
  surface->width = 16;
  surface->height = 8;
  // The context has no hardware half: a callback that blits reports the
  // blit it could not write (12), one switched off succeeds untried.
  constexpr int kNotWritten = 12;
  settings().OGL_disableResolveMask = 4;
  EXPECT_EQ(resolveColorStorageInPlace(ctx, surface, 1), 0);
  EXPECT_EQ(resolveDepthRenderbufferInPlace(ctx, surface, 1), kNotWritten) << "bit 4 is the colour callback's only";
  settings().OGL_disableResolveMask = 2;
  EXPECT_EQ(resolveDepthRenderbufferInPlace(ctx, surface, 1), 0);
  EXPECT_EQ(resolveColorStorageInPlace(ctx, surface, 0), kNotWritten);
}

// Presentation: the event each layout type, present mode and setting
// chooses for the back buffer, and none for an untracked one.
TEST_F(AttachmentResolvesTest, PresentSendsTheEventTheLayoutChooses) {
  constexpr uint32_t kNone = 0;
  struct Case {
    const char* what;
    uint32_t layoutType;
    uint32_t presentMode;
    bool allocation;
    uint32_t allocationMode;
    uint32_t cachedSampleMode;
    uint32_t auxSampleMode;
    int nonShared;
    uint32_t samples;
    int lossless;
    int asyncFlip;
    uint32_t event;
  } cases[] = {
      {"layout 0, mode 1", 0, 0, true, 1, 0, 0, -1, 1, 1, -1, kSurfResPresent},
      {"layout 0, mode 2", 0, 0, true, 2, 0, 0, -1, 1, 1, -1, kSurfResSampleWithoutAux},
      {"layout 0, mode 3, cached 3", 0, 0, true, 3, 3, 0, -1, 1, 1, -1, kSurfResSampleWithAux},
      {"layout 0, mode 3, cached 4", 0, 0, true, 3, 4, 0, -1, 1, 1, -1, kSurfResSampleWithoutAux},
      {"layout 0, no allocation, asked 1", 0, 0, false, 0, 0, 1, -1, 1, 1, -1, kSurfResSampleWithAux},
      {"layout 0, mode 7, asked 2", 0, 0, true, 7, 0, 2, -1, 1, 1, -1, kSurfResSampleWithoutAux},
      {"layout 0, non-shared multisample", 0, 0, true, 0, 0, 0, 1, 4, 1, -1, kSurfResPresent},
      {"layout 1, not exclusive", 1, 1, true, 2, 0, 0, -1, 1, 2, -1, kSurfResPresent},
      {"layout 1, exclusive, setting 0", 1, 2, true, 2, 0, 0, -1, 1, 0, -1, kSurfResPresent},
      {"layout 1, exclusive, setting 1 without the feature", 1, 2, true, 2, 0, 0, -1, 1, 1, -1, kSurfResPresent},
      {"layout 1, exclusive, setting 2, mode 2", 1, 2, true, 2, 0, 0, -1, 1, 2, -1, kSurfResSampleWithoutAux},
      {"layout 1, exclusive, setting 2, mode 1", 1, 2, true, 1, 0, 0, -1, 1, 2, 0, kSurfResPresent},
      {"layout 1, exclusive, setting 2, mode 0", 1, 2, true, 0, 0, 0, -1, 1, 2, -1, kSurfResSampleWithoutAux},
      {"layout 1, exclusive, setting 2, mode 3", 1, 2, true, 3, 3, 0, -1, 1, 2, -1, kSurfResSampleWithAux},
      {"layout 1, exclusive, setting 2, mode 4", 1, 2, true, 4, 0, 0, -1, 1, 2, -1, kNone},
      {"layout 1, non-shared multisample", 1, 2, true, 2, 0, 0, 1, 4, 2, -1, kSurfResPresent},
      {"layout 2", 2, 0, true, 1, 0, 0, -1, 1, 1, -1, kNone},
  };
  LinearBufferResource allocation;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FramebufferState fb{};
    fb.samples = c.samples;
    RenderSurface* back = pool.tracked();
    place(fb, 1, back);
    SurfRes& tracking = *back->auxSurfRes;
    tracking.layoutType = c.layoutType;
    tracking.presentMode = c.presentMode;
    tracking.binding.primary = c.allocation ? &allocation : nullptr;
    tracking.binding.allocationPresentMode = c.allocationMode;
    tracking.cachedSampleMode = c.cachedSampleMode;
    test::setSampleAnswer(tracking, c.auxSampleMode);
    settings().OGL_enableNonSharedMSAADefaultFbo = c.nonShared;
    settings().OGL_exclusivePresentsLosslessCompression = c.lossless;
    settings().OGL_exclusivePresentsLosslessCompressionOnAsyncFlip = c.asyncFlip;
    resolveFramebufferForPresent(ctx, fb);
    const std::vector<uint32_t> expected = c.event == kNone ? std::vector<uint32_t>{} : std::vector<uint32_t>{c.event};
    EXPECT_EQ(eventsOf(tracking), expected);
  }
}

// An exclusive present that may keep compression asks the draw drawable's
// loader side when the async-flip setting is 0: a refusal sends the back
// buffer as it is; any other setting value never asks.
TEST_F(AttachmentResolvesTest, AnExclusivePresentAsksTheDrawableOnlyWithoutAsyncFlips) {
  const DrawableBindingHooks saved = drawableBindingHooks();
  DrawableBindingHooks hooks = saved;
  static int asked;
  static bool allows;
  hooks.allowsCompressedPresent = [](WinsysDrawable*) {
    ++asked;
    return allows;
  };
  setDrawableBindingHooks(hooks);
  alignas(8) unsigned char drawableStandIn[8] = {};
  WinsysDrawable* const savedDrawable = ctx->drawDrawable;
  ctx->drawDrawable = reinterpret_cast<WinsysDrawable*>(drawableStandIn);
  struct Case {
    bool allows;
    int asyncFlip;
    int asked;
    uint32_t event;
  } cases[] = {
      {false, 0, 1, kSurfResPresent},
      {true, 0, 1, kSurfResSampleWithoutAux},
      {false, -1, 0, kSurfResSampleWithoutAux},
      {false, 1, 0, kSurfResSampleWithoutAux},
  };
  LinearBufferResource allocation;
  settings().OGL_exclusivePresentsLosslessCompression = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.allows << " " << c.asyncFlip);
    asked = 0;
    allows = c.allows;
    settings().OGL_exclusivePresentsLosslessCompressionOnAsyncFlip = c.asyncFlip;
    FramebufferState fb{};
    fb.samples = 1;
    RenderSurface* back = pool.tracked();
    place(fb, 1, back);
    SurfRes& tracking = *back->auxSurfRes;
    tracking.layoutType = 1;
    tracking.presentMode = 2;
    tracking.binding.primary = &allocation;
    tracking.binding.allocationPresentMode = 2;
    resolveFramebufferForPresent(ctx, fb);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(eventsOf(tracking), std::vector<uint32_t>{c.event});
  }
  ctx->drawDrawable = savedDrawable;
  setDrawableBindingHooks(saved);
}

// Presenting a back buffer without tracking sends nothing and still
// reaches the right back buffer; a multisampled window resolves slot 14
// first when it has pending rendering.
TEST_F(AttachmentResolvesTest, PresentResolvesSlotFourteenAndSkipsUntrackedBuffers) {
  state.samples = 4;
  RenderSurface* multisample = pool.tracked(4);
  RenderSurface* backLeft = pool.withStorage(kStorageRenderbufferColor);
  RenderSurface* backRight = pool.tracked();
  place(state, 14, multisample);
  place(state, 1, backLeft);
  place(state, 4, backRight);
  backRight->auxSurfRes->binding.allocationPresentMode = 1;
  multisample->renderPending = 1;
  resolveFramebufferForPresent(ctx, state);
  EXPECT_EQ(attachmentResolvesCallsOf(SurfaceHookCall::ResolveAttachmentSamples), 1u);
  EXPECT_EQ(multisample->renderPending, 0);
  EXPECT_TRUE(eventsOf(*multisample->auxSurfRes).empty());
  EXPECT_EQ(eventsOf(*backRight->auxSurfRes), std::vector<uint32_t>{kSurfResSampleWithoutAux})
      << "mode 1 of a missing allocation reads as unsaid: sampled, as the tracking answers";
}

// After a window-system flush: slot 14 is resolved into draw buffer 0's
// surface and tracked surfaces that want it are told of the overwrite.
TEST_F(AttachmentResolvesTest, WindowFlushResolvesIntoDrawBufferZero) {
  state.samples = 4;
  RenderSurface* multisample = pool.tracked(4);
  RenderSurface* overwritten = pool.tracked();
  RenderSurface* stored = pool.withStorage(kStorageRenderbufferColor);
  place(state, 14, multisample);
  place(state, 2, overwritten);
  place(state, 3, stored);
  const uint32_t wanted = 1u << (kSurfResOverwrite - 2);
  overwritten->eventMask = &wanted;
  EXPECT_EQ(resolveFramebufferColorSurfaces(ctx, state, 0x400c), 0x8u);
  EXPECT_EQ(eventsOf(*overwritten->auxSurfRes), std::vector<uint32_t>{kSurfResOverwrite});
  // The depth preparation that follows runs only when it is due.
  RenderSurface* depth = pool.withStorage(kStorageRenderbufferDepth);
  place(state, kDepthSlot, depth);
  finishMultisampleFramebuffer(ctx, state, 1u << kDepthSlot);
  EXPECT_EQ(depth->preparePending, 0);
  depth->preparePending = 1;
  finishMultisampleFramebuffer(ctx, state, 1u << kStencilSlot);
  EXPECT_EQ(depth->preparePending, 1) << "the depth slot is not in the mask";
  finishMultisampleFramebuffer(ctx, state, 1u << kDepthSlot);
  EXPECT_EQ(depth->preparePending, 0);
}

// Ending the CPU mapping of a renderbuffer colour surface of a
// multisampled window resolves the window's multisample buffer into it
// first; a read-only mapping and a surface without a separate allocation
// resolve nothing.
TEST_F(AttachmentResolvesTest, UnmappingAColourSurfaceResolvesSlotFourteenIntoIt) {
  state.samples = 4;
  RenderSurface* multisample = pool.withStorage(kStorageWindowMultisampleColor);
  RenderSurface* colour = pool.withStorage(kStorageRenderbufferColor);
  place(state, 14, multisample);
  place(state, 1, colour);
  EXPECT_EQ(unmapRenderSurface(ctx, state, colour, 0), 0);
  EXPECT_EQ(surfaceHookCallCount(), 0u) << "no separate allocation";
  ASSERT_TRUE(colour->storage->reallocateState(false));
  LinearBufferResource separate;
  colour->storage->getState()->copyResource = &separate;
  EXPECT_EQ(unmapRenderSurface(ctx, state, colour, 1), 0);
  EXPECT_EQ(surfaceHookCallCount(), 0u) << "read-only";
  // The resolve runs; without a hardware half its blit is not written and
  // the unmapping reports the failed resolve.
  EXPECT_EQ(unmapRenderSurface(ctx, state, colour, 0), 12);
  ASSERT_EQ(attachmentResolvesCallsOf(SurfaceHookCall::ResolveSurfaceSamples), 1u);
  EXPECT_EQ(surfaceHookCall(0).surface, colour);
  EXPECT_EQ(surfaceHookCall(0).target, multisample);
  colour->storage->getState()->copyResource = nullptr;
  void* pointer = nullptr;
  EXPECT_EQ(mapRenderSurface(colour, &pointer, nullptr), 1) << "no allocation to map";

  // A tracked surface is told of the overwrite only when it wants it.
  RenderSurface* tracked = pool.tracked();
  EXPECT_EQ(unmapRenderSurface(ctx, state, tracked, 0), 0);
  EXPECT_TRUE(eventsOf(*tracked->auxSurfRes).empty());
  const uint32_t wanted = 1u << (kSurfResOverwrite - 2);
  tracked->eventMask = &wanted;
  EXPECT_EQ(unmapRenderSurface(ctx, state, tracked, 0), 0);
  EXPECT_EQ(eventsOf(*tracked->auxSurfRes), std::vector<uint32_t>{kSurfResOverwrite});
}

TEST(ReadRectangleClip, ClipsToTheFramebufferAndSaysWhatChanged) {
  FramebufferState state{};
  state.width = 100;
  state.height = 50;
  struct Case {
    ReadRect in;
    ReadRect out;
    uint32_t result;
  } cases[] = {
      {{-5, 10, 20, 60}, {0, 10, 20, 50}, 1},
      {{0, 0, 100, 50}, {0, 0, 100, 50}, 0},
      {{120, 0, 130, 10}, {120, 0, 100, 10}, 2},
      {{10, -20, 30, -1}, {10, 0, 30, -1}, 2},
      {{-2147483647 - 1, 0, 2147483647, 50}, {0, 0, 100, 50}, 1},
  };
  for (const Case& c : cases) {
    ReadRect out{};
    EXPECT_EQ(clipReadRectToFramebuffer(state, c.in, out), c.result);
    EXPECT_EQ(out.x0, c.out.x0);
    EXPECT_EQ(out.y0, c.out.y0);
    EXPECT_EQ(out.x1, c.out.x1);
    EXPECT_EQ(out.y1, c.out.y1);
  }
}

// Contexts on two threads resolve their own surfaces of one shared texture
// at once: the texture's list of surfaces with pending rendering is changed
// under its lock and ends empty, every node accounted for.
TEST(SharedTextureResolves, TwoThreadsKeepThePendingListWhole) {
  TextureStorage textureStorage{};
  auto texture = std::make_unique<TextureObject>();
  texture->storage = &textureStorage;
  constexpr int kSurfacesPerThread = 64;
  auto resolveMany = [&]() {
    SurfacePool pool;
    std::vector<RenderSurface*> surfaces;
    for (int i = 0; i < kSurfacesPerThread; ++i) {
      RenderSurface* surface = pool.withStorage(kStorageTextureColor);
      auto* link = static_cast<TextureAttachment*>(std::calloc(1, sizeof(TextureAttachment)));
      link->texture = texture.get();
      surface->textureLink = link;
      surface->isTexture = 1;
      surfaces.push_back(surface);
    }
    for (int round = 0; round < 8; ++round) {
      for (RenderSurface* surface : surfaces) {
        noteSurfaceRendered(surface);
        surface->renderPending = 1;
      }
      for (RenderSurface* surface : surfaces) {
        FramebufferState fb{};
        fb.samples = 1;
        place(fb, 0, surface);
        resolveFramebufferAttachments(nullptr, fb, 1u);
        EXPECT_EQ(surface->inResolveList, 0);
      }
    }
  };
  std::thread other(resolveMany);
  resolveMany();
  other.join();
  EXPECT_EQ(textureStorage.resolveSurfaces, nullptr);
  EXPECT_EQ(textureStorage.flags[kStorageResolvePendingFlag], 0);
}

} // namespace
} // namespace qa
