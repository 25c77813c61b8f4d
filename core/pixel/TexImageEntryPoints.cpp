// The texture image entry points: glTexImage1D, glTexImage2D,
// glTexImage3D, glTexSubImage1D, glTexSubImage2D and glTexSubImage3D
// define and update images from client texels (their cores, shared with
// the calls that name their texture or unit, take the texture as an
// argument), glTexImage2DMultisample and glTexImage3DMultisample define
// multisample images, glCompressedTexImage2D and glCompressedTexSubImage2D
// from client blocks.
//
// The errors of the checks that have messages of their own are stored
// without the generic message, so that a debug log holds one message per
// refused call (those checks' failures without a message of their own post
// none); the errors of the checks without messages are recorded with the
// generic one.
#include "core/pixel/TexImageCompressed.h"
#include "core/pixel/TexImageDefinition.h"
#include "core/pixel/TexImageValidation.h"
#include "core/pixel/codecs/PalettedDecoder.h"
#include "core/pixel/detail/LevelTransfer.h"
#include "core/pixel/detail/TexImageChecks.h"
#include "core/pixel/detail/TexImageCores.h"

#include "core/context/CurrentContext.h"
#include "core/context/DebugOutput.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/NeighbourServices.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/pixel/PixelStore.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureTargets.h"
#include "core/resources/detail/EntryChecks.h"

#include <GL/glext.h>

namespace qa {
namespace {

using pixel::TexImageMessage;

/// The context of a texture image call, or null when the call must not
/// run (no live context, or inside glBegin/glEnd).
GlContext* enterTexImageCall() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::readyForStateChange(ctx))
    return nullptr;
  return ctx;
}

/// The target's index for the call kind, or -1 with its error recorded.
int32_t texImageTarget(GlContext* ctx, GLenum target, uint32_t kind) {
  return validateTextureTarget(ctx, target, kind, GL_INVALID_ENUM);
}

/// The level check of the image calls, with its message.
bool levelAccepted(GlContext* ctx, GLint level, uint32_t levels) {
  if (level >= 0 && uint32_t(level) < levels)
    return true;
  storeGlError(ctx, pixel::failWith(ctx, GL_INVALID_VALUE, TexImageMessage::LevelOutOfRange, int(level), int(levels)));
  return false;
}

/// Stores the error of a check that posted its own message; true when
/// there was none.
bool passedMessagedCheck(GlContext* ctx, GLenum error) {
  if (error)
    storeGlError(ctx, error);
  return error == 0;
}

/// Records the error of a check without messages; true when there was none.
bool passedCheck(GlContext* ctx, GLenum error) {
  if (error)
    recordGlError(ctx, error);
  return error == 0;
}

uint32_t faceOf(GLenum target) {
  if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
    return target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
  return 0;
}

TextureObject* boundTextureAt(const GlContext* ctx, uint32_t targetIndex) {
  return ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[targetIndex];
}

bool isProxyTargetIndex(uint32_t index) { return index >= TextureTargetProxy1D && index < kTextureTargetIndexCount; }

bool isOneDimensionalArrayIndex(uint32_t index) {
  return index == TextureTarget1DArray || index == TextureTargetProxy1DArray;
}

