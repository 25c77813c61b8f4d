// Query behaviour on a context over the simulated kernel, where the test
// can reach inside: the busy-poll detector of availability polls, with the
// detector's clock in the test's hand (polls within a nanosecond of the one
// before are counted, and the fourth such poll waits for the result instead
// of answering at once; the query's batch hangs, so a poll that waits ends
// with the context lost), and the stream-output statistics switch; the
// internal blit a result written into a query buffer asks for.
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/BindingServices.h"
#include "core/context/GlContext.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawState.h"
#include "core/draw/RegisterCommands.h"
#include "core/queries/QueryManager.h"
#include "core/queries/QueryWorkarounds.h"
#include "core/resources/BufferBinding.h"
#include "core/resources/BufferObject.h"
#include "core/resources/InternalBlitRequest.h"
#include "hw/GpuResource.h"
#include "device/CommandBuffer.h"
#include "hw/KernelPort.h"
#include "core/resources/TransformFeedbackObject.h"
#include "hw/ShadowStateBlock.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qa {
namespace {

uint64_t gPollClockNow = 0;
uint64_t pollTestClock() { return gPollClockNow; }

class QueryOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(4, 4, ProfileCompatibility));
    ASSERT_NE(ctx->queryManager, nullptr);
    ctx->queryManager->clock = pollTestClock;
  }
  /// An ended query whose batch the GPU hangs on.
  GLuint hungQuery() {
    GLuint id = 0;
    glGenQueries(1, &id);
    glBeginQuery(GL_SAMPLES_PASSED, id);
    glEndQuery(GL_SAMPLES_PASSED);
    kernel().hangNextExecution();
    return id;
  }
  bool lost() const { return ctx->contextLost != 0; }
};

// Each row: the times of the polls after the first (which starts the
// count at 1000 ns), and the poll that waits (none: -1).
TEST_F(QueryOnKernel, TheFourthFastPollWaitsAndAGapResetsTheCount) {
  const struct {
    const char* what;
    std::vector<uint64_t> times;
    int waits;
  } cases[] = {
      {"four polls a nanosecond apart", {1001, 1002, 1003, 1004}, 3},
      {"polls at the same time count too", {1000, 1000, 1000, 1000}, 3},
      {"a 2 ns gap starts the count again", {1001, 1002, 1004, 1005, 1006, 1007, 1008}, 6},
      {"slow polls never wait", {1002, 1004, 1006, 1008, 1010}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(destroyCurrentContext());
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
    ctx->queryManager->clock = pollTestClock;
    const GLuint id = hungQuery();
    GLuint available = 7;
    gPollClockNow = 1000;
    glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &available);
    EXPECT_EQ(available, 0u);
    for (size_t i = 0; i < c.times.size(); ++i) {
      gPollClockNow = c.times[i];
      available = 7;
      glGetQueryObjectuiv(id, GL_QUERY_RESULT_AVAILABLE, &available);
      EXPECT_EQ(available, 0u) << "poll " << i;
      EXPECT_EQ(lost(), int(i) == c.waits) << "poll " << i;
      if (lost())
        break;
    }
  }
}

