// What every framebuffer attach entry point shares: the opening checks and
// the dirty bits an attach raises.
#pragma once

#include "core/context/GlContext.h"

#include <GL/glcorearb.h>

namespace qa {
struct Framebuffer;
}

namespace qa::detail {

/// The framebuffer an attach call works on after the checks every attach
/// entry point shares; null after recording an error. target comes back as
/// GL_DRAW_FRAMEBUFFER for GL_FRAMEBUFFER.
Framebuffer* attachPrologue(GlContext* ctx, GLenum& target);

/// The dirty bits of an attach, whatever its core did.
void markAttachTarget(GlContext* ctx, GLenum target);

/// Before a core replaces the attachments of the slots in mask: when the
/// framebuffer is the complete draw framebuffer, the old attachments were
/// used by the last draws and are marked in use.
void markReplacedInUse(Framebuffer* framebuffer, GlContext* ctx, GLenum target, uint32_t mask);

} // namespace qa::detail
