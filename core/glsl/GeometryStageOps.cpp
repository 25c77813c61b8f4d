//===- core/glsl/GeometryStageOps.cpp - The optional stages' caches at draw ===//
//
// A draw's hull, domain or geometry variant is the context's variant of
// the hardware context's current key of the stage, resolved by the
// caches' selection of the optional stages. A cache that holds no record
// of the drawing context gives no variant: program use makes that record
// before any draw, so a missing one means the context may not draw from
// the cache.
//
//===----------------------------------------------------------------------===//
#include "core/glsl/GeometryStageOps.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/glsl/KernelLayout.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl/detail/StageOpsCommon.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "hw/CommandTemplates.h"
#include "hw/GeometryStageVariants.h"
#include "hw/GpuContextState.h"
#include "hw/UrbAllocation.h"

#include <algorithm>
#include <cstring>

namespace qa {
namespace {

using namespace stage_ops;

/// Where an optional stage's back-end output keeps its counts.
constexpr OutputCountBytes kOptionalStageCountBytes = {32, 36};

uint32_t word(const uint8_t *info, uint32_t offset) { return read<uint32_t>(info, offset); }
// The field is pointer-sized, unlike the 32-bit words around it, and only its being null or not
// matters here.
bool hasCode(const uint8_t *info, uint32_t offset) { return read<const uint8_t *>(info, offset) != nullptr; }

/// Bits first..first + width - 1 of \p dword := the low bits of \p value.
void setField(uint32_t &dword, uint32_t first, uint32_t width, uint32_t value) {
  // A shift by 32 would be undefined, so a full-width field takes the all-ones mask directly.
  const uint32_t mask = (width >= 32 ? ~0u : (1u << width) - 1) << first;
  // A value too wide for its field loses its high bits without notice: 37 in a five-bit field is
  // stored as 5. Callers clamp first where saturation is wanted, or put the remaining bits in a
  // second field.
  dword = (dword & ~mask) | (value << first & mask);
}

uint32_t clampTo(uint32_t value, uint32_t low, uint32_t high) { return std::min(std::max(value, low), high); }

/// The thread-limit field: the scratch buffer's thread count less one.
uint32_t threadLimitField(const uint8_t *info, uint32_t scratchByte, uint32_t threadsByte, bool compilerOverride,
                          uint32_t minimumThreads) {
  const uint64_t threads = scratchThreadCount(normalisedScratchSize(word(info, scratchByte)), word(info, threadsByte),
                                              compilerOverride, minimumThreads);
  // Raising the count to 1 before the subtraction keeps a count of 0 from wrapping to a huge
  // limit; both 0 and 1 thread give 0. The caller's field width cuts the result further.
  return uint32_t(std::min<uint64_t>(std::max<uint64_t>(threads, 1) - 1, UINT32_MAX));
}

/// The tessellator's partitioning of each spacing code.
constexpr uint32_t kPartitioningOfSpacing[4] = {0, 0, 1, 2};

constexpr uint32_t kGeometryMinimumThreads = 8;

//===-- Views for the validators --------------------------------------------===//

GlContext *contextOf(void *drawContext) { return static_cast<GlContext *>(drawContext); }

// Overload resolution prefers the non-template function below for a domain variant, so the other
// stages report no second command.
template <typename Variant> const uint32_t *secondCommandOf(const Variant &) { return nullptr; }
const uint32_t *secondCommandOf(const DomainCompiledVariant &v) { return v.secondCommand; }

/// What the validators read of a variant whose back-end output \p output
/// is of the stage.
template <typename Variant> void describe(const Variant &variant, const uint8_t *output, StageVariantView &out) {
  describeKernel(output, kOptionalStageCountBytes, out);
  describeExpandedGather(variant.expandedGather, out);
  out.stageCommand = variant.stageCommand;
  out.secondCommand = secondCommandOf(variant);
  out.urbNeeds = variant.urbWords;
  out.kernelBuffer = kernelBufferOf(variant.kernelBuffer);
  out.scratchBuffer = kernelBufferOf(variant.scratchBuffer);
}

const uint8_t *outputOf(const HullCompiledVariant &v) { return getHullShaderBackEndOutput(v.executable); }
const uint8_t *outputOf(const DomainCompiledVariant &v) { return getDomainShaderBackEndOutput(v.executable); }
const uint8_t *outputOf(const GeometryCompiledVariant &v) { return getGeometryShaderBackEndOutput(v.executable); }

// Only looks up what was chosen earlier and never triggers a selection. The record check comes
// first because the last-used lookup is made for a context that the cache knows.
template <typename Cache> const uint8_t *contextVariant(Cache &cache, GlContext *ctx) {
  if (!ctx || !hasContextRecord(ctx, cache))
    return nullptr;
  const auto *variant = lastUsedVariant(ctx, cache);
  return variant ? outputOf(*variant) : nullptr;
}

template <typename Cache> bool fetchFrom(GlContext *ctx, Cache &cache, StageVariantView &out) {
  if (!ctx || !hasContextRecord(ctx, cache))
    return false;
  const auto *variant = lastUsedVariant(ctx, cache);
  const uint8_t *output = variant ? outputOf(*variant) : nullptr;
  // The output is tested before describe runs, so on failure the view is left exactly as the
  // caller passed it.
  if (!output)
    return false;
  describe(*variant, output, out);
  return true;
}

using SelectFn = void (*)(GlContext *, ShaderVariantCache *&, const uint8_t *&);

template <typename Cache> bool selectFrom(GlContext *ctx, Cache &cache, SelectFn select, StageVariantView &out) {
  if (!ctx || !hasContextRecord(ctx, cache))
    return false;
  ShaderVariantCache *chosenCache = nullptr;
  const uint8_t *output = nullptr;
  // The selection is given only the context, not the cache the validator asked about, so its
  // answer has to be matched against that cache afterwards.
  select(ctx, chosenCache, output);
  const auto *variant = lastUsedVariant(ctx, cache);
  // Accepts the result only if the selection chose this very cache and its output is that of the
  // variant now recorded as last used. Without this, the view could pair one variant's commands
  // and buffers with another variant's kernel.
  if (!output || chosenCache != &cache || !variant || outputOf(*variant) != output)
    return false;
  describe(*variant, output, out);
  return true;
}

bool fetchLast(void *drawContext, OptionalStage stage, const void *cache, StageVariantView &out) {
  GlContext *ctx = contextOf(drawContext);
  auto *c = const_cast<void *>(cache);
  // The cache arrives untyped, so the stage alone decides the cast: the caller must pass a cache
  // of the matching stage, and any value other than hull or domain is treated as geometry.
  switch (stage) {
  case kStageHull: return fetchFrom(ctx, *static_cast<HullShaderVariantCache *>(c), out);
  case kStageDomain: return fetchFrom(ctx, *static_cast<DomainShaderVariantCache *>(c), out);
  default: return fetchFrom(ctx, *static_cast<GeometryShaderVariantCache *>(c), out);
  }
}

bool select(void *drawContext, OptionalStage stage, const void *cache, StageVariantView &out) {
  GlContext *ctx = contextOf(drawContext);
  auto *c = const_cast<void *>(cache);
  switch (stage) {
  case kStageHull: return selectFrom(ctx, *static_cast<HullShaderVariantCache *>(c), selectHullVariant, out);
  case kStageDomain: return selectFrom(ctx, *static_cast<DomainShaderVariantCache *>(c), selectDomainVariant, out);
  default: return selectFrom(ctx, *static_cast<GeometryShaderVariantCache *>(c), selectGeometryVariant, out);
  }
}

OptionalCacheFields cacheFields(const void *boundCache) {
  auto &cache = *static_cast<ShaderVariantCache *>(const_cast<void *>(boundCache));
  // The last field is the address of the cache's own flag, so the returned fields must not outlive
  // the cache.
  return OptionalCacheFields{cache.constantBufferMask, cache.defaultBindingSlot, &cache.usesExtraConstantSlots};
}

//===-- Building a new variant ----------------------------------------------===//

/// SKU flag 1088: the part whose domain stage must run without its cache.
constexpr SkuBit kSkuDomainCacheOff{136, 0};

StageFillSettings fillSettings(const GpuContextState &gpu) {
  const SettingsValues &s = settings();
  const IndirectStateManager &ism = gpu.indirectState;
  const WaTable *wa = ism.waTable;
  // Without a workaround table the minimum-thread setting is off, and domainCacheDisabled accepts
  // the null table itself. The resource streamer setting is inverted: a disable value of 0 means
  // it is used.
  return StageFillSettings{s.OGL_shaderCompilerOverride != 0, wa && wa->has(WaBit56_6),
                           s.OGL_disableResourceStreamer == 0,
                           domainCacheDisabled(wa, ism.skuTable, s.OGL_disableDSCache != 0)};
}

/// The stage's URB needs in the four pipeline shapes.
void fillUrbWords(const UrbConfig &urb, UrbStage stage, uint32_t entrySize, int32_t dispatchMode,
                  uint64_t (&words)[4]) {
  // The entry size and dispatch mode stay fixed while the pipeline shape varies, so a draw with
  // another set of active stages can take its figure from the same variant.
  for (uint32_t shape = 0; shape < 4; ++shape)
    words[shape] = lookUpUrbRequirement(urb, stage, entrySize, shape, dispatchMode);
}

/// An upload that found no GPU memory is reported here, once per key: the
/// key then fails like a failed compile.
bool uploaded(GlContext *ctx, bool done) {
  if (!done)
    recordGlError(ctx, GL_OUT_OF_MEMORY);
  return done;
}

// One rule for the hull, domain and geometry stages: a variant without a
// kernel description has no kernel to upload, so it keeps the stage's
// disabled commands and needs no URB; the selection accepts it like any
// other variant, and its draws run with the stage off.
bool keepDisabledImages(HullCompiledVariant &v) {
  // Only the command image is written; the buffers and URB needs keep the values the variant came
  // with.
  std::memcpy(v.stageCommand, commandTemplate(TemplateId::HullShaderCommand), sizeof v.stageCommand);
  return true;
}

bool keepDisabledImages(DomainCompiledVariant &v) {
  std::memcpy(v.stageCommand, commandTemplate(TemplateId::DomainShaderCommand), sizeof v.stageCommand);
  // The tessellator command is carried by the domain variant, so both images must be reset
  // together, or the tessellator would not match the disabled domain stage.
  std::memcpy(v.secondCommand, commandTemplate(TemplateId::TessellatorCommand), sizeof v.secondCommand);
  return true;
}

bool keepDisabledImages(GeometryCompiledVariant &v) {
  std::memcpy(v.stageCommand, commandTemplate(TemplateId::GeometryShaderCommand), sizeof v.stageCommand);
  return true;
}

} // namespace

bool domainCacheDisabled(const WaTable *wa, const SkuFeatureTable *sku, bool settingSet) {
  // The workaround flag gates both triggers, so the setting alone has no effect on a platform
  // without it. A false result does not turn the cache on: the kernel description can still
  // disable it in fillDomainStageWords.
  return wa && wa->has(WaBit59_2) && (settingSet || (sku && sku->has(kSkuDomainCacheOff)));
}

void installOptionalStageOps() { setOptionalStageOps({fetchLast, select, cacheFields}); }

const uint8_t *getContextHullVariant(HullShaderVariantCache &cache, GlContext *ctx) {
  return contextVariant(cache, ctx);
}
const uint8_t *getContextDomainVariant(DomainShaderVariantCache &cache, GlContext *ctx) {
  return contextVariant(cache, ctx);
}
const uint8_t *getContextGeometryVariant(GeometryShaderVariantCache &cache, GlContext *ctx) {
  return contextVariant(cache, ctx);
}

namespace {

/// The tessellator's output topology codes (points, lines, clockwise and
/// counter-clockwise triangles) as GL primitive types.
constexpr uint32_t kTessellatorOutputPrimitive[4] = {GL_POINTS, GL_LINES, GL_TRIANGLES, GL_TRIANGLES};

struct KindPrimitive {
  uint32_t kind;
  uint32_t primitive;
};
// Each kind is twice the vertex count less one, as geometryVariantKind computes it; 9 is absent
// because no primitive handled here has five vertices.
constexpr KindPrimitive kGeometryKinds[] = {{1, GL_POINTS},
                                            {3, GL_LINES},
                                            {5, GL_TRIANGLES},
                                            {7, GL_LINES_ADJACENCY},
                                            {11, GL_TRIANGLES_ADJACENCY}};

StagePrimitive primitiveOfKind(uint32_t kind) {
  for (const KindPrimitive &k : kGeometryKinds)
    if (k.kind == kind)
      return StagePrimitive{k.primitive, true};
  // A default record stands for no valid primitive, which covers kind 0 as well.
  return StagePrimitive{};
}

uint32_t verticesPerInputPrimitive(uint32_t inputPrimitive) {
  switch (inputPrimitive) {
  case GL_POINTS: return 1;
  case GL_LINES: return 2;
  case GL_TRIANGLES: return 3;
  case GL_LINES_ADJACENCY: return 4;
  case GL_TRIANGLES_ADJACENCY: return 6;
  default: return 0;
  }
}

} // namespace

uint32_t geometryVariantKind(uint32_t inputPrimitive) {
  const uint32_t vertices = verticesPerInputPrimitive(inputPrimitive);
  // Triangles with adjacency have 6 vertices and give 11. The test for 0 keeps an unknown
  // primitive from wrapping to the largest 32-bit value.
  return vertices ? 2 * vertices - 1 : 0;
}

void recordDomainPrimitive(HardwareContext &hw, DomainShaderVariantCache &cache, GlContext *ctx) {
  const uint8_t *output = getContextDomainVariant(cache, ctx);
  const uint8_t *info = output ? stageKernelInfoOf(output) : nullptr;
  // The record is assigned on every path, so the primitive of a previously bound program cannot
  // linger. Masking the topology code to two bits keeps the index inside the table, where codes 2
  // and 3 both give GL_TRIANGLES because the winding is not part of the primitive type.
  hw.stageBinds.domainPrimitive =
      info ? StagePrimitive{kTessellatorOutputPrimitive[word(info, DomainInfo::OutputTopology) & 3u], true}
           : StagePrimitive{};
}

void recordGeometryPrimitive(HardwareContext &hw, GeometryShaderVariantCache &cache, GlContext *ctx) {
  const ShaderMetadata *metadata = cache.shaderMetadata;
  // The variant only has to exist; the primitive itself comes from the program's metadata. Going
  // through the kind and back filters it, so an input primitive outside the five known ones leaves
  // the record invalid.
  hw.stageBinds.geometryPrimitive =
      getContextGeometryVariant(cache, ctx) && metadata
          ? primitiveOfKind(geometryVariantKind(metadata->impl().geometryLayout.inputPrimitive))
          : StagePrimitive{};
}

void fillHullStageWords(const uint8_t *info, const StageFillSettings &settings,
                        uint32_t (&w)[kHullStageCommandWords]) {
  using namespace HullInfo;
  // The template comes first because the steps below replace single fields; whatever they do not
  // name keeps the template's value.
  std::memcpy(w, commandTemplate(TemplateId::HullShaderCommand), sizeof w);
  setField(w[1], 18, 8, 0);
  setField(w[1], 27, 3, word(info, SamplerCount));
  // Stored less one in four bits, so the description must hold 1 to 16: 3 control points are
  // stored as 2, and 16 as 15.
  setField(w[2], 0, 4, word(info, InstanceCount) - 1);
  setField(w[2], 8, 9, threadLimitField(info, ScratchSize, MaxThreads, settings.compilerOverride, 1));
  setField(w[2], 29, 1, 1);
  setField(w[2], 31, 1, hasCode(info, KernelCode));
  setField(w[5], 0, 4, scratchSpaceField(word(info, ScratchSize)));
  setField(w[7], 0, 1, word(info, PrimitiveId) != 0);
  // Clamping makes an oversized offset saturate: 70 becomes 63, where the six-bit field alone
  // would have kept 6.
  setField(w[7], 4, 6, std::min(word(info, InputReadOffset), 63u));
  const bool vertexHandles = word(info, VertexHandles) != 0;
  const uint32_t length = std::min(word(info, InputReadLength), 63u);
  // A read length of 0 is allowed only when the kernel takes vertex handles; otherwise it is
  // raised to 1, so the thread always has some input payload.
  setField(w[7], 11, 6, length == 0 && !vertexHandles ? 1 : length);
  setField(w[7], 17, 2, word(info, DispatchMode));
  const uint32_t firstRegister = word(info, FirstInputRegister);
  // The register number needs six bits but its field has five, so the top bit goes to bit 28:
  // register 37 is stored as 5 here and 1 there.
  setField(w[7], 19, 5, firstRegister);
  setField(w[7], 28, 1, firstRegister >> 5);
  setField(w[7], 24, 1, vertexHandles);
  setField(w[7], 27, 1, word(info, SingleProgramFlow) != 0);
  w[8] = 0;
}

void fillDomainStageWords(const uint8_t *info, const StageFillSettings &settings,
                          uint32_t (&w)[kDomainStageCommandWords], uint32_t (&t)[kDomainSecondCommandWords]) {
  using namespace DomainInfo;
  std::memcpy(w, commandTemplate(TemplateId::DomainShaderCommand), sizeof w);
  std::memcpy(t, commandTemplate(TemplateId::TessellatorCommand), sizeof t);
  w[1] = 0;
  setField(w[2], 0, 16, 0);
  setField(w[3], 18, 8, 0);
  setField(w[3], 27, 3, word(info, SamplerCount));
  setField(w[4], 0, 4, scratchSpaceField(word(info, ScratchSize)));
  setField(w[6], 4, 6, std::min(word(info, PatchReadOffset), 63u));
  // The length is kept between 1 and 63 although the field has seven bits, so a kernel that reads
  // nothing is still programmed with a length of 1.
  setField(w[6], 11, 7, clampTo(word(info, PatchReadLength), 1, 63));
  setField(w[6], 20, 5, word(info, FirstInputRegister));
  // The domain code is used twice: bit 2 of word 7 is set for code 1 alone, while the tessellator
  // word at the end takes the two-bit code itself. Both must come from the same value for the two
  // commands to agree.
  const uint32_t domain = word(info, DomainCode);
  setField(w[7], 0, 1, hasCode(info, KernelCode));
  // Either source is enough to turn the cache off; the platform's choice overrides a kernel
  // description that leaves it on.
  setField(w[7], 1, 1, word(info, CacheDisable) != 0 || settings.domainCacheDisable);
  setField(w[7], 2, 1, domain == 1);
  setField(w[7], 3, 2, word(info, DispatchMode));
  setField(w[7], 10, 1, 1);
  setField(w[7], 21, 9, threadLimitField(info, ScratchSize, MaxThreads, settings.compilerOverride, 1));
  setField(w[8], 0, 8, word(info, CullMask));
  setField(w[8], 8, 8, word(info, ClipMask));
  setField(w[8], 16, 5, clampTo(word(info, OutputLength), 1, 16));
  setField(w[8], 21, 6, word(info, OutputReadOffset));
  // With a second kernel, a first kernel of 1000 bytes puts the second at offset 1024; without one
  // the word is 0. Clearing the low six bits keeps the word a multiple of 64.
  const uint64_t second = hasCode(info, SecondKernelCode) ? alignKernelOffset(word(info, KernelSize)) : 0;
  w[9] = uint32_t(second) & ~63u;
  setField(w[10], 0, 16, 0);
  // This word is built whole rather than merged into the template. Domain 1, topology 2 and
  // spacing 2 give 1 + 16 + 512 + 4096 = 0x1211, since spacing 2 maps to partitioning 1. The masks
  // also keep the spacing index within its table.
  t[1] = 1u | (domain & 3u) << 4 | (word(info, OutputTopology) & 3u) << 8 |
         kPartitioningOfSpacing[word(info, Spacing) & 3u] << 12;
}

void fillGeometryStageWords(const uint8_t *info, const StageFillSettings &settings,
                            uint32_t (&w)[kGeometryStageCommandWords]) {
  using namespace GeometryInfo;
  std::memcpy(w, commandTemplate(TemplateId::GeometryShaderCommand), sizeof w);
  setField(w[3], 0, 6, word(info, VerticesPerInput));
  // The description carries two counts, and the one used must match whether the resource streamer
  // is in use.
  setField(w[3], 18, 8, word(info, settings.resourceStreamer ? StreamerBindingTableCount : BindingTableCount));
  setField(w[3], 27, 3, word(info, SamplerCount));
  setField(w[3], 31, 1, word(info, SingleProgramFlow));
  setField(w[4], 0, 4, scratchSpaceField(word(info, ScratchSize)));
  const uint32_t firstRegister = word(info, FirstInputRegister);
  // Here the six-bit register number is split four and two: register 37 puts 5 in bits 0 to 3 and
  // 2 in bits 29 and 30. The hull stage splits it five and one, so the two layouts are not
  // interchangeable.
  setField(w[6], 0, 4, firstRegister);
  setField(w[6], 29, 2, firstRegister >> 4);
  setField(w[6], 4, 6, std::min(word(info, InputReadOffset), 63u));
  setField(w[6], 10, 1, word(info, VertexHandles) != 0);
  setField(w[6], 11, 6, clampTo(word(info, InputReadLength), 1, 63));
  setField(w[6], 17, 6, word(info, OutputTopology));
  // Stored less one in six bits, so the description must hold a size from 1 to 64.
  setField(w[6], 23, 6, word(info, OutputVertexSize) - 1);
  setField(w[7], 0, 1, hasCode(info, KernelCode));
  setField(w[7], 1, 1, word(info, AdjacencyDiscard) != 0);
  setField(w[7], 2, 1, word(info, Reorder));
  setField(w[7], 4, 1, word(info, PrimitiveId) != 0);
  setField(w[7], 5, 5, 0);
  setField(w[7], 10, 1, 1);
  setField(w[7], 11, 2, word(info, DispatchMode));
  setField(w[7], 13, 2, word(info, DefaultStream));
  // Also stored less one: a single invocation is 0, and 32 is the largest count the five bits
  // hold.
  setField(w[7], 15, 5, word(info, InvocationCount) - 1);
  setField(w[7], 20, 4, word(info, ControlDataHeaderSize));
  // The minimum is handed to the scratch thread count before the subtraction of one, so it is a
  // number of threads and not a field value; 1 is the ordinary minimum.
  const uint32_t minimum = settings.geometryMinimumThreads ? kGeometryMinimumThreads : 1;
  setField(w[8], 0, 9, threadLimitField(info, ScratchSize, MaxThreads, settings.compilerOverride, minimum));
  setField(w[8], 16, 11, word(info, StaticOutputVertexCount));
  // The flags are read as a single byte, not as a 32-bit word. The flag is bit 0, so the masked
  // value is already the 0 or 1 the field needs.
  setField(w[8], 30, 1, info[Flags] & StaticOutputFlag);
  setField(w[8], 31, 1, word(info, ControlDataFormat));
  setField(w[9], 0, 8, word(info, CullMask));
  setField(w[9], 8, 8, word(info, ClipMask));
  setField(w[9], 16, 5, clampTo(word(info, OutputLength), 1, 16));
  setField(w[9], 21, 6, word(info, OutputReadOffset));
}

uint32_t hullUrbEntrySize(const uint8_t *info) {
  using namespace HullInfo;
  const uint64_t a = word(info, UrbTermA), b = word(info, UrbTermB), c = word(info, UrbTermC);
  // Adding 2 before halving gives at least one unit even when all terms are 0. Terms 2, 3 and 5
  // give (2 + 15 + 2) / 2 = 9. The terms are widened to 64 bits so that the product does not wrap.
  return uint32_t((a + b * c + 2) / 2);
}

uint32_t domainUrbEntrySize(const uint8_t *info) {
  // Rounds up, so a term of 7 gives 4. Widening before the addition keeps the largest 32-bit term
  // from wrapping to 0.
  return uint32_t((uint64_t(word(info, DomainInfo::UrbSizeTerm)) + 1) / 2);
}

uint32_t geometryUrbEntrySize(const uint8_t *info) {
  using namespace GeometryInfo;
  const uint64_t vertices = (uint64_t(word(info, OutputVertexSize)) * word(info, UrbVertexCountTerm) + 1) / 2;
  const uint64_t nonStatic = (info[Flags] & StaticOutputFlag) ? 0 : 1;
  // Everything is summed before the last rounding up to whole units. A vertex size of 3 with a
  // count term of 3 gives 5, and with a header of 1 and a non-static vertex count the size is (5 +
  // 1 + 1 + 1) / 2 = 4.
  const uint32_t size = uint32_t((vertices + word(info, ControlDataHeaderSize) + nonStatic + 1) / 2);
  // Two sizes are replaced: 5 becomes 6, and 0, reached when a static-output kernel has no vertex
  // data and no header, becomes 1. Both replacements must happen before the URB lookup, which
  // takes this size.
  return size == 5 ? 6 : size == 0 ? 1 : size;
}

bool buildHsStateFromVariant(HullShaderVariantCache &, GlContext *ctx, HullCompiledVariant &variant) {
  const uint8_t *output = getHullShaderBackEndOutput(variant.executable);
  const uint8_t *info = stageKernelInfoOf(output);
  GpuContextState &gpu = gpuStateOf(ctx);
  // This test has to precede the upload, which would otherwise run for a variant that has no
  // kernel.
  if (!info)
    return keepDisabledImages(variant);
  // The buffers are made before any command word is written, so a failed upload leaves the
  // variant's image untouched.
  if (!uploaded(ctx, allocateHullKernelBuffers(gpu, output, variant.kernelBuffer, variant.scratchBuffer)))
    return false;
  fillHullStageWords(info, fillSettings(gpu), variant.stageCommand);
  // The hull and domain stages pass dispatch mode 0 to the URB lookup; the geometry stage alone
  // passes its kernel's mode.
  fillUrbWords(gpu.hardware.urbConfig, UrbStage::Hull, hullUrbEntrySize(info), 0, variant.urbWords);
  return true;
}

bool buildDsStateFromVariant(DomainShaderVariantCache &, GlContext *ctx, DomainCompiledVariant &variant) {
  const uint8_t *output = getDomainShaderBackEndOutput(variant.executable);
  const uint8_t *info = stageKernelInfoOf(output);
  GpuContextState &gpu = gpuStateOf(ctx);
  // The upload writes the kernel offsets into the words it is given; the
  // fill writes the same offsets into the image it builds afresh.
  uint32_t uploadWords[kDomainStageCommandWords] = {};
  if (!info)
    return keepDisabledImages(variant);
  // The upload gets a local array for its offsets, because the fill copies the template over the
  // variant's image and would erase them. The array is dropped on return.
  if (!uploaded(ctx, allocateDomainKernelBuffers(gpu, output, variant.kernelBuffer, variant.scratchBuffer,
                                                 reinterpret_cast<uint8_t *>(uploadWords))))
    return false;
  // Both images are filled in one call, which keeps the domain stage and the tessellator derived
  // from the same description and settings.
  fillDomainStageWords(info, fillSettings(gpu), variant.stageCommand, variant.secondCommand);
  fillUrbWords(gpu.hardware.urbConfig, UrbStage::Domain, domainUrbEntrySize(info), 0, variant.urbWords);
  return true;
}

bool buildGsStateFromVariant(GeometryShaderVariantCache &, GlContext *ctx, GeometryCompiledVariant &variant) {
  const uint8_t *output = getGeometryShaderBackEndOutput(variant.executable);
  const uint8_t *info = stageKernelInfoOf(output);
  GpuContextState &gpu = gpuStateOf(ctx);
  if (!info)
    return keepDisabledImages(variant);
  if (!uploaded(ctx, allocateGeometryKernelBuffers(gpu, output, variant.kernelBuffer, variant.scratchBuffer)))
    return false;
  fillGeometryStageWords(info, fillSettings(gpu), variant.stageCommand);
  // Masked to the same two bits that fillGeometryStageWords stores in word 7, so the URB needs are
  // looked up for the mode the command really programs.
  const int32_t dispatchMode = int32_t(word(info, GeometryInfo::DispatchMode) & 3u);
  fillUrbWords(gpu.hardware.urbConfig, UrbStage::Geometry, geometryUrbEntrySize(info), dispatchMode,
               variant.urbWords);
  return true;
}

} // namespace qa
