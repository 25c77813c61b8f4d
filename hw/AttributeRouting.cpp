//===- hw/AttributeRouting.cpp - Routing stage outputs to fragment inputs -===//
#include "hw/AttributeRouting.h"

#include "hw/EndOfValidation.h"
#include "hw/GpuContextState.h"
#include "hw/PipeControl.h"

namespace qa {
namespace {

// Routing entry fields.
constexpr uint16_t kSourceMask = 0x1F;
constexpr uint16_t kUseFollowingSlot = 1u << 6;
constexpr uint32_t kConstantSourceShift = 9;
constexpr uint16_t kStartsAtInput16 = 1u << 11;
constexpr uint32_t kOverrideShift = 12;
// Evaluates to 0xF000, one override bit for each of the entry's four components.
constexpr uint16_t kAllOverrides = 0xF << kOverrideShift;

// Attribute-setup dword 1 fields.
constexpr uint32_t kCountShift = 22;
constexpr uint32_t kCountMask = 0x3Fu << kCountShift;
constexpr uint32_t kCountPresent = 1u << 21;
constexpr uint32_t kReadOffsetShift = 5;
constexpr uint32_t kReadOffsetMask = 7u << kReadOffsetShift;
constexpr uint32_t kField10To8 = 7u << 8;
constexpr uint32_t kReadLengthShift = 11;
constexpr uint32_t kReadLengthMask = 0x1Fu << kReadLengthShift;

constexpr uint32_t kRoutingDwords = 11;

bool bit(uint8_t byte, uint32_t n) { return (byte >> n) & 1; }

// With constant 1 and every override set this gives 0x200 | 0xF000 = 0xF200.
uint16_t constantEntry(uint32_t constantSource, uint16_t overrides) {
  return uint16_t(constantSource << kConstantSourceShift) | overrides;
}

/// Two-sided colour: the slot after f holds the back-face value.
bool usesFollowingSlot(const LastStageOutputDecl& out, uint32_t f) {
  // The second test keeps the read of descriptor f + 1 inside the table, so slot 63 never
  // qualifies.
  if (int32_t(f) >= out.outputSlotLimit || f + 1 >= kRoutingOutputSlots)
    return false;
  const uint8_t* here = out.slotDescriptors[f];
  const uint8_t* next = out.slotDescriptors[f + 1];
  if (!bit(here[0], 6))
    return bit(here[1], 0) && bit(next[1], 1);
  return bit(next[0], 7) || (bit(here[1], 0) && bit(next[1], 1));
}

// The id is a byte, so a 256-entry table needs no bounds check; a negative result means the
// attribute is not written.
int8_t slotOf(const LastStageOutputDecl& out, uint8_t attribute) { return out.slotOfAttribute[attribute]; }

/// The entry of a fragment input the last stage does not write.
uint16_t missingInputEntry(const FragmentInputDecl& in, const uint8_t* descriptor) {
  // This test comes first, so byte 1 bit 5 wins over the other two bits. The entry is 0x1600 with
  // flags1 bit 2 set and 0x600 without it.
  if (bit(descriptor[1], 5))
    return constantEntry(3, bit(in.flags1, 2) ? uint16_t(1u << kOverrideShift) : 0);
  if (bit(descriptor[0], 6) || bit(descriptor[1], 0))
    return constantEntry(0, kAllOverrides);
  return constantEntry(1, kAllOverrides);
}

} // namespace

void computeAttributeRouting(const LastStageOutputDecl& out, const FragmentInputDecl& in, const RoutingState& state,
                             uint32_t* attributeSetup, uint32_t* routing) {
  uint16_t entries[kRoutingEntryCount] = {};
  uint32_t count = state.attributeCount & 0x3F;

  // The subtraction is unsigned, so unroutedCount must not exceed inputCount. With 20 routed
  // inputs the loop begins at input 16, and the first sixteen get no entry of their own.
  const uint32_t routed = in.inputCount - in.unroutedCount;
  const uint32_t start = routed > 16 ? 16 : 0;
  uint32_t j = 0;
  for (uint32_t i = start; i < in.inputCount && j < kRoutingEntryCount; ++i) {
    const uint8_t* descriptor = in.descriptors[i];
    // A skipped input uses up no entry: if input 1 of three is skipped, input 2 lands in entry 1.
    // Hence j is counted apart from i.
    if (descriptor[0] & 0x3C)
      continue;
    const int8_t f = slotOf(out, in.attributeIds[i]);
    // A written slot takes precedence, and the sprite mask is consulted only for inputs the last
    // stage does not write. The i < 32 test keeps the shift within the mask's width.
    if (f >= 0)
      entries[j] = uint16_t(uint32_t(f) & kSourceMask) |
                   (state.twoSidedColor && usesFollowingSlot(out, uint32_t(f)) ? kUseFollowingSlot : 0);
    else if (i < 32 && ((state.spriteInputMask >> i) & 1))
      entries[j] = 0;
    else
      entries[j] = missingInputEntry(in, descriptor);
    ++j;
  }
  // The value counts components, four to an entry: 6 selects entry 1 and override bit 14, which
  // adds 0x4600. The bits are ORed in, so the slot already routed there is kept.
  if (in.specialInput >= 0 && uint32_t(in.specialInput) / 4 < kRoutingEntryCount) {
    const uint32_t k = uint32_t(in.specialInput);
    entries[k / 4] |= uint16_t(constantEntry(3, 0) | 1u << (kOverrideShift + k % 4));
  }
  // At most one further entry is appended after the ordinary inputs, and only while there is room.
  // A mode byte of 0x48 passes both mode tests of the first branch.
  if (j < kRoutingEntryCount && bit(state.fragmentKeyByte0, 6)) {
    const uint8_t mode = state.fragmentKeyByte10;
    const bool extraMode = (mode & 0x18) != 0;
    int8_t slot = -1;
    if (extraMode && ((mode >> 5) & 3) == 2 && !bit(in.flags1, 6) && bit(out.flags1, 6)) {
      // The count grows even if the lookup below finds no slot; the padding loop then gives the
      // extra entry constant 0. The mask keeps the count in its six-bit field.
      count = (count + 1) & 0x3F;
      slot = slotOf(out, out.extraAttribute);
    } else if (!extraMode && !bit(in.flags1, 7)) {
      if (bit(out.flags1, 7))
        slot = slotOf(out, out.alternativeAttributes[0]);
      else if (bit(out.flags2, 0) && !bit(in.flags2, 0))
        slot = slotOf(out, out.alternativeAttributes[1]);
    }
    if (slot >= 0)
      entries[j++] = uint16_t(uint32_t(slot) & kSourceMask);
  }
  // Pads up to the attribute count with constant 0: count 5, start 0 and j = 3 fill entries 3 and
  // 4. Signed 64-bit arithmetic lets a count below start give a negative bound, so the loop ends
  // at once instead of wrapping.
  for (; j < kRoutingEntryCount && int64_t(j) <= int64_t(count) - int64_t(start) - 1; ++j)
    entries[j] = constantEntry(0, kAllOverrides);
  if (start)
    entries[0] |= kStartsAtInput16;

  // Entries 2 and 3 share dword 2. Dword 0 and the dwords after 8 keep what the caller's image
  // holds.
  for (uint32_t k = 0; k < kRoutingEntryCount / 2; ++k)
    routing[1 + k] = uint32_t(entries[2 * k]) | uint32_t(entries[2 * k + 1]) << 16;
  const uint32_t readOffset = state.lastStageKeyBit || bit(out.flags0, 3) ? 2 : 1;
  // The length is in pairs of outputs, rounded up: five outputs give 3.
  const uint32_t readLength = (uint32_t(out.outputAttributeCount) + 1) / 2;
  uint32_t& dword1 = attributeSetup[1];
  // The old fields must be cleared before the OR, because the image persists between calls and
  // stale bits would mix with the new ones. Bits outside these masks survive.
  dword1 &= ~(kCountMask | kReadOffsetMask | kField10To8 | kReadLengthMask);
  dword1 |= count << kCountShift | kCountPresent | readOffset << kReadOffsetShift |
            (readLength << kReadLengthShift & kReadLengthMask);
}

void emitAttributeRoutingAndSetup(GpuContextState& gpu) {
  HardwareContext& hw = gpu.hardware;
  ShadowStateBlock& shadow = *hw.shadow;
  // Both declarations are dereferenced below, so without either one the routing is left alone; a
  // pending attribute-setup command is still sent at the end.
  if ((hw.dirty.fixedFunctionDirty & kFixedFunctionDirtyAttributeSwizzle) && hw.fragmentInputDecl &&
      hw.lastStageOutputDecl) {
    shadow.attributeSetup[3] = hw.fragmentFlatInputMask;
    shadow.attributeSetup[2] = hw.spriteInputMask;
    bool keyBit;
    switch (hw.pipelineShape) {
    case 0: keyBit = bit(hw.stageKeys.vertex[0], 3); break;
    case 2: keyBit = bit(hw.stageKeys.domain[0], 7); break;
    default: keyBit = bit(hw.stageKeys.geometry[0], 1); break;
    }
    // The initialiser is positional and must follow the field order of RoutingState.
    const RoutingState state{hw.twoSidedColor != 0, hw.fragmentAttributeCount, hw.stageKeys.fragment[0],
                             hw.stageKeys.fragment[10], keyBit, hw.spriteInputMask};
    computeAttributeRouting(*hw.lastStageOutputDecl, *hw.fragmentInputDecl, state, shadow.attributeSetup,
                            shadow.attributeSwizzle);
    // The count is read back from the image because computeAttributeRouting may have raised it
    // above fragmentAttributeCount.
    const uint32_t count = (shadow.attributeSetup[1] & kCountMask) >> kCountShift;
    if (count != shadow.attributeCountEmitted)
      hw.dirty.pipelineDirty |= kPipelineDirtyAttributeSetup;
    shadow.attributeCountEmitted = count;
    emitDwords(gpu, shadow.attributeSwizzle, kRoutingDwords);
  }
  // Tested after the routing block, which can raise this bit and has already refreshed dwords 1 to
  // 3 of the image.
  if (hw.dirty.pipelineDirty & kPipelineDirtyAttributeSetup)
    emitAttributeSetup(gpu);
}

} // namespace qa
