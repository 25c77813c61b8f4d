#include "core/pixel/ConversionKernels.h"

#include "core/pixel/TexelWalk.h"
#include "core/resources/HalfFloat.h"
#include "core/resources/PackedFloatCodec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstring>
#include <type_traits>

namespace qa::pixel {
namespace {

constexpr bool isPacked(Encoding e) { return e >= Encoding::Packed8x3 && e <= Encoding::Packed32x4; }
constexpr bool isSigned(Encoding e) {
  return e == Encoding::Snorm8 || e == Encoding::Snorm16 || e == Encoding::Snorm32;
}
/// Sources whose values can leave [0, 1] upwards or downwards.
constexpr bool isSignedOrFloat(Encoding e) {
  return isSigned(e) || e == Encoding::Float32 || e == Encoding::Half || e == Encoding::SharedExponent ||
         e == Encoding::PackedFloat;
}

/// Where the clamp step sits: none, when the flag is exactly 1, or always.
enum class Clamp { None, OnFlag, Always };

constexpr Clamp clampOf(Encoding source, Encoding destination, Variant variant) {
  // The packed-float encoders limit their inputs themselves.
  if (destination == Encoding::SharedExponent || destination == Encoding::PackedFloat)
    return isSignedOrFloat(source) ? Clamp::OnFlag : Clamp::None;
  if (isPacked(destination))
    return isSignedOrFloat(source) ? Clamp::Always : Clamp::None;
  const bool boundedDestination =
      isSigned(destination) || destination == Encoding::Float32 || destination == Encoding::Half;
  if (boundedDestination && (isSignedOrFloat(source) || variant == Variant::LuminanceSum))
    return Clamp::OnFlag;
  return Clamp::None;
}

template <class T> T loadElement(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <class T> void storeElement(uint8_t* p, T value) { std::memcpy(p, &value, sizeof value); }

/// Bytes of one component, or of one packed word.
constexpr int32_t elementBytes(Encoding e) {
  switch (e) {
  case Encoding::Snorm8:
  case Encoding::Unorm8:
  case Encoding::Packed8x3: return 1;
  case Encoding::Snorm16:
  case Encoding::Unorm16:
  case Encoding::Half:
  case Encoding::Packed16x3:
  case Encoding::Packed16x4: return 2;
  default: return 4;
  }
}

template <Encoding E> [[gnu::always_inline]] inline double decodeComponent(const uint8_t* p) {
  if constexpr (E == Encoding::Snorm8)
    return std::fmax(double(loadElement<int8_t>(p)) * 0.007874015748031496, -1.0);
  else if constexpr (E == Encoding::Unorm8)
    return double(*p) * 0.00392156862745098;
  else if constexpr (E == Encoding::Snorm16)
    return std::fmax(double(loadElement<int16_t>(p)) * 0.00003051850947599719, -1.0);
  else if constexpr (E == Encoding::Unorm16)
    return double(loadElement<uint16_t>(p)) * 0.000015259021896696422;
  else if constexpr (E == Encoding::Snorm32)
    return std::fmax(double(loadElement<int32_t>(p)) * 4.656612875245797e-10, -1.0);
  else if constexpr (E == Encoding::Unorm32)
    return double(loadElement<uint32_t>(p)) * 2.3283076812034557e-10;
  else if constexpr (E == Encoding::Half)
    return double(halfToFloat(loadElement<uint16_t>(p)));
  else
    return double(loadElement<float>(p));
}

/// Components of a per-component source are read from the last to the
/// first; packed fields are peeled from the low end, field 0 last.
/// N is the descriptor's count when the caller knows it, 0 otherwise.
template <Encoding E, int32_t N>
[[gnu::always_inline]] inline void decodeSource(const uint8_t* texel, const PixelConvDescriptor& d, double (&c)[4]) {
  if constexpr (E == Encoding::SharedExponent) {
    // Fixed fields: the word's mantissas need no masks.
    float value[3];
    decodeSharedExponent(loadElement<uint32_t>(texel), value);
    for (int32_t k = 2; k >= 0; --k)
      c[d.srcChannel[k] & 3] = double(value[k]);
  } else if constexpr (E == Encoding::PackedFloat) {
    // The masks give the field widths; the 11-bit fields hold 6 mantissa
    // bits, the 10-bit top field 5.
    uint32_t word = loadElement<uint32_t>(texel);
    for (int32_t k = 2; k >= 0; --k) {
      const uint32_t mask = d.srcMask[k];
      c[d.srcChannel[k] & 3] = double(decodeUnsignedSmallFloat(word & mask, k == 0 ? 5 : 6));
      word /= mask + 1;
    }
  } else if constexpr (isPacked(E)) {
    constexpr int32_t fields = (E == Encoding::Packed8x3 || E == Encoding::Packed16x3) ? 3 : 4;
    uint32_t word = E == Encoding::Packed8x3    ? uint32_t(*texel)
                    : E == Encoding::Packed32x4 ? loadElement<uint32_t>(texel)
                                                : uint32_t(loadElement<uint16_t>(texel));
    const int32_t lowest = fields == 4 && d.srcCount <= 3 ? 1 : 0;
    for (int32_t k = fields - 1; k >= lowest; --k) {
      const uint32_t mask = d.srcMask[k];
      // The quotient is single precision: a 5-bit 16 reads 0.51612901...
      c[d.srcChannel[k] & 3] = double(float(word & mask) / float(mask));
      word /= mask + 1;
    }
  } else {
    constexpr int32_t size = elementBytes(E);
    if constexpr (N == 4) {
      c[d.srcChannel[3] & 3] = decodeComponent<E>(texel + 3 * size);
      c[d.srcChannel[2] & 3] = decodeComponent<E>(texel + 2 * size);
      c[d.srcChannel[1] & 3] = decodeComponent<E>(texel + size);
      c[d.srcChannel[0] & 3] = decodeComponent<E>(texel);
    } else {
      if (d.srcCount < 1 || d.srcCount > 4)
        return;
      for (int32_t k = d.srcCount - 1; k >= 0; --k)
        c[d.srcChannel[k] & 3] = decodeComponent<E>(texel + k * size);
    }
  }
}

double clampUnit(double x) {
  if (0.0 > x)
    return 0.0;
  return x <= 1.0 ? x : 1.0; // NaN fails the test and becomes 1
}

double encodeSrgb(double x) { return x < 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 0.41666) - 0.055; }

/// The low bits of x rounded to nearest, ties to even, by the magic-number
/// addition in the stated precision.
uint32_t roundedBitsSingle(float x) {
  const float sum = x + 12582912.0f;
  uint32_t bits;
  std::memcpy(&bits, &sum, sizeof bits);
  return bits;
}

uint64_t roundedBitsDouble(double x) {
  const double sum = x + 6755399441055744.0;
  uint64_t bits;
  std::memcpy(&bits, &sum, sizeof bits);
  return bits;
}

template <Encoding E> [[gnu::always_inline]] inline void encodeComponent(uint8_t* p, double x) {
  if constexpr (E == Encoding::Snorm8 || E == Encoding::Snorm16) {
    constexpr float full = E == Encoding::Snorm8 ? 127.0f : 32767.0f;
    // Bounds applied to the product, which is the same test: below -1 or
    // from 1 on (and NaN) the product passes the bound, and the two
    // selections compile to min and max.
    float scaled = float(x) * full;
    scaled = scaled < full ? scaled : full;
    scaled = scaled > -full ? scaled : -full;
    const uint32_t bits = roundedBitsSingle(scaled);
    if constexpr (E == Encoding::Snorm8)
      *p = uint8_t(bits);
    else
      storeElement(p, uint16_t(bits));
  } else if constexpr (E == Encoding::Unorm8 || E == Encoding::Unorm16) {
    constexpr float full = E == Encoding::Unorm8 ? 255.0f : 65535.0f;
    float scaled = float(x) * full;
    scaled = scaled < full ? scaled : full;
    scaled = scaled > 0.0f ? scaled : 0.0f;
    const uint32_t bits = roundedBitsSingle(scaled);
    if constexpr (E == Encoding::Unorm8)
      *p = uint8_t(bits);
    else
      storeElement(p, uint16_t(bits));
  } else if constexpr (E == Encoding::Snorm32) {
    const double scaled = x < -1.0 ? -2147483647.0 : x < 1.0 ? x * 2147483647.0 : 2147483647.0;
    storeElement(p, uint32_t(roundedBitsDouble(scaled)));
  } else if constexpr (E == Encoding::Unorm32) {
    const double scaled = 0.0 > x ? 0.0 : x < 1.0 ? x * 4294965000.0 : 4294965000.0;
    storeElement(p, uint32_t(roundedBitsDouble(scaled)));
  } else if constexpr (E == Encoding::Half) {
    // Rounded once to single precision, then truncated to the half; past
    // the largest half an infinity, as the small-upload loops store it.
    storeElement(p, floatToHalfOverflowingToInfinity(float(x)));
  } else {
    storeElement(p, float(x));
  }
}

template <Encoding E, int32_t N>
[[gnu::always_inline]] inline void encodeDestination(uint8_t* texel, const PixelConvDescriptor& d, const double (&c)[4]) {
  if constexpr (E == Encoding::SharedExponent) {
    // Fixed fields: the packer takes the channels of the top field first.
    storeElement(texel, packRgb9e5(float(c[d.dstChannel[0] & 3]), float(c[d.dstChannel[1] & 3]),
                                   float(c[d.dstChannel[2] & 3])));
  } else if constexpr (E == Encoding::PackedFloat) {
    // A 10-bit top field over two 11-bit ones, joined through the masks.
    const uint32_t top = encodeUnsignedSmallFloat(float(c[d.dstChannel[0] & 3]), 5);
    const uint32_t middle = encodeUnsignedSmallFloat(float(c[d.dstChannel[1] & 3]), 6);
    const uint32_t low = encodeUnsignedSmallFloat(float(c[d.dstChannel[2] & 3]), 6);
    storeElement(texel, ((top * (uint32_t(d.dstMask[1]) + 1)) | middle) * (uint32_t(d.dstMask[2]) + 1) | low);
  } else if constexpr (isPacked(E)) {
    constexpr int32_t fields = (E == Encoding::Packed8x3 || E == Encoding::Packed16x3) ? 3 : 4;
    uint64_t word = 0;
    for (int32_t k = 0; k < fields; ++k) {
      const uint64_t field = roundedBitsDouble(double(d.dstMask[k]) * c[d.dstChannel[k] & 3]);
      word = k == 0 ? field : (word * (uint64_t(d.dstMask[k]) + 1)) | field;
    }
    if constexpr (E == Encoding::Packed8x3)
      *texel = uint8_t(word);
    else if constexpr (E == Encoding::Packed32x4)
      storeElement(texel, uint32_t(word));
    else
      storeElement(texel, uint16_t(word));
  } else {
    constexpr int32_t size = elementBytes(E);
    if constexpr (N == 4) {
      encodeComponent<E>(texel + 3 * size, c[d.dstChannel[3] & 3]);
      encodeComponent<E>(texel + 2 * size, c[d.dstChannel[2] & 3]);
      encodeComponent<E>(texel + size, c[d.dstChannel[1] & 3]);
      encodeComponent<E>(texel, c[d.dstChannel[0] & 3]);
    } else {
      if (d.dstCount < 1 || d.dstCount > 4)
        return;
      for (int32_t k = d.dstCount - 1; k >= 0; --k)
        encodeComponent<E>(texel + k * size, c[d.dstChannel[k] & 3]);
    }
  }
}

/// The texel loop; N is the source and destination count when both are
/// 4 (the source's alone for a packed destination), which the common
/// transfers have, 0 when they are read per texel.
/// One texel through the working colour: decoded, spread or summed by
/// the variant, clamped when \p clamps (and the kernel has a clamp step),
/// sRGB-encoded when \p srgb, stored.
template <Encoding S, Encoding D, Variant V, int32_t N>
[[gnu::always_inline]] inline void convertTexel(const uint8_t* in, uint8_t* out, const PixelConvDescriptor& d,
                                                bool clamps, bool srgb) {
  double c[4] = {0.0, 0.0, 0.0, 1.0};
  decodeSource<S, N>(in, d, c);
  if constexpr (V == Variant::LuminanceCopy)
    c[1] = c[2] = c[0];
  else if constexpr (V == Variant::LuminanceSum)
    c[0] = (c[0] + c[1]) + c[2];
  if (clampOf(S, D, V) != Clamp::None && clamps)
    for (double& v : c)
      v = clampUnit(v);
  if (srgb)
    for (int k = 0; k < 3; ++k)
      c[k] = encodeSrgb(c[k]);
  encodeDestination<D, N>(out, d, c);
}

template <Encoding S, Encoding D, Variant V, int32_t N>
void convertRows(const PixelConvImage& source, PixelConvImage& destination, const PixelConvDescriptor& d,
                 uint8_t clamp) {
  constexpr Clamp kClamp = clampOf(S, D, V);
  const bool clamps = kClamp == Clamp::Always || (kClamp == Clamp::OnFlag && clamp == 1);
  const bool srgb = destination.colourSpace == 1;
  forEachTexel(source, destination,
               [&](const uint8_t* in, uint8_t* out) { convertTexel<S, D, V, N>(in, out, d, clamps, srgb); });
}

/// Where each destination component of a per-component transfer comes
/// from: the source component from[k] (the lowest one of a shared channel,
/// which is read last and so wins), or -1 for the default of the channel
/// (1 for alpha, 0 otherwise). A source count outside 1 to 4 reads
/// nothing; a destination count outside it writes nothing (count 0).
struct ComponentRoute {
  int32_t count;
  int32_t from[4];
  bool alpha[4];
  /// Destination component k takes source component k for every k.
  bool identity;
};

ComponentRoute componentRouteOf(const PixelConvDescriptor& d) {
  const int32_t inCount = d.srcCount >= 1 && d.srcCount <= 4 ? d.srcCount : 0;
  ComponentRoute route{d.dstCount >= 1 && d.dstCount <= 4 ? d.dstCount : 0, {-1, -1, -1, -1}, {}, true};
  for (int32_t k = 0; k < route.count; ++k) {
    const uint32_t channel = d.dstChannel[k] & 3;
    for (int32_t j = inCount - 1; j >= 0; --j)
      if ((d.srcChannel[j] & 3) == channel)
        route.from[k] = j;
    route.alpha[k] = channel == 3;
    route.identity = route.identity && route.from[k] == k;
  }
  route.identity = route.identity && inCount == route.count;
  return route;
}

/// Unsigned bytes into unsigned bytes without sRGB store every byte as it
/// was read (255 × (v / 255) rounds back to v for each v, and the defaults
/// 0 and 1 store 0 and 255): the texels are byte shuffles. Four bytes into
/// four are one word shifted field by field, chosen once per call.
void shuffleUnorm8Texels(const PixelConvImage& source, PixelConvImage& destination, const PixelConvDescriptor& d) {
  const ComponentRoute route = componentRouteOf(d);
  if (route.count == 0)
    return;
  uint8_t fallback[4];
  for (int32_t k = 0; k < 4; ++k)
    fallback[k] = route.alpha[k] ? 255 : 0;
  if (route.count == 4 && d.srcCount == 4) {
    uint32_t shift[4], keep[4], fixed = 0;
    for (int32_t k = 0; k < 4; ++k) {
      shift[k] = route.from[k] >= 0 ? 8u * uint32_t(route.from[k]) : 0;
      keep[k] = route.from[k] >= 0 ? 0xFFu : 0;
      fixed |= route.from[k] >= 0 ? 0 : uint32_t(fallback[k]) << (8 * k);
    }
    forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
      const uint32_t word = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
      const uint32_t shuffled = (word >> shift[0] & keep[0]) | (word >> shift[1] & keep[1]) << 8 |
                                (word >> shift[2] & keep[2]) << 16 | (word >> shift[3] & keep[3]) << 24 | fixed;
      out[0] = uint8_t(shuffled);
      out[1] = uint8_t(shuffled >> 8);
      out[2] = uint8_t(shuffled >> 16);
      out[3] = uint8_t(shuffled >> 24);
    });
    return;
  }
  // Every byte is read before any is stored: a destination that overlaps
  // its source still takes the source's bytes.
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
    uint8_t texel[4];
    for (int32_t k = 0; k < route.count; ++k)
      texel[k] = route.from[k] >= 0 ? in[route.from[k]] : fallback[k];
    for (int32_t k = route.count - 1; k >= 0; --k)
      out[k] = texel[k];
  });
}

