// The immutable-storage entry points: glTexStorage1D, glTexStorage2D,
// glTexStorage3D and their multisample forms on the texture bound to the
// active unit, and the glTextureStorage*EXT forms on the texture of a name.
// The EXT and OES names of the former reach the same implementations
// through the dispatch tables.
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureStorage.h"
#include "core/resources/TextureTargets.h"

namespace qa {
namespace {

/// The checked target index of a storage call; -1 after the target's error.
int32_t storageTargetIndex(GlContext* ctx, GLenum target, uint32_t kind) {
  // The bound-texture calls report each refused target as GL_INVALID_ENUM; the named forms run the
  // same check with GL_INVALID_OPERATION in namedStorageTexture. The result is signed so that -1
  // can mean an error already recorded, and callers test it before casting it to an unsigned
  // index.
  return validateTextureTarget(ctx, target, kind, GL_INVALID_ENUM);
}

// Reads the binding without any range check, so index must be one that validateTextureTarget
// accepted. Proxy indices go through the same array as real ones. Callers take the texture table's
// lock first, so that the pointer is fetched and used under one lock.
TextureObject* activeUnitTexture(GlContext* ctx, uint32_t index) {
  return ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[index];
}

// Looks at the EXT and OES extensions only. The general target check also accepts the ARB
// extension, so glTexStorage3D uses this narrower test for ES contexts.
bool isEsCubeMapArrayAvailable(const GlContext* ctx) {
  return ctx->info.extensions.enabled[Ext_GL_EXT_texture_cube_map_array] ||
         ctx->info.extensions.enabled[Ext_GL_OES_texture_cube_map_array];
}

// Relies on the index order: the real targets come first and the proxies follow from
// TextureTargetProxy1D on. A real target numbered after that point would be taken for a proxy.
bool isProxy(uint32_t index) { return index >= TextureTargetProxy1D; }

/// Both multisample forms: the 2D one passes depth 1.
void storageMultisample(GLenum target, uint32_t kind, GLsizei samples, GLenum internalformat,
                        GLsizei width, GLsizei height, GLsizei depth,
                        GLboolean fixedsamplelocations) {
  GlContext* ctx = enterParameterCall();
  if (!ctx)
    return;
  int32_t index = storageTargetIndex(ctx, target, kind);
  // Must come before the cast below: -1 as uint32_t would index far outside the unit's binding
  // array.
  if (index < 0)
    return;
  // Taken before activeUnitTexture is evaluated and held until return, which is the locking the
  // core expects of its callers.
  NameTableLock lock(ctx->textureTable);
  // The null pointer and the two zeros say that no outside memory backs the storage. The mask
  // keeps the low byte and does not reduce it to 0 or 1, so a fixedsamplelocations of 2 arrives as
  // 2.
  texStorageMultisampleCore(ctx, activeUnitTexture(ctx, uint32_t(index)), target, uint32_t(index),
                            samples, internalformat, width, height, depth,
                            uint8_t(fixedsamplelocations & 0xFF), nullptr, 0, 0);
}

/// The texture of name for a glTextureStorage*EXT call, held by \p lookup:
/// the target's errors are GL_INVALID_OPERATION there. Null after
/// recording an error.
TextureObject* namedStorageTexture(GlContext* ctx, HeldTextureLookup& lookup, GLuint name, GLenum target,
                                   uint32_t kind, uint32_t& index) {
  const int32_t found = validateTextureTarget(ctx, target, kind, GL_INVALID_OPERATION);
  if (found < 0)
    return nullptr;
  // Set as soon as the target passes, before the name is looked up, so index can have changed even
  // when the result is null. Callers read it only after testing the returned object.
  index = uint32_t(found);
  return lookup.find(index, name);
}

/// The single-sampled glTextureStorage*EXT forms; 1D passes height and
/// depth 1, 2D depth 1.
void namedStorage(GLuint texture, GLenum target, uint32_t kind, GLsizei levels, GLenum internalformat,
                  GLsizei width, GLsizei height, GLsizei depth) {
  // Entered the way glTexStorage1D is, not through enterParameterCall as the bound 2D and 3D forms
  // are.
  GlContext* ctx = continueTextureCall(getCurrentGlContext());
  if (!ctx)
    return;
  // Declared in this scope because it holds the found texture: it has to outlive the core call
  // that uses the object. Being declared before the lock, it is destroyed after it, so the table
  // lock is released first.
  HeldTextureLookup lookup(ctx);
  uint32_t index = 0;
  // Checks the target before the name, so a call with both wrong reports the target's error. The
  // error is already recorded when null comes back, hence the bare return.
  TextureObject* object = namedStorageTexture(ctx, lookup, texture, target, kind, index);
  if (!object)
    return;
  NameTableLock lock(ctx->textureTable);
  texStorageCore(ctx, object, target, index, levels, internalformat, width, height, depth, nullptr, 0, 0);
}

// Follows the same steps as namedStorage but ends in the multisample core, which takes a sample
// count where the other takes a level count.
void namedStorageMultisample(GLuint texture, GLenum target, uint32_t kind, GLsizei samples, GLenum internalformat,
                             GLsizei width, GLsizei height, GLsizei depth, GLboolean fixedsamplelocations) {
  GlContext* ctx = continueTextureCall(getCurrentGlContext());
  if (!ctx)
    return;
  HeldTextureLookup lookup(ctx);
  uint32_t index = 0;
  TextureObject* object = namedStorageTexture(ctx, lookup, texture, target, kind, index);
  if (!object)
    return;
  NameTableLock lock(ctx->textureTable);
  texStorageMultisampleCore(ctx, object, target, index, samples, internalformat, width, height, depth,
                            uint8_t(fixedsamplelocations & 0xFF), nullptr, 0, 0);
}

} // namespace

void APIENTRY glTexStorage1D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width) {
  // Only the compatibility table holds it, and like the other texture
  // calls only that table holds, it makes no lost-context test.
  GlContext* ctx = continueTextureCall(getCurrentGlContext());
  if (!ctx)
    return;
  int32_t index = storageTargetIndex(ctx, target, TexFuncStorage1D);
  if (index < 0)
    return;
  NameTableLock lock(ctx->textureTable);
  // A 1D storage is one row and one slice, so height and depth are both 1. The target may be the
  // 1D proxy, whose object comes from the same binding array.
  texStorageCore(ctx, activeUnitTexture(ctx, uint32_t(index)), target, uint32_t(index), levels,
                 internalformat, width, 1, 1, nullptr, 0, 0);
}

