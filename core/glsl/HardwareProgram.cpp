//===- core/glsl/HardwareProgram.cpp - The device side of one linked stage ===//
#include "core/glsl/HardwareProgram.h"

#include "core/context/GlContext.h"
#include "core/dispatch/GlTypes.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

/// The push-constant dirty bit of each hardware stage (the compute one is
/// bit 0 of the compute dirty word).
constexpr uint32_t kStageConstantDirtyBit[6] = {1, 8, 16, 2, 4, 1};

/// The GL swizzle of each SamplerMap nibble.
constexpr uint32_t kSwizzleOfNibble[6] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE};

constexpr uint32_t kSamplerTableGranule = 32;
/// Shadow slots are 16 bytes; the shadow starts on a 64-byte boundary.
constexpr uint32_t kSlotBytes = 16;
constexpr uintptr_t kShadowAlignment = 64;

// Counts the shadow allocation attempts since the last failShadowAllocationsFrom call; the count
// runs on even while no failure is asked for.
std::atomic<uint32_t> shadowAllocationsMade{0};
std::atomic<uint32_t> shadowAllocationsFailFrom{0};

// The attempt is counted before it is judged, so numbering starts at 1. With failFrom 3, attempts
// 1 and 2 pass and the third and every later one is refused.
bool shadowAllocationAllowed() {
  const uint32_t made = ++shadowAllocationsMade;
  const uint32_t failFrom = shadowAllocationsFailFrom;
  return failFrom == 0 || made < failFrom;
}

} // namespace

// The count restarts here, so nth is relative to this call and not to the start of the process.
void failShadowAllocationsFrom(uint32_t nth) {
  shadowAllocationsMade = 0;
  shadowAllocationsFailFrom = nth;
}

uint32_t swizzleFromNibble(uint32_t nibble) { return nibble < 6 ? kSwizzleOfNibble[nibble] : GL_ZERO; }

//===-- FreeIndexList ------------------------------------------------------===//

namespace {
// The lists are circular around an embedded head, so linking before the head appends at the tail.
// An empty list is a head pointing at itself, which needs no special case.
void linkBefore(FreeIndexNode &head, FreeIndexNode &node) {
  node.next = &head;
  node.previous = head.previous;
  head.previous->next = &node;
  head.previous = &node;
}

void unlink(FreeIndexNode &node) {
  node.previous->next = node.next;
  node.next->previous = node.previous;
  node.next = node.previous = nullptr;
}

// Stops when the head points at itself again. The head is a member of FreeIndexList and must never
// be deleted here.
void freeAll(FreeIndexNode &head) {
  while (head.next != &head) {
    FreeIndexNode *node = head.next;
    unlink(*node);
    delete node;
  }
}
} // namespace

FreeIndexList::FreeIndexList() {
  liveHead.next = liveHead.previous = &liveHead;
  spareHead.next = spareHead.previous = &spareHead;
}

FreeIndexList::~FreeIndexList() {
  freeAll(liveHead);
  freeAll(spareHead);
}

// The spare list is tried first, so a push after a pop usually allocates nothing. On failure
// neither list nor count has changed.
bool FreeIndexList::push(uint32_t index) {
  FreeIndexNode *node = nullptr;
  if (spares > 0) {
    node = spareHead.next;
    unlink(*node);
    --spares;
  } else {
    node = new (std::nothrow) FreeIndexNode();
    if (!node)
      return false;
  }
  node->index = index;
  linkBefore(liveHead, *node);
  ++live;
  return true;
}

bool FreeIndexList::pop(uint32_t &index) {
  if (live == 0)
    return false;
  // push appends at the tail and this takes the tail, so indices come back last in, first out:
  // after pushing 4 and then 7, the first pop gives 7.
  FreeIndexNode *node = liveHead.previous;
  unlink(*node);
  --live;
  // The index has to be read before the node is recycled, because the branch below may delete it.
  index = node->index;
  if (spares < kSpareLimit) {
    linkBefore(spareHead, *node);
    ++spares;
  } else {
    delete node;
  }
  return true;
}

//===-- IndexedEntryTable --------------------------------------------------===//

IndexedEntryTable::~IndexedEntryTable() {
  // Frees only the pointer array and the free list. The entries are untyped here, so a derived
  // table has to delete its own before this runs.
  delete freeList;
  std::free(entries);
}

