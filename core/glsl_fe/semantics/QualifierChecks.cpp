//===- core/glsl_fe/semantics/QualifierChecks.cpp - Declaration qualifier checks -===//
//
// The checks every declaration, parameter and block member passes once its
// type carries the merged qualifiers: storage and auxiliary storage per
// stage, interpolation, invariant, precision, locations and indices,
// matrix, block and tessellation layouts, the version rules that go with
// them, and the smaller checks of precision statements, reserved names,
// scope, invariant and precise redeclarations and built-in redeclarations.
//
//===----------------------------------------------------------------------===//
#include "core/glsl_fe/base/PoolAllocator.h"
#include "core/glsl_fe/semantics/DeclarationChecks.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/types/Symbol.h"
#include "core/glsl_fe/types/SymbolTable.h"

#include <cstring>

namespace qa {

namespace {

constexpr uint8_t kNoExtensions[] = {kExtensionListEnd};

bool isKeyword(const GlslType &type, StorageKeyword keyword) {
  return type.qualifiers.storageKeyword == uint8_t(keyword);
}

const char *basicTypeName(const GlslType &type) { return getBasicTypeName(uint8_t(type.basicType)); }

const char *storageName(const GlslType &type) { return getQualifierName(type.storageQualifier); }

bool hasTessellationLayout(const TypeQualifiers &q) {
  return q.tessPrimitiveMode != 255 || q.vertexSpacing != 255 || q.vertexOrdering != 255;
}

bool hasXfbLayout(const TypeQualifiers &q) { return q.xfbBuffer != -1 || q.xfbOffset != -1 || q.xfbStride != -1; }

void clearXfbLayout(TypeQualifiers &q) {
  q.xfbBuffer = -1;
  q.xfbOffset = -1;
  q.xfbStride = -1;
  q.xfbExplicit = 0;
}

bool acceptsPrecision(const GlslType &type) {
  BasicType basic = type.basicType;
  return basic == BasicType::Float || basic == BasicType::Int || basic == BasicType::Uint || isOpaqueType(basic);
}

const char *auxiliaryName(uint8_t auxiliary) {
  switch (AuxiliaryQualifier(auxiliary)) {
  case AuxiliaryQualifier::Centroid: return "centroid";
  case AuxiliaryQualifier::Sample: return "sample";
  case AuxiliaryQualifier::Patch: return "patch";
  case AuxiliaryQualifier::Fragment: return "fragment";
  default: return "";
  }
}

/// The invariant-capable storage codes of a GLSL ES 1.00 redeclaration.
bool isInvariantCapableStorage(uint32_t code) {
  return (code >= 4 && code <= 9) || (code >= 16 && code <= 29) || (code >= 32 && code <= 65) ||
         (code >= 67 && code <= 74) || (code >= 77 && code <= 79) || (code >= 84 && code <= 86);
}

/// Input storage codes that the GLSL ES 1.00 fragment rule treats strictly.
bool isStrictInvariantInput(uint32_t code) {
  static constexpr uint8_t kCodes[] = {5,  7,  9,  10, 11, 13, 20, 21, 22, 23, 25, 27, 29, 31, 33, 34, 37,
                                       58, 59, 60, 61, 63, 65, 68, 69, 70, 71, 72, 77, 79, 80, 81, 82, 83};
  if (code < 3 || code > 86)
    return true;
  for (uint8_t entry : kCodes)
    if (entry == code)
      return true;
  return false;
}

/// A pool copy of \p source in \p destination (none when it has none);
/// false when memory is short.
bool copySizeList(ArraySizeList &destination, const ArraySizeList &source) {
  destination.sizes = source.sizes ? PoolVector<int32_t>::createCopy(*source.sizes) : nullptr;
  return !source.sizes || destination.sizes;
}

} // namespace

//===-- Scope and names ---------------------------------------------------===//

bool ParseContext::isGlobalScope() const { return symbolTable->isGlobal() || symbolTable->getLevelCount() <= 2; }

bool ParseContext::checkGlobalScope(const SourceLocation &location, const char *token) {
  if (isGlobalScope())
    return false;
  diagnostics.error(location, "only allowed at global scope", token, "");
  return true;
}

bool ParseContext::checkNotInStructOrBlock(const SourceLocation &location, const char *token) {
  if (inInterfaceBlock) {
    diagnostics.error(location, "not allowed in block", token, "");
    return true;
  }
  if (structDepth) {
    diagnostics.error(location, "not allowed in struct", token, "");
    return true;
  }
  return false;
}

bool ParseContext::checkReservedIdentifier(const SourceLocation &location, const char *identifier) {
  if (symbolTable->isGlobal() || symbolTable->getLevelCount() <= 1)
    return false;
  if (std::strncmp(identifier, "gl_", 3) == 0) {
    diagnostics.error(location, "the gl_ identifier prefix is reserved for use by OpenGL ES", identifier, "gl_");
    return true;
  }
  if (std::strstr(identifier, "__")) {
    diagnostics.error(location, "two consecutive underscores are reserved for future use", identifier, "");
    return true;
  }
  if (extensionState.isEsProfile() && std::strlen(identifier) > 1024) {
    diagnostics.error(location, "Identifier length is limited to 1024", identifier, "");
    return true;
  }
  return false;
}

//===-- Precision ---------------------------------------------------------===//

uint8_t ParseContext::getDefaultPrecision(BasicType basic) const {
  SymbolLevel *level = symbolTable->getInnermostLevel();
  return level && uint8_t(basic) < kPrecisionTableSize ? level->defaultPrecisions[uint8_t(basic)] : 0;
}

void ParseContext::checkTypePrecision(GlslType &type) {
  type.qualifiers.offset = -1;
  if (!extensionState.isEsProfile() || isBuiltinParse || type.qualifiers.precision)
    return;
  if (!acceptsPrecision(type) || getDefaultPrecision(type.basicType))
    return;
  BasicType basic = type.basicType;
  bool bufferType = basic == BasicType::SamplerBuffer || basic == BasicType::USamplerBuffer ||
                    basic == BasicType::ISamplerBuffer || basic == BasicType::ImageBuffer ||
                    basic == BasicType::IImageBuffer || basic == BasicType::UImageBuffer;
  SourceLocation at = diagnostics.getScannerLocation();
  // GLSL ES gives a fragment shader no default float precision: a float
  // declared without one, before any precision statement, is an error.
  if (bufferType || basic == BasicType::Float)
    diagnostics.error(at, "The type is missing precision qualifier", basicTypeName(type), "");
  else
    diagnostics.warning(at, "The type is missing precision qualifier", basicTypeName(type), "");
}

bool ParseContext::checkPrecisionStatement(const SourceLocation &location, const TypeSpecifier &specifier) {
  BasicType basic = BasicType(specifier.basicType);
  bool scalar = specifier.rows == 1 && specifier.columns == 1;
  if (isOpaqueType(basic) || ((basic == BasicType::Float || basic == BasicType::Int) && scalar))
    return true;
  diagnostics.error(location,
                    "S0028: Precision statement used with type other than int, float or opaque type. "
                    "Unacceptable type",
                    getBasicTypeName(specifier.basicType), "");
  return false;
}

bool ParseContext::checkDeclarationPrecision(const SourceLocation &location, GlslType &type) {
  TypeQualifiers &q = type.qualifiers;
  // A precision taken from the defaults stays implicit, so that checking a
  // type twice does not turn the default into a written precision.
  if (!q.precision || !q.precisionExplicit) {
    q.precisionExplicit = 0;
    q.precision = getDefaultPrecision(type.basicType);
    return false;
  }
  if (extensionState.isEsProfile() && extensionState.getVersionIndex() > kGlslEs300 &&
      type.basicType == BasicType::AtomicUint) {
    if (q.precision == uint8_t(Precision::High))
      return false;
    diagnostics.error(location, "atomic counters must be highp", "", "");
    return true;
  }
  if (acceptsPrecision(type))
    return false;
  diagnostics.error(location,
                    "Only floating point, integer or opaque type declaration can have the type preceded by a "
                    "precision qualifier. Unacceptable type ",
                    basicTypeName(type), "");
  return true;
}

//===-- Varyings ----------------------------------------------------------===//

bool ParseContext::checkStructMemberRules(const SourceLocation &location, const GlslType &type, bool isOutput,
                                          const char *message) {
  const char *token = storageName(type);
  if (hasStructOrArrayMember(type)) {
    diagnostics.error(location, "cannot be a struct containing a struct or array", token, "");
    return true;
  }
  if (type.isArray() && isOutput && stage != kTessControlStage) {
    diagnostics.error(location, "cannot be a struct array", token, "");
    return true;
  }
  if (!message)
    return false;
  diagnostics.error(location, message, token, "");
  return true;
}

bool ParseContext::checkVaryingType(const SourceLocation &location, const GlslType &type) {
  const char *token = storageName(type);
  static constexpr uint8_t kGpuShader4[] = {extensionIndex(GlslExtension::Ext_GL_EXT_gpu_shader4), kExtensionListEnd};
  switch (type.basicType) {
  case BasicType::Int:
  case BasicType::Uint:
    if (extensionState.checkVersionOrExtensions(kGlsl130, kGlslEs300, kGpuShader4) != 2)
      return false;
    diagnostics.error(location, type.basicType == BasicType::Int ? "cannot be int" : "cannot be uint", token, "");
    return true;
  case BasicType::Bool:
    diagnostics.error(location, "cannot be bool", token, "");
    return true;
  case BasicType::Structure:
    break;
  default:
    return false;
  }
  static constexpr const char *kStruct = "cannot be a struct";
  bool es = extensionState.isEsProfile();
  bool isOutput = type.storageQualifier == uint8_t(StorageQualifier::VaryingOut) ||
                  type.storageQualifier == uint8_t(StorageQualifier::CentroidVaryingOut);
  bool available = extensionState.checkVersionOrExtensions(kGlsl150, kGlslEs300, kNoExtensions) != 2;
  bool vertexOrFragment = stage == kVertexStage || stage == kFragmentStage;
  auto refuse = [&]() {
    diagnostics.error(location, kStruct, token, "");
    return true;
  };
  if (!available) {
    if (es && vertexOrFragment)
      return checkStructMemberRules(location, type, isOutput, kStruct);
    return refuse();
  }
  if ((isOutput && stage == kFragmentStage) ||
      (type.storageQualifier == uint8_t(StorageQualifier::Attribute) && stage == kVertexStage))
    return es ? checkStructMemberRules(location, type, isOutput, kStruct) : refuse();
  if (es && vertexOrFragment)
    return checkStructMemberRules(location, type, isOutput, nullptr);
  return false;
}

//===-- Locations and layouts ---------------------------------------------===//

bool ParseContext::checkLocationQualifiers(const SourceLocation &location, const GlslType &type) {
  const TypeQualifiers &q = type.qualifiers;
  bool failed = false;
  if (q.location != -1 || q.index != -1) {
    static constexpr uint8_t kAttribLocation[] = {extensionIndex(GlslExtension::Ext_GL_ARB_explicit_attrib_location),
                                                  extensionIndex(GlslExtension::Ext_GL_EXT_separate_shader_objects),
                                                  kExtensionListEnd};
    static constexpr uint8_t kUniformLocation[] = {extensionIndex(GlslExtension::Ext_GL_ARB_explicit_uniform_location),
                                                   kExtensionListEnd};
    const char *token = "location layout qualifier";
    bool uniform = type.storageQualifier == uint8_t(StorageQualifier::Uniform);
    int32_t availability = uniform ? extensionState.checkVersionOrExtensions(kGlsl430, kGlslEs310, kUniformLocation)
                                   : extensionState.checkVersionOrExtensions(kGlsl330, kGlslEs300, kAttribLocation);
    if (availability != 0) {
      diagnostics.error(location, "not supported", token, "");
      failed = true;
    }
    bool separate = extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_separate_shader_objects)) ||
                    extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_EXT_separate_shader_objects));
    if (!uniform && q.location != -1 && !separate && stage != kVertexStage && stage != kFragmentStage) {
      diagnostics.error(location, "supported in vertex/fragment shaders only", token, "");
      failed = true;
    }
  }
  if (q.index != -1) {
    if (stage != kFragmentStage) {
      diagnostics.error(location, "supported in fragment shaders only", "index layout qualifier", "");
      failed = true;
    }
    if (q.location == -1) {
      diagnostics.error(location, "location is also required if index is provided", "index layout qualifier", "");
      failed = true;
    }
  }
  return failed;
}

