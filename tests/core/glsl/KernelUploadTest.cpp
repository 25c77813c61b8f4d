// A variant's kernel and scratch buffers on a kernel port that keeps every
// buffer: what each stage's buffers hold and how large they are, the
// packing of the domain and fragment kernels, scratch products past 32
// bits, and a failed allocation at each step.
#include "core/glsl/KernelUpload.h"

#include "core/glsl/KernelLayout.h"
#include "core/glsl_fe/program_metadata/ExecutableShader.h"
#include "hw/CommandTemplates.h"
#include "hw/GpuResource.h"
#include "tests/hw/HardwareHalfFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace qa {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs the kernel upload code against a port that counts its live buffers and can fail a chosen
// creation. Tests write kernel pointers, sizes, scratch sizes and thread counts at raw byte
// offsets into a zeroed info block, call an allocate or pack function, then read back buffer
// widths, contents and hardware words. The derived fixture wraps the same block in a back-end
// output, so the calls that start from the context or a variant can be tested too. Buffers left in
// the fixture's pointers are released at teardown, before the live count is compared with the one
// taken at setup.
class KernelUploadTest : public HardwareHalfFixture {
protected:
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    std::memset(info, 0, sizeof info);
    // The count is taken after attach(), so buffers made while the fixture comes up belong to the
    // baseline and are not reported as leaks.
    baseBuffers = port.liveBuffers;
  }
  void TearDown() override {
    releaseGpuBuffer(&port, kernel);
    releaseGpuBuffer(&port, scratch);
    // The comparison has to come after both releases and before the base teardown, which could
    // change the port's count.
    EXPECT_EQ(port.liveBuffers, baseBuffers) << "nothing leaks";
    HardwareHalfFixture::TearDown();
  }

  // memcpy lets a value go to any byte offset without alignment or aliasing trouble. There is no
  // bounds check: offset + 4 must stay within the 1024 bytes of info.
  void put(uint32_t offset, uint32_t value) { std::memcpy(info + offset, &value, sizeof value); }
  // Stores the address of the bytes, not a copy, so the vector must stay alive and unchanged until
  // the upload has run. The pointer takes 8 bytes on a 64-bit build, which is why a size can sit
  // at 696 when the pointer is at 688.
  void putKernel(uint32_t pointerOffset, uint32_t sizeOffset, const Bytes &bytes) {
    const uint8_t *data = bytes.data();
    std::memcpy(info + pointerOffset, &data, sizeof data);
    put(sizeOffset, uint32_t(bytes.size()));
  }
  // If the port doesn't know the buffer, the expectation fails and the zeroed layout makes this
  // return 0, so the caller's size check fails as well.
  uint64_t width(GpuResource *resource) {
    KernelBufferLayout layout{};
    EXPECT_TRUE(port.bufferLayout(resource->kernelBuffer, layout));
    return layout.width;
  }
  // A failed mapping gives an empty vector, so the caller's comparison fails instead of reading
  // through null. The count is not checked against the buffer's width, so callers pass the number
  // of code bytes, without the slack.
  Bytes contents(GpuResource *resource, uint32_t count) {
    auto *bytes = static_cast<uint8_t *>(static_cast<LinearBufferResource *>(resource)->mapInternal(port));
    return bytes ? Bytes(bytes, bytes + count) : Bytes();
  }
  // Used between cases that reuse the two members. TearDown releases the same members again, so
  // this depends on releaseGpuBuffer leaving them in a state where a second release does nothing.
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
  // One row gives the info offsets a stage reads (pointer, size, scratchSize, threads), the values
  // to put there, and the scratch width expected. Stored thread counts are one below the number
  // used: 2048 bytes with 63 stored gives 2048 * 64 = 131072. Under the override the count comes
  // from a 4 MiB budget instead, so 1 MiB per thread gives 4 threads, or 8 where the minimum
  // applies.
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
    // Offsets mean different things per stage: 720 is the scratch size for stage 0 but the kernel
    // size for stage 1. Clearing the block keeps one row's values out of the next.
    std::memset(info, 0, sizeof info);
    putKernel(c.pointer, c.size, code);
    put(c.scratchSize, c.perThread);
    put(c.threads, c.maxThreads);
    ASSERT_TRUE(allocateStageKernelBuffers(ism(), info, c.stage, c.settings, kernel, scratch)) << c.what;
    ASSERT_NE(kernel, nullptr) << c.what;
    // The buffer is wider than the code, 100 + 512 = 612 bytes here, so the width is checked with
    // the slack and the contents over the first 100 bytes.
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
  // The product, 8 GiB, is 0 modulo 2^32, so 32-bit arithmetic would take it for a stage without
  // scratch and report success.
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
  // 2 MiB x 448 is 896 MiB and still fits; the factor 20 brings it to 17.5 GiB, which would wrap
  // to a believable 1.5 GiB. The multiplication by the class factor therefore has to be 64-bit
  // too, not just the one by the thread count.
  EXPECT_FALSE(packFragmentKernelBuffers(ism(), info, {false, false, 7}, kernel, scratch, words));
  EXPECT_EQ(scratch, nullptr);
}

