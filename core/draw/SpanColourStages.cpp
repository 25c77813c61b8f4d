// The colour span stages: per live fragment, blend, logic op, coverage and
// the colour write mask against the colour already stored, then the
// conversion to the draw buffer's layout and the store, for every active
// draw buffer. One templated stage per (family, role); each family's
// 32-entry table maps the colour option mask to its role.
#include "core/draw/SpanPipeline.h"

#include "core/draw/SpanLayouts.h"
#include "core/pixel/FormatConverterExecutor.h"
#include "core/pixel/RowCopy.h"

#include "core/context/BitCast.h"
#include "core/context/GlContext.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/HalfFloat.h"
#include "core/resources/PackedFloatCodec.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "hw/SurfaceOperations.h"

#include <GL/glcorearb.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qa {
namespace {

constexpr float kRoundingMagic = 12582912.0f; // 1.5 x 2^23

enum class Combine : uint8_t { Store, Blend, LogicOp };

/// A role of the twelve: what combines the fragment with the destination,
/// then whether coverage mixes and the write mask applies.
struct Role {
  Combine combine;
  bool coverage;
  bool masked;
};

/// The role of a colour option mask: bit 0 masked, bit 1 (dither) none,
/// bit 2 blend, bit 3 logic op (bit 2 then ignored), bit 4 coverage.
constexpr Role roleOf(uint32_t mask) {
  const Combine combine = (mask & 0x8) ? Combine::LogicOp : (mask & 0x4) ? Combine::Blend : Combine::Store;
  return Role{combine, (mask & 0x10) != 0, (mask & 0x1) != 0};
}

// --- Blend factors and equations -------------------------------------------

/// Factor codes 0-18 in the order of the Data model; 0xFF for none.
uint8_t blendFactorCode(GLenum factor) {
  switch (factor) {
  case GL_ZERO: return 0;
  case GL_ONE: return 1;
  case GL_SRC_COLOR: return 2;
  case GL_ONE_MINUS_SRC_COLOR: return 3;
  case GL_SRC_ALPHA: return 4;
  case GL_ONE_MINUS_SRC_ALPHA: return 5;
  case GL_DST_ALPHA: return 6;
  case GL_ONE_MINUS_DST_ALPHA: return 7;
  case GL_DST_COLOR: return 8;
  case GL_ONE_MINUS_DST_COLOR: return 9;
  case GL_SRC_ALPHA_SATURATE: return 10;
  case GL_CONSTANT_COLOR: return 11;
  case GL_ONE_MINUS_CONSTANT_COLOR: return 12;
  case GL_CONSTANT_ALPHA: return 13;
  case GL_ONE_MINUS_CONSTANT_ALPHA: return 14;
  case GL_SRC1_COLOR: return 15;
  case GL_ONE_MINUS_SRC1_COLOR: return 16;
  case GL_SRC1_ALPHA: return 17;
  case GL_ONE_MINUS_SRC1_ALPHA: return 18;
  default: return 0xFF;
  }
}

/// Equation codes 0-4; any other equation (an advanced one among them)
/// gets 5, which leaves the fragment unblended.
uint8_t blendEquationCode(GLenum equation) {
  switch (equation) {
  case GL_FUNC_ADD: return 0;
  case GL_FUNC_SUBTRACT: return 1;
  case GL_FUNC_REVERSE_SUBTRACT: return 2;
  case GL_MIN: return 3;
  case GL_MAX: return 4;
  default: return 5;
  }
}

/// One draw buffer's blend state as codes, with the blend colour.
struct BlendCodes {
  uint8_t srcRgb, dstRgb, srcAlpha, dstAlpha, equationRgb, equationAlpha;
  float constant[4];
};

BlendCodes blendCodesOf(const ColorBufferState& state, uint32_t position) {
  BlendCodes codes;
  codes.srcRgb = blendFactorCode(state.blendSrcRgb[position]);
  codes.dstRgb = blendFactorCode(state.blendDstRgb[position]);
  codes.srcAlpha = blendFactorCode(state.blendSrcAlpha[position]);
  codes.dstAlpha = blendFactorCode(state.blendDstAlpha[position]);
  codes.equationRgb = blendEquationCode(state.blendEquationRgb[position]);
  codes.equationAlpha = blendEquationCode(state.blendEquationAlpha[position]);
  std::memcpy(codes.constant, state.blendColor, sizeof codes.constant);
  return codes;
}

bool isDualSourceFactor(uint8_t code) { return code >= 15 && code <= 18; }

// The stages work on chunks of fragments channel by channel, so that each
// switch on the state runs once a chunk and the arithmetic between runs as
// straight loops over arrays. Every value is computed by the same single
// precision operations, in the same order, as the per-fragment rules.
constexpr uint32_t kChunkLimit = 64;

/// One chunk: the fragments' colours (s), the stored colours (d) and the
/// result, a channel per row.
struct ColourChunk {
  uint32_t count;
  float s[4][kChunkLimit];
  float d[4][kChunkLimit];
  float out[4][kChunkLimit];
};

/// The factor row F for colour channel \p c: s and d the channel, As and
/// Ad the alphas (Ad is 1 when the layout has no alpha, which unpackChunk
/// gives). A factor that is one of the chunk's rows is that row; any
/// other is written into \p scratch. Without a destination alpha the
/// saturate factor is 0 whatever As is. Dual-source codes and unknown
/// codes give 0.
const float* factorRow(uint8_t code, uint32_t c, const ColourChunk& k, const BlendCodes& b, bool hasDstAlpha,
                       float* scratch) {
  const uint32_t n = k.count;
  const float* s = k.s[c];
  const float* d = k.d[c];
  const float* as = k.s[3];
  const float* ad = k.d[3];
  float* f = scratch;
  const float constant = b.constant[c], constantAlpha = b.constant[3];
  switch (code) {
  case 1: for (uint32_t i = 0; i < n; ++i) f[i] = 1.0f; return f;
  case 2: return s;
  case 3: for (uint32_t i = 0; i < n; ++i) f[i] = 1.0f - s[i]; return f;
  case 4: return as;
  case 5: for (uint32_t i = 0; i < n; ++i) f[i] = 1.0f - as[i]; return f;
  case 6: return ad;
  case 7: for (uint32_t i = 0; i < n; ++i) f[i] = 1.0f - ad[i]; return f;
  case 8: return d;
  case 9: for (uint32_t i = 0; i < n; ++i) f[i] = 1.0f - d[i]; return f;
  case 10:
    if (!hasDstAlpha)
      break;
    for (uint32_t i = 0; i < n; ++i) {
      const float rest = 1.0f - ad[i];
      f[i] = as[i] < rest ? as[i] : rest;
    }
    return f;
  case 11: for (uint32_t i = 0; i < n; ++i) f[i] = constant; return f;
  case 12: for (uint32_t i = 0; i < n; ++i) f[i] = 1.0f - constant; return f;
  case 13: for (uint32_t i = 0; i < n; ++i) f[i] = constantAlpha; return f;
  case 14: for (uint32_t i = 0; i < n; ++i) f[i] = 1.0f - constantAlpha; return f;
  default: break;
  }
  for (uint32_t i = 0; i < n; ++i)
    f[i] = 0.0f;
  return f;
}

/// Whether a colour factor code gives the same row for red, green and
/// blue, so that the chunk computes it once for the three.
constexpr bool factorIsPerFragment(uint8_t code) {
  return code != 2 && code != 3 && code != 8 && code != 9 && code != 11 && code != 12;
}

/// The alpha factor codes as the colour ones they equal on the alpha
/// channel: SRC_COLOR is As, DST_COLOR Ad, CONSTANT_COLOR Ca, saturate 1.
constexpr uint8_t kAlphaFactorAsColour[19] = {0, 1, 4, 5, 4, 5, 6, 7, 6, 7, 1, 13, 14, 13, 14, 15, 16, 17, 18};

const float* alphaFactorRow(uint8_t code, const ColourChunk& k, const BlendCodes& b, float* scratch) {
  return factorRow(code < 19 ? kAlphaFactorAsColour[code] : code, 3, k, b, true, scratch);
}

/// Channel \p c of the result by the equation; codes >= 5 leave the
/// fragment unblended. The dual-source factors have no second colour
/// here: no source term, the destination unscaled. Each product and the
/// sum round to single precision, in that order.
void blendChannelRow(uint8_t equation, uint8_t srcCode, uint8_t dstCode, uint32_t c, ColourChunk& k,
                     const float* sf, const float* df) {
  const uint32_t n = k.count;
  const float* s = k.s[c];
  const float* d = k.d[c];
  float* out = k.out[c];
  if (equation == 3) {
    for (uint32_t i = 0; i < n; ++i) out[i] = s[i] < d[i] ? s[i] : d[i];
    return;
  }
  if (equation == 4) {
    for (uint32_t i = 0; i < n; ++i) out[i] = s[i] > d[i] ? s[i] : d[i];
    return;
  }
  if (equation > 2) {
    for (uint32_t i = 0; i < n; ++i) out[i] = s[i];
    return;
  }
  const bool dual = isDualSourceFactor(srcCode) || isDualSourceFactor(dstCode);
  if (!dual && equation == 0) {
    for (uint32_t i = 0; i < n; ++i) {
      const float sourceTerm = s[i] * sf[i], destinationTerm = d[i] * df[i];
      out[i] = sourceTerm + destinationTerm;
    }
    return;
  }
  float sourceTerm[kChunkLimit], destinationTerm[kChunkLimit];
  if (isDualSourceFactor(srcCode))
    for (uint32_t i = 0; i < n; ++i) sourceTerm[i] = 0.0f;
  else
    for (uint32_t i = 0; i < n; ++i) sourceTerm[i] = s[i] * sf[i];
  if (isDualSourceFactor(dstCode))
    for (uint32_t i = 0; i < n; ++i) destinationTerm[i] = d[i];
  else
    for (uint32_t i = 0; i < n; ++i) destinationTerm[i] = d[i] * df[i];
  if (equation == 0)
    for (uint32_t i = 0; i < n; ++i) out[i] = sourceTerm[i] + destinationTerm[i];
  else if (equation == 1)
    for (uint32_t i = 0; i < n; ++i) out[i] = sourceTerm[i] - destinationTerm[i];
  else
    for (uint32_t i = 0; i < n; ++i) out[i] = destinationTerm[i] - sourceTerm[i];
}

/// The blended colours of the chunk's fragments over their destinations,
/// into k.out. A factor row the same for red, green and blue is made once.
void blendChunk(const BlendCodes& b, bool hasDstAlpha, ColourChunk& k) {
  float sourceScratch[kChunkLimit], destinationScratch[kChunkLimit];
  const float* sf = nullptr;
  const float* df = nullptr;
  for (uint32_t c = 0; c < 3; ++c) {
    if (c == 0 || !factorIsPerFragment(b.srcRgb))
      sf = factorRow(b.srcRgb, c, k, b, hasDstAlpha, sourceScratch);
    if (c == 0 || !factorIsPerFragment(b.dstRgb))
      df = factorRow(b.dstRgb, c, k, b, hasDstAlpha, destinationScratch);
    blendChannelRow(b.equationRgb, b.srcRgb, b.dstRgb, c, k, sf, df);
  }
  if (!hasDstAlpha) {
    std::memcpy(k.out[3], k.s[3], k.count * sizeof(float));
    return;
  }
  sf = alphaFactorRow(b.srcAlpha, k, b, sourceScratch);
  df = alphaFactorRow(b.dstAlpha, k, b, destinationScratch);
  blendChannelRow(b.equationAlpha, b.srcAlpha, b.dstAlpha, 3, k, sf, df);
}

uint32_t logicOp(uint32_t code, uint32_t n, uint32_t o) {
  switch (code) {
  case 0: return 0;
  case 1: return n & o;
  case 2: return n & ~o;
  case 3: return n;
  case 4: return ~n & o;
  case 5: return o;
  case 6: return n ^ o;
  case 7: return n | o;
  case 8: return ~(n | o);
  case 9: return ~(n ^ o);
  case 10: return ~o;
  case 11: return n | ~o;
  case 12: return ~n;
  case 13: return ~n | o;
  case 14: return ~(n & o);
  default: return ~0u;
  }
}

/// destination x (1 - f) + v x f, each step rounded to single precision.
float mixByCoverage(float destination, float value, float f) {
  const float keep = 1.0f - f;
  const float kept = destination * keep;
  const float added = value * f;
  return kept + added;
}

// --- Packed conversion -----------------------------------------------------

/// u x M rounded to the nearest integer, ties to even, within [0, M]; a
/// NaN or a negative value gives 0.
///
/// The clamp compares bit patterns as unsigned integers: for floats of
/// clear sign bit that order is the numeric order, with +infinity above
/// every finite value and NaN above +infinity; a set sign bit is above
/// them all. Integer comparisons let rows of channels convert as one
/// vector loop, which float comparisons (that may signal) keep scalar.
uint32_t packedChannel(float u, float maximum, uint32_t width) {
  constexpr uint32_t kInfinityBits = 0x7F800000u;
  const uint32_t v = floatBits(u * maximum);
  const uint32_t top = floatBits(maximum);
  const uint32_t clamped = v < top ? v : top;
  const uint32_t bits = floatBits(floatFromBits(clamped) + kRoundingMagic) & ((1u << width) - 1);
  return bits & (0u - uint32_t(v <= kInfinityBits));
}

/// Ors channel values \p value converted by packedChannel, shifted into
/// place, into \p words.
void packChannelRow(const float* value, float maximum, uint32_t width, uint32_t shift, uint32_t n,
                    uint32_t* words) {
  for (uint32_t i = 0; i < n; ++i)
    words[i] |= packedChannel(value[i], maximum, width) << shift;
}

// --- The frame of every stage ----------------------------------------------

/// Bytes of one pixel of a colour surface by its stored format.
uint32_t surfaceBytesPerPixel(const RenderSurface& surface) {
  return surface.format ? (uint32_t(surface.format->bitsPerPixel) + 7) / 8 : 0;
}

/// Draw-buffer position \p i's surface when it is mapped for the CPU.
RenderSurface* mappedDrawSurface(GlContext& ctx, uint32_t i) {
  const int32_t slot = spanDrawBufferSlot(ctx, i);
  if (slot < 0 || slot > 14 || !ctx.drawFramebuffer)
    return nullptr;
  RenderSurface* surface = ctx.drawFramebuffer->state.slots[slot];
  return surface && surface->mappedPointer ? surface : nullptr;
}

/// Whether an sRGB surface of \p srgb's bytes has the colour fields of
/// the family's \p layout: red, green and blue at the same places, and
/// alpha too unless the surface has none (its fourth byte holds nothing,
/// so the family's alpha there changes no channel).
constexpr bool sameColourFields(const PackedLayout& srgb, const PackedLayout& layout) {
  for (uint32_t c = 0; c < 4; ++c)
    if ((c < 3 || srgb.width[3]) && (srgb.width[c] != layout.width[c] || srgb.shift[c] != layout.shift[c]))
      return false;
  return srgb.pixelBytes == layout.pixelBytes;
}

/// Whether a packed family of \p layout can write \p surface: pixels of
/// the family's size (wider or narrower ones would be written past or
/// short of each pixel) that do not hold floats (whose bits a packed word
/// would garble), and not of another packed layout (whose channels the
/// family's words would misplace).
bool familyWrites(const RenderSurface& surface, const PackedLayout& layout) {
  if (surfaceBytesPerPixel(surface) != layout.pixelBytes || surface.format->componentType == GL_FLOAT)
    return false;
  if (const PackedLayout* own = packedPixelLayoutOf(surface.format))
    return samePackedLayout(*own, layout);
  if (const PackedLayout* srgb = srgbPixelLayoutOf(surface.format))
    return sameColourFields(*srgb, layout);
  return true;
}

/// A mapped surface's pixels as the stages address them, linear or tiled;
/// offsets in 64 bits.
template <uint32_t Bytes> class SurfacePixels {
public:
  explicit SurfacePixels(const RenderSurface& surface)
      : base_(static_cast<uint8_t*>(surface.mappedPointer)), pitch_(int32_t(surface.mappedPitch)),
        tiling_(surface.mappedTiling) {}

  bool linear() const { return tiling_ == kMappedLinear; }
  uint8_t* linearAddress(const SpanState& span, uint32_t k) const {
    return base_ + int64_t(span.y[k]) * pitch_ + int64_t(span.x[k]) * bytes_;
  }
  void load(const SpanState& span, uint32_t k, void* out) const {
    if (linear())
      std::memcpy(out, linearAddress(span, k), bytes_);
    else
      copySurfaceSpan(base_, pitch_, tiling_, span.y[k], int64_t(span.x[k]) * bytes_, bytes_,
                      static_cast<uint8_t*>(out), false);
  }
  void store(const SpanState& span, uint32_t k, const void* in) const {
    if (linear())
      std::memcpy(linearAddress(span, k), in, bytes_);
    else
      copySurfaceSpan(base_, pitch_, tiling_, span.y[k], int64_t(span.x[k]) * bytes_, bytes_,
                      static_cast<uint8_t*>(const_cast<void*>(in)), true);
  }

  /// Loads or stores the chunk's pixels \p words (Bytes each, a stride
  /// of \p stride bytes), the linearity checked once. On a tiled surface
  /// each run of fragments on consecutive columns of one row moves as one
  /// span, when the words lie as densely as the pixels.
  void loadChunk(const SpanState& span, const uint16_t* ids, uint32_t n, uint8_t* words, uint32_t stride) const {
    if (linear())
      for (uint32_t i = 0; i < n; ++i)
        std::memcpy(words + i * stride, linearAddress(span, ids[i]), Bytes);
    else
      moveTiledRuns(span, ids, n, words, stride, false);
  }
  void storeChunk(const SpanState& span, const uint16_t* ids, uint32_t n, const uint8_t* words,
                  uint32_t stride) const {
    if (linear())
      for (uint32_t i = 0; i < n; ++i)
        std::memcpy(linearAddress(span, ids[i]), words + i * stride, Bytes);
    else
      moveTiledRuns(span, ids, n, const_cast<uint8_t*>(words), stride, true);
  }

  /// Loads or stores the \p n pixels of \p row from column \p x on.
  void moveRow(int32_t row, int32_t x, uint32_t n, uint8_t* words, bool toSurface) const {
    copySurfaceSpan(base_, pitch_, tiling_, row, int64_t(x) * Bytes, int64_t(n) * Bytes, words, toSurface);
  }

private:
  /// Fragments of one run are on different pixels, so their order within
  /// it does not matter.
  void moveTiledRuns(const SpanState& span, const uint16_t* ids, uint32_t n, uint8_t* words, uint32_t stride,
                     bool toSurface) const {
    for (uint32_t i = 0; i < n;) {
      const int32_t x = span.x[ids[i]], y = span.y[ids[i]];
      uint32_t run = 1;
      if (stride == Bytes)
        while (i + run < n && span.y[ids[i + run]] == y && span.x[ids[i + run]] == x + int32_t(run))
          ++run;
      copySurfaceSpan(base_, pitch_, tiling_, y, int64_t(x) * Bytes, int64_t(run) * Bytes, words + i * stride,
                      toSurface);
      i += run;
    }
  }

  static constexpr uint32_t bytes_ = Bytes;
  uint8_t* base_;
  int64_t pitch_;
  uint8_t tiling_;
};

/// Visits the mapped draw buffers, \p visit those the packed family of
/// \p layout writes and \p other the rest: among them the sRGB buffers
/// that the sRGB write encodes, which the family's linear stores and
/// blends would leave unencoded.
template <typename Visit, typename Other>
void forEachDrawBuffer(GlContext& ctx, const PackedLayout& layout, Visit visit, Other other) {
  const uint32_t count = spanDrawBufferCount(ctx);
  for (uint32_t i = 0; i < count; ++i)
    if (RenderSurface* surface = mappedDrawSurface(ctx, i)) {
      if (familyWrites(*surface, layout) && !drawEncodesSrgb(ctx, surface))
        visit(i, *surface);
      else
        other(i, *surface);
    }
}

/// Takes up to kChunkLimit live fragments from \p k on into \p ids, and
/// their colours into the chunk, and leaves \p k at the first one not
/// taken. With \p distinct the chunk ends before a fragment whose (row,
/// column) pair does not follow the previous one's: the pixels of a chunk
/// are then all different, so a fragment that reads its destination never
/// misses what an earlier fragment of the batch stored there. The pixel
/// path's rows run that way. The colours are copied during the walk so
/// that the copies overlap the chain's dependent loads.
void gatherChunk(const SpanState& span, uint32_t& k, uint16_t* ids, bool distinct, ColourChunk& chunk) {
  uint32_t n = 0;
  uint64_t previous = 0;
  while (k != 0 && n < kChunkLimit) {
    if (distinct) {
      const uint64_t key = uint64_t(uint32_t(span.y[k])) << 32 | uint32_t(span.x[k]);
      if (n > 0 && key <= previous)
        break;
      previous = key;
    }
    ids[n] = uint16_t(k);
    for (uint32_t c = 0; c < 4; ++c)
      chunk.s[c][n] = span.colour[k][c];
    ++n;
    k = span.next[k];
  }
  chunk.count = n;
}

/// value x (1 - f) over the stored colours, channels 0 to \p channels - 1.
void mixChunkByCoverage(const SpanState& span, const uint16_t* ids, uint32_t channels, ColourChunk& chunk,
                        float (*value)[kChunkLimit]) {
  for (uint32_t c = 0; c < channels; ++c)
    for (uint32_t i = 0; i < chunk.count; ++i)
      value[c][i] = mixByCoverage(chunk.d[c][i], value[c][i], span.coverage[ids[i]]);
}

/// The byte families (8-bit channels at 8-bit shifts) whose plain,
/// unmasked store can skip the chunks.
constexpr bool storesBytesDirectly(SpanColourFamily family, Role role) {
  return (family == SpanColourFamily::Rgba8 || family == SpanColourFamily::Bgra8) &&
         role.combine == Combine::Store && !role.coverage && !role.masked;
}

/// The byte families' plain blend when every factor is one value a
/// fragment (0, 1 or an alpha, or one minus an alpha) and both equations
/// add: then the four channels blend as one vector.
constexpr bool blendsBytesDirectly(SpanColourFamily family, Role role) {
  return (family == SpanColourFamily::Rgba8 || family == SpanColourFamily::Bgra8) &&
         role.combine == Combine::Blend && !role.coverage && !role.masked;
}

/// Colour factor codes whose value is the same for every channel of a
/// fragment: zero, one, and the alphas and their complements.
constexpr bool alphaValuedFactor(uint8_t code) { return code <= 1 || (code >= 4 && code <= 7); }

bool blendsPerFragment(const BlendCodes& b) {
  return b.equationRgb == 0 && b.equationAlpha == 0 && alphaValuedFactor(b.srcRgb) && alphaValuedFactor(b.dstRgb) &&
         b.srcAlpha < 19 && b.dstAlpha < 19 && alphaValuedFactor(kAlphaFactorAsColour[b.srcAlpha]) &&
         alphaValuedFactor(kAlphaFactorAsColour[b.dstAlpha]);
}

#if defined(__SSE2__)
/// The lanes of a byte family's word: lane j holds the channel of byte j
/// (alpha is lane 3 in both orders).
template <SpanColourFamily Family> __m128 inByteOrder(__m128 rgba) {
  if constexpr (Family == SpanColourFamily::Bgra8)
    return _mm_shuffle_ps(rgba, rgba, _MM_SHUFFLE(3, 0, 1, 2));
  else
    return rgba;
}

/// packedChannel's steps in each lane, the four bytes joined into the
/// word: a lane whose product with \p maximum is negative or NaN gives 0;
/// any other is limited to the maximum (infinity among them) and rounded
/// by the 1.5 x 2^23 addition, whose sum then holds the integer above the
/// constant's own bits. maxps and minps give their second operand when
/// the first is NaN, which is what sends a NaN to 0 before the limit.
struct BytePacker {
  __m128 maximum;
  __m128 zero;
  __m128 magic;

