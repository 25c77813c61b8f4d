//===- hw/BufferSurfaceStates.cpp - Surface states of bound buffer ranges -===//
#include "hw/BufferSurfaceStates.h"

#include "hw/BindingTables.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/HardwareFormatTable.h"
#include "hw/ImageUnitSurfaceState.h"
#include "hw/ShadowStateBlock.h"
#include "hw/SurfaceInputs.h"
#include "hw/SurfaceRecords.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

// Builds the hardware descriptions of buffer ranges and stores them, with image units, in the
// per-stage entries that binding tables are made from. The four public builders differ only in the
// shape they pass to fill. Each entry writer checks its slot, lets storeBuffer, storeImage or
// holdsBuffer compare the entry with the new binding, and only on a difference overwrites it and
// raises the changed and dirty bits. The storage entries are shared by buffers and images, which
// both use the marker field. The remaining functions judge whether an attachment can be rendered
// to and decompress a surface by drawing it onto a destination.
constexpr uint32_t kFormatFourFloats = 0;
constexpr uint32_t kFormatRaw = 0x1FF;

/// What distinguishes the builders: template, format, pitch, bytes per
/// element and the width of the Depth field.
struct BufferSurfaceShape {
  TemplateId templateId;
  uint32_t format;
  /// The row pitch, or kTemplatePitch to keep the template's.
  uint32_t pitch;
  uint32_t elementBytes;
  uint32_t depthBits;
};

// All ones cannot be mistaken for a real pitch, since the pitch field has only 18 bits.
constexpr uint32_t kTemplatePitch = ~0u;

// With 16-byte elements a 32-bit size yields at most 2^28 elements, below the 2^31 this shape can
// count, so a uniform range is never cut.
constexpr BufferSurfaceShape kUniformShape = {TemplateId::SurfaceStateUniformBuffer, kFormatFourFloats, 15, 16, 10};
constexpr BufferSurfaceShape kRawShape = {TemplateId::SurfaceStateRawBuffer, kFormatRaw, 0, 1, 6};
constexpr BufferSurfaceShape kWideRawShape = {TemplateId::SurfaceStateWideRawBuffer, kFormatRaw, 0, 1, 10};
constexpr BufferSurfaceShape kDispatchIndirectShape = {TemplateId::SurfaceStateContextRawBuffer, kFormatRaw,
                                                       kTemplatePitch, 1, 6};

/// Replaces bits [low, low + width) of word with value.
void setBits(uint32_t& word, uint32_t low, uint32_t width, uint32_t value) {
  // Shifting a 32-bit one by 32 is undefined, so full width starts from 0, and subtracting 1 wraps
  // to all ones. For low 18 and width 10 the mask is 0x0FFC0000.
  const uint32_t mask = ((width == 32 ? 0u : 1u << width) - 1u) << low;
  // Value bits above the field are masked off; fill relies on this when it passes a count without
  // trimming it.
  word = (word & ~mask) | ((value << low) & mask);
}

// Copies the template first, then overwrites only the fields that depend on shape and size. The
// state is a reference to an array, so sizeof gives its full 64 bytes and not the size of a
// pointer.
void fill(uint32_t (&state)[kSurfaceStateDwords], const BufferSurfaceShape& shape, uint32_t size) {
  std::memcpy(state, commandTemplate(shape.templateId), sizeof(state));
  const uint64_t mostElements = uint64_t(1) << (21 + shape.depthBits);
  // A partial last element counts as a whole one: 20 bytes in 16-byte elements give 2. The sum is
  // done in 64 bits because a size near 2^32 would otherwise wrap to a tiny count.
  const uint64_t elements =
      std::min((uint64_t(size) + shape.elementBytes - 1) / shape.elementBytes, mostElements);
  setBits(state[0], 18, 10, shape.format);
  if (shape.pitch != kTemplatePitch)
    setBits(state[3], 0, 18, shape.pitch);
  // Must be handled before the subtraction below, since 0 - 1 would wrap and describe the largest
  // possible surface.
  if (elements == 0) {
    setBits(state[0], 29, 3, kSurfaceTypeNull);
    setBits(state[2], 0, 7, 0);
    setBits(state[2], 16, 14, 0);
    setBits(state[3], 21, shape.depthBits, 0);
    return;
  }
  // A raw range of 1000 bytes gives last = 999, which is 7 * 128 + 103: Width gets 103, Height 7
  // and Depth 0.
  const uint32_t last = uint32_t(elements - 1);
  setBits(state[0], 29, 3, kSurfaceTypeBuffer);
  setBits(state[2], 0, 7, last);
  setBits(state[2], 16, 14, last >> 7);
  setBits(state[3], 21, shape.depthBits, last >> 21);
}