// The scratch request is small, 1024 x 8 bytes, so the port's forced failure is what makes the
// call return false, not the size limit.
TEST_F(KernelUploadTest, AFailedAllocationAtEachStepAnswersFalse) {
  const Bytes code(64, 1);
  putKernel(688, 696, code);
  put(720, 1024);
  put(736, 7);
  for (uint64_t step = 1; step <= 2; ++step) {
    // failCreateAt is an absolute call number, so the step is added to the calls made so far. Step
    // 1 hits the kernel buffer and step 2 the scratch buffer, which fixes the creation order:
    // after step 2 the kernel exists and the caller must release it.
    port.failCreateAt = port.createCalls + step;
    EXPECT_FALSE(allocateStageKernelBuffers(ism(), info, 0, {false, false, 0}, kernel, scratch)) << step;
    EXPECT_EQ(kernel != nullptr, step == 2) << step;
    EXPECT_EQ(scratch, nullptr) << step;
    releaseBoth();
    EXPECT_EQ(port.liveBuffers, baseBuffers) << step;
  }
  port.failCreateAt = 0;
}

// The first kernel has 100 bytes and the second starts at 128, so the buffer needs 128 + 50 = 178
// bytes before the slack. Bytes 100 to 127 must read as zero, which the zero-filled expected
// vector checks.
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
  ASSERT_TRUE(packFragmentKernelBuffers(ism(), info, {false, false, 3}, kernel, scratch, words));
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(width(kernel), 178u + kKernelSlack);
  Bytes expected(178, 0);
  std::fill(expected.begin(), expected.begin() + 100, 0x08);
  std::fill(expected.begin() + 128, expected.end(), 0x16);
  EXPECT_EQ(contents(kernel, 178), expected);
  // words is a byte array, so this reads the low byte of the offset field; 128 is the start of the
  // second kernel in the shared buffer.
  EXPECT_EQ(words[40], 0x80) << "K16 in slot 2 at 128";
  EXPECT_EQ(words[32], 0) << "slot 1 empty";
  EXPECT_EQ(words[30], 5);
  EXPECT_EQ(words[28], 6);
  EXPECT_EQ(words[24], 0x03);
  ASSERT_NE(scratch, nullptr);
  // 10 stored means 11 threads, so the width is 1024 * 11 * 12 = 135168 bytes.
  EXPECT_EQ(width(scratch), 1024u * 11 * 12) << "T + 1 threads times the GT class 3 factor";
}

// The second kernel again starts at 128, after 70 bytes of code and a zeroed gap, giving 128 + 30
// = 158 bytes. No scratch size is put into the block, so success must come with a null scratch
// pointer.
TEST_F(KernelUploadTest, DomainKernelsShareOneBuffer) {
  const Bytes first(70, 0xD1), second(30, 0xD2);
  putKernel(688, 696, first);
  const uint8_t *data = second.data();
  std::memcpy(info + 808, &data, sizeof data);
  put(804, 30);
  uint8_t words[48] = {};
  ASSERT_TRUE(packDomainKernelBuffers(ism(), info, {false, false, 0}, kernel, scratch, words));
  EXPECT_EQ(width(kernel), 158u + kKernelSlack);
  Bytes expected(158, 0);
  std::fill(expected.begin(), expected.begin() + 70, 0xD1);
  std::fill(expected.begin() + 128, expected.end(), 0xD2);
  EXPECT_EQ(contents(kernel, 158), expected);
  EXPECT_EQ(words[36], 0x80);
  EXPECT_EQ(scratch, nullptr);
}

