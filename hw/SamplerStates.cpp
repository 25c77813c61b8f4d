//===- hw/SamplerStates.cpp - Stage sampler states and border colours -----===//
#include "hw/SamplerStates.h"

#include "core/context/Settings.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"
#include "hw/detail/HeapPlacement.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace qa {
namespace {

/// Per min-filter index: the minification and mip filters.
struct MinFilterRow {
  uint32_t minification;
  uint32_t mip;
};
constexpr MinFilterRow kMinFilters[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 3}, {1, 3}};
constexpr uint32_t kAnisotropicFilter = 2;
/// Per wrap index: the address mode.
constexpr uint32_t kAddressModes[] = {6, 0, 2, 4, 1, 5};
/// Per compare-function index (GL_NEVER to GL_ALWAYS): the shadow function.
constexpr uint32_t kShadowFunctions[] = {0, 4, 6, 2, 7, 3, 5, 1};
/// Per (ratio + 1) / 2: the maximum-anisotropy code.
constexpr uint32_t kAnisotropyCodes[] = {0, 0, 1, 2, 3, 4, 5, 6, 7};

/// Auxiliary mode 3 of dword 6: a HiZ auxiliary.
constexpr uint32_t kAuxModeHiZ = 3;

constexpr uint32_t kBorderModeA = 4;
constexpr uint32_t kBorderModeB = 6;

void putField(uint32_t& dword, uint32_t high, uint32_t low, uint32_t value) {
  const uint32_t mask = ((2u << (high - low)) - 1) << low;
  dword = (dword & ~mask) | ((value << low) & mask);
}

uint32_t anisotropyCode(float a) {
  const uint32_t n = a >= 16.0f ? 16u : a > 0.0f ? uint32_t(a) : 0u;
  return kAnisotropyCodes[(n + 1) / 2];
}

uint32_t fixed48(float value) { return value > 0.0f ? uint32_t(value * 256.0f) & 0xFFF : 0; }

uint32_t trilinearQuality(const SettingsValues& s) {
  const int32_t q = int32_t(s.OGL_trilinearFilterQuality);
  return q >= 1 && q <= 3 ? uint32_t(q) : 0;
}

/// Per sampler block (vertex, hull, domain, geometry, fragment).
struct SamplerStageRow {
  uint64_t dirtyBit;
  /// 0 the stage is always present, else the program slot it needs.
  const void* HardwareContext::*program;
};
constexpr SamplerStageRow kSamplerRows[kShadowStageCount] = {
    {kPipelineDirtyVertexSamplers, nullptr},
    {kPipelineDirtyHullSamplers, &HardwareContext::hullProgram},
    {kPipelineDirtyDomainSamplers, &HardwareContext::domainProgram},
    {kPipelineDirtyGeometrySamplers, &HardwareContext::geometryProgram},
    {kPipelineDirtyFragmentSamplers, nullptr},
};
constexpr uint32_t kFragmentSamplerBlock = 4;

/// The sampler-block index of each HardwareStage.
constexpr uint32_t kSamplerBlockOf[kGraphicsHardwareStages] = {0, 3, 4, 1, 2};

bool readsBorder(const uint32_t* state) {
  for (uint32_t shift : {6u, 3u, 0u}) {
    const uint32_t mode = state[3] >> shift & 0x7;
    if (mode == kBorderModeA || mode == kBorderModeB)
      return true;
  }
  return false;
}

/// One stage's border colours, table and pointer command.
void emitStageBlock(GpuContextState& gpu, uint32_t block, uint32_t count, bool spaced, bool always) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  StageSamplerImage& image = gpu.hardware.shadow->samplers[block];
  // The declared count is a byte; the block has 32 samplers.
  const uint32_t n = std::min(count, kSamplersPerStage);
  if (n == 0 && !always)
    return;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t* state = image.samplers[i];
    if (!readsBorder(state))
      continue;
    const uint32_t at = heap::alignedOffset(heap, heap.used, 64);
    if (!heap::fits(heap, at, 16))
      return;
    std::memcpy(heap.mapping + at, &image.borderColors[i * kBorderColorDwords], 16);
    heap.used = at + 16;
    putField(state[2], 23, 6, at >> 6);
  }
  const uint32_t table = heap::alignedOffset(heap, heap.used, 32);
  const uint32_t tableBytes = spaced ? 64 * (std::max(n, 1u) - 1) + 48 : 16 * n;
  if (!heap::fits(heap, table, tableBytes))
    return;
  if (!spaced) {
    std::memcpy(heap.mapping + table, image.samplers, 16 * n);
    heap.used = table + 16 * n;
  } else {
    uint32_t at = table;
    for (uint32_t i = 0; i < std::max(n, 1u); ++i) {
      at = heap::alignedOffset(heap, at, 32);
      std::memcpy(heap.mapping + at, image.samplers[i], 16);
      heap.used = heap::alignedOffset(heap, at + 16, 32) + 16;
      at = heap.used;
    }
  }
  image.pointer[1] = (image.pointer[1] & 0x1F) | (table & ~0x1Fu);
  emitDwords(gpu, image.pointer, 2);
}

