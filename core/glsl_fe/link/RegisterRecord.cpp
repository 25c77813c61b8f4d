//===- core/glsl_fe/link/RegisterRecord.cpp - Register records -----------===//
#include "core/glsl_fe/program_metadata/RegisterRecord.h"

#include "core/glsl_fe/link/inc/p_glsl_regmanager.h"

namespace qa {

// Multiplies a register's array size by its columns, or by its rows if row-major, doubles that for
// doubles, and multiplies by the array size of each parent. Three two-column doubles inside a
// parent array of 4 give 3 * 2 * 2 * 4 = 48. An indirectly indexed parent also sets the flag.
uint32_t countRegisterElements(const GlslRegManager &manager, const RegisterRecord &record, uint8_t &indirect) {
  const __GLSLvariableType &type = record.variableType;
  uint32_t count = type.arrayElementCount * (type.rowMajor ? type.rows : type.columns);
  if (type.baseTypeCode == BaseTypeCode::Double)
    count *= 2;
  indirect = type.baseTypeCode == BaseTypeCode::DoubleHalves ? 1 : record.indirectlyIndexed;
  for (const RegisterRecord *parent = manager.findRegister(type.parentRegisterId); parent;
       parent = manager.findRegister(parent->variableType.parentRegisterId)) {
    count *= parent->variableType.arrayElementCount;
    if (parent->indirectlyIndexed)
      indirect = 1;
  }
  return count;
}

} // namespace qa
