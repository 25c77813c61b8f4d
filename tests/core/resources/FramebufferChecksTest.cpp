// The framebuffer checks that draws, reads and clears run before they use
// a framebuffer, on a whole context current on the test's thread: the
// cached result and the dirty bits that drive it, and the clear-buffer
// check of a slot mask.
#include "../context/CurrentContextFixture.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "hw/SurfRes.h"

#include <new>

#include <GL/glcorearb.h>

namespace qa {
namespace {

constexpr uint64_t kCheckBits =
    kDrawFramebufferDirty | kReadFramebufferDirty | kDrawFramebufferUnchecked;

class FramebufferChecksTest : public CurrentContextTest {
protected:
  /// A current compatibility context with a bound framebuffer object whose
  /// colour slot holds a renderbuffer without storage and whose depth slot
  /// holds one with storage.
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    glBindFramebufferEXT(GL_FRAMEBUFFER, 1);
    glBindRenderbufferEXT(GL_RENDERBUFFER, 2);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 2);
    glBindRenderbufferEXT(GL_RENDERBUFFER, 3);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 8, 8);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 3);
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    framebuffer = ctx->drawFramebuffer;
    ASSERT_NE(framebuffer, nullptr);
  }

  GlContext* ctx = nullptr;
  Framebuffer* framebuffer = nullptr;
};

// A failed check keeps the bits that asked for it: every later use checks
// and fails again until the framebuffer changes; a passing check clears
// them and the next use checks nothing.
TEST_F(FramebufferChecksTest, AFailedCheckRepeatsUntilTheFramebufferChanges) {
  for (int use = 0; use < 2; ++use) {
    EXPECT_EQ(checkFramebufferComplete(ctx, GL_DRAW_FRAMEBUFFER, true, true),
              GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
    EXPECT_EQ(error(ctx), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION)) << use;
    EXPECT_EQ(framebuffer->state.complete, 0);
    EXPECT_EQ(framebuffer->state.status->renderable, 0);
    EXPECT_EQ(ctx->flags & kCheckBits, kCheckBits);
  }
  glBindRenderbufferEXT(GL_RENDERBUFFER, 2);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
  EXPECT_EQ(checkFramebufferComplete(ctx, GL_DRAW_FRAMEBUFFER, true, true), GLenum(0));
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(framebuffer->state.complete, 1);
  EXPECT_EQ(framebuffer->state.status->renderable, 1);
  EXPECT_EQ(framebuffer->state.width, 8);
  // Made without a drawable, the framebuffer has no read buffer: the draw
  // check does not serve the read binding.
  EXPECT_EQ(ctx->flags & kCheckBits, kReadFramebufferDirty);
  EXPECT_EQ(checkFramebufferComplete(ctx, GL_READ_FRAMEBUFFER, false, false), GLenum(0));
  EXPECT_EQ(ctx->flags & kCheckBits, 0u);
  EXPECT_EQ(checkFramebufferComplete(ctx, GL_DRAW_FRAMEBUFFER, true, true),
            GLenum(GL_FRAMEBUFFER_COMPLETE))
      << "no check due";
}

// Without clear-draw-dirty the draw framebuffer stays dirty for the
// derived draw state while its completeness is known.
TEST_F(FramebufferChecksTest, DrawDirtyStaysUnlessAskedToClear) {
  glBindRenderbufferEXT(GL_RENDERBUFFER, 2);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
  EXPECT_EQ(checkFramebufferComplete(ctx, GL_DRAW_FRAMEBUFFER, false, false), GLenum(0));
  EXPECT_EQ(ctx->flags & kCheckBits, kDrawFramebufferDirty | kReadFramebufferDirty);
}

// Texture images given a shape by hand (the image entry points are the
// texture subsystem's), attached beside renderbuffers.
class FramebufferTextureChecksTest : public CurrentContextTest {
protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    glBindFramebufferEXT(GL_FRAMEBUFFER, 1);
  }
  /// A texture of target with level 0 of every face shaped 8 x 8 RGBA8.
  TextureObject* texture(GLenum target, GLuint name) {
    glBindTexture(target, name);
    auto* object = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    if (!object) return nullptr;
    // Array and 3D textures have four layers.
    object->depth = 4;
    for (uint32_t face = 0; face < object->faceCount; ++face) {
      TextureImage* image = textureImage(object, face, 0);
      image->width = image->height = 8;
      image->internalFormat = GL_RGBA8;
      image->format = pixelFormat(PixelFormatRow::Rgba8);
    }
    return object;
  }
  GLenum status() { return glCheckFramebufferStatus(GL_FRAMEBUFFER); }
  /// A renderbuffer with 8 x 8 storage of samples samples.
  void renderbuffer(GLuint name, GLsizei samples, GLenum format = GL_RGBA8) {
    glBindRenderbufferEXT(GL_RENDERBUFFER, name);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, 8, 8);
  }
  GlContext* ctx = nullptr;
};

