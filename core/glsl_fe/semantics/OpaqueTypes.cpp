//===- core/glsl_fe/semantics/OpaqueTypes.cpp - Arrays, opaque types and bindings -===//
//
// The rules of array declarations (unsized and multi-dimensional arrays by
// version), of the opaque types (samplers, images, atomic counters) as
// variables and parameters, and the binding limits. The limits are fixed
// numbers of the front end, except the sampler limit, which is the
// context's combined texture-image-unit count.
//
//===----------------------------------------------------------------------===//
#include "core/context/Settings.h"
#include "core/glsl_fe/semantics/DeclarationChecks.h"
#include "core/glsl_fe/semantics/ParseContext.h"
#include "core/glsl_fe/types/ImageFormats.h"

namespace qa {

//===-- Type queries ------------------------------------------------------===//

bool isPipeInput(uint8_t storage) {
  switch (StorageQualifier(storage)) {
  case StorageQualifier::VaryingIn:
  case StorageQualifier::CentroidVaryingIn:
  case StorageQualifier::SampleIn:
  case StorageQualifier::PositionIn:
  case StorageQualifier::PointSizeIn:
  case StorageQualifier::ClipVertexIn:
  case StorageQualifier::ClipDistanceIn:
    return true;
  default:
    return false;
  }
}

// Fragment shader results such as FragColor, FragData and FragUserData are not in this list and
// give false.
bool isPipeOutput(uint8_t storage) {
  switch (StorageQualifier(storage)) {
  case StorageQualifier::VaryingOut:
  case StorageQualifier::CentroidVaryingOut:
  case StorageQualifier::SampleOut:
  case StorageQualifier::PatchOut:
  case StorageQualifier::TessLevelOuterOut:
  case StorageQualifier::TessLevelInnerOut:
  case StorageQualifier::PositionOut:
  case StorageQualifier::PointSizeOut:
  case StorageQualifier::ClipVertexOut:
  case StorageQualifier::ClipDistanceOut:
  case StorageQualifier::TexCoordOut:
    return true;
  default:
    return false;
  }
}

// checkImageDeclaration uses this to decide which storages other than uniform an image may have
// with bindless textures.
bool isInterfaceVariable(const GlslType &type) {
  return isPipeInput(type.storageQualifier) || isPipeOutput(type.storageQualifier);
}

// Searches depth first and returns the first sampler type found, which is the argument itself for
// a plain sampler, or null. Only the layout on the sampler's own type makes it bindless; whether
// the extension is enabled is not considered here. The pointer refers into the given type, so it
// lives no longer than that type.
const GlslType *containsNonBindlessSampler(const GlslType &type) {
  if (isSamplerType(type.basicType))
    return type.qualifiers.bindlessLayout != uint8_t(LayoutValue::BindlessSampler) ? &type : nullptr;
  if (!type.isStructOrBlock() || !type.members)
    return nullptr;
  for (const GlslType *member : *type.members)
    if (const GlslType *found = member ? containsNonBindlessSampler(*member) : nullptr)
      return found;
  return nullptr;
}

// Looks at members alone: a plain atomic_uint gives false, while a structure that holds one at any
// depth gives true.
bool containsAtomicCounter(const GlslType &type) {
  if (!type.members)
    return false;
  for (const GlslType *member : *type.members)
    if (member && (member->basicType == BasicType::AtomicUint || containsAtomicCounter(*member)))
      return true;
  return false;
}

// Tests the type itself before its members, so an ivec3 gives true, and so does a structure with a
// uint nested inside it.
bool containsIntegerType(const GlslType &type) {
  if (type.basicType == BasicType::Int || type.basicType == BasicType::Uint)
    return true;
  if (!type.members)
    return false;
  for (const GlslType *member : *type.members)
    if (member && containsIntegerType(*member))
      return true;
  return false;
}

// One level is enough, because a nested structure is itself a hit whatever it contains.
bool hasStructOrArrayMember(const GlslType &type) {
  if (!type.members)
    return false;
  for (const GlslType *member : *type.members)
    if (member && (member->basicType == BasicType::Structure || member->isArray()))
      return true;
  return false;
}

namespace {

// Holds nothing but the end mark, so that a call to checkVersionOrExtensions is decided by the
// version and no extension can help.
constexpr uint8_t kNoExtensions[] = {kExtensionListEnd};

/// The largest binding + extra count of each fixed limit, and its message.
struct BindingLimit {
  int64_t highest;
  // This is the exclusive limit printed in the message, so it has to stay one above highest: 7 is
  // the last binding accepted and "(8)" is shown.
  int32_t reported;
  const char *message;
};

constexpr BindingLimit kImageLimit = {7, 8, "image binding must be less than \"GL_MAX_IMAGE_UNITS\""};
constexpr BindingLimit kAtomicLimit = {
    7, 8, "atomic counter binding must be less than \"GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS\""};
constexpr BindingLimit kStorageBufferLimit = {
    15, 16, "shader storage buffer binding must be less than \"GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS\""};
// Example: an array of 4 blocks at binding 80 ends at 83 and passes, while 5 blocks end at 84 and
// are refused.
constexpr BindingLimit kUniformBufferLimit = {
    83, 84, "UBO array binding must be less than \"GL_MAX_UNIFORM_BUFFER_BINDINGS\""};

/// The class (1 float, 4 int, 5 uint) of an image basic type.
uint8_t imageClass(BasicType basic) {
  // Relies on the image enumerators coming in groups of three, float, int and uint, starting at
  // Image1D. The fourth enumerator after Image1D has offset 4, and 4 % 3 = 1 selects class 4, int.
  // The argument must be an image type, since a value below Image1D could give a negative index.
  static constexpr uint8_t kClasses[] = {1, 4, 5};
  return kClasses[(uint8_t(basic) - uint8_t(BasicType::Image1D)) % 3];
}

/// The concrete format of a size-class code for an image class; 0 when the
/// pair is refused.
uint8_t mapSizeClassFormat(uint32_t code, uint8_t imageClassCode) {
  static constexpr uint8_t kFormats[kImageSizeClassCount][3] = {
      {0, 32, 42}, {7, 31, 41}, {6, 30, 40}, {3, 27, 37}, {1, 24, 33}};
  // imageClass yields 1, 4 or 5, so the last branch stands for 5.
  uint32_t column = imageClassCode == 1 ? 0 : imageClassCode == 4 ? 1 : 2;
  // The row index is valid only for codes that isSizeClassCode accepts, which the caller has to
  // test first.
  return kFormats[code - kFirstImageSizeClassCode][column];
}

/// A format's class as the image rule compares it: normalised formats count as float.
uint8_t comparableFormatClass(uint32_t code) {
  // The code must be below kImageFormatCount; checkImageFormatClass tests that before it calls.
  // Without the folding below, a normalised format would never match a float image, for which
  // imageClass has a single class.
  ImageFormatClass formatClass = getImageFormat(code).formatClass;
  if (formatClass == ImageFormatClass::UnsignedNormalized || formatClass == ImageFormatClass::SignedNormalized)
    return uint8_t(ImageFormatClass::Float);
  return uint8_t(formatClass);
}

bool isSizeClassCode(uint32_t code) {
  return code >= kFirstImageSizeClassCode && code < kFirstImageSizeClassCode + kImageSizeClassCount;
}

} // namespace

//===-- Bindings ----------------------------------------------------------===//

int32_t ParseContext::getMaxCombinedTextureImageUnits() const { return int32_t(uint32_t(resources.words[5])); }

// Returns true after reporting an error. extraCount is the number of elements after the first, so
// an array of 3 at binding 6 passes 2 and its last binding is 8. The basic type is looked at
// before the storage keyword; a uniform sampler array is therefore measured against the sampler
// limit and not the uniform buffer limit.
bool ParseContext::checkBindingLimit(const SourceLocation &location, const GlslType &type, uint8_t binding,
                                     int64_t extraCount) {
  // 255 marks a declaration without a binding, which has nothing to check.
  if (binding == 255)
    return false;
  // Computed in 64 bits, so that a very large array size cannot wrap around and slip under the
  // limit.
  int64_t last = int64_t(binding) + extraCount;
  const BindingLimit *limit = nullptr;
  if (isImageType(type.basicType)) {
    limit = &kImageLimit;
  } else if (isSamplerType(type.basicType)) {
    // With 32 units, for example, an array of 3 samplers at binding 30 ends at 32 and is refused,
    // while an array of 2 ends at 31 and passes.
    int32_t units = getMaxCombinedTextureImageUnits();
    if (last < units)
      return false;
    diagnostics.error(location, "sampler binding must be less than GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS", "", "(%d)",
                      units);
    return true;
  } else if (type.basicType == BasicType::AtomicUint) {
    limit = &kAtomicLimit;
    // The elements of an atomic counter array share one binding and differ in offset, so the array
    // size does not count.
    last = binding;
  } else if (type.qualifiers.storageKeyword == uint8_t(StorageKeyword::Buffer)) {
    limit = &kStorageBufferLimit;
  } else if (type.qualifiers.storageKeyword == uint8_t(StorageKeyword::Uniform)) {
    limit = &kUniformBufferLimit;
  }
  // A type that matched no branch has no limit and passes.
  if (!limit || last <= limit->highest)
    return false;
  diagnostics.error(location, limit->message, "", "(%d)", limit->reported);
  return true;
}

//===-- Array declarations ------------------------------------------------===//

bool ParseContext::checkArrayDeclaration(const SourceLocation &location, const char *name, const GlslType &type) {
  // Returns true when at least one error was reported. Some errors return at once, while others
  // set failed and let the later rules report theirs too, which is why the exits further down
  // return failed and not false.
  if (!type.isArray())
    return false;
  const char *token = name ? name : "";
  const ArraySizeList &sizes = type.arraySizes;
  // An unsized array has no known last element, so its binding range is not tested here. For a
  // sized one the count passed is that of the elements after the first.
  if (sizes[0] > 0 && checkBindingLimit(location, type, type.qualifiers.binding, int64_t(sizes[0]) - 1))
    return true;
  bool failed = false;
  // The answer 2 means that neither version nor extension allows the feature, as in
  // isFeatureAvailable.
  if (sizes[0] <= 0 && extensionState.checkVersionOrExtensions(kGlsl110, kGlslEs300, kNoExtensions) == 2) {
    diagnostics.error(location, "unsized arrays are not allowed", token, "");
    failed = true;
  }
  // Example: sizes 4 then 0 fail at i = 1, while 0 then 4 pass, because the unsized dimension
  // comes first. The break limits this to one message for a declaration.
  for (uint32_t i = 1; i < sizes.count(); ++i)
    if (sizes[i - 1] > 0 && sizes[i] <= 0) {
      diagnostics.error(location, "only the outermost array dimension can be unsized", token, "");
      failed = true;
      break;
    }
  // A size equal to maxSamplerArraySize still passes. Samplers with the bindless_sampler layout
  // are exempt.
  if (isSamplerType(type.basicType) && sizes[0] > maxSamplerArraySize &&
      type.qualifiers.bindlessLayout != uint8_t(LayoutValue::BindlessSampler)) {
    diagnostics.error(location, "array size too big", token, "");
    failed = true;
  }
  // The per-vertex dimension counts too, so an input with one dimension of its own and one for the
  // vertices has two.
  uint32_t dimensions = sizes.count() + type.vertexArraySizes.count();
  if (dimensions < 2)
    return failed;
  static constexpr uint8_t kArraysOfArrays[] = {extensionIndex(GlslExtension::Ext_GL_ARB_arrays_of_arrays),
                                                kExtensionListEnd};
  // The test is stricter than the one for unsized arrays: here an answer other than 0 counts as
  // unsupported, not just 2.
  if (extensionState.checkVersionOrExtensions(kGlsl430, kGlslEs310, kArraysOfArrays) != 0) {
    uint8_t storage = type.storageQualifier;
    // With the geometry_shader4 extensions an input array has the vertices as a second dimension,
    // and it is accepted although arrays of arrays are not supported. Both dimensions must be
    // accounted for this way, hence the exact 2.
    bool perVertexGeometryInput =
        dimensions == 2 && type.vertexArraySizes.exists() && stage == kGeometryStage && isGeometryShader4Enabled() &&
        (storage == uint8_t(StorageQualifier::VaryingIn) || storage == uint8_t(StorageQualifier::ClipDistanceIn) ||
         storage == uint8_t(StorageQualifier::TexCoordIn));
    if (perVertexGeometryInput)
      return failed;
    diagnostics.error(location, "arrays of arrays supported with GLSL 4.3 or GLSL ES31 or GL_ARB_arrays_of_arrays enabled",
                      token, "");
    return true;
  }
  // The remaining rules are for ES and count only the declared dimensions, so a single array that
  // gains a second dimension from the vertices is let through.
  if (!extensionState.isEsProfile() || sizes.count() < 2)
    return failed;
  uint8_t storage = type.storageQualifier;
  if (type.basicType == BasicType::Block &&
      (storage == uint8_t(StorageQualifier::Uniform) || storage == uint8_t(StorageQualifier::BufferBlock))) {
    diagnostics.error(location, "buffers and uniform blocks cannot be arrays of arrays", token, "");
    return true;
  }
  if (storage == uint8_t(StorageQualifier::VaryingIn) || storage == uint8_t(StorageQualifier::VaryingOut) ||
      storage == uint8_t(StorageQualifier::FragUserData)) {
    diagnostics.error(location, "inputs and outputs cannot be arrays of arrays", token, "");
    return true;
  }
  return failed;
}

//===-- Images and atomic counters ----------------------------------------===//

bool ParseContext::checkImageBasics(const SourceLocation &location, GlslType &type) {
  // May change the type as well as check it. It collects its errors instead of stopping at the
  // first.
  bool failed = false;
  TypeQualifiers &q = type.qualifiers;
  if (type.storageQualifier == uint8_t(StorageQualifier::Temporary)) {
    diagnostics.error(location, "image cannot be declared as a local temporary variable", "", "");
    failed = true;
  }
  // Without a format, writeonly decides: readonly alone is an error, writeonly with or without
  // readonly passes, and with neither the image silently becomes writeonly. Code that reads the
  // memory qualifiers later sees the added flag.
  if (!q.imageFormat) {
    bool readOnly = q.memoryQualifiers & MemoryReadOnly;
    bool writeOnly = q.memoryQualifiers & MemoryWriteOnly;
    if (readOnly && !writeOnly) {
      diagnostics.error(location, "image without layout format qualifier cannot have readonly qualifier", "readonly",
                        "");
      failed = true;
    } else if (!readOnly && !writeOnly) {
      q.memoryQualifiers = uint8_t(q.memoryQualifiers | MemoryWriteOnly);
    }
  }
  // -1 means that no offset was given, so an explicit offset of 0 is refused as well.
  if (q.offset != -1) {
    diagnostics.error(location, "layout offset is not applicable on images", "offset", "");
    failed = true;
  }
  return failed;
}

// Returns true when format and image type do not match. An image without a format passes here,
// since checkImageBasics has dealt with that case.
bool ParseContext::checkImageFormatClass(const SourceLocation &location, GlslType &type) {
  uint32_t code = type.qualifiers.imageFormat;
  if (!code)
    return false;
  uint8_t wanted = imageClass(type.basicType);
  if (isSizeClassCode(code)) {
    // A negative value means the environment has made no decision and the setting applies. A value
    // of 0 or more overrides the setting, and only 1 switches the size classes on.
    const int8_t decision = extensionState.getEnvironment().imageLoadStoreFormats;
    const bool sizeClasses =
        decision >= 0 ? decision == 1 : settings().OGL_support_GL_EXT_shader_image_load_store == 1;
    uint8_t mapped = sizeClasses ? mapSizeClassFormat(code, wanted) : 0;
    // When the size classes are off or the pair is refused, the code becomes 0 and the test below
    // reports the mismatch. The type keeps its original code then; only a successful mapping is
    // written back, so that later users see a concrete format.
    code = mapped;
    if (mapped)
      type.qualifiers.imageFormat = mapped;
  }
  // The range test has to stand before comparableFormatClass, which looks the code up in the
  // format table.
  if (code && code < kImageFormatCount && comparableFormatClass(code) == wanted)
    return false;
  diagnostics.error(location, "image layout format qualifier does not match image type", "", "");
  return true;
}

bool ParseContext::checkImageDeclaration(const SourceLocation &location, GlslType &type) {
  bool failed = checkImageBasics(location, type);
  uint8_t storage = type.storageQualifier;
  if (storage != uint8_t(StorageQualifier::Uniform)) {
    bool bindless = extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_bindless_texture));
    bool bindlessStorage = storage == uint8_t(StorageQualifier::Temporary) || isInterfaceVariable(type);
    // A storage other than uniform needs both the extension and one of the listed storages; having
    // just one of them is an error.
    if (!bindless || !bindlessStorage) {
      if (storage == uint8_t(StorageQualifier::Global))
        diagnostics.error(location, "global image variable must have uniform storage qualifier", "", "");
      else
        diagnostics.error(location, "invalid storage qualifier", getQualifierName(storage), "");
      failed = true;
    }
  }
  // The call stands on the left of || on purpose: with failed first, an earlier error would skip
  // it, and neither its message nor its rewriting of the format would happen.
  return checkImageFormatClass(location, type) || failed;
}

