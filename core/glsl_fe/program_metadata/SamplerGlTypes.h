//===- core/glsl_fe/program_metadata/SamplerGlTypes.h - Opaque GL enums ---===//
//
// samplerGlTypeTable maps the driver's sampler, image and atomic-counter
// type codes (5124 + row) to the GL type enums the program queries report.
// It is data, complete at compile time, so every reader (the variable type
// record here, the register managers of the linker) sees the same rows
// without a fill step or a guard.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_SAMPLERGLTYPES_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_SAMPLERGLTYPES_H

#include <array>
#include <cstdint>

namespace qa {

/// The first type code of the table and its row count (codes 5124 to 5217).
constexpr int32_t kSamplerGlTypeFirstCode = 5124;
constexpr uint32_t kSamplerGlTypeTableSize = 94;

namespace detail {

constexpr std::array<uint32_t, kSamplerGlTypeTableSize> buildSamplerGlTypeTable() {
  std::array<uint32_t, kSamplerGlTypeTableSize> table{};
#define SAMPLER_GL_TYPE(Code, GlType) table[(Code)-kSamplerGlTypeFirstCode] = GlType;
#include "core/glsl_fe/program_metadata/SamplerGlTypes.def"
  // Images come in groups of three per dimension (float, int, unsigned),
  // each kind's enums running on from its first one.
  constexpr int32_t firstImageCode = 5184;
  constexpr uint32_t groupFirstEnums[3] = {0x904C, 0x9057, 0x9062};
  for (uint32_t dimension = 0; dimension < 11; ++dimension)
    for (uint32_t kind = 0; kind < 3; ++kind)
      table[firstImageCode + 3 * dimension + kind - kSamplerGlTypeFirstCode] = groupFirstEnums[kind] + dimension;
  return table;
}

} // namespace detail

inline constexpr std::array<uint32_t, kSamplerGlTypeTableSize> samplerGlTypeTable =
    detail::buildSamplerGlTypeTable();

/// The table's enum for \p typeCode; 0 outside the table and for codes
/// without an entry.
constexpr uint32_t lookupSamplerGlType(int32_t typeCode) {
  int32_t row = typeCode - kSamplerGlTypeFirstCode;
  return row >= 0 && row < int32_t(kSamplerGlTypeTableSize) ? samplerGlTypeTable[uint32_t(row)] : 0;
}

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_SAMPLERGLTYPES_H
