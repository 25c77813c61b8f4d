// Fragment programs generated for the fixed-function texture environment:
// the 228-byte key that captures everything such a program depends on,
// the parameter slots the key assigns, and the generator that writes the
// program's instruction token stream directly (no text, no grammar), so
// that it compiles like a parsed assembly fragment program.
//
// The key stores the texture environment's own codes (TexEnvUnitState):
// mode 0 replace, 1 modulate, 2 decal, 3 blend, 4 add, 5 combine; combine
// functions 0 modulate, 1 replace, 2 add, 3 add signed, 4 interpolate,
// 5 subtract, 6 dot3 rgb, 7 dot3 rgba; sources 0 texture, 1 constant,
// 2 primary colour, 3 previous, 4 + n texture n; operands 0 source alpha,
// 1 one minus source alpha, 2 source colour, 3 one minus source colour;
// scales 0, 1, 2 for 1, 2, 4.
#pragma once

#include "core/arb/ArbProgramCompiler.h"

#include <array>
#include <cstdint>
#include <vector>

namespace qa {

struct TexEnvUnitState;

constexpr uint32_t kTexEnvKeyUnits = 8;
/// The base-format code of every format without a stage of its own, and of
/// every combine unit.
constexpr uint32_t kTexEnvOtherFormat = 28;

/// The key's record of one unit (8 bytes of bit fields; see the packers).
struct TexEnvUnitKey {
  uint8_t bytes[8];
};

/// The fields of a unit record, unpacked.
struct TexEnvUnitFields {
  uint32_t mode = 0;
  uint32_t sourceRgb[3] = {};
  uint32_t sourceAlpha[3] = {};
  uint32_t operandRgb[3] = {};
  uint32_t operandAlpha[3] = {};
  uint32_t combineRgb = 0;
  uint32_t combineAlpha = 0;
  uint32_t rgbScale = 0;
  uint32_t alphaScale = 0;
  uint32_t baseFormat = 0;
  bool projective = false;
  bool shadow = false;
  uint32_t target = 0;
};

TexEnvUnitKey packTexEnvUnitKey(const TexEnvUnitFields& fields);
TexEnvUnitFields unpackTexEnvUnitKey(const TexEnvUnitKey& key);

/// A parameter slot given to a unit's colour or inverted colour.
struct TexEnvSlotRecord {
  uint8_t assigned;
  uint8_t reserved[3];
  uint32_t slot;
};

/// Zero-filled before it is built and compared as raw bytes.
struct TexEnvProgramKey {
  /// Units with fixed-function texturing in effect (E) and units sampled (V).
  uint8_t enabledUnits;
  uint8_t validatedUnits;
  /// Bits 0-3 active colour draw buffers, 4-5 the fragment override, 6-7
  /// the low bits of the regeneration word.
  uint8_t drawBuffersAndOverride;
  /// Bit 0 texturing in effect, 1 separate specular, 2 colour clamping.
  uint8_t flags;
  uint32_t constantColorMask;
  uint32_t invertedConstantMask;
  uint32_t reserved;
  uint32_t parameterSlotCount;
  TexEnvSlotRecord colorSlots[kTexEnvKeyUnits];
  TexEnvSlotRecord invertedColorSlots[kTexEnvKeyUnits];
  /// The scale constant {1, 2, 4, 1} and the signed-add constant {0, 0.5,
  /// 0.25, 0.125}.
  uint32_t scaleAssigned;
  uint32_t scaleSlot;
  uint32_t signedAddAssigned;
  uint32_t signedAddSlot;
  TexEnvUnitKey units[kTexEnvKeyUnits];
};
static_assert(sizeof(TexEnvProgramKey) == 228, "57 words");

bool operator==(const TexEnvProgramKey& a, const TexEnvProgramKey& b);
inline bool operator!=(const TexEnvProgramKey& a, const TexEnvProgramKey& b) { return !(a == b); }

/// h = word 0, then h = 2h XOR word for the other 56 words (u32).
uint32_t hashTexEnvProgramKey(const TexEnvProgramKey& key);

/// The base-format code of a base internal format (GL enum).
uint32_t texEnvBaseFormatCode(uint32_t baseInternalFormat);

/// What the key reads of one unit, resolved by the draw.
struct TexEnvKeyUnit {
  const TexEnvUnitState* environment = nullptr;
  /// The unit has an effective target and a resolved texture.
  bool resolved = false;
  /// The base internal format of the texture's base image (its palette's
  /// for colour-index images).
  uint32_t baseInternalFormat = 0;
  bool projective = false;
  bool shadow = false;
  uint32_t target = 0;
};

/// What the key reads of the draw.
struct TexEnvKeyInputs {
  uint32_t enabledUnits = 0;
  uint32_t validatedUnits = 0;
  bool textureEnabledAny = false;
  bool separateSpecular = false;
  bool colorClamp = false;
  uint32_t drawBufferCount = 1;
  uint32_t fragmentOverride = 0;
  uint32_t regenerationWord = 0;
  /// The fixed-function texture units, at most 8.
  uint32_t unitCount = 0;
  TexEnvKeyUnit units[kTexEnvKeyUnits];
};

/// Fills \p key from \p inputs, slots included.
void buildTexEnvProgramKey(const TexEnvKeyInputs& inputs, TexEnvProgramKey& key);

/// Gives the colour and inverted colour of each unit below \p unitCount a
/// slot where the masks ask for one, then the scale and signed-add
/// constants in the order the combine units first need them.
void assignTexEnvParameterSlots(TexEnvProgramKey& key, uint32_t unitCount);

/// The values of the key's parameter slots: the environment colours and
/// their inverses from \p environments, then the constants.
std::vector<std::array<float, 4>> texEnvParameterValues(const TexEnvProgramKey& key, uint32_t unitCount,
                                                         const TexEnvUnitState* environments);

/// A generated program: its token stream and what it records of the units.
struct GeneratedTexEnvProgram {
  std::vector<uint32_t> tokens;
  ArbCompileTextureUnit textureUnits[kArbTextureUnitCount] = {};
  uint32_t secondSlotCount = 0;
  uint32_t aluInstructions = 0;
  uint32_t textureInstructions = 0;
};

/// Writes the program of \p key: the pixel-rectangle prefix of the
/// override, the samples of the validated units, the stage of each
/// enabled unit, separate specular and a move of the colour to each of
/// \p drawBufferCount outputs (at least one).
void generateTexEnvProgram(GeneratedTexEnvProgram& program, const TexEnvProgramKey& key, bool separateSpecular,
                           uint32_t drawBufferCount);

} // namespace qa
