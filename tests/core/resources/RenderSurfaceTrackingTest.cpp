// Render surfaces on the tracked path, on a current context whose surface
// memory is the fake one: a renderbuffer or window buffer put on a SurfRes
// instead of a storage, what a failure leaves, the replacement of an
// unmappable resource, the notices before a read and a detach, and the
// exchange of two buffers' tracking.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"
#include "FakeSurfaceBuffers.h"
#include "tests/support/SettingRestore.h"

#include "core/context/ContextDefaults.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"
#include "device/KernelBuffer.h"
#include "hw/GpuResource.h"
#include "memory/ResourceFlags.h"
#include "memory/ResourceInfo.h"
#include "tests/support/SurfResSampleModes.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace qa {
namespace {

using test::SettingRestore;

/// The events a tracking received, mode switches left out.
std::vector<uint32_t> renderSurfaceTrackingEventsOf(const SurfRes& tracking) {
  std::vector<uint32_t> events;
  for (uint32_t i = 0; i < tracking.logCount && i < kSurfResLogCapacity; ++i)
    if (tracking.log[i].event != kSurfResModeSwitch) events.push_back(tracking.log[i].event);
  return events;
}

const PixelFormatDescriptor* rgba8() { return pixelFormat(PixelFormatRow::Rgba8); }

class RenderSurfaceTrackingTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    test::FakeSurfaceBuffers::install();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    ASSERT_NE(ctx->kernelDevice, nullptr);
  }
  void TearDown() override {
    for (RenderSurface* surface : surfaces) {
      releaseAuxSurface(surface);
      std::free(surface->textureLink);
      surface->textureLink = nullptr;
      destroyRenderSurface(surface);
    }
    CurrentContextTest::TearDown();
  }

  /// A renderbuffer colour surface of 16 x 8 with a storage holding a
  /// buffer.
  RenderSurface* storedSurface() {
    RenderSurface* surface = createRenderbufferSurface(nullptr, 1, false);
    EXPECT_TRUE(surface && createSurfaceStorage(surface, kStorageRenderbufferColor));
    surfaces.push_back(surface);
    surface->width = 16;
    surface->height = 8;
    surface->storage->setPixelFormat(rgba8());
    EXPECT_TRUE(allocateStorageBuffer(surface, ctx->kernelDevice, nullptr));
    return surface;
  }
  RenderSurface* windowSurface(int32_t width, int32_t height) {
    RenderSurface* surface = createRenderbufferSurface(nullptr, 0, true);
    EXPECT_NE(surface, nullptr);
    surfaces.push_back(surface);
    surface->width = width;
    surface->height = height;
    return surface;
  }

  GlContext* ctx = nullptr;
  std::vector<RenderSurface*> surfaces;
  SettingRestore restorePath{settings().OGL_surfResPathDefaultFbo};
  SettingRestore restoreNonShared{settings().OGL_enableNonSharedMSAADefaultFbo};
};

// The tracked allocation replaces the storage: the old buffer is given
// back, the tracking owns the new one and follows the multisampled colour
// image; releasing the tracking gives its buffer back.
TEST_F(RenderSurfaceTrackingTest, ARenderbufferOnTheTrackedPathOwnsItsImageThroughItsTracking) {
  RenderSurface* surface = storedSurface();
  ASSERT_EQ(test::FakeSurfaceBuffers::live(), 1);
  ASSERT_TRUE(allocateStorage(surface, ctx, nullptr, 4, true, GL_RGBA8, 32, 16, rgba8()));
  EXPECT_EQ(surface->storage, nullptr);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 1) << "the storage's buffer went, the tracking's came";
  EXPECT_EQ(test::FakeSurfaceBuffers::last().width, 32u);
  EXPECT_EQ(test::FakeSurfaceBuffers::last().height, 16u);
  EXPECT_EQ(test::FakeSurfaceBuffers::last().samples, 4u);
  EXPECT_EQ(test::FakeSurfaceBuffers::last().usage, kSurfaceUsageColor);
  const SurfRes* tracking = surface->auxSurfRes;
  ASSERT_NE(tracking, nullptr);
  EXPECT_NE(tracking->binding.primary, nullptr);
  EXPECT_EQ(tracking->path, kSurfResPathMultisampleColor);
  EXPECT_EQ(tracking->samples, 4u);
  EXPECT_EQ(tracking->accessMode, 2u) << "linear without GL_FRAMEBUFFER_SRGB";
  ASSERT_NE(surface->eventMask, nullptr);
  EXPECT_EQ(surface->allocatedSamples, 4);
  EXPECT_EQ(surface->width, 32);
  int32_t samples = -1;
  surface->requestedSamples = 4;
  EXPECT_EQ(surface->queryParameter(GL_RENDERBUFFER_SAMPLES, &samples), 0u);
  EXPECT_EQ(samples, 4);
  releaseAuxSurface(surface);
  EXPECT_EQ(surface->auxSurfRes, nullptr);
  EXPECT_EQ(surface->eventMask, nullptr);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 0);
}

