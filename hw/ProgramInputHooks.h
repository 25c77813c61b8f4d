//===- hw/ProgramInputHooks.h - Hooks whose state reaches program keys ----===//
//
// Point sprites, tessellation patch sizes and fragment-key bit 5: GL state
// that the hardware reads through the bound programs' inputs and variant
// keys rather than through a command image alone. The program side is the
// context layer's: it passes what the hooks read of the bound fragment,
// hull and domain programs as the records below.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace qa {

struct GpuContextState;
struct HardwareContext;

/// What the sprite and key hooks read of the bound fragment program.
struct FragmentProgramInputs {
  /// A fragment program is bound; the other fields are read only then.
  bool bound;
  /// Shifts that turn the coordinate-replace mask into the program's input
  /// numbering: (mask >> first) << second; a second shift of 255 means the
  /// program has no coordinate inputs.
  uint8_t coordinateShift[2];
  uint32_t inputCount;
  /// Per input: its flag byte (bits 2-5 mark special inputs) and its
  /// semantic index (low 5 bits).
  const uint8_t* inputFlags;
  const uint8_t* inputSemantics;
  uint32_t texCoordInputMask;
  /// The program flags fragment-key bit 5 follows: its first flag, and bit
  /// 4 of its info byte.
  bool firstFlag;
  uint8_t infoByte;
};

/// The hardware context's copy of the bound fragment program's input
/// table (the program's caches may go before the next bind): the inputs
/// the sprite hooks read, the first 32.
constexpr uint32_t kSpriteInputCapacity = 32;
struct FragmentSpriteInputTable {
  bool bound;
  uint8_t coordinateShift[2];
  uint32_t inputCount;
  uint8_t inputFlags[kSpriteInputCapacity];
  uint8_t inputSemantics[kSpriteInputCapacity];
  uint32_t texCoordInputMask;
};

/// Copies \p program's input table (none when null) into \p table.
void keepFragmentSpriteInputs(FragmentSpriteInputTable& table, const FragmentProgramInputs* program);
/// The hooks' view of a kept table; it points into \p table.
FragmentProgramInputs fragmentSpriteInputsOf(const FragmentSpriteInputTable& table);

struct PointSpriteGlState {
  /// GL_POINT_SPRITE.
  bool enabled;
  /// Bit i: GL_COORD_REPLACE of texture unit i (0-7).
  uint8_t coordReplaceUnits;
  /// GL_POINT_SPRITE_COORD_ORIGIN is GL_UPPER_LEFT.
  bool upperLeftOrigin;
  /// Framebuffer::isYFlipped of the draw framebuffer.
  bool yFlipped;
};

/// The coordinate-replace mask (bit 8 sprites on, bits 0-7 the units that
/// replace), the sprite inputs it gives, and the sprite origin in the
/// attribute-setup image (AttributeSetup on a change).
void updateHwPointSpriteState(GpuContextState& gpu, const PointSpriteGlState& gl, const FragmentProgramInputs& fs);

/// The fragment inputs whose coordinates the sprite replaces;
/// AttributeSetup when the mask changes.
void updateSpriteCoordinateInputs(HardwareContext& hw, bool spritesEnabled, const FragmentProgramInputs& fs);

/// updateSpriteCoordinateInputs with the input table the bound fragment
/// program's binding kept (none without a fragment program) and the
/// stored coordinate-replace mask: at the fragment bind, and when the
/// program's first compile fills the table.
void refreshSpriteCoordinateInputs(HardwareContext& hw);

/// Fragment-key bit 5: the hardware context's bit-5 flag and the program's
/// flags; FragmentProgramKey on a change. Nothing without a fragment
/// program.
void updateFragmentKeyBit5(GpuContextState& gpu, const FragmentProgramInputs& fs);

/// updateFragmentKeyBit5 with the flags the bound fragment program's
/// binding kept: when the draw framebuffer changes and before each draw.
void refreshFragmentKeyBit5(GpuContextState& gpu);

/// The patch sizes of the bound hull and domain programs; null without
/// the program.
struct HullPatchSizes {
  uint32_t inputPatchSize;
  uint32_t outputPatchSize;
  /// The driver's pass-through hull program, whose output patch is its
  /// input patch.
  bool passThrough;
};
struct DomainPatchSizes {
  uint32_t inputPatchSize;
};
struct PatchPrograms {
  HullPatchSizes* hull;
  DomainPatchSizes* domain;
};

/// glPatchParameteri(GL_PATCH_VERTICES, n) once \p n is validated, and the
/// hull and domain binds: the hull key's count and program, the domain
/// program's input, the domain key. The counts live in the key images
/// (hull: bits 4 to 9 of the first 16-bit word, the input control points
/// the hull variant is compiled for; domain: bits 1 to 6 of the first
/// byte), so that the variants follow them.
void setPatchVertices(HardwareContext& hw, const PatchPrograms& programs, uint32_t vertices);
void copyPatchSizeToDomain(const PatchPrograms& programs);
void updateDomainPatchSize(HardwareContext& hw, const PatchPrograms& programs);

/// The hull key's patch vertex count and the domain key's input patch size;
/// writing the count marks nothing (a new context's key starts with it).
uint8_t hullKeyPatchVertices(const HardwareContext& hw);
void writeHullKeyPatchVertices(HardwareContext& hw, uint8_t count);
uint8_t domainKeyInputPatchSize(const HardwareContext& hw);

} // namespace qa
