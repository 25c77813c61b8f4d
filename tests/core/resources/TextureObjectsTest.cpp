// Texture and sampler objects on whole contexts: per-target defaults, the
// object's alignment, generation stamps, view references, the built-in
// dummy textures, binding bookkeeping and injected allocation failures.
#include "../context/AllocationFaults.h"
#include "../context/CurrentContextFixture.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectFactories.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureObject.h"

#include <algorithm>
#include <thread>
#include <vector>

namespace qa {
namespace {

constexpr uint64_t kBindingDirtyBits = (1ull << 40) | (1ull << 50);

class TextureObjectsTest : public CurrentContextTest {
protected:
  void TearDown() override {
    disarmAllocationFaults();
    setBuiltinResourceAllocator(nullptr);
    CurrentContextTest::TearDown();
  }

  /// A new texture object of a target through the name path, without the
  /// caller's reference.
  static TextureObject* newTexture(GlContext* ctx, uint32_t targetIndex, uint32_t name) {
    TextureObject* texture = createTextureForName(ctx, targetIndex, name);
    if (texture)
      texture->releaseTextureReference(ctx);
    return texture;
  }

  static void deleteName(uint32_t name) { glDeleteTextures(1, &name); }
};

struct TargetDefaultsCase {
  uint32_t targetIndex;
  uint32_t minFilter, magFilter, wrap;
  float minLod, maxLod;
  int32_t mipmapTarget;
  uint32_t faceCount;
};

// The codes: filters 0 nearest, 1 linear, 4 nearest-mipmap-linear; wraps
// 1 repeat, 2 clamp-to-edge.
constexpr TargetDefaultsCase kTargetDefaults[] = {
    {9, 0, 0, 1, 0.0f, 0.0f, 1, 1},          // 2D multisample
    {10, 0, 0, 1, 0.0f, 0.0f, 1, 1},         // 2D multisample array
    {20, 0, 0, 1, 0.0f, 0.0f, 1, 1},         // its proxy
    {2, 1, 1, 2, -1000.0f, 1000.0f, 0, 1},   // rectangle
    {14, 1, 1, 2, -1000.0f, 1000.0f, 0, 1},  // its proxy
    {5, 1, 1, 2, -1000.0f, 1000.0f, 1, 1},   // external
    {1, 4, 1, 1, -1000.0f, 1000.0f, 1, 1},   // 2D
    {3, 4, 1, 1, -1000.0f, 1000.0f, 1, 1},   // 3D
    {4, 4, 1, 1, -1000.0f, 1000.0f, 1, 6},   // cube map: six faces
    {16, 4, 1, 1, -1000.0f, 1000.0f, 1, 6},  // its proxy
    {11, 4, 1, 1, -1000.0f, 1000.0f, 1, 1},  // cube-map array: faces are layers
};

TEST_F(TextureObjectsTest, NewTexturesTakeTheDefaultsOfTheirTarget) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  uint32_t name = 10;
  for (const TargetDefaultsCase& c : kTargetDefaults) {
    SCOPED_TRACE(c.targetIndex);
    TextureObject* t = newTexture(ctx, c.targetIndex, ++name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->targetIndex, c.targetIndex);
    EXPECT_EQ(t->sampler.minFilter, c.minFilter);
    EXPECT_EQ(t->sampler.magFilter, c.magFilter);
    EXPECT_EQ(t->sampler.wrapS, c.wrap);
    EXPECT_EQ(t->sampler.wrapT, c.wrap);
    EXPECT_EQ(t->sampler.wrapR, c.wrap);
    EXPECT_EQ(t->sampler.minLod, c.minLod);
    EXPECT_EQ(t->sampler.maxLod, c.maxLod);
    EXPECT_EQ(t->mipmapTarget, c.mipmapTarget);
    EXPECT_EQ(t->faceCount, c.faceCount);
    // Every used face has its own image records, one per level.
    for (uint32_t f = 0; f < t->faceCount; ++f) {
      EXPECT_EQ(t->faces[f].faceIndex, f);
      for (uint32_t n = 0; n < ctx->info.limits.textureLevelCount; ++n) {
        TextureImage* image = textureImage(t, f, n);
        EXPECT_EQ(image->level, int32_t(n));
        EXPECT_EQ(image->internalFormat, GLenum(GL_RGBA));
        EXPECT_EQ(image->formatMark, 0xFF);
      }
    }
    if (t->faceCount == 6) {
      EXPECT_NE(textureImage(t, 5, 0), textureImage(t, 0, 0));
    }
    // The parts every target shares.
    EXPECT_EQ(t->refCount.load(), 1);
    EXPECT_EQ(t->changeCount, 1u);
    EXPECT_EQ(t->samples, 1);
    EXPECT_EQ(t->maxLevel, 1000);
    EXPECT_EQ(t->lodSwitchPoint, 0.5f);
    EXPECT_EQ(t->sampler.compareFunc, 3u);
    EXPECT_EQ(t->sampler.maxAnisotropy, 1.0f);
    EXPECT_EQ(t->sampler.srgbDecode, 1);
    EXPECT_EQ(t->swizzle[3], GLenum(GL_ALPHA));
    EXPECT_EQ(t->completeSamplerStamp, kNoGenerationStamp);
    EXPECT_EQ(t->storage->owner, t);
    // 32-byte aligned, the raw allocation in the word before the object.
    auto address = reinterpret_cast<uintptr_t>(t);
    EXPECT_EQ(address % 32, 0u);
    auto raw = reinterpret_cast<uintptr_t>(reinterpret_cast<void**>(t)[-1]);
    EXPECT_GE(address - raw, 8u);
    EXPECT_LE(address - raw, 39u);
  }
}

struct DepthModeCase {
  Request request;
  GLenum mode;
  int32_t modeIndex;
};

TEST_F(TextureObjectsTest, DepthTextureModeFollowsTheProfile) {
  const DepthModeCase cases[] = {
      {{4, 4, ProfileCompatibility}, kGlLuminance, 2},
      {{4, 4, ProfileCore}, GL_RED, 0},
      {{3, 1, ProfileGles2}, GL_RED, 0},
  };
  for (const DepthModeCase& c : cases) {
    SCOPED_TRACE(c.request.profile);
    GlContext* ctx = make(c.request);
    ASSERT_NE(ctx, nullptr);
    uint32_t name = 1;
    glGenTextures(1, &name);
    TextureObject* t = newTexture(ctx, 1, name);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->depthTextureMode, c.mode);
    EXPECT_EQ(t->depthTextureModeIndex, c.modeIndex);
    EXPECT_EQ(ctx->texture.defaultTexture[1]->depthTextureMode, c.mode);
  }
}

