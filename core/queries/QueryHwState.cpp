// The GPU side of a query object: the record, the commands of each target,
// and the readers of the result.
#include "core/queries/QueryManager.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/RegisterCommands.h"
#include "core/queries/QueryWorkarounds.h"
#include "core/resources/BufferGpuCopies.h"
#include "device/CommandBuffer.h"
#include "device/KernelDevice.h"
#include "hw/BatchProgram.h"
#include "hw/GpuContextState.h"
#include "hw/GpuResource.h"
#include "hw/KernelPort.h"
#include "hw/PipeControl.h"
#include "hw/blit/BlitShaderIds.h"
#include "hw/blit/BlitShaderTemplates.h"
#include "hw/blit/BlitStateCallbacks.h"

#include <GL/glcorearb.h>

#include <cstring>
#include <ctime>

namespace qa {
namespace {

/// The room a query command sequence keeps free in the batch.
constexpr uint32_t kBatchReserveBytes = 4096;
// makeRoom flushes at this count as well as below it: 18 free relocations start a new batch, 19 do
// not.
constexpr uint32_t kMinimumFreeRelocations = 18;
/// Usage kind of the post-sync destinations.
constexpr uint32_t kUsagePostSyncWrite = 16;
/// The elapsed-time difference is taken modulo 2^36.
constexpr uint64_t kTimestampMask = 0xFFFFFFFFFull;
/// Stream counters of primitives written and generated, per stream.
constexpr uint32_t kPrimitivesWrittenRegister = 0x5200;
constexpr uint32_t kPrimitivesGeneratedRegister = 0x5240;
// Stream 2 of the generated counters is read at 0x5240 + 2 * 8 = 0x5250.
constexpr uint32_t kStreamRegisterStride = 8;
// The post-sync operation sits at bit 14 of a pipe control's second dword, so the three operations
// below become 0x4000, 0x8000 and 0xC000.
constexpr uint32_t kPostSyncShift = 14;
constexpr uint32_t kPostSyncImmediate = 1;
constexpr uint32_t kPostSyncDepthCount = 2;
constexpr uint32_t kPostSyncTimestamp = 3;
/// Polls closer than this to the one before count as a busy poll.
constexpr uint64_t kFastPollGapNs = 1;
constexpr uint64_t kFastPollsBeforeWait = 3;

uint64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

// The GPU changes these words behind the compiler's back, so each read is atomic. The acquire
// order keeps a later read, such as the end word after the completion word, from moving ahead of
// this one.
uint64_t loadWord(const uint64_t* words, uint32_t index) {
  return __atomic_load_n(&words[index], __ATOMIC_ACQUIRE);
}

// All ones in the completion word cannot equal the small sequence numbers counted up from 0, and
// all ones in the end word means not yet written, so a cleared record fails both tests of
// recordComplete.
void clearRecord(uint64_t* words) {
  for (uint32_t i = 0; i < 3; ++i)
    __atomic_store_n(&words[i], kQueryWordUnwritten, __ATOMIC_RELAXED);
}

bool occlusionFamily(uint32_t target) {
  return target == GL_SAMPLES_PASSED || target == GL_ANY_SAMPLES_PASSED ||
         target == GL_ANY_SAMPLES_PASSED_CONSERVATIVE;
}

// begin refuses any other target. Without this test an unknown one would fall into the default
// case of emitTargetCommands and be counted as an occlusion query.
bool knownTarget(uint32_t target) {
  return occlusionFamily(target) || target == GL_TIME_ELAPSED || target == GL_TIMESTAMP ||
         target == GL_PRIMITIVES_GENERATED || target == GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN;
}

CommandBuffer& commandsOf(GpuContextState& gpu) { return gpu.commandBuffer->commandBuffer(); }

/// The address-space bit of the post-sync destinations, read once: the
/// hardware layer computes it at first use, and nothing it depends on
/// changes in a process.
uint32_t postSyncAddressSpaceBit() {
  static const uint32_t bit = addressSpaceBit(kUsagePostSyncWrite);
  return bit;
}

/// The command buffer's room for a query sequence; the batch is flushed
/// when it is short of space, relocations or memory.
void makeRoom(GpuContextState& gpu) {
  IndirectStateManager& ism = gpu.indirectState;
  const CommandBuffer& commands = commandsOf(gpu);
  // The used bytes plus the reserve must stay strictly below the capacity: with a capacity of
  // 32768, a length of 28671 still passes and 28672 counts as nearly full.
  const bool nearlyFull = !(ism.segment.len + kBatchReserveBytes < ism.segment.capacity);
  ism.segment.nearlyFull = nearlyFull;
  const bool fewRelocations = commands.relocationCapacity - commands.relocationCount <= kMinimumFreeRelocations;
  // Being over the memory limit forces a flush only once the batch holds started GPU work.
  const bool overBudget = commands.batchApertureBytes >= commands.batchApertureLimit && ism.gpuWorkStarted;
  if (nearlyFull || fewRelocations || overBudget)
    flushBatch(gpu);
}

bool computeStallNeeded(const GpuContextState& gpu) {
  return gpu.hardware.pipelineKind == kPipelineCompute &&
         hasQueryWorkaround(gpu, QueryWorkaround::StallBeforePostSyncInCompute);
}

void emitComputeStall(GpuContextState& gpu) {
  if (computeStallNeeded(gpu))
    emitPipeControl(gpu, kPipeControlComputeStall);
}

/// The post-sync pipe control alone. It ends in the relocation's call, so
/// the usual path through it saves no registers.
void writePostSync(GpuContextState& gpu, GpuResource* record, uint32_t offset, uint32_t dword1) {
  uint32_t* command = gpu.indirectState.reserveDwords(kPipeControlDwords);
  if (!command)
    return;
  command[0] = kPipeControlHeader;
  // The caller's own address-space bit is masked out, and the one computed for post-sync writes is
  // put at bit 24 instead.
  command[1] = (dword1 & ~kPipeControlAddressSpace) | (postSyncAddressSpaceBit() << 24);
  // Dwords 2 and 3 are the destination, handed to the relocation call below. Dwords 4 and 5 are
  // the immediate data, which stay zero because the depth-count and timestamp operations supply
  // their own value.
  command[2] = command[3] = command[4] = command[5] = 0;
  referenceBuffer(gpu, command + 2, record->kernelBuffer, offset, true);
}

[[gnu::noinline]] void writePostSyncAfterComputeStall(GpuContextState& gpu, GpuResource* record, uint32_t offset,
                                                      uint32_t dword1) {
  emitPipeControl(gpu, kPipeControlComputeStall);
  writePostSync(gpu, record, offset, dword1);
}

/// A pipe control whose post-sync write lands at \p offset of the record.
void emitPostSync(GpuContextState& gpu, GpuResource* record, uint32_t offset, uint32_t dword1) {
  if (computeStallNeeded(gpu)) {
    writePostSyncAfterComputeStall(gpu, record, offset, dword1);
    return;
  }
  writePostSync(gpu, record, offset, dword1);
}

// The stalls hold the timestamp back until earlier work has drained, so it marks the end of that
// work and not the moment the command is parsed.
void emitTimestampWrite(GpuContextState& gpu, GpuResource* record, uint32_t offset) {
  emitPostSync(gpu, record, offset,
               kPipeControlPixelScoreboardStall | kPostSyncTimestamp << kPostSyncShift |
                   kPipeControlCommandStreamerStall);
}

// The depth stall lets earlier depth tests finish before the count is sampled; without it samples
// still in flight could be missed. The command-streamer stall is added when the empty template
// already carries it or the platform needs it.
void emitDepthCountWrite(GpuContextState& gpu, GpuResource* record, uint32_t offset) {
  const bool templateStalls = (kPipeControlEmpty & kPipeControlCommandStreamerStall) != 0;
  const bool stall = templateStalls || hasQueryWorkaround(gpu, QueryWorkaround::CsStallOnDepthCount);
  emitPostSync(gpu, record, offset,
               kPipeControlDepthStall | kPostSyncDepthCount << kPostSyncShift |
                   (stall ? uint32_t(kPipeControlCommandStreamerStall) : 0u));
}

// Stream counters are registers, so they are stored by a register command and not by a post-sync
// write. The workaround commands come first, then the stall that lets earlier primitives reach the
// counter, and the store last.
void emitStreamCounter(GpuContextState& gpu, GpuResource* record, uint32_t offset, uint32_t reg) {
  if (hasQueryWorkaround(gpu, QueryWorkaround::SerialWriteBeforeStreamCounters))
    emitQuerySerialWrite(gpu, kPipeControlDataCacheFlush | kPipeControlCommandStreamerStall);
  if (hasQueryWorkaround(gpu, QueryWorkaround::EmptyPipeControlBeforeStreamCounters))
    emitPipeControl(gpu, kPipeControlEmpty);
  emitPipeControl(gpu, kPipeControlEmpty | kPipeControlPixelScoreboardStall | kPipeControlVertexFetchInvalidate |
                           kPipeControlCommandStreamerStall);
  draw::emitStoreRegister64ToBuffer(gpu, record, reg, offset);
}

void emitTargetCommands(GpuContextState& gpu, const QueryHwState& hw, uint32_t offset, bool isEnd) {
  GpuResource* record = hw.resultBuffer;
  // Stream 2 gives 16, so primitives written are read at 0x5210. Targets other than the two
  // primitive ones are created with stream 0.
  const uint32_t stream = uint32_t(hw.streamIndex) * kStreamRegisterStride;
  switch (hw.target) {
  case GL_TIMESTAMP:
    // A timestamp's begin only clears the record. beginQuery calls the end straight after it, and
    // resultFromRecord reads the end word alone.
    if (isEnd)
      emitTimestampWrite(gpu, record, offset);
    return;
  case GL_TIME_ELAPSED:
    emitTimestampWrite(gpu, record, offset);
    return;
  case GL_PRIMITIVES_GENERATED:
    emitStreamCounter(gpu, record, offset, kPrimitivesGeneratedRegister + stream);
    return;
  case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN:
    emitStreamCounter(gpu, record, offset, kPrimitivesWrittenRegister + stream);
    return;
  default:
    emitDepthCountWrite(gpu, record, offset);
    return;
  }
}

/// The context's batch writes the record and has not been submitted.
bool writtenByOpenBatch(const GpuContextState& gpu, const GpuResource* record) {
  if (!record || !record->kernelBuffer || !gpu.commandBuffer)
    return false;
  const ContextSlot* use = findContextSlot(*record->kernelBuffer, gpu.indirectState.hardwareContextIndex);
  if (!use)
    return false;
  const uint64_t submitted = gpu.commandBuffer->commandBuffer().lastSubmittedSerial.load();
  // Either mark above the last submitted serial shows a use still in the open batch: with 40
  // submitted, a mark of 41 means the batch must be flushed before waiting.
  return use->firstMark > submitted || use->lastBatchSerial > submitted;
}

// Commands left in an open batch never reach the GPU, so a reader that skipped this step could
// poll or wait for a record nobody is going to write.
void submitIfWritten(GpuContextState* gpu, const GpuResource* record) {
  if (gpu && writtenByOpenBatch(*gpu, record)) {
    noteGpuWork(*gpu);
    flushBatch(*gpu);
  }
}

/// A begin's look at the previous result: a complete record that no
/// unsubmitted command uses is there as it stands, with nothing to submit
/// and no poll to count; any other record is polled.
bool previousResultArrived(QueryHwState& hw, GlContext* ctx, const GpuContextState& gpu) {
  if (hw.recordComplete() && !writtenByOpenBatch(gpu, hw.resultBuffer)) {
    hw.available.store(1, std::memory_order_release);
    return true;
  }
  return hw.pollAvailable(ctx);
}

void loseContext(GlContext* ctx) {
  __atomic_store_n(&ctx->contextLost, 1, __ATOMIC_RELEASE);
  recordGlError(ctx, GL_CONTEXT_LOST);
}

/// What the query-result shader computes for each target.
struct QueryTargetResult {
  uint32_t target;
  uint32_t flags;
};
// This table is the shader's counterpart of resultFromRecord and has to agree with it: a plain
// difference for counts, 0 or 1 for the two "any samples" targets, and scaled time for the timers.
constexpr QueryTargetResult kQueryTargetResults[] = {
    {GL_TIME_ELAPSED, QueryResultFlag::TimeElapsed},
    {GL_TIMESTAMP, QueryResultFlag::Timestamp},
    {GL_SAMPLES_PASSED, QueryResultFlag::Difference},
    {GL_PRIMITIVES_GENERATED, QueryResultFlag::Difference},
    {GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, QueryResultFlag::Difference},
    {GL_ANY_SAMPLES_PASSED, QueryResultFlag::DifferenceAny},
    {GL_ANY_SAMPLES_PASSED_CONSERVATIVE, QueryResultFlag::DifferenceAny},
};

QueryClock clockOf(const GlContext* ctx) {
  const QueryManager* manager = ctx->queryManager;
  return manager && manager->clock ? manager->clock : monotonicNanoseconds;
}

} // namespace

void emitQuerySerialWrite(GpuContextState& gpu, uint32_t flushBits) {
  // The command carries the serial from before the increment. The serial advances even when no
  // dwords can be reserved below.
  const uint64_t serial = commandsOf(gpu).BatchSerial++;
  emitComputeStall(gpu);
  uint32_t* command = gpu.indirectState.reserveDwords(kPipeControlDwords);
  if (!command)
    return;
  command[0] = kPipeControlHeader;
  command[1] = (flushBits & ~kPipeControlAddressSpace) | kPostSyncImmediate << kPostSyncShift |
               postSyncAddressSpaceBit() << 24;
  command[2] = command[3] = 0;
  // The 64-bit serial is split low half first: 0x100000002 is stored as 2, then 1.
  command[4] = uint32_t(serial);
  command[5] = uint32_t(serial >> 32);
  KernelBuffer* status = gpu.indirectState.statusBuffer;
  if (!status || !referenceBuffer(gpu, command + 2, status, kStatusSerialOffset, true)) {
    // With no destination for the serial, the post-sync operation is removed, so the command still
    // flushes and stalls but writes nothing to the zero address.
    command[1] &= ~uint32_t(kPipeControlPostSyncMask);
    return;
  }
  if (hasQueryWorkaround(gpu, QueryWorkaround::RegisterLoadAfterSerialWrite))
    emitSerialReadBack(gpu);
}

void QueryHwState::init(uint32_t queryTarget, int32_t stream) {
  target = queryTarget;
  streamIndex = stream;
  // A last poll time of 0 makes the first poll's gap the whole clock value, so under the monotonic
  // clock it does not count as a busy poll.
  lastPollTime = fastPollTotal = fastPollCount = 0;
  resultWords = nullptr;
  state = kQueryNeverBegun;
  available.store(0, std::memory_order_relaxed);
  completionSequence = 0;
  resultBuffer = nullptr;
}

bool QueryHwState::recordComplete() const {
  if (!resultWords)
    return false;
  if (loadWord(resultWords, kQueryCompletionWord) != completionSequence)
    return false;
  return loadWord(resultWords, kQueryEndWord) != kQueryWordUnwritten;
}

bool QueryHwState::waitForRecord(GlContext* ctx) {
  GpuContextState* gpu = draw::gpuState(ctx);
  submitIfWritten(gpu, resultBuffer);
  if (recordComplete())
    return true;
  // The kernel layer's wait for the record's buffer is bounded: a hung GPU
  // is reset and the wait returns. A record still incomplete then will
  // never be written.
  if (gpu && resultBuffer) {
    // Locking for CPU access is what waits here: the kernel returns once the GPU has finished with
    // the buffer. The batch was submitted above so that there is something to wait for.
    resultBuffer->lock(*gpu, kMapAccessReadWrite, nullptr);
    if (resultBuffer->mappedAddress)
      resultWords = static_cast<uint64_t*>(resultBuffer->mappedAddress);
  }
  if (recordComplete())
    return true;
  loseContext(ctx);
  return false;
}

bool QueryHwState::begin(GlContext* ctx) {
  if (!knownTarget(target))
    return false;
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu)
    return false;
  if (!resultBuffer) {
    void* mapping = createLinearBufferResource(*gpu, resultBuffer, kQueryRecordBytes);
    if (!mapping) {
      // A failed mapping can still leave a buffer behind. It is given back here, so that the next
      // begin does not take it for a usable record.
      if (resultBuffer)
        resultBuffer->dispose(gpu->commandBuffer, resultBuffer);
      return false;
    }
    resultWords = static_cast<uint64_t*>(mapping);
    clearRecord(resultWords);
  }
  return emitBeginOrEnd(ctx, false);
}

