//===- core/glsl/RoutingDecls.cpp - A stage's declarations for the routing ===//
#include "core/glsl/RoutingDecls.h"

#include "core/shader_ir/ShaderDeclInfo.h"
#include "core/shader_ir/ShaderIrModule.h"

#include <cstring>

namespace qa {
namespace {

// Turns the ShaderDeclInfo of one stage into the records the hardware half reads. Each builder
// first resets the record's arrays, then copies slots and property words into them by position,
// and last fills the view, which refers to those same arrays. A view is therefore usable only
// while its record lives, and copying a record leaves the copy's view on the original's arrays.
static_assert(kDeclSlotCount <= kRoutingOutputSlots, "every position has a descriptor");
static_assert(kDeclSlotCount <= kRoutingAttributeIds, "every slot is an attribute id");

/// Descriptor byte 0 bits 2 to 5: an input the hardware fills itself.
constexpr uint8_t kNotRoutedBits = 0x3C;
/// Property byte 1 bit 0, the per-position mark of flag byte 2 bit 0.
constexpr uint32_t kSecondAlternativeProperty = 1u << 8;
/// Property byte 2 of an input that reads a texture-coordinate set.
constexpr uint32_t kTexCoordSetShift = 16;
constexpr uint8_t kNoCoordinateShift = 255;

/// One past the highest position that holds a slot; 0 when none does.
uint32_t positionEnd(const ShaderDeclInfo& info) {
  // Positions may have gaps, so the scan runs to the end instead of stopping at the first empty
  // one: with only positions 0 and 3 in use the result is 4.
  uint32_t end = 0;
  for (uint32_t p = 0; p < kDeclSlotCount; ++p)
    if (info.positionToSlot[p] != kNoSlot)
      end = p + 1;
  return end;
}

// Byte 0 takes the lowest bits whatever the host's byte order: property 0x00020104 becomes 04 01
// 02 00, so property bit 8 is bit 0 of byte 1.
void putDescriptor(uint32_t property, uint8_t (&descriptor)[4]) {
  for (uint32_t b = 0; b < 4; ++b)
    descriptor[b] = uint8_t(property >> (8 * b));
}

// The lowest marked position wins, and the result is the slot held there, not the position.
uint8_t secondAlternative(const ShaderDeclInfo& outputs) {
  for (uint32_t p = 0; p < kDeclSlotCount; ++p)
    if (outputs.positionToSlot[p] != kNoSlot && (outputs.positionProperties[p] & kSecondAlternativeProperty))
      return outputs.positionToSlot[p];
  return kNoSlot;
}

} // namespace

void buildFragmentInputRecord(const ShaderDeclInfo& inputs, FragmentInputRecord& record) {
  std::memset(record.attributeIds, kNoSlot, sizeof record.attributeIds);
  std::memset(record.descriptors, 0, sizeof record.descriptors);
  const uint32_t count = positionEnd(inputs);
  uint32_t unrouted = 0;
  // Gaps below the count are copied too: their id is kNoSlot, and their property word still takes
  // part in the unrouted count.
  for (uint32_t i = 0; i < count; ++i) {
    record.attributeIds[i] = inputs.positionToSlot[i];
    putDescriptor(inputs.positionProperties[i], record.descriptors[i]);
    if (record.descriptors[i][0] & kNotRoutedBits)
      ++unrouted;
  }
  record.view = FragmentInputDecl{count, unrouted, record.attributeIds, record.descriptors, -1, inputs.flags1,
                                  inputs.flags2};
}

void buildSpriteInputRecord(const ShaderDeclInfo& inputs, SpriteInputRecord& record) {
  std::memset(record.flags, 0, sizeof record.flags);
  std::memset(record.semantics, 0, sizeof record.semantics);
  const uint32_t count = positionEnd(inputs);
  uint32_t sets = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t property = inputs.positionProperties[i];
    record.flags[i] = uint8_t(property);
    const uint8_t texCoord = uint8_t(property >> kTexCoordSetShift);
    if (!(texCoord & kTexCoordSetAttribute))
      continue;
    // Inputs that read no set keep semantic 0, the same value as set 0. Sets 0 and 2 in use give
    // the mask 0b101; two inputs reading one set share its bit.
    record.semantics[i] = uint8_t(texCoord & kTexCoordSetMask);
    sets |= 1u << record.semantics[i];
  }
  record.view = FragmentProgramInputs{};
  record.view.bound = true;
  record.view.coordinateShift[0] = 0;
  record.view.coordinateShift[1] = sets ? 0 : kNoCoordinateShift;
  record.view.inputCount = count;
  record.view.inputFlags = record.flags;
  record.view.inputSemantics = record.semantics;
  record.view.texCoordInputMask = sets;
}

void buildLastStageOutputRecord(const ShaderDeclInfo& outputs, LastStageOutputRecord& record) {
  std::memset(record.slotOfAttribute, -1, sizeof record.slotOfAttribute);
  std::memset(record.slotDescriptors, 0, sizeof record.slotDescriptors);
  // A slotToPosition value of kDeclSlotCount or more is no position, so that slot keeps the -1
  // from the fill.
  for (uint32_t slot = 0; slot < kDeclSlotCount; ++slot)
    if (outputs.slotToPosition[slot] < kDeclSlotCount)
      record.slotOfAttribute[slot] = int8_t(outputs.slotToPosition[slot]);
  // Unlike in the fragment record, a gap keeps an all-zero descriptor here.
  for (uint32_t p = 0; p < kDeclSlotCount; ++p)
    if (outputs.positionToSlot[p] != kNoSlot)
      putDescriptor(outputs.positionProperties[p], record.slotDescriptors[p]);
  record.view = LastStageOutputDecl{outputs.usedCount,
                                    int8_t(positionEnd(outputs)),
                                    record.slotOfAttribute,
                                    record.slotDescriptors,
                                    outputs.flags0,
                                    outputs.flags1,
                                    outputs.flags2,
                                    outputs.usage15Slot,
                                    {kNoSlot, secondAlternative(outputs)}};
}

} // namespace qa
