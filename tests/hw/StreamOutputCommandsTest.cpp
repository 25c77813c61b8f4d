// The index-buffer command and the stream-output block on a hardware half
// attached to the simulated device, with the declarations and enables
// programmed by the stream-output hooks: what each sends, the sizes and
// read lengths it computes, the capture path and the marking of targets.
#include "hw/StreamOutputCommands.h"

#include "device/KernelBuffer.h"
#include "hw/DrawValidation.h"
#include "hw/GpuResource.h"
#include "hw/StreamOutputHooks.h"
#include "hw/Workarounds.h"
#include "memory/ResourceInfoAccessors.h"
#include "tests/hw/StageCommandsOnKernel.h"
#include "tests/support/BatchDecoder.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qa {
namespace {

// Each test fills the hardware half's inputs by hand, marks the dirty bits it is about and runs
// one emit function inside appended, which hands back the decoded commands. Since SetUp leaves
// nothing dirty, a command in the result comes from what the test itself marked or programmed.
class StreamOutputTest : public test::StageCommandsOnKernel {
protected:
  void SetUp() override {
    test::StageCommandsOnKernel::SetUp();
    // With these four off, every test starts from the plain command sequence. A test about one of
    // them switches it on itself, as the declaration-list and state-flush tests do.
    for (Workaround w : {Workaround::StreamOutStateFlush, Workaround::StreamOutDeclSentWhole,
                         Workaround::StreamOutDeclPadding, Workaround::StreamOutDeclFullLength})
      Info.Wa.set(workaroundBit(w), false);
    hw().dirty = HardwareDirtyBits{};
  }

  ShadowStateBlock& shadow() { return *gpu.hardware.shadow; }

  // The names keep batch order, so comparing the whole vector checks which commands were sent, how
  // many and in what order.
  static std::vector<std::string> names(const test::DecodedBatch& b) {
    std::vector<std::string> found;
    for (const test::DecodedCommand& c : b.Commands)
      found.push_back(c.name());
    return found;
  }

  /// Declarations of stream 0 writing the given registers, through the
  /// hooks, with stream output enabled into buffer 0.
  void declare(const std::vector<uint32_t>& registers) {
    // Stream 0 takes every declaration; the other three streams have a count and a pitch of 0,
    // which the read-length test relies on.
    const uint32_t counts[kStreamOutStreamCount] = {uint32_t(registers.size()), 0, 0, 0};
    const uint32_t pitches[kStreamOutStreamCount] = {16, 0, 0, 0};
    setupHwStreamOutput(gpu, counts, uint32_t(registers.size()), 1, pitches);
    for (uint32_t i = 0; i < registers.size(); ++i)
      ASSERT_TRUE(writeStreamOutDecl(gpu, i, 0, registers[i], 0xF, 0, false));
    enableHwStreamOutput(gpu);
    // Dropping whatever the hooks marked leaves the programmed declarations and enables in place
    // but nothing to send, until the test calls markStreamOutput.
    hw().dirty = HardwareDirtyBits{};
  }

  // Sets the pipeline-level bit along with the detailed stream-output bits. Both are ORed in, so
  // marks made earlier stay.
  void markStreamOutput(uint64_t streamOutBits) {
    hw().dirty.pipelineDirty |= kPipelineDirtyStreamOut;
    hw().dirty.streamOutDirty |= streamOutBits;
  }

  // Stands in for the application's index store. The tests compare only its address, never its
  // value.
  const int indices = 0;
};

//===-- Index buffer -------------------------------------------------------===//

TEST_F(StreamOutputTest, TheIndexBufferCommandCoversTheWholeKernelBuffer) {
  KernelBuffer* buffer = makeBuffer(4096);
  ASSERT_EQ(getTotalSize(*buffer->resourceInfo), 4096u);
  // The last member, the store last emitted, starts as null, so finding &indices there afterwards
  // shows that the emit recorded it.
  IndexDrawInputs& in = hw().indexDraw;
  in = IndexDrawInputs{1, GL_UNSIGNED_SHORT, &indices, buffer, nullptr};
  uint32_t start = 0;
  const test::DecodedBatch b = appended([&] { emitIndexBuffer(gpu); }, &start);
  ASSERT_EQ(names(b), std::vector<std::string>{"INDEX_BUFFER"});
  EXPECT_EQ(b.Commands[0].dword(4), 4096u) << "1,000 bytes of indices still name the whole buffer";
  // The shift binds tighter than the mask: this is the two-bit field at bits 8 and 9, which is 1
  // for unsigned short indices.
  EXPECT_EQ(b.Commands[0].dword(1) >> 8 & 3, 1u);
  EXPECT_EQ(in.lastEmittedStore, &indices);

  // The place in the batch where the command's address dword sits. start counts dwords and the
  // address is dword 2 of the command, so a start of 10 gives 4 x 12 = 48 bytes past the segment's
  // offset. It is worked out before the submit, while the current segment is still the one the
  // command went into.
  const uint64_t address = gpu.indirectState.batchOffsetOf(gpu.indirectState.currentSegment->buf) + 4ull * (start + 2);
  noteGpuWork(gpu);
  submitContextBatch(gpu, FlushBindings{}, kFlushInternal);
  sim::SubmittedBatch last;
  ASSERT_TRUE(kernel().lastSubmittedBatch(last));
  const sim::SubmittedRelocation* r = test::relocationAt(last, address);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->TargetHandle, objectHandle(buffer));
  EXPECT_EQ(r->Delta, 0u) << "from the buffer's first byte";
  // No write domain: the GPU only reads the indices.
  EXPECT_EQ(r->WriteDomain, 0u);
}

