// glClearTexImage, glClearTexSubImage, glInvalidateTexImage and
// glInvalidateTexSubImage. The clears check the texture, the level, the
// clear value's format against the texture's format class and the region,
// then hand the region to the texture clear core. The invalidations check
// their arguments as GL requires and change nothing: contents are never
// discarded early. Every call holds the texture table's lock and one
// reference on the texture from the look-up to its end, so that a context
// sharing the table cannot delete or redefine the texture meanwhile.
#include "core/context/DriverMutexes.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/pixel/TexImageValidation.h"
#include "core/resources/BufferTexture.h"
#include "core/resources/ClearValue.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/TextureClear.h"
#include "core/resources/TextureObject.h"
#include "core/resources/detail/EntryChecks.h"

#include <GL/glext.h>

namespace qa {
namespace {

/// A region of a level: offsets and sizes, in 64 bits so that offset plus
/// size never wraps.
struct Region {
  int64_t x, y, z;
  int64_t width, height, depth;
};

/// The level's face-0 extent the region checks use.
struct Extent {
  int64_t width, height, depth, border;
};

/// How glClearTexSubImage checks and passes on a region, by target index.
enum class RegionRule : uint8_t {
  /// x only; y and z are 0, height and depth 1.
  Line,
  /// x and y; z is 0, depth 1.
  Plane,
  /// x, y and z with the border.
  Volume,
  /// x and y; z and depth select cube faces 0 to 5.
  CubeFaces,
  /// x; y and height select layers, passed on as z and depth.
  LineLayers,
  /// x and y; z and depth select layers.
  PlaneLayers,
  /// Nothing checked, the region passed on as it is.
  Unchecked,
};

/// By TextureTargetIndex 0-11 (the buffer target never reaches the table).
constexpr RegionRule kRegionRules[] = {
    RegionRule::Line,        RegionRule::Plane,       RegionRule::Plane,      RegionRule::Volume,
    RegionRule::CubeFaces,   RegionRule::Unchecked,   RegionRule::LineLayers, RegionRule::PlaneLayers,
    RegionRule::Unchecked,   RegionRule::Plane,       RegionRule::PlaneLayers, RegionRule::PlaneLayers,
};

bool spanFits(int64_t offset, int64_t size, int64_t low, int64_t high) {
  return size >= 0 && offset >= low && offset + size <= high;
}

bool xFits(const Region& r, const Extent& e) { return spanFits(r.x, r.width, -e.border, e.width + 2 * e.border); }
bool yFits(const Region& r, const Extent& e) {
  return spanFits(r.y, r.height, -e.border, e.height + 2 * e.border);
}

/// Checks the region by the target's rule and rewrites it into the form
/// the clear core addresses; false when it lies outside the level.
bool placeClearRegion(uint32_t targetIndex, const Extent& e, Region& r) {
  switch (kRegionRules[targetIndex]) {
  case RegionRule::Line:
    r.y = r.z = 0;
    r.height = r.depth = 1;
    return xFits(r, e);
  case RegionRule::Plane:
    r.z = 0;
    r.depth = 1;
    return xFits(r, e) && yFits(r, e);
  case RegionRule::Volume:
    return xFits(r, e) && yFits(r, e) && spanFits(r.z, r.depth, -e.border, e.depth + 2 * e.border);
  case RegionRule::CubeFaces:
    return xFits(r, e) && yFits(r, e) && spanFits(r.z, r.depth, 0, kMaxTextureFaces);
  case RegionRule::LineLayers:
    if (!xFits(r, e) || !spanFits(r.y, r.height, 0, e.depth))
      return false;
    r.z = r.y;
    r.depth = r.height;
    r.y = 0;
    r.height = 1;
    return true;
  case RegionRule::PlaneLayers:
    return xFits(r, e) && yFits(r, e) && spanFits(r.z, r.depth, 0, e.depth);
  case RegionRule::Unchecked:
    return true;
  }
  return false;
}

/// The texture of a name with one reference for the call; null for 0 or a
/// name without an object.
TextureObject* referenceTexture(GlContext* ctx, GLuint name) {
  auto* texture = name ? static_cast<TextureObject*>(findObject(ctx->textureTable, name)) : nullptr;
  if (texture)
    texture->addViewChainReference();
  return texture;
}

/// Gives the call's reference back when the call ends.
class TextureReference {
public:
  TextureReference(GlContext* ctx, TextureObject* texture) : ctx(ctx), texture(texture) {}
  ~TextureReference() {
    if (texture)
      texture->releaseTextureReference(ctx);
  }
  TextureReference(const TextureReference&) = delete;
  TextureReference& operator=(const TextureReference&) = delete;

private:
  GlContext* ctx;
  TextureObject* texture;
};

/// The image of a face and level; null beyond the context's levels.
const TextureImage* levelImage(const GlContext* ctx, const TextureObject* texture, uint32_t face, int64_t level) {
  if (level < 0 || uint64_t(level) >= ctx->info.limits.textureLevelCount || face >= texture->faceCount)
    return nullptr;
  return textureImage(texture, face, uint32_t(level));
}

Extent extentOf(const TextureImage* image) {
  if (!image)
    return {0, 0, 0, 0};
  return {image->width, image->height, image->depth, image->border};
}

// --- Clears ------------------------------------------------------------------

bool isIntegerClientFormat(GLenum format) {
  return (format >= GL_RED_INTEGER && format <= GL_LUMINANCE_ALPHA_INTEGER_EXT) ||
         (format >= GL_STENCIL_INDEX1 && format <= GL_STENCIL_INDEX16) || format == GL_STENCIL_INDEX ||
         format == GL_RG_INTEGER;
}

bool isDepthOrStencilClientFormat(GLenum format) {
  return format == GL_STENCIL_INDEX || format == GL_DEPTH_COMPONENT || format == GL_DEPTH_STENCIL;
}

/// The format-class rules: the clear value's format must name what the
/// texture's format stores.
bool formatClassAdmits(const PixelFormatDescriptor& d, GLenum format) {
  const bool colour = d.redBits || d.greenBits || d.blueBits || d.alphaBits;
  if (!d.depthBits && !d.stencilBits)
    return !colour || !isDepthOrStencilClientFormat(format);
  if (d.depthBits && !d.stencilBits)
    return format == GL_DEPTH_COMPONENT;
  if (!d.depthBits)
    return format == GL_STENCIL_INDEX && !d.redBits && !d.greenBits && !d.blueBits;
  return format == GL_DEPTH_STENCIL && !d.redBits && !d.greenBits;
}

bool integerRuleAdmits(const PixelFormatDescriptor& d, GLenum format) {
  const bool integerTexture = d.componentType == GL_INT || d.componentType == GL_UNSIGNED_INT;
  return integerTexture == isIntegerClientFormat(format);
}

/// The checks both clears share, in order; GL_INVALID_OPERATION and null
/// when one fails, else the level's face-0 image.
const TextureImage* checkClearTarget(GlContext* ctx, const TextureObject* texture, GLint level, GLenum format) {
  if (!texture)
    return nullptr;
  const TextureImage* image = levelImage(ctx, texture, 0, level);
  if (!image || image->width == 0 || texture->targetIndex == TextureTargetBuffer)
    return nullptr;
  const PixelFormatDescriptor* descriptor = texture->format;
  if (!descriptor || descriptor->compressedFormat || !formatClassAdmits(*descriptor, format) ||
      !integerRuleAdmits(*descriptor, format))
    return nullptr;
  return image;
}

/// The clear value's format and type reduced to their codes, then the
/// clear itself. The format check posts its own message, so its error is
/// stored without a second one.
void clearRegion(GlContext* ctx, TextureObject* texture, GLint level, const Region& r, GLenum format, GLenum type,
                 const void* data) {
  uint32_t formatCode = format;
  uint32_t typeCode = type;
  if (GLenum error = validateTexImageFormatType(ctx, formatCode, typeCode, PixelOpTexImage)) {
    storeGlError(ctx, error);
    return;
  }
  if (!clearTextureImageCommon(ctx, texture, uint32_t(level), int32_t(r.x), int32_t(r.y), int32_t(r.z),
                               int32_t(r.width), int32_t(r.height), int32_t(r.depth), ClientFormatCode(formatCode),
                               ClientTypeCode(typeCode), data))
    recordGlError(ctx, GL_OUT_OF_MEMORY);
}

/// The opening both clears share: a lost context, a call inside
/// glBegin/glEnd, then the immediate-mode primitives recorded so far drawn
/// before the texture changes under them.
GlContext* enterClear() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx || !detail::readyForStateChange(ctx))
    return nullptr;
  return ctx;
}

