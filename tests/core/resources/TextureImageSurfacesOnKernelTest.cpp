// Render surfaces of texture images on the single-allocation path, on a
// GL context over the simulated kernel with textures made by
// glTexStorage* (colour textures left untracked): the image's surface table and transient surfaces, where
// a surface binds the texture's memory, the companions of a packed
// depth-stencil image, and images that cannot be rendered.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/SettingRestore.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureStorage.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "hw/SurfaceStates.h"
#include "hw/SurfRes.h"
#include "memory/ResourceInfoAccessors.h"
#include "memory/SubresourceOffsets.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace qa {
namespace {

class TextureImageSurfacesOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (HasFatalFailure()) return;
    // Colour textures on the single-allocation path are the untracked
    // ones: a tracked colour texture's images follow its tracking.
    settings().OGL_surfResPathTextureResourceColorNonMsaa = 0;
    settings().OGL_surfResPathTextureResourceColorMsaa = 0;
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCore));
  }

  test::SettingRestore keepColourPath{settings().OGL_surfResPathTextureResourceColorNonMsaa};
  test::SettingRestore keepMultisampleColourPath{settings().OGL_surfResPathTextureResourceColorMsaa};

  TextureObject* texture(GLenum target, GLenum internalFormat, GLsizei layers) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    if (target == GL_TEXTURE_2D_ARRAY)
      glTexStorage3D(target, 1, internalFormat, 16, 16, layers);
    else
      glTexStorage2D(target, 1, internalFormat, 16, 16);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    auto* object = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    EXPECT_TRUE(object && object->storage && (object->storage->resource || object->storage->planes[0]));
    return object;
  }

  /// Gives a split depth-stencil texture one allocation of both planes in
  /// place of its two, as multisampled and imported depth-stencil textures
  /// have; their attachments alias that allocation.
  void givePackedStorage(TextureObject* texture) {
    int32_t status = -1;
    GpuResource* packed =
        allocateTextureStorageResource(ctx, texture, *textureImage(texture, 0, 0), *texture->format, status);
    ASSERT_NE(packed, nullptr);
    releaseTexturePlanes(*texture->storage);
    texture->storage->resource = packed;
    ASSERT_TRUE(placeTextureImages(*packed, *texture));
  }

  /// The kernel buffer of plane \p plane of a split depth-stencil storage.
  static const KernelBuffer* planeBuffer(const TextureObject* texture, uint32_t plane) {
    const SurfRes* tracking = texture->storage->planes[plane];
    return tracking && tracking->binding.primary ? tracking->binding.primary->kernelBuffer : nullptr;
  }

  /// The offset of a cube face of level 0 in \p memory, as the memory
  /// layer answers it.
  static uint64_t faceOffset(const GpuResource& memory, uint32_t face) {
    HvqOffsetRequest request{};
    request.requestFlags = HvqWantLockOffset;
    request.cubeFace = face;
    EXPECT_EQ(getSubresourceOffset(*memory.kernelBuffer->resourceInfo, request), 0);
    return request.lockOffset;
  }

  /// The resource a surface's storage state binds.
  static const GpuResource* bound(const RenderSurface* surface) {
    const SurfaceStorageState* state = surface && surface->storage ? surface->storage->getState() : nullptr;
    return state ? state->resource : nullptr;
  }
};