//===-- Through the context's hardware half --------------------------------===//

// A back-end output whose first word points to the test's kernel info.
class ContextKernelUploadTest : public KernelUploadTest {
protected:
  void SetUp() override {
    KernelUploadTest::SetUp();
    // Base SetUp clears info but the address stays the same, so tests can go on filling the block
    // after this link is made.
    output[0] = info;
  }
  void TearDown() override {
    if (variant.executable) {
      // The holder points at a member array of this fixture, so it is detached before the
      // executable is destroyed.
      variant.executable->holder = nullptr; // the output is the test's
      variant.executable->destroyAndFree();
    }
    // The variant's own buffers must go before the base teardown, which compares the live count.
    releaseGpuBuffer(&port, variant.kernelBuffer);
    releaseGpuBuffer(&port, variant.scratchBuffer);
    KernelUploadTest::TearDown();
  }

  /// A vertex variant whose executable holds the test's output.
  void makeVertexVariant() {
    variant.executable = ExecutableShader::create(nullptr, 0);
    ASSERT_NE(variant.executable, nullptr);
    variant.executable->holder = output;
  }

  const uint8_t *output[2] = {};
  VertexCompiledVariant variant;
};

// The expected numbers come from settings and capabilities on the context, not from a
// ScratchSettings built by the test. With 1 MiB per thread, geometry scratch is 64 MiB for 63 + 1
// threads, 4 MiB under the override, and 8 MiB once the workaround raises the minimum to 8
// threads.
TEST_F(ContextKernelUploadTest, TheContextGivesTheSettingsClassAndWorkaround) {
  put(764, 1u << 20); // fragment: 1 MiB per thread
  put(788, 63);
  put(728, 1u << 20); // geometry
  put(760, 63);
  const Bytes code(32, 3);
  putKernel(840, 848, code);
  struct Case {
    const char *what;
    int32_t override_;
    uint32_t gtClass;
    bool workaround;
    uint32_t fragmentThreads;
    uint64_t geometryScratch;
  } cases[] = {
      {"no override: T + 1", 0, 3, false, 64, 64u << 20},
      {"the default -1 is an override", -1, 2, false, 2, 4u << 20},
      {"override, class 0: 4 MiB / 1 MiB / 4", 1, 0, false, 2, 4u << 20},
      {"override with the geometry workaround", 1, 8, true, 4, 8u << 20},
  };
  for (const Case &c : cases) {
    settings().OGL_shaderCompilerOverride = c.override_;
    gpu.hardware.capabilities.l3LayoutType = c.gtClass;
    // The bit is set or cleared for each row because its state would otherwise carry over from the
    // row before.
    if (c.workaround)
      wa.set(WaBit56_6);
    else
      wa.clear(WaBit56_6);
    EXPECT_EQ(fragmentScratchThreadCount(gpu, output), c.fragmentThreads) << c.what;
    ASSERT_TRUE(allocateGeometryKernelBuffers(gpu, output, kernel, scratch)) << c.what;
    ASSERT_NE(scratch, nullptr) << c.what;
    EXPECT_EQ(width(scratch), c.geometryScratch) << c.what;
    releaseBoth();
  }
}

// Two forms of "nothing compiled" are tried: a null output, and an output whose first word is
// null. Most stages treat this as success with no buffers, while geometry answers false, so
// callers can't read true as proof that a kernel exists.
TEST_F(ContextKernelUploadTest, WithoutAStageKernelInfoOnlyTheGeometryStageFails) {
  uint8_t words[64] = {};
  for (const void *none : {static_cast<const void *>(nullptr), static_cast<const void *>(output)}) {
    output[0] = nullptr;
    EXPECT_TRUE(allocateKernelBuffers(gpu, none, kernel, scratch));
    EXPECT_TRUE(allocateHullKernelBuffers(gpu, none, kernel, scratch));
    EXPECT_TRUE(allocateDomainKernelBuffers(gpu, none, kernel, scratch, words));
    EXPECT_TRUE(allocateFragmentKernelBuffers(gpu, none, kernel, scratch, words));
    EXPECT_TRUE(allocateComputeKernelBuffers(gpu, 4096, none, kernel, scratch));
    EXPECT_FALSE(allocateGeometryKernelBuffers(gpu, none, kernel, scratch));
    EXPECT_EQ(fragmentScratchThreadCount(gpu, none), 0u);
    EXPECT_EQ(kernel, nullptr);
    EXPECT_EQ(scratch, nullptr);
  }
  EXPECT_EQ(std::count(words, words + 64, 0), 64) << "no hardware word touched";
}

