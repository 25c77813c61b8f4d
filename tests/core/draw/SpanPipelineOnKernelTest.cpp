// The software span pipeline on a context over the simulated kernel: the
// family selection, the stage lists prepareSpanState builds, the colour
// stages and the fragment-test stages, run over batches the test writes
// into a framebuffer record whose attachments are the test's own memory.
// Expected pixels come from a model of GL's per-fragment operations written
// here: conversions round with the host's ties-to-even nearbyint, blends
// and tests follow GL's equations.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/SpanPipeline.h"
#include "core/pixel/RowCopy.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"

#include <GL/glcorearb.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace qa {
namespace {

// These names reach glEnable, glDisable and glFogfv as compatibility-profile enumerants. A core
// context would refuse them with GL_INVALID_ENUM, so the fixture below makes its context with
// ProfileCompatibility.
constexpr GLenum kSpAlphaTest = 0x0BC0, kSpFog = 0x0B60, kSpFogColour = 0x0B66, kSpColorSum = 0x8458, kSpTwoSide = 0x8910;

/// One attachment of the test's framebuffer: a 16 x 4 image in memory.
struct SpanPlane {
  static constexpr int32_t kWidth = 16, kHeight = 4;
  RenderSurface surface{};
  std::vector<uint8_t> bytes;

  // Gives the plane a format and a zeroed linear image. Calling it again drops the old pixels, and
  // since assign may move the vector's memory, the surface's pointer is taken afresh after it.
  void make(PixelFormatRow row) {
    surface = RenderSurface{};
    surface.format = pixelFormat(row);
    // Rounds the bit count up to whole bytes, so 16 bits give 23 / 8 = 2 and 32 bits give 39 / 8 =
    // 4. The rows have no padding: an RGBA8 plane has a pitch of 64 and 256 bytes in all.
    const uint32_t pixelBytes = (surface.format->bitsPerPixel + 7) / 8;
    bytes.assign(size_t(pixelBytes) * kWidth * kHeight, 0);
    surface.mappedPointer = bytes.data();
    surface.mappedPitch = pixelBytes * kWidth;
    surface.mappedTiling = kMappedLinear;
  }
  // The size of T is also the step from one pixel to the next, so T must be as wide as the plane's
  // pixel. The address is worked out for linear rows, so neither this nor set() fits a tiled
  // plane. Tests that look at one component of a wider pixel compute the offset themselves.
  template <typename T> T at(int32_t x, int32_t y) const {
    T value;
    std::memcpy(&value, bytes.data() + size_t(y) * surface.mappedPitch + size_t(x) * sizeof(T), sizeof(T));
    return value;
  }
  template <typename T> void set(int32_t x, int32_t y, T value) {
    std::memcpy(bytes.data() + size_t(y) * surface.mappedPitch + size_t(x) * sizeof(T), &value, sizeof(T));
  }
};

// The depth is in the units the depth buffer stores, not in [0, 1]: 300.0f lands in a 16-bit
// buffer as 300. A float depth buffer has a scale of 1, so there the value is stored as given.
struct SpanFragment {
  int32_t x, y;
  float colour[4];
  float depth;
};

// Puts a framebuffer record of its own into the context, so tests can point attachment slots at
// plain memory. A test attaches planes, installs a colour and perhaps a depth family, sets GL
// state and then calls run() or survivors(), both of which rebuild the stage list from that state.
class SpanPipelineOnKernel : public test::CurrentContextOnKernel {
protected:
  // If the context can't be made, the assertion leaves SetUp before the framebuffer is replaced.
  // TearDown therefore checks ctx before it touches it.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility));
    framebuffer_ = std::make_unique<Framebuffer>();
    framebuffer_->name = 7;
    framebuffer_->state.visual.init();
    // Kept so TearDown can put it back before the base class takes the context down; the context
    // must not be left pointing at a record this fixture owns. Tests may also set drawFramebuffer
    // to null without undoing it.
    saved_ = ctx->drawFramebuffer;
    ctx->drawFramebuffer = framebuffer_.get();
    useDrawBuffers({0});
  }
  void TearDown() override {
    if (ctx)
      ctx->drawFramebuffer = saved_;
    test::CurrentContextOnKernel::TearDown();
  }

  /// Attaches \p plane in \p slot; the colour channel masks of the visual
  /// follow a colour row, so glColorMask finds its bits.
  void attach(int32_t slot, SpanPlane& plane, PixelFormatRow row) {
    // Order matters for callers: make() clears the plane, so pixels have to be set after
    // attaching. The slot keeps the address of the plane's surface and not a copy, so the plane
    // must live through each run that draws to it.
    plane.make(row);
    framebuffer_->state.slots[slot] = &plane.surface;
  }
  // The masks are given where the channels lie in the pixel word, as 0xF800 for the red of a 565
  // pixel. An alpha mask of 0 declares a surface without alpha; otherwise alphaBits is 1, which
  // marks alpha as present and does not give its width.
  void setChannelMasks(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    FramebufferVisual& visual = framebuffer_->state.visual;
    visual.redMask = r, visual.greenMask = g, visual.blueMask = b, visual.alphaMask = a;
    visual.alphaBits = a ? 1 : 0;
  }
  /// The framebuffer object's draw buffers: colour attachment slot or -1
  /// for GL_NONE.
  void useDrawBuffers(std::vector<int32_t> slots) {
    // The position in the list is the draw buffer's index and the value is its attachment slot.
    // {0, -1, 2} therefore gives three draw buffers, of which number 1 writes nothing and number 2
    // writes attachment 2. Entries past the count keep what they held.
    FramebufferState& state = framebuffer_->state;
    state.drawBufferCount = uint32_t(slots.size());
    for (uint32_t i = 0; i < slots.size(); ++i)
      state.drawBuffers[i] = slots[i] < 0 ? GLenum(GL_NONE) : GLenum(GL_COLOR_ATTACHMENT0 + slots[i]);
  }
  // For 8 bits this is (1 << 8) - 1 = 255, the limit at which GL_INCR stops and to which a
  // reference value is clamped. The shift needs a count below 32.
  void setStencilBits(uint32_t bits) { framebufferDrawFacts(ctx).maxStencilValue = (1u << bits) - 1; }

  /// One batch of \p fragments through the list prepareSpanState builds.
  void run(const std::vector<SpanFragment>& fragments) {
    // The list is rebuilt for each batch, so a test can change GL state between two calls and have
    // the second one follow it. The caller keeps the batch within the arrays of SpanState, since
    // the loop below does not check their size.
    prepareSpanState(*ctx);
    SpanState& span = *ctx->spanState;
    span.pixelCount = 0;
    for (const SpanFragment& f : fragments) {
      // Fragments are stored from index 1 on. Index 0 is kept free because next[0] is the head of
      // the chain of live fragments and a link of 0 ends it.
      const uint32_t k = ++span.pixelCount;
      span.x[k] = f.x;
      span.y[k] = f.y;
      std::memcpy(span.colour[k], f.colour, sizeof f.colour);
      span.depth[k] = f.depth;
      // Full coverage, a fog factor of 1 and a black secondary colour are the neutral values: with
      // them these stages add nothing to the colour. Tests of coverage, fog or colour sum fill the
      // arrays themselves instead of calling run().
      span.coverage[k] = 1.0f;
      span.fogFactor[k] = 1.0f;
      span.secondaryColour[k][0] = span.secondaryColour[k][1] = span.secondaryColour[k][2] = 0.0f;
    }
    runSpanBatch(*ctx);
  }

  /// The indices still linked after the stage list ran over \p fragments
  /// with the colour stage left out.
  std::vector<uint32_t> survivors(const std::vector<SpanFragment>& fragments) {
    // The colour mask and its class stay off after the call, so later batches in the same test
    // write no colour either unless the test turns both on again.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    ctx->colorBuffer.colorMaskClass[0] = ColorMaskClass::NoChannel;
    run(fragments);
    std::vector<uint32_t> live;
    // Follows the links from the head until a link of 0. The result holds batch indices, which
    // start at 1: if the first of three fragments fails and the others pass, it is {2, 3}.
    for (uint32_t k = ctx->spanState->next[0]; k != 0; k = ctx->spanState->next[k])
      live.push_back(k);
    return live;
  }

  std::unique_ptr<Framebuffer> framebuffer_;
  Framebuffer* saved_ = nullptr;
};

/// GL's conversion of a [0, 1] channel to an n-bit field, ties to even.
uint32_t modelChannel(float u, float maximum) {
  // The negated comparison catches NaN as well as negative values, and both give 0. The upper
  // clamp comes before the rounding, so infinity gives the maximum. For 0.5 and a maximum of 255
  // the value is 127.5, which goes to the even neighbour 128; 0.5 x 31 = 15.5 goes to 16.
  const float v = u * maximum;
  if (!(v >= 0.0f))
    return 0;
  return uint32_t(std::nearbyint(std::fmin(v, maximum)));
}

/// A stored byte as a [0, 1] channel.
float spByte(uint32_t b) { return float(b) * float(1.0 / 255.0); }

