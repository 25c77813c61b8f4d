// The hardware half of the buffer copies, fills and staged writes: how a
// length is cut into passes, the element size and chunk shapes of a staged
// write, and the follow-up of a pass as it reaches an open batch: the
// workaround stalls and serial writes one table flag at a time, and the
// flush that takes their place when the batch is nearly full.
#include "hw/blit/BufferBlits.h"

#include "../HardwareHalfFixture.h"
#include "device/KernelBuffer.h"
#include "hw/KernelPort.h"
#include "memory/ResourceFlags.h"
#include "memory/ResourceInfo.h"
#include "hw/PipeControl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

TEST(BufferBlitPasses, ALengthIsCutIntoFullPassesThenTheRemainder) {
  const struct {
    uint32_t length;
    std::vector<uint32_t> passes;
  } rows[] = {
      {0, {}},
      {16384, {16384}},
      {16385, {16384, 1}},
      {40000, {16384, 16384, 7232}},
  };
  for (const auto& row : rows) {
    std::vector<uint32_t> passes;
    uint32_t next = 0;
    EXPECT_TRUE(forEachBufferBlitPass(row.length, kBufferBlitPassBytes, [&](uint32_t at, uint32_t bytes) {
      EXPECT_EQ(at, next);
      next += bytes;
      passes.push_back(bytes);
      return true;
    }));
    EXPECT_EQ(passes, row.passes) << row.length;
  }
  uint32_t calls = 0;
  EXPECT_FALSE(forEachBufferBlitPass(40000, kBufferBlitPassBytes, [&](uint32_t, uint32_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2u) << "the first refused pass ends the copy";
}

TEST(BufferBlitStaging, ChunksTakeTheLargestElementAndTheirRowShape) {
  EXPECT_EQ(stagingChunkBytes(), 65440u);
  const struct {
    const char* what;
    uint64_t offset;
    uint32_t length;
    uint32_t format;
    std::vector<StagingChunkShape> chunks;
  } rows[] = {
      {"6 bytes at 4", 4, 6, 0x10D, {{6, 3, 1, 6}}},
      {"100,000 bytes at 0", 0, 100000, 0x002, {{65440, 2045, 2, 32720}, {34560, 1080, 2, 17280}}},
      {"65,440 bytes at an odd offset", 7, 65440, 0x143, {{49152, 8192, 6, 8192}, {16288, 8144, 2, 8144}}},
      {"12 bytes at 8", 8, 12, 0x0CB, {{12, 3, 1, 12}}},
      {"64 bytes at 24", 24, 64, 0x087, {{64, 4, 2, 32}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const uint32_t shift = stagingElementShift(row.offset, row.length);
    EXPECT_EQ(rawElementFormat(shift), row.format);
    std::vector<StagingChunkShape> chunks;
    for (uint32_t done = 0; done < row.length;) {
      chunks.push_back(stagingChunkShape(row.length - done, shift));
      ASSERT_NE(chunks.back().bytes, 0u);
      done += chunks.back().bytes;
    }
    ASSERT_EQ(chunks.size(), row.chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].bytes, row.chunks[i].bytes) << i;
      EXPECT_EQ(chunks[i].width, row.chunks[i].width) << i;
      EXPECT_EQ(chunks[i].rows, row.chunks[i].rows) << i;
      EXPECT_EQ(chunks[i].pitch, row.chunks[i].pitch) << i;
    }
  }
}

// A view over an allocation takes the allocation's tiling, and no array
// pitch when the allocation is three-dimensional; a staging view keeps the
// template's array pitch and is linear.
TEST(BufferBlitViews, AThreeDimensionalAllocationGivesNoArrayPitch) {
  buildCommandTemplates();
  HvqResourceInfo info{};
  info.main.arrayPitchRows = 64;
  info.main.flags.set(HvqFlag::tiledTall);
  KernelBuffer buffer{};
  buffer.resourceInfo = &info;
  BlitSurfaceDesc base;
  std::memcpy(base.dwords, commandTemplate(TemplateId::SurfaceStateRender), sizeof base.dwords);
  const struct {
    const char* what;
    HvqResourceType type;
    bool fromAllocation;
    uint32_t qPitch;
    uint32_t tileMode;
  } rows[] = {
      {"3D allocation", Resource3D, true, 0, getResourceTileMode(info)},
      {"staging view", Resource2D, false, base.get(SurfaceField::QPitch), 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    info.main.type = row.type;
    const BlitSurfaceDesc view =
        describeByteRange(TemplateId::SurfaceStateRender, buffer, {0x143, 100, 2, 50, 0x1234, row.fromAllocation});
    EXPECT_EQ(view.get(SurfaceField::QPitch), row.qPitch);
    EXPECT_EQ(view.get(SurfaceField::TileMode), row.tileMode);
    EXPECT_EQ(view.get(SurfaceField::SurfaceType), 1u);
    EXPECT_EQ(view.format(), 0x143u);
    EXPECT_EQ(view.get(SurfaceField::WidthMinusOne), 99u);
    EXPECT_EQ(view.get(SurfaceField::HeightMinusOne), 1u);
    EXPECT_EQ(view.get(SurfaceField::PitchMinusOne), 49u);
    EXPECT_EQ(view.dwords[8], 0x1234u);
  }
}

/// A command the follow-up wrote: its header and dword 1.
struct FinishCommand {
  uint32_t header;
  uint32_t dword1;
  bool operator==(const FinishCommand& o) const { return header == o.header && dword1 == o.dword1; }
};

constexpr uint32_t kPc = 0x7A000004;
constexpr uint32_t kLoad = 0x14800002;
/// Dword 1 of the serial write without its address-space bit.
constexpr uint32_t kSerialWriteDword1 = 0x00104020;

class BufferBlitFinishTest : public HardwareHalfFixture {
protected:
  /// The commands finishBufferBlit appends, address-space bits cleared.
  std::vector<FinishCommand> finish() {
    const BatchSegment& segment = gpu.indirectState.segment;
    const uint32_t before = segment.len;
    EXPECT_TRUE(finishBufferBlit(gpu, true));
    std::vector<FinishCommand> out;
    for (uint32_t at = before; at < segment.len;) {
      const uint32_t* command = reinterpret_cast<const uint32_t*>(segment.buf + at);
      const uint32_t header = command[0] & ~(1u << 22);
      out.push_back({header, header == kPc ? command[1] & ~(1u << 24) : command[1]});
      at += header == kPc ? 24 : header == kLoad ? 16 : segment.len;
    }
    return out;
  }
  WaTable gates{};
};

TEST_F(BufferBlitFinishTest, EachWorkaroundFlagAddsItsOwnStep) {
  const FinishCommand invalidate{kPc, 0x00000C1C};
  const FinishCommand serial{kPc, kSerialWriteDword1};
  const struct {
    const char* what;
    std::vector<WaBit> flags;
    bool compute;
    std::vector<FinishCommand> commands;
    uint64_t serials;
  } rows[] = {
      {"no flag", {}, false, {invalidate}, 0},
      {"pre-invalidate stall", {{0x1E, 7}}, false, {{kPc, 0x00100012}, invalidate}, 0},
      {"serial write", {{0x2B, 7}}, false, {serial, invalidate}, 1},
      {"serial reloaded", {{0x2B, 7}, {0x1E, 3}}, false, {serial, {kLoad, 0x42008}, invalidate}, 1},
      {"reload alone writes nothing", {{0x1E, 3}}, false, {invalidate}, 0},
      {"scoreboard stall", {{0x2C, 3}}, false, {{kPc, 0x00000002}, invalidate}, 0},
      {"empty pipe control", {{0x9F, 7}}, false, {{kPc, 0}, invalidate}, 0},
      {"compute stall in the compute pipeline", {{0x2B, 7}, {0x14, 0}}, true,
       {{kPc, 0x00100000}, serial, invalidate}, 1},
      {"compute stall outside it", {{0x2B, 7}, {0x14, 0}}, false, {serial, invalidate}, 1},
      {"stall with serial writes: two serials", {{0x1E, 7}, {0x2B, 7}}, false,
       {serial, {kPc, 0x00100012}, serial, invalidate}, 2},
      {"every step", {{0x1E, 7}, {0x2B, 7}, {0x9F, 7}, {0x2C, 3}}, false,
       {serial, {kPc, 0}, {kPc, 0x00100012}, serial, {kPc, 0x00000002}, {kPc, 0}, invalidate}, 2},
  };
  attach();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    gates = WaTable{};
    for (WaBit bit : row.flags)
      gates.set(bit);
    gpu.indirectState.waTable = &gates;
    gpu.hardware.pipelineKind = row.compute ? kPipelineCompute : kPipeline3D;
    const uint64_t serial = port.view.BatchSerial;
    EXPECT_EQ(finish(), row.commands);
    EXPECT_EQ(port.view.BatchSerial - serial, row.serials);
  }
}

TEST_F(BufferBlitFinishTest, ANearlyFullBatchIsFlushedInsteadOfTheSteps) {
  attach();
  BatchSegment& segment = gpu.indirectState.segment;
  gpu.indirectState.gpuWorkStarted = true;
  const size_t submitted = port.submitted.size();
  segment.len = segment.capacity - 4096;
  const uint32_t end = segment.len;
  EXPECT_TRUE(finishBufferBlit(gpu, true));
  ASSERT_EQ(port.submitted.size(), submitted + 1) << "the batch was submitted";
  const std::vector<uint8_t>& batch = port.submitted.back();
  ASSERT_GE(batch.size(), end + 8u);
  uint32_t after[2];
  std::memcpy(after, batch.data() + end, sizeof after);
  EXPECT_FALSE(after[0] == kPc && after[1] == 0x01000C1Cu) << "the invalidation did not follow the last pass";
  EXPECT_FALSE(finishBufferBlit(gpu, false)) << "the result passes through";
}

// Before a pass the batch is flushed whenever the engine's own room test
// would flush it, so that bytes staged in the internal vertex buffer are
// never rewound by the engine after they were written; the staged bytes
// and the rectangle's 72 must fit besides.
TEST_F(BufferBlitFinishTest, HeadroomIsTheEnginesRoomAndTheStagedBytes) {
  attach();
  gpu.indirectState.gpuWorkStarted = true;
  CommandBuffer& cb = port.view;
  IndirectStateManager& ism = gpu.indirectState;
  // The fake port keeps no relocation list of its own: give it one.
  cb.relocationCapacity = 400;
  cb.batchApertureBytes = 0;
  cb.batchApertureLimit = uint64_t(1) << 40;
  const struct {
    const char* what;
    uint32_t relocationsFree;
    uint32_t vertexLeft;
    uint32_t staged;
    bool flushed;
  } rows[] = {
      {"room for all", 100, 4096, 1000, false},
      {"26 relocations free: the engine would flush", 26, 4096, 0, true},
      {"28 relocations free", 28, 4096, 0, false},
      {"staged bytes and vertices just too many", 100, 1072, 1000, true},
      {"staged bytes rounded to 4 and vertices fit", 100, 1077, 1001, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const size_t submitted = port.submitted.size();
    cb.relocationCount = cb.relocationCapacity - row.relocationsFree;
    ism.internalVertexUsed = ism.internalVertexSize - row.vertexLeft;
    ensureBlitHeadroom(gpu, row.staged);
    EXPECT_EQ(port.submitted.size(), submitted + (row.flushed ? 1 : 0));
    gpu.indirectState.gpuWorkStarted = true;
  }
}

} // namespace
} // namespace qa
