// glBitmap: a one-bit image drawn in the raster colour at the raster
// position moved by the origin, after which the raster position advances
// in every render mode. The bitmap is read under the unpack state into
// tight rows first. The rows are drawn on the GPU: cut into tiles of at
// most 32 x 32 pixels, each the polygon-stipple pattern of one rectangle
// through the 3D pipeline, so the rasterizer drops the pixels whose bit is
// 0 and the fragment program the draw runs (generated, assembly or GLSL)
// and every fragment operation of the GL state apply. The rectangle's
// raster attributes reach the program's inputs wherever its declarations
// placed them. When the pipeline cannot take the rectangle the set bits go
// through the software span pipeline as fragments.
//
// glDrawPixels draws a colour image through the same rectangle: the image
// is sampled on texture unit 13 by the generated fragment program's
// pixel-rectangle form, at the coordinates the colour attribute carries,
// also under an assembly fragment program or a GLSL fragment stage, whose
// own program the next ordinary draw binds again.
#include "core/draw/BitmapEntryPoint.h"

#include "core/context/BindingServices.h"
#include "core/context/ContextFlagWord.h"
#include "core/context/ContextFlush.h"
#include "core/context/CurrentContext.h"
#include "core/context/DrawableBinding.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DrawState.h"
#include "core/draw/DrawValidation.h"
#include "core/draw/PixelRectangle.h"
#include "core/draw/SelectionFeedback.h"
#include "core/draw/SpanPipeline.h"
#include "core/pixel/BitmapRows.h"
#include "core/pixel/PixelStore.h"
#include "core/queries/QueryManager.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/BufferObject.h"
#include "core/resources/BufferStore.h"
#include "core/resources/Framebuffer.h"
#include "core/arb/ArbDrawUpdate.h"
#include "core/context/HardwareContextServices.h"
#include "core/draw/DrawEmission.h"
#include "core/glsl/ProgramManager.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/base/StageCodes.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/TextureObject.h"
#include "core/resources/TextureRecords.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/shader_ir/ShaderIrModule.h"
#include "hw/BatchProgram.h"
#include "hw/BlendRasterHooks.h"
#include "hw/GpuContextState.h"
#include "hw/ShadowStateBlock.h"
#include "hw/rectops/PixelDrawPipeline.h"
#include "hw/rectops/PixelDrawGeometry.h"
#include "hw/rectops/PixelDrawState.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qa {
namespace {

uint64_t alignedUp(uint64_t n, uint64_t alignment) { return alignment > 1 ? (n + alignment - 1) / alignment * alignment : n; }

/// Where a bitmap's rows lie under \p unpack: the bytes before the first
/// read byte and the bytes read from there on, in 64 bits; false when they
/// do not fit.
bool bitmapExtent(const PixelStoreState& unpack, int32_t width, int32_t height, uint64_t& skip, uint64_t& extent) {
  // The row stride the bitmap reader steps by: skipped bits move the first
  // bit of each row, not the start of the next.
  const uint64_t rowBits = unpack.rowLength > 0 ? uint64_t(unpack.rowLength) : uint64_t(width);
  const uint64_t stride = alignedUp((rowBits + 7) / 8, uint64_t(unpack.alignment));
  const uint64_t imageRows = unpack.imageHeight > 0 ? uint64_t(unpack.imageHeight) : uint64_t(height);
  const uint64_t lastRowBytes = (uint64_t(unpack.skipPixels) % 8 + uint64_t(width) + 7) / 8;
  uint64_t skippedRows = 0;
  return !__builtin_mul_overflow(uint64_t(unpack.skipImages), imageRows, &skippedRows) &&
         !__builtin_add_overflow(skippedRows, uint64_t(unpack.skipRows), &skippedRows) &&
         !__builtin_mul_overflow(skippedRows, stride, &skip) &&
         !__builtin_add_overflow(skip, uint64_t(unpack.skipPixels) / 8, &skip) && skip <= uint64_t(INT64_MAX) &&
         !__builtin_add_overflow(skip, stride * uint64_t(height > 0 ? height - 1 : 0) + lastRowBytes, &extent);
}

/// Fills the raster attributes of the batch's fragments and runs it.
void runRasterBatch(GlContext& ctx) {
  SpanState& span = *ctx.spanState;
  const RasterPosition& raster = ctx.raster.rasterPos;
  const float depth = raster.windowZ * span.depthScale;
  const float fog = rasterFogFactor(ctx);
  for (uint32_t k = 1; k <= span.pixelCount; ++k) {
    for (uint32_t c = 0; c < 4; ++c) {
      span.colour[k][c] = raster.colour[c] * span.rasterColourFactor[c];
      span.secondaryColour[k][c] = raster.secondaryColour[c];
    }
    span.depth[k] = depth;
    span.fogFactor[k] = fog;
  }
  runSpanBatch(ctx);
}

/// Draws the set bits of \p rows (tight, most significant bit first) with
/// their lower left corner at window (x0, y0).
void drawBitmapFragments(GlContext& ctx, Framebuffer& framebuffer, const uint8_t* rows, int32_t width,
                         int32_t height, int64_t x0, int64_t y0) {
  int64_t bounds[4];
  visibleBounds(ctx, framebuffer, bounds);
  const bool flipped = framebuffer.isYFlipped(&ctx);
  const int64_t frameHeight = framebuffer.state.height;
  const uint64_t stride = (uint64_t(width) + 7) / 8;
  SpanState& span = *ctx.spanState;
  span.pixelCount = 0;
  prepareSpanState(ctx);
  for (int32_t j = 0; j < height; ++j) {
    const int64_t y = y0 + j;
    if (y < bounds[1] || y >= bounds[3])
      continue;
    const uint8_t* row = rows + uint64_t(j) * stride;
    for (int32_t i = 0; i < width; ++i) {
      const int64_t x = x0 + i;
      if (x < bounds[0] || x >= bounds[2] || !(row[i / 8] & (0x80u >> (i % 8))))
        continue;
      if (span.pixelCount == kSpanBatchLimit)
        runRasterBatch(ctx);
      const uint32_t k = ++span.pixelCount;
      span.x[k] = int32_t(x);
      // Memory rows run down from the top when the framebuffer is flipped.
      span.y[k] = int32_t(flipped ? frameHeight - 1 - y : y);
      span.coverage[k] = 1.0f;
    }
  }
  if (span.pixelCount > 0)
    runRasterBatch(ctx);
}

constexpr uint32_t kTopologyTriangleStrip = 5;
constexpr uint32_t kTriangleStripMode = 5;

/// Property bits of a fragment input's position that say what it reads:
/// the primary colour (byte 0 bit 6), the secondary colour (byte 1 bit 0),
/// a coordinate (byte 1 bit 2) and, in byte 2, the texture-coordinate set
/// a linked program's input reads.
constexpr uint32_t kInputReadsPrimaryColour = 1u << 6;
constexpr uint32_t kInputReadsSecondaryColour = 1u << 8;
constexpr uint32_t kInputReadsCoordinate = 1u << 10;
constexpr uint32_t kInputTexCoordSetShift = 16;
/// The declaration's second flag byte: the stage reads the fog coordinate,
/// whose slot the declaration records.
constexpr uint8_t kInputsReadFogCoordinate = 1u << 6;
/// The first texture-coordinate slot of the fixed varying layout the
/// generated and assembly programs read in: set k at slot 7 + k.
constexpr uint32_t kFixedTexCoordSlot = 7;

/// The pixel-draw usage an input of \p slot with \p property reads; -1 for
/// none the rectangle feeds. A GLSL link packs the varyings of a program
/// with a vertex stage where their count leads it, so the input is known
/// by what its declaration says it reads, not by its slot; the generated
/// and assembly programs keep the fixed layout and mark no set on their
/// coordinates.
int32_t pixelDrawUsageOfInput(const ShaderDeclInfo& inputs, uint32_t slot, uint32_t property) {
  if (property & kInputReadsPrimaryColour)
    return kPixelDrawUsagePrimaryColour;
  if (property & kInputReadsSecondaryColour)
    return kPixelDrawUsageSecondaryColour;
  if ((inputs.flags1 & kInputsReadFogCoordinate) && slot == inputs.usage15Slot)
    return kPixelDrawUsageFogCoordinate;
  const uint8_t set = uint8_t(property >> kInputTexCoordSetShift);
  if (set & kTexCoordSetAttribute)
    return (set & kTexCoordSetMask) < 8 ? int32_t(kPixelDrawUsageTexCoord0 + (set & kTexCoordSetMask)) : -1;
  if ((property & kInputReadsCoordinate) && slot >= kFixedTexCoordSlot && slot < kFixedTexCoordSlot + 8)
    return int32_t(kPixelDrawUsageTexCoord0 + (slot - kFixedTexCoordSlot));
  return -1;
}

/// The pixel draw's view of the fragment program's inputs: the input
/// position of each usage the rectangle feeds. The image coordinates of the
/// generated program's pixel form keep their fixed slot.
PixelDrawInputDecl pixelDrawInputsOf(const ShaderDeclInfo& inputs) {
  PixelDrawInputDecl decl{};
  for (int8_t& position : decl.slotAtUsage)
    position = -1;
  const uint8_t imagePosition = inputs.slotToPosition[kPixelDrawUsageImageColour];
  if (imagePosition != kNoSlot)
    decl.slotAtUsage[kPixelDrawUsageImageColour] = int8_t(imagePosition);
  for (uint32_t slot = 0; slot < kDeclSlotCount; ++slot) {
    const uint8_t position = inputs.slotToPosition[slot];
    if (position >= kDeclSlotCount)
      continue;
    const int32_t usage = pixelDrawUsageOfInput(inputs, slot, inputs.positionProperties[position]);
    if (usage >= 0 && decl.slotAtUsage[usage] < 0)
      decl.slotAtUsage[usage] = int8_t(position);
  }
  decl.readsPrimaryColour = decl.slotAtUsage[kPixelDrawUsagePrimaryColour] >= 0;
  decl.readsSecondaryColour = decl.slotAtUsage[kPixelDrawUsageSecondaryColour] >= 0;
  for (uint32_t k = 0; k < 8; ++k)
    if (decl.slotAtUsage[kPixelDrawUsageTexCoord0 + k] >= 0)
      decl.texCoordMask |= 1u << k;
  decl.countedInputs = inputs.usedCount;
  return decl;
}

/// The rectangle's attributes from the raster position. Every fragment of
/// a pixel rectangle takes the raster position's fog distance, which the
/// fog coordinate carries to the fragment stage's fog.
void setRasterAttributes(const GlContext& ctx, PixelDrawRect& rect) {
  const RasterPosition& raster = ctx.raster.rasterPos;
  for (PixelDrawVertex& v : rect.vertex) {
    std::memcpy(v.colour, raster.colour, sizeof v.colour);
    std::memcpy(v.secondaryColour, raster.secondaryColour, sizeof v.secondaryColour);
    v.fogCoordinate = raster.distance;
    for (uint32_t unit = 0; unit < kRasterTexCoordCount; ++unit)
      std::memcpy(v.texCoord[unit], raster.texCoords[unit], sizeof v.texCoord[unit]);
  }
}

/// The fragment stage's bit in a bound program's stage mask.
constexpr uint32_t kPixelImageGlslFragmentStage = 1u << 4;

/// True when the rectangle's fragments run the application's own fragment
/// program (an enabled assembly program or a GLSL fragment stage) rather
/// than the generated one.
bool applicationFragmentStageRuns(GlContext* ctx) {
  if (draw::derivedState(ctx).fragmentOverride != 0)
    return false;
  const draw::DrawProgramBinding& program = draw::drawState(ctx).program;
  return program.fragmentProgramEnabled || (program.hasProgram && (program.stageMask & kPixelImageGlslFragmentStage));
}

/// GL_FOG_MODE as the pixel draw's fog mode index.
uint32_t pixelDrawFogMode(GLenum mode) {
  return mode == GL_LINEAR ? FogLinear : mode == kGlExp2 ? FogExp2 : FogExp;
}

/// The pixel draw's fog step from the GL fog state. An enabled assembly
/// program that the draw runs (a bitmap's; an image's runs the generated
/// program) replaces GL's fog by its own fog option, and a GLSL fragment
/// stage fogs by itself, if at all; the draw validation has derived both
/// already: their fog state is left as it is.
void applyPixelDrawFog(GlContext* ctx, GpuContextState& gpu) {
  if (applicationFragmentStageRuns(ctx))
    return;
  const RasterState& raster = ctx->raster;
  if (!(raster.enables & CapFog)) {
    setPixelDrawFog(gpu, nullptr);
    return;
  }
  PixelDrawFogSettings fog{pixelDrawFogMode(raster.fogMode), raster.fogDensity, raster.fogEnd, raster.fogScale, {}};
  std::memcpy(fog.colour, raster.fogColor, sizeof fog.colour);
  setPixelDrawFog(gpu, &fog);
}

/// True when the rectangle's fog coordinate is routed: to the input the
/// chosen variant fogs by, or to a program's own fog input, which GL feeds
/// the raster position's fog coordinate whatever GL_FOG says.
bool pixelDrawFogRouted(const GpuContextState& gpu, const PixelDrawInputDecl& inputs) {
  return fragmentFogInputEntry(gpu) >= 0 || inputs.slotAtUsage[kPixelDrawUsageFogCoordinate] >= 0;
}

/// The variant of the fragment program the draw validation bound, for the
/// context's current key, through the resolution every draw takes: the
/// context's last-used variant when its whole key matches, else its own
/// map, else the program's shared map under the shader mutex, where a key
/// no context has seen is compiled and, from the program's second key on,
/// said to the debug output when it is on. True with \p rect's routing
/// inputs (\p forImage: the colour input takes the image coordinates);
/// false, and the draw is abandoned before any command of its own, when
/// there is no such program or its variant is not a fragment kernel.
bool lookupPixelDrawFragmentVariant(GlContext* ctx, GpuContextState& gpu, bool forImage, PixelDrawRectangle& rect) {
  auto* cache = const_cast<ShaderVariantCache*>(static_cast<const ShaderVariantCache*>(gpu.hardware.fragmentProgram));
  if (!cache || cache->stage() != kVariantStageFragment || !cache->shaderMetadata)
    return false;
  const uint8_t* output =
      resolveFragmentVariant(ctx, static_cast<FragmentShaderVariantCache&>(*cache), currentFragmentKey(gpu.hardware));
  if (!output || !stageKernelInfoOf(output))
    return false;
  rect.inputs = pixelDrawInputsOf(*ShaderMetadata::getInputDeclInfo(cache->shaderMetadata));
  rect.forImage = forImage;
  rect.fogEnabled = pixelDrawFogRouted(gpu, rect.inputs);
  return true;
}

/// What every tile of one bitmap shares.
struct BitmapGpuDraw {
  GlContext* ctx;
  GpuContextState* gpu;
  const uint8_t* rows;
  BitmapLayout layout;
  PixelDrawTarget target;
  int64_t rasterX, rasterY;
  PixelDrawRectangle rect;
  PixelDrawRect vertices;
};

void drawBitmapTileOnGpu(const BitmapTile& tile, void* cookie) {
  BitmapGpuDraw& d = *static_cast<BitmapGpuDraw*>(cookie);
  GpuContextState& gpu = *d.gpu;
  // Room for the whole rectangle before the validation writes anything:
  // nothing is checked later.
  if (pixelDrawRoomShort(gpu, PixelDrawNeeds{}))
    hardwareContextOps().submitBatch(d.ctx, kFlushInternal);
  emitPixelDrawHazardFlushesForDrawBuffers(gpu, nullptr);
  setAsidePixelDrawOwnState(gpu, false);
  if (!draw::validateForDraw(d.ctx, kTopologyTriangleStrip))
    return;
  if (!lookupPixelDrawFragmentVariant(d.ctx, gpu, false, d.rect))
    return;
  const ShadowStateBlock& shadow = *gpu.hardware.shadow;
  uint32_t pattern[33], offset[2], windower[2];
  std::memcpy(pattern, shadow.polygonStipplePattern, sizeof pattern);
  std::memcpy(offset, shadow.polygonStippleOffset, sizeof offset);
  std::memcpy(windower, shadow.pixelDispatch, sizeof windower);
  applyBitmapStipple({pattern, offset, windower}, d.target, d.layout, tile, d.rows, d.rasterX, d.rasterY);
  setPixelDrawCorners(d.vertices, tile.x0, tile.x1, tile.y0, tile.y1, d.ctx->raster.rasterPos.windowZ);
  d.rect.vertices = &d.vertices;
  d.rect.stipplePattern = pattern;
  d.rect.stippleOffset = offset;
  d.rect.lastDraw = blitVertexFetchRecord(draw::drawState(d.ctx).vertexFetch);
  emitPixelDrawRectangle(gpu, d.rect);
  draw::completeDraw(d.ctx, 4);
}

/// The rectangle reads no vertex array and captures nothing: the draw
/// checks that would refuse it for those must not stop a pixel draw, which
/// then takes the CPU route. True when the 3D pipeline can take it.
bool pixelDrawPipelineOpen(GlContext* ctx) {
  const ColorBufferState& colour = ctx->colorBuffer;
  return draw::gpuState(ctx) && ctx->drawFramebuffer && !draw::mappedVertexArrayBuffer(ctx) &&
         (draw::drawState(ctx).allowedPrimitiveModes & (1u << kTriangleStripMode)) &&
         !(colour.advancedBlendActive && colour.blendEnableMask);
}

/// Draws \p rows (tight, most significant bit first) with their lower left
/// corner at window (x0, y0) through the 3D pipeline under the fragment
/// program the draw runs; false, nothing drawn, when the pipeline cannot
/// take the rectangle.
bool drawBitmapOnGpu(GlContext* ctx, const uint8_t* rows, int32_t width, int32_t height, int64_t x0, int64_t y0) {
  if (!pixelDrawPipelineOpen(ctx))
    return false;
  GpuContextState* gpu = draw::gpuState(ctx);
  Framebuffer* framebuffer = ctx->drawFramebuffer;
  const ArbProgramDrawLock programs(ctx);
  if (!draw::validateDrawCall(ctx, kTriangleStripMode))
    return true;
  BitmapGpuDraw d{};
  d.ctx = ctx;
  d.gpu = gpu;
  d.rows = rows;
  d.layout = {uint32_t(width), 0, 0, 1};
  const uint32_t frameWidth = uint32_t(std::max(framebuffer->state.width, 0));
  const uint32_t frameHeight = uint32_t(std::max(framebuffer->state.height, 0));
  d.target = {frameHeight, framebuffer->isYFlipped(ctx)};
  d.rasterX = x0;
  d.rasterY = y0;
  d.rect.framebufferWidth = frameWidth;
  d.rect.framebufferHeight = frameHeight;
  pixelDrawScissor((ctx->hints.scissorEnableMask & 1u) != 0, ctx->hints.scissor[0], d.target.windowSystem,
                   frameHeight, d.rect.scissor);
  setRasterAttributes(*ctx, d.vertices);
  applyPixelDrawFog(ctx, *gpu);
  forEachBitmapTile(d.target, float(x0), float(y0), width, height, drawBitmapTileOnGpu, &d);
  return true;
}

constexpr uint32_t kPixelImageUnit = 13;
/// The pixel-rectangle mode of an image from a temporary texture.
constexpr uint32_t kPixelImageFromTexture = 1;

/// The image on texture unit 13 for one draw, in the pixel-rectangle mode
/// that makes the draw's validation bind the generated program's pixel
/// form, which samples the unit with the texture's own sampler state. A
/// bound GLSL fragment stage is left out of the draw's validation for the
/// scope, so that the fixed-function units are validated and the generated
/// program takes the stage's slot. The unit's 2D texture and sampler object
/// are the application's again when the scope ends, the mode is 0, the
/// GLSL stage is back in its slot, and the texture state is left for the
/// next draw to resolve and bind once more.
class PixelImageOnUnit {
public:
  PixelImageOnUnit(GlContext* ctx, TextureObject& image) : ctx_(ctx) {
    TextureUnitBinding& unit = ctx->texture.textureUnits[kPixelImageUnit];
    savedTexture_ = unit.boundTexture[TextureTarget2D];
    savedSampler_ = ctx->texture.samplerBinding[kPixelImageUnit];
    unit.boundTexture[TextureTarget2D] = &image;
    ctx->texture.samplerBinding[kPixelImageUnit] = nullptr;
    draw::derivedState(ctx).fragmentOverride = kPixelImageFromTexture;
    ctx->flags |= kFlagWordTextureState;
    draw::DrawProgramBinding& program = draw::drawState(ctx).program;
    glslFragmentSetAside_ = program.hasProgram && (program.stageMask & kPixelImageGlslFragmentStage);
    if (glslFragmentSetAside_) {
      program.stageMask &= ~kPixelImageGlslFragmentStage;
      draw::updateVertexProcessingMode(ctx);
      ctx->flags |= kFlagWordTextureEnvironment | kFlagWordFragmentParameters;
    }
  }
  ~PixelImageOnUnit() {
    TextureUnitBinding& unit = ctx_->texture.textureUnits[kPixelImageUnit];
    unit.boundTexture[TextureTarget2D] = savedTexture_;
    unit.samplingTexture = nullptr;
    unit.completeLevelMask[kTextureTargetSlots] = 0;
    ctx_->texture.samplerBinding[kPixelImageUnit] = savedSampler_;
    draw::derivedState(ctx_).fragmentOverride = 0;
    ctx_->flags |= kFlagWordTextureState;
    if (glslFragmentSetAside_)
      restoreGlslFragmentStage();
  }
  PixelImageOnUnit(const PixelImageOnUnit&) = delete;
  PixelImageOnUnit& operator=(const PixelImageOnUnit&) = delete;

private:
  /// The GLSL stage's cache goes back into the slot the generated program
  /// held, and the next draw validates and binds as after a program change.
  void restoreGlslFragmentStage() {
    draw::onProgramBindingChanged(ctx_, true);
    if (HardwareProgram* fragment = ctx_->programManager ? ctx_->programManager->boundStages[kFragmentStage] : nullptr)
      ProgramManager::bindStageCache(ctx_, fragment, kFragmentStage);
  }

