//===- core/glsl_fe/semantics/StageLayouts.cpp - Stage layouts and built-in rules -===//
//
// The shader-wide layouts of each stage ("layout(triangles) in;",
// "layout(vertices = 3) out;", "layout(local_size_x = 8) in;", block and
// transform-feedback defaults), the value of gl_WorkGroupSize, gl_FragCoord
// redeclarations, blend_support layouts, the index limits of gl_TexCoord and
// gl_ClipDistance, the argument rules of the interpolation functions and
// readAtFragmentSampleZAREL, the placement of the interlock pair and the
// array rules of per-vertex varyings.
//
// Conflicting layouts are reported and the earlier value stays; values out
// of range are reported and not stored; pending values are always consumed
// so a rejected value never leaks into the next declaration.
//
//===----------------------------------------------------------------------===//
#include "core/context/Settings.h"
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/DeclarationChecks.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/tree/TreeNode.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/XfbBufferLayouts.h"

#include <cstring>

namespace qa {

namespace {

// Marks byte-sized layout fields as not written. Zero cannot serve, since it is an accepted
// geometry primitive code. Integer settings use -1 for the same purpose.
constexpr uint8_t kUnsetByte = 255;
constexpr int32_t kMaxPatchVertices = 32;

// The input and output sets differ: codes 0 appears in both, but 4, for example, is valid only as
// an input and 5 only as an output.
bool isGeometryInputPrimitive(uint8_t code) { return code == 0 || code == 1 || code == 4 || code == 10 || code == 12; }
bool isGeometryOutputPrimitive(uint8_t code) { return code == 0 || code == 3 || code == 5; }

/// One axis of the compute local size: its limit and its two messages.
struct LocalSizeAxis {
  // Upper bound, inclusive: a size equal to the limit is accepted.
  int32_t limit;
  const char *rangeReason;
  const char *conflictReason;
};

constexpr LocalSizeAxis kLocalSizeAxes[3] = {
    {1024, "it is not allowed to set compute shader input layout local_size_x to value greater than MAX_LOCAL_SIZE_X",
     "it is not allowed to set compute shader input layout local_size_x to different value than was previously set"},
    {1024, "it is not allowed to set compute shader input layout local_size_y to value greater than MAX_LOCAL_SIZE_Y",
     "it is not allowed to set compute shader input layout local_size_y to different value than was previously set"},
    {64, "it is not allowed to set compute shader input layout local_size_z to value greater than MAX_LOCAL_SIZE_Z",
     "it is not allowed to set compute shader input layout local_size_z to different value than was previously set"},
};

/// Stores \p value into \p field when it is unset or equal; false on a conflict.
template <typename T> bool storeOnce(T &field, T value, T unset) {
  // With unset = -1 and a field holding 3, storing 3 again succeeds, while storing 4 returns false
  // and leaves 3. Callers must filter out the unset value first, since passing it against a field
  // already set would count as a conflict.
  if (field != unset && field != value)
    return false;
  field = value;
  return true;
}

// Passes null through, so callers can chain it without a test of their own.
const TypedNode *typedOf(const TreeNode *node) { return node ? node->getAsTyped() : nullptr; }

/// The first argument of a call's argument node.
TreeNode *firstArgument(TreeNode *arguments) {
  AggregateNode *aggregate = arguments ? arguments->getAsAggregate() : nullptr;
  // An aggregate with OpNull is a plain argument list. An aggregate with any other operator is
  // itself the sole argument and is returned as it is. An empty list gives null.
  if (aggregate && aggregate->op == OpNull)
    return aggregate->children.empty() ? nullptr : aggregate->children[0];
  return arguments;
}

/// Walks down indexing, swizzle and (with \p allowStruct) member selection
/// nodes to the base; \p sawSwizzle tells whether a swizzle was passed.
const TreeNode *findInterpolantBase(const TreeNode *node, bool allowStruct, bool &sawSwizzle) {
  // Cleared on entry, so the flag describes this walk alone and callers may reuse the variable.
  sawSwizzle = false;
  while (node) {
    const BinaryNode *binary = node->getAsBinary();
    if (!binary)
      return node;
    bool walk = binary->op == OpIndexDirect || binary->op == OpIndexIndirect || binary->op == OpVectorSwizzle ||
                (allowStruct && binary->op == OpIndexStruct);
    // Any other binary operator, such as an addition, ends the walk. The caller then receives a
    // node that is not a symbol and rejects it as an argument.
    if (!walk)
      return node;
    // One selected component (v.x) is a direct index of a vector operand.
    const TypedNode *operand = binary->left ? binary->left->getAsTyped() : nullptr;
    // The array test matters: for an array of vec4, "a[1]" selects an element and must not count
    // as a component selection, whereas "a[1].x" must. Only a direct index is treated this way; a
    // vector indexed by a variable does not set the flag.
    bool selectsComponent = binary->op == OpIndexDirect && operand && operand->type && !operand->type->isArray() &&
                            operand->type->isVector();
    sawSwizzle = sawSwizzle || binary->op == OpVectorSwizzle || selectsComponent;
    node = binary->left;
  }
  return nullptr;
}

} // namespace

//===-- Global layout declarations ----------------------------------------===//

void ParseContext::handleGlobalLayout(const SourceLocation &location, QualifierValue &qualifier) {
  // A reference, because the function also clears transform-feedback fields of the caller's
  // qualifier when they are not allowed.
  TypeQualifiers &r = qualifier.qualifiers;
  StorageKeyword keyword = StorageKeyword(r.storageKeyword);
  bool isIn = keyword == StorageKeyword::In;
  bool isOut = keyword == StorageKeyword::Out;
  if ((keyword == StorageKeyword::Uniform || keyword == StorageKeyword::Buffer) && r.binding != kUnsetByte)
    diagnostics.error(location, "binding identifier is not allowed for the global scope", "", "");

  if (stage == kGeometryStage) {
    // Input and output primitives are separate settings with separate sets of valid codes, so the
    // same word may be legal after one keyword and not after the other. A missing primitive type
    // skips both branches.
    if (r.primitiveType != kUnsetByte && isIn) {
      if (!isGeometryInputPrimitive(r.primitiveType))
        diagnostics.error(location, "invalid geometry shader input layout primitive type", "", "");
      else if (!storeOnce(geometryInputPrimitive, r.primitiveType, kUnsetByte))
        diagnostics.error(location,
                          "it is not allowed to set geometry shader input layout primitive type for different value "
                          "than was previously set (directly or indirectly by input array size)",
                          "", "");
    } else if (r.primitiveType != kUnsetByte && isOut) {
      if (!isGeometryOutputPrimitive(r.primitiveType))
        diagnostics.error(location, "invalid geometry shader output layout primitive type", "", "");
      else if (!storeOnce(geometryOutputPrimitive, r.primitiveType, kUnsetByte))
        diagnostics.error(location, "geometry shader output layout primitive type must be the same as previously set",
                          "", "");
    }
    // max_vertices belongs to the output layout. The value is dropped after the error so that a
    // following "out" declaration does not pick it up.
    if (isIn && pendingMaxVertices != -1) {
      diagnostics.error(location, "invalid geometry shader input layout max_vertices", "", "");
      pendingMaxVertices = -1;
    }
    if (isOut) {
      // Repeating the same max_vertices is allowed. With 4 already stored, a later 6 is reported
      // and 4 stays.
      if (pendingMaxVertices != -1 && !storeOnce(geometryMaxVertices, pendingMaxVertices, -1))
        diagnostics.error(location, "geometry shader output layout max_vertices must be the same as previously set",
                          "", "");
      pendingMaxVertices = -1;
      // Every "out" declaration takes over the pending stream, not just one that sets max_vertices
      // or a primitive type.
      currentStream = pendingStream;
    }
    if (pendingInvocations != -1) {
      // Zero is rejected along with negative values, so the smallest invocation count stored is 1.
      if (pendingInvocations <= 0)
        diagnostics.error(location, "geometry shader input layout invocations must be non-negative integer", "", "");
      else if (!storeOnce(geometryInvocations, pendingInvocations, -1))
        diagnostics.error(location, "geometry shader input layout invocations must match previous declaration", "",
                          "");
      // Reset on all three outcomes, stored, out of range or conflicting, so the next declaration
      // starts without a pending count.
      pendingInvocations = -1;
    }
  } else if (stage == kTessEvaluationStage) {
    static const char kIncompatible[] = "layout qualifier incompatible with previously defined";
    // The evaluation-stage settings are independent of each other. A conflict in one is reported
    // under its own token and does not stop the rest from being stored.
    if (r.tessPrimitiveMode != kUnsetByte && !storeOnce(tesPrimitiveMode, r.tessPrimitiveMode, kUnsetByte))
      diagnostics.error(location, kIncompatible, "primitive mode", "");
    if (r.vertexSpacing != kUnsetByte && !storeOnce(tesVertexSpacing, r.vertexSpacing, kUnsetByte))
      diagnostics.error(location, kIncompatible, "vertex spacing", "");
    if (r.vertexOrdering != kUnsetByte && !storeOnce(tesOrdering, r.vertexOrdering, kUnsetByte))
      diagnostics.error(location, kIncompatible, "ordering", "");
    // Sticky and without a conflict case: a later declaration that lacks point_mode leaves it on.
    if (r.pointMode)
      tesPointMode = 1;
    if (pendingVertices != -1) {
      // The vertices count is a control-shader output setting, so here it is reported and
      // discarded whatever its value.
      diagnostics.error(location, "invalid tessellation control shader output layout vertices", "", "");
      pendingVertices = -1;
    }
  } else if (stage == kTessControlStage) {
    if (pendingVertices != -1) {
      // Accepts 1 to 32. The stored count is what checkOutputArraySize later compares explicit
      // output array sizes with.
      if (pendingVertices < 1 || pendingVertices > kMaxPatchVertices)
        diagnostics.error(location,
                          "it is not allowed to set tessellation control shader output layout vertices to value "
                          "greater than MAX_PATCH_VERTICES",
                          "", "");
      else if (!storeOnce(tcsOutputVertices, pendingVertices, -1))
        diagnostics.error(location,
                          "it is not allowed to set tessellation control shader output layout vertices to different "
                          "value than was previously set",
                          "", "");
      pendingVertices = -1;
    }
  } else if (stage == kComputeStage) {
    // The pointer arrays pair each stored size with its pending value in the order of
    // kLocalSizeAxes, so one loop serves x, y and z. All three tables must keep that order.
    int32_t *sizes[3] = {&localSizeX, &localSizeY, &localSizeZ};
    int32_t *pending[3] = {&pendingLocalSizeX, &pendingLocalSizeY, &pendingLocalSizeZ};
    for (uint32_t axis = 0; axis < 3; ++axis) {
      int32_t value = *pending[axis];
      // An axis that was not written is left alone, so x and y may come from different
      // declarations.
      if (value == -1)
        continue;
      if (value < 1 || value > kLocalSizeAxes[axis].limit)
        diagnostics.error(location, kLocalSizeAxes[axis].rangeReason, "", "");
      else if (!storeOnce(*sizes[axis], value, -1))
        diagnostics.error(location, kLocalSizeAxes[axis].conflictReason, "", "");
      *pending[axis] = -1;
    }
    // Uses the stored sizes rather than the ones just given, with unset axes counting as 1. If one
    // declaration set x = 8 and a later one sets y = 4, the product tested is 8 * 4 * 1 = 32. A
    // product over the limit is reported, but the sizes stay stored.
    uint64_t product = 1;
    for (int32_t *size : sizes)
      product *= uint64_t(*size > 0 ? *size : 1);
    if (product > settingsBlock().maxComputeWorkGroupInvocations)
      diagnostics.error(location,
                        "cannot set compute shader input layout local_size_x, local_size_y and local_size_z whose "
                        "product is greater than MAX_COMPUTE_WORK_GROUP_INVOCATIONS",
                        "", "");
  }

  if (keyword == StorageKeyword::Uniform) {
    // Block defaults are replaceable: a later packing or matrix layout overrides the earlier one
    // without a message, unlike the storeOnce settings. The tests for zero keep a declaration that
    // names just one of them from clearing the other.
    if (r.memoryLayout)
      uniformBlockPacking = r.memoryLayout;
    if (r.matrixLayout)
      uniformBlockMatrixLayout = r.matrixLayout;
    uint8_t bindless = r.bindlessLayout;
    // Samplers and images have separate defaults, each of which can be chosen once. Repeating the
    // same choice is accepted; the opposite one is reported and the first stays. Zero means no
    // choice yet.
    if (bindless == uint8_t(LayoutValue::BindlessSampler) || bindless == uint8_t(LayoutValue::BoundSampler)) {
      if (!storeOnce(defaultSamplerBinding, bindless, uint8_t(0)))
        diagnostics.error(location, "it is not allowed to declare both bindless_sampler and bound_sampler at global scope",
                          "", "");
    } else if (bindless == uint8_t(LayoutValue::BindlessImage) || bindless == uint8_t(LayoutValue::BoundImage)) {
      if (!storeOnce(defaultImageBinding, bindless, uint8_t(0)))
        diagnostics.error(location, "it is not allowed to declare both bindless_image and bound_image at global scope",
                          "", "");
    }
  } else if (keyword == StorageKeyword::Buffer) {
    if (r.memoryLayout)
      bufferBlockPacking = r.memoryLayout;
    if (r.matrixLayout)
      bufferBlockMatrixLayout = r.matrixLayout;
  }

  bool hasXfb = r.xfbBuffer != -1 || r.xfbOffset != -1 || r.xfbStride != -1;
  if (isOut) {
    // Makes the buffer in effect the default from here on, even if this declaration carries no xfb
    // value.
    defaultXfbBuffer = pendingXfbBuffer;
    if (r.xfbStride != -1) {
      // A stride without its own xfb_buffer applies to the buffer currently pending.
      // "layout(xfb_buffer = 1, xfb_stride = 16) out;" sets the stride of buffer 1 directly.
      uint32_t buffer = r.xfbBuffer != -1 ? uint32_t(r.xfbBuffer) : pendingXfbBuffer;
      XfbBufferLayouts *layouts = createXfbLayouts();
      // The bounds test precedes setStride because the buffer number is used as an index. An index
      // beyond the table stores nothing and gives no message at this point.
      if (layouts && buffer < layouts->buffers.size() &&
          !layouts->setStride(buffer, uint32_t(r.xfbStride), r.xfbExplicit))
        diagnostics.error(location, "stride contradicts previously set stride for buffer", "xfb_stride", "%d",
                          int32_t(buffer));
    }
    if (r.xfbOffset != -1)
      diagnostics.error(location, "cannot be set on a standalone qualifier (there is no global default)",
                        "xfb_offset", "");
    // Output declarations leave here with their xfb fields intact. The check below, which clears
    // them, is meant for the other keywords.
    return;
  }
  if (hasXfb) {
    diagnostics.error(location, "can only use xfb_buffer, xfb_stride, or xfb_offset with \"out\" qualification",
                      "xfb", "");
    // Clearing the fields and the explicit mark returns the qualifier to the "not written" state,
    // so code that uses it afterwards does not act on rejected values.
    r.xfbBuffer = r.xfbOffset = r.xfbStride = -1;
    r.xfbExplicit = 0;
  }
}

// Handles a declaration that has a type but no variable name. It yields no tree node; its effect
// lies in the checks and in the defaults it leaves behind.
void ParseContext::handleQualifierOnlyDeclaration(NodeValue &declaration, const TypeValue &type) {
  declaration.node = nullptr;
  if (!type.type)
    return;
  const GlslType &t = *type.type;
  checkDeclarationQualifiers(type.location, type.type, nullptr);
  const TypeQualifiers &q = t.qualifiers;
  // The bound keeps the index within nextAtomicOffset and also excludes 255, the value of a
  // binding that was not written. "layout(binding = 2, offset = 4) uniform atomic_uint;" sets the
  // next offset of binding 2 to 4.
  if (t.basicType == BasicType::AtomicUint && q.binding < 8 && q.offset != -1)
    nextAtomicOffset[q.binding] = uint32_t(q.offset);
  // The layouts for gl_FragCoord need a declaration that names the variable. One without a name
  // can never satisfy that, so it is reported here.
  if (pendingFragCoordLayout)
    diagnostics.error(type.location, "gl_FragCoord redeclaration required", "layout", "");
}

//===-- gl_WorkGroupSize and gl_FragCoord ---------------------------------===//

bool ParseContext::setWorkGroupSizeConstant(const SourceLocation &location, const VariableSymbol &symbol,
                                            ConstantUnion *&values) {
  // Set before the first exit, so the caller sees null on each failing path and not a leftover
  // pointer.
  values = nullptr;
  // One axis being set is enough. Only when all three are missing is there no work group size to
  // give.
  if (localSizeX == -1 && localSizeY == -1 && localSizeZ == -1) {
    diagnostics.error(location, "input used before local_size_x, local_size_y or local_size_z input layout qualifier "
                                "definition",
                      "gl_WorkGroupSize", "");
    return false;
  }
  // A fresh array per compile: tree nodes point at their constants, and the
  // built-in symbol is shared by every compile of the context.
  uint32_t count = symbol.type.getComponentCount();
  // The loop below always writes three entries, so the array must hold at least that many whatever
  // the symbol's type says.
  if (count < 3)
    count = 3;
  ConstantUnion *array = static_cast<ConstantUnion *>(poolAllocate(uint64_t(count) * sizeof(ConstantUnion)));
  if (!array)
    return false;
  // Fills the array according to the symbol's type before the sizes overwrite the first three
  // entries.
  fillZeroConstants(array, symbol.type, 0);
  const int32_t sizes[3] = {localSizeX, localSizeY, localSizeZ};
  // An axis left unset counts as 1, so a shader with just local_size_x = 8 reads gl_WorkGroupSize
  // as (8, 1, 1).
  for (uint32_t axis = 0; axis < 3; ++axis)
    array[axis].setUint(uint32_t(sizes[axis] > 0 ? sizes[axis] : 1));
  values = array;
  return true;
}

// Returns true on an error. It is called for declarations of any name, because a pending
// gl_FragCoord layout on some other variable must be caught too.
bool ParseContext::checkFragCoordRedeclaration(const GlslType &type, const TokenValue &name) {
  const char *text = name.literal.string ? name.literal.string->c_str() : "";
  const SourceLocation &location = name.location;
  if (std::strcmp(text, "gl_FragCoord") != 0) {
    if (!pendingFragCoordLayout)
      return false;
    diagnostics.error(location, "only gl_FragCoord can be redeclarated with this layout", text, "");
    return true;
  }
  // If the name cannot be found there is nothing to redeclare, and the declaration passes without
  // recording a layout.
  if (!findSymbol(text, nullptr, nullptr))
    return false;
  bool failed = false;
  // Describes exactly "in vec4": float, four rows, one column and no array.
  if (type.storageQualifier != uint8_t(StorageQualifier::VaryingIn) || type.basicType != BasicType::Float ||
      type.rows != 4 || type.columns != 1 || type.isArray()) {
    diagnostics.error(location, "gl_FragCoord must be in vec4", text, "");
    failed = true;
  }
  // Applies to the first redeclaration only. Once the layout is recorded, using the variable
  // between later redeclarations is fine.
  if (usesFragCoord && !fragCoordRedeclared) {
    diagnostics.error(location, "the first redeclarations of gl_FragCoord must appear before any use of gl_FragCoord",
                      "", "");
    failed = true;
  }
  if (!fragCoordRedeclared) {
    // The first redeclaration sets the layout that later ones are compared with. It is recorded
    // even if a check above failed, so the later ones are still tested for consistency.
    fragCoordOriginUpperLeft = pendingOriginUpperLeft;
    fragCoordPixelCenterInteger = pendingPixelCenterInteger;
    fragCoordRedeclared = 1;
    return failed;
  }
  // Both flags must match, and leaving one out counts as a difference: origin_upper_left followed
  // by a redeclaration with no layout is an error. Unlike the storeOnce settings, the newer values
  // replace the stored ones, so the next redeclaration is compared with them.
  if (fragCoordOriginUpperLeft != pendingOriginUpperLeft ||
      fragCoordPixelCenterInteger != pendingPixelCenterInteger) {
    diagnostics.error(location, "redeclarations of gl_FragCoord must have the same layout", "", "");
    fragCoordOriginUpperLeft = pendingOriginUpperLeft;
    fragCoordPixelCenterInteger = pendingPixelCenterInteger;
    failed = true;
  }
  return failed;
}

//===-- blend_support -----------------------------------------------------===//

namespace {

// Pairs a layout word with its mask. Single equations have one bit each, so they can be combined
// with a bitwise or; the first and last entries stand for no bits and all 16 bits.
struct BlendSupportWord {
  uint16_t bit;
  const char *name;
};

constexpr BlendSupportWord kBlendSupportWords[] = {
    {0, "blend_support_none"},
    {1, "blend_support_multiply"},
    {2, "blend_support_screen"},
    {4, "blend_support_overlay"},
    {8, "blend_support_darken"},
    {16, "blend_support_lighten"},
    {32, "blend_support_colordodge"},
    {64, "blend_support_colorburn"},
    {128, "blend_support_hardlight"},
    {256, "blend_support_softlight"},
    {512, "blend_support_difference"},
    {1024, "blend_support_exclusion"},
    {2048, "blend_support_hsl_hue"},
    {4096, "blend_support_hsl_saturation"},
    {8192, "blend_support_hsl_color"},
    {16384, "blend_support_hsl_luminosity"},
    {0xFFFF, "blend_support_all_equations"},
};

// Compares the whole value, so it names one word and not a combination. Multiply and screen
// together make 3, which has no entry and gives an empty string.
const char *getBlendSupportName(uint16_t bit) {
  for (const BlendSupportWord &word : kBlendSupportWords)
    if (word.bit == bit)
      return word.name;
  return "";
}

} // namespace

void ParseContext::makeBlendSupportQualifier(QualifierValue &qualifier, const SourceLocation &location,
                                             uint16_t bit) {
  const char *name = getBlendSupportName(bit);
  // Both faults are reported: a vertex shader also learns that the
  // extension is missing.
  if (stage != 4)
    diagnostics.error(location, "supported in fragment shaders only", name, "");
  if (!extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_KHR_blend_equation_advanced)))
    diagnostics.error(location, "advanced blend equation support not enabled", name, "");
  // Starts from a fresh record so that nothing but the blend word is set. The general qualifier
  // merge then combines several such records through layoutFlags.
  qualifier.qualifiers = TypeQualifiers();
  qualifier.location = location;
  qualifier.qualifiers.layoutFlags = bit;
  // Collects the equations over the whole shader, in addition to the flags of this one qualifier.
  // It is updated even after an error above, and blend_support_none adds nothing.
  blendSupportMask |= bit;
}

