// The process-wide system kernel on a kernel port that keeps every buffer:
// one kernel for every holder, the buffers its description asks for, a
// failed buffer at each step, and descriptions the back end does not give.
#include "hw/SystemKernel.h"

#include "FakeSystemKernelBackEnd.h"
#include "HardwareHalfFixture.h"
#include "hw/GpuResource.h"
#include "hw/IndirectStateManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kInstructionSlack = 512;

// The kernel under test is process-wide, so each test has to leave none behind for the next.
// TearDown therefore drops what is left and then checks that descriptions and buffers are back at
// their starting counts.
class SystemKernelTest : public HardwareHalfFixture {
protected:
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    backEnd.install();
    // Counted after attach(), so that buffers which belong to the fixture don't show up as leaks.
    baseBuffers = port.liveBuffers;
  }
  void TearDown() override {
    // Must run before the two checks below: a test may end with a holder left, as the last one in
    // this file does with one reference.
    releaseSystemKernel(&ism());
    EXPECT_EQ(backEnd.liveDescriptions, 0) << "every description went back";
    EXPECT_EQ(port.liveBuffers, baseBuffers) << "nothing leaks";
    HardwareHalfFixture::TearDown();
  }

  IndirectStateManager& ism() { return gpu.indirectState; }
  uint64_t width(const GpuResource* resource) {
    KernelBufferLayout layout{};
    // EXPECT rather than ASSERT, because ASSERT's bare return does not compile in a function that
    // returns a value. The layout starts zeroed for the case where the port refuses.
    EXPECT_TRUE(port.bufferLayout(resource->kernelBuffer, layout));
    return layout.width;
  }
  // Leaves the buffer mapped, so the caller has to unlock it afterwards. The resource must be a
  // linear buffer of at least count bytes, as neither the cast nor the copy checks that. A failed
  // map gives an empty vector, which then fails the caller's comparison.
  Bytes contents(GpuResource* resource, size_t count) {
    auto* bytes = static_cast<uint8_t*>(static_cast<LinearBufferResource*>(resource)->mapInternal(port));
    return bytes ? Bytes(bytes, bytes + count) : Bytes();
  }

  FakeSystemKernelBackEnd backEnd;
  int64_t baseBuffers = 0;
};

TEST_F(SystemKernelTest, AcquiredTwiceIsMadeOnceAndReleasedTwiceIsFreed) {
  ASSERT_EQ(acquireSystemKernel(ism(), 2), 1);
  SystemKernel* kernel = currentSystemKernel();
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(backEnd.lastMode, 2u);
  EXPECT_EQ(kernel->modeFlag, 1u);
  ASSERT_NE(kernel->kernelBuffer, nullptr);
  // The buffer is wider than the code it holds: 512 bytes are added to the kernel's size, and only
  // the leading bytes are compared.
  EXPECT_EQ(width(kernel->kernelBuffer), backEnd.kernel.size() + kInstructionSlack);
  EXPECT_EQ(contents(kernel->kernelBuffer, backEnd.kernel.size()), backEnd.kernel);
  kernel->kernelBuffer->unlock(&port);

  EXPECT_EQ(acquireSystemKernel(ism(), 2), 1);
  EXPECT_EQ(currentSystemKernel(), kernel);
  EXPECT_EQ(kernel->referenceCount, 2u);
  EXPECT_EQ(backEnd.describeCalls, 1u) << "made once";

  releaseSystemKernelReference(&ism());
  EXPECT_EQ(currentSystemKernel(), kernel) << "one holder is left";
  EXPECT_EQ(backEnd.releaseCalls, 0u);
  releaseSystemKernelReference(&ism());
  EXPECT_EQ(currentSystemKernel(), nullptr);
  EXPECT_EQ(backEnd.releaseCalls, 1u);
  EXPECT_EQ(port.liveBuffers, baseBuffers);

  // One release more than there were acquisitions: it must neither reach the back end again nor
  // bring the count below zero.
  releaseSystemKernelReference(&ism());
  EXPECT_EQ(backEnd.releaseCalls, 1u) << "a release without a kernel does nothing";
}

