// A variant's kernel and scratch buffers on a kernel port that keeps every
// buffer: what each stage's buffers hold and how large they are, the
// packing of the domain and fragment kernels, scratch products past 32
// bits, and a failed allocation at each step.
#include "core/glsl/KernelUpload.h"

#include "core/glsl/KernelLayout.h"
#include "hw/GpuResource.h"
#include "tests/hw/HardwareHalfFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

class KernelUploadTest : public HardwareHalfFixture {
protected:
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    std::memset(info, 0, sizeof info);
    baseBuffers = port.liveBuffers;
  }
  void TearDown() override {
    releaseGpuBuffer(&port, kernel);
    releaseGpuBuffer(&port, scratch);
    EXPECT_EQ(port.liveBuffers, baseBuffers) << "nothing leaks";
    HardwareHalfFixture::TearDown();
  }

  void put(uint32_t offset, uint32_t value) { std::memcpy(info + offset, &value, sizeof value); }
  void putKernel(uint32_t pointerOffset, uint32_t sizeOffset, const Bytes &bytes) {
    const uint8_t *data = bytes.data();
    std::memcpy(info + pointerOffset, &data, sizeof data);
    put(sizeOffset, uint32_t(bytes.size()));
  }
  uint64_t width(GpuResource *resource) {
    KernelBufferLayout layout{};
    EXPECT_TRUE(port.bufferLayout(resource->kernelBuffer, layout));
    return layout.width;
  }
  Bytes contents(GpuResource *resource, uint32_t count) {
    auto *bytes = static_cast<uint8_t *>(static_cast<LinearBufferResource *>(resource)->mapInternal(port));
    return bytes ? Bytes(bytes, bytes + count) : Bytes();
  }
  void releaseBoth() {
    releaseGpuBuffer(&port, kernel);
    releaseGpuBuffer(&port, scratch);
  }

  IndirectStateManager &ism() { return gpu.indirectState; }

  uint8_t info[1024];
  GpuResource *kernel = nullptr;
  GpuResource *scratch = nullptr;
  int64_t baseBuffers = 0;
};

constexpr uint32_t kKernelSlack = 512; // instruction buffers are made larger

TEST_F(KernelUploadTest, EachStageMakesItsKernelAndScratchBuffers) {
  const Bytes code(100, 0x5A);
  struct Case {
    const char *what;
    uint8_t stage;
    uint32_t pointer, size, scratchSize, threads;
    uint32_t perThread, maxThreads;
    ScratchSettings settings;
    uint64_t scratchBytes; // 0: no scratch buffer
  } cases[] = {
      {"vertex, T + 1 threads", 0, 688, 696, 720, 736, 2048, 63, {false, false, 0}, 2048 * 64},
      {"vertex, 1 MiB under the override: 4 threads", 0, 688, 696, 720, 736, 1u << 20, 63, {true, false, 0},
       4u << 20},
      {"vertex without scratch", 0, 688, 696, 720, 736, 0, 63, {true, false, 0}, 0},
      {"vertex, 3000 bytes count as 4096", 0, 688, 696, 720, 736, 3000, 63, {false, false, 0}, 4096 * 64},
      {"hull", 1, 712, 720, 724, 700, 1024, 15, {false, false, 0}, 1024 * 16},
      {"geometry", 3, 840, 848, 728, 760, 1u << 20, 63, {true, false, 0}, 4u << 20},
      {"geometry with the minimum of 8", 3, 840, 848, 728, 760, 1u << 20, 63, {true, true, 0}, 8u << 20},
  };
  for (const Case &c : cases) {
    std::memset(info, 0, sizeof info);
    putKernel(c.pointer, c.size, code);
    put(c.scratchSize, c.perThread);
    put(c.threads, c.maxThreads);
    ASSERT_TRUE(allocateStageKernelBuffers(ism(), info, c.stage, c.settings, kernel, scratch)) << c.what;
    ASSERT_NE(kernel, nullptr) << c.what;
    EXPECT_EQ(width(kernel), code.size() + kKernelSlack) << c.what;
    EXPECT_EQ(contents(kernel, 100), code) << c.what;
    if (c.scratchBytes) {
      ASSERT_NE(scratch, nullptr) << c.what;
      EXPECT_EQ(width(scratch), c.scratchBytes) << c.what;
    } else {
      EXPECT_EQ(scratch, nullptr) << c.what;
    }
    releaseBoth();
  }
}