// Accepts In, turns Global into In within the type, and refuses the rest, such as an out
// parameter.
bool ParseContext::checkParameterStorage(const SourceLocation &location, GlslType &type) {
  uint8_t storage = type.storageQualifier;
  if (storage == uint8_t(StorageQualifier::In))
    return false;
  if (storage == uint8_t(StorageQualifier::Global)) {
    type.storageQualifier = uint8_t(StorageQualifier::In);
    return false;
  }
  diagnostics.error(location, "invalid storage qualifier", getQualifierName(storage), "");
  return true;
}

bool ParseContext::checkImageParameter(const SourceLocation &location, GlslType &type) {
  // This reads the storage qualifier before checkParameterStorage may rewrite it.
  bool failed = checkImageBasics(location, type);
  // The |= operator always evaluates its right side, so one parameter can report several errors.
  failed |= checkParameterStorage(location, type);
  if (type.qualifiers.binding != 255) {
    diagnostics.error(location, "binding layout qualifier is not applicable for function parameters", "binding", "");
    failed = true;
  }
  return failed;
}

// Each rule is tested regardless of the others, so a parameter with both a binding and an offset
// gets two messages. 255 and -1 stand for a binding and an offset that were not given.
bool ParseContext::checkAtomicParameter(const SourceLocation &location, GlslType &type) {
  bool failed = false;
  const TypeQualifiers &q = type.qualifiers;
  if (type.storageQualifier == uint8_t(StorageQualifier::Temporary)) {
    diagnostics.error(location, "atomic counter cannot be declared as a local temporary variable", "", "");
    failed = true;
  }
  if (q.memoryQualifiers) {
    diagnostics.error(location, "memory qualifiers are not applicable on atomic counters", "", "");
    failed = true;
  }
  if (q.imageFormat) {
    diagnostics.error(location, "image format qualifier is not applicable on atomic counters", "", "");
    failed = true;
  }
  failed |= checkParameterStorage(location, type);
  if (q.binding != 255) {
    diagnostics.error(location, "layout binding qualifier is not applicable for function parameters", "binding", "");
    failed = true;
  }
  if (q.offset != -1) {
    diagnostics.error(location, "layout offset qualifier is not applicable for function parameters", "offset", "");
    failed = true;
  }
  return failed;
}

