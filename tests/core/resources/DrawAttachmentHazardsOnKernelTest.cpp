// The draw attachments a compression tracking follows, prepared for a draw
// on a GL context over the simulated kernel: tracked surfaces (made on the
// tracked path with real resources) sit in the slots of a bound
// framebuffer object, with the tracking's path, aux surface, layout and
// event mask installed by the test, since no GL call puts a colour target
// on lossless compression yet. The hazard list's gate, its single build
// and the reuse of the cached render-target state, its resolve, the
// access-mode and binding notices and the externally tracked textures.
#include "FlaggedPrograms.h"
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/SettingRestore.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/ProgramManager.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "hw/Workarounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace qa {
namespace {

/// The lossless-compression aux mode of a render-target state.
constexpr uint32_t kLosslessAuxMode = 5;
constexpr uint32_t kWantsBindRenderTarget = 1u << (kSurfResBindRenderTarget - 2);
constexpr uint32_t kWantsReadWrite = 1u << (kSurfResReadWrite - 2);
/// A bit of a stage's packed metadata flags.
constexpr uint16_t kStageFlag = 0x40;

using test::SettingRestore;

/// What a tracking was sent since its log was last emptied: events as they
/// are, access-mode switches as 100 + the mode.
std::vector<uint32_t> logOf(const SurfRes& tracking) {
  std::vector<uint32_t> entries;
  for (uint32_t i = 0; i < tracking.logCount && i < kSurfResLogCapacity; ++i)
    entries.push_back(tracking.log[i].event == kSurfResModeSwitch ? 100 + tracking.log[i].argument
                                                                  : tracking.log[i].event);
  return entries;
}

class DrawAttachmentHazardsOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCore));
    ASSERT_NE(ctx->commandBuffer, nullptr);
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    framebuffer = ctx->drawFramebuffer;
    ASSERT_NE(framebuffer, nullptr);
    GpuContextState& state = gpu();
    platformTable = state.indirectState.waTable;
    if (platformTable) workarounds = *platformTable;
    workarounds.set(workaroundBit(Workaround::RccHangDisableMcsUnrefined));
    state.indirectState.waTable = &workarounds;
    colour = pixelFormat(PixelFormatRow::Rgba8);
    fields.formatId = uint16_t(colour->formatId);
    fields.baseFormat = colour->baseFormat;
    fields.componentType = colour->componentType;
    fields.redBits = fields.greenBits = fields.blueBits = fields.alphaBits = 8;
    fields.bitsPerPixel = colour->bitsPerPixel;
    fields.primaryFormat = colour->surfaceFormat;
    fields.linearFormat = colour->linearSurfaceFormat;
  }

  void TearDown() override {
    if (framebuffer)
      for (RenderSurface*& slot : framebuffer->state.slots) slot = nullptr;
    for (RenderSurface* surface : surfaces) {
      releaseAuxSurface(surface);
      destroyRenderSurface(surface);
    }
    for (GpuResource* aux : auxResources) destroySurfaceResource(aux);
    if (ctx && ctx->commandBuffer) gpu().indirectState.waTable = platformTable;
    test::CurrentContextOnKernel::TearDown();
  }

  /// A tracked 8 × 8 colour surface in \p slot (a draw buffer when it is a
  /// colour slot), on \p path, with an aux surface; it wants every event.
  RenderSurface* tracked(uint32_t slot, int32_t path) {
    RenderSurface* surface = createRenderbufferSurface(nullptr, 0, false);
    if (!surface) return nullptr;
    surfaces.push_back(surface);
    if (!allocateStorage(surface, ctx, &framebuffer->state, 1, false, GL_RGBA8, 8, 8, colour)) return nullptr;
    SurfRes& tracking = *surface->auxSurfRes;
    GpuResource* aux = createSurfaceResource(ctx->kernelDevice, surfaceUsageOf(colour), 8, 8, 32, 1);
    if (!aux) return nullptr;
    auxResources.push_back(aux);
    tracking.auxAllocation = aux;
    tracking.auxKind = 1;
    tracking.path = path;
    tracking.format = &fields;
    ++tracking.generation;
    framebuffer->state.slots[slot] = surface;
    if (slot < 8) {
      FramebufferState& state = framebuffer->state;
      if (state.drawBufferCount <= slot) state.drawBufferCount = slot + 1;
      for (uint32_t i = 0; i < state.drawBufferCount; ++i) state.drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
    }
    return surface;
  }

  /// The draw-time validation's preparation, after the draw state has
  /// mapped the render targets to the framebuffer's draw buffers.
  void prepare(bool notify = true) {
    HardwareContext& hardware = gpu().hardware;
    hardware.renderTargetCount = drawBufferSlotTable(ctx, framebuffer, hardware.renderTargetMap);
    prepareDrawAttachments(ctx, framebuffer, notify);
  }
  DrawAttachmentHazardList& hazards() { return framebufferDrawFacts(ctx).hazards; }
  GpuContextState& gpu() { return *std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion)); }
  /// The render-target state the surface's cache holds.
  CachedSurfaceState* cachedState(RenderSurface* surface) {
    return surface->hardware && surface->hardware->fields.stateBlock ? &surface->hardware->fields.stateBlock->states[0]
                                                                     : nullptr;
  }
  void setColorMask(uint32_t index, bool on) { std::memset(ctx->colorBuffer.colorMask[index], on ? 1 : 0, 4); }

  Framebuffer* framebuffer = nullptr;
  const WaTable* platformTable = nullptr;
  WaTable workarounds{};
  const PixelFormatDescriptor* colour = nullptr;
  PixelFormatFields fields{};
  std::vector<RenderSurface*> surfaces;
  std::vector<GpuResource*> auxResources;
  SettingRestore hangSetting{settings().OGL_enableWaRccHangDisableMCSUnrefined};
  SettingRestore cacheSetting{settings().OGL_surfResHwStateCacheEnableMask};
};

