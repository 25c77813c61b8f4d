//===- core/glsl_fe/semantics/Constructors.cpp - Constructor checks and folding -===//
//
// The constructor check, the argument conversions, the constructor node of
// a call and the fold of constructors whose operands are all constants.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/semantics/Constructors.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/semantics/Tokens.h"
#include "core/glsl_fe/tree/ConstantFold.h"
#include "core/glsl_fe/tree/IntermediateBuilder.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/tree/TreeTraverser.h"
#include "core/glsl_fe/types/Symbol.h"

#include <cstdio>
#include <vector>

namespace qa {

// Prepends a dimension, turning a non-array type into an array if it has no sizes yet. False means
// an allocation failed.
bool addOuterArraySize(GlslType &type, int32_t size) {
  if (!type.arraySizes.sizes) {
    type.arraySizes.sizes = PoolVector<int32_t>::create(1);
    if (!type.arraySizes.sizes)
      return false;
  }
  PoolVector<int32_t> &sizes = *type.arraySizes.sizes;
  if (!sizes.pushBack(size))
    return false;
  // The push above only makes room; the loop shifts the old sizes up by one. Adding 2 to {3, 4}
  // gives {3, 4, 2}, then {3, 3, 4}, and finally {2, 3, 4}.
  for (uint32_t i = sizes.size() - 1; i > 0; --i)
    sizes[i] = sizes[i - 1];
  sizes[0] = size;
  return true;
}

//===-- Operator choice ---------------------------------------------------===//

namespace {

/// Float matrix constructors by (columns, rows), 2..4 each; double matrices
/// follow at the same offsets from OpConstructDMat2.
uint16_t matrixConstructor(uint8_t columns, uint8_t rows, bool isDouble) {
  // The three square matrices come first in the operator codes and the six others follow, so the
  // table must stay in step with that order. Columns 3 and rows 4 read kOffsets[1][2] = 6, which
  // is mat3x4. Both arguments must be within 2..4, as the caller's isMatrix test ensures, or the
  // index leaves the table.
  static constexpr uint8_t kOffsets[3][3] = {
      // rows 2, 3, 4
      {0, 3, 4}, // 2 columns: mat2, mat2x3, mat2x4
      {5, 1, 6}, // 3 columns: mat3x2, mat3, mat3x4
      {7, 8, 2}, // 4 columns: mat4x2, mat4x3, mat4
  };
  uint16_t first = isDouble ? uint16_t(OpConstructDMat2) : uint16_t(OpConstructMat2);
  return uint16_t(first + kOffsets[columns - 2][rows - 2]);
}

/// Scalar and vector constructors: the scalar code and the vec2 code.
uint16_t vectorConstructor(uint16_t scalar, uint16_t vec2, uint8_t rows) {
  // Relies on the codes for two, three and four components being consecutive: rows 3 gives vec2 +
  // 1. The scalar code is passed separately, so it need not be next to them.
  return rows == 1 ? scalar : uint16_t(vec2 + rows - 2);
}

} // namespace

// Maps a type to the operator that constructs it, from its basic type and then its shape. A matrix
// shape passes only for Float and Double; an integer or boolean matrix falls through to the error
// at the end.
uint16_t chooseConstructorOperator(ParseContext &context, GlslType &type, const SourceLocation &location) {
  uint8_t rows = type.rows, columns = type.columns;
  bool isVector = columns == 1 && rows >= 1 && rows <= 4;
  bool isMatrix = columns >= 2 && columns <= 4 && rows >= 2 && rows <= 4;
  BasicType basic = type.basicType;
  switch (basic) {
  case BasicType::Float:
  case BasicType::Double: {
    bool isDouble = basic == BasicType::Double;
    if (isVector)
      return isDouble ? vectorConstructor(OpConstructDouble, OpConstructDVec2, rows)
                      : vectorConstructor(OpConstructFloat, OpConstructVec2, rows);
    if (isMatrix)
      return matrixConstructor(columns, rows, isDouble);
    break;
  }
  case BasicType::Int:
    if (isVector)
      return vectorConstructor(OpConstructInt, OpConstructIVec2, rows);
    break;
  case BasicType::Uint:
    if (isVector)
      return vectorConstructor(OpConstructUint, OpConstructUVec2, rows);
    break;
  case BasicType::Bool:
    if (isVector)
      return vectorConstructor(OpConstructBool, OpConstructBVec2, rows);
    break;
  case BasicType::YuvCscStandard:
    if (rows == 1)
      return OpConstructUint;
    context.diagnostics.countError();
    break;
  case BasicType::Structure:
    return OpConstructStruct;
  default:
    if (uint8_t(basic) >= 8 && uint8_t(basic) <= 48)
      return OpConstructSampler;
    if (isImageType(basic))
      return OpConstructImage;
    break;
  }
  context.diagnostics.error(location, "cannot construct this type", getBasicTypeName(uint32_t(basic)), "");
  // Recovery after the error: the type is changed in place to match the float constructor
  // returned, so the caller can go on with a consistent pair.
  type.basicType = BasicType::Float;
  return OpConstructFloat;
}

void beginConstructorCall(ParseContext &context, CallRecord &call, const GlslType &type,
                          const SourceLocation &location) {
  // Cleared first, so that every early return below leaves a call without a function, which the
  // caller can test for.
  call.function = nullptr;
  call.callee = nullptr;
  call.constructedType = nullptr;
  GlslType constructed;
  if (!constructed.copyFrom(type, false))
    return;
  constructed.qualifiers.precision = 0;
  if (constructed.isArray())
    context.requireExtension(location, uint32_t(GlslExtension::Ext_GL_3DL_array_objects));
  // This may rewrite constructed after an error, so it has to run before the type is handed to
  // makeFunctionSymbol.
  uint16_t op = chooseConstructorOperator(context, constructed, location);
  FunctionSymbol *function = context.makeFunctionSymbol("", constructed, op, false);
  if (!function)
    return;
  function->parameters = PoolVector<FunctionParameter>::create();
  if (!function->parameters)
    return;
  call.function = function;
  // Points into the function symbol and not at the local type, so it outlives this call and shows
  // later changes to the return type, such as array sizes filled in by sizeArrayConstructor.
  call.constructedType = &function->returnType;
}

// Reduces a scalar, vector or matrix constructor to the scalar constructor of its components:
// OpConstructMat3 gives OpConstructFloat, OpConstructIVec2 gives OpConstructInt. The range tests
// need each family of codes to be contiguous. Structure, sampler and image constructors have no
// single component type and give 0.
uint16_t getConstructorElementOperator(uint16_t op) {
  if (op == OpConstructInt || (op >= OpConstructIVec2 && op <= OpConstructIVec4))
    return OpConstructInt;
  if (op == OpConstructUint || (op >= OpConstructUVec2 && op <= OpConstructUVec4))
    return OpConstructUint;
  if (op == OpConstructBool || (op >= OpConstructBVec2 && op <= OpConstructBVec4))
    return OpConstructBool;
  if (op == OpConstructDouble || (op >= OpConstructDVec2 && op <= OpConstructDVec4) ||
      (op >= OpConstructDMat2 && op <= OpConstructDMat4x3))
    return OpConstructDouble;
  if (op == OpConstructFloat || (op >= OpConstructVec2 && op <= OpConstructVec4) ||
      (op >= OpConstructMat2 && op <= OpConstructMat4x3))
    return OpConstructFloat;
  return 0;
}

//===-- The constructor check ---------------------------------------------===//

namespace {

constexpr uint8_t kNoExtensions[] = {kExtensionListEnd};

// One range covers both families, because the double matrices directly follow the float ones.
bool isMatrixConstructor(uint16_t op) { return op >= OpConstructMat2 && op <= OpConstructDMat4x3; }

/// What the walk over the arguments found.
struct ArgumentSummary {
  uint32_t count = 0;
  // Components of all arguments together, to be compared with what the target needs.
  uint64_t sum = 0;
  bool hasArray = false;
  // Set only when the constructor itself builds a matrix; a vector constructor taking a matrix
  // leaves it false.
  bool hasMatrix = false;
  bool tooMany = false;
  // Starts true and is cleared by the first argument that is not Const, so a call without
  // arguments keeps it.
  bool allConst = true;
};

ArgumentSummary summarizeArguments(const FunctionSymbol &constructor, uint64_t total) {
  ArgumentSummary summary;
  uint16_t op = constructor.builtinOperator;
  bool isStruct = op == OpConstructStruct;
  const PoolVector<FunctionParameter> *parameters = constructor.parameters;
  summary.count = parameters ? parameters->size() : 0;
  for (uint32_t i = 0; i < summary.count; ++i) {
    const GlslType *type = (*parameters)[i].type;
    if (!type)
      continue;
    if (type->isArray())
      summary.hasArray = true;
    if (isMatrixConstructor(op) && type->columns >= 2)
      summary.hasMatrix = true;
    if (type->storageQualifier != uint8_t(StorageQualifier::Const))
      summary.allConst = false;
    summary.sum += type->getComponentCount();
    // The last argument may overrun the target, but nothing may follow once it is full. For vec3,
    // (vec2, vec2) passes with 4 components, while (vec2, vec2, float) is refused because the
    // second argument already reaches 3 with one still to come. Structures and arrays are exempt,
    // since their argument count is checked separately.
    if (!isStruct && !constructor.returnType.isArray() && summary.sum >= total && i + 1 < summary.count)
      summary.tooMany = true;
  }
  return summary;
}

// Returns the failure value 1, so that a check can report and leave in one statement.
int reportConstructorError(ParseContext &context, const SourceLocation &location, const char *reason,
                           const char *detail = "") {
  context.diagnostics.error(location, reason, "constructor", detail);
  return 1;
}

/// Sizes an array constructor from its arguments; 1 after an error.
int sizeArrayConstructor(ParseContext &context, const SourceLocation &location, FunctionSymbol &constructor,
                         uint32_t count) {
  PoolVector<int32_t> &sizes = *constructor.returnType.arraySizes.sizes;
  if (sizes.size() == 0)
    return 0;
  // A size of -1 marks an unsized dimension. An unsized outer dimension takes the argument count;
  // a given one must equal it.
  if (sizes[0] == -1)
    sizes[0] = int32_t(count);
  else if (sizes[0] != int32_t(count))
    return reportConstructorError(context, location, "array constructor needs one argument per array element");
  bool innerUnsized = false;
  for (uint32_t i = 1; i < sizes.size(); ++i)
    innerUnsized = innerUnsized || sizes[i] == -1;
  if (!innerUnsized || count == 0 || !(*constructor.parameters)[0].type)
    return 0;
  // Inner unsized dimensions come from the first argument. For float[][] built from three float[2]
  // values, the sizes are {3, -1} by now, the first argument's {2} becomes {3, 2}, and the inner
  // -1 turns into 2. Dimensions that already have a size are kept.
  GlslType first;
  if (!first.copyFrom(*(*constructor.parameters)[0].type, false) || !addOuterArraySize(first, int32_t(count)))
    return 0;
  const PoolVector<int32_t> &taken = *first.arraySizes.sizes;
  // With a different number of dimensions the sizes cannot be matched one to one, so they stay as
  // they are and no error is raised here.
  if (taken.size() != sizes.size())
    return 0;
  for (uint32_t i = 0; i < sizes.size(); ++i)
    if (sizes[i] == -1)
      sizes[i] = taken[i];
  return 0;
}

int checkMatrixFromMatrix(ParseContext &context, const SourceLocation &location) {
  // A result of 0 accepts the construction silently, 1 accepts it with a warning, and anything
  // else refuses it.
  int32_t availability = context.extensionState.checkVersionOrExtensions(kGlsl120, kGlslEs100, kNoExtensions);
  if (availability == 1)
    context.diagnostics.warning(location, "constructing matrix from matrix is allowed from GLSL 1.20",
                                "constructor", "(reserved in GLSL 1.10)");
  else if (availability != 0)
    return reportConstructorError(context, location, "constructing matrix from matrix", "(reserved in GLSL 1.10)");
  return 0;
}

int checkArgumentTypes(ParseContext &context, const SourceLocation &location, TreeNode *arguments,
                       const FunctionSymbol &constructor) {
  // The argument node is looked at only as a whole; the separate arguments are judged below by the
  // parameter types stored in the constructor. A call with no argument node ends here with an
  // error.
  TypedNode *typed = arguments ? arguments->getAsTyped() : nullptr;
  if (!typed || !typed->type)
    return reportConstructorError(context, location, "constructor argument does not have a type");
  // Structures may hold samplers and images, and the bindless extension lets other constructors
  // take them too. Void is refused in both cases.
  bool opaqueAllowed = constructor.builtinOperator == OpConstructStruct ||
                       context.extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_bindless_texture));
  uint32_t count = constructor.parameters ? constructor.parameters->size() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const GlslType *type = (*constructor.parameters)[i].type;
    if (!type)
      continue;
    if (!opaqueAllowed && isSamplerType(type->basicType))
      return reportConstructorError(context, location, "cannot convert a sampler");
    if (!opaqueAllowed && isImageType(type->basicType))
      return reportConstructorError(context, location, "cannot convert an image");
    if (type->basicType == BasicType::Void)
      return reportConstructorError(context, location, "cannot convert a void");
  }
  return 0;
}

} // namespace

