// The hardware half of a context on a kernel port that keeps every batch:
// the first batch of an attach, flushes by reason, batch restarts, heap
// rewinds and the allocation failures that become GL_OUT_OF_MEMORY.
#include "hw/GpuContextState.h"

#include "FakeSystemKernelBackEnd.h"
#include "HardwareHalfFixture.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/Settings.h"
#include "hw/BatchSerialTable.h"
#include "hw/BatchSizes.h"
#include "hw/BindingTables.h"
#include "hw/CommandTemplates.h"
#include "hw/HardwareContextInit.h"
#include "hw/PipelineShape.h"
#include "hw/ShadowStateBlock.h"
#include "hw/ShaderPlatformHolder.h"
#include "hw/SystemKernel.h"
#include "hw/Workarounds.h"
#include "device/MetricsPlatform.h"
#include "memory/CachePolicy.h"

#include <gtest/gtest.h>
#include <cctype>
#include <cstring>
#include <string>

#include <atomic>
#include <thread>
#include <vector>

namespace qa {
namespace {

// First dwords of the commands that the tests look for. They are compared whole, so a change in
// any bit of a header fails the sequence checks.
constexpr uint32_t kPipeControl = 0x7A000004;
constexpr uint32_t kSerialStore = 0x15A00002;
constexpr uint32_t kPipelineSelect3D = 0x69041310;
constexpr uint32_t kStatusStore = 0x10200003;
constexpr uint32_t kLoadRegister = 0x11000001;
constexpr uint32_t kWork[2] = {0x784A0000, 0x12345678};  // a two-dword command

// The context object lives beside the hardware state, and flushes reach it through
// FlushBindings::context. Tests read errorCode and flags from it after a flush.
class HardwareContextTest : public HardwareHalfFixture {
protected:
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    ctx = allocateGlContext();
    ASSERT_NE(ctx, nullptr);
    gpu.reports = contextReportSink();
  }

  // The base class tears down first, so ctx is still valid during that step and is freed last.
  void TearDown() override {
    HardwareHalfFixture::TearDown();
    freeGlContext(ctx);
  }

  // The last argument selects OpenGL ES, so false attaches a desktop context. Tests wrap the call
  // in ASSERT_TRUE, as the rest of their steps need an attached state.
  bool attached() { return attachHardwareContext(gpu, &port, hardware, false); }

  // Records one command and then notes that the batch holds work. A flush without such work
  // submits nothing. The ASSERT inside leaves this helper but not the calling test.
  void work() {
    ASSERT_TRUE(emitCommand(gpu, ctx, kWork, sizeof(kWork)));
    noteGpuWork(gpu);
  }

  // Bindings with no drawable, framebuffer or window-system hooks, for tests that care about the
  // batch alone.
  FlushBindings contextOnly() {
    FlushBindings b{};
    b.context = ctx;
    return b;
  }

  GlContext* ctx = nullptr;
};

// Drops the operands so that a whole batch can be compared as a list of command kinds in order.
std::vector<uint32_t> headersOf(const std::vector<DecodedCommand>& commands) {
  std::vector<uint32_t> headers;
  for (const DecodedCommand& c : commands)
    headers.push_back(c.header);
  return headers;
}

// The index counts dwords, so index 2 reads bytes 8 to 11. The range is not checked; the batch
// must hold at least 4 * (index + 1) bytes. Copying avoids an unaligned or wrongly typed read.
uint32_t dwordAt(const std::vector<uint8_t>& batch, size_t index) {
  uint32_t v;
  std::memcpy(&v, batch.data() + 4 * index, 4);
  return v;
}

/// The headers of the start-of-batch program without workarounds.
const std::vector<uint32_t> kStartProgram = {
    kPipelineSelect3D, 0x790A0001, kPipeControl, kLoadRegister, kPipeControl, kPipeControl, kLoadRegister,
    kPipeControl, kPipeControl, kLoadRegister, kLoadRegister, 0x680B0001, kPipeControl, kLoadRegister,
    kLoadRegister};

// Joins the parts in the order given, so a test can write out what surrounds kStartProgram without
// repeating the program.
std::vector<uint32_t> concatenated(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> all;
  for (const std::vector<uint32_t>& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Attaching submits one batch by itself and leaves a second one open. Later tests therefore find
// their own work at index 1 of port.submitted, not 0.
TEST_F(HardwareContextTest, EmptyAttachSubmitsTheFirstBatch) {
  ASSERT_TRUE(attached());
  ASSERT_EQ(port.submitted.size(), 1u);
  const std::vector<uint8_t>& first = port.submitted[0];
  // The size sits from bit 10 upwards, so shifting by 10 gives whole KiB.
  EXPECT_EQ(dwordAt(first, 1) >> 10, 1u) << "one KiB of surface states: the null surface";
  const std::vector<DecodedCommand> commands = batchCommands(first);
  // The preemption registers, the start program, the base address, the
  // sample pattern and push-constant row, drawing rectangle and chroma key,
  // the batch count, then the closing flush and invalidate.
  EXPECT_EQ(headersOf(commands),
            concatenated({{kLoadRegister, kLoadRegister},
                          kStartProgram,
                          {0x61010011, 0x791C0007, 0x79120000, 0x79130000, 0x79140000, 0x79150000, 0x79160000,
                           0x79000002, 0x784C0000, kStatusStore, kPipeControl, kPipeControl}}));
  // Guards the index below: size() - 2 would wrap around for a list of fewer than two commands.
  ASSERT_GE(commands.size(), 2u);
  const DecodedCommand& closing = commands[commands.size() - 2];
  EXPECT_EQ(closing.dwords, (std::vector<uint32_t>{kPipeControl, 0x00105021, 0, 0, 2, 0})) << "the third serial";
  EXPECT_EQ(commands.back().dwords, (std::vector<uint32_t>{kPipeControl, 0x01000C1C, 0, 0, 0, 0}));
  // Every serial write, the count store and the two heap bases are relocated.
  EXPECT_EQ(port.submittedRelocations[0].size(), 6u);

  const CommandBuffer& cb = port.view;
  // Serials written start at 0, so the closing flush that stores 2 ends a batch of three. The open
  // batch has already taken 3 and 4, which leaves 5 as the next one.
  EXPECT_EQ(cb.lastSubmittedSerial.load(), 3u);
  EXPECT_EQ(cb.BatchSerial, 5u) << "the next batch's program took two more";
  EXPECT_EQ(cb.batchSize, 106496u);
  // One request for the submitted batch and one for the batch opened after it.
  EXPECT_EQ(port.surfaceRequests, (std::vector<uint32_t>{40960, 40960}));
  // One entry per buffer created, in creation order. These six are the live buffers that the
  // teardown tests count.
  EXPECT_EQ(port.usages, (std::vector<uint32_t>{6, 34, 26, 32, 60, 60}));
  EXPECT_EQ(port.roles[0], PersistentBufferRole::Status);
  EXPECT_FALSE(gpu.indirectState.gpuWorkStarted);
  EXPECT_EQ(gpu.indirectState.submittedBatches, 1u);
  EXPECT_NE(gpu.indirectState.shaderPlatform, nullptr);

  // The next batch is open with the mode registers, its batch count, the
  // start program and the base address.
  const BatchSegment& segment = gpu.indirectState.segment;
  // The open segment is copied as it stands, up to len. It has no closing flush yet, so the
  // expected list ends with the base address. The count store comes before the start program here,
  // whereas in the first batch it comes near the end.
  std::vector<uint8_t> open(segment.buf, segment.buf + segment.len);
  EXPECT_EQ(headersOf(batchCommands(open)),
            concatenated({{kLoadRegister, kLoadRegister, kStatusStore}, kStartProgram, {0x61010011}}));
  EXPECT_EQ(segment.capacity, 65536u);
}

// A failed relocation costs the batch its memory writes but not its submission: commands that
// would store to an unresolved address lose the store, and the batch still goes out.
TEST_F(HardwareContextTest, StoresTheKernelCannotRelocateBecomeNoOps) {
  port.failRelocations = true;
  ASSERT_TRUE(attached());
  ASSERT_EQ(port.submitted.size(), 1u);
  const std::vector<DecodedCommand> commands = batchCommands(port.submitted[0]);
  for (const DecodedCommand& c : commands) {
    EXPECT_NE(c.header, kStatusStore) << "the count store became no-ops";
    if (c.header == kPipeControl) {
      // Bits 15:14 select the write. The usual closing flush has 0x00105021, which gives 1 here;
      // with relocations refused the field must be 0.
      EXPECT_EQ((c.dwords[1] >> 14) & 3, 0u) << "no post-sync write";
      EXPECT_EQ(c.dwords[2] | c.dwords[3], 0u) << "no address";
    }
  }
  // The serials are still handed out although none of them is stored by the GPU.
  EXPECT_EQ(port.view.lastSubmittedSerial.load(), 3u) << "the batch still counts its serials";
}

// Checks the packed fields of the single-sample null surface and of the four multisample ones.
// Dwords not set specially must still match the sampling template.
TEST_F(HardwareContextTest, NullSurfacesDescribeTheirBuffers) {
  ASSERT_TRUE(attached());
  const IndirectStateManager& ism = gpu.indirectState;
  const uint32_t* sampling = commandTemplate(TemplateId::SurfaceStateSampling);
  // The fake's 16-byte buffer: pitch 64, array pitch 64, linear, 1 sample.
  const uint32_t* n = ism.nullSurfaceState;
  EXPECT_EQ((n[0] >> 18) & 0x3FF, 0x0D7u);
  EXPECT_EQ(n[0] >> 29, 1u);
  EXPECT_EQ((n[0] >> 12) & 3, 0u);
  EXPECT_EQ(n[1] & 0x7FFF, 16u);
  // Bits 30:24 are compared with the template rather than a constant, since the cache control is
  // filled in at run time from the cache policy.
  EXPECT_EQ(n[1] & 0x7F000000, sampling[1] & 0x7F000000) << "carries the cache control";
  EXPECT_EQ(n[2], 15u);
  // The pitch is stored less one, so 64 becomes 63.
  EXPECT_EQ(n[3], 63u);
  EXPECT_EQ((n[4] >> 3) & 7, 0u);
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t* m = ism.msaaNullSurfaces[i];
    EXPECT_EQ((m[0] >> 12) & 3, 3u);
    EXPECT_EQ(m[0] >> 29, 1u);
    EXPECT_EQ(m[4] & 7, 2u);
    // The field holds the base-two logarithm of the sample count: entry 0 stores 1 for 2 samples
    // and entry 3 stores 4 for 16.
    EXPECT_EQ((m[4] >> 3) & 7, i + 1) << "2, 4, 8, 16 samples";
    for (uint32_t d : {2u, 3u, 5u, 6u, 7u})
      EXPECT_EQ(m[d], sampling[d]);
  }
}

// One attached context runs through all rows in turn, so each row also checks that the flush
// before it left a usable open batch.
TEST_F(HardwareContextTest, FlushByReason) {
  // The binding matters as much as the reason. An internal flush asks for no revalidation without
  // a binding, but does with a framebuffer that has no record. A record holding 0 suppresses it
  // even for glFlush and glFinish.
  enum Binding { None, WindowRecord0, WindowRecord1, FramebufferNoRecord };
  struct Case {
    uint32_t reason;
    bool work;
    Binding binding;
    bool revalidate;
  } cases[] = {
      {kFlushGlFlush, false, None, true},
      {kFlushInternal, false, None, false},
      {kFlushInternal, true, None, false},
      {kFlushGlFlush, true, None, true},
      {kFlushGlFinish, true, WindowRecord0, false},
      {kFlushGlFlush, false, WindowRecord0, false},
      {0x28, true, WindowRecord1, true},
      {kFlushInternal, true, FramebufferNoRecord, true},
      {kFlushReuseBeforeComplete, false, None, true},
      {kFlushFinishPerPrimitive, true, None, true},
  };
  ASSERT_TRUE(attached());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reason " << c.reason << " work " << c.work << " binding " << c.binding);
    if (c.work)
      work();
    // The bindings hold the address of one of these bytes, so both must stay alive until the flush
    // returns.
    const uint8_t record0 = 0, record1 = 1;
    FlushBindings b = contextOnly();
    b.drawDrawableBound = c.binding != None;
    b.drawFramebufferBound = c.binding != None;
    b.drawableBufferRecord = c.binding == WindowRecord0 ? &record0 : c.binding == WindowRecord1 ? &record1 : nullptr;
    // Cleared per row, so that a revalidate bit seen afterwards can come only from this flush.
    ctx->flags = 0;
    // A nonzero value planted before each flush shows that the state is cleared even when nothing
    // is submitted.
    port.view.perfmonState = 7;
    const size_t before = port.submitted.size();
    const uint64_t callsBefore = port.kernelCalls();
    submitContextBatch(gpu, b, c.reason);

    EXPECT_EQ((ctx->flags & kContextFlagRevalidateDrawable) != 0, c.revalidate);
    EXPECT_EQ(port.view.perfmonState, 0u);
    EXPECT_FALSE(gpu.indirectState.gpuWorkStarted);
    EXPECT_EQ(ctx->errorCode, 0u);
    // Rows without work have no new batch to decode, so they stop after checking that neither the
    // submission count nor the count of kernel calls moved.
    if (!c.work) {
      EXPECT_EQ(port.submitted.size(), before);
      EXPECT_EQ(port.kernelCalls(), callsBefore) << "an empty flush touches no kernel buffer";
      continue;
    }
    // Asserted before decoding, because back() would otherwise return an older batch and the
    // checks below would describe the wrong one.
    ASSERT_EQ(port.submitted.size(), before + 1);
    // Base state, the work, the closing flush and invalidate.
    const std::vector<DecodedCommand> commands = batchCommands(port.submitted.back());
    ASSERT_EQ(headersOf(commands), concatenated({{kLoadRegister, kLoadRegister, kStatusStore},
                                                 kStartProgram,
                                                 {0x61010011, kWork[0], kPipeControl, kPipeControl}}));
    // The work is third from the end because the closing flush and the invalidate follow it.
    EXPECT_EQ(commands[commands.size() - 3].dwords, (std::vector<uint32_t>(kWork, kWork + 2)));
    const DecodedCommand& closing = commands[commands.size() - 2];
    EXPECT_EQ(closing.dwords[1], 0x00105021u);
    // lastSubmittedSerial counts serials and the closing flush stores the last one, so they differ
    // by one: a stored 2 goes with a count of 3.
    EXPECT_EQ(uint64_t(closing.dwords[4]) + 1, port.view.lastSubmittedSerial.load())
        << "the closing flush writes the batch's last serial";
  }
}

// The hooks are plain function pointers, so the static functions find the test's recorder through
// current. It must be set before the first flush, because each hook dereferences it without a
// check.
struct WindowSystemSpy {
  static WindowSystemSpy* current;
  bool needsResolve = true;
  std::vector<uint32_t> resolveModes;
  std::vector<uint32_t> askedReasons;
  int unmaps = 0;

