// The compute variant selection on a bare context over a kernel port that
// keeps its buffers, with a compile stand-in that counts its calls and
// keeps the record it was handed: the fast path that takes no lock, a
// miss that compiles once per key, the record's bytes, and a cache mutex
// that cannot be taken (the selection gives nothing and compiles nothing).
#include "core/context/ContextFlagWord.h"
#include "core/context/CurrentContext.h"
#include "core/context/DriverGlobals.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/Settings.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/ComputeDispatch.h"
#include "core/draw/ComputeKernelState.h"
#include "core/draw/ComputeStateEmission.h"
#include "core/draw/ComputeVariantSelection.h"
#include "core/draw/ComputeWalker.h"
#include "core/draw/DrawEmission.h"
#include "core/draw/DrawState.h"
#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/glsl/ShaderVariantCache.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl_fe/program_metadata/ShaderMetadata.h"
#include "device/CommandBuffer.h"
#include "hw/BatchSizes.h"
#include "hw/CommandTemplates.h"
#include "hw/ComputePipelineSwitch.h"
#include "hw/GpuContextState.h"
#include "hw/SystemKernel.h"
#include "tests/support/BareVariantCache.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/SurfaceStateDecoder.h"
#include "tests/hw/FakeSystemKernelBackEnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace qa {
namespace {

const uint8_t kKernel[64] = {0x5A};
constexpr size_t kComputeInfoBytes = 832;

/// What the compile stand-in saw, and whether its kernels take their
/// constants as walker indirect data.
struct CompileLog {
  uint32_t compiles = 0;
  std::vector<NosRecord> records;
  bool walkerData = false;
  /// Bytes of constant data (not walker data) the next compile reports.
  uint32_t constantBytes = 0;
};
/// The constant block of the constant-load rows: dword i holds 0xB0000000 + i.
uint32_t largeConstants[2048];
/// The constant block every variant of the walker-data rows shares.
uint32_t sharedConstants[4] = {0xC0C0C0C0, 0xC1C1C1C1, 0xC2C2C2C2, 0xC3C3C3C3};
CompileLog compileLog;

void put32(uint8_t* record, size_t offset, uint32_t value) { std::memcpy(record + offset, &value, sizeof value); }

/// A compute executable of kind 12, stage 5 whose kernel information holds
/// a SIMD16 kernel of 64 invocations; counts the call and keeps the record.
bool compileStandIn(GlContext*, ShaderVariantCache& cache, const NosRecord& record, CompiledVariant& variant) {
  ++compileLog.compiles;
  compileLog.records.push_back(record);
  ExecutableShader* executable = ExecutableShader::create(nullptr, cache.stage());
  auto* holder = static_cast<uint8_t*>(std::calloc(1, sizeof(void*) + stageOutputBlockSize(cache.stage())));
  auto* info = static_cast<uint8_t*>(std::calloc(1, kComputeInfoBytes));
  const uint8_t* kernel = kKernel;
  std::memcpy(info + 688, &kernel, sizeof kernel);
  put32(info, 696, sizeof kKernel);
  put32(info, 700, 64);
  put32(info, 704, 1);
  put32(info, 708, 64);
  if (compileLog.constantBytes) {
    const uint32_t* constants = largeConstants;
    std::memcpy(info + 808, &constants, sizeof constants);
    put32(info, 784, compileLog.constantBytes);
  }
  if (compileLog.walkerData) {
    put32(info, 716, 1);
    const uint32_t* constants = sharedConstants;
    std::memcpy(info + 808, &constants, sizeof constants);
    put32(info, 784, sizeof sharedConstants);
  }
  std::memcpy(holder, &info, sizeof info);
  executable->holder = holder;
  executable->driverBuilt = 1;
  executable->platform.eRenderCoreFamily = CoreFamily(12);
  variant.executable = executable;
  return true;
}

/// A cache mutex whose lock fails (or succeeds) on request.
struct StandInMutex {
  int result = 0;
  uint32_t locks = 0;
  uint32_t unlocks = 0;
};
void standInLock(void* native) { ++static_cast<StandInMutex*>(native)->locks; }
void standInUnlock(void* native) { ++static_cast<StandInMutex*>(native)->unlocks; }
int standInLockChecked(void* native) {
  StandInMutex* m = static_cast<StandInMutex*>(native);
  if (m->result == 0)
    ++m->locks;
  return m->result;
}

class ComputeSelection : public testing::Test, protected BareVariantCache<ComputeShaderVariantCache> {
protected:
  virtual bool walkerData() const { return false; }
  void SetUp() override {
    compileLog = CompileLog();
    compileLog.walkerData = walkerData();
    const ComputeVariantKey first;
    ASSERT_TRUE(open(kVariantStageCompute, &first, compileStandIn));
    mutex = CacheMutex{standInLock, standInUnlock, &standIn, standInLockChecked};
    cache->mutex = &mutex;
  }
  void TearDown() override {
    if (cache)
      cache->mutex = nullptr;
    close();
    destroyDriverMutexes();
  }

