// The veto every enable and disable entry point asks first: the
// capabilities a context without the deprecated features no longer has,
// and those a setting or a missing extension switches off without a word.
#include "core/context/ContextVersion.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"

#include <GL/glext.h>
#include <algorithm>
#include <iterator>

namespace qa {
namespace {

constexpr GLenum kCapLight0 = 0x4000;
constexpr GLenum kLightEnableCount = 16;

/// What a core or forward-compatible context refuses with GL_INVALID_ENUM
/// (besides GL_LIGHT0 to GL_LIGHT0 + 15).
constexpr GLenum kDeprecatedCapabilities[] = {
    0x0B10, // GL_POINT_SMOOTH
    0x0B24, // GL_LINE_STIPPLE
    0x0B42, // GL_POLYGON_STIPPLE
    0x0B50, // GL_LIGHTING
    0x0B57, // GL_COLOR_MATERIAL
    0x0B60, // GL_FOG
    0x0BA1, // GL_NORMALIZE
    0x0BC0, // GL_ALPHA_TEST
    0x0C60, // GL_TEXTURE_GEN_S
    0x0C61, // GL_TEXTURE_GEN_T
    0x0C62, // GL_TEXTURE_GEN_R
    0x0C63, // GL_TEXTURE_GEN_Q
    0x0DE0, // GL_TEXTURE_1D
    0x0DE1, // GL_TEXTURE_2D
    0x803A, // GL_RESCALE_NORMAL
    0x806F, // GL_TEXTURE_3D
    0x8458, // GL_COLOR_SUM
    0x8513, // GL_TEXTURE_CUBE_MAP
    0x8643, // GL_VERTEX_PROGRAM_TWO_SIDE
    0x8861, // GL_POINT_SPRITE
    0x8C18, // GL_TEXTURE_1D_ARRAY
    0x8C1A, // GL_TEXTURE_2D_ARRAY
    0x8D65, // GL_TEXTURE_EXTERNAL_OES
};

/// How a capability's change is allowed.
enum class VetoRule : uint8_t {
  /// The setting is not 0.
  Setting,
  /// The context offers the extension or its alternative.
  Extension,
  /// One coordinate's generation: the setting, and no cube-map
  /// generation (GL_OES_texture_cube_map generates S, T and R together).
  TexGenCoordinate,
  /// GL_TEXTURE_GEN_STR_OES: cube-map generation and the S, T and R
  /// settings.
  TexGenStr,
};

using SettingField = int32_t SettingsValues::*;

struct VetoRow {
  GLenum cap;
  VetoRule rule;
  SettingField setting;
  uint32_t extension, alternative;
};

constexpr VetoRow kVetoRows[] = {
    {GL_CULL_FACE, VetoRule::Setting, &SettingsValues::OGL_allowCullFace, 0, 0},
    {0x0B50, VetoRule::Setting, &SettingsValues::OGL_allowLighting, 0, 0},
    {GL_DEPTH_TEST, VetoRule::Setting, &SettingsValues::OGL_allowDepthTest, 0, 0},
    {GL_STENCIL_TEST, VetoRule::Setting, &SettingsValues::OGL_allowStencilTest, 0, 0},
    {0x0BC0, VetoRule::Setting, &SettingsValues::OGL_allowAlphaTest, 0, 0},
    {GL_BLEND, VetoRule::Setting, &SettingsValues::OGL_allowBlend, 0, 0},
    {GL_SCISSOR_TEST, VetoRule::Setting, &SettingsValues::OGL_allowScissorTest, 0, 0},
    {0x0C60, VetoRule::TexGenCoordinate, &SettingsValues::OGL_allowTextureGenS, 0, 0},
    {0x0C61, VetoRule::TexGenCoordinate, &SettingsValues::OGL_allowTextureGenT, 0, 0},
    {0x0C62, VetoRule::TexGenCoordinate, &SettingsValues::OGL_allowTextureGenR, 0, 0},
    {0x0C63, VetoRule::TexGenCoordinate, &SettingsValues::OGL_allowTextureGenQ, 0, 0},
    {0x8D60, VetoRule::TexGenStr, nullptr, 0, 0},
    {GL_TEXTURE_1D, VetoRule::Setting, &SettingsValues::OGL_allowTexture1D, 0, 0},
    {GL_TEXTURE_2D, VetoRule::Setting, &SettingsValues::OGL_allowTexture2D, 0, 0},
    {GL_TEXTURE_3D, VetoRule::Setting, &SettingsValues::OGL_allowTexture3D, 0, 0},
    {GL_TEXTURE_RECTANGLE, VetoRule::Setting, &SettingsValues::OGL_allowTextureRectangle, 0, 0},
    {GL_TEXTURE_CUBE_MAP, VetoRule::Setting, &SettingsValues::OGL_allowTextureCubeMap, 0, 0},
    {0x8D65, VetoRule::Setting, &SettingsValues::OGL_allowExternalImage, 0, 0},
    {GL_DEBUG_OUTPUT_SYNCHRONOUS, VetoRule::Extension, nullptr, Ext_GL_ARB_debug_output, Ext_GL_KHR_debug},
    {GL_DEBUG_OUTPUT, VetoRule::Extension, nullptr, Ext_GL_KHR_debug, Ext_GL_KHR_debug},
    {0x83FE, VetoRule::Extension, nullptr, Ext_GL_ZAREL_conservative_rasterization,
     Ext_GL_ZAREL_conservative_rasterization},
    {GL_BLEND_ADVANCED_COHERENT_KHR, VetoRule::Extension, nullptr, Ext_GL_KHR_blend_equation_advanced_coherent,
     Ext_GL_KHR_blend_equation_advanced_coherent},
    {0x9503, VetoRule::Extension, nullptr, Ext_GL_ZAREL_coarse_fragment_shader, Ext_GL_ZAREL_coarse_fragment_shader},
};

bool deprecatedCapability(GLenum cap) {
  return std::find(std::begin(kDeprecatedCapabilities), std::end(kDeprecatedCapabilities), cap) !=
             std::end(kDeprecatedCapabilities) ||
         (cap >= kCapLight0 && cap < kCapLight0 + kLightEnableCount);
}

bool allowedBy(const GlContext& ctx, const VetoRow& row) {
  const SettingsValues& s = settings();
  const uint8_t* offered = ctx.info.extensions.enabled;
  const bool cubeMapGeneration = offered[Ext_GL_OES_texture_cube_map] != 0;
  switch (row.rule) {
  case VetoRule::Setting:
    return s.*row.setting != 0;
  case VetoRule::Extension:
    return offered[row.extension] != 0 || offered[row.alternative] != 0;
  case VetoRule::TexGenCoordinate:
    return !cubeMapGeneration && s.*row.setting != 0;
  case VetoRule::TexGenStr:
    return cubeMapGeneration && s.OGL_allowTextureGenS != 0 && s.OGL_allowTextureGenT != 0 &&
           s.OGL_allowTextureGenR != 0;
  }
  return true;
}

} // namespace

bool GlContext::isCapabilityChangeAllowed(GLenum cap) {
  // OpenGL ES contexts keep every capability their API has.
  if (!version.gles && version.deprecatedRemoved && deprecatedCapability(cap)) {
    recordGlError(this, GL_INVALID_ENUM);
    return false;
  }
  for (const VetoRow& row : kVetoRows)
    if (row.cap == cap)
      return allowedBy(*this, row);
  return true;
}

} // namespace qa