// Layers of the image get one kept surface each; a layer outside the table
// gets a surface that is not kept and goes when its attachment lets go;
// an image with more layers than its table rebuilds the table, and the
// surfaces it kept before go when their attachments let go (ASan reports
// one that is lost or freed twice).
TEST_F(TextureImageSurfacesOnKernel, LayersAreKeptInTheImagesTableAndOthersAreTransient) {
  TextureObject* array = texture(GL_TEXTURE_2D_ARRAY, GL_RGBA8, 4);
  ASSERT_NE(array, nullptr);
  TextureImage& image = *textureImage(array, 0, 0);
  RenderSurface* kept = getTextureImageRenderSurface(ctx, array, 0, 0, 2, false, 0);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ASSERT_EQ(image.renderSurfaceCount, 4);
  EXPECT_EQ(image.renderSurfaces[2], kept);
  ASSERT_NE(kept->storage, nullptr);
  EXPECT_EQ(kept->storage->kind, kStorageTextureColor);
  EXPECT_EQ(kept->isTexture, 1);
  EXPECT_EQ(kept->width, 16);
  EXPECT_EQ(kept->storage->internalFormat, uint32_t(GL_RGBA8));
  EXPECT_EQ(getTextureImageRenderSurface(ctx, array, 0, 0, 2, false, 0), kept) << "kept";

  RenderSurface* transient = getTextureImageRenderSurface(ctx, array, 0, 0, 7, false, 0);
  ASSERT_NE(transient, nullptr);
  EXPECT_NE(transient, kept);
  for (int32_t i = 0; i < image.renderSurfaceCount; ++i)
    EXPECT_EQ(image.renderSurfaces[i], i == 2 ? kept : nullptr) << i;
  EXPECT_EQ(image.layeredSurface, nullptr);
  ASSERT_NE(bound(transient), nullptr);
  // The attachment's reference on the texture, which the release drops
  // with the surface.
  array->addViewChainReference();
  transient->storage->release(ctx);

  // A framebuffer slot holds the kept surface while the table is rebuilt.
  ++kept->storage->attachCount;
  image.depth = 6;
  RenderSurface* rebuilt = getTextureImageRenderSurface(ctx, array, 0, 0, 2, false, 0);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_NE(rebuilt, kept) << "the old table's surfaces are not reused";
  EXPECT_EQ(image.renderSurfaceCount, 6);
  EXPECT_EQ(image.renderSurfaces[2], rebuilt);
  array->addViewChainReference();
  kept->storage->release(ctx);
  image.depth = 4;
}

// A cube face binds the texture's memory at its image's offset from face 0
// of level 0; a 2D image binds it at 0.
TEST_F(TextureImageSurfacesOnKernel, ACubeFaceBindsAtItsImagesOffset) {
  TextureObject* cube = texture(GL_TEXTURE_CUBE_MAP, GL_RGBA8, 1);
  ASSERT_NE(cube, nullptr);
  const GpuResource& memory = *cube->storage->wholeResource();
  RenderSurface* face = getTextureImageRenderSurface(ctx, cube, 0, 3, 0, false, 0);
  ASSERT_NE(face, nullptr);
  ASSERT_NE(bound(face), nullptr);
  EXPECT_EQ(bound(face)->kernelBuffer, memory.kernelBuffer);
  EXPECT_EQ(bound(face)->offset, memory.offset + faceOffset(memory, 3) - faceOffset(memory, 0));
  EXPECT_NE(faceOffset(memory, 3), faceOffset(memory, 0));
  EXPECT_EQ(face->storage->getDeviceResource(), bound(face));

  TextureObject* plain = texture(GL_TEXTURE_2D, GL_RGBA8, 1);
  ASSERT_NE(plain, nullptr);
  RenderSurface* image = getTextureImageRenderSurface(ctx, plain, 0, 0, 0, false, 0);
  ASSERT_NE(bound(image), nullptr);
  EXPECT_EQ(bound(image)->offset, plain->storage->wholeResource()->offset);
}

