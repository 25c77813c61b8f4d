// The bindless-handle entry points: the three getters and the six
// residency calls. Each needs the bindless-texture extension enabled on the
// context; without it the call records GL_INVALID_OPERATION and returns 0
// or false. No message is posted for any of their errors.
#include "core/context/ContextDefaults.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/BindlessHandles.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureTargets.h"

namespace qa {
namespace {

/// The current context when it offers bindless handles; null otherwise
/// (GL_INVALID_OPERATION recorded when there is a live context).
GlContext* enterBindlessCall() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return nullptr;
  // The table pointer is tested with the extension because the getters and residency calls behind
  // this check dereference ctx->bindlessHandleTable without testing it again.
  if (!ctx->info.extensions.enabled[Ext_GL_ARB_bindless_texture] || !ctx->bindlessHandleTable) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

bool integerFormat(const TextureObject& texture) {
  // A texture without a format counts as non-integer, so its border colour is compared as floats.
  const PixelFormatDescriptor* format = texture.format;
  return format && (format->componentType == GL_INT || format->componentType == GL_UNSIGNED_INT);
}

/// The checks both texture getters share after the look-ups: complete for
/// \p params and a border colour of the palette; false after
/// GL_INVALID_OPERATION.
bool usableForHandle(GlContext* ctx, TextureObject& texture, const SamplerParams& params) {
  uint32_t levels = 0;
  // The palette look-up is skipped when the texture is incomplete. borderPaletteIndex gives 0 to
  // 7, or -1 for a colour outside the palette: for a float format, white with alpha 1 is entry 3,
  // while 0.5, 0.5, 0.5, 1 is refused.
  if (!validateTextureBinding(ctx, &texture, params, levels) ||
      borderPaletteIndex(params.borderColor, integerFormat(texture)) < 0) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

TextureObject* textureNamed(GlContext* ctx, GLuint name) {
  // Takes no reference, so the result is good while the caller holds the texture table's lock; the
  // getters keep theirs until they return.
  return static_cast<TextureObject*>(findObject(ctx->textureTable, name));
}

// Key 0 maps to value 0, so a creation that failed reaches the application as 0 without a test in
// the getters.
GLuint64 valueOf(GlContext* ctx, uint64_t key) { return handleValueOfKey(key, usesSeparateSamplerHeap(ctx)); }

/// The target indexes a layered image handle may name: 3D, cube map,
/// the arrays and the cube-map array.
bool layeredTarget(uint32_t targetIndex) {
  return targetIndex == TextureTarget3D || targetIndex == TextureTargetCubeMap || targetIndex == TextureTarget1DArray ||
         targetIndex == TextureTarget2DArray || targetIndex == TextureTargetCubeMapArray;
}

} // namespace

GLuint64 APIENTRY glGetTextureHandleARB(GLuint texture) {
  GlContext* ctx = enterBindlessCall();
  if (!ctx)
    return 0;
  if (texture == 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  NameTableLock lock(ctx->textureTable);
  TextureObject* found = textureNamed(ctx, texture);
  if (!found) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  if (!usableForHandle(ctx, *found, found->sampler))
    return 0;
  return valueOf(ctx, createTextureHandle(ctx, *found, nullptr));
}

GLuint64 APIENTRY glGetTextureSamplerHandleARB(GLuint texture, GLuint sampler) {
  GlContext* ctx = enterBindlessCall();
  if (!ctx)
    return 0;
  if (texture == 0 || sampler == 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  // Texture table first, then sampler table, the order the residency calls use too. Taking them
  // the other way round somewhere could deadlock two threads.
  NameTableLock textures(ctx->textureTable);
  NameTableLock samplers(ctx->samplerTable);
  auto* samplerObject = static_cast<SamplerObject*>(findObject(ctx->samplerTable, sampler));
  TextureObject* found = textureNamed(ctx, texture);
  if (!samplerObject || !found) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  // The sampler object's parameters replace the texture's own, both for completeness and for the
  // border colour.
  if (!usableForHandle(ctx, *found, samplerObject->params))
    return 0;
  return valueOf(ctx, createTextureHandle(ctx, *found, samplerObject));
}

GLuint64 APIENTRY glGetImageHandleARB(GLuint texture, GLint level, GLboolean layered, GLint layer, GLenum format) {
  GlContext* ctx = enterBindlessCall();
  if (!ctx)
    return 0;
  if (texture == 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  NameTableLock lock(ctx->textureTable);
  TextureObject* found = textureNamed(ctx, texture);
  const TextureImage* first = found ? textureImage(found, 0, 0) : nullptr;
  // levelsFromHere is read at level 0, so a value of 4 accepts levels 0 to 3. A missing texture
  // and a bad level give the same error.
  if (!found || level < 0 || !first || level >= first->levelsFromHere) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return 0;
  }
  uint32_t levels = 0;
  if (!layered) {
    const TextureImage* image = textureImage(found, 0, uint32_t(level));
    // The layer is compared with the depth of the chosen level's image: with depth 8 at level 0
    // and 4 at level 1, layer 5 passes at level 0 and is refused at level 1.
    if (layer < 0 || !image || layer >= image->depth) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return 0;
    }
  }
  // Range errors have been reported by now, so a call that is wrong in both ways records
  // GL_INVALID_VALUE.
  if (!validateTextureBinding(ctx, found, found->sampler, levels) || (layered && !layeredTarget(found->targetIndex))) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return 0;
  }
  return valueOf(ctx, createImageHandle(ctx, texture, level, layered != GL_FALSE, layer, format));
}

void APIENTRY glMakeTextureHandleResidentARB(GLuint64 handle) {
  // The false selects the two texture kinds; an image handle passed here gets
  // GL_INVALID_OPERATION.
  if (GlContext* ctx = enterBindlessCall())
    makeHandleResident(ctx, handle, false);
}

void APIENTRY glMakeTextureHandleNonResidentARB(GLuint64 handle) {
  if (GlContext* ctx = enterBindlessCall())
    makeHandleNonResident(ctx, handle, false);
}

GLboolean APIENTRY glIsTextureHandleResidentARB(GLuint64 handle) {
  GlContext* ctx = enterBindlessCall();
  return ctx && isHandleResident(ctx, handle, false) ? GL_TRUE : GL_FALSE;
}

void APIENTRY glMakeImageHandleResidentARB(GLuint64 handle, GLenum) {
  if (GlContext* ctx = enterBindlessCall())
    makeHandleResident(ctx, handle, true);
}

void APIENTRY glMakeImageHandleNonResidentARB(GLuint64 handle) {
  if (GlContext* ctx = enterBindlessCall())
    makeHandleNonResident(ctx, handle, true);
}

GLboolean APIENTRY glIsImageHandleResidentARB(GLuint64 handle) {
  GlContext* ctx = enterBindlessCall();
  // A value that names no image handle also records GL_INVALID_OPERATION before GL_FALSE is
  // returned.
  return ctx && isHandleResident(ctx, handle, true) ? GL_TRUE : GL_FALSE;
}

} // namespace qa