  // Notes the reason before answering, so a test can tell both that the question was asked and for
  // which flush.
  static bool needs(void*, uint32_t reason) {
    current->askedReasons.push_back(reason);
    return current->needsResolve;
  }
  static void resolve(void*, uint32_t mode) { current->resolveModes.push_back(mode); }
  static void unmap(void*) { ++current->unmaps; }
};
WindowSystemSpy* WindowSystemSpy::current;

// The same bindings are used for an empty flush, a flush with work, and a flush for an application
// framebuffer, so the differences come from the work, the reason and the framebuffer name.
TEST_F(HardwareContextTest, FlushWithWorkMarksTheFrontBufferAndResolves) {
  ASSERT_TRUE(attached());
  WindowSystemSpy spy;
  WindowSystemSpy::current = &spy;
  bool frontPending = false;
  FlushBindings b = contextOnly();
  b.drawDrawableBound = b.drawFramebufferBound = true;
  b.frontBufferDrawn = true;
  // The flush reports through this address, so frontPending has to outlive the bindings.
  b.frontBufferPending = &frontPending;
  b.needsResolveOnFlush = WindowSystemSpy::needs;
  b.resolveFramebufferForRead = WindowSystemSpy::resolve;
  b.unmapVertexBuffersForSubmit = WindowSystemSpy::unmap;

  submitContextBatch(gpu, b, kFlushGlFlush);  // nothing recorded: no window-system work
  EXPECT_FALSE(frontPending);
  EXPECT_TRUE(spy.resolveModes.empty());
  EXPECT_EQ(spy.unmaps, 0);

  work();
  submitContextBatch(gpu, b, 0x28);
  EXPECT_TRUE(frontPending);
  EXPECT_EQ(spy.askedReasons, (std::vector<uint32_t>{0x28}));
  // For this reason the framebuffer is resolved once, with mode 0x4000. The vertex buffers are
  // unmapped once as well.
  EXPECT_EQ(spy.resolveModes, (std::vector<uint32_t>{0x4000}));
  EXPECT_EQ(spy.unmaps, 1);

  settings().OGL_enableNonSharedMSAADefaultFbo = 1;
  work();
  b.drawFramebufferName = 5;  // an application framebuffer: no front buffer
  // Reset so that the next check sees this flush and not the true left by the one before.
  // frontBufferDrawn stays set, which leaves the framebuffer name as what stops the mark.
  frontPending = false;
  submitContextBatch(gpu, b, kFlushGlFinish);
  EXPECT_FALSE(frontPending);
  // The list keeps the earlier entry, so the second flush added exactly one resolve, with mode 9.
  EXPECT_EQ(spy.resolveModes, (std::vector<uint32_t>{0x4000, 9}));
}

// Discarding is a setting here, not a failure: each batch is built, dropped and followed by a new
// open one, and no GL error results.
TEST_F(HardwareContextTest, DisabledSubmissionDiscardsEveryBatchWithoutError) {
  settings().OGL_disableKMD = 1;
  ASSERT_TRUE(attached());
  work();
  submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
  EXPECT_TRUE(port.submitted.empty());
  // One batch from the attach and one from the flush.
  EXPECT_EQ(port.discarded, 2u);
  EXPECT_EQ(port.bufferHookCalls, 2u) << "every discarded batch reaches the buffer hook";
  EXPECT_EQ(ctx->errorCode, 0u);
  EXPECT_TRUE(gpu.indirectState.batchOpen());
}

// A flush submits the old batch first and then opens the next. Failing the second step must not
// lose the first, and the context has to recover by itself once memory returns.
TEST_F(HardwareContextTest, NoBatchBecomesOutOfMemoryAndNothingIsDroppedSilently) {
  ASSERT_TRUE(attached());
  work();
  // Far more refusals than one flush can use up: from 40960 down to 8192 in steps of 4096 there
  // are nine requests.
  port.failSurfaceStates = 1000;
  submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
  // The attach's batch and the recorded work.
  EXPECT_EQ(port.submitted.size(), 2u) << "the recorded work still reaches the kernel";
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  EXPECT_FALSE(gpu.indirectState.batchOpen());

  ctx->errorCode = 0;
  // With no batch open, emitCommand has to open one before it can record anything. That fails too,
  // so it returns false and raises the error again after the reset above.
  EXPECT_FALSE(emitCommand(gpu, ctx, kWork, sizeof(kWork)));
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY));

  // Once memory is back the next command opens a batch and is submitted.
  ctx->errorCode = 0;
  port.failSurfaceStates = 0;
  work();
  EXPECT_EQ(ctx->errorCode, 0u);
  submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
  ASSERT_EQ(port.submitted.size(), 3u);
  const std::vector<DecodedCommand> commands = batchCommands(port.submitted.back());
  const std::vector<uint32_t> headers = headersOf(commands);
  const std::vector<uint32_t> start = concatenated({{kLoadRegister, kLoadRegister, kStatusStore}, kStartProgram,
                                                    {0x61010011, kWork[0]}});
  // Guards the range built from begin() + start.size() below.
  ASSERT_GE(headers.size(), start.size());
  EXPECT_EQ(std::vector<uint32_t>(headers.begin(), headers.begin() + start.size()), start)
      << "the new batch's base state, then the work";
  // The last entry of start is the work's header, so its index in the batch is start.size() - 1.
  // The whole command is compared here, operand included.
  EXPECT_EQ(commands[start.size() - 1].dwords, (std::vector<uint32_t>(kWork, kWork + 2)));
  EXPECT_EQ(ctx->errorCode, 0u);
}

// A refused surface-state request is repeated 4096 bytes smaller until one succeeds or 8192 is
// refused too. Eight refusals take 40960 down to 8192, and the ninth request gets it.
TEST_F(HardwareContextTest, SurfaceStateRequestShrinksByPagesToTheFloor) {
  ASSERT_TRUE(attached());
  work();
  port.failSurfaceStates = 8;  // 40960 down to 8192 is eight requests
  // Drops the two requests made during the attach, so the list holds just those of this flush.
  port.surfaceRequests.clear();
  submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
  EXPECT_EQ(port.surfaceRequests, (std::vector<uint32_t>{40960, 36864, 32768, 28672, 24576, 20480, 16384, 12288, 8192}));
  EXPECT_TRUE(gpu.indirectState.batchOpen());
  EXPECT_EQ(gpu.indirectState.surfaceState.capacity, 8192u);
  // Settling for a smaller block is not an error as long as some size was granted.
  EXPECT_EQ(ctx->errorCode, 0u);
}