const StageSurfaceLayout* layoutOf(const HardwareContext& hw, uint32_t block) { return hw.drawSurfaces.layouts[block]; }


/// The program-key bit of each HardwareStage.
constexpr uint64_t kProgramKeyBitOf[kGraphicsHardwareStages] = {
    kPipelineDirtyVertexProgramKey, kPipelineDirtyGeometryProgramKey, kPipelineDirtyFragmentProgramKey,
    kPipelineDirtyHullProgramKey, kPipelineDirtyDomainProgramKey};

/// The plane-sampling code of each layout (entry L - 1).
constexpr int32_t kPlaneCodeOfLayout[] = {2, 1, 0, 3, 0, 0, 0, 4};
constexpr uint32_t kPlanarLayoutWithFlag = 4;

uint32_t lodBiasField(const uint32_t* state) { return state[0] >> 1 & kLodBiasFieldMask; }

/// The anisotropic algorithm the cached state should carry.
uint32_t wantedAlgorithm(const GpuContextState& gpu, const SettingsValues& s, const uint32_t* state) {
  if (s.OGL_anisotropyAlgorithm == 0)
    return 0;
  if (!hasWorkaround(gpu.indirectState.waTable, Workaround::EllipticalRequiresAnisotropicFilters))
    return 1;
  const bool anisotropic = (state[0] >> 14 & 7) == kAnisotropicFilter && (state[0] >> 17 & 7) == kAnisotropicFilter;
  return anisotropic ? 1 : 0;
}

/// The re-encode of a pair that is invalid (true: the pair changed under
/// its stamp) or was encoded for another block stamp (the block's stamp
/// names it). Out of line: a draw with unchanged textures never runs it.
[[gnu::noinline]] bool encodeStalePair(const SamplerBindRequest& request) {
  TextureHardwareState& texture = *request.texture;
  request.encode(request.encodeSource, texture.samplerState, texture.borderColor);
  texture.encodedParameterStamp = request.parameterStamp;
  if (texture.samplerStateInvalid) {
    texture.samplerStateInvalid = 0;
    return true;
  }
  texture.cachedSamplerStamp = request.parameterStamp;
  return false;
}

/// The LOD bias field the request's unit and block want in the pair.
uint32_t wantedLodBiasField(const SettingsValues& s, const SamplerBindRequest& request) {
  const int32_t bias = s.OGL_enableOverrideLODBias ? int32_t(s.OGL_overrideLODBias)
                       : request.unitLodBias != 0.0f ? int32_t(request.combinedLodBias * 256.0f)
                                                     : request.parameterLodBiasFixed;
  return uint32_t(bias) & kLodBiasFieldMask;
}

/// The pair's cube edge mode is the one the context's seamless switch asks
/// for (always, without a switch).
bool cubeEdgeCurrent(const SamplerBindRequest& request, const uint32_t* state) {
  return !request.cubeEdgeSwitch || ((state[1] & 1u) != 0) == request.seamlessCubeEdges;
}

/// True when the cached pair was encoded for the request's block and
/// already carries the bias, algorithm and quality refreshCachedPair would
/// write: it would change nothing.
bool pairIsCurrent(const GpuContextState& gpu, const SettingsValues& s, const SamplerBindRequest& request) {
  const TextureHardwareState& texture = *request.texture;
  const uint32_t* state = texture.samplerState;
  return !texture.samplerStateInvalid && request.parameterStamp == texture.encodedParameterStamp &&
         cubeEdgeCurrent(request, state) && lodBiasField(state) == wantedLodBiasField(s, request) && (state[0] & 1) == wantedAlgorithm(gpu, s, state) &&
         (state[3] >> 11 & 3) == trilinearQuality(s);
}

