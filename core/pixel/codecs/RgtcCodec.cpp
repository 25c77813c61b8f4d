// The RGTC block codecs. Each channel is an 8-byte part: the first end
// (byte 0), the second end (byte 1) and a 3-bit code per slot at bit
// 16 + 3s. When the first end is above the second the codes 2-7 are six
// steps between them; otherwise codes 2-5 are four steps, 6 the minimum
// and 7 the maximum of the format's range.
#include "core/pixel/codecs/RgtcCodec.h"

#include <cmath>
#include <cstring>

namespace qa::pixel {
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
  // Every slot tries the levels in order, all slots side by side and
  // without branches: which level is nearest is data, and the loop over
  // slots runs as vector operations.
  float best[kSlots];
  uint32_t index[kSlots];
  for (uint32_t s = 0; s < kSlots; ++s) {
    best[s] = 2.0f;
    index[s] = 0;
  }
  for (uint32_t k = 0; k < 8; ++k) {
    for (uint32_t s = 0; s < kSlots; ++s) {
      float distance = std::fabs(levels[k] - values[s]);
      bool closer = distance < best[s];
      best[s] = closer ? distance : best[s];
      index[s] = closer ? k : index[s];
    }
  }
  uint64_t indices = 0;
  for (uint32_t s = 0; s < kSlots; ++s)
    if (inMask(mask, s)) indices |= static_cast<uint64_t>(index[s]) << (3 * s);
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

// The eight levels of an unsigned part, by code.
void lerpRgtcUnsigned(uint8_t* levels, int32_t end0, int32_t end1) {
  levels[0] = static_cast<uint8_t>(end0);
  levels[1] = static_cast<uint8_t>(end1);
  if (end1 < end0) {
    for (int32_t w = 1; w < 7; ++w)
      levels[w + 1] = static_cast<uint8_t>((w * end1 + (7 - w) * end0 + 3) / 7);
    return;
  }
  for (int32_t w = 1; w < 5; ++w)
    levels[w + 1] = static_cast<uint8_t>((w * end1 + (5 - w) * end0 + 2) / 5);
  levels[6] = 0;
  levels[7] = 255;
}

// Rounds down, so that the bias added before it rounds to nearest for
// negative sums as well: a division that truncates toward zero would move
// negative steps up to 9/7 of a step toward zero. The sums of two signed
// ends stay above -128 x divisor, so the offset makes them non-negative.
int32_t floorDivide(int32_t numerator, int32_t divisor) {
  return (numerator + 128 * divisor) / divisor - 128;
}

// The eight levels of a signed part, by code, as two's-complement bytes.
// The ends choose the mode as stored; between them -128 counts as -127,
// the byte that stands for -1.0 as well.
void lerpRgtcSigned(uint8_t* levels, int32_t end0, int32_t end1) {
  levels[0] = static_cast<uint8_t>(end0);
  levels[1] = static_cast<uint8_t>(end1);
  bool eightLevels = end1 < end0;
  end0 = end0 < -127 ? -127 : end0;
  end1 = end1 < -127 ? -127 : end1;
  if (eightLevels) {
    for (int32_t w = 1; w < 7; ++w)
      levels[w + 1] = static_cast<uint8_t>(floorDivide(w * end1 + (7 - w) * end0 + 3, 7));
    return;
  }
  for (int32_t w = 1; w < 5; ++w)
    levels[w + 1] = static_cast<uint8_t>(floorDivide(w * end1 + (5 - w) * end0 + 2, 5));
  levels[6] = static_cast<uint8_t>(-128);
  levels[7] = 127;
}

void rgtcLevels(uint8_t* levels, const uint8_t* part, bool isSigned) {
  if (isSigned)
    lerpRgtcSigned(levels, static_cast<int8_t>(part[0]), static_cast<int8_t>(part[1]));
  else
    lerpRgtcUnsigned(levels, part[0], part[1]);
}

// The part's codes, slot 0's in the low three bits.
uint64_t rgtcCodes(const uint8_t* part) {
  uint64_t bits = 0;
  for (uint32_t i = 2; i < kPartBytes; ++i)
    bits |= static_cast<uint64_t>(part[i]) << (8 * (i - 2));
  return bits;
}

} // namespace

void encodeRgtcBlock(GlContext* context, uint8_t* destination, const BlockTexel* texels, const uint8_t* alpha,
                     uint32_t validMask, FormatId formatId) {
  if (!isRgtc(formatId)) return;
  RgtcLayout layout = layoutOf(formatId);
  uint32_t mask = validMask & 0xFFFFu;
  // Slots outside the image hold no defined texel: they are never read.
  float red[kSlots];
  float green[kSlots];
  for (uint32_t s = 0; s < kSlots; ++s) {
    red[s] = inMask(mask, s) ? texels[s].r : 0.0f;
    green[s] = inMask(mask, s) ? texels[s].g : 0.0f;
  }
  encodeRgtcChannel(destination, red, mask, layout.isSigned);
  if (layout.channels == 2) encodeRgtcChannel(destination + kPartBytes, green, mask, layout.isSigned);
}

void decodeRgtcBlock(uint8_t* rgba8, const uint8_t* block, FormatId formatId) {
  if (!isRgtc(formatId)) return;
  RgtcLayout layout = layoutOf(formatId);
  uint8_t red[8];
  uint8_t green[8] = {};
  rgtcLevels(red, block, layout.isSigned);
  uint64_t redCodes = rgtcCodes(block);
  uint64_t greenCodes = 0;
  if (layout.channels == 2) {
    rgtcLevels(green, block + kPartBytes, layout.isSigned);
    greenCodes = rgtcCodes(block + kPartBytes);
  }
  uint8_t alpha = layout.isSigned ? 127 : 255;
  for (uint32_t s = 0; s < kSlots; ++s) {
    const uint8_t texel[4] = {red[redCodes & 7], green[greenCodes & 7], 0, alpha};
    std::memcpy(rgba8 + 4 * s, texel, 4);
    redCodes >>= 3;
    greenCodes >>= 3;
  }
}

} // namespace qa::pixel
