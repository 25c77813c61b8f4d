// glAccum and the accumulation operations: the window-system
// framebuffer's slot-13 buffer of four signed 16-bit values a pixel
// (s standing for s / 32767), combined on the CPU with the read buffer
// (GL_ACCUM, GL_LOAD), with a value (GL_MULT, GL_ADD), or written back to
// the draw buffers (GL_RETURN). The operations of each colour family are
// installed with its span stages.
#include "core/draw/SpanPipeline.h"

#include "core/context/BitCast.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/AccumulationBuffer.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/SpanLayouts.h"
#include "core/queries/QueryManager.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

// glcorearb.h covers the core profile, which has no accumulation buffer, so the op tokens are
// spelled out here. operationOf turns them into indices of the operation tables, whose entries
// stand in a different order.
enum : GLenum { kGlAccum = 0x0100, kGlLoad = 0x0101, kGlReturn = 0x0102, kGlMult = 0x0103, kGlAdd = 0x0104 };

// Adding this to a float of magnitude below 2^22 lands the sum in [2^23, 2^24), where neighbouring
// floats are exactly 1 apart. The addition therefore rounds to an integer, ties to even, and the
// low mantissa bits hold it in two's complement: 0x4B400000 stands for 0, and -1 gives 0x4B3FFFFF,
// whose low 16 bits are 0xFFFF. It relies on the default rounding mode.
constexpr float kRoundingMagic = 12582912.0f; // 1.5 x 2^23
/// Four 16-bit values.
constexpr uint32_t kAccumPixelBytes = 8;

/// A mapped surface as the operations address it.
struct MappedPlane {
  // A null base marks an empty plane; the operations test it before they call at().
  uint8_t* base = nullptr;
  int64_t pitch = 0;
  uint32_t pixelBytes = 0;

  // Column and row are 64-bit, so the products are formed in signed 64-bit arithmetic and large
  // surfaces do not overflow an int.
  uint8_t* at(int64_t column, int64_t row) const { return base + row * pitch + column * pixelBytes; }
};

// Rounds up to whole bytes, so 15 bits count as 2. The fallback applies when the surface has no
// format or its format gives no size: callers pass 0 to have such a surface refused, while the
// accumulation buffer passes 8 and is accepted.
uint32_t bytesPerPixelOf(const RenderSurface& surface, uint32_t fallback) {
  return surface.format && surface.format->bitsPerPixel ? (uint32_t(surface.format->bitsPerPixel) + 7) / 8
                                                        : fallback;
}

/// The slot's linear mapping when its pixels are at least \p leastBytes
/// wide; an empty plane otherwise.
MappedPlane planeOf(const Framebuffer* framebuffer, int32_t slot, uint32_t leastBytes, uint32_t fallbackBytes) {
  MappedPlane plane;
  // Slot numbers may be negative, as for GL_NONE, so the sign is tested before the unsigned
  // comparison. Returning the empty plane lets callers treat no buffer, an unmapped surface and a
  // non-linear mapping alike.
  if (!framebuffer || slot < 0 || uint32_t(slot) >= kFramebufferSlotCount)
    return plane;
  const RenderSurface* surface = framebuffer->state.slots[slot];
  if (!surface || !surface->mappedPointer || surface->mappedTiling != kMappedLinear)
    return plane;
  const uint32_t bytes = bytesPerPixelOf(*surface, fallbackBytes);
  if (bytes < leastBytes)
    return plane;
  plane.base = static_cast<uint8_t*>(surface->mappedPointer);
  plane.pitch = int32_t(surface->mappedPitch);
  plane.pixelBytes = bytes;
  return plane;
}

MappedPlane accumulationPlane(GlContext& ctx) {
  return planeOf(ctx.drawFramebuffer, kAccumulationSlot, kAccumPixelBytes, kAccumPixelBytes);
}

// Channel c, 0 to 3, lies 2 * c bytes into the pixel. Copying through memcpy keeps the access
// valid whatever the alignment of the mapped memory.
int16_t loadValue(const uint8_t* pixel, uint32_t c) {
  int16_t v;
  std::memcpy(&v, pixel + 2 * c, 2);
  return v;
}

void storeValue(uint8_t* pixel, uint32_t c, int16_t v) { std::memcpy(pixel + 2 * c, &v, 2); }

