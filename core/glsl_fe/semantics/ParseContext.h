//===- core/glsl_fe/semantics/ParseContext.h - The state of one stage compiler -===//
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
// The semantics/ folder: the parse context and its checks, the declaration
// actions, constructors, initializer lists, the token values the grammar
// hands over (Tokens.h) and the debug compile records. It uses base/,
// types/, preprocessor/, tree/ and builtins/; the built-ins it declares on
// demand are reached through OnDemandBuiltins, never the compile driver.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_FE_SEMANTICS_PARSECONTEXT_H
#define QA_CORE_GLSL_FE_SEMANTICS_PARSECONTEXT_H

#include "core/glsl_fe/base/InfoLog.h"
#include "core/glsl_fe/semantics/Tokens.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/types/CompileEnvironment.h"
#include "core/glsl_fe/types/ExtensionState.h"

#include <clocale>
#include <cstdint>
#include <deque>
#include <locale.h>
#include <map>
#include <string>
#include <vector>

namespace qa {

class AggregateNode;
class BinaryNode;
class BlockMemberSymbol;
class TypedNode;
class SymbolNode;
struct CompileRecord;
class FunctionSymbol;
class InitializerListNode;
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

/// The built-ins a parse context asks for while it parses. The stage
/// compiler set that owns the context implements it; a context without one
/// sees only the built-ins already declared.
class OnDemandBuiltins {
public:
  /// Declares the built-in records of \p name that apply to \p stage,
  /// \p version and \p profile; the variable symbol for an object name, else
  /// null.
  virtual VariableSymbol *declareBuiltinFunctionOnDemand(const char *name, int32_t stage, int32_t version,
                                                         uint32_t profile) = 0;
  /// Replaces \p storage by the storage code \p stage's built-ins give
  /// \p member of \p block (either may be null), when they give one.
  virtual void applyMemberStorage(uint32_t stage, const char *block, const char *member, uint8_t &storage) const = 0;

protected:
  ~OnDemandBuiltins() = default;
};

class ParseContext final : public BuilderChecks {
public:
  /// A heap object made with the non-throwing allocation; null when memory
  /// is short. Stage contexts pass the stage code, the stage's log, false
  /// and 32; the built-in context -1, the built-in log, true and 0.
  static ParseContext *construct(OnDemandBuiltins *compilerSet, SymbolTable *symbolTable, IntermediateBuilder *builder,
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
  /// The two halves of a parse around the parser's run (parseShaderStrings,
  /// Scanner.h). beginShaderParse refuses an empty list or a null string and
  /// sets the version the shader starts at; endShaderParse takes the
  /// parser's result and answers whether the shader parsed without errors.
  bool beginShaderParse(uint32_t count, const char *const *strings, int32_t versionCheckLevel);
  bool endShaderParse(int32_t parserResult);

  //===-- Services --------------------------------------------------------===//

  /// The symbol of \p name from the innermost level that has one, or null.
  Symbol *findSymbol(const char *name, bool *isBuiltin, bool *isCurrentLevel);
  bool isFeatureAvailable(int32_t desktopMinimum, int32_t esMinimum) override;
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
  /// Files \p variable's declaration in the compile record, when there is
  /// one, under its unique id.
  void fileDeclaration(const VariableSymbol &variable, const SourceLocation &location);
  /// Gives \p node the key under which \p variable's declaration is filed.
  static void noteDeclarationKey(SymbolNode &node, const VariableSymbol &variable);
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
  /// A member of a block without instance name: the block variable indexed
  /// by the member's number (OpIndexStruct), typed with the member type.
  TreeNode *makeAnonymousBlockMemberNode(const BlockMemberSymbol &member, const SourceLocation &location);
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
  bool checkValueRead(const SourceLocation &location, const char *op, const TreeNode *node) override;
  /// checkLValue, then notes a written parameter of the function being defined.
  bool checkLValueAndMark(const SourceLocation &location, const char *op, TreeNode *node);
  /// True when the indexed base is a buffer, in or shared variable.
  bool isMemoryVariable(const TreeNode *node) const;
  bool allowsArrayOperands(const TreeNode *left, const TreeNode *right) override;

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
  /// The constructor node of a checked constructor call over \p arguments
  /// (one node or an operator-less aggregate); folded when every operand is
  /// constant. Null when an argument cannot be converted.
  TreeNode *addConstructor(TreeNode *arguments, FunctionSymbol &constructor, const SourceLocation &location);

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

  //===-- Constant values of the declaration grammar (DeclarationActions.cpp) ===//

  /// An array size written in brackets: true (failed, \p size 1) unless the
  /// node is a positive constant int or uint.
  bool evaluateArraySize(const SourceLocation &location, const TreeNode *node, int32_t &size);
  /// The value of a layout word's constant expression, clamped to
  /// [minimum, maximum] (maximum -1: none) after an error.
  int32_t evaluateLayoutValue(const SourceLocation &location, const char *identifier, const TreeNode *node,
                              int32_t minimum, int32_t maximum);

  //===-- Declarations (interim set) -------------------------------------===//

  void setSpecifier(NodeValue &value, const TokenValue &token, BasicType basicType, uint8_t rows,
                    uint8_t columns);
  /// A new type from a type specifier, with the storage of the current
  /// scope; a structure's name gives a copy of the structure's members.
  GlslType *makeSpecifiedType(const TypeSpecifier &specifier);
  /// Declares one declarator; the initializer's assignment node, or null
  /// (none needed, or an error was reported).
  /// \p continuesList marks a declarator after the first of a declaration:
  /// a qualifier fault the first one reported is not reported again.
  TreeNode *declareVariable(const TokenValue &name, const TypeValue &type, TreeNode *initializer,
                            bool continuesList = false);
  /// Whether the first declarator of the current declaration reported a
  /// qualifier fault.
  uint8_t listQualifiersFailed = 0;
  /// A brace initializer list as the constructor of \p target over its
  /// elements (nested lists converted first); after an error, the list's
  /// first element.
  TreeNode *convertInitializerList(const GlslType &target, InitializerListNode &list);
  /// "invariant name;": marks an output or built-in variable invariant; its
  /// symbol node, or null after an error.
  TreeNode *handleInvariantRedeclaration(const TokenValue &name);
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
  /// "type name(": the return type's checks and the header's new function.
  void handleFunctionHeader(NodeValue &header, const TypeValue &returnType, const TokenValue &name);
  /// One parameter declarator (\p name and \p arraySizes may be null): its
  /// type, with the storage qualifier of its keyword and the parameter
  /// checks, and its name token go to \p parameter.
  void declareParameter(const SourceLocation &location, const TypeValue &typeSpecifier, const TokenValue *name,
                        const NodeValue *arraySizes, SemanticValue &parameter);
  /// The first parameter of a list: \p result becomes \p header with the
  /// parameter appended; a lone "(void)" adds nothing. False when memory is short.
  bool addFirstParameter(NodeValue &result, const NodeValue &header, const SemanticValue &parameter);
  /// A further parameter; a void one is reported ("cannot be an argument
  /// type except for '(void)'"), its type emptied and nothing added.
  bool addNextParameter(NodeValue &result, const NodeValue &header, SemanticValue &parameter,
                        const SourceLocation &location);
  TreeNode *handleFunctionPrototype(const NodeValue &prototype);
  /// Starts a definition; a subroutine implementation's header becomes its
  /// callable function here.
  void handleFunctionDefinitionStart(NodeValue &prototype);
  TreeNode *handleFunctionDefinition(const NodeValue &prototype, TreeNode *body);

  //===-- Qualifier merging and output layouts (QualifierMerging.cpp) -----===//

  /// Folds the new qualifier \p s into the accumulated record \p d; true
  /// when an error was reported.
  bool mergeTypeQualifiers(const SourceLocation &location, TypeQualifiers &d, const SourceLocation &sourceLocation,
                           const TypeQualifiers &s);
  /// Folds the layout fields of \p s into \p d; true when a field that may
  /// be given only once was repeated.
  bool mergeLayoutQualifiers(const SourceLocation &location, TypeQualifiers &d, const SourceLocation &sourceLocation,
                             const TypeQualifiers &s);
  /// The output-layout checks of one declared variable or block instance
  /// (\p symbol: the declared or redeclared symbol, or null); true when one failed.
  bool checkOutputDeclaration(const SourceLocation &location, GlslType &type, const TokenValue &name,
                              const VariableSymbol *symbol);
  /// Records the explicit xfb_offset of each output block member in the
  /// shader's layouts (capture names "Block.member" with \p prefixBlockName);
  /// the member count.
  uint32_t checkBlockMemberXfbOffsets(const GlslType &block, bool prefixBlockName);

  //===-- Declaration qualifier checks (QualifierChecks.cpp) -------------===//

  /// The qualifier checks of a declaration, return type or block member
  /// (\p block: the enclosing block, or null); true when one failed.
  bool checkDeclarationQualifiers(const SourceLocation &location, GlslType *type, const GlslType *block);
  bool checkVaryingType(const SourceLocation &location, const GlslType &type);
  bool checkParameterQualifiers(const SourceLocation &location, GlslType &type);
  /// True (passed) when a GLSL ES 1.00 invariant redeclaration is allowed.
  bool checkInvariantRedeclaration(const SourceLocation &location, const VariableSymbol &symbol,
                                   const GlslType &type);
  /// The qualifier of "invariant name": an invariant varying of the stage.
  void makeInvariantVaryingQualifier(SemanticValue &value, TreeNode *node);
  /// True (failed) when a precise redeclaration names no variable.
  bool checkPreciseRedeclaration(const TokenValue &name);
  void notePrecise(const SourceLocation &location);
  void makePreciseQualifier(QualifierValue &value, const SourceLocation &location);
  /// Clears the type's offset and applies the ES missing-precision rule.
  void checkTypePrecision(GlslType &type);
  /// True (passed) when a precision statement names an allowed type.
  bool checkPrecisionStatement(const SourceLocation &location, const TypeSpecifier &specifier);
  bool checkReservedIdentifier(const SourceLocation &location, const char *identifier);
  bool checkGlobalScope(const SourceLocation &location, const char *token);
  bool checkNotInStructOrBlock(const SourceLocation &location, const char *token);
  bool checkArrayQualifier(const SourceLocation &location, const GlslType &type);
  /// True (passed) when \p declared may redeclare the variable \p symbol;
  /// an unsized array takes the declared sizes.
  bool checkRedeclaration(const SourceLocation &location, const char *name, const GlslType &declared,
                          bool foundAmongBuiltins, Symbol *symbol);
  /// The symbol table's flag is set or it holds at most two levels.
  bool isGlobalScope() const;
  /// The innermost scope's default precision for \p basic.
  uint8_t getDefaultPrecision(BasicType basic) const;

  //===-- Arrays, opaque types and bindings (OpaqueTypes.cpp) ------------===//

  /// The binding limit of the type's kind for \p binding plus \p extraCount.
  bool checkBindingLimit(const SourceLocation &location, const GlslType &type, uint8_t binding, int64_t extraCount);
  bool checkArrayDeclaration(const SourceLocation &location, const char *name, const GlslType &type);
  bool checkImageDeclaration(const SourceLocation &location, GlslType &type);
  bool checkImageParameter(const SourceLocation &location, GlslType &type);
  bool checkAtomicParameter(const SourceLocation &location, GlslType &type);
  bool checkSamplerStorage(const SourceLocation &location, const GlslType &type, bool checkFragCoordLayout);
  bool checkSamplerInType(const SourceLocation &location, const GlslType &type, const char *message);
  bool checkEsOpaqueTypeExtension(const GlslType &type, const SourceLocation &location);
  /// The sampler binding limit, from the resource record.
  int32_t getMaxCombinedTextureImageUnits() const;

  //===-- Qualifier application, blocks and structures -------------------===//

  /// Writes \p qualifier into \p type (storage code, layouts, block
  /// defaults and member rules); \p type.
  GlslType *applyQualifier(const SourceLocation &location, const QualifierValue &qualifier, GlslType *type);
  /// A new block type of \p members named by \p name, with \p qualifier applied.
  GlslType *declareBlockType(const QualifierValue &qualifier, const TokenValue &name, TypeList *members);
  void propagateBlockQualifiers(const SourceLocation &location, GlslType &block, uint32_t depth);
  /// Numbers member locations from the type's location on; the next free
  /// location goes to \p runningOut when given.
  void assignMemberLocations(GlslType &type, uint32_t depth, int32_t *runningOut);
  bool checkBlockOffsets(GlslType &block, const SourceLocation &location);
  /// "location specified inside structure:" when a member type has a location.
  void reportStructMemberLocation(const GlslType *type, const char *memberName);
  /// Appends a member (its canonical copy), reporting a duplicate name.
  bool appendMember(const SourceLocation &location, GlslType &aggregate, GlslType *member, bool isBlockBody);
  /// Joins the members of one member declaration to a block body's list.
  void appendBlockMembers(TypeValue &list, const TypeValue &members);
  /// Joins the members of one member declaration to a structure body's list.
  void addStructMembers(TypeValue &list, const TypeValue &members);
  /// True (failed) when a member declarator is unsized where that is refused.
  bool checkMemberDeclaratorSize(const SourceLocation &location, const GlslType &member);
  /// Finishes a structure: enters its name (\p nameIsKnown: the name was a
  /// type name of the innermost scope, which the new structure replaces).
  void declareStruct(const SourceLocation &location, GlslType &structure, const TokenValue *name, bool nameIsKnown);
  /// Declares a block type: with \p instance its instance name (with sizes),
  /// without one every member as a name of its own.
  void declareInterfaceBlock(GlslType *block, const TokenValue &blockName, const TokenValue *instance,
                             const ArraySizeList *instanceSizes);
  bool declareBlockMembers(const SourceLocation &location, VariableSymbol &block);

  //===-- Array sizes, indexing and length (ArrayIndexing.cpp) -------------===//

  /// A node that reads a constant array through a variable: its "_hc;"
  /// companion when \p baseName names one, else a fresh temporary assigned
  /// the array (the assignment is the node).
  TreeNode *copyConstantArrayToVariable(const SourceLocation &location, const char *baseName,
                                        const GlslType &baseType, TreeNode *base);
  /// The value of "operand.length()" for the length call record \p call.
  TreeNode *handleLengthMethod(const NodeValue &call);
  /// A length the linker fills in: OpArrayLength without operands, named
  /// after the array.
  TreeNode *makeRuntimeLengthNode(TreeNode *operand, const SourceLocation &location);
  /// "type[sizes]": the array type in \p out; the outer size, 0 when unsized.
  int32_t addArrayTypeSpecifier(TypeValue &out, const TypeSpecifier &specifier, const NodeValue &sizes);

  //===-- Stage layouts and built-in rules (StageLayouts.cpp) -------------===//

  /// A declaration that is only a qualifier ("layout(triangles) in;").
  void handleGlobalLayout(const SourceLocation &location, QualifierValue &qualifier);
  /// A declaration with a type and no declarator; the declaration gets no node.
  void handleQualifierOnlyDeclaration(NodeValue &declaration, const TypeValue &type);
  /// The value of gl_WorkGroupSize for this compile: a new array in the
  /// current (the compile's) pool holding the local sizes, so the built-in
  /// symbol that every compile shares is never written. False (and \p values
  /// null) before any local size was declared.
  bool setWorkGroupSizeConstant(const SourceLocation &location, const VariableSymbol &symbol,
                                ConstantUnion *&values);
  /// True (failed) when a gl_FragCoord redeclaration, or a fragment-coordinate
  /// layout on another name, breaks the rules; records the layout.
  bool checkFragCoordRedeclaration(const GlslType &type, const TokenValue &name);
  /// The qualifier of a blend_support layout word (\p bit of the mask).
  void makeBlendSupportQualifier(QualifierValue &qualifier, const SourceLocation &location, uint16_t bit);
  /// True (failed) when a constant index of gl_TexCoord or gl_ClipDistance
  /// reaches its limit constant.
  bool checkBuiltinArrayIndex(TreeNode *node, int32_t index, const SourceLocation &location);
  /// The argument and placement rules of some built-ins (interpolation
  /// functions, readAtFragmentSampleZAREL, the interlock pair); \p arguments
  /// is the call's argument node. True when the call passes.
  bool checkBuiltinCall(const SourceLocation &location, const FunctionSymbol &function, TreeNode *arguments);
  /// True when a tessellation control output array size agrees with the
  /// layout's vertices.
  bool checkOutputArraySize(const SourceLocation &location, int32_t size);
  /// True (failed) when a per-vertex varying of this stage is not an array.
  bool checkVaryingArrayness(const SourceLocation &location, const TokenValue &name, const GlslType &type);

  //===-- Transform feedback (XfbDeclarationChecks.cpp) --------------------===//

  /// Creates the shader's record with four buffers when there is none; the
  /// record (null when memory is short).
  XfbBufferLayouts *createXfbLayouts();
  XfbBufferLayouts *getXfbLayouts() const { return xfbLayouts; }
  /// Frees the record the context still holds.
  void destroyXfbLayouts();
  /// The xfb rules of an output variable: 0 after a failure, else the
  /// accepted xfb_offset or another non-zero value.
  int32_t checkVariableXfb(const SourceLocation &location, VariableSymbol &variable);
  /// The xfb rules of one member of block \p block (run for each member in
  /// order by the block's qualifier checks).
  void checkBlockMemberXfb(const SourceLocation &location, const GlslType &block, GlslType &member);
  /// Gives the members of an output block with an xfb_offset their offsets;
  /// the block's start offset, or 0.
  int32_t assignBlockXfbOffsets(GlslType &block, const SourceLocation &location);

  //===-- Subroutines (Subroutines.cpp) ------------------------------------===//

  /// "subroutine T name(" (\p typeList null: a subroutine type) or
  /// "subroutine(A, B) T name(" (an implementation of the listed types).
  void handleSubroutineHeader(NodeValue &header, const SourceLocation &location, PoolVector<Symbol *> *typeList,
                              const TypeValue &returnType, const TokenValue &name);
  /// Starts (\p list null) or extends a subroutine type list with the symbol
  /// of a TYPE_NAME; the list.
  PoolVector<Symbol *> *appendCanonicalType(PoolVector<Symbol *> *list, Symbol *symbol);
  /// The subroutine part of a prototype: the signature, return type and
  /// parameter qualifiers against the implemented type. True when
  /// \p function belongs to a subroutine header (it is then never entered in
  /// the symbol table).
  bool handleSubroutinePrototype(const SourceLocation &location, FunctionSymbol &function);
  /// The subroutine part of a definition's start: true when the header is a
  /// subroutine implementation, whose function the header then becomes the
  /// callable wrapper target W (its body scope open).
  bool beginSubroutineDefinition(NodeValue &header);
  /// The signature of a subroutine variable or subroutine array element, or null.
  FunctionSymbol *getSubroutineSignature(const TreeNode *callee) const;
  /// The callee of a call through a subroutine variable or an element of a
  /// subroutine array: a nameless placeholder with the callee node. False
  /// when \p callee is no such expression.
  bool classifySubroutineCallee(NodeValue &call, TreeNode *callee);
  /// The call through a subroutine variable (a call whose placeholder is
  /// nameless and has a callee node).
  TreeNode *makeSubroutineCall(const NodeValue &call);
  /// The wrapper definition waiting to be appended to the translation unit.
  TreeNode *takePendingSubroutineWrapper();

  //===-- Accessors -------------------------------------------------------===//

  IntermediateBuilder *getBuilder() const { return builder; }
  SymbolTable *getSymbolTable() const { return symbolTable; }
  Diagnostics &getDiagnostics() override { return diagnostics; }
  InfoLog *getDiagnosticLog() const { return diagnosticLog; }
  ExtensionState &getExtensionState() override { return extensionState; }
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
  OnDemandBuiltins *compilerSet = nullptr;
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
  /// The subroutine wrapper definition the translation unit appends next.
  TreeNode *pendingSubroutineWrapper = nullptr;
  /// The signature of each subroutine type of this compile, by type name.
  std::map<std::string, FunctionSymbol *> subroutineSignatures;
  uint8_t fragColorWritten = 0;
  uint8_t fragDataWritten = 0;
  uint8_t derivativeOrInvariantSeen = 0;
  uint8_t secondParseFlag = 0;

private:
  ParseContext() = default;
  ~ParseContext();

  // Indexing (ArrayIndexing.cpp).
  bool checkIndexAvailability(const SourceLocation &location, const TreeNode *base, const GlslType &type,
                              bool constantIndex, int32_t value);
  TreeNode *foldConstantIndex(const SourceLocation &location, TreeNode *base, const GlslType &type, int32_t value);
  bool checkVariableIndexOfUnsized(const SourceLocation &location, const TreeNode *base, const GlslType &type);
  void checkConstantIndexRange(const SourceLocation &location, TreeNode *base, const GlslType &type, int32_t value);
  GlslType *makeIndexResultType(const GlslType &type, bool constantResult, bool baseCopied);
  TreeNode *makeConstantInt(int32_t value, const SourceLocation &location);
  TreeNode *lengthOfPerVertexArray(TreeNode *operand, const GlslType &type, const SourceLocation &location);

  // Qualifier merging (QualifierMerging.cpp).
  template <typename Field>
  bool mergeLayoutField(Field &destination, Field source, Field defaultValue, const SourceLocation &location,
                        const char *name, bool layoutMode);
  bool usesQualifierOrderRules();
  bool checkQualifierOrder(const SourceLocation &location, const TypeQualifiers &d, const TypeQualifiers &s);
  bool mergeStorageKeyword(const SourceLocation &location, TypeQualifiers &d, const TypeQualifiers &s);

  // Declaration checks (QualifierChecks.cpp, OpaqueTypes.cpp).
  bool checkDeclarationPrecision(const SourceLocation &location, GlslType &type);
  bool checkStructMemberRules(const SourceLocation &location, const GlslType &type, bool isOutput,
                              const char *message);
  bool checkLocationQualifiers(const SourceLocation &location, const GlslType &type);
  bool checkBlockLayoutUse(const SourceLocation &location, const GlslType &type, const GlslType *block);
  bool checkStd430Use(const SourceLocation &location, const GlslType &type, const GlslType *block);
  bool checkOffsetAndAlignUse(const SourceLocation &location, GlslType &type, const GlslType *block);
  bool checkLocalScopeQualifiers(const SourceLocation &location, const GlslType &type);
  bool checkPatchQualifier(const SourceLocation &location, const GlslType &type);
  bool checkBlockMembers(const SourceLocation &location, GlslType &type);
  bool checkIntegerInterpolation(const SourceLocation &location, const GlslType &type);
  bool checkComponentQualifier(const SourceLocation &location, const GlslType &type, bool failedSoFar);
  bool checkBindlessLayout(const SourceLocation &location, const GlslType &type);
  bool checkImageBasics(const SourceLocation &location, GlslType &type);
  bool checkImageFormatClass(const SourceLocation &location, GlslType &type);
  bool checkParameterStorage(const SourceLocation &location, GlslType &type);
  bool isNonUniformSampler(const GlslType &type);

  // Qualifier application and blocks (QualifierApplication.cpp, BlockDeclarations.cpp).
  void applyBlockDefaults(const SourceLocation &location, GlslType &block);
  void checkPartialMemberLocations(const SourceLocation &location, const GlslType &block);
  void assignMemberLocationsFrom(GlslType &type, uint32_t depth, int64_t &running);
  const GlslType *findOverlappingMember(const GlslType &block);
  VariableSymbol *enterBlockSymbol(const TokenValue &blockName, const GlslType &block);
  bool checkInstanceQualifiers(const SourceLocation &location, VariableSymbol &symbol, const char *instanceName);
  bool checkInstanceArray(const SourceLocation &location, VariableSymbol &symbol, const char *instanceName,
                          PoolVector<int32_t> *&sizes);
  void enterInstanceName(const SourceLocation &location, VariableSymbol &symbol, const TokenValue &instance);
  void declareAnonymousBlock(const SourceLocation &location, VariableSymbol &symbol);

  void resetLayoutFields();
  void resetPerCompileState();
  bool startPreprocessor();
  TreeNode *makeBoolConstant(bool value, const SourceLocation &location);
  /// One constructor argument converted by the constructor's kind.
  TreeNode *convertSingleConstructorArgument(TreeNode *argument, FunctionSymbol &constructor,
                                             const GlslType &element, const SourceLocation &location);

  // Calls (FunctionCalls.cpp).
  FunctionSymbol *makeCallPlaceholder(const char *name, uint16_t op);
  TreeNode *makeFloatPlaceholder(const SourceLocation &location);
  /// The argument rules of the memory, image and gather built-ins.
  void checkBuiltinNameRules(const SourceLocation &location, const FunctionSymbol &function, TreeNode *arguments);
  /// A constructor call: checked, then built; an empty constructor
  /// aggregate of the constructed type after an error.
  TreeNode *handleConstructorCall(const NodeValue &call);
  TreeNode *makeEmptyConstructor(const FunctionSymbol &constructor, const SourceLocation &location);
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
  /// "built-in redefinition is not allowed" when the header redefines one.
  void reportBuiltinRedefinition(const SourceLocation &location, const FunctionSymbol &function);
  uint8_t headerRedefinesBuiltin = 0;
  AggregateNode *functionParameters = nullptr;

  // Declarators (VariableDeclarations.cpp).
  bool checkInitializerQualifier(const SourceLocation &location, const char *name, const GlslType &type,
                                 const TreeNode *initializer);
  bool foldConstInitializer(const SourceLocation &location, VariableSymbol &variable, TreeNode *&initializer);
  void declareConstantArrayCompanion(const SourceLocation &location, const VariableSymbol &variable);
  bool resolveDeclaredArraySizes(const SourceLocation &location, GlslType &type, const TreeNode *initializer);
  Symbol *findInInnermostLevel(const char *name) const;
  /// The tessellation input size rule and the per-vertex sizing of an
  /// array declaration; true (failed) after an error.
  bool sizeStageArray(const SourceLocation &location, GlslType &type);
  /// True when the innermost level holds a function named \p name.
  bool isFunctionNameInInnermostLevel(const char *name) const;
  /// True (after the error) when a brace list of \p count elements cannot
  /// initialize \p target.
  bool checkInitializerListCount(const GlslType &target, uint32_t count, const SourceLocation &location);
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
  TreeNode *makeSamplePositionNode(const SourceLocation &location, const char *name);
  void checkVariableUse(const SourceLocation &location, const char *name, const VariableSymbol &variable);

  ScannerState *scannerState = nullptr;
};

/// vsnprintf into \p buffer with a NUL in its last byte; the vsnprintf result.
int32_t formatBounded(char *buffer, size_t size, const char *format, ...);

} // namespace qa

#endif // QA_CORE_GLSL_FE_SEMANTICS_PARSECONTEXT_H
