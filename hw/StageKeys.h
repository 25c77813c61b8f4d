//===- hw/StageKeys.h - Program keys from the hardware context's images ---===//
//
// Where a program meets the hardware context's per-stage key images: the
// link-time copy of each stage's image into the program being linked (so
// that its first variant is compiled for the current state), the vertex
// copy for assembly and fixed-function programs, and the compilation of
// driver-generated fragment programs into a fragment variant cache.
//
// The program side is the context layer's: it passes what the keys read
// of a stage's metadata as StageMetadataFacts, and the compile of an
// internal fragment program reaches the shader objects through
// InternalFragmentCompileOps.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

/// Stage numbers of the key images.
enum KeyStage : uint32_t { KeyStageVertex, KeyStageHull, KeyStageDomain, KeyStageGeometry, KeyStageFragment };

/// Bits of a program's stage mask.
enum StageMaskBit : uint32_t {
  StageMaskVertex = 1u << 0,
  StageMaskTessControl = 1u << 1,
  StageMaskTessEvaluation = 1u << 2,
  StageMaskGeometry = 1u << 3,
  StageMaskFragment = 1u << 4,
};

/// What the keys read of one stage's metadata.
struct StageMetadataFacts {
  /// The stage's flag byte.
  uint8_t flags;
  /// Hull stage: the output-control byte (0, 1 or 2), the 6-bit vertex
  /// count and bit 5 of the second flag byte.
  uint8_t hullOutputControl;
  uint8_t hullVertexCount;
  bool hullSecondFlagBit5;
  /// Domain stage: its 6-bit field.
  uint8_t domainField;
};

/// What a link's key copy reads besides the images.
struct StageKeyLinkInputs {
  /// The program's stage mask (StageMaskBit).
  uint32_t stageMask;
  StageMetadataFacts metadata;
  /// GL_SAMPLE_SHADING and glMinSampleShading.
  bool sampleShading;
  float minSampleShading;
  /// The context byte the fragment key takes in place of its byte 9.
  uint8_t contextKeyByte;
};

/// Where the vertex key image keeps its attribute formats: one byte per
/// vertex input (0 none), valid while bit 0 of byte 0 is set.
constexpr uint32_t kVertexKeyAttributeFormatsByte = 4;
constexpr uint32_t kVertexKeyAttributeFormatCount = 16;
constexpr uint8_t kVertexKeyAttributeConversionBit = 1u << 0;

/// Where the fragment key image keeps what the hooks write into it: flag
/// bytes 0-2 (byte 0 bits 0-3 the interpolation mode, bit 4 no alpha kill,
/// bit 5 the bit-5 flag; byte 1 bit 0 the propagation mask takes part,
/// bit 1 conservative rasterisation, bit 2 the blend-state mask takes part,
/// bits 3-6 the advanced-blend code, bit 7 advanced blending into a
/// multisampled framebuffer; byte 2 bit 1 per-sample shading, bit 3 the
/// state value takes part), the render-target propagation mask, the
/// blend-state (same-as-first) mask, and the YUV render-target code in the
/// low 3 bits of byte 10.
namespace FragmentKeyImage {
constexpr uint32_t Flags0 = 0, Flags1 = 1, Flags2 = 2, PropagationMask = 8, BlendStateMask = 9, YuvCode = 10;
constexpr uint8_t NoAlphaKill = 1u << 4, Bit5 = 1u << 5;
constexpr uint8_t PropagationMaskPresent = 1u << 0, BlendStateMaskPresent = 1u << 2;
constexpr uint8_t RasterFlags = 0xFA;
constexpr uint8_t SampleShading = 1u << 1, StateValuePresent = 1u << 3;
constexpr uint8_t YuvCodeMask = 0x7;
} // namespace FragmentKeyImage

/// Bits of the bound fragment program's flag byte that its key takes
/// (HardwareContext::fragmentProgramKeyFlags): which optional key fields
/// its code depends on, and whether it shades per sample when asked to.
namespace FragmentProgramFlag {
constexpr uint8_t BlendStateMask = 1u << 1;
constexpr uint8_t PropagationMask = 1u << 2;
constexpr uint8_t StateValue = 1u << 3;
constexpr uint8_t SampleShading = 1u << 4;
} // namespace FragmentProgramFlag