/// The memory rows of a region: the operations always work on rows H - y1
/// to H - y0 - 1 of the window-coordinate region (see glAccum).
template <typename Row> void forEachRow(GlContext& ctx, const AccumRect& rect, Row row) {
  // With height 100 and window rows 10 to 30, a flipped framebuffer gets the rectangle unchanged
  // and turns it into rows 70 to 89 here; otherwise accumulationRect has already made it 70 to 90
  // and it is used as it stands. The two functions must keep agreeing on which of them does the
  // flip. Height and orientation come from the draw framebuffer even when the row also addresses
  // the read buffer.
  const int32_t height = ctx.drawFramebuffer->state.height;
  const bool flipped = ctx.drawFramebuffer->isYFlipped(&ctx);
  const int32_t first = flipped ? height - rect.y1 : rect.y0;
  const int32_t last = flipped ? height - rect.y0 : rect.y1;
  for (int32_t y = first; y < last; ++y)
    row(y);
}

/// The read buffer's slot: the user read framebuffer's own, else the
/// window-system one's.
int32_t readSlotOf(const GlContext& ctx) {
  const Framebuffer* read = ctx.readFramebuffer;
  if (read && read->name != 0)
    return read->state.readSlot;
  // GL_NONE is slot -1.
  return int32_t(ctx.colorBuffer.readBufferIndex);
}

// --- ACCUM and LOAD ----------------------------------------------------------

template <SpanColourFamily Family, bool Load> void accumulateFromReadBuffer(GlContext& ctx, const AccumRect& rect,
                                                                            float value) {
  // A layout without a fourth field is handled with three channels, which leaves the fourth
  // accumulation value of each pixel as it was, even for LOAD.
  constexpr const PackedLayout& layout = layoutOf(Family);
  constexpr uint32_t channels = layout.width[3] ? 4 : 3;
  const MappedPlane accum = accumulationPlane(ctx);
  const MappedPlane source = planeOf(ctx.readFramebuffer, readSlotOf(ctx), layout.pixelBytes, 0);
  // Fields are taken apart by the family's layout, so a read buffer with another pixel size is
  // left alone and nothing is accumulated.
  if (!accum.base || !source.base || source.pixelBytes != layout.pixelBytes)
    return;
  // The divisor holds the field's shift as well as its maximum, because the table below multiplies
  // the field in its shifted place. For a 5-bit field at shift 11, k is value / (31 * 2048), and
  // the full field 31 << 11 times k gives back value.
  float k[4];
  for (uint32_t c = 0; c < channels; ++c)
    k[c] = value / (float(layout.maximum(c)) * float(1u << layout.shift[c]));
  // Each channel's accumulation value depends on its field alone: convert
  // every field value once, then each pixel looks its channels up.
  int16_t converted[4][1024];
  // The table has 1024 entries a channel, so a field may be at most 10 bits wide. The shift is
  // done on an unsigned 32-bit value, which lets a field reach up to bit 31.
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t f = 0; f <= layout.maximum(c); ++f)
      converted[c][f] = accumValueFromFloat(float(f << layout.shift[c]) * k[c]);
  const int64_t width = int64_t(rect.x1) - rect.x0;
  // One block read of each mapped row; without the buffer the row is read
  // in place.
  auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(width) * layout.pixelBytes));
  forEachRow(ctx, rect, [&](int32_t y) {
    const uint8_t* row = source.at(rect.x0, y);
    if (buffer) {
      std::memcpy(buffer, row, size_t(width) * layout.pixelBytes);
      row = buffer;
    }
    uint8_t* pixel = accum.at(rect.x0, y);
    for (int64_t i = 0; i < width; ++i, pixel += accum.pixelBytes) {
      // Pixels narrower than four bytes fill only the first bytes of the word; it is cleared first
      // so the rest read as zero. The shifts that follow expect those to be the low bytes, as on a
      // little-endian host.
      uint32_t word = 0;
      std::memcpy(&word, row + i * layout.pixelBytes, layout.pixelBytes);
      for (uint32_t c = 0; c < channels; ++c) {
        const int16_t v = converted[c][(word >> layout.shift[c]) & layout.maximum(c)];
        // The sum is cut to 16 bits, so ACCUM wraps instead of saturating: 32767 plus 1 is stored
        // as -32768.
        storeValue(pixel, c, Load ? v : int16_t(uint16_t(loadValue(pixel, c)) + uint16_t(v)));
      }
    }
  });
  std::free(buffer);
}