// --- Invalidation ------------------------------------------------------------

/// Targets whose textures have level 0 only.
bool hasOnlyLevelZero(uint32_t targetIndex) {
  return targetIndex == TextureTargetRectangle || targetIndex == TextureTargetBuffer ||
         targetIndex == TextureTarget2DMultisample || targetIndex == TextureTarget2DMultisampleArray;
}

/// The level checks of both invalidations: GL_INVALID_VALUE or 0.
GLenum checkInvalidateLevel(const TextureObject* texture, GLint level) {
  if (!texture)
    return GL_INVALID_VALUE;
  if (level < 0 || level > texture->maxLevel)
    return GL_INVALID_VALUE;
  if (level != 0 && hasOnlyLevelZero(texture->targetIndex))
    return GL_INVALID_VALUE;
  return 0;
}

GLenum checkInvalidateRegion(const GlContext* ctx, const TextureObject* texture, GLint level, const Region& r) {
  const bool cube = texture->targetIndex == TextureTargetCubeMap;
  if (cube && (r.z < 0 || r.z >= int64_t(kMaxTextureFaces)))
    return GL_INVALID_VALUE;
  Extent e = extentOf(levelImage(ctx, texture, cube ? uint32_t(r.z) : 0, level));
  // A buffer texture's texels are its attachment's range of the buffer.
  if (const BufferTextureAttachment* attachment = bufferTextureAttachment(*texture))
    e = {int64_t(effectiveTexelCount(*attachment)), 1, 1, 0};
  // The layers of a 1D array are its second coordinate.
  if (texture->targetIndex == TextureTarget1DArray) {
    e.height = e.depth;
    e.depth = 1;
  }
  if (!xFits(r, e) || !yFits(r, e))
    return GL_INVALID_VALUE;
  if (!cube && !spanFits(r.z, r.depth, -e.border, e.depth + 2 * e.border))
    return GL_INVALID_VALUE;
  return 0;
}

} // namespace

