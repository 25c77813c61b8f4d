// The GPU memory of texture storages on a GL context over the simulated
// kernel: the built-in dummies' 1 x 1 surfaces (their shape, format and
// release, and the fallback when the kernel refuses one) and the test of
// whether a texture's memory was written after the context's last cache
// flush; the places of storage and view images in the storage's memory;
// the CPU mapping of texture images through their surfaces.
#include "tests/support/CurrentContextOnKernel.h"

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
#include "core/dispatch/Implementations.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureImageMapping.h"
#include "core/resources/TextureImagePlacement.h"
#include "hw/SurfRes.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "memory/ResourceInfoAccessors.h"
#include "memory/SubresourceOffsets.h"
#include "tests/device/KernelDeviceFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>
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

class TextureResourceOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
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
    createCurrentContext(4, 4, ProfileCore);
    return ctx;
  }

  void destroy() { destroyCurrentContext(); }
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

/// The CPU offset of one level and layer of an allocation as the memory
/// layer answers it.
uint64_t layerOffset(GpuResource& resource, uint32_t level, uint32_t arraySlice, uint32_t cubeFace) {
  HvqOffsetRequest request{};
  request.requestFlags = HvqWantLockOffset;
  request.lod = level;
  request.arraySlice = arraySlice;
  request.cubeFace = cubeFace;
  EXPECT_EQ(getSubresourceOffset(*resource.kernelBuffer->resourceInfo, request), 0);
  return request.lockOffset;
}

// Each image of a storage addresses its level and face or layer of the
// storage's memory; a view's images address the same memory counted from
// the view's first level and layer, views of views included.
TEST_F(TextureResourceOnKernel, ImagesArePlacedInTheStorageFromTheFirstLevelAndLayer) {
  ASSERT_NE(create(), nullptr);
  GLuint names[4] = {};
  glGenTextures(4, names);
  glBindTexture(GL_TEXTURE_CUBE_MAP, names[0]);
  glTexStorage2D(GL_TEXTURE_CUBE_MAP, 3, GL_RGBA8, 16, 16);
  glTextureView(names[1], GL_TEXTURE_2D_ARRAY, names[0], GL_RGBA8, 1, 2, 2, 3);
  glTextureView(names[2], GL_TEXTURE_2D, names[1], GL_RGBA8, 1, 1, 1, 1);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  auto* cube = static_cast<TextureObject*>(findObject(ctx->textureTable, names[0]));
  auto* array = static_cast<TextureObject*>(findObject(ctx->textureTable, names[1]));
  auto* single = static_cast<TextureObject*>(findObject(ctx->textureTable, names[2]));
  ASSERT_TRUE(cube && array && single);
  GpuResource& memory = *cube->storage->wholeResource();
  ASSERT_NE(memory.kernelBuffer, nullptr);

  for (uint32_t f = 0; f < 6; ++f)
    for (uint32_t n = 0; n < 3; ++n) {
      SCOPED_TRACE(f * 10 + n);
      const ImageLayout& layout = textureImage(cube, f, n)->subresourceLayout;
      ASSERT_EQ(layout.entryCount, 1u);
      EXPECT_EQ(offsetEntry(layout, 0).lockOffset, layerOffset(memory, n, 0, f));
      EXPECT_NE(layout.pitch, 0u);
    }
  EXPECT_NE(offsetEntry(textureImage(cube, 1, 0)->subresourceLayout, 0).lockOffset,
            offsetEntry(textureImage(cube, 0, 0)->subresourceLayout, 0).lockOffset);

  // The array view: levels 1-2, faces 2-4 as layers 0-2.
  for (uint32_t n = 0; n < 2; ++n) {
    const ImageLayout& layout = textureImage(array, 0, n)->subresourceLayout;
    ASSERT_EQ(layout.entryCount, 3u);
    for (uint32_t l = 0; l < 3; ++l)
      EXPECT_EQ(offsetEntry(layout, l).lockOffset, layerOffset(memory, n + 1, 0, l + 2)) << n << " " << l;
  }
  // The view of the view: its level 1 and layer 1, the cube's level 2, face 3.
  EXPECT_EQ(single->viewMinLevel, 2);
  EXPECT_EQ(single->viewMinLayer, 3);
  const ImageLayout& layout = textureImage(single, 0, 0)->subresourceLayout;
  ASSERT_EQ(layout.entryCount, 1u);
  EXPECT_EQ(offsetEntry(layout, 0).lockOffset, layerOffset(memory, 2, 0, 3));

  // A 2D array storage places one entry per layer.
  glBindTexture(GL_TEXTURE_2D_ARRAY, names[3]);
  glTexStorage3D(GL_TEXTURE_2D_ARRAY, 2, GL_RGBA8, 8, 8, 4);
  auto* layers = static_cast<TextureObject*>(findObject(ctx->textureTable, names[3]));
  ASSERT_NE(layers, nullptr);
  const ImageLayout& level1 = textureImage(layers, 0, 1)->subresourceLayout;
  ASSERT_EQ(level1.entryCount, 4u);
  for (uint32_t l = 0; l < 4; ++l)
    EXPECT_EQ(offsetEntry(level1, l).lockOffset, layerOffset(*layers->storage->wholeResource(), 1, l, 7)) << l;
  glDeleteTextures(4, names);
}

