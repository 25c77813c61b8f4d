/*
 * Converts images texel by texel between client types and the depth and index surfaces, and
 * selects the converter from tables indexed by component type. The public kernels share one
 * signature, and most pass a small per-value function to mapTexels or mapIntoDepth24. These reach
 * a plain indexed loop for tight rows and the general texel walk otherwise. Bitmaps go row by row
 * instead, because one byte holds several pixels, and they take their bit order and offset from
 * the context's active pixel store. The tables at the end combine these kernels with those of
 * DepthSteps.h, and depthKernelOf is the checked way to read a depth table.
 */
#include "core/pixel/DepthIndexKernels.h"

#include "core/context/GlContext.h"
#include "core/pixel/BitmapRows.h"
#include "core/pixel/DepthSteps.h"
#include "core/pixel/TexelWalk.h"
#include "core/resources/ClearValue.h"
#include "core/resources/HalfFloat.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace qa::pixel {
namespace {

// Copies through memcpy because a texel's address need not be aligned for T, and a cast pointer
// would also break the aliasing rules.
template <class T> T load(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <class T> void store(uint8_t* p, T value) { std::memcpy(p, &value, sizeof value); }

// Turns a word with its low byte apart into one with that byte on top: 0x123456AB becomes
// 0xAB123456. rotateLeft8 is the exact inverse, so a round trip loses nothing.
uint32_t rotateRight8(uint32_t w) { return w >> 8 | w << 24; }
uint32_t rotateLeft8(uint32_t w) { return w << 8 | w >> 24; }

/// Writes \p depth into bits 0 to 23 of the destination word, keeping the
/// stencil byte above it.
void storeDepth24(uint8_t* out, uint32_t depth) {
  // The destination word is read before it is written, so it must already hold the stencil that is
  // to survive. The mask on depth keeps stray high bits of the argument out of that byte.
  store(out, (load<uint32_t>(out) & 0xFF000000u) | (depth & 0xFFFFFFu));
}

/// v bounded to [0, 1]; NaN gives 0.
double unitClamp(double v) {
  // Written as a negated comparison so that NaN, for which v > 0.0 is false, takes this branch
  // too.
  if (!(v > 0.0))
    return 0.0;
  return v < 1.0 ? v : 1.0;
}

/// The low bits of x rounded to nearest, ties to even.
uint64_t roundedLowBits(double x) {
  // The constant is 1.5 × 2^52. Doubles of that size are spaced exactly 1 apart, so the addition
  // itself rounds and leaves the integer in the low mantissa bits. This relies on the default
  // rounding mode and on x being small beside 2^51.
  const double sum = x + 6755399441055744.0;
  uint64_t bits;
  std::memcpy(&bits, &sum, sizeof bits);
  return bits;
}

// The product is formed in double, since single precision has no room for a fraction beside a
// 24-bit integer. For example 0.5 gives 8388607.5, a tie that goes to the even 8388608, or
// 0x800000. NaN becomes 0 through unitClamp.
uint32_t floatToDepthValue(float v) { return uint32_t(roundedLowBits(unitClamp(v) * 16777215.0)) & 0xFFFFFFu; }

// The stencil byte is masked off first. The scaling runs in double and is narrowed once at the
// end, so 0xFFFFFF comes out as exactly 1.0.
float depth24ToFloatValue(uint32_t w) { return float(double(w & 0xFFFFFFu) * (1.0 / 16777215.0)); }

/// The float of a depth value converted to half by truncation.
uint16_t depthFloatToHalf(float f) {
  // Unlike narrowFloatToHalfTruncating, this never yields infinity or NaN: what is too large
  // saturates. Its one caller, depth24ToHalf, passes values from 0 to 1, so the sign and
  // saturation paths matter only if it is used elsewhere.
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const int32_t e = int32_t((bits >> 23) & 0xFF);
  const uint32_t mantissa = bits & 0x7FFFFFu;
  // Below this exponent nothing is left even of a subnormal half, so only the sign remains.
  if (e < 102)
    return uint16_t(sign);
  // Subnormal halves: the implicit leading one is made explicit and shifted down by 1 to 11
  // places. A float of 2^-24 has e = 103, so 0x800000 >> 10 >> 13 gives 1, the smallest half.
  if (e <= 112)
    return uint16_t(sign | (((mantissa | 0x800000u) >> (113 - e)) >> 13));
  // Normal halves: 112 is the difference of the two exponent biases, 127 and 15. For 1.0, e is 127
  // and 127 - 112 = 15, giving 0x3C00.
  if (e <= 142)
    return uint16_t(sign | uint32_t(e - 112) << 10 | mantissa >> 13);
  // 0x7BFF is 65504, the largest finite half. Infinities and NaN end here as well.
  return uint16_t(sign | 0x7BFFu);
}

/// Whether both images hold their texels side by side, \p inBytes and
/// \p outBytes apart: the rows are then plain arrays, walked by index so
/// the compiler can convert several texels at once.
bool hasTightTexels(const PixelConvImage& source, const PixelConvImage& destination, int32_t inBytes,
                    int32_t outBytes) {
  return source.pixelStride == inBytes && destination.pixelStride == outBytes;
}

/// Calls texel(in, out) for every texel pair, row by row: by index over
/// tight rows, else through the texel walk. Both give the same bytes.
template <class In, class Out, class Texel>
[[gnu::always_inline]] inline void forEachTexelOf(const PixelConvImage& source, PixelConvImage& destination,
                                                  Texel&& texel) {
  // The test uses the sizes of In and Out, so a wider texel, such as a float depth followed by a
  // stencil word, goes to the texel walk. There the callback sees the start of each texel and
  // touches just the leading In or Out bytes.
  if (!hasTightTexels(source, destination, int32_t(sizeof(In)), int32_t(sizeof(Out)))) {
    forEachTexel(source, destination, texel);
    return;
  }
  const int32_t width = source.width;
  forEachRow(source, destination, [&](const uint8_t* in, uint8_t* out) {
    for (int32_t x = 0; x < width; ++x)
      texel(in + int64_t(x) * int64_t(sizeof(In)), out + int64_t(x) * int64_t(sizeof(Out)));
  });
}

/// One value per texel: \p convert(in) stored as Out.
template <class In, class Out, class Convert>
void mapTexels(const PixelConvImage& source, PixelConvImage& destination, Convert convert) {
  // The value is loaded whole before anything is stored, so a texel may be converted onto itself
  // when both types have the same size.
  forEachTexelOf<In, Out>(source, destination,
                          [&](const uint8_t* in, uint8_t* out) { store<Out>(out, convert(load<In>(in))); });
}

/// One value per texel into the depth bits of a 24-bit depth word.
template <class In, class Convert>
void mapIntoDepth24(const PixelConvImage& source, PixelConvImage& destination, Convert convert) {
  // Out is uint32_t only for the tightness test and the step. The store goes through storeDepth24,
  // which keeps the destination's stencil byte.
  forEachTexelOf<In, uint32_t>(source, destination,
                               [&](const uint8_t* in, uint8_t* out) { storeDepth24(out, convert(load<In>(in))); });
}


// ---- Index values ----------------------------------------------------------

/// A float truncated toward zero as an integer of \p Bits bits, of which
/// the low bits are kept; NaN and magnitudes beyond the integer's range
/// give 0.
template <int Bits> uint64_t truncatedIndex(float v) {
  // The limits are 2^63 and 2^31. Casting a float outside the range of int64_t is undefined
  // behaviour, so the test has to come before the cast.
  constexpr double limit = Bits == 64 ? 9223372036854775808.0 : 2147483648.0;
  // The negated comparison sends NaN to 0 as well. The bound is exclusive on both sides, so -2^31
  // itself gives 0 with 32 bits.
  if (!(std::fabs(v) < limit))
    return 0;
  // Goes through the signed type so that negative values wrap: -1.5 truncates to -1, whose low 32
  // bits are 0xFFFFFFFF.
  return uint64_t(int64_t(v));
}

/// The active pixel-store record's LSB-first flag and skip pixels mod 8.
struct BitPlacement {
  bool lsbFirst;
  uint32_t skip;
};

// Without a context or an active pixel store, bits are taken most significant first with nothing
// skipped. Only the skip within a byte is returned: 13 skipped pixels give 5, and the whole byte
// is not accounted for here.
BitPlacement bitPlacementOf(const GlContext* context) {
  const PixelStoreState* store = context ? context->pixelTransfer.activePixelStore : nullptr;
  if (!store)
    return {false, 0};
  return {store->lsbFirst != 0, uint32_t(store->skipPixels) & 7u};
}

// Expands each bitmap bit to an index of 0 or 1. The source's pixelStride is here the distance
// between bitmap bytes, not between pixels.
template <class Index>
void bitmapToIndex(GlContext* context, const PixelConvImage& source, PixelConvImage& destination) {
  const BitPlacement place = bitPlacementOf(context);
  // Bits are taken least significant first: a most-significant-first
  // byte is read reversed.
  const auto& order = place.lsbFirst ? bitOrderIdentity : bitOrderReversed;
  forEachRow(source, destination, [&](const uint8_t* in, uint8_t* out) {
    for (int32_t x = 0; x < source.width; ++x) {
      // With a skip of 3, pixel 5 is bit 8, which is bit 0 of the second byte. The skip applies
      // afresh to each row.
      const uint32_t bit = place.skip + uint32_t(x);
      const uint32_t byte = order[in[int64_t(bit >> 3) * source.pixelStride]];
      store<Index>(out + int64_t(x) * destination.pixelStride, Index((byte >> (bit & 7)) & 1u));
    }
  });
}

/// The low bits of the index values shifted into bytes, most significant
/// first, the first byte holding 8 - skip pixels. Bits of an output byte
/// that no pixel of the row reaches keep the destination's.
template <class Index>
void indexToBitmap(GlContext* context, const PixelConvImage& source, PixelConvImage& destination) {
  const BitPlacement place = bitPlacementOf(context);
  // The order table is its own inverse: a stored byte read through it is
  // the most-significant-first byte it was written from.
  const auto& order = place.lsbFirst ? bitOrderReversed : bitOrderIdentity;
  forEachRow(source, destination, [&](const uint8_t* in, uint8_t* out) {
    // The accumulator starts over with each row, so a row never shares a pending byte with the one
    // before it. bits holds the pixel values and mask marks the positions they cover, both most
    // significant bit first.
    uint32_t bits = 0, mask = 0;
    int64_t byte = 0;
    uint32_t position = place.skip;
    // Merges the gathered bits into the destination byte and moves on to the next. The position
    // returns to 0, not to the skip, since only the first byte of a row is offset.
    const auto flush = [&] {
      uint8_t* target = out + byte * destination.pixelStride;
      // The stored byte is brought into most-significant-first order before masking, because mask
      // is in that order. The write below converts it back.
      const uint32_t kept = order[*target] & ~mask;
      *target = order[(kept | bits) & 0xFF];
      bits = mask = 0;
      position = 0;
      ++byte;
    };
    for (int32_t x = 0; x < source.width; ++x) {
      const uint32_t value = uint32_t(load<Index>(in + int64_t(x) * source.pixelStride)) & 1u;
      // With a skip of 6 and three pixels, the first two fill bits 1 and 0 of the first byte under
      // mask 0x03. The third starts the next byte at bit 7 under mask 0x80.
      bits |= value << (7 - position);
      mask |= 1u << (7 - position);
      if (++position == 8)
        flush();
    }
    // Writes a last, partly filled byte. A row that ends on a byte boundary has an empty mask
    // here, so the byte after it is neither read nor written.
    if (mask)
      flush();
  });
}

/// One byte-reversed unit of \p Bytes bytes.
template <int Bytes> void swapUnit(const uint8_t* in, uint8_t* out) {
  uint8_t unit[Bytes];
  for (int k = 0; k < Bytes; ++k)
    unit[k] = in[Bytes - 1 - k];
  std::memcpy(out, unit, Bytes);
}

/// Each texel as u units of \p Unit bytes, u the destination's texel
/// divided by the unit; \p Word the size each unit's bytes reverse in.
template <int Unit, int Word>
void swapTexelUnits(const PixelConvImage& source, PixelConvImage& destination) {
  // A destination texel smaller than one unit gives 0 units. The early return then also keeps the
  // step divisions below from dividing by zero.
  const int32_t units = destination.pixelStride / Unit;
  if (units <= 0)
    return;
  const int64_t inStep = source.pixelStride / units, outStep = destination.pixelStride / units;
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
    for (int32_t k = 0; k < units; ++k)
      for (int w = 0; w < Unit; w += Word)
        swapUnit<Word>(in + k * inStep + w, out + k * outStep + w);
  });
}

