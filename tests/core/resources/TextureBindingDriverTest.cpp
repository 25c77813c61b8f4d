// Texture names and binding as an application reaches them: the driver
// loaded through the platform loader, a debug context current on a window,
// calls by name through the platform table, errors read with glGetError and
// their texts from the debug log.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

struct BindingContextCase {
  const char* name;
  ContextRequest request;
  bool core;
};

class TextureBindingDriverTest : public LoadedContext,
                                 public ::testing::WithParamInterface<BindingContextCase> {
protected:
  ContextRequest request() const override { return GetParam().request.debug(); }

  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure())
      return;
    gl("glEnable", GLenum(GL_DEBUG_OUTPUT));
    drainLog();
  }

  static std::vector<GLuint> genTextures(GLsizei n) {
    std::vector<GLuint> names(size_t(n), 0);
    gl("glGenTextures", n, names.data());
    return names;
  }

  static void deleteTextures(std::vector<GLuint> names) {
    gl("glDeleteTextures", GLsizei(names.size()), names.data());
  }
};

TEST_P(TextureBindingDriverTest, NamesAreHandedOutFirstFitFromOne) {
  EXPECT_EQ(genTextures(3), (std::vector<GLuint>{1, 2, 3}));
  deleteTextures({2});
  // The block goes right after the first range, [1, 2): it fills the gap
  // exactly and the two ranges merge.
  EXPECT_EQ(genTextures(1), (std::vector<GLuint>{2}));
  EXPECT_EQ(genTextures(1), (std::vector<GLuint>{4}));
  deleteTextures({1, 2, 3, 4});
  EXPECT_EQ(genTextures(1), (std::vector<GLuint>{1}));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glGenTextures", GLsizei(-1), static_cast<GLuint*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  gl("glDeleteTextures", GLsizei(-1), static_cast<const GLuint*>(nullptr));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

TEST_P(TextureBindingDriverTest, ANameIsATextureOnceBound) {
  GLuint name = genTextures(1)[0];
  EXPECT_EQ(gl<GLboolean>("glIsTexture", name), GL_FALSE);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gl<GLboolean>("glIsTexture", name), GL_TRUE);
  EXPECT_EQ(gl<GLboolean>("glIsTexture", GLuint(0)), GL_FALSE);
  deleteTextures({name});
  EXPECT_EQ(gl<GLboolean>("glIsTexture", name), GL_FALSE);
}

// A name never generated: a core-profile context refuses to bind it, a
// compatibility context creates its object and reserves the name.
TEST_P(TextureBindingDriverTest, BindingANameNeverGenerated) {
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(77));
  if (GetParam().core) {
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    EXPECT_EQ(gl<GLboolean>("glIsTexture", GLuint(77)), GL_FALSE);
    return;
  }
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gl<GLboolean>("glIsTexture", GLuint(77)), GL_TRUE);
  // Reserved: a block that fits below it fills the gap, the next one
  // starts after it.
  EXPECT_EQ(genTextures(1)[0], 1u);
  std::vector<GLuint> below = genTextures(75);
  EXPECT_EQ(below.front(), 2u);
  EXPECT_EQ(below.back(), 76u);
  EXPECT_EQ(genTextures(1)[0], 78u);
}

struct ErrorCase {
  const char* what;
  void (*call)(GLuint name);
  GLenum error;
  /// The end of the message's text; null for none.
  const char* text;
};

// Each case runs on names 1 (a 2D texture labelled "wall") and 7 (a 3D
// texture).
const ErrorCase kErrorCases[] = {
    {"rebind to another target",
     [](GLuint name) { qa::platform::glapiCall<void>("glBindTexture", GLenum(GL_TEXTURE_3D), name); },
     GL_INVALID_OPERATION, "texture 1, \"wall\" is already bound to another target"},
    {"proxy target",
     [](GLuint name) { qa::platform::glapiCall<void>("glBindTexture", GLenum(GL_PROXY_TEXTURE_2D), name); },
     GL_INVALID_ENUM, "<internalTarget> 13 is not allowed for given function type."},
    {"face target",
     [](GLuint name) {
       qa::platform::glapiCall<void>("glBindTexture", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X), name);
     },
     GL_INVALID_ENUM, "Wrong <func> 0 provided for <target> 34069."},
    {"unknown target",
     [](GLuint name) { qa::platform::glapiCall<void>("glBindTexture", GLenum(GL_TEXTURE), name); },
     GL_INVALID_ENUM, "<target> 5890 is not valid."},
    {"range past the units",
     [](GLuint) {
       GLuint names[3] = {};
       qa::platform::glapiCall<void>("glBindTextures", GLuint(190), GLsizei(3), names);
     },
     GL_INVALID_OPERATION,
     "First + count, 193, is greater than the number of textureimage units, 192"},
    // Added in 64 bits: a huge first does not wrap back below 192.
    {"range wrapping 32 bits",
     [](GLuint) {
       GLuint names[2] = {};
       qa::platform::glapiCall<void>("glBindTextures", GLuint(0xFFFFFFFFu), GLsizei(2), names);
     },
     GL_INVALID_OPERATION,
     "First + count, 4294967297, is greater than the number of textureimage units, 192"},
    {"negative count",
     [](GLuint) {
       GLuint names[1] = {};
       qa::platform::glapiCall<void>("glBindTextures", GLuint(0), GLsizei(-1), names);
     },
     GL_INVALID_VALUE, nullptr},
    {"range with a default and a 3D texture",
     [](GLuint) {
       GLuint names[2] = {0, 7};
       qa::platform::glapiCall<void>("glBindTextures", GLuint(0), GLsizei(2), names);
     },
     GL_NO_ERROR, nullptr},
    {"range with a name without object",
     [](GLuint) {
       GLuint names[2] = {7, 99};
       qa::platform::glapiCall<void>("glBindTextures", GLuint(4), GLsizei(2), names);
     },
     GL_INVALID_OPERATION, "Texture 1 is not zero or the name of an existing texture object."},
    {"range ending at the last unit",
     [](GLuint) { qa::platform::glapiCall<void>("glBindTextures", GLuint(190), GLsizei(2), nullptr); },
     GL_NO_ERROR, nullptr},
};