using UnitLanes __attribute__((vector_size(16))) = float;
using UnitLaneBits __attribute__((vector_size(16))) = int32_t;

/// Four floats into four unsigned bytes by the arithmetic of
/// encodeComponent, lane for lane: the product bounded above (NaN fails
/// the test and takes the bound) and below, then rounded by the
/// magic-number addition.
[[gnu::always_inline]] inline void encodeFourUnorm8(uint8_t* out, const uint8_t* in) {
  const UnitLanes full = {255.0f, 255.0f, 255.0f, 255.0f};
  const UnitLanes zero = {};
  const UnitLanes magic = {12582912.0f, 12582912.0f, 12582912.0f, 12582912.0f};
  UnitLanes scaled;
  std::memcpy(&scaled, in, sizeof scaled);
  scaled *= full;
  scaled = scaled < full ? scaled : full;
  scaled = scaled > zero ? scaled : zero;
  const UnitLanes sum = scaled + magic;
  UnitLaneBits bits;
  std::memcpy(&bits, &sum, sizeof bits);
  for (int32_t k = 0; k < 4; ++k)
    out[k] = uint8_t(bits[k]);
}

/// Floats into unsigned bytes without sRGB: no clamp step and no channel
/// arithmetic, so each byte is the encoding of one source float (or of a
/// default). Tight texels of the same components in the same order make
/// each row one run of floats into bytes.
void encodeFloat32ToUnorm8Texels(const PixelConvImage& source, PixelConvImage& destination,
                                 const PixelConvDescriptor& d) {
  const ComponentRoute route = componentRouteOf(d);
  if (route.count == 0)
    return;
  if (route.identity && source.pixelStride == 4 * route.count && destination.pixelStride == route.count) {
    const int64_t elements = int64_t(source.width) * route.count;
    forEachRow(source, destination, [elements](const uint8_t* in, uint8_t* out) {
      int64_t i = 0;
      for (; i + 4 <= elements; i += 4)
        encodeFourUnorm8(out + i, in + 4 * i);
      for (; i < elements; ++i)
        encodeComponent<Encoding::Unorm8>(out + i, double(loadElement<float>(in + 4 * i)));
    });
    return;
  }
  uint8_t fallback[4];
  for (int32_t k = 0; k < 4; ++k)
    fallback[k] = route.alpha[k] ? 255 : 0;
  // Every float is read before any byte is stored: a destination that
  // overlaps its source still takes the source's values.
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
    uint8_t texel[4];
    for (int32_t k = 0; k < route.count; ++k) {
      if (route.from[k] >= 0)
        encodeComponent<Encoding::Unorm8>(texel + k, double(loadElement<float>(in + 4 * route.from[k])));
      else
        texel[k] = fallback[k];
    }
    for (int32_t k = route.count - 1; k >= 0; --k)
      out[k] = texel[k];
  });
}

