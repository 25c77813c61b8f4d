// The checks that weigh an image against its target and its stored
// format: internal format for target, sub-image targets, multisample
// images, compressed images and their sub-image regions.
#include "core/pixel/TexImageValidation.h"
#include "core/pixel/detail/TexImageChecks.h"

#include "core/context/GlContext.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/Renderbuffer.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"

#include <GL/glext.h>

namespace qa {

using pixel::TexImageMessage;
using pixel::extensionOn;
using pixel::failWith;

namespace {

// Either extension is enough, so the specification and read-back check and the sub-image check,
// which both ask here, agree on when rectangle targets exist.
bool rectangleTextures(const GlContext* ctx) {
  return extensionOn(ctx, Ext_GL_ARB_texture_rectangle) || extensionOn(ctx, Ext_GL_EXT_texture_rectangle);
}

bool cubeMapArrays(const GlContext* ctx) {
  return extensionOn(ctx, Ext_GL_ARB_texture_cube_map_array) ||
         extensionOn(ctx, Ext_GL_EXT_texture_cube_map_array) || extensionOn(ctx, Ext_GL_OES_texture_cube_map_array);
}

// Consulted both for images of pure stencil indices and for reading the stencil part of a packed
// depth-stencil image.
bool stencil8Textures(const GlContext* ctx) {
  return extensionOn(ctx, Ext_GL_ARB_texture_stencil8) || extensionOn(ctx, Ext_GL_OES_texture_stencil8);
}

// Combined depth-stencil data counts as depth here; pure stencil indices do not and take their own
// route through admitStencilIndex.
bool isDepthKind(uint32_t formatKind) {
  return formatKind == FormatClassDepthComponent || formatKind == FormatClassDepthStencil;
}

/// The error a target gives whatever the format; 0 when the format decides.
GLenum targetGateError(const GlContext* ctx, uint32_t targetIndex) {
  switch (targetIndex) {
  case TextureTargetRectangle:
  case TextureTargetProxyRectangle:
    return rectangleTextures(ctx) ? 0 : GL_INVALID_ENUM;
  case TextureTargetCubeMapArray:
  case TextureTargetProxyCubeMapArray:
    return cubeMapArrays(ctx) ? 0 : GL_INVALID_ENUM;
  // These targets are refused whatever extension is on: the target itself is known, so the code is
  // an invalid operation, not the invalid enum of a target whose extension is off.
  case TextureTargetExternal:
  case TextureTargetBuffer:
  case TextureTarget2DMultisample:
  case TextureTarget2DMultisampleArray:
  case TextureTargetProxy2DMultisample:
  case TextureTargetProxy2DMultisampleArray:
    return GL_INVALID_OPERATION;
  default:
    return 0;
  }
}

/// The target indices whose images may hold stencil indices alone: bit n
/// for index n.
constexpr uint32_t kStencilIndexTargets = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 6) | (1u << 7) |
                                          (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14) | (1u << 16) |
                                          (1u << 17) | (1u << 18) | (1u << 21);

// Refused and RefusedSilently end in the same GL_INVALID_OPERATION; only Refused also posts the
// format and internal format message through failWith.
enum class Admission : uint8_t { Pass, Refused, RefusedSilently };

// Expects formatKind to be one of the two depth kinds, which admitFormatKind ensures. A depth-only
// image takes either kind when it is specified, but is read back as depth alone, since it has no
// stencil to return. A depth-stencil image takes either kind on desktop GL and only the combined
// kind on OpenGL ES.
Admission admitDepthFormat(const GlContext* ctx, GLenum internalFormat, uint32_t formatKind, bool specification) {
  if (pixel::isDepthInternalFormat(internalFormat))
    return formatKind == FormatClassDepthComponent || specification ? Admission::Pass : Admission::Refused;
  if (pixel::isDepthStencilInternalFormat(internalFormat))
    return !pixel::isEsContext(ctx) || formatKind == FormatClassDepthStencil ? Admission::Pass : Admission::Refused;
  return Admission::Refused;
}

Admission admitStencilIndex(const GlContext* ctx, uint32_t targetIndex, GLenum internalFormat, bool specification) {
  // The shift relies on validateInternalFormatForTarget having already turned away indices from
  // kTextureTargetIndexCount up. Index 3 finds its bit clear and is refused; index 4 finds it set
  // and goes on to the format tests.
  if (!((kStencilIndexTargets >> targetIndex) & 1u))
    return Admission::Refused;
  // Stencil indices alone can be read out of a packed image but cannot specify one, as they would
  // leave its depth undefined. Both failures here skip the debug message.
  if (internalFormat == GL_DEPTH24_STENCIL8 || internalFormat == GL_DEPTH32F_STENCIL8)
    return !specification && stencil8Textures(ctx) ? Admission::Pass : Admission::RefusedSilently;
  if (internalFormat == GL_STENCIL_INDEX8)
    return stencil8Textures(ctx) ? Admission::Pass : Admission::Refused;
  return Admission::Refused;
}

// Sorts by the client's kind first, so each helper sees only the kinds it was written for. What
// remains is colour-like data, which must not meet an internal format that holds depth.
Admission admitFormatKind(const GlContext* ctx, uint32_t targetIndex, GLenum internalFormat, uint32_t formatKind,
                          bool specification) {
  if (isDepthKind(formatKind))
    return admitDepthFormat(ctx, internalFormat, formatKind, specification);
  if (formatKind == FormatClassStencilIndex)
    return admitStencilIndex(ctx, targetIndex, internalFormat, specification);
  if (pixel::isDepthInternalFormat(internalFormat) || pixel::isDepthStencilInternalFormat(internalFormat))
    return Admission::Refused;
  return Admission::Pass;
}

/// OpenGL ES keeps depth images to the two-dimensional targets.
GLenum esDepthTargetError(GlContext* ctx, uint32_t targetIndex) {
  // OpenGL ES 3 takes cube maps and 2D arrays without an extension. Earlier versions take 2D
  // alone, plus cube maps when the depth cube map extension is on. Proxy targets are in neither
  // list.
  if (pixel::isEs3Context(ctx)) {
    if (targetIndex == TextureTarget2D || targetIndex == TextureTargetCubeMap || targetIndex == TextureTarget2DArray)
      return 0;
    return failWith(ctx, GL_INVALID_OPERATION, TexImageMessage::Es3DepthTarget);
  }
  if (targetIndex == TextureTarget2D ||
      (targetIndex == TextureTargetCubeMap && extensionOn(ctx, Ext_GL_OES_depth_texture_cube_map)))
    return 0;
  return failWith(ctx, GL_INVALID_OPERATION, TexImageMessage::Es2DepthTarget);
}

// --- Compressed formats ------------------------------------------------------

/// What enables a family of compressed formats.
enum class CompressedGate : uint8_t { S3tc, Fxt1, Etc1, Rgtc, Bptc, Etc2, Astc2D, Astc3D };

// Both ends of the range are inclusive, so a family of one format, such as ETC1, repeats the same
// value.
struct CompressedFamily {
  GLenum first, last;
  CompressedGate gate;
};

// Membership is purely numeric: each enum value between first and last counts as part of the
// family. The scan stops at the first row that matches, so a new row must not overlap one whose
// gate differs.
constexpr CompressedFamily kCompressedFamilies[] = {
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, CompressedGate::S3tc},
    {kGlCompressedSrgbS3tcDxt1, kGlCompressedSrgbAlphaS3tcDxt5, CompressedGate::S3tc},
    {kGlCompressedRgbFxt1, kGlCompressedRgbaFxt1, CompressedGate::Fxt1},
    {kGlEtc1Rgb8, kGlEtc1Rgb8, CompressedGate::Etc1},
    {GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RG_RGTC2, CompressedGate::Rgtc},
    {GL_COMPRESSED_RGBA_BPTC_UNORM, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, CompressedGate::Bptc},
    {GL_COMPRESSED_R11_EAC, GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, CompressedGate::Etc2},
    {GL_COMPRESSED_RGBA_ASTC_4x4_KHR, GL_COMPRESSED_RGBA_ASTC_12x12_KHR, CompressedGate::Astc2D},
    {GL_COMPRESSED_SRGB8_ALPHA8_ASTC_4x4_KHR, GL_COMPRESSED_SRGB8_ALPHA8_ASTC_12x12_KHR, CompressedGate::Astc2D},
    {kGlCompressedRgbaAstc3x3x3, kGlCompressedRgbaAstc6x6x6, CompressedGate::Astc3D},
    {kGlCompressedSrgb8Alpha8Astc3x3x3, kGlCompressedSrgb8Alpha8Astc6x6x6, CompressedGate::Astc3D},
};

