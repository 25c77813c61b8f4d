// The stream-output hooks on an attached hardware context. Expected fields
// are decoded here from the command layout (header length in bits 8:0,
// routes a nibble per stream, counts a byte per stream, four 16-bit
// declarations per two-dword entry), not read back through the hooks.
#include "hw/StreamOutputHooks.h"
#include "hw/Workarounds.h"

#include "HardwareHalfFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace qa {
namespace {

// Expected as the first word of a Raised pair wherever a hook below raises a streamOutDirty bit,
// so a hook that marked just its own word would fail.
constexpr uint64_t kStreamOutputHooksA30 = uint64_t(1) << 30;
constexpr uint64_t c(unsigned n) { return uint64_t(1) << n; }
// streamOutDirty: 1 state, 2 declarations, 3-6 buffers 0-3.
constexpr uint64_t kState = c(1), kDecl = c(2), kBuffer0 = c(3), kBuffer1 = c(4), kBuffer2 = c(5), kBuffer3 = c(6);

class StreamOutputHooks : public HardwareHalfFixture {
protected:
  void SetUp() override {
    HardwareHalfFixture::SetUp();
    attach();
    // The context holds a pointer to the fixture's table, so a test that assigns or sets wa in
    // place changes what the hooks see on their next call.
    gpu.indirectState.waTable = &wa;
    // Cleared last, so that nothing raised by attaching can turn up in a test's first take().
    gpu.hardware.dirty = HardwareDirtyBits{};
  }

  void withWorkaround(Workaround w) { wa.set(workaroundBit(w)); }

  ShadowStateBlock& shadow() { return *gpu.hardware.shadow; }
  // Expected as 2n + 1 for n entries: 3 for one entry, 7 for three.
  uint32_t lengthField() { return shadow().streamOutDecl[0] & 0x1FF; }
  uint32_t routes() { return shadow().streamOutDecl[1]; }
  uint32_t count(unsigned stream) { return (shadow().streamOutDecl[2] >> (8 * stream)) & 0xFF; }
  // Three dwords precede the entries and each entry takes two. Entry 2, stream 3 is therefore the
  // high half of dword 3 + 4 + 1 = 8, and stream 2 is the low half of the same dword.
  uint32_t decl(unsigned entry, unsigned stream) {
    return (shadow().streamOutDecl[3 + 2 * entry + stream / 2] >> (16 * (stream % 2))) & 0xFFFF;
  }
  bool bufferEnabled(unsigned buffer) { return (shadow().streamOutBuffer[buffer][1] >> 31) & 1; }
  uint32_t bufferIndex(unsigned buffer) { return (shadow().streamOutBuffer[buffer][1] >> 29) & 3; }
  // Two 12-bit pitches share a dword: buffer 3 is read from bits 27:16 of dword 4.
  uint32_t pitch(unsigned buffer) { return (shadow().streamOutState[3 + buffer / 2] >> (16 * (buffer % 2))) & 0xFFF; }
  bool functionEnabled() { return (shadow().streamOutState[1] >> 31) & 1; }

