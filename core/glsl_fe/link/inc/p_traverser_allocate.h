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

#include "core/glsl_fe/program_metadata/GlslVariableType.h"
#include "core/glsl_fe/link/inc/LinkTraverser.h"
#include "core/glsl_fe/program_metadata/RegisterId.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qa {

class AggregateNode;
class BinaryNode;
class GlslType;
class MemberRegisterMap;
class PreliminaryTraverser;
class SubroutineTable;
class SymbolNode;
class TreeNode;
class TypeTable;
class UnaryNode;

/// The allocation pass over a stage's tree: every variable the walk
/// reaches gets a register in the stage's register manager, registers are
/// marked used and dynamically indexed, gl_FragColor and gl_FragData shrink
/// to the elements written and unsized block members to the extent used,
/// and reads of local variables known to hold a literal become the literal;
/// the pass ends with the manager's allocation, whose code is its result.
/// The two member register maps live as long as it does: its constructor
/// creates and empties them (a map that cannot be created fails the pass
/// with kLinkOutOfResources), its destructor destroys them, so every stage
/// starts from empty maps.
///
/// The context of every visit is a RegisterId out-parameter (or null): the
/// register of the variable the visited expression names.
class AllocationTraverser : public LinkTraverser {
public:
  AllocationTraverser(PreliminaryTraverser &preliminary, GlslRegManager *manager, uint8_t stageCode,
                      ObjectInfoLog *logA, ObjectInfoLog *logB, TypeTable *types);
  ~AllocationTraverser() override;

  void visitSymbol(SymbolNode *node, void *context) override;
  void visitUnary(UnaryNode *node, void *context) override;
  void visitBinary(BinaryNode *node, void *context) override;
  void visitAggregate(AggregateNode *node, void *context) override;
  void visitSelection(SelectionNode *node, void *context) override;
  void visitSwitch(SwitchNode *node, void *context) override;
  void visitLoop(LoopNode *node, void *context) override;
  void visitBranch(BranchNode *node, void *context) override;
  /// The stage's subroutine locations and indexes, then the registers that
  /// exist whatever the walk reaches, before it: the shared and std140
  /// blocks, the interface block names, and the whole interface of the
  /// first and last stages of a separable program.
  void begin(TreeNode *root) override;
  void finish() override;

  /// Declares every shared or std140 block variable of the stage.
  void allocateFixedLayoutBlocks();
  /// Lists the stage's input and output interface blocks in its metadata.
  void collectInterfaceBlockNames();
  /// Declares every input of a separable program's first stage and every
  /// output of its last one.
  void allocateSeparableInterface();
  /// For the IR generator: a register for a temporary of \p type it made
  /// without one; 0 with resultCode telling why.
  RegisterId allocateUnnamed(const GlslType &type);
  /// For the IR generator: the register of member \p member of the
  /// structure or block register \p id (by \p basicType); any other
  /// register is its own.
  RegisterId getMemberRegister(uint32_t basicType, RegisterId id, uint32_t member) const;

  /// The declaration rules. Each returns the register, or 0 with
  /// resultCode telling why. \p suffix holds the sizes of the arrays of
  /// interface blocks or structures that enclose the declaration.
  RegisterId declareVariable(const GlslType &type, const std::string &name, RegisterId parent,
                             const std::vector<int32_t> &suffix, uint32_t stream);
  RegisterId declareStructure(const GlslType &type, const std::string &name, RegisterId parent,
                              const std::vector<int32_t> &suffix, uint32_t stream);
  RegisterId declareBlock(const GlslType &type, const std::string &instanceName, uint32_t stream);
  void declareBlockMembers(const GlslType &blockType, uint8_t qualifier, const std::string &blockName,
                           RegisterId blockRegister, uint32_t stream);
  RegisterId allocateDeclaration(const GlslType &type, const std::string &name, RegisterId parent,
                                 const std::vector<int32_t> &suffix, uint32_t stream);
  /// Gives gl_FragCoord an input register unless a position input exists.
  void declareFragCoord();

  /// Sets the used flag of \p id's record and, for structures and blocks,
  /// of every member register first, recursively.
  void markMembersUsed(RegisterId id, uint8_t value);
  /// For inputs, outputs and patch varyings: sets indirectlyIndexed on
  /// \p id and, for structures and blocks, on every member register first.
  void markIndexedRecursive(RegisterId id, uint8_t qualifier);