TEST_F(StreamOutputTest, DrawsWithoutUsableIndicesSendTheTemplateOrNothing) {
  KernelBuffer* buffer = makeBuffer(4096);
  struct Case {
    const char* what;
    IndexDrawInputs in;
    std::vector<std::string> sent;
    const void* lastEmitted;
  };
  // All three cases begin with &indices as the last emitted store. A null afterwards therefore
  // means the emit reset it, which happens even when a draw without indices sends nothing, while
  // the type of no format leaves it untouched.
  const Case cases[] = {
      {"a draw without indices", {0, GL_UNSIGNED_INT, &indices, buffer, &indices}, {}, nullptr},
      {"indices without a buffer", {1, GL_UNSIGNED_INT, &indices, nullptr, &indices}, {"INDEX_BUFFER"}, nullptr},
      {"an index type of no format", {1, GL_FLOAT, &indices, buffer, &indices}, {}, &indices},
  };
  for (const Case& c : cases) {
    hw().indexDraw = c.in;
    const test::DecodedBatch b = appended([&] { emitIndexBuffer(gpu); });
    EXPECT_EQ(names(b), c.sent) << c.what;
    if (!b.Commands.empty()) {
      // ORing the two dwords gives 0 only if both are 0.
      EXPECT_EQ(b.Commands[0].dword(4) | b.Commands[0].dword(2), 0u) << c.what << ": address and size 0";
    }
    EXPECT_EQ(hw().indexDraw.lastEmittedStore, c.lastEmitted) << c.what;
  }
}

//===-- Stream output ------------------------------------------------------===//

TEST_F(StreamOutputTest, TheDeclarationListGoesAtItsLengthOrWhole) {
  declare({1, 5, 2});
  for (bool whole : {false, true}) {
    Info.Wa.set(workaroundBit(Workaround::StreamOutDeclSentWhole), whole);
    markStreamOutput(kStreamOutDirtyStreamOutDecl);
    // The appended size is taken from the segment's length in bytes, because the length in the
    // command header is 7 in both rounds and cannot tell them apart.
    const uint32_t before = gpu.indirectState.currentSegment->len;
    const test::DecodedBatch b = appended([&] { emitStreamOutputBlock(gpu); });
    ASSERT_FALSE(b.Commands.empty());
    EXPECT_STREQ(b.Commands[0].name(), "STREAM_OUTPUT_DECLARATIONS");
    EXPECT_EQ(b.Commands[0].dword(0) & 0x1FF, 7u) << "2 x 3 + 1";
    // Three leading dwords plus two per declaration: 3 + 2 x 3 = 9, or 3 + 2 x 128 = 259 for the
    // whole list. In the second case 250 dwords follow those the header counts, so only the first
    // command is examined above.
    EXPECT_EQ((gpu.indirectState.currentSegment->len - before) / 4, whole ? 259u : 9u);
  }
  // No declaration at all: nothing for the list.
  const uint32_t none[kStreamOutStreamCount] = {};
  setupHwStreamOutput(gpu, none, 0, 0, none);
  hw().dirty = HardwareDirtyBits{};
  // The list is marked dirty on purpose: the empty result then comes from the zero counts, not
  // from a missing mark.
  markStreamOutput(kStreamOutDirtyStreamOutDecl);
  EXPECT_TRUE(appended([&] { emitStreamOutputBlock(gpu); }).Commands.empty());
}

