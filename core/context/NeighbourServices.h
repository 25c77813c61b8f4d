// The least form of what context construction and creation call in the
// subsystems around the context: the fixed-function program state and its
// cache, the pixel converter's entries and the
// feedback and selection callbacks. Each subsystem takes its operation over
// behind the same name when it lands.
#pragma once

#include "core/glsl_fe/program_metadata/PatchState.h"

#include <cstddef>
#include <cstdint>

namespace qa {

struct GlContext;
struct ViewportRecord;

namespace pixel {
struct PixelConvImage;
} // namespace pixel

/// The format converter's six entries, as the context holds them: a user
/// builds the context's chain for two images through a builder, then runs
/// it through run with the same images and the chain's first descriptor.
/// run calls the runner the last builder chose.
struct ConverterEntries {
  using Image = pixel::PixelConvImage;
  void (*run)(GlContext* ctx, const Image& source, Image& destination, const void* descriptor, uint8_t clamp);
  /// Returns toSpans.
  uint32_t (*buildDraw)(GlContext* ctx, const Image& source, Image& destination, uint32_t toSpans);
  void (*buildPack)(GlContext* ctx, const Image& source, Image& destination, uint32_t transferFlags, uint8_t clamp);
  void (*buildUnpack)(GlContext* ctx, const Image& source, Image& destination);
  void (*buildDepthPack)(GlContext* ctx, const Image& source, Image& destination);
  void (*buildStencilPack)(GlContext* ctx, const Image& source, Image& destination);
};

/// The primitive callbacks of feedback or selection mode, each called as
/// (context, first captured vertex, vertex count, record flags) for one
/// recorded primitive; a null callback skips its primitives.
struct RenderModeCallbacks {
  void (*points)(GlContext* ctx, uint32_t first, uint32_t count, uint32_t flags);
  void (*lines)(GlContext* ctx, uint32_t first, uint32_t count, uint32_t flags);
  void (*triangles)(GlContext* ctx, uint32_t first, uint32_t count, uint32_t flags);
  void (*patches)(GlContext* ctx, uint32_t first, uint32_t count, uint32_t flags);
};

/// One direction of pixel storage (glPixelStore): how a transfer lays out
/// its client image. Records are copied whole, derived flags included.
struct PixelStoreState {
  uint8_t swapBytes;
  uint8_t lsbFirst;
  /// 0: the image's own height.
  int32_t imageHeight;
  int32_t skipImages;
  /// 0: the image's own width.
  int32_t rowLength;
  int32_t skipRows;
  int32_t skipPixels;
  /// 1, 2, 4 or 8.
  int32_t alignment;
  /// The block of compressed transfers (GL_*_COMPRESSED_BLOCK_WIDTH,
  /// _HEIGHT, _DEPTH and _SIZE); 0 when not given.
  int32_t compressedBlockWidth;
  int32_t compressedBlockHeight;
  int32_t compressedBlockDepth;
  int32_t compressedBlockSize;
  /// Derived from the block values whenever one changes: while set, a
  /// compressed transfer ignores the skip or length named. The width pair
  /// is set while the block width or the block size is 0, the height pair
  /// while the block height is 0, the image skip while the depth is 0.
  uint8_t compressedSkipPixelsUnset;
  uint8_t compressedSkipRowsUnset;
  uint8_t compressedRowLengthUnset;
  uint8_t compressedImageHeightUnset;
  uint8_t compressedSkipImagesUnset;
  /// Rows are stored bottom-up (the client row stride negated); no GL call
  /// sets it, only records an internal transfer builds.
  uint8_t invertRows;
};

/// The summary bits of PixelTransferState::transferFlags, recomputed by
/// the setter that changes an input so that the pixel paths only test them.
enum PixelTransferFlags : uint32_t {
  kPixelTransferMapColor = 0x1,
  kPixelTransferMapStencil = 0x2,
  /// A non-zero index shift or offset.
  kPixelTransferIndexShiftOffset = 0x4,
  /// A colour scale or bias further than 2^-23 in all from the identity.
  kPixelTransferColorScaleBias = 0x8,
  kPixelTransferDepthScaleBias = 0x10,
  /// A zoom other than x 1 with y 1 or -1.
  kPixelTransferZoom = 0x400,
};

/// The pixel-store and pixel-transfer state of a context.
struct PixelTransferState {
  /// Which transfer operations a pixel path applies (PixelTransferFlags).
  uint32_t transferFlags;
  /// Red, green, blue, alpha.
  float scale[4];
  float bias[4];
  float depthScale;
  float depthBias;
  /// GL_INDEX_SHIFT and GL_INDEX_OFFSET.
  int32_t indexShift;
  int32_t indexOffset;
  /// glPixelZoom's x and y factors.
  float zoom[2];
  PixelStoreState pack;
  PixelStoreState unpack;
  /// The record the transfer in progress lays its client image out by
  /// (pack, unpack or one a caller built); null outside a transfer.
  const PixelStoreState* activePixelStore;
  /// 1 after a transfer ran a layer on the GPU: the next draw flushes the
  /// caches (or the batch) before it reads what the transfer wrote, and
  /// clears it; a submitted batch clears it too. The transfers leave the
  /// flush to that draw rather than flushing per layer.
  uint8_t gpuCopyFlushPending;
  /// The context's pixel-path change word (GlContext::pixelPathStateWord)
  /// folded in by every read as it starts; the word is cleared when the
  /// read ends.
  uint32_t pixelPathAccumulatedBits;
};

/// The pixel-transfer lookup tables GL_PIXEL_MAP_I_TO_I (0x0C70) to
/// GL_PIXEL_MAP_A_TO_A (0x0C79); map k is GL enum 0x0C70 + k.
constexpr uint32_t kPixelMapCount = 10;
constexpr uint32_t kFirstPixelMap = 0x0C70;
/// The largest map GL accepts (GL_MAX_PIXEL_MAP_TABLE).
constexpr int32_t kMaxPixelMapSize = 65536;

/// One table of size 32-bit entries: signed integers in GL_PIXEL_MAP_I_TO_I
/// and GL_PIXEL_MAP_S_TO_S, floats in the eight colour maps. A map of size
/// 0 (left by a failed allocation, or set so for a colour map) has no
/// entries.
struct PixelMap {
  int32_t size;
  /// Owned; size entries, null for size 0.
  uint32_t* heapEntries;

