//===- core/glsl_fe/link/MotionBlurRewrite.cpp - Zero-velocity blur guard -===//
#include "core/glsl_fe/link/inc/MotionBlurRewrite.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/driver/CompileDriver.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <cstring>
#include <new>

namespace qa {

namespace {

// Root, function definition, function body and the for statement's own
// sequence: the one place a guarded for statement may sit.
constexpr size_t kRewrittenNesting = 4;

// Accepts null, as asBinary does, so the matchers can chain lookups and test only the final
// result.
SymbolNode *asSymbol(TreeNode *node) { return node ? node->getAsSymbol() : nullptr; }
BinaryNode *asBinary(TreeNode *node, uint16_t op) {
  BinaryNode *binary = node ? node->getAsBinary() : nullptr;
  return binary && binary->op == op ? binary : nullptr;
}

/// The one assignment of a statement: bare, or the sequence the front end
/// makes of a declaration.
BinaryNode *singleAssignment(TreeNode *statement) {
  AggregateNode *sequence = statement ? statement->getAsAggregate() : nullptr;
  if (sequence && (sequence->op != OpSequence || sequence->children.size() != 1))
    return nullptr;
  return asBinary(sequence ? sequence->children[0] : statement, OpAssign);
}

/// A swizzle's selection naming exactly \p count components, x first.
bool selectsLeading(const TreeNode *indices, uint32_t count) {
  // For a count of 2 the constants must be 0 and 1, which is .xy; .yx, .xx and .xyz are all
  // refused.
  const AggregateNode *selection = indices ? indices->getAsAggregate() : nullptr;
  if (!selection || selection->children.size() != count)
    return false;
  for (uint32_t c = 0; c < count; ++c) {
    const ConstantNode *index = selection->children[c] ? selection->children[c]->getAsConstant() : nullptr;
    if (!index || !index->values || index->values[0].value.i != int32_t(c))
      return false;
  }
  return true;
}

bool isFloatVec3(const GlslType *type) {
  return type && type->basicType == BasicType::Float && type->rows == 3 && type->columns == 1 && !type->isArray();
}

/// A constant of \p count float zeros.
bool isZeroConstant(const TreeNode *node, uint32_t count) {
  // The type test admits only a vec3, so the count may not exceed 3. The comparison is numeric, so
  // a negative zero passes as well.
  const ConstantNode *constant = node ? node->getAsConstant() : nullptr;
  if (!constant || !constant->values || !isFloatVec3(constant->type))
    return false;
  for (uint32_t c = 0; c < count; ++c)
    if (constant->values[c].tag != uint8_t(ConstantTag::Float) || constant->values[c].value.f != 0.0f)
      return false;
  return true;
}

// The tag is checked before the value, so a constant of another type is not read as an integer.
bool isIntConstant(const TreeNode *node, int32_t value) {
  const ConstantNode *constant = node ? node->getAsConstant() : nullptr;
  return constant && constant->values && constant->values[0].tag == uint8_t(ConstantTag::Int) &&
         constant->values[0].value.i == value;
}

bool sameName(const PoolString *a, const PoolString *b) {
  return a && b ? a->equals(b) : a == b;
}

/// The same variable: equal symbol ids, register ids and names.
bool sameSymbol(const SymbolNode *a, const SymbolNode *b) {
  // Two null nodes are not the same symbol, so a failed asSymbol on both sides cannot produce a
  // match.
  return a && b && a->uniqueId == b->uniqueId && a->reservedWord == b->reservedWord && sameName(a->name, b->name);
}

/// A fresh node for \p source's variable without its register.
SymbolNode *copySymbol(const SymbolNode &source, const SourceLocation &where) {
  // The guard needs nodes of its own because the original loop stays in the tree as the other
  // branch; sharing a node would put it under two parents.
  SymbolNode *copy = poolNew<SymbolNode>(where, source.type, source.name, source.uniqueId);
  if (!copy)
    return nullptr;
  std::memcpy(copy->flags, source.flags, sizeof(copy->flags));
  copy->compileRecordId = source.compileRecordId;
  copy->declarationId = source.declarationId;
  return copy;
}

/// A swizzle of \p operand with the first \p count of x, y, z, typed as a
/// float vector of that many components.
BinaryNode *makeSwizzle(IntermediateBuilder &builder, TreeNode *operand, uint32_t count,
                        const SourceLocation &where) {
  // The table limits the count to 3. Null inputs are passed through as a null result, which lets
  // the callers check once at the end.
  static constexpr int32_t kComponents[] = {0, 1, 2};
  GlslType *type = builder.canonicalShape(BasicType::Float, uint8_t(count), 1);
  AggregateNode *indices = builder.makeSwizzleIndices(kComponents, count, 0, where);
  BinaryNode *swizzle = type && operand && indices ? builder.addIndex(OpVectorSwizzle, operand, indices, where)
                                                   : nullptr;
  if (swizzle)
    swizzle->type = type;
  return swizzle;
}

} // namespace

// Keeps the chain of aggregates from the root down to the current node in openAggregates. Once a
// loop has matched, further aggregates are not entered.
void MotionBlurTraverser::visitAggregate(AggregateNode *node, void *context) {
  if (matchedLoop)
    return;
  openAggregates.push_back(node);
  const uint32_t count = node->children.size();
  for (uint32_t i = 0; i < count && resultCode == kLinkOk; ++i)
    dispatch(node->children[i], context);
  // While a match stands the chain is left unpopped, so that rewriteMatchedLoop can still find the
  // loop's block and the list that holds it.
  if (!matchedLoop)
    openAggregates.pop_back();
}

// The loop's body is not walked from here, so a loop nested inside another one is not considered.
void MotionBlurTraverser::visitLoop(LoopNode *node, void *) { matchedLoop = matchLoop(*node) ? node : nullptr; }

// The tree is changed only here, after the walk, and not from visitLoop, where the enclosing
// aggregates are still going through their children.
void MotionBlurTraverser::finish() {
  if (matchedLoop)
    rewriteMatchedLoop();
}

// Looks for a loop such as for (i = 0; i < 8; i++) { offset = coord - velocity.xy * float(i); sum
// += texture2D(s, offset).xyz / 8.0; }. With zero velocity all eight samples are taken at coord,
// so the sum is one sample. The counter and bound are recorded first because the later matchers
// compare against them. Members may be filled by a failed attempt, so they mean something only
// when the whole match succeeds.
bool MotionBlurTraverser::matchLoop(LoopNode &loop) {
  if (!loop.testFirst || !loop.condition)
    return false;
  BinaryNode *test = asBinary(loop.condition, OpLess);
  if (!test)
    return false;
  if (SymbolNode *counter = asSymbol(test->left))
    counterSymbol = counter;
  else
    return false;
  // The bound must be a literal integer, as it is later compared with the divisor of the average.
  loopBound = test->right ? test->right->getAsConstant() : nullptr;
  if (!loopBound || !loopBound->values || loopBound->values[0].tag != uint8_t(ConstantTag::Int))
    return false;
  return matchLoopIncrement(loop) && matchLoopBody(loop);
}

// Only i++ and ++i on the tested counter qualify. Any other step would make the number of samples
// differ from the bound.
bool MotionBlurTraverser::matchLoopIncrement(const LoopNode &loop) const {
  UnaryNode *increment = loop.terminal ? loop.terminal->getAsUnary() : nullptr;
  return increment && (increment->op == OpPostIncrement || increment->op == OpPreIncrement) &&
         sameSymbol(asSymbol(increment->operand), counterSymbol);
}

// Exactly two statements are allowed, because the single-sample branch would drop the effect of a
// third. The first is checked for null since the matcher dereferences it; the second goes through
// asBinary, which accepts null.
bool MotionBlurTraverser::matchLoopBody(const LoopNode &loop) {
  AggregateNode *body = loop.body ? loop.body->getAsAggregate() : nullptr;
  if (!body || body->children.size() != 2 || !body->children[0])
    return false;
  return matchOffsetDeclaration(body->children[0]) && matchSampleAccumulation(body->children[1]);
}

// Matches offset = coordinate - velocity.xy * float(counter) and records the offset, coordinate
// and velocity symbols for the sample match and the rewrite.
bool MotionBlurTraverser::matchOffsetDeclaration(TreeNode *declaration) {
  // A declaration of several declarators is a sequence of their
  // initialisations; the front end leaves the one initialisation of a
  // single declarator bare.
  AggregateNode *sequence = declaration->getAsAggregate();
  if (sequence && (sequence->op != OpSequence || sequence->children.size() != 1))
    return false;
  BinaryNode *assignment = asBinary(sequence ? sequence->children[0] : declaration, OpAssign);
  offsetSymbol = assignment ? asSymbol(assignment->left) : nullptr;
  BinaryNode *difference = offsetSymbol ? asBinary(assignment->right, OpSub) : nullptr;
  if (!difference)
    return false;
  if (SymbolNode *coordinate = asSymbol(difference->left))
    coordinateSymbol = coordinate;
  else
    return false;
  // The operand order is fixed: the swizzled velocity on the left, the converted counter on the
  // right.
  BinaryNode *product = asBinary(difference->right, OpVectorTimesScalar);
  BinaryNode *swizzle = product ? asBinary(product->left, OpVectorSwizzle) : nullptr;
  // Only a velocity whose x and y are the whole offset makes every sample
  // the same once they are zero.
  if (!swizzle || !selectsLeading(swizzle->right, 2))
    return false;
  if (SymbolNode *velocity = asSymbol(swizzle->left))
    velocitySymbol = velocity;
  else
    return false;
  UnaryNode *conversion = product->right ? product->right->getAsUnary() : nullptr;
  return conversion && conversion->op == OpConvIntToFloat && sameSymbol(asSymbol(conversion->operand), counterSymbol);
}

// Matches accumulator += texture2D(sampler, offset).xyz / divisor. The offset symbol must already
// have been recorded by matchOffsetDeclaration.
bool MotionBlurTraverser::matchSampleAccumulation(TreeNode *statement) {
  BinaryNode *accumulation = asBinary(statement, OpAddAssign);
  if (!accumulation)
    return false;
  if (SymbolNode *accumulator = asSymbol(accumulation->left))
    accumulatorSymbol = accumulator;
  else
    return false;
  // The replacement assigns a three-component sample, so the accumulator has to be a plain vec3.
  if (!isFloatVec3(accumulatorSymbol->type))
    return false;
  BinaryNode *quotient = asBinary(accumulation->right, OpDiv);
  BinaryNode *swizzle = quotient ? asBinary(quotient->left, OpVectorSwizzle) : nullptr;
  AggregateNode *call = swizzle && swizzle->left && selectsLeading(swizzle->right, 3)
                            ? swizzle->left->getAsAggregate()
                            : nullptr;
  if (!call || call->op != OpTexture2D)
    return false;
  // The single sample replaces the average: the call must sample at the
  // offset alone, and the divisor must be the number of samples.
  if (call->children.size() != 2 || !asSymbol(call->children[0]) ||
      !sameSymbol(asSymbol(call->children[1]), offsetSymbol))
    return false;
  // A bound of 8 requires a divisor of 8.0. With 10.0 the loop would give 0.8 of a sample, which
  // one full sample could not replace. The match also fails if a sample call was recorded earlier.
  ConstantNode *divisor = quotient->right ? quotient->right->getAsConstant() : nullptr;
  if (!divisor || !divisor->values || divisor->values[0].tag != uint8_t(ConstantTag::Float) ||
      divisor->values[0].value.f != float(loopBound->values[0].value.i) || sampleCall)
    return false;
  sampleCall = call;
  return true;
}

// Wraps the for statement in a selection: one sample when the velocity is zero, the original loop
// otherwise. Every early return comes before the slot is written, so the tree is then left
// unchanged.
void MotionBlurTraverser::rewriteMatchedLoop() {
  if (openAggregates.size() != kRewrittenNesting)
    return;
  AggregateNode *block = openAggregates.back();
  openAggregates.pop_back();
  NodeList &slots = openAggregates.back()->children;
  // The block is found in its parent's list by address. Its slot is needed to replace it, and the
  // slot before it must hold the statement that clears the accumulator; a block in slot 0 has none
  // and is refused.
  uint32_t slot = 0;
  while (slot < slots.size() && slots[slot] != block)
    ++slot;
  if (slot == slots.size() || !startsFromZero(*block, slot ? slots[slot - 1] : nullptr))
    return;
  TreeNode *test = buildZeroVelocityTest();
  TreeNode *branch = buildSingleSampleBranch();
  GlslType *voidType = compileResult.typeTable.getCanonicalType(GlslType(BasicType::Void));
  if (!test || !branch || !voidType)
    return;
  // The old block, with its counter initialisation, becomes the branch for non-zero velocity, so
  // it still runs as written. Storing the guard is the only change to the existing tree.
  if (SelectionNode *guard = poolNew<SelectionNode>(matchedLoop->location, voidType, test, branch, block))
    slots[slot] = guard;
}

// Checks what the loop match cannot see. A counter starting at 2 with a bound of 8 would add six
// eighths of a sample, not a whole one.
bool MotionBlurTraverser::startsFromZero(const AggregateNode &block, TreeNode *previous) const {
  // The for statement's own sequence: the counter set to 0, then the loop.
  if (block.children.size() != 2 || block.children[1] != matchedLoop)
    return false;
  BinaryNode *start = singleAssignment(block.children[0]);
  if (!start || !sameSymbol(asSymbol(start->left), counterSymbol) || !isIntConstant(start->right, 0))
    return false;
  // The new branch assigns where the loop adds, so the two agree only if the accumulator is zero
  // on entry. The clearing has to be the statement directly before the loop, leaving no room for a
  // change in between.
  BinaryNode *clear = singleAssignment(previous);
  return clear && sameSymbol(asSymbol(clear->left), accumulatorSymbol) && isZeroConstant(clear->right, 3);
}

// Builds velocity.xy == vec2(0.0) as a single bool covering both components. Any failed allocation
// gives null, and the caller then keeps the loop.
TreeNode *MotionBlurTraverser::buildZeroVelocityTest() {
  const SourceLocation &where = matchedLoop->location;
  IntermediateBuilder builder(nullptr);
  builder.setTypeTable(&compileResult.typeTable);
  GlslType *boolType = builder.canonicalShape(BasicType::Bool, 1, 1);
  SymbolNode *velocity = copySymbol(*velocitySymbol, where);
  BinaryNode *velocityXy = velocity ? makeSwizzle(builder, velocity, 2, where) : nullptr;
  auto *zeros = static_cast<ConstantUnion *>(poolAllocate(2 * sizeof(ConstantUnion)));
  if (!boolType || !velocityXy || !zeros)
    return nullptr;
  // The pool hands out raw storage, so each constant is constructed in place before its value is
  // set.
  for (uint32_t i = 0; i < 2; ++i) {
    ConstantUnion *entry = new (&zeros[i]) ConstantUnion();
    entry->setFloat(0.0f);
  }
  GlslType constVec2(BasicType::Float);
  constVec2.rows = 2;
  constVec2.storageQualifier = uint8_t(StorageQualifier::Const);
  ConstantNode *zero = builder.addConstantUnion(zeros, constVec2, where, false);
  return zero ? poolNew<BinaryNode>(where, boolType, uint16_t(OpEqual), velocityXy, zero) : nullptr;
}

// Builds a sequence holding accumulator = texture2D(sampler, coordinate).xyz. The coordinate
// stands in for the offset, which is set only inside the loop and equals the coordinate at zero
// velocity. No division is needed for one sample.
TreeNode *MotionBlurTraverser::buildSingleSampleBranch() {
  const SourceLocation &where = matchedLoop->location;
  IntermediateBuilder builder(nullptr);
  builder.setTypeTable(&compileResult.typeTable);
  GlslType *vec3 = builder.canonicalShape(BasicType::Float, 3, 1);
  GlslType *floatType = builder.canonicalShape(BasicType::Float, 1, 1);
  SymbolNode *sampler = sampleCall->children.size() ? asSymbol(sampleCall->children[0]) : nullptr;
  if (!vec3 || !floatType || !sampler)
    return nullptr;
  SymbolNode *accumulator = copySymbol(*accumulatorSymbol, where);
  AggregateNode *call = sampleCall->clone();
  SymbolNode *samplerCopy = copySymbol(*sampler, where);
  SymbolNode *coordinate = copySymbol(*coordinateSymbol, where);
  // The arguments are appended in the order matchSampleAccumulation expects: the sampler, then the
  // coordinate.
  if (!accumulator || !call || !samplerCopy || !coordinate || !call->children.pushBack(samplerCopy) ||
      !call->children.pushBack(coordinate))
    return nullptr;
  BinaryNode *sample = makeSwizzle(builder, call, 3, where);
  BinaryNode *assignment = sample ? poolNew<BinaryNode>(where, vec3, uint16_t(OpAssign), accumulator, sample) : nullptr;
  AggregateNode *branch = assignment ? poolNew<AggregateNode>(where, floatType, uint16_t(OpSequence)) : nullptr;
  if (!branch || !branch->children.pushBack(assignment))
    return nullptr;
  return branch;
}

// Rewrites the tree of one stage in place and reports nothing back: a loop that does not match, or
// a guard that cannot be built, simply stays as it was.
void rewriteMotionBlurLoops(CompileResult &stage, ObjectInfoLog *infoLog, ObjectInfoLog *internalLog) {
  MotionBlurTraverser rewrite(infoLog, internalLog, stage);
  runLinkTraverser(rewrite, stage.root);
}

} // namespace qa
