//===- core/glsl_fe/types/ConstantUnion.cpp - Scalar constant comparisons -===//
#include "core/glsl_fe/types/ConstantUnion.h"

namespace qa {

// Compares two constant entries for equality or order, reading just the union member that a tag
// selects. Entry equality and greaterThan build on the two by-tag functions, where a tag without a
// case answers false and raises no error.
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

bool equalConstantEntries(const ConstantUnion &a, const ConstantUnion &b) {
  constexpr uint8_t kSixthTag = 6;
  if (a.tag != b.tag)
    return false;
  // Tag 6 has no case in constantsEqualByTag, which would answer false for it, so its 32 bits are
  // compared here.
  return a.tag == kSixthTag ? a.value.u == b.value.u : constantsEqualByTag(a, b, a.tag);
}

bool constantLessByTag(const ConstantUnion &a, const ConstantUnion &b, uint8_t tag) {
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

// Swaps the operands, turning a > b into b < a; the tag of other is not looked at.
bool ConstantUnion::greaterThan(const ConstantUnion &other) const { return constantLessByTag(other, *this, tag); }

} // namespace qa
