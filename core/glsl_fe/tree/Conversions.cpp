//===- core/glsl_fe/tree/Conversions.cpp - Implicit and constant conversions -===//
//
// Every place where an operand, argument or initializer of one type serves
// as another goes through IntermediateBuilder::addConversion: it decides
// whether a conversion is needed, whether the language version allows it
// (warning or error), and then folds a constant operand or wraps the operand
// in a conversion node.
//
// Constant conversions of floating-point values to integers are defined for
// every input: NaN and values outside the target's range give the results
// the front end documents (the most negative int, the low 32 bits of a
// 64-bit conversion) without relying on undefined conversions.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/tree/IntermediateBuilder.h"

#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/tree/ConstantFold.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/ExtensionState.h"
#include "core/glsl_fe/types/TypeTable.h"

#include <cstdint>

namespace qa {

namespace {

// Turns an operand into the basic type that another operand, a parameter or a constructor needs.
// addConversion returns the operand itself when nothing has to change; otherwise it picks a route
// from the operator and the two shapes and lets a choose method name the target basic type.
// makeConversionNode then wraps the operand in a unary node, or hands a constant to
// foldConversion, which makes a new constant node. Null means refusal, which some callers answer
// by trying the opposite direction. Version and extension state come from the checks object, which
// may be null.
constexpr uint8_t kNoExtensions[] = {kExtensionListEnd};

/// Conversion operators by target (row) and source (column) basic type,
/// both float, int, uint, bool, double; 0 where there is none.
constexpr uint16_t kConversionOperators[5][5] = {
    {0, OpConvIntToFloat, OpConvUintToFloat, OpConvBoolToFloat, OpConvDoubleToFloat},
    {OpConvFloatToInt, 0, OpConvUintToInt, OpConvBoolToInt, OpConvDoubleToInt},
    {OpConvFloatToUint, OpConvIntToUint, 0, OpConvBoolToUint, OpConvDoubleToUint},
    {OpConvFloatToBool, OpConvIntToBool, OpConvUintToBool, 0, OpConvDoubleToBool},
    {OpConvFloatToDouble, OpConvIntToDouble, OpConvUintToDouble, OpConvBoolToDouble, 0},
};

// The bounds are BasicType values taken as plain numbers, inclusive at both ends, so they have to
// move together with that enumeration. The image range below follows the same rule.
bool isSamplerTarget(uint32_t basic) { return basic >= 8 && basic <= 48; }
bool isImageTarget(uint32_t basic) { return basic >= 51 && basic <= 83; }

// Precision and storage qualifiers are left out of the comparison, so a mediump float handed to a
// highp float parameter counts as the same type and gets no conversion node.
bool sameTypeForConversion(const GlslType &s, const GlslType &t) {
  return s.basicType == t.basicType && s.rows == t.rows && s.columns == t.columns &&
         !poolStringsDiffer(s.getTypeName(), t.getTypeName()) && s.isAnonymousBlock() == t.isAnonymousBlock() &&
         GlslType::structMemberListsEqual(s, s.members, t.members, false) &&
         arraySizeListsEqual(s.arraySizes.sizes, t.arraySizes.sizes) &&
         arraySizeListsEqual(s.vertexArraySizes.sizes, t.vertexArraySizes.sizes);
}

bool isShiftOperator(uint16_t op) {
  return op == OpRightShift || op == OpLeftShift || op == OpLeftShiftAssign || op == OpRightShiftAssign;
}

bool isMatrixArithmetic(uint16_t op) {
  return op == OpAdd || op == OpSub || op == OpMul || op == OpDiv || op == OpAddAssign || op == OpSubAssign ||
         op == OpMulAssign || op == OpDivAssign;
}

} // namespace

int32_t truncateToInt32(double value) {
  // Written as a negated range test so that NaN, for which both comparisons are false, takes the
  // early return. The bounds are exclusive because the cast drops the fraction: -2147483648.5
  // passes and becomes -2147483648, while 2147483648.0 is refused and gives INT32_MIN.
  if (!(value > -2147483649.0 && value < 2147483648.0))
    return INT32_MIN;
  return static_cast<int32_t>(value);
}

uint32_t truncateToUint32(double value) {
  // The negated test sends NaN and everything outside the int64_t range to 0, because the cast
  // below is undefined for them.
  if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
    return 0;
  // Going through int64_t lets negative values wrap modulo 2^32: -1.0 becomes 4294967295, and
  // 4294967297.0 keeps its low 32 bits and becomes 1.
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

// Callers read 2 as refused and 1 as allowed with a warning. Without a checks object the result is
// 0, so a caller that sees 1 or 2 may use checks without testing it again.
int32_t IntermediateBuilder::featureCheck120() {
  if (!checks)
    return 0;
  return checks->getExtensionState().checkVersionOrExtensions(kGlsl120, kGlslNever, kNoExtensions);
}

bool IntermediateBuilder::isBindlessEnabled() {
  return checks &&
         checks->getExtensionState().isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_bindless_texture));
}