// Each failing step leaves the surface exactly as it was: its storage with
// its buffer, no tracking, nothing new alive; memory that cannot be had
// is GL_OUT_OF_MEMORY.
TEST_F(RenderSurfaceTrackingTest, AFailedTrackedAllocationKeepsTheOldStorage) {
  struct Case {
    const char* what;
    int faultAfter; // -1: no fault
    int32_t level;  // -1: a renderbuffer surface
    GLenum error;
  } cases[] = {
      {"the tracking cannot be made", 0, -1, GL_OUT_OF_MEMORY},
      {"the resource record cannot be made", 1, -1, GL_OUT_OF_MEMORY},
      {"no machine for the subresource", -1, 3, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderSurface* surface = storedSurface();
    if (c.level >= 0) {
      auto* link = static_cast<TextureAttachment*>(std::calloc(1, sizeof(TextureAttachment)));
      link->level = c.level;
      surface->textureLink = link;
    }
    SurfaceStorage* storage = surface->storage;
    GpuResource* resource = storage->getDeviceResource();
    const int live = test::FakeSurfaceBuffers::live();
    bool allocated = true;
    if (c.faultAfter >= 0) {
      ScopedAllocationFaults faults(c.faultAfter);
      allocated = allocateStorage(surface, ctx, nullptr, 1, false, GL_RGBA8, 8, 8, rgba8());
      EXPECT_TRUE(allocationWasRefused());
    } else {
      allocated = allocateStorage(surface, ctx, nullptr, 1, false, GL_RGBA8, 8, 8, rgba8());
    }
    EXPECT_FALSE(allocated);
    EXPECT_EQ(error(ctx), c.error);
    EXPECT_EQ(surface->storage, storage);
    EXPECT_EQ(storage->getDeviceResource(), resource);
    EXPECT_EQ(surface->auxSurfRes, nullptr);
    EXPECT_EQ(surface->width, 16);
    EXPECT_EQ(test::FakeSurfaceBuffers::live(), live);
    ASSERT_NE(storage->getState(), nullptr);
    EXPECT_EQ(storage->getState()->resource, resource) << "the kept storage still holds its buffer";
  }
}

// A context without a device to allocate on gets, as a storage does, an
// image without memory: the tracking starts without a resource and the
// old storage is given back.
TEST_F(RenderSurfaceTrackingTest, WithoutADeviceTheTrackingStartsWithoutAResource) {
  RenderSurface* surface = storedSurface();
  ASSERT_EQ(test::FakeSurfaceBuffers::live(), 1);
  KernelDevice* device = ctx->kernelDevice;
  ctx->kernelDevice = nullptr;
  const bool allocated = allocateStorage(surface, ctx, nullptr, 1, false, GL_RGBA8, 8, 8, rgba8());
  ctx->kernelDevice = device;
  ASSERT_TRUE(allocated);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(surface->storage, nullptr);
  ASSERT_NE(surface->auxSurfRes, nullptr);
  EXPECT_EQ(surface->auxSurfRes->binding.primary, nullptr);
  EXPECT_EQ(surface->width, 8);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 0);
  releaseAuxSurface(surface);
}

