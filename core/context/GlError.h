// GL errors: the context's single error slot and the KHR_debug message that
// explains each error in contexts with debug output enabled.
//
// The first error stays until glGetError reads it; GL_CONTEXT_LOST always
// replaces whatever is stored.
#pragma once

#include <GL/glcorearb.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace qa {

struct GlContext;
class DebugOutputState;

/// Stores error in the error slot by the stickiness rule and posts nothing:
/// for the debug-output code's own failures, which must not post messages
/// about themselves.
void storeGlError(GlContext* ctx, GLenum error);

/// Records error on ctx; posts "Generic error" when debug output is on.
void recordGlError(GlContext* ctx, GLenum error);

/// Records error on ctx and, when debug output is on, posts a message whose
/// explanation is format (printf-style, may be null) with its arguments.
void recordGlErrorWithMessage(GlContext* ctx, GLenum error, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// Posts the message of an error without touching errorCode. For validators
/// that hand an error code back to a caller who records it later; they test
/// debugOutputEnabled themselves.
void postGlErrorMessage(DebugOutputState& state, GlContext* ctx, GLenum error, const char* format,
                        ...) __attribute__((format(printf, 4, 5)));

/// The va_list form of postGlErrorMessage().
void postGlErrorMessageV(DebugOutputState& state, GlContext* ctx, GLenum error,
                         const char* format, va_list args);

/// Called first by every debug wrapper: name is the entry point's name
/// without "gl", a static string. Empties the message buffer.
void setCurrentApiName(DebugOutputState& state, const char* name);

/// The first step of an entry point: the thread's current context, or null
/// when there is none or it has been lost (GL_CONTEXT_LOST recorded then).
GlContext* getLiveCurrentContext();

/// The first step of the entry points GL refuses between glBegin and glEnd:
/// the live current context, or null when there is none, it has been lost
/// (GL_CONTEXT_LOST recorded) or a primitive is open (GL_INVALID_OPERATION
/// recorded).
GlContext* getLiveContextOutsideBeginEnd();

/// glGetError's core: the stored error, which is then cleared.
GLenum takeGlError(GlContext* ctx);

/// The text that names an error code ("GL error GL_INVALID_ENUM", ...).
const char* glErrorText(GLenum error);

/// The message identifier over length bytes of text, read as zero-padded
/// little-endian words. Never reads past text + length.
uint32_t messageIdHash(const char* text, size_t length);

/// Replacements the null-driver mode installs in the static tables.
GLenum nullDriverGetError();
GLenum nullDriverCheckFramebufferStatus(GLenum target);

} // namespace qa