// The per-thread size acts as a switch: zero means no scratch buffer, and a nonzero value lets the
// caller's total through unmultiplied, so 2048 with 65536 gives 65536 bytes. When the total is
// past 32 bits the call fails, yet the kernel buffer is already there and must be released.
TEST_F(ContextKernelUploadTest, TheComputeScratchIsTheCallersSize) {
  const Bytes code(40, 0xC5);
  putKernel(688, 696, code);
  struct Case {
    const char *what;
    uint32_t perThread;
    uint64_t size;
    bool ok;
    uint64_t scratchBytes;
  } cases[] = {
      {"the caller's size", 2048, 65536, true, 65536},
      {"no per-thread size: no buffer", 0, 65536, true, 0},
      {"past 32 bits", 2048, uint64_t(1) << 33, false, 0},
  };
  for (const Case &c : cases) {
    put(748, c.perThread);
    EXPECT_EQ(allocateComputeKernelBuffers(gpu, c.size, output, kernel, scratch), c.ok) << c.what;
    ASSERT_NE(kernel, nullptr) << c.what;
    EXPECT_EQ(contents(kernel, code.size()), code) << c.what;
    EXPECT_EQ(scratch != nullptr, c.scratchBytes != 0) << c.what;
    if (scratch) {
      EXPECT_EQ(width(scratch), c.scratchBytes) << c.what;
    }
    releaseBoth();
  }
}

TEST_F(ContextKernelUploadTest, AVertexUploadFillsTheStageWords) {
  const Bytes code(48, 0x7E);
  putKernel(688, 696, code);
  put(708, 5);  // binding-table count without the resource streamer
  put(712, 9);  // with it
  put(720, 2048);
  put(736, 31);
  put(744, 9);  // (9 + 1) / 2 = 5, read as class 6
  put(816, 0);  // URB length 0 is written as 1
  info[47] = 1; // component masks
  // The two nibbles run in opposite directions so that swapping them shows: for i = 3 the values 3
  // and 12 must pack into 0xC3, not 0x3C.
  for (uint32_t i = 0; i < 16; ++i) {
    info[156 + 8 * i] = uint8_t(i & 0xF);
    info[160 + 8 * i] = uint8_t(0xF - (i & 0xF));
  }
  settings().OGL_disableResourceStreamer = 0;
  settings().OGL_cullCLnoVS = 0;
  settings().OGL_shaderCompilerOverride = 0;
  makeVertexVariant();
  // A nonzero marker: a successful upload resets tail to 0, and the failure test below expects the
  // marker to survive.
  variant.tail = 77;
  const UrbConfig &urb = gpu.hardware.urbConfig;
  ASSERT_NE(urb.vsTable, nullptr);
  // A fatal check, because vsTable[6] is indexed further down and must exist.
  ASSERT_GE(urb.vs.maxEntrySize, 6u) << "the fixture's table holds class 6";

  ASSERT_EQ(uploadStageKernel(gpu, variant), KernelUploadResult::Uploaded);
  ASSERT_NE(variant.kernelBuffer, nullptr);
  EXPECT_EQ(contents(variant.kernelBuffer, code.size()), code);
  ASSERT_NE(variant.scratchBuffer, nullptr);
  EXPECT_EQ(width(variant.scratchBuffer), 2048u * 32) << "T + 1 threads";
  EXPECT_EQ(variant.tail, 0u);

  const uint32_t *vs = commandTemplate(TemplateId::VertexShaderCommand);
  const uint32_t *w = variant.stageCommand;
  EXPECT_EQ(w[0], vs[0]) << "the header stays";
  EXPECT_EQ(w[3] >> 18 & 0xFFu, 9u) << "the streamer's binding-table count";
  EXPECT_EQ(w[4] & 0xFu, 1u) << "2048 bytes per thread";
  EXPECT_EQ(w[7] & 1u, 1u) << "the stage is on";
  EXPECT_EQ(w[7] >> 10 & 1u, 1u) << "the image's enable bit";
  // This field takes the stored 31 as it is, whereas the scratch width above counts 32 threads.
  EXPECT_EQ(w[7] >> 23, 31u) << "threads - 1";
  EXPECT_EQ(w[8] >> 16 & 0x1Fu, 1u) << "URB length 0 becomes 1";
  EXPECT_EQ(variant.packingCommand[0], commandTemplate(TemplateId::VertexComponentPackingCommand)[0]);
  const uint8_t *payload = reinterpret_cast<const uint8_t *>(variant.packingCommand + 1);
  for (uint32_t i = 0; i < 16; ++i)
    EXPECT_EQ(payload[i], uint8_t((0xF - i) << 4 | i)) << "payload byte " << i;
  for (uint32_t i = 0; i < 4; ++i) {
    // Each 64-bit word carries the entry count in its upper half and the allocation size in its
    // lower half.
    const auto &entry = urb.vsTable[6].combination[i];
    EXPECT_EQ(variant.urbWords[i], uint64_t(entry.entryCount) << 32 | entry.allocationSize) << "URB word " << i;
  }

  // Without component masks the packing payload keeps every component on;
  // with the streamer off the other binding-table count is used.
  releaseGpuBuffer(&port, variant.kernelBuffer);
  releaseGpuBuffer(&port, variant.scratchBuffer);
  // The mask values at 156 and 160 onward stay in place, so this flag alone must switch the
  // payload back to all ones.
  info[47] = 0;
  settings().OGL_disableResourceStreamer = 1;
  settings().OGL_cullCLnoVS = 1;
  ASSERT_EQ(uploadStageKernel(gpu, variant), KernelUploadResult::Uploaded);
  for (uint32_t i = 1; i < 5; ++i)
    EXPECT_EQ(variant.packingCommand[i], ~0u) << "packing word " << i;
  EXPECT_EQ(variant.stageCommand[3] >> 18 & 0xFFu, 5u);
  EXPECT_EQ(variant.stageCommand[7] & 1u, 0u) << "OGL_cullCLnoVS keeps the stage off";
}