// Context creation turns the compiler's "not set" integer-sampling
// setting into 1, and leaves a value that was set.
TEST_F(TextureObjectsTest, CreationResolvesTheIntegerSamplingSetting) {
  for (int32_t before : {-1, 0, 2}) {
    settings().OGL_glslIntTexSample = before;
    ASSERT_NE(make({4, 4, ProfileCompatibility}), nullptr);
    EXPECT_EQ(settings().OGL_glslIntTexSample, before == -1 ? 1 : before);
  }
}

TEST(GenerationStampTest, StampsSkipTheNoStampValueAtTheWrap) {
  std::atomic<uint32_t> counter{0xFFFFFFFCu};
  const uint32_t expected[] = {0xFFFFFFFDu, 0xFFFFFFFEu, 0u, 1u, 2u};
  for (uint32_t stamp : expected)
    EXPECT_EQ(nextGenerationStamp(counter), stamp);
  EXPECT_NE(nextGenerationStamp(), nextGenerationStamp());
}

TEST(GenerationStampTest, ThreadsDrawingAcrossTheWrapGetNoDuplicates) {
  constexpr uint32_t kThreads = 4;
  constexpr uint32_t kPerThread = 2000;
  std::atomic<uint32_t> counter{0xFFFFFFFFu - kThreads * kPerThread / 2};
  std::vector<std::vector<uint32_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (uint32_t i = 0; i < kThreads; ++i)
    threads.emplace_back([&counter, &out = drawn[i]] {
      for (uint32_t n = 0; n < kPerThread; ++n)
        out.push_back(nextGenerationStamp(counter));
    });
  for (std::thread& thread : threads)
    thread.join();
  std::vector<uint32_t> all;
  for (const auto& stamps : drawn)
    all.insert(all.end(), stamps.begin(), stamps.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(std::count(all.begin(), all.end(), kNoGenerationStamp), 0);
  EXPECT_EQ(std::count(all.begin(), all.end(), 0u), 1);
}

// A view bound on a unit keeps the owner of its storage alive after the
// owner's name is deleted; deleting the view's name then unbinds it and
// frees the view, then the owner and its storage once (AddressSanitizer
// sees any second free or late use).
TEST_F(TextureObjectsTest, BoundViewKeepsItsOwnerAlive) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  TextureObject* owner = newTexture(ctx, 1, 1);
  ASSERT_NE(owner, nullptr);
  ctx->texture.pendingViewOrigin = owner;
  TextureObject* view = newTexture(ctx, 1, 2);
  ctx->texture.pendingViewOrigin = nullptr;
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isView, 1);
  EXPECT_EQ(view->storage, owner->storage);
  EXPECT_EQ(owner->refCount.load(), 2);

  glBindTexture(GL_TEXTURE_2D, 2);
  EXPECT_EQ(owner->refCount.load(), 3);
  deleteName(1);
  EXPECT_EQ(findObject(ctx->textureTable, 1), nullptr);
  EXPECT_EQ(owner->refCount.load(), 2);
  EXPECT_EQ(owner->storage->owner, owner);
  deleteName(2);
  EXPECT_EQ(ctx->texture.textureUnits[0].boundTexture[1], ctx->texture.defaultTexture[1]);
  EXPECT_EQ(ctx->textureTable->objectCount, 0u);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// The same with the view held by a unit of a second context that shares
