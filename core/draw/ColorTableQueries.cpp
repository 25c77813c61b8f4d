// The colour-table parameter queries of the textures bound to the active
// unit, proxies included: the table's internal format and width and the
// component sizes of its format.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/StateSetters.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"

namespace qa {

namespace {

/// The targets with a colour table and their binding slots; rectangle
/// textures have none.
struct ColorTableTarget {
  GLenum target;
  uint32_t slot;
};

constexpr ColorTableTarget kColorTableTargets[] = {
    {0x0DE0, 0},  {0x0DE1, 1},  {0x806F, 3},  {0x8513, 4},
    {0x8063, 12}, {0x8064, 13}, {0x8070, 15}, {0x851B, 16},
};

constexpr GLenum kGlColorTableFormat = 0x80D8;
constexpr GLenum kGlColorTableWidth = 0x80D9;

/// The component sizes, GL_COLOR_TABLE_RED_SIZE (0x80DA) on.
constexpr uint8_t PixelFormatDescriptor::*kColorTableSizes[] = {
    &PixelFormatDescriptor::redBits,       &PixelFormatDescriptor::greenBits,
    &PixelFormatDescriptor::blueBits,      &PixelFormatDescriptor::alphaBits,
    &PixelFormatDescriptor::luminanceBits, &PixelFormatDescriptor::intensityBits,
};
constexpr GLenum kGlColorTableRedSize = 0x80DA;

/// The value of pname for the table, or false for a pname not known.
bool colorTableValue(const TexturePalette& palette, GLenum pname, uint32_t& value) {
  if (pname == kGlColorTableFormat) {
    value = palette.internalFormat;
    return true;
  }
  if (pname == kGlColorTableWidth) {
    value = palette.width;
    return true;
  }
  const uint32_t size = pname - kGlColorTableRedSize;
  if (size >= sizeof kColorTableSizes / sizeof kColorTableSizes[0])
    return false;
  value = palette.format ? palette.format->*kColorTableSizes[size] : 0;
  return true;
}

template <typename T> void colorTableParameter(GLenum target, GLenum pname, T* params) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || refuseInsideBeginEnd(ctx))
    return;
  const ColorTableTarget* found = nullptr;
  for (const ColorTableTarget& row : kColorTableTargets)
    if (row.target == target)
      found = &row;
  const TextureObject* texture =
      found ? ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[found->slot] : nullptr;
  uint32_t value = 0;
  if (!texture || !colorTableValue(texture->palette, pname, value)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (params)
    *params = T(value);
}

} // namespace

void glGetColorTableParameterfvEXT(GLenum target, GLenum pname, GLfloat* params) {
  colorTableParameter(target, pname, params);
}

void glGetColorTableParameterivEXT(GLenum target, GLenum pname, GLint* params) {
  colorTableParameter(target, pname, params);
}

} // namespace qa
