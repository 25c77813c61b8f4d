//===- core/glsl_fe/ParseContext.h - The state of one stage compiler ------===//
//
// The ParseContext sits between the parser and the intermediate tree. The
// grammar actions call its operations; they check what was parsed, report
// through Diagnostics and build nodes through the IntermediateBuilder. It
// bundles everything a check needs: the builder, the stage's symbol table,
// the diagnostics, the version and extension state, the shader's layout
// state, the nesting counters, the switch stack and the flags the compile
// driver copies into the compile result after a parse.
//
// A check that fails reports one line and returns a failed flag or a
// repaired value; the parse never stops at a semantic error. One parse
// context serves one stage and is reused for every compile of that stage.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_PARSECONTEXT_H
#define QA_CORE_GLSL_FE_PARSECONTEXT_H

#include "core/glsl_fe/CompileEnvironment.h"
#include "core/glsl_fe/ExtensionState.h"
#include "core/glsl_fe/InfoLog.h"
#include "core/glsl_fe/Tokens.h"

#include <clocale>
#include <cstdint>
#include <deque>
#include <locale.h>
#include <map>
#include <vector>

namespace qa {

class AggregateNode;
class BinaryNode;
class BlockMemberSymbol;
class TypedNode;
class SymbolNode;
struct CompileRecord;
class FunctionSymbol;
class IntermediateBuilder;
class Preprocessor;
class ScannerState;
class Symbol;
class SymbolTable;
class TreeNode;
class TypeTable;
class VariableSymbol;
struct XfbBufferLayouts;

/// The six words of a GL context's resource record that a parse context copies.
struct ResourceRecord {
  uint64_t words[6] = {};
};

/// One open switch statement.
struct SwitchEntry {
  void *reserved = nullptr;
  std::vector<TreeNode *> labels; ///< constant label nodes, null for default
  int32_t loopDepth = 0;
  int32_t selectionDepth = 0;
  int32_t compoundDepth = 0;
};

/// The components a swizzle selects.
struct VectorSelection {
  int32_t indices[4] = {};
  int32_t count = 0;
};

/// A matrix element selection; an index not given is 255.
struct MatrixSelection {
  uint8_t wholeColumn = 0;
  uint8_t wholeRow = 0;
  uint8_t column = 255;
  uint8_t row = 255;
};

/// Flag bits of pushNestedScope and popScope.
enum ScopeFlags : uint32_t { kScopeCompound = 1, kScopeLoop = 2, kScopeSelection = 4 };

class ParseContext {
public:
  /// A heap object made with the non-throwing allocation; null when memory
  /// is short. Stage contexts pass the stage code, the stage's log, false
  /// and 32; the built-in context -1, the built-in log, true and 0.
  static ParseContext *construct(void *compilerSet, SymbolTable *symbolTable, IntermediateBuilder *builder,
                                 const CompileEnvironmentRecord &environment, const ResourceRecord &resources,
                                 const CapabilityRecord *capabilities, int32_t stage, InfoLog *diagnosticLog,
                                 bool isBuiltinParse, int32_t maxSamplerArraySize);
  /// Releases what the context owns and deletes it.
  static void destroy(ParseContext *context);

  ParseContext(const ParseContext &) = delete;
  ParseContext &operator=(const ParseContext &) = delete;

  //===-- Life cycle ----------------------------------------------------===//

  /// Resets the per-compile state and starts the preprocessor; false when
  /// the preprocessor cannot be created or started.
  bool prepareParse(TypeTable *typeTable);
  /// Attaches the compile record of this compile (null: none).
  void attachCompileRecord(CompileRecord *record);
  /// prepareParse for the built-in declarations (layout fields kept).
  bool prepareBuiltinParse();
  /// Finishes and destroys the preprocessor.
  void finishPreprocessor();
  /// Empties the log, clears the tree root and the counters.
  void resetAfterCompile();
  /// Parses the strings; true when the shader parsed without errors.
  bool parseShaderStrings(uint32_t count, const char *const *strings, int32_t versionCheckLevel);