bool gateOpen(const GlContext* ctx, CompressedGate gate) {
  switch (gate) {
  case CompressedGate::S3tc:
    return extensionOn(ctx, Ext_GL_EXT_texture_compression_s3tc);
  case CompressedGate::Fxt1:
    return extensionOn(ctx, Ext_GL_3DFX_texture_compression_FXT1);
  case CompressedGate::Etc1:
    return extensionOn(ctx, Ext_GL_OES_compressed_ETC1_RGB8_texture);
  case CompressedGate::Rgtc:
    return extensionOn(ctx, Ext_GL_ARB_texture_compression_rgtc);
  case CompressedGate::Bptc:
    return extensionOn(ctx, Ext_GL_ARB_texture_compression_bptc);
  case CompressedGate::Etc2:
    // OpenGL ES 3 has the ETC2 and EAC formats of its own.
    return pixel::isEs3Context(ctx) || extensionOn(ctx, Ext_GL_ARB_ES3_compatibility);
  case CompressedGate::Astc2D:
    // Any one of the three extensions opens the 2D block sizes, while the 3D block sizes below
    // need the OES extension itself.
    return extensionOn(ctx, Ext_GL_KHR_texture_compression_astc_ldr) ||
           extensionOn(ctx, Ext_GL_KHR_texture_compression_astc_hdr) ||
           extensionOn(ctx, Ext_GL_OES_texture_compression_astc);
  case CompressedGate::Astc3D:
    return extensionOn(ctx, Ext_GL_OES_texture_compression_astc);
  }
  return false;
}

