// The storage, atomic-counter and image surface entries of a stage on a
// hardware half over the simulated device, and the resource-streamer
// hazard step of the buffer entries: a buffer the open batch already reads
// is not rebound under it without the streamer waiting for it, or without
// that batch being submitted first.
#include "hw/BufferSurfaceStates.h"

#include "hw/BindingTables.h"
#include "hw/ComputeSurfaceTables.h"
#include "hw/ImageUnitSurfaceState.h"
#include "hw/IndirectStateManager.h"
#include "hw/ShadowStateBlock.h"
#include "hw/SurfRes.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/SurfaceStateDecoder.h"
#include "device/DrmLibrary.h"

#include <GL/glcorearb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstring>
#include <vector>

namespace qa {
namespace {

constexpr uint32_t kSerialStoreHeader = 0x15A00002;
constexpr uint32_t kStreamerStart = 0x03000001;
constexpr uint32_t kPointerVs = 0x78260000;

/// A SurfaceState a test recognises by its first dword.
SurfaceState markedState(uint32_t mark) {
  SurfaceState s{};
  s.dwords[0] = mark;
  return s;
}

class BufferSurfaceEntriesTest : public test::StageCommandsOnKernel {
protected:
  void SetUp() override {
    test::StageCommandsOnKernel::SetUp();
    clearMarks();
  }

  void clearMarks() {
    hw().dirty = HardwareDirtyBits{};
    for (ChangedSlotMasks& m : shadow().changedSlots)
      m = ChangedSlotMasks{};
  }
  bool marked(uint32_t stage, uint32_t index) {
    return (shadow().changedSlots[stage].images >> index & 1) != 0 &&
           (hw().dirty.pipelineDirty & stageSurfacesDirtyBit(stage)) != 0;
  }
  bool anythingMarked(uint32_t stage) {
    return shadow().changedSlots[stage].images != 0 || (hw().dirty.pipelineDirty & stageSurfacesDirtyBit(stage));
  }