TEST_F(KernelUploadTest, AScratchProductAbove4GiBFailsTheUpload) {
  const Bytes code(64, 1);
  putKernel(688, 696, code);
  put(720, 2u << 20);
  put(736, 4095); // 2 MiB x 4096 threads = 8 GiB
  EXPECT_FALSE(allocateStageKernelBuffers(ism(), info, 0, {false, false, 0}, kernel, scratch));
  EXPECT_NE(kernel, nullptr) << "the kernel stays for the variant's release";
  EXPECT_EQ(scratch, nullptr);

  // 2 MiB x 448 threads x 20 (GT class 7) wraps 32 bits.
  releaseBoth();
  std::memset(info, 0, sizeof info);
  putKernel(688, 712, code);
  put(724, 1);
  put(764, 2u << 20);
  put(788, 447);
  uint8_t words[64] = {};
  EXPECT_FALSE(allocateFragmentKernelBuffers(ism(), info, {false, false, 7}, kernel, scratch, words));
  EXPECT_EQ(scratch, nullptr);
}

TEST_F(KernelUploadTest, AFailedAllocationAtEachStepAnswersFalse) {
  const Bytes code(64, 1);
  putKernel(688, 696, code);
  put(720, 1024);
  put(736, 7);
  for (uint64_t step = 1; step <= 2; ++step) {
    port.failCreateAt = port.createCalls + step;
    EXPECT_FALSE(allocateStageKernelBuffers(ism(), info, 0, {false, false, 0}, kernel, scratch)) << step;
    EXPECT_EQ(kernel != nullptr, step == 2) << step;
    EXPECT_EQ(scratch, nullptr) << step;
    releaseBoth();
    EXPECT_EQ(port.liveBuffers, baseBuffers) << step;
  }
  port.failCreateAt = 0;
}

TEST_F(KernelUploadTest, FragmentKernelsShareOneBufferAtTheirSlots) {
  const Bytes k8(100, 0x08), k16(50, 0x16);
  putKernel(688, 712, k8);
  putKernel(696, 716, k16);
  put(724, 1);
  put(728, 1);
  put(792, 5);
  put(796, 6);
  put(764, 1024);
  put(788, 10);
  uint8_t words[64] = {};
  ASSERT_TRUE(allocateFragmentKernelBuffers(ism(), info, {false, false, 3}, kernel, scratch, words));
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(width(kernel), 178u + kKernelSlack);
  Bytes expected(178, 0);
  std::fill(expected.begin(), expected.begin() + 100, 0x08);
  std::fill(expected.begin() + 128, expected.end(), 0x16);
  EXPECT_EQ(contents(kernel, 178), expected);
  EXPECT_EQ(words[40], 0x80) << "K16 in slot 2 at 128";
  EXPECT_EQ(words[32], 0) << "slot 1 empty";
  EXPECT_EQ(words[30], 5);
  EXPECT_EQ(words[28], 6);
  EXPECT_EQ(words[24], 0x03);
  ASSERT_NE(scratch, nullptr);
  EXPECT_EQ(width(scratch), 1024u * 11 * 12) << "T + 1 threads times the GT class 3 factor";
}

TEST_F(KernelUploadTest, DomainKernelsShareOneBuffer) {
  const Bytes first(70, 0xD1), second(30, 0xD2);
  putKernel(688, 696, first);
  const uint8_t *data = second.data();
  std::memcpy(info + 808, &data, sizeof data);
  put(804, 30);
  uint8_t words[48] = {};
  ASSERT_TRUE(allocateDomainKernelBuffers(ism(), info, {false, false, 0}, kernel, scratch, words));
  EXPECT_EQ(width(kernel), 158u + kKernelSlack);
  Bytes expected(158, 0);
  std::fill(expected.begin(), expected.begin() + 70, 0xD1);
  std::fill(expected.begin() + 128, expected.end(), 0xD2);
  EXPECT_EQ(contents(kernel, 158), expected);
  EXPECT_EQ(words[36], 0x80);
  EXPECT_EQ(scratch, nullptr);
}

} // namespace
} // namespace qa
