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
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl/detail/StageOpsCommon.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "hw/BlendRasterHooks.h"
#include "hw/FragmentStageVariants.h"
#include "hw/GpuContextState.h"
#include "hw/StageKeys.h"

#include <cstddef>
#include <cstring>

namespace qa {
namespace {

using namespace stage_ops;

/// Where the fragment back-end output keeps its counts.
constexpr OutputCountBytes kFragmentCountBytes = {64, 68};
/// The pixel-stage words of the output, after its kernel description: the
/// six barycentric modes, the position Z/W mode, the early depth/stencil
/// control, the vector-mask, per-sample-dispatch and kills-pixels flags
/// and the kernel entry offset.
constexpr uint32_t kPixelOutputsByte = 8;
constexpr uint32_t kPixelOutputWords = 12;

/// Packed-flags byte 4 of a fragment stage: it inverts y.
constexpr uint8_t kInvertsY = 1u << 0;

bool followsRowOrder(const ShaderVariantCache &cache) {
  if (!cache.shaderMetadata)
    return false;
  return (packedFlagByte(*cache.shaderMetadata, 4) & kInvertsY) != 0 ||
         cache.shaderMetadata->impl().fragmentLayout.fragCoordUsed != 0;
}

/// Bits 5-6 of the key's format byte with this value ask for the extra
/// attribute's bytes to follow the stages' declarations.
constexpr uint8_t kExtraAttributeFromDeclarations = 2;

using Cache = FragmentShaderVariantCache;

Cache &cacheOf(const void *cache) { return *static_cast<Cache *>(const_cast<void *>(cache)); }
GlContext *contextOf(void *drawContext) { return static_cast<GlContext *>(drawContext); }

bool describe(const FragmentCompiledVariant *variant, FragmentVariantView &out) {
  const uint8_t *output = variant ? getFragmentShaderBackEndOutput(variant->executable) : nullptr;
  if (!output)
    return false;
  out = FragmentVariantView{};
  StageVariantView &v = out.variant;
  if (const uint8_t *info = describeKernel(output, kFragmentCountBytes, v)) {
    out.attributeFormats = reinterpret_cast<const uint32_t *>(info + FragmentInfo::AttributeFormats);
    out.flatInputMask = read<uint32_t>(info, FragmentInfo::FlatInputMask);
    out.workaroundTest = read<uint32_t>(info, FragmentInfo::WorkaroundTest);
  }
  // Every draw reads the twelve words, which the record keeps in the order
  // of the pixel-stage figures: one copy rather than a word at a time.
  static_assert(offsetof(PixelStageOutputs, kernelEntryOffset) == (kPixelOutputWords - 1) * sizeof(uint32_t),
                "the pixel-stage figures lead with the output's twelve words, in its order");
  std::memcpy(&out.pixel, output + kPixelOutputsByte, kPixelOutputWords * sizeof(uint32_t));
  describeExpandedGather(variant->expandedGather, v);
  v.stageCommand = variant->hardwareWords;
  out.extraWords = variant->extraWords;
  v.kernelBuffer = kernelBufferOf(variant->kernelBuffer);
  v.scratchBuffer = kernelBufferOf(variant->scratchBuffer);
  v.buildStamp = variant->buildStamp;
  return true;
}

/// The binding slots the program's variants gather from, which the
/// hardware gather of the stage watches, and the attributes its kernels
/// read: the inputs the routing feeds. The first compile keeps in the
/// declarations only the plain inputs the back end said the kernel reads.
void describeProgram(const Cache &cache, FragmentVariantView &out) {
  out.gatheredBindingMask = cache.constantBufferMask.load();
  const FragmentInputDecl &inputs = cache.routingInputs.view;
  out.attributeCount = inputs.inputCount - inputs.unroutedCount;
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
  if (!mayRead(ctx, cache))
    return false;
  const FragmentCompiledVariant *variant = lastUsedVariant(ctx, cache);
  if (variant && variant->buildStamp == out.variant.buildStamp)
    return true;
  if (!describe(variant, out))
    return false;
  describeProgram(cache, out);
  return true;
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
  if (!variant || getFragmentShaderBackEndOutput(variant->executable) != output || !describe(variant, out))
    return false;
  describeProgram(cache, out);
  return true;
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

namespace {

uint8_t withBits(uint8_t byte, uint8_t bits, bool on) { return on ? uint8_t(byte | bits) : uint8_t(byte & ~bits); }

} // namespace

void applyFragmentProgramKeyBits(const HardwareContext &hw, uint8_t programFlags, FragmentVariantKey &key) {
  using namespace FragmentKeyImage;
  uint8_t flags[3];
  std::memcpy(flags, &key.flags, sizeof flags);
  flags[Flags0] = withBits(flags[Flags0], NoAlphaKill, blendStateKillsNoPixels(hw));
  flags[Flags1] = withBits(flags[Flags1], PropagationMaskPresent, programFlags & FragmentProgramFlag::PropagationMask);
  flags[Flags1] = withBits(flags[Flags1], BlendStateMaskPresent, programFlags & FragmentProgramFlag::BlendStateMask);
  flags[Flags2] = withBits(flags[Flags2], StateValuePresent, programFlags & FragmentProgramFlag::StateValue);
  flags[Flags2] = withBits(flags[Flags2], SampleShading,
                           hw.fragmentSampleShading && (programFlags & FragmentProgramFlag::SampleShading));
  std::memcpy(&key.flags, flags, sizeof flags);
}

void bindFragmentProgramKey(HardwareContext &hw, const ShaderVariantCache *cache, uint8_t programFlags) {
  static_assert(offsetof(FragmentVariantKey, propagationMask) == FragmentKeyImage::PropagationMask &&
                    offsetof(FragmentVariantKey, blendStateMask) == FragmentKeyImage::BlendStateMask &&
                    offsetof(FragmentVariantKey, yuvAndOptionsAB) == FragmentKeyImage::YuvCode,
                "the hooks write the key image where the key keeps its fields");
  hw.fragmentProgramKeyFlags = cache ? programFlags : 0;
  hw.fragmentProgramFirstFlag = cache && cache->stage() == kVariantStageFragment && followsRowOrder(*cache);
  if (!cache)
    return;
  hw.fragmentNoAlphaKill = blendStateKillsNoPixels(hw);
  FragmentVariantKey key = currentFragmentKey(hw);
  const uint64_t before = key.flags;
  applyFragmentProgramKeyBits(hw, hw.fragmentProgramKeyFlags, key);
  if (key.flags == before)
    return;
  std::memcpy(hw.stageKeys.fragment, &key.flags, sizeof key.flags);
  hw.dirty.pipelineDirty |= kPipelineDirtyFragmentProgramKey;
}

void repackFragmentAttributeFormats(HardwareContext &hw, const ShaderVariantCache *cache) {
  using InnerMap = Cache::ContextEntry::InnerMap;
  const RememberedVariantEntry &remembered = hw.rememberedVariants[kVariantStageFragment];
  if (!cache || !hw.shadow || remembered.cache != cache || remembered.cacheSerial != cache->serial() ||
      !remembered.innerMap || !remembered.lastUsed)
    return;
  const auto &inner = *static_cast<const InnerMap *>(remembered.innerMap);
  const auto &last = *static_cast<const InnerMap::iterator *>(remembered.lastUsed);
  FragmentVariantView view{};
  if (last == inner.end() || !describe(last->second, view) || !view.attributeFormats)
    return;
  writeFragmentAttributeFormats(hw, view.attributeFormats);
}

void syncYuvRenderTargetFlag(HardwareContext &hw) {
  ShaderDeclInfo *inputs = inputDeclOf(hw.fragmentProgram);
  if (!inputs)
    return;
  const bool yuv = (currentFragmentKey(hw).flags & FragmentKeyFlag::YuvRenderTarget) != 0;
  const uint8_t flags =
      uint8_t(yuv ? inputs->flags0 | kDeclYuvRenderTarget : inputs->flags0 & ~kDeclYuvRenderTarget);
  // The declaration belongs to a cache the contexts of a share group all
  // draw with: it is written only when the request changes, never on every
  // draw of every context.
  if (flags != inputs->flags0)
    inputs->flags0 = flags;
}

void setYuvRenderTargetKeyBit(HardwareContext &hw, bool present) {
  static_assert(offsetof(FragmentVariantKey, flags) == 0, "the key word leads the image");
  uint64_t word = 0;
  std::memcpy(&word, hw.stageKeys.fragment, sizeof word);
  const uint64_t wanted =
      present ? word | FragmentKeyFlag::YuvRenderTarget : word & ~FragmentKeyFlag::YuvRenderTarget;
  if (wanted != word) {
    std::memcpy(hw.stageKeys.fragment, &wanted, sizeof wanted);
    hw.dirty.pipelineDirty |= kPipelineDirtyFragmentProgramKey;
  }
  syncYuvRenderTargetFlag(hw);
}

const uint8_t *ProgramHw::perContextDescriptor(FragmentShaderVariantCache &cache, GlContext *ctx) {
  if (!mayRead(ctx, cache))
    return nullptr;
  const FragmentCompiledVariant *variant = lastUsedVariant(ctx, cache);
  return variant ? getFragmentShaderBackEndOutput(variant->executable) : nullptr;
}

bool ProgramHw::dependsOnProvokingVertex(FragmentShaderVariantCache &cache, GlContext *ctx) {
  const uint8_t *info = stageKernelInfoOf(perContextDescriptor(cache, ctx));
  return info && read<uint32_t>(info, FragmentInfo::FlatInputMask) != 0;
}

} // namespace qa
