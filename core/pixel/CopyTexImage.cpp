// Framebuffer copies into textures: glCopyTexImage1D, glCopyTexImage2D,
// glCopyTexSubImage1D, glCopyTexSubImage2D and glCopyTexSubImage3D (one
// layer of a volume or an array).
//
// A colour copy into a level the GPU holds is drawn by one region blit
// (CopyTexImageByBlit.h). A colour copy into a level that stores the
// source's own bytes moves the mapped source rows straight into the mapped
// level (rows in GL order, whichever way the surface stores them): a tiled
// side walked in its memory order against a linear one, two tiled sides
// tile for tile where the rectangle lies alike in both, and through a
// buffer of a band of rows where it does not. Every other copy reads the clipped rectangle of
// the read framebuffer in the source surface's own layout into staging
// memory and loads it into the texture level through the client-memory
// upload path, so the texels arrive converted exactly as an upload of the
// same bytes would convert them. A multisampled colour buffer is resolved on the GPU
// before either reads it: the window's shared multisample buffer into the
// colour buffer, a multisampled colour buffer itself into a temporary
// single-sampled surface (CopyTexResolve.h).

#include "core/context/ContextFlush.h"
#include "core/context/DriverMutexes.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/pixel/CopyTexResolve.h"
#include "core/pixel/LevelSurfaceMoves.h"
#include "core/pixel/ReadPixels.h"
#include "core/pixel/RowCopy.h"
#include "core/pixel/TexImageDefinition.h"
#include "core/pixel/TexImageLoad.h"
#include "core/pixel/TexImageValidation.h"
#include "core/pixel/detail/LevelTransfer.h"
#include "core/pixel/detail/TexImageChecks.h"
#include "core/pixel/detail/TexImageCores.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/CopyTexImageByBlit.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/TextureClear.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureTargets.h"
#include "core/resources/detail/EntryChecks.h"
#include "hw/GpuContextState.h"

#include <cstring>
#include <memory>
#include <new>

namespace qa {
namespace {

/// The compatibility-profile enums the core header does not name.
constexpr GLenum kGlLuminance = 0x1909;
constexpr GLenum kGlLuminanceAlpha = 0x190A;

/// The window-system framebuffer's multisample colour buffer.
constexpr int32_t kCopyMultisampleSlot = 14;

/// Marks a copy's destination for the call's duration, whichever way it
/// ends.
class CopyInProgress {
public:
  explicit CopyInProgress(TextureObject* texture) : texture_(texture) {
    if (texture_)
      texture_->copyInProgress = 1;
  }
  ~CopyInProgress() {
    if (texture_)
      texture_->copyInProgress = 0;
  }
  CopyInProgress(const CopyInProgress&) = delete;
  CopyInProgress& operator=(const CopyInProgress&) = delete;

private:
  TextureObject* texture_;
};

/// The pixel-store record a staged copy is laid out by, active while the
/// load runs.
class StagedRecordHold {
public:
  StagedRecordHold(GlContext* ctx, const PixelStoreState* record) : ctx_(ctx) {
    ctx->pixelTransfer.activePixelStore = record;
  }
  ~StagedRecordHold() { ctx_->pixelTransfer.activePixelStore = nullptr; }
  StagedRecordHold(const StagedRecordHold&) = delete;
  StagedRecordHold& operator=(const StagedRecordHold&) = delete;

private:
  GlContext* ctx_;
};

GlContext* enterCopyCall() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::readyForStateChange(ctx))
    return nullptr;
  return ctx;
}

TextureObject* boundCopyTexture(const GlContext* ctx, uint32_t targetIndex) {
  return ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[targetIndex];
}

uint32_t copyFaceOf(GLenum target) {
  if (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)
    return target - GL_TEXTURE_CUBE_MAP_POSITIVE_X;
  return 0;
}

bool isWindowSystemRead(const GlContext* ctx) { return ctx->readFramebuffer->name == 0; }

