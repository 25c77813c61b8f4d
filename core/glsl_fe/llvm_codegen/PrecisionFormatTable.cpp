//===- core/glsl_fe/llvm_codegen/PrecisionFormatTable.cpp - Precisions ----===//
//
// The rows of the precision-format table and its two process-wide
// instances.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/PrecisionFormatTable.h"

#include "core/context/Settings.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace qa {

namespace {

/// A row by setting value 0 to 3, columns by qualifier.
constexpr uint8_t kRowsBySetting[4][4] = {
    {3, 1, 1, 1},
    {3, 1, 2, 3},
    {3, 1, 3, 3},
    {3, 3, 3, 3},
};
constexpr uint8_t kForcedLowRow[4] = {1, 1, 1, 1};

enum Row : uint32_t { VertexFloat, ComputeFloat, FragmentFloat, VertexInteger, ComputeInteger, FragmentInteger };

constexpr uint32_t kFragmentStageClass = 4;
constexpr uint32_t kComputeStageClass = 5;
constexpr uint32_t kFloatTypeCode = 5126;
constexpr uint32_t kFirstFloatSamplerCode = 5136;
constexpr uint32_t kLastFloatSamplerCode = 5152;

/// The row index of a precision setting: 3 when the low-precision variant
/// is off, 1 when the setting is not set (negative), at most 3.
uint32_t settingRow(int32_t value, bool disabled) {
  if (disabled)
    return kHighPrecision;
  if (value < 0)
    return 1;
  return uint32_t(std::min(value, int32_t(kHighPrecision)));
}

void setRow(PrecisionFormatTable &table, Row row, const uint8_t (&source)[4]) {
  std::memcpy(table.rows[row], source, sizeof source);
}

/// The GL enumerants the precision query takes.
constexpr uint32_t kGlFragmentShader = 0x8B30;
constexpr uint32_t kGlVertexShader = 0x8B31;
constexpr uint32_t kGlLowFloat = 0x8DF0;
constexpr uint32_t kGlHighInt = 0x8DF5;
/// GL_LOW_FLOAT .. GL_HIGH_FLOAT come first, then the integer three.
constexpr uint32_t kPrecisionTypesPerBase = 3;

struct PrecisionFormat {
  int32_t range[2];
  int32_t precision;
};
/// By base (float, integer), then reduced (low or medium) and high.
constexpr PrecisionFormat kFormats[2][2] = {
    {{{15, 15}, 10}, {{127, 127}, 23}},
    {{{15, 14}, 0}, {{31, 30}, 0}},
};

} // namespace

PrecisionFormatTable buildPrecisionFormatTable(const SettingsValues &values, bool disabled) {
  PrecisionFormatTable table;
  setRow(table, VertexFloat, kRowsBySetting[settingRow(values.OGL_floatPrecisionVS, disabled)]);
  setRow(table, ComputeFloat, kRowsBySetting[settingRow(values.OGL_floatPrecisionCS, disabled)]);
  setRow(table, FragmentFloat, kRowsBySetting[settingRow(values.OGL_floatPrecisionFS, disabled)]);
  setRow(table, VertexInteger, kRowsBySetting[settingRow(values.OGL_integerPrecisionVS, disabled)]);
  setRow(table, ComputeInteger, kRowsBySetting[settingRow(values.OGL_integerPrecisionCS, disabled)]);
  setRow(table, FragmentInteger, kRowsBySetting[settingRow(values.OGL_integerPrecisionFS, disabled)]);
  if (values.OGL_forceLowPrecisionFS) {
    setRow(table, FragmentFloat, kForcedLowRow);
    setRow(table, FragmentInteger, kForcedLowRow);
  }
  return table;
}

uint8_t PrecisionFormatTable::lookup(uint32_t stageClass, uint32_t typeCode, uint32_t qualifier) const {
  bool isFloat = typeCode == kFloatTypeCode || (typeCode >= kFirstFloatSamplerCode && typeCode <= kLastFloatSamplerCode);
  uint32_t row = stageClass == kFragmentStageClass ? FragmentFloat
                 : stageClass == kComputeStageClass ? ComputeFloat
                                                    : VertexFloat;
  if (!isFloat)
    row += VertexInteger;
  // The qualifier byte comes from a register record; one outside the four
  // columns is read as highp rather than past the row.
  return qualifier < 4 ? rows[row][qualifier] : kHighPrecision;
}

const PrecisionFormatTable &getPrecisionFormatTable(int32_t disableLowPrecision) {
  static std::once_flag built[2];
  static PrecisionFormatTable tables[2];
  uint32_t which = disableLowPrecision ? 1 : 0;
  std::call_once(built[which], [which] { tables[which] = buildPrecisionFormatTable(settings(), which == 1); });
  return tables[which];
}

bool answerShaderPrecisionFormat(const PrecisionFormatTable &table, bool precisionFlag, uint32_t shaderType,
                                 uint32_t precisionType, int32_t range[2], int32_t *precision) {
  if (precisionType < kGlLowFloat || precisionType > kGlHighInt)
    return false;
  const uint32_t base = (precisionType - kGlLowFloat) / kPrecisionTypesPerBase;
  const uint32_t qualifier = (precisionType - kGlLowFloat) % kPrecisionTypesPerBase + 1;
  bool high = true;
  if (precisionFlag) {
    if (shaderType != kGlVertexShader && shaderType != kGlFragmentShader)
      return false;
    const uint32_t stageClass = shaderType == kGlFragmentShader ? kFragmentStageClass : 0;
    const uint8_t code = table.lookup(stageClass, base == 0 ? kFloatTypeCode : 0, qualifier);
    if (code < 1 || code > kHighPrecision)
      return false;
    high = code == kHighPrecision;
  }
  const PrecisionFormat &format = kFormats[base][high ? 1 : 0];
  range[0] = format.range[0];
  range[1] = format.range[1];
  *precision = format.precision;
  return true;
}

} // namespace qa
