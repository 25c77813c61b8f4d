//===- tests/device/KestraFixture.h - The register-access library's tests -===//
//
// A fixture for tests of the register-access library on the simulated GPU:
// the fixed file paths (the simulated kernel answers them), a shared-page
// key and semaphore names of this test process's own, short time-outs, and
// readers of the shared counts and the semaphores. Everything the library
// leaves behind on purpose (the page, the semaphores) is removed afterwards.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_DEVICE_KESTRAFIXTURE_H
#define QA_TESTS_DEVICE_KESTRAFIXTURE_H

#include "device/RegisterAccess.h"

#include "tests/support/MmioEvents.h"
#include "tests/support/SimulatedDevice.h"

#include <cstdio>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <vector>

namespace qa::test {

/// Device ids of the families the library serves, and two it does not.
enum : uint16_t {
  TembralId = 0x6302,
  SolmoreId = 0x6930,
  MirrantId = 0x66D0,
  PalvineId = 0x6DB0,
  VardockId = 0x6B12,
  CobrikId = 0x7106,
  LunmereId = 0x6F02,
  DornwickId = 0x6262,
};

class KestraTest : public SimulatedDevice {
protected:
  void SetUp() override {
    SimulatedDevice::SetUp();
    std::snprintf(AtomicOpName, sizeof(AtomicOpName), "/qa_kestra_op_%d", int(getpid()));
    std::snprintf(ForcewakeName, sizeof(ForcewakeName), "/qa_kestra_fw_%d", int(getpid()));
    Params = FixedKestraParameters;
    Params.SharedPageKey = int32_t(0x51000000u | (uint32_t(getpid()) & 0xFFFFFF));
    Params.AtomicOpSemaphore = AtomicOpName;
    Params.ForcewakeSemaphore = ForcewakeName;
    Params.SemaphoreTimeoutUs = 100000;
    Params.PollTimeoutUs = 20000;
    Params.MailboxTimeoutUs = 20000;
    removeSharedObjects();
  }

  void TearDown() override {
    for (; References > 0; --References)
      LRDestroy(Context);
    removeSharedObjects();
    SimulatedDevice::TearDown();
  }

  /// Chooses the GPU by device id.
  void useGpu(uint16_t DeviceId) {
    sim::SimulatedGpu Gpu;
    Gpu.DeviceId = DeviceId;
    kernel().setGpu(Gpu);
  }

  /// LRInitialize with the test's parameters; the fixture gives the
  /// reference back at the end.
  KestraContext *initialize() {
    KestraContext *Made = LRInitialize(Params);
    if (Made) {
      Context = Made;
      ++References;
    }
    return Made;
  }

  void destroy() {
    if (References > 0) {
      LRDestroy(Context);
      --References;
    }
  }

  /// The global count of a forcewake domain in the shared page (-1 when
  /// the page does not exist).
  int32_t globalCount(int Domain) const {
    const int Id = shmget(Params.SharedPageKey, 0, 0);
    if (Id < 0)
      return -1;
    void *Page = shmat(Id, nullptr, SHM_RDONLY);
    if (Page == reinterpret_cast<void *>(-1))
      return -1;
    const int32_t Count = static_cast<const int32_t *>(Page)[Domain - 1];
    shmdt(Page);
    return Count;
  }

  /// A semaphore's value (-1 when it does not exist).
  static int semaphoreValue(const char *Name) {
    sem_t *S = sem_open(Name, 0);
    if (S == SEM_FAILED)
      return -1;
    int Value = -1;
    sem_getvalue(S, &Value);
    sem_close(S);
    return Value;
  }

  /// Both semaphores are free.
  bool semaphoresFree() const {
    return semaphoreValue(AtomicOpName) == 1 && semaphoreValue(ForcewakeName) == 1;
  }

  /// The register stores and forcewake-file events since the last call.
  static std::vector<sim::MmioEvent> takeEvents() {
    std::vector<sim::MmioEvent> Events = kernel().mmioEvents();
    kernel().clearMmioEvents();
    return Events;
  }

  void removeSharedObjects() {
    sem_unlink(AtomicOpName);
    sem_unlink(ForcewakeName);
    const int Id = shmget(Params.SharedPageKey, 0, 0);
    if (Id >= 0)
      shmctl(Id, IPC_RMID, nullptr);
  }

  char AtomicOpName[48];
  char ForcewakeName[48];
  KestraParameters Params;
  KestraContext *Context = nullptr;
  int References = 0;
};

} // namespace qa::test

#endif // QA_TESTS_DEVICE_KESTRAFIXTURE_H