/// Re-encodes or refreshes the texture's cached pair for the request's
/// block and unit. The block's own stamp is never touched: the draw-time
/// checks key on it. A pair the refreshes changed gets a fresh stamp of
/// its own instead.
void refreshCachedPair(const GpuContextState& gpu, const SamplerBindRequest& request) {
  TextureHardwareState& texture = *request.texture;
  uint32_t* state = texture.samplerState;
  bool changed = false;
  if (!cubeEdgeCurrent(request, state))
    texture.samplerStateInvalid = 1;
  if (texture.samplerStateInvalid || request.parameterStamp != texture.encodedParameterStamp)
    changed = encodeStalePair(request);
  const SettingsValues& s = settings();
  const uint32_t bias = wantedLodBiasField(s, request);
  if (bias != lodBiasField(state)) {
    putField(state[0], 13, 1, bias);
    changed = true;
  }
  const uint32_t algorithm = wantedAlgorithm(gpu, s, state);
  if ((state[0] & 1) != algorithm) {
    putField(state[0], 0, 0, algorithm);
    changed = true;
  }
  bool written = false;
  const uint32_t quality = trilinearQuality(s);
  if ((state[3] >> 11 & 3) != quality) {
    putField(state[3], 12, 11, quality);
    written = true;
  }
  if (written || changed)
    texture.cachedSamplerStamp = request.nextStamp();
}

void raiseProgramKey(HardwareContext& hw, uint32_t stage) {
  if (stage == kHardwareStageCompute)
    hw.sampling.compute.computeDirty |= kComputeStateProgramKey;
  else
    hw.dirty.pipelineDirty |= kProgramKeyBitOf[stage];
}

/// The stage's key inputs for a texture on an external multi-planar image.
void updatePlanarKey(HardwareContext& hw, uint32_t stage, uint32_t unit, const SamplerBindRequest& request) {
  PlanarSamplingKey& key = hw.sampling.planarKeys[stage];
  const uint8_t flag = request.planeLayout == kPlanarLayoutWithFlag ? 1 : 0;
  bool changed = false;
  if (!key.bytesValid) {
    std::memset(key.subKinds, 0, sizeof key.subKinds);
    std::memset(key.layoutFlags, 0, sizeof key.layoutFlags);
    changed = true;
  } else {
    changed = key.subKinds[unit] != uint8_t(request.planeSubKind) || key.layoutFlags[unit] != flag;
  }
  key.planarBit = 1;
  key.bytesValid = 1;
  key.subKinds[unit] = uint8_t(request.planeSubKind);
  key.layoutFlags[unit] = flag;
  const uint32_t layout = request.planeLayout;
  const int32_t code = layout >= 1 && layout <= 8 ? kPlaneCodeOfLayout[layout - 1] : 0;
  if (request.hasPlaneStates && code != 0) {
    if (!key.codesValid) {
      std::memset(key.planeCodes, 0, sizeof key.planeCodes);
      changed = true;
    } else if (key.planeCodes[unit] != code) {
      changed = true;
    }
    key.codesValid = 1;
    key.planeCodes[unit] = code;
    key.layoutFlags[unit] = code == 3 ? 1 : 0;
  }
  if (changed)
    raiseProgramKey(hw, stage);
}

/// Imported storage: takes out the HiZ list for textures whose state
/// selects a HiZ auxiliary, the plain list otherwise, when it has pending
/// work; the texture keeps an empty list. Called under the texture's lock.
PendingResolveList takePendingResolves(TextureHardwareState& texture) {
  const bool hiz = (texture.binding.primaryState[6] & 7) == kAuxModeHiZ;
  PendingResolveList& list = hiz ? texture.hizResolves : texture.plainResolves;
  if (!list.pending)
    return PendingResolveList{};
  PendingResolveList taken = list;
  list = PendingResolveList{};
  return taken;
}

/// Runs the resolves of a list taken out, after the texture's lock is
/// released: they belong to other subsystems. Each node's resolve unlinks it.
void drainPendingResolves(PendingResolveList& list, void* context) {
  while (PendingResolveNode* node = list.head) {
    node->resolve(node, context, list);
    // A resolve that failed to unlink its node would loop for ever.
    if (list.head == node)
      list.head = node->next;
  }
}

} // namespace