/// The read framebuffer as every copy needs it: up to date, complete, and
/// single-sampled when it is a framebuffer object.
bool readFramebufferCopyable(GlContext* ctx) {
  if (!readFramebufferUsable(ctx))
    return false;
  if (!isWindowSystemRead(ctx) && ctx->readFramebuffer->state.samples != 1) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

bool isDepthFormat(GLenum internalFormat) {
  return internalFormat == GL_DEPTH_COMPONENT || internalFormat == GL_DEPTH_COMPONENT16 ||
         internalFormat == GL_DEPTH_COMPONENT24 || internalFormat == GL_DEPTH_COMPONENT32 ||
         internalFormat == GL_DEPTH_COMPONENT32F;
}

/// Stencil-only images exist where a stencil8 setting offers them.
bool stencilTexturesOffered() {
  return settings().OGL_support_GL_ARB_texture_stencil8 || settings().OGL_support_GL_OES_texture_stencil8;
}

bool isDepthStencilFormat(GLenum internalFormat) {
  return internalFormat == GL_DEPTH_STENCIL || internalFormat == GL_DEPTH24_STENCIL8 ||
         internalFormat == GL_DEPTH32F_STENCIL8;
}

/// The client enums of the reduced format and type codes: the first of
/// the enums that reduce to each.
struct CopyClientEnum {
  GLenum value;
  uint32_t kind;
};
constexpr CopyClientEnum kCopyClientFormats[] = {
#define CLIENT_FORMAT(GlFormat, Kind, Components) {GlFormat, Kind},
#include "core/resources/ClientFormatKinds.def"
};
constexpr CopyClientEnum kCopyClientTypes[] = {
#define CLIENT_TYPE(GlType, Kind, Components, Rule) {GlType, Kind},
#include "core/resources/ClientFormatKinds.def"
};

template <size_t N>
GLenum clientEnumOf(const CopyClientEnum (&rows)[N], uint32_t kind) {
  for (const CopyClientEnum& row : rows)
    if (row.kind == kind)
      return row.value;
  return GL_NONE;
}

/// The source's texels read as client data of its layout's format and
/// type, checked as a copy's transfer: the GL error, or 0 (also for a
/// layout no client pair describes).
GLenum checkCopySourcePair(GlContext* ctx, const FormatInfo& layout) {
  uint32_t format = clientEnumOf(kCopyClientFormats, layout.formatClass);
  uint32_t type = clientEnumOf(kCopyClientTypes, layout.typeCode);
  if (format == GL_NONE || type == GL_NONE)
    return 0;
  return validateTexImageFormatType(ctx, format, type, PixelOpCopyTexSubImage);
}

/// The read surface for the source class, its slot, its layout and the
/// layout's client description; null surface when the class has none.
struct CopySource {
  RenderSurface* surface = nullptr;
  int32_t slot = -1;
  const FormatInfo* layout = nullptr;
  FormatId layoutId = kNoFormatId;
};

CopySource copySourceFor(const GlContext* ctx, uint32_t sourceClass) {
  CopySource source;
  source.surface = readSurfaceFor(ctx, ctx->readFramebuffer, sourceClass, source.slot);
  if (source.surface) {
    source.layoutId = surfaceFormatId(source.surface);
    source.layout = lookupFormatInfo(uint32_t(source.layoutId));
    if (!source.layout)
      source.surface = nullptr;
  }
  return source;
}

/// The class of the surface a destination of \p format reads from.
uint32_t sourceClassOf(const PixelFormatDescriptor* format) {
  if (format && format->depthBits)
    return FormatClassDepthComponent;
  if (format && format->stencilBits)
    return FormatClassStencilIndex;
  return FormatClassRgba;
}

/// A depth or depth-stencil image takes the read framebuffer's depth on
/// every target that holds such images (1D and 2D, their arrays,
/// rectangles, cube-map faces and cube-map array layers): its format was
/// accepted for the target when it was defined. OpenGL ES copies depth
/// into 2D images only.
bool depthCopyTargetAccepted(const GlContext* ctx, uint32_t targetIndex) {
  return !ctx->version.gles || targetIndex == TextureTarget2D;
}

bool isIntegerDescriptor(const PixelFormatDescriptor* format) {
  return format->componentType == GL_INT || format->componentType == GL_UNSIGNED_INT;
}

/// The rectangle of the read framebuffer at (x, y) clipped; false when
/// nothing is left.
bool clipCopyRect(const GlContext* ctx, int32_t x, int32_t y, int32_t width, int32_t height, ReadRect& clipped) {
  const ReadRect in{x, y, int32_t(int64_t(x) + width), int32_t(int64_t(y) + height)};
  return width > 0 && height > 0 && clipReadRectToFramebuffer(ctx->readFramebuffer->state, in, clipped) != 2;
}

bool hasStencilBuffer(const GlContext* ctx) { return ctx->readFramebuffer->state.slots[kStencilSlot] != nullptr; }

/// The client layout a CPU copy stages its texels in: a depth or stencil
/// destination reads the framebuffer's depth and stencil as client data
/// of those kinds (a depth-stencil image both at once, packed, when the
/// framebuffer has stencil), a colour destination the surface's own
/// layout.
const FormatInfo* stagingLayoutFor(const GlContext* ctx, const TextureImage& image, const CopySource& source,
                                   FormatId& id) {
  const PixelFormatDescriptor* format = image.format;
  id = source.layoutId;
  if (format && format->depthBits && format->stencilBits && hasStencilBuffer(ctx))
    id = clientLayoutId(FormatClassDepthStencil,
                        format->depthBits >= 32 ? TypeFloat32UnsignedInt248Rev : TypeUnsignedInt248);
  else if (format && format->depthBits)
    id = clientLayoutId(FormatClassDepthComponent, TypeFloat);
  else if (format && format->stencilBits)
    id = clientLayoutId(FormatClassStencilIndex, TypeUnsignedByte);
  return id == kNoFormatId ? nullptr : lookupFormatInfo(uint32_t(id));
}

GpuContextState* copyGpuOf(GlContext* ctx) {
  if (!ctx->commandBuffer)
    return nullptr;
  return std::launder(reinterpret_cast<GpuContextState*>(ctx->hardwareContextRegion));
}

/// Before a copy reads its source: a storage-backed source rendered to
/// since its last resolve (every one under "OGL_forceResolve") has its
/// storage brought up to date now, except the window's multisample
/// buffer, which the read resolves itself. True when it ran.
bool resolveCopySource(GlContext* ctx, RenderSurface* source) {
  if (!source->storage || source == ctx->readFramebuffer->state.slots[kCopyMultisampleSlot])
    return false;
  if (settings().OGL_forceResolve == 0 && !source->renderPending)
    return false;
  source->storage->syncForSampling(ctx);
  source->renderPending = 0;
  return true;
}

/// A window whose colour buffers share one multisample buffer draws into
/// that buffer: before the blit reads the colour buffer, the rendering
/// there is resolved into it. True when it was (GPU work a CPU read must
/// wait for).
bool resolveWindowMultisampleForBlit(GlContext* ctx, const CopySource& source) {
  if (!isWindowSystemRead(ctx) || settings().OGL_enableNonSharedMSAADefaultFbo == 1 || source.slot < 0 ||
      source.slot >= int32_t(kFramebufferSlotCount))
    return false;
  return resolveDefaultMultisampleForRead(ctx, ctx->readFramebuffer->state, 1u << uint32_t(source.slot)) != 0;
}

/// A signed-integer read surface copied into an unsigned-integer level:
/// the level does not take the source's bytes as they are, a negative
/// channel is written as 0.
bool signedIntoUnsigned(const CopySource& source, const TextureImage& image) {
  const PixelFormatDescriptor* from = source.surface->format;
  return from && image.format && from->componentType == GL_INT && image.format->componentType == GL_UNSIGNED_INT;
}

/// Writes each negative one of the signed components of \p bytes bytes
/// (1, 2 or 4) filling \p size bytes at \p data as 0.
void zeroNegativeComponents(uint8_t* data, size_t size, uint32_t bytes) {
  for (size_t at = 0; bytes && at + bytes <= size; at += bytes) {
    int32_t value = 0;
    if (bytes == 1)
      value = int8_t(data[at]);
    else if (bytes == 2)
      value = int16_t(uint16_t(data[at] | data[at + 1] << 8));
    else if (bytes == 4)
      std::memcpy(&value, data + at, 4);
    if (value < 0)
      std::memset(data + at, 0, bytes);
  }
}

/// Loads staged rows of \p layout into the region of the level.
void loadStagedRegion(GlContext* ctx, TextureObject* texture, uint32_t face, const TextureImage& image,
                      int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t width, int32_t height,
                      bool rowsAreLayers, const FormatInfo& layout, const uint8_t* texels) {
  PixelStoreState tight{};
  tight.alignment = 1;
  StagedRecordHold hold(ctx, &tight);
  loadTextureSubImage(ctx, texture, face, uint32_t(image.level), xoffset, yoffset, zoffset, width,
                      rowsAreLayers ? 1 : height, rowsAreLayers ? height : 1, layout.formatClass, layout.typeCode,
                      texels, true);
}

/// Where the rows of a one-pass copy land: the region of the mapped level.
struct LevelRowTarget {
  const pixel::LevelRegion* region;
};

void writeCopiedRows(void* target, int32_t firstRow, int32_t count, uint8_t* texels, int64_t pitch) {
  const pixel::LevelRegion& region = *static_cast<LevelRowTarget*>(target)->region;
  copySurfaceRows(region.base, region.pitch, region.tiling, region.firstRow + firstRow, count, region.byteX,
                  region.texelBytes * region.width, texels, pitch, true);
}

/// The source rows read verbatim into the level's CPU mapping, unlocked
/// again before this returns. False when the level has no such region or
/// the read fails.
bool copyRowsIntoMappedLevel(GlContext* ctx, TextureObject* texture, const TextureImage& image, const ReadRect& rect,
                             int32_t xoffset, int32_t yoffset, int32_t zoffset, const CopySource& source) {
  pixel::LevelMapping level(ctx, texture, image, true);
  pixel::LevelRegion region{};
  const int32_t width = rect.x1 - rect.x0;
  const int32_t height = rect.y1 - rect.y0;
  if (!level.region(uint32_t(zoffset), xoffset, yoffset, width, height, region))
    return false;
  LevelRowTarget target{&region};
  const SurfacePlace into{region.base, region.pitch, region.tiling, region.firstRow, region.byteX};
  return readFramebufferRowsVerbatim(ctx, rect.x0, rect.y0, width, height, source.layoutId, &into, writeCopiedRows,
                                     &target);
}

/// The copy in one pass where the level stores the colour source's own
/// bytes: each mapped source row into the mapped level (a window-system
/// buffer's rows walked from its last memory row, so they arrive in GL
/// order), straight where copyBetweenSurfaces takes the pair, else through
/// a band of rows. False, nothing written, where it does not apply
/// (a bordered level, rows that are layers, a level the source is an
/// image of, a level of encoded blocks or another texel, the texel dump
/// on) or a side cannot be mapped: the staged copy then runs.
bool copyRegionInOnePass(GlContext* ctx, TextureObject* texture, uint32_t face, const TextureImage& image,
                         const ReadRect& rect, int32_t xoffset, int32_t yoffset, int32_t zoffset, bool rowsAreLayers,
                         const CopySource& source) {
  const int32_t levelFormat = pixel::levelFormatId(image);
  const FormatInfo* levelInfo = levelFormat >= 0 ? lookupFormatInfo(uint32_t(levelFormat)) : nullptr;
  const bool ownImage = source.surface->textureLink && source.surface->textureLink->textureName == texture->name;
  if (rowsAreLayers || image.border != 0 || ownImage || settings().OGL_texDataDumpCount > 0 || !levelInfo ||
      signedIntoUnsigned(source, image) ||
      pixel::isCpuBlockCodecFormat(levelFormat) || !pixel::layoutsShareBytes(int32_t(source.layoutId), levelFormat) ||
      levelInfo->bytesPerPixel != source.layout->bytesPerPixel)
    return false;
  if (!ensureTextureLevelStorage(ctx, texture, face, uint32_t(image.level)))
    return false;
  // The rows go into the level's memory past its tracking: what the image
  // only recorded is drawn first, or it would later be drawn over them
  // (drawn, not dropped, even for a whole image: a failed read falls back
  // to the staged copy, which must find the image as it reads).
  const bool tracked = !pixel::levelInSystemCopy(image);
  const uint32_t written = texture->targetIndex == TextureTargetCubeMap ? face : uint32_t(zoffset);
  if (tracked)
    settleTrackedColourImage(ctx, *texture, uint32_t(image.level), written);
  const bool copied = copyRowsIntoMappedLevel(ctx, texture, image, rect, xoffset, yoffset, zoffset, source);
  if (copied && tracked)
    noteTrackedColourImageWritten(ctx, *texture, uint32_t(image.level), written);
  return copied;
}

/// Draws the clipped rectangle at (xoffset, yoffset, zoffset) of the level
/// on the GPU where it can, else reads it into staging memory (in the
/// staging layout) and loads it there. With \p rowsAreLayers each row goes
/// into a layer of its own from \p zoffset on (a 1D array).
void copyRegionIntoImage(GlContext* ctx, TextureObject* texture, uint32_t face, const TextureImage& image,
                         const ReadRect& rect, int32_t xoffset, int32_t yoffset, int32_t zoffset, bool rowsAreLayers,
                         const CopySource& source) {
  const int32_t width = rect.x1 - rect.x0;
  const int32_t height = rect.y1 - rect.y0;
  bool resolved = resolveCopySource(ctx, source.surface);
  settleMipmapsBeforeUpdate(ctx, texture, face, image);
  const bool colourSource = sourceClassOf(image.format) == FormatClassRgba;
  if (colourSource && resolveWindowMultisampleForBlit(ctx, source))
    resolved = true;
  if (!rowsAreLayers && colourSource && source.layout->formatClass != FormatClassAlpha &&
      copyTexImageByBlit(ctx, texture, face, uint32_t(image.level), rect.x0, rect.y0, width, height, xoffset, yoffset,
                         zoffset, source.surface))
    return;
  // Depth and stencil are drawn part by part; the CPU copy carries both
  // together when either cannot be.
  if (!rowsAreLayers && !colourSource) {
    const bool depthDestination = image.format->depthBits != 0;
    int32_t stencilSlot = -1;
    RenderSurface* stencilSurface =
        image.format->stencilBits ? readSurfaceFor(ctx, ctx->readFramebuffer, FormatClassStencilIndex, stencilSlot)
                                  : nullptr;
    if (copyDepthStencilTexImageByBlit(ctx, texture, face, uint32_t(image.level), rect.x0, rect.y0, width, height,
                                       xoffset, yoffset, zoffset, depthDestination ? source.surface : nullptr,
                                       stencilSurface))
      return;
  }
  // Samples are never read one at a time: the GPU resolves the rectangle
  // first, and a copy it cannot resolve ends without texels, as one whose
  // surface cannot be mapped does.
  if (colourSource && isMultisampledCopySource(source.surface)) {
    ResolvedCopyRegion region;
    if (resolveCopyRegion(ctx, source.surface, rect, region))
      loadStagedRegion(ctx, texture, face, image, xoffset, yoffset, zoffset, width, height, rowsAreLayers,
                       *lookupFormatInfo(uint32_t(region.layout)), region.texels.data());
    return;
  }
  FormatId stagingId = kNoFormatId;
  const FormatInfo* staging = stagingLayoutFor(ctx, image, source, stagingId);
  if (!staging)
    return;
  // The resolve is GPU work the CPU read must wait for.
  if (resolved)
    if (GpuContextState* gpu = copyGpuOf(ctx))
      submitContextBatch(*gpu, FlushBindings{}, kFlushInternal);
  if (colourSource && copyRegionInOnePass(ctx, texture, face, image, rect, xoffset, yoffset, zoffset, rowsAreLayers,
                                          source))
    return;
  const int32_t bytesPerPixel = int32_t(staging->bytesPerPixel);
  // The read fills every texel of the clipped rectangle or reports that it
  // could not: the staging is never loaded with bytes the read left alone.
  std::unique_ptr<uint8_t[]> staged(new (std::nothrow) uint8_t[size_t(width) * size_t(height) * size_t(bytesPerPixel)]);
  if (!staged) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  pixel::PixelConvImage client{};
  client.format = int16_t(stagingId);
  client.width = width;
  client.height = height;
  client.pixelStride = bytesPerPixel;
  client.rowStride = width * bytesPerPixel;
  client.data = staged.get();
  if (!readFramebufferRegion(ctx, client, rect.x0, rect.y0))
    return;
  if (colourSource && signedIntoUnsigned(source, image))
    zeroNegativeComponents(staged.get(), size_t(width) * size_t(height) * size_t(bytesPerPixel),
                           source.surface->format->redBits / 8u);
  loadStagedRegion(ctx, texture, face, image, xoffset, yoffset, zoffset, width, height, rowsAreLayers, *staging,
                   staged.get());
}

/// The copy core: the region into the image, then a draw framebuffer
/// showing the texture is checked again.
void copyFramebufferToTextureImage(GlContext* ctx, TextureObject* texture, uint32_t face, const TextureImage& image,
                                   const ReadRect& rect, int32_t xoffset, int32_t yoffset, int32_t zoffset,
                                   bool rowsAreLayers, const CopySource& source) {
  copyRegionIntoImage(ctx, texture, face, image, rect, xoffset, yoffset, zoffset, rowsAreLayers, source);
  flagTextureUsedAsDrawAttachment(ctx, texture->name);
}

/// The texels (0, 0, 0, 1) over the region of a level: what a copy
/// defines where its rectangle lies beyond the framebuffer. The GPU draws
/// them into a level it holds; a level kept in system memory is written
/// there.
void clearTextureRegion(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, int32_t x, int32_t y,
                        int32_t width, int32_t height) {
  if (width <= 0 || height <= 0)
    return;
  static constexpr float kOpaqueBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // A cube map's faces are the layers of the clear.
  clearTextureImageCommon(ctx, texture, level, x, y, int32_t(face), width, height, 1, FormatClassRgba, TypeFloat,
                          kOpaqueBlack);
}

/// Defines the destination of glCopyTexImage1D/2D without texels,
/// keeping an error recorded before the call as the current one. False
/// when the definition failed.
bool defineCopyDestination(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, uint32_t face,
                           uint32_t level, GLenum internalFormat, int32_t width, int32_t height, int32_t border,
                           const FormatInfo& client, GLenum checkFormat, GLenum checkType) {
  const GLenum earlier = takeGlError(ctx);
  // A 1D array's height is its layer count; a 1D image has one row.
  int32_t rows = height, layers = 1, checkedRows = height - 2 * border;
  if (targetIndex == TextureTarget1D || targetIndex == TextureTarget1DArray) {
    layers = targetIndex == TextureTarget1D ? 1 : height;
    rows = checkedRows = 1;
  }
  uint32_t formatKind = checkFormat;
  uint32_t typeKind = checkType;
  GLenum error = validateTexImageDimensions(ctx, internalFormat, width - 2 * border, checkedRows, layers, border,
                                            formatKind, typeKind);
  if (!error)
    error = validateInternalFormatForTarget(ctx, targetIndex, internalFormat, client.formatClass, true);
  if (error)
    storeGlError(ctx, error);
  else
    defineTextureImage(ctx, texture, targetIndex, face, level, internalFormat, width, rows, layers, border,
                       client.formatClass, client.typeCode, nullptr);
  const GLenum definition = takeGlError(ctx);
  if (earlier || definition)
    storeGlError(ctx, earlier ? earlier : definition);
  return definition == 0;
}

bool colourSourceIsAlphaOnly(const CopySource& source) { return source.layout->formatClass == FormatClassAlpha; }

bool takesColourFromAlpha(GLenum internalFormat) {
  return internalFormat == GL_RGB || internalFormat == GL_RGBA || internalFormat == kGlLuminance ||
         internalFormat == kGlLuminanceAlpha;
}

/// The copy into an existing level: the clipped rectangle, the
/// destination range and the source's layout against the image.
uint32_t levelLimitOf(const GlContext* ctx, uint32_t targetIndex) {
  return targetIndex == TextureTarget3D ? ctx->info.limits.texture3DLevelCount : ctx->info.limits.textureLevelCount;
}

void copyTexSubImageCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, uint32_t face, int32_t level,
                         int32_t xoffset, int32_t yoffset, int32_t zoffset, int32_t x, int32_t y, int32_t width,
                         int32_t height) {
  const uint32_t levels = levelLimitOf(ctx, targetIndex);
  if (level < 0 || uint32_t(level) >= levels) {
    storeGlError(ctx, pixel::failWith(ctx, GL_INVALID_VALUE, pixel::TexImageMessage::LevelOutOfRange, int(level),
                                      int(levels)));
    return;
  }
  if (!texture || face >= texture->faceCount)
    return;
  const TextureImage& image = *textureImage(texture, face, uint32_t(level));
  const uint32_t sourceClass = sourceClassOf(image.format);
  if ((sourceClass == FormatClassDepthComponent && !depthCopyTargetAccepted(ctx, targetIndex)) ||
      (sourceClass == FormatClassStencilIndex && !stencilTexturesOffered())) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // OpenGL ES copies no stencil into a texture.
  if (ctx->version.gles && image.format && image.format->stencilBits) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  const CopySource source = copySourceFor(ctx, sourceClass);
  if (!source.surface) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  ReadRect rect{};
  if (!clipCopyRect(ctx, x, y, width, height, rect))
    return;
  // The check posts its own message.
  if (const GLenum error = checkCopySourcePair(ctx, *source.layout)) {
    storeGlError(ctx, error);
    return;
  }
  const int64_t b = image.border;
  const int64_t dx = int64_t(xoffset) + (rect.x0 - x);
  const int64_t dy = int64_t(yoffset) + (rect.y0 - y);
  const int64_t w = rect.x1 - rect.x0;
  const int64_t h = rect.y1 - rect.y0;
  // A 1D array's rows are its layers.
  const bool rowsAreLayers = targetIndex == TextureTarget1DArray;
  const int64_t dz = rowsAreLayers ? int64_t(zoffset) + (rect.y0 - y) : zoffset;
  const bool rowsInside = targetIndex == TextureTarget1D || rowsAreLayers || (dy >= -b && dy + h <= image.height + 2 * b);
  const bool layersInside = dz >= 0 && dz + (rowsAreLayers ? h : 1) <= image.depth;
  if (dx < -b || dx + w > image.width + 2 * b || !rowsInside || !layersInside) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (const GLenum error = validateTexSubImageTarget(ctx, targetIndex, &image, source.layout->formatClass)) {
    recordGlError(ctx, error);
    return;
  }
  copyFramebufferToTextureImage(ctx, texture, face, image, rect, int32_t(dx), rowsAreLayers ? 0 : int32_t(dy),
                                int32_t(dz), rowsAreLayers, source);
}

