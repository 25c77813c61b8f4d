// Fragment-data bindings through the loaded driver: the program object
// keeps glBindFragDataLocation(Indexed) bindings and refuses colours and
// indices out of range, reserved names and names of other objects.
#include "tests/support/ShaderCompileContext.h"

#include <GL/glext.h>

namespace qa::test {
namespace {

class FragDataBindingContext : public ShaderCompileContext {};

TEST_F(FragDataBindingContext, BindingsCheckTheirColourIndexAndName) {
  const GLuint program = gl<GLuint>("glCreateProgram");
  const GLuint shader = gl<GLuint>("glCreateShader", GLenum(GL_FRAGMENT_SHADER));
  constexpr GLuint kUnused = 4711;
  checkErrors({
      {"colour 8", [&] { gl("glBindFragDataLocation", program, GLuint(8), "c"); }, GL_INVALID_VALUE},
      {"colour 7", [&] { gl("glBindFragDataLocation", program, GLuint(7), "c"); }, GL_NO_ERROR},
      {"a gl_ name", [&] { gl("glBindFragDataLocation", program, GLuint(0), "gl_c"); }, GL_INVALID_OPERATION},
      {"index 2", [&] { gl("glBindFragDataLocationIndexed", program, GLuint(0), GLuint(2), "c"); },
       GL_INVALID_VALUE},
      {"index 1 at colour 1", [&] { gl("glBindFragDataLocationIndexed", program, GLuint(1), GLuint(1), "c"); },
       GL_INVALID_VALUE},
      {"index 1 at colour 0", [&] { gl("glBindFragDataLocationIndexed", program, GLuint(0), GLuint(1), "c"); },
       GL_NO_ERROR},
      {"a null name",
       [&] { gl("glBindFragDataLocationIndexed", program, GLuint(0), GLuint(0), static_cast<const GLchar*>(nullptr)); },
       GL_INVALID_OPERATION},
      {"a shader", [&] { gl("glBindFragDataLocation", shader, GLuint(0), "c"); }, GL_INVALID_OPERATION},
      {"an unused name", [&] { gl("glBindFragDataLocation", kUnused, GLuint(0), "c"); }, GL_INVALID_VALUE},
  });
  gl("glDeleteShader", shader);
  gl("glDeleteProgram", program);
}

} // namespace
} // namespace qa::test
