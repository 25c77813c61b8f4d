//===- memory/MipTail.cpp - Mip-tail slot tables ---------------------------===//
//
// The slot tables of the mip tail. Slots are numbered for a one-sample 64 KiB
// tile; the byte tables give where each slot starts inside the tail tile and
// the position tables where it sits in elements, per element-size column.
//
//===----------------------------------------------------------------------===//

#include "memory/MipTail.h"

#include <cstddef>

namespace qa {
namespace {

// Answers where a small mip level sits inside a shared tail tile, using constant tables and no
// stored state. mipTailRuleFor picks the table generation, which the caller carries in the shape;
// mipTailFirstSlot gives the slot at which the tail starts for that tile kind and sample count.
// The slot then goes to mipTailSlotOffset for a byte offset or to mipTailSlotPosition for
// coordinates. Both choose their table by rule and resource type, and the position tables also by
// element size.
constexpr uint32_t NumSlots = 15;

// Slot 14 starts at 64 here, so no slot of this table uses offset 0. The matching volume table
// TailPositions3D likewise has no slot at the origin.
constexpr uint32_t TailOffsetsA[15] = {32768, 16384, 8192, 4096, 2048, 1024, 768, 512,
                                       448,   384,   320,  256,  192,  128,  64};
// Slot 14 has no entry: the range check in lookup returns 0 for it, which is also its place, the
// start of the tile. A fifteenth entry would have to be 0.
constexpr uint32_t TailOffsetsB[14] = {32768, 16384, 8192, 4096, 2048, 1536, 1280,
                                       1024,  768,   512,  256,  192,  128,  64};
// Equal to TailOffsetsB up to slot 10; the last four slots then run upwards, 0, 64, 128, 192,
// instead of 192, 128, 64, 0.
constexpr uint32_t TailOffsetsC[15] = {32768, 16384, 8192, 4096, 2048, 1536, 1280, 1024,
                                       768,   512,   256,  0,    64,   128,  192};

/// One slot position: x in elements, y in rows, z in slices.
struct SlotPos {
  // Bytes are wide enough because the largest coordinate in the tables is 128. X must stay in
  // elements: 128 elements of 16 bits are 256 bytes, which would not fit.
  uint8_t X, Y, Z;
};

/// Element-size columns of the position tables.
enum Column { Col128, Col64, Col32, Col16, Col8, NumColumns };

using PositionTable = SlotPos[NumSlots][NumColumns];

// Columns: 128 bits (and every size not listed), 64, 32, 16, 8.
constexpr PositionTable TailPositions2D = {
    {{32, 0, 0}, {64, 0, 0}, {64, 0, 0}, {128, 0, 0}, {128, 0, 0}},
    {{0, 32, 0}, {0, 32, 0}, {0, 64, 0}, {0, 64, 0}, {0, 128, 0}},
    {{16, 0, 0}, {32, 0, 0}, {32, 0, 0}, {64, 0, 0}, {64, 0, 0}},
    {{0, 16, 0}, {0, 16, 0}, {0, 32, 0}, {0, 32, 0}, {0, 64, 0}},
    {{8, 0, 0}, {16, 0, 0}, {16, 0, 0}, {32, 0, 0}, {32, 0, 0}},
    {{4, 8, 0}, {8, 8, 0}, {8, 16, 0}, {16, 16, 0}, {16, 32, 0}},
    {{0, 12, 0}, {0, 12, 0}, {0, 24, 0}, {0, 24, 0}, {0, 48, 0}},
    {{0, 8, 0}, {0, 8, 0}, {0, 16, 0}, {0, 16, 0}, {0, 32, 0}},
    {{4, 4, 0}, {8, 4, 0}, {8, 8, 0}, {16, 8, 0}, {16, 16, 0}},
    {{4, 0, 0}, {8, 0, 0}, {8, 0, 0}, {16, 0, 0}, {16, 0, 0}},
    {{0, 4, 0}, {0, 4, 0}, {0, 8, 0}, {0, 8, 0}, {0, 16, 0}},
    {{3, 0, 0}, {6, 0, 0}, {4, 4, 0}, {8, 4, 0}, {0, 12, 0}},
    {{2, 0, 0}, {4, 0, 0}, {4, 0, 0}, {8, 0, 0}, {0, 8, 0}},
    {{1, 0, 0}, {2, 0, 0}, {0, 4, 0}, {0, 4, 0}, {0, 4, 0}},
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
};

// The newer two-dimensional tail: slots 11 to 14 of the table above in
// reverse order.
constexpr PositionTable TailPositions2DNewer = {
    {{32, 0, 0}, {64, 0, 0}, {64, 0, 0}, {128, 0, 0}, {128, 0, 0}},
    {{0, 32, 0}, {0, 32, 0}, {0, 64, 0}, {0, 64, 0}, {0, 128, 0}},
    {{16, 0, 0}, {32, 0, 0}, {32, 0, 0}, {64, 0, 0}, {64, 0, 0}},
    {{0, 16, 0}, {0, 16, 0}, {0, 32, 0}, {0, 32, 0}, {0, 64, 0}},
    {{8, 0, 0}, {16, 0, 0}, {16, 0, 0}, {32, 0, 0}, {32, 0, 0}},
    {{4, 8, 0}, {8, 8, 0}, {8, 16, 0}, {16, 16, 0}, {16, 32, 0}},
    {{0, 12, 0}, {0, 12, 0}, {0, 24, 0}, {0, 24, 0}, {0, 48, 0}},
    {{0, 8, 0}, {0, 8, 0}, {0, 16, 0}, {0, 16, 0}, {0, 32, 0}},
    {{4, 4, 0}, {8, 4, 0}, {8, 8, 0}, {16, 8, 0}, {16, 16, 0}},
    {{4, 0, 0}, {8, 0, 0}, {8, 0, 0}, {16, 0, 0}, {16, 0, 0}},
    {{0, 4, 0}, {0, 4, 0}, {0, 8, 0}, {0, 8, 0}, {0, 16, 0}},
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{1, 0, 0}, {2, 0, 0}, {0, 4, 0}, {0, 4, 0}, {0, 4, 0}},
    {{2, 0, 0}, {4, 0, 0}, {4, 0, 0}, {8, 0, 0}, {0, 8, 0}},
    {{3, 0, 0}, {6, 0, 0}, {4, 4, 0}, {8, 4, 0}, {0, 12, 0}},
};

// Serves volumes under both the Family12 and Family13 rules, the same two for which
// mipTailSlotOffset takes volumes from TailOffsetsA.
constexpr PositionTable TailPositions3D = {
    {{8, 0, 0}, {16, 0, 0}, {16, 0, 0}, {16, 0, 0}, {32, 0, 0}},
    {{0, 8, 0}, {0, 8, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}},
    {{0, 0, 8}, {0, 0, 8}, {0, 0, 8}, {0, 0, 16}, {0, 0, 16}},
    {{4, 0, 0}, {8, 0, 0}, {8, 0, 0}, {8, 0, 0}, {16, 0, 0}},
    {{0, 4, 0}, {0, 4, 0}, {0, 8, 0}, {0, 8, 0}, {0, 8, 0}},
    {{0, 0, 4}, {0, 0, 4}, {0, 0, 4}, {0, 0, 8}, {0, 0, 8}},
    {{3, 0, 0}, {6, 0, 0}, {4, 4, 0}, {0, 4, 4}, {0, 4, 4}},
    {{2, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 4, 0}, {0, 4, 0}},
    {{1, 0, 3}, {2, 0, 3}, {4, 0, 3}, {0, 0, 7}, {0, 0, 7}},
    {{1, 0, 2}, {2, 0, 2}, {4, 0, 2}, {0, 0, 6}, {0, 0, 6}},
    {{1, 0, 1}, {2, 0, 1}, {4, 0, 1}, {0, 0, 5}, {0, 0, 5}},
    {{1, 0, 0}, {2, 0, 0}, {4, 0, 0}, {0, 0, 4}, {0, 0, 4}},
    {{0, 0, 3}, {0, 0, 3}, {0, 0, 3}, {0, 0, 3}, {0, 0, 3}},
    {{0, 0, 2}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2}},
    {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
};

// Serves volumes under the Later rule. Slots 0 to 4 match TailPositions3D; after that the slots
// are rearranged, with the origin at slot 11 just as TailOffsetsC has its 0 there.
constexpr PositionTable TailPositions3DNext = {
    {{8, 0, 0}, {16, 0, 0}, {16, 0, 0}, {16, 0, 0}, {32, 0, 0}},
    {{0, 8, 0}, {0, 8, 0}, {0, 16, 0}, {0, 16, 0}, {0, 16, 0}},
    {{0, 0, 8}, {0, 0, 8}, {0, 0, 8}, {0, 0, 16}, {0, 0, 16}},
    {{4, 0, 0}, {8, 0, 0}, {8, 0, 0}, {8, 0, 0}, {16, 0, 0}},
    {{0, 4, 0}, {0, 4, 0}, {0, 8, 0}, {0, 8, 0}, {0, 8, 0}},
    {{2, 0, 4}, {4, 0, 4}, {4, 0, 4}, {0, 4, 8}, {0, 4, 8}},
    {{1, 0, 4}, {2, 0, 4}, {0, 4, 4}, {0, 0, 12}, {0, 0, 12}},
    {{0, 0, 4}, {0, 0, 4}, {0, 0, 4}, {0, 0, 8}, {0, 0, 8}},
    {{3, 0, 0}, {6, 0, 0}, {4, 4, 0}, {0, 4, 4}, {0, 4, 4}},
    {{2, 0, 0}, {4, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 4, 0}},
    {{1, 0, 0}, {2, 0, 0}, {0, 4, 0}, {0, 0, 4}, {0, 0, 4}},
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
    {{0, 0, 2}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2}, {0, 0, 2}},
    {{0, 0, 3}, {0, 0, 3}, {0, 0, 3}, {0, 0, 3}, {0, 0, 3}},
};