bool isCubeFaceTarget(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

/// An integer format naming one channel other than red stores it as red:
/// the swizzle reads it back where the application put it. 0 none, else
/// the channel (1 green, 2 blue).
uint32_t movedIntegerChannel(GLenum format) {
  return format == GL_GREEN_INTEGER ? 1 : format == GL_BLUE_INTEGER ? 2 : 0;
}

void swizzleMovedChannel(GlContext* ctx, TextureObject* texture, uint32_t channel) {
  texture->swizzle[0] = texture->swizzle[channel];
  texture->swizzle[channel] = GL_RED;
  texture->invalidateState(ctx, kInvalidateHardwareState);
}

/// The region of a sub-image call inside the image: offsets from -border
/// on, extents within the image and its border on the far side (a row of
/// a one-dimensional image, \p rowReach, one border's width further: the
/// load drops what falls outside the stored texels); along z the border
/// counts only for volumes (\p volume), layers have none.
bool regionInsideImage(const TextureImage& image, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                       int32_t depth, bool volume, bool rowReach = false) {
  const int64_t b = image.border;
  const int64_t bx = rowReach ? 2 * b : b;
  const int64_t bz = volume ? b : 0;
  return width >= 0 && height >= 0 && depth >= 0 && x >= -b && y >= -b && z >= -bz &&
         int64_t(x) + width <= image.width + bx && int64_t(y) + height <= image.height + b &&
         int64_t(z) + depth <= image.depth + bz;
}

/// \p dimensions "1D", "2D" or "3D".
void postNullSubImageMessage(GlContext* ctx, const char* dimensions) {
  if (ctx->debugOutput.debugOutputEnabled)
    postDebugMessage(ctx, 0, 2, 0, 1,
                     "glTexSubimage%s called with null pointer to pixel data and GL_PIXEL_UNPACK_BUFFER is not "
                     "bound - texture image update not possible.",
                     dimensions);
}

bool isCubeArrayIndex(uint32_t index) {
  return index == TextureTargetCubeMapArray || index == TextureTargetProxyCubeMapArray;
}

bool isTwoDimensionalArrayIndex(uint32_t index) {
  return index == TextureTarget2DArray || index == TextureTargetProxy2DArray;
}

bool isVolumeIndex(uint32_t index) { return index == TextureTarget3D || index == TextureTargetProxy3D; }

/// The shape rules of a layered image: a cube-map array holds whole cubes
/// of square faces, a 2D array at most the layer limit.
bool layeredShapeAccepted(const GlContext* ctx, uint32_t index, int32_t width, int32_t height, int32_t depth) {
  if (isCubeArrayIndex(index))
    return depth % 6 == 0 && width == height;
  if (isTwoDimensionalArrayIndex(index))
    return uint32_t(depth) <= ctx->info.limits.maxArrayTextureLayers;
  return true;
}

/// glTexImage2DMultisample and glTexImage3DMultisample after the target
/// check: a proxy answers arguments it cannot take with an empty image.
void texImageMultisampleCore(GlContext* ctx, uint32_t index, GLenum target, GLsizei samples, GLenum internalformat,
                             GLsizei width, GLsizei height, GLsizei depth, GLboolean fixedsamplelocations) {
  NameTableLock lock(ctx->textureTable);
  TextureObject* texture = boundTextureAt(ctx, index);
  if (const GLenum error =
          validateMultisampleTexImageArgs(ctx, target, index, samples, internalformat, width, height, depth)) {
    if (error != GL_INVALID_ENUM && isProxyTargetIndex(index) && texture)
      resetProxyImage(texture, *textureImage(texture, 0, 0));
    else
      recordGlError(ctx, error);
    return;
  }
  if (!texture)
    return;
  if (isTextureReferencedByHandle(ctx, texture->name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  texture->multisample = 1;
  texture->fixedSampleLocations = fixedsamplelocations ? 1 : 0;
  defineMultisampleTextureImage(ctx, texture, index, samples, internalformat, width, height, depth);
  flagTextureUsedAsDrawAttachment(ctx, texture->name);
}

/// Level \p level of face \p face of \p texture; null when the level was
/// never specified.
const TextureImage* definedImage(const TextureObject* texture, uint32_t face, GLint level) {
  if (!texture || face >= texture->faceCount)
    return nullptr;
  const TextureImage* image = textureImage(texture, face, uint32_t(level));
  return image && image->width > 0 ? image : nullptr;
}

bool inRange(GLenum format, GLenum first, GLenum last) { return format >= first && format <= last; }

bool isSrgbS3tcFormat(GLenum format) {
  return inRange(format, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT);
}
bool isRgtcFormat(GLenum format) { return inRange(format, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RG_RGTC2); }
bool isBptcFormat(GLenum format) {
  return inRange(format, GL_COMPRESSED_RGBA_BPTC_UNORM, GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT);
}
bool isEtcFormat(GLenum format) {
  return format == kGlEtc1Rgb8 || inRange(format, GL_COMPRESSED_R11_EAC, GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC);
}

/// Contexts whose version has the ETC2 formats in core refuse any border
/// of a compressed image as a value before the format is looked at.
bool bordersRefusedAsValue(const GlContext* ctx, GLint border) { return border != 0 && pixel::isEs3Context(ctx); }

/// An ETC region names a format the context must offer, whatever the
/// image it replaces texels of is stored in.
bool etcFormatOffered(const GlContext* ctx, GLenum format) {
  return !isEtcFormat(format) || compressedFormatEnabled(ctx, format);
}

/// RGTC and BPTC images take no border.
bool isBorderlessCompressedFormat(GLenum format) { return isRgtcFormat(format) || isBptcFormat(format); }

/// The formats a three-dimensional image holds only as layers of 2D
/// arrays and cube-map arrays.
bool isLayersOnlyCompressedFormat(GLenum format) {
  return isSrgbS3tcFormat(format) || isRgtcFormat(format) || isEtcFormat(format);
}

/// The targets of layers: 2D arrays (and their proxy) and cube-map arrays.
bool takesLayeredBlockImages(uint32_t index) {
  return index == TextureTarget2DArray || index == TextureTargetProxy2DArray || index == TextureTargetCubeMapArray;
}

bool isBlockFormatWithout1DForm(GLenum format) {
  return isSrgbS3tcFormat(format) || isRgtcFormat(format) || isBptcFormat(format);
}

/// The target rule of a three-dimensional compressed region: most block
/// formats update layers only; DXT1 updates a volume too where the
/// context's version has the ETC2 formats in core.
bool compressedSubImage3DTargetAccepted(const GlContext* ctx, GLenum format, uint32_t index) {
  const bool dxt1 = inRange(format, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT) ||
                    inRange(format, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT);
  if (dxt1)
    return pixel::isEs3Context(ctx) || isTwoDimensionalArrayIndex(index);
  const bool layersOnly = inRange(format, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT) ||
                          inRange(format, kGlCompressedRgbFxt1, kGlCompressedRgbaFxt1) ||
                          isLayersOnlyCompressedFormat(format);
  return !layersOnly || takesLayeredBlockImages(index);
}

/// The compressed pixel-store rules of a whole image: each skip where
/// both it and its block extent are set lies on the block grid
/// (GL_INVALID_OPERATION), and once the block is wholly described imageSize
/// is exactly the blocks the image covers (GL_INVALID_VALUE). The third
/// dimension counts only for a \p threeDimensional call.
GLenum compressedUnpackError(const PixelStoreState& unpack, int32_t width, int32_t height, int32_t depth,
                             bool threeDimensional, GLsizei imageSize) {
  const auto offGrid = [](int32_t skip, int32_t block) { return skip != 0 && block != 0 && skip % block != 0; };
  if (offGrid(unpack.skipPixels, unpack.compressedBlockWidth) ||
      offGrid(unpack.skipRows, unpack.compressedBlockHeight) ||
      (threeDimensional && offGrid(unpack.skipImages, unpack.compressedBlockDepth)))
    return GL_INVALID_OPERATION;
  const int64_t bw = unpack.compressedBlockWidth, bh = unpack.compressedBlockHeight;
  const int64_t bd = threeDimensional ? unpack.compressedBlockDepth : 1;
  if (unpack.compressedBlockSize == 0 || bw == 0 || bh == 0 || bd == 0 || width <= 0 || height <= 0 ||
      (threeDimensional && depth <= 0))
    return 0;
  const auto blocksOver = [](int64_t size, int64_t block) { return (size + block - 1) / block; };
  const int64_t slices = threeDimensional ? blocksOver(depth, bd) : 1;
  const int64_t blocks = blocksOver(width, bw) * blocksOver(height, bh) * slices;
  return blocks * unpack.compressedBlockSize == int64_t(imageSize) ? 0 : GL_INVALID_VALUE;
}

/// The region update of a compressed image after the call's own checks:
/// the format must be the image's, the region inside the image (its
/// border counted along z only for a \p volume) and on its block grid,
/// imageSize exactly the region's blocks.
void compressedSubImageUpdate(GlContext* ctx, TextureObject* texture, uint32_t face, const TextureImage* image,
                              int32_t x, int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth,
                              GLenum format, GLsizei imageSize, const void* data, bool volume) {
  if (!image || !image->format || !isCompressedPixelFormat(*image->format) || format != image->internalFormat) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!regionInsideImage(*image, x, y, z, width, height, depth, volume)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!passedCheck(ctx, validateCompressedSubImageRegion(image, x, y, z, width, height, depth)))
    return;
  // Partial blocks at the image's edges count whole: a region narrower
  // than a block still reads a whole block.
  uint64_t bytes = 0;
  if (!compressedImageBytes(*image->format, width, height, depth, bytes) || bytes != uint64_t(int64_t(imageSize))) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!passedCheck(ctx, pixel::checkCompressedPixelBufferRange(ctx, kPixelStoreUnpack, data, imageSize)))
    return;
  if (!data && !pixel::boundPixelBuffer(ctx, kPixelStoreUnpack))
    return;
  uploadTextureSubImage(ctx, texture, face, *image, x, y, z, width, height, depth, FormatClassNone, TypeNone, data);
}

} // namespace

