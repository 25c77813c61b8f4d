// Decoding of the ETC1, ETC2 and EAC block formats. Each block first works
// out its (at most eight) candidate texel values, then writes its sixteen
// texels straight into the output by their pixel indices.
#include "core/pixel/codecs/EtcDecoder.h"

#include <GL/glcorearb.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace qa::pixel {
namespace {

/// The ETC modifier rows, by table index, in the order large negative,
/// small negative, small positive, large positive.
constexpr int16_t kEtcModifiers[8][4] = {
    {-8, -2, 2, 8},       {-17, -5, 5, 17},     {-29, -9, 9, 29},     {-42, -13, 13, 42},
    {-60, -18, 18, 60},   {-80, -24, 24, 80},   {-106, -33, 33, 106}, {-183, -47, 47, 183},
};

/// The modifier column of a 2-bit pixel index (MSB, LSB): 00 small positive,
/// 01 large positive, 10 small negative, 11 large negative.
constexpr uint8_t kEtcModifierColumn[4] = {2, 3, 1, 0};

/// The T and H mode distances.
constexpr int16_t kEtc2Distances[8] = {3, 6, 11, 16, 23, 32, 41, 64};

/// The EAC modifier rows, by table index and 3-bit texel index.
constexpr int8_t kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8},
};

/// The 8-bit alpha products modifier x multiplier, indexed by an alpha
/// block's second byte (multiplier in the high nibble, table row in the low)
/// and the texel's 3-bit index, so that no texel multiplies.
using EacAlphaProducts = std::array<std::array<int16_t, 8>, 256>;

constexpr EacAlphaProducts buildEacAlphaProducts() {
  EacAlphaProducts products{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    for (uint32_t index = 0; index < 8; ++index) {
      products[byte][index] = int16_t(kEacModifiers[byte & 15][index] * int32_t(byte >> 4));
    }
  }
  return products;
}

constexpr EacAlphaProducts kEacAlphaProducts = buildEacAlphaProducts();

/// Whether a texel's alpha is written, and whether the pixel index 10
/// means transparent black.
enum class AlphaKind : uint8_t {
  /// Three bytes written; byte 3 (if any) is left alone.
  None,
  /// Four bytes written, alpha 255.
  Opaque,
  /// Four bytes written; index 10 gives 0, 0, 0, 0, the rest alpha 255.
  Punchthrough,
};

/// One candidate texel value: R, G, B, A.
using Paint = std::array<uint8_t, 4>;

struct EtcBlockWords {
  uint32_t high;
  uint32_t low;
};

EtcBlockWords readBlockWords(const uint8_t* block) {
  auto word = [](const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  };
  return {word(block), word(block + 4)};
}

