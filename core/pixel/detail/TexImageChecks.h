// What the transfer argument checks share: the context facts they read and
// the posting of their messages.
#pragma once

#include "core/context/Extensions.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

namespace pixel {

/// The messages of the checks (TexImageMessages.def).
enum class TexImageMessage : uint32_t {
#define TEX_IMAGE_MESSAGE(Name, Text) Name,
#include "core/pixel/TexImageMessages.def"
};

/// Returns \p error; posts the message with its arguments first when the
/// context's debug output is enabled.
GLenum failWith(GlContext* ctx, GLenum error, TexImageMessage message, ...);

bool extensionOn(const GlContext* ctx, ExtensionIndex extension);
bool isEsContext(const GlContext* ctx);
bool isEs3Context(const GlContext* ctx);
/// A desktop core-profile context.
bool isCoreProfileContext(const GlContext* ctx);
/// A desktop compatibility-profile context.
bool isCompatibilityContext(const GlContext* ctx);

/// GL_RED_INTEGER to GL_LUMINANCE_ALPHA_INTEGER_EXT and GL_RG_INTEGER.
bool isIntegerClientFormat(GLenum format);

/// The unsized and sized depth internal formats.
bool isDepthInternalFormat(GLenum internalFormat);
/// The unsized and sized depth-stencil internal formats.
bool isDepthStencilInternalFormat(GLenum internalFormat);

} // namespace pixel
} // namespace qa