  const PreliminaryTraverser &preliminary;
  /// The preliminary pass's subroutine bookkeeping, finished by begin.
  SubroutineTable *subroutines;
  GlslRegManager *regManager;
  uint8_t stage;
  TypeTable *typeTable;
  MemberRegisterMap *structMembers = nullptr;
  MemberRegisterMap *blockMembers = nullptr;
  /// Variable id -> register of every variable this pass declared.
  std::map<int32_t, RegisterId> registersBySymbol;
  /// Registers of gl_ModelViewProjectionMatrix, gl_Vertex, the clip-vertex
  /// output and gl_ClipPlane; 0 until declared.
  RegisterId builtinRegisters[4] = {0, 0, 0, 0};
  /// The row-major flag of matrices of temporaries, globals, parameters
  /// and fragment intermediates.
  uint8_t defaultMatrixLayout = 1;
  uint8_t loopDepth = 0;
  uint8_t controlFlowDepth = 0;
  /// 1 while the operands of readAtFragmentSampleZAREL are walked.
  uint8_t inFetchArgument = 0;
  /// 1 while the left operand of a member selection is walked.
  uint8_t memberSelection = 0;
  /// 1 while the members of a block or structure other than gl_PerVertex
  /// are declared; they take memberCounter as their member number.
  uint8_t inUserBlock = 0;
  uint32_t memberCounter = 0;
  /// One return counter per user-function call being walked.
  std::deque<int32_t> returnCounters;
  /// Storage qualifiers of the structure and block members the shader
  /// selects.
  std::set<uint32_t> usedQualifiers;
  /// Off under "OGL_disableGLSLConstCandidate".
  bool constantCandidates = true;
  /// Variable id -> the symbol node that carries its constant candidate.
  std::map<int32_t, SymbolNode *> candidates;
  /// Variable id -> the unary or binary node whose operand is replaced by
  /// its candidate at the end of the outermost loop.
  std::map<int32_t, TreeNode *> deferredSubstitutions;

private:
  // Constant candidates: a local variable assigned a literal is read as
  // that literal by the operations that follow, as long as no write,
  // control-flow join or loop iteration can have changed it.
  /// Records or drops the candidate of what \p node writes.
  void noteBinaryWrites(BinaryNode *node);
  /// Drops the candidate of what an increment or decrement writes.
  void noteUnaryWrites(UnaryNode *node);
  /// Drops the candidates of the out operands of the built-ins with them.
  void noteOutArguments(AggregateNode *node);
  void dropCandidate(SymbolNode *target);
  /// At a read of a variable that has its register.
  void pickUpCandidate(SymbolNode *node);
  /// Replaces the right operand of \p node by its constant candidate.
  void substituteBinary(BinaryNode *node);
  void substituteUnary(UnaryNode *node);
  /// The operand of the deferred \p user replaced, when still valid.
  void replaceOperand(TreeNode *user);
  /// At the end of a selection, switch or loop (its depth still counted):
  /// drops the candidates recorded inside it.
  void dropCandidatesAtDepth();
  /// At the end of the outermost loop.
  void applyDeferredSubstitutions();
  /// Before and after a callee's body is walked at \p call.
  void enterCalleeCandidates(const AggregateNode *call);
  void leaveCalleeCandidates(AggregateNode *call);

  /// Declares the variable \p node names unless it has its register.
  RegisterId registerOf(SymbolNode *node, uint32_t stream);
  /// main, the phase entry functions, functions the preliminary walk never
  /// met and functions it saw called; not a function it knows uncalled.
  bool walksDefinition(const AggregateNode *definition) const;
  /// A call's array and matrix variable arguments become indexed.
  void markCallArgumentsIndexed(const AggregateNode *call);
  /// The callee's \p body walked at \p call, counting its returns for the
  /// call's early-return flag.
  void walkCallee(AggregateNode *call, TreeNode *body);
  void shrinkWrittenFragmentArray(SymbolNode *node);
  void sizeUnsizedBlockMembers(SymbolNode *node);
  uint32_t outputStreamOf(const SymbolNode *node) const;
  void reportClipConflict();
  RegisterId requestFor(const GlslType &type, const std::string &name, const __GLSLvariableType &record);
  RegisterId requestUniformFor(const GlslType &type, const std::string &name, const __GLSLvariableType &record,
                               bool topLevel);
  /// \p id is read after \p code was computed, so a request may write it
  /// in the same call expression.
  RegisterId finishRequest(int32_t code, const RegisterId &id);
};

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
