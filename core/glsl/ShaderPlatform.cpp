//===- core/glsl/ShaderPlatform.cpp - The GPU the back end compiles for ---===//

#include "core/glsl/ShaderPlatform.h"

#include "core/context/ContextVersion.h"
#include "core/glsl/VxcInterface.h"
#include "core/glsl_fe/base/BinaryStream.h"
#include "hw/ShaderPlatformHolder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qa {
namespace {

// Adapter feature bit (byte, bit) from SKU flag; bits not listed stay 0.
constexpr struct {
  uint8_t byte;
  uint8_t bit;
  SkuBit source;
} kAdapterFeatureBits[] = {
    {0, 0, FtrDesktop},
    {0, 2, FtrGtBigDie},
    {0, 3, FtrGtMediumDie},
    {0, 4, FtrGtSmallDie},
    {0, 5, FtrGT1},
    {0, 6, FtrGT1_5},
    {0, 7, FtrGT2},
    {1, 0, FtrGT3},
    {1, 1, FtrGT4},
    {1, 2, FtrDWKM0M1Platform},
    // FtrGTL, FtrGTM and FtrGTH follow FtrGT1, FtrGT2 and FtrGT3.
    {1, 3, FtrGT1},
    {1, 4, FtrGT2},
    {1, 5, FtrGT3},
    {1, 7, FtrGTA},
    {2, 0, FtrGTC},
    {2, 1, FtrGTX},
    {2, 2, Ftr5Slice},
    {2, 3, FtrGpGpuMidThreadLevelPreempt},
    {2, 4, FtrIoMmuPageFaulting},
    {2, 5, FtrWddm2Svm},
    {2, 6, FtrPooledEuEnabled},
};

// Version rows above this one offer transform-feedback streams.
constexpr int32_t kLastRowWithoutXfbStreams = 17;

} // namespace

SQzuAdapterInfo buildAdapterInfo(const SkuFeatureTable &sku, const GtSystemInfo &gt) {
  SQzuAdapterInfo info = {};
  for (const auto &feature : kAdapterFeatureBits)
    if (sku.has(feature.source))
      info.featureBits[feature.byte] |= uint8_t(1u << feature.bit);
  // GtSystemInfo is packed: every field is read by value.
  info.EUCount = gt.EUCount;
  info.ThreadCount = gt.ThreadCount;
  info.SliceCount = gt.SliceCount;
  info.SubSliceCount = gt.SubSliceCount;
  info.IsDynamicallyPopulated = gt.IsDynamicallyPopulated;
  info.TotalPsThreadsWindowerRange = gt.TotalPsThreadsWindowerRange;
  info.TotalVsThreads = gt.TotalVsThreads;
  info.TotalGsThreads = gt.TotalGsThreads;
  info.TotalDsThreads = gt.TotalDsThreads;
  info.TotalHsThreads = gt.TotalHsThreads;
  info.MaxEuPerSubSlice = uint32_t(gt.MaxEuPerSubSlice);
  info.EuCountPerPoolMax = uint32_t(gt.EuCountPerPoolMax);
  info.EuCountPerPoolMin = uint32_t(gt.EuCountPerPoolMin);
  info.MaxSlicesSupported = uint32_t(gt.MaxSlicesSupported);
  info.MaxSubSlicesSupported = gt.MaxSubSlicesSupported;
  return info;
}

ShaderPlatformBlock *buildPlatformInfo(const SkuFeatureTable *sku, const GtSystemInfo *gt,
                                       const PLATFORM &platform) {
  if (!sku || !gt)
    return nullptr;
  const SQzuAdapterInfo adapterInfo = buildAdapterInfo(*sku, *gt);
  auto *block = new (std::nothrow) ShaderPlatformBlock{platform, adapterInfo, nullptr};
  if (!block)
    return nullptr;
  VxcStageLayout layout[kVxcStageCount];
  buildVxcStageLayout(layout);
  createVxcInterface(block->platform, layout, block->adapterInfo, &block->interface);
  if (!block->interface) {
    delete block;
    return nullptr;
  }
  return block;
}

void destroyShaderPlatformBlock(ShaderPlatformBlock **slot) {
  delete *slot;
  *slot = nullptr;
}

VxcInterface *getShaderPlatformDesc(const ShaderPlatformBlock *block) { return block ? block->interface : nullptr; }

uint32_t platformInfoSize() { return kPlatformInfoSize; }

// The record is the PLATFORM section followed by the SQzuAdapterInfo
// section, both as they stand in memory.
void writePlatformInfo(const ShaderPlatformBlock &block, void *dst, uint32_t capacity, uint32_t *outLength) {
  *outLength = 0;
  BinaryWriteStream stream(true);
  stream.write(&block.platform, sizeof block.platform);
  stream.write(&block.adapterInfo, sizeof block.adapterInfo);
  if (!stream.isGood())
    return;
  const uint64_t length = std::min<uint64_t>(stream.getSize(), capacity);
  std::memcpy(dst, stream.getData(), length);
  *outLength = uint32_t(length);
}

bool matchesPlatformInfo(const ShaderPlatformBlock *block, const void *bytes, uint64_t length) {
  if (!block)
    return false;
  BinaryReadStream stream(bytes, length);
  PLATFORM platform;
  SQzuAdapterInfo adapterInfo;
  stream.read(&platform, sizeof platform);
  stream.read(&adapterInfo, sizeof adapterInfo);
  return stream.isGood() && std::memcmp(&platform, &block->platform, sizeof platform) == 0 &&
         std::memcmp(&adapterInfo, &block->adapterInfo, sizeof adapterInfo) == 0;
}

int32_t dumpPlatformInfoRecord(const void *bytes, uint64_t length) { return length < kPlatformInfoSize ? 0 : 1; }

void installShaderPlatformOps() { setShaderPlatformOps({buildPlatformInfo, destroyShaderPlatformBlock}); }

bool supportsXfbStreams(const ContextVersion *version, uint8_t capabilityOverride) {
  if (capabilityOverride)
    return true;
  return version && version->versionIndex > kLastRowWithoutXfbStreams;
}

} // namespace qa