  explicit BytePacker(__m128 channelMaximum)
      : maximum(channelMaximum), zero(_mm_setzero_ps()), magic(_mm_set1_ps(kRoundingMagic)) {}

  uint32_t pack(__m128 unit) const {
    const __m128 limited = _mm_min_ps(_mm_max_ps(_mm_mul_ps(unit, maximum), zero), maximum);
    const __m128i bytes = _mm_sub_epi32(_mm_castps_si128(_mm_add_ps(limited, magic)), _mm_castps_si128(magic));
    const __m128i narrow = _mm_packs_epi32(bytes, bytes);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(narrow, narrow)));
  }
};

template <SpanColourFamily Family> BytePacker bytePackerOf(const SpanState& span) {
  return BytePacker(inByteOrder<Family>(_mm_loadu_ps(span.colourScale)));
}

/// The plain store of a byte family on a linear surface, fragment by
/// fragment along the chain (a later fragment on a pixel overwrites an
/// earlier one, as in batch order).
template <SpanColourFamily Family> void storeByteFragments(const SpanState& span, const RenderSurface& surface) {
  uint8_t* const base = static_cast<uint8_t*>(surface.mappedPointer);
  const int64_t pitch = int32_t(surface.mappedPitch);
  const BytePacker packer = bytePackerOf<Family>(span);
  for (uint32_t k = span.next[0]; k != 0; k = span.next[k]) {
    const uint32_t word = packer.pack(inByteOrder<Family>(_mm_loadu_ps(span.colour[k])));
    std::memcpy(base + int64_t(span.y[k]) * pitch + int64_t(span.x[k]) * 4, &word, 4);
  }
}

