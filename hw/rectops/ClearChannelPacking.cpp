//===- hw/rectops/ClearChannelPacking.cpp - Clear colours as channel codes ===//
//
// Every conversion is single-precision arithmetic whose result is a stored
// code, so this file is built without contraction or value-changing float
// optimisations: x * M + 0.5 must round twice, as written.
//
//===----------------------------------------------------------------------===//
#include "hw/rectops/ClearChannelPacking.h"

#include <cstring>

namespace qa {
namespace {

// Turns the four 32-bit components of a clear colour into one integer code per channel.
// packClearValueChannels finds the layout's row, splits the two 64-bit words into components and
// passes those with a nonzero width to channelCode, which picks the converter for the row's number
// kind. Components travel as raw bit patterns, so float and integer layouts share one path, and
// the converters keep no state.
enum class ClearPackKind : uint8_t { Unorm, Snorm, Half, Uint, Sint };

struct ClearPackRow {
  uint32_t number;
  ClearPackKind kind;
  uint8_t bits[4]; // red, green, blue, alpha; 0: no such channel
};

constexpr ClearPackRow kClearPackRows[] = {
#define CLEAR_PACK_LAYOUT(Number, Name, Kind, Red, Green, Blue, Alpha)                                            \
  {Number, ClearPackKind::Kind, {Red, Green, Blue, Alpha}},
#include "hw/rectops/ClearPackLayouts.def"
};

static_assert(sizeof(kClearPackRows) / sizeof(kClearPackRows[0]) == 31, "layouts 1-31, one row each");

// Indexes with layout - 1, so the rows must stand in number order; the static assertion checks
// only their count. A row out of order gives null here rather than the wrong widths.
const ClearPackRow* findClearPackRow(uint32_t layout) {
  if (layout == 0 || layout > 31)
    return nullptr;
  const ClearPackRow& row = kClearPackRows[layout - 1];
  return row.number == layout ? &row : nullptr;
}

float floatOfBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

bool isNotANumber(uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0; }

// Channels narrower than 16 bits see the float with its low nine mantissa
// bits cleared; a NaN whose payload lies only there becomes an infinity.
uint32_t reduceForWidth(uint32_t bits, uint32_t width) { return width < 16 ? bits & ~0x1FFu : bits; }

uint32_t unormCode(uint32_t bits, uint32_t width) {
  bits = reduceForWidth(bits, width);
  // Tested after the reduction, so a NaN that became an infinity goes on to the range checks. A
  // remaining NaN would fail both comparisons and reach the integer conversion, which is undefined
  // for it.
  if (isNotANumber(bits))
    return 0;
  const float x = floatOfBits(bits);
  const uint32_t maximum = (1u << width) - 1;
  if (x > 1.0f)
    return maximum;
  if (x < 0.0f)
    return 0;
  const float scaled = x * float(maximum) + 0.5f;
  const auto code = uint32_t(scaled);
  // Needed for wide channels: at 24 bits, 1.0 gives 16777215 + 0.5, which single precision rounds
  // to 16777216, one above the maximum.
  return code > maximum ? maximum : code;
}

// The range is symmetric: at 8 bits -1.0 gives -127, and -128 is not produced. Negative codes keep
// their sign extension, so -0.5 gives -64, returned as 0xFFFFFFC0.
uint32_t snormCode(uint32_t bits, uint32_t width) {
  bits = reduceForWidth(bits, width);
  if (isNotANumber(bits))
    return 0;
  const float x = floatOfBits(bits);
  const auto maximum = int32_t((1u << (width - 1)) - 1);
  if (x > 1.0f)
    return uint32_t(maximum);
  if (x < -1.0f)
    return uint32_t(-maximum);
  const float y = x * float(maximum);
  // Halves go away from zero.
  const auto code = y >= 0.0f ? int32_t(y + 0.5f) : int32_t(y - 0.5f);
  return uint32_t(code);
}

uint32_t uintCode(uint32_t value, uint32_t width) {
  // A shift by 32 is undefined, so full-width channels take their maximum directly.
  const uint32_t maximum = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
  return value > maximum ? maximum : value;
}

uint32_t sintCode(uint32_t bits, uint32_t width) {
  const auto value = int32_t(bits);
  const int32_t maximum = int32_t(1u << (width - 1)) - 1;
  const int32_t minimum = -maximum - 1;
  const int32_t clamped = value > maximum ? maximum : value < minimum ? minimum : value;
  // Cuts the sign extension to the channel's width: at 8 bits, -200 clamps to -128 and comes out
  // as 0x80.
  return uint32_t(clamped) & ((1u << width) - 1);
}

uint32_t channelCode(ClearPackKind kind, uint32_t component, uint32_t width) {
  switch (kind) {
  case ClearPackKind::Unorm:
    return unormCode(component, width);
  case ClearPackKind::Snorm:
    return snormCode(component, width);
  case ClearPackKind::Half:
    return rectops::floatToHalf(floatOfBits(component));
  case ClearPackKind::Uint:
    return uintCode(component, width);
  case ClearPackKind::Sint:
    return sintCode(component, width);
  }
  return 0;
}

} // namespace

void packClearValueChannels(uint32_t layout, uint64_t redGreen, uint64_t blueAlpha, ClearChannelCodes* out) {
  const ClearPackRow* row = findClearPackRow(layout);
  if (!row)
    return;
  const uint32_t components[4] = {uint32_t(redGreen), uint32_t(redGreen >> 32), uint32_t(blueAlpha),
                                  uint32_t(blueAlpha >> 32)};
  uint32_t* codes[4] = {&out->red, &out->green, &out->blue, &out->alpha};
  for (uint32_t channel = 0; channel < 4; ++channel) {
    // A width of 0 must not reach the converters, where width - 1 would wrap in the signed ones.
    if (row->bits[channel])
      *codes[channel] = channelCode(row->kind, components[channel], row->bits[channel]);
  }
}

namespace rectops {

uint16_t floatToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  const auto sign = uint16_t((bits >> 16) & 0x8000u);
  const uint32_t exponent = (bits >> 23) & 0xFFu;
  const uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent == 0 && mantissa == 0)
    return sign;
  if (exponent == 0xFF)
    return mantissa ? uint16_t(0xFE00) : uint16_t(sign | 0x7C00);
  // Magnitudes below 2^-24, the smallest half denormal, become a zero of the same sign.
  if (exponent <= 102)
    return sign;
  // Half denormals: the implicit leading one is made explicit and shifted into place. Exponent 103
  // with no mantissa, 2^-24, gives code 1.
  if (exponent <= 112)
    return uint16_t(sign | ((((0x800000u | mantissa) >> 1) >> (112 - exponent)) >> 13));
  // Rebiases the exponent from 127 to 15, a difference of 112: 1.0 has exponent 127 and gives 15
  // << 10, or 0x3C00.
  if (exponent <= 142)
    return uint16_t(sign | (exponent - 112) << 10 | mantissa >> 13);
  return uint16_t(sign | 0x7BFF);
}

} // namespace rectops
} // namespace qa
