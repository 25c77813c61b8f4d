//===- core/glsl_fe/DeclarationActions.cpp - Declaration grammar actions --===//

#include "core/glsl_fe/DeclarationActions.h"

#include "core/glsl_fe/ImageFormats.h"
#include "core/glsl_fe/IntermediateBuilder.h"
#include "core/glsl_fe/ParseContext.h"
#include "core/glsl_fe/PoolAllocator.h"
#include "core/glsl_fe/Symbol.h"
#include "core/glsl_fe/SymbolTable.h"
#include "core/glsl_fe/TreeNode.h"

#include <cstring>

namespace qa {

namespace {

/// Stage codes the storage and layout rules look at.
constexpr int32_t kFragmentStage = 4;
// Stage codes rise in pipeline order, which the layout rules rely on: a test such as stage <=
// kGeometryStage covers codes 0 to 3, the vertex, tessellation and geometry stages. Codes 1
// (tessellation control) and 5 (compute) appear as plain numbers in makeLayoutValue.
constexpr int32_t kGeometryStage = 3;
constexpr int32_t kTessEvaluationStage = 2;

/// The highest binding a record can hold: 255 marks "no binding".
constexpr int32_t kMaxBinding = 254;

// One row of the table below: the spelling of a layout word that takes a value, and the inclusive
// limits that evaluateLayoutValue enforces for it.
struct ValueRange {
  const char *identifier;
  int32_t minimum;
  int32_t maximum; ///< -1 = none
};

// The row order is a contract. makeLayoutValue indexes this table with a LayoutValueWord, and
// makeNamedLayout turns a row number back into a LayoutValueWord, so a row added or moved here
// needs the same change in the enumeration. Otherwise a word is checked against another word's
// limits and stored in another word's field.
constexpr ValueRange kValueRanges[] = {
    {"location", 0, -1},      {"index", 0, -1},        {"component", 0, 4},     {"binding", 0, kMaxBinding},
    {"offset", 0, -1},        {"set", 0, -1},          {"align", 0, -1},        {"stream", 0, -1},
    {"max_vertices", 0, 256}, {"invocations", 1, -1},  {"vertices", 0, -1},     {"local_size_x", 0, -1},
    {"local_size_y", 0, -1},  {"local_size_z", 0, -1}, {"xfb_buffer", 0, 3},    {"xfb_stride", 0, 512},
    {"xfb_offset", 0, 508},
};

/// The integer value of a layout id, checked against its range.
int32_t evaluateLayoutValue(ParseContext &context, const SourceLocation &location, const ValueRange &range,
                            TreeNode *node) {
  // Each failure is reported and still yields a number the caller can store, so parsing goes on. A
  // missing or non-constant expression gives 0, even for a word whose minimum is 1. A value
  // outside the range gives the nearest limit: "binding = 300" is reported and becomes 254, and
  // "invocations = 0" is reported and becomes 1.
  ConstantNode *constant = node ? node->getAsConstant() : nullptr;
  const GlslType *type = constant ? constant->type : nullptr;
  if (!constant || !type || type->isArray() || !type->isScalar() ||
      (type->basicType != BasicType::Int && type->basicType != BasicType::Uint)) {
    context.getDiagnostics().error(location, "layout qualifier-id value must be a compile-time constant scalar integer",
                                   range.identifier, "");
    return 0;
  }
  // The checks above leave only a scalar int or uint, so element 0 is the whole value. Both kinds
  // are read as signed.
  int32_t value = constant->values[0].value.i;
  if (value < range.minimum) {
    context.getDiagnostics().error(location, "layout qualifier-id value cannot be less than", range.identifier,
                                   "%d", range.minimum);
    return range.minimum;
  }
  // A negative maximum means the row has no upper limit, so the comparison must be skipped rather
  // than made against -1, which every value from 0 up would exceed.
  if (range.maximum >= 0 && value > range.maximum) {
    context.getDiagnostics().error(location, "layout qualifier-id value cannot be greater than", range.identifier,
                                   "%d", range.maximum);
    return range.maximum;
  }
  return value;
}

// Clearing the lowest set bit leaves 0 only when a single bit was set: 8 & 7 is 0, while 6 & 5 is
// 4. The value > 0 test comes first because 0 would pass the bit test, and because value - 1 would
// overflow for the smallest int.
bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

/// Reports a layout word used outside its stage; true when it is.
bool rejectStage(ParseContext &context, const SourceLocation &location, bool allowed, const char *reason,
                 const char *token) {
  // The result is true on rejection, so callers write !rejectStage(...) around the effects they
  // want to drop. Callers that ignore the result only want the error and store the value anyway.
  if (allowed)
    return false;
  context.getDiagnostics().error(location, reason, token, "");
  return true;
}

/// The storage code of a storage word in the context's stage.
uint8_t storageFor(uint8_t keyword, uint8_t auxiliary, int32_t stage) {
  // The auxiliary qualifier is a single code, so at most one of these three holds. Patch and
  // sample change the result for in and out only, centroid for varying only; the other storage
  // words give the same code whatever the auxiliary is.
  bool patch = auxiliary == uint8_t(AuxiliaryQualifier::Patch);
  bool sample = auxiliary == uint8_t(AuxiliaryQualifier::Sample);
  bool centroid = auxiliary == uint8_t(AuxiliaryQualifier::Centroid);
  switch (keyword) {
  case uint8_t(StorageKeyword::Const):
    return uint8_t(StorageQualifier::Const);
  case uint8_t(StorageKeyword::In):
    return uint8_t(patch ? StorageQualifier::PatchIn : sample ? StorageQualifier::SampleIn : StorageQualifier::In);
  case uint8_t(StorageKeyword::Out):
    return uint8_t(patch ? StorageQualifier::PatchOut : sample ? StorageQualifier::SampleOut : StorageQualifier::Out);
  case uint8_t(StorageKeyword::InOut):
    return uint8_t(StorageQualifier::InOut);
  case uint8_t(StorageKeyword::ConstIn):
    return uint8_t(StorageQualifier::ConstIn);
  case uint8_t(StorageKeyword::Uniform):
    return uint8_t(StorageQualifier::Uniform);
  case uint8_t(StorageKeyword::Buffer):
    return uint8_t(StorageQualifier::BufferBlock);
  case uint8_t(StorageKeyword::Shared):
    return uint8_t(StorageQualifier::Shared);
  case kKeywordAttribute:
    return uint8_t(StorageQualifier::Attribute);
  case kKeywordVarying:
    // A varying is an input in the fragment stage and an output in every other stage, so the same
    // declaration gets a different code on each side of the interface. keywordFor makes the same
    // split and the two must agree.
    if (stage == kFragmentStage)
      return uint8_t(centroid ? StorageQualifier::CentroidVaryingIn : StorageQualifier::VaryingIn);
    return uint8_t(centroid ? StorageQualifier::CentroidVaryingOut : StorageQualifier::VaryingOut);
  default:
    // A declaration without a storage word, or with a word not listed above, is an ordinary
    // temporary. declareQualifiedVariable relies on this code to tell that no explicit storage was
    // given.
    return uint8_t(StorageQualifier::Temporary);
  }
}

/// The keyword a type keeps for a storage word.
uint8_t keywordFor(uint8_t keyword, int32_t stage) {
  // The legacy words are replaced by their modern direction: attribute becomes in, and varying
  // becomes in for the fragment stage and out elsewhere. What the keyword loses here stays visible
  // in the code storageFor returns, so applyQualifiers must pass the original keyword to both
  // functions.
  if (keyword == kKeywordAttribute)
    return uint8_t(StorageKeyword::In);
  if (keyword == kKeywordVarying)
    return uint8_t(stage == kFragmentStage ? StorageKeyword::In : StorageKeyword::Out);
  return keyword;
}

TypeNameInfo *makeNameInfo() {
  TypeNameInfo *info = poolNew<TypeNameInfo>();
  return info;
}

// Builds a named type around an existing member list. The list pointer is shared with \p members,
// not copied, so a change to a member through one type is seen through the other. Returns null
// when the pool cannot supply the type or its name record.
GlslType *makeAggregateType(BasicType basic, const TypeValue &members, const char *name) {
  GlslType *type = poolNew<GlslType>(basic);
  TypeNameInfo *info = makeNameInfo();
  if (!type || !info)
    return nullptr;
  type->members = members.type ? members.type->members : nullptr;
  info->typeName = PoolString::create(name);
  type->nameInfo = info;
  return type;
}

} // namespace

//===-- Qualifier records -----------------------------------------------------===//

void beginQualifier(QualifierValue &value, const SourceLocation &location) {
  // Resets the whole record before a maker sets its one field. A value slot may hold data from an
  // earlier use, and mergeQualifiers would take any leftover field for something the shader wrote.
  value.qualifiers = TypeQualifiers();
  value.location = location;
}

void makeStorageQualifier(QualifierValue &value, const TokenValue &token, uint8_t keyword) {
  beginQualifier(value, token.location);
  value.qualifiers.storageKeyword = keyword;
}

void makeAuxiliaryQualifier(QualifierValue &value, const TokenValue &token, AuxiliaryQualifier auxiliary) {
  beginQualifier(value, token.location);
  value.qualifiers.auxiliary = uint8_t(auxiliary);
}

void makeInterpolationQualifier(QualifierValue &value, const TokenValue &token, Interpolation interpolation) {
  beginQualifier(value, token.location);
  value.qualifiers.interpolation = uint8_t(interpolation);
}

void makeInvariantQualifier(QualifierValue &value, const TokenValue &token) {
  beginQualifier(value, token.location);
  value.qualifiers.invariant = 1;
}

void makePreciseQualifier(QualifierValue &value, const TokenValue &token) {
  beginQualifier(value, token.location);
  value.qualifiers.precise = 1;
}

void makeMemoryQualifier(QualifierValue &value, const TokenValue &token, uint8_t bit) {
  beginQualifier(value, token.location);
  value.qualifiers.memoryQualifiers = bit;
}

void makePrecisionQualifier(QualifierValue &value, const SourceLocation &location, uint8_t precision) {
  beginQualifier(value, location);
  // The explicit flag records that the precision was written in the source. mergeQualifiers sets
  // it too whenever it takes over a precision.
  value.qualifiers.precision = precision;
  value.qualifiers.precisionExplicit = 1;
}

// Folds the qualifier \p next into \p value, one field at a time, so a list of qualifiers builds
// up from left to right. Where both set a field the later one wins: location = 1 followed by
// location = 2 gives 2. Repeats and conflicts are not reported here. The source location of \p
// value is kept.
void mergeQualifiers(QualifierValue &value, const QualifierValue &next) {
  TypeQualifiers &to = value.qualifiers;
  const TypeQualifiers &from = next.qualifiers;
  // A default record supplies the "not set" value of each field, which the macro below compares
  // against.
  const TypeQualifiers defaults;
  if (from.storageKeyword)
    to.storageKeyword = from.storageKeyword;
  if (from.auxiliary)
    to.auxiliary = from.auxiliary;
  if (from.interpolation)
    to.interpolation = from.interpolation;
  if (from.precision) {
    to.precision = from.precision;
    to.precisionExplicit = 1;
  }
  // Flags and memory bits add up instead of replacing each other, so "coherent" followed by
  // "readonly" keeps both bits.
  to.precise |= from.precise;
  to.invariant |= from.invariant;
  to.memoryQualifiers |= from.memoryQualifiers;
  if (from.imageFormat)
    to.imageFormat = from.imageFormat;
  if (from.memoryLayout)
    to.memoryLayout = from.memoryLayout;
  if (from.matrixLayout)
    to.matrixLayout = from.matrixLayout;
  if (from.depthLayout)
    to.depthLayout = from.depthLayout;
  if (from.pointMode)
    to.pointMode = from.pointMode;
// For these fields 0 can be a real setting: points is primitive type 0, cw is vertex ordering 0
// and location 0 is common. A test for non-zero, as used above, would lose them, so a field counts
// as set when it differs from its default. A new field whose valid values include 0 belongs in
// this list and needs a default outside its valid range.
#define QA_MERGE_FIELD(field)                                                                                   \
  if (from.field != defaults.field)                                                                             \
    to.field = from.field;
  QA_MERGE_FIELD(tessPrimitiveMode)
  QA_MERGE_FIELD(primitiveType)
  QA_MERGE_FIELD(vertexSpacing)
  QA_MERGE_FIELD(vertexOrdering)
  QA_MERGE_FIELD(location)
  QA_MERGE_FIELD(index)
  QA_MERGE_FIELD(stream)
  QA_MERGE_FIELD(offset)
  QA_MERGE_FIELD(component)
  QA_MERGE_FIELD(set)
  QA_MERGE_FIELD(binding)
  QA_MERGE_FIELD(align)
  QA_MERGE_FIELD(xfbBuffer)
  QA_MERGE_FIELD(xfbOffset)
  QA_MERGE_FIELD(xfbStride)
#undef QA_MERGE_FIELD
  to.xfbExplicit |= from.xfbExplicit;
}

//===-- Layout words ------------------------------------------------------------===//

void makeImageFormatLayout(ParseContext &, QualifierValue &value, const TokenValue &token, const char *word) {
  // A format code of 0 means the word was not found, and mergeQualifiers treats it as no format
  // given.
  beginQualifier(value, token.location);
  value.qualifiers.imageFormat = uint8_t(findImageFormatCode(word));
}

void makeLayoutWord(ParseContext &context, QualifierValue &value, const TokenValue &token, LayoutWord word) {
  // Most words only fill the qualifier record, which then travels through mergeQualifiers to the
  // declaration. Words that describe the shader as a whole, such as origin_upper_left and
  // early_fragment_tests, are stored in the parse context instead, and the depth words go to both.
  beginQualifier(value, token.location);
  TypeQualifiers &q = value.qualifiers;
  const SourceLocation &at = token.location;
  int32_t stage = context.getStage();
  bool fragment = stage == kFragmentStage;
  bool geometry = stage == kGeometryStage;
  bool evaluation = stage == kTessEvaluationStage;
  static const char kFragmentOnly[] = " supported in fragment shaders only ";
  static const char kGeometryOnly[] = " supported in geometry shaders only ";
  static const char kEvaluationOnly[] = "supported in tessellation evaluation shader only ";
  switch (word) {
  // Block packing and matrix order use separate fields, so layout(std140, row_major) keeps both
  // after merging, while std140 followed by std430 leaves only the latter.
  case LayoutWord::Std140: q.memoryLayout = uint8_t(LayoutValue::Std140); break;
  case LayoutWord::Shared: q.memoryLayout = uint8_t(LayoutValue::Shared); break;
  case LayoutWord::Packed: q.memoryLayout = uint8_t(LayoutValue::Packed); break;
  case LayoutWord::Std430: q.memoryLayout = uint8_t(LayoutValue::Std430); break;
  case LayoutWord::RowMajor: q.matrixLayout = uint8_t(LayoutValue::RowMajor); break;
  case LayoutWord::ColumnMajor: q.matrixLayout = uint8_t(LayoutValue::ColumnMajor); break;
  case LayoutWord::OriginUpperLeft:
    // The stage is tested first, so a word in the wrong stage gives one error and the extension is
    // not looked at. requireExtension returns non-zero when the word may not be used, hence the
    // negation. The pending flags change only when both checks pass.
    if (!rejectStage(context, at, fragment, kFragmentOnly, "layout (origin_upper_left) in") &&
        !context.requireExtension(at, uint32_t(GlslExtension::GL_ARB_fragment_coord_conventions))) {
      context.pendingOriginUpperLeft = 1;
      context.pendingFragCoordLayout = 1;
    }
    break;
  case LayoutWord::PixelCenterInteger:
    if (!rejectStage(context, at, fragment, kFragmentOnly, "layout (pixel_center_integer) in") &&
        !context.requireExtension(at, uint32_t(GlslExtension::GL_ARB_fragment_coord_conventions))) {
      context.pendingPixelCenterInteger = 1;
      context.pendingFragCoordLayout = 1;
    }
    break;
  // The geometry words store their primitive type even after a stage error; the error is already
  // logged and parsing goes on with a complete record. The numbers match the GL primitive modes,
  // for example GL_LINE_STRIP is 3 and GL_LINES_ADJACENCY is 10.
  case LayoutWord::Points: rejectStage(context, at, geometry, kGeometryOnly, "layout (points)"); q.primitiveType = 0; break;
  case LayoutWord::Lines: rejectStage(context, at, geometry, kGeometryOnly, "layout (lines)"); q.primitiveType = 1; break;
  case LayoutWord::LinesAdjacency:
    rejectStage(context, at, geometry, kGeometryOnly, "layout (lines_adjacency)");
    q.primitiveType = 10;
    break;
  case LayoutWord::TrianglesAdjacency:
    rejectStage(context, at, geometry, kGeometryOnly, "layout (triangles adjacency)");
    q.primitiveType = 12;
    break;
  case LayoutWord::LineStrip:
    rejectStage(context, at, geometry, kGeometryOnly, "layout (line_strip)");
    q.primitiveType = 3;
    break;
  case LayoutWord::TriangleStrip:
    rejectStage(context, at, geometry, kGeometryOnly, "layout (triangle_strip)");
    q.primitiveType = 5;
    break;
  case LayoutWord::Triangles:
    // This word is valid in two stages and means a different field in each: the tessellation
    // primitive mode in the evaluation stage, the primitive type in the geometry stage. In other
    // stages the error is raised and neither field is set.
    if (evaluation)
      q.tessPrimitiveMode = 0;
    else if (geometry)
      q.primitiveType = 4;
    else
      rejectStage(context, at, false, "supported in tessellation evaluation shader or geometry shader only ",
                  "triangles");
    break;
  case LayoutWord::Quads: rejectStage(context, at, evaluation, kEvaluationOnly, "quads"); q.tessPrimitiveMode = 1; break;
  case LayoutWord::Isolines:
    rejectStage(context, at, evaluation, kEvaluationOnly, "isolines");
    q.tessPrimitiveMode = 2;
    break;
  case LayoutWord::EqualSpacing:
    rejectStage(context, at, evaluation, kEvaluationOnly, "equal_spacing");
    q.vertexSpacing = 0;
    break;
  case LayoutWord::FractionalEvenSpacing:
    rejectStage(context, at, evaluation, kEvaluationOnly, "frac_even_spacing");
    q.vertexSpacing = 1;
    break;
  case LayoutWord::FractionalOddSpacing:
    rejectStage(context, at, evaluation, kEvaluationOnly, "frac_odd_spacing");
    q.vertexSpacing = 2;
    break;
  case LayoutWord::Cw: rejectStage(context, at, evaluation, kEvaluationOnly, "cw"); q.vertexOrdering = 0; break;
  case LayoutWord::Ccw: rejectStage(context, at, evaluation, kEvaluationOnly, "ccw"); q.vertexOrdering = 1; break;
  case LayoutWord::PointMode: rejectStage(context, at, evaluation, kEvaluationOnly, "point_mode"); q.pointMode = 1; break;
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
    // The four depth words must stay consecutive in LayoutWord and in the order of both tables.
    // DepthGreater, for instance, is two after DepthAny and so selects entry 2 of each.
    uint32_t which = uint32_t(word) - uint32_t(LayoutWord::DepthAny);
    rejectStage(context, at, fragment, kFragmentOnly, kTokens[which]);
    q.depthLayout = uint8_t(kCodes[which]);
    context.depthLayout = q.depthLayout;
    break;
  }
  case LayoutWord::EarlyFragmentTests:
    if (!rejectStage(context, at, fragment, kFragmentOnly, "layout (early_fragment_tests) in;"))
      context.earlyFragmentTests = 1;
    break;
  }
}