// A tracked surface raises the hazard only while the setting and the
// platform's workaround bit are both on, on the lossless path, and when its
// render-target state renders compressed (an aux surface disabled leaves it
// without the lossless aux mode); it is listed with its slot either way.
TEST_F(DrawAttachmentHazardsOnKernel, OnlyALosslessTargetUnderTheSettingAndTheWorkaroundRaisesTheHazard) {
  struct Case {
    const char* what;
    int32_t setting;
    bool workaround;
    int32_t path;
    bool auxDisabled;
    uint8_t hazard;
  } cases[] = {
      {"setting, workaround, lossless path", 1, true, kSurfResPathLosslessColor, false, 1},
      {"the setting off", 0, true, kSurfResPathLosslessColor, false, 0},
      {"no workaround bit", 1, false, kSurfResPathLosslessColor, false, 0},
      {"the fast-clear path", 1, true, 2, false, 0},
      {"the aux surface disabled", 1, true, kSurfResPathLosslessColor, true, 0},
  };
  RenderSurface* surface = tracked(2, kSurfResPathLosslessColor);
  ASSERT_NE(surface, nullptr);
  SurfRes& tracking = *surface->auxSurfRes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_enableWaRccHangDisableMCSUnrefined = c.setting;
    workarounds.clear(workaroundBit(Workaround::RccHangDisableMcsUnrefined));
    if (c.workaround) workarounds.set(workaroundBit(Workaround::RccHangDisableMcsUnrefined));
    tracking.path = c.path;
    tracking.auxDisabled = c.auxDisabled ? 1 : 0;
    ++tracking.generation;
    prepare();
    EXPECT_EQ(hazards().hazard, c.hazard);
    ASSERT_EQ(hazards().count, 1u);
    EXPECT_EQ(hazards().surfaces[0], surface);
    EXPECT_EQ(hazards().slots[0], 2u);
  }
  settings().OGL_enableWaRccHangDisableMCSUnrefined = 1;
  tracking.path = kSurfResPathLosslessColor;
  tracking.auxDisabled = 0;
  prepare(false);
  EXPECT_EQ(hazards().count, 0u) << "a preparation without notices lists nothing";
}