// the table: deleting both names in the first leaves the owner alive for
// the second; destroying the second (view still bound) frees both.
TEST_F(TextureObjectsTest, ViewStillBoundAtContextDestructionFreesItsOwner) {
  GlContext* first = make({4, 4, ProfileCompatibility});
  ASSERT_NE(first, nullptr);
  GlContext* second = makeSharing(first);
  ASSERT_NE(second, nullptr);
  TextureObject* owner = newTexture(first, 1, 1);
  ASSERT_NE(owner, nullptr);
  first->texture.pendingViewOrigin = owner;
  TextureObject* view = newTexture(first, 1, 2);
  first->texture.pendingViewOrigin = nullptr;
  ASSERT_NE(view, nullptr);
  bindTextureToUnit(second, 1, 2, 4);
  EXPECT_EQ(second->texture.textureUnits[4].boundTexture[1], view);
  EXPECT_EQ(owner->refCount.load(), 3);
  deleteName(1);
  deleteName(2);
  EXPECT_EQ(owner->refCount.load(), 1);
  EXPECT_EQ(view->refCount.load(), 1);
  EXPECT_EQ(view->storage, owner->storage);
  destroyGlContext(second);
  made.erase(std::find(made.begin(), made.end(), second));
}

struct DummyCase {
  uint32_t targetIndex;
  bool integer;
  uint32_t slot;
  GLenum internalFormat;
  PixelFormatRow format;
  uint32_t storedTarget;
  uint32_t faceCount;
};

constexpr DummyCase kDummies[] = {
    {1, false, 0, GL_RGBA, PixelFormatRow::R32f, 7, 1},
    {3, false, 0, GL_RGBA, PixelFormatRow::R32f, 7, 1},
    {1, true, 2, GL_RGBA32UI, PixelFormatRow::Rgba32ui, 7, 1},
    {4, false, 1, GL_RGBA, PixelFormatRow::R32f, 11, 6},
    {11, false, 1, GL_RGBA, PixelFormatRow::R32f, 11, 6},
    // The integer cube-map-array dummy is a six-face 2D array texture.
    {4, true, 3, GL_RGBA32UI, PixelFormatRow::Rgba32ui, 7, 6},
    {11, true, 3, GL_RGBA32UI, PixelFormatRow::Rgba32ui, 7, 6},
};