// Emits slightly more than one batch can hold, so the recorder has to submit and restart in the
// middle of the stream.
TEST_F(HardwareContextTest, FullBatchRestartsAndKeepsEveryCommandInOrder) {
  ASSERT_TRUE(attached());
  // 65536 / 8 + 100 is 8292 commands, or 66336 bytes. That passes one 65536-byte batch but fits
  // easily in two.
  const uint32_t count = 65536 / sizeof(kWork) + 100;
  for (uint32_t i = 0; i < count; ++i) {
    // The second dword carries the command's number, which makes a lost, repeated or swapped
    // command visible.
    const uint32_t command[2] = {0x784A0000, i};
    ASSERT_TRUE(emitCommand(gpu, ctx, command, sizeof(command)));
    noteGpuWork(gpu);
  }
  submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
  // The attach's batch, the full one submitted by the restart, and the remainder sent by the
  // flush.
  ASSERT_EQ(port.submitted.size(), 3u);
  uint32_t next = 0;
  // Starts at 1 to skip the attach's batch, which holds none of the numbered commands.
  for (size_t b = 1; b < 3; ++b) {
    const std::vector<DecodedCommand> commands = batchCommands(port.submitted[b]);
    EXPECT_LE(port.submitted[b].size(), 65536u);
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2].dwords[1], 0x00105021u) << "every batch is closed";
    EXPECT_EQ(commands.back().dwords[1], 0x01000C1Cu);
    for (const DecodedCommand& c : commands) {
      if (c.header == 0x784A0000) {
        // The counter runs on across both batches, so the restart must continue exactly where the
        // first batch stopped.
        EXPECT_EQ(c.dwords[1], next++);
      }
    }
  }
  // The comparisons above cannot notice commands missing from the end; this total does.
  EXPECT_EQ(next, count);
  EXPECT_EQ(ctx->errorCode, 0u);
}

// Heaps are rewound as part of a flush, once use has passed a limit. The limits are checked first
// because the values planted below sit just beyond them.
TEST_F(HardwareContextTest, HeapsRewindPastTheirLimitAndAFailedRemapIsReported) {
  ASSERT_TRUE(attached());
  IndirectStateManager& ism = gpu.indirectState;
  EXPECT_EQ(ism.dynamicState.limit, 419430u);
  EXPECT_EQ(ism.bindingTable.limit, 104857u);
  EXPECT_EQ(ism.gatherTable.limit, 419430u);
  EXPECT_EQ(ism.internalVertexLimit, 183500u);

  // One past the limit of 419430, which is enough to force a rewind.
  ism.dynamicState.used = 419431;
  ism.bindingTable.used = 5000;
  work();
  port.mapFlags.clear();
  submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
  // One map call covers this rewind. The binding table also starts again, although its 5000 is far
  // below its own limit of 104857.
  EXPECT_EQ(port.mapFlags, (std::vector<uint32_t>{kMapDiscard}));
  // A rewound heap starts at 32, not 0.
  EXPECT_EQ(ism.dynamicState.used, 32u);
  EXPECT_EQ(ism.bindingTable.used, 32u);

  // Under the limit nothing is remapped, even on a flush without work.
  ism.dynamicState.used = 1000;
  port.mapFlags.clear();
  submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
  EXPECT_TRUE(port.mapFlags.empty());

  // The flag forces a rewind on its own: used is well below the limit at this point.
  ism.dynamicState.nearlyFull = true;
  ism.internalVertexUsed = 183501;
  // Makes the very next map call fail, counted from the calls made so far.
  port.failMapAt = port.mapCalls + 1;
  work();
  submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  EXPECT_EQ(ism.dynamicState.mapping, nullptr);
  // The internal vertex buffer rewinds from 183501, one past its limit, even though the heap's
  // remap failed in the same flush.
  EXPECT_EQ(ism.internalVertexUsed, 0u);

  // The lost mapping is retried at the next rewind.
  ctx->errorCode = 0;
  work();
  submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
  EXPECT_NE(ism.dynamicState.mapping, nullptr);
  EXPECT_EQ(ctx->errorCode, 0u);
}

// Fails each of the attach's six buffer creations in turn. Whatever was created before the failure
// must be released by the normal teardown, so callers need no separate clean-up path.
TEST_F(HardwareContextTest, FailedAttachReleasesWhatExists) {
  for (uint64_t failAt = 1; failAt <= 6; ++failAt) {
    SCOPED_TRACE(failAt);
    FakeKernelPort failing;
    failing.failCreateAt = failAt;
    GpuContextState state;
    initGpuContextState(state);
    // An EXPECT, so that the teardown below still runs if the attach wrongly succeeds.
    EXPECT_FALSE(attachHardwareContext(state, &failing, hardware, false));
    EXPECT_TRUE(destroyHardwareContext(state));
    EXPECT_EQ(failing.liveBuffers, 0);
  }
  // Here all buffers can be created and the failure comes later, when no surface states can be had
  // for the first batch.
  FakeKernelPort noSurfaces;
  noSurfaces.failSurfaceStates = 1000;
  GpuContextState state;
  initGpuContextState(state);
  EXPECT_FALSE(attachHardwareContext(state, &noSurfaces, hardware, false));
  EXPECT_TRUE(destroyHardwareContext(state));
}

// Also covers the uploader factory, which exists only after finishHardwareContextCreation and
// disappears with the teardown.
TEST_F(HardwareContextTest, TeardownReleasesEveryBuffer) {
  ASSERT_TRUE(attached());
  ASSERT_TRUE(finishHardwareContextCreation(gpu));
  ASSERT_NE(gpu.uploaderFactory, nullptr);
  BufferUploader* uploader = gpu.uploaderFactory->create();
  ASSERT_NE(uploader, nullptr);
  EXPECT_EQ(uploader->streaming, 1u);
  EXPECT_EQ(uploader->shareable, 1u);
  EXPECT_EQ(uploader->cpuPointer, nullptr);
  EXPECT_EQ(uploader->resource, nullptr);
  // The three fields are joined with OR, so one check fails if any of them is not zero.
  EXPECT_EQ(uploader->offset | uploader->previousOffset | uploader->fillEnd, 0u);
  uploader->fillEnd = 9;
  uploader->streaming = 0;
  // reset() brings a used uploader back to the state that create() gives: streaming returns to 1
  // and fillEnd to 0.
  gpu.uploaderFactory->reset(*uploader);
  EXPECT_EQ(uploader->streaming, 1u);
  EXPECT_EQ(uploader->fillEnd, 0u);
  gpu.uploaderFactory->destroy(uploader);
  // Destroying null is accepted and does nothing.
  gpu.uploaderFactory->destroy(nullptr);
  // Still the attach's six, because an uploader owns no kernel buffer until it is used.
  EXPECT_EQ(port.liveBuffers, 6);
  EXPECT_TRUE(destroyHardwareContext(gpu));
  EXPECT_EQ(port.liveBuffers, 0);
  EXPECT_EQ(gpu.uploaderFactory, nullptr);
  EXPECT_EQ(gpu.contextBlock, nullptr);
  EXPECT_EQ(currentShaderPlatform(), nullptr);
  EXPECT_TRUE(destroyHardwareContext(gpu)) << "a second teardown releases nothing twice";
  EXPECT_EQ(port.liveBuffers, 0);
}

// Fog and dithering fields mark the pipeline dirty when their value changes, and not merely
// because they were written.
TEST_F(HardwareContextTest, CreationSetsTheFogStateAndMarksOnlyChanges) {
  HardwareContext& hw = gpu.hardware;
  ASSERT_TRUE(attached());
  ASSERT_NE(hw.fixedFunctionConstants, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hw.fixedFunctionConstants) % 16, 0u) << "a block of its own";
  // Creation leaves every image dirty; the fog bits are watched alone.
  hw.dirty.pipelineDirty = 0;
  ASSERT_TRUE(finishHardwareContextCreation(gpu));
  EXPECT_EQ(hw.stageKeys.fragment[FragmentKeyFog::FlagsByte] & 0xF, 2);
  EXPECT_EQ(hw.dirty.pipelineDirty, kPipelineDirtyFragmentConstants | kPipelineDirtyFragmentProgramKey);

  hw.dirty.pipelineDirty = 0;
  hw.stageKeys.fragment[FragmentKeyFog::FlagsByte] |= 0x40;  // fog on, to be switched off
  // A wrong constant planted so that the reset has something to restore. The expected values below
  // begin with 0 in this place.
  hw.fixedFunctionConstants[0] = 0.5f;
  ctx->hardwareResetWord = 0;
  // The optional pointer receives 255. The later calls omit it, and the rest of the reset works
  // the same.
  resetHardwareContextState(gpu, &ctx->hardwareResetWord);
  EXPECT_EQ(ctx->hardwareResetWord, 255u);
  EXPECT_EQ(hw.stageKeys.fragment[FragmentKeyFog::FlagsByte], 0x03);
  EXPECT_EQ(hw.stageKeys.fragment[FragmentKeyFog::FieldsByte], 0x40);
  EXPECT_EQ(hw.stageKeys.fragment[FragmentKeyFog::ExtraByte], 0x03);
  EXPECT_EQ(hw.dirty.pipelineDirty, kPipelineDirtyFragmentConstants | kPipelineDirtyFragmentProgramKey | kPipelineDirtyBlend) << "fog fields and dithering changed";
  const float expected[8] = {0, 0, 0, 0, 1.0f, 1.0f, 1.442695f, 1.2011224f};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(hw.fixedFunctionConstants[i], expected[i]) << i;

  // Fields that already hold their values mark nothing.
  hw.dirty.pipelineDirty = 0;
  resetHardwareContextState(gpu);
  EXPECT_EQ(hw.dirty.pipelineDirty, 0u);
  // Disturbs fog bits alone. Dithering already has its reset value, so this time the blend bit is
  // missing from the marks.
  hw.stageKeys.fragment[FragmentKeyFog::FieldsByte] |= 0x18;
  resetHardwareContextState(gpu);
  EXPECT_EQ(hw.stageKeys.fragment[FragmentKeyFog::FieldsByte], 0x40);
  EXPECT_EQ(hw.dirty.pipelineDirty, kPipelineDirtyFragmentConstants | kPipelineDirtyFragmentProgramKey);
}

