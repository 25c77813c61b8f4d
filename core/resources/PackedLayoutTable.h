// Where the fields of the packed pixel words lie, for every user that
// takes such a word apart or builds one: the GPU pixel-transfer constants
// (indexed by a FormatInfo's PackedLayout) and the clear-value packing.
#pragma once

#include <cstdint>

namespace qa {

/// One packed layout: the layout it describes (low byte a formatClass,
/// next byte a typeCode), and per R, G, B, A the field's shift, its mask
/// in the word (0: not in the word) and the value its all-ones stands
/// for.
struct PackedLayoutRecord {
  uint32_t tag;
  int32_t shift[4];
  uint32_t mask[4];
  float maximum[4];
};

constexpr uint32_t kPackedLayoutCount = 36;

namespace packed_layout_detail {
constexpr uint32_t fieldMask(uint32_t shift, uint32_t width) {
  return width == 0 ? 0u : width >= 32 ? ~0u << shift : ((1u << width) - 1u) << shift;
}
} // namespace packed_layout_detail

inline constexpr PackedLayoutRecord packedLayoutTable[kPackedLayoutCount] = {
#define PACKED_LAYOUT(Index, Class, Type, SR, WR, SG, WG, SB, WB, SA, WA, MR, MG, MB, MA)                           \
  {uint32_t(Class) | uint32_t(Type) << 8,                                                                           \
   {SR, SG, SB, SA},                                                                                                \
   {packed_layout_detail::fieldMask(SR, WR), packed_layout_detail::fieldMask(SG, WG),                               \
    packed_layout_detail::fieldMask(SB, WB), packed_layout_detail::fieldMask(SA, WA)},                              \
   {float(MR), float(MG), float(MB), float(MA)}},
#include "core/resources/PackedLayouts.def"
};

/// The record of a FormatInfo's PackedLayout; row 0 for an index past the
/// table.
constexpr const PackedLayoutRecord& packedLayoutRecord(uint32_t index) {
  return packedLayoutTable[index < kPackedLayoutCount ? index : 0];
}

/// The row describing \p formatClass with \p typeCode, or -1; the first
/// such row where two describe the same layout.
constexpr int32_t findPackedLayoutRow(uint32_t formatClass, uint32_t typeCode) {
  for (uint32_t i = 0; i < kPackedLayoutCount; ++i)
    if (packedLayoutTable[i].tag == (formatClass | typeCode << 8))
      return int32_t(i);
  return -1;
}

} // namespace qa