//===-- Samplers ----------------------------------------------------------===//

bool ParseContext::isNonUniformSampler(const GlslType &type) {
  // The storage qualifier is not tested here; checkSamplerStorage adds that condition. For a
  // structure or block the layout of each sampler inside decides, while a plain sampler is let off
  // as soon as the bindless extension is enabled.
  if (type.isStructOrBlock())
    return containsNonBindlessSampler(type) != nullptr;
  return isSamplerType(type.basicType) &&
         !extensionState.isExtensionEnabled(uint32_t(GlslExtension::Ext_GL_ARB_bindless_texture));
}

// Stops at the first rule that fails, so a declaration gets at most one message from here. The
// order therefore decides which message is shown.
bool ParseContext::checkSamplerStorage(const SourceLocation &location, const GlslType &type,
                                       bool checkFragCoordLayout) {
  uint8_t storage = type.storageQualifier;
  const char *typeName = getBasicTypeName(uint8_t(type.basicType));
  // The range from Attribute to SampleOut depends on the order of the enumerators. The rule ends
  // with the versions named in the call, in which structures may be passed between stages.
  if (storage >= uint8_t(StorageQualifier::Attribute) && storage <= uint8_t(StorageQualifier::SampleOut) &&
      type.isStructOrBlock() && extensionState.checkVersionOrExtensions(kGlsl150, kGlslEs300, kNoExtensions) == 2) {
    diagnostics.error(location, "cannot be used with a block or a structure", getQualifierName(storage), "");
    return true;
  }
  if (storage != uint8_t(StorageQualifier::Uniform) && isNonUniformSampler(type)) {
    diagnostics.error(location, "samplers must be uniform", typeName, "");
    return true;
  }
  // Applies even to uniform storage, which the test above lets through.
  if (type.isAnonymousBlock() && containsNonBindlessSampler(type)) {
    diagnostics.error(location, "samplers cannot be a part of uniform block members", typeName, "");
    return true;
  }
  if (extensionState.isEsProfile() && extensionState.getVersionIndex() > kGlslEs300 &&
      type.basicType == BasicType::Structure && containsAtomicCounter(type)) {
    diagnostics.error(location, "structures may not have an atomic_uint variable", "structure", "");
    return true;
  }
  // The caller chooses whether a pending gl_FragCoord layout counts as an error for this
  // declaration.
  if (checkFragCoordLayout && pendingFragCoordLayout) {
    diagnostics.error(location, "single gl_FragCoord redeclaration required", "layout", "");
    return true;
  }
  return false;
}