// A packed depth-stencil image renders through companions: the stencil
// slot binds the stencil companion while the main surface is returned; the
// depth companion keeps the 24-bit depth-with-stencil layout, and a parent
// of any other layout has no depth companion.
TEST_F(TextureImageSurfacesOnKernel, APackedImagesStencilSlotBindsItsCompanion) {
  TextureObject* packed = texture(GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, 1);
  ASSERT_NE(packed, nullptr);
  RenderSurface* main = getTextureImageRenderSurface(ctx, packed, 0, 0, 0, false, 12);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->storage->kind, kStorageTextureDepthStencil);
  RenderSurface* depth = main->storage->getDepthSurface();
  RenderSurface* stencil = main->storage->getStencilSurface();
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(stencil, nullptr);
  EXPECT_EQ(depth->storage->kind, kStorageTextureDepth);
  EXPECT_EQ(stencil->storage->kind, kStorageTextureStencil);
  EXPECT_EQ(depth->formatId, 433);
  EXPECT_EQ(depth->storage->baseFormat, uint32_t(GL_DEPTH_COMPONENT));
  EXPECT_EQ(stencil->storage->baseFormat, uint32_t(GL_STENCIL_INDEX));
  EXPECT_EQ(stencil->storage->getDepthSurface(), depth);
  EXPECT_EQ(depth->storage->getStencilSurface(), stencil);
  ASSERT_NE(bound(stencil), nullptr);
  ASSERT_NE(planeBuffer(packed, 1), nullptr) << "a single-sampled depth-stencil storage has its planes apart";
  EXPECT_EQ(bound(stencil)->kernelBuffer, planeBuffer(packed, 1)) << "the stencil plane's";
  EXPECT_EQ(bound(main), nullptr) << "only the companion of the slot is bound";
  EXPECT_EQ(stencil->inRenderList, 1) << "a single-sampled stencil image follows the texture";

  main->formatId = 177;
  main->width = 0;
  main->storage->ensureTextureDepthCompanion(ctx, packed);
  EXPECT_EQ(main->storage->getDepthSurface(), nullptr);
}

/// A framebuffer object bound to GL_FRAMEBUFFER.
void bindNewFramebuffer() {
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

/// The context's dirty bit that has the framebuffer checked again.
constexpr uint64_t kFramebufferCheckBit = uint64_t(1) << 36;

// An image of a texture with one allocation is attached through the
// surface its image keeps: a 2D level binds the allocation at 0, a cube
// face at its offset from face 0 of level 0; detaching leaves the surface
// in the image for the next attachment and gives back the texture.
TEST_F(TextureImageSurfacesOnKernel, AnAttachedImageIsTheSurfaceItsImageKeeps) {
  struct Case {
    const char* what;
    GLenum target;
    GLenum attachTarget;
    uint32_t face;
    GLint level;
  } cases[] = {{"level 1 of a 2D texture", GL_TEXTURE_2D, GL_TEXTURE_2D, 0, 1},
               {"the +Z face of a cube map", GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 4, 0},
               {"the -X face of a cube map", GL_TEXTURE_CUBE_MAP, GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 1, 0}};
  bindNewFramebuffer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(c.target, name);
    glTexStorage2D(c.target, 2, GL_RGBA8, 16, 16);
    auto* object = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    ASSERT_TRUE(object && object->storage && object->storage->wholeResource());
    const GpuResource& memory = *object->storage->wholeResource();
    const int32_t references = object->refCount;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, c.attachTarget, name, c.level);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    RenderSurface* held = ctx->drawFramebuffer->state.slots[2];
    const TextureImage& image = *textureImage(object, c.face, uint32_t(c.level));
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(image.renderSurfaceCount, 1);
    EXPECT_EQ(held, image.renderSurfaces[0]);
    ASSERT_NE(held->storage, nullptr);
    EXPECT_EQ(held->storage->kind, kStorageTextureColor);
    EXPECT_EQ(held->storage->attachCount, 1u);
    EXPECT_EQ(held->textureLink->textureTarget, uint32_t(c.attachTarget));
    ASSERT_NE(bound(held), nullptr);
    EXPECT_EQ(bound(held)->kernelBuffer, memory.kernelBuffer);
    const uint64_t offset = c.target == GL_TEXTURE_CUBE_MAP ? faceOffset(memory, c.face) - faceOffset(memory, 0) : 0;
    EXPECT_EQ(bound(held)->offset, memory.offset + offset);
    if (c.face != 0) {
      EXPECT_NE(offset, 0u);
    }
    EXPECT_GT(object->refCount, references);

    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, c.attachTarget, 0, 0);
    EXPECT_EQ(ctx->drawFramebuffer->state.slots[2], nullptr);
    EXPECT_EQ(image.renderSurfaces[0], held) << "kept by the image";
    EXPECT_EQ(held->storage->attachCount, 0u);
    EXPECT_EQ(object->refCount, references);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, c.attachTarget, name, c.level);
    EXPECT_EQ(ctx->drawFramebuffer->state.slots[2], held) << "attached again";
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT2, c.attachTarget, 0, 0);
    glDeleteTextures(1, &name);
  }
}

