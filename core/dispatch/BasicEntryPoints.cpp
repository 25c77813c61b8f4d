// The entry points that the dispatch layer implements itself: the swap
// hint, and the error, reset-status and string queries a window system
// asks of every context it makes current.
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/GlConstants.h"
#include "core/context/Extensions.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareServices.h"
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

/// glGetError of the desktop tables: the recorded error, cleared. Until
/// immediate mode keeps a glBegin/glEnd state there is nothing to test or
/// draw first, so it answers as the GLES form does.
GLenum APIENTRY glGetError() { return glGetErrorGles(); }

/// glGetGraphicsResetStatus: polls the kernel's reset statistics at once and
/// reports a reset of the context's group once. It makes no lost-context
/// test, so a lost context can still learn why it was lost.
GLenum APIENTRY glGetGraphicsResetStatus() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (ctx == nullptr)
    return GL_NO_ERROR;
  return getGraphicsResetStatusForContext(ctx);
}

namespace {

const GLubyte* asGlString(const char* text) { return reinterpret_cast<const GLubyte*>(text); }

/// GL_EXTENSIONS, built on first use; "" when it cannot be allocated.
const char* extensionsText(GlContext* ctx) {
  ExtensionTable& table = ctx->info.extensions;
  getExtensionsString(table);
  return table.extensionsString ? table.extensionsString : "";
}

} // namespace

/// glGetString: the context's identification texts. A lost context records
/// GL_CONTEXT_LOST and still answers; GL_EXTENSIONS is refused in a core
/// profile of 3.2 or later (glGetStringi answers there), while a
/// forward-compatible compatibility context still answers it.
const GLubyte* APIENTRY glGetString(GLenum name) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (ctx == nullptr)
    return nullptr;
  if (ctx->contextLost)
    recordGlError(ctx, GL_CONTEXT_LOST);
  switch (name) {
  case GL_VENDOR:
    return asGlString(ctx->info.vendor);
  case GL_RENDERER:
    return asGlString(ctx->info.renderer);
  case GL_VERSION:
    return asGlString(getVersionString(ctx->version));
  case GL_SHADING_LANGUAGE_VERSION:
    return asGlString(getShadingLanguageVersionString(ctx->version));
  case kGlProgramErrorStringArb:
    return asGlString(ctx->programError.text);
  case GL_EXTENSIONS:
    if (!ctx->version.core32)
      return asGlString(extensionsText(ctx));
    break;
  default:
    break;
  }
  recordGlError(ctx, GL_INVALID_ENUM);
  return nullptr;
}

namespace {

/// The index-th enabled extension in name order; every context type answers.
const GLubyte* indexedExtension(GlContext* ctx, GLuint index) {
  ExtensionTable& table = ctx->info.extensions;
  ensureExtensionList(table);
  const uint32_t builtIn = table.enabledCount >= 0 ? uint32_t(table.enabledCount) : 0;
  if (index < builtIn)
    return asGlString(getEnabledExtensionName(table, index));
  if (const char* extra = getExtraExtensionName(ctx, index - builtIn))
    return asGlString(extra);
  recordGlError(ctx, GL_INVALID_VALUE);
  return nullptr;
}

/// The versions GL 4.3 and later list: "1.10" up to the context's own.
const GLubyte* indexedShadingLanguageVersion(GlContext* ctx, GLuint index) {
  constexpr int32_t kLastRowWithoutVersionList = 20;
  if (ctx->version.versionIndex <= kLastRowWithoutVersionList) {
    recordGlError(ctx, GL_INVALID_ENUM);
    return nullptr;
  }
  if (index >= uint32_t(getShadingLanguageVersionCount(ctx->version))) {
    recordGlError(ctx, GL_INVALID_VALUE);
    return nullptr;
  }
  return asGlString(getShadingLanguageVersionStringAt(index));
}

} // namespace

/// glGetStringi: the indexed identification texts. A lost context records
/// GL_CONTEXT_LOST and answers nothing; the index is compared unsigned.
const GLubyte* APIENTRY glGetStringi(GLenum name, GLuint index) {
  GlContext* ctx = getCurrentContextOrDummy();
  if (ctx == nullptr)
    return nullptr;
  if (ctx->contextLost) {
    recordGlError(ctx, GL_CONTEXT_LOST);
    return nullptr;
  }
  switch (name) {
  case GL_EXTENSIONS:
    return indexedExtension(ctx, index);
  case GL_SHADING_LANGUAGE_VERSION:
    return indexedShadingLanguageVersion(ctx, index);
  default:
    recordGlError(ctx, GL_INVALID_ENUM);
    return nullptr;
  }
}

} // namespace qa
