// The subroutine selections of a program's run-time uniform storage: the
// subroutine each subroutine uniform location of a stage calls.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
class ProgramUniformStorage;

/// glUniformSubroutinesuiv's core on stage \p stage (0 VS .. 5 CS):
/// GL_INVALID_VALUE unless \p count is the stage's number of subroutine
/// uniform locations and \p indices is given, or when a location's index
/// names no subroutine; GL_INVALID_OPERATION for a subroutine the
/// location's type does not take. Nothing is stored on a refusal; after
/// success every location holds its index and \p ctx's next draw refreshes
/// the stages' handle tables.
GLenum setSubroutineSelections(ProgramUniformStorage& storage, GlContext* ctx, uint32_t stage, GLsizei count,
                               const GLuint* indices);

/// glGetUniformSubroutineuiv's core: the selected subroutine of
/// \p location, or GL_INVALID_VALUE for a location past the stage's list
/// or one without a subroutine uniform.
GLenum getSubroutineSelection(const ProgramUniformStorage& storage, uint32_t stage, GLint location, GLuint* value);

} // namespace qa
