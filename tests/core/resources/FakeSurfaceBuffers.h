// Kernel buffers of surface storages for contexts on the fake hardware:
// once installed (after the context fixture installed its operations),
// each allocation is a record of the test's own, counted while it lives,
// so that a test sees storages take and give back their memory.
#pragma once

#include "core/context/HardwareServices.h"
#include "device/KernelBuffer.h"

#include <new>

namespace qa::test {

class FakeSurfaceBuffers {
public:
  /// Adds the two surface operations to the installed hardware operations.
  static void install() {
    ContextHardwareOps ops = contextHardwareOps();
    ops.createSurfaceBuffer = allocate;
    ops.destroySurfaceBuffer = destroy;
    setContextHardwareOps(ops);
    live() = 0;
    last() = {};
    beforeLast() = {};
  }

  static int& live() {
    static int count = 0;
    return count;
  }
  /// What the last allocation was asked for.
  struct Request {
    uint32_t usage, width, height, samples;
  };
  static Request& last() {
    static Request request = {};
    return request;
  }
  /// What the allocation before the last one was asked for.
  static Request& beforeLast() {
    static Request request = {};
    return request;
  }

private:
  static KernelBuffer* allocate(KernelDevice&, uint32_t usage, uint32_t width, uint32_t height,
                                uint32_t, uint32_t samples) {
    beforeLast() = last();
    last() = {usage, width, height, samples};
    auto* buffer = new (std::nothrow) KernelBuffer();
    if (buffer) ++live();
    return buffer;
  }
  static void destroy(KernelBuffer* buffer) {
    --live();
    delete buffer;
  }
};

} // namespace qa::test
