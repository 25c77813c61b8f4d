// The framebuffer entry points that neither attach nor bind, as an
// application reaches them: the driver loaded through the platform loader,
// a desktop, an ES 2.0 and an ES 3.1 context current on a window, calls by
// name through the platform table, answers read back with the query entry
// points and glGetError.
#include "tests/support/LoadedContext.h"

#include <GL/glcorearb.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using qa::test::ContextRequest;
using qa::test::LoadedContext;

// Values the core header lacks.
constexpr GLenum kColorAttachment8 = 0x8CE8;
constexpr GLenum kStoredCompressed[] = {0x83F3 /* S3TC DXT5 */, 0x93B0 /* ASTC 4x4 */, 0x8E8C /* BPTC */};

enum class Api { Desktop, Es20, Es31 };

struct FramebufferQueriesContextCase {
  const char* name;
  ContextRequest request;
  Api api;
};

const FramebufferQueriesContextCase kFramebufferQueriesContexts[] = {
    {"compat", ContextRequest::compat(), Api::Desktop},
    {"gles20", ContextRequest::gles(2, 0), Api::Es20},
    {"gles31", ContextRequest::gles(), Api::Es31},
};

class FramebufferQueriesDriverTest : public LoadedContext, public ::testing::WithParamInterface<FramebufferQueriesContextCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }
  static bool es() { return GetParam().api != Api::Desktop; }
  static bool es20() { return GetParam().api == Api::Es20; }

  static GLuint boundFramebuffer() {
    GLuint name = 0;
    gl("glGenFramebuffers", GLsizei(1), &name);
    gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), name);
    return name;
  }
  /// A renderbuffer with storage, attached to the bound framebuffer.
  static GLuint attachRenderbuffer(GLenum attachment, GLenum format, GLsizei samples = 0) {
    GLuint name = 0;
    gl("glGenRenderbuffers", GLsizei(1), &name);
    gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), name);
    if (samples)
      gl("glRenderbufferStorageMultisample", GLenum(GL_RENDERBUFFER), samples, format, GLsizei(8), GLsizei(8));
    else
      gl("glRenderbufferStorage", GLenum(GL_RENDERBUFFER), format, GLsizei(8), GLsizei(8));
    gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), attachment, GLenum(GL_RENDERBUFFER), name);
    return name;
  }
  static GLint attachmentParameter(GLenum attachment, GLenum pname, GLenum target = GL_FRAMEBUFFER) {
    GLint value = -7;
    gl("glGetFramebufferAttachmentParameteriv", target, attachment, pname, &value);
    return value;
  }
  static GLint framebufferParameter(GLenum pname) {
    GLint value = -7;
    gl("glGetFramebufferParameteriv", GLenum(GL_FRAMEBUFFER), pname, &value);
    return value;
  }
  static void invalidate(std::vector<GLenum> attachments) {
    gl("glInvalidateFramebuffer", GLenum(GL_FRAMEBUFFER), GLsizei(attachments.size()),
       static_cast<const GLenum*>(attachments.data()));
  }
  static bool hasExtension(const char* name) {
    const auto* all = gl<const GLubyte*>("glGetString", GLenum(GL_EXTENSIONS));
    if (all) {
      const std::string list = std::string(" ") + reinterpret_cast<const char*>(all) + " ";
      return list.find(std::string(" ") + name + " ") != std::string::npos;
    }
    // A core profile refuses the string: walk the indexed list until it
    // refuses an index, then take that refusal back.
    glError();
    bool found = false;
    for (GLuint i = 0;; ++i) {
      const auto* text = gl<const GLubyte*>("glGetStringi", GLenum(GL_EXTENSIONS), i);
      if (!text)
        break;
      found = found || std::strcmp(reinterpret_cast<const char*>(text), name) == 0;
    }
    glError();
    return found;
  }
};

