// glIsEnabled over the enable-query table (EnableQueries.def): each
// capability's word, the context kinds that accept it and the extension it
// needs; glIsEnabledi over the indexed capabilities. Errors answer
// GL_FALSE; neither query flushes pending immediate-mode primitives.
#include "core/draw/EnableQueries.h"

#include "core/context/ContextDefaults.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/VertexArrayObject.h"

namespace qa {
namespace {

/// The context kinds, as the table's Apis column names them.
enum EnableApi : uint8_t { D = 1, C = 2, E1 = 4, E2 = 8, E3 = 16 };

// Selects the state that rowIsSet reads and how it applies the row's bits. A new enumerator needs
// a case there, since an unhandled source falls through to false.
enum class EnableSource : uint8_t {
  Enables,
  /// The depth-clamp bit, or either separate clamp while the context
  /// offers them.
  DepthClamp,
  Blend,
  ClipPlanes,
  Lights,
  Map1,
  Map2,
  /// The active unit's coordinate-generation bits (all of them set).
  TexGen,
  TextureTarget,
  VertexArray,
  /// The texture-coordinate array of the client active unit.
  TexCoordArray,
  Multisample,
  ProgramEnables,
  PrimitiveRestart,
  DebugOutput,
  DebugSynchronous,
};

/// The extensions a row needs: any one of up to three.
enum class EnableRequirement : uint8_t {
  // The order is fixed: an enumerator's value indexes kRequirementExtensions, so adding or moving
  // one here means adding or moving its row there.
  None,
  DepthClamp,
  DepthClampSeparate,
  AdvancedBlendCoherent,
  SeamlessCubeMap,
  FramebufferSrgb,
  CubeMapTexGen,
  TextureRectangle,
  ExternalImage,
  PointSizeArray,
  NvPrimitiveRestart,
  DebugOutputSynchronous,
  KhrDebug,
};

struct RequirementExtensions {
  ExtensionIndex any[3];
};

// Fills the unused places of a row. It is the extension count rather than an index, so offered has
// to reject it before reading the enabled array.
constexpr ExtensionIndex kNoExtension = kExtensionCount;

/// By EnableRequirement.
constexpr RequirementExtensions kRequirementExtensions[] = {
    {{kNoExtension, kNoExtension, kNoExtension}},
    {{Ext_GL_ARB_depth_clamp, kNoExtension, kNoExtension}},
    {{Ext_GL_AMD_depth_clamp_separate, kNoExtension, kNoExtension}},
    {{Ext_GL_KHR_blend_equation_advanced_coherent, kNoExtension, kNoExtension}},
    {{Ext_GL_ARB_seamless_cube_map, kNoExtension, kNoExtension}},
    {{Ext_GL_ARB_framebuffer_sRGB, Ext_GL_EXT_sRGB, Ext_GL_EXT_sRGB_write_control}},
    {{Ext_GL_OES_texture_cube_map, kNoExtension, kNoExtension}},
    {{Ext_GL_ARB_texture_rectangle, Ext_GL_EXT_texture_rectangle, kNoExtension}},
    {{Ext_GL_OES_EGL_image_external, kNoExtension, kNoExtension}},
    {{Ext_GL_OES_point_size_array, kNoExtension, kNoExtension}},
    {{Ext_GL_NV_primitive_restart, kNoExtension, kNoExtension}},
    {{Ext_GL_ARB_debug_output, Ext_GL_KHR_debug, kNoExtension}},
    {{Ext_GL_KHR_debug, kNoExtension, kNoExtension}},
};

// The meaning of bits depends on source: a mask for most, a vertex array slot number for
// VertexArray, the slot of unit 0 for TexCoordArray, and ignored for the two debug sources. apis
// is a set of EnableApi bits.
struct EnableQueryRow {
  GLenum cap;
  EnableSource source;
  uint64_t bits;
  uint8_t apis;
  EnableRequirement requirement;
};

constexpr EnableQueryRow kEnableQueries[] = {
#define ENABLE_QUERY(Cap, Source, Bits, Apis, Requirement)                                                           \
  {Cap, EnableSource::Source, uint64_t(Bits), uint8_t(Apis), EnableRequirement::Requirement},
#include "core/draw/EnableQueries.def"
};

constexpr GLenum kTexGenStrOes = 0x8D60;

// Scans the table in order and returns the first match, so a second row for the same capability
// would have no effect. Null means the capability is unknown.
const EnableQueryRow* findEnableQuery(GLenum cap) {
  for (const EnableQueryRow& row : kEnableQueries)
    if (row.cap == cap)
      return &row;
  return nullptr;
}

bool offered(const GlContext* ctx, ExtensionIndex extension) {
  return extension != kNoExtension && ctx->info.extensions.enabled[extension] != 0;
}

// One offered extension is enough: FramebufferSrgb holds with GL_EXT_sRGB alone. The None row
// contains only placeholders and would fail the loop, so None is answered before it.
bool requirementHolds(const GlContext* ctx, EnableRequirement requirement) {
  if (requirement == EnableRequirement::None)
    return true;
  for (ExtensionIndex extension : kRequirementExtensions[uint32_t(requirement)].any)
    if (offered(ctx, extension))
      return true;
  return false;
}

/// The context's kind in the table's terms.
EnableApi apiOf(const GlContext* ctx) {
  // The tests run from the most specific flag to the least: a context with both gles3x and gles
  // set must answer E3, which it would not if gles were tested first. Only a context with no GLES
  // flag is split into core and compatibility by core32.
  const ContextVersion& v = ctx->version;
  if (v.gles1)
    return E1;
  if (v.gles3x)
    return E3;
  if (v.gles)
    return E2;
  return v.core32 ? C : D;
}

const VertexArrayObject* currentVertexArray(const GlContext* ctx) { return ctx->vertexArrayBindings.current; }

// Answers false without a current vertex array or for a slot of 32 and up. The range test comes
// before the shift because a shift count as wide as the mask is undefined.
bool slotEnabled(const GlContext* ctx, uint32_t slot) {
  const VertexArrayObject* vao = currentVertexArray(ctx);
  return vao && slot < 32 && (vao->enabledMask >> slot & 1u) != 0;
}

/// Whether the row's bits are set, the active unit already checked.
bool rowIsSet(GlContext* ctx, const EnableQueryRow& row) {
  const uint32_t unit = ctx->texture.activeTextureUnit;
  switch (row.source) {
  case EnableSource::Enables:
    return (ctx->raster.enables & row.bits) != 0;
  // With the separate clamps offered, near or far alone makes the capability read as enabled.
  // Without them only the row's own bits count.
  case EnableSource::DepthClamp: {
    uint64_t bits = row.bits;
    if (offered(ctx, Ext_GL_AMD_depth_clamp_separate))
      bits |= CapDepthClampNear | CapDepthClampFar;
    return (ctx->raster.enables & bits) != 0;
  }
  case EnableSource::Blend:
    return (ctx->colorBuffer.blendEnableMask & row.bits) != 0;
  case EnableSource::ClipPlanes:
    return (ctx->raster.clipPlaneEnableMask & row.bits) != 0;
  case EnableSource::Lights:
    return (ctx->lighting.lightEnableMask & row.bits) != 0;
  case EnableSource::Map1:
    return (ctx->raster.map1EnableMask & row.bits) != 0;
  case EnableSource::Map2:
    return (ctx->raster.map2EnableMask & row.bits) != 0;
  // Each unit owns kTexGenCoordCount adjacent bits, so the row's bits are written for unit 0 and
  // moved up to the active one. Comparing with the whole mask makes a row of several coordinates
  // true only when all are on. Callers check the unit first, which keeps the shift in range.
  case EnableSource::TexGen: {
    const uint64_t bits = row.bits << (kTexGenCoordCount * unit);
    return (ctx->textureEnvironment.texGenEnableMask & bits) == bits;
  }
  case EnableSource::TextureTarget:
    // The unit is tested before it indexes unitTargetEnables; an active unit beyond the array
    // reads as disabled, with no error.
    return unit < kTextureUnitCount && (ctx->raster.unitTargetEnables[unit] & row.bits) != 0;
  case EnableSource::VertexArray:
    return slotEnabled(ctx, uint32_t(row.bits));
  case EnableSource::TexCoordArray:
    // Uses the client active unit, not the server's active unit that the other texture sources
    // use. With client unit 2 the slot tested is the row's slot plus 2.
    return slotEnabled(ctx, uint32_t(row.bits) + ctx->vertexArrayBindings.clientActiveTexture);
  case EnableSource::Multisample:
    return (ctx->raster.multisampleEnables & row.bits) != 0;
  case EnableSource::ProgramEnables:
    return (draw::derivedState(ctx).programEnableWord & row.bits) != 0;
  case EnableSource::PrimitiveRestart:
    return (draw::drawState(ctx).primitiveRestartMode & row.bits) != 0;
  case EnableSource::DebugOutput:
    return ctx->debugOutput.debugOutputEnabled != 0;
  case EnableSource::DebugSynchronous:
    return ctx->debugOutput.debugOutputSynchronous != 0;
  }
  return false;
}

/// glIsEnabled's answer, or the error it records.
GLboolean isEnabled(GlContext* ctx, GLenum cap) {
  const EnableQueryRow* row = findEnableQuery(cap);
  // A capability that exists but is not accepted by this kind of context gets the same error as an
  // unknown one. This precedes the unit and extension tests.
  if (!row || (row->apis & apiOf(ctx)) == 0) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return GL_FALSE;
  }
  const bool unitChecked = row->source == EnableSource::TexGen;
  // Decides which error wins when the active unit is too high and the extension is absent too:
  // this capability reports GL_INVALID_OPERATION, the other coordinate-generation ones
  // GL_INVALID_ENUM from the extension test.
  const bool unitFirst = cap == kTexGenStrOes;
  if (unitChecked && unitFirst && ctx->texture.activeTextureUnit >= kTexGenUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return GL_FALSE;
  }
  if (!requirementHolds(ctx, row->requirement)) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return GL_FALSE;
  }
  if (unitChecked && ctx->texture.activeTextureUnit >= kTexGenUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return GL_FALSE;
  }
  return rowIsSet(ctx, *row) ? GL_TRUE : GL_FALSE;
}

