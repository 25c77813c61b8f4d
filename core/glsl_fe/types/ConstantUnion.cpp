//===- core/glsl_fe/ConstantUnion.cpp - Scalar constant comparisons -------===//
#include "core/glsl_fe/ConstantUnion.h"

#include "core/glsl_fe/TreeNode.h"

namespace qa {

namespace {

/// a < b under the comparison \p tag chooses; false for other tags.
bool lessByTag(const ConstantUnion &a, const ConstantUnion &b, uint8_t tag) {
  switch (ConstantTag(tag)) {
  case ConstantTag::Float:
    return a.value.f < b.value.f;
  case ConstantTag::Int:
    return a.value.i < b.value.i;
  case ConstantTag::Uint:
    return a.value.u < b.value.u;
  case ConstantTag::Double:
    return a.value.d < b.value.d;
  default:
    return false;
  }
}

bool isValueTag(uint8_t tag) { return tag >= 1 && tag <= 5; }

} // namespace

bool constantsEqualByTag(const ConstantUnion &a, const ConstantUnion &b, uint8_t tag) {
  switch (ConstantTag(tag)) {
  case ConstantTag::Float:
    return a.value.f == b.value.f;
  case ConstantTag::Bool:
    return a.value.b == b.value.b;
  case ConstantTag::Double:
    return a.value.d == b.value.d;
  case ConstantTag::Int:
  case ConstantTag::Uint:
    return a.value.u == b.value.u;
  default:
    return false;
  }
}

bool ConstantUnion::greaterThan(const ConstantUnion &other) const { return lessByTag(other, *this, tag); }

bool compareConstantComponents(const ConstantUnion &left, uint8_t leftTag, const ConstantUnion &right,
                               uint8_t rightTag, uint16_t op) {
  switch (op) {
  case OpVectorEqual:
    return leftTag == rightTag && constantsEqualByTag(left, right, leftTag);
  case OpVectorNotEqual:
    if (leftTag != rightTag || !isValueTag(leftTag))
      return true;
    return !constantsEqualByTag(left, right, leftTag);
  case OpLessThan:
    return lessByTag(left, right, rightTag);
  case OpGreaterThan:
    return lessByTag(right, left, leftTag);
  case OpLessThanEqual:
    return !lessByTag(right, left, leftTag);
  case OpGreaterThanEqual:
    return !lessByTag(left, right, rightTag);
  default:
    return false;
  }
}

} // namespace qa