  //===-- Services --------------------------------------------------------===//

  /// The symbol of \p name from the innermost level that has one, or null.
  Symbol *findSymbol(const char *name, bool *isBuiltin, bool *isCurrentLevel);
  bool isFeatureAvailable(int32_t desktopMinimum, int32_t esMinimum);
  /// True (failed) when the extension is not enabled, after reporting it.
  bool requireExtension(const SourceLocation &location, uint32_t extension);
  /// True (failed) when none is enabled, after one report per extension.
  bool requireAnyExtension(const SourceLocation &location, const uint8_t *extensions);
  bool reportVoidType(const SourceLocation &location, const char *name);
  /// The function a call record names, by its mangled name; null (after
  /// "function name expected" for a symbol that is not a function, or when a
  /// built-in is not available here) when there is none.
  FunctionSymbol *findFunctionForCall(const SourceLocation &location, const FunctionSymbol &call, bool *isBuiltin);
  bool isGeometryShader4Enabled();
  bool isGeometryShader4Mode();
  /// A pool variable of this compile with a copy of \p type.
  VariableSymbol *makeVariableSymbol(const char *name, const GlslType &type, bool isTypeName);
  /// A pool function without parameters or body.
  FunctionSymbol *makeFunctionSymbol(const char *name, const GlslType &returnType, uint16_t op, bool isNameless);
  /// Sets derivativeOrInvariantSeen for derivative built-ins and invariant types.
  void noteExpressionFlags(const TreeNode *node);
  void beginStructDeclaration(const SourceLocation &location);
  /// Gives \p destination a pool copy of the array sizes of \p source.
  static bool copyArraySizes(GlslType &destination, const GlslType &source);
  TreeNode *makeEmptySequence(const SourceLocation &location);
  TreeNode *growAggregate(TreeNode *left, TreeNode *right, const SourceLocation &location);
  TreeNode *makeAggregate(TreeNode *node, const SourceLocation &location);
  void noteStructScope(const SourceLocation &open, const SourceLocation &close);
  /// memcmp over the shorter length, then the length difference.
  static int32_t compareName(const PoolString *name, const char *text);

  //===-- Expressions -----------------------------------------------------===//

  /// A literal constant node for a scanner token.
  TreeNode *makeLiteral(const TokenValue &token, BasicType basicType);
  TreeNode *handleVariable(const TokenValue &token);
  /// A symbol node for \p variable with its canonical type.
  TreeNode *makeSymbolNode(const VariableSymbol &variable, const SourceLocation &location);
  TreeNode *handleBracketDereference(TreeNode *base, const SourceLocation &location, TreeNode *index);
  TreeNode *handleDotOperator(TreeNode *base, const SourceLocation &location, const TokenValue &field);
  TreeNode *handleLValueUnary(TreeNode *operand, const SourceLocation &location, uint16_t op, const char *text);
  TreeNode *handleUnaryOperator(uint16_t op, const SourceLocation &location, TreeNode *operand);
  TreeNode *handleBinaryOperator(TreeNode *left, uint16_t op, const char *text, TreeNode *right,
                                 const SourceLocation &location, bool yieldsBool);
  TreeNode *handleConditional(TreeNode *condition, TreeNode *whenTrue, TreeNode *whenFalse,
                              const SourceLocation &location);
  TreeNode *handleAssignment(TreeNode *left, uint16_t op, TreeNode *right, const SourceLocation &location);
  void reportBinaryOperandError(const SourceLocation &location, const char *text, const TreeNode *left,
                                const TreeNode *right);
  bool checkIntegerExpression(const TreeNode *node, const char *token);
  bool checkConstantExpression(const TreeNode *node);
  bool checkBooleanExpression(const SourceLocation &location, const TreeNode *node);
  bool checkBooleanType(const SourceLocation &location, const GlslType *type);
  bool checkLValue(const SourceLocation &location, const char *op, TreeNode *node);
  bool checkValueRead(const SourceLocation &location, const char *op, const TreeNode *node);
  /// checkLValue, then notes a written parameter of the function being defined.
  bool checkLValueAndMark(const SourceLocation &location, const char *op, TreeNode *node);
  /// True when the indexed base is a buffer, in or shared variable.
  bool isMemoryVariable(const TreeNode *node) const;
  bool allowsArrayOperands(const TreeNode *left, const TreeNode *right);