// Rounds up, so a partial block counts whole: 10 texels in blocks of 4 give (10 + 3) / 4 = 3, and
// 0 texels give 0. The size must not be negative, because the cast would turn it into a huge
// count; the sum is in 64 bits so that it cannot wrap for large sizes.
uint64_t blocksAcross(int32_t size, uint32_t block) { return (uint64_t(size) + block - 1) / block; }

/// Formats whose misplaced sub-image regions are an invalid operation
/// rather than an invalid value.
bool regionMisplacementIsOperation(GLenum compressedFormat) {
  // Formats outside these ranges, the linear S3TC and the RGTC ones among them, report
  // GL_INVALID_VALUE instead. Both region validators ask here, which keeps their codes the same
  // for a given format.
  return (compressedFormat >= kGlCompressedSrgbS3tcDxt1 && compressedFormat <= kGlCompressedSrgbAlphaS3tcDxt5) ||
         compressedFormat == kGlEtc1Rgb8 ||
         (compressedFormat >= GL_COMPRESSED_RGBA_BPTC_UNORM &&
          compressedFormat <= GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT) ||
         (compressedFormat >= GL_COMPRESSED_R11_EAC && compressedFormat <= GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC);
}

/// A region edge that is not on the block grid: allowed only where the
/// region ends at the image's edge.
bool partialBlockFits(int64_t offset, int64_t size, int64_t imageSize, int64_t block) {
  // Looks at the size alone, so callers must test the offset separately. In an image 10 wide with
  // blocks of 4, offset 8 and size 2 pass because 8 + 2 = 10, while offset 4 and size 2 end at 6
  // and fail. The 64-bit operands keep the sum from overflowing.
  return size % block == 0 || offset + size == imageSize;
}