// After a failed begin that still has a record this answers true, so endQuery raises no second
// error. Without a record it answers false.
bool QueryHwState::end(GlContext* ctx) {
  // A begin that emitted nothing has an end that writes nothing.
  if (state != kQueryBegun)
    return resultBuffer != nullptr;
  return emitBeginOrEnd(ctx, true);
}

bool QueryHwState::emitBeginOrEnd(GlContext* ctx, bool isEnd) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu || !resultBuffer)
    return false;
  // Room is made before the first command and before any state changes, since a flush submits
  // whatever the batch already holds.
  makeRoom(*gpu);
  // Word indexes become byte offsets: the end counter goes to byte 8, the begin counter to 0 and
  // the completion word to 16.
  uint32_t offset = kQueryEndWord * 8;
  if (isEnd) {
    state = kQueryEnded;
  } else {
    // The previous result of this object may still be on its way: the
    // record is cleared below, so it is waited for first.
    if (state == kQueryEnded && available.load(std::memory_order_acquire) == 0 &&
        !previousResultArrived(*this, ctx, *gpu)) {
      if (!settings().OGL_nullHardware && !waitForRecord(ctx))
        return false;
      available.store(1, std::memory_order_release);
    }
    if (!resultWords)
      return false;
    // Clearing has to follow the wait: a late write of the previous run would otherwise land in
    // the cleared record and mix with the new counters.
    clearRecord(resultWords);
    state = kQueryBegun;
    available.store(0, std::memory_order_relaxed);
    offset = kQueryBeginWord * 8;
  }
  emitTargetCommands(*gpu, *this, offset, isEnd);
  if (isEnd) {
    // Raised before the write is appended, so the CPU expects the new number at once. After the
    // second end it looks for 2, and the record stays incomplete until the GPU has stored exactly
    // that.
    ++completionSequence;
    draw::emitPipeControlWriteImmediate(*gpu, resultBuffer, kQueryCompletionWord * 8, completionSequence);
    noteGpuWork(*gpu);
  }
  commandsOf(*gpu).BatchSerial += 1;
  return true;
}

