//===- core/glsl_fe/link/inc/p_traverser_allocate.h - Allocation pass ----===//
//
// The allocation pass gives every variable a stage's tree reaches a register
// in the stage's register manager. Every register record starts with the
// variable's __GLSLvariableType, which the pass fills from the front end's
// GlslType; the IR generator maps basic types to the same link type codes.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_P_TRAVERSER_ALLOCATE_H
#define QA_CORE_GLSL_FE_LINK_INC_P_TRAVERSER_ALLOCATE_H

#include "core/glsl_fe/link/inc/GlslVariableType.h"

#include <cstdint>

namespace qa {

class GlslType;

/// The link type code of a front-end basic type code: 5126 float, 5124 int,
/// 5125 uint, 5127 bool, 5130 double, the sampler, image, atomic-counter,
/// structure, block and subroutine codes; 0 for void, the unassigned codes
/// and anything above 87.
uint16_t getLinkTypeCode(uint32_t basicType);

/// Fills \p record (a fresh record) from \p type, declared with storage
/// qualifier type.storageQualifier. \p defaultMatrixLayout is the allocation
/// pass's default matrix layout, the row-major flag of the matrices of
/// temporaries, globals, parameters and fragment intermediates;
/// \p parentRegister the enclosing structure or block register (0 = none);
/// \p arraySuffixSizes the dimensions of the enclosing array (a dimension
/// list; -1 entries are unsized). Doubles take the 32-bit-halves form with
/// their element count doubled.
void buildVariableType(__GLSLvariableType &record, uint8_t defaultMatrixLayout, const GlslType &type,
                       uint32_t parentRegister, DimensionList arraySuffixSizes);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_P_TRAVERSER_ALLOCATE_H
