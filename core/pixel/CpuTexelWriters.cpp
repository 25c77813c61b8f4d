/*
 * Writes one texel from a four-component quad by finding the destination format in a constant
 * table and converting component by component. The table gives each format a storage kind and a
 * component count, and an index built at compile time turns the format id straight into a table
 * entry. The exported functions differ only in the path they take: one for floats, and one for
 * integers compiled once per integer rule. A format without an entry leaves the texel untouched.
 * No state is changed besides the texel, so calls need no order.
 */
#include "core/pixel/CpuTexelWriters.h"

#include "core/context/BitCast.h"
#include "core/resources/HalfFloat.h"

#include <cmath>
#include <cstring>
#include <cstdint>

namespace qa::pixel {
namespace {

/// How a layout stores a component. Int8, Int16 and Int32 take the signed
/// truncation of floats (the unsigned 8- and 16-bit integer layouts too),
/// Uint32 and the depth-stencil words the unsigned one, Index8 the
/// unsigned one's low byte.
enum class TexelKind : uint8_t { Unorm8, Unorm16, Half, Float, Int8, Int16, Int32, Uint32, Index8, Depth24Stencil8 };

// The number of components is also the number of stored elements, each as wide as its kind: format
// 305 is two 32-bit words, while 304 is one word holding both depth and stencil.
struct WriterEntry {
  int16_t format;
  TexelKind kind;
  uint8_t components;
};

// The order is free because look-ups go through the index; if an id appeared twice, the later
// entry would win. Each id must stay below kWriterIds, or building the index fails to compile.
constexpr WriterEntry kWriterEntries[] = {
    {10, TexelKind::Unorm8, 1},   {352, TexelKind::Unorm8, 1},  {121, TexelKind::Unorm8, 2},
    {353, TexelKind::Unorm8, 2},  {73, TexelKind::Unorm8, 4},   {12, TexelKind::Unorm16, 1},
    {354, TexelKind::Unorm16, 1}, {123, TexelKind::Unorm16, 2}, {355, TexelKind::Unorm16, 2},
    {75, TexelKind::Unorm16, 4},  {325, TexelKind::Unorm16, 4}, {15, TexelKind::Half, 1},
    {356, TexelKind::Half, 1},    {126, TexelKind::Half, 2},    {358, TexelKind::Half, 2},
    {78, TexelKind::Half, 4},     {349, TexelKind::Half, 4},    {16, TexelKind::Float, 1},
    {357, TexelKind::Float, 1},   {127, TexelKind::Float, 2},   {359, TexelKind::Float, 2},
    {48, TexelKind::Float, 3},    {341, TexelKind::Float, 3},   {79, TexelKind::Float, 4},
    {343, TexelKind::Float, 4},   {166, TexelKind::Int8, 1},    {167, TexelKind::Int8, 1},
    {388, TexelKind::Int8, 1},    {389, TexelKind::Int8, 1},    {158, TexelKind::Int8, 2},
    {159, TexelKind::Int8, 2},    {386, TexelKind::Int8, 2},    {387, TexelKind::Int8, 2},
    {128, TexelKind::Int8, 4},    {129, TexelKind::Int8, 4},    {380, TexelKind::Int8, 4},
    {381, TexelKind::Int8, 4},    {168, TexelKind::Int16, 1},   {169, TexelKind::Int16, 1},
    {378, TexelKind::Int16, 1},   {379, TexelKind::Int16, 1},   {160, TexelKind::Int16, 2},
    {161, TexelKind::Int16, 2},   {376, TexelKind::Int16, 2},   {377, TexelKind::Int16, 2},
    {130, TexelKind::Int16, 4},   {131, TexelKind::Int16, 4},   {370, TexelKind::Int16, 4},
    {371, TexelKind::Int16, 4},   {170, TexelKind::Int32, 1},   {368, TexelKind::Int32, 1},
    {162, TexelKind::Int32, 2},   {366, TexelKind::Int32, 2},   {148, TexelKind::Int32, 3},
    {364, TexelKind::Int32, 3},   {132, TexelKind::Int32, 4},   {360, TexelKind::Int32, 4},
    {171, TexelKind::Uint32, 1},  {369, TexelKind::Uint32, 1},  {163, TexelKind::Uint32, 2},
    {367, TexelKind::Uint32, 2},  {149, TexelKind::Uint32, 3},  {365, TexelKind::Uint32, 3},
    {133, TexelKind::Uint32, 4},  {361, TexelKind::Uint32, 4},  {305, TexelKind::Uint32, 2},
    {304, TexelKind::Depth24Stencil8, 1}, {1, TexelKind::Index8, 1},
};

constexpr int32_t kWriterIds = 437;

/// The entries by FormatId, for a look-up per texel without a search.
struct WriterIndex {
  // The array is value-initialised first because a constexpr constructor before C++20 must
  // initialise every member.
  constexpr WriterIndex() : slot() {
    // The empty mark is -1, since 0 is a real position: that of format 10, the first entry.
    for (int32_t i = 0; i < kWriterIds; ++i)
      slot[i] = -1;
    // The third entry, for format 121, makes slot[121] equal to 2.
    for (int32_t e = 0; e < int32_t(sizeof kWriterEntries / sizeof kWriterEntries[0]); ++e)
      slot[kWriterEntries[e].format] = int16_t(e);
  }
  int16_t slot[kWriterIds];
};

constexpr WriterIndex kWriterIndex{};

const WriterEntry* writerEntryOf(int32_t format) {
  // The range tests must come before the slot is read, as they keep the index inside the array.
  if (format < 0 || format >= kWriterIds || kWriterIndex.slot[format] < 0)
    return nullptr;
  return &kWriterEntries[kWriterIndex.slot[format]];
}

// The type of the value sets both the bytes written and the step between components, so callers
// choose the width by their cast. Copying through memcpy lets the texel sit at any alignment.
template <class T>
void storeAt(void* texel, int k, T v) {
  std::memcpy(static_cast<uint8_t*>(texel) + k * int(sizeof(T)), &v, sizeof(T));
}

uint32_t unormOf(float c, float full) {
  // NaN fails both comparisons and stores 0.
  if (!(c > 0.0f))
    return 0;
  // The product is truncated, not rounded: 0.5 * 255 = 127.5 stores 127. The clamp keeps the
  // result within the destination's range.
  return uint32_t((c < 1.0f ? c : 1.0f) * full);
}

/// What an integer helper does beside the plain low-bit store.
enum class IntegerRule : uint8_t { Plain, Index, UnitInteger };

/// The conversions of the float helper, inline in its loops (the
/// exported forms below are these).
[[gnu::always_inline]] inline uint32_t low32Of(float v) {
  // Written as a negated comparison so that NaN, which compares false, also returns here;
  // converting such a value to int64_t would be undefined.
  if (!(std::fabs(v) < 9223372036854775808.0f))
    return 0;
  // Going through the signed 64-bit type keeps negative values and wraps large ones: -1.5 gives
  // 0xFFFFFFFF, and 5000000000 gives 705032704.
  return uint32_t(uint64_t(int64_t(v)));
}

[[gnu::always_inline]] inline int32_t signed32Of(float v) {
  // 2^31 is the first float past the range; -2^31 itself is in it.
  if (!(v < 2147483648.0f && v >= -2147483648.0f))
    return INT32_MIN;
  return int32_t(v);
}

/// Each component of a float quad through \p convert, stored as \p T.
template <class T, class Convert>
[[gnu::always_inline]] inline void storeComponents(const WriterEntry& e, void* texel, const float* quad,
                                                   Convert convert) {
  // The cast to T comes after the conversion and keeps the low bits without clamping: 300 into an
  // 8-bit integer layout is 0x12C and stores 0x2C, or 44. INT32_MIN from a NaN stores 0 in 8 and
  // 16 bits.
  for (int k = 0; k < e.components; ++k)
    storeAt(texel, k, T(convert(quad[k])));
}

// One dispatch on the layout's kind per texel, its components stored in a
// loop of their own.
void storeFloatTexel(const WriterEntry& e, void* texel, const float* quad) {
  switch (e.kind) {
  case TexelKind::Unorm8: storeComponents<uint8_t>(e, texel, quad, [](float c) { return unormOf(c, 255.0f); }); break;
  case TexelKind::Unorm16:
    storeComponents<uint16_t>(e, texel, quad, [](float c) { return unormOf(c, 65535.0f); });
    break;
  case TexelKind::Half: storeComponents<uint16_t>(e, texel, quad, floatToHalfOverflowingToInfinity); break;
  case TexelKind::Float: storeComponents<float>(e, texel, quad, [](float c) { return c; }); break;
  case TexelKind::Int8: storeComponents<uint8_t>(e, texel, quad, signed32Of); break;
  case TexelKind::Int16: storeComponents<uint16_t>(e, texel, quad, signed32Of); break;
  case TexelKind::Int32: storeComponents<int32_t>(e, texel, quad, signed32Of); break;
  // The 24/8 word has one component, so only the first float reaches it and the stencil is not
  // folded in on this path.
  case TexelKind::Uint32:
  case TexelKind::Depth24Stencil8: storeComponents<uint32_t>(e, texel, quad, low32Of); break;
  case TexelKind::Index8: storeComponents<uint8_t>(e, texel, quad, low32Of); break;
  }
}

template <IntegerRule Rule>
void storeIntegerTexel(const WriterEntry& e, void* texel, const int32_t* quad) {
  if constexpr (Rule == IntegerRule::UnitInteger) {
    // The depth and the stencil arrive apart; the 24/8 word holds both.
    if (e.kind == TexelKind::Depth24Stencil8) {
      // The cast to unsigned makes the shift well defined for any depth, and bits above the low 24
      // drop out. Depth 0x123456 with stencil 0x1FF gives 0x123456FF.
      storeAt(texel, 0, uint32_t(quad[0]) << 8 | (uint32_t(quad[1]) & 0xFFu));
      return;
    }
  }
  for (int k = 0; k < e.components; ++k) {
    uint32_t bits = uint32_t(quad[k]);
    if constexpr (Rule == IntegerRule::UnitInteger) {
      // Any non-zero value means full scale here. Widening before the narrowing store matters: 256
      // has a zero low byte, yet must store 0xFF in an 8-bit layout.
      if (e.kind == TexelKind::Unorm8 || e.kind == TexelKind::Unorm16)
        bits = bits != 0 ? 0xFFFFFFFFu : 0u;
    }
    if constexpr (Rule == IntegerRule::Index) {
      // An index of 200, or 0xC8, is stored as 0x48, or 72; other kinds keep their bits under this
      // rule.
      if (e.kind == TexelKind::Index8)
        bits &= 0x7Fu;
    }
    switch (e.kind) {
    case TexelKind::Unorm8:
    case TexelKind::Int8:
    case TexelKind::Index8: storeAt(texel, k, uint8_t(bits)); break;
    case TexelKind::Unorm16:
    case TexelKind::Int16: storeAt(texel, k, uint16_t(bits)); break;
    // The bits are reinterpreted, not converted: 0x3F800000 is read as 1.0 and stores the half
    // 0x3C00.
    case TexelKind::Half: storeAt(texel, k, floatToHalfOverflowingToInfinity(floatFromBits(bits))); break;
    // The value is unsigned by now, so an input of -1 stores 4294967296.0, the float nearest to
    // 4294967295.
    case TexelKind::Float: storeAt(texel, k, float(bits)); break;
    case TexelKind::Int32:
    case TexelKind::Uint32:
    case TexelKind::Depth24Stencil8: storeAt(texel, k, bits); break;
    }
  }
}

template <IntegerRule Rule>
void storeIntegerQuad(int32_t format, void* texel, const int32_t* quad) {
  if (const WriterEntry* e = writerEntryOf(format))
    storeIntegerTexel<Rule>(*e, texel, quad);
}

void storeFloatQuad(int32_t format, void* texel, const float* quad) {
  if (const WriterEntry* e = writerEntryOf(format))
    storeFloatTexel(*e, texel, quad);
}

} // namespace

// Decided by kind and component count, not by id, so formats sharing a layout get the same answer:
// 78 and 349 are both RgbaHalf. Two-component halves are Other even though the store helpers
// encode them.
DirectLayout directLayoutOf(int32_t format) {
  const WriterEntry* e = writerEntryOf(format);
  if (!e)
    return DirectLayout::Other;
  if (e->kind == TexelKind::Half && e->components == 1)
    return DirectLayout::RedHalf;
  if (e->kind == TexelKind::Half && e->components == 4)
    return DirectLayout::RgbaHalf;
  return e->kind == TexelKind::Unorm8 && e->components == 4 ? DirectLayout::RgbaUnorm8 : DirectLayout::Other;
}

uint32_t truncateToLow32(float v) { return low32Of(v); }

int32_t truncateToSigned32(float v) { return signed32Of(v); }

uint16_t encodeHalfTruncated(float v) { return floatToHalfOverflowingToInfinity(v); }

// This function and its counterpart ending in 2 call the same helper, as do the integer pairs, so
// a change to a conversion above reaches both sets.
void storeTexelFromFloat(int32_t format, void* texel, const float* quad) { storeFloatQuad(format, texel, quad); }
void storeTexelFromInteger(int32_t format, void* texel, const int32_t* quad) {
  storeIntegerQuad<IntegerRule::Plain>(format, texel, quad);
}
void storeTexelFromIndex(int32_t format, void* texel, const int32_t* quad) {
  storeIntegerQuad<IntegerRule::Index>(format, texel, quad);
}
void storeTexelFromUnitInteger(int32_t format, void* texel, const int32_t* quad) {
  storeIntegerQuad<IntegerRule::UnitInteger>(format, texel, quad);
}

void storeTexelFromFloat2(int32_t format, void* texel, const float* quad) { storeFloatQuad(format, texel, quad); }
void storeTexelFromInteger2(int32_t format, void* texel, const int32_t* quad) {
  storeIntegerQuad<IntegerRule::Plain>(format, texel, quad);
}
void storeTexelFromIndex2(int32_t format, void* texel, const int32_t* quad) {
  storeIntegerQuad<IntegerRule::Index>(format, texel, quad);
}
void storeTexelFromUnitInteger2(int32_t format, void* texel, const int32_t* quad) {
  storeIntegerQuad<IntegerRule::UnitInteger>(format, texel, quad);
}

} // namespace qa::pixel
