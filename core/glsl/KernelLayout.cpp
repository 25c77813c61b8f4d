//===- core/glsl/KernelLayout.cpp - Kernel placement and scratch sizing ---===//

#include "core/glsl/KernelLayout.h"

#include <algorithm>
#include <cstring>

namespace qa {

namespace {

/// The scratch budget of the compiler override.
constexpr uint32_t kOverrideScratchBudget = 4194304;
// Also the unit of scratchSpaceField, which counts the doublings from this size.
constexpr uint32_t kMinimumScratchSize = 1024;

/// Byte offsets of the kernel-start fields and the packed bytes.
constexpr uint32_t kFirstKernelStart = 4;
constexpr uint32_t kDomainSecondKernelStart = 36;
// Indexed by slot, not by kernel; layoutFragmentKernels decides which kernel a slot holds.
constexpr uint32_t kFragmentSlotStart[kFragmentKernelCount] = {kFirstKernelStart, 32, 40};
constexpr uint32_t kFragmentStartRegister[kFragmentKernelCount] = {30, 29, 28};
constexpr uint32_t kFragmentEnables = 24;
constexpr uint32_t kFragmentScratchField = 16;

// Bits of the byte outside the mask are kept, and bits of the value outside it are dropped.
void setLowBits(uint8_t &byte, uint32_t mask, uint32_t value) { byte = uint8_t((byte & ~mask) | (value & mask)); }

} // namespace

// Rounds up to a power of two of at least 1024: 1 gives 1024 and 3000 gives 4096, while 0 stays 0
// for no scratch.
uint32_t normalisedScratchSize(uint32_t perThreadSize) {
  if (perThreadSize == 0)
    return 0;
  // Kept in 64 bits because a 32-bit size would double from 2^31 to 0 and the loop would never
  // end.
  uint64_t size = kMinimumScratchSize;
  while (size < perThreadSize)
    size <<= 1;
  // 2^32 has no 32-bit form; the largest power of two stands for it and
  // the buffer length check refuses what cannot be made.
  return size > 0x80000000u ? 0x80000000u : uint32_t(size);
}

// The base-two logarithm of the rounded size in KiB: 3000 rounds to 4096, which is 4 KiB, and
// gives 2. Both 0 and 1024 give 0, so the field alone does not tell whether there is scratch.
uint32_t scratchSpaceField(uint32_t perThreadSize) {
  const uint32_t size = normalisedScratchSize(perThreadSize);
  uint32_t field = 0;
  for (uint32_t kib = size / kMinimumScratchSize; kib > 1; kib >>= 1)
    ++field;
  return field;
}

// With the override, the threads are those whose scratch fits the budget: 65536 bytes each allow
// 64. The minimum is applied last, so it wins over both the budget and maxThreads. Without the
// override the sum is made in 64 bits, so the largest maxThreads does not wrap.
uint64_t scratchThreadCount(uint32_t perThreadSize, uint32_t maxThreads, bool compilerOverride,
                            uint32_t minimumThreads) {
  if (!compilerOverride)
    return uint64_t(maxThreads) + 1;
  // Keeps a size of 0 out of the division below.
  if (perThreadSize == 0)
    return maxThreads;
  return std::max(std::min(maxThreads, kOverrideScratchBudget / perThreadSize), minimumThreads);
}

// No case gives 0, which matters because fragmentScratchThreadCount divides by the result.
uint32_t fragmentScratchFactor(uint32_t gtClass) {
  switch (gtClass) {
  case 0:
  case 1:
    return 4;
  case 2:
    return 8;
  case 3:
    return 12;
  case 4:
  case 5:
  case 6:
    return 4;
  case 7:
    return 20;
  default:
    return 1;
  }
}

// Like scratchThreadCount, but the budget is also divided by the class's factor and the floor is
// fixed at 2. For 16384 bytes and class 2, 4194304 / 16384 is 256, and 256 / 8 leaves 32 threads.
uint64_t fragmentScratchThreadCount(uint32_t perThreadSize, uint32_t maxThreads, bool compilerOverride,
                                    uint32_t gtClass) {
  if (!compilerOverride)
    return uint64_t(maxThreads) + 1;
  if (perThreadSize == 0)
    return maxThreads;
  const uint32_t budget = kOverrideScratchBudget / perThreadSize / fragmentScratchFactor(gtClass);
  return std::max(std::min(maxThreads, budget), 2u);
}

bool scratchBufferLength(uint32_t perThreadSize, uint64_t threads, uint32_t factor, uint32_t &length) {
  // At most 2^31 bytes times 2^32 threads: the product fits 64 bits.
  const uint64_t bytes = uint64_t(perThreadSize) * threads;
  // Dividing the limit avoids overflowing the product: with factor 4, 2^30 bytes are refused
  // because UINT32_MAX / 4 is 2^30 - 1. On refusal length is left unwritten.
  if (factor && bytes > UINT32_MAX / factor)
    return false;
  length = uint32_t(bytes * factor);
  return true;
}

// Rounds up to 64 bytes: 1 and 64 give 64, 65 gives 128. The six clear low bits are the ones
// writeKernelStartField does not store.
uint64_t alignKernelOffset(uint64_t size) { return (size + 63) & ~uint64_t(63); }

// Replaces bits 6 to 47 of a little-endian 48-bit field and keeps the low six bits, which belong
// to other state. Going byte by byte lets the field start at any offset.
void writeKernelStartField(uint8_t *words, uint32_t fieldByte, uint64_t offset) {
  uint64_t field = 0;
  for (uint32_t i = 0; i < 6; ++i)
    field |= uint64_t(words[fieldByte + i]) << (8 * i);
  field = (field & 0x3Fu) | (offset & 0xFFFFFFFFFFC0ull);
  for (uint32_t i = 0; i < 6; ++i)
    words[fieldByte + i] = uint8_t(field >> (8 * i));
}

// Sizes are indexed by kernel, results by slot. KernelK8 takes slot 0, KernelK32 slot 1 and
// KernelK16 slot 2; a lone kernel takes slot 0, and KernelK16 with KernelK32 leaves slot 0 empty.
// With sizes 100, 200 and 300 for K8, K16 and K32, the slots start at 0, 128 and 448 and the total
// is 648.
FragmentKernelLayout layoutFragmentKernels(uint32_t enabledMask, const uint32_t (&sizes)[kFragmentKernelCount]) {
  const bool k8 = enabledMask & 1u << KernelK8, k16 = enabledMask & 1u << KernelK16,
             k32 = enabledMask & 1u << KernelK32;
  FragmentKernelLayout layout{{kNoKernel, kNoKernel, kNoKernel}, {0, 0, 0}, 0};
  if (k8) {
    layout.slotKernel[0] = KernelK8;
    layout.slotKernel[1] = k32 ? KernelK32 : kNoKernel;
    layout.slotKernel[2] = k16 ? KernelK16 : kNoKernel;
  } else if (k16 && k32) {
    layout.slotKernel[1] = KernelK32;
    layout.slotKernel[2] = KernelK16;
  } else if (k16 || k32) {
    layout.slotKernel[0] = k16 ? KernelK16 : KernelK32;
  }
  uint64_t end = 0;
  for (uint32_t slot = 0; slot < kFragmentKernelCount; ++slot) {
    layout.slotOffset[slot] = alignKernelOffset(end);
    const uint8_t kernel = layout.slotKernel[slot];
    end = layout.slotOffset[slot] + (kernel == kNoKernel ? 0 : sizes[kernel]);
    // Empty slots do not move the total, so a lone 100-byte kernel gives 100 and not the aligned
    // 128.
    if (kernel != kNoKernel)
      layout.totalSize = end;
  }
  return layout;
}

void writeFragmentKernelWords(uint8_t *words, const FragmentKernelLayout &layout,
                              const uint32_t (&startRegisters)[kFragmentKernelCount], uint32_t enabledMask,
                              uint32_t scratchField) {
  for (uint32_t slot = 0; slot < kFragmentKernelCount; ++slot) {
    const uint8_t kernel = layout.slotKernel[slot];
    // The kernel in slot 0 starts at offset 0 anyway. Empty slots are written as 0 too, so no
    // offset from an earlier layout survives.
    const bool used = kernel != kNoKernel && slot != 0;
    writeKernelStartField(words, kFragmentSlotStart[slot], used ? layout.slotOffset[slot] : 0);
    // The destination follows the slot, but the register is looked up by the kernel in it.
    setLowBits(words[kFragmentStartRegister[slot]], 0x7Fu, kernel == kNoKernel ? 0 : startRegisters[kernel]);
  }
  setLowBits(words[kFragmentEnables], 0x7u, enabledMask);
  setLowBits(words[kFragmentScratchField], 0xFu, scratchField);
}

// Returns where the second kernel must be placed, such as 128 after a first of 100 bytes, or 0
// when there is none.
uint64_t writeDomainKernelWords(uint8_t *words, uint32_t firstSize, bool hasSecondKernel) {
  const uint64_t second = hasSecondKernel ? alignKernelOffset(firstSize) : 0;
  writeKernelStartField(words, kFirstKernelStart, 0);
  writeKernelStartField(words, kDomainSecondKernelStart, second);
  return second;
}

namespace {

// Copying the bytes avoids an unaligned or wrongly typed read of the info block.
uint32_t infoWord(const uint8_t *info, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, info + offset, sizeof value);
  return value;
}

uint64_t infoPointer(const uint8_t *info, uint32_t offset) {
  uint64_t value;
  std::memcpy(&value, info + offset, sizeof value);
  return value;
}

/// Replaces bits \p first to \p first + \p width - 1 of \p word.
void setField(uint32_t &word, uint32_t first, uint32_t width, uint32_t value) {
  // A 32-bit shift by 32 is undefined, so the full width has its own case.
  const uint32_t mask = (width == 32 ? ~0u : (1u << width) - 1) << first;
  word = (word & ~mask) | (value << first & mask);
}

} // namespace