void APIENTRY glTexImage2DMultisample(GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                                      GLsizei height, GLboolean fixedsamplelocations) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  uint32_t index = 0;
  if (target == GL_TEXTURE_2D_MULTISAMPLE)
    index = TextureTarget2DMultisample;
  else if (target == GL_PROXY_TEXTURE_2D_MULTISAMPLE)
    index = TextureTargetProxy2DMultisample;
  else {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  texImageMultisampleCore(ctx, index, target, samples, internalformat, width, height, 1, fixedsamplelocations);
}

void APIENTRY glTexImage3DMultisample(GLenum target, GLsizei samples, GLenum internalformat, GLsizei width,
                                      GLsizei height, GLsizei depth, GLboolean fixedsamplelocations) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  uint32_t index = 0;
  if (target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) {
    index = TextureTarget2DMultisampleArray;
    if (depth > 0 && uint32_t(depth) > ctx->info.limits.maxArrayTextureLayers) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
  } else if (target == GL_PROXY_TEXTURE_2D_MULTISAMPLE_ARRAY) {
    index = TextureTargetProxy2DMultisampleArray;
  } else {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  texImageMultisampleCore(ctx, index, target, samples, internalformat, width, height, depth, fixedsamplelocations);
}

namespace {

/// A texture image call's extent as the client gives it, border included.
struct ClientImageExtent {
  GLsizei width, height, depth;
  GLint border;
};

/// The checks every image definition ends with once its sizes passed (the
/// format and type pair of OpenGL ES, the internal format for the target,
/// the unpack buffer's range over the whole client image), then the
/// definition itself. Nothing is defined without a texture (a proxy
/// without one).
void storeCheckedImage(GlContext* ctx, TextureObject* texture, uint32_t index, uint32_t face, GLint level,
                       GLint internalformat, GLenum format, GLenum type, const ClientImageExtent& extent,
                       uint32_t formatKind, uint32_t typeKind, const void* pixels) {
  if (!passedMessagedCheck(ctx, validateInternalFormatForTarget(ctx, index, GLenum(internalformat), formatKind, true)))
    return;
  if (!passedCheck(ctx, pixel::checkPixelBufferRange(ctx, kPixelStoreUnpack, pixels, extent.width, extent.height,
                                                     extent.depth, formatKind, typeKind)))
    return;
  if (!texture)
    return;
  defineTextureImage(ctx, texture, index, face, uint32_t(level), GLenum(internalformat), extent.width, extent.height,
                     extent.depth, extent.border, formatKind, typeKind, pixels);
  if (const uint32_t channel = movedIntegerChannel(format))
    swizzleMovedChannel(ctx, texture, channel);
  flagTextureUsedAsDrawAttachment(ctx, texture->name);
}

} // namespace