/// One fragment's blend under blendsPerFragment codes over the stored
/// word: the stored bytes times the nearest single to 1/255, each factor
/// as the rows give it, s x Fs + d x Fd with each product and the sum
/// rounded to single precision, then the packing.
///
/// The alpha-valued factors of a fragment sit in an eight-entry row by
/// code: 0 and 1 fixed, As, 1 - As, Ad and 1 - Ad written per fragment
/// as one vector. Without a separate alpha factor (the alpha code is the
/// colour one on the alpha channel) each factor is one entry broadcast.
struct ByteBlender {
  BytePacker packer;
  uint8_t srcRgb, dstRgb, srcAlpha, dstAlpha;
  bool separate;
  __m128 reciprocal;
  __m128 one;
  __m128 sourceLanes;

  /// Codes that are not blendsPerFragment's give a blender never used.
  template <SpanColourFamily Family> static ByteBlender of(const SpanState& span, const BlendCodes& b) {
    const bool usable = blendsPerFragment(b);
    const uint8_t srcRgb = usable ? b.srcRgb : 0, dstRgb = usable ? b.dstRgb : 0;
    const uint8_t srcAlpha = usable ? kAlphaFactorAsColour[b.srcAlpha] : 0;
    const uint8_t dstAlpha = usable ? kAlphaFactorAsColour[b.dstAlpha] : 0;
    return ByteBlender{bytePackerOf<Family>(span),
                       srcRgb,
                       dstRgb,
                       srcAlpha,
                       dstAlpha,
                       srcAlpha != srcRgb || dstAlpha != dstRgb,
                       _mm_set1_ps(float(1.0 / 255.0)),
                       _mm_set1_ps(1.0f),
                       _mm_castsi128_ps(_mm_setr_epi32(-1, 0, -1, 0))};
  }

