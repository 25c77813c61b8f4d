//===- core/glsl/ShaderPlatform.cpp - The GPU the back end compiles for ---===//

#include "core/glsl/ShaderPlatform.h"

#include "core/context/ContextVersion.h"
#include "core/context/Settings.h"
#include "core/glsl/ShaderDumps.h"
#include "core/shader_ir/VxcInterface.h"
#include "core/glsl_fe/base/BinaryStream.h"
#include "core/glsl_fe/driver/ShaderCompilerContext.h"
#include "hw/ShaderPlatformHolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace qa {
namespace {

// Adapter feature bit (byte, bit) from SKU flag; bits not listed stay 0.
constexpr struct {
  uint8_t byte;
  uint8_t bit;
  SkuBit source;
  const char *name;
} kAdapterFeatureBits[] = {
    {0, 0, FtrDesktop, "FtrDesktop"},
    {0, 2, FtrGtBigDie, "FtrGtBigDie"},
    {0, 3, FtrGtMediumDie, "FtrGtMediumDie"},
    {0, 4, FtrGtSmallDie, "FtrGtSmallDie"},
    {0, 5, FtrGT1, "FtrGT1"},
    {0, 6, FtrGT1_5, "FtrGT1_5"},
    {0, 7, FtrGT2, "FtrGT2"},
    {1, 0, FtrGT3, "FtrGT3"},
    {1, 1, FtrGT4, "FtrGT4"},
    {1, 2, FtrDWKM0M1Platform, "FtrDWKM0M1Platform"},
    // FtrGTL, FtrGTM and FtrGTH follow FtrGT1, FtrGT2 and FtrGT3.
    {1, 3, FtrGT1, "FtrGTL"},
    {1, 4, FtrGT2, "FtrGTM"},
    {1, 5, FtrGT3, "FtrGTH"},
    {1, 7, FtrGTA, "FtrGTA"},
    {2, 0, FtrGTC, "FtrGTC"},
    {2, 1, FtrGTX, "FtrGTX"},
    {2, 2, Ftr5Slice, "Ftr5Slice"},
    {2, 3, FtrGpGpuMidThreadLevelPreempt, "FtrGpGpuMidThreadLevelPreempt"},
    {2, 4, FtrIoMmuPageFaulting, "FtrIoMmuPageFaulting"},
    {2, 5, FtrWddm2Svm, "FtrWddm2Svm"},
    {2, 6, FtrPooledEuEnabled, "FtrPooledEuEnabled"},
};

// The render-core family names of the platform text; the family after the
// last named one prints as its number.
constexpr const char *kCoreFamilyNames[] = {"UNKNOWN", "ORV3",    "ORV3_5", "ORV4", "ORV4_5",
                                            "ORV5",    "ORV5_5",  "ORV5_75", "ORV6", "ORV7",
                                            "ORV7_5",  "ORV8",    "ORV9"};

constexpr size_t kPlatformTextCapacity = 4096;

// Appends one "name=value\n" line; the text stays NUL-terminated.
void appendTextLine(char *text, size_t &used, const char *name, const char *value) {
  const int written = std::snprintf(text + used, kPlatformTextCapacity - used, "%s=%s\n", name, value);
  if (written > 0)
    used = std::min(kPlatformTextCapacity - 1, used + size_t(written));
}

void appendCountLine(char *text, size_t &used, const char *name, uint32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", value);
  appendTextLine(text, used, name, digits);
}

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
  auto *block = new (std::nothrow) ShaderPlatformBlock{platform, adapterInfo, nullptr, nullptr};
  if (!block)
    return nullptr;
  if (settings().OGL_GLSLFElog)
    dumpPlatformInfo(*block);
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
  if (*slot)
    std::free((*slot)->infoText);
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
  if (!stream.ok())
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
  return stream.ok() && std::memcmp(&platform, &block->platform, sizeof platform) == 0 &&
         std::memcmp(&adapterInfo, &block->adapterInfo, sizeof adapterInfo) == 0;
}

