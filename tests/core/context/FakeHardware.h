// A kernel device, command buffers and compiler objects for context tests: they count
// references and report the reset statistics a test sets, and are reached
// by the context layer only through its hardware operations.
#pragma once

#include "core/context/CompilerServices.h"
#include "core/context/GlContext.h"
#include "core/context/HardwareContextServices.h"
#include "core/context/HardwareServices.h"
#include "core/context/ResetPolling.h"
#include "device/CommandBuffer.h"
#include "device/KernelDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qa {

/// Handed to the context layer as a KernelDevice, so it is aligned as one.
struct alignas(KernelDevice) FakeDevice {
  int32_t references;
  char name[64];
  ContextHardwareFacts facts;
};

struct FakeCommandBuffer {
  FakeDevice* device;
  uint64_t counter;
  ResetStats stats;
};

inline FakeDevice* fake(KernelDevice* device) { return reinterpret_cast<FakeDevice*>(device); }
inline const FakeDevice* fake(const KernelDevice* device) {
  return reinterpret_cast<const FakeDevice*>(device);
}
inline FakeCommandBuffer* fake(CommandBuffer* buffer) {
  return reinterpret_cast<FakeCommandBuffer*>(buffer);
}
inline KernelDevice* asDevice(FakeDevice* device) { return reinterpret_cast<KernelDevice*>(device); }

inline ContextHardwareOps fakeHardwareOps() {
  ContextHardwareOps ops = {};
  ops.createCommandBuffer = [](KernelDevice& device, uint32_t, bool) -> CommandBuffer* {
    // Room for a whole command buffer, zeroed: code under test that reads
    // one's fields (its last submitted serial) finds nothing submitted.
    auto* buffer = static_cast<FakeCommandBuffer*>(
        std::calloc(1, std::max(sizeof(FakeCommandBuffer), sizeof(CommandBuffer))));
    if (!buffer)
      return nullptr;
    buffer->device = fake(&device);
    ++buffer->device->references;
    return reinterpret_cast<CommandBuffer*>(buffer);
  };
  ops.destroyCommandBuffer = [](KernelDevice&, CommandBuffer* buffer) {
    --fake(buffer)->device->references;
    std::free(buffer);
  };
  ops.perIndexCounter = [](CommandBuffer& buffer) { return &fake(&buffer)->counter; };
  ops.getResetStats = [](CommandBuffer& buffer, ResetStats& stats) {
    stats = fake(&buffer)->stats;
    return int32_t(0);
  };
  ops.retainDevice = [](KernelDevice& device) { ++fake(&device)->references; };
  ops.releaseDevice = [](KernelDevice* device) { --fake(device)->references; };
  ops.deviceName = [](const KernelDevice& device) { return static_cast<const char*>(fake(&device)->name); };
  ops.deviceFacts = [](const KernelDevice& device) { return fake(&device)->facts; };
  // As the device layer does: the context's reset group answers.
  ops.queryResetStatus = [](KernelDevice&, GlContext* ctx) {
    return ctx->resetPoller ? getContextResetStatus(ctx->resetPoller, ctx, false) : uint32_t(GL_NO_ERROR);
  };
  return ops;
}

/// Counts the hardware halves constructed and not yet destroyed, around
/// the hardware-half operations installed when counting() is called.
struct LiveHalves {
  static int& count() {
    static int live = 0;
    return live;
  }
  static HardwareContextOps& wrapped() {
    static HardwareContextOps ops;
    return ops;
  }
  static HardwareContextOps counting() {
    wrapped() = hardwareContextOps();
    count() = 0;
    HardwareContextOps ops = wrapped();
    ops.construct = [](GlContext* ctx) {
      ++count();
      wrapped().construct(ctx);
    };
    ops.destroy = [](GlContext* ctx) {
      --count();
      wrapped().destroy(ctx);
    };
    return ops;
  }
};

/// A pool and a compiler context that are plain blocks of memory.
inline ContextCompilerOps fakeCompilerOps() {
  ContextCompilerOps ops = {};
  ops.createPool = []() { return static_cast<PoolAllocator*>(std::calloc(1, 64)); };
  ops.destroyPool = [](PoolAllocator** pool) {
    std::free(*pool);
    *pool = nullptr;
  };
  ops.createCompiler = [](GlContext*) {
    return static_cast<ShaderCompilerContext*>(std::calloc(1, 64));
  };
  ops.destroyCompiler = [](ShaderCompilerContext* compiler) { std::free(compiler); };
  return ops;
}

} // namespace qa
