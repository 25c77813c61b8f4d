#include "core/pixel/IntegerRepackKernels.h"

#include <cstring>

namespace qa::pixel {
namespace {

using E = IntegerEncoding;

constexpr bool isPackedWord(E e) { return e >= E::Packed8x3; }
constexpr bool isSignedComponent(E e) { return e == E::S8 || e == E::S16 || e == E::S32; }

/// Bytes of one component or packed word.
constexpr int32_t bytesOf(E e) {
  switch (e) {
  case E::S8:
  case E::U8:
  case E::Packed8x3: return 1;
  case E::S16:
  case E::U16:
  case E::Packed16x3:
  case E::Packed16x4: return 2;
  default: return 4;
  }
}

/// The range of a plain destination component. Every channel value fits an
/// int64_t exactly, so one signed comparison gives the result the source's
/// own signedness would.
constexpr int64_t lowestOf(E e) {
  switch (e) {
  case E::S8: return -128;
  case E::S16: return -32768;
  case E::S32: return -2147483648LL;
  default: return 0;
  }
}

constexpr int64_t highestOf(E e) {
  switch (e) {
  case E::S8: return 127;
  case E::U8: return 255;
  case E::S16: return 32767;
  case E::U16: return 65535;
  case E::S32: return 2147483647;
  default: return 4294967295LL;
  }
}

/// The element at \p p, sign-extended for a signed encoding and
/// zero-extended otherwise.
template <E Enc> [[gnu::always_inline]] inline int64_t loadValue(const uint8_t* p) {
  if constexpr (bytesOf(Enc) == 1) {
    return isSignedComponent(Enc) ? int64_t(int8_t(*p)) : int64_t(*p);
  } else if constexpr (bytesOf(Enc) == 2) {
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return isSignedComponent(Enc) ? int64_t(int16_t(v)) : int64_t(v);
  } else {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return isSignedComponent(Enc) ? int64_t(int32_t(v)) : int64_t(v);
  }
}

/// The low bytes of \p value as an element of \p Enc at \p p.
template <E Enc> [[gnu::always_inline]] inline void storeValue(uint8_t* p, int64_t value) {
  if constexpr (bytesOf(Enc) == 1) {
    *p = uint8_t(value);
  } else if constexpr (bytesOf(Enc) == 2) {
    const uint16_t v = uint16_t(value);
    std::memcpy(p, &v, sizeof v);
  } else {
    const uint32_t v = uint32_t(value);
    std::memcpy(p, &v, sizeof v);
  }
}

constexpr int32_t fieldCountOf(E e) { return e == E::Packed8x3 || e == E::Packed16x3 ? 3 : 4; }

template <E S>
[[gnu::always_inline]] inline void readTexel(const uint8_t* texel, const PixelConvDescriptor& d, int64_t (&c)[4]) {
  if constexpr (isPackedWord(S)) {
    uint64_t word = uint64_t(loadValue<S>(texel));
    for (int32_t k = d.srcCount - 1; k >= 1; --k) {
      c[d.srcChannel[k] & 3] = int64_t(word & d.srcMask[k]);
      word /= uint64_t(d.srcMask[k]) + 1;
    }
    c[d.srcChannel[0] & 3] = int64_t(word & d.srcMask[0]);
  } else {
    constexpr int32_t size = bytesOf(S);
    for (int32_t k = d.srcCount - 1; k >= 0; --k)
      c[d.srcChannel[k] & 3] = loadValue<S>(texel + k * size);
  }
}

[[gnu::always_inline]] inline int64_t saturate(int64_t v, int64_t lowest, int64_t highest) {
  return v < lowest ? lowest : v > highest ? highest : v;
}

template <E D>
[[gnu::always_inline]] inline void writeTexel(uint8_t* texel, const PixelConvDescriptor& d, const int64_t (&c)[4]) {
  if constexpr (isPackedWord(D)) {
    const int32_t fields = d.dstCount == 4 ? 4 : 3;
    uint64_t word = uint64_t(saturate(c[d.dstChannel[0] & 3], 0, d.dstMask[0]));
    for (int32_t k = 1; k < fields; ++k)
      word = word * (uint64_t(d.dstMask[k]) + 1) | uint64_t(saturate(c[d.dstChannel[k] & 3], 0, d.dstMask[k]));
    storeValue<D>(texel, int64_t(word));
  } else {
    constexpr int32_t size = bytesOf(D);
    for (int32_t k = d.dstCount - 1; k >= 0; --k)
      storeValue<D>(texel + k * size, saturate(c[d.dstChannel[k] & 3], lowestOf(D), highestOf(D)));
  }
}

template <E S, E D>
void repackRows(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,
                uint8_t) {
  // A local copy: stores through the destination bytes could alias the
  // descriptor, which would otherwise be read again for every texel.
  PixelConvDescriptor d = *static_cast<const PixelConvDescriptor*>(descriptor);
  if (d.srcCount < 1 || d.srcCount > 4 || d.dstCount < 1 || d.dstCount > 4)
    return;
  if constexpr (isPackedWord(S))
    d.srcCount = uint16_t(fieldCountOf(S) < d.srcCount ? fieldCountOf(S) : d.srcCount);
  const int32_t width = source.width, height = source.height;
  const int64_t inStep = source.pixelStride, outStep = destination.pixelStride;
  const uint8_t* inRow = static_cast<const uint8_t*>(source.data);
  uint8_t* outRow = static_cast<uint8_t*>(destination.data);
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* in = inRow;
    uint8_t* out = outRow;
    for (int32_t x = 0; x < width; ++x) {
      int64_t c[4] = {0, 0, 0, 1};
      readTexel<S>(in, d, c);
      writeTexel<D>(out, d, c);
      in += inStep;
      out += outStep;
    }
    inRow += source.rowStride;
    outRow += destination.rowStride;
  }
}

} // namespace

#define REPACK_KERNEL(Name, Source, Destination)                                                                  \
  void Name(GlContext* context, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor, \
            uint8_t clamp) {                                                                                      \
    repackRows<E::Source, E::Destination>(context, source, destination, descriptor, clamp);                      \
  }
#include "core/pixel/IntegerRepackKernels.def"
#undef REPACK_KERNEL

} // namespace qa::pixel
