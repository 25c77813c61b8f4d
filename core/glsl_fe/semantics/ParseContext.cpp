//===- core/glsl_fe/semantics/ParseContext.cpp - Life cycle and services --===//
//
// Construction, the per-compile reset, the parse entry and the services the
// checks and grammar actions share. The expression, statement and interim
// declaration operations are in ParseContextExpressions.cpp and
// ParseContextStatements.cpp.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/semantics/ParseContext.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/preprocessor/Preprocessor.h"
#include "core/glsl_fe/semantics/CompileRecord.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/SymbolTable.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace qa {

//===-- Life cycle --------------------------------------------------------===//

ParseContext *ParseContext::construct(OnDemandBuiltins *compilerSet, SymbolTable *symbolTable,
                                      IntermediateBuilder *builder, const CompileEnvironmentRecord &environment,
                                      const ResourceRecord &resources, const CapabilityRecord *capabilities,
                                      int32_t stage, InfoLog *diagnosticLog, bool isBuiltinParse,
                                      int32_t maxSamplerArraySize) {
  // Allocation does not throw, so the caller has to expect null. The builder, symbol table, log
  // and compiler set are borrowed and outlive or equal the context's use of them; the destructor
  // releases the preprocessor, the locale and the transform layouts.
  ParseContext *context = new (std::nothrow) ParseContext();
  if (!context)
    return nullptr;
  context->builder = builder;
  context->symbolTable = symbolTable;
  context->diagnosticLog = diagnosticLog;
  context->diagnostics.initialize(diagnosticLog);
  // The map has to be filled, and the diagnostics initialized, before extensionState is given
  // their addresses in the next step.
  context->impliedExtensions = makeImpliedExtensionMap();
  context->extensionState.initialize(stage, symbolTable, &context->impliedExtensions, environment, capabilities,
                                     &context->diagnostics, isBuiltinParse);
  context->stage = stage;
  context->compilerSet = compilerSet;
  context->maxSamplerArraySize = maxSamplerArraySize;
  context->resources = resources;
  context->resetLayoutFields();
  context->isBuiltinParse = isBuiltinParse ? 1 : 0;
  context->xfbLayouts = nullptr;
  context->derivativeOrInvariantSeen = 0;
  context->secondParseFlag = 0;
  if (builder)
    builder->setChecks(context);
  // newlocale can fail and give 0, which is why the destructor tests the handle before it frees
  // it.
  context->cLocale = newlocale(LC_CTYPE_MASK, "C", (locale_t)0);
  return context;
}

// Counterpart of construct. A null context is accepted, since deleting null does nothing.
void ParseContext::destroy(ParseContext *context) { delete context; }

ParseContext::~ParseContext() {
  destroyXfbLayouts();
  // A preprocessor is still present when finishPreprocessor was not called after the last parse.
  // It need not be detached from extensionState here, because that member is destroyed together
  // with the context.
  if (preprocessor) {
    preprocessor->clear();
    delete preprocessor;
    preprocessor = nullptr;
  }
  if (cLocale != (locale_t)0)
    freelocale(cLocale);
  cLocale = (locale_t)0;
}

// 255 in the byte fields and -1 in the integers mean that the shader has not declared the value,
// so a declared 0 can be told apart. This is separate from resetPerCompileState because
// prepareBuiltinParse must leave these fields alone.
void ParseContext::resetLayoutFields() {
  geometryInputPrimitive = 255;
  geometryOutputPrimitive = 255;
  geometryMaxVertices = -1;
  geometryInvocations = -1;
  maxTcsInputIndex = -1;
  tcsOutputVertices = -1;
  tesPrimitiveMode = 255;
  tesVertexSpacing = 255;
  tesOrdering = 255;
  tesPointMode = 0;
  localSizeX = localSizeY = localSizeZ = -1;
}

