// The storage-with-flags family, which places a texture's immutable
// storage in a block the application allocated, and the query that tells
// the application how large that block must be and how it is laid out.
// Both compute the layout through calculateStorageParameters, so the block
// the query sizes is the block the storage takes.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/pixel/StorageParameters.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureRecords.h"
#include "core/resources/TextureStorage.h"
#include "core/resources/TextureTargets.h"

namespace qa {
namespace {

// The arguments at the call sites are cast to int for %i and unsigned for %x because they pass
// through varargs. A message's placeholders and the casts where it is recorded have to change
// together.
constexpr const char* kSamplesNotValid = "<samples> %i is not valid for <targetType> of texture 0x%x.";
constexpr const char* kHeightNotValid = "<height> %i is not valid for <targetType> of texture 0x%x.";
constexpr const char* kLevelsNotValid = "<levels> %i is not valid for <targetType> of texture 0x%x.";
constexpr const char* kTargetTypeNotValid = "<targetType> %i is not valid.";
constexpr const char* kPnameNotValid = "<pname> %i is not valid.";
constexpr const char* kPnameNotValidForTarget = "<pname> %i is not valid for <targetType> %i.";
constexpr const char* kArrayStrideNotValid =
    "<pname> %i (STORAGE_ARRAY_STRIDE_ZAREL) is not valid for <targetType> %i.";

/// The arguments of one storage-with-flags call.
struct FlagsStorageCall {
  // The entry points fill this struct by position, and neighbours such as width and height share a
  // type. Reordering fields would still compile but would hand values to the wrong parameter.
  GLenum target;
  uint32_t kind;
  // Set to 1 by the multisample entry points, which take a sample count in its place; the others
  // set samples to 0.
  int32_t levels;
  int32_t samples;
  GLenum internalFormat;
  int32_t width;
  int32_t height;
  int32_t depth;
  uint8_t fixedSampleLocations;
  // The application's block. It is checked for null and for alignment before a texture is touched,
  // and its required size comes from the layout calculation, as the caller states none.
  void* memory;
  uint32_t flags;
  uint32_t memoryLayout;
};

// Decides both how the layout request is built and which storage core runs, so the block is sized
// for the same shape that is then placed in it.
bool isMultisampleKind(uint32_t kind) {
  return kind == TexFuncStorage2DMultisample || kind == TexFuncStorage3DMultisample;
}

/// Only the 2D shapes hand the caller's memory layout on to the storage.
bool kindKeepsMemoryLayout(uint32_t kind) { return kind == TexFuncStorage2D; }

// Turns a call into the request the query also builds, so both reach the same size and alignment.
// The memory pointer and fixedSampleLocations are left out because the request carries neither.
StorageParameterRequest layoutRequestOf(const FlagsStorageCall& call, uint32_t index) {
  StorageParameterRequest request{};
  request.target = call.target;
  // Forces the pair to samples 0 for single-sampled kinds and levels 1 for multisample ones, the
  // same combinations queryKind insists on.
  request.samples = isMultisampleKind(call.kind) ? call.samples : 0;
  request.targetIndex = index;
  request.levels = isMultisampleKind(call.kind) ? 1 : call.levels;
  request.internalFormat = call.internalFormat;
  request.width = call.width;
  request.height = call.height;
  request.depth = call.depth;
  request.flags = call.flags;
  request.memoryLayout = call.memoryLayout;
  request.keepsMemoryLayout = kindKeepsMemoryLayout(call.kind);
  return request;
}

// Shared body of the five storage entry points. It validates the target, computes the layout,
// checks the block against it, and then stores under the table lock. Each failed step returns
// before the bound texture is read.
void storeWithFlags(const FlagsStorageCall& call) {
  GlContext* ctx = continueTextureCall(getCurrentGlContext());
  if (!ctx)
    return;
  const int32_t found = validateTextureTarget(ctx, call.target, call.kind, GL_INVALID_ENUM);
  if (found < 0)
    return;
  const uint32_t index = uint32_t(found);
  StorageParameterRequest request = layoutRequestOf(call, index);
  // The order here fixes the order of the results: values[0] is the size and values[1] the
  // alignment.
  const uint32_t names[] = {StorageSize, StorageAlignment};
  uint64_t values[2] = {0, 0};
  if (!calculateStorageParameters(ctx, request, names, 2, values))
    return;
  const uint64_t size = values[0];
  // A reported alignment of 0 becomes 1, which keeps the modulo below from dividing by zero and
  // accepts any address.
  const uint64_t alignment = values[1] ? values[1] : 1;
  // With an alignment of 4096, a block at 0x12800 leaves a remainder of 0x800 and is refused,
  // while one at 0x13000 leaves 0 and passes.
  if (!call.memory || uint64_t(reinterpret_cast<uintptr_t>(call.memory)) % alignment != 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Kinds other than TexFuncStorage2D pass 0, in step with the keepsMemoryLayout flag given to the
  // layout calculation.
  const uint32_t memoryLayout = kindKeepsMemoryLayout(call.kind) ? call.memoryLayout : 0;
  // Taken before the binding is read and held until the function returns, so the lookup and the
  // storing core run under one lock.
  NameTableLock lock(ctx->textureTable);
  TextureObject* texture = ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[index];
  if (isMultisampleKind(call.kind))
    texStorageMultisampleCore(ctx, texture, call.target, index, call.samples, call.internalFormat, call.width,
                              call.height, call.depth, call.fixedSampleLocations, call.memory, size, memoryLayout);
  else
    texStorageCore(ctx, texture, call.target, index, call.levels, call.internalFormat, call.width, call.height,
                   call.depth, call.memory, size, memoryLayout);
}

/// The function kind of a query target type after its own argument checks;
/// -1 after recording GL_INVALID_VALUE.
int32_t queryKind(GlContext* ctx, GLenum targetType, GLsizei levels, GLsizei samples, GLsizei height,
                  GLsizei depth) {
  // Height, depth, samples and levels are checked against the shape first; the checks run in a
  // fixed order and the first fault ends the call.
  uint32_t kind = 0;
  bool samplesAllowed = false;
  bool depthAllowed = false;
  switch (targetType) {
  case GL_TEXTURE_1D:
  case GL_PROXY_TEXTURE_1D:
    kind = TexFuncStorage1D;
    break;
  case GL_TEXTURE_2D:
  case GL_PROXY_TEXTURE_2D:
  case GL_TEXTURE_RECTANGLE:
  case GL_PROXY_TEXTURE_RECTANGLE:
  case GL_TEXTURE_CUBE_MAP:
  case GL_PROXY_TEXTURE_CUBE_MAP:
  // A 1D array counts as a 2D shape because its height is the layer count: height 6 passes here,
  // whereas GL_TEXTURE_1D with height 6 fails the height check below.
  case GL_TEXTURE_1D_ARRAY:
  case GL_PROXY_TEXTURE_1D_ARRAY:
    kind = TexFuncStorage2D;
    break;
  case GL_TEXTURE_2D_ARRAY:
  case GL_PROXY_TEXTURE_2D_ARRAY:
  case GL_TEXTURE_CUBE_MAP_ARRAY:
  case GL_PROXY_TEXTURE_CUBE_MAP_ARRAY:
    kind = TexFuncStorage3D;
    depthAllowed = true;
    break;
  case GL_TEXTURE_2D_MULTISAMPLE:
  case GL_PROXY_TEXTURE_2D_MULTISAMPLE:
    kind = TexFuncStorage2DMultisample;
    samplesAllowed = true;
    break;
  case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
  case GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY:
    kind = TexFuncStorage3DMultisample;
    samplesAllowed = true;
    depthAllowed = true;
    break;
  // Any target type without a case ends here, GL_TEXTURE_3D included.
  default:
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kTargetTypeNotValid, int(targetType));
    return -1;
  }
  if (!samplesAllowed && samples != 0) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kSamplesNotValid, int(samples), unsigned(targetType));
    return -1;
  }
  // Multisample textures have a single level, so levels must be exactly 1; 0 is refused too.
  if (samplesAllowed && levels != 1) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kLevelsNotValid, int(levels), unsigned(targetType));
    return -1;
  }
  if (kind == TexFuncStorage1D && height != 1) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kHeightNotValid, int(height), unsigned(targetType));
    return -1;
  }
  // Cube maps fall under this check as well: their six faces are implied by the target, so depth
  // stays 1.
  if (!depthAllowed && depth != 1) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return -1;
  }
  // Returned signed so that the caller can tell a kind from the -1 of a failure by its sign.
  return int32_t(kind);
}

