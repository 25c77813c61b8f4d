// Framebuffer and renderbuffer objects as an application reaches them: the
// driver loaded through the platform loader, a context of each API current
// on a window, calls by name through the platform table, state read back
// with glCheckFramebufferStatus, glGetRenderbufferParameteriv, glIs* and
// glGetError.
#include "tests/support/LoadedContext.h"

#include "dri/DriImage.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

struct ContextCase {
  const char* name;
  ContextRequest request;
  bool gles;
  /// Entry-point suffix of the API (OpenGL ES 1 has the OES forms only).
  const char* suffix;
  /// GL_MAX_RENDERBUFFER_SIZE of the API.
  GLsizei maxRenderbufferSize;
};

const ContextCase kContexts[] = {
    {"compat", ContextRequest::compat(), false, "", 16384},
    {"core33", ContextRequest::core(3, 3), false, "", 16384},
    {"gles1", ContextRequest::gles1(), true, "OES", 8192},
    {"gles31", ContextRequest::gles(), true, "", 8192},
};

class FramebufferDriverTest : public LoadedContext,
                              public ::testing::WithParamInterface<ContextCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }

  static std::string name(const char* base) { return std::string(base) + GetParam().suffix; }
  template <typename R = void, typename... Args>
  static R call(const char* base, Args... args) {
    return gl<R>(name(base).c_str(), args...);
  }

  static std::vector<GLuint> gen(const char* entry, GLsizei n) {
    std::vector<GLuint> names(size_t(n), 0xFFFFFFFFu);
    call(entry, n, names.data());
    return names;
  }
  static void remove(const char* entry, std::vector<GLuint> names) {
    call(entry, GLsizei(names.size()), static_cast<const GLuint*>(names.data()));
  }

  static GLuint boundRenderbuffer() {
    GLuint name = gen("glGenRenderbuffers", 1)[0];
    call("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    return name;
  }
  static GLint renderbufferParameter(GLenum pname) {
    GLint value = -1;
    call("glGetRenderbufferParameteriv", GLenum(GL_RENDERBUFFER), pname, &value);
    return value;
  }
  static void storage(GLenum format, GLsizei width, GLsizei height) {
    call("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), format, width, height);
  }
  static GLenum status(GLenum target = GL_FRAMEBUFFER) {
    return call<GLenum>("glCheckFramebufferStatus", target);
  }
  static void attach(GLenum attachment, GLuint renderbuffer) {
    call("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_RENDERBUFFER),
         renderbuffer);
  }
  /// A bound framebuffer object.
  static GLuint boundFramebuffer() {
    GLuint name = gen("glGenFramebuffers", 1)[0];
    call("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), name);
    return name;
  }
};

TEST_P(FramebufferDriverTest, NamesAreHandedOutFirstFitAndBecomeObjectsWhenBound) {
  for (const char* kind : {"Framebuffers", "Renderbuffers"}) {
    SCOPED_TRACE(kind);
    const std::string genName = std::string("glGen") + kind;
    const std::string deleteName = std::string("glDelete") + kind;
    EXPECT_EQ(gen(genName.c_str(), 3), (std::vector<GLuint>{1, 2, 3}));
    remove(deleteName.c_str(), {2});
    EXPECT_EQ(gen(genName.c_str(), 1), (std::vector<GLuint>{2}));
    call(genName.c_str(), GLsizei(-1), static_cast<GLuint*>(nullptr));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
    call(deleteName.c_str(), GLsizei(-1), static_cast<const GLuint*>(nullptr));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  }
  // Generated names are not objects until bound.
  EXPECT_EQ(call<GLboolean>("glIsFramebuffer", GLuint(1)), GL_FALSE);
  EXPECT_EQ(call<GLboolean>("glIsRenderbuffer", GLuint(1)), GL_FALSE);
  call("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(1));
  call("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), GLuint(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(call<GLboolean>("glIsFramebuffer", GLuint(1)), GL_TRUE);
  EXPECT_EQ(call<GLboolean>("glIsRenderbuffer", GLuint(1)), GL_TRUE);
  EXPECT_EQ(call<GLboolean>("glIsFramebuffer", GLuint(0)), GL_FALSE);
  // Deleting the bound framebuffer rebinds the window's: attaching to it
  // is refused.
  remove("glDeleteFramebuffers", {1});
  EXPECT_EQ(call<GLboolean>("glIsFramebuffer", GLuint(1)), GL_FALSE);
  attach(GL_COLOR_ATTACHMENT0, 1);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
}

// A name never generated: desktop contexts refuse it, ES contexts create
// its object.
TEST_P(FramebufferDriverTest, BindingANameNeverGenerated) {
  const GLenum expected = GetParam().gles ? GL_NO_ERROR : GL_INVALID_OPERATION;
  const GLboolean created = GetParam().gles ? GL_TRUE : GL_FALSE;
  call("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(40));
  EXPECT_EQ(glError(), expected);
  EXPECT_EQ(call<GLboolean>("glIsFramebuffer", GLuint(40)), created);
  call("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), GLuint(41));
  EXPECT_EQ(glError(), expected);
  EXPECT_EQ(call<GLboolean>("glIsRenderbuffer", GLuint(41)), created);
  call("glBindFramebuffer", GLenum(GL_TEXTURE_2D), GLuint(0));
  call("glBindRenderbuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  if (GetParam().gles) return;
  // The extension forms create any name.
  gl("glBindFramebufferEXT", GLenum(GL_FRAMEBUFFER), GLuint(42));
  gl("glBindRenderbufferEXT", GLenum(GL_RENDERBUFFER), GLuint(43));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(call<GLboolean>("glIsFramebuffer", GLuint(42)), GL_TRUE);
  EXPECT_EQ(call<GLboolean>("glIsRenderbuffer", GLuint(43)), GL_TRUE);
}

TEST_P(FramebufferDriverTest, StorageSizesAndQueries) {
  GLint value = 0;
  call("glGetRenderbufferParameteriv", GLenum(GL_RENDERBUFFER), GLenum(GL_RENDERBUFFER_WIDTH),
       &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "no renderbuffer bound";
  storage(GL_RGBA8, 4, 4);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "no renderbuffer bound";
  boundRenderbuffer();
  // Without storage.
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_WIDTH), 0);
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_SAMPLES), 0);
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_INTERNAL_FORMAT),
            GLint(GetParam().gles ? GL_RGBA4 : GL_RGBA));
  renderbufferParameter(GL_TEXTURE_2D);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));

  const GLsizei max = GetParam().maxRenderbufferSize;
  struct SizeCase {
    GLsizei width, height;
    GLenum error;
  } sizes[] = {
      {0, 7, GL_NO_ERROR},         {5, 0, GL_NO_ERROR},           {max, 1, GL_NO_ERROR},
      {1, max, GL_NO_ERROR},       {max + 1, 1, GL_INVALID_VALUE}, {1, max + 1, GL_INVALID_VALUE},
      {-1, 1, GL_INVALID_VALUE},
  };
  for (const SizeCase& c : sizes) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    storage(GL_RGBA4, 3, 3);
    storage(GL_RGBA8, c.width, c.height);
    EXPECT_EQ(glError(), c.error);
    // A refused call leaves the earlier storage in place.
    const bool taken = c.error == GL_NO_ERROR;
    EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_WIDTH), taken ? c.width : 3);
    EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_HEIGHT), taken ? c.height : 3);
  }
  storage(GL_RGBA8, 2, 2);
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_RED_SIZE), 8);
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_ALPHA_SIZE), 8);
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_DEPTH_SIZE), 0);
  storage(GL_TEXTURE_2D, 2, 2);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
}

