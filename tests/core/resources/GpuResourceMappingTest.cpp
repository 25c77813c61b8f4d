// CPU mapping of GPU resources on a hardware half over the simulated
// kernel: which maps submit the open batch first, the retry of a map the
// kernel refuses for memory, the empty resource, and detaching.
#include "core/resources/GpuResourceMapping.h"

#include "tests/hw/HardwareHalfOnKernel.h"

#include <gtest/gtest.h>

namespace qa::resources {
namespace {

class GpuResourceMapping : public test::HardwareHalfOnKernel {
protected:
  void SetUp() override {
    HardwareHalfOnKernel::SetUp();
    ASSERT_TRUE(resource.allocateInternal(*port, 4096, 0, 45));
  }
  void TearDown() override {
    detachBuffer(resource, commands);
    HardwareHalfOnKernel::TearDown();
  }
  uint64_t submitted() const { return commands->lastSubmittedSerial.load(); }

  LinearBufferResource resource;
};

TEST_F(GpuResourceMapping, SubmitsTheOpenBatchOnlyWhenTheMapWouldOvertakeIt) {
  enum Use { None, Read, Write };
  struct Case {
    const char* name;
    uint32_t flags;
    Use use;
    bool submits;
  } cases[] = {
      {"read, unused", MapRead, None, false},
      {"read after read", MapRead, Read, false},
      {"read after write", MapRead, Write, true},
      {"write after read", MapWaitGpu, Read, true},
      {"read-write after read", 0, Read, true},
      {"unsynchronised write after write", MapWaitGpu | MapUnsynchronized, Write, false},
      {"discard after write", MapDiscard, Write, false},
      {"discard write after read", MapWaitGpu | MapDiscard, Read, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.use != None)
      useInOpenBatch(resource.kernelBuffer, c.use == Write);
    const uint64_t before = submitted();
    int32_t status = -1;
    void* address = lockResource(resource, &gpu, c.flags, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(address, nullptr);
    EXPECT_EQ(resource.mappedAddress, address);
    EXPECT_EQ(submitted() != before, c.submits);
    EXPECT_TRUE(unlockResource(resource));
    EXPECT_EQ(resource.mappedAddress, nullptr);
    // The next case starts from an open batch without this one's use.
    runGpuToCompletion();
  }
}

TEST_F(GpuResourceMapping, WithoutContextNothingIsSubmitted) {
  useInOpenBatch(resource.kernelBuffer, true);
  const uint64_t before = submitted();
  EXPECT_NE(lockResource(resource, nullptr, MapWaitGpu, nullptr), nullptr);
  EXPECT_EQ(submitted(), before);
  unlockResource(resource);
}

TEST_F(GpuResourceMapping, AMapRefusedForMemorySubmitsAndMapsAgain) {
  // The open batch holds work, but none on the buffer: only the retry
  // submits it.
  noteGpuWork(gpu);
  kernel().failMappings(1);
  const uint64_t before = submitted();
  int32_t status = -1;
  EXPECT_NE(lockResource(resource, &gpu, MapWaitGpu, &status), nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_GT(submitted(), before);
  unlockResource(resource);

  // Without a context there is nothing to submit: the refusal stands.
  LinearBufferResource other;
  ASSERT_TRUE(other.allocateInternal(*port, 4096, 0, 45));
  kernel().failMappings(1);
  EXPECT_EQ(lockResource(other, nullptr, MapWaitGpu, &status), nullptr);
  EXPECT_EQ(status, 10);
  EXPECT_EQ(other.mappedAddress, nullptr);
  detachBuffer(other, commands);
}

TEST_F(GpuResourceMapping, EmptyResourceHasNothingToMap) {
  LinearBufferResource empty;
  int32_t status = -1;
  EXPECT_EQ(lockResource(empty, &gpu, MapRead, &status), nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(unlockResource(empty));
}

TEST_F(GpuResourceMapping, DetachDestroysTheBufferOnce) {
  ASSERT_NE(lockResource(resource, &gpu, MapWaitGpu, nullptr), nullptr);
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart + 1);
  detachBuffer(resource, commands);
  EXPECT_TRUE(resource.isEmpty());
  EXPECT_EQ(resource.mappedAddress, nullptr);
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart);
  detachBuffer(resource, commands);
  EXPECT_EQ(kernel().liveObjectCount(), objectsAtStart);
}

} // namespace
} // namespace qa::resources
