//===- core/glsl/KernelUpload.cpp - Kernel and scratch buffers of a variant ===//

#include "core/glsl/KernelUpload.h"

#include "core/context/Settings.h"
#include "core/glsl/KernelLayout.h"
#include "core/shader_ir/VxcInterface.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"
#include "hw/SystemKernel.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace qa {

// Builds the GPU side of a compiled variant: reads kernel pointers, sizes and scratch needs out of
// the back end's info block at fixed byte offsets, and makes an instruction buffer and then a
// scratch buffer in slots the caller owns. The context-level functions unwrap the back-end output,
// collect the scratch settings and hand over to the per-stage builders. The domain and fragment
// builders take the hardware words and the packed bytes from one layout, so the two must change
// together. The vertex upload sits on top and fills its command words only once its buffers exist.
uint64_t newVariantBuildStamp() {
  // 0 is the stamp of an empty view: no record has it.
  static std::atomic<uint64_t> stamps{0};
  // fetch_add returns the value before the addition, so the first caller gets 1 and 0 stays free.
  // Relaxed order is enough because only uniqueness matters; no other data is published through
  // the counter.
  return stamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace {

/// Where a stage's StageKernelInfo keeps its kernel and scratch values.
struct StageKernelFields {
  // These are byte offsets into the info block, not the values. The first locates a whole pointer,
  // the other three locate 32-bit words.
  uint32_t kernelPointer, kernelSize, scratchSize, maxThreads;
};

// The offsets are not interchangeable between stages: 720 is the scratch size for the vertex stage
// but the kernel size for the hull stage, so reading with the wrong row gives a plausible but
// wrong number.
constexpr StageKernelFields kVertexFields = {688, 696, 720, 736};
constexpr StageKernelFields kHullFields = {712, 720, 724, 700};
constexpr StageKernelFields kGeometryFields = {840, 848, 728, 760};
constexpr StageKernelFields kDomainFields = {688, 696, 716, 732};
constexpr uint32_t kDomainSecondPointer = 808, kDomainSecondSize = 804;

/// The fragment kernels K8, K16 and K32.
struct FragmentKernelFields {
  uint32_t pointer, size, startRegister, enable;
};
// The rows follow the FragmentKernel order, since one index picks the row here, the bit in the
// enable mask and the element of the size and register arrays.
constexpr FragmentKernelFields kFragmentKernels[kFragmentKernelCount] = {
    {688, 712, 792, 724}, {696, 716, 796, 728}, {704, 720, 800, 732}};
constexpr uint32_t kFragmentScratchSize = 764, kFragmentMaxThreads = 788;

constexpr uint32_t kGeometryMinimumThreads = 8;

// Copies the bytes instead of casting, so neither alignment nor aliasing rules apply to the info
// block. The caller guarantees that the block reaches past the offset.
uint32_t word(const uint8_t *info, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, info + offset, sizeof value);
  return value;
}

const uint8_t *pointer(const uint8_t *info, uint32_t offset) {
  const uint8_t *value;
  std::memcpy(&value, info + offset, sizeof value);
  return value;
}

// The size is compared in 64 bits before the cast; otherwise 0x100000040 would narrow to a 64-byte
// buffer. On either kind of failure the slot's content is released and the slot becomes null.
bool createKernelBuffer(IndirectStateManager &manager, const void *bytes, uint64_t size, GpuResource *&slot) {
  if (size <= UINT32_MAX && createGpuBufferFromMemory(slot, manager, kGpuBufferKernelInstructions, uint32_t(size), bytes))
    return true;
  releaseGpuBuffer(manager.port, slot);
  return false;
}

/// The scratch buffer of \p perThread × \p threads × \p factor bytes; none
/// (and success) when the stage needs no scratch.
bool createScratchBuffer(IndirectStateManager &manager, uint32_t perThread, uint64_t threads, uint32_t factor,
                         GpuResource *&slot) {
  // The slot is left as it was, so a true result does not mean that it holds a buffer.
  if (perThread == 0)
    return true;
  uint32_t length = 0;
  // The length is only valid once scratchBufferLength answers true, so the order of the two
  // conditions matters.
  if (scratchBufferLength(perThread, threads, factor, length) &&
      createGpuBufferFromMemory(slot, manager, kGpuBufferScratch, length, nullptr))
    return true;
  releaseGpuBuffer(manager.port, slot);
  return false;
}

bool stageScratch(IndirectStateManager &manager, const uint8_t *info, const StageKernelFields &fields,
                  const ScratchSettings &settings, uint32_t minimumThreads, GpuResource *&slot) {
  // The size is normalised first because the thread count may divide by it and the length
  // multiplies by it. For example, 1500 bytes become 2048; with 100 maximum threads and no
  // override that covers 101 threads, or 206848 bytes.
  const uint32_t perThread = normalisedScratchSize(word(info, fields.scratchSize));
  const uint64_t threads =
      scratchThreadCount(perThread, word(info, fields.maxThreads), settings.compilerOverride, minimumThreads);
  return createScratchBuffer(manager, perThread, threads, 1, slot);
}

/// Copies \p count kernels into one temporary array of \p total bytes and
/// uploads it as the kernel buffer.
bool uploadPacked(IndirectStateManager &manager, const uint8_t *const *bytes, const uint64_t *sizes,
                  const uint64_t *offsets, uint32_t count, uint64_t total, GpuResource *&slot) {
  // This refusal and the one for a failed allocation leave the slot alone; only createKernelBuffer
  // releases it.
  if (total > UINT32_MAX)
    return false;
  // The trailing parentheses zero the array, so the alignment gaps between kernels hold zeros
  // instead of stray heap bytes. The nothrow form turns a failed allocation into a false result.
  std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[total ? total : 1]());
  if (!packed)
    return false;
  // Empty entries are skipped because memcpy must not get a null source, even for zero bytes.
  // Their offsets are therefore never used.
  for (uint32_t i = 0; i < count; ++i)
    if (bytes[i] && sizes[i])
      std::memcpy(packed.get() + offsets[i], bytes[i], sizes[i]);
  return createKernelBuffer(manager, packed.get(), total, slot);
}