TEST_F(StreamOutputTest, ReadLengthsFollowTheLargestOutputSlotOfEachStream) {
  declare({1, 5, 2});
  markStreamOutput(kStreamOutDirtyStreamOutState);
  const test::DecodedBatch b = appended([&] { emitStreamOutputBlock(gpu); });
  ASSERT_EQ(names(b), std::vector<std::string>{"STREAM_OUTPUT"});
  const uint32_t reads = b.Commands[0].dword(2);
  // Integer division: 7 / 2 is 3, less 1 is 2. The largest register, 5, stands in the middle of
  // the list, so using the first (1) would give 0 and using the last (2) would give 1.
  EXPECT_EQ(reads & 0x1F, 2u) << "((5 + 2) / 2) - 1";
  // Each stream has one byte of this dword, with the read length in its low five bits and the read
  // offset in bit 5. The offset is 1 even for streams without declarations.
  for (uint32_t s = 0; s < 4; ++s)
    EXPECT_EQ(reads >> (8 * s + 5) & 1, 1u) << "read offset 1, stream " << s;
  EXPECT_EQ(reads >> 8 & 0x1F, 0u) << "a stream without declarations";
}

TEST_F(StreamOutputTest, ABufferCommandCoversItsBindingFromTheKernelBuffersStart) {
  declare({1});
  KernelBuffer* buffer = makeBuffer(16384);
  StreamOutputInputs& in = hw().streamOutput;
  in.transformFeedbackActive = 1;
  // The last two values, 256 + 1,024 = 1,280, stay below the binding's size of 4,096, so they set
  // the end, counted from the binding's offset of 8,192.
  in.bindings[2] = StreamOutputBinding{buffer, 8192, 4096, 256, 1024};
  // Binding 1 has no buffer: it gets no command, the others still do.
  markStreamOutput(kStreamOutDirtyStreamOutBuffer1 | kStreamOutDirtyStreamOutBuffer2);
  const test::DecodedBatch b = appended([&] { emitStreamOutputBlock(gpu); });
  ASSERT_EQ(names(b), std::vector<std::string>{"STREAM_OUTPUT_BUFFER"});
  // Bits 29 and 30 hold the buffer's index, which shows that the one command sent belongs to
  // binding 2.
  EXPECT_EQ(b.Commands[0].dword(1) >> 29 & 3, 2u);
  EXPECT_EQ(b.Commands[0].dword(4) & 0x3FFFFFFF, 2367u) << "((8,192 + 1,280) / 4) - 1";
  EXPECT_EQ(buffer->batchUseFlag, 1) << "marked as written after its registration";
}

TEST_F(StreamOutputTest, ABindingOfLessThanOneDwordIsSentDisabled) {
  declare({1});
  KernelBuffer* buffer = makeBuffer(4096);
  StreamOutputInputs& in = hw().streamOutput;
  in.bindings[0] = StreamOutputBinding{buffer, 0, 2, 0, 0};
  markStreamOutput(kStreamOutDirtyStreamOutBuffer0);
  const test::DecodedBatch b = appended([&] { emitStreamOutputBlock(gpu); });
  ASSERT_EQ(names(b), std::vector<std::string>{"STREAM_OUTPUT_BUFFER"});
  // 2 / 4 is 0, and 0 - 1 wraps to 0x3FFFFFFF in the 30-bit size field, which stands for 2^30
  // dwords. Bit 31 is the enable, cleared only in the command that is sent.
  EXPECT_EQ(b.Commands[0].dword(1) >> 31, 0u) << "a 2-byte buffer would let the GPU write 4 GiB";
  EXPECT_NE(shadow().streamOutBuffer[0][1] >> 31, 0u) << "the image keeps the hooks' enable";
}