// Pointers such as treeRoot and compileRecord are dropped and not freed, so this class does not
// own what they point to. switchStack, atomicRanges and nextAtomicOffset are not covered here;
// endShaderParse clears them after each shader.
void ParseContext::resetPerCompileState() {
  treeRoot = nullptr;
  currentReturnType = nullptr;
  destroyXfbLayouts();
  pendingSubroutineWrapper = nullptr;
  subroutineSignatures.clear();
  // Since the record is dropped here, attachCompileRecord has to be called after prepareParse and
  // not before it.
  compileRecord = nullptr;
  resetPointer = nullptr;
  typeKeywordSeen = insideParentheses = labelWithoutStatement = beforeFirstCase = 0;
  returnSeen = endOfInputSeen = inInterfaceBlock = 0;
  usesFragCoord = fragCoordRedeclared = fragCoordOriginUpperLeft = fragCoordPixelCenterInteger = 0;
  pendingOriginUpperLeft = pendingPixelCenterInteger = pendingFragCoordLayout = 0;
  // Clearing the two fragment output flags lets checkFragmentOutputWrite start anew; otherwise
  // gl_FragColor in one compile would forbid gl_FragData in the next.
  usesPrecise = earlyFragmentTests = inMain = fragColorWritten = fragDataWritten = 0;
  derivativeOrInvariantSeen = secondParseFlag = 0;
  resetFlag = 0;
  structDepth = 0;
  loopDepth = selectionDepth = compoundDepth = switchDepth = 0;
  resetValue = 0;
  uniformBlockMatrixLayout = 6;
  uniformBlockPacking = 1;
  bufferBlockMatrixLayout = 6;
  bufferBlockPacking = 1;
  defaultSamplerBinding = defaultImageBinding = 0;
  depthLayout = coverageLayout = interlockMode = 0;
  interlockState = 0;
  currentStream = pendingStream = 0;
  defaultXfbBuffer = pendingXfbBuffer = 0;
  pendingMaxVertices = pendingInvocations = pendingVertices = -1;
  pendingLocalSizeX = pendingLocalSizeY = pendingLocalSizeZ = -1;
  compileRecordId = 0;
  blendSupportMask = 0;
}

// The preprocessor is created on first use and afterwards only reset. False means that it could
// not be allocated or reset.
bool ParseContext::startPreprocessor() {
  if (preprocessor)
    return preprocessor->reset();
  preprocessor = new (std::nothrow) Preprocessor(&diagnostics, &extensionState, isBuiltinParse != 0);
  if (!preprocessor)
    return false;
  return preprocessor->reset();
}

// To be called before each shader compile; false means that parsing cannot start. Both resets run
// here, while a built-in parse does only the second.
bool ParseContext::prepareParse(TypeTable *typeTable) {
  resetLayoutFields();
  if (builder)
    builder->setTypeTable(typeTable);
  resetPerCompileState();
  return startPreprocessor();
}

// Keeps the layout fields and the builder's type table as they are, unlike prepareParse.
bool ParseContext::prepareBuiltinParse() {
  resetPerCompileState();
  return startPreprocessor();
}

// The id is copied because symbols and nodes made from now on are stamped with it. Without a
// record the id is 0.
void ParseContext::attachCompileRecord(CompileRecord *record) {
  compileRecord = record;
  compileRecordId = record ? int32_t(record->id) : 0;
}

void ParseContext::finishPreprocessor() {
  if (!preprocessor)
    return;
  // Detaching comes first, so that extensionState does not keep a pointer to the deleted object.
  // The next startPreprocessor creates a new one.
  extensionState.detachPreprocessor();
  preprocessor->clear();
  delete preprocessor;
  preprocessor = nullptr;
}

// Clears the log, so its text has to be read before this call. Less is reset than in
// resetPerCompileState, which still has to run before the next parse.
void ParseContext::resetAfterCompile() {
  if (diagnosticLog)
    diagnosticLog->clear();
  treeRoot = nullptr;
  currentReturnType = nullptr;
  diagnostics.resetCounts();
  destroyXfbLayouts();
  derivativeOrInvariantSeen = 0;
  secondParseFlag = 0;
}

bool ParseContext::beginShaderParse(uint32_t count, const char *const *strings, int32_t versionCheckLevel) {
  // An empty list fails without a message, while a null string in the list is reported.
  if (count == 0 || !strings)
    return false;
  // All strings are tested before the symbol table or the version is touched, so a failed call
  // leaves both unchanged.
  for (uint32_t i = 0; i < count; ++i) {
    if (!strings[i]) {
      diagnostics.error(SourceLocation(), "null shader source string", "", "");
      return false;
    }
  }
  // An earlier shader's "invariant gl_Position;" must not leak into this one.
  if (!isBuiltinParse && symbolTable && symbolTable->getLevelCount() > 0) {
    // Level 0 holds the built-ins. Entries that are not variables give null from asVariableSymbol
    // and are skipped.
    for (auto &entry : symbolTable->getLevel(0)->symbols)
      if (VariableSymbol *variable = asVariableSymbol(entry.second))
        variable->type.qualifiers.invariant = 0;
  }
  extensionState.setDefaultVersion(versionCheckLevel);
  return true;
}