// Waiting is done by mapping the status buffer with the synchronise flag, so it costs exactly one
// map call and refreshes statusMapping.
TEST_F(HardwareContextTest, WaitForGpuIdleRemapsTheStatusBufferSynchronised) {
  ASSERT_TRUE(attached());
  port.mapFlags.clear();
  EXPECT_EQ(waitForGpuIdle(gpu), 0);
  EXPECT_EQ(port.mapFlags, (std::vector<uint32_t>{kMapSynchronise}));
  EXPECT_NE(gpu.indirectState.statusMapping, nullptr);
  // A failed map answers the kernel layer's own code.
  for (const int32_t code : {7, 10}) {
    port.failMapAt = port.mapCalls + 1;
    port.failedMapResult = code;
    // The failure code is passed on unchanged, and the old mapping is dropped instead of being
    // left stale.
    EXPECT_EQ(waitForGpuIdle(gpu), code);
    EXPECT_EQ(gpu.indirectState.statusMapping, nullptr);
  }
  // A later wait maps the buffer again, so a failed one does not leave the context stuck without a
  // mapping.
  EXPECT_EQ(waitForGpuIdle(gpu), 0);
}

// The answer is the kernel's own result for a real buffer and 0 for null, where the unmap count
// shows that the kernel is not called at all.
TEST_F(HardwareContextTest, UnmapBufferIfMappedAnswersTheKernelsResult) {
  ASSERT_TRUE(attached());
  const uint64_t unmapsBefore = port.unmapCalls;
  EXPECT_EQ(unmapBufferIfMapped(gpu, gpu.indirectState.statusBuffer), 1);
  EXPECT_EQ(port.unmapCalls, unmapsBefore + 1);
  EXPECT_EQ(unmapBufferIfMapped(gpu, nullptr), 0);
  EXPECT_EQ(port.unmapCalls, unmapsBefore + 1);
}

// The platform block is shared and counted by holders. Each successful attach needs one detach,
// and the block goes away with the last of them.
TEST(ShaderPlatformSharing, FirstHolderBuildsLastHolderDestroys) {
  ASSERT_TRUE(initDriverGlobals());
  PLATFORM platform{};
  platform.usDeviceID = 0x1234;
  SkuFeatureTable sku{};
  GtSystemInfo gt{};
  // A refused attach takes no hold: the two detaches further down would otherwise not be enough to
  // remove the block.
  EXPECT_EQ(attachShaderPlatform(platform, nullptr, &gt), nullptr) << "no SKU table: no block";
  EXPECT_EQ(attachShaderPlatform(platform, &sku, nullptr), nullptr) << "no GT information: no block";
  ShaderPlatformBlock* a = attachShaderPlatform(platform, &sku, &gt);
  ASSERT_NE(a, nullptr);
  // The block starts with the first holder's platform record.
  EXPECT_EQ(reinterpret_cast<const PLATFORM*>(a)->usDeviceID, 0x1234);
  // A later holder's platform record is ignored, because the block already exists and is returned
  // as it is.
  platform.usDeviceID = 0x4321;
  EXPECT_EQ(attachShaderPlatform(platform, &sku, &gt), a);
  detachShaderPlatform();
  EXPECT_EQ(currentShaderPlatform(), a);
  detachShaderPlatform();
  EXPECT_EQ(currentShaderPlatform(), nullptr);
  detachShaderPlatform();  // no holder left: nothing happens

  // Holders on several threads never see the block missing while they hold it.
  platform.usDeviceID = 0x1234;
  // Any worker may set it, so it is atomic; the verdict is read once, after all threads have
  // joined.
  std::atomic<bool> missing{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // The block may be destroyed and built again between rounds, whenever no thread holds it.
        // While this thread holds it, the current block must be the one it was given.
        ShaderPlatformBlock* held = attachShaderPlatform(platform, &sku, &gt);
        if (!held || currentShaderPlatform() != held ||
            reinterpret_cast<const PLATFORM*>(held)->usDeviceID != 0x1234)
          missing = true;
        detachShaderPlatform();
      }
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_FALSE(missing);
  // Each attach in the workers was matched by a detach, so the count is back at zero.
  EXPECT_EQ(currentShaderPlatform(), nullptr);
}


// Contexts made on several threads at once each prepare the shared command
// templates while the others already build commands from them: the
// cache-control fields are written once per process, so no thread writes a
// template another is reading (the thread sanitizer run checks it) and all
// of them read the field the sampling usage gives.
TEST(SharedTemplates, ContextsOnSeveralThreadsReadWhatOnePreparationWrote) {
  constexpr uint32_t kSamplingUsage = 47;
  constexpr int kThreads = 4;
  // Each thread writes its own element, and the results are read after the joins, so the array
  // needs no lock.
  uint32_t read[kThreads] = {};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      // Spins until all the threads have arrived, so that they enter prepareSharedTemplates
      // together and any race has a chance to show.
      while (ready.load() < kThreads) {
      }
      prepareSharedTemplates();
      for (int i = 0; i < 100; ++i)
        read[t] = commandTemplate(TemplateId::SurfaceStateSampling)[1] >> 24 & 0x7F;
    });
  for (std::thread& thread : threads)
    thread.join();
  const uint32_t expected = getCachePolicyControl(nullptr, HvqResourceUsage(kSamplingUsage)) & 0x7F;
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(read[t], expected) << "thread " << t;
}

// The header is written at submission, from the manager's fields as they are then. That is why the
// test can set them by hand between recording the work and flushing.
TEST_F(HardwareContextTest, BatchHeaderCarriesSurfaceUseAndExecutionBits) {
  // Surface use is rounded up to whole KiB: 1024 bytes give 1, 1025 give 2 and 40960 give 40. In
  // the third dword bit 1 follows the resource streamer, and bit 2 is set by either 3D preemption
  // or a nonzero GPGPU mode.
  struct Case {
    uint32_t surfaceUsed;
    uint32_t resourceStreamer;
    bool preemption3d;
    uint32_t gpgpuMode;
    uint32_t dword1, dword2;
  } cases[] = {
      {0, 0, false, 0, 0, 0},
      {1, 1, false, 0, 1u << 10, 0x2},
      {1024, 0, true, 0, 1u << 10, 0x4},
      {1025, 1, false, 3, 2u << 10, 0x6},
      {40960, 0, false, 1, 40u << 10, 0x4},
  };
  ASSERT_TRUE(attached());
  IndirectStateManager& ism = gpu.indirectState;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.surfaceUsed);
    work();
    // Set after work(), so that recording the command cannot change the value under test.
    ism.surfaceState.used = c.surfaceUsed;
    ism.resourceStreamer = c.resourceStreamer;
    ism.preemption3dEnabled = c.preemption3d;
    ism.gpgpuPreemptionMode = c.gpgpuMode;
    submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
    const std::vector<uint8_t>& batch = port.submitted.back();
    EXPECT_EQ(dwordAt(batch, 1), c.dword1);
    EXPECT_EQ(dwordAt(batch, 2), c.dword2);
    EXPECT_EQ(batch.size() % 16, 0u);
  }
}


// The sample limit follows the product, and the smooth line range follows the API. The texture
// units are the setting capped at 8: 12 becomes 8, 4 stays 4 and 65535 becomes 8.
TEST(HardwareContextLimits, ByPlatformApiAndSetting) {
  struct Case {
    ProductFamily family;
    bool gles;
    int32_t maxTextureUnits;
    uint32_t samples;
    float smoothMin, smoothMax;
    uint32_t units;
  } cases[] = {
      {PRODUCT_HESTORA, false, 12, 8, 0.0078125f, 30.9921875f, 8},
      {ProductFamily(18), false, 4, 16, 0.0078125f, 30.9921875f, 4},
      {ProductFamily(25), true, 65535, 16, 1.0f, 31.9921875f, 8},
      {PRODUCT_HESTORA, true, 8, 8, 1.0f, 31.9921875f, 8},
  };
  for (const Case& c : cases) {
    PLATFORM platform{};
    platform.eProductFamily = c.family;
    const HardwareContextLimits l = hardwareContextLimits(platform, c.gles, c.maxTextureUnits);
    EXPECT_EQ(l.maxColorTextureSamples, c.samples);
    EXPECT_EQ(l.maxDepthTextureSamples, c.samples);
    EXPECT_EQ(l.maxIntegerSamples, c.samples);
    EXPECT_EQ(l.smoothLineWidthRange[0], c.smoothMin);
    EXPECT_EQ(l.smoothLineWidthRange[1], c.smoothMax);
    EXPECT_EQ(l.fixedFunctionTextureUnits, c.units);
    EXPECT_EQ(l.aliasedPointSizeRange[0], 1.0f);
    EXPECT_EQ(l.aliasedPointSizeRange[1], 255.0f);
    EXPECT_EQ(l.aliasedLineWidthRange[0], 1.0f);
    EXPECT_EQ(l.aliasedLineWidthRange[1], 31.0f);
    // This is 1/128, and the line widths above are multiples of it. Floats hold them exactly, so
    // plain equality is enough.
    EXPECT_EQ(l.lineWidthGranularity, 0.0078125f);
  }
}