/// The implicit conversion of a different basic type (operators other than
/// constructors and shifts); -1 when refused.
int32_t IntermediateBuilder::chooseImplicitTarget(uint16_t op, const GlslType &s, const GlslType &t,
                                                  TypedNode &node) {
  ExtensionState *extensions = checks ? &checks->getExtensionState() : nullptr;
  // The version gate reports before the pair of types is examined, so its message does not depend
  // on whether the pair turns out to be convertible.
  int32_t feature = featureCheck120();
  if (feature == 2) {
    bool es = extensions && extensions->isEsProfile();
    checks->getDiagnostics().error(node.location,
                                         es ? "implicit conversion between types not allowed in ES 2.0"
                                            : "implicit type conversion is not allowed",
                                         "assign", "");
    return -1;
  }
  if (feature == 1)
    checks->getDiagnostics().warning(node.location, "implicit type conversion allowed from GLSL 1.20",
                                           "assign", "");
  BasicType from = s.basicType;
  BasicType to = t.basicType;
  bool fromInteger = from == BasicType::Int || from == BasicType::Uint;
  int32_t version = extensions ? extensions->getVersionIndex() : kGlsl110;
  bool fp64 = extensions && ((!extensions->isEsProfile() && version >= kGlsl400) ||
                             extensions->isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_gpu_shader_fp64)));
  // Double is reachable as an implicit target only through this block. There is no rule that
  // starts from double, so double to float is refused and addConversion's caller has to widen the
  // float side instead.
  if (fp64) {
    if ((from == BasicType::Float || fromInteger) && to == BasicType::Double)
      return int32_t(BasicType::Double);
    if (from == BasicType::Int && to == BasicType::Uint)
      return int32_t(BasicType::Uint);
  }
  bool gpuShader5 = extensions && (extensions->isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_gpu_shader5)) ||
                                   version > 11);
  if (gpuShader5 && from == BasicType::Int && to == BasicType::Uint)
    return int32_t(BasicType::Uint);
  // This rule needs no extension or checks object: int and uint widen to float, while float to int
  // falls through to the refusal. For 1 + 2.0 that means the int side is the one that changes.
  if (fromInteger && to == BasicType::Float)
    return int32_t(BasicType::Float);
  return -1;
}

/// Constructor parameter conversion (operator 0); -1 when refused.
int32_t IntermediateBuilder::chooseConstructorParameterTarget(const GlslType &s, const GlslType &t,
                                                              TypedNode &node) {
  if (s.basicType == t.basicType)
    return 0;
  int32_t feature = featureCheck120();
  if (feature == 2) {
    checks->getDiagnostics().error(node.location, "implicit type conversion is not allowed", "assign", "");
    return -1;
  }
  if (feature == 1)
    checks->getDiagnostics().warning(node.location,
                                           "implicit type conversion in constructor allowed from GLSL 1.20",
                                           "assign", "");
  bool es = checks && checks->getExtensionState().isEsProfile();
  auto scalarOrBool = [](BasicType type) {
    return type == BasicType::Float || type == BasicType::Int || type == BasicType::Uint || type == BasicType::Bool;
  };
  // From GLSL 1.30 on the desktop profile, float, int, uint and bool convert to one another and to
  // double. A double source is refused, so bool to double passes and double to float does not.
  if (checks && checks->isFeatureAvailable(kGlsl130, kGlslEs300) && !es) {
    if (scalarOrBool(s.basicType) && (scalarOrBool(t.basicType) || t.basicType == BasicType::Double))
      return int32_t(t.basicType);
    return -1;
  }
  int32_t version = checks ? checks->getExtensionState().getVersionIndex() : kGlsl110;
  if (version == kGlsl120 && s.basicType == BasicType::Int)
    return t.basicType == BasicType::Float ? int32_t(BasicType::Float) : 0;
  return 0;
}