// Window buffers on the tracked path: nothing with the setting at 0; the
// descriptor of their GL format and the sample count of their slot; a
// buffer the drawable supplies is tracked without being owned.
TEST_F(RenderSurfaceTrackingTest, WindowBuffersTakeTheVisualsDescriptorAndTheirSlotsSamples) {
  PixelFormatDescriptor linearColour = *rgba8();
  linearColour.surfaceFormat = linearColour.linearSurfaceFormat = 192;
  const WindowVisual visual = {&linearColour, pixelFormat(PixelFormatRow::DepthComponent24),
                               pixelFormat(PixelFormatRow::StencilIndex8), 4, true};
  const PixelFormatDescriptor* srgbTwin = pixelFormatOfLayout(336);
  struct Case {
    uint32_t slot;
    uint32_t glFormat;
    int nonShared;
    const PixelFormatDescriptor* descriptor;
    uint32_t samples;
    /// Colour 0 or 4 (multisampled), depth 6 and stencil 8 multisampled.
    int32_t path;
  } cases[] = {
      {14, GL_RGBA, -1, srgbTwin, 4, 4},
      {1, GL_RGBA, -1, srgbTwin, 1, 0},
      {1, GL_RGBA, 1, srgbTwin, 4, 4},
      {6, GL_RGBA, 1, srgbTwin, 1, 0},
      {11, GL_DEPTH_COMPONENT, -1, visual.depth, 4, 6},
      {12, GL_STENCIL_INDEX, -1, visual.stencil, 4, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot << " setting " << c.nonShared);
    settings().OGL_enableNonSharedMSAADefaultFbo = c.nonShared;
    RenderSurface* surface = windowSurface(64, 32);
    ASSERT_TRUE(allocateWindowSystemBuffer(surface, ctx, visual, c.glFormat, GL_RGBA8, c.slot, nullptr, nullptr));
    EXPECT_EQ(surface->format, c.descriptor);
    EXPECT_EQ(uint32_t(surface->allocatedSamples), c.samples);
    EXPECT_EQ(test::FakeSurfaceBuffers::last().samples, c.samples);
    EXPECT_EQ(test::FakeSurfaceBuffers::last().width, 64u);
    ASSERT_NE(surface->auxSurfRes, nullptr);
    EXPECT_EQ(surface->auxSurfRes->path, c.path);
    releaseAuxSurface(surface);
  }
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 0);

  settings().OGL_surfResPathDefaultFbo = 0;
  RenderSurface* untracked = windowSurface(64, 32);
  EXPECT_FALSE(allocateWindowSystemBuffer(untracked, ctx, visual, GL_RGBA, GL_RGBA8, 1, nullptr, nullptr));
  EXPECT_EQ(untracked->auxSurfRes, nullptr);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 0) << "nothing is allocated";

  settings().OGL_surfResPathDefaultFbo = 1;
  GpuResource* supplied = createSurfaceResource(ctx->kernelDevice, kSurfaceUsageColor, 64, 32, 32, 1);
  ASSERT_NE(supplied, nullptr);
  RenderSurface* shown = windowSurface(64, 32);
  ASSERT_TRUE(allocateWindowSystemBuffer(shown, ctx, visual, GL_RGBA, GL_RGBA8, 1, nullptr, supplied));
  EXPECT_EQ(shown->auxSurfRes->binding.primary, supplied);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 1) << "no buffer of its own";
  releaseAuxSurface(shown);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 1) << "the supplier keeps its buffer";
  destroySurfaceResource(supplied);
}

// Without a kernel device the replacement is refused with
// GL_INVALID_OPERATION; a replacement whose contents cannot be moved (the
// fake buffers have no memory to map) is given back, GL_OUT_OF_MEMORY is
// recorded and the call fails, the old resource kept.
TEST_F(RenderSurfaceTrackingTest, AReplacementThatCannotTakeTheContentsFails) {
  RenderSurface* surface = storedSurface();
  ASSERT_TRUE(allocateStorage(surface, ctx, nullptr, 1, false, GL_RGBA8, 16, 8, rgba8()));
  GpuResource* old = surface->auxSurfRes->binding.primary;
  KernelDevice* device = ctx->kernelDevice;
  ctx->kernelDevice = nullptr;
  EXPECT_FALSE(replaceSurfResResource(surface, ctx));
  ctx->kernelDevice = device;
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_FALSE(replaceSurfResResource(surface, ctx));
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(surface->auxSurfRes->binding.primary, old);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 1) << "the replacement was given back";
}