// A packed depth-stencil texture of one allocation attached to both slots
// puts its image's depth companion into the depth slot and its stencil
// companion into the stencil slot, each bound to the texture's allocation;
// the image keeps the main surface, which no slot holds.
TEST_F(TextureImageSurfacesOnKernel, APackedTexturesSlotsHoldItsImagesCompanions) {
  TextureObject* packed = texture(GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, 1);
  ASSERT_NE(packed, nullptr);
  ASSERT_NO_FATAL_FAILURE(givePackedStorage(packed));
  bindNewFramebuffer();
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, packed->name, 0);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  RenderSurface* main = textureImage(packed, 0, 0)->renderSurfaces[0];
  ASSERT_NE(main, nullptr);
  ASSERT_EQ(main->storage->kind, kStorageTextureDepthStencil);
  const FramebufferState& state = ctx->drawFramebuffer->state;
  RenderSurface* depth = state.slots[kDepthSlot];
  RenderSurface* stencil = state.slots[kStencilSlot];
  ASSERT_NE(depth, nullptr);
  ASSERT_NE(stencil, nullptr);
  EXPECT_EQ(depth, main->storage->getDepthSurface());
  EXPECT_EQ(stencil, main->storage->getStencilSurface());
  EXPECT_EQ(depth->storage->kind, kStorageTextureDepth);
  EXPECT_EQ(stencil->storage->kind, kStorageTextureStencil);
  for (const RenderSurface* companion : {depth, stencil}) {
    ASSERT_NE(bound(companion), nullptr);
    EXPECT_EQ(bound(companion)->kernelBuffer, packed->storage->resource->kernelBuffer);
    EXPECT_EQ(companion->storage->attachCount, 1u);
  }
  EXPECT_EQ(main->storage->attachCount, 0u);

  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  EXPECT_EQ(state.slots[kStencilSlot], nullptr);
  EXPECT_EQ(main->storage->getStencilSurface(), stencil) << "the image keeps its companions";
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, packed->name, 0);
  EXPECT_EQ(state.slots[kStencilSlot], stencil);
  EXPECT_EQ(state.slots[kDepthSlot], depth);
}

// A layer past a packed array's layers (one allocation of both planes)
// gets a surface the image does not keep; a slot holding only its depth or
// stencil companion still frees it when the attachment goes (the leak
// check at exit sees one that is lost).
TEST_F(TextureImageSurfacesOnKernel, ACompanionOfALayerOutsideTheTableFreesItsSurfaceWithTheSlot) {
  TextureObject* packed = texture(GL_TEXTURE_2D_ARRAY, GL_DEPTH24_STENCIL8, 4);
  ASSERT_NE(packed, nullptr);
  ASSERT_NO_FATAL_FAILURE(givePackedStorage(packed));
  bindNewFramebuffer();
  glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, packed->name, 0, 7);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const FramebufferState& state = ctx->drawFramebuffer->state;
  ASSERT_NE(state.slots[kDepthSlot], nullptr);
  ASSERT_NE(state.slots[kStencilSlot], nullptr);
  EXPECT_NE(state.slots[kDepthSlot], state.slots[kStencilSlot]);
  for (int32_t layer = 0; layer < 4; ++layer)
    EXPECT_EQ(textureImage(packed, 0, 0)->renderSurfaces[layer], nullptr) << "layer 7 is kept nowhere";
  glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, 0, 0, 0);
  EXPECT_EQ(state.slots[kDepthSlot], nullptr);
  ASSERT_NE(state.slots[kStencilSlot], nullptr) << "the stencil slot keeps its own";
  glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, 0, 0, 0);
  EXPECT_EQ(state.slots[kStencilSlot], nullptr);
}

