//===- core/glsl/ShaderVariantCache.cpp - A linked stage's compiled variants ===//
#include "core/glsl/ShaderVariantCache.h"

#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/shader_ir/IntermediateShader.h"
#include "core/glsl/RoutingDecls.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl/UniformStore.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/shader_ir/ShaderIrModule.h"
#include "hw/GpuContextState.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

// The global pointer is tested on each call, so a process without the mutex runs unlocked. The
// unlock repeats the test, so the pointer must not change while a caller holds the lock.
void lockGlobalShaderMutex(void *) {
  if (globalShaderMutex)
    pthread_mutex_lock(globalShaderMutex);
}

void unlockGlobalShaderMutex(void *) {
  if (globalShaderMutex)
    pthread_mutex_unlock(globalShaderMutex);
}

// Without a mutex the answer is 0, the same as a lock that was taken, so a caller that checks the
// result goes on.
int lockGlobalShaderMutexChecked(void *) { return globalShaderMutex ? pthread_mutex_lock(globalShaderMutex) : 0; }

// The native pointer stays null because the three functions ignore their argument and read the
// global themselves. A mutex installed after this object was initialised is therefore still used.
CacheMutex globalCacheMutex{lockGlobalShaderMutex, unlockGlobalShaderMutex, nullptr, lockGlobalShaderMutexChecked};

// The constructor increments before it reads, so the first cache gets serial 1.
std::atomic<uint64_t> cacheSerials{0};

// Indexed by front-end stage code: hull 1 gives 3, geometry 3 gives 1, fragment 4 gives 2. The
// stage constructors below pass the same pairs as literals, so both places must change together.
constexpr uint32_t kHardwareStageOfFrontEnd[kVariantStageCount] = {0, 3, 4, 1, 2, 5};

/// Releases one reference of an executable; the last destroys it.
void dropExecutable(ExecutableShader *&executable) {
  if (executable && --executable->referenceCount == 0)
    executable->destroyAndFree();
  // Cleared even when other owners keep the executable alive, so a second drop through this
  // pointer does nothing.
  executable = nullptr;
}

/// A cache whose first variant fails is no cache: null, and no GL error,
/// for the caller reports the failure where it belongs (a failed link or
/// program binary load).
template <typename Cache> ShaderVariantCache *createStageCache(GlContext *ctx, const ShaderStageCompileInfo &info) {
  Cache *cache = new (std::nothrow) Cache();
  if (!cache)
    return nullptr;
  // The order matters: init sets valid to 1 and takes the inputs that the first compile works
  // from. A zero seen afterwards was stored by lookupOrCompile and means failure.
  cache->init(info);
  cache->lookupOrCompile(ctx, info);
  if (cache->valid)
    return cache;
  // The destroy function takes a reference to a base-class pointer, which a pointer to the derived
  // class cannot bind to, hence the extra variable.
  ShaderVariantCache *slot = cache;
  destroyShaderVariantCache(ctx ? &gpuStateOf(ctx) : nullptr, slot);
  return nullptr;
}

} // namespace

uint32_t hardwareStageOf(uint8_t frontEndStage) {
  return frontEndStage < kVariantStageCount ? kHardwareStageOfFrontEnd[frontEndStage] : 6;
}

CacheMutex *globalShaderCacheMutex() { return &globalCacheMutex; }

// Bytes 0 and 1 come from the low 16 bits of the packed flags and bytes 4 to 7 from the stage
// properties, so byte 6 reads bytes[2]. Other indexes, 2 and 3 included, read as 0.
uint8_t packedFlagByte(const ShaderMetadata &metadata, uint32_t byte) {
  switch (byte) {
  case 0: return uint8_t(metadata.mPackedFlags);
  case 1: return uint8_t(metadata.mPackedFlags >> 8);
  case 4:
  case 5:
  case 6:
  case 7: return metadata.mStageProperties.bytes[byte - 4];
  default: return 0;
  }
}

// Only the byte offsets 8 and 12 name a word; another offset reads as 0.
uint32_t packedFlagWord(const ShaderMetadata &metadata, uint32_t byte) {
  return byte == 8 ? metadata.mStageProperties.words[0] : byte == 12 ? metadata.mStageProperties.words[1] : 0;
}

