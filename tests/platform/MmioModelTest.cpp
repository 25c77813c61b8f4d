//===- tests/platform/MmioModelTest.cpp - The GPU's mapped register file --===//

#include "tests/support/MmioEvents.h"
#include "tests/support/SimulatedDevice.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qa::sim::ForcewakeFileState;
using qa::sim::MmioEvent;
using qa::test::ForcewakeFileClosed;
using qa::test::ForcewakeFileOpened;
using qa::test::mmioWrite;

// Exercises the simulated GPU's register file through real loads and stores on a mapping of
// resource0, and the forcewake debugfs file through access and open. A register test calls map,
// stores through Registers, then reads back through the mapping or from the kernel, whose event
// log keeps stores in order with their offset, value and width. Some registers react to a store:
// the wake registers, the window at 0xF40 and the mailbox at 0x138124.
constexpr const char ResourcePath[] = "/sys/devices/pci0000:00/0000:00:02.0/resource0";
constexpr const char ForcewakePath[] = "/sys/kernel/debug/dri/0/m407_forcewake_user";
constexpr size_t FileSize = 0x200000;

/// The register file mapped as the register-access library maps it.
class MmioTest : public qa::test::SimulatedDevice {
protected:
  void TearDown() override {
    unmap();
    SimulatedDevice::TearDown();
  }

  // On failure errno stays that of the failing call, and a descriptor already opened stays in Fd
  // for unmap to close.
  bool map() {
    Fd = open(ResourcePath, O_RDWR);
    if (Fd < 0)
      return false;
    void *P = mmap(nullptr, FileSize, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
    if (P == MAP_FAILED)
      return false;
    Registers = static_cast<volatile uint8_t *>(P);
    return true;
  }

  // Resets both members, so a second call, such as TearDown after an explicit one, does nothing.
  void unmap() {
    if (Registers)
      munmap(const_cast<uint8_t *>(Registers), FileSize);
    Registers = nullptr;
    if (Fd >= 0)
      close(Fd);
    Fd = -1;
  }

  // volatile keeps the compiler from merging or dropping accesses, so two equal stores reach the
  // log as two events.
  void store32(uint32_t Offset, uint32_t Value) {
    *reinterpret_cast<volatile uint32_t *>(Registers + Offset) = Value;
  }
  uint32_t load32(uint32_t Offset) { return *reinterpret_cast<volatile uint32_t *>(Registers + Offset); }

  // Hides the base fixture's Fd, so closing this descriptor falls to unmap.
  int Fd = -1;
  volatile uint8_t *Registers = nullptr;
};

TEST_F(MmioTest, StoresAreLoggedInOrderAndReadBack) {
  ASSERT_TRUE(map());
  store32(0x50000, 0x11223344);
  store32(0x50000, 0x11223344); // the same value again: still one store
  *reinterpret_cast<volatile uint16_t *>(Registers + 0x50006) = 0xBEEF;
  *reinterpret_cast<volatile uint64_t *>(Registers + 0x50FF8) = 0x0102030405060708ull;
  EXPECT_EQ(load32(0x50000), 0x11223344u);
  // Offset 0x50006 is the upper half of the little-endian dword at 0x50004, so 0xBEEF reads as
  // 0xBEEF0000.
  EXPECT_EQ(kernel().mmioRegister(0x50004), 0xBEEF0000u);
  const std::vector<MmioEvent> Expected = {
      mmioWrite(0x50000, 0x11223344, 4), mmioWrite(0x50000, 0x11223344, 4), mmioWrite(0x50006, 0xBEEF, 2),
      mmioWrite(0x50FF8, 0x0102030405060708ull, 8)};
  EXPECT_EQ(kernel().mmioEvents(), Expected);
}

TEST_F(MmioTest, AStoreAcrossAPageBoundaryIsOneStore) {
  ASSERT_TRUE(map());
  using Unaligned = uint64_t __attribute__((aligned(1)));
  *reinterpret_cast<volatile Unaligned *>(Registers + 0x50FFC) = 0xAAAABBBBCCCCDDDDull;
  EXPECT_EQ(kernel().mmioEvents(), std::vector<MmioEvent>{mmioWrite(0x50FFC, 0xAAAABBBBCCCCDDDDull, 8)});
  // The store puts four bytes on each side of the boundary at 0x51000, low half first.
  EXPECT_EQ(kernel().mmioRegister(0x50FFC), 0xCCCCDDDDu);
  EXPECT_EQ(kernel().mmioRegister(0x51000), 0xAAAABBBBu);
  // Both pages trap again.
  store32(0x51000, 1);
  EXPECT_EQ(kernel().mmioEvents().size(), 2u);
}

TEST_F(MmioTest, WakeRegistersAreAcknowledged) {
  ASSERT_TRUE(map());
  const struct {
    uint32_t Wake, Ack;
  } Pairs[] = {{0x1300B0, 0x1300B4}, {0x1300B8, 0x1300BC}, {0xA270, 0x0D88}, {0xA278, 0x0D84}, {0xA188, 0x130044}};
  // Traced for one pair: 0x00040004 sets bit 2 (4), 0x00020002 adds bit 1 (6), 0x00040000 clears
  // bit 2 (2).
  for (const auto &P : Pairs) {
    store32(P.Wake, 0x00040004);
    EXPECT_EQ(load32(P.Ack), 0x4u) << std::hex << P.Wake;
    store32(P.Wake, 0x00020002);
    EXPECT_EQ(load32(P.Ack), 0x6u) << std::hex << P.Wake;
    // The upper half selects the bits that change.
    store32(P.Wake, 0x00040000);
    EXPECT_EQ(load32(P.Ack), 0x2u) << std::hex << P.Wake;
    EXPECT_EQ(load32(P.Wake), 0x2u) << "reads back the wake state";
  }
  kernel().withholdAcknowledge(0xA278);
  store32(0xA278, 0x00010001);
  // The loop left 2 here; an acknowledged store would have made it 3.
  EXPECT_EQ(load32(0x0D84), 0x2u) << "acknowledge withheld";
}

TEST_F(MmioTest, TheWindowServesReadsAndWrites) {
  ASSERT_TRUE(map());
  kernel().setMmioRegister(0x2000, 0xCAFEF00D);
  store32(0xF44, 0x11002000);
  EXPECT_EQ(load32(0xF40), 0u) << "not started without the busy bit";
  // Bit 31 starts the access to register 0x2000 and reads back clear once it is done: 0x91002000
  // becomes 0x11002000.
  store32(0xF44, 0x91002000);
  EXPECT_EQ(load32(0xF44), 0x11002000u);
  EXPECT_EQ(load32(0xF40), 0xCAFEF00Du);

  store32(0xF40, 0x12345678);
  store32(0xF44, 0x80002004); // a write
  EXPECT_EQ(kernel().mmioRegister(0x2004), 0x12345678u);

  kernel().holdWindowBusy();
  store32(0xF44, 0x91002000);
  EXPECT_EQ(load32(0xF44), 0x91002000u);
}

TEST_F(MmioTest, TheMailboxAnswers) {
  ASSERT_TRUE(map());
  kernel().setMailboxAnswer(0, 0x00ABCDEF);
  store32(0x138128, 7);
  store32(0x138124, 0x80030201);
  // The busy bit 31 is cleared and the status 0 replaces the low byte 01; the middle bytes stay.
  EXPECT_EQ(load32(0x138124), 0x00030200u);
  EXPECT_EQ(load32(0x138128), 0x00ABCDEFu);

  kernel().setMailboxAnswer(9, 0x55);
  // The success above overwrote the data register, so 7 is stored again to show that 0x55 is not
  // delivered.
  store32(0x138128, 7);
  store32(0x138124, 0x80000001);
  EXPECT_EQ(load32(0x138124) & 0xFF, 9u);
  EXPECT_EQ(load32(0x138128), 7u) << "no data with a failing status";

  kernel().holdMailboxBusy();
  store32(0x138124, 0x80000001);
  EXPECT_EQ(load32(0x138124), 0x80000001u);
}

TEST_F(MmioTest, ForkedProcessesShareOneRegisterFile) {
  ASSERT_TRUE(map());
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    store32(0xA270, 0x00040004);
    // _exit skips the test framework's cleanup in the child; the exit code carries its result to
    // the parent.
    _exit(load32(0x0D88) == 4 ? 0 : 1);
  }
  int Status = 0;
  ASSERT_EQ(waitpid(Child, &Status, 0), Child);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  EXPECT_EQ(load32(0x0D88), 4u);
  EXPECT_EQ(kernel().mmioEvents(), std::vector<MmioEvent>{mmioWrite(0xA270, 0x00040004, 4)});
}

