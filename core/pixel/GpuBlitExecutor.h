// One GPU pass of a pixel operation: the operation's rectangle drawn from
// the source operand into the destination operand with one internal blit.
// Before the blit the executor decides the hardware surface formats both
// surface states get, the blit shader (a plain copy or the pixel-transfer
// shader with its constants), and whether a row is reinterpreted: several
// texels packed into one 16-byte texel, or one texel spread over several
// narrower ones (a byte swap, a raw copy of a misaligned buffer).
//
// A user builds the executor on its stack, sets it up through one of the
// variants (transfer, block copy, byte swap, raw stage), runs it once and
// lets it go. The operation's width, and in the byte-swap variant its two
// formats, change for the pass and are put back before run (or the
// byte-swap executor's end) returns. The blit itself goes to the bridge,
// which tests can replace to watch what the executor asked for.
#pragma once

#include "core/pixel/PixelOp.h"
#include "core/pixel/PixelResourceOperand.h"
#include "hw/SurfaceRecords.h"
#include "hw/blit/BlitRequest.h"
#include "hw/blit/PixelTransferConstants.h"

#include <cstdint>

namespace qa {

class GpuResource;
struct PixelFormatDescriptor;
class GpuBlitExecutor;

/// Hardware surface formats the executor forces.
enum BlitSurfaceFormat : int16_t {
  kBlitFormatRgba32Uint = 2,
  kBlitFormatRgba16Uint = 131,
  kBlitFormatRgba8Unorm = 199,
  kBlitFormatRgba8Uint = 203,
  kBlitFormatRg8Unorm = 262,
  kBlitFormatRg8Uint = 265,
  kBlitFormatR8Uint = 323,
  kBlitFormatNoRawSize = 510,
  kBlitFormatNone = 511,
};

/// The blit shader ids the executor chooses among.
enum PixelBlitShader : uint32_t {
  kBlitShaderCopy = 5,
  kBlitShaderCopy1D = 0,
  kBlitShaderCopyVolume = 11,
  kBlitShaderCovered = 7,
  kBlitShaderCovered1D = 1,
  kBlitShaderSingleBytes = 16,
  kBlitShaderSingleBytes1D = 15,
  kBlitShaderSingleShorts = 18,
  kBlitShaderSingleShorts1D = 17,
  kBlitShaderPixelTransfer = 86,
};

/// What one blit hands the layer that writes it.
struct GpuBlitCall {
  const GpuBlitExecutor& executor;
  const BlitTransform& vertices;
  const SurfaceState& source;
  const PixelOpOperand::BlitResources& sourceResources;
  const SurfaceState& destination;
  const PixelOpOperand::BlitResources& destinationResources;
  /// Null unless the pixel-transfer shader runs.
  const PixelTransferParams* constants;
  /// The one-row surface of the pixel maps the shader reads as its second
  /// source; null without one.
  const SurfaceState* lookupMap;
  KernelBuffer* lookupMapBuffer;
  uint32_t shaderId;
};

/// Writes the blit of \p call into the context's batch; false when it
/// could not be written.
using GpuBlitBridge = bool (*)(GlContext* ctx, const GpuBlitCall& call);

/// Replaces the bridge, for tests that watch the blits; null puts the
/// driver's (executeBlit) back.
void setGpuBlitBridge(GpuBlitBridge bridge);

class GpuBlitExecutor final : public PixelOpExecutor {
public:
  enum class Variant : uint8_t { Base, Transfer, BlockCopy, ByteSwap, RawStage };

  /// The base initialisation: every field at its default, the surface
  /// formats and packed layouts from the operands' layouts (an operand
  /// without one of its own takes the operation's for its side).
  GpuBlitExecutor(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination, int32_t passKind);
  /// The byte-swap variant puts the operation's formats back; a lookup
  /// surface still held is released.
  ~GpuBlitExecutor() override;

  /// The transfer variant: the pixel-transfer shader when the operation
  /// needs a transfer or conversion the plain copies do not cover, else a
  /// copy, raw where both layouts hold the same bytes, with 16-byte
  /// packing where the row allows it.
  void initForTransfer();
  /// The block-copy variant: compressed blocks of 8 or 16 bytes copied as
  /// single integer texels; \p useBlockExtent sizes the source by the
  /// texture's blocks of \p blockFormat.
  void initWithFormat(bool useBlockExtent, const PixelFormatDescriptor* blockFormat);
  /// The byte-swap variant: the bytes of each component of the image
  /// reversed by reading it through an 8-bit view.
  void initByteSwap();
  /// The raw stage of a two-pass blit through a temporary: every texel
  /// copied as single bytes, or a three-component layout as its single
  /// components (the pass's source layout for draws and uploads, its
  /// destination's for reads).
  void initRawStage();

  /// Performs the blit; the operation's width comes back as it was.
  void run() override;

