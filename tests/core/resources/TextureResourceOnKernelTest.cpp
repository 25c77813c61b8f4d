// The GPU memory of texture storages on a GL context over the simulated
// kernel: the built-in dummies' 1 x 1 surfaces (their shape, format and
// release, and the fallback when the kernel refuses one) and the test of
// whether a texture's memory was written after the context's last cache
// flush.
#include "tests/core/context/ContextOnKernelFixture.h"

#include "core/context/ContextCreation.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/DriverGlobals.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/HardwareServices.h"
#include "core/context/ObjectFactories.h"
#include "core/context/Settings.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "memory/ResourceInfoAccessors.h"
#include "tests/device/KernelDeviceFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>

namespace qa {
namespace {

/// The memory-management format whose hardware code and element size are
/// those of a pixel-format row, found in the memory layer's own list.
HvqFormat memoryFormatOf(const PixelFormatDescriptor& format) {
  struct Row {
    int32_t id, bits;
    uint32_t hardware;
  };
  static constexpr Row rows[] = {
#define HVQ_FORMAT(id, bits, bw, bh, bd, cls, hw) {id, bits, hw},
#include "memory/FormatTable.def"
#undef HVQ_FORMAT
  };
  for (const Row& row : rows)
    if (row.hardware == format.surfaceFormat && row.bits == format.bitsPerPixel)
      return row.id;
  return 0;
}

class TextureResourceOnKernel : public test::ContextOnKernelFixture {
protected:
  void SetUp() override {
    test::ContextOnKernelFixture::SetUp();
    if (HasFatalFailure())
      return;
    kernel().setGpuProgress(sim::GpuProgress::OnWait);
  }

  // Every release reaches the kernel, so that its object count shows what
  // a context leaves behind.
  void adjustSettings(SettingsValues& values) override {
    values.OGL_osklBoReuseStrategy = 0x1 | 0x2 | 0x4 | 0x8;
  }

  void TearDown() override {
    destroy();
    setBuiltinResourceAllocator(nullptr);
    test::ContextOnKernelFixture::TearDown();
  }

  GlContext* create() {
    ContextVersion version{};
    EXPECT_EQ(resolveContextVersion(version, 4, 4, ProfileCore, false, false), 0);
    GlContextOwner owner{nullptr, nullptr, Device, {}};
    ctx = createGlContext(owner, &version);
    if (ctx)
      setCurrentGlContext(ctx);
    return ctx;
  }

  void destroy() {
    if (!ctx)
      return;
    kernel().completeAllBatches();
    setCurrentGlContext(nullptr);
    destroyGlContext(ctx);
    ctx = nullptr;
  }

  /// The hardware half the context keeps in its region.
  GpuContextState& gpu() {
    return *std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
  }

