// CPU mapping of texture-image render surfaces through their storages on a
// GL context over the simulated kernel: a storage of a texture-image kind
// maps its surface through the texture image, one lock shared by every
// surface over the image, each at its own layer; an attachment surface
// without a storage has nothing to map.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureImageMapping.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureStorage.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuResource.h"
#include "hw/SurfRes.h"
#include "memory/ResourceInfoAccessors.h"
#include "memory/SubresourceOffsets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace qa {
namespace {

class TextureSurfaceMappingOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure()) return;
    kernel().setGpuProgress(sim::GpuProgress::OnWait);
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCore));
  }

  void TearDown() override {
    for (RenderSurface* surface : surfaces) {
      // The texture owns the memory the storage points at.
      surface->storage->setDeviceResource(nullptr);
      destroyRenderSurface(surface);
    }
    test::CurrentContextOnKernel::TearDown();
  }

  TextureObject* arrayTexture(GLenum internalFormat) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, 2, internalFormat, 16, 16, 3);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    auto* texture = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    if (texture && texture->storage->splitDepthStencil())
      packPlanes(texture);
    return texture;
  }

  /// A single-sampled depth-stencil storage keeps its planes apart; the
  /// packed depth-stencil kind maps storages of one allocation of both, as
  /// multisampled and imported depth-stencil textures have. The texture
  /// is given one in place of its planes.
  void packPlanes(TextureObject* texture) {
    int32_t status = -1;
    GpuResource* packed =
        allocateTextureStorageResource(ctx, texture, *textureImage(texture, 0, 0), *texture->format, status);
    ASSERT_NE(packed, nullptr);
    releaseTexturePlanes(*texture->storage);
    texture->storage->resource = packed;
    ASSERT_TRUE(placeTextureImages(*packed, *texture));
  }

  /// A texture-backed surface with a storage of kind over one image of
  /// texture, its hooks installed as for a texture attachment.
  RenderSurface* storageSurface(uint32_t kind, TextureObject* texture, int32_t level,
                                int32_t layer) {
    RenderSurface* surface = createRenderbufferSurface(nullptr, 0, false);
    EXPECT_NE(surface, nullptr);
    EXPECT_TRUE(createSurfaceStorage(surface, kind));
    auto* link = static_cast<TextureAttachment*>(std::calloc(1, sizeof(TextureAttachment)));
    link->texture = texture;
    link->level = level;
    link->layer = layer;
    surface->textureLink = link;
    surface->isTexture = 1;
    SurfaceStorage& storage = *surface->storage;
    storage.setDeviceResource(texture->storage->wholeResource());
    storage.setPixelFormat(texture->format);
    storage.markTransient();
    storage.installHooks();
    surfaces.push_back(surface);
    return surface;
  }

  std::vector<RenderSurface*> surfaces;
};

/// The CPU offset of a level and layer of an allocation, as the memory
/// layer answers it.
uint64_t layerOffset(GpuResource& resource, uint32_t level, uint32_t layer) {
  HvqOffsetRequest request{};
  request.requestFlags = HvqWantLockOffset;
  request.lod = level;
  request.arraySlice = layer;
  EXPECT_EQ(getSubresourceOffset(*resource.kernelBuffer->resourceInfo, request), 0);
  return request.lockOffset;
}

// Each texture-image kind maps its surface through the image: the first
// map locks the texture's memory and counts the image mapped, the surface
// points at its layer, and a second surface over the image only counts.
// The colour, depth and stencil kinds do not pass the access flags on; the
// packed depth-stencil kind, without a renderbuffer depth companion, maps
// its own surface with them and points past the 24 depth bits at the
// stencil byte.
TEST_F(TextureSurfaceMappingOnKernel, TextureImageStoragesMapThroughTheImage) {
  struct Case {
    uint32_t kind;
    GLenum internalFormat;
    uint32_t mapAccess;
    uint32_t stencilByte;
    uint32_t mappedPlanes;
  };
  const Case cases[] = {
      {kStorageTextureColor, GL_RGBA8, 0, 0, 0},
      {kStorageTextureDepth, GL_DEPTH_COMPONENT24, 0, 0, 0},
      {kStorageTextureStencil, GL_STENCIL_INDEX8, 0, 0, 0},
      {kStorageTextureDepthStencil, GL_DEPTH24_STENCIL8, 1, 3, kMappedStencilPlane},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TextureObject* texture = arrayTexture(c.internalFormat);
    ASSERT_NE(texture, nullptr);
    GpuResource* memory = texture->storage->wholeResource();
    ASSERT_NE(memory, nullptr);
    RenderSurface* surface = storageSurface(c.kind, texture, 1, 2);
    TextureImage& image = *textureImage(texture, 0, 1);
    SurfaceMapRequest request{};
    ASSERT_EQ(surface->storage->map(ctx, &request, 1), kSurfaceMapDone);
    EXPECT_EQ(image.mapCount, 1);
    EXPECT_EQ(image.mapAccess, c.mapAccess);
    ASSERT_NE(memory->mappedAddress, nullptr);
    EXPECT_EQ(image.mappedBase, memory->mappedAddress);
    EXPECT_EQ(surface->mappedBase, memory->mappedAddress);
    EXPECT_EQ(static_cast<uint8_t*>(surface->mappedPointer),
              static_cast<uint8_t*>(memory->mappedAddress) + layerOffset(*memory, 1, 2) +
                  c.stencilByte);
    EXPECT_EQ(request.flags, c.mappedPlanes);

    RenderSurface* other = storageSurface(c.kind, texture, 1, 0);
    ASSERT_EQ(other->storage->map(ctx, nullptr, 0), kSurfaceMapDone);
    EXPECT_EQ(image.mapCount, 2);
    EXPECT_EQ(other->mappedBase, surface->mappedBase);
    EXPECT_EQ(static_cast<uint8_t*>(other->mappedPointer),
              static_cast<uint8_t*>(memory->mappedAddress) + layerOffset(*memory, 1, 0) +
                  c.stencilByte);
    resources::unlockResource(*memory);
  }
}