// Packed depth-stencil storage reports the packed format and both halves;
// later colour storage clears the packed fields.
TEST_P(FramebufferDriverTest, DepthStencilThenColourStorage) {
  boundRenderbuffer();
  storage(GetParam().gles ? GL_DEPTH24_STENCIL8 : GL_DEPTH_STENCIL, 8, 8);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GLint(GL_DEPTH24_STENCIL8));
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_DEPTH_SIZE), 24);
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_STENCIL_SIZE), 8);
  storage(GL_RGBA8, 8, 8);
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_INTERNAL_FORMAT), GLint(GL_RGBA8));
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_STENCIL_SIZE), 0);
  EXPECT_EQ(renderbufferParameter(GL_RENDERBUFFER_DEPTH_SIZE), 0);
}

// Argument checks of glFramebufferRenderbuffer in their order.
TEST_P(FramebufferDriverTest, AttachChecksInOrder) {
  attach(GL_COLOR_ATTACHMENT0, 0);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the window's framebuffer";
  boundFramebuffer();
  const GLuint renderbuffer = boundRenderbuffer();
  struct Case {
    const char* what;
    GLenum target, attachment, renderbufferTarget;
    GLuint renderbuffer;
    GLenum error;
  } cases[] = {
      {"bad framebuffer target", GL_TEXTURE_2D, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 99,
       GL_INVALID_ENUM},
      {"bad renderbuffer target first", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 99,
       GL_INVALID_ENUM},
      {"unknown name before bad attachment", GL_FRAMEBUFFER, GL_TEXTURE_2D, GL_RENDERBUFFER, 99,
       GL_INVALID_OPERATION},
      {"bad attachment", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT8, GL_RENDERBUFFER, renderbuffer,
       GL_INVALID_ENUM},
      {"valid", GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer,
       GL_NO_ERROR},
      {"detach", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    call("glFramebufferRenderbuffer", c.target, c.attachment, c.renderbufferTarget,
         c.renderbuffer);
    EXPECT_EQ(glError(), c.error) << c.what;
  }
}

TEST_P(FramebufferDriverTest, CompletenessOfRenderbufferAttachments) {
  EXPECT_EQ(status(GL_TEXTURE_2D), GLenum(0));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE)) << "the window's framebuffer";
  boundFramebuffer();
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
  const GLuint colour = boundRenderbuffer();
  attach(GL_COLOR_ATTACHMENT0, colour);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT)) << "no storage yet";
  storage(GL_RGBA8, 16, 16);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
  const GLuint depthStencil = boundRenderbuffer();
  storage(GL_DEPTH24_STENCIL8, 16, 16);
  attach(GL_DEPTH_STENCIL_ATTACHMENT, depthStencil);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(status(GL_DRAW_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(status(GL_READ_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  // A colour format in the depth slot does not fit.
  attach(GL_DEPTH_ATTACHMENT, colour);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
  // Deleting a renderbuffer detaches it from the bound framebuffer.
  remove("glDeleteRenderbuffers", {colour});
  EXPECT_EQ(call<GLboolean>("glIsRenderbuffer", colour), GL_FALSE);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE)) << "depth and stencil only";
  remove("glDeleteRenderbuffers", {depthStencil});
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
}

// Framebuffers that are not bound keep a deleted renderbuffer (and with it
// its storage).
TEST_P(FramebufferDriverTest, UnboundFramebuffersKeepADeletedRenderbuffer) {
  const GLuint kept = boundFramebuffer();
  const GLuint colour = boundRenderbuffer();
  storage(GL_RGBA8, 4, 4);
  attach(GL_COLOR_ATTACHMENT0, colour);
  boundFramebuffer();
  remove("glDeleteRenderbuffers", {colour});
  call("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), kept);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Contexts, FramebufferDriverTest, ::testing::ValuesIn(kContexts),
                         [](const auto& info) { return std::string(info.param.name); });

// Multisample storage and the completeness rules that only ES 3 and
// desktop 3.x contexts have.
class MultisampleStorageTest : public LoadedContext,
                               public ::testing::WithParamInterface<ContextCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }
  static GLint samplesAfter(GLsizei samples, GLenum format = GL_RGBA8) {
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, format, GLsizei(8),
       GLsizei(8));
    GLint value = -1;
    gl("glGetRenderbufferParameteriv", GLenum(GL_RENDERBUFFER), GLenum(GL_RENDERBUFFER_SAMPLES),
       &value);
    return value;
  }
  static GLuint renderbuffer() {
    GLuint name = 0;
    gl("glGenRenderbuffers", GLsizei(1), &name);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    return name;
  }
};

TEST_P(MultisampleStorageTest, SampleCountsAreRoundedUpToSupportedCounts) {
  renderbuffer();
  struct Case {
    GLsizei requested;
    GLint reported;
    GLenum error;
  } cases[] = {
      {3, 4, GL_NO_ERROR},  {1, 2, GL_NO_ERROR},         {0, 0, GL_NO_ERROR},
      {16, 16, GL_NO_ERROR}, {17, 16, GL_INVALID_OPERATION}, {-1, 16, GL_INVALID_VALUE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(samplesAfter(c.requested), c.reported) << c.requested;
    EXPECT_EQ(glError(), c.error) << c.requested;
  }
}

TEST_P(MultisampleStorageTest, AttachmentsOfDifferentSampleCounts) {
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  const GLuint colour = renderbuffer();
  samplesAfter(4);
  const GLuint depth = renderbuffer();
  samplesAfter(0, GL_DEPTH_COMPONENT24);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
     GLenum(GL_RENDERBUFFER), colour);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT),
     GLenum(GL_RENDERBUFFER), depth);
  EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)),
            GLenum(GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE));
  samplesAfter(4, GL_DEPTH_COMPONENT24);
  EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)),
            GLenum(GL_FRAMEBUFFER_COMPLETE));
  // Depth and stencil of different renderbuffers: ES 3 refuses them, the
  // desktop accepts them.
  const GLuint stencil = renderbuffer();
  samplesAfter(4, GL_STENCIL_INDEX8);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_STENCIL_ATTACHMENT),
     GLenum(GL_RENDERBUFFER), stencil);
  EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)),
            GLenum(GetParam().gles ? GL_FRAMEBUFFER_UNSUPPORTED : GL_FRAMEBUFFER_COMPLETE));
}