/// The client description a copy defines its destination with: the
/// layout the destination's format reads as, the source's own for
/// formats without one.
const FormatInfo* definitionLayout(const PixelFormatDescriptor* chosen, const CopySource& source) {
  const FormatInfo* layout = chosen->formatId >= 0 ? lookupFormatInfo(uint32_t(chosen->formatId)) : nullptr;
  return layout && layout->formatClass != FormatClassNone ? layout : source.layout;
}

} // namespace

void pixel::copyTexImageCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t targetIndex, GLint level,
                             GLenum internalFormat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border) {
  // A copy by blit may build its shader, which takes the shader mutex: it
  // is taken before the names, in the order draws and a context's
  // destruction keep (so in every copy below).
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock lock(ctx->textureTable);
  const bool oneDimensional = targetIndex == TextureTarget1D;
  if (texture && isTextureReferencedByHandle(ctx, texture->name)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!readFramebufferCopyable(ctx))
    return;
  if (internalFormat < 5) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // The check posts its own message.
  if (ctx->version.gles)
    if (const GLenum error = validateEsCopyTexImageFormat(ctx, internalFormat)) {
      storeGlError(ctx, error);
      return;
    }
  const PixelFormatDescriptor* chosen =
      choosePixelFormat(*ctx, internalFormat, FormatClassNone, TypeNone, false, false, nullptr);
  if (!chosen) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  uint32_t sourceClass = FormatClassRgba;
  GLenum checkFormat = GL_RGBA, checkType = GL_UNSIGNED_BYTE;
  if (isDepthFormat(internalFormat) || isDepthStencilFormat(internalFormat)) {
    sourceClass = FormatClassDepthComponent;
    checkFormat = GL_DEPTH_COMPONENT;
    checkType = GL_FLOAT;
  } else if (internalFormat == GL_STENCIL_INDEX8) {
    if (!stencilTexturesOffered()) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
    sourceClass = FormatClassStencilIndex;
    checkFormat = GL_STENCIL_INDEX;
    checkType = GL_UNSIGNED_BYTE;
  }
  const CopySource source = copySourceFor(ctx, sourceClass);
  const bool stencilMissing = !oneDimensional && isDepthStencilFormat(internalFormat) &&
                              !ctx->readFramebuffer->state.slots[kStencilSlot];
  if (!source.surface || stencilMissing) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!oneDimensional && sourceClass == FormatClassRgba &&
      ((colourSourceIsAlphaOnly(source) && takesColourFromAlpha(internalFormat)) ||
       isIntegerSurface(source.surface) != isIntegerDescriptor(chosen))) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  if (!oneDimensional && !texImage2DShapeAccepted(ctx, target, level, width, height, border))
    return;
  if (level < 0 || uint32_t(level) >= ctx->info.limits.textureLevelCount) {
    storeGlError(ctx, pixel::failWith(ctx, GL_INVALID_VALUE, pixel::TexImageMessage::LevelOutOfRange, int(level),
                                      int(ctx->info.limits.textureLevelCount)));
    return;
  }
  if (!texture)
    return;
  const uint32_t face = copyFaceOf(target);
  CopyInProgress copying(texture);
  if (!defineCopyDestination(ctx, texture, targetIndex, face, uint32_t(level), internalFormat, width, height, border,
                             *definitionLayout(chosen, source), checkFormat, checkType))
    return;
  const int32_t rows = oneDimensional ? 1 : height;
  ReadRect rect{};
  if (!clipCopyRect(ctx, x, y, width, rows, rect))
    return;
  // The parts of the image past the framebuffer's far edges hold opaque
  // black rather than whatever the level's memory held.
  const TextureImage& image = *textureImage(texture, face, uint32_t(level));
  const bool flat = !oneDimensional && targetIndex != TextureTarget1DArray;
  if (flat && !image.format->depthBits && !image.format->stencilBits) {
    // A new level lives in system memory until the GPU needs it; the copy
    // draws it, so it moves into the texture's surface first.
    if (settings().OGL_enableCopyTexImageOpt)
      validateLevelStorage(ctx, texture, 1u << uint32_t(level));
    const FramebufferState& fb = ctx->readFramebuffer->state;
    const int32_t fbWidth = fb.width > 1 ? fb.width : 1;
    const int32_t fbHeight = fb.height > 1 ? fb.height : 1;
    if (fbWidth < width)
      clearTextureRegion(ctx, texture, face, uint32_t(level), fbWidth - border, -border, width - fbWidth, height);
    if (fbHeight < height)
      clearTextureRegion(ctx, texture, face, uint32_t(level), -border, fbHeight - border, width, height - fbHeight);
  }
  if (flat)
    copyTexSubImageCore(ctx, texture, targetIndex, face, level, -border, -border, 0, x, y, width, rows);
  else
    copyTexSubImageCore(ctx, texture, targetIndex, face, level, -border, 0, 0, x, y, width, rows);
}