// Red lies in the lowest byte, and the shifts bind more tightly than the ors. The channels 0x10,
// 0x20, 0x40, 0x80 give the word 0x80402010.
uint32_t rgba8Word(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// --- Family selection ------------------------------------------------------

TEST_F(SpanPipelineOnKernel, WindowVisualsChooseByColourBitsAndRedShift) {
  ctx->drawFramebuffer = nullptr; // the window rule
  struct Case {
    const char* what;
    uint32_t colourBits, redShift, depthBits;
    SpanColourFamily colour;
    SpanDepthFamily depth;
    // The factor from [0, 1] to stored depth: 2^16 - 1 = 65535 for 16 bits and 2^24 - 1 = 16777215
    // for 24. A 32-bit depth is stored as float and keeps a scale of 1, and a visual without depth
    // gets 0.
    float depthScale;
  } const cases[] = {
      {"16 colour bits", 16, 11, 16, SpanColourFamily::Rgb565, SpanDepthFamily::Generic, 65535.0f},
      {"red shift 20", 32, 20, 24, SpanColourFamily::Rgb10A2, SpanDepthFamily::Depth24, 16777215.0f},
      {"red shift 16", 32, 16, 0, SpanColourFamily::Bgra8, SpanDepthFamily::Generic, 0.0f},
      {"red shift 0", 32, 0, 32, SpanColourFamily::Rgba8, SpanDepthFamily::Depth32f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new visual for each case, so that beyond the three fields set below nothing is carried
    // over from the case before.
    FramebufferVisual visual;
    visual.init();
    visual.widths[0] = c.colourBits;
    visual.redShift = c.redShift;
    visual.depthBits = c.depthBits;
    selectSoftwareSpanFamilies(*ctx, visual);
    const SpanState& span = *ctx->spanState;
    EXPECT_EQ(span.colourFamily, c.colour);
    EXPECT_EQ(span.depthFamily, c.depth);
    EXPECT_EQ(span.depthScale, c.depthScale);
    EXPECT_EQ(span.depthMax, c.depthScale);
  }
}

TEST_F(SpanPipelineOnKernel, UserFramebuffersChooseByTheLayoutDrawBuffersWrite) {
  SpanPlane a, b;
  struct Case {
    const char* what;
    // The two attachments have different layouts in each case, so a choice made from the wrong one
    // shows. With draw buffers {-1, 1} the first plane is RGBA8 and the second RGBA32F, and the
    // float family is expected.
    PixelFormatRow first, second;
    std::vector<int32_t> drawBuffers;
    // Set against the layout in several cases to show which of the two decides. A red shift of 16
    // would mean the blue-first byte family for a window, yet the R32F attachment still gives the
    // float family. For plain RGBA8 the shift of 0 agrees with the layout.
    uint32_t redShift;
    SpanColourFamily expected;
  } const cases[] = {
      {"GL_RGBA32F", PixelFormatRow::Rgba32f, PixelFormatRow::Rgba8, {0}, 0, SpanColourFamily::Rgba32f},
      {"GL_RGB565", PixelFormatRow::Rgb565, PixelFormatRow::Rgba8, {0}, 0, SpanColourFamily::Rgb565},
      {"RGBA8 by red shift 0", PixelFormatRow::Rgba8, PixelFormatRow::Rgba32f, {0}, 0, SpanColourFamily::Rgba8},
      {"GL_RGB10_A2: the 10-10-10-2 family", PixelFormatRow::Rgb10A2, PixelFormatRow::Rgba8, {0}, 20,
       SpanColourFamily::Rgb10A2},
      {"10-10-10-2 blue-first: the same", PixelFormatRow::Rgb10A2Bgra, PixelFormatRow::Rgba8, {0}, 0,
       SpanColourFamily::Rgb10A2},
      {"draw buffer 0 GL_NONE: the next one's", PixelFormatRow::Rgba8, PixelFormatRow::Rgba32f, {-1, 1}, 0,
       SpanColourFamily::Rgba32f},
      {"GL_RGBA16F: the float family", PixelFormatRow::Rgba16f, PixelFormatRow::Rgba8, {0}, 0,
       SpanColourFamily::Rgba32f},
      {"GL_R32F: the float family", PixelFormatRow::R32f, PixelFormatRow::Rgba8, {0}, 16, SpanColourFamily::Rgba32f},
      {"GL_R11F_G11F_B10F is no float layout", PixelFormatRow::R11fG11fB10f, PixelFormatRow::Rgba8, {0}, 0,
       SpanColourFamily::Rgba8},
  };
  // The user-framebuffer rule applies while the context has a drawable.
  WinsysDrawable* const drawable = ctx->drawDrawable;
  // Any pointer that isn't null will do here, as long as the selection asks whether a drawable
  // exists and does not follow it. It has to be put back before teardown; the loop uses EXPECT and
  // no ASSERT, so a failed comparison can't jump over that.
  ctx->drawDrawable = reinterpret_cast<WinsysDrawable*>(this);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    attach(0, a, c.first);
    attach(1, b, c.second);
    useDrawBuffers(c.drawBuffers);
    // The red shift is changed in a copy, so the framebuffer's own visual stays as it was for the
    // next case.
    FramebufferVisual visual = framebuffer_->state.visual;
    visual.redShift = c.redShift;
    selectSoftwareSpanFamilies(*ctx, visual);
    EXPECT_EQ(ctx->spanState->colourFamily, c.expected);
  }
  ctx->drawDrawable = drawable;
}

// --- Stage lists -----------------------------------------------------------

TEST_F(SpanPipelineOnKernel, TheStageListFollowsTheEnablesInItsFixedOrder) {
  SpanPlane colour, depth, stencil;
  attach(0, colour, PixelFormatRow::Rgba8);
  attach(kDepthSlot, depth, PixelFormatRow::DepthComponent16);
  attach(kStencilSlot, stencil, PixelFormatRow::StencilIndex8);
  installRgba8SpanFamily(*ctx);
  installGenericDepthSpanFamily(*ctx, 16);
  struct Case {
    const char* what;
    std::vector<GLenum> enables;
    bool colourMasked;
    // The tests share a single stage, and so the count does not grow with each one enabled. Three
    // tests with colour sum and fog make 1 + 1 + 1 and the colour store, which is 4. With colour
    // masked off the store, sum and fog drop out and the test stage is left alone.
    size_t stages;
    bool sumAndFog;
  } const cases[] = {
      {"no test", {}, false, 1, false},
      {"colour sum and fog", {kSpColorSum, kSpFog}, false, 3, true},
      {"every test and colour op", {GL_DEPTH_TEST, GL_STENCIL_TEST, kSpAlphaTest, kSpColorSum, kSpFog}, false, 4,
       true},
      {"masked-off colour keeps the tests only", {GL_DEPTH_TEST, kSpAlphaTest, kSpColorSum, kSpFog}, true, 1,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with all five capabilities off. Otherwise the enables of earlier cases
    // would add up and the stage counts would depend on the order of the table.
    for (GLenum cap : {GLenum(GL_DEPTH_TEST), GLenum(GL_STENCIL_TEST), kSpAlphaTest, kSpColorSum, kSpFog})
      glDisable(cap);
    for (GLenum cap : c.enables)
      glEnable(cap);
    glColorMask(!c.colourMasked, !c.colourMasked, !c.colourMasked, !c.colourMasked);
    prepareSpanState(*ctx);
    const SpanState& span = *ctx->spanState;
    // This has to stop the test on failure, because the lookups below index back from the count: a
    // list shorter than three stages would be read outside its bounds.
    ASSERT_EQ(size_t(span.stageCount), c.stages);
    if (c.sumAndFog) {
      // Colour sum comes before fog, and both come before the colour store in last place, so the
      // fogged colour already contains the secondary colour.
      EXPECT_EQ(span.stages[span.stageCount - 3], &colourSumStage);
      EXPECT_EQ(span.stages[span.stageCount - 2], &fogStage);
    }
  }
  // Shows that the context accepted each capability used above. A refused glEnable would leave an
  // error here and would make the counts mean something else.
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

// With depth writes on and the depth test off, nothing writes depth; with
// glColorMask all false the tests still run and write depth, and the alpha
// test quantises to the colour family's alpha.
TEST_F(SpanPipelineOnKernel, DepthIsWrittenOnlyUnderItsTestAndWithoutColourWrites) {
  SpanPlane colour, depth;
  attach(0, colour, PixelFormatRow::Rgba8);
  attach(kDepthSlot, depth, PixelFormatRow::DepthComponent16);
  installRgba8SpanFamily(*ctx);
  installGenericDepthSpanFamily(*ctx, 16);
  // A value that differs from both the cleared plane and the fragment's 100. If depth were written
  // with the test off, 100 would replace it, since GL_ALWAYS and an open depth mask would let it
  // through.
  depth.set<uint16_t>(1, 0, 500);
  glDepthMask(GL_TRUE);
  glDepthFunc(GL_ALWAYS);
  run({{1, 0, {1, 1, 1, 1}, 100.0f}});
  EXPECT_EQ(depth.at<uint16_t>(1, 0), 500) << "no depth test";
  EXPECT_EQ(colour.at<uint32_t>(1, 0), 0xFFFFFFFFu);

  glEnable(GL_DEPTH_TEST);
  glEnable(kSpAlphaTest);
  glAlphaFunc(GL_GEQUAL, 1.0f);
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  colour.set<uint32_t>(2, 0, 0);
  run({{2, 0, {1, 1, 1, 1}, 300.0f}, {3, 0, {1, 1, 1, 0.998f}, 300.0f}});
  EXPECT_EQ(depth.at<uint16_t>(2, 0), 300);
  EXPECT_EQ(depth.at<uint16_t>(3, 0), 0) << "0.998 x 255 rounds to 254 and fails against 255";
  EXPECT_EQ(colour.at<uint32_t>(2, 0), 0u);
}

// --- Colour stages ---------------------------------------------------------

TEST_F(SpanPipelineOnKernel, PackedConversionsRoundTiesToEvenAndClamp) {
  SpanPlane plane;
  struct Case {
    const char* what;
    PixelFormatRow row;
    void (*install)(GlContext&);
    // The place and size of each channel in the pixel word. A width of 0 marks a channel the
    // layout doesn't have, which the expected word then leaves out. The scale beside it is 2^width
    // - 1, so 10 bits go with 1023 and 2 bits with 3.
    uint32_t shift[4], width[4];
    float scale[4];
  } const families[] = {
      {"Rgba8", PixelFormatRow::Rgba8, installRgba8SpanFamily, {0, 8, 16, 24}, {8, 8, 8, 8}, {255, 255, 255, 255}},
      {"Bgra8", PixelFormatRow::Rgba8Bgra, installBgra8SpanFamily, {16, 8, 0, 24}, {8, 8, 8, 8}, {255, 255, 255, 255}},
      {"Rgb10A2", PixelFormatRow::Rgb10A2Bgra, installRgb10A2SpanFamily, {20, 10, 0, 30}, {10, 10, 10, 2},
       {1023, 1023, 1023, 3}},
      {"Rgb565", PixelFormatRow::Rgb565, installRgb565SpanFamily, {11, 5, 0, 0}, {5, 6, 5, 0}, {31, 63, 31, 0}},
  };
  const float inf = std::numeric_limits<float>::infinity();
  // The first row is a tie in each width: 0.5 gives 127.5, 511.5, 31.5, 15.5 and 1.5, which go to
  // 128, 512, 32, 16 and 2. The second has what must clamp, with negative values, minus infinity
  // and NaN going to 0 and plus infinity to the maximum.
  const float channels[][4] = {
      {0.5f, 2.5f / 255.0f, 3.5f / 255.0f, 0.5f}, {-0.25f, -inf, inf, std::nanf("")},
      {2.0f, 0.999f, 0.001f, 1.0f},              {2.5f / 1023.0f, 3.5f / 1023.0f, 0.5f / 31.0f, 1.5f / 3.0f},
  };
  for (const Case& f : families) {
    SCOPED_TRACE(f.what);
    attach(0, plane, f.row);
    f.install(*ctx);
    for (const auto& c : channels) {
      run({{5, 1, {c[0], c[1], c[2], c[3]}, 0}});
      uint32_t expected = 0;
      for (uint32_t i = 0; i < 4; ++i)
        if (f.width[i])
          expected |= modelChannel(c[i], f.scale[i]) << f.shift[i];
      // at() steps by the size of its type, so the 2-byte pixels of the 565 plane must be read as
      // 16-bit words. Reading them as 32-bit ones would look at another pixel.
      const uint32_t stored = f.row == PixelFormatRow::Rgb565 ? plane.at<uint16_t>(5, 1) : plane.at<uint32_t>(5, 1);
      EXPECT_EQ(stored, expected) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    }
  }
  // The known points: 127.5 to 128, 10-bit 0.5 to 512, 2-bit alpha 0.5 to 2.
  attach(0, plane, PixelFormatRow::Rgb10A2Bgra);
  installRgb10A2SpanFamily(*ctx);
  run({{0, 0, {0.5f, 0.0f, 0.0f, 0.5f}, 0}});
  EXPECT_EQ(plane.at<uint32_t>(0, 0), 512u << 20 | 2u << 30);
  // The red-low order beside that family: the same fields, red and blue
  // swapped.
  attach(0, plane, PixelFormatRow::Rgb10A2);
  // No second install is needed: the family stays and the attached layout decides which end red
  // goes to. Blue is 0.25 x 1023 = 255.75, which rounds to 256 and now lies at bit 20.
  run({{0, 0, {0.5f, 0.0f, 0.25f, 0.5f}, 0}});
  EXPECT_EQ(plane.at<uint32_t>(0, 0), 512u | 256u << 20 | 2u << 30);
  attach(0, plane, PixelFormatRow::Rgba8);
  installRgba8SpanFamily(*ctx);
  run({{0, 0, {0.5f, 0.0f, 0.0f, 0.0f}, 0}});
  EXPECT_EQ(plane.at<uint32_t>(0, 0), 128u);
}

// The plain store of the byte families, over every byte value, the ties
// between them and the values just beside the ties, and the specials:
// each channel as GL's conversion rule gives it, and the same bytes as the
// masked store (every channel let through) writes, with and without
// dither.
TEST_F(SpanPipelineOnKernel, PlainByteStoresMatchTheRuleAndTheMaskedStore) {
  // Holds four values for each byte and 12 specials, 1036 in all. Beside the exact byte value
  // there is the tie above it and the nearest float on either side of that tie, so a conversion
  // that is off by the last bit of a float lands on the wrong byte.
  std::vector<float> values;
  for (uint32_t b = 0; b < 256; ++b) {
    const float tie = (float(b) + 0.5f) / 255.0f;
    values.insert(values.end(), {float(b) / 255.0f, tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 2.0f)});
  }
  const float inf = std::numeric_limits<float>::infinity();
  values.insert(values.end(), {-0.0f, -1e-30f, -1.0f, 1e-30f, 1.0f, 1.5f, 1e30f, inf, -inf, std::nanf(""),
                               -std::nanf(""), std::nextafter(1.0f, 0.0f)});
  struct Family {
    const char* what;
    PixelFormatRow row;
    void (*install)(GlContext&);
    uint32_t shift[4];
  } const families[] = {
      {"Rgba8", PixelFormatRow::Rgba8, installRgba8SpanFamily, {0, 8, 16, 24}},
      {"Bgra8", PixelFormatRow::Rgba8Bgra, installBgra8SpanFamily, {16, 8, 0, 24}},
  };
  constexpr int32_t kPixels = SpanPlane::kWidth * SpanPlane::kHeight;
  for (const Family& f : families)
    for (const bool dither : {false, true}) {
      SCOPED_TRACE(std::string(f.what) + (dither ? " with dither" : ""));
      if (dither)
        glEnable(GL_DITHER);
      else
        glDisable(GL_DITHER);
      // Batches of 64 fragments, one for each pixel of the plane. The 1036 values take 17 batches,
      // and in the last one the index wraps to the front of the list so that the batch is still
      // full.
      for (size_t first = 0; first < values.size(); first += kPixels) {
        std::vector<SpanFragment> fragments;
        for (int32_t p = 0; p < kPixels; ++p) {
          SpanFragment fragment{p % SpanPlane::kWidth, p / SpanPlane::kWidth, {}, 0};
          // The four channels read the list 97 places apart, so one fragment mixes different
          // values, among them a special beside ordinary bytes. As the start runs over the whole
          // list and wraps, each channel still meets each value.
          for (size_t c = 0; c < 4; ++c)
            fragment.colour[c] = values[(first + size_t(p) + 97 * c) % values.size()];
          fragments.push_back(fragment);
        }
        SpanPlane plain, masked;
        attach(0, plain, f.row);
        f.install(*ctx);
        // The class chooses between the plain and the masked store, while glColorMask itself keeps
        // all channels open in both runs. The masked store must then give the same bytes, and any
        // difference comes from the code path and not from the mask.
        ctx->colorBuffer.colorMaskClass[0] = ColorMaskClass::EveryChannel;
        run(fragments);
        attach(0, masked, f.row);
        ctx->colorBuffer.colorMaskClass[0] = ColorMaskClass::SomeChannels;
        run(fragments);
        ctx->colorBuffer.colorMaskClass[0] = ColorMaskClass::EveryChannel;
        for (const SpanFragment& fragment : fragments) {
          uint32_t expected = 0;
          for (uint32_t c = 0; c < 4; ++c)
            expected |= modelChannel(fragment.colour[c], 255.0f) << f.shift[c];
          // The expected word is the same with and without dither, so the enable must not change
          // what the byte families store.
          const uint32_t stored = plain.at<uint32_t>(fragment.x, fragment.y);
          ASSERT_EQ(stored, expected) << fragment.colour[0] << " " << fragment.colour[1] << " "
                                      << fragment.colour[2] << " " << fragment.colour[3];
          ASSERT_EQ(stored, masked.at<uint32_t>(fragment.x, fragment.y));
        }
      }
    }
  glDisable(GL_DITHER);
}

// Plain stores, and blends whose factors are one value a fragment, give
// the same bytes as the masked store or blend (every channel let through)
// over varied stored pixels, repeated pixels among them, for both byte
// orders, on linear planes and on planes of 512-byte by 8-row tiles.
TEST_F(SpanPipelineOnKernel, BytePixelStoresAndBlendsMatchTheMaskedOnes) {
  // For the alpha channel a colour factor means the alpha component, so GL_SRC_COLOR and
  // GL_ONE_MINUS_DST_COLOR in the last two columns are still one value a fragment. The saturate
  // factor is 1 for alpha.
  struct Factors {
    bool blend;
    GLenum srcRgb, dstRgb, srcAlpha, dstAlpha;
  } const factors[] = {
      {false, GL_ONE, GL_ZERO, GL_ONE, GL_ZERO},
      {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
      {true, GL_ONE, GL_ONE, GL_ONE, GL_ONE},
      {true, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ZERO, GL_ONE},
      {true, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_COLOR, GL_ONE_MINUS_DST_COLOR},
      {true, GL_ZERO, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_DST_ALPHA},
  };
  struct Family {
    PixelFormatRow row;
    void (*install)(GlContext&);
  } const families[] = {{PixelFormatRow::Rgba8, installRgba8SpanFamily},
                        {PixelFormatRow::Rgba8Bgra, installBgra8SpanFamily}};
  const float inf = std::numeric_limits<float>::infinity();
  const float specials[] = {-0.0f, -0.5f, 1.0f, 1.5f, inf, std::nanf(""), 0.5f / 255.0f, 127.5f / 255.0f};
  std::vector<SpanFragment> fragments;
  for (int32_t p = 0; p < 2 * SpanPlane::kWidth * SpanPlane::kHeight; ++p) {
    // The second pass covers the pixels again, so later fragments read
    // what earlier ones blended.
    const int32_t at = p % (SpanPlane::kWidth * SpanPlane::kHeight);
    SpanFragment fragment{at % SpanPlane::kWidth, at / SpanPlane::kWidth, {}, 0};
    // About one channel value in nine is a special, the others are bytes spread by odd steps. For
    // fragment 0 red is 0 / 255 and green 71 / 255; fragment 8 has (8 + 0) % 9 == 8 and takes
    // specials[0] as its red.
    for (uint32_t c = 0; c < 4; ++c)
      fragment.colour[c] = (p + c) % 9 == 8 ? specials[(p + 3 * c) % 8] : float((37 * p + 71 * c) % 256) / 255.0f;
    fragments.push_back(fragment);
  }
  // A plane's bytes filled with a pattern, linear or in wide tiles.
  const auto lay = [](SpanPlane& plane, bool tiled) {
    // Call it after attach(), which would set the plane back to linear and zero. A tile of 8 rows
    // of 512 bytes is 4096 bytes, and the 16 x 4 pixels at 4 bytes each fit in its first rows. The
    // pointer is set again below because assign may have moved the memory.
    if (tiled) {
      plane.bytes.assign(4096, 0);
      plane.surface.mappedPitch = 512;
      plane.surface.mappedTiling = kMappedWideTiles;
    }
    for (size_t i = 0; i < plane.bytes.size(); ++i)
      plane.bytes[i] = uint8_t(i * 29 + 11);
    plane.surface.mappedPointer = plane.bytes.data();
  };
  for (const bool tiled : {false, true})
    for (const Family& f : families)
      for (const Factors& b : factors) {
        SCOPED_TRACE(std::string(tiled ? "tiled " : "linear ") + std::to_string(int(f.row)) + " " +
                     std::to_string(b.srcRgb) + "/" + std::to_string(b.dstRgb));
        if (b.blend)
          glEnable(GL_BLEND);
        glBlendFuncSeparate(b.srcRgb, b.dstRgb, b.srcAlpha, b.dstAlpha);
        SpanPlane direct, masked;
        attach(0, direct, f.row);
        lay(direct, tiled);
        attach(0, masked, f.row);
        lay(masked, tiled);
        f.install(*ctx);
        // The slot is switched by hand here. Another attach() would run make() and wipe the
        // pattern that both planes must start from.
        framebuffer_->state.slots[0] = &direct.surface;
        ctx->colorBuffer.colorMaskClass[0] = ColorMaskClass::EveryChannel;
        run(fragments);
        framebuffer_->state.slots[0] = &masked.surface;
        ctx->colorBuffer.colorMaskClass[0] = ColorMaskClass::SomeChannels;
        run(fragments);
        ctx->colorBuffer.colorMaskClass[0] = ColorMaskClass::EveryChannel;
        glDisable(GL_BLEND);
        // Compares the full memory of the planes and not just the pixels. Both began with the same
        // pattern, so a store outside its pixel in one of them shows as well.
        EXPECT_EQ(direct.bytes, masked.bytes);
      }
  glBlendFunc(GL_ONE, GL_ZERO);
}

TEST_F(SpanPipelineOnKernel, TheFloatFamilyStoresChannelsUnchanged) {
  SpanPlane plane;
  attach(0, plane, PixelFormatRow::Rgba32f);
  installRgba32fSpanFamily(*ctx);
  glEnable(GL_COLOR_LOGIC_OP);
  glLogicOp(GL_INVERT);
  run({{2, 3, {1.5f, -0.25f, 0.0f, 7.0f}, 0}});
  // A pixel has 16 bytes and a row 256, so (2, 3) is at 3 x 256 + 2 x 16 = 800. The pointer stays
  // good for the second batch because the plane isn't attached again in between.
  const float* stored = reinterpret_cast<const float*>(plane.bytes.data() + 3 * plane.surface.mappedPitch + 2 * 16);
  EXPECT_EQ(stored[0], 1.5f);
  EXPECT_EQ(stored[1], -0.25f);
  EXPECT_EQ(stored[2], 0.0f);
  EXPECT_EQ(stored[3], 7.0f) << "a logic op does not apply to floats";
  glDisable(GL_COLOR_LOGIC_OP);
  glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  ctx->colorBuffer.colorMaskClass[0] = ColorMaskClass::SomeChannels;
  run({{2, 3, {0.5f, 0.5f, 0.5f, 0.5f}, 0}});
  EXPECT_EQ(stored[0], 0.5f);
  EXPECT_EQ(stored[1], -0.25f) << "a masked channel keeps its float";
  EXPECT_EQ(stored[2], 0.5f);
  EXPECT_EQ(stored[3], 7.0f);
}

/// A normal half's value, worked out from its fields.
float spHalfValue(uint16_t half) {
  // Normal halves are (1024 + mantissa) x 2^(exponent - 25): 0x3800 has exponent 14 and mantissa
  // 0, so 1024 x 2^-11 = 0.5. Zero, subnormals, infinities and NaN aren't handled; 0x0000 would
  // come out as 2^-15, so the values tested must be normal.
  const int exponent = (half >> 10) & 0x1F;
  const float magnitude = std::ldexp(float(1024 + (half & 0x3FF)), exponent - 25);
  return (half & 0x8000) ? -magnitude : magnitude;
}

// Every float layout is blended and stored in its own components: halves
// or floats, one to four channels, an RGBX slot left as it was. A missing
// green or blue reads as 0 and a missing alpha as 1.
TEST_F(SpanPipelineOnKernel, TheFloatFamilyBlendsEveryFloatLayoutInItsOwnComponents) {
  struct Case {
    PixelFormatRow row;
    // Slots count the components a pixel has room for, channels those that hold data. They differ
    // for the RGBX layouts, with 4 slots and 3 channels, and the bits of that last slot must come
    // through the blend untouched.
    uint32_t componentBytes, slots, channels;
  } const cases[] = {
      {PixelFormatRow::R16f, 2, 1, 1},           {PixelFormatRow::Rg16f, 2, 2, 2},
      {PixelFormatRow::Rgb16fRgbx, 2, 4, 3},     {PixelFormatRow::Rgba16f, 2, 4, 4},
      {PixelFormatRow::R32f, 4, 1, 1},           {PixelFormatRow::Rg32f, 4, 2, 2},
      {PixelFormatRow::Rgb32fPacked96, 4, 3, 3}, {PixelFormatRow::Rgb32fRgbx, 4, 4, 3},
      {PixelFormatRow::Rgba32f, 4, 4, 4},
  };
  // With a source alpha of 0.5 the results are 0.5, 0.75, 0.375 and 0.375. Floats and halves hold
  // all of them exactly, which is why the comparisons below can ask for equality without a
  // tolerance.
  const float destination[4] = {0.25f, 1.0f, 0.5f, 0.25f};
  const float source[4] = {0.75f, 0.5f, 0.25f, 0.5f};
  constexpr int32_t kX = 5, kY = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.row));
    SpanPlane plane;
    attach(0, plane, c.row);
    installRgba32fSpanFamily(*ctx);
    const uint32_t pixelBytes = c.componentBytes * c.slots;
    uint8_t* pixel = plane.bytes.data() + kY * plane.surface.mappedPitch + kX * pixelBytes;
    std::memset(pixel, 0x5A, pixelBytes); // the unused slot's bits
    for (uint32_t k = 0; k < c.channels; ++k) {
      // 0.25, 1.0 and 0.5 as halves: exponent and mantissa fields.
      const uint16_t half = destination[k] == 1.0f ? 0x3C00 : destination[k] == 0.5f ? 0x3800 : 0x3400;
      if (c.componentBytes == 2)
        std::memcpy(pixel + 2 * k, &half, 2);
      else
        std::memcpy(pixel + 4 * k, &destination[k], 4);
    }
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    run({{kX, kY, {source[0], source[1], source[2], source[3]}, 0}});
    glDisable(GL_BLEND);
    for (uint32_t k = 0; k < c.slots; ++k) {
      float got;
      if (c.componentBytes == 2) {
        uint16_t half;
        std::memcpy(&half, pixel + 2 * k, 2);
        if (k >= c.channels) {
          EXPECT_EQ(half, 0x5A5A) << "slot " << k;
          continue;
        }
        got = spHalfValue(half);
      } else {
        std::memcpy(&got, pixel + 4 * k, 4);
        if (k >= c.channels) {
          uint32_t bits;
          std::memcpy(&bits, &got, 4);
          EXPECT_EQ(bits, 0x5A5A5A5Au) << "slot " << k;
          continue;
        }
      }
      const float dstAlpha = c.channels == 4 ? destination[3] : 1.0f;
      const float stored = k == 3 ? destination[3] : destination[k];
      // The blend weighs with the fragment's own alpha even where the surface has none. For blue
      // this is 0.25 x 0.5 + 0.5 x 0.5 = 0.375. The alpha case on the next line is reached by
      // four-channel layouts alone, as the unused slots have already left the loop.
      const float want = source[k] * source[3] + stored * (1.0f - source[3]);
      EXPECT_EQ(got, k == 3 ? source[3] * source[3] + dstAlpha * (1.0f - source[3]) : want) << "channel " << k;
    }
    // attach() cleared the plane, so each byte before and after the pixel must still be 0. For
    // RGBA32F that is 1024 - 16 = 1008 zeros; a store that is too wide or misplaced lowers the
    // count.
    const size_t at = size_t(pixel - plane.bytes.data());
    const auto zeros = std::count(plane.bytes.begin(), plane.bytes.begin() + ptrdiff_t(at), 0) +
                       std::count(plane.bytes.begin() + ptrdiff_t(at + pixelBytes), plane.bytes.end(), 0);
    EXPECT_EQ(size_t(zeros), plane.bytes.size() - pixelBytes) << "only the fragment's pixel changes";
  }
}