TEST_F(TextureObjectsTest, DummiesByFormatClassAndTargetShape) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  for (const DummyCase& c : kDummies) {
    SCOPED_TRACE(c.targetIndex * 2 + c.integer);
    TextureObject* dummy = getDummyTexture(ctx, c.targetIndex, c.integer);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(dummy, ctx->texture.dummyTexture[c.slot]);
    EXPECT_EQ(dummy->name, kBuiltinTextureName);
    EXPECT_EQ(dummy->internalFormat, c.internalFormat);
    EXPECT_EQ(dummy->targetIndex, c.storedTarget);
    EXPECT_EQ(dummy->faceCount, c.faceCount);
    EXPECT_EQ(dummy->samples, 0);
    EXPECT_EQ(dummy->width, 1);
    // Creation's 1 stepped once more.
    EXPECT_EQ(dummy->changeCount, 2u);
    for (uint32_t f = 0; f < c.faceCount; ++f) {
      EXPECT_EQ(textureImage(dummy, f, 0)->format, pixelFormat(c.format));
      EXPECT_EQ(dummy->faces[f].allocatedLevelMask & 1u, 1u);
      EXPECT_EQ(dummy->faces[f].verifiedLevelMask, 1u);
    }
  }
}

GpuResource* failingResource(GlContext*, bool, bool) { return nullptr; }

// A dummy that cannot be made leaves its slot empty, records
// GL_OUT_OF_MEMORY and hands out the default texture numbered like the
// slot: both when the object and when its GPU memory cannot be had.
TEST_F(TextureObjectsTest, DummyCreationFailureFallsBackToADefaultTexture) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  enum class Fault { Allocation, Resource };
  for (Fault fault : {Fault::Allocation, Fault::Resource}) {
    for (uint32_t slot = 0; slot < kDummyTextureSlots; ++slot) {
      SCOPED_TRACE(slot);
      TextureObject*& dummy = ctx->texture.dummyTexture[slot];
      destroyTextureObject(ctx, dummy);
      dummy = nullptr;
      if (fault == Fault::Allocation)
        failAllocationsAfter(0);
      else
        setBuiltinResourceAllocator(failingResource);
      bool cube = slot == 1 || slot == 3;
      TextureObject* got = getDummyTexture(ctx, cube ? 4 : 1, slot >= 2);
      disarmAllocationFaults();
      setBuiltinResourceAllocator(nullptr);
      EXPECT_EQ(got, ctx->texture.defaultTexture[slot]);
      EXPECT_EQ(dummy, nullptr);
      EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
    }
  }
}

TEST_F(TextureObjectsTest, NameZeroAndUnchangedRebindsLeaveCountsAndDirtyBits) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  TextureObject* defaultTexture = ctx->texture.defaultTexture[1];
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindTexture(GL_TEXTURE_2D, 5);
  TextureObject* five = ctx->texture.textureUnits[0].boundTexture[1];
  ASSERT_NE(five, defaultTexture);
  EXPECT_EQ(five->refCount.load(), 2);
  ctx->flags &= ~kBindingDirtyBits;
  glBindTexture(GL_TEXTURE_2D, 5);
  EXPECT_EQ(ctx->flags & kBindingDirtyBits, 0u);
  EXPECT_EQ(five->refCount.load(), 2);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_NE(ctx->flags & kBindingDirtyBits, 0u);
  EXPECT_EQ(five->refCount.load(), 1);
  EXPECT_EQ(defaultTexture->refCount.load(), 1);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// The unit-table effects the GL state queries cannot show yet.
