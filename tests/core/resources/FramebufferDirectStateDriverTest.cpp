// The framebuffer, renderbuffer and mipmap calls that name their object,
// through the loaded driver: which framebuffer names they accept in each
// desktop profile, the checks of each attach call in their order (those
// made before the texture is looked up answer for names that have no
// texture), what the attachment queries then answer, the status of the
// window's framebuffer, and the named renderbuffer and mipmap calls.
#include "tests/support/LoadedContext.h"

#include <GL/glext.h>

#include <vector>

namespace qa::test {
namespace {

// This file generates no object by this name, so lookups of it find nothing. It also stands in for
// a missing renderbuffer, until NamedRenderbuffersTakeStorageAndAnswerQueries makes a real one of
// it in its own context.
constexpr GLuint kNoTexture = 4242;

// Only reserves a name: the object itself comes from a later bind or from the first named call
// that takes the name. The entry point is passed as a string, so one helper serves textures,
// framebuffers and renderbuffers. The result stays 0 if the call writes nothing.
GLuint generated(const char* gen) {
  GLuint name = 0;
  platform::glapiCall<void>(gen, GLsizei(1), &name);
  return name;
}

/// A texture of \p target with storage of \p levels levels, 8 x 8 (x 4).
GLuint textureOf(GLenum target, GLsizei levels = 1) {
  // The new texture stays bound to its target on the active unit, which callers that care about
  // unit bindings have to undo. Errors are not read here, so a failed storage call shows up in the
  // caller's next error check.
  const GLuint name = generated("glGenTextures");
  platform::glapiCall<void>("glBindTexture", target, name);
  // The target picks the dimension of the storage call. Cube maps and rectangles take the default,
  // two-dimensional path. For an array the third size of 4 is a layer count, so layers 0 to 3
  // exist, and the attach of layer 2 below is in range.
  switch (target) {
  case GL_TEXTURE_1D:
    platform::glapiCall<void>("glTexStorage1D", target, levels, GLenum(GL_RGBA8), GLsizei(8));
    break;
  case GL_TEXTURE_3D:
  case GL_TEXTURE_2D_ARRAY:
    platform::glapiCall<void>("glTexStorage3D", target, levels, GLenum(GL_RGBA8), GLsizei(8), GLsizei(8), GLsizei(4));
    break;
  default:
    platform::glapiCall<void>("glTexStorage2D", target, levels, GLenum(GL_RGBA8), GLsizei(8), GLsizei(8));
    break;
  }
  return name;
}

// Starts from -1, which none of the expected answers equals, so a query that writes nothing fails
// the comparison. The error state is left for the caller to read.
GLint attachmentParameter(GLuint framebuffer, GLenum attachment, GLenum pname) {
  GLint value = -1;
  platform::glapiCall<void>("glGetNamedFramebufferAttachmentParameterivEXT", framebuffer, attachment, pname, &value);
  return value;
}

// One desktop profile to run the suite in; the name becomes the suffix of the test's name and so
// has to be unique among the cases.
struct ProfileCase {
  const char* name;
  ContextRequest request;
};

class NamedFramebufferProfiles : public LoadedContext, public ::testing::WithParamInterface<ProfileCase> {
protected:
  ContextRequest request() const override { return GetParam().request; }
};

INSTANTIATE_TEST_SUITE_P(Profiles, NamedFramebufferProfiles,
                         ::testing::Values(ProfileCase{"compat", ContextRequest::compat()},
                                           ProfileCase{"core", ContextRequest::core()}),
                         [](const ::testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

// A name glGenFramebuffers never returned is refused alike in both
// profiles; a generated one that was never bound is made by the call and
// takes the attachment, which a draw into it then renders to.
TEST_P(NamedFramebufferProfiles, OnlyGeneratedNamesAreMadeOnFirstUse) {
  const GLuint texture = textureOf(GL_TEXTURE_2D);
  constexpr GLuint kNeverGenerated = 9191;
  // None of these calls may create the object as a side effect. The status call has to return 0 as
  // well as raise its error, hence the expectation inside its step.
  checkErrors({
      {"a 2D attach", [&] {
         gl("glNamedFramebufferTexture2DEXT", kNeverGenerated, GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
            texture, GLint(0));
       }, GL_INVALID_VALUE},
      {"a parameter", [] {
         gl("glNamedFramebufferParameteriEXT", kNeverGenerated, GLenum(GL_FRAMEBUFFER_DEFAULT_WIDTH), GLint(4));
       }, GL_INVALID_VALUE},
      {"the status", [] {
         EXPECT_EQ(gl<GLenum>("glCheckNamedFramebufferStatusEXT", kNeverGenerated, GLenum(GL_FRAMEBUFFER)), 0u);
       }, GL_INVALID_VALUE},
  });
  // Confirms that the three refused calls left no object behind under the name.
  EXPECT_EQ(gl<GLboolean>("glIsFramebuffer", kNeverGenerated), GLboolean(GL_FALSE));

  // The name is deliberately not bound before the attach: binding would create the object and hide
  // whether the named call can do so itself.
  const GLuint framebuffer = generated("glGenFramebuffers");
  gl("glNamedFramebufferTexture2DEXT", framebuffer, GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D), texture,
     GLint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(attachmentParameter(framebuffer, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
            GLint(texture));
  EXPECT_EQ(gl<GLenum>("glCheckNamedFramebufferStatusEXT", framebuffer, GLenum(GL_DRAW_FRAMEBUFFER)),
            GLenum(GL_FRAMEBUFFER_COMPLETE));
  gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer);
  // A core profile refuses draws while vertex array 0 is bound, so one is made for both profiles.
  GLuint vertexArray = 0;
  gl("glGenVertexArrays", GLsizei(1), &vertexArray);
  gl("glBindVertexArray", vertexArray);
  // Checks that nothing drawn earlier is still waiting to be flushed. The starting index is taken
  // only afterwards, so the count below covers the single draw alone.
  EXPECT_EQ(primitivesFlushedSince(kernel().submittedBatches().size()), 0u);
  const size_t start = kernel().submittedBatches().size();
  // One point is one primitive, so the count must go from 0 to 1. Pixels are not read back.
  gl("glDrawArrays", GLenum(GL_POINTS), GLint(0), GLsizei(1));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR)) << "the framebuffer is complete with the attached texture";
  EXPECT_EQ(primitivesFlushedSince(start), 1u);
}

// Gives each test a framebuffer name that is generated but not bound, so the first named call on
// it also has to make the object.
class FramebufferDirectStateDriver : public LoadedContext {
protected:
  void SetUp() override {
    LoadedContext::SetUp();
    // A fatal assertion in the base SetUp returns only from that function. Without this check the
    // name would be generated even though the context setup had failed.
    if (HasFatalFailure()) return;
    framebuffer = generated("glGenFramebuffers");
  }
  GLuint framebuffer = 0;
};

TEST_F(FramebufferDirectStateDriver, EachAttachCallChecksInItsOrder) {
  const GLuint tex2D = textureOf(GL_TEXTURE_2D);
  const GLuint tex3D = textureOf(GL_TEXTURE_3D);
  const GLuint cube = textureOf(GL_TEXTURE_CUBE_MAP);
  const GLuint array = textureOf(GL_TEXTURE_2D_ARRAY);
  const GLuint fb = framebuffer;
  const GLenum c0 = GL_COLOR_ATTACHMENT0;
  // The rows share one framebuffer, and the accepted ones change its attachment, so their order
  // matters. Rows with two faults show which check comes first: a rectangle's level 1 with an
  // unknown name answers GL_INVALID_VALUE, while the unknown name alone answers
  // GL_INVALID_OPERATION. A wrong target is also judged per call: GL_TEXTURE_1D is GL_INVALID_ENUM
  // to the 2D attach, but GL_TEXTURE_2D is GL_INVALID_VALUE to the 1D and 3D ones.
  checkErrors({
      {"framebuffer 0", [&] { gl("glNamedFramebufferTexture2DEXT", 0u, c0, GLenum(GL_TEXTURE_2D), tex2D, 0); },
       GL_INVALID_OPERATION},
      {"a bad attachment", [&] {
         gl("glNamedFramebufferTexture2DEXT", fb, GLenum(GL_COLOR_ATTACHMENT0 + 8), GLenum(GL_TEXTURE_2D), tex2D, 0);
       }, GL_INVALID_ENUM},
      {"a rectangle's level 1, before the texture is looked up",
       [&] { gl("glNamedFramebufferTexture2DEXT", fb, c0, GLenum(GL_TEXTURE_RECTANGLE), kNoTexture, 1); },
       GL_INVALID_VALUE},
      {"a target 2D attaches do not take",
       [&] { gl("glNamedFramebufferTexture2DEXT", fb, c0, GLenum(GL_TEXTURE_1D), tex2D, 0); }, GL_INVALID_ENUM},
      {"a name without a texture",
       [&] { gl("glNamedFramebufferTexture2DEXT", fb, c0, GLenum(GL_TEXTURE_2D), kNoTexture, 0); },
       GL_INVALID_OPERATION},
      {"GL_TEXTURE_3D through the 2D call",
       [&] { gl("glNamedFramebufferTexture2DEXT", fb, c0, GLenum(GL_TEXTURE_3D), tex3D, 0); }, GL_INVALID_OPERATION},
      {"a cube map without a face",
       [&] { gl("glNamedFramebufferTexture2DEXT", fb, c0, GLenum(GL_TEXTURE_2D), cube, 0); }, GL_INVALID_OPERATION},
      {"a face of a 2D texture",
       [&] { gl("glNamedFramebufferTexture2DEXT", fb, c0, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_Y), tex2D, 0); },
       GL_INVALID_OPERATION},
      {"a level past the limit",
       [&] { gl("glNamedFramebufferTexture2DEXT", fb, c0, GLenum(GL_TEXTURE_2D), tex2D, 99); }, GL_INVALID_VALUE},
      {"a cube face", [&] {
         // The first attach in the table to succeed; the cube stays attached through the refused
         // calls until layer 2 of the array replaces it.
         gl("glNamedFramebufferTexture2DEXT", fb, c0, GLenum(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z), cube, 0);
       }, GL_NO_ERROR},
      {"1D call with a 2D target",
       [&] { gl("glNamedFramebufferTexture1DEXT", fb, c0, GLenum(GL_TEXTURE_2D), tex2D, 0); }, GL_INVALID_VALUE},
      {"3D call with a 2D target",
       [&] { gl("glNamedFramebufferTexture3DEXT", fb, c0, GLenum(GL_TEXTURE_2D), tex3D, 0, 0); }, GL_INVALID_VALUE},
      {"3D call with a negative offset",
       [&] { gl("glNamedFramebufferTexture3DEXT", fb, c0, GLenum(GL_TEXTURE_3D), tex3D, 0, -1); }, GL_INVALID_VALUE},
      {"a layer of a 2D texture", [&] { gl("glNamedFramebufferTextureLayerEXT", fb, c0, tex2D, 0, 0); },
       GL_INVALID_OPERATION},
      {"a negative layer", [&] { gl("glNamedFramebufferTextureLayerEXT", fb, c0, array, 0, -1); }, GL_INVALID_VALUE},
      {"layer 2 of an array", [&] { gl("glNamedFramebufferTextureLayerEXT", fb, c0, array, 0, 2); }, GL_NO_ERROR},
      {"a face of a 2D texture through the face call",
       [&] { gl("glNamedFramebufferTextureFaceEXT", fb, c0, tex2D, 0, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X)); },
       GL_INVALID_OPERATION},
      {"no face", [&] { gl("glNamedFramebufferTextureFaceEXT", fb, c0, cube, 0, GLenum(GL_TEXTURE_2D)); },
       GL_INVALID_ENUM},
      {"a renderbuffer target other than GL_RENDERBUFFER",
       [&] { gl("glNamedFramebufferRenderbufferEXT", fb, c0, GLenum(GL_TEXTURE_2D), 0u); }, GL_INVALID_ENUM},
      {"a name without a renderbuffer",
       [&] { gl("glNamedFramebufferRenderbufferEXT", fb, c0, GLenum(GL_RENDERBUFFER), kNoTexture); },
       GL_INVALID_OPERATION},
      {"a renderbuffer to a bad attachment",
       [&] { gl("glNamedFramebufferRenderbufferEXT", fb, GLenum(GL_COLOR_ATTACHMENT0 + 8), GLenum(GL_RENDERBUFFER), 0u); },
       GL_INVALID_ENUM},
  });
  // The five calls after the array's attach are all refused and must leave it alone. Two of them
  // pass renderbuffer 0, which would empty the slot if the call went through.
  EXPECT_EQ(attachmentParameter(fb, c0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), GLint(array))
      << "the last attach that succeeded";
  EXPECT_EQ(attachmentParameter(fb, c0, GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER), 2);
}

