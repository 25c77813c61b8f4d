//===- core/glsl_fe/llvm_codegen/StatementHandlers.cpp - Shape handlers ---===//
//
// The node handlers that give a stage its shape: statement sequences,
// loops, switch statements and case labels, the comma operator, constants,
// the access-path builders (indexing, member selection, swizzles,
// interpolateAt*), structure construction, discard and EmitStreamVertex.
// Blocks and branches come from the construct operations; variable reads
// come from the symbol lowering, given the paths built here.
//
// Every status of a sub-evaluation is handed up, so no null value reaches
// a later store or call.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/llvm_codegen/CodeGenInterface.h"

#include "core/glsl_fe/llvm_codegen/HandlerTables.h"
#include "core/glsl_fe/llvm_codegen/OrvIntrinsics.h"
#include "core/glsl_fe/llvm_codegen/ScopeStack.h"
#include "core/glsl_fe/tree/TreeNode.h"

#include <llvm/IR/Constants.h>
#include <llvm/IR/Module.h>

namespace qa {

namespace {

/// True when \p selected names ascending neighbouring components.
bool isConsecutiveRun(const llvm::SmallVectorImpl<uint32_t> &selected) {
  // For .yz the list is {1, 2} and passes; .zy gives {2, 1} and fails at i = 1, since 1 is not 2 +
  // 1. A single component passes, while an empty list does not.
  for (size_t i = 1; i < selected.size(); ++i)
    if (selected[i] != selected[0] + i)
      return false;
  return !selected.empty();
}

/// Operator codes the access-path builders look for.
constexpr uint16_t kIndexDirectOperator = 71;
constexpr uint16_t kInterpolateAtCentroidOperator = 184;
// Centroid is the unary form. Of the binary forms only this code is tested for, and
// handleInterpolateAt takes any other binary node as the offset form.
constexpr uint16_t kInterpolateAtSampleOperator = 185;

// A missing path counts as constant, and so does one without indices. The entries must not be
// null, because llvm::isa needs a value to inspect; evaluateOne guarantees that for the subscripts
// gathered here.
bool allConstant(const AccessPath *path) {
  if (!path)
    return true;
  for (llvm::Value *index : path->indices)
    if (!llvm::isa<llvm::Constant>(index))
      return false;
  return true;
}

/// The integer value of an i32 path entry or selector constant; 0 for
/// anything else.
uint32_t constantValue(llvm::Value *value) {
  // The result 0 does not tell a real zero from a value that is not constant, so handlers that
  // accept runtime indices check allConstant first.
  auto *constant = llvm::dyn_cast_or_null<llvm::ConstantInt>(value);
  return constant ? uint32_t(constant->getZExtValue()) : 0;
}

// Null for a missing node as well as for one that carries no type, so callers need only one test.
const GlslType *typeOf(TreeNode *node) {
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

} // namespace

bool CodeGenInterface::currentBlockTerminated() const { return controlFlow && controlFlow->isTerminated(); }

// Sizes the scratch vector from the node's type before evaluation, since handlers fill as many
// components as the vector has. A node without a type gets an empty vector. The address request is
// cleared so that a request left in a reused vector does not reach the handler.
uint32_t CodeGenInterface::evaluateScratch(TreeNode *node, ComponentVector &scratch) {
  if (const GlslType *type = typeOf(node))
    initComponentVector(scratch, *type, 0);
  else
    scratch.values.clear();
  scratch.addressRequest = 0;
  return emitNode(node, nullptr, scratch);
}

// Evaluates for side effects alone: the components land in a local vector that is dropped on
// return.
uint32_t CodeGenInterface::evaluateStatement(TreeNode *node) {
  ComponentVector scratch;
  return evaluateScratch(node, scratch);
}

// Evaluates a scalar. Success with a null component is turned into kCodeGenUnsupported, so a
// caller that checks the status may use the value without a null test of its own.
uint32_t CodeGenInterface::evaluateOne(TreeNode *node, llvm::Value **value) {
  ComponentVector scratch;
  resizeComponentVector(scratch, 1);
  uint32_t status = emitNode(node, nullptr, scratch);
  *value = scratch[0];
  if (status == kCodeGenOk && !*value)
    return kCodeGenUnsupported;
  return status;
}

uint32_t CodeGenInterface::handleSequence(TreeNode *node, AccessPath *, ComponentVector &) {
  AggregateNode *sequence = node->getAsAggregate();
  if (!sequence)
    return kCodeGenUnsupported;
  for (TreeNode *statement : sequence->children) {
    // Statements after a jump are never reached.
    if (currentBlockTerminated())
      return kCodeGenOk;
    // Empty statements may appear as null children, and they emit nothing.
    if (!statement)
      continue;
    AggregateNode *aggregate = statement->getAsAggregate();
    if (aggregate && aggregate->reservedPointer)
      continue;
    if (uint32_t status = evaluateStatement(statement))
      return status;
  }
  return kCodeGenOk;
}

// Both loop forms open the loop, emit the body, open the continue part and close the loop. They
// differ in where the condition goes: ahead of the body when testFirst is set, in the continue
// part otherwise.
uint32_t CodeGenInterface::handleLoop(TreeNode *node, AccessPath *, ComponentVector &) {
  LoopNode *loop = node->getAsLoop();
  if (!loop)
    return kCodeGenUnsupported;
  if (uint32_t status = beginLoop())
    return status;
  if (loop->testFirst) {
    // A loop such as for (;;) has no condition. No exit test is emitted then, and the loop ends
    // only through a jump in its body.
    if (loop->condition) {
      llvm::Value *condition = nullptr;
      if (uint32_t status = evaluateOne(loop->condition, &condition))
        return status;
      // The condition is inverted because the value passed on says when to leave the loop, not
      // when to stay.
      if (uint32_t status = beginLoopBody(builder.CreateNot(condition)))
        return status;
    }
    if (loop->body)
      if (uint32_t status = evaluateStatement(loop->body))
        return status;
    // Has to follow the body and precede the terminal expression, so that a continue in the body
    // still runs the step, such as ++i, before the next test.
    if (uint32_t status = beginLoopContinue())
      return status;
    if (loop->terminal && !currentBlockTerminated())
      if (uint32_t status = evaluateStatement(loop->terminal))
        return status;
  } else {
    if (loop->body)
      if (uint32_t status = evaluateStatement(loop->body))
        return status;
    if (uint32_t status = beginLoopContinue())
      return status;
    // The test of a do-while belongs to the continue part, so a continue statement reaches it as
    // well. The terminal expression is not evaluated in this form.
    if (loop->condition && !currentBlockTerminated()) {
      llvm::Value *condition = nullptr;
      if (uint32_t status = evaluateOne(loop->condition, &condition))
        return status;
      // The exit is built as if (!condition) break. With while (i < 4), the inverted test becomes
      // true at i = 4 and the break leaves the loop.
      if (uint32_t status = beginIf(builder.CreateNot(condition)))
        return status;
      if (uint32_t status = emitBreak())
        return status;
      if (uint32_t status = endIf())
        return status;
    }
  }
  return endLoop();
}

// Walks the body itself instead of using handleSequence, because case labels must be handled even
// when the block before them has ended. A switch without an aggregate body is still opened and
// closed, and its selector is still evaluated.
uint32_t CodeGenInterface::handleSwitch(TreeNode *node, AccessPath *path, ComponentVector &out) {
  SwitchNode *switchNode = node->getAsSwitch();
  if (!switchNode || !switchNode->condition)
    return kCodeGenUnsupported;
  llvm::Value *selector = nullptr;
  if (uint32_t status = evaluateOne(switchNode->condition, &selector))
    return status;
  if (uint32_t status = beginSwitch(selector))
    return status;
  AggregateNode *body = switchNode->body ? switchNode->body->getAsAggregate() : nullptr;
  if (body) {
    for (TreeNode *statement : body->children) {
      if (!statement)
        continue;
      uint32_t status = kCodeGenOk;
      // In "case 1: x = 1; break; y = 2; case 2:", the break ends the block, so y = 2 is dropped,
      // yet the label of case 2 is processed and statements can be emitted again.
      if (statement->getAsCase())
        status = handleCase(statement, path, out);
      else if (!currentBlockTerminated())
        status = evaluateStatement(statement);
      if (status != kCodeGenOk)
        return status;
    }
  }
  return endSwitch();
}

uint32_t CodeGenInterface::handleCase(TreeNode *node, AccessPath *, ComponentVector &) {
  CaseNode *caseNode = node->getAsCase();
  if (!caseNode)
    return kCodeGenUnsupported;
  // A case node without a label stands for default.
  if (!caseNode->label)
    return beginDefault();
  llvm::Value *label = nullptr;
  if (uint32_t status = evaluateOne(caseNode->label, &label))
    return status;
  // The label must come out of evaluation as an integer constant; anything computed at run time is
  // refused. Sign extension keeps the 32-bit pattern, so an unsigned label 0xFFFFFFFF is passed on
  // as -1.
  auto *constant = llvm::dyn_cast<llvm::ConstantInt>(label);
  if (!constant)
    return kCodeGenUnsupported;
  return beginCase(int32_t(constant->getSExtValue()));
}

// The left side is evaluated for its effects and its value is dropped. The path and the output
// belong to the right side alone, so indexing (a, b) indexes b.
uint32_t CodeGenInterface::handleComma(TreeNode *node, AccessPath *path, ComponentVector &out) {
  BinaryNode *comma = node->getAsBinary();
  if (!comma || !comma->left || !comma->right)
    return kCodeGenUnsupported;
  if (uint32_t status = evaluateStatement(comma->left))
    return status;
  return emitNode(comma->right, path, out);
}

// Reads the constant's flat value entries directly when every index is known, and leaves runtime
// indices to evaluateWithAccessPath. The size of out decides how many entries are read: with a
// flat offset of 2 and one output component, only values[2] is used.
uint32_t CodeGenInterface::handleConstant(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (!allConstant(path))
    return evaluateWithAccessPath(node, path, out);
  ConstantNode *constant = node->getAsConstant();
  if (!constant || !constant->type || !constant->values)
    return kCodeGenUnsupported;
  const GlslType &type = *constant->type;
  uint32_t offset = 0;
  if (path) {
    llvm::SmallVector<uint32_t, 4> indices;
    for (llvm::Value *index : path->indices)
      indices.push_back(constantValue(index));
    offset = flatComponentOffset(type, indices.data(), uint32_t(indices.size()));
  }
  uint32_t total = countTotalComponents(type);
  for (uint32_t i = 0; i < out.size(); ++i) {
    // An index past the constant names nothing; reading it would read past
    // the value entries.
    if (offset + i >= total)
      return kCodeGenUnsupported;
    const ConstantUnion &entry = constant->values[offset + i];
    // The type is looked up per component, because a struct constant can mix, for example, floats
    // and integers.
    switch (componentBasicType(type, offset + i)) {
    case BasicType::Float:
      out[i] = llvm::ConstantFP::get(typeCache.floatType, double(entry.value.f));
      break;
    case BasicType::Int:
      // The value is widened with its sign before it is handed to LLVM, so -1 arrives as a signed
      // 64-bit -1 and is stored as an i32 with all bits set.
      out[i] = llvm::ConstantInt::get(typeCache.i32Type, uint64_t(int64_t(entry.value.i)), true);
      break;
    case BasicType::Uint:
    case BasicType::YuvCscStandard:
      out[i] = llvm::ConstantInt::get(typeCache.i32Type, entry.value.u);
      break;
    case BasicType::Bool:
      out[i] = llvm::ConstantInt::get(typeCache.i1Type, entry.value.b ? 1 : 0);
      break;
    case BasicType::Double:
      out[i] = llvm::ConstantFP::get(typeCache.doubleType, entry.value.d);
      break;
    default:
      out[i] = nullptr;
      break;
    }
  }
  return kCodeGenOk;
}

// Collapses a chain of direct subscripts into one path. For a[i][j] the outer node supplies j
// first, then i is put in front of it, giving {i, j}; a path {k} from the caller stays behind them
// as {i, j, k}. The copy leaves the caller's path unchanged and carries its interpolation settings
// along.
uint32_t CodeGenInterface::handleIndex(TreeNode *node, AccessPath *path, ComponentVector &out) {
  AccessPath extended = path ? *path : AccessPath();
  BinaryNode *index = node->getAsBinary();
  if (!index)
    return kCodeGenUnsupported;
  // a[i][j]: the subscripts are gathered innermost base first, so the base
  // is evaluated once with the whole path.
  for (;;) {
    if (!index->left || !index->right)
      return kCodeGenUnsupported;
    llvm::Value *subscript = nullptr;
    if (uint32_t status = evaluateOne(index->right, &subscript))
      return status;
    extended.indices.insert(extended.indices.begin(), subscript);
    BinaryNode *inner = index->left->getAsBinary();
    // Only direct indexing is folded here. Any other base, such as a member selection, goes to
    // emitNode with the path gathered so far, and its own handler can extend that path.
    if (!inner || inner->op != kIndexDirectOperator)
      break;
    index = inner;
  }
  return emitNode(index->left, &extended, out);
}

// Puts the member number in front of the indices that came from outside. For s.b[2], with b as
// member 1, the index handler passes {2} and this one passes {1, 2} on to s.
uint32_t CodeGenInterface::handleMemberIndex(TreeNode *node, AccessPath *path, ComponentVector &out) {
  BinaryNode *selection = node->getAsBinary();
  if (!selection || !selection->left || !selection->right)
    return kCodeGenUnsupported;
  AccessPath extended = path ? *path : AccessPath();
  llvm::Value *member = nullptr;
  if (uint32_t status = evaluateOne(selection->right, &member))
    return status;
  extended.indices.insert(extended.indices.begin(), member);
  return emitNode(selection->left, &extended, out);
}

// Evaluates the whole base vector and picks the selected components from it, except for a texture
// call with a consecutive run, which gets the selection passed down. A runtime index into the
// swizzle goes through evaluateWithAccessPath, because the selector list can be looked up only
// with a known position.
uint32_t CodeGenInterface::handleSwizzle(TreeNode *node, AccessPath *path, ComponentVector &out) {
  if (!allConstant(path))
    return evaluateWithAccessPath(node, path, out);
  BinaryNode *swizzle = node->getAsBinary();
  AggregateNode *selectors = swizzle && swizzle->right ? swizzle->right->getAsAggregate() : nullptr;
  const GlslType *baseType = swizzle ? typeOf(swizzle->left) : nullptr;
  if (!selectors || !baseType)
    return kCodeGenUnsupported;
  llvm::SmallVector<uint32_t, 4> selected;
  for (TreeNode *selector : selectors->children) {
    ConstantNode *constant = selector ? selector->getAsConstant() : nullptr;
    if (!constant || !constant->values)
      return kCodeGenUnsupported;
    selected.push_back(uint32_t(constant->values[0].value.i));
  }
  // A texture call extracts only the run of components a swizzle such as
  // .yz wants from its sampling result.
  AggregateNode *call = swizzle->left ? swizzle->left->getAsAggregate() : nullptr;
  // The shortcut needs all of these conditions, as the path can carry only a first component and
  // the size of out has to supply the length. For .yz the call gets index 1 and two output
  // components; .xz is no run and takes the general way below.
  if (!path && call && operatorHandlerEntry(call->op).handler == &CodeGenInterface::lowerTextureCall &&
      isConsecutiveRun(selected) && out.size() == selected.size()) {
    AccessPath first;
    first.indices.push_back(builder.getInt32(selected[0]));
    return emitNode(call, &first, out);
  }
  ComponentVector base;
  resizeComponentVector(base, baseType->rows);
  // Passed on so that an address requested for the swizzle is requested from its base as well.
  base.addressRequest = out.addressRequest;
  if (uint32_t status = emitNode(swizzle->left, nullptr, base))
    return status;
  // Maps a position in the swizzle to a base component. It fails when the position is past the
  // selector list or the selector is past the base, which prevents reads outside either vector.
  auto pick = [&](uint32_t position, llvm::Value **value) {
    if (position >= selected.size() || selected[position] >= base.size())
      return false;
    *value = base[selected[position]];
    return true;
  };
  // With v.zyx[1] the selectors are {2, 1, 0} and the path ends in 1, so the result is
  // selected[1], component 1 of v. Only the first output component is written.
  if (path && !path->indices.empty()) {
    if (out.size() == 0 || !pick(constantValue(path->indices.back()), &out[0]))
      return kCodeGenUnsupported;
    return kCodeGenOk;
  }
  // Repeated selectors are fine when reading: .xx copies base component 0 into both outputs.
  for (uint32_t i = 0; i < out.size(); ++i)
    if (!pick(i, &out[i]))
      return kCodeGenUnsupported;
  return kCodeGenOk;
}

// Emits no interpolation itself. It records the mode and its arguments in a copy of the access
// path and evaluates the interpolant with that path, so indices from the caller and the
// interpolation request arrive together.
uint32_t CodeGenInterface::handleInterpolateAt(TreeNode *node, AccessPath *path, ComponentVector &out) {
  AccessPath extended = path ? *path : AccessPath();
  if (UnaryNode *centroid = node->getAsUnary()) {
    if (centroid->op != kInterpolateAtCentroidOperator || !centroid->operand)
      return kCodeGenUnsupported;
    extended.interpolation = InterpolationMode::Centroid;
    return emitNode(centroid->operand, &extended, out);
  }
  BinaryNode *call = node->getAsBinary();
  if (!call || !call->left || !call->right)
    return kCodeGenUnsupported;
  ComponentVector arguments;
  if (call->op == kInterpolateAtSampleOperator) {
    extended.interpolation = InterpolationMode::Sample;
    // The sample form takes one argument, the sample number, and the offset form takes two, the x
    // and y offsets.
    resizeComponentVector(arguments, 1);
  } else {
    extended.interpolation = InterpolationMode::Offset;
    resizeComponentVector(arguments, 2);
  }
  // Evaluated without a path, since the caller's indices select from the interpolant and not from
  // the sample number or the offset.
  if (uint32_t status = emitNode(call->right, nullptr, arguments))
    return status;
  for (uint32_t i = 0; i < arguments.size(); ++i)
    extended.interpolationArguments[i] = arguments[i];
  return emitNode(call->left, &extended, out);
}

// Without a path, the members' components are laid out one after another in out: a float followed
// by a vec2 fills position 0, then positions 1 and 2. With a path, the first index chooses the
// member and the remaining indices apply inside that operand.
uint32_t CodeGenInterface::handleStructConstruct(TreeNode *node, AccessPath *path, ComponentVector &out) {
  AggregateNode *constructor = node->getAsAggregate();
  const GlslType *type = typeOf(node);
  if (!constructor || !type || !type->members)
    return kCodeGenUnsupported;
  const TypeList &members = *type->members;
  bool selected = path && !path->indices.empty();
  uint32_t chosen = selected ? constantValue(path->indices.front()) : 0;
  AccessPath rest;
  if (selected) {
    rest = *path;
    rest.indices.erase(rest.indices.begin());
  }
  uint32_t position = 0;
  for (uint32_t m = 0; m < constructor->children.size() && m < members.size(); ++m) {
    TreeNode *operand = constructor->children[m];
    if (!operand)
      return kCodeGenUnsupported;
    if (selected && m == chosen) {
      // An exhausted path is passed as null, so the operand sees a request for its whole value. A
      // path {1, 2} instead reaches operand 1 as {2}.
      if (uint32_t status = emitNode(operand, rest.indices.empty() ? nullptr : &rest, out))
        return status;
      continue;
    }
    // Operands that were not chosen are evaluated too, which keeps their side effects; their
    // values are then thrown away.
    ComponentVector scratch;
    initComponentVector(scratch, *members[m], 0);
    if (uint32_t status = emitNode(operand, nullptr, scratch))
      return status;
    if (selected)
      continue;
    // The bound on position keeps a smaller output vector from being overrun; the components that
    // do not fit are dropped.
    for (uint32_t i = 0; i < scratch.size() && position < out.size(); ++i)
      out[position++] = scratch[i];
  }
  return kCodeGenOk;
}

uint32_t CodeGenInterface::handleDiscard(TreeNode *, AccessPath *, ComponentVector &) {
  llvm::Module *module = llvmModule();
  llvm::Function *discard = module ? getOrvIntrinsicDeclaration(*module, kOrvDiscard, {}) : nullptr;
  if (!discard)
    return kCodeGenUnsupported;
  // The condition is the constant true, so the discard is unconditional at this point. A call does
  // not end the block, so handleSequence goes on to emit the statements after it.
  builder.CreateCall(discard, {llvm::ConstantInt::getTrue(*context)});
  return kCodeGenOk;
}

// The stream number may be the operand of a unary node or the first child of an aggregate, so both
// shapes are tried before the node is refused.
uint32_t CodeGenInterface::handleEmitStreamVertex(TreeNode *node, AccessPath *, ComponentVector &) {
  UnaryNode *call = node->getAsUnary();
  TreeNode *operand = call ? call->operand : nullptr;
  if (!operand)
    if (AggregateNode *aggregate = node->getAsAggregate())
      operand = aggregate->children.empty() ? nullptr : aggregate->children[0];
  if (!operand)
    return kCodeGenUnsupported;
  llvm::Value *stream = nullptr;
  if (uint32_t status = evaluateOne(operand, &stream))
    return status;
  // The stream is needed as a plain number while code is generated, so it must be an integer
  // constant; EmitStreamVertex(1) passes 1 on.
  auto *constant = llvm::dyn_cast<llvm::ConstantInt>(stream);
  if (!constant)
    return kCodeGenUnsupported;
  return emitStreamVertex(uint32_t(constant->getZExtValue()));
}

} // namespace qa