  /// The factor row's fixed entries; blend writes the other four.
  struct FactorRow {
    alignas(16) float value[8] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  };

  template <SpanColourFamily Family, bool Separate>
  uint32_t blend(FactorRow& row, const float (&colour)[4], uint32_t stored) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(stored)), zero), zero);
    const __m128 d = _mm_mul_ps(_mm_cvtepi32_ps(wide), reciprocal);
    const __m128 s = inByteOrder<Family>(_mm_loadu_ps(colour));
    // [As, As, Ad, Ad], then [As, 1 - As, Ad, 1 - Ad].
    const __m128 alphas = _mm_shuffle_ps(s, d, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 rest = _mm_sub_ps(one, alphas);
    _mm_store_ps(row.value + 4, _mm_or_ps(_mm_and_ps(sourceLanes, alphas), _mm_andnot_ps(sourceLanes, rest)));
    __m128 sf, df;
    if constexpr (Separate) {
      const float fs = row.value[srcRgb], fd = row.value[dstRgb];
      sf = _mm_setr_ps(fs, fs, fs, row.value[srcAlpha]);
      df = _mm_setr_ps(fd, fd, fd, row.value[dstAlpha]);
    } else {
      sf = _mm_load1_ps(row.value + srcRgb);
      df = _mm_load1_ps(row.value + dstRgb);
    }
    return packer.pack(_mm_add_ps(_mm_mul_ps(s, sf), _mm_mul_ps(d, df)));
  }
};

