// Surface storages without a context: the kind chosen for each internal
// format, the classes and hooks createSurfaceStorage and installHooks
// build, the encoding flags and format predicates, the state block, and
// the coherence of a texture-backed surface with its texture through the
// two surface lists.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"
#include "FakeSurfaceBuffers.h"
#include "tests/support/SettingRestore.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureFastClears.h"
#include "tests/support/EngineCallLogs.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/Subresource.h"
#include "memory/ResourceInfo.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/SurfaceStorageHooks.h"
#include "core/resources/TextureImageMapping.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace qa {
namespace {

/// A renderbuffer-less surface with a storage of kind; freed with the
/// fixture.
struct SurfaceHolder {
  explicit SurfaceHolder(uint32_t kind) : surface(createRenderbufferSurface(nullptr, 0, false)) {
    if (surface && !createSurfaceStorage(surface, kind)) {
      destroyRenderSurface(surface);
      surface = nullptr;
    }
  }
  ~SurfaceHolder() { destroyRenderSurface(surface); }
  SurfaceStorage& storage() const { return *surface->storage; }
  RenderSurface* surface;
};

/// Counts the calls of one hook in this thread's log.
uint32_t callsOf(SurfaceHookCall call, const RenderSurface* surface = nullptr) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < surfaceHookCallCount(); ++i) {
    const SurfaceHookRecord& record = surfaceHookCall(i);
    if (record.call == call && (!surface || record.surface == surface)) ++count;
  }
  return count;
}

/// What a copy callback answers when its blit was not written.
constexpr int kFailedCopySync = 12;

using test::SettingRestore;

TEST(SurfaceStorageKinds, InternalFormatsChooseTheirKind) {
  SettingsValues& s = settings();
  const int arb = s.OGL_support_GL_ARB_texture_stencil8;
  s.OGL_support_GL_ARB_texture_stencil8 = 1;
  struct Case {
    uint32_t internalFormat;
    SurfaceStorageKind renderbuffer;
    SurfaceStorageKind texture;
  };
  const Case cases[] = {
      {GL_RGBA8, kStorageRenderbufferColor, kStorageTextureColor},
      {GL_SRGB8_ALPHA8, kStorageRenderbufferColor, kStorageTextureColor},
      {GL_DEPTH_COMPONENT, kStorageRenderbufferDepth, kStorageTextureDepth},
      {GL_DEPTH_COMPONENT16, kStorageRenderbufferDepth, kStorageTextureDepth},
      {GL_DEPTH_COMPONENT24, kStorageRenderbufferDepth, kStorageTextureDepth},
      {GL_DEPTH_COMPONENT32, kStorageRenderbufferDepth, kStorageTextureDepth},
      {GL_DEPTH_COMPONENT32F, kStorageRenderbufferDepth, kStorageTextureDepth},
      {GL_STENCIL_INDEX, kStorageRenderbufferStencil, kStorageTextureStencil},
      {GL_STENCIL_INDEX1, kStorageRenderbufferStencil, kStorageTextureStencil},
      {GL_STENCIL_INDEX4, kStorageRenderbufferStencil, kStorageTextureStencil},
      {GL_STENCIL_INDEX8, kStorageRenderbufferStencil, kStorageTextureStencil},
      {GL_STENCIL_INDEX16, kStorageRenderbufferStencil, kStorageTextureStencil},
      {GL_DEPTH24_STENCIL8, kStorageRenderbufferDepthStencil, kStorageTextureDepthStencil},
      {GL_DEPTH32F_STENCIL8, kStorageRenderbufferDepthStencil, kStorageTextureDepthStencil},
      {GL_DEPTH_STENCIL, kStorageRenderbufferColor, kStorageTextureDepthStencil},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internalFormat);
    EXPECT_EQ(renderbufferStorageKind(c.internalFormat), c.renderbuffer);
    EXPECT_EQ(textureStorageKind(c.internalFormat), c.texture);
  }
  s.OGL_support_GL_ARB_texture_stencil8 = arb;
}

TEST(SurfaceStorageKinds, StencilTexturesAreColourWithoutEitherStencilTextureSetting) {
  SettingsValues& s = settings();
  const int arb = s.OGL_support_GL_ARB_texture_stencil8;
  const int oes = s.OGL_support_GL_OES_texture_stencil8;
  struct Case {
    int arb;
    int oes;
    SurfaceStorageKind kind;
  };
  const Case cases[] = {{0, 0, kStorageTextureColor},
                        {1, 0, kStorageTextureStencil},
                        {0, 1, kStorageTextureStencil}};
  for (const Case& c : cases) {
    s.OGL_support_GL_ARB_texture_stencil8 = c.arb;
    s.OGL_support_GL_OES_texture_stencil8 = c.oes;
    EXPECT_EQ(textureStorageKind(GL_STENCIL_INDEX8), c.kind) << c.arb << c.oes;
  }
  s.OGL_support_GL_ARB_texture_stencil8 = arb;
  s.OGL_support_GL_OES_texture_stencil8 = oes;
}