void pixel::copyTexSubImage2DCore(GlContext* ctx, TextureObject* texture, GLenum target, uint32_t index, GLint level,
                                  GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height) {
  if (xoffset < 0 || yoffset < 0 || width < 0 || height < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!readFramebufferCopyable(ctx))
    return;
  if (ctx->version.gles) {
    if (target != GL_TEXTURE_2D && !(target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X &&
                                     target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z)) {
      recordGlError(ctx, GL_INVALID_ENUM);
      return;
    }
    // Level 0 of the image, never shifted past 64 bits.
    const int64_t limit = ctx->info.limits.maxTextureSize;
    if (target == GL_TEXTURE_2D && (level < 0 || level >= 31 || (int64_t(width) << level) > limit ||
                                    (int64_t(height) << level) > limit)) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return;
    }
  }
  // A 1D array's rows are its layers.
  int32_t zoffset = 0;
  if (index == TextureTarget1DArray) {
    zoffset = yoffset;
    yoffset = 0;
  }
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock lock(ctx->textureTable);
  CopyInProgress copying(texture);
  copyTexSubImageCore(ctx, texture, index, copyFaceOf(target), level, xoffset, yoffset, zoffset, x, y, width, height);
}

void pixel::copyTexSubImage3DCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLint level,
                                  GLint xoffset, GLint yoffset, GLint zoffset, GLint x, GLint y, GLsizei width,
                                  GLsizei height) {
  if (xoffset < 0 || yoffset < 0 || zoffset < 0 || width < 0 || height < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  if (!readFramebufferCopyable(ctx))
    return;
  if (ctx->version.gles && targetIndex != TextureTarget2DArray && targetIndex != TextureTarget3D &&
      targetIndex != TextureTargetCubeMapArray) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock lock(ctx->textureTable);
  CopyInProgress copying(texture);
  copyTexSubImageCore(ctx, texture, targetIndex, 0, level, xoffset, yoffset, zoffset, x, y, width, height);
}

void pixel::copyTexSubImage1DCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLint level,
                                  GLint xoffset, GLint x, GLint y, GLsizei width) {
  if (!isWindowSystemRead(ctx) && ctx->readFramebuffer->state.samples != 1) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock lock(ctx->textureTable);
  CopyInProgress copying(texture);
  copyTexSubImageCore(ctx, texture, targetIndex, 0, level, xoffset, 0, 0, x, y, width, 1);
}

