// The pixel draws' vertex input on a hardware half attached to the
// simulated device: what reaches the batch, the internal vertex buffer and
// the dynamic-state heap, and the relocation the vertex buffer gets.
#include "hw/rectops/PixelDrawInput.h"
#include "hw/rectops/PixelDrawPipeline.h"

#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"
#include "hw/ShadowStateBlock.h"
#include "hw/blit/BlitEngine.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qa {
namespace {

// Each device test runs one pixel-draw emitter through appended(), which hands back the commands
// it added as a decoded batch, and then checks both those commands and the state the emitter
// changed in memory. The tests set up their cases by writing straight into the context: heap fill
// levels, dirty masks, shadow state and workaround bits. Commands are picked by the upper half of
// their first dword, so a count means commands of one kind. The two scissor tests at the end need
// no device and check plain arithmetic.
class PixelDrawOnKernelTest : public test::StageCommandsOnKernel {
protected:
  ShadowStateBlock& shadow() { return *hw().shadow; }

  // The result points into b.Commands, so the batch must outlive it; callers keep the batch in a
  // local. Opcode 0x7809, for example, matches a first dword of 0x78090019, whose lower half is
  // the command's length field.
  static std::vector<const test::DecodedCommand*> withOpcode(const test::DecodedBatch& b, uint32_t opcode) {
    std::vector<const test::DecodedCommand*> found;
    for (const test::DecodedCommand& c : b.Commands)
      if (c.dword(0) >> 16 == opcode)
        found.push_back(&c);
    return found;
  }
};

TEST_F(PixelDrawOnKernelTest, FixedStateTurnsOffWhatTheLastDrawLeftOn) {
  uint8_t instanced[3] = {0, 1, 0};
  uint8_t anyInstanced = 1;
  uint32_t vertexId = 3, instanceId = 0xFFFFFFFFu;
  // The record holds pointers, so the emitter can clear the flags it has dealt with. The second
  // call passes the same record and depends on that clearing to send less.
  const BlitVertexFetchRecord lastDraw{{&instanced[0], &instanced[1], &instanced[2]}, &vertexId, &instanceId,
                                       &anyInstanced};
  const test::DecodedBatch b = appended([&] { emitPixelDrawFixedState(gpu, lastDraw); });
  const auto elements = withOpcode(b, 0x7809);
  ASSERT_EQ(elements.size(), 1u);
  // One header dword and 13 elements of two dwords each.
  EXPECT_EQ(elements[0]->Dwords.size(), 27u);
  const auto instancing = withOpcode(b, 0x7849);
  ASSERT_EQ(instancing.size(), 1u);
  // Just the element that was flagged gets a command: its index sits in the low six bits, and bit
  // 8, the instancing enable, must be clear.
  EXPECT_EQ(instancing[0]->dword(1) & 0x3Fu, 1u) << "element 1 was instanced";
  EXPECT_EQ(instancing[0]->dword(1) >> 8 & 1u, 0u);
  EXPECT_EQ(withOpcode(b, 0x784A).size(), 1u) << "a system value was on";
  EXPECT_EQ(instanced[1], 0u);
  EXPECT_EQ(anyInstanced, 0u);

  // Nothing left on: the second rectangle sends the elements only.
  const test::DecodedBatch again = appended([&] { emitPixelDrawFixedState(gpu, lastDraw); });
  EXPECT_EQ(again.Commands.size(), 1u);
}

TEST_F(PixelDrawOnKernelTest, VerticesLandAtTheUseOffsetAndAreRelocatedForReading) {
  IndirectStateManager& ism = gpu.indirectState;
  ASSERT_NE(ism.internalVertexMapping, nullptr);
  // Two rectangles: the second one's vertices follow the first's 720 bytes.
  PixelDrawRect rects[2] = {};
  // Every vertex gets its own fog value, so a swapped rectangle or vertex shows: vertex 2 of the
  // second rectangle carries 12.
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t k = 0; k < 4; ++k)
      rects[r].vertex[k].fogCoordinate = float(10 * r + k);
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> addressDwords;
  for (const PixelDrawRect& rect : rects) {
    // Taken before the upload, which moves internalVertexUsed on by one rectangle.
    offsets.push_back(ism.internalVertexUsed);
    uint32_t start = 0;
    const test::DecodedBatch b = appended([&] { uploadPixelDrawVertices(gpu, rect); }, &start);
    const auto buffers = withOpcode(b, 0x7808);
    ASSERT_EQ(buffers.size(), 1u);
    // The stride of 180 bytes sits in the low 12 bits of dword 1; four such vertices make the 720
    // bytes in dword 4.
    EXPECT_EQ(buffers[0]->dword(1) & 0xFFFu, 180u);
    EXPECT_EQ(buffers[0]->dword(4), 720u);
    // start is where this append began in the batch and At is the command's place within the
    // append; the buffer address begins two dwords into the command. The sum is a dword index into
    // the whole batch.
    addressDwords.push_back(start + buffers[0]->At + 2);
  }
  EXPECT_EQ(ism.internalVertexUsed, offsets[0] + 1440);
  EXPECT_EQ(offsets[1], offsets[0] + 720);
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t k = 0; k < 4; ++k) {
      float fog;
      // The fog coordinate lies 48 bytes into a vertex, after three attributes of 16 bytes. Vertex
      // 2 of a rectangle is therefore read at its offset + 360 + 48.
      std::memcpy(&fog, ism.internalVertexMapping + offsets[r] + 180 * k + 48, sizeof fog);
      EXPECT_EQ(fog, float(10 * r + k)) << "rectangle " << r << " vertex " << k;
    }
  // Fetched once both rectangles are in the batch, so one list must hold the relocations of both.
  const std::vector<sim::SubmittedRelocation> relocations = submittedRelocations();
  for (uint32_t r = 0; r < 2; ++r) {
    bool found = false;
    // Relocation offsets are in bytes, hence the factor of 4. The loop does not stop at a match,
    // so each relocation of that dword is checked, and found catches the case where none matches.
    for (const sim::SubmittedRelocation& rel : relocations)
      if (rel.Offset == uint64_t(addressDwords[r]) * 4) {
        found = true;
        // The delta is the rectangle's place within the vertex buffer, and a write domain of 0
        // declares the buffer as read only by the GPU.
        EXPECT_EQ(rel.Delta, offsets[r]);
        EXPECT_EQ(rel.WriteDomain, 0u);
      }
    EXPECT_TRUE(found) << "rectangle " << r;
  }
}

