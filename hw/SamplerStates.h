//===- hw/SamplerStates.h - Stage sampler states and border colours -------===//
//
// Each stage keeps 32 SamplerStates of 16 bytes and their 16-byte border
// colours in its sampler block of the shadow block (sampler i at slot i).
// The draw-time texture passes encode a unit's sampler and bind it with its
// texture into a stage (bindStageSamplerState); the sampler phase of a draw
// places the border colours that border address modes read, copies the
// stage's table into the dynamic-state heap and points the stage at it.
//
// Address modes: 0 repeat, 1 mirrored repeat, 2 clamp to edge, 4 clamp to
// border, 5 mirror clamp to edge, 6 clamp (half border). Modes 4 and 6 read
// the border colour.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/BindingTables.h"
#include "hw/TextureSurfaceState.h"

#include <cstdint>

namespace qa {

struct GpuContextState;
struct HardwareContext;

constexpr uint32_t kSamplerStateDwords = 4;
constexpr uint32_t kBorderColorDwords = 4;

/// The shape of the texture a sampler reads, as the address modes follow it.
enum class SamplerTargetShape : uint8_t {
  /// Only the first coordinate is addressed.
  OneDimensional,
  /// Two coordinates.
  TwoDimensional,
  /// Three coordinates: rectangle and 3D textures.
  ThreeCoordinates,
  /// Cube maps and cube-map arrays.
  Cube,
};

/// A sampler's parameters in the indexes the texture side stores.
struct SamplerEncodingInputs {
  /// 0 GL_NEAREST, 1 GL_LINEAR, 2 GL_NEAREST_MIPMAP_NEAREST,
  /// 3 GL_LINEAR_MIPMAP_NEAREST, 4 GL_NEAREST_MIPMAP_LINEAR,
  /// 5 GL_LINEAR_MIPMAP_LINEAR.
  uint32_t minFilter;
  /// 0 GL_NEAREST, 1 GL_LINEAR.
  uint32_t magFilter;
  /// 0 GL_CLAMP, 1 GL_REPEAT, 2 GL_CLAMP_TO_EDGE, 3 GL_CLAMP_TO_BORDER,
  /// 4 GL_MIRRORED_REPEAT, 5 GL_MIRROR_CLAMP_TO_EDGE.
  uint32_t wrap[3];
  /// 0 GL_NEVER to 7 GL_ALWAYS in enum order; used when depthCompare.
  uint32_t compareFunction;
  /// The texture is sampled as depth (GL_DEPTH_COMPONENT mode).
  bool depthCompare;
  /// The stored maximum anisotropy.
  float maxAnisotropy;
  /// The LOD range the texture side computed, in levels.
  float minLod;
  float maxLod;
  /// The effective LOD bias, already clamped to [-16, 15].
  float lodBias;
  /// The context's or the sampler's seamless-cube flag.
  bool seamless;
  /// An ES 3.0 or later context samples cube maps seamlessly always.
  bool esCubeAlwaysSeamless;
  SamplerTargetShape shape;
};

/// The 16-byte SamplerState of \p in, from the sampler-state template; the
/// border-colour pointer stays 0 for the sampler phase to fill.
void encodeSamplerState(const SamplerEncodingInputs& in, uint32_t out[kSamplerStateDwords]);

/// The base format a texture read returns, as border colours follow it.
enum class BorderBaseFormat : uint8_t { Other, Alpha, Luminance, LuminanceAlpha, Intensity };

/// What border-colour preparation reads of the sampled texture.
struct BorderColorInputs {
  /// The sampler's border colour as four 32-bit values (floats or integers
  /// as the texture format reads them).
  uint32_t color[4];
  /// The texture has a depth internal format.
  bool depthFormat;
  BorderBaseFormat baseFormat;
  /// The texture's surface-format id.
  uint32_t formatId;
};

/// The 16-byte border colour of \p in in the representation the texture's
/// format reads.
void prepareBorderColor(const BorderColorInputs& in, uint32_t out[kBorderColorDwords]);

/// One unit's texture and encoded sampler, as a texture pass binds it.
struct StageSamplerBinding {
  const TextureBindingFields* texture;
  /// The texture's surface-state stamp.
  int32_t textureStamp;
  /// The texture carries plane SurfaceStates.
  bool hasPlaneStates;
  /// 1 for GL_DECODE_EXT, 0 for GL_SKIP_DECODE_EXT.
  uint8_t srgbDecode;
  /// The stamp of the encoded sampler state.
  uint32_t samplerStamp;
  const uint32_t* samplerState;
  const uint32_t* borderColor;
};

/// Binds \p binding to sampler unit \p unit (0-31) of stage \p stage (a
/// HardwareStage): a new texture, a moved surface-state stamp, plane states
/// or a changed decode flag rewrite the unit's texture slot and mark its
/// bit in the stage's changed-unit mask and the stage's surfaces bit; a new
/// texture or sampler stamp copies the sampler state and border colour into
/// the stage's sampler table and marks the stage's samplers bit. The compute
/// stage's table and bits are the ComputeStateBlock's. False for a unit or
/// stage out of range (nothing changes).
bool bindStageSamplerState(HardwareContext& hw, uint32_t stage, uint32_t unit, const StageSamplerBinding& binding);

/// Flags for reset every stage's sampler table whose unit records name
/// \p texture, which is going away: this context's now, and those of every
/// other context at its next fold.
void forgetSampledTexture(HardwareContext& hw, const TextureBindingFields* texture);

/// Held while a context reads the unit records of its sampler tables (its
/// binding-table writes). Another context's forgetSampledTexture, which
/// comes before the texture's memory goes, waits until the reads are done;
/// on entry each record naming a texture forgotten since the context's last
/// fold is emptied (its unit written empty and marked changed, its table
/// flagged for the next fold), so that no record is read past its
/// texture's end. A context that missed more textures than are told apart
/// empties every record.
class SampledTextureReads {
public:
  explicit SampledTextureReads(HardwareContext& hw);
  ~SampledTextureReads();
  SampledTextureReads(const SampledTextureReads&) = delete;
  SampledTextureReads& operator=(const SampledTextureReads&) = delete;
};

/// How many of the textures forgotten in other contexts a fold tells
/// apart; a context that missed more clears every table naming a texture.
constexpr uint64_t kForgottenTextureRecords = 64;

/// The first step of a draw-time texture binding: the textures forgotten
/// in other contexts since the last fold flag the tables naming them; each
/// table flagged for reset has its unit records and copied sampler stamps cleared and every
/// texture entry marked changed; each pending table raises its stage's
/// samplers and surfaces bits (compute: the compute state's). Both
/// requests are then cleared.
void foldSamplerTableRequests(HardwareContext& hw);

/// The LOD bias field of a sampler state: signed 4.8 in 13 bits.
constexpr uint32_t kLodBiasFieldMask = 0x1FFF;

/// What buildSamplerState reads besides the texture's cached pair.
struct SamplerBindRequest {
  TextureHardwareState* texture;
  /// The parameter block's stamp (renewed by every parameter change).
  uint32_t parameterStamp;
  /// The process-wide stamp counter the parameter stamps come from.
  uint32_t (*nextStamp)();
  /// The block's fixed-point LOD bias (clampLodToFixedPoint of its bias).
  int32_t parameterLodBiasFixed;
  /// The unit's own LOD bias, and the unit's plus the block's clamped to
  /// [-16, 15] (computeTextureLodBias).
  float unitLodBias;
  float combinedLodBias;
  uint8_t srgbDecode;
  /// The texture's multi-planar layout (0 none), its sub-kind, and whether
  /// it keeps plane states.
  uint32_t planeLayout;
  uint32_t planeSubKind;
  bool hasPlaneStates;
  /// The storage wraps an imported resource: its pending resolves are
  /// drained before sampling, through \p resolveContext.
  bool importedStorage;
  void* resolveContext;
  /// A buffer texture whose data store has GPU storage.
  bool bufferTextureWithStorage;
  /// The context keeps a seamless switch, which the block's stamp does not
  /// follow: a pair whose cube edge mode (dword 1 bit 0) is not
  /// \p seamlessCubeEdges is encoded again.
  bool cubeEdgeSwitch;
  bool seamlessCubeEdges;
  /// Encodes the full pair for the texture, block and unit (the texture
  /// side's encodeSamplerState); run only when the cache is stale.
  void (*encode)(const void* source, uint32_t state[kSamplerStateDwords], uint32_t border[kBorderColorDwords]);
  const void* encodeSource;
};

/// The per-draw binding of one unit of one stage (steps after the texture's
/// surface state is valid): re-encodes the texture's cached pair when it is
/// invalid or was encoded for another block stamp, refreshes its LOD bias,
/// anisotropic algorithm and trilinear quality (a changed pair is named by
/// a fresh stamp, so that every slot holding the old one copies it again),
/// binds the unit, keeps the stage's planar key and drains the imported
/// storage's pending resolves. The cached pair is read, refreshed and
/// copied under the texture's lock. False for a unit or stage out of range.
bool buildSamplerState(GpuContextState& gpu, uint32_t stage, uint32_t unit, const SamplerBindRequest& request);

/// The sampler phase of the draw validators for the stages of \p geometry
/// and \p tessellation: vertex, hull, domain, geometry, fragment. True when
/// the vertex block ran on a platform whose vertex-stage workaround it
/// raises.
bool emitSamplerStates(GpuContextState& gpu, bool geometry, bool tessellation);

} // namespace qa