//===-- Built-in array limits ---------------------------------------------===//

bool ParseContext::checkBuiltinArrayIndex(TreeNode *node, int32_t index, const SourceLocation &location) {
  // Follows the left operands down to the variable being indexed, so for "gl_TexCoord[2].x" it
  // ends at the gl_TexCoord symbol.
  const TreeNode *walk = node;
  while (walk && walk->getAsBinary())
    walk = walk->getAsBinary()->left;
  const SymbolNode *symbol = walk ? walk->getAsSymbol() : nullptr;
  // Without a symbol at the base there is no storage qualifier to judge by. This returns true like
  // the other errors here, so callers see it as a failed check.
  if (!symbol) {
    diagnostics.error(location, "", "[", "internal error");
    return true;
  }
  uint8_t storage = symbol->type ? symbol->type->storageQualifier : 0;
  const char *limitName = nullptr;
  // The storage qualifier, not the name, identifies the limited arrays, and it covers both their
  // input and output forms. Anything else is not limited here and passes.
  if (storage == uint8_t(StorageQualifier::TexCoordIn) || storage == uint8_t(StorageQualifier::TexCoordOut))
    limitName = "gl_MaxTextureCoords";
  else if (storage == uint8_t(StorageQualifier::ClipDistanceIn) || storage == uint8_t(StorageQualifier::ClipDistanceOut))
    limitName = "gl_MaxClipDistances";
  else
    return false;
  // The limit is read from the built-in constant of that name, so it follows whatever value the
  // symbol table defines.
  VariableSymbol *limit = asVariableSymbol(findSymbol(limitName, nullptr, nullptr));
  ConstantUnion *value = limit ? limit->getConstantArray() : nullptr;
  // A missing limit constant is not a mistake in the shader, so it is logged as an internal error
  // instead of going through the diagnostics.
  if (!value) {
    char message[128];
    formatBounded(message, sizeof message, "%s not defined", limitName);
    if (diagnosticLog)
      diagnosticLog->appendMessage(uint32_t(MessageSeverity::InternalError), message, location);
    return true;
  }
  // The limit is exclusive. With a limit of 8, index 7 passes and index 8 is reported.
  if (index < value[0].value.i)
    return false;
  const char *variableName = symbol->name ? symbol->name->c_str() : "";
  diagnostics.error(location, "", "[", "%s can only have a max array size of up to %s", variableName, limitName);
  return true;
}

