//===- core/glsl_fe/program_metadata/RegisterId.h - Register ids ----------===//
//
// The linker, the allocation pass and the IR generator name a stage's
// register records by a 32-bit RegisterId: its numeric range gives the
// record's category, its offset in the range the record's index in the
// category's container of the stage's GlslRegManager. Ids are issued densely
// per category (base + the container's size just before the append), and
// no one keeps a record pointer across passes.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PROGRAM_METADATA_REGISTERID_H
#define QA_CORE_GLSL_FE_PROGRAM_METADATA_REGISTERID_H

#include <cstdint>

namespace qa {

using RegisterId = uint32_t;

/// The category of a register record, equal to the category its id decodes
/// to. Opaque (9) and SubroutineUniform (11) ids have no records; None (16)
/// is not a register.
enum class RegisterCategory : uint8_t {
  BufferVariable = 0,
  Uniform = 1,
  Input = 2,
  Output = 3,
  PatchInput = 4,
  PatchOutput = 5,
  Attribute = 6,
  Temporary = 7,
  FragmentOutput = 8,
  Opaque = 9,
  Structure = 10,
  SubroutineUniform = 11,
  SystemValueInput = 12,
  Block = 13,
  SharedVariable = 14,
  FragmentIntermediate = 15,
  None = 16,
};

struct DecodedRegisterId {
  RegisterCategory category = RegisterCategory::None;
  uint32_t index = 0;
};

/// True when \p id lies in First .. Last (inclusive).
constexpr bool isInRegisterRange(RegisterId id, RegisterId first, RegisterId last) {
  return id >= first && id <= last;
}

/// The first id of each category's range (the id of its record 0).
constexpr RegisterId registerIdBase(RegisterCategory category) {
#define REGISTER_RANGE(Category, First, Last)                                                                          \
  if (category == Category)                                                                                            \
    return First;
#include "core/glsl_fe/program_metadata/RegisterRanges.def"
  return 0;
}

/// The number of ids in a category's range: the most records its container
/// may hold.
constexpr uint32_t registerIdCapacity(RegisterCategory category) {
#define REGISTER_RANGE(Category, First, Last)                                                                          \
  if (category == Category)                                                                                            \
    return Last - First + 1u;
#include "core/glsl_fe/program_metadata/RegisterRanges.def"
  return 0;
}

/// The category and index of \p id; {16, 0} for an id outside every range.
/// Defined for every 32-bit value.
constexpr DecodedRegisterId decodeRegisterId(RegisterId id) {
  DecodedRegisterId decoded;
#define REGISTER_RANGE(Category, First, Last)                                                                          \
  if (isInRegisterRange(id, First, Last)) {                                                                           \
    decoded.category = Category;                                                                                       \
    decoded.index = id - First;                                                                                        \
    return decoded;                                                                                                    \
  }
#include "core/glsl_fe/program_metadata/RegisterRanges.def"
  return decoded;
}

} // namespace qa

#endif // QA_CORE_GLSL_FE_PROGRAM_METADATA_REGISTERID_H
