//===- core/glsl_fe/program_metadata/RegisterRecord.h - Register record base ---===//
//
// The common base of every register record a stage's GlslRegManager holds:
// the variable's type record, its category (equal to the category of its
// id), and the two flags the allocation pass sets. The record classes add
// their own fields after it (p_glsl_regmanager.h).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_REGISTERRECORD_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_REGISTERRECORD_H

#include "core/glsl_fe/program_metadata/GlslVariableType.h"
#include "core/glsl_fe/program_metadata/RegisterId.h"

#include <cstdint>

namespace qa {

class RegisterRecord {
public:
  RegisterRecord() = default;
  RegisterRecord(const __GLSLvariableType &type, RegisterCategory category)
      : variableType(type), category(uint8_t(category)) {}
  RegisterRecord(const RegisterRecord &) = default;
  RegisterRecord(RegisterRecord &&) noexcept = default;
  RegisterRecord &operator=(const RegisterRecord &) = default;
  RegisterRecord &operator=(RegisterRecord &&) noexcept = default;
  virtual ~RegisterRecord() = default;

  __GLSLvariableType variableType;
  /// The record's RegisterCategory.
  uint8_t category = uint8_t(RegisterCategory::None);
  /// Indexed with a non-constant index somewhere in the stage.
  uint8_t indirectlyIndexed = 0;
  /// Used in the stage.
  uint8_t used = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_REGISTERRECORD_H
