// Through the loaded driver: draws of a program whose fragment stage
// writes an image, with the image's unit holding a texture level, holding
// nothing, moved by glUniform1i, or holding a texture deleted since. Each
// draw binds the unit at draw time, records no error and reaches the GPU.
// glUniform1i refuses a unit past the eight units.
#include "tests/support/ShaderCompileContext.h"

#include <string>

namespace qa::test {
namespace {

// Links one program, then runs a table of set-ups in order, each followed by a three-vertex draw
// whose submitted commands are searched for a primitive. The cases share the program, the texture
// and the image units, so each starts from the state the one before left: the last relies on the
// uniform having been moved to unit 7.
constexpr const char* kImageVertex = "#version 430\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
// The layout binding gives the uniform its initial unit, so the first two cases work on unit 2
// without calling glUniform1i.
constexpr const char* kImageFragment = "#version 430\nlayout(binding = 2, rgba8) uniform writeonly image2D img;\n"
                                  "out vec4 c;\n"
                                  "void main() { imageStore(img, ivec2(0), vec4(1.0)); c = vec4(1.0); }\n";

class ImageBindingDraws : public ShaderCompileContext {
protected:
  static GLuint newTexture() {
    GLuint name = 0;
    gl("glGenTextures", GLsizei(1), &name);
    gl("glBindTexture", GLenum(GL_TEXTURE_2D), name);
    gl("glTexStorage2D", GLenum(GL_TEXTURE_2D), GLsizei(1), GLenum(GL_RGBA8), GLsizei(4), GLsizei(4));
    return name;
  }
  // The start is the number of batches submitted before the draw, so commands of earlier cases are
  // not counted.
  static size_t primitivesSince(size_t start) {
    size_t count = 0;
    for (const SubmittedCommand& c : commandsSince(start))
      count += std::string(c.command.name()) == "PRIMITIVE" ? 1 : 0;
    return count;
  }
};

TEST_F(ImageBindingDraws, DrawsBindTheImageUnitsTheirUniformsHold) {
  const GLuint program = linkedOf({{GL_VERTEX_SHADER, kImageVertex}, {GL_FRAGMENT_SHADER, kImageFragment}});
  gl("glUseProgram", program);
  const GLint location = gl<GLint>("glGetUniformLocation", program, "img");
  ASSERT_GE(location, 0);
  const GLuint texture = newTexture();
  // Declared outside the table because the last set-up captures it by reference and passes its
  // address to the delete call.
  GLuint deleted = 0;
  struct Case {
    const char* what;
    std::function<void()> setUp;
  };
  const Case cases[] = {
      {"the uniform's unit holds a level",
       [&] {
         gl("glBindImageTexture", GLuint(2), texture, GLint(0), GLboolean(GL_FALSE), GLint(0),
            GLenum(GL_WRITE_ONLY), GLenum(GL_RGBA8));
       }},
      {"the uniform's unit holds nothing",
       [&] {
         // Texture name 0 clears the unit that the first case filled.
         gl("glBindImageTexture", GLuint(2), GLuint(0), GLint(0), GLboolean(GL_FALSE), GLint(0),
            GLenum(GL_WRITE_ONLY), GLenum(GL_RGBA8));
       }},
      {"the uniform moved to unit 7, which holds a level",
       [&] {
         gl("glUniform1i", location, GLint(7));
         gl("glBindImageTexture", GLuint(7), texture, GLint(0), GLboolean(GL_FALSE), GLint(0),
            GLenum(GL_READ_WRITE), GLenum(GL_RGBA8));
       }},
      {"the unit's texture was deleted",
       [&] {
         // A second texture is used up here, so the shared one stays valid for the clean-up at the
         // end.
         deleted = newTexture();
         gl("glBindImageTexture", GLuint(7), deleted, GLint(0), GLboolean(GL_FALSE), GLint(0),
            GLenum(GL_WRITE_ONLY), GLenum(GL_RGBA8));
         gl("glDeleteTextures", GLsizei(1), &deleted);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setUp();
    // Reading the error here keeps a failure of the set-up from being blamed on the draw.
    ASSERT_EQ(glError(), GLenum(GL_NO_ERROR));
    const size_t start = kernel().submittedBatches().size();
    gl("glDrawArrays", GLenum(GL_TRIANGLES), GLint(0), GLsizei(3));
    EXPECT_EQ(glError(), GLenum(GL_NO_ERROR));
    // Finishing forces the draw out to the kernel, since commands still waiting in a batch would
    // not be counted.
    gl("glFinish");
    EXPECT_GE(primitivesSince(start), 1u);
  }

  // Units run from 0 to 7, so 7 is the last one accepted and 8 the first refused.
  checkErrors({
      {"unit 7", [&] { gl("glUniform1i", location, GLint(7)); }, GL_NO_ERROR},
      {"unit 8", [&] { gl("glUniform1i", location, GLint(8)); }, GL_INVALID_VALUE},
  });
  gl("glDeleteTextures", GLsizei(1), &texture);
  // A program in use would only be marked for deletion, so it is unbound first.
  gl("glUseProgram", GLuint(0));
  gl("glDeleteProgram", program);
}

} // namespace
} // namespace qa::test
