// Texture and sampler parameters as an application reaches them: the
// driver loaded through the platform loader, a debug context current on a
// window, calls by name through the platform table, errors read with
// glGetError and target texts from the debug log. Two contexts sharing
// their names set parameters by name on one thread while the other
// deletes the objects.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

constexpr GLenum kClamp = 0x2900;
constexpr GLenum kCropRect = 0x8B9D;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

enum class Api { Compat, Core, Gles31 };

struct DriverContext {
  const char* name;
  ContextRequest request;
  Api api;
};

class TextureParameterDriverTest : public LoadedContext,
                                   public ::testing::WithParamInterface<DriverContext> {
protected:
  ContextRequest request() const override { return GetParam().request.debug(); }

  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
    drainLog();
    glError();
  }

  bool desktop() const { return GetParam().api != Api::Gles31; }

  /// Ends with the last debug message's text, or no message when text is null.
  static void expectMessage(const char* text) {
    std::string got = drainLog();
    if (!text) {
      EXPECT_EQ(got, "");
      return;
    }
    std::string want(text);
    ASSERT_GE(got.size(), want.size()) << got;
    EXPECT_EQ(got.substr(got.size() - want.size()), want);
  }
};

struct TargetCase {
  const char* what;
  GLenum target;
  GLenum desktopError, glesError;
  const char* desktopText;
  const char* glesText;
};

// clang-format off
const TargetCase kTargetCases[] = {
    {"buffer", GL_TEXTURE_BUFFER, GL_INVALID_ENUM, GL_INVALID_ENUM,
     "<internalTarget> 8 is not allowed for given function type.",
     "<internalTarget> 8 is not allowed for given function type."},
    {"cube face", GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_INVALID_ENUM, GL_INVALID_ENUM,
     "Wrong <func> 17 provided for <target> 34069.",
     "Wrong <func> 17 provided for <target> 34069."},
    {"proxy", GL_PROXY_TEXTURE_2D, GL_INVALID_ENUM, GL_INVALID_ENUM,
     "<internalTarget> 13 is not allowed for given function type.",
     "<internalTarget> 13 is not allowed for given function type."},
    {"unknown", GL_TEXTURE, GL_INVALID_ENUM, GL_INVALID_ENUM, "<target> 5890 is not valid.",
     "<target> 5890 is not valid."},
    {"rectangle", GL_TEXTURE_RECTANGLE, GL_NO_ERROR, GL_INVALID_ENUM, nullptr,
     "<target> 34037 is not supported."},
    {"cube map", GL_TEXTURE_CUBE_MAP, GL_NO_ERROR, GL_NO_ERROR, nullptr, nullptr},
    {"2D multisample array", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_INVALID_ENUM, GL_INVALID_ENUM,
     nullptr, nullptr},
};
// clang-format on

// The target check of the parameter functions, through glTexParameteri
// with a filter (which multisample targets refuse without a message).
TEST_P(TextureParameterDriverTest, TargetErrorsAndTheirTexts) {
  for (const TargetCase& c : kTargetCases) {
    SCOPED_TRACE(c.what);
    gl("glTexParameteri", c.target, GLenum(GL_TEXTURE_MAG_FILTER), GLint(GL_LINEAR));
    EXPECT_EQ(glError(), desktop() ? c.desktopError : c.glesError);
    if (desktop() ? c.desktopText : c.glesText)
      expectMessage(desktop() ? c.desktopText : c.glesText);
    drainLog();
  }
}

struct ValueCase {
  const char* what;
  void (*call)();
  GLenum error;
};

template <typename... Args> void call(const char* name, Args... args) {
  qa::platform::glapiCall<void>(name, args...);
}