// What glGetRenderbufferParameteriv answers after each storage call:
// format sizes only while an image is allocated, the sample count asked
// for rounded to a supported one (0 stays 0), split depth-stencil storage
// answering both halves under its packed format.
TEST_P(MultisampleStorageTest, ParametersAfterStorage) {
  renderbuffer();
  struct Row {
    GLenum format;
    GLsizei samples, width, height;
    GLenum pname;
    GLint expected;
  } rows[] = {
      {GL_RGBA8, 0, 8, 8, GL_RENDERBUFFER_SAMPLES, 0},
      {GL_RGBA8, 4, 8, 8, GL_RENDERBUFFER_SAMPLES, 4},
      {GL_RGBA8, 4, 0, 8, GL_RENDERBUFFER_SAMPLES, 1},
      {GL_RGBA8, 0, 8, 8, GL_RENDERBUFFER_RED_SIZE, 8},
      {GL_RGBA8, 0, 8, 0, GL_RENDERBUFFER_RED_SIZE, 0},
      {GL_RGBA8, 0, 8, 0, GL_RENDERBUFFER_INTERNAL_FORMAT, GL_RGBA8},
      {GL_RGBA8, 0, 5, 3, GL_RENDERBUFFER_WIDTH, 5},
      {GL_RGBA8, 0, 5, 3, GL_RENDERBUFFER_HEIGHT, 3},
      {GL_DEPTH_COMPONENT24, 0, 8, 8, GL_RENDERBUFFER_DEPTH_SIZE, 24},
      {GL_DEPTH_COMPONENT24, 0, 0, 0, GL_RENDERBUFFER_DEPTH_SIZE, 0},
      {GL_DEPTH_COMPONENT24, 0, 8, 8, GL_RENDERBUFFER_STENCIL_SIZE, 0},
      {GL_DEPTH24_STENCIL8, 4, 8, 8, GL_RENDERBUFFER_DEPTH_SIZE, 24},
      {GL_DEPTH24_STENCIL8, 4, 8, 8, GL_RENDERBUFFER_STENCIL_SIZE, 8},
      {GL_DEPTH24_STENCIL8, 4, 8, 8, GL_RENDERBUFFER_INTERNAL_FORMAT, GL_DEPTH24_STENCIL8},
      {GL_DEPTH24_STENCIL8, 4, 8, 8, GL_RENDERBUFFER_SAMPLES, 4},
      {GL_DEPTH24_STENCIL8, 0, 0, 0, GL_RENDERBUFFER_STENCIL_SIZE, 0},
      {GL_DEPTH24_STENCIL8, 0, 0, 0, GL_RENDERBUFFER_DEPTH_SIZE, 0},
      {GL_STENCIL_INDEX8, 0, 8, 8, GL_RENDERBUFFER_STENCIL_SIZE, 8},
      {GL_STENCIL_INDEX8, 0, 8, 8, GL_RENDERBUFFER_DEPTH_SIZE, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.format << " pname " << row.pname
                                    << std::dec << " samples " << row.samples << " "
                                    << row.width << " x " << row.height);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), row.samples, row.format,
       row.width, row.height);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    GLint value = -1;
    gl("glGetRenderbufferParameteriv", GLenum(GL_RENDERBUFFER), row.pname, &value);
    EXPECT_EQ(value, row.expected);
  }
  // Another name is refused and leaves the output as it was.
  GLint value = -7;
  gl("glGetRenderbufferParameteriv", GLenum(GL_RENDERBUFFER), GLenum(GL_TEXTURE_WIDTH), &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(value, -7);
}

const ContextCase kMultisampleContexts[] = {
    {"compat", ContextRequest::compat(), false, "", 16384},
    {"gles31", ContextRequest::gles(), true, "", 8192},
};

INSTANTIATE_TEST_SUITE_P(Contexts, MultisampleStorageTest, ::testing::ValuesIn(kMultisampleContexts),
                         [](const auto& info) { return std::string(info.param.name); });

// The texture attach entry points' checks in their order, on a desktop
// context where every one of them is reachable.
class TextureAttachTest : public LoadedContext {
protected:
  static GLuint texture(GLenum target) {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", target, name);
    return name;
  }
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure()) return;
    GLuint framebuffer = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  }
};

TEST_F(TextureAttachTest, ChecksInPrecedenceOrder) {
  const GLuint twoD = texture(GL_TEXTURE_2D);
  const GLuint rectangle = texture(GL_TEXTURE_RECTANGLE);
  const GLuint threeD = texture(GL_TEXTURE_3D);
  const GLuint cube = texture(GL_TEXTURE_CUBE_MAP);
  const GLuint array = texture(GL_TEXTURE_2D_ARRAY);
  const GLuint buffer = texture(GL_TEXTURE_BUFFER);
  const GLenum fb = GL_FRAMEBUFFER, colour = GL_COLOR_ATTACHMENT0;
  struct Case {
    const char* what;
    void (*call)(GLuint, GLuint, GLuint, GLuint, GLuint, GLuint);
    GLenum error;
  } cases[] = {
      {"whole texture, unknown name",
       [](GLuint, GLuint, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTexture", fb, colour, GLuint(99), GLint(0));
       },
       GL_INVALID_VALUE},
      {"2D, unknown name",
       [](GLuint, GLuint, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTexture2D", fb, colour, GLenum(GL_TEXTURE_2D), GLuint(99), GLint(0));
       },
       GL_INVALID_OPERATION},
      {"3D, unknown name",
       [](GLuint, GLuint, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTexture3D", fb, colour, GLenum(GL_TEXTURE_3D), GLuint(99), GLint(0),
            GLint(0));
       },
       GL_INVALID_OPERATION},
      {"layer, unknown name",
       [](GLuint, GLuint, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTextureLayer", fb, colour, GLuint(99), GLint(0), GLint(0));
       },
       GL_INVALID_OPERATION},
      {"face, unknown name",
       [](GLuint, GLuint, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTextureFaceARB", fb, colour, GLuint(99), GLint(0),
            GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X));
       },
       GL_INVALID_OPERATION},
      {"2D texture with textarget 3D",
       [](GLuint twoD, GLuint, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTexture2D", fb, colour, GLenum(GL_TEXTURE_3D), twoD, GLint(0));
       },
       GL_INVALID_OPERATION},
      {"textarget 3D with texture 0 detaches",
       [](GLuint, GLuint, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTexture2D", fb, colour, GLenum(GL_TEXTURE_3D), GLuint(0), GLint(0));
       },
       GL_NO_ERROR},
      {"bad textarget before the name",
       [](GLuint, GLuint, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTexture2D", fb, colour, GLenum(GL_TEXTURE_2D_ARRAY), GLuint(99),
            GLint(0));
       },
       GL_INVALID_ENUM},
      {"rectangle level 1",
       [](GLuint, GLuint rectangle, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTexture2D", fb, colour, GLenum(GL_TEXTURE_RECTANGLE), rectangle,
            GLint(1));
       },
       GL_INVALID_VALUE},
      {"whole rectangle level 1",
       [](GLuint, GLuint rectangle, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTexture", fb, colour, rectangle, GLint(1));
       },
       GL_INVALID_VALUE},
      {"3D with textarget 2D",
       [](GLuint, GLuint, GLuint threeD, GLuint, GLuint, GLuint) {
         gl("glFramebufferTexture3D", fb, colour, GLenum(GL_TEXTURE_2D), threeD, GLint(0),
            GLint(0));
       },
       GL_INVALID_VALUE},
      {"cube face level 14",
       [](GLuint, GLuint, GLuint, GLuint cube, GLuint, GLuint) {
         gl("glFramebufferTexture2D", fb, colour, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), cube,
            GLint(14));
       },
       GL_NO_ERROR},
      {"cube face level 15",
       [](GLuint, GLuint, GLuint, GLuint cube, GLuint, GLuint) {
         gl("glFramebufferTexture2D", fb, colour, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), cube,
            GLint(15));
       },
       GL_INVALID_VALUE},
      {"cube texture with textarget 2D",
       [](GLuint, GLuint, GLuint, GLuint cube, GLuint, GLuint) {
         gl("glFramebufferTexture2D", fb, colour, GLenum(GL_TEXTURE_2D), cube, GLint(0));
       },
       GL_INVALID_OPERATION},
      {"layer of a 2D texture",
       [](GLuint twoD, GLuint, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTextureLayer", fb, colour, twoD, GLint(0), GLint(0));
       },
       GL_INVALID_OPERATION},
      {"negative layer of an array",
       [](GLuint, GLuint, GLuint, GLuint, GLuint array, GLuint) {
         gl("glFramebufferTextureLayer", fb, colour, array, GLint(0), GLint(-1));
       },
       GL_INVALID_VALUE},
      {"layer 2047 of an array",
       [](GLuint, GLuint, GLuint, GLuint, GLuint array, GLuint) {
         gl("glFramebufferTextureLayer", fb, colour, array, GLint(0), GLint(2047));
       },
       GL_NO_ERROR},
      {"layer 2048 of an array",
       [](GLuint, GLuint, GLuint, GLuint, GLuint array, GLuint) {
         gl("glFramebufferTextureLayer", fb, colour, array, GLint(0), GLint(2048));
       },
       GL_INVALID_VALUE},
      {"face of a 2D texture",
       [](GLuint twoD, GLuint, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTextureFaceARB", fb, colour, twoD, GLint(0),
            GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X));
       },
       GL_INVALID_OPERATION},
      {"face that is no face",
       [](GLuint, GLuint, GLuint, GLuint cube, GLuint, GLuint) {
         gl("glFramebufferTextureFaceARB", fb, colour, cube, GLint(0), GLenum(GL_TEXTURE_2D));
       },
       GL_INVALID_ENUM},
      {"whole buffer texture",
       [](GLuint, GLuint, GLuint, GLuint, GLuint, GLuint buffer) {
         gl("glFramebufferTexture", fb, colour, buffer, GLint(0));
       },
       GL_INVALID_OPERATION},
      {"bad attachment first",
       [](GLuint twoD, GLuint, GLuint, GLuint, GLuint, GLuint) {
         gl("glFramebufferTexture2D", fb, GLenum(GL_COLOR_ATTACHMENT8), GLenum(GL_TEXTURE_3D),
            twoD, GLint(0));
       },
       GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    c.call(twoD, rectangle, threeD, cube, array, buffer);
    EXPECT_EQ(glError(), c.error) << c.what;
  }
}