bool IndexedEntryTable::resize(uint32_t newCount) {
  if (newCount == 0)
    return true;
  if (capacity < newCount) {
    // Computed in 64 bits so that doubling a large capacity cannot wrap. From capacity 32, a count
    // of 40 gives 64, while a count of 100 exceeds the doubled 64 and is rounded up to 128.
    uint64_t grown = uint64_t(capacity) * 2;
    if (grown < newCount)
      grown = newCount < kSamplerTableGranule
                  ? kSamplerTableGranule
                  : (uint64_t(newCount) + kSamplerTableGranule - 1) / kSamplerTableGranule * kSamplerTableGranule;
    if (grown > UINT32_MAX)
      return false;
    // calloc makes the slots past the copied ones null, which releaseEntries and entry() rely on
    // to recognise an empty place. The old array is freed only after this succeeds, so a failure
    // leaves the table usable.
    auto **grownEntries = static_cast<void **>(std::calloc(size_t(grown), sizeof(void *)));
    if (!grownEntries)
      return false;
    if (entries)
      std::memcpy(grownEntries, entries, count * sizeof(void *));
    std::free(entries);
    entries = grownEntries;
    capacity = uint32_t(grown);
  }
  count = newCount;
  return true;
}

StageSamplerTable::~StageSamplerTable() {
  // Must happen here, while the entry type is known and the array still exists. freeList is nulled
  // after its deletion because the base destructor deletes it again.
  releaseEntries();
  delete freeList;
  freeList = nullptr;
}

bool StageSamplerTable::resize(uint32_t newCount) { return IndexedEntryTable::resize(newCount); }

void StageSamplerTable::releaseEntries() {
  for (uint32_t i = 0; i < count; ++i) {
    auto *e = static_cast<StageSamplerEntry *>(entries[i]);
    if (!e)
      continue;
    if (!freeList)
      freeList = new (std::nothrow) FreeIndexList();
    // Recording the index is best effort: without memory for the list or a node the entry is still
    // deleted. count stays as it was, and the places become null.
    if (freeList)
      freeList->push(i);
    delete e;
    entries[i] = nullptr;
  }
}

//===-- HardwareProgram ----------------------------------------------------===//

HardwareProgram::HardwareProgram() = default;

HardwareProgram::~HardwareProgram() {
  // Only the raw allocation may be freed; defaultBlockShadow points inside it. The variant caches
  // are not touched, so they must be released beforehand through releaseForContext.
  std::free(shadowAllocation);
  // A context's state manager is not at hand here: the buffer goes
  // without a command buffer, as buffer release allows.
  releaseGpuBuffer(nullptr, subroutineTableBuffer);
}

HardwareProgram *HardwareProgram::create(GlContext *ctx, const StageCreation &creation, ShaderVariantCache *cache) {
  auto *program = new (std::nothrow) HardwareProgram();
  if (!program)
    return nullptr;
  if (program->init(ctx, creation, cache))
    return program;
  // Since the destructor leaves caches alone, the cache passed in survives a failed create and
  // remains the caller's to dispose of.
  delete program;
  return nullptr;
}

bool HardwareProgram::init(GlContext *ctx, const StageCreation &creation, ShaderVariantCache *stageCache) {
  const ShaderStageCompileInfo &info = *creation.compileInfo;
  deferredCompile = info.inheritFlag;
  gatheringApplied = 0;
  subroutineTableExtra = 0;
  creatorContext = ctx;
  uniformStore = creation.uniformStore;
  storageBlockBindings = creation.storageBlockBindings;
  programMetadataImpl = info.programMetadata;
  std::memcpy(subroutineTableSurface, commandTemplate(TemplateId::SurfaceStateRawBuffer),
              sizeof subroutineTableSurface);
  stage = info.stage;
  hardwareStage = hardwareStageOf(stage);
  if (stage < kVariantStageCount)
    stageCaches[stage] = stageCache;
  if (info.shaderMetadata) {
    const uint8_t byte1 = packedFlagByte(*info.shaderMetadata, 1);
    storageBuffersDirty = byte1 & 1u;
    atomicCountersDirty = byte1 >> 1 & 1u;
    buildSamplerTable(*info.shaderMetadata);
    addStageUniforms(*info.shaderMetadata);
  }
  // Order matters: the slot lists must be complete to know memorySlotBytes, and the shadow must
  // exist before the destinations are resolved, because memory slots store addresses inside it.
  if (!allocateShadow())
    return false;
  resolveSlotDestinations(ctx);
  return true;
}

