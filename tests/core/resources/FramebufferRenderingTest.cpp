// The framebuffer record's own answers (Y-flip, sample positions, creation
// values) and the draw-time framebuffer validation on a whole context
// current on the test's thread: the size and its change count, the slots a
// draw writes and their readiness, the masks derived from the attached
// formats, the point and line modes, the stencil range, the sRGB switch and
// the attachment hazard list.
#include "../context/CurrentContextFixture.h"

#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/GpuResource.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureObject.h"

#include <GL/glcorearb.h>

#include <cstring>

namespace qa {
namespace {

// A framebuffer named 0 flips under a lower-left clip origin, while a named object flips under an
// upper-left one. The four rows cover both kinds with both origins, so the answer must combine
// name and origin: 0 with GL_LOWER_LEFT gives true, 3 with GL_LOWER_LEFT gives false.
TEST(FramebufferRecord, YFlipFollowsTheClipOriginAndTheKindOfFramebuffer) {
  struct Case {
    uint32_t name;
    GLenum origin;
    bool flipped;
  } cases[] = {
      {0, GL_LOWER_LEFT, true},
      {0, GL_UPPER_LEFT, false},
      {3, GL_LOWER_LEFT, false},
      {3, GL_UPPER_LEFT, true},
  };
  // The context is zeroed raw memory: no constructor runs, so it has to go back through std::free
  // and not delete. isYFlipped sees zero in each field except the clipOrigin written in the loop.
  GlContext* ctx = static_cast<GlContext*>(std::calloc(1, sizeof(GlContext)));
  ASSERT_NE(ctx, nullptr);
  Framebuffer framebuffer{};
  for (const Case& c : cases) {
    framebuffer.name = c.name;
    ctx->matrixStacks.clipOrigin = c.origin;
    EXPECT_EQ(framebuffer.isYFlipped(ctx), c.flipped) << c.name << " " << c.origin;
  }
  std::free(ctx);
}

// The standard patterns as offsets from the pixel centre in sixteenths.
TEST(FramebufferRecord, SamplePositionsOfTheStandardPatterns) {
  struct Offset {
    int x, y;
  };
  // An offset of 4 means 4/16 from the centre, so {4, 4} is expected at (0.75, 0.75) and {-4, -4}
  // at (0.25, 0.25). The order of the entries matters, because the index is the sample number.
  const Offset two[] = {{4, 4}, {-4, -4}};
  const Offset four[] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
  const Offset eight[] = {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}};
  // The offsets run from -8 to 7, which keeps positions inside the pixel: -8 gives 0.5 - 0.5 = 0.0
  // and 7 gives 0.9375.
  const Offset sixteen[] = {{1, 1},  {-1, -3}, {-3, 2}, {4, -1}, {-5, -2}, {2, 5},  {5, 3},  {3, -5},
                            {-2, 6}, {0, -7},  {-4, -6}, {-6, 4}, {-8, 0},  {7, -4}, {6, 7}, {-7, -8}};
  struct Pattern {
    uint32_t count;
    const Offset* offsets;
  } patterns[] = {{2, two}, {4, four}, {8, eight}, {16, sixteen}};
  for (const Pattern& p : patterns)
    for (uint32_t i = 0; i < p.count; ++i) {
      // No pattern yields -1, so an output that was left unwritten cannot pass for a position.
      float x = -1.0f, y = -1.0f;
      getSamplePosition(i, p.count, &x, &y);
      EXPECT_FLOAT_EQ(x, 0.5f + p.offsets[i].x / 16.0f) << p.count << " samples, sample " << i;
      EXPECT_FLOAT_EQ(y, 0.5f + p.offsets[i].y / 16.0f) << p.count << " samples, sample " << i;
    }
  // Counts without a pattern must leave both outputs as they were, and that includes 0 and 1: a
  // single sample is not answered with the pixel centre. The two different start values also show
  // up a swap or a copy between x and y.
  for (uint32_t count : {0u, 1u, 3u, 6u, 32u}) {
    float x = -1.0f, y = -2.0f;
    getSamplePosition(0, count, &x, &y);
    EXPECT_EQ(x, -1.0f) << count;
    EXPECT_EQ(y, -2.0f) << count;
  }
}

// With a null context the creation values must come from createFramebufferObject alone. They are
// the state before a draw buffer is chosen or an image attached.
TEST(FramebufferRecord, AFramebufferMadeWithoutAContextHasNoDrawBufferAndTheCreationVisual) {
  Framebuffer* framebuffer = createFramebufferObject(nullptr, 4, nullptr);
  ASSERT_NE(framebuffer, nullptr);
  const FramebufferState& state = framebuffer->state;
  EXPECT_EQ(state.drawBufferCount, 0u);
  EXPECT_EQ(state.readBuffer, GLenum(0));
  const FramebufferVisual& v = state.visual;
  // The sum and the combined masks together describe a 32-bit pixel with no unused bit, and the
  // shift of 24 puts alpha in the top byte.
  EXPECT_EQ(v.redBits + v.greenBits + v.blueBits + v.alphaBits, 32u);
  EXPECT_EQ(v.redMask | v.greenMask | v.blueMask | v.alphaMask, 0xFFFFFFFFu);
  EXPECT_EQ(v.alphaShift, 24u);
  EXPECT_EQ(v.samples, 1u);
  // Both formats point at the shared placeholder row instead of being null; the comparison is by
  // address.
  EXPECT_EQ(v.colorFormat, placeholderPixelFormat);
  EXPECT_EQ(v.stencilFormat, placeholderPixelFormat);
  // The flag has its own setter and is not worked out from the list of draw buffers: it turns true
  // here although the count read above was 0.
  EXPECT_EQ(framebuffer->hasMultipleDrawBuffers(), false);
  framebuffer->setMultipleDrawBuffers(true);
  EXPECT_EQ(framebuffer->hasMultipleDrawBuffers(), true);
  // The object was made without a context, so it is also destroyed with a null one.
  destroyFramebufferObject(nullptr, framebuffer);
}

TEST(FramebufferRecord, AttachmentEnumsOfColourDepthAndStencil) {
  // Stepping by one works because GL numbers its colour attachment names consecutively.
  for (GLenum value = GL_COLOR_ATTACHMENT0; value <= GL_COLOR_ATTACHMENT7; ++value)
    EXPECT_TRUE(isColorDepthStencilAttachmentEnum(value)) << value;
  for (GLenum value : {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT, GL_DEPTH_STENCIL_ATTACHMENT})
    EXPECT_TRUE(isColorDepthStencilAttachmentEnum(value)) << value;
  // Attachment 8 is a real GL name but lies one past the eight accepted ones. GL_BACK and GL_DEPTH
  // are names of buffers, not attachment points of an object.
  for (GLenum value : {GLenum(GL_COLOR_ATTACHMENT8), GLenum(GL_BACK), GLenum(GL_DEPTH), GLenum(0)})
    EXPECT_FALSE(isColorDepthStencilAttachmentEnum(value)) << value;
}

/// A bound framebuffer object with an 8 x 8 RGBA8 renderbuffer in colour
/// attachment 0 and one draw buffer.
class FramebufferRenderingTest : public CurrentContextTest {
protected:
  // The context has to exist before the first GL call, since the entry points act on the current
  // context. Binding name 1 creates the framebuffer object, which is then read from the context,
  // and attach() needs it bound. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    CurrentContextTest::SetUp();
    ctx = make({4, 4, ProfileCompatibility});
    ASSERT_NE(ctx, nullptr);
    glBindFramebufferEXT(GL_FRAMEBUFFER, 1);
    framebuffer = ctx->drawFramebuffer;
    ASSERT_NE(framebuffer, nullptr);
    setSingleDrawAndReadBuffer(framebuffer->state, GL_COLOR_ATTACHMENT0);
    attach(2, GL_RGBA8, GL_COLOR_ATTACHMENT0);
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  }

