//===- tests/support/StandInBackEnd.h - The back end a test watches -------===//
//
// The back-end stand-in the loaded driver compiles with, opened by the test
// too so that both see one instance: the test clears what it recorded,
// counts and reads the compile requests and the calls a GL call made, and
// sets the kernels a stage's compiles and the system kernel answer with.
//
//===----------------------------------------------------------------------===//

#ifndef QA_TESTS_SUPPORT_STANDINBACKEND_H
#define QA_TESTS_SUPPORT_STANDINBACKEND_H

#include "platform/backend/Zivido.h"

#include <dlfcn.h>

#include <cstdint>
#include <vector>

namespace qa::test {

class StandInBackEnd {
public:
  StandInBackEnd() : handle(dlopen("zivido.so", RTLD_NOW)) {
    if (!handle)
      return;
    reset = reinterpret_cast<void (*)()>(dlsym(handle, "zividoReset"));
    request = reinterpret_cast<int (*)(uint32_t, uint8_t*)>(dlsym(handle, "zividoGetCompileRequest"));
    bitcode = reinterpret_cast<uint64_t (*)(uint32_t, void*, uint64_t)>(dlsym(handle, "zividoGetCompileBitcode"));
    output = reinterpret_cast<int (*)(uint32_t, uint32_t, uint32_t*, uint32_t*)>(dlsym(handle, "zividoGetCompileOutput"));
    setStageConfig =
        reinterpret_cast<void (*)(uint32_t, const ZividoStageConfig*)>(dlsym(handle, "zividoSetStageConfig"));
    callCount = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "zividoCallCount"));
    getCall = reinterpret_cast<int (*)(uint32_t, ZividoCall*)>(dlsym(handle, "zividoGetCall"));
    setSystemKernel =
        reinterpret_cast<void (*)(const void*, uint32_t, int32_t)>(dlsym(handle, "zividoSetSystemKernel"));
    setSystemKernelInfo =
        reinterpret_cast<void (*)(uint32_t, uint32_t, uint32_t)>(dlsym(handle, "zividoSetSystemKernelInfo"));
    setFaults = reinterpret_cast<void (*)(uint32_t)>(dlsym(handle, "zividoSetFaults"));
    failCompile = reinterpret_cast<void (*)(uint32_t)>(dlsym(handle, "zividoFailCompile"));
    openCount = reinterpret_cast<uint32_t (*)()>(dlsym(handle, "zividoOpenCount"));
    initRecords = reinterpret_cast<int (*)(uint8_t*, uint8_t*, uint8_t*)>(dlsym(handle, "zividoInitRecords"));
  }
  ~StandInBackEnd() {
    if (handle)
      dlclose(handle);
  }
  StandInBackEnd(const StandInBackEnd&) = delete;
  StandInBackEnd& operator=(const StandInBackEnd&) = delete;

  /// True when the stand-in opened and every entry below resolved; a test
  /// asserts it first, with dlerror() for the reason.
  bool ready() const {
    return reset && request && bitcode && output && setStageConfig && callCount && getCall && setSystemKernel &&
           setSystemKernelInfo && setFaults;
  }

  /// The compile requests since the last reset.
  uint32_t compileRequests() const {
    uint8_t bytes[ZIVIDO_REQUEST_SIZE];
    uint32_t count = 0;
    while (request(count, bytes) != -1)
      ++count;
    return count;
  }

  /// The slots of the compile calls since the last reset (4 to 15), in
  /// the order of the compile requests.
  std::vector<uint32_t> compileSlots() const {
    std::vector<uint32_t> slots;
    ZividoCall call = {};
    for (uint32_t i = 0; i < callCount(); ++i)
      if (getCall(i, &call) && call.slot >= 4 && call.slot <= 15)
        slots.push_back(call.slot);
    return slots;
  }

  /// The calls of back-end slot \p slot since the last reset.
  uint32_t callsOf(uint32_t slot) const {
    uint32_t count = 0;
    ZividoCall call = {};
    for (uint32_t i = 0; i < callCount(); ++i)
      if (getCall(i, &call) && call.slot == slot)
        ++count;
    return count;
  }

  void* handle;
  void (*reset)() = nullptr;
  int (*request)(uint32_t, uint8_t*) = nullptr;
  uint64_t (*bitcode)(uint32_t, void*, uint64_t) = nullptr;
  int (*output)(uint32_t, uint32_t, uint32_t*, uint32_t*) = nullptr;
  void (*setStageConfig)(uint32_t, const ZividoStageConfig*) = nullptr;
  uint32_t (*callCount)() = nullptr;
  int (*getCall)(uint32_t, ZividoCall*) = nullptr;
  void (*setSystemKernel)(const void*, uint32_t, int32_t) = nullptr;
  void (*setSystemKernelInfo)(uint32_t, uint32_t, uint32_t) = nullptr;
  void (*setFaults)(uint32_t) = nullptr;
  /// Makes one compile call, counted from the last reset, fail.
  void (*failCompile)(uint32_t) = nullptr;
  /// Calls of "OpenOGLCompiler" in the process.
  uint32_t (*openCount)() = nullptr;
  /// The platform record, stage layouts and adapter information the init
  /// slot received (32, 648 and 68 bytes); 0 before it ran.
  int (*initRecords)(uint8_t*, uint8_t*, uint8_t*) = nullptr;
};

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_STANDINBACKEND_H
