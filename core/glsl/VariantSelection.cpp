//===- core/glsl/VariantSelection.cpp - From a stage key to its variant ----===//
#include "core/glsl/VariantSelection.h"

#include "core/context/DebugOutput.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/draw/ComputeKernelState.h"
#include "core/glsl/ConstantGathering.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/GeometryStageOps.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/KernelLayout.h"
#include "core/glsl/VariantCompile.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/ProgramInputHooks.h"
#include "hw/StageBinding.h"
#include "hw/StageKeys.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace qa {
namespace {

//===-- Reading back-end records -------------------------------------------===//

uint32_t readU32(const uint8_t *bytes, uint32_t offset) {
  // Copies the bytes out instead of casting the pointer, because a back-end record is a plain byte
  // array and the offset need not suit a uint32_t's alignment. There is no bounds check, so the
  // caller must know that the four bytes at the offset lie inside the record.
  uint32_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

uint16_t readU16(const uint8_t *bytes, uint32_t offset) {
  uint16_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

/// The constant-buffer push description of a StageKernelInfo.
namespace KernelInfoField {
// Byte offsets into the record. PushEntries holds a pointer to the entry array rather than the
// array itself, which is why pushEntry first copies a pointer out of the record. SlotMask is read
// as 16 bits, the other counts as 32.
constexpr uint32_t PushEntries = 32;
constexpr uint32_t PushEntryCount = 40;
constexpr uint32_t SlotMask = 44;
constexpr uint32_t GatheredCount = 48;
/// Fragment: the depth layout and coverage modes the cache writes.
constexpr uint32_t FragmentCoverageMode = 844;
constexpr uint32_t FragmentLayoutMode = 848;
} // namespace KernelInfoField

/// The binding words of an optional stage's back-end output.
constexpr uint32_t kBindingWordAByte = 32;
// Used twice when a variant is selected: as the second binding word, and times 32 as the offset at
// which gathered constants start.
constexpr uint32_t kBindingWordBByte = 36;

struct PushEntry {
  uint32_t slot;
  uint32_t componentMask;
  uint32_t sourceRegister;
};

// Null info counts as no entries, so loops bounded by this count never reach pushEntry, which
// reads info unconditionally.
uint32_t pushEntryCount(const uint8_t *info) { return info ? readU32(info, KernelInfoField::PushEntryCount) : 0; }

// Decodes a two-byte entry: the low nibble of byte 0 is the slot, its high nibble the component
// mask, and byte 1 the source register. Bytes 0x32 0x05 give slot 2, mask 3 (the first two
// components) and register 5. A slot is therefore at most 15 and a register at most 255. The index
// must be below pushEntryCount.
PushEntry pushEntry(const uint8_t *info, uint32_t i) {
  const uint8_t *entries = nullptr;
  std::memcpy(&entries, info + KernelInfoField::PushEntries, sizeof entries);
  const uint8_t *e = entries + 2 * i;
  return PushEntry{e[0] & 0xFu, uint32_t(e[0] >> 4), e[1]};
}

uint32_t slotMaskOf(const uint8_t *info) { return info ? readU16(info, KernelInfoField::SlotMask) : 0; }

/// The constant-buffer slots the variant's push entries name (none when
/// its slot mask is empty).
uint32_t pushEntrySlotBits(const uint8_t *info) {
  if (slotMaskOf(info) == 0)
    return 0;
  // Several entries may name one slot; OR-ing keeps one bit for it. Entries for slots 0, 2 and 2
  // give 0b101.
  uint32_t bits = 0;
  for (uint32_t i = 0, n = pushEntryCount(info); i < n; ++i)
    bits |= 1u << pushEntry(info, i).slot;
  return bits;
}

/// The variant reads constant slots beyond the default one.
uint8_t usesExtraSlots(const uint8_t *info, int32_t defaultBindingSlot) {
  // Without kernel info the answer is the cautious one, that extra slots are read. An info with an
  // empty mask is a definite no.
  if (!info)
    return 1;
  const uint32_t mask = slotMaskOf(info);
  if (mask == 0)
    return 0;
  // The range test keeps the shift defined: a default slot of -1 gives no default bit, so any slot
  // in the mask then counts as extra. With mask 0b0101 and default slot 0, bit 2 remains and the
  // result is 1; with mask 0b0001 it is 0.
  const uint32_t defaultBit = defaultBindingSlot >= 0 && defaultBindingSlot < 32 ? 1u << defaultBindingSlot : 0;
  return (mask & ~defaultBit) != 0 ? 1 : 0;
}

//===-- Locking ------------------------------------------------------------===//

class CacheLock {
public:
  // A cache may have no mutex; the guard then does nothing at either end.
  explicit CacheLock(CacheMutex *mutex) : mutex(mutex) {
    if (mutex)
      mutex->lock(mutex->native);
  }
  ~CacheLock() { unlock(); }
  CacheLock(const CacheLock &) = delete;
  CacheLock &operator=(const CacheLock &) = delete;
  // Ends the critical section early. Clearing the pointer is what stops the destructor from
  // unlocking a second time, so a caller can release the lock midway and still let the guard go
  // out of scope.
  void unlock() {
    if (mutex)
      mutex->unlock(mutex->native);
    mutex = nullptr;
  }

private:
  CacheMutex *mutex;
};

// Gives up one reference, destroys the shader when that was the last, and clears the caller's
// pointer through the reference. The cleared pointer is what later marks a variant as failed,
// because its stage output then reads as absent.
void dropExecutable(ExecutableShader *&executable) {
  if (executable && --executable->referenceCount == 0)
    executable->destroyAndFree();
  executable = nullptr;
}

// The count is in 32-bit words, not bytes.
void copyTemplate(uint32_t *words, TemplateId id, uint32_t count) {
  std::memcpy(words, commandTemplate(id), count * sizeof(uint32_t));
}

/// The copy of \p words into a shadow image; true when it changed it.
bool copyIntoShadow(uint32_t *shadow, const uint32_t *words, uint32_t count) {
  // Comparing first lets the caller raise a dirty bit only when the words really differ, so
  // choosing a variant with identical commands causes no new marking.
  if (std::memcmp(shadow, words, count * sizeof(uint32_t)) == 0)
    return false;
  std::memcpy(shadow, words, count * sizeof(uint32_t));
  return true;
}

//===-- Per-stage operations -----------------------------------------------===//

/// Per stage: kOwnMapWithoutContexts says whether a cache without
/// per-context maps (an internal program's) resolves in its own variant map;
/// the other stages keep per-context maps whatever the cache's flag says.
template <typename Cache> struct StageOps;

template <> struct StageOps<VertexShaderVariantCache> {
  static constexpr DriverMessage kMessage = DriverMessage::VertexShaderRecompiled;
  static constexpr bool kOwnMapWithoutContexts = true;
  // When false, completeLookup adds the variant's constant slots to the cache's mask on each
  // completed lookup; when true, only for a variant that was just compiled.
  static constexpr bool kNewVariantsOnlyAddSlots = false;
  // Byte offset in this stage's back-end output of the first constant register. Its users double
  // the value read there, so the field counts in units of two registers. The offset differs
  // between stages and must match the output layout of the same specialisation.
  static constexpr uint32_t kStartRegisterByte = 60;
  static void buildRecord(const VertexVariantKey &key, NosRecord &record) { buildVertexNosRecord(key, record); }
  static const uint8_t *output(const ExecutableShader *e) { return getVertexShaderBackEndOutput(e); }
  // When set, a last-used variant answers for whatever key is asked for, with no comparison. The
  // stages that return false here always compare.
  static bool ignoreKey(const VertexShaderVariantCache &c) { return c.ignoreKey != 0; }
  /// A variant whose kernel found no GPU memory is not usable: the draw
  /// would run without its vertex stage. The key then fails like a failed
  /// compile, and the allocation failure is reported once, here.
  static bool build(VertexShaderVariantCache &, GlContext *ctx, VertexCompiledVariant &v) {
    const KernelUploadResult result = uploadStageKernel(gpuStateOf(ctx), v);
    if (result == KernelUploadResult::OutOfMemory)
      recordGlError(ctx, GL_OUT_OF_MEMORY);
    return result == KernelUploadResult::Uploaded;
  }
};

template <> struct StageOps<HullShaderVariantCache> {
  static constexpr DriverMessage kMessage = DriverMessage::HullShaderRecompiled;
  static constexpr bool kOwnMapWithoutContexts = false;
  static constexpr bool kNewVariantsOnlyAddSlots = false;
  static constexpr uint32_t kStartRegisterByte = 36;
  static void buildRecord(const HullVariantKey &key, NosRecord &record) { buildHullNosRecord(key, record); }
  static const uint8_t *output(const ExecutableShader *e) { return getHullShaderBackEndOutput(e); }
  static bool ignoreKey(const HullShaderVariantCache &) { return false; }
  static bool build(HullShaderVariantCache &cache, GlContext *ctx, HullCompiledVariant &v) {
    return buildHsStateFromVariant(cache, ctx, v);
  }
};

template <> struct StageOps<DomainShaderVariantCache> {
  static constexpr DriverMessage kMessage = DriverMessage::DomainShaderRecompiled;
  static constexpr bool kOwnMapWithoutContexts = false;
  static constexpr bool kNewVariantsOnlyAddSlots = false;
  static constexpr uint32_t kStartRegisterByte = 36;
  static void buildRecord(const DomainVariantKey &key, NosRecord &record) { buildDomainNosRecord(key, record); }
  static const uint8_t *output(const ExecutableShader *e) { return getDomainShaderBackEndOutput(e); }
  static bool ignoreKey(const DomainShaderVariantCache &) { return false; }
  static bool build(DomainShaderVariantCache &cache, GlContext *ctx, DomainCompiledVariant &v) {
    return buildDsStateFromVariant(cache, ctx, v);
  }
};

template <> struct StageOps<GeometryShaderVariantCache> {
  static constexpr DriverMessage kMessage = DriverMessage::GeometryShaderRecompiled;
  static constexpr bool kOwnMapWithoutContexts = false;
  static constexpr bool kNewVariantsOnlyAddSlots = false;
  static constexpr uint32_t kStartRegisterByte = 36;
  static void buildRecord(const GeometryVariantKey &key, NosRecord &record) { buildGeometryNosRecord(key, record); }
  static const uint8_t *output(const ExecutableShader *e) { return getGeometryShaderBackEndOutput(e); }
  static bool ignoreKey(const GeometryShaderVariantCache &) { return false; }
  static bool build(GeometryShaderVariantCache &cache, GlContext *ctx, GeometryCompiledVariant &v) {
    return buildGsStateFromVariant(cache, ctx, v);
  }
};

} // namespace

bool initFragmentVariantHwState(FragmentShaderVariantCache &cache, GlContext *ctx, FragmentCompiledVariant &v) {
  // The kernel info hangs off the executable's output, and the const is cast away because
  // applyStageProperties writes the cache's modes into it. This must come before
  // packFragmentVariantHwWords is given the same info, so that the packed words can reflect those
  // modes.
  const uint8_t *out = getFragmentShaderBackEndOutput(v.executable);
  uint8_t *info = const_cast<uint8_t *>(stageKernelInfoOf(out));
  if (!info)
    return false;
  cache.applyStageProperties(info);
  // The template goes in before the buffer allocation, which is handed these same words to write
  // to. Copying it afterwards would overwrite whatever the allocation put there.
  copyTemplate(v.hardwareWords, TemplateId::PixelShaderCommand, kFragmentHardwareWords);
  GpuContextState &gpu = gpuStateOf(ctx);
  // A variant whose kernel found no GPU memory is no variant; the key then
  // fails like a failed compile, reported once, here.
  if (!allocateFragmentKernelBuffers(gpu, out, v.kernelBuffer, v.scratchBuffer,
                                     reinterpret_cast<uint8_t *>(v.hardwareWords))) {
    recordGlError(ctx, GL_OUT_OF_MEMORY);
    return false;
  }
  copyTemplate(v.extraWords, TemplateId::PixelShaderExtraCommand, kFragmentExtraWords);
  // The workaround table may be absent; the three tests below then give false rather than reading
  // through null.
  const WaTable *wa = gpu.indirectState.waTable;
  // No context state selects the alternative dispatch value or owns the
  // object whose flag clears word 1 bit 30 yet: both stay off.
  const FragmentHwInputs inputs = {settings().OGL_shaderCompilerOverride,
                                   gpu.hardware.capabilities.l3LayoutType,
                                   false,
                                   wa && wa->has(WaBit27_7),
                                   wa && wa->has(WaBit49_4),
                                   wa && wa->has(WaBit59_0),
                                   false};
  v.keptOutputWord = packFragmentVariantHwWords(info, inputs, v.hardwareWords, v.extraWords, cache.stickyCoverage);
  return true;
}

namespace {

template <> struct StageOps<FragmentShaderVariantCache> {
  static constexpr DriverMessage kMessage = DriverMessage::FragmentShaderRecompiled;
  static constexpr bool kOwnMapWithoutContexts = true;
  static constexpr bool kNewVariantsOnlyAddSlots = false;
  static constexpr uint32_t kStartRegisterByte = 68;
  static void buildRecord(const FragmentVariantKey &key, NosRecord &record) { buildFragmentNosRecord(key, record); }
  static const uint8_t *output(const ExecutableShader *e) { return getFragmentShaderBackEndOutput(e); }
  static bool ignoreKey(const FragmentShaderVariantCache &c) { return c.ignoreKey != 0; }
  static bool build(FragmentShaderVariantCache &cache, GlContext *ctx, FragmentCompiledVariant &v) {
    return initFragmentVariantHwState(cache, ctx, v);
  }
};

template <> struct StageOps<ComputeShaderVariantCache> {
  static constexpr DriverMessage kMessage = DriverMessage::ComputeShaderRecompiled;
  static constexpr bool kOwnMapWithoutContexts = false;
  /// The compute cache adds a variant's constant slots only when it is new.
  static constexpr bool kNewVariantsOnlyAddSlots = true;
  static constexpr uint32_t kStartRegisterByte = 32;
  static void buildRecord(const ComputeVariantKey &key, NosRecord &record) { buildComputeNosRecord(key, record); }
  static const uint8_t *output(const ExecutableShader *e) { return getComputeShaderBackEndOutput(e); }
  static bool ignoreKey(const ComputeShaderVariantCache &) { return false; }
  /// The kernel state of the dispatch path (core/draw/ComputeKernelState.h).
  static bool build(ComputeShaderVariantCache &cache, GlContext *ctx, ComputeCompiledVariant &v) {
    return draw::buildComputeKernelState(cache, ctx, v);
  }
};

//===-- The per-context view -----------------------------------------------===//

HardwareContext &hardwareOf(GlContext *ctx) { return gpuStateOf(ctx).hardware; }

/// Registration's first half under the lock: the entry of \p ctx, made
/// when missing, seeded with the cache's last variant once it has one.
template <typename Cache> typename Cache::ContextEntry &enterContext(Cache &cache, const GlContext *ctx) {
  // Finds or makes the context's entry. The inner map stores pointers to the variants held by
  // variantMap, not copies, so variants must keep their address while others are added. Seeding
  // emplaces, which leaves an entry already present for that key alone.
  auto found = cache.perContext.find(ctx);
  if (found == cache.perContext.end())
    found = cache.perContext.emplace(ctx, typename Cache::ContextEntry{}).first;
  auto &entry = found->second;
  if (cache.initialised && cache.lastUsed != cache.variantMap.end())
    entry.variants.emplace(cache.lastUsed->first, &cache.lastUsed->second);
  // The starting hint is the lowest key in the inner map, not necessarily the variant seeded just
  // above. For stages that compare keys this costs at most one search, since resolve checks the
  // hint against the key. On an empty map begin() equals end(), so the hint is then unset.
  entry.lastUsed = cache.initialised ? entry.variants.begin() : entry.variants.end();
  return entry;
}

template <typename Cache> void registerStage(Cache &cache, GlContext *ctx) {
  CacheLock lock(cache.mutex);
  enterContext(cache, ctx);
}

template <typename Cache> PerContextView contextView(Cache &cache, GlContext *ctx) {
  // Each context remembers one cache per stage, together with pointers into that cache's entry for
  // the context. On a hit the mutex is not touched. Both address and serial must match, so a
  // different cache that happens to occupy the same address with another serial is not mistaken
  // for the remembered one.
  RememberedVariantEntry &remembered = hardwareOf(ctx).rememberedVariants[cache.stage()];
  if (remembered.cache == &cache && remembered.cacheSerial == cache.serial())
    return PerContextView{remembered.innerMap, remembered.lastUsed};
  CacheLock lock(cache.mutex);
  auto found = cache.perContext.lower_bound(ctx);
  // A context that was never registered is entered now rather than read
  // from a neighbour's entry.
  auto &entry = found != cache.perContext.end() && found->first == ctx ? found->second : enterContext(cache, ctx);
  // The lock covers only the search and insertion in the shared perContext map. The remembered
  // entry belongs to this context's own hardware state and is written after release. Its pointers
  // stay usable until the context's entry is erased, which is why unregistering also clears it.
  lock.unlock();
  remembered = RememberedVariantEntry{&cache, cache.serial(), &entry.variants, &entry.lastUsed};
  return PerContextView{&entry.variants, &entry.lastUsed};
}

//===-- Resolution ---------------------------------------------------------===//

template <typename Cache>
bool compileNewVariant(Cache &cache, GlContext *ctx, const typename Cache::KeyType &key,
                       typename Cache::VariantType &variant) {
  // Turns the key into a draw-state record and compiles it. A serialised intermediate shader is
  // restored first, as the checks further down need it present; a nonzero result from the restore
  // is a failure. A cache with its own compileVariant hook uses that and skips the built-in path,
  // so it needs neither intermediate shader nor metadata here.
  NosRecord record;
  StageOps<Cache>::buildRecord(key, record);
  if (cache.serialisedIr && cache.restoreIntermediateShader(ctx) != 0)
    return false;
  if (cache.compileVariant)
    return cache.compileVariant(ctx, cache, record, variant);
  if (!cache.intermediateShader || !cache.shaderMetadata)
    return false;
  return compileShaderVariant(ctx ? ctx->shaderCompilerContext : nullptr, record, *cache.intermediateShader,
                              *cache.shaderMetadata, &variant.executable);
}

/// The variant's expanded gather table, where the CPU gather of its stage
/// may read one.
template <typename Variant> ExpandedGatherTable *expandedGatherOf(Variant &variant) {
  return &variant.expandedGather;
}
// Compute variants carry no expanded table. The null makes buildVariantGatherTable report success
// without doing anything.
ExpandedGatherTable *expandedGatherOf(ComputeCompiledVariant &) { return nullptr; }

/// While \p ctx gathers constants through expanded tables, a variant that
/// gathers gets its own table: the components of its push entries outside
/// the default block, behind its uniform registers. Every variant keeps
/// its own, so contexts drawing different variants of one stage each read
/// their variant's. False when the table cannot be allocated.
template <typename Cache> bool buildVariantGatherTable(Cache &cache, GlContext *ctx, typename Cache::VariantType &variant) {
  // Returning true here means there is nothing to build, not that a table exists. That covers a
  // stage without tables, a null context, and a context whose delivery mode does not use them.
  ExpandedGatherTable *table = expandedGatherOf(variant);
  if (!table || !ctx || gpuStateOf(ctx).indirectState.constantDelivery[kCb2crModeA] == 0)
    return true;
  const uint8_t *out = StageOps<Cache>::output(variant.executable);
  const uint8_t *info = stageKernelInfoOf(out);
  // A variant that gathers nothing is also a success, and its table stays in the freshly reset
  // state.
  if (slotMaskOf(info) == 0 || pushEntryCount(info) == 0)
    return true;
  const uint32_t startRegister = 2 * readU32(out, StageOps<Cache>::kStartRegisterByte);
  return buildExpandedGatherTable(info, *table, cache.defaultBindingSlot, startRegister);
}

/// The new node's variant: the preloaded executable or a compile, then its
/// expanded gather table, its upload and hardware state. A failed table,
/// upload or build counts as a failed compile: the executable goes, so the
/// key fails from now on.
template <typename Cache>
bool fillNewVariant(Cache &cache, GlContext *ctx, const typename Cache::KeyType &key,
                    typename Cache::VariantType &variant, ExecutableShader *preloaded) {
  // Starts from a blank variant, then takes either the preloaded executable or a new compile. On
  // failure the executable is null or has no output, and that is how emplaceVariant recognises the
  // key as failed later on.
  variant = typename Cache::VariantType{};
  bool compiled = true;
  if (preloaded) {
    variant.executable = preloaded;
    // The variant takes its own reference, so the caller's stays untouched. dropExecutable at the
    // end gives back just this one if a later step fails.
    ++preloaded->referenceCount;
  } else {
    compiled = compileNewVariant(cache, ctx, key, variant);
  }
  // Runs whether or not the compile succeeded, ahead of the early return.
  cache.takeCodeGenBlocks();
  if (!compiled || !StageOps<Cache>::output(variant.executable))
    return false;
  // The first compile builds the declarations the routing reads, and the
  // input table the bound fragment program's sprite inputs follow.
  if (!cache.routingFromCompile) {
    cache.refreshRoutingRecords();
    // Set once per cache and before the upload, so a variant that fails in a later step does not
    // cause the routing records to be built again by the next one.
    cache.routingFromCompile = 1;
    // Only the fragment cache currently bound in this context needs its sprite inputs renewed. For
    // the other stages the pointers differ and the block is skipped.
    if (ctx && hardwareOf(ctx).fragmentProgram == static_cast<const ShaderVariantCache *>(&cache)) {
      keepFragmentSpriteInputs(hardwareOf(ctx).fragmentSpriteInputs, &cache.spriteInputs.view);
      refreshSpriteCoordinateInputs(hardwareOf(ctx));
    }
  }
  // The order matters: the stage build is not attempted when the gather table could not be made.
  if (buildVariantGatherTable(cache, ctx, variant) && StageOps<Cache>::build(cache, ctx, variant))
    return true;
  dropExecutable(variant.executable);
  return false;
}

/// A context's inner-map node of \p key, or the map's end.
template <typename InnerMap, typename Key> typename InnerMap::iterator findInner(InnerMap &inner, const Key &key) {
  // lower_bound gives the first key not less than the wanted one, so equality needs only the
  // reverse test. Two keys that differ solely in fields their flags leave out count as equal here,
  // as they do in the variant map.
  auto found = inner.lower_bound(key);
  return found != inner.end() && !(key < found->first) ? found : inner.end();
}

// The hull map has its own search; overload resolution picks this one for hull inner maps.
HullVariantMap::Map::iterator findInner(HullVariantMap::Map &inner, const HullVariantKey &key) {
  return HullVariantMap::find(inner, key);
}

/// The variant of \p key in the cache's variant map, added and compiled
/// when it is new; the map's end when it cannot be used. The caller holds
/// the cache mutex.
template <typename Cache>
auto emplaceVariant(Cache &cache, GlContext *ctx, const typename Cache::KeyType &key, ExecutableShader *preloaded,
                    bool &isNew) -> decltype(cache.variantMap.begin()) {
  auto &map = cache.variantMap;
  // One insertion serves both search and creation. A node whose compile fails stays in the map
  // without an executable, so asking for the same key again ends in the branch below instead of
  // compiling again.
  const auto inserted = map.try_emplace(key);
  const auto node = inserted.first;
  // Remembers the first node inserted, whatever becomes of its compile; addDefaultEntry later
  // seeds contexts from it.
  if (cache.firstVariant == map.end())
    cache.firstVariant = node;
  if (inserted.second) {
    // The message reports a recompile, so the first node of the map is exempt: with size 1 nothing
    // is posted, from size 2 on each new key posts one while debug output is enabled.
    if (map.size() > 1 && ctx && ctx->debugOutput.debugOutputEnabled)
      postDriverMessage(ctx, StageOps<Cache>::kMessage);
    if (!fillNewVariant(cache, ctx, key, node->second, preloaded))
      return map.end();
    isNew = true;
  } else if (!StageOps<Cache>::output(node->second.executable)) {
    // The key exists but its compile, upload or build failed earlier. The map's end is the common
    // failure result for both branches.
    return map.end();
  }
  return node;
}

template <typename Cache>
typename Cache::VariantType *resolve(Cache &cache, GlContext *ctx, const typename Cache::KeyType &key,
                                     ExecutableShader *preloaded, bool &isNew) {
  using Entry = typename Cache::ContextEntry;
  // Searches in three steps of rising cost: the context's last-used variant, the context's inner
  // map, then the shared variant map under the mutex, compiling if needed. isNew becomes true only
  // when this call compiled the variant; one that another context compiled earlier is found in the
  // shared map and reported as not new.
  isNew = false;
  const PerContextView view = contextView(cache, ctx);
  // PerContextView carries untyped pointers so that it can serve every stage. The casts are right
  // only because the view came from a cache of this same type.
  auto &inner = *static_cast<typename Entry::InnerMap *>(view.innerMap);
  auto &last = *static_cast<typename Entry::InnerMap::iterator *>(view.lastUsed);
  // The end test must come first, as an unset hint cannot be dereferenced, not even for a cache
  // that ignores keys.
  if (last != inner.end() && (StageOps<Cache>::ignoreKey(cache) || fastEqual(key, last->first)))
    return cache.valid ? last->second : nullptr;
  auto found = findInner(inner, key);
  if (found != inner.end()) {
    // Moves the context's hint, so repeated draws with this key take the short path above. The
    // cache-wide lastUsed is left as it is, because changing it requires the lock.
    last = found;
    return cache.valid ? found->second : nullptr;
  }

  CacheLock lock(cache.mutex);
  const auto node = emplaceVariant(cache, ctx, key, preloaded, isNew);
  // A failed key is not entered in the inner map, so each further request for it comes back here
  // and takes the lock, though it does not compile again.
  if (node == cache.variantMap.end())
    return nullptr;
  // The cache's last-used node seeds other contexts' registration, which
  // reads it under the lock.
  cache.lastUsed = node;
  lock.unlock();
  // The inner map is this context's own, so it is extended after the mutex is released. It
  // receives the address of the shared variant, and the hint then points at the new element.
  last = inner.emplace(key, &node->second).first;
  return &node->second;
}

/// Resolution in a cache without per-context maps: the cache's last-used
/// node stands in for a context's, there is no inner map to search, and the
/// variant map is changed without taking the cache mutex, which the callers
/// already hold.
template <typename Cache>
typename Cache::VariantType *resolveInOwnMap(Cache &cache, GlContext *ctx, const typename Cache::KeyType &key,
                                             ExecutableShader *preloaded, bool &isNew) {
  isNew = false;
  auto &map = cache.variantMap;
  // Here the hint is the cache's own, shared by whoever uses this cache, and changes on every
  // successful lookup that misses it.
  if (cache.lastUsed != map.end() && (StageOps<Cache>::ignoreKey(cache) || fastEqual(key, cache.lastUsed->first)))
    return cache.valid ? &cache.lastUsed->second : nullptr;
  const auto node = emplaceVariant(cache, ctx, key, preloaded, isNew);
  if (node == map.end())
    return nullptr;
  cache.lastUsed = node;
  return &node->second;
}

//===-- lookupOrCompile ----------------------------------------------------===//

/// The cache state of its first variant.
template <typename Cache>
void completeLookup(Cache &cache, const typename Cache::VariantType *variant, bool isNew) {
  // Publishes the result of a cache's first lookup. Without a usable variant, valid is cleared,
  // and later hits in resolve then return null even for variants that exist.
  if (!variant || !cache.valid) {
    cache.currentBackEndOutput = nullptr;
    cache.valid = 0;
    return;
  }
  const uint8_t *out = StageOps<Cache>::output(variant->executable);
  const uint8_t *info = stageKernelInfoOf(out);
  // The mask only grows: it gathers the slots of the variants seen so far, so it may name slots
  // that the current variant does not read. If one variant reads slots 0 and 1 and the next reads
  // slot 3, the mask ends as 0b1011.
  if (isNew)
    cache.constantBufferMask |= pushEntrySlotBits(info);
  cache.currentBackEndOutput = out;
  if (!out) {
    cache.valid = 0;
    return;
  }
  cache.usesExtraConstantSlots = usesExtraSlots(info, cache.defaultBindingSlot);
  if (settings().OGL_cb2cr == 1) {
    const uint32_t startRegister = 2 * readU32(out, StageOps<Cache>::kStartRegisterByte);
    // Failure here clears valid but does not return: the metadata refresh below still runs and
    // initialised is still set, so the lookup is not repeated for later contexts.
    if (!buildConstantSlotRecords(cache, info, startRegister))
      cache.valid = 0;
  }
  if (!StageOps<Cache>::kNewVariantsOnlyAddSlots)
    cache.constantBufferMask |= pushEntrySlotBits(info);
  cache.refreshFromMetadata();
  // Set last, once output, slot information and metadata have been handled. lookupOrCompileStage
  // returns early on this flag, and enterContext seeds contexts from lastUsed only when it is set.
  cache.initialised = 1;
}

template <typename Cache> void lookupOrCompileStage(Cache &cache, GlContext *ctx, const ShaderStageCompileInfo &info) {
  // Registration comes before the early return, so a further context using an initialised cache
  // still gets an entry, seeded with an existing variant.
  registerStage(cache, ctx);
  if (cache.initialised)
    return;
  // A request without a key compiles the zero-initialised one: no flags set, so no optional field
  // takes part.
  const typename Cache::KeyType defaultKey{};
  const auto &key = info.key ? *static_cast<const typename Cache::KeyType *>(info.key) : defaultKey;
  bool isNew = false;
  const auto *variant = resolve(cache, ctx, key, info.preloadedExecutable, isNew);
  completeLookup(cache, variant, isNew);
}

template <typename Cache> const uint8_t *resolveOutput(GlContext *ctx, Cache &cache, const typename Cache::KeyType &key) {
  bool isNew = false;
  const auto *variant = resolve(cache, ctx, key, nullptr, isNew);
  // A variant just compiled is returned by resolve without a look at valid, so the flag is tested
  // again here before the output is handed out.
  return variant && cache.valid ? StageOps<Cache>::output(variant->executable) : nullptr;
}

//===-- Optional-stage selection -------------------------------------------===//

struct OptionalStageBits {
  OptionalVariantStage slot;
  // Raised whenever the selected kernel info differs from the one the slot last recorded.
  uint64_t variantDirty;
  // Raised in addition only when binding changed the stage's shadow command words.
  uint64_t bindingDirty;
};

constexpr OptionalStageBits kGeometryBits{kOptionalGeometry, kPipelineDirtyGeometryStage,
                                          kPipelineDirtyGeometrySamplers};
constexpr OptionalStageBits kDomainBits{kOptionalDomain, kPipelineDirtyDomainStage, kPipelineDirtyDomainSamplers};
constexpr OptionalStageBits kHullBits{kOptionalHull, kPipelineDirtyHullStage, kPipelineDirtyHullSamplers};

bool bindVariantWords(HardwareContext &hw, const GeometryCompiledVariant &v) {
  return copyIntoShadow(hw.shadow->geometryStage, v.stageCommand, kGeometryStageCommandWords);
}

bool bindVariantWords(HardwareContext &hw, const DomainCompiledVariant &v) {
  // Both copies are made before the results are combined. Writing them as one || expression would
  // skip the second copy whenever the first reported a change, leaving the tessellator words
  // stale.
  const bool stage = copyIntoShadow(hw.shadow->domainStage, v.stageCommand, kDomainStageCommandWords);
  const bool second = copyIntoShadow(hw.shadow->tessellatorStage, v.secondCommand, kDomainSecondCommandWords);
  return stage || second;
}

bool bindVariantWords(HardwareContext &hw, const HullCompiledVariant &v) {
  return copyIntoShadow(hw.shadow->hullStage, v.stageCommand, kHullStageCommandWords);
}

/// Resource-streamer gathering and constant promotion, from the context's
/// settings.
bool resourceStreamerGathering(const GlContext *ctx) { return ctx->resolvedSettings.disableResourceStreamer == 0; }
// Only the setting value 1 counts as promotion; other nonzero values do not.
bool constantPromotion(const GlContext *ctx) { return ctx->resolvedSettings.cb2cr == 1; }

template <typename Cache>
void selectOptionalVariant(GlContext *ctx, const void *bound, const typename Cache::KeyType &key,
                           const OptionalStageBits &bits, ShaderVariantCache *&outCache,
                           const uint8_t *&outBackEndOutput) {
  // A program slot holds an untyped const pointer, but resolving may compile and so changes the
  // cache. The template argument has to match the slot the caller passes.
  auto *cache = static_cast<Cache *>(const_cast<void *>(bound));
  outCache = cache;
  outBackEndOutput = nullptr;
  if (!cache)
    return;
  bool isNew = false;
  const auto *variant = resolve(*cache, ctx, key, nullptr, isNew);
  const uint8_t *out = variant && cache->valid ? StageOps<Cache>::output(variant->executable) : nullptr;
  outBackEndOutput = out;
  // Called even when no output was found, after the out parameters are set, so the cache hears of
  // every key tried for a bound program.
  cache->onVariantSelected(&key);
  if (!out)
    return;
  HardwareContext &hw = hardwareOf(ctx);
  OptionalStageVariantState &state = hw.optionalStages[bits.slot];
  const uint8_t *info = stageKernelInfoOf(out);
  // The kernel info pointer identifies the variant. When it is unchanged, the words recorded below
  // still hold and no dirty bit is raised, which is the usual case from one draw to the next.
  if (info == state.kernelInfo)
    return;
  state.kernelInfo = info;
  state.bindingWordA = readU32(out, kBindingWordAByte);
  state.bindingWordB = readU32(out, kBindingWordBByte);
  const uint32_t gathered = info ? readU32(info, KernelInfoField::GatheredCount) : 0;
  if (resourceStreamerGathering(ctx) || slotMaskOf(info) == 0) {
    state.gatherOffset = 0;
    state.gatherCount = 0;
  } else {
    // Gathered constants follow the variant's own data, so the second binding word grows by their
    // count while the offset comes from the unchanged word. With 10 in the output and 3 gathered,
    // bindingWordB becomes 13, gatherOffset 320 and gatherCount 3. The offset must be read from
    // the output, not from the updated state.
    state.bindingWordB += gathered;
    state.gatherOffset = readU32(out, kBindingWordBByte) * 32;
    state.gatherCount = gathered;
  }
  if (constantPromotion(ctx) && resourceStreamerGathering(ctx)) {
    cache->usesExtraConstantSlots = usesExtraSlots(info, cache->defaultBindingSlot);
    // Copies the mask of the whole cache, not of this one variant, so the state may name slots
    // that only a sibling variant reads.
    state.constantBufferMask = cache->constantBufferMask;
  }
  hw.dirty.pipelineDirty |= bits.variantDirty;
  if (bindVariantWords(hw, *variant))
    hw.dirty.pipelineDirty |= bits.bindingDirty;
}

/// What the stage bind compares of a cache's declarations: the input side's
/// layout and what the output side writes. False without metadata.
bool stageBindInfoOf(const void *slot, StageBindLayout &layout, StageBindInfo &info) {
  const auto *cache = static_cast<const ShaderVariantCache *>(slot);
  if (!cache || !cache->shaderMetadata)
    return false;
  const ShaderDeclInfo &in = *ShaderMetadata::getInputDeclInfo(cache->shaderMetadata);
  const ShaderDeclInfo &out = *ShaderMetadata::getOutputDeclInfo(cache->shaderMetadata);
  // info stores the address of layout, so the caller must keep the two alive together.
  // bindGraphicsStage does so by declaring them side by side. On a false return neither is filled
  // in.
  layout = StageBindLayout{in.flags0,   in.carriedWord,   in.samplerMask, in.samplerCount,
                           in.slotMask, in.slotListCount, in.thirdMask,   in.thirdListCount};
  info = StageBindInfo{&layout,
                       {(out.flags1 & 0x01) != 0, (out.flags1 & 0x10) != 0, (out.flags1 & 0x20) != 0, out.usedCount},
                       &cache->routingInputs.view, &cache->routingOutputs.view};
  return true;
}

/// A graphics stage's bind: the marks of the difference, then the stage's
/// own bits. The stage bind alone decides the program-key bit, which an
/// unbind leaves clear (no variant is selected for an absent stage). A
/// desktop context takes the point width from state unless
/// GL_PROGRAM_POINT_SIZE lets the program's size through.
void bindGraphicsStage(HardwareContext &hw, BindStage stage, const void *&slot, const ShaderVariantCache *cache,
                       uint64_t dirty) {
  // Taken before bindStage, which receives the hardware state that slot refers into. Afterwards
  // the old and new programs could no longer be told apart, and the same goes for the old
  // program's layout collected next.
  const bool changes = slot != cache;
  StageBindLayout fromLayout{}, toLayout{};
  StageBindInfo from{}, to{};
  const bool hasFrom = stageBindInfoOf(slot, fromLayout, from);
  const bool hasTo = stageBindInfoOf(cache, toLayout, to);
  bindStage(hw, stage, cache, hasFrom ? &from : nullptr, hasTo ? &to : nullptr,
            !hw.glesContext && !hw.stageBinds.programPointSize);
  // The program-key bits are masked out of the caller's set, because bindStage alone decides them.
  // Binding the program already bound adds no stage bits here.
  if (changes)
    hw.dirty.pipelineDirty |= dirty & ~kPipelineDirtyProgramKeys;
}

/// The patch-size records of the bound hull and domain programs.
PatchPrograms patchProgramsOf(HardwareContext &hw) {
  // The untyped slot holds a pointer to the base class, so it is cast back to ShaderVariantCache
  // first and only then down to the stage's class. Going straight from void to the derived class
  // would be wrong if the base did not sit at offset zero.
  auto *hull = static_cast<HullShaderVariantCache *>(
      const_cast<ShaderVariantCache *>(static_cast<const ShaderVariantCache *>(hw.hullProgram)));
  auto *domain = static_cast<DomainShaderVariantCache *>(
      const_cast<ShaderVariantCache *>(static_cast<const ShaderVariantCache *>(hw.domainProgram)));
  return PatchPrograms{hull ? &hull->patchSizes : nullptr, domain ? &domain->patchSizes : nullptr};
}

/// The hull key and program take the context's patch vertex count, the
/// domain program and key the hull program's output patch.
void refreshPatchSizes(HardwareContext &hw) {
  // The three steps depend on their order: the hull program takes the context's vertex count, its
  // output size is copied to the domain program, and the domain key is then updated from that
  // copy. Either program may be unbound, in which case its pointer is null.
  const PatchPrograms programs = patchProgramsOf(hw);
  setPatchVertices(hw, programs, hw.stageBinds.patchVertices);
  copyPatchSizeToDomain(programs);
  updateDomainPatchSize(hw, programs);
}

/// The vertex program's flag its key distinguishes variants by: byte 0
/// bit 2 of the vertex key image, from the same bit of the program's flag
/// byte; a change marks the vertex key.
constexpr uint8_t kVertexProgramKeyFlag = uint8_t(VertexKeyFlag::ProgramProperty);
static_assert(VertexKeyFlag::ProgramProperty < 0x100u, "the flag lives in the image's first byte");

void setVertexProgramKeyBit(HardwareContext &hw, bool on) {
  // The key image is edited in place and marked only on a real change, so rebinding programs with
  // the same property does not force a new variant lookup.
  uint8_t &first = hw.stageKeys.vertex[0];
  const uint8_t next = on ? uint8_t(first | kVertexProgramKeyFlag) : uint8_t(first & ~kVertexProgramKeyFlag);
  if (next == first)
    return;
  first = next;
  hw.dirty.pipelineDirty |= kPipelineDirtyVertexProgramKey;
}

template <typename Key> Key keyFromImage(const uint8_t *image, uint32_t bytes) {
  static_assert(sizeof(Key) >= 1, "a key");
  Key key{};
  // Copies the shorter of image and key; key bytes beyond the image keep their zero
  // initialisation. The image must therefore have the same layout as the key struct from its first
  // byte on.
  std::memcpy(static_cast<void *>(&key), image, bytes < sizeof key ? bytes : sizeof key);
  return key;
}

} // namespace

//===-- Public operations --------------------------------------------------===//

GpuContextState &gpuStateOf(GlContext *ctx) {
  // The hardware state lives in raw storage inside the context. std::launder is needed to reach
  // the object constructed there through a pointer to that storage. The context must not be null.
  return *std::launder(reinterpret_cast<GpuContextState *>(ctx->hardwareContextRegion));
}

void forgetRememberedEntry(const GlContext *ctx, const ShaderVariantCache *cache) {
  if (!ctx)
    return;
  // Repeats the access of gpuStateOf with the const cast away, since callers hold only a const
  // context. Entries are cleared only if address and serial both match, so what the context
  // remembers about other caches survives.
  auto &gpu = *std::launder(reinterpret_cast<GpuContextState *>(const_cast<GlContext *>(ctx)->hardwareContextRegion));
  for (RememberedVariantEntry &entry : gpu.hardware.rememberedVariants)
    if (entry.cache == cache && entry.cacheSerial == cache->serial())
      entry = RememberedVariantEntry{};
}

void VertexShaderVariantCache::lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) {
  lookupOrCompileStage(*this, ctx, info);
}
void HullShaderVariantCache::lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) {
  lookupOrCompileStage(*this, ctx, info);
}
void DomainShaderVariantCache::lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) {
  lookupOrCompileStage(*this, ctx, info);
}
void GeometryShaderVariantCache::lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) {
  lookupOrCompileStage(*this, ctx, info);
}
void ComputeShaderVariantCache::lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) {
  lookupOrCompileStage(*this, ctx, info);
}

