//===- core/glsl_fe/link/inc/p_traverser_preliminary.h - Preliminary pass ===//
//
// The PreliminaryTraverser is the first analysis pass over a stage's tree
// at link time. It tracks whether the operand being walked is read or
// written, lists the fragment outputs the shader reads, and gives operands
// without precision the precision of the operation that uses them (through
// canonical types of the stage's type table). Its tables stay alive, read by
// the later passes and by IR generation, until the pass driver ends.
//
// The pass walks the program as it executes: from main (and the phase entry
// functions) it descends into a user function's body at every call, in the
// caller's context, and into the subroutine functions a subroutine call can
// reach. The function table it fills tells the later passes and IR
// generation which functions are called, from where and with which
// arguments. Recursion through calls or subroutine calls fails the stage,
// and so does a walk that visits more nodes than kCallPathNodeBudget (call
// trees multiply their bodies' sizes).
//
// At index and selection nodes it records the extents the shader needs of
// built-in and block-member arrays, refuses indices past the fixed limits
// of the listed built-ins and past a geometry input primitive's last
// vertex, and lists the selected members' qualifiers; left-nested products
// by scalars are rewritten to multiply the scalars first unless the stage
// uses `precise`.
//
// A fragment shader split into a fragment-rate (`fr!main(`) and a
// sample-rate (`sr!main(`) phase has rules on where framebuffer-fetch data,
// inout outputs and fragment intermediates may be read and written, and on
// three built-in functions; the walk applies them as it goes, and finish
// checks the per-sample and output symbols each phase used.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_LINK_INC_P_TRAVERSER_PRELIMINARY_H
#define QA_CORE_GLSL_FE_LINK_INC_P_TRAVERSER_PRELIMINARY_H

#include "core/glsl_fe/link/inc/LinkTraverser.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qa {

class GlslRegManager;
class ShaderMetadataImpl;
class StageSubroutineTable;
class Symbol;
class TypeTable;
class TypedNode;

/// The most nodes one stage's preliminary walk visits. Real shaders stay
/// far below it; a call tree whose paths multiply past it fails the stage
/// with kLinkOutOfResources instead of hanging the link.
constexpr uint64_t kCallPathNodeBudget = uint64_t(1) << 21;

/// One walk of a call: the call node and its argument list.
struct CallSite {
  AggregateNode *call = nullptr;
  NodeList *arguments = nullptr;
};

/// What the walk learnt about one function.
struct FunctionInfo {
  /// The parameter symbol nodes of the definition, or null.
  NodeList *parameters = nullptr;
  /// The definition's body, or null.
  TreeNode *body = nullptr;
  /// One record per walk of a call, in walk order.
  std::vector<CallSite> callSites;
  /// Unique ids of the symbols used while this was the entry function walked.
  std::set<uint32_t> usedSymbols;
};

/// A call's arguments and the callee's parameters.
struct CallBinding {
  NodeList *arguments = nullptr;
  NodeList *parameters = nullptr;
};

/// Every function definition and every call seen, by mangled name.
class FunctionTable {
public:
  /// Creates an empty entry under a name not yet present.
  void insertEntry(const std::string &name);
  /// Records the parameters and body of \p definition under its name.
  void registerDefinition(AggregateNode *definition);
  /// Appends a call site of \p call to its callee's entry.
  void recordCall(AggregateNode *call);
  /// Adds \p id to the used symbols of \p function (nothing without an entry).
  void recordSymbolUse(const std::string &function, uint32_t id);
  bool contains(const std::string &name) const;
  /// Null without an entry.
  const std::vector<CallSite> *getCallSites(const std::string &name) const;
  TreeNode *getBody(const std::string &name) const;
  NodeList *getParameters(const std::string &name) const;
  const std::set<uint32_t> *getUsedSymbols(const std::string &name) const;
  /// The arguments recorded with the first walk of \p call; null for a call
  /// never walked.
  NodeList *getCallArguments(const AggregateNode *call) const;
  /// The arguments of getCallArguments with the callee's parameters.
  CallBinding getCallBinding(const AggregateNode *call) const;

private:
  std::map<std::string, FunctionInfo> entries;
  /// The function whose used-symbol set was looked up last, and that set.
  std::string cachedName;
  std::set<uint32_t> *cachedSymbols = nullptr;
};

