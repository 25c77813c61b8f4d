// Texture units, the texture environment, image units and memory barriers
// as an application reaches them: the driver loaded through the platform
// loader, a debug context current on a window, calls by name through the
// platform table, errors read with glGetError, texts from the debug log and
// the batches the simulated kernel received.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;
using qa::test::SubmittedCommand;

// Written out as numbers because glcorearb.h declares the core profile, which has no names for the
// fixed-function environment.
constexpr GLenum kTextureEnv = 0x2300;
constexpr GLenum kTextureEnvMode = 0x2200;
constexpr GLenum kTextureEnvColor = 0x2201;
constexpr GLenum kTextureFilterControl = 0x8500;
constexpr GLenum kPointSprite = 0x8861;
constexpr GLenum kCoordReplace = 0x8862;
constexpr GLenum kRgbScale = 0x8573;
constexpr GLenum kQ = 0x2003;
constexpr GLenum kTextureGenMode = 0x2500;
constexpr GLenum kSphereMap = 0x2402;

// A derived fixture supplies the API through api(). This base turns it into a debug context and
// adds helpers for reading the debug log and the submitted pipe controls. It stays abstract, so
// each test must choose an API.
class TextureUnitsDriverTest : public LoadedContext {
protected:
  // The debug form is needed because expectLogEndsWith compares message texts, not just error
  // codes.
  ContextRequest request() const override { return api().debug(); }
  virtual ContextRequest api() const = 0;

  // An ES 1 context leaves here before debug output is enabled, so tests on Gles1DriverTest can
  // check error codes but not message texts.
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure() || api().Api == qa::test::LoaderApi::Gles1)
      return;
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
    // Messages from the setup calls are dropped here, so that a later text check sees what the
    // test itself provoked.
    drainLog();
  }

  /// The newest debug message ends with \p text.
  static void expectLogEndsWith(const std::string& text) {
    const std::string log = drainLog();
    // The size check must come first and be fatal. With a log shorter than the text, the unsigned
    // subtraction below would wrap and substr would throw instead of reporting a failed
    // expectation.
    ASSERT_GE(log.size(), text.size()) << log;
    EXPECT_EQ(log.substr(log.size() - text.size()), text);
  }

  /// The PIPE_CONTROL dwords 1 of the batches submitted from \p start on.
  static std::vector<uint32_t> pipeControlsSince(size_t start) {
    std::vector<uint32_t> found;
    // The start value is a batch count read before the calls under test. Batches the kernel
    // received earlier are therefore left out.
    for (const SubmittedCommand& c : commandsSince(start))
      if (std::string(c.command.name()) == "PIPE_CONTROL")
        found.push_back(c.command.dword(1));
    return found;
  }

  // One pipe control must carry all three mask bits at once. For example 0x00105420 counts, while
  // 0x00100020 followed by 0x00005000 does not, because bits are not gathered across commands.
  static bool hasFlush(const std::vector<uint32_t>& controls) {
    for (uint32_t dword1 : controls)
      if ((dword1 & 0x00105020u) == 0x00105020u)
        return true;
    return false;
  }

  // The end of every batch invalidates the read caches; the barrier's
  // texture invalidation is the pipe control that invalidates the texture
  // cache alone.
  static bool hasTextureInvalidation(const std::vector<uint32_t>& controls) {
    // This is an equality on the low 24 bits, not a bit test: 0x400 matches, but 0x408 or 0x418
    // does not. The top byte is ignored.
    for (uint32_t dword1 : controls)
      if ((dword1 & 0x00FFFFFFu) == 0x400u)
        return true;
    return false;
  }

  // The new texture stays bound to the active unit without storage. A glTexStorage2D call that
  // follows applies to it, and a test that wants an empty texture simply makes no such call.
  static GLuint boundTexture() {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    return name;
  }
};

class CompatibilityDriverTest : public TextureUnitsDriverTest {
  ContextRequest api() const override { return ContextRequest::compat(); }
};
// This is the fixture for which SetUp skips the debug output.
class Gles1DriverTest : public TextureUnitsDriverTest {
  ContextRequest api() const override { return ContextRequest::gles1(); }
};
class Gles31DriverTest : public TextureUnitsDriverTest {
  ContextRequest api() const override { return ContextRequest::gles(); }
};
class CoreDriverTest : public TextureUnitsDriverTest {
  ContextRequest api() const override { return ContextRequest::core(); }
};