TEST_F(FramebufferTextureChecksTest, LayeredAndNonLayeredImagesDoNotMix) {
  ASSERT_NE(texture(GL_TEXTURE_2D_ARRAY, 5), nullptr);
  ASSERT_NE(texture(GL_TEXTURE_2D, 6), nullptr);
  glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 5, 0);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE)) << "one layered image";
  glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, 6, 0);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS));
  // One layer of the array is not layered.
  glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 5, 0, 1);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(FramebufferTextureChecksTest, RenderbuffersNeedFixedSampleLocationsBesideThem) {
  TextureObject* multisample = texture(GL_TEXTURE_2D_MULTISAMPLE, 5);
  ASSERT_NE(multisample, nullptr);
  multisample->samples = 4;
  multisample->fixedSampleLocations = 0;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D_MULTISAMPLE, 5, 0);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE)) << "the texture alone";
  renderbuffer(7, 4);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, 7);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE));
  multisample->fixedSampleLocations = 1;
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
  multisample->samples = 8;
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE)) << "the counts differ";
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

// Packed depth-stencil storage puts its depth half in slot 11 and its
// stencil companion in slot 12.
TEST_F(FramebufferTextureChecksTest, PackedDepthStencilFillsTwoSlots) {
  renderbuffer(3, 0, GL_DEPTH24_STENCIL8);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 3);
  auto* packed = static_cast<Renderbuffer*>(findObject(ctx->renderbufferTable, 3));
  ASSERT_NE(packed, nullptr);
  const FramebufferState& state = ctx->drawFramebuffer->state;
  EXPECT_EQ(state.slots[kDepthSlot], packed->mainSurface);
  EXPECT_EQ(state.slots[kStencilSlot], packed->stencilSurface);
  EXPECT_NE(packed->stencilSurface, nullptr);
  EXPECT_EQ(packed->refCount.load(), 4) << "table, binding and two slots";
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
}

// A YUV texture renders only as colour attachment 0 and only in the
// primary layout (FormatId 365, layout 1); with one there, no other texture
// may be attached. Layouts 5 to 7 have no FormatId and attach as plain
// textures.
TEST_F(FramebufferTextureChecksTest, YuvTexturesOnlyInSlotZeroOfThePrimaryLayout) {
  TextureObject* yuv = texture(GL_TEXTURE_2D, 5);
  ASSERT_NE(yuv, nullptr);
  ASSERT_NE(texture(GL_TEXTURE_2D, 6), nullptr);
  struct Case {
    uint32_t layout;
    GLenum attachment;
    GLenum status;
  } cases[] = {
      {1, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_COMPLETE},
      {2, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_UNSUPPORTED},
      {8, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_UNSUPPORTED},
      {1, GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_UNSUPPORTED},
      {5, GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_COMPLETE},
      {7, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_COMPLETE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    yuv->eglPlaneLayout = c.layout;
    glFramebufferTexture2D(GL_FRAMEBUFFER, c.attachment, GL_TEXTURE_2D, 5, 0);
    EXPECT_EQ(status(), c.status);
    glFramebufferTexture2D(GL_FRAMEBUFFER, c.attachment, GL_TEXTURE_2D, 0, 0);
  }
  yuv->eglPlaneLayout = 1;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 5, 0);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 6, 0);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_UNSUPPORTED)) << "a plain texture beside it";
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 0, 0);
  renderbuffer(7, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, 7);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE)) << "a renderbuffer beside it";
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