bool ParseContext::endShaderParse(int32_t parserResult) {
  // Runs before the result is computed, so that an error it reports counts as well.
  extensionState.checkComputeVersion();

  bool result = parserResult == 0 && !(preprocessor && preprocessor->hasErrorFlag()) && !diagnostics.hasErrors();
  if (preprocessor) {
    // Overflowing integer constants were collected during preprocessing and are reported here. The
    // result has already been computed from the error state, so it must be set to false by hand.
    for (const auto &overflow : preprocessor->getOverflowingConstants()) {
      diagnostics.error(makeSourceLocation(overflow.first, overflow.second), "syntax error:", "",
                        "ERROR___INTEGER_CONST_OVERFLOW");
      result = false;
    }
  }
  // This state belongs to one shader and is cleared even after a failure, so the next shader
  // starts its atomic counter offsets at 0.
  switchStack.clear();
  atomicRanges.clear();
  std::memset(nextAtomicOffset, 0, sizeof nextAtomicOffset);
  return result;
}

//===-- Services ----------------------------------------------------------===//

Symbol *ParseContext::findSymbol(const char *name, bool *isBuiltin, bool *isCurrentLevel) {
  // Without a symbol table the two output flags are not written, so callers should initialize
  // them, as findFunctionForCall does.
  if (!symbolTable)
    return nullptr;
  uint8_t builtin = 0;
  uint8_t current = 0;
  Symbol *symbol = symbolTable->find(name, &builtin, &current);
  // A built-in parse must not come in here, since it is the one that declares the built-ins.
  if (!symbol && compilerSet && !isBuiltinParse && symbolTable->getLevelCount() > 0) {
    // Built-ins are declared when first looked up. Functions are looked up by
    // their mangled name; the built-in table knows the plain one.
    const char *plain = name;
    if (std::strncmp(plain, "fr!", 3) == 0 || std::strncmp(plain, "sr!", 3) == 0)
      plain += 3;
    // The key is the part before the parenthesis: "fr!sin(" followed by parameters gives "sin". A
    // name without a parenthesis is used whole.
    const char *parenthesis = std::strchr(plain, '(');
    std::string key(plain, parenthesis ? size_t(parenthesis - plain) : std::strlen(plain));
    // The built-in texts see the precisions in force where the name is used.
    SymbolLevel *builtinLevel = symbolTable->getLevel(0);
    SymbolLevel *currentLevel = symbolTable->getInnermostLevel();
    // Level 0 gets its own precisions back after the declaration, so the borrowed ones do not
    // affect built-ins declared later.
    uint8_t saved[kPrecisionTableSize];
    std::memcpy(saved, builtinLevel->defaultPrecisions, sizeof saved);
    std::memcpy(builtinLevel->defaultPrecisions, currentLevel->defaultPrecisions, sizeof saved);
    compilerSet->declareBuiltinFunctionOnDemand(key.c_str(), stage, extensionState.getVersionIndex(),
                                                extensionState.getProfile());
    std::memcpy(builtinLevel->defaultPrecisions, saved, sizeof saved);
    symbol = symbolTable->find(name, &builtin, &current);
    // This is set even when the second lookup finds nothing, so callers must test the symbol
    // before they rely on the flag.
    builtin = 1;
  }
  if (isBuiltin)
    *isBuiltin = builtin != 0;
  if (isCurrentLevel)
    *isCurrentLevel = current != 0;
  return symbol;
}

// True means available, the opposite sense of the require functions below, which return true after
// reporting an error.
bool ParseContext::isFeatureAvailable(int32_t desktopMinimum, int32_t esMinimum) {
  static constexpr uint8_t kNone[] = {kExtensionListEnd};
  return extensionState.checkVersionOrExtensions(desktopMinimum, esMinimum, kNone) != 2;
}

