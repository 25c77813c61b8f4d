//===- tests/platform/SimulatedKernelTest.cpp - The simulated m407 device -===//

#include "platform/kernel/M407Uapi.h"
#include "tests/support/SimulatedDevice.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {

using qa::sim::IoctlFault;
using qa::sim::SimulatedGpu;
using qa::sim::SimulatedKernel;
using KernelTest = qa::test::SimulatedDevice;

struct GetParam {
  int32_t Param;
  uint32_t Pad;
  uint64_t ValuePtr;
};

struct RegRead {
  uint64_t Offset;
  uint64_t Value;
};

/// The parameter answer through libdrm, or the negated errno.
int64_t getParam(int Fd, int32_t Param) {
  int32_t Value = -12345;
  GetParam P = {Param, 0, uint64_t(uintptr_t(&Value))};
  if (drmIoctl(Fd, SimulatedKernel::GetParamRequest, &P) != 0)
    return -errno;
  return Value;
}

TEST_F(KernelTest, LibdrmFindsTheDeviceByName) {
  ASSERT_GE(openDevice(), 0);
  drmVersionPtr Version = drmGetVersion(Fd);
  ASSERT_NE(Version, nullptr);
  EXPECT_STREQ(Version->name, "m407");
  drmFreeVersion(Version);
  EXPECT_EQ(drmGetNodeTypeFromFd(Fd), DRM_NODE_RENDER);
  EXPECT_EQ(kernel().openFileCount(), 1u);
  closeDevice();
  EXPECT_EQ(kernel().openFileCount(), 0u);
}

TEST_F(KernelTest, OtherDriverNamesAreNotMatched) {
  SimulatedGpu Gpu;
  Gpu.HasPrimaryNode = false;
  kernel().setGpu(Gpu);
  EXPECT_LT(drmOpenWithType("other", nullptr, DRM_NODE_RENDER), 0);
  EXPECT_EQ(kernel().openFileCount(), 0u);
}

TEST_F(KernelTest, PrimaryNodeWhenTheRenderNodeIsAbsent) {
  SimulatedGpu Gpu;
  Gpu.HasRenderNode = false;
  kernel().setGpu(Gpu);
  EXPECT_LT(drmOpenWithType("m407", nullptr, DRM_NODE_RENDER), 0);
  Fd = drmOpenWithType("m407", nullptr, DRM_NODE_PRIMARY);
  ASSERT_GE(Fd, 0);
  struct stat St;
  ASSERT_EQ(fstat(Fd, &St), 0);
  EXPECT_TRUE(S_ISCHR(St.st_mode));
  EXPECT_EQ(major(St.st_rdev), 226u);
  EXPECT_EQ(minor(St.st_rdev), 0u);
}

TEST_F(KernelTest, ParametersAnswerFromTheChosenGpu) {
  SimulatedGpu Gpu;
  Gpu.DeviceId = 0x7084;
  Gpu.RevisionId = 9;
  Gpu.SubsliceTotal = 3;
  Gpu.EuTotal = 18;
  Gpu.Param37 = -5;
  Gpu.PooledEu = 1;
  Gpu.MinEuInPool = 9;
  Gpu.Param2054 = 3;
  Gpu.ExtraParams[18] = 77;
  ASSERT_GE(openDevice(Gpu), 0);
  const struct {
    int32_t Param;
    int64_t Expected;
  } Cases[] = {{4, 0x7084}, {32, 9}, {33, 3}, {34, 18}, {37, -5},
               {38, 1},     {39, 9}, {2054, 3}, {18, 77}, {1000, -EINVAL}};
  for (const auto &C : Cases)
    EXPECT_EQ(getParam(Fd, C.Param), C.Expected) << "parameter " << C.Param;
  EXPECT_EQ(kernel().ioctlCount(SimulatedKernel::GetParamRequest), 10u);
}

