// Region copies between render surfaces through the internal blit engine:
// each operand's allocation and SurfaceState, the rectangle, the shader,
// and the compression-tracking events around the draw.
#include "core/resources/SurfaceRegionBlit.h"

#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/draw/DrawGpuState.h"
#include "core/resources/AttachmentResolves.h"
#include "core/resources/InternalBlitRequest.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/Framebuffer.h"
#include "core/resources/RenderSurface.h"
#include "core/resources/RenderSurfaceAllocation.h"
#include "core/resources/RenderSurfaceStates.h"
#include "core/resources/RenderSurfaceTracking.h"
#include "core/resources/SurfaceStorage.h"
#include "core/resources/detail/ContextDevice.h"
#include "hw/DepthStencilCommands.h"
#include "hw/DepthStencilState.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"
#include "hw/SurfRes.h"
#include "hw/SurfaceLookup.h"
#include "hw/SurfaceStates.h"
#include "hw/blit/StencilCopyStates.h"
#include "hw/blit/StencilRawCopy.h"
#include "hw/blit/surface/AuxRecords.h"
#include "memory/ResourceInfoAccessors.h"

#include <iterator>

namespace qa {
namespace {

/// The state kind a tracked surface is sampled through.
constexpr uint32_t kTrackedSampledState = 1;

/// One side of a region copy as the engine takes it.
struct RegionOperand {
  KernelBuffer* buffer = nullptr;
  /// The aux surface the state names (a tracked surface's aux in use).
  KernelBuffer* auxBuffer = nullptr;
  SurfaceState state{};
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t samples = 1;
  /// The compression tracking of a surface without storage; null with one.
  SurfRes* tracking = nullptr;
  const SurfaceSubresource* subresource = nullptr;
  /// The depth-buffer and clear commands of a depth image; null otherwise.
  const DepthBufferCommand* depthCommand = nullptr;
  const ClearParamsCommand* clearCommand = nullptr;
  /// The commands of a tracked depth image, which the operand holds.
  DepthBufferCommand trackedDepth{};
  ClearParamsCommand trackedClear{};
  /// The state is a sampled one already, its level in the first-level
  /// field (the prepared state of a depth or stencil image).
  bool sampledForm = false;
};

struct FormatClassRow {
  uint32_t internalFormat;
  BlitFormatClass formatClass;
};

// Every format outside the table is averaged.
constexpr FormatClassRow kIntegerFormats[] = {
    {GL_R8I, BlitFormatClass::SignedInt},       {GL_R16I, BlitFormatClass::SignedInt},
    {GL_RG8I, BlitFormatClass::SignedInt},      {GL_RG16I, BlitFormatClass::SignedInt},
    {GL_RGB8I, BlitFormatClass::SignedInt},     {GL_RGBA8I, BlitFormatClass::SignedInt},
    {GL_RGB16I, BlitFormatClass::SignedInt},    {GL_RGBA16I, BlitFormatClass::SignedInt},
    {GL_R8UI, BlitFormatClass::UnsignedInt},    {GL_R16UI, BlitFormatClass::UnsignedInt},
    {GL_RG8UI, BlitFormatClass::UnsignedInt},   {GL_RG16UI, BlitFormatClass::UnsignedInt},
    {GL_RGB8UI, BlitFormatClass::UnsignedInt},  {GL_RGBA8UI, BlitFormatClass::UnsignedInt},
    {GL_RGB16UI, BlitFormatClass::UnsignedInt}, {GL_RGBA16UI, BlitFormatClass::UnsignedInt},
    {GL_RGB10_A2UI, BlitFormatClass::UnsignedInt}, {GL_R32I, BlitFormatClass::SignedInt32},
    {GL_RG32I, BlitFormatClass::SignedInt32},   {GL_RGB32I, BlitFormatClass::SignedInt32},
    {GL_RGBA32I, BlitFormatClass::SignedInt32}, {GL_R32UI, BlitFormatClass::UnsignedInt32},
    {GL_RG32UI, BlitFormatClass::UnsignedInt32}, {GL_RGB32UI, BlitFormatClass::UnsignedInt32},
    {GL_RGBA32UI, BlitFormatClass::UnsignedInt32},
};

KernelBuffer* bufferOf(GpuResource* resource) { return resource ? resource->kernelBuffer : nullptr; }

bool wants(const RenderSurface& surface, uint32_t event) {
  return surface.eventMask && ((*surface.eventMask >> (event - 2)) & 1u);
}

bool dumping() { return settings().OGL_surfResDumpEnable != 0; }

void switchAccessMode(const SurfaceAccessContext& access, SurfRes& tracking) {
  const uint32_t wanted = wantedAccessMode(access);
  if (tracking.accessMode != 0 && tracking.accessMode != wanted)
    tracking.switchAccessMode(access, wanted, nullptr);
}

/// \p state takes the rows, tiling and array pitch of \p resource, whose
/// memory it is made to describe.
void takeResourceRows(SurfaceState& state, const GpuResource* resource) {
  const HvqResourceInfo* info = resourceInfoOf(resource);
  if (!info)
    return;
  if (state.get(SurfaceField::SurfaceType) != kSurfaceType1D)
    state.set(SurfaceField::PitchMinusOne, uint32_t(getPitch(*info) - 1));
  state.set(SurfaceField::TileMode, getResourceTileMode(*info) & 3);
  state.set(SurfaceField::QPitch, getArrayPitch(*info) / 4);
}

/// The single-sample companion seen through the image's state: one
/// sample, 8-bit colour data in the companion's own rows and tiling.
void viewAsCompanion(SurfaceState& state, const GpuResource* companion) {
  state.set(SurfaceField::SampleCountCode, 0);
  state.set(SurfaceField::DepthStencilLayout, 0);
  state.set(SurfaceField::SamplePaletteIndex, 0);
  takeResourceRows(state, companion);
}

/// The separate stencil of a packed depth-stencil texture image seen
/// through the image's state: 8-bit stencil, its samples a slice each, in
/// the separate stencil's own rows and tiling.
void viewAsSeparateStencil(SurfaceState& state, const GpuResource* stencil) {
  state.set(SurfaceField::SurfaceFormat, kStencilCopyFormat);
  state.set(SurfaceField::DepthStencilLayout, 0);
  takeResourceRows(state, stencil);
}

/// The image of a storage-backed surface: the primary allocation through
/// its prepared state, or the single-sampled second allocation. The
/// stencil of a packed depth-stencil texture image whose draws render into
/// a separate stencil is that separate stencil: copies read and write the
/// stencil where draws and stencil tests find it. A copy writes the depth
/// of an image whose depth buffer lies over a depth copy into that copy,
/// as draws do.
bool describeStorageOperand(RenderSurface& surface, RenderSurfaceFields& fields, uint32_t kind, bool destination,
                            RegionOperand& out) {
  const SurfaceStorage& storage = *surface.storage;
  GpuResource* resource = fields.storage->deviceResource;
  GpuResource* separateStencil = kind == kSurfaceImageMain ? fields.storage->stencilAllocation : nullptr;
  if (separateStencil)
    resource = separateStencil;
  else if (kind == kSurfaceImageAlternate)
    resource = storage.getState() ? storage.getState()->copyResource : nullptr;
  else if (kind != kSurfaceImageMain)
    return false;
  out.buffer = bufferOf(resource);
  out.state = fields.storage->preparedStates[0];
  const PixelFormatDescriptor* format = storage.format ? storage.format : surface.format;
  out.sampledForm = fields.storage->isDepth || (format && format->stencilBits != 0 && format->depthBits == 0);
  if (fields.storage->isDepth) {
    out.depthCommand = &fields.storage->preparedDepth;
    out.clearCommand = &fields.storage->preparedClear;
  }
  out.width = uint32_t(surface.width);
  out.height = uint32_t(surface.height);
  out.samples = storage.samples ? storage.samples : 1;
  if (kind == kSurfaceImageAlternate) {
    viewAsCompanion(out.state, resource);
    out.samples = 1;
  }
  if (separateStencil) {
    viewAsSeparateStencil(out.state, separateStencil);
    out.depthCommand = nullptr;
    out.clearCommand = nullptr;
  }
  if (destination && kind == kSurfaceImageMain && fields.storage->isDepth && fields.storage->depthAllocation) {
    const DepthStencilAllocations overCopy = depthStencilAllocationsOf(&fields, nullptr);
    out.buffer = overCopy.depth;
    out.depthCommand = overCopy.depthImage;
  }
  return out.buffer != nullptr;
}

/// The main image of a surface whose compression tracking holds it.
bool describeTrackedOperand(RenderSurface& surface, RenderSurfaceFields& fields, const SurfaceAccessContext& access,
                            bool destination, RegionOperand& out) {
  SurfRes& tracking = *fields.surfRes;
  out.tracking = &tracking;
  out.buffer = bufferOf(tracking.binding.allocation());
  // A texture image of a colour tracking is one level of it: read, as
  // written, through the state naming its level, with that level's size.
  SurfaceSubresource part;
  const SurfaceSubresource* level = trackedColourPartOf(surface, part);
  const bool built = destination || level ? buildTrackedRenderTargetState(&surface, access, out.state)
                                          : getRenderbufferSurfaceByKind(access, fields, kTrackedSampledState, nullptr,
                                                                         out.state) != 0;
  // A sampled state describes the plane from its base level, in the
  // sampled form (its first level in the first-level field): the copy
  // reads the attached level alone, at that level's size.
  out.sampledForm = !destination && !level;
  const SurfaceSubresource* sized = level;
  if (out.sampledForm && fields.subresource && fields.subresource->level > 0) {
    sized = fields.subresource;
    out.state.set(SurfaceField::MinLod, uint32_t(sized->level));
  }
  if (out.state.hasAuxMode()) out.auxBuffer = bufferOf(tracking.auxInUse());
  out.width = out.state.widthMinusOne() + 1;
  out.height = out.state.get(SurfaceField::HeightMinusOne) + 1;
  if (sized && uint32_t(sized->level) < kSurfResMaxLevels) {
    out.width = tracking.binding.levelSize[sized->level].width;
    out.height = tracking.binding.levelSize[sized->level].height;
  }
  out.samples = tracking.samples ? tracking.samples : 1;
  // A depth plane written by a copy is bound as the depth buffer, as a
  // draw into it binds it.
  if (destination && followsDepthPlane(&surface) &&
      getRenderSurfaceDepthCommands(fields, 0, out.trackedDepth, out.trackedClear)) {
    out.depthCommand = &out.trackedDepth;
    out.clearCommand = &out.trackedClear;
  }
  return built && out.buffer;
}

/// A surface's state names its mip level as a render target does, in the
/// level field; a sampled source reads that level as the first level of a
/// one-level view instead, or it would sample the chain from level 0. A
/// state in sampled form names its level as the first already.
void viewLevelForSampling(RegionOperand& operand) {
  SurfaceState& state = operand.state;
  if (!operand.sampledForm)
    state.set(SurfaceField::MinLod, state.get(SurfaceField::MipCountOrLod));
  state.set(SurfaceField::MipCountOrLod, 0);
}

bool describeOperandOnce(GpuContextState& gpu, const SurfaceAccessContext& access, RenderSurface* surface,
                         uint32_t kind, bool destination, RegionOperand& out) {
  if (!surface)
    return false;
  bool rebuilt = false;
  RenderSurfaceFields* fields = publishSurfaceFields(surface, gpu.indirectState, rebuilt);
  if (!fields)
    return false;
  out.subresource = fields->subresource;
  if (surface->storage && fields->storage)
    return describeStorageOperand(*surface, *fields, kind, destination, out);
  if (fields->surfRes && kind == kSurfaceImageMain)
    return describeTrackedOperand(*surface, *fields, access, destination, out);
  return false;
}

bool describeOperand(GpuContextState& gpu, const SurfaceAccessContext& access, RenderSurface* surface,
                     uint32_t kind, bool destination, RegionOperand& out) {
  if (!describeOperandOnce(gpu, access, surface, kind, destination, out))
    return false;
  if (!destination)
    viewLevelForSampling(out);
  return true;
}

/// The hardware format stencil images are copied as: 8-bit unsigned
/// integers, read and written as colour.
constexpr uint32_t kStencilAsColorFormat = 323;
/// The colour target of a depth copy, which writes through the depth
/// buffer only.
constexpr uint32_t kNoRenderFormat = 510;

bool isDepthImage(const RenderSurface& surface) {
  if (followsDepthPlane(&surface))
    return true;
  const SurfaceStorage* storage = surface.storage;
  const PixelFormatDescriptor* format = storage && storage->format ? storage->format : surface.format;
  return format && format->baseInternalFormat == GL_DEPTH_COMPONENT;
}

/// A stencil copy views both images as 8-bit integer colour; a depth copy
/// into a depth image draws no colour.
void viewOperandsForOp(BlitRegionOp op, uint32_t shaderId, RegionOperand& from, RegionOperand& to) {
  if (op == BlitRegionOp::Stencil || op == BlitRegionOp::StencilCompanion) {
    from.state.set(SurfaceField::SurfaceFormat, kStencilAsColorFormat);
    to.state.set(SurfaceField::SurfaceFormat, kStencilAsColorFormat);
  }
  if (isDepthBlitShader(shaderId)) {
    to.state.set(SurfaceField::SurfaceType, kSurfaceTypeNull);
    to.state.set(SurfaceField::SurfaceFormat, kNoRenderFormat);
  }
}

/// A texture image written by a copy is listed (once) for its texture to
/// resolve before it is sampled.
void queueTextureSync(RenderSurface* surface) {
  if (surface && surface->storage && surface->storage->isTextureImage())
    noteSurfaceRendered(surface);
}

/// After a depth copy: the destination, and the stencil of a packed
/// depth-stencil destination, which shares its texels.
void queueDepthDestinationSync(RenderSurface* dst) {
  if (!dst || !dst->storage)
    return;
  queueTextureSync(dst);
  const PixelFormatDescriptor* format = dst->storage->getPixelFormat();
  if (format && format->baseInternalFormat == GL_DEPTH_STENCIL)
    queueTextureSync(dst->storage->getStencilSurface());
}

/// Whether the stencil of \p surface, a packed depth-stencil texture
/// image, is drawn into its texture's separate stencil.
bool rendersIntoSeparateStencil(const RenderSurface& surface) {
  const TextureAttachment* link = surface.textureLink;
  const TextureObject* texture = link ? link->texture : nullptr;
  return surface.storage && texture && texture->storage && texture->storage->separateStencil;
}

/// The FormatId of 8-bit stencil images, which are read through their
/// companion whatever their sample count.
constexpr int16_t kStencilIndex8FormatId = 436;

/// Whether the stencil copies reach \p surface through its single-sample
/// companion: a multisampled image other than the window's multisample
/// colour buffer, or an 8-bit stencil image.
bool readsThroughCompanion(const RenderSurface& surface) {
  const SurfaceStorage& storage = *surface.storage;
  const SurfaceStorageState* state = storage.getState();
  if (!state)
    return false;
  const PixelFormatDescriptor* format = storage.getPixelFormat();
  const bool multisampled = storage.samples > 1 && storage.kind != kStorageWindowMultisampleColor;
  return state->samplesConfigured || multisampled || (format && format->formatId == kStencilIndex8FormatId);
}

/// A stencil copy that keeps its rectangle into a multisampled image goes
/// through single-sample companions: each side's companion is made when
/// missing and brought up to date from its image, the rectangle is drawn
/// into the destination's companion (from the source's image when the
/// platform samples stencil or the source has no companion, such as a
/// window's single-sampled stencil buffer, else from its companion), and
/// the companion is written back into the destination's samples.
bool blitStencilThroughCompanions(GlContext* ctx, const BlitRegionEdges& edges, GLenum filter,
                                  const BlitRect* scissor, RenderSurface* src, RenderSurface* dst) {
  for (RenderSurface* surface : {src, dst}) {
    if (!surface->storage || !readsThroughCompanion(*surface))
      continue;
    if (allocateSingleSampleCompanion(ctx->kernelDevice, surface))
      surface->storage->syncCopyForSampling(ctx);
  }
  runStorageSyncHooks(ctx, src, dst);
  const bool sourceCompanion = src->storage && readsThroughCompanion(*src);
  const bool native = canSampleStencilNatively(surfaceAccessContext(ctx));
  const bool written = blitSurfaceRegion(ctx, src, native || !sourceCompanion ? kSurfaceImageMain
                                                                              : kSurfaceImageAlternate,
                                         dst, kSurfaceImageAlternate, edges, BlitRegionOp::StencilCompanion, filter,
                                         scissor);
  if (dst->storage) {
    dst->storage->syncCopyForRendering(ctx);
    queueTextureSync(dst);
    dst->storage->syncForRendering(ctx);
    ctx->flags |= kDepthStencilPrepareDirty;
  }
  return written;
}

/// The SurfaceState types of the resource types (1D, 2D, 3D, cube, shaped
/// buffer, buffer); any other is a null surface.
constexpr uint32_t kSurfaceTypeOfResource[] = {kSurfaceTypeNull, kSurfaceType1D, kSurfaceType2D,
                                               kSurfaceType3D,  kSurfaceTypeCube, kSurfaceTypeNull,
                                               kSurfaceTypeBuffer};

uint32_t surfaceTypeOf(const RenderSurface& surface, const HvqResourceInfo* info) {
  if (!surface.storage || !surface.storage->isTextureImage())
    return kSurfaceType2D;
  const int32_t type = info ? int32_t(getResourceType(*info)) : 0;
  return type > 0 && size_t(type) < std::size(kSurfaceTypeOfResource) ? kSurfaceTypeOfResource[type]
                                                                      : kSurfaceTypeNull;
}

int32_t sourceTarget(const RenderSurface& surface) {
  const TextureAttachment* link = surface.textureLink;
  return link && link->texture ? int32_t(link->texture->targetIndex) : kBlitNoTextureTarget;
}

/// A 3D source is read at the centre of its slice, or, by a shader that
/// fetches texels, at the slice itself.
void adjustForSourceTarget(const RenderSurface& src, const RegionOperand& from, bool fetched,
                           BlitTransform& vertices) {
  const TextureAttachment* link = src.textureLink;
  if (sourceTarget(src) != int32_t(TextureTarget3D) || !from.subresource)
    return;
  const uint32_t slice = uint32_t(link->layer > 0 ? link->layer : 0);
  if (!fetched) {
    setBlitRegionSlice(vertices, slice, from.subresource->depth);
    return;
  }
  for (BlitVertex& v : vertices.vertices)
    v.srcZ = float(slice);
}

/// Before the draw: a tracked source is told how it is read; a tracked
/// destination becomes a render target.
void prepareTrackedOperands(GlContext* ctx, const SurfaceAccessContext& access, RenderSurface& src,
                            const RegionOperand& from, RenderSurface& dst, const RegionOperand& to) {
  if (from.tracking)
    syncAuxSurfaceState(&src, ctx);
  if (to.tracking) {
    switchAccessMode(access, *to.tracking);
    if (wants(dst, kSurfResBindRenderTarget))
      to.tracking->notifyBindRenderTarget(&access, to.subresource);
  }
}

/// After a written draw: a tracked destination was rendered. Without a
/// storage on either side the event is sent unasked; beside a storage only
/// when the machine wants it.
void noteTrackedDestinationRendered(const SurfaceAccessContext& access, const RenderSurface& dst,
                                    const RegionOperand& from, const RegionOperand& to) {
  if (!to.tracking)
    return;
  if (from.tracking || wants(dst, kSurfResRender) || dumping())
    to.tracking->notifyRender(&access, to.subresource, 0);
}

/// The tile mode of the raw stencil views.
constexpr uint32_t kRawStencilTileMode = 3;

/// An operand's state turned into its raw stencil view of \p width bytes
/// across and \p height rows: four stencil bytes per texel, single-sampled.
void viewAsRawStencil(SurfaceState& state, uint32_t width, uint32_t height) {
  state.set(SurfaceField::SurfaceFormat, kStencilRawTexelFormat);
  state.set(SurfaceField::WidthMinusOne, width / 4 - 1);
  state.set(SurfaceField::HeightMinusOne, height - 1);
  state.set(SurfaceField::TileMode, kRawStencilTileMode);
  state.set(SurfaceField::DepthStencilLayout, 0);
  state.set(SurfaceField::SampleCountCode, 0);
  state.set(SurfaceField::SamplePaletteIndex, 0);
}

StencilRawImage rawImageOf(const RegionOperand& operand) {
  return {operand.samples, operand.width, operand.height, operand.width};
}

/// Both operands of a blit on the context's hardware half, with the access
/// context their tracked surfaces are reached through; false when the
/// context has none or either side cannot be described.
bool describeOperandPair(GlContext* ctx, RenderSurface* src, uint32_t srcKind, RenderSurface* dst, uint32_t dstKind,
                         SurfaceAccessContext& access, RegionOperand& from, RegionOperand& to) {
  GpuContextState* gpu = ctx ? draw::gpuState(ctx) : nullptr;
  if (!gpu)
    return false;
  // The encoders of tracked surfaces' states read the context's
  // workaround table.
  access = surfaceAccessContext(ctx);
  access.indirectState = &gpu->indirectState;
  return describeOperand(*gpu, access, src, srcKind, false, from) &&
         describeOperand(*gpu, access, dst, dstKind, true, to);
}

/// Both operands of a copy, their trackings told of it first. What a
/// tracking does with the notice (draw a recorded clear, fast-clear or
/// resolve the image) changes the aux state and clear colour a tracked
/// operand's state carries, so tracked operands are described again
/// after it; a state built before would copy the texels as they were.
bool describePreparedOperandPair(GlContext* ctx, RenderSurface* src, uint32_t srcKind, RenderSurface* dst,
                                 uint32_t dstKind, SurfaceAccessContext& access, RegionOperand& from,
                                 RegionOperand& to) {
  if (!describeOperandPair(ctx, src, srcKind, dst, dstKind, access, from, to))
    return false;
  if (!from.tracking && !to.tracking)
    return true;
  prepareTrackedOperands(ctx, access, *src, from, *dst, to);
  from = RegionOperand{};
  to = RegionOperand{};
  return describeOperandPair(ctx, src, srcKind, dst, dstKind, access, from, to);
}

} // namespace

uint32_t renderSurfaceInternalFormat(const RenderSurface* surface) {
  if (!surface)
    return 0;
  if (surface->storage && surface->storage->internalFormat)
    return surface->storage->internalFormat;
  return surface->internalFormat;
}

BlitFormatClass blitFormatClassOf(uint32_t internalFormat) {
  for (const FormatClassRow& row : kIntegerFormats)
    if (row.internalFormat == internalFormat)
      return row.formatClass;
  return BlitFormatClass::Averaged;
}

bool blitSurfaceRegion(GlContext* ctx, RenderSurface* src, uint32_t srcKind, RenderSurface* dst, uint32_t dstKind,
                       const BlitRegionEdges& edges, BlitRegionOp op, GLenum filter, const BlitRect* scissor) {
  SurfaceAccessContext access{};
  RegionOperand from, to;
  if (!describePreparedOperandPair(ctx, src, srcKind, dst, dstKind, access, from, to))
    return false;
  BlitTransform vertices{};
  if (!clipBlitRegion(edges, from.width, from.height, vertices))
    return true;
  const BlitRegionShaderInputs inputs{from.samples,
                                      to.samples,
                                      op,
                                      sourceTarget(*src),
                                      isDepthImage(*dst),
                                      blitFormatClassOf(renderSurfaceInternalFormat(src)),
                                      false,
                                      blitFormatClassOf(renderSurfaceInternalFormat(dst))};
  const uint32_t shaderId = chooseRegionBlitShader(inputs);
  const bool fetched = regionShaderFetchesTexels(shaderId);
  adjustForSourceTarget(*src, from, fetched, vertices);
  if (fetched)
    scaleBlitRegionToTexels(vertices, from.width, from.height);
  // The source's view starts at the level it copies.
  if (regionShaderFetchesALevel(shaderId))
    for (BlitVertex& v : vertices.vertices)
      v.srcW = 0.0f;
  viewOperandsForOp(op, shaderId, from, to);
  const bool written = executeInternalBlitSimple(
      ctx, nullptr, from.buffer, from.auxBuffer, &from.state, to.buffer, to.auxBuffer, &to.state, to.depthCommand,
      to.clearCommand, vertices, false, false, false, false, filter, scissor, shaderId, nullptr, 0,
      src->windowSystem != 0, dst->windowSystem != 0, nullptr);
  if (written)
    noteTrackedDestinationRendered(access, *dst, from, to);
  return written;
}

bool blitDepthStencilRegion(GlContext* ctx, const BlitRegionEdges& edges, GLenum filter, const BlitRect* scissor,
                            RenderSurface* depthSrc, RenderSurface* depthDst, RenderSurface* stencilSrc,
                            RenderSurface* stencilDst) {
  if (depthSrc) {
    // The blit samples and writes the depth images themselves: a fast
    // clear pending in either one's HiZ buffer is stored into it first.
    resolvePendingDepthClear(ctx, depthSrc);
    resolvePendingDepthClear(ctx, depthDst);
    // A source sampled through its HiZ buffer reads the depth as it is;
    // otherwise what is pending on either image is brought in first.
    const bool throughHiz = canSampleDepthThroughHiz(ctx, depthSrc);
    if (!throughHiz)
      runStorageSyncHooks(ctx, depthSrc, depthDst);
    const bool written = blitSurfaceRegion(ctx, depthSrc, kSurfaceImageMain, depthDst, kSurfaceImageMain, edges,
                                           throughHiz ? BlitRegionOp::HizDepth : BlitRegionOp::Depth, filter, scissor);
    queueDepthDestinationSync(depthDst);
    return written;
  }
  if (!stencilSrc)
    return true;
  // A multisampled texture image whose draws render its stencil into a
  // separate stencil takes the blit there, sample by sample, as a draw
  // would write it.
  const bool multisampledTarget = stencilDst && stencilDst->storage && stencilDst->storage->samples > 1 &&
                                  !rendersIntoSeparateStencil(*stencilDst);
  if (multisampledTarget) {
    // One window-system side or a scissor needs the rectangle kept, which
    // only a copy through single-sample companions can do.
    const bool oneWindowSide = (stencilSrc->windowSystem != 0) != (stencilDst->windowSystem != 0);
    if (oneWindowSide || scissor)
      return blitStencilThroughCompanions(ctx, edges, filter, scissor, stencilSrc, stencilDst);
    const bool written = copyStencilSurfaceRaw(ctx, stencilSrc, stencilDst);
    queueTextureSync(stencilDst);
    return written;
  }
  const bool written = blitSurfaceRegion(ctx, stencilSrc, kSurfaceImageMain, stencilDst, kSurfaceImageMain, edges,
                                         BlitRegionOp::Stencil, filter, scissor);
  queueTextureSync(stencilDst);
  return written;
}

void runStorageSyncHooks(GlContext* ctx, RenderSurface* src, RenderSurface* dst) {
  const bool forced = settings().OGL_forceResolve != 0;
  for (RenderSurface* surface : {dst, src != dst ? src : nullptr})
    if (surface && surface->storage && (forced || surface->inResolveList))
      surface->storage->syncForSampling(ctx);
}

bool canSampleDepthThroughHiz(GlContext* ctx, RenderSurface* surface) {
  constexpr int32_t kFamilyWithoutHizSampling = PRODUCT_HESTORA;
  if (!ctx || !surface || !surface->storage)
    return false;
  const SurfaceStorage& storage = *surface->storage;
  const PixelFormatDescriptor* format = storage.getPixelFormat();
  GpuResource* primary = storage.getDeviceResource();
  const HvqResourceInfo* info = resourceInfoOf(primary);
  if (!format || format->baseInternalFormat != GL_DEPTH_COMPONENT || !info || storage.samples > 1 ||
      detail::contextProductFamily(*ctx) == kFamilyWithoutHizSampling)
    return false;
  if (!hizSamplingSizeAllowed(format->surfaceFormat, getAllocationSize(*info)))
    return false;
  const uint32_t type = surfaceTypeOf(*surface, info);
  return type != kSurfaceType1D && type != kSurfaceType3D;
}

/// A stencil-only texture image as its copies read and write it: the
/// image from \p firstLayer, or its single-sampled second allocation laid
/// out like it.
bool describeStencilTextureOperand(GpuContextState& gpu, RenderSurface& surface, uint32_t kind, int32_t firstLayer,
                                   RegionOperand& out) {
  GpuResource* image = nullptr;
  if (!describeStencilTextureImage(&surface, gpu.indirectState, firstLayer, out.state, &image))
    return false;
  GpuResource* resource = image;
  if (kind == kSurfaceImageAlternate) {
    resource = surface.storage->getState() ? surface.storage->getState()->copyResource : nullptr;
    viewAsCompanion(out.state, resource);
  } else if (kind != kSurfaceImageMain) {
    return false;
  }
  out.buffer = bufferOf(resource);
  out.width = uint32_t(surface.width);
  out.height = uint32_t(surface.height);
  out.samples = kind == kSurfaceImageMain && surface.storage->samples ? surface.storage->samples : 1;
  viewLevelForSampling(out);
  return out.buffer != nullptr;
}

bool describeStorageImage(GlContext* ctx, RenderSurface* surface, uint32_t kind, SurfaceImageView& out,
                          int32_t firstLayer) {
  GpuContextState* gpu = ctx ? draw::gpuState(ctx) : nullptr;
  if (!gpu || !surface || !surface->storage)
    return false;
  const SurfaceAccessContext access = surfaceAccessContext(ctx);
  RegionOperand operand;
  const PixelFormatDescriptor* format = surface->storage->getPixelFormat();
  const bool stencilTexture =
      surface->storage->isTextureImage() && format && format->stencilBits != 0 && format->depthBits == 0;
  if (stencilTexture ? !describeStencilTextureOperand(*gpu, *surface, kind, firstLayer, operand)
                     : !describeOperand(*gpu, access, surface, kind, false, operand))
    return false;
  out.buffer = operand.buffer;
  out.state = operand.state;
  out.width = operand.width;
  out.height = operand.height;
  out.samples = kind == kSurfaceImageAlternate ? 1 : operand.samples;
  return true;
}

bool describeSampledSurfaceImage(GlContext* ctx, RenderSurface* surface, SurfaceImageView& out) {
  GpuContextState* gpu = ctx ? draw::gpuState(ctx) : nullptr;
  RegionOperand operand;
  if (!gpu || !surface || !describeOperand(*gpu, surfaceAccessContext(ctx), surface, kSurfaceImageMain, false, operand))
    return false;
  out.buffer = operand.buffer;
  out.auxBuffer = operand.auxBuffer;
  out.state = operand.state;
  out.width = operand.width;
  out.height = operand.height;
  out.samples = operand.samples;
  return true;
}

bool copyStencilSurfaceRaw(GlContext* ctx, RenderSurface* src, RenderSurface* dst) {
  SurfaceAccessContext access{};
  RegionOperand from, to;
  if (!describePreparedOperandPair(ctx, src, kSurfaceImageMain, dst, kSurfaceImageMain, access, from, to))
    return false;
  StencilRawCopyPlan plan{};
  if (!planStencilRawCopy(rawImageOf(from), rawImageOf(to), plan))
    return false;
  viewAsRawStencil(from.state, plan.srcWidth, plan.srcHeight);
  viewAsRawStencil(to.state, plan.dstWidth, plan.dstHeight);
  const bool written = executeInternalBlitSimple(
      ctx, nullptr, from.buffer, from.auxBuffer, &from.state, to.buffer, to.auxBuffer, &to.state, nullptr, nullptr,
      stencilRawCopyVertices(plan), false, false, false, false, GL_NEAREST, nullptr, plan.shaderId, nullptr, 0,
      src->windowSystem != 0, dst->windowSystem != 0, nullptr);
  if (written)
    noteTrackedDestinationRendered(access, *dst, from, to);
  return written;
}

} // namespace qa
