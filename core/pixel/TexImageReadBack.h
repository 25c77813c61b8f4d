// Copying one level of a texture back to the application (glGetTexImage):
// the level as the source of a pixel operation of kind GetTex, the buffer
// bound to GL_PIXEL_PACK_BUFFER or client memory as its destination, read
// slice by slice on the CPU under a private copy of the pack record.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureObject;

/// Reads level \p level of face \p face into \p data (a client pointer, or
/// an offset into the pack buffer while a non-empty one is bound) in the
/// reduced client layout (formatKind, typeKind). A bordered level is
/// written where its stored texels lie inside the bordered client image;
/// the client's border texels are left as they are. Records no error: a
/// level that cannot be mapped after one new choice of path reads nothing.
void gfxGetTexImage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level, uint32_t formatKind,
                    uint32_t typeKind, void* data);

} // namespace qa
