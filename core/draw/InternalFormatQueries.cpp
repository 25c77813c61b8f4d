// The internal-format queries. Both entry points share one core that runs
// the checks in a fixed order (target, bufSize, the parameter gate, target
// support, the descriptor, the OpenGL ES renderability rule) and then
// answers the pname from the chosen descriptor and a few constant sets.
// The core works in 64 bits; the 32-bit form saturates what does not fit.
#include "core/draw/InternalFormatQueries.h"

#include "core/context/ContextVersion.h"
#include "core/context/DebugOutput.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/FormatEnums.h"
#include "core/resources/FormatInfo.h"
#include "core/resources/FormatUtilities.h"
#include "core/resources/ImageCopy.h"
#include "core/resources/ImageFormats.h"
#include "core/resources/InternalFormatSamples.h"
#include "core/resources/MipmapGeneration.h"
#include "core/resources/PixelFormatChoice.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureRenderability.h"
#include "core/resources/TextureTargets.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>

namespace qa {
// Named so that its helpers never meet another file's in a unity batch.
namespace internal_format_query {
namespace {

constexpr GLenum kFull = GL_FULL_SUPPORT;
constexpr GLenum kCaveat = GL_CAVEAT_SUPPORT;
constexpr uint32_t kApiIdCaveatSupport = 12;
constexpr const char* kAutoMipmapCaveat =
    "This internal format is not performance optimal for auto mipmap generation.";

/// The client format of each FormatClass 1-32, for the read-back pnames.
constexpr GLenum kPixelFormatOfClass[] = {
    GL_RED,          GL_GREEN,        GL_BLUE,           GL_ALPHA,       GL_RGB,
    GL_BGR,          GL_RGBA,         GL_BGRA,           0,              GL_RG,
    GL_RGBA_INTEGER, GL_RGB_INTEGER,  GL_RG_INTEGER,     GL_RED_INTEGER, GL_BGRA_INTEGER,
    GL_BGR_INTEGER,  0,               0,                 0,              0,
    kGlIntensity,    kGlLuminance,    kGlLuminanceAlpha, 0,              GL_STENCIL_INDEX,
    GL_DEPTH_COMPONENT, GL_DEPTH_STENCIL, 0,             GL_RGB,         GL_BGR,
    GL_RGB_INTEGER,  GL_BGR_INTEGER};
// pixelFormatOf subtracts one from a class of 1 to 32 and indexes the table with it, so a shorter
// table would be read past its end.
static_assert(sizeof(kPixelFormatOfClass) / sizeof(kPixelFormatOfClass[0]) == 32,
              "one client format per class");

/// The internal formats GL_COLOR_RENDERABLE answers 1 for, whatever the
/// target and context.
constexpr GLenum kColorRenderableFormats[] = {
    GL_RED,           GL_ALPHA,          GL_RGB,           GL_RGBA,          GL_R3_G3_B2,
    kGlAlpha4,       kGlAlpha8,        kGlAlpha12,      kGlAlpha16,      GL_RGB4,
    GL_RGB5,          GL_RGB8,           GL_RGB10,         GL_RGB12,         GL_RGB16,
    GL_RGBA2,         GL_RGBA4,          GL_RGB5_A1,       GL_RGBA8,         GL_RGB10_A2,
    GL_RGBA12,        GL_RGBA16,         GL_RG,            GL_R8,            GL_R16,
    GL_RG8,           GL_RG16,           GL_R16F,          GL_R32F,          GL_RG16F,
    GL_RG32F,         GL_R8I,            GL_R8UI,          GL_R16I,          GL_R16UI,
    GL_R32I,          GL_R32UI,          GL_RG8I,          GL_RG8UI,         GL_RG16I,
    GL_RG16UI,        GL_RG32I,          GL_RG32UI,        GL_RGBA32F,       GL_RGB32F,
    GL_ALPHA32F_ARB,  GL_RGBA16F,        GL_RGB16F,        GL_R11F_G11F_B10F, GL_RGB9_E5,
    GL_SRGB8,         GL_SRGB8_ALPHA8,   GL_RGB565,        GL_RGBA32UI,      GL_RGB32UI,
    GL_RGBA16UI,      GL_RGB16UI,        GL_RGBA8UI,       GL_RGB8UI,        GL_RGBA32I,
    GL_RGB32I,        GL_RGBA16I,        GL_RGB16I,        GL_RGBA8I,        GL_RGB8I,
    GL_R8_SNORM,      GL_RG8_SNORM,      GL_RGB8_SNORM,    GL_RGBA8_SNORM,   GL_R16_SNORM,
    GL_RG16_SNORM,    GL_RGB16_SNORM,    GL_RGBA16_SNORM,  GL_RGB10_A2UI};
// Membership in this list is the whole answer to GL_COLOR_RENDERABLE, so the count stops the build
// when an entry is added or lost by accident.
static_assert(sizeof(kColorRenderableFormats) / sizeof(kColorRenderableFormats[0]) == 74,
              "74 colour-renderable formats");

/// The generic and block-compressed formats glClearTexImage cannot clear.
constexpr GLenum kUnclearableFormats[] = {
    GL_COMPRESSED_RED,
    GL_COMPRESSED_RG,
    GL_COMPRESSED_RGB,
    GL_COMPRESSED_RGBA,
    GL_COMPRESSED_SRGB,
    GL_COMPRESSED_SRGB_ALPHA,
    GL_COMPRESSED_RED_RGTC1,
    GL_COMPRESSED_SIGNED_RED_RGTC1,
    GL_COMPRESSED_RG_RGTC2,
    GL_COMPRESSED_SIGNED_RG_RGTC2,
    GL_COMPRESSED_RGBA_BPTC_UNORM,
    GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM,
    GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT,
    GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT,
    GL_COMPRESSED_R11_EAC,
    GL_COMPRESSED_SIGNED_R11_EAC,
    GL_COMPRESSED_RG11_EAC,
    GL_COMPRESSED_SIGNED_RG11_EAC,
    GL_COMPRESSED_RGB8_ETC2,
    GL_COMPRESSED_SRGB8_ETC2,
    GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2,
    GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2,
    GL_COMPRESSED_RGBA8_ETC2_EAC,
    GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC};

/// The surface layouts a depth comparison samples at full rate: 24-bit
/// depth with stencil and the two 32-bit float depth layouts.
constexpr int16_t kShadowFormatIds[] = {433, 434, 435};

/// The targets a gather may read.
constexpr GLenum kGatherTargets[] = {GL_TEXTURE_2D, GL_TEXTURE_RECTANGLE, GL_TEXTURE_CUBE_MAP,
                                     GL_TEXTURE_2D_ARRAY, GL_TEXTURE_CUBE_MAP_ARRAY};

/// The targets a query may name; proxies are not among them.
constexpr GLenum kQueryTargets[] = {
    GL_TEXTURE_1D,        GL_TEXTURE_2D,       GL_TEXTURE_3D,           GL_TEXTURE_RECTANGLE,
    GL_TEXTURE_CUBE_MAP,  GL_TEXTURE_1D_ARRAY, GL_TEXTURE_2D_ARRAY,     GL_TEXTURE_BUFFER,
    GL_RENDERBUFFER,      GL_TEXTURE_CUBE_MAP_ARRAY, GL_TEXTURE_2D_MULTISAMPLE,
    GL_TEXTURE_2D_MULTISAMPLE_ARRAY};

// The value is converted to the list's element type before the comparison, so one wider than that
// type would be narrowed first.
template <typename T, size_t N, typename V>
constexpr bool contains(const T (&list)[N], V value) {
  return std::find(std::begin(list), std::end(list), T(value)) != std::end(list);
}

/// What a query writes: one value, or up to five sample counts.
struct Answer {
  // Number of entries the entry points copy to the caller. While it is 0 nothing is written, which
  // is how a failed query leaves params untouched.
  int32_t count = 0;
  int64_t values[5] = {};

