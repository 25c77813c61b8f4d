// The glUniform* setters of the current program and the glProgramUniform*
// setters of a named program, scalar and vector forms, each a call of the
// setter path with its component type, count and form. Their ARB and EXT
// names are the same implementations (the entry-point list binds them).
#include "core/dispatch/Implementations.h"
#include "core/glsl/UniformSetterPath.h"

namespace qa {

/// (suffix, GL value type, component type) of the current-program setters;
/// the named-program setters add the doubles.
#define QA_CURRENT_UNIFORM_TYPES(X)                                                                                  \
  X(f, GLfloat, Float)                                                                                               \
  X(i, GLint, Int)                                                                                                   \
  X(ui, GLuint, Uint)
// Nests the current-program list, so a type added there gains both setter families, while a row
// added only here gains the glProgramUniform* one. Double stays out of the shared list because
// setCurrentUniformValues is instantiated for the f, i and ui setters only.
#define QA_PROGRAM_UNIFORM_TYPES(X)                                                                                  \
  QA_CURRENT_UNIFORM_TYPES(X)                                                                                        \
  X(d, GLdouble, Double)

// The parameter lists and the value lists below must agree on the names v0 to v3: the scalar
// setters declare their parameters with one and fill their array from the other.
#define QA_UNIFORM_PARAMS_1(T) T v0
#define QA_UNIFORM_PARAMS_2(T) T v0, T v1
#define QA_UNIFORM_PARAMS_3(T) T v0, T v1, T v2
#define QA_UNIFORM_PARAMS_4(T) T v0, T v1, T v2, T v3
// The order here is the component order in memory, v0 first, which the path reads as one element.
#define QA_UNIFORM_VALUES_1 v0
#define QA_UNIFORM_VALUES_2 v0, v1
#define QA_UNIFORM_VALUES_3 v0, v1, v2
#define QA_UNIFORM_VALUES_4 v0, v1, v2, v3

// The count has to be a literal digit, since Define pastes it into the function name and into the
// names of the parameter and value macros.
#define QA_FOR_EACH_UNIFORM_COUNT(Define, Suffix, T, Type)                                                          \
  Define(1, Suffix, T, Type) Define(2, Suffix, T, Type) Define(3, Suffix, T, Type) Define(4, Suffix, T, Type)

// With 3, f and GLfloat this yields glUniform3f, which packs v0 to v2 into a GLfloat[3] and passes
// count 1, and glUniform3fv, which hands on the caller's count and pointer unchecked. The array
// ends with the call, so the path must not keep its address.
#define QA_DEFINE_CURRENT_SETTERS(N, Suffix, T, Type)                                                                \
  void APIENTRY glUniform##N##Suffix(GLint location, QA_UNIFORM_PARAMS_##N(T)) {                                   \
    const T values[N] = {QA_UNIFORM_VALUES_##N};                                                                    \
    setCurrentUniformValues<N, UniformComponentType::Type, UniformSetterForm::CurrentScalar>(location, 1, values);  \
  }                                                                                                                  \
  void APIENTRY glUniform##N##Suffix##v(GLint location, GLsizei count, const T* value) {                            \
    setCurrentUniformValues<N, UniformComponentType::Type, UniformSetterForm::CurrentVector>(location, count, value); \
  }

// Here the component count and type travel as run-time arguments and the values as an untyped
// pointer, so T and Type must agree: glProgramUniform2d passes 16 bytes that only Double makes the
// path read as two 64-bit values.
#define QA_DEFINE_PROGRAM_SETTERS(N, Suffix, T, Type)                                                                \
  void APIENTRY glProgramUniform##N##Suffix(GLuint program, GLint location, QA_UNIFORM_PARAMS_##N(T)) {            \
    const T values[N] = {QA_UNIFORM_VALUES_##N};                                                                    \
    setUniformValues(program, location, 1, UniformComponentType::Type, N, values,                                  \
                     UniformSetterForm::ProgramScalar);                                                             \
  }                                                                                                                  \
  void APIENTRY glProgramUniform##N##Suffix##v(GLuint program, GLint location, GLsizei count, const T* value) {     \
    setUniformValues(program, location, count, UniformComponentType::Type, N, value,                               \
                     UniformSetterForm::ProgramVector);                                                             \
  }

// Adapts the three-argument rows of the type lists to the count macro, which also needs the
// defining macro as its first argument.
#define QA_CURRENT_SETTERS_OF_TYPE(Suffix, T, Type)                                                                  \
  QA_FOR_EACH_UNIFORM_COUNT(QA_DEFINE_CURRENT_SETTERS, Suffix, T, Type)
#define QA_PROGRAM_SETTERS_OF_TYPE(Suffix, T, Type)                                                                  \
  QA_FOR_EACH_UNIFORM_COUNT(QA_DEFINE_PROGRAM_SETTERS, Suffix, T, Type)

// Three types, four counts and two forms give 24 functions here; the next line gives 32 with the
// doubles.
QA_CURRENT_UNIFORM_TYPES(QA_CURRENT_SETTERS_OF_TYPE)
QA_PROGRAM_UNIFORM_TYPES(QA_PROGRAM_SETTERS_OF_TYPE)

} // namespace qa