namespace {
/// The last step of a fragment cache's completion: its first two flags
/// read again from the metadata.
void rereadFragmentFlags(FragmentShaderVariantCache &cache) {
  if (!cache.initialised || !cache.shaderMetadata)
    return;
  // Bits 2 and 3 of packed byte 4 become the first two flags: 0x04 gives 1 and 0, 0x0C gives 1 and
  // 1.
  const uint8_t byte4 = packedFlagByte(*cache.shaderMetadata, 4);
  cache.flags[0] = byte4 >> 2 & 1u;
  cache.flags[1] = byte4 >> 3 & 1u;
}
} // namespace

void FragmentShaderVariantCache::lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) {
  // The flags are read after the general lookup, since a first compile may have packed the
  // metadata anew. If the lookup left the cache uninitialised, they keep their old values.
  lookupOrCompileStage(*this, ctx, info);
  rereadFragmentFlags(*this);
}

void FragmentShaderVariantCache::applyStageProperties(uint8_t *kernelInfo) const {
  if (!kernelInfo)
    return;
  // The layout mode is only replaced where the compiled kernel already has a nonzero one; a zero
  // there is left alone even when the program declares a layout.
  if (layoutPresent && readU32(kernelInfo, KernelInfoField::FragmentLayoutMode) != 0)
    std::memcpy(kernelInfo + KernelInfoField::FragmentLayoutMode, &layoutMode, sizeof layoutMode);
  // coverageFlag outranks moduleFlag: both set gives 2, moduleFlag alone 1, neither 0. Unlike the
  // layout mode, this field is written every time.
  const uint32_t coverage = coverageFlag ? 2 : moduleFlag ? 1 : 0;
  std::memcpy(kernelInfo + KernelInfoField::FragmentCoverageMode, &coverage, sizeof coverage);
}

