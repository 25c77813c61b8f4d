//===- core/glsl/detail/ShaderDumpTables.h - What the dumps print ---------===//
//
// The field lists and enumeration names of the NOS and platform dumps, as
// data: ShaderDumps.cpp walks them, ShaderDumpTables.cpp holds them.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_DETAIL_SHADERDUMPTABLES_H
#define QA_CORE_GLSL_DETAIL_SHADERDUMPTABLES_H

#include <cstdint>

namespace qa {
namespace dump {

/// Names by value; a null entry, or a value at or past count, has no name.
struct NameTable {
  const char *const *names;
  uint32_t count;
};

/// The name of \p value in \p table, or null.
inline const char *nameOf(const NameTable &table, uint32_t value) {
  return value < table.count ? table.names[value] : nullptr;
}

enum class FieldFormat : uint8_t {
  /// 0 or 1.
  Bool,
  /// "0x" and 8 hexadecimal digits.
  Hex,
  /// By name from the field's table; nothing after the "=" without one.
  Named,
};

/// The name of an enumeration value, or null.
using ValueName = const char *(*)(uint32_t value);

/// One NOS record field: bits [shift, shift + bits) of the little-endian
/// value of size bytes at offset; an array of count elements stride bytes
/// apart prints "name[i]" per element.
struct NosField {
  const char *name;
  uint16_t offset;
  uint8_t size;
  uint8_t shift;
  uint8_t bits;
  FieldFormat format;
  ValueName valueName;
  uint8_t count;
  uint8_t stride;
};

/// A list of fields in printing order.
struct NosFieldList {
  const NosField *fields;
  uint32_t count;
};

/// The planar block's fields, by role.
extern const NosField kPlanarTexturesEnable;
extern const NosField kColorSpaceConversionEnable;
extern const NosField kPlanarYUVFormat;
extern const NosField kColorSpaceConversionMode;
extern const NosField kColorSpaceSwizzleMode;

/// The own fields of each stage, 0 VS .. 5 CS.
constexpr uint32_t kDumpStageCount = 6;
extern const NosFieldList kStageFields[kDumpStageCount];
/// "VS", "TCS", "TES", "GS", "FS", "CS".
extern const char *const kStageNames[kDumpStageCount];

/// One adapter feature bit of the platform text.
struct FeatureBit {
  const char *name;
  uint8_t byte;
  uint8_t bit;
};
extern const FeatureBit kFeatureBits[];
extern const uint32_t kFeatureBitCount;

/// The names of the two workaround bits, bit 0 first.
extern const char *const kWorkaroundNames[2];

/// The names of the PLATFORM enumerations (the two core families share
/// theirs), null for a value without one.
const char *productFamilyName(uint32_t value);
const char *pchProductFamilyName(uint32_t value);
const char *coreFamilyName(uint32_t value);
const char *platformTypeName(uint32_t value);
const char *gtTypeName(uint32_t value);

} // namespace dump
} // namespace qa

#endif // QA_CORE_GLSL_DETAIL_SHADERDUMPTABLES_H