  draw::ComputeSelection select(const ComputeVariantKey& key) { return draw::selectComputeVariant(ctx, *cache, key); }
  /// The context's key: the conversion mode \p mode on unit 0.
  void storeContextComputeKey(uint8_t mode) { draw::storeContextComputeKey(gpu->hardware, conversionKey(mode)); }
  static ComputeVariantKey conversionKey(uint8_t mode) {
    ComputeVariantKey key;
    key.flags = ComputeKeyFlag::TextureGroup;
    key.texture.conversionFlag = 1;
    key.texture.conversionModes[0] = mode;
    return key;
  }
  void forgetMemo() { gpu->hardware.rememberedVariants[kVariantStageCompute] = RememberedVariantEntry{}; }

  StandInMutex standIn;
  CacheMutex mutex{};
};


// Each key compiles once; the same key again is served without a compile
// and without the lock; keys the order calls equal share a variant.
TEST_F(ComputeSelection, EachKeyCompilesOnceAndTheLastUsedKeyTakesNoLock) {
  ComputeVariantKey indirect;
  indirect.flags = ComputeKeyFlag::IndirectThreadGroups;
  ComputeVariantKey ignoredTables;
  ignoredTables.texture.conversionModes[4] = 3;
  struct Row {
    const char* what;
    ComputeVariantKey key;
    uint32_t compiles;
    bool compiled;
  };
  const Row rows[] = {
      {"the first key, compiled with the cache", ComputeVariantKey(), 1, false},
      {"the first key again", ComputeVariantKey(), 1, false},
      {"tables without bit 1", ignoredTables, 1, false},
      {"the indirect bit", indirect, 2, true},
      {"BT601", conversionKey(1), 3, true},
      {"BT709", conversionKey(2), 4, true},
      {"BT601 again", conversionKey(1), 4, false},
      {"the indirect key again", indirect, 4, false},
  };
  draw::ComputeKernelState* first = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const draw::ComputeSelection s = select(row.key);
    ASSERT_EQ(s.status, draw::ComputeSelectionStatus::Selected);
    EXPECT_EQ(s.compiled, row.compiled);
    EXPECT_EQ(compileLog.compiles, row.compiles);
    EXPECT_NE(s.variant, nullptr);
    if (!first)
      first = s.variant;
    if (std::strcmp(row.what, "tables without bit 1") == 0 || std::strcmp(row.what, "the first key again") == 0) {
      EXPECT_EQ(s.variant, first);
    }
  }
  // Unchanged key through the memo and the last-used node: no lock.
  select(conversionKey(7));
  const uint32_t locks = standIn.locks;
  for (int i = 0; i < 10; ++i)
    ASSERT_EQ(select(conversionKey(7)).status, draw::ComputeSelectionStatus::Selected);
  EXPECT_EQ(standIn.locks, locks);
  EXPECT_EQ(standIn.locks, standIn.unlocks);
}

// The record the compile is handed: the key's fields at their offsets of
// the 224-byte record, every other byte 0.
TEST_F(ComputeSelection, TheCompileIsHandedTheKeysRecord) {
  ComputeVariantKey key;
  key.flags = ComputeKeyFlag::IndirectThreadGroups | ComputeKeyFlag::TextureGroup;
  key.texture.planarFlag = 1;
  key.texture.conversionFlag = 1;
  key.texture.planarFormats[2] = 4;
  key.texture.conversionModes[2] = 1;
  key.texture.swizzleModes[9] = 1;
  ASSERT_EQ(select(key).status, draw::ComputeSelectionStatus::Selected);
  ASSERT_EQ(compileLog.records.size(), 2u) << "the cache's first key, then this one";
  const NosRecord& record = compileLog.records.back();
  std::vector<uint8_t> expected(224, 0);
  expected[0] = 0x3;
  expected[4 + 2 * 4] = 4;
  expected[132 + 2] = 1;
  expected[164 + 9] = 1;
  expected[196] = 1;
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(record.bytes[i], expected[i]) << "byte " << i;
}

// A lock that fails: a context without a memo gets nothing, the selection
// compiles nothing; a key already in the context's map still needs no lock;
// a new key's miss gets nothing; with the lock back the miss compiles.
TEST_F(ComputeSelection, AFailedLockSelectsNothingAndCompilesNothing) {
  ASSERT_EQ(select(ComputeVariantKey()).status, draw::ComputeSelectionStatus::Selected);
  ASSERT_EQ(compileLog.compiles, 1u);
  standIn.result = EDEADLK;
  struct Row {
    const char* what;
    bool forget;
    ComputeVariantKey key;
    draw::ComputeSelectionStatus status;
    uint32_t compiles;
  };
  const Row rows[] = {
      {"the last-used key through the memo", false, ComputeVariantKey(), draw::ComputeSelectionStatus::Selected, 1},
      {"a new key's miss", false, conversionKey(2), draw::ComputeSelectionStatus::LockFailed, 1},
      {"without the memo", true, ComputeVariantKey(), draw::ComputeSelectionStatus::LockFailed, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.forget)
      forgetMemo();
    const draw::ComputeSelection s = select(row.key);
    EXPECT_EQ(s.status, row.status);
    EXPECT_EQ(s.variant == nullptr, row.status != draw::ComputeSelectionStatus::Selected);
    EXPECT_EQ(compileLog.compiles, row.compiles);
  }
  EXPECT_EQ(standIn.locks, standIn.unlocks) << "no lock is left held";
  standIn.result = 0;
  EXPECT_EQ(select(conversionKey(2)).status, draw::ComputeSelectionStatus::Selected);
  EXPECT_EQ(compileLog.compiles, 2u);
}