const uint8_t *FragmentShaderVariantCache::lookupPrebuilt(const PrebuiltFieldWrite *writes, uint32_t writeCount,
                                                           GlContext *ctx, const FragmentVariantKey &key) {
  // Works on the cache's own map alone: no per-context entry is consulted or filled, and no lock
  // is taken here. The last-used test is the same as in resolve.
  if (lastUsed != variantMap.end() && (ignoreKey || fastEqual(key, lastUsed->first)))
    return getFragmentShaderBackEndOutput(lastUsed->second.executable);
  auto inserted = variantMap.try_emplace(key);
  auto node = inserted.first;
  if (firstVariant == variantMap.end())
    firstVariant = node;
  if (inserted.second && !buildPrebuiltVariant(writes, writeCount, ctx, node->second))
    return nullptr;
  lastUsed = node;
  return getFragmentShaderBackEndOutput(node->second.executable);
}

bool FragmentShaderVariantCache::buildPrebuiltVariant(const PrebuiltFieldWrite *writes, uint32_t writeCount,
                                                      GlContext *ctx, FragmentCompiledVariant &variant) {
  constexpr uint32_t kPrebuiltOutputBytes = 80;
  constexpr uint32_t kPrebuiltKernelInfoBytes = 1160;
  variant = FragmentCompiledVariant{};
  // The output and its kernel info are two zeroed heap blocks made by hand in place of a compiler
  // result. Until the executable takes over the output, each failure path has to free both;
  // freeing null is harmless, so one failed allocation needs no special case.
  auto *out = static_cast<uint8_t *>(std::calloc(1, kPrebuiltOutputBytes));
  auto *info = static_cast<uint8_t *>(std::calloc(1, kPrebuiltKernelInfoBytes));
  if (!out || !info) {
    std::free(out);
    std::free(info);
    return false;
  }
  for (uint32_t i = 0; i < writeCount; ++i) {
    const PrebuiltFieldWrite &w = writes[i];
    // Writes with another size, or ending beyond the 1160-byte block, are dropped silently: offset
    // 1156 with size 4 just fits, 1157 does not. The sum is formed in 64 bits so that an offset
    // near the 32-bit limit cannot wrap round and pass the test.
    const bool sized = w.size == 1 || w.size == 2 || w.size == 4 || w.size == 8;
    if (sized && uint64_t(w.offset) + w.size <= kPrebuiltKernelInfoBytes)
      std::memcpy(info + w.offset, &w.value, w.size);
  }
  // The output begins with the pointer to its kernel info. This must be stored before the buffer
  // allocation, which is given only the output.
  std::memcpy(out, &info, sizeof info);
  GpuContextState &gpu = gpuStateOf(ctx);
  if (!allocateFragmentKernelBuffers(gpu, out, variant.kernelBuffer, variant.scratchBuffer,
                                     reinterpret_cast<uint8_t *>(variant.hardwareWords))) {
    std::free(out);
    std::free(info);
    return false;
  }
  ExecutableShader *executable = ExecutableShader::create(ctx->shaderCompilerContext, kVariantStageFragment);
  if (!executable) {
    std::free(out);
    std::free(info);
    return false;
  }
  // From here on the executable holds the output, and through its first field the kernel info, so
  // neither may be freed by this function any more.
  executable->holder = out;
  executable->driverBuilt = 1;
  variant.executable = executable;
  return true;
}

