//===- core/glsl_fe/types/TypeEquality.cpp - Type and constant equality ---===//
//
// The comparisons the linker uses to match declarations across stages, the
// builder uses for structure and array operands, and constant folding uses
// for == and != on structures and arrays.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/types/GlslType.h"

namespace qa {

namespace {

/// Entries covered by one element of \p type, ignoring its outermost
/// dimension when \p skipOuter is set.
uint64_t elementEntryCount(const GlslType &type, bool skipOuter) {
  uint64_t count = type.members ? type.getStructComponentCount() : uint64_t(type.rows) * type.columns;
  for (uint32_t i = skipOuter ? 1 : 0; i < type.arraySizes.count(); ++i) {
    int32_t size = type.arraySizes[i];
    count *= size > 0 ? uint64_t(size) : 0;
    if (count > UINT32_MAX)
      count = UINT32_MAX;
  }
  return count;
}

bool entryRunsEqual(const ConstantUnion *a, const ConstantUnion *b, uint64_t count) {
  for (uint64_t i = 0; i < count; ++i)
    if (!equalConstantEntries(a[i], b[i]))
      return false;
  return true;
}

/// Steps 1 to 5 of type equality.
bool typesEqual(const GlslType &a, const GlslType &b, bool withQualifiers) {
  if (withQualifiers) {
    if (a.qualifiers.memoryQualifiers != b.qualifiers.memoryQualifiers)
      return false;
    if (poolStringsDiffer(a.getFieldName(), b.getFieldName()))
      return false;
  }
  if (a.basicType != b.basicType || a.rows != b.rows || a.columns != b.columns)
    return false;
  if (poolStringsDiffer(a.getTypeName(), b.getTypeName()) || a.isAnonymousBlock() != b.isAnonymousBlock())
    return false;
  if (!GlslType::structMemberListsEqual(a, a.members, b.members, withQualifiers))
    return false;
  return arraySizeListsEqual(a.arraySizes.sizes, b.arraySizes.sizes) &&
         arraySizeListsEqual(a.vertexArraySizes.sizes, b.vertexArraySizes.sizes);
}

} // namespace

bool GlslType::equals(const GlslType &a, const GlslType &b, bool withQualifiers) {
  return typesEqual(a, b, withQualifiers);
}

bool GlslType::structMemberListsEqual(const GlslType &owner, const TypeList *a, const TypeList *b,
                                      bool withQualifiers) {
  if (a == b)
    return true;
  if (!a || !b || a->size() != b->size())
    return false;
  for (uint32_t i = 0; i < a->size(); ++i)
    if (!typesEqual(*(*a)[i], *(*b)[i], withQualifiers))
      return false;
  return true;
}

bool GlslType::equalConstantValues(const ConstantUnion *a, const ConstantUnion *b) const {
  if (!isArray())
    return equalMemberValues(a, b);
  // The element type: this type without its first dimension.
  GlslType element;
  if (!element.copyFrom(*this, false))
    return false;
  element.arraySizes.sizes = nullptr;
  if (arraySizes.count() > 1) {
    element.arraySizes.sizes = PoolVector<int32_t>::create(arraySizes.count() - 1);
    if (!element.arraySizes.sizes)
      return false;
    for (uint32_t i = 1; i < arraySizes.count(); ++i)
      element.arraySizes.sizes->pushBack(arraySizes[i]);
  }
  int32_t outer = arraySizes[0];
  uint64_t stride = elementEntryCount(*this, true);
  for (int32_t i = 0; i < outer; ++i)
    if (!element.equalConstantValues(a + i * stride, b + i * stride))
      return false;
  return true;
}

bool GlslType::equalMemberValues(const ConstantUnion *a, const ConstantUnion *b) const {
  // A type without members (an element of an array of vectors, say) is one
  // run of entries; walking its absent member list would call every pair of
  // such arrays equal.
  if (!members)
    return entryRunsEqual(a, b, elementEntryCount(*this, false));
  uint64_t index = 0;
  for (const GlslType *member : *members) {
    uint64_t count = elementEntryCount(*member, false);
    bool equal = member->isStructOrBlock() ? member->equalConstantValues(a + index, b + index)
                                           : entryRunsEqual(a + index, b + index, count);
    if (!equal)
      return false;
    index += count;
  }
  return true;
}

} // namespace qa