  GlContext* ctx_;
  TextureObject* savedTexture_;
  SamplerObject* savedSampler_;
  bool glslFragmentSetAside_ = false;
};

/// The image rectangle's vertices: its corners under the zoom, the raster
/// attributes, and in the colour attribute the texture coordinates of each
/// corner (third and fourth components 0). False when the rectangle covers
/// no pixel of the framebuffer.
bool setPixelImageVertices(const GlContext& ctx, const PixelDrawTarget& target, uint32_t frameWidth,
                           const PixelImagePlacement& placement, const PixelSourceCoordinates& source,
                           PixelDrawRect& rect) {
  const RasterPosition& raster = ctx.raster.rasterPos;
  const PixelImageRect image = pixelImageRect(target, placement, source);
  if (image.empty)
    return false;
  setRasterAttributes(ctx, rect);
  setPixelDrawCorners(rect, image.x0, image.x1, image.y0, image.y1, raster.windowZ);
  const PixelSourceCoordinates& st = image.source;
  const float corners[4][2] = {{st.s0, st.t0}, {st.s1, st.t0}, {st.s0, st.t1}, {st.s1, st.t1}};
  for (uint32_t k = 0; k < 4; ++k) {
    float* colour = rect.vertex[k].colour;
    colour[0] = corners[k][0];
    colour[1] = corners[k][1];
    colour[2] = colour[3] = 0.0f;
  }
  return true;
}

/// The buffer that holds \p texture's image on the GPU; null while it has
/// none.
const KernelBuffer* pixelImageBuffer(const TextureObject& texture) {
  const GpuResource* resource = texture.storage ? texture.storage->wholeResource() : nullptr;
  return resource ? resource->kernelBuffer : nullptr;
}

/// One image rectangle through the 3D pipeline: room first, the cache
/// work, the ordinary draw validation (which binds the pixel form of the
/// generated fragment program and the image on unit 13), then the
/// rectangle's own commands. The GL polygon stipple stays as the state set
/// it. A variant that cannot be compiled abandons the draw.
void drawPixelsOnGpu(GlContext* ctx, GpuContextState& gpu, const PixelDrawRect& vertices, const KernelBuffer* image) {
  if (pixelDrawRoomShort(gpu, PixelDrawNeeds{}))
    hardwareContextOps().submitBatch(ctx, kFlushInternal);
  emitPixelDrawHazardFlushesForDrawBuffers(gpu, image);
  applyPixelDrawFog(ctx, gpu);
  setAsidePixelDrawOwnState(gpu, true);
  if (!draw::validateForDraw(ctx, kTopologyTriangleStrip))
    return;
  PixelDrawRectangle rect{};
  if (!lookupPixelDrawFragmentVariant(ctx, gpu, true, rect))
    return;
  Framebuffer& framebuffer = *ctx->drawFramebuffer;
  const uint32_t frameWidth = uint32_t(std::max(framebuffer.state.width, 0));
  const uint32_t frameHeight = uint32_t(std::max(framebuffer.state.height, 0));
  rect.vertices = &vertices;
  rect.framebufferWidth = frameWidth;
  rect.framebufferHeight = frameHeight;
  pixelDrawScissor((ctx->hints.scissorEnableMask & 1u) != 0, ctx->hints.scissor[0], framebuffer.isYFlipped(ctx),
                   frameHeight, rect.scissor);
  rect.lastDraw = blitVertexFetchRecord(draw::drawState(ctx).vertexFetch);
  emitPixelDrawRectangle(gpu, rect);
  draw::completeDraw(ctx, 4);
}

/// The bitmap rectangle at window (x0, y0): the attachments mapped once the
/// GPU is done with them, the spans chosen for them, the set bits drawn.
void setUpBitmapRect(GlContext* ctx, const uint8_t* rows, int32_t width, int32_t height, int64_t x0, int64_t y0) {
  Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!framebuffer || !acquireDrawSlots(ctx, *framebuffer, drawnSlotMask(*ctx, *framebuffer)))
    return;
  selectSoftwareSpanFamilies(*ctx, drawFramebufferSpanVisual(*ctx));
  drawBitmapFragments(*ctx, *framebuffer, rows, width, height, x0, y0);
  releaseDrawSlots(*framebuffer);
}