// Validates a constructor call and completes its return type: the Const qualifier and missing
// array sizes are written into the constructor. Returns 0 when the call is valid and 1 after
// reporting an error, and stops at the first error. The parameter types must be filled in
// beforehand, because counts and sums are taken from them.
int checkConstructor(ParseContext &context, const SourceLocation &location, TreeNode *arguments,
                     FunctionSymbol &constructor) {
  GlslType &target = constructor.returnType;
  uint16_t op = constructor.builtinOperator;
  bool isStruct = op == OpConstructStruct;
  ArgumentSummary args = summarizeArguments(constructor, target.getComponentCount());
  if (args.allConst)
    target.storageQualifier = uint8_t(StorageQualifier::Const);

  // Arrays are handled first because each argument is then a whole element, so the matrix and
  // array restrictions of the other branches do not apply to them.
  if (target.isArray()) {
    if (sizeArrayConstructor(context, location, constructor, args.count))
      return 1;
  } else if (args.hasMatrix && args.count == 1) {
    if (args.hasArray && !isStruct)
      return reportConstructorError(context, location, "scalar constructor cannot take array as an argument");
    if (checkMatrixFromMatrix(context, location))
      return 1;
  } else if (args.hasMatrix) {
    return reportConstructorError(context, location,
                                  "matrix constructor from other matrix cannot use any other elements");
  } else if (args.hasArray && !isStruct) {
    return reportConstructorError(context, location, "scalar constructor cannot take array as an argument");
  }

  if (args.tooMany)
    return reportConstructorError(context, location, "too many arguments");

  // Computed afresh because sizeArrayConstructor may have filled in sizes since the first count.
  uint64_t total = target.getComponentCount();
  if (isMatrixConstructor(op)) {
    // A single component is enough, as it fills the diagonal, and a matrix source may be smaller
    // because the rest is filled in. So mat3(1.0) and mat3(mat2) pass, while mat3(vec3, vec3)
    // fails with 6 of 9 components.
    if (args.sum != 1 && args.sum < total && !args.hasMatrix)
      return reportConstructorError(context, location, "not enough data provided for matrix construction");
  } else if (isStruct && !target.isArray()) {
    // A structure needs one argument per member, so the single-component shortcut of the other
    // branches is not offered here.
    uint32_t members = target.members ? target.members->size() : 0;
    if (args.count != members)
      return reportConstructorError(context, location,
                                    "number of constructor parameters does not match the number of structure fields");
    if (args.sum < total)
      return reportConstructorError(context, location, "not enough data provided for construction");
  } else if (args.sum != 1 && args.sum < total) {
    // One component is spread over the whole vector, so vec3(1.0) passes; vec3(vec2) brings 2 of 3
    // and fails.
    return reportConstructorError(context, location, "not enough data provided for construction");
  }
  return checkArgumentTypes(context, location, arguments, constructor);
}