bool ParseContext::checkBlockLayoutUse(const SourceLocation &location, const GlslType &type, const GlslType *block) {
  const TypeQualifiers &q = type.qualifiers;
  bool failed = false;
  bool isBlock = type.basicType == BasicType::Block;
  if (type.isMatrix() && q.matrixLayout && q.matrixLayout != uint8_t(LayoutValue::RowMajor) &&
      q.matrixLayout != uint8_t(LayoutValue::ColumnMajor)) {
    diagnostics.error(location, "only 'row_major' and 'column_major' qualifiers are allowed for matrices",
                      "layout qualifier", "");
    failed = true;
  }
  if (hasTessellationLayout(q)) {
    if (isKeyword(type, StorageKeyword::Uniform)) {
      diagnostics.error(location, "tessellation layout qualifier cannot be used on uniform blocks", "", "");
      failed = true;
    } else if (isBlock) {
      diagnostics.error(location, "tessellation layout qualifier cannot be used on input blocks", "", "");
      failed = true;
    }
  }
  bool interfaceKeyword = isKeyword(type, StorageKeyword::In) || isKeyword(type, StorageKeyword::Out) ||
                          isKeyword(type, StorageKeyword::Uniform) || isKeyword(type, StorageKeyword::Buffer);
  if (!interfaceKeyword && (q.matrixLayout || q.memoryLayout)) {
    if (isBlock) {
      diagnostics.error(location, "storage layout qualifier cannot be used on input/output blocks", "", "");
      failed = true;
    } else if (!block) {
      diagnostics.error(location,
                        "only shared, packed, std140, row_major, and column_major are allowed for uniform layout "
                        "blocks",
                        "", "");
      failed = true;
    }
  }
  return failed;
}