// Arrays of 1D textures belong here although they use the 2D storage kind: their second dimension
// counts layers, not rows.
bool isOneDimensionalTargetType(GLenum targetType) {
  return targetType == GL_TEXTURE_1D || targetType == GL_PROXY_TEXTURE_1D || targetType == GL_TEXTURE_1D_ARRAY ||
         targetType == GL_PROXY_TEXTURE_1D_ARRAY;
}

// Cube maps are included without being arrays by name, as their faces are laid out as several
// images. A 1D array therefore has an array stride but no row pitch.
bool hasArrayStride(GLenum targetType) {
  switch (targetType) {
  case GL_TEXTURE_1D_ARRAY:
  case GL_PROXY_TEXTURE_1D_ARRAY:
  case GL_TEXTURE_2D_ARRAY:
  case GL_PROXY_TEXTURE_2D_ARRAY:
  case GL_TEXTURE_CUBE_MAP:
  case GL_PROXY_TEXTURE_CUBE_MAP:
  case GL_TEXTURE_CUBE_MAP_ARRAY:
  case GL_PROXY_TEXTURE_CUBE_MAP_ARRAY:
  case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
  case GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY:
    return true;
  default:
    return false;
  }
}

/// Whether the query answers pname for the target type; records why not.
bool acceptsPname(GlContext* ctx, GLenum targetType, GLenum pname) {
  // A range test, which relies on the parameter names being consecutive values from StorageSize to
  // StorageVerticalAlignment. A name added outside that range would be refused here.
  if (pname < StorageSize || pname > StorageVerticalAlignment) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kPnameNotValid, int(pname));
    return false;
  }
  if ((pname == StorageRowPitch || pname == StorageVerticalAlignment) && isOneDimensionalTargetType(targetType)) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kPnameNotValidForTarget, int(pname), int(targetType));
    return false;
  }
  if (pname == StorageArrayStride && !hasArrayStride(targetType)) {
    recordGlErrorWithMessage(ctx, GL_INVALID_VALUE, kArrayStrideNotValid, int(pname), int(targetType));
    return false;
  }
  return true;
}

} // namespace