/// The field a byte gives under \p mask: the byte's unit value times the
/// mask, rounded to nearest.
uint32_t byteFieldValue(uint32_t mask, uint32_t byte) {
  const uint8_t b = uint8_t(byte);
  return uint32_t(roundedBitsDouble(double(mask) * decodeComponent<Encoding::Unorm8>(&b)));
}

/// The widest all-ones mask whose byte fields are kept made.
constexpr uint32_t kKeptFieldBits = 16;

/// The byte fields of every all-ones mask of 1 to 16 bits, made once for
/// the process by the same arithmetic a call would use: the packed words
/// of small uploads then cost no table building per call.
struct KeptByteFields {
  uint32_t value[kKeptFieldBits][256];
  /// Every field of the mask fits the mask.
  bool fits[kKeptFieldBits];
};

const KeptByteFields& keptByteFields() {
  static const KeptByteFields kept = [] {
    KeptByteFields k{};
    for (uint32_t w = 1; w <= kKeptFieldBits; ++w) {
      const uint32_t mask = (1u << w) - 1;
      k.fits[w - 1] = true;
      for (uint32_t v = 0; v < 256; ++v) {
        k.value[w - 1][v] = byteFieldValue(mask, v);
        k.fits[w - 1] = k.fits[w - 1] && k.value[w - 1][v] <= mask;
      }
    }
    return k;
  }();
  return kept;
}

/// The bits of an all-ones mask of at most kKeptFieldBits bits; 0 for any
/// other mask.
uint32_t keptMaskBits(uint32_t mask) {
  if (mask == 0 || (mask & (mask + 1)) != 0)
    return 0;
  uint32_t bits = 0;
  for (uint32_t m = mask; m != 0; m >>= 1)
    ++bits;
  return bits <= kKeptFieldBits ? bits : 0;
}

/// Unsigned bytes into packed words without sRGB: each field is a function
/// of one byte (the defaults 0 and 1 are those of bytes 0 and 255, whose
/// fields agree), so the fields come from tables: the process's for
/// all-ones masks, else filled by the same arithmetic for this call. When
/// the masks are all-ones and every field fits its mask, joining field 0
/// first by multiplications is joining by shifts: the fields without a
/// source byte are then one constant and a word is an OR of shifted table
/// entries.
template <Encoding D>
void packUnorm8Texels(const PixelConvImage& source, PixelConvImage& destination, const PixelConvDescriptor& d) {
  constexpr int32_t fields = (D == Encoding::Packed8x3 || D == Encoding::Packed16x3) ? 3 : 4;
  const KeptByteFields& kept = keptByteFields();
  uint32_t made[fields][256];
  const uint32_t* table[fields];
  bool joinsByShifts = true;
  uint32_t shift[fields];
  uint32_t bits = 0;
  for (int32_t k = fields - 1; k >= 0; --k) {
    const uint32_t mask = d.dstMask[k];
    if (const uint32_t keptBits = keptMaskBits(mask)) {
      table[k] = kept.value[keptBits - 1];
      joinsByShifts = joinsByShifts && kept.fits[keptBits - 1];
    } else {
      for (uint32_t v = 0; v < 256; ++v)
        made[k][v] = byteFieldValue(mask, v);
      table[k] = made[k];
      joinsByShifts = false;
    }
    shift[k] = bits;
    for (uint32_t m = mask; m != 0; m >>= 1)
      ++bits;
  }
  joinsByShifts = joinsByShifts && bits <= 32;
  // Packed destinations write their fields whatever the count says.
  PixelConvDescriptor allFields = d;
  allFields.dstCount = fields;
  const ComponentRoute route = componentRouteOf(allFields);
  auto store = [](uint8_t* out, uint64_t word) {
    if constexpr (D == Encoding::Packed8x3)
      *out = uint8_t(word);
    else if constexpr (D == Encoding::Packed32x4)
      storeElement(out, uint32_t(word));
    else
      storeElement(out, uint16_t(word));
  };
  if (!joinsByShifts) {
    forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
      uint64_t word = 0;
      for (int32_t k = 0; k < fields; ++k) {
        const uint8_t byte = route.from[k] >= 0 ? in[route.from[k]] : route.alpha[k] ? 255 : 0;
        word = k == 0 ? table[k][byte] : (word * (uint64_t(d.dstMask[k]) + 1)) | table[k][byte];
      }
      store(out, word);
    });
    return;
  }
  uint32_t fixed = 0;
  int32_t live = 0;
  int32_t offset[fields];
  const uint32_t* liveTable[fields];
  uint32_t liveShift[fields];
  for (int32_t k = 0; k < fields; ++k) {
    if (route.from[k] < 0) {
      fixed |= uint32_t(uint64_t(table[k][route.alpha[k] ? 255 : 0]) << shift[k]);
      continue;
    }
    liveTable[live] = table[k];
    liveShift[live] = shift[k];
    offset[live++] = route.from[k];
  }
  const auto join = [&](const uint8_t* in, int32_t count) {
    uint32_t word = fixed;
    for (int32_t k = 0; k < count; ++k)
      word |= uint32_t(uint64_t(liveTable[k][in[offset[k]]]) << liveShift[k]);
    return word;
  };
  if (live == fields) {
    forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) { store(out, join(in, fields)); });
    return;
  }
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) { store(out, join(in, live)); });
}

