// The draw-time upload of an assembly program's parameters. In push-constant
// mode constant slot j is the stage's push-constant vector j, which the
// push-constant phase of the draw validator sends whenever the stage's
// constants bit is set; only changed values are copied and mark the bit.
//
// In constant-buffer mode the program owns a ring buffer of at least sixteen
// blocks. Each upload writes every read slot into the next block and binds
// that block as the stage's constant buffer 0, so that a draw never writes
// over a block an earlier draw of the batch still reads. A full ring is
// mapped again with its backing discarded and starts over at offset 0.
#include "core/arb/ArbProgram.h"

#include "core/arb/ArbProgramCompiler.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/draw/DrawGpuState.h"
#include "core/glsl/ShaderVariantCache.h"
#include "device/KernelBuffer.h"
#include "hw/BindingTables.h"
#include "hw/BufferSurfaceStates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/HardwareDirtyBits.h"
#include "hw/KernelPort.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qa {

namespace {

constexpr uint64_t kSlotBytes = 16;
constexpr uint64_t kBlockGranule = 64;
/// The ring holds at least sixteen blocks, in a buffer of whole pages and
/// never less than 16 KiB.
constexpr uint64_t kRingBlocks = 16;
constexpr uint64_t kRingMinimumBytes = 16 * 1024;
constexpr uint64_t kRingPageBytes = 4096;
/// The allocation the driver's internal constant buffers use.
constexpr uint32_t kRingBufferUsage = 44;
constexpr uint32_t kRingBufferPlacement = 1;
/// A full ring is mapped with its backing discarded; when the device
/// answers busy, the batch is submitted and the map asked again with the
/// default bit added.
constexpr uint32_t kRingDiscardMap = MapWaitGpu | MapDiscard;
constexpr uint32_t kRingDiscardRetryMap = MapDefault | kRingDiscardMap;
constexpr int32_t kMapAnsweredBusy = 2;
constexpr uint32_t kRingSubmitReason = 0xA0;
/// CPU writes into blocks the GPU is not reading: no wait.
constexpr uint32_t kRingWriteMap = kMapAccessWrite | kMapAccessUnsynchronised;
/// Binding-table buffer entry and hardware stages of the constant buffer.
constexpr uint32_t kConstantBufferEntry = 0;
constexpr uint32_t kHardwareVertexStage = 0, kHardwareFragmentStage = 2;
/// The parameter slot word of the derived point size.
constexpr uint32_t kPointSizeSlot = kArbSlotPointSize;
constexpr uint32_t kPositionRows = 4;

/// Reservation results; callers test the low bit.
enum ReserveResult : uint32_t { kReserveDiscardFailed = 0, kReserveOk = 1, kReserveNoBuffer = 4 };

uint32_t slotCount(const ArbProgram& program) { return program.slotWords[kArbSlotParameterCount]; }
uint32_t secondCount(const ArbProgram& program) { return program.slotWords[kArbSlotSecondCount]; }

/// The constant slots the compiled program has: one past the highest entry
/// its table names. Push-mode tables are packed from entry 0 in the order
/// the slots were first read, so their size is their extent; vertex
/// programs in buffer mode keep parameter slot i at constant slot i, so
/// their entries need not be packed.
uint32_t tableExtent(const ArbProgram& program) {
  ArbProgramCompiler* compiler = const_cast<ArbProgram&>(program).compiler();
  const ConstantTableEntry* table = compiler ? compiler->constantTable() : nullptr;
  if (!table)
    return 0;
  const uint32_t length = compiler->constantTableLength();
  if (program.constantMode == kArbPushConstants)
    return std::min(program.compilerWords[2], length);
  uint32_t extent = 0;
  for (uint32_t j = 0; j < length; ++j)
    if (table[j].present)
      extent = j + 1;
  return extent;
}

const ConstantTableEntry* tableOf(ArbProgram& program) {
  ArbProgramCompiler* compiler = program.compiler();
  return compiler ? compiler->constantTable() : nullptr;
}

/// The first constant slot whose entry names parameter slot \p slot, or
/// \p extent when none does.
uint32_t firstSlotNaming(const ConstantTableEntry* table, uint32_t extent, uint32_t slot) {
  for (uint32_t j = 0; j < extent; ++j)
    if (table[j].present && table[j].parameterSlot == int32_t(slot))
      return j;
  return extent;
}

uint64_t roundUp(uint64_t value, uint64_t granule) { return (value + granule - 1) / granule * granule; }

uint64_t blockBytes(const ArbProgram& program) {
  return roundUp((uint64_t(tableExtent(program)) + secondCount(program)) * kSlotBytes, kBlockGranule);
}

/// The stage's push-constant vectors: the staging area the push-constant
/// phase reads, one four-float vector per constant slot.
float* pushVectors(GpuContextState& gpu, uint32_t variantStage) {
  return reinterpret_cast<float*>(gpu.hardware.constantStaging[variantStage]);
}
constexpr uint32_t kPushVectors = kConstantStagingBytes / kSlotBytes;

/// Copies \p value into push vector \p j when a word differs; true then.
bool pushWhenChanged(float* vectors, uint32_t j, const float* value) {
  if (!vectors || j >= kPushVectors || std::memcmp(vectors + 4 * j, value, kSlotBytes) == 0)
    return false;
  std::memcpy(vectors + 4 * j, value, kSlotBytes);
  return true;
}

//===-- The ring ----------------------------------------------------------===//

void restartRing(ArbProgram& program, uint64_t block) {
  program.blockOffset = 0;
  program.nextOffset = uint32_t(block);
  // The binding must be written again: the block offset may repeat while
  // the buffer's backing is new.
  ++program.surfaceArgument;
}

/// Maps the full ring again with its backing discarded; false when the map
/// failed.
bool discardRing(GlContext* ctx, GpuContextState& gpu, ArbProgram& program) {
  GpuResource& buffer = *program.constantBuffer;
  KernelPort* port = gpu.commandBuffer;
  if (!port || !buffer.kernelBuffer)
    return false;
  if (buffer.mappedAddress)
    buffer.unlock(port);
  int32_t result = 0;
  void* address = port->mapBuffer(buffer.kernelBuffer, kRingDiscardMap, &result);
  if (!address && result == kMapAnsweredBusy) {
    hardwareContextOps().submitBatch(ctx, kRingSubmitReason);
    address = port->mapBuffer(buffer.kernelBuffer, kRingDiscardRetryMap, &result);
  }
  buffer.mappedAddress = address;
  program.mapped = address ? 1 : 0;
  return address != nullptr;
}

void dropRing(GpuContextState& gpu, ArbProgram& program) {
  program.constantBuffer->dispose(gpu.commandBuffer, program.constantBuffer);
  program.bufferSize = 0;
  program.mapped = 0;
}

/// A new ring of at least sixteen blocks; 4 when none can be had.
uint32_t allocateRing(GpuContextState& gpu, ArbProgram& program, uint64_t block) {
  const uint64_t size = std::max(kRingMinimumBytes, roundUp(block * kRingBlocks, kRingPageBytes));
  auto* buffer = new (std::nothrow) LinearBufferResource();
  if (!buffer)
    return kReserveNoBuffer;
  if (!buffer->allocateBuffer(gpu.indirectState, size, nullptr, 0, kRingBufferUsage, kRingBufferPlacement, false)) {
    delete buffer;
    return kReserveNoBuffer;
  }
  program.constantBuffer = buffer;
  program.bufferSize = uint32_t(size);
  program.mapped = 0;
  fillUniformBufferSurfaceState(program.constantBufferSurface, uint32_t(size));
  restartRing(program, block);
  return kReserveOk;
}

/// Reserves the next block of the ring: 1, 0 when the discard map of a
/// full ring failed (the block is still reserved), 4 without a buffer.
uint32_t reserveConstantBlock(GlContext* ctx, GpuContextState& gpu, ArbProgram& program) {
  const uint64_t block = blockBytes(program);
  uint32_t result = kReserveOk;
  if (program.constantBuffer && uint64_t(program.nextOffset) + block < program.bufferSize) {
    program.blockOffset = program.nextOffset;
    program.nextOffset = uint32_t(program.nextOffset + block);
  } else if (program.constantBuffer) {
    if (!discardRing(ctx, gpu, program))
      result = kReserveDiscardFailed;
    if (block <= program.bufferSize)
      restartRing(program, block);
    else
      dropRing(gpu, program);
  }
  if (!program.constantBuffer) {
    if (allocateRing(gpu, program, block) == kReserveNoBuffer)
      return kReserveNoBuffer;
    result = kReserveOk;
  }
  if (!program.mapped) {
    program.mapped = program.constantBuffer->lock(gpu, kRingWriteMap, nullptr) ? 1 : 0;
  }
  return result;
}

//===-- Block writing -------------------------------------------------------===//

/// Writes cache entry \p slot to constant slot \p j of the block and marks
/// it valid and unchanged.
void writeCachedSlot(ArbProgram& program, uint8_t* block, uint32_t j, uint32_t slot) {
  ArbParameterCacheEntry& entry = program.parameterCache[slot];
  std::memcpy(block + j * kSlotBytes, entry.value, kSlotBytes);
  entry.valid = 1;
  entry.changed = 0;
}

void writeValue(const ConstantTableEntry* table, uint32_t extent, uint8_t* block, uint32_t slot,
                const float* value) {
  const uint32_t j = firstSlotNaming(table, extent, slot);
  if (j < extent)
    std::memcpy(block + j * kSlotBytes, value, kSlotBytes);
}

/// The values a vertex program takes beyond its parameters: the rows of
/// the modelview-projection product, the enabled clip planes' eye-space
/// equations and the derived point size, each with the parameter slot it
/// is read from. Null values are absent.
struct VertexExtras {
  const float* rows[kPositionRows] = {};
  uint32_t rowSlots[kPositionRows] = {};
  const float* planes[kArbClipPlaneCount] = {};
  uint32_t planeSlots[kArbClipPlaneCount] = {};
  float pointSize[4] = {};
  bool hasPointSize = false;
  uint32_t pointSizeSlot = 0;
};

/// Whether the program takes any value beyond its parameters: most take
/// none, and their uploads skip the extras.
bool takesVertexExtras(const ArbProgram& program) {
  return (program.optionWord & kArbPositionInvariantOption) ||
         static_cast<const ArbVertexProgram&>(program).pointSizeFlag;
}

VertexExtras vertexExtras(GlContext* ctx, const ArbProgram& program) {
  VertexExtras extras;
  if (program.optionWord & kArbPositionInvariantOption) {
    // Row r of the product is row r of its stored transpose.
    if (const MatrixStackEntry* product = ctx->matrixStacks.internal.top)
      for (uint32_t r = 0; r < kPositionRows; ++r) {
        extras.rows[r] = product->matrices[2].m + 4 * r;
        extras.rowSlots[r] = slotCount(program) + r;
      }
    for (uint32_t plane = 0; plane < kArbClipPlaneCount; ++plane)
      if (ctx->raster.clipPlaneEnableMask & (1u << plane)) {
        extras.planes[plane] = ctx->builtInSources.clipPlanes[plane];
        extras.planeSlots[plane] = program.slotWords[kArbSlotClipPlane0 + plane];
      }
  }
  if (static_cast<const ArbVertexProgram&>(program).pointSizeFlag) {
    const RasterState& raster = ctx->raster;
    extras.pointSize[0] = raster.smoothPointSize;
    std::memcpy(&extras.pointSize[1], &raster.aliasedPointSize, sizeof(float));
    extras.pointSize[2] = raster.pointSizeReciprocal[0];
    extras.pointSize[3] = raster.pointSizeReciprocal[1];
    extras.hasPointSize = true;
    extras.pointSizeSlot = program.slotWords[kPointSizeSlot];
  }
  return extras;
}

/// Fills the reserved block: 1 on success, the reservation's result on
/// failure, 0 when the ring has no CPU mapping to write through.
uint32_t writeConstantBlock(GlContext* ctx, GpuContextState& gpu, ArbProgram& program) {
  const uint32_t reserved = reserveConstantBlock(ctx, gpu, program);
  if (!(reserved & 1))
    return reserved;
  GpuResource& buffer = *program.constantBuffer;
  if (!buffer.mappedAddress)
    return kReserveDiscardFailed;
  uint8_t* block = static_cast<uint8_t*>(buffer.mappedAddress) + program.blockOffset;
  const ConstantTableEntry* table = tableOf(program);
  const uint32_t extent = tableExtent(program);
  const uint32_t slots = slotCount(program);
  for (uint32_t p = 0; p < slots && program.parameterCache; ++p)
    program.parameterCache[p].valid = 0;
  for (uint32_t j = 0; j < extent && program.parameterCache; ++j) {
    const int32_t p = table[j].parameterSlot;
    if (table[j].present && p >= 0 && uint32_t(p) < slots && !program.parameterCache[p].valid)
      writeCachedSlot(program, block, j, uint32_t(p));
  }
  if (program.kind == kArbFragmentKind && program.parameterCache) {
    for (uint32_t p = slots; p < slots + secondCount(program); ++p) {
      program.parameterCache[p].valid = 0;
      const uint32_t j = firstSlotNaming(table, extent, p);
      if (j < extent)
        writeCachedSlot(program, block, j, p);
    }
  } else if (program.kind == kArbVertexKind) {
    const VertexExtras extras = vertexExtras(ctx, program);
    for (uint32_t r = 0; r < kPositionRows; ++r)
      if (extras.rows[r])
        writeValue(table, extent, block, extras.rowSlots[r], extras.rows[r]);
    for (uint32_t plane = 0; plane < kArbClipPlaneCount; ++plane)
      if (extras.planes[plane])
        writeValue(table, extent, block, extras.planeSlots[plane], extras.planes[plane]);
    if (extras.hasPointSize)
      writeValue(table, extent, block, extras.pointSizeSlot, extras.pointSize);
  }
  buffer.unlock(gpu.commandBuffer);
  program.mapped = 0;
  return kReserveOk;
}

/// Binds the block just written as the stage's constant buffer 0.
void bindConstantBlock(GpuContextState& gpu, ArbProgram& program, uint32_t hardwareStage) {
  writeBufferSurfaceEntry(gpu, hardwareStage, program.constantBufferSurface, program.blockOffset,
                          program.constantBuffer, program.surfaceArgument, kConstantBufferEntry,
                          program.bufferSize);
}

bool usesConstantBuffer(const ArbProgram& program) {
  return program.constantMode == kArbConstantBuffer ||
         uint64_t(slotCount(program)) + secondCount(program) > program.pushLimit;
}

/// The push-constant form of the vertex upload.
void pushVertexConstants(GlContext* ctx, GpuContextState& gpu, ArbProgram& program) {
  float* vectors = pushVectors(gpu, kVariantStageVertex);
  const ConstantTableEntry* table = tableOf(program);
  const uint32_t extent = tableExtent(program);
  const uint32_t slots = slotCount(program);
  bool changed = false;
  for (uint32_t p = 0; p < slots && program.parameterCache; ++p)
    program.parameterCache[p].valid = 0;
  for (uint32_t j = 0; j < extent && program.parameterCache; ++j) {
    const int32_t p = table[j].parameterSlot;
    if (!table[j].present || p < 0 || uint32_t(p) >= slots)
      continue;
    ArbParameterCacheEntry& entry = program.parameterCache[p];
    if (entry.valid || !entry.changed)
      continue;
    entry.valid = 1;
    entry.changed = 0;
    changed |= pushWhenChanged(vectors, j, entry.value);
  }
  if (takesVertexExtras(program)) {
    const VertexExtras extras = vertexExtras(ctx, program);
    auto pushExtra = [&](const float* value, uint32_t slot) {
      if (value)
        changed |= pushWhenChanged(vectors, firstSlotNaming(table, extent, slot), value);
    };
    for (uint32_t r = 0; r < kPositionRows; ++r)
      pushExtra(extras.rows[r], extras.rowSlots[r]);
    for (uint32_t plane = 0; plane < kArbClipPlaneCount; ++plane)
      pushExtra(extras.planes[plane], extras.planeSlots[plane]);
    if (extras.hasPointSize)
      pushExtra(extras.pointSize, extras.pointSizeSlot);
  }
  if (changed)
    gpu.hardware.dirty.pipelineDirty |= kPipelineDirtyVertexConstants;
}

} // namespace

