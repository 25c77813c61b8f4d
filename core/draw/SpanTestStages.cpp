// The fragment-test span stages: the alpha test, the stencil test with its
// operations and the depth test with its write, fused into one stage per
// combination and walked once over the live chain. Failing fragments are
// unlinked; the stencil and depth attachments change in place through
// their CPU mappings.
#include "core/draw/SpanPipeline.h"

#include "core/context/BitCast.h"
#include "core/context/GlContext.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/FramebufferRendering.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/pixel/RowCopy.h"

#include <GL/glcorearb.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qa {
namespace {

constexpr float kRoundingMagic = 12582912.0f;            // 1.5 x 2^23
constexpr double kWideRoundingMagic = 6755399441055744.0; // 1.5 x 2^52

/// Rounds to the nearest integer, ties to even, by the magic addition;
/// the low bits of the sum hold the integer.
uint32_t roundedBits(float value) { return floatBits(value + kRoundingMagic); }

/// The comparison functions' codes (GL_NEVER to GL_ALWAYS, less
/// GL_NEVER) are bit sets: bit 0 passes a < b, bit 1 a == b, bit 2 a > b.
/// For integers exactly one holds, so one shift tests any function.
bool compare(uint32_t function, uint32_t a, uint32_t b) {
  // 0 for a < b, 1 for a == b, 2 for a > b, without branches.
  const uint32_t relation = uint32_t(a > b) + uint32_t(a >= b);
  return function > 7 || ((function >> relation) & 1u) != 0;
}

/// Floats compare as written: a NaN fails every relation but inequality.
bool compare(uint32_t function, float a, float b) {
  switch (function) {
  case 0: return false;
  case 1: return a < b;
  case 2: return a == b;
  case 3: return a <= b;
  case 4: return a > b;
  case 5: return a != b;
  case 6: return a >= b;
  default: return true;
  }
}

uint32_t stencilOperationCode(GLenum op) {
  switch (op) {
  case GL_ZERO: return 0;
  case GL_KEEP: return 1;
  case GL_REPLACE: return 2;
  case GL_INCR: return 3;
  case GL_DECR: return 4;
  case GL_INVERT: return 5;
  case GL_INCR_WRAP: return 6;
  case GL_DECR_WRAP: return 7;
  default: return 1;
  }
}

/// A depth or stencil attachment as the stages address it, linear or
/// tiled; offsets in 64 bits. A tiled plane keeps one stretch of a row in
/// a window: loads and stores inside it touch the window, and a stretch
/// moves in and out of the surface as one span, so the fragments along a
/// row cost one tiled copy a window instead of one per access.
struct TestPlane {
  static constexpr uint32_t kWindowBytes = 256;

  uint8_t* base = nullptr;
  int64_t pitch = 0;
  uint32_t pixelBytes = 0;
  uint8_t tiling = kMappedLinear;
  /// Off when another plane of the stage shares this memory, so that no
  /// two windows hold the same bytes.
  bool windowed = true;
  int64_t windowRow = -1;
  int64_t windowStart = 0;
  int64_t windowBytes = 0;
  bool windowDirty = false;
  uint8_t window[kWindowBytes];

