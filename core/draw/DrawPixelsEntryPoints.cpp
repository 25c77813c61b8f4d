// glDrawPixels and glCopyPixels. After the prologue they share with
// glBitmap, a colour image of unsigned bytes in an RGB or RGBA order that
// no colour transfer changes, any other colour image the plain route below
// cannot take (its load converts it and applies the colour map, scale and
// bias), and a colour copy without a colour map or scale between
// single-sampled 2D surfaces, are drawn through the 3D pipeline when the
// state lets it (choosePixelImageRoute): the image is loaded into a
// temporary 2D texture and drawn as one rectangle sampling it, and a copy
// is drawn the same way from its source (CopyPixelsOnGpu.h). Every other
// draw takes the CPU route through the
// format converter with the pixel-transfer state (drawPixelsToSurfaces).
// Colour and depth that no per-fragment operation changes are converted
// straight into the surfaces' own layouts: an unzoomed client image through
// the pixel operation's path choice (the CPU conversion loops or the
// converter), a zoomed one through the loops when the choice names them
// (converted whole, then zoomed), other zoomed images and copies through
// the draw chain (the unpack route, then the zoom gather of the visible
// columns), depth through float depth with its scale and bias; the bands
// are copied into the surfaces.
// Otherwise colour goes through the draw chain into RGBA floats in bands of
// visible rows, and each visible window pixel becomes a fragment of the
// software span pipeline; depth is converted one source row at a time into
// float depth, its pixels fragments too. A stencil image goes through the
// stencil draw chain (index transfer, zoom gather, masked write) into a
// block of the stored stencil values. A GL_DEPTH_STENCIL image goes whole
// into a texture's depth-stencil image when nothing changes its values on
// the way; otherwise it is split into a stencil draw of the index bytes
// read in place and a depth draw of the image in its own layout.
// glCopyPixels reads its whole source rectangle first, untransferred,
// so that a copy onto an overlapping destination reads the source as it
// was; the draw half then applies the transfer once.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/BitmapEntryPoint.h"
#include "core/draw/PixelRectangleDepthStencil.h"
#include "core/draw/CopyPixelsOnGpu.h"
#include "core/draw/DrawValidation.h"
#include "core/draw/PixelRectangle.h"
#include "core/draw/SelectionFeedback.h"
#include "core/draw/SpanPipeline.h"
#include "core/pixel/ConverterEntries.h"
#include "core/pixel/FormatConverterExecutor.h"
#include "core/pixel/PixelConvChain.h"
#include "core/pixel/PixelOp.h"
#include "core/pixel/PixelOperands.h"
#include "core/pixel/PixelStore.h"
#include "core/pixel/ReadPixels.h"
#include "core/pixel/RowCopy.h"
#include "core/pixel/TexImageDefinition.h"
#include "core/pixel/TexImageValidation.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qa {
namespace {

constexpr GLenum kGlRender = 0x1C00, kGlFeedback = 0x1C01;
constexpr GLenum kGlColor = 0x1800, kGlDepth = 0x1801, kGlStencil = 0x1802, kGlDepthStencil = 0x84F9;
constexpr FormatId kRgbaFloatSurface = 328;
constexpr FormatId kDepthFloatSurface = 434;
constexpr FormatId kStencilByteSurface = 436;

/// What a pixel rectangle writes.
enum class PixelPlane : uint8_t { Colour, Depth, Stencil };

/// The plane an image of \p formatClass writes first (depth for
/// GL_DEPTH_STENCIL, whose stencil half follows).
PixelPlane planeOfClass(uint32_t formatClass) {
  return formatClass == FormatClassStencilIndex ? PixelPlane::Stencil
         : formatClass == FormatClassDepthComponent || formatClass == FormatClassDepthStencil ? PixelPlane::Depth
                                                                                               : PixelPlane::Colour;
}

/// The layout one converted source row is held in, and its texel bytes.
FormatId rowLayoutOf(PixelPlane plane) {
  return plane == PixelPlane::Colour ? kRgbaFloatSurface
         : plane == PixelPlane::Depth ? kDepthFloatSurface
                                      : kStencilByteSurface;
}

uint32_t rowTexelBytes(PixelPlane plane) {
  return plane == PixelPlane::Colour ? 16 : plane == PixelPlane::Depth ? 4 : 1;
}

/// One axis of a zoomed rectangle: source texel i covers the window
/// pixels whose centres lie in [origin + zoom i, origin + zoom (i + 1)).
struct ZoomAxis {
  double origin;
  double zoom;
  int32_t texels;
  /// The visible window pixels, upper bound exclusive; empty when lo >= hi.
  int64_t lo, hi;

  /// The source texel window pixel \p w takes.
  int32_t texelAt(int64_t w) const {
    const double t = std::floor((double(w) + 0.5 - origin) / zoom);
    return int32_t(std::max(0.0, std::min(double(texels - 1), t)));
  }
};

/// The window pixels of \p texels texels zoomed from \p origin, within
/// [boundLo, boundHi); coordinates far outside the window clamp to it.
ZoomAxis zoomAxis(double origin, double zoom, int32_t texels, int64_t boundLo, int64_t boundHi) {
  ZoomAxis axis{origin, zoom, texels, 0, 0};
  const double a = origin, b = origin + zoom * double(texels);
  const double first = std::ceil(std::min(a, b) - 0.5), end = std::ceil(std::max(a, b) - 0.5);
  if (!(first == first) || !(end == end))
    return axis;
  axis.lo = int64_t(std::max(double(boundLo), std::min(double(boundHi), first)));
  axis.hi = int64_t(std::max(double(boundLo), std::min(double(boundHi), end)));
  return axis;
}

/// The application's image of a glDrawPixels as the pixel operation's
/// path choice sees it: its class and type, and its bytes (client memory,
/// or the unpack buffer's at offset).
struct ClientPixels {
  uint32_t formatClass, typeCode;
  uint8_t* base;
  BufferObject* buffer;
  uintptr_t offset;
};

/// A source image ready for the CPU route: the plane it writes and its
/// first row as the converter reads it, the next ones rowPitch bytes on
/// (negative for inverted rows); for glDrawPixels the application's image
/// it describes (null for the rows glCopyPixels reads).
struct PixelSource {
  PixelPlane plane;
  pixel::PixelConvImage image;
  int64_t rowPitch;
  const ClientPixels* client = nullptr;
};

/// The stencil plane of the draw framebuffer as the stencil draw addresses
/// it; null base when it is not mapped.
struct StencilTarget {
  uint8_t* base = nullptr;
  int64_t pitch = 0;
  int64_t pixelBytes = 0;
  /// The byte of a texel that holds its stencil index.
  int64_t stencilByte = 0;
  uint8_t tiling = kMappedLinear;