/// Whether destination component k is source component k alone: the same
/// count of 1 to 4 on both sides, the same channel list and no channel
/// twice (the generic walk then reads back every channel it wrote, in
/// place).
bool mapsComponentsInPlace(const PixelConvDescriptor& d) {
  if (d.srcCount < 1 || d.srcCount > 4 || d.dstCount != d.srcCount)
    return false;
  for (int32_t k = 0; k < d.srcCount; ++k) {
    if ((d.srcChannel[k] & 3) != (d.dstChannel[k] & 3))
      return false;
    for (int32_t j = 0; j < k; ++j)
      if ((d.srcChannel[j] & 3) == (d.srcChannel[k] & 3))
        return false;
  }
  return true;
}

/// Tight texels on both sides: pixel strides of exactly the texels' bytes.
bool tightTexels(const PixelConvImage& source, const PixelConvImage& destination, int32_t sourceBytes,
                 int32_t destinationBytes) {
  return source.pixelStride == sourceBytes && destination.pixelStride == destinationBytes;
}

/// Each row of tight texels as one run of width × count elements, element
/// i of the destination element(element i of the source): a loop the
/// compiler vectorises.
template <class In, class Out, class Element>
void mapRowElements(const PixelConvImage& source, PixelConvImage& destination, int32_t count,
                    const Element& element) {
  if (source.width <= 0)
    return;
  const size_t elements = size_t(source.width) * size_t(count);
  forEachRow(source, destination, [&](const uint8_t* in, uint8_t* out) {
    for (size_t i = 0; i < elements; ++i)
      storeElement(out + i * sizeof(Out), element(loadElement<In>(in + i * sizeof(In))));
  });
}

/// A half as the generic walk stores it into a half: every code but a NaN
/// unchanged, a NaN 0x7C01 with its sign.
[[gnu::always_inline]] inline uint16_t fastHalfThroughHalf(uint16_t half) {
  const bool nan = (half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0;
  return nan ? uint16_t((half & 0x8000) | 0x7C01) : half;
}

/// A half as the generic walk stores it into a float: its exact value,
/// a NaN quieted as the walk's conversion through double quiets it.
[[gnu::always_inline]] inline float fastHalfThroughFloat(uint16_t half) {
  const bool nan = (half & 0x7C00) == 0x7C00 && (half & 0x3FF) != 0;
  return floatFromBits(floatBits(halfToFloat(half)) | (nan ? 0x400000u : 0u));
}

/// Each row of tight texels as one run of halves into floats, as
/// fastHalfThroughFloat converts each.
void halfRowsToFloat(const PixelConvImage& source, PixelConvImage& destination, int32_t count) {
  if (source.width <= 0)
    return;
  const size_t elements = size_t(source.width) * size_t(count);
  forEachRow(source, destination, [&](const uint8_t* in, uint8_t* out) {
    size_t i = 0;
#if defined(__SSE2__)
    // Eight halves a step, each widened to its magnitude's bits moved up
    // by 13 (m) and its sign moved up by 16. Exponents 1 to 30 are m
    // rebiased by 112, exponent 31 by 224 (onto 255; a NaN also takes the
    // quiet bit); exponent 0 is m's integer value times 2^-37, a product
    // that is exact and never meets a denormal single.
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi32(112 << 23), lastFinite = _mm_set1_epi32(0x0F7FFFFF);
    const __m128i infinity = _mm_set1_epi32(0x0F800000), quiet = _mm_set1_epi32(0x00400000);
    const __m128i smallestNormal = _mm_set1_epi32(0x00800000);
    const __m128 denormalScale = _mm_set1_ps(0x1p-37f);
    const auto floatsOf = [&](__m128i magnitude, __m128i sign) {
      const __m128i wide = _mm_cmpgt_epi32(magnitude, lastFinite);
      const __m128i nan = _mm_cmpgt_epi32(magnitude, infinity);
      const __m128i rebiased = _mm_or_si128(_mm_add_epi32(_mm_add_epi32(magnitude, bias), _mm_and_si128(wide, bias)),
                                            _mm_and_si128(nan, quiet));
      const __m128i denormal = _mm_castps_si128(_mm_mul_ps(_mm_cvtepi32_ps(magnitude), denormalScale));
      const __m128i isDenormal = _mm_cmpgt_epi32(smallestNormal, magnitude);
      const __m128i value = _mm_or_si128(_mm_and_si128(isDenormal, denormal), _mm_andnot_si128(isDenormal, rebiased));
      return _mm_or_si128(value, sign);
    };
    const __m128i signBit = _mm_set1_epi16(int16_t(0x8000));
    for (; i + 8 <= elements; i += 8) {
      const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
      const __m128i sign = _mm_and_si128(halves, signBit), magnitude = _mm_xor_si128(halves, sign);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                       floatsOf(_mm_srli_epi32(_mm_unpacklo_epi16(zero, magnitude), 3), _mm_unpacklo_epi16(zero, sign)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16),
                       floatsOf(_mm_srli_epi32(_mm_unpackhi_epi16(zero, magnitude), 3), _mm_unpackhi_epi16(zero, sign)));
    }
#endif
    for (; i < elements; ++i)
      storeElement(out + 4 * i, fastHalfThroughFloat(loadElement<uint16_t>(in + 2 * i)));
  });
}

/// 1/255 in single precision times 2^-112: a product by it is the product
/// by 1/255 with its exponent moved from the single's bias to the half's,
/// exactly, since no non-zero product leaves the normal singles.
constexpr float kUnitReciprocalAtHalfBias = (1.0f / 255.0f) * 0x1p-112f;

/// An unsigned byte as the half of its unit value. From 1/255 to 1 the
/// truncated half is the top bits of the single rebiased, and the single
/// product b × (1/255) truncates to the half of the generic walk's value
/// for every byte: b / 255 is b's eight bits repeated, so it lies at
/// least 2^-8 of a half's step from either end of its step, far more than
/// the product's error of a few single-precision units (and 255 times the
/// reciprocal is 1). A product keeps the loop off the divider; byte 0
/// gives 0 through the same product.
[[gnu::always_inline]] inline uint16_t fastUnorm8ToHalf(uint8_t byte) {
  return uint16_t(floatBits(float(byte) * kUnitReciprocalAtHalfBias) >> 13);
}

/// Each row of tight texels as one run of bytes into halves.
void unorm8RowsToHalf(const PixelConvImage& source, PixelConvImage& destination, int32_t count) {
  if (source.width <= 0)
    return;
  const size_t elements = size_t(source.width) * size_t(count);
  forEachRow(source, destination, [&](const uint8_t* in, uint8_t* out) {
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes a step, widened to 32-bit lanes for the product; the
    // halves (at most 0x3C00) narrow back through the signed pack.
    const __m128i zero = _mm_setzero_si128();
    const __m128 reciprocal = _mm_set1_ps(kUnitReciprocalAtHalfBias);
    const auto halvesOf = [&](__m128i shorts) {
      const __m128 low = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(shorts, zero)), reciprocal);
      const __m128 high = _mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(shorts, zero)), reciprocal);
      return _mm_packs_epi32(_mm_srli_epi32(_mm_castps_si128(low), 13), _mm_srli_epi32(_mm_castps_si128(high), 13));
    };
    for (; i + 16 <= elements; i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), halvesOf(_mm_unpacklo_epi8(bytes, zero)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), halvesOf(_mm_unpackhi_epi8(bytes, zero)));
    }
