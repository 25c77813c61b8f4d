// glTextureView: the target and format compatibility of a view, the
// clamping of its level and layer ranges, and its creation on the storage
// of the texture that owns it.
#include "core/resources/TextureView.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/resources/GpuResourceMapping.h"
#include "core/resources/ImageCopy.h"
#include "core/resources/TextureBinding.h"
#include "core/resources/TextureImagePlacement.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureParameters.h"
#include "core/resources/TextureStorage.h"
#include "core/resources/TextureTargets.h"

#include <GL/glext.h>

#include <algorithm>

namespace qa {
namespace {

// The largest side of a cube-map view.
constexpr int32_t kMaxCubeViewSize = 16384;

bool formatsCompatible(GLenum viewFormat, GLenum originFormat) {
  // Equal formats pass even when they have no class; unequal ones need a shared class. Class 0 is
  // ruled out first, or two formats without a class would match each other as 0 == 0.
  if (viewFormat == originFormat)
    return true;
  const uint32_t viewClass = viewCompatibilityClass(viewFormat);
  return viewClass != 0 && viewClass == viewCompatibilityClass(originFormat);
}

/// The clamped ranges of a view.
struct ViewRange {
  // Counts only; the starts travel separately as minLevel and minLayer. Once checkView returns 0,
  // both counts are at least 1.
  int32_t levels;
  int32_t layers;
};

/// Steps after the target mapping: formats, ranges and the view target's
/// shape. The GL error, or 0.
GLenum checkView(const TextureObject& origin, uint32_t viewIndex, GLenum internalFormat,
                 uint32_t minLevel, uint32_t numLevels, uint32_t minLayer, uint32_t numLayers,
                 ViewRange& range) {
  if (!viewTargetsCompatible(origin.targetIndex, viewIndex))
    return GL_INVALID_OPERATION;
  if (!formatsCompatible(internalFormat, origin.internalFormat))
    return GL_INVALID_OPERATION;
  // Rejecting a start at or past the end keeps the unsigned subtractions below from wrapping round
  // to a huge count.
  if (minLevel >= uint32_t(origin.immutableLevels) || minLayer >= uint32_t(origin.layerCount))
    return GL_INVALID_VALUE;
  // With 10 levels, minLevel 8 and numLevels 5, min(5, 10 - 8) leaves 2 levels. Asking for too
  // many is therefore no error, while numLevels 0 stays 0 and is refused after the switch.
  range.levels = int32_t(std::min<uint32_t>(numLevels, uint32_t(origin.immutableLevels) - minLevel));
  range.layers = int32_t(std::min<uint32_t>(numLayers, uint32_t(origin.layerCount) - minLayer));
  switch (viewIndex) {
  case TextureTarget1D:
  case TextureTarget2D:
  case TextureTargetRectangle:
  case TextureTarget3D:
  case TextureTarget2DMultisample:
    // Tests the count as requested, not the clamped one: numLayers 3 is refused even where a
    // single layer is left.
    if (numLayers != 1)
      return GL_INVALID_VALUE;
    break;
  case TextureTargetCubeMap:
    // Here the clamped count decides: numLayers 8 passes when exactly 6 layers remain, and 6 fails
    // when only 4 do.
    if (range.layers != 6)
      return GL_INVALID_VALUE;
    if (origin.width != origin.height || origin.width > kMaxCubeViewSize)
      return GL_INVALID_OPERATION;
    break;
  case TextureTargetCubeMapArray:
    // Zero layers pass this remainder test and are caught by the check after the switch.
    if (range.layers % 6 != 0)
      return GL_INVALID_VALUE;
    if (origin.width != origin.height)
      return GL_INVALID_OPERATION;
    break;
  default:
    break;
  }
  // What the storage allocation would refuse once the view exists.
  if (range.levels < 1 || range.layers < 1)
    return GL_INVALID_VALUE;
  return 0;
}

StorageRequest viewRequest(const TextureObject& origin, uint32_t viewIndex, uint32_t minLevel,
                           const ViewRange& range) {
  StorageRequest request{};
  // Sizes halve per level but stop at 1: height 4 at minLevel 3 shifts to 0 and becomes 1.
  request.height = std::max(1, origin.height >> minLevel);
  // A cube map passes depth 1 although its range has 6 layers; a 3D view shrinks its depth with
  // minLevel, and the other targets pass their layer count, such as 12 for a cube-map array of two
  // cubes.
  request.depth = viewIndex == TextureTargetCubeMap ? 1
                  : viewIndex == TextureTarget3D    ? std::max(1, origin.depth >> minLevel)
                                                    : range.layers;
  request.levels = range.levels;
  request.storageLevels = origin.storageLevels;
  request.samples = origin.multisample ? origin.samples : 0;
  request.fixedSampleLocations = origin.fixedSampleLocations;
  return request;
}

/// Makes the view object and gives it storage; the view is removed again
/// when the allocation fails.
void createView(GlContext* ctx, uint32_t name, GLenum target, uint32_t viewIndex,
                TextureObject& origin, GLenum internalFormat, uint32_t minLevel, uint32_t minLayer,
                const ViewRange& range) {
  // Set just for the creation call and cleared before the null check, so that the failure return
  // leaves no stale origin in the context.
  ctx->texture.pendingViewOrigin = &origin;
  TextureObject* view = createTextureForName(ctx, viewIndex, name);
  ctx->texture.pendingViewOrigin = nullptr;
  if (!view) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  const int32_t width = std::max(1, origin.width >> minLevel);
  bool made = allocateImmutableStorage(ctx, view, target, viewIndex, internalFormat, width,
                                       viewRequest(origin, viewIndex, minLevel, range));
  if (made) {
    // The starts add up when the origin is itself a view: minLevel 1 on an origin with
    // viewMinLevel 2 gives 3. They are set before placeTextureImages receives the view.
    view->viewMinLevel = int32_t(minLevel) + origin.viewMinLevel;
    view->viewMinLayer = int32_t(minLayer) + origin.viewMinLayer;
    GpuResource* resource = resources::getTextureGpuResource(view, -1);
    if (resource && !placeTextureImages(*resource, *view)) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      made = false;
    }
  }
  if (!made) {
    // A mutable view would let a respecification redefine or free the
    // storage its owner keeps: the object goes, the name stays generated.
    deleteObjectNames(ctx->textureTable, ctx, name, 1);
    // Restores the state the name had on entry, so a retry with the same name gets past the first
    // check of textureViewCore.
    markNameUsed(ctx->textureTable, name);
  }
  // Reached on success and after the removal alike; view must not be used past this point.
  view->releaseTextureReference(ctx);
}

} // namespace