TEST(SurfaceStorageCreation, EachKindStartsEmptyWithItsFlagsAndHooks) {
  using Hook = SurfaceSyncHook;
  const Hook colorAux = resolveColorAuxInPlace;
  const Hook fastClear = resolveColorFastClearHook;
  const Hook depth = syncDepthCopy;
  const Hook copy = resolveColorStorageInPlace;
  const Hook depthCopy = resolveDepthRenderbufferInPlace;
  const Hook stencilTexture = syncPackedStencil;
  const Hook stencilCopy = syncStencilCopy;
  struct Case {
    uint32_t kind;
    uint8_t isDepth;
    uint8_t hasStencil;
    Hook sampling; // null: the hook that does nothing and gives 1
    Hook copy;
  };
  const Case cases[] = {
      {0, 0, 0, colorAux, copy},      {1, 0, 0, colorAux, copy},
      {2, 1, 0, depth, depthCopy},    {3, 0, 1, nullptr, stencilCopy},
      {4, 0, 1, nullptr, nullptr},    {5, 0, 0, fastClear, copy},
      {6, 1, 0, depth, copy},         {7, 0, 1, stencilTexture, stencilCopy},
      {8, 0, 1, colorAux, copy},      {9, 0, 0, colorAux, copy},
      {10, 0, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    SurfaceHolder holder(c.kind);
    ASSERT_NE(holder.surface, nullptr);
    const SurfaceStorage& storage = holder.storage();
    EXPECT_EQ(storage.kind, c.kind);
    EXPECT_EQ(storage.owner, holder.surface);
    EXPECT_EQ(storage.state, nullptr);
    EXPECT_EQ(storage.samples, 1u);
    EXPECT_EQ(storage.baseFormat, 0u);
    EXPECT_EQ(storage.internalFormat, 0u);
    EXPECT_EQ(storage.format, placeholderPixelFormat);
    EXPECT_EQ(storage.getDeviceResource(), nullptr);
    EXPECT_EQ(storage.isDepth, c.isDepth);
    EXPECT_EQ(storage.hasStencil, c.hasStencil);
    EXPECT_EQ(storage.multisample, 0);
    EXPECT_EQ(storage.isSrgb, 0);
    EXPECT_EQ(storage.getDepthSurface(), nullptr);
    EXPECT_EQ(storage.getStencilSurface(), nullptr);
    if (c.sampling) {
      EXPECT_EQ(storage.samplingSyncHook, c.sampling);
    } else {
      EXPECT_EQ(storage.samplingSyncHook(nullptr, holder.surface, 0), 1);
    }
    if (c.copy) {
      EXPECT_EQ(storage.copySyncHook, c.copy);
    } else {
      EXPECT_EQ(storage.copySyncHook(nullptr, holder.surface, 0), 1);
    }
    EXPECT_EQ(holder.surface->allocateHook, &allocateRenderbufferBuffer);
    EXPECT_EQ(holder.surface->mapHook, &mapRenderbufferStorage);
    EXPECT_EQ(holder.surface->releaseHook, &releaseRenderSurfaceAllocations);
  }
}

TEST(SurfaceStorageCreation, OutOfMemoryLeavesTheSurfaceAsItWas) {
  RenderSurface* surface = createRenderbufferSurface(nullptr, 0, false);
  ASSERT_NE(surface, nullptr);
  {
    ScopedAllocationFaults faults;
    EXPECT_FALSE(createSurfaceStorage(surface, kStorageRenderbufferColor));
  }
  EXPECT_EQ(surface->storage, nullptr);
  EXPECT_EQ(surface->allocateHook, &allocateRenderbufferBuffer);
  EXPECT_EQ(surface->mapHook, &mapRenderbufferStorage);
  EXPECT_EQ(surface->releaseHook, &releaseRenderSurfaceAllocations);
  EXPECT_FALSE(createSurfaceStorage(surface, kSurfaceStorageKindCount));
  EXPECT_EQ(surface->storage, nullptr);
  destroyRenderSurface(surface);
}

TEST(SurfaceStorageCreation, ForwardingReachesTheSurfaceHooks) {
  SurfaceHolder holder(kStorageRenderbufferColor);
  clearSurfaceHookLog();
  EXPECT_TRUE(holder.storage().allocate(nullptr, nullptr));
  // The access flags stop at the storage; without a device nothing was
  // allocated, so there is nothing to map.
  EXPECT_EQ(holder.storage().map(nullptr, nullptr, 0x3), 2);
  EXPECT_EQ(holder.storage().releaseAllocation(nullptr), 0);
  ASSERT_EQ(surfaceHookCallCount(), 3u);
  EXPECT_EQ(surfaceHookCall(0).call, SurfaceHookCall::AllocateRenderbufferBuffer);
  EXPECT_EQ(surfaceHookCall(1).call, SurfaceHookCall::MapRenderbufferStorage);
  EXPECT_EQ(surfaceHookCall(1).direction, 0u);
  EXPECT_EQ(surfaceHookCall(2).call, SurfaceHookCall::ReleaseRenderSurfaceAllocations);
}

// A surface that cannot be made leaves nothing behind; the multi-planar
// layouts 1 to 8 of a texture give their FormatIds (none for 5 to 7), any
// other none, and only the first is the one colour attachment 0 renders.
TEST(RenderSurfaceQueries, CreationFailsCleanlyAndYuvLayoutsGiveTheirFormats) {
  {
    ScopedAllocationFaults faults;
    EXPECT_EQ(createRenderbufferSurface(nullptr, 0, false), nullptr);
    EXPECT_EQ(createTextureRenderSurface(nullptr, 0, GL_TEXTURE_2D, 0, 0, 0, false), nullptr);
  }
  auto texture = std::make_unique<TextureObject>();
  RenderSurface* surface = createTextureRenderSurface(texture.get(), 3, GL_TEXTURE_2D, 0, 0, 0, false);
  ASSERT_NE(surface, nullptr);
  const uint16_t expected[] = {0, 365, 379, 237, 366, 0, 0, 0, 367, 0};
  for (uint32_t layout = 0; layout < 10; ++layout) {
    SCOPED_TRACE(layout);
    texture->eglPlaneLayout = layout;
    EXPECT_EQ(getYuvLayoutFormat(surface), expected[layout]);
    EXPECT_EQ(hasYuvLayout(surface), layout != 0);
    EXPECT_EQ(isAttachmentPrimaryYuvLayout(surface), layout == 1);
  }
  RenderSurface* renderbuffer = createRenderbufferSurface(nullptr, 0, false);
  ASSERT_NE(renderbuffer, nullptr);
  EXPECT_EQ(getYuvLayoutFormat(renderbuffer), 0) << "no texture";
  destroyRenderSurface(renderbuffer);
  destroyRenderSurface(surface);
}

// Installing the hooks makes the texture-image kinds (5-8) map through
// the texture image, shared with the other surfaces over it; every other
// kind keeps the storage mapping. Surfaces of attached textures without a
// storage map through the image from creation and allocate and release
// nothing, also once retargeted.
TEST(SurfaceStorageCreation, TextureImageKindsMapThroughTheImage) {
  for (uint32_t kind = 0; kind < kSurfaceStorageKindCount; ++kind) {
    SCOPED_TRACE(kind);
    SurfaceHolder holder(kind);
    ASSERT_NE(holder.surface, nullptr);
    holder.storage().installHooks();
    const bool textureImage = kind >= 5 && kind <= 8;
    EXPECT_EQ(holder.surface->mapHook,
              textureImage ? &mapTextureImageSurface : &mapRenderbufferStorage);
    EXPECT_EQ(holder.surface->allocateHook, &allocateRenderbufferBuffer);
    EXPECT_EQ(holder.surface->releaseHook, &releaseRenderSurfaceAllocations);
  }
  RenderSurface* surface = createTextureRenderSurface(nullptr, 3, GL_TEXTURE_2D, 0, 0, 0, false);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->mapHook, &mapTextureImageSurface);
  EXPECT_EQ(surface->allocateHook, nullptr);
  EXPECT_EQ(surface->releaseHook, nullptr);
  retargetTextureRenderSurface(surface, nullptr, 4, GL_TEXTURE_2D_ARRAY, 0, 1, 2, false);
  EXPECT_EQ(surface->mapHook, &mapTextureImageSurface);
  destroyRenderSurface(surface);
}

/// A row with the given alpha bits and component type, for the flag and
/// predicate tables.
PixelFormatDescriptor descriptorWith(uint8_t alphaBits, uint16_t componentType) {
  PixelFormatDescriptor d{};
  d.alphaBits = alphaBits;
  d.componentType = componentType;
  d.baseInternalFormat = GL_RGBA;
  return d;
}

