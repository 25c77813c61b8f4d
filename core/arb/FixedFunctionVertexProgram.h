// The assembly vertex program that stands in for fixed-function vertex
// processing: the 32-byte key that condenses the state the program depends
// on, and the builder that writes the program text for a key. The text is
// ordinary assembly ("!!ARBvp1.0" with the options ARB_position_invariant
// and ZAREL_vertex_material) and is loaded like any application program.
//
// Key layout (little-endian bytes of eight u32 words):
//   byte 0: bit 0 lighting, 1 local viewer, 2 two-sided, 3 separate
//           specular, 4 fog coordinate needed, 5 fog from the fog-coordinate
//           attribute, 6 a polygon mode other than fill, 7 normalize or
//           rescale normals;
//   byte 1: bit 0 secondary colour without lighting, 1 colour material,
//           2 colour material tracks the front, 3 the back, 4 per-vertex
//           material;
//   word 0 bits 14-21: the texture matrix of unit (bit - 14) is the
//           identity; byte 2 bit 6 point-size attenuation, bit 7 point size
//           from the vertex attribute;
//   byte 3 bits 0-2: colour-material property index;
//   byte 4 user clip planes, byte 5 enabled lights, byte 6 spot lights,
//   byte 7 positional lights;
//   word 2 coordinate generation enables and word 3 the coordinates the
//   fragment side needs (bit 4u + c, c = s, t, r, q); words 4-7 the
//   generation modes of s, t, r, q, a nibble per unit.
#pragma once

#include <cstdint>
#include <string>

namespace qa {

struct GlContext;

struct FixedFunctionVertexKey {
  uint32_t words[8];
};
static_assert(sizeof(FixedFunctionVertexKey) == 32, "eight words");

/// Byte comparison of the whole key.
bool operator==(const FixedFunctionVertexKey& a, const FixedFunctionVertexKey& b);
inline bool operator!=(const FixedFunctionVertexKey& a, const FixedFunctionVertexKey& b) { return !(a == b); }

/// h = word 0, then h = 2h XOR word for words 1..7 (u32).
uint32_t hashFixedFunctionVertexKey(const FixedFunctionVertexKey& key);

/// Byte n of the key (n < 32).
inline uint32_t vertexKeyByte(const FixedFunctionVertexKey& key, uint32_t n) {
  return (key.words[n / 4] >> (8 * (n % 4))) & 0xFF;
}

/// What the key needs from the draw rather than from the context state.
struct FixedFunctionVertexDrawFacts {
  /// The fragment side reads a fog coordinate, or the secondary colour
  /// (from the fragment program or shader, else GL_FOG and GL_COLOR_SUM).
  bool fragmentUsesFog = false;
  bool fragmentUsesSecondaryColor = false;
  bool immediateModeDraw = false;
  /// Some texture unit has a target enabled.
  bool textureEnabledAny = false;
  /// The units whose texture words the key carries.
  uint32_t activeTextureUnitMask = 0;
  /// The coordinates the fragment side needs, bit 4u + c.
  uint32_t texCoordComponentsNeeded = 0;
  bool pointSizeAttenuationActive = false;
  bool pointSizeFromAttribute = false;
};

/// The key of the current lighting, enable, fog, coordinate-generation and
/// texture-matrix state together with \p facts.
FixedFunctionVertexKey buildFixedFunctionVertexKey(const GlContext* ctx, const FixedFunctionVertexDrawFacts& facts);

/// The 25 text slots of one build: 0 declarations, 1 normal, 2 eye-space
/// position, 3 reflection vector, 4 colour, 5-12 texture units 0-7, 13 fog,
/// 14 point size, 15 material prefix, 16 and 17 front and back scene colour
/// operands, 18-23 the light-product operands of the light being written
/// (front and back specular, ambient, diffuse), 24 the finished program.
struct VertexProgramTextBuilder {
  std::string slots[25];
  bool normalDone = false;
  bool eyePositionDone = false;
  bool reflectionDone = false;
  bool perVertexMaterial = false;
};

enum VertexProgramSlot : uint32_t {
  kSlotDeclarations = 0,
  kSlotNormal = 1,
  kSlotEyePosition = 2,
  kSlotReflection = 3,
  kSlotColor = 4,
  kSlotTexCoord0 = 5,
  kSlotFog = 13,
  kSlotPointSize = 14,
  kSlotMaterial = 15,
  kSlotFrontScene = 16,
  kSlotBackScene = 17,
  kSlotFrontSpecular = 18,
  kSlotBackSpecular = 19,
  kSlotFrontAmbient = 20,
  kSlotBackAmbient = 21,
  kSlotFrontDiffuse = 22,
  kSlotBackDiffuse = 23,
  kSlotProgram = 24,
};

/// Fills \p builder for \p key and returns its slot 24, the program text.
/// Every key gives a program; the text of a unit is never cut short.
const std::string& buildFixedFunctionVertexProgram(const FixedFunctionVertexKey& key,
                                                   VertexProgramTextBuilder& builder);

} // namespace qa