TEST_F(SystemKernelTest, TheDescriptionChoosesTheBuffers) {
  // modeFlag is 1 for mode 2 and 0 for modes 0 and 1. The request of 7 shows that a nonzero value
  // other than 1 also brings the save area.
  struct Case {
    const char* what;
    uint32_t mode, saveAreaRequest, dataSize;
    bool saveArea;
    uint8_t modeFlag;
  } cases[] = {
      {"kernel alone", 0, 0, 0, false, 0},
      {"with the save area", 2, 1, 0, true, 1},
      {"with a data buffer", 1, 0, 4000, false, 0},
      {"with both", 2, 7, 64, true, 1},
  };
  for (const Case& c : cases) {
    backEnd.saveAreaRequest = c.saveAreaRequest;
    backEnd.dataSize = c.dataSize;
    ASSERT_EQ(acquireSystemKernel(ism(), c.mode), 1) << c.what;
    const SystemKernel* kernel = currentSystemKernel();
    ASSERT_NE(kernel, nullptr) << c.what;
    EXPECT_EQ(kernel->modeFlag, c.modeFlag) << c.what;
    EXPECT_NE(kernel->kernelBuffer, nullptr) << c.what;
    EXPECT_EQ(kernel->saveAreaBuffer != nullptr, c.saveArea) << c.what;
    if (kernel->saveAreaBuffer) {
      // 8 MiB, the same for requests 1 and 7: the request switches the area on and does not scale
      // it.
      EXPECT_EQ(width(kernel->saveAreaBuffer), 8388608u) << c.what;
    }
    EXPECT_EQ(kernel->dataBuffer != nullptr, c.dataSize != 0) << c.what;
    if (kernel->dataBuffer) {
      // Exactly the described size, without the slack of the kernel buffer: 4000 stays 4000.
      EXPECT_EQ(width(kernel->dataBuffer), c.dataSize) << c.what;
    }
    // Without this release the next row would share the existing kernel, and its own description
    // would not be read.
    releaseSystemKernelReference(&ism());
    EXPECT_EQ(currentSystemKernel(), nullptr) << c.what;
    EXPECT_EQ(port.liveBuffers, baseBuffers) << c.what;
  }
}

TEST_F(SystemKernelTest, AFailedBufferLeavesNoKernelAndTheNextAcquisitionTriesAgain) {
  backEnd.saveAreaRequest = 1;
  backEnd.dataSize = 256;
  // One step for each of the three buffers: the kernel, the save area and the data buffer. At step
  // 3 two buffers already exist and have to be freed again.
  for (uint64_t step = 1; step <= 3; ++step) {
    // createCalls keeps running, so the target is relative to it: after 10 creations, step 2 fails
    // the 12th.
    port.failCreateAt = port.createCalls + step;
    EXPECT_EQ(acquireSystemKernel(ism(), 2), 0) << "buffer " << step;
    EXPECT_EQ(currentSystemKernel(), nullptr) << "buffer " << step;
    EXPECT_EQ(backEnd.liveDescriptions, 0) << "the description went back, buffer " << step;
    EXPECT_EQ(port.liveBuffers, baseBuffers) << "buffer " << step;
  }
  port.failCreateAt = 0;
  ASSERT_EQ(acquireSystemKernel(ism(), 2), 1);
  // A count of 1 shows that the three failed attempts left no reference behind.
  EXPECT_EQ(currentSystemKernel()->referenceCount, 1u);
  releaseSystemKernelReference(&ism());
}

TEST_F(SystemKernelTest, WithoutADescriptionNoKernelIsLeft) {
  // The back end's result is passed through when it is installed, so a nonzero answer such as 5
  // does not prove that a kernel exists; currentSystemKernel() does. Without a back end the answer
  // is 0, whatever result is set.
  struct Case {
    const char* what;
    bool installed, stores;
    int32_t result, answer;
  } cases[] = {
      {"the back end fails", true, false, 0, 0},
      {"the back end answers 5 and stores nothing", true, false, 5, 5},
      {"no back end installed", false, true, 1, 0},
  };
  for (const Case& c : cases) {
    if (c.installed)
      backEnd.install();
    else
      setSystemKernelOps({});
    backEnd.storesDescription = c.stores;
    backEnd.result = c.result;
    EXPECT_EQ(acquireSystemKernel(ism(), 2), c.answer) << c.what;
    EXPECT_EQ(currentSystemKernel(), nullptr) << c.what;
    EXPECT_EQ(backEnd.releaseCalls, 0u) << "nothing to hand back: " << c.what;
    EXPECT_EQ(port.liveBuffers, baseBuffers) << c.what;
  }
}

// A back end that answers success without a description must not make
// the context a holder: its destruction would drop the reference of a
// context that holds the kernel made later.
TEST_F(SystemKernelTest, AContextHoldsOnlyAKernelThatExists) {
  ism().gpgpuPreemptionMode = 3;
  backEnd.storesDescription = false;
  ism().acquireSystemKernelOnce();
  // Staying at 0 also lets the second acquireSystemKernelOnce() below try again.
  EXPECT_EQ(ism().systemKernelHeld, 0u);

  backEnd.storesDescription = true;
  ASSERT_EQ(acquireSystemKernel(ism(), 2), 1) << "another holder";
  ism().acquireSystemKernelOnce();
  EXPECT_EQ(ism().systemKernelHeld, 1u);
  // One reference from the direct acquisition and one from the context. The release below takes
  // the first, and TearDown drops the other.
  EXPECT_EQ(currentSystemKernel()->referenceCount, 2u) << "each holder counted once";
  releaseSystemKernelReference(&ism());
  ASSERT_NE(currentSystemKernel(), nullptr) << "the context's own reference keeps it";
}

} // namespace
} // namespace qa