TEST_F(TextureObjectsTest, BindingOperationsOnTheUnitTable) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  TextureState& state = ctx->texture;
  auto slot = [&state](uint32_t unit, uint32_t index) {
    return state.textureUnits[unit].boundTexture[index];
  };

  // 2D, then 3D with the same name: refused, the 3D slot and the count
  // stay as they were.
  glBindTexture(GL_TEXTURE_2D, 3);
  TextureObject* three = slot(0, 1);
  ASSERT_EQ(three->name, 3u);
  int32_t count = three->refCount.load();
  glBindTexture(GL_TEXTURE_3D, 3);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(slot(0, 3), state.defaultTexture[3]);
  EXPECT_EQ(three->refCount.load(), count);

  // The direct-state look-up: a reference for the caller unless default.
  EXPECT_EQ(lookupTextureForTarget(ctx, 3, 3), nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(three->refCount.load(), count);
  EXPECT_EQ(lookupTextureForTarget(ctx, kAnyTextureTarget, 3), three);
  EXPECT_EQ(three->refCount.load(), count + 1);
  three->releaseTextureReference(ctx);
  EXPECT_EQ(lookupTextureForTarget(ctx, 1, 0), state.defaultTexture[1]);
  EXPECT_EQ(state.defaultTexture[1]->refCount.load(), 1);
  TextureObject* created = lookupTextureForTarget(ctx, 7, 40);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->targetIndex, 7u);
  EXPECT_EQ(created->refCount.load(), 2);
  created->releaseTextureReference(ctx);

  // (0, 2, {0, 7}) with 7 a 3D texture: unit 0 back on its defaults on
  // targets 0..11, unit 1 gets 7 on the 3D slot only.
  glBindTexture(GL_TEXTURE_3D, 7);
  TextureObject* seven = slot(0, 3);
  glBindTexture(GL_TEXTURE_3D, 0);
  glBindTexture(GL_TEXTURE_2D, 3);
  const GLuint names[] = {0, 7};
  bindTexturesRange(ctx, 0, 2, names);
  for (uint32_t index = 0; index < kBindableTextureTargets; ++index) {
    EXPECT_EQ(slot(0, index), state.defaultTexture[index]) << index;
    EXPECT_EQ(slot(1, index), index == 3 ? seven : state.defaultTexture[index]) << index;
  }
  EXPECT_EQ(state.activeTextureUnit, 0u);

  // A texture bound on units 0 and 5, deleted while unit 2 is active.
  glBindTexture(GL_TEXTURE_2D, 3);
  state.activeTextureUnit = 5;
  glBindTexture(GL_TEXTURE_2D, 3);
  state.activeTextureUnit = 2;
  deleteName(3);
  EXPECT_EQ(slot(0, 1), state.defaultTexture[1]);
  EXPECT_EQ(slot(5, 1), state.defaultTexture[1]);
  EXPECT_EQ(state.activeTextureUnit, 2u);
  EXPECT_EQ(findObject(ctx->textureTable, 3), nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(TextureObjectsTest, DeletingABoundSamplerClearsEveryUnitAndItsMasks) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  ASSERT_NE(sampler, 0u);
  for (uint32_t unit : {3u, 9u}) {
    bindSamplersRange(ctx, unit, 1, &sampler);
    for (uint32_t& mask : ctx->texture.textureUnits[unit].completeLevelMask)
      mask = 0x7;
  }
  auto* object = ctx->texture.samplerBinding[3];
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->refCount.load(), 3);
  glDeleteSamplers(1, &sampler);
  for (uint32_t unit : {3u, 9u}) {
    EXPECT_EQ(ctx->texture.samplerBinding[unit], nullptr);
    for (uint32_t mask : ctx->texture.textureUnits[unit].completeLevelMask)
      EXPECT_EQ(mask, 0u);
  }
  EXPECT_EQ(findObject(ctx->samplerTable, sampler), nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// When no block of names can be reserved (no range node, or a block past
// 2^32 - 1) the generators record GL_OUT_OF_MEMORY, reserve nothing,
// leave the array unwritten and create no sampler.
TEST_F(TextureObjectsTest, FailedReservationReservesAndWritesNothing) {
  GlContext* ctx = make({4, 4, ProfileCompatibility});
  ASSERT_NE(ctx, nullptr);
  enum class Fault { NoRangeNode, PastTheLastName };
  struct Generator {
    void (*gen)(GLsizei, GLuint*);
    ObjectNameTable* table;
  };
  const Generator generators[] = {{glGenTextures, ctx->textureTable},
                                  {glGenSamplers, ctx->samplerTable}};
  for (const Generator& g : generators) {
    for (Fault fault : {Fault::NoRangeNode, Fault::PastTheLastName}) {
      if (fault == Fault::PastTheLastName) {
        ASSERT_EQ(reserveNames(g.table, 0xFFFFFFEFu), 1u);
      }
      const NameRange* rangesBefore = g.table->usedRanges;
      uint32_t endBefore = rangesBefore ? rangesBefore->end : 0;
      uint32_t objectsBefore = g.table->objectCount;
      GLuint names[32];
      std::fill(std::begin(names), std::end(names), 0xAAAAu);
      if (fault == Fault::NoRangeNode)
        failAllocationsAfter(0);
      g.gen(32, names);
      disarmAllocationFaults();
      EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
      for (GLuint name : names)
        EXPECT_EQ(name, 0xAAAAu);
      EXPECT_EQ(g.table->usedRanges, rangesBefore);
      if (rangesBefore) {
        EXPECT_EQ(g.table->usedRanges->end, endBefore);
      }
      EXPECT_EQ(g.table->objectCount, objectsBefore);
    }
  }
}

} // namespace
} // namespace qa