// Before a read the tracking is told how it is sampled: the cached class 3
// or 4, else the tracking's answer, cached; events the surface's machine
// does not want are not sent.
TEST_F(RenderSurfaceTrackingTest, AReadSendsTheSamplingEventOfTheCachedOrQueriedClass) {
  struct Case {
    uint32_t cached;
    uint32_t answer;
    uint32_t mask;
    uint32_t event; // 0: none
    uint32_t cachedAfter;
  } cases[] = {
      {3, 4, kEverySurfResEvent, kSurfResSampleWithAux, 3},
      {4, 3, kEverySurfResEvent, kSurfResSampleWithoutAux, 4},
      {0, 1, kEverySurfResEvent, kSurfResSampleWithAux, 1},
      {0, 3, kEverySurfResEvent, kSurfResSampleWithAux, 3},
      {2, 4, kEverySurfResEvent, kSurfResSampleWithoutAux, 4},
      {3, 0, kEverySurfResEvent & ~(1u << (kSurfResSampleWithAux - 2)), 0, 3},
      {4, 0, kEverySurfResEvent & ~(1u << (kSurfResSampleWithoutAux - 2)), 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cached << " " << c.answer << " " << c.mask);
    RenderSurface* surface = storedSurface();
    ASSERT_TRUE(allocateStorage(surface, ctx, nullptr, 1, false, GL_RGBA8, 16, 8, rgba8()));
    SurfRes& tracking = *surface->auxSurfRes;
    tracking.accessMode = 1;
    tracking.cachedSampleMode = c.cached;
    test::setSampleAnswer(tracking, c.answer);
    const uint32_t mask = c.mask;
    surface->eventMask = &mask;
    syncAuxSurfaceState(surface, ctx);
    EXPECT_EQ(tracking.accessMode, 2u);
    EXPECT_EQ(renderSurfaceTrackingEventsOf(tracking), c.event ? std::vector<uint32_t>{c.event} : std::vector<uint32_t>{});
    EXPECT_EQ(tracking.cachedSampleMode, c.cachedAfter);
    surface->eventMask = nullptr;
  }
}