TEST_F(PixelDrawOnKernelTest, ViewportIsPlacedAlignedAndPointedAt) {
  IndirectStateBuffer& heap = gpu.indirectState.dynamicState;
  heap.used += 4; // any misalignment
  PixelDrawViewportExtent extent{};
  const test::DecodedBatch b = appended([&] { extent = computePixelDrawViewport(gpu, 640, 480); });
  // The extent names the last pixel, not the size: 480 rows end at 479.
  EXPECT_EQ(extent.yMax, 479.0f);
  EXPECT_EQ(extent.xMax, 639.0f);
  const auto pointers = withOpcode(b, 0x7821);
  ASSERT_EQ(pointers.size(), 1u);
  // The low six bits are masked off, leaving the record's offset in the dynamic-state heap.
  const uint32_t at = pointers[0]->dword(1) & ~0x3Fu;
  EXPECT_EQ(at % 64, 0u);
  // The record is 16 floats, 64 bytes, and the heap must end right behind it. Padding skipped for
  // the alignment counts as used.
  EXPECT_EQ(heap.used, at + 64);
  float record[16];
  std::memcpy(record, heap.mapping + at, sizeof record);
  EXPECT_EQ(record[13], 639.0f);
  EXPECT_EQ(record[15], 479.0f);
  EXPECT_EQ(record[2], 0.5f);
}

