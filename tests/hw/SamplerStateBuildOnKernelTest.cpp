// Textures sampled by draws on contexts over the simulated kernel, with the
// entry points called directly: the draw builds the texture's surface
// state and its sampler state from the GL parameters, the draw's surface
// phases place both in the state heaps, and a parameter change reaches the
// next draw's sampler state. The encoding of a GL texture's parameters on
// OpenGL ES and desktop contexts: the cube edge mode of OpenGL ES, the
// stencil texture mode, the LOD range of rectangles and of the context's
// levels, the clamped bias.
#include "tests/core/glsl/DrawingProgramsOnKernel.h"

#include "core/context/GlContext.h"
#include "core/context/ObjectKinds.h"
#include "core/glsl/SamplerBinding.h"
#include "core/resources/PixelFormatTable.h"
#include "core/resources/SamplerEncodings.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"
#include "tests/support/BatchDecoder.h"
#include "tests/support/SurfaceStateDecoder.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>

namespace qa {
namespace {

constexpr const char* kVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kFragment = "#version 310 es\nprecision mediump float;\nuniform sampler2D s;\nout vec4 c;\n"
                                  "void main() { c = texture(s, vec2(0.5)); }\n";
// The header key by which drawnSamplerState picks the fragment sampler-table command out of a
// draw's commands.
constexpr uint32_t kFragmentSamplerPointer = 0x782F0000;
constexpr uint32_t kFragmentLayout = 4;

// Extracts bits high to low, both included, without sign extension; bits 19 to 8 give the mask (2u
// << 11) - 1 = 0xFFF.
uint32_t fieldOf(const uint32_t* state, uint32_t dword, uint32_t high, uint32_t low) {
  return state[dword] >> low & ((2u << (high - low)) - 1);
}

// Draws with a program that samples unit 0 at a fixed coordinate. The fragment stage's surface
// layout is supplied by the fixture and lent to the context by pointer, from SetUp until TearDown.
class SampledTextureOnKernel : public test::DrawingProgramsOnKernel {
protected:
  SampledTextureOnKernel() : DrawingProgramsOnKernel(3, 1, ProfileGles2) {}

  void SetUp() override {
    DrawingProgramsOnKernel::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before the context is used.
    if (IsSkipped() || HasFatalFailure())
      return;
    glUseProgram(test::linkedProgram(kVertex, kFragment));
    // The fragment stage reads one texture through one sampler.
    layout.samplerCount = 1;
    // One bit per texture slot: bit 0 alone, matching the count of 1.
    layout.textureSlotMask = 1;
    layout.textureSlotCount = 1;
    gpu().hardware.drawSurfaces.layouts[kFragmentLayout] = &layout;
  }

  void TearDown() override {
    // TearDown runs even after SetUp stopped early, so the context may not exist. The pointer is
    // taken back before the base teardown and before the layout member dies.
    if (ctx)
      gpu().hardware.drawSurfaces.layouts[kFragmentLayout] = nullptr;
    DrawingProgramsOnKernel::TearDown();
  }

  // Creates an 8x4 texture and leaves it bound to unit 0; the context owns the returned object. S
  // and T get different wrap modes so that swapped axes would show.
  TextureObject* texture2D(GLsizei levels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, levels, GL_RGBA8, 8, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
    return ctx->texture.textureUnits[0].boundTexture[TextureTarget2D];
  }

  /// The fragment sampler table the draw placed in the dynamic-state heap;
  /// null when the draw sent no fragment sampler pointer.
  const uint32_t* drawnSamplerState() {
    const std::vector<test::DecodedCommand> commands =
        commandsAppendedBy([] { glDrawArraysGles(GL_TRIANGLES, 0, 3); });
    // Word 1 of the command is an offset into the dynamic-state heap whose low five bits are not
    // part of the address: 0x45 would mean offset 0x40. The result points into the heap's mapping
    // and is no copy.
    for (const test::DecodedCommand& c : commands)
      if (c.Header.commandKey() == kFragmentSamplerPointer)
        return reinterpret_cast<const uint32_t*>(gpu().indirectState.dynamicState.mapping + (c.dword(1) & ~0x1Fu));
    return nullptr;
  }

  /// True when the surface-state heap holds \p state (its dwords before the
  /// relocated base address).
  bool surfaceHeapHolds(const uint32_t* state) {
    const IndirectStateBuffer& heap = gpu().indirectState.surfaceState;
    // Surface states are looked for at 64-byte steps, and only where a whole one fits into the
    // used part: with 100 bytes used, only offset 0 is tried. The comparison covers 32 bytes,
    // eight dwords.
    for (uint32_t at = 0; at + 64 <= heap.used; at += 64)
      if (std::memcmp(heap.mapping + at, state, 32) == 0)
        return true;
    return false;
  }

