//===- core/glsl/HardwareProgram.h - The device side of one linked stage --===//
//
// A HardwareProgram is what the draw and dispatch paths need of one linked
// stage beyond its compiled variants: the stage's variant cache, the
// uniform slots that say where each 16-byte slot of each uniform lives on
// the GPU (a push-constant register or the default uniform block in
// memory), the 64-byte aligned shadow of that block, the stage's sampler
// table and the per-draw binding state.
//
// Slot keys: keys 0 to 2028 are built-in uniform locations; user location
// L has key 2029 + L.
//
// The object is reference counted and shared by the contexts of a share
// group; it has no lock of its own (only its cache's maps are locked). It
// owns its slot lists, its sampler table and its shadow; it does not own
// the cache, which releaseForContext destroys.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_HARDWAREPROGRAM_H
#define QA_CORE_GLSL_HARDWAREPROGRAM_H

#include "core/glsl/ShaderVariantCache.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace qa {

class GpuResource;
class ProgramMetadataImpl;
class ProgramUniformsImpl;
class ProgramUniformStorage;
class GpuResourcePool;
struct GpuContextState;
struct GlContext;
struct ShaderUniformEntry;

/// The first user uniform key.
constexpr uint32_t kUserSlotKeyBase = 2029;
/// A first-slot entry of a location without slots.
constexpr uint32_t kNoFirstSlot = 0xFFFFFFFFu;

/// What the creator of a stage's hardware program hands it.
struct StageCreation {
  const ShaderStageCompileInfo *compileInfo = nullptr;
  const ProgramUniformsImpl *uniformStore = nullptr;
  const std::vector<uint32_t> *storageBlockBindings = nullptr;
};

enum UniformSlotResidence : uint32_t {
  kSlotInRegister = 0,
  kSlotInMemory = 1,
  /// Gathered into registers, the memory copy kept.
  kSlotInBoth = 2,
};

/// The two slot lists of a stage, by the number addUniformSlots and
/// copyUniformValues take.
enum UniformSlotList : uint32_t {
  kBuiltInSlotList = 0,
  kUserSlotList = 1,
};

/// One 16-byte slot of a uniform in one stage.
struct UniformSlot {
  /// Register: dword index in the push-constant area, counted from the
  /// vertex stage's area; memory: address of the slot's 16 bytes in the
  /// shadow; 0 for residence 2.
  uint64_t destination = 0;
  /// The stage's push-constant dirty bit (0 for memory slots).
  uint32_t dirtyMask = 0;
  uint64_t memoryDestinations[4] = {};
  int32_t componentIndex[4] = {-1, -1, -1, -1};
  uint8_t single = 1;
  uint8_t present = 1;
  uint32_t residence = kSlotInRegister;
  /// Register: 16-byte register of the slot in the stage's area; memory:
  /// dword offset in the shadow.
  uint32_t offset = 0;
  /// User slots: the value block that feeds the slot.
  void *sourceValue = nullptr;
  /// Built-in slots: the location and the value-block index relative to
  /// the uniform's first block.
  uint32_t location = 0;
  uint32_t storeOffset = 0;
  /// Moved to gathered registers by constant gathering; later fittings
  /// leave it alone.
  uint8_t gathered = 0;
};

/// What one context's draws keep of one bound stage: where its default
/// block went, which of its bindings are still to be made and the counts
/// of the last ones. The stage's program is shared by the contexts of a
/// share group; this record is not (the program manager keeps one per
/// stage and starts it afresh whenever the stage is bound).
struct StageDrawState {
  /// The upload pool, its generation and the offset of the last copy.
  GpuResourcePool *ring = nullptr;
  uint32_t ringGeneration = 0;
  uint32_t ringOffset = 0;
  /// The program's change counts this context's copies were made for.
  uint32_t shadowChanges = 0;
  uint32_t atomicCounterChanges = 0;
  uint32_t storageBufferChanges = 0;
  /// Bindings this context has still to make.
  uint8_t atomicCountersDirty = 1;
  uint8_t storageBuffersDirty = 1;
  uint32_t boundAtomicCounterBuffers = 0;
  uint32_t boundStorageBuffers = 0;

