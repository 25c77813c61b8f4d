// The reference decoder: every texel is computed on its own from the block's
// 64-bit value, field by field as the published layouts number the bits.
#include "tests/core/pixel/EtcReferenceDecoder.h"

#include <cmath>

namespace qa::pixel::etc_reference {
namespace {

// Byte 0 ends up in bits 63..56 whatever the host's byte order, because the bytes are shifted in
// rather than copied.
uint64_t blockValue(const uint8_t* block) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    value = (value << 8) | block[i];
  }
  return value;
}

/// Bits high..low of the block, inclusive.
int32_t field(uint64_t value, uint32_t high, uint32_t low) {
  // The mask is built in 64 bits. A field must stay narrower than 32 bits to fit the result.
  return int32_t((value >> low) & ((uint64_t(1) << (high - low + 1)) - 1));
}

// Three-bit two's complement: 0..3 stay as they are, 4..7 become -4..-1.
int32_t signed3(int32_t value) { return value >= 4 ? value - 8 : value; }
int32_t extend(int32_t value, uint32_t width) {
  // Bit replication to 8 bits.
  int32_t result = value << (8 - width);
  // Each pass ORs in a copy moved down by the width, so the largest code reaches 255. Five-bit 20
  // gives 160 | 5 = 165.
  for (int32_t shift = int32_t(width); shift < 8; shift += int32_t(width)) {
    result |= (value << (8 - width)) >> shift;
  }
  return result;
}
int32_t clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

/// The ETC1 intensity modifier sets as {small, large} magnitudes by codeword.
constexpr int32_t kIntensity[8][2] = {{2, 8}, {5, 17}, {9, 29}, {13, 42}, {18, 60}, {24, 80}, {33, 106}, {47, 183}};
constexpr int32_t kDistance[8] = {3, 6, 11, 16, 23, 32, 41, 64};
/// The negative half of each EAC modifier row; the positive half of a row
/// is -1 minus the negative half.
constexpr int32_t kEacNegative[16][4] = {
    {-3, -6, -9, -15}, {-3, -7, -10, -13}, {-2, -5, -8, -13}, {-2, -4, -6, -13},
    {-3, -6, -8, -12}, {-3, -7, -9, -11},  {-4, -7, -8, -11}, {-3, -5, -8, -11},
    {-2, -6, -8, -10}, {-2, -5, -8, -10},  {-2, -4, -8, -10}, {-2, -5, -7, -10},
    {-3, -4, -7, -10}, {-1, -2, -3, -10},  {-4, -6, -8, -9},  {-3, -5, -7, -9},
};

// Indices 4..7 mirror 0..3 around -0.5: in row 0, index 0 is -3 and index 4 is 2.
int32_t eacModifier(int32_t row, int32_t index) {
  return index < 4 ? kEacNegative[row][index] : -1 - kEacNegative[row][index - 4];
}

ReferenceRgba rgb(int32_t r, int32_t g, int32_t b) {
  return {clamp(r, 0, 255), clamp(g, 0, 255), clamp(b, 0, 255), 255};
}

// Texels are numbered down the columns, with the high index bits in 31..16 and the low ones in
// 15..0. Texel (1, 2) reads bits 22 and 6.
int32_t msbOf(uint64_t v, uint32_t x, uint32_t y) { return field(v, 16 + x * 4 + y, 16 + x * 4 + y); }
int32_t lsbOf(uint64_t v, uint32_t x, uint32_t y) { return field(v, x * 4 + y, x * 4 + y); }

ReferenceMode modeOf(uint64_t v, bool differential) {
  if (!differential) {
    return ReferenceMode::Individual;
  }
  // A five-bit base plus its signed delta leaving 0..31 marks a special mode: base 30 with delta 3
  // gives 33.
  auto overflows = [&](uint32_t high) {
    int32_t sum = field(v, high, high - 4) + signed3(field(v, high - 5, high - 7));
    return sum < 0 || sum > 31;
  };
  // The order matters: red is tested before green and green before blue, so a block overflowing in
  // several channels takes the first one's mode.
  if (overflows(63)) return ReferenceMode::T;
  if (overflows(55)) return ReferenceMode::H;
  if (overflows(47)) return ReferenceMode::Planar;
  return ReferenceMode::Differential;
}