/// Reads the bitmap under the unpack state into tight rows and draws it.
void drawBitmap(GlContext* ctx, int32_t width, int32_t height, const uint8_t* bitmap, float xorig, float yorig,
                BufferObject* buffer, uint64_t skip) {
  // A list being replayed has installed the layout it recorded the rows in.
  const PixelStoreState& unpack = pixelStoreFor(ctx, kPixelStoreUnpack);
  // These layouts take the pixel route, whose temporary surface is bounded
  // by the texture size.
  const bool pixelRoute = buffer || unpack.swapBytes || unpack.lsbFirst || unpack.skipPixels % 8 != 0;
  const uint32_t maxSize = ctx->info.limits.maxTextureSize;
  if (pixelRoute && (uint32_t(width) > maxSize || uint32_t(height) > maxSize)) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  const uint64_t stride = (uint64_t(width) + 7) / 8;
  std::unique_ptr<uint8_t, decltype(&std::free)> rows(static_cast<uint8_t*>(std::malloc(stride * uint64_t(height))),
                                                      &std::free);
  if (!rows) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return;
  }
  const uint8_t* source = bitmap;
  uint8_t* mapping = nullptr;
  resources::StoreContext stores = storeContextFor(ctx);
  if (buffer) {
    mapping = static_cast<uint8_t*>(resources::mapBufferStoreForAccess(stores, buffer->store, GL_READ_ONLY));
    if (!mapping) {
      recordGlError(ctx, GL_OUT_OF_MEMORY);
      return;
    }
    source = mapping + uintptr_t(bitmap);
  }
  {
    const ActivePixelStoreScope record(ctx, unpack);
    pixel::unpackBitmapRows(ctx, width, height, source + skip, rows.get());
  }
  if (mapping)
    buffer->store.unmap(stores);
  const RasterPosition& raster = ctx->raster.rasterPos;
  const int64_t x0 = flooredCoordinate(raster.windowX - xorig), y0 = flooredCoordinate(raster.windowY - yorig);
  if (!drawBitmapOnGpu(ctx, rows.get(), width, height, x0, y0))
    setUpBitmapRect(ctx, rows.get(), width, height, x0, y0);
}

} // namespace