bool ParseContext::checkStd430Use(const SourceLocation &location, const GlslType &type, const GlslType *block) {
  const TypeQualifiers &q = type.qualifiers;
  bool std430 = q.memoryLayout == uint8_t(LayoutValue::Std430);
  static constexpr const char *kStd430 = "layout std430 is only allowed for buffer";
  if (!isKeyword(type, StorageKeyword::Uniform)) {
    if (!std430 || isKeyword(type, StorageKeyword::Buffer))
      return false;
    diagnostics.error(location, kStd430, "", "");
    return true;
  }
  bool failed = false;
  if (isGlobalScope() && !type.isStructOrBlock() && !block && q.matrixLayout) {
    diagnostics.error(location, "layout qualifiers cannot be used on uniform variables declared outside uniform block",
                      "", "");
    failed = true;
  }
  if (std430) {
    diagnostics.error(location, kStd430, "", "");
    failed = true;
  }
  return failed;
}

bool ParseContext::checkOffsetAndAlignUse(const SourceLocation &location, GlslType &type, const GlslType *block) {
  if (type.basicType == BasicType::Block && type.hasMembers() && !block)
    return checkBlockOffsets(type, location);
  if (block && block->basicType == BasicType::Block)
    return false;
  if (type.qualifiers.align != -1) {
    diagnostics.error(location, "cannot apply to non-block", "align", "");
    return true;
  }
  if (type.qualifiers.offset != -1 && type.basicType != BasicType::AtomicUint) {
    diagnostics.error(location, "cannot apply to non-block member", "offset", "");
    return true;
  }
  return false;
}