#endif
    for (; i < elements; ++i)
      storeElement(out + 2 * i, fastUnorm8ToHalf(in[i]));
  });
}

#if defined(__SSE2__)
// The shared-exponent words into bytes, eight texels a step in vector
// registers; without the vector instructions the generic walk converts
// them.

/// Where the bytes of a texel of four unsigned bytes come from: the one
/// byte that holds its channel's default (\p defaultByte, its value in
/// every 16-bit lane of \p defaultValue), and in the order of the other
/// three bytes, the mask that keeps the field filling the byte where it
/// lies in the word (0 for a byte of default 0) and the exponent bias of
/// its unit scale.
struct SharedExponentPlacement {
  int32_t defaultByte;
  __m128i defaultValue;
  __m128i mask[3];
  __m128i scaleBias[3];
};

/// The unit scale of a field whose lowest bit lies at bit \p at of the
/// word, 255 × 2^(e - 24 - at): a single of exponent e + 110 - at over the
/// significand of 255 / 128, added to the word's exponent moved into the
/// single's exponent field. A normal for every e of 0 to 31.
constexpr int32_t sharedExponentScaleBias(int32_t at) { return ((110 - at) << 23) | 0x7F0000; }

/// The word's exponent in the single's exponent field: four bits right
/// and a mask, so that only one shift a word is spent on it.
[[gnu::always_inline]] inline __m128i sharedExponentInPlace(__m128i words) {
  return _mm_and_si128(_mm_srli_epi32(words, 4), _mm_set1_epi32(0x0F800000));
}

/// The field a mask keeps in place, times its unit scale, rounded to the
/// nearest integer: the field's value is its mantissa times 2^at, exact
/// as a single, so the product is the generic store's single-precision
/// product exactly (a 9-bit mantissa times 255 fits the significand), and
/// the conversion rounds as the magic-number addition rounds (both in the
/// current rounding mode). Products stay below 2^24, so none overflows.
[[gnu::always_inline]] inline __m128i sharedExponentFieldUnits(__m128i words, __m128i exponent, __m128i mask,
                                                              __m128i scaleBias) {
  const __m128 unitScale = _mm_castsi128_ps(_mm_add_epi32(exponent, scaleBias));
  return _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(words, mask)), unitScale));
}

/// Eight shared-exponent words into eight texels of four unsigned bytes.
/// The saturating packs bound each value by 255 as the generic store
/// bounds the product before rounding (rounding first gives the same
/// byte, 255 being an integer); the two unpacks interleave the four byte
/// sources into texels.
template <int32_t DefaultByte>
[[gnu::always_inline]] inline void sharedExponentOctToUnorm8(const uint8_t* in, uint8_t* out,
                                                            const SharedExponentPlacement& p) {
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
  const __m128i firstExponent = sharedExponentInPlace(first), secondExponent = sharedExponentInPlace(second);
  __m128i slot[3];
  for (int32_t k = 0; k < 3; ++k)
    slot[k] = _mm_packs_epi32(sharedExponentFieldUnits(first, firstExponent, p.mask[k], p.scaleBias[k]),
                              sharedExponentFieldUnits(second, secondExponent, p.mask[k], p.scaleBias[k]));
  const auto byteSource = [&](int32_t byte) {
    return byte == DefaultByte ? p.defaultValue : slot[byte < DefaultByte ? byte : byte - 1];
  };
  const __m128i evenBytes = _mm_packus_epi16(byteSource(0), byteSource(2));
  const __m128i oddBytes = _mm_packus_epi16(byteSource(1), byteSource(3));
  const __m128i lowPairs = _mm_unpacklo_epi8(evenBytes, oddBytes), highPairs = _mm_unpackhi_epi8(evenBytes, oddBytes);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(lowPairs, highPairs));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(lowPairs, highPairs));
}

/// Rows of tight texels, eight at a time; the last one to seven of a row
/// take the generic texel steps in place.
template <int32_t DefaultByte>
void sharedExponentRowsToUnorm8(const PixelConvImage& source, PixelConvImage& destination,
                                const PixelConvDescriptor& d, const SharedExponentPlacement& p) {
  const size_t texels = size_t(source.width), octs = texels / 8 * 8;
  forEachRow(source, destination, [&](const uint8_t* in, uint8_t* out) {
    size_t i = 0;
    for (; i < octs; i += 8)
      sharedExponentOctToUnorm8<DefaultByte>(in + 4 * i, out + 4 * i, p);
    for (; i < texels; ++i)
      convertTexel<Encoding::SharedExponent, Encoding::Unorm8, Variant::Plain, 4>(in + 4 * i, out + 4 * i, d,
                                                                                  false, false);
  });
}

/// Shared-exponent words into four unsigned bytes, tight texels, linear:
/// each byte filled by a field takes that field's value, and one byte of
/// the others holds its channel's default through the packs. False when a
/// field fills two bytes or two bytes default to 255 (a byte the slots
/// fill without a field reads 0).
bool fastSharedExponentToUnorm8(const PixelConvImage& source, PixelConvImage& destination,
                                const PixelConvDescriptor& d) {
  // The field that fills each channel: the generic walk writes field 2,
  // then 1, then 0, so the lowest field naming a channel holds it.
  int32_t fieldOf[4] = {-1, -1, -1, -1};
  for (int32_t k = 2; k >= 0; --k)
    fieldOf[d.srcChannel[k] & 3] = k;
  int32_t fieldOfByte[4];
  bool fills[3] = {};
  int32_t defaultByte = -1;
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t channel = d.dstChannel[k] & 3, field = fieldOf[channel];
    fieldOfByte[k] = field;
    if (field >= 0 && fills[field])
      return false;
    if (field >= 0)
      fills[field] = true;
    else if (channel == 3 && defaultByte >= 0 && (d.dstChannel[defaultByte] & 3) == 3)
      return false;
    else if (defaultByte < 0 || channel == 3)
      defaultByte = k;
  }
  if (source.width <= 0)
    return true;
  SharedExponentPlacement p;
  p.defaultByte = defaultByte;
  p.defaultValue = _mm_set1_epi16((d.dstChannel[defaultByte] & 3) == 3 ? 255 : 0);
  for (int32_t k = 0, slot = 0; k < 4; ++k) {
    if (k == defaultByte)
      continue;
    const int32_t at = fieldOfByte[k] >= 0 ? 18 - 9 * fieldOfByte[k] : 0;
    p.mask[slot] = _mm_set1_epi32(fieldOfByte[k] >= 0 ? 0x1FF << at : 0);
    p.scaleBias[slot++] = _mm_set1_epi32(sharedExponentScaleBias(at));
  }
  switch (defaultByte) {
  case 0: sharedExponentRowsToUnorm8<0>(source, destination, d, p); break;
  case 1: sharedExponentRowsToUnorm8<1>(source, destination, d, p); break;
  case 2: sharedExponentRowsToUnorm8<2>(source, destination, d, p); break;
  default: sharedExponentRowsToUnorm8<3>(source, destination, d, p); break;
  }
  return true;
}
#endif