PixelImageRoute choosePixelImageRoute(GlContext* ctx) {
  if (!pixelDrawPipelineOpen(ctx))
    return PixelImageRoute::Cpu;
  const ArbProgramDrawLock programs(ctx);
  if (!draw::validateDrawCall(ctx, kTriangleStripMode))
    return PixelImageRoute::Refused;
  // The image's fragments run the generated program's pixel form, which
  // the pixel-rectangle mode binds over an enabled assembly program or a
  // GLSL fragment stage.
  return PixelImageRoute::Gpu;
}

namespace {

/// The image rectangle of \p texture's part \p source; \p written is the
/// buffer whose writes in the open batch must be flushed first (null:
/// none).
void drawPixelImageRect(GlContext* ctx, TextureObject& texture, const PixelSourceCoordinates& source, int32_t width,
                        int32_t height, float originX, float originY, const KernelBuffer* written) {
  GpuContextState* gpu = draw::gpuState(ctx);
  Framebuffer* framebuffer = ctx->drawFramebuffer;
  if (!gpu || !framebuffer)
    return;
  const PixelImageOnUnit unit(ctx, texture);
  const ArbProgramDrawLock programs(ctx);
  if (!draw::validateDrawCall(ctx, kTriangleStripMode))
    return;
  const PixelDrawTarget target{uint32_t(std::max(framebuffer->state.height, 0)), framebuffer->isYFlipped(ctx)};
  PixelDrawRect vertices{};
  const uint32_t frameWidth = uint32_t(std::max(framebuffer->state.width, 0));
  const float* zoom = ctx->pixelTransfer.zoom;
  const PixelImagePlacement placement{originX, originY, zoom[0], zoom[1], width, height, frameWidth};
  if (setPixelImageVertices(*ctx, target, frameWidth, placement, source, vertices))
    drawPixelsOnGpu(ctx, *gpu, vertices, written);
}

} // namespace

