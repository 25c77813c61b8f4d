// The RGTC block codecs. Each channel is an 8-byte part: the first end
// (byte 0), the second end (byte 1) and a 3-bit code per slot at bit
// 16 + 3s. When the first end is above the second the codes 2-7 are six
// steps between them; otherwise codes 2-5 are four steps, 6 the minimum
// and 7 the maximum of the format's range.
#include "core/pixel/codecs/RgtcCodec.h"

#include <cmath>

namespace qa {
namespace {

constexpr uint32_t kSlots = 16;
constexpr uint32_t kPartBytes = 8;

struct RgtcLayout {
  bool isSigned;
  uint32_t channels;
};

constexpr FormatId kFirstRgtcFormatId = 411;
constexpr FormatId kLastRgtcFormatId = 414;

constexpr RgtcLayout kRgtcLayoutOf[] = {
    {false, 1}, // 411 red
    {true, 1},  // 412 signed red
    {false, 2}, // 413 red-green
    {true, 2},  // 414 signed red-green
};

bool inMask(uint32_t mask, uint32_t slot) { return (mask >> slot & 1u) != 0; }

bool isRgtc(FormatId formatId) { return formatId >= kFirstRgtcFormatId && formatId <= kLastRgtcFormatId; }

RgtcLayout layoutOf(FormatId formatId) { return kRgtcLayoutOf[formatId - kFirstRgtcFormatId]; }

// The stored end of a value: v x 255 (unsigned) or v x 127 (signed),
// rounded to nearest with ties to even, saturated. A NaN saturates high.
int32_t quantiseEnd(float v, bool isSigned) {
  if (isSigned) {
    if (v < -1.0f) return -127;
    return v < 1.0f ? static_cast<int32_t>(std::lrint(v * 127.0f)) : 127;
  }
  if (v < 0.0f) return 0;
  return v < 1.0f ? static_cast<int32_t>(std::lrint(v * 255.0f)) : 255;
}

// The indices of the valid texels: the nearest of the eight levels when
// the stored ends put the decoder in its eight-level mode; index 0 (the
// first end) for every texel when the stored ends are equal, since the
// decoder then reads the other mode, whose steps are not the ones an
// unquantised spread would choose among.
uint64_t selectRgtcIndices(const float* values, uint32_t mask, float high, float low, bool eightLevels) {
  if (!eightLevels) return 0;
  float levels[8] = {high, low};
  for (uint32_t k = 2; k < 8; ++k)
    levels[k] = (static_cast<float>(8 - k) * high + static_cast<float>(k - 1) * low) / 7.0f;
  uint64_t indices = 0;
  for (uint32_t s = 0; s < kSlots; ++s) {
    if (!inMask(mask, s)) continue;
    float best = 2.0f;
    uint32_t index = 0;
    for (uint32_t k = 0; k < 8; ++k) {
      float distance = std::fabs(levels[k] - values[s]);
      if (distance < best) {
        best = distance;
        index = k;
      }
    }
    indices |= static_cast<uint64_t>(index) << (3 * s);
  }
  return indices;
}

void encodeRgtcChannel(uint8_t* part, const float* values, uint32_t mask, bool isSigned) {
  float high = isSigned ? -128.0f : 0.0f;
  float low = isSigned ? 127.0f : 1.0f;
  for (uint32_t s = 0; s < kSlots; ++s) {
    if (!inMask(mask, s)) continue;
    high = values[s] > high ? values[s] : high;
    low = values[s] < low ? values[s] : low;
  }
  int32_t end0 = quantiseEnd(high, isSigned);
  int32_t end1 = quantiseEnd(low, isSigned);
  uint64_t indices = selectRgtcIndices(values, mask, high, low, end1 < end0);
  uint64_t bits = static_cast<uint64_t>(static_cast<uint8_t>(end0)) |
                  static_cast<uint64_t>(static_cast<uint8_t>(end1)) << 8 | indices << 16;
  for (uint32_t i = 0; i < kPartBytes; ++i)
    part[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t lerpRgtcUnsigned(int32_t end0, int32_t end1, uint32_t code) {
  int32_t w = static_cast<int32_t>(code) - 1;
  if (end1 < end0) return (w * end1 + (7 - w) * end0 + 3) / 7;
  if (code == 6) return 0;
  if (code == 7) return 255;
  return (w * end1 + (5 - w) * end0 + 2) / 5;
}

// Rounds down, so that the bias added before it rounds to nearest for
// negative sums as well: a division that truncates toward zero would move
// negative steps up to 9/7 of a step toward zero.
int32_t floorDivide(int32_t numerator, int32_t divisor) {
  int32_t quotient = numerator / divisor;
  return quotient * divisor > numerator ? quotient - 1 : quotient;
}

// The ends choose the mode as stored; between them -128 counts as -127,
// the byte that stands for -1.0 as well.
int32_t lerpRgtcSigned(int32_t end0, int32_t end1, uint32_t code) {
  int32_t w = static_cast<int32_t>(code) - 1;
  bool eightLevels = end1 < end0;
  end0 = end0 < -127 ? -127 : end0;
  end1 = end1 < -127 ? -127 : end1;
  if (eightLevels) return floorDivide(w * end1 + (7 - w) * end0 + 3, 7);
  if (code == 6) return -128;
  if (code == 7) return 127;
  return floorDivide(w * end1 + (5 - w) * end0 + 2, 5);
}

// The channel's value per slot, as the byte the RGBA8 texel holds.
void decodeRgtcChannel(uint8_t* values, const uint8_t* part, bool isSigned) {
  int32_t end0 = isSigned ? static_cast<int8_t>(part[0]) : part[0];
  int32_t end1 = isSigned ? static_cast<int8_t>(part[1]) : part[1];
  uint8_t levels[8] = {part[0], part[1]};
  for (uint32_t c = 2; c < 8; ++c)
    levels[c] = static_cast<uint8_t>(isSigned ? lerpRgtcSigned(end0, end1, c) : lerpRgtcUnsigned(end0, end1, c));
  uint64_t bits = 0;
  for (uint32_t i = 0; i < kPartBytes; ++i)
    bits |= static_cast<uint64_t>(part[i]) << (8 * i);
  for (uint32_t s = 0; s < kSlots; ++s)
    values[s] = levels[bits >> (16 + 3 * s) & 7];
}

} // namespace

void encodeRgtcBlock(GlContext* context, uint8_t* destination, const BlockTexel* texels, const uint8_t* alpha,
                     uint32_t validMask, FormatId formatId) {
  if (!isRgtc(formatId)) return;
  RgtcLayout layout = layoutOf(formatId);
  float red[kSlots];
  float green[kSlots];
  for (uint32_t s = 0; s < kSlots; ++s) {
    red[s] = texels[s].r;
    green[s] = texels[s].g;
  }
  uint32_t mask = validMask & 0xFFFFu;
  encodeRgtcChannel(destination, red, mask, layout.isSigned);
  if (layout.channels == 2) encodeRgtcChannel(destination + kPartBytes, green, mask, layout.isSigned);
}

void decodeRgtcBlock(uint8_t* rgba8, const uint8_t* block, FormatId formatId) {
  if (!isRgtc(formatId)) return;
  RgtcLayout layout = layoutOf(formatId);
  uint8_t red[kSlots];
  uint8_t green[kSlots] = {};
  decodeRgtcChannel(red, block, layout.isSigned);
  if (layout.channels == 2) decodeRgtcChannel(green, block + kPartBytes, layout.isSigned);
  uint8_t alpha = layout.isSigned ? 127 : 255;
  for (uint32_t s = 0; s < kSlots; ++s) {
    rgba8[4 * s] = red[s];
    rgba8[4 * s + 1] = green[s];
    rgba8[4 * s + 2] = 0;
    rgba8[4 * s + 3] = alpha;
  }
}

} // namespace qa
