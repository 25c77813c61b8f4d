//===- core/glsl_fe/link/CrossShaderDeclarations.cpp - Shared decls ------===//
//
// The structure comparison of same-named declarations.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/link/inc/CrossShaderDeclarations.h"

namespace qa {
namespace {

uint32_t flattenedComponentCount(const GlslType &type) {
  return type.hasMembers() ? type.getStructComponentCount() : uint32_t(type.rows) * type.columns;
}

bool sameTypeName(const GlslType &a, const GlslType &b) {
  if (!a.nameInfo || !b.nameInfo)
    return !a.nameInfo && !b.nameInfo;
  return !poolStringsDiffer(a.getTypeName(), b.getTypeName());
}

bool sameMember(const GlslType &a, const GlslType &b) {
  if (a.basicType != b.basicType || flattenedComponentCount(a) != flattenedComponentCount(b))
    return false;
  if (!arraySizeListsEqual(a.arraySizes.sizes, b.arraySizes.sizes) || !sameTypeName(a, b))
    return false;
  if (a.qualifiers.align != b.qualifiers.align || a.qualifiers.offset != b.qualifiers.offset)
    return false;
  return !a.isStructOrBlock() || equalMemberTypes(a.members, b.members);
}

} // namespace

bool equalMemberTypes(const TypeList *a, const TypeList *b) {
  uint32_t count = a ? a->size() : 0;
  if (count != (b ? b->size() : 0))
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    const GlslType *x = (*a)[i];
    const GlslType *y = (*b)[i];
    if (!x || !y ? x != y : !sameMember(*x, *y))
      return false;
  }
  return true;
}

} // namespace qa