//===-- Argument conversion -----------------------------------------------===//

TreeNode *convertConstructorArgument(ParseContext &context, const GlslType &type, uint16_t op, TreeNode *argument,
                                     const SourceLocation &location, bool isPartOfList) {
  // Only scalar, vector and matrix constructors lie in this range. Others have no component
  // operator to convert with, since getConstructorElementOperator would give 0 for them.
  if (op < OpConstructInt || op > OpConstructDMat4x3) {
    context.diagnostics.error(location, "unsupported construction", "", "");
    return nullptr;
  }
  // Converts the component type only; the shape is settled afterwards, by the wrapper below or by
  // the caller's aggregate.
  TreeNode *converted = context.builder->AddUnaryMath(getConstructorElementOperator(op), argument, location);
  if (!converted) {
    context.diagnostics.error(location, "cannot convert", "constructor", "");
    return nullptr;
  }
  // The caller collects list members in one aggregate of its own, so they must not be wrapped
  // singly.
  if (isPartOfList)
    return converted;
  TypedNode *typed = converted->getAsTyped();
  // If the conversion made a new node that already has the target type, as for vec3 of an ivec3, a
  // wrapper would add nothing. An argument that came back unchanged, or one of another shape such
  // as the scalar in vec3(1), is wrapped in the constructor operator.
  if (converted != argument && typed && typed->type && GlslType::equals(*typed->type, type, true))
    return converted;
  return context.builder->setAggregateOperator(converted, op, context.compileRecordId, location, 1);
}

