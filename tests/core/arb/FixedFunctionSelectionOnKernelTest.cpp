// The choice of the generated fixed-function programs on a compatibility
// context over the simulated kernel, with the back-end stand-in counting
// compiles: a vertex program is written, loaded and compiled once per key
// and found again by the last key or the cache, the 257th key evicts the
// least recently used program; a texture-environment program keeps its
// program when only an environment colour changes and refreshes the
// parameter, another draw-buffer count makes another program, the 1,025th
// key evicts; the fragment choice follows the override, GLSL, assembly,
// generated precedence.
#include "tests/support/CurrentContextOnKernel.h"
#include "tests/support/StandInBackEnd.h"

#include "core/arb/ArbInstructions.h"
#include "core/arb/ArbProgram.h"
#include "core/arb/ArbProgramCompiler.h"
#include "core/arb/ArbProgramLoad.h"
#include "core/arb/FixedFunctionProgramSelection.h"
#include "core/arb/FixedFunctionVertexProgram.h"
#include "core/arb/TexEnvProgram.h"
#include "core/context/CompilerServices.h"
#include "core/context/GlContext.h"
#include "core/dispatch/Implementations.h"
#include "core/draw/DrawGpuState.h"
#include "core/draw/DerivedState.h"
#include "core/draw/DrawState.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/KernelUpload.h"
#include "core/glsl/ShaderPlatform.h"
#include "core/glsl/VariantSelection.h"
#include "core/glsl/VertexStageOps.h"
#include "core/resources/TextureEnvironment.h"
#include "hw/GpuContextState.h"

#include <GL/glext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qa {
namespace {

// Compatibility-profile enums the core header does not carry.
constexpr GLenum kSelLighting = 0x0B50, kSelLight0 = 0x4000, kSelFog = 0x0B60, kSelTextureEnv = 0x2300,
                 kSelTextureEnvColor = 0x2201;
constexpr uint64_t kSelProgramChangeFlags = (1ull << 23) | (1ull << 25);
constexpr uint32_t kSelAllStateChanges = 0x1FFFBFF;
/// Texture-environment codes: GL_BLEND, and the base-format code of GL_RGB.
constexpr uint32_t kSelModeBlend = 3, kSelFormatRgb = 5;

class FixedFunctionSelectionOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(backEnd.ready()) << dlerror();
    installGlslCompilerOps();
    installShaderPlatformOps();
    installSystemKernelOps();
    installVertexStageOps();
    installFragmentStageOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(2, 1, ProfileCompatibility));
    backEnd.reset();
  }

  /// Selects the vertex program with the flag word and the state-change
  /// mask cleared first.
  ArbProgram* selectVertex() {
    ctx->flags = 0;
    ctx->raster.vertexProgramStateChanges = 0;
    return selectFixedFunctionVertexProgram(ctx);
  }

  /// A key with unit 0 in GL_BLEND on an RGB 2D texture, its colour in
  /// slot 0, and \p drawBuffers draw buffers.
  static TexEnvProgramKey blendKey(uint32_t drawBuffers) {
    TexEnvProgramKey key{};
    key.enabledUnits = key.validatedUnits = 1;
    key.flags = 1;
    key.drawBuffersAndOverride = uint8_t(drawBuffers);
    TexEnvUnitFields unit;
    unit.mode = kSelModeBlend;
    unit.baseFormat = kSelFormatRgb;
    unit.target = 1;
    key.units[0] = packTexEnvUnitKey(unit);
    key.constantColorMask = 1;
    assignTexEnvParameterSlots(key, kTexEnvKeyUnits);
    return key;
  }

  test::StandInBackEnd backEnd;
};