/// The plain store (without Blends) or the blend of a byte family on a
/// tiled surface, a run at a time: the live fragments on consecutive
/// columns of one row move as one span (a blend reads it first). A run's
/// pixels are all different and runs go in chain order, so each fragment
/// reads what the earlier ones stored.
template <SpanColourFamily Family, bool Blends, bool Separate>
void byteRunsBy(const SpanState& span, const SurfacePixels<4>& pixels, const ByteBlender& blender) {
  constexpr uint32_t kRunLimit = 512;
  ByteBlender::FactorRow row;
  uint32_t words[kRunLimit];
  for (uint32_t k = span.next[0]; k != 0;) {
    const int32_t y = span.y[k], x = span.x[k];
    uint32_t end = k, n = 0;
    while (end != 0 && n < kRunLimit && span.y[end] == y && span.x[end] == x + int32_t(n)) {
      end = span.next[end];
      ++n;
    }
    uint8_t* const bytes = reinterpret_cast<uint8_t*>(words);
    if constexpr (Blends)
      pixels.moveRow(y, x, n, bytes, false);
    uint32_t* word = words;
    for (; k != end; k = span.next[k], ++word)
      if constexpr (Blends)
        *word = blender.blend<Family, Separate>(row, span.colour[k], *word);
      else
        *word = blender.packer.pack(inByteOrder<Family>(_mm_loadu_ps(span.colour[k])));
    pixels.moveRow(y, x, n, bytes, true);
  }
}

template <SpanColourFamily Family, bool Blends>
void byteFragmentsInRuns(const SpanState& span, const SurfacePixels<4>& pixels, const BlendCodes& b) {
  const ByteBlender blender = ByteBlender::of<Family>(span, b);
  if (Blends && blender.separate)
    byteRunsBy<Family, Blends, true>(span, pixels, blender);
  else
    byteRunsBy<Family, Blends, false>(span, pixels, blender);
}

/// The blend of a byte family on a linear surface under blendsPerFragment
/// codes, fragment by fragment along the chain, so each reads what the
/// earlier ones stored.
template <SpanColourFamily Family, bool Separate>
void blendByteFragmentsBy(const SpanState& span, const RenderSurface& surface, const ByteBlender& blender) {
  uint8_t* const base = static_cast<uint8_t*>(surface.mappedPointer);
  const int64_t pitch = int32_t(surface.mappedPitch);
  ByteBlender::FactorRow row;
  for (uint32_t k = span.next[0]; k != 0; k = span.next[k]) {
    uint8_t* const pixel = base + int64_t(span.y[k]) * pitch + int64_t(span.x[k]) * 4;
    uint32_t stored;
    std::memcpy(&stored, pixel, 4);
    const uint32_t word = blender.blend<Family, Separate>(row, span.colour[k], stored);
    std::memcpy(pixel, &word, 4);
  }
}

template <SpanColourFamily Family>
void blendByteFragments(const SpanState& span, const RenderSurface& surface, const BlendCodes& b) {
  const ByteBlender blender = ByteBlender::of<Family>(span, b);
  if (blender.separate)
    blendByteFragmentsBy<Family, true>(span, surface, blender);
  else
    blendByteFragmentsBy<Family, false>(span, surface, blender);
}
#endif

template <uint32_t Mask> void ownLayoutDrawBufferStage(GlContext& ctx, uint32_t position, const RenderSurface& surface);

template <SpanColourFamily Family, uint32_t Mask> void packedColourStage(GlContext& ctx, int) {
  constexpr Role role = roleOf(Mask);
  constexpr const PackedLayout& layout = layoutOf(Family);
  constexpr bool hasAlpha = layout.width[3] != 0;
  constexpr bool readsDestination = role.combine != Combine::Store || role.coverage || role.masked;
  SpanState& span = *ctx.spanState;
  float reciprocal[4];
  for (uint32_t c = 0; c < 4; ++c)
    reciprocal[c] = layout.width[c] ? float(1.0 / double((1u << layout.width[c]) - 1)) : 1.0f;
  float scale[4];
  std::memcpy(scale, span.colourScale, sizeof scale);
  const uint32_t logicCode = ctx.colorBuffer.logicOp - GL_CLEAR;
  const uint32_t wordMask = layout.pixelBytes == 2 ? 0xFFFFu : ~0u;
  const uint32_t writeBits = span.colourWriteBits & wordMask;
  const uint32_t keepBits = span.colourKeepBits & wordMask;
  const auto other = [&](uint32_t position, const RenderSurface& surface) {
    ownLayoutDrawBufferStage<Mask>(ctx, position, surface);
  };
  forEachDrawBuffer(ctx, layout, [&](uint32_t position, RenderSurface& surface) {
    const SurfacePixels<layout.pixelBytes> pixels(surface);
    const BlendCodes codes = blendCodesOf(ctx.colorBuffer, position);
#if defined(__SSE2__)
    if constexpr (storesBytesDirectly(Family, role)) {
      if (pixels.linear())
        storeByteFragments<Family>(span, surface);
      else
        byteFragmentsInRuns<Family, false>(span, pixels, codes);
      return;
    }
    if constexpr (blendsBytesDirectly(Family, role))
      if (blendsPerFragment(codes)) {
        if (pixels.linear())
          blendByteFragments<Family>(span, surface, codes);
        else
          byteFragmentsInRuns<Family, true>(span, pixels, codes);
        return;
      }
#endif
    ColourChunk chunk;
    uint16_t ids[kChunkLimit];
    uint32_t destination[kChunkLimit];
    uint32_t words[kChunkLimit];
    for (uint32_t k = span.next[0]; k != 0;) {
      gatherChunk(span, k, ids, readsDestination, chunk);
      const uint32_t n = chunk.count;
      if (readsDestination) {
        for (uint32_t i = 0; i < n; ++i)
          destination[i] = 0;
        pixels.loadChunk(span, ids, n, reinterpret_cast<uint8_t*>(destination), 4);
        for (uint32_t c = 0; c < 4; ++c)
          for (uint32_t i = 0; i < n; ++i)
            chunk.d[c][i] = layout.width[c] ? float((destination[i] >> layout.shift[c]) & layout.maximum(c)) *
                                                  reciprocal[c]
                                            : 1.0f;
      }
      float(*value)[kChunkLimit] = chunk.s;
      if (role.combine == Combine::Blend) {
        blendChunk(codes, hasAlpha, chunk);
        value = chunk.out;
      }
      if (role.coverage)
        mixChunkByCoverage(span, ids, hasAlpha ? 4u : 3u, chunk, value);
      for (uint32_t i = 0; i < n; ++i)
        words[i] = 0;
      for (uint32_t c = 0; c < 4; ++c)
        if (layout.width[c])
          packChannelRow(value[c], scale[c], layout.width[c], layout.shift[c], n, words);
      if (role.combine == Combine::LogicOp)
        for (uint32_t i = 0; i < n; ++i)
          words[i] = logicOp(logicCode, words[i], destination[i]) & wordMask;
      if (role.masked)
        for (uint32_t i = 0; i < n; ++i)
          words[i] = (words[i] & writeBits) | (destination[i] & keepBits);
      pixels.storeChunk(span, ids, n, reinterpret_cast<const uint8_t*>(words), 4);
    }
  }, other);
}