void APIENTRY glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                               GLsizei height, GLint border) {
  GlContext* ctx = enterCopyCall();
  if (!ctx)
    return;
  const int32_t targetIndex = validateTextureTarget(ctx, target, TexFuncCopyImage2D, GL_INVALID_ENUM);
  if (targetIndex < 0)
    return;
  pixel::copyTexImageCore(ctx, boundCopyTexture(ctx, uint32_t(targetIndex)), target, uint32_t(targetIndex), level,
                          internalformat, x, y, width, height, border);
}

void APIENTRY glCopyTexImage1D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width,
                               GLint border) {
  GlContext* ctx = enterCopyCall();
  if (!ctx)
    return;
  const int32_t targetIndex = validateTextureTarget(ctx, target, TexFuncCopyImage1D, GL_INVALID_ENUM);
  if (targetIndex < 0)
    return;
  pixel::copyTexImageCore(ctx, boundCopyTexture(ctx, uint32_t(targetIndex)), target, uint32_t(targetIndex), level,
                          internalformat, x, y, width, 1, border);
}

void APIENTRY glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                                  GLsizei width, GLsizei height) {
  GlContext* ctx = enterCopyCall();
  if (!ctx)
    return;
  const int32_t targetIndex = validateTextureTarget(ctx, target, TexFuncSubImage2D, GL_INVALID_ENUM);
  if (targetIndex < 0)
    return;
  pixel::copyTexSubImage2DCore(ctx, boundCopyTexture(ctx, uint32_t(targetIndex)), target, uint32_t(targetIndex),
                               level, xoffset, yoffset, x, y, width, height);
}

void APIENTRY glCopyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLint x,
                                  GLint y, GLsizei width, GLsizei height) {
  GlContext* ctx = enterCopyCall();
  if (!ctx)
    return;
  const int32_t targetIndex = validateTextureTarget(ctx, target, TexFuncSubImage3D, GL_INVALID_ENUM);
  if (targetIndex < 0)
    return;
  pixel::copyTexSubImage3DCore(ctx, boundCopyTexture(ctx, uint32_t(targetIndex)), uint32_t(targetIndex), level,
                               xoffset, yoffset, zoffset, x, y, width, height);
}

void APIENTRY glCopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y, GLsizei width) {
  GlContext* ctx = enterCopyCall();
  if (!ctx)
    return;
  const int32_t targetIndex = validateTextureTarget(ctx, target, TexFuncSubImage1D, GL_INVALID_ENUM);
  if (targetIndex < 0)
    return;
  pixel::copyTexSubImage1DCore(ctx, boundCopyTexture(ctx, uint32_t(targetIndex)), uint32_t(targetIndex), level,
                               xoffset, x, y, width);
}

} // namespace qa