TreeNode *convertStructArgument(ParseContext &context, TreeNode *argument, const GlslType &memberType,
                                int32_t number, const SourceLocation &location, bool isPartOfList) {
  // An argument without a type cannot be compared or converted and is passed back as it is.
  TypedNode *typed = argument ? argument->getAsTyped() : nullptr;
  if (!typed || !typed->type)
    return argument;
  TreeNode *node = argument;
  if (!GlslType::equals(*typed->type, memberType, false)) {
    node = context.builder->addConversion(OpNull, memberType, argument);
    if (!node) {
      context.diagnostics.error(location, "", "constructor", "cannot convert parameter %d from '%s' to '%s'", number,
                                getBasicTypeName(uint32_t(typed->type->basicType)),
                                getBasicTypeName(uint32_t(memberType.basicType)));
      // The error is already reported, so the unconverted argument is returned to let the caller
      // finish its tree. The number in the message counts from 1.
      return argument;
    }
  }
  if (isPartOfList)
    return node;
  // A lone argument still needs a constructor node around it. Single-element array constructors
  // also come through here, so they get OpConstructStruct as well.
  return context.builder->setAggregateOperator(node, OpConstructStruct, context.compileRecordId, location, 1);
}

//===-- Constant constructors ---------------------------------------------===//

namespace {

/// The walk that copies the constant operands of a constructor into the
/// output array.
struct ConstConstructorTraverser : TreeTraverser {
  // Next free slot of output. It runs on across all operands and nested constructors, so each one
  // continues where the last stopped.
  int32_t writeIndex = 0;
  // Supplied by the caller, with room for every component of targetType.
  ConstantUnion *output = nullptr;
  GlslType targetType;
  uint16_t constructorOperator = 0;
  // Set while the constructor being walked has one constant operand, which is then spread over the
  // instance instead of copied once.
  uint8_t singleArgument = 0;
  InfoLog *infoLog = nullptr;
  SymbolTable *symbolTable = nullptr;
  // Nonzero makes the fold fail once the walk is over.
  uint8_t error = 0;
  // Components of the constructor whose single operand is being spread. It keeps a nested
  // constructor from writing beyond its own share of the output.
  int32_t instanceSize = 0;
  uint8_t matrixMode = 0;
  uint8_t matrixColumns = 0;
  // Column height used to turn an output offset into column and row; 0 falls back to the target's
  // rows.
  uint8_t matrixRows = 0;

