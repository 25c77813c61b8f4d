//===- tests/device/RegisterAccessProcessTest.cpp - Processes sharing wakes ===//
//
// Forked peers share the simulated register file, the shared page and the
// semaphores, as separate programs on one machine would. Each peer is
// forked before the test process touches the library, so it starts with no
// context of its own, and it is driven step by step through a pipe; every
// wait for a peer is bounded.
//
//===----------------------------------------------------------------------===//

#include "tests/device/KestraFixture.h"

#include <csignal>
#include <poll.h>
#include <string>
#include <sys/wait.h>

namespace {

using namespace qa;
using qa::sim::MmioEvent;
using qa::test::ForcewakeFileClosed;
using qa::test::ForcewakeFileOpened;
using qa::test::KestraTest;
using qa::test::mmioWrite;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using Events = std::vector<MmioEvent>;

/// How long a test waits for a peer's answer before it fails.
constexpr int PeerTimeoutMs = 20000;

/// A forked process that runs the library's calls on command.
class Peer {
public:
  // One-byte codes sent through the pipe inside a Request. The peer sends one answer per command,
  // and ask waits for it, which keeps the two processes in step.
  enum Command : char {
    Initialize = 'i',
    Acquire = 'a',
    Release = 'r',
    Destroy = 'd',
    /// Takes a semaphore outside the library and keeps it.
    HoldSemaphore = 'h',
    Quit = 'q',
  };
  // Differs from the 0 and -1 that the peer's own commands use for success and failure.
  static constexpr int32_t NoAnswer = INT32_MIN;

  // If a pipe cannot be made, Pid stays -1 and each later ask returns NoAnswer, so the test fails
  // on its first command.
  explicit Peer(const KestraParameters &Params) {
    int ToPeer[2], FromPeer[2];
    if (pipe(ToPeer) != 0 || pipe(FromPeer) != 0)
      return;
    Pid = fork();
    if (Pid == 0) {
      close(ToPeer[1]);
      close(FromPeer[0]);
      // serve never returns, so the child cannot run on into the test body. The semaphore names
      // that Params points to stay readable because fork copies the address space.
      serve(Params, ToPeer[0], FromPeer[1]);
    }
    close(ToPeer[0]);
    // With this copy closed the peer is the only writer, so its death ends the pipe: poll wakes,
    // read comes up short and ask returns NoAnswer without waiting for the full time-out.
    close(FromPeer[1]);
    Out = ToPeer[1];
    In = FromPeer[0];
  }

  ~Peer() {
    // A peer that answers Quit has already been reaped inside ask, and the reap below then does
    // nothing. One that does not answer is killed first, so that waitpid cannot block on it.
    if (Pid > 0 && ask(Quit) != 0)
      kill(Pid, SIGKILL);
    reap();
    if (Out >= 0)
      close(Out);
    if (In >= 0)
      close(In);
  }

  /// The peer's answer to a command, or NoAnswer.
  int32_t ask(Command C, int32_t Argument = 0) {
    const Request R = {C, Argument};
    // Pid is tested before the write, so a peer that has been reaped is never written to.
    if (Pid <= 0 || write(Out, &R, sizeof(R)) != sizeof(R))
      return NoAnswer;
    pollfd P = {In, POLLIN, 0};
    int32_t Answer;
    if (poll(&P, 1, PeerTimeoutMs) != 1 || read(In, &Answer, sizeof(Answer)) != sizeof(Answer))
      return NoAnswer;
    if (C == Quit)
      reap();
    return Answer;
  }

  /// Ends the peer at once, wherever it is.
  void killNow() {
    if (Pid > 0)
      kill(Pid, SIGKILL);
    reap();
  }

private:
  // Sent as raw bytes, which works because both ends are the same program and agree on the layout.
  struct Request {
    Command What;
    int32_t Argument;
  };

