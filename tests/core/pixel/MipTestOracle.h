// The independent oracle of the mipmap tests: RGBA8 patterns and the next
// level of a chain as the box filter defines it, computed here without
// the driver's tables.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qa::test {

/// A tightly packed RGBA8 image of depth slices or layers.
struct MipTestImage {
  int width = 0;
  int height = 0;
  int depth = 1;
  std::vector<uint8_t> bytes;
  size_t offset(int x, int y, int z, int k) const { return size_t(((z * height + y) * width + x) * 4 + k); }
  uint8_t at(int x, int y, int z, int k) const { return bytes[offset(x, y, z, k)]; }
};

inline MipTestImage mipTestPattern(int width, int height, int seed, int depth = 1) {
  MipTestImage image{width, height, depth, std::vector<uint8_t>(size_t(width) * size_t(height) * size_t(depth) * 4)};
  for (int z = 0; z < depth; ++z)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < 4; ++k)
          image.bytes[image.offset(x, y, z, k)] = uint8_t(seed + x * 37 + y * 91 + z * 59 + k * 53 + x * y * 13);
  return image;
}

/// The next level of a chain: each texel the mean of the texels at twice
/// its position, a dimension of 1 repeating its texel, an odd last row,
/// column or slice left out; the slices of a 3D image are taken in pairs,
/// the layers of an array one by one. The mean of the normalised bytes in
/// double precision, scaled back and rounded to nearest even (RGBA8 is
/// stored as one packed word). A 3D chain takes eight texels at every
/// level, its one slice twice once the depth is 1; a 1D array two, from
/// its one row.
enum class MipTestShape { Flat, Volume, Layers, LineLayers };

inline MipTestImage nextMipTestLevel(const MipTestImage& source, MipTestShape shape = MipTestShape::Flat) {
  const bool layered = shape == MipTestShape::Layers || shape == MipTestShape::LineLayers;
  const bool line = shape == MipTestShape::LineLayers;
  const int width = std::max(1, source.width / 2), height = std::max(1, source.height / 2);
  const int depth = layered ? source.depth : std::max(1, source.depth / 2);
  MipTestImage next{width, height, depth, std::vector<uint8_t>(size_t(width) * size_t(height) * size_t(depth) * 4)};
  const bool volume = shape == MipTestShape::Volume;
  for (int z = 0; z < depth; ++z)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int x0 = 2 * x, y0 = 2 * y, z0 = volume ? 2 * z : z;
        const int x1 = source.width == 1 ? x0 : x0 + 1, y1 = source.height == 1 ? y0 : y0 + 1;
        const int z1 = volume && source.depth > 1 ? z0 + 1 : z0;
        for (int k = 0; k < 4; ++k) {
          // Summed x fastest, then y, then the slice.
          double sum = 0.0;
          int n = 0;
          for (const int sz : {z0, z1}) {
            for (const int sy : {y0, y1}) {
              for (const int sx : {x0, x1}) {
                sum += source.at(sx, sy, sz, k) * (1.0 / 255.0);
                ++n;
              }
              if (line) break;
            }
            if (!volume) break;
          }
          next.bytes[next.offset(x, y, z, k)] = uint8_t(std::nearbyint(sum * (1.0 / n) * 255.0));
        }
      }
  return next;
}

} // namespace qa::test