  static ConstConstructorTraverser &of(TreeTraverser *t) { return *static_cast<ConstConstructorTraverser *>(t); }

  // Only logs and leaves the error flag alone; a caller that must stop the fold sets the flag
  // itself.
  void internalError(const char *text, const SourceLocation &location) const {
    if (infoLog)
      infoLog->appendMessage(uint32_t(MessageSeverity::InternalError), text, location);
  }
  /// "'constructor' : assigning non-constant to ..." with the target type.
  void nonConstant(bool quoted, const SourceLocation &location) {
    PoolString *name = targetType.getCompleteString();
    char text[200];
    // The buffer is fixed, so a long type name is cut off by snprintf and does not overrun it.
    std::snprintf(text, sizeof text,
                  quoted ? "'constructor' : assigning non-constant to '%s'" : "'constructor' : assigning non-constant to %s",
                  name ? name->c_str() : "");
    if (infoLog)
      infoLog->appendMessage(uint32_t(MessageSeverity::Error), text, location);
    // Set even without a log, so the fold fails whether or not the message could be written.
    error = 1;
  }
  void clearInstance() {
    singleArgument = 0;
    constructorOperator = 0;
    instanceSize = 0;
    matrixMode = 0;
    matrixColumns = matrixRows = 0;
  }
  void copyMatrixElements(const ConstantNode &constant, int32_t end);
  void copyBroadcast(const ConstantNode &constant, int32_t end);
};

// Matrices have float or double components, so these two representations are enough.
ConstantUnion makeOneOrZero(bool one, bool isFloat) {
  ConstantUnion entry{};
  if (isFloat)
    entry.setFloat(one ? 1.0f : 0.0f);
  else
    entry.setDouble(one ? 1.0 : 0.0);
  return entry;
}

// Builds a matrix from one constant, column by column. Elements inside the source are copied;
// outside it, a scalar source repeats on the diagonal, a matrix source gets 1 there, and the rest
// is 0. For mat2(5.0) this writes 5, 0, 0, 5.
void ConstConstructorTraverser::copyMatrixElements(const ConstantNode &constant, int32_t end) {
  const GlslType &type = *constant.type;
  int32_t rows = matrixRows ? matrixRows : targetType.rows;
  // Kept apart because writeIndex advances inside the loop, while column and row are measured from
  // where this matrix began.
  int32_t start = writeIndex;
  bool isScalar = type.isScalar() && !type.isArray();
  bool isFloat = type.basicType == BasicType::Float;
  for (int32_t j = start; j < end && j < start + instanceSize; ++j) {
    int32_t c = (j - start) / rows, r = (j - start) % rows;
    ConstantUnion &out = output[j];
    if (r < type.rows && c < type.columns)
      out = constant.values[c * type.rows + r];
    else if (r == c)
      out = isScalar ? constant.values[0] : makeOneOrZero(true, isFloat);
    else
      out = makeOneOrZero(false, isFloat);
    ++writeIndex;
  }
}

// Spreads one constant over the instance, advancing through its components and staying on the
// last. For vec3(2.0) that gives 2, 2, 2; a vec2 made from a vec4 stops after two components
// because of instanceSize.
void ConstConstructorTraverser::copyBroadcast(const ConstantNode &constant, int32_t end) {
  uint32_t count = constant.type->getComponentCount();
  uint32_t k = 0;
  int32_t start = writeIndex;
  for (int32_t j = start; j < end && j < start + instanceSize; ++j) {
    output[j] = constant.values[k];
    if (count > 1 && k + 1 < count)
      ++k;
    ++writeIndex;
  }
}

void visitConstructorConstant(ConstantNode *node, TreeTraverser *t) {
  ConstConstructorTraverser &walk = ConstConstructorTraverser::of(t);
  int32_t end = int32_t(walk.targetType.getComponentCount());
  // Once the output is full, further components are dropped without an error, which matches the
  // overrun that the constructor check allows for the last argument.
  if (walk.writeIndex >= end || !node->type || !node->values)
    return;
  if (walk.singleArgument && walk.matrixMode) {
    walk.copyMatrixElements(*node, end);
  } else if (walk.singleArgument) {
    walk.copyBroadcast(*node, end);
  } else {
    uint32_t count = node->type->getComponentCount();
    // The bound cuts a last operand that is too long: in vec3(vec2, vec2) the second one supplies
    // a single component.
    for (uint32_t k = 0; k < count && walk.writeIndex < end; ++k)
      walk.output[walk.writeIndex++] = node->values[k];
  }
}

bool visitConstructorAggregate(int, AggregateNode *node, TreeTraverser *t) {
  ConstConstructorTraverser &walk = ConstConstructorTraverser::of(t);
  if (!isConstructorOperator(node->op)) {
    walk.nonConstant(true, node->location);
    return false;
  }
  uint32_t count = node->children.size();
  if (count == 0) {
    walk.error = 1;
    return false;
  }
  // The spreading state is set from this node's own type. For a vec2(1.0) nested in a larger
  // constructor, instanceSize is 2, so two slots are written and the next sibling follows on.
  if (count == 1 && node->children[0] && node->children[0]->getAsConstant()) {
    walk.singleArgument = 1;
    walk.constructorOperator = node->op;
    walk.instanceSize = node->type ? int32_t(node->type->getComponentCount()) : 0;
    if (node->type && node->type->columns > 1) {
      walk.matrixMode = 1;
      walk.matrixColumns = node->type->columns;
      walk.matrixRows = node->type->rows;
    }
  }
  for (uint32_t i = 0; i < count; ++i)
    if (node->children[i])
      node->children[i]->traverse(t);
  // Without the reset, a following sibling constant would be spread as a single operand too.
  walk.clearInstance();
  // The children were walked above, so the traverser must not descend into them again.
  return false;
}

void visitConstructorSymbol(SymbolNode *node, TreeTraverser *t) {
  ConstConstructorTraverser::of(t).internalError("Symbol Node found in constant constructor", node->location);
}

bool visitConstructorBinary(int, BinaryNode *node, TreeTraverser *t) {
  ConstConstructorTraverser &walk = ConstConstructorTraverser::of(t);
  // Tells two cases apart: a Const expression should have been folded before it got here, which is
  // an internal error, whereas a non-constant one is an error in the shader.
  if (node->type && node->type->storageQualifier == uint8_t(StorageQualifier::Const))
    walk.internalError("Binary Node found in constant constructor", node->location);
  else
    walk.nonConstant(false, node->location);
  return false;
}

bool visitConstructorUnary(int, UnaryNode *node, TreeTraverser *t) {
  ConstConstructorTraverser::of(t).nonConstant(true, node->location);
  return false;
}

// Shared callback for node kinds that cannot occur in a constant expression. The text is a
// template argument because the callbacks are plain function pointers and cannot carry data; Node
// adapts the signature to each slot.
template <const char *const *Text, typename Node> bool visitRefused(int, Node *node, TreeTraverser *t) {
  ConstConstructorTraverser &walk = ConstConstructorTraverser::of(t);
  walk.internalError(*Text, node->location);
  walk.error = 1;
  return false;
}

// Named objects are needed here because a string literal cannot be a template argument.
const char *const kSelectionText = "Selection Node found in constant constructor";
const char *const kBranchText = "Branch Node found in constant constructor";
const char *const kLoopText = "Loop Node found in constant constructor";

} // namespace