  // The context holds a pointer to this member while a test runs.
  StageSurfaceLayout layout{};
};

TEST_F(SampledTextureOnKernel, ADrawPlacesTheTexturesSurfaceAndSamplerStates) {
  TextureObject* texture = texture2D(3);
  const uint32_t* sampler = drawnSamplerState();
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(texture->surfaceStateValid, 1u);

  const test::DecodedSurfaceState surface = test::decodeSurfaceState(texture->hardwareState.binding.primaryState);
  EXPECT_EQ(surface.type, uint32_t(kSurfaceType2D));
  EXPECT_EQ(surface.width, 8u);
  EXPECT_EQ(surface.height, 4u);
  // The field holds the level count less one.
  EXPECT_EQ(surface.mipCount, 2u) << "three levels from the base";
  EXPECT_EQ(surface.format, uint32_t(texture->format->surfaceFormat));
  EXPECT_TRUE(surfaceHeapHolds(texture->hardwareState.binding.primaryState));
  // The slot refers to the fields inside the texture object, not to a copy of them.
  EXPECT_EQ(gpu().hardware.shadow->textureSlots[kHardwareStageFragment][0].texture, &texture->hardwareState.binding);

  EXPECT_EQ(fieldOf(sampler, 0, 16, 14), 1u) << "linear minification";
  EXPECT_EQ(fieldOf(sampler, 0, 21, 20), 3u) << "linear mipmaps";
  EXPECT_EQ(fieldOf(sampler, 0, 19, 17), 1u) << "linear magnification";
  EXPECT_EQ(fieldOf(sampler, 3, 8, 6), 2u) << "s clamps to edge";
  EXPECT_EQ(fieldOf(sampler, 3, 5, 3), 1u) << "t mirrors";
  EXPECT_EQ(fieldOf(sampler, 3, 2, 0), 0u) << "no r for 2D";
  // The LOD fields have eight fraction bits. GL's default maximum of 1000 is cut to the last of 14
  // levels, 13, giving 13 * 256 = 3328; the default minimum of -1000 becomes 0 in the next check.
  EXPECT_EQ(fieldOf(sampler, 1, 19, 8), 13u * 256u) << "max LOD 1000 within the context's 14 levels";
  EXPECT_EQ(fieldOf(sampler, 1, 31, 20), 0u);
  EXPECT_EQ(std::memcmp(sampler, texture->hardwareState.samplerState, 16), 0);
}

// The first draw leaves a cached pair and a filled slot, so the second shows that the setters make
// both out of date. A null result there would mean that the draw sent no new sampler table.
TEST_F(SampledTextureOnKernel, AParameterChangeReachesTheNextDrawsSamplerState) {
  TextureObject* texture = texture2D(1);
  ASSERT_NE(drawnSamplerState(), nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  const uint32_t* sampler = drawnSamplerState();
  ASSERT_NE(sampler, nullptr);
  EXPECT_EQ(fieldOf(sampler, 0, 16, 14), 0u);
  EXPECT_EQ(fieldOf(sampler, 0, 21, 20), 0u);
  EXPECT_EQ(fieldOf(sampler, 0, 19, 17), 0u);
  // The setters renew the parameter block's stamp, and a plain encoding takes that stamp over.
  EXPECT_EQ(texture->hardwareState.cachedSamplerStamp, texture->sampler.stateStamp);
}

TEST_F(SampledTextureOnKernel, AnotherTextureOnTheUnitIsBuiltAndBound) {
  TextureObject* first = texture2D(1);
  ASSERT_NE(drawnSamplerState(), nullptr);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // The size differs from the first texture's 8x4 in both dimensions, so a surface state left over
  // from the first would be noticed.
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 16, 2);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  TextureObject* second = ctx->texture.textureUnits[0].boundTexture[TextureTarget2D];
  ASSERT_NE(drawnSamplerState(), nullptr);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(test::decodeSurfaceState(second->hardwareState.binding.primaryState).width, 16u);
  EXPECT_EQ(test::decodeSurfaceState(second->hardwareState.binding.primaryState).height, 2u);
  // Surface stamps must differ between textures, not just between rebuilds of one, or a slot could
  // take the second texture for the first.
  EXPECT_NE(second->hardwareState.surfaceStamp, first->hardwareState.surfaceStamp);
  EXPECT_EQ(gpu().hardware.shadow->textureSlots[kHardwareStageFragment][0].texture, &second->hardwareState.binding);
  EXPECT_TRUE(surfaceHeapHolds(second->hardwareState.binding.primaryState));
}

/// The encoding of GL textures' parameters, without drawing.
class SamplerEncodingOnKernel : public test::DrawingProgramsOnKernel {
protected:
  // The defaults give an OpenGL ES 3.1 context; the desktop fixture passes another version and
  // profile.
  explicit SamplerEncodingOnKernel(int32_t major = 3, int32_t minor = 1, ContextProfile profile = ProfileGles2)
      : DrawingProgramsOnKernel(major, minor, profile) {}

