//===- hw/rectops/ReplicatedClear.cpp - Clearing wide rows as 128-bit texels ===//
#include "hw/rectops/ReplicatedClear.h"

#include "core/context/BitCast.h"
#include "core/context/Settings.h"
#include "hw/SurfaceRecords.h"
#include "hw/rectops/ClearChannelPacking.h"
#include "memory/ResourceFlags.h"
#include "memory/ResourceInfoAccessors.h"

#include <cmath>
#include <cstring>

namespace qa {
namespace {

/// How the four converted components make the 32-bit texel.
enum class TexelPacking : uint8_t {
  BGRA8,
  RGBA8,
  RGB10A2,
  BGR10A2,
  RG16,
  RedBits,
  B5G6R5,
  BGR5A1,
  A1BGR5,
  BGRA4,
  ABGR4,
  RG8Twice,
  R16Twice,
  R8FourTimes,
  A8FourTimes,
};

struct ReplicatedFormat {
  uint16_t format;
  /// The channel layout of the conversion; 0: the red bits unchanged.
  uint8_t layout;
  bool srgb;
  TexelPacking packing;
};

using P = TexelPacking;
constexpr ReplicatedFormat kReplicatedFormats[] = {
    {192, ClearPackUnormRGBA8, false, P::BGRA8},   {233, ClearPackUnormRGBA8, false, P::BGRA8},
    {193, ClearPackUnormRGBA8, true, P::BGRA8},    {234, ClearPackUnormRGBA8, true, P::BGRA8},
    {199, ClearPackUnormRGBA8, false, P::RGBA8},   {200, ClearPackUnormRGBA8, true, P::RGBA8},
    {201, ClearPackSnormRGBA8, false, P::RGBA8},   {202, ClearPackSintRGBA8, false, P::RGBA8},
    {203, ClearPackUintRGBA8, false, P::RGBA8},    {194, ClearPackUnormRGB10A2, false, P::RGB10A2},
    {196, ClearPackUintRGB10A2, false, P::RGB10A2}, {209, ClearPackUnormRGB10A2, false, P::BGR10A2},
    {210, ClearPackUnormRGB10A2, true, P::BGR10A2}, {204, ClearPackUnormRG16, false, P::RG16},
    {205, ClearPackSnormRG16, false, P::RG16},     {206, ClearPackSintRG16, false, P::RG16},
    {207, ClearPackUintRG16, false, P::RG16},      {208, ClearPackHalfRG, false, P::RG16},
    {214, 0, false, P::RedBits},                   {215, 0, false, P::RedBits},
    {216, 0, false, P::RedBits},                   {256, ClearPackUnormB5G6R5, false, P::B5G6R5},
    {257, ClearPackUnormB5G6R5, true, P::B5G6R5},  {258, ClearPackUnormBGR5A1, false, P::BGR5A1},
    {282, ClearPackUnormBGR5A1, false, P::BGR5A1}, {259, ClearPackUnormBGR5A1, true, P::BGR5A1},
    {283, ClearPackUnormBGR5A1, true, P::BGR5A1},  {292, ClearPackUnormBGR5A1, false, P::A1BGR5},
    {260, ClearPackUnormBGRA4, false, P::BGRA4},   {261, ClearPackUnormBGRA4, true, P::BGRA4},
    {293, ClearPackUnormBGRA4, false, P::ABGR4},   {262, ClearPackUnormRG8, false, P::RG8Twice},
    {263, ClearPackSnormRG8, false, P::RG8Twice},  {264, ClearPackSintRG8, false, P::RG8Twice},
    {265, ClearPackUintRG8, false, P::RG8Twice},   {266, ClearPackUnormR16, false, P::R16Twice},
    {267, ClearPackSnormR16, false, P::R16Twice},  {268, ClearPackSintR16, false, P::R16Twice},
    {269, ClearPackUintR16, false, P::R16Twice},   {270, ClearPackHalfR, false, P::R16Twice},
    {320, ClearPackUnormR8, false, P::R8FourTimes}, {321, ClearPackSnormR8, false, P::R8FourTimes},
    {322, ClearPackSintR8, false, P::R8FourTimes}, {323, ClearPackUintR8, false, P::R8FourTimes},
    {324, ClearPackUnormA8, false, P::A8FourTimes},
};

/// The hardware formats the 128-bit view may stand for: [first, last].
constexpr uint16_t kSplitFormatRanges[][2] = {{196, 196}, {199, 200}, {202, 207}, {214, 216}, {256, 270},
                                               {282, 283}, {292, 293}, {320, 324}};

constexpr uint32_t kSplitResourceType = 2;
constexpr int32_t kSplitMinimumWidth = 128;

bool splitFormat(uint32_t format) {
  for (const auto& range : kSplitFormatRanges)
    if (format >= range[0] && format <= range[1])
      return true;
  return false;
}

const ReplicatedFormat* replicatedFormat(uint32_t format) {
  for (const ReplicatedFormat& f : kReplicatedFormats)
    if (f.format == format)
      return &f;
  return nullptr;
}

/// The sRGB curve of one linear component.
float srgbEncode(float c) {
  if (c > 1.0f)
    return 1.0f;
  if (c < 0.0f)
    return 0.0f;
  if (c < 0.0031308f)
    return 12.92f * c;
  if (c < 1.0f)
    return 1.055f * std::pow(c, 0.41666666f) - 0.055f;
  return 1.0f;
}

uint32_t field(uint32_t value, uint32_t bits) { return bits >= 32 ? value : value & ((1u << bits) - 1u); }

uint32_t packTexel(TexelPacking packing, const ClearChannelCodes& c) {
  const uint32_t r = c.red, g = c.green, b = c.blue, a = c.alpha;
  switch (packing) {
  case P::BGRA8:
    return field(b, 8) | field(g, 8) << 8 | field(r, 8) << 16 | field(a, 8) << 24;
  case P::RGBA8:
    return field(r, 8) | field(g, 8) << 8 | field(b, 8) << 16 | field(a, 8) << 24;
  case P::RGB10A2:
    return field(r, 10) | field(g, 10) << 10 | field(b, 10) << 20 | field(a, 2) << 30;
  case P::BGR10A2:
    return field(b, 10) | field(g, 10) << 10 | field(r, 10) << 20 | field(a, 2) << 30;
  case P::RG16:
    return field(r, 16) | field(g, 16) << 16;
  case P::RedBits:
    return r;
  case P::B5G6R5: {
    const uint32_t p = field(r, 5) << 11 | field(g, 6) << 5 | field(b, 5);
    return p | p << 16;
  }
  case P::BGR5A1: {
    const uint32_t p = field(b, 5) | field(g, 5) << 5 | field(r, 5) << 10 | field(a, 1) << 15;
    return p | p << 16;
  }
  case P::A1BGR5: {
    const uint32_t p = field(a, 1) | field(b, 5) << 1 | field(g, 5) << 6 | field(r, 5) << 11;
    return p | p << 16;
  }
  case P::BGRA4: {
    const uint32_t p = field(b, 4) | field(g, 4) << 4 | field(r, 4) << 8 | field(a, 4) << 12;
    return p | p << 16;
  }
  case P::ABGR4: {
    const uint32_t p = field(a, 4) | field(b, 4) << 4 | field(g, 4) << 8 | field(r, 4) << 12;
    return p | p << 16;
  }
  case P::RG8Twice: {
    const uint32_t p = field(r, 8) | field(g, 8) << 8;
    return p | p << 16;
  }
  case P::R16Twice:
    return field(r, 16) | field(r, 16) << 16;
  case P::R8FourTimes:
    return field(r, 8) * 0x01010101u;
  case P::A8FourTimes:
    return field(a, 8) * 0x01010101u;
  }
  return 0;
}

} // namespace

ClearSplitSurface clearSplitSurfaceOf(const SurfaceState& state, const HvqResourceInfo& info) {
  HvqResourceFlags flags{};
  getResourceFlags(flags, info);
  ClearSplitSurface surface{};
  surface.hasAuxMode = state.hasAuxMode();
  surface.resourceType = uint32_t(getResourceType(info));
  surface.linearOrTiledFlag = (flags.bytes[12] & 1u) || (flags.bytes[11] & 0x80u);
  surface.hardwareFormat = state.format();
  surface.baseWidth = getBaseWidth(info);
  surface.samples = getNumSamples(info);
  const int32_t bpp = getBitsPerPixel(info);
  surface.bitsPerPixel = bpp > 0 ? uint32_t(bpp) : 0;
  return surface;
}

ClearSplitCode splitOptimizedClearRect(const ClearSplitRect& rect, uint32_t channelMask, uint32_t level,
                                       const ClearSplitSurface& surface, ClearSplitRect& left, ClearSplitRect& middle,
                                       ClearSplitRect& right) {
  left = rect;
  const bool eligible = !settings().OGL_disableOptimizedClear && !surface.hasAuxMode && channelMask == 0xF &&
                        surface.resourceType == kSplitResourceType && surface.linearOrTiledFlag &&
                        splitFormat(surface.hardwareFormat) && surface.baseWidth > 0 && surface.samples <= 1 &&
                        level == 0 && surface.bitsPerPixel != 0 && 128 % surface.bitsPerPixel == 0;
  if (!eligible)
    return kClearSplitNone;
  const int64_t n = 128 / surface.bitsPerPixel;
  if (rect.width < n)
    return kClearSplitNone;
  const int64_t x = rect.x, end = int64_t(rect.x) + rect.width;
  const int64_t middleX = (x + n - 1) / n * n;
  const int64_t middleEnd = end / n * n;
  if (middleEnd - middleX <= 0)
    return kClearSplitNone;
  const ClearSplitRect leftPart{rect.x, rect.y, int32_t(middleX - x), rect.height};
  const ClearSplitRect rightPart{int32_t(middleEnd), rect.y, int32_t(end - middleEnd), rect.height};
  const bool hasLeft = leftPart.width > 0, hasRight = rightPart.width > 0;
  if ((hasLeft || hasRight) && rect.width < kSplitMinimumWidth)
    return kClearSplitNone;
  middle = ClearSplitRect{int32_t(middleX / n), rect.y, int32_t((middleEnd - middleX) / n), rect.height};
  right = rightPart;
  left = leftPart;
  if (hasLeft && hasRight)
    return kClearSplitAll;
  if (hasLeft)
    return kClearSplitLeftMiddle;
  return hasRight ? kClearSplitMiddleRight : kClearSplitMiddle;
}

void packReplicatedClearColor(const uint32_t (&color)[4], uint32_t hardwareFormat, uint32_t (&out)[4]) {
  const ReplicatedFormat* format = replicatedFormat(hardwareFormat);
  uint32_t texel = 0;
  if (format && format->layout == 0) {
    texel = color[0];
  } else if (format) {
    uint32_t c[4] = {color[0], color[1], color[2], color[3]};
    if (format->srgb)
      for (int i = 0; i < 3; ++i)
        c[i] = floatBits(srgbEncode(floatFromBits(c[i])));
    ClearChannelCodes codes{};
    packClearValueChannels(format->layout, uint64_t(c[0]) | uint64_t(c[1]) << 32, uint64_t(c[2]) | uint64_t(c[3]) << 32,
                           &codes);
    texel = packTexel(format->packing, codes);
  }
  for (uint32_t& dword : out)
    dword = texel;
}

} // namespace qa