void initStageCompileInfo(ShaderStageCompileInfo &info, GlContext *ctx, const ProgramMetadataImpl *programMetadata,
                          ShaderMetadata *shaderMetadata, uint8_t stage, IntermediateShader *intermediateShader,
                          const void *key, uint8_t perContextMaps, uint8_t inheritFlag,
                          const ProgramUniformsImpl *uniforms) {
  // Resetting the whole record first also drops any serialised IR, preloaded executable and
  // compile function left from earlier use.
  info = ShaderStageCompileInfo{};
  info.stage = stage;
  info.programMetadata = programMetadata;
  info.shaderMetadata = shaderMetadata;
  info.intermediateShader = intermediateShader;
  info.key = key;
  info.perContextMaps = perContextMaps;
  info.inheritFlag = inheritFlag;
  if (!uniforms || stage >= kVariantStageCount)
    return;
  info.defaultBindingSlot = uniforms->getDefaultBlockStageSlot(stage);
  // Only -1 leads on to the context's current store; any other slot the uniforms give is final.
  // Without a context, or without a current store, the slot stays -1.
  if (info.defaultBindingSlot != -1 || !ctx)
    return;
  const auto *current = static_cast<const ProgramUniformsImpl *>(gpuStateOf(ctx).hardware.currentUniformStore);
  if (current)
    info.defaultBindingSlot = current->getDefaultBlockStageSlot(stage);
}

//===-- ShaderVariantCache -------------------------------------------------===//

ShaderVariantCache::ShaderVariantCache(uint8_t stage, uint32_t hardwareKind)
    : hardwareStageKind(hardwareKind), frontEndStage(stage), cacheSerial(++cacheSerials) {
  // All sixteen words start as -1, and refreshFromMetadata later replaces only the first four.
  for (int32_t &word : pushConstantLayout)
    word = -1;
}

// Only the cache's own inputs are let go here. Executables and GPU buffers of the variants are
// not, so releaseGpuResources has to run before the delete, as destroyShaderVariantCache does.
ShaderVariantCache::~ShaderVariantCache() {
  if (intermediateShader)
    intermediateShader->release();
  ShaderMetadata::release(shaderMetadata);
  // The array is released with free, so whoever fills it must allocate it with malloc or a
  // relative, not with new.
  std::free(constantSlotRecords);
}

void ShaderVariantCache::init(const ShaderStageCompileInfo &info) {
  valid = 1;
  initialised = 0;
  defaultBindingSlot = info.defaultBindingSlot;
  mutex = globalShaderCacheMutex();
  // The new owner is taken before the old one goes.
  SerialisedIr ir = info.serialisedIr;
  // After the swap the local holds the previous bytes and drops its share of them when the
  // function returns.
  serialisedIr.swap(ir);
  if (info.intermediateShader)
    info.intermediateShader->addRef();
  // Adding before releasing matters when init is given the object the cache already holds: a count
  // of 1 goes to 2 and back, where the reverse order would reach 0 and lose the object.
  if (intermediateShader)
    intermediateShader->release();
  intermediateShader = info.intermediateShader;
  inheritFlag = info.inheritFlag;
  perContextMaps = info.perContextMaps;
  if (info.shaderMetadata)
    ShaderMetadata::addRef(info.shaderMetadata);
  ShaderMetadata::release(shaderMetadata);
  shaderMetadata = info.shaderMetadata;
  compileVariant = info.compileVariant;
  routingFromCompile = 0;
  // Must follow the assignment of shaderMetadata, since the records are built from its
  // declarations.
  refreshRoutingRecords();
}

int32_t ShaderVariantCache::restoreIntermediateShader(GlContext *ctx) {
  if (!serialisedIr)
    return 0;
  IntermediateShader *restored = nullptr;
  uint64_t consumed = 0;
  ShaderCompilerContext *compiler = ctx ? ctx->shaderCompilerContext : nullptr;
  // On failure the present object and the bytes are both left alone, so a later call can try
  // again.
  if (!readIntermediateShader(compiler, serialisedIr->data(), serialisedIr->size(), &restored, &consumed))
    return 1;
  if (intermediateShader)
    intermediateShader->release();
  intermediateShader = restored;
  // With the bytes gone, the next call returns 0 at the top without reading anything.
  serialisedIr.reset();
  return 0;
}