uint64_t QueryHwState::resultFromRecord(GlContext* ctx) const {
  if (!resultWords)
    return 0;
  const uint64_t b = loadWord(resultWords, kQueryBeginWord);
  const uint64_t e = loadWord(resultWords, kQueryEndWord);
  switch (target) {
  case GL_TIME_ELAPSED:
    // The mask corrects a counter that wrapped between begin and end: from 0xFFFFFFFF0 to 0x10 the
    // masked difference is 0x20, which is 32 ticks.
    return scaleGpuTimestamp(ctx, (e - b) & kTimestampMask);
  case GL_TIMESTAMP:
    return scaleGpuTimestamp(ctx, e);
  case GL_ANY_SAMPLES_PASSED:
  case GL_ANY_SAMPLES_PASSED_CONSERVATIVE:
    return e != b ? 1 : 0;
  default:
    // The counters run on across queries, so only their difference matters: 100 at begin and 350
    // at end give 250.
    return e - b;
  }
}

uint64_t QueryHwState::waitResult(GlContext* ctx) {
  // Without real hardware or without a record there is nothing to wait for. The query counts as
  // available, and an object that has no record yields 0.
  if (settings().OGL_nullHardware || !resultBuffer) {
    available.store(1, std::memory_order_release);
  } else if (available.load(std::memory_order_acquire) == 0) {
    if (!waitForRecord(ctx))
      return 0;
    available.store(1, std::memory_order_release);
  }
  return resultFromRecord(ctx);
}

