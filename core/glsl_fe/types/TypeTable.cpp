//===- core/glsl_fe/types/TypeTable.cpp - Canonical types of a compile ----===//
#include "core/glsl_fe/types/TypeTable.h"

#include <cstdlib>

namespace qa {

namespace {

// The key's low bits are mostly qualifier bits that are 0 for most types,
// so the bucket comes from a full mix of the key.
uint32_t bucketIndex(uint32_t key, uint32_t bucketCount) {
  // The final mask picks a valid bucket only when bucketCount is a power of two, which holds
  // because grow() starts at 64 and doubles. With 64 buckets the low six bits of the mixed key are
  // the index. A count of 0 would turn the mask into all ones, so buckets must exist before this
  // is called.
  key ^= key >> 16;
  key *= 0x7feb352du;
  key ^= key >> 15;
  key *= 0x846ca68bu;
  key ^= key >> 16;
  return key & (bucketCount - 1);
}

const PoolString *fieldNameOf(const GlslType &type) { return type.getFieldName(); }
const PoolString *typeNameOf(const GlslType &type) { return type.getTypeName(); }
// A type without nameInfo yields null here and is compared as having no offset list.
const PoolVector<int32_t> *offsetsOf(const GlslType &type) {
  return type.nameInfo ? type.nameInfo->memberOffsets : nullptr;
}

// A field that must keep two types apart has to be compared here, in layoutsMatch or in
// sameCanonicalType. Otherwise a query could be answered with a type that differs from it in that
// field.
bool qualifiersMatch(const TypeQualifiers &a, const TypeQualifiers &b) {
  return a.storageKeyword == b.storageKeyword && a.auxiliary == b.auxiliary && a.interpolation == b.interpolation &&
         a.precise == b.precise && a.invariant == b.invariant && a.isSubroutineUniform == b.isSubroutineUniform &&
         a.precision == b.precision && a.precisionExplicit == b.precisionExplicit &&
         a.imageFormat == b.imageFormat && a.memoryLayout == b.memoryLayout && a.matrixLayout == b.matrixLayout &&
         a.bindlessLayout == b.bindlessLayout;
}

bool layoutsMatch(const TypeQualifiers &a, const TypeQualifiers &b) {
  return a.location == b.location && a.component == b.component && a.index == b.index &&
         a.binding == b.binding && a.offset == b.offset && a.tessPrimitiveMode == b.tessPrimitiveMode &&
         a.primitiveType == b.primitiveType && a.vertexSpacing == b.vertexSpacing &&
         a.vertexOrdering == b.vertexOrdering && a.pointMode == b.pointMode && a.depthLayout == b.depthLayout &&
         a.stream == b.stream && a.layoutFlags == b.layoutFlags;
}

} // namespace

// Fields are compared cheapest and most telling first, so that most
// mismatches stop after one or two comparisons.
bool TypeTable::sameCanonicalType(const GlslType &a, const GlslType &b) {
  if (a.qualifiers.memoryQualifiers != b.qualifiers.memoryQualifiers)
    return false;
  if (poolStringsDiffer(fieldNameOf(a), fieldNameOf(b)))
    return false;
  if (a.basicType != b.basicType || a.rows != b.rows || a.columns != b.columns)
    return false;
  if (poolStringsDiffer(typeNameOf(a), typeNameOf(b)) || a.isAnonymousBlock() != b.isAnonymousBlock())
    return false;
  if (!GlslType::structMemberListsEqual(a, a.members, b.members, true))
    return false;
  if (!arraySizeListsEqual(a.arraySizes.sizes, b.arraySizes.sizes) ||
      !arraySizeListsEqual(a.vertexArraySizes.sizes, b.vertexArraySizes.sizes))
    return false;
  if (a.storageQualifier != b.storageQualifier)
    return false;
  if (!qualifiersMatch(a.qualifiers, b.qualifiers) || !layoutsMatch(a.qualifiers, b.qualifiers))
    return false;
  // Member offsets are part of a type's identity: blocks alike in all else but laid out
  // differently stay two types.
  return arraySizeListsEqual(offsetsOf(a), offsetsOf(b));
}

GlslType *TypeTable::getCanonicalType(const GlslType &query) {
  uint32_t key = query.computeHashKey();
  if (bucketCount) {
    // Equal types must hash to equal keys, because an entry under another key is skipped and the
    // type would be entered twice. Equal keys prove nothing, so the fields are compared as well.
    // The pointer test spares that work when the query is itself a canonical type.
    for (Entry *entry = buckets[bucketIndex(key, bucketCount)]; entry; entry = entry->next) {
      if (entry->key != key)
        continue;
      if (entry->type == &query || sameCanonicalType(*entry->type, query))
        return entry->type;
    }
  }
  // Growing first keeps the average at one entry per bucket or less, and also makes the first
  // buckets, since 0 >= 0 holds for an empty table. When growth fails nothing is inserted, but
  // types already present are still found.
  if (entryCount >= bucketCount && !grow())
    return nullptr;
  GlslType *copy = query.clone();
  if (!copy)
    return nullptr;
  auto *entry = static_cast<Entry *>(std::malloc(sizeof(Entry)));
  if (!entry)
    return nullptr;
  *entry = Entry{key, copy, nullptr};
  appendToBucket(entry);
  ++entryCount;
  return copy;
}

GlslType *TypeTable::getShapeType(BasicType basic, uint8_t rows, uint8_t columns) {
  const uint32_t code = uint32_t(basic);
  // Rows and columns count from 1, so three rows and one column use shapes[code][2][0]; the range
  // check keeps the index inside the array. A null from a failed insertion is stored too, but
  // reads as not remembered, so the next call tries again.
  const bool remembered =
      code < kShapeBasicTypes && rows >= 1 && rows <= kShapeDimensions && columns >= 1 && columns <= kShapeDimensions;
  // The first entry equal to a query stays the one found: later entries go
  // after it.
  if (remembered && shapes[code][rows - 1][columns - 1])
    return shapes[code][rows - 1][columns - 1];
  GlslType plain(basic);
  plain.rows = rows;
  plain.columns = columns;
  GlslType *shape = getCanonicalType(plain);
  if (remembered)
    shapes[code][rows - 1][columns - 1] = shape;
  return shape;
}

void TypeTable::appendToBucket(Entry *entry) {
  // New entries go last, so that entries with equal keys keep their order.
  Entry **link = &buckets[bucketIndex(entry->key, bucketCount)];
  while (*link)
    link = &(*link)->next;
  entry->next = nullptr;
  *link = entry;
}

bool TypeTable::grow() {
  uint32_t newCount = bucketCount ? bucketCount * 2 : 64;
  // Doubling 2^31 buckets wraps to 0, which this test catches.
  if (newCount < bucketCount)
    return false;
  auto **newBuckets = static_cast<Entry **>(std::calloc(newCount, sizeof(Entry *)));
  if (!newBuckets)
    return false;
  Entry **oldBuckets = buckets;
  uint32_t oldCount = bucketCount;
  // The new array and count go in first because appendToBucket works on them. Walking each old
  // chain from its head keeps entries with equal keys in order, as they all sit in one old bucket.
  buckets = newBuckets;
  bucketCount = newCount;
  for (uint32_t i = 0; i < oldCount; ++i) {
    Entry *entry = oldBuckets[i];
    while (entry) {
      // The successor is read now because appendToBucket overwrites entry->next.
      Entry *next = entry->next;
      appendToBucket(entry);
      entry = next;
    }
  }
  std::free(oldBuckets);
  return true;
}

void TypeTable::clear() {
  for (uint32_t i = 0; i < bucketCount; ++i) {
    Entry *entry = buckets[i];
    while (entry) {
      Entry *next = entry->next;
      std::free(entry);
      entry = next;
    }
  }
  std::free(buckets);
  buckets = nullptr;
  bucketCount = 0;
  entryCount = 0;
  // The remembered shapes belong to the dropped entries, and their pool may be released, so
  // getShapeType must not return them again.
  for (auto &byRows : shapes)
    for (auto &byColumns : byRows)
      for (GlslType *&shape : byColumns)
        shape = nullptr;
}

} // namespace qa