//===-- Built-in call rules -----------------------------------------------===//

bool ParseContext::checkBuiltinCall(const SourceLocation &location, const FunctionSymbol &function,
                                    TreeNode *arguments) {
  // The rules for the interpolation and read functions concern just the first argument; sample
  // numbers and offsets are not examined here. Unlike most checks in these classes, this function
  // returns true when the call is acceptable.
  TreeNode *argument = firstArgument(arguments);
  bool sawSwizzle = false;
  switch (function.builtinOperator) {
  case OpInterpolateAtCentroid:
  case OpInterpolateAtSample:
  case OpInterpolateAtOffset: {
    const TreeNode *base = findInterpolantBase(argument, true, sawSwizzle);
    const SymbolNode *symbol = base ? base->getAsSymbol() : nullptr;
    const GlslType *type = symbol ? symbol->type : nullptr;
    // The type tested is that of the base variable, not of the selected part. A variable of
    // structure type is therefore rejected even when a single member is passed, while array
    // elements reach the input variable and can pass.
    if (!type || !isPipeInput(type->storageQualifier) || type->basicType == BasicType::Structure) {
      diagnostics.error(location,
                        "Interpolation function argument must be an input variable or an element of an input "
                        "variable declared as an array.",
                        "", "");
      return false;
    }
    // Selecting a component of the interpolant is an error in the ES profile only; desktop accepts
    // an argument such as "v.x".
    if (extensionState.getProfile() == kProfileEs && sawSwizzle) {
      diagnostics.error(location,
                        "Component selection operators may not be used on interpolation function argument (i.e. "
                        "interpolant).",
                        "", "");
      return false;
    }
    return true;
  }
  case OpReadAtFragmentSampleZAREL: {
    // Member selection is not walked through here, so "s.m" ends at a node that is not a symbol
    // and no storage qualifier is found for it.
    const TreeNode *base = findInterpolantBase(argument, false, sawSwizzle);
    const TypedNode *typed = base && base->getAsSymbol() ? typedOf(base) : nullptr;
    uint8_t storage = typed && typed->type ? typed->type->storageQualifier : 0;
    if (storage != uint8_t(StorageQualifier::LastFragData) && storage != uint8_t(StorageQualifier::FragDataInOut)) {
      diagnostics.error(location,
                        "readAtFragmentSampleZAREL function argument must be an 'inout' qualified shader parameter, "
                        "or the built-in variable gl_LastFragData.",
                        "", "");
      return false;
    }
    // Applies to every profile, in contrast to the interpolation functions above.
    if (sawSwizzle) {
      diagnostics.error(location,
                        "Component selection operators may not be used on readAtFragmentSampleZAREL function argument.",
                        "", "");
      return false;
    }
    return true;
  }
  case OpBeginInvocationInterlockARB:
  case OpEndInvocationInterlockARB: {
    bool begin = function.builtinOperator == OpBeginInvocationInterlockARB;
    const char *token = begin ? "beginInvocationInterlockARB" : "endInvocationInterlockARB";
    bool passed = true;
    // interlockState runs 0, 1, 2: nothing called yet, begun, ended. Begin requires 0 and end
    // requires 1, so a second begin, an end without a begin and a new pair after the first are all
    // errors.
    uint32_t expected = begin ? 0 : 1;
    if (interlockState != expected) {
      diagnostics.error(location, "ARB Interlock may be called only once: begin - end", token, "");
      passed = false;
    } else {
      // Advances only for a call in the right sequence. It does so even if a placement rule below
      // fails, so a misplaced begin does not cause a second complaint at its matching end.
      interlockState = begin ? 1 : 2;
    }
    // The placement tests are separate from the sequence test, so one call can produce up to three
    // messages. Any open selection, loop or switch counts as flow control.
    if (selectionDepth || loopDepth || switchDepth) {
      diagnostics.error(location, "ARB Interlock may not be called within any flow control", token, "");
      passed = false;
    }
    if (!inMain) {
      diagnostics.error(location, "ARB Interlock may only be placed inside the function main", token, "");
      passed = false;
    }
    return passed;
  }
  default:
    return true;
  }
}