// The surface without a storage that a split texture's attachment gets
// maps through the image too, and with no device resource of its own
// (neither a storage's nor its tracking's) it is refused without touching
// the image.
TEST_F(TextureSurfaceMappingOnKernel, AttachmentWithoutStorageHasNothingToMap) {
  TextureObject* texture = arrayTexture(GL_RGBA8);
  ASSERT_NE(texture, nullptr);
  RenderSurface* surface = createTextureRenderSurface(texture, texture->name, GL_TEXTURE_2D_ARRAY, 0, 1, 2, false);
  ASSERT_NE(surface, nullptr);
  ASSERT_EQ(surface->storage, nullptr);
  ASSERT_NE(surface->mapHook, nullptr);
  EXPECT_EQ(surface->mapHook(surface, ctx, nullptr, 1), kSurfaceMapFailed);
  EXPECT_EQ(textureImage(texture, 0, 1)->mapCount, 0);
  EXPECT_EQ(texture->storage->wholeResource()->mappedAddress, nullptr);

  // Without a storage, the surface's compression tracking names its
  // memory: the first binding's resource, else the second's.
  SurfRes tracking;
  surface->auxSurfRes = &tracking;
  EXPECT_EQ(surface->mapHook(surface, ctx, nullptr, 1), kSurfaceMapFailed) << "a tracking without resources";
  tracking.secondary.primary = texture->storage->wholeResource();
  EXPECT_EQ(surface->mapHook(surface, ctx, nullptr, 1), kSurfaceMapDone) << "the second binding's";
  EXPECT_EQ(textureImage(texture, 0, 1)->mapCount, 1);
  EXPECT_NE(surface->mappedPointer, nullptr);
  tracking.secondary.primary = nullptr;
  tracking.binding.primary = texture->storage->wholeResource();
  EXPECT_EQ(surface->mapHook(surface, ctx, nullptr, 1), kSurfaceMapDone) << "the first binding's";
  EXPECT_EQ(textureImage(texture, 0, 1)->mapCount, 2);
  surface->auxSurfRes = nullptr;
  resources::unlockResource(*texture->storage->wholeResource());
  destroyRenderSurface(surface);
}

// A texture-image storage ends its surface's mapping through the image:
// the image stays mapped while another surface over it is, the last end
// unlocks the texture's memory; each surface forgets its addresses, and
// ending a surface that was not mapped leaves the image alone.
TEST_F(TextureSurfaceMappingOnKernel, EndingTheMappingsOfAnImagesSurfacesUnlocksItOnce) {
  struct Case {
    uint32_t kind;
    GLenum internalFormat;
  } cases[] = {{kStorageTextureColor, GL_RGBA8},
               {kStorageTextureDepth, GL_DEPTH_COMPONENT24},
               {kStorageTextureStencil, GL_STENCIL_INDEX8},
               {kStorageTextureDepthStencil, GL_DEPTH24_STENCIL8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TextureObject* texture = arrayTexture(c.internalFormat);
    ASSERT_NE(texture, nullptr);
    GpuResource* memory = texture->storage->wholeResource();
    TextureImage& image = *textureImage(texture, 0, 1);
    RenderSurface* surface = storageSurface(c.kind, texture, 1, 2);
    RenderSurface* other = storageSurface(c.kind, texture, 1, 0);
    RenderSurface* unmapped = storageSurface(c.kind, texture, 1, 1);
    ASSERT_EQ(surface->storage->map(ctx, nullptr, 0), kSurfaceMapDone);
    ASSERT_EQ(other->storage->map(ctx, nullptr, 0), kSurfaceMapDone);
    ASSERT_EQ(image.mapCount, 2);
    unmapped->storage->dropMapping(ctx, nullptr, 1);
    EXPECT_EQ(image.mapCount, 2);
    surface->storage->dropMapping(ctx, nullptr, 1);
    EXPECT_EQ(image.mapCount, 1);
    EXPECT_EQ(surface->mappedPointer, nullptr);
    EXPECT_EQ(surface->mappedBase, nullptr);
    EXPECT_NE(memory->mappedAddress, nullptr);
    other->storage->dropMapping(ctx, nullptr, 1);
    EXPECT_EQ(image.mapCount, 0);
    EXPECT_EQ(memory->mappedAddress, nullptr);
    EXPECT_EQ(image.mappedBase, nullptr);
  }
}

} // namespace
} // namespace qa