// A texture image that has no storage cannot be rendered to; detaching it
// leaves the framebuffer with nothing attached.
TEST_F(TextureAttachTest, AnImageWithoutStorageIsAnIncompleteAttachment) {
  const GLuint twoD = texture(GL_TEXTURE_2D);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
     GLenum(GL_TEXTURE_2D), twoD, GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)),
            GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
  gl("glFramebufferTexture", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLuint(0),
     GLint(0));
  EXPECT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)),
            GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
}

// Two desktop contexts that share their objects, with a second window for
// the second one.
class SharingContextsTest : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    if (HasFatalFailure()) return;
    Second = createContext(ContextRequest::compat(), Context);
    ASSERT_NE(Second, nullptr);
    qa::platform::LoaderWindow& window = screen_->createWindow(WindowWidth, WindowHeight);
    SecondDrawable = dri2_->createNewDrawable(screen_->handle(), screen_->configs()[0], &window);
    ASSERT_NE(SecondDrawable, nullptr);
  }
  void TearDown() override {
    if (Second) core_->destroyContext(Second);
    if (SecondDrawable) core_->destroyDrawable(SecondDrawable);
    LoadedContext::TearDown();
  }
  /// Runs work with the second context current on this thread.
  template <typename Work>
  void inSecond(Work work) {
    ASSERT_EQ(core_->bindContext(Second, SecondDrawable, SecondDrawable), 1);
    work();
    ASSERT_EQ(core_->bindContext(Context, Drawable, Drawable), 1);
  }
  /// Runs \p rounds here while another thread destroys the second context,
  /// then finishes. The second context first makes a texture of its own in
  /// the shared names, so that its destruction gives names back.
  template <typename Rounds>
  void whileTheSecondIsDestroyed(Rounds rounds) {
    inSecond([] {
      GLuint own = 0;
      gl("glGenTextures", GLsizei(1), &own);
      gl("glBindTexture", GLenum(GL_TEXTURE_2D), own);
      gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
         GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), nullptr);
    });
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    std::atomic<bool> go{false};
    std::thread destroyer([&] {
      while (!go.load()) std::this_thread::yield();
      core_->destroyContext(Second);
    });
    go = true;
    rounds();
    destroyer.join();
    Second = nullptr;
    gl("glFinish");
  }
  DriContextHandle* Second = nullptr;
  DriDrawableHandle* SecondDrawable = nullptr;
};

// A framebuffer bound through glBindFramebuffer belongs to the context that
// bound it; one bound through the EXT form to every sharing context.
TEST_F(SharingContextsTest, IsFramebufferAnswersForTheOwner) {
  GLuint names[2] = {};
  gl("glGenFramebuffers", GLsizei(2), names);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), names[0]);
  gl("glBindFramebufferEXT", GLenum(GL_FRAMEBUFFER), names[1]);
  EXPECT_EQ(gl<GLboolean>("glIsFramebuffer", names[0]), GL_TRUE);
  EXPECT_EQ(gl<GLboolean>("glIsFramebuffer", names[1]), GL_TRUE);
  inSecond([&] {
    EXPECT_EQ(gl<GLboolean>("glIsFramebuffer", names[0]), GL_FALSE);
    EXPECT_EQ(gl<GLboolean>("glIsFramebuffer", names[1]), GL_TRUE);
    // The names are shared: the second context generates past them.
    GLuint next = 0;
    gl("glGenFramebuffers", GLsizei(1), &next);
    EXPECT_EQ(next, 3u);
  });
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Renderbuffer storage in one context against parameter queries of the
// same shared renderbuffer in another, on two threads: a query never reads
// surfaces the storage call is replacing (AddressSanitizer watches).
TEST_F(SharingContextsTest, StorageAgainstQueryOfASharedRenderbuffer) {
  GLuint shared = 0;
  gl("glGenRenderbuffers", GLsizei(1), &shared);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), shared);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH24_STENCIL8), GLsizei(4),
     GLsizei(4));
  constexpr int kRounds = 300;
  std::atomic<bool> bound{false};
  GLenum secondError = GL_NO_ERROR;
  std::thread other([&] {
    bound = core_->bindContext(Second, SecondDrawable, SecondDrawable) == 1;
    if (bound) {
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), shared);
      for (int round = 0; round < kRounds; ++round) {
        GLint value = 0;
        gl("glGetRenderbufferParameteriv", GLenum(GL_RENDERBUFFER),
           GLenum(GL_RENDERBUFFER_STENCIL_SIZE), &value);
        gl("glGetRenderbufferParameteriv", GLenum(GL_RENDERBUFFER),
           GLenum(GL_RENDERBUFFER_INTERNAL_FORMAT), &value);
      }
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), GLuint(0));
      secondError = glError();
    }
    core_->unbindContext(Second);
  });
  const GLenum formats[] = {GL_RGBA8, GL_DEPTH24_STENCIL8, GL_DEPTH_COMPONENT24};
  for (int round = 0; round < kRounds; ++round)
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), formats[round % 3],
       GLsizei(1 + round % 5), GLsizei(4));
  other.join();
  EXPECT_TRUE(bound);
  EXPECT_EQ(secondError, GLenum(GL_NO_ERROR));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Attaching a shared texture in one context while another deletes and
// recreates it: the attach holds the texture from its lookup to the end
// of the attach, so nothing is read after it is freed.
TEST_F(SharingContextsTest, AttachAgainstDeleteOfASharedTexture) {
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  constexpr GLuint kShared = 5;
  constexpr int kRounds = 300;
  std::atomic<bool> bound{false};
  std::thread other([&] {
    bound = core_->bindContext(Second, SecondDrawable, SecondDrawable) == 1;
    if (bound) {
      for (int round = 0; round < kRounds; ++round) {
        gl("glBindTexture", GLenum(GL_TEXTURE_2D), kShared);
        gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
        gl("glDeleteTextures", GLsizei(1), &kShared);
      }
    }
    core_->unbindContext(Second);
  });
  for (int round = 0; round < kRounds; ++round) {
    // Either error is fine: the texture may just have gone.
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
       GLenum(GL_TEXTURE_2D), kShared, GLint(0));
    const GLenum error = glError();
    EXPECT_TRUE(error == GL_NO_ERROR || error == GL_INVALID_OPERATION) << error;
  }
  other.join();
  EXPECT_TRUE(bound);
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
     GLenum(GL_TEXTURE_2D), GLuint(0), GLint(0));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// One context attaches a shared texture again and again while a sharing
