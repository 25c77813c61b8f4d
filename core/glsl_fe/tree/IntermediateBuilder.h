//===- core/glsl_fe/tree/IntermediateBuilder.h - Makes the nodes of the tree -===//
//
// The IntermediateBuilder makes every node of the intermediate tree. The
// parse context decides what a construct means and reports language errors;
// the builder types each node by fixed promotion rules, inserts the implicit
// conversions its operands need (addConversion) and refuses what the rules
// do not allow by returning null. A null result is its only failure signal:
// the caller reports the problem in its own words.
//
// Every node's type is the canonical instance from the compile's TypeTable;
// without a type table every operation that makes a typed node answers null.
// All nodes live in the current pool.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_TREE_INTERMEDIATEBUILDER_H
#define QA_CORE_GLSL_FE_TREE_INTERMEDIATEBUILDER_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/types/GlslType.h"

#include <cstdint>

namespace qa {

class AggregateNode;
class BinaryNode;
class ConstantNode;
class Diagnostics;
class ExtensionState;
class FunctionSymbol;
class TreeNode;
class TypeTable;
class TypedNode;
class UnaryNode;
struct ConstantUnion;

/// True for the built-in operators whose arguments the builder converts to
/// float itself (11, 47, 57, 58, 75..130, 136..144, 146, 147, 157..186,
/// 194..196 and 288).
bool isConvertedBuiltin(uint16_t op);

/// What the builder asks of the parse it builds for: the version and
/// extension state, the diagnostics and two operand checks. The parse
/// context implements it; a builder without one applies no version rule and
/// no operand check, and folds with the default gate.
class BuilderChecks {
public:
  virtual ExtensionState &getExtensionState() = 0;
  virtual Diagnostics &getDiagnostics() = 0;
  /// True when the shader's version reaches the desktop or the ES minimum.
  virtual bool isFeatureAvailable(int32_t desktopMinimum, int32_t esMinimum) = 0;
  /// Whether array operands are allowed at the shader's version.
  virtual bool allowsArrayOperands(const TreeNode *left, const TreeNode *right) = 0;
  /// True when reading \p node is an error, which it has reported.
  virtual bool checkValueRead(const SourceLocation &location, const char *op, const TreeNode *node) = 0;

protected:
  ~BuilderChecks() = default;
};

class IntermediateBuilder {
public:
  explicit IntermediateBuilder(InfoLog *log) : infoLog(log) {}

  void setChecks(BuilderChecks *parseChecks) { checks = parseChecks; }
  void setTypeTable(TypeTable *table) { typeTable = table; }
  TypeTable *getTypeTable() const { return typeTable; }
  InfoLog *getInfoLog() const { return infoLog; }

  /// The canonical instance of \p type; null without a type table.
  GlslType *canonical(const GlslType &type);
  /// The canonical scalar or vector type of \p basic with the given shape.
  GlslType *canonicalShape(BasicType basic, uint8_t rows, uint8_t columns);

  //===-- Unary and binary operations ---------------------------------------===//

  /// A unary operator, an explicit scalar conversion (201..205) or a
  /// converted built-in of one argument.
  TreeNode *AddUnaryMath(uint16_t op, TreeNode *operand, const SourceLocation &location);
  /// A call of a one-parameter built-in function.
  TreeNode *AddUnaryMath(const FunctionSymbol &function, TreeNode *operand, const SourceLocation &location);
  /// The binary operators of the language.
  TreeNode *addBinaryMath(uint16_t op, TreeNode *left, TreeNode *right, const SourceLocation &location);
  /// A call of a two-parameter built-in function.
  TreeNode *addBinaryBuiltIn(const FunctionSymbol &function, TreeNode *left, TreeNode *right,
                             const SourceLocation &location);
  /// "=" and the compound assignments; never folded.
  TreeNode *addAssign(uint16_t op, TreeNode *left, TreeNode *right, const SourceLocation &location);
  /// Indexing, member selection and swizzles (71..74): a node of the default
  /// type; the caller sets the real type.
  BinaryNode *addIndex(uint16_t op, TreeNode *base, TreeNode *index, const SourceLocation &location);
  /// The comma operator: typed by its right operand, never folded.
  TreeNode *addComma(TreeNode *left, TreeNode *right, const SourceLocation &location);
  /// \p right when the two array operands match (inferring the left's first
  /// size when it is unsized), else null.
  TreeNode *matchArrayOperands(uint16_t op, TreeNode *left, TreeNode *right);

  /// Types a unary node from its operand; false when the rules refuse.
  bool promoteUnary(UnaryNode &node);
  /// Types a binary node from its operands; false when the rules refuse.
  bool promoteBinary(BinaryNode &node);

  //===-- Selection, loops, branches -----------------------------------------===//

