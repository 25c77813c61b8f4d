//===- hw/DepthStencilCommands.cpp - Depth, stencil and clear commands ----===//
#include "hw/DepthStencilCommands.h"

#include "hw/CommandTemplates.h"
#include "hw/SurfaceOperations.h"
#include "hw/SurfaceStates.h"
#include "memory/ResourceInfoAccessors.h"

#include <cstring>

namespace qa {
namespace {

using D = DepthField;

// Every builder starts here, so nothing from the caller's earlier contents survives. The copy
// takes N dwords, so the template must be at least that long.
template <uint32_t N> void copyTemplate(TemplateId id, DepthPathCommand<N>& out) {
  std::memcpy(out.dwords, commandTemplate(id), sizeof(out.dwords));
}

// A cube is described as a 2D array whose elements are its faces, which is how
// setDepthBufferLodAndLayers counts them.
uint32_t depthSurfaceType(const AuxSurfaceDesc& desc) {
  return desc.surfaceType == int32_t(kSurfaceTypeCube) ? kSurfaceType2D : uint32_t(desc.surfaceType);
}

// Both fields hold the size minus one: a width of 1024 is stored as 1023.
void setDepthSize(const HvqResourceInfo& info, DepthBufferCommand& out) {
  out.set(D::DepthWidthMinusOne, uint32_t(getBaseWidth(info) - 1));
  out.set(D::DepthHeightMinusOne, getBaseHeight(info) - 1);
}

/// The prepared command of a storage with the separate stencil
/// allocation's pitch.
uint32_t storageStencilCommands(const SurfaceStorageFields& storage, DepthBufferCommand& depth,
                                ClearParamsCommand& clear) {
  // The lookup comes before any write, so a storage without a stencil allocation returns 0 with
  // both outputs untouched.
  const HvqResourceInfo* stencil = resourceInfoOf(storage.stencilAllocation);
  if (!stencil)
    return 0;
  depth = storage.preparedDepth;
  // The field holds the pitch minus one, as every pitch field does.
  depth.set(D::DepthPitchMinusOne, uint32_t(getPitch(*stencil) - 1));
  // The clear command stays the plain template here; the storage's prepared depth clear is used
  // for kinds 0 and 2 only.
  copyTemplate(TemplateId::ClearParamsCommand, clear);
  return 1;
}

uint32_t storageDepthCommands(const SurfaceStorageFields& storage, uint32_t kind, DepthBufferCommand& depth,
                              ClearParamsCommand& clear) {
  switch (kind) {
  case 0:
  case 2:
    depth = storage.preparedDepth;
    clear = storage.preparedClear;
    return 1;
  case 3:
  case 4:
    return storageStencilCommands(storage, depth, clear);
  // Kind 1 also ends here: a storage has no commands for it.
  default:
    return 0;
  }
}

} // namespace

void buildDepthBufferCommand(uint32_t kind, const AuxSurfaceDesc& desc, const SurfaceSubresource* sub,
                             DepthBufferCommand& out) {
  // The template is copied before the checks, so an early return still leaves a complete command
  // in the output.
  copyTemplate(TemplateId::DepthBufferCommand, out);
  const HvqResourceInfo* info = resourceInfoOf(desc.mainResource);
  if (!info || kind < kDepthBindingDepth || kind > kDepthBindingDepthStencil)
    return;
  out.set(D::DepthSurfaceType, depthSurfaceType(desc));
  out.dwords[2] = 0;
  out.dwords[3] = 0;
  setDepthSize(*info, out);
  // With stencil only, the format, pitch, hierarchical-depth and array-pitch fields keep their
  // template values.
  if (kind == kDepthBindingStencil) {
    out.set(D::StencilWriteEnable, 1);
  } else {
    out.set(D::DepthFormatCode, depthBufferFormatCode(desc.format ? desc.format->formatId : kNoLayoutFormatId));
    out.set(D::DepthPitchMinusOne, uint32_t(getPitch(*info) - 1));
    out.set(D::HierarchicalDepthEnable, desc.auxAllocation != nullptr);
    out.set(D::DepthWriteEnable, 1);
    if (kind == kDepthBindingDepthStencil)
      out.set(D::StencilWriteEnable, 1);
    // The field counts in units of four: an array pitch of 64 is stored as 16.
    out.set(D::DepthArrayPitch, getArrayPitch(*info) / 4);
  }
  setDepthBufferLodAndLayers(desc, sub, out);
}

void setDepthBufferLodAndLayers(const AuxSurfaceDesc& desc, const SurfaceSubresource* sub, DepthBufferCommand& out) {
  if (!sub) {
    out.set(D::DepthLevel, 0);
    out.set(D::DepthMinArrayElement, 0);
    out.set(D::DepthDepthMinusOne, 0);
    out.set(D::DepthViewExtent, 0);
    return;
  }
  // Array elements are faces. With 6 faces per layer, layer 0, face 2 and a depth of 1, first is 2
  // and the extent is 6 - 2 - 1 = 3, so elements 2 to 5 are viewed. The extent is a count minus
  // one, kept to 11 bits.
  const uint32_t first = uint32_t(sub->layer) * desc.facesPerLayer + uint32_t(sub->face);
  const uint32_t extent = (uint32_t(sub->depth) * desc.facesPerLayer - first - 1) & 2047;
  out.set(D::DepthLevel, uint32_t(sub->level) & 15);
  out.set(D::DepthMinArrayElement, first);
  out.set(D::DepthDepthMinusOne, extent);
  out.set(D::DepthViewExtent, extent);
}

void buildStencilBufferCommand(uint32_t kind, const AuxSurfaceDesc& desc, StencilBufferCommand& out) {
  copyTemplate(TemplateId::StencilBufferCommand, out);
  const HvqResourceInfo* info = resourceInfoOf(desc.mainResource);
  if (kind != kDepthBindingDepth || !info)
    return;
  out.set(D::StencilPitchMinusOne, uint32_t(getPitch(*info) - 1));
  out.set(D::StencilEnable, 1);
  out.set(D::StencilArrayPitch, getArrayPitch(*info) / 4);
}

void buildClearParamsCommand(const AuxSurfaceDesc& desc, ClearParamsCommand& out) {
  copyTemplate(TemplateId::ClearParamsCommand, out);
  if (!desc.clearValueValid || !desc.clearValue)
    return;
  // The double is narrowed to a float first and its bit pattern copied, since the dword holds a
  // float and not an integer.
  const float value = float(desc.clearValue->depth);
  std::memcpy(&out.dwords[1], &value, sizeof(value));
  out.set(D::ClearValid, 1);
}

void buildClearParamsCommandOfDepth(double depth, ClearParamsCommand& out) {
  copyTemplate(TemplateId::ClearParamsCommand, out);
  const float value = float(depth);
  std::memcpy(&out.dwords[1], &value, sizeof(value));
  out.set(D::ClearValid, 1);
}

uint32_t getRenderSurfaceDepthCommands(RenderSurfaceFields& surface, uint32_t kind, DepthBufferCommand& depth,
                                       ClearParamsCommand& clear) {
  if (surface.storage)
    return surface.storage->deviceResource ? storageDepthCommands(*surface.storage, kind, depth, clear) : 0;
  SurfRes* surfRes = surface.surfRes;
  if (!surfRes || kind > kDepthBindingDepthStencil)
    return 0;
  // Kinds 0 to 2 need the primary binding and kinds 3 and 4 the secondary one. The allocation is
  // only tested for presence here.
  const GpuResource* allocation = kind <= kDepthBindingDepth ? surfRes->binding.allocation()
                                                             : surfRes->secondary.allocation();
  if (!allocation)
    return 0;
  // Only kinds 0 and 1 are cached. Other kinds, and surfaces without a state block, are built
  // straight into the outputs on each call.
  if (kind >= kDepthBindingDepth || !surface.stateBlock) {
    buildDepthBufferCommandsWithAux(kind, surface, depth, clear);
    return 1;
  }
  CachedDepthCommands& entry = surface.stateBlock->depth[kind];
  // A generation that moved since the last build makes the entry stale. The stamp is taken after
  // rebuilding, and the caller gets a copy, so changing the outputs cannot disturb the cache.
  if (entry.stamp != surfRes->generation) {
    buildDepthBufferCommandsWithAux(kind, surface, entry.depth, entry.clear);
    entry.stamp = surfRes->generation;
  }
  depth = entry.depth;
  clear = entry.clear;
  return 1;
}

} // namespace qa