/// Surfaces over images of one texture whose storage serves their maps.
class TextureImageMappingOnKernel : public TextureResourceOnKernel {
protected:
  void TearDown() override {
    for (RenderSurface* surface : surfaces) {
      // The texture owns the memory the surface's storage points at.
      surface->storage->setDeviceResource(nullptr);
      destroyRenderSurface(surface);
    }
    TextureResourceOnKernel::TearDown();
  }

  RenderSurface* surfaceOver(TextureObject* texture, int32_t face, int32_t level, int32_t layer,
                             GpuResource* resource, bool isTexture = true) {
    RenderSurface* surface = createRenderbufferSurface(nullptr, 0, false);
    EXPECT_NE(surface, nullptr);
    EXPECT_TRUE(createSurfaceStorage(surface, kStorageTextureColor));
    auto* link = static_cast<TextureAttachment*>(std::calloc(1, sizeof(TextureAttachment)));
    link->texture = texture;
    link->face = face;
    link->level = level;
    link->layer = layer;
    surface->textureLink = link;
    surface->isTexture = isTexture;
    surface->storage->setDeviceResource(resource);
    surfaces.push_back(surface);
    return surface;
  }

  TextureObject* storageTexture(GLenum target, GLsizei levels, GLsizei w, GLsizei h, GLsizei d) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    glTexStorage3D(target, levels, GL_RGBA8, w, h, d);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    return static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  }

  std::vector<RenderSurface*> surfaces;
};

