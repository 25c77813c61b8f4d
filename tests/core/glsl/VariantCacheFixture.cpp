// The counting back end and the placeholder IR of the variant-cache tests.
#include "tests/core/glsl/VariantCacheFixture.h"

#include "core/shader_ir/IntermediateShader.h"

namespace qa {

// Answers variant compile requests without running a real back end. Each successful request
// assembles an executable from a zeroed output holder whose first word points at a zeroed
// kernel-info block, filled from the static settings. Tests change those settings before
// triggering a compile, because executables already built keep the words copied into them.
std::atomic<int> CountingBackEnd::compiles{0};
std::atomic<int> CountingBackEnd::failures{0};
std::vector<uint8_t> CountingBackEnd::pushEntries;
uint16_t CountingBackEnd::slotMask = 0;
uint32_t CountingBackEnd::gatheredCount = 0;
uint32_t CountingBackEnd::bindingWords[2] = {};
bool CountingBackEnd::withoutKernelInfo = false;

namespace {

/// Where each stage's StageKernelInfo keeps its (first) kernel.
struct KernelField {
  uint32_t pointer;
  uint32_t size;
  /// The fragment kernel's enable word (0: none).
  uint32_t enable;
};
// Indexed by stage number. Row 4 alone has an enable word: kernel pointer at byte 688, size at
// 712, a 1 at 724.
constexpr KernelField kKernelFields[6] = {
    {688, 696, 0}, {712, 720, 0}, {688, 696, 0}, {840, 848, 0}, {688, 712, 724}, {688, 696, 0},
};
constexpr uint32_t kKernelInfoBytes = 1160;
const uint8_t kKernel[64] = {0x5A, 0xA5};

void put32(uint8_t *bytes, uint32_t offset, uint32_t value) { std::memcpy(bytes + offset, &value, sizeof value); }

} // namespace

ExecutableShader *CountingBackEnd::makeExecutable(uint8_t stage) {
  ExecutableShader *executable = ExecutableShader::create(nullptr, stage);
  auto *holder = static_cast<uint8_t *>(std::calloc(1, sizeof(void *) + stageOutputBlockSize(stage)));
  auto *info = static_cast<uint8_t *>(std::calloc(1, kKernelInfoBytes));
  const KernelField &field = kKernelFields[stage];
  const uint8_t *kernel = kKernel;
  std::memcpy(info + field.pointer, &kernel, sizeof kernel);
  put32(info, field.size, sizeof kKernel);
  if (field.enable)
    put32(info, field.enable, 1);
  if (!pushEntries.empty()) {
    // The list outlives every executable of a test.
    const uint8_t *entries = pushEntries.data();
    // Stores the vector's address, not a copy, so growing pushEntries later could leave earlier
    // executables with a dangling pointer. Six bytes give a count of three.
    std::memcpy(info + 32, &entries, sizeof entries);
    put32(info, 40, uint32_t(pushEntries.size() / 2));
    std::memcpy(info + 44, &slotMask, sizeof slotMask);
  }
  put32(info, 48, gatheredCount);
  // The two words end at byte 40, counting the holder's leading pointer; smaller outputs skip them
  // to stay inside the allocation.
  if (sizeof(void *) + stageOutputBlockSize(stage) >= 40) {
    put32(holder, 32, bindingWords[0]);
    put32(holder, 36, bindingWords[1]);
  }
  // The holder then starts with a null pointer, while its binding words remain.
  if (withoutKernelInfo) {
    std::free(info);
    info = nullptr;
  }
  std::memcpy(holder, &info, sizeof info);
  executable->holder = holder;
  executable->driverBuilt = 1;
  executable->platform.eRenderCoreFamily = CoreFamily(12);
  return executable;
}

bool CountingBackEnd::compile(GlContext *, ShaderVariantCache &cache, const NosRecord &, CompiledVariant &variant) {
  ++compiles;
  // With failures at 2, two requests return false, still counted and leaving the variant
  // untouched; the third succeeds.
  if (failures > 0) {
    --failures;
    return false;
  }
  variant.executable = makeExecutable(cache.stage());
  return true;
}

IntermediateShader *VariantCacheFixture::placeholderIr(uint8_t stage) {
  // Heap ownership keeps earlier returned pointers valid when the vector grows.
  irs.push_back(std::make_unique<IntermediateShader>(stage));
  return irs.back().get();
}

} // namespace qa