  TreeNode *addSelection(TreeNode *condition, TreeNode *whenTrue, TreeNode *whenFalse,
                         const SourceLocation &location);
  TreeNode *addTernary(TreeNode *condition, TreeNode *whenTrue, TreeNode *whenFalse,
                       const SourceLocation &location);
  TreeNode *addLoop(TreeNode *body, TreeNode *condition, TreeNode *terminal, bool testFirst,
                    const SourceLocation &location);
  TreeNode *addBranch(uint16_t op, const SourceLocation &location);
  TreeNode *addBranchWithValue(uint16_t op, TreeNode *value, const SourceLocation &location);

  //===-- Constants -------------------------------------------------------------===//

  /// A constant node over \p values (not copied) with the canonical type.
  ConstantNode *addConstantUnion(ConstantUnion *values, const GlslType &type, const SourceLocation &location,
                                 bool isSourceLiteral);
  /// The constant that stands for a reference to a const variable.
  ConstantNode *addNamedConstant(PoolString *name, ConstantUnion *values, const GlslType &type,
                                 const SourceLocation &location);

  //===-- Aggregates ------------------------------------------------------------===//

  AggregateNode *makeAggregate(TreeNode *node, int32_t compileRecordId, const SourceLocation &location);
  TreeNode *growAggregate(TreeNode *left, TreeNode *right, int32_t compileRecordId, const SourceLocation &location);
  TreeNode *setAggregateOperator(TreeNode *node, uint16_t op, int32_t compileRecordId,
                                 const SourceLocation &location, uint32_t argumentCount);
  /// An aggregate of operator 0 becomes a sequence; always true.
  bool makeSequence(TreeNode *node);
  /// An OpSequence of const int nodes, one per component index.
  AggregateNode *makeSwizzleIndices(const int32_t *indices, uint32_t count, int32_t compileRecordId,
                                    const SourceLocation &location);
  /// A built-in call over \p arguments (one node or an aggregate of them).
  TreeNode *addBuiltInCall(TreeNode *arguments, const FunctionSymbol &function, int32_t compileRecordId,
                           const SourceLocation &location);
  /// Converts each argument of \p arguments to its parameter's type.
  void convertBuiltInArguments(AggregateNode &arguments, const FunctionSymbol &function);
  /// A built-in call without folding: an aggregate of \p function's operator
  /// at \p location whose children are the arguments (one node or an
  /// aggregate of them), each converted to its parameter's type.
  AggregateNode *addBuiltInCallFromArguments(const FunctionSymbol &function, TreeNode *arguments,
                                             const SourceLocation &location);
  /// Appends \p argument converted to \p parameterType (or unconverted when
  /// the conversion is refused).
  void appendConvertedArgument(AggregateNode &aggregate, const GlslType &parameterType, TreeNode *argument);
  /// The grammar's hook on finished expressions.
  TreeNode *identity(TreeNode *node) { return node; }

  //===-- Conversions -----------------------------------------------------------===//

  /// \p node used as \p target in the context of operator \p op: the node
  /// itself, a conversion node, a folded constant, or null when refused.
  TreeNode *addConversion(uint16_t op, const GlslType &target, TreeNode *node);
  /// A constant node converted to \p target entry by entry; null when the
  /// source cannot be converted.
  ConstantNode *foldConversion(uint32_t target, ConstantNode &node);

private:
  /// \p node itself when it is an aggregate without an operator yet, else a
  /// new operator-less aggregate holding \p node (empty for null).
  AggregateNode *openAggregate(TreeNode *node, int32_t compileRecordId, const SourceLocation &location);
  void giveNodePrecision(TypedNode &node, uint8_t precision);
  TreeNode *convertUnaryOperand(uint16_t op, TreeNode *operand, const GlslType *parameterType);
  bool checkBinaryOperandTypes(uint16_t op, const GlslType &left, const GlslType &right);
  bool convertBinaryOperands(uint16_t op, TreeNode *&left, TreeNode *&right, const GlslType *leftParameter,
                             const GlslType *rightParameter);
  /// Promotes the node and folds a constant operand.
  TreeNode *finishUnary(UnaryNode &node, TreeNode *operand);
  /// Promotes the node and folds two constant operands.
  TreeNode *finishBinary(BinaryNode &node, const SourceLocation &location);
  /// The fold of a built-in aggregate of three or four constant arguments;
  /// null when it does not fold.
  TreeNode *foldAggregateCall(TreeNode *node, uint16_t op, uint32_t argumentCount, const SourceLocation &location);
  TreeNode *makeConversionNode(uint32_t target, const GlslType &targetType, TypedNode &node);
  int32_t chooseImplicitTarget(uint16_t op, const GlslType &source, const GlslType &target, TypedNode &node);
  int32_t chooseConstructorParameterTarget(const GlslType &source, const GlslType &target, TypedNode &node);
  int32_t chooseShiftTarget(const GlslType &source, const GlslType &target, TypedNode &node);
  int32_t featureCheck120();
  bool isBindlessEnabled();

  InfoLog *infoLog = nullptr;
  TypeTable *typeTable = nullptr;
  BuilderChecks *checks = nullptr;
};

} // namespace qa

#endif // QA_CORE_GLSL_FE_TREE_INTERMEDIATEBUILDER_H