// --- MULT and ADD ------------------------------------------------------------

template <uint32_t Channels> void multiplyAccumulation(GlContext& ctx, const AccumRect& rect, float value) {
  // Each value goes to float, is scaled and comes back, without a clamp: 32767 times 0.5 is stored
  // as 16383, while 32767 times 2 wraps to -2. With Channels 3 the fourth value keeps its
  // contents.
  const MappedPlane accum = accumulationPlane(ctx);
  if (!accum.base)
    return;
  forEachRow(ctx, rect, [&](int32_t y) {
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      uint8_t* pixel = accum.at(x, y);
      for (uint32_t c = 0; c < Channels; ++c)
        storeValue(pixel, c, accumValueFromFloat(accumValueToFloat(loadValue(pixel, c)) * value));
    }
  });
}

template <uint32_t Channels> void addToAccumulation(GlContext& ctx, const AccumRect& rect, float value) {
  const MappedPlane accum = accumulationPlane(ctx);
  if (!accum.base)
    return;
  // The value is converted once and then added as an integer, so every channel moves by the same
  // step. Adding 0.5 adds 16383: from 0, two calls give 32766, and a third wraps to -16387.
  const uint16_t added = uint16_t(accumValueFromFloat(value));
  forEachRow(ctx, rect, [&](int32_t y) {
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      uint8_t* pixel = accum.at(x, y);
      for (uint32_t c = 0; c < Channels; ++c)
        storeValue(pixel, c, int16_t(uint16_t(loadValue(pixel, c)) + added));
    }
  });
}

// --- RETURN ------------------------------------------------------------------

/// The ordered-dither offsets: (matrix 0 8 2 10 / 12 4 14 6 / 3 11 1 9 /
/// 15 7 13 5) / 16 - 15 / 32.
constexpr float kDitherOffsets[4][4] = {{-0.46875f, 0.03125f, -0.34375f, 0.15625f},
                                        {0.28125f, -0.21875f, 0.40625f, -0.09375f},
                                        {-0.28125f, 0.21875f, -0.40625f, 0.09375f},
                                        {0.46875f, -0.03125f, 0.34375f, -0.15625f}};

/// c clamped to [0, maximum] and rounded half to even; NaN gives 0.
uint32_t returnedChannel(float c, float maximum) {
  // Written as a negated comparison so that NaN, which fails every comparison, takes this exit
  // together with the negative values.
  if (!(c >= 0.0f))
    return 0;
  const float clamped = c > maximum ? maximum : c;
  // After the clamp the rounded integer sits in the low mantissa bits. The mask keeps ten of them,
  // so maximum must not exceed 1023.
  return floatBits(clamped + kRoundingMagic) & 0x3FF;
}

/// Stored value s returned with \p factor (glAccum's value times the
/// channel's maximum) and a dither offset.
uint32_t returnedValue(int16_t s, float factor, float offset, uint32_t maximum) {
  // The product is formed in double and rounded to float once, before the offset is added. With
  // factor 255, stored 32767 returns 255, 16384 gives about 127.504 and returns 128, and 16383
  // gives about 127.496 and returns 127.
  float v = float(double(accumValueToFloat(s)) * double(factor));
  v += offset;
  return returnedChannel(v, float(maximum));
}

/// The returned channel of every stored value, one table per distinct
/// factor; not ready when out of memory.
struct ReturnTables {
  static constexpr uint32_t kValues = 65536;
  // Only owned tables are freed; channel may point at the table of an earlier channel, so freeing
  // through it would release the same memory twice.
  uint16_t* owned[4] = {};
  const uint16_t* channel[4] = {};
  bool ready = false;

  void build(const float factor[4], const PackedLayout& layout, uint32_t channels) {
    for (uint32_t c = 0; c < channels; ++c) {
      // A table depends on the factor and the maximum alone, so channels equal in both share one.
      // Four 8-bit channels need a single table; widths of 5, 6 and 5 bits need two.
      for (uint32_t e = 0; e < c && !channel[c]; ++e)
        if (factor[e] == factor[c] && layout.maximum(e) == layout.maximum(c))
          channel[c] = channel[e];
      if (channel[c])
        continue;
      owned[c] = static_cast<uint16_t*>(std::malloc(kValues * sizeof(uint16_t)));
      // Leaves ready false, and returnAccumulation then converts pixel by pixel. Tables built so
      // far are released by the destructor.
      if (!owned[c])
        return;
      // The index is the stored value's bit pattern taken as unsigned: -1 is found at 65535.
      // Lookups must make the same uint16_t cast.
      for (uint32_t s = 0; s < kValues; ++s)
        owned[c][s] = uint16_t(returnedValue(int16_t(uint16_t(s)), factor[c], 0.0f, layout.maximum(c)));
      channel[c] = owned[c];
    }
    ready = true;
  }
  ~ReturnTables() {
    for (uint16_t* table : owned)
      std::free(table);
  }
};

