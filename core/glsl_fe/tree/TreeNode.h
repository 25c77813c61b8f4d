//===- core/glsl_fe/tree/TreeNode.h - Intermediate tree node classes ------===//
// The intermediate tree: one node per expression, statement, call,
// declaration sequence and function. It is the product of a compile and the
// input of the linker, which walks, copies and rewrites it.
//
// Single inheritance, no run-time type information: a node's class is found
// with getKind() or the getAs... casts, which answer null for other classes.
// All nodes live in the current PoolAllocator and are never freed one by one;
// their destructors only release the reference-counted pool strings that
// symbol and aggregate nodes hold. Typed nodes point to canonical types of
// the compile's TypeTable and never own them.
//
// The tree/ folder: the node classes and operator codes, the traversers, the
// intermediate builder with its conversions, and constant folding. It uses
// base/ and types/ only; the parse it builds for is reached through
// BuilderChecks (IntermediateBuilder.h).
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TREE_TREENODE_H
#define QA_CORE_GLSL_FE_TREE_TREENODE_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/base/PoolContainers.h"
#include "core/glsl_fe/types/ConstantUnion.h"
#include "core/glsl_fe/types/GlslType.h"

#include <cstdint>
#include <vector>

namespace qa {

/// Operator codes of operator, aggregate and branch nodes and of built-in
/// function symbols.
enum Operator : uint16_t {
#define OPERATOR(name, code) Op##name = code,
#include "core/glsl_fe/tree/Operators.def"
#undef OPERATOR
};

/// The highest operator code the front end makes.
constexpr uint16_t kLastFrontEndOperator = OpImageSize;

/// Stable kind numbers; the linker's visitors index by them.
enum class NodeKind : uint8_t {
  Constant = 0,
  Symbol = 1,
  Unary = 2,
  Binary = 3,
  Aggregate = 4,
  Selection = 5,
  Loop = 6,
  Branch = 7,
  Switch = 8,
  Case = 9,
  InitializerList = 10,
};

struct TreeTraverser;
class Symbol;
class TypedNode;
class ConstantNode;
class AggregateNode;
class UnaryNode;
class BinaryNode;
class SelectionNode;
class LoopNode;
class BranchNode;
class SwitchNode;
class CaseNode;
class SymbolNode;
class InitializerListNode;

using NodeList = PoolVector<class TreeNode *>;

#define QA_TREE_CASTS(X)                                                                                       \
  X(Typed, TypedNode)                                                                                          \
  X(Constant, ConstantNode)                                                                                    \
  X(Aggregate, AggregateNode)                                                                                  \
  X(Unary, UnaryNode)                                                                                          \
  X(Binary, BinaryNode)                                                                                        \
  X(Selection, SelectionNode)                                                                                  \
  X(Loop, LoopNode)                                                                                            \
  X(Branch, BranchNode)                                                                                        \
  X(Switch, SwitchNode)                                                                                        \
  X(Case, CaseNode)                                                                                            \
  X(Symbol, SymbolNode)                                                                                        \
  X(InitializerList, InitializerListNode)

/// Base of every node: its source location.
class TreeNode {
public:
  explicit TreeNode(const SourceLocation &where) : location(where) {}
  virtual ~TreeNode() = default;
  virtual NodeKind getKind() const = 0;
  /// Walks this node and its children (TreeTraverser.h). Iterative, so very
  /// deep trees do not exhaust the stack.
  void traverse(TreeTraverser *traverser);

#define QA_DECLARE_CAST(name, type)                                                                            \
  virtual type *getAs##name() { return nullptr; }                                                              \
  virtual const type *getAs##name() const { return nullptr; }
  QA_TREE_CASTS(QA_DECLARE_CAST)
#undef QA_DECLARE_CAST

  SourceLocation location;
};

#define QA_OVERRIDE_CAST(name, type)                                                                           \
  type *getAs##name() override { return this; }                                                                \
  const type *getAs##name() const override { return this; }

/// A node with a (canonical) type.
class TypedNode : public TreeNode {
public:
  TypedNode(const SourceLocation &where, GlslType *nodeType) : TreeNode(where), type(nodeType) {}
  QA_OVERRIDE_CAST(Typed, TypedNode)