/// The texture-unit capabilities of the indexed query.
bool isTextureUnitCapability(GLenum cap) {
  switch (cap) {
  case 0x0C60: // GL_TEXTURE_GEN_S ... GL_TEXTURE_GEN_Q
  case 0x0C61:
  case 0x0C62:
  case 0x0C63:
  case 0x0DE0: // GL_TEXTURE_1D
  case 0x0DE1: // GL_TEXTURE_2D
  case 0x806F: // GL_TEXTURE_3D
  case 0x8078: // GL_TEXTURE_COORD_ARRAY
  case 0x84F5: // GL_TEXTURE_RECTANGLE
  case 0x8513: // GL_TEXTURE_CUBE_MAP
    return true;
  default:
    return false;
  }
}

// Reads the given unit instead of the active one. The unit must already be below kTexGenUnitCount,
// as it is used here as a shift and an array index unchecked. The row's context kinds and
// extension are not consulted.
int32_t indexedUnitEnable(GlContext* ctx, GLenum cap, GLuint unit) {
  const EnableQueryRow* row = findEnableQuery(cap);
  if (!row)
    return -1;
  switch (row->source) {
  case EnableSource::TexGen:
    return (ctx->textureEnvironment.texGenEnableMask >> (kTexGenCoordCount * unit) & row->bits) != 0;
  case EnableSource::TextureTarget:
    return (ctx->raster.unitTargetEnables[unit] & row->bits) != 0;
  case EnableSource::TexCoordArray:
    return slotEnabled(ctx, uint32_t(row->bits) + unit);
  default:
    return -1;
  }
}

} // namespace

