//===- hw/rectops/PixelDrawGeometry.h - Where a pixel draw's rectangles lie ===//
//
// glBitmap draws without a texture: the bitmap is cut into tiles of at
// most 32 x 32 pixels, each tile becomes the polygon-stipple pattern of
// one rectangle, and the rasterizer discards the pixels whose bit is 0.
// The window-system framebuffer keeps its rows top down, so every y is
// mirrored there.
//
// The raster position is an application value: glWindowPos places it
// anywhere a float reaches, so it reaches integers by saturating
// conversion and the tile arithmetic runs in 64 bits.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

/// The draw framebuffer as the geometry sees it.
struct PixelDrawTarget {
  uint32_t height;
  /// The window-system framebuffer: rows run downwards.
  bool windowSystem;
};

/// Truncation of \p v towards zero as an integer, saturating; NaN gives 0.
int64_t saturatedRasterInteger(float v);

/// One tile of a bitmap: its window rectangle (x1 and y1 at the far edge,
/// y running down on the window-system framebuffer), its size and where
/// its first bit lies after the caller's skips (rows and pixels more).
struct BitmapTile {
  float x0, x1, y0, y1;
  uint32_t width, height;
  uint32_t rowsSkipped;
  uint32_t pixelsSkipped;
};

/// The tiles of a \p width x \p height bitmap at the raster position
/// (\p rasterX, \p rasterY, already floored), column by column, each
/// column bottom to top in the bitmap's rows. Calls \p draw(tile, cookie)
/// for each; nothing for an empty bitmap.
void forEachBitmapTile(const PixelDrawTarget& target, float rasterX, float rasterY, int32_t width,
                       int32_t height, void (*draw)(const BitmapTile&, void*), void* cookie);

/// The unpack layout a bitmap tile is read with.
struct BitmapLayout {
  uint32_t rowLength;
  uint32_t skipRows;
  uint32_t skipPixels;
  uint32_t alignment;
};

/// Writes the tile's rows into \p rows (the 32-row stipple pattern, bit 31
/// the leftmost pixel): row i at pattern row i, or 31 - i on the
/// window-system framebuffer. Rows the tile does not reach keep their
/// contents. \p layout's row length is non-zero; skip pixels a multiple
/// of 8.
void packBitmapStipple(const PixelDrawTarget& target, const BitmapLayout& layout, uint32_t tileWidth,
                       uint32_t tileHeight, const uint8_t* bitmap, uint32_t (&rows)[32]);

/// Dword 1 of the polygon-stipple offset command that lines the pattern
/// up with the raster position (\p rasterX, \p rasterY truncated).
uint32_t bitmapStippleOffset(const PixelDrawTarget& target, int64_t rasterX, int64_t rasterY);

//===-- Image rectangles (glDrawPixels, glCopyPixels) -----------------------===//

/// The texture coordinates at the image's edges: s at its raster-position
/// edge and at the far one, likewise t.
struct PixelSourceCoordinates {
  float s0, s1, t0, t1;
};

/// The rectangle a \p width x \p height image drawn at the raster position
/// (\p rasterX, \p rasterY) under the zoom (\p zoomX, \p zoomY) covers:
/// x from the raster x towards x + zoomX width, y from the raster y towards
/// y + zoomY height (either edge may be the smaller: a negative zoom
/// mirrors the image). A pixel is covered when its centre lies in the
/// half-open span from the smaller edge, so each edge moves to the pixel
/// boundary that rule gives, within the framebuffer: no pixel centre lies
/// on an edge, and the rasterizer covers the same pixels in either row
/// order. The source coordinates at the moved edges are interpolated from
/// \p source's, so every covered centre samples the texel GL's rule gives.
/// On the window-system framebuffer y is mirrored (H - y). Empty when no
/// pixel is covered.
struct PixelImageRect {
  float x0, x1, y0, y1;
  PixelSourceCoordinates source;
  bool empty;
};
struct PixelImagePlacement {
  float rasterX, rasterY;
  float zoomX, zoomY;
  int32_t width, height;
  /// The framebuffer's width; the target gives its height.
  uint32_t framebufferWidth;
};
PixelImageRect pixelImageRect(const PixelDrawTarget& target, const PixelImagePlacement& placement,
                              const PixelSourceCoordinates& source);

/// A temporary texture that holds exactly the image: the whole texture.
PixelSourceCoordinates wholeImageCoordinates();

} // namespace qa