/// Shift operand conversion; -1 when refused, -2 when the operand is used
/// as it is.
int32_t IntermediateBuilder::chooseShiftTarget(const GlslType &s, const GlslType &t, TypedNode &node) {
  // A shift whose operands already share a basic type needs no node even when the shapes differ,
  // as in an ivec3 shifted by an int, so this is reported apart from a refusal.
  if (s.basicType == t.basicType)
    return -2;
  bool es = checks && checks->getExtensionState().isEsProfile();
  bool gpuShader4 =
      checks && checks->getExtensionState().isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_EXT_gpu_shader4));
  // An ES profile or GL_EXT_gpu_shader4 gets past the version gate without the error, but the
  // integer test below still applies to both.
  if (featureCheck120() == 2 && !gpuShader4 && !es) {
    checks->getDiagnostics().error(node.location,
                                         "Implicit conversions for shift operators are not allowed before GLSL 1.20 "
                                         "or without GL_EXT_gpu_shader4 enabled.",
                                         "assign", "");
    return -1;
  }
  bool sourceInteger = s.basicType == BasicType::Int || s.basicType == BasicType::Uint;
  bool targetInteger = t.basicType == BasicType::Int || t.basicType == BasicType::Uint;
  // The operand takes the other side's signedness: for an int shifted by a uint, the right operand
  // is tried first and becomes int.
  return sourceInteger && targetInteger ? int32_t(t.basicType) : -1;
}