GLenum hardwareBlockRegionError(const PixelFormatDescriptor& f, const TextureImage& image, int32_t x, int32_t y,
                                int32_t z, int32_t width, int32_t height, int32_t depth) {
  // A block dimension of 0 is read as 1, which avoids a division by zero below and leaves that
  // axis unconstrained.
  const int64_t bw = f.blockWidth ? f.blockWidth : 1;
  const int64_t bh = f.blockHeight ? f.blockHeight : 1;
  const int64_t bd = f.blockDepth ? f.blockDepth : 1;
  if (!partialBlockFits(x, width, image.width, bw) || !partialBlockFits(y, height, image.height, bh) ||
      !partialBlockFits(z, depth, image.depth, bd))
    return GL_INVALID_OPERATION;
  // The size test does not catch a shifted region: x = 2 with width 8 in an image 10 wide passes
  // it, but 2 % 4 is not 0, so the region is refused here.
  if (x % bw || y % bh || z % bd)
    return GL_INVALID_OPERATION;
  return 0;
}

} // namespace

// A format in no family and a format whose family is switched off give the same false, and
// validateCompressedTexImageArgs answers both with GL_INVALID_ENUM.
bool compressedFormatEnabled(const GlContext* ctx, GLenum internalFormat) {
  for (const CompressedFamily& family : kCompressedFamilies)
    if (internalFormat >= family.first && internalFormat <= family.last)
      return gateOpen(ctx, family.gate);
  return false;
}

bool compressedImageBytes(const PixelFormatDescriptor& descriptor, int32_t width, int32_t height, int32_t depth,
                          uint64_t& bytes) {
  // A descriptor without a FormatInfo entry also returns false, so failure does not always mean
  // overflow.
  const FormatInfo* info = lookupFormatInfo(uint32_t(descriptor.formatId));
  if (!info)
    return false;
  const uint32_t blockWidth = descriptor.blockWidth ? descriptor.blockWidth : 1;
  const uint32_t blockHeight = descriptor.blockHeight ? descriptor.blockHeight : 1;
  const uint32_t blockDepth = descriptor.blockDepth ? descriptor.blockDepth : 1;
  uint64_t plane = 0;
  // The product counts blocks, so bytesPerPixel acts as the bytes of one block: 10 x 10 x 1 texels
  // in 4 x 4 blocks of 8 bytes make 3 * 3 * 1 * 8 = 72. An overflowing step may leave a wrapped
  // value in bytes, so it means something only when the result is true.
  return !__builtin_mul_overflow(blocksAcross(width, blockWidth), blocksAcross(height, blockHeight), &plane) &&
         !__builtin_mul_overflow(plane, blocksAcross(depth, blockDepth), &bytes) &&
         !__builtin_mul_overflow(bytes, uint64_t(info->bytesPerPixel), &bytes);
}

// The order of the checks decides which code and message the caller gets: the target's own gate,
// then depth on 3D and cube map targets, then the pairing of client kind and internal format, and
// last the OpenGL ES target rule.
GLenum validateInternalFormatForTarget(GlContext* ctx, uint32_t targetIndex, GLenum internalFormat,
                                       uint32_t formatKind, bool specification) {
  if (targetIndex >= kTextureTargetIndexCount)
    return GL_INVALID_OPERATION;
  if (GLenum error = targetGateError(ctx, targetIndex))
    return failWith(ctx, error, TexImageMessage::TargetFormatCombination, int(targetIndex), int(internalFormat));
  const bool threeD = targetIndex == TextureTarget3D || targetIndex == TextureTargetProxy3D;
  // Either side being depth is enough to refuse a 3D target, so colour data for a depth internal
  // format is stopped here too.
  if (threeD && (isDepthKind(formatKind) || pixel::isDepthInternalFormat(internalFormat)))
    return failWith(ctx, GL_INVALID_OPERATION, TexImageMessage::TargetFormatCombination, int(targetIndex),
                    int(internalFormat));
  const bool cube = targetIndex == TextureTargetCubeMap || targetIndex == TextureTargetProxyCubeMap;
  // Concerns the unsized depth format only, and posts no message. On OpenGL ES 3 this is where the
  // extension matters for cube maps, since esDepthTargetError accepts that target without asking
  // for it.
  if (pixel::isEsContext(ctx) && cube && internalFormat == GL_DEPTH_COMPONENT &&
      !extensionOn(ctx, Ext_GL_OES_depth_texture_cube_map))
    return GL_INVALID_OPERATION;
  switch (admitFormatKind(ctx, targetIndex, internalFormat, formatKind, specification)) {
  case Admission::Pass:
    break;
  case Admission::RefusedSilently:
    return GL_INVALID_OPERATION;
  case Admission::Refused:
    return failWith(ctx, GL_INVALID_OPERATION, TexImageMessage::FormatInternalFormat, int(formatKind),
                    int(internalFormat));
  }
  // Reached only by pairs already admitted above, so what is left to weigh is the target. The
  // helper posts its own message.
  if (pixel::isEsContext(ctx) && isDepthKind(formatKind))
    return esDepthTargetError(ctx, targetIndex);
  return 0;
}