TEST_F(FramebufferDirectStateDriver, TheWholeTextureCallAttachesA3DTextureLayered) {
  const GLenum c0 = GL_COLOR_ATTACHMENT0;
  const GLuint tex3D = textureOf(GL_TEXTURE_3D);
  gl("glNamedFramebufferTextureEXT", framebuffer, c0, tex3D, GLint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // The call names no layer, so the whole level of depth 4 is attached at once. The 2D texture
  // that replaces it has a single image, and the layered flag must go back to false.
  EXPECT_EQ(attachmentParameter(framebuffer, c0, GL_FRAMEBUFFER_ATTACHMENT_LAYERED), GLint(GL_TRUE));
  const GLuint tex2D = textureOf(GL_TEXTURE_2D);
  gl("glNamedFramebufferTextureEXT", framebuffer, c0, tex2D, GLint(0));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(attachmentParameter(framebuffer, c0, GL_FRAMEBUFFER_ATTACHMENT_LAYERED), GLint(GL_FALSE));
  const GLuint rectangle = textureOf(GL_TEXTURE_RECTANGLE);
  gl("glNamedFramebufferTextureEXT", framebuffer, c0, rectangle, GLint(1));
  EXPECT_EQ(glError(), GLenum(GL_INVALID_VALUE)) << "a rectangle has one level";

  // Texture 0 detaches, whatever the target.
  gl("glNamedFramebufferTexture2DEXT", framebuffer, c0, GLenum(GL_TEXTURE_3D), 0u, GLint(0));
  // The 2D attach refuses GL_TEXTURE_3D for an existing 3D texture in the test above; with texture
  // 0 there is no texture to match the target against, and the call succeeds.
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(attachmentParameter(framebuffer, c0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GLint(GL_NONE));
}

TEST_F(FramebufferDirectStateDriver, TheStatusOfFramebufferZeroIsTheWindows) {
  EXPECT_EQ(gl<GLenum>("glCheckNamedFramebufferStatusEXT", 0u, GLenum(GL_READ_FRAMEBUFFER)),
            GLenum(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A target that is no framebuffer target returns 0, which is not a status, and raises the error.
  // The check just before has already read the error state, so the one found next belongs to this
  // call.
  EXPECT_EQ(gl<GLenum>("glCheckNamedFramebufferStatusEXT", 0u, GLenum(GL_TEXTURE_2D)), 0u);
  EXPECT_EQ(glError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(gl<GLenum>("glCheckNamedFramebufferStatusEXT", framebuffer, GLenum(GL_FRAMEBUFFER)),
            GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT))
      << "a new framebuffer without attachments";
  // The window's buffers are asked for by buffer name, here GL_BACK_LEFT, and not by a colour
  // attachment.
  EXPECT_EQ(attachmentParameter(0, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE),
            GLint(GL_FRAMEBUFFER_DEFAULT));
}

TEST_F(FramebufferDirectStateDriver, DrawAndReadBuffersAreAnsweredPerFramebuffer) {
  struct Case {
    GLuint framebuffer;
    GLenum pname;
    GLint value;
    GLenum error;
  } cases[] = {
      {framebuffer, GL_DRAW_BUFFER, GL_COLOR_ATTACHMENT0, GL_NO_ERROR},
      {framebuffer, GL_DRAW_BUFFER0, GL_COLOR_ATTACHMENT0, GL_NO_ERROR},
      {framebuffer, GL_DRAW_BUFFER1, 0, GL_NO_ERROR},
      {framebuffer, GL_READ_BUFFER, GL_COLOR_ATTACHMENT0, GL_NO_ERROR},
      {framebuffer, GL_FRAMEBUFFER_DEFAULT_WIDTH, 0, GL_INVALID_ENUM},
      // The window is single-buffered: both are its front left buffer.
      {0, GL_READ_BUFFER, GL_FRONT_LEFT, GL_NO_ERROR},
      {0, GL_DRAW_BUFFER, GL_FRONT_LEFT, GL_NO_ERROR},
  };
  for (const Case& c : cases) {
    // The row for GL_FRAMEBUFFER_DEFAULT_WIDTH expects 0 together with GL_INVALID_ENUM. As the
    // value starts at -1, that row requires the refused query to write 0 instead of leaving the
    // output alone.
    GLint value = -1;
    gl("glGetFramebufferParameterivEXT", c.framebuffer, c.pname, &value);
    EXPECT_EQ(glError(), c.error) << c.framebuffer << " " << std::hex << c.pname;
    EXPECT_EQ(value, c.value) << c.framebuffer << " " << std::hex << c.pname;
  }
  // The default width refused by the query in the loop is set and read through the
  // glNamedFramebufferParameteriEXT and glGetNamedFramebufferParameterivEXT pair, which does take
  // it.
  gl("glNamedFramebufferParameteriEXT", framebuffer, GLenum(GL_FRAMEBUFFER_DEFAULT_WIDTH), GLint(24));
  GLint width = -1;
  gl("glGetNamedFramebufferParameterivEXT", framebuffer, GLenum(GL_FRAMEBUFFER_DEFAULT_WIDTH), &width);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(width, 24);
}

TEST_F(FramebufferDirectStateDriver, NamedRenderbuffersTakeStorageAndAnswerQueries) {
  const GLuint renderbuffer = generated("glGenRenderbuffers");
  // The name was never bound, so this call makes the renderbuffer. Width and height differ, so
  // that swapped values would be noticed.
  gl("glNamedRenderbufferStorageMultisampleEXT", renderbuffer, GLsizei(4), GLenum(GL_RGBA8), GLsizei(12), GLsizei(6));
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  struct Case {
    GLenum pname;
    GLint value;
  } cases[] = {{GL_RENDERBUFFER_WIDTH, 12}, {GL_RENDERBUFFER_HEIGHT, 6}, {GL_RENDERBUFFER_SAMPLES, 4},
               {GL_RENDERBUFFER_INTERNAL_FORMAT, GL_RGBA8}};
  for (const Case& c : cases) {
    GLint value = -1;
    gl("glGetNamedRenderbufferParameterivEXT", renderbuffer, c.pname, &value);
    EXPECT_EQ(value, c.value) << std::hex << c.pname;
  }
  gl("glNamedFramebufferRenderbufferEXT", framebuffer, GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_RENDERBUFFER),
     renderbuffer);
  EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(attachmentParameter(framebuffer, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
            GLint(renderbuffer));
  // Shared with the refused query of renderbuffer 0 below; still being -1 afterwards shows that
  // this query, unlike the framebuffer one above, writes nothing on error.
  GLint value = -1;
  checkErrors({
      {"storage of renderbuffer 0",
       [] { gl("glNamedRenderbufferStorageEXT", 0u, GLenum(GL_RGBA8), GLsizei(4), GLsizei(4)); }, GL_INVALID_ENUM},
      {"a query of renderbuffer 0",
       [&] { gl("glGetNamedRenderbufferParameterivEXT", 0u, GLenum(GL_RENDERBUFFER_WIDTH), &value); },
       GL_INVALID_ENUM},
      {"a name is made on first use in a compatibility context",
       [] { gl("glNamedRenderbufferStorageEXT", kNoTexture, GLenum(GL_RGBA8), GLsizei(4), GLsizei(4)); },
       GL_NO_ERROR},
  });
  EXPECT_EQ(value, -1);
  // The storage call made an object of a name that was never generated. Named framebuffer calls
  // refuse such names even in a compatibility context, and attaching an unknown renderbuffer does
  // not create it either.
  EXPECT_EQ(gl<GLboolean>("glIsRenderbuffer", kNoTexture), GLboolean(GL_TRUE));
}

TEST_F(FramebufferDirectStateDriver, MipmapsAreMadeByUnitOrByName) {
  // Three levels of an 8 x 8 texture, 8, 4 and 2 texels wide, leave two levels for the mipmap
  // calls to fill.
  const GLuint texture = textureOf(GL_TEXTURE_2D, 3);
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  // textureOf left the texture bound on unit 0. It is moved to unit 40 and unit 0 is made active
  // again, so a call that used the active unit instead of the one it names would not reach it.
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), 0u);
  gl("glActiveTexture", GLenum(GL_TEXTURE0 + 40));
  gl("glBindTexture", GLenum(GL_TEXTURE_2D), texture);
  gl("glActiveTexture", GLenum(GL_TEXTURE0));
  const GLuint cube = textureOf(GL_TEXTURE_CUBE_MAP);
  ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
  // A rectangle target is accepted on a unit and by name, even though the named texture is a 2D
  // one. The match between target and texture is enforced for the cube map, which is refused as
  // GL_TEXTURE_2D.
  checkErrors({
      {"unit 192", [] { gl("glGenerateMultiTexMipmapEXT", GLenum(GL_TEXTURE0 + 192), GLenum(GL_TEXTURE_2D)); },
       GL_INVALID_ENUM},
      {"a rectangle on a unit", [] {
         gl("glGenerateMultiTexMipmapEXT", GLenum(GL_TEXTURE0 + 40), GLenum(GL_TEXTURE_RECTANGLE));
       }, GL_NO_ERROR},
      {"unit 40's texture", [] { gl("glGenerateMultiTexMipmapEXT", GLenum(GL_TEXTURE0 + 40), GLenum(GL_TEXTURE_2D)); },
       GL_NO_ERROR},
      {"by name", [&] { gl("glGenerateTextureMipmapEXT", texture, GLenum(GL_TEXTURE_2D)); }, GL_NO_ERROR},
      {"by name, a rectangle target", [&] { gl("glGenerateTextureMipmapEXT", texture, GLenum(GL_TEXTURE_RECTANGLE)); },
       GL_NO_ERROR},
      {"by name, the texture's other target",
       [&] { gl("glGenerateTextureMipmapEXT", cube, GLenum(GL_TEXTURE_2D)); }, GL_INVALID_OPERATION},
  });
}

// The target form of the 1D attach works on the bound framebuffer.
TEST_F(FramebufferDirectStateDriver, TheTargetFormOf1DAttachesToTheBoundFramebuffer) {
  const GLuint tex1D = textureOf(GL_TEXTURE_1D);
  // The steps build on each other: the first needs the window's framebuffer still bound, the
  // second binds the generated one, and the rest work on that.
  checkErrors({
      {"the window's framebuffer", [&] {
         gl("glFramebufferTexture1D", GLenum(GL_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_1D),
            tex1D, GLint(0));
       }, GL_INVALID_OPERATION},
      {"bound", [&] { gl("glBindFramebuffer", GLenum(GL_FRAMEBUFFER), framebuffer); }, GL_NO_ERROR},
      {"a 2D target", [&] {
         gl("glFramebufferTexture1D", GLenum(GL_DRAW_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_2D),
            tex1D, GLint(0));
       }, GL_INVALID_VALUE},
      {"no framebuffer target", [&] {
         gl("glFramebufferTexture1D", GLenum(GL_TEXTURE_1D), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_1D),
            tex1D, GLint(0));
       }, GL_INVALID_ENUM},
      {"attached", [&] {
         // Binding to GL_FRAMEBUFFER set both the draw and the read binding, so attaching through
         // GL_READ_FRAMEBUFFER reaches the same object.
         gl("glFramebufferTexture1D", GLenum(GL_READ_FRAMEBUFFER), GLenum(GL_COLOR_ATTACHMENT0), GLenum(GL_TEXTURE_1D),
            tex1D, GLint(0));
       }, GL_NO_ERROR},
  });
  // Reading back by name ties the two forms together: the attach made through the binding is
  // visible on the named framebuffer.
  EXPECT_EQ(attachmentParameter(framebuffer, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
            GLint(tex1D));
}

} // namespace
} // namespace qa::test