// Walks one context from attach to teardown, filling the pools by hand on the way, so that the
// release of objects in use is covered and not just that of empty containers.
TEST_F(HardwareContextTest, AttachBuildsPoolsCachesAndBlocksAndTeardownReleasesThem) {
  ASSERT_TRUE(attached());
  HardwareContext& hw = gpu.hardware;
  ASSERT_NE(hw.shadow, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hw.shadow) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(hw.secondaryBlock) % 16, 0u);
  // The first two dwords belong to the pointer command, so the 17 template dwords start at index
  // 2.
  EXPECT_EQ(std::memcmp(hw.shadow->blendState + 2, commandTemplate(TemplateId::BlendState), 17 * 4), 0)
      << "the blend state follows its pointer command";
  // The six staging blocks lie at 0, 3, 4, 1, 2 and 5 KiB of their region.
  const uint32_t kiB[] = {0, 3, 4, 1, 2, 5};
  for (uint32_t i = 0; i < 6; ++i)
    EXPECT_EQ(hw.constantStaging[i], hw.constantStagingRegion + kiB[i] * 1024) << i;
  for (uint32_t i = 0; i < kResourcePoolCount; ++i) {
    ASSERT_NE(hw.pools[i], nullptr) << i;
    EXPECT_EQ(hw.pools[i]->inUse, 0u);
    EXPECT_EQ(std::memcmp(hw.pools[i]->surfaceImage, commandTemplate(TemplateId::SurfaceStateRawBuffer), 64), 0);
  }
  EXPECT_EQ(hw.texEnvPrograms.capacity(), 1024u);
  EXPECT_EQ(hw.vertexPrograms.capacity(), 256u);
  EXPECT_EQ(hw.pendingCommand.command, 0x01800000u) << "the wait-for-event template, nothing pending";
  EXPECT_EQ(hw.pendingCommand.armed | hw.pendingCommand.pending | hw.pendingCommand.needed, 0);
  EXPECT_EQ(hw.vertexPrograms.bucketCount(), 11u);

  // Two uploads in the fragment pool, one mapped, and a per-slot allocation.
  GpuResourcePool& fragment = *hw.pools[4];
  // The resources are allocated directly, so the pool's own bookkeeping (inUse, current,
  // writeOffset, positions) is filled in by hand below to match.
  ASSERT_TRUE(fragment.resources[0].allocateInternal(port, 4096, 0, 39));
  ASSERT_TRUE(fragment.resources[1].allocateInternal(port, 4096, 0, 39));
  // One of the two stays mapped, so that releaseAll meets a mapped resource as well as an unmapped
  // one.
  ASSERT_NE(fragment.resources[1].mapInternal(port), nullptr);
  fragment.inUse = 2;
  fragment.current = &fragment.resources[1];
  fragment.writeOffset = 96;
  fragment.positions[25] = &fragment.resources[0];
  LinearBufferResource* slotAllocation = new LinearBufferResource;
  // The hardware context owns the allocation from here on. The test does not delete it; teardown
  // clears the slot.
  hw.slotAllocations[30] = slotAllocation;
  ASSERT_TRUE(slotAllocation->allocateInternal(port, 256, 0, 39));
  // The attach's six buffers, two uploads and the slot allocation.
  EXPECT_EQ(port.liveBuffers, 9);

  fragment.releaseAll(port);
  // Only the pool's two uploads are gone. Slot allocations do not belong to a pool and wait for
  // the teardown.
  EXPECT_EQ(port.liveBuffers, 7);
  EXPECT_EQ(fragment.inUse, 0u);
  EXPECT_EQ(fragment.current, nullptr);
  EXPECT_EQ(fragment.writeOffset, 0u);
  EXPECT_EQ(fragment.positions[25], nullptr);
  EXPECT_EQ(fragment.resources[1].kernelBuffer, nullptr);
  // Fills the emptied pool again, which shows that it can be reused and gives the teardown a pool
  // with something in it.
  ASSERT_TRUE(fragment.resources[0].allocateInternal(port, 4096, 0, 39));
  fragment.inUse = 1;
  const uint64_t unmapsBefore = port.unmapCalls;
  EXPECT_TRUE(destroyHardwareContext(gpu, ctx));
  EXPECT_EQ(port.liveBuffers, 0);
  EXPECT_GE(port.unmapCalls, unmapsBefore);
  EXPECT_EQ(hw.shadow, nullptr);
  EXPECT_EQ(hw.constantStaging[5], nullptr);
  EXPECT_EQ(hw.fixedFunctionConstants, nullptr);
  for (GpuResourcePool* pool : hw.pools)
    EXPECT_EQ(pool, nullptr);
  EXPECT_EQ(hw.slotAllocations[30], nullptr);
  EXPECT_TRUE(destroyHardwareContext(gpu, ctx)) << "nothing is released twice";
}

// Shared by several tests, each of which clears it before use. The order of the entries matters as
// much as their number.
std::vector<std::pair<GlContext*, ArbProgram*>> destroyedPrograms;
void recordDestroyedProgram(GlContext* ctx, ArbProgram* program) { destroyedPrograms.emplace_back(ctx, program); }
// Makes distinct fake pointers that are compared and never followed. Numbers start at 1, because 0
// would give null, the answer for a missing key.
ArbProgram* programNumber(uintptr_t n) { return reinterpret_cast<ArbProgram*>(n * 16); }

// For each word the hash is shifted left by one and then combined with the word by XOR. For {1, 2,
// 3} it goes 1, then 2 ^ 2 = 0, then 0 ^ 3 = 3.
TEST(GeneratedProgramCache, HashesKeysByShiftAndXor) {
  struct Case {
    std::vector<uint32_t> key;
    uint32_t hash;
  } cases[] = {
      {{7}, 7},
      {{1, 0}, 2},
      {{1, 2, 3}, ((1u << 1 ^ 2) << 1) ^ 3},
      {{0x80000000, 1}, 1},  // the shift drops the top bit
      {{0xFFFFFFFF, 0xFFFFFFFF}, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GeneratedProgramCache::hashKey(c.key.data(), uint32_t(c.key.size())), c.hash);
}

// Follows the recency order through inserts, lookups and an eviction, with two keys that collide
// on purpose, so a cache comparing only hashes would return the wrong program.
TEST(GeneratedProgramCache, EvictsTheLeastRecentlyUsedAndEmptiesFromTheFront) {
  GeneratedProgramCache cache;
  cache.init(GeneratedProgramCache::kVertexProgramKeyWords);
  cache.configure(3);
  uint32_t keys[4][8] = {};
  for (uint32_t k = 0; k < 4; ++k)
    keys[k][7] = k + 1;
  // Keys 2 and 3 only differ past the hash: same hash, different bytes.
  keys[2][0] = 1;
  // The leading 1 is shifted seven times to 128, and 128 ^ (128 ^ 2) leaves 2, the hash of
  // keys[1].
  keys[2][7] = (1u << 7) ^ 2;
  ASSERT_EQ(GeneratedProgramCache::hashKey(keys[1], 8), GeneratedProgramCache::hashKey(keys[2], 8));
  destroyedPrograms.clear();
  // A made-up address. The recording callback stores it without following it.
  GlContext* owner = reinterpret_cast<GlContext*>(uintptr_t(0x1000));
  for (uint32_t k = 0; k < 3; ++k)
    ASSERT_TRUE(cache.insert(owner, keys[k], programNumber(k + 1), recordDestroyedProgram));
  // Lookups count as use. After these three, keys[1] is the oldest although keys[0] was inserted
  // first.
  EXPECT_EQ(cache.lookup(keys[1]), programNumber(2));
  EXPECT_EQ(cache.lookup(keys[2]), programNumber(3));
  EXPECT_EQ(cache.lookup(keys[0]), programNumber(1));
  EXPECT_EQ(cache.lastHandedOut(), programNumber(1));
  // At capacity the least recently used (key 1) goes.
  ASSERT_TRUE(cache.insert(owner, keys[3], programNumber(4), recordDestroyedProgram));
  EXPECT_EQ(cache.count(), 3u);
  EXPECT_EQ(cache.lookup(keys[1]), nullptr);
  ASSERT_EQ(destroyedPrograms.size(), 1u);
  EXPECT_EQ(destroyedPrograms[0].second, programNumber(2));
  // Moves program 3 to the front, so the order from newest to oldest is 3, 4, 1. This is the order
  // in which emptying destroys them.
  EXPECT_EQ(cache.lookup(keys[2]), programNumber(3));

  destroyedPrograms.clear();
  cache.empty(owner);
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.lastHandedOut(), nullptr);
  const std::vector<std::pair<GlContext*, ArbProgram*>> order = {
      {owner, programNumber(3)}, {owner, programNumber(4)}, {owner, programNumber(1)}};
  EXPECT_EQ(destroyedPrograms, order);
}

// Inserts more keys than there are buckets at first, so entries must still be found after the
// table has grown.
TEST(GeneratedProgramCache, GrowsPastItsInitialBuckets) {
  GeneratedProgramCache cache;
  cache.init(GeneratedProgramCache::kTexEnvKeyWords);
  cache.configure(GeneratedProgramCache::kTexEnvCapacity);
  destroyedPrograms.clear();
  uint32_t key[57] = {};
  for (uint32_t k = 0; k < 40; ++k) {
    // Only the last word differs and the rest are zero, so the hash equals k and the 40 keys all
    // have different hashes.
    key[56] = k;
    ASSERT_TRUE(cache.insert(nullptr, key, programNumber(k + 1), recordDestroyedProgram));
  }
  // Keeps the average chain at one entry or less.
  EXPECT_GE(cache.bucketCount(), cache.count());
  for (uint32_t k = 0; k < 40; ++k) {
    key[56] = k;
    EXPECT_EQ(cache.lookup(key), programNumber(k + 1)) << k;
  }
  cache.empty(nullptr);
  // Growing must move entries without dropping or doubling them, so each program is destroyed
  // once.
  EXPECT_EQ(destroyedPrograms.size(), 40u);
}

// The context handed to the teardown is passed on to each program's destroy callback, along with
// the program it was cached with.
TEST_F(HardwareContextTest, TeardownDestroysEveryCachedProgramWithTheContext) {
  ASSERT_TRUE(attached());
  destroyedPrograms.clear();
  uint32_t vertexKey[8] = {1};
  uint32_t texEnvKey[57] = {2};
  ASSERT_TRUE(gpu.hardware.vertexPrograms.insert(ctx, vertexKey, programNumber(1), recordDestroyedProgram));
  ASSERT_TRUE(gpu.hardware.texEnvPrograms.insert(ctx, texEnvKey, programNumber(2), recordDestroyedProgram));
  EXPECT_TRUE(destroyHardwareContext(gpu, ctx));
  const std::vector<std::pair<GlContext*, ArbProgram*>> order = {{ctx, programNumber(1)}, {ctx, programNumber(2)}};
  EXPECT_EQ(destroyedPrograms, order) << "vertex programs first, then texture-environment programs";
}