  // Field selection and constant offsets (FieldSelection.cpp).
  bool parseVectorFields(const char *identifier, int32_t size, VectorSelection &selection,
                         const SourceLocation &location);
  /// \p packedDimensions is rows * 256 + columns.
  bool parseMatrixFields(const char *identifier, uint16_t packedDimensions, MatrixSelection &selection,
                         const SourceLocation &location);
  /// \p index when it lies inside the node's value and below \p limit; else 0 after an error.
  int32_t checkConstantIndex(const TreeNode *node, int32_t index, int32_t limit, const SourceLocation &location);
  /// The selected components of a constant vector or constructor; null when they are not constant.
  TreeNode *addConstVectorNode(const VectorSelection &selection, TreeNode *node, const SourceLocation &location);
  /// The constants of member \p position of a constant structure (typed like the node).
  TreeNode *addConstStructNode(const char *identifier, TreeNode *node, const SourceLocation &location,
                               uint32_t position);
  /// The constants of element \p index of a constant array (typed like the node).
  TreeNode *addConstArrayNode(int32_t index, TreeNode *node, const SourceLocation &location);

  // Calls and constructors.
  void handleFunctionCallHeader(NodeValue &call, TreeNode *callee);
  void beginConstructorCall(NodeValue &call, const GlslType *type, const SourceLocation &location);
  void appendCallArgument(NodeValue &call, TreeNode *argument);
  void finishCallArguments(NodeValue &call);
  TreeNode *handleCallExpression(const NodeValue &call);
  /// A call of a user or built-in function: exact match, then implicit conversions.
  TreeNode *handleFunctionCall(const NodeValue &call);
  /// Overload choice with ranked conversions (GLSL 4.00 and the gpu_shader5/fp64 extensions).
  FunctionSymbol *resolveOverloadRanked(const SourceLocation &location, const FunctionSymbol &call, bool *isBuiltin);
  /// Overload choice where only int/uint to float converts and a second match is ambiguous.
  FunctionSymbol *resolveOverloadSimple(const SourceLocation &location, const FunctionSymbol &call, bool *isBuiltin);
  bool checkDeclarationQualifiers(const SourceLocation &location, const GlslType *type, bool inBlock);

  //===-- Statements ------------------------------------------------------===//

  void pushNestedScope(uint32_t flags, const SourceLocation &location);
  void popScope(uint32_t flags, const SourceLocation &location);
  void checkBeforeFirstCase();
  void reportStatementBeforeCase();
  void pushSwitch();
  void beginSwitchBody(const SourceLocation &location);
  TreeNode *handleCaseLabel(const SourceLocation &location, TreeNode *label, bool isCase);
  bool checkCaseLabel(const SourceLocation &location, TreeNode *label, const char *token);
  TreeNode *finishSwitch(const SourceLocation &location, TreeNode *condition, TreeNode *body);
  TreeNode *handleContinue(const SourceLocation &location);
  TreeNode *handleBreak(const SourceLocation &location);
  TreeNode *handleEmptyReturn(const SourceLocation &location);
  TreeNode *handleReturn(const SourceLocation &location, TreeNode *value);
  TreeNode *handleDiscard(const SourceLocation &location);
  TreeNode *declareCondition(const TokenValue &name, const GlslType *type, const SourceLocation &typeLocation,
                             TreeNode *initializer);
  void resetPendingLayout();
  TreeNode *finishExternalDeclaration(TreeNode *node);