uint32_t viewCompatibilityClass(GLenum internalFormat) { return viewClassOfAnyFormat(internalFormat); }

// The relation is not symmetric: a cube map may be viewed as 2D, but a 2D texture may not be
// viewed as a cube map.
bool viewTargetsCompatible(uint32_t originIndex, uint32_t viewIndex) {
  switch (originIndex) {
  case TextureTarget1D:
  case TextureTarget1DArray:
    return viewIndex == TextureTarget1D || viewIndex == TextureTarget1DArray;
  case TextureTarget2D:
    return viewIndex == TextureTarget2D || viewIndex == TextureTarget2DArray;
  case TextureTargetRectangle:
  case TextureTarget3D:
    return viewIndex == originIndex;
  case TextureTargetCubeMap:
  case TextureTarget2DArray:
  case TextureTargetCubeMapArray:
    return viewIndex == TextureTarget2D || viewIndex == TextureTargetCubeMap ||
           viewIndex == TextureTarget2DArray || viewIndex == TextureTargetCubeMapArray;
  case TextureTarget2DMultisample:
  case TextureTarget2DMultisampleArray:
    return viewIndex == TextureTarget2DMultisample || viewIndex == TextureTarget2DMultisampleArray;
  default:
    return false;
  }
}

void textureViewCore(GlContext* ctx, uint32_t texture, GLenum target, uint32_t origTexture,
                     GLenum internalFormat, uint32_t minLevel, uint32_t numLevels,
                     uint32_t minLayer, uint32_t numLayers) {
  ObjectNameTable* table = ctx->textureTable;
  // The name must be generated and still have no object, so an existing texture cannot be turned
  // into a view.
  if (!isNameGenerated(table, texture) || findObject(table, texture)) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return;
  }
  auto* origin = origTexture ? static_cast<TextureObject*>(findObject(table, origTexture)) : nullptr;
  if (!origin) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Holds the origin through the checks and the creation. The steps below collect their result in
  // error instead of returning, so that the one release at the end is reached on every path.
  origin->addViewChainReference();
  GLenum error = 0;
  int32_t viewIndex = -1;
  ViewRange range{};
  // Tested before the target: a mutable origin gives GL_INVALID_OPERATION even when the target is
  // bad too.
  if (!origin->immutable) {
    error = GL_INVALID_OPERATION;
  } else {
    // A refused target has recorded its GL_INVALID_ENUM and ends the call.
    viewIndex = validateTextureTarget(ctx, target, TexFuncView, GL_INVALID_ENUM);
    if (viewIndex >= 0)
      error = checkView(*origin, uint32_t(viewIndex), internalFormat, minLevel, numLevels,
                        minLayer, numLayers, range);
  }
  // Error 0 with viewIndex still negative means the target was refused, so neither branch runs and
  // no second error is recorded.
  if (error)
    recordGlError(ctx, error);
  else if (viewIndex >= 0)
    createView(ctx, texture, target, uint32_t(viewIndex), *origin, internalFormat, minLevel,
               minLayer, range);
  origin->releaseTextureReference(ctx);
}

void APIENTRY glTextureView(GLuint texture, GLenum target, GLuint origtexture, GLenum internalformat,
                            GLuint minlevel, GLuint numlevels, GLuint minlayer, GLuint numlayers) {
  GlContext* ctx = enterParameterCall();
  if (!ctx)
    return;
  if (texture == 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  // Held until return, so the name checks, the origin lookup and the creation see one state of the
  // table.
  NameTableLock lock(ctx->textureTable);
  textureViewCore(ctx, texture, target, origtexture, internalformat, minlevel, numlevels, minlayer,
                  numlayers);
}

} // namespace qa
