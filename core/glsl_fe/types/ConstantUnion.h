//===- core/glsl_fe/types/ConstantUnion.h - One scalar of a constant value -===//
//
// Constant nodes, constant variables and default uniform values hold arrays
// of ConstantUnion entries laid out by their type: one entry per scalar
// component, structure members and array elements in order.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TYPES_CONSTANTUNION_H
#define QA_CORE_GLSL_FE_TYPES_CONSTANTUNION_H

#include <cstdint>
#include <cstring>

namespace qa {

/// Tags of a ConstantUnion: the scalar basic-type codes.
enum class ConstantTag : uint8_t { Unset = 0, Float = 1, Int = 2, Uint = 3, Bool = 4, Double = 5 };

/// An 8-byte value and its tag. A float, int or uint sits in the first four
/// bytes, a bool in the first byte (0 or 1), a double in all eight.
struct ConstantUnion {
  union {
    float f;
    int32_t i;
    uint32_t u;
    uint8_t b;
    double d;
    uint64_t bits;
  } value;
  uint8_t tag;

  void setFloat(float v) { value.bits = 0, value.f = v, tag = uint8_t(ConstantTag::Float); }
  void setInt(int32_t v) { value.bits = 0, value.i = v, tag = uint8_t(ConstantTag::Int); }
  void setUint(uint32_t v) { value.bits = 0, value.u = v, tag = uint8_t(ConstantTag::Uint); }
  void setBool(bool v) { value.bits = 0, value.b = v ? 1 : 0, tag = uint8_t(ConstantTag::Bool); }
  void setDouble(double v) { value.d = v, tag = uint8_t(ConstantTag::Double); }

  /// this > other by this entry's tag (float, signed, unsigned, double);
  /// any other tag answers false.
  bool greaterThan(const ConstantUnion &other) const;
};

/// a == b compared as values of \p tag (int and uint by their bits); false
/// for a tag that is not a value tag.
bool constantsEqualByTag(const ConstantUnion &a, const ConstantUnion &b, uint8_t tag);

/// Entry equality: equal tags, then float and double as floating values (a
/// NaN equals nothing), bool by its byte, int, uint and tag 6 by their 32
/// bits. Untyped entries and unknown tags are never equal.
bool equalConstantEntries(const ConstantUnion &a, const ConstantUnion &b);

/// a < b compared as values of \p tag (float, signed, unsigned, double);
/// false for any other tag.
bool constantLessByTag(const ConstantUnion &a, const ConstantUnion &b, uint8_t tag);

} // namespace qa

#endif // QA_CORE_GLSL_FE_TYPES_CONSTANTUNION_H