size_t printPlatformInfo(const ShaderPlatformBlock &block, char *text) {
  size_t used = 0;
  text[0] = '\0';
  const SQzuAdapterInfo &info = block.adapterInfo;
  for (const auto &feature : kAdapterFeatureBits)
    appendTextLine(text, used, feature.name, info.featureBits[feature.byte] >> feature.bit & 1 ? "1" : "0");
  const struct {
    const char *name;
    uint32_t value;
  } counts[] = {
      {"EUCount", info.EUCount},
      {"ThreadCount", info.ThreadCount},
      {"SliceCount", info.SliceCount},
      {"SubSliceCount", info.SubSliceCount},
      {"IsDynamicallyPopulated", info.IsDynamicallyPopulated},
      {"TotalPsThreadsWindowerRange", info.TotalPsThreadsWindowerRange},
      {"TotalVsThreads", info.TotalVsThreads},
      {"TotalGsThreads", info.TotalGsThreads},
      {"TotalDsThreads", info.TotalDsThreads},
      {"TotalHsThreads", info.TotalHsThreads},
      {"MaxEuPerSubSlice", info.MaxEuPerSubSlice},
      {"EuCountPerPoolMax", info.EuCountPerPoolMax},
      {"EuCountPerPoolMin", info.EuCountPerPoolMin},
      {"MaxSlicesSupported", info.MaxSlicesSupported},
      {"MaxSubSlicesSupported", info.MaxSubSlicesSupported},
  };
  for (const auto &count : counts)
    appendCountLine(text, used, count.name, count.value);
  const int32_t family = block.platform.eRenderCoreFamily;
  char number[16];
  const bool named = family >= 0 && size_t(family) < sizeof kCoreFamilyNames / sizeof kCoreFamilyNames[0];
  if (!named)
    std::snprintf(number, sizeof number, "%d", family);
  appendTextLine(text, used, "eRenderCoreFamily", named ? kCoreFamilyNames[family] : number);
  return used;
}

const char *getPlatformInfoText(ShaderPlatformBlock *block) {
  if (!block)
    return nullptr;
  if (block->infoText)
    return block->infoText;
  char text[kPlatformTextCapacity];
  const size_t length = printPlatformInfo(*block, text);
  if (length == 0)
    return nullptr;
  auto *kept = static_cast<char *>(std::malloc(length + 1));
  if (!kept)
    return nullptr;
  std::memcpy(kept, text, length + 1);
  block->infoText = kept;
  return kept;
}

int32_t dumpPlatformInfoRecord(const void *bytes, uint64_t length) {
  if (length < kPlatformInfoSize)
    return 0;
  uint8_t record[kPlatformInfoSize];
  std::memcpy(record, bytes, sizeof record);
  dumpPlatformInfoFile(record);
  return 1;
}

void installShaderPlatformOps() { setShaderPlatformOps({buildPlatformInfo, destroyShaderPlatformBlock}); }

namespace {

bool offersXfbStreams(int32_t versionRow, uint8_t capabilityOverride) {
  return capabilityOverride || versionRow > kLastRowWithoutXfbStreams;
}

} // namespace

bool supportsXfbStreams(const ContextVersion *version, uint8_t capabilityOverride) {
  if (capabilityOverride)
    return true;
  return version && offersXfbStreams(version->versionIndex, 0);
}

bool matchesPlatformInfo(const ShaderCompilerContext *compiler, const void *bytes, uint64_t length) {
  return compiler && matchesPlatformInfo(ownedCompilerContext(compiler)->platform, bytes, length);
}

bool supportsXfbStreams(const ShaderCompilerContext *compiler) {
  if (!compiler)
    return false;
  const OwnedShaderCompilerContext *owned = ownedCompilerContext(compiler);
  const CapabilityRecord *capabilities = owned->records.capabilities;
  return offersXfbStreams(owned->records.environment.versionRow,
                          capabilities ? capabilities->xfbStreamsOverride : 0);
}

} // namespace qa