TEST_F(PixelDrawOnKernelTest, UrbStateMarksTheNextDrawsUrbDirty) {
  // Cleared first, so the exact comparison at the end shows which bits this call adds and that it
  // adds no others.
  hw().dirty.pipelineDirty = 0;
  const test::DecodedBatch b = appended([&] { emitPixelDrawUrbState(gpu, {31, 5, 2, 4}); });
  ASSERT_EQ(b.Commands.size(), 4u);
  // 31 entries is not a multiple of eight, so the entry size 5 is raised to 8 and stored as 7; the
  // start 2 goes in at bit 25.
  EXPECT_EQ(b.Commands[0].dword(1), 31u | 7u << 16 | 2u << 25);
  EXPECT_EQ(hw().dirty.pipelineDirty, 0xFull << 16);
}


// Each room test at its threshold: one byte (or entry) either side.
TEST_F(PixelDrawOnKernelTest, RoomIsShortAtEachThreshold) {
  IndirectStateManager& ism = gpu.indirectState;
  CommandBuffer& cb = gpu.commandBuffer->commandBuffer();
  // leave sets how much room is free, in bytes or in relocation entries. flag is null for the
  // stores whose shortage is not recorded in a nearlyFull flag that the test can check.
  struct Case {
    const char* what;
    std::function<void(uint32_t)> leave;
    uint32_t threshold;
    PixelDrawNeeds needs;
    bool* flag;
  };
  // The returned closure refers to the heap itself, not to the parameter, so it stays valid after
  // leaveHeap has returned.
  auto leaveHeap = [](IndirectStateBuffer& heap) {
    return [&heap](uint32_t free) { heap.used = heap.capacity - free; };
  };
  // In the needs, the first number is relocations and the second is bytes of surface state. A need
  // above the usual threshold replaces it: 6000 instead of 4096, 200 instead of 48.
  const Case cases[] = {
      {"dynamic state", leaveHeap(ism.dynamicState), 10240, {}, &ism.dynamicState.nearlyFull},
      {"binding table", leaveHeap(ism.bindingTable), 4096, {}, &ism.bindingTable.nearlyFull},
      {"surface state", leaveHeap(ism.surfaceState), 4096, {}, &ism.surfaceState.nearlyFull},
      {"surface state a program with many bindings needs", leaveHeap(ism.surfaceState), 6000, {0, 6000},
       &ism.surfaceState.nearlyFull},
      {"internal vertex buffer", [&](uint32_t free) { ism.internalVertexUsed = ism.internalVertexSize - free; }, 720,
       {}, nullptr},
      {"relocations", [&](uint32_t free) { cb.relocationCount = cb.relocationCapacity - free; }, 48, {}, nullptr},
      {"relocations a program with many bindings needs",
       [&](uint32_t free) { cb.relocationCount = cb.relocationCapacity - free; }, 200, {200, 0}, nullptr},
  };
  // These are the fill levels with ample room. They come back after every check so that one store
  // at a time is short; otherwise a shortage left by one check would decide the next.
  const uint32_t savedUse[4] = {ism.dynamicState.used, ism.bindingTable.used, ism.surfaceState.used,
                                ism.internalVertexUsed};
  const uint32_t savedRelocations = cb.relocationCount;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool below : {true, false}) {
      // For dynamic state this leaves 10239 bytes, which must be short, and then 10241, which must
      // not. Exactly 10240 is not tried.
      c.leave(below ? c.threshold - 1 : c.threshold + 1);
      EXPECT_EQ(pixelDrawRoomShort(gpu, c.needs), below) << (below ? "one short" : "one more");
      if (c.flag) {
        // The short run comes first, so the second run also shows that the call clears a flag that
        // was set.
        EXPECT_EQ(*c.flag, below);
      }
      ism.dynamicState.used = savedUse[0];
      ism.bindingTable.used = savedUse[1];
      ism.surfaceState.used = savedUse[2];
      ism.internalVertexUsed = savedUse[3];
      cb.relocationCount = savedRelocations;
    }
  }
  // With every level restored and no special needs, nothing is short.
  EXPECT_FALSE(pixelDrawRoomShort(gpu, {}));
}