// Every field value reads back to itself: with coverage 0 the coverage
// stage leaves each pixel as it was.
TEST_F(SpanPipelineOnKernel, EveryFieldValueReadsBackToItself) {
  SpanPlane plane;
  struct Case {
    PixelFormatRow row;
    void (*install)(GlContext&);
    uint32_t shift[4], width[4];
    bool halfWord;
  } const families[] = {
      {PixelFormatRow::Rgba8, installRgba8SpanFamily, {0, 8, 16, 24}, {8, 8, 8, 8}, false},
      {PixelFormatRow::Rgba8Bgra, installBgra8SpanFamily, {16, 8, 0, 24}, {8, 8, 8, 8}, false},
      {PixelFormatRow::Rgb10A2, installRgb10A2SpanFamily, {20, 10, 0, 30}, {10, 10, 10, 2}, false},
      {PixelFormatRow::Rgb565, installRgb565SpanFamily, {11, 5, 0, 0}, {5, 6, 5, 0}, true},
  };
  // Both the enable and the drawable's sample hint are set so that coverage takes part. The result
  // is then pixel x (1 - 0) + fragment x 0, which sends the stored word through read, float and
  // conversion and must bring back the same word.
  glEnable(GL_MULTISAMPLE);
  ctx->hints.drawMultisampled = 1;
  for (const Case& f : families) {
    attach(0, plane, f.row);
    f.install(*ctx);
    prepareSpanState(*ctx);
    // 1024 values run through a 10-bit field once and through narrower ones repeatedly: for an
    // 8-bit field 300 is masked to 44. All fields get the same number, so the order of red and
    // blue makes no difference to the 10-bit layout.
    for (uint32_t value = 0; value < 1024; ++value) {
      uint32_t word = 0;
      for (uint32_t i = 0; i < 4; ++i)
        if (f.width[i])
          word |= (value & ((1u << f.width[i]) - 1)) << f.shift[i];
      if (f.halfWord)
        plane.set<uint16_t>(0, 0, uint16_t(word));
      else
        plane.set<uint32_t>(0, 0, word);
      SpanState& span = *ctx->spanState;
      span.pixelCount = 1;
      span.x[1] = 0, span.y[1] = 0;
      // A colour that would show in the pixel if any of it got in. The batch is filled by hand
      // because run() would set the coverage to 1.
      span.colour[1][0] = span.colour[1][1] = span.colour[1][2] = span.colour[1][3] = 0.3f;
      span.coverage[1] = 0.0f;
      runSpanBatch(*ctx);
      const uint32_t stored = f.halfWord ? plane.at<uint16_t>(0, 0) : plane.at<uint32_t>(0, 0);
      ASSERT_EQ(stored, word) << "row " << int(f.row) << " value " << value;
    }
  }
}

