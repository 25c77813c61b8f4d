// The client format and type check with its reduction, and the checks that
// end in it: image sizes and border, paletted levels and colour tables.
// Also the shared context facts and message posting of the checks.
#include "core/pixel/TexImageValidation.h"
#include "core/pixel/detail/TexImageChecks.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/TextureRecords.h"

#include <GL/glext.h>

#include <cstdarg>

namespace qa {
namespace pixel {
namespace {

constexpr const char* kTexImageMessageTexts[] = {
#define TEX_IMAGE_MESSAGE(Name, Text) Text,
#include "core/pixel/TexImageMessages.def"
};

} // namespace

GLenum failWith(GlContext* ctx, GLenum error, TexImageMessage message, ...) {
  if (!ctx->debugOutput.debugOutputEnabled)
    return error;
  va_list args;
  va_start(args, message);
  postGlErrorMessageV(ctx->debugOutput, ctx, error, kTexImageMessageTexts[uint32_t(message)], args);
  va_end(args);
  return error;
}

bool extensionOn(const GlContext* ctx, ExtensionIndex extension) {
  return ctx->info.extensions.enabled[extension] != 0;
}

bool isEsContext(const GlContext* ctx) { return ctx->version.gles != 0; }
// An OpenGL ES 2 request runs on an ES 3 version row; the rules of ES 3
// apply to contexts that asked for it.
bool isEs3Context(const GlContext* ctx) { return ctx->version.requestedGles3 != 0; }
bool isCoreProfileContext(const GlContext* ctx) { return !ctx->version.gles && ctx->version.profile == ProfileCore; }
bool isCompatibilityContext(const GlContext* ctx) {
  return !ctx->version.gles && ctx->version.profile == ProfileCompatibility;
}

bool isIntegerClientFormat(GLenum format) {
  return (format >= GL_RED_INTEGER && format <= GL_LUMINANCE_ALPHA_INTEGER_EXT) || format == GL_RG_INTEGER;
}

bool isDepthInternalFormat(GLenum internalFormat) {
  switch (internalFormat) {
  case GL_DEPTH_COMPONENT:
  case GL_DEPTH_COMPONENT16:
  case GL_DEPTH_COMPONENT24:
  case GL_DEPTH_COMPONENT32:
  case GL_DEPTH_COMPONENT32F:
    return true;
  default:
    return false;
  }
}

bool isDepthStencilInternalFormat(GLenum internalFormat) {
  return internalFormat == GL_DEPTH_STENCIL || internalFormat == GL_DEPTH24_STENCIL8 ||
         internalFormat == GL_DEPTH32F_STENCIL8;
}

} // namespace pixel

using pixel::TexImageMessage;
using pixel::failWith;

namespace {

constexpr GLenum kGlColorIndexFormat = 0x1900;
constexpr GLenum kGlSrgbExt = 0x8C40;
constexpr GLenum kGlSrgbAlphaExt = 0x8C42;

/// What a type asks beside being listed (ClientFormatKinds.def).
enum TypeRule : uint8_t {
  TypeRuleNone,
  TypeRuleHalfFloatOes,
  TypeRuleFloat,
  TypeRuleBitmap,
  TypeRuleRgb,
  TypeRuleRgbOnly,
  TypeRuleDepthStencil,
  TypeRuleDepthPlane,
};

struct ClientFormatRow {
  GLenum format;
  uint8_t kind;
  uint8_t components;
};

constexpr ClientFormatRow kClientFormats[] = {
#define CLIENT_FORMAT(GlFormat, Kind, Components) {GlFormat, Kind, Components},
#include "core/resources/ClientFormatKinds.def"
};

struct ClientTypeRow {
  GLenum type;
  uint8_t kind;
  uint8_t components;
  TypeRule rule;
};

constexpr ClientTypeRow kClientTypes[] = {
#define CLIENT_TYPE(GlType, Kind, Components, Rule) {GlType, Kind, Components, Rule},
#include "core/resources/ClientFormatKinds.def"
};

const ClientFormatRow* findClientFormat(GLenum format) {
  for (const ClientFormatRow& row : kClientFormats)
    if (row.format == format)
      return &row;
  return nullptr;
}

const ClientTypeRow* findClientType(GLenum type) {
  for (const ClientTypeRow& row : kClientTypes)
    if (row.type == type)
      return &row;
  return nullptr;
}

/// The formats a core-profile context no longer takes as client formats.
bool isLegacyClientFormat(GLenum format) {
  return format == kGlColorIndexFormat || format == kGlAlpha || format == kGlLuminance ||
         format == kGlLuminanceAlpha || format == kGlIntensity;
}

/// Every framebuffer of this driver holds RGBA (or float) colour: its
/// window configurations offer no colour-index visual, so any read
/// framebuffer there is is in RGBA mode.
bool readFramebufferIsRgba(const GlContext* ctx) { return ctx->readFramebuffer != nullptr; }

bool drawFramebufferHasStencil(const GlContext* ctx) {
  return ctx->drawFramebuffer && ctx->drawFramebuffer->state.slots[kStencilSlot] != nullptr;
}

bool stencilTexturing(const GlContext* ctx) {
  return pixel::extensionOn(ctx, Ext_GL_ARB_stencil_texturing) ||
         pixel::extensionOn(ctx, Ext_GL_OES_texture_stencil8);
}

/// The reduced format with its component count, and the error GL_COLOR_INDEX
/// leaves pending until the type is known.
struct ReducedFormat {
  uint8_t kind;
  uint8_t components;
  GLenum pendingError;
};

GLenum reduceIntegerFormat(GlContext* ctx, GLenum format, GLenum type, uint32_t op, ReducedFormat& out) {
  const bool floatType = type == GL_HALF_FLOAT || type == GL_FLOAT;
  GLenum error = 0;
  if (op == PixelOpDrawPixels)
    error = floatType ? GL_INVALID_ENUM : GL_INVALID_OPERATION;
  else if (floatType)
    error = op == PixelOpReserved ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
  if (error)
    return failWith(ctx, error, TexImageMessage::IntegerFormatType, int(format), int(type));
  const ClientFormatRow* row = findClientFormat(format);
  if (!row)
    return failWith(ctx, GL_INVALID_OPERATION, TexImageMessage::InvalidFormatI, int(format));
  out = {row->kind, row->components, 0};
  return 0;
}

GLenum reduceFormat(GlContext* ctx, GLenum format, GLenum type, uint32_t op, ReducedFormat& out) {
  if (pixel::isIntegerClientFormat(format))
    return reduceIntegerFormat(ctx, format, type, op, out);
  if (format == GL_STENCIL_INDEX) {
    if (op == PixelOpDrawPixels && !drawFramebufferHasStencil(ctx))
      return failWith(ctx, GL_INVALID_OPERATION, TexImageMessage::InvalidFormatD, int(format));
    const bool textureOp = op == PixelOpTexImage || op == PixelOpCopyTexSubImage || op == PixelOpReserved;
    if (textureOp && !stencilTexturing(ctx))
      return failWith(ctx, GL_INVALID_ENUM, TexImageMessage::InvalidFormatD, int(format));
  }
  if (format == GL_DEPTH_STENCIL) {
    if (type != GL_UNSIGNED_INT_24_8 && type != GL_FLOAT_32_UNSIGNED_INT_24_8_REV)
      return failWith(ctx, pixel::isEsContext(ctx) ? GL_INVALID_OPERATION : GL_INVALID_ENUM,
                      TexImageMessage::DepthStencilType, int(format));
    if (op == PixelOpDrawPixels && !drawFramebufferHasStencil(ctx))
      return failWith(ctx, GL_INVALID_OPERATION, TexImageMessage::InvalidFormatD, int(format));
  }
  const ClientFormatRow* row = findClientFormat(format);
  if (!row)
    return failWith(ctx, GL_INVALID_ENUM, TexImageMessage::NonIntegerFormat, int(format));
  out = {row->kind, row->components, 0};
  if (format == kGlColorIndexFormat && op == PixelOpReadPixels && readFramebufferIsRgba(ctx))
    out.pendingError = GL_INVALID_OPERATION;
  return 0;
}

/// The error of a type whose rule the context or the format kind fails.
GLenum typeRuleError(const GlContext* ctx, TypeRule rule, uint32_t formatKind) {
  switch (rule) {
  case TypeRuleNone:
    return 0;
  case TypeRuleHalfFloatOes:
    return pixel::extensionOn(ctx, Ext_GL_OES_texture_half_float) ? 0 : GL_INVALID_ENUM;
  case TypeRuleFloat:
    return !pixel::isEsContext(ctx) || pixel::extensionOn(ctx, Ext_GL_OES_texture_float) ? 0 : GL_INVALID_ENUM;
  case TypeRuleBitmap:
    return formatKind == FormatClassColorIndex || formatKind == FormatClassStencilIndex ? 0 : GL_INVALID_ENUM;
  case TypeRuleRgb:
    return formatKind == FormatClassRgb || formatKind == FormatClassRgbInteger || formatKind == FormatClassRgbSnorm
               ? 0
               : GL_INVALID_OPERATION;
  case TypeRuleRgbOnly:
    return formatKind == FormatClassRgb ? 0 : GL_INVALID_OPERATION;
  case TypeRuleDepthStencil:
    return formatKind == FormatClassDepthStencil ? 0 : GL_INVALID_OPERATION;
  case TypeRuleDepthPlane:
    if (formatKind == FormatClassDepthComponent)
      return 0;
    return pixel::isEsContext(ctx) ? GL_INVALID_OPERATION : GL_INVALID_ENUM;
  }
  return GL_INVALID_ENUM;
}

bool isPackedType(uint32_t typeKind) {
  return typeKind >= TypeUnsignedByte332 && typeKind <= TypeFloat32UnsignedInt248Rev;
}

/// The two pairs whose component counts differ and still fit.
bool packedCountException(const GlContext* ctx, uint32_t typeKind, uint32_t formatKind, uint32_t op) {
  if (typeKind == TypeUnsignedInt8888Rev && op == PixelOpCopyTexSubImage)
    return formatKind == FormatClassRgb || formatKind == FormatClassBgr || formatKind == FormatClassRgbx ||
           formatKind == FormatClassBgrx;
  return typeKind == TypeUnsignedInt2101010Rev && formatKind == FormatClassRgb &&
         pixel::extensionOn(ctx, Ext_GL_EXT_texture_type_2_10_10_10_REV);
}

bool isColorIndexInternalFormat(GLenum internalFormat) {
  return internalFormat == kGlColorIndexFormat || (internalFormat >= 0x80E2 && internalFormat <= 0x80E7);
}

/// The internal formats a core-profile context no longer takes.
bool isLegacyInternalFormat(GLenum internalFormat) {
  return (internalFormat >= 1 && internalFormat <= 4) || internalFormat == kGlLuminance ||
         internalFormat == kGlLuminanceAlpha || internalFormat == kGlAlpha || internalFormat == kGlIntensity;
}

bool isSizedIntegerInternalFormat(GLenum internalFormat) {
  return (internalFormat >= GL_R8I && internalFormat <= GL_RG32UI) ||
         (internalFormat >= GL_RGBA32UI && internalFormat <= GL_RGB8I) || internalFormat == GL_RGB10_A2UI;
}

bool isPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

} // namespace

GLenum validateTexImageFormatType(GlContext* ctx, uint32_t& format, uint32_t& type, uint32_t op) {
  const GLenum glFormat = format;
  const GLenum glType = type;
  if (pixel::isCoreProfileContext(ctx) && isLegacyClientFormat(glFormat))
    return failWith(ctx, GL_INVALID_ENUM, TexImageMessage::FormatNotInVersion, int(glFormat));
  ReducedFormat reduced{};
  if (GLenum error = reduceFormat(ctx, glFormat, glType, op, reduced))
    return error;
  format = reduced.kind;
  const ClientTypeRow* row = findClientType(glType);
  if (!row)
    return failWith(ctx, GL_INVALID_ENUM, TexImageMessage::InvalidType, int(glType));
  if (GLenum error = typeRuleError(ctx, row->rule, reduced.kind))
    return failWith(ctx, error, TexImageMessage::TypeNotSupported, int(glType), int(reduced.kind));
  type = row->kind;
  if (reduced.pendingError)
    return failWith(ctx, reduced.pendingError, TexImageMessage::TypeNotSupported, int(row->kind),
                    int(reduced.kind));
  if (isPackedType(row->kind) && row->components != reduced.components &&
      !packedCountException(ctx, row->kind, reduced.kind, op))
    return failWith(ctx, GL_INVALID_OPERATION, TexImageMessage::TypeFormatIncompatible, int(row->kind),
                    int(reduced.kind));
  return 0;
}

GLenum validateTexImageDimensions(GlContext* ctx, GLenum internalFormat, int32_t width, int32_t height,
                                  int32_t depth, int32_t border, uint32_t& format, uint32_t& type) {
  if (pixel::isCoreProfileContext(ctx) && isLegacyInternalFormat(internalFormat))
    return failWith(ctx, GL_INVALID_ENUM, TexImageMessage::InternalFormatNotInVersion, int(internalFormat));
  const int32_t largestBorder = pixel::isCompatibilityContext(ctx) ? 1 : 0;
  if (border < 0 || border > largestBorder)
    return failWith(ctx, GL_INVALID_VALUE, TexImageMessage::Border, int(border));
  if (width < 0 || height < 0 || depth < 0)
    return failWith(ctx, GL_INVALID_VALUE, TexImageMessage::NegativeSize, int(width), int(height));
  if (pixel::extensionOn(ctx, Ext_GL_EXT_sRGB)) {
    if (format == kGlSrgbExt)
      format = GL_RGB;
    else if (format == kGlSrgbAlphaExt)
      format = GL_RGBA;
    if (isColorIndexInternalFormat(internalFormat))
      return GL_INVALID_OPERATION;
  } else if (isColorIndexInternalFormat(internalFormat)) {
    if (format != kGlColorIndexFormat)
      return GL_INVALID_OPERATION;
    return validateTexImageFormatType(ctx, format, type, PixelOpTexImage);
  }
  if (pixel::isIntegerClientFormat(internalFormat))
    return GL_INVALID_ENUM;
  if (isSizedIntegerInternalFormat(internalFormat) != pixel::isIntegerClientFormat(format))
    return GL_INVALID_OPERATION;
  return validateTexImageFormatType(ctx, format, type, PixelOpTexImage);
}

GLenum validateTexImageLevelFormatType(GlContext* ctx, int32_t level, int32_t border, uint32_t& format,
                                       uint32_t& type) {
  if (level < 0 || uint32_t(level) >= ctx->info.limits.textureLevelCount)
    return GL_INVALID_VALUE;
  if (border != 0)
    return GL_INVALID_OPERATION;
  return validateTexImageFormatType(ctx, format, type, PixelOpTexImage);
}

GLenum validateColorTableArgs(GlContext* ctx, uint32_t& target, int32_t width, uint32_t& format, uint32_t& type,
                              bool& proxy) {
  switch (target) {
  case GL_TEXTURE_1D:
    target = TextureTarget1D;
    proxy = false;
    break;
  case GL_TEXTURE_2D:
    target = TextureTarget2D;
    proxy = false;
    break;
  case GL_PROXY_TEXTURE_1D:
    target = TextureTargetProxy1D;
    proxy = true;
    break;
  case GL_PROXY_TEXTURE_2D:
    target = TextureTargetProxy2D;
    proxy = true;
    break;
  default:
    return GL_INVALID_ENUM;
  }
  if (!isPowerOfTwo(width))
    return GL_INVALID_VALUE;
  if (format == kGlColorIndexFormat)
    return GL_INVALID_OPERATION;
  return validateTexImageFormatType(ctx, format, type, PixelOpTexImage);
}

GLenum validateColorSubTableArgs(GlContext* ctx, uint32_t& target, int32_t start, int32_t count,
                                 uint32_t& format, uint32_t& type) {
  if (target == GL_TEXTURE_1D)
    target = TextureTarget1D;
  else if (target == GL_TEXTURE_2D)
    target = TextureTarget2D;
  else
    return GL_INVALID_ENUM;
  if (start < 0 || count < 0)
    return GL_INVALID_VALUE;
  if (format == kGlColorIndexFormat)
    return GL_INVALID_OPERATION;
  return validateTexImageFormatType(ctx, format, type, PixelOpTexImage);
}

} // namespace qa
