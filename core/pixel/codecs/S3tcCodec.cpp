// The S3TC block codecs. A block with alpha keeps its alpha part in bytes
// 0-7 and its colour part in bytes 8-15; the DXT1 forms are the colour
// part alone. Colour parts hold two little-endian 5:6:5 words and a 2-bit
// code per slot at bit 32 + 2s; when the first word is not above the
// second, a DXT1 block is in its three-colour form, whose code 3 is
// transparent black.
#include "core/pixel/codecs/S3tcCodec.h"

#include "core/pixel/codecs/detail/ColorLineFit.h"

#include <cstring>

namespace qa::pixel {
namespace {

enum class S3tcAlpha : uint8_t {
  /// DXT1 without transparency: the colour part alone.
  None,
  /// DXT1 with transparency: the three-colour form marks transparent texels.
  PunchThrough,
  /// DXT3: a 4-bit alpha per slot.
  Explicit,
  /// DXT5: two alpha ends and a 3-bit code per slot.
  Interpolated,
};

constexpr S3tcAlpha kS3tcAlphaOf[] = {
    S3tcAlpha::None,         // 400 RGB DXT1
    S3tcAlpha::None,         // 401 sRGB DXT1
    S3tcAlpha::None,         // 402 RGB DXT1, unsigned normalised descriptor
    S3tcAlpha::PunchThrough, // 403 RGBA DXT1
    S3tcAlpha::Explicit,     // 404 RGBA DXT3
    S3tcAlpha::Interpolated, // 405 RGBA DXT5
    S3tcAlpha::PunchThrough, // 406 sRGB alpha DXT1
    S3tcAlpha::Explicit,     // 407 sRGB alpha DXT3
    S3tcAlpha::Interpolated, // 408 sRGB alpha DXT5
};

constexpr FormatId kFirstS3tcFormatId = 400;
constexpr FormatId kLastS3tcFormatId = 408;
constexpr uint32_t kSlots = 16;
constexpr uint8_t kOpaqueThreshold = 128;
constexpr uint32_t kOutsideColorCode = 3;

bool inMask(uint32_t mask, uint32_t slot) { return (mask >> slot & 1u) != 0; }

bool isS3tc(FormatId formatId) { return formatId >= kFirstS3tcFormatId && formatId <= kLastS3tcFormatId; }

S3tcAlpha alphaOf(FormatId formatId) { return kS3tcAlphaOf[formatId - kFirstS3tcFormatId]; }

void storeLittleEndian(uint8_t* bytes, uint64_t value, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t loadLittleEndian(const uint8_t* bytes, uint32_t count) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < count; ++i)
    value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}

void writeColorPart(uint8_t* destination, uint16_t color0, uint16_t color1, uint32_t codes) {
  storeLittleEndian(destination, color0, 2);
  storeLittleEndian(destination + 2, color1, 2);
  storeLittleEndian(destination + 4, codes, 4);
}

// Both words 0 and every code 3: three-colour form, every texel
// transparent black.
void writeTransparentColorPart(uint8_t* destination) { writeColorPart(destination, 0, 0, 0xFFFFFFFFu); }

void writeFourColorPart(uint8_t* destination, const BlockTexel* texels, uint32_t mask) {
  if (!mask) {
    writeTransparentColorPart(destination);
    return;
  }
  // Codes by level 0 (low end) to 3 (high end), for each order of the words.
  static constexpr uint8_t kHighFirstCodes[4] = {1, 3, 2, 0};
  static constexpr uint8_t kLowFirstCodes[4] = {0, 2, 3, 1};
  ColorLineFit fit = fitColorLine(texels, mask, 4);
  bool highFirst = fit.highWord > fit.lowWord;
  const uint8_t* codeOfLevel = highFirst ? kHighFirstCodes : kLowFirstCodes;
  uint32_t codes = 0;
  for (uint32_t s = 0; s < kSlots; ++s) {
    uint32_t code = inMask(mask, s) ? codeOfLevel[fit.levels[s]] : kOutsideColorCode;
    codes |= code << (2 * s);
  }
  writeColorPart(destination, highFirst ? fit.highWord : fit.lowWord, highFirst ? fit.lowWord : fit.highWord,
                 codes);
}

// The words in three-colour order (first not above second); every slot
// outside opaqueMask gets the transparent code.
void writeThreeColorPart(uint8_t* destination, const BlockTexel* texels, uint32_t opaqueMask) {
  static constexpr uint8_t kLowFirstCodes[3] = {0, 2, 1};
  static constexpr uint8_t kHighFirstCodes[3] = {1, 2, 0};
  ColorLineFit fit = fitColorLine(texels, opaqueMask, 3);
  bool lowFirst = fit.lowWord <= fit.highWord;
  const uint8_t* codeOfLevel = lowFirst ? kLowFirstCodes : kHighFirstCodes;
  uint32_t codes = 0;
  for (uint32_t s = 0; s < kSlots; ++s) {
    uint32_t code = inMask(opaqueMask, s) ? codeOfLevel[fit.levels[s]] : kOutsideColorCode;
    codes |= code << (2 * s);
  }
  writeColorPart(destination, lowFirst ? fit.lowWord : fit.highWord, lowFirst ? fit.highWord : fit.lowWord,
                 codes);
}

void writePunchThroughPart(uint8_t* destination, const BlockTexel* texels, const uint8_t* alpha,
                           uint32_t mask) {
  uint32_t opaqueMask = 0;
  for (uint32_t s = 0; s < kSlots; ++s)
    if (inMask(mask, s) && alpha[s] >= kOpaqueThreshold) opaqueMask |= 1u << s;
  if (opaqueMask == mask)
    writeFourColorPart(destination, texels, mask);
  else if (!opaqueMask)
    writeTransparentColorPart(destination);
  else
    writeThreeColorPart(destination, texels, opaqueMask);
}

// Slots outside the image repeat the first texel's nibble, so that the
// block does not depend on whatever the caller left there.
void writeExplicitAlpha(uint8_t* destination, const uint8_t* alpha, uint32_t mask) {
  if (!alpha || !mask) {
    std::memset(destination, 0xFF, 8);
    return;
  }
  uint8_t fill = alpha[__builtin_ctz(mask)];
  uint64_t nibbles = 0;
  for (uint32_t s = 0; s < kSlots; ++s) {
    uint8_t a = inMask(mask, s) ? alpha[s] : fill;
    nibbles |= static_cast<uint64_t>(a >> 4) << (4 * s);
  }
  storeLittleEndian(destination, nibbles, 8);
}

void writeInterpolatedAlpha(uint8_t* destination, const uint8_t* alpha, uint32_t mask) {
  if (!alpha) {
    std::memset(destination, 0xFF, 8);
    return;
  }
  uint32_t high = 0;
  uint32_t low = 255;
  for (uint32_t s = 0; s < kSlots; ++s) {
    if (!inMask(mask, s)) continue;
    high = alpha[s] > high ? alpha[s] : high;
    low = alpha[s] < low ? alpha[s] : low;
  }
  uint64_t part = static_cast<uint64_t>(high) | static_cast<uint64_t>(low) << 8;
  if (high == low) {
    storeLittleEndian(destination, part, 8);
    return;
  }
  // The code of the t-th of the eight levels from the first end (high) to
  // the second (low): codes 0 and 1 are the ends, 2-7 the steps between.
  static constexpr uint8_t kCodeOfStep[8] = {0, 2, 3, 4, 5, 6, 7, 1};
  uint32_t range = high - low;
  for (uint32_t s = 0; s < kSlots; ++s) {
    if (!inMask(mask, s)) continue;
    uint32_t step = (14 * (high - alpha[s]) + range) / (2 * range);
    part |= static_cast<uint64_t>(kCodeOfStep[step]) << (16 + 3 * s);
  }
  storeLittleEndian(destination, part, 8);
}

struct Rgb8 {
  uint32_t r, g, b;
};

Rgb8 expandRgb565(uint32_t word) {
  return {((word >> 11) * 33) >> 2, (((word >> 5) & 0x3F) * 65) >> 4, ((word & 0x1F) * 33) >> 2};
}

void setTexel(uint8_t* texel, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  texel[0] = static_cast<uint8_t>(r);
  texel[1] = static_cast<uint8_t>(g);
  texel[2] = static_cast<uint8_t>(b);
  texel[3] = static_cast<uint8_t>(a);
}

void decodeS3tcColorBlock(uint8_t* rgba8, const uint8_t* part, bool threeColorAllowed) {
  uint32_t word0 = static_cast<uint32_t>(loadLittleEndian(part, 2));
  uint32_t word1 = static_cast<uint32_t>(loadLittleEndian(part + 2, 2));
  uint32_t codes = static_cast<uint32_t>(loadLittleEndian(part + 4, 4));
  Rgb8 c0 = expandRgb565(word0);
  Rgb8 c1 = expandRgb565(word1);
  uint8_t palette[4][4];
  setTexel(palette[0], c0.r, c0.g, c0.b, 255);
  setTexel(palette[1], c1.r, c1.g, c1.b, 255);
  if (!threeColorAllowed || word0 > word1) {
    setTexel(palette[2], (2 * c0.r + c1.r + 1) / 3, (2 * c0.g + c1.g + 1) / 3, (2 * c0.b + c1.b + 1) / 3, 255);
    setTexel(palette[3], (c0.r + 2 * c1.r + 1) / 3, (c0.g + 2 * c1.g + 1) / 3, (c0.b + 2 * c1.b + 1) / 3, 255);
  } else {
    setTexel(palette[2], (c0.r + c1.r + 1) >> 1, (c0.g + c1.g + 1) >> 1, (c0.b + c1.b + 1) >> 1, 255);
    setTexel(palette[3], 0, 0, 0, 0);
  }
  for (uint32_t s = 0; s < kSlots; ++s)
    std::memcpy(rgba8 + 4 * s, palette[codes >> (2 * s) & 3], 4);
}

void decodeS3tcExplicitAlpha(uint8_t* rgba8, const uint8_t* part) {
  uint64_t nibbles = loadLittleEndian(part, 8);
  for (uint32_t s = 0; s < kSlots; ++s)
    rgba8[4 * s + 3] = static_cast<uint8_t>((nibbles >> (4 * s) & 0xF) * 17);
}

void decodeS3tcInterpolatedAlpha(uint8_t* rgba8, const uint8_t* part) {
  uint64_t bits = loadLittleEndian(part, 8);
  uint32_t a0 = part[0];
  uint32_t a1 = part[1];
  uint8_t levels[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
  if (a0 > a1) {
    for (uint32_t c = 2; c < 8; ++c)
      levels[c] = static_cast<uint8_t>(((8 - c) * a0 + (c - 1) * a1 + 3) / 7);
  } else {
    for (uint32_t c = 2; c < 6; ++c)
      levels[c] = static_cast<uint8_t>(((6 - c) * a0 + (c - 1) * a1 + 2) / 5);
    levels[6] = 0;
    levels[7] = 255;
  }
  for (uint32_t s = 0; s < kSlots; ++s)
    rgba8[4 * s + 3] = levels[bits >> (16 + 3 * s) & 7];
}

} // namespace

void encodeS3tcBlock(GlContext* context, uint8_t* destination, const BlockTexel* texels, const uint8_t* alpha,
                     uint32_t validMask, FormatId formatId) {
  if (!isS3tc(formatId)) return;
  uint32_t mask = validMask & 0xFFFFu;
  switch (alphaOf(formatId)) {
  case S3tcAlpha::None:
    writeFourColorPart(destination, texels, mask);
    return;
  case S3tcAlpha::PunchThrough:
    if (alpha)
      writePunchThroughPart(destination, texels, alpha, mask);
    else
      writeFourColorPart(destination, texels, mask);
    return;
  case S3tcAlpha::Explicit:
    writeExplicitAlpha(destination, alpha, mask);
    writeFourColorPart(destination + 8, texels, mask);
    return;
  case S3tcAlpha::Interpolated:
    writeInterpolatedAlpha(destination, alpha, mask);
    writeFourColorPart(destination + 8, texels, mask);
    return;
  }
}

void decodeS3tcBlock(uint8_t* rgba8, const uint8_t* block, FormatId formatId) {
  if (!isS3tc(formatId)) return;
  switch (alphaOf(formatId)) {
  case S3tcAlpha::None:
  case S3tcAlpha::PunchThrough:
    decodeS3tcColorBlock(rgba8, block, true);
    return;
  case S3tcAlpha::Explicit:
    decodeS3tcColorBlock(rgba8, block + 8, false);
    decodeS3tcExplicitAlpha(rgba8, block);
    return;
  case S3tcAlpha::Interpolated:
    decodeS3tcColorBlock(rgba8, block + 8, false);
    decodeS3tcInterpolatedAlpha(rgba8, block);
    return;
  }
}

} // namespace qa::pixel