  // Gives the named renderbuffer new storage and attaches it to the bound framebuffer. Calling it
  // again with the same name is how tests change the size or format of an attachment. Errors are
  // not checked here, so callers look at error(ctx) or at the result of validate(). The
  // renderbuffer stays bound afterwards.
  void attach(GLuint name, GLenum format, GLenum attachment, GLsizei size = 8) {
    glBindRenderbufferEXT(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER, format, size, size);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, name);
  }

  // Writes the list straight into the state, so GL_NONE and empty attachments can be listed
  // without glDrawBuffers judging them. Entries beyond the new count keep their old values; the
  // count alone says how many are in use.
  void drawBuffers(std::initializer_list<GLenum> buffers) {
    FramebufferState& state = framebuffer->state;
    state.drawBufferCount = 0;
    for (GLenum buffer : buffers) state.drawBuffers[state.drawBufferCount++] = buffer;
  }

  // Returns 0 when the framebuffer can be drawn to, otherwise the GL error code for the draw. It
  // also refreshes the size, masks, raster modes and draw facts that the tests read, so changes to
  // attachments or enables show up there after the next call.
  GLenum validate(GLenum target = GL_DRAW_FRAMEBUFFER) {
    return validateFramebufferForRendering(ctx, framebuffer, target, kAllSlotsMask, true);
  }

  GlContext* ctx = nullptr;
  Framebuffer* framebuffer = nullptr;
};

// The change count takes the values 0 to 17 and then starts again. Validation raises it when the
// size differs from the one found the time before.
TEST_F(FramebufferRenderingTest, SizeChangesAreCountedModuloEighteen) {
  ASSERT_EQ(validate(), GLenum(0));
  EXPECT_EQ(framebuffer->state.width, 8);
  const uint32_t start = framebuffer->state.sizeChangeCount;
  EXPECT_EQ(start, 1u) << "0 x 0 at creation, 8 x 8 now";
  ASSERT_EQ(validate(), GLenum(0));
  EXPECT_EQ(framebuffer->state.sizeChangeCount, start) << "the same size is no change";
  // Starting from 0 makes the wrap easy to see: 17 changes leave 17, and the eighteenth brings
  // back 0.
  framebuffer->state.sizeChangeCount = 0;
  for (int change = 1; change <= 18; ++change) {
    // The sizes run from 9 to 26, each different from the one before, so each pass through the
    // loop is exactly one change.
    attach(2, GL_RGBA8, GL_COLOR_ATTACHMENT0, GLsizei(8 + change));
    ASSERT_EQ(validate(), GLenum(0));
    EXPECT_EQ(framebuffer->state.width, 8 + change);
    if (change == 17) {
      EXPECT_EQ(framebuffer->state.sizeChangeCount, 17u);
    }
  }
  EXPECT_EQ(framebuffer->state.sizeChangeCount, 0u) << "after eighteen changes";
}