// N comes from the array, so the 14-entry table is bounded by its own length. The result 0 is
// ambiguous: it is both a real offset and the answer for a slot past the end.
template <size_t N> uint32_t lookup(const uint32_t (&Table)[N], uint32_t Slot) {
  return Slot < N ? Table[Slot] : 0;
}

// Sizes without a column, such as 96 bits, share the 128-bit one. Only the table column is shared;
// mipTailSlotPosition still scales with the real element size.
Column columnFor(int32_t BitsPerElement) {
  switch (BitsPerElement) {
  case 8:
    return Col8;
  case 16:
    return Col16;
  case 32:
    return Col32;
  case 64:
    return Col64;
  default:
    return Col128;
  }
}

// Indexed by Column, so the order must follow that enum, from 16 bytes down to 1.
constexpr uint32_t ColumnBytes[NumColumns] = {16, 8, 4, 2, 1};

// Cubes take the two-dimensional slots.
bool isTwoDimensional(int32_t Type) { return Type == 2 || Type == 4; }

/// The byte table and bound of the one-dimensional position rule.
uint32_t oneDimensionalBytes(MipTailRule Rule, uint32_t Slot) {
  switch (Rule) {
  case MipTailRule::Family12:
    return lookup(TailOffsetsA, Slot);
  case MipTailRule::Family13:
    return lookup(TailOffsetsB, Slot);
  case MipTailRule::Later:
    return lookup(TailOffsetsC, Slot);
  }
  return 0;
}