// Covers the kinds of buffer with and without the two workarounds, then each way the creation can
// fail, and last the release through the manager.
TEST_F(HardwareContextTest, GpuBuffersFromMemoryByKind) {
  ASSERT_TRUE(attached());
  IndirectStateManager& ism = gpu.indirectState;
  // Each workaround bit touches one kind: the plain data buffer keeps flags 0 with both set.
  // Instruction buffers are also made larger than their source, 612 bytes for 100, or 512 extra.
  struct Case {
    uint32_t kind;
    bool wa127_5, wa127_4;
    uint64_t size;
    uint32_t flags, usage;
  } cases[] = {
      {kGpuBufferData, true, true, 100, 0, 39},
      {kGpuBufferKernelInstructions, false, false, 612, 0, 39},
      {kGpuBufferKernelInstructions, true, false, 612, 2, 39},
      {kGpuBufferScratch, false, false, 100, 0, 39},
      {kGpuBufferScratch, false, true, 100, 4, 39},
      {kGpuBufferLargeSystem, false, false, 100, 8, 65},
  };
  const uint8_t source[100] = {9, 8, 7};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " wa " << c.wa127_5 << c.wa127_4);
    // Both bits are written in each round, set or cleared, because the table outlives the loop.
    wa.set(WaBit127_5, c.wa127_5);
    wa.set(WaBit127_4, c.wa127_4);
    GpuResource* resource = nullptr;
    ASSERT_TRUE(createGpuBufferFromMemory(resource, ism, c.kind, 100, source));
    ASSERT_NE(resource, nullptr);
    KernelBufferLayout layout{};
    ASSERT_TRUE(port.bufferLayout(resource->kernelBuffer, layout));
    EXPECT_EQ(layout.width, c.size);
    EXPECT_EQ(port.createFlags.back(), c.flags) << "the kernel layer is asked with the access flags";
    EXPECT_EQ(port.usages.back(), c.usage);
    EXPECT_EQ(resource->mappedAddress, nullptr) << "filled, then unmapped";
    // Maps the buffer again to read back what the creation wrote. Just the 100 source bytes are
    // compared, not the extra room of instruction buffers.
    void* bytes = static_cast<LinearBufferResource*>(resource)->mapInternal(port);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::memcmp(bytes, source, sizeof(source)), 0);
    resource->releaseDeviceBuffer(&port);
    delete resource;
  }
  const int64_t live = port.liveBuffers;
  // A non-null value that is no real object, so the null found afterwards must have been stored by
  // the failing call.
  GpuResource* resource = reinterpret_cast<GpuResource*>(uintptr_t(16));
  // Refused for its kind; the null source is not the reason, as a data buffer is created from null
  // below.
  EXPECT_FALSE(createGpuBufferFromMemory(resource, ism, 4, 100, nullptr));
  EXPECT_EQ(resource, nullptr);
  port.failCreateAt = port.createCalls + 1;
  EXPECT_FALSE(createGpuBufferFromMemory(resource, ism, kGpuBufferData, 100, source));
  EXPECT_EQ(resource, nullptr);
  // Here the buffer exists by the time its mapping fails, so the creation has to release it again.
  port.failMapAt = port.mapCalls + 1;
  EXPECT_FALSE(createGpuBufferFromMemory(resource, ism, kGpuBufferData, 100, source));
  EXPECT_EQ(resource, nullptr);
  EXPECT_EQ(port.liveBuffers, live) << "a failed fill releases its buffer";
  ASSERT_TRUE(createGpuBufferFromMemory(resource, ism, kGpuBufferData, 100, nullptr));
  // Hands the resource to the manager, whose teardown releases it and clears the entry.
  ism.internalKernels[2] = resource;
  EXPECT_TRUE(destroyHardwareContext(gpu, ctx));
  EXPECT_EQ(ism.internalKernels[2], nullptr);
  EXPECT_EQ(port.liveBuffers, 0);
}