// Compares identity only, not the surface state or the size. A new generation makes the entry
// count as changed even when resource and offset stay the same.
bool holdsBuffer(const SurfaceCacheEntry& entry, uint32_t offset, const GpuResource* buffer, uint32_t generation) {
  return entry.resource == buffer && entry.offset == offset && entry.marker == int32_t(generation);
}

// Leaves sizeOrAuxMode alone; the uniform writer sets it afterwards. The aux resource is cleared
// because an image may have used the same storage entry before.
void putBuffer(SurfaceCacheEntry& entry, const uint32_t state[16], uint32_t offset, GpuResource* buffer,
               uint32_t generation) {
  entry.resource = buffer;
  std::memcpy(entry.surfaceState, state, sizeof(entry.surfaceState));
  entry.offset = offset;
  entry.marker = int32_t(generation);
  entry.auxResource = nullptr;
}

/// Stores a buffer into \p entry; false when the entry held it already
/// (the same resource, offset and generation).
bool storeBuffer(SurfaceCacheEntry& entry, const uint32_t state[16], uint32_t offset, GpuResource* buffer,
                 uint32_t generation) {
  if (holdsBuffer(entry, offset, buffer, generation))
    return false;
  putBuffer(entry, state, offset, buffer, generation);
  return true;
}

/// Stores image unit \p unit (null: none) into \p entry; false when the
/// entry holds the unit's serial already, or is empty without a unit.
bool storeImage(SurfaceCacheEntry& entry, const ImageUnitBinding* unit, const SurfaceState& state) {
  if (!unit) {
    // An entry already without a resource needs no new binding-table entry, so nothing is marked
    // changed.
    if (!entry.resource)
      return false;
    entry.resource = nullptr;
    entry.marker = 0;
    return true;
  }
  if (entry.marker == unit->serial)
    return false;
  // Dropped first, so that an invalid unit leaves the entry empty; its old surface state stays
  // behind but no longer has a resource.
  entry.resource = nullptr;
  if (unit->valid) {
    entry.resource = unit->resource;
    std::memcpy(entry.surfaceState, state.dwords, sizeof(entry.surfaceState));
    entry.offset = unit->bufferOffset;
    entry.auxResource = unit->auxResource;
    entry.sizeOrAuxMode = unit->auxMode;
  }
  // Recorded for invalid units too, so that binding the same one again is recognised as unchanged.
  entry.marker = unit->serial;
  return true;
}

/// Bit \p index of a 32-bit changed mask; entries past it have none.
uint32_t maskBit(uint32_t index) { return index < 32 ? 1u << index : 0; }

void raiseComputeSurfaces(HardwareContext& hw) { hw.sampling.compute.computeDirty |= kComputeStateSurfaces; }

/// Marks storage entry \p index of \p stage changed and the stage's
/// binding table dirty.
void markStorageEntry(HardwareContext& hw, uint32_t stage, uint32_t index) {
  // Storage entries from 32 on have no mask bit; for them only the stage's dirty bit is raised.
  hw.shadow->changedSlots[stage].images |= maskBit(index);
  hw.dirty.pipelineDirty |= stageSurfacesDirtyBit(stage);
}

/// Depth and stencil attachments render only into these formats.
constexpr uint32_t kDepthStencilRenderFormats[] = {0x088, 0x089, 0x0D8, 0x0D9, 0x0DA, 0x10A, 0x143};
/// The one-channel luminance format the primary multi-planar layout
/// renders its luma plane through.
constexpr uint32_t kLuminanceFormat = 0x146;
/// What a surface without storage and tracker is judged as.
constexpr uint32_t kDefaultColorFormat = 0x0C7;

// The storage's descriptor wins over the tracker's when both exist.
uint32_t attachmentFormat(const AttachmentFormatInputs& in) {
  const PixelFormatFields* format = in.storageFormat ? in.storageFormat : in.trackerFormat;
  if (!format)
    return kDefaultColorFormat;
  return in.esContext ? format->primaryFormat : format->linearFormat;
}

bool isDepthStencilRenderFormat(uint32_t format) {
  return std::find(std::begin(kDepthStencilRenderFormats), std::end(kDepthStencilRenderFormats), format) !=
         std::end(kDepthStencilRenderFormats);
}