/// The fragment scratch thread count of a StageKernelInfo.
uint64_t fragmentThreads(const uint8_t *info, const ScratchSettings &settings) {
  // Shared by the buffer builder and the thread count query, so that both give the same number for
  // the same info and settings.
  return fragmentScratchThreadCount(normalisedScratchSize(word(info, kFragmentScratchSize)),
                                    word(info, kFragmentMaxThreads), settings.compilerOverride, settings.gtClass);
}

} // namespace

void releaseGpuBuffer(KernelPort *commands, GpuResource *&slot) {
  // Clearing the slot after the disposal makes a second release of the same slot do nothing.
  if (slot)
    slot->dispose(commands, slot);
  slot = nullptr;
}

bool allocateStageKernelBuffers(IndirectStateManager &manager, const uint8_t *info, uint8_t stage,
                                const ScratchSettings &settings, GpuResource *&kernelSlot,
                                GpuResource *&scratchSlot) {
  // Any stage other than 1 and 3 falls back to the vertex offsets. Domain info must not come this
  // way: its kernel offsets match the vertex ones, but its scratch size is at 716, not 720.
  const StageKernelFields &fields = stage == 1 ? kHullFields : stage == 3 ? kGeometryFields : kVertexFields;
  if (!createKernelBuffer(manager, pointer(info, fields.kernelPointer), word(info, fields.kernelSize), kernelSlot))
    return false;
  // Matters when the override limits the threads: with 1 MiB per thread and a maximum of 100, 4
  // MiB / 1 MiB gives 4 threads, which the workaround raises to 8.
  const uint32_t minimum = stage == 3 && settings.geometryMinimumThreads ? kGeometryMinimumThreads : 1;
  return stageScratch(manager, info, fields, settings, minimum, scratchSlot);
}

