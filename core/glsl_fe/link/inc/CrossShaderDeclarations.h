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

#include <cstdint>
#include <vector>

namespace qa {

class ObjectInfoLog;
class ShaderMetadataImpl;
class VariableSymbol;

/// True when two member-type lists describe the same structure: pair by
/// pair the same basic type, component count, array sizes, type name, align
/// and offset, and, for aggregate members, equal member lists. Two absent or
/// empty lists are equal.
bool equalMemberTypes(const TypeList *a, const TypeList *b);

/// True when two image types are declared alike: basic type, shape, type
/// names, members, array sizes, per-vertex array sizes and image format.
bool equalImageDefinitions(const GlslType &a, const GlslType &b);

/// Appends \p what + " \"" + the symbol's name + "\" has different " +
/// \p category + " across different shaders." to \p infoLog.
void reportDeclarationMismatch(const VariableSymbol &symbol, ObjectInfoLog &infoLog, const char *what,
                               const char *category);

/// Checks, over the link records of every stage (stages in order, shaders in
/// attach order), that the declarations the shaders share agree: each
/// stage's inputs against the outputs of the previous stage that has
/// shaders (by explicit location, else by name), same-named uniforms and
/// interface blocks across all shaders, and the members of anonymous
/// blocks. \p esOneOnly is set when the vertex and the fragment stage both
/// use GLSL ES 1.00. The first disagreement is reported and gives 9; else 0.
uint32_t checkCrossShaderDeclarations(const std::vector<ShaderMetadataImpl *> (&linkRecords)[6], bool esOneOnly,
                                      ObjectInfoLog &infoLog);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_CROSSSHADERDECLARATIONS_H