// Reads the compile info by byte offset and replaces only the named bit ranges, so the command
// words must already hold their other bits.
void fillVertexStageWords(const uint8_t *info, const VertexWordSettings &settings,
                          uint32_t (&stageCommand)[kVertexStageCommandWords],
                          uint32_t (&packingCommand)[kVertexPackingCommandWords]) {
  uint32_t *w = stageCommand;
  const uint32_t scratch = infoWord(info, 720), maxThreads = infoWord(info, 736);
  setField(w[3], 18, 8, infoWord(info, settings.resourceStreamer ? 712 : 708));
  setField(w[3], 27, 3, infoWord(info, 704));
  setField(w[3], 31, 1, infoWord(info, 700));
  setField(w[4], 0, 4, scratchSpaceField(scratch));
  setField(w[6], 4, 6, infoWord(info, 732));
  setField(w[6], 11, 6, infoWord(info, 728));
  setField(w[6], 20, 5, infoWord(info, 724));
  setField(w[7], 0, 1, infoPointer(info, 688) && !settings.cullWithoutVertexShader);
  setField(w[7], 2, 1, infoWord(info, 808) != 0);
  // The field holds the count less one: without the override that is maxThreads itself, and an
  // override result of 64 threads is stored as 63.
  setField(w[7], 23, 9, uint32_t(scratchThreadCount(scratch, maxThreads, settings.compilerOverride) - 1));
  setField(w[8], 0, 8, infoWord(info, 784));
  setField(w[8], 8, 8, infoWord(info, 780));
  // Clamped to 1 through 16, so 0 becomes 1 and 20 becomes 16.
  setField(w[8], 16, 5, std::min(std::max(infoWord(info, 816), 1u), 16u));
  setField(w[8], 21, 6, infoWord(info, 812));

  if (!info[47])
    return;
  // Each element's mask is the low four bits of its word: a wider value
  // must not spill into its neighbour's nibble.
  uint8_t payload[16];
  // Two elements share a byte, the even one in the low nibble: masks 0x3 and 0xF make 0xF3.
  for (uint32_t i = 0; i < 16; ++i)
    payload[i] = uint8_t((info[160 + 8 * i] & 0xFu) << 4 | (info[156 + 8 * i] & 0xFu));
  // The first word of the packing command is left as the caller set it.
  std::memcpy(packingCommand + 1, payload, sizeof payload);
}

// Half the size rounded up, with 0 raised to 1 and 5 to 6: a size of 5 gives 3, while 9 and 10
// both give 6. The 64-bit sum keeps the largest input from wrapping to 0.
uint32_t vertexUrbLayoutClass(uint32_t outputSizeWord) {
  const uint32_t c = uint32_t((uint64_t(outputSizeWord) + 1) / 2);
  return c == 5 ? 6 : c == 0 ? 1 : c;
}

} // namespace qa