namespace {

/// A sub-image call's region in the image's own axes.
struct SubImageRegion {
  int32_t x, y, z, width, height, depth;
};

/// What every sub-image call starts with, holding the texture table's
/// lock for the rest of the call: the level within \p levels, the image of
/// the face at that level, the format and type reduced to their kinds, the
/// region inside the image. image() is null when the call ends here (with
/// its error recorded, or without a texture to update).
class SubImagePrologue {
public:
  SubImagePrologue(GlContext* ctx, TextureObject* texture, uint32_t face, GLint level, uint32_t levels, GLenum format,
                   GLenum type, const SubImageRegion& region, bool volume, bool rowReach)
      : lock_(ctx->textureTable), formatKind_(format), typeKind_(type) {
    if (!levelAccepted(ctx, level, levels) || !texture || face >= texture->faceCount)
      return;
    const TextureImage& image = *textureImage(texture, face, uint32_t(level));
    if (!passedMessagedCheck(ctx, validateTexImageFormatType(ctx, formatKind_, typeKind_, PixelOpTexImage)))
      return;
    if (!regionInsideImage(image, region.x, region.y, region.z, region.width, region.height, region.depth, volume,
                           rowReach)) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
    image_ = &image;
  }
  SubImagePrologue(const SubImagePrologue&) = delete;
  SubImagePrologue& operator=(const SubImagePrologue&) = delete;

  const TextureImage* image() const { return image_; }
  /// The client format and type reduced to their kinds.
  uint32_t formatKind() const { return formatKind_; }
  uint32_t typeKind() const { return typeKind_; }

private:
  NameTableLock lock_;
  uint32_t formatKind_;
  uint32_t typeKind_;
  const TextureImage* image_ = nullptr;
};

/// The end every sub-image call shares once the image accepted the
/// region: the unpack buffer's range, then the upload, or nothing (and a
/// message) for a null pointer without a buffer. \p dimensions "1D", "2D"
/// or "3D".
void finishSubImage(GlContext* ctx, TextureObject* texture, uint32_t face, const SubImagePrologue& call,
                    const SubImageRegion& r, const void* pixels, const char* dimensions) {
  if (!passedCheck(ctx, pixel::checkPixelBufferRange(ctx, kPixelStoreUnpack, pixels, r.width, r.height, r.depth,
                                                     call.formatKind(), call.typeKind())))
    return;
  if (!pixels && !pixel::boundPixelBuffer(ctx, kPixelStoreUnpack)) {
    postNullSubImageMessage(ctx, dimensions);
    return;
  }
  uploadTextureSubImage(ctx, texture, face, *call.image(), r.x, r.y, r.z, r.width, r.height, r.depth,
                        call.formatKind(), call.typeKind(), pixels);
  flagTextureUsedAsDrawAttachment(ctx, texture->name);
}

/// OpenGL ES: whether level \p level of a width x height image stays
/// within the maximum texture size (an out-of-range level or a negative
/// size never does: the same error follows for them).
bool esLevelSizeAccepted(const GlContext* ctx, GLint level, GLsizei width, GLsizei height) {
  if (level < 0 || uint32_t(level) >= ctx->info.limits.textureLevelCount || level >= 31 || width < 0 || height < 0)
    return false;
  const int64_t limit = ctx->info.limits.maxTextureSize;
  return (int64_t(width) << level) <= limit && (int64_t(height) << level) <= limit;
}

bool cubeMapArraysOffered(const GlContext* ctx) {
  const uint8_t* enabled = ctx->info.extensions.enabled;
  return enabled[Ext_GL_ARB_texture_cube_map_array] || enabled[Ext_GL_EXT_texture_cube_map_array] ||
         enabled[Ext_GL_OES_texture_cube_map_array];
}

/// OpenGL ES: the target and size rules of glTexImage2D, each failure with
/// the one message that names the call's target and sizes.
bool esTexImage2DShapeAccepted(GlContext* ctx, GLenum target, GLint level, GLsizei width, GLsizei height,
                               GLint border) {
  GLenum error = 0;
  if (target == GL_TEXTURE_2D) {
    if (!esLevelSizeAccepted(ctx, level, width, height))
      error = GL_INVALID_VALUE;
  } else if (!isCubeFaceTarget(target)) {
    error = GL_INVALID_ENUM;
  } else if (width != height) {
    error = GL_INVALID_VALUE;
  }
  if (!error && (height < 0 || border != 0 || width < 0))
    error = GL_INVALID_VALUE;
  if (!error)
    return true;
  storeGlError(ctx, pixel::failWith(ctx, error, TexImageMessage::EsTargetSizes, int(target), int(width), int(height),
                                    int(border)));
  return false;
}

/// OpenGL ES: the argument rules of glTexImage3D; none has a message but
/// the two about zero arguments.
bool esTexImage3DArgumentsAccepted(GlContext* ctx, GLenum target, GLint internalformat, GLsizei width, GLsizei height,
                                   GLsizei depth, GLint border, GLenum format, GLenum type) {
  if (format == 0 || type == 0) {
    storeGlError(ctx, pixel::failWith(ctx, GL_INVALID_ENUM, TexImageMessage::EsFormatOrTypeZero, int(format),
                                      int(type)));
    return false;
  }
  if (internalformat == 0) {
    storeGlError(ctx, pixel::failWith(ctx, GL_INVALID_VALUE, TexImageMessage::EsInternalFormatNotPositive, 0));
    return false;
  }
  GLenum error = 0;
  if (!validateEsFormatTypeCombination(ctx, GLenum(internalformat), format, type, true))
    error = GL_INVALID_OPERATION;
  else if (target == GL_TEXTURE_2D_ARRAY)
    error = depth > 0 && uint32_t(depth) > ctx->info.limits.maxArrayTextureLayers ? GL_INVALID_VALUE : 0;
  else if (target == GL_TEXTURE_CUBE_MAP_ARRAY)
    error = !cubeMapArraysOffered(ctx) ? GL_INVALID_ENUM
            : width != height || depth % 6 != 0 ? GL_INVALID_VALUE
                                                : 0;
  else if (target != GL_TEXTURE_3D)
    error = GL_INVALID_ENUM;
  if (!error && border != 0)
    error = GL_INVALID_VALUE;
  return passedCheck(ctx, error);
}

/// OpenGL ES: the format, type and internal-format rules glTexImage2D
/// applies before it looks at its target, each with its message.
bool esTexImage2DArgumentsAccepted(GlContext* ctx, GLint internalformat, GLenum format, GLenum type) {
  if (format == 0 || type == 0) {
    storeGlError(ctx, pixel::failWith(ctx, GL_INVALID_ENUM, TexImageMessage::EsFormatOrTypeZero, int(format),
                                      int(type)));
    return false;
  }
  if (internalformat <= 0) {
    storeGlError(ctx, pixel::failWith(ctx, GL_INVALID_VALUE, TexImageMessage::EsInternalFormatNotPositive,
                                      int(internalformat)));
    return false;
  }
  const GLenum error = GLenum(internalformat) == kGlEtc1Rgb8 ? GL_INVALID_VALUE
                       : !validateEsFormatTypeCombination(ctx, GLenum(internalformat), format, type, true)
                           ? GL_INVALID_OPERATION
                           : 0;
  if (!error)
    return true;
  storeGlError(ctx, pixel::failWith(ctx, error, TexImageMessage::EsImageArguments, int(internalformat), int(format),
                                    int(type)));
  return false;
}

/// A size failure of an image definition: a proxy answers it with an
/// empty image, anything else (and a bad enum on a proxy) records it.
void refuseImageSize(GlContext* ctx, TextureObject* texture, uint32_t index, uint32_t face, GLint level,
                     GLenum error) {
  if (error != GL_INVALID_ENUM && isProxyTargetIndex(index) && texture)
    resetProxyImage(texture, *textureImage(texture, face, uint32_t(level)));
  else
    storeGlError(ctx, error);
}

/// A texture an image call must not redefine: one a bindless handle
/// refers to.
bool heldByHandle(GlContext* ctx, const TextureObject* texture) {
  if (!texture || !isTextureReferencedByHandle(ctx, texture->name))
    return false;
  recordGlError(ctx, GL_INVALID_OPERATION);
  return true;
}

} // namespace