// Units 0 to 191 can be selected and 192 is the first one refused. The ARB alias is tried with the
// same value to show that it shares the limit.
TEST_F(CompatibilityDriverTest, ActiveTextureStopsAtTheCombinedUnits) {
  gl("glActiveTexture", GLenum(GL_TEXTURE0 + 191));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glActiveTexture", GLenum(GL_TEXTURE0 + 192));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  gl("glActiveTextureARB", GLenum(GL_TEXTURE0 + 192));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

// ES 1 has a smaller limit than the compatibility profile: 63 is the last unit accepted.
TEST_F(Gles1DriverTest, ActiveTextureStopsAtTheCombinedUnits) {
  gl("glActiveTexture", GLenum(GL_TEXTURE0 + 63));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glActiveTexture", GLenum(GL_TEXTURE0 + 64));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  // Unit 63 is still active, since the refused call does not move the selection. Going back to
  // unit 0 leaves the scale value as the one thing the next calls are judged on.
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  // The values are 16.16 fixed point, so 3 << 16 is 3.0 and 4 << 16 is 4.0. A combine scale has to
  // be 1, 2 or 4, which is why 3.0 is a bad value and 4.0 passes.
  gl("glTexEnvx", kTextureEnv, kRgbScale, GLint(3 << 16));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "the fixed-point forms are ES 1 entry points";
  gl("glTexEnvxOES", kTextureEnv, kRgbScale, GLint(4 << 16));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_F(CompatibilityDriverTest, EnvironmentAndGenerationErrorsReachTheApplication) {
  const GLfloat color[4] = {0, 0, 0, 1};
  // Most rows come in pairs on either side of a rule: scale 3 against 4, colour by scalar against
  // vector, unit 31 against 32. The environment reaches to unit 31, far below the 192 units that
  // can be made active.
  checkErrors({
      {"scale 3", [] { gl("glTexEnvi", kTextureEnv, kRgbScale, GLint(3)); }, GL_INVALID_VALUE},
      {"scale 4", [] { gl("glTexEnvi", kTextureEnv, kRgbScale, GLint(4)); }, GL_NO_ERROR},
      {"colour through a scalar form",
       [] { gl("glTexEnvf", kTextureEnv, kTextureEnvColor, GLfloat(1)); }, GL_INVALID_ENUM},
      {"colour through a vector form", [&] { gl("glTexEnvfv", kTextureEnv, kTextureEnvColor, color); },
       GL_NO_ERROR},
      {"sphere map on Q", [] { gl("glTexGeni", kQ, kTextureGenMode, GLint(kSphereMap)); }, GL_INVALID_ENUM},
      {"unit 31", [] { gl("glMultiTexEnviEXT", GLenum(GL_TEXTURE0 + 31), kTextureEnv, kTextureEnvMode,
                          GLint(GL_REPLACE)); }, GL_NO_ERROR},
      {"unit 32", [] { gl("glMultiTexEnviEXT", GLenum(GL_TEXTURE0 + 32), kTextureEnv, kTextureEnvMode,
                          GLint(GL_REPLACE)); }, GL_INVALID_OPERATION},
  });
  // Unit 8 still has a texture environment, which ends at unit 31. The errors below therefore come
  // from the tighter limit of eight units on coordinate replacement and coordinate generation.
  gl("glActiveTexture", GLenum(GL_TEXTURE0 + 8));
  checkErrors({
      {"point sprite on unit 8", [] { gl("glTexEnvi", kPointSprite, kCoordReplace, GLint(GL_TRUE)); },
       GL_INVALID_OPERATION},
      {"texgen on unit 8", [] { gl("glTexGeni", GLenum(0x2000), kTextureGenMode, GLint(kSphereMap)); },
       GL_INVALID_OPERATION},
  });
}

// Core contexts refuse the environment and filter-control targets as unknown enums, but glTexEnvi
// itself must stay callable, because coordinate replacement for point sprites goes through it.
TEST_F(CoreDriverTest, OnlyPointSpritesAreLeftOfTheEnvironment) {
  checkErrors({
      {"environment", [] { gl("glTexEnvi", kTextureEnv, kTextureEnvMode, GLint(GL_REPLACE)); }, GL_INVALID_ENUM},
      {"filter control",
       [] { gl("glTexEnvf", kTextureFilterControl, GLenum(GL_TEXTURE_LOD_BIAS), GLfloat(1)); }, GL_INVALID_ENUM},
      {"point sprite", [] { gl("glTexEnvi", kPointSprite, kCoordReplace, GLint(GL_TRUE)); }, GL_NO_ERROR},
  });
}

TEST_F(CompatibilityDriverTest, BindImageTextureChecks) {
  // The texture gets valid storage first, so that a refused bind can be put down to the argument
  // its row changes.
  const GLuint name = boundTexture();
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Returns a closure for the table. The inner lambda copies the name and arguments, because it
  // runs after bind has returned and references to its parameters would dangle.
  const auto bind = [name](GLuint unit, GLint level, GLenum access, GLenum format) {
    return [=] {
      gl("glBindImageTexture", unit, name, level, GLboolean(GL_FALSE), GLint(0), access, format);
    };
  };
  // Each failing row spoils one argument. Valid units are 0 to 7 and valid levels 0 to 14.
  // GL_RGB10_A2UI passes although the texture is GL_RGBA8, so a bind does not compare the two
  // formats.
  checkErrors({
      {"unit 8", bind(8, 0, GL_READ_WRITE, GL_RGBA8), GL_INVALID_VALUE},
      {"access", bind(0, 0, GL_READ_ONLY - 1, GL_RGBA8), GL_INVALID_VALUE},
      {"level -1", bind(0, -1, GL_READ_WRITE, GL_RGBA8), GL_INVALID_VALUE},
      {"level 15", bind(0, 15, GL_READ_WRITE, GL_RGBA8), GL_INVALID_VALUE},
      {"GL_RGBA4", bind(0, 0, GL_READ_WRITE, GL_RGBA4), GL_INVALID_VALUE},
      {"GL_RGB10_A2UI", bind(0, 0, GL_READ_WRITE, GL_RGB10_A2UI), GL_NO_ERROR},
      {"EXT unit 8", [name] { gl("glBindImageTextureEXT", GLuint(8), name, GLint(0), GLboolean(GL_FALSE),
                                 GLint(0), GLenum(GL_READ_WRITE), GLint(GL_RGBA8)); }, GL_INVALID_VALUE},
  });
}

TEST_F(CompatibilityDriverTest, BindImageTexturesNamesTheEntryAtFault) {
  // Three textures for three outcomes: one without an image, one in a format that image units do
  // not take, and one that is fine. Each storage call applies to the texture bound just before it,
  // so the order of these lines matters.
  const GLuint empty = boundTexture();
  const GLuint rgb = boundTexture();
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGB8), GLsizei(4), GLsizei(4));
  const GLuint rgba = boundTexture();
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  const GLuint names[3] = {rgba, rgb, empty};
  // Units 6 to 8 are asked for, and 6 + 3 = 9 exceeds the 8 units, so the range error is what gets
  // reported.
  gl("glBindImageTextures", GLuint(6), GLsizei(3), names);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  expectLogEndsWith("First + count, 9, is greater than the number of image units, 8");
  // Entry 0 is acceptable and entry 1 is the GL_RGB8 texture. The number in the message is the
  // index in the array, not the texture's name.
  gl("glBindImageTextures", GLuint(0), GLsizei(2), names);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  expectLogEndsWith("internal format of texture 1 is not supported");
  const GLuint later[2] = {empty, 999};
  gl("glBindImageTextures", GLuint(0), GLsizei(2), later);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // Each entry posts its own error; the newest is the second's.
  expectLogEndsWith("texture 1 is not zero or the name of an existing texture object");
  // With a count of 1 the unknown name 999 is not reached, which leaves the message for the empty
  // texture as the newest.
  gl("glBindImageTextures", GLuint(0), GLsizei(1), later);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  expectLogEndsWith("texture 0 is an invalid size");
}