template <SpanColourFamily Family> void returnAccumulation(GlContext& ctx, const AccumRect& rect, float value) {
  constexpr const PackedLayout& layout = layoutOf(Family);
  constexpr uint32_t channels = layout.width[3] ? 4 : 3;
  const ColorBufferState& colour = ctx.colorBuffer;
  const uint32_t count = spanDrawBufferCount(ctx);
  // The masks are surveyed over all draw buffers first. With no writable channel anywhere the
  // operation ends early; a buffer whose mask is not full, including an entirely closed one, sends
  // all of them through the masked path.
  bool anyWritable = false, anyPartial = false;
  for (uint32_t i = 0; i < count; ++i) {
    anyWritable |= colour.colorMaskClass[i] != ColorMaskClass::NoChannel;
    anyPartial |= colour.colorMaskClass[i] != ColorMaskClass::EveryChannel;
  }
  const MappedPlane accum = accumulationPlane(ctx);
  if (!anyWritable || !accum.base)
    return;
  const bool dither = Family == SpanColourFamily::Rgb565 && (ctx.raster.enables & CapDither) != 0;
  const bool masked = anyPartial || dither;
  float factor[4];
  // Folds glAccum's value and the scaling to the field's range into one multiplication for each
  // channel.
  for (uint32_t c = 0; c < channels; ++c)
    factor[c] = value * float(layout.maximum(c));
  const int32_t height = ctx.drawFramebuffer->state.height;
  const uint32_t wordMask = layout.pixelBytes == 2 ? 0xFFFFu : ~0u;
  const int64_t width = int64_t(rect.x1) - rect.x0;
  auto* buffer = static_cast<uint8_t*>(std::malloc(size_t(width) * layout.pixelBytes));
  // Without dither a returned channel depends on its stored value alone:
  // the channels of one factor share a table of every value's result. A
  // region with fewer values than a table holds converts them directly.
  ReturnTables tables;
  // With four channels a region of 128 by 128 pixels has 65536 values and just reaches the
  // threshold. Dither rules the tables out because the result then depends on the pixel's position
  // too.
  const int64_t values = width * (int64_t(rect.y1) - rect.y0) * channels;
  if (!dither && values >= int64_t(ReturnTables::kValues))
    tables.build(factor, layout, channels);
  for (uint32_t i = 0; i < count; ++i) {
    // A draw buffer that is absent, unmapped or of another pixel size is skipped, and the others
    // are still written.
    const MappedPlane target = planeOf(ctx.drawFramebuffer, spanDrawBufferSlot(ctx, i), 1, 0);
    if (!target.base || target.pixelBytes != layout.pixelBytes)
      continue;
    // Without a partial mask or dither the whole word is replaced, bits outside the fields
    // included. Otherwise the bits not in writeBits are merged from the old pixel.
    const uint32_t writeBits = masked ? packedWriteBits(layout, colour.colorMask[i]) & wordMask : wordMask;
    const bool readsOld = writeBits != wordMask;
    forEachRow(ctx, rect, [&](int32_t y) {
      uint8_t* surfaceRow = target.at(rect.x0, y);
      // The row is assembled in ordinary memory and copied out in one piece. The old pixels are
      // loaded beforehand only if some of their bits survive; otherwise every pixel of the buffer
      // is overwritten anyway. When the allocation failed, the same code works directly on the
      // surface.
      uint8_t* row = buffer ? buffer : surfaceRow;
      if (buffer && readsOld)
        std::memcpy(buffer, surfaceRow, size_t(width) * layout.pixelBytes);
      const uint8_t* pixel = accum.at(rect.x0, y);
      for (int64_t p = 0; p < width; ++p, pixel += accum.pixelBytes) {
        uint32_t word = 0;
        if (tables.ready) {
          for (uint32_t c = 0; c < channels; ++c)
            word |= uint32_t(tables.channel[c][uint16_t(loadValue(pixel, c))]) << layout.shift[c];
        } else {
          const int64_t x = rect.x0 + p;
          // The pattern is tied to window coordinates, not to the region's corner, so adjoining
          // regions dither seamlessly. The bottom window row is memory row height - 1 and takes
          // matrix row 1. Offsets stay within 0.46875 of zero: a channel at exactly 10 remains 10,
          // while 10.3 becomes 10 or 11 depending on the pixel.
          const float offset = dither ? kDitherOffsets[(height - y) & 3][x & 3] : 0.0f;
          for (uint32_t c = 0; c < channels; ++c)
            word |= returnedValue(loadValue(pixel, c), factor[c], c < 3 ? offset : 0.0f, layout.maximum(c))
                    << layout.shift[c];
        }
        uint8_t* out = row + p * layout.pixelBytes;
        if (readsOld) {
          uint32_t old = 0;
          std::memcpy(&old, out, layout.pixelBytes);
          word = (word & writeBits) | (old & ~writeBits);
        }
        std::memcpy(out, &word, layout.pixelBytes);
      }
      if (buffer)
        std::memcpy(surfaceRow, buffer, size_t(width) * layout.pixelBytes);
    });
  }
  std::free(buffer);
}