// Attaching an image through a surface with a storage has the framebuffer
// checked again under OGL_forceResolve, or when the texture was written
// since the surface last saw it; otherwise it does not.
TEST_F(TextureImageSurfacesOnKernel, AnAttachmentAsksForACheckWhenForcedOrTheTextureWasWritten) {
  test::SettingRestore restore{settings().OGL_forceResolve};
  struct Case {
    const char* what;
    int32_t force;
    bool written;
    uint64_t bit;
  } cases[] = {{"neither", 0, false, 0},
               {"forced", 1, false, kFramebufferCheckBit},
               {"written by another path", 0, true, kFramebufferCheckBit}};
  TextureObject* colour = texture(GL_TEXTURE_2D, GL_RGBA8, 1);
  ASSERT_NE(colour, nullptr);
  bindNewFramebuffer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour->name, 0);
    RenderSurface* held = ctx->drawFramebuffer->state.slots[0];
    ASSERT_NE(held, nullptr);
    if (c.written) noteTextureWritten(held);
    settings().OGL_forceResolve = c.force;
    ctx->flags &= ~kFramebufferCheckBit;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour->name, 0);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(ctx->flags & kFramebufferCheckBit, c.bit);
    leaveTextureSurfaceLists(held);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  }
}

// An image that cannot be rendered gives no surface and no error: in an
// OpenGL ES 3.0 context an unsized GL_RGBA image stored as float; the same
// image renders in a desktop context.
TEST_F(TextureImageSurfacesOnKernel, AnUnsizedFloatImageRendersOnlyOnTheDesktop) {
  struct Case {
    int32_t major;
    ContextProfile profile;
    bool rendered;
  } cases[] = {{3, ProfileGles2, false}, {4, ProfileCore, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.major);
    destroyCurrentContext();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(c.major, 0, c.profile));
    TextureObject* floats = texture(GL_TEXTURE_2D, GL_RGBA32F, 1);
    ASSERT_NE(floats, nullptr);
    TextureImage& image = *textureImage(floats, 0, 0);
    ASSERT_NE(image.activeLayout, nullptr);
    image.internalFormat = GL_RGBA;
    RenderSurface* surface = getTextureImageRenderSurface(ctx, floats, 0, 0, 0, false, 0);
    EXPECT_EQ(surface != nullptr, c.rendered);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    if (!c.rendered) {
      EXPECT_EQ(image.renderSurfaces[0]->storage->getPixelFormat(), placeholderPixelFormat);
    }
  }
}

// Every slot that holds a surface of a texture counts once in the
// texture's attachment count, whether the surface is the image's own (with
// a storage, which the texture then records) or one linked to a plane of a
// split storage; emptying the slots leaves the count as it was.
TEST_F(TextureImageSurfacesOnKernel, AttachedSlotsCountInTheTextureUntilTheyAreEmptied) {
  struct Case {
    const char* what;
    bool split;
    uint8_t withStorage;
  };
  const Case cases[] = {{"one allocation", false, 1}, {"split into planes", true, 0}};
  bindNewFramebuffer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextureObject* object = texture(GL_TEXTURE_2D, GL_RGBA8, 1);
    ASSERT_TRUE(object && object->storage);
    const GLuint name = object->name;
    TextureStorage& storage = *object->storage;
    GpuResource* single = storage.resource;
    SurfRes* own = storage.planes[0];
    SurfRes* plane = nullptr;
    if (c.split) {
      // A depth tracking stands for a split storage's plane.
      plane = createSurfRes({kSurfResRenderbuffer, GL_DEPTH_COMPONENT24, 1, 0, nullptr, nullptr});
      ASSERT_NE(plane, nullptr);
      storage.resource = nullptr;
      storage.planes[0] = plane;
    }
    const uint32_t before = object->framebufferAttachCount;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, name, 0);
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(object->framebufferAttachCount, before + 2);
    EXPECT_EQ(object->attachedWithStorage, c.withStorage);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    EXPECT_EQ(object->framebufferAttachCount, before + 2) << "the slot took the texture again";
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    EXPECT_EQ(object->framebufferAttachCount, before + 1);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
    EXPECT_EQ(object->framebufferAttachCount, before);
    if (c.split) {
      storage.planes[0] = own;
      storage.resource = single;
      releaseSurfRes(plane);
    }
    glDeleteTextures(1, &name);
  }
}