TEST_F(SpanPipelineOnKernel, BlendingFollowsTheFactorsAndEquations) {
  SpanPlane plane;
  attach(0, plane, PixelFormatRow::Rgba8);
  installRgba8SpanFamily(*ctx);
  glEnable(GL_BLEND);
  const float fragment[4] = {1.0f, 0.5f, 0.25f, 0.5f};
  const uint32_t destination = rgba8Word(0x10, 0x20, 0x40, 0x80);
  struct Case {
    const char* what;
    GLenum src, dst, equation;
    // For the alpha blend red is 255 x 0.5 + 16 x 0.5 = 135.5, a tie that goes to 136 = 0x88.
    // Green is 127.5 x 0.5 + 32 x 0.5 = 79.75, which goes to 80 = 0x50.
    uint32_t expected;
  } const cases[] = {
      {"the alpha blend", GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, rgba8Word(0x88, 0x50, 0x40, 0x80)},
      {"GL_MIN ignores the factors", GL_ONE, GL_ONE, GL_MIN, rgba8Word(0x10, 0x20, 0x40, 0x80)},
      {"GL_MAX ignores the factors", GL_ZERO, GL_ZERO, GL_MAX, rgba8Word(0xFF, 0x80, 0x40, 0x80)},
      // s - d x d, the destination read as its byte times 1/255.
      {"subtract with the destination colour", GL_ONE, GL_DST_COLOR, GL_FUNC_SUBTRACT,
       rgba8Word(modelChannel(1.0f - spByte(0x10) * spByte(0x10), 255),
                 modelChannel(0.5f - spByte(0x20) * spByte(0x20), 255),
                 modelChannel(0.25f - spByte(0x40) * spByte(0x40), 255),
                 modelChannel(0.5f - spByte(0x80) * spByte(0x80), 255))},
      {"dual-source factors: no source term, the destination unscaled", GL_SRC1_COLOR, GL_SRC1_ALPHA, GL_FUNC_ADD,
       destination},
      {"an advanced equation stores the fragment", GL_ONE, GL_ONE, GL_MULTIPLY_KHR, rgba8Word(0xFF, 0x80, 0x40, 0x80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plane.set<uint32_t>(4, 2, destination);
    // Written straight into the state of draw buffer 0, the one in use here, with one value for
    // both colour and alpha. The cases thus don't depend on which factors and equations the API
    // calls would accept.
    ctx->colorBuffer.blendSrcRgb[0] = ctx->colorBuffer.blendSrcAlpha[0] = c.src;
    ctx->colorBuffer.blendDstRgb[0] = ctx->colorBuffer.blendDstAlpha[0] = c.dst;
    ctx->colorBuffer.blendEquationRgb[0] = ctx->colorBuffer.blendEquationAlpha[0] = c.equation;
    run({{4, 2, {fragment[0], fragment[1], fragment[2], fragment[3]}, 0}});
    EXPECT_EQ(plane.at<uint32_t>(4, 2), c.expected) << std::hex << plane.at<uint32_t>(4, 2);
  }
}

TEST_F(SpanPipelineOnKernel, FragmentsOfOneBatchSeeWhatEarlierOnesStored) {
  // Three passes over the first 50 pixels in one batch of 150, the second
  // pass backwards: each fragment must combine with the pixel as the
  // fragments before it left it, however the batch is grouped.
  SpanPlane plane;
  attach(0, plane, PixelFormatRow::Rgba8);
  installRgba8SpanFamily(*ctx);
  std::vector<SpanFragment> fragments;
  for (int32_t pass = 0; pass < 3; ++pass)
    for (int32_t i = 0; i < 50; ++i) {
      // Running the second pass backwards puts pixel 49 next to itself at the turn: fragments 50
      // and 51 of the batch hit the same place. At the other turn pixel 0 repeats in the same way,
      // so equal pixels are both neighbours and far apart.
      const int32_t p = pass == 1 ? 49 - i : i;
      const float step = float(1 + (p + pass) % 5) / 255.0f;
      fragments.push_back({p % SpanPlane::kWidth, p / SpanPlane::kWidth, {step, 2 * step, 0.5f, step}, 0});
    }
  struct Case {
    const char* what;
    bool blend, logicXor, maskGreen;
  } const cases[] = {{"GL_ONE, GL_ONE adds", true, false, false},
                     {"GL_XOR", false, true, false},
                     {"a partial mask with blending", true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each pixel starts with a colour of its own, so a fragment combined with the wrong pixel is
    // noticed. The last 14 pixels get no fragment and must keep this colour, as the final loop
    // compares all 64.
    for (int32_t y = 0; y < SpanPlane::kHeight; ++y)
      for (int32_t x = 0; x < SpanPlane::kWidth; ++x)
        plane.set<uint32_t>(x, y, rgba8Word(uint32_t(x), uint32_t(y), 7, 9));
    std::vector<uint32_t> model(plane.bytes.size() / 4);
    std::memcpy(model.data(), plane.bytes.data(), plane.bytes.size());
    c.blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    c.logicXor ? glEnable(GL_COLOR_LOGIC_OP) : glDisable(GL_COLOR_LOGIC_OP);
    glBlendFunc(GL_ONE, GL_ONE);
    glLogicOp(GL_XOR);
    glColorMask(GL_TRUE, c.maskGreen ? GL_FALSE : GL_TRUE, GL_TRUE, GL_TRUE);
    // Works through the fragments one at a time and rounds to bytes after each, because the next
    // one reads the stored byte and not the exact sum. Blue starts at 7 and gains 127.5 a pass, so
    // with blending it reaches 255 in the second pass and stays there.
    for (const SpanFragment& f : fragments) {
      uint32_t& d = model[size_t(f.y) * SpanPlane::kWidth + size_t(f.x)];
      uint32_t word = 0;
      for (uint32_t ch = 0; ch < 4; ++ch) {
        const float value = c.blend ? f.colour[ch] + spByte((d >> (8 * ch)) & 0xFF) : f.colour[ch];
        word |= modelChannel(value, 255) << (8 * ch);
      }
      if (c.logicXor)
        word ^= d;
      // The mask comes last, after blend or logic op: the new word gives up its green byte and
      // takes the old one back.
      if (c.maskGreen)
        word = (word & ~0xFF00u) | (d & 0xFF00u);
      d = word;
    }
    run(fragments);
    for (int32_t y = 0; y < SpanPlane::kHeight; ++y)
      for (int32_t x = 0; x < SpanPlane::kWidth; ++x)
        EXPECT_EQ(plane.at<uint32_t>(x, y), model[size_t(y) * SpanPlane::kWidth + size_t(x)]) << x << "," << y;
  }
}

TEST_F(SpanPipelineOnKernel, TiledPlanesSeeEachFragmentInBatchOrder) {
  // Colour and 24-bit depth in 4 KiB tiles of 8 rows of 512 bytes, the
  // pixels 16 x 4 of them. Three passes over 40 pixels, the second
  // backwards and the third behind the first two in depth: each fragment
  // tests and blends against what the earlier ones left, and no byte of
  // the tiles outside those pixels changes.
  struct TiledPlane {
    RenderSurface surface{};
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096);
    void make(PixelFormatRow row) {
      surface.format = pixelFormat(row);
      // A pattern in place of zeros, so that a stray write is seen in the parts of the tile no
      // fragment touches, even if it writes zeros to most of them.
      for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 3);
      surface.mappedPointer = bytes.data();
      surface.mappedPitch = 512;
      surface.mappedTiling = kMappedWideTiles;
    }
    // Goes through copySurfaceSpan for the tile addressing, with x turned into a byte offset. The
    // last argument gives the direction: false copies from the plane to the word and true, in
    // set(), from the word to the plane.
    uint32_t at(int32_t x, int32_t y) {
      uint32_t v;
      copySurfaceSpan(bytes.data(), 512, kMappedWideTiles, y, int64_t(x) * 4, 4, reinterpret_cast<uint8_t*>(&v),
                      false);
      return v;
    }
    void set(int32_t x, int32_t y, uint32_t v) {
      copySurfaceSpan(bytes.data(), 512, kMappedWideTiles, y, int64_t(x) * 4, 4, reinterpret_cast<uint8_t*>(&v),
                      true);
    }
  } colour, depth;
  colour.make(PixelFormatRow::Rgba8);
  depth.make(PixelFormatRow::DepthComponent24);
  framebuffer_->state.slots[0] = &colour.surface;
  framebuffer_->state.slots[kDepthSlot] = &depth.surface;
  installRgba8SpanFamily(*ctx);
  installDepth24SpanFamily(*ctx);
  std::vector<uint32_t> colourModel(64), depthModel(64);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      colour.set(x, y, rgba8Word(uint32_t(x), uint32_t(y), 7, 9));
      depth.set(x, y, 5000);
      colourModel[size_t(y * 16 + x)] = rgba8Word(uint32_t(x), uint32_t(y), 7, 9);
      depthModel[size_t(y * 16 + x)] = 5000;
    }
  const std::vector<uint8_t> colourBefore = colour.bytes, depthBefore = depth.bytes;
  std::vector<SpanFragment> fragments;
  for (int32_t pass = 0; pass < 3; ++pass)
    for (int32_t i = 0; i < 40; ++i) {
      const int32_t p = pass == 1 ? 39 - i : i;
      // Whole numbers, so no rounding enters the model. Pixel 1 gets 3990, then 3890, then 4500:
      // the first two pass GL_LESS against 5000 and 3990, the third fails against 3890. A test
      // against the depth from before the batch would let the third through too.
      const float z = pass == 2 ? 4500.0f : float(4000 - pass * 100 - (p % 3) * 10);
      fragments.push_back({p % 16, p / 16, {float(1 + p % 4) / 255.0f, 0.0f, 2.0f / 255.0f, 0.0f}, z});
    }
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  for (const SpanFragment& f : fragments) {
    const size_t at = size_t(f.y * 16 + f.x);
    const uint32_t z = uint32_t(f.depth);
    // A fragment that fails leaves both depth and colour alone, so its blend must be skipped as
    // well.
    if (!(z < depthModel[at]))
      continue;
    depthModel[at] = z;
    uint32_t word = 0;
    for (uint32_t ch = 0; ch < 4; ++ch)
      word |= modelChannel(f.colour[ch] + spByte((colourModel[at] >> (8 * ch)) & 0xFF), 255) << (8 * ch);
    colourModel[at] = word;
  }
  run(fragments);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      EXPECT_EQ(colour.at(x, y), colourModel[size_t(y * 16 + x)]) << x << "," << y;
      EXPECT_EQ(depth.at(x, y), depthModel[size_t(y * 16 + x)]) << x << "," << y;
      colour.set(x, y, 0);
      depth.set(x, y, 0);
    }
  // With the pixels cleared in both copies, the rest of the tiles match.
  std::vector<uint8_t> colourRest = colourBefore, depthRest = depthBefore;
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      uint32_t zero = 0;
      copySurfaceSpan(colourRest.data(), 512, kMappedWideTiles, y, int64_t(x) * 4, 4,
                      reinterpret_cast<uint8_t*>(&zero), true);
      copySurfaceSpan(depthRest.data(), 512, kMappedWideTiles, y, int64_t(x) * 4, 4,
                      reinterpret_cast<uint8_t*>(&zero), true);
    }
  EXPECT_TRUE(colour.bytes == colourRest);
  EXPECT_TRUE(depth.bytes == depthRest);
}