bool packDomainKernelBuffers(IndirectStateManager &manager, const uint8_t *info, const ScratchSettings &settings,
                             GpuResource *&kernelSlot, GpuResource *&scratchSlot, uint8_t *hardwareWords) {
  const uint8_t *second = pointer(info, kDomainSecondPointer);
  const uint32_t firstSize = word(info, kDomainFields.kernelSize);
  // The words are written before any buffer is made, so they have changed even if the upload then
  // fails.
  const uint64_t secondOffset = writeDomainKernelWords(hardwareWords, firstSize, second != nullptr);
  const uint8_t *bytes[2] = {pointer(info, kDomainFields.kernelPointer), second};
  const uint64_t sizes[2] = {firstSize, second ? word(info, kDomainSecondSize) : 0u};
  const uint64_t offsets[2] = {0, secondOffset};
  // With sizes 100 and 60 the second kernel starts at 128 and the total is 188. Without a second
  // kernel the total is the plain first size, with no padding after it. The sum is 64-bit, so
  // uploadPacked can still see an overflow of 32 bits.
  const uint64_t total = second ? secondOffset + sizes[1] : firstSize;
  if (!uploadPacked(manager, bytes, sizes, offsets, 2, total, kernelSlot))
    return false;
  return stageScratch(manager, info, kDomainFields, settings, 1, scratchSlot);
}

bool packFragmentKernelBuffers(IndirectStateManager &manager, const uint8_t *info, const ScratchSettings &settings,
                               GpuResource *&kernelSlot, GpuResource *&scratchSlot, uint8_t *hardwareWords) {
  uint32_t enabled = 0, sizes[kFragmentKernelCount], registers[kFragmentKernelCount];
  for (uint32_t k = 0; k < kFragmentKernelCount; ++k) {
    const FragmentKernelFields &f = kFragmentKernels[k];
    // Any nonzero enable word counts: the words 1, 0 and 5 give the mask 0b101.
    enabled |= word(info, f.enable) ? 1u << k : 0;
    sizes[k] = word(info, f.size);
    registers[k] = word(info, f.startRegister);
  }
  const FragmentKernelLayout layout = layoutFragmentKernels(enabled, sizes);
  const uint32_t perThread = normalisedScratchSize(word(info, kFragmentScratchSize));
  writeFragmentKernelWords(hardwareWords, layout, registers, enabled, scratchSpaceField(perThread));

  // Starts out null and zero so that uploadPacked passes over the slots the loop below leaves
  // empty.
  const uint8_t *bytes[kFragmentKernelCount] = {};
  uint64_t slotSizes[kFragmentKernelCount] = {};
  for (uint32_t slot = 0; slot < kFragmentKernelCount; ++slot) {
    // Translates from kernel order to slot order: sizes and registers are indexed by kernel, while
    // the arrays handed to uploadPacked are indexed by slot, like the layout's offsets.
    const uint8_t kernel = layout.slotKernel[slot];
    if (kernel == kNoKernel)
      continue;
    bytes[slot] = pointer(info, kFragmentKernels[kernel].pointer);
    slotSizes[slot] = sizes[kernel];
  }
  if (!uploadPacked(manager, bytes, slotSizes, layout.slotOffset, kFragmentKernelCount, layout.totalSize, kernelSlot))
    return false;
  // The same factor that multiplies the length here divides the thread limit under the override.
  // With 64 KiB per thread and a factor of 2, at most 32 threads are covered, and 64 KiB × 32 × 2
  // is again 4 MiB.
  return createScratchBuffer(manager, perThread, fragmentThreads(info, settings), fragmentScratchFactor(settings.gtClass),
                             scratchSlot);
}

//===-- The operations on a context's hardware half -----------------------===//

