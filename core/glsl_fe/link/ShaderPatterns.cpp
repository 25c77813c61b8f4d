//===- core/glsl_fe/link/ShaderPatterns.cpp - Merged tree, shader shapes -===//
#include "core/glsl_fe/link/inc/ShaderPatterns.h"

#include "core/context/Settings.h"
#include "core/glsl_fe/link/inc/LinkShaders.h"
#include "core/glsl_fe/link/inc/LinkTraverser.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <map>

namespace qa {

namespace {

// Gathers the global statements of several trees under one root, and recognises a few simple
// shader shapes that are noted in the metadata. recordShaderPatterns chooses the searches by stage
// and setting. The position search takes two passes: WriteCounter counts the writes in the whole
// tree, then PositionMatcher follows variables written exactly once back to a matrix-vector
// product. The other two searches look only at the statements of main(). None of the searches
// changes the tree.
constexpr uint8_t kVertexStage = 0;
constexpr uint8_t kFragmentStage = 4;
/// How many temporaries a position expression may pass through.
constexpr uint32_t kMaxTemporaryChain = 16;

/// What qualifierOf answers for a node that is not a typed symbol: no
/// qualifier has this code.
constexpr StorageQualifier kNotASymbol = StorageQualifier(255);

// Accepts null and nodes of any kind, so callers can pass operands unchecked. An answer other than
// kNotASymbol proves that the node is a symbol with a type, which later dereferences rely on.
StorageQualifier qualifierOf(const TreeNode *node) {
  const SymbolNode *symbol = node ? node->getAsSymbol() : nullptr;
  return symbol && symbol->type ? StorageQualifier(symbol->type->storageQualifier) : kNotASymbol;
}

std::string nameOf(const SymbolNode &symbol) { return symbol.name ? symbol.name->c_str() : ""; }

// Both ranges depend on the order of the operator codes; an operator placed inside one of them
// would be treated as a write.
bool isAssignment(uint16_t op) {
  return (op >= OpPostIncrement && op <= OpPreDecrement) || (op >= OpAssign && op <= OpRightShiftAssign);
}

/// Built-in operators whose second operand is written.
bool writesSecondOperand(uint16_t op) {
  return op == OpModf || op == OpFrexp || (op >= OpUaddCarry && op <= OpImulExtended);
}

// When such an expression is assigned to, the write reaches its left operand, while the index on
// the right is only read.
bool isSelection(uint16_t op) {
  return op == OpIndexDirect || op == OpIndexIndirect || op == OpIndexStruct || op == OpVectorSwizzle;
}

bool isTemporaryOrGlobal(StorageQualifier q) {
  return q == StorageQualifier::Temporary || q == StorageQualifier::Global;
}

/// The statements of main()'s body, or null.
NodeList *mainStatements(TreeNode *root) {
  // The root has to be an aggregate whose children are the global definitions. Null children and
  // other functions are skipped, and the first function named "main(" decides the answer.
  AggregateNode *sequence = root ? root->getAsAggregate() : nullptr;
  for (uint32_t i = 0; sequence && i < sequence->children.size(); ++i) {
    AggregateNode *function = sequence->children[i] ? sequence->children[i]->getAsAggregate() : nullptr;
    if (!function || function->op != OpFunction || !function->name || !function->name->equals("main("))
      continue;
    // Without exactly two children the function has no body to examine, and the answer is null.
    AggregateNode *body =
        function->children.size() == 2 && function->children[1] ? function->children[1]->getAsAggregate() : nullptr;
    return body ? &body->children : nullptr;
  }
  return nullptr;
}

/// Counts every write of every variable of the stage, and keeps the value
/// of each plain assignment to a bare variable that it meets first.
class WriteCounter : public LinkTraverser {
public:
  WriteCounter() : LinkTraverser(nullptr, nullptr) {}