void APIENTRY glClearTexImage(GLuint texture, GLint level, GLenum format, GLenum type, const void* data) {
  GlContext* ctx = enterClear();
  if (!ctx)
    return;
  // A clear on the GPU may build its blit shader, which takes the shader
  // mutex: it is taken before the names, in the order draws and a
  // context's destruction keep.
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock lock(ctx->textureTable);
  TextureObject* object = referenceTexture(ctx, texture);
  TextureReference reference(ctx, object);
  const TextureImage* image = checkClearTarget(ctx, object, level, format);
  if (!image) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  // The whole image, its border with it; the clear core writes only the
  // stored texels. Layers and faces have no border, a volume's slices do.
  const int64_t b = image->border;
  const bool cube = object->targetIndex == TextureTargetCubeMap;
  const int64_t bz = object->targetIndex == TextureTarget3D ? b : 0;
  const int64_t depth = cube ? int64_t(kMaxTextureFaces) : image->depth + 2 * bz;
  clearRegion(ctx, object, level, Region{-b, -b, -bz, image->width + 2 * b, image->height + 2 * b, depth}, format,
              type, data);
}

void APIENTRY glClearTexSubImage(GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                 GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                                 const void* data) {
  GlContext* ctx = enterClear();
  if (!ctx)
    return;
  DriverMutexLock shaderLock(globalShaderMutex);
  NameTableLock lock(ctx->textureTable);
  TextureObject* object = referenceTexture(ctx, texture);
  TextureReference reference(ctx, object);
  const TextureImage* image = checkClearTarget(ctx, object, level, format);
  Region region{xoffset, yoffset, zoffset, width, height, depth};
  if (!image || !placeClearRegion(object->targetIndex, extentOf(image), region)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  clearRegion(ctx, object, level, region, format, type, data);
}

void APIENTRY glInvalidateTexImage(GLuint texture, GLint level) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  NameTableLock lock(ctx->textureTable);
  TextureObject* object = referenceTexture(ctx, texture);
  TextureReference reference(ctx, object);
  if (GLenum error = checkInvalidateLevel(object, level))
    recordGlError(ctx, error);
}

void APIENTRY glInvalidateTexSubImage(GLuint texture, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                      GLsizei width, GLsizei height, GLsizei depth) {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return;
  NameTableLock lock(ctx->textureTable);
  TextureObject* object = referenceTexture(ctx, texture);
  TextureReference reference(ctx, object);
  GLenum error = checkInvalidateLevel(object, level);
  if (!error)
    error = checkInvalidateRegion(ctx, object, level, Region{xoffset, yoffset, zoffset, width, height, depth});
  if (error)
    recordGlError(ctx, error);
}

} // namespace qa
