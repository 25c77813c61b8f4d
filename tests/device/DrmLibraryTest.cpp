//===- tests/device/DrmLibraryTest.cpp - The DRM library table ------------===//

#include "device/DrmLibrary.h"
#include "device/Platform.h"

#include "platform/kernel/M407Uapi.h"
#include "tests/support/SimulatedDevice.h"

#include <algorithm>
#include <vector>

namespace {

using namespace qa;
using qa::sim::SimulatedGpu;
using DrmLibraryTest = qa::test::SimulatedDevice;

TEST(DrmLibrary, LoadedAtStartWithEveryEntry) {
  ASSERT_NE(Drm.BufmgrHandle, nullptr);
  ASSERT_NE(Drm.DrmHandle, nullptr);
  EXPECT_EQ(Drm.MissingRequired, nullptr);
  EXPECT_TRUE(checkRequiredDrmEntries());
#define DRM_ENTRY(Name, Library, Use, Return, Params)                          \
  EXPECT_NE(reinterpret_cast<void *>(Drm.Name), nullptr) << #Name;
#include "device/DrmEntries.def"
}

TEST(DrmLibrary, MissingRequiredEntryIsFound) {
  DrmLibrary Table = Drm;
  Table.drm_zarel_gem_bo_map_wc = nullptr;
  Table.drm_zarel_bo_alloc_vmap = nullptr;
  EXPECT_EQ(findMissingRequiredDrmEntry(Table), nullptr) << "optional and resolved-only entries";
  Table.drm_zarel_gem_bo_clear_relocs = nullptr;
  EXPECT_STREQ(findMissingRequiredDrmEntry(Table), "drm_zarel_gem_bo_clear_relocs");
  Table.drmIoctl = nullptr;
  EXPECT_STREQ(findMissingRequiredDrmEntry(Table), "drm_zarel_gem_bo_clear_relocs")
      << "the first one in lookup order";
  Table.drm_zarel_gem_bo_clear_relocs = Drm.drm_zarel_gem_bo_clear_relocs;
  EXPECT_STREQ(findMissingRequiredDrmEntry(Table), "drmIoctl");
}

TEST(DrmLibrary, ReloadRefillsTheTable) {
  unloadDrmLibraries();
  EXPECT_EQ(Drm.BufmgrHandle, nullptr);
  loadDrmLibraries();
  ASSERT_NE(Drm.BufmgrHandle, nullptr);
  EXPECT_NE(Drm.drm_zarel_bufmgr_gem_init, nullptr);
  EXPECT_EQ(Drm.MissingRequired, nullptr);
}

TEST_F(DrmLibraryTest, BufferManagerReachesTheKernelThroughIoctls) {
  SimulatedGpu Gpu;
  Gpu.DeviceId = 0x6F17;
  Gpu.Registers[0x2359] = 0x123456789ull;
  ASSERT_GE(openDevice(Gpu), 0);
  DrmBufmgr *Mgr = Drm.drm_zarel_bufmgr_gem_init(Fd, 0x10000);
  ASSERT_NE(Mgr, nullptr);
  Drm.drm_zarel_bufmgr_gem_enable_reuse(Mgr);
  uint64_t Timestamp = 0;
  EXPECT_EQ(Drm.drm_zarel_reg_read(Mgr, 0x2359, &Timestamp), 0);
  EXPECT_EQ(Timestamp, 0x123456789ull);
  kernel().failRegisterRead(0x2359, EIO);
  EXPECT_EQ(Drm.drm_zarel_reg_read(Mgr, 0x2359, &Timestamp), -EIO);

  int32_t Value = 0;
  GetParamRecord Query = {ParamDeviceId, 0, uint64_t(uintptr_t(&Value))};
  EXPECT_EQ(Drm.m407ExtIoctl(Fd, KernelGetParamRequest, &Query), 0);
  EXPECT_EQ(Value, 0x6F17);
  Drm.drm_zarel_bufmgr_destroy(Mgr);
}

} // namespace