  void load(const SpanState& span, uint32_t k, void* out, uint32_t bytes) {
    const int64_t byteX = int64_t(span.x[k]) * pixelBytes;
    if (tiling == kMappedLinear)
      std::memcpy(out, base + int64_t(span.y[k]) * pitch + byteX, bytes);
    else if (!windowed)
      copySurfaceSpan(base, pitch, tiling, span.y[k], byteX, bytes, static_cast<uint8_t*>(out), false);
    else
      std::memcpy(out, windowAt(span.y[k], byteX, bytes), bytes);
  }
  void store(const SpanState& span, uint32_t k, const void* in, uint32_t bytes) {
    const int64_t byteX = int64_t(span.x[k]) * pixelBytes;
    if (tiling == kMappedLinear) {
      std::memcpy(base + int64_t(span.y[k]) * pitch + byteX, in, bytes);
      return;
    }
    if (!windowed) {
      copySurfaceSpan(base, pitch, tiling, span.y[k], byteX, bytes, static_cast<uint8_t*>(const_cast<void*>(in)), true);
      return;
    }
    std::memcpy(windowAt(span.y[k], byteX, bytes), in, bytes);
    windowDirty = true;
  }
  /// Writes the window back; the stage calls it after its last access.
  void flush() {
    if (windowDirty)
      copySurfaceSpan(base, pitch, tiling, windowRow, windowStart, windowBytes, window, true);
    windowDirty = false;
  }

private:
  /// The window's bytes for [byteX, byteX + bytes) of \p row, moving the
  /// window there first when they are outside it.
  uint8_t* windowAt(int64_t row, int64_t byteX, uint32_t bytes) {
    if (row != windowRow || byteX < windowStart || byteX + bytes > windowStart + windowBytes) {
      flush();
      const int64_t rest = pitch - byteX;
      windowBytes = rest < int64_t(kWindowBytes) ? rest : int64_t(kWindowBytes);
      if (windowBytes < int64_t(bytes))
        windowBytes = bytes;
      windowRow = row;
      windowStart = byteX;
      copySurfaceSpan(base, pitch, tiling, row, byteX, windowBytes, window, false);
    }
    return window + (byteX - windowStart);
  }
};

/// The plane of a slot when it is mapped with pixels of at least
/// \p leastBytes (a narrower pixel cannot hold the family's word).
TestPlane planeOf(GlContext& ctx, int32_t slot, uint32_t leastBytes) {
  TestPlane plane;
  if (!ctx.drawFramebuffer)
    return plane;
  const RenderSurface* surface = ctx.drawFramebuffer->state.slots[slot];
  if (!surface || !surface->mappedPointer || !surface->format)
    return plane;
  const uint32_t bytes = (uint32_t(surface->format->bitsPerPixel) + 7) / 8;
  if (bytes < leastBytes)
    return plane;
  plane.base = static_cast<uint8_t*>(surface->mappedPointer);
  plane.pitch = int32_t(surface->mappedPitch);
  plane.pixelBytes = bytes;
  plane.tiling = surface->mappedTiling;
  return plane;
}

/// What a stage reads of the stencil state, once per call.
struct StencilSetup {
  uint32_t function;
  uint32_t reference, valueMask, writeMask, maximum;
  uint32_t onFail, onDepthFail, onPass;
};

StencilSetup stencilSetupOf(GlContext& ctx) {
  // The fragments of this path are front-facing.
  const bool twoSide = (ctx.raster.enables & CapStencilTestTwoSide) != 0;
  const StencilRecord& face = ctx.raster.stencil[twoSide ? 0 : 2];
  StencilSetup s;
  s.maximum = framebufferDrawFacts(&ctx).maxStencilValue;
  s.function = face.func - GL_NEVER;
  const uint32_t reference = face.ref < 0 ? 0u : uint32_t(face.ref);
  s.reference = (reference >= s.maximum ? s.maximum : reference) & 0xFF;
  s.valueMask = face.valueMask & s.maximum & 0xFF;
  s.writeMask = face.writeMask & s.maximum & 0xFF;
  s.onFail = stencilOperationCode(face.fail);
  s.onDepthFail = stencilOperationCode(face.depthFail);
  s.onPass = stencilOperationCode(face.depthPass);
  return s;
}

uint32_t applyStencilOperation(uint32_t op, uint32_t h, const StencilSetup& s) {
  const uint32_t w = s.writeMask;
  switch (op) {
  case 0: return h & ~w;
  case 2: return (h & ~w) | (s.reference & w);
  case 3: return h < s.maximum ? (((h + 1) & w) | (h & ~w)) : h;
  case 4: return h != 0 ? (((h - 1) & w) | (h & ~w)) : 0;
  case 5: return h ^ w;
  case 6: return ((h + 1) & w) | (h & ~w);
  case 7: return ((h - 1) & w) | (h & ~w);
  default: return h;
  }
}

/// How each family stores, quantises and compares depth.
template <SpanDepthFamily Family> struct DepthWord;

template <> struct DepthWord<SpanDepthFamily::Generic> {
  using Word = uint16_t;
  using Quantised = uint16_t;
  static Quantised quantise(float z) { return uint16_t(roundedBits(z)); }
  static bool passes(uint32_t function, Quantised q, Word stored) { return compare(function, uint32_t(q), uint32_t(stored)); }
  static Word stored(Quantised q, float) { return q; }
};

template <> struct DepthWord<SpanDepthFamily::Depth24> {
  using Word = uint32_t;
  using Quantised = uint32_t;
  static Quantised quantise(float z) {
    uint64_t bits;
    const double sum = double(z) + kWideRoundingMagic;
    std::memcpy(&bits, &sum, sizeof bits);
    return uint32_t(bits) & 0xFFFFFFu;
  }
  // The whole word compares: stored upper bits make it larger than any
  // fragment; a write clears them.
  static bool passes(uint32_t function, Quantised q, Word stored) { return compare(function, q, stored); }
  static Word stored(Quantised q, float) { return q; }
};

template <> struct DepthWord<SpanDepthFamily::Depth32f> {
  using Word = float;
  using Quantised = float;
  static Quantised quantise(float z) { return z; }
  static bool passes(uint32_t function, Quantised q, Word stored) { return compare(function, q, stored); }
  static Word stored(Quantised, float z) { return z; }
};

/// \p z within [lo, hi]; a NaN fails both comparisons and takes hi.
float clampedDepth(float z, float lo, float hi) {
  const float below = z < hi ? z : hi;
  return lo > z ? lo : below;
}

/// The depth test of one fragment against the word at \p pixel, with the
/// write when \p Write: the steps of testStage's depth test.
template <SpanDepthFamily Family, bool Write>
bool depthTestAt(uint8_t* pixel, float z, uint32_t function, float lo, float hi) {
  using Depth = DepthWord<Family>;
  const float zc = clampedDepth(z, lo, hi);
  const typename Depth::Quantised q = Depth::quantise(zc);
  typename Depth::Word storedDepth;
  std::memcpy(&storedDepth, pixel, sizeof storedDepth);
  if (!Depth::passes(function, q, storedDepth))
    return false;
  if constexpr (Write) {
    const typename Depth::Word written = Depth::stored(q, zc);
    std::memcpy(pixel, &written, sizeof written);
  }
  return true;
}

#if defined(__SSE2__)
/// The 24-bit family's depth test of four fragments in the lanes, the
/// steps of depthTestAt in each: the clamp (minps gives hi for a NaN, as
/// the scalar comparison does), the 1.5 x 2^52 rounding in double
/// precision, the whole stored words compared as unsigned integers and,
/// with \p Write, the passing lanes' words replaced. Returns the passing
/// lanes as bits 0 to 3.
struct Depth24Lanes {
  __m128 lo, hi;
  __m128d magic;
  __m128i low24, bias, passLess, passEqual, passGreater;