const uint8_t *resolveVertexVariant(GlContext *ctx, VertexShaderVariantCache &cache, const VertexVariantKey &key) {
  return resolveOutput(ctx, cache, key);
}

const uint8_t *resolveFragmentVariant(GlContext *ctx, FragmentShaderVariantCache &cache,
                                      const FragmentVariantKey &key) {
  return resolveOutput(ctx, cache, key);
}

const uint8_t *resolveComputeVariant(GlContext *ctx, ComputeShaderVariantCache &cache, const ComputeVariantKey &key) {
  return resolveOutput(ctx, cache, key);
}

void resolveCurrentVariant(GlContext *ctx, ShaderVariantCache &cache) {
  const HardwareContext &hw = hardwareOf(ctx);
  // The resolved output is discarded; the point is the side effect, that the variant for the
  // current key is compiled and becomes the context's last used. Hull, domain and geometry caches
  // are left alone here, their variants being chosen by the select functions below.
  switch (cache.stage()) {
  case kVariantStageVertex:
    resolveOutput(ctx, static_cast<VertexShaderVariantCache &>(cache), currentVertexKey(hw));
    break;
  case kVariantStageFragment:
    resolveOutput(ctx, static_cast<FragmentShaderVariantCache &>(cache), currentFragmentKey(hw));
    break;
  case kVariantStageCompute:
    resolveOutput(ctx, static_cast<ComputeShaderVariantCache &>(cache), currentComputeKey(hw));
    break;
  default:
    break;
  }
}