/// A relocation from object From to object To (0 is the batch).
struct ObjectRelocation {
  unsigned From;
  unsigned To;
};

struct ExecutionListCase {
  const char *What;
  unsigned Objects;
  std::vector<ObjectRelocation> Relocations;
  /// The objects in the order the kernel must receive them.
  std::vector<unsigned> Order;
};

class ExecutionListTest : public qa::test::SimulatedDevice,
                          public ::testing::WithParamInterface<ExecutionListCase> {};

// The execution lists every object once, each after the objects it
// references (a reference back to an object still being listed does not
// count), and the batch last. Each relocation of the batch patches its
// target's address.
TEST_P(ExecutionListTest, ListsEachObjectOnceAfterItsTargets) {
  const ExecutionListCase &Case = GetParam();
  ASSERT_GE(openDevice(), 0);
  DrmBufmgr *Mgr = Drm.drm_zarel_bufmgr_gem_init(Fd, 0x10000);
  ASSERT_NE(Mgr, nullptr);
  std::vector<DrmBo *> Bos;
  for (unsigned I = 0; I < Case.Objects; ++I) {
    Bos.push_back(Drm.drm_zarel_bo_alloc(Mgr, "object", 4096, 4096));
    ASSERT_NE(Bos.back(), nullptr);
  }
  std::vector<unsigned> RelocationsOf(Case.Objects, 0);
  std::vector<ObjectRelocation> BatchRelocations;
  for (const ObjectRelocation &R : Case.Relocations) {
    const uint32_t At = 4 * RelocationsOf[R.From]++;
    ASSERT_EQ(Drm.drm_zarel_bo_emit_reloc(Bos[R.From], At, Bos[R.To], 0x10 * At, 2, 0), 0);
    if (R.From == 0)
      BatchRelocations.push_back(R);
  }
  // The batch's used length covers every patched dword.
  const int Used = std::max(64, int(4 * BatchRelocations.size()));
  ASSERT_EQ(Drm.drm_zarel_bo_mrb_exec(Bos[0], Used, nullptr, 0, 0, M407_EXEC_RENDER), 0) << Case.What;

  sim::SubmittedBatch Batch;
  ASSERT_TRUE(kernel().lastSubmittedBatch(Batch));
  std::vector<uint32_t> Expected;
  for (unsigned I : Case.Order)
    Expected.push_back(Bos[I]->Handle);
  EXPECT_EQ(Batch.ObjectHandles, Expected) << Case.What;
  ASSERT_EQ(Batch.Relocations.size(), BatchRelocations.size()) << Case.What;
  for (size_t K = 0; K < BatchRelocations.size(); ++K) {
    const DrmBo &Target = *Bos[BatchRelocations[K].To];
    EXPECT_EQ(Batch.Relocations[K].TargetHandle, Target.Handle) << Case.What << ", relocation " << K;
    EXPECT_EQ(Batch.Relocations[K].TargetAddress, presumedOffset(Target)) << Case.What << ", relocation " << K;
    EXPECT_EQ(Batch.Dwords[K], uint32_t(presumedOffset(Target) + 0x40 * K)) << Case.What << ", relocation " << K;
  }
  // Relocations hold their targets: a cycle lets go only once cleared.
  for (DrmBo *Bo : Bos)
    Drm.drm_zarel_gem_bo_clear_relocs(Bo, 0);
  for (DrmBo *Bo : Bos)
    Drm.drm_zarel_bo_unreference(Bo);
  EXPECT_EQ(kernel().liveObjectCount(), 0u) << Case.What;
  Drm.drm_zarel_bufmgr_destroy(Mgr);
}

