/*
 * Converts depth values between client types and the 16-bit and float depth surfaces. Each public
 * kernel hands walkDepthUnits the unit types and a conversion function, and the walk handles
 * strides and rows. Integer pairs are converted by shifts and multiplications; floats are bounded,
 * scaled and rounded by adding a large constant. The kernels use neither the context nor the
 * descriptor nor the clamp flag, and the code keeps no state between calls.
 */
#include "core/pixel/DepthSteps.h"

#include "core/context/BitCast.h"
#include "core/resources/HalfFloat.h"

#include <cstring>

namespace qa::pixel {
namespace {

/// 1.5 × 2^23 and 1.5 × 2^52: added in single or double precision they
/// round to the nearest integer, ties to even, and leave it in the low
/// mantissa bits.
constexpr float kRoundSingle = 12582912.0f;
// The double constant is needed for 32-bit results, which do not fit in the mantissa of a float.
constexpr double kRoundDouble = 6755399441055744.0;

// memcpy permits unaligned addresses, which a cast pointer would not.
template <class T> T loadUnit(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

template <class T> void storeUnit(uint8_t* p, T value) { std::memcpy(p, &value, sizeof value); }

/// The unit walk of every depth step: In read, convert(In) stored as Out.
template <class In, class Out, class Convert>
void walkDepthUnits(const PixelConvImage& source, PixelConvImage& destination, Convert convert) {
  // Units per texel come from the destination, with at least 1 so the divisions below are defined.
  // From an 8-byte float-and-stencil texel to a 2-byte one this is 1 and inStep is 8, so the float
  // is read and the stencil passed over.
  const int64_t perTexel = destination.pixelStride / int64_t(sizeof(Out)) > 0
                               ? destination.pixelStride / int64_t(sizeof(Out))
                               : 1;
  const int64_t units = perTexel * source.width;
  const int64_t inStep = source.pixelStride / perTexel, outStep = destination.pixelStride / perTexel;
  const uint8_t* inBase = static_cast<const uint8_t*>(source.data);
  uint8_t* outBase = static_cast<uint8_t*>(destination.data);
  for (int32_t row = 0; row < source.height; ++row) {
    // The row offset is computed in 64 bits, so large images do not overflow it. A width or height
    // of zero writes nothing.
    const uint8_t* in = inBase + int64_t(row) * source.rowStride;
    uint8_t* out = outBase + int64_t(row) * destination.rowStride;
    for (int64_t u = 0; u < units; ++u)
      storeUnit<Out>(out + u * outStep, convert(loadUnit<In>(in + u * inStep)));
  }
}

/// The low bits of x + 1.5 × 2^23 in single precision.
uint32_t roundSingleLow(float x) { return floatBits(x + kRoundSingle); }

uint32_t roundDoubleLow(double x) {
  uint64_t bits;
  const double sum = x + kRoundDouble;
  std::memcpy(&bits, &sum, sizeof bits);
  return uint32_t(bits);
}

/// [0, 1] scaled by \p scale, the bounds tested as written so a NaN takes
/// the upper one.
float unsignedScaled(float f, float scale) { return 0.0f > f ? 0.0f : (f < 1.0f ? f * scale : scale); }
float signedScaled(float f, float scale) { return f < -1.0f ? -scale : (f < 1.0f ? f * scale : scale); }

// For example 0.5 scales to 32767.5, a tie that rounds to the even 32768.
uint16_t toUnorm16(float f) { return uint16_t(roundSingleLow(unsignedScaled(f, 65535.0f))); }

/// A signed client value times \p scale in double, bounded below by -1.
float signedToDepthFloat(double c, double scale) {
  // The lower bound is needed because the negative range has one more value: -128 / 127 is about
  // -1.008 and becomes -1. The largest positive value already lands on 1.
  const double d = c * scale;
  return d < -1.0 ? -1.0f : float(d);
}

// 1 / 65535, shared by the conversions from 16-bit depth to float and to half.
constexpr double kUnorm16Scale = 0.000015259021896696422;

} // namespace

// Converts to half by dropping mantissa bits, with no rounding. Values too large become infinity
// and those too small a signed zero.
uint16_t narrowFloatToHalfTruncating(float value) {
  const uint32_t bits = floatBits(value);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  // Rebiases the exponent from 127 to 15, so 1 to 30 are the normal halves. Infinity and NaN, with
  // a raw exponent of 255, arrive as 143.
  const int32_t e = int32_t((bits >> 23) & 0xFF) - 112;
  const uint32_t m = bits & 0x7FFFFFu;
  // Must precede the overflow test, which would turn NaN into infinity. NaN keeps its sign but not
  // its payload.
  if (e == 143)
    return uint16_t(sign | (m ? 0x7C01u : 0x7C00u));
  if (e > 30)
    return uint16_t(sign | 0x7C00u);
  if (e >= 1)
    return uint16_t(sign | uint32_t(e) << 10 | m >> 13);
  // Subnormal halves: the explicit leading one is shifted by 1 to 11 places before the usual 13.
  // 2^-24 has e = -9 and gives 1.
  if (e >= -10)
    return uint16_t(sign | ((m | 0x800000u) >> (1 - e)) >> 13);
  return uint16_t(sign);
}

void convertByteToDepth16(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Equals (2c + 1) × 257, so 127 reaches 65535 while 0 gives 257. Negative values clamp to 0.
  walkDepthUnits<int8_t, uint16_t>(s, d, [](int8_t c) { return uint16_t(c < 0 ? 0 : c * 514 + 257); });
}
void convertUnsignedByteToDepth16(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<uint8_t, uint16_t>(s, d, [](uint8_t c) { return uint16_t(c * 257); });
}
void convertShortToDepth16(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<int16_t, uint16_t>(s, d, [](int16_t c) { return uint16_t(c < 0 ? 0 : c * 2 + 1); });
}
void convertIntToDepth16(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // A non-negative value has 31 bits, so a shift by 15 leaves 16: 0x7FFFFFFF gives 0xFFFF.
  walkDepthUnits<int32_t, uint16_t>(s, d, [](int32_t c) { return uint16_t(c < 0 ? 0 : c >> 15); });
}
void convertUnsignedIntToDepth16(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<uint32_t, uint16_t>(s, d, [](uint32_t c) { return uint16_t(c >> 16); });
}
void convertHalfFloatToDepth16(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<uint16_t, uint16_t>(s, d, [](uint16_t h) { return toUnorm16(halfToFloat(h)); });
}
void convertFloatToUnorm16(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Serves both directions: float client data into a 16-bit surface, and a float surface into
  // unsigned short client data.
  walkDepthUnits<float, uint16_t>(s, d, toUnorm16);
}

void convertByteToDepthFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // The scale is 1 / 127; the short and int versions use 1 / 32767 and 1 / 2147483647 in the same
  // way.
  walkDepthUnits<int8_t, float>(s, d, [](int8_t c) { return signedToDepthFloat(c, 0.007874015748031496); });
}
void convertUnsignedByteToDepthFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*,
                                     uint8_t) {
  walkDepthUnits<uint8_t, float>(s, d, [](uint8_t c) { return float(c * 0.00392156862745098); });
}
void convertShortToDepthFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<int16_t, float>(s, d, [](int16_t c) { return signedToDepthFloat(c, 0.00003051850947599719); });
}
void convertUnorm16ToFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<uint16_t, float>(s, d, [](uint16_t c) { return float(c * kUnorm16Scale); });
}
void convertIntToDepthFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<int32_t, float>(s, d, [](int32_t c) { return signedToDepthFloat(c, 4.656612875245797e-10); });
}
void convertUnsignedIntToDepthFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // The full scale is 4294965000, so 0xFFFFFFFF lands just above 1.
  walkDepthUnits<uint32_t, float>(s, d, [](uint32_t c) { return float(double(c) * 2.3283076812034557e-10); });
}
void convertHalfFloatToDepthFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // No clamping takes place, so values outside 0 to 1 reach the float surface.
  walkDepthUnits<uint16_t, float>(s, d, halfToFloat);
}