  // Target and index must name the same kind of texture, one as the GL enum and the other as the
  // context's table index. Binding the new name creates the object, so parameters can be set
  // without storage.
  TextureObject* bound(GLenum target, uint32_t index) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(target, name);
    return ctx->texture.textureUnits[0].boundTexture[index];
  }

  // Encodes with the texture's own sampler parameters and leaves the result in state and border,
  // which the next call overwrites.
  void encode(const TextureObject& texture) { encodeSamplerState(ctx, texture, texture.sampler, 0, state, border); }

  uint32_t state[4] = {};
  uint32_t border[4] = {};
};

// The three wrap modes differ, so finding 2, the clamp-to-edge mode, in all three fields shows
// that t and r took the mode of s.
TEST_F(SamplerEncodingOnKernel, EsCubesAreSeamlessAndCopyTheirSMode) {
  TextureObject* cube = bound(GL_TEXTURE_CUBE_MAP, TextureTargetCubeMap);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_MIRRORED_REPEAT);
  encode(*cube);
  EXPECT_EQ(fieldOf(state, 1, 0, 0), 1u) << "cube edge mode in OpenGL ES 3.0 and later";
  EXPECT_EQ(fieldOf(state, 3, 8, 6), 2u);
  EXPECT_EQ(fieldOf(state, 3, 5, 3), 2u);
  EXPECT_EQ(fieldOf(state, 3, 2, 0), 2u);
}

TEST_F(SamplerEncodingOnKernel, TheStencilTextureModeComparesWithOne) {
  TextureObject* depth = bound(GL_TEXTURE_2D, TextureTarget2D);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, 4, 4);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LESS);
  encode(*depth);
  EXPECT_EQ(fieldOf(state, 1, 3, 1), 4u) << "GL_LESS while depth is sampled";
  // Only the texture mode changes between the two encodings; the compare function stays GL_LESS,
  // so the field's move from 4 to 1 is due to the mode.
  glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  encode(*depth);
  EXPECT_EQ(fieldOf(state, 1, 3, 1), 1u) << "whatever the compare function";
}

TEST_F(SamplerEncodingOnKernel, BiasesBelowMinusSixteenAreClamped) {
  TextureObject* texture = bound(GL_TEXTURE_2D, TextureTarget2D);
  struct Case {
    float bias;
    uint32_t field;
  };
  const Case cases[] = {{-20.0f, 0x1000}, {-16.0f, 0x1000}, {-1.0f, 0x1F00}, {15.0f, 0x0F00}, {40.0f, 0x0F00}};
  for (const Case& c : cases) {
    // Writes the float and the fixed-point copy directly, without a GL setter, and checks that
    // both ways of clamping agree. For -20 the clamp gives -16, which is -4096 in fixed point and
    // 0x1000 in the low 13 bits; 40 stops at 15, or 0x0F00.
    texture->sampler.lodBias = c.bias;
    texture->sampler.lodBiasFixed = uint32_t(clampLodToFixedPoint(c.bias));
    encode(*texture);
    EXPECT_EQ(fieldOf(state, 0, 13, 1), c.field) << c.bias;
    EXPECT_EQ(texture->sampler.lodBiasFixed & 0x1FFF, c.field) << "the setters' fixed-point copy";
  }
}

// Runs the same helpers on a desktop core 4.4 context, where the number of levels and the cube
// edge rule differ from OpenGL ES.
class DesktopSamplerEncodingOnKernel : public SamplerEncodingOnKernel {
protected:
  DesktopSamplerEncodingOnKernel() : SamplerEncodingOnKernel(4, 4, ProfileCore) {}
};

TEST_F(DesktopSamplerEncodingOnKernel, RectanglesHaveNoLodRangeAndOthersStopAtTheLastLevel) {
  TextureObject* rectangle = bound(GL_TEXTURE_RECTANGLE, TextureTargetRectangle);
  // A rectangle texture has no mipmaps, so both ends of its range encode as 0 whatever the LOD
  // parameters hold.
  encode(*rectangle);
  EXPECT_EQ(fieldOf(state, 1, 19, 8), 0u);
  EXPECT_EQ(fieldOf(state, 1, 31, 20), 0u);
  TextureObject* plain = bound(GL_TEXTURE_2D, TextureTarget2D);
  glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 2.5f);
  encode(*plain);
  // The last of 15 levels is 14, and 14 * 256 = 3584 still fits the 12-bit field; the minimum of
  // 2.5 gives 640.
  EXPECT_EQ(fieldOf(state, 1, 19, 8), 14u * 256u) << "15 levels on desktop";
  EXPECT_EQ(fieldOf(state, 1, 31, 20), 640u);
  EXPECT_EQ(fieldOf(state, 1, 0, 0), 0u) << "a desktop cube edge mode follows the seamless flags";
}

} // namespace
} // namespace qa