// context, with the same image attached to a framebuffer of its own,
// clears through it on another thread: the clear's completeness check
// reads the image's attachment record the attach call writes, and both
// must do so under the shared names (ThreadSanitizer watches). Every call
// succeeds.
TEST_F(SharingContextsTest, CompletenessAgainstAttachOfASharedTexture) {
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(4), GLsizei(4), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), nullptr);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), GLuint(0));
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  // The image's storage is made by a first clear, before the threads: only
  // the attachment record is shared by what they run.
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
     GLint(0));
  gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  gl("glFinish");
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  constexpr int kRounds = 200;
  std::atomic<int> ready{0};
  std::atomic<bool> bound{false};
  GLenum secondError = GL_NO_ERROR;
  std::thread other([&] {
    bound = core_->bindContext(Second, SecondDrawable, SecondDrawable) == 1;
    GLuint own = 0;
    if (bound) {
      gl("glGenFramebuffers", GLsizei(1), &own);
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), own);
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
         texture, GLint(0));
      gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
    }
    ready = 1;
    while (ready.load() != 2) std::this_thread::yield();
    for (int round = 0; bound && round < kRounds && secondError == GL_NO_ERROR; ++round) {
      // Binding again makes the next clear check the framebuffer.
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
      gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), own);
      gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
      secondError = glError();
    }
    if (bound) gl("glFinish");
    core_->unbindContext(Second);
  });
  while (ready.load() != 1) std::this_thread::yield();
  ready = 2;
  GLenum firstError = GL_NO_ERROR;
  for (int round = 0; round < kRounds && firstError == GL_NO_ERROR; ++round) {
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
       texture, GLint(0));
    firstError = glError();
  }
  other.join();
  EXPECT_TRUE(bound);
  EXPECT_EQ(firstError, GLenum(GL_NO_ERROR));
  EXPECT_EQ(secondError, GLenum(GL_NO_ERROR));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
}

// One context blits depth between a 4-sample depth texture and a 4-sample
// depth renderbuffer, building the blit's shader on its first use, while a
// context sharing its objects is destroyed on another thread. The blit
// holds the shared names while it builds, and destruction holds the shader
// mutex while it gives its names back: the two must take those locks in
// one order (ThreadSanitizer reports an inversion, and the two threads can
// deadlock, otherwise). Every blit succeeds.
TEST_F(SharingContextsTest, BlitBuildingItsShaderAgainstDestructionOfASharingContext) {
  // A framebuffer of an 8 x 8, 4-sample colour renderbuffer and the depth
  // image attachDepth attaches; its name.
  const auto multisampleDepthFramebuffer = [](auto attachDepth) {
    GLuint framebuffer = 0, colour = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8),
       GLsizei(8));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    attachDepth();
    return framebuffer;
  };
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture);
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_DEPTH_COMPONENT24),
     GLsizei(8), GLsizei(8), GLboolean(GL_TRUE));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLuint(0));
  const GLuint ofTexture = multisampleDepthFramebuffer([&] {
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT),
       GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture, GLint(0));
  });
  const GLuint ofRenderbuffer = multisampleDepthFramebuffer([] {
    GLuint depth = 0;
    gl("glGenRenderbuffers", GLsizei(1), &depth);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), depth);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(4), GLenum(GL_DEPTH_COMPONENT24),
       GLsizei(8), GLsizei(8));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_RENDERBUFFER),
       depth);
  });
  for (GLuint framebuffer : {ofTexture, ofRenderbuffer}) {
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
  constexpr int kRounds = 20;
  ASSERT_NO_FATAL_FAILURE(whileTheSecondIsDestroyed([&] {
    for (int round = 0; round < kRounds; ++round) {
      gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), round % 2 ? ofRenderbuffer : ofTexture);
      gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), round % 2 ? ofTexture : ofRenderbuffer);
      gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(8), GLint(8), GLint(0), GLint(0), GLint(8), GLint(8),
         GLbitfield(GL_DEPTH_BUFFER_BIT), GLenum(GL_NEAREST));
    }
  }));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
}

// The framebuffers one context blits through in the case below: a 4-sample
// RGBA8 colour renderbuffer with the shared depth-stencil texture, and one
// with a depth-stencil renderbuffer of its own cleared to kBlitStencil and
// kBlitDepth; their names.
struct SharedTextureBlitFramebuffers {
  GLuint ofTexture = 0;
  GLuint own = 0;
};

constexpr GLsizei kBlitSide = 8;
constexpr GLint kBlitStencil = 0x3C;
constexpr GLfloat kBlitDepth = 0.5f;

class SharedDepthStencilBlitsTest : public SharingContextsTest {
protected:
  /// A framebuffer of a new kBlitSide-square 4-sample RGBA8 renderbuffer
  /// and the depth-stencil image attachDepthStencil attaches, left bound.
  template <typename Attach>
  static GLuint multisampleColourFramebuffer(Attach attachDepthStencil) {
    GLuint framebuffer = 0, colour = 0;
    gl("glGenFramebuffers", GLsizei(1), &framebuffer);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
    gl("glGenRenderbuffers", GLsizei(1), &colour);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), colour);
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(4), GLenum(GL_RGBA8), kBlitSide,
       kBlitSide);
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
       colour);
    attachDepthStencil();
    return framebuffer;
  }

  /// The current context's framebuffers around the shared 4-sample
  /// GL_DEPTH24_STENCIL8 texture \p texture.
  static SharedTextureBlitFramebuffers framebuffersAround(GLuint texture) {
    SharedTextureBlitFramebuffers made;
    made.ofTexture = multisampleColourFramebuffer([&] {
      gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
         GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture, GLint(0));
    });
    made.own = multisampleColourFramebuffer([] {
      GLuint depthStencil = 0;
      gl("glGenRenderbuffers", GLsizei(1), &depthStencil);
      gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), depthStencil);
      gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(4), GLenum(GL_DEPTH24_STENCIL8),
         kBlitSide, kBlitSide);
      gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
         GLenum(GL_RENDERBUFFER), depthStencil);
    });
    gl("glClearBufferfi", GLenum(GL_DEPTH_STENCIL), GLint(0), kBlitDepth, kBlitStencil);
    return made;
  }

  /// Blits depth and stencil of the whole image from \p read into \p draw.
  static void blitDepthStencil(GLuint read, GLuint draw) {
    gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), read);
    gl("glBindFramebuffer", GLenum(GL_DRAW_FRAMEBUFFER), draw);
    gl("glBlitFramebuffer", GLint(0), GLint(0), kBlitSide, kBlitSide, GLint(0), GLint(0), kBlitSide, kBlitSide,
       GLbitfield(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT), GLenum(GL_NEAREST));
  }
};