  uint32_t boundAtomicCounterBufferCount() const { return boundAtomicCounterBuffers; }
  uint32_t boundStorageBufferCount() const { return boundStorageBuffers; }
};

/// Clears one of a program's dirty bytes and answers whether it was set.
/// The draws of two contexts sharing the program may clear it at once.
inline bool takeDirtyByte(uint8_t &byte) { return __atomic_exchange_n(&byte, uint8_t(0), __ATOMIC_RELAXED) != 0; }

/// A node of a FreeIndexList.
class FreeIndexNode {
public:
  virtual ~FreeIndexNode() = default;
  FreeIndexNode *next = nullptr;
  FreeIndexNode *previous = nullptr;
  uint32_t index = 0;
};

/// The indices of removed table entries: a circular list of live nodes and
/// one of spare nodes (at most kSpareLimit are kept).
class FreeIndexList {
public:
  FreeIndexList();
  virtual ~FreeIndexList();
  FreeIndexList(const FreeIndexList &) = delete;
  FreeIndexList &operator=(const FreeIndexList &) = delete;

  /// Records \p index, reusing a spare node; false when no node can be had.
  bool push(uint32_t index);
  /// Takes the most recent index off the live list; false when empty.
  bool pop(uint32_t &index);
  uint32_t liveCount() const { return live; }
  uint32_t spareCount() const { return spares; }

  /// A node leaving the live list is kept while fewer spares exist.
  static constexpr uint32_t kSpareLimit = 33;

private:
  FreeIndexNode liveHead;
  FreeIndexNode spareHead;
  uint32_t live = 0;
  uint32_t spares = 0;
};

/// A growable array of entry pointers with a free-index list.
class IndexedEntryTable {
public:
  IndexedEntryTable() = default;
  virtual ~IndexedEntryTable();
  IndexedEntryTable(const IndexedEntryTable &) = delete;
  IndexedEntryTable &operator=(const IndexedEntryTable &) = delete;

  /// Sets the count (0 does nothing). A capacity below the count grows to
  /// twice itself or, when that is still short, to 32 for counts below 32
  /// and to the count rounded up to 32 otherwise; new entries are null.
  /// False when the array cannot grow (the table is unchanged).
  virtual bool resize(uint32_t newCount);

  void **entries = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  FreeIndexList *freeList = nullptr;
};

/// One sampler uniform of the stage.
struct StageSamplerEntry {
  /// The sampler slot the link gave the element, which the shader reads
  /// its texture and sampler state at (the explicit binding, else the next
  /// free slot).
  uint32_t samplerId = 0;
  uint32_t unit = 0;
  uint32_t previousUnit = 0;
  uint32_t targetIndex = 0;
  uint8_t flag = 0;
  uint8_t hasCorrelatedUniforms = 0;
  /// Built-in slot keys of the driver uniforms that depend on the texture.
  std::vector<uint32_t> correlatedUniformIds;
  /// Red, green, blue, alpha as GL enums.
  uint32_t swizzle[4] = {};
};

/// The stage's samplers by sampler location (null where none).
class StageSamplerTable final : public IndexedEntryTable {
public:
  ~StageSamplerTable() override;
  bool resize(uint32_t newCount) override;

  StageSamplerEntry *entry(uint32_t i) const {
    return i < count ? static_cast<StageSamplerEntry *>(entries[i]) : nullptr;
  }
  /// Records every entry's index in the free list and frees the entries.
  void releaseEntries();
};

/// The GL swizzle of a SamplerMap nibble: 0-5 are GL_RED, GL_GREEN,
/// GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE; any other value GL_ZERO.
uint32_t swizzleFromNibble(uint32_t nibble);

