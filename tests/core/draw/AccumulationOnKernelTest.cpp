// glAccum on a context over the simulated kernel, called as the dispatch
// table calls it, on a window-system framebuffer record that has an
// accumulation buffer: the test's own memory behind slot 13 and a colour
// buffer, mapped by access hooks that count their calls. Expected values
// are worked out here from the accumulation buffer's rules (s stands for
// s / 32767; loads store round(((v x 65535) - 1) / 2)).
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/AccumulationBuffer.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace qa {
namespace {

// Runs glAccum on small framebuffers whose accumulation and colour pixels are plain byte vectors,
// so a test seeds memory, makes the call and reads the result back directly. AccumWindow ties a
// framebuffer record to those vectors, and the fixture makes one of them the context's draw and
// read framebuffer until TearDown restores the saved pair. A slot must be attached before its
// pixels are touched, because attach sizes the memory and sets the pitch that the pixel helpers
// use. Expected values come from literals or from a second calculation in the test, never from the
// code under test.
constexpr GLenum kAcAccum = 0x0100, kAcLoad = 0x0101, kAcReturn = 0x0102, kAcMult = 0x0103, kAcAdd = 0x0104;
constexpr int32_t kAcWidth = 8, kAcHeight = 4;

/// A framebuffer record whose slots are the test's memory.
struct AccumWindow {
  // The record lives on the heap, so the raw pointers placed in the context stay valid for as long
  // as this window exists. A window must outlive its time as the context's framebuffer.
  std::unique_ptr<Framebuffer> framebuffer = std::make_unique<Framebuffer>();
  RenderSurface surfaces[kFramebufferSlotCount]{};
  std::vector<uint8_t> bytes[kFramebufferSlotCount];
  int32_t acquires = 0;
  int32_t width, height;

  explicit AccumWindow(uint32_t name, int32_t w = kAcWidth, int32_t h = kAcHeight) : width(w), height(h) {
    framebuffer->name = name;
    FramebufferState& state = framebuffer->state;
    state.visual.init();
    state.width = width;
    state.height = height;
    // The record keeps this raw address and hands it back to the acquire hook, so a window has to
    // stay where it was constructed; a moved one would leave the hook counting in the old object.
    state.access.hookOwner = this;
    // The surfaces already carry their pointers from attach, so acquiring has nothing to map: it
    // counts the call and reports success.
    state.access.acquire = [](void* owner, FramebufferState&, uint32_t, uint32_t) {
      ++static_cast<AccumWindow*>(owner)->acquires;
      return true;
    };
    state.access.release = [](FramebufferState&, uint32_t) {};
  }
  // Gives a slot zeroed, tightly packed memory and makes it visible in the record. For the 8 x 4
  // window an RGBA8 slot gets a pitch of 32 and 128 bytes, the accumulation slot a pitch of 64 and
  // 256 bytes. Attaching a slot again replaces its contents, and since assign may reallocate, the
  // mapped pointer is taken afterwards.
  void attach(int32_t slot, const PixelFormatDescriptor* format, uint32_t pixelBytes) {
    RenderSurface& surface = surfaces[slot];
    surface.format = format;
    bytes[slot].assign(size_t(pixelBytes) * size_t(width) * size_t(height), 0);
    surface.mappedPointer = bytes[slot].data();
    surface.mappedPitch = pixelBytes * uint32_t(width);
    framebuffer->state.slots[slot] = &surface;
    // The mask, not just the slot pointer, says that an attachment exists:
    // RefusalsComeInTheirOrder clears this one bit and glAccum then behaves as if there were no
    // accumulation buffer.
    framebuffer->state.attachmentMask |= 1u << slot;
  }
  // Assumes 8 bytes for an accumulation pixel and 4 for a pixel of another slot, so a 2-byte
  // format must compute its own address. Back-buffer pixel (2, 1) of the default window lies at 1
  // x 32 + 2 x 4 = byte 40.
  uint8_t* pixel(int32_t slot, int32_t x, int32_t y) {
    return bytes[slot].data() + size_t(y) * surfaces[slot].mappedPitch + size_t(x) * (slot == kAccumulationSlot ? 8 : 4);
  }
  uint32_t colour(int32_t slot, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, pixel(slot, x, y), 4);
    return v;
  }
  void setColour(int32_t slot, int32_t x, int32_t y, uint32_t v) { std::memcpy(pixel(slot, x, y), &v, 4); }
  // Channel c runs from 0 to 3 for red, green, blue and alpha, two bytes apart; memcpy reads the
  // value without casting the byte pointer to another type.
  int16_t accum(int32_t x, int32_t y, uint32_t c) {
    int16_t v;
    std::memcpy(&v, pixel(kAccumulationSlot, x, y) + 2 * c, 2);
    return v;
  }
  void setAccum(int32_t x, int32_t y, int16_t r, int16_t g, int16_t b, int16_t a) {
    const int16_t v[4] = {r, g, b, a};
    std::memcpy(pixel(kAccumulationSlot, x, y), v, 8);
  }
};

// Puts window_ under a current 4.4 compatibility context, with reads and writes both going to the
// same back buffer. Tests may swap the context's framebuffers, because TearDown overwrites both
// pointers.
class AccumulationOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    // A fatal failure in the base set-up returns here, before ctx is used; TearDown therefore has
    // to cope with a null ctx.
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility));
    savedDraw_ = ctx->drawFramebuffer;
    savedRead_ = ctx->readFramebuffer;
    window_.attach(kAccumulationSlot, nullptr, 8);
    window_.attach(kBackSlot, pixelFormat(PixelFormatRow::Rgba8), 4);
    window_.framebuffer->state.drawableStamp = ctx->lastDrawableStamp;
    ctx->drawFramebuffer = ctx->readFramebuffer = window_.framebuffer.get();
    // One draw buffer is active and it is also the read buffer, so a load and a following return
    // work on the same pixels.
    ctx->colorBuffer.drawBufferCount = 1;
    ctx->colorBuffer.drawBufferAttachment[0] = kBackSlot;
    ctx->colorBuffer.readBufferIndex = kBackSlot;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  void TearDown() override {
    if (ctx) {
      // The saved framebuffers go back before the base class tears the context down, so that step
      // does not meet a record owned by the test.
      ctx->drawFramebuffer = savedDraw_;
      ctx->readFramebuffer = savedRead_;
    }
    test::CurrentContextOnKernel::TearDown();
  }

  static constexpr int32_t kBackSlot = 1;
  // Name 0 makes this a window-system framebuffer; the user framebuffer further down takes a
  // non-zero name.
  AccumWindow window_{0};
  Framebuffer* savedDraw_ = nullptr;
  Framebuffer* savedRead_ = nullptr;
};

