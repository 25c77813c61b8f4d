// A stage's declarations as the attribute routing reads them: a fragment
// input is a position, named by the slot that landed there, described by
// that position's property word (byte 0 first); positions holding a value
// the hardware fills itself are counted as not routed. An output side maps
// each slot to its position (-1 where none landed) and describes each
// position by its property word.
#include "core/glsl/RoutingDecls.h"

#include "core/shader_ir/ShaderDeclInfo.h"

#include <gtest/gtest.h>

namespace qa {
namespace {

/// Puts slot \p slot at position \p position with property word \p property.
void place(ShaderDeclInfo& d, uint8_t slot, uint8_t position, uint32_t property) {
  d.slotToPosition[slot] = position;
  d.positionToSlot[position] = slot;
  d.positionProperties[position] = property;
  ++d.usedCount;
}

TEST(RoutingDecls, FragmentInputsArePositionsNamedByTheirSlots) {
  ShaderDeclInfo d;
  d.reset();
  place(d, 5, 0, 0);
  place(d, 3, 1, 0x04);      // byte 0 bit 2: not routed
  place(d, 7, 2, 0x2040);    // byte 0 bit 6, byte 1 bit 5
  place(d, 9, 4, 0x0100);    // position 3 left empty
  d.flags1 = 0xC4;
  d.flags2 = 0x01;
  FragmentInputRecord r;
  buildFragmentInputRecord(d, r);
  const FragmentInputDecl& v = r.view;
  EXPECT_EQ(v.inputCount, 5u) << "up to the highest position in use";
  EXPECT_EQ(v.unroutedCount, 1u);
  EXPECT_EQ(v.specialInput, -1);
  EXPECT_EQ(v.flags1, 0xC4);
  EXPECT_EQ(v.flags2, 0x01);
  const uint8_t ids[] = {5, 3, 7, kNoSlot, 9};
  const uint8_t descriptors[][2] = {{0, 0}, {0x04, 0}, {0x40, 0x20}, {0, 0}, {0, 0x01}};
  for (uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v.attributeIds[i], ids[i]);
    EXPECT_EQ(v.descriptors[i][0], descriptors[i][0]);
    EXPECT_EQ(v.descriptors[i][1], descriptors[i][1]);
  }
}

// The point-sprite input table: per input its flag byte (property byte 0)
// and the texture-coordinate set it reads (the marked property byte 2);
// the sets read form the coordinate mask, which needs no shift. Without a
// coordinate input the table has no coordinate inputs (second shift 255).
TEST(RoutingDecls, SpriteInputTableNamesTheCoordinateSetOfEachInput) {
  ShaderDeclInfo d;
  d.reset();
  place(d, 5, 0, 0x0400);               // a coordinate input without a set
  place(d, 3, 1, 0x85u << 16 | 0x0400); // set 5
  place(d, 7, 2, 0x04);                 // byte 0 bit 2: special
  place(d, 9, 3, 0x81u << 16 | 0x0400); // set 1
  SpriteInputRecord r;
  buildSpriteInputRecord(d, r);
  const FragmentProgramInputs& v = r.view;
  EXPECT_TRUE(v.bound);
  EXPECT_EQ(v.inputCount, 4u);
  EXPECT_EQ(v.coordinateShift[0], 0u);
  EXPECT_EQ(v.coordinateShift[1], 0u);
  EXPECT_EQ(v.texCoordInputMask, 1u << 5 | 1u << 1);
  const uint8_t flags[] = {0, 0, 0x04, 0};
  const uint8_t semantics[] = {0, 5, 0, 1};
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v.inputFlags[i], flags[i]);
    EXPECT_EQ(v.inputSemantics[i], semantics[i]);
  }

  ShaderDeclInfo plain;
  plain.reset();
  place(plain, 0, 0, 0);
  SpriteInputRecord none;
  buildSpriteInputRecord(plain, none);
  EXPECT_EQ(none.view.coordinateShift[1], 255u);
  EXPECT_EQ(none.view.texCoordInputMask, 0u);
}

TEST(RoutingDecls, OutputsMapEachSlotToItsPosition) {
  ShaderDeclInfo d;
  d.reset();
  place(d, 4, 0, 0x0040);   // byte 0 bit 6
  place(d, 6, 1, 0x0080);   // byte 0 bit 7
  place(d, 2, 2, 0x0100);   // byte 1 bit 0: the second alternative
  d.flags0 = 0x08;
  d.flags1 = 0x40;
  d.flags2 = 0x01;
  d.usage15Slot = 6;
  LastStageOutputRecord r;
  buildLastStageOutputRecord(d, r);
  const LastStageOutputDecl& v = r.view;
  EXPECT_EQ(v.outputAttributeCount, 3u);
  EXPECT_EQ(v.outputSlotLimit, 3);
  for (uint32_t slot = 0; slot < kRoutingAttributeIds; ++slot) {
    const int8_t expected = slot == 4 ? 0 : slot == 6 ? 1 : slot == 2 ? 2 : -1;
    EXPECT_EQ(v.slotOfAttribute[slot], expected) << "slot " << slot;
  }
  EXPECT_EQ(v.slotDescriptors[0][0], 0x40);
  EXPECT_EQ(v.slotDescriptors[1][0], 0x80);
  EXPECT_EQ(v.slotDescriptors[2][1], 0x01);
  EXPECT_EQ(v.slotDescriptors[3][0], 0);
  EXPECT_EQ(v.flags0, 0x08);
  EXPECT_EQ(v.flags1, 0x40);
  EXPECT_EQ(v.flags2, 0x01);
  EXPECT_EQ(v.extraAttribute, 6);
  EXPECT_EQ(v.alternativeAttributes[0], kNoSlot);
  EXPECT_EQ(v.alternativeAttributes[1], 2);
}

} // namespace
} // namespace qa
