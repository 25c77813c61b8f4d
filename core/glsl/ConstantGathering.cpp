//===- core/glsl/ConstantGathering.cpp - Gathered constants of a stage ---===//
#include "core/glsl/ConstantGathering.h"

#include "core/context/GlContext.h"
#include "core/glsl/HardwareProgram.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"

#include <cstdlib>
#include <cstring>

namespace qa {
namespace {

/// Where a StageKernelInfo describes its pushed constants.
namespace PushField {
constexpr uint32_t Entries = 32;
constexpr uint32_t EntryCount = 40;
constexpr uint32_t SlotMask = 44;
/// Bit s: the variant still reads constant-buffer slot s through memory.
constexpr uint32_t MemoryReadMask = 52;
} // namespace PushField

constexpr uint32_t kSlotBytes = 16;

template <typename T> T readField(const uint8_t *bytes, uint32_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

struct PushEntry {
  uint32_t slot;
  uint32_t componentMask;
  uint32_t sourceRegister;
};

uint32_t pushEntryCount(const uint8_t *info) {
  return info && readField<const uint8_t *>(info, PushField::Entries) ? readField<uint32_t>(info, PushField::EntryCount)
                                                                     : 0;
}

PushEntry pushEntry(const uint8_t *info, uint32_t i) {
  const uint8_t *e = readField<const uint8_t *>(info, PushField::Entries) + 2 * uint64_t(i);
  return PushEntry{e[0] & 0xFu, uint32_t(e[0] >> 4), e[1]};
}

//===-- Per-stage constants ------------------------------------------------===//

/// The variant \p ctx uses of a stage class's cache (see
/// contextStageBackEndOutput).
template <typename Cache> const ExecutableShader *contextExecutable(GlContext *ctx, ShaderVariantCache &base) {
  auto &cache = static_cast<Cache &>(base);
  if (cache.perContextMaps) {
    CacheMutex *mutex = cache.mutex;
    if (mutex)
      mutex->lock(mutex->native);
    const typename Cache::VariantType *variant = nullptr;
    const auto entry = cache.perContext.find(ctx);
    if (entry != cache.perContext.end() && entry->second.lastUsed != entry->second.variants.end())
      variant = entry->second.lastUsed->second;
    if (mutex)
      mutex->unlock(mutex->native);
    if (entry != cache.perContext.end())
      return variant ? variant->executable : nullptr;
  }
  return cache.lastUsed != cache.variantMap.end() ? cache.lastUsed->second.executable : nullptr;
}

/// What the slot fitting needs of one stage, by front-end stage.
struct StageConstants {
  /// The stage's bit in the graphics (compute: the compute) dirty word.
  uint32_t dirtyBit;
  /// The back-end output's word holding the variant's push-constant read
  /// length in 32-byte units; gathered registers start right after it.
  uint32_t readLengthByte;
  const ExecutableShader *(*contextExecutable)(GlContext *, ShaderVariantCache &);
};

constexpr StageConstants kStageConstants[kVariantStageCount] = {
    {1, 60, contextExecutable<VertexShaderVariantCache>},   {2, 36, contextExecutable<HullShaderVariantCache>},
    {4, 36, contextExecutable<DomainShaderVariantCache>},   {8, 36, contextExecutable<GeometryShaderVariantCache>},
    {16, 68, contextExecutable<FragmentShaderVariantCache>}, {1, 32, contextExecutable<ComputeShaderVariantCache>},
};

/// The stage's push-constant area offset in dwords from the vertex area.
uint64_t areaOffsetDwords(GlContext *ctx, uint8_t stage) {
  const HardwareContext &hw = gpuStateOf(ctx).hardware;
  return uint64_t(reinterpret_cast<uintptr_t>(hw.constantStaging[stage]) -
                  reinterpret_cast<uintptr_t>(hw.constantStaging[kVariantStageVertex])) /
         4;
}

/// The context's constant-gathering flag, set at its creation exactly when
/// OGL_cb2cr was 1: the automatic value the context resolves for constant
/// promotion does not turn gathering on, and a later change of the setting
/// does not reach a context made before it.
bool constantGatheringOn(GlContext *ctx) {
  return gpuStateOf(ctx).indirectState.constantDelivery[kCb2crModeA] != 0;
}

/// Takes \p slot out of the cache's pushed-buffer list.
void removePushedBuffer(ShaderVariantCache &cache, int32_t slot) {
  for (uint32_t i = 0; i < 16; ++i) {
    if (cache.pushConstantLayout[i] != slot)
      continue;
    for (uint32_t j = i; j < 15; ++j)
      cache.pushConstantLayout[j] = cache.pushConstantLayout[j + 1];
    const int32_t inUse = cache.metadataWordA;
    cache.pushConstantLayout[inUse > 0 && inUse <= 16 ? inUse - 1 : 15] = -1;
    break;
  }
  --cache.metadataWordA;
  cache.metadataWordB &= ~(1u << (uint32_t(slot) % 32));
}

} // namespace

ExpandedGatherTable::ExpandedGatherTable(ExpandedGatherTable &&other) noexcept
    : entries(other.entries), count(other.count) {
  other.entries = nullptr;
  other.count = 0;
}

ExpandedGatherTable &ExpandedGatherTable::operator=(ExpandedGatherTable &&other) noexcept {
  if (this != &other) {
    std::free(entries);
    entries = other.entries;
    count = other.count;
    other.entries = nullptr;
    other.count = 0;
  }
  return *this;
}

ExpandedGatherTable::~ExpandedGatherTable() { std::free(entries); }

bool buildExpandedGatherTable(const uint8_t *kernelInfo, ExpandedGatherTable &table, int32_t skipSlot,
                              uint32_t startRegister) {
  table = ExpandedGatherTable{};
  const uint32_t entries = pushEntryCount(kernelInfo);
  uint64_t count = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const PushEntry e = pushEntry(kernelInfo, i);
    if (int32_t(e.slot) != skipSlot)
      count += uint32_t(__builtin_popcount(e.componentMask));
  }
  // One record more than asked, so that an empty table still has its
  // (empty) array.
  auto *records = static_cast<ExpandedGatherEntry *>(std::calloc(size_t(count) + 1, sizeof(ExpandedGatherEntry)));
  if (!records)
    return false;
  uint32_t reg = startRegister;
  uint32_t component = 0;
  uint32_t appended = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const PushEntry e = pushEntry(kernelInfo, i);
    for (uint32_t j = 0; j < 4; ++j) {
      if ((e.componentMask >> j & 1u) == 0)
        continue;
      if (int32_t(e.slot) != skipSlot)
        records[appended++] = ExpandedGatherEntry{reg, component, e.slot, e.sourceRegister, j};
      component = (component + 1) % 4;
      if (component == 0)
        ++reg;
    }
  }
  table.entries = records;
  table.count = appended;
  return true;
}

