// The split of a wide colour clear into a 128-bit middle and its
// remainders, and the clear colour packed into one texel repeated four
// times, against values worked out by hand from the formats' layouts; the
// value a 64- or 128-bit view of a narrower surface is cleared with.
#include "hw/rectops/ReplicatedClear.h"
#include "hw/rectops/WideFormatClear.h"

#include "core/context/Settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

// Clear colours travel as four raw 32-bit words, so a float component is handed over as its bit
// pattern, 1.0f as 0x3F800000. Copying the bytes avoids the undefined behaviour of reading a float
// through an integer pointer.
uint32_t floatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

/// A 32-bpp, single-sampled, flagged type-2 surface of format 199.
ClearSplitSurface splitSurface32() {
  // The baseline has to meet every condition for a split, because the refusal test changes one
  // thing at a time and puts the refusal down to it. The braces give fields not set below, such as
  // hasAuxMode, a defined value.
  ClearSplitSurface s{};
  s.resourceType = 2;
  s.linearOrTiledFlag = true;
  s.hardwareFormat = 199;
  s.baseWidth = 1024;
  s.samples = 1;
  s.bitsPerPixel = 32;
  return s;
}

std::vector<int32_t> fieldsOf(const ClearSplitRect& r) { return {r.x, r.y, r.width, r.height}; }