bool ParseContext::requireExtension(const SourceLocation &location, uint32_t extension) {
  if (extensionState.isExtensionEnabled(extension))
    return false;
  diagnostics.error(location, "", getGlslExtensionName(extension), "extension is disabled or not available");
  return true;
}

bool ParseContext::requireAnyExtension(const SourceLocation &location, const uint8_t *extensions) {
  if (extensionState.isAnyExtensionEnabled(extensions))
    return false;
  // Reached when no listed extension is enabled, and each one gets its own error: a list of two
  // gives two messages. The loop ends at the first value that is not a valid extension index,
  // which the end mark has to be.
  for (const uint8_t *entry = extensions; *entry < kGlslExtensionCount; ++entry)
    diagnostics.error(location, "", getGlslExtensionName(*entry), "extension is disabled or not available");
  return true;
}

// Always returns true, so that a check can report and fail in one return statement.
bool ParseContext::reportVoidType(const SourceLocation &location, const char *name) {
  diagnostics.error(location, "illegal use of type 'void'", name ? name : "", "");
  return true;
}

FunctionSymbol *ParseContext::findFunctionForCall(const SourceLocation &location, const FunctionSymbol &call,
                                                 bool *isBuiltin) {
  if (!call.mangledName)
    return nullptr;
  bool builtin = false;
  // The mangled name includes the parameter types, so this finds an exact match; no conversions
  // are tried. A function that is not found gives null without a message, which leaves the error
  // to the caller.
  Symbol *symbol = findSymbol(call.mangledName->c_str(), &builtin, nullptr);
  if (isBuiltin)
    *isBuiltin = builtin;
  if (!symbol)
    return nullptr;
  if (!symbol->isFunction()) {
    diagnostics.error(location, "function name expected", call.name ? call.name->c_str() : "", "");
    return nullptr;
  }
  // Only built-ins depend on version and extensions; a function from the shader itself is not
  // tested.
  if (builtin && !extensionState.checkSymbolAvailability(location, call.name ? call.name->c_str() : "", *symbol))
    return nullptr;
  return static_cast<FunctionSymbol *>(symbol);
}

bool ParseContext::isGeometryShader4Enabled() {
  return extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_EXT_geometry_shader4)) ||
         extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_geometry_shader4));
}

bool ParseContext::isGeometryShader4Mode() {
  // Narrower than isGeometryShader4Enabled: the stage and a version index up to kGlsl150 are
  // required as well.
  return stage == 3 && extensionState.getVersionIndex() <= kGlsl150 && isGeometryShader4Enabled();
}

// Builds the symbol from the pool but does not enter it in the symbol table. Null means that an
// allocation or the copy of the type failed.
VariableSymbol *ParseContext::makeVariableSymbol(const char *name, const GlslType &type, bool isTypeName) {
  VariableSymbol *variable = poolNew<VariableSymbol>();
  if (!variable)
    return nullptr;
  variable->name = PoolString::create(name);
  if (!variable->name || !variable->type.copyFrom(type, false))
    return nullptr;
  variable->compileId = compileRecordId;
  variable->isBuiltIn = 0;
  variable->isTypeName = isTypeName ? 1 : 0;
  // Symbols made while the built-in texts are parsed are not counted as the user's.
  variable->isUserDeclared = isBuiltinParse ? 0 : 1;
  return variable;
}

// Does nothing unless a compile record is attached. uniqueId is read as it is now, and
// makeVariableSymbol does not set it, so the variable must have its id before this call.
void ParseContext::fileDeclaration(const VariableSymbol &variable, const SourceLocation &location) {
  if (compileRecord && variable.name)
    addDeclaration(compileRecord, variable.name->c_str(), &variable.type, location, variable.uniqueId);
}

// The first half of the key comes from the variable and not from compileRecordId, so a node keeps
// pointing at the compile that declared the variable.
void ParseContext::noteDeclarationKey(SymbolNode &node, const VariableSymbol &variable) {
  node.compileRecordId = uint32_t(variable.compileId);
  node.declarationId = int32_t(variable.uniqueId);
}

// Like makeVariableSymbol, it returns null on a failed allocation and leaves the symbol out of the
// symbol table.
FunctionSymbol *ParseContext::makeFunctionSymbol(const char *name, const GlslType &returnType, uint16_t op,
                                                 bool isNameless) {
  FunctionSymbol *function = poolNew<FunctionSymbol>();
  if (!function)
    return nullptr;
  function->name = PoolString::create(name);
  if (!function->name || !function->returnType.copyFrom(returnType, false))
    return nullptr;
  function->builtinOperator = op;
  function->isNameless = isNameless ? 1 : 0;
  function->compileId = compileRecordId;
  return function;
}

