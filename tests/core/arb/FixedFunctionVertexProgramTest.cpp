// The text of generated fixed-function vertex programs, written out by hand
// from GL's fixed-function rules and the program layout: header, the
// declarations in the order of first use, the normal, eye-position and
// reflection sections once each, the colour section, the texture units,
// fog and point size.
#include "core/arb/ArbLexer.h"
#include "core/arb/FixedFunctionVertexProgram.h"

#include <gtest/gtest.h>

#include <cctype>

#include <set>
#include <string>
#include <vector>

namespace qa {
namespace {

// Under the position-invariant option the fixed-function transform supplies the position, so no
// expected program writes result.position.
constexpr const char* kFixedFunctionVpHeader = "!!ARBvp1.0\nOPTION ARB_position_invariant;\nOPTION ZAREL_vertex_material;\n";
// The normal goes through the inverse transpose of the modelview matrix, which keeps it
// perpendicular to the surface under non-uniform scaling.
constexpr const char* kVpNormal = "# Calculating the normal NORMAL;\n"
                                  "DP3 xformedNormal.x, state.matrix.modelview.invtrans.row[0], vertex.normal;\n"
                                  "DP3 xformedNormal.y, state.matrix.modelview.invtrans.row[1], vertex.normal;\n"
                                  "DP3 xformedNormal.z, state.matrix.modelview.invtrans.row[2], vertex.normal;\n";
constexpr const char* kVpUnlit =
    "# No Lighting String;\nMOV result.color, vertex.color;\nMOV result.color.back, vertex.color;\n";
// Lighting declares these as one block once a light is enabled. A plain directional light
// therefore declares the spot temporaries too, although it never uses them.
constexpr const char* kVpLightingTemps = "TEMP attenuation;\nTEMP lightDir;\nTEMP halfVector;\nTEMP colorTmp1;\n"
                                         "TEMP colorTmp2;\nTEMP spotDot;\nTEMP spotDir;\nTEMP spotDiff;\n"
                                         "TEMP doSpotFactor;\nTEMP spotFactor;\n";

/// Key words from named fields.
struct VpKey {
  // Starts as all zeros, and the setters only OR bits in. Setting the same field twice merges the
  // two values instead of replacing the first.
  FixedFunctionVertexKey key{};
  // Byte 0 is the lowest byte of word 0. For example, byteBit(5, 2) sets bit 8 * 1 + 2 = 10 of
  // word 1.
  VpKey& byteBit(uint32_t byte, uint32_t bit) {
    key.words[byte / 4] |= 1u << (8 * (byte % 4) + bit);
    return *this;
  }
  // The value must fit in eight bits, or it spills into the next byte of the word.
  VpKey& byte(uint32_t byte, uint32_t value) {
    key.words[byte / 4] |= value << (8 * (byte % 4));
    return *this;
  }
  // The eight flags take bits 14 to 21 of word 0, across the border of bytes 1 and 2: unit 1 is
  // bit 15 and unit 2 is bit 16.
  VpKey& identityMatrix(uint32_t unit) {
    key.words[0] |= 1u << (14 + unit);
    return *this;
  }
  // Sets the enable bit and the mode together. For example, generate(1, 2, 3) sets bit 6 of word 2
  // and puts 3 at bit 4 of word 6.
  VpKey& generate(uint32_t unit, uint32_t coord, uint32_t mode) {
    key.words[2] |= 1u << (4 * unit + coord);
    key.words[4 + coord] |= mode << (4 * unit);
    return *this;
  }
  VpKey& needs(uint32_t unit, uint32_t components) {
    key.words[3] |= components << (4 * unit);
    return *this;
  }
  VpKey& lit() { return byteBit(0, 0); }
};

// The search resumes one character after each match, so overlapping matches count as well.
size_t occurrences(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

class FixedFunctionVertexTextTest : public ::testing::Test {
protected:
  // The text comes back as a reference and the builder is shared, so read the text and the slots
  // of one program before building the next.
  const std::string& build(const FixedFunctionVertexKey& key) { return buildFixedFunctionVertexProgram(key, builder); }
  VertexProgramTextBuilder builder;
};

TEST_F(FixedFunctionVertexTextTest, ObjectLinearOnUnitZeroGivesTheWholeProgram) {
  const std::string expected = std::string(kFixedFunctionVpHeader) + "TEMP texResult;\n" + kVpUnlit +
                               "# Clear temp reg\nMOV texResult, {0, 0, 0, 1};\n"
                               "# Object Linear texgen for s of unit 0;\n"
                               "DP4 texResult.x, vertex.position, state.texgen[0].object.s;\n"
                               "# Object Linear texgen for t of unit 0;\n"
                               "DP4 texResult.y, vertex.position, state.texgen[0].object.t;\n"
                               "MOV texResult.z, vertex.texcoord[0].z;\n"
                               "MOV texResult.w, vertex.texcoord[0].w;\n"
                               "MOV result.texcoord[0], texResult;\n"
                               "END\n";
  // Mode 2 is object linear. Only s and t are generated, and no needed components are set, yet z
  // and w are still copied from the incoming coordinate because the whole temporary is written
  // out.
  EXPECT_EQ(build(VpKey().identityMatrix(0).generate(0, 0, 2).generate(0, 1, 2).key), expected);
}

TEST_F(FixedFunctionVertexTextTest, TextureUnitsWithoutGeneration) {
  // Here unit is the one texture unit that the key uses, and text is the whole of what its slot
  // must hold.
  struct Case {
    const char* name;
    FixedFunctionVertexKey key;
    uint32_t unit;
    const char* text;
  } cases[] = {
      {"identity copies all four components", VpKey().identityMatrix(3).needs(3, 0x3).key, 3,
       "MOV result.texcoord[3], vertex.texcoord[3];\n"},
      {"a matrix transforms the needed x and z only", VpKey().needs(1, 0x5).key, 1,
       "DP4 result.texcoord[1].x, state.matrix.texture[1].row[0], vertex.texcoord[1];\n"
       "DP4 result.texcoord[1].z, state.matrix.texture[1].row[2], vertex.texcoord[1];\n"},
      {"mode 0 still clears and writes the result", VpKey().identityMatrix(0).generate(0, 0, 0).key, 0,
       "# Clear temp reg\nMOV texResult, {0, 0, 0, 1};\nMOV texResult.y, vertex.texcoord[0].y;\n"
       "MOV texResult.z, vertex.texcoord[0].z;\nMOV texResult.w, vertex.texcoord[0].w;\n"
       "MOV result.texcoord[0], texResult;\n"},
      {"generated with a matrix: all four rows", VpKey().generate(2, 3, 2).key, 2,
       "# Clear temp reg\nMOV texResult, {0, 0, 0, 1};\nMOV texResult.x, vertex.texcoord[2].x;\n"
       "MOV texResult.y, vertex.texcoord[2].y;\nMOV texResult.z, vertex.texcoord[2].z;\n"
       "# Object Linear texgen for q of unit 2;\nDP4 texResult.w, vertex.position, state.texgen[2].object.q;\n"
       "DP4 result.texcoord[2].x, state.matrix.texture[2].row[0], texResult;\n"
       "DP4 result.texcoord[2].y, state.matrix.texture[2].row[1], texResult;\n"
       "DP4 result.texcoord[2].z, state.matrix.texture[2].row[2], texResult;\n"
       "DP4 result.texcoord[2].w, state.matrix.texture[2].row[3], texResult;\n"},
  };
  for (const Case& c : cases) {
    const std::string& program = build(c.key);
    EXPECT_EQ(builder.slots[kSlotTexCoord0 + c.unit], c.text) << c.name;
    // texResult is declared as soon as a unit has work to do, even in the first two cases, whose
    // text never names it.
    EXPECT_EQ(builder.slots[kSlotDeclarations], "TEMP texResult;\n") << c.name;
    EXPECT_NE(program.find(c.text), std::string::npos) << c.name;
    // A unit with neither needed components nor generation must leave its slot empty.
    for (uint32_t other = 0; other < 8; ++other) {
      if (other != c.unit) {
        EXPECT_EQ(builder.slots[kSlotTexCoord0 + other], "") << c.name << ", unit " << other;
      }
    }
  }
}

TEST_F(FixedFunctionVertexTextTest, SharedSectionsAreWrittenAndDeclaredOnce) {
  // Units 0 and 1 both use eye linear (1), while unit 1's sphere map (3) and unit 2's reflection
  // map (5) both need the reflection vector. Unit 2's normal map (4) shares the normal with the
  // reflection. Each shared section thus has more than one user, and a second copy would show in
  // the counts.
  const std::string& program =
      build(VpKey().generate(0, 0, 1).generate(1, 1, 1).generate(1, 2, 3).generate(2, 0, 5).generate(2, 1, 4).key);
  EXPECT_EQ(occurrences(program, "TEMP vertInEyeSpace;\n"), 1u);
  EXPECT_EQ(occurrences(program, "# Calculating the position of the vertex in Eye Space;\n"), 1u);
  EXPECT_EQ(occurrences(program, "# compute r = u - 2 * (n dot u) * n\n"), 1u);
  EXPECT_EQ(occurrences(program, "# Calculating the normal NORMAL;\n"), 1u);
  // "TEMP tmp1;" is not taken for a part of another declaration.
  EXPECT_EQ(occurrences(program, "\nTEMP tmp1;\n"), 1u);
  EXPECT_NE(program.find("DP4 texResult.x, vertInEyeSpace, state.texgen[0].eye.s;\n"), std::string::npos);
  EXPECT_NE(program.find("DP4 texResult.y, vertInEyeSpace, state.texgen[1].eye.t;\n"), std::string::npos);
  // Sphere mapping scales the reflection vector by tmp1.w and adds 0.5, which moves the result
  // from around zero to the middle of the texture.
  EXPECT_NE(program.find("MAD texResult.z, tmp1.w, reflectVec, 0.5;\n"), std::string::npos);
  EXPECT_NE(program.find("MOV texResult.x, reflectVec;\n"), std::string::npos);
  EXPECT_NE(program.find("MOV texResult.y, xformedNormal;\n"), std::string::npos);
  // Sections stay in program order whatever order they were first needed in.
  EXPECT_LT(program.find("# Calculating the normal"), program.find("# Calculating the position"));
  // The order matters because the reflection section reads both the normal and the eye position,
  // so these must be computed before it.
  EXPECT_LT(program.find("# Calculating the position"), program.find("# compute normalized eye position"));
  EXPECT_LT(program.find("# compute normalized eye position"), program.find("# No Lighting String"));
}

TEST_F(FixedFunctionVertexTextTest, FogAndPointSize) {
  // Bit 4 asks for fog and bit 5 takes it from the vertex's fog coordinate, which is a plain copy
  // without temporaries.
  build(VpKey().byteBit(0, 4).byteBit(0, 5).key);
  EXPECT_EQ(builder.slots[kSlotFog], "MOV result.fogcoord, vertex.fogcoord;\n");
  EXPECT_EQ(builder.slots[kSlotDeclarations], "");
  build(VpKey().byteBit(0, 4).key);
  // Without bit 5 the fog distance is the eye-space depth. One matrix row is enough to get z, and
  // ABS is needed because points in front of the viewer have negative z in eye space.
  EXPECT_EQ(builder.slots[kSlotFog], "MOV result.fogcoord.yzw, {0.0,0.0,0.0,1.0};\n"
                                     "DP4 vertInEyeSpaceFog.z, state.matrix.modelview.row[2], vertex.position;\n"
                                     "ABS result.fogcoord.x, vertInEyeSpaceFog.z;\n");
  // The exact match also shows that nothing declared by an earlier build stays in the reused
  // builder.
  EXPECT_EQ(builder.slots[kSlotDeclarations], "TEMP vertInEyeSpaceFog;\n");
  const std::string& program = build(VpKey().byteBit(2, 6).byteBit(2, 7).key);
  // Evaluates a + b*d + c*d*d in nested form, then scales the size by one over its square root.
  // With a = b = 0, c = 0.25 and d = 4 the steps give 1, then 4, then a factor of 0.5.
  EXPECT_NE(program.find("MAD pointTmp1.x, state.point.attenuation.z, pointDist.x, state.point.attenuation.y;\n"
                         "MAD pointTmp1.x, pointTmp1.x, pointDist.x, state.point.attenuation.x;\n"
                         "RSQ pointTmp1.x, pointTmp1.x;\n"
                         "MUL result.pointsize.x, vertex.pointsize.x, pointTmp1.x;\nEND\n"),
            std::string::npos);
  // The distance is measured from the eye, so point size attenuation pulls in the shared
  // eye-position section by itself.
  EXPECT_NE(program.find("# Calculating the position of the vertex in Eye Space;\n"), std::string::npos);
  // Without bit 7 the base size comes from the point state instead of the vertex attribute.
  build(VpKey().byteBit(2, 6).key);
  EXPECT_NE(builder.slots[kSlotPointSize].find("MUL result.pointsize.x, state.point.size.x, pointTmp1.x;\n"),
            std::string::npos);
}

TEST_F(FixedFunctionVertexTextTest, OneSidedDirectionalLightGivesTheWholeProgram) {
  // A single light is both first and last: its ambient term adds the scene colour, and its
  // specular term writes straight to the result register. Light and viewer are both infinite, so
  // the half vector is constant and is read from state.light[0].half.
  const std::string expected =
      std::string(kFixedFunctionVpHeader) + "TEMP xformedNormal;\nTEMP frontPrimary;\n" + kVpLightingTemps + kVpNormal +
      "# OneSided CombinedColor;\n"
      "# halfVectorLightDir: Compute light direction, infinite light;\n"
      "DP3 lightDir.w, state.light[0].position, state.light[0].position;\n"
      "RSQ lightDir.w, lightDir.w;\n"
      "MUL lightDir.xyz, state.light[0].position, lightDir.w;\n"
      "# Do Lighting Equations for the Front.;\n"
      "DP3 colorTmp1.y, xformedNormal, state.light[0].half;\n"
      "DP3 colorTmp1.x, xformedNormal, lightDir;\n"
      "MOV colorTmp1.w, state.material.front.shininess.x;\n"
      "LIT colorTmp1, colorTmp1;\n"
      "# Accumulate Front colors;\n"
      "ADD frontPrimary.xyz, state.lightprod[0].front.ambient, state.lightmodel.front.scenecolor;\n"
      "MAD frontPrimary.xyz, colorTmp1.y, state.lightprod[0].front.diffuse, frontPrimary;\n"
      "# If SingleColor for last light;\n"
      "MAD result.color.front.primary.xyz, colorTmp1.z, state.lightprod[0].front.specular, frontPrimary;\n"
      "MOV result.color.front.primary.w, state.material.front.diffuse.w;\n"
      "END\n";
  // Byte 5 enables light 0; bytes 6 and 7 stay zero, so it is neither a spot light nor positional.
  EXPECT_EQ(build(VpKey().lit().byte(5, 0x1).key), expected);
}

TEST_F(FixedFunctionVertexTextTest, PositionalLightWithoutLocalViewer) {
  // Light 2 is enabled in byte 5 and marked positional in byte 7. The local viewer bit stays
  // clear.
  const std::string& oneSided = build(VpKey().lit().byte(5, 0x4).byte(7, 0x4).key);
  EXPECT_NE(oneSided.find("RCP colorTmp1.w, state.light[2].position.w;\n"), std::string::npos);
  // The dot product sums the constant, linear and quadratic terms, which the light state keeps in
  // x, y and z of its attenuation.
  EXPECT_NE(oneSided.find("DP3 attenuation.w, attenuation, state.light[2].attenuation;\n"), std::string::npos);
  // The MOV ends without a newline, so the next comment follows on the same line of the generated
  // text.
  EXPECT_NE(oneSided.find("# infinite Viewer;\nMOV viewerDir, {0,0,1,0};"
                          "# halfVectorLightDir: Half Vector for infinite Viewer, local light;\n"
                          "ADD halfVector.xyz, lightDir, viewerDir;\n"),
            std::string::npos);
  // The direction to a positional light changes from vertex to vertex, so the half vector is
  // computed in a temporary instead of being read from the state.
  EXPECT_NE(oneSided.find("DP3 colorTmp1.y, xformedNormal, halfVector;\n"), std::string::npos);
  // Only the light's ambient product is attenuated; the scene colour is added unscaled, since it
  // does not come from this light.
  EXPECT_NE(oneSided.find("MAD frontPrimary.xyz, attenuation.w, state.lightprod[2].front.ambient, "
                          "state.lightmodel.front.scenecolor;\n"),
            std::string::npos);
  EXPECT_EQ(occurrences(oneSided, "TEMP viewerDir;\n"), 1u);

  const std::string& twoSided = build(VpKey().lit().byteBit(0, 2).byte(5, 0x4).byte(7, 0x4).key);
  // Turns the viewer to the side the light is on. If lightDir.z is below 0, SLT gives 1 and 1 * -2
  // + 1 = -1 flips the viewer; otherwise 0 becomes 1 and it stays.
  EXPECT_NE(twoSided.find("# twoSided infinite Viewer: Set infinite Viewer on Light side;\n"
                          "SLT viewerDir, lightDir.z, 0;\nMAD viewerDir, viewerDir, -2, 1;\n"
                          "MUL viewerDir, {0,0,1,0}, viewerDir;\n"),
            std::string::npos);
  // The back face has the opposite normal, so its two dot products are the front ones negated: a
  // front value of -0.6 becomes 0.6 for the back. This must happen before LIT clamps negative
  // values.
  EXPECT_NE(twoSided.find("MUL colorTmp2.xy, colorTmp1, {-1,-1,0,0};\n"), std::string::npos);
  EXPECT_NE(twoSided.find("# Apply attenuation\nMUL colorTmp2, colorTmp2, attenuation.w;\n"), std::string::npos);
  EXPECT_NE(twoSided.find("MAD result.color.back.primary, colorTmp2.z, state.lightprod[2].back.specular, "
                          "backPrimary;\n"),
            std::string::npos);
}

TEST_F(FixedFunctionVertexTextTest, SeparateSpecularOverThreeLights) {
  // Byte 5 is 0x2C, so lights 2, 3 and 5 are on, and 0x08 in byte 6 makes light 3 a spot light.
  // The gaps in the mask check that first and last go by the enabled lights and not by fixed
  // numbers.
  const std::string& program = build(VpKey().lit().byteBit(0, 3).byte(5, 0x2C).byte(6, 0x08).key);
  // Three lights cover the three roles: the first starts the sum from 0, the middle one adds to
  // frontSpec, and the last writes the result register.
  const size_t first = program.find("MAD frontSpec.xyz, colorTmp1.z, state.lightprod[2].front.specular, 0;\n");
  const size_t second =
      program.find("MAD frontSpec.xyz, colorTmp1.z, state.lightprod[3].front.specular, frontSpec;\n");
  const size_t last =
      program.find("MAD result.color.front.secondary, colorTmp1.z, state.lightprod[5].front.specular, frontSpec;\n");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, last);
  EXPECT_NE(program.find("# OneSided SepSpec;\n"), std::string::npos);
  // Only the first light starts from the scene colour.
  EXPECT_EQ(occurrences(program, "state.lightmodel.front.scenecolor"), 1u);
  // Light 3 is a spot light.
  EXPECT_NE(program.find("POW spotFactor, spotDot.x, state.light[3].attenuation.w;\n"), std::string::npos);
  // Light 3 is a spot light but not positional, and its ambient term is scaled by the spot factor.
  // It is not the first light, so it adds to frontPrimary.
  EXPECT_NE(program.find("MAD frontPrimary.xyz, spotFactor.w, state.lightprod[3].front.ambient, frontPrimary;\n"),
            std::string::npos);
}

TEST_F(FixedFunctionVertexTextTest, ColorMaterialOnTheDiffuseOfBothFaces) {
  // Two-sided, colour material on the diffuse (2) of front and back.
  const std::string& program =
      build(VpKey().lit().byteBit(0, 2).byteBit(1, 1).byteBit(1, 2).byteBit(1, 3).byte(3, 2).byte(5, 1).key);
  // The tracked diffuse follows the vertex colour, so the product of light and material has to be
  // computed in the program; state.lightprod would hold the material state's diffuse. Alpha comes
  // from the vertex colour alone.
  EXPECT_NE(program.find("MUL frontBackDiProd.xyz, vertex.color, state.light[0].diffuse;\n"
                         "MOV frontBackDiProd.w, vertex.color.w;\n"),
            std::string::npos);
  EXPECT_NE(program.find("MAD result.color.front.primary.xyz, colorTmp1.z, state.lightprod[0].front.specular, "
                         "frontPrimary;\n"),
            std::string::npos);
  // Both faces track the same colour, so they share one product and differ only in their lighting
  // factors, colorTmp1 and colorTmp2.
  EXPECT_NE(program.find("MAD frontPrimary.xyz, colorTmp1.y, frontBackDiProd, frontPrimary;\n"), std::string::npos);
  EXPECT_NE(program.find("MAD backPrimary.xyz, colorTmp2.y, frontBackDiProd, backPrimary;\n"), std::string::npos);
  // The ambient is not tracked here, so the back face still reads the ready-made state product.
  EXPECT_NE(program.find("MAD backPrimary.xyz, colorTmp2.x, state.lightprod[0].back.ambient, "
                         "state.lightmodel.back.scenecolor;\n"),
            std::string::npos);
  // Only the tracked property gets a computed product, although the temporary for an untracked one
  // is still declared.
  EXPECT_EQ(program.find("MUL frontBackAmProd"), std::string::npos);
  EXPECT_EQ(program.find("MUL frontBackSpProd"), std::string::npos);
  EXPECT_EQ(occurrences(program, "TEMP frontBackSpProd;\n"), 1u);
}

TEST_F(FixedFunctionVertexTextTest, ColorMaterialScalesTheFrontAmbientByTheLightFactor) {
  // A positional spot light with colour material on the ambient: the front
  // ambient term takes attenuation x spot as the back one does.
  const std::string& program =
      build(VpKey().lit().byteBit(1, 1).byteBit(1, 2).byte(3, 1).byte(5, 1).byte(6, 1).byte(7, 1).key);
  // LIT leaves 1 in colorTmp1.x, so after the multiplication x holds the light factor itself and
  // can scale the ambient product.
  EXPECT_NE(program.find("# colorMaterial: Apply attenuation and spot factors\nMUL colorTmp1, colorTmp1, "
                         "spotFactor.w;\n# colorMaterial: Accumulate Front Colors;\n"
                         "MAD frontPrimary.xyz, colorTmp1.x, frontBackAmProd, frontPrimary;\n"),
            std::string::npos);
  // The plain ADD form would take the ambient at full strength whatever the distance or spot
  // angle.
  EXPECT_EQ(program.find("ADD frontPrimary.xyz"), std::string::npos);
  // state.lightmodel.front.scenecolor already contains the material state's ambient, so with a
  // tracked ambient the starting colour is rebuilt from the vertex colour.
  EXPECT_NE(program.find("# colorMaterial: Ambient Face Front;\n"
                         "MAD frontPrimary, vertex.color, state.lightmodel.ambient, state.material.front.emission;\n"),
            std::string::npos);
}

TEST_F(FixedFunctionVertexTextTest, LightingWithoutLights) {
  // With no light enabled the scene colours go straight to the outputs and the secondary colours
  // are zero. The normal is still computed, but the block of lighting temporaries is not declared.
  const std::string expected = std::string(kFixedFunctionVpHeader) + "TEMP xformedNormal;\n" + kVpNormal +
                               "# Mov front accumulated colors to output;\n"
                               "MOV result.color.front.primary, state.lightmodel.front.scenecolor;\n"
                               "MOV result.color.front.primary.w, state.material.front.diffuse.w;\n"
                               "# Mov Secondary colors to output;\nMOV result.color.front.secondary, 0;\n"
                               "# Mov Back Primary color to output;\n"
                               "MOV result.color.back.primary, state.lightmodel.back.scenecolor;\n"
                               "MOV result.color.back.primary.w, state.material.back.diffuse.w;\n"
                               "# Mov Back secondary color to output;\nMOV result.color.back.secondary, 0;\n"
                               "END\n";
  EXPECT_EQ(build(VpKey().lit().byteBit(0, 2).byteBit(0, 3).key), expected);

  // Per-vertex material computes the scene colours from the attributes.
  const std::string& perVertex = build(VpKey().lit().byteBit(1, 4).key);
  // The scene colour in the state is derived from the material state, so material values given per
  // vertex need their own sum of ambient and emission.
  EXPECT_NE(perVertex.find("MAD lightModelFrontSceneColor, state.lightmodel.ambient, vertex.material.front.ambient, "
                           "vertex.material.front.emission;\n"),
            std::string::npos);
  EXPECT_NE(perVertex.find("MOV result.color.front.primary, lightModelFrontSceneColor;\n"
                           "MOV result.color.front.primary.w, vertex.material.front.diffuse.w;\n"),
            std::string::npos);
}

TEST_F(FixedFunctionVertexTextTest, UnlitSecondaryColorAndNormalizedNormals) {
  const std::string& program = build(VpKey().byteBit(1, 0).key);
  // The secondary colour is written for both faces, just as the unlit primary colour is.
  EXPECT_NE(program.find("# Mov Secondary colors to output;\n"
                         "MOV result.color.secondary, vertex.color.secondary;\n"
                         "MOV result.color.back.secondary, vertex.color.secondary;\nEND\n"),
            std::string::npos);
  build(VpKey().lit().byteBit(0, 7).key);
  // Position 0 means that the declarations begin with these two lines, tempNorm before
  // xformedNormal.
  EXPECT_EQ(builder.slots[kSlotDeclarations].find("TEMP tempNorm;\nTEMP xformedNormal;\n"), 0u);
  // RSQ turns the squared length into one over the length: for a normal of length 2 it takes 4 to
  // 0.5, and the MUL then gives length 1.
  EXPECT_NE(builder.slots[kSlotNormal].find("RSQ tempNorm.w, tempNorm.w;\nMUL xformedNormal, xformedNormal, "
                                            "tempNorm.w;\n"),
            std::string::npos);
}

/// Why a generated program is not well formed, or "": every token lexes up
/// to the final END, and every register an instruction names is a declared
/// temporary or a vertex, state or result binding.
std::string vertexProgramProblem(const std::string& program) {
  ArbLexer lexer;
  initArbLexer(lexer);
  if (!startArbLexer(lexer, program.c_str(), program.size(), "!!ARBvp1.0"))
    return "no header";
  ArbTokenKind kind;
  std::string last;
  // The loop also ends at a character that the lexer rejects. The last good token is kept, and
  // unless it is END the lexing stopped early or the program has no proper end.
  while (nextArbToken(lexer, kind))
    last = tokenText(lexer);
  releaseArbLexer(lexer);
  if (last != "END")
    return "lexing stopped after " + last;

  // Comments are removed first, because the generated ones often contain semicolons and would
  // break the split into statements below. The newline that ends a comment is kept.
  std::string code;
  for (size_t at = 0; at < program.size(); ++at) {
    if (program[at] == '#') {
      while (at < program.size() && program[at] != '\n')
        ++at;
    }
    if (at < program.size())
      code += program[at];
  }
  std::set<std::string> declared;
  // Starts after the header line, which has no semicolon. END has none either, so the loop stops
  // before it.
  size_t start = code.find('\n');
  for (size_t end; (end = code.find(';', start)) != std::string::npos; start = end + 1) {
    std::string statement = code.substr(start, end - start);
    const size_t first = statement.find_first_not_of(" \n");
    if (first == std::string::npos)
      continue;
    statement = statement.substr(first);
    const size_t blank = statement.find(' ');
    const std::string opcode = statement.substr(0, blank);
    if (opcode == "OPTION")
      continue;
    if (opcode == "TEMP") {
      // The set is filled while the statements are read in order, so this catches repeated
      // declarations and the check below also catches a use that comes before its TEMP.
      if (!declared.insert(statement.substr(blank + 1)).second)
        return "declared twice: " + statement;
      continue;
    }
    std::string operands = statement.substr(blank + 1);
    // The last operand sets from to size + 1, which ends the loop. For "a, b" of size 4, from goes
    // 0, 2, 5.
    for (size_t from = 0; from <= operands.size();) {
      size_t comma = operands.find(',', from);
      if (comma == std::string::npos)
        comma = operands.size();
      std::string operand = operands.substr(from, comma - from);
      from = comma + 1;
      // Skips blanks and a minus sign, so that -vertex.color is judged by its register name.
      const size_t o = operand.find_first_not_of(" -");
      if (o == std::string::npos)
        continue;
      operand = operand.substr(o);
      // Splitting at commas also cuts up vector constants: {0,0,1,0} gives "{0", "0", "1" and
      // "0}". Each piece starts with a brace or a digit and is passed over.
      if (operand[0] == '{' || std::isdigit(static_cast<unsigned char>(operand[0])))
        continue;
      // Cuts off the component suffix or index, so texResult.x is looked up as texResult.
      // Destinations are checked in the same way as sources.
      const std::string name = operand.substr(0, operand.find_first_of(".["));
      if (name == "vertex" || name == "state" || name == "result")
        continue;
      if (!declared.count(name))
        return "undeclared " + name + " in: " + statement;
    }
  }
  return "";
}

TEST(FixedFunctionVertexSweepTest, EveryGeneratedProgramIsWellFormed) {
  // The check itself finds what it looks for.
  EXPECT_NE(vertexProgramProblem("!!ARBvp1.0\nTEMP a;\nMOV a, b;\nEND\n"), "");
  EXPECT_NE(vertexProgramProblem("!!ARBvp1.0\nTEMP a;\nTEMP a;\nEND\n"), "");
  EXPECT_NE(vertexProgramProblem("!!ARBvp1.0\nMOV result.color, vertex.color;\n` END\n"), "");
  EXPECT_EQ(vertexProgramProblem("!!ARBvp1.0\nTEMP a;\nMOV a, -vertex.color; # b\nEND\n"), "");
  // No light, one light, the first and last, three in the middle, and all eight.
  const uint32_t lightSets[] = {0x00, 0x01, 0x81, 0x2C, 0xFF};
  const uint32_t kindSets[] = {0x00, 0xFF, 0x55, 0xA3};
  VertexProgramTextBuilder builder;
  uint32_t built = 0;
  // Combines every value of the lighting options, light sets, light kinds and materials: 16 * 5 *
  // 4 * 12 = 3840 programs. The other fields vary with the running count instead, which keeps the
  // number down.
  for (uint32_t modelBits = 0; modelBits < 16; ++modelBits) {
    for (uint32_t lights : lightSets) {
      for (uint32_t kinds : kindSets) {
        for (uint32_t material = 0; material < 12; ++material) {
          VpKey key;
          key.lit();
          // The low three bits go to bits 1 to 3 of word 0, next to the lighting bit. The fourth
          // goes from bit 3 to bit 7, which normalizes the normal.
          key.key.words[0] |= (modelBits & 0x7) << 1 | (modelBits & 0x8) << 4;
          // The positional set is the spot set rotated right by one bit, so that lights get
          // different mixes of the two: 0x55 gives 0xAA. Both are masked so that only enabled
          // lights carry them.
          key.byte(5, lights).byte(6, kinds & lights).byte(7, (kinds >> 1 | kinds << 7) & lights & 0xFF);
          if (material >= 2) {
            // Colour material on property 0-4, tracking front, back or both.
            key.byteBit(1, 1).byte(3, (material - 2) % 5);
            // Gives 1, 2 or 3 at bit 10, which are the front and back bits of byte 1. For material
            // 7 the property is 0 and the face bits are 2, so only the back is tracked.
            key.key.words[0] |= uint32_t(1 + (material % 3)) << 10;
          }
          if (material & 1)
            key.byteBit(1, 4);
          const uint32_t unit = built % 8;
          // The running count picks the unit, coordinate, mode and needed components, so texture
          // generation is mixed with the lighting cases. Modes 0 to 6 occur here; mode 7 is
          // reached only in the unlit loop below.
          key.generate(unit, built % 4, built % 7).needs(unit, 0xF & (built * 7));
          if (built % 3 == 0)
            key.identityMatrix(unit);
          if (built % 5 == 0)
            key.byteBit(0, 4).byte(0, (built % 2) << 5);
          if (built % 4 == 0)
            key.byteBit(2, 6).byte(2, (built % 8 == 0 ? 1u : 0u) << 7);
          ++built;
          const std::string& program = buildFixedFunctionVertexProgram(key.key, builder);
          EXPECT_EQ(vertexProgramProblem(program), "") << "key word 0 " << std::hex << key.key.words[0] << " word 1 "
                                                      << key.key.words[1] << "\n" << program;
        }
      }
    }
  }
  // The unlit programs, with every generation mode on every coordinate.
  for (uint32_t mode = 0; mode < 8; ++mode) {
    VpKey key;
    // As mode runs from 0 to 7, each coordinate of each unit passes through all eight values, and
    // neighbouring coordinates differ within one program.
    for (uint32_t unit = 0; unit < 8; ++unit)
      for (uint32_t coord = 0; coord < 4; ++coord)
        key.generate(unit, coord, (mode + unit + coord) % 8);
    key.byteBit(1, 0).byteBit(0, 4);
    const std::string& program = buildFixedFunctionVertexProgram(key.key, builder);
    EXPECT_EQ(vertexProgramProblem(program), "") << program;
  }
}

TEST(FixedFunctionVertexKeyTest, EqualityAndHashCoverEveryWord) {
  // h = w0, then h = 2h ^ w for the others: a key with only word i set to 1
  // hashes to 1 << (7 - i).
  for (uint32_t i = 0; i < 8; ++i) {
    FixedFunctionVertexKey key{};
    key.words[i] = 1;
    // For i = 2 the hash is 0 after two words, 1 after the third, and is then doubled five times
    // to 32 = 1 << 5.
    EXPECT_EQ(hashFixedFunctionVertexKey(key), 1u << (7 - i)) << i;
    EXPECT_NE(key, FixedFunctionVertexKey{}) << i;
  }
}

} // namespace
} // namespace qa