TEST_F(ContextKernelUploadTest, AFailedVertexUploadLeavesTheWordsAlone) {
  const Bytes code(48, 0x7E);
  putKernel(688, 696, code);
  put(720, 1024);
  put(736, 3);
  makeVertexVariant();
  variant.tail = 77;
  const UrbConfig &urb = gpu.hardware.urbConfig;
  struct Case {
    const char *what;
    uint32_t outputSize;
    uint64_t failAt;
    // Running out of buffers and having no URB entry for the class are told apart. The last row
    // stores 2 * (max + 1), which halves to max + 1 and so is read as class max + 2, beyond the
    // table for any maximum.
    KernelUploadResult result;
  } cases[] = {
      {"the kernel buffer fails", 1, 1, KernelUploadResult::OutOfMemory},
      {"the scratch buffer fails", 1, 2, KernelUploadResult::OutOfMemory},
      {"a URB class past the table", 2 * (urb.vs.maxEntrySize + 1), 0, KernelUploadResult::NoLayout},
  };
  for (const Case &c : cases) {
    put(744, c.outputSize);
    port.failCreateAt = c.failAt ? port.createCalls + c.failAt : 0;
    EXPECT_EQ(uploadStageKernel(gpu, variant), c.result) << c.what;
    EXPECT_EQ(variant.tail, 77u) << c.what;
    // The variant starts out zeroed, so a zero here and in urbWords shows that no template or URB
    // value was written before the failure.
    EXPECT_EQ(variant.stageCommand[0], 0u) << c.what;
    EXPECT_EQ(variant.urbWords[0], 0u) << c.what;
    releaseGpuBuffer(&port, variant.kernelBuffer);
    releaseGpuBuffer(&port, variant.scratchBuffer);
    EXPECT_EQ(port.liveBuffers, baseBuffers) << c.what;
  }
  port.failCreateAt = 0;

  // Nothing releases this local variant, so a buffer created for it would show up in the
  // teardown's live count.
  VertexCompiledVariant empty;
  EXPECT_EQ(uploadStageKernel(gpu, empty), KernelUploadResult::NoLayout) << "no executable";
}

} // namespace
} // namespace qa
