// The OpenGL ES rules of the transfers: which format, type and internal
// format combinations specify an image, which read buffers glCopyTexImage2D
// can copy into an internal format, and which format and type pairs
// glReadPixels reads.
#include "core/pixel/TexImageValidation.h"
#include "core/pixel/detail/TexImageChecks.h"

#include "core/context/GlContext.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"

#include <GL/glext.h>

namespace qa {

using pixel::extensionOn;

namespace {

// The OES half-float type is a different value from core GL_HALF_FLOAT (0x140B), so a table row
// written with one does not match a request made with the other.
constexpr GLenum kGlHalfFloatOesType = 0x8D61;
constexpr GLenum kGlSrgbExtFormat = 0x8C40;
constexpr GLenum kGlSrgbAlphaExtFormat = 0x8C42;
/// A combination every OpenGL ES context has.
constexpr uint32_t kNoEsExtension = kExtensionCount;

// One permitted triple. The three enums are compared exactly, and extension holds either an
// ExtensionIndex or kNoEsExtension, which is why it is a plain integer.
struct EsCombination {
  GLenum format;
  GLenum type;
  GLenum internalFormat;
  uint32_t extension;
};

// Each ES_COMBINATION entry expands to one row. Row order does not affect the answer, since the
// lookup only asks whether some enabled row matches.
constexpr EsCombination kEsCombinations[] = {
#define ES_COMBINATION(Format, Type, InternalFormat, Extension) {Format, Type, InternalFormat, Extension},
#include "core/pixel/EsFormatCombinations.def"
};

// The sentinel is tested first because it equals kExtensionCount, one past the real indices, and
// must not reach extensionOn as an index.
bool rowEnabled(const GlContext* ctx, const EsCombination& row) {
  return row.extension == kNoEsExtension || extensionOn(ctx, ExtensionIndex(row.extension));
}

// --- The read buffer ---------------------------------------------------------

const RenderSurface* readSurface(const GlContext* ctx) {
  const Framebuffer* framebuffer = ctx->readFramebuffer;
  // The slot is signed and may be negative, so both bounds are checked before it indexes the
  // array. Callers treat null as having no read buffer.
  if (!framebuffer || framebuffer->state.readSlot < 0 ||
      framebuffer->state.readSlot >= int32_t(kFramebufferSlotCount))
    return nullptr;
  return framebuffer->state.slots[framebuffer->state.readSlot];
}

/// Red (or luminance), green, blue and alpha bits.
struct ComponentSizes {
  uint32_t bits[4];
};

ComponentSizes componentSizes(const PixelFormatDescriptor* d) {
  // A missing descriptor counts as having no components: as the wanted side it passes both
  // comparisons below, as the read side it fails for whatever component is wanted.
  if (!d)
    return {{0, 0, 0, 0}};
  // Luminance takes red's place, so a luminance destination is compared with the red of a colour
  // buffer: an 8-bit luminance format gives {8, 0, 0, 0}.
  return {{d->redBits ? d->redBits : d->luminanceBits, d->greenBits, d->blueBits, d->alphaBits}};
}

/// Every component the internal format has is present in the read buffer.
bool componentsPresent(const ComponentSizes& wanted, const ComponentSizes& read) {
  // Components the destination lacks are skipped, so {8, 8, 8, 0} can be taken from {8, 8, 8, 8},
  // while {0, 0, 0, 8} from {8, 8, 8, 0} fails on alpha.
  for (uint32_t i = 0; i < 4; ++i)
    if (wanted.bits[i] && !read.bits[i])
      return false;
  return true;
}

/// Every component the internal format has is as wide as the read buffer's.
bool componentsMatch(const ComponentSizes& wanted, const ComponentSizes& read) {
  // Stricter than componentsPresent: {5, 6, 5, 0} from {8, 8, 8, 8} passes there but fails here on
  // red, 5 against 8. Extra read components are still ignored.
  for (uint32_t i = 0; i < 4; ++i)
    if (wanted.bits[i] && wanted.bits[i] != read.bits[i])
      return false;
  return true;
}

bool isIntegerComponentType(uint32_t componentType) {
  return componentType == GL_INT || componentType == GL_UNSIGNED_INT;
}

bool isNormalisedComponentType(uint32_t componentType) {
  return componentType == GL_UNSIGNED_NORMALIZED || componentType == GL_SIGNED_NORMALIZED;
}

// An sRGB format is recognised by having a separate linear counterpart. A null descriptor counts
// as linear.
bool isSrgb(const PixelFormatDescriptor* d) { return d && d->surfaceFormat != d->linearSurfaceFormat; }

bool isUnsizedCopyFormat(GLenum internalFormat) {
  return internalFormat == kGlAlpha || internalFormat == GL_RGB || internalFormat == GL_RGBA ||
         internalFormat == kGlLuminance || internalFormat == kGlLuminanceAlpha;
}

// These sizes must match exactly on OpenGL ES 3, but need only be present in the read buffer on
// earlier versions.
bool isSmallPackedCopyFormat(GLenum internalFormat) {
  return internalFormat == GL_RGBA4 || internalFormat == GL_RGB5_A1 || internalFormat == GL_RGB565;
}

/// What OpenGL ES 3 never copies into.
bool isEs3UncopyableFormat(GLenum internalFormat) {
  switch (internalFormat) {
  case GL_RGB9_E5:
  case GL_STENCIL_INDEX8:
  case GL_R8_SNORM:
  case GL_RG8_SNORM:
  case GL_RGB8_SNORM:
  case GL_RGBA8_SNORM:
    return true;
  default:
    return pixel::isDepthInternalFormat(internalFormat) || pixel::isDepthStencilInternalFormat(internalFormat);
  }
}

/// The sized colour formats OpenGL ES 3 copies into when the sizes agree.
bool isEs3SizedCopyFormat(GLenum internalFormat) {
  switch (internalFormat) {
  case GL_R8:
  case GL_RG8:
  case GL_RGB8:
  case GL_RGBA8:
  case GL_RGB10:
  case GL_RGB10_A2:
  case GL_SRGB8:
  case GL_SRGB8_ALPHA8:
  case GL_R16F:
  case GL_RG16F:
  case GL_RGB16F:
  case GL_RGBA16F:
  case GL_R32F:
  case GL_RG32F:
  case GL_RGB32F:
  case GL_RGBA32F:
  case GL_R11F_G11F_B10F:
  case GL_RGB10_A2UI:
    return true;
  default:
    // The integer formats are tested as two enum ranges, 0x8231 to 0x823C for one and two
    // components and 0x8D70 to 0x8D8F for three and four, so the order of the enum values matters
    // here.
    return (internalFormat >= GL_R8I && internalFormat <= GL_RG32UI) ||
           (internalFormat >= GL_RGBA32UI && internalFormat <= GL_RGB8I);
  }
}

/// The ETC1 format is not a copy destination; which error says so depends
/// on the version and the extension.
GLenum etc1CopyError(const GlContext* ctx) {
  if (ctx->version.requestedGles3 || ctx->version.requestedGles31)
    return GL_INVALID_ENUM;
  return extensionOn(ctx, Ext_GL_OES_compressed_ETC1_RGB8_texture) ? GL_INVALID_VALUE : GL_INVALID_ENUM;
}

/// The checks of both versions on the read buffer's components.
GLenum copyComponentError(const GlContext* ctx, GLenum internalFormat, const ComponentSizes& wanted,
                          const ComponentSizes& read) {
  // The tests run in order and the first failure decides the error; 0 means the components are
  // acceptable.
  const bool es3 = pixel::isEs3Context(ctx);
  if (es3 && isEs3UncopyableFormat(internalFormat))
    return GL_INVALID_OPERATION;
  if (es3 && isEs3SizedCopyFormat(internalFormat) && !componentsMatch(wanted, read))
    return GL_INVALID_OPERATION;
  if (isUnsizedCopyFormat(internalFormat) && !componentsPresent(wanted, read))
    return GL_INVALID_OPERATION;
  // With GL_RGBA4 and an 8-bit RGBA buffer, OpenGL ES 3 fails on 4 against 8, while earlier
  // versions pass because all four components exist.
  if (isSmallPackedCopyFormat(internalFormat) &&
      !(es3 ? componentsMatch(wanted, read) : componentsPresent(wanted, read)))
    return GL_INVALID_OPERATION;
  // OpenGL ES 3 has already refused this format above, so this line serves the earlier versions.
  if (internalFormat == GL_STENCIL_INDEX8)
    return GL_INVALID_OPERATION;
  if (internalFormat == kGlEtc1Rgb8)
    return etc1CopyError(ctx);
  return 0;
}

/// OpenGL ES 3's rules between the kinds of component of the two formats.
GLenum es3CopyKindError(const GlContext* ctx, GLenum internalFormat, const PixelFormatDescriptor* wanted,
                        const PixelFormatDescriptor& read) {
  const uint32_t readType = read.componentType;
  if (isUnsizedCopyFormat(internalFormat) && readType == GL_FLOAT)
    return GL_INVALID_OPERATION;
  // Type 0, used when no descriptor was found, is neither integer nor normalised, so the next two
  // tests let it through.
  const uint32_t wantedType = wanted ? wanted->componentType : 0;
  // Signedness counts for integers: a GL_INT destination cannot take a GL_UNSIGNED_INT buffer. The
  // normalised test below accepts either signedness from the buffer.
  if (isIntegerComponentType(wantedType) && wantedType != readType)
    return GL_INVALID_OPERATION;
  if (isNormalisedComponentType(wantedType) && !isNormalisedComponentType(readType))
    return GL_INVALID_OPERATION;
  // With both extensions on, a buffer of 10-bit red and 2-bit alpha copies only into the two
  // 10-bit formats named here; GL_RGBA, for example, is refused.
  if (extensionOn(ctx, Ext_GL_OES_required_internalformat) &&
      extensionOn(ctx, Ext_GL_EXT_texture_type_2_10_10_10_REV) && read.alphaBits == 2 && read.redBits == 10 &&
      internalFormat != GL_RGB10_A2 && internalFormat != GL_RGB10)
    return GL_INVALID_OPERATION;
  // The mismatch is refused both ways, sRGB into linear and linear into sRGB.
  if (isSrgb(wanted) != isSrgb(&read))
    return GL_INVALID_OPERATION;
  return 0;
}

// --- Read pixels -------------------------------------------------------------

struct FormatTypePair {
  GLenum format;
  GLenum type;
};

bool operator==(const FormatTypePair& a, const FormatTypePair& b) { return a.format == b.format && a.type == b.type; }

/// The pair a read buffer is always read with, or {0, 0}.
FormatTypePair alwaysReadPair(const GlContext* ctx, const PixelFormatDescriptor& read) {
  // Normalised buffers, signed ones included, pair with unsigned bytes, and integer buffers keep
  // their signedness. A float buffer has a pair only when one of the two colour-buffer extensions
  // is on.
  switch (read.componentType) {
  case GL_INT:
    return {GL_RGBA_INTEGER, GL_INT};
  case GL_UNSIGNED_INT:
    return {GL_RGBA_INTEGER, GL_UNSIGNED_INT};
  case GL_UNSIGNED_NORMALIZED:
  case GL_SIGNED_NORMALIZED:
    return {GL_RGBA, GL_UNSIGNED_BYTE};
  case GL_FLOAT:
    if (extensionOn(ctx, Ext_GL_EXT_color_buffer_float) || extensionOn(ctx, Ext_GL_EXT_color_buffer_half_float))
      return {GL_RGBA, GL_FLOAT};
    return {0, 0};
  default:
    return {0, 0};
  }
}

bool isRgb10A2(const PixelFormatDescriptor& d) {
  return d.componentType == GL_UNSIGNED_NORMALIZED && d.redBits == 10 && d.greenBits == 10 && d.blueBits == 10 &&
         d.alphaBits == 2;
}

/// A client layout a buffer is read in as it is stored, with what it needs.
struct ChosenPair {
  // Rows are matched on format class and type code together, and the first usable row wins. A row
  // with needsTextureRg set is passed over while GL_EXT_texture_rg is off.
  uint8_t formatClass;
  uint8_t typeCode;
  FormatTypePair pair;
  bool needsTextureRg;
};

constexpr ChosenPair kChosenPairs[] = {
    {FormatClassRgba, TypeUnsignedByte, {GL_RGBA, GL_UNSIGNED_BYTE}, false},
    {FormatClassRgb, TypeUnsignedByte, {GL_RGB, GL_UNSIGNED_BYTE}, false},
    {FormatClassRgba, TypeUnsignedShort4444, {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4}, false},
    {FormatClassRgba, TypeUnsignedShort5551, {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1}, false},
    {FormatClassRgb, TypeUnsignedShort565, {GL_RGB, GL_UNSIGNED_SHORT_5_6_5}, false},
    {FormatClassAlpha, TypeUnsignedByte, {kGlAlpha, GL_UNSIGNED_BYTE}, false},
    {FormatClassRed, TypeUnsignedByte, {GL_RED, GL_UNSIGNED_BYTE}, true},
    {FormatClassRed, TypeFloat, {GL_RED, GL_FLOAT}, true},
    {FormatClassRed, TypeHalfFloat, {GL_RED, GL_HALF_FLOAT}, true},
    {FormatClassRg, TypeUnsignedByte, {GL_RG, GL_UNSIGNED_BYTE}, true},
    {FormatClassRg, TypeFloat, {GL_RG, GL_FLOAT}, true},
    {FormatClassRg, TypeHalfFloat, {GL_RG, GL_HALF_FLOAT}, true},
    {FormatClassBgr, TypeUnsignedInt8888Rev, {GL_BGRA, GL_UNSIGNED_BYTE}, false},
};

/// The implementation-chosen pair of the buffer's stored layout.
FormatTypePair chosenReadPair(const GlContext* ctx, const PixelFormatDescriptor& read) {
  // A layout with no information, or with no usable row, falls back to GL_RGBA with
  // GL_UNSIGNED_BYTE. An 8-bit red buffer without GL_EXT_texture_rg ends there too.
  const FormatInfo* info = lookupFormatInfo(uint32_t(read.formatId));
  if (info) {
    for (const ChosenPair& row : kChosenPairs)
      if (row.formatClass == info->formatClass && row.typeCode == info->typeCode &&
          (!row.needsTextureRg || extensionOn(ctx, Ext_GL_EXT_texture_rg)))
        return row.pair;
    // The table has no luminance row, so luminance layouts get past the loop and are settled here.
    const bool luminance = info->formatClass == FormatClassLuminance;
    if (luminance && extensionOn(ctx, Ext_GL_EXT_YUV_target))
      return {kGlLuminance, GL_UNSIGNED_BYTE};
  }
  return {GL_RGBA, GL_UNSIGNED_BYTE};
}

} // namespace

bool validateEsFormatTypeCombination(const GlContext* ctx, GLenum internalFormat, GLenum format, GLenum type,
                                     bool checkEnabled) {
  // With checking off, every combination is accepted without consulting the table.
  if (!checkEnabled)
    return true;
  // A row whose extension is off does not end the search, so the same triple can still be accepted
  // through another row.
  for (const EsCombination& row : kEsCombinations)
    if (row.format == format && row.type == type && row.internalFormat == internalFormat && rowEnabled(ctx, row))
      return true;
  return false;
}

GLenum validateEsCopyTexImageFormat(GlContext* ctx, GLenum internalFormat) {
  const RenderSurface* read = readSurface(ctx);
  const PixelFormatDescriptor* readFormat = read ? read->format : nullptr;
  // The format is chosen from the internal format alone, with no client class or type, so its bit
  // sizes are those the copy would need. The result may be null, which the helpers accept.
  const PixelFormatDescriptor* wanted =
      choosePixelFormat(*ctx, internalFormat, FormatClassNone, TypeNone, false, false, nullptr);
  // This runs before the null test on the read format. Before OpenGL ES 3 a missing read buffer is
  // therefore noticed only through its zero sizes, as when GL_RGB finds no red.
  if (GLenum error = copyComponentError(ctx, internalFormat, componentSizes(wanted), componentSizes(readFormat)))
    return error;
  if (!pixel::isEs3Context(ctx))
    return 0;
  // The kind checks take the read format by reference, so it must be known to exist by this point.
  if (!readFormat)
    return GL_INVALID_OPERATION;
  return es3CopyKindError(ctx, internalFormat, wanted, *readFormat);
}

GLenum validateEsReadPixelsFormatType(GlContext* ctx, GLenum format, GLenum type) {
  // Zero is refused here, which keeps the {0, 0} from alwaysReadPair from ever equalling a
  // request. The signed casts also refuse values with the top bit set.
  if (int32_t(format) <= 0 || int32_t(type) <= 0)
    return GL_INVALID_ENUM;
  const RenderSurface* read = readSurface(ctx);
  if (!read || !read->format)
    return GL_INVALID_OPERATION;
  const PixelFormatDescriptor& buffer = *read->format;
  const FormatTypePair asked{format, type};
  if (asked == alwaysReadPair(ctx, buffer))
    return 0;
  // A 10-10-10-2 normalised buffer accepts its packed type in addition to the pair tested above
  // and the chosen one below.
  if (isRgb10A2(buffer) && asked == FormatTypePair{GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV})
    return 0;
  return asked == chosenReadPair(ctx, buffer) ? 0 : GL_INVALID_OPERATION;
}

} // namespace qa
