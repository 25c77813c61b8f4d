// Compute kernel state: buffers and pre-packed command images of a variant.
#include "core/draw/ComputeKernelState.h"

#include "core/context/Settings.h"
#include "core/draw/ComputeKernelInfo.h"
#include "core/draw/DrawWorkarounds.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ExecutableShader.h"
#include "hw/GpuContextState.h"
#include "hw/L3Configuration.h"

#include <cstring>

namespace qa::draw {
namespace {

constexpr uint32_t kSharedMemoryCodeLimit = 65536;
constexpr uint32_t kScratchUnit = 1024;
// Totals above 64 MiB move to class 1 and totals above 128 MiB to class 3, where fixed thread
// counts replace the kernel's own.
constexpr uint64_t kScratchClass1Limit = 0x4000000;
constexpr uint64_t kScratchClass3Limit = 0x8000000;
constexpr uint32_t kScratchClass1Threads = 168;
constexpr uint32_t kScratchClass3Threads = 56;
/// Platform index 7 reserves eight more threads of scratch.
constexpr uint32_t kExtraScratchThreadsPlatform = 7;
constexpr uint32_t kFixedConstantAllocation = 952;
constexpr uint32_t kConstantReserve = 2048;
/// Bytes of one URB entry of the platform row's minimum count (1).
constexpr uint32_t kMinimumEntryBytes = 32;
constexpr uint32_t kPoolEnableBit = 1u << 31;

constexpr uint32_t kMediaFrontEndTemplate[kMediaFrontEndWords] = {kMediaFrontEndHeader, 0, 0, 0x00000040, 0,
                                                                  kMediaFrontEndDword5, 0, 0, 0};

// Bits beyond the width are dropped without notice: bits(9, 3, 2) keeps 1 and returns 4. The width
// must stay below 32, since the mask shifts a 32-bit 1 by it.
uint32_t bits(uint32_t value, uint32_t width, uint32_t shift) { return (value & ((1u << width) - 1)) << shift; }

/// The interface descriptor of the table: the kernel start is filled in
/// by the GPU, the sampler-state and binding-table offsets at dispatch.
void fillInterfaceDescriptor(uint32_t (&d)[kInterfaceDescriptorWords], const ComputeKernelInfo& info) {
  // Dwords 0, 1 and 4 get no value below and have to read as zero.
  std::memset(d, 0, sizeof d);
  const uint16_t* v = info.descriptor;
  d[2] = bits(v[DescA], 1, 16) | bits(v[DescB], 1, 18);
  d[3] = bits(v[DescC], 3, 2);
  d[5] = bits(v[DescD], 16, 0) | bits(v[DescE], 16, 16);
  // The size goes in as a code, not as bytes: 20 KiB is code 6, which adds 0x60000.
  d[6] = bits(v[DescF], 10, 0) | bits(sharedMemorySizeCode(info.sharedMemorySize), 5, 16) |
         (v[DescG] != 0 ? 1u << 21 : 0) | bits(v[DescH], 2, 22);
  d[7] = bits(v[DescI], 8, 0);
}

void fillMediaFrontEnd(uint32_t (&m)[kMediaFrontEndWords], const ComputeKernelInfo& info,
                       const ComputeScratchLayout& scratch) {
  std::memcpy(m, kMediaFrontEndTemplate, sizeof m);
  m[1] = bits(scratch.code, 4, 0);
  // The mask keeps the template's low seven bits, 0x40. With DescJ 1, DescK 2 and 56 threads the
  // dword becomes 0x003802C0.
  m[3] = (m[3] & ~0xFFFFFF80u) | (info.descriptor[DescJ] != 0 ? 1u << 7 : 0) | bits(info.descriptor[DescK], 8, 8) |
         bits(info.maxThreads, 16, 16);
  m[4] = bits(scratch.sizeClass, 2, 0);
  // DescL takes the upper half; the lower half keeps the template's 0x1DF unless
  // buildComputeKernelState replaces it.
  m[5] = (m[5] & 0xFFFFu) | bits(info.descriptor[DescL], 16, 16);
}

// Pooling needs the feature table, the feature and the setting together; a missing table counts as
// off.
bool poolingOn(const GpuContextState& gpu) {
  const SkuFeatureTable* sku = gpu.indirectState.skuTable;
  return sku && sku->has(FtrPooledEuEnabled) && settings().OGL_enableComputeShaderPooling != 0;
}

} // namespace

uint32_t sharedMemorySizeCode(uint32_t bytes) {
  if (bytes == 0 || bytes > kSharedMemoryCodeLimit)
    return 0;
  uint32_t code = 1;
  // For 5000 bytes the limit runs 1024, 2048, 4096, 8192 and the code ends at 4. The test above
  // bounds the loop at code 7.
  for (uint32_t limit = 1024; bytes > limit; limit *= 2)
    ++code;
  return code;
}

ComputeScratchLayout computeScratchLayout(uint32_t perThreadBytes, uint32_t maxThreads, uint32_t platformIndex) {
  ComputeScratchLayout layout{};
  // The field encodes only powers of two from 1 KiB; any other size the
  // back end reports is given the next one up, so the kernel never runs
  // short of the space it asked for.
  layout.perThread = normalisedScratchSize(perThreadBytes);
  // A kernel without scratch gets an all-zero layout, with no bytes added for the extra threads.
  if (layout.perThread == 0)
    return layout;
  // The code is the base-2 logarithm of the size in KiB: 8 KiB is 8 units, halved three times, so
  // code 3.
  for (uint32_t units = layout.perThread / kScratchUnit; units > 1; units /= 2)
    ++layout.code;
  const uint64_t s = layout.perThread;
  const uint32_t extra = platformIndex == kExtraScratchThreadsPlatform ? 9 : 1;
  // The product is formed in 64 bits, as size times threads can pass 4 GiB.
  layout.total = s * (uint64_t(maxThreads) + extra);
  // The higher limit is tested first because such totals exceed the lower one too. At 1 MiB per
  // thread, 100 threads need 101 MiB and become class 1 with 168 MiB; 200 threads need 201 MiB and
  // become class 3 with 56 MiB.
  if (layout.total > kScratchClass3Limit) {
    layout.total = s * kScratchClass3Threads;
    layout.sizeClass = 3;
  } else if (layout.total > kScratchClass1Limit) {
    layout.total = s * kScratchClass1Threads;
    layout.sizeClass = 1;
  }
  return layout;
}

uint32_t urbBytesForL3Config(uint32_t platformIndex, uint32_t l3ConfigIndex) {
  const uint32_t b = l3ControlValue(l3ConfigIndex) & 0xFF;
  // A low byte of 0x60 gives 48, while 0x61 gives 24.
  uint32_t n = b % 2 ? b / 4 : b / 2;
  if (n < 2)
    n = 2;
  const uint32_t unit = platformIndex == 0 ? 4096 : platformIndex == 2 ? 16384 : 8192;
  return n * unit;
}

uint32_t computeConstantAllocation(bool fixedAllocation, uint32_t platformIndex, uint32_t l3ConfigIndex) {
  if (fixedAllocation)
    return kFixedConstantAllocation;
  // The minimum of two units keeps this subtraction from wrapping: the smallest case, 8192 bytes
  // on platform index 0, gives (8192 - 2080) / 32 = 191.
  return (urbBytesForL3Config(platformIndex, l3ConfigIndex) - kConstantReserve - kMinimumEntryBytes) / 32;
}

uint32_t poolStateDword2(uint32_t platformIndex) {
  if (platformIndex == 4)
    return 0x00777000;
  return platformIndex == 5 ? 0 : 0x00FFF000;
}

uint32_t computePlatformIndex(const GpuContextState& gpu) {
  const ShadowStateBlock* shadow = gpu.hardware.shadow;
  // The index is kept within 0 to 7; a missing shadow block or a larger layout type falls back to
  // 0.
  return shadow && shadow->l3LayoutType < 8 ? shadow->l3LayoutType : 0;
}

bool buildComputeKernelState(ComputeShaderVariantCache&, GlContext* ctx, ComputeKernelState& state) {
  const uint8_t* record = ComputeVariantResult::kernelInfo(state.executable);
  if (!record)
    return false;
  const ComputeKernelInfo info = readComputeKernelInfo(record);
  GpuContextState& gpu = gpuStateOf(ctx);
  const uint32_t platformIndex = computePlatformIndex(gpu);
  // Without pooling the image stays all zero, header included.
  std::memset(state.commandC, 0, sizeof state.commandC);
  if (poolingOn(gpu)) {
    state.commandC[0] = kPoolStateHeader;
    state.commandC[1] = kPoolEnableBit;
    state.commandC[2] = poolStateDword2(platformIndex);
  }
  const ComputeScratchLayout scratch = computeScratchLayout(info.scratchSize, info.maxThreads, platformIndex);
  // The buffers are made before the descriptor and front-end images are filled, so on failure
  // commandA and commandB are left as they were.
  if (!allocateComputeKernelBuffers(gpu, scratch.total, state.executable->holder, state.kernelBuffer,
                                    state.scratchBuffer))
    return false;
  fillInterfaceDescriptor(state.commandA, info);
  fillMediaFrontEnd(state.commandB, info, scratch);
  // This has to follow fillMediaFrontEnd, which rewrites the whole dword. Only the lower half
  // changes, so DescL survives; a kernel with walker indirect data keeps the template's
  // allocation.
  if (!info.walkerIndirectData) {
    const bool fixed = hasDrawWorkaround(gpu, DrawWorkaround::FixedConstantAllocation);
    const uint32_t allocation = computeConstantAllocation(fixed, platformIndex, processComputeL3Layout());
    state.commandB[5] = (state.commandB[5] & 0xFFFF0000u) | (allocation & 0xFFFFu);
  }
  return true;
}

} // namespace qa::draw
