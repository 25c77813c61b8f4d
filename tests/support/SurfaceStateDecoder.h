//===- tests/support/SurfaceStateDecoder.h - Fields of surface records ----===//
//
// Decodes a SurfaceState, DepthBufferCommand, StencilBufferCommand and
// ClearParamsCommand into named fields, with the bit positions written out
// here on their own, so tests compare what the encoders wrote against
// values they compute themselves: "the state is a 2D array of six layers
// with mip count 3", not "dword 3 is 0x00A00FFF".
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_SURFACESTATEDECODER_H
#define QA_TESTS_SUPPORT_SURFACESTATEDECODER_H

#include <cstdint>
#include <cstring>

namespace qa::test {

inline uint32_t bitsOf(uint32_t word, uint32_t low, uint32_t high) {
  const uint32_t width = high - low + 1;
  return width == 32 ? word : (word >> low) & ((1u << width) - 1u);
}

inline float floatOf(uint32_t word) {
  float value;
  std::memcpy(&value, &word, sizeof(value));
  return value;
}

struct DecodedSurfaceState {
  uint32_t cubeFaces, samplerBit, tileMode, horizontalAlignment, verticalAlignment, format, surfaceArray, type;
  uint32_t arrayPitch, cacheControl;
  uint32_t width, height;
  uint32_t pitch, depth;
  uint32_t multisampled, sampleCode, depthStencilLayout, viewExtent, minArrayElement, rotation;
  uint32_t mipCount, minLod, yOffset, xOffset;
  uint32_t auxMode, auxPitch, auxArrayPitch;
  uint32_t redSelect, greenSelect, blueSelect, alphaSelect;
  uint64_t surfaceBase, auxBase;
  uint32_t clear[4];
};

/// Width, height, pitch and depth are decoded as counts (the stored value
/// plus one); base addresses as 64-bit offsets.
inline DecodedSurfaceState decodeSurfaceState(const uint32_t* d) {
  DecodedSurfaceState s{};
  s.cubeFaces = bitsOf(d[0], 0, 5);
  s.samplerBit = bitsOf(d[0], 9, 9);
  s.tileMode = bitsOf(d[0], 12, 13);
  s.horizontalAlignment = bitsOf(d[0], 14, 15);
  s.verticalAlignment = bitsOf(d[0], 16, 17);
  s.format = bitsOf(d[0], 18, 27);
  s.surfaceArray = bitsOf(d[0], 28, 28);
  s.type = bitsOf(d[0], 29, 31);
  s.arrayPitch = bitsOf(d[1], 0, 14);
  s.cacheControl = bitsOf(d[1], 24, 30);
  s.width = bitsOf(d[2], 0, 13) + 1;
  s.height = bitsOf(d[2], 16, 29) + 1;
  s.pitch = bitsOf(d[3], 0, 17) + 1;
  s.depth = bitsOf(d[3], 21, 31) + 1;
  s.multisampled = bitsOf(d[4], 0, 2);
  s.sampleCode = bitsOf(d[4], 3, 5);
  s.depthStencilLayout = bitsOf(d[4], 6, 6);
  s.viewExtent = bitsOf(d[4], 7, 17);
  s.minArrayElement = bitsOf(d[4], 18, 28);
  s.rotation = bitsOf(d[4], 29, 30);
  s.mipCount = bitsOf(d[5], 0, 3);
  s.minLod = bitsOf(d[5], 4, 7);
  s.yOffset = bitsOf(d[5], 21, 23);
  s.xOffset = bitsOf(d[5], 25, 31);
  s.auxMode = bitsOf(d[6], 0, 2);
  s.auxPitch = bitsOf(d[6], 3, 11);
  s.auxArrayPitch = bitsOf(d[6], 16, 30);
  s.alphaSelect = bitsOf(d[7], 16, 18);
  s.blueSelect = bitsOf(d[7], 19, 21);
  s.greenSelect = bitsOf(d[7], 22, 24);
  s.redSelect = bitsOf(d[7], 25, 27);
  s.surfaceBase = uint64_t(d[8]) | uint64_t(d[9]) << 32;
  s.auxBase = (uint64_t(d[10]) | uint64_t(d[11]) << 32) & ~uint64_t(0xFFF);
  for (int i = 0; i < 4; ++i)
    s.clear[i] = d[12 + i];
  return s;
}

/// Surface type 4: a buffer, read in 16-byte elements.
constexpr uint32_t kBufferSurfaceType = 4;

/// The 16-byte elements of a buffer surface; the width, height and depth
/// fields split the count.
inline uint32_t bufferElementsOf(const DecodedSurfaceState& state) {
  return ((state.width - 1) | (state.height - 1) << 7 | (state.depth - 1) << 21) + 1;
}

struct DecodedDepthBuffer {
  uint32_t header, pitch, formatCode, hierarchicalDepth, stencilWrite, depthWrite, type;
  uint64_t address;
  uint32_t level, width, height, cacheControl, minArrayElement, depth, arrayPitch, viewExtent;
};

inline DecodedDepthBuffer decodeDepthBuffer(const uint32_t* d) {
  DecodedDepthBuffer c{};
  c.header = d[0];
  c.pitch = bitsOf(d[1], 0, 17) + 1;
  c.formatCode = bitsOf(d[1], 18, 20);
  c.hierarchicalDepth = bitsOf(d[1], 22, 22);
  c.stencilWrite = bitsOf(d[1], 27, 27);
  c.depthWrite = bitsOf(d[1], 28, 28);
  c.type = bitsOf(d[1], 29, 31);
  c.address = uint64_t(d[2]) | uint64_t(d[3]) << 32;
  c.level = bitsOf(d[4], 0, 3);
  c.width = bitsOf(d[4], 4, 17) + 1;
  c.height = bitsOf(d[4], 18, 31) + 1;
  c.cacheControl = bitsOf(d[5], 0, 6);
  c.minArrayElement = bitsOf(d[5], 10, 20);
  c.depth = bitsOf(d[5], 21, 31) + 1;
  c.arrayPitch = bitsOf(d[7], 0, 14);
  c.viewExtent = bitsOf(d[7], 21, 31);
  return c;
}

struct DecodedStencilBuffer {
  uint32_t header, pitch, enable, arrayPitch;
};

inline DecodedStencilBuffer decodeStencilBuffer(const uint32_t* d) {
  return DecodedStencilBuffer{d[0], bitsOf(d[1], 0, 16) + 1, bitsOf(d[1], 31, 31), bitsOf(d[4], 0, 14)};
}

struct DecodedClearParams {
  uint32_t header;
  float depth;
  uint32_t valid;
};

inline DecodedClearParams decodeClearParams(const uint32_t* d) {
  return DecodedClearParams{d[0], floatOf(d[1]), bitsOf(d[2], 0, 0)};
}

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_SURFACESTATEDECODER_H