bool pixel::texImage2DShapeAccepted(GlContext* ctx, GLenum target, GLint level, GLsizei width, GLsizei height,
                                    GLint border) {
  if (pixel::isEsContext(ctx))
    return esTexImage2DShapeAccepted(ctx, target, level, width, height, border);
  if ((isCubeFaceTarget(target) || target == GL_PROXY_TEXTURE_CUBE_MAP) && width != height) {
    storeGlError(ctx, pixel::failWith(ctx, GL_INVALID_VALUE, TexImageMessage::CubeFaceNotSquare, int(target),
                                      int(width), int(height)));
    return false;
  }
  return true;
}

void pixel::texImage1DCore(GlContext* ctx, TextureObject* texture, GLenum, uint32_t index, GLint level,
                           GLint internalformat, GLsizei width, GLint border, GLenum format, GLenum type,
                           const void* pixels) {
  if (heldByHandle(ctx, texture) || !levelAccepted(ctx, level, ctx->info.limits.textureLevelCount))
    return;
  NameTableLock lock(ctx->textureTable);
  uint32_t formatKind = format;
  uint32_t typeKind = type;
  if (const GLenum error = validateTexImageDimensions(ctx, GLenum(internalformat), width - 2 * border, 1, 1, border,
                                                      formatKind, typeKind)) {
    refuseImageSize(ctx, texture, index, 0, level, error);
    return;
  }
  storeCheckedImage(ctx, texture, index, 0, level, internalformat, format, type, {width, 1, 1, border}, formatKind,
                    typeKind, pixels);
}

void pixel::texSubImage1DCore(GlContext* ctx, TextureObject* texture, GLenum, uint32_t index, GLint level,
                              GLint xoffset, GLsizei width, GLenum format, GLenum type, const void* pixels) {
  const SubImageRegion region{xoffset, 0, 0, width, 1, 1};
  const SubImagePrologue call(ctx, texture, 0, level, ctx->info.limits.textureLevelCount, format, type, region, false,
                              true);
  if (!call.image() || !passedCheck(ctx, validateTexSubImageTarget(ctx, index, call.image(), call.formatKind())))
    return;
  finishSubImage(ctx, texture, 0, call, region, pixels, "1D");
}

void pixel::texImage2DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t index, GLint level,
                           GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format,
                           GLenum type, const void* pixels) {
  if (heldByHandle(ctx, texture) || !pixel::texImage2DShapeAccepted(ctx, target, level, width, height, border))
    return;
  // A 1D array's height argument is its layer count.
  int32_t depth = 1;
  if (isOneDimensionalArrayIndex(index)) {
    depth = height;
    height = 1;
  }
  if (!levelAccepted(ctx, level, ctx->info.limits.textureLevelCount))
    return;
  NameTableLock lock(ctx->textureTable);
  const uint32_t face = faceOf(target);
  uint32_t formatKind = format;
  uint32_t typeKind = type;
  const int32_t checkedHeight = isOneDimensionalArrayIndex(index) ? 1 : height - 2 * border;
  if (const GLenum error = validateTexImageDimensions(ctx, GLenum(internalformat), width - 2 * border, checkedHeight,
                                                      depth, border, formatKind, typeKind)) {
    refuseImageSize(ctx, texture, index, face, level, error);
    return;
  }
  storeCheckedImage(ctx, texture, index, face, level, internalformat, format, type, {width, height, depth, border},
                    formatKind, typeKind, pixels);
}