void registerContextWithCache(ShaderVariantCache &cache, GlContext *ctx) {
  // The stage number decides the downcast, so it must agree with the cache's real class. Compute
  // is reached through the default branch, as in the other dispatchers of this kind below.
  switch (cache.stage()) {
  case kVariantStageVertex: return registerStage(static_cast<VertexShaderVariantCache &>(cache), ctx);
  case kVariantStageHull: return registerStage(static_cast<HullShaderVariantCache &>(cache), ctx);
  case kVariantStageDomain: return registerStage(static_cast<DomainShaderVariantCache &>(cache), ctx);
  case kVariantStageGeometry: return registerStage(static_cast<GeometryShaderVariantCache &>(cache), ctx);
  case kVariantStageFragment: return registerStage(static_cast<FragmentShaderVariantCache &>(cache), ctx);
  default: return registerStage(static_cast<ComputeShaderVariantCache &>(cache), ctx);
  }
}

namespace {
template <typename Cache> PerContextView addDefaultEntry(Cache &cache, const GlContext *ctx) {
  CacheLock lock(cache.mutex);
  auto inserted = cache.perContext.try_emplace(ctx);
  auto &entry = inserted.first->second;
  // Differs from enterContext in two ways: a new entry is seeded with the first variant instead of
  // the last used, and its hint stays unset. The next resolve therefore searches by key, even in a
  // cache that ignores keys. An entry that already exists is returned untouched.
  if (inserted.second) {
    if (cache.initialised && cache.firstVariant != cache.variantMap.end())
      entry.variants.emplace(cache.firstVariant->first, &cache.firstVariant->second);
    entry.lastUsed = entry.variants.end();
  }
  return PerContextView{&entry.variants, &entry.lastUsed};
}
} // namespace

