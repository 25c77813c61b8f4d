//===- hw/blit/CopyFormats.cpp - Raw copy formats, copy kinds, copy shaders
//===//
#include "hw/blit/CopyFormats.h"

#include <iterator>

namespace qa {
namespace {

/// One bit width and its format in each of the three mappings.
struct RawFormatRow {
  uint32_t bitsPerPixel;
  uint16_t raw;
  uint16_t plain;
  uint16_t wide;
};

constexpr RawFormatRow kRawFormats[] = {
    {8, 323, kNoCopyFormat, kNoCopyFormat},
    {16, 265, 262, kNoCopyFormat},
    {32, 203, 199, 215},
    {64, 131, 128, 135},
    {128, 2, kNoCopyFormat, 2},
};

const RawFormatRow* rawFormatRow(uint32_t bitsPerPixel) {
  for (const RawFormatRow& row : kRawFormats)
    if (row.bitsPerPixel == bitsPerPixel)
      return &row;
  return nullptr;
}

/// The channel select that reads a channel from its own place: red 4,
/// green 5, blue 6, alpha 7.
constexpr uint32_t kOwnChannelSelect[4] = {4, 5, 6, 7};

/// The shaders of the single-sampled kinds by source target: fetched
/// colour (kinds 1, 2, 6) and depth (kind 4), then the sampled pair.
struct CopyShaderRow {
  int8_t fetchColor, fetchDepth, sampledColor, sampledDepth;
};

constexpr CopyShaderRow kNoCopyShader{-1, -1, -1, -1};
constexpr CopyShaderRow k1DShaders{19, 21, 0, 2};
constexpr CopyShaderRow k2DShaders{22, 24, 5, 8};
constexpr CopyShaderRow k3DShaders{31, 33, 11, 12};
constexpr CopyShaderRow k1DArrayShaders{25, 27, 3, 4};
constexpr CopyShaderRow k2DArrayShaders{28, 30, 9, 10};

/// Indexed by texture target index 0-11: 1D, 2D, rectangle, 3D, cube map,
/// external, 1D array, 2D array, buffer, the two multisample targets and
/// the cube-map array.
constexpr CopyShaderRow kCopyShadersByTarget[] = {
    k1DShaders,      k2DShaders,      k2DShaders,    k3DShaders,    k2DShaders,    kNoCopyShader,
    k1DArrayShaders, k2DArrayShaders, kNoCopyShader, kNoCopyShader, kNoCopyShader, k2DArrayShaders,
};

constexpr int32_t kPerSampleColorCopy = 34;
constexpr int32_t kPerSampleDepthCopy = 55;

} // namespace

uint32_t rawCopyFormat(uint32_t bitsPerPixel) {
  const RawFormatRow* row = rawFormatRow(bitsPerPixel);
  return row ? row->raw : kNoCopyFormat;
}

uint32_t copyFormatForBpp(uint32_t bitsPerPixel) {
  const RawFormatRow* row = rawFormatRow(bitsPerPixel);
  return row ? row->plain : kNoCopyFormat;
}

uint32_t copyFormatForBppWide(uint32_t bitsPerPixel) {
  const RawFormatRow* row = rawFormatRow(bitsPerPixel);
  return row ? row->wide : kNoCopyFormat;
}

void splitTexelIntoRawChannels(uint32_t bitsPerPixel, const uint8_t* texel, uint32_t (&channels)[4]) {
  channels[0] = channels[1] = channels[2] = channels[3] = 0;
  if (!rawFormatRow(bitsPerPixel))
    return;
  const uint32_t channelBytes = bitsPerPixel <= 32 ? 1 : bitsPerPixel / 32;
  const uint32_t count = bitsPerPixel / 8 / channelBytes;
  for (uint32_t c = 0; c < count; ++c)
    for (uint32_t b = 0; b < channelBytes; ++b)
      channels[c] |= uint32_t(texel[c * channelBytes + b]) << (8 * b);
}

void setCopyChannelBits(SurfaceState& state) {
  state.set(SurfaceField::RedSelect, kOwnChannelSelect[0]);
  state.set(SurfaceField::GreenSelect, kOwnChannelSelect[1]);
  state.set(SurfaceField::BlueSelect, kOwnChannelSelect[2]);
  state.set(SurfaceField::AlphaSelect, kOwnChannelSelect[3]);
}

int32_t chooseImageCopyShader(CopyKind kind, uint32_t sourceTarget, bool sampledCoordinates) {
  switch (kind) {
  case CopyKind::MultisampleColor:
    return kPerSampleColorCopy;
  case CopyKind::MultisampleDepth:
    return kPerSampleDepthCopy;
  case CopyKind::Color:
  case CopyKind::SignedIntoUnsigned:
  case CopyKind::Stencil:
  case CopyKind::Depth:
    break;
  default:
    return -1;
  }
  if (sourceTarget >= std::size(kCopyShadersByTarget))
    return -1;
  const CopyShaderRow& row = kCopyShadersByTarget[sourceTarget];
  const bool depth = kind == CopyKind::Depth;
  if (sampledCoordinates)
    return depth ? row.sampledDepth : row.sampledColor;
  return depth ? row.fetchDepth : row.fetchColor;
}

} // namespace qa