const PositionTable *positionTableFor(MipTailRule Rule, int32_t Type) {
  if (isTwoDimensional(Type))
    return Rule == MipTailRule::Family12 ? &TailPositions2D : &TailPositions2DNewer;
  if (Type == 3)
    return Rule == MipTailRule::Later ? &TailPositions3DNext : &TailPositions3D;
  // Reached for one-dimensional and unknown types. mipTailSlotPosition turns both away before it
  // dereferences the result, and a new caller must do the same.
  return nullptr;
}

} // namespace

MipTailRule mipTailRuleFor(int32_t RenderCoreFamily, bool NewerTail) {
  // Without the newer tail even family 14 stays on the Family12 tables; with it, 13 gives Family13
  // and 14 gives Later.
  if (RenderCoreFamily < 13 || !NewerTail)
    return MipTailRule::Family12;
  return RenderCoreFamily == 13 ? MipTailRule::Family13 : MipTailRule::Later;
}

uint32_t mipTailFirstSlot(const MipTailShape &Shape) {
  // Slots 0 to 3 start at 4096 bytes or more, beyond a 4 KiB tile; slot 4, at 2048, is the first
  // that fits.
  uint32_t Slot4K = Shape.Tiled4K ? 4 : 0;
  if (!isTwoDimensional(Shape.Type))
    return Slot4K;
  // Tested before Tiled4K, so the 64 KiB answer wins if both flags are set. Each doubling of the
  // samples moves the start one slot down and halves its offset: slot 0 at 32768 for one sample,
  // slot 2 at 8192 for four.
  if (Shape.Tiled64K) {
    switch (Shape.Samples) {
    case 16:
      return 4;
    case 8:
      return 3;
    case 4:
      return 2;
    case 2:
      return 1;
    default:
      return 0;
    }
  }
  if (Shape.Rule == MipTailRule::Family12 || !Shape.Tiled4K)
    return Slot4K;
  // The first slot whose offset lies below 4096 divided by the samples, read from TailOffsetsB or
  // TailOffsetsC. With four samples the bound is 1024: slot 7 starts at 1024 and is out, slot 8 at
  // 768 fits. The steps are uneven because the offsets stop halving after slot 4.
  switch (Shape.Samples) {
  case 16:
    return 11;
  case 8:
    return 10;
  case 4:
    return 8;
  case 2:
    return 5;
  default:
    return 4;
  }
}