  // A symbol counts only when it is reached in writing mode. In a[i] = b that is a, but neither i
  // nor b.
  void visitSymbol(SymbolNode *node, void *) override {
    if (!writing)
      return;
    ++writes[node->uniqueId];
    if (qualifierOf(node) == StorageQualifier::PositionOut)
      ++positionWrites;
  }
  void visitUnary(UnaryNode *node, void *context) override {
    if (isAssignment(node->op))
      walkWritten(node->operand, context);
    else
      dispatch(node->operand, context);
  }
  void visitBinary(BinaryNode *node, void *context) override {
    if (isAssignment(node->op)) {
      SymbolNode *target = node->left ? node->left->getAsSymbol() : nullptr;
      // emplace keeps the first value. A second assignment raises the count to 2, after which
      // onlyValueOf no longer hands the value out.
      if (node->op == OpAssign && target)
        values.emplace(target->uniqueId, node->right);
      // Overwritten by each assignment, which does no harm because findPositionPattern uses it
      // only after a single write.
      if (node->op == OpAssign && qualifierOf(target) == StorageQualifier::PositionOut)
        positionValue = node->right;
      walkWritten(node->left, context);
      walkRead(node->right, context);
    } else if (writing && isSelection(node->op)) {
      // The left operand inherits writing mode, so in v[i].x = 1.0 the write passes through both
      // selections to v.
      dispatch(node->left, context);
      walkRead(node->right, context);
    } else if (writesSecondOperand(node->op)) {
      dispatch(node->left, context);
      walkWritten(node->right, context);
    } else {
      LinkTraverser::visitBinary(node, context);
    }
  }
  void visitAggregate(AggregateNode *node, void *context) override {
    // Any argument of a call may be an output parameter.
    if (node->op != OpFunctionCall && node->op != OpSubroutineCall) {
      LinkTraverser::visitAggregate(node, context);
      return;
    }
    // Input arguments are counted as written too. That errs towards too many writes, which can
    // lose a match but cannot hide a change made by the callee.
    for (TreeNode *argument : node->children)
      walkWritten(argument, context);
  }

  uint32_t writesOf(const SymbolNode &symbol) const {
    auto found = writes.find(symbol.uniqueId);
    return found == writes.end() ? 0 : found->second;
  }
  /// The value of \p symbol when its only write is a plain assignment.
  TreeNode *onlyValueOf(const SymbolNode &symbol) const {
    // Null also when the single write was something like an increment or a component write, as no
    // value was stored for it. After a = x; a.y = 1.0; the count is 2 and the value of a is
    // withheld.
    auto found = values.find(symbol.uniqueId);
    return found != values.end() && writesOf(symbol) == 1 ? found->second : nullptr;
  }

  /// Every write of gl_Position, and the value of its last plain
  /// assignment.
  uint32_t positionWrites = 0;
  TreeNode *positionValue = nullptr;

private:
  void walkWritten(TreeNode *node, void *context) { walkAs(true, node, context); }
  void walkRead(TreeNode *node, void *context) { walkAs(false, node, context); }
  void walkAs(bool written, TreeNode *node, void *context) {
    // Restored afterwards, so that reading an index inside a written expression does not switch
    // writing off for the rest of it.
    const bool saved = writing;
    writing = written;
    dispatch(node, context);
    writing = saved;
  }

  // Keyed by unique id rather than name, which keeps variables of the same name in different
  // scopes apart.
  std::map<int32_t, uint32_t> writes;
  std::map<int32_t, TreeNode *> values;
  bool writing = false;
};

/// The position shape over the counted writes.
class PositionMatcher {
public:
  explicit PositionMatcher(const WriteCounter &counted) : writes(counted) {}

  bool match(TreeNode *expression, PositionPattern &found, uint32_t depth = 0) const {
    // The depth limit also ends cycles: for a = a the only value of a is a itself, and the
    // recursion would not stop without it.
    if (!expression || depth > kMaxTemporaryChain)
      return false;
    // Follows a variable back to its single value: with t = m * vec4(p, 1.0); gl_Position = t; the
    // product is reached through t. A symbol of any other qualifier ends the match.
    if (SymbolNode *temporary = expression->getAsSymbol())
      return isTemporaryOrGlobal(qualifierOf(temporary)) && match(writes.onlyValueOf(*temporary), found, depth + 1);
    BinaryNode *product = expression->getAsBinary();
    return product && product->op == OpMatrixTimesVector &&
           source(product->left, StorageQualifier::Uniform, found.matrix) &&
           attributeVector(product->right, found.attribute);
  }

private:
  /// A variable of \p qualifier, or a temporary written once with it.
  bool source(TreeNode *node, StorageQualifier qualifier, std::string &name) const {
    // Looks through one temporary at most, unlike match(), so an attribute copied through two
    // temporaries is not recognised.
    SymbolNode *symbol = node ? node->getAsSymbol() : nullptr;
    if (symbol && isTemporaryOrGlobal(qualifierOf(symbol)))
      symbol = asSymbol(writes.onlyValueOf(*symbol));
    if (!symbol || qualifierOf(symbol) != qualifier)
      return false;
    name = nameOf(*symbol);
    return true;
  }
  /// vec4(attribute, 1.0).
  bool attributeVector(TreeNode *node, std::string &name) const {
    // Exactly two arguments are required, so vec4(x, y, z, 1.0) does not match.
    AggregateNode *constructor = node ? node->getAsAggregate() : nullptr;
    if (!constructor || constructor->op != OpConstructVec4 || constructor->children.size() != 2)
      return false;
    ConstantNode *one = constructor->children[1] ? constructor->children[1]->getAsConstant() : nullptr;
    // The tag is tested before the value is read from the union, so an integer 1 is rejected here
    // and not misread as a float.
    if (!one || !one->values || !one->type || !one->type->isScalar() ||
        one->values[0].tag != uint8_t(ConstantTag::Float) || one->values[0].value.f != 1.0f)
      return false;
    return source(constructor->children[0], StorageQualifier::Attribute, name);
  }
  static SymbolNode *asSymbol(TreeNode *node) { return node ? node->getAsSymbol() : nullptr; }

