// The entry points that the dispatch layer implements itself.
#include "core/context/CurrentContext.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/dispatch/Implementations.h"

namespace qa {

/// Swap-hint rectangles are accepted and ignored: presentation always
/// copies the whole drawable.
void APIENTRY glAddSwapHintRectWIN(GLint, GLint, GLsizei, GLsizei) {}

/// glGetError of the GLES tables: the recorded error, cleared. GLES has no
/// glBegin/glEnd, so unlike the desktop form there is no immediate-mode
/// state to test or flush first. A lost context reports GL_CONTEXT_LOST
/// through the error its other entry points record.
GLenum APIENTRY glGetErrorGles() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (ctx == nullptr)
    return GL_NO_ERROR;
  return takeGlError(ctx);
}

} // namespace qa