void pixel::texSubImage2DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t index, GLint level,
                              GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type,
                              const void* pixels) {
  if (pixel::isEsContext(ctx)) {
    if (target != GL_TEXTURE_2D && !isCubeFaceTarget(target)) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    if ((target == GL_TEXTURE_2D && !esLevelSizeAccepted(ctx, level, width, height)) || width < 0 || height < 0) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
  }
  // A 1D array's rows are its layers.
  SubImageRegion region{xoffset, yoffset, 0, width, height, 1};
  if (isOneDimensionalArrayIndex(index))
    region = {xoffset, 0, yoffset, width, 1, height};
  const uint32_t face = faceOf(target);
  const SubImagePrologue call(ctx, texture, face, level, ctx->info.limits.textureLevelCount, format, type, region,
                              false, false);
  const TextureImage* image = call.image();
  if (!image)
    return;
  if (pixel::isEsContext(ctx) && !validateEsFormatTypeCombination(ctx, image->internalFormat, format, type, true)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (image->format && isCompressedPixelFormat(*image->format) &&
      !passedCheck(ctx, validateEncodedSubImageRegion(image, region.x, region.y, 0, region.width, region.height, 1)))
    return;
  if (!passedCheck(ctx, validateTexSubImageTarget(ctx, index, image, call.formatKind())))
    return;
  finishSubImage(ctx, texture, face, call, region, pixels, "2D");
}

void pixel::texImage3DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t index, GLint level,
                           GLint internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border,
                           GLenum format, GLenum type, const void* pixels) {
  if (heldByHandle(ctx, texture))
    return;
  if (pixel::isEsContext(ctx) ? !esTexImage3DArgumentsAccepted(ctx, target, internalformat, width, height, depth,
                                                               border, format, type)
                              : !layeredShapeAccepted(ctx, index, width, height, depth)) {
    if (!pixel::isEsContext(ctx))
      recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!levelAccepted(ctx, level, ctx->info.limits.texture3DLevelCount))
    return;
  NameTableLock lock(ctx->textureTable);
  uint32_t formatKind = format;
  uint32_t typeKind = type;
  // Layers have no border; a volume's slices do.
  const int32_t checkedDepth = isVolumeIndex(index) ? depth - 2 * border : depth;
  if (const GLenum error =
          validateTexImageDimensions(ctx, GLenum(internalformat), width - 2 * border, height - 2 * border, checkedDepth,
                                     border, formatKind, typeKind)) {
    refuseImageSize(ctx, texture, index, 0, level, error);
    return;
  }
  storeCheckedImage(ctx, texture, index, 0, level, internalformat, format, type, {width, height, depth, border},
                    formatKind, typeKind, pixels);
}

void pixel::texSubImage3DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t index, GLint level,
                              GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height,
                              GLsizei depth, GLenum format, GLenum type, const void* pixels) {
  if (pixel::isEsContext(ctx)) {
    GLenum error = 0;
    if (target == GL_TEXTURE_2D_ARRAY)
      error = depth > 0 && uint32_t(depth) > ctx->info.limits.maxArrayTextureLayers ? GL_INVALID_VALUE : 0;
    else if (target == GL_TEXTURE_CUBE_MAP_ARRAY)
      error = cubeMapArraysOffered(ctx) ? 0 : GL_INVALID_ENUM;
    else if (target != GL_TEXTURE_3D)
      error = GL_INVALID_ENUM;
    if (!passedCheck(ctx, error))
      return;
  }
  const SubImageRegion region{xoffset, yoffset, zoffset, width, height, depth};
  const SubImagePrologue call(ctx, texture, 0, level, ctx->info.limits.texture3DLevelCount, format, type, region,
                              isVolumeIndex(index), false);
  const TextureImage* image = call.image();
  if (!image || !passedCheck(ctx, validateTexSubImageTarget(ctx, index, image, call.formatKind())))
    return;
  if (pixel::isEsContext(ctx) && !validateEsFormatTypeCombination(ctx, image->internalFormat, format, type, true)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (image->format && isCompressedPixelFormat(*image->format) &&
      !passedCheck(ctx, validateEncodedSubImageRegion(image, region.x, region.y, region.z, region.width,
                                                      region.height, region.depth)))
    return;
  finishSubImage(ctx, texture, 0, call, region, pixels, "3D");
}

void APIENTRY glTexImage1D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLint border,
                           GLenum format, GLenum type, const void* pixels) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t index = texImageTarget(ctx, target, TexFuncImage1D);
  if (index >= 0)
    pixel::texImage1DCore(ctx, boundTextureAt(ctx, uint32_t(index)), target, uint32_t(index), level, internalformat,
                          width, border, format, type, pixels);
}

void APIENTRY glTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLenum type,
                              const void* pixels) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t index = texImageTarget(ctx, target, TexFuncSubImage1D);
  if (index >= 0)
    pixel::texSubImage1DCore(ctx, boundTextureAt(ctx, uint32_t(index)), target, uint32_t(index), level, xoffset,
                             width, format, type, pixels);
}

void APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                           GLint border, GLenum format, GLenum type, const void* pixels) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  if (pixel::isEsContext(ctx) && !esTexImage2DArgumentsAccepted(ctx, internalformat, format, type))
    return;
  const int32_t index = texImageTarget(ctx, target, TexFuncImage2D);
  if (index >= 0)
    pixel::texImage2DCore(ctx, boundTextureAt(ctx, uint32_t(index)), target, uint32_t(index), level, internalformat,
                          width, height, border, format, type, pixels);
}