// Once the hazard is set, later targets are listed without their state
// being built.
TEST_F(DrawAttachmentHazardsOnKernel, TheFirstHazardStopsTheBuilds) {
  settings().OGL_enableWaRccHangDisableMCSUnrefined = 1;
  RenderSurface* first = tracked(0, kSurfResPathLosslessColor);
  RenderSurface* second = tracked(1, kSurfResPathLosslessColor);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  prepare();
  EXPECT_EQ(hazards().hazard, 1);
  EXPECT_EQ(hazards().count, 2u);
  ASSERT_NE(cachedState(first), nullptr);
  EXPECT_EQ(cachedState(first)->state.get(SurfaceField::AuxMode), kLosslessAuxMode);
  const CachedSurfaceState* untouched = cachedState(second);
  EXPECT_TRUE(!untouched || untouched->stamp == renderSurfaceBlockStamp()) << "the second state was built";
}

// The state built once is reused while bit 1 of the cache mask is set and
// neither the tracking's generation nor the access mode moved: a cached
// state without the lossless mode then keeps the hazard off; any of the
// three changes builds the state again, which raises it.
TEST_F(DrawAttachmentHazardsOnKernel, TheCachedStateIsReusedUntilItsGenerationOrAccessModeMoves) {
  struct Case {
    const char* what;
    int32_t cacheMask;
    bool newGeneration;
    bool srgb;
    uint8_t hazard;
  } cases[] = {
      {"reused", 3, false, false, 0},
      {"the cache off", 1, false, false, 1},
      {"a new generation", 3, true, false, 1},
      {"sRGB writes switch the access mode", 3, false, true, 1},
  };
  settings().OGL_enableWaRccHangDisableMCSUnrefined = 1;
  RenderSurface* surface = tracked(0, kSurfResPathLosslessColor);
  ASSERT_NE(surface, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glDisable(GL_FRAMEBUFFER_SRGB);
    settings().OGL_surfResHwStateCacheEnableMask = 3;
    ++surface->auxSurfRes->generation;
    prepare();
    ASSERT_EQ(hazards().hazard, 1) << "a fresh build";
    CachedSurfaceState* cached = cachedState(surface);
    ASSERT_NE(cached, nullptr);
    cached->state.set(SurfaceField::AuxMode, 0);
    settings().OGL_surfResHwStateCacheEnableMask = c.cacheMask;
    if (c.newGeneration) ++surface->auxSurfRes->generation;
    if (c.srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    prepare();
    EXPECT_EQ(hazards().hazard, c.hazard);
  }
  glDisable(GL_FRAMEBUFFER_SRGB);
}

// With the hazard set, the list is kept while no listed target writes a
// channel its format has; otherwise every listed tracked surface is brought
// to the context's access mode and, when its machine wants it, told it is
// read and written, and the list empties. Without the hazard nothing moves.
TEST_F(DrawAttachmentHazardsOnKernel, ResolvingNeedsAWritingListedTargetAndNotifiesEveryTrackedOne) {
  struct Case {
    const char* what;
    bool hazard;
    bool writes0, writes1;
    uint32_t mask1;
    uint32_t countAfter;
    std::vector<uint32_t> log0, log1;
  };
  const uint32_t all = kEverySurfResEvent;
  const Case cases[] = {
      {"no hazard", false, true, true, all, 2, {}, {}},
      {"no listed target writes", true, false, false, all, 2, {}, {}},
      {"the second target writes", true, false, true, all, 0, {102, kSurfResReadWrite}, {102, kSurfResReadWrite}},
      {"one machine does not want the event", true, true, false, all & ~kWantsReadWrite, 0,
       {102, kSurfResReadWrite}, {102}},
  };
  settings().OGL_enableWaRccHangDisableMCSUnrefined = 1;
  RenderSurface* first = tracked(0, kSurfResPathLosslessColor);
  RenderSurface* second = tracked(1, 2);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The first machine wants every notice, whatever its path's state gives.
  first->eventMask = &all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t mask1 = c.mask1;
    second->eventMask = &mask1;
    settings().OGL_enableWaRccHangDisableMCSUnrefined = c.hazard ? 1 : 0;
    ++first->auxSurfRes->generation;
    prepare();
    ASSERT_EQ(hazards().hazard, c.hazard ? 1 : 0);
    ASSERT_EQ(hazards().count, 2u);
    // Both trackings leave the preparation in mode 2; put them in mode 1
    // to see the switch.
    for (RenderSurface* surface : {first, second}) {
      surface->auxSurfRes->accessMode = 1;
      surface->auxSurfRes->logCount = 0;
    }
    setColorMask(0, c.writes0);
    setColorMask(1, c.writes1);
    hazards().resolve(ctx);
    EXPECT_EQ(hazards().count, c.countAfter);
    EXPECT_EQ(hazards().hazard, c.hazard && c.countAfter != 0 ? 1 : 0);
    EXPECT_EQ(logOf(*first->auxSurfRes), c.log0);
    EXPECT_EQ(logOf(*second->auxSurfRes), c.log1);
    second->eventMask = &second->auxSurfRes->machines[0].eventMask;
  }
  first->eventMask = &first->auxSurfRes->machines[0].eventMask;
  setColorMask(0, true);
  setColorMask(1, true);
}

