//===- hw/SystemKernel.h - The process-wide system kernel -----------------===//
//
// Mid-thread compute preemption needs a system kernel the GPU runs when it
// saves and restores a thread. One SystemKernel serves every context of
// the process: the back-end compiler describes the kernel (its code,
// whether it needs the second buffer, the save area, and the size of its
// debug surface), the first holder uploads it with the buffers the
// description asks for, each further holder counts one reference, and the
// last release frees the buffers and hands the description back. The
// system-routine state that points the GPU at them is written at the start
// of every batch and once more by the first compute dispatch after the
// record is made (the emit-once byte).
//
// The back end belongs to the shader compiler, a layer above this one: its
// two operations are installed at load. The record and its count are
// guarded by the context-count mutex, which also orders them against the
// creation and destruction of contexts.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
class IndirectStateManager;

/// The back end's part of the system kernel.
struct SystemKernelOps {
  /// Stores the back end's description in the record's first word and
  /// answers the back end's result.
  int32_t (*describe)(uint32_t mode, void* record);
  /// Hands back what describe stored.
  int32_t (*release)(void* record);
};

/// Installs the operations every later acquisition uses.
void setSystemKernelOps(const SystemKernelOps& ops);

/// What the back end's description holds, at its byte offsets.
namespace SystemKernelDescription {
constexpr uint32_t KernelBytes = 0;
constexpr uint32_t KernelSize = 8;
/// Nonzero: the kernel needs the save area, its second buffer.
constexpr uint32_t SaveAreaRequest = 12;
/// Bytes of the debug surface, the data buffer; 0: none.
constexpr uint32_t DataSize = 16;
/// Bytes a description covers.
constexpr uint32_t Size = 20;
} // namespace SystemKernelDescription

/// Bytes of the save area.
constexpr uint32_t kSystemKernelSaveAreaBytes = 8388608;

struct SystemKernel {
  /// The back end's description; its first word, written by describe.
  void* backEndRecord;
  /// The kernel (instruction memory).
  GpuResource* kernelBuffer;
  /// The large save area (the second buffer), when the description asks
  /// for it.
  GpuResource* saveAreaBuffer;
  /// The debug surface's buffer, when the description gives its size.
  GpuResource* dataBuffer;
  /// 1 when acquired with mode 2.
  uint8_t modeFlag;
  /// Set when the record is made; the first compute validation that
  /// writes the system-routine state clears it.
  uint8_t emitOnce;
  uint32_t referenceCount;
};

/// Counts one holder of the process's system kernel, making it (through
/// \p manager's kernel port) for the first holder. 1 when it exists
/// afterwards; 0 when it cannot be made; without a description (no
/// operations installed, or the back end stored none) the back end's
/// result, and no system kernel is left.
int32_t acquireSystemKernel(IndirectStateManager& manager, uint32_t mode);

/// Drops one holder; the last one frees the system kernel through
/// \p manager's kernel port (null: no port).
void releaseSystemKernelReference(IndirectStateManager* manager);

/// Frees the system kernel whatever its count: the description goes back
/// to the back end, then the kernel, data and save-area buffers are
/// released. Nothing without one.
void releaseSystemKernel(IndirectStateManager* manager);

/// The process's system kernel, or null.
SystemKernel* currentSystemKernel();

/// The kernel information of the back end's description, as the
/// system-routine state reads it.
struct SystemKernelInfo {
  /// The kernel code and its bytes; null and 0 without code.
  const void* code;
  uint32_t codeSize;
  /// The kernel asks for the second buffer (the save area).
  bool wantsSecondBuffer;
  /// Bytes of the debug surface each 3D stage is given; 0: none.
  uint32_t debugSurfaceSize;
};

/// What \p kernel's description holds; all zero without a description.
SystemKernelInfo systemKernelInfo(const SystemKernel& kernel);

/// Clears the emit-once byte of the process's system kernel and answers
/// whether it was set (false without a system kernel): exactly one caller
/// sees true per system kernel.
bool takeSystemKernelEmitOnce();

} // namespace qa