  Depth24Lanes(uint32_t function, float low, float high)
      : lo(_mm_set1_ps(low)), hi(_mm_set1_ps(high)), magic(_mm_set1_pd(kWideRoundingMagic)),
        low24(_mm_set1_epi32(0xFFFFFF)), bias(_mm_set1_epi32(int32_t(0x80000000u))),
        passLess(relationMask(function, 1)), passEqual(relationMask(function, 2)),
        passGreater(relationMask(function, 4)) {}

  /// Every lane set when \p function passes the relation of \p bit.
  static __m128i relationMask(uint32_t function, uint32_t bit) {
    return _mm_set1_epi32(function > 7 || (function & bit) != 0 ? -1 : 0);
  }

  template <bool Write> uint32_t test(const float* depth, uint8_t* words) const {
    const __m128 z = _mm_loadu_ps(depth);
    const __m128 below = _mm_min_ps(z, hi);
    const __m128 under = _mm_cmplt_ps(z, lo);
    const __m128 zc = _mm_or_ps(_mm_and_ps(under, lo), _mm_andnot_ps(under, below));
    const __m128d low = _mm_add_pd(_mm_cvtps_pd(zc), magic);
    const __m128d high = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(zc, zc)), magic);
    const __m128i q = _mm_and_si128(
        _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(low), _mm_castpd_ps(high), _MM_SHUFFLE(2, 0, 2, 0))), low24);
    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
    const __m128i qs = _mm_xor_si128(q, bias), ss = _mm_xor_si128(stored, bias);
    const __m128i less = _mm_and_si128(_mm_cmplt_epi32(qs, ss), passLess);
    const __m128i equal = _mm_and_si128(_mm_cmpeq_epi32(q, stored), passEqual);
    const __m128i pass = _mm_or_si128(_mm_or_si128(less, equal), _mm_and_si128(_mm_cmpgt_epi32(qs, ss), passGreater));
    if constexpr (Write) {
      const __m128i written = _mm_or_si128(_mm_and_si128(pass, q), _mm_andnot_si128(pass, stored));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(words), written);
    }
    return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(pass)));
  }
};
#endif