// Leaving a slot: only a tracked resource laid out in the stencil tiling
// is switched to the context's mode and told it is sampled without its aux
// surface.
TEST_F(RenderSurfaceTrackingTest, ADetachPreparesOnlyStencilTiledTrackedResources) {
  HvqResourceInfo stencilTiled{};
  stencilTiled.main.flags.set(HvqFlag::tiledStencil);
  HvqResourceInfo linear{};
  struct Case {
    HvqResourceInfo* layout;
    bool sent;
  } cases[] = {{&stencilTiled, true}, {&linear, false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    RenderSurface* surface = storedSurface();
    ASSERT_TRUE(allocateStorage(surface, ctx, nullptr, 1, false, GL_RGBA8, 16, 8, rgba8()));
    SurfRes& tracking = *surface->auxSurfRes;
    tracking.accessMode = 1;
    KernelBuffer* buffer = tracking.binding.primary->kernelBuffer;
    buffer->resourceInfo = c.layout;
    // The machine wants event 6, whatever its path's state gives.
    const uint32_t wantsAll = kEverySurfResEvent;
    surface->eventMask = &wantsAll;
    prepareForDetach(surface, ctx);
    surface->eventMask = &tracking.machines[0].eventMask;
    buffer->resourceInfo = nullptr;
    EXPECT_EQ(renderSurfaceTrackingEventsOf(tracking),
              c.sent ? std::vector<uint32_t>{kSurfResSampleWithoutAux} : std::vector<uint32_t>{});
    EXPECT_EQ(tracking.accessMode, c.sent ? 2u : 1u);
  }
}

// A swap hands each buffer the other's tracking, each following the
// machine of its own subresource; storages exchange their state blocks and
// device resources.
TEST_F(RenderSurfaceTrackingTest, ASwapExchangesTheTracking) {
  RenderSurface* left = storedSurface();
  RenderSurface* right = storedSurface();
  SurfaceStorageState* leftState = left->storage->getState();
  SurfaceStorageState* rightState = right->storage->getState();
  GpuResource* leftResource = left->storage->getDeviceResource();
  GpuResource* rightResource = right->storage->getDeviceResource();
  SurfaceStorage::swapState(*left->storage, *right->storage);
  SurfaceStorage::swapDeviceResource(*left->storage, *right->storage);
  EXPECT_EQ(left->storage->getState(), rightState);
  EXPECT_EQ(right->storage->getState(), leftState);
  EXPECT_EQ(left->storage->getDeviceResource(), rightResource);
  EXPECT_EQ(right->storage->getDeviceResource(), leftResource);
  SurfaceStorage::swapState(*left->storage, *right->storage);
  SurfaceStorage::swapDeviceResource(*left->storage, *right->storage);

  RenderSurface* front = storedSurface();
  RenderSurface* back = storedSurface();
  ASSERT_TRUE(allocateStorage(front, ctx, nullptr, 1, false, GL_RGBA8, 16, 8, rgba8()));
  ASSERT_TRUE(allocateStorage(back, ctx, nullptr, 1, false, GL_RGBA8, 16, 8, rgba8()));
  SurfRes* frontTracking = front->auxSurfRes;
  SurfRes* backTracking = back->auxSurfRes;
  swapSurfResContent(front, back);
  EXPECT_EQ(front->auxSurfRes, backTracking);
  EXPECT_EQ(back->auxSurfRes, frontTracking);
  EXPECT_EQ(front->eventMask, &backTracking->machines[0].eventMask);
  EXPECT_EQ(back->eventMask, &frontTracking->machines[0].eventMask);
  EXPECT_EQ(frontTracking->references.load(), 1u);
  EXPECT_EQ(backTracking->references.load(), 1u);
}

// A colour clear's channels come from the context's colour mask: with
// one draw buffer every index reads the first buffer's mask.
TEST_F(RenderSurfaceTrackingTest, TheAccessContextCarriesTheColourMasks) {
  const SurfaceAccessContext all = surfaceAccessContext(ctx);
  for (uint8_t mask : all.drawBufferColorMasks) EXPECT_EQ(mask, 15);
  uint8_t* first = ctx->colorBuffer.colorMask[0];
  first[1] = first[3] = 0;
  const SurfaceAccessContext some = surfaceAccessContext(ctx);
  for (uint8_t mask : some.drawBufferColorMasks) EXPECT_EQ(mask, 5) << "red and blue";
  first[1] = first[3] = 1;
}

// Binding a machine to any path only points it at constant tables: with
// every allocation refused, each colour path and table still gives the
// machine its first state's subscriptions, and nothing was asked for.
TEST(ColorPathBinding, BindingAllocatesNothingAndCannotFail) {
  struct Case {
    int32_t path;
    uint32_t kind;
    uint32_t mask;
  };
  // State 12: {2, 14} on path 0, {2, 12, 14} on paths 1-3 ({2, 9, 12, 14}
  // for the second tables), {2, 7, 8, 9, 10, 12, 14} on path 4.
  const uint32_t e2 = 1u << 0, e7 = 1u << 5, e8 = 1u << 6, e9 = 1u << 7, e10 = 1u << 8, e12 = 1u << 10,
                 e14 = 1u << 12;
  const Case cases[] = {
      {0, 0, e2 | e14},        {0, 1, e2 | e9 | e14},       {1, 0, e2 | e12 | e14}, {2, 3, e2 | e9 | e12 | e14},
      {3, 0, e2 | e12 | e14},  {3, 2, e2 | e9 | e12 | e14}, {4, 0, e2 | e7 | e8 | e9 | e10 | e12 | e14},
      {4, 1, e2 | e7 | e8 | e9 | e10 | e12 | e14},
  };
  LinearBufferResource primary;
  for (const Case& c : cases) {
    SCOPED_TRACE("path " + std::to_string(c.path) + ", kind " + std::to_string(c.kind));
    SurfRes surfRes;
    surfRes.binding.primary = c.kind ? &primary : nullptr;
    surfRes.binding.primaryKind = c.kind;
    SurfResStateMachine machine;
    bool refused = false;
    {
      ScopedAllocationFaults faults;
      machine.attach(&surfRes, c.path, 12, surfRes.eventLists, 0, 0, 0, 0, 0);
      machine.bindPath(c.path, 12);
      refused = allocationWasRefused();
    }
    EXPECT_FALSE(refused);
    EXPECT_EQ(machine.eventMask, c.mask);
    machine.changeState(0);
  }
}

} // namespace
} // namespace qa