// Two surfaces over one image share one lock of the storage: the second
// map only counts (it would fail if it locked),
// and each surface points at its own layer of the shared base.
TEST_F(TextureImageMappingOnKernel, SurfacesOverOneImageShareOneLock) {
  ASSERT_NE(create(), nullptr);
  TextureObject* array = storageTexture(GL_TEXTURE_2D_ARRAY, 2, 16, 16, 3);
  ASSERT_NE(array, nullptr);
  GpuResource* memory = array->storage->wholeResource();
  RenderSurface* first = surfaceOver(array, 0, 1, 0, memory);
  RenderSurface* third = surfaceOver(array, 0, 1, 2, memory);
  ASSERT_EQ(mapTextureImageSurface(first, ctx, nullptr, 1), kSurfaceMapDone);
  TextureImage& image = *textureImage(array, 0, 1);
  EXPECT_EQ(image.mapCount, 1);
  EXPECT_EQ(image.mapAccess, 1u);
  ASSERT_NE(image.mappedBase, nullptr);
  EXPECT_EQ(image.mappedBase, memory->mappedAddress);
  EXPECT_EQ(textureImage(array, 0, 0)->mappedBase, image.mappedBase) << "the first image gets the base";
  // A lock of the second map would find no kernel buffer and fail.
  KernelBuffer* buffer = memory->kernelBuffer;
  memory->kernelBuffer = nullptr;
  ASSERT_EQ(mapTextureImageSurface(third, ctx, nullptr, 0), kSurfaceMapDone);
  memory->kernelBuffer = buffer;
  EXPECT_EQ(image.mapCount, 2);
  EXPECT_EQ(image.mapAccess, 1u) << "the first map's access stays";
  EXPECT_EQ(first->mappedBase, third->mappedBase);
  const ImageLayout& layout = image.subresourceLayout;
  EXPECT_EQ(static_cast<uint8_t*>(first->mappedPointer), image.mappedBase + offsetEntry(layout, 0).lockOffset);
  EXPECT_EQ(static_cast<uint8_t*>(third->mappedPointer), image.mappedBase + offsetEntry(layout, 2).lockOffset);
  EXPECT_NE(first->mappedPointer, third->mappedPointer);
  EXPECT_EQ(first->mappedPitch, layout.pitch);
  EXPECT_EQ(third->mappedOffset, 0u);
  resources::unlockResource(*memory);
}

// The first map of an image fails only when the kernel refuses the mapping
// twice; the count then stays 0. Surfaces that are no texture image, or
// have no device resource, are refused.
TEST_F(TextureImageMappingOnKernel, FailuresLeaveTheImageUnmapped) {
  ASSERT_NE(create(), nullptr);
  TextureObject* array = storageTexture(GL_TEXTURE_2D_ARRAY, 1, 8, 8, 2);
  ASSERT_NE(array, nullptr);
  GpuResource* memory = array->storage->wholeResource();
  TextureImage& image = *textureImage(array, 0, 0);
  RenderSurface* surface = surfaceOver(array, 0, 0, 1, memory);
  // Each lock maps twice before it gives up (a refused map is retried
  // after a submission): four refusals fail both locks, two only the first.
  kernel().failMappings(4);
  EXPECT_EQ(mapTextureImageSurface(surface, ctx, nullptr, 0), kSurfaceMapFailed);
  kernel().clearFaults();
  EXPECT_EQ(image.mapCount, 0);
  kernel().failMappings(2);
  EXPECT_EQ(mapTextureImageSurface(surface, ctx, nullptr, 0), kSurfaceMapDone) << "one failed lock is retried";
  kernel().clearFaults();
  EXPECT_EQ(image.mapCount, 1);
  resources::unlockResource(*memory);

  EXPECT_EQ(mapTextureImageSurface(surfaceOver(array, 0, 0, 0, memory, false), ctx, nullptr, 0), kSurfaceMapFailed)
      << "a renderbuffer surface";
  EXPECT_EQ(mapTextureImageSurface(surfaceOver(array, 0, 0, 0, nullptr), ctx, nullptr, 0), kSurfaceMapFailed)
      << "no device resource";
  EXPECT_EQ(mapTextureImageSurface(surfaceOver(nullptr, 0, 0, 0, memory), ctx, nullptr, 0), kSurfaceMapFailed)
      << "no texture";
}