/// One further variant of a stage read from a program binary.
struct LoadedVariant {
  /// Its machine code; null when the binary carried none.
  ExecutableShader *executable = nullptr;
  /// Its key, of the stage's key type.
  const void *key = nullptr;
  /// The stage code (255 in lists of collectVariants); not read by the
  /// installation.
  uint8_t stage = 255;
};

/// Makes the shadow allocations of HardwareProgram::init fail from the
/// \p nth one on (counting from 1; 0 lets every one succeed), so that the
/// failure path can be run.
void failShadowAllocationsFrom(uint32_t nth);

class HardwareProgram {
public:
  HardwareProgram();
  virtual ~HardwareProgram();
  HardwareProgram(const HardwareProgram &) = delete;
  HardwareProgram &operator=(const HardwareProgram &) = delete;

  /// A new object (reference count 1) made by init; null when memory is
  /// short or init fails (the object destroyed).
  static HardwareProgram *create(GlContext *ctx, const StageCreation &creation, ShaderVariantCache *cache);

  /// Builds the object for \p cache's stage: slot lists, sampler table,
  /// shadow and slot destinations. False when the shadow the memory slots
  /// need cannot be allocated; the stage then fails (GL_OUT_OF_MEMORY is
  /// the caller's).
  bool init(GlContext *ctx, const StageCreation &creation, ShaderVariantCache *cache);

  /// Appends the slots of one uniform: \p list 0 built-in, 1 user.
  void addUniformSlots(uint32_t list, uint32_t location, const ShaderUniformEntry &entry);

  /// The slot \p element of the uniform of \p slotKey; null when the key
  /// names no described location or the element lies past the list.
  UniformSlot *uniformForLocation(GlContext *ctx, uint32_t slotKey, uint32_t element);

  /// Clears the hardware context's stage slots of \p ctx that hold this
  /// program's cache; slots holding another program's are left alone.
  void unbindFromContext(GlContext *ctx);
  /// Removes \p ctx's entry from the cache's per-context map.
  void releaseContextState(GlContext *ctx);
  /// Unbinds from \p ctx and destroys the caches (their GPU buffers
  /// released through \p ctx's command buffer, none for a null \p ctx).
  virtual void releaseForContext(GlContext *ctx);

  void addReference() { referenceCount.fetch_add(1, std::memory_order_relaxed); }
  /// Drops a reference; the last one releases the caches for \p ctx (or
  /// without a device context when \p ctx is null) and deletes the object.
  static void release(HardwareProgram *program, GlContext *ctx);

  /// Makes sure the stage's cache has a compiled variant with a back-end
  /// output for \p ctx: once per cache, the variant of the cache's first
  /// key (of \p ctx's current state while the cache has none) is resolved
  /// and the cache completed from it. False when the stage has no usable
  /// cache (no GL error is recorded: the caller reports the failure);
  /// otherwise the first call applies the constant gathering of the
  /// built-in slots. The caller holds the shader mutex.
  bool ensureStageVariants(GlContext *ctx);
  /// Enters the further variants a program binary carried for the stage
  /// into its cache, for the creating context, so that draws with their
  /// keys find them without a compile: a record with code installs it, one
  /// without is compiled from its key. A record whose key the context
  /// already has is skipped; one whose compile, upload or build fails
  /// leaves its key failed. The cache's completion and the slots are left
  /// as ensureStageVariants made them. The caller holds the shader mutex.
  void installLoadedVariants(const std::vector<LoadedVariant> &variants);

  /// Constant gathering (active only while \p ctx's constant-gathering
  /// flag is set) for one slot of \p list (0 built-in, 1 user): a memory
  /// slot goes through gatherUniformSlot; a register slot past the push
  /// constants the current variant reads is dropped (present 0). Slots
  /// already gathered, or kept in both places, are left alone.
  void fitUniformSlot(GlContext *ctx, ShaderVariantCache *stageCache, UniformSlot &slot, uint32_t list);
  /// Rewrites a memory slot after the cache's ConstantSlotRecords: a
  /// gathered register becomes a register slot (both places while the
  /// context's variant still reads the default block through memory), an
  /// ungathered one the variant no longer reads is dropped; the memory
  /// counters follow, and the default block leaves the pushed-buffer list
  /// once no slot of it is read through memory.
  void gatherUniformSlot(GlContext *ctx, ShaderVariantCache &stageCache, UniformSlot &slot, uint32_t list);
  /// Fits every built-in slot with the first stage cache held, once.
  void applyConstantGathering(GlContext *ctx);