bool ParseContext::checkLocalScopeQualifiers(const SourceLocation &location, const GlslType &type) {
  if (isGlobalScope())
    return false;
  bool failed = false;
  static constexpr const char *kReason = "qualifier cannot be used in the function's scope";
  if (type.qualifiers.auxiliary) {
    diagnostics.error(location, kReason, auxiliaryName(type.qualifiers.auxiliary), "");
    failed = true;
  }
  uint8_t keyword = type.qualifiers.storageKeyword;
  if (keyword >= uint8_t(StorageKeyword::ConstIn) && keyword <= uint8_t(StorageKeyword::Intermediate)) {
    diagnostics.error(location, kReason, getStorageKeywordName(keyword), "");
    failed = true;
  }
  return failed;
}

bool ParseContext::checkPatchQualifier(const SourceLocation &location, const GlslType &type) {
  if (type.qualifiers.auxiliary != uint8_t(AuxiliaryQualifier::Patch))
    return false;
  if (isKeyword(type, StorageKeyword::In) && stage != kTessEvaluationStage) {
    diagnostics.error(location, "supported in tessellation evaluation shader only", "patch", "");
    return true;
  }
  if (!isKeyword(type, StorageKeyword::Out))
    return false;
  if (stage != kTessControlStage) {
    diagnostics.error(location, "supported in tessellation control shader only", "patch", "");
    return true;
  }
  if (!extensionState.isEsProfile() || type.basicType != BasicType::Structure)
    return false;
  if (hasStructOrArrayMember(type)) {
    diagnostics.error(location, "cannot be a struct containing a struct or array", "patch", "");
    return true;
  }
  if (type.isArray()) {
    diagnostics.error(location, "cannot be an array of structs", "patch", "");
    return true;
  }
  return false;
}