uint8_t clampByte(int32_t value) {
  return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

uint32_t bits(uint32_t word, uint32_t lowBit, uint32_t count) {
  return (word >> lowBit) & ((1u << count) - 1u);
}

int32_t expand4(uint32_t value) { return int32_t(value * 17); }
int32_t expand5(uint32_t value) { return int32_t((value << 3) | (value >> 2)); }
int32_t expand6(uint32_t value) { return int32_t((value << 2) | (value >> 4)); }
int32_t expand7(uint32_t value) { return int32_t((value << 1) | (value >> 6)); }

/// The 5-bit base of a differential channel byte and the signed 3-bit
/// delta below it.
uint32_t differentialBase(uint32_t field) { return field >> 3; }
int32_t differentialDelta(uint32_t field) { return int32_t(field & 7) - ((field & 4) ? 8 : 0); }

Paint offsetPaint(const int32_t rgb[3], int32_t offset) {
  return {clampByte(rgb[0] + offset), clampByte(rgb[1] + offset), clampByte(rgb[2] + offset), 255};
}

template <AlphaKind alpha>
void storeTexel(uint8_t* texel, const Paint& paint) {
  texel[0] = paint[0];
  texel[1] = paint[1];
  texel[2] = paint[2];
  if constexpr (alpha != AlphaKind::None) {
    texel[3] = paint[3];
  }
}

struct BlockTarget {
  uint8_t* image;
  uint32_t rowTexels;
  uint32_t x;
  uint32_t y;
  uint32_t bytesPerTexel;

  /// The block's first texel in row ty.
  uint8_t* row(uint32_t ty) const { return image + (uint64_t(y + ty) * rowTexels + x) * bytesPerTexel; }
};

/// Calls store(texel, tx, ty, pixel index) for the sixteen texels in index
/// order, column by column. Texel (x, y) takes bit x x 4 + y of the index
/// word's high half (MSB) and of its low half (LSB).
template <typename Store>
void forEachIndexedTexel(const BlockTarget& target, uint32_t low, Store store) {
  uint32_t msb = low >> 16;
  uint32_t lsb = low;
  uint64_t rowBytes = uint64_t(target.rowTexels) * target.bytesPerTexel;
  uint8_t* column = target.row(0);
  for (uint32_t tx = 0; tx < 4; ++tx, column += target.bytesPerTexel) {
    uint8_t* texel = column;
    for (uint32_t ty = 0; ty < 4; ++ty, texel += rowBytes, msb >>= 1, lsb >>= 1) {
      store(texel, tx, ty, ((msb & 1u) << 1) | (lsb & 1u));
    }
  }
}

/// Writes every texel from one set of four paints chosen by pixel index.
template <AlphaKind alpha>
void storeIndexedPaints(const BlockTarget& target, uint32_t low, const Paint paints[4]) {
  forEachIndexedTexel(target, low, [&](uint8_t* texel, uint32_t, uint32_t, uint32_t index) {
    storeTexel<alpha>(texel, paints[index]);
  });
}

/// Transparent index 10 for punch-through blocks whose opaque bit is clear.
template <AlphaKind alpha>
void applyPunchthroughIndex(Paint paints[4]) {
  if constexpr (alpha == AlphaKind::Punchthrough) {
    paints[2] = Paint{0, 0, 0, 0};
  }
}

/// The four paints of a sub-block: base colour plus the row's modifiers.
/// With punch-through transparency, index 00 is the base colour itself and
/// index 10 is transparent black.
template <AlphaKind alpha>
void buildSubBlockPaints(const int32_t base[3], uint32_t tableIndex, Paint paints[4]) {
  const int16_t* row = kEtcModifiers[tableIndex];
  for (uint32_t index = 0; index < 4; ++index) {
    paints[index] = offsetPaint(base, row[kEtcModifierColumn[index]]);
  }
  if constexpr (alpha == AlphaKind::Punchthrough) {
    paints[0] = offsetPaint(base, 0);
  }
  applyPunchthroughIndex<alpha>(paints);
}

/// Individual (two 4-bit colours) and differential (5-bit base with a
/// 3-bit signed delta) modes, with 2 x 4 or, flipped, 4 x 2 sub-blocks.
template <AlphaKind alpha>
void decodeEtcColorBlock(EtcBlockWords words, const BlockTarget& target, bool differential) {
  int32_t colors[2][3];
  for (uint32_t channel = 0; channel < 3; ++channel) {
    uint32_t field = bits(words.high, 24 - 8 * channel, 8);
    if (differential) {
      uint32_t base = differentialBase(field);
      colors[0][channel] = expand5(base);
      colors[1][channel] = expand5(uint32_t(int32_t(base) + differentialDelta(field)) & 31);
    } else {
      colors[0][channel] = expand4(field >> 4);
      colors[1][channel] = expand4(field & 15);
    }
  }
  Paint paints[2][4];
  buildSubBlockPaints<alpha>(colors[0], bits(words.high, 5, 3), paints[0]);
  buildSubBlockPaints<alpha>(colors[1], bits(words.high, 2, 3), paints[1]);
  bool flip = (words.high & 1u) != 0;
  forEachIndexedTexel(target, words.low, [&](uint8_t* texel, uint32_t tx, uint32_t ty, uint32_t index) {
    storeTexel<alpha>(texel, paints[flip ? ty >> 1 : tx >> 1][index]);
  });
}

/// T mode: colour 1 and colour 2 +d, 2, -d.
template <AlphaKind alpha>
void decodeEtc2TBlock(EtcBlockWords words, const BlockTarget& target) {
  uint32_t h = words.high;
  int32_t color1[3] = {expand4((bits(h, 27, 2) << 2) | bits(h, 24, 2)), expand4(bits(h, 20, 4)),
                       expand4(bits(h, 16, 4))};
  int32_t color2[3] = {expand4(bits(h, 12, 4)), expand4(bits(h, 8, 4)), expand4(bits(h, 4, 4))};
  int32_t distance = kEtc2Distances[(bits(h, 2, 2) << 1) | bits(h, 0, 1)];
  Paint paints[4] = {offsetPaint(color1, 0), offsetPaint(color2, distance), offsetPaint(color2, 0),
                     offsetPaint(color2, -distance)};
  applyPunchthroughIndex<alpha>(paints);
  storeIndexedPaints<alpha>(target, words.low, paints);
}

/// The two H mode colours as 4-bit channels and the distance index, whose
/// lowest bit is not stored: it is 1 when colour 1 is at least colour 2
/// compared as 12-bit R:G:B values.
struct Etc2HModeColors {
  uint32_t color1[3];
  uint32_t color2[3];
  uint32_t distanceIndex;
};

Etc2HModeColors buildEtc2HModeColors(uint32_t h) {
  Etc2HModeColors colors{};
  colors.color1[0] = bits(h, 27, 4);
  colors.color1[1] = (bits(h, 24, 3) << 1) | bits(h, 20, 1);
  colors.color1[2] = (bits(h, 19, 1) << 3) | bits(h, 15, 3);
  colors.color2[0] = bits(h, 11, 4);
  colors.color2[1] = bits(h, 7, 4);
  colors.color2[2] = bits(h, 3, 4);
  auto packed = [](const uint32_t c[3]) { return (c[0] << 8) | (c[1] << 4) | c[2]; };
  uint32_t ordered = packed(colors.color1) >= packed(colors.color2) ? 1u : 0u;
  colors.distanceIndex = (bits(h, 2, 1) << 2) | (bits(h, 0, 1) << 1) | ordered;
  return colors;
}

/// H mode: colour 1 +d, -d and colour 2 +d, -d.
template <AlphaKind alpha>
void decodeEtc2HBlock(EtcBlockWords words, const BlockTarget& target) {
  Etc2HModeColors colors = buildEtc2HModeColors(words.high);
  int32_t color1[3];
  int32_t color2[3];
  for (uint32_t channel = 0; channel < 3; ++channel) {
    color1[channel] = expand4(colors.color1[channel]);
    color2[channel] = expand4(colors.color2[channel]);
  }
  int32_t distance = kEtc2Distances[colors.distanceIndex];
  Paint paints[4] = {offsetPaint(color1, distance), offsetPaint(color1, -distance), offsetPaint(color2, distance),
                     offsetPaint(color2, -distance)};
  applyPunchthroughIndex<alpha>(paints);
  storeIndexedPaints<alpha>(target, words.low, paints);
}

/// The planar mode's origin, horizontal and vertical colours, expanded to
/// 8 bits per channel: {RO, GO, BO}, {RH, GH, BH}, {RV, GV, BV}.
struct Etc2PlanarColors {
  int32_t origin[3];
  int32_t horizontal[3];
  int32_t vertical[3];
};

Etc2PlanarColors unpackEtc2PlanarBits(EtcBlockWords words) {
  uint32_t h = words.high;
  uint32_t l = words.low;
  Etc2PlanarColors colors{};
  colors.origin[0] = expand6(bits(h, 25, 6));
  colors.origin[1] = expand7((bits(h, 24, 1) << 6) | bits(h, 17, 6));
  colors.origin[2] = expand6((bits(h, 16, 1) << 5) | (bits(h, 11, 2) << 3) | bits(h, 7, 3));
  colors.horizontal[0] = expand6((bits(h, 2, 5) << 1) | bits(h, 0, 1));
  colors.horizontal[1] = expand7(bits(l, 25, 7));
  colors.horizontal[2] = expand6(bits(l, 19, 6));
  colors.vertical[0] = expand6(bits(l, 13, 6));
  colors.vertical[1] = expand7(bits(l, 6, 7));
  colors.vertical[2] = expand6(bits(l, 0, 6));
  return colors;
}

/// Planar mode: every texel interpolated from three colours; always opaque.
template <AlphaKind alpha>
void decodeEtc2PlanarBlock(EtcBlockWords words, const BlockTarget& target) {
  Etc2PlanarColors c = unpackEtc2PlanarBits(words);
  constexpr AlphaKind written = alpha == AlphaKind::None ? AlphaKind::None : AlphaKind::Opaque;
  for (uint32_t ty = 0; ty < 4; ++ty) {
    uint8_t* texel = target.row(ty);
    for (uint32_t tx = 0; tx < 4; ++tx, texel += target.bytesPerTexel) {
      Paint paint{0, 0, 0, 255};
      for (uint32_t channel = 0; channel < 3; ++channel) {
        int32_t o = c.origin[channel];
        int32_t value = int32_t(tx) * (c.horizontal[channel] - o) + int32_t(ty) * (c.vertical[channel] - o) + 4 * o + 2;
        paint[channel] = clampByte(value >> 2);
      }
      storeTexel<written>(texel, paint);
    }
  }
}

/// Chooses a block's mode: individual when it is not differential, else by
/// the sums base + delta: red out of 0..31 gives T, else green H, else
/// blue planar, else the differential mode.
template <AlphaKind alpha>
void decodeEtc2Block(EtcBlockWords words, const BlockTarget& target, bool differential) {
  if (!differential) {
    decodeEtcColorBlock<alpha>(words, target, false);
    return;
  }
  auto sum = [&](uint32_t channel) {
    uint32_t field = bits(words.high, 24 - 8 * channel, 8);
    return int32_t(differentialBase(field)) + differentialDelta(field);
  };
  auto outside = [](int32_t value) { return value < 0 || value > 31; };
  if (outside(sum(0))) {
    decodeEtc2TBlock<alpha>(words, target);
  } else if (outside(sum(1))) {
    decodeEtc2HBlock<alpha>(words, target);
  } else if (outside(sum(2))) {
    decodeEtc2PlanarBlock<alpha>(words, target);
  } else {
    decodeEtcColorBlock<alpha>(words, target, true);
  }
}

}  // namespace