/// The commands emitComputeWalker appends for the dispatch in \p state.
std::vector<test::DecodedCommand> walkerCommands(GpuContextState& gpu, GlContext* ctx) {
  BatchSegment& segment = *gpu.indirectState.currentSegment;
  const uint32_t from = segment.len;
  draw::emitComputeWalker(gpu, ctx);
  std::vector<uint32_t> dwords((segment.len - from) / 4);
  std::memcpy(dwords.data(), segment.buf + from, dwords.size() * 4);
  return test::decodeBatch(dwords).Commands;
}

// The walker's predicate: set under conditional rendering; for an indirect
// dispatch on platforms with byte 0x29 bit 5 also set, after the three
// counts' zero tests (started with the inverted conditional-render
// predicate, or with 0x2418 cleared, when none is active).
TEST_F(ComputeSelection, ZeroCountPredicationAndTheConditionalRenderPredicate) {
  gpu->hardware.computeProgram = cache;
  WaTable table = {};
  gpu->indirectState.waTable = &table;
  struct Row {
    const char* what;
    bool indirect;
    bool workaround;
    bool conditionalRender;
    bool predicated;
    /// The one-dword predicate commands, in order.
    std::vector<uint32_t> predicates;
    /// The register each load-immediate of the zero tests writes.
    std::vector<uint32_t> cleared;
    uint32_t countLoads;
  };
  const Row rows[] = {
      {"direct", false, false, false, false, {}, {}, 0},
      {"direct under conditional render", false, true, true, true, {}, {}, 0},
      {"indirect without the workaround", true, false, false, false, {}, {}, 0},
      {"indirect without the workaround under conditional render", true, false, true, true, {}, {}, 0},
      {"indirect with the workaround", true, true, false, true, {0x06000092, 0x06000092, 0x060000D2}, {0x2418, 0x2408},
       3},
      {"indirect with the workaround under conditional render", true, true, true, true,
       {0x06000098, 0x06000092, 0x06000092, 0x060000D2}, {0x2408}, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    table.Bytes[0x29] = row.workaround ? 1u << 5 : 0;
    draw::drawState(ctx).emit.conditionalRenderActive = row.conditionalRender ? 1 : 0;
    draw::ComputeDispatchState& state = draw::computeDispatchState(ctx);
    state.rendezvousDispatch = 0;
    state.readsNumWorkGroups = 0;
    state.indirect = row.indirect ? 1 : 0;
    state.indirectBuffer = nullptr;
    state.indirectOffset = 0;
    state.groupCountX = state.groupCountY = state.groupCountZ = 2;
    const std::vector<test::DecodedCommand> commands = walkerCommands(*gpu, ctx);
    std::vector<uint32_t> predicates;
    std::vector<uint32_t> cleared;
    uint32_t countLoads = 0;
    const test::DecodedCommand* walker = nullptr;
    for (const test::DecodedCommand& c : commands) {
      const uint32_t header = c.dword(0);
      if ((header & 0xFF800000u) == 0x06000000u)
        predicates.push_back(header);
      else if ((header & 0xFF800000u) == 0x11000000u && (c.dword(1) == 0x2418 || c.dword(1) == 0x2408))
        cleared.push_back(c.dword(1));
      else if ((header & 0xFF800000u) == 0x14800000u && c.dword(1) == 0x2400)
        ++countLoads;
      else if (c.Header.commandKey() == 0x71050000u)
        walker = &c;
    }
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ((walker->dword(0) >> 8 & 1) != 0, row.predicated);
    EXPECT_EQ((walker->dword(0) >> 10 & 1) != 0, row.indirect);
    EXPECT_EQ(predicates, row.predicates);
    EXPECT_EQ(cleared, row.cleared);
    EXPECT_EQ(countLoads, row.countLoads);
  }
  draw::drawState(ctx).emit.conditionalRenderActive = 0;
  gpu->hardware.computeProgram = nullptr;
}

// The rendezvous dispatch: nothing at all while its kernel was never
// built; with a kernel, 0x2248 = 0x100 before the switch to compute, a
// walker of the group count in X, the counter in the null surface's buffer
// at entry 56, the counter reset after the walker, and no other write of
// 0x2248 on the way back to 3D; the draw after it writes 0x2248 = 0 once.
// With fewer than 48 free residency entries, or a batch 4096 bytes or
// less short of full, the dispatch restarts the batch and enters compute
// once more.
TEST_F(ComputeSelection, TheRendezvousDispatchRunsOnlyWithItsKernel) {
  draw::ComputeDispatchState& state = draw::computeDispatchState(ctx);
  BatchSegment& segment = *gpu->indirectState.currentSegment;
  state.rendezvousCache = nullptr;
  state.rendezvousVariant = nullptr;
  const uint32_t before = segment.len;
  draw::dispatchRendezvousKernel(ctx, 24);
  EXPECT_EQ(segment.len, before) << "never built: nothing sent";

  const draw::ComputeSelection kernel = select(ComputeVariantKey());
  ASSERT_EQ(kernel.status, draw::ComputeSelectionStatus::Selected);
  CommandBuffer& commandBuffer = port.commandBuffer();
  struct Row {
    const char* what;
    uint32_t freeEntries;
    /// Bytes of batch room before the dispatch; 0: as the batch has.
    uint32_t batchRoom;
    std::vector<std::string> order;
  };
  const std::vector<std::string> restartOrder = {"3D", "compute", "walker", "counter reset", "3D"};
  const Row rows[] = {
      {"room", 1024, 0, {"0x2248", "compute", "walker", "counter reset", "3D"}},
      // The register write went out with the batch the restart submitted;
      // the new batch starts in 3D and enters compute again.
      {"47 free residency entries", 47, 0, restartOrder},
      {"a batch 4096 bytes short", 1024, 4096, restartOrder},
      // The register write (12 bytes) and the switch to compute still find
      // their room; the validation after them does not.
      {"a batch 4116 bytes short", 1024, 4116, restartOrder},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    commandBuffer.relocationCount = 0;
    commandBuffer.relocationCapacity = row.freeEntries;
    state.rendezvousCache = cache;
    state.rendezvousVariant = kernel.variant;
    // The dispatch runs on a context with a device and a command buffer:
    // the port's, and a device the path never calls.
    ctx->commandBuffer = &commandBuffer;
    alignas(void*) static uint8_t device[64];
    ctx->kernelDevice = reinterpret_cast<KernelDevice*>(device);
    const uint32_t from = segment.len;
    const size_t submitted = port.submitted.size();
    const uint32_t capacity = segment.capacity;
    if (row.batchRoom)
      segment.capacity = segment.len + row.batchRoom;
    draw::dispatchRendezvousKernel(ctx, 24);
    segment.capacity = capacity;
    const bool restarted = port.submitted.size() != submitted;
    EXPECT_EQ(restarted, row.freeEntries < 48 || row.batchRoom != 0);
    const IndirectStateManager& ism = gpu->indirectState;
    const ComputeBindingRecord& record = gpu->hardware.compute.binding;
    const uint32_t counter = record.bindingTable[56] & ~0x3Fu;
    ASSERT_NE(counter, 0u) << "entry 56 names a surface";
    EXPECT_EQ(std::memcmp(ism.surfaceState.mapping + counter, ism.nullSurfaceState, 64), 0) << "the null surface";
    uint32_t published = 0;
    std::memcpy(&published, ism.surfaceState.mapping + record.bindingTableOffset + 56 * 4, 4);
    EXPECT_EQ(published, record.bindingTable[56]) << "the published table holds it";
    EXPECT_EQ(state.rendezvousDispatch, 1u) << "until the next draw";
    const uint32_t drawFrom = segment.len;
    draw::completeDraw(ctx, 0);
    draw::completeDraw(ctx, 0);
    EXPECT_EQ(state.rendezvousDispatch, 0u);
    std::vector<uint32_t> afterDraw((segment.len - drawFrom) / 4);
    std::memcpy(afterDraw.data(), segment.buf + drawFrom, afterDraw.size() * 4);
    std::vector<uint32_t> cleared;
    for (const test::DecodedCommand& c : test::decodeBatch(afterDraw).Commands)
      if ((c.dword(0) & 0xFF800000u) == 0x11000000u && c.dword(1) == 0x2248)
        cleared.push_back(c.dword(2));
    EXPECT_EQ(cleared, (std::vector<uint32_t>{0})) << "the first draw after it, once";
    ctx->commandBuffer = nullptr;
    ctx->kernelDevice = nullptr;
    state.rendezvousCache = nullptr;
    state.rendezvousVariant = nullptr;
    ASSERT_EQ(gpu->indirectState.currentSegment, &segment);
    const uint32_t start = restarted ? 0 : from;
    ASSERT_GT(drawFrom, start);
    std::vector<uint32_t> dwords((drawFrom - start) / 4);
    std::memcpy(dwords.data(), segment.buf + start, dwords.size() * 4);
    const std::vector<test::DecodedCommand> commands = test::decodeBatch(dwords).Commands;
    std::vector<std::string> order;
    std::vector<uint32_t> rendezvousWrites;
    const test::DecodedCommand* walker = nullptr;
    for (const test::DecodedCommand& c : commands) {
      const uint32_t header = c.dword(0);
      if ((header & 0xFF800000u) == 0x11000000u && c.dword(1) == 0x2248) {
        rendezvousWrites.push_back(c.dword(2));
        order.push_back("0x2248");
      } else if (header == 0x69041312u) {
        order.push_back("compute");
      } else if (header == 0x69041310u) {
        order.push_back("3D");
      } else if (c.Header.commandKey() == 0x71050000u) {
        walker = &c;
        order.push_back("walker");
      } else if (c.Header.commandKey() == 0x7A000000u && (c.dword(1) & 0x00FFFFFFu) == 0x00104000u) {
        order.push_back("counter reset");
      }
    }
    EXPECT_EQ(order, row.order);
    if (!restarted) {
      EXPECT_EQ(rendezvousWrites, (std::vector<uint32_t>{0x100}));
    } else {
      // The submitted batch ends with the register write and the switch
      // to compute that the restart cut short.
      ASSERT_FALSE(port.submitted.empty());
      const std::vector<uint8_t>& bytes = port.submitted.back();
      std::vector<uint32_t> old(bytes.size() / 4);
      std::memcpy(old.data(), bytes.data(), old.size() * 4);
      bool written = false;
      for (const test::DecodedCommand& c : test::decodeBatch(old).Commands)
        written = written || ((c.dword(0) & 0xFF800000u) == 0x11000000u && c.dword(1) == 0x2248 && c.dword(2) == 0x100);
      EXPECT_TRUE(written);
    }
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->dword(7), 24u);
    EXPECT_EQ(walker->dword(10), 1u);
    EXPECT_EQ(walker->dword(12), 1u);
  }
}