// --- The float family --------------------------------------------------------

// No window-system framebuffer has a float colour buffer, so glAccum never
// reaches these; they act as the packed operations would on four floats.
template <bool Load> void accumulateFromFloats(GlContext& ctx, const AccumRect& rect, float value) {
  const MappedPlane accum = accumulationPlane(ctx);
  // Sixteen bytes are the least a pixel of four floats needs; a narrower read buffer, or one
  // without a format, gives an empty plane.
  const MappedPlane source = planeOf(ctx.readFramebuffer, readSlotOf(ctx), 16, 0);
  if (!accum.base || !source.base)
    return;
  forEachRow(ctx, rect, [&](int32_t y) {
    for (int32_t x = rect.x0; x < rect.x1; ++x) {
      float channel[4];
      std::memcpy(channel, source.at(x, y), sizeof channel);
      uint8_t* pixel = accum.at(x, y);
      for (uint32_t c = 0; c < 4; ++c) {
        const int16_t v = accumValueFromFloat(channel[c] * value);
        storeValue(pixel, c, Load ? v : int16_t(uint16_t(loadValue(pixel, c)) + uint16_t(v)));
      }
    }
  });
}

// Masked channels keep the float read from the target, which is why each pixel is loaded before it
// is stored. Results are not clamped, so value can carry them beyond [-1, 1].
void returnToFloats(GlContext& ctx, const AccumRect& rect, float value) {
  const MappedPlane accum = accumulationPlane(ctx);
  const ColorBufferState& colour = ctx.colorBuffer;
  if (!accum.base)
    return;
  const uint32_t count = spanDrawBufferCount(ctx);
  for (uint32_t i = 0; i < count; ++i) {
    const MappedPlane target = planeOf(ctx.drawFramebuffer, spanDrawBufferSlot(ctx, i), 16, 0);
    if (!target.base || target.pixelBytes != 16)
      continue;
    forEachRow(ctx, rect, [&](int32_t y) {
      for (int32_t x = rect.x0; x < rect.x1; ++x) {
        float channel[4];
        float* out = reinterpret_cast<float*>(target.at(x, y));
        std::memcpy(channel, out, sizeof channel);
        for (uint32_t c = 0; c < 4; ++c)
          if (colour.colorMask[i][c])
            channel[c] = accumValueToFloat(loadValue(accum.at(x, y), c)) * value;
        std::memcpy(out, channel, sizeof channel);
      }
    });
  }
}

// Entries are picked by the kAccum indices that operationOf yields, so their order here, with
// RETURN last, must match those constants and the order in kFloatOperations.
template <SpanColourFamily Family> constexpr AccumOperation kPackedOperations[kAccumOperationCount] = {
    accumulateFromReadBuffer<Family, false>, accumulateFromReadBuffer<Family, true>,
    Family == SpanColourFamily::Rgb565 ? multiplyAccumulation<3> : multiplyAccumulation<4>,
    Family == SpanColourFamily::Rgb565 ? addToAccumulation<3> : addToAccumulation<4>, returnAccumulation<Family>};

