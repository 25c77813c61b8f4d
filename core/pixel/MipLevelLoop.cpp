/*
 * Fills a mipmap chain on the CPU one level at a time, reading each level from the one just
 * written, so level 0 must hold its texels before the call. For each destination slice the level
 * loop picks one or two source slices and passes them to filterSlice. That reduces them a row at a
 * time when the format has a fitting row filter, and otherwise texel by texel through fetch,
 * filter and store.
 */
#include "core/pixel/MipLevelLoop.h"

#include <algorithm>

namespace qa {
namespace {

bool isArrayKind(MipLevelKind kind) { return kind == kMipKind1DArray || kind == kMipKind2DArray; }

/// Whether the format's row filter takes this level: texels of its size,
/// at least two columns (a single column repeats its texel).
bool takesRowFilter(const MipChainShape& shape, const MipTexelFunctions& functions, int32_t width) {
  // A row filter steps by its own texel size, so a chain with another texelBytes would be read and
  // written at wrong offsets.
  return functions.filterRow && functions.rowTexelBytes == shape.texelBytes && width >= 2;
}

/// The same slice a destination row at a time through the row filter.
void filterSliceRows(const MipChainShape& shape, const MipTexelFunctions& functions, const uint8_t* near,
                     const uint8_t* far, int64_t sourcePitch, int32_t width, int32_t height, uint8_t* destination,
                     int64_t destinationPitch) {
  const uint32_t rowCount = mipSampleCount(shape.kind) / 2;
  // Height 5 gives y = 0 and 2, dropping row 4; the y == 0 test still lets a height of 1 produce
  // its one row.
  for (int32_t y = 0; y < height - 1 || y == 0; y += 2) {
    const int64_t y1 = height == 1 ? y : y + 1;
    // Near before far, upper row before lower: the order in which filterSlice numbers its samples,
    // so floating-point sums add up alike on both paths.
    const uint8_t* rows[4] = {near + y * sourcePitch, near + y1 * sourcePitch, far + y * sourcePitch,
                              far + y1 * sourcePitch};
    functions.filterRow(rows, rowCount, width / 2, destination + int64_t(y / 2) * destinationPitch);
  }
}

/// One destination slice from one or two source slices of a level of
/// width x height texels.
void filterSlice(GlContext* ctx, const MipChainShape& shape, const MipTexelFunctions& functions, const uint8_t* near,
                 const uint8_t* far, int64_t sourcePitch, int32_t width, int32_t height, uint8_t* destination,
                 int64_t destinationPitch) {
  if (takesRowFilter(shape, functions, width)) {
    filterSliceRows(shape, functions, near, far, sourcePitch, width, height, destination, destinationPitch);
    return;
  }
  const int64_t bytes = shape.texelBytes;
  const uint32_t n = mipSampleCount(shape.kind);
  TexelQuad samples[8];
  for (int32_t y = 0; y < height - 1 || y == 0; y += 2) {
    const int32_t y1 = height == 1 ? y : y + 1;
    uint8_t* out = destination + int64_t(y / 2) * destinationPitch;
    for (int32_t x = 0; x < width - 1 || x == 0; x += 2) {
      const int32_t x1 = width == 1 ? x : x + 1;
      const int64_t columns[2] = {x * bytes, x1 * bytes};
      const int64_t rows[2] = {y * sourcePitch, y1 * sourcePitch};
      const uint8_t* slices[2] = {near, far};
      // Bit 0 of i picks the column, bit 1 the row, bit 2 the slice: i = 5 is the far slice, first
      // row, second column. With n at most 4, far is not read.
      for (uint32_t i = 0; i < n; ++i)
        functions.fetch(ctx, slices[i >> 2] + rows[(i >> 1) & 1] + columns[i & 1], &samples[i]);
      TexelQuad mean;
      functions.filter(&mean, samples, shape.kind);
      functions.store(ctx, &mean, out);
      out += bytes;
    }
  }
}

} // namespace

void mipLevelSize(const MipChainShape& shape, uint32_t k, int32_t& width, int32_t& height, int32_t& depth) {
  // Each size is halved rounding down and kept at 1 or more: width 5 gives 5, 2, 1, 1.
  width = std::max(1, shape.width >> k);
  height = shape.kind == kMipKind1D || shape.kind == kMipKind1DArray ? 1 : std::max(1, shape.height >> k);
  if (isArrayKind(shape.kind))
    depth = shape.depth;
  else
    depth = shape.kind == kMipKind3D ? std::max(1, shape.depth >> k) : 1;
}

void generateMipLevelsCpu(GlContext* ctx, const MipChainShape& shape, const MipLevelView* levels, uint32_t count,
                          const MipTexelFunctions& functions) {
  const int32_t step = isArrayKind(shape.kind) ? 1 : 2;
  // A count of 0 or 1 writes nothing.
  for (uint32_t level = 1; level < count; ++level) {
    const MipLevelView& source = levels[level - 1];
    const MipLevelView& destination = levels[level];
    int32_t width = 0, height = 0, depth = 0;
    mipLevelSize(shape, level - 1, width, height, depth);
    // An odd depth's last slice does not contribute.
    if (depth >= 2 && step == 2) depth &= ~1;
    for (int32_t z = 0; z < depth; z += step) {
      const uint8_t* near = source.data + int64_t(z) * source.slicePitch;
      // A 3D level one slice deep is sampled twice, which leaves the mean unchanged and avoids
      // reading past its end.
      const uint8_t* far = shape.kind == kMipKind3D && depth > 1 ? near + source.slicePitch : near;
      uint8_t* out = destination.data + int64_t(z / step) * destination.slicePitch;
      filterSlice(ctx, shape, functions, near, far, source.rowPitch, width, height, out, destination.rowPitch);
    }
  }
}

} // namespace qa