// Inside glBegin/glEnd both entry points refuse with GL_INVALID_OPERATION
// before any other check, and send nothing; outside, the argument checks
// and then the program check answer.
TEST_F(ComputeSelection, InsideBeginEndTheDispatchIsRefusedFirst) {
  setCurrentGlContext(ctx);
  BatchSegment& segment = *gpu->indirectState.currentSegment;
  struct Row {
    const char* what;
    bool inside;
    GLuint x;
    GLintptr indirect;
    bool useIndirect;
    GLenum error;
  };
  const Row rows[] = {
      {"inside, (1, 1, 1)", true, 1, 0, false, GL_INVALID_OPERATION},
      {"inside, (65536, 1, 1)", true, 65536, 0, false, GL_INVALID_OPERATION},
      {"inside, (0, 1, 1)", true, 0, 0, false, GL_INVALID_OPERATION},
      {"inside, indirect -4", true, 0, -4, true, GL_INVALID_OPERATION},
      {"outside, (0, 1, 1)", false, 0, 0, false, GL_NO_ERROR},
      {"outside, (65536, 1, 1)", false, 65536, 0, false, GL_INVALID_VALUE},
      {"outside, (1, 1, 1) without a program", false, 1, 0, false, GL_INVALID_OPERATION},
      {"outside, indirect -4", false, 0, -4, true, GL_INVALID_VALUE},
      {"outside, indirect 0 without a buffer", false, 0, 0, true, GL_INVALID_OPERATION},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.inside)
      ctx->flags |= kFlagWordInsideBeginEnd;
    else
      ctx->flags &= ~kFlagWordInsideBeginEnd;
    const uint32_t from = segment.len;
    if (row.useIndirect)
      glDispatchComputeIndirect(row.indirect);
    else
      glDispatchCompute(row.x, 1, 1);
    EXPECT_EQ(takeGlError(ctx), row.error);
    EXPECT_EQ(segment.len, from) << "nothing sent";
  }
  ctx->flags &= ~kFlagWordInsideBeginEnd;
  setCurrentGlContext(nullptr);
}