TEST(SurfaceStorageFormats, EncodingFlagsOfTheColourKinds) {
  const PixelFormatDescriptor withAlpha = descriptorWith(8, GL_UNSIGNED_NORMALIZED);
  const PixelFormatDescriptor opaque = descriptorWith(0, GL_UNSIGNED_NORMALIZED);
  struct Case {
    uint32_t kind;
    bool encodes;
  };
  const Case kinds[] = {{0, true},  {1, true},  {2, false}, {3, false}, {4, false}, {5, true},
                        {6, true},  {7, true},  {8, true},  {9, true},  {10, false}};
  for (const Case& k : kinds) {
    SCOPED_TRACE(k.kind);
    SurfaceHolder holder(k.kind);
    SurfaceStorage& storage = holder.storage();
    storage.setPixelFormat(&opaque);
    EXPECT_EQ(storage.baseFormat, uint32_t(GL_RGBA));
    EXPECT_EQ(storage.getEncodingFlags(), 0u);
    storage.internalFormat = GL_SRGB8;
    EXPECT_EQ(storage.getEncodingFlags(), k.encodes ? 2u : 0u);
    storage.noteSrgbFormat(GL_SRGB8);
    EXPECT_EQ(storage.getEncodingFlags(), k.encodes ? 3u : 0u);
    storage.setPixelFormat(&withAlpha);
    EXPECT_EQ(storage.getEncodingFlags(), k.encodes ? 7u : 0u);
  }
}

TEST(SurfaceStorageFormats, SrgbIsNotedForTheFourSrgbFormatsAndNeverCleared) {
  const uint32_t srgb[] = {GL_SRGB, GL_SRGB8, GL_SRGB_ALPHA, GL_SRGB8_ALPHA8};
  for (uint32_t format : srgb) {
    SurfaceHolder holder(kStorageTextureColor);
    holder.storage().noteSrgbFormat(format);
    EXPECT_EQ(holder.storage().isSrgb, 1) << format;
    holder.storage().noteSrgbFormat(GL_RGBA8);
    EXPECT_EQ(holder.storage().isSrgb, 1) << format;
  }
  const uint32_t linear[] = {GL_RGBA8, GL_SRGB - 1, GL_SRGB8_ALPHA8 + 1};
  for (uint32_t format : linear) {
    SurfaceHolder holder(kStorageTextureColor);
    holder.storage().noteSrgbFormat(format);
    EXPECT_EQ(holder.storage().isSrgb, 0) << format;
  }
}

TEST(SurfaceStorageFormats, PredicatesFollowTheComponentType) {
  struct Case {
    uint16_t componentType;
    bool isFloat, isSignedInt, isUnsignedInt, isInteger, isSnorm, isNormalized;
  };
  const Case cases[] = {
      {GL_FLOAT, true, false, false, false, false, false},
      {GL_INT, false, true, false, true, false, false},
      {GL_UNSIGNED_INT, false, false, true, true, false, false},
      {GL_SIGNED_NORMALIZED, false, false, false, false, true, true},
      {GL_UNSIGNED_NORMALIZED, false, false, false, false, false, true},
      {0, false, false, false, false, false, false},
  };
  SurfaceHolder holder(kStorageRenderbufferColor);
  SurfaceStorage& storage = holder.storage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.componentType);
    const PixelFormatDescriptor d = descriptorWith(0, c.componentType);
    storage.setPixelFormat(&d);
    EXPECT_EQ(storage.isFloatFormat(), c.isFloat);
    EXPECT_EQ(storage.isSignedIntFormat(), c.isSignedInt);
    EXPECT_EQ(storage.isUnsignedIntFormat(), c.isUnsignedInt);
    EXPECT_EQ(storage.isIntegerFormat(), c.isInteger);
    EXPECT_EQ(storage.isSnormFormat(), c.isSnorm);
    EXPECT_EQ(storage.isNormalizedFormat(), c.isNormalized);
  }
}

TEST(SurfaceStorageState, ReallocationGivesAnAlignedInitialisedBlock) {
  SurfaceHolder holder(kStorageRenderbufferColor);
  SurfaceStorage& storage = holder.storage();
  defaultSurfaceParameters.words[5] = 0x1234;
  defaultSurfaceControl.words[1] = 0x55;
  ASSERT_TRUE(storage.reallocateState(false));
  SurfaceStorageState* state = storage.getState();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(state) % 32, 0u);
  EXPECT_EQ(state->currentDescription, &state->description);
  EXPECT_EQ(state->resource, nullptr);
  EXPECT_EQ(state->copySurface, nullptr);
  EXPECT_EQ(state->primaryBinding, nullptr);
  for (const SurfaceParameterRecord& record : state->description.leading)
    EXPECT_EQ(record.words[5], 0x1234u);
  for (const SurfaceParameterRecord& record : state->description.trailing)
    EXPECT_EQ(record.words[5], 0x1234u);
  EXPECT_EQ(state->description.control.words[1], 0x55u);
  defaultSurfaceParameters = {};
  defaultSurfaceControl = {};

  // Dropping forgets a block its caller has released.
  EXPECT_TRUE(storage.reallocateState(true));
  EXPECT_EQ(storage.getState(), nullptr);
  freeSurfaceStorageState(state);

  ASSERT_TRUE(storage.reallocateState(false));
  {
    ScopedAllocationFaults faults;
    EXPECT_FALSE(storage.reallocateState(false));
  }
  EXPECT_EQ(storage.getState(), nullptr);
}

/// A texture with its storage and a surface of one of its images.
class SurfaceCoherenceTest : public ::testing::Test {
protected:
  void SetUp() override {
    texture = std::make_unique<TextureObject>();
    texture->storage = &textureStorage;
    clearSurfaceHookLog();
  }
  void TearDown() override {
    for (TextureListNode* head : {textureStorage.resolveSurfaces, textureStorage.renderSurfaceList})
      while (TextureListNode* node = head) {
        head = node->next;
        std::free(node);
      }
  }

  /// A texture-image surface of kind with its own storage.
  RenderSurface* textureSurface(uint32_t kind) {
    holders.push_back(std::make_unique<SurfaceHolder>(kind));
    RenderSurface* surface = holders.back()->surface;
    auto* link = static_cast<TextureAttachment*>(std::calloc(1, sizeof(TextureAttachment)));
    link->texture = texture.get();
    surface->textureLink = link;
    surface->isTexture = 1;
    return surface;
  }

  static uint32_t listLength(const TextureListNode* head) {
    uint32_t n = 0;
    for (; head; head = head->next) ++n;
    return n;
  }

  TextureStorage textureStorage{};
  std::unique_ptr<TextureObject> texture;
  std::vector<std::unique_ptr<SurfaceHolder>> holders;
};

