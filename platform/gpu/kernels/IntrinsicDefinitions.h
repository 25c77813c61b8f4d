//===- platform/gpu/kernels/IntrinsicDefinitions.h - The definitions' ABI -===//
//
// How a compiled kernel reaches a reference definition: the function the
// module declares gets a body that flattens its arguments into 64-bit
// words (one per scalar or vector element: integers zero-extended, floats
// and halves as float bits, doubles as their bits, pointers as addresses
// with their address spaces alongside) and calls the one host entry with
// the definition's row of KernelIntrinsics.def; the results come back the
// same way.
//
//===----------------------------------------------------------------------===//
#ifndef QA_PLATFORM_GPU_KERNELS_INTRINSICDEFINITIONS_H
#define QA_PLATFORM_GPU_KERNELS_INTRINSICDEFINITIONS_H

#include <cstdint>
#include <string>

namespace qa::gpu {

struct IntrinsicCall {
  const uint64_t *args;
  uint32_t argCount;
  /// Address space of each pointer argument, in argument order.
  const uint32_t *spaces;
  uint64_t *results;
  uint32_t resultCount;
  /// Floating-point elements are doubles.
  bool wide;
  /// Some argument is a half: its word holds the float bits of its value
  /// in bits 0-31, its own 16 bits in bits 32-47 and kOwnHalfBitsMark. A
  /// half result so marked is taken from bits 32-47, else from the float.
  bool narrow;
};

/// The mark of a word carrying a half's own bits (see IntrinsicCall).
constexpr uint64_t kOwnHalfBitsMark = uint64_t(1) << 48;

/// The row defining the declared function \p name; -1 when there is none.
int32_t findDefinition(const std::string &name);

/// The host entry every defined declaration calls; \p flags bit 0 marks
/// double elements, bit 1 half arguments (IntrinsicCall::wide, narrow).
extern "C" void qaKernelIntrinsic(uint32_t row, const uint64_t *args, uint32_t argCount, const uint32_t *spaces,
                                  uint64_t *results, uint32_t resultCount, uint32_t flags);

/// The host entry's symbol name in kernel modules.
constexpr const char kIntrinsicEntryName[] = "qa.gpu.intrinsic";

} // namespace qa::gpu

#endif // QA_PLATFORM_GPU_KERNELS_INTRINSICDEFINITIONS_H
