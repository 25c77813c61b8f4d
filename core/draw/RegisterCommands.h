// Small emitters of one GPU command (or two) each, shared by the draw,
// query, transform-feedback and compute paths: register loads (immediate
// or from memory), register stores into buffers, and two fixed pipe
// controls (a stall, and a post-sync write of an immediate value).
//
// Every emitter appends at the current batch's length and advances it;
// none checks for room, since callers run after a batch-space check that
// keeps 4096 bytes free. A command that addresses a buffer records the
// buffer's use by the batch (its size joins the batch's working set the
// first time) and a relocation with read and write domain 2; a null
// buffer leaves the command with a zero address and no relocation.
#pragma once

#include <cstdint>

namespace qa {

class GpuResource;
struct GpuContextState;
struct KernelBuffer;

namespace draw {

/// Command headers (their address-space bits cleared).
constexpr uint32_t kLoadRegisterImmHeader = 0x11000001;
constexpr uint32_t kLoadRegisterMemHeader = 0x14800002;
constexpr uint32_t kStoreRegisterMemHeader = 0x12000002;
/// Bit 21 of the load from memory: asynchronous; bit 22 of both memory
/// commands: the address-space bit.
constexpr uint32_t kLoadRegisterAsyncBit = 1u << 21;
constexpr uint32_t kAddressSpaceShift = 22;

/// Loads \p reg (its low two bits dropped) with \p value.
void emitLoadRegisterImm(GpuContextState& gpu, uint32_t reg, uint32_t value);
/// Loads \p reg from \p buffer + \p offset; a null buffer writes the
/// command with address 0 and no relocation.
void emitLoadRegisterFromKernelBuffer(GpuContextState& gpu, KernelBuffer* buffer, uint32_t reg, uint32_t offset,
                                      bool async);
/// The same for the kernel buffer \p resource holds (null: none).
void emitLoadRegisterFromBuffer(GpuContextState& gpu, GpuResource* resource, uint32_t reg, uint32_t offset,
                                bool async);
/// Stores \p reg into \p buffer at \p offset.
void emitStoreRegisterToBuffer(GpuContextState& gpu, KernelBuffer* buffer, uint32_t reg, uint32_t offset);
/// Two stores for a 64-bit counter: \p reg at \p offset, \p reg + 4 at
/// \p offset + 4.
void emitStoreRegister64ToBuffer(GpuContextState& gpu, GpuResource* resource, uint32_t reg, uint32_t offset);
/// A pipe control with pixel-scoreboard and command-streamer stall.
void emitPipeControlStall(GpuContextState& gpu);
/// A pipe control that writes \p value to \p resource + \p offset after a
/// command-streamer stall; in the compute pipeline, on platforms that need
/// it, a command-streamer stall comes first.
void emitPipeControlWriteImmediate(GpuContextState& gpu, GpuResource* resource, uint32_t offset, uint64_t value);

} // namespace draw
} // namespace qa