// The lists do not depend on the kind: a colour kind whose sync hook reports
// its calls shows them (a texture image's resolves its fast clears).
TEST_F(SurfaceCoherenceTest, ASurfaceIsListedOnceAndSamplingEmptiesTheList) {
  RenderSurface* a = textureSurface(kStorageRenderbufferColor);
  RenderSurface* b = textureSurface(kStorageRenderbufferColor);
  noteSurfaceRendered(a);
  noteSurfaceRendered(a);
  noteSurfaceRendered(b);
  EXPECT_EQ(listLength(textureStorage.resolveSurfaces), 2u);
  EXPECT_EQ(textureStorage.flags[2], 1);

  EXPECT_EQ(a->storage->syncForSampling(nullptr), 0);
  EXPECT_EQ(a->inResolveList, 0);
  EXPECT_EQ(listLength(textureStorage.resolveSurfaces), 1u);
  EXPECT_EQ(textureStorage.flags[2], 1);
  EXPECT_EQ(callsOf(SurfaceHookCall::ResolveColorAuxInPlace, a), 1u);
  EXPECT_EQ(surfaceHookCall(0).direction, 0u);

  EXPECT_EQ(b->storage->syncForSampling(nullptr), 0);
  EXPECT_EQ(textureStorage.resolveSurfaces, nullptr);
  EXPECT_EQ(textureStorage.flags[2], 0);

  // The other list is left alone, and rendering syncs empty it the same way.
  noteTextureWritten(a);
  noteTextureWritten(a);
  EXPECT_EQ(listLength(textureStorage.renderSurfaceList), 1u);
  EXPECT_EQ(textureStorage.flags[3], 1);
  EXPECT_EQ(a->storage->syncForRendering(nullptr), 0);
  EXPECT_EQ(a->inRenderList, 0);
  EXPECT_EQ(textureStorage.renderSurfaceList, nullptr);
  EXPECT_EQ(textureStorage.flags[3], 0);
  EXPECT_EQ(surfaceHookCall(surfaceHookCallCount() - 1).direction, 1u);
}

TEST_F(SurfaceCoherenceTest, CopySyncsNeedACopySurface) {
  clearImageCopyLog();
  RenderSurface* surface = textureSurface(kStorageTextureColor);
  SurfaceStorage& storage = *surface->storage;
  noteSurfaceRendered(surface);
  EXPECT_EQ(storage.syncCopyForSampling(nullptr), 1);
  ASSERT_TRUE(storage.reallocateState(false));
  EXPECT_EQ(storage.syncCopyForSampling(nullptr), 1);
  EXPECT_EQ(surface->inResolveList, 1);
  EXPECT_EQ(listLength(textureStorage.resolveSurfaces), 1u);
  EXPECT_EQ(surfaceHookCallCount(), 0u);

  // With a copy surface the sync runs its blit, which without a context
  // to draw in is not written: the callback reports the failed copy.
  RenderSurface* copy = textureSurface(kStorageTextureColor);
  storage.getState()->copySurface = copy;
  EXPECT_EQ(storage.syncCopyForSampling(nullptr), kFailedCopySync);
  EXPECT_EQ(surface->inResolveList, 0);
  EXPECT_EQ(textureStorage.resolveSurfaces, nullptr);
}

// Contexts on two threads render to and sample surfaces of one shared
// texture: both lists of its storage stay whole and end empty.
TEST_F(SurfaceCoherenceTest, TwoThreadsRenderToAndSampleOneSharedTexture) {
  constexpr int kSurfacesPerThread = 32;
  std::vector<RenderSurface*> perThread[2];
  for (std::vector<RenderSurface*>& surfaces : perThread)
    for (int i = 0; i < kSurfacesPerThread; ++i) surfaces.push_back(textureSurface(kStorageTextureColor));
  auto renderAndSample = [this](const std::vector<RenderSurface*>& surfaces) {
    for (int round = 0; round < 16; ++round) {
      for (RenderSurface* surface : surfaces) {
        noteSurfaceRendered(surface);
        noteTextureWritten(surface);
      }
      for (RenderSurface* surface : surfaces) {
        surface->storage->syncForSampling(nullptr);
        surface->storage->syncForRendering(nullptr);
      }
    }
  };
  std::thread other(renderAndSample, std::cref(perThread[1]));
  renderAndSample(perThread[0]);
  other.join();
  EXPECT_EQ(textureStorage.resolveSurfaces, nullptr);
  EXPECT_EQ(textureStorage.renderSurfaceList, nullptr);
  EXPECT_EQ(textureStorage.flags[kStorageResolvePendingFlag], 0);
  EXPECT_EQ(textureStorage.flags[kStorageRenderPendingFlag], 0);
  for (const std::vector<RenderSurface*>& surfaces : perThread)
    for (const RenderSurface* surface : surfaces) {
      EXPECT_EQ(surface->inResolveList, 0);
      EXPECT_EQ(surface->inRenderList, 0);
    }
}

/// A kind-4 parent owning a depth (kind 2) and stencil (kind 3) companion.
TEST_F(SurfaceCoherenceTest, PackedSamplingIsTheAndOfBothCompanionsWhichBothRun) {
  RenderSurface* parent = createRenderbufferSurface(nullptr, 0, false);
  ASSERT_TRUE(createSurfaceStorage(parent, kStorageRenderbufferDepthStencil));
  RenderSurface* depth = textureSurface(kStorageRenderbufferDepth);
  RenderSurface* stencil = textureSurface(kStorageRenderbufferStencil);
  // The parent takes ownership of both companions.
  for (auto& holder : holders) holder->surface = nullptr;
  parent->storage->depthSurface = depth;
  parent->storage->ownsDepthSurface = 1;
  parent->storage->stencilSurface = stencil;
  parent->storage->ownsStencilSurface = 1;
  noteSurfaceRendered(depth);
  noteSurfaceRendered(stencil);

  // The depth resolve gives 0; the stencil has no sampling hook and gives 1.
  EXPECT_FALSE(parent->storage->syncForSampling(nullptr));
  EXPECT_EQ(callsOf(SurfaceHookCall::SyncDepthCopy, depth), 1u);
  EXPECT_EQ(depth->inResolveList, 0);
  EXPECT_EQ(stencil->inResolveList, 0);
  EXPECT_EQ(textureStorage.resolveSurfaces, nullptr);
  EXPECT_FALSE(parent->storage->syncCopyForSampling(nullptr));
  EXPECT_EQ(parent->storage->getDepthSurface(), depth);
  EXPECT_EQ(parent->storage->getStencilSurface(), stencil);

  // Allocation is the companions' business; release reaches both.
  clearSurfaceHookLog();
  EXPECT_TRUE(parent->storage->allocate(nullptr, nullptr));
  EXPECT_EQ(parent->storage->releaseAllocation(nullptr), 0);
  EXPECT_EQ(callsOf(SurfaceHookCall::AllocateRenderbufferBuffer), 0u);
  EXPECT_EQ(callsOf(SurfaceHookCall::ReleaseRenderSurfaceAllocations, depth), 1u);
  EXPECT_EQ(callsOf(SurfaceHookCall::ReleaseRenderSurfaceAllocations, stencil), 1u);

  // Rendering blits the packed image, tiled once multisampled.
  clearSurfaceHookLog();
  parent->storage->syncForRendering(nullptr);
  parent->storage->samples = 4;
  parent->storage->syncCopyForRendering(nullptr);
  EXPECT_EQ(callsOf(SurfaceHookCall::BlitStorageSurfaces, parent), 1u);
  EXPECT_EQ(callsOf(SurfaceHookCall::BlitStorageSurfacesTiled, parent), 1u);
  // Destroying the parent frees the companions it owns.
  destroyRenderSurface(parent);
}

