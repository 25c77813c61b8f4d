// The draw-time refresh of built-in state uniforms: every group of
// fixed-function state that changed (its trigger bits) and that some
// program reads (the built-in storage's state mask) is copied into the
// hardware context's built-in storage, for the ids the current program
// lists, and uploaded to that program's stages compare-first.
//
// A built-in the current program does not list is skipped while its
// group's bits are cleared. So that no program draws with a value that
// changed while another program was current, a program or pipeline new to
// the update (another object, or a relink) has every group refreshed on
// its first update; unchanged values cost no upload.
#pragma once

#include <cstdint>

namespace qa {

struct DrawDirtyRecord;
struct GlContext;
class ProgramUniformStorage;

/// Built-in ids of the groups the update writes (an id with elements is
/// element 0's; element i is at id + i).
namespace BuiltInId {
constexpr uint32_t ModelviewMatrix = 0;
constexpr uint32_t ProjectionMatrix = 1;
constexpr uint32_t ModelviewProjectionMatrix = 2;
constexpr uint32_t TextureMatrix = 3;
constexpr uint32_t NormalMatrix = 11;
/// The four matrices' inverse, transpose and inverse transpose run from
/// these, in the order above.
constexpr uint32_t InverseFirst = 12;
constexpr uint32_t TransposeFirst = 23;
constexpr uint32_t InverseTransposeFirst = 34;
constexpr uint32_t NormalScale = 45;
constexpr uint32_t DepthRangeNear = 46;
constexpr uint32_t NumSamples = 49;
constexpr uint32_t ClipPlane = 50;
constexpr uint32_t PointSize = 58;
constexpr uint32_t PointDistanceConstant = 62;
constexpr uint32_t FrontMaterial = 65;
constexpr uint32_t BackMaterial = 70;
constexpr uint32_t LightModelAmbient = 75;
constexpr uint32_t FrontSceneColor = 76;
constexpr uint32_t BackSceneColor = 77;
constexpr uint32_t TextureEnvColor = 78;
constexpr uint32_t EyePlaneS = 86;
constexpr uint32_t ObjectPlaneS = 118;
/// Planes T, R and Q follow S at this stride.
constexpr uint32_t PlaneStride = 8;
constexpr uint32_t FogColor = 150;
constexpr uint32_t FogDensity = 151;
/// Light i's ids start at LightSource + LightStride * i.
constexpr uint32_t LightSource = 155;
constexpr uint32_t LightStride = 18;
} // namespace BuiltInId

/// builtInStateMask bits that gate the groups besides the lighting byte's
/// and the fixed-function dirty word's, which gate their own groups.
namespace BuiltInMask {
constexpr uint32_t TextureEnvColors = 0x40;
constexpr uint32_t Fog = 0x180;
constexpr uint32_t DepthRange = 0x200;
constexpr uint32_t SampleCount = 0x800000;
} // namespace BuiltInMask

/// The value writers. Each writes through the entry at \p id + \p element
/// of \p storage (the built-in storage) when the context's current program
/// lists \p id: setState 1, the words into the value slots from the
/// entry's valueSlotIndex, then the upload (through the single slot, or
/// to every stage) marking the render constant dirty word.
void setBuiltInScalar(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element,
                      const float* value);
void setBuiltInWord(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element, uint32_t word);
void setBuiltInVector3(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element,
                       const float* value);
void setBuiltInVector4(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element,
                       const float* value);
/// Slot c (0-3) receives source elements c, 4 + c, 8 + c, 12 + c.
void setBuiltInMatrix4(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element,
                       const float* value);
/// Slot c (0-2) receives source elements c, 3 + c, 6 + c in words 0-2.
void setBuiltInMatrix3(ProgramUniformStorage& storage, GlContext* ctx, uint32_t id, uint32_t element,
                       const float* value);

/// The matrix groups (modelview with gl_NormalMatrix, projection,
/// modelview-projection, texture matrices) whose dirty bit and mask bit
/// are both set.
void updateBuiltInMatrixUniforms(ProgramUniformStorage& storage, GlContext* ctx, uint32_t mask,
                                 DrawDirtyRecord& draw);
/// The lighting groups: light products and sources per changed light,
/// the normal scale, the light model and the materials.
void updateBuiltInLightingUniforms(ProgramUniformStorage& storage, GlContext* ctx, uint32_t mask,
                                   DrawDirtyRecord& draw);
/// The whole draw-time refresh, consuming the bits it handles.
void updateBuiltInStateUniforms(ProgramUniformStorage& storage, GlContext* ctx, DrawDirtyRecord& draw);

/// The draw path's call: the refresh on the hardware context's built-in
/// storage and the context's draw record, when a program is current and
/// the storage exists.
void refreshBuiltInStateUniforms(GlContext* ctx);

} // namespace qa