// The slots a draw writes: the draw buffers' colour slots, depth with
// GL_DEPTH_TEST, stencil with GL_STENCIL_TEST; second-source blending
// writes one draw buffer alone.
TEST_F(FramebufferRenderingTest, DrawnSlotsFollowDrawBuffersAndTests) {
  // These attachments stay in place for all cases, so the drawn mask can differ only through draw
  // buffers, enables and blending. The depth-stencil renderbuffer fills two slots.
  attach(3, GL_RGBA8, GL_COLOR_ATTACHMENT1);
  attach(4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  struct Case {
    const char* what;
    std::initializer_list<GLenum> buffers;
    uint64_t enables;
    uint8_t secondSource;
    GLenum result;
    // Expected slot bits: colour attachment i is bit i, depth is bit 11 (0x800) and stencil bit 12
    // (0x1000). Drawing to attachment 1 with the depth test on therefore gives 0x2 | 0x800 =
    // 0x802.
    uint32_t drawn;
  } cases[] = {
      {"one draw buffer", {GL_COLOR_ATTACHMENT0}, 0, 0, 0, 0x1},
      {"two draw buffers", {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1}, 0, 0, 0, 0x3},
      {"an empty slot is not drawn", {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT5}, 0, 0, 0, 0x1},
      {"depth test", {GL_COLOR_ATTACHMENT1}, CapDepthTest, 0, 0, 0x802},
      {"stencil test", {GL_NONE}, CapStencilTest, 0, 0, 0x1000},
      {"second source, one draw buffer", {GL_COLOR_ATTACHMENT0, GL_NONE}, 0, 1, 0, 0x1},
      {"second source, two draw buffers", {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1}, 0, 1,
       GL_INVALID_OPERATION, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drawBuffers(c.buffers);
    // Both test bits are cleared before the case's own are set, otherwise the stencil case would
    // inherit the depth test from the case before it.
    ctx->raster.enables = (ctx->raster.enables & ~uint64_t(CapDepthTest | CapStencilTest)) | c.enables;
    ctx->colorBuffer.dualSourceBlendUsed = c.secondSource;
    // Without this reset the refused last case, which expects 0, could still show the 0x1 that the
    // case before it left behind.
    framebuffer->state.drawnMask = 0;
    EXPECT_EQ(validate(), c.result);
    EXPECT_EQ(framebuffer->state.drawnMask, c.drawn);
  }
  ctx->colorBuffer.dualSourceBlendUsed = 0;
}

// A written slot without an allocation makes the framebuffer not ready:
// the draw fails with GL_OUT_OF_MEMORY and the clears see it.
TEST_F(FramebufferRenderingTest, ReadinessNeedsEveryDrawnSlotAllocated) {
  // The first validation fills in the status and masks that the test then disturbs one at a time.
  ASSERT_EQ(validate(), GLenum(0));
  EXPECT_EQ(framebuffer->state.status->renderable, 1);
  EXPECT_EQ(framebuffer->state.allocatedMask, 0x1u);
  RenderSurface* color = framebuffer->state.slots[0];
  // A drawn slot 0 with no allocated bit is set up by hand, so updateReadiness is tested on the
  // masks alone. It reports the answer twice: as its return value and in status->renderable.
  framebuffer->state.drawnMask = 0x1;
  framebuffer->state.allocatedMask = 0;
  EXPECT_FALSE(framebuffer->state.updateReadiness());
  EXPECT_EQ(framebuffer->state.status->renderable, 0);
  // This time the surface itself says it has no allocation, so a full validation, which looks at
  // the surfaces, has to refuse the draw.
  color->allocated = 0;
  EXPECT_EQ(validate(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION)) << "a drawn slot with no memory at all";
  // Restoring the surface is enough. The allocatedMask zeroed by hand above needs no repair,
  // because validation derives it from the surfaces again.
  color->allocated = 1;
  EXPECT_EQ(validate(), GLenum(0));
  EXPECT_EQ(framebuffer->state.status->renderable, 1);
}

// The masks describe attached slots, not drawn ones: attachment 0 is still the single draw buffer,
// yet slots 0 to 3 give 0xF. RGB8 in slot 1 gives 0x2 in the no-alpha mask, and RGBA32F in slot 2
// gives 0x4 in the float mask.
TEST_F(FramebufferRenderingTest, MasksFollowTheAttachedFormats) {
  attach(3, GL_RGB8, GL_COLOR_ATTACHMENT1);
  attach(5, GL_RGBA32F, GL_COLOR_ATTACHMENT2);
  attach(6, GL_RGBA8UI, GL_COLOR_ATTACHMENT3);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  ASSERT_EQ(validate(), GLenum(0));
  const FramebufferState& state = framebuffer->state;
  EXPECT_EQ(state.attachmentMask, 0xFu);
  EXPECT_EQ(state.allocatedMask, 0xFu);
  EXPECT_EQ(state.noAlphaColorMask, 0x2u) << "RGB8 alone has no alpha";
  EXPECT_EQ(state.floatMask, 0x4u);
  EXPECT_EQ(state.componentTypeBits, kComponentTypeUnorm | kComponentTypeFloat | kComponentTypeUnsignedInt);
  EXPECT_EQ(state.hasMultisampleAttachment, 0);
  EXPECT_EQ(framebufferDrawFacts(ctx).clampFragmentColor, 0) << "GL_FIXED_ONLY with a float target";
}

TEST_F(FramebufferRenderingTest, ThePointAndLineModes) {
  struct Case {
    const char* what;
    uint64_t enables;
    bool multisampleEnabled;
    uint32_t samples;
    // Multisample mode needs both the enable and more than one sample. Failing that, the smooth
    // enables decide, and point sprites override smooth points.
    uint32_t point, line;
  } cases[] = {
      {"nothing", 0, false, 0, kRasterAliased, kRasterAliased},
      {"smooth points and lines", CapPointSmooth | CapLineSmooth, false, 0, kRasterSmooth, kRasterSmooth},
      {"point sprites are aliased", CapPointSprite | CapPointSmooth, false, 0, kRasterAliased, kRasterAliased},
      {"multisampled", CapPointSmooth | CapLineSmooth, true, 4, kRasterMultisample, kRasterMultisample},
      {"GL_MULTISAMPLE on, one sample", CapPointSmooth | CapLineSmooth, true, 0, kRasterSmooth, kRasterSmooth},
      {"four samples without GL_MULTISAMPLE", CapLineSmooth, false, 4, kRasterAliased, kRasterSmooth},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Renderbuffer 2 is still attached from SetUp, so new storage for it changes the framebuffer
    // without attaching it again. A sample count of 0 asks for ordinary single-sampled storage.
    glBindRenderbufferEXT(GL_RENDERBUFFER, 2);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(c.samples), GL_RGBA8, 8, 8);
    ctx->raster.enables =
        (ctx->raster.enables & ~uint64_t(CapPointSmooth | CapLineSmooth | CapPointSprite)) | c.enables;
    ctx->raster.multisampleEnables = c.multisampleEnabled ? kMultisampleEnableBit : 0;
    ASSERT_EQ(validate(), GLenum(0));
    EXPECT_EQ(ctx->raster.pointRasterMode, c.point);
    EXPECT_EQ(ctx->raster.lineRasterMode, c.line);
    // This fact follows the sample count alone. In the last case it is 1 although GL_MULTISAMPLE
    // is off and the lines are merely smooth.
    EXPECT_EQ(framebufferDrawFacts(ctx).multisample, c.samples > 1 ? 1 : 0);
  }
}

// The raster mode and the antialiasing switch are separate answers: with an integer attachment the
// mode still reads smooth and lineAntialiasingOff carries the exception. Attachment 1 is not a
// draw buffer, so being attached is enough to set it.
TEST_F(FramebufferRenderingTest, IntegerTargetsTurnLineAntialiasingOff) {
  ctx->raster.enables |= CapLineSmooth;
  ASSERT_EQ(validate(), GLenum(0));
  EXPECT_EQ(ctx->raster.lineRasterMode, kRasterSmooth);
  EXPECT_EQ(ctx->raster.lineAntialiasingOff, 0);
  attach(6, GL_RGBA8UI, GL_COLOR_ATTACHMENT1);
  ASSERT_EQ(validate(), GLenum(0));
  EXPECT_EQ(ctx->raster.lineRasterMode, kRasterSmooth);
  EXPECT_EQ(ctx->raster.lineAntialiasingOff, 1);
  ctx->raster.enables &= ~uint64_t(CapLineSmooth);
  ASSERT_EQ(validate(), GLenum(0));
  EXPECT_EQ(ctx->raster.lineRasterMode, kRasterAliased);
  EXPECT_EQ(ctx->raster.lineAntialiasingOff, 0) << "only smooth lines turn it off";
}

// The value is 2^bits - 1, so eight stencil bits give 255, and 0 stands for no stencil at all.
TEST_F(FramebufferRenderingTest, TheLargestStencilValueFollowsTheStencilAttachment) {
  ASSERT_EQ(validate(), GLenum(0));
  EXPECT_EQ(framebufferDrawFacts(ctx).maxStencilValue, 0u) << "no stencil";
  attach(4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL_ATTACHMENT);
  ASSERT_EQ(validate(), GLenum(0));
  EXPECT_EQ(framebufferDrawFacts(ctx).maxStencilValue, 255u);
  EXPECT_EQ(framebuffer->state.visual.depthBits, 24u);
  EXPECT_EQ(framebuffer->state.visual.hasStencil, 1);
  // 0x1801 is colour slot 0 (0x1), depth slot 11 (0x800) and stencil slot 12 (0x1000): one packed
  // renderbuffer counts in both of its slots.
  EXPECT_EQ(framebuffer->state.visual.attachedSlotsCopy, 0x1801u);
}

// GL_FRAMEBUFFER_SRGB switches an sRGB-capable storage between its sRGB
// and linear layouts, keeping alpha and channel order. (A tracked colour
// image switches its tracking's access mode instead: the attachment is
// given a colour storage.)
TEST_F(FramebufferRenderingTest, TheSrgbSwitchBothWaysForBothChannelOrders) {
  struct Case {
    PixelFormatRow start;
    // Format ids expected with the switch on and with it off. Srgb8Alpha8, for example, must move
    // from 335 to 322 and back to 335.
    int16_t srgb, linear;
  } cases[] = {
      {PixelFormatRow::Srgb8Alpha8, 335, 322},
      {PixelFormatRow::Srgb8Alpha8Bgra, 336, 323},
      {PixelFormatRow::Srgb8Rgbx, 333, 319},
      {PixelFormatRow::Srgb8Bgrx, 334, 320},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.srgb);
    // Each case begins with fresh storage, so the layout the previous case ended with cannot leak
    // in.
    attach(2, GL_SRGB8_ALPHA8, GL_COLOR_ATTACHMENT0);
    RenderSurface* surface = framebuffer->state.slots[0];
    releaseAuxSurface(surface);
    ASSERT_TRUE(createSurfaceStorage(surface, kStorageRenderbufferColor));
    // The storage is told of its sRGB format, then storage and surface get the same start row.
    // They must agree, as the checks below read the format from both.
    surface->storage->noteSrgbFormat(GL_SRGB8_ALPHA8);
    surface->storage->setPixelFormat(pixelFormat(c.start));
    surface->format = pixelFormat(c.start);
    // Rows without alpha bits take GL_SRGB8, so that the internal format matches the row being
    // tested.
    surface->storage->internalFormat = pixelFormat(c.start)->alphaBits ? GL_SRGB8_ALPHA8 : GL_SRGB8;
    // The surface starts in its sRGB layout, so validating with the switch off has to change it.
    // Starting with the switch on would prove nothing about the first step.
    ctx->raster.enables &= ~uint64_t(CapFramebufferSrgb);
    ASSERT_EQ(validate(), GLenum(0));
    EXPECT_EQ(surface->format->formatId, c.linear) << "switched off";
    EXPECT_EQ(surface->storage->getPixelFormat()->formatId, c.linear);
    ctx->raster.enables |= CapFramebufferSrgb;
    ASSERT_EQ(validate(), GLenum(0));
    EXPECT_EQ(surface->format->formatId, c.srgb) << "switched on";
    // The surface keeps the id a second time as a 16-bit number, which has to move together with
    // the format pointer.
    EXPECT_EQ(surface->formatId, uint16_t(c.srgb));
    ASSERT_EQ(validate(), GLenum(0));
    EXPECT_EQ(surface->format->formatId, c.srgb) << "no change while the switch stays";
  }
  ctx->raster.enables &= ~uint64_t(CapFramebufferSrgb);
}