bool foldConstantConstructor(const SourceLocation &, AggregateNode *aggregate, ConstantUnion *output, uint16_t op,
                             SymbolTable *symbolTable, const GlslType &target, bool singleArgument, InfoLog *log) {
  // Mind the sense of the result: true means the fold failed. A missing aggregate leaves nothing
  // to do and counts as no failure.
  if (!aggregate)
    return false;
  ConstConstructorTraverser walk;
  walk.visitSymbol = visitConstructorSymbol;
  walk.visitConstant = visitConstructorConstant;
  walk.visitBinary = visitConstructorBinary;
  walk.visitUnary = visitConstructorUnary;
  walk.visitSelection = visitRefused<&kSelectionText, SelectionNode>;
  walk.visitAggregate = visitConstructorAggregate;
  walk.visitLoop = visitRefused<&kLoopText, LoopNode>;
  walk.visitBranch = visitRefused<&kBranchText, BranchNode>;
  // Aggregates walk their own children on the way down, so no visit on the way up is needed, and
  // left-to-right order puts the components in argument order.
  walk.preVisit = 1;
  walk.postVisit = 0;
  walk.rightToLeft = 0;
  walk.output = output;
  if (!walk.targetType.copyFrom(target, false))
    return true;
  walk.constructorOperator = op;
  walk.singleArgument = singleArgument ? 1 : 0;
  walk.infoLog = log;
  walk.symbolTable = symbolTable;
  if (!traverseTree(aggregate, &walk))
    return true;
  return walk.error != 0;
}

ConstantNode *foldConstantConstructor(ParseContext &context, AggregateNode *aggregate, const GlslType &type) {
  IntermediateBuilder *builder = context.builder;
  if (!aggregate || !builder)
    return nullptr;
  // Done before any test that can give up, because addConstructor relies on this call to type the
  // aggregate even when it does not fold. The walk also reads this type for its instance size.
  if (GlslType *canonicalType = builder->canonical(type))
    aggregate->type = canonicalType;
  if (!isConstructorOperator(aggregate->op))
    return nullptr;
  // Direct children must already be constants. Nested constant constructors qualify because
  // addConstructor folded them when they were built.
  for (uint32_t i = 0; i < aggregate->children.size(); ++i)
    if (!aggregate->children[i] || !aggregate->children[i]->getAsConstant())
      return nullptr;
  ConstantUnion *values = allocateConstantArray(type.getComponentCount());
  if (!values)
    return nullptr;
  // The overload reports failure as true, and null then tells addConstructor to keep the unfolded
  // aggregate.
  if (foldConstantConstructor(aggregate->location, aggregate, values, aggregate->op, context.symbolTable, type,
                              aggregate->children.size() == 1, builder->getInfoLog()))
    return nullptr;
  return builder->addConstantUnion(values, type, aggregate->location, false);
}