TEST_F(SpanPipelineOnKernel, Rgb565TakesItsMissingAlphaAsOneAndStoresNone) {
  SpanPlane plane;
  attach(0, plane, PixelFormatRow::Rgb565);
  // With no alpha mask the visual reports no alpha, to match a layout that has no field for it.
  // Blending must then read the destination alpha as 1.
  setChannelMasks(0xF800, 0x07E0, 0x001F, 0);
  installRgb565SpanFamily(*ctx);
  glEnable(GL_BLEND);
  struct Case {
    const char* what;
    GLenum src, dst;
    float asSourceFactor; // what the factor acts as on the fragment
    float asDestinationFactor;
  } const cases[] = {
      {"GL_DST_ALPHA is one", GL_DST_ALPHA, GL_ZERO, 1.0f, 0.0f},
      {"GL_ONE_MINUS_DST_ALPHA is zero", GL_ONE_MINUS_DST_ALPHA, GL_ONE, 0.0f, 1.0f},
      {"GL_SRC_ALPHA_SATURATE is zero, even with a negative alpha", GL_SRC_ALPHA_SATURATE, GL_ONE, 0.0f, 1.0f},
  };
  const uint16_t destination = uint16_t(10 << 11 | 20 << 5 | 30);
  // The saturate factor is the smaller of source alpha and 1 - destination alpha, and the latter
  // is 0 here. If the alpha of -0.5 entered unclamped, the factor would be -0.5 and darken the
  // pixel, while the table expects 0.
  const float fragment[4] = {0.5f, 0.25f, 0.75f, -0.5f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plane.set<uint16_t>(0, 0, destination);
    // A guard in the pixel beside the target. A store of 4 bytes in place of 2 would run into it.
    plane.set<uint16_t>(1, 0, 0xBEEF);
    glBlendFunc(c.src, c.dst);
    run({{0, 0, {fragment[0], fragment[1], fragment[2], fragment[3]}, 0}});
    const float d[3] = {10.0f * float(1.0 / 31), 20.0f * float(1.0 / 63), 30.0f * float(1.0 / 31)};
    const float maxima[3] = {31, 63, 31};
    uint32_t expected = 0;
    const uint32_t shifts[3] = {11, 5, 0};
    for (uint32_t i = 0; i < 3; ++i)
      expected |= modelChannel(fragment[i] * c.asSourceFactor + d[i] * c.asDestinationFactor, maxima[i]) << shifts[i];
    EXPECT_EQ(plane.at<uint16_t>(0, 0), expected);
    EXPECT_EQ(plane.at<uint16_t>(1, 0), 0xBEEF) << "the next pixel is not touched";
  }
}

