//===- core/glsl_fe/semantics/DeclarationActions.cpp - Declaration grammar actions -===//

#include "core/glsl_fe/semantics/DeclarationActions.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/DeclarationChecks.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/ImageFormats.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <cstring>

namespace qa {

namespace {

// Turns the words of GLSL declarations into qualifier records, types and structure members while a
// shader is parsed. Each qualifier word starts from a blank QualifierValue, sets the fields it
// stands for and is checked against stage, version, extension and scope through the ParseContext.
// Layout words that concern the shader as a whole are stored in fields of the context, instead of
// or as well as in the record. Qualifiers and array sizes go onto a copy of a type, and a
// structure is built by begin, one add for each member, then finish. Errors are reported and the
// parse goes on with a substitute value.
static const char kFragmentOnly[] = " supported in fragment shaders only ";

/// The highest binding a record can hold: 255 marks "no binding".
constexpr int32_t kMaxBinding = 254;

// One row gives the name used in error messages and the inclusive limits that evaluateLayoutValue
// enforces for a layout word with a value.
struct ValueRange {
  const char *identifier;
  int32_t minimum;
  int32_t maximum; ///< -1 = none
};

// makeLayoutValue indexes this table with the LayoutValueWord itself, so the rows must stay in the
// order of that enumeration. A new word needs its row at the matching position, or later words
// would be checked against the wrong limits and reported under the wrong name.
constexpr ValueRange kValueRanges[] = {
    {"location", 0, -1},      {"index", 0, -1},        {"component", 0, 4},     {"binding", 0, kMaxBinding},
    {"offset", 0, -1},        {"set", 0, -1},          {"align", 0, -1},        {"stream", 0, -1},
    {"max_vertices", 0, 256}, {"invocations", 1, -1},  {"vertices", 0, -1},     {"local_size_x", 0, -1},
    {"local_size_y", 0, -1},  {"local_size_z", 0, -1}, {"xfb_buffer", 0, 3},    {"xfb_stride", 0, 512},
    {"xfb_offset", 0, 508},
};

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, while 12 & 11 is 8.
// The test for a positive value comes first because 0 would otherwise pass.
bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

/// Reports a layout word used outside its stage; true when it is.
bool rejectStage(ParseContext &context, const SourceLocation &location, bool allowed, const char *reason,
                 const char *token) {
  if (allowed)
    return false;
  // This only reports. Each caller decides what a refused word still does: some store the value
  // anyway, while those that set state for the whole shader mostly skip it.
  context.getDiagnostics().error(location, reason, token, "");
  return true;
}

// May return null when the pool is short, so callers test the result before filling it in.
TypeNameInfo *makeNameInfo() {
  TypeNameInfo *info = poolNew<TypeNameInfo>();
  return info;
}

} // namespace

//===-- Constant values ---------------------------------------------------===//

namespace {

/// The constant int or uint scalar a node holds, or null.
const ConstantNode *getIntegerScalarConstant(const TreeNode *node) {
  // A null node, a node that is not a constant and a constant without a type all end in the null
  // return below, so callers need a single test.
  const ConstantNode *constant = node ? node->getAsConstant() : nullptr;
  const GlslType *type = constant ? constant->type : nullptr;
  // Arrays, vectors, floats and bools are refused, which is what allows callers to read
  // values[0].value.i without further checks.
  if (!type || type->isArray() || !type->isScalar() ||
      (type->basicType != BasicType::Int && type->basicType != BasicType::Uint))
    return nullptr;
  return constant;
}

} // namespace

// Returns true when an error was reported. The size is then 1, so the declaration continues with a
// valid dimension and later code does not meet zero or a negative size from an expression. For
// example, a constant 0 is reported and becomes 1.
bool ParseContext::evaluateArraySize(const SourceLocation &location, const TreeNode *node, int32_t &size) {
  const ConstantNode *constant = getIntegerScalarConstant(node);
  if (!constant) {
    diagnostics.error(location, "array size must be a constant positive integer expression", "", "");
    size = 1;
    return true;
  }
  // A uint above 2147483647 reads as negative here, and is refused with them.
  size = constant->values[0].value.i;
  if (size > 0)
    return false;
  diagnostics.error(location, "array size must be a positive integer", "", "");
  size = 1;
  return true;
}

// The result is the value after it has been forced into the range: with a maximum of 256, a value
// of 300 is reported and 256 is returned. A negative maximum means there is no upper limit. A
// missing or non-constant expression returns 0, even for a word whose minimum is higher.
int32_t ParseContext::evaluateLayoutValue(const SourceLocation &location, const char *identifier, const TreeNode *node,
                                          int32_t minimum, int32_t maximum) {
  static constexpr uint8_t kEnhancedLayouts[] = {uint8_t(GlslExtension::Ext_GL_ARB_enhanced_layouts), kExtensionListEnd};
  const ConstantNode *constant = getIntegerScalarConstant(node);
  if (!constant) {
    diagnostics.error(location, "layout qualifier-id value must be a compile-time constant scalar integer", identifier,
                      "");
    return 0;
  }
  // The bits are read as signed for uint constants too, so a uint above 2147483647 turns negative
  // and fails any minimum of zero or more.
  int32_t value = constant->values[0].value.i;
  if (value < minimum) {
    diagnostics.error(location, "layout qualifier-id value cannot be less than", identifier, "%d", minimum);
    value = minimum;
  } else if (maximum >= 0 && value > maximum) {
    diagnostics.error(location, "layout qualifier-id value cannot be greater than", identifier, "%d", maximum);
    value = maximum;
  }
  // A constant that was computed rather than written as a literal keeps its value here; only the
  // report depends on version and extensions. An answer of 1 gives a warning, 2 gives an error,
  // and any other answer stays silent.
  if (!constant->isSourceLiteral) {
    static const char kReason[] = "layout qualifier-id value must be a literal, not an expression";
    int32_t available = extensionState.checkVersionOrExtensions(kGlsl440, kGlslNever, kEnhancedLayouts);
    if (available == 1)
      diagnostics.warning(location, kReason, identifier, "");
    else if (available == 2)
      diagnostics.error(location, kReason, identifier, "");
  }
  return value;
}

//===-- Qualifier records -------------------------------------------------===//

void beginQualifier(QualifierValue &value, const SourceLocation &location) {
  // The whole record is replaced, so no field from an earlier use of the same value survives. Each
  // make function must therefore call this before it sets its own fields.
  value.qualifiers = TypeQualifiers();
  value.location = location;
}

namespace {

/// What a storage word sets and checks. A stage of -1 is allowed in every
/// stage; a null token skips that check.
struct StorageWordRule {
  StorageKeyword keyword;
  AuxiliaryQualifier auxiliary;
  // When this is not negative, the reason and token below must both be set, because they are
  // passed on to the error report.
  int32_t onlyStage;
  const char *stageReason;
  const char *stageToken;
  bool versionWindow;      ///< the attribute/varying version window applies
  bool needsMultiRate;     ///< GL_ZAREL_multi_rate_fragment_shader is required
  // The token doubles as the switch for the check and as the word named in the report.
  const char *globalToken; ///< the word must be at global scope
  const char *notInStructOrBlockToken;
};

// Indexed by StorageWord, so the rows follow the order of that enumeration. Rows with the same
// keyword are still different words: the two Uniform rows differ in the name they report, and the
// In rows differ in stage, version and scope checks.
constexpr StorageWordRule kStorageWordRules[] = {
    {StorageKeyword::Const, AuxiliaryQualifier::None, -1, nullptr, nullptr, false, false, nullptr, nullptr},
    {StorageKeyword::In, AuxiliaryQualifier::None, kVertexStage, " supported in vertex shaders only ", "attribute",
     true, false, "attribute", "attribute"},
    {StorageKeyword::Uniform, AuxiliaryQualifier::None, -1, nullptr, nullptr, false, false, "subroutine uniform",
     nullptr},
    {StorageKeyword::Uniform, AuxiliaryQualifier::None, -1, nullptr, nullptr, false, false, "uniform", nullptr},
    {StorageKeyword::Buffer, AuxiliaryQualifier::None, -1, nullptr, nullptr, false, false, "buffer", nullptr},
    {StorageKeyword::Shared, AuxiliaryQualifier::None, kComputeStage, " supported in compute shaders only ",
     "shared", false, false, "shared", nullptr},
    {StorageKeyword::Intermediate, AuxiliaryQualifier::None, kFragmentStage, kFragmentOnly, "intermediate", false,
     true, "intermediate", nullptr},
    {StorageKeyword::In, AuxiliaryQualifier::None, -1, nullptr, nullptr, false, false, nullptr, nullptr},
    {StorageKeyword::Out, AuxiliaryQualifier::None, -1, nullptr, nullptr, false, false, nullptr, nullptr},
    {StorageKeyword::InOut, AuxiliaryQualifier::None, -1, nullptr, nullptr, false, false, nullptr, nullptr},
    {StorageKeyword::In, AuxiliaryQualifier::None, -1, nullptr, nullptr, true, false, "varying", "varying"},
    {StorageKeyword::Out, AuxiliaryQualifier::None, kFragmentStage, kFragmentOnly, "varying out", false, false,
     nullptr, nullptr},
    {StorageKeyword::None, AuxiliaryQualifier::Centroid, -1, nullptr, nullptr, false, false, nullptr, nullptr},
    {StorageKeyword::None, AuxiliaryQualifier::Sample, -1, nullptr, nullptr, false, false, nullptr, nullptr},
    {StorageKeyword::None, AuxiliaryQualifier::Patch, -1, nullptr, nullptr, false, false, nullptr, nullptr},
    {StorageKeyword::None, AuxiliaryQualifier::Fragment, kFragmentStage, kFragmentOnly, "fragment", false, true,
     "fragment", nullptr},
};
// This catches a missing or extra row but not two rows in the wrong order. It also relies on
// Fragment staying the last storage word.
static_assert(sizeof kStorageWordRules / sizeof kStorageWordRules[0] == uint32_t(StorageWord::Fragment) + 1,
              "one rule per storage word");

/// "attribute" and "varying": from GLSL 1.10 (deprecated from 1.30) and in
/// ES 1.00 only.
void checkVaryingVersionWindow(ParseContext &context, const SourceLocation &location, const char *token) {
  static constexpr uint8_t kNoExtensions[] = {kExtensionListEnd};
  ExtensionState &state = context.getExtensionState();
  // Only an answer of 2 is reported here; any other lets the word pass without a message from this
  // function.
  if (state.checkTokenAvailability(kGlsl110, kGlsl130, kGlslNever, kGlslEs100, kGlslEs300, kNoExtensions) != 2)
    return;
  context.getDiagnostics().error(location, "not available in current GLSL version", token, "%d",
                                 getGlslVersionNumber(state.getVersionIndex()));
}

} // namespace

// The record is filled before any check runs, and the checks only report. A word used in the wrong
// place thus still yields a complete qualifier, and one word can cause several reports, for
// example for both its stage and its scope.
void makeStorageWord(ParseContext &context, QualifierValue &value, const TokenValue &token, StorageWord word) {
  const StorageWordRule &rule = kStorageWordRules[uint32_t(word)];
  const SourceLocation &at = token.location;
  beginQualifier(value, at);
  TypeQualifiers &q = value.qualifiers;
  q.storageKeyword = uint8_t(rule.keyword);
  q.auxiliary = uint8_t(rule.auxiliary);
  // The keyword is the same as for a plain uniform, so this flag is what tells the two apart
  // afterwards.
  if (word == StorageWord::SubroutineUniform)
    q.isSubroutineUniform = 1;
  // The table gives varying as In, which suits a stage that reads it. In a vertex shader, or in
  // geometry shader 4 mode, the same word declares something written, so the keyword is switched
  // to Out.
  if (word == StorageWord::Varying && (context.getStage() == kVertexStage || context.isGeometryShader4Mode()))
    q.storageKeyword = uint8_t(StorageKeyword::Out);
  // A negative stage in the rule admits every stage. The word for "varying out" is a fragment
  // shader word by its row, with geometry shader 4 mode as the one extra case.
  bool stageAllowed = rule.onlyStage < 0 || context.getStage() == rule.onlyStage ||
                      (word == StorageWord::VaryingOut && context.isGeometryShader4Mode());
  if (!stageAllowed)
    context.getDiagnostics().error(at, rule.stageReason, rule.stageToken, "");
  // Only the attribute and varying rows set this flag, so the choice between two names is enough.
  // Setting it on another row would report that word as "varying".
  if (rule.versionWindow)
    checkVaryingVersionWindow(context, at, word == StorageWord::Attribute ? "attribute" : "varying");
  // Patch is checked for its language version only; its table row has no stage limit.
  if (word == StorageWord::Patch && !context.isFeatureAvailable(kGlsl150, kGlslEs300))
    context.getDiagnostics().error(at, "not available in current GLSL version", "patch", "");
  if (rule.needsMultiRate)
    context.requireExtension(at, uint32_t(GlslExtension::Ext_GL_ZAREL_multi_rate_fragment_shader));
  if (rule.globalToken)
    context.checkGlobalScope(at, rule.globalToken);
  if (rule.notInStructOrBlockToken)
    context.checkNotInStructOrBlock(at, rule.notInStructOrBlockToken);
}

void makeInterpolationQualifier(QualifierValue &value, const TokenValue &token, Interpolation interpolation) {
  beginQualifier(value, token.location);
  value.qualifiers.interpolation = uint8_t(interpolation);
}

void makeInvariantQualifier(QualifierValue &value, const TokenValue &token) {
  beginQualifier(value, token.location);
  value.qualifiers.invariant = 1;
}

void makeMemoryQualifier(QualifierValue &value, const TokenValue &token, uint8_t bit) {
  beginQualifier(value, token.location);
  // The record carries just the one bit passed in, and its other fields keep their defaults.
  value.qualifiers.memoryQualifiers = bit;
}

void makePrecisionQualifier(QualifierValue &value, const SourceLocation &location, uint8_t precision) {
  beginQualifier(value, location);
  value.qualifiers.precision = precision;
}

//===-- Layout words ------------------------------------------------------===//

void makeImageFormatLayout(QualifierValue &value, const TokenValue &token, const char *word) {
  beginQualifier(value, token.location);
  value.qualifiers.imageFormat = uint8_t(findImageFormatCode(word));
}

namespace {

/// A layout word that only one stage accepts and that sets one field.
struct StageLayoutWord {
  LayoutWord word;
  int32_t stage;
  const char *reason;
  const char *token;
  // A pointer to a member lets each row name the field it writes, so one assignment in
  // makeLayoutWord serves primitive type, tessellation mode, spacing, ordering and point mode
  // alike.
  uint8_t TypeQualifiers::*field;
  uint8_t value;
};

const char kGeometryOnly[] = " supported in geometry shaders only ";
const char kEvaluationOnly[] = "supported in tessellation evaluation shader only ";

// Rows are found by searching for the word, so their order is free. The word "triangles" is not
// here because two stages accept it and each stores it in a different field; makeLayoutWord
// handles it in its switch.
constexpr StageLayoutWord kStageLayoutWords[] = {
    {LayoutWord::Points, kGeometryStage, kGeometryOnly, "layout (points)", &TypeQualifiers::primitiveType, 0},
    {LayoutWord::Lines, kGeometryStage, kGeometryOnly, "layout (lines)", &TypeQualifiers::primitiveType, 1},
    {LayoutWord::LinesAdjacency, kGeometryStage, kGeometryOnly, "layout (lines_adjacency)", &TypeQualifiers::primitiveType, 10},
    {LayoutWord::TrianglesAdjacency, kGeometryStage, kGeometryOnly, "layout (triangles adjacency)", &TypeQualifiers::primitiveType, 12},
    {LayoutWord::LineStrip, kGeometryStage, kGeometryOnly, "layout (line_strip)", &TypeQualifiers::primitiveType, 3},
    {LayoutWord::TriangleStrip, kGeometryStage, kGeometryOnly, "layout (triangle_strip)", &TypeQualifiers::primitiveType, 5},
    {LayoutWord::Quads, kTessEvaluationStage, kEvaluationOnly, "quads", &TypeQualifiers::tessPrimitiveMode, 1},
    {LayoutWord::Isolines, kTessEvaluationStage, kEvaluationOnly, "isolines", &TypeQualifiers::tessPrimitiveMode, 2},
    {LayoutWord::EqualSpacing, kTessEvaluationStage, kEvaluationOnly, "equal_spacing", &TypeQualifiers::vertexSpacing, 0},
    {LayoutWord::FractionalEvenSpacing, kTessEvaluationStage, kEvaluationOnly, "frac_even_spacing", &TypeQualifiers::vertexSpacing, 1},
    {LayoutWord::FractionalOddSpacing, kTessEvaluationStage, kEvaluationOnly, "frac_odd_spacing", &TypeQualifiers::vertexSpacing, 2},
    {LayoutWord::Cw, kTessEvaluationStage, kEvaluationOnly, "cw", &TypeQualifiers::vertexOrdering, 0},
    {LayoutWord::Ccw, kTessEvaluationStage, kEvaluationOnly, "ccw", &TypeQualifiers::vertexOrdering, 1},
    {LayoutWord::PointMode, kTessEvaluationStage, kEvaluationOnly, "point_mode", &TypeQualifiers::pointMode, 1},
};

// Null is the normal answer for words that need more than one stage and one field, and it sends
// makeLayoutWord on to its switch.
const StageLayoutWord *findStageLayoutWord(LayoutWord word) {
  for (const StageLayoutWord &row : kStageLayoutWords)
    if (row.word == word)
      return &row;
  return nullptr;
}

} // namespace

// Words are handled in two steps: those that match a row of kStageLayoutWords are finished at
// once, and the rest go through the switch. Some words change only the record, some only the
// context, and the depth words change both.
void makeLayoutWord(ParseContext &context, QualifierValue &value, const TokenValue &token, LayoutWord word) {
  beginQualifier(value, token.location);
  TypeQualifiers &q = value.qualifiers;
  const SourceLocation &at = token.location;
  int32_t stage = context.getStage();
  bool fragment = stage == kFragmentStage;
  bool geometry = stage == kGeometryStage;
  bool evaluation = stage == kTessEvaluationStage;
  if (const StageLayoutWord *row = findStageLayoutWord(word)) {
    // The result is ignored, so the field is set even after a stage error.
    rejectStage(context, at, stage == row->stage, row->reason, row->token);
    q.*row->field = row->value;
    return;
  }
  switch (word) {
  case LayoutWord::Std140: q.memoryLayout = uint8_t(LayoutValue::Std140); break;
  case LayoutWord::Shared: q.memoryLayout = uint8_t(LayoutValue::Shared); break;
  case LayoutWord::Packed: q.memoryLayout = uint8_t(LayoutValue::Packed); break;
  case LayoutWord::Std430: q.memoryLayout = uint8_t(LayoutValue::Std430); break;
  case LayoutWord::RowMajor: q.matrixLayout = uint8_t(LayoutValue::RowMajor); break;
  case LayoutWord::ColumnMajor: q.matrixLayout = uint8_t(LayoutValue::ColumnMajor); break;
  case LayoutWord::OriginUpperLeft:
    // The stage is tested first, so a word in the wrong stage gives one report and the extension
    // is not asked for as well. The context changes only when both calls return false.
    if (!rejectStage(context, at, fragment, kFragmentOnly, "layout (origin_upper_left) in") &&
        !context.requireExtension(at, uint32_t(GlslExtension::Ext_GL_ARB_fragment_coord_conventions))) {
      context.pendingOriginUpperLeft = 1;
      context.pendingFragCoordLayout = 1;
    }
    break;
  case LayoutWord::PixelCenterInteger:
    if (!rejectStage(context, at, fragment, kFragmentOnly, "layout (pixel_center_integer) in") &&
        !context.requireExtension(at, uint32_t(GlslExtension::Ext_GL_ARB_fragment_coord_conventions))) {
      context.pendingPixelCenterInteger = 1;
      context.pendingFragCoordLayout = 1;
    }
    break;
  case LayoutWord::Triangles:
    // The stage decides which field is meant: the tessellation mode in an evaluation shader, or
    // the primitive type in a geometry shader. In any other stage neither field is touched and the
    // word is reported.
    if (evaluation)
      q.tessPrimitiveMode = 0;
    else if (geometry)
      q.primitiveType = 4;
    else
      rejectStage(context, at, false, "supported in tessellation evaluation shader or geometry shader only ",
                  "triangles");
    break;
  case LayoutWord::DepthAny:
  case LayoutWord::DepthUnchanged:
  case LayoutWord::DepthGreater:
  case LayoutWord::DepthLess: {
    static const char *const kTokens[] = {"layout (depth_any) out float gl_FragDepth",
                                          "layout (depth_unchanged) out float gl_FragDepth",
                                          "layout (depth_greater) out float gl_FragDepth",
                                          "layout (depth_less) out float gl_FragDepth"};
    static const LayoutValue kCodes[] = {LayoutValue::DepthAny, LayoutValue::DepthUnchanged, LayoutValue::DepthGreater,
                                         LayoutValue::DepthLess};
    // The position among the depth words picks both the message and the code, so the four
    // enumerators must stay consecutive and in the order of the two arrays. DepthGreater, for
    // instance, is two after DepthAny and selects entry 2 of each.
    uint32_t which = uint32_t(word) - uint32_t(LayoutWord::DepthAny);
    rejectStage(context, at, fragment, kFragmentOnly, kTokens[which]);
    q.depthLayout = uint8_t(kCodes[which]);
    // The context keeps the code of the latest depth word, and receives it even when the stage was
    // refused.
    context.depthLayout = q.depthLayout;
    break;
  }
  case LayoutWord::InnerCoverage:
    if (!rejectStage(context, at, fragment, kFragmentOnly, "layout (inner_coverage) in"))
      context.coverageLayout = uint8_t(LayoutValue::Inner);
    break;
  case LayoutWord::PostDepthCoverage:
    // This word shares its context field with inner_coverage, so the later of the two wins. It
    // also turns on early fragment tests, which inner_coverage does not.
    if (!rejectStage(context, at, fragment, kFragmentOnly, "layout (post_depth_coverage) in")) {
      context.coverageLayout = uint8_t(LayoutValue::DepthCoverage);
      context.earlyFragmentTests = 1;
    }
    break;
  case LayoutWord::BindlessSampler:
  case LayoutWord::BindlessImage:
  case LayoutWord::BoundSampler:
  case LayoutWord::BoundImage:
    // The code is found by offset, so the four bindless and bound entries must have the same
    // consecutive order in LayoutWord and LayoutValue. The field is set whether or not the
    // extension check below reports.
    q.bindlessLayout = uint8_t(uint32_t(LayoutValue::BindlessSampler) + uint32_t(word) -
                               uint32_t(LayoutWord::BindlessSampler));
    context.requireExtension(at, uint32_t(GlslExtension::Ext_GL_ARB_bindless_texture));
    break;
  case LayoutWord::EarlyFragmentTests:
    if (!rejectStage(context, at, fragment, kFragmentOnly, "layout (early_fragment_tests) in;"))
      context.earlyFragmentTests = 1;
    break;
  case LayoutWord::PixelInterlockOrdered:
  case LayoutWord::PixelInterlockUnordered:
  case LayoutWord::SampleInterlockOrdered:
  case LayoutWord::SampleInterlockUnordered: {
    static const char *const kTokens[] = {
        "layout (pixel_interlock_ordered) in;", "layout (pixel_interlock_unordered) in;",
        "layout (sample_interlock_ordered) in;", "layout (sample_interlock_unordered) in;"};
    uint32_t which = uint32_t(word) - uint32_t(LayoutWord::PixelInterlockOrdered);
    if (rejectStage(context, at, fragment, kFragmentOnly, kTokens[which]))
      break;
    // One is added because 0 in the context means that no interlock mode has been chosen yet, so
    // the four words map to 1 through 4.
    uint8_t mode = uint8_t(which + 1);
    // Repeating the same mode is accepted. A different one is reported and the first choice stays
    // in force.
    if (context.interlockMode == 0 || context.interlockMode == mode)
      context.interlockMode = mode;
    else
      context.getDiagnostics().error(at, "interlock layout options are inconsistent", "layout", "");
    break;
  }
  case LayoutWord::Yuv:
    if (!rejectStage(context, at, fragment, kFragmentOnly, "layout (yuv) out;"))
      context.yuvOutput = 1;
    break;
  default:
    // The stage-only words were answered from kStageLayoutWords.
    break;
  }
}

// The value is evaluated and limited once for all words, then stored by word. Values that belong
// to one declaration go into the record, those that belong to the shader go into the pending
// fields of the context, and stream and xfb_buffer go into both.
void makeLayoutValue(ParseContext &context, QualifierValue &value, const TokenValue &token, LayoutValueWord word,
                     TreeNode *expression) {
  beginQualifier(value, token.location);
  TypeQualifiers &q = value.qualifiers;
  const ValueRange &range = kValueRanges[uint32_t(word)];
  // Range errors point at the expression when there is one and at the word otherwise. A null
  // expression is then reported by evaluateLayoutValue, which returns 0.
  SourceLocation at = expression ? expression->location : token.location;
  int32_t v = context.evaluateLayoutValue(at, range.identifier, expression, range.minimum, range.maximum);
  int32_t stage = context.getStage();
  switch (word) {
  case LayoutValueWord::Location: q.location = v; break;
  case LayoutValueWord::Index: q.index = v; break;
  case LayoutValueWord::Component: q.component = v; break;
  // The range table has already limited the value to 0 through 254, so the cast loses nothing and
  // a real binding cannot turn into 255, the mark for no binding.
  case LayoutValueWord::Binding: q.binding = uint8_t(v); break;
  case LayoutValueWord::Offset: q.offset = v; break;
  case LayoutValueWord::Set: q.set = v; break;
  case LayoutValueWord::Align:
    q.align = int16_t(v);
    // An alignment of 0 passes without a report. A value such as 12 is reported but stays in the
    // record.
    if (q.align != 0 && !isPowerOfTwo(q.align))
      context.getDiagnostics().error(at, "must be power of 2", "align", "");
    break;
  case LayoutValueWord::Stream:
    // The stage result is not used, so the stream number is stored in both places even after the
    // report. The other geometry words below leave the context alone in that case.
    rejectStage(context, token.location, stage == kGeometryStage, " supported in geometry shaders only ",
                "layout (stream)");
    q.stream = v;
    context.pendingStream = v;
    break;
  case LayoutValueWord::MaxVertices:
    if (!rejectStage(context, token.location, stage == kGeometryStage, " supported in geometry shaders only ",
                     "layout (max_vertices)"))
      context.pendingMaxVertices = v;
    break;
  case LayoutValueWord::Invocations:
    // The range minimum is 1, so a constant 0 has already been reported and raised to 1. A 0
    // arrives here only when the expression was not a constant integer.
    if (!rejectStage(context, token.location, stage == kGeometryStage, " supported in geometry shaders only ",
                     "layout (invocations)"))
      context.pendingInvocations = v > 0 || v == -1 ? v : 0;
    break;
  case LayoutValueWord::Vertices:
    if (!rejectStage(context, token.location, stage == kTessControlStage,
                     " supported in tessellation control shaders only ",
                     "layout (vertices) out"))
      context.pendingVertices = v;
    break;
  case LayoutValueWord::LocalSizeX:
  case LayoutValueWord::LocalSizeY:
  case LayoutValueWord::LocalSizeZ: {
    static const char *const kTokens[] = {"layout (local_size_x)", "layout (local_size_y)", "layout (local_size_z)"};
    // The offset from LocalSizeX selects both the message and the pending field, so the x, y and z
    // words must stay consecutive and in that order.
    uint32_t axis = uint32_t(word) - uint32_t(LayoutValueWord::LocalSizeX);
    if (rejectStage(context, token.location, stage == kComputeStage, " supported in compute shaders only ",
                    kTokens[axis]))
      break;
    int32_t *pending[] = {&context.pendingLocalSizeX, &context.pendingLocalSizeY, &context.pendingLocalSizeZ};
    *pending[axis] = v;
    break;
  }
  case LayoutValueWord::XfbBuffer:
  case LayoutValueWord::XfbStride:
  case LayoutValueWord::XfbOffset: {
    static const char *const kTokens[] = {"xfb_buffer", "xfb_stride", "xfb_offset"};
    uint32_t which = uint32_t(word) - uint32_t(LayoutValueWord::XfbBuffer);
    // The comparison depends on the numbering of the stages: those allowed must be numbered up to
    // and including the geometry stage, and the others above it.
    if (rejectStage(context, token.location, stage <= kGeometryStage,
                    "supported in vertex, tessellation, and geometry shaders only ", kTokens[which]))
      break;
    // Any of the three words sets this flag, so an explicit xfb_offset of 0 can be told from no
    // transform feedback layout at all.
    q.xfbExplicit = 1;
    if (word == LayoutValueWord::XfbBuffer) {
      // The range table limits buffer, stride and offset to 3, 512 and 508, so the narrow casts in
      // these branches lose nothing. Only the buffer number is also kept in the context.
      q.xfbBuffer = int16_t(v);
      context.pendingXfbBuffer = uint16_t(v);
    } else if (word == LayoutValueWord::XfbStride) {
      q.xfbStride = int16_t(v);
    } else {
      q.xfbOffset = int16_t(v);
    }
    break;
  }
  }
}

//===-- Types -------------------------------------------------------------===//

TypeValue qualifyMemberType(ParseContext &context, const QualifierValue &qualifier, const TypeValue &member) {
  static const char *const kMemoryLayoutNames[] = {"", "shared", "std140", "std430", "packed"};
  const TypeQualifiers &q = qualifier.qualifiers;
  // Starts as an empty string because the reports print it with %s, and a member may have no type,
  // no name record or no field name.
  const char *fieldName = "";
  if (member.type && member.type->nameInfo && member.type->nameInfo->fieldName)
    fieldName = member.type->nameInfo->fieldName->c_str();
  // A memory layout of 0 means none was given. The second test keeps the index inside the name
  // array.
  if (q.memoryLayout && q.memoryLayout < sizeof kMemoryLayoutNames / sizeof kMemoryLayoutNames[0])
    context.getDiagnostics().error(member.location, "memory layout on non-block level:",
                                   kMemoryLayoutNames[q.memoryLayout], "%s", fieldName);
  if (q.binding != 255)
    context.getDiagnostics().error(member.location, "binding is allowed on block level only:", "binding", "%s",
                                   fieldName);
  // The member is returned as it came, without the qualifiers, when it has no type or when the
  // copy cannot be made.
  TypeValue result = member;
  if (!member.type)
    return result;
  GlslType *qualified = poolNew<GlslType>();
  if (!qualified || !qualified->copyFrom(*member.type, false))
    return result;
  // The member type's own qualifiers are replaced as a whole, not merged. The assignment is made
  // to the copy, so the type passed in stays as it was.
  qualified->qualifiers = q;
  // The storage code depends on more than the keyword: the auxiliary word, the shader stage and
  // whether the scope is global also decide it, so it must be worked out again whenever the
  // qualifiers change.
  qualified->storageQualifier =
      getStorageQualifierFor(q.storageKeyword, q.auxiliary, context.getStage(), context.isGlobalScope());
  result.type = qualified;
  return result;
}

TypeValue makeSpecifiedType(ParseContext &context, const TypeSpecifier &specifier) {
  return TypeValue{context.makeSpecifiedType(specifier), specifier.location};
}

void applyScopeStorage(ParseContext &context, TypeValue &type) {
  // This writes into the type itself rather than a copy, so everything that holds the same pointer
  // sees the new storage.
  if (type.type)
    type.type->storageQualifier =
        uint8_t(context.isGlobalScope() ? StorageQualifier::Global : StorageQualifier::Temporary);
}

void specifyBasicType(ParseContext &context, NodeValue &value, const TokenValue &token, BasicType basicType,
                      uint8_t rows, uint8_t columns) {
  static constexpr uint8_t kExternalImage[] = {uint8_t(GlslExtension::Ext_GL_OES_EGL_image_external),
                                               uint8_t(GlslExtension::Ext_GL_OES_EGL_image_external_essl3),
                                               kExtensionListEnd};
  // The specifier is filled in before the extension checks, which only report. A type whose
  // extension is missing is therefore still available to the rest of the declaration.
  context.setSpecifier(value, token, basicType, rows, columns);
  const SourceLocation &at = token.location;
  switch (basicType) {
  case BasicType::Double:
    context.requireExtension(at, uint32_t(GlslExtension::Ext_GL_ARB_gpu_shader_fp64));
    break;
  case BasicType::YuvCscStandard:
  case BasicType::SamplerExternal2DY2Y:
    context.requireExtension(at, uint32_t(GlslExtension::Ext_GL_EXT_YUV_target));
    break;
  case BasicType::SamplerExternalOES:
    // Either of the two listed extensions is enough for this type.
    context.requireAnyExtension(at, kExternalImage);
    break;
  case BasicType::Sampler2DMS:
  case BasicType::Sampler2DMSArray:
  case BasicType::ISampler2DMS:
  case BasicType::ISampler2DMSArray:
  case BasicType::USampler2DMS:
  case BasicType::USampler2DMSArray:
    // No desktop version is named here, only ES 3.10, so in other cases requireExtension decides
    // whether the multisample types may be used.
    if (!context.isFeatureAvailable(kGlslNever, kGlslEs310))
      context.requireExtension(at, uint32_t(GlslExtension::Ext_GL_ARB_texture_multisample));
    break;
  default:
    break;
  }
}

void appendArraySize(ParseContext &context, NodeValue &list, TreeNode *expression, const SourceLocation &bracket) {
  // The first bracket creates the list and gives it its location; later brackets of the same
  // declarator only append. If the list cannot be created, the dimension is dropped.
  if (!list.arraySizes.sizes) {
    list.location = bracket;
    if (!(list.arraySizes.sizes = PoolVector<int32_t>::create()))
      return;
  }
  // Empty brackets are stored as -1, the mark of an unsized dimension. With an expression,
  // evaluateArraySize always overwrites this, so "[3][]" gives the list 3, -1. Its result can be
  // ignored because it has already reported any error and supplied a size of 1.
  int32_t size = -1;
  if (expression)
    context.evaluateArraySize(bracket, expression, size);
  list.arraySizes.sizes->pushBack(size);
}

TypeValue applyArraySizes(const TypeValue &type, const NodeValue &list) {
  // Without a type or sizes there is nothing to add, and the caller gets back the same type
  // pointer, not a copy.
  if (!type.type || !list.arraySizes.exists())
    return type;
  GlslType *arrayed = poolNew<GlslType>();
  if (!arrayed)
    return type;
  arrayed->copyFrom(*type.type, false);
  const PoolVector<int32_t> &declared = *list.arraySizes.sizes;
  const ArraySizeList &own = type.type->arraySizes;
  PoolVector<int32_t> *sizes = PoolVector<int32_t>::create(declared.size() + own.count());
  if (!sizes)
    return type;
  // The sizes written after the name go first because they are the outer dimensions. For "float[2]
  // a[3]" the declarator gives 3 and the type gives 2, so the list is 3, 2: three arrays of two
  // floats.
  for (uint32_t i = 0; i < declared.size(); ++i)
    sizes->pushBack(declared[i]);
  for (uint32_t i = 0; i < own.count(); ++i)
    sizes->pushBack(own[i]);
  // The copy gets this newly built list, so neither the list of the original type nor that of the
  // declarator is changed.
  arrayed->arraySizes.sizes = sizes;
  TypeValue result = type;
  result.type = arrayed;
  return result;
}

TreeNode *declareQualifiedVariable(ParseContext &context, const TokenValue &name, const TypeValue &type,
                                   const NodeValue *arraySizes, TreeNode *initializer, bool continuesList) {
  // The declared symbol keeps the storage code declareVariable gave it: a
  // global redeclaration of a built-in takes the built-in's own code.
  TypeValue declared = arraySizes ? applyArraySizes(type, *arraySizes) : type;
  return context.declareVariable(name, declared, initializer, continuesList);
}

//===-- Structures and blocks ---------------------------------------------===//

void beginStructure(TypeValue &value, const SourceLocation &location) {
  value.location = location;
  // When memory is short the type stays null. addStructureMember and finishStructure both test for
  // that, so the steps that follow can still be called.
  value.type = poolNew<GlslType>(BasicType::Structure);
  if (value.type)
    value.type->members = TypeList::create();
}

void addStructureMember(ParseContext &context, TypeValue &structure, const TypeValue &memberType,
                        const TokenValue &name, const NodeValue *arraySizes) {
  // These cases mean that an earlier step already failed, so the member is dropped without another
  // report.
  if (!structure.type || !structure.type->members || !memberType.type)
    return;
  // A void member is reported and left out of the structure, whatever array sizes follow its name.
  if (memberType.type->basicType == BasicType::Void) {
    context.reportVoidType(name.location, name.literal.string ? name.literal.string->c_str() : "");
    return;
  }
  TypeValue member = arraySizes ? applyArraySizes(memberType, *arraySizes) : memberType;
  // Each member needs its own type object because the field name is stored in it. In "float a, b;"
  // both names come with the same member type, and sharing it would make the second name overwrite
  // the first.
  GlslType *copy = member.type->clone();
  TypeNameInfo *info = makeNameInfo();
  if (!copy || !info)
    return;
  // The copy receives a new name record below, so the type name has to be carried over or a member
  // of a named structure type would lose it.
  if (member.type->nameInfo)
    info->typeName = member.type->nameInfo->typeName;
  info->fieldName = name.literal.string;
  copy->nameInfo = info;
  const char *text = name.literal.string ? name.literal.string->c_str() : "";
  // Inside an interface block this check is skipped, so it applies to members of plain structures
  // only.
  if (!context.inInterfaceBlock)
    context.reportStructMemberLocation(copy, text);
  // The size and array checks run on the finished copy, after its array sizes and name are set,
  // and before it joins the structure. Their outcome is not used here, so the member is appended
  // even after a report.
  context.checkMemberDeclaratorSize(name.location, *copy);
  context.checkArrayDeclaration(name.location, text, *copy);
  context.appendMember(name.location, *structure.type, copy, context.inInterfaceBlock);
}

void finishStructure(ParseContext &context, TypeValue &structure, const SourceLocation &location,
                     const TokenValue *name, bool redefinesTypeName) {
  // The test keeps the depth from dropping below zero when no structure is open.
  if (context.structDepth)
    --context.structDepth;
  structure.location = location;
  // The type is declared only after all members have been added. Without a type, the nesting depth
  // has still been put right.
  if (structure.type)
    context.declareStruct(location, *structure.type, name, redefinesTypeName);
}

void checkEmbeddedStructure(ParseContext &context, const SourceLocation &location) {
  // This compares for equality rather than order, so every version other than GLSL 1.10 gets the
  // report, including GLSL ES.
  if (context.getExtensionState().getVersionIndex() != kGlsl110)
    context.getDiagnostics().error(location, " supported only in GLSL 1.10",
                                   "struct definition cannot be embedded in a block or struct; embedding in struct",
                                   "");
}

GlslType *typeNameType(const TokenValue &token) {
  // Null tells the caller that the token does not name a type. Otherwise the pointer leads to the
  // type inside the symbol, not to a copy, so writing through it would change the declared type
  // for later uses.
  VariableSymbol *symbol = asVariableSymbol(token.symbol);
  return symbol && symbol->isTypeName ? &symbol->type : nullptr;
}

//===-- Functions ---------------------------------------------------------===//

void checkPrototypeDeclaration(ParseContext &context, const NodeValue &prototype) {
  int32_t version = context.getExtensionState().getVersionIndex();
  const FunctionSymbol *function = prototype.call.function;
  // GLSL 1.10 and ES 1.00 accept prototypes inside a function, so the scope is checked for the
  // other versions only. The report uses an empty name when the function or its name is missing.
  if (version != kGlsl110 && version != kGlslEs100 && !context.isGlobalScope())
    context.getDiagnostics().error(prototype.location, "function declarations only allowed at global scope",
                                   function && function->name ? function->name->c_str() : "", "");
  // A function that implements a subroutine must come with its body, so a bare prototype of one is
  // an error in any version and scope.
  if (prototype.isSubroutineImplementation)
    context.getDiagnostics().error(prototype.location, "function body required", "", "");
}

void declareDefaultPrecision(ParseContext &context, uint8_t precision, const TypeSpecifier &specifier) {
  SymbolTable *table = context.getSymbolTable();
  SymbolLevel *level = table ? table->getInnermostLevel() : nullptr;
  // The second test keeps the write below inside the precision table. A basic type beyond it, or a
  // missing scope, leaves the defaults as they are without a report.
  if (!level || specifier.basicType >= kPrecisionTableSize)
    return;
  // The default is stored in the innermost scope level, so the entries of the enclosing levels are
  // not overwritten.
  level->defaultPrecisions[specifier.basicType] = precision;
  // A default for int covers uint as well: "precision mediump int;" sets both entries. Naming any
  // other type changes that type's entry alone.
  if (specifier.basicType == uint8_t(BasicType::Int))
    level->defaultPrecisions[uint8_t(BasicType::Uint)] = precision;
}

} // namespace qa