TEST_F(StreamOutputTest, CaptureSendsOneBufferAndClearsTheWriteOffsetFirst) {
  setupCaptureStreamOutput(gpu, 6);
  enableHwStreamOutput(gpu);
  hw().dirty = HardwareDirtyBits{};
  KernelBuffer* capture = makeBuffer(4096);
  StreamOutputInputs& in = hw().streamOutput;
  in = StreamOutputInputs{};
  in.captureActive = 1;
  in.captureBuffer = capture;
  in.captureLength = 4096;
  in.usedOutputSlots = 7;
  in.transformFeedbackActive = 1;
  // Buffers 0 and 3 are both marked and transform feedback is active as well, yet capture sends a
  // single buffer command, for index 0.
  markStreamOutput(kStreamOutDirtyStreamOutBuffer0 | kStreamOutDirtyStreamOutBuffer3 | kStreamOutDirtyStreamOutState);
  const test::DecodedBatch b = appended([&] { emitStreamOutputBlock(gpu); });
  ASSERT_EQ(names(b), (std::vector<std::string>{"STREAM_OUTPUT_BUFFER", "LOAD_REGISTER_IMM", "STREAM_OUTPUT"}));
  EXPECT_EQ(b.Commands[0].dword(1) >> 29 & 3, 0u);
  EXPECT_EQ(b.Commands[0].dword(4) & 0x3FFFFFFF, 1023u);
  EXPECT_EQ(b.Commands[1].dword(1), 0x5280u);
  EXPECT_EQ(b.Commands[1].dword(2), 0u);
  // Capture halves the used slots directly, 7 / 2 = 3, instead of going by the largest declared
  // register.
  EXPECT_EQ(b.Commands[2].dword(2) & 0x1F, 3u) << "7 used slots / 2";
  EXPECT_EQ(b.Commands[2].dword(2) >> 8 & 0x1F, 0u);
  EXPECT_EQ(capture->batchUseFlag, 1);
}

TEST_F(StreamOutputTest, ActiveTransformFeedbackMarksItsTargetsWithNothingDirty) {
  KernelBuffer* bound = makeBuffer(4096);
  KernelBuffer* empty = makeBuffer(4096);
  StreamOutputInputs& in = hw().streamOutput;
  in.transformFeedbackActive = 1;
  in.bindings[0] = StreamOutputBinding{bound, 0, 4096, 0, 0};
  in.bindings[1] = StreamOutputBinding{empty, 0, 0, 0, 0};
  // Cleared after makeBuffer, so a 1 found later was set by the emit.
  bound->batchUseFlag = empty->batchUseFlag = 0;
  EXPECT_TRUE(appended([&] { emitStreamOutputBlock(gpu); }).Commands.empty());
  EXPECT_EQ(bound->batchUseFlag, 1);
  EXPECT_EQ(empty->batchUseFlag, 0) << "a binding whose end is 0";
}

// A draw with nothing to validate writes its targets all the same: the
// validation appends nothing and marks them.
TEST_F(StreamOutputTest, ADrawWithNothingToValidateMarksItsTargetsToo) {
  KernelBuffer* bound = makeBuffer(4096);
  StreamOutputInputs& in = hw().streamOutput;
  in.transformFeedbackActive = 1;
  in.bindings[0] = StreamOutputBinding{bound, 0, 4096, 0, 0};
  hw().pipelineShape = 0;
  hw().dirty = HardwareDirtyBits{};
  // Together with the cleared dirty bits, matching the count last seen to the current one leaves
  // the validation no change to act on.
  hw().shadow->renderTargetCountSeen = hw().renderTargetCount;
  bound->batchUseFlag = 0;
  uint32_t result = 0;
  EXPECT_TRUE(appended([&] { result = validateDraw(gpu, 4); }).Commands.empty());
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(bound->batchUseFlag, 1);
}

TEST_F(StreamOutputTest, TheStateFlushPrecedesTheStateCommandWhereThePlatformNeedsIt) {
  declare({1});
  Info.Wa.set(workaroundBit(Workaround::StreamOutStateFlush), true);
  markStreamOutput(kStreamOutDirtyStreamOutState);
  const test::DecodedBatch b = appended([&] { emitStreamOutputBlock(gpu); });
  ASSERT_EQ(names(b), (std::vector<std::string>{"PIPE_CONTROL", "STREAM_OUTPUT"}));
  EXPECT_EQ(b.Commands[0].dword(1), 0x01101000u);
}

TEST_F(StreamOutputTest, BindingEndsFollowTheBindingsRange) {
  KernelBuffer* buffer = makeBuffer(4096);
  struct Case {
    StreamOutputBinding binding;
    int64_t end;
  };
  // A binding without a buffer ends at 0 whatever its size. Otherwise the end is the full size
  // when the last value is 0, and the sum of the last two values when it is not, capped at the
  // size: 256 + 1,024 gives 1,280, but 3,072 + 2,048 = 5,120 is cut to 4,096.
  const Case cases[] = {
      {{nullptr, 0, 4096, 0, 0}, 0},
      {{buffer, 0, 4096, 256, 0}, 4096},
      {{buffer, 0, 4096, 256, 1024}, 1280},
      {{buffer, 0, 4096, 3072, 2048}, 4096},
  };
  for (const Case& c : cases)
    EXPECT_EQ(transformFeedbackBindingEnd(c.binding), c.end) << c.binding.offset << "+" << c.binding.size;
}

} // namespace
} // namespace qa