// Tests run from cheapest exit to most specific: identical types, sources that cannot convert,
// operators that take operands unchanged, then aggregates and shapes. The result is the operand
// itself, a new node, or null. Since the same pointer can come back, callers store the result
// rather than assume a new node.
TreeNode *IntermediateBuilder::addConversion(uint16_t op, const GlslType &target, TreeNode *operand) {
  TypedNode *node = operand ? operand->getAsTyped() : nullptr;
  if (!node || !node->type)
    return nullptr;
  const GlslType &s = *node->type;
  const GlslType &t = target;
  if (sameTypeForConversion(s, t))
    return operand;
  // The identity test above comes first, so void to void has already returned its operand; what is
  // refused here is a change to another type.
  if (s.basicType == BasicType::AtomicUint || s.basicType == BasicType::Void)
    return nullptr;
  if (isSamplerType(s.basicType) || isImageType(s.basicType)) {
    // A sampler or image converts only in a uint constructor with two target rows while bindless
    // textures are enabled; every other pairing of differing types stops here.
    if (!(op == OpConstructUint && isBindlessEnabled() && t.rows == 2))
      return nullptr;
  }
  // These operators take their operand as it stands. The test precedes the member and array test
  // below, so structures and arrays pass through too.
  if (op == OpVectorLogicalNot || op == OpVectorEqual || op == OpVectorNotEqual || op == OpAny || op == OpAll)
    return operand;
  if (s.hasMembers() || t.hasMembers() || s.isArray() || t.isArray())
    return nullptr;

  // The step that decides the target basic type; -1 refuses.
  enum class Route { ByOperator, Implicit, ConstructorParameter, Shift, SameBasicOrImplicit };
  Route route = Route::ByOperator;
  if (s.isMatrix() || t.isMatrix()) {
    bool sameShape = s.isMatrix() && t.isMatrix() && s.rows == t.rows && s.columns == t.columns;
    // Matrices of equal shape change type outside a constructor only from float to double, as when
    // a mat3 meets a dmat3. A constructor operator keeps the ByOperator route and picks its own
    // target.
    if (sameShape) {
      if (!isConstructorOperator(op)) {
        if (!(s.basicType == BasicType::Float && t.basicType == BasicType::Double))
          return nullptr;
        route = op == OpNull ? Route::ConstructorParameter : isShiftOperator(op) ? Route::Shift : Route::Implicit;
      }
    } else {
      // When shapes differ and one side is a matrix, only arithmetic goes on, as in mat4 * 2. Only
      // the basic type is settled here, giving a float scalar 2.0; promoteBinary checks whether
      // the shapes combine.
      if (!isMatrixArithmetic(op))
        return nullptr;
      route = Route::SameBasicOrImplicit;
    }
  }

  int32_t basic = -1;
  if (route == Route::ByOperator) {
    if (op == OpNull)
      route = Route::ConstructorParameter;
    else if (isShiftOperator(op))
      route = Route::Shift;
    else if (op == OpConstructInt)
      basic = int32_t(BasicType::Int);
    else if (op == OpConstructUint)
      basic = int32_t(BasicType::Uint);
    else if (op == OpConstructBool)
      basic = int32_t(BasicType::Bool);
    else if (op == OpConstructFloat)
      basic = int32_t(BasicType::Float);
    else if (op == OpConstructDouble)
      basic = int32_t(BasicType::Double);
    else if (op == OpConstructSampler || op == OpConstructImage)
      basic = int32_t(t.basicType);
    else
      route = Route::SameBasicOrImplicit;
  }
  if (route == Route::SameBasicOrImplicit) {
    // Shapes may still differ at this point: for vec3 * float the operand goes back unchanged, and
    // the scalar is not widened to a vector.
    if (s.basicType == t.basicType)
      return operand;
    route = Route::Implicit;
  }
  if (route == Route::Implicit)
    basic = chooseImplicitTarget(op, s, t, *node);
  else if (route == Route::ConstructorParameter)
    basic = chooseConstructorParameterTarget(s, t, *node);
  else if (route == Route::Shift) {
    basic = chooseShiftTarget(s, t, *node);
    if (basic == -2)
      return operand;
  }
  if (basic < 0)
    return nullptr;
  return makeConversionNode(uint32_t(basic), t, *node);
}

// Constants are folded before the target is validated because foldConversion makes its own range
// test. For other operands the new node keeps the operand's shape and precision and takes only the
// basic type from the request.
TreeNode *IntermediateBuilder::makeConversionNode(uint32_t basic, const GlslType &targetType, TypedNode &node) {
  if (ConstantNode *constant = node.getAsConstant())
    return foldConversion(basic, *constant);
  bool convertible = (basic >= 1 && basic <= 5) || isSamplerTarget(basic) || isImageTarget(basic);
  if (!convertible) {
    if (infoLog)
      infoLog->appendMessage(uint32_t(MessageSeverity::InternalError), "Bad promotion type", node.location);
    return nullptr;
  }
  uint32_t source = uint32_t(node.type->basicType);
  uint16_t op = 0;
  if (isSamplerTarget(basic))
    op = OpConvToSampler;
  else if (isImageTarget(basic))
    op = OpConvToImage;
  else if (basic == uint32_t(BasicType::Uint) && isSamplerType(node.type->basicType) && isBindlessEnabled())
    op = OpConvSamplerHandleToUint;
  else if (basic == uint32_t(BasicType::Uint) && isImageType(node.type->basicType) && isBindlessEnabled())
    op = OpConvImageHandleToUint;
  else if (source >= 1 && source <= 5)
    op = kConversionOperators[basic - 1][source - 1];
  // Zero covers the table's diagonal, where source and target are equal, and sources outside the
  // table that no bindless rule accepted.
  if (op == 0) {
    if (infoLog)
      infoLog->appendMessage(uint32_t(MessageSeverity::InternalError), "Bad promotion node", node.location);
    return nullptr;
  }
  GlslType type{BasicType(basic)};
  type.rows = node.type->rows;
  type.columns = node.type->columns;
  type.qualifiers.precision = node.type->qualifiers.precision;
  // Image format and memory qualifiers come from the requested type, since the operand being
  // converted is not the source of those properties.
  if (isImageTarget(basic)) {
    type.qualifiers.imageFormat = targetType.qualifiers.imageFormat;
    type.qualifiers.memoryQualifiers = targetType.qualifiers.memoryQualifiers;
  }
  GlslType *canonicalType = canonical(type);
  if (!canonicalType)
    return nullptr;
  return poolNew<UnaryNode>(node.location, canonicalType, op, &node);
}