/// Bit k of a capability mask stands for 2^k samples.
bool samplesSupported(uint32_t mask, uint32_t samples) {
  // Covers 1 to 16 samples; any other count, such as 3 or 32, is refused. With mask 0x14, 4
  // samples pass (bit 2) and 8 fail (bit 3).
  for (uint32_t k = 0; k < 5; ++k)
    if (samples == 1u << k)
      return (mask >> k & 1) != 0;
  return false;
}

/// Blit kind and operation mode of an in-place decompression.
constexpr uint32_t kDecompressBlitKind = 34;
constexpr uint32_t kDecompressBlitMode = 5;
constexpr uint32_t kBlitFilterNearest = 0;

} // namespace

void fillUniformBufferSurfaceState(uint32_t (&state)[kSurfaceStateDwords], uint32_t size) {
  fill(state, kUniformShape, size);
}

void fillRawBufferSurfaceState(uint32_t (&state)[kSurfaceStateDwords], uint32_t size) {
  fill(state, kRawShape, size);
}

void fillRawBufferSurfaceStateWide(uint32_t (&state)[kSurfaceStateDwords], uint32_t size) {
  fill(state, kWideRawShape, size);
}

void fillDispatchIndirectSurfaceState(uint32_t (&state)[kSurfaceStateDwords], uint32_t size) {
  fill(state, kDispatchIndirectShape, size);
}

// Counters are plain storage entries shifted by the base, so the range check and change test are
// left to the storage writer.
void writeAtomicCounterSurfaceEntry(GpuContextState& gpu, uint32_t stage, const uint32_t state[16], uint32_t offset,
                                    GpuResource* buffer, uint32_t generation, uint32_t slot, uint32_t base) {
  writeStorageBufferSurfaceEntry(gpu, stage, state, offset, buffer, generation, slot + base);
}

void writeImageSurfaceEntry(GpuContextState& gpu, uint32_t stage, const ImageUnitBinding* unit, uint32_t slot,
                            uint32_t base, const SurfaceState& state) {
  HardwareContext& hw = gpu.hardware;
  const uint32_t index = slot + base;
  // The check uses the sum of slot and base, as that is what indexes the table. Calls out of
  // range, or without a shadow block, are dropped silently.
  if (!hw.shadow || stage >= kGraphicsHardwareStages || index >= kStorageSurfaceSlots)
    return;
  if (storeImage(hw.shadow->storageSurfaces[stage][index], unit, state))
    markStorageEntry(hw, stage, index);
}

void writeBufferSurfaceEntryWithRange(GpuContextState& gpu, const uint32_t state[16], uint32_t offset,
                                      GpuResource* buffer, uint32_t generation, uint32_t slot, uint32_t size) {
  HardwareContext& hw = gpu.hardware;
  if (slot >= kComputeUniformEntries)
    return;
  // Runs before the comparison, so the hazard is dealt with even when the entry turns out to be
  // unchanged.
  resolveBufferHazard(gpu, buffer);
  ComputeSurfaceTables& tables = hw.computeSurfaces;
  SurfaceCacheEntry& entry = tables.uniformEntries[slot];
  // The size is compared separately because holdsBuffer ignores it; otherwise a rebind that
  // changes only the length would keep the old surface state.
  if (holdsBuffer(entry, offset, buffer, generation) && entry.sizeOrAuxMode == size)
    return;
  putBuffer(entry, state, offset, buffer, generation);
  entry.sizeOrAuxMode = size;
  tables.uniformMask |= maskBit(slot);
  raiseComputeSurfaces(hw);
}

void writeComputeStorageBufferSurfaceEntry(GpuContextState& gpu, const uint32_t state[16], uint32_t offset,
                                           GpuResource* buffer, uint32_t generation, uint32_t slot) {
  HardwareContext& hw = gpu.hardware;
  if (slot >= kStorageSurfaceSlots)
    return;
  ComputeSurfaceTables& tables = hw.computeSurfaces;
  // Nothing is marked when the entry already matches, which spares the compute stage a needless
  // surface update.
  if (!storeBuffer(tables.storageEntries[slot], state, offset, buffer, generation))
    return;
  tables.storageMask |= maskBit(slot);
  raiseComputeSurfaces(hw);
}

void writeComputeAtomicCounterSurfaceEntry(GpuContextState& gpu, const uint32_t state[16], uint32_t offset,
                                           GpuResource* buffer, uint32_t generation, uint32_t slot, uint32_t base) {
  writeComputeStorageBufferSurfaceEntry(gpu, state, offset, buffer, generation, slot + base);
}