TEST(SurfaceStorageHooks, StencilCopyChoosesBlitTiledBlitOrResolve) {
  struct Case {
    uint32_t samples;
    uint32_t direction;
    SurfaceHookCall call;
  };
  const Case cases[] = {{1, 0, SurfaceHookCall::BlitStorageSurfaces},
                        {1, 1, SurfaceHookCall::BlitStorageSurfaces},
                        {4, 1, SurfaceHookCall::BlitStorageSurfacesTiled},
                        {4, 0, SurfaceHookCall::ResolveStencilToCompanion}};
  for (const Case& c : cases) {
    SurfaceHolder holder(kStorageRenderbufferStencil);
    holder.storage().samples = c.samples;
    clearSurfaceHookLog();
    EXPECT_EQ(syncStencilCopy(nullptr, holder.surface, c.direction), 0);
    ASSERT_EQ(surfaceHookCallCount(), 1u);
    EXPECT_EQ(surfaceHookCall(0).call, c.call) << c.samples << " " << c.direction;
    if (c.call == SurfaceHookCall::BlitStorageSurfaces) {
      EXPECT_EQ(surfaceHookCall(0).direction, c.direction);
    }
  }
}

TEST(SurfaceStorageHooks, MultisampleWindowColourResolvesIntoSlotFourteen) {
  SurfaceHolder holder(kStorageWindowMultisampleColor);
  SurfaceHolder single(kStorageRenderbufferColor);
  RenderSurface* into = createRenderbufferSurface(nullptr, 0, false);
  FramebufferState framebuffer{};
  framebuffer.slots[14] = single.surface;
  clearSurfaceHookLog();
  // Without a context the resolve's blit is not written.
  EXPECT_EQ(holder.storage().resolveMultisampleInto(nullptr, &framebuffer, into), kFailedCopySync);
  ASSERT_EQ(surfaceHookCallCount(), 1u);
  EXPECT_EQ(surfaceHookCall(0).call, SurfaceHookCall::ResolveSurfaceSamples);
  EXPECT_EQ(surfaceHookCall(0).surface, into);
  EXPECT_EQ(surfaceHookCall(0).target, single.surface);
  // Other kinds have nothing to resolve.
  EXPECT_EQ(single.storage().resolveMultisampleInto(nullptr, &framebuffer, into), 1);
  EXPECT_EQ(surfaceHookCallCount(), 1u);
  destroyRenderSurface(into);
}

TEST(SurfaceStorageHooks, EachDisableResolveMaskBitSilencesItsHooks) {
  SettingRestore restore(settings().OGL_disableResolveMask);
  RenderSurface* surface = createRenderbufferSurface(nullptr, 0, false);
  using Call = SurfaceHookCall;
  // ran: what the hook answers when it runs; a sample resolve into no
  // surface has no blit to write (12).
  struct Case {
    int bit;
    Call call;
    int (*run)(RenderSurface*);
    int ran;
  };
  const Case cases[] = {
      {0, Call::SyncPackedStencil, [](RenderSurface* s) { return syncPackedStencil(nullptr, s, 0); }, 0},
      {0, Call::BlitStorageSurfaces, [](RenderSurface* s) { return blitStorageSurfaces(nullptr, s, 0); }, 0},
      {0, Call::BlitStorageSurfacesTiled, [](RenderSurface* s) { return blitStorageSurfacesTiled(nullptr, s); }, 0},
      {0, Call::ResolveStencilToCompanion,
       [](RenderSurface* s) { return resolveStencilToCompanion(nullptr, s, false); }, 0},
      {1, Call::SyncDepthCopy, [](RenderSurface* s) { return syncDepthCopy(nullptr, s, 0); }, 0},
      {2, Call::ResolveColorAuxInPlace, [](RenderSurface* s) { return resolveColorAuxInPlace(nullptr, s, 0); }, 0},
      {2, Call::ResolveSurfaceSamples, [](RenderSurface* s) { return resolveSurfaceSamples(nullptr, s, nullptr); },
       kFailedCopySync},
      {2, Call::ResolveAttachmentSamples,
       [](RenderSurface* s) { return resolveAttachmentSamples(nullptr, nullptr, s); }, 0},
  };
  for (const Case& c : cases) {
    for (int bit = 0; bit < 3; ++bit) {
      settings().OGL_disableResolveMask = 1 << bit;
      clearSurfaceHookLog();
      EXPECT_EQ(c.run(surface), bit == c.bit ? 0 : c.ran);
      EXPECT_EQ(callsOf(c.call), bit == c.bit ? 0u : 1u)
          << "hook " << int(c.call) << " mask bit " << bit;
    }
  }
  destroyRenderSurface(surface);
}

/// A packed renderbuffer parent of a surface layout, 16x8.
struct PackedParent {
  explicit PackedParent(uint16_t layout) : holder(kStorageRenderbufferDepthStencil) {
    holder.surface->formatId = layout;
    holder.surface->width = 16;
    holder.surface->height = 8;
    holder.storage().internalFormat = GL_DEPTH24_STENCIL8;
    holder.storage().samples = 4;
  }
  SurfaceStorage& storage() { return holder.storage(); }
  SurfaceHolder holder;
};