// GL_BACK is no attachment of a framebuffer object: ES refuses the name,
// desktop the operation. The window-system framebuffer answers its own
// buffer names, and ES 2.0 answers none of them.
TEST_P(FramebufferQueriesDriverTest, AttachmentNamesByFramebufferKind) {
  const GLenum windowColor = es() ? GL_BACK : GL_BACK_LEFT;
  GLint type = attachmentParameter(windowColor, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
  if (es20()) {
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  } else {
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(type, GLint(GL_FRAMEBUFFER_DEFAULT));
    attachmentParameter(windowColor, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
    attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "object names on the window-system framebuffer";
    attachmentParameter(es() ? GL_FRONT_LEFT : GL_BACK, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the other API's buffer names";
  }
  boundFramebuffer();
  attachmentParameter(GL_BACK, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
  EXPECT_EQ(glError(), GLenum(es() ? GL_INVALID_ENUM : GL_INVALID_OPERATION));
  attachmentParameter(GL_TEXTURE_2D, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "not an attachment name";
  attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_TEXTURE_2D);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "not a framebuffer target";
}

// An empty attachment answers each pname by its own rule; the texture
// level, face and layer write 0 before their error.
TEST_P(FramebufferQueriesDriverTest, EmptyAttachmentsAnswerPerPname) {
  boundFramebuffer();
  struct Case {
    GLenum pname;
    GLint value;
    GLenum error;
  };
  const std::vector<Case> cases = {
      {GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, GL_LINEAR, GL_NO_ERROR},
      {GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, -7, GL_INVALID_OPERATION},
      {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, 0, GL_NO_ERROR},
      {GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, 0, GL_NO_ERROR},
      {GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_NONE, GL_NO_ERROR},
      {GL_FRAMEBUFFER_ATTACHMENT_LAYERED, 0, GL_NO_ERROR},
      {GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, 0, es20() ? GLenum(GL_INVALID_ENUM) : GLenum(GL_NO_ERROR)},
      {GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, 0, GL_INVALID_OPERATION},
      {GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, 0, GL_INVALID_OPERATION},
      {GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER, 0, GL_INVALID_OPERATION},
      {GL_RENDERBUFFER_WIDTH, -7, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pname);
    EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT1, c.pname), c.value);
    EXPECT_EQ(glError(), c.error);
  }
}

// Attached images answer from their surfaces: a packed depth-stencil
// renderbuffer gives its stencil size from the stencil slot and refuses the
// combined component type; a texture image gives its name and level.
TEST_P(FramebufferQueriesDriverTest, AttachedImagesAnswerFromTheirSurfaces) {
  boundFramebuffer();
  const GLuint colour = attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GLint(GL_RENDERBUFFER));
  EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), GLint(colour));
  EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE), 8);
  EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING), GLint(GL_LINEAR));
  EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_LAYERED), 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "a renderbuffer has no level";

  if (!es20()) {
    attachRenderbuffer(GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(attachmentParameter(GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE), 8);
    EXPECT_EQ(attachmentParameter(GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), 24);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    attachmentParameter(GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
    // Depth and stencil of two different renderbuffers are no single
    // depth-stencil attachment.
    attachRenderbuffer(GL_STENCIL_ATTACHMENT, GL_DEPTH24_STENCIL8);
    attachmentParameter(GL_DEPTH_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE);
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION));
  }

  GLuint texture = 0;
  gl("glGenTextures", GLsizei(1), &texture);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
  gl("glFramebufferTexture2D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
     GLint(1));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GLint(GL_TEXTURE));
  EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), GLint(texture));
  EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL), 1);
  EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE), 0);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
}