const uint8_t *contextStageBackEndOutput(GlContext *ctx, ShaderVariantCache &cache) {
  const uint8_t stage = cache.stage();
  if (stage >= kVariantStageCount)
    return nullptr;
  const ExecutableShader *executable = kStageConstants[stage].contextExecutable(ctx, cache);
  return executable ? getStageBackEndOutput(stage, executable) : nullptr;
}

//===-- HardwareProgram slot fitting ---------------------------------------===//

void HardwareProgram::gatherUniformSlot(GlContext *ctx, ShaderVariantCache &stageCache, UniformSlot &slot,
                                        uint32_t list) {
  const uint8_t cacheStage = stageCache.stage();
  if (cacheStage >= kVariantStageCount)
    return;
  const StageConstants &constants = kStageConstants[cacheStage];
  const uint8_t *output = contextStageBackEndOutput(ctx, stageCache);
  const uint8_t *info = stageKernelInfoOf(output);
  const uint32_t readMask = info ? readField<uint32_t>(info, PushField::MemoryReadMask) : 0;
  // Without a default block no mask is formed: the slot number is -1.
  const int32_t defaultSlot = stageCache.defaultBindingSlot;
  const uint32_t mask = defaultSlot >= 0 ? 1u << (uint32_t(defaultSlot) % 32) : 0;
  const uint32_t v = slot.offset / 4;
  const uint64_t base = areaOffsetDwords(ctx, cacheStage);
  uint32_t &listBytes = list == 0 ? builtInMemoryBytes : userMemoryBytes;

  const ConstantSlotRecord *record =
      v < stageCache.constantSlotRecordCount ? &stageCache.constantSlotRecords[v] : nullptr;
  if (record && record->used) {
    auto placeComponents = [&] {
      for (uint32_t k = 0; k < 4; ++k) {
        const ConstantSlotPlacement &p = record->component[k];
        slot.componentIndex[k] = p.placed ? int32_t(base + p.destinationRegister * 4 + p.destinationComponent) : -1;
      }
    };
    slot.gathered = 1;
    if (readMask & mask) {
      placeComponents();
      for (uint32_t k = 0; k < 4; ++k)
        slot.memoryDestinations[k] = slot.destination + 4 * k;
      slot.destination = 0;
      slot.single = 0;
      slot.dirtyMask = constants.dirtyBit;
      slot.residence = kSlotInBoth;
      return;
    }
    if (record->partial) {
      placeComponents();
      slot.destination = 0;
      slot.single = 0;
    } else {
      slot.destination = base + 4 * uint64_t(record->component[0].destinationRegister);
      slot.single = 1;
      slot.offset = record->component[0].destinationRegister;
    }
    slot.dirtyMask = constants.dirtyBit;
    slot.residence = kSlotInRegister;
    memorySlotBytes -= kSlotBytes;
    listBytes -= kSlotBytes;
    ++registerSlotCount;
  } else {
    if (defaultSlot == -1 || (readMask & mask))
      return;
    // The variant reads the slot neither from registers nor from memory.
    slot.present = 0;
    memorySlotBytes -= kSlotBytes;
    listBytes -= kSlotBytes;
  }
  if (stageCache.metadataWordB & mask)
    removePushedBuffer(stageCache, defaultSlot);
}