void convertDepth16ToByte(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Keeps the top 7 bits, which leaves the signed byte non-negative: 0xFFFF gives 127.
  walkDepthUnits<uint16_t, uint8_t>(s, d, [](uint16_t v) { return uint8_t(v >> 9); });
}
void convertDepth16ToUnsignedByte(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<uint16_t, uint8_t>(s, d, [](uint16_t v) { return uint8_t(v >> 8); });
}
void convertDepth16ToShort(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<uint16_t, uint16_t>(s, d, [](uint16_t v) { return uint16_t(v >> 1); });
}
void convertDepth16ToInt(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Multiplying by 65537 repeats the 16 bits in both halves of the word, so 0xFFFF becomes
  // 0xFFFFFFFF and, halved, 0x7FFFFFFF.
  walkDepthUnits<uint16_t, uint32_t>(s, d, [](uint16_t v) { return (uint32_t(v) * 65537u) >> 1; });
}
void convertDepth16ToUnsignedInt(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<uint16_t, uint32_t>(s, d, [](uint16_t v) { return uint32_t(v) * 65537u; });
}
void convertDepth16ToHalfFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<uint16_t, uint16_t>(
      s, d, [](uint16_t v) { return narrowFloatToHalfTruncating(float(v * kUnorm16Scale)); });
}

void convertDepthFloatToByte(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Negative depths are kept here: -1.0 scales to -127 and is stored as 0x81.
  walkDepthUnits<float, uint8_t>(s, d, [](float f) { return uint8_t(roundSingleLow(signedScaled(f, 127.0f))); });
}
void convertDepthFloatToUnsignedByte(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*,
                                     uint8_t) {
  walkDepthUnits<float, uint8_t>(s, d,
                                 [](float f) { return uint8_t(roundSingleLow(unsignedScaled(f, 255.0f))); });
}
void convertDepthFloatToShort(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<float, uint16_t>(s, d,
                                  [](float f) { return uint16_t(roundSingleLow(signedScaled(f, 32767.0f))); });
}
void convertDepthFloatToInt(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<float, uint32_t>(s, d, [](float f) {
    // The scale 2147483647 has no exact float, so the work is done in double. NaN fails both tests
    // and gives the maximum.
    const double x = f < -1.0f ? -2147483647.0 : (f < 1.0f ? double(f) * 2147483647.0 : 2147483647.0);
    return roundDoubleLow(x);
  });
}
void convertDepthFloatToUnsignedInt(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  walkDepthUnits<float, uint32_t>(s, d, [](float f) {
    // Uses the same full scale as convertUnsignedIntToDepthFloat, so 1.0 gives 4294965000, or
    // 0xFFFFF708, and not 0xFFFFFFFF.
    const double x = 0.0f > f ? 0.0 : (f < 1.0f ? double(f) * 4294965000.0 : 4294965000.0);
    return roundDoubleLow(x);
  });
}
void convertDepthFloatToHalfFloat(GlContext*, const PixelConvImage& s, PixelConvImage& d, const void*, uint8_t) {
  // Depths are not bounded first: 2.0 is stored as 0x4000.
  walkDepthUnits<float, uint16_t>(s, d, narrowFloatToHalfTruncating);
}

} // namespace qa::pixel