bool ShaderVariantCache::stageFlagBit5() const {
  return shaderMetadata && (packedFlagByte(*shaderMetadata, 4) >> 5 & 1u) != 0;
}

void ShaderVariantCache::refreshFromMetadata() {
  if (!shaderMetadata)
    return;
  const BackEndCodeGenOutput &out = shaderMetadata->impl().codeGenOutput;
  // The words are put together with the lowest byte first, whatever the host's byte order: bytes
  // 1, 2, 0, 0 give 0x201, or 513.
  pushConstantLayout[0] = int32_t(uint32_t(out.bytes[0]) | uint32_t(out.bytes[1]) << 8 |
                                  uint32_t(out.bytes[2]) << 16 | uint32_t(out.bytes[3]) << 24);
  pushConstantLayout[1] = int32_t(uint32_t(out.bytes[4]) | uint32_t(out.bytes[5]) << 8 |
                                  uint32_t(out.bytes[6]) << 16 | uint32_t(out.bytes[7]) << 24);
  pushConstantLayout[2] = int32_t(out.word8);
  pushConstantLayout[3] = int32_t(out.word12);
  metadataWordA = out.byte16;
  metadataWordB = out.byte17;
}

void ShaderVariantCache::refreshRoutingRecords() {
  // Stands in for missing metadata, so the builders below run on an empty declaration list and
  // overwrite records left from before.
  ShaderDeclInfo empty;
  empty.reset();
  const ShaderDeclInfo *inputs = shaderMetadata ? ShaderMetadata::getInputDeclInfo(shaderMetadata) : &empty;
  const ShaderDeclInfo *outputs = shaderMetadata ? ShaderMetadata::getOutputDeclInfo(shaderMetadata) : &empty;
  buildFragmentInputRecord(*inputs, routingInputs);
  buildSpriteInputRecord(*inputs, spriteInputs);
  buildLastStageOutputRecord(*outputs, routingOutputs);
}

void ShaderVariantCache::takeCodeGenBlocks() {
  // The pointer leads into the metadata object, so it is usable only while the cache holds its
  // reference. Once set, later calls leave it as it is.
  if (!codeGenOutput && shaderMetadata)
    codeGenOutput = &shaderMetadata->impl().codeGenOutput;
}

//===-- Stage maps ---------------------------------------------------------===//

template <typename Key, typename Variant> StageVariantCache<Key, Variant>::~StageVariantCache() {
  mutex = nullptr;
  // Contexts that still remember this cache hold its serial, which no
  // later cache shares.
  perContext.clear();
  variantMap.clear();
}

template <typename Key, typename Variant>
void StageVariantCache<Key, Variant>::releaseGpuResources(GpuContextState *gpu) {
  // Without a context state the buffers are still handed to releaseGpuBuffer, with a null command
  // buffer.
  KernelPort *commands = gpu ? gpu->commandBuffer : nullptr;
  for (auto &node : variantMap) {
    Variant &variant = node.second;
    // Drops one reference only, so an executable that something else still holds outlives its
    // variant.
    dropExecutable(variant.executable);
    releaseGpuBuffer(commands, variant.kernelBuffer);
    releaseGpuBuffer(commands, variant.scratchBuffer);
  }
  // The inner maps point into the variant map: they go with it.
  for (auto &entry : perContext) {
    entry.second.variants.clear();
    // Clearing invalidates iterators to the erased nodes, so the remembered one is set back to the
    // end. The context's entry itself stays registered.
    entry.second.lastUsed = entry.second.variants.end();
  }
  variantMap.clear();
  // Both iterators named nodes that are now erased; the end position is what collectVariants tests
  // to recognise an empty cache.
  firstVariant = variantMap.end();
  lastUsed = variantMap.end();
}