//===-- Constructor nodes -------------------------------------------------===//

bool isImplicitlyConvertibleBasic(BasicType from, BasicType to) {
  if (from == to)
    return true;
  // Conversions go one way: Int to Uint is allowed but Uint to Int is not, and Bool converts to
  // nothing but itself.
  bool fromInteger = from == BasicType::Int || from == BasicType::Uint;
  switch (to) {
  case BasicType::Float:
    return fromInteger;
  case BasicType::Uint:
    return from == BasicType::Int;
  case BasicType::Double:
    return fromInteger || from == BasicType::Float;
  default:
    return false;
  }
}

namespace {

const GlslType *typeOf(const TreeNode *node) {
  const TypedNode *typed = node ? node->getAsTyped() : nullptr;
  return typed ? typed->type : nullptr;
}

/// The arguments of a constructor call in order: the grammar hands one node
/// or an operator-less aggregate of them.
void collectConstructorArguments(TreeNode *node, std::vector<TreeNode *> &arguments) {
  AggregateNode *list = node ? node->getAsAggregate() : nullptr;
  // Only an aggregate without an operator is a list. One with an operator, such as a nested
  // constructor call, is itself a single argument.
  if (list && list->op == OpNull) {
    for (uint32_t i = 0; i < list->children.size(); ++i)
      arguments.push_back(list->children[i]);
  } else if (node) {
    arguments.push_back(node);
  }
}

/// mat2(v) and dmat2(v) of one constant four-component vector: the four
/// components as constants of the vector's basic type, to be taken as four
/// arguments. False when the call has another shape.
bool splitMatrixVectorArgument(ParseContext &context, const FunctionSymbol &constructor, TreeNode *argument,
                               std::vector<TreeNode *> &arguments) {
  // Without the split, copyMatrixElements would see a source of one column and four rows: it would
  // copy the first two components and fill the second column with 0 and 1. As four arguments, all
  // four components are used.
  uint16_t op = constructor.builtinOperator;
  if (op != OpConstructMat2 && op != OpConstructDMat2)
    return false;
  if (!constructor.parameters || constructor.parameters->size() != 1)
    return false;
  const GlslType *parameter = (*constructor.parameters)[0].type;
  ConstantNode *constant = argument ? argument->getAsConstant() : nullptr;
  if (!parameter || !constant || !constant->values || parameter->isArray() || parameter->columns != 1 ||
      parameter->rows != 4)
    return false;
  BasicType basic = parameter->basicType;
  if (basic != BasicType::Float && basic != BasicType::Int && basic != BasicType::Bool && basic != BasicType::Double)
    return false;
  GlslType scalar(basic);
  scalar.storageQualifier = uint8_t(StorageQualifier::Const);
  // Collected apart and stored only when complete, so a false return leaves the caller's list
  // unchanged.
  std::vector<TreeNode *> components;
  for (uint32_t i = 0; i < 4; ++i) {
    ConstantUnion *value = allocateConstantArray(1);
    if (!value)
      return false;
    value[0] = constant->values[i];
    ConstantNode *node = context.builder->addConstantUnion(value, scalar, constant->location, false);
    if (!node)
      return false;
    components.push_back(node);
  }
  arguments = components;
  return true;
}

/// The type an array constructor's arguments have: \p type less its outer
/// dimension.
bool makeArrayElementType(const GlslType &type, GlslType &element) {
  if (!element.copyFrom(type, false))
    return false;
  // For float[3][4] the sizes {3, 4} become {4}. With one dimension or none the sizes are dropped,
  // so a type that is no array comes back as a plain copy.
  const PoolVector<int32_t> *sizes = type.arraySizes.sizes;
  if (!sizes || sizes->size() <= 1) {
    element.arraySizes.sizes = nullptr;
    return true;
  }
  // A new vector leaves the sizes of the original type untouched.
  PoolVector<int32_t> *rest = PoolVector<int32_t>::create(sizes->size() - 1);
  if (!rest)
    return false;
  for (uint32_t i = 1; i < sizes->size(); ++i)
    rest->pushBack((*sizes)[i]);
  element.arraySizes.sizes = rest;
  return true;
}

uint8_t largestPrecision(const std::vector<TreeNode *> &arguments) {
  // 0 stands for no precision, so untyped arguments and those without a precision do not affect
  // the result.
  uint8_t precision = 0;
  for (TreeNode *argument : arguments)
    if (const GlslType *type = typeOf(argument))
      precision = type->qualifiers.precision > precision ? type->qualifiers.precision : precision;
  return precision;
}

void givePrecision(ParseContext &context, TreeNode *node, uint8_t precision) {
  TypedNode *typed = node ? node->getAsTyped() : nullptr;
  if (!typed || !typed->type || !precision)
    return;
  // The change is made on a copy, because the node's canonical type may be shared with other
  // nodes.
  GlslType copy;
  if (!copy.copyFrom(*typed->type, false))
    return;
  copy.qualifiers.precision = precision;
  if (GlslType *canonicalType = context.builder->canonical(copy))
    typed->type = canonicalType;
}

} // namespace