  //===-- Declarations (interim set) -------------------------------------===//

  void setSpecifier(NodeValue &value, const TokenValue &token, BasicType basicType, uint8_t rows,
                    uint8_t columns);
  GlslType *makeSpecifiedType(const TypeSpecifier &specifier);
  void setStorageKeyword(QualifierValue &qualifier, const TokenValue &token, StorageKeyword keyword);
  void setPrecision(QualifierValue &qualifier, const TokenValue &token, uint8_t precision);
  TypeValue applyStorageQualifier(const QualifierValue &qualifier, const TypeValue &type);
  /// Declares one declarator; the initializer's assignment node, or null
  /// (none needed, or an error was reported).
  TreeNode *declareVariable(const TokenValue &name, const TypeValue &type, TreeNode *initializer);
  /// Applies \p initializer to \p variable: folds constants into it or makes
  /// \p assignment. True when it failed.
  bool executeInitializer(const SourceLocation &location, const char *name, VariableSymbol &variable,
                          TreeNode *initializer, TreeNode *&assignment);
  /// Explicit locations for the members of an array of structures with a
  /// location; each member steps by its whole footprint.
  void assignStructMemberLocations(GlslType &type);
  /// Enters a variable; a global sharing a built-in's name keeps its qualifier.
  bool insertVariable(VariableSymbol &variable);
  /// True (failed) when an opaque declaration breaks its rules; atomic
  /// counters also get their offset here.
  bool checkOpaqueDeclaration(const SourceLocation &location, GlslType &type);
  bool checkAtomicCounterDeclaration(const SourceLocation &location, GlslType &type);
  void beginFunctionHeader(NodeValue &header, const TypeValue &returnType, const TokenValue &name);
  void appendFunctionParameter(NodeValue &header, const TokenValue &name, const TypeValue &type);
  TreeNode *handleFunctionPrototype(const NodeValue &prototype);
  void handleFunctionDefinitionStart(const NodeValue &prototype);
  TreeNode *handleFunctionDefinition(const NodeValue &prototype, TreeNode *body);

  //===-- Accessors -------------------------------------------------------===//

  IntermediateBuilder *getBuilder() const { return builder; }
  SymbolTable *getSymbolTable() const { return symbolTable; }
  Diagnostics &getDiagnostics() { return diagnostics; }
  InfoLog *getDiagnosticLog() const { return diagnosticLog; }
  ExtensionState &getExtensionState() { return extensionState; }
  Preprocessor *getPreprocessor() const { return preprocessor; }
  ScannerState *getScannerState() const { return scannerState; }
  void setScannerState(ScannerState *state) { scannerState = state; }
  locale_t getCLocale() const { return cLocale; }
  int32_t getStage() const { return stage; }
  TreeNode *getTreeRoot() const { return treeRoot; }
  int32_t getCompileRecordId() const { return compileRecordId; }
  const std::deque<SwitchEntry> &getSwitchStack() const { return switchStack; }

  //===-- Fields ----------------------------------------------------------===//

