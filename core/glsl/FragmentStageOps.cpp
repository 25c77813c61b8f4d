//===- core/glsl/FragmentStageOps.cpp - The fragment caches at draw -------===//
//
// A draw's fragment variant is the context's variant of the hardware
// context's current fragment key, resolved with the caches' own tiers. A
// per-context cache that holds no record of the drawing context gives no
// variant: program use makes that record before any draw.
//
//===----------------------------------------------------------------------===//
#include "core/glsl/FragmentStageOps.h"

#include "core/context/GlContext.h"
#include "core/glsl/ShaderDeclInfo.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "hw/FragmentStageVariants.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"

#include <cstddef>
#include <cstring>

namespace qa {
namespace {

/// Words of the fragment back-end output after its kernel description:
/// the driver's push-constant entries and the uniform registers.
constexpr uint32_t kDriverEntryCountByte = 64;
constexpr uint32_t kUniformRegisterCountByte = 68;

/// The gather table of a kernel description.
namespace GatherField {
constexpr uint32_t Entries = 32;
constexpr uint32_t EntryCount = 40;
constexpr uint32_t BindingMask = 44;
constexpr uint32_t GatheredRegisterCount = 48;
} // namespace GatherField

/// Bits 5-6 of the key's format byte with this value ask for the extra
/// attribute's bytes to follow the stages' declarations.
constexpr uint8_t kExtraAttributeFromDeclarations = 2;

using Cache = FragmentShaderVariantCache;
using InnerMap = Cache::ContextEntry::InnerMap;

template <typename T> T read(const uint8_t *bytes, uint32_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

Cache &cacheOf(const void *cache) { return *static_cast<Cache *>(const_cast<void *>(cache)); }
GlContext *contextOf(void *drawContext) { return static_cast<GlContext *>(drawContext); }
KernelBuffer *kernelBufferOf(const GpuResource *resource) { return resource ? resource->kernelBuffer : nullptr; }

bool hasContextRecord(GlContext *ctx, Cache &cache) {
  const RememberedVariantEntry &remembered = gpuStateOf(ctx).hardware.rememberedVariants[kVariantStageFragment];
  if (remembered.cache == &cache && remembered.cacheSerial == cache.serial())
    return true;
  CacheMutex *mutex = cache.mutex;
  if (mutex)
    mutex->lock(mutex->native);
  const bool found = cache.perContext.find(ctx) != cache.perContext.end();
  if (mutex)
    mutex->unlock(mutex->native);
  return found;
}

/// A context may read the cache: a shared cache, or a per-context one
/// that holds its record.
bool mayRead(GlContext *ctx, Cache &cache) { return ctx && (!cache.perContextMaps || hasContextRecord(ctx, cache)); }

const FragmentCompiledVariant *lastUsedVariant(GlContext *ctx, Cache &cache) {
  const PerContextView view = lookupPerContextVariants(cache, ctx);
  const auto &inner = *static_cast<const InnerMap *>(view.innerMap);
  const auto &last = *static_cast<const InnerMap::iterator *>(view.lastUsed);
  return last != inner.end() ? last->second : nullptr;
}

bool describe(const FragmentCompiledVariant *variant, FragmentVariantView &out) {
  const uint8_t *output = variant ? getFragmentShaderBackEndOutput(variant->executable) : nullptr;
  if (!output)
    return false;
  const uint8_t *info = stageKernelInfoOf(output);
  out = FragmentVariantView{};
  StageVariantView &v = out.variant;
  v.backEndOutput = output;
  v.kernelInfo = info;
  v.driverEntryCount = read<uint32_t>(output, kDriverEntryCountByte);
  v.uniformRegisterCount = read<uint32_t>(output, kUniformRegisterCountByte);
  if (info) {
    v.gatherEntries = read<const uint8_t *>(info, GatherField::Entries);
    v.gatherEntryCount = read<uint32_t>(info, GatherField::EntryCount);
    v.gatherBindingMask = read<uint16_t>(info, GatherField::BindingMask);
    v.gatheredRegisterCount = read<uint32_t>(info, GatherField::GatheredRegisterCount);
    out.attributeFormats = reinterpret_cast<const uint32_t *>(info + FragmentInfo::AttributeFormats);
    out.workaroundTest = read<uint32_t>(info, FragmentInfo::WorkaroundTest);
  }
  v.stageCommand = variant->hardwareWords;
  v.kernelBuffer = kernelBufferOf(variant->kernelBuffer);
  v.scratchBuffer = kernelBufferOf(variant->scratchBuffer);
  return true;
}

ShaderDeclInfo *inputDeclOf(const void *cache) {
  const auto *c = static_cast<const ShaderVariantCache *>(cache);
  return c && c->shaderMetadata ? ShaderMetadata::getInputDeclInfo(c->shaderMetadata) : nullptr;
}

ShaderDeclInfo *outputDeclOf(const void *cache) {
  const auto *c = static_cast<const ShaderVariantCache *>(cache);
  return c && c->shaderMetadata ? ShaderMetadata::getOutputDeclInfo(c->shaderMetadata) : nullptr;
}

/// The outputs of the last stage before rasterisation.
const ShaderDeclInfo *lastStageOutputs(const HardwareContext &hw) {
  const void *last = hw.geometryProgram ? hw.geometryProgram : hw.domainProgram ? hw.domainProgram : hw.vertexProgram;
  return outputDeclOf(last);
}

/// The current key, its extra-attribute bytes refreshed in the key image
/// first when the key asks for it.
FragmentVariantKey refreshedKey(HardwareContext &hw, const Cache &cache) {
  FragmentVariantKey key = currentFragmentKey(hw);
  if (!(key.flags & FragmentKeyFlag::Options) || (key.yuvAndOptionsAB >> 5 & 3u) != kExtraAttributeFromDeclarations)
    return key;
  updateFragmentKeyExtraAttribute(inputDeclOf(&cache), lastStageOutputs(hw), key, false);
  static_assert(offsetof(FragmentVariantKey, optionE) < kFragmentKeyBytes, "the image holds the extra bytes");
  hw.stageKeys.fragment[offsetof(FragmentVariantKey, optionsCD)] = key.optionsCD;
  hw.stageKeys.fragment[offsetof(FragmentVariantKey, optionE)] = key.optionE;
  return key;
}

bool fetchLast(void *drawContext, const void *boundCache, FragmentVariantView &out) {
  GlContext *ctx = contextOf(drawContext);
  Cache &cache = cacheOf(boundCache);
  return mayRead(ctx, cache) && describe(lastUsedVariant(ctx, cache), out);
}

bool select(void *drawContext, const void *boundCache, FragmentVariantView &out) {
  GlContext *ctx = contextOf(drawContext);
  Cache &cache = cacheOf(boundCache);
  if (!mayRead(ctx, cache))
    return false;
  const FragmentVariantKey key = refreshedKey(gpuStateOf(ctx).hardware, cache);
  const uint8_t *output = resolveFragmentVariant(ctx, cache, key);
  if (!output)
    return false;
  cache.onVariantSelected(&key);
  const FragmentCompiledVariant *variant = lastUsedVariant(ctx, cache);
  return variant && getFragmentShaderBackEndOutput(variant->executable) == output && describe(variant, out);
}

} // namespace

void installFragmentStageOps() { setFragmentStageOps({fetchLast, select}); }

void updateFragmentKeyExtraAttribute(const ShaderDeclInfo *fragmentInputs, const ShaderDeclInfo *lastStageOutputs,
                                     FragmentVariantKey &key, bool skip) {
  constexpr uint8_t kKeptBit = 0x80;
  if (fragmentInputs && (fragmentInputs->flags1 & kDeclSuppliesExtraAttribute)) {
    key.optionsCD = uint8_t((key.optionsCD & kKeptBit) | (fragmentInputs->usage15Slot & 0x1Fu) |
                            (fragmentInputs->usage15Byte & 3u) << 5);
    return;
  }
  if (skip || !lastStageOutputs || !(lastStageOutputs->flags1 & kDeclSuppliesExtraAttribute))
    return;
  constexpr uint8_t kSlotOfLastStage = 6;
  constexpr uint8_t kModeOfLastStage = 3;
  key.optionsCD = uint8_t((key.optionsCD & kKeptBit) | (lastStageOutputs->usage15Byte & 3u) << 5 | kSlotOfLastStage);
  key.optionE = uint8_t((key.optionE & 0xF0u) | kModeOfLastStage);
}

const uint8_t *ProgramHw::perContextDescriptor(FragmentShaderVariantCache &cache, GlContext *ctx) {
  if (!mayRead(ctx, cache))
    return nullptr;
  const FragmentCompiledVariant *variant = lastUsedVariant(ctx, cache);
  return variant ? getFragmentShaderBackEndOutput(variant->executable) : nullptr;
}

} // namespace qa
