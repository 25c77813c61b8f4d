//===- tests/device/DrmLibraryTest.cpp - The DRM library table ------------===//

#include "device/DrmLibrary.h"
#include "device/Platform.h"

#include "tests/support/SimulatedDevice.h"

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