template <typename Key, typename Variant>
void StageVariantCache<Key, Variant>::collectVariants(CollectedVariant &out, std::vector<CollectedVariant> &list,
                                                      uint32_t maxCount) {
  out = CollectedVariant{};
  // An empty cache leaves the output with null pointers and the list as it was.
  if (firstVariant == variantMap.end())
    return;
  out.variant = &firstVariant->second;
  out.key = &firstVariant->first;
  if (maxCount == 0)
    return;
  for (auto &node : variantMap) {
    // The limit counts entries the list already had: with three present and a limit of 4, one
    // variant is added.
    if (list.size() >= maxCount)
      return;
    // The first variant has already gone out through the separate output, so its key is skipped
    // here.
    if (fastEqual(node.first, firstVariant->first))
      continue;
    list.push_back(CollectedVariant{&node.second, &node.first, 255});
  }
}

// The template members are defined in this source file, so the instantiations here are what other
// files link against. A new stage's key and variant pair needs its own line.
template class StageVariantCache<VertexVariantKey, VertexCompiledVariant>;
template class StageVariantCache<HullVariantKey, HullCompiledVariant>;
template class StageVariantCache<DomainVariantKey, DomainCompiledVariant>;
template class StageVariantCache<GeometryVariantKey, GeometryCompiledVariant>;
template class StageVariantCache<FragmentVariantKey, FragmentCompiledVariant>;
template class StageVariantCache<ComputeVariantKey, ComputeCompiledVariant>;

//===-- Stage classes ------------------------------------------------------===//

VertexShaderVariantCache::VertexShaderVariantCache() : StageVariantCache(kVariantStageVertex, 0) {}
// The first argument is the front-end code and the second the hardware stage kind, which differ
// for hull, domain, geometry and fragment.
HullShaderVariantCache::HullShaderVariantCache() : StageVariantCache(kVariantStageHull, 3) {}
DomainShaderVariantCache::DomainShaderVariantCache() : StageVariantCache(kVariantStageDomain, 4) {}
GeometryShaderVariantCache::GeometryShaderVariantCache() : StageVariantCache(kVariantStageGeometry, 1) {}
FragmentShaderVariantCache::FragmentShaderVariantCache() : StageVariantCache(kVariantStageFragment, 2) {}
ComputeShaderVariantCache::ComputeShaderVariantCache() : StageVariantCache(kVariantStageCompute, 5) {}

namespace {
bool bitOf(uint8_t byte, uint32_t n) { return (byte >> n & 1u) != 0; }
} // namespace

void VertexShaderVariantCache::init(const ShaderStageCompileInfo &info) {
  // The base init runs first because it stores the metadata that the flags below are read from.
  // Without metadata the flags keep their previous values.
  ShaderVariantCache::init(info);
  if (!shaderMetadata)
    return;
  stageFlag = bitOf(packedFlagByte(*shaderMetadata, 0), 6);
  programProperty = bitOf(packedFlagByte(*shaderMetadata, 4), 2);
}

void HullShaderVariantCache::init(const ShaderStageCompileInfo &info) {
  ShaderVariantCache::init(info);
  if (!shaderMetadata)
    return;
  outputControl = packedFlagByte(*shaderMetadata, 6);
  stageFlag = bitOf(packedFlagByte(*shaderMetadata, 4), 1);
  flagByteBit0 = bitOf(packedFlagByte(*shaderMetadata, 4), 0);
  wordAt12 = packedFlagWord(*shaderMetadata, 12);
  wordAt8 = packedFlagWord(*shaderMetadata, 8);
  programProperty = bitOf(packedFlagByte(*shaderMetadata, 0), 5);
  const int32_t declared = shaderMetadata->impl().tessControlPair.outputVertexCount;
  // A declared count of 3 gives an output patch of 3 and no pass-through. A count of 0 or less
  // gives size 0 with passThrough set, which marks the size as not declared by the program.
  patchSizes.outputPatchSize = declared > 0 ? uint32_t(declared) : 0;
  patchSizes.passThrough = declared <= 0;
}

void DomainShaderVariantCache::init(const ShaderStageCompileInfo &info) {
  ShaderVariantCache::init(info);
  if (!shaderMetadata)
    return;
  byte6 = packedFlagByte(*shaderMetadata, 6);
  byte7 = packedFlagByte(*shaderMetadata, 7);
  wordAt8 = packedFlagWord(*shaderMetadata, 8);
  stageFlag = bitOf(packedFlagByte(*shaderMetadata, 0), 6);
}