/// Sets the bits \p mask of fragment key image byte \p byte to \p value;
/// a change marks the fragment key changed.
void setFragmentKeyImageBits(GpuContextState& gpu, uint32_t byte, uint8_t mask, uint8_t value);

/// Writes the attribute formats of the vertex key image, with its
/// attribute-conversion bit set when any format is not 0, and marks the
/// vertex key changed when the image changed.
void setVertexKeyAttributeFormats(GpuContextState& gpu, const uint8_t (&formats)[kVertexKeyAttributeFormatCount]);

/// Whether the last stage before rasterisation writes its outputs for it,
/// as the image of that stage under the current pipeline shape says.
bool lastGeometryStageFlag(const GpuContextState& gpu);

/// Writes the flag lastGeometryStageFlag reads (the vertex colour clamp in
/// effect) into the image of that stage under the current pipeline shape;
/// a change marks that stage's key changed. Other shapes write nothing.
void setLastGeometryStageFlag(GpuContextState& gpu, bool on);

/// Writes the last-geometry flag (lastGeometryStageFlag) into \p key, a
/// copy of stage \p stage's image, where a program of stage mask
/// \p stageMask keeps it once it is in use: in the vertex key when the
/// vertex stage is its last stage before rasterisation, else in the
/// domain key without a geometry stage, else in the geometry key; the
/// other of these stages get it clear. Other stages are left as they are.
void placeLastGeometryFlagForLink(const GpuContextState& gpu, uint32_t stage, uint32_t stageMask, uint8_t* key);

/// Writes a hull program's bits into the hull key \p key: byte 0 bit 1
/// when its tessellation mode \p tessellationMode is 0, bit 2 when it is
/// 2 (neither for another mode), byte 1 bit 2 its program flag. True when
/// the key changed.
bool writeHullProgramKeyBits(uint8_t* key, uint8_t tessellationMode, bool programFlag);

/// Writes bit 0 of a hull program's flag byte \p programFlags into byte 0
/// bit 3 of the hull key \p key, which platforms with WaBit41_3 tell hull
/// variants apart by. True when the key changed.
bool writeHullWorkaroundKeyBit(uint8_t* key, uint8_t programFlags);

/// Writes stage \p stage's key image with the link's bits into
/// \p destination (as many bytes as the stage's image holds); stages
/// above the fragment stage write nothing.
void copyStageKeyForLink(const GpuContextState& gpu, uint32_t stage, const StageKeyLinkInputs& inputs,
                         uint8_t* destination);

/// Writes the vertex key image for an assembly or fixed-function vertex
/// program: byte 0 bit 2 from bit 0 of \p first, the last-geometry flag
/// when \p second.
void copyVertexKey(const GpuContextState& gpu, uint8_t first, bool second, uint8_t* destination);

/// The shader objects an internal fragment compile makes and releases.
/// Each create answers null on failure.
struct InternalFragmentCompileOps {
  void* (*createFragmentMetadata)(void* context);
  /// The metadata's flag byte.
  uint8_t (*metadataFlags)(const void* metadata);
  void (*releaseMetadata)(void* metadata);
  void* (*createIntermediateShader)(void* context, void* ir);
  void (*releaseIntermediateShader)(void* shader);
  /// Fills the stage's compile info (stage 4, the metadata, the shader and
  /// the key) and creates the variant cache from it; \p compileInfoShared
  /// receives the compile info's shared object (null when none was made).
  void* (*createVariantCache)(void* context, void* metadata, void* shader, const uint8_t* key,
                              void** compileInfoShared);
  /// Drops this caller's counts on the compile info's shared object.
  void (*releaseCompileInfoShared)(void* shared);
};

/// Compiles a driver-generated fragment program: metadata, intermediate
/// shader, the fragment key into \p key when \p fillKey, then the variant
/// cache into \p outCache (null on failure). Every reference taken here is
/// dropped before returning; true when the cache exists.
bool compileInternalFragmentProgram(const GpuContextState& gpu, const InternalFragmentCompileOps& ops, void* context,
                                    void* ir, bool fillKey, const StageKeyLinkInputs& inputs, uint8_t* key,
                                    void** outCache);

} // namespace qa
