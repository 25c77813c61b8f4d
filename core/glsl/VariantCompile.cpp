//===- core/glsl/VariantCompile.cpp - Draw state for the back end ---------===//

#include "core/glsl/VariantCompile.h"

#include "core/glsl_fe/base/BinaryStream.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <cstddef>
#include <cstring>

namespace qa {

namespace {

// Translates the packed draw-state bytes of a NosRecord into the VxcStateRecord given to the back
// end, and reworks a module's input entries and summaries around a compile. fillVxcStateRecord
// clears the record, writes the common part and then switches on the stage for the low bytes;
// applyBlendMaskRule can afterwards take the blend mask out again. The input-table functions
// renumber the module's locations in place, so the order in which they run decides what a location
// means to the next one. The other functions derive binding-table sizes, the vertex-input hash and
// the shared-memory size from their arguments.
constexpr uint8_t kVertexStage = 0, kHullStage = 1, kDomainStage = 2, kGeometryStage = 3, kFragmentStage = 4,
                  kComputeStage = 5;

/// Byte offsets of the state record's common part.
constexpr uint32_t kPlanarEnableByte = 68;
constexpr uint32_t kPlanarFormats = 72;
// The conversion modes start where the planar formats end: 32 words from 72 reach 200, and 32 more
// reach 328, the end of the record.
constexpr uint32_t kConversionModes = 200;
/// The vertex attribute formats: one u32 per declared location 0-15.
constexpr uint32_t kAttributeFormats = 4;
constexpr uint32_t kAttributeFormatCount = 16;

/// Module stage-flag bytes.
constexpr uint32_t kM0 = 0, kM1 = 1, kSamplerFlags = 2;

bool bit(uint32_t value, uint32_t n) { return (value >> n & 1u) != 0; }

uint16_t getU16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint32_t getU32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void putU16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
void putU32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

/// Ors \p value, shifted to \p shift, into the u16 at \p p.
void orU16(uint8_t *p, uint32_t value, uint32_t shift) { putU16(p, uint16_t(getU16(p) | value << shift)); }

void fillCommonPart(const ShaderIrModule &module, const uint8_t *n, uint8_t *s) {
  const uint8_t samplerFlags = module.stageFlags[kSamplerFlags];
  s[kPlanarEnableByte] = n[0] & 1u;
  if (bit(samplerFlags, 0) && bit(n[0], 0))
    std::memcpy(s + kPlanarFormats, n + 4, 4 * kConversionUnitCount);
  // The modes widen from one byte to one word per unit. A unit set in samplerCompanionMask gets 0
  // in place of its mode.
  if (bit(samplerFlags, 1) && bit(n[0], 1))
    for (uint32_t i = 0; i < kConversionUnitCount; ++i)
      putU32(s + kConversionModes + 4 * i, bit(module.samplerCompanionMask, i) ? 0 : n[132 + i]);
}

void fillVertexPart(const ShaderIrModule &module, const uint8_t *n, uint8_t *s) {
  // buildVertexNosRecord sets bit 1 of byte 196 for a key without ColorClamp, so the inversion
  // here gives 1 for a key with it. The assignment must precede the clip mask, which is ored into
  // bits 2-9 of the same u16.
  s[0] = uint8_t(!bit(n[196], 1));
  if (bit(n[196], 2))
    orU16(s, n[216], 2);
  if (!bit(module.stageFlags[kM0], 4) || !bit(n[196], 0))
    return;
  for (uint32_t entry = 0; entry < kAttributeFormatCount; ++entry) {
    const LocationEntry &input = module.mInReg[entry];
    // A declared location past the attribute words would land in the
    // record's common part; such an entry carries no format.
    if (!input.inUse() || input.declaredLocation >= kAttributeFormatCount)
      continue;
    // The format is read by entry index but stored by declared location: entry 2 declared at
    // location 5 moves byte n[202] to the word at 4 + 4 * 5 = 24.
    putU32(s + kAttributeFormats + 4 * input.declaredLocation, n[200 + entry]);
  }
}

void fillHullPart(const uint8_t *n, uint8_t *s) {
  const uint16_t flags = getU16(n + 196);
  // Bit 0 is left out; bits 1-3 move to 0-2 and the six bits from 4-9 to 3-8. Flags of 0x32 give 3
  // << 3 | 1 = 25.
  putU16(s, uint16_t((flags >> 4 & 0x3Fu) << 3 | (flags >> 1 & 0x7u)));
}

void fillDomainPart(ShaderIrModule &module, const uint8_t *n, uint8_t *s) {
  const uint32_t controlPoints = n[196] >> 1 & 0x3Fu;
  // Bit 0 is stored inverted, the low clip-mask byte goes to bits 1-8 and the control-point count
  // to bits 9-14. The mark a non-zero count leaves in the module is not cleared again here.
  putU16(s, uint16_t((bit(n[196], 0) ? 0u : 1u) | uint32_t(n[200]) << 1 | controlPoints << 9));
  if (controlPoints)
    module.stageFlags[kM0] |= 1u << 2;
}

void fillGeometryPart(const uint8_t *n, uint8_t *s) {
  putU16(s, uint16_t((bit(n[196], 0) ? 0u : 1u) | uint32_t(n[200]) << 1));
}

/// The location of input entry \p index, or one more than the highest
/// input location when that entry is unused.
uint32_t optionInputLocation(const ShaderIrModule &module, uint32_t index) {
  if (index < kShaderIrLocationCount && module.mInReg[index].inUse())
    return uint8_t(module.mInReg[index].location);
  int32_t highest = -1;
  for (const LocationEntry &input : module.mInReg)
    if (input.inUse() && input.location > highest)
      highest = input.location;
  // With no input in use, highest is still -1 and the result is 0.
  return uint32_t(highest + 1);
}

} // namespace

void fillFragmentStateRecord(const ShaderIrModule &module, const NosRecord &nos, VxcStateRecord &state) {
  const uint8_t *n = nos.bytes;
  uint8_t *s = state.bytes;
  const uint8_t m0 = module.stageFlags[kM0], m1 = module.stageFlags[kM1];

  bool yInverted = (bit(m0, 0) || bit(m0, 3)) && bit(n[200], 5);
  if (module.fragmentFlags)
    yInverted = !yInverted;
  // Byte 5 is gathered in a local and stored at the end, because its bits depend on conditions
  // spread over the whole function.
  uint8_t byte5 = uint8_t(yInverted);
  if (bit(m0, 4))
    byte5 |= uint8_t(bit(n[201], 0) << 2 | bit(n[201], 6) << 6);
  byte5 |= uint8_t(bit(n[200], 6) << 1);

  if (bit(n[200], 6)) {
    const uint16_t options = getU16(n + 208);
    // Bits 4-8 of the options are an input entry index, which has to be turned into that entry's
    // current location. Options of 0x239 give 9 for bits 0-3, entry 3, and 1 for bits 10-11.
    const uint32_t location = optionInputLocation(module, options >> 4 & 0x1Fu);
    orU16(s, (options & 0xFu) | (location & 0x3Fu) << 4 | (options >> 9 & 0x3u) << 10, 0);
  }
  // Bits 12-16 are cleared and exactly one is set again: bit 12 when the low four mode bits equal
  // 2, bit 13 for every other value.
  const uint32_t interpolation = getU32(s) & ~(0x1Fu << 12);
  putU32(s, interpolation | ((n[200] & 0xFu) == 2 ? 1u << 12 : 1u << 13));

  if (bit(m1, 0)) {
    byte5 |= uint8_t(bit(n[200], 4) << 4);
    s[4] = n[202];
    orU16(s + 2, n[203], 5);
    if (bit(m1, 2))
      putU32(s + 8, n[204] & 0x7u);
  }
  // Ored rather than assigned, since bits 5-7 of this byte may already hold the low bits of the
  // blend mask from n[203].
  s[2] |= uint8_t(n[201] & 0x1Eu);
  byte5 |= uint8_t(bit(n[201], 5) << 3);
  if (bit(m1, 1))
    byte5 |= uint8_t(bit(n[200], 7) << 5);
  if (bit(m1, 3)) {
    putU32(s + 12, getU32(n + 212));
    s[16] = n[216];
  }
  s[5] = byte5;
}

void fillVxcStateRecord(ShaderIrModule &module, const NosRecord &nos, VxcStateRecord &state) {
  // Clearing has to come first, because the stage parts or their bits into the record.
  std::memset(state.bytes, 0, sizeof state.bytes);
  const uint8_t *n = nos.bytes;
  uint8_t *s = state.bytes;
  fillCommonPart(module, n, s);
  switch (module.stage) {
  case kVertexStage:
    fillVertexPart(module, n, s);
    break;
  case kHullStage:
    fillHullPart(n, s);
    break;
  case kDomainStage:
    fillDomainPart(module, n, s);
    break;
  case kGeometryStage:
    fillGeometryPart(n, s);
    break;
  case kFragmentStage:
    fillFragmentStateRecord(module, nos, state);
    break;
  case kComputeStage:
    s[0] = n[196] & 1u;
    break;
  default:
    break;
  }
}

void applyBlendMaskRule(uint8_t packedFragmentFlags, const NosRecord &nos, VxcStateRecord &state) {
  if (bit(packedFragmentFlags, 1) || (bit(packedFragmentFlags, 2) && nos.bytes[202] > 1))
    return;
  // 0xFF << 5 is 0x1FE0, so bits 0-4, where the n[201] mode bits sit, survive. The call has to
  // follow the fragment fill, which puts the mask there.
  putU16(state.bytes + 2, uint16_t(getU16(state.bytes + 2) & ~(0xFFu << 5)));
}

void compactInputsByUse(ShaderIrModule &module, uint32_t (&table)[kInputUseWords]) {
  uint32_t mask = 0;
  for (const LocationEntry &input : module.mInReg)
    if (input.inUse())
      mask |= 1u << (uint32_t(input.location) % 32);
  uint32_t cleared = 0, k = 0;
  for (uint32_t j = 0; j < kInputUseWords; ++j) {
    if (!bit(mask, j))
      continue;
    // k never passes j, so moving words down in place overwrites none still to be read. With
    // locations 0, 1 and 2 in use and word 1 zero, word 2 moves to index 1, location 1 becomes
    // unused and location 2 becomes 1.
    if (table[j])
      table[k++] = table[j];
    else
      cleared |= 1u << j;
  }
  for (; k < kInputUseWords; ++k)
    table[k] = 0;
  for (LocationEntry &input : module.mInReg) {
    if (!input.inUse())
      continue;
    const uint32_t location = uint32_t(input.location);
    if (location < 32 && bit(cleared, location)) {
      input.location = int8_t(kUnusedLocation);
      continue;
    }
    // The split keeps the shift count below 32; a location past the table moves down by the full
    // number of dropped ones.
    const uint32_t below = location < 32 ? cleared & ((1u << location) - 1) : cleared;
    input.location = int8_t(location - uint32_t(__builtin_popcount(below)));
  }
}

void dropUnusedPlainInputs(ShaderIrModule &module, uint32_t keptCount) {
  uint32_t special = 0;
  for (const LocationEntry &input : module.mInReg)
    if (input.inUse() && uint32_t(input.location) < keptCount && isSpecialUsage(input.usage))
      ++special;
  // A back end that keeps every input answers ~0: the sum must not wrap
  // round to a bound below every plain input.
  const uint64_t bound = uint64_t(keptCount) + special;
  // With keptCount 3 and one special input below it the bound is 4: a plain input at 3 stays, one
  // at 4 is dropped. Inputs of a non-zero usage class stay wherever they are.
  for (LocationEntry &input : module.mInReg)
    if (input.inUse() && uint64_t(input.location) >= bound && usageClass(input.usage) == 0)
      input.location = int8_t(kUnusedLocation);
}

void permuteUseTableByLocation(const ShaderIrModule &module, uint32_t (&table)[kInputUseWords]) {
  // Built aside, because moving words in place could overwrite one a later entry still needs.
  // Words that no entry claims end up 0.
  uint32_t permuted[kInputUseWords] = {};
  bool any = false;
  for (const LocationEntry &input : module.mInReg) {
    if (!input.inUse())
      continue;
    any = true;
    // Locations and declared locations outside the table carry no word.
    if (uint32_t(input.location) < kInputUseWords && input.declaredLocation < kInputUseWords)
      permuted[input.location] = table[input.declaredLocation];
  }
  if (any)
    std::memcpy(table, permuted, sizeof permuted);
}

void computeBindingTableSizes(uint8_t stage, const ShaderDeclInfo &outputs, bool samplePositions, bool codeGenByte2,
                              bool systemThread, ShaderDeclInfo &inputs) {
  if (stage != kFragmentStage) {
    inputs.bindingTableUsed =
        uint8_t(inputs.thirdListCount ? inputs.thirdListCount + 56u : inputs.samplerEnd + 16u);
  } else {
    inputs.flags1 = uint8_t((inputs.flags1 & ~0x2u) | (samplePositions ? 0x2u : 0));
    bool first = true;
    for (uint32_t slot = 0; slot < 8; ++slot) {
      const uint8_t position = outputs.slotToPosition[slot];
      if (position >= kDeclSlotCount || !(outputs.positionProperties[position] & 0x40u))
        continue;
      // Count and mask add to what the summary already holds, so both must be zero on entry.
      // Targets in slots 0 and 2 give count 2, mask 5, end 3 and first 0.
      ++inputs.renderTargetCount;
      inputs.renderTargetMask |= uint8_t(1u << slot);
      inputs.renderTargetEnd = uint8_t(slot + 1);
      if (first)
        inputs.firstRenderTarget = uint8_t(slot);
      first = false;
    }
    // The cases go by precedence. A third mask of 5 has bit 2 as its highest and gives 3 + 57 =
    // 60; the test for non-zero also guards __builtin_clz, which is undefined for 0. Without any
    // render target one is still counted, giving 49.
    uint32_t used;
    if (samplePositions)
      used = 99;
    else if (inputs.thirdMask)
      used = 32u - uint32_t(__builtin_clz(inputs.thirdMask)) + 57u;
    else if (codeGenByte2)
      used = 56;
    else
      used = 48u + (inputs.renderTargetEnd ? inputs.renderTargetEnd : 1u);
    inputs.bindingTableUsed = uint8_t(used);
  }
  inputs.bindingTableSize = systemThread ? 102 : inputs.bindingTableUsed;
}

uint64_t computeVertexInputHash(const ShaderDeclInfo &inputs) {
  // The formats, the reserved bytes, the hash itself (as 0) and the first
  // 23 property words: 34 words.
  constexpr size_t kFirst = offsetof(ShaderDeclInfo, positionFormat);
  constexpr size_t kHashed = 34 * 4;
  static_assert(offsetof(ShaderDeclInfo, positionProperties) - kFirst + 23 * 4 == kHashed, "hashed words");
  uint8_t words[kHashed];
  std::memcpy(words, reinterpret_cast<const uint8_t *>(&inputs) + kFirst, kHashed);
  // The stored hash is blanked in the copy, so hashing a summary that already carries its hash
  // gives the same result.
  std::memset(words + (offsetof(ShaderDeclInfo, inputHash) - kFirst), 0, sizeof inputs.inputHash);
  uint64_t hash = hashWords64(words, kHashed / 4);
  for (uint32_t i = 0; i < inputs.usedCount && i < kDeclSlotCount; ++i) {
    // A property byte 1 of 0x18 at position 2 adds 2; 0x08 there adds 2 << 8 = 512.
    const uint32_t byte1 = inputs.positionProperties[i] >> 8 & 0xFFu;
    if (byte1 & 0x8u)
      hash += byte1 & 0x10u ? i : uint64_t(i) << 8;
  }
  return hash;
}

uint32_t reportedSharedMemorySize(uint32_t bytes) {
  // The 64-bit sum keeps + 1023 from wrapping for sizes near 4 GiB. 3000 bytes become 3072 here
  // and 4096 in the loop.
  uint64_t size = (uint64_t(bytes) + 1023) / 1024 * 1024;
  uint64_t power = 1;
  while (power < size)
    power <<= 1;
  // Sizes above 2 GiB have no 32-bit power of two; they keep the largest.
  return power > 0x80000000u ? 0x80000000u : uint32_t(power);
}

} // namespace qa