/// Tests the \p n fragments k, k + 1, ... of a run against their words at
/// \p pixels, \p pixelBytes apart, and links the passing ones after
/// \p last. The chain is straight, so four that all pass need only the
/// first link.
template <SpanDepthFamily Family, bool Write>
void depthTestRun(SpanState& span, uint32_t k, uint32_t n, uint8_t* pixels, uint32_t pixelBytes, uint32_t function,
                  float lo, float hi, uint32_t& last) {
  uint32_t i = 0;
#if defined(__SSE2__)
  if constexpr (Family == SpanDepthFamily::Depth24)
    if (pixelBytes == 4 && n >= 4) {
      const Depth24Lanes lanes(function, lo, hi);
      for (; i + 4 <= n; i += 4, k += 4) {
        const uint32_t passed = lanes.test<Write>(span.depth + k, pixels + 4 * i);
        if (passed == 0xF) {
          span.next[last] = uint16_t(k);
          last = k + 3;
          continue;
        }
        for (uint32_t j = 0; j < 4; ++j)
          if (passed & (1u << j)) {
            span.next[last] = uint16_t(k + j);
            last = k + j;
          }
      }
    }
#endif
  for (; i < n; ++i, ++k)
    if (depthTestAt<Family, Write>(pixels + size_t(i) * pixelBytes, span.depth[k], function, lo, hi)) {
      span.next[last] = uint16_t(k);
      last = k;
    }
}

/// The depth test alone as the first stage of a batch, whose chain is
/// then straight (fragment k links to k + 1), a run at a time: fragments
/// k, k + 1, ... on consecutive columns of one row are tested in order
/// against their words, in place on a linear plane; a tiled one's span
/// moves out of the surface as one copy and back when the test writes. A
/// run's pixels are all different, and runs go in batch order, so each
/// fragment sees what the earlier ones stored.
template <SpanDepthFamily Family, bool Write>
void depthTestFirstInRuns(SpanState& span, const TestPlane& plane, uint32_t function, float lo, float hi) {
  constexpr uint32_t kRunBytes = 2048;
  uint8_t copy[kRunBytes];
  const bool linear = plane.tiling == kMappedLinear;
  const uint32_t pixelBytes = plane.pixelBytes;
  const uint32_t limit = kRunBytes / pixelBytes;
  const uint32_t count = span.pixelCount;
  uint32_t last = 0;
  for (uint32_t k = 1; k <= count;) {
    const int32_t y = span.y[k], x = span.x[k];
    const uint32_t most = count - k + 1 < limit ? count - k + 1 : limit;
    uint32_t n = 1;
    while (n < most && span.y[k + n] == y && span.x[k + n] == x + int32_t(n))
      ++n;
    const int64_t byteX = int64_t(x) * pixelBytes, bytes = int64_t(n) * pixelBytes;
    uint8_t* const pixels = linear ? plane.base + int64_t(y) * plane.pitch + byteX : copy;
    if (!linear)
      copySurfaceSpan(plane.base, plane.pitch, plane.tiling, y, byteX, bytes, copy, false);
    depthTestRun<Family, Write>(span, k, n, pixels, pixelBytes, function, lo, hi, last);
    if (Write && !linear)
      copySurfaceSpan(plane.base, plane.pitch, plane.tiling, y, byteX, bytes, copy, true);
    k += n;
  }
  span.next[last] = 0;
}