bool QueryHwState::pollAvailable(GlContext* ctx) {
  if (settings().OGL_nullHardware || available.load(std::memory_order_acquire) == 1 || !resultBuffer) {
    available.store(1, std::memory_order_release);
    return true;
  }
  // Polling has to submit the batch too, or an application that loops on availability alone would
  // never see it change.
  submitIfWritten(draw::gpuState(ctx), resultBuffer);
  if (recordComplete()) {
    available.store(1, std::memory_order_release);
    return true;
  }
  const uint64_t now = clockOf(ctx)();
  const uint64_t gap = now - lastPollTime;
  lastPollTime = now;
  if (gap > kFastPollGapNs) {
    fastPollTotal = fastPollCount = 0;
    return false;
  }
  fastPollTotal += gap;
  // The count is tested before it is raised: three fast polls in a row see 0, 1 and 2 and return
  // at once, the fourth sees 3 and goes on to wait. Any slower poll in between starts the count
  // again.
  if (fastPollCount++ < kFastPollsBeforeWait)
    return false;
  fastPollTotal = fastPollCount = 0;
  if (!waitForRecord(ctx))
    return false;
  available.store(1, std::memory_order_release);
  return true;
}

bool QueryHwState::copyResultNoWait(GlContext* ctx, void* destination, bool narrow) const {
  uint64_t result = 0;
  if (resultBuffer) {
    if (!recordComplete())
      return false;
    result = resultFromRecord(ctx);
  }
  // A narrow copy takes the first four bytes, the low half on a little-endian CPU, without
  // clamping: 0x100000005 arrives as 5. An object without a record writes 0 and counts as ready.
  std::memcpy(destination, &result, narrow ? 4 : 8);
  return true;
}

