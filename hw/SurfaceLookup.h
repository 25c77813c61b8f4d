//===- hw/SurfaceLookup.h - Surface lookup and access preparation ---------===//
//
// Before an internal operation or a binding reads or writes a surface, the
// surface's SurfRes is told what kind of access follows (so that it can
// resolve, keep or drop compressed data), and the caller gets the GPU
// allocations and the hardware description of the right part of the
// surface: a SurfaceState and, for depth targets, the depth commands. The
// two owners are render surfaces (renderbuffers and framebuffer
// attachments) and textures (their current plane).
//
// Renderbuffer preparations send their event only when the SurfRes machine
// wants it; texture preparations always send theirs. Results are 0 when
// nothing was produced; outputs are then left as they were.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "hw/SurfRes.h"
#include "hw/SurfaceStates.h"

#include <cstdint>

namespace qa {

class GpuResource;

/// Allocation kinds of the renderbuffer preparations: 1 main (with the
/// primary resource), 2 secondary, 4 alternate, 5 the storage's extra one.
enum AllocationKind : uint32_t {
  kAllocationMain = 1,
  kAllocationSecondary = 2,
  kAllocationAlternate = 4,
  kAllocationExtra = 5,
};

/// Texture surface kinds: 3 sample, 4 render, 5 render into the alternate
/// resource, 6 sample the alternate resource.
enum TextureSurfaceKind : uint32_t {
  kTextureSample = 3,
  kTextureRender = 4,
  kTextureRenderAlternate = 5,
  kTextureSampleAlternate = 6,
};

/// The state of surface kind 0-9 of \p surface (see the kind table of
/// buildSurfaceState; a storage-backed surface copies its prepared
/// states). Kinds 0 and 1 without a view are cached per kind while bit 1 of
/// OGL_surfResHwStateCacheEnableMask is set. Non-zero when produced.
uint32_t getRenderbufferSurfaceByKind(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface, uint32_t kind,
                                      const SurfaceViewParams* view, SurfaceState& out);

/// The allocation of \p allocationKind; kind 1 also gives the primary
/// resource. False when there is none.
bool getAttachmentBufferByKind(const RenderSurfaceFields& surface, uint32_t allocationKind, GpuResource*& allocation,
                               GpuResource*& primary);
/// As getAttachmentBufferByKind; kind 1 also clears \p extra.
bool getAttachmentBufferByKindForBlit(const RenderSurfaceFields& surface, uint32_t allocationKind,
                                      GpuResource*& allocation, GpuResource*& extra, GpuResource*& primary);

/// The allocation and aux allocation of texture surface kind 3-6: 1 when
/// found.
uint32_t getTextureSurfaceByKind(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture, uint32_t kind,
                                 GpuResource*& allocation, GpuResource*& auxAllocation);

/// The ignore-aux choice of a sampling view by the SurfRes's aux-usage
/// kind (a view that already ignores aux keeps doing so).
void applySamplingPolicy(const SurfaceAccessContext& ctx, SurfRes& surfRes, SurfaceViewParams& view);

/// Whether \p surfRes is sampled through its aux surface; the answer of
/// the SurfRes is cached in it.
bool decideSampleWithAux(const SurfaceAccessContext& ctx, SurfRes& surfRes);

/// The states of binding type 3-6 of a texture's current plane: 1 when
/// built, 0 for an external-image texture, a plane without SurfRes or
/// another type. \p depthBuilt tells whether \p depth and \p clear were
/// filled.
uint32_t buildTextureTargetStates(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                  uint32_t bindingType, const SurfaceSubresource* sub, const SurfaceViewParams* view,
                                  SurfaceState& out, uint8_t& depthBuilt, DepthBufferCommand& depth,
                                  ClearParamsCommand& clear);
/// buildTextureTargetStates without the depth commands.
uint32_t buildTextureBlitSurfaceState(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                      uint32_t bindingType, const SurfaceSubresource* sub,
                                      const SurfaceViewParams* view, SurfaceState& out);

// Renderbuffer preparations: access-mode switch, event, allocation, state.

uint32_t prepareRenderbufferForSampling(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface,
                                        uint32_t allocationKind, const SurfaceViewParams* view, SurfaceState& out,
                                        GpuResource*& allocation, GpuResource*& primary);
uint32_t prepareRenderbufferForAccessKind(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface,
                                          uint32_t allocationKind, const SurfaceViewParams* view, SurfaceState& out,
                                          GpuResource*& allocation, GpuResource*& primary);
uint32_t prepareRenderbufferForBlitWrite(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface,
                                         const SurfaceViewParams* view, SurfaceState& out, GpuResource*& allocation,
                                         GpuResource*& primary);
uint32_t prepareRenderbufferForBlitWriteWithDepth(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface,
                                                  const SurfaceViewParams* view, SurfaceState& out,
                                                  uint8_t& depthBuilt, DepthBufferCommand& depth,
                                                  ClearParamsCommand& clear, GpuResource*& allocation,
                                                  GpuResource*& primary);
uint32_t prepareRenderbufferForRead(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface,
                                    uint32_t allocationKind, const SurfaceViewParams* view, uint32_t readArgument,
                                    SurfaceState& out, GpuResource*& allocation, GpuResource*& primary);
/// Event 4 when wanted or while OGL_surfResDumpEnable is set.
void markRenderbufferRendered(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface);
/// Event 8 when wanted or while OGL_surfResDumpEnable is set: the event's
/// result, else 0 (also for a surface without SurfRes).
uint32_t markRenderbufferOverwritten(const SurfaceAccessContext& ctx, RenderSurfaceFields& surface);

// Texture preparations: event (always), allocations, states. 0 for a
// texture whose current plane has no SurfRes or that is an external image.

uint32_t prepareTextureForSamplingAndBuildSurface(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                                  const SurfaceSubresource* sub, const SurfaceViewParams* view,
                                                  SurfaceState& out, GpuResource*& allocation,
                                                  GpuResource*& auxAllocation);
uint32_t prepareTextureForReadWriteAndBuildSurface(const SurfaceAccessContext& ctx,
                                                   const TextureSurfaceFields& texture, const SurfaceSubresource* sub,
                                                   const SurfaceViewParams* view, SurfaceState& out,
                                                   GpuResource*& allocation, GpuResource*& auxAllocation);
uint32_t prepareTextureForBlitWriteAndBuildStates(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                                  const SurfaceSubresource* sub, const SurfaceViewParams* view,
                                                  SurfaceState& out, uint8_t& depthBuilt, DepthBufferCommand& depth,
                                                  ClearParamsCommand& clear, GpuResource*& allocation,
                                                  GpuResource*& auxAllocation);
uint32_t prepareTextureForBlitWriteAndBuildSurface(const SurfaceAccessContext& ctx,
                                                   const TextureSurfaceFields& texture, const SurfaceSubresource* sub,
                                                   const SurfaceViewParams* view, SurfaceState& out,
                                                   GpuResource*& allocation, GpuResource*& auxAllocation);
uint32_t prepareTextureForReadAndBuildSurface(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                              const SurfaceSubresource* sub, const SurfaceViewParams* view,
                                              uint32_t readArgument, SurfaceState& out, GpuResource*& allocation,
                                              GpuResource*& auxAllocation);
/// Events 4 (argument 0) and 8: the event's result, 0 without SurfRes.
uint32_t markTextureRendered(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                             const SurfaceSubresource* sub);
uint32_t markTextureOverwritten(const SurfaceAccessContext& ctx, const TextureSurfaceFields& texture,
                                const SurfaceSubresource* sub);

} // namespace qa