  GlslType *type;
  void *reservedPointer = nullptr; ///< for later passes
  uint8_t reservedByte = 0;        ///< for later passes
};

/// A node with an operator code.
class OperatorNode : public TypedNode {
public:
  OperatorNode(const SourceLocation &where, GlslType *nodeType, uint16_t code)
      : TypedNode(where, nodeType), op(code) {}
  virtual bool isOperatorNode() const { return true; }

  uint16_t op;
};

class UnaryNode : public OperatorNode {
public:
  UnaryNode(const SourceLocation &where, GlslType *nodeType, uint16_t code, TreeNode *child = nullptr)
      : OperatorNode(where, nodeType, code), operand(child) {}
  NodeKind getKind() const override { return NodeKind::Unary; }
  QA_OVERRIDE_CAST(Unary, UnaryNode)
  /// Same class, location, type and operator; no operand.
  virtual UnaryNode *clone() const;

  TreeNode *operand;
};

class BinaryNode : public OperatorNode {
public:
  BinaryNode(const SourceLocation &where, GlslType *nodeType, uint16_t code, TreeNode *l = nullptr,
             TreeNode *r = nullptr)
      : OperatorNode(where, nodeType, code), left(l), right(r) {}
  NodeKind getKind() const override { return NodeKind::Binary; }
  QA_OVERRIDE_CAST(Binary, BinaryNode)
  virtual BinaryNode *clone() const;

  TreeNode *left;
  TreeNode *right;
};

class AggregateNode : public OperatorNode {
public:
  /// Binds the two vectors to the current pool.
  AggregateNode(const SourceLocation &where, GlslType *nodeType, uint16_t code);
  ~AggregateNode() override;
  NodeKind getKind() const override { return NodeKind::Aggregate; }
  QA_OVERRIDE_CAST(Aggregate, AggregateNode)
  /// Same class, type, operator, name, flags and record id at \p where;
  /// no children, no subroutine types.
  virtual AggregateNode *cloneAt(const SourceLocation &where) const;
  virtual AggregateNode *clone() const { return cloneAt(location); }
  /// Replaces the name (the node takes a reference).
  void setName(PoolString *newName);

  /// The early-return flag the link's allocation pass writes on calls.
  uint8_t reservedAggregateByte = 0;
  NodeList children;
  PoolVector<uint8_t> argumentQualifiers; ///< storage qualifiers of a call's arguments
  PoolString *name = nullptr;             ///< mangled function name, or null (empty)
  PoolVector<Symbol *> *subroutineTypes = nullptr; ///< only for OpSubroutineWrapper
  uint8_t userDefined = 0;
  uint8_t pragmaOptimize = 0;
  uint8_t pragmaDebug = 0;
  int32_t compileRecordId = 0;
};

class ConstantNode : public TypedNode {
public:
  ConstantNode(const SourceLocation &where, GlslType *nodeType, ConstantUnion *entries, bool literal = false)
      : TypedNode(where, nodeType), values(entries), isSourceLiteral(literal ? 1 : 0) {}
  NodeKind getKind() const override { return NodeKind::Constant; }
  QA_OVERRIDE_CAST(Constant, ConstantNode)
  /// The const variable this constant replaced, or null.
  virtual const PoolString *getSourceVariableName() const { return nullptr; }

  ConstantUnion *values;
  uint8_t isSourceLiteral;
};

/// The constant that replaces a reference to a const variable.
class NamedConstantNode : public ConstantNode {
public:
  NamedConstantNode(const SourceLocation &where, GlslType *nodeType, ConstantUnion *entries,
                    PoolString *variable)
      : ConstantNode(where, nodeType, entries), variableName(variable) {}
  const PoolString *getSourceVariableName() const override { return variableName; }

  PoolString *variableName;
};

class SymbolNode : public TypedNode {
public:
  /// The node takes a reference on \p symbolName.
  SymbolNode(const SourceLocation &where, GlslType *nodeType, PoolString *symbolName, int32_t id);
  ~SymbolNode() override;
  NodeKind getKind() const override { return NodeKind::Symbol; }
  QA_OVERRIDE_CAST(Symbol, SymbolNode)