// Constant data loaded with the constant-load command: a heap copy of the
// block with the three counts of a direct dispatch that reads
// gl_NumWorkGroups written in (the variant's block unchanged), and on
// platforms with byte 0x32 bit 6 a status-buffer flush before and after
// the load when the block is larger than 4032 bytes.
TEST_F(ComputeSelection, LargeConstantBlocksAreBracketedAndTheCountsGoIntoTheHeapCopy) {
  for (uint32_t i = 0; i < 2048; ++i)
    largeConstants[i] = 0xB0000000u + i;
  gpu->hardware.computeProgram = cache;
  WaTable table = {};
  gpu->indirectState.waTable = &table;
  CommandBuffer& commandBuffer = port.commandBuffer();
  struct Row {
    const char* what;
    uint32_t bytes;
    bool workaround;
    bool bracketed;
  };
  const Row rows[] = {
      {"4033 bytes with the workaround", 4033, true, true},
      {"4032 bytes with the workaround", 4032, true, false},
      {"4033 bytes without it", 4033, false, false},
      {"64 bytes with the workaround", 64, true, false},
  };
  uint8_t mode = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    table.Bytes[0x32] = row.workaround ? 1u << 6 : 0;
    compileLog.constantBytes = row.bytes;
    // A key of its own, so that the variant is compiled with this size.
    storeContextComputeKey(mode++);
    draw::ComputeDispatchState& state = draw::computeDispatchState(ctx);
    state.rendezvousDispatch = 0;
    state.readsNumWorkGroups = 1;
    state.indirect = 0;
    state.indirectBuffer = nullptr;
    state.groupCountX = 3;
    state.groupCountY = 5;
    state.groupCountZ = 1;
    commandBuffer.relocationCount = 0;
    commandBuffer.relocationCapacity = 1024;
    BatchSegment& segment = *gpu->indirectState.currentSegment;
    const uint32_t from = segment.len;
    const size_t submitted = port.submitted.size();
    enterComputePipeline(*gpu, false);
    ASSERT_EQ(draw::validateComputePipeline(*gpu, ctx), draw::ComputeValidation::Ready);
    ASSERT_EQ(port.submitted.size(), submitted) << "no restart";
    std::vector<uint32_t> dwords((segment.len - from) / 4);
    std::memcpy(dwords.data(), segment.buf + from, dwords.size() * 4);
    const std::vector<test::DecodedCommand> commands = test::decodeBatch(dwords).Commands;
    size_t load = commands.size();
    for (size_t i = 0; i < commands.size(); ++i)
      if (commands[i].dword(0) == 0x70010002u)
        load = i;
    ASSERT_LT(load, commands.size()) << "a constant load";
    ASSERT_GT(load, 0u);
    ASSERT_LT(load + 1, commands.size());
    EXPECT_EQ(commands[load].dword(2), row.bytes);
    EXPECT_EQ(commands[load - 1].dword(0) == 0x17830501u, row.bracketed) << "before";
    EXPECT_EQ(commands[load + 1].dword(0) == 0x17830501u, row.bracketed) << "after";
    const uint32_t at = commands[load].dword(3);
    EXPECT_EQ(at % 64, 0u);
    const IndirectStateBuffer& heap = gpu->indirectState.dynamicState;
    ASSERT_LE(at + row.bytes, heap.used);
    uint32_t copy[16];
    std::memcpy(copy, heap.mapping + at, sizeof copy);
    const uint32_t expected[16] = {3, 5, 1, 0xB0000003, 0xB0000004, 0xB0000005, 0xB0000006, 0xB0000007,
                                   0xB0000008, 0xB0000009, 0xB000000A, 0xB000000B, 0xB000000C, 0xB000000D,
                                   0xB000000E, 0xB000000F};
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(copy[i], expected[i]) << "dword " << i;
    EXPECT_EQ(largeConstants[0], 0xB0000000u) << "the variant's block";
    EXPECT_EQ(largeConstants[2], 0xB0000002u) << "the variant's block";
    draw::leaveComputePipeline(*gpu, ctx);
  }
  compileLog.constantBytes = 0;
  gpu->hardware.computeProgram = nullptr;
}