  // A reference, so the counter has to outlive the matcher.
  const WriteCounter &writes;
};

// Reads the type unchecked. Callers must already know that the symbol has one, from a test of
// their own or from qualifierOf.
bool isVectorSymbol(const SymbolNode &symbol) { return symbol.type->rows > 1 && symbol.type->columns == 1; }

/// The pass-through walk over main()'s statements.
class PassThroughMatcher {
public:
  explicit PassThroughMatcher(PassThroughPattern &into) : pattern(into) {}

  // Accepts an assignment to a temporary or to the position, as in t = M * a; gl_Position = t; or
  // gl_Position = M * a; alone. A statement that is no assignment to a typed symbol clears found.
  void matchStatement(TreeNode *statement) {
    AggregateNode *declaration = statement ? statement->getAsAggregate() : nullptr;
    // Unwraps an aggregate with a single child, so a declaration holding one initialiser is
    // treated like a plain assignment.
    if (declaration && declaration->children.size() == 1)
      statement = declaration->children[0];
    BinaryNode *write = statement ? statement->getAsBinary() : nullptr;
    SymbolNode *target = write && write->op == OpAssign && write->left ? write->left->getAsSymbol() : nullptr;
    if (!target || !target->type) {
      pattern.found = false;
      return;
    }
    const StorageQualifier qualifier = qualifierOf(target);
    if (qualifier == StorageQualifier::Temporary) {
      pattern.found = collect(write->right) && isVectorSymbol(*target);
      vector = nameOf(*target);
    } else if (qualifier == StorageQualifier::PositionOut) {
      ++positionWrites;
      // A bare symbol matches only if it has the name of the temporary noted before; the && also
      // carries over a failure in that temporary's own expression.
      if (SymbolNode *value = write->right ? write->right->getAsSymbol() : nullptr)
        pattern.found = pattern.found && nameOf(*value) == vector;
      else
        pattern.found = collect(write->right);
    } else {
      pattern.found = false;
    }
  }

  uint32_t positionWrites = 0;

private:
  // Walks a product from left to right and appends the names as it meets them: P * V * a yields
  // the matrices P and V and the attribute a. An operand that is neither a vector attribute, a
  // matrix uniform nor another such product makes the whole expression fail.
  bool collect(TreeNode *operand) {
    if (!operand)
      return false;
    if (SymbolNode *symbol = operand->getAsSymbol()) {
      const StorageQualifier qualifier = qualifierOf(symbol);
      if (qualifier == StorageQualifier::Attribute && isVectorSymbol(*symbol)) {
        pattern.attributes.push_back(nameOf(*symbol));
        return true;
      }
      // Two or more columns are required, so a scalar or vector uniform is refused.
      if (qualifier == StorageQualifier::Uniform && symbol->type->columns >= 2) {
        pattern.matrices.push_back(nameOf(*symbol));
        return true;
      }
      return false;
    }
    BinaryNode *product = operand->getAsBinary();
    if (!product || (product->op != OpMatrixTimesVector && product->op != OpMatrixTimesMatrix &&
                     product->op != OpMatrixTimesMatrixAssign))
      return false;
    return collect(product->left) && collect(product->right);
  }