bool ParseContext::checkBlockMembers(const SourceLocation &location, GlslType &type) {
  int32_t errorsBefore = diagnostics.getErrorCount();
  bool failed = false;
  if (isKeyword(type, StorageKeyword::In) && stage == kVertexStage) {
    diagnostics.error(location, "input blocks are not allowed in vertex shader", "", "");
    failed = true;
  }
  if (isKeyword(type, StorageKeyword::Out) && stage == kFragmentStage) {
    diagnostics.error(location, "output blocks are not allowed in fragment shader", "", "");
    failed = true;
  }
  if (!type.members)
    return failed;
  for (GlslType *member : *type.members) {
    if (!member)
      continue;
    if (member->qualifiers.stream != -1 && member->qualifiers.stream != type.qualifiers.stream) {
      diagnostics.error(location,
                        "number must match previously set stream number (cannot change stream within a block)",
                        "stream", "");
      failed = true;
      break;
    }
    checkBlockMemberXfb(location, type, *member);
    if (member->basicType == BasicType::AtomicUint) {
      diagnostics.error(location,
                        "Atomic Counter types can be declared only as function parameters or uniform-qualified global "
                        "variables",
                        "atomic_uint", "");
      failed = true;
    }
    failed |= checkDeclarationQualifiers(location, member, &type);
  }
  if (!failed && diagnostics.getErrorCount() == errorsBefore && type.qualifiers.xfbOffset != -1)
    assignBlockXfbOffsets(type, location);
  return failed;
}

bool ParseContext::checkIntegerInterpolation(const SourceLocation &location, const GlslType &type) {
  int32_t version = extensionState.getVersionIndex();
  if (version <= kGlslEs100 || type.storageQualifier == uint8_t(StorageQualifier::SampleMaskIn) ||
      type.qualifiers.interpolation == uint8_t(Interpolation::Flat) || !containsIntegerType(type))
    return false;
  if (stage == kFragmentStage && isKeyword(type, StorageKeyword::In)) {
    diagnostics.error(location, "integer fragment shader input must be qualified 'flat'", "ES3.0", "");
    return true;
  }
  if (stage == kVertexStage && version == kGlslEs300 && isKeyword(type, StorageKeyword::Out)) {
    diagnostics.error(location, "integer vertex shader output must be qualified 'flat'", "ES3.0", "");
    return true;
  }
  return false;
}

bool ParseContext::checkComponentQualifier(const SourceLocation &location, const GlslType &type, bool failedSoFar) {
  const TypeQualifiers &q = type.qualifiers;
  if (q.layoutFlags && !isKeyword(type, StorageKeyword::Out)) {
    diagnostics.error(location, "advanced blend equation support can be added only to fragment shader outputs", "",
                      "");
    return true;
  }
  if (q.component == -1 || failedSoFar)
    return false;
  const char *reason = nullptr;
  if (!extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_enhanced_layouts)))
    reason = "layout component is not available";
  else if (q.location == -1)
    reason = "location must be specified with component";
  else if (type.isStructOrBlock())
    reason = "component cannot be applied to structure or block";
  else if (type.isMatrix())
    reason = "component cannot be applied to matrix type";
  else if (type.rows + q.component > 4)
    reason = "component too large for base type";
  if (!reason)
    return false;
  diagnostics.error(location, reason, "", "");
  return true;
}

