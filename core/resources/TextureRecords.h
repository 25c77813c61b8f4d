// The parts of the texture records that the format choice reads: the
// index every texture and binding slot is keyed by, and the texture's
// parameter block (its memory layout).
#pragma once

#include <cstdint>

namespace qa {

/// The 32-bit index of a texture target.
enum TextureTargetIndex : uint32_t {
  TextureTarget1D = 0,
  TextureTarget2D = 1,
  TextureTargetRectangle = 2,
  TextureTarget3D = 3,
  TextureTargetCubeMap = 4,
  TextureTargetExternal = 5,
  TextureTarget1DArray = 6,
  TextureTarget2DArray = 7,
  TextureTargetBuffer = 8,
  TextureTarget2DMultisample = 9,
  TextureTarget2DMultisampleArray = 10,
  TextureTargetCubeMapArray = 11,
  TextureTargetProxy1D = 12,
  TextureTargetProxy2D = 13,
  TextureTargetProxyRectangle = 14,
  TextureTargetProxy3D = 15,
  TextureTargetProxyCubeMap = 16,
  TextureTargetProxy1DArray = 17,
  TextureTargetProxy2DArray = 18,
  TextureTargetProxy2DMultisample = 19,
  TextureTargetProxy2DMultisampleArray = 20,
  TextureTargetProxyCubeMapArray = 21,
};

constexpr uint32_t kTextureTargetIndexCount = 22;

/// The array targets and their proxies: an image's depth counts its layers.
constexpr bool isArrayTargetIndex(uint32_t index) {
  switch (index) {
  case TextureTarget1DArray:
  case TextureTarget2DArray:
  case TextureTarget2DMultisampleArray:
  case TextureTargetCubeMapArray:
  case TextureTargetProxy1DArray:
  case TextureTargetProxy2DArray:
  case TextureTargetProxy2DMultisampleArray:
  case TextureTargetProxyCubeMapArray:
    return true;
  default:
    return false;
  }
}

/// The targets whose images have several slices: 3D and the arrays.
constexpr bool isLayeredTargetIndex(uint32_t index) {
  return index == TextureTarget3D || index == TextureTargetProxy3D || isArrayTargetIndex(index);
}

/// TextureParameters::memoryLayout values.
enum TextureMemoryLayout : uint32_t {
  TextureMemoryTiled = 0,
  TextureMemoryLinear = 1,
  TextureMemoryLinearCpuCached = 2,
};

/// A texture's parameter block.
struct TextureParameters {
  uint32_t memoryLayout;
};

} // namespace qa