// The system routine's state in the kernel state: written by the first
// validation after the process's system kernel was made and by no later
// one; the two system-thread register loads only with
// "OGL_enableSystemThread" 1, then the code address (read), the second
// buffer's address (written) and the five 3D stages' pointers, each at a
// table whose entry 0 is a buffer surface of the debug-surface size over
// the debug-surface buffer (relocated for writing), ahead of the media
// front end.
TEST_F(ComputeSelection, OnlyTheFirstValidationAfterTheSystemKernelIsMadeWritesItsState) {
  constexpr uint32_t kDebugSurfaceBytes = 2048;
  const uint32_t stagePointers[] = {0x78260000u, 0x78290000u, 0x782A0000u, 0x78270000u, 0x78280000u};
  FakeSystemKernelBackEnd backEnd;
  backEnd.saveAreaRequest = 1;
  backEnd.dataSize = kDebugSurfaceBytes;
  backEnd.install();
  port.acceptSurfaceRelocations = true;
  gpu->hardware.computeProgram = cache;
  CommandBuffer& commandBuffer = port.commandBuffer();
  const int32_t systemThread = settings().OGL_enableSystemThread;
  struct Row {
    int32_t systemThread;
    /// Register and value of each load-immediate before the address commands.
    std::vector<std::pair<uint32_t, uint32_t>> loads;
  };
  const Row rows[] = {
      {0, {}},
      {1, {{0x20EC, 0x00400040}, {0xE400, 0x10}}},
      {2, {}},
  };
  uint8_t mode = 90;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "OGL_enableSystemThread " << row.systemThread);
    settings().OGL_enableSystemThread = row.systemThread;
    IndirectStateManager& ism = gpu->indirectState;
    ASSERT_EQ(acquireSystemKernel(ism, 2), 1);
    ism.systemKernelHeld = 1;
    const SystemKernel* kernel = currentSystemKernel();
    ASSERT_NE(kernel, nullptr);
    ASSERT_EQ(kernel->emitOnce, 1u) << "set when the record is made";
    storeContextComputeKey(mode++);
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "the first validation" : "the second validation");
      draw::ComputeDispatchState& state = draw::computeDispatchState(ctx);
      state.rendezvousDispatch = 0;
      state.readsNumWorkGroups = 0;
      state.indirect = 0;
      state.indirectBuffer = nullptr;
      state.groupCountX = state.groupCountY = state.groupCountZ = 1;
      markComputeStateDirty(gpu->hardware.compute);
      commandBuffer.relocationCount = 0;
      commandBuffer.relocationCapacity = 1024;
      port.relocations.clear();
      port.surfaceRelocations.clear();
      BatchSegment& segment = *ism.currentSegment;
      const uint32_t from = segment.len;
      enterComputePipeline(*gpu, false);
      const uint32_t validationFrom = segment.len;
      ASSERT_EQ(draw::validateComputePipeline(*gpu, ctx), draw::ComputeValidation::Ready);
      std::vector<uint32_t> dwords((segment.len - validationFrom) / 4);
      std::memcpy(dwords.data(), segment.buf + validationFrom, dwords.size() * 4);
      draw::leaveComputePipeline(*gpu, ctx);
      ASSERT_GT(validationFrom, from);
      std::vector<std::pair<uint32_t, uint32_t>> loads;
      std::vector<uint32_t> order;
      std::vector<uint32_t> tables;
      for (const test::DecodedCommand& c : test::decodeBatch(dwords).Commands) {
        const uint32_t header = c.dword(0);
        const bool pointer = std::find(std::begin(stagePointers), std::end(stagePointers), header) != std::end(stagePointers);
        if (header == 0x11000001u && (c.dword(1) == 0x20EC || c.dword(1) == 0xE400))
          loads.emplace_back(c.dword(1), c.dword(2));
        else if (header == 0x61020001u || header == 0x61040001u || pointer || c.Header.commandKey() == 0x70000000u)
          order.push_back(c.Header.commandKey() == 0x70000000u ? 0x70000000u : header);
        if (pointer)
          tables.push_back(c.dword(1) & 0xFFE0u);
      }
      uint32_t debugSurfaces = 0;
      for (uint32_t table : tables) {
        uint32_t entry = 0;
        std::memcpy(&entry, ism.surfaceState.mapping + table, 4);
        uint32_t state[16];
        std::memcpy(state, ism.surfaceState.mapping + entry, sizeof state);
        const test::DecodedSurfaceState decoded = test::decodeSurfaceState(state);
        EXPECT_EQ(decoded.type, test::kBufferSurfaceType);
        EXPECT_EQ(test::bufferElementsOf(decoded), kDebugSurfaceBytes);
        for (const FakeRelocation& r : port.surfaceRelocations)
          debugSurfaces += r.batchOffset == entry + 32 && r.target == kernel->dataBuffer->kernelBuffer && r.write;
      }
      uint32_t codeReads = 0, bufferWrites = 0;
      for (const FakeRelocation& r : port.relocations) {
        codeReads += r.target == kernel->kernelBuffer->kernelBuffer && !r.write;
        bufferWrites += r.target == kernel->saveAreaBuffer->kernelBuffer && r.write;
      }
      if (pass == 0) {
        EXPECT_EQ(loads, row.loads);
        std::vector<uint32_t> expected = {0x61020001u, 0x61040001u};
        expected.insert(expected.end(), std::begin(stagePointers), std::end(stagePointers));
        expected.push_back(0x70000000u);
        EXPECT_EQ(order, expected);
        EXPECT_EQ(debugSurfaces, 5u) << "each stage's debug surface, relocated for writing";
        EXPECT_EQ(codeReads, 1u);
        EXPECT_EQ(bufferWrites, 1u);
        EXPECT_EQ(kernel->emitOnce, 0u) << "cleared by the validation that wrote the state";
      } else {
        EXPECT_TRUE(loads.empty());
        EXPECT_EQ(order, (std::vector<uint32_t>{0x70000000u}));
        EXPECT_EQ(codeReads + bufferWrites, 0u);
      }
    }
    ism.systemKernelHeld = 0;
    releaseSystemKernelReference(&ism);
    ASSERT_EQ(currentSystemKernel(), nullptr);
  }
  settings().OGL_enableSystemThread = systemThread;
  port.acceptSurfaceRelocations = false;
  gpu->hardware.computeProgram = nullptr;
}