PerContextView addContextVariantEntry(ShaderVariantCache &cache, const GlContext *ctx) {
  switch (cache.stage()) {
  case kVariantStageVertex: return addDefaultEntry(static_cast<VertexShaderVariantCache &>(cache), ctx);
  case kVariantStageHull: return addDefaultEntry(static_cast<HullShaderVariantCache &>(cache), ctx);
  case kVariantStageDomain: return addDefaultEntry(static_cast<DomainShaderVariantCache &>(cache), ctx);
  case kVariantStageGeometry: return addDefaultEntry(static_cast<GeometryShaderVariantCache &>(cache), ctx);
  case kVariantStageFragment: return addDefaultEntry(static_cast<FragmentShaderVariantCache &>(cache), ctx);
  default: return addDefaultEntry(static_cast<ComputeShaderVariantCache &>(cache), ctx);
  }
}

namespace {
template <typename Cache> void unregisterStage(Cache &cache, GlContext *ctx) {
  CacheLock lock(cache.mutex);
  cache.perContext.erase(ctx);
  // Erasing the entry destroys the inner map and the hint that the context's remembered entry
  // points to. Forgetting it as well is essential, because contextView trusts a matching
  // remembered entry without looking in perContext again.
  forgetRememberedEntry(ctx, &cache);
}
template <typename Cache> std::vector<const GlContext *> contextsOf(Cache &cache) {
  // Returns a copy of the context list taken under the lock, so the caller can walk it while
  // perContext changes. The list may be out of date as soon as the lock is released.
  CacheLock lock(cache.mutex);
  std::vector<const GlContext *> contexts;
  for (const auto &entry : cache.perContext)
    contexts.push_back(entry.first);
  return contexts;
}
} // namespace

std::vector<const GlContext *> contextsWithEntries(ShaderVariantCache &cache) {
  switch (cache.stage()) {
  case kVariantStageVertex: return contextsOf(static_cast<VertexShaderVariantCache &>(cache));
  case kVariantStageHull: return contextsOf(static_cast<HullShaderVariantCache &>(cache));
  case kVariantStageDomain: return contextsOf(static_cast<DomainShaderVariantCache &>(cache));
  case kVariantStageGeometry: return contextsOf(static_cast<GeometryShaderVariantCache &>(cache));
  case kVariantStageFragment: return contextsOf(static_cast<FragmentShaderVariantCache &>(cache));
  default: return contextsOf(static_cast<ComputeShaderVariantCache &>(cache));
  }
}

void unregisterContextFromCache(ShaderVariantCache &cache, GlContext *ctx) {
  switch (cache.stage()) {
  case kVariantStageVertex: return unregisterStage(static_cast<VertexShaderVariantCache &>(cache), ctx);
  case kVariantStageHull: return unregisterStage(static_cast<HullShaderVariantCache &>(cache), ctx);
  case kVariantStageDomain: return unregisterStage(static_cast<DomainShaderVariantCache &>(cache), ctx);
  case kVariantStageGeometry: return unregisterStage(static_cast<GeometryShaderVariantCache &>(cache), ctx);
  case kVariantStageFragment: return unregisterStage(static_cast<FragmentShaderVariantCache &>(cache), ctx);
  default: return unregisterStage(static_cast<ComputeShaderVariantCache &>(cache), ctx);
  }
}

PerContextView lookupPerContextVariants(ShaderVariantCache &cache, GlContext *ctx) {
  switch (cache.stage()) {
  case kVariantStageVertex: return contextView(static_cast<VertexShaderVariantCache &>(cache), ctx);
  case kVariantStageHull: return contextView(static_cast<HullShaderVariantCache &>(cache), ctx);
  case kVariantStageDomain: return contextView(static_cast<DomainShaderVariantCache &>(cache), ctx);
  case kVariantStageGeometry: return contextView(static_cast<GeometryShaderVariantCache &>(cache), ctx);
  case kVariantStageFragment: return contextView(static_cast<FragmentShaderVariantCache &>(cache), ctx);
  default: return contextView(static_cast<ComputeShaderVariantCache &>(cache), ctx);
  }
}

void selectGeometryVariant(GlContext *ctx, ShaderVariantCache *&outCache, const uint8_t *&outBackEndOutput) {
  // The key is built by value from the hardware state before selection starts, so the state
  // changes made during selection do not alter the key being resolved.
  const HardwareContext &hw = hardwareOf(ctx);
  selectOptionalVariant<GeometryShaderVariantCache>(ctx, hw.geometryProgram, currentGeometryKey(hw), kGeometryBits,
                                                    outCache, outBackEndOutput);
}

void selectDomainVariant(GlContext *ctx, ShaderVariantCache *&outCache, const uint8_t *&outBackEndOutput) {
  const HardwareContext &hw = hardwareOf(ctx);
  selectOptionalVariant<DomainShaderVariantCache>(ctx, hw.domainProgram, currentDomainKey(hw), kDomainBits, outCache,
                                                  outBackEndOutput);
}

void selectHullVariant(GlContext *ctx, ShaderVariantCache *&outCache, const uint8_t *&outBackEndOutput) {
  const HardwareContext &hw = hardwareOf(ctx);
  selectOptionalVariant<HullShaderVariantCache>(ctx, hw.hullProgram, currentHullKey(hw), kHullBits, outCache,
                                                outBackEndOutput);
}

bool vertexInputsChange(const ShaderDeclInfo *outgoing, const ShaderDeclInfo *incoming) {
  constexpr uint8_t kComparable = 1u << 0;
  // Differences can be judged only if both declarations exist and have the comparable bit set.
  // Otherwise a change is assumed, which costs some repeated work but misses nothing.
  if (!outgoing || !incoming || !(outgoing->flags0 & kComparable) || !(incoming->flags0 & kComparable))
    return true;
  // Clamped to the size of the slot table, so that a larger usedCount cannot carry the memcmp past
  // it. The comparison of the two counts stands first in the condition below, so the tables are
  // compared only over a length both share.
  const uint32_t count = outgoing->usedCount < kDeclSlotCount ? outgoing->usedCount : kDeclSlotCount;
  if (outgoing->usedCount != incoming->usedCount ||
      std::memcmp(outgoing->positionToSlot, incoming->positionToSlot, count) != 0 ||
      outgoing->lastSlot != incoming->lastSlot || outgoing->lastPlainSlot != incoming->lastPlainSlot ||
      outgoing->systemCount != incoming->systemCount)
    return true;
  return outgoing->slotPairCount != incoming->slotPairCount;
}

namespace {
const ShaderDeclInfo *vertexInputDeclOf(const void *slot) {
  const auto *cache = static_cast<const ShaderVariantCache *>(slot);
  return cache && cache->shaderMetadata ? ShaderMetadata::getInputDeclInfo(cache->shaderMetadata) : nullptr;
}
} // namespace

