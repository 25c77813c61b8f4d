// Every maximum at once through the surface phases, with each heap and the
// batch left only the frame's headroom: all five stages with 32 planar
// textures, 16 buffers, 24 images and 32 border-mode samplers, eight
// render targets with the multisample entry, sixteen viewports and a
// depth-stencil buffer. Nothing may be written past any heap's end.
#include "hw/BatchProgram.h"
#include "hw/BindingTables.h"
#include "hw/DepthStencilState.h"
#include "hw/DrawValidation.h"
#include "hw/DynamicStateRecords.h"
#include "hw/SamplerStates.h"
#include "hw/SurfaceInputs.h"
#include "tests/hw/StageCommandsOnKernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

// Nonzero, so that zeros written past a heap's end show up as clearly as other data does.
constexpr uint8_t kCanary = 0xA5;
constexpr uint32_t kCanaryBytes = 4096;

class SurfacePhasesMaximaTest : public test::StageCommandsOnKernel {
protected:
  void SetUp() override {
    test::StageCommandsOnKernel::SetUp();
    GpuResource* resource = allocation();
    for (TextureBindingFields& t : textures) {
      t.allocation = resource;
      t.auxAllocation = resource;
      t.auxMode = 1;
      t.primaryState[6] = 1;
      t.planeStates = planes;
      t.planeLayout = 2;
    }
    // The hardware half keeps the address of each layout, so the five belong to the fixture and
    // must not become locals of SetUp: the test body still reads them through drawSurfaces.
    for (uint32_t s = 0; s < 5; ++s) {
      StageSurfaceLayout& l = layouts[s];
      l.flags1 = 0x2;
      l.textureSlotCount = 32;
      l.textureSlotMask = ~0u;
      l.bufferSlotCount = 16;
      l.imageSlotCount = 24;
      l.bindingTableEntryCount = 255;
      l.fragmentBindingTableEntryCount = 0xFFFFFFFF;
      l.samplerCount = 255;
      l.spacedSamplers = 1;
      for (uint32_t i = 0; i < 16; ++i)
        l.bufferSlots[i] = uint8_t(i);
      for (uint32_t j = 0; j < 24; ++j)
        l.imageSlotMap[j] = uint8_t(j);
      for (uint32_t i = 0; i < 32; ++i) {
        l.planeSlots[i][0] = 64 + i;
        l.planeSlots[i][1] = 0xFFFFFF00u + i;
      }
      hw().drawSurfaces.layouts[s] = &l;
      // Three adjacent three-bit fields hold 4, 6 and 4: 256 + 48 + 4 = 0x134.
      for (auto& state : hw().shadow->samplers[s].samplers)
        state[3] = 4u << 6 | 6u << 3 | 4u;
    }
    const uint32_t state[16] = {};
    for (uint32_t stage = 0; stage < kGraphicsHardwareStages; ++stage) {
      for (uint32_t i = 0; i < 16; ++i)
        writeBufferSurfaceEntry(gpu, stage, state, 0, resource, 1, i, 64);
      // 40 is the sum of the 16 buffer slots and the 24 image slots that each layout declares.
      for (uint32_t j = 0; j < 40; ++j)
        writeStorageBufferSurfaceEntry(gpu, stage, state, 0, resource, 1, j);
      for (uint32_t i = 0; i < 32; ++i)
        hw().shadow->textureSlots[stage][i] = UnitBindingRecord{&textures[i], 0, 1};
    }
    storage.deviceResource = resource;
    storage.extraAllocation = resource;
    storage.stencilAllocation = resource;
    target.storage = &storage;
    for (uint32_t i = 0; i < 8; ++i) {
      hw().drawSurfaces.attachments[i] = &target;
      hw().renderTargetMap[i] = int32_t(i);
    }
    hw().drawSurfaces.drawBufferCount = 8;
    hw().drawSurfaces.depth = hw().drawSurfaces.stencil = &target;
    hw().shadow->drawSampleCount = 16;
    hw().shadow->viewportCount = 16;
    // The address of a plain int makes these pointers non-null, but no program object stands
    // behind it.
    hw().hullProgram = hw().domainProgram = hw().geometryProgram = &bound;
  }
  void TearDown() override {
    // Cleared before the base class tears down, so that nothing there finds a pointer that leads
    // to no program.
    hw().hullProgram = hw().domainProgram = hw().geometryProgram = nullptr;
    test::StageCommandsOnKernel::TearDown();
  }

