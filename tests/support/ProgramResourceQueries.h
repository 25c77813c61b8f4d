// The program-interface queries that the resource tests of several
// interfaces read one value at a time, on top of the compile fixture.
#ifndef QA_TESTS_SUPPORT_PROGRAMRESOURCEQUERIES_H
#define QA_TESTS_SUPPORT_PROGRAMRESOURCEQUERIES_H

#include "tests/support/ShaderCompileContext.h"

#include <string>

namespace qa::test {

class ProgramResourceQueries : public ShaderCompileContext {
protected:
  /// What glGetProgramInterfaceiv writes for pname; -7 when it writes nothing.
  static GLint interfaceValue(GLuint program, GLenum programInterface, GLenum pname) {
    GLint value = -7;
    gl("glGetProgramInterfaceiv", program, programInterface, pname, &value);
    return value;
  }
  /// The name of resource index; the length the call reports must be the
  /// length of the name it wrote.
  static std::string nameOf(GLuint program, GLenum programInterface, GLuint index) {
    char name[256] = {};
    GLsizei length = -1;
    gl("glGetProgramResourceName", program, programInterface, index, GLsizei(sizeof name), &length, name);
    EXPECT_EQ(length, GLsizei(std::string(name).size()));
    return name;
  }
};

} // namespace qa::test

#endif // QA_TESTS_SUPPORT_PROGRAMRESOURCEQUERIES_H
