// The pixel draws' vertex input on a hardware half attached to the
// simulated device: what reaches the batch, the internal vertex buffer and
// the dynamic-state heap, and the relocation the vertex buffer gets.
#include "hw/rectops/PixelDrawInput.h"

#include "hw/GpuContextState.h"
#include "hw/blit/BlitEngine.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

class PixelDrawOnKernelTest : public test::StageCommandsOnKernel {
protected:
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
  const BlitVertexFetchRecord lastDraw{{&instanced[0], &instanced[1], &instanced[2]}, &vertexId, &instanceId,
                                       &anyInstanced};
  const test::DecodedBatch b = appended([&] { emitPixelDrawFixedState(gpu, lastDraw); });
  const auto elements = withOpcode(b, 0x7809);
  ASSERT_EQ(elements.size(), 1u);
  EXPECT_EQ(elements[0]->Dwords.size(), 27u);
  const auto instancing = withOpcode(b, 0x7849);
  ASSERT_EQ(instancing.size(), 1u);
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
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t k = 0; k < 4; ++k)
      rects[r].vertex[k].fogCoordinate = float(10 * r + k);
  std::vector<uint32_t> offsets;
  std::vector<uint32_t> addressDwords;
  for (const PixelDrawRect& rect : rects) {
    offsets.push_back(ism.internalVertexUsed);
    uint32_t start = 0;
    const test::DecodedBatch b = appended([&] { uploadPixelDrawVertices(gpu, rect); }, &start);
    const auto buffers = withOpcode(b, 0x7808);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0]->dword(1) & 0xFFFu, 180u);
    EXPECT_EQ(buffers[0]->dword(4), 720u);
    addressDwords.push_back(start + buffers[0]->At + 2);
  }
  EXPECT_EQ(ism.internalVertexUsed, offsets[0] + 1440);
  EXPECT_EQ(offsets[1], offsets[0] + 720);
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t k = 0; k < 4; ++k) {
      float fog;
      std::memcpy(&fog, ism.internalVertexMapping + offsets[r] + 180 * k + 48, sizeof fog);
      EXPECT_EQ(fog, float(10 * r + k)) << "rectangle " << r << " vertex " << k;
    }
  const std::vector<sim::SubmittedRelocation> relocations = submittedRelocations();
  for (uint32_t r = 0; r < 2; ++r) {
    bool found = false;
    for (const sim::SubmittedRelocation& rel : relocations)
      if (rel.Offset == uint64_t(addressDwords[r]) * 4) {
        found = true;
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
  EXPECT_EQ(extent.yMax, 479.0f);
  EXPECT_EQ(extent.xMax, 639.0f);
  const auto pointers = withOpcode(b, 0x7821);
  ASSERT_EQ(pointers.size(), 1u);
  const uint32_t at = pointers[0]->dword(1) & ~0x3Fu;
  EXPECT_EQ(at % 64, 0u);
  EXPECT_EQ(heap.used, at + 64);
  float record[16];
  std::memcpy(record, heap.mapping + at, sizeof record);
  EXPECT_EQ(record[13], 639.0f);
  EXPECT_EQ(record[15], 479.0f);
  EXPECT_EQ(record[2], 0.5f);
}

TEST_F(PixelDrawOnKernelTest, UrbStateMarksTheNextDrawsUrbDirty) {
  hw().dirty.pipelineDirty = 0;
  const test::DecodedBatch b = appended([&] { emitPixelDrawUrbState(gpu, {31, 5, 2, 4}); });
  ASSERT_EQ(b.Commands.size(), 4u);
  EXPECT_EQ(b.Commands[0].dword(1), 31u | 7u << 16 | 2u << 25);
  EXPECT_EQ(hw().dirty.pipelineDirty, 0xFull << 16);
}

} // namespace
} // namespace qa