// Position of the first of four consecutive pixel maps, which indexToRgbaByMaps reads for output
// components 0 to 3.
constexpr uint32_t kMapItoR = 2;

} // namespace

// ---- From and to the 24-bit depth word -------------------------------------

void depth24ToU8(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint32_t, uint8_t>(s, d, [](uint32_t w) { return uint8_t(w >> 16); });
}
void depth24ToS8(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Keeps the top 7 depth bits, so the signed result is never negative: 0xFFFFFF gives 127.
  mapTexels<uint32_t, uint8_t>(s, d, [](uint32_t w) { return uint8_t((w >> 17) & 0x7F); });
}
void depth24ToU16(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint32_t, uint16_t>(s, d, [](uint32_t w) { return uint16_t(w >> 8); });
}
void depth24ToS16(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint32_t, uint16_t>(s, d, [](uint32_t w) { return uint16_t((w >> 9) & 0x7FFF); });
}
void depth24ToU32(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // The shift pushes the stencil out, and the top depth byte is repeated in the freed low byte so
  // that full depth stays full: 0x123456 becomes 0x12345612, and 0xFFFFFF becomes 0xFFFFFFFF.
  mapTexels<uint32_t, uint32_t>(s, d, [](uint32_t w) { return w << 8 | ((w >> 16) & 0xFF); });
}
void depth24ToS32(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // The unsigned 32-bit result halved, which leaves the sign bit clear: 0xFFFFFF gives 0x7FFFFFFF.
  mapTexels<uint32_t, uint32_t>(s, d, [](uint32_t w) { return (w << 8 | ((w >> 16) & 0xFF)) >> 1; });
}
void depth24ToFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint32_t, float>(s, d, [](uint32_t w) { return depth24ToFloatValue(w); });
}
void depth24ToHalf(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint32_t, uint16_t>(s, d, [](uint32_t w) { return depthFloatToHalf(depth24ToFloatValue(w)); });
}

