// The compile of a translated assembly program: the module goes to a new
// variant cache of its stage, the variant of the context's current draw
// state is looked up (compiled when new), and the program takes the
// compiled counters. Later draws find or add variants of the same cache.
#include "core/arb/ArbConstantMode.h"
#include "core/arb/ArbDrawUpdate.h"
#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramCompiler.h"
#include "core/context/GlContext.h"
#include "core/draw/DrawGpuState.h"
#include "core/glsl/InternalFragmentCompile.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "core/shader_ir/IntermediateShader.h"
#include "hw/GpuContextState.h"
#include "hw/StageKeys.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace qa {

namespace {

constexpr uint8_t kVertexStage = 0;
constexpr uint8_t kFragmentStage = 4;

/// The fragment kernel record's instruction counts of the three dispatch
/// widths, each read when its kernel is enabled (widest first).
constexpr uint32_t kFragmentWideKernelEnable = 732, kFragmentMiddleKernelEnable = 728;
constexpr uint32_t kFragmentWideInstructions = 948, kFragmentMiddleInstructions = 944,
                   kFragmentNarrowInstructions = 940;
constexpr uint32_t kVertexInstructions = 804;

uint32_t kernelWord(const uint8_t *info, uint32_t offset) {
  uint32_t value = 0;
  std::memcpy(&value, info + offset, sizeof value);
  return value;
}

/// Counts the words of a token stream through its end marker, the way the
/// translation reads it.
size_t tokenWords(const uint32_t *tokens) {
  if (!tokens)
    return 0;
  size_t count = 1;
  while (tokens[count - 1] != 0x0000FFFFu)
    ++count;
  return count;
}

ArbCompileInput baseInput(const ArbProgram *program, uint32_t mode, uint32_t maxConstants) {
  ArbCompileInput input;
  input.kind = program->kind == kArbFragmentKind ? ArbProgramKind::Fragment : ArbProgramKind::Vertex;
  input.tokens = program->tokenStream;
  input.tokenCount = tokenWords(program->tokenStream);
  input.constantMode = mode;
  input.maxConstantCount = maxConstants;
  input.stateBoundSlotCount = program->slotWords[kArbSlotParameterCount];
  input.options = program->optionWord;
  return input;
}

/// The variant of \p key in \p cache: resolved (and compiled when new)
/// under the cache's mutex, which a cache without per-context maps leaves
/// to its caller; released on every outcome.
const CompiledVariant *resolveUnderLock(GlContext *ctx, ShaderVariantCache &cache, const void *key, bool &isNew) {
  CacheMutex *mutex = cache.perContextMaps ? nullptr : cache.mutex;
  if (mutex && mutex->native)
    mutex->lock(mutex->native);
  const CompiledVariant *variant = resolveStageVariant(ctx, cache, key, nullptr, isNew);
  if (mutex && mutex->native)
    mutex->unlock(mutex->native);
  return variant;
}

} // namespace

uint32_t ArbProgramCompiler::translateAndCompile(GlContext *ctx, ArbProgram *program) {
  if (!ctx || !program || !draw::gpuState(ctx))
    return kArbCompileNotMade;
  return programKind == ArbProgramKind::Fragment ? compileFragment(ctx, program) : compileVertex(ctx, program);
}

ShaderVariantCache *ArbProgramCompiler::compiledStageProgram() const { return stageProgram; }

ArbProgramCompiler *createArbProgramCompiler(uint32_t kind, VxcInterface *platform) {
  return ArbProgramCompiler::create(kind == 1 ? ArbProgramKind::Fragment : ArbProgramKind::Vertex, platform)
      .release();
}

IntermediateShader *ArbProgramCompiler::adoptModule(uint8_t stage) {
  auto *ir = new (std::nothrow) IntermediateShader(stage, handle, 0);
  if (!ir) {
    releaseModule();
    return nullptr;
  }
  // The intermediate shader owns the module from here on.
  handle = nullptr;
  return ir;
}

void ArbProgramCompiler::claimUnreadStateSlots(uint32_t stateBound) {
  std::vector<uint8_t> named(stateBound, 0);
  for (uint32_t j = 0; j < tableLength; ++j)
    if (table[j].present && table[j].parameterSlot >= 0 && uint32_t(table[j].parameterSlot) < stateBound)
      named[uint32_t(table[j].parameterSlot)] = 1;
  // Push constants pack the slots read first, in the order they were read,
  // so a slot's own entry may already hold another slot: an unread slot
  // takes the next free entry instead.
  uint32_t freeEntry = 0;
  for (uint32_t slot = 0; slot < stateBound; ++slot) {
    if (named[slot])
      continue;
    while (freeEntry < tableLength && table[freeEntry].present)
      ++freeEntry;
    if (freeEntry == tableLength)
      return;
    table[freeEntry] = {kConstantSourceParameter, int32_t(slot), 1};
    ++found.constantTableSize;
  }
}

