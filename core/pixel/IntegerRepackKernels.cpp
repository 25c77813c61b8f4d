#include "core/pixel/IntegerRepackKernels.h"

#include "core/pixel/TexelWalk.h"

#include <cstring>
#include <type_traits>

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

/// The arithmetic of a source encoding: its values, compared in its own
/// signedness.
template <E S> using ValueOf = std::conditional_t<isSignedComponent(S), int32_t, uint32_t>;

/// The destination's range met with the source's, in the source's
/// arithmetic: saturating into it is saturating into the destination's.
template <E S, E D> constexpr ValueOf<S> lowerBound() {
  return ValueOf<S>(lowestOf(D) > lowestOf(S) ? lowestOf(D) : lowestOf(S));
}
template <E S, E D> constexpr ValueOf<S> upperBound() {
  return ValueOf<S>(highestOf(D) < highestOf(S) ? highestOf(D) : highestOf(S));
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

/// A packed source word split into the channels from its least
/// significant field up, field 0 last.
template <E S>
[[gnu::always_inline]] inline void readWord(const uint8_t* texel, const PixelConvDescriptor& d, int64_t (&c)[4]) {
  uint64_t word = uint64_t(loadValue<S>(texel));
  for (int32_t k = d.srcCount - 1; k >= 1; --k) {
    c[d.srcChannel[k] & 3] = int64_t(word & d.srcMask[k]);
    word /= uint64_t(d.srcMask[k]) + 1;
  }
  c[d.srcChannel[0] & 3] = int64_t(word & d.srcMask[0]);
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

/// Plain sources, seen from the destination: for each destination
/// component or field, the source component that reaches it through the
/// channels (the lowest one of a shared channel, which is read last), or
/// -1 with the channel's default.
struct PlainRoute {
  int32_t count;
  int32_t from[4];
  int64_t fallback[4];
  /// Every destination slot k takes source component k.
  bool identity;
};

PlainRoute plainRouteOf(const PixelConvDescriptor& d, int32_t destinationCount) {
  PlainRoute route{destinationCount, {}, {}, true};
  for (int32_t k = 0; k < destinationCount; ++k) {
    const uint32_t channel = d.dstChannel[k] & 3;
    int32_t from = -1;
    for (int32_t j = d.srcCount - 1; j >= 0; --j)
      if ((d.srcChannel[j] & 3) == channel)
        from = j;
    route.from[k] = from;
    route.fallback[k] = channel == 3 ? 1 : 0;
    route.identity = route.identity && from == k;
  }
  return route;
}

/// Plain components into plain components along the route; N is the
/// destination count when the caller knows it, 0 otherwise.
template <E S, E D, int32_t N>
void repackPlainTexels(const PixelConvImage& source, PixelConvImage& destination, const PlainRoute& route) {
  constexpr int32_t inSize = bytesOf(S), outSize = bytesOf(D);
  const int32_t count = N ? N : route.count;
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
    for (int32_t k = 0; k < count; ++k) {
      const int64_t v = route.from[k] >= 0 ? loadValue<S>(in + route.from[k] * inSize) : route.fallback[k];
      storeValue<D>(out + k * outSize, saturate(v, lowestOf(D), highestOf(D)));
    }
  });
}

/// Texels whose components run in the same order on both sides with no
/// gaps: every row is one run of elements.
template <E S, E D>
void repackTightRows(const PixelConvImage& source, PixelConvImage& destination, int32_t count) {
  constexpr int32_t inSize = bytesOf(S), outSize = bytesOf(D);
  const int64_t elements = int64_t(source.width) * count;
  forEachRow(source, destination, [&](const uint8_t* in, uint8_t* out) {
    for (int64_t i = 0; i < elements; ++i) {
      const ValueOf<S> v = ValueOf<S>(loadValue<S>(in + i * inSize));
      constexpr ValueOf<S> lo = lowerBound<S, D>(), hi = upperBound<S, D>();
      storeValue<D>(out + i * outSize, int64_t(v < lo ? lo : v > hi ? hi : v));
    }
  });
}

template <class T> using RepackLanes __attribute__((vector_size(16))) = T;

/// Four tight texels of four 32-bit components into four packed words,
/// bounded and joined as the one-texel path does: the texels are turned
/// into one vector per component, so each field (field k from component
/// from[k]) is bounded and shifted four words at a time.
template <E S, E D>
[[gnu::always_inline]] inline void joinFourTexelsOfWords(const uint8_t* in, uint8_t* out, const int32_t (&from)[4],
                                                        const ValueOf<S> (&mask)[4], const uint32_t (&shift)[4]) {
  using V = ValueOf<S>;
  using Lanes = RepackLanes<V>;
  using Words = RepackLanes<uint32_t>;
  Lanes t[4];
  std::memcpy(t, in, sizeof t);
  const Lanes low01 = __builtin_shufflevector(t[0], t[1], 0, 4, 1, 5);
  const Lanes high01 = __builtin_shufflevector(t[0], t[1], 2, 6, 3, 7);
  const Lanes low23 = __builtin_shufflevector(t[2], t[3], 0, 4, 1, 5);
  const Lanes high23 = __builtin_shufflevector(t[2], t[3], 2, 6, 3, 7);
  const Lanes component[4] = {
      __builtin_shufflevector(low01, low23, 0, 1, 4, 5), __builtin_shufflevector(low01, low23, 2, 3, 6, 7),
      __builtin_shufflevector(high01, high23, 0, 1, 4, 5), __builtin_shufflevector(high01, high23, 2, 3, 6, 7)};
  const Lanes zero = {};
  Words word = {};
  for (int32_t k = 0; k < 4; ++k) {
    Lanes v = component[from[k] & 3];
    if constexpr (isSignedComponent(S))
      v = v < zero ? zero : v;
    const Lanes bound = zero + mask[k];
    v = v > bound ? bound : v;
    word |= Words(v) << shift[k];
  }
  for (int32_t k = 0; k < 4; ++k)
    storeValue<D>(out + k * bytesOf(D), int64_t(word[k]));
}

