// The draw-time binding of a program's sampler elements on an OpenGL ES 3.1
// context over the simulated kernel, with the entry points called
// directly: the elements a program's sampler uniforms make, the texture
// each unit samples at the next draw (the bound one, or the dummy of its
// kind when the sampler state cannot sample it), the memo that spares an
// unchanged texture the check, and the draws that fail: a texture whose
// storage cannot be validated, a stage that cannot take the sampler state.
#include "tests/core/glsl/DrawingProgramsOnKernel.h"
#include "tests/core/resources/LinkedProgramOnKernel.h"
#include "tests/support/CurrentContextOnKernel.h"

#include "core/context/ContextVersion.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/GlslObjectTable.h"
#include "core/context/ObjectKinds.h"
#include "core/context/ObjectNameTable.h"
#include "core/dispatch/Implementations.h"
#include "core/glsl/FragmentStageOps.h"
#include "core/glsl/SamplerBinding.h"
#include "core/glsl/VertexStageOps.h"
#include "core/resources/TextureObject.h"
#include "hw/GpuContextState.h"

#include <GL/glcorearb.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>
#include <string>
#include <vector>

namespace qa {
namespace {

constexpr const char* kBoundVertex = "#version 310 es\nin vec4 p;\nvoid main() { gl_Position = p; }\n";

std::string fragmentWith(const char* declaration, const char* sampled) {
  return std::string("#version 310 es\nprecision mediump float;\n") + declaration +
         "\nout vec4 c;\nvoid main() { vec2 uv = vec2(0.5); c = " + sampled + "; }\n";
}

const std::string kOneSampler = fragmentWith("uniform sampler2D s;", "texture(s, uv)");

/// The dummy slots of the context: 2D-array float and integer.
constexpr uint32_t kFloatDummy = 0, kIntegerDummy = 2;
/// The fragment stage in the hardware order.
constexpr int32_t kHardwareFragment = 2;

class SamplerBindingOnKernel : public test::DrawingProgramsOnKernel {
protected:
  SamplerBindingOnKernel() : DrawingProgramsOnKernel(3, 1, ProfileGles2) {}

  void TearDown() override {
    setTextureStorageValidator(nullptr);
    DrawingProgramsOnKernel::TearDown();
  }

  /// The program of \p fragment, linked and in use.
  ProgramObject* use(const std::string& fragment) {
    const GLuint name = test::linkedProgram(kBoundVertex, fragment.c_str());
    glUseProgram(name);
    return static_cast<ProgramObject*>(findObject(ctx->glslTableCell->table, name));
  }

  /// A 4 x 4 texture of \p format with \p levels levels bound to the
  /// active unit's 2D target, filtered by \p minFilter and \p magFilter;
  /// \p levels 0 leaves it without storage.
  TextureObject* texture2D(GLenum format, GLsizei levels, GLint minFilter, GLint magFilter) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    if (levels)
      glTexStorage2D(GL_TEXTURE_2D, levels, format, 4, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    return ctx->texture.textureUnits[ctx->texture.activeTextureUnit].boundTexture[TextureTarget2D];
  }

  void draw() { glDrawArraysGles(GL_TRIANGLES, 0, 3); }

  /// Uses \p program again, so that the next draw binds its samplers
  /// whatever changed.
  void reuse(const ProgramObject* program) {
    glUseProgram(0);
    glUseProgram(program->name);
  }

  const TextureObject* sampledOn(uint32_t unit) const { return ctx->texture.textureUnits[unit].samplingTexture; }
  const TextureObject* dummy(uint32_t slot) const { return ctx->texture.dummyTexture[slot]; }

};

TEST_F(SamplerBindingOnKernel, EachUnitSamplesItsTextureOrTheDummyOfItsKind) {
  struct Case {
    const char* what;
    GLenum format;
    GLsizei levels;
    GLint minFilter, magFilter;
    /// The texture itself, or the dummy slot it is replaced by.
    bool sampled;
    uint32_t dummySlot;
  };
  const Case cases[] = {
      {"a float texture filtered linearly", GL_RGBA8, 1, GL_LINEAR, GL_LINEAR, true, 0},
      {"an integer texture filtered linearly", GL_RGBA32UI, 1, GL_LINEAR, GL_LINEAR, false, kIntegerDummy},
      {"an integer texture magnified linearly", GL_RGBA32UI, 1, GL_NEAREST, GL_LINEAR, false, kIntegerDummy},
      {"an integer texture filtered nearest", GL_RGBA32UI, 1, GL_NEAREST, GL_NEAREST, true, 0},
      {"an integer texture with nearest mipmaps", GL_RGBA32UI, 3, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST, true, 0},
      {"an integer texture with linear mipmaps", GL_RGBA32UI, 3, GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, false,
       kIntegerDummy},
      {"a texture without storage", GL_RGBA8, 0, GL_LINEAR, GL_LINEAR, false, kFloatDummy},
  };
  ASSERT_NE(use(kOneSampler), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TextureObject* texture = texture2D(c.format, c.levels, c.minFilter, c.magFilter);
    draw();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR)) << "an unusable texture is replaced silently";
    EXPECT_EQ(sampledOn(0), c.sampled ? texture : dummy(c.dummySlot));
  }
}

