//===- core/glsl_fe/types/TypeLayout.cpp - Hash keys, alignment, block layout -===//
//
// The type-table key of a type, its base alignment and the std140 / std430
// layout of block members. All units are 4 bytes. The layout cursor is 64
// bits wide and the laid-out size is kept in 32 bits, so large blocks get
// their true size.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/types/GlslType.h"
#include "core/glsl_fe/types/TypeTable.h"

namespace qa {

namespace {

bool isAggregateBasicType(BasicType type) {
  return type == BasicType::Structure || type == BasicType::Block || type == BasicType::Subroutine;
}

/// Raises \p cursor to the next multiple of \p alignment (1 when 0).
uint64_t alignCursor(uint64_t cursor, uint64_t alignment) {
  // Also keeps an alignment of 0 out of the division below. Otherwise cursor 5 with alignment 4
  // becomes 8.
  if (alignment <= 1)
    return cursor;
  return (cursor + alignment - 1) / alignment * alignment;
}

// Offsets are stored as signed 32-bit values, so a cursor beyond that range is stored as INT32_MAX
// while the cursor itself goes on.
bool appendOffset(PoolVector<int32_t> &offsets, uint64_t cursor) {
  return offsets.pushBack(cursor > INT32_MAX ? INT32_MAX : int32_t(cursor));
}

/// Elements a member lays out: 0 for a non-array; for a run-time sized
/// array the product of its sized dimensions, and 2 when that is 1.
uint64_t layoutElementCount(const GlslType &member) {
  if (!member.isArray())
    return 0;
  const ArraySizeList &sizes = member.arraySizes;
  // Only the outermost dimension makes an array run-time sized: [-1][3] yields 3 and [-1] alone
  // yields 2. Another dimension that is not positive makes the product 0.
  bool runtimeSized = sizes.count() && sizes[0] == -1;
  uint64_t product = 1;
  for (uint32_t i = 0; i < sizes.count(); ++i) {
    int32_t size = sizes[i];
    if (runtimeSized && size == -1)
      continue;
    product *= size > 0 ? uint64_t(size) : 0;
    // Clamping after each factor keeps the next product, below 2^32 * 2^31, within 64 bits.
    if (product > UINT32_MAX)
      product = UINT32_MAX;
  }
  if (runtimeSized && product == 1)
    return 2;
  return product;
}

} // namespace

// The key is lossy, since fields are masked to their bit width: type codes 9 and 17 pack alike,
// and a component count of 16 packs as 0. Equal keys therefore do not prove equal types.
uint32_t GlslType::computeHashKey() const {
  uint32_t key = 0;
  uint8_t code = uint8_t(basicType);
  bool aggregate = isAggregateBasicType(basicType);
  if (arraySizes.exists() || vertexArraySizes.exists() || aggregate)
    key |= 1u << 31;
  if (aggregate)
    key |= 1u << 30;
  if (code > 5)
    key |= 1u << 29;
  if (columns > 1)
    key |= 1u << 28;
  if (rows > 1 && columns == 1)
    key |= 1u << 27;
  key |= uint32_t(code & 7) << 24;
  key |= uint32_t(storageQualifier & 15) << 20;
  key |= (getComponentCount() & 15) << 16;
  key |= uint32_t(qualifiers.precision & 3) << 14;
  key |= uint32_t(qualifiers.precise & 1) << 13;
  key |= uint32_t(qualifiers.invariant & 1) << 12;
  key |= uint32_t(inferFirstArraySize & 1) << 11;
  key |= uint32_t(qualifiers.storageKeyword & 7) << 8;
  key |= uint32_t(qualifiers.auxiliary & 3) << 6;
  key |= uint32_t(qualifiers.imageFormat & 7) << 3;
  key |= uint32_t(qualifiers.memoryQualifiers & 7);
  return key;
}

uint32_t GlslType::computeLeafBaseAlignment() const {
  // In words, a float vec3 gives 3 and becomes 4, a dvec2 gives 2 and becomes 4, and a dvec3
  // becomes 8.
  uint32_t alignment = isMatrix() ? getMajorDimension() : rows;
  bool isDouble = basicType == BasicType::Double;
  if (alignment > 2)
    alignment = isDouble ? 8 : 4;
  else if (isDouble)
    alignment *= 2;
  // Under std140 a float array rises from 1 to 4 words, which spaces its elements 16 bytes apart;
  // under other layouts it stays at 1.
  if (alignment < 4 && (isArray() || isMatrix()) && qualifiers.memoryLayout == uint8_t(LayoutValue::Std140))
    alignment = 4;
  return alignment;
}

uint32_t GlslType::computeAggregateBaseAlignment() const {
  uint32_t alignment = 0;
  for (GlslType *member : *members) {
    uint32_t memberAlignment = member->getBaseAlignment();
    if (memberAlignment > alignment)
      alignment = memberAlignment;
  }
  if (alignment < 4 && qualifiers.memoryLayout == uint8_t(LayoutValue::Std140))
    alignment = 4;
  return alignment;
}

// 0 means not computed yet. Code that changes the layout or shape of a type after this call must
// reset baseAlignment, as setMemberLayoutRecursive does, or the old value is returned.
uint32_t GlslType::getBaseAlignment() const {
  if (baseAlignment != 0)
    return baseAlignment;
  baseAlignment = uint8_t(members ? computeAggregateBaseAlignment() : computeLeafBaseAlignment());
  return baseAlignment;
}

bool GlslType::layoutLeaf(uint64_t &cursor) {
  if (!nameInfo && !(nameInfo = poolNew<TypeNameInfo>()))
    return false;
  if (!nameInfo->memberOffsets && !(nameInfo->memberOffsets = PoolVector<int32_t>::create()))
    return false;
  PoolVector<int32_t> &offsets = *nameInfo->memberOffsets;
  uint64_t alignment = getBaseAlignment();
  cursor = alignCursor(cursor, alignment);
  // A vector advances by its real size, not its alignment: a float vec3 placed at 4 ends at 7,
  // where a following float can go.
  if (!isMatrix()) {
    if (!appendOffset(offsets, cursor))
      return false;
    cursor += basicType == BasicType::Double ? 2u * rows : rows;
    return true;
  }
  // Each vector of a matrix gets its own offset, one alignment apart: three vectors of alignment 4
  // starting at 0 give 0, 4 and 8 and end at 12.
  for (uint32_t vector = 0; vector < getDimensionsByLayout(); ++vector) {
    if (!appendOffset(offsets, cursor))
      return false;
    cursor += alignment;
  }
  return true;
}

// Lays out the type at the cursor and leaves the cursor behind it. Leaves record the offsets, and
// array members are visited once per element, so each element appends its own offsets.
bool GlslType::computeBlockMemberOffsets(uint64_t &cursor) {
  if (!members)
    return layoutLeaf(cursor);
  uint64_t alignment = getBaseAlignment();
  uint64_t start = cursor;
  cursor = alignCursor(cursor, alignment);
  bool isBlock = basicType == BasicType::Block;
  for (GlslType *member : *members) {
    uint64_t count = layoutElementCount(*member);
    if (isBlock) {
      // Offsets are in bytes and relative to the block's start. They only move the cursor forward:
      // 32 means word 8 and has no effect once the cursor is at word 10.
      int32_t offset = member->qualifiers.offset;
      if (offset >= 0 && cursor - start < uint64_t(uint32_t(offset) / 4))
        cursor = start + uint32_t(offset) / 4;
      // The member's own align wins over the block's, and -1 stands for none. It can raise the
      // member's natural alignment but not lower it.
      int32_t align = member->qualifiers.align != -1 ? member->qualifiers.align : qualifiers.align;
      if (align != -1) {
        uint64_t wanted = uint64_t(uint16_t(align)) / 4;
        uint64_t memberAlignment = member->getBaseAlignment();
        cursor = alignCursor(cursor, wanted > memberAlignment ? wanted : memberAlignment);
      }
    }
    uint64_t repeats = count ? count : 1;
    for (uint64_t element = 0; element < repeats; ++element)
      if (!member->computeBlockMemberOffsets(cursor))
        return false;
    // Pads the end of an array: a std140 float[3] has offsets 0, 4 and 8, leaves the cursor at 9,
    // and the next member starts from 12.
    if (count != 0)
      cursor = alignCursor(cursor, member->getBaseAlignment());
  }
  cursor = alignCursor(cursor, alignment);
  uint64_t size = cursor - start;
  cachedSize = size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
  return true;
}

// Changes the members only, not this type's own layout or caches. On failure, members already
// handled keep their new layout.
bool GlslType::setMemberLayoutRecursive(uint8_t layout, TypeTable &table) {
  if (!members)
    return true;
  for (GlslType *&member : *members) {
    member->qualifiers.memoryLayout = layout;
    // Both cached values depend on the layout, so they are cleared for recomputation.
    member->baseAlignment = 0;
    member->cachedSize = 0;
    // Nested members are replaced first, so the table looks up this member with its final member
    // list.
    if (!member->setMemberLayoutRecursive(layout, table))
      return false;
    GlslType *canonical = table.getCanonicalType(*member);
    if (!canonical)
      return false;
    member = canonical;
  }
  return true;
}

} // namespace qa