  // Runs in the child until Quit arrives or the pipe ends. It leaves through _exit, so the copy of
  // the test program neither flushes inherited output buffers nor runs exit handlers a second
  // time.
  [[noreturn]] static void serve(const KestraParameters &Params, int In, int Out) {
    KestraContext *Context = nullptr;
    Request R;
    while (read(In, &R, sizeof(R)) == sizeof(R)) {
      int32_t Answer = 0;
      switch (R.What) {
      case Initialize: Context = LRInitialize(Params); Answer = Context ? 0 : -1; break;
      case Acquire: Answer = acquireGlobalForcewake(Context, R.Argument); break;
      case Release: Answer = releaseGlobalForcewake(Context, R.Argument); break;
      case Destroy: LRDestroy(Context); Context = nullptr; break;
      case HoldSemaphore: {
        // A non-zero argument picks the forcewake semaphore. O_CREAT with value 1 creates it free
        // if the library has not made it yet, and an existing one keeps its value. No post follows
        // the wait, and the system does not give a POSIX semaphore back when its holder dies.
        sem_t *S = sem_open(R.Argument ? Params.ForcewakeSemaphore : Params.AtomicOpSemaphore, O_CREAT, 0664, 1);
        Answer = S != SEM_FAILED && sem_wait(S) == 0 ? 0 : -1;
        break;
      }
      case Quit:
        if (write(Out, &Answer, sizeof(Answer)) != sizeof(Answer))
          _exit(1);
        _exit(0);
      }
      if (write(Out, &Answer, sizeof(Answer)) != sizeof(Answer))
        _exit(1);
    }
    _exit(0);
  }

  void reap() {
    if (Pid > 0)
      waitpid(Pid, nullptr, 0);
    // Makes a second call harmless and marks the peer as gone for ask.
    Pid = -1;
  }