bool ParseContext::checkBindlessLayout(const SourceLocation &location, const GlslType &type) {
  uint8_t layout = type.qualifiers.bindlessLayout;
  bool uniform = isKeyword(type, StorageKeyword::Uniform);
  const char *reason = nullptr;
  if (layout == uint8_t(LayoutValue::BindlessSampler) && !(uniform && isSamplerType(type.basicType)))
    reason = "layout bindless_sampler is only allowed for sampler uniform";
  else if (layout == uint8_t(LayoutValue::BoundSampler) && !(uniform && isSamplerType(type.basicType)))
    reason = "layout bound_sampler is only allowed for sampler uniform";
  else if (layout == uint8_t(LayoutValue::BindlessImage) && !(uniform && isImageType(type.basicType)))
    reason = "layout bindless_image is only allowed for image uniform";
  else if (layout == uint8_t(LayoutValue::BoundImage) && !(uniform && isImageType(type.basicType)))
    reason = "layout bound_image is only allowed for image uniform";
  if (!reason)
    return false;
  diagnostics.error(location, reason, "", "");
  return true;
}

//===-- The declaration check ---------------------------------------------===//

bool ParseContext::checkDeclarationQualifiers(const SourceLocation &location, GlslType *type,
                                              const GlslType *block) {
  if (!type)
    return false;
  GlslType &t = *type;
  TypeQualifiers &q = t.qualifiers;
  if (stage == kComputeStage && !isBuiltinParse) {
    if (isKeyword(t, StorageKeyword::In)) {
      diagnostics.error(location, "user defined input is not allowed in compute shader", "in", "");
      return true;
    }
    if (isKeyword(t, StorageKeyword::Out)) {
      diagnostics.error(location, "user defined output is not allowed in compute shader", "out", "");
      return true;
    }
  }
  bool failed = false;
  uint8_t storage = t.storageQualifier;
  bool in = isKeyword(t, StorageKeyword::In);
  bool out = isKeyword(t, StorageKeyword::Out);
  if ((storage >= uint8_t(StorageQualifier::Attribute) && storage <= uint8_t(StorageQualifier::SampleOut)) || in || out)
    failed |= checkVaryingType(location, t);
  if (q.auxiliary == uint8_t(AuxiliaryQualifier::Centroid) &&
      ((in && stage == kVertexStage) || (!in && stage == kFragmentStage) || (!in && !out && stage == kVertexStage))) {
    diagnostics.error(location, "centroid is allowed for varyings only", "qualifiers", "");
    failed = true;
  }
  if (isKeyword(t, StorageKeyword::Intermediate) && q.auxiliary != uint8_t(AuxiliaryQualifier::Fragment)) {
    diagnostics.error(location, "only fragment intermediates are allowed", "qualifiers", "");
    failed = true;
  }
  if (q.interpolation) {
    bool refused = stage == kVertexStage ? storage == uint8_t(StorageQualifier::Attribute)
                                         : storage == uint8_t(StorageQualifier::FragUserData) ||
                                               storage == uint8_t(StorageQualifier::FragDataInOut);
    if (refused) {
      diagnostics.error(location, "cannot be interpolated", storageName(t), "");
      failed = true;
    }
  }
  if (q.invariant && !in && !out) {
    diagnostics.error(location, "inconsistent qualifiers: invariant declared for non varying variable", "", "");
    failed = true;
  }
  if (isKeyword(t, StorageKeyword::Const) && (isImageType(t.basicType) || t.basicType == BasicType::AtomicUint))
    diagnostics.warning(location, "const has no effect on image or atomic counter variables", "const", "");
  failed |= checkDeclarationPrecision(location, t);
  failed |= checkLocationQualifiers(location, t);
  if (t.isArray())
    failed |= checkArrayQualifier(location, t);
  failed |= checkBlockLayoutUse(location, t, block);
  if (hasXfbLayout(q)) {
    if (!out) {
      diagnostics.error(location, "can only use xfb_buffer, xfb_stride, or xfb_offset on \"out\"-qualified objects",
                        "xfb", "");
      clearXfbLayout(q);
      failed = true;
    } else {
      createXfbLayouts();
    }
  }
  failed |= checkOffsetAndAlignUse(location, t, block);
  failed |= checkStd430Use(location, t, block);
  failed |= checkLocalScopeQualifiers(location, t);
  failed |= checkPatchQualifier(location, t);
  bool isBlock = t.basicType == BasicType::Block;
  if (!isBlock && storage == uint8_t(StorageQualifier::BufferBlock) && !block) {
    diagnostics.error(location, "buffer could be declared only as a block", "", "");
    failed = true;
  }
  if (isBlock)
    failed |= checkBlockMembers(location, t);
  failed |= checkBindingLimit(location, t, q.binding, 0);
  if (q.binding != 255 && q.location != -1) {
    diagnostics.error(location,
                      "the \"location\" qualifier cannot be used when a \"binding\" qualifier is also provided. Use "
                      "\"offset\" instead",
                      "location qualifer", "");
    failed = true;
  }
  failed |= checkIntegerInterpolation(location, t);
  failed |= checkComponentQualifier(location, t, failed);
  failed |= checkBindlessLayout(location, t);
  return failed;
}