// Converts component by component into a new array, leaving the operand's own values untouched for
// anything else that refers to them. An empty constant skips the allocation and gives a node with
// null values.
ConstantNode *IntermediateBuilder::foldConversion(uint32_t target, ConstantNode &node) {
  const GlslType &type = *node.type;
  uint32_t count = type.hasMembers() ? type.getStructComponentCount() : type.getComponentCount();
  if (count && (target < 1 || target > 5)) {
    if (infoLog)
      infoLog->appendMessage(uint32_t(MessageSeverity::InternalError), "Incorrect data type found", node.location);
    return nullptr;
  }
  ConstantUnion *values = nullptr;
  if (count) {
    values = static_cast<ConstantUnion *>(poolAllocate(uint64_t(count) * sizeof(ConstantUnion)));
    if (!values)
      return nullptr;
  }
  BasicType source = type.basicType;
  for (uint32_t i = 0; i < count; ++i) {
    const ConstantUnion &in = node.values[i];
    ConstantUnion &out = values[i];
    // The whole union is copied first because the pool memory is raw. A component whose basic type
    // already matches, or a bindless handle turned into uint, is finished with this copy.
    out = in;
    if (uint32_t(source) == target)
      continue;
    if (target == uint32_t(BasicType::Uint) && (isSamplerType(source) || isImageType(source)) &&
        isBindlessEnabled())
      continue;
    double real = 0.0;
    switch (source) {
    case BasicType::Float:
      real = in.value.f;
      break;
    case BasicType::Double:
      real = in.value.d;
      break;
    case BasicType::Int:
      // A double holds every 32-bit int and uint exactly, so passing through real loses nothing
      // and a conversion to float rounds just once.
      real = in.value.i;
      break;
    case BasicType::Uint:
      real = in.value.u;
      break;
    case BasicType::Bool:
      real = in.value.b ? 1.0 : 0.0;
      break;
    default:
      if (infoLog)
        infoLog->appendMessage(uint32_t(MessageSeverity::Error), "Cannot promote", node.location);
      return nullptr;
    }
    bool isReal = source == BasicType::Float || source == BasicType::Double;
    switch (BasicType(target)) {
    case BasicType::Float:
      out.setFloat(static_cast<float>(real));
      break;
    case BasicType::Double:
      out.setDouble(real);
      break;
    case BasicType::Int:
      if (isReal)
        out.setInt(truncateToInt32(real));
      else if (source == BasicType::Uint)
        out.setInt(static_cast<int32_t>(in.value.u));
      else
        out.setInt(in.value.b ? 1 : 0);
      break;
    case BasicType::Uint:
      if (isReal)
        out.setUint(truncateToUint32(real));
      else if (source == BasicType::Int)
        out.setUint(static_cast<uint32_t>(in.value.i));
      else
        out.setUint(in.value.b ? 1u : 0u);
      break;
    case BasicType::Bool:
      // NaN compares unequal to zero, so it gives true.
      out.setBool(real != 0.0);
      break;
    default:
      break;
    }
  }
  GlslType converted{BasicType(target)};
  // Storage is carried over along with shape and precision, so folding a const operand leaves a
  // const result, which promoteBinary looks at when it picks a result type.
  converted.storageQualifier = type.storageQualifier;
  converted.rows = type.rows;
  converted.columns = type.columns;
  converted.qualifiers.precision = type.qualifiers.precision;
  GlslType *canonicalType = canonical(converted);
  if (!canonicalType)
    return nullptr;
  return poolNew<ConstantNode>(node.location, canonicalType, values);
}

} // namespace qa