void APIENTRY glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                              GLenum format, GLenum type, const void* pixels) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t index = texImageTarget(ctx, target, TexFuncSubImage2D);
  if (index >= 0)
    pixel::texSubImage2DCore(ctx, boundTextureAt(ctx, uint32_t(index)), target, uint32_t(index), level, xoffset,
                             yoffset, width, height, format, type, pixels);
}

void APIENTRY glTexImage3D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                           GLsizei depth, GLint border, GLenum format, GLenum type, const void* pixels) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t index = texImageTarget(ctx, target, TexFuncImage3D);
  if (index >= 0)
    pixel::texImage3DCore(ctx, boundTextureAt(ctx, uint32_t(index)), target, uint32_t(index), level, internalformat,
                          width, height, depth, border, format, type, pixels);
}

void APIENTRY glTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width,
                              GLsizei height, GLsizei depth, GLenum format, GLenum type, const void* pixels) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t index = texImageTarget(ctx, target, TexFuncSubImage3D);
  if (index >= 0)
    pixel::texSubImage3DCore(ctx, boundTextureAt(ctx, uint32_t(index)), target, uint32_t(index), level, xoffset,
                             yoffset, zoffset, width, height, depth, format, type, pixels);
}

void pixel::compressedTexImage2DChecked(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t index,
                                        GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                        GLint border, GLsizei imageSize, const void* data) {
  if (texture && isTextureReferencedByHandle(ctx, texture->name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const uint32_t maxSize = ctx->info.limits.maxTextureSize;
  if ((width > 0 && uint32_t(width) > maxSize) || (height > 0 && uint32_t(height) > maxSize) || imageSize < 0 ||
      bordersRefusedAsValue(ctx, border)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  compressedTexImage2DCore(ctx, texture, target, index, level, internalformat, width, height, border, imageSize,
                           data);
}

void pixel::compressedTexImage2DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t index,
                                     GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border,
                                     GLsizei imageSize, const void* data) {
  if (!passedCheck(ctx, compressedUnpackError(ctx->pixelTransfer.unpack, width, height, 1, false, imageSize)))
    return;
  if ((isCubeFaceTarget(target) || target == GL_PROXY_TEXTURE_CUBE_MAP) && width != height) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // A 1D array's height argument is its layer count.
  int32_t depth = 1;
  if (isOneDimensionalArrayIndex(index)) {
    depth = height;
    height = 1;
  }
  if (pixel::getPaletteSize(internalformat)) {
    if (!ctx->info.extensions.enabled[Ext_GL_OES_compressed_paletted_texture]) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    if (texture)
      definePalettedTexImage(ctx, texture, index, faceOf(target), level, width, height, border, imageSize,
                             internalformat, data);
    return;
  }
  if (border != 0 && isBorderlessCompressedFormat(internalformat)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!passedCheck(ctx, validateCompressedTexImageArgs(ctx, level, internalformat, width - 2 * border,
                                                       height - 2 * border, depth, border, imageSize)))
    return;
  if (isEtcDecodedFormat(ctx, internalformat) && depth == 1) {
    if (texture)
      defineEtcDecodedImage(ctx, texture, index, faceOf(target), uint32_t(level), width, height, 1, border,
                            imageSize, internalformat, data);
    return;
  }
  if (!passedCheck(ctx, pixel::checkCompressedPixelBufferRange(ctx, kPixelStoreUnpack, data, imageSize)))
    return;
  if (!texture)
    return;
  NameTableLock lock(ctx->textureTable);
  defineTextureImage(ctx, texture, index, faceOf(target), uint32_t(level), internalformat, width, height, depth,
                     border, FormatClassNone, TypeNone, data);
}

void pixel::compressedTexImage3DChecked(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t index,
                                        GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                        GLsizei depth, GLint border, GLsizei imageSize, const void* data) {
  const uint32_t maxSize =
      isVolumeIndex(index) ? ctx->info.limits.max3DTextureSize : ctx->info.limits.maxTextureSize;
  const auto tooLarge = [maxSize](GLsizei size) { return size > 0 && uint32_t(size) > maxSize; };
  if (tooLarge(width) || tooLarge(height) || tooLarge(depth) || imageSize < 0 || bordersRefusedAsValue(ctx, border)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  compressedTexImage3DCore(ctx, texture, target, index, level, internalformat, width, height, depth, border,
                           imageSize, data);
}

void pixel::compressedTexImage3DCore(GlContext* ctx, TextureObject* texture, GLenum, uint32_t index, GLint level,
                                     GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth,
                                     GLint border, GLsizei imageSize, const void* data) {
  if (texture && isTextureReferencedByHandle(ctx, texture->name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!passedCheck(ctx, compressedUnpackError(ctx->pixelTransfer.unpack, width, height, depth, true, imageSize)))
    return;
  // The block formats without a volume layout store only layers.
  if (isLayersOnlyCompressedFormat(internalformat) && !takesLayeredBlockImages(index)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (border != 0 && (isLayersOnlyCompressedFormat(internalformat) || isBorderlessCompressedFormat(internalformat))) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!passedCheck(ctx, validateCompressedTexImageArgs(ctx, level, internalformat, width - 2 * border,
                                                       height - 2 * border, depth - 2 * border, border, imageSize)))
    return;
  if (isEtcDecodedFormat(ctx, internalformat)) {
    if (texture)
      defineEtcDecodedImage(ctx, texture, index, 0, uint32_t(level), width, height, depth, border, imageSize,
                            internalformat, data);
    return;
  }
  if (!passedCheck(ctx, pixel::checkCompressedPixelBufferRange(ctx, kPixelStoreUnpack, data, imageSize)))
    return;
  if (!texture)
    return;
  NameTableLock lock(ctx->textureTable);
  defineTextureImage(ctx, texture, index, 0, uint32_t(level), internalformat, width, height, depth, border,
                     FormatClassNone, TypeNone, data);
}

void pixel::compressedTexSubImage2DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t index,
                                        GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                                        GLenum format, GLsizei imageSize, const void* data) {
  if (xoffset < 0 || yoffset < 0 || width < 0 || height < 0 || imageSize < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // A 1D array's rows are its layers.
  int32_t zoffset = 0, depth = 1;
  if (isOneDimensionalArrayIndex(index)) {
    zoffset = yoffset;
    depth = height;
    yoffset = 0;
    height = 1;
  }
  if (!levelAccepted(ctx, level, ctx->info.limits.textureLevelCount))
    return;
  NameTableLock lock(ctx->textureTable);
  if (!etcFormatOffered(ctx, format)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const TextureImage* image = definedImage(texture, faceOf(target), level);
  if (isEtcDecodedFormat(ctx, format) && depth == 1) {
    updateEtcDecodedImage(ctx, texture, faceOf(target), image, xoffset, yoffset, 0, width, height, 1, imageSize,
                          format, data);
    return;
  }
  compressedSubImageUpdate(ctx, texture, faceOf(target), image, xoffset, yoffset, zoffset, width, height, depth,
                           format, imageSize, data, false);
}

void pixel::compressedTexSubImage3DCore(GlContext* ctx, TextureObject* texture, uint32_t index, GLint level,
                                        GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height,
                                        GLsizei depth, GLenum format, GLsizei imageSize, const void* data) {
  if (!compressedSubImage3DTargetAccepted(ctx, format, index)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!levelAccepted(ctx, level, ctx->info.limits.texture3DLevelCount))
    return;
  NameTableLock lock(ctx->textureTable);
  if (!etcFormatOffered(ctx, format)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  const TextureImage* image = definedImage(texture, 0, level);
  if (isEtcDecodedFormat(ctx, format)) {
    if (xoffset < 0 || yoffset < 0 || zoffset < 0 || width < 0 || height < 0 || depth < 0 || imageSize < 0) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
    updateEtcDecodedImage(ctx, texture, 0, image, xoffset, yoffset, zoffset, width, height, depth, imageSize, format,
                          data);
    return;
  }
  compressedSubImageUpdate(ctx, texture, 0, image, xoffset, yoffset, zoffset, width, height, depth, format,
                           imageSize, data, isVolumeIndex(index));
}

void APIENTRY glCompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                     GLint border, GLsizei imageSize, const void* data) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t index = texImageTarget(ctx, target, TexFuncCompressedImage2D);
  if (index >= 0)
    pixel::compressedTexImage2DChecked(ctx, boundTextureAt(ctx, uint32_t(index)), target, uint32_t(index), level,
                                       internalformat, width, height, border, imageSize, data);
}

void APIENTRY glCompressedTexImage3D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                                     GLsizei depth, GLint border, GLsizei imageSize, const void* data) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t index = texImageTarget(ctx, target, TexFuncCompressedImage3D);
  if (index >= 0)
    pixel::compressedTexImage3DChecked(ctx, boundTextureAt(ctx, uint32_t(index)), target, uint32_t(index), level,
                                       internalformat, width, height, depth, border, imageSize, data);
}

void APIENTRY glCompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                        GLsizei height, GLenum format, GLsizei imageSize, const void* data) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t index = texImageTarget(ctx, target, TexFuncCompressedSubImage2D);
  if (index >= 0)
    pixel::compressedTexSubImage2DCore(ctx, boundTextureAt(ctx, uint32_t(index)), target, uint32_t(index), level,
                                       xoffset, yoffset, width, height, format, imageSize, data);
}

