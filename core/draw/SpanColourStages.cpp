// The colour span stages: per live fragment, blend, logic op, coverage and
// the colour write mask against the colour already stored, then the
// conversion to the draw buffer's layout and the store, for every active
// draw buffer. One templated stage per (family, role); each family's
// 32-entry table maps the colour option mask to its role.
#include "core/draw/SpanPipeline.h"

#include "core/draw/SpanLayouts.h"
#include "core/pixel/RowCopy.h"

#include "core/context/BitCast.h"
#include "core/context/GlContext.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"

#include <GL/glcorearb.h>

#include <cstdint>
#include <cstring>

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

/// F for the colour channel c: s and d the channel, As and Ad the alphas.
/// \p hasDstAlpha false: the destination alpha is 1 and the saturate
/// factor 0 whatever As is.
float rgbFactor(uint8_t code, float s, float d, float as, float ad, float c, float ca, bool hasDstAlpha) {
  switch (code) {
  case 0: return 0.0f;
  case 1: return 1.0f;
  case 2: return s;
  case 3: return 1.0f - s;
  case 4: return as;
  case 5: return 1.0f - as;
  case 6: return ad;
  case 7: return 1.0f - ad;
  case 8: return d;
  case 9: return 1.0f - d;
  case 10: return hasDstAlpha ? (as < 1.0f - ad ? as : 1.0f - ad) : 0.0f;
  case 11: return c;
  case 12: return 1.0f - c;
  case 13: return ca;
  case 14: return 1.0f - ca;
  default: return 0.0f;
  }
}

float alphaFactor(uint8_t code, float as, float ad, float ca) {
  switch (code) {
  case 0: return 0.0f;
  case 1:
  case 10: return 1.0f;
  case 2:
  case 4: return as;
  case 3:
  case 5: return 1.0f - as;
  case 6:
  case 8: return ad;
  case 7:
  case 9: return 1.0f - ad;
  case 11:
  case 13: return ca;
  case 12:
  case 14: return 1.0f - ca;
  default: return 0.0f;
  }
}

/// Combines the two terms by the equation; \p unblended for codes >= 5.
float combineTerms(uint8_t equation, float source, float destination, float unblended) {
  switch (equation) {
  case 0: return source + destination;
  case 1: return source - destination;
  case 2: return destination - source;
  default: return unblended;
  }
}

float blendChannel(uint8_t equation, uint8_t srcCode, uint8_t dstCode, float s, float d, float sourceFactor,
                   float destinationFactor) {
  if (equation == 3)
    return s < d ? s : d;
  if (equation == 4)
    return s > d ? s : d;
  // The dual-source factors have no second colour here: no source term,
  // the destination unscaled.
  const float sourceTerm = isDualSourceFactor(srcCode) ? 0.0f : s * sourceFactor;
  const float destinationTerm = isDualSourceFactor(dstCode) ? d : d * destinationFactor;
  return combineTerms(equation, sourceTerm, destinationTerm, s);
}