//===-- Parameters --------------------------------------------------------===//

bool ParseContext::checkParameterQualifiers(const SourceLocation &location, GlslType &type) {
  TypeQualifiers &q = type.qualifiers;
  bool failed = false;
  bool writes = isKeyword(type, StorageKeyword::Out) || isKeyword(type, StorageKeyword::InOut);
  if (q.precise && !writes)
    diagnostics.warning(location, "precise used on non-output parameter", "", "");
  if (isKeyword(type, StorageKeyword::Uniform)) {
    diagnostics.error(location, "qualifier not allowed on function parameter", "uniform", "");
    failed = true;
  } else if (isKeyword(type, StorageKeyword::Buffer)) {
    diagnostics.error(location, "buffer not allowed on function parameter", "buffer", "");
    failed = true;
  }
  if (writes && isSamplerType(type.basicType)) {
    diagnostics.error(location, "samplers cannot be output parameters", basicTypeName(type), "");
    failed = true;
  }
  if (!q.precision)
    q.precision = getDefaultPrecision(type.basicType);
  if (isImageType(type.basicType))
    failed = checkImageParameter(location, type);
  else if (type.basicType == BasicType::AtomicUint)
    failed = checkAtomicParameter(location, type);
  if (hasXfbLayout(q)) {
    diagnostics.error(location, "cannot use xfb_buffer, xfb_stride, or xfb_offset on function parameters", "xfb", "");
    clearXfbLayout(q);
    failed = true;
  }
  if (q.align != -1) {
    diagnostics.error(location, "cannot use on function parameters", "align", "");
    failed = true;
  }
  if (q.offset != -1) {
    diagnostics.error(location, "cannot use on function parameters", "offset", "");
    failed = true;
  }
  return failed;
}

//===-- Arrays of a qualifier ---------------------------------------------===//

bool ParseContext::checkArrayQualifier(const SourceLocation &location, const GlslType &type) {
  if (type.storageQualifier == uint8_t(StorageQualifier::Const)) {
    if (extensionState.checkVersionOrExtensions(kGlsl120, kGlslEs300, kNoExtensions) == 2) {
      PoolString *text = type.getCompleteString();
      diagnostics.error(location, "cannot declare arrays of this qualifier", text ? text->c_str() : "", "");
      return true;
    }
    return false;
  }
  if (type.storageQualifier == uint8_t(StorageQualifier::Attribute) &&
      extensionState.checkVersionOrExtensions(kGlsl150, kGlslNever, kNoExtensions) == 2) {
    PoolString *text = type.getCompleteString();
    diagnostics.error(location, "cannot declare arrays of this qualifier", text ? text->c_str() : "", "");
    return true;
  }
  return false;
}

//===-- Invariant and precise ---------------------------------------------===//