  bool canPackTexels() const;
  /// The blit shader id; marks the operation's source as one-dimensional
  /// or as a volume without storage of its own on the way.
  uint32_t chooseBlitShader();
  /// The pixel-transfer shader's constants for this pass.
  void fillTransferConstants(PixelTransferParams& constants) const;
  /// The depth half of a depth or depth-and-stencil transfer: the sampled
  /// plane of a depth-stencil texture switched to depth, the surface
  /// formats, stage selectors, packed layouts and channel masks of the
  /// depth layouts on either side.
  void setUpDepthTransfer();
  /// The stencil half: the stencil maximum of the destination's
  /// component type, the sampled plane switched to stencil, the settings
  /// of the stencil layouts on either side.
  void setUpStencilTransfer();
  /// Creates lookupMapSurface, one row holding the pixel maps the
  /// transfer shader reads (none for a shader that reads none), and fills
  /// it. False, with no surface left, when it cannot be allocated or
  /// mapped; a failed allocation has recorded GL_OUT_OF_MEMORY.
  bool uploadLookupMaps();
  /// Releases lookupMapSurface; nothing without one.
  void releaseLookupMaps();

  /// The layout of an operand as this pass sees it.
  int32_t sourceFormat() const;
  int32_t destinationFormat() const;

  Variant variant = Variant::Base;
  int32_t passKind;
  bool useTransferShader = false;
  int32_t conversionClass;
  int32_t conversionType = 0;
  bool formatConversionCovered = false;
  int16_t srcSurfaceFormat, dstSurfaceFormat;
  bool usesLookupMap = false;
  GpuResource* lookupMapSurface = nullptr;
  uint16_t lookupMapFormat = 215;
  bool channelWriteDisable[4] = {false, false, false, false};
  int32_t srcReadFormat, srcReadShader, transferShader, conversionShader, dstWriteShader, dstWriteFormat;
  int32_t srcPackedLayout, dstPackedLayout;
  uint32_t stencilMaximum = 0;
  bool rawBlockCopy = false, useBlockExtent = false;
  const PixelFormatDescriptor* blockFormat = nullptr;
  bool depthStencilPending = false;
  bool packTexels = false;
  int32_t packFactor = 1;
  int16_t packedSurfaceFormat = kBlitFormatNone;
  bool widen = false;
  int32_t widenFactor = 1;
  /// The pass width of the widened variants, in texels of the raw layout.
  int32_t passWidth = 0;
  int16_t savedSrcFormat = -1, savedDstFormat = -1;
  bool restoreSampleMode = false;
  /// The depth-stencil texture mode to put back after the blit.
  uint32_t savedSampleMode = 0;

private:
  /// Steps after the depth-stencil set-up: one complete blit.
  void blitOnce();
  /// The shader flag and class of the set-up tables' "shader".
  void useShader();
  void maskChannels(bool red, bool green, bool blue, bool alpha);
  void computeStencilMaximum();
  void switchSampledPlane(uint32_t mode);
  /// Step 7 of a run: packing holds when both views allow it.
  bool packingFits(const SurfaceState& source, const SurfaceState& destination) const;
  void fillRectangle(BlitTransform& vertices, const SurfaceState& source, uint32_t shaderId) const;
  /// The destination's description for this pass.
  bool describeDestination(SurfaceState& state, PixelOpOperand::BlitResources& resources);
};

/// A linear temporary of width x height texels in one layout's record as
/// the operand of a pass, reporting the layout it stands for; unmapped and
/// released through the command buffer when it goes.
class PixelPassTemporary {
public:
  PixelPassTemporary(PixelOp& op, int32_t width, int32_t height, const PixelFormatDescriptor* record, int32_t layout);
  ~PixelPassTemporary();
  PixelPassTemporary(const PixelPassTemporary&) = delete;
  PixelPassTemporary& operator=(const PixelPassTemporary&) = delete;

  /// False when the surface could not be allocated (GL_OUT_OF_MEMORY is
  /// then recorded).
  bool made() const { return resource_ != nullptr; }
  PixelResourceOperand& operand() { return operand_; }

private:
  PixelOp& op_;
  GpuResource* resource_;
  PixelResourceOperand operand_;
};

/// The two-pass blits through a linear temporary of the operation's
/// height: a byte swap into the temporary then a transfer out of it (the
/// source in client byte order), and the raw stages of a buffer at an
/// offset that is not a multiple of its texel size as the source or as
/// the destination. A temporary that cannot be allocated blits nothing.
void blitWithGpuByteSwap(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination);
void blitWithRawSourceStage(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination);
void blitWithRawDestinationStage(PixelOp& op, PixelOpOperand& source, PixelOpOperand& destination);

/// The view a block copy into \p op's own compressed level writes: the
/// image of the operation's face, level and current layer, one block a
/// texel of hardware format \p hwFormat, and the level's allocation.
/// False when the level is not in its texture's one GPU allocation or
/// the image cannot be viewed in blocks (callers then keep such levels
/// off the GPU block paths).
bool describeLevelInBlocks(const PixelOp& op, uint32_t hwFormat, SurfaceState& state,
                           PixelOpOperand::BlitResources& resources);

/// The rectangle of a copy in blocks: the operation's region (already in
/// blocks) at its place in the destination, the whole source from its
/// origin (in texels for the fetching transfer shader, normalised for the
/// others; a one-dimensional source at row 0), the operation's level as
/// every vertex's fourth coordinate. The destination's widening factor is
/// not applied.
void blockRegionTransform(const PixelOp& op, BlitTransform& vertices, uint32_t shaderId);

/// The driver's bridge: the blit written through the internal-blit layer,
/// the surface formats and channel selects forced onto the states, the
/// pixel-transfer shader's constants uploaded by its state callback.
bool executeBlit(GlContext* ctx, const GpuBlitCall& call);

} // namespace qa
