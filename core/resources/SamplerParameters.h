// Sampler object parameters: the glSamplerParameter family. A sampler is
// found by name and held while its parameters are written; the values are
// stored with the encodings the texture path uses, and every change that
// reaches the hardware sampler state renews the sampler's stamp so that
// each unit sampling through it rebuilds that state at the next draw.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct SamplerObject;

/// The sampler of name with one reference for the caller, who gives it back
/// with releaseSamplerReference; GL_NO_ERROR then. GL_INVALID_OPERATION when
/// no sampler object has the name (0 included) or a bindless handle refers
/// to it, and for a lost context (GL_CONTEXT_LOST recorded).
GLenum lookupSamplerForParameter(GlContext* ctx, uint32_t name, SamplerObject*& sampler);

/// Gives back the reference of lookupSamplerForParameter; the last one
/// ends a sampler that has been deleted meanwhile.
void releaseSamplerReference(GlContext* ctx, SamplerObject* sampler);

/// glSamplerParameteriv's logic for unsigned values (glSamplerParameterIuiv
/// for every name but the border colour).
void samplerParameterIuivCore(GLuint sampler, GLenum pname, const GLuint* params);

/// Whether a bindless handle refers to the sampler of name, which freezes
/// its parameters. No handle can be made yet, so no name is referred to.
bool isSamplerReferencedByHandle(const GlContext* ctx, uint32_t name);

} // namespace qa