TEST(SurfaceStorageCompanions, RenderbufferCompanionsTakeTheFixedFormatOfTheParentLayout) {
  struct Case {
    uint16_t parentLayout;
    int16_t depthLayout; // -1: no companions
  };
  const Case cases[] = {{433, 432}, {435, 434}, {432, -1}, {436, -1}, {kNoSurfaceFormatId, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parentLayout);
    PackedParent parent(c.parentLayout);
    clearSurfaceHookLog();
    parent.storage().ensureRenderbufferDepthCompanion(nullptr);
    parent.storage().ensureRenderbufferStencilCompanion(nullptr);
    RenderSurface* depth = parent.storage().getDepthSurface();
    RenderSurface* stencil = parent.storage().getStencilSurface();
    if (c.depthLayout < 0) {
      EXPECT_EQ(depth, nullptr);
      EXPECT_EQ(stencil, nullptr);
      continue;
    }
    ASSERT_NE(depth, nullptr);
    ASSERT_NE(stencil, nullptr);
    EXPECT_EQ(depth->formatId, uint16_t(c.depthLayout));
    EXPECT_EQ(stencil->formatId, 436);
    EXPECT_EQ(depth->storage->kind, kStorageRenderbufferDepth);
    EXPECT_EQ(stencil->storage->kind, kStorageRenderbufferStencil);
    for (RenderSurface* companion : {depth, stencil}) {
      EXPECT_EQ(companion->width, 16);
      EXPECT_EQ(companion->height, 8);
      EXPECT_EQ(companion->storage->internalFormat, uint32_t(GL_DEPTH24_STENCIL8));
      EXPECT_EQ(companion->storage->samples, 4u);
      EXPECT_NE(companion->storage->getState(), nullptr);
      // The parent has a storage and a size: each companion allocates now.
      EXPECT_EQ(callsOf(SurfaceHookCall::AllocateRenderbufferBuffer, companion), 1u);
    }
    EXPECT_EQ(parent.storage().ownsDepthSurface, 1);
    EXPECT_EQ(parent.storage().ownsStencilSurface, 1);

    // Unchanged, the companions stay as they are.
    clearSurfaceHookLog();
    parent.storage().ensureRenderbufferDepthCompanion(nullptr);
    EXPECT_EQ(parent.storage().getDepthSurface(), depth);
    EXPECT_EQ(surfaceHookCallCount(), 0u);
    // A new size refreshes the same companion.
    parent.holder.surface->width = 32;
    parent.storage().ensureRenderbufferDepthCompanion(nullptr);
    EXPECT_EQ(parent.storage().getDepthSurface(), depth);
    EXPECT_EQ(depth->width, 32);
  }
}

TEST(SurfaceStorageCompanions, AFailedStateAllocationLeavesNoCompanionOfThatKind) {
  // A new companion takes its surface, its storage, then its state block.
  PackedParent parent(433);
  {
    ScopedAllocationFaults faults(2);
    parent.storage().ensureRenderbufferDepthCompanion(nullptr);
  }
  EXPECT_EQ(parent.storage().getDepthSurface(), nullptr);
  EXPECT_EQ(parent.storage().ownsDepthSurface, 0);
  parent.storage().ensureRenderbufferStencilCompanion(nullptr);
  EXPECT_NE(parent.storage().getStencilSurface(), nullptr);

  // Refreshing an existing companion replaces its block: failing that
  // drops it too.
  parent.holder.surface->width = 64;
  {
    ScopedAllocationFaults faults;
    parent.storage().ensureRenderbufferStencilCompanion(nullptr);
  }
  EXPECT_EQ(parent.storage().getStencilSurface(), nullptr);
  EXPECT_EQ(parent.storage().ownsStencilSurface, 0);
}

/// A map hook standing for the texture-image and renderbuffer mappings:
/// the surface's image at a fixed address with a 64-byte pitch.
uint8_t gMappedImage[256];
int fakeMapHook(RenderSurface* surface, GlContext*, void*, uint32_t) {
  surface->mappedPointer = gMappedImage;
  surface->mappedBase = gMappedImage;
  surface->mappedPitch = 64;
  return 0;
}

// A packed depth-stencil texture image (kind 8) maps for its stencil: the
// pointer lands on the stencil byte of the first texel, 3 bytes in after
// 24-bit depth and 4 after 32-bit float depth; the request learns whether
// the depth companion (it stands for a renderbuffer) or the image itself
// was mapped. Mapping it again gives 2 and changes nothing.
TEST(SurfaceStorageMapping, PackedTextureImagesMapTheirStencilByte) {
  struct Case {
    PixelFormatRow format;
    bool companionHasRenderbuffer;
    uint32_t offset;
    uint32_t plane;
  } cases[] = {
      {PixelFormatRow::Depth24Stencil8, false, 3, kMappedStencilPlane},
      {PixelFormatRow::Depth32fStencil8, false, 4, kMappedStencilPlane},
      {PixelFormatRow::Depth24Stencil8, true, 3, kMappedDepthPlane},
      {PixelFormatRow::Depth32fStencil8, true, 4, kMappedDepthPlane},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    SurfaceHolder packed(kStorageTextureDepthStencil);
    SurfaceHolder depth(kStorageTextureDepth);
    ASSERT_NE(packed.surface, nullptr);
    ASSERT_NE(depth.surface, nullptr);
    packed.storage().setPixelFormat(pixelFormat(c.format));
    depth.storage().setPixelFormat(pixelFormat(c.format));
    packed.surface->mapHook = fakeMapHook;
    depth.surface->mapHook = fakeMapHook;
    packed.storage().depthSurface = depth.surface;
    auto* renderbuffer = reinterpret_cast<Renderbuffer*>(&gMappedImage[128]);
    depth.surface->owner = c.companionHasRenderbuffer ? renderbuffer : nullptr;

    SurfaceMapRequest request{0x1};
    ASSERT_EQ(packed.storage().map(nullptr, &request, 0), 0);
    EXPECT_EQ(packed.surface->mappedPointer, static_cast<void*>(gMappedImage + c.offset));
    EXPECT_EQ(request.flags, 0x1u | c.plane);
    EXPECT_EQ(packed.surface->mappedPitch, 64u);
    EXPECT_EQ(packed.storage().map(nullptr, &request, 0), 2);
    EXPECT_EQ(packed.surface->mappedPointer, static_cast<void*>(gMappedImage + c.offset));
    EXPECT_EQ(request.flags, 0x1u | c.plane) << "the second map changed nothing";
    packed.storage().depthSurface = nullptr;
    depth.surface->owner = nullptr;
  }
}