  PoolString *name;
  /// The register id the link's allocation pass gives the variable.
  int32_t reservedWord = 0;
  int32_t uniqueId;
  uint8_t flags[3] = {0, 0, 0}; ///< set by later passes; [2]: written in its function
  /// Set by the link's preliminary pass on call arguments a callee may use
  /// in place.
  uint8_t argumentByReference = 0;
  /// The allocation pass's known value of the variable here: a constant
  /// node, this node itself while a parameter is untouched, or null; and
  /// the control-flow depth at which it was recorded.
  TreeNode *candidate = nullptr;
  uint8_t candidateDepth = 0;
  /// Set by the allocation pass on parameters and out arguments that a
  /// call leaves untouched.
  uint8_t untouched = 0;
  /// The compile record (0 for none) and the unique id under which the
  /// variable's declaration was filed; the link's renumbering of uniqueId
  /// leaves them, so the linker can still find the declaration.
  uint32_t compileRecordId = 0;
  int32_t declarationId = 0;
};

/// if/else (type void) and ?: (type of the result).
class SelectionNode : public TypedNode {
public:
  SelectionNode(const SourceLocation &where, GlslType *nodeType, TreeNode *test, TreeNode *whenTrue,
                TreeNode *whenFalse)
      : TypedNode(where, nodeType), condition(test), trueBranch(whenTrue), falseBranch(whenFalse) {}
  NodeKind getKind() const override { return NodeKind::Selection; }
  QA_OVERRIDE_CAST(Selection, SelectionNode)
  virtual SelectionNode *clone() const;

  TreeNode *condition;
  TreeNode *trueBranch;
  TreeNode *falseBranch; ///< may be null
};

class InitializerListNode : public TypedNode {
public:
  InitializerListNode(const SourceLocation &where, GlslType *nodeType);
  NodeKind getKind() const override { return NodeKind::InitializerList; }
  QA_OVERRIDE_CAST(InitializerList, InitializerListNode)

  NodeList children;
  uint8_t closed = 0;
};

class LoopNode : public TreeNode {
public:
  LoopNode(const SourceLocation &where, TreeNode *loopBody, TreeNode *test, TreeNode *increment, bool testAtStart)
      : TreeNode(where), body(loopBody), condition(test), terminal(increment), testFirst(testAtStart ? 1 : 0) {}
  NodeKind getKind() const override { return NodeKind::Loop; }
  QA_OVERRIDE_CAST(Loop, LoopNode)

  TreeNode *body;
  TreeNode *condition;
  TreeNode *terminal; ///< increment of a for loop, or null
  uint8_t testFirst;  ///< 1 for for and while, 0 for do-while
};

/// discard, return, break, continue.
class BranchNode : public TreeNode {
public:
  BranchNode(const SourceLocation &where, uint16_t code, TreeNode *value = nullptr)
      : TreeNode(where), expression(value), op(code) {}
  NodeKind getKind() const override { return NodeKind::Branch; }
  QA_OVERRIDE_CAST(Branch, BranchNode)
  virtual BranchNode *clone() const;

  TreeNode *expression; ///< the returned value, or null
  uint16_t op;
};

class SwitchNode : public TreeNode {
public:
  SwitchNode(const SourceLocation &where, TreeNode *test, TreeNode *statements)
      : TreeNode(where), condition(test), body(statements) {}
  NodeKind getKind() const override { return NodeKind::Switch; }
  QA_OVERRIDE_CAST(Switch, SwitchNode)
  virtual SwitchNode *clone() const;

  TreeNode *condition;
  TreeNode *body;
};

class CaseNode : public TreeNode {
public:
  CaseNode(const SourceLocation &where, TreeNode *value) : TreeNode(where), label(value) {}
  NodeKind getKind() const override { return NodeKind::Case; }
  QA_OVERRIDE_CAST(Case, CaseNode)
  virtual CaseNode *clone() const;

  TreeNode *label; ///< null for default
};

#undef QA_OVERRIDE_CAST

/// True for 14..17 and 242..256.
bool isAssignmentOperator(uint16_t op);
bool isAssignmentOperator(const OperatorNode *node);
/// True for the constructors 201..241.
inline bool isConstructorOperator(uint16_t op) { return uint16_t(op - 201) <= 40; }
bool isConstructorOperator(const OperatorNode *node);
/// True for the built-in functions whose arguments the builder converts to
/// the declared parameter types.
bool isConvertedBuiltinOperator(uint16_t op);

/// Appends the arguments of a call to \p arguments in order: the grammar's
/// argument node is one node or an operator-less aggregate of them.
void collectArguments(TreeNode *node, std::vector<TreeNode *> &arguments);

} // namespace qa

#endif // QA_CORE_GLSL_FE_TREE_TREENODE_H