void GeometryShaderVariantCache::init(const ShaderStageCompileInfo &info) {
  ShaderVariantCache::init(info);
  if (shaderMetadata)
    stageFlag = bitOf(packedFlagByte(*shaderMetadata, 0), 6);
}

namespace {

/// Bits 6-7 of packed byte 5, read only when its bit 1 is set: bit 6 alone
/// 2, bit 7 alone 3, neither or both 1.
uint32_t fragmentSampleMode(uint8_t byte5) {
  // For example, 0x42 has bits 1 and 6 and gives 2, 0x82 gives 3, and 0xC2 gives 1. 0x40 lacks bit
  // 1 and gives 0.
  if (!bitOf(byte5, 1))
    return 0;
  const bool b6 = bitOf(byte5, 6);
  const bool b7 = bitOf(byte5, 7);
  return b6 && !b7 ? 2 : b7 && !b6 ? 3 : 1;
}

/// The kernel's layout mode of a packed depth layout value 1-4.
uint32_t fragmentLayoutMode(uint32_t depthLayout) {
  // Value 1 maps to 0 just as an absent layout does, so the mode alone cannot tell the two apart;
  // layoutPresent in the cache does.
  switch (depthLayout) {
  case 2: return 2;
  case 3: return 3;
  case 4: return 1;
  default: return 0;
  }
}

} // namespace

void FragmentShaderVariantCache::init(const ShaderStageCompileInfo &info) {
  ShaderVariantCache::init(info);
  if (!shaderMetadata)
    return;
  const uint8_t byte4 = packedFlagByte(*shaderMetadata, 4);
  const uint8_t byte5 = packedFlagByte(*shaderMetadata, 5);
  for (uint32_t i = 0; i < 5; ++i)
    flags[i] = bitOf(byte4, i);
  sampleMode = fragmentSampleMode(byte5);
  // Bits 3 to 5 of the byte. For 0x22 this is 4, so layoutPresent is set and layoutMode becomes 1,
  // while the sample mode of the same byte is 1.
  const uint32_t depthLayout = byte5 >> 3 & 7u;
  layoutPresent = depthLayout != 0;
  layoutMode = fragmentLayoutMode(depthLayout);
  coverageFlag = bitOf(byte4, 7) || bitOf(byte4, 5);
  // The module's own perSample value is preferred. When there is no module to ask, as with IR that
  // is still serialised, word 8 of the code-generation output decides.
  if (intermediateShader && intermediateShader->getHandle() && intermediateShader->getHandle()->module)
    moduleFlag = intermediateShader->getHandle()->module->perSample != 0;
  else
    moduleFlag = shaderMetadata->impl().codeGenOutput.word8 != 0;
}

//===-- Creation and destruction -------------------------------------------===//

ShaderVariantCache *createVertexShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info) {
  return createStageCache<VertexShaderVariantCache>(ctx, info);
}
ShaderVariantCache *createHullShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info) {
  return createStageCache<HullShaderVariantCache>(ctx, info);
}
ShaderVariantCache *createDomainShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info) {
  return createStageCache<DomainShaderVariantCache>(ctx, info);
}
ShaderVariantCache *createGeometryShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info) {
  return createStageCache<GeometryShaderVariantCache>(ctx, info);
}
ShaderVariantCache *createComputeShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info) {
  return createStageCache<ComputeShaderVariantCache>(ctx, info);
}

ShaderVariantCache *createFragmentShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info) {
  const bool bit5 = info.shaderMetadata && (packedFlagByte(*info.shaderMetadata, 4) >> 5 & 1u) != 0;
  // The context's fragment state is updated before the cache is made, and it is not rolled back if
  // the creation then fails.
  if (ctx) {
    HardwareContext &hw = gpuStateOf(ctx).hardware;
    setYuvRenderTargetKeyBit(hw, bit5);
    // Only a change of the bit marks the fragment program key dirty and resyncs the sample
    // shading, so creating programs alike in this bit costs no revalidation here.
    if ((hw.fragmentMetadataBit5 != 0) != bit5) {
      hw.fragmentMetadataBit5 = bit5 ? 1 : 0;
      hw.dirty.pipelineDirty |= kPipelineDirtyFragmentProgramKey;
      syncFragmentKeySampleShading(hw);
    }
  }
  if (info.intermediateShader || info.preloadedExecutable || info.serialisedIr)
    return createStageCache<FragmentShaderVariantCache>(ctx, info);
  // An empty fragment stage: a valid cache that never compiles.
  auto *cache = new (std::nothrow) FragmentShaderVariantCache();
  // Neither init nor lookupOrCompile has run, so the cache has no metadata, no mutex pointer and
  // an empty variant map; code that uses it must allow for that.
  if (cache)
    cache->valid = 1;
  return cache;
}