void ParseContext::noteExpressionFlags(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  if (!typed)
    return;
  const UnaryNode *unary = node->getAsUnary();
  // The range test relies on the derivative operators being numbered without a gap from OpDFdx to
  // OpFwidthFine.
  bool derivative = unary && unary->op >= OpDFdx && unary->op <= OpFwidthFine;
  // The flag is only ever raised here; one such expression is enough until one of the resets
  // clears it.
  if (derivative || (typed->type && typed->type->qualifiers.invariant))
    derivativeOrInvariantSeen = 1;
}

void ParseContext::beginStructDeclaration(const SourceLocation &location) {
  // Counted even without a compile record, because the nesting depth is needed in either case.
  ++structDepth;
  if (compileRecord)
    beginStructure(compileRecord, location);
}

bool ParseContext::copyArraySizes(GlslType &destination, const GlslType &source) {
  // Cleared first, so a failed copy leaves no sizes and a false result. The two types must be
  // different objects, or the source would be lost here. The per-vertex sizes are not copied.
  destination.arraySizes.sizes = nullptr;
  if (!source.arraySizes.exists())
    return true;
  destination.arraySizes.sizes = PoolVector<int32_t>::createCopy(*source.arraySizes.sizes);
  return destination.arraySizes.sizes != nullptr;
}

int32_t formatBounded(char *buffer, size_t size, const char *format, ...) {
  if (!buffer || size == 0)
    return 0;
  va_list arguments;
  va_start(arguments, format);
  // The length returned is that of the whole text, not of what fitted: "abcdef" into 4 bytes
  // stores "abc" and returns 6. A result of size or more therefore means the text was cut.
  int32_t length = std::vsnprintf(buffer, size, format, arguments);
  va_end(arguments);
  buffer[size - 1] = 0;
  return length;
}

TreeNode *ParseContext::makeEmptySequence(const SourceLocation &location) {
  if (!builder)
    return nullptr;
  // The node needs some type although it has no value, and a scalar float serves for that.
  GlslType *floatType = builder->canonicalShape(BasicType::Float, 1, 1);
  if (!floatType)
    return nullptr;
  AggregateNode *sequence = poolNew<AggregateNode>(location, floatType, OpSequence);
  if (sequence)
    sequence->compileRecordId = compileRecordId;
  return sequence;
}

// The builder must exist here and in makeAggregate; unlike makeEmptySequence, neither tests for
// it.
TreeNode *ParseContext::growAggregate(TreeNode *left, TreeNode *right, const SourceLocation &location) {
  return builder->growAggregate(left, right, compileRecordId, location);
}

TreeNode *ParseContext::makeAggregate(TreeNode *node, const SourceLocation &location) {
  return builder->makeAggregate(node, compileRecordId, location);
}

// Keeps one pair of positions in the record, so a second call replaces the first.
void ParseContext::noteStructScope(const SourceLocation &open, const SourceLocation &close) {
  if (!compileRecord)
    return;
  compileRecord->pendingBegin = open;
  compileRecord->pendingEnd = close;
}

// Orders by bytes first and by length when the shared part is equal, so "ab" against "abc" gives
// -1. A null name counts as empty, while text must not be null.
int32_t ParseContext::compareName(const PoolString *name, const char *text) {
  size_t nameLength = name ? name->length() : 0;
  size_t textLength = std::strlen(text);
  size_t shorter = nameLength < textLength ? nameLength : textLength;
  // With a shared length of 0 memcmp is skipped, which also keeps a null name from being
  // dereferenced.
  int result = shorter ? std::memcmp(name->c_str(), text, shorter) : 0;
  if (result != 0)
    return result;
  // Clamped and not just cast, because narrowing a large difference to 32 bits could turn its sign
  // around.
  int64_t difference = int64_t(nameLength) - int64_t(textLength);
  if (difference > INT32_MAX)
    return INT32_MAX;
  if (difference < INT32_MIN)
    return INT32_MIN;
  return int32_t(difference);
}

} // namespace qa
