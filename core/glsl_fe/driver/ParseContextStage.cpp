//===- core/glsl_fe/driver/ParseContextStage.cpp - A parse context as a ParseStage ===//
//
// The ParseStage operations of the compile driver over a ParseContext.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/driver/ParseContextStage.h"

#include "core/glsl_fe/parser/Scanner.h"
#include "core/glsl_fe/semantics/CompileRecord.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/types/SymbolTable.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <unordered_set>

namespace qa {

namespace {

/// Runs the destructor of a symbol copy; its memory belongs to the pool.
void destroyVariableCopy(VariableSymbol *symbol) {
  // The destructor is called directly, with no delete, because the copy's storage goes away with
  // its pool. Null is skipped.
  if (symbol)
    symbol->~VariableSymbol();
}

void destroyXfbBufferLayouts(XfbBufferLayouts *layouts) { XfbBufferLayouts::destroy(layouts); }

// Clones each variable in order and appends the clone to the list. A null entry, a failed clone or
// a failed append ends the loop with false. Copies appended before that stay in the list, so the
// list's owner still has to destroy them.
bool copyVariables(const std::vector<VariableSymbol *> &from, PoolVector<VariableSymbol *> &to) {
  for (VariableSymbol *variable : from) {
    VariableSymbol *copy = variable ? asVariableSymbol(variable->clone()) : nullptr;
    if (!copy || !to.pushBack(copy))
      return false;
  }
  return true;
}

} // namespace

bool ParseContextStage::prepareParse(TypeTable &types) { return context->prepareParse(&types); }

void ParseContextStage::attachCompileRecord(uint32_t registryId) {
  // The record is created first, then handed to the context, which does the attaching.
  context->attachCompileRecord(createCompileRecord(registryId));
}

bool ParseContextStage::parseShaderStrings(uint32_t count, const char *const *strings, int32_t versionCheckLevel) {
  // The qa:: qualifier is needed: inside this class the plain name finds the member, which hides
  // the free function and takes no context.
  return qa::parseShaderStrings(*context, count, strings, versionCheckLevel);
}

void ParseContextStage::finishPreprocessor() { context->finishPreprocessor(); }

InfoLog &ParseContextStage::getDiagnosticLog() { return *context->getDiagnosticLog(); }

int32_t ParseContextStage::getErrorCount() const { return context->getDiagnostics().getErrorCount(); }

int32_t ParseContextStage::getWarningCount() const { return context->getDiagnostics().getWarningCount(); }

TreeNode *ParseContextStage::getRoot() { return context->getTreeRoot(); }

uint32_t ParseContextStage::getVersionIndex() const {
  return uint32_t(context->getExtensionState().getVersionIndex());
}

uint8_t ParseContextStage::getUsesPrecise() const { return context->usesPrecise; }

bool ParseContextStage::collectGlobals(PoolVector<Symbol *> &globals) {
  SymbolLevel *level = symbols->getLevel(1);
  // A missing user level counts as having no globals, so the list stays empty and the call
  // succeeds.
  if (!level)
    return true;
  // A named block is entered under its block key and its instance name;
  // the list holds it once, at the first of its keys.
  std::unordered_set<const Symbol *> seen;
  for (const auto &entry : level->symbols) {
    Symbol *symbol = entry.second;
    // insert().second is false when the symbol was met before. A block stored under two keys is
    // appended at the first and skipped at the second. Block members are dropped before they reach
    // the set.
    if (!symbol || symbol->asBlockMember() || !seen.insert(symbol).second)
      continue;
    // The list receives the table's own pointers, not clones as the output and input lists do.
    if (!globals.pushBack(symbol))
      return false;
  }
  return true;
}

const GlslType *ParseContextStage::getVariableType(const Symbol *symbol) const {
  const VariableSymbol *variable = asVariableSymbol(symbol);
  return variable ? &variable->type : nullptr;
}

// Reads and clears in one step, so a second call returns 0 unless the flag has been set again in
// between.
uint8_t ParseContextStage::takeSymbolTableMark() {
  uint8_t mark = symbols->explicitUniformLocation;
  symbols->explicitUniformLocation = 0;
  return mark;
}

// Counts with the same variable test and walk order as getBuiltinVariableType, so indices from 0
// to count - 1 are valid there. Without a built-in level the count is 0.
uint32_t ParseContextStage::getBuiltinVariableCount() const {
  SymbolLevel *level = symbols->getLevel(0);
  uint32_t count = 0;
  if (level)
    for (const auto &entry : level->symbols)
      count += asVariableSymbol(entry.second) ? 1 : 0;
  return count;
}

const GlslType *ParseContextStage::getBuiltinVariableType(uint32_t index) const {
  SymbolLevel *level = symbols->getLevel(0);
  if (!level)
    return nullptr;
  for (const auto &entry : level->symbols) {
    const VariableSymbol *variable = asVariableSymbol(entry.second);
    // The index drops only on variables, since the && skips the decrement for other symbols. With
    // entries function, a, b and index 1, the function is passed over, a lowers the index to 0,
    // and b is returned. Each call walks from the start again.
    if (variable && index-- == 0)
      return &variable->type;
  }
  return nullptr;
}

void ParseContextStage::moveXfbLayouts(ShaderSymbolLists &lists) {
  // A record the lists already hold is freed before its pointer is overwritten, otherwise it would
  // leak.
  if (lists.xfbLayouts && lists.destroyXfbLayouts)
    lists.destroyXfbLayouts(lists.xfbLayouts);
  lists.xfbLayouts = context->xfbLayouts;
  lists.destroyXfbLayouts = destroyXfbBufferLayouts;
  // Clearing the context's pointer leaves the lists as the record's one holder, so it is not freed
  // twice.
  context->xfbLayouts = nullptr;
}

// Refreshes the mutable member from the context and returns a reference to it. A later call
// overwrites the values seen through an earlier reference, so copy them if they must last.
const StageLayoutValues &ParseContextStage::getStageLayouts() const {
  layouts.geometryPrimitives[0] = context->geometryInputPrimitive;
  layouts.geometryPrimitives[1] = context->geometryOutputPrimitive;
  layouts.geometryCounts[0] = context->geometryMaxVertices;
  layouts.geometryCounts[1] = context->geometryInvocations;
  layouts.tessControl[0] = context->tcsOutputVertices;
  layouts.tessControl[1] = context->maxTcsInputIndex;
  layouts.tessEvaluation[0] = context->tesPrimitiveMode;
  layouts.tessEvaluation[1] = context->tesVertexSpacing;
  layouts.tessEvaluation[2] = context->tesOrdering;
  layouts.tessEvaluation[3] = context->tesPointMode;
  layouts.computeLocalSize[0] = context->localSizeX;
  layouts.computeLocalSize[1] = context->localSizeY;
  layouts.computeLocalSize[2] = context->localSizeZ;
  return layouts;
}

void ParseContextStage::takeFragmentProperties(FragmentProperties &properties) {
  ParseContext &c = *context;
  properties.fragCoordUsed = c.usesFragCoord;
  properties.fragCoordRedeclared = c.fragCoordRedeclared;
  properties.originLayout = c.fragCoordOriginUpperLeft;
  properties.pixelCenterLayout = c.fragCoordPixelCenterInteger;
  properties.depthLayout = c.depthLayout;
  properties.coverageLayout = c.coverageLayout;
  properties.earlyFragmentTests = c.earlyFragmentTests;
  properties.interlockMode = c.interlockMode;
  properties.blendSupportMask = c.blendSupportMask;
  properties.yuvOutput = c.yuvOutput;
  // Clearing comes after the copy, so the values reach the caller once. The four
  // fragment-coordinate fields above keep their values in the context.
  c.depthLayout = c.coverageLayout = c.earlyFragmentTests = c.interlockMode = 0;
  c.blendSupportMask = 0;
  c.yuvOutput = 0;
}

bool ParseContextStage::copyOutputs(ShaderSymbolLists &lists) {
  // The hook is set before copying starts, so the copies made before a failure can still be
  // destroyed through the lists.
  lists.destroySymbolCopy = destroyVariableCopy;
  return copyVariables(symbols->outputVariables, lists.outputs);
}

bool ParseContextStage::copyInputs(ShaderSymbolLists &lists) {
  lists.destroySymbolCopy = destroyVariableCopy;
  return copyVariables(symbols->inputVariables, lists.inputs);
}

uint8_t ParseContextStage::getDerivativeOrInvariantSeen() const { return context->derivativeOrInvariantSeen; }

uint8_t ParseContextStage::getSecondParseFlag() const { return context->secondParseFlag; }

void ParseContextStage::popScopesToBuiltinLevel() {
  // Level 0 holds the built-ins and stays. With three levels the loop pops twice; with one or none
  // it does nothing.
  while (symbols->getLevelCount() > 1)
    symbols->pop();
}

void ParseContextStage::resetAfterCompile() {
  // This log belongs to the adaptor, not to the context, so it is cleared here separately.
  secondLog.clear();
  context->resetAfterCompile();
}

} // namespace qa