void decodeEtc2RgbBlock(const uint8_t block[8], uint8_t* image, uint32_t rowTexels, uint32_t x, uint32_t y,
                        uint32_t bytesPerTexel) {
  EtcBlockWords words = readBlockWords(block);
  decodeEtc2Block<AlphaKind::None>(words, {image, rowTexels, x, y, bytesPerTexel}, (words.high & 2u) != 0);
}

void decodeEtc2PunchthroughBlock(const uint8_t block[8], uint8_t* image, uint32_t rowTexels, uint32_t x,
                                 uint32_t y, uint32_t bytesPerTexel) {
  // There is no individual mode: the differential bit says whether the
  // block is opaque, and every block is read as differential.
  EtcBlockWords words = readBlockWords(block);
  BlockTarget target{image, rowTexels, x, y, bytesPerTexel};
  if ((words.high & 2u) != 0) {
    decodeEtc2Block<AlphaKind::Opaque>(words, target, true);
  } else {
    decodeEtc2Block<AlphaKind::Punchthrough>(words, target, true);
  }
}

namespace {

/// The 48 bits of an EAC block's 3-bit texel indices, first texel highest.
uint64_t eacIndexBits(const uint8_t* block) {
  uint64_t value = 0;
  for (uint32_t i = 2; i < 8; ++i) {
    value = (value << 8) | block[i];
  }
  return value;
}

/// Calls store(texel, 3-bit index) for the sixteen texels of an EAC block in
/// index order, column by column like the ETC pixel indices.
template <typename Store>
void forEachEacTexel(const BlockTarget& target, const uint8_t* block, Store store) {
  uint64_t indexBits = eacIndexBits(block);
  uint64_t rowBytes = uint64_t(target.rowTexels) * target.bytesPerTexel;
  uint8_t* column = target.row(0);
  for (uint32_t tx = 0; tx < 4; ++tx, column += target.bytesPerTexel) {
    uint8_t* texel = column;
    for (uint32_t ty = 0; ty < 4; ++ty, texel += rowBytes, indexBits <<= 3) {
      store(texel, uint32_t(indexBits >> 45) & 7u);
    }
  }
}

uint16_t eacUnsignedValue(int32_t base, int32_t modifier, int32_t multiplier) {
  int32_t scaled = multiplier != 0 ? modifier * multiplier * 8 : modifier;
  int32_t value = base * 8 + 4 + scaled;
  value = value < 0 ? 0 : value > 2047 ? 2047 : value;
  return uint16_t((value << 5) | (value >> 6));
}

int16_t eacSignedValue(int32_t base, int32_t modifier, int32_t multiplier) {
  int32_t scaled = multiplier != 0 ? modifier * multiplier * 8 : modifier;
  int32_t value = base * 8 + scaled;
  if (value >= 1024) {
    return 32767;
  }
  if (value < -1023) {
    return -32767;
  }
  int32_t magnitude = value < 0 ? -value : value;
  int32_t extended = magnitude * 32 + (magnitude >> 5);
  return int16_t(value < 0 ? -extended : extended);
}

}  // namespace