// Two sharing contexts on two threads blit depth and stencil into one
// shared 4-sample depth-stencil texture and back out of it, each through
// framebuffers of its own: every blit into the texture lists its image and
// its stencil companion for the texture to bring up to date, every blit
// out of it brings them up to date and takes them off, so both threads
// edit the texture's lists (ThreadSanitizer watches; AddressSanitizer
// watches the nodes). Every blit succeeds, and the texture keeps the depth
// and stencil both wrote.
TEST_F(SharedDepthStencilBlitsTest, TwoContextsBlittingThroughASharedTextureKeepItsLists) {
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture);
  gl("glTexStorage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_DEPTH24_STENCIL8),
     kBlitSide, kBlitSide, GLboolean(GL_TRUE));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLuint(0));
  const SharedTextureBlitFramebuffers first = framebuffersAround(texture);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  constexpr int kRounds = 40;
  std::atomic<int> ready{0};
  std::atomic<bool> bound{false};
  GLenum secondError = GL_NO_ERROR;
  std::thread other([&] {
    bound = core_->bindContext(Second, SecondDrawable, SecondDrawable) == 1;
    SharedTextureBlitFramebuffers second;
    if (bound) second = framebuffersAround(texture);
    ready = 1;
    while (ready.load() != 2) std::this_thread::yield();
    for (int round = 0; bound && round < kRounds && secondError == GL_NO_ERROR; ++round) {
      blitDepthStencil(second.own, second.ofTexture);
      blitDepthStencil(second.ofTexture, second.own);
      secondError = glError();
    }
    if (bound) gl("glFinish");
    core_->unbindContext(Second);
  });
  while (ready.load() != 1) std::this_thread::yield();
  ready = 2;
  GLenum firstError = GL_NO_ERROR;
  for (int round = 0; round < kRounds && firstError == GL_NO_ERROR; ++round) {
    blitDepthStencil(first.own, first.ofTexture);
    blitDepthStencil(first.ofTexture, first.own);
    firstError = glError();
  }
  other.join();
  EXPECT_TRUE(bound);
  EXPECT_EQ(firstError, GLenum(GL_NO_ERROR));
  EXPECT_EQ(secondError, GLenum(GL_NO_ERROR));
  // The texture's samples, blitted into a single-sampled framebuffer and
  // read back: every pixel has the depth and stencil both contexts wrote.
  GLuint single = 0, singleColour = 0, singleDepthStencil = 0;
  gl("glGenFramebuffers", GLsizei(1), &single);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), single);
  gl("glGenRenderbuffers", GLsizei(1), &singleColour);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), singleColour);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_RGBA8), kBlitSide, kBlitSide);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     singleColour);
  gl("glGenRenderbuffers", GLsizei(1), &singleDepthStencil);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), singleDepthStencil);
  gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), GLenum(GL_DEPTH24_STENCIL8), kBlitSide, kBlitSide);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_DEPTH_STENCIL_ATTACHMENT),
     GLenum(GL_RENDERBUFFER), singleDepthStencil);
  gl("glClearBufferfi", GLenum(GL_DEPTH_STENCIL), GLint(0), 1.0f, GLint(0));
  blitDepthStencil(first.ofTexture, single);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), single);
  std::vector<GLubyte> stencil(size_t(kBlitSide * kBlitSide), 0);
  std::vector<GLfloat> depth(size_t(kBlitSide * kBlitSide), 0.0f);
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(1));
  gl("glReadPixels", GLint(0), GLint(0), kBlitSide, kBlitSide, GLenum(GL_STENCIL_INDEX), GLenum(GL_UNSIGNED_BYTE),
     static_cast<void*>(stencil.data()));
  gl("glReadPixels", GLint(0), GLint(0), kBlitSide, kBlitSide, GLenum(GL_DEPTH_COMPONENT), GLenum(GL_FLOAT),
     static_cast<void*>(depth.data()));
  gl("glPixelStorei", GLenum(GL_PACK_ALIGNMENT), GLint(4));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(stencil, std::vector<GLubyte>(stencil.size(), GLubyte(kBlitStencil)));
  // 24-bit depth keeps 0.5 to within one step of 2^-24.
  for (GLfloat d : depth)
    EXPECT_NEAR(d, kBlitDepth, 1.0f / (1 << 23));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
}

// The objects an internal blit of the case below works on: a 16 x 16
// RGBA8 texture of five levels (bound to GL_TEXTURE_2D of unit 0), a
// 16 x 16 RGBA8 texture attached to the framebuffer bound for reading,
// and a mutable RGBA8 texture to define images of; each with storage made
// by a first clear.
struct InternalBlitObjects {
  GLuint target = 0;
  GLuint source = 0;
  GLuint defined = 0;
};

// A call that draws with an internal blit, building the blit's shader on
// its first use.
struct InternalBlitCase {
  const char* what;
  void (*call)(const InternalBlitObjects&);
};

/// A case's GL call through the platform table.
template <typename... Args>
void blitCall(const char* name, Args... args) {
  qa::platform::glapiCall<void>(name, args...);
}

class InternalBlitsAgainstDestructionTest : public SharingContextsTest,
                                            public ::testing::WithParamInterface<InternalBlitCase> {};

// A context sharing the objects is destroyed on another thread while this
// one repeats an internal blit whose first run builds the blit's shader.
// The build takes the shader mutex, which the destruction holds around
// the shared names: the call must take it before the names, as
// glBlitFramebuffer and every draw do, or the two can deadlock
// (ThreadSanitizer reports the inversion even when the timing misses it).
// Every call succeeds.
TEST_P(InternalBlitsAgainstDestructionTest, BuildingTheBlitsShaderDoesNotInvertTheLockOrder) {
  InternalBlitObjects objects;
  gl("glGenTextures", GLsizei(1), &objects.target);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), objects.target);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(5), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
  gl("glGenTextures", GLsizei(1), &objects.defined);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), objects.defined);
  gl("glTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(GL_RGBA8), GLsizei(16), GLsizei(16), GLint(0),
     GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), nullptr);
  gl("glGenTextures", GLsizei(1), &objects.source);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), objects.source);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(16), GLsizei(16));
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  for (GLuint texture : {objects.target, objects.defined, objects.source}) {
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
       texture, GLint(0));
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
    gl("glClear", GLbitfield(GL_COLOR_BUFFER_BIT));
  }
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), objects.target);
  GLenum error = GL_NO_ERROR;
  ASSERT_NO_FATAL_FAILURE(whileTheSecondIsDestroyed([&] {
    for (int round = 0; round < 20 && error == GL_NO_ERROR; ++round) {
      GetParam().call(objects);
      error = glError();
    }
  }));
  EXPECT_EQ(error, GLenum(GL_NO_ERROR));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), GLuint(0));
}

const InternalBlitCase kInternalBlitCases[] = {
    {"GenerateMipmap", [](const InternalBlitObjects&) { blitCall("glGenerateMipmap", GLenum(GL_TEXTURE_2D)); }},
    {"GenerateMultiTexMipmap",
     [](const InternalBlitObjects&) { blitCall("glGenerateMultiTexMipmapEXT", GLenum(GL_TEXTURE0), GLenum(GL_TEXTURE_2D)); }},
    {"CopyTexSubImage2D",
     [](const InternalBlitObjects&) {
       blitCall("glCopyTexSubImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLint(2), GLint(3), GLint(0), GLint(0), GLsizei(8),
          GLsizei(8));
     }},
    {"CopyTexImage2D",
     [](const InternalBlitObjects& o) {
       blitCall("glBindTexture", GLenum(GL_TEXTURE_2D), o.defined);
       blitCall("glCopyTexImage2D", GLenum(GL_TEXTURE_2D), GLint(0), GLenum(GL_RGBA8), GLint(0), GLint(0), GLsizei(8),
          GLsizei(8), GLint(0));
       blitCall("glBindTexture", GLenum(GL_TEXTURE_2D), o.target);
     }},
    {"ClearTexImage",
     [](const InternalBlitObjects& o) {
       const GLubyte texel[4] = {10, 20, 30, 40};
       blitCall("glClearTexImage", o.target, GLint(0), GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), texel);
     }},
    {"ClearTexSubImage",
     [](const InternalBlitObjects& o) {
       const GLubyte texel[4] = {10, 20, 30, 40};
       blitCall("glClearTexSubImage", o.target, GLint(1), GLint(1), GLint(1), GLint(0), GLsizei(4), GLsizei(4), GLsizei(1),
          GLenum(GL_RGBA), GLenum(GL_UNSIGNED_BYTE), texel);
     }},
    {"CopyImageSubData",
     [](const InternalBlitObjects& o) {
       blitCall("glCopyImageSubData", o.source, GLenum(GL_TEXTURE_2D), GLint(0), GLint(0), GLint(0), GLint(0), o.target,
          GLenum(GL_TEXTURE_2D), GLint(0), GLint(4), GLint(4), GLint(0), GLsizei(8), GLsizei(8), GLsizei(1));
     }},
};