  IntermediateBuilder *builder = nullptr;
  SymbolTable *symbolTable = nullptr;
  InfoLog *diagnosticLog = nullptr;
  Diagnostics diagnostics;
  ExtensionState extensionState;
  int32_t stage = 0;
  void *compilerSet = nullptr;
  TreeNode *treeRoot = nullptr;
  const GlslType *currentReturnType = nullptr;
  int32_t maxSamplerArraySize = 32;
  uint32_t structDepth = 0;
  int32_t loopDepth = 0;
  int32_t selectionDepth = 0;
  int32_t compoundDepth = 0;
  int32_t switchDepth = 0;
  // The seven grammar flag bytes.
  uint8_t typeKeywordSeen = 0;
  uint8_t insideParentheses = 0;
  uint8_t labelWithoutStatement = 0;
  uint8_t beforeFirstCase = 0;
  uint8_t returnSeen = 0;
  uint8_t endOfInputSeen = 0;
  uint8_t inInterfaceBlock = 0;
  locale_t cLocale = (locale_t)0;
  ResourceRecord resources;
  Preprocessor *preprocessor = nullptr;
  uint8_t uniformBlockMatrixLayout = 6;
  uint8_t uniformBlockPacking = 1;
  uint8_t bufferBlockMatrixLayout = 6;
  uint8_t bufferBlockPacking = 1;
  uint8_t defaultSamplerBinding = 0;
  uint8_t defaultImageBinding = 0;
  std::deque<SwitchEntry> switchStack;
  uint32_t resetValue = 0;
  uint8_t geometryInputPrimitive = 255;
  uint8_t geometryOutputPrimitive = 255;
  int32_t geometryMaxVertices = -1;
  int32_t geometryInvocations = -1;
  int32_t pendingMaxVertices = -1;
  int32_t currentStream = 0;
  int32_t pendingStream = 0;
  uint8_t resetFlag = 0;
  int32_t pendingInvocations = -1;
  uint16_t defaultXfbBuffer = 0;
  uint16_t pendingXfbBuffer = 0;
  int32_t maxTcsInputIndex = -1;
  int32_t tcsOutputVertices = -1;
  int32_t pendingVertices = -1;
  uint8_t tesPrimitiveMode = 255;
  uint8_t tesVertexSpacing = 255;
  uint8_t tesOrdering = 255;
  uint8_t tesPointMode = 0;
  int32_t localSizeX = -1;
  int32_t localSizeY = -1;
  int32_t localSizeZ = -1;
  int32_t pendingLocalSizeX = -1;
  int32_t pendingLocalSizeY = -1;
  int32_t pendingLocalSizeZ = -1;
  uint8_t usesFragCoord = 0;
  uint8_t fragCoordRedeclared = 0;
  uint8_t fragCoordOriginUpperLeft = 0;
  uint8_t fragCoordPixelCenterInteger = 0;
  uint8_t pendingOriginUpperLeft = 0;
  uint8_t pendingPixelCenterInteger = 0;
  uint8_t pendingFragCoordLayout = 0;
  uint8_t depthLayout = 0;
  uint8_t coverageLayout = 0;
  uint8_t usesPrecise = 0;
  uint8_t isBuiltinParse = 0;
  uint8_t earlyFragmentTests = 0;
  uint8_t interlockMode = 0;
  uint32_t interlockState = 0;
  uint8_t inMain = 0;
  uint8_t yuvOutput = 0;
  CompileRecord *compileRecord = nullptr;
  int32_t compileRecordId = 0;
  void *resetPointer = nullptr;
  uint32_t nextAtomicOffset[8] = {};
  std::map<uint32_t, std::vector<std::pair<int32_t, int32_t>>> atomicRanges;
  ImpliedExtensionMap impliedExtensions;
  uint16_t blendSupportMask = 0;
  XfbBufferLayouts *xfbLayouts = nullptr;
  uint8_t fragColorWritten = 0;
  uint8_t fragDataWritten = 0;
  uint8_t derivativeOrInvariantSeen = 0;
  uint8_t secondParseFlag = 0;

private:
  ParseContext() = default;
  ~ParseContext();

  void resetLayoutFields();
  void resetPerCompileState();
  bool startPreprocessor();
  TreeNode *makeBoolConstant(bool value, const SourceLocation &location);
  TreeNode *makeConstructor(const NodeValue &call);