bool QueryHwState::writeToQueryBuffer(GlContext* ctx, uint32_t offset, bool availability, bool narrow,
                                      bool isSigned) {
  GpuContextState* gpu = draw::gpuState(ctx);
  if (!gpu || !resultBuffer)
    return false;
  // Only the first dword carries the flags that tell the shader what to compute; the other three
  // are zero.
  const uint32_t payload[4] = {queryResultFlags(target, availability, narrow, isSigned), 0, 0, 0};
  QueryFlagsBlitStateCallback flags(*gpu, payload);
  return resources::writeQueryResultToBuffer(ctx, resultBuffer->kernelBuffer, offset, narrow,
                                             kBlitShaderQueryResult, &flags);
}

void QueryHwState::release(GlContext* ctx) {
  if (!resultBuffer)
    return;
  GpuContextState* gpu = draw::gpuState(ctx);
  KernelPort* port = gpu ? gpu->commandBuffer : nullptr;
  resultBuffer->unlock(port);
  resultBuffer->dispose(port, resultBuffer);
  // The mapping goes with the buffer. A null pointer makes recordComplete answer false and
  // resultFromRecord answer 0, so neither reads freed memory.
  resultWords = nullptr;
}

uint32_t queryResultFlags(uint32_t target, bool availability, bool narrow, bool isSigned) {
  namespace F = QueryResultFlag;
  // Availability is the same question for each target, so neither the target nor the sign adds a
  // flag, only the width.
  if (availability)
    return F::Status | (narrow ? F::ResultIs32Bit : 0u);
  uint32_t flags = (isSigned ? F::ResultIsSigned : 0u) | (narrow ? F::ResultIs32Bit : 0u);
  // For GL_ANY_SAMPLES_PASSED as an unsigned 32-bit value the result is DifferenceAny with
  // ResultIs32Bit. A target without a row adds no flag.
  for (const QueryTargetResult& row : kQueryTargetResults)
    if (row.target == target)
      flags |= row.flags;
  return flags;
}

uint64_t readContextGpuTimestamp(GlContext* ctx) {
  return ctx->kernelDevice ? readGpuTimestamp(*ctx->kernelDevice) : 0;
}

uint64_t scaleGpuTimestamp(GlContext* ctx, uint64_t raw) {
  const int32_t multiplier = settings().OGL_timestampMultiplier;
  // A setting of 0 is used as it stands and turns each time into 0; only a negative value selects
  // the hardware's own period.
  if (multiplier >= 0)
    return raw * uint64_t(multiplier);
  // The hardware context's 83 or 52 is the period of its timestamp tick,
  // set by platform when the context is made.
  GpuContextState* gpu = draw::gpuState(ctx);
  // With a period of 83, 1000 raw ticks become 83000 nanoseconds. Without a GPU state the result
  // is 0.
  return raw * (gpu ? uint64_t(gpu->hardware.threadDispatchValue) : 0);
}

} // namespace qa
