//===- core/glsl_fe/semantics/ParseContextStatements.cpp - Statement actions -===//
//
// The parse context's operations behind the statement and translation-unit
// grammar (scopes, switch bodies, jumps, the tree root) and the interim
// declaration actions (types, variables, function prototypes and bodies).
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/CompileRecord.h"
#include "core/glsl_fe/semantics/InitializerLists.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <cstring>

namespace qa {

//===-- Scopes ------------------------------------------------------------===//

void ParseContext::pushNestedScope(uint32_t flags, const SourceLocation &location) {
  if (symbolTable)
    symbolTable->push();
  if (compileRecord)
    beginScope(compileRecord, location);
  // Each flag bit raises its own counter, so one scope can count as a compound, a loop and a
  // selection at once. checkCaseLabel later compares all three counters with the values saved for
  // the switch.
  if (flags & kScopeCompound)
    ++compoundDepth;
  if (flags & kScopeLoop)
    ++loopDepth;
  if (flags & kScopeSelection)
    ++selectionDepth;
}

void ParseContext::popScope(uint32_t flags, const SourceLocation &location) {
  closeScope(*this, flags, location);
}

//===-- Switch statements -------------------------------------------------===//

void ParseContext::checkBeforeFirstCase() {
  // The flag stays set from pushSwitch until handleCaseLabel accepts a label. Versions up to and
  // including kGlsl140 skip the report.
  if (extensionState.getVersionIndex() > kGlsl140 && beforeFirstCase)
    reportStatementBeforeCase();
}

void ParseContext::reportStatementBeforeCase() {
  diagnostics.errorAtScannerLocation("statement in a switch statement before the first case statement", "", "");
}

// Opens the switch's entry. Its depths are filled in by beginSwitchBody, so the two calls must
// come in that order, and finishSwitch removes the entry again.
void ParseContext::pushSwitch() {
  switchStack.emplace_back();
  ++switchDepth;
  beforeFirstCase = 1;
}

void ParseContext::beginSwitchBody(const SourceLocation &location) {
  // The scope is opened before the depths are saved, so the saved compound depth includes the
  // body's own braces. If compoundDepth was 1, it becomes 2 and 2 is saved: a label directly in
  // the body matches, while one inside a further compound scope sees 3 and is rejected by
  // checkCaseLabel.
  pushNestedScope(kScopeCompound, location);
  if (switchStack.empty())
    return;
  SwitchEntry &entry = switchStack.back();
  entry.loopDepth = loopDepth;
  entry.selectionDepth = selectionDepth;
  entry.compoundDepth = compoundDepth;
}

// Returns true once an error is reported, in which case the label is not recorded. A null label
// stands for 'default'; 'token' only feeds the messages.
bool ParseContext::checkCaseLabel(const SourceLocation &location, TreeNode *label, const char *token) {
  if (switchDepth == 0 || switchStack.empty()) {
    diagnostics.error(location, "label statement", token, "outside of 'switch'.");
    return true;
  }
  SwitchEntry &entry = switchStack.back();
  ConstantNode *constant = label ? label->getAsConstant() : nullptr;
  if (label) {
    const GlslType *type = constant ? constant->type : nullptr;
    if (!type || !constant->values || (type->basicType != BasicType::Int && type->basicType != BasicType::Uint)) {
      diagnostics.error(location, "case label is not signed or unsigned integer", token, "");
      return true;
    }
  }
  for (TreeNode *seen : entry.labels) {
    if (!label && !seen) {
      diagnostics.error(location, "duplicated label statement", token, "");
      return true;
    }
    ConstantNode *previous = seen ? seen->getAsConstant() : nullptr;
    // Compared through the unsigned member, whatever signedness the two labels have. Null entries,
    // which are defaults, never match a case.
    if (label && previous && previous->values && previous->values[0].value.u == constant->values[0].value.u) {
      diagnostics.error(location, "duplicated label statement in switch", token, "");
      return true;
    }
  }
  // Any difference from the depths saved in beginSwitchBody means that the label sits in a scope
  // nested within the body, such as a loop, and not directly in the switch.
  if (loopDepth != entry.loopDepth || compoundDepth != entry.compoundDepth ||
      selectionDepth != entry.selectionDepth) {
    diagnostics.error(location, "label not inside switch scope", token, "");
    return true;
  }
  entry.labels.push_back(label);
  return false;
}

TreeNode *ParseContext::handleCaseLabel(const SourceLocation &location, TreeNode *label, bool isCase) {
  if (isCase && checkConstantExpression(label))
    return nullptr;
  if (checkCaseLabel(location, label, isCase ? "case" : "default"))
    return nullptr;
  // A rejected label returns earlier and leaves the flag set, so statements after it can still be
  // reported by checkBeforeFirstCase.
  beforeFirstCase = 0;
  return poolNew<CaseNode>(location, label);
}

TreeNode *ParseContext::finishSwitch(const SourceLocation &location, TreeNode *condition, TreeNode *body) {
  TreeNode *node = nullptr;
  if (labelWithoutStatement)
    diagnostics.error(location, "Label with no statements following.", "switch", "");
  // A condition that fails the check yields a null node, but the stack and the depth are unwound
  // below all the same; otherwise later labels would be checked against a switch that has ended.
  if (!checkIntegerExpression(condition, "switch"))
    node = poolNew<SwitchNode>(location, condition, body);
  if (!switchStack.empty())
    switchStack.pop_back();
  --switchDepth;
  return node;
}

//===-- Jumps -------------------------------------------------------------===//

TreeNode *ParseContext::handleContinue(const SourceLocation &location) {
  // Only loopDepth counts here: unlike break, a continue in a switch outside of a loop is an
  // error. The branch is added even then.
  if (loopDepth == 0)
    diagnostics.error(location, "continue statement only allowed in loops", "", "");
  return builder->addBranch(OpContinue, location);
}

TreeNode *ParseContext::handleBreak(const SourceLocation &location) {
  if (loopDepth == 0 && switchDepth == 0)
    diagnostics.error(location, "break statement only allowed in loops and inside switch statements", "", "");
  return builder->addBranch(OpBreak, location);
}

TreeNode *ParseContext::handleEmptyReturn(const SourceLocation &location) {
  TreeNode *node = builder->addBranch(OpReturn, location);
  // A null currentReturnType passes here, while handleReturn treats it like void.
  if (currentReturnType && currentReturnType->basicType != BasicType::Void)
    diagnostics.error(location, "non-void function must return a value", "return", "");
  if (inMain && interlockState == 1)
    diagnostics.error(location, "ARB Interlock may not be called within any flow control", "return", "");
  return node;
}

TreeNode *ParseContext::handleReturn(const SourceLocation &location, TreeNode *value) {
  returnSeen = 1;
  if (!currentReturnType || currentReturnType->basicType == BasicType::Void) {
    diagnostics.error(location, "void function cannot return a value", "return", "");
    return builder->addBranch(OpReturn, location);
  }
  const TypedNode *typed = value ? value->getAsTyped() : nullptr;
  TreeNode *converted = value;
  // Conversion is tried only where the types differ. If none is found, the original value stays in
  // place after the error, so the return branch keeps its operand.
  if (typed && typed->type && !GlslType::equals(*typed->type, *currentReturnType, false)) {
    converted = builder->addConversion(OpFunctionCall, *currentReturnType, value);
    if (!converted) {
      diagnostics.error(location, "function return is not matching type:", "return", "");
      converted = value;
    }
  }
  return builder->addBranchWithValue(OpReturn, converted, location);
}

TreeNode *ParseContext::handleDiscard(const SourceLocation &location) {
  if (stage != 4)
    diagnostics.error(location, " supported in fragment shaders only ", "discard", "");
  TreeNode *node = builder->addBranch(OpKill, location);
  if (interlockState == 1)
    diagnostics.error(location, "ARB Interlock may not be called within any flow control", "discard", "");
  return node;
}

TreeNode *ParseContext::declareCondition(const TokenValue &name, const GlslType *type,
                                         const SourceLocation &typeLocation, TreeNode *initializer) {
  checkDeclarationQualifiers(typeLocation, const_cast<GlslType *>(type), nullptr);
  checkBooleanType(name.location, type);
  TypeValue value;
  value.type = const_cast<GlslType *>(type);
  value.location = typeLocation;
  TreeNode *declared = declareVariable(name, value, initializer);
  // The declaration's node only tells whether declaring worked; the caller gets the initializer
  // itself as the condition.
  return declared ? initializer : nullptr;
}

//===-- The translation unit ----------------------------------------------===//

void ParseContext::resetPendingLayout() {
  // Stream and transform feedback buffer fall back to the current defaults rather than to zero.
  // applyQualifier reads pendingXfbBuffer when a stride comes without a buffer.
  pendingStream = currentStream;
  pendingXfbBuffer = defaultXfbBuffer;
  pendingOriginUpperLeft = 0;
  pendingPixelCenterInteger = 0;
  pendingFragCoordLayout = 0;
}

TreeNode *ParseContext::finishExternalDeclaration(TreeNode *node) {
  if (TreeNode *wrapper = takePendingSubroutineWrapper())
    node = growAggregate(node, wrapper, wrapper->location);
  // Set after the wrapper is added, since the root must be the node that growAggregate returns.
  // The root is replaced, not extended, on each call.
  treeRoot = node;
  return node;
}

//===-- Interim declarations ----------------------------------------------===//

void ParseContext::setSpecifier(NodeValue &value, const TokenValue &token, BasicType basicType, uint8_t rows,
                                uint8_t columns) {
  value.specifier.location = token.location;
  value.specifier.basicType = uint8_t(basicType);
  // Must be cleared: makeSpecifiedType lets a structure left here override the basic type just
  // set.
  value.specifier.structType = nullptr;
  value.specifier.rows = rows;
  value.specifier.columns = columns;
}

GlslType *ParseContext::makeSpecifiedType(const TypeSpecifier &specifier) {
  GlslType *type = poolNew<GlslType>(BasicType(specifier.basicType));
  if (!type)
    return nullptr;
  type->rows = specifier.rows;
  type->columns = specifier.columns;
  // A structure's name gives a new type of its own: qualifiers written to it
  // never reach the structure's symbol.
  if (const GlslType *structure = specifier.structType) {
    type->basicType = structure->basicType;
    type->members = GlslType::copyMemberList(structure->members);
    type->nameInfo = poolNew<TypeNameInfo>();
    if (type->nameInfo && structure->nameInfo)
      type->nameInfo->typeName = structure->nameInfo->typeName;
  }
  // Provisional code for a type without qualifiers. It follows the same scope rule as
  // storageOfKeyword, and applyQualifier overwrites it.
  type->storageQualifier = uint8_t(isGlobalScope() ? StorageQualifier::Global : StorageQualifier::Temporary);
  return type;
}

} // namespace qa