  /// The per-draw refresh of the texture driver uniforms: while flag-word
  /// bit 40 or 50 is set, each sampler with correlated driver uniforms
  /// has them written from the texture bound at its unit and target
  /// (none: the sampler is skipped). Answers true.
  bool updateTextureUnitUniforms(GlContext *ctx);
  /// Whether the program declares driver uniforms that follow textures.
  bool hasTextureDriverUniforms() const;
  /// The per-draw upload of the stage's default uniform block: while
  /// flag-word bit 43 or 53 is set, a shadow that changed since \p state's
  /// copy (or a pool that moved to another buffer since) is written into
  /// the hardware context's upload pool of the stage, at 64-byte granules,
  /// and the place it went remembered in \p state; a graphics stage then
  /// has that range bound at the block's buffer slot. True when done or
  /// nothing to do. A pool that cannot take the block records
  /// GL_OUT_OF_MEMORY and keeps the shadow and the flag bits dirty for the
  /// next draw; the answer is then true with constant promotion on
  /// ("OGL_cb2cr" not 0) and false without.
  bool uploadDefaultUniformBlock(GlContext *ctx, StageDrawState &state);

  /// Puts the values of \p list's slots where this context's draws read
  /// them, when the program is put to use: register slots into the
  /// hardware context's push-constant staging (the stage's push-constant
  /// dirty bit raised), memory slots into the default-block shadow (marked
  /// for upload), slots kept in both places into both. User slots read the
  /// value slot the binding recorded, built-in slots the hardware context's
  /// built-in storage; samplers without a handle and slots without a source
  /// are skipped.
  void copyUniformValues(GlContext *ctx, UniformSlotList list);

  /// The stage's uniform blocks of \p blocks (the storage of the program
  /// that owns the stage, whose bindings glUniformBlockBinding changes):
  /// each block the stage reads, at a binding point below 84, has the
  /// range of its GL_UNIFORM_BUFFER point written at the block's buffer
  /// slot. A point without a buffer binds nothing; false as soon as a
  /// range passes the end of its buffer.
  bool bindUniformBuffers(GlContext *ctx, const ProgramUniformStorage &blocks);
  /// The stage's atomic-counter buffers (at most 8, the list's -1 entries
  /// skipped) at storage slots atomicCounterBase() + i; counts the
  /// bindings in \p state. False as bindUniformBuffers.
  bool bindAtomicCounterBuffers(GlContext *ctx, const ProgramUniformStorage &counters, StageDrawState &state);
  /// The stage's shader-storage blocks (at most 16) at storage slots i from
  /// their GL_SHADER_STORAGE_BUFFER points; counts them in \p state. False
  /// as bindUniformBuffers, and for a block index the program has no
  /// binding for.
  bool bindStorageBuffers(GlContext *ctx, StageDrawState &state);

  /// Where the link placed the stage's resources in its storage surface
  /// entries, which its binding table names from entry 56 on: the stage's
  /// storage blocks from 0, one entry per atomic-counter uniform from
  /// atomicCounterBase() (the number of storage blocks), the images from
  /// imageBase() (the entries the link gave the two lists before them).
  uint32_t atomicCounterBase() const;
  uint32_t imageBase() const;
  /// The bindings above while \p state's context has them still to make:
  /// since the stage was bound, or since the program's dirty byte was last
  /// set in any context. A refused binding answers false and keeps them
  /// pending for the next draw.
  bool flushAtomicCounterBindings(GlContext *ctx, const ProgramUniformStorage &counters, StageDrawState &state);
  bool flushStorageBufferBindings(GlContext *ctx, StageDrawState &state);

  /// The stage's subroutine selections of \p storage as the shader reads
  /// them, one word per subroutine uniform location (0 for an empty one),
  /// in a new buffer bound at buffer slot 15. Nothing for a stage without
  /// subroutine uniforms. A buffer that cannot be made records
  /// GL_OUT_OF_MEMORY and binds the null buffer. Answers whether the table
  /// went out.
  bool uploadSubroutineTable(GlContext *ctx, const ProgramUniformStorage &storage);
  /// The compute stage's auxiliary buffer (the dispatch-indirect buffer a
  /// shader reading gl_NumWorkGroups reads its counts from) brought up to
  /// the dispatch being issued; answers true. Other stages do nothing.
  bool refreshComputeAuxiliaryBuffer(GlContext *ctx);
  /// Replaces the subroutine-table buffer by a new one of \p bytes (rounded
  /// up to 64) and describes it in subroutineTableSurface; its write
  /// mapping, or null (no buffer) when it cannot be made or mapped.
  void *allocateSubroutineTableBuffer(GlContext *ctx, uint32_t bytes);

  /// The stage's cache (null above stage 5).
  ShaderVariantCache *cache() const { return stage < kVariantStageCount ? stageCaches[stage] : nullptr; }

  std::atomic<int32_t> referenceCount{1};
  ShaderVariantCache *stageCaches[kVariantStageCount] = {};
  uint32_t memorySlotBytes = 0;
  uint32_t builtInMemoryBytes = 0;
  uint32_t userMemoryBytes = 0;
  uint8_t *defaultBlockShadow = nullptr;
  uint8_t atomicCountersDirty = 0;
  uint8_t storageBuffersDirty = 0;
  uint8_t deferredCompile = 0;
  StageSamplerTable samplers;
  const ProgramMetadataImpl *programMetadataImpl = nullptr;
  uint8_t stage = kVariantStageCount;
  GlContext *creatorContext = nullptr;
  void *subroutineRecord = nullptr;
  uint8_t defaultBlockDirty = 0;
  /// Raised each time a draw finds defaultBlockDirty, atomicCountersDirty
  /// or storageBuffersDirty set (and clears it), so that every context
  /// learns of the change, not only the one that drew first.
  std::atomic<uint32_t> shadowChanges{0};
  std::atomic<uint32_t> atomicCounterChanges{0};
  std::atomic<uint32_t> storageBufferChanges{0};
  uint32_t registerSlotCount = 0;
  uint8_t *shadowAllocation = nullptr;
  GpuResource *subroutineTableBuffer = nullptr;
  uint32_t hardwareStage = 6;
  std::vector<uint32_t> builtInFirstSlot;
  std::vector<uint32_t> userFirstSlot;
  uint8_t subroutineTableSurface[64] = {};
  uint32_t subroutineTableExtra = 0;
  std::vector<UniformSlot> builtInSlots;
  std::vector<UniformSlot> userSlots;
  uint8_t gatheringApplied = 0;
  const ProgramUniformsImpl *uniformStore = nullptr;
  const std::vector<uint32_t> *storageBlockBindings = nullptr;

private:
  void buildSamplerTable(const ShaderMetadata &metadata);
  void addStageUniforms(const ShaderMetadata &metadata);
  bool allocateShadow();
  /// The shadow written into \p pool and its place remembered; false (with
  /// GL_OUT_OF_MEMORY recorded and the shadow kept dirty) when the pool
  /// cannot take it.
  bool writeDefaultBlock(GlContext *ctx, GpuContextState &gpu, GpuResourcePool &pool, StageDrawState &state);
  void resolveSlotDestinations(GlContext *ctx);
  void releaseCaches(GpuContextState *gpu);
};

} // namespace qa

#endif // QA_CORE_GLSL_HARDWAREPROGRAM_H