/// A batch relocating Count times to two targets, in runs of different
/// lengths: more records than an object's relocation list first holds, so
/// the list grows (twice for 150) with earlier records in it.
ExecutionListCase manyRelocationsCase(unsigned Count) {
  ExecutionListCase Case{"more relocations than an object first holds room for", 3, {}, {1, 2, 0}};
  for (unsigned K = 0; K < Count; ++K)
    Case.Relocations.push_back({0, K % 6 < 1 || K % 6 >= 3 ? 1u : 2u});
  return Case;
}

INSTANTIATE_TEST_SUITE_P(
    Relocations, ExecutionListTest,
    ::testing::Values(
        ExecutionListCase{"targets in the order of their first reference", 3, {{0, 1}, {0, 2}}, {1, 2, 0}},
        ExecutionListCase{"a target referenced again, in runs and apart", 3,
                          {{0, 1}, {0, 2}, {0, 1}, {0, 1}, {0, 2}}, {1, 2, 0}},
        ExecutionListCase{"a target's own target comes first", 3, {{0, 1}, {1, 2}, {0, 2}}, {2, 1, 0}},
        ExecutionListCase{"a target shared by two objects", 4, {{0, 1}, {0, 2}, {1, 3}, {2, 3}}, {3, 1, 2, 0}},
        ExecutionListCase{"relocations into the object itself", 2, {{0, 0}, {0, 1}, {1, 1}}, {1, 0}},
        ExecutionListCase{"two targets referencing each other", 3, {{0, 1}, {1, 2}, {2, 1}}, {2, 1, 0}},
        ExecutionListCase{"a target referencing the batch", 2, {{0, 1}, {1, 0}}, {1, 0}},
        manyRelocationsCase(150)));

// A relocation keeps its target alive until it is cleared, however many
// relocations before or after it name the same target.
TEST_F(DrmLibraryTest, ClearedRelocationsReleaseTheirTargetsOnlyWhenTheLastOneGoes) {
  ASSERT_GE(openDevice(), 0);
  DrmBufmgr *Mgr = Drm.drm_zarel_bufmgr_gem_init(Fd, 0x10000);
  ASSERT_NE(Mgr, nullptr);
  DrmBo *Batch = Drm.drm_zarel_bo_alloc(Mgr, "batch", 4096, 4096);
  DrmBo *Shared = Drm.drm_zarel_bo_alloc(Mgr, "shared", 4096, 4096);
  DrmBo *Last = Drm.drm_zarel_bo_alloc(Mgr, "last", 4096, 4096);
  ASSERT_TRUE(Batch && Shared && Last);
  for (uint32_t At = 0; At < 12; At += 4)
    ASSERT_EQ(Drm.drm_zarel_bo_emit_reloc(Batch, At, Shared, 0, 2, 0), 0);
  ASSERT_EQ(Drm.drm_zarel_bo_emit_reloc(Batch, 12, Last, 0, 2, 0), 0);
  Drm.drm_zarel_bo_unreference(Shared);
  Drm.drm_zarel_bo_unreference(Last);
  EXPECT_EQ(kernel().liveObjectCount(), 3u);

  struct Step {
    int ClearFrom;
    bool AddSharedAgain;
    unsigned Live;
  };
  const Step Steps[] = {
      {2, false, 2}, // the last object's relocation and one of the shared one's
      {1, true, 2},  // down to the first shared relocation, then one more
      {1, false, 2}, // the added one again: the first still holds the object
      {0, false, 1}, // the first one too
  };
  for (const Step &S : Steps) {
    Drm.drm_zarel_gem_bo_clear_relocs(Batch, S.ClearFrom);
    if (S.AddSharedAgain) {
      ASSERT_EQ(Drm.drm_zarel_bo_emit_reloc(Batch, 4, Shared, 0, 2, 0), 0);
    }
    EXPECT_EQ(kernel().liveObjectCount(), S.Live) << "cleared from " << S.ClearFrom;
  }
  Drm.drm_zarel_bo_unreference(Batch);
  EXPECT_EQ(kernel().liveObjectCount(), 0u);
  Drm.drm_zarel_bufmgr_destroy(Mgr);
}