constexpr AccumOperation kFloatOperations[kAccumOperationCount] = {
    accumulateFromFloats<false>, accumulateFromFloats<true>, multiplyAccumulation<4>, addToAccumulation<4>,
    returnToFloats};

const AccumOperation* operationsOf(SpanColourFamily family) {
  switch (family) {
  case SpanColourFamily::Rgb10A2: return kPackedOperations<SpanColourFamily::Rgb10A2>;
  case SpanColourFamily::Rgb565: return kPackedOperations<SpanColourFamily::Rgb565>;
  case SpanColourFamily::Rgba8: return kPackedOperations<SpanColourFamily::Rgba8>;
  case SpanColourFamily::Bgra8: return kPackedOperations<SpanColourFamily::Bgra8>;
  case SpanColourFamily::Rgba32f: return kFloatOperations;
  }
  // Reached only by a value that is none of the enumerators; it still yields a complete table
  // instead of a null pointer.
  return kFloatOperations;
}

// --- glAccum -------------------------------------------------------------------

bool operationOf(GLenum op, uint32_t& index) {
  switch (op) {
  case kGlAccum: index = kAccumAccum; return true;
  case kGlLoad: index = kAccumLoad; return true;
  case kGlReturn: index = kAccumReturn; return true;
  case kGlMult: index = kAccumMult; return true;
  case kGlAdd: index = kAccumAdd; return true;
  default: return false;
  }
}

// Draw buffers set to no slot are negative and are left out, since shifting by a negative count is
// undefined. Two draw buffers on one slot simply set the same bit.
uint32_t drawBufferSlotMask(const GlContext& ctx) {
  uint32_t mask = 0;
  const uint32_t count = spanDrawBufferCount(ctx);
  for (uint32_t i = 0; i < count; ++i)
    if (spanDrawBufferSlot(ctx, i) >= 0)
      mask |= 1u << spanDrawBufferSlot(ctx, i);
  return mask;
}

/// Prepares and maps \p mask of \p framebuffer for the CPU, after the GPU
/// has finished with it.
bool acquireForAccumulation(GlContext& ctx, Framebuffer& framebuffer, uint32_t mask) {
  prepareColorAttachmentSurfaces(&ctx, framebuffer.state, mask, 0, true);
  // Commands still waiting in the batch are submitted before the access hook is called; otherwise
  // the CPU would work on pixels that earlier drawing has yet to change.
  if (GpuContextState* gpu = draw::gpuState(&ctx))
    submitContextBatch(*gpu, FlushBindings{}, kFlushInternal);
  FramebufferAccess& access = framebuffer.state.access;
  // False when there is no hook or the hook refuses. The caller then must not call release for
  // this framebuffer.
  return access.acquire && access.acquire(access.hookOwner, framebuffer.state, mask, kFramebufferAccessWrite);
}

/// The region in window coordinates: the scissor box of viewport 0 within
/// the framebuffer, or all of it; then as memory rows.
AccumRect accumulationRect(GlContext& ctx, const Framebuffer& framebuffer) {
  const int32_t width = framebuffer.state.width, height = framebuffer.state.height;
  int64_t x0 = 0, y0 = 0, x1 = width, y1 = height;
  if (ctx.hints.scissorEnableMask & 1u) {
    const int32_t* box = ctx.hints.scissor[0];
    x0 = box[0] > 0 ? box[0] : 0;
    y0 = box[1] > 0 ? box[1] : 0;
    // Origin plus size is added in 64 bits, because both may be near the int32 limit. A box
    // outside the framebuffer can leave x1 below x0: x 50 and width 10 on a framebuffer 40 wide
    // give 50 to 40. The clip in glAccum decides whether anything is done.
    x1 = std::min<int64_t>(width, int64_t(box[0]) + box[2]);
    y1 = std::min<int64_t>(height, int64_t(box[1]) + box[3]);
  }
  // Clamp to the int32 range: the clip below narrows it to the framebuffer.
  auto narrow = [](int64_t v) { return int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, v))); };
  // Flipped framebuffers keep window rows, since forEachRow converts them; the others are
  // converted here.
  if (framebuffer.isYFlipped(&ctx))
    return AccumRect{narrow(x0), narrow(y0), narrow(x1), narrow(y1)};
  return AccumRect{narrow(x0), narrow(int64_t(height) - y1), narrow(x1), narrow(int64_t(height) - y0)};
}

} // namespace

