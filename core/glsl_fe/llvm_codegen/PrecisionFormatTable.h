//===- core/glsl_fe/llvm_codegen/PrecisionFormatTable.h - Precisions ------===//
//
// The effective precision (1 low, 2 medium, 3 high) of a precision
// qualifier by stage class and base type, from the precision settings. The
// low-precision switch is a decision of each context, so there is one
// table per decision, each built once from the settings as they are then;
// the settings themselves are left as they are.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LLVM_CODEGEN_PRECISIONFORMATTABLE_H
#define QA_CORE_GLSL_FE_LLVM_CODEGEN_PRECISIONFORMATTABLE_H

#include <cstdint>

namespace qa {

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

/// The table of a context whose low-precision decision is
/// \p disableLowPrecision (non-zero: everything is high).
const PrecisionFormatTable &getPrecisionFormatTable(int32_t disableLowPrecision);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LLVM_CODEGEN_PRECISIONFORMATTABLE_H
