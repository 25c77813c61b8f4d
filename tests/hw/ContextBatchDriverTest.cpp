// The first batch of a new context, as the loaded driver submits it and the
// simulated GPU runs it: the start-of-batch program, the state base address
// of a new context, the resource streamer's pools when it is on, and the
// end-of-batch flush whose serial the status buffer receives. A workaround
// the simulated device needs beyond its platform's table changes the
// start program.
#include "tests/support/LoadedContext.h"

#include "hw/Workarounds.h"
#include "platform/loader/LoaderScreen.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qa {
namespace {

constexpr uint32_t kPipeControl = 0x7A000004;
constexpr uint32_t kAddressSpaceBit = 0x01000000;

/// The commands of a batch from the first one at or after \p from whose
/// header satisfies \p match; Commands.size() when none does.
template <typename Match> size_t findFrom(const test::DecodedBatch& batch, size_t from, Match match) {
  for (size_t i = from; i < batch.Commands.size(); ++i)
    if (match(batch.Commands[i]))
      return i;
  return batch.Commands.size();
}

bool isRegisterLoad(const test::DecodedCommand& c, uint32_t reg) {
  return c.Header.Raw == 0x11000001 && c.dword(1) == reg;
}

class ContextFirstBatch : public test::LoadedContext {
protected:
  /// Without the resource streamer: the screen would otherwise choose it by
  /// platform.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableResourceStreamer", "1"}};
  }

  /// The first batch that starts a context's pipeline, with its log entry.
  bool firstContextBatch(sim::SubmittedBatch& batch, test::DecodedBatch& decoded) const {
    for (const sim::SubmittedBatch& b : kernel().submittedBatches()) {
      decoded = test::decodeBatch(b.Dwords);
      if (decoded.find(0x69040000)) {
        batch = b;
        return true;
      }
    }
    return false;
  }

  /// Checks the start program, the state base address and the closing flush;
  /// returns the index of the state base address.
  size_t checkProgram(const sim::SubmittedBatch& batch, const test::DecodedBatch& decoded) {
    EXPECT_FALSE(decoded.Truncated);
    EXPECT_TRUE(decoded.Ended);
    for (const test::DecodedCommand* wrong : decoded.lengthMismatches())
      ADD_FAILURE() << wrong->name() << " at dword " << wrong->At << " has " << wrong->Header.dwordCount()
                    << " dwords";
    // The program in its order: pipeline select, the L3 partition, the two
    // cache-mode writes, statistics, GT mode, the last cache-mode write.
    const auto header = [](uint32_t raw) { return [raw](const test::DecodedCommand& c) { return c.Header.Raw == raw; }; };
    const auto load = [](uint32_t reg) { return [reg](const test::DecodedCommand& c) { return isRegisterLoad(c, reg); }; };
    size_t at = findFrom(decoded, 0, header(0x69041310));
    EXPECT_LT(at, decoded.Commands.size());
    at = findFrom(decoded, at, header(0x790A0001));
    at = findFrom(decoded, at, load(0x7034));
    at = findFrom(decoded, at, load(0x7000));
    EXPECT_LT(at, decoded.Commands.size());
    EXPECT_EQ(decoded.Commands[at].dword(2), 0x00040000u);
    at = findFrom(decoded, at, load(0x7004));
    EXPECT_LT(at, decoded.Commands.size());
    EXPECT_EQ(decoded.Commands[at].dword(2), 0x00100010u);
    at = findFrom(decoded, at, load(0x20C0));
    at = findFrom(decoded, at, header(0x680B0001));
    at = findFrom(decoded, at, load(0x7008));
    EXPECT_LT(at, decoded.Commands.size());
    at = findFrom(decoded, at, load(0x7004));
    EXPECT_LT(at, decoded.Commands.size());
    EXPECT_EQ(decoded.Commands[at].dword(2), 0x00020002u);
    const size_t sba = findFrom(decoded, at, header(0x61010011));
    EXPECT_LT(sba, decoded.Commands.size()) << "the state base address follows the program";
    if (sba < decoded.Commands.size()) {
      const test::DecodedCommand& c = decoded.Commands[sba];
      EXPECT_EQ(c.dword(4) & 1, 0u) << "a new context never modifies the surface-state base";
      EXPECT_EQ(c.dword(6) & 1, 1u);
      EXPECT_NE(test::relocationAt(batch, c.byteOffset(6)), nullptr) << "the dynamic-state heap";
    }
    return sba;
  }