// An image whose texture has no GPU storage maps to its own block without
// a lock; a split storage maps the selected plane's resource after telling
// the plane of the access.
TEST_F(TextureImageMappingOnKernel, ImagesWithoutStorageAndSplitStorages) {
  ASSERT_NE(create(), nullptr);
  TextureObject* array = storageTexture(GL_TEXTURE_2D_ARRAY, 1, 8, 8, 2);
  ASSERT_NE(array, nullptr);
  GpuResource* memory = array->storage->wholeResource();
  TextureStorage& storage = *array->storage;
  GpuResource* const wide = storage.resource;
  SurfRes* const own = storage.planes[0];

  SurfRes plane;
  plane.binding.primary = memory;
  storage.resource = nullptr;
  storage.planes[0] = &plane;
  TextureImage& image = *textureImage(array, 0, 0);
  RenderSurface* surface = surfaceOver(array, 0, 0, 1, memory);
  ASSERT_EQ(mapTextureImageSurface(surface, ctx, nullptr, 1), kSurfaceMapDone);
  EXPECT_EQ(plane.readWriteEvents, 1u);
  EXPECT_EQ(plane.readEvents, 0u);
  EXPECT_EQ(image.mappedBase, memory->mappedAddress);
  resources::unlockResource(*memory);
  image.mapCount = 0;
  image.mappedBase = nullptr;

  // Without any resource the image's own block is its base.
  plane.binding.primary = nullptr;
  uint8_t block[64] = {};
  image.placement.dataBlock = block;
  ASSERT_EQ(mapTextureImageSurface(surface, ctx, nullptr, 0), kSurfaceMapDone);
  EXPECT_EQ(image.mapCount, 1);
  EXPECT_EQ(image.mappedBase, block);
  EXPECT_EQ(surface->mappedBase, block);
  EXPECT_EQ(plane.readEvents, 0u) << "no access event without storage";
  EXPECT_EQ(memory->mappedAddress, nullptr) << "no lock";
  image.placement.dataBlock = nullptr;
  storage.planes[0] = own;
  storage.resource = wide;
}

// Ending the mappings of an image: each end but the last only counts; the
// last unlocks the texture's memory and forgets the bases. A split
// storage's plane hears of the overwrite after a mapping for writing only.
TEST_F(TextureImageMappingOnKernel, TheLastEndedMappingUnlocksTheImage) {
  ASSERT_NE(create(), nullptr);
  TextureObject* array = storageTexture(GL_TEXTURE_2D_ARRAY, 2, 16, 16, 3);
  ASSERT_NE(array, nullptr);
  GpuResource* memory = array->storage->wholeResource();
  TextureImage& image = *textureImage(array, 0, 1);
  ASSERT_EQ(mapTextureImageSurface(surfaceOver(array, 0, 1, 0, memory), ctx, nullptr, 1), kSurfaceMapDone);
  ASSERT_EQ(mapTextureImageSurface(surfaceOver(array, 0, 1, 2, memory), ctx, nullptr, 0), kSurfaceMapDone);
  EXPECT_EQ(releaseTextureImage(ctx, array, 0, &image), 1);
  EXPECT_EQ(image.mapCount, 1);
  EXPECT_NE(memory->mappedAddress, nullptr) << "one mapping is left";
  EXPECT_EQ(releaseTextureImage(ctx, array, 0, &image), 1);
  EXPECT_EQ(image.mapCount, 0);
  EXPECT_EQ(memory->mappedAddress, nullptr);
  EXPECT_EQ(image.mappedBase, nullptr);
  EXPECT_EQ(textureImage(array, 0, 0)->mappedBase, nullptr);
  EXPECT_EQ(releaseTextureImage(ctx, array, 0, &image), 1) << "nothing mapped: nothing done";
  EXPECT_EQ(image.mapCount, 0);

  TextureStorage& storage = *array->storage;
  GpuResource* const wide = storage.resource;
  SurfRes* const own = storage.planes[0];
  struct Case {
    uint32_t access;
    uint32_t overwrites;
  } cases[] = {{1, 1}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.access);
    SurfRes plane;
    plane.binding.primary = memory;
    storage.resource = nullptr;
    storage.planes[0] = &plane;
    ASSERT_EQ(mapTextureImageSurface(surfaceOver(array, 0, 1, 1, memory), ctx, nullptr, c.access),
              kSurfaceMapDone);
    EXPECT_EQ(finishTextureImageMapping(ctx, array, 0, &image), 1);
    uint32_t overwrites = 0;
    for (uint32_t i = 0; i < plane.logCount; ++i) overwrites += plane.log[i].event == kSurfResOverwrite;
    EXPECT_EQ(overwrites, c.overwrites);
    EXPECT_EQ(memory->mappedAddress, nullptr);
    EXPECT_EQ(image.mapAccess, 0u);
    storage.planes[0] = own;
    storage.resource = wide;
  }
}

