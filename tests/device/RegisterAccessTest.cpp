//===- tests/device/RegisterAccessTest.cpp - Register I/O and the context -===//

#include "tests/device/KestraFixture.h"

#include <cstring>
#include <string>

namespace {

using namespace qa;
using qa::sim::MmioEvent;
using qa::test::KestraTest;
using qa::test::mmioWrite;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

/// Registers of no power domain on the default GPU: accesses take the
/// semaphore only, so only the operation's own stores reach the registers.
constexpr uint32_t WakelessBase = 0x50000;

// Each case makes one RegisterIO call and checks its result, its exact stderr text and, after the
// loop, the stores made. The cases put the end of the register space at 0x200000: 0x1FFFFC + 4
// ends exactly there and passes, while 0x1FFFFD + 4 ends one byte beyond and is refused. A zero
// length succeeds even at offset 0xFFFFFFFF.
TEST_F(KestraTest, RangeChecks) {
  ASSERT_TRUE(initialize());
  // An end that wraps 32 bits has its own message, apart from the one for an end out of range.
  // Offset 0xFFFFFFFC with length 4 wraps to exactly 0 and still has to count as an overflow. An
  // empty Message means that the call must stay silent.
  const struct {
    int32_t Op;
    uint32_t Offset, Length;
    int Result;
    const char *Message;
  } Cases[] = {
      {RegisterWrite, 0x100, 0, 0, ""},
      {RegisterWrite, 0x1FFFFF, 0, 0, ""},
      {RegisterWrite, 0xFFFFFFFF, 0, 0, ""},
      {RegisterWrite, 0x1FFFFC, 4, 0, ""},
      {RegisterRead, 0x40000, 0x1C0000, 0, ""},
      {RegisterWrite, 0x1FFFFD, 4, -22, "E/KESTRA: RegisterIO - Offset 0x1ffffd outside MMIO register address range"},
      {RegisterWrite, 0x200000, 1, -22, "E/KESTRA: RegisterIO - Offset 0x200000 outside MMIO register address range"},
      {RegisterRead, 0x0, 0x200001, -22, "E/KESTRA: RegisterIO - Offset 0x0 outside MMIO register address range"},
      {RegisterWrite, 0xFFFFFFFE, 4, -22,
       "E/KESTRA: RegisterIO - Unsigned int overflow caused by offset = 0xfffffffe"},
      {RegisterWrite, 0xFFFFFFFC, 4, -22,
       "E/KESTRA: RegisterIO - Unsigned int overflow caused by offset = 0xfffffffc"},
  };
  // One byte larger than the register space, so that even the refused length 0x200001 has memory
  // behind it. The accepted 4-byte write must stay ahead of the large read in the case list,
  // because that read overwrites the 0x5A fill the expected event relies on.
  std::vector<uint8_t> Buffer(0x200001, 0x5A);
  for (const auto &C : Cases) {
    CaptureStderr();
    EXPECT_EQ(RegisterIO(Context, C.Op, C.Offset, Buffer.data(), C.Length), C.Result)
        << std::hex << C.Offset << " " << C.Length;
    EXPECT_EQ(GetCapturedStderr(), C.Message);
  }
  // Length 0 touched nothing.
  EXPECT_EQ(takeEvents(), std::vector<MmioEvent>{mmioWrite(0x1FFFFC, 0x5A5A5A5A)});
  // Neither a refused call nor an accepted one may leave a semaphore held.
  EXPECT_TRUE(semaphoresFree());
}

TEST_F(KestraTest, AnUnopenedDeviceIsRefused) {
  KestraContext Unopened = {};
  // With the full length in place offset 0x100 is in range, so the refusal has to come from the
  // missing device and not from the range check.
  Unopened.mappedLength = RegisterSpaceSize;
  Unopened.fd = -1;
  uint32_t Word = 0;
  CaptureStderr();
  EXPECT_EQ(RegisterIO(&Unopened, RegisterRead, 0x100, &Word, 4), -22);
  EXPECT_EQ(GetCapturedStderr(), "E/KESTRA: RegisterIO - MMIO device not initialized");
  CaptureStderr();
  // A null context gets the same result and message as an unopened one.
  EXPECT_EQ(RegisterIO(nullptr, RegisterRead, 0x100, &Word, 4), -22);
  EXPECT_EQ(GetCapturedStderr(), "E/KESTRA: RegisterIO - MMIO device not initialized");
}

TEST_F(KestraTest, UnknownOperationsTouchNothing) {
  ASSERT_TRUE(initialize());
  uint32_t Word = 0x12345678;
  // The values lie on both sides of the known operations, and one is negative. The offset and
  // length are valid, which leaves the operation as the reason for -22.
  for (int32_t Op : {0, 7, -1}) {
    EXPECT_EQ(RegisterIO(Context, Op, WakelessBase, &Word, 4), -22) << Op;
    EXPECT_EQ(Word, 0x12345678u);
  }
  EXPECT_TRUE(takeEvents().empty());
  EXPECT_TRUE(semaphoresFree());
}

/// The stores a write (8-byte groups) or a combining operation (32-bit
/// words) makes over Length bytes: 4-, 2- and 1-byte pieces finish both.
std::vector<uint32_t> pieceWidths(int32_t Op, uint32_t Length) {
  // After the first loop Length is below Group, so each smaller piece is needed at most once. A
  // write of 15 bytes gives 8, 4, 2, 1 and an OR of 15 bytes gives 4, 4, 4, 2, 1. Exchange falls
  // in the 4-byte group, since RegisterWrite alone gets 8.
  std::vector<uint32_t> Widths;
  const uint32_t Group = Op == RegisterWrite ? 8 : 4;
  for (; Length >= Group; Length -= Group)
    Widths.push_back(Group);
  for (uint32_t Piece : {4u, 2u, 1u})
    if (Length >= Piece && Piece < Group) {
      Widths.push_back(Piece);
      Length -= Piece;
    }
  return Widths;
}

// Gives the byte a register holds after the operation. Working on single bytes is enough because
// AND, OR and XOR carry nothing from one byte to the next, so the result doesn't depend on how the
// access is split into pieces.
uint8_t combine(int32_t Op, uint8_t Register, uint8_t Buffer) {
  switch (Op) {
  case RegisterRead: return Register;
  case RegisterAnd: return Register & Buffer;
  case RegisterOr: return Register | Buffer;
  case RegisterXor: return Register ^ Buffer;
  default: return Buffer; // write, exchange
  }
}

// Every combination of operation, offset and length is checked from three sides: the register
// bytes in and around the range, the caller's buffer, and the exact sequence of stores with their
// widths. Lengths up to 19 cover two 8-byte groups plus a remainder, and the shorter ones reach
// each mix of 4-, 2- and 1-byte pieces.
TEST_F(KestraTest, EachOperationOverEveryLength) {
  ASSERT_TRUE(initialize());
  // What the registers hold before each operation: chosen so that every
  // byte an operation stores changes.
  const struct {
    int32_t Op;
    uint8_t Fill;
  } Ops[] = {{RegisterRead, 0xA5}, {RegisterWrite, 0xA5}, {RegisterExchange, 0xA5},
             {RegisterAnd, 0xFF},  {RegisterOr, 0x00},    {RegisterXor, 0xA5}};
  // Aligned, unaligned, and across a page boundary.
  const uint32_t Offsets[] = {WakelessBase, WakelessBase + 3, WakelessBase + 0xFFA};
  // Bytes checked on either side of the range, so that a store that is too wide or misplaced shows
  // up.
  constexpr uint32_t Guard = 8;
  for (const auto &O : Ops)
    for (uint32_t Offset : Offsets)
      for (uint32_t Length = 1; Length <= 19; ++Length) {
        SCOPED_TRACE(testing::Message() << "op " << O.Op << " offset 0x" << std::hex << Offset << std::dec
                                        << " length " << Length);
        // Seeds the range and both guards. The four bytes of the word are equal, so the pattern is
        // the same whatever the alignment of the address, as with WakelessBase + 3. The step of 4
        // may run past the second guard, which does no harm.
        for (uint32_t I = 0; I < Length + 2 * Guard; I += 4)
          kernel().setMmioRegister(Offset - Guard + I, uint32_t(O.Fill) * 0x01010101u);
        // The event comparison at the end of the body is meant for this one call, so whatever was
        // recorded before is dropped here.
        kernel().clearMmioEvents();
        uint8_t Buffer[19];
        // Each position gets its own value, 0x10 up to 0x22, so that swapped or repeated bytes are
        // noticed.
        for (uint32_t I = 0; I < Length; ++I)
          Buffer[I] = uint8_t(0x10 + I);
        ASSERT_EQ(RegisterIO(Context, O.Op, Offset, Buffer, Length), 0);

        for (uint32_t I = 0; I < Length + 2 * Guard; ++I) {
          const uint32_t At = Offset - Guard + I;
          // Reads the aligned word and shifts out the byte in little-endian order: for address
          // 0x50003 the word at 0x50000 is shifted right by 24.
          const uint8_t Byte = uint8_t(kernel().mmioRegister(At & ~3u) >> 8 * (At & 3));
          const bool Inside = I >= Guard && I < Guard + Length;
          EXPECT_EQ(Byte, Inside ? combine(O.Op, O.Fill, uint8_t(0x10 + I - Guard)) : O.Fill) << "byte " << I;
        }
        for (uint32_t I = 0; I < Length; ++I) {
          // A read is the one operation that changes the buffer. Exchange leaves the caller's
          // bytes as they were too.
          const uint8_t Expected = O.Op == RegisterRead ? O.Fill : uint8_t(0x10 + I);
          EXPECT_EQ(Buffer[I], Expected) << "buffer byte " << I;
        }
        // Stays empty for a read, which must record no store at all.
        std::vector<MmioEvent> Expected;
        if (O.Op != RegisterRead) {
          uint32_t At = Offset;
          for (uint32_t Width : pieceWidths(O.Op, Length)) {
            // Builds the stored value from the combined bytes, lowest address in the lowest bits.
            // A 2-byte piece at the start of an OR over zeros holds 0x10 and 0x11 and is expected
            // as 0x1110.
            uint64_t Value = 0;
            for (uint32_t B = 0; B < Width; ++B)
              Value |= uint64_t(combine(O.Op, O.Fill, uint8_t(0x10 + At - Offset + B))) << 8 * B;
            Expected.push_back(mmioWrite(At, Value, Width));
            At += Width;
          }
        }
        EXPECT_EQ(kernel().mmioEvents(), Expected);
      }
  EXPECT_TRUE(semaphoresFree());
}

TEST_F(KestraTest, RegisterHelpers) {
  ASSERT_TRUE(initialize());
  EXPECT_EQ(writeRegister(Context, WakelessBase, 0xF0F0F0F0), 0);
  EXPECT_EQ(readRegister(Context, WakelessBase), 0xF0F0F0F0u);
  // Bits outside the mask keep their old value: the upper half stays 0xF0F0 and the lower half
  // becomes 0x5678.
  EXPECT_EQ(writeRegisterMasked(Context, WakelessBase, 0x12345678, 0x0000FFFF), 0);
  EXPECT_EQ(kernel().mmioRegister(WakelessBase), 0xF0F05678u);
  // An unreachable register reads as 0, like one that holds 0.
  CaptureStderr();
  // RegisterSpaceSize is the first offset past the end. The return value can't tell this failure
  // from a register that holds 0, so a caller sees it on stderr alone.
  EXPECT_EQ(readRegister(Context, RegisterSpaceSize), 0u);
  GetCapturedStderr();
  EXPECT_EQ(readRegister(Context, WakelessBase + 4), 0u);
  // Drains the events of the writes above, so that the empty check below speaks for the failed
  // masked write alone.
  takeEvents();
  CaptureStderr();
  EXPECT_EQ(writeRegisterMasked(Context, RegisterSpaceSize, 1, 1), -22);
  GetCapturedStderr();
  EXPECT_TRUE(takeEvents().empty()) << "a failed read writes nothing";

  // With a null context the read helper falls back to 0, while the writing and forcewake helpers
  // report -22.
  EXPECT_EQ(readRegister(nullptr, WakelessBase), 0u);
  EXPECT_EQ(writeRegister(nullptr, WakelessBase, 1), -22);
  EXPECT_EQ(writeRegisterMasked(nullptr, WakelessBase, 1, 1), -22);
  EXPECT_EQ(acquireGlobalForcewake(nullptr, 1), -22);
  EXPECT_EQ(releaseGlobalForcewake(nullptr, 1), -22);
  KestraContext Unmapped = {};
  EXPECT_EQ(acquireGlobalForcewake(&Unmapped, 1), -22);
}

TEST_F(KestraTest, WaitForRegister) {
  ASSERT_TRUE(initialize());
  kernel().setMmioRegister(WakelessBase, 0x00000100);
  // The register holds 0x100 and doesn't change during a wait, so a result of 1 means the
  // condition was never met. Mask 0x300 with ExpectSet succeeds although bit 0x200 is clear: one
  // set bit of the mask is enough.
  const struct {
    uint32_t Mask;
    bool ExpectSet;
    int Result;
  } Cases[] = {
      {0x100, true, 0}, {0x300, true, 0}, {0x200, false, 0}, {0x100, false, 1}, {0x200, true, 1},
  };
  for (const auto &C : Cases)
    EXPECT_EQ(waitForRegister(Context, WakelessBase, C.Mask, 2000, C.ExpectSet), C.Result)
        << std::hex << C.Mask << " " << C.ExpectSet;
  EXPECT_EQ(waitForRegister(nullptr, WakelessBase, 0x100, 2000, true), 1);
}

TEST_F(KestraTest, MailboxCommands) {
  ASSERT_TRUE(initialize());
  kernel().setMailboxAnswer(0, 0xABCD);
  uint32_t Out = 0;
  // The first three arguments fill the command word from the low byte up and bit 31 marks it busy,
  // so 0x01, 0x02 and 0x03 become 0x80030201. The answer's data reaches Out only with status 0.
  EXPECT_EQ(sendMailboxCommand(Context, 0x01, 0x02, 0x03, 0x1234, &Out), 0u);
  EXPECT_EQ(Out, 0xABCDu);
  // Data first, then the command word with its busy bit.
  const std::vector<MmioEvent> Sent = {mmioWrite(0x138128, 0x1234), mmioWrite(0x138124, 0x80030201)};
  EXPECT_EQ(takeEvents(), Sent);

  kernel().setMailboxAnswer(6, 0x9999);
  // A marker value that shows whether the failing command writes to Out.
  Out = 7;
  EXPECT_EQ(sendMailboxCommand(Context, 0x10, 0, 0, 0, &Out), 6u);
  EXPECT_EQ(Out, 7u) << "no answer with a failing status";

  // Clears the earlier commands' stores. A missing output pointer or context is refused with 4
  // before anything reaches the mailbox.
  takeEvents();
  EXPECT_EQ(sendMailboxCommand(Context, 1, 2, 3, 4, nullptr), 4u);
  EXPECT_EQ(sendMailboxCommand(nullptr, 1, 2, 3, 4, &Out), 4u);
  EXPECT_TRUE(takeEvents().empty());

  // A mailbox that never answers times out, even for a command whose own
  // low byte reads as success.
  kernel().holdMailboxBusy();
  kernel().setMailboxAnswer(0, 0x5555);
  Out = 7;
  // The command word here is 0x80030200, whose low byte is 0. Taken as a status while the busy bit
  // is still set, it would pass for success, so the busy bit has to be tested first.
  EXPECT_EQ(sendMailboxCommand(Context, 0x00, 0x02, 0x03, 0x1234, &Out), 4u);
  EXPECT_EQ(Out, 7u);
}

// A second initialize() hands out the same context and adds a reference. The resource file closes
// with the last destroy(), not with the first, and First must not be used from then on.
TEST_F(KestraTest, TheContextIsCountedPerProcess) {
  KestraContext *First = initialize();
  ASSERT_TRUE(First);
  EXPECT_EQ(kernel().openFileCount(), 1u) << "the resource file alone stays open";
  EXPECT_EQ(initialize(), First);
  destroy();
  EXPECT_EQ(writeRegister(First, WakelessBase, 1), 0) << "one reference is left";
  EXPECT_EQ(kernel().openFileCount(), 1u);
  destroy();
  EXPECT_EQ(kernel().openFileCount(), 0u);
  // A later initialisation makes it again.
  KestraContext *Again = initialize();
  ASSERT_TRUE(Again);
  EXPECT_EQ(kernel().openFileCount(), 1u);
  EXPECT_EQ(writeRegister(Again, WakelessBase, 2), 0);
  EXPECT_EQ(kernel().mmioRegister(WakelessBase), 2u);

  CaptureStderr();
  LRDestroy(nullptr);
  EXPECT_EQ(GetCapturedStderr(), "E/KESTRA: LRDestroy - NULL argument");
  KestraContext Other = {};
  // Destroying a context that isn't the shared one must not use up the reference that Again relies
  // on, which the write after it shows.
  LRDestroy(&Other);
  EXPECT_EQ(writeRegister(Again, WakelessBase, 3), 0) << "another context is not the process's";
}

TEST_F(KestraTest, InitialisationFailures) {
  struct Case {
    const char *Name;
    // Prepares the simulated kernel for the failure, or is null when the device id alone causes
    // it.
    void (*Arrange)(sim::SimulatedKernel &);
    uint16_t DeviceId;
    std::string Message;
  };
  const Case Cases[] = {
      {"no device", [](sim::SimulatedKernel &K) {
         // With neither node present there is no DRM device to open, so initialisation ends at its
         // first step.
         sim::SimulatedGpu Gpu;
         Gpu.HasRenderNode = Gpu.HasPrimaryNode = false;
         K.setGpu(Gpu);
       }, 0, "E/KESTRA: LRInitialize - Error opening drm device: No such file or directory"},
      {"unknown device", nullptr, 0x1234, "E/KESTRA: LRInitialize - Error obtaining platform info"},
      {"no resource file", [](sim::SimulatedKernel &K) { K.removeResourceFile(); }, qa::test::VardockId, ""},
      {"no mapping", [](sim::SimulatedKernel &K) { K.failResourceMapping(); }, qa::test::VardockId,
       "E/KESTRA: LRInitSysfs - mmap failed"},
      {"LUNMERE", nullptr, qa::test::LunmereId,
       "E/KESTRA: ForcewakeInitialize - Forcewake not supported for eProductFamily = 19"
       "E/KESTRA: LRInitSysfs - Failed to create synchronization context"},
      {"DORNWICK", nullptr, qa::test::DornwickId,
       "E/KESTRA: ForcewakeInitialize - Forcewake not supported for eProductFamily = 13"
       "E/KESTRA: LRInitSysfs - Failed to create synchronization context"},
      {"no forcewake file", [](sim::SimulatedKernel &K) { K.setForcewakeFile(sim::ForcewakeFileState::Missing); },
       qa::test::TembralId, "E/KESTRA: LRInitSysfs - Failed to create synchronization context"},
      {"read-only forcewake file",
       [](sim::SimulatedKernel &K) { K.setForcewakeFile(sim::ForcewakeFileState::ReadOnly); }, qa::test::MirrantId,
       "E/KESTRA: LRInitSysfs - Failed to create synchronization context"},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    // An id of 0 means that Arrange supplies the GPU itself. Arrange runs after useGpu() so that
    // its change applies to the GPU just selected.
    if (C.DeviceId)
      useGpu(C.DeviceId);
    if (C.Arrange)
      C.Arrange(kernel());
    CaptureStderr();
    EXPECT_EQ(initialize(), nullptr);
    // The whole text is compared, so a case with an empty Message has to fail silently. Where two
    // messages are expected they follow each other without a line break.
    EXPECT_EQ(GetCapturedStderr(), C.Message);
    EXPECT_EQ(kernel().openFileCount(), 0u) << "nothing stays open";
  }
}

TEST_F(KestraTest, EverySupportedFamilyInitialises) {
  for (uint16_t Id : {qa::test::TembralId, qa::test::SolmoreId, qa::test::MirrantId, qa::test::PalvineId,
                      qa::test::VardockId, qa::test::CobrikId}) {
    useGpu(Id);
    CaptureStderr();
    EXPECT_TRUE(initialize()) << std::hex << Id;
    EXPECT_EQ(GetCapturedStderr(), "");
    // The context is shared within the process, so without this the next pass would get the
    // previous family's context back and test nothing new.
    destroy();
  }
}

} // namespace