  pid_t Pid = -1;
  int Out = -1;
  int In = -1;
};

/// A wake mechanism and what its first wake and last release of domain 2
/// leave in the log.
struct Mechanism {
  const char *Name;
  uint16_t DeviceId;
  Events Wake, Release;
};

// In the register mechanisms the wake and release values differ only in the low half, 4 against 0,
// and go to the same register.
const Mechanism Mechanisms[] = {
    {"debugfs file", qa::test::MirrantId, {ForcewakeFileOpened}, {ForcewakeFileClosed}},
    {"register pair", qa::test::SolmoreId, {mmioWrite(0x1300B0, 0x00040004)}, {mmioWrite(0x1300B0, 0x00040000)}},
    {"three registers", qa::test::CobrikId, {mmioWrite(0xA278, 0x00040004)}, {mmioWrite(0xA278, 0x00040000)}},
};

TEST_F(KestraTest, TwoProcessesShareTheGlobalCount) {
  for (const Mechanism &M : Mechanisms) {
    SCOPED_TRACE(M.Name);
    useGpu(M.DeviceId);
    Peer First(Params), Second(Params);
    ASSERT_EQ(First.ask(Peer::Initialize), 0);
    ASSERT_EQ(Second.ask(Peer::Initialize), 0);
    // Drops whatever initialization logged, so that the comparisons below see only the events of
    // one step.
    takeEvents();
    EXPECT_EQ(First.ask(Peer::Acquire, 2), 0);
    EXPECT_EQ(takeEvents(), M.Wake);
    EXPECT_EQ(Second.ask(Peer::Acquire, 2), 0);
    EXPECT_TRUE(takeEvents().empty()) << "woken once";
    EXPECT_EQ(globalCount(2), 2);
    EXPECT_EQ(Second.ask(Peer::Release, 2), 0);
    EXPECT_TRUE(takeEvents().empty()) << "still held by the first";
    EXPECT_EQ(First.ask(Peer::Release, 2), 0);
    EXPECT_EQ(takeEvents(), M.Release);
    EXPECT_EQ(globalCount(2), 0);
    EXPECT_TRUE(semaphoresFree());
  }
}

TEST_F(KestraTest, OnTheRegisterMechanismsAnyProcessReleasesLast) {
  for (const Mechanism &M : Mechanisms) {
    // Here the process that did not wake the hardware releases it last. The debugfs mechanism is
    // left out because its wake is an open file, and a descriptor belongs to the process that
    // opened it.
    if (M.DeviceId == qa::test::MirrantId)
      continue;
    SCOPED_TRACE(M.Name);
    useGpu(M.DeviceId);
    Peer First(Params), Second(Params);
    ASSERT_EQ(First.ask(Peer::Initialize), 0);
    ASSERT_EQ(Second.ask(Peer::Initialize), 0);
    ASSERT_EQ(First.ask(Peer::Acquire, 2), 0);
    ASSERT_EQ(Second.ask(Peer::Acquire, 2), 0);
    takeEvents();
    EXPECT_EQ(First.ask(Peer::Release, 2), 0);
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(Second.ask(Peer::Release, 2), 0);
    EXPECT_EQ(takeEvents(), M.Release);
  }
}

TEST_F(KestraTest, AProcessThatEndsLeavesTheCountsAsItFoundThem) {
  for (const Mechanism &M : Mechanisms) {
    SCOPED_TRACE(M.Name);
    useGpu(M.DeviceId);
    Peer Holder(Params), Visitor(Params);
    ASSERT_EQ(Holder.ask(Peer::Initialize), 0);
    ASSERT_EQ(Holder.ask(Peer::Acquire, 2), 0);
    ASSERT_EQ(Visitor.ask(Peer::Initialize), 0);
    takeEvents();
    EXPECT_EQ(Visitor.ask(Peer::Acquire, 2), 0);
    EXPECT_EQ(Visitor.ask(Peer::Acquire, 2), 0);
    EXPECT_EQ(globalCount(2), 3);
    EXPECT_EQ(Visitor.ask(Peer::Destroy), 0);
    EXPECT_EQ(Visitor.ask(Peer::Quit), 0);
    // Destroy gives back both of the visitor's acquisitions, taking the count from 3 to the
    // holder's 1.
    EXPECT_EQ(globalCount(2), 1);
    EXPECT_TRUE(takeEvents().empty()) << "the holder keeps the domain awake";

    // Alone, a process's end releases the hardware too.
    Peer Alone(Params);
    // The holder lets go first, so that Alone starts from a count of 0 and its acquire has to wake
    // the hardware.
    EXPECT_EQ(Holder.ask(Peer::Destroy), 0);
    EXPECT_EQ(globalCount(2), 0);
    takeEvents();
    ASSERT_EQ(Alone.ask(Peer::Initialize), 0);
    EXPECT_EQ(Alone.ask(Peer::Acquire, 2), 0);
    EXPECT_EQ(Alone.ask(Peer::Destroy), 0);
    // The log must hold the wake followed by the release, in that order and with nothing else.
    Events Expected = M.Wake;
    Expected.insert(Expected.end(), M.Release.begin(), M.Release.end());
    EXPECT_EQ(takeEvents(), Expected);
    EXPECT_EQ(globalCount(2), 0);
    EXPECT_TRUE(semaphoresFree());
  }
}

TEST_F(KestraTest, AHolderThatDiedHoldsOthersUpOnlyUntilTheTimeOut) {
  Peer Atomic(Params);
  ASSERT_EQ(Atomic.ask(Peer::HoldSemaphore, 0), 0);
  // The semaphore stays at 0 after the kill, so the library's wait can only run into
  // SemaphoreTimeoutUs, which the fixture sets to a tenth of a second.
  Atomic.killNow();
  ASSERT_TRUE(initialize());
  CaptureStderr();
  EXPECT_EQ(writeRegister(Context, 0x50000, 1), -1);
  // The first message has no line break at its end, so the second follows it directly in the
  // captured text.
  EXPECT_EQ(GetCapturedStderr(), std::string("E/KESTRA: SetSynchronization - Timed out waiting for semaphore ") +
                                     AtomicOpName +
                                     "E/KESTRA: RegisterIO - SetSynchronization failed, register offset 0x50000 "
                                     "not accessed\n");
  EXPECT_EQ(kernel().mmioRegister(0x50000), 0u);
}

TEST_F(KestraTest, AHolderOfTheForcewakeSemaphoreThatDied) {
  Peer Forcewake(Params);
  ASSERT_EQ(Forcewake.ask(Peer::HoldSemaphore, 1), 0);
  Forcewake.killNow();
  ASSERT_TRUE(initialize());
  uint8_t Buffer[20];
  CaptureStderr();
  EXPECT_EQ(RegisterIO(Context, RegisterRead, 0x2000, Buffer, 20), -1);
  EXPECT_EQ(acquireGlobalForcewake(Context, 2), -1);
  GetCapturedStderr();
  // If the failed calls had kept this semaphore, the register write below would time out as well.
  EXPECT_EQ(semaphoreValue(AtomicOpName), 1) << "given back after the failed wake";
  EXPECT_EQ(globalCount(2), 0);
  // Registers that need no wake stay reachable.
  EXPECT_EQ(writeRegister(Context, 0x50000, 1), 0);
  EXPECT_EQ(kernel().mmioRegister(0x50000), 1u);
}

} // namespace