/// Floats into packed-float words, tight texels, linear, no clamp: the
/// channels are read
/// as singles (the generic walk's doubles hold them exactly) and each
/// field's source is worked out once; the encoder has no branches.
template <int32_t N>
void fastFloatToPackedFloat(const PixelConvImage& source, PixelConvImage& destination, const PixelConvDescriptor& d) {
  // For each field (top first) the source component whose channel it
  // takes, or -1 for the channel's default.
  int32_t componentOf[4] = {-1, -1, -1, -1};
  for (int32_t k = N - 1; k >= 0; --k)
    componentOf[d.srcChannel[k] & 3] = k;
  int32_t from[3];
  float fallback[3];
  for (int32_t k = 0; k < 3; ++k) {
    const int32_t channel = d.dstChannel[k] & 3;
    from[k] = componentOf[channel] >= 0 ? componentOf[channel] : 0;
    fallback[k] = channel == 3 ? 1.0f : 0.0f;
  }
  const bool reads[3] = {componentOf[d.dstChannel[0] & 3] >= 0, componentOf[d.dstChannel[1] & 3] >= 0,
                         componentOf[d.dstChannel[2] & 3] >= 0};
  const uint32_t middleRadix = uint32_t(d.dstMask[1]) + 1, lowRadix = uint32_t(d.dstMask[2]) + 1;
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
    const float top = reads[0] ? loadElement<float>(in + 4 * from[0]) : fallback[0];
    const float middle = reads[1] ? loadElement<float>(in + 4 * from[1]) : fallback[1];
    const float low = reads[2] ? loadElement<float>(in + 4 * from[2]) : fallback[2];
    const uint32_t word = ((encodeUnsignedSmallFloat(top, 5) * middleRadix) | encodeUnsignedSmallFloat(middle, 6)) *
                              lowRadix |
                          encodeUnsignedSmallFloat(low, 6);
    storeElement(out, word);
  });
}

/// The fast paths of the half-float and packed-float families, taken when
/// the call's descriptor and images allow them (each gives the generic
/// walk's bytes); false leaves the call to the generic walk.
template <Encoding S, Encoding D, Variant V>
bool convertFloatFamilyFast(const PixelConvImage& source, PixelConvImage& destination, const PixelConvDescriptor& d,
                            uint8_t clamp) {
  constexpr Clamp kClamp = clampOf(S, D, V);
  const bool clamps = kClamp == Clamp::Always || (kClamp == Clamp::OnFlag && clamp == 1);
  if (V != Variant::Plain || clamps || destination.colourSpace == 1)
    return false;
  if constexpr (S == Encoding::Half && (D == Encoding::Float32 || D == Encoding::Half)) {
    constexpr int32_t out = elementBytes(D);
    if (!mapsComponentsInPlace(d) || !tightTexels(source, destination, 2 * d.srcCount, out * d.srcCount))
      return false;
    if constexpr (D == Encoding::Float32)
      halfRowsToFloat(source, destination, d.srcCount);
    else
      mapRowElements<uint16_t, uint16_t>(source, destination, d.srcCount,
                                         [](uint16_t half) { return fastHalfThroughHalf(half); });
    return true;
  } else if constexpr (S == Encoding::Unorm8 && D == Encoding::Half) {
    if (!mapsComponentsInPlace(d) || !tightTexels(source, destination, d.srcCount, 2 * d.srcCount))
      return false;
    unorm8RowsToHalf(source, destination, d.srcCount);
    return true;
#if defined(__SSE2__)
  } else if constexpr (S == Encoding::SharedExponent && D == Encoding::Unorm8) {
    return d.dstCount == 4 && tightTexels(source, destination, 4, 4) &&
           fastSharedExponentToUnorm8(source, destination, d);
#endif
  } else if constexpr (S == Encoding::Float32 && D == Encoding::PackedFloat) {
    if (d.srcCount < 1 || d.srcCount > 4 || !tightTexels(source, destination, 4 * d.srcCount, 4))
      return false;
    switch (d.srcCount) {
    case 1: fastFloatToPackedFloat<1>(source, destination, d); break;
    case 2: fastFloatToPackedFloat<2>(source, destination, d); break;
    case 3: fastFloatToPackedFloat<3>(source, destination, d); break;
    default: fastFloatToPackedFloat<4>(source, destination, d); break;
    }
    return true;
  } else {
    return false;
  }
}

template <Encoding S, Encoding D, Variant V>
void convertTexels(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,
                   uint8_t clamp) {
  // A local copy: stores through the destination bytes could alias the
  // descriptor, which would otherwise be read again for every texel.
  const PixelConvDescriptor d = *static_cast<const PixelConvDescriptor*>(descriptor);
  if constexpr (S == Encoding::Unorm8 && D == Encoding::Unorm8 && V == Variant::Plain) {
    if (destination.colourSpace != 1) {
      shuffleUnorm8Texels(source, destination, d);
      return;
    }
  }
  if constexpr (S == Encoding::Unorm8 && isPacked(D)) {
    if (destination.colourSpace != 1) {
      packUnorm8Texels<D>(source, destination, d);
      return;
    }
  }
  if constexpr (S == Encoding::Float32 && D == Encoding::Unorm8 && V == Variant::Plain) {
    if (destination.colourSpace != 1) {
      encodeFloat32ToUnorm8Texels(source, destination, d);
      return;
    }
  }
  if (convertFloatFamilyFast<S, D, V>(source, destination, d, clamp))
    return;
  // A packed destination writes its fields whatever the count says.
  if (d.srcCount == 4 && (isPacked(D) || d.dstCount == 4))
    convertRows<S, D, V, 4>(source, destination, d, clamp);
  else
    convertRows<S, D, V, 0>(source, destination, d, clamp);
}

/// The row and texel walk of the padded-word paths; \p texel stores one
/// word from one source texel.
template <class Texel>
void walkIntoWords(const PixelConvImage& source, PixelConvImage& destination, const Texel& texel) {
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) { storeElement(out, texel(in)); });
}

/// A luminance-family component as a unit value: scaled by the nearest
/// double to the reciprocal of the type's maximum, signed types bounded
/// below at -1.
template <Encoding E> [[gnu::always_inline]] inline double readUnitComponent(const uint8_t* p) {
  if constexpr (E == Encoding::Snorm8)
    return std::fmax(double(loadElement<int8_t>(p)) * 0.007874015748031496, -1.0);
  else if constexpr (E == Encoding::Unorm8)
    return double(*p) * 0.00392156862745098;
  else if constexpr (E == Encoding::Snorm16)
    return std::fmax(double(loadElement<int16_t>(p)) * 3.051850947599719e-05, -1.0);
  else if constexpr (E == Encoding::Unorm16)
    return double(loadElement<uint16_t>(p)) * 1.5259021896696422e-05;
  else if constexpr (E == Encoding::Snorm32)
    return std::fmax(double(loadElement<int32_t>(p)) * 4.656612875245797e-10, -1.0);
  else if constexpr (E == Encoding::Unorm32)
    return double(loadElement<uint32_t>(p)) * (1.0 / 4294967295.0);
  else
    return double(loadElement<float>(p));
}

/// Red, green and blue follow red into [0, 1] (0 below it, 1 for NaN);
/// alpha likewise on its own.
void clampLuminanceQuad(double (&c)[4]) {
  const double red = c[0] < 0.0 ? 0.0 : (c[0] <= 1.0 ? c[0] : 1.0);
  c[0] = c[1] = c[2] = red;
  c[3] = c[3] < 0.0 ? 0.0 : (c[3] <= 1.0 ? c[3] : 1.0);
}

/// Three or four fields rounded from mask times their channels, kept to
/// 12 bits and joined field 0 first in 32-bit arithmetic.
template <int32_t Fields> uint32_t packRoundedFields(const PixelConvDescriptor& d, const double (&c)[4]) {
  uint32_t word = 0;
  for (int32_t k = 0; k < Fields; ++k) {
    const uint32_t field = uint32_t(roundedBitsDouble(double(d.dstMask[k]) * c[d.dstChannel[k] & 3])) & 0xFFFu;
    word = k == 0 ? field : (word * (uint32_t(d.dstMask[k]) + 1)) | field;
  }
  return word;
}