INSTANTIATE_TEST_SUITE_P(Calls, InternalBlitsAgainstDestructionTest, ::testing::ValuesIn(kInternalBlitCases),
                         [](const ::testing::TestParamInfo<InternalBlitCase>& info) { return info.param.what; });

// Rebinding what is bound changes nothing and says so once, only while
// debug output is on (a debug context has it on from the start).
class RedundantBindTest : public LoadedContext, public ::testing::WithParamInterface<bool> {
protected:
  ContextRequest request() const override {
    return GetParam() ? ContextRequest::compat().debug() : ContextRequest::compat();
  }
  static std::vector<std::string> messages() {
    std::vector<std::string> log;
    for (;;) {
      GLenum source = 0, type = 0, severity = 0;
      GLuint id = 0;
      GLsizei length = 0;
      std::vector<GLchar> text(4096);
      if (gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id,
                     &severity, &length, text.data()) == 0)
        return log;
      log.push_back(text.data());
    }
  }
};

TEST_P(RedundantBindTest, OneMessagePerRedundantBind) {
  gl("glDebugMessageControl", GLenum(GL_DONT_CARE), GLenum(GL_DONT_CARE), GLenum(GL_DONT_CARE),
     GLsizei(0), static_cast<const GLuint*>(nullptr), GLboolean(GL_TRUE));
  messages();
  GLuint framebuffer = 0, renderbuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  EXPECT_TRUE(messages().empty()) << "first binds are not redundant";
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  const std::vector<std::string> log = messages();
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  if (!GetParam()) {
    EXPECT_TRUE(log.empty());
    return;
  }
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("Redundant state change in glBindFramebuffer API call, FBO 1, \"\", "
                        "already bound."),
            std::string::npos)
      << log[0];
  EXPECT_NE(log[1].find("Redundant state change in glBindRenderbuffer API call, RBO 1, \"\", "
                        "already bound."),
            std::string::npos)
      << log[1];
}

INSTANTIATE_TEST_SUITE_P(DebugOutput, RedundantBindTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "on" : "off"; });

// ES renderbuffer formats: an ES 3.1 context has both float colour-buffer
// extensions, so the float formats are accepted; formats outside the ES
// list are not.
TEST_P(MultisampleStorageTest, EsFormatList) {
  renderbuffer();
  struct Case {
    GLenum format;
    bool esAccepts;
  } cases[] = {
      {GL_RGBA8, true},  {GL_RGBA16F, true},         {GL_RGB16F, true}, {GL_RGBA32F, true},
      {GL_RGB16, false}, {GL_DEPTH_COMPONENT, false}, {GL_RGBA8UI, true},
  };
  for (const Case& c : cases) {
    gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), c.format, GLsizei(4), GLsizei(4));
    const bool accepted = !GetParam().gles || c.esAccepts;
    EXPECT_EQ(glError(), GLenum(accepted ? GL_NO_ERROR : GL_INVALID_ENUM)) << std::hex << c.format;
  }
}

// With OGL_disableMSAA a multisample request is allocated single-sampled.
class DisabledMultisampleTest : public LoadedContext {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_disableMSAA", "1"}};
  }
};

TEST_F(DisabledMultisampleTest, MultisampleRequestsGetOneSample) {
  GLuint name = 0;
  gl("glGenRenderbuffers", GLsizei(1), &name);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
  gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(4), GLenum(GL_RGBA8),
     GLsizei(8), GLsizei(8));
  GLint samples = -1;
  gl("glGetRenderbufferParameteriv", GLenum(GL_RENDERBUFFER), GLenum(GL_RENDERBUFFER_SAMPLES),
     &samples);
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// With the presentation anti-aliasing on, OGL_cmaaOverridesMSAA makes every
// multisample renderbuffer and texture single-sampled (the post-process
// smooths the edges instead); without it, or without the anti-aliasing,
// the samples asked for are kept.
struct CmaaSampleCase {
  const char* name;
  const char* enableCmaa;
  const char* overridesMsaa;
  GLint samples;
  /// A single-sample texture image reports no samples.
  GLint textureSamples;
};

class CmaaMultisampleTest : public LoadedContext, public ::testing::WithParamInterface<CmaaSampleCase> {
protected:
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_enableCMAA", GetParam().enableCmaa}, {"OGL_cmaaOverridesMSAA", GetParam().overridesMsaa}};
  }
};

TEST_P(CmaaMultisampleTest, FourSampleRequests) {
  GLuint renderbuffer = 0;
  gl("glGenRenderbuffers", GLsizei(1), &renderbuffer);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), renderbuffer);
  gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8),
     GLsizei(8));
  GLint samples = -1;
  gl("glGetRenderbufferParameteriv", GLenum(GL_RENDERBUFFER), GLenum(GL_RENDERBUFFER_SAMPLES), &samples);
  EXPECT_EQ(samples, GetParam().samples) << "renderbuffer";
  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D_MULTISAMPLE), texture);
  gl("glTexImage2DMultisample", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLsizei(4), GLenum(GL_RGBA8), GLsizei(8),
     GLsizei(8), GLboolean(GL_TRUE));
  samples = -1;
  gl("glGetTexLevelParameteriv", GLenum(GL_TEXTURE_2D_MULTISAMPLE), GLint(0), GLenum(GL_TEXTURE_SAMPLES), &samples);
  EXPECT_EQ(samples, GetParam().textureSamples) << "texture";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glDeleteTextures", GLsizei(1), &texture);
  gl("glDeleteRenderbuffers", GLsizei(1), &renderbuffer);
}

const CmaaSampleCase kCmaaSampleCases[] = {
    {"Overridden", "1", "1", 1, 0},
    {"AntiAliasingWithoutOverride", "1", "0", 4, 4},
    {"OverrideWithoutAntiAliasing", "0", "1", 4, 4},
};
INSTANTIATE_TEST_SUITE_P(Settings, CmaaMultisampleTest, ::testing::ValuesIn(kCmaaSampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Renderbuffer storage in the simulated kernel, in a core 4.4 context: each
// allocated surface is one kernel buffer, released with the storage it
// belongs to.
class RenderbufferMemoryTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::core(); }
  // Freed buffers go back to the kernel at once instead of a reuse cache,
  // so that the kernel's object count shows every release.
  std::vector<std::pair<std::string, std::string>> settingOverrides() const override {
    return {{"OGL_osklBoReuseStrategy", "15"}};
  }
  static GLuint renderbuffer() {
    GLuint name = 0;
    gl("glGenRenderbuffers", GLsizei(1), &name);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    return name;
  }
  static void storage(GLenum format, GLsizei width, GLsizei height, GLsizei samples = 0) {
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, format, width,
       height);
  }
  static GLuint framebuffer() {
    GLuint name = 0;
    gl("glGenFramebuffers", GLsizei(1), &name);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), name);
    return name;
  }
  uint64_t largestLiveObject() const {
    uint64_t largest = 0;
    for (uint64_t size : kernel().liveObjectSizes())
      largest = std::max(largest, size);
    return largest;
  }
};