void bindVertexProgram(HardwareContext &hw, const ShaderVariantCache *cache) {
  // Both results are worked out before bindGraphicsStage, while the slot still names the outgoing
  // program. The inputs of the same program are not compared with themselves.
  const bool rebinds = hw.vertexProgram != cache;
  const bool inputsChange =
      rebinds && vertexInputsChange(vertexInputDeclOf(hw.vertexProgram), vertexInputDeclOf(cache));
  bindGraphicsStage(hw, BindStage::Vertex, hw.vertexProgram, cache,
                    kPipelineDirtyVertexProgramBound | kPipelineDirtyVertexProgramKey);
  // The callback is optional and runs after the bind, so it sees the new program in place.
  if (inputsChange && hw.stageBinds.vertexInputsChanged)
    hw.stageBinds.vertexInputsChanged(hw.stageBinds.vertexInputsContext);
  // A new vertex program may or may not write clip distances, and it clips only if no geometry or
  // domain program is bound, so the clip fields of the stage keys are worked out anew.
  if (rebinds)
    updateUserClipPlaneKeys(hw, hw.clipPlaneEnableMask);
  if (!cache || !cache->shaderMetadata)
    return;
  uint8_t programFlags = 0;
  {
    // Every compile packs the metadata's flags anew under the cache mutex.
    CacheLock lock(cache->mutex);
    programFlags = packedFlagByte(*cache->shaderMetadata, 4);
  }
  // Reached only with metadata present; on an unbind the key bit keeps its last value. The mutex
  // has been released by now, as the key image belongs to this context.
  setVertexProgramKeyBit(hw, (programFlags & kVertexProgramKeyFlag) != 0);
}

void bindFragmentProgram(HardwareContext &hw, const ShaderVariantCache *cache) {
  const bool rebinds = hw.fragmentProgram != cache;
  bindGraphicsStage(hw, BindStage::Fragment, hw.fragmentProgram, cache,
                    kPipelineDirtyPixelDispatch | kPipelineDirtyFragmentProgramKey);
  // Runs on every bind, with null for an unbind, and before the refresh, which works from the
  // inputs stored here.
  keepFragmentSpriteInputs(hw.fragmentSpriteInputs, cache ? &cache->spriteInputs.view : nullptr);
  refreshSpriteCoordinateInputs(hw);
  // Stays zero for an unbind or a program without metadata, so the program's bits in the fragment
  // key are then set as for a program with no flags.
  uint8_t programFlags = 0;
  if (cache && cache->shaderMetadata) {
    // Every compile packs the metadata's flags anew under the cache mutex,
    // also one of another context drawing the same program.
    CacheLock lock(cache->mutex);
    programFlags = packedFlagByte(*cache->shaderMetadata, 4);
  }
  bindFragmentProgramKey(hw, cache, programFlags);
  if (rebinds)
    repackFragmentAttributeFormats(hw, cache);
}

// The dispatch path selects the compute variant itself and keeps its own
// marks: none of the draw's dirty words.
void bindComputeProgram(HardwareContext &hw, const ShaderVariantCache *cache) {
  StageBindLayout fromLayout{}, toLayout{};
  StageBindInfo from{}, to{};
  // Only the two layouts are passed on to the compute bind. The info structs are filled because
  // stageBindInfoOf delivers both together.
  const bool hasFrom = stageBindInfoOf(hw.computeProgram, fromLayout, from);
  const bool hasTo = stageBindInfoOf(cache, toLayout, to);
  bindComputeStage(hw, cache, hasFrom ? &fromLayout : nullptr, hasTo ? &toLayout : nullptr);
}

void bindHullProgram(HardwareContext &hw, const ShaderVariantCache *cache) {
  bindGraphicsStage(hw, BindStage::Hull, hw.hullProgram, cache,
                    kPipelineDirtyHullStage | kPipelineDirtyHullProgramKey);
  if (!cache)
    return;
  // Runs even if the same program is bound again, and before the program's key bits are written,
  // so the patch sizes follow the newly bound hull program.
  refreshPatchSizes(hw);
  const auto *hull = static_cast<const HullShaderVariantCache *>(cache);
  bool changed = writeHullProgramKeyBits(hw.stageKeys.hull, hull->outputControl, hull->programProperty != 0);
  // The workaround bit is written only in contexts that ask for it. In the assignment below the
  // call stands on the left of ||, so it runs even if the first write already reported a change;
  // swapped round, it could be skipped.
  if (hw.stageBinds.hullKeyTakesProgramFlag)
    changed = writeHullWorkaroundKeyBit(hw.stageKeys.hull, hull->flagByteBit0) || changed;
  if (changed)
    hw.dirty.pipelineDirty |= kPipelineDirtyHullProgramKey;
}

void bindDomainProgram(HardwareContext &hw, const ShaderVariantCache *cache) {
  const bool rebinds = hw.domainProgram != cache;
  bindGraphicsStage(hw, BindStage::Domain, hw.domainProgram, cache,
                    kPipelineDirtyDomainStage | kPipelineDirtyDomainProgramKey);
  // The domain side takes its patch size from the hull program, so the sizes are renewed on every
  // bind of a domain program, while the rest below is needed only when the program changes.
  if (cache)
    refreshPatchSizes(hw);
  if (!rebinds)
    return;
  // The context's variant, if it has one, is recorded by the caller that
  // knows the context (recordDomainPrimitive).
  hw.stageBinds.domainPrimitive = StagePrimitive{};
  updateUserClipPlaneKeys(hw, hw.clipPlaneEnableMask);
}

void setContextPatchVertices(HardwareContext &hw, uint32_t vertices) {
  // Only the low eight bits are kept, so counts up to 255 survive. The value is stored first
  // because refreshPatchSizes reads it from the state, and a hull program bound later picks it up
  // there.
  hw.stageBinds.patchVertices = uint8_t(vertices);
  refreshPatchSizes(hw);
}

void bindGeometryProgram(HardwareContext &hw, const ShaderVariantCache *cache) {
  const bool rebinds = hw.geometryProgram != cache;
  bindGraphicsStage(hw, BindStage::Geometry, hw.geometryProgram, cache,
                    kPipelineDirtyGeometryStage | kPipelineDirtyGeometryProgramKey);
  if (!rebinds)
    return;
  // The recorded primitive belonged to the outgoing program. The clip planes follow because
  // gaining or losing a geometry stage moves clipping to another stage.
  hw.stageBinds.geometryPrimitive = StagePrimitive{};
  updateUserClipPlaneKeys(hw, hw.clipPlaneEnableMask);
}

void syncFragmentKeySampleShading(HardwareContext &hw) {
  const auto *cache = static_cast<const ShaderVariantCache *>(hw.fragmentProgram);
  if (!cache || !cache->codeGenOutput)
    return;
  uint8_t &byte0 = cache->codeGenOutput->bytes[0];
  // Sets or clears bit 1 of the code generator's first output byte and keeps the others: 0x05
  // becomes 0x07 when the context's bit is on, and 0x07 becomes 0x05 when it is off.
  byte0 = uint8_t(hw.fragmentMetadataBit5 ? byte0 | 0x02u : byte0 & ~0x02u);
}

namespace {

/// Where a stage key image keeps its user clip planes.
struct ClipPlaneKeyField {
  // Bit number within the first byte of the image, so it must be below 8. It has to match the
  // stage's UserClipPlanes flag: 3 for vertex, 7 for domain, 1 for geometry.
  uint8_t flagBit;
  uint32_t maskByte;
  uint64_t keyDirtyBit;
};
// offsetof ties the mask's place in the byte image to the key struct. For the vertex key that is
// byte 20, behind the flags word and the 16 attribute formats; for domain and geometry it is byte
// 4.
constexpr ClipPlaneKeyField kVertexClipPlanes = {3, offsetof(VertexVariantKey, userClipPlaneMask),
                                                 kPipelineDirtyVertexProgramKey};
constexpr ClipPlaneKeyField kDomainClipPlanes = {7, offsetof(DomainVariantKey, userClipPlaneMask),
                                                 kPipelineDirtyDomainProgramKey};
constexpr ClipPlaneKeyField kGeometryClipPlanes = {1, offsetof(GeometryVariantKey, userClipPlaneMask),
                                                   kPipelineDirtyGeometryProgramKey};

/// Whether the stage gives the clipper distances to clip at: its own clip
/// distances, or a gl_ClipVertex the user clip planes measure.
bool writesClipDistances(const void *program) {
  // Without a program or its metadata the answer is no, which in turn leaves the clip planes out
  // of the keys.
  const auto *cache = static_cast<const ShaderVariantCache *>(program);
  if (!cache || !cache->shaderMetadata)
    return false;
  const ShaderMetadataImpl &metadata = cache->shaderMetadata->impl();
  return metadata.mOutputDeclInfo.clipDistanceMask != 0 || metadata.getCodeGenByte16() != 0;
}

void setClipPlanes(HardwareContext &hw, uint8_t *image, const ClipPlaneKeyField &field, uint32_t mask) {
  // Flag and mask move together: a nonzero mask sets the flag, a zero mask clears both. Mask 0x3
  // on the vertex image sets bit 3 of byte 0 and stores 3 at byte 20. The key is marked dirty only
  // if one of them changed, as the mark leads to a variant lookup.
  const uint8_t flag = uint8_t(1u << field.flagBit);
  const uint8_t first = mask ? uint8_t(image[0] | flag) : uint8_t(image[0] & ~flag);
  uint32_t stored;
  std::memcpy(&stored, image + field.maskByte, sizeof stored);
  if (first == image[0] && stored == mask)
    return;
  image[0] = first;
  std::memcpy(image + field.maskByte, &mask, sizeof mask);
  hw.dirty.pipelineDirty |= field.keyDirtyBit;
}

/// The stage that clips takes the plane equations among its driver
/// entries; a stage gaining or losing them sends its constants again.
void setClipPlaneEntries(HardwareContext &hw, uint8_t &flags, uint8_t bit, uint64_t constantsBit, bool on) {
  const uint8_t wanted = on ? uint8_t(flags | bit) : uint8_t(flags & ~bit);
  if (wanted == flags)
    return;
  flags = wanted;
  hw.dirty.pipelineDirty |= constantsBit;
}

} // namespace