/// Component \p c of a float pixel, a half widened.
template <uint32_t ComponentBytes> float loadFloatComponent(const uint8_t* pixel, uint32_t c) {
  if constexpr (ComponentBytes == 2) {
    uint16_t half;
    std::memcpy(&half, pixel + 2 * c, 2);
    return halfToFloat(half);
  } else {
    float value;
    std::memcpy(&value, pixel + 4 * c, 4);
    return value;
  }
}

/// Stores \p value as component \p c, as a half with the converter's
/// truncation, so that per-fragment draws store what plain draws store.
template <uint32_t ComponentBytes> void storeFloatComponent(uint8_t* pixel, uint32_t c, float value) {
  if constexpr (ComponentBytes == 2) {
    const uint16_t half = floatToHalfTruncating(value);
    std::memcpy(pixel + 2 * c, &half, 2);
  } else {
    std::memcpy(pixel + 4 * c, &value, 4);
  }
}

/// The float family over one draw buffer of \p channels channels in
/// pixels of Slots components: channels times colourScale, unclamped. A
/// partial colour mask keeps the masked channels' stored values, and a
/// slot that holds no channel keeps its bits. A missing green or blue
/// reads as 0, a missing alpha as 1.
template <uint32_t Mask, uint32_t ComponentBytes, uint32_t Slots>
void floatDrawBufferStage(GlContext& ctx, uint32_t position, const RenderSurface& surface, uint32_t channels,
                          const bool writes[4], const float scale[4]) {
  constexpr Role role = roleOf(Mask);
  constexpr uint32_t kPixelBytes = ComponentBytes * Slots;
  // An unmasked plain store overwrites every slot of a pixel it fills.
  const bool readsDestination =
      role.combine == Combine::Blend || role.coverage || role.masked || channels < Slots;
  SpanState& span = *ctx.spanState;
  const BlendCodes codes = blendCodesOf(ctx.colorBuffer, position);
  const SurfacePixels<kPixelBytes> pixels(surface);
  ColourChunk chunk;
  uint16_t ids[kChunkLimit];
  uint8_t stored[kChunkLimit][kPixelBytes];
  for (uint32_t k = span.next[0]; k != 0;) {
    gatherChunk(span, k, ids, readsDestination, chunk);
    const uint32_t n = chunk.count;
    if (readsDestination) {
      pixels.loadChunk(span, ids, n, &stored[0][0], kPixelBytes);
      for (uint32_t c = 0; c < 4; ++c) {
        if (c < channels)
          for (uint32_t i = 0; i < n; ++i)
            chunk.d[c][i] = loadFloatComponent<ComponentBytes>(stored[i], c);
        else
          for (uint32_t i = 0; i < n; ++i)
            chunk.d[c][i] = c == 3 ? 1.0f : 0.0f;
      }
    }
    float(*value)[kChunkLimit] = chunk.s;
    if (role.combine == Combine::Blend) {
      blendChunk(codes, channels == 4, chunk);
      value = chunk.out;
    }
    if (role.coverage)
      mixChunkByCoverage(span, ids, 4, chunk, value);
    for (uint32_t c = 0; c < channels; ++c)
      if (writes[c])
        for (uint32_t i = 0; i < n; ++i)
          storeFloatComponent<ComponentBytes>(stored[i], c, value[c][i] * scale[c]);
    pixels.storeChunk(span, ids, n, &stored[0][0], kPixelBytes);
  }
}

/// Logical operations do not apply to a float buffer: its logic-op
/// indices store plainly (coverage and mask kept). Dither changes no
/// role, so its bit is dropped and the indices share their stages.
constexpr uint32_t floatRoleMask(uint32_t mask) { return ((mask & 0x8) ? (mask & 0x11) : mask) & ~0x2u; }

/// One float draw buffer of \p layout.
template <uint32_t Mask>
void floatDrawBuffer(GlContext& ctx, uint32_t i, const RenderSurface& surface, const FloatPixelLayout& layout,
                     const bool writes[4], const float scale[4]) {
  const uint32_t channels = layout.channels;
  switch (layout.componentBytes * 8 + layout.slots) {
  case 17: floatDrawBufferStage<Mask, 2, 1>(ctx, i, surface, channels, writes, scale); break;
  case 18: floatDrawBufferStage<Mask, 2, 2>(ctx, i, surface, channels, writes, scale); break;
  case 19: floatDrawBufferStage<Mask, 2, 3>(ctx, i, surface, channels, writes, scale); break;
  case 20: floatDrawBufferStage<Mask, 2, 4>(ctx, i, surface, channels, writes, scale); break;
  case 33: floatDrawBufferStage<Mask, 4, 1>(ctx, i, surface, channels, writes, scale); break;
  case 34: floatDrawBufferStage<Mask, 4, 2>(ctx, i, surface, channels, writes, scale); break;
  case 35: floatDrawBufferStage<Mask, 4, 3>(ctx, i, surface, channels, writes, scale); break;
  default: floatDrawBufferStage<Mask, 4, 4>(ctx, i, surface, channels, writes, scale); break;
  }
}

/// The channels a role writes: all, or under a partial mask the ones
/// draw buffer 0's colour mask lets through.
void writtenChannels(const GlContext& ctx, bool masked, bool writes[4]) {
  for (uint32_t c = 0; c < 4; ++c)
    writes[c] = !masked || ctx.colorBuffer.colorMask[0][c] != 0;
}

/// The float family's stage: every draw buffer with a float layout, in
/// its own layout; any other in its own layout too.
template <uint32_t Mask> void floatColourStage(GlContext& ctx, int) {
  bool writes[4];
  writtenChannels(ctx, roleOf(Mask).masked, writes);
  const uint32_t count = spanDrawBufferCount(ctx);
  for (uint32_t i = 0; i < count; ++i) {
    const RenderSurface* surface = mappedDrawSurface(ctx, i);
    FloatPixelLayout layout;
    if (!surface || !surface->format)
      continue;
    if (floatPixelLayoutOf(*surface->format, layout))
      floatDrawBuffer<Mask>(ctx, i, *surface, layout, writes, ctx.spanState->colourScale);
    else
      ownLayoutDrawBufferStage<Mask>(ctx, i, *surface);
  }
}

// --- Draw buffers the installed family does not write -----------------------

constexpr float kUnitScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};

/// The sRGB transfer of a chunk's red, green and blue: the stored colours
/// decoded to linear before they blend, the results encoded after.
void decodeSrgbDestination(ColourChunk& chunk) {
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < chunk.count; ++i)
      chunk.d[c][i] = decodeSrgbChannel(chunk.d[c][i]);
}

void encodeSrgbResult(float (*value)[kChunkLimit], uint32_t n) {
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t i = 0; i < n; ++i)
      value[c][i] = encodeSrgbChannel(value[c][i]);
}