void makeLayoutValue(ParseContext &context, QualifierValue &value, const TokenValue &token, LayoutValueWord word,
                     TreeNode *expression) {
  beginQualifier(value, token.location);
  TypeQualifiers &q = value.qualifiers;
  // The word doubles as the row index into kValueRanges, so the value is already within that row's
  // limits when the switch stores it.
  const ValueRange &range = kValueRanges[uint32_t(word)];
  // Errors about the value point at the expression when there is one; errors about the stage,
  // further down, point at the layout word itself.
  SourceLocation at = expression ? expression->location : token.location;
  int32_t v = evaluateLayoutValue(context, at, range, expression);
  int32_t stage = context.getStage();
  switch (word) {
  case LayoutValueWord::Location: q.location = v; break;
  case LayoutValueWord::Index: q.index = v; break;
  case LayoutValueWord::Component: q.component = v; break;
  // The narrowing loses nothing: the range limits the value to 0 to 254, which leaves 255 free as
  // the mark for no binding.
  case LayoutValueWord::Binding: q.binding = uint8_t(v); break;
  case LayoutValueWord::Offset: q.offset = v; break;
  case LayoutValueWord::Set: q.set = v; break;
  case LayoutValueWord::Align:
    // Zero is accepted without the power-of-two check. Other values, such as 6, are reported but
    // remain in the record.
    q.align = int16_t(v);
    if (q.align != 0 && !isPowerOfTwo(q.align))
      context.getDiagnostics().error(at, "must be power of 2", "align", "");
    break;
  case LayoutValueWord::Stream:
    rejectStage(context, token.location, stage == kGeometryStage, " supported in geometry shaders only ",
                "layout (stream)");
    // The stream goes to two places: the record, for the declaration being parsed, and the
    // context.
    q.stream = v;
    context.pendingStream = v;
    break;
  case LayoutValueWord::MaxVertices:
    // max_vertices, invocations, vertices and the local sizes belong to the shader rather than to
    // one variable, so they are held only in the context, and a stage error leaves the earlier
    // pending value untouched.
    if (!rejectStage(context, token.location, stage == kGeometryStage, " supported in geometry shaders only ",
                     "layout (max_vertices)"))
      context.pendingMaxVertices = v;
    break;
  case LayoutValueWord::Invocations:
    if (!rejectStage(context, token.location, stage == kGeometryStage, " supported in geometry shaders only ",
                     "layout (invocations)"))
      context.pendingInvocations = v > 0 || v == -1 ? v : 0;
    break;
  case LayoutValueWord::Vertices:
    if (!rejectStage(context, token.location, stage == 1, " supported in tessellation control shaders only ",
                     "layout (vertices) out"))
      context.pendingVertices = v;
    break;
  case LayoutValueWord::LocalSizeX:
  case LayoutValueWord::LocalSizeY:
  case LayoutValueWord::LocalSizeZ: {
    static const char *const kTokens[] = {"layout (local_size_x)", "layout (local_size_y)", "layout (local_size_z)"};
    // Relies on the X, Y and Z words being consecutive in LayoutValueWord: LocalSizeZ gives axis
    // 2, which picks both the token for the message and the context field to write.
    uint32_t axis = uint32_t(word) - uint32_t(LayoutValueWord::LocalSizeX);
    if (rejectStage(context, token.location, stage == 5, " supported in compute shaders only ", kTokens[axis]))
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
    // Transform feedback captures the output of the stages before rasterisation, codes 0 to 3. In
    // the fragment and compute stages the word is reported and the record stays at its defaults,
    // without the explicit flag.
    if (rejectStage(context, token.location, stage <= kGeometryStage,
                    "supported in vertex, tessellation, and geometry shaders only ", kTokens[which]))
      break;
    // Marks that an xfb word was written, whatever its value; mergeQualifiers carries the flag
    // along with the fields.
    q.xfbExplicit = 1;
    if (word == LayoutValueWord::XfbBuffer) {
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

void makeNamedLayout(ParseContext &context, QualifierValue &value, const TokenValue &token, TreeNode *expression) {
  // Handles a layout identifier known only by its text. Whether an expression follows decides
  // which names are tried, so "location" without a value and "std140 = 1" both end in the
  // unknown-qualifier error. After that error the record holds only defaults, so merging it
  // changes nothing.
  const char *text = token.literal.string ? token.literal.string->c_str() : "";
  beginQualifier(value, token.location);
  if (expression) {
    // The row number is the LayoutValueWord, so this lookup depends on the order of kValueRanges.
    for (uint32_t i = 0; i < sizeof kValueRanges / sizeof kValueRanges[0]; ++i)
      if (std::strcmp(kValueRanges[i].identifier, text) == 0)
        return makeLayoutValue(context, value, token, LayoutValueWord(i), expression);
  } else {
    // The position in this list is cast straight to a LayoutWord, so the list must follow the
    // order of that enumeration exactly. An entry out of place would make one word act as another
    // without any error.
    static const char *const kWords[] = {
        "std140", "shared", "packed", "std430", "row_major", "column_major", "origin_upper_left",
        "pixel_center_integer", "points", "lines", "lines_adjacency", "triangles_adjacency", "line_strip",
        "triangle_strip", "triangles", "quads", "isolines", "equal_spacing", "fractional_even_spacing",
        "fractional_odd_spacing", "cw", "ccw", "point_mode", "depth_any", "depth_unchanged", "depth_greater",
        "depth_less", "early_fragment_tests"};
    for (uint32_t i = 0; i < sizeof kWords / sizeof kWords[0]; ++i)
      if (std::strcmp(kWords[i], text) == 0)
        return makeLayoutWord(context, value, token, LayoutWord(i));
    // Image formats are tried last, once no fixed word has matched; a code of 0 means the name is
    // not a format either.
    if (uint32_t code = findImageFormatCode(text)) {
      value.qualifiers.imageFormat = uint8_t(code);
      return;
    }
  }
  context.getDiagnostics().error(token.location, "unknown layout qualifier", text, "");
}

//===-- Types -------------------------------------------------------------------===//

TypeValue applyQualifiers(ParseContext &context, const QualifierValue &qualifier, const TypeValue &type) {
  // Returns a new type that combines the shape of \p type with the given qualifiers. The input
  // type is not changed, which matters because it may be the one typeNameType takes from a symbol
  // and is then shared by every use of that name. A null type, or a failed allocation, returns the
  // input type with only the location updated.
  TypeValue result = type;
  result.location = qualifier.location;
  if (!type.type)
    return result;
  GlslType *qualified = poolNew<GlslType>();
  if (!qualified)
    return result;
  qualified->copyFrom(*type.type, false);
  uint8_t keyword = qualifier.qualifiers.storageKeyword;
  // The whole record is replaced, not merged, so qualifiers already on the type are dropped. The
  // keyword is then rewritten, which has to come after this assignment or it would be overwritten.
  qualified->qualifiers = qualifier.qualifiers;
  qualified->qualifiers.storageKeyword = keywordFor(keyword, context.getStage());
  qualified->storageQualifier = storageFor(keyword, qualifier.qualifiers.auxiliary, context.getStage());
  result.type = qualified;
  return result;
}

void appendArraySize(ParseContext &context, NodeValue &list, TreeNode *expression, const SourceLocation &location) {
  // The size list is created on the first dimension and grows by one entry for each bracket pair,
  // in the order the calls are made.
  if (!list.arraySizes.sizes && !(list.arraySizes.sizes = PoolVector<int32_t>::create()))
    return;
  // -1 stands for empty brackets, an array without a size yet. A bad size is reported and replaced
  // by 1, so the declaration still has a usable dimension: "[0]" and "[-3]" both become 1.
  int32_t size = -1;
  if (expression) {
    ConstantNode *constant = expression->getAsConstant();
    const GlslType *type = constant ? constant->type : nullptr;
    if (!constant || !type || !type->isScalar() ||
        (type->basicType != BasicType::Int && type->basicType != BasicType::Uint)) {
      context.getDiagnostics().error(location, "array size must be a constant integer expression", "", "");
      size = 1;
    } else if (constant->values[0].value.i <= 0) {
      context.getDiagnostics().error(location, "array size must be a positive integer", "", "");
      size = 1;
    } else {
      size = constant->values[0].value.i;
    }
  }
  list.arraySizes.sizes->pushBack(size);
  list.location = location;
}

TypeValue applyArraySizes(const TypeValue &type, const NodeValue &list) {
  // Arrays a copy rather than the type itself, because one type serves a whole declarator list: in
  // "float a[2], b;" the size must not reach b. The sizes are copied as well, so the new type does
  // not share the list's vector. Without a type, without sizes or without memory the input comes
  // back unchanged.
  if (!type.type || !list.arraySizes.exists())
    return type;
  GlslType *arrayed = poolNew<GlslType>();
  if (!arrayed)
    return type;
  arrayed->copyFrom(*type.type, false);
  arrayed->arraySizes.sizes = PoolVector<int32_t>::createCopy(*list.arraySizes.sizes);
  TypeValue result = type;
  result.type = arrayed;
  return result;
}

TreeNode *appendInitializer(ParseContext &context, TreeNode *list, TreeNode *element) {
  // The list node is created when the first element arrives and takes its location from that
  // element; later calls append to it. A null element adds nothing, so null can come back only if
  // no list was started or the allocation failed.
  InitializerListNode *node = list ? list->getAsInitializerList() : nullptr;
  if (!node && element) {
    GlslType *voidType = context.getBuilder()->canonicalShape(BasicType::Void, 1, 1);
    node = poolNew<InitializerListNode>(element->location, voidType);
  }
  if (node && element)
    node->children.pushBack(element);
  return node;
}

/// The constant of \p type made of a brace list of scalar constants, or
/// null (after an error) when the list does not fit the type.
static TreeNode *foldInitializerList(ParseContext &context, const GlslType &type, InitializerListNode &list) {
  // A type with 3 rows and 1 column needs exactly three entries. Arrays, matrices and lists that
  // are too short or too long fail before any memory is taken.
  uint32_t count = uint32_t(type.rows) * type.columns;
  bool fits = !type.isArray() && type.columns == 1 && list.children.size() == count && isScalarNumericType(type.basicType);
  ConstantUnion *values = fits ? static_cast<ConstantUnion *>(poolAllocate(sizeof(ConstantUnion) * count)) : nullptr;
  for (uint32_t i = 0; fits && values && i < count; ++i) {
    ConstantNode *constant = list.children[i] ? list.children[i]->getAsConstant() : nullptr;
    if (!constant || !constant->type || !constant->type->isScalar()) {
      fits = false;
      break;
    }
    // Entries are converted by their constant tag. An integer may initialise a float, so 2 becomes
    // 2.0, but a float entry for an int or uint type makes the list not fit. Clearing fits ends
    // the loop through its condition.
    const ConstantUnion &from = constant->values[0];
    bool integer = from.tag == uint8_t(ConstantTag::Int) || from.tag == uint8_t(ConstantTag::Uint);
    switch (type.basicType) {
    case BasicType::Int: values[i].setInt(from.value.i); fits = integer; break;
    case BasicType::Uint: values[i].setUint(from.value.u); fits = integer; break;
    case BasicType::Float:
      values[i].setFloat(from.tag == uint8_t(ConstantTag::Float) ? from.value.f : float(from.value.i));
      fits = integer || from.tag == uint8_t(ConstantTag::Float);
      break;
    default: fits = false; break;
    }
  }
  // A failed allocation of the values takes this path too and gives the same message.
  if (!fits || !values) {
    context.getDiagnostics().error(list.location, "initializer list does not match the declared type", "", "");
    return nullptr;
  }
  // The node gets the shared plain type for this shape, without the qualifiers of the declared
  // variable.
  GlslType *constantType = context.getBuilder()->canonicalShape(type.basicType, type.rows, 1);
  return constantType ? poolNew<ConstantNode>(list.location, constantType, values) : nullptr;
}

TreeNode *declareQualifiedVariable(ParseContext &context, const TokenValue &name, const TypeValue &type,
                                   const NodeValue *arraySizes, TreeNode *initializer) {
  // The order matters: array sizes are applied first, so that a brace list is checked against the
  // final type. A list that does not fit has been reported and becomes a null initialiser, and the
  // variable is then declared without one.
  TypeValue declared = arraySizes ? applyArraySizes(type, *arraySizes) : type;
  if (initializer && declared.type)
    if (InitializerListNode *list = initializer->getAsInitializerList())
      initializer = foldInitializerList(context, *declared.type, *list);
  TreeNode *node = context.declareVariable(name, declared, initializer);
  SymbolTable *table = context.getSymbolTable();
  const char *text = name.literal.string ? name.literal.string->c_str() : nullptr;
  if (!declared.type || !table || !text || !table->getInnermostLevel())
    return node;
  // An explicit storage such as in, uniform or shared is written onto the symbol after
  // declareVariable has run. For a temporary, global or const type the symbol keeps the storage it
  // already has.
  uint8_t storage = declared.type->storageQualifier;
  bool explicitStorage = storage != uint8_t(StorageQualifier::Temporary) &&
                         storage != uint8_t(StorageQualifier::Global) && storage != uint8_t(StorageQualifier::Const);
  // Only the innermost level is searched, so an outer variable with the same name is never
  // altered.
  auto found = table->getInnermostLevel()->symbols.find(text);
  if (explicitStorage && found != table->getInnermostLevel()->symbols.end())
    if (VariableSymbol *variable = asVariableSymbol(found->second))
      variable->type.storageQualifier = storage;
  return node;
}

//===-- Structures and blocks -------------------------------------------------===//

void beginStructure(TypeValue &value, const SourceLocation &location) {
  // First of three steps: this creates the type with an empty member list, addStructureMember
  // fills it and finishStructure names it. If the pool is exhausted the type stays null, and the
  // later steps test for that and do nothing.
  value.location = location;
  value.type = poolNew<GlslType>(BasicType::Structure);
  if (value.type)
    value.type->members = TypeList::create();
}

void addStructureMember(ParseContext &context, TypeValue &structure, const TypeValue &memberType,
                        const TokenValue &name, const NodeValue *arraySizes) {
  if (!structure.type || !structure.type->members || !memberType.type)
    return;
  if (memberType.type->basicType == BasicType::Void) {
    context.reportVoidType(name.location, name.literal.string ? name.literal.string->c_str() : "");
    return;
  }
  TypeValue member = arraySizes ? applyArraySizes(memberType, *arraySizes) : memberType;
  // Each member needs its own type object because the field name is stored in it. In "float a, b;"
  // both members come from one type, and without the clone the second name would replace the
  // first.
  GlslType *copy = member.type->clone();
  TypeNameInfo *info = makeNameInfo();
  if (!copy || !info)
    return;
  // The new name record starts empty, so the type name of a member that is itself a structure has
  // to be carried over.
  if (member.type->nameInfo)
    info->typeName = member.type->nameInfo->typeName;
  info->fieldName = name.literal.string;
  copy->nameInfo = info;
  structure.type->members->pushBack(copy);
}

void finishStructure(ParseContext &context, TypeValue &structure, const TokenValue *name) {
  if (!structure.type)
    return;
  TypeNameInfo *info = makeNameInfo();
  if (!info)
    return;
  // A structure without a name still gets an empty name record, but no symbol, so it cannot be
  // referred to later.
  structure.type->nameInfo = info;
  if (!name || !name->literal.string)
    return;
  info->typeName = name->literal.string;
  // The type name is filled in before this call, so the type handed to the symbol already carries
  // it.
  VariableSymbol *symbol = context.makeVariableSymbol(name->literal.string->c_str(), *structure.type, true);
  SymbolTable *table = context.getSymbolTable();
  if (!symbol || !table)
    return;
  symbol->uniqueId = uint32_t(table->nextUniqueId++);
  // The insertion fails when the name is already taken, which is reported as a redefinition. The
  // structure type itself remains usable for the declaration it belongs to.
  if (!table->insert(*symbol))
    context.getDiagnostics().error(name->location, "redefinition", name->literal.string->c_str(), "");
}

void appendStructureMembers(TypeValue &into, const TypeValue &from) {
  if (!into.type || !into.type->members || !from.type || !from.type->members)
    return;
  // Adds pointers to the same member types rather than clones, so both structures then share them.
  // The two must have different member lists, since one grows while the other is being walked.
  for (GlslType *member : *from.type->members)
    into.type->members->pushBack(member);
}

GlslType *typeNameType(const TokenValue &token) {
  VariableSymbol *symbol = asVariableSymbol(token.symbol);
  // Returns the symbol's own type, not a copy, so a caller that wants to change it must copy it
  // first, as applyQualifiers does. Null means the token is not a type name; an ordinary
  // variable's symbol gives null too.
  return symbol && symbol->isTypeName ? &symbol->type : nullptr;
}

void declareInterfaceBlock(ParseContext &context, const QualifierValue &qualifier, const TokenValue &blockName,
                           TypeValue &members, const TokenValue *instance, const NodeValue *arraySizes) {
  const char *name = blockName.literal.string ? blockName.literal.string->c_str() : "";
  GlslType *block = makeAggregateType(BasicType::Block, members, name);
  if (!block)
    return;
  TypeValue blockType{block, blockName.location};
  TypeValue qualified = applyQualifiers(context, qualifier, blockType);
  if (!qualified.type)
    return;
  // The members take the storage of the block. This must happen before they are declared below,
  // because declareQualifiedVariable reads the storage from the type it is given and copies it to
  // the symbol.
  if (qualified.type->members)
    for (GlslType *member : *qualified.type->members)
      member->storageQualifier = qualified.type->storageQualifier;
  // With an instance name the block is one variable and its members are reached through it, so
  // only the instance is declared and any array sizes apply to it.
  if (instance) {
    declareQualifiedVariable(context, *instance, qualified, arraySizes, nullptr);
    return;
  }
  // Without an instance name the block is marked anonymous and each member becomes a variable of
  // its own in the current scope: "uniform B { vec4 c; };" declares c, not B.
  if (qualified.type->nameInfo)
    qualified.type->nameInfo->anonymousBlock = 1;
  if (!qualified.type->members)
    return;
  for (GlslType *member : *qualified.type->members) {
    if (!member->nameInfo || !member->nameInfo->fieldName)
      continue;
    // The block's token is copied to keep its source location, and only the text is replaced with
    // the field name. Errors about a member therefore point at the block name.
    TokenValue memberName = blockName;
    memberName.literal.string = member->nameInfo->fieldName;
    declareQualifiedVariable(context, memberName, TypeValue{member, blockName.location}, nullptr, nullptr);
  }
}

void markInvariant(ParseContext &context, const QualifierValue &qualifier, const TokenValue &name) {
  const char *text = name.literal.string ? name.literal.string->c_str() : "";
  const TypeQualifiers &q = qualifier.qualifiers;
  // Handles a statement such as "invariant name;", which requalifies an existing variable. With a
  // further qualifier among those tested, as in "invariant highp name;", it is reported as a
  // syntax error. A negative location and a binding of 255 mean that none was given.
  bool invariantOnly = q.invariant && !q.storageKeyword && !q.auxiliary && !q.interpolation && !q.precision &&
                       !q.precise && !q.memoryQualifiers && q.location < 0 && q.binding == 255;
  if (!invariantOnly) {
    context.getDiagnostics().error(name.location, "syntax error", text, "");
    return;
  }
  VariableSymbol *variable = asVariableSymbol(context.findSymbol(text, nullptr, nullptr));
  if (!variable) {
    context.getDiagnostics().error(name.location, "undeclared identifier", text, "");
    return;
  }
  // Changes the type held by the existing symbol; no new variable is declared.
  variable->type.qualifiers.invariant = 1;
}

void declareDefaultPrecision(ParseContext &context, uint8_t precision, const TypeSpecifier &specifier) {
  SymbolTable *table = context.getSymbolTable();
  SymbolLevel *level = table ? table->getInnermostLevel() : nullptr;
  // The type code is used as an index into the level's table, so a code beyond its end must be
  // turned away here. Such a type is ignored without an error.
  if (!level || specifier.basicType >= kPrecisionTableSize)
    return;
  // The default is stored on the innermost scope level, so a precision statement inside a function
  // body leaves the entries of the outer levels as they were.
  level->defaultPrecisions[specifier.basicType] = precision;
  // In GLSL "precision mediump int;" also covers unsigned integers, which have no precision
  // statement of their own, so the uint entry follows the int entry.
  if (specifier.basicType == uint8_t(BasicType::Int))
    level->defaultPrecisions[uint8_t(BasicType::Uint)] = precision;
}

} // namespace qa