int32_t queryIndexedEnable(GlContext* ctx, GLenum cap, GLuint index) {
  if (isTextureUnitCapability(cap)) {
    // Returning -1 without recording leaves the choice of error to the caller; glIsEnabledi turns
    // it into GL_INVALID_ENUM, even when only the unit is too high.
    if (!offered(ctx, Ext_GL_EXT_direct_state_access) || index >= kTexGenUnitCount)
      return -1;
    return indexedUnitEnable(ctx, cap, index);
  }
  if (cap == GL_BLEND || cap == GL_SCISSOR_TEST) {
    const uint32_t limit = cap == GL_BLEND ? kDrawBufferCount : kViewportCount;
    // Answers 0 rather than -1 because the error is already recorded; -1 would make glIsEnabledi
    // record a second one.
    if (index >= limit) {
      recordGlError(ctx, GL_INVALID_VALUE);
      return 0;
    }
    // One bit per draw buffer or viewport: with a mask of 5, indices 0 and 2 answer 1 and index 1
    // answers 0.
    const uint32_t mask = cap == GL_BLEND ? ctx->colorBuffer.blendEnableMask : ctx->hints.scissorEnableMask;
    return (mask >> index & 1u) != 0;
  }
  return -1;
}

int32_t readCapability(GlContext* ctx, GLenum cap) {
  const EnableQueryRow* row = findEnableQuery(cap);
  if (!row || !requirementHolds(ctx, row->requirement))
    return -1;
  // The same unit limit as in isEnabled, placed after the extension test for every capability. It
  // must precede rowIsSet, which shifts by the unit.
  if (row->source == EnableSource::TexGen && ctx->texture.activeTextureUnit >= kTexGenUnitCount) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return 0;
  }
  return rowIsSet(ctx, *row) ? 1 : 0;
}

GLboolean APIENTRY glIsEnabled(GLenum cap) {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  return ctx ? isEnabled(ctx, cap) : GLboolean(GL_FALSE);
}

GLboolean APIENTRY glIsEnabledi(GLenum target, GLuint index) {
  GlContext* ctx = getLiveContextOutsideBeginEnd();
  if (!ctx)
    return GL_FALSE;
  const int32_t answer = queryIndexedEnable(ctx, target, index);
  // Only a negative answer means that no error has been recorded yet. A 0 may be a plain
  // "disabled" or follow an error that queryIndexedEnable recorded.
  if (answer < 0) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return GL_FALSE;
  }
  return answer ? GL_TRUE : GL_FALSE;
}

} // namespace qa
