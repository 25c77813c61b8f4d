// The end of every dispatch: the walker command that launches the thread
// groups, predicated for conditional rendering and for indirect dispatches
// with a zero count, the commands that follow it, and the way back to the
// 3D pipeline with the 3D base state the switch disturbed, so that draws
// can follow in the same batch.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct GpuContextState;

namespace draw {

constexpr uint32_t kWalkerDwords = 15;
constexpr uint32_t kWalkerHeader = 0x7105000D;
constexpr uint32_t kWalkerPredicateEnable = 1u << 8;
constexpr uint32_t kWalkerIndirectParameters = 1u << 10;

/// Dword 4 and dword 14 of a walker: threads per group minus 1 (bits
/// 13:8), the SIMD code (bits 31:30), and the execution mask of a group's
/// last thread. False for a SIMD mode other than 0, 1 and 2.
struct WalkerThreads {
  uint32_t dword4;
  uint32_t lastThreadMask;
};
bool walkerThreads(uint32_t simdMode, uint32_t threadGroupSize, WalkerThreads& out);

/// Writes the walker of the dispatch and what follows it.
void emitComputeWalker(GpuContextState& gpu, GlContext* ctx);

/// Back to the 3D pipeline: the flushes, the front-end reset, the 3D
/// selection, the L3 register and the state base address, then the
/// bindless base address while the context has resident handles; nothing
/// when 3D is current.
void leaveComputePipeline(GpuContextState& gpu, GlContext* ctx);

} // namespace draw
} // namespace qa