namespace {

constexpr uint8_t kVertexStage = 0, kHullStage = 1, kGeometryStage = 3;
constexpr uint32_t kComputeKernelPointer = 688, kComputeKernelSize = 696, kComputeScratchSize = 748;
/// The vertex output size word, whose half is the URB layout class.
constexpr uint32_t kVertexOutputSize = 744;
// Must equal the length of the variant's urbWords array, which the upload loop fills with this
// count.
constexpr uint32_t kUrbWordCount = 4;

/// The StageKernelInfo a back-end output's first word points to; null
/// without an output or an info.
const uint8_t *stageKernelInfo(const void *backEndOutput) {
  // A missing output and an output whose first word is null both come back as null, so callers
  // test only once.
  if (!backEndOutput)
    return nullptr;
  const uint8_t *info;
  std::memcpy(&info, backEndOutput, sizeof info);
  return info;
}

bool allocateForStage(GpuContextState &gpu, const void *backEndOutput, uint8_t stage, GpuResource *&kernelSlot,
                      GpuResource *&scratchSlot) {
  const uint8_t *info = stageKernelInfo(backEndOutput);
  if (!info)
    return stage != kGeometryStage;
  return allocateStageKernelBuffers(gpu.indirectState, info, stage, scratchSettings(gpu), kernelSlot, scratchSlot);
}

/// The vertex-stage command image: the template with the stage's enable
/// bit (word 7 bit 10) set.
void vertexStageImage(uint32_t (&words)[kVertexStageCommandWords]) {
  // The parameter is a reference to an array, so sizeof is the full 36 bytes; with a plain pointer
  // it would be the pointer's size.
  std::memcpy(words, commandTemplate(TemplateId::VertexShaderCommand), sizeof words);
  words[7] |= 1u << 10;
}

/// The component-packing image: the template's header and every
/// component of every element enabled.
void vertexPackingImage(uint32_t (&words)[kVertexPackingCommandWords]) {
  std::memcpy(words, commandTemplate(TemplateId::VertexComponentPackingCommand), sizeof words);
  // Starts at 1 to keep the template's header. The all-ones payload is what stays when the info
  // carries no component masks.
  for (uint32_t i = 1; i < kVertexPackingCommandWords; ++i)
    words[i] = ~0u;
}

} // namespace

ScratchSettings scratchSettings(const GpuContextState &gpu) {
  const WaTable *wa = gpu.indirectState.waTable;
  // The values are positional and two neighbours are bools, so they must follow the member order
  // of ScratchSettings; a swap would still compile. A missing workaround table counts as the
  // workaround being off.
  return {settings().OGL_shaderCompilerOverride != 0, wa && wa->has(WaBit56_6), gpu.hardware.capabilities.l3LayoutType};
}

bool allocateKernelBuffers(GpuContextState &gpu, const void *backEndOutput, GpuResource *&kernelSlot,
                           GpuResource *&scratchSlot) {
  return allocateForStage(gpu, backEndOutput, kVertexStage, kernelSlot, scratchSlot);
}

bool allocateHullKernelBuffers(GpuContextState &gpu, const void *backEndOutput, GpuResource *&kernelSlot,
                               GpuResource *&scratchSlot) {
  return allocateForStage(gpu, backEndOutput, kHullStage, kernelSlot, scratchSlot);
}

bool allocateGeometryKernelBuffers(GpuContextState &gpu, const void *backEndOutput, GpuResource *&kernelSlot,
                                   GpuResource *&scratchSlot) {
  return allocateForStage(gpu, backEndOutput, kGeometryStage, kernelSlot, scratchSlot);
}

bool allocateDomainKernelBuffers(GpuContextState &gpu, const void *backEndOutput, GpuResource *&kernelSlot,
                                 GpuResource *&scratchSlot, uint8_t *hardwareWords) {
  const uint8_t *info = stageKernelInfo(backEndOutput);
  return !info ||
         packDomainKernelBuffers(gpu.indirectState, info, scratchSettings(gpu), kernelSlot, scratchSlot, hardwareWords);
}