void encodeSamplerState(const SamplerEncodingInputs& in, uint32_t out[kSamplerStateDwords]) {
  std::memcpy(out, commandTemplate(TemplateId::SamplerState), kSamplerStateDwords * 4);
  const SettingsValues& s = settings();
  putField(out[0], 0, 0, s.OGL_anisotropyAlgorithm != 0 ? 1 : 0);
  putField(out[3], 12, 11, trilinearQuality(s));
  float a = in.maxAnisotropy;
  const bool anisotropic = a > 1.5f;
  if (anisotropic) {
    const float chosen = s.OGL_maxAnisotropy != 0 ? float(s.OGL_maxAnisotropy) : a;
    a = std::min(std::max(chosen, 1.0f), 16.0f);
  }
  const MinFilterRow row = kMinFilters[std::min<uint32_t>(in.minFilter, 5)];
  const uint32_t minification = anisotropic && in.minFilter != 0 ? kAnisotropicFilter : row.minification;
  const uint32_t magnification = in.magFilter == 0 ? 0 : anisotropic ? kAnisotropicFilter : 1;
  for (uint32_t bit : {17u, 15u, 13u})
    putField(out[3], bit, bit, minification != 0);
  for (uint32_t bit : {18u, 16u, 14u})
    putField(out[3], bit, bit, magnification != 0);
  putField(out[3], 21, 19, anisotropyCode(a));
  putField(out[0], 16, 14, minification);
  putField(out[0], 19, 17, magnification);
  putField(out[0], 21, 20, row.mip);
  uint32_t modes[3];
  for (uint32_t i = 0; i < 3; ++i)
    modes[i] = kAddressModes[std::min<uint32_t>(in.wrap[i], 5)];
  putField(out[1], 3, 1, in.depthCompare && in.compareFunction <= 7 ? kShadowFunctions[in.compareFunction] : 1);
  putField(out[0], 28, 27, 2);
  putField(out[1], 31, 20, fixed48(in.minLod));
  putField(out[1], 19, 8, fixed48(in.maxLod));
  const bool cube = in.shape == SamplerTargetShape::Cube;
  putField(out[1], 0, 0, in.seamless || (cube && in.esCubeAlwaysSeamless));
  if (cube && !in.seamless) {
    modes[1] = modes[2] = modes[0];
  } else if (in.shape == SamplerTargetShape::OneDimensional) {
    modes[1] = modes[2] = 0;
  } else if (in.shape == SamplerTargetShape::TwoDimensional) {
    modes[2] = 0;
  }
  putField(out[3], 8, 6, modes[0]);
  putField(out[3], 5, 3, modes[1]);
  putField(out[3], 2, 0, modes[2]);
  const int32_t bias = s.OGL_enableOverrideLODBias ? int32_t(s.OGL_overrideLODBias) : int32_t(in.lodBias * 256.0f);
  putField(out[0], 13, 1, uint32_t(bias) & 0x1FFF);
}

void prepareBorderColor(const BorderColorInputs& in, uint32_t out[kBorderColorDwords]) {
  constexpr uint32_t kR = 0, kG = 1, kB = 2, kA = 3;
  std::memcpy(out, in.color, kBorderColorDwords * 4);
  if (in.depthFormat) {
    if (in.baseFormat == BorderBaseFormat::Alpha)
      out[kA] = out[kR];
    else if (in.baseFormat == BorderBaseFormat::Luminance || in.baseFormat == BorderBaseFormat::Intensity)
      out[kG] = out[kB] = out[kA] = out[kR];
  } else if (in.baseFormat == BorderBaseFormat::Luminance || in.baseFormat == BorderBaseFormat::LuminanceAlpha) {
    out[kG] = out[kB] = out[kR];
  } else if (in.baseFormat == BorderBaseFormat::Intensity) {
    out[kG] = out[kB] = out[kA] = out[kR];
  }
  if (in.formatId == 350) {
    for (uint32_t c : {kR, kG, kB}) {
      float value;
      std::memcpy(&value, &out[c], 4);
      if (value < 0.0f)
        out[c] = 0;
    }
  } else if (in.formatId == 390) {
    for (uint32_t c : {kR, kG, kB})
      out[c] = std::min(out[c], 1023u);
    out[kA] = std::min(out[kA], 3u);
  }
}