// An indirect dispatch of a kernel that reads gl_NumWorkGroups binds the
// indirect buffer at the lowest index below 16 that no buffer slot uses:
// with slots 0 and 1 in use, index 2, which the heap copy of the constant
// block carries in its first dword; the variant's block keeps its own
// value.
TEST_F(ComputeSelection, TheIndirectBufferTakesTheFirstFreeBufferSlot) {
  for (uint32_t i = 0; i < 2048; ++i)
    largeConstants[i] = 0xB0000000u + i;
  ShaderDeclInfo* decl = ShaderMetadata::getInputDeclInfo(metadata);
  ASSERT_NE(decl, nullptr);
  gpu->hardware.computeProgram = cache;
  CommandBuffer& commandBuffer = port.commandBuffer();
  struct Row {
    const char* what;
    std::vector<uint8_t> bufferSlots;
    uint32_t index;
  };
  const Row rows[] = {
      {"no buffer slots", {}, 0},
      {"slots 0 and 1", {0, 1}, 2},
      {"slots 0, 1 and 2", {0, 1, 2}, 3},
      {"slot 1", {1}, 0},
  };
  uint8_t mode = 40;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::memset(decl->slotList, 0xFF, sizeof decl->slotList);
    decl->slotMask = 0;
    for (size_t i = 0; i < row.bufferSlots.size(); ++i) {
      decl->slotList[i] = row.bufferSlots[i];
      decl->slotMask |= 1u << row.bufferSlots[i];
    }
    decl->slotListCount = uint8_t(row.bufferSlots.size());
    decl->bindingTableSize = 16;
    compileLog.constantBytes = 64;
    storeContextComputeKey(mode++);
    draw::ComputeDispatchState& state = draw::computeDispatchState(ctx);
    state.rendezvousDispatch = 0;
    state.readsNumWorkGroups = 1;
    state.indirect = 1;
    state.indirectBuffer = nullptr;
    state.indirectOffset = 0;
    gpu->hardware.compute.binding.indirectBufferChanged = 1;
    gpu->hardware.compute.binding.bufferMask = 0xFFFFFFFFu;
    gpu->hardware.compute.binding.indirectBindingIndex = 0xEE;
    // What the end of a dispatch marks: every group is sent again.
    gpu->hardware.compute.dirty = kComputeDirtyAll;
    gpu->hardware.compute.dirtyWord = kComputeDirtyWordAll;
    commandBuffer.relocationCount = 0;
    commandBuffer.relocationCapacity = 1024;
    BatchSegment& segment = *gpu->indirectState.currentSegment;
    const uint32_t from = segment.len;
    enterComputePipeline(*gpu, false);
    ASSERT_EQ(draw::validateComputePipeline(*gpu, ctx), draw::ComputeValidation::Ready);
    EXPECT_EQ(gpu->hardware.compute.binding.indirectBindingIndex, row.index);
    std::vector<uint32_t> dwords((segment.len - from) / 4);
    std::memcpy(dwords.data(), segment.buf + from, dwords.size() * 4);
    uint32_t at = UINT32_MAX;
    for (const test::DecodedCommand& c : test::decodeBatch(dwords).Commands)
      if (c.dword(0) == 0x70010002u)
        at = c.dword(3);
    ASSERT_NE(at, UINT32_MAX) << "a constant load";
    uint32_t copy[2];
    std::memcpy(copy, gpu->indirectState.dynamicState.mapping + at, sizeof copy);
    EXPECT_EQ(copy[0], row.index) << "the heap copy's first dword";
    EXPECT_EQ(copy[1], 0xB0000001u);
    EXPECT_EQ(largeConstants[0], 0xB0000000u) << "the variant's block";
    draw::leaveComputePipeline(*gpu, ctx);
  }
  std::memset(decl->slotList, 0xFF, sizeof decl->slotList);
  decl->slotListCount = 0;
  decl->slotMask = 0;
  compileLog.constantBytes = 0;
  gpu->hardware.computeProgram = nullptr;
}

