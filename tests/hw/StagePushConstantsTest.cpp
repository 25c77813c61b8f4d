// The push-constant phase on a hardware half attached to the simulated
// device: which stages of a shape send their command and in what order,
// the emitted-stage mask, the read length written into the stage's image
// (which later steps read), and the staging entries left out when the
// hardware gathers without the staging upload.
#include "hw/StagePushConstants.h"

#include "hw/Workarounds.h"
#include "tests/hw/HardwareHalfOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qa {
namespace {

constexpr uint64_t kEveryStageConstants = kPipelineDirtyVertexConstants | kPipelineDirtyHullConstants |
                                          kPipelineDirtyDomainConstants | kPipelineDirtyGeometryConstants |
                                          kPipelineDirtyFragmentConstants;

class StagePushConstantsTest : public test::HardwareHalfOnKernel {
protected:
  void SetUp() override {
    test::HardwareHalfOnKernel::SetUp();
    Info.Wa.set(workaroundBit(Workaround::PushConstantAddressForm), false);
    hw().dirty = HardwareDirtyBits{};
  }

  HardwareContext& hw() { return gpu.hardware; }

  /// The names of the commands the phase appends with \p bits dirty.
  std::vector<std::string> emitted(uint64_t bits, bool geometry, bool tessellation) {
    BatchSegment& batch = *gpu.indirectState.currentSegment;
    const uint32_t before = batch.len;
    hw().dirty.pipelineDirty = bits;
    emitStagePushConstants(gpu, geometry, tessellation);
    hw().dirty = HardwareDirtyBits{};
    const uint32_t* at = reinterpret_cast<const uint32_t*>(batch.buf + before);
    std::vector<std::string> names;
    for (const test::DecodedCommand& c :
         test::decodeBatch(std::vector<uint32_t>(at, at + (batch.len - before) / 4)).Commands)
      names.push_back(c.name());
    return names;
  }
};

TEST_F(StagePushConstantsTest, EachShapeSendsItsDirtyStagesInOrderAndNotesThemInTheMask) {
  struct Case {
    const char* what;
    uint64_t bits;
    bool geometry;
    bool tessellation;
    std::vector<std::string> names;
    uint32_t mask;
  } const cases[] = {
      {"vertex and fragment shape", kEveryStageConstants, false, false,
       {"PUSH_CONSTANTS_VS", "PUSH_CONSTANTS_PS"}, 0x11},
      {"with geometry", kEveryStageConstants, true, false,
       {"PUSH_CONSTANTS_VS", "PUSH_CONSTANTS_GS", "PUSH_CONSTANTS_PS"}, 0x19},
      {"with tessellation", kEveryStageConstants, false, true,
       {"PUSH_CONSTANTS_VS", "PUSH_CONSTANTS_HS", "PUSH_CONSTANTS_DS", "PUSH_CONSTANTS_PS"}, 0x17},
      {"every stage", kEveryStageConstants, true, true,
       {"PUSH_CONSTANTS_VS", "PUSH_CONSTANTS_HS", "PUSH_CONSTANTS_DS", "PUSH_CONSTANTS_GS", "PUSH_CONSTANTS_PS"},
       0x1F},
      {"a new batch's bits alone", kPipelineDirtyBatchStartB | kPipelineDirtyBatchStart1, true, true,
       {"PUSH_CONSTANTS_HS", "PUSH_CONSTANTS_GS"}, 0x0A},
      {"only the domain dirty", kPipelineDirtyDomainConstants, true, true, {"PUSH_CONSTANTS_DS"}, 0x04},
      {"nothing dirty clears the mask", 0, true, true, {}, 0},
  };
  for (const Case& c : cases) {
    hw().emittedStageMask = 0xFF;
    EXPECT_EQ(emitted(c.bits, c.geometry, c.tessellation), c.names) << c.what;
    EXPECT_EQ(hw().emittedStageMask, c.mask) << c.what;
  }
}

TEST_F(StagePushConstantsTest, TheReadLengthIsWrittenIntoTheStagesImage) {
  hw().stageCommands.geometryFigures.stagingCount = 3;
  emitted(kPipelineDirtyGeometryConstants, true, false);
  EXPECT_EQ(hw().shadow->constantBuffer[3][1] & 0xFFFFu, 3u) << "three staging entries";
  EXPECT_EQ(hw().shadow->constantBuffer[3][3] & 0x1Fu, 0u) << "a 32-byte aligned offset";

  hw().stageCommands.geometryFigures.stagingCount = 0;
  emitted(kPipelineDirtyGeometryConstants, true, false);
  EXPECT_EQ(hw().shadow->constantBuffer[3][1] & 0xFFFFu, 0u);
  EXPECT_EQ(hw().shadow->constantBuffer[3][3] & ~0x1Fu, 0u) << "no entries: pointer 0";
}

TEST_F(StagePushConstantsTest, HardwareGatheringWithoutTheStagingUploadSendsNoStagingEntries) {
  hw().fragmentStage.stagingCount = 2;
  hw().fragmentStage.zeroEntry = 1;
  gpu.indirectState.constantDelivery[kCb2crDerivedB] = 0;
  emitted(kPipelineDirtyFragmentConstants, false, false);
  EXPECT_EQ(hw().shadow->constantBuffer[4][1] & 0xFFFFu, 1u) << "only the zero entry";
  gpu.indirectState.constantDelivery[kCb2crDerivedB] = 1;
  emitted(kPipelineDirtyFragmentConstants, false, false);
  EXPECT_EQ(hw().shadow->constantBuffer[4][1] & 0xFFFFu, 3u) << "the zero entry and two staging entries";
}

} // namespace
} // namespace qa