void updateUserClipPlaneKeys(HardwareContext &hw, uint32_t enabledPlanes) {
  // Clipping belongs to the last bound stage before rasterisation: geometry, else domain, else
  // vertex. With none bound, last is null, writesClipDistances says no and planes is 0, so the
  // null comparisons below do no harm.
  const void *last = hw.geometryProgram ? hw.geometryProgram : hw.domainProgram ? hw.domainProgram : hw.vertexProgram;
  const uint32_t planes = writesClipDistances(last) ? enabledPlanes : 0;
  StageKeyImages &images = hw.stageKeys;
  // The stages that do not clip get a mask of 0, which clears what they held before. When a
  // geometry program joins a vertex program, the planes thus leave the vertex key and enter the
  // geometry key in one call.
  setClipPlanes(hw, images.vertex, kVertexClipPlanes, last == hw.vertexProgram ? planes : 0);
  setClipPlanes(hw, images.domain, kDomainClipPlanes, last == hw.domainProgram ? planes : 0);
  setClipPlanes(hw, images.geometry, kGeometryClipPlanes, last == hw.geometryProgram ? planes : 0);
  PushConstantInputs &in = hw.pushConstantInputs;
  // The equations are sent only to the stage that clips, and only while a plane is enabled, so
  // that the constants stay in step with the key written above.
  setClipPlaneEntries(hw, in.vertexFlags, kVertexClipPlaneEntries, kPipelineDirtyVertexConstants,
                      planes != 0 && last == hw.vertexProgram);
  setClipPlaneEntries(hw, in.domainFlags, kDomainClipPlaneEntries, kPipelineDirtyDomainConstants,
                      planes != 0 && last == hw.domainProgram);
  setClipPlaneEntries(hw, in.geometryFlags, kGeometryClipPlaneEntries, kPipelineDirtyGeometryConstants,
                      planes != 0 && last == hw.geometryProgram);
}

VertexVariantKey currentVertexKey(const HardwareContext &hw) {
  return keyFromImage<VertexVariantKey>(hw.stageKeys.vertex, kVertexKeyBytes);
}
HullVariantKey currentHullKey(const HardwareContext &hw) {
  return keyFromImage<HullVariantKey>(hw.stageKeys.hull, kHullKeyBytes);
}
DomainVariantKey currentDomainKey(const HardwareContext &hw) {
  return keyFromImage<DomainVariantKey>(hw.stageKeys.domain, kDomainKeyBytes);
}
GeometryVariantKey currentGeometryKey(const HardwareContext &hw) {
  return keyFromImage<GeometryVariantKey>(hw.stageKeys.geometry, kGeometryKeyBytes);
}
FragmentVariantKey currentFragmentKey(const HardwareContext &hw) {
  return keyFromImage<FragmentVariantKey>(hw.stageKeys.fragment, kFragmentKeyBytes);
}
FragmentVariantKey contextFragmentKey(GlContext *ctx, const ShaderMetadata *metadata) {
  const HardwareContext &hw = gpuStateOf(ctx).hardware;
  // Without a shadow image there is no current state to read, and the zero-initialised key stands
  // in.
  if (!hw.shadow)
    return FragmentVariantKey{};
  FragmentVariantKey key = currentFragmentKey(hw);
  // The program's bits come from the metadata passed in, not from the bound program, so a key can
  // be formed for a program that is not bound. Missing metadata counts as no flags.
  applyFragmentProgramKeyBits(hw, metadata ? packedFlagByte(*metadata, 4) : 0, key);
  return key;
}
ComputeVariantKey currentComputeKey(const HardwareContext &hw) {
  return keyFromImage<ComputeVariantKey>(hw.computeKey, kComputeKeyBytes);
}

bool buildConstantSlotRecords(ShaderVariantCache &cache, const uint8_t *kernelInfo, uint32_t startRegister) {
  // The old table goes first and the fields are reset, so every return below leaves either a
  // complete table or none. True with no table means that nothing of the default slot is pushed;
  // false means only that the allocation failed.
  std::free(cache.constantSlotRecords);
  cache.constantSlotRecords = nullptr;
  cache.constantSlotRecordCount = 0;
  const int32_t slot = cache.defaultBindingSlot;
  const uint32_t entries = pushEntryCount(kernelInfo);
  if (slot < 0 || entries == 0 || slotMaskOf(kernelInfo) == 0)
    return true;
  // The table is indexed by source register, so its length is the highest register used in the
  // default slot plus one. Registers 0 and 5 give six records, four of them zeroed and unused.
  // Registers fit in a byte, so there are at most 256.
  uint32_t count = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const PushEntry e = pushEntry(kernelInfo, i);
    if (e.slot == uint32_t(slot) && e.sourceRegister + 1 > count)
      count = e.sourceRegister + 1;
  }
  if (count == 0)
    return true;
  auto *records = static_cast<ConstantSlotRecord *>(std::calloc(count, sizeof(ConstantSlotRecord)));
  if (!records)
    return false;
  cache.constantSlotRecords = records;
  cache.constantSlotRecordCount = count;
  // reg and component form a cursor over the pushed registers, four components each. Entries of
  // the default slot fill them without gaps in entry order; entries of other slots are skipped and
  // do not move it.
  uint32_t reg = startRegister;
  uint32_t component = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const PushEntry e = pushEntry(kernelInfo, i);
    if (e.slot != uint32_t(slot))
      continue;
    ConstantSlotRecord &record = records[e.sourceRegister];
    // With start register 4, an entry for register 0 with mask 7 lands in components 0 to 2 of
    // register 4. A following entry for register 1 with mask 3 puts its first component in the
    // last place of register 4 and its second at the start of register 5.
    for (uint32_t k = 0; k < 4; ++k) {
      if ((e.componentMask >> k & 1u) == 0)
        continue;
      // A component pushed twice keeps its first placement. The cursor still advances below,
      // because the repeated component takes up room in the pushed data as well.
      if (!record.component[k].placed) {
        record.used = 1;
        record.component[k] = ConstantSlotPlacement{1, reg, component};
      }
      component = (component + 1) % 4;
      if (component == 0)
        ++reg;
    }
    // Marks a record whose entry left the cursor inside a register or pushed only some of the four
    // components. A full entry that begins on a register boundary, mask 15 at component 0, ends on
    // one and does not set the mark. Once set, it is not cleared by later entries.
    if (component != 0 || (e.componentMask != 0 && e.componentMask != 15))
      record.partial = 1;
  }
  return true;
}

namespace {
// The cache argument only selects the key type. The untyped key must point to a key of that very
// stage, and must not be null.
template <typename Cache> const typename Cache::KeyType &keyOf(const Cache &, const void *key) {
  return *static_cast<const typename Cache::KeyType *>(key);
}
} // namespace

const CompiledVariant *resolveStageVariant(GlContext *ctx, ShaderVariantCache &cache, const void *key,
                                           ExecutableShader *preloaded, bool &isNew) {
  return visitStageCache(cache, [&](auto &stage) -> const CompiledVariant * {
    using Stage = std::remove_reference_t<decltype(stage)>;
    // Decided at compile time for stages that may work without contexts, the vertex and fragment
    // ones, then at run time by the cache's flag. In the own-map path no lock is taken, so the
    // caller must already hold the cache mutex; in the other path resolve takes it itself.
    if constexpr (StageOps<Stage>::kOwnMapWithoutContexts)
      if (!stage.perContextMaps)
        return resolveInOwnMap(stage, ctx, keyOf(stage, key), preloaded, isNew);
    return resolve(stage, ctx, keyOf(stage, key), preloaded, isNew);
  });
}

bool fillStageVariant(GlContext *ctx, ShaderVariantCache &cache, const void *key, CompiledVariant &variant,
                      ExecutableShader *preloaded) {
  // Fills a variant that the caller supplies, without touching the variant map or the last-used
  // hints. The variant must be of the stage's own type, and what it held before is overwritten
  // without being released.
  return visitStageCache(cache, [&](auto &stage) {
    using Variant = typename std::remove_reference_t<decltype(stage)>::VariantType;
    return fillNewVariant(stage, ctx, keyOf(stage, key), static_cast<Variant &>(variant), preloaded);
  });
}

void completeStageLookup(ShaderVariantCache &cache, const CompiledVariant *variant, bool isNew) {
  visitStageCache(cache, [&](auto &stage) {
    using Variant = typename std::remove_reference_t<decltype(stage)>::VariantType;
    completeLookup(stage, static_cast<const Variant *>(variant), isNew);
  });
  // The fragment flags are read again after the general completion, the same order as in the
  // fragment cache's own lookupOrCompile.
  if (cache.stage() == kVariantStageFragment)
    rereadFragmentFlags(static_cast<FragmentShaderVariantCache &>(cache));
}

// Gives callers outside the unnamed namespace the same slot bits that completeLookup adds to a
// cache's mask.
uint32_t pushEntrySlotMask(const uint8_t *kernelInfo) { return pushEntrySlotBits(kernelInfo); }

} // namespace qa