void APIENTRY glTexStorage2D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                             GLsizei height) {
  GlContext* ctx = enterParameterCall();
  if (!ctx)
    return;
  int32_t index = storageTargetIndex(ctx, target, TexFuncStorage2D);
  if (index < 0)
    return;
  // The target table also lets rectangle, 1D array and proxy targets through for this kind. ES
  // accepts just the 2D and cube map targets here, so the rest are refused. Cube faces never get
  // this far, because this kind takes the cube map as a whole.
  if (ctx->version.gles && index != TextureTarget2D && index != TextureTargetCubeMap) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // No device of this driver samples ETC2 data natively: it is stored in
  // the format its CPU decoding produces.
  GLenum stored = etcFallbackInternalFormat(*ctx, internalformat);
  NameTableLock lock(ctx->textureTable);
  // For a 1D array, height carries the layer count and depth is still passed as 1;
  // validateTexStorageSize then swaps them. A 256 by 8 request arrives as height 8, depth 1 and
  // becomes height 1, depth 8.
  texStorageCore(ctx, activeUnitTexture(ctx, uint32_t(index)), target, uint32_t(index), levels,
                 stored, width, height, 1, nullptr, 0, 0);
}

void APIENTRY glTexStorage3D(GLenum target, GLsizei levels, GLenum internalformat, GLsizei width,
                             GLsizei height, GLsizei depth) {
  GlContext* ctx = enterParameterCall();
  if (!ctx)
    return;
  int32_t index = storageTargetIndex(ctx, target, TexFuncStorage3D);
  if (index < 0)
    return;
  // Tested before the format, so an ES call that names the 3D proxy with an RGTC format gets
  // GL_INVALID_ENUM and not GL_INVALID_OPERATION.
  if (ctx->version.gles && isProxy(uint32_t(index))) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // These formats are refused for true 3D targets only; 2D array and cube map array targets, which
  // share this entry point, go on to the core with them.
  if ((index == TextureTarget3D || index == TextureTargetProxy3D) &&
      isRgtcOrEtc2Format(internalformat)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // Needed on top of the target check, which would let an ES context through on the ARB extension
  // alone.
  if (ctx->version.gles && index == TextureTargetCubeMapArray && !isEsCubeMapArrayAvailable(ctx)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  NameTableLock lock(ctx->textureTable);
  texStorageCore(ctx, activeUnitTexture(ctx, uint32_t(index)), target, uint32_t(index), levels,
                 internalformat, width, height, depth, nullptr, 0, 0);
}

void APIENTRY glTexStorage2DMultisample(GLenum target, GLsizei samples, GLenum internalformat,
                                        GLsizei width, GLsizei height,
                                        GLboolean fixedsamplelocations) {
  // The kind restricts the target to the 2D multisample one and its proxy, so the fixed depth of 1
  // never stands for a layer count.
  storageMultisample(target, TexFuncStorage2DMultisample, samples, internalformat, width, height, 1,
                     fixedsamplelocations);
}

void APIENTRY glTexStorage3DMultisample(GLenum target, GLsizei samples, GLenum internalformat,
                                        GLsizei width, GLsizei height, GLsizei depth,
                                        GLboolean fixedsamplelocations) {
  storageMultisample(target, TexFuncStorage3DMultisample, samples, internalformat, width, height,
                     depth, fixedsamplelocations);
}

void APIENTRY glTextureStorage1DEXT(GLuint texture, GLenum target, GLsizei levels, GLenum internalformat,
                                    GLsizei width) {
  namedStorage(texture, target, TexFuncStorage1D, levels, internalformat, width, 1, 1);
}

void APIENTRY glTextureStorage2DEXT(GLuint texture, GLenum target, GLsizei levels, GLenum internalformat,
                                    GLsizei width, GLsizei height) {
  namedStorage(texture, target, TexFuncStorage2D, levels, internalformat, width, height, 1);
}

void APIENTRY glTextureStorage3DEXT(GLuint texture, GLenum target, GLsizei levels, GLenum internalformat,
                                    GLsizei width, GLsizei height, GLsizei depth) {
  namedStorage(texture, target, TexFuncStorage3D, levels, internalformat, width, height, depth);
}

void APIENTRY glTextureStorage2DMultisampleEXT(GLuint texture, GLenum target, GLsizei samples,
                                               GLenum internalformat, GLsizei width, GLsizei height,
                                               GLboolean fixedsamplelocations) {
  namedStorageMultisample(texture, target, TexFuncStorage2DMultisample, samples, internalformat, width, height, 1,
                          fixedsamplelocations);
}

void APIENTRY glTextureStorage3DMultisampleEXT(GLuint texture, GLenum target, GLsizei samples,
                                               GLenum internalformat, GLsizei width, GLsizei height,
                                               GLsizei depth, GLboolean fixedsamplelocations) {
  namedStorageMultisample(texture, target, TexFuncStorage3DMultisample, samples, internalformat, width, height,
                          depth, fixedsamplelocations);
}

} // namespace qa