  // Calls (FunctionCalls.cpp).
  FunctionSymbol *makeCallPlaceholder(const char *name, uint16_t op);
  TreeNode *makeFloatPlaceholder(const SourceLocation &location);
  TreeNode *makeLengthNode(TreeNode *operand, const SourceLocation &location);
  FunctionSymbol *checkBuiltinResult(const SourceLocation &location, const FunctionSymbol &call,
                                     FunctionSymbol *found, bool isBuiltin);
  bool isViableRanked(const FunctionSymbol &call, const FunctionSymbol &candidate);
  bool isSimpleMatch(const FunctionSymbol &call, const FunctionSymbol &candidate);
  TreeNode *makeBuiltinOperatorCall(const FunctionSymbol &function, TreeNode *arguments,
                                    const std::vector<TreeNode *> &list, const SourceLocation &location);
  TreeNode *makeWriteBackTemporary(const GlslType &parameterType, const SourceLocation &location);
  bool convertCallArguments(const FunctionSymbol &function, AggregateNode &callNode,
                            std::vector<TreeNode *> &writeBacks, const SourceLocation &location);
  TreeNode *makeUserFunctionCall(const FunctionSymbol &function, bool isBuiltin, TreeNode *arguments,
                                 const SourceLocation &location);
  void setNodePrecision(TypedNode &node, uint8_t precision);

  // Function definitions (FunctionDeclarations.cpp).
  /// Opens the body's scope with the parameters; the OpParameters aggregate.
  AggregateNode *beginFunctionBody(const SourceLocation &location, FunctionSymbol &function);
  void checkPrototypeConsistency(const SourceLocation &location, FunctionSymbol &function);
  uint8_t headerRedefinesBuiltin = 0;
  AggregateNode *functionParameters = nullptr;

  // Declarators (VariableDeclarations.cpp).
  bool checkInitializerQualifier(const SourceLocation &location, const char *name, const GlslType &type,
                                 const TreeNode *initializer);
  bool foldConstInitializer(const SourceLocation &location, VariableSymbol &variable, TreeNode *&initializer);
  void declareConstantArrayCompanion(const SourceLocation &location, const VariableSymbol &variable);
  bool resolveDeclaredArraySizes(const SourceLocation &location, GlslType &type, const TreeNode *initializer);
  uint8_t callPrecision = 0;

  // L-value checks (LValueChecks.cpp).
  const char *findReadOnlyReason(const GlslType &type);
  bool checkFragmentOutputWrite(const SourceLocation &location, const char *op, StorageQualifier storage);
  bool checkSymbolLValue(const SourceLocation &location, const char *op, const SymbolNode &symbol);
  bool checkIndexedLValue(const SourceLocation &location, const char *op, BinaryNode &node);
  void markParameterWritten(const TreeNode *node);

  // The dot operator's cases (FieldSelection.cpp).
  TreeNode *makeConstantIndexNode(uint16_t op, TreeNode *base, int32_t index, const GlslType &resultType,
                                  const SourceLocation &location);
  TreeNode *handleLengthMethod(TreeNode *base, const SourceLocation &location);
  TreeNode *handleSwizzle(TreeNode *base, const char *identifier, const SourceLocation &location);
  TreeNode *handleMatrixSelection(TreeNode *base, const char *identifier, const SourceLocation &location);
  TreeNode *handleMemberSelection(TreeNode *base, const char *identifier, const SourceLocation &location);

  // Identifier references (VariableReferences.cpp).
  bool isFunctionNameVisible(const char *name) const;
  Symbol *declareUndeclaredIdentifier(const SourceLocation &location, const char *name);
  TreeNode *makeBlockMemberReference(const BlockMemberSymbol &member, const SourceLocation &location);
  TreeNode *makeSamplePositionNode(const SourceLocation &location, const char *name);
  void checkVariableUse(const SourceLocation &location, const char *name, const VariableSymbol &variable);

  ScannerState *scannerState = nullptr;
};

/// The qualifier a parameter gets from its storage keyword: const is a
/// read-only in, out and inout stay, anything else is in.
StorageQualifier getParameterQualifier(uint8_t storageKeyword);

/// vsnprintf into \p buffer with a NUL in its last byte; the vsnprintf result.
int32_t formatBounded(char *buffer, size_t size, const char *format, ...);

} // namespace qa

#endif // QA_CORE_GLSL_FE_PARSECONTEXT_H
