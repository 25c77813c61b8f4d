//===- hw/rectops/PixelDrawGeometry.cpp - Where a pixel draw's rectangles lie ===//
#include "hw/rectops/PixelDrawGeometry.h"

#include <algorithm>
#include <cmath>

namespace qa {
namespace {

constexpr int64_t kTileSize = 32;
constexpr uint32_t kStippleMask = 31;
constexpr uint32_t kStippleXShift = 8;

} // namespace

int64_t saturatedRasterInteger(float v) {
  if (std::isnan(v))
    return 0;
  // The bounds are exact floats; beyond them the cast is undefined.
  if (v >= 9223372036854775808.0f)
    return INT64_MAX;
  if (v < -9223372036854775808.0f)
    return INT64_MIN;
  return int64_t(v);
}

void forEachBitmapTile(const PixelDrawTarget& target, float rasterX, float rasterY, int32_t width,
                       int32_t height, void (*draw)(const BitmapTile&, void*), void* cookie) {
  if (width <= 0 || height <= 0)
    return;
  // Saturated coordinates stay far from INT64 limits once clamped to a
  // float's integer range: no sum below overflows.
  constexpr int64_t kFloatRange = int64_t(1) << 62;
  const int64_t x = std::clamp(saturatedRasterInteger(rasterX), -kFloatRange, kFloatRange);
  const int64_t y = std::clamp(saturatedRasterInteger(rasterY), -kFloatRange, kFloatRange);
  const int64_t h = int64_t(target.height);
  const int64_t yEnd = target.windowSystem ? h - y - height : y + height;
  BitmapTile tile{};
  for (int64_t column = 0; column < width; column += kTileSize) {
    const int64_t x0 = x + column;
    tile.x0 = float(x0);
    tile.x1 = float(std::min(x0 + kTileSize, x + width));
    tile.width = uint32_t(std::min<int64_t>(width - column, kTileSize));
    tile.pixelsSkipped = uint32_t(column);
    for (int64_t row = 0; row < height; row += kTileSize) {
      if (target.windowSystem) {
        const int64_t y0 = h - y - row;
        tile.y0 = float(y0);
        tile.y1 = float(std::max(y0 - kTileSize, yEnd));
      } else {
        const int64_t y0 = y + row;
        tile.y0 = float(y0);
        tile.y1 = float(std::min(y0 + kTileSize, yEnd));
      }
      tile.height = uint32_t(std::min<int64_t>(height - row, kTileSize));
      tile.rowsSkipped = uint32_t(row);
      draw(tile, cookie);
    }
  }
}

void packBitmapStipple(const PixelDrawTarget& target, const BitmapLayout& layout, uint32_t tileWidth,
                       uint32_t tileHeight, const uint8_t* bitmap, uint32_t (&rows)[32]) {
  const uint64_t alignment = layout.alignment ? layout.alignment : 1;
  const uint64_t stride = alignment * ((uint64_t(layout.rowLength) + 8 * alignment - 1) / (8 * alignment));
  const uint32_t rowBytes = (std::min(tileWidth, 32u) + 7) / 8;
  const uint8_t* first = bitmap + uint64_t(layout.skipRows) * stride + layout.skipPixels / 8;
  for (uint32_t i = 0; i < std::min(tileHeight, 32u); ++i) {
    const uint8_t* row = first + uint64_t(i) * stride;
    uint32_t bits = 0;
    for (uint32_t b = 0; b < rowBytes; ++b)
      bits |= uint32_t(row[b]) << (24 - 8 * b);
    rows[target.windowSystem ? 31 - i : i] = bits;
  }
}

uint32_t bitmapStippleOffset(const PixelDrawTarget& target, int64_t rasterX, int64_t rasterY) {
  // Unsigned wrap-around keeps the low five bits of any 64-bit difference.
  const uint64_t x = 0 - uint64_t(rasterX);
  const uint64_t y = target.windowSystem ? uint64_t(rasterY) - uint64_t(target.height) : 0 - uint64_t(rasterY);
  return uint32_t(x & kStippleMask) << kStippleXShift | uint32_t(y & kStippleMask);
}

namespace {

/// One axis of an image rectangle: the edges from \p origin to \p far moved
/// to the pixel boundaries of the covered pixels, clamped to [0, bound],
/// with the coordinate at each (\p c0 at the origin, \p c1 at the far
/// edge). False when an edge is not a number.
bool snapImageAxis(double origin, double far, double bound, float c0, float c1, float (&edge)[2],
                   float (&coordinate)[2]) {
  const double ends[2] = {origin, far};
  for (uint32_t k = 0; k < 2; ++k) {
    const double moved = std::ceil(ends[k] - 0.5);
    if (!(moved == moved))
      return false;
    const double at = std::max(0.0, std::min(bound, moved));
    const double span = far - origin;
    const double f = span != 0.0 ? (at - origin) / span : 0.0;
    edge[k] = float(at);
    coordinate[k] = float(double(c0) + (double(c1) - double(c0)) * f);
  }
  return true;
}

} // namespace

PixelImageRect pixelImageRect(const PixelDrawTarget& target, const PixelImagePlacement& placement,
                              const PixelSourceCoordinates& source) {
  PixelImageRect rect{};
  rect.empty = true;
  float x[2], y[2], s[2], t[2];
  const double farX = double(placement.rasterX) + double(placement.zoomX) * double(placement.width);
  const double farY = double(placement.rasterY) + double(placement.zoomY) * double(placement.height);
  if (!snapImageAxis(placement.rasterX, farX, double(placement.framebufferWidth), source.s0, source.s1, x, s) ||
      !snapImageAxis(placement.rasterY, farY, double(target.height), source.t0, source.t1, y, t) || x[0] == x[1] ||
      y[0] == y[1])
    return rect;
  rect.empty = false;
  rect.x0 = x[0];
  rect.x1 = x[1];
  rect.y0 = target.windowSystem ? float(target.height) - y[0] : y[0];
  rect.y1 = target.windowSystem ? float(target.height) - y[1] : y[1];
  rect.source = {s[0], s[1], t[0], t[1]};
  return rect;
}

PixelSourceCoordinates wholeImageCoordinates() { return {0.0f, 1.0f, 0.0f, 1.0f}; }

} // namespace qa