// With the streamer on, -1 and 4 give the same flags, and 7 gives the same as 0. The streamer
// matters by itself as well: -1 and 3 each give different flags with and without it.
TEST(ConstantDeliveryFlags, BySettingAndResourceStreamer) {
  struct Case {
    int32_t cb2cr;
    uint32_t streamer;
    uint32_t flags[6];
  } cases[] = {
      {-1, 0, {1, 0, 0, 1, 0, 0}}, {-1, 1, {1, 1, 1, 1, 0, 1}}, {4, 1, {1, 1, 1, 1, 0, 1}},
      {0, 1, {0, 0, 0, 1, 0, 0}},  {1, 1, {1, 0, 1, 1, 1, 0}},  {2, 1, {1, 0, 0, 1, 0, 0}},
      {3, 0, {1, 0, 0, 1, 0, 0}},  {3, 1, {1, 0, 0, 0, 0, 1}},  {7, 1, {0, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    uint32_t flags[6];
    constantDeliveryFlags(c.cb2cr, c.streamer, flags);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(flags[i], c.flags[i]) << "OGL_cb2cr " << c.cb2cr << " R " << c.streamer << " f" << i;
  }
}

// The system kernel is shared between contexts and counted, one hold per context. It takes both
// the setting of 3 and the SKU bit, and is described once however many contexts use it.
TEST_F(HardwareContextTest, MidThreadPreemptionHoldsOneSharedSystemKernel) {
  FakeSystemKernelBackEnd backEnd;
  backEnd.install();
  settings().OGL_enableMidObjectGpGpuPreemption = 3;
  sku.set(FtrGpGpuMidThreadLevelPreempt);
  ASSERT_TRUE(attached());
  IndirectStateManager& ism = gpu.indirectState;
  EXPECT_EQ(ism.gpgpuPreemptionMode, 3u);
  ASSERT_EQ(ism.systemKernelHeld, 1u);
  SystemKernel* shared = ism.systemKernel();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(backEnd.lastMode, 2u) << "acquired for mid-thread preemption";
  // A repeated call by a context that already holds the kernel must not add a second reference,
  // since its teardown gives back just one.
  ism.acquireSystemKernelOnce();
  EXPECT_EQ(shared->referenceCount, 1u) << "one reference per context";

  // Every batch points the GPU at the uploaded kernel.
  ASSERT_NE(shared->kernelBuffer, nullptr);
  work();
  submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
  const BatchSegment& segment = ism.segment;
  std::vector<uint8_t> open(segment.buf, segment.buf + segment.len);
  const std::vector<uint32_t> headers = headersOf(batchCommands(open));
  ASSERT_FALSE(headers.empty());
  EXPECT_EQ(headers.back(), 0x61020001u) << "the system kernel's pointer closes the base state";
  // The pointer command comes last and its final eight bytes are the address. Relocations count
  // from the start of the batch, so the segment's own offset is added before stepping back 8.
  const uint32_t addressAt = uint32_t(segment.buf - port.view.batchCpu) + segment.len - 8;
  ASSERT_FALSE(port.relocations.empty());
  EXPECT_EQ(port.relocations.back().batchOffset, addressAt);
  EXPECT_EQ(port.relocations.back().target, shared->kernelBuffer->kernelBuffer);
  // The GPU just reads the kernel, so the relocation is not marked as a write.
  EXPECT_FALSE(port.relocations.back().write);

  // A separate port shows that the sharing is not tied to one kernel connection.
  FakeKernelPort otherPort;
  GpuContextState other;
  initGpuContextState(other);
  ASSERT_TRUE(attachHardwareContext(other, &otherPort, hardware, false));
  EXPECT_EQ(other.indirectState.systemKernel(), shared);
  EXPECT_EQ(shared->referenceCount, 2u);
  EXPECT_EQ(backEnd.describeCalls, 1u);
  destroyHardwareContext(other);
  // The first context still holds a reference, so the kernel outlives the second one's teardown.
  EXPECT_EQ(currentSystemKernel(), shared);
  destroyHardwareContext(gpu);
  EXPECT_EQ(ism.systemKernelHeld, 0u);
  EXPECT_EQ(currentSystemKernel(), nullptr);
  EXPECT_EQ(backEnd.releaseCalls, 1u);

  // The SKU bit is still set, so the lower setting alone is what keeps the kernel from being
  // acquired.
  settings().OGL_enableMidObjectGpGpuPreemption = 2;
  GpuContextState plain;
  initGpuContextState(plain);
  FakeKernelPort plainPort;
  ASSERT_TRUE(attachHardwareContext(plain, &plainPort, hardware, false));
  EXPECT_EQ(plain.indirectState.systemKernel(), nullptr);
  EXPECT_EQ(currentSystemKernel(), nullptr);
  destroyHardwareContext(plain);
}

// The dither bit lives in the shadow blend state. Asking for the value already in force leaves the
// dirty bits alone, so draws do not send the blend state again needlessly.
TEST_F(HardwareContextTest, DitherFollowsTheResetAndTheWorkaround) {
  ASSERT_TRUE(attached());
  HardwareContext& hw = gpu.hardware;
  hw.dirty.pipelineDirty = 0;
  resetHardwareContextState(gpu);
  EXPECT_NE(hw.shadow->blendState[kBlendStateCommonDword] & kBlendStateDitherBit, 0u);
  EXPECT_NE(hw.dirty.pipelineDirty & kPipelineDirtyBlend, 0u);
  hw.dirty.pipelineDirty = 0;
  updateHwDither(gpu, true);
  EXPECT_EQ(hw.dirty.pipelineDirty, 0u) << "no change, no mark";
  updateHwDither(gpu, false);
  EXPECT_EQ(hw.shadow->blendState[kBlendStateCommonDword] & kBlendStateDitherBit, 0u);
  EXPECT_EQ(hw.dirty.pipelineDirty, kPipelineDirtyBlend);

  // Set while dithering is off, so the request below is a real change. It marks the blend state
  // although the workaround keeps the bit itself clear.
  wa.set(WaBit165_7);
  hw.dirty.pipelineDirty = 0;
  updateHwDither(gpu, true);
  EXPECT_EQ(hw.shadow->blendState[kBlendStateCommonDword] & kBlendStateDitherBit, 0u) << "the workaround keeps dithering off";
  EXPECT_EQ(hw.dirty.pipelineDirty, kPipelineDirtyBlend);
}

/// One platform of the quirk table: the render core's family, the product,
/// the state manager's workaround bit, the revision, and what set-up makes
/// of them.
struct PlatformQuirkCase {
  // Also becomes the test's name, so two entries must still differ once spaces are turned into
  // underscores.
  const char* what;
  CoreFamily core;
  ProductFamily product;
  bool workaround;
  uint16_t revision;
  bool bindlessBorderColors;
  bool stateManagerQuirk;
  // The revision times 32 when the quirk applies, and 0 otherwise: revision 3 gives 96.
  uint32_t quirkValue;
};

// The fixture supplies the test base and WithParamInterface adds the parameter, which is how
// googletest gives an existing fixture parameters.
class PlatformQuirks : public HardwareHalfFixture, public ::testing::WithParamInterface<PlatformQuirkCase> {};

// Bindless border colours on render-core family 12 for products 19, 21
// and 22; the state manager's quirk, with the revision times 32, on family
// 12 product 21 with its workaround bit. The manager receives the quirk at
// the first batch's start.
TEST_P(PlatformQuirks, FollowTheRenderCoreFamilyAndTheProduct) {
  const PlatformQuirkCase& c = GetParam();
  // The platform and the workaround bit have to be in place before attach(), which derives the
  // quirks from them.
  platform.eRenderCoreFamily = c.core;
  platform.eProductFamily = c.product;
  platform.usRevId = c.revision;
  wa.set(workaroundBit(Workaround::StateManagerQuirk), c.workaround);
  attach();
  const HardwareContext& hw = gpu.hardware;
  EXPECT_EQ(hw.bindlessBorderColors, c.bindlessBorderColors);
  EXPECT_FALSE(hw.stateManagerQuirks[0]);
  EXPECT_EQ(hw.stateManagerQuirks[1], c.stateManagerQuirk);
  EXPECT_EQ(hw.stateManagerQuirkValue, c.quirkValue);
  // The manager keeps its own copy, so both places are checked.
  EXPECT_EQ(gpu.indirectState.stateManagerQuirks[1], c.stateManagerQuirk);
  EXPECT_EQ(gpu.indirectState.stateManagerQuirkValue, c.quirkValue);
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, PlatformQuirks,
    ::testing::Values(PlatformQuirkCase{"family 12 product 21", CORE_ORV9, PRODUCT_COBRIK, true, 3, true, true, 96},
                      PlatformQuirkCase{"without the bit", CORE_ORV9, PRODUCT_COBRIK, false, 3, true, false, 0},
                      PlatformQuirkCase{"product 19", CORE_ORV9, PRODUCT_LUNMERE, true, 3, true, false, 0},
                      PlatformQuirkCase{"product 22", CORE_ORV9, PRODUCT_DRAVEL, true, 1, true, false, 0},
                      PlatformQuirkCase{"family 11", CORE_ORV8, PRODUCT_COBRIK, true, 3, false, false, 0},
                      PlatformQuirkCase{"product 12", CORE_ORV9, ProductFamily(12), true, 3, false, false, 0}),
    [](const ::testing::TestParamInfo<PlatformQuirkCase>& info) {
      // Googletest accepts only letters, digits and underscores in these names, so "product 19"
      // becomes "product_19". The cast matters because isalnum is undefined for negative char
      // values.
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
          ch = '_';
      return name;
    });

// The limits and the performance query record are written by finishHardwareContextCreation, not by
// the attach, so product and settings have to be set before both calls.
TEST_F(HardwareContextTest, FinishWritesTheLimitsAndThePerfQueryList) {
  platform.eProductFamily = PRODUCT_HESTORA;
  settings().OGL_maxTextureUnits = 12;
  publishMetricsPlatform(7);
  ASSERT_TRUE(attachHardwareContext(gpu, &port, hardware, true));
  ASSERT_TRUE(finishHardwareContextCreation(gpu));
  EXPECT_EQ(gpu.limits.maxColorTextureSamples, 8u);
  // The setting asks for 12 units and is capped at 8.
  EXPECT_EQ(gpu.limits.fixedFunctionTextureUnits, 8u);
  EXPECT_EQ(gpu.limits.smoothLineWidthRange[1], 31.9921875f) << "OpenGL ES";
  EXPECT_EQ(gpu.limits.renderer, nullptr) << "no kernel device";
  EXPECT_EQ(gpu.perfQueries.family, PRODUCT_HESTORA);
  EXPECT_TRUE(gpu.perfQueries.available);
  // The platform was published through a free function and not through the fixture, so the test
  // empties the slot itself.
  resetMetricsPlatformSlot();
}

// The loss is counted when a command finds no batch to go into, not when the flush fails to open
// one. Turning robustness off halfway shows that the error is raised either way, while the count
// stays at 1.
TEST_F(HardwareContextTest, DroppedCommandLosesARobustContextsWork) {
  ASSERT_TRUE(attached());
  port.view.robust = true;
  port.failSurfaceStates = 1000;
  work();
  submitContextBatch(gpu, contextOnly(), kFlushGlFlush);
  // The failed flush has already set the error, so it is cleared to see the one raised by the
  // command.
  ctx->errorCode = 0;
  EXPECT_FALSE(emitCommand(gpu, ctx, kWork, sizeof(kWork)));
  EXPECT_EQ(ctx->errorCode, uint32_t(GL_OUT_OF_MEMORY));
  EXPECT_EQ(port.view.lostBatches.load(), 1u) << "the reset statistics report the lost work";
  port.view.robust = false;
  EXPECT_FALSE(emitCommand(gpu, ctx, kWork, sizeof(kWork)));
  EXPECT_EQ(port.view.lostBatches.load(), 1u) << "a context without robustness only records the error";
}

// The hook runs on each call, whether or not there was anything to submit, while the submission
// still depends on recorded work.
TEST_F(HardwareContextTest, TextureAccessFlushesLikeAnInternalFlushThenCallsTheBufferHook) {
  ASSERT_TRUE(attached());
  work();
  ctx->flags = 0;
  submitBatchForTextureAccess(gpu, contextOnly());
  EXPECT_EQ(port.submitted.size(), 2u);
  EXPECT_EQ(ctx->flags & kContextFlagRevalidateDrawable, 0u) << "reason 128";
  EXPECT_EQ(port.bufferHookCalls, 1u);
  submitBatchForTextureAccess(gpu, contextOnly());
  EXPECT_EQ(port.submitted.size(), 2u) << "no work, nothing submitted";
  EXPECT_EQ(port.bufferHookCalls, 2u);
}

// Follows the state words through initialisation, attach, reset, bind and unbind. Each step may
// touch only its own group of words, so wrong values are planted before a step to prove that it
// writes them.
TEST_F(HardwareContextTest, LifeCycleGivesTheHardwareContextItsStartingValues) {
  const HardwareContext& hw = gpu.hardware;
  const EmitterStateWords& words = hw.emitterWords;
  EXPECT_EQ(words.zeroWords[0] | words.zeroWords[1] | words.flagByte, 0u);
  EXPECT_EQ(words.limitWords[0], 16384u);
  EXPECT_EQ(words.limitWords[1], 16384u);
  EXPECT_EQ(words.wideWord, 0u);
  EXPECT_EQ(hw.renderTargetCount, 1u);
  for (int32_t slot : hw.renderTargetMap)
    EXPECT_EQ(slot, -1);
  EXPECT_EQ(hw.dirty.pipelineDirty | hw.dirty.fixedFunctionDirty | hw.dirty.streamOutDirty, 0u);

  // Left over as if from earlier use: the attach must clear both the bound flag and its three
  // words.
  gpu.bound = true;
  gpu.hardware.emitterWords.attachWords[0] = gpu.hardware.emitterWords.attachWords[2] = 7;
  ASSERT_TRUE(attachHardwareContext(gpu, &port, hardware, true));
  EXPECT_FALSE(gpu.bound);
  EXPECT_EQ(words.attachWords[0] | words.attachWords[1] | words.attachWords[2], 0u);
  EXPECT_EQ(hw.glesContext, 1u);

  // Planted in two places that the reset owns. The limit words checked below belong to the
  // initialisation and must survive.
  gpu.hardware.emitterWords.resetByte = 9;
  gpu.hardware.emitterWords.resetZeros[3] = 9;
  resetHardwareContextState(gpu);
  EXPECT_EQ(words.resetByte, 0u);
  EXPECT_EQ(words.resetOnes[0], 1u);
  EXPECT_EQ(words.resetOnes[1], 1u);
  for (uint32_t word : words.resetZeros)
    EXPECT_EQ(word, 0u);
  EXPECT_EQ(words.limitWords[0], 16384u) << "the reset leaves the other words alone";

  const uint8_t drawRecord = 1;
  // The address itself is stored and not the byte, so the record has to stay alive until the
  // unbind clears it.
  bindHardwareContext(gpu, &drawRecord);
  EXPECT_TRUE(gpu.bound);
  EXPECT_EQ(hw.drawBufferRecord, &drawRecord);
  unbindHardwareContext(gpu);
  EXPECT_FALSE(gpu.bound);
  EXPECT_EQ(hw.drawBufferRecord, nullptr);
}

// Deleting a manager without calling its destroy step releases just the heaps, three of the six
// buffers. The others depend on that step, so the destructor does not replace it.
TEST_F(HardwareContextTest, ManagerDestructorReleasesTheHeapsDestroyLeft) {
  IndirectStateManager* manager = new IndirectStateManager();
  // Runs before the attach, as the manager is used here on its own without a context state to
  // initialise it.
  manager->init();
  ASSERT_TRUE(manager->attachKernelCommandBuffer(&port, &wa));
  EXPECT_EQ(manager->dynamicState.owner, manager);
  EXPECT_EQ(manager->bindlessSamplerHeap.owner, manager);
  EXPECT_EQ(port.liveBuffers, 6);
  const uint64_t unmaps = port.unmapCalls;
  delete manager;
  EXPECT_EQ(port.liveBuffers, 3) << "the status buffer, vertex buffer and null surface are destroy's";
  EXPECT_EQ(port.unmapCalls, unmaps + 1) << "only the dynamic-state heap was mapped";
}

// Works on the manager directly, without the context layer, so no start program is recorded and
// the bare sizes show.
TEST_F(HardwareContextTest, EmptyBatchIsItsHeaderTailAndPadding) {
  IndirectStateManager& ism = gpu.indirectState;
  ASSERT_TRUE(ism.attachKernelCommandBuffer(&port, &wa));
  EXPECT_EQ(ism.segment.len, 120u);
  ASSERT_TRUE(ism.submitBatch());
  ASSERT_EQ(port.submitted.size(), 1u);
  // 152 is not a multiple of 16, and the next one is 160.
  EXPECT_EQ(port.submitted[0].size(), 160u) << "120 + 32, padded to 16";
  EXPECT_EQ(ism.segment.len, 120u) << "the next batch is open";
}

// A mode needs both the capability and its setting. 3D preemption is on when either the batch or
// the object pair allows it, and a GPGPU setting of 3 without the capability still gives mode 0.
TEST_F(HardwareContextTest, PreemptionModesReachTheManagerAndTheBatchHeader) {
  struct Case {
    bool midBatch, midObject, gpgpu;
    int32_t batchSetting, objectSetting, gpgpuSetting;
    bool preemption3d;
    uint32_t gpgpuMode;
    uint32_t headerDword2;
  } cases[] = {
      {false, false, false, 1, 1, -1, false, 0, 0x0}, {true, true, false, 0, 0, 0, false, 0, 0x0},
      {true, false, false, 1, 0, -1, true, 0, 0x4},   {true, true, false, 0, 1, -1, true, 0, 0x4},
      {false, false, true, 0, 0, 1, false, 1, 0x4},   {false, false, true, 0, 0, 0, false, 0, 0x0},
      {false, false, false, 0, 0, 3, false, 0, 0x0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    settings().OGL_enableMidBatch3DPreemption = c.batchSetting;
    settings().OGL_enableMidObj3DPreemption = c.objectSetting;
    settings().OGL_enableMidObjectGpGpuPreemption = c.gpgpuSetting;
    PlatformCapabilities caps{};
    caps.midBatchPreemption = c.midBatch;
    caps.midObjectPreemption = c.midObject;
    caps.gpgpuPreemption = c.gpgpu;
    caps.devicePreemption = true;
    HardwareInfoView view = hardware;
    // The view keeps a pointer to caps, so caps must stay alive until the attach is done.
    view.capabilities = &caps;
    FakeKernelPort own;
    GpuContextState state;
    initGpuContextState(state);
    ASSERT_TRUE(attachHardwareContext(state, &own, view, false));
    EXPECT_EQ(state.indirectState.preemption3dEnabled, c.preemption3d);
    EXPECT_EQ(state.indirectState.gpgpuPreemptionMode, c.gpgpuMode);
    EXPECT_EQ(state.hardware.gpgpuPreemptionLevel, int32_t(c.gpgpuMode));
    ASSERT_EQ(own.submitted.size(), 1u);
    // Bit 1 follows the resource streamer and is not under test, so it is masked out. Bit 2 is
    // what remains.
    EXPECT_EQ(dwordAt(own.submitted[0], 2) & ~0x2u, c.headerDword2);
    destroyHardwareContext(state);
  }
}

// Without capabilities of its own the screen's SKU table tells them: byte
// 29 bit 7 mid-batch and byte 30 bit 0 mid-object 3D preemption (either
// makes the device preemptible), byte 29 bit 6 thread-level GPGPU
// preemption. The group's other bits tell none of them.
TEST_F(HardwareContextTest, TheSkuTableTellsThePreemptionCapabilities) {
  struct Case {
    std::vector<SkuBit> bits;
    bool midBatch, midObject, device, threadLevel;
  } cases[] = {
      {{}, false, false, false, false},
      {{FtrBit29_7}, true, false, true, false},
      {{FtrBit30_0}, false, true, true, false},
      {{FtrBit29_7, FtrBit30_0}, true, true, true, false},
      {{FtrGpGpuMidThreadLevelPreempt}, false, false, false, true},
      {{FtrBit29_4, FtrBit29_5, FtrBit30_1, FtrBit30_4}, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // Starts empty in each round, so no bit carries over from the row before.
    SkuFeatureTable table{};
    for (SkuBit bit : c.bits)
      table.set(bit);
    HardwareInfoView view = hardware;
    view.sku = &table;
    const PlatformCapabilities caps = platformCapabilities(view);
    EXPECT_EQ(caps.midBatchPreemption, c.midBatch);
    EXPECT_EQ(caps.midObjectPreemption, c.midObject);
    EXPECT_EQ(caps.devicePreemption, c.device);
    EXPECT_EQ(caps.threadLevelPreemption, c.threadLevel);
  }
}

// The template is shared by all contexts, and depth points into it. Reading depth[1] after an
// attach therefore shows what that attach stored.
TEST_F(HardwareContextTest, DepthBufferWorkaroundSetsTheTemplatesFormatCode) {
  const uint32_t* depth = commandTemplate(TemplateId::DepthBufferCommand);
  // A copy, needed because the original changes below while the comparison wants the values from
  // before.
  const std::vector<uint32_t> built(depth, depth + commandTemplateDwords(TemplateId::DepthBufferCommand));
  ASSERT_EQ(built[1], 0xE00C0000u) << "format code 3 in bits 20:18";
  ASSERT_TRUE(attached());
  EXPECT_EQ(depth[1], 0xE00C0000u) << "without the workaround the template keeps code 3";
  destroyHardwareContext(gpu);

  wa.set(WaBit58_2);
  // The torn-down state is initialised again before it is attached a second time.
  initGpuContextState(gpu);
  ASSERT_TRUE(attached());
  std::vector<uint32_t> expected = built;
  // In 0xE00C0000 bits 19 and 18 are set, which is 3; in 0xE0140000 bits 20 and 18 are set, which
  // is 5.
  expected[1] = 0xE0140000;
  EXPECT_EQ(std::vector<uint32_t>(depth, depth + built.size()), expected) << "only bits 20:18 change, to 5";
  FakeKernelPort otherPort;
  GpuContextState other;
  initGpuContextState(other);
  ASSERT_TRUE(attachHardwareContext(other, &otherPort, hardware, false)) << "a second context stores the same value";
  EXPECT_EQ(depth[1], 0xE0140000u);
  destroyHardwareContext(other);
  // Builds the shared templates afresh, so that the changed format code does not reach later
  // tests.
  buildCommandTemplates();
}

// An index that was never saved answers 0. The table's cases include both sides of the step from
// 63 to 64 and the largest 32-bit index, which must work without neighbours disturbing each other.
TEST(BatchSerialTable, ReusedIndicesContinueTheirSerials) {
  struct Case {
    uint32_t index;
    uint64_t serial;
  } cases[] = {{0, 5}, {63, 17}, {64, 9}, {1000, 123456789012ull}, {0xFFFFFFFF, 3}};
  EXPECT_EQ(savedBatchSerial(5000), 0u);
  for (const Case& c : cases) {
    ASSERT_TRUE(saveBatchSerial(c.index, c.serial));
    EXPECT_EQ(savedBatchSerial(c.index), c.serial) << c.index;
  }
  ASSERT_TRUE(saveBatchSerial(1000, 7));
  EXPECT_EQ(savedBatchSerial(1000), 7u);
  EXPECT_EQ(savedBatchSerial(1001), 0u);

  // Threads saving distinct high indices at once all find their own.
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // Each thread has its own range, 2000 to 2049, 2100 to 2149 and so on. The saved values
      // start at 1, so a lost entry, which reads 0, cannot pass for a saved one.
      for (uint32_t i = 0; i < 50; ++i)
        saveBatchSerial(2000 + t * 100 + i, t * 100 + i + 1);
    });
  for (std::thread& thread : threads)
    thread.join();
  for (uint32_t t = 0; t < 4; ++t)
    for (uint32_t i = 0; i < 50; ++i)
      EXPECT_EQ(savedBatchSerial(2000 + t * 100 + i), t * 100 + i + 1);
}

// The URB record: all zero from construction to set-up, so that tearing
// down a hardware context that was never set up releases nothing and each
// stage's first URB check finds a change; every allocation failure of the
// set-up, the URB tables' included, leaves nothing leaked or released
// twice (AddressSanitizer watches the teardown that follows).
TEST_F(HardwareContextTest, TheUrbRecordIsZeroUntilSetUpAndItsTablesAreReleasedOnce) {
  const UrbConfig zero{};
  // Compares raw bytes, so a field added later is covered without naming it here.
  EXPECT_EQ(std::memcmp(&gpu.hardware.urbConfig, &zero, sizeof zero), 0) << "constructed all zero";
  {
    GpuContextState neverSetUp{};
    initGpuContextState(neverSetUp);
    EXPECT_TRUE(destroyHardwareContext(neverSetUp));
  }
  bool setUp = false;
  // Each round lets one more allocation succeed before they start failing. The loop ends when the
  // attach succeeds, and the bound of 256 stops it if that does not happen.
  for (uint32_t nth = 1; !setUp && nth < 256; ++nth) {
    SCOPED_TRACE(nth);
    FakeKernelPort kernel;
    GpuContextState state{};
    initGpuContextState(state);
    failHardwareContextAllocationsFrom(nth);
    setUp = attachHardwareContext(state, &kernel, hardware, false);
    // Turned off straight after the attach, so the teardown and later rounds run with normal
    // allocation.
    failHardwareContextAllocationsFrom(0);
    EXPECT_TRUE(destroyHardwareContext(state));
    EXPECT_EQ(kernel.liveBuffers, 0);
  }
  EXPECT_TRUE(setUp) << "the set-up succeeds once its allocations do";

  ASSERT_TRUE(attached());
  UrbConfig& urb = gpu.hardware.urbConfig;
  EXPECT_EQ(urb.previousGsEntries, 0u);
  // The record is no longer entirely zero after set-up: the dispatch mode starts at -1.
  EXPECT_EQ(urb.previousDispatchMode, -1);
  constexpr uint32_t kAllStagesShape = 3;
  for (uint32_t stage = 0; stage < kUrbStageCount; ++stage) {
    SCOPED_TRACE(stage);
    EXPECT_EQ(urb.allocation[stage].entrySize, 0u);
    EXPECT_EQ(urb.allocation[stage].entryCount, 0u);
    // Just the entry for the current shape is filled, because that is the one the check is asked
    // about.
    UrbRequirement needs[kUrbCombinationCount] = {};
    needs[kAllStagesShape] = lookUpUrbRequirement(urb, UrbStage(stage), 1, kAllStagesShape);
    // The stored allocation is still zero, so the first need counts as a change. The check also
    // records it, which is why the identical call below answers false.
    EXPECT_TRUE(checkUrbRequirement(urb, UrbStage(stage), needs, kAllStagesShape)) << "the first check";
    EXPECT_FALSE(checkUrbRequirement(urb, UrbStage(stage), needs, kAllStagesShape)) << "the same need again";
  }
}

// A block a buffer's data left is looked for in the entries of the stages
// the current pipeline shape runs: vertex and fragment alone, geometry with
// shape 1, hull and domain with shape 2, all five with shape 3; the compute
// stage's entries always, since a dispatch binds the same points.
TEST_F(HardwareContextTest, AMovedBlockIsLookedForInTheStagesOfTheCurrentShape) {
  ASSERT_TRUE(attached());
  ShadowStateBlock& shadow = *gpu.hardware.shadow;
  // Lends its address to a fake resource pointer. There is no GpuResource behind it, so it may be
  // compared but not followed.
  int32_t blockStandIn = 0;
  const GpuResource* block = reinterpret_cast<const GpuResource*>(&blockStandIn);
  enum class Where { Buffer, Storage, Compute };
  struct Case {
    const char* what;
    Where where;
    uint32_t stage, slot;
    bool found[4];  // by shape 0-3
  };
  const Case cases[] = {
      {"vertex buffer entry 0", Where::Buffer, kHardwareStageVertex, 0, {true, true, true, true}},
      {"fragment buffer entry 15", Where::Buffer, kHardwareStageFragment, 15, {true, true, true, true}},
      {"geometry buffer entry 3", Where::Buffer, kHardwareStageGeometry, 3, {false, true, false, true}},
      {"hull storage entry 39", Where::Storage, kHardwareStageHull, 39, {false, false, true, true}},
      {"domain buffer entry 2", Where::Buffer, kHardwareStageDomain, 2, {false, false, true, true}},
      {"compute storage entry 5", Where::Compute, kHardwareStageCompute, 5, {true, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A reference into the live tables, so the assignment below changes what the search sees.
    SurfaceCacheEntry& entry = c.where == Where::Buffer    ? shadow.surfaceCache[c.stage][c.slot]
                               : c.where == Where::Storage ? shadow.storageSurfaces[c.stage][c.slot]
                                                           : gpu.hardware.computeSurfaces.storageEntries[c.slot];
    GpuResource* const held = entry.resource;
    entry.resource = const_cast<GpuResource*>(block);
    for (int32_t shape = 0; shape < 4; ++shape) {
      gpu.hardware.pipelineShape = shape;
      EXPECT_EQ(activeStageSurfacesReference(gpu, block), c.found[shape]) << "shape " << shape;
    }
    // Put back before the next case, which must find its block in its own entry alone, and before
    // teardown, which must not meet the fake pointer.
    entry.resource = held;
  }
  gpu.hardware.pipelineShape = 0;
  // Null is not a block, so the answer is false whatever the entries hold.
  EXPECT_FALSE(activeStageSurfacesReference(gpu, nullptr));
}

} // namespace
} // namespace qa