// While a query runs its object is held by its name, its slot and its
// active flag; the end gives back the slot's and the flag's, so a deleted
// name then frees the object (ASan reports what leaks). A counter query
// holds nothing once it returns.
TEST_F(QueryOnKernel, AnActiveQueryHoldsItsObjectUntilItsEnd) {
  const struct {
    const char* what;
    GLenum target;
    GLuint index;
  } cases[] = {
      {"samples passed", GL_SAMPLES_PASSED, 0},
      {"time elapsed", GL_TIME_ELAPSED, 0},
      {"primitives generated, stream 2", GL_PRIMITIVES_GENERATED, 2},
      {"primitives written, stream 1", GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint id = 0;
    glGenQueries(1, &id);
    for (int pair = 0; pair < 2; ++pair) {
      glBeginQueryIndexed(c.target, c.index, id);
      QueryObject* object = ctx->queryManager->findQuery(id);
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object->refCount.load(), 3) << "pair " << pair;
      glEndQueryIndexed(c.target, c.index);
      EXPECT_EQ(object->refCount.load(), 1) << "pair " << pair;
      EXPECT_FALSE(object->active);
    }
    glDeleteQueries(1, &id);
    EXPECT_EQ(ctx->queryManager->findQuery(id), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  GLuint counter = 0;
  glGenQueries(1, &counter);
  glQueryCounter(counter, GL_TIMESTAMP);
  const QueryObject* object = ctx->queryManager->findQuery(counter);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->refCount.load(), 1);
  EXPECT_FALSE(object->active);
  glDeleteQueries(1, &counter);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Counting queries turn the stream-output statistics on (the function
// enable, bit 31 of the stream-output state's second dword), and an end
// that leaves no counting query turns them off; elapsed time turns nothing
// on. The switch is left alone under "OGL_hwStatsAlwaysOn" and while
// transform feedback runs, which owns it then.
TEST_F(QueryOnKernel, CountingQueriesSwitchTheStreamOutputStatistics) {
  const auto statisticsOn = [this] { return (gpu().hardware.shadow->streamOutState[1] >> 31 & 1u) != 0; };
  const struct {
    const char* what;
    GLenum target;
    bool alwaysOn;
    bool feedbackActive;
    bool onWhileActive;
  } cases[] = {
      {"samples passed", GL_SAMPLES_PASSED, false, false, true},
      {"primitives generated", GL_PRIMITIVES_GENERATED, false, false, true},
      {"time elapsed", GL_TIME_ELAPSED, false, false, false},
      {"statistics always on", GL_SAMPLES_PASSED, true, false, false},
      {"transform feedback active", GL_SAMPLES_PASSED, false, true, false},
  };
  const int32_t alwaysOn = settings().OGL_hwStatsAlwaysOn;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    settings().OGL_hwStatsAlwaysOn = c.alwaysOn ? 1 : 0;
    TransformFeedbackObject* feedback = ctx->currentTransformFeedback;
    ASSERT_NE(feedback, nullptr);
    const uint32_t feedbackState = feedback->state;
    if (c.feedbackActive)
      feedback->state = kTransformFeedbackActive;
    gpu().hardware.shadow->streamOutState[1] &= ~(1u << 31);
    GLuint id = 0;
    glGenQueries(1, &id);
    glBeginQuery(c.target, id);
    EXPECT_EQ(statisticsOn(), c.onWhileActive);
    gpu().hardware.shadow->streamOutState[1] |= 1u << 31;
    glEndQuery(c.target);
    EXPECT_EQ(statisticsOn(), c.alwaysOn || c.feedbackActive) << "an end with no counting query left";
    feedback->state = feedbackState;
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }
  settings().OGL_hwStatsAlwaysOn = alwaysOn;
}


// The CPU test of conditional rendering over a GPU that writes a record
// only when someone waits for it: a GL_SAMPLES_PASSED query that counted
// \p samples, its batch submitted but not yet run.
class ConditionalRenderOnKernel : public QueryOnKernel {
protected:
  GLuint endedQuery(uint64_t samples) {
    constexpr uint32_t kDepthCount = 0x2350;
    GLuint names[2] = {};
    glGenQueries(2, names);
    const GLuint id = names[0], marker = names[1];
    kernel().setGpuRegister(kDepthCount, 100);
    kernel().setGpuRegister(kDepthCount + 4, 0);
    glBeginQuery(GL_SAMPLES_PASSED, id);
    // A counter write makes the batch GPU work, so the flush sends the
    // begin on its own.
    glQueryCounter(marker, GL_TIMESTAMP);
    glFlush();
    kernel().completeAllBatches();
    glDeleteQueries(1, &marker);
    kernel().setGpuRegister(kDepthCount, uint32_t(100 + samples));
    glEndQuery(GL_SAMPLES_PASSED);
    glFlush();
    return id;
  }
  QueryManager& manager() { return *ctx->queryManager; }
  /// The callers' protocol: state 2, then the test.
  bool cpuTest() {
    manager().conditionalRenderState = kConditionalLeftToGpu;
    return isConditionalRenderPassing(ctx);
  }
};

TEST_F(ConditionalRenderOnKernel, NoWaitModesPassUntilTheResultIsThereAndWaitModesWaitForIt) {
  const struct {
    const char* what;
    GLenum mode;
    uint64_t samples;
  } cases[] = {
      {"no wait, 0 samples", GL_QUERY_NO_WAIT, 0},
      {"no wait, 3 samples", GL_QUERY_NO_WAIT, 3},
      {"by region no wait, 0 samples", GL_QUERY_BY_REGION_NO_WAIT, 0},
      {"wait, 0 samples", GL_QUERY_WAIT, 0},
      {"wait, 1 sample", GL_QUERY_WAIT, 1},
      {"by region wait, 0 samples", GL_QUERY_BY_REGION_WAIT, 0},
  };
  kernel().setGpuProgress(sim::GpuProgress::OnWait);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool waits = c.mode == GL_QUERY_WAIT || c.mode == GL_QUERY_BY_REGION_WAIT;
    const GLuint id = endedQuery(c.samples);
    const uint32_t queryBatch = kernel().lastSeqno();
    ASSERT_LT(kernel().completedSeqno(), queryBatch);
    gPollClockNow = 1000;
    glBeginConditionalRender(id, c.mode);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(manager().conditionalRenderState, uint32_t(waits ? kConditionalRender : kConditionalLeftToGpu));
    EXPECT_EQ(draw::drawState(ctx).emit.conditionalRenderActive, 1u);
    if (!waits) {
      EXPECT_TRUE(cpuTest()) << "no result yet";
      EXPECT_EQ(manager().conditionalRenderState, uint32_t(kConditionalLeftToGpu));
      EXPECT_LT(kernel().completedSeqno(), queryBatch) << "nothing waited";
      kernel().completeAllBatches();
    }
    EXPECT_EQ(cpuTest(), c.samples != 0);
    EXPECT_GE(kernel().completedSeqno(), queryBatch);
    EXPECT_EQ(manager().conditionalRenderState, uint32_t(c.samples ? kConditionalRender : kConditionalSkip));
    EXPECT_EQ(conditionalRenderSkips(ctx), c.samples == 0);
    glEndConditionalRender();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(manager().conditionalRenderState, uint32_t(kConditionalRender));
    EXPECT_EQ(draw::drawState(ctx).emit.conditionalRenderActive, 0u);
    EXPECT_TRUE(conditionalRenderAllows(ctx)) << "nothing followed";
    glDeleteQueries(1, &id);
  }
  kernel().completeAllBatches();
  kernel().setGpuProgress(sim::GpuProgress::Immediate);
}

// A wait-mode begin writes a serial to the status buffer after the depth
// work (depth-cache flush, post-sync immediate data, command-streamer
// stall), preceded by a stall in the compute pipeline and followed by the
// serial's load into register 0x42008 where the workaround table asks;
// then the record's end and begin words go into the predicate sources.
TEST_F(ConditionalRenderOnKernel, AWaitModeBeginWritesTheSerialAndWhereAskedTheStallAndTheReadBack) {
  const struct {
    const char* what;
    bool workarounds, compute, stall, readBack;
  } cases[] = {
      {"no workaround, 3D pipeline", false, false, false, false},
      {"no workaround, compute pipeline", false, true, false, false},
      {"both workarounds, 3D pipeline", true, false, false, true},
      {"both workarounds, compute pipeline", true, true, true, true},
  };
  const WaTable* platformTable = gpu().indirectState.waTable;
  ASSERT_NE(platformTable, nullptr);
  constexpr uint32_t kPipeControl = 0x7A000000, kLoadRegisterMem = 0x14800000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const GLuint id = endedQuery(1);
    GLuint marker = 0;
    glGenQueries(1, &marker);
    WaTable wa = *platformTable;
    wa.set(kQueryWorkaroundPositions[uint32_t(QueryWorkaround::StallBeforePostSyncInCompute)], c.workarounds);
    wa.set(kQueryWorkaroundPositions[uint32_t(QueryWorkaround::RegisterLoadAfterSerialWrite)], c.workarounds);
    gpu().indirectState.waTable = &wa;
    const int32_t pipeline = gpu().hardware.pipelineKind;
    gpu().hardware.pipelineKind = c.compute ? kPipelineCompute : kPipeline3D;
    const uint64_t serial = gpu().commandBuffer->commandBuffer().BatchSerial;
    glBeginConditionalRender(id, GL_QUERY_WAIT);
    gpu().hardware.pipelineKind = pipeline;
    gpu().indirectState.waTable = platformTable;
    glEndConditionalRender();
    glQueryCounter(marker, GL_TIMESTAMP);
    glFlush();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    sim::SubmittedBatch batch;
    ASSERT_TRUE(kernel().lastSubmittedBatch(batch));
    const std::vector<test::DecodedCommand> commands = test::decodeBatch(batch.Dwords).Commands;
    size_t at = 0;
    while (at < commands.size() &&
           !(commands[at].Header.commandKey() == kPipeControl && commands[at].dword(4) == uint32_t(serial)))
      ++at;
    ASSERT_LT(at, commands.size()) << "the serial's pipe control";
    const test::DecodedCommand& write = commands[at];
    EXPECT_EQ(write.dword(1) & ~(1u << 24), 0x00104001u) << "depth-cache flush, immediate data, stall";
    const bool stalled = at > 0 && commands[at - 1].Header.commandKey() == kPipeControl &&
                         commands[at - 1].dword(1) == 0x01100000u;
    EXPECT_EQ(stalled, c.stall);
    const auto relocationAt = [&batch](const test::DecodedCommand& command) -> const sim::SubmittedRelocation* {
      for (const sim::SubmittedRelocation& r : batch.Relocations)
        if (r.Offset == uint64_t(command.At + 2) * 4)
          return &r;
      return nullptr;
    };
    const sim::SubmittedRelocation* serialTarget = relocationAt(write);
    ASSERT_NE(serialTarget, nullptr);
    EXPECT_EQ(serialTarget->Delta, 8u) << "the serial's place in the status buffer";
    EXPECT_EQ(serialTarget->WriteDomain, 2u);
    size_t next = at + 1;
    if (c.readBack) {
      ASSERT_LT(next, commands.size());
      EXPECT_EQ(commands[next].Header.commandKey(), kLoadRegisterMem);
      EXPECT_EQ(commands[next].dword(1), 0x42008u);
      const sim::SubmittedRelocation* readBack = relocationAt(commands[next]);
      ASSERT_NE(readBack, nullptr);
      EXPECT_EQ(readBack->TargetHandle, serialTarget->TargetHandle);
      EXPECT_EQ(readBack->Delta, 8u);
      EXPECT_EQ(readBack->WriteDomain, 0u);
      ++next;
    }
    ASSERT_LT(next + 2, commands.size());
    EXPECT_EQ(commands[next].dword(1), 0x2400u);
    EXPECT_EQ(commands[next + 1].dword(1), 0x2408u);
    EXPECT_EQ(commands[next + 2].dword(0), 0x060000C2u);
    const sim::SubmittedRelocation* endWord = relocationAt(commands[next]);
    const sim::SubmittedRelocation* beginWord = relocationAt(commands[next + 1]);
    ASSERT_NE(endWord, nullptr);
    ASSERT_NE(beginWord, nullptr);
    EXPECT_EQ(endWord->TargetHandle, beginWord->TargetHandle) << "both from the query's record";
    EXPECT_EQ(endWord->Delta, 8u);
    EXPECT_EQ(beginWord->Delta, 0u);
    glDeleteQueries(1, &id);
    glDeleteQueries(1, &marker);
  }
}