TEST_F(SamplerBindingOnKernel, SamplerElementsTakeTheUnitsOfTheirBindings) {
  struct Case {
    const char* what;
    std::string fragment;
    std::vector<uint32_t> units;
  };
  const Case cases[] = {
      {"binding 3, four elements", fragmentWith("layout(binding = 3) uniform sampler2D s[4];",
                                                "texture(s[0], uv) + texture(s[1], uv) + texture(s[2], uv) + "
                                                "texture(s[3], uv)"),
       {3, 4, 5, 6}},
      // The front end checks the binding against the first dimension only:
      // the elements past the last unit take the last unit.
      {"binding 190, two by two", fragmentWith("layout(binding = 190) uniform sampler2D s[2][2];",
                                               "texture(s[0][0], uv) + texture(s[0][1], uv) + "
                                               "texture(s[1][0], uv) + texture(s[1][1], uv)"),
       {190, 191, 191, 191}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramObject* program = use(c.fragment);
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->samplerElementCount, c.units.size());
    for (uint32_t i = 0; i < program->samplerElementCount; ++i) {
      const ProgramSamplerElement& element = program->samplerElements[i];
      ASSERT_NE(element.unit, nullptr) << i;
      EXPECT_EQ(*element.unit, c.units[i]) << i;
      EXPECT_EQ(element.targetClass, uint32_t(TextureTarget2D)) << i;
      ASSERT_EQ(element.stageEntryCount, 1u) << i;
      EXPECT_EQ(element.stageEntries[0].hardwareStage, kHardwareFragment) << i;
    }
    for (uint32_t unit : c.units)
      ctx->texture.textureUnits[unit].samplingTexture = nullptr;
    draw();
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    for (uint32_t unit : c.units)
      EXPECT_EQ(sampledOn(unit), dummy(kFloatDummy)) << "unit " << unit << " samples its incomplete default";
    EXPECT_EQ(sampledOn(c.units.front() - 1), nullptr) << "the unit before the first is not touched";
  }
}

TEST_F(SamplerBindingOnKernel, AnUnchangedTextureAndSamplerStateAreNotCheckedAgain) {
  const ProgramObject* program = use(kOneSampler);
  ASSERT_NE(program, nullptr);
  TextureObject* texture = texture2D(GL_RGBA8, 1, GL_LINEAR, GL_LINEAR);
  draw();
  ASSERT_EQ(sampledOn(0), texture);
  // A flag the check would refuse, behind the memo's back: the next
  // binding keeps the remembered verdict.
  texture->needsNearestFiltering = 1;
  reuse(program);
  draw();
  EXPECT_EQ(sampledOn(0), texture) << "same sampler state, same contents: no check";
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  draw();
  EXPECT_EQ(sampledOn(0), dummy(kFloatDummy)) << "a sampler state change checks again";
  texture->needsNearestFiltering = 0;
  reuse(program);
  draw();
  EXPECT_EQ(sampledOn(0), dummy(kFloatDummy)) << "the remembered verdict stands";
  ++texture->changeCount;
  reuse(program);
  draw();
  EXPECT_EQ(sampledOn(0), texture) << "a contents change checks again";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

TEST_F(SamplerBindingOnKernel, ABoundSamplerObjectDecidesBySerial) {
  ASSERT_NE(use(kOneSampler), nullptr);
  TextureObject* texture = texture2D(GL_RGBA32UI, 1, GL_NEAREST, GL_NEAREST);
  GLuint sampler = 0;
  glGenSamplers(1, &sampler);
  SamplerObject* object = static_cast<SamplerObject*>(findObject(ctx->samplerTable, sampler));
  ASSERT_NE(object, nullptr);
  // glBindSampler's binding (not an entry point yet): one reference held
  // by the unit.
  retainObject(object);
  ctx->texture.samplerBinding[0] = object;
  draw();
  EXPECT_EQ(sampledOn(0), dummy(kIntegerDummy)) << "the sampler object's linear filter is in force";
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  draw();
  EXPECT_EQ(sampledOn(0), texture) << "a new serial checks again";
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

bool refuseStorage(GlContext*, TextureObject*, uint32_t) { return false; }

TEST_F(SamplerBindingOnKernel, ATextureWhoseStorageCannotBeValidatedFailsEveryDraw) {
  const ProgramObject* program = use(kOneSampler);
  ASSERT_NE(program, nullptr);
  TextureObject* texture = texture2D(GL_RGBA8, 1, GL_LINEAR, GL_LINEAR);
  // A mutable texture whose base level has no place in its storage yet.
  texture->immutable = 0;
  texture->faces[0].allocatedLevelMask = 0;
  setTextureStorageValidator(refuseStorage);
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(texture->storageValidationFailed, 1);
  EXPECT_NE(gpu().hardware.defaultFragmentProgram, nullptr) << "the default programs are bound";
  EXPECT_EQ(sampledOn(0), dummy(kFloatDummy));
  setTextureStorageValidator(nullptr);
  reuse(program);
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION)) << "the remembered failure fails the next draw";
  EXPECT_EQ(sampledOn(0), dummy(kFloatDummy));
}