TEST_F(SpanPipelineOnKernel, EveryLogicOpCombinesWholeWordsUnderTheMask) {
  SpanPlane plane;
  attach(0, plane, PixelFormatRow::Rgba8);
  setChannelMasks(0xFF, 0xFF00, 0xFF0000, 0xFF000000);
  installRgba8SpanFamily(*ctx);
  glEnable(GL_COLOR_LOGIC_OP);
  const uint32_t o = 0x35C3A50Fu;
  const uint32_t n = rgba8Word(0xFF, 0x80, 0x00, 0x33); // 1, 0.50196, 0, 0.2
  const float fragment[4] = {1.0f, 128.0f / 255.0f, 0.0f, 0.2f};
  // Ordered like GL's sixteen consecutive enumerants from GL_CLEAR to GL_SET, so the loop counter
  // is both the index and the offset of the enumerant. Entry 1 is GL_AND: 0x330080FF & 0x35C3A50F
  // = 0x3100800F.
  const uint32_t model[16] = {0,      n & o,   n & ~o,       n,           ~n & o,       o,
                              n ^ o,  n | o,   ~(n | o),     ~(n ^ o),    ~o,           n | ~o,
                              ~n,     ~n | o,  ~(n & o),     0xFFFFFFFFu};
  for (uint32_t code = 0; code < 16; ++code) {
    SCOPED_TRACE(code);
    plane.set<uint32_t>(3, 3, o);
    glLogicOp(GL_CLEAR + code);
    run({{3, 3, {fragment[0], fragment[1], fragment[2], fragment[3]}, 0}});
    EXPECT_EQ(plane.at<uint32_t>(3, 3), model[code]);
  }
  // GL_INVERT inverts alpha too, unless the mask keeps it.
  glLogicOp(GL_INVERT);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  plane.set<uint32_t>(3, 3, o);
  run({{3, 3, {fragment[0], fragment[1], fragment[2], fragment[3]}, 0}});
  // The inverse of the stored word is 0xCA3C5AF0. With alpha masked its top byte stays 0x35, so
  // the pixel becomes 0x353C5AF0.
  EXPECT_EQ(plane.at<uint32_t>(3, 3), (~o & 0x00FFFFFFu) | (o & 0xFF000000u));
}

TEST_F(SpanPipelineOnKernel, DrawBuffersBlendWithTheirOwnFactorsAndSkipNone) {
  SpanPlane first, second;
  attach(0, first, PixelFormatRow::Rgba8);
  attach(2, second, PixelFormatRow::Rgba8);
  installRgba8SpanFamily(*ctx);
  // The gap at index 1 checks that factors and attachments are both found by the draw buffer's own
  // index. If the GL_NONE entry were closed up, the second plane would be blended with the factors
  // of buffer 1.
  useDrawBuffers({0, -1, 2});
  glEnablei(GL_BLEND, 0); // buffer 2's enable off: it blends all the same
  glBlendFunci(0, GL_ONE, GL_ZERO);
  glBlendFunci(2, GL_ZERO, GL_ONE);
  glEnable(GL_DITHER);
  first.set<uint32_t>(6, 1, 0x11223344u);
  second.set<uint32_t>(6, 1, 0x55667788u);
  // The fragment differs from both stored words. The first plane must take it whole by GL_ONE,
  // GL_ZERO and the second must ignore it by GL_ZERO, GL_ONE, so swapped factors would fail both
  // checks.
  run({{6, 1, {0.0f, 1.0f, 0.0f, 1.0f}, 0}});
  EXPECT_EQ(first.at<uint32_t>(6, 1), rgba8Word(0, 255, 0, 255)) << "source only";
  EXPECT_EQ(second.at<uint32_t>(6, 1), 0x55667788u) << "destination only";
}

// A draw buffer whose pixels are not the family's kind is skipped: the
// RGBA8 family never writes 4-byte pixels into a 2- or 8-byte surface,
// nor into a 4-byte float one.
TEST_F(SpanPipelineOnKernel, MixedDrawBuffersAreEachWrittenInTheirOwnLayout) {
  SpanPlane wide, narrow, half, single, redLow, clear;
  attach(0, wide, PixelFormatRow::Rgba8Bgra);
  attach(1, narrow, PixelFormatRow::Rgb565);
  attach(2, half, PixelFormatRow::Rgba16f);
  attach(3, single, PixelFormatRow::R32f);
  attach(4, redLow, PixelFormatRow::Rgba8);
  attach(5, clear, PixelFormatRow::Rgba16);
  installBgra8SpanFamily(*ctx);
  useDrawBuffers({0, 1, 2, 3, 4, 5});
  // One fragment goes to six surfaces with pixels of 2, 4 and 8 bytes while the blue-first byte
  // family is installed. The checks below expect it in each of them, converted to that surface's
  // own layout and channel order.
  run({{1, 2, {1.0f, 0.0f, 0.5f, 0.25f}, 0}});
  // Component c of the pixel at (1, 2) of a plane of 8-byte pixels.
  const auto component = [](const SpanPlane& plane, uint32_t c) {
    // at() can't pick out a component, as it would take 2 bytes for the pixel size. With a pitch
    // of 128, component c of this pixel lies at 2 x 128 + 8 + 2c.
    uint16_t value;
    std::memcpy(&value, plane.bytes.data() + 2 * plane.surface.mappedPitch + 8 + 2 * c, 2);
    return value;
  };
  // 0.5 x 255 = 127.5 rounds to 128, 0.25 x 255 = 63.75 to 64; 0.5 x 31
  // = 15.5 to 16; 0.5 x 65535 = 32767.5 to 32768 (ties to even).
  EXPECT_EQ(wide.at<uint32_t>(1, 2), 0xFFu << 16 | 128u | 64u << 24);
  EXPECT_EQ(narrow.at<uint16_t>(1, 2), uint16_t(31u << 11 | 16u));
  // As halves 1.0 is 0x3C00, 0.5 is 0x3800 and 0.25 is 0x3400, so this surface gets the unrounded
  // channels while the byte and 16-bit ones get rounded integers.
  EXPECT_EQ(component(half, 0), 0x3C00u);
  EXPECT_EQ(component(half, 1), 0x0000u);
  EXPECT_EQ(component(half, 2), 0x3800u);
  EXPECT_EQ(component(half, 3), 0x3400u);
  EXPECT_EQ(single.at<float>(1, 2), 1.0f);
  EXPECT_EQ(redLow.at<uint32_t>(1, 2), 0xFFu | 128u << 16 | 64u << 24);
  EXPECT_EQ(component(clear, 0), 0xFFFFu);
  EXPECT_EQ(component(clear, 1), 0u);
  EXPECT_EQ(component(clear, 2), 32768u);
  EXPECT_EQ(component(clear, 3), 16384u);
}

TEST_F(SpanPipelineOnKernel, ColourSumAndFogRewriteColoursBeforeTheStore) {
  SpanPlane plane;
  // A float plane keeps the negative green that a byte plane would clamp to 0, so the result of
  // the two stages can be read without the store's own clamping.
  attach(0, plane, PixelFormatRow::Rgba32f);
  installRgba32fSpanFamily(*ctx);
  glEnable(kSpColorSum);
  glEnable(kSpFog);
  const GLfloat fogColour[4] = {0.25f, 0.5f, 1.0f, 0.0f};
  glFogfv(kSpFogColour, fogColour);
  prepareSpanState(*ctx);
  SpanState& span = *ctx->spanState;
  span.pixelCount = 2;
  const float colours[2][4] = {{0.75f, -0.25f, 0.5f, 0.5f}, {0.75f, -0.25f, 0.5f, 0.5f}};
  const float secondary[3] = {0.5f, 0.0f, 0.25f};
  // Both fragments have the same colour. Factor 1 leaves the colour sum alone and shows it by
  // itself, factor 0 replaces red, green and blue by the fog colour.
  const float fogFactors[2] = {1.0f, 0.0f};
  for (uint32_t k = 1; k <= 2; ++k) {
    span.x[k] = int32_t(k), span.y[k] = 0;
    std::memcpy(span.colour[k], colours[k - 1], sizeof colours[0]);
    std::memcpy(span.secondaryColour[k], secondary, sizeof secondary);
    span.fogFactor[k] = fogFactors[k - 1];
    span.coverage[k] = 1.0f;
  }
  runSpanBatch(*ctx);
  const float* first = reinterpret_cast<const float*>(plane.bytes.data() + 16);
  const float* second = reinterpret_cast<const float*>(plane.bytes.data() + 32);
  EXPECT_EQ(first[0], 1.0f) << "0.75 + 0.5 clamps to 1";
  EXPECT_EQ(first[1], -0.25f) << "no lower clamp";
  EXPECT_EQ(first[2], 0.75f);
  EXPECT_EQ(first[3], 0.5f);
  EXPECT_EQ(second[0], 0.25f) << "factor 0 gives the fog colour";
  EXPECT_EQ(second[1], 0.5f);
  EXPECT_EQ(second[2], 1.0f);
  EXPECT_EQ(second[3], 0.5f) << "alpha never fogs";
}

