// glBindImageTexture, glBindImageTextureEXT and glBindImageTextures.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/ImageUnit.h"
#include "core/resources/TextureObject.h"

namespace qa {
namespace {

// Format specifiers must match the arguments passed at the calls, hence the casts there: %lli
// takes a long long, %i an int. In the three per-texture messages the number is the entry's
// position in the caller's array, not the texture's name.
constexpr const char* kImageRangeTooLarge = "First + count, %lli, is greater than the number of image units, %i";
constexpr const char* kNotATexture = "texture %i is not zero or the name of an existing texture object";
constexpr const char* kInvalidSize = "texture %i is an invalid size";
constexpr const char* kUnsupportedFormat = "internal format of texture %i is not supported";

bool validAccess(GLenum access) {
  return access == GL_READ_ONLY || access == GL_WRITE_ONLY || access == GL_READ_WRITE;
}

/// Whether binding \p name changes the texture the unit holds.
bool changesTexture(const ImageUnit& unit, uint32_t name) {
  // With a unit holding texture 5, binding 5 again gives false, while 7 or 0 gives true; binding 0
  // to an empty unit gives false. The pointer is tested besides the name, because a name alone
  // does not prove that a texture is held.
  return name != 0 ? !(unit.texture && unit.textureName == name) : unit.texture != nullptr;
}

/// The bind with the texture table's lock held when the unit's texture
/// changes: the table and the texture's unit counters are shared.
void bindUnit(GlContext* ctx, uint32_t index, uint32_t name, int32_t level, bool layered, int32_t layer,
              GLenum access, GLenum format) {
  ImageUnit& unit = ctx->imageUnits[index];
  // The lock lives until the function returns, so it covers the bind. When bindImageTexturesRange
  // is the caller the same table is already locked, so the lock has to allow one thread to take it
  // twice.
  NameTableLock lock(changesTexture(unit, name) ? ctx->textureTable : nullptr);
  unit.bind(ctx, name, level, layered, layer, access, format);
}

/// What glBindImageTextures binds \p texture with; 0 after posting the
/// entry's error.
GLenum wholeTextureFormat(GlContext* ctx, const TextureObject& texture, GLsizei entry) {
  // A buffer texture with a buffer attached is judged by its own internal format, before the tests
  // of allocated storage. One without a buffer goes on to those tests.
  if (texture.targetIndex == TextureTargetBuffer && texture.bufferBinding) {
    if (getImageFormatCode(ctx->internalOperationActive != 0, texture.internalFormat) != 0)
      return texture.internalFormat;
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kUnsupportedFormat, int(entry));
    return 0;
  }
  // One zero dimension is enough to refuse the texture, so 64 x 64 x 0 fails like a texture with
  // no storage.
  if (texture.allocatedWidth == 0 || texture.allocatedHeight == 0 || texture.allocatedDepth == 0) {
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kInvalidSize, int(entry));
    return 0;
  }
  if (getImageFormatCode(ctx->internalOperationActive != 0, texture.allocatedInternalFormat) == 0) {
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kUnsupportedFormat, int(entry));
    return 0;
  }
  return texture.allocatedInternalFormat;
}

void bindImageTexturesRange(GlContext* ctx, uint32_t first, uint32_t count, const GLuint* textures) {
  // Held over the whole loop, so a texture found by findObject cannot be deleted by a sharing
  // context before its unit has taken a reference.
  NameTableLock lock(ctx->textureTable);
  for (uint32_t j = 0; j < count; ++j) {
    const uint32_t unit = first + j;
    const uint32_t name = textures ? textures[j] : 0;
    if (name == 0) {
      // Name 0, or a null array, empties the unit and sets level 0, no layering, read-only access
      // and GL_R8.
      bindUnit(ctx, unit, 0, 0, false, 0, GL_READ_ONLY, GL_R8);
      continue;
    }
    const auto* texture = static_cast<const TextureObject*>(findObject(ctx->textureTable, name));
    if (!texture) {
      // A bad entry costs only itself: its unit keeps what it had and the loop goes on.
      recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kNotATexture, int(j));
      continue;
    }
    if (const GLenum format = wholeTextureFormat(ctx, *texture, GLsizei(j)))
      bindUnit(ctx, unit, name, 0, true, 0, GL_READ_WRITE, format);
  }
}

} // namespace

void APIENTRY glBindImageTexture(GLuint unit, GLuint texture, GLint level, GLboolean layered, GLint layer,
                                 GLenum access, GLenum format) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  // The unit index is tested before it is used to index the context's array. The upper limit of
  // level and the format are judged later, by ImageUnit::bind.
  if (unit >= kImageUnitCount || !validAccess(access) || level < 0 || layer < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  bindUnit(ctx, unit, texture, level, layered != GL_FALSE, layer, access, format);
}

void APIENTRY glBindImageTextureEXT(GLuint index, GLuint texture, GLint level, GLboolean layered, GLint layer,
                                    GLenum access, GLint format) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  // Only the index and the access are tested here; level and format go on to ImageUnit::bind as
  // given.
  if (index >= kImageUnitCount || !validAccess(access)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  bindUnit(ctx, index, texture, level, layered != GL_FALSE, layer, access, GLenum(format));
}

void APIENTRY glBindImageTextures(GLuint first, GLsizei count, const GLuint* textures) {
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    return;
  // Must come before the conversion to unsigned below, where -1 would become 4294967295 entries.
  if (count < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // In 64 bits: a huge first must not wrap below the unit count.
  const int64_t end = int64_t(first) + int64_t(count);
  // With first 6, count 2 ends at 8 and fits units 6 and 7; count 3 ends at 9 and refuses the
  // whole call before a unit changes.
  if (end > int64_t(kImageUnitCount)) {
    recordGlErrorWithMessage(ctx, GL_INVALID_OPERATION, kImageRangeTooLarge, static_cast<long long>(end),
                             int(kImageUnitCount));
    return;
  }
  // Tested after the range, so first 9 with count 0 is still an error, while first 8 with count 0
  // does nothing.
  if (count == 0)
    return;
  bindImageTexturesRange(ctx, first, uint32_t(count), textures);
}

} // namespace qa