  const uint32_t* entries() const { return heapEntries; }
};

struct PixelMapSet {
  PixelMap maps[kPixelMapCount];
};

/// Scales and zoom 1, biases 0, both pixel-store records at their defaults;
/// its last step is initConverterState.
void initPixelTransferDefaults(GlContext* ctx);
/// Both pixel-store records at their defaults (alignment 4, the derived
/// compressed flags set, everything else 0) and no active record. The
/// dirty bits are left alone.
void resetPixelStoreDefaults(GlContext* ctx);
/// Clears the transfer state and runs freeConverterScratch.
void releasePixelTransferDefaults(GlContext* ctx);

/// Fills the process-wide table of binomial coefficients of degrees 0 to 31
/// the evaluators use; the first call fills it, later calls find it filled.
void initBinomialTable();

/// C(degree, k) from the table; 0 outside 0 <= k <= degree <= 31.
double binomialCoefficient(uint32_t degree, uint32_t k);

/// Recomputes viewport 0's depth-range vector (near, far, far - near, 1)
/// in single precision and marks the depth-range program group changed.
void updateDepthRangeDerived(GlContext* ctx);


/// Stores the format converter's entries in the context (defined with the
/// converter's builders).
void installConverterEntries(GlContext* ctx);

/// The converter's part of the pixel-state defaults: marks every pixel-path
/// change, clears the zoom maps, then gives each of the ten pixel maps one
/// allocated entry 0, in map order. When an allocation fails
/// GL_OUT_OF_MEMORY is recorded and that map and the later ones have size
/// 0 and no entries. The With form allocates through \p allocate.
void initConverterState(GlContext* ctx);
void initConverterStateWith(GlContext* ctx, void* (*allocate)(size_t));

/// Frees the ten maps (each left with size 0) and the converter's chain
/// with its scratch; a second call frees nothing.
void freeConverterScratch(GlContext* ctx);

/// Stores one viewport record: the corner as given, the clamped corner
/// within [-32768, 32768], the size at most 16384 (callers refuse negative
/// sizes).
void storeViewportRecord(ViewportRecord& record, float x, float y, float width, float height);

/// The stores of glViewport and glScissor: a negative width or height
/// records GL_INVALID_VALUE and changes nothing; otherwise the viewport goes
/// into every record in use with the clamps of storeViewportRecord, and the
/// scissor rectangle into the box of every record in use as given. Neither programs the hardware;
/// each says whether it stored.
bool storeViewport(GlContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height);
bool storeScissor(GlContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height);

/// {m, 0}: the pending state-change word ANDed with what the current
/// program finds relevant (every bit), or with 0x3fff (the 14 low bits)
/// when no program is current.
void getProgramRelevantDirtyMask(uint32_t out[2], GlContext* ctx);

} // namespace qa