float accumValueToFloat(int16_t s) {
  // Dividing by 32767 maps 32767 to 1 but puts -32768 slightly below -1, hence the clamp; -32768
  // and -32767 both read as -1.
  const double v = double(s) * (1.0 / 32767.0);
  return float(v < -1.0 ? -1.0 : v);
}

int16_t accumValueFromFloat(float v) {
  // Computes (65535 v - 1) / 2, which sends 1 to 32767 and -1 to -32768. Zero becomes -0.5, and
  // the tie to even rounds it to 0. Nothing is clamped: only the low 16 bits are kept, so input
  // outside [-1, 1] wraps.
  const float scaled = ((v * 65535.0f) - 1.0f) * 0.5f;
  return int16_t(uint16_t(floatBits(scaled + kRoundingMagic)));
}

void installAccumOperations(SpanState& span, SpanColourFamily family) {
  // The destination's size sets how many bytes are read, so it must hold no more than
  // kAccumOperationCount entries.
  std::memcpy(span.accumOperations, operationsOf(family), sizeof span.accumOperations);
}

void APIENTRY glAccum(GLenum op, GLfloat value) {
  GlContext* ctx = getCurrentContextOrDummy();
  // Rasterizer discard and a failed conditional render drop the call before any error check, so
  // even a bad op then records no error.
  if (!ctx || (ctx->raster.enables & CapRasterizerDiscard) || !conditionalRenderAllows(ctx))
    return;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // Vertices collected so far belong to earlier drawing and must reach the buffers before these
  // are read or overwritten.
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  Framebuffer* draw = ctx->drawFramebuffer;
  // Needs an accumulation buffer on the draw framebuffer and one drawable for both drawing and
  // reading. Since op is examined later, a call wrong in both respects records
  // GL_INVALID_OPERATION.
  if (!draw || !(draw->state.attachmentMask & (1u << kAccumulationSlot)) || ctx->drawDrawable != ctx->readDrawable) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  selectSoftwareSpanFamilies(*ctx, drawFramebufferSpanVisual(*ctx));
  uint32_t index = 0;
  if (!operationOf(op, index)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const uint32_t accumBit = 1u << kAccumulationSlot;
  const int32_t readSlot = readSlotOf(*ctx);
  Framebuffer* read = ctx->readFramebuffer;
  const bool readsColour = index == kAccumAccum || index == kAccumLoad;
  const bool readable = readsColour && read && readSlot >= 0 && uint32_t(readSlot) < kFramebufferSlotCount &&
                        read->state.slots[readSlot];
  uint32_t mask = accumBit;
  if (index == kAccumReturn)
    mask |= drawBufferSlotMask(*ctx);
  // ACCUM and LOAD add the read slot only when it belongs to the draw framebuffer: slot 0 beside
  // the accumulation slot 13 gives 0x2001. Without a readable buffer the mask is 0, and the
  // operation later finds an empty source plane and changes nothing, with no error.
  if (readsColour)
    mask = readable ? accumBit | (read == draw ? 1u << readSlot : 0) : 0;
  if (!acquireForAccumulation(*ctx, *draw, mask))
    return;
  // A separate user read framebuffer is prepared and mapped on its own.
  const bool separateRead = readable && read != draw;
  // The draw framebuffer is already acquired at this point, so failing here has to release it
  // before returning.
  if (separateRead && !acquireForAccumulation(*ctx, *read, 1u << readSlot)) {
    draw->state.access.release(draw->state, kFramebufferAccessWrite);
    return;
  }
  if (draw->name == 0 && draw->state.drawableStamp != ctx->lastDrawableStamp) {
    // The drawable changed during the flush: what was asked of it is gone.
  } else {
    // The region is worked out after acquiring, so it uses the framebuffer's size as it stands
    // after the flush.
    const AccumRect region = accumulationRect(*ctx, *draw);
    ReadRect clipped{};
    if (clipReadRectToFramebuffer(draw->state, ReadRect{region.x0, region.y0, region.x1, region.y1}, clipped) != 2)
      ctx->spanState->accumOperations[index](*ctx, AccumRect{clipped.x0, clipped.y0, clipped.x1, clipped.y1}, value);
  }
  // Reached whether or not the operation ran, so each successful acquire is paired with one
  // release, in reverse order.
  if (separateRead)
    read->state.access.release(read->state, kFramebufferAccessWrite);
  draw->state.access.release(draw->state, kFramebufferAccessWrite);
}

} // namespace qa