TreeNode *ParseContext::convertSingleConstructorArgument(TreeNode *argument, FunctionSymbol &constructor,
                                                        const GlslType &element, const SourceLocation &location) {
  GlslType &type = constructor.returnType;
  uint16_t op = constructor.builtinOperator;
  // Arrays are tested first because the operator describes their element: float[1](x) carries
  // OpConstructFloat, yet its argument must become an element and not be spread as in a float
  // constructor.
  if (type.isArray())
    return convertStructArgument(*this, argument, element, 1, location, false);
  if (op == OpConstructStruct) {
    const GlslType *first = type.members && type.members->size() > 0 ? (*type.members)[0] : nullptr;
    return first ? convertStructArgument(*this, argument, *first, 1, location, false) : argument;
  }
  if (op == OpConstructSampler || op == OpConstructImage) {
    // Passes the whole constructor symbol instead of an operator code, as the code alone does not
    // say which sampler or image type is meant.
    TreeNode *node = builder->AddUnaryMath(constructor, argument, location);
    if (!node)
      diagnostics.error(location, "cannot convert", "constructor", "");
    return node;
  }
  return convertConstructorArgument(*this, type, op, argument, location, false);
}

// Turns the arguments of a constructor call into its tree node: collect, convert one by one,
// gather in an aggregate, fold if all are constant, then set the precision. Null means the node
// could not be built. Run checkConstructor before this, since the sizes it fills in are part of
// the type used here.
TreeNode *ParseContext::addConstructor(TreeNode *arguments, FunctionSymbol &constructor,
                                       const SourceLocation &location) {
  GlslType &type = constructor.returnType;
  uint16_t op = constructor.builtinOperator;
  GlslType element;
  if (!makeArrayElementType(type, element))
    return nullptr;
  std::vector<TreeNode *> list;
  collectConstructorArguments(arguments, list);
  if (list.empty())
    return nullptr;
  // The split runs only for a lone argument and, when it succeeds, replaces it in the list with
  // four, so the call continues on the aggregate path.
  bool single = list.size() == 1 && !splitMatrixVectorArgument(*this, constructor, list[0], list);
  uint8_t precision = largestPrecision(list);
  TreeNode *result = nullptr;
  if (single) {
    result = convertSingleConstructorArgument(list[0], constructor, element, location);
  } else {
    // The aggregate starts out with the unconverted first argument; the loop swaps in the
    // converted one at k = 1 and appends the others.
    AggregateNode *aggregate = builder->makeAggregate(list[0], compileRecordId, location);
    if (!aggregate)
      return nullptr;
    for (uint32_t k = 1; k <= list.size(); ++k) {
      TreeNode *argument = list[k - 1];
      TreeNode *converted = nullptr;
      if (type.isArray()) {
        const GlslType *argumentType = typeOf(argument);
        // Array elements accept implicit conversions only, so a float is refused for an int[]
        // although int(x) itself would be a valid constructor.
        if (!argumentType || !isImplicitlyConvertibleBasic(argumentType->basicType, element.basicType)) {
          diagnostics.error(location, "cannot implicitly convert ", "", "'%s' to '%s'",
                            getBasicTypeName(uint32_t(argumentType ? argumentType->basicType : BasicType::Void)),
                            getBasicTypeName(uint32_t(element.basicType)));
          // Returns the original arguments and not null: the error is reported, and the caller
          // still has a node to continue with.
          return arguments;
        }
        converted = convertStructArgument(*this, argument, element, int32_t(k), location, true);
      } else if (op == OpConstructStruct) {
        const GlslType *member = type.members && k - 1 < type.members->size() ? (*type.members)[k - 1] : nullptr;
        // An argument beyond the last member has no type to convert to and is passed on as it is.
        converted = member ? convertStructArgument(*this, argument, *member, int32_t(k), location, true) : argument;
      } else {
        converted = convertConstructorArgument(*this, type, op, argument, location, true);
      }
      if (!converted)
        return nullptr;
      if (k == 1)
        aggregate->children[0] = converted;
      else if (!aggregate->children.pushBack(converted))
        return nullptr;
    }
    for (uint32_t i = 0; i < aggregate->children.size(); ++i) {
      // Arguments without a precision, such as literals, take the largest one found among the
      // others; those that have one keep it.
      const GlslType *childType = typeOf(aggregate->children[i]);
      if (childType && !childType->qualifiers.precision)
        givePrecision(*this, aggregate->children[i], precision);
    }
    // Must be set before the fold below, which gives up on an aggregate whose operator is not a
    // constructor.
    aggregate->op = op;
    result = aggregate;
  }
  if (!result)
    return nullptr;
  // Also applies to the single-argument path, where the conversion may have wrapped the argument
  // in an aggregate, so vec3(1.0) ends up as one constant too.
  if (AggregateNode *aggregate = result->getAsAggregate()) {
    if (ConstantNode *folded = foldConstantConstructor(*this, aggregate, type))
      result = folded;
  }
  // Comes last because folding replaces the node, and the constant needs the precision as well.
  givePrecision(*this, result, precision);
  return result;
}

} // namespace qa