// The default parameters of a framebuffer object: stored as given, the
// sample count rounded up to a power of two; a negative value is refused
// before the pname is looked at.
TEST_P(FramebufferQueriesDriverTest, DefaultParametersAreStoredAndReadBack) {
  gl("glFramebufferParameteri", GLenum(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_DEFAULT_WIDTH), GLint(4));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "the window-system framebuffer has none";
  boundFramebuffer();
  const GLint maxSize = es() ? 8192 : 16384;
  struct Case {
    const char* what;
    GLenum pname;
    GLint param;
    GLenum error;
    GLint stored;
  };
  const std::vector<Case> cases = {
      {"samples 3 rounds up", GL_FRAMEBUFFER_DEFAULT_SAMPLES, 3, GL_NO_ERROR, 4},
      {"samples 1 becomes 2", GL_FRAMEBUFFER_DEFAULT_SAMPLES, 1, GL_NO_ERROR, 2},
      {"samples 9 rounds up", GL_FRAMEBUFFER_DEFAULT_SAMPLES, 9, GL_NO_ERROR, 16},
      {"samples 17", GL_FRAMEBUFFER_DEFAULT_SAMPLES, 17, GL_INVALID_VALUE, 16},
      {"samples 0", GL_FRAMEBUFFER_DEFAULT_SAMPLES, 0, GL_NO_ERROR, 0},
      {"width at the limit", GL_FRAMEBUFFER_DEFAULT_WIDTH, maxSize, GL_NO_ERROR, maxSize},
      {"width above the limit", GL_FRAMEBUFFER_DEFAULT_WIDTH, maxSize + 1, GL_INVALID_VALUE, maxSize},
      {"height", GL_FRAMEBUFFER_DEFAULT_HEIGHT, 32, GL_NO_ERROR, 32},
      {"fixed locations", GL_FRAMEBUFFER_DEFAULT_FIXED_SAMPLE_LOCATIONS, 5, GL_NO_ERROR, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gl("glFramebufferParameteri", GLenum(GL_FRAMEBUFFER), c.pname, c.param);
    EXPECT_EQ(glError(), c.error);
    EXPECT_EQ(framebufferParameter(c.pname), c.stored);
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  }
  gl("glFramebufferParameteri", GLenum(GL_FRAMEBUFFER), GLenum(GL_TEXTURE_2D), GLint(-1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "-1 with an invalid pname";
  gl("glFramebufferParameteri", GLenum(GL_FRAMEBUFFER), GLenum(GL_TEXTURE_2D), GLint(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  framebufferParameter(GL_TEXTURE_2D);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  gl("glFramebufferParameteri", GLenum(GL_TEXTURE_2D), GLenum(GL_FRAMEBUFFER_DEFAULT_WIDTH), GLint(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));

  // Layers: always on desktop, in ES only with a geometry extension.
  const bool layers = !es() || hasExtension("GL_EXT_geometry_shader") || hasExtension("GL_OES_geometry_shader");
  gl("glFramebufferParameteri", GLenum(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_DEFAULT_LAYERS), GLint(6));
  EXPECT_EQ(glError(), GLenum(layers ? GL_NO_ERROR : GL_INVALID_ENUM));
  const GLint readLayers = framebufferParameter(GL_FRAMEBUFFER_DEFAULT_LAYERS);
  EXPECT_EQ(glError(), GLenum(layers ? GL_NO_ERROR : GL_INVALID_ENUM));
  if (layers) {
    EXPECT_EQ(readLayers, 6);
    gl("glFramebufferParameteri", GLenum(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_DEFAULT_LAYERS), GLint(2049));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE));
  }
}

// Invalidation validates only; the last entry is examined first, so the
// order of two bad names decides the error.
TEST_P(FramebufferQueriesDriverTest, InvalidationScansFromTheLastEntry) {
  invalidate({GL_COLOR, GL_DEPTH, GL_STENCIL, GL_BACK_LEFT});
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  invalidate({GL_COLOR_ATTACHMENT0});
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM)) << "an object name on the window-system framebuffer";
  boundFramebuffer();
  const std::vector<qa::test::ErrorCase> cases = {
      {"valid names", [] { invalidate({GL_COLOR_ATTACHMENT7, GL_DEPTH_STENCIL_ATTACHMENT}); }, GL_NO_ERROR},
      {"attachment 8 then GL_FRONT", [] { invalidate({kColorAttachment8, GL_FRONT}); }, GL_INVALID_ENUM},
      {"GL_FRONT then attachment 8", [] { invalidate({GL_FRONT, kColorAttachment8}); }, GL_INVALID_OPERATION},
      {"negative count",
       [] { gl("glInvalidateFramebuffer", GLenum(GL_FRAMEBUFFER), GLsizei(-1), static_cast<const GLenum*>(nullptr)); },
       GL_INVALID_VALUE},
      {"bad target",
       [] {
         const GLenum one = GL_COLOR_ATTACHMENT0;
         gl("glInvalidateFramebuffer", GLenum(GL_TEXTURE_2D), GLsizei(1), &one);
       },
       GL_INVALID_ENUM},
      {"sub-rectangle with a negative width",
       [] {
         const GLenum one = GL_COLOR_ATTACHMENT0;
         gl("glInvalidateSubFramebuffer", GLenum(GL_FRAMEBUFFER), GLsizei(1), &one, GLint(-4), GLint(-4), GLsizei(-1),
            GLsizei(2));
       },
       GL_INVALID_VALUE},
      {"sub-rectangle at negative x and y",
       [] {
         const GLenum one = GL_COLOR_ATTACHMENT0;
         gl("glInvalidateSubFramebuffer", GLenum(GL_FRAMEBUFFER), GLsizei(1), &one, GLint(-4), GLint(-4), GLsizei(1),
            GLsizei(2));
       },
       GL_NO_ERROR},
  };
  checkErrors(cases);
}

// A blit into an incomplete framebuffer object records the completeness
// check's error first; the mask and filter are the core's to refuse.
TEST_P(FramebufferQueriesDriverTest, BlitChecksTheFramebuffersThenItsArguments) {
  boundFramebuffer();
  attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8);
  attachRenderbuffer(GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT16);
  ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  auto blit = [](GLbitfield mask, GLenum filter) {
    return [mask, filter] {
      gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(8), GLint(8), GLint(0), GLint(0), GLint(4), GLint(4), mask,
         filter);
    };
  };
  // ES never blits onto the surface read: one framebuffer bound for both
  // is refused there.
  const GLenum sameSurface = es() ? GLenum(GL_INVALID_OPERATION) : GLenum(GL_NO_ERROR);
  const std::vector<qa::test::ErrorCase> cases = {
      {"colour", blit(GL_COLOR_BUFFER_BIT, GL_LINEAR), sameSurface},
      {"depth, nearest", blit(GL_DEPTH_BUFFER_BIT, GL_NEAREST), sameSurface},
      {"unknown mask bit", blit(0x10, GL_NEAREST), GL_INVALID_VALUE},
      {"unknown filter", blit(GL_COLOR_BUFFER_BIT, GL_TEXTURE_2D), GL_INVALID_ENUM},
      {"depth, linear", blit(GL_DEPTH_BUFFER_BIT, GL_LINEAR), GL_INVALID_OPERATION},
  };
  checkErrors(cases);
  // A colour attachment without storage makes the draw framebuffer
  // incomplete.
  GLuint empty = 0;
  gl("glGenRenderbuffers", GLsizei(1), &empty);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), empty);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER), empty);
  blit(GL_COLOR_BUFFER_BIT, GL_NEAREST)();
  EXPECT_EQ(glError(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
  blit(0x10, GL_NEAREST)();
  EXPECT_EQ(glError(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION)) << "the framebuffer is checked before the mask";
}

// GL bounds none of a blit's eight coordinates: rectangles whose extents
// exceed the 32-bit range are blits like any other, for colour and for
// depth and stencil (the differences are taken in 64 bits).
TEST_P(FramebufferQueriesDriverTest, BlitsTakeCoordinatesOfTheWholeIntegerRange) {
  // Two framebuffers of one layout: ES refuses a blit onto the surface read.
  GLuint names[2] = {};
  for (GLuint& name : names) {
    name = boundFramebuffer();
    attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8);
    attachRenderbuffer(GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT16);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE));
  }
  gl("glBindFramebuffer", GLenum(GL_READ_FRAMEBUFFER), names[0]);
  const struct {
    const char* what;
    GLint rect[8];
  } cases[] = {
      {"a source from -1 to the largest integer", {0, -1, 0, INT32_MAX, 0, 300, 0, 1}},
      {"a source across the whole range", {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 4, 4}},
      {"a reversed source", {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, 4, 4, 0, 0}},
      {"a destination across the whole range", {0, 0, 4, 4, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}},
  };
  for (const auto& c : cases)
    for (GLbitfield mask : {GLbitfield(GL_COLOR_BUFFER_BIT), GLbitfield(GL_DEPTH_BUFFER_BIT)}) {
      const GLint* r = c.rect;
      gl("glBlitFramebuffer", r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], mask, GLenum(GL_NEAREST));
      EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << c.what << ", mask " << mask;
    }
}

