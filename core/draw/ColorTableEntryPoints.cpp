// The colour table of the texture bound to the active unit for
// GL_TEXTURE_1D or GL_TEXTURE_2D: glColorTableEXT, which no internal
// format gets past, so every table keeps its one default entry;
// glColorSubTableEXT, which replaces entries of it; and glGetColorTableEXT
// and glGetnColorTableARB, which read it back. The entries are converted
// under the texture table's lock, as textures are shared between
// contexts.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"
#include "core/pixel/ColorTableTransfer.h"
#include "core/pixel/TexImageValidation.h"
#include "core/resources/TextureObject.h"

#include <cstdint>

namespace qa {
namespace {

/// The table of the texture bound at \p targetIndex on the active unit.
TexturePalette* boundColorTable(GlContext* ctx, uint32_t targetIndex) {
  TextureObject* texture = ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[targetIndex];
  return texture ? &texture->palette : nullptr;
}

void getColorTable(GLenum target, GLenum format, GLenum type, int64_t bufSize, void* data) {
  GlContext* ctx = beginStateSetter(SetterPrologue::NoLostTest);
  if (!ctx)
    return;
  uint32_t targetIndex = target;
  uint32_t formatClass = format;
  uint32_t typeCode = type;
  bool proxy = false;
  if (const GLenum error = validateColorTableArgs(ctx, targetIndex, 1, formatClass, typeCode, proxy)) {
    recordGlError(ctx, error);
    return;
  }
  if (proxy) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  NameTableLock lock(ctx->textureTable);
  if (const TexturePalette* table = boundColorTable(ctx, targetIndex))
    pixel::colorTableInto(ctx, *table, formatClass, typeCode, bufSize, data);
}

} // namespace

void APIENTRY glColorTableEXT(GLenum target, GLenum internalFormat, GLsizei width, GLenum format, GLenum type,
                              const void* table) {
  GlContext* ctx = beginStateSetter(SetterPrologue::NoLostTest);
  if (!ctx)
    return;
  uint32_t targetIndex = target;
  uint32_t formatClass = format;
  uint32_t typeCode = type;
  bool proxy = false;
  if (const GLenum error = validateColorTableArgs(ctx, targetIndex, width, formatClass, typeCode, proxy)) {
    recordGlError(ctx, error);
    return;
  }
  // No internal format has a colour-table layout: a table is never
  // defined, whatever internalFormat names.
  recordGlError(ctx, GL_INVALID_ENUM);
}

void APIENTRY glColorSubTableEXT(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type,
                                 const void* data) {
  GlContext* ctx = beginStateSetter(SetterPrologue::NoLostTest);
  if (!ctx)
    return;
  uint32_t targetIndex = target;
  uint32_t formatClass = format;
  uint32_t typeCode = type;
  if (const GLenum error = validateColorSubTableArgs(ctx, targetIndex, start, count, formatClass, typeCode)) {
    recordGlError(ctx, error);
    return;
  }
  NameTableLock lock(ctx->textureTable);
  TexturePalette* table = boundColorTable(ctx, targetIndex);
  if (!table)
    return;
  // Written so that no sum can overflow: start and count are at least 0.
  if (start > table->width - count) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  pixel::colorSubTableFrom(ctx, *table, start, count, formatClass, typeCode, data);
}

void APIENTRY glGetColorTableEXT(GLenum target, GLenum format, GLenum type, void* data) {
  getColorTable(target, format, type, INT32_MAX, data);
}

void APIENTRY glGetnColorTableARB(GLenum target, GLenum format, GLenum type, GLsizei bufSize, void* data) {
  if (bufSize < 0) {
    if (GlContext* ctx = getCurrentGlContext())
      recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  getColorTable(target, format, type, bufSize, data);
}

} // namespace qa