  ShadowStateBlock& shadow() { return *hw().shadow; }
  GpuResource* allocation(uint64_t size = 4096) {
    makeBuffer(size);
    return resources.back();
  }
  /// The dwords \p run appends to the open batch; none when it submitted
  /// the batch.
  std::vector<uint32_t> appendedDwords(const std::function<void()>& run) {
    const uint32_t before = batch().len;
    const size_t submitted = submittedCount();
    run();
    if (submittedCount() != submitted)
      return {};
    const uint32_t* at = reinterpret_cast<const uint32_t*>(batch().buf + before);
    return std::vector<uint32_t>(at, at + (batch().len - before) / 4);
  }
  size_t submittedCount() { return kernel().submittedBatches().size(); }
};

// An atomic-counter buffer lands at its binding plus the stage's atomic
// base; a rebind changes the entry only when buffer, offset or generation
// changed.
TEST_F(BufferSurfaceEntriesTest, AnAtomicCounterEntryLandsAtItsBindingPlusTheAtomicBase) {
  GpuResource* first = allocation();
  GpuResource* second = allocation();
  const SurfaceState state = markedState(0xA1);
  struct Case {
    const char* what;
    GpuResource* buffer;
    uint32_t offset, generation;
    bool marks;
  };
  const Case cases[] = {
      {"first bind", first, 16, 3, true},  {"the same binding", first, 16, 3, false},
      {"another buffer", second, 16, 3, true}, {"another offset", second, 32, 3, true},
      {"another generation", second, 32, 4, true}, {"unbound", nullptr, 32, 4, true},
  };
  for (const Case& c : cases) {
    clearMarks();
    writeAtomicCounterSurfaceEntry(gpu, kHardwareStageGeometry, state.dwords, c.offset, c.buffer, c.generation, 2, 8);
    EXPECT_EQ(marked(kHardwareStageGeometry, 10), c.marks) << c.what;
    EXPECT_EQ(shadow().changedSlots[kHardwareStageGeometry].images & ~(1u << 10), 0u) << c.what;
    const SurfaceCacheEntry& entry = shadow().storageSurfaces[kHardwareStageGeometry][10];
    EXPECT_EQ(entry.resource, c.buffer) << c.what;
    EXPECT_EQ(entry.offset, c.offset) << c.what;
    EXPECT_EQ(entry.surfaceState[0], 0xA1u) << c.what;
  }
  clearMarks();
  writeAtomicCounterSurfaceEntry(gpu, kHardwareStageGeometry, state.dwords, 0, first, 1, 30, 10);
  EXPECT_FALSE(anythingMarked(kHardwareStageGeometry)) << "an entry past the stage's 40 is ignored";
}

// The unit's serial is the image entry's change marker: the same serial
// changes nothing, a valid unit stores its resource, state, offset and aux
// surface, an invalid one an entry without resource, and no unit empties
// an entry that names one.
TEST_F(BufferSurfaceEntriesTest, AnImageEntryChangesWithTheUnitSerial) {
  GpuResource* image = allocation();
  GpuResource* aux = allocation();
  ImageUnitBinding unit{};
  unit.resource = image;
  unit.auxResource = aux;
  unit.auxMode = 3;
  unit.bufferOffset = 0x40;
  const SurfaceState state = markedState(0xB2);
  struct Case {
    const char* what;
    bool withUnit;
    uint32_t valid;
    int32_t serial;
    bool marks;
    GpuResource* resource;
    int32_t marker;
  };
  const Case cases[] = {
      {"no unit, empty entry", false, 0, 0, false, nullptr, 0},
      {"valid unit", true, 1, 5, true, image, 5},
      {"the same serial", true, 1, 5, false, image, 5},
      {"rebuilt invalid", true, 0, 6, true, nullptr, 6},
      {"rebuilt valid", true, 1, 7, true, image, 7},
      {"unbound", false, 0, 0, true, nullptr, 0},
  };
  for (const Case& c : cases) {
    clearMarks();
    unit.valid = c.valid;
    unit.serial = c.serial;
    writeImageSurfaceEntry(gpu, kHardwareStageFragment, c.withUnit ? &unit : nullptr, 3, 16, state);
    EXPECT_EQ(marked(kHardwareStageFragment, 19), c.marks) << c.what;
    const SurfaceCacheEntry& entry = shadow().storageSurfaces[kHardwareStageFragment][19];
    EXPECT_EQ(entry.resource, c.resource) << c.what;
    EXPECT_EQ(entry.marker, c.marker) << c.what;
    if (c.resource) {
      EXPECT_EQ(entry.surfaceState[0], 0xB2u) << c.what;
      EXPECT_EQ(entry.offset, 0x40u) << c.what;
      EXPECT_EQ(entry.auxResource, aux) << c.what;
      EXPECT_EQ(entry.sizeOrAuxMode, 3u) << c.what;
    }
  }
}

// An invalid unit's slot is marked changed without a resource, so the
// stage's binding table names the null surface there.
TEST_F(BufferSurfaceEntriesTest, AnInvalidImageUnitGivesItsBindingTableSlotTheNullSurface) {
  gpu.indirectState.resourceStreamer = 0;
  GpuResource* image = allocation();
  ImageUnitBinding unit{};
  unit.resource = image;
  unit.valid = 1;
  unit.serial = 1;
  const SurfaceState state = markedState(0xC3);
  StageSurfaceLayout layout{};
  std::fill(std::begin(layout.imageSlotMap), std::end(layout.imageSlotMap), kImageSlotUnused);
  layout.imageSlotMap[2] = 0;
  layout.imageSlotMap[3] = 1;
  layout.imageSlotCount = 4;
  layout.bindingTableEntryCount = kBindingTableImageBase + 4;
  hw().drawSurfaces.layouts[kHardwareStageVertex] = &layout;
  writeImageSurfaceEntry(gpu, kHardwareStageVertex, &unit, 2, 0, state);
  unit.valid = 0;
  unit.serial = 2;
  writeImageSurfaceEntry(gpu, kHardwareStageVertex, &unit, 3, 0, state);
  ASSERT_TRUE(marked(kHardwareStageVertex, 3));

  const test::DecodedBatch b = appended([&] { emitBindingTables(gpu, false, false); });
  const test::DecodedCommand* pointer = b.find(kPointerVs);
  ASSERT_NE(pointer, nullptr);
  const uint8_t* heap = gpu.indirectState.surfaceState.mapping;
  const uint32_t* table = reinterpret_cast<const uint32_t*>(heap + (pointer->dword(1) & 0xFFE0));
  const uint32_t valid = table[kBindingTableImageBase + 2];
  ASSERT_NE(valid, 0u);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(heap + valid)[0], 0xC3u);
  EXPECT_EQ(table[kBindingTableImageBase + 3], 0u) << "the invalid unit's slot names the null surface";
}

// A unit built over a texture's state reaches the stage's binding table in
// the image format, addressing the texture's allocation.
TEST_F(BufferSurfaceEntriesTest, ABuiltImageUnitReachesTheBindingTableInItsImageFormat) {
  gpu.indirectState.resourceStreamer = 0;
  GpuResource* image = allocation();
  SurfRes tracker;
  tracker.binding.primary = image;
  SurfaceState main{};
  main.set(SurfaceField::SurfaceType, kSurfaceType2D);
  main.set(SurfaceField::SurfaceFormat, 0x0C7);
  ImageUnitTexture texture{};
  texture.mainState = &main;
  texture.tracker = &tracker;
  ImageUnitBinding unit{};
  unit.texture = &texture;
  unit.imageFormat = GL_R32UI;
  const SurfaceAccessContext access{&gpu.indirectState, 0, 0};
  buildImageUnitSurfaceState(access, unit, false, false);
  ASSERT_EQ(unit.valid, 1u);
  unit.serial = 1;
  StageSurfaceLayout layout{};
  std::fill(std::begin(layout.imageSlotMap), std::end(layout.imageSlotMap), kImageSlotUnused);
  layout.imageSlotMap[2] = 0;
  layout.imageSlotCount = 3;
  layout.bindingTableEntryCount = kBindingTableImageBase + 3;
  hw().drawSurfaces.layouts[kHardwareStageVertex] = &layout;
  writeImageSurfaceEntry(gpu, kHardwareStageVertex, &unit, 2, 0, unit.state);

  const test::DecodedBatch b = appended([&] { emitBindingTables(gpu, false, false); });
  const test::DecodedCommand* pointer = b.find(kPointerVs);
  ASSERT_NE(pointer, nullptr);
  const uint8_t* heap = gpu.indirectState.surfaceState.mapping;
  const uint32_t* table = reinterpret_cast<const uint32_t*>(heap + (pointer->dword(1) & 0xFFE0));
  const uint32_t at = table[kBindingTableImageBase + 2];
  ASSERT_NE(at, 0u);
  const test::DecodedSurfaceState decoded = test::decodeSurfaceState(reinterpret_cast<const uint32_t*>(heap + at));
  EXPECT_EQ(decoded.format, 0x0D7u);
  EXPECT_EQ(decoded.type, kSurfaceType2D);
  uint64_t base = 0;
  std::memcpy(&base, heap + at + 32, sizeof(base));
  EXPECT_EQ(base, image->kernelBuffer->bo->Offset) << "the state addresses the texture's allocation";
}

// The compute stage's entries live in their own tables: each writer marks
// the compute mask bit of its entry and the compute block's surfaces bit,
// and leaves the graphics stages alone.
TEST_F(BufferSurfaceEntriesTest, ComputeEntriesMarkTheComputeTables) {
  GpuResource* first = allocation();
  GpuResource* second = allocation();
  ComputeSurfaceTables& tables = hw().computeSurfaces;
  const SurfaceState state = markedState(0xE5);
  ImageUnitBinding unit{};
  unit.resource = second;
  unit.valid = 1;
  unit.serial = 9;
  struct Case {
    const char* what;
    std::function<void()> write;
    bool uniform;
    uint32_t index;
    bool marks;
  };
  const Case cases[] = {
      {"uniform buffer", [&] { writeBufferSurfaceEntryWithRange(gpu, state.dwords, 0, first, 1, 4, 64); }, true, 4,
       true},
      {"the same uniform binding", [&] { writeBufferSurfaceEntryWithRange(gpu, state.dwords, 0, first, 1, 4, 64); },
       true, 4, false},
      {"a size-only change", [&] { writeBufferSurfaceEntryWithRange(gpu, state.dwords, 0, first, 1, 4, 128); }, true,
       4, true},
      {"storage buffer", [&] { writeComputeStorageBufferSurfaceEntry(gpu, state.dwords, 0, first, 1, 12); }, false,
       12, true},
      {"the same storage binding", [&] { writeComputeStorageBufferSurfaceEntry(gpu, state.dwords, 0, first, 1, 12); },
       false, 12, false},
      {"atomic counter at its base",
       [&] { writeComputeAtomicCounterSurfaceEntry(gpu, state.dwords, 0, second, 1, 1, 6); }, false, 7, true},
      {"image unit at its base", [&] { writeComputeImageSurfaceEntry(gpu, &unit, 2, 20, state); }, false, 22, true},
      {"the same image serial", [&] { writeComputeImageSurfaceEntry(gpu, &unit, 2, 20, state); }, false, 22, false},
  };
  for (const Case& c : cases) {
    clearMarks();
    tables.uniformMask = tables.storageMask = 0;
    hw().sampling.compute.computeDirty = 0;
    c.write();
    const uint32_t mask = c.uniform ? tables.uniformMask : tables.storageMask;
    EXPECT_EQ(mask, c.marks ? 1u << c.index : 0u) << c.what;
    EXPECT_EQ((hw().sampling.compute.computeDirty & kComputeStateSurfaces) != 0, c.marks) << c.what;
    EXPECT_EQ(hw().dirty.pipelineDirty, 0u) << c.what << ": no graphics stage changes";
  }
  EXPECT_EQ(tables.uniformEntries[4].sizeOrAuxMode, 128u);
  EXPECT_EQ(tables.storageEntries[7].resource, second);
  EXPECT_EQ(tables.storageEntries[22].resource, second);
  EXPECT_EQ(tables.storageEntries[22].marker, 9);
}

// The dispatch-indirect surface is rebuilt only for another buffer or
// offset, as a raw surface of the buffer's size.
TEST_F(BufferSurfaceEntriesTest, TheDispatchIndirectSurfaceIsRebuiltForAnotherBufferOrOffset) {
  GpuResource* first = allocation();
  GpuResource* second = allocation();
  DispatchIndirectSurface& surface = hw().computeSurfaces.dispatchIndirect;
  struct Case {
    const char* what;
    GpuResource* buffer;
    uint32_t offset, size;
    bool rebuilds;
  };
  const Case cases[] = {
      {"first dispatch", first, 0, 12, true},
      {"the same buffer and offset", first, 0, 24, false},
      {"another offset", first, 12, 24, true},
      {"another buffer", second, 12, 4096, true},
  };
  for (const Case& c : cases) {
    surface.changed = 0;
    surface.cached = 5;
    hw().sampling.compute.computeDirty = 0;
    writeDispatchIndirectSurface(gpu, c.buffer, c.offset, c.size);
    EXPECT_EQ(surface.changed, c.rebuilds ? 1 : 0) << c.what;
    EXPECT_EQ(surface.cached, c.rebuilds ? 0u : 5u) << c.what;
    EXPECT_EQ((hw().sampling.compute.computeDirty & kComputeStateSurfaces) != 0, c.rebuilds) << c.what;
    EXPECT_EQ(surface.resource, c.buffer) << c.what;
    EXPECT_EQ(surface.offset, c.offset) << c.what;
  }
  // 4096 bytes: n - 1 = 4095 = 31 x 128 + 127.
  EXPECT_EQ(surface.surfaceState[0] >> 18 & 0x3FF, 0x1FFu);
  EXPECT_EQ(surface.surfaceState[2] & 0x7F, 0x7Fu);
  EXPECT_EQ(surface.surfaceState[2] >> 16 & 0x3FFF, 31u);
}

// With constant gathering, a uniform buffer the open batch already reads:
// with the resource streamer, the streamer stores the batch serial and is
// started before the entry changes; without it, the batch is submitted
// first. A buffer the batch does not read, or gathering off, adds nothing.
TEST_F(BufferSurfaceEntriesTest, AUniformBufferTheBatchReadsIsWaitedForOrSubmittedFirst) {
  setWorkaround(Workaround::E);
  setWorkaround(Workaround::F, false);
  const SurfaceState state = markedState(0xD4);
  struct Case {
    const char* what;
    uint8_t cb2cr;
    uint8_t streamer;
    bool inBatch;
    bool waits;
    bool submits;
  };
  const Case cases[] = {
      {"streamer on", 1, 1, true, true, false},
      {"streamer off", 1, 0, true, false, true},
      {"buffer not in the batch", 1, 1, false, false, false},
      {"gathering off", 0, 0, true, false, false},
  };
  uint32_t slot = 0;
  for (const Case& c : cases) {
    GpuResource* buffer = allocation();
    gpu.indirectState.constantDelivery[kCb2crEnabled] = c.cb2cr;
    gpu.indirectState.resourceStreamer = c.streamer;
    if (c.inBatch)
      useInOpenBatch(buffer->kernelBuffer, false);
    const size_t before = submittedCount();
    std::vector<uint32_t> added = appendedDwords(
        [&] { writeBufferSurfaceEntry(gpu, kHardwareStageFragment, state.dwords, 0, buffer, 1, slot, 64); });
    EXPECT_EQ(shadow().surfaceCache[kHardwareStageFragment][slot].resource, buffer) << c.what;
    EXPECT_EQ(submittedCount() - before, c.submits ? 1u : 0u) << c.what;
    if (c.submits) {
      sim::SubmittedBatch last;
      ASSERT_TRUE(kernel().lastSubmittedBatch(last)) << c.what;
      EXPECT_EQ(std::count(last.Dwords.begin(), last.Dwords.end(), kStreamerStart), 0) << c.what;
      // The new batch does not read the buffer yet: rebinding it submits
      // nothing more.
      writeBufferSurfaceEntry(gpu, kHardwareStageFragment, state.dwords, 64, buffer, 1, slot, 64);
      EXPECT_EQ(submittedCount() - before, 1u) << c.what;
      ++slot;
      continue;
    }
    if (!c.waits) {
      EXPECT_TRUE(added.empty()) << c.what;
    } else {
      ASSERT_EQ(added.size(), 5u) << c.what;
      EXPECT_EQ(added[0], kSerialStoreHeader) << c.what;
      EXPECT_EQ(added[4], kStreamerStart) << c.what;
      // The kernel receives the wait with the batch.
      noteGpuWork(gpu);
      submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
      sim::SubmittedBatch last;
      ASSERT_TRUE(kernel().lastSubmittedBatch(last)) << c.what;
      const auto store = std::search(last.Dwords.begin(), last.Dwords.end(), added.begin(), added.begin() + 1);
      ASSERT_NE(store, last.Dwords.end()) << c.what;
      ASSERT_LT(size_t(store - last.Dwords.begin()) + 4, last.Dwords.size()) << c.what;
      EXPECT_EQ(*(store + 4), kStreamerStart) << c.what;
    }
    ++slot;
  }
}

} // namespace
} // namespace qa