// A colour renderbuffer's buffers: its image and the colour aux surface
// beside it.
constexpr unsigned kColourBuffers = 2;

TEST_F(RenderbufferMemoryTest, EachStorageIsAKernelBufferReplacedByTheNextAndFreedWithIt) {
  const unsigned before = kernel().liveObjectCount();
  GLuint name = renderbuffer();
  storage(GL_RGBA8, 64, 32);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(kernel().liveObjectCount(), before + kColourBuffers);
  EXPECT_GE(largestLiveObject(), uint64_t(64 * 32 * 4));
  storage(GL_RGBA8, 16, 16);
  EXPECT_EQ(kernel().liveObjectCount(), before + kColourBuffers) << "the new storage replaced the old";
  // Packed depth-stencil storage keeps its halves in two surfaces, the
  // depth half with its HiZ buffer.
  storage(GL_DEPTH24_STENCIL8, 16, 16);
  EXPECT_EQ(kernel().liveObjectCount(), before + 3);
  storage(GL_RGBA8, 16, 16);
  EXPECT_EQ(kernel().liveObjectCount(), before + kColourBuffers) << "the emptied stencil surface holds none";
  // A zero size releases the old storage and allocates nothing.
  storage(GL_RGBA8, 0, 16);
  EXPECT_EQ(kernel().liveObjectCount(), before);
  storage(GL_RGBA8, 8, 8);
  EXPECT_EQ(kernel().liveObjectCount(), before + kColourBuffers);
  gl("glDeleteRenderbuffers", GLsizei(1), &name);
  EXPECT_EQ(kernel().liveObjectCount(), before);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The sample count reaches the kernel: four samples take at least four
// times the bytes of one.
TEST_F(RenderbufferMemoryTest, MultisampleStorageHoldsEverySample) {
  renderbuffer();
  storage(GL_RGBA8, 64, 64, 4);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_GE(largestLiveObject(), uint64_t(4 * 64 * 64 * 4));
}

// A framebuffer that is not bound keeps a deleted renderbuffer's storage
// until it goes itself.
TEST_F(RenderbufferMemoryTest, AnUnboundFramebufferKeepsTheStorageOfADeletedRenderbuffer) {
  const unsigned before = kernel().liveObjectCount();
  GLuint holder = framebuffer();
  GLuint colour = renderbuffer();
  storage(GL_RGBA8, 8, 8);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
     GLenum(GL_RENDERBUFFER), colour);
  framebuffer();
  gl("glDeleteRenderbuffers", GLsizei(1), &colour);
  EXPECT_EQ(kernel().liveObjectCount(), before + kColourBuffers);
  gl("glDeleteFramebuffers", GLsizei(1), &holder);
  EXPECT_EQ(kernel().liveObjectCount(), before);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// A buffer the kernel refuses is GL_OUT_OF_MEMORY; the renderbuffer keeps
// the size asked for and holds no memory, and the next storage works.
TEST_F(RenderbufferMemoryTest, ARefusedBufferIsOutOfMemory) {
  const unsigned before = kernel().liveObjectCount();
  renderbuffer();
  kernel().failAllocations(0, 1);
  storage(GL_RGBA8, 32, 32);
  EXPECT_EQ(glError(), GLenum(GL_OUT_OF_MEMORY));
  EXPECT_EQ(kernel().liveObjectCount(), before);
  GLint width = -1;
  gl("glGetRenderbufferParameteriv", GLenum(GL_RENDERBUFFER), GLenum(GL_RENDERBUFFER_WIDTH),
     &width);
  EXPECT_EQ(width, 32);
  storage(GL_RGBA8, 32, 32);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(kernel().liveObjectCount(), before + kColourBuffers);
}

// glDeleteTextures empties the slots of the bound draw and read
// framebuffers that show the texture, and no others.
TEST_F(TextureAttachTest, DeletingAnAttachedTextureDetachesItFromBoundFramebuffersOnly) {
  auto storedTexture = [] {
    const GLuint name = texture(GL_TEXTURE_2D);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(8),
       GLsizei(8));
    return name;
  };
  auto attachColour = [](GLuint name) {
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
       GLenum(GL_TEXTURE_2D), name, GLint(0));
  };
  auto status = [] { return gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)); };
  GLuint bound = storedTexture();
  attachColour(bound);
  ASSERT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glDeleteTextures", GLsizei(1), &bound);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));

  GLuint unboundFramebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &unboundFramebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), unboundFramebuffer);
  GLuint kept = storedTexture();
  attachColour(kept);
  GLuint other = 0;
  gl("glGenFramebuffers", GLsizei(1), &other);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), other);
  gl("glDeleteTextures", GLsizei(1), &kept);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), unboundFramebuffer);
  EXPECT_EQ(status(), GLenum(GL_FRAMEBUFFER_COMPLETE)) << "the unbound framebuffer kept it";
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// Reattaching images through one slot reuses the slot's surface; the
// framebuffer follows each new image.
TEST_F(TextureAttachTest, ReattachingFollowsTheNewImage) {
  const GLuint stored = texture(GL_TEXTURE_2D);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(2), GLenum(GL_RGBA8), GLsizei(8),
     GLsizei(8));
  const GLuint empty = texture(GL_TEXTURE_2D);
  auto statusWith = [](GLuint name, GLint level) {
    gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0),
       GLenum(GL_TEXTURE_2D), name, level);
    return gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER));
  };
  EXPECT_EQ(statusWith(stored, 1), GLenum(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(statusWith(empty, 0), GLenum(GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT));
  EXPECT_EQ(statusWith(stored, 0), GLenum(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(statusWith(0, 0), GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// OpenGL ES before 3.1 has no multisampled integer renderbuffers: the
// sample query answers 0, so any nonzero count is refused; stencil is not
// an integer format there, and ES 3.1 takes them all.
class EsIntegerSamplesTest : public LoadedContext, public ::testing::WithParamInterface<int> {
protected:
  ContextRequest request() const override { return ContextRequest::gles(3, GetParam()); }
};

TEST_P(EsIntegerSamplesTest, IntegerFormatsAreSingleSampledBeforeEs31) {
  GLuint name = 0;
  gl("glGenRenderbuffers", GLsizei(1), &name);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
  const bool es31 = GetParam() == 1;
  struct Case {
    GLenum format;
    GLsizei samples;
    bool acceptedBefore31;
  } cases[] = {
      {GL_RGBA8UI, 4, false},        {GL_R32I, 2, false},       {GL_RGBA8UI, 0, true},
      {GL_STENCIL_INDEX8, 4, true}, {GL_RGBA8, 4, true},
  };
  for (const Case& c : cases) {
    gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), c.samples, c.format,
       GLsizei(4), GLsizei(4));
    const bool accepted = es31 || c.acceptedBefore31;
    EXPECT_EQ(glError(), GLenum(accepted ? GL_NO_ERROR : GL_INVALID_OPERATION))
        << std::hex << c.format << " " << c.samples;
  }
}

INSTANTIATE_TEST_SUITE_P(Es3, EsIntegerSamplesTest, ::testing::Values(0, 1),
                         [](const auto& info) { return "es3" + std::to_string(info.param); });

} // namespace