/// Whether object From reaches object Target through relocations.
struct ReferenceSearchCase {
  const char *What;
  unsigned Objects;
  std::vector<ObjectRelocation> Relocations;
  unsigned From;
  unsigned Target;
  int Reached;
};

class ReferenceSearchTest : public qa::test::SimulatedDevice,
                            public ::testing::WithParamInterface<ReferenceSearchCase> {};

// The search follows relocations to any depth and ends on cycles. Asked
// again after an execution has walked the same objects, it answers the
// same.
TEST_P(ReferenceSearchTest, FindsTargetsThroughRelocationsAndEndsOnCycles) {
  const ReferenceSearchCase &Case = GetParam();
  ASSERT_GE(openDevice(), 0);
  DrmBufmgr *Mgr = Drm.drm_zarel_bufmgr_gem_init(Fd, 0x10000);
  ASSERT_NE(Mgr, nullptr);
  std::vector<DrmBo *> Bos;
  for (unsigned I = 0; I < Case.Objects; ++I) {
    Bos.push_back(Drm.drm_zarel_bo_alloc(Mgr, "object", 4096, 4096));
    ASSERT_NE(Bos.back(), nullptr);
  }
  std::vector<unsigned> RelocationsOf(Case.Objects, 0);
  for (const ObjectRelocation &R : Case.Relocations)
    ASSERT_EQ(Drm.drm_zarel_bo_emit_reloc(Bos[R.From], 4 * RelocationsOf[R.From]++, Bos[R.To], 0, 2, 0), 0);
  // The driver resolves the entry without calling it, so its table holds
  // it untyped.
  using ReferencesEntry = int (*)(DrmBo *, DrmBo *);
  const auto References = reinterpret_cast<ReferencesEntry>(Drm.drm_zarel_bo_references);
  EXPECT_EQ(References(Bos[Case.From], Bos[Case.Target]), Case.Reached) << Case.What;
  ASSERT_EQ(Drm.drm_zarel_bo_mrb_exec(Bos[0], 64, nullptr, 0, 0, M407_EXEC_RENDER), 0) << Case.What;
  EXPECT_EQ(References(Bos[Case.From], Bos[Case.Target]), Case.Reached) << Case.What << ", after an execution";
  for (DrmBo *Bo : Bos)
    Drm.drm_zarel_gem_bo_clear_relocs(Bo, 0);
  for (DrmBo *Bo : Bos)
    Drm.drm_zarel_bo_unreference(Bo);
  Drm.drm_zarel_bufmgr_destroy(Mgr);
}

INSTANTIATE_TEST_SUITE_P(
    Relocations, ReferenceSearchTest,
    ::testing::Values(
        ReferenceSearchCase{"a direct target", 2, {{0, 1}}, 0, 1, 1},
        ReferenceSearchCase{"a target's target", 3, {{0, 1}, {1, 2}}, 0, 2, 1},
        ReferenceSearchCase{"relocations point one way", 2, {{0, 1}}, 1, 0, 0},
        ReferenceSearchCase{"an object referencing the searched one", 3, {{0, 1}, {2, 0}}, 0, 2, 0},
        ReferenceSearchCase{"a relocation into the object itself", 1, {{0, 0}}, 0, 0, 1},
        ReferenceSearchCase{"an object with no relocations, itself", 2, {{0, 1}}, 1, 1, 0},
        ReferenceSearchCase{"a cycle the target is not on", 4, {{0, 1}, {1, 2}, {2, 1}}, 0, 3, 0},
        ReferenceSearchCase{"a cycle back to the start, the target after it", 3, {{0, 1}, {1, 0}, {0, 2}}, 0, 2, 1},
        ReferenceSearchCase{"a target behind a shared one", 5, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {3, 4}}, 0, 4, 1}));