TEST_P(TextureBindingDriverTest, BindErrorsAndTheirTexts) {
  std::vector<GLuint> names = genTextures(7);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), names[0]);
  gl("glObjectLabel", GLenum(GL_TEXTURE), names[0], GLsizei(-1), "wall");
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), names[6]);
  gl("glBindTexture", GLenum(GL_TEXTURE_3D), GLuint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  drainLog();
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.what);
    c.call(names[0]);
    EXPECT_EQ(glError(), c.error);
    std::string text = drainLog();
    if (!c.text)
      continue;
    ASSERT_GE(text.size(), std::string(c.text).size()) << text;
    EXPECT_EQ(text.substr(text.size() - std::string(c.text).size()), c.text);
  }
  // The name is still the 2D texture.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), names[0]);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureBindingDriverTest, SamplersAreMadeAndDeleted) {
  GLuint samplers[3] = {};
  gl("glGenSamplers", GLsizei(3), samplers);
  EXPECT_EQ(samplers[0], 1u);
  EXPECT_EQ(samplers[2], 3u);
  gl("glDeleteSamplers", GLsizei(3), samplers);
  gl("glGenSamplers", GLsizei(1), samplers);
  EXPECT_EQ(samplers[0], 1u);
  gl("glGenSamplers", GLsizei(-2), samplers);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
}

const BindingContextCase kContexts[] = {
    {"compat", ContextRequest::compat(), false},
    {"core", ContextRequest::core(), true},
};

INSTANTIATE_TEST_SUITE_P(Profiles, TextureBindingDriverTest, ::testing::ValuesIn(kContexts),
                         [](const auto& info) { return std::string(info.param.name); });

// Two contexts sharing their names, current on two threads, make, bind,
// rebind and delete textures at the same time and bind the same shared
// names; every object is gone when the contexts are (LeakSanitizer checks
// at exit) and neither records an error. The shared names are deleted only
// once both threads are done: a name freed mid-run could be handed out
// again to the other thread.
class SharedTextureThreadsTest : public LoadedContext {};

TEST_F(SharedTextureThreadsTest, TwoContextsBindAndDeleteWithoutLeaks) {
  DriContextHandle* second = createContext(ContextRequest::compat(), Context);
  ASSERT_NE(second, nullptr);
  qa::platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
  DriDrawableHandle* drawable =
      dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
  ASSERT_NE(drawable, nullptr);
  std::vector<GLuint> shared(8, 0);
  gl("glGenTextures", GLsizei(shared.size()), shared.data());

  constexpr int kRounds = 200;
  auto work = [&shared](GLenum& error) {
    for (int round = 0; round < kRounds; ++round) {
      GLuint own = 0;
      gl("glGenTextures", GLsizei(1), &own);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), own);
      GLuint common = shared[size_t(round) % shared.size()];
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), common);
      // Not common: the other thread may just have deleted it, and
      // glBindTextures never creates objects.
      GLuint range[2] = {own, 0};
      gl("glBindTextures", GLuint(3), GLsizei(2), range);
      gl("glDeleteTextures", GLsizei(1), &own);
    }
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
    error = glError();
  };
  GLenum secondError = GL_NO_ERROR;
  std::atomic<bool> bound{false};
  std::thread other([&] {
    bound = core_->bindContext(second, drawable, drawable) == 1;
    if (bound)
      work(secondError);
    core_->unbindContext(second);
  });
  GLenum firstError = GL_NO_ERROR;
  work(firstError);
  other.join();
  EXPECT_TRUE(bound);
  EXPECT_EQ(firstError, GLenum(GL_NO_ERROR));
  EXPECT_EQ(secondError, GLenum(GL_NO_ERROR));
  gl("glDeleteTextures", GLsizei(shared.size()), shared.data());
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  core_->destroyContext(second);
  core_->destroyDrawable(drawable);
}

// Every context of the loaded driver places its four built-in textures'
// surfaces on the device and gives them back with the context: contexts
// made and destroyed one after another leave the kernel as many objects as
// the first left. Buffer reuse is off so that every release reaches the
// kernel.
class ContextTextureMemoryTest : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_osklBoReuseStrategy", "15"}};
  }
};

TEST_F(ContextTextureMemoryTest, ContextsGiveBackTheirBuiltinTextureSurfaces) {
  unsigned afterFirst = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const unsigned before = kernel().liveObjectCount();
    DriContextHandle* other = createContext(ContextRequest::core());
    ASSERT_NE(other, nullptr);
    EXPECT_GE(kernel().liveObjectCount(), before + 4) << "the four built-in surfaces at least";
    core_->destroyContext(other);
    if (round == 0)
      afterFirst = kernel().liveObjectCount();
    else
      EXPECT_EQ(kernel().liveObjectCount(), afterFirst);
  }
}

} // namespace
