//===- hw/PipeControl.h - Pipe controls, serials and barriers -------------===//
//
// The GPU's caches and stages are synchronised with pipe controls, and the
// driver learns how far the GPU has come from the BatchSerial the GPU
// writes into the status buffer (byte 8; the batch count at byte 24). Every
// serial-writing command takes the next serial and stamps the buffers it
// references, so a buffer whose stamp is above the serial the batch began
// at is known to be used by the batch.
//
// A command never carries an address the kernel did not relocate: without
// a status buffer, or when the relocation fails, the serial is still taken
// but a pipe control requests no post-sync write and a store becomes
// no-ops.
//
// Emitters append to the current batch without checking for room beyond
// the batch's end (the callers keep 4,096 bytes free); a batch with no room
// at all is marked nearly full and the command is dropped.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;
struct KernelBuffer;

/// Bits of pipe-control dword 1.
enum PipeControlBits : uint32_t {
  kPipeControlDepthCacheFlush = 1u << 0,
  kPipeControlPixelScoreboardStall = 1u << 1,
  kPipeControlStateCacheInvalidate = 1u << 2,
  kPipeControlConstantCacheInvalidate = 1u << 3,
  kPipeControlVertexFetchInvalidate = 1u << 4,
  kPipeControlDataCacheFlush = 1u << 5,
  kPipeControlTextureCacheInvalidate = 1u << 10,
  kPipeControlInstructionCacheInvalidate = 1u << 11,
  kPipeControlRenderTargetFlush = 1u << 12,
  kPipeControlDepthStall = 1u << 13,
  kPipeControlWriteImmediate = 1u << 14,
  kPipeControlPostSyncMask = 3u << 14,
  kPipeControlCommandStreamerStall = 1u << 20,
  kPipeControlAddressSpace = 1u << 24,
};

constexpr uint32_t kPipeControlHeader = 0x7A000004;
constexpr uint32_t kPipeControlDwords = 6;
/// Dword 1 of the template pipe control: the address-space bit alone.
constexpr uint32_t kPipeControlEmpty = 0x01000000;
/// Pixel-scoreboard and command-streamer stall, before pipeline and
/// register changes.
constexpr uint32_t kPipeControlStall = 0x01100002;
/// State, constant, vertex-fetch, texture and instruction cache invalidate.
constexpr uint32_t kPipeControlReadCachesInvalidate = 0x01000C1C;
/// Command-streamer stall alone, before a post-sync write in the compute
/// pipeline on platforms that need it.
constexpr uint32_t kPipeControlComputeStall = 0x01100000;

/// Status-buffer bytes the GPU writes.
constexpr uint32_t kStatusSerialOffset = 8;
constexpr uint32_t kStatusBatchCountOffset = 24;

/// One pipe-control command as it goes into the batch: built on the stack,
/// patched by the caller, then appended.
struct PipeControlImage {
  uint32_t dwords[kPipeControlDwords];
};

/// Fills \p image from the command template: the header, dword 1 with the
/// address-space bit alone, no post-sync address and no immediate data.
void initPipeControlImage(PipeControlImage& image);

/// Copies \p image into \p batch at byte \p batchLength and advances the
/// length by the command's 24 bytes. Returns the byte offset the command
/// starts at, so a post-sync address can be attached to it. Checks no
/// capacity: the caller has made room.
uint32_t appendPipeControl(uint8_t* batch, uint32_t& batchLength, const PipeControlImage& image);

/// The address-space bit of a memory-library usage kind, computed once per
/// process.
uint32_t addressSpaceBit(uint32_t usageKind);

/// A pipe control from the template with \p dword1; no serial.
void emitPipeControl(GpuContextState& gpu, uint32_t dword1);

/// The common form of every serial-taking pipe control: takes the serial,
/// emits the compute stall where needed, the pipe control with \p dword1
/// (its address-space bit replaced) and the serial as immediate data, and,
/// when \p dword1 requests the write, the status-buffer address and the
/// serial read-back. Returns the serial.
uint64_t emitSerialPipeControl(GpuContextState& gpu, uint32_t dword1);

/// Load-register-from-memory of the serial into register 0x42008, where the
/// platform needs the read-back.
void emitSerialReadBack(GpuContextState& gpu);

void emitCacheFlushWithSerial(GpuContextState& gpu);
void emitRenderTargetFlushWithSerial(GpuContextState& gpu);
void emitVertexBufferFlush(GpuContextState& gpu);
void emitBarrierFlush(GpuContextState& gpu);
/// The invalidate after a GL barrier: \p vertex, \p constant and \p texture
/// select the vertex-fetch, constant and texture caches.
void emitBarrierInvalidate(GpuContextState& gpu, bool vertex, bool constant, bool texture);
void emitSerialWriteNoStall(GpuContextState& gpu);

/// Emits one vertex-buffer flush when any of \p buffers (the buffers of the
/// enabled vertex attributes, lowest attribute first; null entries have no
/// GPU storage) is used by the current batch. True when it emitted.
bool flushVertexBuffersWrittenByGpu(GpuContextState& gpu, KernelBuffer* const* buffers, uint32_t count);

/// The flushes before a cache-mode register write, a batch end and a
/// pipeline switch.
void emitFlushInvalidateSequence(GpuContextState& gpu);
/// Its workaround steps after the first flush: the steps up to the
/// pixel-scoreboard stall, then (\p withInvalidate) the empty pipe control
/// and the read caches invalidate.
void emitFlushInvalidateWorkarounds(GpuContextState& gpu, bool withInvalidate);

/// The 64-bit store of the context's batch count to status byte 24.
void emitBatchCountStore(GpuContextState& gpu);
/// The resource-streamer store of the next serial to status byte 8. Returns
/// the serial in the high half and the template's address dword in the low
/// half.
uint64_t emitSerialStore(GpuContextState& gpu);
/// The serial store where the resource streamer stops or starts, on
/// platforms that need it (preceded by an empty primitive where needed).
void emitResourceStreamerSerialStore(GpuContextState& gpu);

/// A one-register load-register-immediate.
void emitRegisterWrite(GpuContextState& gpu, uint32_t reg, uint32_t value);

/// Copies \p dwords dwords into the batch; false when the batch has no room.
bool emitDwords(GpuContextState& gpu, const uint32_t* dwords, uint32_t count);

/// Points the address at \p address (a dword of a command just written into
/// the batch) at \p target + \p delta: records the buffer's use for the batch
/// and a relocation. False, with nothing recorded, without a target or when
/// the kernel layer refuses the relocation.
bool referenceBuffer(GpuContextState& gpu, uint32_t* address, KernelBuffer* target, uint32_t delta, bool write);

} // namespace qa