uint32_t ArbProgram::uploadFragmentConstants(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  const ConstantTableEntry* table = tableOf(*this);
  if (!gpu || !table)
    return 0;
  if (usesConstantBuffer(*this)) {
    if (!(writeConstantBlock(ctx, *gpu, *this) & 1))
      return kArbCompileOutOfMemory;
    bindConstantBlock(*gpu, *this, kHardwareFragmentStage);
    return 0;
  }
  float* vectors = pushVectors(*gpu, kVariantStageFragment);
  const uint32_t extent = tableExtent(*this);
  const uint32_t slots = slotCount(*this) + secondCount(*this);
  if (!parameterCache)
    return 0;
  for (uint32_t i = 0; i < slots; ++i)
    parameterCache[i].valid = 0;
  // One walk of the table in slot order: the first constant slot naming a
  // changed entry takes it, which marks it valid for the rest of the walk.
  // An entry no slot names stays changed and invalid.
  bool changed = false;
  for (uint32_t j = 0; j < extent; ++j) {
    const int32_t p = table[j].parameterSlot;
    if (!table[j].present || p < 0 || uint32_t(p) >= slots)
      continue;
    ArbParameterCacheEntry& entry = parameterCache[p];
    if (!entry.changed || entry.valid)
      continue;
    entry.valid = 1;
    entry.changed = 0;
    changed |= pushWhenChanged(vectors, j, entry.value);
  }
  if (changed)
    gpu->hardware.dirty.pipelineDirty |= kPipelineDirtyFragmentConstants;
  return 0;
}

uint32_t ArbProgram::uploadVertexConstants(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu || !tableOf(*this))
    return 0;
  if (!usesConstantBuffer(*this)) {
    pushVertexConstants(ctx, *gpu, *this);
    return 0;
  }
  if (!(writeConstantBlock(ctx, *gpu, *this) & 1))
    return kArbCompileOutOfMemory;
  bindConstantBlock(*gpu, *this, kHardwareVertexStage);
  return 0;
}

} // namespace qa