// A storage that is not sRGB-capable keeps its layout.
TEST_F(FramebufferRenderingTest, ALinearOnlyStorageIgnoresTheSrgbSwitch) {
  // 322 is also the linear id that Srgb8Alpha8 switches to in the test above. Plain RGBA8 already
  // has that layout and must not move to 335 when the switch is on.
  ctx->raster.enables |= CapFramebufferSrgb;
  ASSERT_EQ(validate(), GLenum(0));
  EXPECT_EQ(framebuffer->state.slots[0]->format->formatId, 322);
  ctx->raster.enables &= ~uint64_t(CapFramebufferSrgb);
}

TEST_F(FramebufferRenderingTest, PreparingListsTheRenderTargetsAndTheYFlip) {
  ASSERT_EQ(validate(), GLenum(0));
  // A reference into the context's facts, so the later expectations see what each prepare call
  // writes without fetching it again.
  FramebufferDrawFacts& facts = framebufferDrawFacts(ctx);
  EXPECT_EQ(facts.yFlipped, 0) << "an object with a lower-left origin";
  // The height is stored less one: 8 rows give 7, the index of the last row.
  EXPECT_EQ(facts.flipHeight, 7.0f);
  // The origin changes without a new validation, so the flip can reach the facts only through the
  // prepare calls below. The read target must leave them alone; the draw target must update them.
  ctx->matrixStacks.clipOrigin = GL_UPPER_LEFT;
  prepareDrawAttachmentsForTarget(ctx, framebuffer, GL_READ_FRAMEBUFFER, true);
  EXPECT_EQ(facts.yFlipped, 0) << "nothing for the read target";
  prepareDrawAttachmentsForTarget(ctx, framebuffer, GL_DRAW_FRAMEBUFFER, true);
  EXPECT_EQ(facts.yFlipped, 1);
  ctx->matrixStacks.clipOrigin = GL_LOWER_LEFT;
}