void APIENTRY glCompressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                        GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize,
                                        const void* data) {
  GlContext* ctx = enterTexImageCall();
  if (!ctx)
    return;
  const int32_t index = texImageTarget(ctx, target, TexFuncCompressedSubImage3D);
  if (index >= 0)
    pixel::compressedTexSubImage3DCore(ctx, boundTextureAt(ctx, uint32_t(index)), uint32_t(index), level, xoffset,
                                       yoffset, zoffset, width, height, depth, format, imageSize, data);
}

void APIENTRY glCompressedTexImage1D(GLenum target, GLint, GLenum, GLsizei, GLint, GLsizei, const void*) {
  GlContext* ctx = getCurrentGlContext();
  if (ctx && texImageTarget(ctx, target, TexFuncCompressedImage1D) >= 0)
    pixel::compressedTexImage1DRefusal(ctx);
}

void APIENTRY glCompressedTexSubImage1D(GLenum target, GLint, GLint, GLsizei, GLenum format, GLsizei, const void*) {
  GlContext* ctx = getCurrentGlContext();
  if (ctx && texImageTarget(ctx, target, TexFuncCompressedSubImage1D) >= 0)
    pixel::compressedTexSubImage1DRefusal(ctx, format);
}

void pixel::compressedTexImage1DRefusal(GlContext* ctx) { recordGlError(ctx, GL_INVALID_ENUM); }

void pixel::compressedTexSubImage1DRefusal(GlContext* ctx, GLenum format) {
  // No 1D image has a compressed format a region could match; the block
  // formats that have no 1D form at all are named as such.
  recordGlError(ctx, isBlockFormatWithout1DForm(format) ? GL_INVALID_ENUM : GL_INVALID_OPERATION);
}

} // namespace qa