ReferenceRgba decodeTexel(const uint8_t* block, uint32_t x, uint32_t y, bool punchthrough) {
  uint64_t v = blockValue(block);
  bool diffBit = field(v, 33, 33) != 0;
  // In a punch-through block bit 33 means opaque instead of choosing the differential layout, so
  // Individual never occurs there.
  bool transparentAllowed = punchthrough && !diffBit;
  int32_t msb = msbOf(v, x, y);
  int32_t lsb = lsbOf(v, x, y);
  const ReferenceRgba transparent{0, 0, 0, 0};
  switch (modeOf(v, diffBit || punchthrough)) {
    case ReferenceMode::Individual:
    case ReferenceMode::Differential: {
      bool flip = field(v, 32, 32) != 0;
      // With flip set the halves are top and bottom, otherwise left and right.
      int32_t sub = flip ? (y >= 2) : (x >= 2);
      int32_t base[3];
      if (diffBit || punchthrough) {
        for (uint32_t c = 0; c < 3; ++c) {
          uint32_t high = 63 - 8 * c;
          int32_t b5 = field(v, high, high - 4);
          // modeOf has already ruled out overflow here, so the sum still fits the five bits extend
          // expects.
          if (sub == 1) b5 += signed3(field(v, high - 5, high - 7));
          base[c] = extend(b5, 5);
        }
      } else {
        for (uint32_t c = 0; c < 3; ++c) {
          uint32_t high = 63 - 8 * c - 4 * uint32_t(sub);
          base[c] = extend(field(v, high, high - 3), 4);
        }
      }
      int32_t codeword = sub == 0 ? field(v, 39, 37) : field(v, 36, 34);
      if (transparentAllowed && msb == 1 && lsb == 0) return transparent;
      // The low index bit picks the magnitude and the high one the sign: codeword 0 gives 2, 8,
      // -2, -8 for indices 0..3.
      int32_t modifier = kIntensity[codeword][lsb];
      if (msb == 1) modifier = -modifier;
      if (transparentAllowed && msb == 0 && lsb == 0) modifier = 0;
      return rgb(base[0] + modifier, base[1] + modifier, base[2] + modifier);
    }
    case ReferenceMode::T: {
      // The skipped bits 63..61 and 58 are left to force the red overflow that selects this mode.
      int32_t r1 = extend((field(v, 60, 59) << 2) | field(v, 57, 56), 4);
      int32_t g1 = extend(field(v, 55, 52), 4), b1 = extend(field(v, 51, 48), 4);
      int32_t r2 = extend(field(v, 47, 44), 4), g2 = extend(field(v, 43, 40), 4), b2 = extend(field(v, 39, 36), 4);
      int32_t d = kDistance[(field(v, 35, 34) << 1) | field(v, 32, 32)];
      int32_t index = msb * 2 + lsb;
      if (transparentAllowed && index == 2) return transparent;
      if (index == 0) return rgb(r1, g1, b1);
      // Index 0 has returned the first colour unchanged; 1, 2 and 3 give the second colour plus d,
      // plain and minus d.
      int32_t offset = index == 1 ? d : index == 2 ? 0 : -d;
      return rgb(r2 + offset, g2 + offset, b2 + offset);
    }
    case ReferenceMode::H: {
      int32_t r1 = field(v, 62, 59), g1 = (field(v, 58, 56) << 1) | field(v, 52, 52);
      int32_t b1 = (field(v, 51, 51) << 3) | field(v, 49, 47);
      int32_t r2 = field(v, 46, 43), g2 = field(v, 42, 39), b2 = field(v, 38, 35);
      // The order of the two colours carries the lowest distance bit, and equal colours count as
      // 1. With bits 34 and 32 at 1 and 0, d is 32 if ordered, else 23.
      int32_t ordered = ((r1 << 8) | (g1 << 4) | b1) >= ((r2 << 8) | (g2 << 4) | b2) ? 1 : 0;
      int32_t d = kDistance[(field(v, 34, 34) << 2) | (field(v, 32, 32) << 1) | ordered];
      int32_t index = msb * 2 + lsb;
      if (transparentAllowed && index == 2) return transparent;
      bool first = index < 2;
      int32_t offset = (index & 1) ? -d : d;
      return first ? rgb(extend(r1, 4) + offset, extend(g1, 4) + offset, extend(b1, 4) + offset)
                   : rgb(extend(r2, 4) + offset, extend(g2, 4) + offset, extend(b2, 4) + offset);
    }
    case ReferenceMode::Planar: {
      int32_t ro = extend(field(v, 62, 57), 6);
      int32_t go = extend((field(v, 56, 56) << 6) | field(v, 54, 49), 7);
      int32_t bo = extend((field(v, 48, 48) << 5) | (field(v, 44, 43) << 3) | field(v, 41, 39), 6);
      int32_t rh = extend((field(v, 38, 34) << 1) | field(v, 32, 32), 6);
      int32_t gh = extend(field(v, 31, 25), 7), bh = extend(field(v, 24, 19), 6);
      int32_t rv = extend(field(v, 18, 13), 6), gv = extend(field(v, 12, 6), 7), bv = extend(field(v, 5, 0), 6);
      // The h and v colours lie at x = 4 and y = 4, just outside the block. From o = 0, h = 255,
      // texel (3, 0) gets 191.25, rounded to 191.
      auto plane = [&](int32_t o, int32_t h, int32_t vv) {
        double value = (double(x) * (h - o) + double(y) * (vv - o)) / 4.0 + o;
        // Quarters are exact in a double. Halves round away from zero, which for negative values
        // makes no difference once rgb clamps them to 0.
        return int32_t(std::lround(value));
      };
      return rgb(plane(ro, rh, rv), plane(go, gh, gv), plane(bo, bh, bv));
    }
  }
  return transparent;
}

