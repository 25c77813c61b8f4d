// The fixed-function state that compatibility-profile programs read through
// their built-in uniforms (gl_ModelViewMatrix, gl_LightSource[i], gl_Fog
// and the others), in the form the built-in uniform update copies it from
// (the light products and scene colours it reads from the lighting records,
// where the draw-time light-product update leaves them),
// with the trigger bits that say which groups changed; and the draw's
// dirty record, whose bits the state setters raise and the update
// consumes. The setters own the values and raise the bits; the update
// (core/glsl/BuiltInStateUniforms.h) clears the bits it has consumed.
#pragma once

#include <cstdint>

namespace qa {

constexpr uint32_t kBuiltInLightCount = 8;
constexpr uint32_t kBuiltInClipPlaneCount = 8;
/// Texture units with fixed-function matrices, planes and colours.
constexpr uint32_t kBuiltInTextureUnitCount = 8;

/// The fixed-function dirty word's groups.
namespace FixedFunctionDirty {
constexpr uint32_t Modelview = 0x800;
constexpr uint32_t Projection = 0x1000;
constexpr uint32_t ModelviewProjection = 0x2000;
constexpr uint32_t TextureMatrices = 0x4000;
constexpr uint32_t EyePlanes = 0x20000;
constexpr uint32_t ObjectPlanes = 0x40000;
constexpr uint32_t ClipPlanes = 0x80000;
constexpr uint32_t PointSize = 0x100000;
constexpr uint32_t PointAttenuation = 0x200000;
} // namespace FixedFunctionDirty

/// The lighting dirty byte's groups.
namespace LightingDirty {
constexpr uint8_t Materials = 0x04;
constexpr uint8_t LightSources = 0x08;
constexpr uint8_t LightModel = 0x10;
constexpr uint8_t LightProducts = 0x20;
} // namespace LightingDirty

/// The material state word's change bits.
namespace MaterialChange {
constexpr uint32_t EmissionAndAmbient = 1u << 24;
constexpr uint32_t Shininess = 1u << 25;
} // namespace MaterialChange

/// Bit 0x40 of the texture state byte: some environment colour changed.
constexpr uint8_t kTextureEnvColorChanged = 0x40;

/// A matrix of the fixed-function state with the three forms programs may
/// read, each 16 floats in column order.
struct BuiltInMatrixSet {
  float matrix[16];
  float inverse[16];
  float transpose[16];
  float inverseTranspose[16];
};

struct BuiltInLightSource {
  float ambient[4];
  float diffuse[4];
  float specular[4];
  float position[4];
  float halfVector[4];
  float spotDirection[3];
  float spotExponent;
  float spotCutoff;
  float spotCosCutoff;
  float constantAttenuation;
  float linearAttenuation;
  float quadraticAttenuation;
};

struct BuiltInMaterial {
  float emission[4];
  float ambient[4];
  float diffuse[4];
  float specular[4];
  float shininess;
};

struct FixedFunctionUniformSources {
  BuiltInMatrixSet modelview;
  BuiltInMatrixSet projection;
  BuiltInMatrixSet modelviewProjection;
  BuiltInMatrixSet textureMatrices[kBuiltInTextureUnitCount];
  BuiltInLightSource lights[kBuiltInLightCount];
  BuiltInMaterial frontMaterial;
  BuiltInMaterial backMaterial;
  float lightModelAmbient[4];
  float normalScale;
  uint8_t rescaleNormal;
  float fogColor[4];
  float fogDensity, fogStart, fogEnd, fogScale;
  float pointSize, pointSizeMin, pointSizeMax, pointFadeThreshold;
  float pointAttenuation[3];
  float depthNear, depthFar, depthDiff;
  float clipPlanes[kBuiltInClipPlaneCount][4];
  uint32_t clipPlaneEnableMask;
  /// Bit n: plane n was set since the derived clip planes were last made.
  uint32_t changedClipPlanes;
  /// Per unit, the S, T, R and Q planes.
  float eyePlanes[kBuiltInTextureUnitCount][4][4];
  float objectPlanes[kBuiltInTextureUnitCount][4][4];
  float textureEnvColors[kBuiltInTextureUnitCount][4];
  uint32_t textureUnitCount;
  uint32_t sampleCount;

  /// Trigger bits: FixedFunctionDirty, LightingDirty, MaterialChange and
  /// kTextureEnvColorChanged.
  uint32_t dirtyWord;
  uint8_t lightingDirty;
  uint32_t materialState;
  uint8_t textureStateByte;

  /// The context's initial matrices and fog state have been published
  /// here.
  uint8_t published;

  /// The program (or pipeline) and its link serial the built-in values were
  /// last refreshed for; a new one gets every group refreshed.
  const void* refreshedFor;
  uint32_t refreshedForSerial;
};

/// The draw's dirty record: flag bits and per-light words.
namespace DrawDirtyFlag {
constexpr uint32_t MatricesAndLighting = 0x40000;
/// Also matrices and lighting.
constexpr uint32_t NormalScale = 0x80000;
constexpr uint32_t Fog = 0x200000;
constexpr uint32_t DepthRange = 0x400000;
constexpr uint32_t SampleCount = 0x8000000;
constexpr uint32_t PointParameters = 0x10000000;
} // namespace DrawDirtyFlag

/// Bit 16 of the product words: the light model's scene colour.
constexpr uint32_t kSceneColorBit = 1u << 16;

struct DrawDirtyRecord {
  uint32_t flags;
  /// Bits 0-7 per light, bit 16 the scene colour.
  uint32_t frontProducts;
  uint32_t backProducts;
  /// Bits 0-7 per light.
  uint32_t spotParameters;
  uint32_t lightPositions;
};

} // namespace qa
