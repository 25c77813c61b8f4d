//===- memory/MipTail.h - Mip-tail slots of tiled-resource surfaces -------===//
//
// On surfaces tiled with 4 KiB or 64 KiB tiled-resource tiles, the smallest
// levels of a mip chain share one tile, each in a fixed slot. This header
// gives the slot numbering and the two per-slot answers: the byte offset of
// the slot inside the tail tile and its position (x bytes, y rows, z slices).
// The functions are pure: the caller states the family rule, the texture's
// type, element size, tile kind and sample count.
//
//===----------------------------------------------------------------------===//

#ifndef QA_MEMORY_MIPTAIL_H
#define QA_MEMORY_MIPTAIL_H

#include <cstdint>

namespace qa {

/// Which generation of the slot tables a device uses.
enum class MipTailRule : uint8_t {
  /// Render-core family 12, and later families without the newer tail.
  Family12,
  /// Family 13 with the newer tail.
  Family13,
  /// Families after 13 with the newer tail.
  Later,
};

/// The rule of a render-core family; \p NewerTail is the SKU bit that turns
/// on the newer slot tables (meaningless before family 13).
MipTailRule mipTailRuleFor(int32_t RenderCoreFamily, bool NewerTail);

/// What the slot tables depend on, besides the slot.
struct MipTailShape {
  MipTailRule Rule;
  /// Resource type: 1 one-dimensional, 2 two-dimensional, 3 volume, 4 cube.
  int32_t Type;
  int32_t BitsPerElement;
  bool Tiled4K;
  bool Tiled64K;
  uint32_t Samples;
};

/// The slot of the first tail level: slots are numbered for a one-sample
/// 64 KiB tile, smaller tiles start further down the table.
uint32_t mipTailFirstSlot(const MipTailShape &Shape);

/// Byte offset of \p Slot inside the tail tile; 0 outside the table.
uint32_t mipTailSlotOffset(const MipTailShape &Shape, uint32_t Slot);

/// Position of \p Slot inside the tail tile: x in bytes, y in rows, z in
/// slices. Returns false, leaving the outputs, for types without a tail and
/// for slots outside the table.
bool mipTailSlotPosition(const MipTailShape &Shape, uint32_t Slot, uint32_t &XBytes,
                         uint32_t &YRows, uint32_t &ZSlices);

} // namespace qa

#endif // QA_MEMORY_MIPTAIL_H