void writeComputeImageSurfaceEntry(GpuContextState& gpu, const ImageUnitBinding* unit, uint32_t slot, uint32_t base,
                                   const SurfaceState& state) {
  HardwareContext& hw = gpu.hardware;
  const uint32_t index = slot + base;
  if (index >= kStorageSurfaceSlots)
    return;
  ComputeSurfaceTables& tables = hw.computeSurfaces;
  if (!storeImage(tables.storageEntries[index], unit, state))
    return;
  // Set only after storeImage reports a change, including the change to an empty entry.
  tables.storageMask |= maskBit(index);
  raiseComputeSurfaces(hw);
}

void writeStageBufferSurfaceEntry(GpuContextState& gpu, uint32_t stage, const uint32_t state[16], uint32_t offset,
                                  GpuResource* buffer, uint32_t generation, uint32_t slot, uint32_t size) {
  if (stage == kHardwareStageCompute)
    writeBufferSurfaceEntryWithRange(gpu, state, offset, buffer, generation, slot, size);
  else
    writeBufferSurfaceEntry(gpu, stage, state, offset, buffer, generation, slot, size);
}

void writeDispatchIndirectSurface(GpuContextState& gpu, GpuResource* buffer, uint32_t offset, uint32_t bytes) {
  HardwareContext& hw = gpu.hardware;
  DispatchIndirectSurface& surface = hw.computeSurfaces.dispatchIndirect;
  // The buffer and offset alone decide whether the surface is rebuilt; the length takes no part.
  if (surface.resource == buffer && surface.offset == offset)
    return;
  surface.resource = buffer;
  surface.offset = offset;
  surface.cached = 0;
  surface.changed = 1;
  fillDispatchIndirectSurfaceState(surface.surfaceState, bytes);
  raiseComputeSurfaces(hw);
}

void clearSurfaceStateAux(SurfaceState& state) {
  state.set(SurfaceField::AuxMode, 0);
  state.set(SurfaceField::AuxPitchMinusOne, 0);
  state.set(SurfaceField::AuxQPitch, 0);
  state.setAuxBaseAddress(0);
  // The clear colour belongs to the aux data, so these trailing dwords are zeroed with it.
  for (uint32_t i = 12; i < kSurfaceStateDwordCount; ++i)
    state.dwords[i] = 0;
}

// Looks up the attachment's format, swaps in its substitute render format if it has one, and tests
// that. Without any descriptor a colour attachment is judged by the default format, while a depth
// or stencil one is refused. Depth and stencil return before the sample count is considered.
bool isAttachmentFormatRenderable(const AttachmentFormatInputs& in, bool depthOrStencil) {
  const bool judged = in.storageFormat || in.trackerFormat;
  const uint32_t format = attachmentFormat(in);
  HardwareFormatEntry entry{};
  if (!lookupHardwareFormat(format, entry))
    return false;
  const uint32_t renderFormat = entry.renderFormat == kRenderFormatUnchanged ? format : entry.renderFormat;
  if (depthOrStencil)
    return judged && isDepthStencilRenderFormat(renderFormat);
  HardwareFormatEntry target{};
  // The luminance format passes in the primary multi-planar layout even when its table entry lacks
  // native rendering.
  const bool renderable = (lookupHardwareFormat(renderFormat, target) && target.nativeRender) ||
                          (format == kLuminanceFormat && in.primaryYuvLayout);
  if (!renderable)
    return false;
  // The sample mask comes from the attachment's own format entry, not from the substitute's.
  // Counts 0 and 1 mean no multisampling and need no support bit.
  return in.samples < 2 || samplesSupported(entry.sampleCounts, in.samples);
}

bool resolveSurfaceByBlit(const SurfaceBlitSink& sink, GpuResource* destination, GpuResource* source,
                          const SurfaceState& state) {
  if (!sink.blit)
    return false;
  // A copy is cleared because the source must still be read through the caller's state with its
  // aux data intact.
  SurfaceState written = state;
  clearSurfaceStateAux(written);
  // The request points at the local copy and at the caller's state, so the engine may use it only
  // during the call. Sizes are stored minus one: a field of 1919 draws 1920 pixels.
  const SurfaceBlitRequest request{source,
                                   &state,
                                   destination,
                                   &written,
                                   state.get(SurfaceField::WidthMinusOne) + 1,
                                   state.get(SurfaceField::HeightMinusOne) + 1,
                                   kBlitFilterNearest,
                                   kDecompressBlitKind,
                                   kDecompressBlitMode};
  return sink.blit(sink.context, request);
}

} // namespace qa
