//===- hw/SamplerStates.cpp - Stage sampler states and border colours -----===//
#include "hw/SamplerStates.h"

#include "core/context/Settings.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/Workarounds.h"
#include "hw/detail/HeapPlacement.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

uint32_t trilinearQuality() {
  const int32_t q = int32_t(settings().OGL_trilinearFilterQuality);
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

} // namespace

void encodeSamplerState(const SamplerEncodingInputs& in, uint32_t out[kSamplerStateDwords]) {
  std::memcpy(out, commandTemplate(TemplateId::SamplerState), kSamplerStateDwords * 4);
  const SettingsValues& s = settings();
  putField(out[0], 0, 0, s.OGL_anisotropyAlgorithm != 0 ? 1 : 0);
  putField(out[3], 12, 11, trilinearQuality());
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

bool bindStageSamplerState(HardwareContext& hw, uint32_t stage, uint32_t unit, const StageSamplerBinding& binding) {
  if (!hw.shadow || stage >= kGraphicsHardwareStages || unit >= kSamplersPerStage)
    return false;
  ShadowStateBlock& shadow = *hw.shadow;
  UnitBindingRecord& slot = shadow.textureSlots[stage][unit];
  const bool newTexture = slot.texture != binding.texture;
  if (newTexture || binding.hasPlaneStates || slot.textureStamp != binding.textureStamp ||
      slot.srgbDecode != binding.srgbDecode) {
    slot = UnitBindingRecord{binding.texture, binding.textureStamp, binding.srgbDecode};
    shadow.changedSlots[stage].textures |= 1u << unit;
    hw.dirty.pipelineDirty |= stageSurfacesDirtyBit(stage);
  }
  const uint32_t block = kSamplerBlockOf[stage];
  uint32_t& stamp = shadow.samplerStamps[block][unit];
  if (newTexture || stamp != binding.samplerStamp) {
    stamp = binding.samplerStamp;
    StageSamplerImage& image = shadow.samplers[block];
    if (binding.samplerState)
      std::memcpy(image.samplers[unit], binding.samplerState, kSamplerStateDwords * 4);
    if (binding.borderColor)
      std::memcpy(&image.borderColors[unit * kBorderColorDwords], binding.borderColor, kBorderColorDwords * 4);
    hw.dirty.pipelineDirty |= kSamplerRows[block].dirtyBit;
  }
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
