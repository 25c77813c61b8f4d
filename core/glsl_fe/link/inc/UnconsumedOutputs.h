//===- core/glsl_fe/link/inc/UnconsumedOutputs.h - Unread output demotion -===//
//
// An output that no later stage of the program reads costs a varying slot
// and interface work for nothing. The demotion walks the present stages
// from the fragment stage down to the vertex stage and turns every output
// the next present stage does not read into a temporary. Names are
// compared as written: a stage records its input names (the legacy colour
// inputs under the names of the colour outputs they read), and the stage
// before it keeps the outputs whose names match one of them.
//
// Never demoted: tessellation-control outputs, outputs with an explicit
// location, interface blocks, and, in a program without a fragment stage,
// the last stage's front and back colour outputs, which the fixed-function
// fragment path reads.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_UNCONSUMEDOUTPUTS_H
#define QA_CORE_GLSL_FE_LINK_INC_UNCONSUMEDOUTPUTS_H

#include "core/glsl_fe/link/inc/LinkTraverser.h"

#include <cstdint>
#include <set>
#include <string>

namespace qa {

class TypeTable;
struct CompileResult;

/// The stage's input names, ordered.
using VaryingNameSet = std::set<std::string>;

class UnconsumedOutputTraverser : public LinkTraverser {
public:
  /// \p readByNext: the input names of the next present stage (empty for
  /// the first stage walked); \p stageInputs receives this stage's. With
  /// \p keepColourOutputs the colour outputs are never demoted.
  UnconsumedOutputTraverser(int32_t stage, TypeTable &table, const VaryingNameSet &readByNext,
                            VaryingNameSet &stageInputs, bool keepColourOutputs)
      : LinkTraverser(nullptr, nullptr), stageCode(stage), typeTable(table), nextStageNames(readByNext),
        stageInputNames(stageInputs), keepsColourOutputs(keepColourOutputs) {}

  /// Records an input's name, or demotes an unread output. Every node of a
  /// symbol is visited, so every use of a demoted output changes.
  void visitSymbol(SymbolNode *node, void *context) override;

  int32_t stageCode;
  TypeTable &typeTable;
  const VaryingNameSet &nextStageNames;
  VaryingNameSet &stageInputNames;
  bool keepsColourOutputs;

private:
  bool isReadByNextStage(const std::string &name) const;
  void demote(SymbolNode &node);
};

/// True when \p a equals \p b, or \p b is a prefix of \p a followed in \p a
/// by ';' (a member of the variable \p b).
bool varyingNamesMatch(const std::string &a, const std::string &b);
/// \p name without a leading "_O;".
std::string copyWithoutOutputMarker(const std::string &name);

/// Runs the demotion over the present stages of \p stageResults (indexed by
/// stage code; compute is never walked), from the fragment stage down,
/// each with its own pool current. An output whose temporary type cannot be
/// made keeps its qualifier.
void demoteUnconsumedOutputs(CompileResult *const stageResults[], uint32_t stageCount);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_UNCONSUMEDOUTPUTS_H
