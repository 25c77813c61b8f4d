// What the compute dispatch path reads of a compiled compute kernel: the
// back end's compute StageKernelInfo, at its byte offsets, and the rule
// that only a compute result of the back end's compiler kind carries one.
#pragma once

#include <cstdint>

namespace qa {

class ExecutableShader;

namespace draw {

/// Byte offsets of the compute StageKernelInfo (832 bytes).
namespace ComputeKernelField {
constexpr uint32_t KernelCode = 688;
constexpr uint32_t KernelSize = 696;
constexpr uint32_t MaxThreads = 700;
/// 0 SIMD8, 1 SIMD16, 2 SIMD32.
constexpr uint32_t SimdMode = 704;
/// Invocations of one thread group.
constexpr uint32_t ThreadGroupSize = 708;
constexpr uint32_t SharedMemorySize = 712;
/// Nonzero: the constants come as walker indirect data.
constexpr uint32_t WalkerIndirectData = 716;
/// Nonzero: the walker's X and Y group counts are swapped.
constexpr uint32_t SwapXY = 720;
constexpr uint32_t ScratchSize = 748;
/// The interface-descriptor values A to L, 16 bits each.
constexpr uint32_t DescriptorValues = 752;
/// The constant block: the record's second blob (length and pointer).
constexpr uint32_t ConstantSize = 784;
constexpr uint32_t ConstantData = 808;
constexpr uint32_t RecordSize = 832;
} // namespace ComputeKernelField

/// The interface-descriptor values of the kernel information, in order.
enum ComputeDescriptorValue : uint32_t { DescA, DescB, DescC, DescD, DescE, DescF, DescG, DescH, DescI, DescJ,
                                         DescK, DescL, kComputeDescriptorValueCount };

/// The fields of a compute StageKernelInfo.
struct ComputeKernelInfo {
  const void* code;
  uint32_t codeSize;
  uint32_t maxThreads;
  uint32_t simdMode;
  uint32_t threadGroupSize;
  uint32_t sharedMemorySize;
  bool walkerIndirectData;
  bool swapXY;
  uint32_t scratchSize;
  uint16_t descriptor[kComputeDescriptorValueCount];
  const uint8_t* constants;
  uint32_t constantSize;
};

/// Reads the StageKernelInfo at \p record.
ComputeKernelInfo readComputeKernelInfo(const uint8_t* record);

struct ComputeVariantResult {
  /// The compute StageKernelInfo of a compiled result: only a result of
  /// compiler kind 12 and stage 5 carries one; null otherwise.
  static const uint8_t* kernelInfo(const ExecutableShader* result);
};

} // namespace draw
} // namespace qa
