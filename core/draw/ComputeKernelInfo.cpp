// Reading the back end's compute kernel information.
#include "core/draw/ComputeKernelInfo.h"

#include "core/glsl/ShaderVariantCache.h"

#include <cstring>

namespace qa::draw {
namespace {

// Copying the bytes lets a field be read from any address, without the alignment and aliasing
// rules a pointer cast would have to meet.
template <typename T> T readAt(const uint8_t* record, uint32_t offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof value);
  return value;
}

} // namespace

// The record must not be null and must span the layout's 832 bytes, as nothing is tested here. The
// code and constants are taken as pointers, not copied, so the result is usable only while the
// memory they point to lives.
ComputeKernelInfo readComputeKernelInfo(const uint8_t* record) {
  namespace F = ComputeKernelField;
  ComputeKernelInfo info{};
  info.code = readAt<const void*>(record, F::KernelCode);
  info.codeSize = readAt<uint32_t>(record, F::KernelSize);
  info.maxThreads = readAt<uint32_t>(record, F::MaxThreads);
  info.simdMode = readAt<uint32_t>(record, F::SimdMode);
  info.threadGroupSize = readAt<uint32_t>(record, F::ThreadGroupSize);
  info.sharedMemorySize = readAt<uint32_t>(record, F::SharedMemorySize);
  info.walkerIndirectData = readAt<uint32_t>(record, F::WalkerIndirectData) != 0;
  info.swapXY = readAt<uint32_t>(record, F::SwapXY) != 0;
  info.scratchSize = readAt<uint32_t>(record, F::ScratchSize);
  // Twelve 16-bit values, 24 bytes from offset 752, in the order of ComputeDescriptorValue.
  std::memcpy(info.descriptor, record + F::DescriptorValues, sizeof info.descriptor);
  info.constants = readAt<const uint8_t*>(record, F::ConstantData);
  // A length without its block is no block.
  info.constantSize = info.constants ? readAt<uint32_t>(record, F::ConstantSize) : 0;
  return info;
}

// A null return is an ordinary outcome that callers must test before readComputeKernelInfo;
// buildComputeKernelState does so.
const uint8_t* ComputeVariantResult::kernelInfo(const ExecutableShader* result) {
  return stageKernelInfoOf(getComputeShaderBackEndOutput(result));
}

} // namespace qa::draw