// The post-process pass runs on every active draw buffer; an empty one or
// a multisampled attachment is refused.
TEST_P(FramebufferQueriesDriverTest, CmaaNeedsSingleSampledDrawBuffers) {
  gl("glApplyFramebufferAttachmentCMAAZAREL");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the window's back buffer";
  boundFramebuffer();
  attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8);
  gl("glApplyFramebufferAttachmentCMAAZAREL");
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  if (!es20()) {
    attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8, 4);
    gl("glApplyFramebufferAttachmentCMAAZAREL");
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "multisampled";
  }
  if (!es()) {
    // Desktop framebuffers may name an empty attachment as a draw buffer.
    attachRenderbuffer(GL_COLOR_ATTACHMENT0, GL_RGBA8);
    const GLenum buffers[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    gl("glDrawBuffers", GLsizei(2), buffers);
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glApplyFramebufferAttachmentCMAAZAREL");
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "an empty draw buffer";
  }
  GLuint empty = 0;
  gl("glGenRenderbuffers", GLsizei(1), &empty);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), empty);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER), empty);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  gl("glApplyFramebufferAttachmentCMAAZAREL");
  EXPECT_EQ(glError(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION)) << "incomplete";
}

// The pass writes the attachment through an image binding and samples a
// copy of it: only the unsigned-normalised 8-bit, 10-10-10-2 and 16-bit
// packed colour formats qualify. Any other colour format is refused as a
// multisampled one is, before the pass makes a single GL call.
TEST_P(FramebufferQueriesDriverTest, CmaaProcessesOnlyTheFormatsItCanBindAsImages) {
  if (es20())
    GTEST_SKIP() << "the sized colour formats need ES 3";
  const struct {
    GLenum format;
    bool desktopOnly;
    GLenum error;
  } cases[] = {
      {GL_RGBA8, false, GL_NO_ERROR},
      {GL_SRGB8_ALPHA8, false, GL_NO_ERROR},
      {GL_RGB8, false, GL_NO_ERROR},
      {GL_RGB10_A2, false, GL_NO_ERROR},
      {GL_RGB565, false, GL_NO_ERROR},
      {GL_RGB5_A1, false, GL_NO_ERROR},
      {GL_RGBA4, false, GL_NO_ERROR},
      {GL_RG8, false, GL_NO_ERROR},
      {GL_R8, false, GL_NO_ERROR},
      {GL_RGBA8UI, false, GL_INVALID_OPERATION},
      {GL_R32UI, false, GL_INVALID_OPERATION},
      {GL_RGBA16F, true, GL_INVALID_OPERATION},
      {GL_RGBA32F, true, GL_INVALID_OPERATION},
      {GL_RGBA16, true, GL_INVALID_OPERATION},
  };
  boundFramebuffer();
  for (const auto& c : cases) {
    if (c.desktopOnly && es())
      continue;
    attachRenderbuffer(GL_COLOR_ATTACHMENT0, c.format);
    ASSERT_EQ(gl<GLenum>("glCheckFramebufferStatus", GLenum(GL_FRAMEBUFFER)), GLenum(GL_FRAMEBUFFER_COMPLETE))
        << std::hex << c.format;
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR)) << std::hex << c.format;
    gl("glApplyFramebufferAttachmentCMAAZAREL");
    EXPECT_EQ(glError(), c.error) << std::hex << c.format;
  }
}