/// Bit 0 depth write (with bit 1), 1 depth test, 2 stencil, 3 alpha; bit
/// 4 adds nothing.
template <SpanDepthFamily Family, uint32_t Mask> void testStage(GlContext& ctx, int stageIndex) {
  constexpr bool depthTest = (Mask & 0x2) != 0;
  constexpr bool depthWrite = depthTest && (Mask & 0x1) != 0;
  constexpr bool stencilTest = (Mask & 0x4) != 0;
  constexpr bool alphaTest = (Mask & 0x8) != 0;
  using Depth = DepthWord<Family>;
  SpanState& span = *ctx.spanState;

  uint32_t alphaFunction = 0, alphaReference = 0;
  if (alphaTest) {
    alphaFunction = ctx.colorBuffer.alphaFunc - GL_NEVER;
    alphaReference = roundedBits(ctx.colorBuffer.alphaRef * span.colourScale[3]) & 0xFF;
  }
  StencilSetup stencil{};
  TestPlane stencilPlane;
  if (stencilTest) {
    stencil = stencilSetupOf(ctx);
    stencilPlane = planeOf(ctx, kStencilSlot, 1);
  }
  uint32_t depthFunction = 0;
  float lo = 0.0f, hi = span.depthMax;
  TestPlane depthPlane;
  if (depthTest) {
    depthFunction = ctx.raster.depthFunc - GL_NEVER;
    depthPlane = planeOf(ctx, kDepthSlot, uint32_t(sizeof(typename Depth::Word)));
    if (stencilPlane.base && stencilPlane.base == depthPlane.base)
      depthPlane.windowed = stencilPlane.windowed = false;
    if (ctx.raster.enables & CapDepthClamp) {
      const double nearZ = ctx.raster.viewports[0].nearZ, farZ = ctx.raster.viewports[0].farZ;
      const float low = float((nearZ < farZ ? nearZ : farZ) * double(span.depthScale));
      const float high = float((nearZ < farZ ? farZ : nearZ) * double(span.depthScale));
      lo = low > 0.0f ? low : 0.0f;
      hi = high < span.depthMax ? high : span.depthMax;
    }
  }

  if constexpr (depthTest && !stencilTest && !alphaTest)
    if (depthPlane.base && stageIndex == 0) {
      depthTestFirstInRuns<Family, depthWrite>(span, depthPlane, depthFunction, lo, hi);
      return;
    }
  uint32_t last = 0;
  for (uint32_t k = span.next[0]; k != 0;) {
    const uint32_t following = span.next[k];
    bool passes = true;
    if (alphaTest) {
      const uint32_t a = roundedBits(span.colour[k][3] * span.alphaTestScale) & 0xFF;
      passes = compare(alphaFunction, a, alphaReference);
    }
    bool stencilTested = false;
    uint8_t h = 0;
    bool stencilPassed = true;
    if (passes && stencilTest && stencilPlane.base) {
      stencilTested = true;
      stencilPlane.load(span, k, &h, 1);
      stencilPassed = compare(stencil.function, stencil.reference & stencil.valueMask, h & stencil.valueMask);
      passes = stencilPassed;
    }
    bool depthPassed = true;
    if (passes && depthTest && depthPlane.base) {
      const float zc = clampedDepth(span.depth[k], lo, hi);
      const typename Depth::Quantised q = Depth::quantise(zc);
      typename Depth::Word storedDepth;
      depthPlane.load(span, k, &storedDepth, uint32_t(sizeof storedDepth));
      depthPassed = Depth::passes(depthFunction, q, storedDepth);
      passes = depthPassed;
      if (depthPassed && depthWrite) {
        const typename Depth::Word written = Depth::stored(q, zc);
        depthPlane.store(span, k, &written, uint32_t(sizeof written));
      }
    }
    if (stencilTested) {
      const uint32_t op = !stencilPassed ? stencil.onFail : !depthPassed ? stencil.onDepthFail : stencil.onPass;
      const uint8_t updated = uint8_t(applyStencilOperation(op, h, stencil));
      stencilPlane.store(span, k, &updated, 1);
    }
    if (passes) {
      span.next[last] = uint16_t(k);
      last = k;
    }
    k = following;
  }
  span.next[last] = 0;
  depthPlane.flush();
  stencilPlane.flush();
}