void decodeEacBlock(const uint8_t block[8], uint8_t* image, uint32_t rowTexels, uint32_t x, uint32_t y,
                    uint32_t bytesPerTexel, uint32_t channelOffset, bool isSigned) {
  int32_t base = isSigned ? int32_t(int8_t(block[0])) : int32_t(block[0]);
  if (base == -128) {
    base = -127;
  }
  int32_t multiplier = block[1] >> 4;
  const int8_t* row = kEacModifiers[block[1] & 15];
  uint16_t values[8];
  for (uint32_t index = 0; index < 8; ++index) {
    values[index] = isSigned ? uint16_t(eacSignedValue(base, row[index], multiplier))
                             : eacUnsignedValue(base, row[index], multiplier);
  }
  forEachEacTexel({image, rowTexels, x, y, bytesPerTexel}, block,
                  [&](uint8_t* texel, uint32_t index) { std::memcpy(texel + channelOffset, &values[index], 2); });
}

void decodeEacAlphaBlock(const uint8_t block[8], uint8_t* image, uint32_t rowTexels, uint32_t x, uint32_t y,
                         uint32_t bytesPerTexel) {
  const std::array<int16_t, 8>& products = kEacAlphaProducts[block[1]];
  uint8_t values[8];
  for (uint32_t index = 0; index < 8; ++index) {
    values[index] = clampByte(int32_t(block[0]) + products[index]);
  }
  forEachEacTexel({image, rowTexels, x, y, bytesPerTexel}, block,
                  [&](uint8_t* texel, uint32_t index) { texel[3] = values[index]; });
}

