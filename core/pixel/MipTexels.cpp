#include "core/pixel/MipTexels.h"

#include "core/context/BitCast.h"
#include "core/resources/ClearValue.h"
#include "core/resources/FormatUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace qa {
namespace {

// Components are read and written as little-endian units at their natural
// size; memcpy keeps unaligned texels (3- and 6-byte layouts) safe.
template <typename T> T loadUnit(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename T> void storeUnit(uint8_t* at, T value) { std::memcpy(at, &value, sizeof value); }

// Adding 1.5 * 2^23 (or 1.5 * 2^52) moves an in-range value's integer part
// into the low mantissa bits, rounded to nearest with ties to even in the
// default rounding mode, without a library call.
constexpr float kRoundMagicSingle = 12582912.0f;
constexpr double kRoundMagicDouble = 6755399441055744.0;

uint32_t roundSingle(float value) { return floatBits(value + kRoundMagicSingle); }
uint32_t roundDouble(double value) { return uint32_t(bitCast<uint64_t>(value + kRoundMagicDouble)); }

/// How one component is stored.
enum class Unit : uint8_t { U8, U16, U32, S8, S16, S32, F32, F16 };

constexpr uint32_t unitBytes(Unit unit) {
  switch (unit) {
  case Unit::U8: case Unit::S8: return 1;
  case Unit::U16: case Unit::S16: case Unit::F16: return 2;
  default: return 4;
  }
}

// The U32 divisor is 4294965000 rather than 2^32 - 1: the largest stored
// value fetches slightly above 1 and stores back as 4294965000.
constexpr double kU32Scale = 4294965000.0;

template <Unit U> double fetchUnit(const uint8_t* at) {
  if constexpr (U == Unit::U8) return loadUnit<uint8_t>(at) * (1.0 / 255.0);
  else if constexpr (U == Unit::U16) return loadUnit<uint16_t>(at) * (1.0 / 65535.0);
  else if constexpr (U == Unit::U32) return loadUnit<uint32_t>(at) * (1.0 / kU32Scale);
  else if constexpr (U == Unit::S8) return std::fmax(-1.0, loadUnit<int8_t>(at) * (1.0 / 127.0));
  else if constexpr (U == Unit::S16) return std::fmax(-1.0, loadUnit<int16_t>(at) * (1.0 / 32767.0));
  else if constexpr (U == Unit::S32) return std::fmax(-1.0, loadUnit<int32_t>(at) * (1.0 / 2147483647.0));
  else if constexpr (U == Unit::F32) return double(loadUnit<float>(at));
  else return double(halfToFloat(loadUnit<uint16_t>(at)));
}

// The comparisons are written so that a NaN fails both and takes the top
// of the range.
template <typename T> T unsignedNormal(double x, float scale) {
  const float f = float(x);
  const float scaled = f < 0.0f ? 0.0f : f < 1.0f ? f * scale : scale;
  return T(roundSingle(scaled));
}

template <typename T> T signedNormal(double x, float scale) {
  const float f = float(x);
  const float scaled = f < -1.0f ? -scale : f < 1.0f ? f * scale : scale;
  return T(roundSingle(scaled));
}

template <Unit U> void storeUnitValue(uint8_t* at, double x) {
  if constexpr (U == Unit::U8) storeUnit(at, unsignedNormal<uint8_t>(x, 255.0f));
  if constexpr (U == Unit::U16) storeUnit(at, unsignedNormal<uint16_t>(x, 65535.0f));
  if constexpr (U == Unit::S8) storeUnit(at, signedNormal<uint8_t>(x, 127.0f));
  if constexpr (U == Unit::S16) storeUnit(at, signedNormal<uint16_t>(x, 32767.0f));
  if constexpr (U == Unit::U32) storeUnit(at, roundDouble(x < 0.0 ? 0.0 : x < 1.0 ? x * kU32Scale : kU32Scale));
  if constexpr (U == Unit::S32) {
    constexpr double top = 2147483647.0;
    storeUnit(at, roundDouble(x < -1.0 ? -top : x < 1.0 ? x * top : top));
  }
  if constexpr (U == Unit::F32) storeUnit(at, float(x));
  if constexpr (U == Unit::F16) storeUnit(at, floatToHalfTruncating(float(x)));
}

/// Channel slots of a TexelQuad.
constexpr int R = 0, G = 1, B = 2, A = 3, None = -1;

double& slot(TexelQuad& quad, int channel) {
  return channel == R ? quad.r : channel == G ? quad.g : channel == B ? quad.b : quad.a;
}

double slotValue(const TexelQuad& quad, int channel) {
  return channel == R ? quad.r : channel == G ? quad.g : channel == B ? quad.b : quad.a;
}

/// Writes a fetched quad as the two pairs (r, g) and (b, a) the filter
/// reads back: a load that spans two smaller stores waits for both to
/// reach the cache instead of taking their values on the way.
void writeFetchedQuad(TexelQuad* out, const TexelQuad& quad) {
  _mm_storeu_pd(&out->r, _mm_set_pd(quad.g, quad.r));
  _mm_storeu_pd(&out->b, _mm_set_pd(quad.a, quad.b));
}

// The row filters take the callbacks' arithmetic component by component:
// each stored component sums its fetched values from 0.0 in fetch order
// and scales the sum by 1 / n, as averageTexelQuads does, so a row is bit
// for bit the texel-by-texel result while the loop over a row's texels has
// no calls for the compiler to stop at.

/// The source rows held by value: a store through the destination's byte
/// pointer could otherwise rewrite the caller's array of them, and the
/// compiler would reload them at every texel.
template <uint32_t Rows> struct MipSourceRows {
  explicit MipSourceRows(const uint8_t* const* rows) {
    for (uint32_t r = 0; r < Rows; ++r) row[r] = rows[r];
  }
  const uint8_t* operator[](uint32_t r) const { return row[r]; }
  const uint8_t* row[Rows];
};

/// Runs \p Body<Rows> for the row count the level shape gives.
template <template <uint32_t> class Body, typename... Args>
void forRowCount(uint32_t rowCount, Args... args) {
  if (rowCount == 1) Body<1>::run(args...);
  else if (rowCount == 2) Body<2>::run(args...);
  else Body<4>::run(args...);
}

/// floatToHalfTruncating written as selections, so that a row of half
/// stores vectorises: the same half for every single-precision value.
/// Below the normal halves the truncated denormal is the magnitude times
/// 2^24 (exact, under 1024 once the magnitude is clamped) with its
/// fraction dropped: adding and taking away 2^23 rounds it to the nearest
/// integer, one less when that lies above, and the integer is read from
/// the bits of itself plus 2^23. A float-to-integer conversion or a float
/// comparison would keep the compiler from vectorising the loop.
uint16_t halfOfRowMean(float value) {
  const uint32_t bits = floatBits(value);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  constexpr uint32_t kInfinity = 0x7F800000u, kOverflow = 0x47800000u, kSmallestNormal = 0x38800000u;
  constexpr float kTwo23 = 8388608.0f;
  const uint32_t normal = (magnitude >> 13) - (112u << 10);
  const float scaled = floatFromBits(magnitude < kSmallestNormal ? magnitude : kSmallestNormal) * 16777216.0f;
  const float nearest = (scaled + kTwo23) - kTwo23;
  // Both are at least 0, so their bits order as their values do.
  const uint32_t above = floatBits(nearest) > floatBits(scaled) ? 1u : 0u;
  const uint32_t denormal = (floatBits(nearest + kTwo23) - floatBits(kTwo23)) - above;
  const uint32_t special = magnitude > kInfinity ? 0x7C01u : 0x7C00u;
  const uint32_t large = magnitude >= kOverflow ? 0x7BFFu : normal;
  // Masks, not choices, so that the compiler keeps the denormal's
  // arithmetic unconditional.
  const uint32_t isNormal = 0u - uint32_t(magnitude >= kSmallestNormal);
  const uint32_t isSpecial = 0u - uint32_t(magnitude >= kInfinity);
  const uint32_t finite = (large & isNormal) | (denormal & ~isNormal);
  return uint16_t(sign | (special & isSpecial) | (finite & ~isSpecial));
}

/// K stored components of unit U, the texel K units wide.
template <Unit U, uint32_t K> struct PlainRowMean {
  template <uint32_t Rows> struct Pass {
    static void run(const uint8_t* const* rowList, int32_t width, uint8_t* out) {
      constexpr uint32_t unit = unitBytes(U), texel = K * unit;
      const MipSourceRows<Rows> rows(rowList);
      constexpr double scale = 1.0 / double(2 * Rows);
      // The component and row loops unrolled leave one loop over the
      // texels for the vectoriser.
      for (int32_t x = 0; x < width; ++x)
#pragma GCC unroll 4
        for (uint32_t k = 0; k < K; ++k) {
          double sum = 0.0;
#pragma GCC unroll 4
          for (uint32_t r = 0; r < Rows; ++r) {
            const uint8_t* at = rows[r] + int64_t(x) * 2 * texel + k * unit;
            sum += fetchUnit<U>(at);
            sum += fetchUnit<U>(at + texel);
          }
          uint8_t* to = out + int64_t(x) * texel + k * unit;
          if constexpr (U == Unit::F16) storeUnit(to, halfOfRowMean(float(sum * scale)));
          else storeUnitValue<U>(to, sum * scale);
        }
    }
  };
  static void filterRow(const uint8_t* const* rows, uint32_t rowCount, int32_t width, uint8_t* out) {
    forRowCount<Pass>(rowCount, rows, width, out);
  }
};

/// Four 8-bit fields filling a 32-bit word: each byte fetched as
/// field / 255 and stored as its scaled mean rounded in double precision,
/// as the packed-word store does.
template <uint32_t Rows> struct ByteFieldRowPass {
  static void run(const uint8_t* const* rowList, int32_t width, uint8_t* out) {
    constexpr double scale = 1.0 / double(2 * Rows);
    const MipSourceRows<Rows> rows(rowList);
    for (int32_t x = 0; x < width; ++x)
      for (uint32_t k = 0; k < 4; ++k) {
        double sum = 0.0;
        for (uint32_t r = 0; r < Rows; ++r) {
          const uint8_t* at = rows[r] + int64_t(x) * 8 + k;
          sum += double(at[0]) * (1.0 / 255.0);
          sum += double(at[4]) * (1.0 / 255.0);
        }
        out[int64_t(x) * 4 + k] = uint8_t(roundDouble(sum * scale * 255.0));
      }
  }
};

void filterByteFieldRow(const uint8_t* const* rows, uint32_t rowCount, int32_t width, uint8_t* out) {
  forRowCount<ByteFieldRowPass>(rowCount, rows, width, out);
}

/// A texel of up to four components of one unit, the i-th stored one
/// going to channel Ci. Unlisted stored components (a fourth "ignored"
/// one) are neither read nor written.
template <Unit U, int C0, int C1 = None, int C2 = None, int C3 = None> struct PlainTexel {
  static void fetch(GlContext*, const void* texel, TexelQuad* out) {
    const auto* at = static_cast<const uint8_t*>(texel);
    TexelQuad quad{0.0, 0.0, 0.0, 1.0};
    const int channels[4] = {C0, C1, C2, C3};
    for (uint32_t i = 0; i < 4 && channels[i] != None; ++i)
      slot(quad, channels[i]) = fetchUnit<U>(at + i * unitBytes(U));
    writeFetchedQuad(out, quad);
  }
  static void store(GlContext*, const TexelQuad* in, void* texel) {
    auto* at = static_cast<uint8_t*>(texel);
    const int channels[4] = {C0, C1, C2, C3};
    for (uint32_t i = 0; i < 4 && channels[i] != None; ++i)
      storeUnitValue<U>(at + i * unitBytes(U), slotValue(*in, channels[i]));
  }
  // Each stored component has a channel of its own, so the mean of the
  // stored components is the mean of the channels.
  static constexpr uint32_t kComponents = 1 + (C1 != None) + (C2 != None) + (C3 != None);
  static constexpr MipRowFilterFn kRowFilter = PlainRowMean<U, kComponents>::filterRow;
  static constexpr uint32_t kRowTexelBytes = kComponents * unitBytes(U);
};

/// One bit field of a packed word, as a template argument: channel in
/// bits 0-3, shift in bits 4-11, width in bits 12-19.
constexpr uint32_t packedField(int channel, uint32_t shift, uint32_t bits) {
  return uint32_t(channel) | shift << 4 | bits << 12;
}
struct FieldOf {
  int channel;
  uint32_t shift;
  uint32_t top;
  constexpr explicit FieldOf(uint32_t code)
      : channel(int(code & 0xF)), shift((code >> 4) & 0xFF), top((1u << (code >> 12)) - 1) {}
};

/// A packed 16- or 32-bit texel. With \p RedOnTop the store also writes
/// the red field into bits 24-31 (the layouts whose top byte is unused).
template <typename Word, bool RedOnTop, uint32_t... Fields> struct PackedTexel {
  static void fetch(GlContext*, const void* texel, TexelQuad* out) {
    if constexpr (kByteFields) {
      // The same values as below, converted four at once.
      uint32_t word;
      std::memcpy(&word, texel, sizeof word);
      const __m128i zero = _mm_setzero_si128();
      const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(word)), zero), zero);
      const __m128d scale = _mm_set1_pd(1.0 / 255.0);
      double value[4];
      _mm_storeu_pd(value, _mm_mul_pd(_mm_cvtepi32_pd(ints), scale));
      _mm_storeu_pd(value + 2, _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(ints, 0x0E)), scale));
      TexelQuad quad{0.0, 0.0, 0.0, 1.0};
      for (const FieldOf f : {FieldOf(Fields)...})
        slot(quad, f.channel) = value[f.shift / 8];
      writeFetchedQuad(out, quad);
      return;
    }
    const Word word = loadUnit<Word>(static_cast<const uint8_t*>(texel));
    TexelQuad quad{0.0, 0.0, 0.0, 1.0};
    for (const FieldOf f : {FieldOf(Fields)...})
      slot(quad, f.channel) = double((uint32_t(word) >> f.shift) & f.top) * (1.0 / double(f.top));
    writeFetchedQuad(out, quad);
  }
  static void store(GlContext*, const TexelQuad* in, void* texel) {
    if constexpr (kByteFields) {
      // The rounding below four at once: each byte is the low byte of its
      // rounded field.
      double value[4] = {};
      for (const FieldOf f : {FieldOf(Fields)...})
        value[f.shift / 8] = slotValue(*in, f.channel);
      const __m128d scale = _mm_set1_pd(255.0), magic = _mm_set1_pd(kRoundMagicDouble);
      const __m128i low = _mm_castpd_si128(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(value), scale), magic));
      const __m128i high = _mm_castpd_si128(_mm_add_pd(_mm_mul_pd(_mm_loadu_pd(value + 2), scale), magic));
      // The low word of each lane, its low byte alone, narrowed without
      // saturating.
      const __m128i words = _mm_unpacklo_epi64(_mm_shuffle_epi32(low, 0x08), _mm_shuffle_epi32(high, 0x08));
      const __m128i bytes = _mm_and_si128(words, _mm_set1_epi32(0xFF));
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), _mm_setzero_si128());
      const uint32_t word = uint32_t(_mm_cvtsi128_si32(packed));
      std::memcpy(texel, &word, sizeof word);
      return;
    }
    uint32_t word = 0;
    uint32_t red = 0;
    for (const FieldOf f : {FieldOf(Fields)...}) {
      // Masked so that a value off the field's range cannot reach its
      // neighbours.
      const uint32_t value = roundDouble(slotValue(*in, f.channel) * double(f.top)) & f.top;
      word |= value << f.shift;
      if (f.channel == R) red = value;
    }
    if constexpr (RedOnTop) word |= red << 24;
    storeUnit(static_cast<uint8_t*>(texel), Word(word));
  }
  // Four 8-bit fields at byte boundaries are four bytes filtered one by
  // one; the other layouts go texel by texel.
  static constexpr bool kByteFields =
      sizeof(Word) == 4 && !RedOnTop && sizeof...(Fields) == 4 &&
      ((FieldOf(Fields).top == 0xFF && FieldOf(Fields).shift % 8 == 0) && ...);
  static constexpr MipRowFilterFn kRowFilter = kByteFields ? filterByteFieldRow : nullptr;
  static constexpr uint32_t kRowTexelBytes = kByteFields ? 4 : 0;
};