void u8ToDepth24(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // The multiplication repeats the byte three times, so 0x80 becomes 0x808080 and 0xFF reaches
  // full depth.
  mapIntoDepth24<uint8_t>(s, d, [](uint8_t v) { return uint32_t(v) * 0x10101u; });
}
void s8ToDepth24(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Maps 0 to 127 onto the odd bytes 1 to 255 before repeating them: 127 gives 255 and full depth,
  // while 0 gives 0x010101 rather than 0. Negative values clamp to 0.
  mapIntoDepth24<int8_t>(s, d, [](int8_t v) { return v < 0 ? 0u : uint32_t(2 * v + 1) * 0x10101u; });
}
void u16ToDepth24(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapIntoDepth24<uint16_t>(s, d, [](uint16_t v) { return uint32_t(v) << 8 | uint32_t(v) >> 8; });
}
void s16ToDepth24(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapIntoDepth24<int16_t>(s, d, [](int16_t v) {
    // The same odd mapping at 16 bits: 32767 becomes 65535 and then 0xFFFFFF. For a negative v
    // this value is computed but discarded.
    const uint32_t u = uint32_t(2 * int32_t(v) + 1);
    return v < 0 ? 0u : u << 8 | u >> 8;
  });
}
void u32ToDepth24(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapIntoDepth24<uint32_t>(s, d, [](uint32_t v) { return v >> 8; });
}
void s32ToDepth24(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // A non-negative value has 31 significant bits, so a shift by 7 leaves the 24 most significant:
  // 0x7FFFFFFF gives 0xFFFFFF.
  mapIntoDepth24<int32_t>(s, d, [](int32_t v) { return v < 0 ? 0u : (uint32_t(v) >> 7) & 0xFFFFFFu; });
}
void floatToDepth24(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapIntoDepth24<float>(s, d, [](float v) { return floatToDepthValue(v); });
}
void halfToDepth24(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapIntoDepth24<uint16_t>(s, d, [](uint16_t v) { return floatToDepthValue(halfToFloat(v)); });
}