namespace {

/// The textures that went away in any context, the newest last: the
/// contexts sharing them may still hold unit records that name them, which
/// the next fold of each context clears. A texture is entered (under the
/// exclusive lock) before its memory goes; the readers of the ring and of
/// the unit records hold the lock shared.
struct ForgottenTextures {
  std::shared_mutex lock;
  std::atomic<uint64_t> count{0};
  const TextureBindingFields* ring[kForgottenTextureRecords] = {};
};

ForgottenTextures& forgottenTextures() {
  static ForgottenTextures forgotten;
  return forgotten;
}

/// Flags for reset each stage whose unit records name \p texture, or name
/// any texture when \p texture is null.
void flagTablesNaming(HardwareContext& hw, const TextureBindingFields* texture) {
  if (!hw.shadow)
    return;
  SamplerTableRequests& requests = hw.sampling.tableRequests;
  for (uint32_t stage = 0; stage < kSamplingStages; ++stage)
    for (const UnitBindingRecord& slot : hw.shadow->textureSlots[stage])
      if (slot.texture && (!texture || slot.texture == texture)) {
        requests.reset[stage] = requests.pending[stage] = 1;
        break;
      }
}

/// The textures forgotten since this context last looked flag its tables
/// that name them.
void takeForgottenTextures(HardwareContext& hw) {
  ForgottenTextures& forgotten = forgottenTextures();
  uint64_t& seen = hw.sampling.forgottenTexturesSeen;
  if (forgotten.count.load(std::memory_order_acquire) == seen)
    return;
  std::shared_lock<std::shared_mutex> guard(forgotten.lock);
  const uint64_t count = forgotten.count.load(std::memory_order_relaxed);
  if (count - seen > kForgottenTextureRecords)
    flagTablesNaming(hw, nullptr);
  else
    for (uint64_t i = seen; i < count; ++i)
      flagTablesNaming(hw, forgotten.ring[i % kForgottenTextureRecords]);
  seen = count;
}

/// Empties each unit record naming \p texture (any texture when null): its
/// unit is written empty and marked changed, and its table is flagged for
/// the next fold, which sends it again whole.
void dropRecordsNaming(HardwareContext& hw, const TextureBindingFields* texture) {
  SamplerTableRequests& requests = hw.sampling.tableRequests;
  for (uint32_t stage = 0; stage < kSamplingStages; ++stage) {
    UnitBindingRecord* slots = hw.shadow->textureSlots[stage];
    for (uint32_t unit = 0; unit < kSamplersPerStage; ++unit)
      if (slots[unit].texture && (!texture || slots[unit].texture == texture)) {
        slots[unit] = UnitBindingRecord{};
        hw.shadow->changedSlots[stage].textures |= 1u << unit;
        requests.reset[stage] = requests.pending[stage] = 1;
      }
  }
}

} // namespace

SampledTextureReads::SampledTextureReads(HardwareContext& hw) {
  ForgottenTextures& forgotten = forgottenTextures();
  forgotten.lock.lock_shared();
  uint64_t& seen = hw.sampling.forgottenTexturesSeen;
  const uint64_t count = forgotten.count.load(std::memory_order_relaxed);
  if (!hw.shadow || count == seen)
    return;
  // Forgotten since the fold: each was alive, and so apart from every
  // texture this context binds, until its entry was made; dropping its
  // records drops no binding of this draw.
  if (count - seen > kForgottenTextureRecords)
    dropRecordsNaming(hw, nullptr);
  else
    for (uint64_t i = seen; i < count; ++i)
      dropRecordsNaming(hw, forgotten.ring[i % kForgottenTextureRecords]);
  seen = count;
}

SampledTextureReads::~SampledTextureReads() { forgottenTextures().lock.unlock_shared(); }