void HardwareProgram::fitUniformSlot(GlContext *ctx, ShaderVariantCache *stageCache, UniformSlot &slot,
                                     uint32_t list) {
  if (!ctx || !stageCache || !constantGatheringOn(ctx) || slot.present != 1)
    return;
  if (slot.residence == kSlotInMemory) {
    gatherUniformSlot(ctx, *stageCache, slot, list);
    return;
  }
  // Slots placed by gathering lie past the stage's own push constants on
  // purpose; a second fitting keeps them.
  if (slot.residence == kSlotInBoth || slot.gathered)
    return;
  const uint8_t cacheStage = stageCache->stage();
  const uint8_t *output = stageCache->currentBackEndOutput;
  if (cacheStage >= kVariantStageCount || !output)
    return;
  const uint64_t limit = areaOffsetDwords(ctx, cacheStage) +
                         8 * uint64_t(readField<uint32_t>(output, kStageConstants[cacheStage].readLengthByte));
  if (!slot.single) {
    bool kept = false;
    for (int32_t &index : slot.componentIndex) {
      if (index != -1 && uint64_t(uint32_t(index)) >= limit)
        index = -1;
      kept |= index != -1;
    }
    if (kept)
      return;
  } else if (slot.destination < limit) {
    return;
  }
  slot.present = 0;
}

void HardwareProgram::applyConstantGathering(GlContext *ctx) {
  ShaderVariantCache *first = nullptr;
  for (ShaderVariantCache *stageCache : stageCaches)
    if (!first)
      first = stageCache;
  for (UniformSlot &slot : builtInSlots)
    fitUniformSlot(ctx, first, slot, 0);
  gatheringApplied = 1;
}

} // namespace qa