uint32_t mipTailSlotOffset(const MipTailShape &Shape, uint32_t Slot) {
  int32_t Type = Shape.Type;
  // One-dimensional resources leave TailOffsetsA with the Family13 rule, volumes only with Later,
  // where one table serves all four types.
  switch (Shape.Rule) {
  case MipTailRule::Family12:
    if (Type == 1 || Type == 3)
      return lookup(TailOffsetsA, Slot);
    return isTwoDimensional(Type) ? lookup(TailOffsetsB, Slot) : 0;
  case MipTailRule::Family13:
    if (Type == 3)
      return lookup(TailOffsetsA, Slot);
    return (Type == 1 || isTwoDimensional(Type)) ? lookup(TailOffsetsB, Slot) : 0;
  case MipTailRule::Later:
    return (Type >= 1 && Type <= 4) ? lookup(TailOffsetsC, Slot) : 0;
  }
  return 0;
}

bool mipTailSlotPosition(const MipTailShape &Shape, uint32_t Slot, uint32_t &XBytes,
                         uint32_t &YRows, uint32_t &ZSlices) {
  // Both bounds are needed before the table access below: the type check keeps positionTableFor
  // from returning null, the slot check keeps the row index inside the table.
  if (Shape.Type < 1 || Shape.Type > 4 || Slot >= NumSlots)
    return false;
  Column Col = columnFor(Shape.BitsPerElement);
  uint32_t Bits = uint32_t(Shape.BitsPerElement);
  if (Shape.Type == 1) {
    // Bytes become elements by the column's size and bytes again by the real size. At 32 bits slot
    // 0 returns to 32768 (8192 elements of 4 bytes); at 96 bits it becomes 2048 elements of 12
    // bytes, 24576.
    uint32_t Elements = oneDimensionalBytes(Shape.Rule, Slot) / ColumnBytes[Col];
    XBytes = Elements * Bits / 8;
    YRows = 0;
    ZSlices = 0;
    return true;
  }
  const SlotPos &Pos = (*positionTableFor(Shape.Rule, Shape.Type))[Slot][Col];
  // Only x is scaled: slot 0 of a two-dimensional 32-bit surface is x = 64 elements, hence 256
  // bytes, while y and z pass through as rows and slices.
  XBytes = uint32_t(Pos.X) * Bits / 8;
  YRows = Pos.Y;
  ZSlices = Pos.Z;
  return true;
}

} // namespace qa