ShaderVariantCache *createShaderVariantCache(GlContext *ctx, const ShaderStageCompileInfo &info) {
  switch (info.stage) {
  case kVariantStageVertex: return createVertexShaderVariantCache(ctx, info);
  case kVariantStageHull: return createHullShaderVariantCache(ctx, info);
  case kVariantStageDomain: return createDomainShaderVariantCache(ctx, info);
  case kVariantStageGeometry: return createGeometryShaderVariantCache(ctx, info);
  case kVariantStageFragment: return createFragmentShaderVariantCache(ctx, info);
  case kVariantStageCompute: return createComputeShaderVariantCache(ctx, info);
  default: return nullptr;
  }
}

void destroyShaderVariantCache(GpuContextState *gpu, ShaderVariantCache *&slot) {
  if (!slot)
    return;
  // Has to come before the delete: the destructor clears the maps without dropping executables or
  // returning GPU buffers.
  slot->releaseGpuResources(gpu);
  delete slot;
  // The slot is a reference, so the caller's own pointer is cleared and a repeated call does
  // nothing.
  slot = nullptr;
}

//===-- Back-end outputs ---------------------------------------------------===//

const uint8_t *getStageBackEndOutput(uint8_t stage, const ExecutableShader *executable) {
  constexpr int32_t kBackEndCompilerKind = 12;
  // The kind is checked before the cast because holder is taken as a back-end output only for kind
  // 12. The stage is compared in front-end codes, so geometry is 3 here, not 1.
  if (!executable || executable->compilerKind() != kBackEndCompilerKind || executable->stage != stage)
    return nullptr;
  return static_cast<const uint8_t *>(executable->holder);
}

const uint8_t *getVertexShaderBackEndOutput(const ExecutableShader *e) {
  return getStageBackEndOutput(kVariantStageVertex, e);
}
const uint8_t *getHullShaderBackEndOutput(const ExecutableShader *e) {
  return getStageBackEndOutput(kVariantStageHull, e);
}
const uint8_t *getDomainShaderBackEndOutput(const ExecutableShader *e) {
  return getStageBackEndOutput(kVariantStageDomain, e);
}
const uint8_t *getGeometryShaderBackEndOutput(const ExecutableShader *e) {
  return getStageBackEndOutput(kVariantStageGeometry, e);
}
const uint8_t *getFragmentShaderBackEndOutput(const ExecutableShader *e) {
  return getStageBackEndOutput(kVariantStageFragment, e);
}
const uint8_t *getComputeShaderBackEndOutput(const ExecutableShader *e) {
  return getStageBackEndOutput(kVariantStageCompute, e);
}

const uint8_t *stageKernelInfoOf(const uint8_t *backEndOutput) {
  if (!backEndOutput)
    return nullptr;
  const uint8_t *info = nullptr;
  // The output begins with a pointer. Copying its bytes avoids any demand on the alignment or type
  // of the buffer, which must hold at least a pointer's size.
  std::memcpy(&info, backEndOutput, sizeof info);
  return info;
}

HullVariantMap::Map::iterator HullVariantMap::find(Map &map, const HullVariantKey &key) {
  const Map::iterator candidate = map.lower_bound(key);
  // lower_bound gives the first node whose key is not below the wanted one, and the second
  // comparison rules out a larger key. With keys ordered like 2 and 5, a search for 3 lands on 5
  // and answers the end, while a search for 5 answers that node.
  return candidate != map.end() && !(key < candidate->first) ? candidate : map.end();
}

} // namespace qa