  // Sets a single value without looking at bufSize. That holds because runInternalFormatQuery has
  // already returned for a bufSize of 0 or less, so params has room for at least one value.
  void put(int64_t value) {
    count = 1;
    values[0] = value;
  }
};

/// One query whose target and format passed every check.
struct Query {
  GlContext* ctx;
  GLenum target;
  GLenum internalFormat;
  // Read for the sample-count pnames alone; the other answers are one value long.
  GLsizei bufSize;
  // A reference, so a Query can be built only once the descriptor is known not to be null.
  const PixelFormatDescriptor& descriptor;
  /// The TextureTargetIndex; -1 for GL_RENDERBUFFER.
  int32_t targetIndex;
};

bool enabled(const GlContext* ctx, ExtensionIndex index) {
  return ctx->info.extensions.enabled[index] != 0;
}

bool hasQuery2(const GlContext* ctx) { return enabled(ctx, Ext_GL_ARB_internalformat_query2); }

bool isEs2OrLater(const GlContext* ctx) { return ctx->version.gles2OrLater != 0; }

/// Desktop OpenGL 4.1 or later.
bool isDesktop41(const GlContext* ctx) {
  // OpenGL ES contexts leave before the version is compared, so an ES version number is never
  // measured against the desktop 4.1 limit.
  if (ctx->version.gles) return false;
  const int32_t major = getContextMajorVersion(ctx->version);
  // The minor version counts only for major 4: 4.0 fails, 4.1 passes, and a 5.0 would pass
  // whatever its minor number.
  return major > 4 || (major == 4 && getContextMinorVersion(ctx->version) >= 1);
}

bool hasFramebufferObjectExtension(const GlContext* ctx) {
  return enabled(ctx, Ext_GL_ARB_framebuffer_object) ||
         enabled(ctx, Ext_GL_EXT_framebuffer_object) || enabled(ctx, Ext_GL_OES_framebuffer_object);
}

bool framebufferObjectsAvailable(const GlContext* ctx) {
  return hasFramebufferObjectExtension(ctx) || isEs2OrLater(ctx);
}

bool hasCubeMapArrays(const GlContext* ctx) {
  return enabled(ctx, Ext_GL_ARB_texture_cube_map_array) ||
         enabled(ctx, Ext_GL_EXT_texture_cube_map_array) ||
         enabled(ctx, Ext_GL_OES_texture_cube_map_array);
}

/// Whether the context offers the target at all.
bool isTargetSupported(const GlContext* ctx, GLenum target) {
  if (isEs2OrLater(ctx)) {
    switch (target) {
    case GL_TEXTURE_1D:
    case GL_TEXTURE_1D_ARRAY:
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_RECTANGLE:
    case GL_TEXTURE_BUFFER:
    case GL_TEXTURE_CUBE_MAP_ARRAY:
      return false;
    // Passing here is not yet the answer: with the extension, GL_TEXTURE_3D goes on to the second
    // switch, whose default accepts it.
    case GL_TEXTURE_3D:
      if (!enabled(ctx, Ext_GL_OES_texture_3D)) return false;
      break;
    default:
      break;
    }
  }
  switch (target) {
  case GL_TEXTURE_RECTANGLE:
    return enabled(ctx, Ext_GL_EXT_texture_rectangle);
  case GL_RENDERBUFFER:
    // The same condition as framebufferObjectsAvailable; the two need to change together so that
    // renderbuffers and framebuffer answers agree.
    return hasFramebufferObjectExtension(ctx) || isEs2OrLater(ctx);
  case GL_TEXTURE_CUBE_MAP_ARRAY:
    return hasCubeMapArrays(ctx);
  // Targets without a case are accepted here, the multisample ones among them. Whether the context
  // has those is found out later, when chooseDescriptor validates the target.
  default:
    return true;
  }
}

/// An unsupported target and format: 0 with GL_ARB_internalformat_query2,
/// else an error.
void answerUnsupported(GlContext* ctx, Answer& answer) {
  // The two outcomes differ for the caller: the first sets one value, so params[0] becomes 0,
  // while the second leaves the count at 0 and params as it was.
  if (hasQuery2(ctx))
    answer.put(0);
  else
    recordGlError(ctx, GL_INVALID_ENUM);
}

// True whenever textureTargetIndex gives the target a nonnegative index. The sRGB decode answer
// uses this test as well as the mipmap pnames.
bool isMipmappedTarget(const Query& q) { return textureTargetIndex(q.ctx, q.target) >= 0; }

// A format counts as sRGB when its linear counterpart is a different surface format; a linear
// format names itself in both fields.
bool isSrgb(const PixelFormatDescriptor& d) { return d.surfaceFormat != d.linearSurfaceFormat; }

bool isShadowFormat(const PixelFormatDescriptor& d) { return contains(kShadowFormatIds, d.formatId); }

bool isRenderbuffer(const Query& q) { return q.target == GL_RENDERBUFFER; }

bool hasTextureArrays(const GlContext* ctx) { return enabled(ctx, Ext_GL_EXT_texture_array); }

bool isPlainArrayTarget(GLenum target) {
  return target == GL_TEXTURE_1D_ARRAY || target == GL_TEXTURE_2D_ARRAY;
}

// Null for a negative format id, which must not reach the lookup as a huge unsigned number.
// Callers test for null before reading the class or the texel size.
const FormatInfo* formatInfoOf(const PixelFormatDescriptor& d) {
  return d.formatId < 0 ? nullptr : lookupFormatInfo(uint32_t(d.formatId));
}

/// The client format of the descriptor's layout class.
GLenum pixelFormatOf(const PixelFormatDescriptor& d) {
  const FormatInfo* info = formatInfoOf(d);
  // Class 0 and classes above 32 have no table entry. Class 7 reads index 6, GL_RGBA; some classes
  // inside the range also hold 0, so 0 is an ordinary answer.
  if (!info || info->formatClass == 0 || info->formatClass > 32) return 0;
  return kPixelFormatOfClass[info->formatClass - 1];
}

/// Limit times faces over the bytes of one texel (one block when
/// compressed), as a truncating 32-bit division.
int32_t maxWidth(const Query& q) {
  // Start values for the targets without a case below, such as GL_TEXTURE_2D: with 4 bytes per
  // texel they give 16384 / 4 = 4096.
  int32_t limit = 16384;
  int32_t faces = 1;
  switch (q.target) {
  case GL_TEXTURE_CUBE_MAP:
    faces = 6;
    break;
  case GL_TEXTURE_3D:
    limit = 2048;
    break;
  case GL_RENDERBUFFER:
    // The one limit taken from the context instead of a constant.
    limit = int32_t(q.ctx->info.limits.maxRenderbufferSize);
    break;
  case GL_TEXTURE_2D_MULTISAMPLE:
  case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
    // A zero limit makes the width 0, and with it the height and the combined dimensions that are
    // built from it.
    if (q.descriptor.compressedFormat) limit = 0;
    break;
  default:
    break;
  }
  const FormatInfo* info = formatInfoOf(q.descriptor);
  // Besides a missing layout this catches a texel size of 0, which would otherwise be a division
  // by zero.
  if (!info || info->bytesPerPixel == 0) return 0;
  // The faces are multiplied in before the division, which changes the truncated result: a cube
  // map with 12 bytes per texel gives 98304 / 12 = 8192, while dividing first would give 1365 * 6
  // = 8190.
  return limit * faces / int32_t(info->bytesPerPixel);
}

// Targets without a second dimension answer 0 and the others repeat the width. GL_TEXTURE_1D_ARRAY
// is among the others, and maxLayers takes its layer count from here.
int32_t maxHeight(const Query& q) {
  switch (q.target) {
  case GL_TEXTURE_1D:
  case GL_TEXTURE_BUFFER:
  case GL_RENDERBUFFER:
    return 0;
  default:
    return maxWidth(q);
  }
}

int32_t maxDepth(const Query& q) {
  switch (q.target) {
  case GL_TEXTURE_3D:
    // A 3D texture has the same limit in all three dimensions, already divided by the texel size:
    // 2048 / 16 = 128 for a 16-byte texel.
    return maxWidth(q);
  case GL_TEXTURE_2D_ARRAY:
  case GL_TEXTURE_CUBE_MAP_ARRAY:
  case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
    // A fixed layer count, which unlike the 3D depth does not shrink with the texel size.
    // maxLayers passes it on for these array targets.
    return 2048;
  default:
    return 0;
  }
}

int32_t maxLayers(const Query& q) {
  // The 0 here and on the next line comes before the target is looked at, so GL_MAX_LAYERS reports
  // no layers even for an array target.
  if (isEs2OrLater(q.ctx)) return 0;
  if (isPlainArrayTarget(q.target) && !hasTextureArrays(q.ctx)) return 0;
  switch (q.target) {
  case GL_TEXTURE_1D_ARRAY:
    // In a 1D array the layers are the second dimension, so their limit is the height and depends
    // on the texel size: 4096 for a 4-byte texel.
    return maxHeight(q);
  case GL_TEXTURE_2D_ARRAY:
  case GL_TEXTURE_CUBE_MAP_ARRAY:
  case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
    return maxDepth(q);
  default:
    return 0;
  }
}

/// GL_SAMPLES and GL_NUM_SAMPLE_COUNTS: the one sample-count rule, its
/// answers widened.
void answerSampleCounts(const Query& q, GLenum pname, GLsizei bufSize, Answer& answer) {
  // The rule's own error code is recorded unchanged. The count is still 0 at this point, so
  // nothing is written to params.
  if (GLenum error = internalFormatSamplesError(*q.ctx, q.target, q.descriptor, 1)) {
    recordGlError(q.ctx, error);
    return;
  }
  int32_t counts[5] = {};
  // Both the caller's buffer and the five-entry local array bound the request: a bufSize of 3
  // gives 3, a bufSize of 100 gives 5.
  const int32_t room = std::min<GLsizei>(bufSize, 5);
  answer.count = queryInternalFormatSamples(*q.ctx, q.target, q.descriptor, pname, room, counts, 1);
  // Copies as many values as the query reports, so that number must not exceed room.
  for (int32_t i = 0; i < answer.count; ++i) answer.values[i] = counts[i];
}

/// The largest sample count, 0 when none is written.
int64_t largestSampleCount(const Query& q) {
  Answer samples;
  // Asks for a single value, which makes the result the largest only because the counts come in
  // descending order. An error is recorded just as for GL_SAMPLES, and the 0 returned then makes
  // the whole product 0.
  answerSampleCounts(q, GL_SAMPLES, 1, samples);
  return samples.count ? samples.values[0] : 0;
}

/// The product of the target's dimensions, in 64 bits.
int64_t combinedDimensions(const Query& q) {
  // Every product below starts with this 64-bit value, so the 32-bit factors after it are widened
  // too. A cube map with 1 byte per texel has a width of 98304, and width times height alone is
  // 9663676416, beyond 32 bits.
  const int64_t w = maxWidth(q);
  const int64_t h = maxHeight(q);
  switch (q.target) {
  case GL_TEXTURE_1D:
    return w;
  case GL_TEXTURE_2D:
    return w * h;
  case GL_TEXTURE_3D:
    return w * h * maxDepth(q);
  case GL_TEXTURE_CUBE_MAP:
    return w * h * 6;
  case GL_TEXTURE_1D_ARRAY:
    // maxLayers is 0 for a 1D or 2D array when the context lacks texture arrays, so the product is
    // 0 as well.
    return w * maxLayers(q);
  case GL_TEXTURE_2D_ARRAY:
    return w * h * maxLayers(q);
  case GL_TEXTURE_CUBE_MAP_ARRAY:
    return w * h * maxLayers(q) * 6;
  case GL_TEXTURE_2D_MULTISAMPLE:
    return w * h * largestSampleCount(q);
  case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
    return w * h * maxLayers(q) * largestSampleCount(q);
  default:
    return 0;
  }
}

/// The component type when the channel has bits, else 0.
int64_t channelType(const Query& q, uint8_t bits) { return bits ? q.descriptor.componentType : 0; }

// Used for the pnames whose answer is a support level; 0 is the value of GL_NONE, meaning no
// support.
int64_t fullIf(bool condition) { return condition ? kFull : 0; }

/// GL_FRAMEBUFFER_BLEND: the base format sampling would return, with the
/// depth mode of the texture bound to the target.
int64_t framebufferBlend(const Query& q) {
  if (!framebufferObjectsAvailable(q.ctx)) return 0;
  const TextureObject* texture = nullptr;
  // A renderbuffer has target index -1 and no bound texture, so the base format is then worked out
  // with a null texture.
  if (q.targetIndex >= 0) {
    // The answer depends on context state: with another active unit or another texture bound to
    // the target, the same query can give a different result.
    const auto& unit = q.ctx->texture.textureUnits[q.ctx->texture.activeTextureUnit];
    texture = unit.boundTexture[q.targetIndex];
  }
  switch (getTexImageBaseFormat(&q.descriptor, texture)) {
  case GL_RED:
  case GL_ALPHA:
  case GL_RGB:
  case GL_RGBA:
  case kGlLuminance:
  case GL_RG:
  case kGlSluminanceAlpha:
  case kGlIntensity:
    return kFull;
  default:
    return 0;
  }
}

int64_t framebufferRenderableLayered(const Query& q) {
  if (isEs2OrLater(q.ctx) || !hasFramebufferObjectExtension(q.ctx)) return 0;
  // Tests the extension for the two plain array targets, as maxLayers does; the remaining decision
  // is left to the layer count.
  if (isPlainArrayTarget(q.target) && !hasTextureArrays(q.ctx)) return 0;
  return fullIf(maxLayers(q) >= 1);
}

// Answers caveat support or nothing, never full support. Core profiles are excluded because
// automatic mipmap generation through GL_GENERATE_MIPMAP was removed from them. answerPname
// compares the result with kCaveat to decide whether to post its message.
int64_t autoGenerateMipmap(const Query& q) {
  if (isEs2OrLater(q.ctx) || q.ctx->version.core32 || !isMipmappedTarget(q)) return 0;
  return kCaveat;
}

/// Shader-stage sampling outside OpenGL ES, for a texture target.
int64_t stageTexture(const Query& q, ExtensionIndex stage) {
  // The extension stands for the shader stage itself. The format plays no part: once the stage
  // exists, every target but GL_RENDERBUFFER gets full support.
  return fullIf(!isEs2OrLater(q.ctx) && enabled(q.ctx, stage) && !isRenderbuffer(q));
}

bool imageGate(const GlContext* ctx) {
  return !isEs2OrLater(ctx) && isDesktop41(ctx) && enabled(ctx, Ext_GL_ARB_shader_image_load_store);
}

/// The image-format row of the internal format while the image gate
/// passes; null otherwise or when the format is no image format.
const ImageFormatInfo* imageRow(const Query& q) {
  // The gate is tested first, so the callers need only one null check to cover both a context
  // without image support and a format that is no image format.
  return imageGate(q.ctx) ? imageFormatInfo(imageFormatIndex(q.internalFormat)) : nullptr;
}

bool viewGate(const Query& q) {
  // Renderbuffers and buffer textures are left out because glTextureView creates views of neither.
  return !isEs2OrLater(q.ctx) && isDesktop41(q.ctx) && enabled(q.ctx, Ext_GL_ARB_texture_view) &&
         !isRenderbuffer(q) && q.target != GL_TEXTURE_BUFFER;
}

bool isDepthStencilInternalFormat(GLenum internalFormat) {
  // Covers the unsized enum as well as the two sized ones, since it is compared with the format as
  // the application passed it.
  return internalFormat == GL_DEPTH_STENCIL || internalFormat == GL_DEPTH24_STENCIL8 ||
         internalFormat == GL_DEPTH32F_STENCIL8;
}

/// The answer for pname; false when the pname is not one the query knows.
bool answerPname(const Query& q, GLenum pname, Answer& answer) {
  const PixelFormatDescriptor& d = q.descriptor;
  GlContext* ctx = q.ctx;
  // A case returns true once it has answered or has recorded its own error. Returning false makes
  // runInternalFormatQuery record GL_INVALID_ENUM, so a case that already recorded an error must
  // still return true.
  switch (pname) {
  case GL_SAMPLES:
  case GL_NUM_SAMPLE_COUNTS:
    answerSampleCounts(q, pname, q.bufSize, answer);
    return true;
  // A constant is enough: a target or format that is not supported has been answered before a
  // Query is built.
  case GL_INTERNALFORMAT_SUPPORTED: answer.put(1); return true;
  case GL_INTERNALFORMAT_PREFERRED: answer.put(q.internalFormat); return true;
  case GL_INTERNALFORMAT_RED_SIZE: answer.put(d.redBits); return true;
  case GL_INTERNALFORMAT_GREEN_SIZE: answer.put(d.greenBits); return true;
  case GL_INTERNALFORMAT_BLUE_SIZE: answer.put(d.blueBits); return true;
  case GL_INTERNALFORMAT_ALPHA_SIZE: answer.put(d.alphaBits); return true;
  case GL_INTERNALFORMAT_DEPTH_SIZE: answer.put(d.depthBits); return true;
  case GL_INTERNALFORMAT_STENCIL_SIZE: answer.put(d.stencilBits); return true;
  case GL_INTERNALFORMAT_SHARED_SIZE: answer.put(d.sharedExponentBits); return true;
  case GL_INTERNALFORMAT_RED_TYPE: answer.put(channelType(q, d.redBits)); return true;
  case GL_INTERNALFORMAT_GREEN_TYPE: answer.put(channelType(q, d.greenBits)); return true;
  case GL_INTERNALFORMAT_BLUE_TYPE: answer.put(channelType(q, d.blueBits)); return true;
  case GL_INTERNALFORMAT_ALPHA_TYPE: answer.put(channelType(q, d.alphaBits)); return true;
  case GL_INTERNALFORMAT_DEPTH_TYPE: answer.put(channelType(q, d.depthBits)); return true;
  case GL_INTERNALFORMAT_STENCIL_TYPE: answer.put(channelType(q, d.stencilBits)); return true;
  case GL_MAX_WIDTH: answer.put(maxWidth(q)); return true;
  case GL_MAX_HEIGHT: answer.put(maxHeight(q)); return true;
  case GL_MAX_DEPTH: answer.put(maxDepth(q)); return true;
  case GL_MAX_LAYERS: answer.put(maxLayers(q)); return true;
  case GL_MAX_COMBINED_DIMENSIONS: answer.put(combinedDimensions(q)); return true;
  case GL_COLOR_COMPONENTS:
    // One nonzero channel is enough, so an alpha-only format with 0, 0, 0 and 8 bits answers 1.
    answer.put((d.redBits | d.greenBits | d.blueBits | d.alphaBits) != 0);
    return true;
  case GL_DEPTH_COMPONENTS:
  case GL_DEPTH_RENDERABLE: answer.put(d.depthBits != 0); return true;
  case GL_STENCIL_COMPONENTS:
  case GL_STENCIL_RENDERABLE: answer.put(d.stencilBits != 0); return true;
  case GL_COLOR_RENDERABLE:
    // Looks up the format the application named, not the descriptor chosen for it, so an unlisted
    // format answers 0 even when its storage has colour channels.
    answer.put(contains(kColorRenderableFormats, q.internalFormat));
    return true;
  case GL_FRAMEBUFFER_RENDERABLE: answer.put(fullIf(framebufferObjectsAvailable(ctx))); return true;
  case GL_FRAMEBUFFER_RENDERABLE_LAYERED: answer.put(framebufferRenderableLayered(q)); return true;
  case GL_FRAMEBUFFER_BLEND: answer.put(framebufferBlend(q)); return true;
  case GL_READ_PIXELS: answer.put(kFull); return true;
  case GL_READ_PIXELS_FORMAT: answer.put(pixelFormatOf(d)); return true;
  case GL_READ_PIXELS_TYPE: answer.put(d.componentType); return true;
  // A renderbuffer has no texture image to upload, so there is no client format to recommend for
  // it.
  case GL_TEXTURE_IMAGE_FORMAT: answer.put(isRenderbuffer(q) ? 0 : pixelFormatOf(d)); return true;
  case GL_TEXTURE_IMAGE_TYPE: answer.put(isRenderbuffer(q) ? 0 : d.componentType); return true;
  case GL_GET_TEXTURE_IMAGE_FORMAT:
    // OpenGL ES has no glGetTexImage, so the read-back format and type are 0 there, while the
    // upload pnames above still answer.
    answer.put(isRenderbuffer(q) || isEs2OrLater(ctx) ? 0 : pixelFormatOf(d));
    return true;
  case GL_GET_TEXTURE_IMAGE_TYPE:
    answer.put(isRenderbuffer(q) || isEs2OrLater(ctx) ? 0 : d.componentType);
    return true;
  case GL_MIPMAP: answer.put(isMipmappedTarget(q)); return true;
  case GL_MANUAL_GENERATE_MIPMAP:
    answer.put(fullIf(framebufferObjectsAvailable(ctx) && isMipmappedTarget(q)));
    return true;
  case GL_AUTO_GENERATE_MIPMAP:
    answer.put(autoGenerateMipmap(q));
    // The answer has to be stored first, since this test reads it back. The message is an extra
    // for applications with debug output enabled and does not change the value returned.
    if (answer.values[0] == kCaveat && ctx->debugOutput.debugOutputEnabled)
      postDebugMessage(ctx, kDebugSourceApi, kDebugTypePerformance, kApiIdCaveatSupport,
                       kDebugSeverityLow, "%s", kAutoMipmapCaveat);
    return true;
  case GL_COLOR_ENCODING:
    // Depth and stencil are tested first, so a format with either kind of bits answers 0 and never
    // reaches the choice between GL_SRGB and GL_LINEAR.
    answer.put(d.depthBits || d.stencilBits ? 0 : isSrgb(d) ? GL_SRGB : GL_LINEAR);
    return true;
  case GL_SRGB_READ:
    answer.put(fullIf(!isEs2OrLater(ctx) && enabled(ctx, Ext_GL_EXT_texture_sRGB) && isSrgb(d)));
    return true;
  case GL_SRGB_WRITE:
    answer.put(
        fullIf(!isEs2OrLater(ctx) && enabled(ctx, Ext_GL_ARB_framebuffer_sRGB) && isSrgb(d)));
    return true;
  case GL_SRGB_DECODE_ARB:
    // Without the extension the pname itself is unknown and the query fails with GL_INVALID_ENUM.
    // This differs from GL_SRGB_READ and GL_SRGB_WRITE, which answer 0 when their extension is
    // missing.
    if (!enabled(ctx, Ext_GL_EXT_texture_sRGB_decode)) return false;
    answer.put(fullIf(isMipmappedTarget(q) && isSrgb(d)));
    return true;
  case GL_FILTER:
    // Integer textures cannot be filtered in OpenGL, so signed and unsigned integer components
    // answer 0 and every other component type gets full support.
    answer.put(fullIf(d.componentType != GL_INT && d.componentType != GL_UNSIGNED_INT));
    return true;
  case GL_VERTEX_TEXTURE:
  case GL_FRAGMENT_TEXTURE: answer.put(fullIf(!isRenderbuffer(q))); return true;
  case GL_TESS_CONTROL_TEXTURE:
  case GL_TESS_EVALUATION_TEXTURE:
    answer.put(stageTexture(q, Ext_GL_ARB_tessellation_shader));
    return true;
  case GL_GEOMETRY_TEXTURE: answer.put(stageTexture(q, Ext_GL_ARB_geometry_shader4)); return true;
  case GL_COMPUTE_TEXTURE:
    // Compute needs desktop 4.1 in addition to its extension, a floor the tessellation and
    // geometry stages do not have.
    answer.put(isDesktop41(ctx) ? stageTexture(q, Ext_GL_ARB_compute_shader) : 0);
    return true;
  case GL_TEXTURE_SHADOW: answer.put(fullIf(!isEs2OrLater(ctx) && isShadowFormat(d))); return true;
  case GL_TEXTURE_GATHER:
  case GL_TEXTURE_GATHER_SHADOW:
    // Both gather pnames share the extension and target tests; the shadow form also requires one
    // of the depth layouts in kShadowFormatIds.
    answer.put(fullIf(!isEs2OrLater(ctx) && enabled(ctx, Ext_GL_ARB_texture_gather) &&
                      contains(kGatherTargets, q.target) &&
                      (pname == GL_TEXTURE_GATHER || isShadowFormat(d))));
    return true;
  case GL_SHADER_IMAGE_LOAD:
  case GL_SHADER_IMAGE_STORE: answer.put(fullIf(imageRow(q) && !isRenderbuffer(q))); return true;
  case GL_SHADER_IMAGE_ATOMIC: answer.put(fullIf(imageGate(ctx) && !isRenderbuffer(q))); return true;
  case GL_IMAGE_TEXEL_SIZE: {
    const ImageFormatInfo* row = imageRow(q);
    // The pname reports bits while the row holds bytes: 16 bytes per texel become 128. Without a
    // row the answer is 0, as in the other image pnames here.
    answer.put(row ? row->bytesPerTexel * 8 : 0);
    return true;
  }
  case GL_IMAGE_COMPATIBILITY_CLASS: {
    const ImageFormatInfo* row = imageRow(q);
    answer.put(row ? row->imageClass : 0);
    return true;
  }
  case GL_IMAGE_PIXEL_FORMAT: {
    const ImageFormatInfo* row = imageRow(q);
    answer.put(row ? row->format : 0);
    return true;
  }
  case GL_IMAGE_PIXEL_TYPE: {
    const ImageFormatInfo* row = imageRow(q);
    answer.put(row ? row->type : 0);
    return true;
  }
  case GL_IMAGE_FORMAT_COMPATIBILITY_TYPE:
    // Every image format gets the same rule, so the row is needed only to tell that the format is
    // one.
    answer.put(imageRow(q) ? GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE : 0);
    return true;
  case GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_TEST:
    // Sampling and testing at once needs a texture and depth bits. The stencil case below does the
    // same with the stencil bits.
    answer.put(fullIf(!isRenderbuffer(q) && d.depthBits));
    return true;
  case GL_SIMULTANEOUS_TEXTURE_AND_STENCIL_TEST:
    answer.put(fullIf(!isRenderbuffer(q) && d.stencilBits));
    return true;
  case GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_WRITE:
  case GL_SIMULTANEOUS_TEXTURE_AND_STENCIL_WRITE:
    // Decided by the enum the application named and not by the descriptor's bits, so a depth-only
    // format such as GL_DEPTH_COMPONENT24 answers 0 for both write pnames.
    answer.put(fullIf(!isRenderbuffer(q) && isDepthStencilInternalFormat(q.internalFormat)));
    return true;
  case GL_TEXTURE_COMPRESSED_BLOCK_WIDTH: answer.put(d.blockWidth); return true;
  case GL_TEXTURE_COMPRESSED_BLOCK_HEIGHT: answer.put(d.blockHeight); return true;
  case GL_TEXTURE_COMPRESSED_BLOCK_SIZE:
    answer.put(int64_t(d.blockWidth) * d.blockHeight * d.blockDepth);
    return true;
  case GL_CLEAR_BUFFER:
    // Clearing is reported for buffer textures alone, and only for formats a buffer texture can
    // have.
    answer.put(fullIf(!isEs2OrLater(ctx) && isDesktop41(ctx) &&
                      enabled(ctx, Ext_GL_ARB_clear_buffer_object) &&
                      q.target == GL_TEXTURE_BUFFER && isTextureBufferFormat(q.internalFormat)));
    return true;
  case GL_TEXTURE_VIEW:
    // A view class of 0 means the format belongs to none. GL_VIEW_COMPATIBILITY_CLASS below
    // returns the same class, so the two answers are nonzero together.
    answer.put(fullIf(viewGate(q) && viewClassOfInternalFormat(ctx, q.internalFormat) != 0));
    return true;
  case GL_VIEW_COMPATIBILITY_CLASS:
    answer.put(viewGate(q) ? viewClassOfInternalFormat(ctx, q.internalFormat) : 0);
    return true;
  case GL_TEXTURE_COMPRESSED: answer.put(d.compressedFormat != 0); return true;
  case GL_VIRTUAL_PAGE_SIZE_X_ARB:
  case GL_VIRTUAL_PAGE_SIZE_Y_ARB:
  case GL_VIRTUAL_PAGE_SIZE_Z_ARB:
  // No virtual page size is offered for any target or format, so the number of sizes and each of
  // the three dimensions are all 0.
  case GL_NUM_VIRTUAL_PAGE_SIZES_ARB: answer.put(0); return true;
  case GL_CLEAR_TEXTURE:
    // Buffer textures and renderbuffers are not cleared through glClearTexImage, hence the two
    // target tests next to the format list.
    answer.put(fullIf(!isEs2OrLater(ctx) && enabled(ctx, Ext_GL_ARB_clear_texture) &&
                      q.target != GL_TEXTURE_BUFFER && !isRenderbuffer(q) &&
                      !contains(kUnclearableFormats, q.internalFormat)));
    return true;
  default:
    return false;
  }
}

/// The descriptor a texture or renderbuffer of the format would get; null
/// when there is none. A multisample target the context lacks records its
/// error here.
const PixelFormatDescriptor* chooseDescriptor(GlContext* ctx, GLenum target,
                                              GLenum internalFormat, int32_t& targetIndex) {
  // Set before the renderbuffer branch returns, so a renderbuffer query keeps -1. framebufferBlend
  // relies on that to skip the bound-texture lookup.
  targetIndex = -1;
  if (target == GL_RENDERBUFFER)
    return choosePixelFormatForRenderbuffer(*ctx, internalFormat, FormatClassNone);
  targetIndex = validateTextureTarget(ctx, target, TexFuncInternalFormatQuery, GL_INVALID_ENUM);
  if (targetIndex < 0) return nullptr;
  return choosePixelFormatForTarget(*ctx, uint32_t(targetIndex), internalFormat, FormatClassNone,
                                    TypeNone, false, nullptr);
}

/// Every check, then the answer; answer.count stays 0 when nothing is
/// written.
void runInternalFormatQuery(GlContext* ctx, GLenum target, GLenum internalFormat, GLenum pname,
                            GLsizei bufSize, Answer& answer) {
  // The order of the checks decides which error is reported when several arguments are wrong: an
  // unknown target combined with a negative bufSize gives GL_INVALID_ENUM.
  if (!contains(kQueryTargets, target)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  if (bufSize < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Returns without an error and before pname is examined, so even an unknown pname passes
  // silently with a bufSize of 0.
  if (bufSize == 0) return;
  // Without GL_ARB_internalformat_query2 or a requested OpenGL ES 3.1 context, only the two
  // sample-count pnames exist; any other is refused before the format is looked at.
  if (!hasQuery2(ctx) && !ctx->version.requestedGles31 && pname != GL_SAMPLES &&
      pname != GL_NUM_SAMPLE_COUNTS) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Must come before the descriptor is chosen, so that a target the context does not offer is
  // handled by answerUnsupported alone.
  if (!isTargetSupported(ctx, target)) {
    answerUnsupported(ctx, answer);
    return;
  }
  int32_t targetIndex = -1;
  const PixelFormatDescriptor* descriptor = chooseDescriptor(ctx, target, internalFormat, targetIndex);
  // The placeholder is a real pointer that stands for no usable format, so it has to be tested
  // separately from null.
  if (!descriptor || descriptor == placeholderPixelFormat) {
    answerUnsupported(ctx, answer);
    return;
  }
  // In OpenGL ES a colour format has to be renderable to be queried at all. Depth and stencil
  // formats are let through on their bits, whatever isInternalFormatRenderable says of them.
  if (ctx->version.gles && !isInternalFormatRenderable(ctx, internalFormat, GLenum(-1)) &&
      !descriptor->depthBits && !descriptor->stencilBits) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return;
  }
  // Dereferencing the descriptor relies on the null test above.
  const Query query{ctx, target, internalFormat, bufSize, *descriptor, targetIndex};
  if (!answerPname(query, pname, answer)) {
    // Keeps the rule that an unknown pname writes nothing, even if a case were to store a value
    // before returning false.
    answer.count = 0;
    recordGlError(ctx, GL_INVALID_ENUM);
  }
}

} // namespace
} // namespace internal_format_query

using internal_format_query::Answer;
using internal_format_query::runInternalFormatQuery;

void getInternalformativCore(GlContext* ctx, GLenum target, GLenum internalFormat, GLenum pname,
                             GLsizei bufSize, GLint* params) {
  Answer answer;
  runInternalFormatQuery(ctx, target, internalFormat, pname, bufSize, answer);
  // The minimum is taken in 64 bits before the value is narrowed; narrowing first would wrap. The
  // cube map product 9663676416 * 6 is therefore written as 2147483647.
  for (int32_t i = 0; i < answer.count; ++i)
    params[i] = GLint(std::min<int64_t>(answer.values[i], INT32_MAX));
}

void getInternalformati64vCore(GlContext* ctx, GLenum target, GLenum internalFormat,
                               GLenum pname, GLsizei bufSize, GLint64* params) {
  Answer answer;
  runInternalFormatQuery(ctx, target, internalFormat, pname, bufSize, answer);
  // The values are already 64 bits wide, so nothing is clamped and a product too large for the
  // 32-bit form arrives whole.
  for (int32_t i = 0; i < answer.count; ++i) params[i] = answer.values[i];
}

void APIENTRY glGetInternalformativ(GLenum target, GLenum internalformat, GLenum pname,
                                    GLsizei count, GLint* params) {
  // Without a live current context the call does nothing: params keeps its contents. The count is
  // the room in params in values, not bytes, and becomes the core's bufSize.
  if (GlContext* ctx = getLiveCurrentContext())
    getInternalformativCore(ctx, target, internalformat, pname, count, params);
}

void APIENTRY glGetInternalformati64v(GLenum target, GLenum internalformat, GLenum pname,
                                      GLsizei count, GLint64* params) {
  if (GlContext* ctx = getLiveCurrentContext())
    getInternalformati64vCore(ctx, target, internalformat, pname, count, params);
}

} // namespace qa