namespace {

/// How the blocks of a format are decoded.
enum class EtcLayout : uint8_t { Rgb, Punchthrough, RgbaEac, R11, SignedR11, Rg11, SignedRg11 };

struct EtcFormat {
  uint32_t internalFormat;
  EtcLayout layout;
  uint32_t blockBytes;
  uint32_t texelBytes;
};

constexpr EtcFormat kEtcFormats[] = {
    {kGlEtc1Rgb8Oes, EtcLayout::Rgb, 8, 3},
    {GL_COMPRESSED_RGB8_ETC2, EtcLayout::Rgb, 8, 3},
    {GL_COMPRESSED_SRGB8_ETC2, EtcLayout::Rgb, 8, 3},
    {GL_COMPRESSED_R11_EAC, EtcLayout::R11, 8, 2},
    {GL_COMPRESSED_SIGNED_R11_EAC, EtcLayout::SignedR11, 8, 6},
    {GL_COMPRESSED_RG11_EAC, EtcLayout::Rg11, 16, 4},
    {GL_COMPRESSED_SIGNED_RG11_EAC, EtcLayout::SignedRg11, 16, 6},
    {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, EtcLayout::Punchthrough, 8, 4},
    {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, EtcLayout::Punchthrough, 8, 4},
    {GL_COMPRESSED_RGBA8_ETC2_EAC, EtcLayout::RgbaEac, 16, 4},
    {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, EtcLayout::RgbaEac, 16, 4},
};

const EtcFormat* findEtcFormat(uint32_t internalFormat) {
  for (const EtcFormat& format : kEtcFormats) {
    if (format.internalFormat == internalFormat) {
      return &format;
    }
  }
  return nullptr;
}

void decodeBlock(const EtcFormat& format, const uint8_t* block, uint8_t* image, uint32_t rowTexels, uint32_t x,
                 uint32_t y) {
  uint32_t texelBytes = format.texelBytes;
  switch (format.layout) {
    case EtcLayout::Rgb:
      decodeEtc2RgbBlock(block, image, rowTexels, x, y, texelBytes);
      break;
    case EtcLayout::Punchthrough:
      decodeEtc2PunchthroughBlock(block, image, rowTexels, x, y, texelBytes);
      break;
    case EtcLayout::RgbaEac:
      decodeEacAlphaBlock(block, image, rowTexels, x, y, texelBytes);
      decodeEtc2RgbBlock(block + 8, image, rowTexels, x, y, texelBytes);
      break;
    case EtcLayout::R11:
    case EtcLayout::SignedR11:
      decodeEacBlock(block, image, rowTexels, x, y, texelBytes, 0, format.layout == EtcLayout::SignedR11);
      break;
    case EtcLayout::Rg11:
    case EtcLayout::SignedRg11: {
      bool isSigned = format.layout == EtcLayout::SignedRg11;
      decodeEacBlock(block, image, rowTexels, x, y, texelBytes, 0, isSigned);
      decodeEacBlock(block + 8, image, rowTexels, x, y, texelBytes, 2, isSigned);
      break;
    }
  }
}

}  // namespace

