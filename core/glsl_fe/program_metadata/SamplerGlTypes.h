//===- core/glsl_fe/program_metadata/SamplerGlTypes.h - Opaque GL enums ---===//
//
// samplerGlTypeTable maps the driver's sampler, image and atomic-counter
// type codes (5124 + row) to the GL type enums the program queries report.
// It is data, complete at compile time, so every reader (the variable type
// record here, the register managers of the linker) sees the same rows
// without a fill step or a guard. kTextureTargets gives the sampler GL
// types their texture-target class, which the linker and the uniform store
// both read.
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

struct TextureTargetEntry {
  uint32_t glType;
  int8_t targetClass;
};

inline constexpr TextureTargetEntry kTextureTargets[] = {
    {0x8B5D, 0},  {0x8B61, 0},  {0x8DC9, 0},  {0x8DD1, 0},  // 1D
    {0x8B5E, 1},  {0x8B62, 1},  {0x8DCA, 1},  {0x8DD2, 1},  // 2D
    {0x8B63, 2},  {0x8B64, 2},  {0x8DCD, 2},  {0x8DD5, 2},  // rectangle
    {0x8B5F, 3},  {0x8DCB, 3},  {0x8DD3, 3},                // 3D
    {0x8B60, 4},  {0x8DC5, 4},  {0x8DCC, 4},  {0x8DD4, 4},  // cube
    {0x8BE7, 5},  {0x8D66, 5},                              // external
    {0x8DC0, 6},  {0x8DC3, 6},  {0x8DCE, 6},  {0x8DD6, 6},  // 1D array
    {0x8DC1, 7},  {0x8DC4, 7},  {0x8DCF, 7},  {0x8DD7, 7},  // 2D array
    {0x8DC2, 8},  {0x8DD0, 8},  {0x8DD8, 8},                // buffer
    {0x9108, 9},  {0x9109, 9},  {0x910A, 9},                // 2D multisample
    {0x910B, 10}, {0x910C, 10}, {0x910D, 10},               // 2D multisample array
    {0x900C, 11}, {0x900D, 11}, {0x900E, 11}, {0x900F, 11}, // cube array
};

} // namespace detail

inline constexpr std::array<uint32_t, kSamplerGlTypeTableSize> samplerGlTypeTable =
    detail::buildSamplerGlTypeTable();

/// The table's enum for \p typeCode; 0 outside the table and for codes
/// without an entry.
constexpr uint32_t lookupSamplerGlType(int32_t typeCode) {
  int32_t row = typeCode - kSamplerGlTypeFirstCode;
  return row >= 0 && row < int32_t(kSamplerGlTypeTableSize) ? samplerGlTypeTable[uint32_t(row)] : 0;
}

/// The texture-target class of a sampler GL type: 0 1D, 1 2D, 2 rectangle,
/// 3 3D, 4 cube, 5 external, 6 1D array, 7 2D array, 8 buffer, 9 2D
/// multisample, 10 2D multisample array, 11 cube array; -1 for any other.
constexpr int32_t textureTargetClassOf(uint32_t glType) {
  for (const detail::TextureTargetEntry &entry : detail::kTextureTargets)
    if (entry.glType == glType)
      return entry.targetClass;
  return -1;
}

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_SAMPLERGLTYPES_H
