//===- hw/ProgramInputHooks.cpp - Hooks whose state reaches program keys --===//
#include "hw/ProgramInputHooks.h"

#include "hw/GpuContextState.h"
#include "hw/StageKeys.h"
#include "hw/detail/ShadowFields.h"

namespace qa {
namespace {

// Carries point-sprite, patch-size and fragment-key state into the hardware context's shadow
// words, key bytes and input masks, and sets a pipeline dirty bit only when the stored value
// differs. For sprites, the coordinate-replace mask is stored first and then mapped through the
// fragment program's inputs; the kept input table lets the refresh function repeat that mapping
// later. Patch sizes move in a fixed order: setPatchVertices fills the hull key and hull record,
// copyPatchSizeToDomain hands the hull's output size to the domain record, and
// updateDomainPatchSize writes that into the domain key.
constexpr uint32_t kSpritesOnBit = 1u << 8;
constexpr uint32_t kSpriteOriginBit = 20;
constexpr uint8_t kNoCoordinateShift = 255;
/// Flag-byte bits of inputs a sprite never replaces.
constexpr uint8_t kSpecialInputFlags = 0x3C;
constexpr uint8_t kSemanticIndexMask = 0x1F;
constexpr uint8_t kInfoByteBit5Source = 1u << 4;
/// Patch sizes are 6-bit key fields: hull key bits 4 to 9, domain key
/// bits 1 to 6.
constexpr uint32_t kPatchSizeMask = 0x3F;
constexpr uint32_t kHullPatchShift = 4;
constexpr uint32_t kDomainPatchShift = 1;

uint64_t& pipelineDirty(GpuContextState& gpu) { return gpu.hardware.dirty.pipelineDirty; }

void storeIfChanged(uint32_t& field, uint32_t value) {
  if (field != value)
    field = value;
}

} // namespace

void updateHwPointSpriteState(GpuContextState& gpu, const PointSpriteGlState& gl, const FragmentProgramInputs& fs) {
  HardwareContext& hw = gpu.hardware;
  uint32_t mask = 0;
  if (gl.enabled)
    mask = kSpritesOnBit | gl.coordReplaceUnits;
  else if (hw.spriteOverride != 0)
    mask = kSpritesOnBit;
  // An unchanged mask skips the input update, so a newly bound program needs
  // refreshSpriteCoordinateInputs. Units 0 and 2 with sprites enabled give 0x105.
  if (mask != hw.coordReplaceMask) {
    hw.coordReplaceMask = mask;
    updateSpriteCoordinateInputs(hw, gl.enabled, fs);
  }
  // With sprites off, the origin bit keeps its last value.
  if (!gl.enabled)
    return;
  // The GPU counts rows from the top: an upper-left origin is the GPU's own
  // unless the framebuffer is flipped.
  const bool origin = gl.upperLeftOrigin ? gl.yFlipped : !gl.yFlipped;
  uint32_t& word = hw.shadow->attributeSetup[1];
  const uint32_t next = shadow::withBit(word, kSpriteOriginBit, origin);
  if (next != word) {
    word = next;
    pipelineDirty(gpu) |= kPipelineDirtyAttributeSetup;
  }
}

void updateSpriteCoordinateInputs(HardwareContext& hw, bool spritesEnabled, const FragmentProgramInputs& fs) {
  uint32_t inputs = 0;
  if ((spritesEnabled || hw.spriteOverride != 0) && fs.bound && fs.coordinateShift[1] != kNoCoordinateShift) {
    // With shifts 0 and 4 and a mask of 0x105, the shifted value is 0x1050; a texCoordInputMask of
    // 0xF0 leaves 0x50, so ordinary inputs with semantic index 4 or 6 are replaced. The sprites-on
    // bit has moved to bit 12 and falls away.
    const uint32_t replaced =
        ((hw.coordReplaceMask >> fs.coordinateShift[0]) << fs.coordinateShift[1]) & fs.texCoordInputMask;
    // The bound of 32 keeps the shift into the result mask defined.
    for (uint32_t i = 0; i < fs.inputCount && i < 32; ++i) {
      if (fs.inputFlags[i] & kSpecialInputFlags)
        continue;
      if ((replaced >> (fs.inputSemantics[i] & kSemanticIndexMask)) & 1)
        inputs |= 1u << i;
    }
  }
  if (inputs != hw.spriteInputMask) {
    hw.spriteInputMask = inputs;
    hw.dirty.pipelineDirty |= kPipelineDirtyAttributeSetup;
  }
}

void refreshSpriteCoordinateInputs(HardwareContext& hw) {
  // The stored mask has the sprites-on bit while sprites are enabled (or
  // overridden), and only then.
  const bool spritesEnabled = (hw.coordReplaceMask & kSpritesOnBit) != 0;
  updateSpriteCoordinateInputs(hw, spritesEnabled, fragmentSpriteInputsOf(hw.fragmentSpriteInputs));
}

void keepFragmentSpriteInputs(FragmentSpriteInputTable& table, const FragmentProgramInputs* program) {
  // Clearing first means that a null or unbound program leaves a table with bound false and no
  // stale inputs.
  table = FragmentSpriteInputTable{};
  if (!program || !program->bound)
    return;
  table.bound = true;
  table.coordinateShift[0] = program->coordinateShift[0];
  table.coordinateShift[1] = program->coordinateShift[1];
  table.inputCount = program->inputCount < kSpriteInputCapacity ? program->inputCount : kSpriteInputCapacity;
  for (uint32_t i = 0; i < table.inputCount; ++i) {
    table.inputFlags[i] = program->inputFlags[i];
    table.inputSemantics[i] = program->inputSemantics[i];
  }
  table.texCoordInputMask = program->texCoordInputMask;
}

FragmentProgramInputs fragmentSpriteInputsOf(const FragmentSpriteInputTable& table) {
  // firstFlag and infoByte stay zero because the table does not hold them, so this view serves the
  // sprite hooks only.
  FragmentProgramInputs fs{};
  fs.bound = table.bound;
  fs.coordinateShift[0] = table.coordinateShift[0];
  fs.coordinateShift[1] = table.coordinateShift[1];
  fs.inputCount = table.inputCount;
  fs.inputFlags = table.inputFlags;
  fs.inputSemantics = table.inputSemantics;
  fs.texCoordInputMask = table.texCoordInputMask;
  return fs;
}

void updateFragmentKeyBit5(GpuContextState& gpu, const FragmentProgramInputs& fs) {
  if (!fs.bound)
    return;
  HardwareContext& hw = gpu.hardware;
  const bool bit = hw.fragmentBit5Flag != 0 && (fs.firstFlag || (fs.infoByte & kInfoByteBit5Source) != 0);
  if (bit != hw.fragmentKeyBit5) {
    hw.fragmentKeyBit5 = bit;
    pipelineDirty(gpu) |= kPipelineDirtyFragmentProgramKey;
    setFragmentKeyImageBits(gpu, FragmentKeyImage::Flags0, FragmentKeyImage::Bit5, bit ? FragmentKeyImage::Bit5 : 0);
  }
}

void refreshFragmentKeyBit5(GpuContextState& gpu) {
  const HardwareContext& hw = gpu.hardware;
  // Only the fields that updateFragmentKeyBit5 reads are filled; the input arrays stay null.
  FragmentProgramInputs fs{};
  fs.bound = hw.fragmentProgram != nullptr;
  fs.firstFlag = hw.fragmentProgramFirstFlag;
  fs.infoByte = hw.fragmentProgramKeyFlags;
  updateFragmentKeyBit5(gpu, fs);
}

uint8_t hullKeyPatchVertices(const HardwareContext& hw) {
  const uint16_t word = uint16_t(hw.stageKeys.hull[0] | hw.stageKeys.hull[1] << 8);
  return uint8_t(word >> kHullPatchShift & kPatchSizeMask);
}

void writeHullKeyPatchVertices(HardwareContext& hw, uint8_t count) {
  uint8_t* key = hw.stageKeys.hull;
  uint16_t word = uint16_t(key[0] | key[1] << 8);
  // The field spans both bytes: a count of 32 becomes 0x200, which lands in bit 1 of the second
  // byte, while 3 becomes 0x30 in the first. Bits outside the field are kept.
  word = uint16_t((word & ~(kPatchSizeMask << kHullPatchShift)) | (count & kPatchSizeMask) << kHullPatchShift);
  key[0] = uint8_t(word);
  key[1] = uint8_t(word >> 8);
}

uint8_t domainKeyInputPatchSize(const HardwareContext& hw) {
  return uint8_t(hw.stageKeys.domain[0] >> kDomainPatchShift & kPatchSizeMask);
}

void setPatchVertices(HardwareContext& hw, const PatchPrograms& programs, uint32_t vertices) {
  if (!programs.hull)
    return;
  const uint8_t count = uint8_t(vertices & kPatchSizeMask);
  if (count != hullKeyPatchVertices(hw)) {
    writeHullKeyPatchVertices(hw, count);
    hw.dirty.pipelineDirty |= kPipelineDirtyHullProgramKey;
  }
  // The records belong to program caches that other contexts of a share
  // group bind too: only a change is stored.
  storeIfChanged(programs.hull->inputPatchSize, vertices);
  if (programs.hull->passThrough)
    storeIfChanged(programs.hull->outputPatchSize, vertices);
}

void copyPatchSizeToDomain(const PatchPrograms& programs) {
  // The domain stage takes the hull's output size, not its input size. For a pass-through hull
  // that size is current only after setPatchVertices has run.
  if (programs.hull && programs.domain)
    storeIfChanged(programs.domain->inputPatchSize, programs.hull->outputPatchSize);
}

void updateDomainPatchSize(HardwareContext& hw, const PatchPrograms& programs) {
  if (!programs.domain)
    return;
  const uint8_t size = uint8_t(programs.domain->inputPatchSize & kPatchSizeMask);
  if (size != domainKeyInputPatchSize(hw)) {
    uint8_t& key = hw.stageKeys.domain[0];
    // A size of 3 is written as 0x06; bits 0 and 7 of the byte are kept.
    key = uint8_t((key & ~(kPatchSizeMask << kDomainPatchShift)) | uint32_t(size) << kDomainPatchShift);
    hw.dirty.pipelineDirty |= kPipelineDirtyDomainProgramKey;
  }
}

} // namespace qa