  /// The closing flush: the last two pipe controls before the batch end.
  void checkClosingFlush(const sim::SubmittedBatch& batch, const test::DecodedBatch& decoded) {
    std::vector<const test::DecodedCommand*> pipeControls;
    for (const test::DecodedCommand& c : decoded.Commands)
      if (c.Header.Raw == kPipeControl)
        pipeControls.push_back(&c);
    ASSERT_GE(pipeControls.size(), 2u);
    const test::DecodedCommand& flush = *pipeControls[pipeControls.size() - 2];
    const test::DecodedCommand& invalidate = *pipeControls.back();
    EXPECT_EQ(flush.dword(1) & ~kAddressSpaceBit, 0x00105021u);
    EXPECT_EQ(invalidate.dword(1), 0x01000C1Cu);
    const sim::SubmittedRelocation* status = test::relocationAt(batch, flush.byteOffset(2));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->Delta, 8u);
    uint64_t written = 0;
    ASSERT_TRUE(kernel().readGpuMemory(status->TargetAddress + 8, &written, sizeof(written)));
    EXPECT_EQ(written, uint64_t(flush.dword(4)) | uint64_t(flush.dword(5)) << 32)
        << "once run, status byte 8 holds the serial of the batch's flush";
  }
};

TEST_F(ContextFirstBatch, HoldsTheStartProgramTheBaseAddressAndTheClosingFlush) {
  sim::SubmittedBatch batch;
  test::DecodedBatch decoded;
  ASSERT_TRUE(firstContextBatch(batch, decoded));
  const size_t sba = checkProgram(batch, decoded);
  EXPECT_EQ(findFrom(decoded, sba, [](const test::DecodedCommand& c) { return c.Header.Raw == 0x79190002; }),
            decoded.Commands.size())
      << "no pools without the resource streamer";
  checkClosingFlush(batch, decoded);
}

TEST_F(ContextFirstBatch, FlushesWithNoWorkSinceSubmitNothing) {
  const auto* flush = reinterpret_cast<const DriFlushExtension*>(
      platform::findExtension(core_->getExtensions(screen_->handle()), "DRI2_Flush"));
  ASSERT_NE(flush, nullptr);
  const unsigned executions = kernel().executionCount();
  flush->flush(Drawable);
  EXPECT_EQ(kernel().executionCount(), executions) << "the loader's flush";
  gl("glFlush");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(kernel().executionCount(), executions) << "glFlush";
}

class ContextFirstBatchWithStreamer : public ContextFirstBatch {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableResourceStreamer", "0"}};
  }
};

TEST_F(ContextFirstBatchWithStreamer, AddsThePoolsAfterTheBaseAddress) {
  sim::SubmittedBatch batch;
  test::DecodedBatch decoded;
  ASSERT_TRUE(firstContextBatch(batch, decoded));
  const size_t sba = checkProgram(batch, decoded);
  const size_t bindingTable =
      findFrom(decoded, sba, [](const test::DecodedCommand& c) { return c.Header.Raw == 0x79190002; });
  ASSERT_LT(bindingTable, decoded.Commands.size());
  EXPECT_NE(decoded.Commands[bindingTable].dword(1) & 0x800, 0u) << "the binding-table pool is enabled";
  const size_t gather =
      findFrom(decoded, bindingTable, [](const test::DecodedCommand& c) { return c.Header.Raw == 0x791A0002; });
  ASSERT_LT(gather, decoded.Commands.size());
  // The batch ends with the streamer's binding-table pool switched off after
  // the closing flush.
  const test::DecodedCommand* last = nullptr;
  for (const test::DecodedCommand& c : decoded.Commands)
    if (c.Header.Raw == 0x79190002)
      last = &c;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Dwords, (std::vector<uint32_t>{0x79190002, 0, 0, 0}));
  EXPECT_GT(last->At, decoded.Commands[gather].At);
}