// An image's temporary sat in the fragment binding table, so the next draw
// rebuilds the tables whole (every block cleared, the render targets
// written again); a bitmap tile leaves the tables as the validation wrote
// them for it.
TEST_F(PixelDrawOnKernelTest, DirtyMarksLetTheNextDrawSendEverythingButTheKeys) {
  for (const bool forImage : {false, true}) {
    SCOPED_TRACE(forImage ? "image" : "bitmap tile");
    // Bit 12 is the one bit set among 10 to 14, so the result must keep it set and keep 10, 11, 13
    // and 14 clear, while all other bits become set.
    hw().dirty.pipelineDirty = 1ull << 12;
    hw().dirty.fixedFunctionDirty = 0;
    // Bit 7 starts set and must end clear, so the expected 0x7F cannot come from merely adding
    // bits to the old value.
    hw().dirty.streamOutDirty = 0x81;
    // 7 stands for any marker left by an earlier draw; the call must turn it into -1.
    for (StageMarkers& m : shadow().markers)
      m.bindingTable = m.sampler = 7;
    shadow().renderTargetsInFragmentTable = 1;
    // The clear bits start at zero, so finding them afterwards proves that the call put them
    // there.
    for (auto& edit : shadow().bindingTableEdit)
      edit[1] &= ~kBindingTableBlockClearMask;
    leavePixelDrawStateDirty(gpu, forImage);
    EXPECT_EQ(hw().dirty.pipelineDirty, ~0x7C00ull | 1ull << 12) << "bits 10-14 only as they were";
    // Only the bits in the mask are required; the others are not looked at.
    EXPECT_EQ(hw().dirty.fixedFunctionDirty & 0x3FEFE7Full, 0x3FEFE7Full);
    EXPECT_EQ(hw().dirty.streamOutDirty, 0x7Fu);
    for (const StageMarkers& m : shadow().markers) {
      EXPECT_EQ(m.bindingTable, -1);
      EXPECT_EQ(m.sampler, -1);
    }
    EXPECT_EQ(shadow().renderTargetsInFragmentTable, forImage ? 0u : 1u);
    for (const auto& edit : shadow().bindingTableEdit)
      EXPECT_EQ((edit[1] & kBindingTableBlockClearMask) != 0, forImage);
  }
}

