// Texture-environment fragment programs: the key's masks and parameter
// slots, the generated token streams read back as assembly (expected
// listings written from GL's texture-environment rules and the program
// layout), their compile through the translation, and a few programs run
// on the CPU against a model of GL's environment equations.
#include "core/arb/TexEnvProgram.h"

#include "core/resources/TextureEnvironment.h"
#include "tests/core/arb/ArbCompileFixture.h"

#include <gtest/gtest.h>

#include <GL/glcorearb.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qa {
namespace test {
namespace {

// Indexed directly by the opcode field in disassembleTexEnv, so the order of the .def list has to
// agree with the numbering of the opcode constants.
constexpr const char* kTexEnvOpcodeNames[] = {
#define ARB_OPCODE(Name) #Name,
#include "core/arb/ArbOpcodes.def"
};

// Bits 0-9 of an operand word are the register index and bits 10-12 the register file. For example
// 0x809 has file 2 and index 9 and prints as R9, while 0x1009 has file 4 and prints as
// fragment.color.primary.
std::string texEnvRegister(uint32_t word, bool destination) {
  const uint32_t index = word & 0x3FF;
  switch (word >> 10 & 7) {
  case 1:
    return "result.color[" + std::to_string(index) + "]";
  case 2:
    return "R" + std::to_string(index);
  case 3:
    return "P" + std::to_string(index);
  case 4:
    // In the input file, indices 0-7 are the texture coordinates and 9 and 10 the two colours.
    // Other indices print as a bare number, which is how the bitmap case below comes to expect
    // in13.
    if (index < 8)
      return "fragment.texcoord[" + std::to_string(index) + "]";
    if (index == 9)
      return "fragment.color.primary";
    if (index == 10)
      return "fragment.color.secondary";
    return "in" + std::to_string(index);
  default:
    return destination ? "?" : "?";
  }
}

// The write mask sits in bits 16-19 with x lowest: 0x7 prints .xyz and 0x8 prints .w. A full mask
// prints no suffix, so the expected listings must leave it off too.
std::string texEnvDestination(uint32_t word) {
  std::string text = texEnvRegister(word, true);
  const uint32_t mask = word >> 16 & 0xF;
  if (mask != 0xF) {
    text += ".";
    for (uint32_t c = 0; c < 4; ++c)
      if (mask >> c & 1)
        text += "xyzw"[c];
  }
  return text;
}

// A source has its negate flag in bit 28 and four 3-bit selectors from bit 16 upwards, x first.
// The identity swizzle is 0, 1, 2, 3 and is dropped from the text; four selectors of 3 print as
// .wwww.
std::string texEnvSource(uint32_t word) {
  std::string text = (word >> 28 & 1 ? "-" : "") + texEnvRegister(word, false);
  std::string swizzle;
  bool identity = true;
  for (uint32_t c = 0; c < 4; ++c) {
    const uint32_t s = word >> (16 + 3 * c) & 7;
    swizzle += "xyzw"[s & 3];
    // The comparison takes all three selector bits although the letter uses only the low two. A
    // selector of 4 in x, with the rest in place, would therefore print an explicit .xyzw rather
    // than pass for the identity.
    identity = identity && s == c;
  }
  return identity ? text : text + "." + swizzle;
}

/// The instructions of a stream in assembly notation, and their numbers.
struct TexEnvListing {
  // The two vectors run in parallel: numbers[i] is the number carried by the instruction printed
  // in lines[i].
  std::vector<std::string> lines;
  std::vector<uint32_t> numbers;
};

// Walks the stream one instruction at a time. The leading word holds the opcode in bits 8-15, the
// source count in bits 16-19 and the instruction number from bit 20 up; the operand words follow
// it. The stream must not be empty, because both marker checks read an element, and they are
// EXPECTs because an ASSERT cannot be used in a function that returns a value.
TexEnvListing disassembleTexEnv(const std::vector<uint32_t>& tokens) {
  TexEnvListing listing;
  EXPECT_EQ(tokens.front(), 0xFFFF0000u);
  EXPECT_EQ(tokens.back(), 0x0000FFFFu);
  // Starts behind the opening marker and stops before the closing one. The body advances the
  // position by however many words each instruction takes, so a misread length would throw off
  // everything after it.
  for (size_t at = 1; at + 1 < tokens.size();) {
    const uint32_t word = tokens[at++];
    const uint32_t opcode = word >> 8 & 0xFF;
    const uint32_t sources = word >> 16 & 0xF;
    listing.numbers.push_back(word >> 20);
    std::string line = kTexEnvOpcodeNames[opcode];
    // KIL writes no register, so its source comes straight after the instruction word; reading a
    // destination here would shift the rest of the stream by one.
    if (opcode == kArbOpKIL) {
      listing.lines.push_back(line + " " + texEnvSource(tokens[at++]));
      continue;
    }
    line += " " + texEnvDestination(tokens[at++]);
    for (uint32_t s = 0; s < sources; ++s)
      line += ", " + texEnvSource(tokens[at++]);
    // Texture instructions carry two more words that the source count does not include: the unit,
    // then the target. They print as "texture[3], 2" for a rectangle texture on unit 3.
    if (opcode == kArbOpTEX || opcode == kArbOpTXP) {
      line += ", texture[" + std::to_string(tokens[at]) + "], " + std::to_string(tokens[at + 1]);
      at += 2;
    }
    listing.lines.push_back(line);
  }
  return listing;
}

/// GL_TEXTURE_ENV_MODE codes and combine codes of the environment.
constexpr int32_t kEnvReplace = 0, kEnvModulate = 1, kEnvBlend = 3, kEnvAddMode = 4, kEnvCombine = 5;
constexpr int32_t kFnModulate = 0, kFnReplace = 1, kFnAdd = 2, kFnAddSigned = 3, kFnInterpolate = 4,
                  kFnDot3Rgb = 6;
constexpr int32_t kSrcTexture = 0, kSrcConstant = 1, kSrcPrimary = 2, kSrcPrevious = 3;
// The alpha operands come first: operandRgb may take all four codes, while the tests give
// operandAlpha only 0 and 1.
constexpr int32_t kOpSrcAlpha = 0, kOpOneMinusSrcAlpha = 1, kOpSrcColor = 2, kOpOneMinusSrcColor = 3;

/// GL's initial environment: modulate; combine modulate of texture and
/// previous, with the constant third; colour operands, alpha operands.
TexEnvUnitState defaultTexEnv() {
  // Value-initialisation leaves both scales at 0. They are exponents, so 0 means a factor of 1, 1
  // means 2 and 2 means 4.
  TexEnvUnitState env{};
  env.envMode = kEnvModulate;
  env.combineRgb = env.combineAlpha = kFnModulate;
  const int32_t sources[3] = {kSrcTexture, kSrcPrevious, kSrcConstant};
  for (int j = 0; j < 3; ++j) {
    env.sourceRgb[j] = env.sourceAlpha[j] = sources[j];
    // The third colour operand is the weight of the interpolate function, and GL's initial state
    // takes that weight from alpha.
    env.operandRgb[j] = j == 2 ? kOpSrcAlpha : kOpSrcColor;
    env.operandAlpha[j] = kOpSrcAlpha;
  }
  return env;
}

/// A draw with fixed-function texturing on the given units.
struct TexEnvDraw {
  TexEnvKeyInputs inputs;
  TexEnvUnitState env[8];
  TexEnvDraw() {
    inputs.unitCount = 8;
    inputs.textureEnabledAny = true;
    for (uint32_t u = 0; u < 8; ++u) {
      env[u] = defaultTexEnv();
      // The inputs point into this object's own env array. Tests can therefore change env after
      // construction and see it in the next key, but a copied TexEnvDraw would still point at the
      // environments of the one it was copied from; that is why the setUp functions take a
      // reference.
      inputs.units[u].environment = &env[u];
    }
  }
  // Enables a unit and describes its texture. Calling it again for the same unit replaces format
  // and target, but bits are only ever set: sampled = false does not clear a validated bit from an
  // earlier call. An enabled unit that is not sampled still combines, but gets no texture fetch.
  TexEnvDraw& unit(uint32_t u, uint32_t format, uint32_t target = kArbTarget2D, bool sampled = true) {
    inputs.enabledUnits |= 1u << u;
    if (sampled)
      inputs.validatedUnits |= 1u << u;
    inputs.units[u].resolved = true;
    inputs.units[u].baseInternalFormat = format;
    inputs.units[u].target = target;
    return *this;
  }
  // Built afresh on each call, so it reflects whatever was changed in inputs or env since the last
  // one.
  TexEnvProgramKey key() const {
    TexEnvProgramKey k;
    buildTexEnvProgramKey(inputs, k);
    return k;
  }
  GeneratedTexEnvProgram generate() const {
    GeneratedTexEnvProgram program;
    // Separate specular and the buffer count are passed beside the key, taken from the same inputs
    // the key was just built from, so the two cannot disagree here.
    generateTexEnvProgram(program, key(), inputs.separateSpecular, inputs.drawBufferCount);
    return program;
  }
  std::vector<std::string> listing() const { return disassembleTexEnv(generate().tokens).lines; }
};

using Lines = std::vector<std::string>;

TEST(TexEnvProgramKeyTest, ConstantMasksAndSlots) {
  {
    // Blend uses the environment colour only for the colour components. An alpha texture leaves
    // those alone, so no slot is needed; switching the same unit to RGB makes the colour necessary
    // and gives it slot 0.
    TexEnvDraw draw;
    draw.env[0].envMode = kEnvBlend;
    draw.unit(0, GL_ALPHA);
    const TexEnvProgramKey alpha = draw.key();
    EXPECT_EQ(alpha.constantColorMask, 0u);
    EXPECT_EQ(alpha.parameterSlotCount, 0u);
    draw.unit(0, GL_RGB);
    const TexEnvProgramKey rgb = draw.key();
    EXPECT_EQ(rgb.constantColorMask, 1u);
    EXPECT_EQ(rgb.colorSlots[0].assigned, 1u);
    EXPECT_EQ(rgb.colorSlots[0].slot, 0u);
    EXPECT_EQ(rgb.parameterSlotCount, 1u);
  }
  {
    // ONE_MINUS_SRC_COLOR on the texture needs 1.0 from the scale constant
    // even with both scales at 1.
    TexEnvDraw draw;
    draw.env[1].envMode = kEnvCombine;
    draw.env[1].operandRgb[0] = kOpOneMinusSrcColor;
    draw.unit(1, GL_RGBA);
    const TexEnvProgramKey key = draw.key();
    EXPECT_EQ(key.scaleAssigned, 1u);
    EXPECT_EQ(key.scaleSlot, 0u);
    EXPECT_EQ(key.signedAddAssigned, 0u);
    EXPECT_EQ(key.constantColorMask | key.invertedConstantMask, 0u);
    EXPECT_EQ(key.parameterSlotCount, 1u);
  }
  {
    // Colours first in unit order, then the constants in the order needed.
    TexEnvDraw draw;
    draw.env[0].envMode = kEnvCombine;
    draw.env[0].combineRgb = kFnAddSigned;
    // Unit 0 reads its constant directly for RGB and inverted for alpha, so bit 0 is set in both
    // masks and it takes two slots. Unit 3's blend adds bit 3, making 0x9, and unit 2 contributes
    // only the scale constant.
    draw.env[0].sourceRgb[1] = kSrcConstant;
    draw.env[0].operandAlpha[1] = kOpOneMinusSrcAlpha;
    draw.env[0].sourceAlpha[1] = kSrcConstant;
    draw.env[2].envMode = kEnvCombine;
    draw.env[2].rgbScale = 1;
    draw.env[3].envMode = kEnvBlend;
    draw.unit(0, GL_RGBA).unit(2, GL_RGBA).unit(3, 0x1909 /* luminance */);
    const TexEnvProgramKey key = draw.key();
    EXPECT_EQ(key.constantColorMask, 0x9u);
    EXPECT_EQ(key.invertedConstantMask, 0x1u);
    EXPECT_EQ(key.colorSlots[0].slot, 0u);
    EXPECT_EQ(key.invertedColorSlots[0].slot, 1u);
    EXPECT_EQ(key.colorSlots[3].slot, 2u);
    EXPECT_EQ(key.signedAddSlot, 3u);
    EXPECT_EQ(key.scaleSlot, 4u);
    EXPECT_EQ(key.parameterSlotCount, 5u);
    // The key fixes which slot holds what, while the values come from the environments passed in.
    // After red becomes 0.25, slot 0 reads 0.25 and the inverse in slot 1 reads 1 - 0.25 = 0.75.
    const std::vector<std::array<float, 4>> values = texEnvParameterValues(key, 8, draw.env);
    draw.env[0].envColor[0] = 0.25f;
    const std::vector<std::array<float, 4>> later = texEnvParameterValues(key, 8, draw.env);
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(later[0][0], 0.25f);
    EXPECT_EQ(later[1][0], 0.75f);
    EXPECT_EQ(values[3], (std::array<float, 4>{0.0f, 0.5f, 0.25f, 0.125f}));
    // Holding 1, 2, 4 and 1 in one vector lets a scale be picked by swizzle alone; the listings
    // below also take the 1.0 for inverted operands from its w.
    EXPECT_EQ(values[4], (std::array<float, 4>{1.0f, 2.0f, 4.0f, 1.0f}));
    // A new colour is a new parameter value, not a new key.
    EXPECT_EQ(draw.key(), key);
  }
}

TEST(TexEnvProgramKeyTest, FieldsThatSeparateKeys) {
  TexEnvDraw draw;
  draw.unit(0, GL_RGBA);
  const TexEnvProgramKey base = draw.key();
  EXPECT_EQ(base.enabledUnits, 1u);
  EXPECT_EQ(base.validatedUnits, 1u);
  EXPECT_EQ(base.flags, 1u);
  const TexEnvUnitFields unit = unpackTexEnvUnitKey(base.units[0]);
  EXPECT_EQ(unit.mode, uint32_t(kEnvModulate));
  // The key stores a small code for the base format, 7 for GL_RGBA, and not the GL enum itself.
  EXPECT_EQ(unit.baseFormat, 7u);
  EXPECT_EQ(unit.target, kArbTarget2D);
  // A non-combine unit carries no combine fields.
  EXPECT_EQ(unit.sourceRgb[1], 0u);
  draw.inputs.drawBufferCount = 2;
  const TexEnvProgramKey twoBuffers = draw.key();
  EXPECT_NE(twoBuffers, base);
  // The hash: h = word 0, then 2h ^ word for the 56 others, so word i
  // arrives shifted left by 56 - i (word 0, with the buffer count, is
  // shifted out: keys that differ only there share a bucket and are told
  // apart by the byte comparison).
  for (uint32_t i = 0; i < 57; i += 8) {
    TexEnvProgramKey key{};
    // The copy below takes sizeof key bytes from this array, so the key must not be larger than 57
    // words. If it grows, the array, the loop bound and the 56 in the shift have to change
    // together.
    uint32_t words[57] = {};
    words[i] = 0x80000001u;
    std::memcpy(&key, words, sizeof key);
    // One word is set at a time, so the expected hash is that word shifted and cut to 32 bits.
    // Word 56 arrives unshifted as 0x80000001, word 48 is shifted by 8 and leaves 0x100, and word
    // 24 is shifted by 32 and leaves 0.
    const uint32_t shift = 56 - i;
    EXPECT_EQ(hashTexEnvProgramKey(key), shift >= 32 ? 0u : uint32_t(uint64_t(0x80000001u) << shift)) << i;
  }
  // Every packed field comes back.
  TexEnvUnitFields all;
  all.mode = 5;
  all.sourceRgb[0] = 11, all.sourceRgb[1] = 3, all.sourceRgb[2] = 1;
  all.sourceAlpha[0] = 2, all.sourceAlpha[1] = 9, all.sourceAlpha[2] = 4;
  all.operandRgb[0] = 3, all.operandRgb[1] = 1, all.operandRgb[2] = 2;
  all.operandAlpha[0] = 1, all.operandAlpha[1] = 0, all.operandAlpha[2] = 1;
  all.combineRgb = 7, all.combineAlpha = 5, all.rgbScale = 2, all.alphaScale = 1;
  all.baseFormat = 28, all.projective = true, all.shadow = true, all.target = 4;
  const TexEnvUnitKey packed = packTexEnvUnitKey(all);
  // Mode in byte 4 bits 0-3, the target in byte 7 bits 5-7.
  EXPECT_EQ(packed.bytes[4] & 0xF, 5u);
  EXPECT_EQ(packed.bytes[7] >> 5, 4u);
  EXPECT_EQ(packed.bytes[7] >> 3 & 3, 3u);
  const TexEnvUnitFields back = unpackTexEnvUnitKey(packed);
  EXPECT_EQ(std::memcmp(&back, &all, sizeof all), 0);
}

// In the expected listings R0 to R7 hold the texel of the unit with that number, R9 the running
// colour, and R10, R11, R13 and R14 intermediate results. A unit's "previous" colour is
// fragment.color.primary for the first unit and R9 after that. Lines are compared in order, so
// reordering instructions fails a case even when the result is the same.
TEST(TexEnvProgramGeneratorTest, Listings) {
  struct Case {
    const char* name;
    std::function<void(TexEnvDraw&)> setUp;
    Lines expected;
  } cases[] = {
      {"no texturing", [](TexEnvDraw& d) { d.inputs.textureEnabledAny = false; },
       {"MOV R9, fragment.color.primary", "MOV result.color[0], R9"}},
      {"three draw buffers", [](TexEnvDraw& d) { d.inputs.drawBufferCount = 3; },
       {"MOV R9, fragment.color.primary", "MOV result.color[0], R9", "MOV result.color[1], R9",
        "MOV result.color[2], R9"}},
      {"separate specular without texturing", [](TexEnvDraw& d) { d.inputs.separateSpecular = true; },
       {"ADD R9.xyz, fragment.color.primary, fragment.color.secondary", "MOV R9.w, fragment.color.primary",
        "MOV result.color[0], R9"}},
      {"replace on RGB keeps the alpha",
       [](TexEnvDraw& d) {
         // An RGB texture has no alpha to replace with, so w is carried over from the previous
         // colour in a separate move.
         d.env[0].envMode = kEnvReplace;
         d.unit(0, GL_RGB);
       },
       {"TEX R0, fragment.texcoord[0], texture[0], 1", "MOV R9.w, fragment.color.primary", "MOV R9.xyz, R0",
        "MOV result.color[0], R9"}},
      {"modulate then add with alpha, clamped add, separate specular",
       [](TexEnvDraw& d) {
         // All fetches come before any combining, even with unit 1 left out. Add sums the colours
         // but multiplies the alphas, and only the sum saturates: a product of two values in 0 to
         // 1 stays in that range. The specular sum comes last and leaves w alone.
         d.env[2].envMode = kEnvAddMode;
         d.unit(0, GL_RGBA).unit(2, 0x190A /* luminance alpha */);
         d.inputs.colorClamp = true;
         d.inputs.separateSpecular = true;
       },
       {"TEX R0, fragment.texcoord[0], texture[0], 1", "TEX R2, fragment.texcoord[2], texture[2], 1",
        "MUL R9, fragment.color.primary, R0", "ADD_SAT R9.xyz, R9, R2", "MUL R9.w, R9, R2",
        "ADD R9.xyz, R9, fragment.color.secondary", "MOV R9.w, R9", "MOV result.color[0], R9"}},
      {"blend on RGB reads the environment colour",
       [](TexEnvDraw& d) {
         // GL's p * (1 - t) + c * t is computed as (c - p) * t + p, which takes one ADD and one
         // MAD. With p = 0.3, c = 0.2 and t = 0.5 both forms give 0.25.
         d.env[0].envMode = kEnvBlend;
         d.unit(0, GL_RGB);
       },
       {"TEX R0, fragment.texcoord[0], texture[0], 1", "ADD R13.xyz, P0, -fragment.color.primary",
        "MAD R9.xyz, R13, R0, fragment.color.primary", "MOV R9.w, fragment.color.primary",
        "MOV result.color[0], R9"}},
      {"decal on RGBA mixes by the texture's alpha",
       [](TexEnvDraw& d) {
         // Mode 2 takes the same ADD and MAD form as blend, but moves from the previous colour
         // towards the texel, weighted by the texel's alpha. The previous alpha is kept.
         d.env[0].envMode = 2;
         d.unit(0, GL_RGBA);
       },
       {"TEX R0, fragment.texcoord[0], texture[0], 1", "ADD R13.xyz, R0, -fragment.color.primary",
        "MAD R9.xyz, R13, R0.wwww, fragment.color.primary", "MOV R9.w, fragment.color.primary",
        "MOV result.color[0], R9"}},
      {"dot3 of texture and previous",
       [](TexEnvDraw& d) {
         // P0 is the scale constant here, with 2 in y and 1 in x, so each MAD maps an argument a
         // to 2a - 1. The product of two such terms equals GL's 4 * (a - 0.5) * (b - 0.5): for a =
         // 0.75 and b = 1, both are 0.5.
         d.env[0].envMode = kEnvCombine;
         d.env[0].combineRgb = kFnDot3Rgb;
         d.env[0].combineAlpha = kFnReplace;
         d.env[0].sourceAlpha[0] = kSrcPrevious;
         d.unit(0, GL_RGBA);
       },
       {"TEX R0, fragment.texcoord[0], texture[0], 1", "MAD R13, R0, P0.yyyy, -P0.xxxx",
        "MAD R14, fragment.color.primary, P0.yyyy, -P0.xxxx", "DP3 R9.xyz, R13, R14",
        "MOV R9.w, fragment.color.primary.wwww", "MOV result.color[0], R9"}},
      {"scales 2 and 4",
       [](TexEnvDraw& d) {
         // Both scales are applied by one MUL: P0.yyyz picks 2, 2, 2, 4 out of the scale constant
         // 1, 2, 4, 1.
         d.env[0].envMode = kEnvCombine;
         d.env[0].rgbScale = 1;
         d.env[0].alphaScale = 2;
         d.unit(0, GL_RGBA);
       },
       {"TEX R0, fragment.texcoord[0], texture[0], 1", "MUL R9.xyz, R0, fragment.color.primary",
        "MUL R9.w, R0.wwww, fragment.color.primary.wwww", "MUL R9, R9, P0.yyyz", "MOV result.color[0], R9"}},
      {"clamped combine saturates add and the scale, not modulate",
       [](TexEnvDraw& d) {
         d.env[0].envMode = kEnvCombine;
         d.env[0].combineRgb = d.env[0].combineAlpha = kFnAdd;
         // Only the colour scale is above 1, but the single MUL also covers alpha, which gets its
         // factor of 1 from P0.x.
         d.env[0].rgbScale = 1;
         d.env[1].envMode = kEnvCombine;
         d.unit(0, GL_RGBA).unit(1, GL_RGBA);
         d.inputs.colorClamp = true;
       },
       {"TEX R0, fragment.texcoord[0], texture[0], 1", "TEX R1, fragment.texcoord[1], texture[1], 1",
        "ADD_SAT R9.xyz, R0, fragment.color.primary", "ADD_SAT R9.w, R0.wwww, fragment.color.primary.wwww",
        "MUL_SAT R9, R9, P0.yyyx", "MUL R9.xyz, R1, R9", "MUL R9.w, R1.wwww, R9.wwww", "MOV result.color[0], R9"}},
      {"inverted operands: a constant's inverse has a slot, others are computed",
       [](TexEnvDraw& d) {
         // Interpolate is a0 * a2 + a1 * (1 - a2), computed as (a0 - a1) * a2 + a1. Here a0 is the
         // constant in P0, a1 is one minus primary in R11, and a2 is the inverted constant's
         // alpha, P1.wwww. The inversions done in the program subtract from P2.wwww, which is 1.
         d.env[0].envMode = kEnvCombine;
         d.env[0].combineRgb = kFnInterpolate;
         d.env[0].sourceRgb[0] = kSrcConstant;
         d.env[0].sourceRgb[1] = kSrcPrimary;
         d.env[0].operandRgb[1] = kOpOneMinusSrcColor;
         d.env[0].operandRgb[2] = kOpOneMinusSrcAlpha;
         d.env[0].combineAlpha = kFnReplace;
         d.env[0].sourceAlpha[0] = kSrcTexture;
         d.env[0].operandAlpha[0] = kOpOneMinusSrcAlpha;
         d.unit(0, GL_RGBA);
       },
       // Slots: colour 0, its inverse 1, then the scale 2.
       {"TEX R0, fragment.texcoord[0], texture[0], 1", "ADD R11, -fragment.color.primary, P2.wwww",
        "ADD R13, P0, -R11", "MAD R9.xyz, P1.wwww, R13, R11", "ADD R10, -R0.wwww, P2.wwww",
        "MOV R9.w, R10.wwww", "MOV result.color[0], R9"}},
      {"the bitmap override kills on the pixel texel's w",
       [](TexEnvDraw& d) {
         // No unit is fetched in this case; the only texel comes from input 13 and texture 13. KIL
         // discards the fragment when w is negative, and the surviving texel replaces the primary
         // colour as the value of R9.
         d.inputs.textureEnabledAny = false;
         d.inputs.fragmentOverride = 3;
       },
       {"TEX R16, in13, texture[13], 1", "KIL R16.wwww", "MOV R9, R16", "MOV result.color[0], R9"}},
      {"a first unit of another format leaves R9 to the next",
       [](TexEnvDraw& d) {
         d.unit(0, GL_DEPTH_COMPONENT).unit(1, GL_RGBA);
       },
       {"TEX R0, fragment.texcoord[0], texture[0], 1", "TEX R1, fragment.texcoord[1], texture[1], 1",
        "MUL R9, R9, R1", "MOV result.color[0], R9"}},
  };
  for (const Case& c : cases) {
    // A new draw for each case, since the setUp functions only change what they need and would
    // otherwise inherit the previous case's units.
    TexEnvDraw draw;
    c.setUp(draw);
    EXPECT_EQ(draw.listing(), c.expected) << c.name;
  }
}

TEST(TexEnvProgramGeneratorTest, UnitRecordsAndNumbers) {
  TexEnvDraw draw;
  // Unit 1 is enabled but not sampled, so the second fetch in the listing is unit 3's and unit 1's
  // record stays unused. The two rectangle units take scale slots 0 and 1 in unit order, not by
  // unit number.
  draw.unit(0, GL_RGBA, kArbTargetRect).unit(1, GL_RGB, kArbTarget3D, false).unit(3, GL_RGBA, kArbTargetRect);
  // Projective turns the fetch into TXP, while shadow leaves the instruction as TEX and shows only
  // in the unit's record.
  draw.inputs.units[0].projective = true;
  draw.inputs.units[3].shadow = true;
  draw.inputs.drawBufferCount = 2;
  const GeneratedTexEnvProgram program = draw.generate();
  const TexEnvListing listing = disassembleTexEnv(program.tokens);
  // Guards the indexing of the first two lines and the n.size() - 2 further down, which would wrap
  // on a shorter listing.
  ASSERT_GE(listing.lines.size(), 2u);
  EXPECT_EQ(listing.lines[0], "TXP R0, fragment.texcoord[0], texture[0], 2");
  EXPECT_EQ(listing.lines[1], "TEX R3, fragment.texcoord[3], texture[3], 2");
  EXPECT_EQ(program.textureUnits[0].target, kArbTargetRect);
  EXPECT_EQ(program.textureUnits[0].rectangleScaleSlot, 0u);
  EXPECT_EQ(program.textureUnits[3].rectangleScaleSlot, 1u);
  EXPECT_EQ(program.textureUnits[3].shadow, 1u);
  EXPECT_EQ(program.textureUnits[1].used, 0u);
  EXPECT_EQ(program.secondSlotCount, 2u);
  // Numbered from 1, the output moves sharing the last number.
  const std::vector<uint32_t>& n = listing.numbers;
  // With two draw buffers the last two instructions are the output moves, so the loop leaves them
  // out. They are compared with each other next, and their shared number must equal the total
  // count, so the pair counts as one instruction.
  for (size_t i = 0; i + 2 < n.size(); ++i)
    EXPECT_EQ(n[i], i + 1);
  EXPECT_EQ(n[n.size() - 1], n[n.size() - 2]);
  EXPECT_EQ(program.aluInstructions + program.textureInstructions, n.back());
  EXPECT_EQ(program.textureInstructions, 2u);
}

/// The combine equations of GL on one fragment, for the model.
struct TexEnvModelColor {
  float c[4];
};

// One environment and the equation it should compute. The model is written out by hand from GL's
// formula, not derived from the generator, so setUp and model must be changed together.
struct TexEnvRun {
  const char* name;
  std::function<void(TexEnvDraw&)> setUp;
  /// Expected colour from the primary colour p and unit 0's texel t.
  std::function<ArbVec4(const ArbVec4& p, const ArbVec4& t, const float* envColor)> model;
};

// Takes each environment through the whole path: key, generated tokens, compiled program, then a
// run on the test machine, whose output is compared with the model.
TEST(TexEnvProgramGeneratorTest, CompiledProgramsComputeTheEnvironment) {
  const TexEnvRun runs[] = {
      {"modulate",
       [](TexEnvDraw& d) { d.unit(0, GL_RGBA); },
       [](const ArbVec4& p, const ArbVec4& t, const float*) {
         return ArbVec4{p[0] * t[0], p[1] * t[1], p[2] * t[2], p[3] * t[3]};
       }},
      {"blend on RGB",
       [](TexEnvDraw& d) {
         d.env[0].envMode = kEnvBlend;
         d.unit(0, GL_RGB);
       },
       [](const ArbVec4& p, const ArbVec4& t, const float* c) {
         return ArbVec4{p[0] * (1 - t[0]) + c[0] * t[0], p[1] * (1 - t[1]) + c[1] * t[1],
                        p[2] * (1 - t[2]) + c[2] * t[2], p[3]};
       }},
      {"interpolate constant and one minus primary by one minus constant alpha",
       [](TexEnvDraw& d) {
         d.env[0].envMode = kEnvCombine;
         d.env[0].combineRgb = kFnInterpolate;
         d.env[0].sourceRgb[0] = kSrcConstant;
         d.env[0].sourceRgb[1] = kSrcPrimary;
         d.env[0].operandRgb[1] = kOpOneMinusSrcColor;
         d.env[0].operandRgb[2] = kOpOneMinusSrcAlpha;
         d.env[0].combineAlpha = kFnReplace;
         d.env[0].sourceAlpha[0] = kSrcTexture;
         d.env[0].operandAlpha[0] = kOpOneMinusSrcAlpha;
         d.unit(0, GL_RGBA);
       },
       [](const ArbVec4& p, const ArbVec4& t, const float* c) {
         // The weight is one minus the constant's alpha, 1 - 0.3 = 0.7. For red, with constant 0.2
         // and primary 0.3, the result is 0.2 * 0.7 + 0.7 * 0.3 = 0.35.
         ArbVec4 r{};
         for (int i = 0; i < 3; ++i)
           r[i] = c[i] * (1 - c[3]) + (1 - p[i]) * (1 - (1 - c[3]));
         r[3] = 1 - t[3];
         return r;
       }},
      {"add signed then dot3 scaled by 2",
       [](TexEnvDraw& d) {
         d.env[0].envMode = kEnvCombine;
         d.env[0].combineRgb = kFnAddSigned;
         d.env[0].combineAlpha = kFnAddSigned;
         d.env[1].envMode = kEnvCombine;
         d.env[1].combineRgb = kFnDot3Rgb;
         d.env[1].sourceRgb[0] = kSrcPrimary;
         d.env[1].combineAlpha = kFnReplace;
         d.env[1].sourceAlpha[0] = kSrcPrevious;
         d.env[1].rgbScale = 1;
         // Unit 1 is enabled without a texture because its sources are only the primary and
         // previous colours; the second RGB source is already previous by default.
         d.unit(0, GL_RGBA).unit(1, GL_RGBA, kArbTarget2D, false);
       },
       [](const ArbVec4& p, const ArbVec4& t, const float*) {
         // Neither this sum nor the scaled dot product is clamped in the model, so the case must
         // leave colorClamp alone.
         ArbVec4 prev{};
         for (int i = 0; i < 4; ++i)
           prev[i] = t[i] + p[i] - 0.5f;
         float dot = 0;
         for (int i = 0; i < 3; ++i)
           dot += (p[i] - 0.5f) * (prev[i] - 0.5f);
         dot *= 4;
         return ArbVec4{2 * dot, 2 * dot, 2 * dot, prev[3]};
       }},
  };
  for (const TexEnvRun& run : runs) {
    TexEnvDraw draw;
    // Four different components, so that a wrong swizzle of the constant changes the result. The
    // models are handed unit 0's colour only.
    draw.env[0].envColor[0] = 0.2f, draw.env[0].envColor[1] = 0.6f;
    draw.env[0].envColor[2] = 0.9f, draw.env[0].envColor[3] = 0.3f;
    run.setUp(draw);
    const TexEnvProgramKey key = draw.key();
    const GeneratedTexEnvProgram program = draw.generate();
    ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
    // Has to match the number of values placed as parameters below; both follow from the same key.
    input.stateBoundSlotCount = key.parameterSlotCount;
    input.secondSlotCount = program.secondSlotCount;
    std::copy(std::begin(program.textureUnits), std::end(program.textureUnits), input.textureUnits);
    ArbCompiled compiled(input, program.tokens);
    // Stops the test rather than going on, since a program that did not compile cannot be run.
    ASSERT_EQ(compiled.result, kArbCompileOk) << run.name;
    EXPECT_EQ(compiled.verify(), "") << run.name;

    const ArbVec4 primary{0.3f, 0.7f, 0.45f, 0.8f};
    const ArbVec4 coord{0.35f, 0.2f, 0.6f, 1.0f};
    ArbTestMachine machine;
    // Kept in slot order, so params[0] is what the program reads as P0.
    std::vector<ArbVec4> params;
    for (const std::array<float, 4>& v : texEnvParameterValues(key, 8, draw.env))
      params.push_back(v);
    placeArbParameters(compiled, input, params, machine);
    // These input numbers are not the indices in the token stream: the primary colour is 2 here
    // and 9 there, and unit 0's coordinate is 7 here and 0 there.
    placeArbInput(compiled, 2, primary, machine);
    placeArbInput(compiled, 7, coord, machine);
    ASSERT_TRUE(compiled.run(machine)) << run.name;
    // The toy sampler's texel of unit 0 at (s, t, r), no bias.
    const ArbVec4 texel = arbToyTexel(0, false, false, coord[0], coord[1], coord[2], 0.0f, 0.0f);
    const ArbVec4 expected = run.model(primary, texel, draw.env[0].envColor);
    const ArbVec4 actual = arbFragmentOutput(0, machine);
    // The program orders its arithmetic differently from the model, as with the ADD and MAD form
    // of blend, so rounding may differ and exact equality would be too strict.
    for (uint32_t c = 0; c < 4; ++c)
      EXPECT_NEAR(actual[c], expected[c], 1e-5f) << run.name << ", component " << c;
  }
}

// Checks only that each program compiles and verifies; nothing is run, so the parameter values do
// not matter.
TEST(TexEnvProgramGeneratorTest, EveryModeAndFormatCompiles) {
  const uint32_t formats[] = {GL_RED,  GL_ALPHA, GL_RGB,  GL_RGBA, GL_RG, GL_RGBA_INTEGER, 0x8F93,
                              0x8049, 0x1909,   0x190A, GL_DEPTH_COMPONENT};
  // Modes 0 to 4 are the non-combine ones. Combine, mode 5, has its own loops below.
  for (int32_t mode = 0; mode <= 4; ++mode) {
    for (uint32_t format : formats) {
      TexEnvDraw draw;
      draw.env[0].envMode = mode;
      draw.env[1].envMode = mode;
      // The same format and mode on a second unit, with a projective cube texture, also covers the
      // step that reads R9 as the previous colour.
      draw.unit(0, format).unit(1, format, kArbTargetCube);
      draw.inputs.units[1].projective = true;
      const GeneratedTexEnvProgram program = draw.generate();
      ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
      std::copy(std::begin(program.textureUnits), std::end(program.textureUnits), input.textureUnits);
      ArbCompiled compiled(input, program.tokens);
      EXPECT_EQ(compiled.result, kArbCompileOk) << mode << ", " << format;
      EXPECT_EQ(compiled.verify(), "") << mode << ", " << format;
    }
  }
  for (int32_t rgb = 0; rgb <= 7; ++rgb) {
    // Stops at 5 where the colour loop goes on to 7, because GL offers dot3, code 6, only as a
    // colour function. That makes 8 * 6 = 48 pairs.
    for (int32_t alpha = 0; alpha <= 5; ++alpha) {
      TexEnvDraw draw;
      draw.env[0].envMode = kEnvCombine;
      draw.env[0].combineRgb = rgb;
      draw.env[0].combineAlpha = alpha;
      draw.env[0].operandRgb[0] = kOpOneMinusSrcColor;
      draw.env[0].operandAlpha[1] = kOpOneMinusSrcAlpha;
      draw.env[0].sourceRgb[1] = kSrcConstant;
      draw.env[0].sourceAlpha[2] = 4 + 1;
      // Cycles through the exponents 0, 1 and 2, so scales of 1, 2 and 4 all occur.
      draw.env[0].rgbScale = rgb % 3;
      draw.unit(0, GL_RGBA).unit(1, GL_RGB);
      // Alternates with the parity of the two codes, so every function, colour or alpha, is
      // compiled both with and without clamping.
      draw.inputs.colorClamp = (rgb + alpha) % 2 != 0;
      const GeneratedTexEnvProgram program = draw.generate();
      ArbCompileInput input = arbInputOf(ArbProgramKind::Fragment);
      std::copy(std::begin(program.textureUnits), std::end(program.textureUnits), input.textureUnits);
      ArbCompiled compiled(input, program.tokens);
      EXPECT_EQ(compiled.result, kArbCompileOk) << rgb << ", " << alpha;
      EXPECT_EQ(compiled.verify(), "") << rgb << ", " << alpha;
    }
  }
}

} // namespace
} // namespace test
} // namespace qa
