// The software span pipeline's per-context record: the stage list that
// prepareSpanState builds from the GL state, the installed colour and
// depth families, and one batch of at most 1023 fragments with the chain
// of those still live. The context allocates it once; the stages and the
// families live with the draw path (core/draw/SpanPipeline.h).
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct SpanState;

/// One stage of a batch: walks the live chain and rewrites, removes or
/// stores fragments. The index is its position in the list; no stage uses
/// it.
using SpanStageFn = void (*)(GlContext& ctx, int stageIndex);
/// A family's push callback: appends entry \p mask of its stage table.
using SpanPushFn = void (*)(GlContext& ctx, uint32_t mask);

/// The draw buffer's pixel layouts a colour family writes.
enum class SpanColourFamily : uint8_t { Rgb10A2, Rgb565, Rgba8, Bgra8, Rgba32f };
/// How a depth family stores depth: 16-bit words, 24 bits in 32-bit
/// words, or 32-bit floats.
enum class SpanDepthFamily : uint8_t { Generic, Depth24, Depth32f };

/// A region of memory rows and columns, upper bounds exclusive.
struct AccumRect {
  int32_t x0, y0, x1, y1;
};
/// One accumulation-buffer operation over a region, with glAccum's value.
using AccumOperation = void (*)(GlContext& ctx, const AccumRect& rect, float value);
/// The order of SpanState::accumOperations.
enum AccumOperationIndex : uint32_t { kAccumAccum, kAccumLoad, kAccumMult, kAccumAdd, kAccumReturn, kAccumOperationCount };

/// The largest batch: index 0 is the chain's head, never a fragment.
constexpr uint32_t kSpanBatchLimit = 1023;
constexpr uint32_t kSpanArraySize = kSpanBatchLimit + 1;
constexpr uint32_t kSpanStageCapacity = 4;

struct SpanState {
  /// Draw buffer 0's write mask in its pixel bits, and the complement.
  uint32_t colourWriteBits;
  uint32_t colourKeepBits;
  /// Multipliers the CPU pixel path applies to raster colours it loads.
  float rasterColourFactor[4];
  float fogColourScale[3];
  /// Equal to colourScale[3]: both sides of the alpha test are quantised
  /// to the draw buffer's alpha.
  float alphaTestScale;
  /// The largest stored value of each channel of the colour family.
  float colourScale[4];
  /// The upper clamp of fragment depth, and window depth to buffer units.
  float depthMax;
  float depthScale;
  SpanPushFn pushDepthStages;
  SpanPushFn pushColourStages;
  /// The colour family's accumulation operations (AccumOperationIndex).
  AccumOperation accumOperations[kAccumOperationCount];
  /// What was installed last, for the accumulation buffer and the tests.
  SpanColourFamily colourFamily;
  SpanDepthFamily depthFamily;
  int32_t stageCount;
  SpanStageFn stages[kSpanStageCapacity];

  /// Fragments 1 to pixelCount of the arrays below are the batch.
  uint16_t pixelCount;
  /// next[0] is the first live fragment, next[i] the one after i; 0 ends.
  uint16_t next[kSpanArraySize + 1];
  /// Column and row in the attachments' memory (rows as stored).
  int32_t x[kSpanArraySize];
  int32_t y[kSpanArraySize];
  /// Depth in buffer units.
  float depth[kSpanArraySize];
  /// 1 keeps the fragment colour, 0 gives the fog colour.
  float fogFactor[kSpanArraySize];
  float colour[kSpanArraySize][4];
  float secondaryColour[kSpanArraySize][4];
  float coverage[kSpanArraySize];
};

struct FramebufferVisual;

/// Installs the colour and depth families that fit the draw framebuffer:
/// for a user framebuffer the layout of the colour attachment that draw
/// buffer 0 (or, with that GL_NONE, the first draw buffer with one)
/// writes, else the visual's colour bits and red shift; the depth family
/// by the visual's depth bits. Defined with the stages (core/draw).
void selectSoftwareSpanFamilies(GlContext& ctx, const FramebufferVisual& visual);

/// The draw framebuffer's visual as the span families read it: a
/// window-system framebuffer's colour bits (widths[0]), red shift and
/// depth bits come from its drawable's format.
FramebufferVisual drawFramebufferSpanVisual(GlContext& ctx);

/// A zero-filled record with the families of a default visual installed,
/// so that no stage list can reach a callback never installed; null when
/// out of memory.
SpanState* createSpanState(GlContext& ctx);
void destroySpanState(GlContext& ctx);

} // namespace qa