  GlContext* ctx = nullptr;
};

struct DummySurfaceCase {
  uint32_t slot;
  HvqResourceType type;
  PixelFormatRow format;
};

constexpr DummySurfaceCase kDummySurfaces[] = {
    {0, Resource2D, PixelFormatRow::R32f},
    {1, ResourceCube, PixelFormatRow::R32f},
    {2, Resource2D, PixelFormatRow::Rgba32ui},
    {3, ResourceCube, PixelFormatRow::Rgba32ui},
};

// Each dummy's storage holds a one-level, one-layer 1 x 1 surface of its
// own on the device, cube shaped for the cube-map-array slots, in the
// memory format of its pixel format; every face's level 0 is placed in it
// with the surface's pitch. The context gives all four back.
TEST_F(TextureResourceOnKernel, DummiesGetTheirSurfacesOnTheDevice) {
  const unsigned before = kernel().liveObjectCount();
  ASSERT_NE(create(), nullptr);
  const unsigned withoutDummySurfaces = kernel().liveObjectCount();
  destroy();
  EXPECT_EQ(kernel().liveObjectCount(), before);

  setBuiltinResourceAllocator(allocateBuiltinTextureResource);
  ASSERT_NE(create(), nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(kernel().liveObjectCount(), withoutDummySurfaces + 4);
  for (const DummySurfaceCase& c : kDummySurfaces) {
    SCOPED_TRACE(c.slot);
    TextureObject* dummy = ctx->texture.dummyTexture[c.slot];
    ASSERT_NE(dummy, nullptr);
    ASSERT_NE(dummy->storage, nullptr);
    GpuResource* resource = dummy->storage->resource;
    ASSERT_NE(resource, nullptr);
    ASSERT_NE(resource->kernelBuffer, nullptr);
    const HvqResourceInfo& info = *resource->kernelBuffer->resourceInfo;
    EXPECT_EQ(getResourceType(info), c.type);
    EXPECT_EQ(getResourceFormat(info), memoryFormatOf(*pixelFormat(c.format)));
    EXPECT_EQ(getBaseWidth64(info), 1u);
    EXPECT_EQ(getBaseHeight(info), 1u);
    EXPECT_EQ(getMaxLod(info), 0u);
    for (uint32_t f = 0; f < dummy->faceCount; ++f) {
      const TextureImage* image = textureImage(dummy, f, 0);
      EXPECT_EQ(image->activeLayout, &image->subresourceLayout);
      EXPECT_EQ(image->subresourceLayout.pitch, uint32_t(getPitch(info)));
      EXPECT_EQ(image->subresourceLayout.entryCount, 1u);
    }
  }
  destroy();
  EXPECT_EQ(kernel().liveObjectCount(), before);
}

// A dummy whose surface the kernel refuses leaves its slot empty, records
// GL_OUT_OF_MEMORY, keeps no kernel object and hands out the default
// texture numbered like the slot.
TEST_F(TextureResourceOnKernel, RefusedDummySurfaceFallsBackToADefaultTexture) {
  setBuiltinResourceAllocator(allocateBuiltinTextureResource);
  ASSERT_NE(create(), nullptr);
  for (const DummySurfaceCase& c : kDummySurfaces) {
    SCOPED_TRACE(c.slot);
    TextureObject*& dummy = ctx->texture.dummyTexture[c.slot];
    destroyTextureObject(ctx, dummy);
    dummy = nullptr;
    const unsigned objects = kernel().liveObjectCount();
    kernel().failAllocations(0, 1);
    const bool cube = c.type == ResourceCube;
    const bool integer = c.format == PixelFormatRow::Rgba32ui;
    const uint32_t target = cube ? TextureTargetCubeMap : TextureTarget2D;
    TextureObject* got = getDummyTexture(ctx, target, integer);
    kernel().clearFaults();
    EXPECT_EQ(got, ctx->texture.defaultTexture[c.slot]);
    EXPECT_EQ(dummy, nullptr);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(kernel().liveObjectCount(), objects);
    // Once the device gives memory again the slot is filled on first use.
    got = getDummyTexture(ctx, target, integer);
    EXPECT_EQ(got, dummy);
    ASSERT_NE(got, nullptr);
    EXPECT_NE(got->storage->resource, nullptr);
  }
}

// The cache-flush test follows the writes the context's batches make to
// the texture's memory against the context's flush mark: a write in the
// open batch is pending until the batch is submitted, also when it follows
// a cache flush of that batch; reads never are; a texture without GPU
// memory never is.
TEST_F(TextureResourceOnKernel, WritesAfterTheLastCacheFlushArePending) {
  setBuiltinResourceAllocator(allocateBuiltinTextureResource);
  ASSERT_NE(create(), nullptr);
  TextureObject* texture = ctx->texture.dummyTexture[0];
  ASSERT_NE(texture, nullptr);
  KernelBuffer* buffer = texture->storage->resource->kernelBuffer;
  ASSERT_NE(buffer, nullptr);
  enum class Step { Nothing, Read, Write, CacheFlush, Submit };
  const struct {
    Step step;
    bool pending;
  } steps[] = {
      {Step::Nothing, false}, {Step::Read, false},  {Step::Write, true},
      {Step::Read, true},     {Step::Submit, false}, {Step::Read, false},
      {Step::CacheFlush, false}, {Step::Write, true}, {Step::Read, true},
      {Step::Submit, false},
  };
  int index = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(index++);
    switch (s.step) {
    case Step::Nothing:
      break;
    case Step::Read:
    case Step::Write:
      gpu().indirectState.recordBufferUseInBatch(buffer, s.step == Step::Write);
      noteGpuWork(gpu());
      break;
    case Step::CacheFlush:
      flushCachesOrBatch(gpu());
      break;
    case Step::Submit:
      submitContextBatch(gpu(), FlushBindings{}, kFlushInternal);
      break;
    }
    EXPECT_EQ(texture->usedSinceLastCacheFlush(ctx), s.pending);
  }
  EXPECT_FALSE(ctx->texture.defaultTexture[0]->usedSinceLastCacheFlush(ctx)) << "no GPU memory";
}

} // namespace
} // namespace qa