/// The blended colour of fragment \p s over destination \p d.
void blend(const BlendCodes& b, const float s[4], const float d[4], bool hasDstAlpha, float out[4]) {
  const float as = s[3];
  const float ad = hasDstAlpha ? d[3] : 1.0f;
  for (uint32_t c = 0; c < 3; ++c) {
    const float sf = rgbFactor(b.srcRgb, s[c], d[c], as, ad, b.constant[c], b.constant[3], hasDstAlpha);
    const float df = rgbFactor(b.dstRgb, s[c], d[c], as, ad, b.constant[c], b.constant[3], hasDstAlpha);
    out[c] = blendChannel(b.equationRgb, b.srcRgb, b.dstRgb, s[c], d[c], sf, df);
  }
  if (!hasDstAlpha) {
    out[3] = as;
    return;
  }
  out[3] = blendChannel(b.equationAlpha, b.srcAlpha, b.dstAlpha, as, ad, alphaFactor(b.srcAlpha, as, ad, b.constant[3]),
                        alphaFactor(b.dstAlpha, as, ad, b.constant[3]));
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
uint32_t packedChannel(float u, float maximum, uint32_t width) {
  const float v = u * maximum;
  if (!(v >= 0.0f))
    return 0;
  const float clamped = maximum < v ? maximum : v;
  return floatBits(clamped + kRoundingMagic) & ((1u << width) - 1);
}

uint32_t packColour(const PackedLayout& layout, const float scale[4], const float colour[4]) {
  uint32_t word = 0;
  for (uint32_t c = 0; c < 4; ++c)
    if (layout.width[c])
      word |= packedChannel(colour[c], scale[c], layout.width[c]) << layout.shift[c];
  return word;
}

void unpackColour(const PackedLayout& layout, const float reciprocal[4], uint32_t word, float out[4]) {
  for (uint32_t c = 0; c < 4; ++c)
    out[c] = layout.width[c] ? float((word >> layout.shift[c]) & ((1u << layout.width[c]) - 1)) * reciprocal[c]
                             : 1.0f;
}

// --- The frame of every stage ----------------------------------------------

/// Bytes of one pixel of a colour surface by its stored format.
uint32_t surfaceBytesPerPixel(const RenderSurface& surface) {
  return surface.format ? (uint32_t(surface.format->bitsPerPixel) + 7) / 8 : 0;
}

/// Draw-buffer position \p i's mapped surface when the family can write
/// it: a slot, a CPU mapping, and pixels of the family's size (wider or
/// narrower ones would be written past or short of each pixel).
RenderSurface* writableSurface(GlContext& ctx, uint32_t i, uint32_t pixelBytes) {
  const int32_t slot = spanDrawBufferSlot(ctx, i);
  if (slot < 0 || slot > 14 || !ctx.drawFramebuffer)
    return nullptr;
  RenderSurface* surface = ctx.drawFramebuffer->state.slots[slot];
  if (!surface || !surface->mappedPointer)
    return nullptr;
  return surfaceBytesPerPixel(*surface) == pixelBytes ? surface : nullptr;
}

/// Fragment k's pixel in a mapped surface, linear or tiled; offsets in
/// 64 bits.
class FragmentPixel {
public:
  FragmentPixel(const RenderSurface& surface, const SpanState& span, uint32_t k, uint32_t pixelBytes)
      : base_(static_cast<uint8_t*>(surface.mappedPointer)), pitch_(int32_t(surface.mappedPitch)),
        tiling_(surface.mappedTiling), row_(span.y[k]), byteX_(int64_t(span.x[k]) * pixelBytes), bytes_(pixelBytes) {}

  void load(void* out) const {
    if (tiling_ == kMappedLinear)
      std::memcpy(out, base_ + row_ * pitch_ + byteX_, bytes_);
    else
      copySurfaceSpan(base_, pitch_, tiling_, row_, byteX_, bytes_, static_cast<uint8_t*>(out), false);
  }
  void store(const void* in) const {
    if (tiling_ == kMappedLinear)
      std::memcpy(base_ + row_ * pitch_ + byteX_, in, bytes_);
    else
      copySurfaceSpan(base_, pitch_, tiling_, row_, byteX_, bytes_, static_cast<uint8_t*>(const_cast<void*>(in)), true);
  }

private:
  uint8_t* base_;
  int64_t pitch_;
  uint8_t tiling_;
  int64_t row_;
  int64_t byteX_;
  uint32_t bytes_;
};

template <typename Visit> void forEachDrawBuffer(GlContext& ctx, uint32_t pixelBytes, Visit visit) {
  const uint32_t count = spanDrawBufferCount(ctx);
  for (uint32_t i = 0; i < count; ++i)
    if (RenderSurface* surface = writableSurface(ctx, i, pixelBytes))
      visit(i, *surface);
}

template <SpanColourFamily Family, uint32_t Mask> void packedColourStage(GlContext& ctx, int) {
  constexpr Role role = roleOf(Mask);
  constexpr const PackedLayout& layout = layoutOf(Family);
  constexpr bool hasAlpha = layout.width[3] != 0;
  SpanState& span = *ctx.spanState;
  float reciprocal[4];
  for (uint32_t c = 0; c < 4; ++c)
    reciprocal[c] = layout.width[c] ? float(1.0 / double((1u << layout.width[c]) - 1)) : 1.0f;
  const uint32_t logicCode = ctx.colorBuffer.logicOp - GL_CLEAR;
  const uint32_t wordMask = layout.pixelBytes == 2 ? 0xFFFFu : ~0u;
  const uint32_t writeBits = span.colourWriteBits & wordMask;
  const uint32_t keepBits = span.colourKeepBits & wordMask;
  forEachDrawBuffer(ctx, layout.pixelBytes, [&](uint32_t position, RenderSurface& surface) {
    const BlendCodes codes = blendCodesOf(ctx.colorBuffer, position);
    for (uint32_t k = span.next[0]; k != 0; k = span.next[k]) {
      const FragmentPixel pixel(surface, span, k, layout.pixelBytes);
      uint32_t destination = 0;
      constexpr bool readsDestination = role.combine != Combine::Store || role.coverage || role.masked;
      if (readsDestination)
        pixel.load(&destination);
      float value[4] = {span.colour[k][0], span.colour[k][1], span.colour[k][2], span.colour[k][3]};
      float stored[4] = {};
      if (readsDestination)
        unpackColour(layout, reciprocal, destination, stored);
      if (role.combine == Combine::Blend) {
        float blended[4];
        blend(codes, value, stored, hasAlpha, blended);
        std::memcpy(value, blended, sizeof value);
      }
      if (role.coverage) {
        const float f = span.coverage[k];
        for (uint32_t c = 0; c < (hasAlpha ? 4u : 3u); ++c)
          value[c] = mixByCoverage(stored[c], value[c], f);
      }
      uint32_t word = packColour(layout, span.colourScale, value);
      if (role.combine == Combine::LogicOp)
        word = logicOp(logicCode, word, destination) & wordMask;
      if (role.masked)
        word = (word & writeBits) | (destination & keepBits);
      pixel.store(&word);
    }
  });
}

/// The float family: channels times colourScale, unclamped. A partial
/// colour mask keeps the masked channels' stored floats.
template <uint32_t Mask> void floatColourStage(GlContext& ctx, int) {
  constexpr Role role = roleOf(Mask);
  constexpr bool blends = role.combine == Combine::Blend;
  SpanState& span = *ctx.spanState;
  bool writes[4];
  for (uint32_t c = 0; c < 4; ++c)
    writes[c] = !role.masked || ctx.colorBuffer.colorMask[0][c] != 0;
  forEachDrawBuffer(ctx, 16, [&](uint32_t position, RenderSurface& surface) {
    const BlendCodes codes = blendCodesOf(ctx.colorBuffer, position);
    for (uint32_t k = span.next[0]; k != 0; k = span.next[k]) {
      const FragmentPixel pixel(surface, span, k, 16);
      float stored[4];
      pixel.load(stored);
      float value[4] = {span.colour[k][0], span.colour[k][1], span.colour[k][2], span.colour[k][3]};
      if (blends) {
        float blended[4];
        blend(codes, value, stored, true, blended);
        std::memcpy(value, blended, sizeof value);
      }
      if (role.coverage)
        for (uint32_t c = 0; c < 4; ++c)
          value[c] = mixByCoverage(stored[c], value[c], span.coverage[k]);
      for (uint32_t c = 0; c < 4; ++c)
        if (writes[c])
          stored[c] = value[c] * span.colourScale[c];
      pixel.store(stored);
    }
  });
}

// --- The tables ------------------------------------------------------------

template <SpanColourFamily Family, uint32_t... Masks>
constexpr SpanStageFn kPackedTable[32] = {&packedColourStage<Family, Masks>...};

/// Logical operations do not apply to a float buffer: its logic-op
/// indices store plainly (coverage kept).
constexpr uint32_t floatRoleMask(uint32_t mask) { return (mask & 0x8) ? (mask & 0x13) : mask; }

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