// glFramebufferTexture2D with GL_TEXTURE_EXTERNAL_OES, or replacing a
// primary-layout YUV image, gives the fragment key the YUV render-target
// code of what the slot now holds (layouts 1 to 8: 2, 1, 0, 3, 0, 0, 0, 4)
// and marks the YUV render-target state changed; plain attachments touch
// neither.
TEST_F(FramebufferTextureChecksTest, YuvAttachmentsSetTheRenderTargetCode) {
  ctx->info.extensions.enabled[Ext_GL_EXT_YUV_target] = 1;
  ctx->info.extensions.enabled[Ext_GL_OES_EGL_image_external] = 1;
  constexpr GLenum kExternal = 0x8D65;
  TextureObject* yuv = texture(GL_TEXTURE_2D, 5);
  ASSERT_NE(yuv, nullptr);
  ASSERT_NE(texture(GL_TEXTURE_2D, 6), nullptr);
  const HardwareContext& hardware =
      std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion))->hardware;
  const uint8_t expected[8] = {2, 1, 0, 3, 0, 0, 0, 4};
  for (uint32_t layout = 1; layout <= 8; ++layout) {
    SCOPED_TRACE(layout);
    yuv->eglPlaneLayout = layout;
    ctx->flags &= ~kYuvRenderTargetDirty;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kExternal, 5, 0);
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(hardware.yuvRenderTargetCode, expected[layout - 1]);
    EXPECT_EQ(ctx->flags & kYuvRenderTargetDirty, kYuvRenderTargetDirty);
  }
  yuv->eglPlaneLayout = 1;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, kExternal, 5, 0);
  EXPECT_EQ(hardware.yuvRenderTargetCode, 2);
  ctx->flags &= ~kYuvRenderTargetDirty;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 6, 0);
  EXPECT_EQ(hardware.yuvRenderTargetCode, 0) << "the YUV image left the slot";
  EXPECT_EQ(ctx->flags & kYuvRenderTargetDirty, kYuvRenderTargetDirty);
  ctx->flags &= ~kYuvRenderTargetDirty;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 5, 0);
  EXPECT_EQ(ctx->flags & kYuvRenderTargetDirty, 0u) << "nothing YUV left the slot";
  EXPECT_EQ(hardware.yuvRenderTargetCode, 0);
}

