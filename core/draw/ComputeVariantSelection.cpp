// The compute key, its writers and the selection of its variant.
#include "core/draw/ComputeVariantSelection.h"

#include "core/context/DebugOutput.h"
#include "core/context/GlContext.h"
#include "core/draw/ComputeKernelInfo.h"
#include "core/glsl/VariantSelection.h"
#include "hw/GpuContextState.h"

#include <cstring>

namespace qa::draw {
namespace {

using Entry = ComputeShaderVariantCache::ContextEntry;
using InnerMap = Entry::InnerMap;

/// A context's record as the memo keeps it: its map and its last-used
/// node.
struct RecordView {
  // Null, like last, when the cache mutex could not be taken; callers test this field only.
  InnerMap* map;
  InnerMap::iterator* last;
};

// Indexed by the plane layout, 0 to 8. Layout 4 gives code 3 and layout 8 gives code 4; a result
// of 0 means that no planar format goes into the key.
constexpr uint32_t kPlanarFormatOfLayout[9] = {0, 2, 1, 0, 3, 0, 0, 0, 4};
constexpr uint32_t kSwizzleLayout = 4;
constexpr uint8_t kSwizzleZyxw = 1;
constexpr uint32_t kSwizzlePlanarFormat = 3;

/// The cache mutex, taken only when the process has one; a lock the thread
/// library refuses is reported rather than thrown.
class ComputeCacheLock {
public:
  explicit ComputeCacheLock(CacheMutex* mutex) : mutex(mutex) {
    // Without a mutex both flags stay false, so ok() returns true and unlock() does nothing.
    if (!mutex)
      return;
    if (mutex->lockChecked) {
      // The checked lock returns 0 on success. On any other result the mutex is not held, and the
      // destructor must not release it.
      held = mutex->lockChecked(mutex->native) == 0;
      failed = !held;
    } else {
      mutex->lock(mutex->native);
      held = true;
    }
  }
  ~ComputeCacheLock() { unlock(); }
  ComputeCacheLock(const ComputeCacheLock&) = delete;
  ComputeCacheLock& operator=(const ComputeCacheLock&) = delete;
  bool ok() const { return !failed; }
  // May be called early and again by the destructor; clearing held makes the second call harmless.
  void unlock() {
    if (held)
      mutex->unlock(mutex->native);
    held = false;
  }

private:
  CacheMutex* mutex;
  bool held = false;
  bool failed = false;
};

/// The record of \p ctx in \p cache: from the memo when it names the
/// cache, else from the per-context map under the mutex (an empty record
/// for a context that has none).
RecordView contextRecord(GlContext* ctx, ComputeShaderVariantCache& cache) {
  RememberedVariantEntry& memo = gpuStateOf(ctx).hardware.rememberedVariants[kVariantStageCompute];
  // The serial is compared as well as the address, so a cache created at the address of a deleted
  // one does not match an old memo.
  if (memo.cache == &cache && memo.cacheSerial == cache.serial())
    return RecordView{static_cast<InnerMap*>(memo.innerMap), static_cast<InnerMap::iterator*>(memo.lastUsed)};
  ComputeCacheLock lock(cache.mutex);
  if (!lock.ok())
    return RecordView{nullptr, nullptr};
  auto inserted = cache.perContext.try_emplace(ctx);
  // Pointers into this entry are kept by the memo after the lock is released, so the entry must
  // stay at its address as long as the memo names it.
  Entry& entry = inserted.first->second;
  // A new entry's iterator must be set to the end of its own map, because selectComputeVariant
  // compares it with that end before reading through it.
  if (inserted.second)
    entry.lastUsed = entry.variants.end();
  lock.unlock();
  // The memo's two views are the entry's map and last-used node, the same
  // ones the other stages' lookups keep.
  memo = RememberedVariantEntry{&cache, cache.serial(), &entry.variants, &entry.lastUsed};
  return RecordView{&entry.variants, &entry.lastUsed};
}

bool usable(const ComputeShaderVariantCache& cache, const ComputeKernelState* variant) {
  return cache.valid && variant && ComputeVariantResult::kernelInfo(variant->executable);
}

ComputeSelection result(ComputeShaderVariantCache& cache, const ComputeVariantKey& key, ComputeKernelState* variant,
                        bool compiled) {
  // The cache is told of the key before the variant is judged, so unusable selections are reported
  // to it too.
  cache.onVariantSelected(&key);
  if (!usable(cache, variant))
    return ComputeSelection{ComputeSelectionStatus::NoKernel, nullptr, compiled};
  return ComputeSelection{ComputeSelectionStatus::Selected, variant, compiled};
}

/// The miss path under the mutex: the shared node of the key, compiled
/// when new.
ComputeSelection selectShared(GlContext* ctx, ComputeShaderVariantCache& cache, const RecordView& record,
                              const ComputeVariantKey& key) {
  ComputeCacheLock lock(cache.mutex);
  if (!lock.ok()) {
    cache.onVariantSelected(&key);
    return ComputeSelection{ComputeSelectionStatus::LockFailed, nullptr, false};
  }
  // Returns the existing node if the key is already there, for example because another context
  // added it. Only the caller that created the node compiles it.
  auto inserted = ComputeVariantMap::insertUnique(cache.variantMap, key);
  auto node = inserted.first;
  if (cache.firstVariant == cache.variantMap.end())
    cache.firstVariant = node;
  bool compiled = false;
  if (inserted.second) {
    // The new node is already counted, so a size above 1 means the program had a variant before
    // this one. The message goes to debug contexts only.
    if (cache.variantMap.size() > 1 && ctx->version.debug)
      postDriverMessage(ctx, DriverMessage::ComputeShaderRecompiled);
    // A failed compile leaves its node in the map. Later selections of the same key find that node
    // and do not compile again.
    compiled = fillStageVariant(ctx, cache, &key, node->second, nullptr);
    // The variant's constant-buffer slots join the cache's mask once.
    if (compiled)
      cache.constantBufferMask |= pushEntrySlotMask(ComputeVariantResult::kernelInfo(node->second.executable));
  }
  cache.lastUsed = node;
  // The map updated next belongs to this context alone and needs no lock. It stores a pointer to
  // the shared node, which therefore has to keep its address.
  lock.unlock();
  *record.last = ComputeVariantMap::insertUniqueFrom(*record.map, key, &node->second).first;
  return result(cache, key, &node->second, compiled);
}

// Only ever raises changed, as put does, so a caller can run several writes and test the flag once
// at the end.
void zero(uint8_t* bytes, size_t size, bool& changed) {
  for (size_t i = 0; i < size; ++i)
    if (bytes[i]) {
      changed = true;
      bytes[i] = 0;
    }
}

template <typename T> void put(T& field, T value, bool& changed) {
  if (field != value) {
    field = value;
    changed = true;
  }
}

} // namespace

ComputeVariantMap::PerContext::iterator ComputeVariantMap::find(PerContext& map, const ComputeVariantKey& key) {
  auto found = map.lower_bound(key);
  // lower_bound gives the first key not less than the wanted one. It is a match only if the wanted
  // key is not less than it either.
  return found != map.end() && !computeKeyLess(key, found->first) ? found : map.end();
}

std::pair<ComputeVariantMap::Shared::iterator, bool> ComputeVariantMap::insertUnique(Shared& map,
                                                                                     const ComputeVariantKey& key) {
  return map.try_emplace(key);
}

std::pair<ComputeVariantMap::PerContext::iterator, bool>
ComputeVariantMap::insertUniqueFrom(PerContext& map, const ComputeVariantKey& key, ComputeKernelState* node) {
  return map.emplace(key, node);
}

bool computeKeyLess(const ComputeVariantKey& a, const ComputeVariantKey& b) { return a < b; }

ComputeVariantKey contextComputeKey(const HardwareContext& hw) {
  ComputeVariantKey key;
  static_assert(sizeof key == kComputeKeyBytes, "the key image holds one key");
  std::memcpy(&key, hw.computeKey, sizeof key);
  return key;
}

void storeContextComputeKey(HardwareContext& hw, const ComputeVariantKey& key) {
  std::memcpy(hw.computeKey, &key, sizeof key);
}

void setIndirectThreadGroupsFlag(ComputeVariantKey& key, bool readsNumWorkGroups, bool indirect) {
  const uint32_t bit = ComputeKeyFlag::IndirectThreadGroups;
  key.flags = readsNumWorkGroups && indirect ? key.flags | bit : key.flags & ~bit;
}

uint32_t planarFormatCode(uint32_t eglPlaneLayout) {
  return eglPlaneLayout < 9 ? kPlanarFormatOfLayout[eglPlaneLayout] : 0;
}

void writeComputeTextureKey(HardwareContext& hw, uint32_t unit, const ComputeTextureKeyInput& texture) {
  if (texture.eglPlaneLayout == 0 || unit >= kConversionUnitCount)
    return;
  ComputeVariantKey key = contextComputeKey(hw);
  TextureConversionGroup& group = key.texture;
  bool changed = false;
  // The first converted unit of a pass clears the arrays, so values left by other units in an
  // earlier pass do not enter the key. Later units find the flag set and add to them.
  if (group.conversionFlag == 0) {
    zero(group.conversionModes, sizeof group.conversionModes, changed);
    zero(group.swizzleModes, sizeof group.swizzleModes, changed);
    put(group.conversionFlag, uint8_t(1), changed);
  }
  put(group.conversionModes[unit], uint8_t(texture.eglLayoutParam & 0xFF), changed);
  put(group.swizzleModes[unit], texture.eglPlaneLayout == kSwizzleLayout ? kSwizzleZyxw : uint8_t(0), changed);
  key.flags |= ComputeKeyFlag::TextureGroup;
  const uint32_t code = planarFormatCode(texture.eglPlaneLayout);
  if (texture.extraPlaneStates && code != 0) {
    if (group.planarFlag == 0) {
      zero(reinterpret_cast<uint8_t*>(group.planarFormats), sizeof group.planarFormats, changed);
      zero(group.swizzleModes, sizeof group.swizzleModes, changed);
      put(group.planarFlag, uint8_t(1), changed);
    }
    put(group.planarFormats[unit], code, changed);
    // Written a second time because the clearing above may have removed the value stored earlier.
    // The two rules agree for layout 4, whose code is 3.
    put(group.swizzleModes[unit], code == kSwizzlePlanarFormat ? kSwizzleZyxw : uint8_t(0), changed);
  }
  storeContextComputeKey(hw, key);
  // A different key may select a different kernel. Writing the same values again leaves changed
  // false and costs no new kernel state.
  if (changed)
    hw.compute.dirty |= kComputeDirtyKernelState;
}

// Has to run before the units of a pass are written with writeComputeTextureKey. Dropping the
// flags is what makes the first unit written clear the mode and format arrays.
void beginComputeTextureKeyPass(HardwareContext& hw) {
  ComputeVariantKey key = contextComputeKey(hw);
  TextureConversionGroup& group = key.texture;
  // Read before the flags are cleared, so the kernel state is marked dirty only if there was
  // something to drop.
  const bool wasSet = group.planarFlag != 0 || group.conversionFlag != 0;
  group.planarFlag = 0;
  if (group.conversionFlag) {
    std::memset(group.swizzleModes, 0, sizeof group.swizzleModes);
    group.conversionFlag = 0;
  }
  key.flags &= ~ComputeKeyFlag::TextureGroup;
  storeContextComputeKey(hw, key);
  if (wasSet)
    hw.compute.dirty |= kComputeDirtyKernelState;
}

// Searches from cheapest to dearest: the last-used node, the context's own map, then the shared
// map under the mutex. A node found in the shared map or compiled there is added to the context's
// map, so the next request for that key stops earlier.
ComputeSelection selectComputeVariant(GlContext* ctx, ComputeShaderVariantCache& cache, const ComputeVariantKey& key) {
  const RecordView record = contextRecord(ctx, cache);
  if (!record.map) {
    cache.onVariantSelected(&key);
    return ComputeSelection{ComputeSelectionStatus::LockFailed, nullptr, false};
  }
  // A reference to the entry's own iterator, so assigning to it below also updates what the memo
  // points to.
  InnerMap::iterator& last = *record.last;
  if (last != record.map->end() && fastEqual(key, last->first))
    return result(cache, key, last->second, false);
  auto found = ComputeVariantMap::find(*record.map, key);
  if (found != record.map->end()) {
    last = found;
    return result(cache, key, found->second, false);
  }
  return selectShared(ctx, cache, record, key);
}

} // namespace qa::draw