// At 32 bits per pixel a 16-byte unit is 4 pixels. Left and right are in pixels, but the middle's
// x and width are in units. For x 5 and width 300 the span ends at 305: the left takes 5 to 8 (3
// pixels), the middle units 2 to 76 (74 units, 296 pixels), and the right the pixel at 304, which
// adds up to 300 again.
TEST(ClearSplitTest, WideRectanglesSplitIntoSixteenByteUnitsAndRemainders) {
  struct Case {
    const char* what;
    ClearSplitRect rect;
    ClearSplitCode code;
    std::vector<int32_t> left, middle, right;
  };
  // The narrow cases show that width alone does not refuse a split: 8 aligned pixels still become
  // 2 units, while 100 pixels with remainders stay whole.
  const Case cases[] = {
      {"remainders on both sides", {5, 0, 300, 10}, kClearSplitAll, {5, 0, 3, 10}, {2, 0, 74, 10}, {304, 0, 1, 10}},
      {"aligned on both sides", {8, 0, 300, 10}, kClearSplitMiddle, {8, 0, 0, 10}, {2, 0, 75, 10}, {308, 0, 0, 10}},
      {"a left remainder", {5, 0, 303, 10}, kClearSplitLeftMiddle, {5, 0, 3, 10}, {2, 0, 75, 10}, {308, 0, 0, 10}},
      {"a right remainder", {8, 0, 301, 10}, kClearSplitMiddleRight, {8, 0, 0, 10}, {2, 0, 75, 10},
       {308, 0, 1, 10}},
      {"remainders under 128 wide", {5, 0, 100, 10}, kClearSplitNone, {5, 0, 100, 10}, {}, {}},
      {"aligned and narrow", {8, 0, 8, 10}, kClearSplitMiddle, {8, 0, 0, 10}, {2, 0, 2, 10}, {16, 0, 0, 10}},
      {"narrower than one unit", {1, 0, 3, 10}, kClearSplitNone, {1, 0, 3, 10}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No real result has -1 in these fields, so the sentinels show whether the call wrote to
    // middle and right. When it refuses, only left is filled, with the whole rectangle.
    ClearSplitRect left{}, middle{-1, -1, -1, -1}, right{-1, -1, -1, -1};
    EXPECT_EQ(splitOptimizedClearRect(c.rect, 0xF, 0, splitSurface32(), left, middle, right), c.code);
    EXPECT_EQ(fieldsOf(left), c.left);
    if (c.code != kClearSplitNone) {
      EXPECT_EQ(fieldsOf(middle), c.middle);
      EXPECT_EQ(fieldsOf(right), c.right);
    } else {
      EXPECT_EQ(fieldsOf(middle), std::vector<int32_t>({-1, -1, -1, -1})) << "untouched";
    }
  }
}

TEST(ClearSplitTest, EachRefusingConditionKeepsTheRectangleWhole) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer. The references let a case
    // alter the surface, the channel mask or the mip level.
    void (*change)(ClearSplitSurface&, uint32_t& mask, uint32_t& level);
  };
  const Case cases[] = {
      {"an aux mode", [](ClearSplitSurface& s, uint32_t&, uint32_t&) { s.hasAuxMode = true; }},
      {"a masked channel", [](ClearSplitSurface&, uint32_t& m, uint32_t&) { m = 0x7; }},
      {"resource type 1", [](ClearSplitSurface& s, uint32_t&, uint32_t&) { s.resourceType = 1; }},
      {"no flag", [](ClearSplitSurface& s, uint32_t&, uint32_t&) { s.linearOrTiledFlag = false; }},
      {"a format outside the list", [](ClearSplitSurface& s, uint32_t&, uint32_t&) { s.hardwareFormat = 192; }},
      {"no base width", [](ClearSplitSurface& s, uint32_t&, uint32_t&) { s.baseWidth = 0; }},
      {"four samples", [](ClearSplitSurface& s, uint32_t&, uint32_t&) { s.samples = 4; }},
      {"mip level 1", [](ClearSplitSurface&, uint32_t&, uint32_t& l) { l = 1; }},
      {"24 bits per pixel", [](ClearSplitSurface& s, uint32_t&, uint32_t&) { s.bitsPerPixel = 24; }},
  };
  // With the unchanged baseline this rectangle splits into all three parts, so a refusal below can
  // only come from the case's change.
  const ClearSplitRect rect{5, 0, 300, 10};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearSplitSurface s = splitSurface32();
    uint32_t mask = 0xF, level = 0;
    c.change(s, mask, level);
    ClearSplitRect left{}, middle{}, right{};
    EXPECT_EQ(splitOptimizedClearRect(rect, mask, level, s, left, middle, right), kClearSplitNone);
    EXPECT_EQ(fieldsOf(left), fieldsOf(rect));
  }
  // The settings outlive this test, so the value must go back to 0 before the next split is
  // checked. EXPECT rather than ASSERT matters here: a failure does not return early and skip the
  // reset.
  settings().OGL_disableOptimizedClear = 1;
  ClearSplitRect left{}, middle{}, right{};
  EXPECT_EQ(splitOptimizedClearRect(rect, 0xF, 0, splitSurface32(), left, middle, right), kClearSplitNone)
      << "the setting";
  settings().OGL_disableOptimizedClear = 0;
  // An 8-bpp surface takes 16 pixels a unit.
  ClearSplitSurface r8 = splitSurface32();
  // From x 0, 15 pixels end short of the first unit boundary at 16, so there is no middle to
  // clear.
  r8.hardwareFormat = 320;
  r8.bitsPerPixel = 8;
  EXPECT_EQ(splitOptimizedClearRect({0, 0, 15, 4}, 0xF, 0, r8, left, middle, right), kClearSplitNone);
}