// glGenerateMipmap: a base image of one texel has nothing to generate; ES
// refuses compressed and stencil formats and the 1D targets.
TEST_P(FramebufferQueriesDriverTest, GenerateMipmapTargetsAndFormats) {
  GLuint textures[2] = {};
  gl("glGenTextures", GLsizei(2), textures);
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), textures[0]);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(1), GLsizei(1));
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "1 x 1";
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_1D));
  EXPECT_EQ(glError(), GLenum(es() ? GL_INVALID_ENUM : GL_NO_ERROR));
  gl("glGenerateMipmap", GLenum(GL_TEXTURE_RECTANGLE));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  if (!es()) return;

  gl("glBindTexture", GLenum(GL_TEXTURE_2D), textures[1]);
  gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_DEPTH24_STENCIL8), GLsizei(4), GLsizei(4));
  if (glError() == GL_NO_ERROR) {
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "stencil bits";
  }
  // Formats the driver keeps compressed (ETC2 is stored decoded, and so
  // is no compressed texture to the driver).
  int compressedTextures = 0;
  for (GLenum format : kStoredCompressed) {
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), format, GLsizei(4), GLsizei(4));
    if (glError() != GL_NO_ERROR) continue;
    ++compressedTextures;
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    EXPECT_EQ(glError(), GLenum(GL_INVALID_OPERATION)) << "compressed " << format;
  }
  EXPECT_GT(compressedTextures, 0);
}

// OpenGL ES generates mipmaps only of formats it can render to: the float
// formats as the colour-buffer extensions make them renderable, never the
// signed normalised or shared-exponent formats.
TEST_P(FramebufferQueriesDriverTest, EsMipmapsNeedARenderableFloatFormat) {
  if (!es()) return;
  const bool halfFloatBuffers = hasExtension("GL_EXT_color_buffer_half_float");
  const bool floatBuffers = hasExtension("GL_EXT_color_buffer_float");
  struct Case {
    GLenum format;
    bool renderable;
  } cases[] = {
      {GL_RGBA8, true},
      {GL_RGBA16F, halfFloatBuffers || floatBuffers},
      {GL_RGB16F, halfFloatBuffers},
      {GL_R11F_G11F_B10F, floatBuffers},
      {GL_RGBA8_SNORM, false},
      {GL_RGB9_E5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.format);
    GLuint texture = 0;
    gl("glGenTextures", GLsizei(1), &texture);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(3), c.format, GLsizei(8), GLsizei(8));
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    gl("glGenerateMipmap", GLenum(GL_TEXTURE_2D));
    EXPECT_EQ(glError(), GLenum(c.renderable ? GL_NO_ERROR : GL_INVALID_OPERATION));
    gl("glDeleteTextures", GLsizei(1), &texture);
  }
}