template <LuminanceWriter W>
[[gnu::always_inline]] inline void writeLuminanceTexel(uint8_t* out, const PixelConvDescriptor& d,
                                                       const double (&c)[4]) {
  if constexpr (W == LuminanceWriter::Packed16x3) {
    storeElement(out, uint16_t(packRoundedFields<3>(d, c)));
  } else if constexpr (W == LuminanceWriter::Packed16x4) {
    storeElement(out, uint16_t(packRoundedFields<4>(d, c)));
  } else if constexpr (W == LuminanceWriter::Packed32x4) {
    storeElement(out, packRoundedFields<4>(d, c));
  } else {
    if (d.dstCount < 1 || d.dstCount > 4)
      return;
    for (int32_t k = d.dstCount - 1; k >= 0; --k)
      storeElement(out + 4 * k, float(c[d.dstChannel[k] & 3]));
  }
}

/// Unsigned-byte luminance into packed words without sRGB: nothing is
/// clamped and red, green and blue all take the red channel, so every
/// field is a function of the byte read into red, of the byte read into
/// alpha, or of a default. When the masks are all ones and every field fits
/// its mask, joining field 0 first by multiplications is joining by shifts,
/// and a word is the OR of a constant and one table entry per byte read.
/// Returns false, converting nothing, when the fields do not join so.
template <LuminanceWriter W>
bool packLuminanceBytes(const PixelConvImage& source, PixelConvImage& destination, const PixelConvDescriptor& d) {
  constexpr int32_t fields = W == LuminanceWriter::Packed16x3 ? 3 : 4;
  const int32_t count = d.srcCount >= 1 && d.srcCount <= 4 ? d.srcCount : 0;
  // The components read into red and into alpha; the lowest one of a
  // shared channel is read last and wins.
  int32_t from[2] = {-1, -1};
  for (int32_t j = count - 1; j >= 0; --j) {
    const uint32_t channel = d.srcChannel[j] & 3;
    if (channel == 0 || channel == 3)
      from[channel == 3] = j;
  }
  uint32_t fromByte[2][256] = {};
  uint32_t fixed = 0, bits = 0;
  for (int32_t k = fields - 1; k >= 0; --k) {
    const uint32_t mask = d.dstMask[k];
    const uint32_t shift = bits;
    for (uint32_t m = mask; m != 0; m >>= 1)
      ++bits;
    if ((mask & (mask + 1)) != 0 || bits > 32)
      return false;
    const int32_t which = (d.dstChannel[k] & 3) == 3 ? 1 : 0;
    const auto field = [mask](double unit) { return uint32_t(roundedBitsDouble(double(mask) * unit)) & 0xFFFu; };
    if (from[which] < 0) {
      const uint32_t value = field(which ? 1.0 : 0.0);
      if (value > mask)
        return false;
      fixed |= uint32_t(uint64_t(value) << shift);
      continue;
    }
    for (uint32_t v = 0; v < 256; ++v) {
      const uint8_t byte = uint8_t(v);
      const uint32_t value = field(readUnitComponent<Encoding::Unorm8>(&byte));
      if (value > mask)
        return false;
      fromByte[which][v] |= uint32_t(uint64_t(value) << shift);
    }
  }
  const auto run = [&](auto readsRed, auto readsAlpha) {
    forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
      uint32_t word = fixed;
      if constexpr (decltype(readsRed)::value)
        word |= fromByte[0][in[from[0]]];
      if constexpr (decltype(readsAlpha)::value)
        word |= fromByte[1][in[from[1]]];
      if constexpr (W == LuminanceWriter::Packed32x4)
        storeElement(out, word);
      else
        storeElement(out, uint16_t(word));
    });
  };
  if (from[0] >= 0 && from[1] >= 0)
    run(std::true_type{}, std::true_type{});
  else if (from[0] >= 0)
    run(std::true_type{}, std::false_type{});
  else if (from[1] >= 0)
    run(std::false_type{}, std::true_type{});
  else
    run(std::false_type{}, std::false_type{});
  return true;
}

template <Encoding S, LuminanceWriter W>
void expandLuminance(const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,
                     uint8_t clamp) {
  const PixelConvDescriptor d = *static_cast<const PixelConvDescriptor*>(descriptor);
  if constexpr (S == Encoding::Unorm8 && W != LuminanceWriter::Float)
    if (destination.colourSpace != 1 && packLuminanceBytes<W>(source, destination, d))
      return;
  constexpr bool clampable = isSignedOrFloat(S);
  const bool clamps = clampable && (W != LuminanceWriter::Float || clamp == 1);
  const bool srgb = destination.colourSpace == 1;
  const int32_t count = d.srcCount >= 1 && d.srcCount <= 4 ? d.srcCount : 0;
  constexpr int32_t size = elementBytes(S);
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
    double c[4] = {0.0, 0.0, 0.0, 1.0};
    for (int32_t k = count - 1; k >= 0; --k)
      c[d.srcChannel[k] & 3] = readUnitComponent<S>(in + k * size);
    c[1] = c[2] = c[0];
    if (clamps)
      clampLuminanceQuad(c);
    if (srgb)
      for (int32_t k = 0; k < 3; ++k)
        c[k] = encodeSrgb(c[k]);
    writeLuminanceTexel<W>(out, d, c);
  });
}

/// One packed source word split into the quad, field k into the channel
/// srcChannel[k], from the least significant field up.
template <Encoding R>
[[gnu::always_inline]] inline void splitPackedWord(const uint8_t* in, const PixelConvDescriptor& d, double (&c)[4]) {
  constexpr int32_t fields = R == Encoding::Packed8x3 || R == Encoding::Packed16x3 ? 3 : 4;
  uint32_t w = R == Encoding::Packed8x3    ? uint32_t(*in)
               : R == Encoding::Packed32x4 ? loadElement<uint32_t>(in)
                                           : uint32_t(loadElement<uint16_t>(in));
  const int32_t lowest = fields == 4 && d.srcCount <= 3 ? 1 : 0;
  for (int32_t k = fields - 1; k >= lowest; --k) {
    const uint32_t mask = d.srcMask[k];
    c[d.srcChannel[k] & 3] = double(float(w & mask) / float(mask));
    w /= mask + 1;
  }
}

/// Three fields rounded from mask times their channels, joined field 0
/// first; the low byte is stored.
uint8_t packByteFields(const PixelConvDescriptor& d, const double (&c)[4]) {
  uint32_t w = 0;
  for (int32_t k = 0; k < 3; ++k) {
    const uint32_t field = uint32_t(roundedBitsDouble(double(d.dstMask[k]) * c[d.dstChannel[k] & 3]));
    w = k == 0 ? field : (w * (uint32_t(d.dstMask[k]) + 1)) | field;
  }
  return uint8_t(w);
}

constexpr LuminanceWriter luminanceWriterOf(PackedFieldWriter w) {
  switch (w) {
  case PackedFieldWriter::Packed16x3: return LuminanceWriter::Packed16x3;
  case PackedFieldWriter::Packed16x4: return LuminanceWriter::Packed16x4;
  case PackedFieldWriter::Packed32x4: return LuminanceWriter::Packed32x4;
  default: return LuminanceWriter::Float;
  }
}

/// float(v) / float(2^n - 1) for every n-bit v, n from 1 to 8: the unit
/// values splitPackedWord gives the fields of such masks, each the same
/// single-precision quotient.
struct UnitFieldTables {
  float values[9][256];
};

const UnitFieldTables& unitFieldTables() {
  static const UnitFieldTables tables = [] {
    UnitFieldTables t{};
    for (uint32_t n = 1; n <= 8; ++n) {
      const uint32_t mask = (1u << n) - 1;
      for (uint32_t v = 0; v <= mask; ++v)
        t.values[n][v] = float(v) / float(mask);
    }
    return t;
  }();
  return tables;
}