TEST(ReplicatedClearColorTest, TheTexelOfEachLayoutIsRepeated) {
  const uint32_t one = floatBits(1.0f), zero = floatBits(0.0f), half = floatBits(0.5f);
  struct Case {
    const char* what;
    uint32_t format;
    // The format decides how the words are read: as float bits for normalised and float formats,
    // as plain integers for the signed and unsigned ones.
    uint32_t color[4];
    uint32_t texel;
  };
  // Out-of-range input must saturate, not wrap: 70,000 gives 0xFFFF where dropping the high bits
  // would give 0x1170, and 100,000 gives the largest finite half, 0x7BFF, not infinity, 0x7C00.
  // Normalised values round to nearest: 0.5 x 255 = 127.5 becomes 0x80.
  const Case cases[] = {
      {"RGBA8 red", 199, {one, zero, zero, one}, 0xFF0000FF},
      {"RGBA8 half green", 199, {one, half, zero, one}, 0xFF0080FF},
      // 1.055 x 0.5^(1/2.4) - 0.055 = 0.7354 -> 188; alpha stays linear.
      {"RGBA8 sRGB halves", 200, {half, half, half, half}, 0x80BCBCBC},
      {"BGRA8 red", 192, {one, zero, zero, one}, 0xFFFF0000},
      {"B5G6R5 red, twice", 256, {one, zero, zero, one}, 0xF800F800},
      {"RG8 signed 128 and -129, twice", 264, {128, uint32_t(-129), 0, 0}, 0x807F807F},
      {"R16 signed -2, twice", 268, {uint32_t(-2), 0, 0, 0}, 0xFFFEFFFE},
      {"R16 signed 40,000 clamped, twice", 268, {40000, 0, 0, 0}, 0x7FFF7FFF},
      {"R16 unsigned 70,000 limited, twice", 269, {70000, 0, 0, 0}, 0xFFFFFFFF},
      {"R16 float 100,000 to the largest half, twice", 270, {floatBits(100000.0f), 0, 0, 0}, 0x7BFF7BFF},
      {"R16 float 1.0, twice", 270, {one, 0, 0, 0}, 0x3C003C00},
      {"RGB10A2 white", 194, {one, one, one, one}, 0xFFFFFFFF},
      {"R32 float, unconverted", 216, {floatBits(-3.5f), one, one, one}, floatBits(-3.5f)},
      {"R8 unsigned 7, four times", 323, {7, 0, 0, 0}, 0x07070707},
      {"A8 full, four times", 324, {zero, zero, zero, one}, 0xFFFFFFFF},
      {"a format without a packing", 2, {one, one, one, one}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Distinct non-zero words make a skipped write visible, above all for the format without a
    // packing, which must store four zeros.
    uint32_t out[4] = {1, 2, 3, 4};
    packReplicatedClearColor(c.color, c.format, out);
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), std::vector<uint32_t>(4, c.texel));
  }
}

// The wide views stand for 8-, 16- and 32-bit formats only; luminance
// packs its red component; a 64-bit view takes the packed value's halves.
TEST(WideClearValueTest, TheFormatsPackAndTheViewsSplitThePackedValue) {
  const uint32_t one = floatBits(1.0f), zero = floatBits(0.0f), half = floatBits(0.5f);
  struct Case {
    const char* what;
    uint32_t format;
    uint32_t color[4];
    // The expected return value. Formats 194 and 216 have a texel in packReplicatedClearColor but
    // are refused here.
    bool packs;
    uint32_t packed;
  };
  const Case cases[] = {
      {"RGBA8", 199, {one, half, zero, one}, true, 0xFF0080FF},
      {"L8 from red, four times", 326, {half, zero, zero, zero}, true, 0x80808080},
      {"A8, four times", 324, {zero, zero, zero, half}, true, 0x80808080},
      {"RGB10A2 has no wide view", 194, {one, one, one, one}, false, 0},
      {"R32 float has no wide view", 216, {one, one, one, one}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t packed = 0;
    EXPECT_EQ(packWideClearColor(c.color, c.format, packed), c.packs);
    // After a refusal the content of packed is not part of what is checked.
    if (c.packs) {
      EXPECT_EQ(packed, c.packed);
    }
  }
  uint32_t wide[4] = {};
  wideClearValue(0x12345678, 128, wide);
  EXPECT_EQ(std::vector<uint32_t>(wide, wide + 4), std::vector<uint32_t>(4, 0x12345678));
  // The low half comes first, each half widened to its own 32-bit word, and the pair is repeated.
  // The array still holds the 128-bit result, so all four words have to be overwritten to match.
  wideClearValue(0x12345678, 64, wide);
  EXPECT_EQ(std::vector<uint32_t>(wide, wide + 4), (std::vector<uint32_t>{0x5678, 0x1234, 0x5678, 0x1234}));
}

} // namespace
} // namespace qa