// Linking lists a texture surface at the front of its texture's surface
// list with one reference on the texture; unlinking gives both back, and
// a surface that is not linked is left alone.
TEST_F(FramebufferTextureChecksTest, LinkingAndUnlinkingLeaveTheTextureAsItWas) {
  TextureObject* object = texture(GL_TEXTURE_2D, 5);
  ASSERT_NE(object, nullptr);
  const int32_t count = object->refCount.load();
  RenderSurface* first = createTextureRenderSurface(object, 5, GL_TEXTURE_2D, 0, 0, 0, false);
  RenderSurface* second = createTextureRenderSurface(object, 5, GL_TEXTURE_2D, 0, 1, 0, false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  unlinkFromTexture(first, ctx);
  EXPECT_EQ(object->refCount.load(), count);
  EXPECT_FALSE(linkToTexture(first, ctx, false)) << "no planes to follow";
  EXPECT_FALSE(linkToTexture(second, ctx, true));
  EXPECT_EQ(object->refCount.load(), count + 2);
  ASSERT_EQ(object->renderSurfaces.next, &second->textureLink->listNode);
  ASSERT_EQ(second->textureLink->listNode.next, &first->textureLink->listNode);
  EXPECT_EQ(first->textureLink->listNode.next, nullptr);
  unlinkFromTexture(second, ctx);
  EXPECT_EQ(object->renderSurfaces.next, &first->textureLink->listNode);
  unlinkFromTexture(first, ctx);
  unlinkFromTexture(first, ctx);
  EXPECT_EQ(object->renderSurfaces.next, nullptr);
  EXPECT_EQ(object->refCount.load(), count);
  destroyRenderSurface(first);
  destroyRenderSurface(second);
}

// A linked surface follows the plane of its slot (the stencil plane for the
// stencil slot) with a reference on it and its machine's event mask, and a
// plane changed outside its tracking is told so; an image the plane has
// no machine for stays linked but follows nothing. A rebind follows the
// texture's current plane; unlinking gives the reference back.
TEST_F(FramebufferTextureChecksTest, LinkedSurfacesFollowTheirPlaneOfASplitStorage) {
  TextureObject* object = texture(GL_TEXTURE_2D, 5);
  ASSERT_TRUE(object && object->storage);
  TextureStorage& storage = *object->storage;
  GpuResource* single = storage.resource;
  storage.resource = nullptr;
  SurfRes* colour = createSurfRes({kSurfResRenderbuffer, GL_RGBA8, 1, 0, nullptr, nullptr});
  SurfRes* stencil = createSurfRes({kSurfResRenderbuffer, GL_RGBA8, 1, 0, nullptr, nullptr});
  ASSERT_TRUE(colour && stencil);
  storage.planes[0] = colour;
  storage.planes[1] = stencil;
  storage.planeChangedOutside[1] = 1;
  const int32_t count = object->refCount.load();

  RenderSurface* first = createTextureRenderSurface(object, 5, GL_TEXTURE_2D, 0, 0, 0, false);
  RenderSurface* second = createTextureRenderSurface(object, 5, GL_TEXTURE_2D, 0, 0, 0, false);
  RenderSurface* deep = createTextureRenderSurface(object, 5, GL_TEXTURE_2D, 0, 3, 0, false);
  ASSERT_TRUE(first && second && deep);
  EXPECT_EQ(first->planeIndex, -1);
  EXPECT_TRUE(linkToTexture(first, ctx, false));
  EXPECT_EQ(first->auxSurfRes, colour);
  EXPECT_EQ(first->eventMask, &colour->machines[0].eventMask);
  EXPECT_EQ(colour->references.load(), 2u);
  EXPECT_EQ(colour->logCount, 0u) << "a plane the tracking followed hears nothing";
  EXPECT_TRUE(linkToTexture(second, ctx, true));
  EXPECT_EQ(second->auxSurfRes, stencil);
  ASSERT_EQ(stencil->logCount, 1u);
  EXPECT_EQ(stencil->log[0].event, uint32_t(kSurfResExternalChange));
  EXPECT_FALSE(linkToTexture(deep, ctx, false)) << "level 3 has no machine";
  EXPECT_EQ(deep->auxSurfRes, nullptr);
  EXPECT_EQ(object->refCount.load(), count + 3) << "all three are linked";

  SurfRes* replaced = createSurfRes({kSurfResRenderbuffer, GL_RGBA8, 1, 0, nullptr, nullptr});
  ASSERT_NE(replaced, nullptr);
  storage.planes[0] = replaced;
  EXPECT_TRUE(rebindPlaneSurfRes(first, ctx));
  EXPECT_EQ(first->auxSurfRes, replaced);
  EXPECT_EQ(colour->references.load(), 1u);
  EXPECT_EQ(replaced->references.load(), 2u);

  for (RenderSurface* surface : {first, second, deep}) unlinkFromTexture(surface, ctx);
  EXPECT_EQ(object->refCount.load(), count);
  EXPECT_EQ(replaced->references.load(), 1u);
  EXPECT_EQ(stencil->references.load(), 1u);
  EXPECT_EQ(first->auxSurfRes, nullptr);
  for (RenderSurface* surface : {first, second, deep}) destroyRenderSurface(surface);
  storage.planes[0] = storage.planes[1] = nullptr;
  storage.planeChangedOutside[1] = 0;
  storage.resource = single;
  for (SurfRes* tracking : {colour, stencil, replaced}) releaseSurfRes(tracking);
}

// A framebuffer without attachments is complete where that is allowed once
// its default size is set.
TEST_F(FramebufferTextureChecksTest, NoAttachmentsNeedADefaultSize) {
  FramebufferState& state = ctx->drawFramebuffer->state;
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
  state.defaultWidth = 16;
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
  state.defaultHeight = 16;
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
  ctx->info.extensions.enabled[Ext_GL_ARB_framebuffer_no_attachments] = 0;
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
}

// Between glBegin and glEnd the count of glDeleteFramebuffers is checked
// first; everything else is refused.
TEST_F(FramebufferChecksTest, InsideBeginEndTheDeleteCountComesFirst) {
  ctx->flags |= kContextFlagInsideBeginEnd;
  GLuint name = 1;
  glDeleteFramebuffers(-1, &name);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_VALUE));
  glDeleteFramebuffers(1, &name);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  glGenFramebuffers(-1, &name);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(0));
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_OPERATION));
  ctx->flags &= ~kContextFlagInsideBeginEnd;
  EXPECT_EQ(ctx->drawFramebuffer, framebuffer) << "nothing changed";
}

