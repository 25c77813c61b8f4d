// The layout computation of storage in application memory and the format
// whitelist of the storage-with-flags family.
#include "core/pixel/StorageParameters.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/pixel/LevelStorage.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/TextureRecords.h"
#include "core/resources/TextureStorage.h"
#include "device/KernelDevice.h"
#include "memory/ResourceInfoAccessors.h"

namespace qa {
namespace {

constexpr const char* kFormatNotSupported = "<internalFormat>=%i is not suported.";

/// The largest width or height whose storage keeps the requested layout;
/// a larger one is laid out linear.
constexpr int32_t kLargestTiledExtent = 4096;

// The values stand in the order dimension, secondCode, faceCount, array, multisample. Array forms
// keep the dimension of their base shape, so 1D and 1D array both say 1 and differ only in the
// array flag.
constexpr TargetLayoutInfo kLayout1D = {1, 0, 1, false, false};
constexpr TargetLayoutInfo kLayout2D = {2, 1, 1, false, true};
constexpr TargetLayoutInfo kLayout3D = {3, 2, 1, false, false};
constexpr TargetLayoutInfo kLayoutCube = {4, 3, 6, false, false};
constexpr TargetLayoutInfo kLayout1DArray = {1, 0, 1, true, false};
constexpr TargetLayoutInfo kLayout2DArray = {2, 1, 1, true, true};

/// By TextureTargetIndex; the buffer target has none.
constexpr const TargetLayoutInfo* kTargetLayouts[kTextureTargetIndexCount] = {
    &kLayout1D,      &kLayout2D,      &kLayout2D,      &kLayout3D,      &kLayoutCube,    &kLayout2D,
    &kLayout1DArray, &kLayout2DArray, nullptr,         &kLayout2D,      &kLayout2DArray, &kLayout2DArray,
    &kLayout1D,      &kLayout2D,      &kLayout2D,      &kLayout3D,      &kLayoutCube,    &kLayout1DArray,
    &kLayout2DArray, &kLayout2D,      &kLayout2DArray, &kLayout2DArray,
};

/// A run of internal formats, first to last.
struct FormatRange {
  GLenum first;
  GLenum last;
};

/// The formats the family takes with whichever descriptor they get.
constexpr FormatRange kSupportedFormats[] = {
    {kGlAlpha8, kGlAlpha8},
    {kGlAlpha16, kGlAlpha16},
    {kGlLuminance8, kGlLuminance8},
    {kGlLuminance16, kGlLuminance16},
    {kGlLuminance8Alpha8, kGlLuminance8Alpha8},
    {kGlLuminance16Alpha16, kGlLuminance16Alpha16},
    {kGlIntensity8, kGlIntensity8},
    {kGlIntensity16, kGlIntensity16},
    {GL_RGBA16, GL_RGBA16},
    {GL_COMPRESSED_RED, GL_COMPRESSED_RG},
    {GL_R8, GL_RG32UI},
    {0x83F0, 0x83F3},  // the S3TC formats
    {kGlCompressedAlpha, kGlCompressedIntensity},
    {kGlCompressedRgbFxt1, kGlCompressedRgbaFxt1},
    {GL_RGBA32F, GL_RGBA32F},
    {0x8816, 0x881A},  // 32-bit float alpha, intensity, luminance (alpha), GL_RGBA16F
    {0x881C, 0x881F},  // their 16-bit float forms
    {GL_R11F_G11F_B10F, GL_R11F_G11F_B10F},
    {GL_RGB9_E5, GL_RGB9_E5},
    {0x8C45, 0x8C4F},  // sRGB luminance, the generic and the S3TC sRGB formats
    {GL_RGBA32UI, GL_RGBA32UI},
    {GL_RGB32UI, GL_RGB32UI},
    {GL_RGBA16UI, GL_RGBA16UI},
    {GL_RGBA8UI, GL_RGBA8UI},
    {GL_RGBA32I, GL_RGBA32I},
    {GL_RGB32I, GL_RGB32I},
    {GL_RGBA16I, GL_RGBA16I},
    {GL_RGBA8I, GL_RGBA8I},
    {GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_SIGNED_RG_RGTC2},
    {GL_R8_SNORM, GL_R8_SNORM},
    {GL_RG8_SNORM, GL_RG8_SNORM},
    {GL_RGBA8_SNORM, GL_RGBA8_SNORM},
    {GL_R16_SNORM, GL_R16_SNORM},
    {GL_RG16_SNORM, GL_RG16_SNORM},
    {GL_RGBA16_SNORM, GL_RGBA16_SNORM},
    {GL_RGB10_A2UI, GL_RGB10_A2UI},
};

/// The formats the family takes only in their own surface layout: a
/// substitute layout would not be the one the application lays out.
struct OwnLayoutFormat {
  GLenum internalFormat;
  int16_t formatId;
};

// A format listed here is accepted only when the chosen descriptor carries the paired id: GL_RGBA8
// passes with formatId 322 and is refused with any other. Such a format must stay out of the runs
// of kSupportedFormats, because those are tested first and accept it with any descriptor.
constexpr OwnLayoutFormat kOwnLayoutFormats[] = {
    {GL_RGBA8, 322},  {GL_RGB10_A2, 326}, {GL_SRGB8_ALPHA8, 335}, {GL_RGB16I, 374},
    {GL_RGB16UI, 375}, {GL_RGB8I, 384},   {GL_RGB8UI, 385},       {GL_RGB8_SNORM, 397},
};

bool isCubeSizedIndex(uint32_t index) {
  return index == TextureTargetCubeMap || index == TextureTargetCubeMapArray || index == TextureTargetProxyCubeMap ||
         index == TextureTargetProxyCubeMapArray;
}

bool is3DSizedIndex(uint32_t index) { return index == TextureTarget3D || index == TextureTargetProxy3D; }

/// The single-sampled index whose size rules a multisample index follows;
/// other indices are their own.
uint32_t sizeRuleIndex(uint32_t index) {
  // The result goes to the size validation alone. The format choice, the limit check and the
  // layout keep using the request's own index, so only the size rules see the substitute.
  switch (index) {
  case TextureTarget2DMultisample: return TextureTarget2D;
  case TextureTarget2DMultisampleArray: return TextureTarget2DArray;
  case TextureTargetProxy2DMultisample: return TextureTargetProxy2D;
  case TextureTargetProxy2DMultisampleArray: return TextureTargetProxy2DArray;
  default: return index;
  }
}

bool withinTargetLimits(const GlContext* ctx, const StorageParameterRequest& request) {
  const ContextLimits& limits = ctx->info.limits;
  const uint32_t index = request.targetIndex;
  // Cube and 3D indices have limits of their own and every other index falls back to
  // maxTextureSize; a proxy shares the limit of its real target.
  const uint32_t limit = isCubeSizedIndex(index) ? limits.maxCubeMapTextureSize
                         : is3DSizedIndex(index) ? limits.max3DTextureSize
                                                 : limits.maxTextureSize;
  // Depth holds layers for an array target and is bounded by the layer limit; otherwise it shares
  // the limit of width and height. With a texture limit of 16384 and a layer limit of 2048, a 2D
  // array of depth 4096 is refused although 4096 would pass as a width.
  const uint32_t depthLimit = isArrayTargetIndex(index) ? limits.maxArrayTextureLayers : limit;
  // The unsigned casts turn a negative extent into at least 2^31, so the same comparison refuses
  // it for limits below that.
  return uint32_t(request.width) <= limit && uint32_t(request.height) <= limit &&
         uint32_t(request.depth) <= depthLimit;
}

/// The value of one name, or false for a name outside the table.
bool storageParameterValue(const HvqResourceInfo& info, uint32_t name, uint64_t& value) {
  switch (name) {
  case StorageSize: value = getMainSurfaceSize(info); return true;
  case StorageAlignment: value = getBaseAlignment(info); return true;
  case StorageRowPitch: value = getPitch(info); return true;
  case StorageArrayStride:
    // In 64 bits: the stride of a large array passes 2^32 bytes, and an
    // application placing layers by a wrapped stride writes them over
    // each other.
    switch (getResourceType(info)) {
    // The array pitch of a one-dimensional resource is scaled by the bytes of a texel: 256 texels
    // at 32 bits give a stride of 1024 bytes.
    case Resource1D: value = uint64_t(getArrayPitch(info)) * uint64_t(getBitsPerPixel(info) / 8); break;
    // The array pitch counts rows here, so it is scaled by the row pitch. 16384 rows of 262144
    // bytes make exactly 2^32, which a 32-bit product would wrap to 0.
    case Resource2D: value = uint64_t(getArrayPitch(info)) * getPitch(info); break;
    default: value = 0; break;
    }
    return true;
  case StorageHorizontalAlignment: value = getHorizontalAlignment(info); return true;
  case StorageVerticalAlignment: value = getVerticalAlignment(info); return true;
  default: return false;
  }
}

} // namespace

const TargetLayoutInfo* getTargetLayoutInfo(uint32_t targetIndex) {
  return targetIndex < kTextureTargetIndexCount ? kTargetLayouts[targetIndex] : nullptr;
}

uint32_t selectTilingRequest(uint32_t memoryLayout, GLenum internalFormat) {
  // A layout request maps onto the tiling as a usage hint does.
  return resourceUsageKind(memoryLayout, internalFormat);
}

bool isStorageWithFlagsFormatSupported(GLenum internalFormat, const PixelFormatDescriptor& descriptor) {
  for (const FormatRange& range : kSupportedFormats)
    if (internalFormat >= range.first && internalFormat <= range.last)
      return true;
  for (const OwnLayoutFormat& own : kOwnLayoutFormats)
    if (internalFormat == own.internalFormat)
      return descriptor.formatId == own.formatId;
  // A format in neither table, GL_RGB8 for one, ends here and is refused whatever descriptor was
  // chosen.
  return false;
}

HvqResourceInfo* buildTextureResourceInfo(GlContext* ctx, const StorageParameterRequest& request,
                                          const PixelFormatDescriptor& descriptor, int& status) {
  const GLenum effectiveFormat = descriptor.compressedFormat ? descriptor.compressedFormat : request.internalFormat;
  // 4096 x 4096 keeps the requested tiling, 4097 x 16 goes linear. Depth takes no part, so a long
  // array does not turn linear through its layer count.
  const bool wide = request.width > kLargestTiledExtent || request.height > kLargestTiledExtent;
  TextureLayoutRequest layout{};
  layout.targetIndex = request.targetIndex;
  layout.width = request.width;
  layout.height = request.height;
  layout.depth = request.depth;
  layout.levels = request.levels;
  layout.samples = request.samples;
  const uint32_t memoryLayout = request.keepsMemoryLayout ? request.memoryLayout : 0;
  // Both linear answers, 2 and 3, count. The depth answer 1 leaves the layout non-linear unless
  // the extent forces it.
  layout.linear = selectTilingRequest(memoryLayout, effectiveFormat) >= 2 || wide;
  HvqResourceDesc desc = describeTextureLayout(layout, descriptor);
  // Cleared before the early return: a format without a layout or a context without a kernel
  // device gives null with status still 0, so callers must test the pointer and not status.
  status = 0;
  if (!desc.format || !ctx->kernelDevice)
    return nullptr;
  return createResourceInfo(*ctx->kernelDevice, desc, status);
}

bool calculateStorageParameters(GlContext* ctx, StorageParameterRequest& request, const uint32_t* names,
                                uint32_t count, uint64_t* values) {
  // The checks run from here down in a fixed order, and the first one to fail decides the outcome;
  // nothing is written to values until all have passed.
  if (request.flags != kStorageInApplicationMemory) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  // The validation is handed a copy, so the later steps still read the format the application
  // named.
  GLenum format = request.internalFormat;
  if (GLenum error = validateTexStorageSize(ctx, sizeRuleIndex(request.targetIndex), request.levels, format,
                                            request.width, request.height, request.depth)) {
    recordGlError(ctx, error);
    return false;
  }
  const PixelFormatDescriptor* descriptor = choosePixelFormatForTarget(
      *ctx, request.targetIndex, request.internalFormat, FormatClassNone, TypeNone, false, nullptr);
  if (!descriptor) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return false;
  }
  if (!isStorageWithFlagsFormatSupported(request.internalFormat, *descriptor)) {
    recordGlErrorWithMessage(ctx, GL_INVALID_ENUM, kFormatNotSupported, int(request.internalFormat));
    return false;
  }
  if (!chooseRenderbufferSampleCount(*ctx, request.target, *descriptor, request.samples, 0)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return false;
  }
  if (!withinTargetLimits(ctx, request) || request.memoryLayout > kLargestMemoryLayout) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  const TargetLayoutInfo* target = getTargetLayoutInfo(request.targetIndex);
  if (!target)
    return false;
  // The layout works on a copy: records without the multisample flag (1D, 3D, cube) are laid out
  // with one sample, while the caller's request keeps the rounded count.
  StorageParameterRequest shaped = request;
  if (!target->multisample)
    shaped.samples = 1;
  int status = 0;
  HvqResourceInfo* info = buildTextureResourceInfo(ctx, shaped, *descriptor, status);
  // A layout of size 0 is refused like a missing one, but it does exist and has to be destroyed
  // first, since buildTextureResourceInfo handed over its ownership.
  if (!info || getMainSurfaceSize(*info) == 0) {
    if (info)
      destroyResourceInfo(info);
    recordGlError(ctx, GL_INVALID_VALUE);
    return false;
  }
  // Repeated names are each answered in their own slot, and a count of 0 succeeds without writing,
  // after the full validation.
  for (uint32_t i = 0; i < count; ++i)
    storageParameterValue(*info, names[i], values[i]);
  destroyResourceInfo(info);
  return true;
}

} // namespace qa
