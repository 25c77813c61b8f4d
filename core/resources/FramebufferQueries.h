// The framebuffer queries and defaults that neither attach nor bind: the
// attachment-parameter query, the default parameters of a framebuffer
// object, and the target rule the framebuffer entry points share.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct Framebuffer;
struct GlContext;

/// GL_READ_FRAMEBUFFER selects the read framebuffer, GL_DRAW_FRAMEBUFFER
/// and GL_FRAMEBUFFER the draw framebuffer; null after recording
/// GL_INVALID_ENUM for any other target. The result is null too while the
/// context has no framebuffer bound there.
Framebuffer* selectFramebufferForTarget(GlContext* ctx, GLenum target);

/// glGetFramebufferAttachmentParameteriv's core on a framebuffer (null:
/// every attachment reads as empty), once the attachment name is known to
/// be one the query takes. Writes *params where an answer exists (0 for the
/// empty-attachment level, face and layer before their error) and records
/// the GL error of a refused combination.
void getFramebufferAttachmentParameter(GlContext* ctx, const Framebuffer* framebuffer,
                                       GLenum attachment, GLenum pname, GLint* params);

/// glFramebufferParameteri's core on a framebuffer object: stores one
/// default parameter, the sample count rounded up to a power of two (0
/// stays 0, 1 becomes 2), or records GL_INVALID_VALUE / GL_INVALID_ENUM.
void setFramebufferParameter(GlContext* ctx, Framebuffer* framebuffer, GLenum pname, GLint param);

/// glGetFramebufferParameteriv's core: the stored value of the same
/// parameters, or GL_INVALID_ENUM.
void getFramebufferParameter(GlContext* ctx, const Framebuffer* framebuffer, GLenum pname,
                             GLint* params);

} // namespace qa