// The write test looks at the channels the target's format has: an RGB
// target with only alpha writes on writes nothing, luminance counts as its
// three colour channels and intensity as all four.
TEST_F(DrawAttachmentHazardsOnKernel, AWriteCountsOnlyForAChannelTheFormatHas) {
  struct Case {
    PixelFormatRow row;
    uint8_t r, g, b, a;
    bool writes;
  } cases[] = {
      {PixelFormatRow::Rgba8, 0, 0, 0, 1, true},
      {PixelFormatRow::Rgb8Rgbx, 0, 0, 0, 1, false},
      {PixelFormatRow::Rgb8Rgbx, 0, 0, 1, 0, true},
      {PixelFormatRow::Luminance8, 0, 1, 0, 0, true},
      {PixelFormatRow::Luminance8, 0, 0, 0, 1, false},
      {PixelFormatRow::Intensity8, 0, 0, 0, 1, true},
  };
  for (const Case& c : cases) {
    const PixelFormatDescriptor* format = pixelFormat(c.row);
    uint8_t* mask = ctx->colorBuffer.colorMask[3];
    mask[0] = c.r;
    mask[1] = c.g;
    mask[2] = c.b;
    mask[3] = c.a;
    EXPECT_EQ(isRenderTargetWriteEnabled(ctx, format, 3), c.writes)
        << uint32_t(c.row) << " " << int(c.r) << int(c.g) << int(c.b) << int(c.a);
  }
  setColorMask(3, true);
  EXPECT_FALSE(isRenderTargetWriteEnabled(ctx, colour, 11)) << "no blend entry past the colour targets";
}

// Before a draw, a tracked render target and the tracked depth and stencil
// surfaces are brought to the mode GL_FRAMEBUFFER_SRGB asks for (1 on, 2
// off) and told of the binding when their machine wants it; a preparation
// without notices sends nothing.
TEST_F(DrawAttachmentHazardsOnKernel, TrackedTargetsTakeTheAccessModeAndTheBindingNotice) {
  struct Case {
    const char* what;
    bool notify;
    bool srgb;
    uint32_t mask;
    std::vector<uint32_t> log;
  };
  const uint32_t all = kEverySurfResEvent;
  const Case cases[] = {
      {"sRGB off", true, false, all, {102, kSurfResBindRenderTarget}},
      {"sRGB on", true, true, all, {101, kSurfResBindRenderTarget}},
      {"no binding notice wanted", true, false, all & ~kWantsBindRenderTarget, {102}},
      {"without notices", false, false, all, {}},
  };
  RenderSurface* target = tracked(0, 2);
  RenderSurface* depth = tracked(kDepthSlot, 2);
  RenderSurface* stencil = tracked(kStencilSlot, 2);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(stencil, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.srgb)
      glEnable(GL_FRAMEBUFFER_SRGB);
    else
      glDisable(GL_FRAMEBUFFER_SRGB);
    uint32_t mask = c.mask;
    for (RenderSurface* surface : {target, depth, stencil}) {
      surface->eventMask = &mask;
      surface->auxSurfRes->accessMode = c.srgb ? 2 : 1;
      surface->auxSurfRes->logCount = 0;
    }
    prepare(c.notify);
    EXPECT_EQ(logOf(*target->auxSurfRes), c.log) << "colour";
    EXPECT_EQ(logOf(*depth->auxSurfRes), c.log) << "depth";
    EXPECT_EQ(logOf(*stencil->auxSurfRes), c.log) << "stencil";
    for (RenderSurface* surface : {target, depth, stencil})
      surface->eventMask = &surface->auxSurfRes->machines[0].eventMask;
  }
  glDisable(GL_FRAMEBUFFER_SRGB);
}

