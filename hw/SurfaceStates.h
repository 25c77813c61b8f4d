//===- hw/SurfaceStates.h - Encoding of SurfaceStates ---------------------===//
//
// Every surface the GPU reaches through a binding table (a sampled
// texture, a render target, a shader-written image, the operands of
// internal blits) is described by a 64-byte SurfaceState. The encoders here
// build it from an AuxSurfaceDesc (the surface, its resource and its
// auxiliaries), an optional Subresource (the part an access names) and an
// optional SurfaceViewParams (the overrides of one binding), reading the
// layout through the resource-info accessors and the render formats through
// the hardware format table.
//
// The encoders are pure: they copy a template and rewrite fields, with no
// allocation and no lock. Base-address fields receive offsets inside the
// allocation; the caller patches or relocates them when it places the
// state.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfRes.h"
#include "hw/SurfaceRecords.h"

#include <cstdint>

namespace qa {

class GpuResource;
class IndirectStateManager;
struct HvqResourceInfo;

/// Format override value meaning none.
constexpr uint16_t kNoFormatOverride = 511;
/// The format written when a render target's descriptor has no layout.
constexpr uint32_t kNullSurfaceFormat = 199;

/// The per-binding overrides of an encoding.
struct SurfaceViewParams {
  /// Hardware format to use; kNoFormatOverride: none.
  uint16_t formatOverride = kNoFormatOverride;
  /// Kept for the cached builders; the encoders do not read them.
  uint32_t viewValue = 0;
  uint8_t viewFlag = 0;
  /// Encode the inverse of the rotation.
  uint8_t inverseRotation = 0;
  /// 0-3; 1 and 3 swap width and height.
  int32_t rotation = 0;
  /// -1 or 0 default, 1-13 the channel-select kinds.
  int32_t channelSelectKind = -1;
  /// Encode without the aux surface and clear values.
  uint8_t ignoreAux = 0;
  /// Sample-count code 0.
  uint8_t singleSample = 0;
  /// The primary hardware format even on the linear path.
  uint8_t preferPrimaryFormat = 0;
  /// A cube surface encoded as 2D (forced on for render targets).
  uint8_t cubeAsArray = 0;
  /// A depth or stencil resource may be bound as a render target.
  uint8_t allowDepthStencilTarget = 0;
  /// Width and height from level 0 of a separate-stencil resource; tile
  /// mode 1 encoded as 3.
  uint8_t level0Geometry = 0;
  /// A separate-stencil resource may be bound as a render target.
  uint8_t allowSeparateStencilTarget = 0;
  /// Width and height in compression blocks of the format.
  uint8_t blockView = 0;
  /// One image addressed through its byte and X/Y offsets.
  uint8_t imageOffsetAddressing = 0;
  uint8_t minLod = 0;
  /// 11 bits used.
  uint16_t firstLayer = 0;
  /// Replaces the description's main resource.
  GpuResource* resourceOverride = nullptr;
};

/// The encodings: 0 plain (sampling template, no array, mip or channel
/// edits), 1 sampling, 2 render target, 3 the second render mode (a direct
/// surface keeps the view's rotation and no forced clear alpha). Any other
/// value edits the caller's state without a template.
enum SurfaceStateMode : uint32_t {
  kSurfaceModePlain = 0,
  kSurfaceModeSampling = 1,
  kSurfaceModeRender = 2,
  kSurfaceModeRenderSecond = 3,
  kSurfaceModeEditOnly = 255,
};

/// The layout record of \p resource, or null when it has no kernel buffer.
HvqResourceInfo* resourceInfoOf(const GpuResource* resource);

/// The SurfaceState channel-select code for a GL swizzle value of a format:
/// GL_RED 4, GL_GREEN 5, GL_BLUE 6, GL_ONE 1, GL_ALPHA 7 (1 for the
/// FormatIds without alpha), anything else 0.
uint32_t channelSelectForSwizzle(uint32_t formatId, uint32_t swizzle);

/// Fills \p out for \p mode. \p colourPath is set for surfaces whose SurfRes
/// path is below 5 (they take the primary format).
void encodeSurfaceState(const IndirectStateManager& manager, bool colourPath, uint32_t mode,
                        const AuxSurfaceDesc& desc, const SurfaceSubresource* sub, const SurfaceViewParams* view,
                        SurfaceState& out);

/// The surface format (and the sampler bit of the formats that need it).
void selectSurfaceStateFormat(const IndirectStateManager& manager, bool colourPath, uint32_t mode,
                              const AuxSurfaceDesc& desc, const SurfaceViewParams* view, SurfaceState& state);

/// The array, extent and mip fields of a sampling state.
void setSamplingArrayAndMipFields(const AuxSurfaceDesc& desc, const SurfaceSubresource* sub, SurfaceState& state);

/// The channel selects of a sampling and of a render or write state.
void setSamplingChannelSelects(const SurfaceViewParams* view, const AuxSurfaceDesc& desc, SurfaceState& state);
void setTargetChannelSelects(const SurfaceViewParams* view, SurfaceState& state);

/// The aux mode, aux base, aux pitches and clear values.
void setSurfaceStateAuxAndClear(uint32_t mode, const AuxSurfaceDesc& desc, const SurfaceViewParams* view,
                                SurfaceState& state);

/// The surface type of a cached state (a cube as 2D in mode 2); under
/// WaBit169_2 a state still null for a non-null description first gets the
/// resource's tile mode.
void setSurfaceStateType(const IndirectStateManager& manager, uint32_t mode, const AuxSurfaceDesc& desc,
                         SurfaceState& state);

/// Width and height from level 0; tile mode 1 becomes 3.
void setSurfaceStateBaseSize(const AuxSurfaceDesc& desc, SurfaceState& state);

/// The level, first layer and layer extent of a render or write state.
void applySubresourceToTargetState(const SurfaceSubresource* sub, const SurfaceViewParams* view,
                                   SurfaceState& state);

/// The rotation field (inverse: 1 and 3 exchanged, 2 as 0) and the size,
/// swapped for rotations 1 and 3.
void setSurfaceStateRotation(SurfaceState& state, int32_t rotation, bool inverse, uint32_t width, uint32_t height);

/// Both alignment codes, unless the state is 1D.
void setSurfaceStateAlignment(const PixelFormatFields* format, const HvqResourceInfo& info, SurfaceState& state);

/// A 2D byte view of \p rowCount rows (0: all) of \p info from \p firstRow;
/// \p channelMask receives the channels of its element format. A resource
/// without pitch gives a null surface.
void buildRawBufferSurfaceState(const HvqResourceInfo& info, uint64_t firstRow, uint64_t rowCount, SurfaceState& out,
                                uint32_t& channelMask);

/// A raw sampling view of layer \p layer of face \p face, level \p level
/// of a texture whose storage is the one allocation \p info describes,
/// seen through hardware format \p hwFormat (the texel bits as they are):
/// the allocation's size, pitch, alignments, tiling, array pitch and
/// samples, no aux, the level as the view's mip field, the layer as its
/// first array element (a 3D texture's slice alone, a cube's face plus
/// layer on an array surface) and every layer of the allocation reachable.
/// \p targetIndex is the texture's target index; false, with \p out
/// filled all the same, for the external and buffer targets and any
/// above the cube-map array.
bool buildRawTextureSurfaceState(const HvqResourceInfo& info, uint32_t targetIndex, uint32_t face, uint32_t level,
                                 uint32_t layer, uint32_t hwFormat, SurfaceState& out);

/// A 2D byte view of the aux surface of \p info; a resource without aux
/// pitch gives a null surface.
void buildRawAuxSurfaceState(const HvqResourceInfo& info, SurfaceState& out, uint32_t& channelMask);

/// The image of \p face, \p layer and \p level addressed by byte and X/Y
/// offsets; the sub-4 remainders go to \p coordinates (three x, y pairs)
/// when given, and to the width and height.
void setSurfaceStateToTextureSlice(const TextureSurfaceFields& texture, int32_t face, int32_t layer, int32_t level,
                                   SurfaceState& state, int32_t (*coordinates)[2]);

/// The half-size two-channel view of the second plane of \p info, from
/// \p source.
void deriveSurfaceStateView(HvqResourceInfo& info, const SurfaceState& source, SurfaceState& out);

/// A compressed copy in blocks: \p width and \p height become block counts
/// of \p format; both states get the block size of the texture's plane
/// resource and the raw-copy format of its bits per pixel. False (nothing
/// written) when the texture has no plane surface.
bool setBlockCopySurfaceStates(const TextureSurfaceFields& texture, const PixelFormatFields& format, uint32_t& width,
                               uint32_t& height, SurfaceState& destination, SurfaceState& source);

/// Where one image of a block-compressed resource lies for the GPU: its
/// tile-aligned byte offset, the bytes into that tile row and the rows
/// (of blocks) down it, and its extent in blocks.
struct BlockImagePlace {
  uint64_t renderOffset;
  uint32_t renderX;
  uint32_t renderY;
  uint32_t blocksWide;
  uint32_t blocksHigh;
};

/// A view of one image of block-compressed \p info in which every block
/// is one texel of hardware format \p hwFormat (a texel as wide as a
/// block): a 2D, single-level, single-layer surface of the image's block
/// extent, based at its tile and offset to it in texels of the view, with
/// the resource's pitch and tiling and no aux. False (nothing usable)
/// when the resource is not stored in blocks of 8 or 16 bytes, the
/// extent is empty, or the place inside the tile is not a multiple of 4
/// blocks across and 4 rows down (the offset fields count in fours).
bool buildBlockTexelImageState(const HvqResourceInfo& info, const BlockImagePlace& place, uint32_t hwFormat,
                               SurfaceState& out);

/// 0 the resources differ in shape, 1 only in the maximum LOD, 2 in
/// layout, 3 the layouts agree.
uint32_t compareAllocationLayouts(const GpuResource& first, const GpuResource& second);

/// True when a render-target state may be presented compressed.
bool isPresentCompressible(const PixelFormatFields& format, const SurfaceState& state);

/// True when rendering through a render-target state may hang the GPU on
/// platforms with the compression-hang workaround: the state renders with
/// its lossless colour compression on (the aux mode of a losslessly
/// compressed surface). \p format is the surface's format.
bool isCompressionHazardSurfaceState(const SurfaceAccessContext& ctx, const PixelFormatFields* format,
                                     const SurfaceState& state);

} // namespace qa