TEST_F(FramebufferRenderingTest, TheHazardListEmptiesOnlyWhenAListedTargetWritesColour) {
  DrawAttachmentHazardList& list = framebufferDrawFacts(ctx).hazards;
  list.clear();
  RenderSurface* surface = framebuffer->state.slots[0];
  // Two more than the capacity are added and the extra ones are dropped. Adding the same surface
  // repeatedly still fills the list, so entries are not merged.
  for (uint32_t i = 0; i < DrawAttachmentHazardList::kCapacity + 2; ++i) list.add(ctx, surface, 0);
  EXPECT_EQ(list.count, DrawAttachmentHazardList::kCapacity) << "the list holds eight";
  list.resolve(ctx);
  EXPECT_EQ(list.count, DrawAttachmentHazardList::kCapacity) << "without a hazard the list stays";
  // Resolving needs two things together: the hazard flag, and a listed target whose colour mask
  // lets something through. The flag is raised first with all four channels of draw buffer 0
  // masked off, so the list must survive. Opening the mask then clears both flag and list.
  list.hazard = 1;
  std::memset(ctx->colorBuffer.colorMask[0], 0, 4);
  list.resolve(ctx);
  EXPECT_EQ(list.hazard, 1) << "no listed target writes colour";
  std::memset(ctx->colorBuffer.colorMask[0], 1, 4);
  list.resolve(ctx);
  EXPECT_EQ(list.hazard, 0);
  EXPECT_EQ(list.count, 0u);
}

