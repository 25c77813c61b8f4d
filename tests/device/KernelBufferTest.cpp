//===- tests/device/KernelBufferTest.cpp - Kernel buffers -----------------===//

#include "tests/device/KernelDeviceFixture.h"

#include "memory/ResourceInfoAccessors.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
/// Fails the non-throwing allocations of the code under test while set.
bool FailNothrowNew = false;
} // namespace

void *operator new(std::size_t Size, const std::nothrow_t &) noexcept {
  return FailNothrowNew ? nullptr : ::operator new(Size);
}
void *operator new[](std::size_t Size, const std::nothrow_t &) noexcept {
  return FailNothrowNew ? nullptr : ::operator new[](Size);
}

namespace {

using namespace qa;
using qa::sim::SimulatedGpu;
using qa::test::KernelDeviceTest;

TEST(ContextSlotTable, KeysLandInlineInBlocksAndInTheOverflowList) {
  ContextSlotTable Table = {};
  const struct {
    uint32_t Key;
    const char *Where;
  } Cases[] = {{0, "inline"}, {15, "inline"}, {16, "block 0"}, {31, "block 0"}, {32, "block 1"},
               {47, "block 1"}, {48, "block 2"}, {63, "block 2"}, {64, "overflow"}, {1000, "overflow"}};
  for (const auto &C : Cases) {
    ContextSlot &Slot = getContextSlot(Table, C.Key);
    const std::string Where = C.Where;
    if (Where == "inline") {
      EXPECT_EQ(&Slot, &Table.inlineSlots[C.Key]) << C.Key;
    } else if (Where == "overflow") {
      EXPECT_EQ(&getContextSlot(Table, C.Key), &Slot) << "keys are never duplicated";
      EXPECT_FALSE(&Slot >= Table.inlineSlots && &Slot < Table.inlineSlots + 16);
    } else {
      const int Block = Where.back() - '0';
      ASSERT_NE(Table.blocks[Block].load(), nullptr) << C.Key;
      EXPECT_EQ(&Slot, &Table.blocks[Block].load()[C.Key & 15]) << C.Key;
    }
    Slot.lastBatchSerial = C.Key + 1;
  }
  for (const auto &C : Cases)
    EXPECT_EQ(getContextSlot(Table, C.Key).lastBatchSerial, C.Key + 1u) << "distinct slot for " << C.Key;
  EXPECT_NE(&getContextSlot(Table, 17), &getContextSlot(Table, 33));
  freeContextSlots(Table);
}

TEST(ContextSlotTable, OutOfMemorySharesInlineSlots) {
  ContextSlotTable Table = {};
  ContextSlot &Blocked = getContextSlot(Table, 20);
  FailNothrowNew = true;
  ContextSlot &Shared = getContextSlot(Table, 33);
  ContextSlot &Overflow = getContextSlot(Table, 70);
  FailNothrowNew = false;
  EXPECT_EQ(Table.outOfMemory.load(), 1);
  EXPECT_EQ(&Shared, &Table.inlineSlots[33 & 15]);
  EXPECT_EQ(&Overflow, &Table.inlineSlots[70 & 15]);
  EXPECT_EQ(&getContextSlot(Table, 49), &Table.inlineSlots[49 & 15]) << "no new storage after the failure";
  EXPECT_EQ(&getContextSlot(Table, 20), &Blocked) << "installed storage is still used";
  freeContextSlots(Table);
}

TEST(ContextSlotTable, BlocksAndNodesAreMadeOnlyForTheirKeys) {
  ContextSlotTable Table = {};
  for (uint32_t Key : {0u, 15u, 64u, 70u})
    EXPECT_EQ(getContextSlotBlock(Table, Key), nullptr) << Key;
  EXPECT_EQ(findOwnContextSlot(Table, 17), nullptr) << "lookups allocate nothing";
  EXPECT_EQ(Table.blocks[0].load(), nullptr);
  ContextSlot *Slot = getContextSlotBlock(Table, 40);
  ASSERT_NE(Table.blocks[1].load(), nullptr);
  EXPECT_EQ(Slot, &Table.blocks[1].load()[8]);
  EXPECT_EQ(getContextSlotBlock(Table, 41), &Table.blocks[1].load()[9]) << "the installed page is reused";
  ContextSlot *First = addContextSlotNode(Table, 70);
  ContextSlot *Second = addContextSlotNode(Table, 90);
  EXPECT_EQ(findOwnContextSlot(Table, 70), First);
  EXPECT_EQ(findOwnContextSlot(Table, 90), Second);
  EXPECT_EQ(Table.overflow.load()->next.load()->key, 90u) << "appended at the tail";
  EXPECT_EQ(Table.outOfMemory.load(), 0);
  FailNothrowNew = true;
  EXPECT_EQ(getContextSlotBlock(Table, 17), &Table.inlineSlots[1]);
  FailNothrowNew = false;
  EXPECT_EQ(Table.outOfMemory.load(), 1);
  Table.outOfMemory.store(0);
  FailNothrowNew = true;
  EXPECT_EQ(addContextSlotNode(Table, 100), &Table.inlineSlots[4]);
  FailNothrowNew = false;
  EXPECT_EQ(Table.outOfMemory.load(), 1);
  freeContextSlots(Table);
}

// Two contexts on two threads take their first slots of one buffer at the
// same moment: every key ends with its own storage, none is lost or doubled.
TEST(ContextSlotTable, TwoThreadsAddingSlotsForOneBufferLoseNone) {
  constexpr uint32_t FirstKey = 16, EndKey = 160, Rounds = 200;
  for (uint32_t Round = 0; Round < Rounds; ++Round) {
    ContextSlotTable Table = {};
    std::atomic<int> Ready{0};
    auto Add = [&](uint32_t Parity) {
      Ready.fetch_add(1);
      while (Ready.load() < 2) {
      }
      for (uint32_t Key = FirstKey + Parity; Key < EndKey; Key += 2)
        getContextSlot(Table, Key).lastBatchSerial = Key;
    };
    std::thread Even(Add, 0), Odd(Add, 1);
    Even.join();
    Odd.join();
    for (uint32_t Key = FirstKey; Key < EndKey; ++Key) {
      const ContextSlot *Slot = findOwnContextSlot(Table, Key);
      ASSERT_NE(Slot, nullptr) << "round " << Round << " key " << Key;
      ASSERT_EQ(Slot->lastBatchSerial, Key) << "round " << Round;
    }
    uint32_t Nodes = 0;
    for (const ContextSlotNode *N = Table.overflow.load(); N; N = N->next.load())
      ++Nodes;
    ASSERT_EQ(Nodes, EndKey - 64) << "round " << Round;
    freeContextSlots(Table);
  }
}

/// Records which mapping entry point the driver chose.
std::string LastMap;
DrmLibrary Real;
int spyMap(DrmBo *Bo, int Write) {
  LastMap = Write ? "map1" : "map0";
  return Real.drm_zarel_bo_map(Bo, Write);
}
int spyGtt(DrmBo *Bo) {
  LastMap = "gtt";
  return Real.drm_zarel_gem_bo_map_gtt(Bo);
}
int spyWc(DrmBo *Bo) {
  LastMap = "wc";
  return Real.drm_zarel_gem_bo_map_wc(Bo);
}
int spyWcUnsync(DrmBo *Bo) {
  LastMap = "wc-unsync";
  return Real.drm_zarel_gem_bo_map_wc_unsynchronized(Bo);
}
int spyUnsync(DrmBo *Bo) {
  LastMap = "unsync";
  return Real.drm_zarel_gem_bo_map_unsynchronized(Bo);
}

class MapModeTest : public KernelDeviceTest {
protected:
  void installSpies() {
    Real = Drm;
    Drm.drm_zarel_bo_map = spyMap;
    Drm.drm_zarel_gem_bo_map_gtt = spyGtt;
    Drm.drm_zarel_gem_bo_map_wc = spyWc;
    Drm.drm_zarel_gem_bo_map_wc_unsynchronized = spyWcUnsync;
    Drm.drm_zarel_gem_bo_map_unsynchronized = spyUnsync;
  }
};

TEST_F(MapModeTest, Matrix) {
  ASSERT_NE(createDevice(), nullptr);
  installSpies();
  constexpr uint64_t Big = 0x1000000, Small = 0xFFF000;
  const struct {
    int32_t Mode;
    uint32_t Flags;
    uint64_t Size;
    bool NoWc;
    const char *Expected;
  } Cases[] = {
      {0, 0x2, Small, false, "map1"},
      {0, 0x1, Small, false, "map1"},
      {0, 0x100, Small, false, "map1"},
      {0, 0x201, Small, false, "map0"},
      {0, 0x200, Small, false, "wc-unsync"},
      {0, 0x4, Small, false, "wc-unsync"},
      {0, 0x4, Small, true, "unsync"},
      {0, 0x10, Small, false, "gtt"},
      {3, 0x2, Small, false, "wc"},
      {4, 0x2, Big, false, "map1"},
      {4, 0x2, Small, false, "gtt"},
      {1, 0x2, Small, false, "wc"},
      {1, 0x2, Small, true, "gtt"},
      {1, 0x2, Big, true, "map1"},
      {2, 0x2, Small, false, "map1"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(testing::Message() << "mode " << C.Mode << " flags 0x" << std::hex << C.Flags
                                    << " size 0x" << C.Size << (C.NoWc ? " no wc" : ""));
    settings().OGL_osklResourceMapMode = C.Mode;
    Drm.drm_zarel_gem_bo_map_wc = C.NoWc ? nullptr : spyWc;
    Drm.drm_zarel_gem_bo_map_wc_unsynchronized = C.NoWc ? nullptr : spyWcUnsync;
    KernelBuffer *Buffer = createLinear(C.Size);
    ASSERT_NE(Buffer, nullptr);
    LastMap.clear();
    void *Cpu = nullptr;
    uint64_t Pitch = 0;
    EXPECT_EQ(mapBuffer(*Device, Buffer, C.Flags, &Cpu, &Pitch, nullptr), 0);
    EXPECT_EQ(LastMap, C.Expected);
    ASSERT_NE(Cpu, nullptr);
    // The mapping covers the whole buffer; a read-only one is only read.
    volatile uint8_t *Last = static_cast<uint8_t *>(Cpu) + C.Size - 1;
    if (std::string(C.Expected) == "map0")
      (void)*Last;
    else
      *Last = 0x5A;
    EXPECT_EQ(unmapBuffer(*Device, *Buffer), 1);
    EXPECT_EQ(Buffer->bo->Virtual, nullptr);
    destroyBuffer(*Device, nullptr, Buffer);
  }
}

TEST_F(KernelDeviceTest, ApertureRefusalsAndMapFailures) {
  SimulatedGpu Gpu;
  Gpu.ExtraParams[ParamPrivateApertureQuery] = 1;
  ASSERT_NE(createDevice(Gpu), nullptr);
  ASSERT_TRUE(Device->hasPrivateApertureQuery);
  KernelBuffer *Buffer = createLinear(1 << 20);
  ASSERT_NE(Buffer, nullptr);
  void *Cpu = nullptr;
  kernel().setApertureAvailable((2 << 20) - 1);
  EXPECT_EQ(mapBuffer(*Device, Buffer, MapAperture, &Cpu, nullptr, nullptr), 10);
  kernel().setApertureAvailable(2 << 20);
  EXPECT_EQ(mapBuffer(*Device, Buffer, MapAperture, &Cpu, nullptr, nullptr), 0);
  unmapBuffer(*Device, *Buffer);
  destroyBuffer(*Device, nullptr, Buffer);

  Buffer = createLinear(4096);
  ASSERT_NE(Buffer, nullptr);
  kernel().failMappings(1);
  EXPECT_EQ(mapBuffer(*Device, Buffer, MapWaitGpu, &Cpu, nullptr, nullptr), 10) << "out of memory";
  EXPECT_EQ(mapBuffer(*Device, Buffer, MapWaitGpu, &Cpu, nullptr, nullptr), 0);
  destroyBuffer(*Device, nullptr, Buffer);
}

TEST_F(KernelDeviceTest, DiscardMapReplacesTheObjectAndKeepsTheAccounting) {
  ASSERT_NE(createDevice(), nullptr);
  KernelBuffer *Buffer = createLinear(64 * 1024);
  ASSERT_NE(Buffer, nullptr);
  const int64_t Before = Device->allocatedBytes.load();
  const uint32_t OldHandle = getBufferHandle(*Buffer);
  void *Cpu = nullptr;
  ASSERT_EQ(mapBuffer(*Device, Buffer, MapDiscard | MapWaitGpu, &Cpu, nullptr, nullptr), 0);
  EXPECT_NE(getBufferHandle(*Buffer), OldHandle);
  EXPECT_EQ(Device->allocatedBytes.load(), Before);
  EXPECT_EQ(Device->allocatedCount.load(), 1);
  destroyBuffer(*Device, nullptr, Buffer);
  EXPECT_EQ(Device->allocatedBytes.load(), 0);
}

// Without a fresh object a discarding map keeps the old one, which the GPU
// may still be reading: the map then waits for it, even when it was asked
// not to.
TEST_F(KernelDeviceTest, ADiscardWithoutAReplacementWaitsForTheKeptObject) {
  ASSERT_NE(createDevice(), nullptr);
  struct Case {
    const char *what;
    uint32_t flags;
  } cases[] = {{"unsynchronised", MapDiscard | MapUnsynchronized},
               {"read-only without read", MapDiscard | MapReadOnly}};
  for (const Case &c : cases) {
    KernelBuffer *Buffer = createLinear(64 * 1024);
    ASSERT_NE(Buffer, nullptr) << c.what;
    const uint32_t Handle = getBufferHandle(*Buffer);
    const size_t WaitsBefore = kernel().waits().size();
    kernel().failAllocations();
    void *Cpu = nullptr;
    EXPECT_EQ(mapBuffer(*Device, Buffer, c.flags, &Cpu, nullptr, nullptr), 0) << c.what;
    kernel().clearFaults();
    EXPECT_EQ(getBufferHandle(*Buffer), Handle) << c.what << ": the object is kept";
    const std::vector<sim::WaitRecord> Waits = kernel().waits();
    bool Waited = false;
    for (size_t I = WaitsBefore; I < Waits.size(); ++I)
      Waited = Waited || Waits[I].Handle == Handle;
    EXPECT_TRUE(Waited) << c.what;
    unmapBuffer(*Device, *Buffer);
    destroyBuffer(*Device, nullptr, Buffer);
  }
}

// A buffer over the caller's memory: its layout must fit the memory, the
// CPU reaches it through the caller's own pointer, and a discarding map
// keeps it there rather than swap in an object of the driver's.
TEST_F(KernelDeviceTest, ABufferOverCallerMemoryStaysThere) {
  ASSERT_NE(createDevice(), nullptr);
  constexpr uint64_t Size = 64 * 1024;
  alignas(4096) static uint8_t Block[Size];
  struct Case {
    const char *what;
    uint64_t layout, memory;
    bool made;
  } cases[] = {{"a layout of the block's size", Size, Size, true},
               {"a layout larger than the block", Size + 4096, Size, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HvqResourceDesc Desc = linearDesc(c.layout);
    int Status = -1;
    HvqResourceInfo *Info = createResourceInfo(*Device, Desc, Status);
    ASSERT_NE(Info, nullptr);
    KernelBuffer *Buffer = allocateCallerMemoryBuffer(*Device, Info, Block, c.memory, "Caller", Status);
    EXPECT_EQ(Buffer != nullptr, c.made);
    if (!Buffer) {
      EXPECT_EQ(Status, 2);
      destroyResourceInfo(Info);
      continue;
    }
    EXPECT_EQ(getBufferSize(*Buffer), c.memory);
    const uint32_t Handle = getBufferHandle(*Buffer);
    void *Cpu = nullptr;
    ASSERT_EQ(mapBuffer(*Device, Buffer, MapDiscard | MapWaitGpu, &Cpu, nullptr, nullptr), 0);
    EXPECT_EQ(Cpu, static_cast<void *>(Block));
    EXPECT_EQ(getBufferHandle(*Buffer), Handle);
    unmapBuffer(*Device, *Buffer);
    destroyBuffer(*Device, nullptr, Buffer);
  }
  EXPECT_EQ(Device->allocatedCount.load(), 0);
}

TEST_F(KernelDeviceTest, SharingByNameAndPrimeSharesTheMemory) {
  ASSERT_NE(createDevice(), nullptr);
  KernelBuffer *Source = createLinear(64 * 1024);
  ASSERT_NE(Source, nullptr);
  void *Cpu = nullptr;
  ASSERT_EQ(mapBuffer(*Device, Source, MapWaitGpu, &Cpu, nullptr, nullptr), 0);
  std::memcpy(Cpu, "shared", 7);
  unmapBuffer(*Device, *Source);

  uint32_t Name = 0;
  ASSERT_TRUE(getBufferFlinkName(*Device, *Source, Name));
  int Cached = -1, Again = -1, Fresh = -1;
  ASSERT_TRUE(getBufferPrimeFd(*Device, *Source, Cached));
  ASSERT_TRUE(getBufferPrimeFd(*Device, *Source, Again));
  EXPECT_EQ(Cached, Again) << "exported once";
  ASSERT_TRUE(exportBufferPrimeFd(*Device, *Source, Fresh));
  EXPECT_NE(Fresh, Cached) << "a new descriptor for the caller";

  for (const SharedHandle Handle : {SharedHandle{Name, 0}, SharedHandle{uint32_t(Fresh), 1}}) {
    KernelBuffer *Imported = openSharedSurface(*Device, Handle, 128, 128, 32, 0);
    ASSERT_NE(Imported, nullptr) << "prime " << Handle.isPrime;
    EXPECT_EQ(Imported->isImported, 1);
    EXPECT_EQ(Imported->usageClass, uint32_t(ImportClassShared));
    EXPECT_EQ(Device->importedCount.load(), 1);
    void *Seen = nullptr;
    ASSERT_EQ(mapBuffer(*Device, Imported, MapRead, &Seen, nullptr, nullptr), 0);
    EXPECT_STREQ(static_cast<char *>(Seen), "shared");
    destroyImageBuffer(*Device, Imported);
    EXPECT_EQ(Device->importedCount.load(), 0);
    EXPECT_EQ(Device->importedBytes.load(), 0);
  }
  close(Fresh);

  KernelBuffer *Wrapped = wrapKernelBuffer(*Device, *Source, nullptr);
  ASSERT_NE(Wrapped, nullptr);
  EXPECT_EQ(Wrapped->bo, Source->bo);
  EXPECT_GE(Wrapped->primeFd, 0);
  EXPECT_NE(Wrapped->primeFd, Source->primeFd) << "the descriptor is duplicated";
  destroyImageBuffer(*Device, Wrapped);
  destroyBuffer(*Device, nullptr, Source);
  EXPECT_EQ(kernel().liveObjectCount() <= 1u, true) << "the reuse cache may keep one object";
}

TEST_F(KernelDeviceTest, ImportTakesTheKernelTilingAndRefusesSmallObjects) {
  ASSERT_NE(createDevice(), nullptr);
  const struct {
    uint32_t Tiling;
    HvqFlagBit Set;
  } Cases[] = {{0, HvqFlag::linear}, {1, HvqFlag::tiledWide}, {2, HvqFlag::tiledTall}};
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.Tiling);
    KernelBuffer *Source = createLinear(1 << 20);
    ASSERT_NE(Source, nullptr);
    uint32_t Tiling = C.Tiling;
    ASSERT_EQ(Drm.drm_zarel_bo_set_tiling(Source->bo, &Tiling, 512), 0);
    uint32_t Name = 0;
    ASSERT_TRUE(getBufferFlinkName(*Device, *Source, Name));
    KernelBuffer *Imported = openSharedSurface(*Device, {Name, 0}, 128, 128, 32, 0);
    ASSERT_NE(Imported, nullptr);
    HvqResourceFlags Flags;
    getResourceFlags(Flags, *Imported->resourceInfo);
    EXPECT_TRUE(Flags.has(C.Set));
    EXPECT_EQ(Flags.has(HvqFlag::linear), C.Tiling == 0);
    EXPECT_EQ(Flags.has(HvqFlag::tiledWide), C.Tiling == 1);
    EXPECT_EQ(Flags.has(HvqFlag::tiledTall), C.Tiling == 2);
    destroyImageBuffer(*Device, Imported);

    testing::internal::CaptureStdout();
    EXPECT_EQ(openSharedSurface(*Device, {Name, 0}, 4096, 4096, 32, 0), nullptr) << "object too small";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Device->importedBytes.load(), 0) << "the refused import is not counted";
    destroyBuffer(*Device, nullptr, Source);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(openSharedSurface(*Device, {0x7777, 0}, 16, 16, 32, 0), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Fatal error - failed to open shared resource (BO name: 30583) \n");
}

TEST_F(KernelDeviceTest, SurfaceUsageRefusals) {
  ASSERT_NE(createDevice(), nullptr);
  const SurfaceFormatRecord Format = {32, 0};
  for (uint32_t Usage : {0x7u, 0xCu, 0x3u, 0x5u, 0x6u})
    EXPECT_EQ(createSurfaceBuffer(*Device, nullptr, Usage, 64, 64, 0, 1, &Format, 1), nullptr) << Usage;
  SurfaceBufferOwner Owner = {nullptr, nullptr};
  KernelBuffer *Buffer = createSurfaceBuffer(*Device, &Owner, 0x1, 64, 64, 0, 1, &Format, 1);
  ASSERT_NE(Buffer, nullptr);
  EXPECT_EQ(Owner.buffer, Buffer);
  destroyBuffer(*Device, nullptr, Buffer);
}

// An import of a buffer racing the drop of its last reference either shares
// the live buffer or makes a fresh one; it never revives one being freed
// (the sanitizer runs see the order).
TEST_F(KernelDeviceTest, ImportRacingTheLastReleaseGetsALiveBuffer) {
  ASSERT_NE(createDevice(), nullptr);
  for (int round = 0; round < 100; ++round) {
    DrmBo *Bo = Drm.drm_zarel_bo_alloc(Device->bufferManager, "race", 4096, 4096);
    ASSERT_NE(Bo, nullptr);
    int Prime = -1;
    ASSERT_EQ(Drm.drm_zarel_bo_gem_export_to_prime(Bo, &Prime), 0);
    DrmBo *Imported = nullptr;
    std::thread Importer([&] {
      Imported = Drm.drm_zarel_bo_gem_create_from_prime(Device->bufferManager, Prime, 4096);
    });
    Drm.drm_zarel_bo_unreference(Bo);
    Importer.join();
    ASSERT_NE(Imported, nullptr);
    ASSERT_EQ(Drm.drm_zarel_bo_map(Imported, 1), 0) << "the import is a live buffer";
    static_cast<char *>(Imported->Virtual)[0] = 1;
    Drm.drm_zarel_bo_unmap(Imported);
    Drm.drm_zarel_bo_unreference(Imported);
    close(Prime);
  }
}

} // namespace
