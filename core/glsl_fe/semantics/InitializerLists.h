//===- core/glsl_fe/semantics/InitializerLists.h - Lists, parameters and scopes -===//
//
// Small parse-context operations of the declaration grammar: building brace
// initializer lists element by element (typed void[N] until the declaration
// converts them), the storage qualifier of a parameter, moving the outer
// array size of a per-vertex declaration into its type, and closing a scope.
// The parse context's addFirstParameter and addNextParameter (defined with
// these) add the parameters of a function being declared.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_SEMANTICS_INITIALIZERLISTS_H
#define QA_CORE_GLSL_FE_SEMANTICS_INITIALIZERLISTS_H

#include "core/glsl_fe/base/InfoLog.h"

#include <cstdint>

namespace qa {

class GlslType;
class ParseContext;
class TreeNode;
template <typename T> class PoolVector;

/// Appends \p next to an open list, or makes a new open list of the two
/// nodes. Null without a type table or memory.
TreeNode *appendInitializer(ParseContext &context, TreeNode *list, TreeNode *next, const SourceLocation &location);

/// At the closing brace: closes an open list, or wraps a single initializer
/// (or an already closed list) in a closed list of one element.
TreeNode *beginInitializerList(ParseContext &context, TreeNode *listOrInitializer);

/// The storage qualifier of a parameter from its storage keyword.
uint8_t getParameterStorageQualifier(uint8_t storageKeyword);

/// Moves the outermost of \p declaratorSizes (the sizes written after the
/// declared name) into the per-vertex dimension of \p type
/// (vertexArraySizes) for geometry inputs, tessellation inputs and
/// tessellation-control outputs, with the sizes those stages imply.
void sizePerVertexArray(ParseContext &context, const SourceLocation &location, GlslType &type,
                        PoolVector<int32_t> *&declaratorSizes);

/// Closes the innermost scope: the symbol-table level, the nesting counters
/// of \p flags (ScopeFlags) and the compile record's scope entry.
void closeScope(ParseContext &context, uint32_t flags, const SourceLocation &location);

} // namespace qa

#endif // QA_CORE_GLSL_FE_SEMANTICS_INITIALIZERLISTS_H