// The draw-buffer rule applies only to framebuffers that glBindFramebuffer
// never bound, in contexts before 4.1 without GL_ARB_ES2_compatibility.
TEST_F(FramebufferChecksTest, TheDrawBufferRuleAppliesToExtBoundFramebuffers) {
  GlContext* old = make({3, 0, ProfileCompatibility});
  ASSERT_NE(old, nullptr);
  old->info.extensions.enabled[Ext_GL_ARB_ES2_compatibility] = 0;
  for (GLuint name : {1u, 2u}) {
    if (name == 1)
      glBindFramebufferEXT(GL_FRAMEBUFFER, name);
    else {
      GLuint generated = 0;
      glGenFramebuffers(1, &generated);
      ASSERT_EQ(generated, name);
      glBindFramebuffer(GL_FRAMEBUFFER, generated);
    }
    glBindRenderbufferEXT(GL_RENDERBUFFER, 10 + name);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 10 + name);
    FramebufferState& state = old->drawFramebuffer->state;
    state.drawBufferCount = 1;
    state.drawBuffers[0] = GL_COLOR_ATTACHMENT1;
    state.readSlot = -1;
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              GLenum(name == 1 ? GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER : GL_FRAMEBUFFER_COMPLETE))
        << name;
    state.drawBuffers[0] = GL_NONE;
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE)) << name;
  }
  EXPECT_EQ(error(old), GLenum(GL_NO_ERROR));
}

// The ES float colour formats follow their extensions.
TEST_F(FramebufferChecksTest, EsFloatFormatsFollowTheirExtensions) {
  GlContext* es = make({3, 1, ProfileGles2}, false);
  ASSERT_NE(es, nullptr);
  uint8_t* enabled = es->info.extensions.enabled;
  struct Case {
    bool floats, halfFloats;
    GLenum format;
    bool accepted;
  } cases[] = {
      {false, false, GL_RGBA8, true},      {false, false, GL_RGBA16F, false},
      {true, false, GL_RGBA16F, true},     {false, true, GL_RGBA16F, true},
      {false, false, GL_RGB16F, false},    {true, false, GL_RGB16F, false},
      {false, true, GL_RGB16F, true},      {false, true, GL_RGBA32F, false},
      {true, false, GL_RGBA32F, true},     {false, true, GL_R11F_G11F_B10F, false},
      {true, false, GL_R11F_G11F_B10F, true}, {true, true, GL_RGB16, false},
  };
  for (const Case& c : cases) {
    enabled[Ext_GL_EXT_color_buffer_float] = c.floats;
    enabled[Ext_GL_EXT_color_buffer_half_float] = c.halfFloats;
    EXPECT_EQ(validateEsRenderbufferFormat(es, c.format), c.accepted ? 0u : uint32_t(GL_INVALID_ENUM))
        << std::hex << c.format << " float " << c.floats << " half " << c.halfFloats;
  }
}

// The clear-buffer check looks only at the slots it clears and leaves the
// cache alone.
TEST_F(FramebufferChecksTest, TheClearCheckLooksAtItsSlotsOnly) {
  const uint64_t before = ctx->flags & kCheckBits;
  EXPECT_EQ(validateDrawFramebufferForClear(ctx, kDepthStencilSlotsMask), GLenum(0));
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(validateDrawFramebufferForClear(ctx, 0x1), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
  EXPECT_EQ(error(ctx), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
  EXPECT_EQ(ctx->flags & kCheckBits, before);
  EXPECT_EQ(framebuffer->state.complete, 0);
}

// A framebuffer first bound through the EXT form has no owner: every
// context sees it, and the draw-buffer rule applies to it.
TEST_F(FramebufferChecksTest, BindingRecordsTheOwnerOnlyThroughTheCoreEntryPoint) {
  EXPECT_EQ(framebuffer->ownerContextId, 0u);
  EXPECT_EQ(framebuffer->boundOnce, 1);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLuint name = 0;
  glGenFramebuffers(1, &name);
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  ASSERT_NE(ctx->drawFramebuffer, nullptr);
  EXPECT_EQ(ctx->drawFramebuffer->ownerContextId, contextUniqueId(ctx));
  // One framebuffer bound to both points holds two references, and the
  // table one more.
  EXPECT_EQ(ctx->drawFramebuffer, ctx->readFramebuffer);
  EXPECT_EQ(ctx->drawFramebuffer->refCount.load(), 3);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 1);
  EXPECT_EQ(ctx->drawFramebuffer->refCount.load(), 2);
  EXPECT_EQ(ctx->readFramebuffer, framebuffer);
  EXPECT_EQ(error(ctx), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa
