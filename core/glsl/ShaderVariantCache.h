//===- core/glsl/ShaderVariantCache.h - A linked stage's compiled variants -===//
//
// Every stage of a linked program owns one ShaderVariantCache: the stage's
// inputs to the back end (its IntermediateShader and ShaderMetadata, or the
// serialised IR a program binary brought, restored on the first compile
// that needs it) and every variant compiled for it, keyed by the stage's
// variant key.
//
// Two maps per cache:
//  - the variant map, key to CompiledVariant, shared by every context and
//    guarded by the cache mutex (the process-wide shader mutex); it owns
//    the variants, and its nodes never move, so pointers into it stay
//    valid until releaseGpuResources;
//  - the per-context map, context to PerContextVariants: each context's
//    own inner map of the keys it has resolved and its last-used node. A
//    context's inner map belongs to the thread the context is current on
//    and is read and written without the mutex.
//
// A key whose compile, upload or hardware-state build failed stays in the
// variant map without a usable variant: later draws with it fail at once,
// without a second compile.
//
// The resolution of a key for a draw, the link-time lookupOrCompile and
// the prebuilt fragment variants are in VariantSelection.h.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_GLSL_SHADERVARIANTCACHE_H
#define QA_CORE_GLSL_SHADERVARIANTCACHE_H

#include "core/glsl/FragmentVariantHwState.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/RoutingDecls.h"
#include "core/glsl/VariantKeys.h"
#include "core/glsl_fe/program_metadata/BackEndCompile.h"
#include "hw/AttributeRouting.h"
#include "hw/ProgramInputHooks.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace qa {

class GpuResource;
class IntermediateShader;
class ProgramMetadataImpl;
class ProgramUniformsImpl;
class ShaderMetadata;
class ShaderVariantCache;
struct BackEndCodeGenOutput;
struct GlContext;
struct GpuContextState;

/// Front-end stage codes of the caches.
enum VariantStage : uint8_t {
  kVariantStageVertex = 0,
  kVariantStageHull = 1,
  kVariantStageDomain = 2,
  kVariantStageGeometry = 3,
  kVariantStageFragment = 4,
  kVariantStageCompute = 5,
  kVariantStageCount = 6,
};

/// Hardware stage order (the order of the hardware context's per-stage
/// areas): 0 vertex, 1 geometry, 2 fragment, 3 hull, 4 domain, 5 compute;
/// 6 for a front-end code above 5.
uint32_t hardwareStageOf(uint8_t frontEndStage);

/// The bytes of a stage's serialised IntermediateShader record, shared
/// between the program-binary reader and the stage's cache until the first
/// compile restores the object from them.
using SerialisedIr = std::shared_ptr<const std::vector<uint8_t>>;

/// The compile of a new variant's executable from its draw-state record:
/// true with the executable stored in \p variant. The driver's own is
/// compileShaderVariant; tests hand in stand-ins.
using VariantCompileFn = bool (*)(GlContext *ctx, ShaderVariantCache &cache, const NosRecord &record,
                                  CompiledVariant &variant);

/// The creation record of a cache.
struct ShaderStageCompileInfo {
  uint8_t stage = 0;
  /// Carried for the hardware program; the caches do not read it.
  const ProgramMetadataImpl *programMetadata = nullptr;
  ShaderMetadata *shaderMetadata = nullptr;
  IntermediateShader *intermediateShader = nullptr;
  /// A variant already compiled for the key (program-binary load).
  ExecutableShader *preloadedExecutable = nullptr;
  /// The stage's serialised IntermediateShader, when it has no object yet.
  SerialisedIr serialisedIr;
  /// The stage's key of the first variant (the stage's key type).
  const void *key = nullptr;
  int32_t defaultBindingSlot = 0;
  /// 1: the cache keeps per-context variant maps.
  uint8_t perContextMaps = 0;
  /// Read by the hardware program: the stage's compile is deferred.
  uint8_t inheritFlag = 0;
  /// Null: compileShaderVariant.
  VariantCompileFn compileVariant = nullptr;
};

/// Fills \p info: the arguments, no preloaded executable and no serialised
/// IR; defaultBindingSlot is the default block's binding-table slot of the
/// stage in \p uniforms, or in the hardware context's current store when
/// \p uniforms has none (-1), or 0 without \p uniforms.
void initStageCompileInfo(ShaderStageCompileInfo &info, GlContext *ctx, const ProgramMetadataImpl *programMetadata,
                          ShaderMetadata *shaderMetadata, uint8_t stage, IntermediateShader *intermediateShader,
                          const void *key, uint8_t perContextMaps, uint8_t inheritFlag,
                          const ProgramUniformsImpl *uniforms);

//===-- Variant records ----------------------------------------------------===//

/// Words of the stage command images a variant's hardware words start
/// from.
constexpr uint32_t kHullStageCommandWords = 9;
constexpr uint32_t kDomainStageCommandWords = 11;
constexpr uint32_t kDomainSecondCommandWords = 4;
constexpr uint32_t kGeometryStageCommandWords = 10;
constexpr uint32_t kFragmentHardwareWords = 12;
constexpr uint32_t kComputeCommandWords[3] = {8, 9, 6};

struct HullCompiledVariant : CompiledVariant {
  uint32_t stageCommand[kHullStageCommandWords] = {};
  /// What the variant needs of the URB in each pipeline shape.
  uint64_t urbWords[4] = {};
  GpuResource *kernelBuffer = nullptr;
  GpuResource *scratchBuffer = nullptr;
  ExpandedGatherTable expandedGather;
};

struct DomainCompiledVariant : CompiledVariant {
  uint32_t stageCommand[kDomainStageCommandWords] = {};
  uint32_t secondCommand[kDomainSecondCommandWords] = {};
  /// What the variant needs of the URB in each pipeline shape.
  uint64_t urbWords[4] = {};
  GpuResource *kernelBuffer = nullptr;
  GpuResource *scratchBuffer = nullptr;
  ExpandedGatherTable expandedGather;
};

struct GeometryCompiledVariant : CompiledVariant {
  uint32_t stageCommand[kGeometryStageCommandWords] = {};
  /// What the variant needs of the URB in each pipeline shape.
  uint64_t urbWords[4] = {};
  GpuResource *kernelBuffer = nullptr;
  GpuResource *scratchBuffer = nullptr;
  ExpandedGatherTable expandedGather;
};

struct FragmentCompiledVariant : CompiledVariant {
  /// See newVariantBuildStamp.
  uint64_t buildStamp = newVariantBuildStamp();
  /// The pixel-stage command's words.
  uint32_t hardwareWords[kFragmentHardwareWords] = {};
  /// The second pixel-stage command's words.
  uint32_t extraWords[kFragmentExtraWords] = {};
  /// Word 56 of the back end's pixel output record.
  uint32_t keptOutputWord = 0;
  GpuResource *kernelBuffer = nullptr;
  GpuResource *scratchBuffer = nullptr;
  ExpandedGatherTable expandedGather;
};

struct ComputeCompiledVariant : CompiledVariant {
  uint32_t commandA[kComputeCommandWords[0]] = {};
  uint32_t commandB[kComputeCommandWords[1]] = {};
  uint32_t commandC[kComputeCommandWords[2]] = {};
  GpuResource *kernelBuffer = nullptr;
  GpuResource *scratchBuffer = nullptr;
};

/// Where one component of a default-constant-buffer register goes.
struct ConstantSlotPlacement {
  uint8_t placed = 0;
  uint32_t destinationRegister = 0;
  uint32_t destinationComponent = 0;
};

/// One source register of the default constant buffer.
struct ConstantSlotRecord {
  uint8_t used = 0;
  /// The components did not fill whole destination registers.
  uint8_t partial = 0;
  ConstantSlotPlacement component[4];
};

/// The lock of the variant and per-context maps: the process-wide shader
/// mutex, or a test's stand-in. A null native mutex (a process without
/// threads) is not locked.
struct CacheMutex {
  void (*lock)(void *native);
  void (*unlock)(void *native);
  void *native;
  /// The lock with the thread library's result (0: held); null when the
  /// lock cannot fail.
  int (*lockChecked)(void *native) = nullptr;
};

/// The process-wide shader mutex as a CacheMutex.
CacheMutex *globalShaderCacheMutex();

/// One entry of collectVariants: a variant, its key and the marker 255.
struct CollectedVariant {
  const CompiledVariant *variant = nullptr;
  const void *key = nullptr;
  uint8_t marker = 255;
};

/// A context's view of one cache: its inner map and the address of its
/// last-used node, opaque outside the stage class; what the hardware
/// context remembers per stage.
struct PerContextView {
  void *innerMap = nullptr;
  void *lastUsed = nullptr;
};

//===-- The base class -----------------------------------------------------===//

class ShaderVariantCache {
public:
  virtual ~ShaderVariantCache();
  /// Takes the compile info's inputs (references on the metadata and the
  /// IntermediateShader) and the stage properties; valid = 1.
  virtual void init(const ShaderStageCompileInfo &info);
  /// Releases every variant's executable and GPU buffers (through \p gpu's
  /// command buffer; none when \p gpu is null) and empties the variant map.
  virtual void releaseGpuResources(GpuContextState *gpu) = 0;
  /// \p out receives the first variant; with \p maxCount above 0 the other
  /// variants are appended to \p list in key order until it holds
  /// \p maxCount entries.
  virtual void collectVariants(CollectedVariant &out, std::vector<CollectedVariant> &list, uint32_t maxCount) = 0;
  /// Registers \p ctx and, on the first run, resolves the compile info's
  /// key and derives the cache's state from its variant (VariantSelection.h).
  virtual void lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) = 0;

  /// Rebuilds the IntermediateShader from the serialised bytes: 0 on
  /// success (the bytes are dropped), else nonzero with the bytes kept.
  int32_t restoreIntermediateShader(GlContext *ctx);
  /// Called once a variant has been chosen for a draw; nothing to do.
  void onVariantSelected(const void *key) { (void)key; }
  /// Packed-flags byte 4 bit 5 of the stage's metadata.
  bool stageFlagBit5() const;
  /// The first four push-constant layout words and the two metadata words
  /// from the metadata's code-generation output; nothing without metadata.
  void refreshFromMetadata();
  /// Takes the metadata's code-generation output when it is still null.
  void takeCodeGenBlocks();
  /// Rebuilds the routing records from the metadata's declarations (all
  /// empty without metadata). Init does this, and so does the first
  /// compile, which builds the declarations; later variants keep them.
  void refreshRoutingRecords();

  /// The front-end stage of the cache.
  uint8_t stage() const { return frontEndStage; }
  /// Unique among the caches of the process.
  uint64_t serial() const { return cacheSerial; }

  uint32_t hardwareStageKind = 0;
  uint8_t valid = 0;
  uint8_t inheritFlag = 0;
  uint8_t initialised = 0;
  ConstantSlotRecord *constantSlotRecords = nullptr;
  uint32_t constantSlotRecordCount = 0;
  int32_t defaultBindingSlot = 0;
  // Contexts of a share group draw with one cache on their own threads, and
  // each publishes what its variants gather into these two words.
  std::atomic<uint8_t> usesExtraConstantSlots{0};
  std::atomic<uint32_t> constantBufferMask{0};
  IntermediateShader *intermediateShader = nullptr;
  ShaderMetadata *shaderMetadata = nullptr;
  SerialisedIr serialisedIr;
  uint8_t perContextMaps = 0;
  CacheMutex *mutex = nullptr;
  int32_t pushConstantLayout[16];
  int32_t metadataWordA = 0;
  uint32_t metadataWordB = 0;
  /// The metadata's code-generation output, taken on the first compile.
  BackEndCodeGenOutput *codeGenOutput = nullptr;
  /// The back-end output of the variant the last lookupOrCompile chose.
  const uint8_t *currentBackEndOutput = nullptr;
  /// What the attribute routing reads of the stage's declarations: the
  /// inputs (of a fragment stage) and the outputs (of a stage before
  /// rasterisation); the binds hand them to the hardware context.
  FragmentInputRecord routingInputs;
  LastStageOutputRecord routingOutputs;
  /// The fragment stage's input table for the point-sprite inputs, built
  /// with the routing records; the fragment bind hands it on too.
  SpriteInputRecord spriteInputs;
  /// A compile has built the routing records from its declarations.
  uint8_t routingFromCompile = 0;
  VariantCompileFn compileVariant = nullptr;

protected:
  ShaderVariantCache(uint8_t stage, uint32_t hardwareKind);

private:
  uint8_t frontEndStage;
  uint64_t cacheSerial;
};

//===-- Stage classes ------------------------------------------------------===//

/// A context's entry of a stage cache.
template <typename Key, typename Variant> struct PerContextVariants {
  using InnerMap = std::map<Key, Variant *>;
  InnerMap variants;
  typename InnerMap::iterator lastUsed = variants.end();
};

/// The hull stage's per-context inner map.
struct HullVariantMap {
  using Map = PerContextVariants<HullVariantKey, HullCompiledVariant>::InnerMap;
  /// The node of \p key under the hull key's strict order, or the map's
  /// end.
  static Map::iterator find(Map &map, const HullVariantKey &key);
};

/// The maps of a stage class; Key is the stage's key, Variant its variant
/// record.
template <typename Key, typename Variant> class StageVariantCache : public ShaderVariantCache {
public:
  using KeyType = Key;
  using VariantType = Variant;
  using VariantMap = std::map<Key, Variant>;
  using ContextEntry = PerContextVariants<Key, Variant>;
  using ContextMap = std::map<const GlContext *, ContextEntry>;

  ~StageVariantCache() override;
  void releaseGpuResources(GpuContextState *gpu) override;
  void collectVariants(CollectedVariant &out, std::vector<CollectedVariant> &list, uint32_t maxCount) override;

  VariantMap variantMap;
  ContextMap perContext;
  typename VariantMap::iterator firstVariant = variantMap.end();
  typename VariantMap::iterator lastUsed = variantMap.end();

protected:
  using ShaderVariantCache::ShaderVariantCache;
};

class VertexShaderVariantCache final : public StageVariantCache<VertexVariantKey, VertexCompiledVariant> {
public:
  VertexShaderVariantCache();
  void init(const ShaderStageCompileInfo &info) override;
  void lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) override;

  /// Packed-flags byte 0 bit 6 and byte 4 bit 2.
  uint8_t stageFlag = 0;
  uint8_t programProperty = 0;
  /// Set only for a context's internal default programs: any key hits the
  /// last variant.
  uint8_t ignoreKey = 0;
};

class HullShaderVariantCache final : public StageVariantCache<HullVariantKey, HullCompiledVariant> {
public:
  HullShaderVariantCache();
  void init(const ShaderStageCompileInfo &info) override;
  void lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) override;

  /// Packed byte 6, byte 4 bits 1 and 0, the words at bytes 12 and 8,
  /// byte 0 bit 5.
  uint8_t outputControl = 0;
  uint8_t stageFlag = 0;
  uint8_t flagByteBit0 = 0;
  uint32_t wordAt12 = 0;
  uint32_t wordAt8 = 0;
  uint8_t programProperty = 0;
  /// The input patch (GL_PATCH_VERTICES) and the output patch: the
  /// program's declared output vertex count, else its input patch.
  HullPatchSizes patchSizes{};
};

class DomainShaderVariantCache final : public StageVariantCache<DomainVariantKey, DomainCompiledVariant> {
public:
  DomainShaderVariantCache();
  void init(const ShaderStageCompileInfo &info) override;
  void lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) override;

  /// Packed bytes 6 and 7, the word at byte 8, byte 0 bit 6.
  uint8_t byte6 = 0;
  uint8_t byte7 = 0;
  uint32_t wordAt8 = 0;
  uint8_t stageFlag = 0;
  /// The input patch: the bound hull program's output patch.
  DomainPatchSizes patchSizes{};
};

class GeometryShaderVariantCache final : public StageVariantCache<GeometryVariantKey, GeometryCompiledVariant> {
public:
  GeometryShaderVariantCache();
  void init(const ShaderStageCompileInfo &info) override;
  void lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) override;

  /// Packed byte 0 bit 6.
  uint8_t stageFlag = 0;
};

/// One field write of a prebuilt fragment variant: the low 1, 2, 4 or 8
/// bytes of value at a byte offset of its StageKernelInfo.
struct PrebuiltFieldWrite {
  uint32_t offset;
  uint32_t size;
  uint64_t value;
};

class FragmentShaderVariantCache final : public StageVariantCache<FragmentVariantKey, FragmentCompiledVariant> {
public:
  FragmentShaderVariantCache();
  void init(const ShaderStageCompileInfo &info) override;
  void lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) override;

  /// The variant of \p key whose StageKernelInfo is assembled from
  /// \p writes (count \p writeCount) instead of compiled: its back-end
  /// output, null when memory is short or the upload fails. No lock: the
  /// cache belongs to one internal fragment program.
  const uint8_t *lookupPrebuilt(const PrebuiltFieldWrite *writes, uint32_t writeCount, GlContext *ctx,
                                const FragmentVariantKey &key);
  /// Writes the layout mode and the coverage mode into a variant's
  /// StageKernelInfo.
  void applyStageProperties(uint8_t *kernelInfo) const;

  /// Packed byte 4 bits 0-4.
  uint8_t flags[5] = {};
  uint8_t layoutPresent = 0;
  uint32_t layoutMode = 0;
  uint32_t sampleMode = 0;
  uint8_t coverageFlag = 0;
  uint8_t moduleFlag = 0;
  uint8_t ignoreKey = 0;
  /// Set once a variant's output record asked for coverage; every later
  /// variant's second pixel-stage command carries it.
  uint8_t stickyCoverage = 0;

private:
  bool buildPrebuiltVariant(const PrebuiltFieldWrite *writes, uint32_t writeCount, GlContext *ctx,
                            FragmentCompiledVariant &variant);
};

/// Fills a new fragment variant's hardware words from the command
/// templates, the kernel layout (its kernel and scratch buffers included)
/// and its pixel output record. False when the variant has no output
/// record or its buffers cannot be made.
bool initFragmentVariantHwState(FragmentShaderVariantCache &cache, GlContext *ctx, FragmentCompiledVariant &variant);

class ComputeShaderVariantCache final : public StageVariantCache<ComputeVariantKey, ComputeCompiledVariant> {
public:
  ComputeShaderVariantCache();
  void lookupOrCompile(GlContext *ctx, const ShaderStageCompileInfo &info) override;
};

/// \p f called with \p cache as its stage class (the compute class for a
/// stage above 4).
template <typename F> decltype(auto) visitStageCache(ShaderVariantCache &cache, F &&f) {
  switch (cache.stage()) {
  case kVariantStageVertex: return f(static_cast<VertexShaderVariantCache &>(cache));
  case kVariantStageHull: return f(static_cast<HullShaderVariantCache &>(cache));
  case kVariantStageDomain: return f(static_cast<DomainShaderVariantCache &>(cache));
  case kVariantStageGeometry: return f(static_cast<GeometryShaderVariantCache &>(cache));
  case kVariantStageFragment: return f(static_cast<FragmentShaderVariantCache &>(cache));
  default: return f(static_cast<ComputeShaderVariantCache &>(cache));
  }
}

//===-- Creation and destruction -------------------------------------------===//

/// The new cache of \p info's stage with its first variant: null for a
/// stage above 5 (nothing recorded), when memory is short, or when the
/// first compile, upload or allocation fails (the cache destroyed; no GL
/// error for a failed compile, which the caller reports, while a kernel
/// that finds no GPU memory records GL_OUT_OF_MEMORY at its upload). A
/// fragment stage with neither IR
/// nor a preloaded executable gives a valid, empty cache.
ShaderVariantCache *createShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info);
ShaderVariantCache *createVertexShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info);
ShaderVariantCache *createHullShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info);
ShaderVariantCache *createDomainShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info);
ShaderVariantCache *createGeometryShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info);
ShaderVariantCache *createFragmentShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info);
ShaderVariantCache *createComputeShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info);

/// Releases the cache in \p slot (its GPU buffers through \p gpu, null for
/// none), deletes it and clears the slot; nothing for an empty slot.
void destroyShaderVariantCache(GpuContextState *gpu, ShaderVariantCache *&slot);

//===-- Back-end outputs ---------------------------------------------------===//

/// The back-end output an executable holds, or null unless it is of
/// compiler kind 12 and of the accessor's stage. Its first word points to
/// the variant's StageKernelInfo.
const uint8_t *getVertexShaderBackEndOutput(const ExecutableShader *executable);
const uint8_t *getHullShaderBackEndOutput(const ExecutableShader *executable);
const uint8_t *getDomainShaderBackEndOutput(const ExecutableShader *executable);
const uint8_t *getGeometryShaderBackEndOutput(const ExecutableShader *executable);
const uint8_t *getFragmentShaderBackEndOutput(const ExecutableShader *executable);
const uint8_t *getComputeShaderBackEndOutput(const ExecutableShader *executable);
/// The accessor of \p stage.
const uint8_t *getStageBackEndOutput(uint8_t stage, const ExecutableShader *executable);
/// The StageKernelInfo a back-end output points to (null for none).
const uint8_t *stageKernelInfoOf(const uint8_t *backEndOutput);

/// \p ctx's inner map of \p cache and the address of its last-used node:
/// from the hardware context's remembered entry when it names \p cache,
/// else from the per-context map under the cache mutex. \p ctx must have
/// been registered.
PerContextView lookupPerContextVariants(ShaderVariantCache &cache, GlContext *ctx);

} // namespace qa

#endif // QA_CORE_GLSL_SHADERVARIANTCACHE_H