/// Packed words into floats by table when every field read has a mask of
/// 1 to 8 low bits, so that dividing the word by mask + 1 is shifting it
/// and each field's unit value is an entry of unitFieldTables: the values
/// splitPackedWord and the float writer give, without a division per
/// field. Returns false, converting nothing, for any other descriptor.
template <Encoding R>
bool splitFieldsIntoFloats(const PixelConvImage& source, PixelConvImage& destination, const PixelConvDescriptor& d) {
  constexpr int32_t fields = R == Encoding::Packed8x3 || R == Encoding::Packed16x3 ? 3 : 4;
  const int32_t lowest = fields == 4 && d.srcCount <= 3 ? 1 : 0;
  const int32_t count = d.dstCount;
  if (count < 1 || count > 4)
    return false;
  const UnitFieldTables& tables = unitFieldTables();
  const float* table[4] = {};
  uint32_t mask[4] = {}, shift[4] = {}, channel[4] = {};
  uint32_t bits = 0;
  for (int32_t k = fields - 1; k >= lowest; --k) {
    const uint32_t m = d.srcMask[k];
    if (m == 0 || m > 0xFF || (m & (m + 1)) != 0)
      return false;
    const uint32_t width = uint32_t(__builtin_popcount(m));
    if (bits + width > 32)
      return false;
    table[k] = tables.values[width];
    mask[k] = m;
    shift[k] = bits;
    channel[k] = d.srcChannel[k] & 3;
    bits += width;
  }
  // Each float written as one field's entry: the last field read into its
  // channel (fields are read from the highest down, so the lowest wins),
  // or the channel's default from a one-entry table read at index 0.
  static const float kDefaults[2] = {0.0f, 1.0f};
  const float* from[4];
  uint32_t fromShift[4], fromMask[4];
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t wanted = d.dstChannel[k] & 3;
    from[k] = &kDefaults[wanted == 3 ? 1 : 0];
    fromShift[k] = fromMask[k] = 0;
    for (int32_t f = fields - 1; f >= lowest; --f)
      if (channel[f] == wanted) {
        from[k] = table[f];
        fromShift[k] = shift[f];
        fromMask[k] = mask[f];
      }
  }
  const auto run = [&](auto four) {
    const int32_t stored = decltype(four)::value ? 4 : count;
    forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
      const uint32_t w = R == Encoding::Packed8x3    ? uint32_t(*in)
                         : R == Encoding::Packed32x4 ? loadElement<uint32_t>(in)
                                                     : uint32_t(loadElement<uint16_t>(in));
      for (int32_t k = 0; k < stored; ++k)
        storeElement(out + 4 * k, from[k][(w >> fromShift[k]) & fromMask[k]]);
    });
  };
  // Four floats, the common case, as a loop that unrolls.
  if (count == 4)
    run(std::true_type{});
  else
    run(std::false_type{});
  return true;
}

template <Encoding R, PackedFieldWriter W>
void convertPackedFields(const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,
                         uint8_t clamp) {
  const PixelConvDescriptor d = *static_cast<const PixelConvDescriptor*>(descriptor);
  const bool clamps = W == PackedFieldWriter::LuminanceFloat && clamp == 1;
  const bool srgb = destination.colourSpace == 1;
  if constexpr (W == PackedFieldWriter::Float)
    if (!srgb && splitFieldsIntoFloats<R>(source, destination, d))
      return;
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
    double c[4] = {0.0, 0.0, 0.0, 1.0};
    splitPackedWord<R>(in, d, c);
    if constexpr (W == PackedFieldWriter::LuminanceFloat) {
      c[0] = (c[0] + c[1]) + c[2];
      if (clamps)
        for (double& v : c)
          v = v < 0.0 ? 0.0 : std::fmin(v, 1.0);
    }
    if (srgb)
      for (int32_t k = 0; k < 3; ++k)
        c[k] = encodeSrgb(c[k]);
    if constexpr (W == PackedFieldWriter::Packed8x3)
      *out = packByteFields(d, c);
    else
      writeLuminanceTexel<luminanceWriterOf(W)>(out, d, c);
  });
}

} // namespace

void convertHalfToHalfByCopy(GlContext* context, const PixelConvImage& source, PixelConvImage& destination,
                             const void* descriptor, uint8_t clamp) {
  const PixelConvDescriptor& d = *static_cast<const PixelConvDescriptor*>(descriptor);
  // Only tight texels are copied: with a wider or negative pixel stride a
  // row of width × stride bytes would reach past the texels (or wrap).
  const bool unchanged = clamp == 0 && destination.colourSpace == 0 && d.srcCount == 1 && d.dstCount == 1 &&
                         d.dstChannel[0] == d.srcChannel[0] && source.pixelStride == 2 &&
                         destination.pixelStride == 2 && source.rowStride == destination.rowStride;
  if (!unchanged) {
    convertHalfToHalf(context, source, destination, descriptor, clamp);
    return;
  }
  if (source.width <= 0)
    return;
  const size_t rowBytes = size_t(source.width) * 2;
  forEachRow(source, destination, [rowBytes](const uint8_t* in, uint8_t* out) { std::memcpy(out, in, rowBytes); });
}

void convertRgbUnsignedByteToPacked32x4(GlContext*, const PixelConvImage& source, PixelConvImage& destination,
                                        const void* descriptor, uint8_t) {
  const PixelConvDescriptor d = *static_cast<const PixelConvDescriptor*>(descriptor);
  const int32_t count = d.srcCount >= 1 && d.srcCount <= 4 ? d.srcCount : 0;
  if (destination.colourSpace == 1) {
    walkIntoWords(source, destination, [&](const uint8_t* in) {
      double c[4] = {0.0, 0.0, 0.0, 1.0};
      for (int32_t k = count - 1; k >= 0; --k)
        c[d.srcChannel[k] & 3] = double(in[k]) * 0.00392156862745098;
      for (int32_t k = 0; k < 3; ++k)
        c[k] = encodeSrgb(c[k]);
      return packRoundedFields<4>(d, c);
    });
    return;
  }
  const bool ownCell = d.srcCount == 3 && d.srcChannel[0] == 0 && d.srcChannel[1] == 1 && d.srcChannel[2] == 2 &&
                       d.dstChannel[0] == 0 && d.dstChannel[1] == 2 && d.dstChannel[2] == 1 && d.dstChannel[3] == 0;
  if (ownCell) {
    walkIntoWords(source, destination, [](const uint8_t* in) {
      return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | 0xFF000000u;
    });
    return;
  }
  walkIntoWords(source, destination, [&](const uint8_t* in) {
    uint8_t q[4] = {0, 0, 0, 255};
    for (int32_t k = count - 1; k >= 0; --k)
      q[d.srcChannel[k] & 3] = in[k];
    return uint32_t(q[d.dstChannel[0] & 3]) << 24 | uint32_t(q[d.dstChannel[1] & 3]) << 16 |
           uint32_t(q[d.dstChannel[2] & 3]) << 8 | uint32_t(q[d.dstChannel[3] & 3]);
  });
}

#define CONVERSION_KERNEL(Name, Source, Destination, Variant_, Twin)                                                \
  void Name(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor, \
            uint8_t clamp) {                                                                                      \
    convertTexels<Encoding::Source, Encoding::Destination, Variant::Variant_>(context, source, destination,      \
                                                                               descriptor, clamp);               \
  }
#include "core/pixel/ConversionKernels.def"
#undef CONVERSION_KERNEL

#define LUMINANCE_KERNEL(Name, Component, Writer)                                                                 \
  void Name(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,       \
            uint8_t clamp) {                                                                                      \
    expandLuminance<Encoding::Component, LuminanceWriter::Writer>(source, destination, descriptor, clamp);       \
  }
#include "core/pixel/LuminanceKernels.def"
#undef LUMINANCE_KERNEL

#define PACKED_FIELD_KERNEL(Name, Reader, Writer)                                                                 \
  void Name(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,       \
            uint8_t clamp) {                                                                                      \
    convertPackedFields<Encoding::Reader, PackedFieldWriter::Writer>(source, destination, descriptor, clamp);    \
  }
#include "core/pixel/PackedFieldKernels.def"
#undef PACKED_FIELD_KERNEL

} // namespace qa::pixel