/// A packed draw buffer whose layout is not the installed family's: the
/// family's steps (unpack, blend, coverage, pack rounding to nearest,
/// logic op, write mask) with the surface's own fields. With \p srgb the
/// buffer's colours are sRGB-encoded: the stored ones are decoded before
/// blending and coverage, the results encoded after, and the logic op
/// does not apply (the colour stores as if it were off).
template <uint32_t Mask, uint32_t Bytes>
void ownPackedDrawBufferStage(GlContext& ctx, uint32_t position, const RenderSurface& surface,
                              const PackedLayout& layout, bool srgb) {
  constexpr Role role = roleOf(Mask);
  constexpr bool readsDestination = role.combine != Combine::Store || role.coverage || role.masked;
  constexpr uint32_t wordMask = Bytes == 2 ? 0xFFFFu : ~0u;
  const bool hasAlpha = layout.width[3] != 0;
  SpanState& span = *ctx.spanState;
  float maximum[4], reciprocal[4];
  for (uint32_t c = 0; c < 4; ++c) {
    maximum[c] = float(layout.maximum(c));
    reciprocal[c] = layout.width[c] ? float(1.0 / double(layout.maximum(c))) : 1.0f;
  }
  const uint32_t writeBits = packedWriteBits(layout, ctx.colorBuffer.colorMask[0]);
  const uint32_t keepBits = ~writeBits & wordMask;
  const uint32_t logicCode = ctx.colorBuffer.logicOp - GL_CLEAR;
  const BlendCodes codes = blendCodesOf(ctx.colorBuffer, position);
  const SurfacePixels<Bytes> pixels(surface);
  ColourChunk chunk;
  uint16_t ids[kChunkLimit];
  uint32_t destination[kChunkLimit];
  uint32_t words[kChunkLimit];
  for (uint32_t k = span.next[0]; k != 0;) {
    gatherChunk(span, k, ids, readsDestination, chunk);
    const uint32_t n = chunk.count;
    for (uint32_t i = 0; i < n; ++i)
      destination[i] = 0;
    if (readsDestination) {
      pixels.loadChunk(span, ids, n, reinterpret_cast<uint8_t*>(destination), 4);
      for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t i = 0; i < n; ++i)
          chunk.d[c][i] = layout.width[c]
                              ? float((destination[i] >> layout.shift[c]) & layout.maximum(c)) * reciprocal[c]
                              : 1.0f;
      if (srgb)
        decodeSrgbDestination(chunk);
    }
    float(*value)[kChunkLimit] = chunk.s;
    if (role.combine == Combine::Blend) {
      blendChunk(codes, hasAlpha, chunk);
      value = chunk.out;
    }
    if (role.coverage)
      mixChunkByCoverage(span, ids, hasAlpha ? 4u : 3u, chunk, value);
    if (srgb)
      encodeSrgbResult(value, n);
    for (uint32_t i = 0; i < n; ++i)
      words[i] = 0;
    for (uint32_t c = 0; c < 4; ++c)
      if (layout.width[c])
        packChannelRow(value[c], maximum[c], layout.width[c], layout.shift[c], n, words);
    if (role.combine == Combine::LogicOp && !srgb)
      for (uint32_t i = 0; i < n; ++i)
        words[i] = logicOp(logicCode, words[i], destination[i]) & wordMask;
    if (role.masked)
      for (uint32_t i = 0; i < n; ++i)
        words[i] = (words[i] & writeBits) | (destination[i] & keepBits);
    pixels.storeChunk(span, ids, n, reinterpret_cast<const uint8_t*>(words), 4);
  }
}

/// A draw buffer of four 16-bit normalised channels: as a packed one, a
/// channel a component.
template <uint32_t Mask> void unorm16DrawBufferStage(GlContext& ctx, uint32_t position, const RenderSurface& surface) {
  constexpr Role role = roleOf(Mask);
  constexpr bool readsDestination = role.combine != Combine::Store || role.coverage || role.masked;
  constexpr float kMaximum = 65535.0f;
  const float reciprocal = float(1.0 / 65535.0);
  SpanState& span = *ctx.spanState;
  bool writes[4];
  writtenChannels(ctx, role.masked, writes);
  const uint32_t logicCode = ctx.colorBuffer.logicOp - GL_CLEAR;
  const BlendCodes codes = blendCodesOf(ctx.colorBuffer, position);
  const SurfacePixels<8> pixels(surface);
  ColourChunk chunk;
  uint16_t ids[kChunkLimit];
  uint16_t stored[kChunkLimit][4];
  for (uint32_t k = span.next[0]; k != 0;) {
    gatherChunk(span, k, ids, readsDestination, chunk);
    const uint32_t n = chunk.count;
    if (readsDestination) {
      pixels.loadChunk(span, ids, n, reinterpret_cast<uint8_t*>(stored), 8);
      for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t i = 0; i < n; ++i)
          chunk.d[c][i] = float(stored[i][c]) * reciprocal;
    }
    float(*value)[kChunkLimit] = chunk.s;
    if (role.combine == Combine::Blend) {
      blendChunk(codes, true, chunk);
      value = chunk.out;
    }
    if (role.coverage)
      mixChunkByCoverage(span, ids, 4, chunk, value);
    for (uint32_t c = 0; c < 4; ++c) {
      if (!writes[c])
        continue;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t word = packedChannel(value[c][i], kMaximum, 16);
        stored[i][c] =
            uint16_t(role.combine == Combine::LogicOp ? logicOp(logicCode, word, stored[i][c]) & 0xFFFFu : word);
      }
    }
    pixels.storeChunk(span, ids, n, reinterpret_cast<const uint8_t*>(stored), 8);
  }
}

/// A draw buffer of unsigned small floats: red in bits 0-10 and green in
/// 11-21 over 6 mantissa bits, blue in 22-31 over 5, no alpha (it reads
/// as 1). Logical operations do not apply; each value is stored with the
/// converter's truncation, so per-fragment draws store what plain ones do.
template <uint32_t Mask> void smallFloatDrawBufferStage(GlContext& ctx, uint32_t position, const RenderSurface& surface) {
  constexpr Role role = roleOf(Mask);
  constexpr uint32_t kShift[3] = {0, 11, 22}, kMantissa[3] = {6, 6, 5}, kWidth[3] = {11, 11, 10};
  const bool readsDestination = role.combine == Combine::Blend || role.coverage || role.masked;
  SpanState& span = *ctx.spanState;
  bool writes[4];
  writtenChannels(ctx, role.masked, writes);
  const BlendCodes codes = blendCodesOf(ctx.colorBuffer, position);
  const SurfacePixels<4> pixels(surface);
  ColourChunk chunk;
  uint16_t ids[kChunkLimit];
  uint32_t words[kChunkLimit];
  for (uint32_t k = span.next[0]; k != 0;) {
    gatherChunk(span, k, ids, readsDestination, chunk);
    const uint32_t n = chunk.count;
    for (uint32_t i = 0; i < n; ++i)
      words[i] = 0;
    if (readsDestination) {
      pixels.loadChunk(span, ids, n, reinterpret_cast<uint8_t*>(words), 4);
      for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t i = 0; i < n; ++i)
          chunk.d[c][i] = decodeUnsignedSmallFloat((words[i] >> kShift[c]) & ((1u << kWidth[c]) - 1), kMantissa[c]);
      for (uint32_t i = 0; i < n; ++i)
        chunk.d[3][i] = 1.0f;
    }
    float(*value)[kChunkLimit] = chunk.s;
    if (role.combine == Combine::Blend) {
      blendChunk(codes, false, chunk);
      value = chunk.out;
    }
    if (role.coverage)
      mixChunkByCoverage(span, ids, 3, chunk, value);
    for (uint32_t c = 0; c < 3; ++c) {
      if (!writes[c])
        continue;
      const uint32_t field = ((1u << kWidth[c]) - 1) << kShift[c];
      for (uint32_t i = 0; i < n; ++i)
        words[i] = (words[i] & ~field) | encodeUnsignedSmallFloat(value[c][i], kMantissa[c]) << kShift[c];
    }
    pixels.storeChunk(span, ids, n, reinterpret_cast<const uint8_t*>(words), 4);
  }
}

