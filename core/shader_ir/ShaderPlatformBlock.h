//===- core/shader_ir/ShaderPlatformBlock.h - The shader platform records -===//
//
// The records of the process's shader platform block: the device's PLATFORM
// record and SQzuAdapterInfo, which travel together, and the process's
// back-end interface. The front end's IR generator and program metadata
// read them, the shader and program objects build them
// (core/glsl/ShaderPlatform.h), so they lie below both.
//
//===----------------------------------------------------------------------===//
#ifndef QA_CORE_SHADER_IR_SHADERPLATFORMBLOCK_H
#define QA_CORE_SHADER_IR_SHADERPLATFORMBLOCK_H

#include "device/PlatformRecords.h"

#include <cstddef>
#include <cstdint>

namespace qa {

struct VxcInterface;

/// The GPU's features and execution resources as the back end reads them.
/// 68 bytes: feature bits in bytes 0-2, GT counts from byte 4.
struct SQzuAdapterInfo {
  uint8_t featureBits[4];
  uint32_t EUCount;
  uint32_t ThreadCount;
  uint32_t SliceCount;
  uint32_t SubSliceCount;
  uint32_t IsDynamicallyPopulated;
  uint32_t TotalPsThreadsWindowerRange;
  uint32_t TotalVsThreads;
  uint32_t TotalGsThreads;
  uint32_t TotalDsThreads;
  uint32_t TotalHsThreads;
  uint32_t MaxEuPerSubSlice;
  uint32_t EuCountPerPoolMax;
  uint32_t EuCountPerPoolMin;
  uint32_t MaxSlicesSupported;
  uint32_t MaxSubSlicesSupported;
  /// Two workaround bits the driver leaves clear.
  uint8_t workaroundBits;
  uint8_t reserved[3];
};
static_assert(sizeof(SQzuAdapterInfo) == 68, "SQzuAdapterInfo is a fixed 68-byte layout");
static_assert(offsetof(SQzuAdapterInfo, MaxSubSlicesSupported) == 60, "SQzuAdapterInfo layout");

/// The process's shader platform block. The first 100 bytes are the
/// "PlatformInfo" record.
struct ShaderPlatformBlock {
  PLATFORM platform;
  SQzuAdapterInfo adapterInfo;
  VxcInterface *interface;
  /// The platform text, made on its first request and kept (malloc'd).
  char *infoText;
};
static_assert(offsetof(ShaderPlatformBlock, interface) >= 100, "the record precedes the interface");

/// Bytes of the "PlatformInfo" record.
constexpr uint32_t kPlatformInfoSize = 100;

} // namespace qa

#endif // QA_CORE_SHADER_IR_SHADERPLATFORMBLOCK_H