// --- Test stages -----------------------------------------------------------

TEST_F(SpanPipelineOnKernel, GenericDepthRoundsTiesToEvenAndClamps) {
  SpanPlane colour, depth;
  attach(0, colour, PixelFormatRow::Rgba8);
  attach(kDepthSlot, depth, PixelFormatRow::DepthComponent16);
  installRgba8SpanFamily(*ctx);
  installGenericDepthSpanFamily(*ctx, 16);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_ALWAYS);
  glDepthMask(GL_TRUE);
  // GL_ALWAYS with the depth mask on writes each converted depth, so the plane shows the
  // conversion itself. 2.5 goes down to 2 and 3.5 up to 4, which rounding half up would not give.
  run({{0, 0, {}, 2.5f}, {1, 0, {}, 3.5f}, {2, 0, {}, 65535.7f}, {3, 0, {}, std::nanf("")}, {4, 0, {}, -3.0f}});
  EXPECT_EQ(depth.at<uint16_t>(0, 0), 2);
  EXPECT_EQ(depth.at<uint16_t>(1, 0), 4);
  EXPECT_EQ(depth.at<uint16_t>(2, 0), 65535);
  EXPECT_EQ(depth.at<uint16_t>(3, 0), 65535) << "NaN becomes hi";
  EXPECT_EQ(depth.at<uint16_t>(4, 0), 0);

  // With depth clamp the limits come from the depth range and no longer from the whole buffer. The
  // clamp happens before the rounding: a depth of 0 is first raised to 16383.75 and then becomes
  // 16384.
  glEnable(GL_DEPTH_CLAMP);
  glDepthRange(0.25, 0.75);
  // [16383.75, 49151.25]: 16383.75 rounds to 16384, 49151.25 to 49151.
  run({{5, 0, {}, 0.0f}, {6, 0, {}, 65535.0f}, {7, 0, {}, 30000.4f}});
  EXPECT_EQ(depth.at<uint16_t>(5, 0), 16384);
  EXPECT_EQ(depth.at<uint16_t>(6, 0), 49151);
  EXPECT_EQ(depth.at<uint16_t>(7, 0), 30000);
}

TEST_F(SpanPipelineOnKernel, DepthComparisonsByFamily) {
  SpanPlane colour, depth;
  attach(0, colour, PixelFormatRow::Rgba8);
  installRgba8SpanFamily(*ctx);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  // 24-bit words with upper bits set compare above every fragment; a write
  // clears them.
  attach(kDepthSlot, depth, PixelFormatRow::DepthComponent24);
  installDepth24SpanFamily(*ctx);
  glDepthFunc(GL_LESS);
  // As a full word 0xFF000000 is larger than the greatest 24-bit depth, so even the far plane
  // passes GL_LESS here. Comparing the low 24 bits alone would see 0 and reject the fragment.
  depth.set<uint32_t>(0, 0, 0xFF000000u);
  depth.set<uint32_t>(1, 0, 0x00000010u);
  run({{0, 0, {}, 16777215.0f}, {1, 0, {}, 16.5f}, {2, 0, {}, 0.5f}});
  EXPECT_EQ(depth.at<uint32_t>(0, 0), 0x00FFFFFFu);
  EXPECT_EQ(depth.at<uint32_t>(1, 0), 0x10u) << "16.5 rounds to 16, not less than 16";
  EXPECT_EQ(depth.at<uint32_t>(2, 0), 0u) << "0.5 rounds to 0, not less than 0";
  // Floats: a stored NaN passes only GL_NOTEQUAL and GL_ALWAYS.
  attach(kDepthSlot, depth, PixelFormatRow::DepthComponent32f);
  installDepth32fSpanFamily(*ctx);
  // Relies on the eight comparison enumerants being consecutive, from GL_NEVER to GL_ALWAYS.
  for (GLenum func = GL_NEVER; func <= GL_ALWAYS; ++func) {
    SCOPED_TRACE(func);
    glDepthFunc(func);
    depth.set<float>(0, 0, std::nanf(""));
    run({{0, 0, {}, 0.5f}});
    // A NaN is never equal to 0.5, so the left side is true exactly when the fragment passed and
    // its depth was written. The stored NaN is set again for each function, since a pass replaces
    // it.
    EXPECT_EQ(depth.at<float>(0, 0) == 0.5f, func == GL_NOTEQUAL || func == GL_ALWAYS);
  }
  // GL_NEVER empties the chain.
  glDepthFunc(GL_NEVER);
  EXPECT_TRUE(survivors({{0, 0, {}, 0.5f}, {1, 0, {}, 0.5f}}).empty());
}

TEST_F(SpanPipelineOnKernel, EveryComparisonFunctionOnIntegerDepth) {
  // A fragment below, equal to and above the stored 1000, for each family
  // that compares words.
  SpanPlane colour, depth;
  attach(0, colour, PixelFormatRow::Rgba8);
  installRgba8SpanFamily(*ctx);
  glEnable(GL_DEPTH_TEST);
  glDepthMask(GL_TRUE);
  struct Family {
    const char* what;
    PixelFormatRow row;
    // Depth installers with a bit count don't fit this pointer type, so the table wraps the
    // generic one in a lambda without captures, which converts to a plain function pointer.
    void (*install)(GlContext&);
  } const families[] = {{"Depth24", PixelFormatRow::DepthComponent24, installDepth24SpanFamily},
                        {"generic 16-bit", PixelFormatRow::DepthComponent16,
                         [](GlContext& c) { installGenericDepthSpanFamily(c, 16); }}};
  struct Case {
    GLenum func;
    bool below, equal, above;
  } const cases[] = {{GL_NEVER, false, false, false}, {GL_LESS, true, false, false},   {GL_EQUAL, false, true, false},
                     {GL_LEQUAL, true, true, false},  {GL_GREATER, false, false, true}, {GL_NOTEQUAL, true, false, true},
                     {GL_GEQUAL, false, true, true},  {GL_ALWAYS, true, true, true}};
  for (const Family& family : families) {
    SCOPED_TRACE(family.what);
    attach(kDepthSlot, depth, family.row);
    family.install(*ctx);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.func);
      glDepthFunc(c.func);
      const float z[3] = {999.0f, 1000.0f, 1001.0f};
      const bool passes[3] = {c.below, c.equal, c.above};
      std::vector<SpanFragment> fragments;
      for (int32_t i = 0; i < 3; ++i) {
        // The stored value is set again for each function because the depth mask is on and a
        // fragment that passed has replaced it. The type must match the pixel size, or the values
        // would land at the wrong pixels.
        if (family.row == PixelFormatRow::DepthComponent16)
          depth.set<uint16_t>(i, 0, 1000);
        else
          depth.set<uint32_t>(i, 0, 1000);
        fragments.push_back({i, 0, {}, z[i]});
      }
      // Live fragments are named by batch index, so fragment i of this loop is looked up as i + 1.
      const std::vector<uint32_t> live = survivors(fragments);
      for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::find(live.begin(), live.end(), i + 1) != live.end(), passes[i]) << i;
    }
  }
}

