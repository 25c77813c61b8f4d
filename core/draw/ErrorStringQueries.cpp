// The error, reset-status and string queries: glGetError in its desktop
// and GLES forms, glGetGraphicsResetStatus, glGetString and glGetStringi.
// Every window system asks these of every context it makes current, so they
// answer on a lost context where GL allows it.
#include "core/context/ContextFlush.h"
#include "core/context/ContextVersion.h"
#include "core/context/CurrentContext.h"
#include "core/context/Extensions.h"
#include "core/context/GlConstants.h"
#include "core/context/GlContext.h"
#include "core/context/GlError.h"
#include "core/context/HardwareServices.h"
#include "core/dispatch/Implementations.h"

namespace qa {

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

/// glGetError of the desktop tables: the recorded error, cleared. Between
/// glBegin and glEnd it records GL_INVALID_OPERATION and answers
/// GL_NO_ERROR, so the error is the next call's answer. Pending
/// immediate-mode primitives are drawn first, so an error of their draw
/// (GL_OUT_OF_MEMORY) is this call's.
GLenum APIENTRY glGetError() {
  GlContext* ctx = getCurrentContextOrDummy();
  if (ctx == nullptr)
    return GL_NO_ERROR;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return GL_NO_ERROR;
  }
  if (ctx->flags & kContextFlagPendingVertices)
    flushPendingPrimitives(ctx);
  return takeGlError(ctx);
}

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

/// The strings are refused between glBegin and glEnd.
bool insideBeginEnd(GlContext* ctx) {
  if ((ctx->flags & kContextFlagInsideBeginEnd) == 0)
    return false;
  recordGlError(ctx, GL_INVALID_OPERATION);
  return true;
}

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
  if (insideBeginEnd(ctx))
    return nullptr;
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
  if (insideBeginEnd(ctx))
    return nullptr;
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