GLenum validateTexSubImageTarget(GlContext* ctx, uint32_t targetIndex, const TextureImage* image,
                                 uint32_t formatKind) {
  switch (targetIndex) {
  case TextureTarget1D:
  case TextureTarget2D:
  case TextureTargetCubeMap:
  case TextureTarget1DArray:
  case TextureTarget2DArray:
    break;
  case TextureTargetRectangle:
    if (!rectangleTextures(ctx))
      return GL_INVALID_ENUM;
    break;
  case TextureTargetCubeMapArray:
    if (!cubeMapArrays(ctx))
      return GL_INVALID_ENUM;
    break;
  case TextureTarget3D:
    if (formatKind == FormatClassDepthComponent)
      return GL_INVALID_OPERATION;
    break;
  // Proxy, multisample, buffer and external targets all land here, as none of them is accepted for
  // sub-image updates.
  default:
    return GL_INVALID_OPERATION;
  }
  // A missing image or format is treated as not being depth, so only plain depth data is refused
  // for it.
  const PixelFormatDescriptor* stored = image ? image->format : nullptr;
  const FormatInfo* info = stored ? lookupFormatInfo(uint32_t(stored->formatId)) : nullptr;
  const bool depthImage = info && info->formatClass == FormatClassDepthComponent;
  // A depth image takes depth or depth-stencil data; any other image refuses plain depth data but
  // lets the combined kind through this test.
  if (depthImage ? !isDepthKind(formatKind) : formatKind == FormatClassDepthComponent)
    return GL_INVALID_OPERATION;
  return 0;
}

GLenum validateMultisampleTexImageArgs(GlContext* ctx, GLenum target, uint32_t targetIndex, int32_t samples,
                                       GLenum internalFormat, int32_t width, int32_t height, int32_t depth) {
  // A count of 0 samples is as invalid as a negative one, whereas sizes of 0 pass.
  if (width < 0 || height < 0 || depth < 0 || samples <= 0)
    return GL_INVALID_VALUE;
  if (pixel::isEsContext(ctx))
    if (uint32_t error = validateEsRenderbufferFormat(ctx, internalFormat))
      return GLenum(error);
  // A multisampled image has no client data, so the format is chosen from the internal format and
  // target alone.
  const PixelFormatDescriptor* format =
      choosePixelFormatForTarget(*ctx, targetIndex, internalFormat, FormatClassNone, TypeNone, false, nullptr);
  if (!format)
    return GL_INVALID_OPERATION;
  // The sample count is chosen on a local copy that is then dropped: only whether the format
  // supports a suitable count matters here.
  int32_t adjusted = samples;
  if (!chooseRenderbufferSampleCount(*ctx, target, *format, adjusted, 1))
    return GL_INVALID_OPERATION;
  return 0;
}

