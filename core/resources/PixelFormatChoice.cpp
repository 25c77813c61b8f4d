// The choice of a stored format for an internal format.
#include "core/resources/PixelFormatChoice.h"

#include "core/context/Settings.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/InternalFormatSamples.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureRecords.h"
#include "core/resources/detail/ContextDevice.h"

#include <atomic>
#include <cstddef>
#include <initializer_list>

namespace qa {
namespace {

using Row = PixelFormatRow;

// Decides what mappedRow gives a renderbuffer: Keep hands out the table's row, Placeholder hands
// out placeholderPixelFormat instead. Textures ignore it.
enum class RenderbufferUse : uint8_t { Keep, Placeholder };

struct StoredFormat {
  uint32_t internalFormat;
  Row row;
  RenderbufferUse renderbuffer;
};

// Searched before every other rule in mappedRow, so a format listed here never reaches the
// stencil-index or compressed handling, and no extension is consulted for it.
constexpr StoredFormat kStoredFormats[] = {
#define STORED_FORMAT(InternalFormat, Name, Renderbuffer) \
  {InternalFormat, Row::Name, RenderbufferUse::Renderbuffer},
#include "core/resources/PixelFormatChoice.def"
};

/// The compressed families, by the extension and target rules that apply
/// to them.
enum class CompressedFamily : uint8_t {
  S3tcDxt1,
  S3tcDxt35,
  Fxt1,
  Rgtc,
  Bptc,
  Etc1,
  Etc2Eac,
  Astc2DLinear,
  Astc2DSrgb,
  Astc3D,
};

// One specific compressed format. compressedRow uses row for every family once the family's
// condition holds; ldrRow is read only for Astc2DLinear, when the LDR extension is enabled without
// the HDR one.
struct CompressedFormat {
  uint32_t internalFormat;
  CompressedFamily family;
  Row row;
  Row ldrRow;
};

constexpr CompressedFormat kCompressedFormats[] = {
#define COMPRESSED_FORMAT(InternalFormat, Family, Name, LdrName) \
  {InternalFormat, CompressedFamily::Family, Row::Name, Row::LdrName},
#include "core/resources/PixelFormatChoice.def"
};

// Linear search in which the first entry with the format wins. The result points into the static
// table, so it stays valid for the life of the process; null means the format is not listed.
template <typename Entry, size_t N>
const Entry* findFormat(const Entry (&table)[N], uint32_t internalFormat) {
  for (const Entry& entry : table)
    if (entry.internalFormat == internalFormat) return &entry;
  return nullptr;
}

bool enabled(const GlContext& ctx, ExtensionIndex extension) {
  return ctx.info.extensions.enabled[extension] != 0;
}

// --- OpenGL ES unsized formats ---------------------------------------------

bool isEsUnsizedFormat(uint32_t f) {
  return f == kGlAlpha || f == kGlLuminance || f == kGlLuminanceAlpha || f == GL_RGB ||
         f == GL_RGBA || f == GL_BGRA;
}

// An ES unsized format takes the sized format its client type implies;
// other types leave it unsized.
uint32_t resolveEsUnsizedFormat(uint32_t f, uint32_t type) {
  // Needs an f that isEsUnsizedFormat accepts, because the default branch treats whatever is left
  // as GL_RGBA or GL_BGRA. A returned f is still the unsized enum, and mappedRow then looks it up
  // under that name.
  switch (f) {
    case kGlAlpha:
      return type == TypeUnsignedByte ? kGlAlpha8 : type == TypeFloat ? kGlAlpha32f : f;
    case kGlLuminance:
      return type == TypeUnsignedByte ? kGlLuminance8 : type == TypeFloat ? kGlLuminance32f : f;
    case kGlLuminanceAlpha:
      return type == TypeUnsignedByte ? kGlLuminance8Alpha8
             : type == TypeFloat      ? kGlLuminanceAlpha32f
                                      : f;
    // Two different cases lead to GL_RGB565: the 5-6-5 words, and the 3-3-2 byte types, which are
    // widened to it because no 3-3-2 result exists here.
    case GL_RGB:
      switch (type) {
        case TypeUnsignedByte: return GL_RGB8;
        case TypeHalfFloat: return GL_RGB16F;
        case TypeFloat: return GL_RGB32F;
        case TypeUnsignedByte332:
        case TypeUnsignedShort565:
        case TypeUnsignedByte233Rev:
        case TypeUnsignedShort565Rev: return GL_RGB565;
        default: return f;
      }
    // GL_BGRA resolves to the same sized formats as GL_RGBA, so the channel order is lost at this
    // point. It comes back in choosePixelFormat, where the client format class can swap the row
    // for its blue-first twin.
    default:  // GL_RGBA and GL_BGRA
      switch (type) {
        case TypeUnsignedByte:
        case TypeUnsignedInt8888:
        case TypeUnsignedInt8888Rev: return GL_RGBA8;
        case TypeHalfFloat: return GL_RGBA16F;
        case TypeFloat: return GL_RGBA32F;
        case TypeUnsignedShort4444:
        case TypeUnsignedShort4444Rev: return GL_RGBA4;
        case TypeUnsignedShort5551:
        case TypeUnsignedShort1555Rev: return GL_RGB5_A1;
        case TypeUnsignedInt1010102:
        case TypeUnsignedInt2101010Rev: return GL_RGB10_A2;
        default: return f;
      }
  }
}

// --- Row rules ---------------------------------------------------------------

const PixelFormatDescriptor* stencilPlaneRow(uint32_t f) {
  if (f == GL_DEPTH_STENCIL || f == GL_DEPTH24_STENCIL8)
    return pixelFormat(Row::StencilPlaneDepth24Stencil8);
  if (f == GL_DEPTH32F_STENCIL8) return pixelFormat(Row::StencilPlaneDepth32fStencil8);
  return nullptr;
}

// Client data in blue-first order is stored blue-first, unless the texture
// is laid out linearly.
bool prefersBgra(uint32_t clientFormatClass, const TextureParameters* params) {
  // The client format class alone opens the blue-first path. Callers that pass FormatClassRgba or
  // FormatClassNone therefore never get a twin, whatever the texture parameters say.
  if (clientFormatClass != FormatClassBgr && clientFormatClass != FormatClassBgra) return false;
  // Without parameters there is no linear layout to respect, so a null params permits the
  // blue-first row.
  return !params || (params->memoryLayout != TextureMemoryLinear &&
                     params->memoryLayout != TextureMemoryLinearCpuCached);
}

// Swaps a row for its blue-first counterpart by comparing descriptor pointers, so it works only on
// rows obtained from pixelFormat. Rows without a counterpart, such as compressed or float ones,
// come back unchanged. choosePixelFormat passes mappedRow's result without checking it, so row may
// be null here.
const PixelFormatDescriptor* bgraTwin(const PixelFormatDescriptor* row) {
  struct Twin {
    Row plain, bgra;
  };
  constexpr Twin kTwins[] = {{Row::Rgb8Rgbx, Row::Rgb8Bgrx},
                             {Row::Rgba8, Row::Rgba8Bgra},
                             {Row::Rgb10A2, Row::Rgb10A2Bgra},
                             {Row::Srgb8Rgbx, Row::Srgb8Bgrx},
                             {Row::Srgb8Alpha8, Row::Srgb8Alpha8Bgra}};
  for (const Twin& twin : kTwins)
    if (row == pixelFormat(twin.plain)) return pixelFormat(twin.bgra);
  return row;
}

bool isStencilIndexFormat(uint32_t f) {
  return f == GL_STENCIL_INDEX || f == GL_STENCIL_INDEX1 || f == GL_STENCIL_INDEX4 ||
         f == GL_STENCIL_INDEX8 || f == GL_STENCIL_INDEX16;
}

const PixelFormatDescriptor* stencilIndexRow(const GlContext& ctx, uint32_t f,
                                             bool forRenderbuffer) {
  // A renderbuffer gets the 8-bit stencil row for each stencil-index size, 1, 4 and 16 bits
  // included, with no extension needed.
  if (forRenderbuffer) return pixelFormat(Row::StencilIndex8);
  const bool stencilTextures =
      enabled(ctx, Ext_GL_OES_texture_stencil8) || enabled(ctx, Ext_GL_ARB_texture_stencil8);
  // Textures are stricter than renderbuffers: one of the two stencil-texture extensions must be
  // on, and only the unsized and 8-bit names qualify. GL_STENCIL_INDEX1, 4 and 16 end in null.
  if (stencilTextures && (f == GL_STENCIL_INDEX || f == GL_STENCIL_INDEX8))
    return pixelFormat(Row::StencilIndex8);
  return nullptr;
}

// The six generic compressed formats that resolve by extension.
bool isExtensionGenericCompressed(uint32_t f) {
  return f == GL_COMPRESSED_RED || f == GL_COMPRESSED_RG || f == GL_COMPRESSED_RGB ||
         f == GL_COMPRESSED_RGBA || f == GL_COMPRESSED_SRGB || f == GL_COMPRESSED_SRGB_ALPHA;
}

// The wider test, adding the alpha, luminance, intensity and sluminance names. It serves the
// multisample rule, which refuses all of them; mappedRow uses the narrower test, since
// genericCompressedRow has no branch for the added names.
bool isGenericCompressed(uint32_t f) {
  return isExtensionGenericCompressed(f) || f == kGlCompressedAlpha ||
         f == kGlCompressedLuminance || f == kGlCompressedLuminanceAlpha ||
         f == kGlCompressedIntensity || f == kGlCompressedSluminance ||
         f == kGlCompressedSluminanceAlpha;
}

// Never returns a refusal for lack of an extension: each format falls back to an uncompressed row.
// Only the six formats of isExtensionGenericCompressed may be passed, as the default branch
// answers GL_COMPRESSED_SRGB_ALPHA for anything else.
const PixelFormatDescriptor* genericCompressedRow(const GlContext& ctx, uint32_t f) {
  const bool rgtc = enabled(ctx, Ext_GL_ARB_texture_compression_rgtc);
  const bool s3tc = enabled(ctx, Ext_GL_EXT_texture_compression_s3tc);
  const bool fxt1 = enabled(ctx, Ext_GL_3DFX_texture_compression_FXT1);
  switch (f) {
    case GL_COMPRESSED_RED: return pixelFormat(rgtc ? Row::CompressedRedRgtc1 : Row::R8);
    case GL_COMPRESSED_RG: return pixelFormat(rgtc ? Row::CompressedRgRgtc2 : Row::Rg8);
    // The order of preference differs between the two formats below. With both S3TC and FXT1
    // enabled, GL_COMPRESSED_RGB becomes DXT1 while GL_COMPRESSED_RGBA becomes FXT1; merging the
    // two branches would change stored layouts.
    case GL_COMPRESSED_RGB:
      return pixelFormat(s3tc   ? Row::CompressedRgbS3tcDxt1
                         : fxt1 ? Row::CompressedRgbFxt1
                                : Row::Rgb8Rgbx);
    case GL_COMPRESSED_RGBA:
      return pixelFormat(fxt1   ? Row::CompressedRgbaFxt1
                         : s3tc ? Row::CompressedRgbaS3tcDxt5
                                : Row::Rgba8);
    case GL_COMPRESSED_SRGB:
      return pixelFormat(s3tc ? Row::CompressedSrgbS3tcDxt1 : Row::Srgb8Rgbx);
    default:  // GL_COMPRESSED_SRGB_ALPHA
      return pixelFormat(s3tc ? Row::CompressedSrgbAlphaS3tcDxt5 : Row::Srgb8Alpha8);
  }
}

// The row of a specific compressed format when its extension is enabled.
const PixelFormatDescriptor* compressedRow(const GlContext& ctx, const CompressedFormat& c) {
  // Stays false for a family that no case handles, so a newly added family is refused until it
  // gets its own case.
  bool available = false;
  switch (c.family) {
    case CompressedFamily::S3tcDxt1:
    case CompressedFamily::S3tcDxt35:
      available = enabled(ctx, Ext_GL_EXT_texture_compression_s3tc);
      break;
    case CompressedFamily::Fxt1:
      available = enabled(ctx, Ext_GL_3DFX_texture_compression_FXT1);
      break;
    case CompressedFamily::Rgtc:
      available = enabled(ctx, Ext_GL_ARB_texture_compression_rgtc);
      break;
    case CompressedFamily::Bptc:
      available = enabled(ctx, Ext_GL_ARB_texture_compression_bptc);
      break;
    case CompressedFamily::Etc1:
      available = enabled(ctx, Ext_GL_OES_compressed_ETC1_RGB8_texture);
      break;
    case CompressedFamily::Etc2Eac:
      // ETC2 and EAC belong to the core of OpenGL ES 3, and a desktop context gets them through
      // the ES3 compatibility extension; either condition is enough.
      available = enabled(ctx, Ext_GL_ARB_ES3_compatibility) || ctx.version.gles2OrLater;
      break;
    case CompressedFamily::Astc2DLinear:
      // The HDR extension must be tested first. With both extensions enabled the format has to
      // take row; testing LDR first would always give ldrRow. This family returns directly because
      // it has two possible rows, not one.
      if (enabled(ctx, Ext_GL_KHR_texture_compression_astc_hdr)) return pixelFormat(c.row);
      if (enabled(ctx, Ext_GL_KHR_texture_compression_astc_ldr)) return pixelFormat(c.ldrRow);
      return nullptr;
    case CompressedFamily::Astc2DSrgb:
      available = enabled(ctx, Ext_GL_KHR_texture_compression_astc_ldr);
      break;
    case CompressedFamily::Astc3D:
      available = enabled(ctx, Ext_GL_OES_texture_compression_astc);
      break;
  }
  return available ? pixelFormat(c.row) : nullptr;
}

// The mapping of a resolved internal format; renderbuffers of formats they
// cannot hold as such get the placeholder.
const PixelFormatDescriptor* mappedRow(const GlContext& ctx, uint32_t f, bool forRenderbuffer) {
  // The steps run from the most direct match to the conditional ones: stored formats, stencil
  // indices, generic compressed names, then specific compressed formats. A format that none of
  // them knows gives null, which callers take as unsupported.
  if (const StoredFormat* stored = findFormat(kStoredFormats, f)) {
    if (forRenderbuffer && stored->renderbuffer == RenderbufferUse::Placeholder)
      return placeholderPixelFormat;
    return pixelFormat(stored->row);
  }
  if (isStencilIndexFormat(f)) return stencilIndexRow(ctx, f, forRenderbuffer);
  if (isExtensionGenericCompressed(f))
    return forRenderbuffer ? placeholderPixelFormat : genericCompressedRow(ctx, f);
  if (const CompressedFormat* compressed = findFormat(kCompressedFormats, f)) {
    // The extension check comes before the renderbuffer rule, so a renderbuffer gets the
    // placeholder only for a compressed format the context offers. A format whose extension is off
    // stays null for both uses. Generic names above differ: they give a renderbuffer the
    // placeholder unconditionally.
    const PixelFormatDescriptor* row = compressedRow(ctx, *compressed);
    return row && forRenderbuffer ? placeholderPixelFormat : row;
  }
  return nullptr;
}

// --- Target rules ------------------------------------------------------------

bool inFamily(uint32_t f, std::initializer_list<CompressedFamily> families) {
  // Looks only in the table of specific compressed formats, so generic names that are not listed
  // there answer false. The target rules must deal with those names separately.
  const CompressedFormat* compressed = findFormat(kCompressedFormats, f);
  if (!compressed) return false;
  for (CompressedFamily family : families)
    if (compressed->family == family) return true;
  return false;
}

// GL_COMPRESSED_RED, RG, RGB and RGBA stored uncompressed, where the
// target has no compressed layouts; null for other formats.
const PixelFormatDescriptor* uncompressedGenericRow(uint32_t f, bool preferBgra) {
  const PixelFormatDescriptor* row = nullptr;
  switch (f) {
    case GL_COMPRESSED_RED: row = pixelFormat(Row::R8); break;
    case GL_COMPRESSED_RG: row = pixelFormat(Row::Rg8); break;
    case GL_COMPRESSED_RGB: row = pixelFormat(Row::Rgb8Rgbx); break;
    case GL_COMPRESSED_RGBA: row = pixelFormat(Row::Rgba8); break;
    default: return nullptr;
  }
  // The twin is applied here because callers return this row directly and never reach the same
  // step in choosePixelFormat. GL_COMPRESSED_RGBA with blue-first client data thus becomes
  // Row::Rgba8Bgra.
  return preferBgra ? bgraTwin(row) : row;
}

bool isRectangleTarget(uint32_t t) {
  return t == TextureTargetRectangle || t == TextureTargetProxyRectangle;
}
bool is1DTarget(uint32_t t) {
  return t == TextureTarget1D || t == TextureTarget1DArray || t == TextureTargetProxy1D ||
         t == TextureTargetProxy1DArray;
}
bool is3DTarget(uint32_t t) { return t == TextureTarget3D || t == TextureTargetProxy3D; }
bool isMultisampleTarget(uint32_t t) {
  return t == TextureTarget2DMultisample || t == TextureTarget2DMultisampleArray ||
         t == TextureTargetProxy2DMultisample || t == TextureTargetProxy2DMultisampleArray;
}

const PixelFormatDescriptor* choosePixelFormatForRectangle(const GlContext& ctx, uint32_t f) {
  using F = CompressedFamily;
  // The listed families are refused for rectangle textures even when their extension is enabled.
  // S3TC, FXT1 and 3D ASTC are not listed, and go on to the ordinary extension check.
  if (inFamily(f, {F::Etc1, F::Rgtc, F::Bptc, F::Etc2Eac, F::Astc2DLinear, F::Astc2DSrgb}))
    return nullptr;
  // The client's own format and type are not used for this target. FormatClassRgba rules out a
  // blue-first twin, and TypeByte matches no case of resolveEsUnsizedFormat, so an ES unsized
  // format stays unsized.
  return choosePixelFormat(ctx, f, FormatClassRgba, TypeByte, false, false, nullptr);
}

const PixelFormatDescriptor* choosePixelFormatForMultisample(const GlContext& ctx, uint32_t f,
                                                             uint32_t clientFormatClass,
                                                             uint32_t clientTypeCode,
                                                             const TextureParameters* params) {
  // Both tests are needed: the first catches generic names, the second the specific formats.
  // Compressed data has no multisample form, so the refusal does not depend on extensions.
  if (isGenericCompressed(f) || findFormat(kCompressedFormats, f)) return nullptr;
  return choosePixelFormat(ctx, f, clientFormatClass, clientTypeCode, false, false, params);
}

// --- ETC and EAC storage -----------------------------------------------------

struct EtcStorage {
  // An ETC or EAC format that the application asked for, used as the search key of findEtcStorage.
  uint32_t compressed;
  /// 0: the setting and the memory heuristic decide.
  uint32_t storage;
  // Client format class and type that go with the replacement storage; chooseEtcFallbackFormat
  // hands both to its caller.
  uint8_t clientFormatClass;
  uint8_t clientTypeCode;
};

// The first two entries have storage 0 and are settled by chooseEtc1Storage, since opaque RGB
// blocks can be kept as DXT1. The others name a fixed uncompressed format: unsigned EAC keeps 16
// bits per channel, signed EAC goes to GL_RGB32F, and formats with alpha go to four-channel
// storage.
constexpr EtcStorage kEtcStorage[] = {
    {kGlEtc1Rgb8, 0, FormatClassRgb, TypeUnsignedByte},
    {GL_COMPRESSED_RGB8_ETC2, 0, FormatClassRgb, TypeUnsignedByte},
    {GL_COMPRESSED_R11_EAC, GL_R16, FormatClassRed, TypeUnsignedShort},
    {GL_COMPRESSED_RG11_EAC, GL_RG16, FormatClassRg, TypeUnsignedShort},
    {GL_COMPRESSED_SIGNED_R11_EAC, GL_RGB32F, FormatClassRgb, TypeShort},
    {GL_COMPRESSED_SIGNED_RG11_EAC, GL_RGB32F, FormatClassRgb, TypeShort},
    {GL_COMPRESSED_SRGB8_ETC2, GL_SRGB8, FormatClassRgb, TypeUnsignedByte},
    {GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, GL_RGBA8, FormatClassRgba, TypeUnsignedByte},
    {GL_COMPRESSED_RGBA8_ETC2_EAC, GL_RGBA8, FormatClassRgba, TypeUnsignedByte},
    {GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2, GL_SRGB8_ALPHA8, FormatClassRgba,
     TypeUnsignedByte},
    {GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, GL_SRGB8_ALPHA8, FormatClassRgba, TypeUnsignedByte},
};

const EtcStorage* findEtcStorage(uint32_t f) {
  for (const EtcStorage& entry : kEtcStorage)
    if (entry.compressed == f) return &entry;
  return nullptr;
}

// The device is short of memory when a small budget is more than a quarter
// allocated. The counters are read without a lock: a stale value only
// changes the answer of the heuristic.
bool isUnderMemoryPressure(const GlContext& ctx) {
  // Without a kernel device there are no counters to read, so the heuristic reports no pressure.
  if (!ctx.kernelDevice) return false;
  constexpr int64_t kSmallBudget = 0x7FFFFFFF;
  const int64_t budget = ctx.kernelDevice->memoryBudget;
  // Worked example: with a budget of 1000, 1000 / 4 is 250, so 251 allocated counts as pressure
  // and 250 does not. The truncating division gives the same answer as comparing the budget with
  // four times the allocation, and cannot overflow. Requiring a positive allocation keeps an
  // unused device from ever counting as short.
  const int64_t allocated = ctx.kernelDevice->allocatedBytes.load(std::memory_order_relaxed);
  // budget < 4 x allocated, without the product.
  return budget <= kSmallBudget && allocated > 0 && budget / 4 < allocated;
}

// ETC1 and RGB8 ETC2 data are kept as DXT1 blocks or as GL_RGB8 texels.
uint32_t chooseEtc1Storage(const GlContext& ctx, const uint32_t* textureInternalFormat) {
  // The setting overrides everything below: 1 forces DXT1, any other value except -1 forces
  // GL_RGB8, and -1 leaves the choice to the texture's present format and the memory state.
  const int32_t forced = settings().OGL_forceETCasDXT;
  if (forced == 1) return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
  if (forced != -1) return GL_RGB8;
  // The order of these tests makes the choice stick. A texture already in GL_RGB8 keeps it even
  // when memory runs short, and one already in DXT1 keeps it after the pressure has gone. Only a
  // texture in neither format, or a null pointer, follows the memory state of the moment.
  if (textureInternalFormat && *textureInternalFormat == GL_RGB8) return GL_RGB8;
  if (isUnderMemoryPressure(ctx)) return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
  if (textureInternalFormat && *textureInternalFormat == GL_COMPRESSED_RGB_S3TC_DXT1_EXT)
    return GL_COMPRESSED_RGB_S3TC_DXT1_EXT;
  return GL_RGB8;
}

// --- Filtering ---------------------------------------------------------------

bool isIntegerFormat(uint32_t f) {
  // Lists the pure-integer formats, which OpenGL never filters linearly. GL_RGB10_A2UI belongs
  // here although GL_RGB10_A2 does not, since the latter is normalized.
  switch (f) {
    case GL_R8I: case GL_R8UI: case GL_R16I: case GL_R16UI: case GL_R32I: case GL_R32UI:
    case GL_RG8I: case GL_RG8UI: case GL_RG16I: case GL_RG16UI: case GL_RG32I: case GL_RG32UI:
    case GL_RGB8I: case GL_RGB8UI: case GL_RGB16I: case GL_RGB16UI: case GL_RGB32I:
    case GL_RGB32UI: case GL_RGBA8I: case GL_RGBA8UI: case GL_RGBA16I: case GL_RGBA16UI:
    case GL_RGBA32I: case GL_RGBA32UI: case GL_RGB10_A2UI:
      return true;
    default:
      return false;
  }
}

// Covers the red, RG, RGB and RGBA forms only. The alpha, luminance and intensity 32-bit floats
// are not matched, so isFilterableFormat answers true for them.
bool isFloat32Format(uint32_t f) {
  return f == GL_R32F || f == GL_RG32F || f == GL_RGB32F || f == GL_RGBA32F;
}

// 0 becomes 1, 1 and 2 become 2, other counts the next power of two.
int32_t roundSampleCount(int32_t samples) {
  // Zero and negative counts mean a single sample. From there the loop starts at 2, so 1 gives 2,
  // 3 gives 4 and 5 gives 8. Doubling fits int32_t for counts up to 2^30; the caller compares the
  // count with the queried maximum beforehand.
  if (samples < 1) return 1;
  int32_t rounded = 2;
  while (rounded < samples) rounded *= 2;
  return rounded;
}

} // namespace

// The common core behind the target-specific choices, which apply their refusals first and then
// call it. The internal format is made sized, then mapped to a row, then switched to blue-first
// order if the client data asks for it. Null means that the context cannot store the format.
const PixelFormatDescriptor* choosePixelFormat(const GlContext& ctx, uint32_t internalFormat,
                                               uint32_t clientFormatClass, uint32_t clientTypeCode,
                                               bool forRenderbuffer, bool stencilPlane,
                                               const TextureParameters* params) {
  uint32_t f = internalFormat;
  // Only ES contexts derive a sized format from the client type; elsewhere GL_RGB or GL_RGBA is
  // looked up as it stands. In ES, GL_BGRA with unsigned bytes becomes GL_RGBA8, and if that maps
  // to Row::Rgba8, FormatClassBgra with null params then yields Row::Rgba8Bgra.
  if (ctx.version.gles && isEsUnsizedFormat(f)) {
    if (stencilPlane) return nullptr;
    f = resolveEsUnsizedFormat(f, clientTypeCode);
  }
  // Must come before mappedRow, which would answer with the row of the whole depth-stencil format
  // instead of its stencil plane.
  if (stencilPlane) return stencilPlaneRow(f);
  const PixelFormatDescriptor* row = mappedRow(ctx, f, forRenderbuffer);
  return prefersBgra(clientFormatClass, params) ? bgraTwin(row) : row;
}

const PixelFormatDescriptor* choosePixelFormatFor1D(const GlContext& ctx, uint32_t internalFormat,
                                                    uint32_t clientFormatClass,
                                                    uint32_t clientTypeCode, bool stencilPlane,
                                                    const TextureParameters* params) {
  using F = CompressedFamily;
  // Generic names are settled before the family test and the common path, because
  // genericCompressedRow would pick a block format when RGTC, S3TC or FXT1 is enabled, and those
  // are refused for 1D just below.
  if (const PixelFormatDescriptor* row =
          uncompressedGenericRow(internalFormat, prefersBgra(clientFormatClass, params)))
    return row;
  if (inFamily(internalFormat, {F::S3tcDxt1, F::S3tcDxt35, F::Fxt1, F::Etc1, F::Rgtc, F::Bptc,
                                F::Etc2Eac, F::Astc2DLinear, F::Astc2DSrgb}))
    return nullptr;
  return choosePixelFormat(ctx, internalFormat, clientFormatClass, clientTypeCode, false,
                           stencilPlane, params);
}

const PixelFormatDescriptor* choosePixelFormatFor3D(const GlContext& ctx, uint32_t internalFormat,
                                                    uint32_t clientFormatClass,
                                                    uint32_t clientTypeCode,
                                                    const TextureParameters* params) {
  using F = CompressedFamily;
  // Refused here because stencilIndexRow has no knowledge of the target and would accept both
  // names once a stencil-texture extension is on.
  if (internalFormat == GL_STENCIL_INDEX || internalFormat == GL_STENCIL_INDEX8) return nullptr;
  if (inFamily(internalFormat, {F::S3tcDxt35, F::Fxt1, F::Etc1, F::Rgtc, F::Etc2Eac}))
    return nullptr;
  // DXT1 is the one S3TC family a 3D texture may have, and only with ctx.version.gles2OrLater; the
  // DXT3 and DXT5 family was refused above in every context. BPTC and the ASTC families pass on to
  // their extension checks.
  if (inFamily(internalFormat, {F::S3tcDxt1}) && !ctx.version.gles2OrLater) return nullptr;
  if (const PixelFormatDescriptor* row =
          uncompressedGenericRow(internalFormat, prefersBgra(clientFormatClass, params)))
    return row;
  return choosePixelFormat(ctx, internalFormat, clientFormatClass, clientTypeCode, false, false,
                           params);
}

const PixelFormatDescriptor* choosePixelFormatForTarget(const GlContext& ctx, uint32_t targetIndex,
                                                        uint32_t internalFormat,
                                                        uint32_t clientFormatClass,
                                                        uint32_t clientTypeCode, bool stencilPlane,
                                                        const TextureParameters* params) {
  // Rejects an index outside the target range before the tests below, since the final call would
  // otherwise treat it as an ordinary 2D-like target.
  if (targetIndex >= kTextureTargetIndexCount) return nullptr;
  if (is1DTarget(targetIndex))
    return choosePixelFormatFor1D(ctx, internalFormat, clientFormatClass, clientTypeCode,
                                  stencilPlane, params);
  // From here on, the stencilPlane request matters only to the final call: the rectangle, 3D,
  // buffer and multisample choices take no such argument. Rectangle and buffer textures also
  // ignore the client format, type and parameters.
  if (isRectangleTarget(targetIndex)) return choosePixelFormatForRectangle(ctx, internalFormat);
  if (is3DTarget(targetIndex))
    return choosePixelFormatFor3D(ctx, internalFormat, clientFormatClass, clientTypeCode, params);
  if (targetIndex == TextureTargetBuffer) return chooseBufferTextureFormat(ctx, internalFormat);
  if (isMultisampleTarget(targetIndex))
    return choosePixelFormatForMultisample(ctx, internalFormat, clientFormatClass, clientTypeCode,
                                           params);
  return choosePixelFormat(ctx, internalFormat, clientFormatClass, clientTypeCode, false,
                           stencilPlane, params);
}

const PixelFormatDescriptor* choosePixelFormatForTexture(const GlContext& ctx,
                                                         uint32_t internalFormat,
                                                         uint32_t clientFormatClass,
                                                         uint32_t clientTypeCode, bool stencilPlane,
                                                         const TextureParameters* params) {
  return choosePixelFormat(ctx, internalFormat, clientFormatClass, clientTypeCode, false,
                           stencilPlane, params);
}

const PixelFormatDescriptor* choosePixelFormatForRenderbuffer(const GlContext& ctx,
                                                              uint32_t internalFormat,
                                                              uint32_t clientFormatClass) {
  // TypeNone stands for the absent client data, so an ES unsized format is not given a size here.
  // The client format class still counts: a blue-first class selects the blue-first twin, as null
  // params do not prevent it.
  return choosePixelFormat(ctx, internalFormat, clientFormatClass, TypeNone, true, false, nullptr);
}

bool isTextureBufferFormat(uint32_t f) {
  // Relies on the GL enum values from GL_R8 to GL_RG32UI being consecutive: they hold the one- and
  // two-channel normalized, float and integer formats. Three- and four-channel and legacy formats
  // are scattered, so the switch names them one by one.
  if (f >= GL_R8 && f <= GL_RG32UI) return true;
  switch (f) {
    case kGlAlpha8: case kGlAlpha16: case kGlLuminance8: case kGlLuminance16:
    case kGlLuminance8Alpha8: case kGlLuminance16Alpha16: case kGlIntensity8:
    case kGlIntensity16: case GL_RGBA8: case GL_RGBA16: case GL_RGBA32F: case GL_RGB32F:
    case kGlAlpha32f: case kGlIntensity32f: case kGlLuminance32f: case kGlLuminanceAlpha32f:
    case GL_RGBA16F: case kGlAlpha16f: case kGlIntensity16f: case kGlLuminance16f:
    case kGlLuminanceAlpha16f: case GL_RGBA32UI: case GL_RGB32UI: case GL_RGBA16UI:
    case GL_RGBA8UI: case GL_RGBA32I: case GL_RGB32I: case GL_RGBA16I: case GL_RGBA8I:
      return true;
    default:
      return false;
  }
}

const PixelFormatDescriptor* chooseBufferTextureFormat(const GlContext& ctx,
                                                       uint32_t internalFormat) {
  // The check must precede the switch, whose default would let choosePixelFormat accept formats
  // that a buffer texture may not have, such as sRGB or depth ones.
  if (!isTextureBufferFormat(internalFormat)) return nullptr;
  switch (internalFormat) {
    case GL_RGBA8: return pixelFormat(Row::Rgba8);
    // Buffer texels are tightly packed: three-component formats take the
    // 96-bit layouts.
    case GL_RGB32F: return pixelFormat(Row::Rgb32fPacked96);
    case GL_RGB32UI: return pixelFormat(Row::Rgb32uiPacked96);
    case GL_RGB32I: return pixelFormat(Row::Rgb32iPacked96);
    default:
      // FormatClassRgba keeps the row in its plain channel order, as buffer data is read in place
      // and has no client format that could ask for another.
      return choosePixelFormat(ctx, internalFormat, FormatClassRgba, TypeByte, false, false,
                               nullptr);
  }
}

bool isRgtcOrEtc2Format(uint32_t f) {
  // Two runs of consecutive enum values, four RGTC formats and ten ETC2 and EAC formats. ETC1 lies
  // outside both, so it answers false.
  return (f >= GL_COMPRESSED_RED_RGTC1 && f <= GL_COMPRESSED_SIGNED_RG_RGTC2) ||
         (f >= GL_COMPRESSED_R11_EAC && f <= GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC);
}

uint32_t resolveGenericCompressedFormat(const GlContext& ctx, uint32_t internalFormat) {
  // The range spans the six consecutive generic names from alpha to RGBA. The generic red, RG and
  // sRGB names have values elsewhere and are returned unchanged, as is any format that is not
  // generic.
  if (internalFormat < kGlCompressedAlpha || internalFormat > GL_COMPRESSED_RGBA)
    return internalFormat;
  const PixelFormatDescriptor* row = choosePixelFormat(ctx, internalFormat, FormatClassNone,
                                                       TypeNone, false, false, nullptr);
  // Reports the internal format of the chosen row, so the answer depends on which extensions are
  // enabled. When no row is found the generic name is returned instead of an error.
  return row ? row->baseInternalFormat : internalFormat;
}

uint32_t chooseEtcFallbackFormat(const GlContext& ctx, uint32_t internalFormat,
                                 const uint32_t* textureInternalFormat,
                                 uint32_t& outClientFormatClass, uint32_t& outClientTypeCode) {
  const EtcStorage* entry = findEtcStorage(internalFormat);
  // A format outside the ETC table still gets a complete answer, so both output arguments are
  // written on every path.
  if (!entry) {
    outClientFormatClass = FormatClassRgb;
    outClientTypeCode = TypeUnsignedByte;
    return GL_RGB8;
  }
  outClientFormatClass = entry->clientFormatClass;
  outClientTypeCode = entry->clientTypeCode;
  // When chooseEtc1Storage picks DXT1, the outputs still say RGB unsigned bytes: they describe the
  // client side of the transfer, not the blocks that end up stored.
  return entry->storage ? entry->storage : chooseEtc1Storage(ctx, textureInternalFormat);
}

uint32_t etcFallbackInternalFormat(const GlContext& ctx, uint32_t internalFormat) {
  const EtcStorage* entry = findEtcStorage(internalFormat);
  // Unlike chooseEtcFallbackFormat, a format that is not ETC or EAC comes back as it was, not as
  // GL_RGB8.
  if (!entry) return internalFormat;
  // With no texture format to hold on to, the two RGB formats follow the setting and the current
  // memory state, so two calls can give different answers.
  return entry->storage ? entry->storage : chooseEtc1Storage(ctx, nullptr);
}

bool isFilterableFormat(const GlContext& ctx, uint32_t internalFormat) {
  if (isIntegerFormat(internalFormat)) return false;
  // Everything that is neither integer nor 32-bit float counts as filterable, including formats
  // this function has never heard of; it does not check that the format is supported.
  if (!isFloat32Format(internalFormat)) return true;
  return ctx.version.gles3x && (enabled(ctx, Ext_GL_OES_texture_float_linear) ||
                                enabled(ctx, Ext_GL_OES_texture_half_float_linear));
}

bool chooseRenderbufferSampleCount(const GlContext& ctx, uint32_t target,
                                   const PixelFormatDescriptor& descriptor, int32_t& inOutSamples,
                                   uint32_t flag) {
  // Starting from 0 means that a query which writes nothing leaves only counts of 0 or less
  // acceptable. One value is enough, because GL_SAMPLES lists the supported counts from the
  // largest down.
  int32_t maximum = 0;
  queryInternalFormatSamples(ctx, target, descriptor, GL_SAMPLES, 1, &maximum, flag);
  if (inOutSamples > maximum) return false;
  // This product family is held to 8 samples even if the query reports more: 8 passes, 9 fails.
  if (detail::contextProductFamily(ctx) == PRODUCT_HESTORA && inOutSamples > 8) return false;
  // Written only after both limits have passed, so a refused request leaves the caller's count
  // untouched. With a maximum of 8, a request for 3 becomes 4, 0 becomes 1, and 9 returns false
  // unchanged.
  inOutSamples = roundSampleCount(inOutSamples);
  return true;
}

} // namespace qa