/// The subroutine bookkeeping the preliminary walk fills and the
/// allocation pass finishes into the stage's table of the uniform store.
class SubroutineTable {
public:
  struct TypeEntry {
    uint8_t called = 0;
    /// Subroutine function definitions of the type, in registration order.
    std::vector<AggregateNode *> functions;
    int32_t typeIndex = -1;
  };
  struct Reachability {
    uint8_t reachable = 0;
    std::set<uint32_t> indexes;
  };

  /// Lists \p definition under each of its subroutine types and marks it
  /// not reachable.
  void registerSubroutineFunction(AggregateNode *definition);
  /// True, changing nothing, when a function of \p entry is being walked;
  /// else makes all of them active.
  bool enterCandidates(const TypeEntry &entry);
  /// Makes the functions of \p entry inactive.
  void leaveCandidates(const TypeEntry &entry);

  /// Settles the stage's subroutine types, uniform locations and function
  /// indexes from \p globalSymbols into the stage table of the uniform
  /// store; false with \p message set at the first broken rule.
  bool prepare(const std::vector<const Symbol *> *globalSymbols, std::string &message);
  /// After prepare: compatible maps, definition indexes and the default
  /// subroutine of every uniform slot.
  void initDefaults();

  std::map<std::string, TypeEntry> subroutineTypes;
  /// Unique id of a subroutine uniform -> subroutine calls walked through it.
  std::map<uint32_t, int32_t> callCounts;
  std::map<const AggregateNode *, Reachability> reachableFunctions;
  /// Subroutine functions whose bodies are being walked.
  std::set<const AggregateNode *> activeFunctions;
  /// The stage's table in the uniform store; set by prepare.
  StageSubroutineTable *stageTable = nullptr;
  /// The allocation pass's register-manager field.
  GlslRegManager *const *registerManager = nullptr;
  /// One value per uniform location slot.
  std::vector<int32_t> perLocationValues;
};

/// Variable names, each once, in the order first added.
class VariableUseList {
public:
  /// Appends \p name unless it is listed.
  void add(const std::string &name);
  /// The position of \p name, or -1.
  int32_t indexOf(const std::string &name) const;
  const std::vector<std::string> &names() const { return entries; }

private:
  std::vector<std::string> entries;
};

class PreliminaryTraverser : public LinkTraverser {
public:
  /// Phases of a multi-rate fragment shader.
  static constexpr int32_t kNoPhase = -1;

  PreliminaryTraverser(ObjectInfoLog *logA, ObjectInfoLog *logB, uint8_t stageCode, ShaderMetadataImpl *metadata,
                       TypeTable *types);

  void visitSymbol(SymbolNode *node, void *context) override;
  void visitUnary(UnaryNode *node, void *context) override;
  void visitBinary(BinaryNode *node, void *context) override;
  void visitAggregate(AggregateNode *node, void *context) override;
  void visitBranch(BranchNode *node, void *context) override;
  /// Registers the functions and subroutine functions of \p root, then
  /// the phases present.
  void begin(TreeNode *root) override;
  /// The phase usage check of a multi-rate shader.
  void finish() override;

  /// The symbols each phase used, against the per-sample and output rules;
  /// false (with its message, result code 9) at the first violation.
  bool checkPhaseUsage();