/// A draw buffer the installed family cannot write, in its own layout:
/// the 8-bit sRGB layouts (encoded when the sRGB write asks), float
/// layouts, the packed families' layouts, 16-bit normalised RGBA and
/// unsigned small floats. Any other is left unwritten.
template <uint32_t Mask> void ownLayoutDrawBufferStage(GlContext& ctx, uint32_t position, const RenderSurface& surface) {
  const PixelFormatDescriptor* format = surface.format;
  if (!format)
    return;
  FloatPixelLayout floats;
  if (const PackedLayout* srgb = srgbPixelLayoutOf(format)) {
    ownPackedDrawBufferStage<Mask, 4>(ctx, position, surface, *srgb, drawEncodesSrgb(ctx, &surface));
  } else if (floatPixelLayoutOf(*format, floats)) {
    constexpr uint32_t kFloatMask = floatRoleMask(Mask);
    bool writes[4];
    writtenChannels(ctx, roleOf(kFloatMask).masked, writes);
    floatDrawBuffer<kFloatMask>(ctx, position, surface, floats, writes, kUnitScale);
  } else if (const PackedLayout* packed = packedPixelLayoutOf(format)) {
    if (packed->pixelBytes == 2)
      ownPackedDrawBufferStage<Mask, 2>(ctx, position, surface, *packed, false);
    else
      ownPackedDrawBufferStage<Mask, 4>(ctx, position, surface, *packed, false);
  } else if (format == pixelFormat(PixelFormatRow::Rgba16)) {
    unorm16DrawBufferStage<Mask>(ctx, position, surface);
  } else if (format == pixelFormat(PixelFormatRow::R11fG11fB10f)) {
    smallFloatDrawBufferStage<floatRoleMask(Mask)>(ctx, position, surface);
  }
}

// --- The tables ------------------------------------------------------------

template <SpanColourFamily Family, uint32_t... Masks>
constexpr SpanStageFn kPackedTable[32] = {&packedColourStage<Family, Masks>...};

template <uint32_t... Masks> constexpr SpanStageFn kFloatTable[32] = {&floatColourStage<floatRoleMask(Masks)>...};

template <uint32_t... Masks> struct MaskList {};
template <uint32_t N, uint32_t... Masks> struct MakeMasks : MakeMasks<N - 1, N - 1, Masks...> {};
template <uint32_t... Masks> struct MakeMasks<0, Masks...> {
  using type = MaskList<Masks...>;
};

template <SpanColourFamily Family, uint32_t... Masks> constexpr const SpanStageFn* packedTable(MaskList<Masks...>) {
  return kPackedTable<Family, Masks...>;
}
template <uint32_t... Masks> constexpr const SpanStageFn* floatTable(MaskList<Masks...>) {
  return kFloatTable<Masks...>;
}

using AllMasks = MakeMasks<32>::type;

constexpr const SpanStageFn* colourStageTableRgb10A2 = packedTable<SpanColourFamily::Rgb10A2>(AllMasks{});
constexpr const SpanStageFn* colourStageTableRgb565 = packedTable<SpanColourFamily::Rgb565>(AllMasks{});
constexpr const SpanStageFn* colourStageTableRgba8 = packedTable<SpanColourFamily::Rgba8>(AllMasks{});
constexpr const SpanStageFn* colourStageTableBgra8 = packedTable<SpanColourFamily::Bgra8>(AllMasks{});
constexpr const SpanStageFn* colourStageTableRgba32f = floatTable(AllMasks{});

/// The push callback's common part, with the family's table.
void pushColourStage(GlContext& ctx, const SpanStageFn* table, uint32_t mask) {
  SpanState& span = *ctx.spanState;
  // The mask in the installed family's own layout: the framebuffer's
  // channel masks describe the window's visual, not every attachment.
  span.colourWriteBits = span.colourFamily == SpanColourFamily::Rgba32f
                             ? ~0u
                             : packedWriteBits(layoutOf(span.colourFamily), ctx.colorBuffer.colorMask[0]);
  span.colourKeepBits = ~span.colourWriteBits;
  span.stages[span.stageCount++] = table[mask & 31];
  // The span colour multipliers are 1: raster colours are loaded as given.
  for (float& factor : span.rasterColourFactor)
    factor = 1.0f;
  for (float& scale : span.fogColourScale)
    scale = 1.0f;
  span.alphaTestScale = span.colourScale[3];
}

void installColourFamily(GlContext& ctx, SpanColourFamily family, SpanPushFn push, const float scale[4]) {
  SpanState& span = *ctx.spanState;
  span.pushColourStages = push;
  installAccumOperations(span, family);
  std::memcpy(span.colourScale, scale, sizeof span.colourScale);
  span.alphaTestScale = scale[3];
  span.colourFamily = family;
}

constexpr float kRgb10A2Scale[4] = {1023.0f, 1023.0f, 1023.0f, 3.0f};
constexpr float kRgb565Scale[4] = {31.0f, 63.0f, 31.0f, 255.0f};
constexpr float kByteScale[4] = {255.0f, 255.0f, 255.0f, 255.0f};
constexpr float kFloatScale[4] = {1.0f, 1.0f, 1.0f, 1.0f};

} // namespace

void pushColourStageRgb10A2(GlContext& ctx, uint32_t mask) { pushColourStage(ctx, colourStageTableRgb10A2, mask); }
void pushColourStageRgb565(GlContext& ctx, uint32_t mask) { pushColourStage(ctx, colourStageTableRgb565, mask); }
void pushColourStageRgba8(GlContext& ctx, uint32_t mask) { pushColourStage(ctx, colourStageTableRgba8, mask); }
void pushColourStageBgra8(GlContext& ctx, uint32_t mask) { pushColourStage(ctx, colourStageTableBgra8, mask); }
void pushColourStageRgba32f(GlContext& ctx, uint32_t mask) { pushColourStage(ctx, colourStageTableRgba32f, mask); }

void installRgb10A2SpanFamily(GlContext& ctx) {
  installColourFamily(ctx, SpanColourFamily::Rgb10A2, pushColourStageRgb10A2, kRgb10A2Scale);
}
void installRgb565SpanFamily(GlContext& ctx) {
  installColourFamily(ctx, SpanColourFamily::Rgb565, pushColourStageRgb565, kRgb565Scale);
}
void installRgba8SpanFamily(GlContext& ctx) {
  installColourFamily(ctx, SpanColourFamily::Rgba8, pushColourStageRgba8, kByteScale);
}
void installBgra8SpanFamily(GlContext& ctx) {
  installColourFamily(ctx, SpanColourFamily::Bgra8, pushColourStageBgra8, kByteScale);
}
void installRgba32fSpanFamily(GlContext& ctx) {
  installColourFamily(ctx, SpanColourFamily::Rgba32f, pushColourStageRgba32f, kFloatScale);
}

} // namespace qa