// A framebuffer without attachments renders at its default size in
// contexts that allow it.
TEST_F(FramebufferRenderingTest, NoAttachmentsUseTheDefaultSize) {
  // Slot 0 holds the fixture's sole attachment, so detaching it leaves none and the size has to
  // come from the default values.
  framebuffer->detachSlot(ctx, 0);
  framebuffer->state.defaultWidth = 64;
  framebuffer->state.defaultHeight = 32;
  framebuffer->state.defaultSamples = 4;
  // The extension is switched on by hand, so the test does not depend on what the context enabled
  // itself.
  ctx->info.extensions.enabled[Ext_GL_ARB_framebuffer_no_attachments] = 1;
  ASSERT_EQ(validate(), GLenum(0));
  EXPECT_EQ(framebuffer->state.width, 64);
  EXPECT_EQ(framebuffer->state.height, 32);
  EXPECT_EQ(framebuffer->state.visual.samples, 4u);
}

// The completeness fixtures GL calls cannot build here: a window without a
// drawable, shapes no storage call makes, ES-only rules and the rules that
// owners and versions skip.
class FramebufferStatusTest : public FramebufferRenderingTest {
protected:
  // Asks for the completeness status alone, for the draw target; rules about the read buffer need
  // a direct call with GL_READ_FRAMEBUFFER.
  GLenum status() { return computeFramebufferStatus(ctx, framebuffer, GL_DRAW_FRAMEBUFFER); }
  RenderSurface* colour() { return framebuffer->state.slots[0]; }
  /// A texture of target whose level 0 is shaped 8 x 8 RGBA8 by hand (this
  /// context has no memory for texture storage), with layers layers.
  TextureObject* texture(GLenum target, GLuint name, int32_t layers = 1) {
    // Binding an unused name creates the texture object, which the table lookup then finds. The
    // result is null if there is none, so callers have to check it.
    glBindTexture(target, name);
    auto* object = static_cast<TextureObject*>(findObject(ctx->textureTable, name));
    if (!object) return nullptr;
    // The layer count is kept on the object as well as on each image. Tests that vary the number
    // of layers after attaching change the one on the object.
    object->depth = layers;
    // Level 0 of each face gets the same shape, so a target with several faces has no face left
    // without an image.
    for (uint32_t face = 0; face < object->faceCount; ++face) {
      TextureImage* image = textureImage(object, face, 0);
      image->width = image->height = 8;
      image->depth = layers;
      image->internalFormat = GL_RGBA8;
      image->format = pixelFormat(PixelFormatRow::Rgba8);
    }
    return object;
  }
};

