//===- core/glsl_fe/link/inc/CrossShaderDeclarations.h - Shared decls ----===//
//
// Declarations that several shaders of a program share must agree. The
// structure comparison here also serves the merge of the same-named globals
// of one stage.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_CROSSSHADERDECLARATIONS_H
#define QA_CORE_GLSL_FE_LINK_INC_CROSSSHADERDECLARATIONS_H

#include "core/glsl_fe/types/GlslType.h"

namespace qa {

/// True when two member-type lists describe the same structure: pair by
/// pair the same basic type, component count, array sizes, type name, align
/// and offset, and, for aggregate members, equal member lists. Two absent or
/// empty lists are equal.
bool equalMemberTypes(const TypeList *a, const TypeList *b);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_CROSSSHADERDECLARATIONS_H