GLuint64 APIENTRY glCalculateStorageParameterForTextureZAREL(GLenum targetType, GLsizei levels, GLsizei samples,
                                                            GLenum internalformat, GLsizei width, GLsizei height,
                                                            GLsizei depth, GLbitfield flags, GLenum memoryLayout,
                                                            GLenum pname) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return 0;
  // Must come first, since the kind it yields selects the set of targets that
  // validateTextureTarget accepts.
  const int32_t kind = queryKind(ctx, targetType, levels, samples, height, depth);
  if (kind < 0)
    return 0;
  const int32_t index = validateTextureTarget(ctx, targetType, uint32_t(kind), GL_INVALID_ENUM);
  if (index < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  if (!acceptsPname(ctx, targetType, pname))
    return 0;
  StorageParameterRequest request{};
  request.target = targetType;
  // Samples and levels go in unchanged: queryKind has already refused a non-zero sample count for
  // single-sampled targets and a level count other than 1 for multisample ones.
  request.samples = samples;
  request.targetIndex = uint32_t(index);
  request.levels = levels;
  request.internalFormat = internalformat;
  request.width = width;
  request.height = height;
  request.depth = depth;
  request.flags = flags;
  request.memoryLayout = memoryLayout;
  request.keepsMemoryLayout = kindKeepsMemoryLayout(uint32_t(kind));
  // Copied into a uint32_t so its address can serve as a one-element name list.
  const uint32_t name = pname;
  uint64_t value = 0;
  // Failure yields 0, the same result as the earlier refusals.
  return calculateStorageParameters(ctx, request, &name, 1, &value) ? value : 0;
}

void APIENTRY glTexStorage1DWithFlagsZAREL(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                                           void* memory, GLbitfield flags, GLenum memoryLayout) {
  // Height and depth are given as 1, the values the query demands for a 1D target, so both
  // describe the same texture.
  storeWithFlags({target, TexFuncStorage1D, levels, 0, internalformat, width, 1, 1, 0, memory, flags, memoryLayout});
}

void APIENTRY glTexStorage2DWithFlagsZAREL(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                                           GLsizei height, void* memory, GLbitfield flags, GLenum memoryLayout) {
  storeWithFlags(
      {target, TexFuncStorage2D, levels, 0, internalformat, width, height, 1, 0, memory, flags, memoryLayout});
}

void APIENTRY glTexStorage3DWithFlagsZAREL(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                                           GLsizei height, GLsizei depth, void* memory, GLbitfield flags,
                                           GLenum memoryLayout) {
  storeWithFlags(
      {target, TexFuncStorage3D, levels, 0, internalformat, width, height, depth, 0, memory, flags, memoryLayout});
}

void APIENTRY glTexStorage2DMultisampleWithFlagsZAREL(GLenum target, GLsizei samples, GLenum internalformat,
                                                      GLsizei width, GLsizei height,
                                                      GLboolean fixedsamplelocations, void* memory,
                                                      GLbitfield flags, GLenum memoryLayout) {
  // The mask promotes the flag to int, so the explicit cast is needed: braces reject an implicit
  // narrowing back to uint8_t.
  storeWithFlags({target, TexFuncStorage2DMultisample, 1, samples, internalformat, width, height, 1,
                  uint8_t(fixedsamplelocations & 0xFF), memory, flags, memoryLayout});
}

void APIENTRY glTexStorage3DMultisampleWithFlagsZAREL(GLenum target, GLsizei samples, GLenum internalformat,
                                                      GLsizei width, GLsizei height, GLsizei depth,
                                                      GLboolean fixedsamplelocations, void* memory,
                                                      GLbitfield flags, GLenum memoryLayout) {
  storeWithFlags({target, TexFuncStorage3DMultisample, 1, samples, internalformat, width, height, depth,
                  uint8_t(fixedsamplelocations & 0xFF), memory, flags, memoryLayout});
}

} // namespace qa