  GpuResource* allocation() {
    makeBuffer(64 * 1024);
    return resources.back();
  }

  /// Leaves \p heap only \p room bytes before the end it may write to,
  /// with canaries behind that end.
  void leaveRoom(IndirectStateBuffer& heap, uint32_t room) {
    // Keeps both subtractions below from wrapping. With a capacity of 65536 and a room of 1000,
    // the capacity shrinks to 61440 and used becomes 60440, which leaves 4096 canary bytes behind
    // the new end. A failed assertion leaves only this function; the caller goes on.
    ASSERT_GT(heap.capacity, room + kCanaryBytes);
    heap.capacity -= kCanaryBytes;
    heap.used = heap.capacity - room;
    // The GPU writes the binding-table heap: it has no CPU mapping.
    if (heap.mapping)
      std::memset(heap.mapping + heap.capacity, kCanary, kCanaryBytes);
  }
  // A heap without a CPU mapping skips the loop and counts as intact. For such a heap the
  // comparison of used with capacity in the test is the check that remains.
  static bool canariesIntact(const IndirectStateBuffer& heap) {
    for (uint32_t i = 0; heap.mapping && i < kCanaryBytes; ++i)
      if (heap.mapping[heap.capacity + i] != kCanary)
        return false;
    return true;
  }

  TextureBindingFields textures[32]{};
  uint32_t planes[2][16] = {};
  StageSurfaceLayout layouts[5]{};
  SurfaceStorageFields storage{};
  RenderSurfaceFields target{};
  int bound = 0;
};

TEST_F(SurfacePhasesMaximaTest, NothingIsWrittenPastAHeapsEndOnEitherPath) {
  for (bool edit : {true, false}) {
    SCOPED_TRACE(edit ? "edit path" : "in-place path");
    // The two passes differ in this switch alone; heaps, bindings and dirty state are set up alike
    // for both.
    gpu.indirectState.resourceStreamer = edit ? 1 : 0;
    IndirectStateManager& ism = gpu.indirectState;
    leaveRoom(ism.surfaceState, kValidationSurfaceStateBytes);
    leaveRoom(ism.dynamicState, kValidationDynamicStateBytes);
    leaveRoom(ism.bindingTable, kValidationBindingTableBytes);
    // Without this the second pass could find its state already emitted by the first and write
    // little or nothing, which would prove nothing about the room left.
    markHardwareStateDirty(hw());
    // Five bits, one for each of the five stages given a layout in SetUp.
    hw().emittedStageMask = 0x1F;
    emitBindingTables(gpu, true, true);
    emitSamplerStates(gpu, true, true);
    emitDynamicState(gpu);
    emitDepthStencilAndRaster(gpu);
    for (const IndirectStateBuffer* heap : {&ism.surfaceState, &ism.dynamicState, &ism.bindingTable}) {
      EXPECT_TRUE(canariesIntact(*heap));
      EXPECT_LE(heap->used, heap->capacity);
    }
    EXPECT_TRUE(ism.surfaceState.nearlyFull) << "the next draw flushes first";
    EXPECT_LE(batch().len, batch().capacity);
    // Gives back the bytes taken for the canaries, so that leaveRoom starts the second pass from
    // the same capacity as the first.
    for (IndirectStateBuffer* heap : {&ism.surfaceState, &ism.dynamicState, &ism.bindingTable})
      heap->capacity += kCanaryBytes;
    // Asserted, since the second pass means nothing on a batch that could not be restarted.
    ASSERT_TRUE(restartBatch(gpu));
  }
}

} // namespace
} // namespace qa