template <uint32_t... Masks> struct TestMaskList {};
template <uint32_t N, uint32_t... Masks> struct MakeTestMasks : MakeTestMasks<N - 1, N - 1, Masks...> {};
template <uint32_t... Masks> struct MakeTestMasks<0, Masks...> {
  using type = TestMaskList<Masks...>;
};

template <SpanDepthFamily Family, uint32_t... Masks>
constexpr SpanStageFn kTestTable[32] = {&testStage<Family, Masks & 0xF>...};

template <SpanDepthFamily Family, uint32_t... Masks> constexpr const SpanStageFn* testTable(TestMaskList<Masks...>) {
  return kTestTable<Family, Masks...>;
}

using AllTestMasks = MakeTestMasks<32>::type;

constexpr const SpanStageFn* testStageTableGeneric = testTable<SpanDepthFamily::Generic>(AllTestMasks{});
constexpr const SpanStageFn* testStageTableDepth24 = testTable<SpanDepthFamily::Depth24>(AllTestMasks{});
constexpr const SpanStageFn* testStageTableDepth32f = testTable<SpanDepthFamily::Depth32f>(AllTestMasks{});

void pushTestStage(GlContext& ctx, const SpanStageFn* table, uint32_t mask) {
  SpanState& span = *ctx.spanState;
  span.stages[span.stageCount++] = table[mask & 31];
}

void installDepthFamily(GlContext& ctx, SpanDepthFamily family, SpanPushFn push, float scale) {
  SpanState& span = *ctx.spanState;
  span.pushDepthStages = push;
  span.depthScale = scale;
  span.depthMax = scale;
  span.depthFamily = family;
}

} // namespace

void pushTestStageGeneric(GlContext& ctx, uint32_t mask) { pushTestStage(ctx, testStageTableGeneric, mask); }
void pushTestStageDepth24(GlContext& ctx, uint32_t mask) { pushTestStage(ctx, testStageTableDepth24, mask); }
void pushTestStageDepth32f(GlContext& ctx, uint32_t mask) { pushTestStage(ctx, testStageTableDepth32f, mask); }

void installDepth24SpanFamily(GlContext& ctx) {
  installDepthFamily(ctx, SpanDepthFamily::Depth24, pushTestStageDepth24, 16777215.0f);
}
void installDepth32fSpanFamily(GlContext& ctx) {
  installDepthFamily(ctx, SpanDepthFamily::Depth32f, pushTestStageDepth32f, 1.0f);
}
void installGenericDepthSpanFamily(GlContext& ctx, uint32_t bits) {
  const uint64_t maximum = bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
  installDepthFamily(ctx, SpanDepthFamily::Generic, pushTestStageGeneric, float(maximum));
}

} // namespace qa