void copyFloatDepth(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t clamp) {
  // Exactly 1 turns clamping on; other values copy the depth as it is. When clamping, a NaN
  // becomes 0.
  const bool clamps = clamp == 1;
  mapTexels<float, float>(s, d, [clamps](float v) { return clamps ? float(unitClamp(v)) : v; });
}

void copyDepthF32S8(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t clamp) {
  const bool clamps = clamp == 1;
  forEachTexel(s, d, [clamps](const uint8_t* in, uint8_t* out) {
    const float depth = load<float>(in);
    store(out, clamps ? float(unitClamp(depth)) : depth);
    // The second word, which holds the stencil, is moved as an integer and is not affected by the
    // clamp. Both images therefore need texels of at least 8 bytes.
    store(out + 4, load<uint32_t>(in + 4));
  });
}

void depthStencil24_8ToSurface(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // n and m count the 32-bit words per texel. One destination word is a packed depth and stencil;
  // two are a float depth followed by a stencil word. Other destination sizes write nothing.
  const int32_t n = s.pixelStride / 4, m = d.pixelStride / 4;
  if (m != 1 && m != 2)
    return;
  forEachTexel(s, d, [n, m](const uint8_t* in, uint8_t* out) {
    if (m == 1) {
      store(out, rotateRight8(load<uint32_t>(in)));
      return;
    }
    store(out, load<uint32_t>(in));
    // Moves the stencil from the low byte to the high one, so 0x000000AB becomes 0xAB000000. A
    // one-word source has no second word to read, and the destination's is then left alone.
    if (n > 1)
      store(out + 4, rotateRight8(load<uint32_t>(in + 4)));
  });
}

