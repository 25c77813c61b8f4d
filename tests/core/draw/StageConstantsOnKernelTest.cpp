// The vertex and fragment stages' push constants on an OpenGL ES 3.1
// context over the simulated kernel: the uniform writes' stage-constant
// dirty word reaches the next draw's validation, which copies a stage's
// staging entries into the dynamic-state heap at a 32-byte aligned offset
// and sends the push-constant command naming them, by offset or, where the
// platform wants addresses, through buffer 3 (own entries) and buffer 2
// (the CPU-gathered ones).
#include "tests/support/BatchDecoder.h"
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"
#include "hw/GpuContextState.h"
#include "hw/Workarounds.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qa {
namespace {

using test::DecodedCommand;

constexpr uint32_t kEntryBytes = 32;

class StageConstantsOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(setUpCurrentContext(3, 1, ProfileGles2));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    workarounds = *gpu().indirectState.waTable;
    std::memset(workarounds.Bytes, 0, sizeof(workarounds.Bytes));
    gpu().indirectState.waTable = &workarounds;
    // A first draw sends what the new batch needs, the constants among it.
    glDrawArraysGles(GL_TRIANGLES, 0, 3);
  }

  /// The push-constant commands one draw appends to the batch.
  std::vector<DecodedCommand> drawnConstants() {
    std::vector<DecodedCommand> found;
    for (const DecodedCommand& c : commandsAppendedBy([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); }))
      if (std::string(c.name()).rfind("PUSH_CONSTANTS", 0) == 0)
        found.push_back(c);
    return found;
  }

  /// Fills \p entries staging entries of the vertex stage, \p gathered of
  /// them gathered, with bytes that tell them apart.
  std::vector<uint8_t> stage(uint32_t entries, uint32_t gathered) {
    std::vector<uint8_t> bytes(size_t(entries) * kEntryBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = uint8_t(0x40 + i * 3);
    if (!bytes.empty())
      std::memcpy(gpu().hardware.constantStaging[0], bytes.data(), bytes.size());
    VertexStageState& vs = gpu().hardware.vertexStage;
    vs.stagingCount = entries;
    vs.gatheredCount = gathered;
    vs.gatheredOffset = (entries - gathered) * kEntryBytes;
    return bytes;
  }

  std::vector<uint8_t> heapBytes(uint32_t offset, size_t size) {
    const uint8_t* at = gpu().indirectState.dynamicState.mapping + offset;
    return std::vector<uint8_t>(at, at + size);
  }

  WaTable workarounds{};
};

TEST_F(StageConstantsOnKernel, AUniformWriteSendsTheVertexEntriesWithTheNextDrawOnly) {
  const std::vector<uint8_t> entries = stage(3, 0);
  EXPECT_TRUE(drawnConstants().empty()) << "nothing written since the batch's first draw";

  // A write to a vertex slot marks the vertex bit; one to a fragment slot
  // alone leaves the vertex stage's constants as they were.
  ctx->renderConstantDirtyWord = 16;
  const std::vector<DecodedCommand> fragmentOnly = drawnConstants();
  ASSERT_EQ(fragmentOnly.size(), 1u);
  EXPECT_STREQ(fragmentOnly[0].name(), "PUSH_CONSTANTS_PS");
  ctx->renderConstantDirtyWord = 1;
  const std::vector<DecodedCommand> sent = drawnConstants();
  EXPECT_EQ(ctx->renderConstantDirtyWord, 0u) << "the draw took the word";
  ASSERT_EQ(sent.size(), 1u);
  const DecodedCommand& c = sent[0];
  EXPECT_STREQ(c.name(), "PUSH_CONSTANTS_VS");
  EXPECT_EQ(c.Dwords.size(), 11u);
  EXPECT_EQ(c.dword(1) & 0xFFFF, 3u) << "buffer 0 reads the three entries";
  EXPECT_EQ(c.dword(2), 0u);
  const uint32_t first = c.dword(3) & ~0x1Fu;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(gpu().indirectState.dynamicState.mapping + first) % kEntryBytes, 0u);
  EXPECT_EQ(c.dword(4), 0u);
  EXPECT_EQ(heapBytes(first, entries.size()), entries);
  EXPECT_TRUE(drawnConstants().empty()) << "sent once per write";
}

TEST_F(StageConstantsOnKernel, TheAddressFormSplitsTheOwnAndGatheredEntries) {
  workarounds.set(workaroundBit(Workaround::PushConstantAddressForm));
  struct Case {
    const char* what;
    uint32_t entries, gathered;
    uint32_t dword1, dword2;
  } cases[] = {
      {"own entries only", 2, 0, 0, 2u << 16},
      {"own and gathered entries", 3, 1, 0, 2u << 16 | 1},
      {"no entries", 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    stage(k.entries, k.gathered);
    ctx->renderConstantDirtyWord = 1;
    const std::vector<DecodedCommand> sent = drawnConstants();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dword(1), k.dword1);
    EXPECT_EQ(sent[0].dword(2), k.dword2);
    EXPECT_EQ(sent[0].dword(3), 0u) << "no heap offset in this form";
  }
}

TEST_F(StageConstantsOnKernel, TheFragmentStagesZeroEntryGoesAheadOfItsOwn) {
  const std::vector<uint8_t> entries = stage(1, 0);
  std::memcpy(gpu().hardware.constantStaging[4], entries.data(), entries.size());
  FragmentStageState& fs = gpu().hardware.fragmentStage;
  fs.stagingCount = 1;
  fs.zeroEntry = 1;
  ctx->renderConstantDirtyWord = 16;
  const std::vector<DecodedCommand> sent = drawnConstants();
  ASSERT_EQ(sent.size(), 1u) << "the fragment stage's only";
  EXPECT_STREQ(sent[0].name(), "PUSH_CONSTANTS_PS");
  EXPECT_EQ(sent[0].dword(1) & 0xFFFF, 2u);
  std::vector<uint8_t> expected(kEntryBytes, 0);
  expected.insert(expected.end(), entries.begin(), entries.end());
  EXPECT_EQ(heapBytes(sent[0].dword(3) & ~0x1Fu, expected.size()), expected);
}

TEST_F(StageConstantsOnKernel, AStageWithoutEntriesStillSendsItsCommand) {
  stage(0, 0);
  ctx->renderConstantDirtyWord = 1;
  const std::vector<DecodedCommand> sent = drawnConstants();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dword(1) & 0xFFFF, 0u);
  EXPECT_EQ(sent[0].dword(3) & ~0x1Fu, 0u) << "buffer 0 pointer 0";
}

} // namespace
} // namespace qa
