//===- hw/StreamOutputHooks.cpp - Stream-output state hooks ---------------===//
#include "hw/StreamOutputHooks.h"

#include "hw/CommandTemplates.h"
#include "hw/GpuContextState.h"
#include "hw/Workarounds.h"
#include "hw/detail/ShadowFields.h"

namespace qa {
namespace {

using shadow::withBit;
using shadow::withField;

// The declaration list: dword 0 the header with its length field, dword 1
// the stream-to-buffer routes (a nibble per stream), dword 2 the entry
// counts (a byte per stream), then two dwords per entry.
constexpr uint32_t kDeclLengthBits = 9;
constexpr uint32_t kDeclRouteDword = 1;
constexpr uint32_t kDeclCountDword = 2;
constexpr uint32_t kDeclFirstEntryDword = 3;

// A declaration's fields.
constexpr uint32_t kDeclMaskBits = 4;
constexpr uint32_t kDeclRegisterShift = 4;
constexpr uint32_t kDeclRegisterBits = 6;
constexpr uint32_t kDeclHoleBit = 11;
constexpr uint32_t kDeclSlotShift = 12;

// The state command: dword 1 the function enable, dwords 3 and 4 two
// 12-bit pitches each.
constexpr uint32_t kFunctionEnableBit = 31;
constexpr uint32_t kPitchBits = 12;

// A buffer command's dword 1.
constexpr uint32_t kBufferEnableBit = 31;
constexpr uint32_t kBufferIndexShift = 29;

// In bytes: one 32-bit component, which is all the default declaration captures.
constexpr uint32_t kDefaultPitch = 4;
/// Bytes one captured register takes.
constexpr uint32_t kCaptureRegisterBytes = 16;

ShadowStateBlock& block(GpuContextState& gpu) { return *gpu.hardware.shadow; }
bool has(const GpuContextState& gpu, Workaround w) { return hasWorkaround(gpu.indirectState.waTable, w); }
// Returned as a number because it serves twice: it shifts the place an entry is written to and is
// added to the entry counts. The two must stay in step, or the last declaration falls outside the
// count.
uint32_t padding(const GpuContextState& gpu) { return has(gpu, Workaround::StreamOutDeclPadding) ? 1 : 0; }

uint64_t bufferDirtyBit(uint32_t buffer) { return kStreamOutDirtyStreamOutBuffer0 << buffer; }

// Both words are needed: emitStreamOutputBlock looks at the stream-output bits only when the
// pipeline bit is set, so a change marked in one word alone would not be sent.
void markStreamOut(GpuContextState& gpu, uint64_t streamOutBits) {
  gpu.hardware.dirty.pipelineDirty |= kPipelineDirtyStreamOut;
  gpu.hardware.dirty.streamOutDirty |= streamOutBits;
}

// Buffers 0 and 1 share dword 3, buffers 2 and 3 dword 4. The pitch of buffer 3 therefore starts
// at bit 16 of dword 4.
uint32_t& pitchWord(ShadowStateBlock& shadow, uint32_t buffer) { return shadow.streamOutState[3 + buffer / 2]; }

void setPitch(ShadowStateBlock& shadow, uint32_t buffer, uint32_t pitch) {
  uint32_t& word = pitchWord(shadow, buffer);
  word = withField(word, 16 * (buffer % 2), kPitchBits, pitch);
}

/// Clears every pitch and every stream's route.
void clearPitchesAndRoutes(ShadowStateBlock& shadow) {
  for (uint32_t buffer = 0; buffer < kStreamOutBufferCount; ++buffer)
    setPitch(shadow, buffer, 0);
  shadow.streamOutDecl[kDeclRouteDword] = 0;
}

void setBufferEnable(ShadowStateBlock& shadow, uint32_t buffer, bool on) {
  uint32_t& word = shadow.streamOutBuffer[buffer][1];
  word = withBit(word, kBufferEnableBit, on);
}

void setEntryCount(ShadowStateBlock& shadow, uint32_t stream, uint32_t count) {
  uint32_t& word = shadow.streamOutDecl[kDeclCountDword];
  word = withField(word, 8 * stream, 8, count);
}

/// The length field covers \p entries entries unless the platform keeps
/// the template's length.
void setListLength(GpuContextState& gpu, uint32_t entries) {
  if (has(gpu, Workaround::StreamOutDeclFullLength))
    return;
  uint32_t& header = block(gpu).streamOutDecl[0];
  // Two dwords per entry plus one, so 128 entries give 257, which still fits the nine bits.
  header = withField(header, 0, kDeclLengthBits, 2 * entries + 1);
}

} // namespace

bool writeStreamOutDecl(GpuContextState& gpu, uint32_t entry, uint32_t buffer, uint32_t reg, uint32_t componentMask,
                        uint32_t stream, bool hole) {
  const uint32_t at = entry + padding(gpu);
  // Both values are tested because the padding can wrap: entry 0xFFFFFFFF plus 1 is 0 and would
  // pass on its own. With padding the last usable entry is 126, without it 127.
  if (entry >= kStreamOutputDeclCapacity || at >= kStreamOutputDeclCapacity || stream >= kStreamOutStreamCount ||
      buffer >= kStreamOutBufferCount)
    return false;
  ShadowStateBlock& shadow = block(gpu);
  // Mask 0xF, register 5 and buffer 2 without a hole give 0x000F + 0x0050 + 0x2000 = 0x205F.
  uint32_t decl = componentMask & ((1u << kDeclMaskBits) - 1);
  decl = withField(decl, kDeclRegisterShift, kDeclRegisterBits, reg);
  decl = withBit(decl, kDeclHoleBit, hole);
  decl = withField(decl, kDeclSlotShift, 2, buffer);
  uint32_t& word = shadow.streamOutDecl[kDeclFirstEntryDword + 2 * at + stream / 2];
  word = withField(word, 16 * (stream % 2), 16, decl);
  // Routes are only added here, so a stream may feed several buffers; stream 1 to buffer 2 sets
  // bit 6. Old routes go away only through clearPitchesAndRoutes.
  shadow.streamOutDecl[kDeclRouteDword] |= 1u << (4 * stream + buffer);
  uint32_t& bufferWord = shadow.streamOutBuffer[buffer][1];
  bufferWord = withField(bufferWord, kBufferIndexShift, 2, buffer);
  return true;
}

void setupHwStreamOutput(GpuContextState& gpu, const uint32_t (&entryCounts)[kStreamOutStreamCount],
                         uint32_t entryCount, uint32_t bufferCount, const uint32_t (&pitches)[kStreamOutStreamCount]) {
  ShadowStateBlock& shadow = block(gpu);
  // The images and the pitch array have four elements each, so a larger count would run past both.
  if (bufferCount > kStreamOutBufferCount)
    bufferCount = kStreamOutBufferCount;
  for (uint32_t buffer = 0; buffer < bufferCount; ++buffer)
    setBufferEnable(shadow, buffer, false);
  // This wipes routes that writeStreamOutDecl has set, so declarations must be written after this
  // call, not before.
  clearPitchesAndRoutes(shadow);
  for (uint32_t stream = 0; stream < kStreamOutStreamCount; ++stream)
    setEntryCount(shadow, stream, entryCounts[stream] + padding(gpu));
  setListLength(gpu, entryCount);
  uint64_t bits = kStreamOutDirtyStreamOutState | kStreamOutDirtyStreamOutDecl;
  for (uint32_t buffer = 0; buffer < bufferCount; ++buffer) {
    setBufferEnable(shadow, buffer, true);
    setPitch(shadow, buffer, pitches[buffer]);
    bits |= bufferDirtyBit(buffer);
  }
  markStreamOut(gpu, bits);
}

void markStreamOutBufferDirty(GpuContextState& gpu, uint32_t buffer) {
  // A larger index would shift into a dirty bit that belongs to other state, so it is ignored.
  if (buffer < kStreamOutBufferCount)
    markStreamOut(gpu, bufferDirtyBit(buffer));
}

void setHwStreamOutputEnable(GpuContextState& gpu, bool enable) {
  // emitStreamOutputState reads this same bit to decide whether to refresh the read lengths and,
  // in capture, to load the register.
  uint32_t& word = block(gpu).streamOutState[1];
  word = withBit(word, kFunctionEnableBit, enable);
  markStreamOut(gpu, kStreamOutDirtyStreamOutState);
}

void enableHwStreamOutput(GpuContextState& gpu) { setHwStreamOutputEnable(gpu, true); }

void disableHwStreamOutput(GpuContextState& gpu) { setHwStreamOutputEnable(gpu, false); }

void setupHwStreamOutputDefault(GpuContextState& gpu) {
  const uint32_t counts[kStreamOutStreamCount] = {1, 1, 1, 1};
  const uint32_t pitches[kStreamOutStreamCount] = {kDefaultPitch, kDefaultPitch, kDefaultPitch, kDefaultPitch};
  setupHwStreamOutput(gpu, counts, 1, kStreamOutBufferCount, pitches);
  ShadowStateBlock& shadow = block(gpu);
  uint64_t bits = 0;
  for (uint32_t stream = 0; stream < kStreamOutStreamCount; ++stream) {
    // setupHwStreamOutput has just enabled all four buffers; this turns each off again while its
    // pitch stays.
    setBufferEnable(shadow, stream, false);
    // Comes after the setup, which cleared the routes. The four calls leave the route dword at
    // 0x8421, each stream tied to the buffer of its own number.
    writeStreamOutDecl(gpu, 0, stream, 0, 1, stream, false);
    bits |= bufferDirtyBit(stream);
  }
  markStreamOut(gpu, bits);
  // Tells that the shadow images hold the default declaration. setupHwStreamOutput itself leaves
  // the flag alone; only the capture hooks here clear it.
  gpu.hardware.defaultStreamOutputProgrammed = 1;
}

void setupCaptureStreamOutput(GpuContextState& gpu, uint32_t registersPerVertex) {
  ShadowStateBlock& shadow = block(gpu);
  clearPitchesAndRoutes(shadow);
  // Only stream 0 gets a new count. The other streams keep theirs but have lost their routes, and
  // stream 0 gets its route back from writeCaptureStreamOutDecl, which must follow.
  setEntryCount(shadow, 0, registersPerVertex + padding(gpu));
  setListLength(gpu, registersPerVertex);
  setBufferEnable(shadow, 0, true);
  // Three registers per vertex give a pitch of 48 bytes. The 12-bit field has room for 255
  // registers at most.
  setPitch(shadow, 0, kCaptureRegisterBytes * registersPerVertex);
  markStreamOut(gpu, kStreamOutDirtyStreamOutBuffer0 | kStreamOutDirtyStreamOutState | kStreamOutDirtyStreamOutDecl);
  gpu.hardware.defaultStreamOutputProgrammed = 0;
}

bool writeCaptureStreamOutDecl(GpuContextState& gpu, uint32_t entry, uint32_t slot, const CaptureOutputMap& outputs) {
  // A missing map or a slot beyond its count is treated like an unmapped slot. The header
  // adjustment applies to those too: with the two-register header, register 5 becomes 7 and an
  // unmapped slot becomes 2.
  const int32_t mapped = outputs.registers && slot < outputs.count ? outputs.registers[slot] : -1;
  const uint32_t reg = uint32_t(mapped < 0 ? 0 : mapped) + (outputs.twoRegisterHeader ? 2 : 0);
  gpu.hardware.defaultStreamOutputProgrammed = 0;
  return writeStreamOutDecl(gpu, entry, 0, reg, 0xF, 0, false);
}

// Resends only the buffer command. The register load in emitStreamOutputState depends on the
// state's dirty bit, so this mark alone does not repeat it.
void markCaptureBufferDirty(GpuContextState& gpu) { markStreamOut(gpu, kStreamOutDirtyStreamOutBuffer0); }

} // namespace qa