// The first failing check picks the code: a non-zero border together with an unknown format gives
// GL_INVALID_OPERATION, not GL_INVALID_ENUM. Negative sizes have to be rejected before the byte
// count, which treats sizes as unsigned.
GLenum validateCompressedTexImageArgs(GlContext* ctx, int32_t level, GLenum internalFormat, int32_t width,
                                      int32_t height, int32_t depth, int32_t border, int32_t imageSize) {
  if (level < 0 || uint32_t(level) >= ctx->info.limits.textureLevelCount)
    return GL_INVALID_VALUE;
  if (border != 0)
    return GL_INVALID_OPERATION;
  if (width < 0 || height < 0 || depth < 0)
    return GL_INVALID_VALUE;
  if (!compressedFormatEnabled(ctx, internalFormat))
    return GL_INVALID_ENUM;
  const PixelFormatDescriptor* descriptor =
      choosePixelFormat(*ctx, internalFormat, FormatClassNone, TypeNone, false, false, nullptr);
  if (!descriptor)
    return GL_INVALID_ENUM;
  // In 64 bits: a large array's size in 32 bits wraps to a small one an
  // application's imageSize could match, and the copy would read past the
  // data it was given. A size no GLsizei can state matches no imageSize.
  uint64_t bytes = 0;
  // bytes is read only after compressedImageBytes has succeeded. A negative imageSize such as -1
  // widens to a value far above INT32_MAX and so matches nothing; an image with a zero dimension
  // needs an imageSize of exactly 0.
  if (!compressedImageBytes(*descriptor, width, height, depth, bytes) || bytes > uint64_t(INT32_MAX) ||
      bytes != uint64_t(int64_t(imageSize)))
    return GL_INVALID_VALUE;
  return 0;
}

GLenum validateCompressedSubImageRegion(const TextureImage* image, int32_t x, int32_t y, int32_t z, int32_t width,
                                        int32_t height, int32_t depth) {
  const PixelFormatDescriptor* f = image ? image->format : nullptr;
  if (!f || !f->compressedFormat)
    return 0;
  // The same range is tested again in validateEncodedSubImageRegion, which relies on this branch
  // having checked such formats in full; the two must change together.
  if (f->surfaceFormat >= 512 && f->surfaceFormat <= 1023)
    return hardwareBlockRegionError(*f, *image, x, y, z, width, height, depth);
  // A region at the origin passes with any size here, for instance 3 x 3 texels of 4 x 4 blocks.
  // validateEncodedSubImageRegion adds the stricter test for callers that need whole blocks.
  if (x == 0 && y == 0)
    return 0;
  // Size minus one works as a divisibility mask for powers of two: with blocks of 4 the mask is 3,
  // and x = 6 leaves 6 & 3 = 2, off the grid.
  const uint32_t wMask = (f->blockWidth ? f->blockWidth : 1) - 1u;
  const uint32_t hMask = (f->blockHeight ? f->blockHeight : 1) - 1u;
  // Unlike hardwareBlockRegionError, this makes no exception at the image's edge: x = 8 with width
  // 2 in an image 10 wide is refused because 2 & 3 is not 0.
  if ((uint32_t(x) & wMask) || (uint32_t(width) & wMask) || (uint32_t(y) & hMask) || (uint32_t(height) & hMask))
    return regionMisplacementIsOperation(f->compressedFormat) ? GL_INVALID_OPERATION : GL_INVALID_VALUE;
  return 0;
}

GLenum validateEncodedSubImageRegion(const TextureImage* image, int32_t x, int32_t y, int32_t z, int32_t width,
                                     int32_t height, int32_t depth) {
  if (const GLenum error = validateCompressedSubImageRegion(image, x, y, z, width, height, depth))
    return error;
  const PixelFormatDescriptor* f = image ? image->format : nullptr;
  // Formats in this range have already passed both the size and origin tests in the call above, so
  // nothing is left to check.
  if (!f || !f->compressedFormat || (f->surfaceFormat >= 512 && f->surfaceFormat <= 1023))
    return 0;
  const int64_t bw = f->blockWidth ? f->blockWidth : 1;
  const int64_t bh = f->blockHeight ? f->blockHeight : 1;
  // This matters mainly for regions at the origin, which the rule above let through. With 4 x 4
  // blocks in a 10 x 10 image, 3 x 3 texels at 0, 0 fail since 0 + 3 is not 10, while the full 10
  // x 10 passes. The image pointer can be followed because f was read through it.
  if (x % bw || y % bh || !partialBlockFits(x, width, image->width, bw) ||
      !partialBlockFits(y, height, image->height, bh))
    return regionMisplacementIsOperation(f->compressedFormat) ? GL_INVALID_OPERATION : GL_INVALID_VALUE;
  return 0;
}

} // namespace qa