TEST_F(SamplerBindingOnKernel, AStageThatCannotTakeTheSamplerStateFailsTheDraw) {
  ProgramObject* program = use(kOneSampler);
  ASSERT_NE(program, nullptr);
  texture2D(GL_RGBA8, 1, GL_LINEAR, GL_LINEAR);
  draw();
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ASSERT_EQ(program->samplerElements[0].stageEntryCount, 1u);
  // A stage has 32 sampler slots.
  program->samplerElements[0].stageEntries[0].bindingSlot = 32;
  reuse(program);
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_INVALID_OPERATION));
}

// A bound pipeline samples through the merged elements of its stage
// programs.
TEST_F(SamplerBindingOnKernel, APipelineBindsTheSamplersOfItsStagePrograms) {
  const std::string fragment = fragmentWith("layout(binding = 2) uniform sampler2D s;", "texture(s, uv)");
  const char* vertexSource = kBoundVertex;
  const char* fragmentSource = fragment.c_str();
  const GLuint vertex = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &vertexSource);
  const GLuint pixel = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &fragmentSource);
  GLuint pipeline = 0;
  glGenProgramPipelines(1, &pipeline);
  glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertex);
  glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pixel);
  glBindProgramPipeline(pipeline);
  ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  ctx->texture.activeTextureUnit = 2;
  const TextureObject* texture = texture2D(GL_RGBA8, 1, GL_LINEAR, GL_LINEAR);
  ctx->texture.activeTextureUnit = 0;
  draw();
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
  EXPECT_EQ(ctx->texture.textureUnits[2].samplingTexture, texture);
  glBindProgramPipeline(0);
}

// The external-texture rule with GL_OES_EGL_image_external_essl3 on: a
// linear or nearest minification and clamped s and t wraps, nothing else.
TEST_F(SamplerBindingOnKernel, AnExternalTextureWantsClampedWrapsWhileTheEssl3ExtensionIsOn) {
  struct Case {
    const char* what;
    bool extension;
    GLint minFilter, wrapS, wrapT;
    bool usable;
  };
  const Case cases[] = {
      {"clamped and linear", true, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, true},
      {"a repeat wrap in s", true, GL_LINEAR, GL_REPEAT, GL_CLAMP_TO_EDGE, false},
      {"a mirrored wrap in t", true, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_MIRRORED_REPEAT, false},
      {"a mipmap filter", true, GL_LINEAR_MIPMAP_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, false},
      {"a repeat wrap without the extension", false, GL_LINEAR, GL_REPEAT, GL_REPEAT, true},
  };
  TextureObject* texture = texture2D(GL_RGBA8, 3, GL_LINEAR, GL_LINEAR);
  // The same complete storage, taken as an external image.
  texture->targetIndex = TextureTargetExternal;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx->info.extensions.enabled[Ext_GL_OES_EGL_image_external_essl3] = c.extension;
    SamplerParams sampler = texture->sampler;
    sampler.minFilter = c.minFilter == GL_LINEAR ? FilterLinear
                        : c.minFilter == GL_NEAREST ? FilterNearest
                                                    : FilterLinearMipmapNearest;
    sampler.wrapS = c.wrapS == GL_CLAMP_TO_EDGE ? WrapClampToEdge : c.wrapS == GL_REPEAT ? WrapRepeat : WrapMirroredRepeat;
    sampler.wrapT = c.wrapT == GL_CLAMP_TO_EDGE ? WrapClampToEdge : c.wrapT == GL_REPEAT ? WrapRepeat : WrapMirroredRepeat;
    uint32_t levels = 0;
    EXPECT_EQ(isTextureUsable(ctx, *texture, TextureTargetExternal, sampler, levels), c.usable);
  }
  texture->targetIndex = TextureTarget2D;
}