  /// Moves the stencil byte of window pixel (x, y) of memory row y to or
  /// from \p value.
  void move(int64_t x, int64_t y, uint8_t* value, bool toSurface) const {
    const int64_t byteX = x * pixelBytes + stencilByte;
    if (tiling != kMappedLinear)
      copySurfaceSpan(base, pitch, tiling, y, byteX, 1, value, toSurface);
    else if (toSurface)
      base[y * pitch + byteX] = *value;
    else
      *value = base[y * pitch + byteX];
  }
};

StencilTarget stencilTargetOf(const Framebuffer& framebuffer) {
  StencilTarget target;
  const RenderSurface* surface = framebuffer.state.slots[kStencilSlot];
  if (!surface || !surface->mappedPointer || !surface->format)
    return target;
  target.base = static_cast<uint8_t*>(surface->mappedPointer);
  target.pitch = int64_t(surface->mappedPitch);
  target.pixelBytes = (int64_t(surface->format->bitsPerPixel) + 7) / 8;
  target.tiling = surface->mappedTiling;
  // A texture's packed depth-stencil image is mapped whole for its stencil
  // slot too: the index follows the texel's 24 or 32 bits of depth.
  if (surface->isTexture && surface->format->depthBits)
    target.stencilByte = surface->format->depthBits == 24 ? 3 : 4;
  return target;
}

/// The fragment attributes of one batch not taken from the image, then the
/// run: the secondary colour and the fog factor only for a stage list
/// that reads them.
void runPixelBatch(GlContext& ctx, PixelPlane plane) {
  SpanState& span = *ctx.spanState;
  const RasterPosition& raster = ctx.raster.rasterPos;
  const uint32_t count = span.pixelCount;
  if (plane == PixelPlane::Colour) {
    const float rasterDepth = raster.windowZ * span.depthScale;
    for (uint32_t k = 1; k <= count; ++k)
      span.depth[k] = rasterDepth;
  } else {
    for (uint32_t k = 1; k <= count; ++k)
      for (uint32_t c = 0; c < 4; ++c)
        span.colour[k][c] = raster.colour[c] * span.rasterColourFactor[c];
  }
  if (spanStagesInclude(span, colourSumStage))
    for (uint32_t k = 1; k <= count; ++k)
      std::memcpy(span.secondaryColour[k], raster.secondaryColour, sizeof span.secondaryColour[k]);
  if (spanStagesInclude(span, fogStage)) {
    const float fog = rasterFogFactor(ctx);
    for (uint32_t k = 1; k <= count; ++k)
      span.fogFactor[k] = fog;
  }
  for (uint32_t k = 1; k <= count; ++k)
    span.coverage[k] = 1.0f;
  runSpanBatch(ctx);
}

/// A block column map: the source column of each block column.
using BlockColumnMap = std::unique_ptr<uint32_t, decltype(&std::free)>;

/// Under a zoom, the source column of each of \p width block columns from
/// window column \p x0 into \p out (a banded draw works it out once for
/// all its bands); nothing without one. False, GL_OUT_OF_MEMORY recorded,
/// when it cannot be made.
bool makeBlockColumnMap(GlContext& ctx, const ZoomAxis& columns, int64_t x0, int64_t width, BlockColumnMap& out) {
  if (!(ctx.pixelTransfer.transferFlags & kPixelTransferZoom))
    return true;
  out.reset(static_cast<uint32_t*>(std::malloc(uint64_t(width) * sizeof(uint32_t))));
  if (!out) {
    recordGlError(&ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  for (int64_t i = 0; i < width; ++i)
    out.get()[i] = uint32_t(columns.texelAt(x0 + i));
  return true;
}

/// The zoom maps of the context's chain: the source column of each of
/// \p width block columns (copied from \p columnMap) and the source row of
/// each of the rows from rows.lo to rows.hi — or, with \p shareRows, of
/// each run of rows that shows one source row, their number left in
/// \p mapped. False, GL_OUT_OF_MEMORY recorded, when they cannot be made.
bool setZoomMaps(GlContext& ctx, pixel::PixelConvChain& chain, const uint32_t* columnMap, int64_t width,
                 const ZoomAxis& rows, bool shareRows, int64_t& mapped) {
  const int64_t visibleRows = rows.hi - rows.lo;
  auto* maps = static_cast<uint32_t*>(std::malloc(uint64_t(width + visibleRows) * sizeof(uint32_t)));
  if (!maps) {
    recordGlError(&ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  std::free(chain.mapBlock);
  chain.mapBlock = maps;
  chain.columnMap = maps;
  chain.rowMap = maps + width;
  std::memcpy(chain.columnMap, columnMap, size_t(width) * sizeof(uint32_t));
  mapped = 0;
  for (int64_t t = 0; t < visibleRows; ++t) {
    const uint32_t j = uint32_t(rows.texelAt(rows.lo + t));
    if (!shareRows || mapped == 0 || chain.rowMap[mapped - 1] != j)
      chain.rowMap[mapped++] = j;
  }
  return true;
}

/// Spreads the \p mapped converted rows at the top of \p to over the rows
/// from rows.lo to rows.hi that show them: each run of rows with one source
/// row gets a copy of its converted row. Later rows are written first, so
/// no converted row is overwritten before it is copied.
void spreadSharedRows(const pixel::PixelConvImage& to, const ZoomAxis& rows, int64_t mapped) {
  auto* block = static_cast<uint8_t*>(to.data);
  const int64_t pitch = to.rowStride, count = rows.hi - rows.lo;
  const size_t bytes = size_t(int64_t(to.width) * to.pixelStride);
  int64_t k = mapped - 1;
  for (int64_t t = count - 1; t >= 0; --t) {
    if (t + 1 < count && rows.texelAt(rows.lo + t) != rows.texelAt(rows.lo + t + 1))
      --k;
    if (k != t)
      std::memmove(block + t * pitch, block + k * pitch, bytes);
  }
}

/// Runs \p chain over the visible rows rows.lo to rows.hi into the block
/// image \p to (rows of to.rowStride bytes from to.data, block column 0 at
/// window column \p x0, whose source columns \p columnMap holds): under a
/// zoom through the zoom maps, otherwise over the source rows those rows
/// show, written downwards for a vertical factor of -1. With \p shareRows
/// (a chain whose output does not depend on what the block held) each
/// source row a zoom repeats is converted once and copied. False,
/// GL_OUT_OF_MEMORY recorded, when the maps cannot be made.
bool runDrawChainOverRows(GlContext& ctx, pixel::PixelConvChain& chain, const PixelSource& source,
                          pixel::PixelConvImage from, pixel::PixelConvImage to, const ZoomAxis& rows,
                          const uint32_t* columnMap, bool shareRows) {
  const PixelTransferState& transfer = ctx.pixelTransfer;
  const int64_t count = rows.hi - rows.lo;
  int64_t mapped = count;
  const bool zoomed = (transfer.transferFlags & kPixelTransferZoom) != 0;
  if (zoomed) {
    if (!setZoomMaps(ctx, chain, columnMap, to.width, rows, shareRows, mapped))
      return false;
    to.height = int32_t(mapped);
  } else {
    const int32_t firstRow = std::min(rows.texelAt(rows.lo), rows.texelAt(rows.hi - 1));
    from.data = static_cast<uint8_t*>(source.image.data) + int64_t(firstRow) * source.rowPitch;
    from.height = int32_t(count);
    if (transfer.zoom[1] < 0.0f) {
      to.data = static_cast<uint8_t*>(to.data) + (count - 1) * int64_t(to.rowStride);
      to.rowStride = -to.rowStride;
    }
  }
  pixel::runChain(&ctx, chain, from, to, 0);
  // A chain that did not run row by row leaves its maps behind.
  std::free(chain.mapBlock);
  chain.mapBlock = nullptr;
  chain.columnMap = chain.rowMap = nullptr;
  if (zoomed && mapped < count)
    spreadSharedRows(to, rows, mapped);
  return true;
}

/// The columns of the block a draw chain converts into: its width and the
/// window column of its column 0 — the visible columns from the first when
/// the chain gathers under a horizontal zoom, else the whole source row
/// from the column its texel 0 lands on.
struct ChainBlockColumns {
  int64_t width, x0;
};

ChainBlockColumns chainBlockColumns(const GlContext& ctx, const PixelSource& source, const ZoomAxis& columns) {
  const PixelTransferState& transfer = ctx.pixelTransfer;
  const bool gathers = (transfer.transferFlags & kPixelTransferZoom) != 0 && transfer.zoom[0] != 1.0f;
  if (gathers)
    return {columns.hi - columns.lo, columns.lo};
  return {source.image.width, columns.lo - columns.texelAt(columns.lo)};
}

/// A stencil image drawn through the converter's stencil draw chain: the
/// stored stencil bytes of the visible rectangle are read into one block,
/// the chain converts the source indices (shift, offset, map), gathers each
/// visible column's texel under a horizontal zoom and merges them into the
/// block under the write mask, and the block is written back. With a zoom
/// the chain runs once per visible row, its source row from the row map;
/// without one the block is as wide as the source and its rows follow the
/// source rows upwards, or downwards for a vertical factor of -1.
void drawStencilThroughChain(GlContext& ctx, const StencilTarget& target, const PixelSource& source,
                             const ZoomAxis& columns, const ZoomAxis& rows, bool flipped, int64_t frameHeight) {
  const int64_t visibleRows = rows.hi - rows.lo;
  const ChainBlockColumns columnsOfBlock = chainBlockColumns(ctx, source, columns);
  const int64_t width = columnsOfBlock.width, x0 = columnsOfBlock.x0;
  std::unique_ptr<uint8_t, decltype(&std::free)> block(
      static_cast<uint8_t*>(std::calloc(uint64_t(width) * uint64_t(visibleRows), 1)), &std::free);
  if (!block) {
    recordGlError(&ctx, GL_OUT_OF_MEMORY);
    return;
  }
  const auto moveBlock = [&](bool toSurface) {
    for (int64_t t = 0; t < visibleRows; ++t) {
      const int64_t y = rows.lo + t, memoryY = flipped ? frameHeight - 1 - y : y;
      for (int64_t x = columns.lo; x < columns.hi; ++x)
        target.move(x, memoryY, block.get() + t * width + (x - x0), toSurface);
    }
  };
  moveBlock(false);
  pixel::PixelConvImage from = source.image;
  from.rowStride = int32_t(source.rowPitch);
  pixel::PixelConvImage to{int16_t(kStencilByteSurface), int32_t(width), int32_t(visibleRows), int32_t(width), 1, 0,
                           block.get()};
  BlockColumnMap columnMap(nullptr, &std::free);
  if (!makeBlockColumnMap(ctx, columns, x0, width, columnMap))
    return;
  pixel::buildStencilDrawChain(&ctx, from, to);
  pixel::PixelConvChain* chain = ctx.converterChain;
  // The chain merges into the stored values under the write mask: every
  // row is converted over its own.
  if (chain && runDrawChainOverRows(ctx, *chain, source, from, to, rows, columnMap.get(), false))
    moveBlock(true);
}

/// Whether fragment colours clamp to [0, 1]: always under GL_TRUE, under
/// GL_FIXED_ONLY only while no draw colour buffer holds floats.
bool fragmentColoursClamp(const GlContext& ctx) {
  const GLenum mode = ctx.raster.fragmentColorClamp;
  const Framebuffer* draw = ctx.drawFramebuffer;
  const bool floats = draw && draw->state.floatMask;
  return mode == GL_TRUE || (mode == GL_FIXED_ONLY && !floats);
}

/// \p v in [0, 1]; a NaN becomes 1, as the converter's clamp has it.
float clampFragmentChannel(float v) { return v >= 0.0f ? (v < 1.0f ? v : 1.0f) : (v < 0.0f ? 0.0f : 1.0f); }

/// A fragment's colour from the four floats at \p in, each channel in
/// [0, 1] by clampFragmentChannel when \p clamps. The vector form takes
/// maxps(0, v), which keeps v when it is -0 or NaN, then minps(m, 1),
/// which gives 1 for a NaN: the same value in every case.
void copyFragmentColour(float (&out)[4], const float* in, bool clamps) {
#if defined(__SSE2__)
  __m128 v = _mm_loadu_ps(in);
  if (clamps)
    v = _mm_min_ps(_mm_max_ps(_mm_setzero_ps(), v), _mm_set1_ps(1.0f));
  _mm_storeu_ps(out, v);
#else
  std::memcpy(out, in, sizeof out);
  if (clamps)
    for (float& channel : out)
      channel = clampFragmentChannel(channel);
#endif
}

/// The visible window rows a colour draw converts in one run of its chain.
constexpr int64_t kColourBandRows = 32;

/// A colour image drawn through the converter's draw chain: bands of
/// visible rows converted into RGBA floats (the unpack route with the pixel
/// transfer, then the zoom gather of the visible columns under a
/// horizontal zoom), each visible pixel a fragment of the span pipeline.
/// With a zoom the chain runs once per visible row, its source row from the
/// row map; without one a band is as wide as the source and its rows follow
/// the source rows upwards, or downwards for a vertical factor of -1.
void drawColourThroughChain(GlContext& ctx, const PixelSource& source, const ZoomAxis& columns,
                            const ZoomAxis& rows, bool flipped, int64_t frameHeight) {
  const int64_t visibleRows = rows.hi - rows.lo;
  const ChainBlockColumns columnsOfBlock = chainBlockColumns(ctx, source, columns);
  const int64_t width = columnsOfBlock.width, x0 = columnsOfBlock.x0;
  const int64_t band = std::min(visibleRows, kColourBandRows);
  const int64_t rowBytes = width * int64_t(rowTexelBytes(PixelPlane::Colour));
  std::unique_ptr<uint8_t, decltype(&std::free)> block(static_cast<uint8_t*>(std::malloc(uint64_t(rowBytes * band))),
                                                       &std::free);
  if (!block) {
    recordGlError(&ctx, GL_OUT_OF_MEMORY);
    return;
  }
  pixel::PixelConvImage from = source.image;
  from.rowStride = int32_t(source.rowPitch);
  pixel::PixelConvImage to{int16_t(kRgbaFloatSurface), int32_t(width), int32_t(band), int32_t(rowBytes),
                           int32_t(rowTexelBytes(PixelPlane::Colour)), 0, block.get()};
  BlockColumnMap columnMap(nullptr, &std::free);
  if (!makeBlockColumnMap(ctx, columns, x0, width, columnMap))
    return;
  pixel::buildDrawChain(&ctx, from, to, 0);
  pixel::PixelConvChain* chain = ctx.converterChain;
  if (!chain)
    return;
  SpanState& span = *ctx.spanState;
  span.pixelCount = 0;
  prepareSpanState(ctx);
  // The colours are fragments: the fragment clamp acts before blending.
  const bool clamps = fragmentColoursClamp(ctx);
  for (int64_t first = 0; first < visibleRows; first += band) {
    ZoomAxis bandRows = rows;
    bandRows.lo = rows.lo + first;
    bandRows.hi = std::min(rows.hi, bandRows.lo + band);
    const int64_t count = bandRows.hi - bandRows.lo;
    to.height = int32_t(count);
    if (!runDrawChainOverRows(ctx, *chain, source, from, to, bandRows, columnMap.get(), true))
      return;
    for (int64_t t = 0; t < count; ++t) {
      const int64_t y = bandRows.lo + t, memoryY = flipped ? frameHeight - 1 - y : y;
      const float* floats = reinterpret_cast<const float*>(block.get() + t * rowBytes);
      for (int64_t x = columns.lo; x < columns.hi; ++x) {
        if (span.pixelCount == kSpanBatchLimit)
          runPixelBatch(ctx, PixelPlane::Colour);
        const uint32_t k = ++span.pixelCount;
        span.x[k] = int32_t(x);
        span.y[k] = int32_t(memoryY);
        copyFragmentColour(span.colour[k], floats + 4 * (x - x0), clamps);
      }
    }
  }
  if (span.pixelCount > 0)
    runPixelBatch(ctx, PixelPlane::Colour);
}

/// The window columns and rows the source drawn at (rx, ry) covers
/// within the framebuffer and the scissor box; false when none is visible.
bool visibleAxes(const GlContext& ctx, const Framebuffer& framebuffer, const PixelSource& source, double rx, double ry,
                 ZoomAxis& columns, ZoomAxis& rows) {
  int64_t bounds[4];
  visibleBounds(ctx, framebuffer, bounds);
  const float* zoom = ctx.pixelTransfer.zoom;
  columns = zoomAxis(rx, zoom[0], source.image.width, bounds[0], bounds[2]);
  rows = zoomAxis(ry, zoom[1], source.image.height, bounds[1], bounds[3]);
  return columns.lo < columns.hi && rows.lo < rows.hi;
}

/// Writes the zoomed source at the raster position (rx, ry) into the
/// mapped draw framebuffer: colour and stencil through their chains, depth
/// here, each source row converted once.
void writeZoomedRows(GlContext& ctx, Framebuffer& framebuffer, const PixelSource& source, double rx, double ry) {
  ZoomAxis columns{}, rows{};
  if (!visibleAxes(ctx, framebuffer, source, rx, ry, columns, rows))
    return;
  const bool flipped = framebuffer.isYFlipped(&ctx);
  const int64_t frameHeight = framebuffer.state.height;
  if (source.plane == PixelPlane::Stencil) {
    const StencilTarget stencil = stencilTargetOf(framebuffer);
    if (stencil.base)
      drawStencilThroughChain(ctx, stencil, source, columns, rows, flipped, frameHeight);
    return;
  }
  if (source.plane == PixelPlane::Colour) {
    drawColourThroughChain(ctx, source, columns, rows, flipped, frameHeight);
    return;
  }
  const uint64_t rowBytes = uint64_t(source.image.width) * rowTexelBytes(source.plane);
  std::unique_ptr<uint8_t, decltype(&std::free)> rowBlock(static_cast<uint8_t*>(std::malloc(rowBytes)), &std::free);
  if (!rowBlock) {
    recordGlError(&ctx, GL_OUT_OF_MEMORY);
    return;
  }
  uint8_t* row = rowBlock.get();
  // The source column of each visible column, worked out once: the map
  // spans the visible columns only, however large the zoom.
  const int64_t visibleColumns = columns.hi - columns.lo;
  std::unique_ptr<int32_t, decltype(&std::free)> columnMap(
      static_cast<int32_t*>(std::malloc(uint64_t(visibleColumns) * sizeof(int32_t))), &std::free);
  if (!columnMap) {
    recordGlError(&ctx, GL_OUT_OF_MEMORY);
    return;
  }
  for (int64_t x = columns.lo; x < columns.hi; ++x)
    columnMap.get()[x - columns.lo] = columns.texelAt(x);
  pixel::PixelConvImage from = source.image;
  from.height = 1;
  pixel::PixelConvImage to{int16_t(rowLayoutOf(source.plane)), from.width, 1,
                           int32_t(int64_t(from.width) * rowTexelBytes(source.plane)),
                           int32_t(rowTexelBytes(source.plane)), 0, row};
  const ConverterEntries& converter = *ctx.converterEntries;
  converter.buildUnpack(&ctx, from, to);
  if (!ctx.converterChain)
    return;
  const float* floats = reinterpret_cast<const float*>(row);
  const PixelTransferState& transfer = ctx.pixelTransfer;
  SpanState& span = *ctx.spanState;
  span.pixelCount = 0;
  prepareSpanState(ctx);
  int32_t converted = -1;
  for (int64_t y = rows.lo; y < rows.hi; ++y) {
    const int32_t j = rows.texelAt(y);
    if (j != converted) {
      from.data = static_cast<uint8_t*>(source.image.data) + int64_t(j) * source.rowPitch;
      converter.run(&ctx, from, to, nullptr, 0);
      converted = j;
    }
    const int64_t memoryY = flipped ? frameHeight - 1 - y : y;
    for (int64_t x = columns.lo; x < columns.hi; ++x) {
      const int32_t i = columnMap.get()[x - columns.lo];
      if (span.pixelCount == kSpanBatchLimit)
        runPixelBatch(ctx, PixelPlane::Depth);
      const uint32_t k = ++span.pixelCount;
      span.x[k] = int32_t(x);
      span.y[k] = int32_t(memoryY);
      const float d = floats[i] * transfer.depthScale + transfer.depthBias;
      span.depth[k] = (d > 0.0f ? (d < 1.0f ? d : 1.0f) : 0.0f) * span.depthScale;
    }
  }
  if (span.pixelCount > 0)
    runPixelBatch(ctx, PixelPlane::Depth);
}

bool writeSurfacesDirectly(GlContext& ctx, Framebuffer& framebuffer, const PixelSource& source, double rx,
                           double ry);

/// The depth or stencil attachment a draw of \p plane writes is marked as
/// written by the CPU (a texture image listed once in its storage's list),
/// so the next framebuffer check hands it to its storage; with
/// "OGL_enableNonSharedMSAADefaultFbo" at 1 that check runs after every
/// CPU draw.
void markCpuWrittenTargets(GlContext& ctx, PixelPlane plane) {
  if (plane == PixelPlane::Depth)
    markAttachmentWrittenByCpu(ctx, kDepthSlot);
  else if (plane == PixelPlane::Stencil)
    markAttachmentWrittenByCpu(ctx, kStencilSlot);
  if (settings().OGL_enableNonSharedMSAADefaultFbo == 1)
    ctx.flags |= kDepthStencilCpuWritten | kDepthStencilPrepareDirty;
}

/// The CPU route: maps the draw framebuffer's attachments and writes the
/// source at window (rx, ry). Colour and depth that no per-fragment
/// operation changes are converted straight into their surfaces where the
/// converter can write them; everything else becomes fragments of the span
/// pipeline. Stencil always goes through its own draw chain.
void drawPixelsToSurfaces(GlContext* ctx, const PixelSource& source, double rx, double ry) {
  Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!framebuffer)
    return;
  if (!acquireDrawSlots(ctx, *framebuffer, drawnSlotMask(*ctx, *framebuffer)))
    return;
  if (drawableWentStale(*ctx, *framebuffer)) {
    releaseDrawSlots(*framebuffer);
    return;
  }
  markCpuWrittenTargets(*ctx, source.plane);
  const int32_t mode = source.plane == PixelPlane::Colour  ? colorPixelWriteMode(*ctx)
                       : source.plane == PixelPlane::Depth ? depthPixelWriteMode(*ctx)
                                                           : 0;
  const bool direct = source.plane != PixelPlane::Stencil && mode == 0 &&
                      writeSurfacesDirectly(*ctx, *framebuffer, source, rx, ry);
  if (!direct) {
    if (source.plane != PixelPlane::Stencil)
      selectSoftwareSpanFamilies(*ctx, drawFramebufferSpanVisual(*ctx));
    writeZoomedRows(*ctx, *framebuffer, source, rx, ry);
  }
  releaseDrawSlots(*framebuffer);
}

/// The bytes a pixel-unpack buffer offset must be a multiple of for
/// \p typeCode.
uint64_t unpackElementBytes(uint32_t typeCode) {
  switch (typeCode) {
  case TypeShort:
  case TypeUnsignedShort:
  case TypeHalfFloat:
  case TypeUnsignedShort565:
  case TypeUnsignedShort4444:
  case TypeUnsignedShort5551:
  case TypeUnsignedShort565Rev:
  case TypeUnsignedShort4444Rev:
  case TypeUnsignedShort1555Rev: return 2;
  case TypeInt:
  case TypeUnsignedInt:
  case TypeFloat:
  case TypeUnsignedInt8888:
  case TypeUnsignedInt1010102:
  case TypeUnsignedInt8888Rev:
  case TypeUnsignedInt10f11f11fRev:
  case TypeUnsignedInt5999Rev:
  case TypeUnsignedInt2101010Rev:
  case TypeUnsignedInt248: return 4;
  case TypeFloat32UnsignedInt248Rev: return 8;
  default: return 1;
  }
}

/// The stencil bits of the draw framebuffer the front-face write mask
/// reaches; 0 means a stencil draw changes nothing.
uint32_t writableStencilBits(const GlContext& ctx) {
  const uint32_t stencilBits = framebufferDrawFacts(const_cast<GlContext*>(&ctx)).maxStencilValue;
  const bool twoSide = (ctx.raster.enables & CapStencilTestTwoSide) != 0;
  return ctx.raster.stencil[twoSide ? 0 : 2].writeMask & stencilBits;
}

/// The write mode of a draw or copy of \p formatClass; -1 when it could
/// change nothing. GL_DEPTH_STENCIL always writes: its stencil half goes
/// where the write mask reaches.
int32_t drawWriteMode(const GlContext& ctx, uint32_t formatClass) {
  switch (formatClass) {
  case FormatClassStencilIndex: {
    // 0 when the write mask covers every stencil bit, 1 when only some.
    const uint32_t writable = writableStencilBits(ctx);
    const uint32_t all = framebufferDrawFacts(const_cast<GlContext*>(&ctx)).maxStencilValue;
    return writable == 0 ? -1 : writable == all ? 0 : 1;
  }
  case FormatClassDepthComponent: return depthPixelWriteMode(ctx);
  case FormatClassDepthStencil: return 0;
  default: return colorPixelWriteMode(ctx);
  }
}

/// The format class glCopyPixels of \p type moves.
uint32_t copiedClass(GLenum type) {
  switch (type) {
  case kGlDepth: return FormatClassDepthComponent;
  case kGlStencil: return FormatClassStencilIndex;
  case kGlDepthStencil: return FormatClassDepthStencil;
  default: return FormatClassRgba;
  }
}

/// The unpack-buffer checks of glDrawPixels: false, GL_INVALID_OPERATION
/// recorded, when the buffer cannot supply the image at \p offset.
bool unpackBufferHolds(GlContext* ctx, const BufferObject* buffer, uint64_t offset, int32_t width, int32_t height,
                       uint32_t formatClass, uint32_t typeCode) {
  const int64_t end = computeClientImageOffset(ctx, kPixelStoreUnpack, width, height, 1, typeCode, formatClass);
  const uint64_t size = uint64_t(buffer->size);
  if (draw::mappedWithoutPersistence(buffer) || size == 0 || offset % unpackElementBytes(typeCode) != 0 ||
      end < 0 || offset > size || uint64_t(end) > size - offset) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

/// Describes the client image at \p data under the active record.
bool describeDrawSource(GlContext* ctx, int32_t width, int32_t height, uint32_t formatClass, uint32_t typeCode,
                        uint8_t* data, PixelSource& out) {
  const FormatId format = clientLayoutId(formatClass, typeCode);
  ClientImageDescription described{};
  if (!describeClientImage(ctx, width, height, 0, format, 1, data, described))
    return false;
  out.plane = planeOfClass(formatClass);
  out.image = pixel::PixelConvImage{int16_t(format), width, height, int32_t(described.image.rowPitch),
                                    int32_t(described.image.bytesPerTexel), 0, described.image.data};
  out.rowPitch = described.image.rowPitch;
  return true;
}

/// A tight image of \p plane for the CPU route, in the layout glCopyPixels
/// reads into: RGBA floats, float depth or stencil bytes.
PixelSource tightSource(PixelPlane plane, int32_t width, int32_t height, uint8_t* data) {
  const uint32_t formatClass = plane == PixelPlane::Colour  ? uint32_t(FormatClassRgba)
                               : plane == PixelPlane::Depth ? uint32_t(FormatClassDepthComponent)
                                                            : uint32_t(FormatClassStencilIndex);
  const uint32_t typeCode = plane == PixelPlane::Stencil ? uint32_t(TypeUnsignedByte) : uint32_t(TypeFloat);
  const int32_t texelBytes = int32_t(rowTexelBytes(plane));
  const int32_t rowBytes = int32_t(int64_t(width) * texelBytes);
  return PixelSource{plane,
                     pixel::PixelConvImage{int16_t(clientLayoutId(formatClass, typeCode)), width, height, rowBytes,
                                           texelBytes, 0, data},
                     rowBytes};
}

/// The pixel transfers that change a colour image: the temporary texture's
/// load applies both on the way in, as the CPU route's chain does (the
/// depth and index transfers leave colour alone; the rectangle applies the
/// zoom).
constexpr uint32_t kColourImageTransfers = kPixelTransferMapColor | kPixelTransferColorScaleBias;

/// The colour formats whose conversion to RGBA a texture image load shares
/// with glDrawPixels (missing colour components 0, a missing alpha 1, a
/// luminance in red, green and blue). Colour indices load through their
/// index-to-RGBA maps on their own rule; the integer formats and the
/// planes other than colour keep their own routes.
bool isConvertedColourClass(uint32_t formatClass) {
  switch (formatClass) {
  case FormatClassRed:
  case FormatClassGreen:
  case FormatClassBlue:
  case FormatClassAlpha:
  case FormatClassRgb:
  case FormatClassBgr:
  case FormatClassRgba:
  case FormatClassBgra:
  case FormatClassAbgr:
  case FormatClassRg:
  case FormatClassLuminance:
  case FormatClassLuminanceAlpha:
    return true;
  default:
    return false;
  }
}

/// Whether the image's components are bytes an RGBA8 texture stores
/// exactly, and no transfer can move them off the byte grid or past 1.
bool imageIsExactBytes(const GlContext* ctx, uint32_t typeCode) {
  const bool bytes =
      typeCode == TypeUnsignedByte || typeCode == TypeUnsignedInt8888 || typeCode == TypeUnsignedInt8888Rev;
  return bytes && (ctx->pixelTransfer.transferFlags & kColourImageTransfers) == 0;
}

/// The temporary texture's format: RGBA8 for exact bytes, else RGBA
/// floats, which hold every converted and transferred component (16-bit
/// normalized values, floats, results of a scale past 1 or below 0, the
/// index maps' entries of colour indices) as the CPU route carries it to
/// the fragment.
GLenum temporaryTextureFormat(const GlContext* ctx, uint32_t formatClass, uint32_t typeCode) {
  return formatClass != FormatClassColorIndex && imageIsExactBytes(ctx, typeCode) ? GLenum(GL_RGBA8)
                                                                                   : GLenum(GL_RGBA32F);
}

/// Whether the temporary texture can hold the image as the CPU route would
/// draw it: a colour image, or colour indices, which the load turns into
/// RGBA by the index shift and offset and the index-to-RGBA maps as the
/// CPU route does, of any component type but bitmaps. The rectangle's
/// fragments are clamped as any draw's are, by the blend state's source
/// clamp that GL_CLAMP_FRAGMENT_COLOR sets.
bool imageFitsTemporaryTexture(uint32_t formatClass, uint32_t typeCode) {
  return (isConvertedColourClass(formatClass) || formatClass == FormatClassColorIndex) && typeCode != TypeBitmap &&
         typeCode <= TypeUnsignedInt2101010Rev;
}

/// The GPU route of glDrawPixels: the image (client memory, or the unpack
/// buffer's bytes at offset \p pixels) loaded into a temporary texture
/// under the unpack state, drawn as one rectangle, the texture freed.
/// GL_OUT_OF_MEMORY when the texture cannot be made or hold the image.
/// \p clean: no error was pending when the call began, so one pending now
/// was recorded by this draw.
void drawImageOnGpu(GlContext* ctx, int32_t width, int32_t height, uint32_t formatClass, uint32_t typeCode,
                    const void* pixels, bool clean) {
  TextureObject* texture = createPixelDrawTexture(ctx);
  if (!texture) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  // A validation or a load that records an error (a buffer it could not
  // map, a level without storage) leaves state or an image that is not
  // the client's: nothing is drawn.
  defineTextureImage(ctx, texture, TextureTarget2D, 0, 0, temporaryTextureFormat(ctx, formatClass, typeCode), width,
                     height, 1, 0,
                     formatClass, typeCode, pixels);
  const TextureImage* image = textureImage(texture, 0, 0);
  const bool loaded = image && image->width == width && image->height == height;
  const RasterPosition& raster = ctx->raster.rasterPos;
  if (loaded && (!clean || ctx->errorCode == GL_NO_ERROR))
    setUpDrawPixelsRect(ctx, *texture, width, height, raster.windowX, raster.windowY);
  else if (!loaded)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  destroyTextureObject(ctx, texture);
}

/// glDrawPixels' transfer as the path choice sees it: client memory or
/// the unpack buffer as its source, a draw buffer's surface as its
/// destination. The GPU routes of a draw are chosen before (the temporary
/// texture), so the CPU carries out whatever this op is given: the
/// conversion loops when it qualifies for them, the converter otherwise.
class DrawPixelsOp final : public PixelOp {
public:
  DrawPixelsOp(GlContext* ctx, int32_t width, int32_t height, uint32_t formatClass, uint32_t typeCode,
               RenderSurface* drawSurface, BufferObject* unpackBuffer, uintptr_t pixels)
      : PixelOp(KindDrawPixels, ctx, 0, 0, 0, width, height, 1, uint8_t(formatClass), uint8_t(typeCode),
                clientLayoutId(formatClass, typeCode), surfaceFormatId(drawSurface), pixels, false) {
    residencyPair = MemoryToGpu;
    surface = drawSurface;
    srcOperand = takeClientSide(unpackBuffer, srcFormat);
    dstOperand.reset(new (std::nothrow) PixelSurfaceOperand());
  }

  int32_t choosePath() override {
    pathChosen = true;
    path = whichPxFuncToCall();
    tracePath(false, "");
    return path;
  }

  /// An sRGB-encoding draw buffer needs the converter: the loops do not
  /// encode.
  void checkFormatConversion(bool& conversion, bool& covered) override {
    conversion = drawEncodesSrgb(*context, surface);
    covered = false;
    checkIntegerFormats(conversion);
  }
};

/// The draw buffers a plain colour draw writes straight into.
struct DirectDrawTargets {
  RenderSurface* surfaces[kDrawBufferCount];
  uint32_t count;
};

/// Whether \p surface takes a plain draw: single-sampled, not integer,
/// and of a layout the converter knows.
bool takesDirectDraw(const RenderSurface* surface) {
  return surface->format && surface->allocatedSamples <= 1 && !isIntegerSurface(surface) &&
         lookupFormatInfo(uint32_t(surfaceFormatId(surface)));
}

/// Fills \p out with every draw buffer that has a surface (GL_NONE ones
/// skipped) and returns true when a colour draw may write them straight:
/// no per-fragment operation, no zoom, no colour indices or bitmap, and
/// every such surface takes it. False sends the draw to the fragment path.
bool directDrawTargets(const GlContext& ctx, uint32_t formatClass, uint32_t typeCode, DirectDrawTargets& out) {
  out.count = 0;
  const PixelTransferState& transfer = ctx.pixelTransfer;
  if (formatClass == FormatClassColorIndex || typeCode == TypeBitmap || planeOfClass(formatClass) != PixelPlane::Colour)
    return false;
  if ((transfer.transferFlags & kPixelTransferZoom) || transfer.zoom[0] != 1.0f || transfer.zoom[1] != 1.0f)
    return false;
  const Framebuffer* draw = ctx.drawFramebuffer;
  if (!draw || colorPixelWriteMode(ctx) != 0)
    return false;
  for (uint32_t i = 0, n = spanDrawBufferCount(ctx); i < n; ++i) {
    const int32_t slot = spanDrawBufferSlot(ctx, i);
    RenderSurface* surface = slot >= 0 ? draw->state.slots[slot] : nullptr;
    if (!surface)
      continue;
    if (!takesDirectDraw(surface))
      return false;
    out.surfaces[out.count++] = surface;
  }
  return out.count > 0;
}

/// Copies \p count consecutive memory rows of a mapped surface from row
/// \p firstRow on, \p bytes of each from byte \p byteX, between it and the
/// linear rows at \p linear (row k at linear + k * linearPitch): into the
/// surface when \p toSurface.
void moveMappedSurfaceRows(RenderSurface* surface, int64_t byteX, int64_t firstRow, int64_t count, int64_t bytes,
                           uint8_t* linear, int64_t linearPitch, bool toSurface) {
  uint8_t* base = static_cast<uint8_t*>(surface->mappedPointer);
  // Tiles are counted from the mapping's start, as the reads count them.
  uint8_t* start = surface->mappedTiling != kMappedLinear && surface->mappedBase
                       ? static_cast<uint8_t*>(surface->mappedBase)
                       : base;
  const int64_t pitch = surface->mappedPitch, place = base - start;
  copySurfaceRows(start, pitch, surface->mappedTiling, firstRow + place / pitch, count, byteX + place % pitch, bytes,
                  linear, linearPitch, toSurface);
}

/// The memory row of window row \p windowY.
int64_t memoryRowOf(const GlContext* ctx, const Framebuffer& framebuffer, int64_t windowY) {
  return framebuffer.isYFlipped(ctx) ? int64_t(framebuffer.state.height) - 1 - windowY : windowY;
}

/// The window rectangle a plain draw covers: its first column and row
/// (x, y: the first whose centres the image covers) and the visible part
/// [x0, x0 + width) x [y0, y0 + height).
struct DirectDrawRect {
  int64_t x, y, x0, y0;
  int32_t width, height;
};

/// The rectangle of a \p width x \p height image at the raster position
/// within the framebuffer and the scissor box; false when none is visible.
bool directDrawRect(const GlContext& ctx, const Framebuffer& framebuffer, int32_t width, int32_t height,
                    DirectDrawRect& out) {
  const RasterPosition& raster = ctx.raster.rasterPos;
  int64_t bounds[4];
  visibleBounds(ctx, framebuffer, bounds);
  // Far raster positions saturate rather than overflow.
  const double ox = std::ceil(double(raster.windowX) - 0.5), oy = std::ceil(double(raster.windowY) - 0.5);
  const double lo = -4.0e18, hi = 4.0e18;
  out.x = int64_t(std::min(std::max(ox, lo), hi));
  out.y = int64_t(std::min(std::max(oy, lo), hi));
  out.x0 = std::max(out.x, bounds[0]);
  out.y0 = std::max(out.y, bounds[1]);
  const int64_t x1 = std::min(out.x + width, bounds[2]), y1 = std::min(out.y + height, bounds[3]);
  if (out.x0 >= x1 || out.y0 >= y1)
    return false;
  out.width = int32_t(x1 - out.x0);
  out.height = int32_t(y1 - out.y0);
  return true;
}

/// One 16-bit float in [0, 1] by its bits: negatives 0, NaNs 1.
uint16_t clampHalfBits(uint16_t h) {
  if ((h & 0x7FFFu) > 0x7C00u)
    return 0x3C00u;
  if (h & 0x8000u)
    return 0;
  return h < 0x3C00u ? h : uint16_t(0x3C00u);
}

/// One word of the unsigned 11-, 11- and 10-bit floats in [0, 1]: each
/// field at most the pattern of 1.0 (NaN and infinity lie above it).
uint32_t clampPackedFloatBits(uint32_t w) {
  const uint32_t r = std::min(w & 0x7FFu, 0x3C0u), g = std::min((w >> 11) & 0x7FFu, 0x3C0u);
  const uint32_t b = std::min(w >> 22, 0x1E0u);
  return r | g << 11 | b << 22;
}

/// Floating-point texels converted for a plain draw, clamped to [0, 1] as
/// the fragment clamp asks of a float buffer (a fixed-point buffer clamps
/// by storing).
void clampFloatTexels(const PixelFormatDescriptor& format, uint8_t* texels, int64_t bytes) {
  const uint32_t bits = std::max({format.redBits, format.alphaBits, format.luminanceBits, format.intensityBits});
  if (bits == 32) {
    for (int64_t at = 0; at + 4 <= bytes; at += 4) {
      float v;
      std::memcpy(&v, texels + at, 4);
      v = clampFragmentChannel(v);
      std::memcpy(texels + at, &v, 4);
    }
  } else if (bits == 16) {
    for (int64_t at = 0; at + 2 <= bytes; at += 2) {
      uint16_t h;
      std::memcpy(&h, texels + at, 2);
      h = clampHalfBits(h);
      std::memcpy(texels + at, &h, 2);
    }
  } else if (bits == 11 && !format.sharedExponentBits) {
    for (int64_t at = 0; at + 4 <= bytes; at += 4) {
      uint32_t w;
      std::memcpy(&w, texels + at, 4);
      w = clampPackedFloatBits(w);
      std::memcpy(texels + at, &w, 4);
    }
  }
}

/// The texel bytes a plain draw converts in one run when it cannot
/// convert into the surface itself: a block that stays in the cache
/// between the conversion and its copy into the surface's tiles.
constexpr int64_t kDirectBandBytes = 64 * 1024;

/// Rows of \p rowBytes bytes a band holds out of \p rows: as many as
/// kDirectBandBytes takes, at least one.
int64_t directBandRows(int64_t rows, int64_t rowBytes) {
  return std::max<int64_t>(1, std::min<int64_t>(rows, kDirectBandBytes / rowBytes));
}

using BandBlock = std::unique_ptr<uint8_t, decltype(&std::free)>;

/// A block of \p bytes for a band; empty, with GL_OUT_OF_MEMORY recorded,
/// when it cannot be had.
BandBlock allocateBandBlock(GlContext* ctx, uint64_t bytes) {
  BandBlock block(static_cast<uint8_t*>(std::malloc(size_t(bytes))), &std::free);
  if (!block)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  return block;
}

/// Moves \p bytes from byte \p byteX of the window rows [y0, y0 + count)
/// between \p target and the linear band \p band (window row y0 first,
/// \p bandPitch apart), mirrored for a y-flipped framebuffer.
void moveDirectBand(const GlContext* ctx, const Framebuffer& framebuffer, RenderSurface* target, int64_t byteX,
                    int64_t y0, int64_t count, int64_t bytes, uint8_t* band, int64_t bandPitch, bool toSurface) {
  const bool flipped = framebuffer.isYFlipped(ctx);
  const int64_t lowest = flipped ? memoryRowOf(ctx, framebuffer, y0 + count - 1) : y0;
  uint8_t* linear = flipped ? band + (count - 1) * bandPitch : band;
  moveMappedSurfaceRows(target, byteX, lowest, count, bytes, linear, flipped ? -bandPitch : bandPitch, toSurface);
}

/// Whether the context's chain, as just run, only copied bytes: then the
/// client rows hold the surface's texels.
bool chainOnlyCopies(const GlContext& ctx) {
  const pixel::PixelConvChain* chain = ctx.converterChain;
  return chain && chain->count == 1 &&
         (chain->kernels[0] == pixel::copyPixelRows || chain->runner == pixel::copyWholeImage);
}

/// One draw buffer of a plain draw: the visible rectangle of the image
/// whose pixel-store record \p clipped addresses \p base (its clipped rows
/// and columns already skipped) is converted by the op's path into surface
/// texels. A linear surface takes them in its own rows; a tiled one band by
/// band through a linear block. A conversion that cannot be made leaves the
/// surface unchanged: the converter then writes nothing and the band is not
/// copied, and the CPU loops start from the texels the surface holds. Once
/// a band shows the conversion to be a plain copy, the remaining client
/// rows go straight into the tiles. Each draw buffer runs an op of its own
/// from the same source.
void drawIntoTarget(GlContext* ctx, const Framebuffer& framebuffer, RenderSurface* target, const DirectDrawRect& rect,
                    uint32_t formatClass, uint32_t typeCode, uint8_t* base, BufferObject* buffer, uintptr_t offset,
                    const PixelStoreState& clipped) {
  DrawPixelsOp op(ctx, rect.width, rect.height, formatClass, typeCode, target, buffer, offset);
  if (!op.srcOperand || !op.dstOperand) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  op.srcOperand->setMapping(base, false);
  const int32_t path = op.getPath();
  if (path == PixelOp::PathError)
    return;
  const int64_t texelBytes = (int64_t(target->format->bitsPerPixel) + 7) >> 3;
  const int64_t rowBytes = texelBytes * rect.width, byteX = rect.x0 * texelBytes;
  const bool clampsFloats = target->format->componentType == GL_FLOAT && ctx->raster.fragmentColorClamp == GL_TRUE;
  if (target->mappedTiling == kMappedLinear && path != PixelOp::PathSmallCpuConvert) {
    const int64_t pitch = framebuffer.isYFlipped(ctx) ? -int64_t(target->mappedPitch) : int64_t(target->mappedPitch);
    uint8_t* first = static_cast<uint8_t*>(target->mappedPointer) +
                     memoryRowOf(ctx, framebuffer, rect.y0) * int64_t(target->mappedPitch) + byteX;
    op.dstOperand->setMapping(first, true);
    if (runPixelOpConverter(op, int32_t(pitch), clipped) && clampsFloats)
      for (int32_t j = 0; j < rect.height; ++j)
        clampFloatTexels(*target->format, first + j * pitch, rowBytes);
    return;
  }
  const int64_t bandRows = directBandRows(rect.height, rowBytes);
  const BandBlock band = allocateBandBlock(ctx, uint64_t(rowBytes * bandRows));
  if (!band)
    return;
  op.dstOperand->setMapping(band.get(), true);
  PixelStoreState bandStore = clipped;
  bool copies = false;
  for (int64_t j0 = 0; j0 < rect.height; j0 += bandRows) {
    const int64_t count = std::min<int64_t>(bandRows, rect.height - j0), y = rect.y0 + j0;
    op.height = int32_t(count);
    bandStore.skipRows = int32_t(int64_t(clipped.skipRows) + j0);
    pixel::PixelConvImage client{};
    if (copies && describeConverterClientImage(op, *op.srcOperand, bandStore, client) &&
        client.pixelStride == texelBytes) {
      moveDirectBand(ctx, framebuffer, target, byteX, y, count, rowBytes, static_cast<uint8_t*>(client.data),
                     client.rowStride, true);
      continue;
    }
    if (path == PixelOp::PathSmallCpuConvert) {
      moveDirectBand(ctx, framebuffer, target, byteX, y, count, rowBytes, band.get(), rowBytes, false);
      op.runCpuConvert(int32_t(rowBytes), bandStore);
    } else if (!runPixelOpConverter(op, int32_t(rowBytes), bandStore)) {
      return;
    } else {
      copies = !clampsFloats && chainOnlyCopies(*ctx);
    }
    if (clampsFloats)
      clampFloatTexels(*target->format, band.get(), rowBytes * count);
    moveDirectBand(ctx, framebuffer, target, byteX, y, count, rowBytes, band.get(), rowBytes, true);
  }
}

/// A plain colour draw into \p targets, clipped to the framebuffer and
/// the scissor box, rows mirrored for a y-flipped framebuffer. The
/// application's record is left as it was: the clipped rows and columns
/// are skipped through a copy of it. False, nothing done, when a surface
/// has no memory to map (the fragment path then draws).
bool drawPixelsDirectly(GlContext* ctx, const DirectDrawTargets& targets, int32_t width, int32_t height,
                        uint32_t formatClass, uint32_t typeCode, uint8_t* base, BufferObject* buffer,
                        uintptr_t offset) {
  Framebuffer& framebuffer = *ctx->drawFramebuffer;
  DirectDrawRect rect{};
  if (!directDrawRect(*ctx, framebuffer, width, height, rect))
    return true;
  if (!acquireDrawSlots(ctx, framebuffer, drawnSlotMask(*ctx, framebuffer)))
    return true;
  if (drawableWentStale(*ctx, framebuffer)) {
    releaseDrawSlots(framebuffer);
    return true;
  }
  markCpuWrittenTargets(*ctx, PixelPlane::Colour);
  for (uint32_t i = 0; i < targets.count; ++i)
    if (!targets.surfaces[i]->mappedPointer) {
      releaseDrawSlots(framebuffer);
      return false;
    }
  PixelStoreState clipped = pixelStoreFor(ctx, kPixelStoreUnpack);
  if (!clipped.rowLength)
    clipped.rowLength = width;
  clipped.skipPixels = int32_t(int64_t(clipped.skipPixels) + (rect.x0 - rect.x));
  clipped.skipRows = int32_t(int64_t(clipped.skipRows) + (rect.y0 - rect.y));
  const PixelStoreState* installed = ctx->pixelTransfer.activePixelStore;
  ctx->pixelTransfer.activePixelStore = &clipped;
  for (uint32_t i = 0; i < targets.count; ++i)
    drawIntoTarget(ctx, framebuffer, targets.surfaces[i], rect, formatClass, typeCode, base, buffer, offset, clipped);
  ctx->pixelTransfer.activePixelStore = installed;
  releaseDrawSlots(framebuffer);
  return true;
}

/// Whether \p target takes colour through \p source's draw chain: the
/// plain-draw conditions, a mapping, and a chain that converts the pair.
bool chainWritesColour(GlContext& ctx, const PixelSource& source, RenderSurface* target) {
  if (!takesDirectDraw(target) || !target->mappedPointer)
    return false;
  pixel::PixelConvImage from = source.image, to = from;
  to.format = int16_t(surfaceFormatId(target));
  pixel::buildDrawChain(&ctx, from, to, 0);
  return converterChainConverts(ctx);
}

/// A zoomed client image the path choice gives to the CPU conversion loops
/// (a small one that nothing but the zoom transfers): converted whole into
/// a block in the surface's layout, float colours clamped as the fragment
/// clamp asks, then each visible pixel takes its texel from the block
/// through the zoom, in bands copied into the surface. False, nothing
/// done, when the choice names another path.
bool drawZoomedThroughLoops(GlContext& ctx, const Framebuffer& framebuffer, RenderSurface* target,
                            const PixelSource& source, const ZoomAxis& columns, const ZoomAxis& rows) {
  const ClientPixels& client = *source.client;
  const int32_t width = source.image.width, height = source.image.height;
  DrawPixelsOp op(&ctx, width, height, client.formatClass, client.typeCode, target, client.buffer, client.offset);
  if (!op.srcOperand || !op.dstOperand)
    return false;
  op.srcOperand->setMapping(client.base, false);
  if (op.getPath() != PixelOp::PathSmallCpuConvert)
    return false;
  const int64_t texelBytes = (int64_t(target->format->bitsPerPixel) + 7) >> 3, pitch = texelBytes * width;
  const int64_t visibleColumns = columns.hi - columns.lo, visibleRows = rows.hi - rows.lo;
  const int64_t visibleBytes = visibleColumns * texelBytes;
  const int64_t band = directBandRows(visibleRows, visibleBytes);
  // The path's gate holds the converted image to a few tens of kilobytes.
  const uint64_t converted = uint64_t(pitch * height), bandBytes = uint64_t(visibleBytes * band);
  std::unique_ptr<uint8_t, decltype(&std::free)> block(
      static_cast<uint8_t*>(std::calloc(converted + bandBytes + uint64_t(visibleColumns) * 4, 1)), &std::free);
  if (!block) {
    recordGlError(&ctx, GL_OUT_OF_MEMORY);
    return true;
  }
  uint8_t* bandRows = block.get() + converted;
  int32_t* columnMap = reinterpret_cast<int32_t*>(bandRows + bandBytes);
  op.dstOperand->setMapping(block.get(), true);
  op.runCpuConvert(int32_t(pitch), pixelStoreFor(&ctx, kPixelStoreUnpack));
  if (target->format->componentType == GL_FLOAT && ctx.raster.fragmentColorClamp == GL_TRUE)
    clampFloatTexels(*target->format, block.get(), int64_t(converted));
  for (int64_t x = columns.lo; x < columns.hi; ++x)
    columnMap[x - columns.lo] = columns.texelAt(x);
  for (int64_t first = 0; first < visibleRows; first += band) {
    const int64_t y0 = rows.lo + first, count = std::min(band, visibleRows - first);
    for (int64_t t = 0; t < count; ++t) {
      const uint8_t* from = block.get() + int64_t(rows.texelAt(y0 + t)) * pitch;
      uint8_t* to = bandRows + t * visibleBytes;
      for (int64_t k = 0; k < visibleColumns; ++k)
        std::memcpy(to + k * texelBytes, from + int64_t(columnMap[k]) * texelBytes, size_t(texelBytes));
    }
    moveDirectBand(&ctx, framebuffer, target, columns.lo * texelBytes, y0, count, visibleBytes, bandRows,
                   visibleBytes, true);
  }
  return true;
}

/// A colour image written straight into \p target through the converter's
/// draw chain, in bands of visible rows: the unpack route with the pixel
/// transfer into the surface's own layout (sRGB-encoded as the buffer
/// asks), the zoom gather of the visible columns under a horizontal zoom,
/// float colours clamped as the fragment clamp asks. The band is copied
/// into the surface for the visible columns only.
void drawColourIntoSurface(GlContext& ctx, const Framebuffer& framebuffer, RenderSurface* target,
                           const PixelSource& source, const ZoomAxis& columns, const ZoomAxis& rows) {
  if (source.client && (ctx.pixelTransfer.transferFlags & kPixelTransferZoom) &&
      drawZoomedThroughLoops(ctx, framebuffer, target, source, columns, rows))
    return;
  const ChainBlockColumns columnsOfBlock = chainBlockColumns(ctx, source, columns);
  const int64_t width = columnsOfBlock.width, x0 = columnsOfBlock.x0;
  const int64_t texelBytes = (int64_t(target->format->bitsPerPixel) + 7) >> 3, rowBytes = width * texelBytes;
  const int64_t visibleRows = rows.hi - rows.lo;
  const int64_t band = directBandRows(visibleRows, rowBytes);
  const BandBlock block = allocateBandBlock(&ctx, uint64_t(rowBytes * band));
  if (!block)
    return;
  pixel::PixelConvImage from = source.image;
  from.rowStride = int32_t(source.rowPitch);
  pixel::PixelConvImage to{int16_t(surfaceFormatId(target)), int32_t(width), int32_t(band), int32_t(rowBytes),
                           int32_t(texelBytes), uint8_t(drawEncodesSrgb(ctx, target) ? 1 : 0), block.get()};
  BlockColumnMap columnMap(nullptr, &std::free);
  if (!makeBlockColumnMap(ctx, columns, x0, width, columnMap))
    return;
  pixel::buildDrawChain(&ctx, from, to, 0);
  pixel::PixelConvChain* chain = ctx.converterChain;
  if (!chain)
    return;
  const bool clampsFloats = target->format->componentType == GL_FLOAT && ctx.raster.fragmentColorClamp == GL_TRUE;
  const int64_t visibleBytes = (columns.hi - columns.lo) * texelBytes;
  uint8_t* visible = block.get() + (columns.lo - x0) * texelBytes;
  for (int64_t first = 0; first < visibleRows; first += band) {
    ZoomAxis bandRows = rows;
    bandRows.lo = rows.lo + first;
    bandRows.hi = std::min(rows.hi, bandRows.lo + band);
    const int64_t count = bandRows.hi - bandRows.lo;
    to.height = int32_t(count);
    if (!runDrawChainOverRows(ctx, *chain, source, from, to, bandRows, columnMap.get(), true))
      return;
    if (clampsFloats)
      for (int64_t t = 0; t < count; ++t)
        clampFloatTexels(*target->format, visible + t * rowBytes, visibleBytes);
    moveDirectBand(&ctx, framebuffer, target, columns.lo * texelBytes, bandRows.lo, count, visibleBytes, visible,
                   rowBytes, true);
  }
}

/// The float depth of source texel \p d under the depth scale and bias,
/// in [0, 1].
float transferredDepth(const PixelTransferState& transfer, float d) {
  const float v = d * transfer.depthScale + transfer.depthBias;
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

/// A depth image written straight into the depth surface \p target, in
/// bands of visible rows: each source row a band shows converted once
/// into float depth, scaled, biased and clamped, its visible columns
/// gathered through the zoom's column map, then the band converted into
/// the surface's layout over the texels it holds (a combined depth and
/// stencil texel keeps its stencil). False, nothing written, when no chain
/// converts float depth into the surface.
bool drawDepthIntoSurface(GlContext& ctx, const Framebuffer& framebuffer, RenderSurface* target,
                          const PixelSource& source, const ZoomAxis& columns, const ZoomAxis& rows) {
  const int64_t visibleColumns = columns.hi - columns.lo, visibleRows = rows.hi - rows.lo;
  const int64_t texelBytes = (int64_t(target->format->bitsPerPixel) + 7) >> 3;
  const int64_t band = directBandRows(visibleRows, visibleColumns * 4);
  const uint64_t floatsBytes = uint64_t(visibleColumns * band) * 4, surfaceBytes = uint64_t(visibleColumns * band * texelBytes);
  const uint64_t rowBytes = uint64_t(source.image.width) * 4;
  std::unique_ptr<uint8_t, decltype(&std::free)> block(
      static_cast<uint8_t*>(std::malloc(floatsBytes + surfaceBytes + rowBytes + uint64_t(visibleColumns) * 4)),
      &std::free);
  pixel::PixelConvImage depth{int16_t(clientLayoutId(FormatClassDepthComponent, TypeFloat)), int32_t(visibleColumns),
                              int32_t(band), int32_t(visibleColumns * 4), 4, 0, nullptr};
  pixel::PixelConvImage stored{int16_t(surfaceFormatId(target)), int32_t(visibleColumns), int32_t(band),
                               int32_t(visibleColumns * texelBytes), int32_t(texelBytes), 0, nullptr};
  const ConverterEntries& converter = *ctx.converterEntries;
  // The float depth is the draw's own, in the host's byte order.
  PixelStoreState hostOrder{};
  const PixelStoreState* const installed = ctx.pixelTransfer.activePixelStore;
  if (installed)
    hostOrder = *installed;
  hostOrder.swapBytes = 0;
  const auto buildIntoSurface = [&] {
    ctx.pixelTransfer.activePixelStore = &hostOrder;
    converter.buildUnpack(&ctx, depth, stored);
    ctx.pixelTransfer.activePixelStore = installed;
  };
  buildIntoSurface();
  if (!converterChainConverts(ctx))
    return false;
  if (!block) {
    recordGlError(&ctx, GL_OUT_OF_MEMORY);
    return true;
  }
  float* floats = reinterpret_cast<float*>(block.get());
  uint8_t* surfaceTexels = block.get() + floatsBytes;
  float* row = reinterpret_cast<float*>(surfaceTexels + surfaceBytes);
  int32_t* columnMap = reinterpret_cast<int32_t*>(surfaceTexels + surfaceBytes + rowBytes);
  for (int64_t x = columns.lo; x < columns.hi; ++x)
    columnMap[x - columns.lo] = columns.texelAt(x);
  depth.data = floats;
  stored.data = surfaceTexels;
  pixel::PixelConvImage from = source.image;
  from.height = 1;
  pixel::PixelConvImage to{int16_t(kDepthFloatSurface), from.width, 1, int32_t(rowBytes), 4, 0, row};
  const PixelTransferState& transfer = ctx.pixelTransfer;
  for (int64_t first = 0; first < visibleRows; first += band) {
    const int64_t y0 = rows.lo + first, count = std::min(band, visibleRows - first);
    converter.buildUnpack(&ctx, from, to);
    if (!ctx.converterChain)
      return true;
    int32_t converted = -1;
    for (int64_t t = 0; t < count; ++t) {
      const int32_t j = rows.texelAt(y0 + t);
      if (j != converted) {
        from.data = static_cast<uint8_t*>(source.image.data) + int64_t(j) * source.rowPitch;
        converter.run(&ctx, from, to, nullptr, 0);
        converted = j;
      }
      for (int64_t i = 0; i < visibleColumns; ++i)
        floats[t * visibleColumns + i] = transferredDepth(transfer, row[columnMap[i]]);
    }
    depth.height = stored.height = int32_t(count);
    const int64_t storedPitch = visibleColumns * texelBytes;
    moveDirectBand(&ctx, framebuffer, target, columns.lo * texelBytes, y0, count, storedPitch, surfaceTexels,
                   storedPitch, false);
    buildIntoSurface();
    converter.run(&ctx, depth, stored, nullptr, 0);
    moveDirectBand(&ctx, framebuffer, target, columns.lo * texelBytes, y0, count, storedPitch, surfaceTexels,
                   storedPitch, true);
  }
  return true;
}

/// Colour or depth written straight into the draw framebuffer's surfaces
/// at (rx, ry), for draws no per-fragment operation changes. False, nothing
/// drawn, when a surface cannot take them (the span pipeline then draws).
bool writeSurfacesDirectly(GlContext& ctx, Framebuffer& framebuffer, const PixelSource& source, double rx,
                           double ry) {
  ZoomAxis columns{}, rows{};
  if (!visibleAxes(ctx, framebuffer, source, rx, ry, columns, rows))
    return true;
  if (source.plane == PixelPlane::Depth) {
    RenderSurface* depth = framebuffer.state.slots[kDepthSlot];
    return depth && depth->format && depth->mappedPointer && depth->allocatedSamples <= 1 &&
           drawDepthIntoSurface(ctx, framebuffer, depth, source, columns, rows);
  }
  RenderSurface* targets[kDrawBufferCount];
  uint32_t count = 0;
  for (uint32_t i = 0, n = spanDrawBufferCount(ctx); i < n; ++i) {
    const int32_t slot = spanDrawBufferSlot(ctx, i);
    RenderSurface* surface = slot >= 0 ? framebuffer.state.slots[slot] : nullptr;
    if (!surface)
      continue;
    if (!chainWritesColour(ctx, source, surface))
      return false;
    targets[count++] = surface;
  }
  for (uint32_t i = 0; i < count; ++i)
    drawColourIntoSurface(ctx, framebuffer, targets[i], source, columns, rows);
  return count > 0;
}

/// Whether \p a and \p b are surfaces of one texture image (the depth and
/// stencil slots of a packed depth-stencil texture attachment).
bool sameTextureImage(const RenderSurface* a, const RenderSurface* b) {
  const TextureAttachment* x = a && a->isTexture ? a->textureLink : nullptr;
  const TextureAttachment* y = b && b->isTexture ? b->textureLink : nullptr;
  return x && y && x->texture == y->texture && x->level == y->level && x->face == y->face && x->layer == y->layer;
}

/// Whether a GL_DEPTH_STENCIL image goes whole into the depth-stencil
/// image of a texture through the depth-stencil draw chain: no stencil
/// map, index shift or offset, depth scale or bias, or zoom; nothing per
/// fragment (depth written as drawn, no stencil test, every stencil bit
/// written); one surface holding both planes in the layout of the image's
/// type (24/8 words in a 24-bit depth-stencil surface, float-and-word
/// texels in a float one). Any other draw is split into its stencil and
/// depth draws.
bool drawsDepthStencilWhole(const GlContext& ctx, const Framebuffer& framebuffer, const PixelSource& source) {
  constexpr uint32_t kSplitting = kPixelTransferMapStencil | kPixelTransferIndexShiftOffset |
                                  kPixelTransferDepthScaleBias | kPixelTransferZoom;
  constexpr FormatId kDepth24Stencil8Surface = 433, kDepthF32Stencil8Surface = 435;
  const RenderSurface* depth = framebuffer.state.slots[kDepthSlot];
  const float* zoom = ctx.pixelTransfer.zoom;
  if (!depth || !depth->format || depth->allocatedSamples > 1 ||
      !sameTextureImage(depth, framebuffer.state.slots[kStencilSlot]))
    return false;
  if ((ctx.pixelTransfer.transferFlags & kSplitting) || zoom[0] != 1.0f || zoom[1] != 1.0f)
    return false;
  const uint32_t stencilBits = framebufferDrawFacts(const_cast<GlContext*>(&ctx)).maxStencilValue;
  if (depthPixelWriteMode(ctx) != 0 || writableStencilBits(ctx) != stencilBits)
    return false;
  const FormatId client = FormatId(source.image.format), stored = surfaceFormatId(depth);
  return (client == clientLayoutId(FormatClassDepthStencil, TypeUnsignedInt248) && stored == kDepth24Stencil8Surface) ||
         (client == clientLayoutId(FormatClassDepthStencil, TypeFloat32UnsignedInt248Rev) &&
          stored == kDepthF32Stencil8Surface);
}

/// The visible rectangle of a GL_DEPTH_STENCIL image converted by the
/// depth-stencil draw chain into the texels of \p target, in bands of
/// visible rows copied into the surface.
void drawDepthStencilIntoSurface(GlContext& ctx, const Framebuffer& framebuffer, RenderSurface* target,
                                 const PixelSource& source, const ZoomAxis& columns, const ZoomAxis& rows) {
  const int64_t width = columns.hi - columns.lo, visibleRows = rows.hi - rows.lo;
  const int64_t texelBytes = (int64_t(target->format->bitsPerPixel) + 7) >> 3, rowBytes = width * texelBytes;
  const int64_t band = directBandRows(visibleRows, rowBytes);
  const BandBlock block = allocateBandBlock(&ctx, uint64_t(rowBytes * band));
  if (!block)
    return;
  pixel::PixelConvImage from = source.image;
  from.width = int32_t(width);
  from.rowStride = int32_t(source.rowPitch);
  pixel::PixelConvImage to{int16_t(surfaceFormatId(target)), int32_t(width), int32_t(band), int32_t(rowBytes),
                           int32_t(texelBytes), 0, block.get()};
  pixel::buildDrawDepthStencilChain(&ctx, from, to);
  pixel::PixelConvChain* chain = ctx.converterChain;
  if (!chain)
    return;
  const uint8_t* firstColumn =
      static_cast<const uint8_t*>(source.image.data) + int64_t(columns.texelAt(columns.lo)) * source.image.pixelStride;
  for (int64_t first = 0; first < visibleRows; first += band) {
    const int64_t y = rows.lo + first, count = std::min(band, visibleRows - first);
    from.data = const_cast<uint8_t*>(firstColumn) + int64_t(rows.texelAt(y)) * source.rowPitch;
    from.height = to.height = int32_t(count);
    pixel::runChain(&ctx, *chain, from, to, 0);
    moveDirectBand(&ctx, framebuffer, target, columns.lo * texelBytes, y, count, rowBytes, block.get(), rowBytes,
                   true);
  }
}

/// The whole depth-stencil draw at window (rx, ry). False, nothing done,
/// when the surface has no memory to map: the split draws then.
bool drawDepthStencilWhole(GlContext* ctx, const PixelSource& source, double rx, double ry) {
  Framebuffer& framebuffer = *ctx->drawFramebuffer;
  if (!acquireDrawSlots(ctx, framebuffer, drawnSlotMask(*ctx, framebuffer)))
    return true;
  RenderSurface* target = framebuffer.state.slots[kDepthSlot];
  const bool mapped = target->mappedPointer != nullptr;
  if (drawableWentStale(*ctx, framebuffer) || !mapped) {
    releaseDrawSlots(framebuffer);
    return mapped;
  }
  markCpuWrittenTargets(*ctx, PixelPlane::Depth);
  markCpuWrittenTargets(*ctx, PixelPlane::Stencil);
  ZoomAxis columns{}, rows{};
  if (visibleAxes(*ctx, framebuffer, source, rx, ry, columns, rows))
    drawDepthStencilIntoSurface(*ctx, framebuffer, target, source, columns, rows);
  releaseDrawSlots(framebuffer);
  return true;
}

/// The stencil draw of a GL_DEPTH_STENCIL image: the same texels read as
/// stencil bytes from the byte of each that holds its index (the low byte
/// of the 24/8 word or of the word after the float; the last byte of that
/// word when the client's bytes are swapped).
PixelSource stencilHalfOf(const GlContext& ctx, const PixelSource& packed, uint32_t typeCode) {
  const PixelStoreState* record = ctx.pixelTransfer.activePixelStore;
  const int64_t word = typeCode == TypeFloat32UnsignedInt248Rev ? 4 : 0;
  const int64_t byte = record && record->swapBytes ? 3 : 0;
  PixelSource stencil = packed;
  stencil.plane = PixelPlane::Stencil;
  stencil.image.format = int16_t(clientLayoutId(FormatClassStencilIndex, TypeUnsignedByte));
  stencil.image.data = static_cast<uint8_t*>(packed.image.data) + word + byte;
  return stencil;
}

/// glDrawPixels of GL_DEPTH_STENCIL: whole into a texture's depth-stencil
/// image when nothing asks otherwise (drawsDepthStencilWhole), else split
/// into a stencil draw of the stencil bytes, where the write mask reaches,
/// and a depth draw of the image in its own layout.
void drawDepthStencilOnCpu(GlContext* ctx, const PixelSource& packed, uint32_t typeCode, double rx, double ry) {
  const Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!framebuffer)
    return;
  if (drawsDepthStencilWhole(*ctx, *framebuffer, packed) && drawDepthStencilWhole(ctx, packed, rx, ry))
    return;
  if (writableStencilBits(*ctx) != 0)
    drawPixelsToSurfaces(ctx, stencilHalfOf(*ctx, packed, typeCode), rx, ry);
  drawPixelsToSurfaces(ctx, packed, rx, ry);
}

/// Whether a draw buffer stores 16-bit floats. The plain route stores
/// them with the converter's rounding, which the span pipeline shares so
/// that a blend or a test that changes nothing stores what a plain draw
/// stores; the GPU rounds to the nearest half, so such images stay off it.
bool drawsIntoHalfFloats(const GlContext& ctx) {
  const Framebuffer* draw = ctx.drawFramebuffer;
  for (uint32_t i = 0, n = draw ? spanDrawBufferCount(ctx) : 0; i < n; ++i) {
    const int32_t slot = spanDrawBufferSlot(ctx, i);
    const RenderSurface* surface = slot >= 0 ? draw->state.slots[slot] : nullptr;
    if (surface && surface->format && surface->format->componentType == GL_FLOAT && surface->format->redBits == 16)
      return true;
  }
  return false;
}

/// Whether a colour image goes to the temporary texture and the 3D
/// pipeline: bytes of red, green, blue (and alpha) in either order with
/// no colour transfer always; any other image the temporary holds only
/// when the plain route, which converts it straight into the surfaces,
/// cannot take it (a per-fragment operation, a zoom, a draw buffer it
/// cannot write), instead of the span pipeline, unless it would store
/// halves otherwise than that route.
bool imageTakesGpuRoute(const GlContext* ctx, uint32_t formatClass, uint32_t typeCode) {
  if (!imageFitsTemporaryTexture(formatClass, typeCode))
    return false;
  const bool order = formatClass == FormatClassRgba || formatClass == FormatClassBgra ||
                     formatClass == FormatClassRgb || formatClass == FormatClassBgr;
  if (order && typeCode == TypeUnsignedByte && imageIsExactBytes(ctx, typeCode))
    return true;
  DirectDrawTargets targets{};
  return !directDrawTargets(*ctx, formatClass, typeCode, targets) && !drawsIntoHalfFloats(*ctx);
}

/// glDrawPixels in GL_RENDER: the client image (or the unpack buffer's
/// bytes at \p pixels) drawn at the raster position.
void drawClientPixels(GlContext* ctx, int32_t width, int32_t height, uint32_t formatClass, uint32_t typeCode,
                      const void* pixels, BufferObject* buffer) {
  if ((pixels || buffer) && imageTakesGpuRoute(ctx, formatClass, typeCode)) {
    const bool clean = ctx->errorCode == GL_NO_ERROR;
    const PixelImageRoute route = choosePixelImageRoute(ctx);
    if (route == PixelImageRoute::Gpu)
      drawImageOnGpu(ctx, width, height, formatClass, typeCode, pixels, clean);
    if (route != PixelImageRoute::Cpu)
      return;
  }
  // Depth that GL's fragments would store unchanged is loaded into a
  // temporary and blitted into the depth and stencil images.
  if ((pixels || buffer) && drawDepthStencilPixelsOnGpu(ctx, width, height, formatClass, typeCode, pixels,
                                                        ctx->errorCode == GL_NO_ERROR))
    return;
  const RasterPosition& raster = ctx->raster.rasterPos;
  resources::StoreContext stores = storeContextFor(ctx);
  uint8_t* base = static_cast<uint8_t*>(const_cast<void*>(pixels));
  if (buffer) {
    uint8_t* mapping = static_cast<uint8_t*>(resources::mapBufferStoreForAccess(stores, buffer->store, GL_READ_ONLY));
    if (!mapping) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return;
    }
    base = mapping + uintptr_t(pixels);
  }
  DirectDrawTargets targets{};
  const bool direct = base && directDrawTargets(*ctx, formatClass, typeCode, targets) &&
                      drawPixelsDirectly(ctx, targets, width, height, formatClass, typeCode, base, buffer,
                                         uintptr_t(pixels));
  PixelSource source{};
  const ClientPixels client{formatClass, typeCode, base, buffer, uintptr_t(pixels)};
  source.client = &client;
  if (!direct && base && describeDrawSource(ctx, width, height, formatClass, typeCode, base, source)) {
    if (formatClass == FormatClassDepthStencil)
      drawDepthStencilOnCpu(ctx, source, typeCode, raster.windowX, raster.windowY);
    else
      drawPixelsToSurfaces(ctx, source, raster.windowX, raster.windowY);
  }
  if (buffer)
    buffer->store.unmap(stores);
}

/// The read surface a copy of \p plane reads.
const RenderSurface* copySourceSurface(const GlContext* ctx, PixelPlane plane) {
  const uint32_t formatClass = plane == PixelPlane::Colour  ? uint32_t(FormatClassRgba)
                               : plane == PixelPlane::Depth ? uint32_t(FormatClassDepthComponent)
                                                            : uint32_t(FormatClassStencilIndex);
  int32_t slot = -1;
  return ctx->readFramebuffer ? readSurfaceFor(ctx, ctx->readFramebuffer, formatClass, slot) : nullptr;
}

/// Whether the draw framebuffer has somewhere to write \p plane.
bool copyHasDestination(const GlContext* ctx, PixelPlane plane) {
  const Framebuffer* draw = ctx->drawFramebuffer;
  if (!draw)
    return false;
  if (plane == PixelPlane::Depth)
    return draw->state.slots[kDepthSlot] != nullptr;
  if (plane == PixelPlane::Stencil)
    return draw->state.slots[kStencilSlot] != nullptr;
  const int32_t slot = spanDrawBufferCount(*ctx) > 0 ? spanDrawBufferSlot(*ctx, 0) : -1;
  return slot >= 0 && draw->state.slots[slot] != nullptr;
}

/// The CPU copy: the clipped source rectangle read whole (with the pixel
/// transfer off) into tight rows of the layout the draw half converts from,
/// then drawn at window (rx, ry) with the transfer.
void copyPixelsOnCpu(GlContext* ctx, PixelPlane plane, int32_t x, int32_t y, int32_t width, int32_t height,
                     double rx, double ry) {
  const uint64_t bytes = uint64_t(width) * rowTexelBytes(plane) * uint64_t(height);
  std::unique_ptr<uint8_t, decltype(&std::free)> copy(static_cast<uint8_t*>(std::calloc(bytes, 1)), &std::free);
  if (!copy) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  PixelStoreState tight = ctx->pixelTransfer.unpack;
  tight.swapBytes = 0;
  tight.lsbFirst = 0;
  tight.invertRows = 0;
  tight.rowLength = tight.imageHeight = tight.skipRows = tight.skipPixels = tight.skipImages = 0;
  tight.alignment = 1;
  // The copy's own rows, whatever record a caller installed.
  const PixelStoreState* installed = ctx->pixelTransfer.activePixelStore;
  ctx->pixelTransfer.activePixelStore = &tight;
  const PixelSource source = tightSource(plane, width, height, copy.get());
  pixel::PixelConvImage read = source.image;
  // The read-back applies the pixel transfer to the values it returns;
  // the copy's read must not, or the draw half applies it a second time.
  const uint32_t transferFlags = ctx->pixelTransfer.transferFlags;
  ctx->pixelTransfer.transferFlags = 0;
  readFramebufferRegion(ctx, read, x, y);
  ctx->pixelTransfer.transferFlags = transferFlags;
  drawPixelsToSurfaces(ctx, source, rx, ry);
  ctx->pixelTransfer.activePixelStore = installed;
}

/// The copy onto itself at the same place with nothing to change it: no
/// transfer or zoom, and no per-fragment operation that combines the
/// copied colour with what is stored (blending, the logic op, fog) or
/// writes depth or stencil on the way.
bool copyChangesNothing(const GlContext* ctx, PixelPlane plane, int32_t x, int32_t y) {
  constexpr uint32_t kChanging = kPixelTransferMapColor | kPixelTransferColorScaleBias | kPixelTransferZoom;
  constexpr uint64_t kChangingEnables = CapDepthTest | CapStencilTest | CapFog | CapColorLogicOp;
  if (plane != PixelPlane::Colour || (ctx->pixelTransfer.transferFlags & kChanging) ||
      (ctx->raster.enables & kChangingEnables) || ctx->colorBuffer.blendEnableMask != 0 ||
      ctx->readFramebuffer != ctx->drawFramebuffer || spanDrawBufferCount(*ctx) != 1)
    return false;
  const float* zoom = ctx->pixelTransfer.zoom;
  const RenderSurface* source = copySourceSurface(ctx, plane);
  const int32_t slot = spanDrawBufferSlot(*ctx, 0);
  const RasterPosition& raster = ctx->raster.rasterPos;
  return zoom[0] == 1.0f && zoom[1] == 1.0f && slot >= 0 && ctx->drawFramebuffer->state.slots[slot] == source &&
         flooredCoordinate(raster.windowX) == x && flooredCoordinate(raster.windowY) == y;
}

} // namespace

void APIENTRY glDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !pixelRectanglePrologue(ctx, PixelRectangleCall::DrawPixels))
    return;
  uint32_t formatClass = format, typeCode = type;
  if (const GLenum error = validateTexImageFormatType(ctx, formatClass, typeCode, PixelOpDrawPixels)) {
    storeGlError(ctx, error);
    return;
  }
  if (width < 0 || height < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const float* zoom = ctx->pixelTransfer.zoom;
  if (width == 0 || height == 0 || zoom[0] * zoom[1] == 0.0f)
    return;
  if (drawWriteMode(*ctx, formatClass) < 0)
    return;
  const PixelPlane plane = planeOfClass(formatClass);
  BufferObject* buffer = pixelUnpackBuffer(ctx);
  if (buffer && !unpackBufferHolds(ctx, buffer, uint64_t(uintptr_t(pixels)), width, height, formatClass, typeCode))
    return;
  const ActivePixelStoreScope record(ctx, pixelStoreFor(ctx, kPixelStoreUnpack));
  if (ctx->renderMode == kGlRender) {
    const uint32_t maxSize = ctx->info.limits.maxTextureSize;
    if (plane == PixelPlane::Colour && (uint32_t(width) > maxSize || uint32_t(height) > maxSize)) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
    drawClientPixels(ctx, width, height, formatClass, typeCode, pixels, buffer);
  } else if (ctx->renderMode == kGlFeedback) {
    writeDrawPixelsFeedback(ctx);
  }
}

void APIENTRY glCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !pixelRectanglePrologue(ctx, PixelRectangleCall::CopyPixels))
    return;
  if (type != kGlColor && type != kGlDepth && type != kGlStencil && type != kGlDepthStencil) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // The planes copied, in order; GL_DEPTH_STENCIL copies depth, then
  // stencil.
  const PixelPlane first = type == kGlColor ? PixelPlane::Colour : type == kGlStencil ? PixelPlane::Stencil : PixelPlane::Depth;
  const bool stencilToo = type == kGlDepthStencil;
  if (width < 0 || height < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const float* zoom = ctx->pixelTransfer.zoom;
  if (width == 0 || height == 0 || zoom[0] * zoom[1] == 0.0f)
    return;
  const bool surfaces = copySourceSurface(ctx, first) && copyHasDestination(ctx, first) &&
                        (!stencilToo || (copySourceSurface(ctx, PixelPlane::Stencil) &&
                                         copyHasDestination(ctx, PixelPlane::Stencil)));
  if (!surfaces) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const bool writesStencil = writableStencilBits(*ctx) != 0;
  if (drawWriteMode(*ctx, copiedClass(type)) < 0)
    return;
  // The part of the rectangle inside the read framebuffer, and how far its
  // corner moved.
  const FramebufferState& read = ctx->readFramebuffer->state;
  const int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
  const int64_t x1 = std::min<int64_t>(int64_t(x) + width, read.width);
  const int64_t y1 = std::min<int64_t>(int64_t(y) + height, read.height);
  if (x0 >= x1 || y0 >= y1)
    return;
  if (ctx->renderMode == kGlFeedback) {
    writeCopyPixelsFeedback(ctx);
    return;
  }
  if (ctx->renderMode != kGlRender || copyChangesNothing(ctx, first, int32_t(x0), int32_t(y0)))
    return;
  const RasterPosition& raster = ctx->raster.rasterPos;
  const double rx = double(raster.windowX) + double(x0 - x) * zoom[0];
  const double ry = double(raster.windowY) + double(y0 - y) * zoom[1];
  const int32_t cx = int32_t(x0), cy = int32_t(y0), cw = int32_t(x1 - x0), ch = int32_t(y1 - y0);
  // Depth and stencil that GL's fragments would store unchanged are
  // blitted between the two framebuffers' images.
  if (type != kGlColor && copyDepthStencilPixelsOnGpu(ctx, type, cx, cy, cw, ch, rx, ry))
    return;
  // A colour copy the rectangle draws as the CPU route would, with no
  // unpack buffer for the temporary texture to load through, goes to the
  // 3D pipeline when the state lets it.
  if (canCopyPixelsOnGpu(ctx, type) && !pixelUnpackBuffer(ctx)) {
    const bool clean = ctx->errorCode == GL_NO_ERROR;
    const PixelImageRoute route = choosePixelImageRoute(ctx);
    if (route == PixelImageRoute::Gpu)
      copyPixelsOnGpu(ctx, CopyPixelsRect{cx, cy, cw, ch, rx, ry}, clean);
    if (route != PixelImageRoute::Cpu)
      return;
  }
  copyPixelsOnCpu(ctx, first, cx, cy, cw, ch, rx, ry);
  if (stencilToo && writesStencil)
    copyPixelsOnCpu(ctx, PixelPlane::Stencil, cx, cy, cw, ch, rx, ry);
}

} // namespace qa