INSTANTIATE_TEST_SUITE_P(Contexts, FramebufferQueriesDriverTest, ::testing::ValuesIn(kFramebufferQueriesContexts),
                         [](const auto& info) { return std::string(info.param.name); });

/// ES contexts: glDiscardFramebufferEXT's names, and the message of the
/// attachment query's refusal in a debug context.
class EsFramebufferQueriesDriverTest : public LoadedContext {
protected:
  ContextRequest request() const override { return ContextRequest::gles().debug(); }
  static void discard(GLenum target, std::vector<GLenum> attachments) {
    gl("glDiscardFramebufferEXT", target, GLsizei(attachments.size()), static_cast<const GLenum*>(attachments.data()));
  }
};

TEST_F(EsFramebufferQueriesDriverTest, DiscardTakesTheNamesOfTheBoundFramebuffer) {
  const std::vector<qa::test::ErrorCase> window = {
      {"window names", [] { discard(GL_FRAMEBUFFER, {GL_COLOR, GL_DEPTH, GL_STENCIL}); }, GL_NO_ERROR},
      {"object name on the window", [] { discard(GL_FRAMEBUFFER, {GL_COLOR_ATTACHMENT0}); }, GL_INVALID_ENUM},
      {"draw target", [] { discard(GL_DRAW_FRAMEBUFFER, {GL_COLOR}); }, GL_INVALID_ENUM},
      {"negative count",
       [] { gl("glDiscardFramebufferEXT", GLenum(GL_FRAMEBUFFER), GLsizei(-1), static_cast<const GLenum*>(nullptr)); },
       GL_INVALID_VALUE},
  };
  checkErrors(window);
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  const std::vector<qa::test::ErrorCase> object = {
      {"object names",
       [] { discard(GL_FRAMEBUFFER, {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT}); },
       GL_NO_ERROR},
      {"attachment 1", [] { discard(GL_FRAMEBUFFER, {GL_COLOR_ATTACHMENT1}); }, GL_INVALID_ENUM},
      {"window name on an object", [] { discard(GL_FRAMEBUFFER, {GL_COLOR}); }, GL_INVALID_ENUM},
  };
  checkErrors(object);
}

TEST_F(EsFramebufferQueriesDriverTest, RefusalsExplainThemselves) {
  GLuint framebuffer = 0;
  gl("glGenFramebuffers", GLsizei(1), &framebuffer);
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  drainLog();
  GLint value = 0;
  gl("glGetFramebufferAttachmentParameteriv", GLenum(GL_FRAMEBUFFER), GLenum(GL_BACK),
     GLenum(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), &value);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_NE(drainLog().find("the <attachment> parameter is not one of the values GL_COLOR_ATTACHMENT<i>_EXT, where i "
                            "is between 0 and 7 while the provided <attachment> is 1029"),
            std::string::npos);
  // A blit into an incomplete framebuffer: the check's message, then the
  // entry point's error.
  GLuint empty = 0;
  gl("glGenRenderbuffers", GLsizei(1), &empty);
  gl("glBindRenderbuffer", GLenum(GL_RENDERBUFFER), empty);
  gl("glFramebufferRenderbuffer", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER), empty);
  drainLog();
  gl("glBlitFramebuffer", GLint(0), GLint(0), GLint(1), GLint(1), GLint(0), GLint(0), GLint(1), GLint(1),
     GLbitfield(GL_COLOR_BUFFER_BIT), GLenum(GL_NEAREST));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_FRAMEBUFFER_OPERATION));
  std::vector<std::string> log;
  for (;;) {
    GLenum source = 0, type = 0, severity = 0;
    GLuint id = 0;
    GLsizei length = 0;
    std::vector<GLchar> text(4096);
    if (gl<GLuint>("glGetDebugMessageLog", GLuint(1), GLsizei(text.size()), &source, &type, &id, &severity, &length,
                   text.data()) == 0)
      break;
    log.push_back(text.data());
  }
  ASSERT_GE(log.size(), 1u);
  EXPECT_NE(log[0].find("framebuffer 1, \"\" is not complete"), std::string::npos) << log[0];
}

} // namespace