  PassThroughPattern &pattern;
  std::string vector;
};

} // namespace

// Moves statement pointers and copies no nodes. Null trees, roots that are not aggregates and
// empty OpNull roots are skipped, and the order of the trees is kept.
uint32_t collectGlobalStatements(AggregateNode &mergedRoot, const std::vector<TreeNode *> &trees) {
  for (TreeNode *tree : trees) {
    AggregateNode *root = tree ? tree->getAsAggregate() : nullptr;
    if (!root || root->op == OpNull)
      continue;
    // An aggregate that is not a sequence is itself one global statement and is appended whole.
    if (root->op != OpSequence) {
      if (!mergedRoot.children.pushBack(root))
        return LinkResult::OutOfMemory;
      continue;
    }
    for (TreeNode *statement : root->children)
      if (!mergedRoot.children.pushBack(statement))
        return LinkResult::OutOfMemory;
    // Emptied once all its statements have been moved, so that no statement stays a child of two
    // roots.
    root->children.clear();
  }
  return LinkResult::Ok;
}

PositionPattern findPositionPattern(TreeNode *root) {
  PositionPattern pattern;
  WriteCounter writes;
  // Exactly one write is allowed: a later gl_Position.y = -gl_Position.y; makes it two and rules
  // the shape out, since the product would no longer be the final position.
  if (runLinkTraverser(writes, root) != kLinkOk || writes.positionWrites != 1)
    return pattern;
  // match() may fill in the matrix name before failing on the attribute, so it works on a separate
  // pattern that is copied only on success.
  PositionPattern candidate;
  if (PositionMatcher(writes).match(writes.positionValue, candidate)) {
    candidate.found = true;
    pattern = candidate;
  }
  return pattern;
}

// Matches a main() whose one statement assigns a uniform to gl_FragColor; any further statement,
// or an expression on the right, rules it out.
ColourPattern findConstantColourPattern(TreeNode *root) {
  ColourPattern pattern;
  NodeList *statements = mainStatements(root);
  BinaryNode *write =
      statements && statements->size() == 1 && (*statements)[0] ? (*statements)[0]->getAsBinary() : nullptr;
  if (!write || write->op != OpAssign || qualifierOf(write->left) != StorageQualifier::FragColor ||
      qualifierOf(write->right) != StorageQualifier::Uniform)
    return pattern;
  pattern.found = true;
  // The dereference holds because qualifierOf answered Uniform for this operand, which it does
  // only for symbols.
  pattern.uniform = nameOf(*write->right->getAsSymbol());
  return pattern;
}

PassThroughPattern findPassThroughPattern(TreeNode *root) {
  PassThroughPattern pattern;
  NodeList *statements = mainStatements(root);
  if (!statements || statements->size() < 1 || statements->size() > 2)
    return pattern;
  PassThroughMatcher matcher(pattern);
  for (TreeNode *statement : *statements)
    matcher.matchStatement(statement);
  // A lone assignment to a temporary can set found without writing the position, so the single
  // position write is required as well.
  pattern.found = pattern.found && matcher.positionWrites == 1;
  return pattern;
}

// Each setting guards its own metadata fields, which keep their former values when it is 0. Stages
// other than vertex and fragment record nothing.
void recordShaderPatterns(uint8_t stage, TreeNode *root, ShaderMetadataImpl &metadata) {
  const SettingsValues &values = settings();
  if (stage == kVertexStage && values.OGL_bboxOptEnable != 0) {
    PositionPattern position = findPositionPattern(root);
    metadata.mBboxEligible = position.found ? 1 : 0;
    metadata.mDriverUniformName = position.matrix;
    metadata.mSecondDriverUniformName = position.attribute;
  }
  if (values.OGL_enableDrawToClearPromotion == 0)
    return;
  if (stage == kVertexStage) {
    PassThroughPattern passThrough = findPassThroughPattern(root);
    metadata.mEligibilityFlag = passThrough.found ? 1 : 0;
    // Appended at the end, so names already present in the metadata are kept.
    metadata.mDrawParamUniformNames.insert(metadata.mDrawParamUniformNames.end(), passThrough.matrices.begin(),
                                           passThrough.matrices.end());
    metadata.mDrawParamAttribNames.insert(metadata.mDrawParamAttribNames.end(), passThrough.attributes.begin(),
                                          passThrough.attributes.end());
  } else if (stage == kFragmentStage) {
    ColourPattern colour = findConstantColourPattern(root);
    // The flag is written either way, but the uniform name is replaced only on a match.
    metadata.mEligibilityFlag = colour.found ? 1 : 0;
    if (colour.found)
      metadata.mFragmentUniformName = colour.uniform;
  }
}

} // namespace qa