TEST_F(FixedFunctionSelectionOnKernel, AVertexProgramIsMadeOncePerKeyAndBecomesEffective) {
  glEnable(kSelLighting);
  glEnable(kSelLight0);
  ArbProgram* lit = selectVertex();
  ASSERT_NE(lit, nullptr);
  EXPECT_EQ(lit->name, 0u);
  EXPECT_EQ(ctx->arbPrograms.effectivePrograms[kArbVertexKind], lit);
  EXPECT_EQ(ctx->flags & kSelProgramChangeFlags, kSelProgramChangeFlags);
  EXPECT_EQ(ctx->raster.vertexProgramStateChanges, kSelAllStateChanges);
  EXPECT_EQ(ctx->programError.position, -1) << ctx->programError.text;
  ASSERT_NE(lit->compiler(), nullptr);
  EXPECT_NE(lit->compiler()->compiledStageProgram(), nullptr) << "the text loaded and compiled";
  const uint32_t afterFirst = backEnd.compileRequests();
  EXPECT_GE(afterFirst, 1u);

  EXPECT_EQ(selectVertex(), lit) << "the last key";
  EXPECT_EQ(ctx->flags & kSelProgramChangeFlags, 0u) << "the effective program did not change";
  EXPECT_EQ(ctx->raster.vertexProgramStateChanges, 0u);
  EXPECT_EQ(backEnd.compileRequests(), afterFirst);

  glEnable(kSelFog);
  ArbProgram* fogged = selectVertex();
  ASSERT_NE(fogged, nullptr);
  EXPECT_NE(fogged, lit);
  EXPECT_GT(backEnd.compileRequests(), afterFirst);
  const uint32_t afterFog = backEnd.compileRequests();

  glDisable(kSelFog);
  EXPECT_EQ(selectVertex(), lit) << "found in the cache after a miss of the last key";
  EXPECT_EQ(ctx->flags & kSelProgramChangeFlags, kSelProgramChangeFlags) << "made effective again";
  EXPECT_EQ(backEnd.compileRequests(), afterFog);
  EXPECT_EQ(draw::gpuState(ctx)->hardware.vertexPrograms.count(), 2u);

  // The application's vertex programs take the effective place back.
  ArbContextState& state = ctx->arbPrograms;
  glEnable(GL_VERTEX_PROGRAM_ARB);
  EXPECT_EQ(state.effectivePrograms[kArbVertexKind], state.boundPrograms[kArbVertexKind]);
  glDisable(GL_VERTEX_PROGRAM_ARB);
  EXPECT_EQ(state.effectivePrograms[kArbVertexKind], state.defaultPrograms[kArbVertexKind]);
  EXPECT_EQ(selectVertex(), lit);
  EXPECT_EQ(state.effectivePrograms[kArbVertexKind], lit);
  EXPECT_EQ(ctx->flags & kSelProgramChangeFlags, kSelProgramChangeFlags);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Keys over the lighting modes, up to eight lights of each kind, colour
// material on each property and face, every generation mode, both fog
// sources and the attenuated point size: each text loads through the
// vertex grammar and compiles, with no error line. (The point size from
// its vertex attribute is OpenGL ES 1's alone, whose grammar binds
// vertex.pointsize.)
TEST_F(FixedFunctionSelectionOnKernel, EveryGeneratedVertexProgramLoadsWithoutAnErrorLine) {
  std::vector<FixedFunctionVertexKey> keys;
  auto setByte = [](FixedFunctionVertexKey& key, uint32_t n, uint32_t value) {
    key.words[n / 4] |= (value & 0xFF) << (8 * (n % 4));
  };
  // Lighting: byte 0 bits 1-3 (local viewer, two-sided, separate
  // specular), lights of byte 5 with the spot and positional kinds of
  // bytes 6 and 7.
  const uint32_t lightSets[] = {0x00, 0x01, 0x80, 0x0F, 0xFF};
  const uint32_t kinds[][2] = {{0, 0}, {0, 0xFF}, {0xFF, 0xFF}, {0x55, 0xAA}};
  for (uint32_t model = 0; model < 8; ++model)
    for (uint32_t lights : lightSets)
      for (const auto& kind : kinds) {
        FixedFunctionVertexKey key{};
        setByte(key, 0, 1 | model << 1 | (model & 1) << 7);
        setByte(key, 5, lights);
        setByte(key, 6, kind[0] & lights);
        setByte(key, 7, (kind[0] | kind[1]) & lights);
        keys.push_back(key);
      }
  // Colour material: properties 0-4, front, back or both, with and
  // without per-vertex material, two-sided, attenuated positional lights.
  for (uint32_t property = 0; property < 5; ++property)
    for (uint32_t faces = 1; faces <= 3; ++faces)
      for (uint32_t perVertex = 0; perVertex < 2; ++perVertex) {
        FixedFunctionVertexKey key{};
        setByte(key, 0, 1 | 1u << 2);
        setByte(key, 1, 1u << 1 | faces << 2 | perVertex << 4);
        setByte(key, 3, property);
        setByte(key, 5, 0x83);
        setByte(key, 6, 0x02);
        setByte(key, 7, 0x83);
        keys.push_back(key);
      }
  // Generation modes 0-7 on each coordinate of units 0, 3 and 7, with and
  // without the identity matrix and normalisation; fog and point size.
  for (uint32_t mode = 0; mode < 8; ++mode)
    for (uint32_t unit : {0u, 3u, 7u})
      for (uint32_t variant = 0; variant < 4; ++variant) {
        FixedFunctionVertexKey key{};
        key.words[2] = (0xFu >> (variant % 4)) << (4 * unit);
        key.words[3] = 0xFu << (4 * unit);
        for (uint32_t coord = 0; coord < 4; ++coord)
          key.words[4 + coord] = ((mode + coord) % 8) << (4 * unit);
        if (variant & 1)
          key.words[0] |= 1u << (14 + unit);
        setByte(key, 0, (variant & 2 ? 0x80u : 0u) | 0x10 | (variant & 1) << 5);
        setByte(key, 1, variant & 2 ? 1 : 0);
        setByte(key, 2, 0x40);
        keys.push_back(key);
      }
  VertexProgramTextBuilder builder;
  for (const FixedFunctionVertexKey& key : keys) {
    const std::string& text = buildFixedFunctionVertexProgram(key, builder);
    ArbProgram* program = createArbProgram(ctx, kArbVertexKind, 0, nullptr);
    ASSERT_NE(program, nullptr);
    loadArbProgramString(ctx, kArbVertexKind, GL_PROGRAM_FORMAT_ASCII_ARB, int32_t(text.size()), text.c_str(),
                         program);
    EXPECT_EQ(ctx->programError.position, -1) << ctx->programError.text << "\n" << text;
    EXPECT_NE(program->compiler()->compiledStageProgram(), nullptr) << text;
    destroyArbProgram(ctx, program);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FixedFunctionSelectionOnKernel, The257thVertexKeyEvictsTheLeastRecentlyUsedProgram) {
  // Each needed-coordinate mask is a key of its own.
  draw::DerivedState& derived = draw::derivedState(ctx);
  auto selectNeeding = [&](uint32_t needed) {
    derived.texCoordComponentsNeeded = needed;
    return selectVertex();
  };
  std::set<ArbProgram*> programs;
  for (uint32_t needed = 1; needed <= 256; ++needed)
    programs.insert(selectNeeding(needed));
  EXPECT_EQ(programs.size(), 256u);
  EXPECT_EQ(programs.count(nullptr), 0u);
  EXPECT_EQ(draw::gpuState(ctx)->hardware.vertexPrograms.count(), 256u);
  // Key 1 is used again, so key 2 is the least recently used when key 257
  // comes.
  selectNeeding(1);
  backEnd.reset();
  selectNeeding(257);
  EXPECT_EQ(draw::gpuState(ctx)->hardware.vertexPrograms.count(), 256u);
  const uint32_t made = backEnd.compileRequests();
  EXPECT_GE(made, 1u);
  selectNeeding(1);
  EXPECT_EQ(backEnd.compileRequests(), made) << "key 1 stayed";
  selectNeeding(2);
  EXPECT_EQ(backEnd.compileRequests(), 2 * made) << "key 2 was evicted and is made again";
  EXPECT_EQ(ctx->programError.position, -1) << ctx->programError.text;
}

TEST_F(FixedFunctionSelectionOnKernel, AnEnvironmentColourKeepsTheProgramAndRewritesItsParameter) {
  const GLfloat first[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  glTexEnvfv(kSelTextureEnv, kSelTextureEnvColor, first);
  const TexEnvProgramKey key = blendKey(1);
  ASSERT_TRUE(key.colorSlots[0].assigned);
  ArbProgram* program = selectTexEnvProgram(ctx, key);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->kind, kArbFragmentKind);
  ASSERT_NE(program->compiler(), nullptr);
  EXPECT_NE(program->compiler()->compiledStageProgram(), nullptr);
  const ArbParameterCacheEntry& colour = program->parameterCache[key.colorSlots[0].slot];
  EXPECT_EQ(std::vector<float>(colour.value, colour.value + 4), std::vector<float>(first, first + 4));
  EXPECT_TRUE(colour.valid && colour.changed);
  const uint32_t compiles = backEnd.compileRequests();
  EXPECT_GE(compiles, 1u);

  const GLfloat second[4] = {1.0f, 0.0f, 0.5f, 0.125f};
  glTexEnvfv(kSelTextureEnv, kSelTextureEnvColor, second);
  EXPECT_EQ(selectTexEnvProgram(ctx, key), program);
  EXPECT_EQ(backEnd.compileRequests(), compiles);
  EXPECT_EQ(std::vector<float>(colour.value, colour.value + 4), std::vector<float>(second, second + 4));

  ArbProgram* twoBuffers = selectTexEnvProgram(ctx, blendKey(2));
  EXPECT_NE(twoBuffers, nullptr);
  EXPECT_NE(twoBuffers, program) << "the draw-buffer count alone separates the keys";
  EXPECT_EQ(selectTexEnvProgram(ctx, key), program) << "the cache, after a miss of the last key";
}

// Two rectangle textures on units 0 and 1 under GL_MODULATE: the key
// takes the units the texture pass resolved, with their target and
// format; the program samples both from rectangle targets and reads
// 1 / width and 1 / height of unit 0 from the first scale slot's x and y,
// of unit 1 from its z and w.
TEST_F(FixedFunctionSelectionOnKernel, RectangleUnitsReadTheirTexturesReciprocalSizes) {
  const GLsizei sizes[2][2] = {{8, 4}, {16, 2}};
  GLuint textures[2] = {};
  glGenTextures(2, textures);
  for (uint32_t unit = 0; unit < 2; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_RECTANGLE, textures[unit]);
    glTexStorage2D(GL_TEXTURE_RECTANGLE, 1, GL_RGBA8, sizes[unit][0], sizes[unit][1]);
    glEnable(GL_TEXTURE_RECTANGLE);
  }
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  validateFixedFunctionTextureUnits(ctx);
  TexEnvProgramKey key;
  buildTexEnvProgramKey(ctx, key);
  EXPECT_EQ(key.enabledUnits, 0x3u);
  EXPECT_EQ(key.validatedUnits, 0x3u);
  EXPECT_EQ(key.parameterSlotCount, 0u) << "modulate needs no colour";
  for (uint32_t unit = 0; unit < 2; ++unit) {
    const TexEnvUnitFields fields = unpackTexEnvUnitKey(key.units[unit]);
    EXPECT_EQ(fields.mode, 1u) << "GL_MODULATE";
    EXPECT_EQ(fields.target, 2u) << "rectangle";
    EXPECT_EQ(fields.baseFormat, 7u) << "GL_RGBA";
  }
  ArbProgram* program = selectTexEnvProgram(ctx, key);
  ASSERT_NE(program, nullptr);
  const auto* fragment = static_cast<const ArbFragmentProgram*>(program);
  EXPECT_EQ(program->slotWords[kArbSlotSecondCount], 2u);
  const ArbParameterCacheEntry& scales = program->parameterCache[0];
  EXPECT_TRUE(scales.valid && scales.changed);
  for (uint32_t unit = 0; unit < 2; ++unit) {
    SCOPED_TRACE(unit);
    EXPECT_EQ(fragment->textureUnits[unit].targetIndex, 2u);
    EXPECT_EQ(fragment->textureUnits[unit].rectangleScaleSlot, unit);
    EXPECT_EQ(scales.value[2 * unit], 1.0f / float(sizes[unit][0]));
    EXPECT_EQ(scales.value[2 * unit + 1], 1.0f / float(sizes[unit][1]));
  }
  EXPECT_NE(program->compiler()->compiledStageProgram(), nullptr);
  glDeleteTextures(2, textures);
  glActiveTexture(GL_TEXTURE0);
}

TEST_F(FixedFunctionSelectionOnKernel, The1025thTextureEnvironmentKeyEvictsTheLeastRecentlyUsedProgram) {
  // Keys that differ in the draw-buffer count (1-8), the regeneration
  // bits and the separate-specular and clamping flags: 8 x 4 x 4 = 128,
  // times eight environment modes and formats of unit 0.
  const uint32_t stages[8][2] = {{0, 5}, {0, 7}, {1, 5}, {1, 7}, {2, 5}, {2, 7}, {4, 5}, {4, 4}};
  auto keyOf = [&](uint32_t n) {
    TexEnvProgramKey key{};
    key.enabledUnits = key.validatedUnits = 1;
    key.flags = uint8_t(1 | (n >> 5 & 3) << 1);
    key.drawBuffersAndOverride = uint8_t((1 + (n & 7)) | (n >> 3 & 3) << 6);
    TexEnvUnitFields unit;
    unit.mode = stages[n >> 7 & 7][0];
    unit.baseFormat = stages[n >> 7 & 7][1];
    unit.target = 1;
    key.units[0] = packTexEnvUnitKey(unit);
    if (n >= 1024)
      key.units[0].bytes[7] |= 0x8;
    return key;
  };
  std::set<ArbProgram*> programs;
  for (uint32_t n = 0; n < 1024; ++n)
    programs.insert(selectTexEnvProgram(ctx, keyOf(n)));
  EXPECT_EQ(programs.size(), 1024u);
  EXPECT_EQ(programs.count(nullptr), 0u);
  selectTexEnvProgram(ctx, keyOf(0));
  backEnd.reset();
  selectTexEnvProgram(ctx, keyOf(1024));
  EXPECT_EQ(draw::gpuState(ctx)->hardware.texEnvPrograms.count(), 1024u);
  const uint32_t made = backEnd.compileRequests();
  EXPECT_GE(made, 1u);
  selectTexEnvProgram(ctx, keyOf(0));
  EXPECT_EQ(backEnd.compileRequests(), made) << "key 0 stayed";
  selectTexEnvProgram(ctx, keyOf(1));
  EXPECT_EQ(backEnd.compileRequests(), 2 * made) << "key 1 was evicted and is generated again";
}

TEST_F(FixedFunctionSelectionOnKernel, TheFragmentChoiceFollowsOverrideGlslAssemblyGeneratedPrecedence) {
  draw::DrawProgramBinding& binding = draw::drawState(ctx).program;
  draw::DerivedState& derived = draw::derivedState(ctx);
  const draw::DrawProgramBinding saved = binding;
  struct Case {
    const char* what;
    bool glslFragment;
    bool assemblyEnabled;
    uint32_t override;
    FixedFunctionFragmentSource source;
  } cases[] = {
      {"nothing in use", false, false, 0, FixedFunctionFragmentSource::Generated},
      {"a GLSL fragment stage", true, false, 0, FixedFunctionFragmentSource::GlslStage},
      {"an enabled assembly program", false, true, 0, FixedFunctionFragmentSource::AssemblyProgram},
      {"a GLSL stage over an assembly program", true, true, 0, FixedFunctionFragmentSource::GlslStage},
      {"the glBitmap override over a GLSL stage", true, false, 3, FixedFunctionFragmentSource::Generated},
      {"an image override over an assembly program", false, true, 1, FixedFunctionFragmentSource::Generated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    binding.hasProgram = c.glslFragment;
    binding.stageMask = c.glslFragment ? 0x11 : 0;
    binding.fragmentProgramEnabled = c.assemblyEnabled;
    derived.fragmentOverride = c.override;
    const FixedFunctionFragmentChoice choice = validateFixedFunctionFragmentProgram(ctx);
    EXPECT_EQ(int(choice.source), int(c.source));
    if (c.source == FixedFunctionFragmentSource::AssemblyProgram) {
      EXPECT_EQ(choice.program, ctx->arbPrograms.effectivePrograms[kArbFragmentKind]);
    }
    if (c.source != FixedFunctionFragmentSource::Generated)
      continue;
    ASSERT_NE(choice.program, nullptr);
    // With an override the pixel-rectangle texel is sampled first;
    // glBitmap kills on its w.
    std::vector<uint32_t> opcodes;
    for (const uint32_t* at = choice.program->tokenStream + 1; *at != 0x0000FFFFu;) {
      const uint32_t opcode = *at >> 8 & 0xFF;
      opcodes.push_back(opcode);
      at += opcode == kArbOpKIL ? 2 : 2 + (*at >> 16 & 0xF) + (opcode == kArbOpTEX || opcode == kArbOpTXP ? 2 : 0);
    }
    ASSERT_FALSE(opcodes.empty());
    EXPECT_EQ(opcodes[0] == kArbOpTEX, c.override != 0);
    EXPECT_EQ(opcodes.size() > 1 && opcodes[1] == kArbOpKIL, c.override == 3);
  }
  binding = saved;
  derived.fragmentOverride = 0;
}

} // namespace
} // namespace qa