// Validation refreshes the binding of each sampled unit's texture as the
// draw does, without a message for an unusable one.
TEST_F(SamplerBindingOnKernel, ValidationRefreshesTheLevelsOfEachSampledUnit) {
  const ProgramObject* program = use(kOneSampler);
  ASSERT_NE(program, nullptr);
  texture2D(GL_RGBA8, 3, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST);
  uint32_t& levels = ctx->texture.textureUnits[0].completeLevelMask[TextureTarget2D];
  levels = 0;
  glValidateProgram(program->name);
  EXPECT_EQ(levels, 0x7u) << "the three levels of the mipmapped storage";
  EXPECT_EQ(program->validateStatus, 1);
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

/// A desktop OpenGL 2.1 context, whose fixed-function texturing shares the
/// units with a program that has no fragment stage.
class FixedFunctionTexturingOnKernel : public test::CurrentContextOnKernel {
protected:
  void SetUp() override {
    test::CurrentContextOnKernel::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    test::installProgramOps();
    ASSERT_NO_FATAL_FAILURE(createCurrentContext(2, 1, ProfileCompatibility));
    ASSERT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    // Context creation promotes the request to the newest compatibility
    // version; the version row the validation reads is put back.
    ASSERT_EQ(resolveContextVersion(ctx->version, 2, 1, ProfileCompatibility, false, false), VersionResolved);
  }

  /// A linked program of one vertex shader sampling a cube map on unit 0.
  GLuint vertexOnlyProgram() {
    const GLuint program = glCreateProgram();
    glAttachShader(program, test::compiledShader(GL_VERTEX_SHADER,
                                                 "#version 120\nuniform samplerCube s;\n"
                                                 "void main() { gl_Position = textureCube(s, vec3(1.0)); }\n"));
    glLinkProgram(program);
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    EXPECT_EQ(status, GL_TRUE);
    return program;
  }

  std::string infoLog(GLuint program) {
    char log[512] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    return log;
  }
};

TEST_F(FixedFunctionTexturingOnKernel, EnabledTargetsGiveEachUnitTheOneItSamples) {
  constexpr GLenum kExternal = 0x8D65;
  struct Step {
    GLenum cap;
    bool on;
    int8_t effective;
  };
  const Step steps[] = {
      {GL_TEXTURE_2D, true, 1},        {GL_TEXTURE_1D, true, 1},        {GL_TEXTURE_3D, true, 3},
      {GL_TEXTURE_CUBE_MAP, true, 4},  {GL_TEXTURE_3D, false, 4},       {GL_TEXTURE_CUBE_MAP, false, 1},
      {GL_TEXTURE_RECTANGLE, true, 2}, {kExternal, true, 5},            {kExternal, false, 2},
      {GL_TEXTURE_RECTANGLE, false, 1}, {GL_TEXTURE_2D, false, 0},      {GL_TEXTURE_1D, false, -1},
  };
  const RasterState& raster = ctx->raster;
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << std::hex << step.cap << (step.on ? " on" : " off"));
    if (step.on)
      glEnable(step.cap);
    else
      glDisable(step.cap);
    EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
    EXPECT_EQ(raster.unitEffectiveTarget[0], step.effective);
    EXPECT_EQ(raster.anyUnitEnabled, step.effective >= 0 ? 1 : 0);
    EXPECT_EQ(raster.unitEffectiveTarget[1], -1) << "another unit keeps its own";
  }
}

TEST_F(FixedFunctionTexturingOnKernel, ASamplerOnAUnitTexturedWithAnotherTargetFailsValidation) {
  const GLuint program = vertexOnlyProgram();
  glEnable(GL_TEXTURE_2D);
  glValidateProgram(program);
  GLint status = 1;
  glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
  EXPECT_EQ(status, GL_FALSE);
  EXPECT_EQ(infoLog(program),
            "Validation Error: A sampler points to a texture unit used by fixed function with an incompatible "
            "target.\n");
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_TEXTURE_CUBE_MAP);
  glValidateProgram(program);
  glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
  EXPECT_EQ(status, GL_TRUE) << "the unit samples a cube map for both";
  EXPECT_EQ(infoLog(program), "");
  EXPECT_EQ(takeGlError(ctx), GLenum(GL_NO_ERROR));
}

} // namespace
} // namespace qa