uint32_t ArbProgramCompiler::compileFragment(GlContext *ctx, ArbProgram *program) {
  auto *fragment = static_cast<ArbFragmentProgram *>(program);
  uint32_t maxConstants = 0;
  const uint32_t mode = chooseFragmentConstantMode(program, ctx, maxConstants);
  ArbCompileInput input = baseInput(program, mode, maxConstants);
  input.drawBufferCount = arbFragmentDrawBufferCount(ctx);
  for (uint32_t unit = 0; unit < kArbTextureUnitCount; ++unit) {
    const ArbTextureUnitRecord &use = fragment->textureUnits[unit];
    input.textureUnits[unit] = {use.targetIndex, use.used, use.shadow, use.rectangleScaleSlot};
  }
  if (uint32_t result = buildModule(input))
    return result;

  IntermediateShader *ir = adoptModule(kFragmentStage);
  if (!ir)
    return kArbCompileOutOfMemory;
  FragmentVariantKey key;
  FragmentShaderVariantCache *cache = compileInternalFragmentShader(ctx, ir, true, key);
  ir->release();
  if (!cache)
    return kArbCompileNotMade;
  stageProgram = cache;

  bool isNew = false;
  const CompiledVariant *variant = resolveUnderLock(ctx, *cache, &key, isNew);
  const uint8_t *info = variant ? stageKernelInfoOf(getFragmentShaderBackEndOutput(variant->executable)) : nullptr;
  if (!info)
    return kArbCompileNotMade;

  const uint32_t instructions =
      kernelWord(info, kFragmentWideKernelEnable)     ? kernelWord(info, kFragmentWideInstructions)
      : kernelWord(info, kFragmentMiddleKernelEnable) ? kernelWord(info, kFragmentMiddleInstructions)
                                                      : kernelWord(info, kFragmentNarrowInstructions);
  program->compiled = 1;
  const uint32_t words[5] = {found.inputsDeclared, 0, found.constantTableSize, 0,
                             found.textureInstructions + instructions};
  std::memcpy(program->compilerWords, words, sizeof words);
  const uint32_t counters[4] = {0, instructions, found.textureInstructions, 0};
  std::memcpy(fragment->compiledCounters, counters, sizeof counters);
  std::memcpy(fragment->textureCoordComponentMasks, found.texCoordComponentMasks,
              sizeof fragment->textureCoordComponentMasks);
  fragment->fogCoordRead = found.fogCoordinateRead;
  fragment->secondaryColorRead = found.secondaryColorRead;
  fragment->thirdReadByte = 0;
  fragment->recordedDrawBufferCount = input.drawBufferCount;
  program->validatedContext = ctx;
  return kArbCompileOk;
}

uint32_t ArbProgramCompiler::compileVertex(GlContext *ctx, ArbProgram *program) {
  auto *vertex = static_cast<ArbVertexProgram *>(program);
  uint32_t maxConstants = 0;
  const uint32_t mode = chooseVertexConstantMode(program, ctx, maxConstants);
  ArbCompileInput input = baseInput(program, mode, maxConstants);
  input.clipPlaneMask = ctx->raster.clipPlaneEnableMask;
  for (uint32_t plane = 0; plane < kArbClipPlaneCount; ++plane) {
    input.clipPlaneSlots[plane] = program->slotWords[kArbSlotClipPlane0 + plane];
    // Planes 0-3 go to the first clip-distance output, 4-7 to the second.
    input.clipDistances[plane] = {15 + plane / 4, plane % 4};
  }
  if (uint32_t result = buildModule(input))
    return result;

  GpuContextState &gpu = *draw::gpuState(ctx);
  VertexVariantKey creationKey;
  // An assembly program is the last stage before rasterisation.
  copyVertexKey(gpu, 0, true, reinterpret_cast<uint8_t *>(&creationKey));

  ShaderMetadata *metadata = createShaderMetadata(kVertexStage);
  if (!metadata) {
    releaseModule();
    return kArbCompileOutOfMemory;
  }
  IntermediateShader *ir = adoptModule(kVertexStage);
  if (!ir) {
    ShaderMetadata::release(metadata);
    return kArbCompileOutOfMemory;
  }
  ShaderStageCompileInfo info;
  initStageCompileInfo(info, ctx, nullptr, metadata, kVertexStage, ir, &creationKey, 1, 0, nullptr);
  stageProgram = createVertexShaderVariantCache(ctx, info);
  ShaderMetadata::release(metadata);
  ir->release();
  if (!stageProgram)
    return kArbCompileNotMade;

  const VertexVariantKey key = currentVertexKey(gpu.hardware);
  bool isNew = false;
  const CompiledVariant *variant = resolveUnderLock(ctx, *stageProgram, &key, isNew);
  const uint8_t *out = variant ? getVertexShaderBackEndOutput(variant->executable) : nullptr;
  const uint8_t *record = out ? stageKernelInfoOf(out) : nullptr;
  if (!record)
    return kArbCompileNotMade;
  // A draw state other than the creation key's compiled a variant of its
  // own here: the slots it gathers from join the cache's, which the stage
  // hands to the gather-change test of every later draw.
  if (isNew)
    stageProgram->constantBufferMask |= pushEntrySlotMask(record);

  program->compiled = 1;
  const uint32_t words[5] = {found.inputsDeclared, found.outputsWritten, found.constantTableSize, 0,
                             kernelWord(record, kVertexInstructions)};
  std::memcpy(program->compilerWords, words, sizeof words);
  vertex->addressSecondCount = 0;
  claimUnreadStateSlots(program->slotWords[kArbSlotParameterCount]);
  program->compilerWords[2] = found.constantTableSize;
  vertex->recordedClipPlaneMask = input.clipPlaneMask;
  vertex->inputSlotCount = std::min(found.inputsDeclared, kArbVertexInputSlots);
  std::memcpy(vertex->inputSlotsByLocation, found.inputSlotsByLocation, sizeof vertex->inputSlotsByLocation);
  program->validatedContext = ctx;
  return kArbCompileOk;
}

} // namespace qa