bool allocateFragmentKernelBuffers(GpuContextState &gpu, const void *backEndOutput, GpuResource *&kernelSlot,
                                   GpuResource *&scratchSlot, uint8_t *hardwareWords) {
  const uint8_t *info = stageKernelInfo(backEndOutput);
  return !info || packFragmentKernelBuffers(gpu.indirectState, info, scratchSettings(gpu), kernelSlot, scratchSlot,
                                            hardwareWords);
}

bool allocateComputeKernelBuffers(GpuContextState &gpu, uint64_t scratchSize, const void *backEndOutput,
                                  GpuResource *&kernelSlot, GpuResource *&scratchSlot) {
  const uint8_t *info = stageKernelInfo(backEndOutput);
  if (!info)
    return true;
  IndirectStateManager &manager = gpu.indirectState;
  if (!createKernelBuffer(manager, pointer(info, kComputeKernelPointer), word(info, kComputeKernelSize), kernelSlot))
    return false;
  // The info's word only decides whether scratch is needed; the length is the caller's
  // scratchSize.
  if (word(info, kComputeScratchSize) == 0)
    return true;
  if (scratchSize <= UINT32_MAX &&
      createGpuBufferFromMemory(scratchSlot, manager, kGpuBufferScratch, uint32_t(scratchSize), nullptr))
    return true;
  releaseGpuBuffer(manager.port, scratchSlot);
  return false;
}

uint64_t fragmentScratchThreadCount(const GpuContextState &gpu, const void *backEndOutput) {
  const uint8_t *info = stageKernelInfo(backEndOutput);
  return info ? fragmentThreads(info, scratchSettings(gpu)) : 0;
}

uint64_t getUrbLayoutEntry(const UrbEntryRecord *table, uint32_t sizeClass, uint32_t index) {
  const auto &entry = table[sizeClass].combination[index];
  // The count is widened before the shift, since shifting a 32-bit value by 32 is undefined. A
  // count of 64 and an allocation of 2 give 0x4000000002.
  return uint64_t(entry.entryCount) << 32 | entry.allocationSize;
}

KernelUploadResult uploadStageKernel(GpuContextState &gpu, VertexCompiledVariant &variant) {
  const void *output = variant.executable ? variant.executable->holder : nullptr;
  const uint8_t *info = stageKernelInfo(output);
  if (!info)
    return KernelUploadResult::NoLayout;
  // The class indexes the context's URB table, which ends at the largest
  // vertex entry size; a class past it has no layout.
  const UrbConfig &urb = gpu.hardware.urbConfig;
  // An output size word of 7 gives class 4, while 9 gives 5, which is read as 6. The check below
  // is inclusive, so a table whose largest entry is 5 refuses the latter.
  const uint32_t urbClass = vertexUrbLayoutClass(word(info, kVertexOutputSize));
  if (!urb.vsTable || urbClass > urb.vs.maxEntrySize)
    return KernelUploadResult::NoLayout;
  if (!allocateKernelBuffers(gpu, output, variant.kernelBuffer, variant.scratchBuffer))
    return KernelUploadResult::OutOfMemory;
  variant.tail = 0;
  // Both images must be in place before fillVertexStageWords, which works on top of them; copying
  // the templates afterwards would erase the variant's own values.
  vertexStageImage(variant.stageCommand);
  vertexPackingImage(variant.packingCommand);
  const SettingsValues &s = settings();
  const VertexWordSettings wordSettings = {s.OGL_disableResourceStreamer == 0, s.OGL_cullCLnoVS != 0,
                                           s.OGL_shaderCompilerOverride != 0};
  fillVertexStageWords(info, wordSettings, variant.stageCommand, variant.packingCommand);
  // Stores all four entries of the variant's class in index order, so that element i is pipeline
  // shape i.
  for (uint32_t i = 0; i < kUrbWordCount; ++i)
    variant.urbWords[i] = getUrbLayoutEntry(urb.vsTable, urbClass, i);
  return KernelUploadResult::Uploaded;
}

void installSystemKernelOps() { setSystemKernelOps({vxcGetSystemKernel, vxcFreeSystemKernel}); }

} // namespace qa