// Packs four bytes the way an RGBA8 pixel reads as a 32-bit word, red lowest: acWord(0, 255, 0,
// 255) is 0xFF00FF00. Arguments above 255 would spill into the next channel.
uint32_t acWord(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

TEST_F(AccumulationOnKernel, ValuesConvertWithoutClamping) {
  // Traced through the rule, 1.0 gives 65534 / 2 = 32767, -1.0 gives -65536 / 2 = -32768, and 0.5
  // gives 16383.25, hence 16383. Zero gives -0.5, which rounds to the even 0, and 65534 in 16 bits
  // reads as -2.
  struct Case {
    float value;
    int16_t stored;
  } const cases[] = {// 65534.5 rounds to the even 65534, kept in 16 bits.
                     {1.0f, 32767}, {-1.0f, -32768}, {0.0f, 0}, {0.5f, 16383}, {2.0f, int16_t(uint16_t(65534))}};
  for (const Case& c : cases)
    EXPECT_EQ(accumValueFromFloat(c.value), c.stored) << c.value;
  // -32768 / 32767 lies just below -1, so the lowest stored value has to be held at exactly -1;
  // the other values divide by 32767 unchanged.
  EXPECT_EQ(accumValueToFloat(-32768), -1.0f);
  EXPECT_EQ(accumValueToFloat(32767), 1.0f);
  EXPECT_EQ(accumValueToFloat(16383), float(16383.0 / 32767.0));
}

TEST_F(AccumulationOnKernel, LoadAndReturnRoundTripAnRgba8Pixel) {
  window_.setColour(kBackSlot, 2, 1, acWord(0, 255, 0, 255));
  glAccum(kAcLoad, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  const int16_t loaded[4] = {0, 32767, 0, 32767};
  for (uint32_t c = 0; c < 4; ++c)
    EXPECT_EQ(window_.accum(2, 1, c), loaded[c]) << c;
  // Overwrites the source pixel, so the check after the return passes only if glAccum really wrote
  // the colour back.
  window_.setColour(kBackSlot, 2, 1, 0x12345678u);
  glAccum(kAcReturn, 1.0f);
  EXPECT_EQ(window_.colour(kBackSlot, 2, 1), acWord(0, 255, 0, 255));
  // The load and the return each have to acquire the window at least once; the bound leaves room
  // for one acquire per buffer.
  EXPECT_GE(window_.acquires, 2);
}

TEST_F(AccumulationOnKernel, EachOperationFollowsItsArithmetic) {
  // Both buffers are checked after each operation, so a row also proves that the buffer it should
  // not write kept its value. LOAD ignores the 7 stored before, ACCUM ends at 49150 - 65536 =
  // -16386, and ADD of -1 to -1 reaches -32769, which wraps to 32767.
  struct Case {
    const char* what;
    GLenum op;
    float value;
    int16_t before;        // every channel of pixel (0, 0)
    uint32_t colourBefore; // the back buffer's pixel (0, 0)
    int16_t after;         // every channel, for the accumulating ops
    uint32_t colourAfter;  // for GL_RETURN
  } const cases[] = {
      {"LOAD 0.5 of a full channel", kAcLoad, 0.5f, 7, 0xFFFFFFFFu, 16383, 0xFFFFFFFFu},
      {"ACCUM 0.5 adds with wrap-around", kAcAccum, 0.5f, 32767, 0xFFFFFFFFu, int16_t(32767 + 16383 - 65536),
       0xFFFFFFFFu},
      {"ADD -1 of 0", kAcAdd, -1.0f, 0, 0, -32768, 0},
      {"ADD -1 of -1 wraps", kAcAdd, -1.0f, -1, 0, 32767, 0},
      // ((20000 / 32767 x 2 x 65535) - 1) / 2 is about 40000.1: 40000 kept
      // in 16 bits.
      {"MULT 2 of 20000", kAcMult, 2.0f, 20000, 0, -25536, 0},
      // 16383 / 32767 x 255 = 127.496.
      {"RETURN 1 of 16383", kAcReturn, 1.0f, 16383, 0, 16383, acWord(127, 127, 127, 127)},
      {"RETURN 2 of 32767 clamps", kAcReturn, 2.0f, 32767, 0, 32767, 0xFFFFFFFFu},
      {"RETURN 2 of -32768", kAcReturn, 2.0f, -32768, 0xFFFFFFFFu, -32768, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both pixels are seeded afresh, so no row depends on what an earlier operation left behind.
    window_.setAccum(0, 0, c.before, c.before, c.before, c.before);
    window_.setColour(kBackSlot, 0, 0, c.colourBefore);
    glAccum(c.op, c.value);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    for (uint32_t ch = 0; ch < 4; ++ch)
      EXPECT_EQ(window_.accum(0, 0, ch), c.after) << ch;
    EXPECT_EQ(window_.colour(kBackSlot, 0, 0), c.colourAfter);
  }
}

/// A returned channel worked out in double precision: max(-1, s / 32767)
/// times value times the channel's maximum, clamped, ties to even.
uint32_t acReturned(int16_t s, double value, double maximum) {
  // The lower bound matters for -32768, whose quotient is slightly below -1. For 16383 with factor
  // 0.75 and maximum 255 the product is about 95.62, so the channel becomes 96.
  const double v = std::fmax(-1.0, double(s) / 32767.0) * value * maximum;
  return uint32_t(std::nearbyint(std::fmin(std::fmax(v, 0.0), maximum)));
}

TEST_F(AccumulationOnKernel, EveryPixelAndChannelConvertsOnItsOwn) {
  // Each channel of each pixel holds a different value, so a conversion
  // shared by the wrong channels or pixels shows.
  auto stored = [](int32_t x, int32_t y, uint32_t c) {
    // n runs from 0 to 31, which keeps all four ramps inside 16 bits: the last one ends at -32768
    // + 31 x 2111 = 32673, so the cast below loses nothing.
    const int32_t n = y * kAcWidth + x;
    const int32_t values[4] = {n * 1021 - 9000, 32767 - n * 997, n * 613, -32768 + n * 2111};
    return int16_t(values[c]);
  };
  // The factors reach different parts of the clamp: -2 turns stored negatives into visible colours
  // and positives into 0, while 3 saturates channels above one third.
  struct Case {
    const char* what;
    float value;
  } const cases[] = {{"RETURN 1", 1.0f}, {"RETURN 0.75", 0.75f}, {"RETURN -2", -2.0f}, {"RETURN 3", 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t y = 0; y < kAcHeight; ++y)
      for (int32_t x = 0; x < kAcWidth; ++x)
        window_.setAccum(x, y, stored(x, y, 0), stored(x, y, 1), stored(x, y, 2), stored(x, y, 3));
    glAccum(kAcReturn, c.value);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    for (int32_t y = 0; y < kAcHeight; ++y)
      for (int32_t x = 0; x < kAcWidth; ++x) {
        uint32_t expected = 0;
        for (uint32_t ch = 0; ch < 4; ++ch)
          expected |= acReturned(stored(x, y, ch), c.value, 255.0) << (8 * ch);
        EXPECT_EQ(window_.colour(kBackSlot, x, y), expected) << x << "," << y;
      }
  }
  // GL_ACCUM adds value x channel / 255 converted: round(((v x 65535) - 1)
  // / 2) with wrap-around, each field on its own.
  for (int32_t y = 0; y < kAcHeight; ++y)
    for (int32_t x = 0; x < kAcWidth; ++x) {
      const uint32_t n = uint32_t(y * kAcWidth + x);
      // For n up to 31 the channels stay within a byte (248, 255, 94 and 255 at most), so acWord
      // cannot carry into a neighbour.
      window_.setColour(kBackSlot, x, y, acWord(n * 8, 255 - n * 8, n * 3 + 1, n * 5 + 100));
      // Blue starts close to the top so that it wraps in some pixels only: at n = 15 the byte 46
      // adds 2955, and 32955 is kept as -32581. The other starts make a mixed-up channel visible.
      window_.setAccum(x, y, 100, -100, 30000, 0);
    }
  glAccum(kAcAccum, 0.5f);
  for (int32_t y = 0; y < kAcHeight; ++y)
    for (int32_t x = 0; x < kAcWidth; ++x) {
      // GL_ACCUM only reads the colour buffer, so the source word is still there after the call.
      const uint32_t word = window_.colour(kBackSlot, x, y);
      const int16_t before[4] = {100, -100, 30000, 0};
      for (uint32_t ch = 0; ch < 4; ++ch) {
        // In single precision, as the conversion is defined.
        const float v = float((word >> (8 * ch)) & 0xFF) * (0.5f / 255.0f);
        const int32_t added = int32_t(std::nearbyint((v * 65535.0f - 1.0f) * 0.5f));
        EXPECT_EQ(window_.accum(x, y, ch), int16_t(uint16_t(before[ch] + added))) << x << "," << y << " " << ch;
      }
    }
}

TEST_F(AccumulationOnKernel, AWholeWindowReturnsEveryStoredValueAsASmallRegionDoes) {
  // A region holding at least as many channel values as there are 16-bit
  // values converts through shared per-factor results; its pixels must
  // read as the direct conversion gives them, every stored value included.
  constexpr int32_t kSide = 128;
  // 128 x 128 pixels of four channels are 65,536 values, exactly as many as 16 bits can hold,
  // which puts the region right at the size the shared results need.
  AccumWindow big{0, kSide, kSide};
  big.attach(kAccumulationSlot, nullptr, 8);
  big.attach(kBackSlot, pixelFormat(PixelFormatRow::Rgba8), 4);
  big.framebuffer->state.drawableStamp = ctx->lastDrawableStamp;
  ctx->drawFramebuffer = ctx->readFramebuffer = big.framebuffer.get();
  // The channels of the 16,384 pixels hold every 16-bit value once.
  auto stored = [](int32_t x, int32_t y, uint32_t c) { return int16_t(uint16_t(uint32_t(y * kSide + x) * 4 + c)); };
  for (const float value : {1.0f, 0.75f, -2.0f}) {
    SCOPED_TRACE(value);
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        big.setAccum(x, y, stored(x, y, 0), stored(x, y, 1), stored(x, y, 2), stored(x, y, 3));
    glAccum(kAcReturn, value);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    // Both loops stop after five mismatches, so a broken conversion does not print thousands of
    // failures.
    int wrong = 0;
    for (int32_t y = 0; y < kSide && wrong < 5; ++y)
      for (int32_t x = 0; x < kSide && wrong < 5; ++x) {
        uint32_t expected = 0;
        for (uint32_t ch = 0; ch < 4; ++ch)
          expected |= acReturned(stored(x, y, ch), value, 255.0) << (8 * ch);
        if (big.colour(kBackSlot, x, y) != expected) {
          ADD_FAILURE() << x << "," << y << ": " << std::hex << big.colour(kBackSlot, x, y) << " not " << expected;
          ++wrong;
        }
      }
  }
}

TEST_F(AccumulationOnKernel, Rgb565ReturnDithersThroughTheMaskedWriter) {
  window_.attach(kBackSlot, pixelFormat(PixelFormatRow::Rgb565), 2);
  window_.framebuffer->state.visual.widths[0] = 16;
  // Red and blue 15.1 before the offset: rows 1 and 3 of the matrix
  // round differently, so the row order shows.
  for (int32_t y = 0; y < kAcHeight; ++y)
    for (int32_t x = 0; x < kAcWidth; ++x)
      window_.setAccum(x, y, 15961, 15961, 15961, 0);
  // The offsets are the odd multiples of 1/32 from -15/32 to 15/32, in units of one colour step.
  // Red is 15.1 before the offset, so 0.40625 lifts it to 16 while 0.34375 in the same column
  // leaves 15.
  const float offsets[4][4] = {{-0.46875f, 0.03125f, -0.34375f, 0.15625f},
                               {0.28125f, -0.21875f, 0.40625f, -0.09375f},
                               {-0.28125f, 0.21875f, -0.40625f, 0.09375f},
                               {0.46875f, -0.03125f, 0.34375f, -0.15625f}};
  for (bool dither : {true, false}) {
    SCOPED_TRACE(dither ? "dithered" : "plain");
    dither ? glEnable(GL_DITHER) : glDisable(GL_DITHER);
    glAccum(kAcReturn, 1.0f);
    for (int32_t y = 0; y < kAcHeight; ++y)
      for (int32_t x = 0; x < kAcWidth; ++x) {
        // The matrix row is taken from the height minus y: memory rows 0, 1, 2 and 3 use matrix
        // rows 0, 3, 2 and 1. Columns simply repeat every four pixels.
        const float offset = dither ? offsets[(kAcHeight - y) & 3][x & 3] : 0.0f;
        const double accumulated = 15961.0 / 32767.0;
        auto channel = [&](float maximum) {
          // The offset is added before clamping and rounding. Without it the channels are 15, 31
          // and 15, which pack to 0x7BEF.
          const float c = float(accumulated * double(maximum)) + offset;
          return uint32_t(std::nearbyint(std::fmin(std::fmax(c, 0.0f), maximum)));
        };
        const uint16_t expected = uint16_t(channel(31) << 11 | channel(63) << 5 | channel(31));
        uint16_t stored;
        // The address is worked out here because pixel() steps four bytes per colour pixel and
        // this format has two.
        std::memcpy(&stored, window_.bytes[kBackSlot].data() + size_t(y) * window_.surfaces[kBackSlot].mappedPitch +
                                 size_t(x) * 2,
                    2);
        EXPECT_EQ(stored, expected) << x << ", " << y;
      }
  }
}

TEST_F(AccumulationOnKernel, AFullyMaskedDrawBufferIsLeftAlone) {
  window_.attach(2, pixelFormat(PixelFormatRow::Rgba8), 4);
  ctx->colorBuffer.drawBufferCount = 2;
  ctx->colorBuffer.drawBufferAttachment[1] = 2;
  // Masks draw buffer 1 alone; buffer 0 keeps the full mask from SetUp and must still turn white,
  // which shows that the return ran.
  glColorMaski(1, GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  window_.setAccum(3, 2, 32767, 32767, 32767, 32767);
  window_.setColour(2, 3, 2, 0x01020304u);
  glAccum(kAcReturn, 1.0f);
  EXPECT_EQ(window_.colour(kBackSlot, 3, 2), 0xFFFFFFFFu);
  EXPECT_EQ(window_.colour(2, 3, 2), 0x01020304u);
}

TEST_F(AccumulationOnKernel, NothingIsReadOrWrittenOutsideTheRegion) {
  window_.setColour(kBackSlot, 1, 1, 0xFFFFFFFFu);
  // The read buffer GL_NONE: GL_ACCUM reads nothing.
  ctx->colorBuffer.readBufferIndex = uint32_t(-1);
  // With no read buffer the load is accepted without an error and the accumulation pixel keeps the
  // zero it got from attach.
  glAccum(kAcLoad, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(window_.accum(1, 1, 0), 0);
  ctx->colorBuffer.readBufferIndex = kBackSlot;
  // A scissor box outside the framebuffer.
  glEnable(GL_SCISSOR_TEST);
  glScissor(100, 100, 4, 4);
  glAccum(kAcLoad, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(window_.accum(1, 1, 0), 0);
  // A box over two columns: only they load.
  glScissor(1, 0, 2, kAcHeight);
  // Column 3 is the first one right of the box, which covers columns 1 and 2, so a box one pixel
  // too wide would load it.
  window_.setColour(kBackSlot, 3, 1, 0xFFFFFFFFu);
  glAccum(kAcLoad, 1.0f);
  EXPECT_EQ(window_.accum(1, 1, 0), 32767);
  EXPECT_EQ(window_.accum(3, 1, 0), 0);
}

TEST_F(AccumulationOnKernel, RefusalsComeInTheirOrder) {
  glAccum(0x105, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_ENUM)) << "with an accumulation buffer";
  // The same unknown operation now records a different error, which shows that the missing buffer
  // is noticed before the operation is looked at.
  window_.framebuffer->state.attachmentMask &= ~(1u << kAccumulationSlot);
  glAccum(0x105, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "without one";
  glAccum(kAcLoad, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  window_.framebuffer->state.attachmentMask |= 1u << kAccumulationSlot;
  glEnable(GL_RASTERIZER_DISCARD);
  // The valid GL_ADD below would change this 5 if discard did not stop it; the unknown operation
  // before it shows that not even an error is recorded.
  window_.setAccum(0, 0, 5, 5, 5, 5);
  glAccum(0x105, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << "discard returns before every check";
  glAccum(kAcAdd, 1.0f);
  EXPECT_EQ(window_.accum(0, 0, 0), 5);
}

// A user framebuffer bound for reading is prepared and mapped on its own,
// and GL_LOAD reads its read buffer.
TEST_F(AccumulationOnKernel, AUserReadFramebufferIsReadThroughItsOwnMapping) {
  AccumWindow user(9);
  user.attach(0, pixelFormat(PixelFormatRow::Rgba8), 4);
  // A user framebuffer names its own read slot, and the load must follow it instead of the
  // context's readBufferIndex, which still says slot 1.
  user.framebuffer->state.readSlot = 0;
  user.setColour(0, 4, 3, acWord(255, 0, 255, 0));
  // The two framebuffers hold opposite colours at the same pixel, so red full and green zero can
  // only have come from the user framebuffer.
  window_.setColour(kBackSlot, 4, 3, acWord(0, 255, 0, 255));
  ctx->readFramebuffer = user.framebuffer.get();
  glAccum(kAcLoad, 1.0f);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(user.acquires, 1);
  EXPECT_EQ(window_.accum(4, 3, 0), 32767);
  EXPECT_EQ(window_.accum(4, 3, 1), 0);
  // user is destroyed when the test body ends, so the context is pointed back at window_ first.
  ctx->readFramebuffer = window_.framebuffer.get();
}

} // namespace
} // namespace qa
