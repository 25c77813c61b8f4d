//===- core/glsl_fe/link/inc/GlobalInitializers.h - Global initializers --===//
//
// Several shaders of one stage may each initialize the same global. The
// link keeps one initialization per global, checks that repeated ones
// agree, requires uniform initializers to be constant, records each
// global's constant value in its stage-table symbol and moves the
// surviving initialization statements under the merged stage root.
//
// An initialization statement is one assignment of an expression to the
// global: the bare assignment the front end gives a declaration of one
// variable with initializer, or a sequence holding it. A sequence of
// several declarations is a statement too, one that never compares.
//
// Two walks run over the stage's shader trees in stage order. The check
// walk compares initializations whose values are constants; when it finds
// one that needs computing, the evaluation walk computes what it can from
// the values of the globals it reads (evaluateInitializer) and compares
// again. A walk that meets an initialization in searching mode follows the
// global through every later tree.
//
// The state of each global lives in one process-wide map, which the link's
// caller keeps to one link at a time (the shader mutex).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_GLOBALINITIALIZERS_H
#define QA_CORE_GLSL_FE_LINK_INC_GLOBALINITIALIZERS_H

#include <cstdint>
#include <vector>

namespace qa {

class AggregateNode;
class BinaryNode;
class StageSymbolTable;
class SymbolNode;
class TreeNode;
class TypeTable;
struct ConstantUnion;
struct LinkWalk;
struct TreeTraverser;

/// States of a global's initialization.
namespace InitializerState {
/// Seen, nothing known (a new entry).
constexpr uint8_t Seen = 0;
/// An attribute or varying.
constexpr uint8_t Interface = 1;
/// Constant, value captured; identical repetitions removed.
constexpr uint8_t Captured = 2;
/// Not comparable, or the initializer needs evaluation.
constexpr uint8_t NeedsEvaluation = 3;
/// Not constant: reads an input, a uniform, a buffer variable or a
/// non-constant global, calls a function or increments.
constexpr uint8_t NonConstant = 4;
} // namespace InitializerState

/// Empties the process-wide state map.
void clearInitializerStates();
/// The state of the global \p name (Seen when it has none).
uint8_t getInitializerState(const char *name);
void recordInitializerState(const char *name, uint8_t state);

/// Runs the check walk over \p walk.shaderTrees (shader index set per tree)
/// and, when it asked for it, the evaluation walk. \p walk carries the stage
/// table, the type table, the info log and the merged root. Returns the
/// walks' result: 0, 9 after a message (differing initializations, a
/// non-constant uniform initializer) or without one (an initialized global
/// missing from the stage table).
uint32_t checkStageInitializers(LinkWalk &walk);

/// Aggregate callbacks of the check and the evaluation walk: handle the
/// children of a sequence, never descend.
bool checkGlobalInitializers(int visit, AggregateNode *node, TreeTraverser *traverser);
bool checkMultipleGlobalInitializations(int visit, AggregateNode *node, TreeTraverser *traverser);
/// Symbol callback of both walks: starts following a global (searching
/// mode) or notes that the followed global is met.
void trackGlobalReference(SymbolNode *node, TreeTraverser *traverser);
/// Binary callback of both walks: walks the left operand only.
bool visitLeftOperand(int visit, BinaryNode *node, TreeTraverser *traverser);
/// Aggregate callback while a statement is walked: a sequence is captured
/// and descended, any other aggregate skipped.
bool captureSequence(int visit, AggregateNode *node, TreeTraverser *traverser);

/// The state an initialization statement gives its global: Captured for a
/// constant, NonConstant (also recorded) for an initializer that reads what
/// is not constant, else NeedsEvaluation.
uint8_t classifyInitializer(TreeNode &statement);
/// 0 when both statements assign equal constants, 1 when they differ, 2
/// when either is not one assignment of a constant to a symbol.
uint32_t compareInitializers(const TreeNode &a, const TreeNode &b);
/// Copies the constant \p statement assigns into the constant values of
/// the stage-table global walk.currentGlobal.
void captureInitializerValue(TreeNode &statement, LinkWalk &walk);

/// Computes \p node (an initialization statement) from the constant values
/// of the globals it reads. On success the assigned expression becomes a
/// constant node, the value is recorded in the assigned global and its
/// state becomes Captured; otherwise the statement stays as it was. Fails
/// silently.
void evaluateInitializer(TreeNode *node, StageSymbolTable &table, TypeTable *typeTable);

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_GLOBALINITIALIZERS_H
