// Whether a client format and type may describe the pixels of a texture
// transfer of a given kind. The checks shared by every kind live here; the
// transfer paths that add rules of their own come with their callers.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

/// The kinds of transfer the check knows.
enum class TexTransferKind : uint32_t {
  /// The clear value of glClearTexImage and glClearTexSubImage.
  Clear,
};

/// 0 when \p format and \p type may be used together for \p kind, else
/// the GL error (GL_INVALID_ENUM for an enum no transfer knows,
/// GL_INVALID_OPERATION for a pair that does not fit). Records nothing.
GLenum validateTexImageFormatType(const GlContext* ctx, GLenum format, GLenum type, TexTransferKind kind);

} // namespace qa