void HardwareProgram::buildSamplerTable(const ShaderMetadata &metadata) {
  const SamplerMap &map = metadata.mSamplerMap;
  const uint32_t n = map.getCount();
  delete samplers.freeList;
  samplers.freeList = nullptr;
  if (!samplers.resize(n))
    return;
  for (uint32_t i = 0; i < n; ++i) {
    const SamplerMap::Entry *source = map.entries[i];
    if (!source)
      continue;
    // An entry that cannot be allocated leaves its place null without failing the stage, so users
    // of the table must accept a null entry for a declared sampler.
    auto *e = new (std::nothrow) StageSamplerEntry();
    if (!e)
      continue;
    e->samplerId = source->value;
    e->targetIndex = source->type;
    e->flag = source->bytes[2] & 1u;
    e->hasCorrelatedUniforms = source->bytes[3] & 1u;
    e->correlatedUniformIds = source->correlatedUniformIds;
    // Each byte holds two channels, low nibble first. Bytes 0x10 and 0x32 give red, green, blue,
    // alpha, the identity swizzle.
    e->swizzle[0] = swizzleFromNibble(source->bytes[0] & 0xFu);
    e->swizzle[1] = swizzleFromNibble(source->bytes[0] >> 4);
    e->swizzle[2] = swizzleFromNibble(source->bytes[1] & 0xFu);
    e->swizzle[3] = swizzleFromNibble(source->bytes[1] >> 4);
    samplers.entries[i] = e;
  }
}

void HardwareProgram::addStageUniforms(const ShaderMetadata &metadata) {
  const ShaderUniformList &list = metadata.mUniformList;
  for (uint32_t i = 0; i < list.getBuiltInUniformCount(); ++i)
    if (const ShaderUniformEntry *entry = list.getBuiltInUniform(i))
      addUniformSlots(0, i, *entry);
  for (uint32_t i = 0; i < list.getUserUniformCount(); ++i)
    if (const ShaderUniformEntry *entry = list.getUserUniform(i))
      addUniformSlots(1, i, *entry);
}

void HardwareProgram::addUniformSlots(uint32_t list, uint32_t location, const ShaderUniformEntry &entry) {
  const bool builtIn = list == 0;
  std::vector<UniformSlot> &slots = builtIn ? builtInSlots : userSlots;
  std::vector<uint32_t> &firstSlot = builtIn ? builtInFirstSlot : userFirstSlot;
  // Locations skipped on the way up are filled with kNoFirstSlot, so uniformForLocation answers
  // null for them.
  if (firstSlot.size() < size_t(location) + 1)
    firstSlot.resize(size_t(location) + 1, kNoFirstSlot);
  firstSlot[location] = uint32_t(slots.size());
  for (const PhysicalLocation &descriptor : entry.physicalLocations) {
    UniformSlot slot;
    if (builtIn) {
      slot.location = location;
      slot.storeOffset = entry.continuationSlots;
    }
    if (descriptor.kind == kSlotInMemory) {
      slot.residence = kSlotInMemory;
      // runningIndex counts dwords in fours: index 3 becomes dword 12, which is byte 48 of the
      // shadow.
      slot.offset = descriptor.runningIndex * 4;
      memorySlotBytes += kSlotBytes;
      (builtIn ? builtInMemoryBytes : userMemoryBytes) += kSlotBytes;
    } else {
      slot.residence = kSlotInRegister;
      slot.offset = descriptor.runningIndex;
      // Samplers get a slot like other uniforms but are left out of the register count.
      if (!entry.isSampler)
        ++registerSlotCount;
    }
    slots.push_back(slot);
  }
}

bool HardwareProgram::allocateShadow() {
  if (memorySlotBytes == 0 || (builtInFirstSlot.empty() && userFirstSlot.empty()) || shadowAllocation)
    return true;
  if (shadowAllocationAllowed())
    shadowAllocation = static_cast<uint8_t *>(std::malloc(size_t(memorySlotBytes) + kShadowAlignment));
  if (!shadowAllocation)
    return false;
  const uintptr_t start = reinterpret_cast<uintptr_t>(shadowAllocation);
  // Moves up to the next 64-byte boundary, always by 1 to 64 bytes, which the extra 64 bytes
  // allocated cover. A start of 100 moves 28 bytes to 128; an aligned 128 moves the full 64 to
  // 192.
  defaultBlockShadow = shadowAllocation + ((start & ~(kShadowAlignment - 1)) + kShadowAlignment - start);
  std::memset(defaultBlockShadow, 0, memorySlotBytes);
  return true;
}