// Rows of the texture setter table through the platform table, on the
// 2D texture bound to the active unit; an accepted call records nothing.
// clang-format off
const ValueCase kTextureValueCases[] = {
    {"accepted min filter", [] {
       call("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER),
            GLint(GL_LINEAR));
     }, GL_NO_ERROR},
    {"multisample min filter", [] {
       call("glTexParameteri", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLenum(GL_TEXTURE_MIN_FILTER),
            GLint(GL_LINEAR));
     }, GL_INVALID_ENUM},
    {"multisample anisotropy", [] {
       call("glTexParameterf", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLenum(GL_TEXTURE_MAX_ANISOTROPY),
            8.0f);
     }, GL_NO_ERROR},
    {"anisotropy 0.5", [] {
       call("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_ANISOTROPY), 0.5f);
     }, GL_INVALID_VALUE},
    {"anisotropy NaN", [] {
       call("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_ANISOTROPY), kNaN);
     }, GL_INVALID_VALUE},
    {"base level -0.25",
     [] { call("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BASE_LEVEL), -0.25f); },
     GL_INVALID_VALUE},
    {"base level NaN", [] {
       const GLfloat v[1] = {kNaN};
       call("glTexParameterfv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BASE_LEVEL), v);
     }, GL_INVALID_VALUE},
    {"base level 1e20",
     [] { call("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BASE_LEVEL), 1e20f); },
     GL_NO_ERROR},
    {"max level -infinity",
     [] { call("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LEVEL), -kInf); },
     GL_INVALID_VALUE},
    {"mag filter 1e20",
     [] { call("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAG_FILTER), 1e20f); },
     GL_INVALID_ENUM},
    {"wrap -1e20",
     [] { call("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_S), -1e20f); },
     GL_INVALID_ENUM},
    {"compare mode +infinity",
     [] { call("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_COMPARE_MODE), kInf); },
     GL_INVALID_ENUM},
    {"crop rectangle", [] {
       const GLint v[4] = {0, 0, 1, 1};
       call("glTexParameteriv", GLenum(GL_TEXTURE_2D), kCropRect, v);
     }, GL_INVALID_ENUM},
    {"swizzle RGBA with one bad value", [] {
       const GLint v[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_RGBA};
       call("glTexParameteriv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_SWIZZLE_RGBA), v);
     }, GL_INVALID_ENUM},
    {"scalar border colour", [] {
       call("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), GLint(0));
     }, GL_INVALID_ENUM},
    {"unknown name",
     [] { call("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WIDTH), GLint(0)); },
     GL_INVALID_ENUM},
    {"integer border colour", [] {
       const GLint v[4] = {-2147483647 - 1, 0, 0, 2147483647};
       call("glTexParameterIiv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), v);
     }, GL_NO_ERROR},
    {"integer border colour of a multisample target", [] {
       const GLuint v[4] = {1, 2, 3, 4};
       call("glTexParameterIuiv", GLenum(GL_TEXTURE_2D_MULTISAMPLE),
            GLenum(GL_TEXTURE_BORDER_COLOR), v);
     }, GL_INVALID_ENUM},
};
// clang-format on

TEST_P(TextureParameterDriverTest, TextureSetterRows) {
  GLuint name = 0;
  gl("glGenTextures", GLsizei(1), &name);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  drainLog();
  for (const ValueCase& c : kTextureValueCases) {
    SCOPED_TRACE(c.what);
    c.call();
    EXPECT_EQ(glError(), c.error);
    // Value errors carry no text of their own.
    if (c.error == GL_NO_ERROR)
      expectMessage(nullptr);
    drainLog();
  }
}

// GL_CLAMP as a value, and the names that went with the deprecated
// features, in contexts that removed them and in those that did not.
TEST_P(TextureParameterDriverTest, CoreProfileRule) {
  bool core = GetParam().api == Api::Core;
  gl("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LOD), 10496.0f);
  EXPECT_EQ(glError(), core ? GLenum(GL_INVALID_ENUM) : GLenum(GL_NO_ERROR));
  gl("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_LOD), 10497.0f);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glTexParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_WRAP_S), GLint(kClamp));
  EXPECT_EQ(glError(), core ? GLenum(GL_INVALID_ENUM) : GLenum(GL_NO_ERROR));
  // The sampler path has no such rule.
  GLuint sampler = 0;
  gl("glGenSamplers", GLsizei(1), &sampler);
  gl("glSamplerParameteri", sampler, GLenum(GL_TEXTURE_WRAP_S), GLint(kClamp));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// glTexParameterxOES serves the ES 2/3 table as well.
TEST_P(TextureParameterDriverTest, FixedPointFormOfEs3) {
  if (desktop())
    GTEST_SKIP() << "an OpenGL ES entry point";
  gl("glTexParameterxOES", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_ANISOTROPY),
     GLint(1 << 15));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  const GLint swizzle[4] = {GL_ONE << 16, GL_ZERO, GL_RED << 16, GL_ALPHA << 16};
  gl("glTexParameterxvOES", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_SWIZZLE_RGBA), swizzle);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The direct-state forms of the desktop: the unit is checked before the
// target; a name of another target is refused; name 0 is the default
// texture.
TEST_P(TextureParameterDriverTest, DirectStateForms) {
  if (!desktop())
    GTEST_SKIP() << "desktop entry points";
  gl("glMultiTexParameteriEXT", GLenum(GL_TEXTURE0 + 192), GLenum(GL_TEXTURE),
     GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  // The unit's error, not the unknown target's.
  expectMessage("Generic error");
  gl("glMultiTexParameteriEXT", GLenum(GL_TEXTURE0 + 191), GLenum(GL_TEXTURE_2D),
     GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));

  GLuint names[2] = {};
  gl("glGenTextures", GLsizei(2), names);
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), names[0]);
  gl("glTextureParameteriEXT", names[0], GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER),
     GLint(GL_LINEAR));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glTextureParameteriEXT", names[0], GLenum(GL_TEXTURE_3D), GLenum(GL_TEXTURE_MIN_FILTER),
     GLint(GL_LINEAR));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A generated name without an object gets one of the target.
  const GLfloat lod[1] = {2.0f};
  gl("glTextureParameterfvEXT", names[1], GLenum(GL_TEXTURE_CUBE_MAP), GLenum(GL_TEXTURE_MIN_LOD),
     lod);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), names[1]);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  gl("glTextureParameteriEXT", GLuint(0), GLenum(GL_TEXTURE_1D), GLenum(GL_TEXTURE_WRAP_S),
     GLint(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteTextures", GLsizei(2), names);
}

// Rows of the sampler table.
TEST_P(TextureParameterDriverTest, SamplerRows) {
  GLuint samplers[2] = {};
  gl("glGenSamplers", GLsizei(2), samplers);
  GLuint s = samplers[0];
  gl("glDeleteSamplers", GLsizei(1), &samplers[1]);
  struct Row {
    const char* what;
    GLuint sampler;
    GLenum pname;
    GLint value;
    GLenum error;
  };
  const Row rows[] = {
      {"anisotropy 64", s, GL_TEXTURE_MAX_ANISOTROPY, 64, GL_NO_ERROR},
      {"anisotropy 0", s, GL_TEXTURE_MAX_ANISOTROPY, 0, GL_INVALID_VALUE},
      {"sampler 0", 0, GL_TEXTURE_MIN_FILTER, GL_LINEAR, GL_INVALID_OPERATION},
      {"deleted sampler", samplers[1], GL_TEXTURE_MIN_FILTER, GL_LINEAR, GL_INVALID_OPERATION},
      {"base level", s, GL_TEXTURE_BASE_LEVEL, 0, GL_INVALID_ENUM},
      {"mirror clamp to edge", s, GL_TEXTURE_WRAP_T, GL_MIRROR_CLAMP_TO_EDGE, GL_NO_ERROR},
      {"bad filter", s, GL_TEXTURE_MAG_FILTER, GL_NEAREST_MIPMAP_NEAREST, GL_INVALID_ENUM},
      {"scalar border", s, GL_TEXTURE_BORDER_COLOR, 0, GL_INVALID_ENUM},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    gl("glSamplerParameteri", row.sampler, row.pname, row.value);
    EXPECT_EQ(glError(), row.error);
  }
  gl("glSamplerParameterf", s, GLenum(GL_TEXTURE_MAX_ANISOTROPY), kNaN);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glSamplerParameterf", s, GLenum(GL_TEXTURE_COMPARE_FUNC), -1e20f);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  const GLuint words[4] = {1, 2, 3, 0xFFFFFFFFu};
  gl("glSamplerParameterIuiv", s, GLenum(GL_TEXTURE_BORDER_COLOR), words);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  const GLint ints[4] = {2147483647, 0, 0, -2147483647 - 1};
  gl("glSamplerParameteriv", s, GLenum(GL_TEXTURE_BORDER_COLOR), ints);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteSamplers", GLsizei(1), &s);
}

const DriverContext kTextureParametersContexts[] = {
    {"compat", ContextRequest::compat(), Api::Compat},
    {"core", ContextRequest::core(), Api::Core},
    {"gles31", ContextRequest::gles(), Api::Gles31},
};

INSTANTIATE_TEST_SUITE_P(Contexts, TextureParameterDriverTest, ::testing::ValuesIn(kTextureParametersContexts),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixed-point forms of OpenGL ES 1.
class FixedPointParameterDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles1(); }
};

TEST_F(FixedPointParameterDriverTest, FixedFormsAndTheCropRectangle) {
  gl("glTexParameterx", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER), GLint(GL_LINEAR));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glTexParameterxOES", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MAX_ANISOTROPY),
     GLint(1 << 15));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  const GLint colour[4] = {1 << 16, 0, 0, 1 << 16};
  gl("glTexParameterxv", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), colour);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glTexParameterx", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BORDER_COLOR), GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  const GLint crop[4] = {0, 0, 4, 4};
  gl("glTexParameteriv", GLenum(GL_TEXTURE_2D), kCropRect, crop);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glTexParameterf", GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_BASE_LEVEL), -1.0f);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

// One context deletes textures and samplers of the shared tables while the
// other sets their parameters by name. The setter must not write into an
// object freed under it (AddressSanitizer and ThreadSanitizer watch); the
// writer may see a name go at any point, so its errors are not checked.
class SharedParameterThreadsTest : public LoadedContext {};

TEST_F(SharedParameterThreadsTest, ParametersSetByNameWhileTheOtherContextDeletes) {
  DriContextHandle* second = createContext(ContextRequest::compat(), Context);
  ASSERT_NE(second, nullptr);
  qa::platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable =
      dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
  ASSERT_NE(drawable, nullptr);
  constexpr int kRounds = 300;
  constexpr GLuint kNames = 4;
  std::atomic<bool> bound{false};
  std::thread writer([&] {
    bound = core_->bindContext(second, drawable, drawable) == 1;
    if (bound) {
      for (int round = 0; round < kRounds; ++round) {
        GLuint name = 1 + GLuint(round) % kNames;
        gl("glTextureParameteriEXT", name, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_FILTER),
           GLint(GL_LINEAR));
        gl("glTextureParameterfEXT", name, GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_MIN_LOD),
           float(round));
        gl("glSamplerParameteri", name, GLenum(GL_TEXTURE_MAG_FILTER),
           GLint(round % 2 ? GL_LINEAR : GL_NEAREST));
        gl("glSamplerParameterf", name, GLenum(GL_TEXTURE_LOD_BIAS), float(round % 7));
        glError();
      }
    }
    core_->unbindContext(second);
  });
  // The writer's context makes objects of its own for the names it finds
  // without one, so the names it uses are deleted every round as well.
  GLuint used[kNames] = {};
  for (GLuint n = 0; n < kNames; ++n)
    used[n] = n + 1;
  auto deleteUsedNames = [&used] {
    gl("glDeleteTextures", GLsizei(kNames), used);
    gl("glDeleteSamplers", GLsizei(kNames), used);
  };
  for (int round = 0; round < kRounds; ++round) {
    GLuint textures[kNames] = {};
    GLuint samplers[kNames] = {};
    gl("glGenTextures", GLsizei(kNames), textures);
    for (GLuint t : textures)
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), t);
    gl("glGenSamplers", GLsizei(kNames), samplers);
    gl("glDeleteTextures", GLsizei(kNames), textures);
    gl("glDeleteSamplers", GLsizei(kNames), samplers);
    deleteUsedNames();
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  writer.join();
  EXPECT_TRUE(bound);
  deleteUsedNames();
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  core_->destroyContext(second);
  core_->destroyDrawable(drawable);
}

} // namespace