// Name 0 stands for the window. Even without a context it is complete as created, so the undefined
// status can come only from the visual kind changed afterwards.
TEST_F(FramebufferStatusTest, AWindowWithoutADrawableIsUndefined) {
  Framebuffer* window = createFramebufferObject(nullptr, 0, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(computeFramebufferStatus(ctx, window, GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  window->state.visualKind = kVisualKindNone;
  EXPECT_EQ(computeFramebufferStatus(ctx, window, GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_UNDEFINED));
  destroyFramebufferObject(nullptr, window);
}

// The surface fields are overwritten directly, because no storage call would accept these values.
// Both limits are inclusive: maxWidth and 16 samples pass, maxWidth + 1 and 32 samples do not.
TEST_F(FramebufferStatusTest, ExtentsAndSampleCountsOutOfRangeAreIncompleteAttachments) {
  ASSERT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
  RenderSurface* surface = colour();
  const uint32_t maxWidth = ctx->info.limits.maxFramebufferWidth;
  struct Case {
    const char* what;
    int32_t width, height, samples;
    GLenum status;
  } cases[] = {
      {"zero width", 0, 8, 1, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"zero height", 8, 0, 1, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"the widest", int32_t(maxWidth), 8, 1, GL_FRAMEBUFFER_COMPLETE},
      {"wider than the limit", int32_t(maxWidth) + 1, 8, 1, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {"sixteen samples", 8, 8, 16, GL_FRAMEBUFFER_COMPLETE},
      {"more than sixteen samples", 8, 8, 32, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
  };
  for (const Case& c : cases) {
    // All three fields are set in each case, so a bad value from one case does not decide the
    // next.
    surface->width = c.width;
    surface->height = c.height;
    surface->allocatedSamples = c.samples;
    EXPECT_EQ(status(), c.status) << c.what;
  }
}

TEST_F(FramebufferStatusTest, ColourFormatsOnlyInColourSlots) {
  // The colour renderbuffer goes into the depth slot as well. Attaching it is allowed; the
  // completeness check is what refuses the mismatch.
  glBindRenderbufferEXT(GL_RENDERBUFFER, 2);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 2);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT)) << "RGBA8 as depth";
  // Name 0 detaches the depth image again. Otherwise its incomplete attachment would remain
  // alongside the unsupported colour format tested next.
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  // A format without a colour base format, which no colour slot takes.
  colour()->format = pixelFormat(PixelFormatRow::Placeholder);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_UNSUPPORTED));
}

TEST_F(FramebufferStatusTest, DrawAndReadBufferRulesAreSkippedForOwnersWindowsAndNewVersions) {
  // Attachment 3 is empty, so it breaks the draw buffer rule wherever that rule applies.
  drawBuffers({GL_COLOR_ATTACHMENT3});
  // Version 3.3 with this extension off is the setting in which the rules apply. The extension
  // stays off for the 4.1 case below, so there the version alone lifts them.
  ctx->info.extensions.enabled[Ext_GL_ARB_ES2_compatibility] = 0;
  ctx->version.requestedMajor = 3;
  ctx->version.requestedMinor = 3;
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER));
  drawBuffers({GL_COLOR_ATTACHMENT0});
  // Slot and enum are two records of the same choice and are set as a pair: slot 2 belongs to
  // GL_COLOR_ATTACHMENT2, which has no image.
  framebuffer->state.readSlot = 2;
  framebuffer->state.readBuffer = GL_COLOR_ATTACHMENT2;
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE)) << "the draw target does not read";
  EXPECT_EQ(computeFramebufferStatus(ctx, framebuffer, GL_READ_FRAMEBUFFER),
            GLenum(GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER));
  // A non-zero owner makes the check skip the rules, although the read buffer is still empty and
  // the version still 3.3.
  framebuffer->ownerContextId = 1;
  EXPECT_EQ(computeFramebufferStatus(ctx, framebuffer, GL_READ_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE))
      << "a framebuffer bound through glBindFramebuffer";
  EXPECT_EQ(checkDrawReadBuffers(ctx, framebuffer, GL_READ_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // The owner goes back to 0 so that it cannot be the reason why the next check passes.
  framebuffer->ownerContextId = 0;
  ctx->version.requestedMajor = 4;
  ctx->version.requestedMinor = 1;
  EXPECT_EQ(computeFramebufferStatus(ctx, framebuffer, GL_READ_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE))
      << "OpenGL 4.1";
  // Back to the 4.4 the fixture asked for.
  ctx->version.requestedMajor = 4;
  ctx->version.requestedMinor = 4;
}

// An array texture's layer count stands in for the storage of every case:
// no storage call makes 3000 layers.
TEST_F(FramebufferStatusTest, LayersOfArrayAttachments) {
  // Four real layers are enough for the attach calls; the larger counts are put in later, just
  // before the status is computed.
  TextureObject* array = texture(GL_TEXTURE_2D_ARRAY, 9, 4);
  ASSERT_NE(array, nullptr);
  struct Case {
    int32_t layers;
    bool layered;
    // Layers count from 0, so of four layers 3 is the last valid one and 4 is one too many. For
    // layered attachments the total decides instead: 2048 passes and 3000 does not.
    int32_t layer;
    GLenum status;
  } cases[] = {
      {4, false, 3, GL_FRAMEBUFFER_COMPLETE},
      {4, false, 4, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
      {2048, true, 0, GL_FRAMEBUFFER_COMPLETE},
      {3000, true, 0, GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT},
  };
  for (const Case& c : cases) {
    if (c.layered)
      glFramebufferTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 9, 0);
    else
      glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, 9, 0, c.layer);
    // Attaching layer 4 of a four-layer texture raises no error here; the problem appears only in
    // the status.
    ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
    // The count changes after the attachment is made and returns to 4 below, so each attach call
    // sees the same small texture.
    array->depth = c.layers;
    EXPECT_EQ(status(), c.status) << c.layers << " layers, layer " << c.layer << (c.layered ? ", layered" : "");
    array->depth = 4;
  }
}