// Ending a packed image's mapping forgets the addresses; after a mapping
// that may have written, the copy is brought up to date when the depth
// companion has a copy surface and OGL_forceResolve is set or the image is
// in its texture's render list; a read-only mapping never syncs.
TEST(SurfaceStorageMapping, EndingAWritableMappingOfAPackedImageSyncsItsCopy) {
  SettingRestore restore(settings().OGL_forceResolve);
  SurfaceHolder packed(kStorageTextureDepthStencil);
  SurfaceHolder depth(kStorageTextureDepth);
  SurfaceHolder copy(kStorageTextureColor);
  ASSERT_TRUE(packed.storage().reallocateState(false));
  ASSERT_TRUE(depth.storage().reallocateState(false));
  packed.storage().getState()->copySurface = copy.surface;
  depth.storage().getState()->copySurface = copy.surface;
  packed.storage().depthSurface = depth.surface;
  struct Case {
    int forceResolve;
    uint8_t inRenderList;
    uint32_t access;
    uint32_t syncs;
  } cases[] = {
      {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.forceResolve << " " << int(c.inRenderList) << " "
                                    << c.access);
    settings().OGL_forceResolve = c.forceResolve;
    packed.surface->inRenderList = c.inRenderList;
    packed.surface->mappedPointer = gMappedImage;
    packed.surface->mappedBase = gMappedImage;
    packed.surface->mappedPitch = 64;
    clearSurfaceHookLog();
    // A sync runs the copy's blit, which without a context to draw in is
    // reported as failed.
    EXPECT_EQ(packed.storage().dropMapping(nullptr, nullptr, c.access), c.syncs ? kFailedCopySync : 0);
    EXPECT_EQ(packed.surface->mappedPointer, nullptr);
    EXPECT_EQ(packed.surface->mappedBase, nullptr);
    EXPECT_EQ(packed.surface->mappedPitch, 0u);
  }
  packed.storage().depthSurface = nullptr;
  packed.storage().getState()->copySurface = nullptr;
  depth.storage().getState()->copySurface = nullptr;
}

// Layer ranges of Subresource records by target index: layered 3D levels
// cover (depth >> level) slices, cube maps with all faces 0 to 5, arrays
// their layers; a single image names its layer (its face for cube maps);
// buffer records keep their range and other targets address layer 0.
TEST(SubresourceRecords, LayerRangesByTarget) {
  struct Case {
    uint32_t targetIndex;
    int32_t depth, level, face, layer;
    bool layered, allFaces;
    uint8_t expectLayered;
    int32_t first, last;
  } cases[] = {
      {3, 8, 1, 0, 0, true, false, 1, 0, 3},   {3, 8, 3, 0, 0, true, false, 1, 0, 0},
      {3, 8, 4, 0, 0, true, false, 1, 0, 0},   {3, 8, 0, 0, 5, false, false, 0, 5, 0},
      {3, 8, 0, 0, -1, false, false, 0, 0, 0}, {4, 1, 0, 3, 0, false, true, 1, 0, 5},
      {4, 1, 0, 3, 2, false, false, 0, 3, 0},  {7, 4, 2, 0, 0, true, false, 1, 0, 3},
      {7, 4, 0, 0, 2, false, false, 0, 2, 0},  {6, 3, 0, 0, 0, true, false, 1, 0, 2},
      {10, 2, 0, 0, 1, false, false, 0, 1, 0}, {10, 2, 0, 0, 0, true, false, 1, 0, 1},
      {11, 12, 0, 0, 0, false, true, 1, 0, 11}, {11, 12, 0, 2, 7, false, false, 0, 7, 0},
      {1, 1, 0, 0, 3, true, true, 0, 0, 0},    {0, 1, 2, 0, 4, false, false, 0, 0, 0},
      {8, 1, 0, 0, 0, true, false, 0, 7, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.targetIndex << " level " << c.level << " layer "
                                    << c.layer);
    TextureObject texture{};
    texture.name = 9;
    texture.changeCount = 4;
    texture.targetIndex = c.targetIndex;
    texture.depth = c.depth;
    Subresource record{};
    record.firstLayer = 7;
    record.lastLayer = 9;
    initTextureSubresource(record, &texture, c.level, c.face, c.layer, c.layered, c.allFaces);
    EXPECT_EQ(record.layered, c.expectLayered);
    EXPECT_EQ(record.firstLayer, c.first);
    EXPECT_EQ(record.lastLayer, c.last);
    EXPECT_EQ(record.texture, &texture);
    EXPECT_EQ(record.textureName, 9u);
    EXPECT_EQ(record.textureStamp, 4u);
    EXPECT_EQ(record.targetIndex, int32_t(c.targetIndex));
  }
}

// Packed ids hold the level in bits 0-3, the face in 4-6 and the layer in
// 7-20; a layered record packs its first layer and no face. Records made
// from a packed id take their target and first layer from the surface's
// dimension and array size.
TEST(SubresourceRecords, PackedIds) {
  Subresource single{};
  single.level = 3;
  single.face = 4;
  single.layer = 9;
  EXPECT_EQ(packSubresourceId(single), 3u | (4u << 4) | (9u << 7));
  Subresource range = single;
  range.layered = 1;
  range.firstLayer = 5;
  EXPECT_EQ(packSubresourceId(range), 3u | (5u << 7));

  struct Case {
    HvqResourceType type;
    uint32_t arraySize, depth, samples;
    uint32_t id;
    int32_t targetIndex, firstLayer, recordDepth;
  } cases[] = {
      {Resource3D, 1, 16, 1, 1u | (6u << 7), 3, 6, 16},
      {Resource2D, 4, 1, 1, 2u << 7, 7, 2, 4},
      {Resource2D, 1, 1, 4, 2u << 7, 10, 0, 1},
      {Resource1D, 3, 1, 1, 1u << 7, 6, 1, 3},
      {ResourceCube, 6, 1, 1, (2u << 4) | (4u << 7), 4, 4, 6},
      {ResourceCube, 1, 1, 1, (2u << 4) | (4u << 7), 11, 2, 1},
  };
  TextureObject texture{};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " array " << c.arraySize);
    HvqResourceDesc description{};
    description.type = c.type;
    description.arraySize = c.arraySize;
    description.depth = c.depth;
    description.samples = c.samples;
    Subresource record{};
    record.lastLayer = 5;
    initSubresourceFromPackedId(record, &c.id, description, &texture);
    EXPECT_EQ(record.level, int32_t(c.id & 0xF));
    EXPECT_EQ(record.face, int32_t((c.id >> 4) & 7));
    EXPECT_EQ(record.layer, int32_t(c.id >> 7));
    EXPECT_EQ(record.targetIndex, c.targetIndex);
    EXPECT_EQ(record.firstLayer, c.firstLayer);
    EXPECT_EQ(record.lastLayer, 0);
    EXPECT_EQ(record.depth, c.recordDepth);
    EXPECT_EQ(record.texture, &texture);
    EXPECT_EQ(record.textureName, 0u);
  }
  // Without an id everything is 0; a dimension without layers leaves the
  // range as it was.
  HvqResourceDesc buffer{};
  buffer.type = ResourceBuffer;
  buffer.arraySize = 1;
  buffer.depth = 1;
  Subresource record{};
  record.firstLayer = 3;
  record.lastLayer = 5;
  initSubresourceFromPackedId(record, nullptr, buffer, &texture);
  EXPECT_EQ(record.level, 0);
  EXPECT_EQ(record.layer, 0);
  EXPECT_EQ(record.targetIndex, -1);
  EXPECT_EQ(record.firstLayer, 3);
  EXPECT_EQ(record.lastLayer, 5);
}