// A storage of one allocation is tracked on plane 0 when it holds colour
// and the colour path of its sample count is allowed; the tracking covers
// every level and owns the memory. Depth-only storages, and colour ones
// whose path is switched off, keep the storage-wide resource; a
// single-sampled depth-stencil storage is split into its two planes.
// A single-sampled colour storage of a format with aux capability, in
// tall tiles, takes the colour aux decision: lossless compression (path
// 3), its aux wanted but not made until the texture is a render target.
// Deleting the texture gives back every kernel object either made.
TEST_F(TextureResourceOnKernel, AColourStorageIsTrackedOnPlaneZero) {
  struct Case {
    const char* what;
    GLenum internalFormat;
    GLsizei samples;
    int32_t colourPath;
    bool colour, split;
    int32_t path;
  };
  const Case cases[] = {
      {"RGBA8", GL_RGBA8, 0, 1, true, false, kSurfResPathLosslessColor},
      {"RGBA8, colour path off", GL_RGBA8, 0, 0, false, false, -1},
      {"4-sample RGBA8", GL_RGBA8, 4, 1, true, false, kSurfResPathMultisampleColor},
      {"R32F", GL_R32F, 0, 1, true, false, kSurfResPathLosslessColor},
      {"depth only", GL_DEPTH_COMPONENT24, 0, 1, false, false, -1},
      {"depth and stencil", GL_DEPTH24_STENCIL8, 0, 1, false, true, -1},
  };
  ASSERT_NE(create(), nullptr);
  const int32_t saved = settings().OGL_surfResPathTextureResourceColorNonMsaa;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_surfResPathTextureResourceColorNonMsaa = c.colourPath;
    const size_t objects = kernel().liveObjectCount();
    GLuint name = 0;
    glGenTextures(1, &name);
    const GLenum target = c.samples ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    glBindTexture(target, name);
    if (c.samples)
      glTexStorage2DMultisample(target, c.samples, c.internalFormat, 16, 16, GL_TRUE);
    else
      glTexStorage2D(target, 3, c.internalFormat, 16, 16);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    auto* texture = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    ASSERT_TRUE(texture && texture->storage);
    const TextureStorage& storage = *texture->storage;
    EXPECT_EQ(storage.tracksColour(), c.colour);
    EXPECT_EQ(storage.splitDepthStencil(), c.split);
    EXPECT_EQ(storage.planes[1] != nullptr, c.split);
    if (c.colour) {
      ASSERT_NE(storage.planes[0], nullptr);
      EXPECT_EQ(storage.resource, nullptr) << "the tracking holds the memory";
      EXPECT_EQ(storage.planes[0]->path, c.path);
      if (c.path == kSurfResPathLosslessColor) {
        EXPECT_EQ(storage.planes[0]->lifecycle.state, kAuxWanted);
        EXPECT_EQ(storage.planes[0]->aux.allocation, nullptr) << "no aux before a render target";
      }
      EXPECT_EQ(storage.planes[0]->levelCount, c.samples ? 1u : 3u);
      ASSERT_NE(storage.wholeResource(), nullptr);
      EXPECT_EQ(storage.wholeResource(), storage.planes[0]->binding.allocation());
      EXPECT_NE(storage.wholeResource()->kernelBuffer, nullptr);
    } else if (c.split) {
      EXPECT_EQ(storage.resource, nullptr);
      EXPECT_EQ(storage.wholeResource(), nullptr);
    } else {
      EXPECT_EQ(storage.planes[0], nullptr);
      ASSERT_NE(storage.resource, nullptr);
      EXPECT_EQ(storage.wholeResource(), storage.resource);
    }
    glDeleteTextures(1, &name);
    EXPECT_EQ(kernel().liveObjectCount(), objects) << "the memory went back";
  }
  settings().OGL_surfResPathTextureResourceColorNonMsaa = saved;
}

} // namespace
} // namespace qa