// An image attached before its texture changed is attached again (the same
// surface, retargeted) and each binding of the framebuffer that the check
// serves is marked changed.
TEST_F(FramebufferStatusTest, AStaleTextureImageIsAttachedAgainAndMarksItsTargets) {
  TextureObject* image = texture(GL_TEXTURE_2D, 9);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->storage, nullptr);
  ASSERT_EQ(image->storage->resource, nullptr) << "this context has no memory for textures";
  // One allocation, without device memory, holds the texture.
  resources::RenderSurfaceResource allocation;
  // The storage borrows this local object, so the pointer has to be taken back before the test
  // returns.
  image->storage->resource = &allocation;
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, 9, 0);
  ASSERT_EQ(error(ctx), GLenum(GL_NO_ERROR));
  RenderSurface* surface = framebuffer->state.slots[1];
  // The attachment remembers the texture's change count from when it was made. A later difference
  // between the two numbers is what marks the image as stale.
  ASSERT_EQ(surface->textureLink->textureStamp, image->changeCount);
  constexpr uint64_t kBits = kDrawFramebufferDirty | kReadFramebufferDirty | kDrawFramebufferUnchecked;
  Framebuffer* savedRead = ctx->readFramebuffer;
  struct Case {
    const char* what;
    GLenum target;
    bool alsoRead;
    // Flags expected after attaching again: the draw target sets the two draw flags, plus the read
    // flag if the same framebuffer is bound for reading. The read target sets its flag only when
    // so bound. GL_FRAMEBUFFER sets all three even with no read framebuffer.
    uint64_t bits;
  } cases[] = {
      {"read", GL_READ_FRAMEBUFFER, true, kReadFramebufferDirty},
      {"draw, also the read framebuffer", GL_DRAW_FRAMEBUFFER, true, kBits},
      {"draw only", GL_DRAW_FRAMEBUFFER, false, kDrawFramebufferDirty | kDrawFramebufferUnchecked},
      {"read, not bound for reading", GL_READ_FRAMEBUFFER, false, 0},
      {"both", GL_FRAMEBUFFER, false, kBits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->readFramebuffer = c.alsoRead ? framebuffer : nullptr;
    // Raising the count is enough to make the attachment stale; the image itself stays the same.
    ++image->changeCount;
    ctx->flags &= ~kBits;
    EXPECT_EQ(computeFramebufferStatus(ctx, framebuffer, c.target), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(ctx->flags & kBits, c.bits);
    EXPECT_EQ(framebuffer->state.slots[1], surface) << "the surface is reused";
    EXPECT_EQ(surface->textureLink->textureStamp, image->changeCount);
    // With the flags cleared and the stamp now equal to the count, a second check must find
    // nothing to attach and set no flag.
    ctx->flags &= ~kBits;
    EXPECT_EQ(computeFramebufferStatus(ctx, framebuffer, c.target), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(ctx->flags & kBits, 0u) << "up to date now";
  }
  ctx->readFramebuffer = savedRead;
  // Takes back the pointer to the local allocation, which ends with this function while the
  // texture lives on in the context.
  image->storage->resource = nullptr;
}

/// OpenGL ES contexts of the version asked for.
class EsFramebufferStatusTest : public CurrentContextTest {
protected:
  // Makes an ES 3.x context and binds framebuffer 1 for both drawing and reading, which also
  // creates it. Returns null if the context could not be made, so callers assert on the result.
  GlContext* esContext(int32_t minor) {
    GlContext* ctx = make({3, minor, ProfileGles2});
    if (ctx) glBindFramebuffer(GL_FRAMEBUFFER, 1);
    return ctx;
  }
};

TEST_F(EsFramebufferStatusTest, NoAttachmentsAreCompleteFromEs31WithADefaultSize) {
  for (int32_t minor : {0, 1}) {
    GlContext* ctx = esContext(minor);
    ASSERT_NE(ctx, nullptr);
    FramebufferState& state = ctx->drawFramebuffer->state;
    // The size is written into the state directly because glFramebufferParameteri arrived with ES
    // 3.1, and the 3.0 context needs the same values for a fair comparison.
    state.defaultWidth = state.defaultHeight = 64;
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              GLenum(minor == 0 ? GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT : GL_FRAMEBUFFER_COMPLETE))
        << "ES 3." << minor;
  }
}

TEST_F(EsFramebufferStatusTest, Depth32IsAnIncompleteAttachmentInEs) {
  GlContext* ctx = esContext(1);
  ASSERT_NE(ctx, nullptr);
  glBindRenderbuffer(GL_RENDERBUFFER, 2);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 8, 8);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 2);
  // Depth alone is complete at first, so the missing colour attachment cannot explain the refusal
  // below.
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // Just the recorded internal format changes; size, storage and pixel format stay as they were,
  // so the new status comes from this field.
  ctx->drawFramebuffer->state.slots[kDepthSlot]->internalFormat = GL_DEPTH_COMPONENT32;
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
}

} // namespace
} // namespace qa
