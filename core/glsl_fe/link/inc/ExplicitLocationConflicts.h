//===- core/glsl_fe/link/inc/ExplicitLocationConflicts.h - Location grid -===//
//
// Within one stage every input and every output with an explicit location
// claims component slots of a 32 x 4 grid (inputs and outputs apart). A
// slot held by another name is a conflict; the same name may claim a slot
// again, so one variable declared alike in two shaders of a stage agrees
// with itself. Claims accumulate over the shaders of a stage; the caller
// starts every stage with a fresh table.
//
// Doubles take two components each and always start at component 0: column
// c of element e begins at location + (e * columns + c) * ceil(2 * width / 4)
// and fills 2 * width consecutive components from there, so every column
// of a double matrix and every element of a double array claims all the
// locations it occupies. A structure's members follow each other from the
// structure's location, each element of a structure array after the last.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_EXPLICITLOCATIONCONFLICTS_H
#define QA_CORE_GLSL_FE_LINK_INC_EXPLICITLOCATIONCONFLICTS_H

#include <cstdint>

namespace qa {

class GlslType;
class ObjectInfoLog;

constexpr uint32_t kLocationGridRows = 32;
constexpr uint32_t kLocationGridComponents = 4;

/// The claims of one stage: the name holding each slot, null when free.
struct LocationTable {
  using Grid = const char *[kLocationGridRows][kLocationGridComponents];

  explicit LocationTable(ObjectInfoLog &log) : infoLog(&log) {}

  /// The grid of the declaration being checked, or null.
  Grid *current = nullptr;
  ObjectInfoLog *infoLog;
  Grid inputs = {};
  Grid outputs = {};
};

/// Claims the slots of the declaration \p name of type \p type. Returns 0
/// when it was recorded or is not subject to the check (no explicit
/// location, an unsized array, a qualifier other than an input or output
/// varying), 9 when the link must fail: a slot held by another name (with
/// its message naming the holder), a location past 31 or a component past
/// 3 (without a message). \p name must outlive the table.
uint32_t checkExplicitLocationConflicts(LocationTable &table, const char *name, const GlslType &type);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_EXPLICITLOCATIONCONFLICTS_H