// Workaround K of the start program: on a device that needs it, register
// 0xB110 is written with 0x42000000 right after the 0x20C0 write; the
// default device, whose platform table lacks it, writes 0xB110 nowhere.
size_t chickenWriteAfterInstructionPipe(const test::DecodedBatch& decoded, size_t& writes) {
  writes = size_t(std::count_if(decoded.Commands.begin(), decoded.Commands.end(),
                                [](const test::DecodedCommand& c) { return isRegisterLoad(c, 0xB110); }));
  return findFrom(decoded, 0, [](const test::DecodedCommand& c) { return isRegisterLoad(c, 0x20C0); }) + 1;
}

TEST_F(ContextFirstBatch, WritesNoChickenRegisterWithoutWorkaroundK) {
  sim::SubmittedBatch batch;
  test::DecodedBatch decoded;
  ASSERT_TRUE(firstContextBatch(batch, decoded));
  size_t writes = 0;
  chickenWriteAfterInstructionPipe(decoded, writes);
  EXPECT_EQ(writes, 0u);
}

class ContextFirstBatchWithWorkaroundK : public ContextFirstBatch {
protected:
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    const WaBit k = workaroundBit(Workaround::K);
    gpu.Workarounds = {{k.Byte, k.Bit}};
    return gpu;
  }
};

TEST_F(ContextFirstBatchWithWorkaroundK, WritesTheChickenRegisterAfterTheInstructionPipe) {
  sim::SubmittedBatch batch;
  test::DecodedBatch decoded;
  ASSERT_TRUE(firstContextBatch(batch, decoded));
  checkProgram(batch, decoded);
  size_t writes = 0;
  const size_t next = chickenWriteAfterInstructionPipe(decoded, writes);
  EXPECT_EQ(writes, 1u);
  ASSERT_LT(next, decoded.Commands.size());
  const test::DecodedCommand& c = decoded.Commands[next];
  EXPECT_TRUE(isRegisterLoad(c, 0xB110)) << c.name() << " follows the 0x20C0 write";
  EXPECT_EQ(c.dword(2), 0x42000000u);
}

// Each GT class's default 3D L3 layout reaches register 0x7034 in the first
// batch: classes 0 to 3 take layout 0 (0x60000060), the GTA class layout 12
// (a repeat of row 4, 0x80000040), GTC layout 16 (0x60000040) and GTX
// layout 22 (0x60000060).
struct GtClassCase {
  const char* name;
  uint16_t deviceId;
  uint32_t l3Row;
};

const GtClassCase kGtClasses[] = {
    {"gt2", 0x6B12, 0x60000060},
    {"gt4", 0x6404, 0x60000060},
    {"gta", 0x7106, 0x80000040},
    {"gtc", 0x7107, 0x60000040},
    {"gtx", 0x7108, 0x60000060},
};

class ContextFirstBatchOnGtClass : public ContextFirstBatch, public ::testing::WithParamInterface<GtClassCase> {
protected:
  sim::SimulatedGpu simulatedGpu() const override {
    sim::SimulatedGpu gpu;
    gpu.DeviceId = GetParam().deviceId;
    // The pooled-EU parts need a pool the kernel reports.
    gpu.SubsliceTotal = 3;
    gpu.EuTotal = 18;
    gpu.PooledEu = 1;
    gpu.MinEuInPool = 9;
    return gpu;
  }
};

TEST_P(ContextFirstBatchOnGtClass, LoadsTheClassesDefaultL3Layout) {
  sim::SubmittedBatch batch;
  test::DecodedBatch decoded;
  ASSERT_TRUE(firstContextBatch(batch, decoded));
  const size_t l3 = findFrom(decoded, 0, [](const test::DecodedCommand& c) { return isRegisterLoad(c, 0x7034); });
  ASSERT_LT(l3, decoded.Commands.size());
  EXPECT_EQ(decoded.Commands[l3].dword(2), GetParam().l3Row);
  EXPECT_EQ(kernel().gpuRegister(0x7034), GetParam().l3Row) << "the batch ran";
}

INSTANTIATE_TEST_SUITE_P(Classes, ContextFirstBatchOnGtClass, ::testing::ValuesIn(kGtClasses),
                         [](const ::testing::TestParamInfo<GtClassCase>& info) { return info.param.name; });

} // namespace
} // namespace qa
