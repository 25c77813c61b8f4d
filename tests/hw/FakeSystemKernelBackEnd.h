// A back end's system-kernel operations for the hardware tests: the
// description it hands out (kernel bytes, save-area request, data size),
// whether it stores one, what it answers, and how often each operation ran.
// install() puts them in place; the destructor takes them away again.
#pragma once

#include "hw/SystemKernel.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace qa {

struct FakeSystemKernelBackEnd {
  FakeSystemKernelBackEnd() { active() = this; }
  ~FakeSystemKernelBackEnd() {
    setSystemKernelOps({});
    active() = nullptr;
  }
  FakeSystemKernelBackEnd(const FakeSystemKernelBackEnd&) = delete;
  FakeSystemKernelBackEnd& operator=(const FakeSystemKernelBackEnd&) = delete;

  void install() { setSystemKernelOps({&describe, &release}); }

  std::vector<uint8_t> kernel = std::vector<uint8_t>(96, 0xA7);
  uint32_t saveAreaRequest = 0;
  uint32_t dataSize = 0;
  /// False: describe stores no description.
  bool storesDescription = true;
  int32_t result = 1;

  uint32_t describeCalls = 0;
  uint32_t releaseCalls = 0;
  uint32_t lastMode = ~0u;
  /// Descriptions handed out and not yet handed back.
  int32_t liveDescriptions = 0;

private:
  static FakeSystemKernelBackEnd*& active() {
    static FakeSystemKernelBackEnd* backEnd = nullptr;
    return backEnd;
  }

  static int32_t describe(uint32_t mode, void* record) {
    FakeSystemKernelBackEnd& self = *active();
    ++self.describeCalls;
    self.lastMode = mode;
    if (!self.storesDescription)
      return self.result;
    auto* description = new uint8_t[SystemKernelDescription::Size]();
    const uint8_t* bytes = self.kernel.data();
    const uint32_t size = uint32_t(self.kernel.size());
    std::memcpy(description + SystemKernelDescription::KernelBytes, &bytes, sizeof bytes);
    std::memcpy(description + SystemKernelDescription::KernelSize, &size, sizeof size);
    std::memcpy(description + SystemKernelDescription::SaveAreaRequest, &self.saveAreaRequest, 4);
    std::memcpy(description + SystemKernelDescription::DataSize, &self.dataSize, 4);
    std::memcpy(record, &description, sizeof description);
    ++self.liveDescriptions;
    return self.result;
  }

  static int32_t release(void* record) {
    FakeSystemKernelBackEnd& self = *active();
    ++self.releaseCalls;
    uint8_t* description = nullptr;
    std::memcpy(&description, record, sizeof description);
    if (!description)
      return 0;
    delete[] description;
    --self.liveDescriptions;
    std::memset(record, 0, sizeof description);
    return 1;
  }
};

} // namespace qa