  /// The pipeline and stream-output dirty words raised since the last take.
  std::pair<uint64_t, uint64_t> take() {
    const std::pair<uint64_t, uint64_t> raised{gpu.hardware.dirty.pipelineDirty, gpu.hardware.dirty.streamOutDirty};
    // Zeroing both words lets the next take() catch a hook that fails to raise a bit it had
    // already raised before.
    gpu.hardware.dirty = HardwareDirtyBits{};
    return raised;
  }
};

using Raised = std::pair<uint64_t, uint64_t>;

// The arguments run entry, buffer, register, component mask, stream and a flag that lands in bit
// 11. The first call packs to 0x3 + 0x50 + 0x800 + 0x1000 = 0x1853.
TEST_F(StreamOutputHooks, ADeclarationHoldsItsFieldsAndRoutesItsStream) {
  ASSERT_TRUE(writeStreamOutDecl(gpu, 2, 1, 5, 0x3, 2, true));
  EXPECT_EQ(decl(2, 2), 0x3u | 5u << 4 | 1u << 11 | 1u << 12);
  EXPECT_EQ(decl(2, 3), 0u) << "the neighbouring stream's half is kept";
  // A route is bit 4 * stream + buffer, here 4 * 2 + 1 = 9.
  EXPECT_EQ(routes() & (1u << 9), 1u << 9) << "stream 2 goes to buffer 1";
  EXPECT_EQ(bufferIndex(1), 1u);
  EXPECT_EQ(take(), Raised(0, 0)) << "the callers mark the images";

  // Register 63 fills bits 9:4 completely, so an overflow into the flag or the buffer number would
  // show. The entry shares its dword with the one written above, which has to survive.
  ASSERT_TRUE(writeStreamOutDecl(gpu, 2, 3, 63, 0xF, 3, false));
  EXPECT_EQ(decl(2, 3), 0xFu | 63u << 4 | 3u << 12);
  EXPECT_EQ(decl(2, 2), 0x3u | 5u << 4 | 1u << 11 | 1u << 12);

  ASSERT_TRUE(writeStreamOutDecl(gpu, 127, 0, 1, 1, 0, false)) << "the last entry of the list";
  EXPECT_EQ(decl(127, 0), 1u | 1u << 4);
}

TEST_F(StreamOutputHooks, NothingIsWrittenPastTheList) {
  struct Case {
    const char* what;
    bool padding;
    uint32_t entry, buffer, stream;
  } cases[] = {
      {"entry 128", false, 128, 0, 0},
      {"entry 127 behind the padding entry", true, 127, 0, 0},
      {"stream 4", false, 0, 0, 4},
      {"buffer 4", false, 0, 4, 0},
  };
  for (const Case& k : cases) {
    // Rows share one table, so a workaround set for one row would otherwise stay on for the next.
    wa = WaTable{};
    if (k.padding)
      withWorkaround(Workaround::StreamOutDeclPadding);
    // The whole block is copied, not just the declaration list, so a refused call that still
    // changed a route or a buffer index is caught too.
    const std::unique_ptr<ShadowStateBlock> before = std::make_unique<ShadowStateBlock>(shadow());
    EXPECT_FALSE(writeStreamOutDecl(gpu, k.entry, k.buffer, 1, 0xF, k.stream, false)) << k.what;
    EXPECT_EQ(std::memcmp(before.get(), &shadow(), sizeof(ShadowStateBlock)), 0) << k.what;
  }
}

TEST_F(StreamOutputHooks, PaddingShiftsTheEntriesAndRaisesEveryCount) {
  withWorkaround(Workaround::StreamOutDeclPadding);
  // The caller keeps counting from 0 and the hook moves the entry up by one, which is also why
  // entry 127 is refused under this workaround: it would land on 128.
  ASSERT_TRUE(writeStreamOutDecl(gpu, 0, 0, 4, 0x7, 0, false));
  EXPECT_EQ(decl(0, 0), 0u) << "the leading entry stays empty";
  EXPECT_EQ(decl(1, 0), 0x7u | 4u << 4);
  const uint32_t counts[4] = {2, 0, 1, 3};
  const uint32_t pitches[4] = {16, 32, 48, 64};
  // Three entries and two buffers. Stream 1 has no declarations, yet its count still rises from 0
  // to 1.
  setupHwStreamOutput(gpu, counts, 3, 2, pitches);
  EXPECT_EQ(count(0), 3u);
  EXPECT_EQ(count(1), 1u);
  EXPECT_EQ(count(2), 2u);
  EXPECT_EQ(count(3), 4u);
  EXPECT_EQ(lengthField(), 7u) << "the length covers the entries, not the padding";
}

TEST_F(StreamOutputHooks, SetupProgramsLengthCountsEnablesAndPitches) {
  struct Case {
    const char* what;
    bool fullLength;
    uint32_t length;
  } cases[] = {{"length of three entries", false, 7}, {"template length kept", true, 257}};
  for (const Case& k : cases) {
    wa = WaTable{};
    if (k.fullLength)
      withWorkaround(Workaround::StreamOutDeclFullLength);
    // The fields are filled with values setup must replace or keep. 257 is 2 * 128 + 1, the length
    // of a full list, and tells a kept length from one computed for three entries.
    shadow().streamOutDecl[0] = (shadow().streamOutDecl[0] & ~0x1FFu) | 257u;
    shadow().streamOutDecl[1] = 0xFFFF;
    shadow().streamOutState[3] = shadow().streamOutState[4] = 0x0FFF0FFF;
    // With all four enables on beforehand, buffers 2 and 3 would read as off if setup cleared what
    // lies past its buffer count.
    for (unsigned b = 0; b < 4; ++b)
      shadow().streamOutBuffer[b][1] |= 1u << 31;
    take();
    const uint32_t counts[4] = {2, 0, 1, 3};
    const uint32_t pitches[4] = {16, 32, 48, 64};
    setupHwStreamOutput(gpu, counts, 3, 2, pitches);
    EXPECT_EQ(lengthField(), k.length) << k.what;
    EXPECT_EQ(shadow().streamOutDecl[2], 2u | 0u << 8 | 1u << 16 | 3u << 24) << k.what;
    EXPECT_EQ(routes(), 0u) << "every route is cleared";
    EXPECT_TRUE(bufferEnabled(0));
    EXPECT_TRUE(bufferEnabled(1));
    EXPECT_TRUE(bufferEnabled(2)) << "buffers past the count keep their enables";
    EXPECT_TRUE(bufferEnabled(3));
    EXPECT_EQ(pitch(0), 16u);
    EXPECT_EQ(pitch(1), 32u);
    EXPECT_EQ(pitch(2), 0u) << "the other pitches are cleared";
    EXPECT_EQ(pitch(3), 0u);
    // Buffers 2 and 3 are not marked, in line with their enables being left alone.
    EXPECT_EQ(take(), Raised(kStreamOutputHooksA30, kState | kDecl | kBuffer0 | kBuffer1)) << k.what;
  }
}

// The second enable changes no bit in the shadow, yet must mark the state again: the hook may not
// skip a call because the value is equal.
TEST_F(StreamOutputHooks, TheFunctionEnableIsMarkedOnEveryCall) {
  enableHwStreamOutput(gpu);
  EXPECT_TRUE(functionEnabled());
  EXPECT_EQ(take(), Raised(kStreamOutputHooksA30, kState));
  enableHwStreamOutput(gpu);
  EXPECT_EQ(take(), Raised(kStreamOutputHooksA30, kState));
  disableHwStreamOutput(gpu);
  EXPECT_FALSE(functionEnabled());
  EXPECT_EQ(take(), Raised(kStreamOutputHooksA30, kState));
  setHwStreamOutputEnable(gpu, true);
  EXPECT_TRUE(functionEnabled());
  EXPECT_EQ(take(), Raised(kStreamOutputHooksA30, kState));
  markStreamOutBufferDirty(gpu, 2);
  EXPECT_EQ(take(), Raised(kStreamOutputHooksA30, kBuffer2));
  markCaptureBufferDirty(gpu);
  EXPECT_EQ(take(), Raised(kStreamOutputHooksA30, kBuffer0));
}

TEST_F(StreamOutputHooks, TheDefaultDeclarationCountsThroughFourDisabledBuffers) {
  for (bool padding : {false, true}) {
    wa = WaTable{};
    if (padding)
      withWorkaround(Workaround::StreamOutDeclPadding);
    // Cleared on each pass, so that the 1 expected at the end was written by this pass.
    gpu.hardware.defaultStreamOutputProgrammed = 0;
    setupHwStreamOutputDefault(gpu);
    const unsigned entry = padding ? 1 : 0;
    EXPECT_EQ(lengthField(), 3u);
    for (unsigned s = 0; s < 4; ++s) {
      EXPECT_EQ(count(s), padding ? 2u : 1u) << s;
      EXPECT_EQ(decl(entry, s), 1u | s << 12) << "stream " << s << " writes x of register 0 to slot " << s;
      EXPECT_FALSE(bufferEnabled(s)) << s;
      EXPECT_EQ(bufferIndex(s), s);
      EXPECT_EQ(pitch(s), 4u);
    }
    // Bit 4s + s for each stream gives bits 0, 5, 10 and 15.
    EXPECT_EQ(routes(), 0x8421u) << "stream s to buffer s";
    EXPECT_EQ(take(), Raised(kStreamOutputHooksA30, kState | kDecl | kBuffer0 | kBuffer1 | kBuffer2 | kBuffer3));
    EXPECT_EQ(gpu.hardware.defaultStreamOutputProgrammed, 1);
  }
}

TEST_F(StreamOutputHooks, CaptureWritesWholeRegistersOfTheVertexOutputs) {
  shadow().streamOutDecl[1] = 0xFFFF;
  gpu.hardware.defaultStreamOutputProgrammed = 1;
  setupCaptureStreamOutput(gpu, 3);
  EXPECT_EQ(gpu.hardware.defaultStreamOutputProgrammed, 0) << "the default declaration is gone";
  EXPECT_EQ(count(0), 3u);
  EXPECT_EQ(lengthField(), 7u);
  EXPECT_TRUE(bufferEnabled(0));
  EXPECT_EQ(pitch(0), 48u) << "16 bytes a register";
  EXPECT_EQ(routes(), 0u);
  EXPECT_EQ(take(), Raised(kStreamOutputHooksA30, kState | kDecl | kBuffer0));

  // An entry of -1 reads register 0, as does slot 5, which lies past the three entries. The
  // two-register header adds 2 to the result, so slot 2 gives 7 or 9 and the -1 slot gives 0 or 2.
  const int32_t registers[3] = {-1, 4, 7};
  struct Case {
    bool twoRegisterHeader;
    uint32_t slot, reg;
  } cases[] = {{false, 2, 7}, {false, 0, 0}, {true, 2, 9}, {true, 0, 2}, {false, 5, 0}};
  for (const Case& k : cases) {
    gpu.hardware.defaultStreamOutputProgrammed = 1;
    ASSERT_TRUE(writeCaptureStreamOutDecl(gpu, 1, k.slot, CaptureOutputMap{registers, 3, k.twoRegisterHeader}));
    EXPECT_EQ(decl(1, 0), 0xFu | k.reg << 4) << "slot " << k.slot;
    EXPECT_EQ(gpu.hardware.defaultStreamOutputProgrammed, 0) << "slot " << k.slot;
  }
  // Setup had cleared the routes, so this one comes from the declarations written in the loop.
  EXPECT_EQ(routes(), 1u);
  EXPECT_EQ(bufferIndex(0), 0u);
}

} // namespace
} // namespace qa