class ComputeWalkerData : public ComputeSelection {
protected:
  bool walkerData() const override { return true; }
};

// A kernel that takes its constants as walker indirect data gets a heap
// copy of the block with gl_NumWorkGroups written in: the three counts of
// a direct dispatch, the indirect buffer's binding index of an indirect
// one. The variant's own block, shared by the share group, stays as it is.
TEST_F(ComputeWalkerData, TheCountsGoIntoTheHeapCopyAndNeverIntoTheVariantsBlock) {
  gpu->hardware.computeProgram = cache;
  struct Row {
    const char* what;
    bool indirect;
    uint32_t expected[4];
  };
  const Row rows[] = {
      {"direct (3, 5, 1)", false, {3, 5, 1, 0xC3C3C3C3}},
      {"indirect at binding index 2", true, {2, 0xC1C1C1C1, 0xC2C2C2C2, 0xC3C3C3C3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    draw::ComputeDispatchState& state = draw::computeDispatchState(ctx);
    state.rendezvousDispatch = 0;
    state.readsNumWorkGroups = 1;
    state.indirect = row.indirect ? 1 : 0;
    state.indirectBuffer = nullptr;
    state.indirectOffset = 0;
    state.groupCountX = 3;
    state.groupCountY = 5;
    state.groupCountZ = 1;
    gpu->hardware.compute.binding.indirectBindingIndex = 2;
    BatchSegment& segment = *gpu->indirectState.currentSegment;
    const uint32_t from = segment.len;
    draw::emitComputeWalker(*gpu, ctx);
    std::vector<uint32_t> dwords((segment.len - from) / 4);
    std::memcpy(dwords.data(), segment.buf + from, dwords.size() * 4);
    const test::DecodedBatch batch = test::decodeBatch(dwords);
    const test::DecodedCommand* walker = nullptr;
    for (const test::DecodedCommand& c : batch.Commands)
      if (c.Header.commandKey() == 0x71050000u)
        walker = &c;
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->dword(2), sizeof sharedConstants) << "the indirect-data length";
    const uint32_t at = walker->dword(3);
    EXPECT_EQ(at % 64, 0u);
    const IndirectStateBuffer& heap = gpu->indirectState.dynamicState;
    ASSERT_LE(at + sizeof sharedConstants, heap.used);
    uint32_t copy[4];
    std::memcpy(copy, heap.mapping + at, sizeof copy);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(copy[i], row.expected[i]) << "dword " << i;
    const uint32_t untouched[4] = {0xC0C0C0C0, 0xC1C1C1C1, 0xC2C2C2C2, 0xC3C3C3C3};
    EXPECT_EQ(std::memcmp(sharedConstants, untouched, sizeof untouched), 0) << "the variant's block";
  }
  gpu->hardware.computeProgram = nullptr;
}

} // namespace
} // namespace qa
