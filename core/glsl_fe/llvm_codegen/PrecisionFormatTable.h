//===- core/glsl_fe/llvm_codegen/PrecisionFormatTable.h - Precisions ------===//
//
// The effective precision (1 low, 2 medium, 3 high) of a precision
// qualifier by stage class and base type, from the precision settings. The
// low-precision switch is a decision of each context, so there is one
// table per decision, each built once from the settings as they are then;
// the settings themselves are left as they are. glGetShaderPrecisionFormat
// answers from the same rows.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_PRECISIONFORMATTABLE_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_PRECISIONFORMATTABLE_H

#include <cstdint>

namespace qa {

struct SettingsValues;

constexpr uint8_t kHighPrecision = 3;

class PrecisionFormatTable {
public:
  /// Rows: vertex float, compute float, fragment float, vertex integer,
  /// compute integer, fragment integer; columns by qualifier (0 none, 1
  /// lowp, 2 mediump, 3 highp).
  uint8_t rows[6][4];

  /// Stage class 4 reads the fragment rows, 5 the compute rows, any other
  /// the vertex rows; the float row for GL_FLOAT and the codes 5136 to
  /// 5152, else the integer row. A qualifier above 3 answers high.
  uint8_t lookup(uint32_t stageClass, uint32_t typeCode, uint32_t qualifier) const;
};

/// The table the precision settings of \p values give: each setting below
/// 0 reads as 1 and above 3 as 3, every row is high when
/// \p disableLowPrecision is set, and "OGL_forceLowPrecisionFS" makes both
/// fragment rows low.
PrecisionFormatTable buildPrecisionFormatTable(const SettingsValues &values, bool disableLowPrecision);

/// The table of a context whose low-precision decision is
/// \p disableLowPrecision (non-zero: everything is high).
const PrecisionFormatTable &getPrecisionFormatTable(int32_t disableLowPrecision);

/// The answer of glGetShaderPrecisionFormat from \p table: without the
/// context's precision flag every shader type answers the high-precision
/// values; with it only the vertex and fragment stages answer, from their
/// rows. False for an unknown precision type or a refused shader type, with
/// nothing written.
bool answerShaderPrecisionFormat(const PrecisionFormatTable &table, bool precisionFlag, uint32_t shaderType,
                                 uint32_t precisionType, int32_t range[2], int32_t *precision);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_PRECISIONFORMATTABLE_H