void depthStencilSurfaceTo24_8(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  const int32_t n = s.pixelStride / 4, m = d.pixelStride / 4;
  if (m != 1 && m != 2)
    return;
  forEachTexel(s, d, [n, m](const uint8_t* in, uint8_t* out) {
    if (m == 1) {
      const uint32_t w = load<uint32_t>(in);
      // For a one-word surface texel the depth moves up and the stencil down: 0xAB123456 becomes
      // 0x123456AB.
      store(out, n > 1 ? w : rotateLeft8(w));
      return;
    }
    store(out, load<uint32_t>(in));
    if (n > 1)
      store(out + 4, rotateLeft8(load<uint32_t>(in + 4)));
  });
}

// ---- Byte swaps ------------------------------------------------------------

void swapBytes16(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // The unit count comes from the destination texel, so an 8-byte texel of four 16-bit components
  // has each component reversed on its own.
  swapTexelUnits<2, 2>(s, d);
}
void swapBytes32(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  swapTexelUnits<4, 4>(s, d);
}
void swapBytes32x2(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Reverses within each 4-byte word but keeps the order of the two: bytes 0 to 7 come out as 3 2
  // 1 0 7 6 5 4.
  swapTexelUnits<8, 4>(s, d);
}

// ---- Colour indices --------------------------------------------------------