/// One image of a 16 x 16 three-level texture a block view of its
/// surface's record addresses.
struct BlockViewImageCase {
  GLenum target;
  int32_t level;
  int32_t face;
  /// The view addresses the image by its offset rather than the whole
  /// surface (any level, face or layer but the first).
  bool addressedByOffset;
};

class TextureSurfaceBlockViews : public TextureImageSurfacesOnKernel,
                                 public ::testing::WithParamInterface<BlockViewImageCase> {};

// A texture surface's record names its texture, so a block view of the
// surface addresses the surface's own image: its byte offset and position
// as the memory layer places that level and face, at the level's size. The
// first image is addressed as the whole surface.
TEST_P(TextureSurfaceBlockViews, AddressTheSurfacesImageThroughItsTexture) {
  const BlockViewImageCase& c = GetParam();
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(c.target, name);
  glTexStorage2D(c.target, 3, GL_RGBA8, 16, 16);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  auto* object = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
  ASSERT_TRUE(object && object->storage && object->storage->wholeResource());
  GpuResource* memory = object->storage->wholeResource();
  RenderSurface* surface = getTextureImageRenderSurface(ctx, object, c.level, c.face, 0, false, 0);
  ASSERT_NE(surface, nullptr);
  IndirectStateManager manager{};
  ASSERT_TRUE(updateSurfaceStateTemplate(surface, manager));
  const RenderSurfaceFields& fields = surface->hardware->fields;
  ASSERT_NE(fields.subresource, nullptr);

  AuxSurfaceDesc desc;
  clearAuxSurfaceDesc(desc);
  desc.format = &surface->hardware->format;
  desc.surfaceType = int32_t(kSurfaceType2D);
  desc.mainResource = memory;
  SurfaceViewParams view;
  view.blockView = 1;
  SurfaceState state;
  encodeSurfaceState(manager, true, kSurfaceModeRender, desc, fields.subresource, &view, state);
  const test::DecodedSurfaceState decoded = test::decodeSurfaceState(state.dwords);

  HvqOffsetRequest request{};
  request.requestFlags = HvqWantRenderOffset;
  request.lod = uint32_t(c.level);
  request.cubeFace = c.target == GL_TEXTURE_CUBE_MAP ? uint32_t(c.face) : 7;
  ASSERT_EQ(getSubresourceOffset(*memory->kernelBuffer->resourceInfo, request), 0);
  const uint32_t size = 16u >> c.level;
  if (c.addressedByOffset) {
    EXPECT_EQ(decoded.surfaceBase, request.renderOffset);
    EXPECT_EQ(decoded.xOffset, request.renderX / 4 / 4) << "four bytes a texel, four texels a step";
    EXPECT_EQ(decoded.yOffset, request.renderY / 4);
  } else {
    EXPECT_EQ(decoded.surfaceBase, 0u);
  }
  EXPECT_EQ(decoded.width, size);
  EXPECT_EQ(decoded.height, size);
}

INSTANTIATE_TEST_SUITE_P(Images, TextureSurfaceBlockViews,
                         ::testing::Values(BlockViewImageCase{GL_TEXTURE_2D, 0, 0, false},
                                           BlockViewImageCase{GL_TEXTURE_2D, 1, 0, true},
                                           BlockViewImageCase{GL_TEXTURE_2D, 2, 0, true},
                                           BlockViewImageCase{GL_TEXTURE_CUBE_MAP, 0, 3, true},
                                           BlockViewImageCase{GL_TEXTURE_CUBE_MAP, 1, 5, true}));

} // namespace
} // namespace qa
