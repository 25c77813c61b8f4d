// The context's error slot and the messages that explain GL errors.
#include "core/context/GlError.h"

#include "core/context/CurrentContext.h"
#include "core/context/DebugOutput.h"
#include "core/context/GlContext.h"
#include "core/context/SupportRoutines.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qa {

namespace {

struct ErrorText {
  GLenum error;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {GL_INVALID_ENUM, "GL error GL_INVALID_ENUM"},
    {GL_INVALID_VALUE, "GL error GL_INVALID_VALUE"},
    {GL_INVALID_OPERATION, "GL error GL_INVALID_OPERATION"},
    {GL_STACK_OVERFLOW, "GL error GL_STACK_OVERFLOW"},
    {GL_STACK_UNDERFLOW, "GL error GL_STACK_UNDERFLOW"},
    {GL_OUT_OF_MEMORY, "GL error GL_OUT_OF_MEMORY"},
    {GL_INVALID_FRAMEBUFFER_OPERATION, "GL error GL_INVALID_FRAMEBUFFER_OPERATION"},
};

/// How formatted output writes an absent string.
constexpr const char* kAbsentText = "(null)";

const char* orAbsent(const char* text) { return text ? text : kAbsentText; }

} // namespace

const char* glErrorText(GLenum error) {
  for (const ErrorText& entry : kErrorTexts)
    if (entry.error == error)
      return entry.text;
  return "GL error";
}

void storeGlError(GlContext* ctx, GLenum error) {
  if (ctx->errorCode == GL_NO_ERROR || error == GL_CONTEXT_LOST)
    ctx->errorCode = error;
}

void recordGlError(GlContext* ctx, GLenum error) {
  storeGlError(ctx, error);
  if (ctx->debugOutput.debugOutputEnabled)
    postGlErrorMessage(ctx->debugOutput, ctx, error, nullptr);
}

GlContext* getLiveCurrentContext() {
  // A thread that has a context reads it in place; only one without asks
  // for the dummy binding.
  GlContext* ctx = getCurrentGlContext();
  if (!ctx)
    ctx = getCurrentContextOrDummy();
  if (!ctx)
    return nullptr;
  // A reset poll on another thread may mark the context lost at any time.
  if (__atomic_load_n(&ctx->contextLost, __ATOMIC_ACQUIRE)) {
    recordGlError(ctx, GL_CONTEXT_LOST);
    return nullptr;
  }
  return ctx;
}

GlContext* getLiveContextOutsideBeginEnd() {
  GlContext* ctx = getLiveCurrentContext();
  if (!ctx)
    return nullptr;
  if (ctx->flags & kContextFlagInsideBeginEnd) {
    recordGlError(ctx, GL_INVALID_OPERATION);
    return nullptr;
  }
  return ctx;
}

void recordGlErrorWithMessage(GlContext* ctx, GLenum error, const char* format, ...) {
  storeGlError(ctx, error);
  if (!ctx->debugOutput.debugOutputEnabled)
    return;
  va_list args;
  va_start(args, format);
  postGlErrorMessageV(ctx->debugOutput, ctx, error, format, args);
  va_end(args);
}

void postGlErrorMessage(DebugOutputState& state, GlContext* ctx, GLenum error, const char* format,
                        ...) {
  va_list args;
  va_start(args, format);
  postGlErrorMessageV(state, ctx, error, format, args);
  va_end(args);
}

void postGlErrorMessageV(DebugOutputState& state, GlContext* ctx, GLenum error,
                         const char* format, va_list args) {
  // The identifier depends only on the entry point and the unexpanded
  // format, so that one call site always gets one identifier.
  const char* name = orAbsent(state.currentApiName);
  std::memset(state.messageBuffer, 0, sizeof(state.messageBuffer));
  formatDebugText(state.messageBuffer, sizeof(state.messageBuffer), "%s%s", name,
                  orAbsent(format));
  uint32_t id = messageIdHash(state.messageBuffer, std::strlen(state.messageBuffer));

  // The caller's conversions are expanded on their own; the explanation is
  // then inserted as text, never as a format.
  const char* explanation = "Generic error";
  if (format) {
    formatDebugTextV(state.patternBuffer, sizeof(state.patternBuffer), format, args);
    explanation = state.patternBuffer;
  }
  formatDebugText(state.messageBuffer, sizeof(state.messageBuffer), "%s in %s: (ID: %u) %s",
                  glErrorText(error), name, id, explanation);

  char* text = buildDebugMessageText(ctx, kDebugSourceApi, kDebugTypeError, error,
                                     state.messageBuffer);
  if (!text)
    return;
  int32_t length = int32_t(std::strlen(text));
  if (!emitMessage(ctx, true, kDebugSourceApi, kDebugTypeError, error, kDebugSeverityHigh, length,
                   text))
    std::free(text);
}

void setCurrentApiName(DebugOutputState& state, const char* name) {
  state.currentApiName = name;
  state.messageBuffer[0] = 0;
}

GLenum takeGlError(GlContext* ctx) {
  GLenum error = ctx->errorCode;
  ctx->errorCode = GL_NO_ERROR;
  return error;
}

uint32_t messageIdHash(const char* text, size_t length) {
  uint32_t textLength = uint32_t(length);
  uint32_t wordStep = textLength / 4 + (textLength % 4 != 0);
  uint32_t count = (textLength + wordStep - 1) & (0u - wordStep);
  if (textLength == 0)
    count = 0;
  uint32_t h = 0xDEADF00Du;
  for (uint32_t k = count; k-- > 0;) {
    // Words past the text are zero padding: read only bytes that exist.
    uint32_t word = 0;
    size_t offset = size_t(k) * 4;
    for (size_t b = 0; b < 4 && offset + b < length; ++b)
      word |= uint32_t(static_cast<unsigned char>(text[offset + b])) << (8 * b);
    uint32_t p = __builtin_bswap32(word * 0xBADC0DEDu);
    h ^= (p ^ 0xFECACAFEu) * 0x649C57E5u;
  }
  return h;
}

GLenum nullDriverGetError() { return GL_NO_ERROR; }

GLenum nullDriverCheckFramebufferStatus(GLenum target) { return GL_FRAMEBUFFER_COMPLETE; }

} // namespace qa