void indexToRgbaByMaps(GlContext* context, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // The context is dereferenced without a test, so unlike for the bitmap kernels it must not be
  // null.
  const PixelMap* maps = &context->pixelMaps.maps[kMapItoR];
  forEachTexel(s, d, [maps](const uint8_t* in, uint8_t* out) {
    // One source index is looked up in all four maps. Masking with size - 1 wraps the index into
    // the table, which covers a whole map only when its size is a power of two.
    const uint32_t i = load<uint32_t>(in);
    for (int k = 0; k < 4; ++k) {
      const PixelMap& map = maps[k];
      // A map left empty by a failed allocation has nothing to read.
      store(out + 4 * k, map.size > 0 ? map.entries()[uint32_t(map.size - 1) & i] : 0u);
    }
  });
}

void bitmapToIndex32(GlContext* context, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  bitmapToIndex<uint32_t>(context, s, d);
}
void bitmapToIndex8(GlContext* context, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  bitmapToIndex<uint8_t>(context, s, d);
}
void index32ToBitmap(GlContext* context, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  indexToBitmap<uint32_t>(context, s, d);
}
void index8ToBitmap(GlContext* context, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  indexToBitmap<uint8_t>(context, s, d);
}

void s8ToIndex32(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Sign-extends, so -1 is stored as 0xFFFFFFFF; the unsigned kernels below fill with zeros.
  mapTexels<int8_t, int32_t>(s, d, [](int8_t v) { return int32_t(v); });
}
void s16ToIndex32(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<int16_t, int32_t>(s, d, [](int16_t v) { return int32_t(v); });
}
void u16ToIndex32(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint16_t, uint32_t>(s, d, [](uint16_t v) { return uint32_t(v); });
}
void u8ToIndex32(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint8_t, uint32_t>(s, d, [](uint8_t v) { return uint32_t(v); });
}
void floatToIndex32(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // The 64-bit range keeps values above 2^31: 3000000000.0 survives here, whereas floatToIndex8
  // below treats it as out of range and gives 0.
  mapTexels<float, uint32_t>(s, d, [](float v) { return uint32_t(truncatedIndex<64>(v)); });
}
void floatToIndex8(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Wraps instead of saturating: 300.7 truncates to 300, whose low byte is 44.
  mapTexels<float, uint8_t>(s, d, [](float v) { return uint8_t(truncatedIndex<32>(v)); });
}
void convertIndex8ToHalf(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint8_t, uint16_t>(s, d, [](uint8_t v) { return floatToHalfTruncating(float(v)); });
}
void convertIndexToHalfFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // The index is read as signed, so 0xFFFFFFFF becomes -1.0, or 0xBC00. Magnitudes of 65536 and
  // more become infinity.
  mapTexels<uint32_t, uint16_t>(s, d, [](uint32_t v) { return narrowFloatToHalfTruncating(float(int32_t(v))); });
}
void convertHalfToIndex8(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint16_t, uint8_t>(s, d, [](uint16_t v) { return uint8_t(truncatedIndex<64>(halfToFloat(v))); });
}
void convertHalfToIndex32(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint16_t, uint32_t>(s, d, [](uint16_t v) { return uint32_t(truncatedIndex<64>(halfToFloat(v))); });
}
void convertIndexToUnsignedByte(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint32_t, uint8_t>(s, d, [](uint32_t v) { return uint8_t(v); });
}
void index16ToIndex8(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint16_t, uint8_t>(s, d, [](uint16_t v) { return uint8_t(v); });
}
void convertIndexToUnsignedShort(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint32_t, uint16_t>(s, d, [](uint32_t v) { return uint16_t(v); });
}
void index8ToU16(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint8_t, uint16_t>(s, d, [](uint8_t v) { return uint16_t(v); });
}
void index8ToFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint8_t, float>(s, d, [](uint8_t v) { return float(v); });
}
void convertIndexToFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Signed as well: 0xFFFFFFFF gives -1.0. Magnitudes above 2^24 may be rounded to the nearest
  // float.
  mapTexels<uint32_t, float>(s, d, [](uint32_t v) { return float(int32_t(v)); });
}
void index8ToS8(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Clears the sign bit so the client's signed type never shows a negative index: 200 becomes 72.
  // The byte, short and int kernels below mask in the same way.
  mapTexels<uint8_t, uint8_t>(s, d, [](uint8_t v) { return uint8_t(v & 0x7F); });
}
void convertIndexToByte(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint32_t, uint8_t>(s, d, [](uint32_t v) { return uint8_t(v & 0x7F); });
}
void convertIndexToShort(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint32_t, uint16_t>(s, d, [](uint32_t v) { return uint16_t(v & 0x7FFF); });
}
void convertIndexToInt(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint32_t, uint32_t>(s, d, [](uint32_t v) { return v & 0x7FFFFFFFu; });
}
void swapRedBlue32(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  mapTexels<uint32_t, uint32_t>(s, d, [](uint32_t v) {
    // Exchanges bytes 0 and 2 and keeps bytes 1 and 3: 0x11223344 becomes 0x11443322. Applying it
    // twice restores the input.
    return (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | ((v >> 16) & 0xFFu);
  });
}

// Splits a byte into up to three fields and packs four channels into a 32-bit word, as the
// descriptor directs. Values are carried over as integers and clamped, not rescaled to the new
// width.
void repackPacked8x3ToPacked32x4(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void* descriptor,
                                 uint8_t) {
  const PixelConvDescriptor& desc = *static_cast<const PixelConvDescriptor*>(descriptor);
  uint32_t shift[4] = {};
  // Field 3 sits in the lowest bits, and each shift is the total width of the fields after it.
  // Four masks of 0xFF give shifts of 24, 16, 8 and 0.
  for (int32_t k = 3, bits = 0; k >= 0; --k) {
    shift[k] = uint32_t(bits);
    for (uint32_t m = desc.dstMask[k]; m; m >>= 1)
      ++bits;
  }
  forEachTexel(s, d, [&](const uint8_t* in, uint8_t* out) {
    // Channels the source does not supply keep these defaults: 0 for the first three and 1 for the
    // fourth.
    uint32_t channel[4] = {0, 0, 0, 1};
    uint32_t word = *in;
    // Fields from the least significant up; field 0 takes the low byte of
    // its mask.
    for (int32_t k = int32_t(desc.srcCount) - 1; k >= 0; --k) {
      const uint32_t mask = k == 0 ? desc.srcMask[0] & 0xFFu : desc.srcMask[k];
      channel[desc.srcChannel[k] & 3] = word & mask;
      // Dividing by mask + 1 drops the field just read, as the masks are unshifted. With masks 7,
      // 7, 3 the byte 0xE5 yields 1, then 57 & 7 = 1, then 7.
      word /= mask + 1;
    }
    uint32_t packed = 0;
    for (int32_t k = 0; k < 4; ++k) {
      const uint32_t v = channel[desc.dstChannel[k] & 3];
      // The clamp also keeps an oversized value from spilling into the neighbouring field.
      packed |= (v > desc.dstMask[k] ? desc.dstMask[k] : v) << shift[k];
    }
    store(out, packed);
  });
}

// ---- The tables ------------------------------------------------------------

namespace {

// Built at compile time. Value initialisation leaves the types not listed here null, so a caller
// must test the slot before calling it.
constexpr KernelsByType makeByteSwapKernels() {
  KernelsByType t{};
  for (uint32_t type : {2u, 3u, 6u, 10u, 11u, 12u, 16u, 17u, 18u})
    t[type] = swapBytes16;
  for (uint32_t type : {4u, 5u, 7u, 13u, 14u, 19u, 20u, 21u, 22u, 23u})
    t[type] = swapBytes32;
  t[24] = swapBytes32x2;
  return t;
}

} // namespace

// The extern declaration in the header gives this constexpr table external linkage; without it the
// name would be local to this translation unit. The same holds for the tables below.
constexpr KernelsByType byteSwapKernels = makeByteSwapKernels();

// Slots are positional, so an entry must stay at the index of its component type. Types 8 to 24
// have no conversion here.
constexpr KernelsByType depth24ToClientKernels = {depth24ToS8,  depth24ToU8,  depth24ToS16,  depth24ToU16,
                                                  depth24ToS32, depth24ToU32, depth24ToHalf, depth24ToFloat,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, depthStencilSurfaceTo24_8, nullptr};

// Slot 24 reuses floatToDepth24: the texel walk steps over the whole client texel and only its
// leading float is read, so the surface keeps its own stencil.
constexpr KernelsByType clientToDepth24Kernels = {s8ToDepth24,  u8ToDepth24,  s16ToDepth24,  u16ToDepth24,
                                                  s32ToDepth24, u32ToDepth24, halfToDepth24, floatToDepth24,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr, depthStencil24_8ToSurface, floatToDepth24,
                                                  depthStencil24_8ToSurface, nullptr};

constexpr KernelsByType depth16ToClientKernels = {
    convertDepth16ToByte, convertDepth16ToUnsignedByte, convertDepth16ToShort,       copyPixelRows,
    convertDepth16ToInt,  convertDepth16ToUnsignedInt,  convertDepth16ToHalfFloat,   convertUnorm16ToFloat,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, u16ToDepth24, nullptr};

constexpr KernelsByType clientToDepth16Kernels = {
    convertByteToDepth16, convertUnsignedByteToDepth16, convertShortToDepth16,     copyPixelRows,
    convertIntToDepth16,  convertUnsignedIntToDepth16,  convertHalfFloatToDepth16, convertFloatToUnorm16,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, depth24ToU16, convertFloatToUnorm16, depth24ToU16, nullptr};

constexpr KernelsByType depthF32ToClientKernels = {
    convertDepthFloatToByte, convertDepthFloatToUnsignedByte, convertDepthFloatToShort,     convertFloatToUnorm16,
    convertDepthFloatToInt,  convertDepthFloatToUnsignedInt,  convertDepthFloatToHalfFloat, copyFloatDepth,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, floatToDepth24, nullptr};

// The same kernels serve because they read the float at the start of each texel and step by the
// source's own stride, passing over the stencil word.
constexpr KernelsByType depthF32S8ToClientKernels = depthF32ToClientKernels;

constexpr KernelsByType clientToDepthF32Kernels = {
    convertByteToDepthFloat, convertUnsignedByteToDepthFloat, convertShortToDepthFloat,     convertUnorm16ToFloat,
    convertIntToDepthFloat,  convertUnsignedIntToDepthFloat,  convertHalfFloatToDepthFloat, copyFloatDepth,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, depth24ToFloat, copyFloatDepth, depth24ToFloat, nullptr};

// Differs from clientToDepthF32Kernels in slot 24 alone, where copyDepthF32S8 carries the stencil
// word along with the depth.
constexpr KernelsByType clientToDepthF32S8Kernels = {
    convertByteToDepthFloat, convertUnsignedByteToDepthFloat, convertShortToDepthFloat,     convertUnorm16ToFloat,
    convertIntToDepthFloat,  convertUnsignedIntToDepthFloat,  convertHalfFloatToDepthFloat, copyFloatDepth,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, depth24ToFloat, copyDepthF32S8, depth24ToFloat, nullptr};

PixelConvKernel depthKernelOf(const KernelsByType& table, uint32_t type) {
  // The range test comes first, so the table is not indexed out of bounds. The result is never a
  // null slot, so callers can invoke it directly.
  return type < kComponentTypeCount && table[type] ? table[type] : unsupportedConversionKernel;
}

} // namespace qa::pixel