// The depth test alone, as the batch's first stage, against GL's rule
// worked out here, on a linear plane and on one of 512-byte by 8-row
// tiles: every function, with and without the write and the depth clamp.
// Two passes over the pixels, the second with gaps, give rows whose runs
// end anywhere in a group of four and pixels that see earlier writes; the
// depths hold ties, NaN, values outside the range and stored words with
// upper bits set.
TEST_F(SpanPipelineOnKernel, DepthOnlyTestsFollowGlsRuleOverRuns) {
  struct Family {
    const char* what;
    PixelFormatRow row;
    uint32_t bytes;
    double maximum;
    void (*install)(GlContext&);
  } const families[] = {{"Depth24", PixelFormatRow::DepthComponent24, 4, 16777215.0, installDepth24SpanFamily},
                        {"generic 16-bit", PixelFormatRow::DepthComponent16, 2, 65535.0,
                         [](GlContext& c) { installGenericDepthSpanFamily(c, 16); }}};
  constexpr int32_t kWidth = 16, kHeight = 4;
  const float nan = std::nanf("");
  struct Plane {
    RenderSurface surface{};
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096);
    uint32_t pixelBytes = 0;
    uint32_t at(int32_t x, int32_t y) {
      // Starts at 0 because a 16-bit pixel fills just the two low bytes of the word. The upper
      // half must be zero for the comparison with the model.
      uint32_t v = 0;
      copySurfaceSpan(bytes.data(), int64_t(surface.mappedPitch), surface.mappedTiling, y, int64_t(x) * pixelBytes,
                      pixelBytes, reinterpret_cast<uint8_t*>(&v), false);
      return v;
    }
    void set(int32_t x, int32_t y, uint32_t v) {
      copySurfaceSpan(bytes.data(), int64_t(surface.mappedPitch), surface.mappedTiling, y, int64_t(x) * pixelBytes,
                      pixelBytes, reinterpret_cast<uint8_t*>(&v), true);
    }
  };
  SpanPlane colour;
  attach(0, colour, PixelFormatRow::Rgba8);
  installRgba8SpanFamily(*ctx);
  glEnable(GL_DEPTH_TEST);
  for (const Family& family : families)
    for (const bool tiled : {false, true})
      for (const bool clamp : {false, true})
        for (const bool write : {false, true})
          for (GLenum func = GL_NEVER; func <= GL_ALWAYS; ++func) {
            SCOPED_TRACE(std::string(family.what) + (tiled ? " tiled" : " linear") + (clamp ? " clamped" : "") +
                         (write ? " written " : " ") + std::to_string(func));
            Plane depth;
            depth.surface.format = pixelFormat(family.row);
            depth.surface.mappedPointer = depth.bytes.data();
            depth.surface.mappedPitch = tiled ? 512 : kWidth * family.bytes;
            depth.surface.mappedTiling = tiled ? kMappedWideTiles : kMappedLinear;
            depth.pixelBytes = family.bytes;
            framebuffer_->state.slots[kDepthSlot] = &depth.surface;
            family.install(*ctx);
            glDepthFunc(func);
            glDepthMask(write ? GL_TRUE : GL_FALSE);
            if (clamp)
              glEnable(GL_DEPTH_CLAMP);
            else
              glDisable(GL_DEPTH_CLAMP);
            glDepthRange(clamp ? 0.25 : 0.0, clamp ? 0.75 : 1.0);
            // The limits are narrowed to float before use. For 24 bits they are 4194303.75 and
            // 12582911, so with clamp the usual depths near 20000 all rise to the lower limit and
            // become 4194304. For 16 bits, 20000 lies inside the limits and stays.
            const double lo = clamp ? double(float(0.25 * family.maximum)) : 0.0;
            const double hi = clamp ? double(float(0.75 * family.maximum)) : family.maximum;
            const uint32_t wordMask = family.bytes == 4 ? ~0u : 0xFFFFu;
            std::vector<uint32_t> model(size_t(kWidth * kHeight));
            for (int32_t p = 0; p < kWidth * kHeight; ++p) {
              // Most stored words are 20000 to 20028 in steps of 7, which the fragments below can
              // meet exactly. One in eleven has its upper byte set: it beats any fragment in the
              // 24-bit family, while the 16-bit mask cuts it down to the small number p.
              const uint32_t stored = p % 11 == 3 ? 0xFF000000u | uint32_t(p) : uint32_t(p % 5) * 7 + 20000;
              depth.set(p % kWidth, p / kWidth, stored & wordMask);
              model[size_t(p)] = stored & wordMask;
            }
            // NaN, values below 0 and above each family's maximum, two ties, and values just
            // outside the two limits in force. Each must be clamped before it is rounded.
            const float specials[] = {nan, -5.0f, 20000.5f, 20001.5f, 16777218.0f, 70000.0f,
                                      float(lo) - 0.25f, float(hi) + 0.5f};
            std::vector<SpanFragment> fragments;
            for (int32_t pass = 0; pass < 2; ++pass)
              for (int32_t p = 0; p < kWidth * kHeight; ++p) {
                // Leaving out one pixel in seven breaks the second pass into runs of six at most,
                // and the batch has 64 + 55 = 119 fragments. The pixels that are hit again must be
                // tested against what the first pass wrote.
                if (pass == 1 && p % 7 == 2)
                  continue;
                const int32_t n = int32_t(fragments.size());
                // Every sixth fragment takes a special, the others step by 3.5 from 20000 to
                // 20028. Half steps are ties, so 20003.5 becomes 20004 and 20010.5 becomes 20010,
                // and multiples of 7 can equal a stored word, which tells GL_LESS from GL_LEQUAL.
                const float z = n % 6 == 5 ? specials[(n / 6) % 8] : float((n * 13) % 9) * 3.5f + 20000.0f;
                fragments.push_back({p % kWidth, p / kWidth, {}, z});
              }
            std::vector<uint32_t> expectedLive;
            for (size_t i = 0; i < fragments.size(); ++i) {
              const SpanFragment& f = fragments[i];
              const double z = f.depth;
              // NaN takes the upper limit, as no comparison could place it between the two. The
              // others are clamped in double, which holds each float exactly, and rounded on the
              // next line.
              const double zc = std::isnan(z) ? hi : std::min(std::max(z, lo), hi);
              const uint32_t q = uint32_t(std::nearbyint(zc));
              // A reference into the model, so a depth written for one fragment is what a later
              // fragment at the same pixel is compared with.
              uint32_t& stored = model[size_t(f.y * kWidth + f.x)];
              const bool passes = func == GL_NEVER      ? false
                                  : func == GL_LESS     ? q < stored
                                  : func == GL_EQUAL    ? q == stored
                                  : func == GL_LEQUAL   ? q <= stored
                                  : func == GL_GREATER  ? q > stored
                                  : func == GL_NOTEQUAL ? q != stored
                                  : func == GL_GEQUAL   ? q >= stored
                                                        : true;
              if (!passes)
                continue;
              expectedLive.push_back(uint32_t(i + 1));
              if (write)
                stored = q;
            }
            // Compares the order as well as the set: the chain must keep the survivors in batch
            // order.
            EXPECT_EQ(survivors(fragments), expectedLive);
            // Checked with the depth mask off as well. The words must then be unchanged, upper
            // bits included, even where fragments passed.
            for (int32_t p = 0; p < kWidth * kHeight; ++p)
              EXPECT_EQ(depth.at(p % kWidth, p / kWidth), model[size_t(p)]) << p;
          }
  glDisable(GL_DEPTH_CLAMP);
  glDepthRange(0.0, 1.0);
}

TEST_F(SpanPipelineOnKernel, StencilOperationsChangeOnlyTheWriteMaskBits) {
  SpanPlane colour, stencil;
  attach(0, colour, PixelFormatRow::Rgba8);
  attach(kStencilSlot, stencil, PixelFormatRow::StencilIndex8);
  installRgba8SpanFamily(*ctx);
  // The expected results below depend on this limit of 255: GL_INCR stops there and the reference
  // 0x1FF is cut down to 0xFF.
  setStencilBits(8);
  glEnable(GL_STENCIL_TEST);
  struct Case {
    const char* what;
    GLenum op;
    // The result is the old value outside the mask joined with the new one inside it. Replacing
    // 0x35 by 0xAB under 0xF0 gives 0xA0 | 0x05 = 0xA5. Inverting 0x35 gives 0xCA, and under 0x0F
    // that leaves 0x3A.
    uint32_t writeMask, reference;
    uint8_t before, after;
  } const cases[] = {
      {"GL_ZERO", GL_ZERO, 0x0F, 0, 0x35, 0x30},
      {"GL_KEEP", GL_KEEP, 0xFF, 0, 0x35, 0x35},
      {"GL_REPLACE", GL_REPLACE, 0xF0, 0xAB, 0x35, 0xA5},
      {"GL_REPLACE above the maximum", GL_REPLACE, 0xFF, 0x1FF, 0x35, 0xFF},
      {"GL_INCR at the maximum", GL_INCR, 0xFF, 0, 0xFF, 0xFF},
      {"GL_INCR", GL_INCR, 0xFF, 0, 0x35, 0x36},
      {"GL_DECR at 0", GL_DECR, 0xFF, 0, 0x00, 0x00},
      {"GL_INVERT 0x0F", GL_INVERT, 0x0F, 0, 0x35, 0x3A},
      {"GL_INCR_WRAP", GL_INCR_WRAP, 0xFF, 0, 0xFF, 0x00},
      {"GL_DECR_WRAP at 0", GL_DECR_WRAP, 0x0F, 0, 0x00, 0x0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stencil.set<uint8_t>(2, 1, c.before);
    glStencilMask(c.writeMask);
    glStencilFunc(GL_ALWAYS, GLint(c.reference), 0xFF);
    // The third operation is the one for pixels that pass. GL_ALWAYS with no depth test sends each
    // fragment there, so it is the operation under test.
    glStencilOp(GL_KEEP, GL_KEEP, c.op);
    run({{2, 1, {1, 1, 1, 1}, 0}});
    EXPECT_EQ(stencil.at<uint8_t>(2, 1), c.after);
  }
  // GL_NEVER fails every pixel and applies the fail operation to each.
  glStencilMask(0xFF);
  glStencilFunc(GL_NEVER, 0, 0xFF);
  glStencilOp(GL_INCR, GL_KEEP, GL_KEEP);
  stencil.set<uint8_t>(0, 0, 5);
  // Both fragments fail, but the stencil still changes: 5 becomes 6 and the cleared neighbour
  // becomes 1. An early exit for GL_NEVER has to apply the fail operation before it empties the
  // chain.
  EXPECT_TRUE(survivors({{0, 0, {}, 0}, {1, 0, {}, 0}}).empty());
  EXPECT_EQ(stencil.at<uint8_t>(0, 0), 6);
  EXPECT_EQ(stencil.at<uint8_t>(1, 0), 1);
}

TEST_F(SpanPipelineOnKernel, TheTestsRunInOrderAndSeeEarlierPixelsOfTheBatch) {
  SpanPlane colour, depth, stencil;
  attach(0, colour, PixelFormatRow::Rgba8);
  attach(kDepthSlot, depth, PixelFormatRow::DepthComponent16);
  attach(kStencilSlot, stencil, PixelFormatRow::StencilIndex8);
  installRgba8SpanFamily(*ctx);
  installGenericDepthSpanFamily(*ctx, 16);
  setStencilBits(8);
  glEnable(GL_STENCIL_TEST);
  glEnable(GL_DEPTH_TEST);
  glEnable(kSpAlphaTest);
  glAlphaFunc(GL_GREATER, 0.5f);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glStencilFunc(GL_ALWAYS, 0, 0xFF);
  // The stencil test never fails here, so the first operation isn't reached. A depth failure
  // writes the reference 0 and a full pass adds 1, which makes the final stencil value tell the
  // order of events.
  glStencilOp(GL_INCR, GL_REPLACE, GL_INCR);
  depth.set<uint16_t>(0, 0, 100);
  // 1 fails alpha (no stencil change); 2 passes and writes 50; 3 at the
  // same place fails depth against 50 (depth-fail replaces with 0); 4
  // passes against 50.
  const std::vector<uint32_t> live = survivors({{0, 0, {0, 0, 0, 0.25f}, 10.0f},
                                                {0, 0, {0, 0, 0, 1.0f}, 50.0f},
                                                {0, 0, {0, 0, 0, 1.0f}, 60.0f},
                                                {0, 0, {0, 0, 0, 1.0f}, 40.0f}});
  // Fragment 3 shows that depth is tested one pixel after another: its 60 would pass against the
  // 100 from before the batch, but fails against the 50 that fragment 2 has just written.
  EXPECT_EQ(live, (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(depth.at<uint16_t>(0, 0), 40);
  EXPECT_EQ(stencil.at<uint8_t>(0, 0), 1) << "incremented, replaced by 0, incremented";

  // Two-side stenciling uses its front record, not the separate one.
  glStencilFuncSeparate(GL_FRONT, GL_NEVER, 0, 0xFF);
  glEnable(kSpTwoSide);
  // Set directly so that the two records disagree: the separate front function is GL_NEVER and
  // this one GL_ALWAYS. If the test read the wrong one, the next fragment would be lost and the
  // list would be empty.
  ctx->raster.stencil[0].func = GL_ALWAYS;
  glDisable(GL_DEPTH_TEST);
  glDisable(kSpAlphaTest);
  EXPECT_EQ(survivors({{1, 0, {}, 0}}), (std::vector<uint32_t>{1}));
  // The batch before this left one live fragment. With no fragments the head link must be reset to
  // 0, or the walk would find that old entry.
  EXPECT_TRUE(survivors({}).empty()) << "an empty chain stays empty";
}

} // namespace
} // namespace qa