void setUpDrawPixelsRect(GlContext* ctx, TextureObject& texture, int32_t width, int32_t height, float originX,
                         float originY) {
  drawPixelImageRect(ctx, texture, wholeImageCoordinates(), width, height, originX, originY,
                     pixelImageBuffer(texture));
}

void setUpDrawPixelsRectFrom(GlContext* ctx, TextureObject& texture, const PixelSourceCoordinates& source,
                             int32_t width, int32_t height, float originX, float originY) {
  drawPixelImageRect(ctx, texture, source, width, height, originX, originY, nullptr);
}

void APIENTRY glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                       const GLubyte* bitmap) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (!ctx || !pixelRectanglePrologue(ctx, PixelRectangleCall::Bitmap))
    return;
  if (width < 0 || height < 0) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return;
  }
  RasterPosition& raster = ctx->raster.rasterPos;
  const float movedX = raster.windowX + xmove;
  const float movedY = raster.windowY + ymove;
  uint64_t skip = 0, extent = 0;
  BufferObject* buffer = pixelUnpackBuffer(ctx);
  const bool fits = bitmapExtent(pixelStoreFor(ctx, kPixelStoreUnpack), width, height, skip, extent);
  if (buffer) {
    const uint64_t offset = uint64_t(uintptr_t(bitmap));
    const uint64_t size = uint64_t(buffer->size);
    if (draw::mappedWithoutPersistence(buffer) || size == 0 || !fits || offset > size || extent > size - offset) {
      recordGlError(ctx, GL_INVALID_OPERATION);
      return;
    }
  }
  if (ctx->renderMode == kGlRender) {
    if ((buffer || bitmap) && uint64_t(width) * uint64_t(height) != 0 && fits)
      drawBitmap(ctx, width, height, bitmap, xorig, yorig, buffer, skip);
  } else if (ctx->renderMode == kGlFeedback) {
    writeBitmapFeedback(ctx);
  }
  raster.windowX = movedX;
  raster.windowY = movedY;
}

} // namespace qa