// A current program whose fragment stage flags anything in its metadata
// may read what it renders into: a tracked target is first told how it
// will be sampled (here through its aux surface, event 5), then of the
// binding. Without flags, without a fragment stage or without notices the
// sampling notice is not sent.
TEST_F(DrawAttachmentHazardsOnKernel, AProgramWithFragmentFlagsHasTrackedTargetsSampledFirst) {
  struct Case {
    const char* what;
    bool fragmentStage;
    uint16_t flags;
    bool notify;
    std::vector<uint32_t> log;
  };
  const Case cases[] = {
      {"flagged fragment stage", true, kStageFlag, true, {kSurfResSampleWithAux, kSurfResBindRenderTarget}},
      {"no flags", true, 0, true, {kSurfResBindRenderTarget}},
      {"no fragment stage", false, 0, true, {kSurfResBindRenderTarget}},
      {"flagged, without notices", true, kStageFlag, false, {}},
  };
  RenderSurface* target = tracked(0, 2);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(ctx->programManager, nullptr);
  SurfRes& tracking = *target->auxSurfRes;
  // Aux mode 3 on the fast-clear path samples through the aux.
  tracking.lifecycle.auxMode = 3;
  // The machine wants both notices, whatever its path's state gives.
  const uint32_t all = kEverySurfResEvent;
  target->eventMask = &all;
  ProgramObject* const current = ctx->programManager->currentProgram;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramObject* program = test::createFlaggedProgram(c.fragmentStage, c.flags);
    ASSERT_NE(program, nullptr);
    ctx->programManager->currentProgram = program;
    tracking.accessMode = 2;
    tracking.cachedSampleMode = 0;
    tracking.logCount = 0;
    prepare(c.notify);
    ctx->programManager->currentProgram = current;
    test::destroyFlaggedProgram(program);
    EXPECT_EQ(logOf(tracking), c.log);
  }
  target->eventMask = &tracking.machines[0].eventMask;
}

// A texture render target tracked with lossless compression in the layout
// another agent follows has its texture named for the draw, with or
// without notices; other paths and layouts, and renderbuffers, are not.
TEST_F(DrawAttachmentHazardsOnKernel, LosslessTexturesInTheExternalLayoutAreNamed) {
  struct Case {
    const char* what;
    int32_t path;
    uint32_t layoutType;
    bool notify;
    uint32_t named;
  } cases[] = {
      {"lossless, external layout", kSurfResPathLosslessColor, 3, true, 1},
      {"the same without notices", kSurfResPathLosslessColor, 3, false, 1},
      {"another layout", kSurfResPathLosslessColor, 1, true, 0},
      {"the fast-clear path", 2, 3, true, 0},
  };
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 8);
  auto* texture = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  ASSERT_NE(texture, nullptr);
  RenderSurface* surface = createTextureRenderSurface(texture, name, GL_TEXTURE_2D, 0, 0, 0, false);
  ASSERT_NE(surface, nullptr);
  SurfResCreateInfo info{};
  info.resourceKind = kSurfResRenderbuffer;
  info.glInternalFormat = GL_RGBA8;
  info.samples = 1;
  surface->auxSurfRes = createSurfRes(info);
  ASSERT_NE(surface->auxSurfRes, nullptr);
  surface->eventMask = &surface->auxSurfRes->machines[0].eventMask;
  RenderSurface* renderbuffer = tracked(1, kSurfResPathLosslessColor);
  ASSERT_NE(renderbuffer, nullptr);
  renderbuffer->auxSurfRes->layoutType = 3;
  framebuffer->state.slots[0] = surface;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    surface->auxSurfRes->path = c.path;
    surface->auxSurfRes->layoutType = c.layoutType;
    prepare(c.notify);
    ASSERT_EQ(framebufferDrawFacts(ctx).externalTextureCount, c.named);
    if (c.named) {
      EXPECT_EQ(framebufferDrawFacts(ctx).externalTextures[0], name);
    }
  }
  framebuffer->state.slots[0] = nullptr;
  releaseAuxSurface(surface);
  destroyRenderSurface(surface);
  glDeleteTextures(1, &name);
}

} // namespace
} // namespace qa