bool ParseContext::checkInvariantRedeclaration(const SourceLocation &location, const VariableSymbol &symbol,
                                               const GlslType &type) {
  if (extensionState.getVersionIndex() != kGlslEs100)
    return true;
  uint8_t storage = type.storageQualifier;
  bool keywordOut = isKeyword(type, StorageKeyword::Out);
  bool output = isPipeOutput(storage) || !keywordOut;
  bool strict = isKeyword(type, StorageKeyword::In) && isStrictInvariantInput(storage);
  const char *reason = nullptr;
  if (!isInvariantCapableStorage(symbol.type.storageQualifier))
    reason = "Misuse of the invariant qualifier";
  else if (stage == kVertexStage)
    reason = output ? nullptr : "Only variable output from the vertex shader may be declared as invariant";
  else if (stage == kFragmentStage) {
    if (!strict)
      reason = nullptr;
    else if (!symbol.isBuiltIn)
      reason = "Only variable input to the fragment shader may be declared as invariant";
    else if (!output)
      reason = "Only built-in special variables input/output to/from the fragment shader may be declared as invariant";
  } else {
    reason = "Misuse of the invariant qualifier";
  }
  if (!reason)
    return true;
  diagnostics.error(location, reason, "ES2.0", "");
  return false;
}

void ParseContext::makeInvariantVaryingQualifier(SemanticValue &value, TreeNode *node) {
  GlslType *type = poolNew<GlslType>();
  if (type) {
    type->storageQualifier = uint8_t(stage == kVertexStage ? StorageQualifier::VaryingOut : StorageQualifier::VaryingIn);
    type->qualifiers.invariant = 1;
  }
  value.type.type = type;
  value.value.node = node;
}

bool ParseContext::checkPreciseRedeclaration(const TokenValue &name) {
  const char *text = name.literal.string ? name.literal.string->c_str() : "";
  Symbol *symbol = findSymbol(text, nullptr, nullptr);
  if (!symbol) {
    diagnostics.error(name.location, "undeclared identifier specified for redeclaration", text, "precise");
    return true;
  }
  if (!asVariableSymbol(symbol)) {
    diagnostics.error(name.location, "redeclaration allowed only for variable", text, "precise");
    return true;
  }
  return false;
}

void ParseContext::notePrecise(const SourceLocation &location) {
  static constexpr uint8_t kGpuShader5[] = {extensionIndex(GlslExtension::Ext_GL_ARB_gpu_shader5),
                                            extensionIndex(GlslExtension::Ext_GL_EXT_gpu_shader5),
                                            extensionIndex(GlslExtension::Ext_GL_OES_gpu_shader5), kExtensionListEnd};
  if (!extensionState.isAnyExtensionEnabled(kGpuShader5))
    diagnostics.error(location, "gpu_shader5 extension not enabled", "", "");
  usesPrecise = 1;
}

void ParseContext::makePreciseQualifier(QualifierValue &value, const SourceLocation &location) {
  notePrecise(location);
  value.qualifiers = TypeQualifiers();
  value.qualifiers.precise = 1;
  value.location = location;
}

//===-- Built-in redeclarations -------------------------------------------===//

bool ParseContext::checkRedeclaration(const SourceLocation &location, const char *name, const GlslType &declared,
                                      bool foundAmongBuiltins, Symbol *symbol) {
  VariableSymbol *variable = asVariableSymbol(symbol);
  if (!variable) {
    diagnostics.error(location, "variable expected", name, "");
    return false;
  }
  if (foundAmongBuiltins && !extensionState.checkSymbolAvailability(location, name, *variable))
    return false;
  GlslType &existing = variable->type;
  // A per-vertex dimension makes an array as much as declared sizes do.
  bool existingArray = existing.isArray() || existing.vertexArraySizes.exists();
  bool declaredArray = declared.isArray() || declared.vertexArraySizes.exists();
  if (existingArray) {
    if (!declaredArray) {
      diagnostics.error(location, "redeclaring array as non-array", name, "");
      return false;
    }
    const ArraySizeList &outer = existing.vertexArraySizes.exists() ? existing.vertexArraySizes : existing.arraySizes;
    if (outer.count() && outer[0] > 0) {
      diagnostics.error(location, "redeclaration of array with size", name, "");
      return false;
    }
    if (!copySizeList(existing.arraySizes, declared.arraySizes) ||
        !copySizeList(existing.vertexArraySizes, declared.vertexArraySizes))
      return false;
  } else if (declaredArray) {
    diagnostics.error(location, "redeclaring non-array as array", name, "");
    return false;
  }
  if (declared.basicType != existing.basicType || declared.rows != existing.rows ||
      declared.columns != existing.columns || declared.members != existing.members) {
    diagnostics.error(location, "redeclaration of with a different type", name, "");
    return false;
  }
  return true;
}

} // namespace qa