  /// Fragment outputs the shader reads.
  VariableUseList fragmentOutputsRead;
  FunctionTable functionTable;
  SubroutineTable subroutineTable;
  /// The user-function calls whose callee bodies are being walked,
  /// innermost last.
  std::vector<const AggregateNode *> callStack;
  /// Mangled name of the entry function whose definition is being walked;
  /// empty until the first one.
  std::string currentFunctionName;
  /// Symbol (or block-member) id -> the array size the shader needs.
  std::map<uint32_t, int32_t> implicitArraySizes;
  /// Array name -> one byte per used element; filled by the index
  /// flattening.
  std::map<std::string, std::vector<uint8_t>> usedArrayRows;
  /// 1 while the operand being walked is written.
  uint8_t writeContext = 0;
  /// 1 while the operand being walked is read.
  uint8_t readContext = 0;
  uint8_t stage;
  /// Some shader of the stage uses `precise`.
  uint8_t preciseUsed = 0;
  /// The walk met a discard: without one the discard reordering has
  /// nothing to move.
  uint8_t discardSeen = 0;
  /// Every type this pass changes is replaced by a canonical one from here.
  TypeTable *typeTable;
  ShaderMetadataImpl *metadata;
  /// Bit 0: a fragment-rate entry exists; bit 1: a sample-rate one.
  uint32_t phaseMask = 0;
  int32_t lastPhase = kNoPhase;
  int32_t firstPhase = 1;
  int32_t currentPhase = kNoPhase;
  /// The stage's globals, the symbol with unique id i at position i.
  const std::vector<const Symbol *> *globalSymbols = nullptr;
  /// Qualifier codes of the structure and block members the shader selects.
  std::set<uint32_t> selectedMemberQualifiers;

private:
  /// Walks \p node with the two contexts set, restoring them afterwards.
  void walkWith(TreeNode *node, uint8_t write, uint8_t read);
  /// Gives \p operand the precision of \p user when it has none.
  void propagatePrecision(const TypedNode *user, TreeNode *operand);
  /// Dispatches the children of \p node while resultCode stays 0.
  void walkChildren(AggregateNode *node);
  /// A user-function call: the callee's body in this call's context.
  void walkCall(AggregateNode *call);
  /// A call through a subroutine uniform: every function it may select.
  void walkSubroutineCall(AggregateNode *call);
  /// Records \p call, binds its variable arguments and walks the others in
  /// the contexts of their parameters.
  void analyseCallArguments(AggregateNode *call);
  /// The argumentByReference byte of \p argument bound to \p parameter;
  /// \p written and \p readOnly list the call's earlier variable arguments
  /// bound to parameters the callee writes or only reads.
  uint8_t bindArgument(SymbolNode &argument, const SymbolNode &parameter, std::vector<SymbolNode *> &written,
                       std::vector<SymbolNode *> &readOnly);
  /// A constant index into a geometry input array past the input
  /// primitive's last vertex.
  bool exceedsInputPrimitive(BinaryNode *node) const;
  /// The variable whose extent an index or selection \p node tracks, and
  /// its key in implicitArraySizes; null without one.
  SymbolNode *baseVariable(BinaryNode *node, uint32_t &key) const;
  /// Records the extent \p node needs and checks the built-in limits;
  /// false when the node must not be walked.
  bool trackExtent(BinaryNode *node);
  /// Left-nested products by scalars rewritten to multiply the scalars
  /// first.
  void reassociate(BinaryNode *node);
  /// The canonical copy of \p type with the shape \p rows x \p columns.
  GlslType *reshaped(const GlslType &type, uint8_t rows, uint8_t columns);
  /// "<name>'s <which> is out of range." and result code 9.
  void reportOutOfRange(const SymbolNode &variable, const char *which);
  /// Fails the stage once the walk has visited kCallPathNodeBudget nodes.
  bool overBudget();
  /// Sets the phase fields from the phase entry functions registered.
  void setUpPhases();
  /// The read and write rules of a symbol of a multi-rate shader.
  void checkSymbolPhase(const SymbolNode &node);
  /// The rule of a fragment intermediate passed as a plain variable, in
  /// the contexts of its parameter; false when it reported.
  bool checkArgumentPhase(const SymbolNode &argument);
  /// The phase restrictions of the built-in functions; false when \p op
  /// is refused in the current phase.
  bool checkBuiltinPhase(uint16_t op);
  /// Appends \p message to infoLogA and sets result code 9.
  void reportPhase(const char *category, int32_t line, const std::string &message);

  uint64_t visitedNodes = 0;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_LINK_INC_P_TRAVERSER_PRELIMINARY_H