namespace {

/// The unit's copied sampler stamp: the compute stage keeps its own.
uint32_t& copiedSamplerStamp(HardwareContext& hw, uint32_t stage, uint32_t unit) {
  return stage == kHardwareStageCompute ? hw.sampling.compute.samplerStamps[unit]
                                        : hw.shadow->samplerStamps[kSamplerBlockOf[stage]][unit];
}

/// True when the unit already holds \p binding: nothing to write or mark.
bool unitHolds(HardwareContext& hw, uint32_t stage, uint32_t unit, const StageSamplerBinding& binding) {
  const UnitBindingRecord& slot = hw.shadow->textureSlots[stage][unit];
  return slot.texture == binding.texture && !binding.hasPlaneStates && slot.textureStamp == binding.textureStamp &&
         slot.srgbDecode == binding.srgbDecode && copiedSamplerStamp(hw, stage, unit) == binding.samplerStamp;
}

/// The writes and marks of a binding the unit does not hold. Out of line:
/// most units of most draws hold theirs.
[[gnu::noinline]] void rebindUnit(HardwareContext& hw, uint32_t stage, uint32_t unit,
                                  const StageSamplerBinding& binding) {
  ShadowStateBlock& shadow = *hw.shadow;
  const bool compute = stage == kHardwareStageCompute;
  ComputeStateBlock& computeBlock = hw.sampling.compute;
  UnitBindingRecord& slot = shadow.textureSlots[stage][unit];
  const bool newTexture = slot.texture != binding.texture;
  if (newTexture || binding.hasPlaneStates || slot.textureStamp != binding.textureStamp ||
      slot.srgbDecode != binding.srgbDecode) {
    slot = UnitBindingRecord{binding.texture, binding.textureStamp, binding.srgbDecode};
    shadow.changedSlots[stage].textures |= 1u << unit;
    if (compute)
      computeBlock.computeDirty |= kComputeStateSurfaces;
    else
      hw.dirty.pipelineDirty |= stageSurfacesDirtyBit(stage);
  }
  uint32_t& stamp = copiedSamplerStamp(hw, stage, unit);
  if (!newTexture && stamp == binding.samplerStamp)
    return;
  stamp = binding.samplerStamp;
  uint32_t* state = compute ? computeBlock.samplers[unit] : shadow.samplers[kSamplerBlockOf[stage]].samplers[unit];
  uint32_t* border = compute ? &computeBlock.borderColors[unit * kBorderColorDwords]
                             : &shadow.samplers[kSamplerBlockOf[stage]].borderColors[unit * kBorderColorDwords];
  if (binding.samplerState)
    std::memcpy(state, binding.samplerState, kSamplerStateDwords * 4);
  if (binding.borderColor)
    std::memcpy(border, binding.borderColor, kBorderColorDwords * 4);
  if (compute)
    computeBlock.computeDirty |= kComputeStateSamplers;
  else
    hw.dirty.pipelineDirty |= kSamplerRows[kSamplerBlockOf[stage]].dirtyBit;
}

/// The unit binding of a texture's built states and cached pair.
StageSamplerBinding textureBinding(const TextureHardwareState& texture, const SamplerBindRequest& request) {
  StageSamplerBinding binding{};
  binding.texture = &texture.binding;
  binding.textureStamp = texture.surfaceStamp;
  binding.hasPlaneStates = request.hasPlaneStates;
  binding.srgbDecode = request.srgbDecode;
  binding.samplerStamp = texture.cachedSamplerStamp;
  binding.samplerState = texture.samplerState;
  binding.borderColor = texture.borderColor;
  return binding;
}

} // namespace

bool bindStageSamplerState(HardwareContext& hw, uint32_t stage, uint32_t unit, const StageSamplerBinding& binding) {
  if (!hw.shadow || stage >= kSamplingStages || unit >= kSamplersPerStage)
    return false;
  if (!unitHolds(hw, stage, unit, binding))
    rebindUnit(hw, stage, unit, binding);
  return true;
}

void forgetSampledTexture(HardwareContext& hw, const TextureBindingFields* texture) {
  if (!texture)
    return;
  flagTablesNaming(hw, texture);
  ForgottenTextures& forgotten = forgottenTextures();
  std::unique_lock<std::shared_mutex> guard(forgotten.lock);
  const uint64_t count = forgotten.count.load(std::memory_order_relaxed);
  forgotten.ring[count % kForgottenTextureRecords] = texture;
  forgotten.count.store(count + 1, std::memory_order_release);
}