// The C library reports the simulated machine's memory once a test sets
// it, whole pages of it, and the host's again once the GPU leaves it unset;
// other questions are never changed.
TEST_F(KernelTest, TheMachinesMemoryIsTheOneTheTestSets) {
  const long HostPages = sysconf(_SC_PHYS_PAGES), PageSize = sysconf(_SC_PAGESIZE);
  ASSERT_GT(PageSize, 0);
  SimulatedGpu Gpu;
  Gpu.PhysicalMemoryBytes = (uint64_t(3) << 30) + uint64_t(PageSize) / 2;
  ASSERT_GE(openDevice(Gpu), 0);
  EXPECT_EQ(sysconf(_SC_PHYS_PAGES), long((uint64_t(3) << 30) / uint64_t(PageSize)));
  EXPECT_EQ(sysconf(_SC_PAGESIZE), PageSize);
  ASSERT_GE(openDevice(), 0);
  EXPECT_EQ(sysconf(_SC_PHYS_PAGES), HostPages);
}

TEST_F(KernelTest, RegisterReadsOnlyListedRegisters) {
  SimulatedGpu Gpu;
  Gpu.Registers = {{0x120010, 0x21B}};
  ASSERT_GE(openDevice(Gpu), 0);
  RegRead R = {0x120010, 0};
  ASSERT_EQ(drmIoctl(Fd, SimulatedKernel::RegisterReadRequest, &R), 0);
  EXPECT_EQ(R.Value, 0x21Bu);
  R = {0x2358, 0};
  EXPECT_NE(drmIoctl(Fd, SimulatedKernel::RegisterReadRequest, &R), 0);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(KernelTest, FaultsFireAfterSkipForCount) {
  ASSERT_GE(openDevice(), 0);
  IoctlFault F{SimulatedKernel::GetParamRequest};
  F.Param = 34;
  F.Errno = ENODEV;
  F.Skip = 1;
  F.Count = 2;
  kernel().injectFault(F);
  EXPECT_EQ(getParam(Fd, 34), 24);
  EXPECT_EQ(getParam(Fd, 4), 0x6B12) << "other parameters are unaffected";
  EXPECT_EQ(getParam(Fd, 34), -ENODEV);
  EXPECT_EQ(getParam(Fd, 34), -ENODEV);
  EXPECT_EQ(getParam(Fd, 34), 24);
  kernel().failRegisterRead(0x120010, EPERM);
  RegRead R = {0x120010, 0};
  EXPECT_NE(drmIoctl(Fd, SimulatedKernel::RegisterReadRequest, &R), 0);
  EXPECT_EQ(errno, EPERM);
  kernel().clearFaults();
  EXPECT_EQ(drmIoctl(Fd, SimulatedKernel::RegisterReadRequest, &R), 0);
}

TEST_F(KernelTest, OnlyObjectOffsetsMap) {
  ASSERT_GE(openDevice(), 0);
  void *P = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, Fd, 0);
  EXPECT_EQ(P, MAP_FAILED);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(KernelTest, AnObjectOverCallerMemoryCoversExactlyItsRangeAndIsNeverMapped) {
  ASSERT_GE(openDevice(), 0);
  alignas(4096) static uint8_t Block[3 * 4096];
  std::memset(Block, 0x5A, sizeof Block);
  struct Case {
    const char *What;
    uint64_t Pointer, Size;
    int Errno;
  };
  const Case Refused[] = {
      {"no memory", 0, 4096, EINVAL},
      {"no length", uint64_t(uintptr_t(Block)), 0, EINVAL},
      {"a range past the address space", ~uint64_t(0) - 100, 4096, EINVAL},
  };
  for (const Case &C : Refused) {
    SCOPED_TRACE(C.What);
    m407_gem_userptr Arg = {C.Pointer, C.Size, 0, 0};
    EXPECT_NE(drmIoctl(Fd, M407_IOCTL_GEM_USERPTR, &Arg), 0);
    EXPECT_EQ(errno, C.Errno);
  }
  const size_t Before = kernel().liveObjectSizes().size();
  // A length off the page grid stays the object's size.
  m407_gem_userptr Arg = {uint64_t(uintptr_t(Block)), 5000, 0, 0};
  ASSERT_EQ(drmIoctl(Fd, M407_IOCTL_GEM_USERPTR, &Arg), 0);
  EXPECT_NE(Arg.handle, 0u);
  const std::vector<uint64_t> Sizes = kernel().liveObjectSizes();
  ASSERT_EQ(Sizes.size(), Before + 1);
  EXPECT_EQ(Sizes.back(), 5000u);
  // The caller reaches the memory already: no mapping offset.
  m407_gem_mmap_offset Offset = {Arg.handle, 0, 0};
  EXPECT_NE(drmIoctl(Fd, M407_IOCTL_GEM_MMAP_OFFSET, &Offset), 0);
  EXPECT_EQ(errno, ENODEV);
  // Closing the object leaves the caller's memory as it was.
  drm_gem_close Close = {Arg.handle, 0};
  ASSERT_EQ(drmIoctl(Fd, DRM_IOCTL_GEM_CLOSE, &Close), 0);
  EXPECT_EQ(kernel().liveObjectSizes().size(), Before);
  EXPECT_EQ(Block[0], 0x5A);
  EXPECT_EQ(Block[sizeof Block - 1], 0x5A);
}

/// A relocation target no object has.
constexpr unsigned kUnknownTarget = ~0u;

/// A relocation of the batch: the object it names (an index into the
/// test's objects, or kUnknownTarget) and the delta.
struct BatchRelocation {
  unsigned Target;
  uint32_t Delta;
};

struct RelocationTargetCase {
  const char *What;
  /// The objects listed before the batch, as indices into the test's
  /// objects; the batch (its own object) comes last.
  std::vector<unsigned> Listed;
  std::vector<BatchRelocation> Relocations;
  int Errno;
};

/// Objects and executions of the batch tests.
class ExecutionFixture : public qa::test::SimulatedDevice {
protected:
  uint32_t create() {
    m407_gem_create Create = {4096, 0, 0};
    EXPECT_EQ(drmIoctl(Fd, M407_IOCTL_GEM_CREATE, &Create), 0);
    return Create.handle;
  }

  /// Executes the batch with Objects listed before it; the errno, 0 on
  /// success. Each listed object's offset is answered in Wire.
  int execute(uint32_t Batch, const std::vector<uint32_t> &Objects, const std::vector<m407_relocation> &Relocs,
              std::vector<m407_exec_object> &Wire) {
    Wire.clear();
    for (uint32_t Handle : Objects)
      Wire.push_back({Handle, 0, 0, 0});
    Wire.push_back({Batch, uint32_t(Relocs.size()), Relocs.empty() ? 0 : uint64_t(uintptr_t(Relocs.data())), 0});
    m407_execbuffer Exec = {};
    Exec.objects_ptr = uint64_t(uintptr_t(Wire.data()));
    Exec.object_count = uint32_t(Wire.size());
    Exec.batch_length = 64;
    Exec.flags = M407_EXEC_RENDER;
    Exec.in_fence_fd = Exec.out_fence_fd = -1;
    return drmIoctl(Fd, M407_IOCTL_GEM_EXECBUFFER, &Exec) == 0 ? 0 : errno;
  }
};

class RelocationTargetTest : public ExecutionFixture,
                             public ::testing::WithParamInterface<RelocationTargetCase> {};

// Each relocation is patched with the address of the object its handle
// names, whatever the order of the execution's list, whether the object is
// listed at all, and however the runs to one target are split; a handle
// nothing has refuses the execution.
TEST_P(RelocationTargetTest, EachRelocationTakesTheAddressOfTheObjectItNames) {
  const RelocationTargetCase &Case = GetParam();
  ASSERT_GE(openDevice(), 0);
  // The batch's words are not commands: the GPU does not run it.
  kernel().setGpuProgress(qa::sim::GpuProgress::OnWait);
  std::vector<uint32_t> Handles;
  for (unsigned I = 0; I < 4; ++I)
    Handles.push_back(create());
  const uint32_t Batch = create();
  // The addresses, as the kernel answers them for an execution listing
  // every object.
  std::vector<m407_exec_object> Wire;
  ASSERT_EQ(execute(Batch, Handles, {}, Wire), 0);
  std::vector<uint64_t> Address;
  for (unsigned I = 0; I < Handles.size(); ++I)
    Address.push_back(Wire[I].offset);
  // A closed object's handle is a handle nothing has.
  const uint32_t Closed = create();
  drm_gem_close Close = {Closed, 0};
  ASSERT_EQ(drmIoctl(Fd, DRM_IOCTL_GEM_CLOSE, &Close), 0);

  std::vector<uint32_t> Listed;
  for (unsigned I : Case.Listed)
    Listed.push_back(Handles[I]);
  std::vector<m407_relocation> Relocs;
  for (size_t K = 0; K < Case.Relocations.size(); ++K) {
    const BatchRelocation &R = Case.Relocations[K];
    const uint32_t Target = R.Target == kUnknownTarget ? Closed : Handles[R.Target];
    Relocs.push_back({4 * K, Target, R.Delta, 2, 0, 0});
  }
  ASSERT_EQ(execute(Batch, Listed, Relocs, Wire), Case.Errno) << Case.What;
  if (Case.Errno)
    return;
  qa::sim::SubmittedBatch Log;
  ASSERT_TRUE(kernel().lastSubmittedBatch(Log));
  ASSERT_EQ(Log.Relocations.size(), Relocs.size()) << Case.What;
  for (size_t K = 0; K < Relocs.size(); ++K) {
    const BatchRelocation &R = Case.Relocations[K];
    EXPECT_EQ(Log.Relocations[K].TargetHandle, Handles[R.Target]) << Case.What << ", relocation " << K;
    EXPECT_EQ(Log.Relocations[K].TargetAddress, Address[R.Target]) << Case.What << ", relocation " << K;
    EXPECT_EQ(Log.Dwords[K], uint32_t(Address[R.Target] + R.Delta)) << Case.What << ", relocation " << K;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Relocations, RelocationTargetTest,
    ::testing::Values(
        RelocationTargetCase{"targets in the order they are listed", {0, 1, 2}, {{0, 0}, {0, 8}, {1, 4}, {2, 0}}, 0},
        RelocationTargetCase{"targets against the list's order", {0, 1, 2}, {{2, 0}, {1, 4}, {1, 8}, {0, 12}}, 0},
        RelocationTargetCase{"a target named again after another", {0, 1}, {{0, 0}, {1, 4}, {0, 8}, {1, 12}}, 0},
        RelocationTargetCase{"a target the list does not hold", {0, 1}, {{0, 0}, {3, 4}, {1, 8}}, 0},
        RelocationTargetCase{"a listed object no relocation names", {0, 1, 2}, {{0, 0}, {2, 4}}, 0},
        RelocationTargetCase{"a closed object's handle", {0, 1}, {{0, 0}, {kUnknownTarget, 4}}, ENOENT},
        RelocationTargetCase{"a closed handle where the next listed one was due", {0, 1}, {{kUnknownTarget, 0}}, ENOENT}));

/// One execution of a batch: how many of the test's objects are listed
/// before it, and how many relocations it has (to those objects in turn).
struct LoggedExecution {
  unsigned Listed;
  unsigned Relocations;
};

/// What the log must hold for an execution: its handles and relocations.
struct ExpectedLog {
  std::vector<uint32_t> Handles;
  std::vector<uint32_t> Targets;
  std::vector<uint64_t> Addresses;
  std::vector<uint32_t> Deltas;
};

void expectLogged(const qa::sim::SubmittedBatch &Log, const ExpectedLog &Want, const std::string &What) {
  EXPECT_EQ(Log.ObjectHandles, Want.Handles) << What;
  ASSERT_EQ(Log.Relocations.size(), Want.Targets.size()) << What;
  for (size_t K = 0; K < Want.Targets.size(); ++K) {
    EXPECT_EQ(Log.Relocations[K].Offset, 4 * K) << What << ", relocation " << K;
    EXPECT_EQ(Log.Relocations[K].TargetHandle, Want.Targets[K]) << What << ", relocation " << K;
    EXPECT_EQ(Log.Relocations[K].TargetAddress, Want.Addresses[K]) << What << ", relocation " << K;
    EXPECT_EQ(Log.Relocations[K].Delta, Want.Deltas[K]) << What << ", relocation " << K;
  }
}

class BatchLogTest : public ExecutionFixture, public ::testing::WithParamInterface<size_t> {};

// Executions of shrinking, empty and growing relocation lists and object
// lists: each log record holds its own execution's handles and
// relocations, none of an earlier one's, whether it is the only record
// kept or others are kept beside it.
TEST_P(BatchLogTest, EachRecordHoldsOnlyItsOwnExecution) {
  const size_t Limit = GetParam();
  ASSERT_GE(openDevice(), 0);
  kernel().setGpuProgress(qa::sim::GpuProgress::OnWait);
  kernel().setBatchLogLimit(Limit);
  std::vector<uint32_t> Handles;
  for (unsigned I = 0; I < 4; ++I)
    Handles.push_back(create());
  const uint32_t Batch = create();
  std::vector<m407_exec_object> Wire;
  ASSERT_EQ(execute(Batch, Handles, {}, Wire), 0);
  std::vector<uint64_t> Address;
  for (unsigned I = 0; I < Handles.size(); ++I)
    Address.push_back(Wire[I].offset);

  const LoggedExecution Executions[] = {{4, 9}, {2, 3}, {0, 0}, {1, 1}, {3, 12}, {4, 2}, {0, 0}};
  std::vector<ExpectedLog> Expected;
  for (const LoggedExecution &E : Executions) {
    ExpectedLog Want;
    std::vector<uint32_t> Listed(Handles.begin(), Handles.begin() + E.Listed);
    Want.Handles = Listed;
    Want.Handles.push_back(Batch);
    std::vector<m407_relocation> Relocs;
    for (unsigned K = 0; K < E.Relocations; ++K) {
      const unsigned Target = K % Handles.size();
      const uint32_t Delta = 16 * K + E.Listed;
      Relocs.push_back({4 * K, Handles[Target], Delta, 2, 0, 0});
      Want.Targets.push_back(Handles[Target]);
      Want.Addresses.push_back(Address[Target]);
      Want.Deltas.push_back(Delta);
    }
    const std::string What =
        std::to_string(E.Listed) + " listed, " + std::to_string(E.Relocations) + " relocations";
    ASSERT_EQ(execute(Batch, Listed, Relocs, Wire), 0) << What;
    qa::sim::SubmittedBatch Log;
    ASSERT_TRUE(kernel().lastSubmittedBatch(Log));
    expectLogged(Log, Want, What);
    Expected.push_back(std::move(Want));
  }
  // The records kept are the last Limit executions' (the first one, which
  // answered the addresses, among them), unchanged by the executions after
  // them.
  const std::vector<qa::sim::SubmittedBatch> Kept = kernel().submittedBatches();
  ASSERT_EQ(Kept.size(), std::min(Limit, Expected.size() + 1));
  const size_t Compared = std::min(Kept.size(), Expected.size());
  for (size_t I = 0; I < Compared; ++I)
    expectLogged(Kept[Kept.size() - Compared + I], Expected[Expected.size() - Compared + I],
                 "kept record " + std::to_string(I));
}

INSTANTIATE_TEST_SUITE_P(Relocations, BatchLogTest, ::testing::Values(size_t(1), size_t(2), size_t(64)));

TEST_F(KernelTest, EverythingElsePassesThrough) {
  ASSERT_GE(openDevice(), 0);
  struct stat St;
  ASSERT_EQ(stat("/dev/null", &St), 0);
  EXPECT_TRUE(S_ISCHR(St.st_mode));
  EXPECT_NE(stat("/dev/dri/renderD129", &St), 0);
  char Path[] = "/tmp/qa_kernel_test_XXXXXX";
  const int File = mkstemp(Path);
  ASSERT_GE(File, 0);
  ASSERT_EQ(write(File, "abc", 3), 3);
  ASSERT_EQ(fstat(File, &St), 0);
  EXPECT_TRUE(S_ISREG(St.st_mode));
  EXPECT_EQ(St.st_size, 3);
  void *Map = mmap(nullptr, 3, PROT_READ, MAP_SHARED, File, 0);
  ASSERT_NE(Map, MAP_FAILED);
  EXPECT_EQ(std::memcmp(Map, "abc", 3), 0);
  munmap(Map, 3);
  EXPECT_EQ(ioctl(File, 0x5401 /* TCGETS */, nullptr), -1) << "a plain file is no terminal";
  EXPECT_EQ(close(File), 0);
  unlink(Path);
  const int Again = open(Path, O_RDONLY);
  EXPECT_EQ(Again, -1);
  EXPECT_EQ(kernel().openFileCount(), 1u);
}

} // namespace