/// Plain components into a packed word along the route: each field
/// saturated to its mask and shifted into place, field 0 the highest.
template <E S, E D, int32_t Fields>
void repackPlainToWords(const PixelConvImage& source, PixelConvImage& destination, const PlainRoute& route,
                        const PixelConvDescriptor& d) {
  using V = ValueOf<S>;
  constexpr int32_t inSize = bytesOf(S);
  // A field without a source component reads its default from a texel of
  // defaults, so every field is one load.
  uint8_t defaults[4 * inSize];
  bool fromSource[4] = {};
  int64_t offset[4] = {};
  V mask[4] = {};
  uint32_t shift[4] = {};
  uint32_t bits = 0;
  for (int32_t k = Fields - 1; k >= 0; --k) {
    mask[k] = V(d.dstMask[k]);
    shift[k] = bits;
    for (uint32_t m = d.dstMask[k]; m; m >>= 1)
      ++bits;
    fromSource[k] = route.from[k] >= 0;
    offset[k] = fromSource[k] ? int64_t(route.from[k]) * inSize : int64_t(k) * inSize;
    storeValue<S>(defaults + k * inSize, route.fallback[k]);
  }
  auto field = [&](V v, int32_t k) {
    const V low = isSignedComponent(S) && v < V(0) ? V(0) : v;
    return uint32_t(low > mask[k] ? mask[k] : low) << shift[k];
  };
  const int32_t texelBytes = d.srcCount * inSize;
  bool tight = source.pixelStride == texelBytes && destination.pixelStride == bytesOf(D);
  for (int32_t k = 0; k < Fields; ++k)
    tight = tight && fromSource[k];
  if (tight) {
    // Every field reads a component of tight texels: a row is a run of
    // whole texels, which can be taken several at a time.
    const int32_t width = source.width;
    forEachRow(source, destination, [&](const uint8_t* in, uint8_t* out) {
      int32_t x = 0;
      if constexpr (Fields == 4 && inSize == 4)
        if (texelBytes == 16)
          for (; x + 4 <= width; x += 4)
            joinFourTexelsOfWords<S, D>(in + int64_t(x) * 16, out + int64_t(x) * bytesOf(D), route.from, mask,
                                        shift);
      for (; x < width; ++x) {
        const uint8_t* texel = in + int64_t(x) * texelBytes;
        uint32_t word = 0;
        for (int32_t k = 0; k < Fields; ++k)
          word |= field(V(loadValue<S>(texel + offset[k])), k);
        storeValue<D>(out + int64_t(x) * bytesOf(D), int64_t(word));
      }
    });
    return;
  }
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
    uint32_t word = 0;
    for (int32_t k = 0; k < Fields; ++k)
      word |= field(V(loadValue<S>((fromSource[k] ? in : defaults) + offset[k])), k);
    storeValue<D>(out, int64_t(word));
  });
}

/// The per-texel scheme with the channels, for packed sources.
template <E S, E D>
void repackThroughChannels(const PixelConvImage& source, PixelConvImage& destination, const PixelConvDescriptor& d) {
  forEachTexel(source, destination, [&](const uint8_t* in, uint8_t* out) {
    int64_t c[4] = {0, 0, 0, 1};
    readWord<S>(in, d, c);
    writeTexel<D>(out, d, c);
  });
}

template <E S, E D>
void repackRows(GlContext*, const PixelConvImage& source, PixelConvImage& destination, const void* descriptor,
                uint8_t) {
  // A local copy: stores through the destination bytes could alias the
  // descriptor, which would otherwise be read again for every texel.
  PixelConvDescriptor d = *static_cast<const PixelConvDescriptor*>(descriptor);
  if (d.srcCount < 1 || d.srcCount > 4 || d.dstCount < 1 || d.dstCount > 4)
    return;
  if constexpr (isPackedWord(S)) {
    d.srcCount = uint16_t(fieldCountOf(S) < d.srcCount ? fieldCountOf(S) : d.srcCount);
    repackThroughChannels<S, D>(source, destination, d);
  } else if constexpr (isPackedWord(D)) {
    constexpr int32_t fields = fieldCountOf(D);
    // Masks are all-ones values, so joining by shifts is joining by
    // multiplications by mask + 1.
    const int32_t joined = fields == 4 && d.dstCount == 4 ? 4 : 3;
    const PlainRoute route = plainRouteOf(d, joined);
    if (joined == 4)
      repackPlainToWords<S, D, 4>(source, destination, route, d);
    else
      repackPlainToWords<S, D, 3>(source, destination, route, d);
  } else {
    const PlainRoute route = plainRouteOf(d, d.dstCount);
    if (route.identity && d.srcCount == d.dstCount && source.pixelStride == d.srcCount * bytesOf(S) &&
        destination.pixelStride == d.dstCount * bytesOf(D))
      repackTightRows<S, D>(source, destination, d.dstCount);
    else if (d.dstCount == 4)
      repackPlainTexels<S, D, 4>(source, destination, route);
    else
      repackPlainTexels<S, D, 0>(source, destination, route);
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