// The draw buffers' and the image's use stamps decide the flushes: an
// invalidation once when any draw buffer was sampled in the open batch,
// a serial flush when the image was written in it.
TEST_F(PixelDrawOnKernelTest, FlushesFollowWhatTheOpenBatchDidToTheBuffers) {
  // Before means a batch already submitted, Now the batch still open. Sampled is a use without
  // writing.
  enum Use { Never, SampledBefore, SampledNow, WrittenBefore, WrittenNow };
  struct Case {
    const char* what;
    std::vector<Use> drawBuffers;
    Use image;
    uint32_t invalidations;
    bool serialFlush;
  };
  const Case cases[] = {
      {"nothing used", {Never, Never}, Never, 0, false},
      {"three draw buffers sampled in the open batch", {SampledNow, SampledNow, SampledNow}, Never, 1, false},
      {"the second of two sampled", {Never, SampledNow}, Never, 1, false},
      {"sampled in a submitted batch", {SampledBefore}, Never, 0, false},
      {"a draw buffer only written", {WrittenNow}, Never, 0, false},
      {"the image written in the open batch", {Never}, WrittenNow, 0, true},
      {"the image written in a submitted batch", {Never}, WrittenBefore, 0, false},
      {"the image only read", {Never}, SampledNow, 0, false},
      {"both", {SampledNow}, WrittenNow, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every use gets a fresh buffer, so a stamp left by an earlier case cannot decide a later one.
    auto bufferUsed = [&](Use use) {
      KernelBuffer* buffer = makeBuffer(4096);
      if (use == SampledBefore || use == WrittenBefore)
        useOnGpu(buffer, use == WrittenBefore);
      else if (use == SampledNow || use == WrittenNow)
        useInOpenBatch(buffer, use == WrittenNow);
      return buffer;
    };
    std::vector<const KernelBuffer*> drawBuffers;
    for (Use use : c.drawBuffers)
      drawBuffers.push_back(bufferUsed(use));
    // A null entry closes each list and is included in the count, so the emitter must step over a
    // slot with no buffer.
    drawBuffers.push_back(nullptr);
    // For the image, Never means that there is none at all: null is passed.
    const KernelBuffer* image = c.image == Never ? nullptr : bufferUsed(c.image);
    const test::DecodedBatch b = appended(
        [&] { emitPixelDrawHazardFlushes(gpu, drawBuffers.data(), uint32_t(drawBuffers.size()), image); });
    uint32_t invalidations = 0, serialFlushes = 0;
    for (const test::DecodedCommand* pc : withOpcode(b, 0x7A00)) {
      invalidations += (pc->dword(1) & kPipeControlTextureCacheInvalidate) != 0;
      // All bits of the mask must be set together, since other pipe controls may carry some of
      // them. One command could count towards both totals.
      serialFlushes += (pc->dword(1) & 0x00105021u) == 0x00105021u;
    }
    EXPECT_EQ(invalidations, c.invalidations);
    EXPECT_EQ(serialFlushes, c.serialFlush ? 1u : 0u);
  }
}

// Before a copy samples a surface the batch may have rendered: the serial
// cache flush, then as the platform's table asks (bit 247 the extra
// flushes, 351 the serial data-cache flush with command-streamer stall,
// 243 its read-back, 355 the scoreboard stall, 1279 the plain flush), and
// last the invalidation of the state, constant, vertex-fetch, texture and
// instruction caches: nothing after it (no register write, no depth
// flush), whether or not the depth-stencil optimisation or the batch's
// pending flag is set, and the flag as it was.
TEST_F(PixelDrawOnKernelTest, ACopysCacheFlushesEndWithTheReadCacheInvalidation) {
  // Pipe-control dword 1 without the address-space bit; "LRM" a register
  // load from memory.
  const std::string serialDataFlush = "104020", scoreboardVertexFetchStall = "100012", plain = "000000",
                    scoreboardStall = "000002", invalidate = "000c1c";
  // The expected list leaves out the first command, the serial cache flush, which is checked on
  // its own. The order of the list matters.
  struct Case {
    const char* what;
    std::vector<Workaround> workarounds;
    std::vector<std::string> afterCacheFlush;
  };
  const Case cases[] = {
      {"no workaround", {}, {invalidate}},
      {"bit 247", {Workaround::DepthStencilOptimisationFlushes}, {scoreboardVertexFetchStall, invalidate}},
      {"bit 351", {Workaround::SerialFlushBeforeState}, {serialDataFlush, invalidate}},
      {"bits 351 and 243",
       {Workaround::SerialFlushBeforeState, Workaround::SerialReloadFromMemory},
       {serialDataFlush, "LRM", invalidate}},
      {"bits 247 and 351",
       {Workaround::DepthStencilOptimisationFlushes, Workaround::SerialFlushBeforeState},
       {serialDataFlush, scoreboardVertexFetchStall, serialDataFlush, invalidate}},
      {"bits 247 and 1279",
       {Workaround::DepthStencilOptimisationFlushes, Workaround::PlainFlushBeforeState},
       {plain, scoreboardVertexFetchStall, plain, invalidate}},
      {"bit 355", {Workaround::DepthStencilOptimisationStall}, {scoreboardStall, invalidate}},
      {"bit 1279", {Workaround::PlainFlushBeforeState}, {plain, invalidate}},
      {"bit 701 and a pending flush", {Workaround::DepthStencilOptimisation}, {invalidate}},
  };
  const std::vector<Workaround> every = {
      Workaround::DepthStencilOptimisation, Workaround::DepthStencilOptimisationFlushes,
      Workaround::DepthStencilOptimisationStall, Workaround::SerialFlushBeforeState,
      Workaround::SerialReloadFromMemory, Workaround::PlainFlushBeforeState};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every workaround the table uses is turned off first, so neither the platform's defaults nor
    // the previous case adds a flush.
    for (Workaround w : every)
      setWorkaround(w, false);
    for (Workaround w : c.workarounds)
      setWorkaround(w);
    for (const uint8_t pending : {0, 1}) {
      shadow().workaroundFlushPending = pending;
      const test::DecodedBatch b = appended([&] { emitPixelCopyCacheFlushes(gpu); });
      EXPECT_EQ(shadow().workaroundFlushPending, pending);
      std::vector<std::string> commands;
      for (const test::DecodedCommand& command : b.Commands) {
        // The mask keeps 24 bits, so six hex digits and the terminator fit.
        char word[8];
        std::snprintf(word, sizeof word, "%06x", command.dword(1) & 0x00FFFFFFu);
        // Anything that is not a pipe control is entered as "LRM", so a command in an unexpected
        // place still breaks the comparison.
        commands.push_back(command.dword(0) >> 16 == 0x7A00 ? std::string(word) : "LRM");
      }
      // Needed before the lines below, which read the first command and form begin() + 1.
      ASSERT_FALSE(commands.empty());
      EXPECT_EQ(b.Commands[0].dword(0) >> 16, 0x7A00u);
      EXPECT_NE(b.Commands[0].dword(1) & kPipeControlWriteImmediate, 0u) << "the serial cache flush first";
      EXPECT_EQ(std::vector<std::string>(commands.begin() + 1, commands.end()), c.afterCacheFlush);
    }
  }
}