TEST_F(Gles31DriverTest, AMutableTextureIsRefusedUntilItHasStorage) {
  const GLuint name = boundTexture();
  const auto bind = [name] {
    gl("glBindImageTexture", GLuint(0), name, GLint(0), GLboolean(GL_FALSE), GLint(0), GLenum(GL_READ_WRITE),
       GLenum(GL_RGBA8));
  };
  // The texture has no immutable storage yet. After glTexStorage2D the very same bind is accepted.
  bind();
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
  bind();
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // Levels 0 to 13 are valid here, so 14 is refused, although a desktop context takes it.
  gl("glBindImageTexture", GLuint(0), name, GLint(14), GLboolean(GL_FALSE), GLint(0), GLenum(GL_READ_WRITE),
     GLenum(GL_RGBA8));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "OpenGL ES has 14 levels";
  // The by-region form takes a reduced set of bits, and the vertex attribute bit is not among
  // them.
  gl("glMemoryBarrierByRegion", GLbitfield(GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

TEST_F(CompatibilityDriverTest, ABarrierReachesTheKernelWithTheNextFlush) {
  // Flushes what setup left in the batch, so that its pipe controls are not counted for the
  // barrier below.
  gl("glFlush");
  size_t start = kernel().submittedBatches().size();
  gl("glMemoryBarrier", GLbitfield(GL_SHADER_STORAGE_BARRIER_BIT));
  // The barrier adds its commands to the current batch. They show up among the submitted batches
  // once this flush hands that batch over.
  gl("glFlush");
  const std::vector<uint32_t> storage = pipeControlsSince(start);
  EXPECT_TRUE(hasFlush(storage));
  EXPECT_FALSE(hasTextureInvalidation(storage));
  // The count is taken again so that the texture barrier is judged without the batches of the
  // storage barrier.
  start = kernel().submittedBatches().size();
  gl("glMemoryBarrier", GLbitfield(GL_TEXTURE_FETCH_BARRIER_BIT));
  gl("glFlush");
  const std::vector<uint32_t> fetch = pipeControlsSince(start);
  EXPECT_TRUE(hasFlush(fetch));
  EXPECT_TRUE(hasTextureInvalidation(fetch));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

} // namespace