/// Renderbuffer storage on a current compatibility context.
class RenderbufferStorageKindTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    // Storage memory without a kernel.
    test::FakeSurfaceBuffers::install();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    glBindRenderbufferEXT(GL_RENDERBUFFER, 1);
  }
  Renderbuffer* renderbuffer() const { return ctx->boundRenderbuffer; }

  GlContext* ctx = nullptr;
};

TEST_F(RenderbufferStorageKindTest, StorageDescribesTheImageWithTheKindOfItsFormat) {
  // The kernel usage of a depth, stencil and colour allocation. A colour
  // image is tracked: its tracking holds the buffer and no storage is made.
  // A depth image is followed by its HiZ buffer: a colour-usage byte for
  // each 8 x 4 block of its pixels, 2 x 2 of them for 16 x 8.
  struct Case {
    GLenum internalFormat;
    SurfaceStorageKind kind;
    uint8_t depthBits;
    uint32_t usage;
    bool tracked;
    bool hiz;
  };
  const Case cases[] = {{GL_RGBA8, kStorageRenderbufferColor, 0, 4098, true, false},
                        {GL_DEPTH_COMPONENT24, kStorageRenderbufferDepth, 24, 4100, false, true},
                        {GL_STENCIL_INDEX8, kStorageRenderbufferStencil, 0, 4112, false, false},
                        {GL_RGBA8, kStorageRenderbufferColor, 0, 4098, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.internalFormat);
    glRenderbufferStorage(GL_RENDERBUFFER, c.internalFormat, 16, 8);
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    const RenderSurface* main = renderbuffer()->mainSurface;
    // One buffer of the image's size (and the HiZ buffer); the ones
    // before them were given back.
    EXPECT_EQ(test::FakeSurfaceBuffers::live(), c.hiz ? 2 : 1);
    const test::FakeSurfaceBuffers::Request image =
        c.hiz ? test::FakeSurfaceBuffers::beforeLast() : test::FakeSurfaceBuffers::last();
    EXPECT_EQ(image.usage, c.usage);
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 8u);
    if (c.hiz) {
      EXPECT_EQ(test::FakeSurfaceBuffers::last().usage, 4098u);
      EXPECT_EQ(test::FakeSurfaceBuffers::last().width, 2u);
      EXPECT_EQ(test::FakeSurfaceBuffers::last().height, 2u);
    }
    if (c.tracked) {
      EXPECT_EQ(main->storage, nullptr);
      ASSERT_NE(main->auxSurfRes, nullptr);
      ASSERT_NE(main->auxSurfRes->binding.primary, nullptr);
      EXPECT_NE(main->auxSurfRes->binding.primary->kernelBuffer, nullptr);
      EXPECT_EQ(main->auxSurfRes->samples, 1u);
      EXPECT_EQ(main->internalFormat, c.internalFormat);
      continue;
    }
    EXPECT_EQ(main->auxSurfRes, nullptr);
    ASSERT_NE(main->storage, nullptr);
    EXPECT_EQ(main->storage->kind, c.kind);
    EXPECT_EQ(main->storage->internalFormat, c.internalFormat);
    EXPECT_EQ(main->storage->getPixelFormat()->depthBits, c.depthBits);
    EXPECT_EQ(main->storage->samples, 1u);
    EXPECT_EQ(main->storage->owner, main);
    ASSERT_NE(main->storage->getDeviceResource(), nullptr);
    EXPECT_EQ(main->storage->getState()->resource, main->storage->getDeviceResource());
  }
}

TEST_F(RenderbufferStorageKindTest, PackedStorageGivesSeparateDepthAndStencilStorages) {
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH24_STENCIL8, 16, 8);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  const SurfaceStorage* depth = renderbuffer()->mainSurface->storage;
  const SurfaceStorage* stencil = renderbuffer()->stencilSurface->storage;
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(stencil, nullptr);
  EXPECT_EQ(depth->kind, kStorageRenderbufferDepth);
  EXPECT_EQ(depth->isDepth, 1);
  EXPECT_EQ(depth->samples, 4u);
  EXPECT_EQ(stencil->kind, kStorageRenderbufferStencil);
  EXPECT_EQ(stencil->hasStencil, 1);
  EXPECT_EQ(stencil->baseFormat, uint32_t(GL_STENCIL_INDEX));
  EXPECT_EQ(stencil->samples, 4u);
  // The depth image, its hierarchical-depth buffer and the stencil image.
  EXPECT_NE(depth->getState()->hizResource, nullptr);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 3);
  EXPECT_EQ(test::FakeSurfaceBuffers::last().samples, 4u);
}

TEST_F(RenderbufferStorageKindTest, AStorageThatCannotBeMadeIsOutOfMemory) {
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 8);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  {
    ScopedAllocationFaults faults;
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 32, 32);
  }
  EXPECT_EQ(error(ctx), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(renderbuffer()->mainSurface->allocated, 0);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 0) << "the old storage was given back";
}

// The release hook: a storage-backed renderbuffer gives its buffers (the
// depth image and its HiZ buffer) back and is left without a device
// resource (1); a storage without a state block has nothing to give (0);
// a surface without storage drops its tracking.
TEST_F(RenderbufferStorageKindTest, TheReleaseHookFreesWhatTheSurfaceHolds) {
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 16, 8);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  RenderSurface* main = renderbuffer()->mainSurface;
  ASSERT_EQ(test::FakeSurfaceBuffers::live(), 2);
  EXPECT_EQ(main->releaseHook(ctx, main), 1);
  EXPECT_EQ(test::FakeSurfaceBuffers::live(), 0);
  EXPECT_EQ(main->storage->getDeviceResource(), nullptr);
  ASSERT_NE(main->storage->getState(), nullptr) << "the block stays";
  EXPECT_EQ(main->storage->getState()->resource, nullptr);
  EXPECT_EQ(main->storage->getState()->hizResource, nullptr);

  SurfaceHolder bare(kStorageRenderbufferColor);
  ASSERT_EQ(bare.storage().getState(), nullptr);
  EXPECT_EQ(bare.surface->releaseHook(ctx, bare.surface), 0);

  RenderSurface* untracked = createRenderbufferSurface(nullptr, 0, true);
  ASSERT_NE(untracked, nullptr);
  SurfRes* tracking = createSurfRes({kSurfResRenderbuffer, GL_RGBA8, 1, 0, nullptr, nullptr});
  ASSERT_NE(tracking, nullptr);
  tracking->addRef();
  untracked->auxSurfRes = tracking;
  EXPECT_EQ(releaseRenderSurfaceAllocations(ctx, untracked), 0);
  EXPECT_EQ(untracked->auxSurfRes, nullptr);
  EXPECT_EQ(tracking->references.load(), 1u) << "only the surface's reference went";
  releaseSurfRes(tracking);
  destroyRenderSurface(untracked);
}

} // namespace
} // namespace qa