//===-- Tessellation and geometry arrays ----------------------------------===//

bool ParseContext::checkOutputArraySize(const SourceLocation &location, int32_t size) {
  // Until a vertices layout is seen the count is -1 and any size passes. After "layout(vertices =
  // 3) out;", size 3 passes and size 4 is an error. True means acceptable here, the opposite of
  // checkVaryingArrayness below.
  if (tcsOutputVertices == -1 || tcsOutputVertices == size)
    return true;
  diagnostics.error(location, "output array sizes have to be same as derived from layout", "",
                    "(size=%d != %d from layout)", size, tcsOutputVertices);
  return false;
}

// Returns true when an error was reported. It never looks at whether the type is an array, so it
// must be called only for a varying already found not to be one.
bool ParseContext::checkVaryingArrayness(const SourceLocation &location, const TokenValue &name,
                                         const GlslType &type) {
  bool input = type.storageQualifier == uint8_t(StorageQualifier::VaryingIn);
  bool output = type.storageQualifier == uint8_t(StorageQualifier::VaryingOut);
  const char *stageText = nullptr;
  // Control shaders see the whole patch on both sides, so inputs and outputs are covered.
  // Evaluation and geometry shaders read several vertices but write one, so only their inputs are.
  if (stage == kTessControlStage && (input || output))
    stageText = "tessellation control";
  else if (stage == kTessEvaluationStage && input)
    stageText = "tessellation evaluation";
  else if (stage == kGeometryStage && input)
    stageText = "geometry";
  if (!stageText)
    return false;
  char reason[256];
  // Builds a reason such as "tessellation control shader output". The text is bounded by the
  // buffer size and used at once, so a local buffer is enough.
  formatBounded(reason, sizeof reason, "%s shader %s", stageText, input ? "input" : "output");
  const char *text = name.literal.string ? name.literal.string->c_str() : "";
  diagnostics.error(location, reason, text, "varying variable must be declared as an array");
  return true;
}

} // namespace qa
