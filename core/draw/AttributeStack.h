// The server and client attribute stacks of desktop GL: glPushAttrib /
// glPopAttrib save and restore groups of server state chosen by a mask,
// glPushClientAttrib / glPopClientAttrib the pixel-store and vertex-array
// client state. A push copies the chosen state into a record of its own; a
// pop copies it back group by group in a fixed order, rebinds objects
// through their ordinary bind paths, and brings the hardware images that
// the setters would have kept up to date in line again.
#pragma once

#include "core/context/BindingServices.h"
#include "core/context/ContextDefaults.h"
#include "core/context/NeighbourServices.h"
#include "core/resources/TextureEnvironment.h"
#include "core/resources/TextureObject.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct VertexArrayObject;

/// The units and targets whose bindings the texture group keeps.
constexpr uint32_t kAttribTextureUnits = 32;
constexpr uint32_t kAttribTextureTargets = kBindableTextureTargets;

/// Every enable the enable group restores, saved by each push whatever its
/// mask; the texture-target enables carry their per-unit summary so that a
/// restore needs no re-derivation of it.
struct EnableSnapshot {
  uint64_t enables;
  uint32_t multisampleEnables;
  uint32_t clipPlaneEnableMask;
  uint32_t map1EnableMask, map2EnableMask;
  uint8_t unitTargetEnables[kTextureUnitCount];
  int8_t unitEffectiveTarget[kTextureUnitCount];
  uint8_t anyUnitEnabled;
  uint8_t blendEnableMask;
  uint32_t scissorEnableMask;
  uint32_t lightEnableMask;
  uint32_t textureGenerationEnables;
  /// The program point-size and two-sided enables.
  uint32_t programEnableWord;
  GLenum vertexColorClamp, fragmentColorClamp, readColorClamp;
  /// The pixel-transfer flag word, which the enable group restores too.
  uint32_t pixelTransferFlags;
};

/// A draw-buffer selection and which kind of framebuffer it came from.
struct DrawBufferSelection {
  uint8_t fromFramebufferObject;
  uint32_t count;
  GLenum list[kDrawBufferCount];
  /// The framebuffer's single-buffer mode word (glDrawBuffer's argument).
  GLenum mode;
};

/// A read-buffer selection and which kind of framebuffer it came from.
struct ReadBufferSelection {
  uint8_t fromFramebufferObject;
  GLenum buffer;
  int32_t index;
};

/// The current values the current group saves, each with the components
/// its stream holds over (0, 0, 0, 1) (the normal over (0, 0, 0)).
struct CurrentValues {
  float normal[3];
  float color[4];
  float secondaryColor[4];
  float fogCoord;
  uint8_t edgeFlag;
  float texCoords[kRasterTexCoordCount][4];
  uint32_t texCoordComponents[kRasterTexCoordCount];
  /// Generic attributes 1 to 15 in entries 1 to 15.
  float generic[16][4];
  float colorIndex;
};

/// One glPushAttrib level. Storage for every group is there whatever the
/// mask; only the mask's groups are filled and restored, but for the
/// enable snapshot every push takes.
struct ServerAttribRecord : AttribStackRecord {
  EnableSnapshot enable;
  CurrentValues current;
  /// The point, line, polygon, stipple, depth, stencil, viewport, fog,
  /// clamp and raster-position state live here, taken whole.
  RasterState raster;
  ColorBufferState colorBuffer;
  DrawBufferSelection drawBuffers;
  ReadBufferSelection readBuffer;
  HintScissorState hints;
  /// The lighting group without its lights, which are in lights (null when
  /// their allocation failed: the pop then leaves the lights alone).
  LightingState lighting;
  LightRecord* lights;
  PixelTransferState pixelTransfer;
  EvaluatorGrid mapGrid1;
  EvaluatorGrid mapGrid2[2];
  uint32_t listBase;
  GLenum matrixMode;
  float clipPlanes[kLightCount][4];
  uint32_t activeTextureUnit;
  TextureEnvironmentState textureEnvironment;
  uint32_t textureNames[kAttribTextureUnits][kAttribTextureTargets];
  SamplerParams textureParams[kAttribTextureUnits][kAttribTextureTargets];
};

/// Fills record for mask: the mask, the enable snapshot, then every group
/// of the mask. A failed lights copy records GL_OUT_OF_MEMORY and leaves
/// record->lights null.
void pushAttribGroups(GlContext* ctx, uint32_t mask, ServerAttribRecord* record);

/// Copies the record's groups back in the order the restore follows;
/// returns the assembly-program enables (bits of the program enable word)
/// the enable group changed.
uint32_t restoreAttribGroups(GlContext* ctx, ServerAttribRecord* record);

/// The derived updates after a restore: the draw-time needs reset, the
/// change masks raised, the programs of targets the restore switched on
/// made effective, the hardware re-derived, the texture enable summaries
/// and the matrix mode selected again.
void finishAttribRestore(GlContext* ctx, uint32_t mask, uint32_t programEnableChanges);

/// Runs the hardware hooks the setters of the restored groups would have
/// run, in a fixed order by mask.
void rederiveStateAfterPopAttrib(GlContext* ctx, uint32_t mask);

/// Frees a server record and what it owns.
void releaseServerAttribRecord(GlContext* ctx, AttribStackRecord* record);

/// Resets the GL_ARRAY_BUFFER binding and the bound vertex array object to
/// their defaults, releasing their buffer references; the client active
/// texture unit becomes 0; primitive restart is left alone.
void resetClientVertexArrayState(GlContext* ctx);

/// The client vertex-array state as glPushClientAttrib saves it, in a
/// record outside the client attribute stack; null, with GL_OUT_OF_MEMORY
/// recorded, when it cannot be made.
AttribStackRecord* saveClientVertexArrays(GlContext* ctx);
/// Restores such a record as glPopClientAttrib would and frees it.
void restoreClientVertexArrays(GlContext* ctx, AttribStackRecord* record);

} // namespace qa
