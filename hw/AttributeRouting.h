//===- hw/AttributeRouting.h - Routing stage outputs to fragment inputs ---===//
//
// The attribute-routing command tells the hardware which output slot of
// the last stage before rasterisation feeds each fragment input, and which
// constant an input gets when that stage does not write it; the
// attribute-setup command carries the attribute count and the read window
// into the last stage's outputs. Both are rebuilt whenever the stage
// commands or the pixel shader change.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;

constexpr uint32_t kRoutingEntryCount = 16;
constexpr uint32_t kRoutingOutputSlots = 64;

/// The fragment stage's inputs as the routing reads them.
struct FragmentInputDecl {
  uint32_t inputCount;
  /// Inputs the routing skips (their descriptors say so).
  uint32_t unroutedCount;
  const uint8_t* attributeIds;
  /// Per input: byte 0 bits 2 to 5 mark an input that is not routed; byte 0
  /// bit 6 and byte 1 bits 0 and 5 choose the constant of a missing input.
  const uint8_t (*descriptors)[4];
  /// The input the hardware fills itself; -1 for none.
  int32_t specialInput;
  /// Bit 2 the point-coordinate origin's first bit, bits 6 and 7.
  uint8_t flags1;
  uint8_t flags2;
};

/// The outputs of the last stage before rasterisation.
struct LastStageOutputDecl {
  uint8_t outputAttributeCount;
  int8_t outputSlotLimit;
  /// Output slot of each attribute id, -1 when not written.
  const int8_t* slotOfAttribute;
  /// Per output slot (kRoutingOutputSlots of them).
  const uint8_t (*slotDescriptors)[4];
  uint8_t flags0;
  uint8_t flags1;
  uint8_t flags2;
  uint8_t extraAttribute;
  uint8_t alternativeAttributes[2];
};

/// Attribute ids are bytes.
constexpr uint32_t kRoutingAttributeIds = 256;

/// A FragmentInputDecl with the arrays it points into, kept by the stage
/// it describes for as long as the stage lives; the view points into the
/// record, which therefore stays where it was built.
struct FragmentInputRecord {
  FragmentInputRecord() = default;
  FragmentInputRecord(const FragmentInputRecord&) = delete;
  FragmentInputRecord& operator=(const FragmentInputRecord&) = delete;

  FragmentInputDecl view{};
  uint8_t attributeIds[kRoutingOutputSlots] = {};
  uint8_t descriptors[kRoutingOutputSlots][4] = {};
};

/// A LastStageOutputDecl with the arrays it points into, kept like a
/// FragmentInputRecord.
struct LastStageOutputRecord {
  LastStageOutputRecord() = default;
  LastStageOutputRecord(const LastStageOutputRecord&) = delete;
  LastStageOutputRecord& operator=(const LastStageOutputRecord&) = delete;

  LastStageOutputDecl view{};
  int8_t slotOfAttribute[kRoutingAttributeIds] = {};
  uint8_t slotDescriptors[kRoutingOutputSlots][4] = {};
};

/// What the routing takes from the rest of the state.
struct RoutingState {
  /// Two-sided colour lighting is on.
  bool twoSidedColor;
  /// The attribute count the back end gave the fragment variant.
  uint32_t attributeCount;
  /// The fragment key's first byte and its byte 10.
  uint8_t fragmentKeyByte0;
  uint8_t fragmentKeyByte10;
  /// The last-stage key bit of the current shape, which moves the read
  /// window past the position.
  bool lastStageKeyBit;
  /// Inputs whose texture coordinate the point-sprite coordinate replaces.
  uint32_t spriteInputMask;
};

/// Fills the attribute-setup command's dword 1 and the 16 routing entries
/// (dwords 1 to 8 of \p routing, entry 2k in the low half of dword k + 1).
void computeAttributeRouting(const LastStageOutputDecl& outputs, const FragmentInputDecl& inputs,
                             const RoutingState& state, uint32_t* attributeSetup, uint32_t* routing);

/// Step 18 of the validators: rebuilds and sends the routing (when the
/// context has both stages' declarations), then the attribute-setup
/// command when it or the attribute count changed.
void emitAttributeRoutingAndSetup(GpuContextState& gpu);

} // namespace qa