void HardwareProgram::resolveSlotDestinations(GlContext *ctx) {
  uint64_t areaOffset = 0;
  if (ctx && stage < kVariantStageCount) {
    const HardwareContext &hw = gpuStateOf(ctx).hardware;
    // The distance in bytes from the vertex stage's staging area to this stage's, so that register
    // destinations of all stages share one origin. It stays 0 without a context.
    areaOffset = uint64_t(reinterpret_cast<uintptr_t>(hw.constantStaging[stage]) -
                          reinterpret_cast<uintptr_t>(hw.constantStaging[kVariantStageVertex]));
  }
  const uint32_t dirtyBit = hardwareStage < 6 ? kStageConstantDirtyBit[hardwareStage] : 0;
  auto resolve = [&](UniformSlot &slot) {
    if (slot.residence == kSlotInRegister) {
      // Bytes turned into a dword index: register 2 in an area 4096 bytes past the vertex one
      // gives (32 + 4096) / 4 = 1032.
      slot.destination = (uint64_t(kSlotBytes) * slot.offset + areaOffset) / 4;
      slot.dirtyMask = dirtyBit;
    } else if (slot.residence == kSlotInMemory && slot.present) {
      slot.dirtyMask = 0;
      // A raw address into the shadow, valid only as long as shadowAllocation is neither moved nor
      // freed.
      slot.destination = reinterpret_cast<uintptr_t>(defaultBlockShadow + 4 * uint64_t(slot.offset));
    }
  };
  for (UniformSlot &slot : userSlots)
    resolve(slot);
  for (UniformSlot &slot : builtInSlots)
    resolve(slot);
}

UniformSlot *HardwareProgram::uniformForLocation(GlContext *, uint32_t slotKey, uint32_t element) {
  const bool builtIn = slotKey < kUserSlotKeyBase;
  const std::vector<uint32_t> &firstSlot = builtIn ? builtInFirstSlot : userFirstSlot;
  std::vector<UniformSlot> &slots = builtIn ? builtInSlots : userSlots;
  const uint32_t location = builtIn ? slotKey : slotKey - kUserSlotKeyBase;
  if (location >= firstSlot.size() || firstSlot[location] == kNoFirstSlot)
    return nullptr;
  // Key 2030 is user location 1; its first slot plus element is the index. Only the end of the
  // whole list is checked, so the caller must keep element within the uniform.
  const uint64_t index = uint64_t(firstSlot[location]) + element;
  return index < slots.size() ? &slots[size_t(index)] : nullptr;
}

void HardwareProgram::unbindFromContext(GlContext *ctx) {
  if (!ctx)
    return;
  HardwareContext &hw = gpuStateOf(ctx).hardware;
  auto clearSlot = [&hw](const void *&slot, const ShaderVariantCache *cache, BindStage stage) {
    // The null test comes first because an empty stage slot would otherwise equal an absent cache
    // and have its published variant forgotten.
    if (!cache || slot != cache)
      return;
    slot = nullptr;
    forgetPublishedVariant(hw, stage);
  };
  clearSlot(hw.vertexProgram, stageCaches[kVariantStageVertex], BindStage::Vertex);
  if (const ShaderVariantCache *hull = stageCaches[kVariantStageHull]; hull && hw.hullProgram == hull)
    bindHullProgram(hw, nullptr);
  if (const ShaderVariantCache *domain = stageCaches[kVariantStageDomain]; domain && hw.domainProgram == domain)
    bindDomainProgram(hw, nullptr);
  if (const ShaderVariantCache *geometry = stageCaches[kVariantStageGeometry];
      geometry && hw.geometryProgram == geometry)
    bindGeometryProgram(hw, nullptr);
  clearSlot(hw.fragmentProgram, stageCaches[kVariantStageFragment], BindStage::Fragment);
  if (const ShaderVariantCache *compute = stageCaches[kVariantStageCompute]; compute && hw.computeProgram == compute)
    hw.computeProgram = nullptr;
}

void HardwareProgram::releaseContextState(GlContext *ctx) {
  for (ShaderVariantCache *stageCache : stageCaches) {
    if (!stageCache)
      continue;
    // Stops at the first cache found, as init fills at most one entry, the one of the program's
    // own stage.
    unregisterContextFromCache(*stageCache, ctx);
    return;
  }
}

void HardwareProgram::releaseCaches(GpuContextState *gpu) {
  for (ShaderVariantCache *&stageCache : stageCaches)
    destroyShaderVariantCache(gpu, stageCache);
}

void HardwareProgram::releaseForContext(GlContext *ctx) {
  // Unbinding comes first: it recognises the context's slots by comparing them with the cache
  // pointers, and no slot may keep pointing at a destroyed cache.
  unbindFromContext(ctx);
  releaseCaches(ctx ? &gpuStateOf(ctx) : nullptr);
}

void HardwareProgram::release(HardwareProgram *program, GlContext *ctx) {
  // fetch_sub returns the count before the drop, so 1 marks the last reference. Acquire-release
  // ordering makes other threads' earlier writes to the object visible before it is torn down.
  if (!program || program->referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  // Without a context the caches still go, their buffers released
  // without a command buffer.
  program->releaseForContext(ctx);
  delete program;
}

} // namespace qa