TEST_F(MmioTest, FaultsOnDemand) {
  kernel().failResourceMapping();
  EXPECT_FALSE(map());
  EXPECT_EQ(errno, ENOMEM);
  unmap();
  kernel().removeResourceFile();
  EXPECT_LT(open(ResourcePath, O_RDWR), 0);
  EXPECT_EQ(errno, ENOENT);
  kernel().reset();
  EXPECT_TRUE(map()) << "setGpu clears the faults";
}

TEST_F(MmioTest, PrivateMappingsAreRefused) {
  Fd = open(ResourcePath, O_RDWR);
  ASSERT_GE(Fd, 0);
  EXPECT_EQ(mmap(nullptr, FileSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, Fd, 0), MAP_FAILED);
  // One page more than the register file is refused even when shared.
  EXPECT_EQ(mmap(nullptr, FileSize + 4096, PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0), MAP_FAILED);
}

TEST_F(MmioTest, TheForcewakeFileAnswersItsChecks) {
  const struct {
    ForcewakeFileState State;
    // Expected errno of each check, 0 for success; OpenFails passes both access checks and then
    // refuses the open with EBUSY.
    int Exists, Writable, OpenError;
  } Cases[] = {
      {ForcewakeFileState::Present, 0, 0, 0},
      {ForcewakeFileState::Missing, ENOENT, ENOENT, ENOENT},
      {ForcewakeFileState::ReadOnly, 0, EACCES, EACCES},
      {ForcewakeFileState::OpenFails, 0, 0, EBUSY},
  };
  for (const auto &C : Cases) {
    kernel().setForcewakeFile(C.State);
    errno = 0;
    EXPECT_EQ(access(ForcewakePath, F_OK) == 0 ? 0 : errno, C.Exists) << int(C.State);
    errno = 0;
    EXPECT_EQ(access(ForcewakePath, W_OK) == 0 ? 0 : errno, C.Writable) << int(C.State);
    errno = 0;
    const int File = open(ForcewakePath, O_WRONLY);
    EXPECT_EQ(File >= 0 ? 0 : errno, C.OpenError) << int(C.State);
    if (File >= 0) {
      EXPECT_EQ(kernel().forcewakeFileOpenCount(), 1);
      close(File);
    }
    EXPECT_EQ(kernel().forcewakeFileOpenCount(), 0);
  }
  // Of the four states Present alone opens, so one pair is logged; access checks and refused opens
  // log nothing.
  const std::vector<MmioEvent> Expected = {ForcewakeFileOpened, ForcewakeFileClosed};
  EXPECT_EQ(kernel().mmioEvents(), Expected);
}

} // namespace