uint8_t* decodeEtcImage(uint32_t width, uint32_t height, const uint8_t* data, uint32_t internalFormat,
                        uint64_t* totalBytes, uint32_t* paddedWidth, uint32_t* paddedHeight) {
  const EtcFormat* format = findEtcFormat(internalFormat);
  if (format == nullptr) {
    return nullptr;
  }
  uint64_t roundedWidth = (uint64_t(width) + 3) & ~uint64_t(3);
  uint64_t roundedHeight = (uint64_t(height) + 3) & ~uint64_t(3);
  uint64_t total = 0;
  if (roundedWidth > UINT32_MAX || roundedHeight > UINT32_MAX ||
      __builtin_mul_overflow(roundedWidth * roundedHeight, uint64_t(format->texelBytes), &total) ||
      total > SIZE_MAX) {
    return nullptr;
  }
  auto* image = static_cast<uint8_t*>(std::calloc(total != 0 ? size_t(total) : 1, 1));
  if (image == nullptr) {
    return nullptr;
  }
  uint32_t rowTexels = uint32_t(roundedWidth);
  const uint8_t* block = data;
  for (uint32_t y = 0; y < roundedHeight; y += 4) {
    for (uint32_t x = 0; x < rowTexels; x += 4) {
      decodeBlock(*format, block, image, rowTexels, x, y);
      block += format->blockBytes;
    }
  }
  *totalBytes = total;
  *paddedWidth = rowTexels;
  *paddedHeight = uint32_t(roundedHeight);
  return image;
}

}  // namespace qa::pixel