// A name deleted while conditional rendering follows it leaves the object
// to the end (ASan sees a use after free or a leak otherwise).
TEST_F(ConditionalRenderOnKernel, ADeletedNamesObjectLivesUntilTheEnd) {
  const GLuint id = endedQuery(0);
  glBeginConditionalRender(id, GL_QUERY_WAIT);
  QueryObject* followed = manager().conditionalRenderQuery;
  ASSERT_NE(followed, nullptr);
  glDeleteQueries(1, &id);
  EXPECT_EQ(manager().findQuery(id), nullptr);
  ASSERT_EQ(manager().conditionalRenderQuery, followed);
  EXPECT_EQ(followed->refCount.load(), 1);
  EXPECT_FALSE(cpuTest()) << "the record is still read";
  glEndConditionalRender();
  EXPECT_EQ(manager().conditionalRenderQuery, nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A context destroyed during conditional rendering frees the object too.
TEST_F(ConditionalRenderOnKernel, AContextDestroyedDuringConditionalRenderingLeaksNothing) {
  const GLuint id = endedQuery(2);
  glBeginConditionalRender(id, GL_QUERY_NO_WAIT);
  glDeleteQueries(1, &id);
  ASSERT_NE(manager().conditionalRenderQuery, nullptr);
  ASSERT_NO_FATAL_FAILURE(destroyCurrentContext());
  ASSERT_NO_FATAL_FAILURE(createCurrentContext(4, 4, ProfileCompatibility));
}

/// What the query-buffer write asked of the engine, and whether the engine
/// takes it.
struct QueryBufferBlitCall {
  uint32_t shaderId = 0;
  KernelBuffer* from = nullptr;
  KernelBuffer* to = nullptr;
  uint32_t fromFormat = 0, fromWidth = 0, toFormat = 0, toWidth = 0;
  uint64_t toOffset = 0;
  bool callback = false;
  BlitVertex corner{};
};
std::vector<QueryBufferBlitCall> gQueryBufferBlits;
bool gQueryBufferEngineDraws = true;

bool recordQueryBufferBlit(GlContext*, const BlitEngineCall& call) {
  QueryBufferBlitCall seen;
  seen.shaderId = call.shaderId;
  seen.from = call.srcBuffer;
  seen.to = call.dstBuffer;
  seen.fromFormat = call.srcState->get(SurfaceField::SurfaceFormat);
  seen.fromWidth = call.srcState->get(SurfaceField::WidthMinusOne) + 1;
  seen.toFormat = call.dstState->get(SurfaceField::SurfaceFormat);
  seen.toWidth = call.dstState->get(SurfaceField::WidthMinusOne) + 1;
  seen.toOffset = uint64_t(call.dstState->dwords[9]) << 32 | call.dstState->dwords[8];
  seen.callback = call.stateCallback != nullptr;
  seen.corner = call.vertices->vertices[0];
  gQueryBufferBlits.push_back(seen);
  return gQueryBufferEngineDraws;
}

// The write reads the query's record (three texels of two 32-bit channels)
// and writes one element of one or two channels at the offset, one pixel
// with normalised source coordinates, with the flags as constants; when the
// engine refuses the blit, GL_OUT_OF_MEMORY.
// A begin on an object whose previous result is complete submits nothing,
// unless the open batch still uses the record: that batch goes first, so
// its command meets the record before the begin clears it.
TEST_F(QueryOnKernel, AWarmBeginSubmitsOnlyABatchThatUsesTheRecord) {
  const struct {
    const char* what;
    bool batchUsesRecord;
    unsigned submissions;
  } cases[] = {
      {"nothing in the open batch uses the record", false, 0},
      {"the open batch stores into the record", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint id = 0;
    glGenQueries(1, &id);
    glBeginQuery(GL_SAMPLES_PASSED, id);
    glEndQuery(GL_SAMPLES_PASSED);
    glFinish();
    const GpuResource* record = ctx->queryManager->findQuery(id)->hw.resultBuffer;
    ASSERT_NE(record, nullptr);
    if (c.batchUsesRecord)
      draw::emitStoreRegisterToBuffer(gpu(), record->kernelBuffer, 0x2358, 0);
    const unsigned before = kernel().executionCount();
    glBeginQuery(GL_SAMPLES_PASSED, id);
    EXPECT_EQ(kernel().executionCount() - before, c.submissions);
    glEndQuery(GL_SAMPLES_PASSED);
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glFinish();
    glDeleteQueries(1, &id);
  }
}

// In the compute pipeline, where the workaround table asks, each post-sync
// write of a pair (the begin's and the end's depth counts, the completion
// word) follows a compute-pipeline stall; in no other case does one.
TEST_F(QueryOnKernel, PostSyncWritesFollowAComputeStallWhereAsked) {
  const struct {
    const char* what;
    bool workaround, compute;
  } cases[] = {
      {"no workaround, 3D pipeline", false, false},
      {"no workaround, compute pipeline", false, true},
      {"workaround, 3D pipeline", true, false},
      {"workaround, compute pipeline", true, true},
  };
  const WaTable* platformTable = gpu().indirectState.waTable;
  ASSERT_NE(platformTable, nullptr);
  constexpr uint32_t kPipeControl = 0x7A000000, kComputeStall = 0x01100000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GLuint id = 0;
    glGenQueries(1, &id);
    glFlush();
    WaTable wa = *platformTable;
    wa.set(kQueryWorkaroundPositions[uint32_t(QueryWorkaround::StallBeforePostSyncInCompute)], c.workaround);
    gpu().indirectState.waTable = &wa;
    const int32_t pipeline = gpu().hardware.pipelineKind;
    gpu().hardware.pipelineKind = c.compute ? kPipelineCompute : kPipeline3D;
    glBeginQuery(GL_SAMPLES_PASSED, id);
    glEndQuery(GL_SAMPLES_PASSED);
    gpu().hardware.pipelineKind = pipeline;
    gpu().indirectState.waTable = platformTable;
    glFlush();
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    sim::SubmittedBatch batch;
    ASSERT_TRUE(kernel().lastSubmittedBatch(batch));
    const std::vector<test::DecodedCommand> commands = test::decodeBatch(batch.Dwords).Commands;
    // Every post-sync pipe control of the batch: its operation, where its
    // relocation points, and whether a compute stall comes just before it.
    struct PostSync {
      uint32_t operation, handle, delta;
      bool stalled;
    };
    std::vector<PostSync> writes;
    for (size_t at = 0; at < commands.size(); ++at) {
      const test::DecodedCommand& command = commands[at];
      const uint32_t operation = (command.dword(1) >> 14) & 3;
      if (command.Header.commandKey() != kPipeControl || !operation)
        continue;
      const bool stalled = at > 0 && commands[at - 1].Header.commandKey() == kPipeControl &&
                           commands[at - 1].dword(1) == kComputeStall;
      for (const sim::SubmittedRelocation& r : batch.Relocations)
        if (r.Offset == uint64_t(command.At + 2) * 4)
          writes.push_back({operation, r.TargetHandle, r.Delta, stalled});
    }
    // The record is what the begin's depth count (operation 2, byte 0)
    // writes; its three writes follow in order.
    size_t begin = 0;
    while (begin < writes.size() && !(writes[begin].operation == 2 && writes[begin].delta == 0))
      ++begin;
    ASSERT_LT(begin, writes.size()) << "the begin's depth count";
    const uint32_t record = writes[begin].handle;
    std::vector<PostSync> recordWrites;
    for (size_t i = begin; i < writes.size(); ++i)
      if (writes[i].handle == record)
        recordWrites.push_back(writes[i]);
    const struct {
      uint32_t operation, delta;
    } expected[] = {{2, 0}, {2, 8}, {1, 16}};
    ASSERT_EQ(recordWrites.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(recordWrites[i].operation, expected[i].operation) << "write " << i;
      EXPECT_EQ(recordWrites[i].delta, expected[i].delta) << "write " << i;
      EXPECT_EQ(recordWrites[i].stalled, c.workaround && c.compute) << "write " << i;
    }
    glDeleteQueries(1, &id);
  }
}

TEST_F(QueryOnKernel, AQueryBufferWriteIsOneBlitFromTheRecord) {
  GLuint id = 0, buffer = 0;
  glGenQueries(1, &id);
  glBeginQuery(GL_SAMPLES_PASSED, id);
  glEndQuery(GL_SAMPLES_PASSED);
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_QUERY_BUFFER, buffer);
  glBufferData(GL_QUERY_BUFFER, 32, nullptr, GL_STATIC_DRAW);
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  KernelBuffer* store = boundBuffer(ctx, kQueryBufferTargetIndex)->store.resource();
  ASSERT_NE(store, nullptr);
  GpuResource* record = ctx->queryManager->findQuery(id)->hw.resultBuffer;
  ASSERT_NE(record, nullptr);
  setInternalBlitEngine(recordQueryBufferBlit);
  const struct {
    bool narrow;
    uint32_t offset;
    bool engineDraws;
    GLenum error;
  } cases[] = {{true, 4, true, GL_NO_ERROR}, {false, 16, true, GL_NO_ERROR}, {true, 0, false, GL_OUT_OF_MEMORY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    gQueryBufferBlits.clear();
    gQueryBufferEngineDraws = c.engineDraws;
    void* at = reinterpret_cast<void*>(uintptr_t(c.offset));
    if (c.narrow)
      glGetQueryObjectuiv(id, GL_QUERY_RESULT, static_cast<GLuint*>(at));
    else
      glGetQueryObjectui64v(id, GL_QUERY_RESULT, static_cast<GLuint64*>(at));
    EXPECT_EQ(glGetError(), c.error);
    ASSERT_EQ(gQueryBufferBlits.size(), 1u);
    const QueryBufferBlitCall& b = gQueryBufferBlits[0];
    EXPECT_EQ(b.shaderId, 91u);
    EXPECT_EQ(b.from, record->kernelBuffer);
    EXPECT_EQ(b.to, store);
    EXPECT_EQ(b.fromFormat, 0x087u);
    EXPECT_EQ(b.fromWidth, 3u);
    EXPECT_EQ(b.toFormat, c.narrow ? 0x0D7u : 0x087u);
    EXPECT_EQ(b.toWidth, 1u);
    EXPECT_EQ(b.toOffset, c.offset + boundBuffer(ctx, kQueryBufferTargetIndex)->store.uploader->offset);
    EXPECT_TRUE(b.callback);
    EXPECT_FLOAT_EQ(b.corner.posX, 1.0f);
    EXPECT_FLOAT_EQ(b.corner.srcX, 1.0f);
    EXPECT_FLOAT_EQ(b.corner.srcW, 0.0f);
  }
  gQueryBufferEngineDraws = true;
  setInternalBlitEngine(nullptr);
}

} // namespace
} // namespace qa