void foldSamplerTableRequests(HardwareContext& hw) {
  SamplerTableRequests& requests = hw.sampling.tableRequests;
  if (!hw.shadow)
    return;
  takeForgottenTextures(hw);
  ShadowStateBlock& shadow = *hw.shadow;
  ComputeStateBlock& computeBlock = hw.sampling.compute;
  for (uint32_t stage = 0; stage < kSamplingStages; ++stage) {
    const bool compute = stage == kHardwareStageCompute;
    if (requests.reset[stage]) {
      for (UnitBindingRecord& slot : shadow.textureSlots[stage])
        slot = UnitBindingRecord{};
      uint32_t* stamps = compute ? computeBlock.samplerStamps : shadow.samplerStamps[kSamplerBlockOf[stage]];
      std::fill(stamps, stamps + kSamplersPerStage, 0u);
      shadow.changedSlots[stage].textures = ~0u;
    }
    if (requests.pending[stage]) {
      if (compute) {
        computeBlock.computeDirty |= kComputeStateSamplers | kComputeStateSurfaces;
      } else {
        hw.dirty.pipelineDirty |= kSamplerRows[kSamplerBlockOf[stage]].dirtyBit | stageSurfacesDirtyBit(stage);
      }
    }
    requests.reset[stage] = requests.pending[stage] = 0;
  }
}

namespace {

/// buildSamplerState under the texture's lock, when the pair or the unit
/// changes: refresh, bind, and take out the pending resolves. Out of line:
/// most units of most draws hold what they had.
[[gnu::noinline]] PendingResolveList refreshAndBind(GpuContextState& gpu, uint32_t stage, uint32_t unit,
                                                    const SamplerBindRequest& request) {
  HardwareContext& hw = gpu.hardware;
  TextureHardwareState& texture = *request.texture;
  refreshCachedPair(gpu, request);
  if (request.bufferTextureWithStorage)
    hw.sampling.bufferTextureInUse = 1;
  // Built twice: the check reads the values in registers, only a rebind
  // needs the record.
  if (!unitHolds(hw, stage, unit, textureBinding(texture, request)))
    rebindUnit(hw, stage, unit, textureBinding(texture, request));
  // The pending lists belong to the shared texture too.
  return request.importedStorage ? takePendingResolves(texture) : PendingResolveList{};
}

} // namespace

bool buildSamplerState(GpuContextState& gpu, uint32_t stage, uint32_t unit, const SamplerBindRequest& request) {
  HardwareContext& hw = gpu.hardware;
  if (!hw.shadow || stage >= kSamplingStages || unit >= kSamplersPerStage || !request.texture || !request.nextStamp)
    return false;
  TextureHardwareState& texture = *request.texture;
  PendingResolveList resolves;
  {
    std::lock_guard<TextureCacheLock> guard(texture.samplerLock);
    // A plain texture whose pair and unit are as the last draw left them:
    // every step below would leave everything as it is.
    if (!request.bufferTextureWithStorage && !request.importedStorage && request.planeLayout == 0 &&
        pairIsCurrent(gpu, settings(), request) && unitHolds(hw, stage, unit, textureBinding(texture, request)))
      return true;
    resolves = refreshAndBind(gpu, stage, unit, request);
  }
  drainPendingResolves(resolves, request.resolveContext);
  if (request.planeLayout != 0)
    updatePlanarKey(hw, stage, unit, request);
  return true;
}

bool emitSamplerStates(GpuContextState& gpu, bool geometry, bool tessellation) {
  HardwareContext& hw = gpu.hardware;
  bool vertexWorkaround = false;
  for (uint32_t block = 0; block < kShadowStageCount; ++block) {
    const SamplerStageRow& row = kSamplerRows[block];
    if (!(hw.dirty.pipelineDirty & row.dirtyBit))
      continue;
    const bool tess = row.program == &HardwareContext::hullProgram || row.program == &HardwareContext::domainProgram;
    if ((tess && !tessellation) || (row.program == &HardwareContext::geometryProgram && !geometry))
      continue;
    if (row.program && !(hw.*row.program))
      continue;
    const StageSurfaceLayout* layout = layoutOf(hw, block);
    const uint32_t count = layout ? layout->samplerCount : 0;
    const bool spaced = layout && layout->spacedSamplers;
    emitStageBlock(gpu, block, count, spaced, block == kFragmentSamplerBlock);
    if (block == 0 && hasWorkaround(gpu.indirectState.waTable, Workaround::VertexUrbWorkaround))
      vertexWorkaround = true;
  }
  return vertexWorkaround;
}

} // namespace qa
