//===- device/RegisterAccess.h - Direct access to the GPU's registers -----===//
//
// The register-access library of the metrics code: a process-wide,
// reference-counted context that maps the GPU's register space from its PCI
// resource file, a register-I/O routine with range checks and six
// operations, and the synchronisation that serialises register accesses
// across processes and keeps the GPU's power domains awake around them.
//
// Across processes every access runs inside the named semaphore
// "kestra_atomic_op", and every forcewake change inside "kestra_forcewake",
// always taken in that order; the global forcewake counts of all processes
// live in one System V shared page. Both waits are timed: a holder that died
// inside a semaphore fails the others' accesses after the time-out instead
// of blocking them for ever.
//
// Diagnostics go to standard error as "E/KESTRA: <routine> - <message>".
//
//===----------------------------------------------------------------------===//

#ifndef QA_DEVICE_REGISTERACCESS_H
#define QA_DEVICE_REGISTERACCESS_H

#include <cstdint>

namespace qa {

struct KestraSyncContext;
struct ForcewakeContext;

/// Where the library finds the GPU and the objects it shares with other
/// processes, and how long it waits. The strings must outlive every context
/// made with them.
struct KestraParameters {
  /// Key of the shared forcewake page.
  int32_t SharedPageKey;
  /// The two named semaphores.
  const char *AtomicOpSemaphore;
  const char *ForcewakeSemaphore;
  /// The GPU's PCI resource file and the kernel's debugfs forcewake file.
  const char *ResourceFile;
  const char *ForcewakeFile;
  /// Longest wait on either semaphore.
  int64_t SemaphoreTimeoutUs;
  /// Longest poll of an acknowledge register or of the window's busy bit.
  int64_t PollTimeoutUs;
  /// Longest wait for the mailbox to answer.
  int64_t MailboxTimeoutUs;
};

/// The values other processes speak, and the driver's time-outs.
inline constexpr KestraParameters FixedKestraParameters = {
    0xD2B3FC,
    "kestra_atomic_op",
    "kestra_forcewake",
    "/sys/devices/pci0000:00/0000:00:02.0/resource0",
    "/sys/kernel/debug/dri/0/m407_forcewake_user",
    2000000,
    50000,
    5000000,
};

/// Bytes of register space the context maps.
constexpr uint32_t RegisterSpaceSize = 0x200000;

/// The process's register-access context.
struct KestraContext {
  KestraSyncContext *sync;
  /// The same object as sync's.
  ForcewakeContext *forcewake;
  /// CPU mapping of the register space.
  volatile uint8_t *registers;
  /// The resource file; -1 when closed.
  int32_t fd;
  /// RegisterSpaceSize while mapped, else 0.
  uint32_t mappedLength;
  KestraParameters params;
};

/// The operations of RegisterIO.
enum RegisterOp : int32_t {
  RegisterRead = 1,
  RegisterWrite = 2,
  /// Per 32-bit word: the register takes the buffer's word, then the buffer
  /// takes the register's value read back.
  RegisterExchange = 3,
  RegisterAnd = 4,
  RegisterOr = 5,
  RegisterXor = 6,
};

/// The process-wide context, made by the first call (with Params) and
/// shared by later ones, each of which takes a reference; null on failure.
KestraContext *LRInitialize(const KestraParameters &Params = FixedKestraParameters);
/// Drops a reference; the last one destroys the context.
void LRDestroy(KestraContext *Context);

/// Runs Op on Length bytes of registers from Offset. Reads and writes move
/// 8-byte groups (two 32-bit reads stored as one 64-bit write), then a 4-,
/// a 2- and a 1-byte piece; the other operations work in 32-bit words, then
/// a 16-bit and an 8-bit piece. Returns 0 (also for length 0), -22 for a
/// bad range, operation or an unopened device, -1 when the synchronisation
/// or the access failed.
int RegisterIO(KestraContext *Context, int32_t Op, uint32_t Offset, void *Buffer, uint32_t Length);

/// The register's value; 0 on any error.
uint32_t readRegister(KestraContext *Context, uint32_t Offset);
/// 0, or the RegisterIO error; -22 without a context.
int writeRegister(KestraContext *Context, uint32_t Offset, uint32_t Value);
/// Writes (Value AND Mask) OR (current AND NOT Mask): a read and a separate
/// write, not atomic against other writers. -22 without a context.
int writeRegisterMasked(KestraContext *Context, uint32_t Offset, uint32_t Value, uint32_t Mask);
/// 0 as soon as ((register AND Mask) != 0) equals ExpectSet, 1 when
/// TimeoutUs passes first (on the monotonic clock) or without a context.
int waitForRegister(KestraContext *Context, uint32_t Offset, uint32_t Mask, int64_t TimeoutUs,
                    bool ExpectSet);
/// Sends a mailbox command and waits for its answer: the status byte (0:
/// success, Out holds the answer), or 4 without a context or Out, or when
/// the mailbox does not answer.
uint32_t sendMailboxCommand(KestraContext *Context, uint8_t A, uint8_t B, uint8_t C, uint32_t Data,
                            uint32_t *Out);

/// Takes and gives back a counted wake of a forcewake domain, shared by all
/// processes. 0; -22 when the context, its mapping or its synchronisation
/// is missing; -1 when the wake could not be taken or given back.
int acquireGlobalForcewake(KestraContext *Context, int32_t Domain);
int releaseGlobalForcewake(KestraContext *Context, int32_t Domain);

} // namespace qa

#endif // QA_DEVICE_REGISTERACCESS_H