/// The per-component mean of \p N quads: each sum from 0.0 in fetch order,
/// scaled by 1 / N. A count known here leaves straight-line code the
/// compiler pairs into two-component operations.
template <uint32_t N> void meanOfQuads(TexelQuad* out, const TexelQuad* samples) {
  TexelQuad sum{0.0, 0.0, 0.0, 0.0};
  for (uint32_t i = 0; i < N; ++i) {
    sum.r += samples[i].r;
    sum.g += samples[i].g;
    sum.b += samples[i].b;
    sum.a += samples[i].a;
  }
  constexpr double scale = 1.0 / double(N);
  *out = {sum.r * scale, sum.g * scale, sum.b * scale, sum.a * scale};
}

void ignoreTexelFetch(GlContext*, const void*, TexelQuad*) {}
void ignoreTexelStore(GlContext*, const TexelQuad*, void*) {}

void fetchRgb9e5Quad(GlContext* ctx, const void* texel, TexelQuad* out) {
  double rgba[4];
  fetchRgb9e5Texel(ctx, texel, rgba);
  *out = {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// The table's rows. 328 to 330 are the driver's own intermediate layouts:
// nothing to filter.
constexpr MipTexelFunctions kIgnore{ignoreTexelFetch, ignoreTexelStore, averageTexelQuads};

template <typename T> constexpr MipTexelFunctions box() {
  return {T::fetch, T::store, averageTexelQuads, T::kRowFilter, T::kRowTexelBytes};
}
template <typename T> constexpr MipTexelFunctions srgb() { return {T::fetch, T::store, averageTexelsSrgb}; }

using U8R = PlainTexel<Unit::U8, R>;
using U8A = PlainTexel<Unit::U8, A>;
using U8RA = PlainTexel<Unit::U8, R, A>;
using U8RG = PlainTexel<Unit::U8, R, G>;
using U8RGB = PlainTexel<Unit::U8, R, G, B>;
using U8RGBA = PlainTexel<Unit::U8, R, G, B, A>;
using U16R = PlainTexel<Unit::U16, R>;
using U16A = PlainTexel<Unit::U16, A>;
using U16RA = PlainTexel<Unit::U16, R, A>;
using U16RG = PlainTexel<Unit::U16, R, G>;
using U16RGB = PlainTexel<Unit::U16, R, G, B>;
using U16RGBA = PlainTexel<Unit::U16, R, G, B, A>;
using U32R = PlainTexel<Unit::U32, R>;
using U32RG = PlainTexel<Unit::U32, R, G>;
using U32RGB = PlainTexel<Unit::U32, R, G, B>;
using U32RGBA = PlainTexel<Unit::U32, R, G, B, A>;
using S8R = PlainTexel<Unit::S8, R>;
using S8RG = PlainTexel<Unit::S8, R, G>;
using S8RGB = PlainTexel<Unit::S8, R, G, B>;
using S8RGBA = PlainTexel<Unit::S8, R, G, B, A>;
using S16R = PlainTexel<Unit::S16, R>;
using S16RG = PlainTexel<Unit::S16, R, G>;
using S16RGB = PlainTexel<Unit::S16, R, G, B>;
using S16RGBA = PlainTexel<Unit::S16, R, G, B, A>;
using S32R = PlainTexel<Unit::S32, R>;
using S32RG = PlainTexel<Unit::S32, R, G>;
using S32RGB = PlainTexel<Unit::S32, R, G, B>;
using S32RGBA = PlainTexel<Unit::S32, R, G, B, A>;
using F32R = PlainTexel<Unit::F32, R>;
using F32A = PlainTexel<Unit::F32, A>;
using F32RA = PlainTexel<Unit::F32, R, A>;
using F32RG = PlainTexel<Unit::F32, R, G>;
using F32RGB = PlainTexel<Unit::F32, R, G, B>;
using F32RGBA = PlainTexel<Unit::F32, R, G, B, A>;
using F16R = PlainTexel<Unit::F16, R>;
using F16A = PlainTexel<Unit::F16, A>;
using F16RA = PlainTexel<Unit::F16, R, A>;
using F16RG = PlainTexel<Unit::F16, R, G>;
using F16RGB = PlainTexel<Unit::F16, R, G, B>;
using F16RGBA = PlainTexel<Unit::F16, R, G, B, A>;

using B5G6R5 = PackedTexel<uint16_t, false, packedField(B, 0, 5), packedField(G, 5, 6), packedField(R, 11, 5)>;
using B4G4R4A4 = PackedTexel<uint16_t, false, packedField(B, 0, 4), packedField(G, 4, 4), packedField(R, 8, 4),
                             packedField(A, 12, 4)>;
using A4B4G4R4 = PackedTexel<uint16_t, false, packedField(A, 0, 4), packedField(B, 4, 4), packedField(G, 8, 4),
                             packedField(R, 12, 4)>;
using B5G5R5A1 = PackedTexel<uint16_t, false, packedField(B, 0, 5), packedField(G, 5, 5), packedField(R, 10, 5),
                             packedField(A, 15, 1)>;
using A1B5G5R5 = PackedTexel<uint16_t, false, packedField(A, 0, 1), packedField(B, 1, 5), packedField(G, 6, 5),
                             packedField(R, 11, 5)>;
using R8G8B8X8 = PackedTexel<uint32_t, true, packedField(R, 0, 8), packedField(G, 8, 8), packedField(B, 16, 8)>;
using B8G8R8X8 = PackedTexel<uint32_t, true, packedField(B, 0, 8), packedField(G, 8, 8), packedField(R, 16, 8)>;
using R8G8B8A8 = PackedTexel<uint32_t, false, packedField(R, 0, 8), packedField(G, 8, 8), packedField(B, 16, 8),
                             packedField(A, 24, 8)>;
using B8G8R8A8 = PackedTexel<uint32_t, false, packedField(B, 0, 8), packedField(G, 8, 8), packedField(R, 16, 8),
                             packedField(A, 24, 8)>;
using R10G10B10A2 = PackedTexel<uint32_t, false, packedField(R, 0, 10), packedField(G, 10, 10),
                                packedField(B, 20, 10), packedField(A, 30, 2)>;
using B10G10R10A2 = PackedTexel<uint32_t, false, packedField(B, 0, 10), packedField(G, 10, 10),
                                packedField(R, 20, 10), packedField(A, 30, 2)>;

constexpr MipTexelFunctions kCpuMipEntryTable[] = {
    box<U8R>(), box<U8R>(), box<U8A>(), box<U8RA>(),                        // 306-309
    box<U16R>(), box<U16R>(), box<U16A>(), box<U16RA>(),                    // 310-313
    box<B5G6R5>(), box<B4G4R4A4>(), box<A4B4G4R4>(),                        // 314-316
    box<B5G5R5A1>(), box<A1B5G5R5>(),                                       // 317-318
    box<R8G8B8X8>(), box<B8G8R8X8>(), box<U8RGB>(),                         // 319-321
    box<R8G8B8A8>(), box<B8G8R8A8>(), box<U16RGB>(), box<U16RGBA>(),        // 322-325
    box<R10G10B10A2>(), box<B10G10R10A2>(),                                 // 326-327
    kIgnore, kIgnore, kIgnore,                                              // 328-330
    srgb<U8R>(), srgb<U8RA>(), srgb<R8G8B8X8>(), srgb<B8G8R8X8>(),          // 331-334
    srgb<R8G8B8A8>(), srgb<B8G8R8A8>(),                                     // 335-336
    box<F32R>(), box<F32R>(), box<F32A>(), box<F32RA>(),                    // 337-340
    box<F32RGB>(), box<F32RGB>(), box<F32RGBA>(),                           // 341-343
    box<F16R>(), box<F16R>(), box<F16A>(), box<F16RA>(),                    // 344-347
    box<F16RGB>(), box<F16RGBA>(),                                          // 348-349
    {fetchR11G11B10FTexel, storeR11G11B10FTexel, averageTexelQuads},        // 350
    {fetchRgb9e5Quad, storeRgb9e5Texel, averageTexelQuads},                 // 351
    box<U8R>(), box<U8RG>(), box<U16R>(), box<U16RG>(),                     // 352-355
    box<F16R>(), box<F32R>(), box<F16RG>(), box<F32RG>(),                   // 356-359
    box<S32RGBA>(), box<U32RGBA>(), box<S32RGB>(), box<U32RGB>(),           // 360-363
    box<S32RGB>(), box<U32RGB>(), box<S32RG>(), box<U32RG>(),               // 364-367
    box<S32R>(), box<U32R>(),                                               // 368-369
    box<S16RGBA>(), box<U16RGBA>(), box<S16RGB>(), box<U16RGB>(),           // 370-373
    box<S16RGB>(), box<U16RGB>(), box<S16RG>(), box<U16RG>(),               // 374-377
    box<S16R>(), box<U16R>(),                                               // 378-379
    box<S8RGBA>(), box<U8RGBA>(), box<S8RGB>(), box<U8RGB>(),               // 380-383
    box<S8RGB>(), box<U8RGB>(), box<S8RG>(), box<U8RG>(),                   // 384-387
    box<S8R>(), box<U8R>(),                                                 // 388-389
    box<R10G10B10A2>(),                                                     // 390
    box<S16RGBA>(), box<S16RGB>(), box<S16RG>(), box<S16R>(),               // 391-394
    box<S8RGBA>(), box<S8RGB>(), box<S8RGB>(), box<S8RG>(), box<S8R>(),     // 395-399
};
static_assert(sizeof kCpuMipEntryTable / sizeof kCpuMipEntryTable[0] == kLastCpuMipFormat - kFirstCpuMipFormat + 1,
              "one entry per FormatId of the CPU mipmap range");

/// sRGB decoding and encoding of one component, in single precision.
float srgbToLinear(double value) {
  if (value > 1.0) return 1.0f;
  if (value < 0.0) return 0.0f;
  const float c = float(value);
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(double value) {
  if (value > 1.0) return 1.0f;
  if (value < 0.0) return 0.0f;
  const float c = float(value);
  if (c < 0.0031308f) return 12.92f * c;
  if (c < 1.0f) return 1.055f * std::pow(c, 0.41666666f) - 0.055f;
  return 1.0f;
}

} // namespace

void averageTexelQuads(TexelQuad* out, const TexelQuad* samples, MipLevelKind kind) {
  const uint32_t n = mipSampleCount(kind);
  if (n == 4)
    meanOfQuads<4>(out, samples);
  else if (n == 8)
    meanOfQuads<8>(out, samples);
  else
    meanOfQuads<2>(out, samples);
}

void averageTexelsSrgb(TexelQuad* out, const TexelQuad* samples, MipLevelKind kind) {
  const uint32_t n = mipSampleCount(kind);
  TexelQuad sum{0.0, 0.0, 0.0, 0.0};
  for (uint32_t i = 0; i < n; ++i) {
    sum.r += srgbToLinear(samples[i].r);
    sum.g += srgbToLinear(samples[i].g);
    sum.b += srgbToLinear(samples[i].b);
    sum.a += samples[i].a;
  }
  const double scale = 1.0 / double(n);
  *out = {linearToSrgb(sum.r * scale), linearToSrgb(sum.g * scale), linearToSrgb(sum.b * scale), sum.a * scale};
}

void fetchR11G11B10FTexel(GlContext*, const void* texel, TexelQuad* out) {
  const uint32_t word = loadUnit<uint32_t>(static_cast<const uint8_t*>(texel));
  *out = {decodeUnsignedSmallFloat(word & 0x7FF, 6), decodeUnsignedSmallFloat((word >> 11) & 0x7FF, 6),
          decodeUnsignedSmallFloat(word >> 22, 5), 1.0};
}

void storeR11G11B10FTexel(GlContext*, const TexelQuad* in, void* texel) {
  const uint32_t word = encodeUnsignedSmallFloat(float(in->r), 6) | encodeUnsignedSmallFloat(float(in->g), 6) << 11 |
                        encodeUnsignedSmallFloat(float(in->b), 5) << 22;
  storeUnit(static_cast<uint8_t*>(texel), word);
}

void storeRgb9e5Texel(GlContext*, const TexelQuad* in, void* texel) {
  // The packer's first argument lands in the top field: blue.
  storeUnit(static_cast<uint8_t*>(texel), packRgb9e5(float(in->b), float(in->g), float(in->r)));
}

namespace {

// The bytes are kept as their integer values: the mean of n of them is
// exact in double precision for n = 2, 4 and 8, so adding one half and
// truncating rounds it as the integer sum would.
void fetchMeanBytes(GlContext*, const void* texel, TexelQuad* out) {
  const uint8_t* bytes = static_cast<const uint8_t*>(texel);
  *out = {double(bytes[0]), double(bytes[1]), double(bytes[2]), double(bytes[3])};
}

void storeMeanBytes(GlContext*, const TexelQuad* in, void* texel) {
  uint8_t* bytes = static_cast<uint8_t*>(texel);
  bytes[0] = uint8_t(in->r + 0.5);
  bytes[1] = uint8_t(in->g + 0.5);
  bytes[2] = uint8_t(in->b + 0.5);
  bytes[3] = uint8_t(in->a + 0.5);
}

// The same means in integers: (sum + n / 2) / n, n = 2 * Rows.
template <uint32_t Rows> struct ByteMeanRowPass {
  static void run(const uint8_t* const* rowList, int32_t width, uint8_t* out) {
    constexpr uint32_t half = Rows, shift = Rows == 1 ? 1 : Rows == 2 ? 2 : 3;
    const MipSourceRows<Rows> rows(rowList);
    for (int32_t x = 0; x < width; ++x)
      for (uint32_t k = 0; k < 4; ++k) {
        uint32_t sum = half;
        for (uint32_t r = 0; r < Rows; ++r)
          sum += uint32_t(rows[r][int64_t(x) * 8 + k]) + uint32_t(rows[r][int64_t(x) * 8 + 4 + k]);
        out[int64_t(x) * 4 + k] = uint8_t(sum >> shift);
      }
  }
};

void filterByteMeanRow(const uint8_t* const* rows, uint32_t rowCount, int32_t width, uint8_t* out) {
  forRowCount<ByteMeanRowPass>(rowCount, rows, width, out);
}

constexpr MipTexelFunctions kByteMeanFunctions{fetchMeanBytes, storeMeanBytes, averageTexelQuads, filterByteMeanRow,
                                               4};

} // namespace

const MipTexelFunctions& byteMeanTexelFunctions() { return kByteMeanFunctions; }

const MipTexelFunctions* cpuMipTexelFunctions(uint32_t formatId) {
  if (formatId < kFirstCpuMipFormat || formatId > kLastCpuMipFormat) return nullptr;
  return &kCpuMipEntryTable[formatId - kFirstCpuMipFormat];
}

} // namespace qa