//===-- Scissor rectangle 0 ------------------------------------------------===//

TEST(PixelDrawScissor, TheContextsBoxInWindowRows) {
  // The box is x, y, width and height; the expected corners are inclusive.
  struct Case {
    const char* what;
    bool test;
    int32_t box[4];
    bool flipped;
    uint32_t x0, y0, x1, y1;
  };
  // The plain box ends at 10 + 30 - 1 = 39 and 20 + 40 - 1 = 59. Flipped in 100 rows, rows 20 to
  // 59 become 100 - 1 - 59 = 40 to 100 - 1 - 20 = 79. With the test off the box is ignored and the
  // full range 0 to 16383 is used.
  const Case cases[] = {
      {"scissor off", false, {5, 5, 1, 1}, true, 0, 0, 16383, 16383},
      {"a box", true, {10, 20, 30, 40}, false, 10, 20, 39, 59},
      {"mirrored on a flipped framebuffer of height 100", true, {10, 20, 30, 40}, true, 10, 40, 39, 79},
      {"a box past the range", true, {-50, -60, 1 << 30, 1 << 30}, false, 0, 0, 16383, 16383},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t r[2];
    pixelDrawScissor(c.test, c.box, c.flipped, 100, r);
    // Each dword packs x in its lower half and y in its upper half, the minimum corner first.
    EXPECT_EQ(r[0] & 0xFFFFu, c.x0);
    EXPECT_EQ(r[0] >> 16, c.y0);
    EXPECT_EQ(r[1] & 0xFFFFu, c.x1);
    EXPECT_EQ(r[1] >> 16, c.y1);
  }
}

TEST(PixelDrawScissor, AnEmptyBoxCoversNoPixel) {
  // With inclusive corners, a width of 0 at x 0 would end at -1, which an unsigned field cannot
  // hold. The third box starts beyond 16383 and the last ends at -6, so clamping alone must not
  // turn them into a visible edge pixel.
  const int32_t boxes[][4] = {{0, 0, 0, 10}, {4, 4, 10, 0}, {20000, 0, 5, 5}, {-10, 0, 5, 5}};
  for (const auto& box : boxes) {
    uint32_t r[2];
    pixelDrawScissor(true, box, false, 100, r);
    // A maximum below the minimum on either axis is what makes a rectangle empty.
    const bool xEmpty = (r[1] & 0xFFFFu) < (r[0] & 0xFFFFu);
    const bool yEmpty = (r[1] >> 16) < (r[0] >> 16);
    EXPECT_TRUE(xEmpty || yEmpty) << box[0] << "," << box[1] << " " << box[2] << "x" << box[3];
  }
}

} // namespace
} // namespace qa