// The caller supplies the message, so the same test serves several kinds of declaration.
bool ParseContext::checkSamplerInType(const SourceLocation &location, const GlslType &type, const char *message) {
  if (!isNonUniformSampler(type))
    return false;
  diagnostics.error(location, message, getBasicTypeName(uint8_t(type.basicType)), "");
  return true;
}

// Desktop versions and ES versions above 3.10 need no extension here. Otherwise returns true when
// the type needs one and none of the listed ones is enabled. Only the type's own basic type is
// looked at, not its members.
bool ParseContext::checkEsOpaqueTypeExtension(const GlslType &type, const SourceLocation &location) {
  if (!extensionState.isEsProfile() || extensionState.getVersionIndex() > kGlslEs310)
    return false;
  // One of the listed extensions is enough. Each list must end with kExtensionListEnd, because
  // requireAnyExtension finds the end by that mark.
  static constexpr uint8_t kCubeArray[] = {extensionIndex(GlslExtension::Ext_GL_EXT_texture_cube_map_array),
                                           extensionIndex(GlslExtension::Ext_GL_OES_texture_cube_map_array),
                                           kExtensionListEnd};
  static constexpr uint8_t kBuffer[] = {extensionIndex(GlslExtension::Ext_GL_EXT_texture_buffer),
                                        extensionIndex(GlslExtension::Ext_GL_OES_texture_buffer), kExtensionListEnd};
  static constexpr uint8_t kMultisampleArray[] = {
      extensionIndex(GlslExtension::Ext_GL_OES_texture_storage_multisample_2d_array), kExtensionListEnd};
  const uint8_t *needed = nullptr;
  switch (type.basicType) {
  case BasicType::SamplerCubeArray:
  case BasicType::SamplerCubeArrayShadow:
  case BasicType::ISamplerCubeArray:
  case BasicType::USamplerCubeArray:
  case BasicType::ImageCubeArray:
  case BasicType::IImageCubeArray:
  case BasicType::UImageCubeArray:
    needed = kCubeArray;
    break;
  case BasicType::SamplerBuffer:
  case BasicType::ISamplerBuffer:
  case BasicType::USamplerBuffer:
  case BasicType::ImageBuffer:
  case BasicType::IImageBuffer:
  case BasicType::UImageBuffer:
    needed = kBuffer;
    break;
  case BasicType::Sampler2DMSArray:
  case BasicType::ISampler2DMSArray:
  case BasicType::USampler2DMSArray:
    needed = kMultisampleArray;
    break;
  default:
    return false;
  }
  return requireAnyExtension(location, needed);
}

} // namespace qa