// Three-bit indices run down the columns from the top: texel (0, 0) is bits 47..45, texel (3, 3)
// bits 2..0.
int32_t eacIndexOf(uint64_t v, uint32_t x, uint32_t y) {
  uint32_t high = 47 - 3 * (x * 4 + y);
  return field(v, high, high - 2);
}

}  // namespace

ReferenceRgba decodeRgbTexel(const uint8_t block[8], uint32_t x, uint32_t y) { return decodeTexel(block, x, y, false); }

ReferenceRgba decodePunchthroughTexel(const uint8_t block[8], uint32_t x, uint32_t y) {
  return decodeTexel(block, x, y, true);
}

ReferenceMode rgbBlockMode(const uint8_t block[8], bool punchthrough) {
  uint64_t v = blockValue(block);
  // This must stay the same condition decodeTexel passes to modeOf, or the reported mode would
  // differ from the decoded one.
  return modeOf(v, punchthrough || field(v, 33, 33) != 0);
}

int32_t decodeEac11Texel(const uint8_t block[8], uint32_t x, uint32_t y, bool isSigned) {
  uint64_t v = blockValue(block);
  int32_t base = field(v, 63, 56);
  if (isSigned) {
    base = base >= 128 ? base - 256 : base;
    // -128 counts as -127, which keeps the signed range symmetric.
    base = base == -128 ? -127 : base;
  }
  int32_t multiplier = field(v, 55, 52);
  int32_t modifier = eacModifier(field(v, 51, 48), eacIndexOf(v, x, y));
  // A zero multiplier scales the modifier by 1/8 of the usual factor.
  int32_t scaled = multiplier == 0 ? modifier : modifier * multiplier * 8;
  // Only the unsigned form adds 4, half a base step. Base 100, multiplier 0 and modifier -3 give
  // 800 + 4 - 3 = 801.
  return isSigned ? clamp(base * 8 + scaled, -1023, 1023) : clamp(base * 8 + 4 + scaled, 0, 2047);
}

int32_t decodeEacAlphaTexel(const uint8_t block[8], uint32_t x, uint32_t y) {
  uint64_t v = blockValue(block);
  int32_t modifier = eacModifier(field(v, 51, 48), eacIndexOf(v, x, y));
  // Here a zero multiplier has no special case: every texel gets the base. Base 100, multiplier 2
  // and modifier -15 give 70.
  return clamp(field(v, 63, 56) + modifier * field(v, 55, 52), 0, 255);
}

}  // namespace qa::pixel::etc_reference
