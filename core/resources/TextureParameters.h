// The texture parameter setters: one per value form of the glTexParameter
// family, over one table of parameter names. A setter receives the texture
// its entry point found and that texture's target index, checks the name
// for the target and the value for the context, stores the value in the
// encoding the draw-time builders read, renews the sampler stamp where the
// hardware sampler state depends on the value, and marks the texture state
// changed. Errors are recorded on the context; nothing is stored then.
#pragma once

#include "core/dispatch/GlTypes.h"
#include "core/resources/SamplerEncodings.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct TextureObject;

/// Context flag-word bits of a texture-state change, and of an image-unit
/// change (a texture bound to an image unit changed).
constexpr uint64_t kTextureStateDirtyBits = (1ull << 40) | (1ull << 50);
constexpr uint64_t kImageUnitStateDirtyBits = (1ull << 46) | (1ull << 56);

/// TextureObject::invalidateState flags.
constexpr uint32_t kInvalidateCompleteness = 1u << 0;
constexpr uint32_t kInvalidateHardwareState = 1u << 1;

/// Parameter names and values the core-profile header does not define.
constexpr GLenum kGlClamp = 0x2900;
constexpr GLenum kGlTexturePriority = 0x8066;
constexpr GLenum kGlGenerateMipmap = 0x8191;
constexpr GLenum kGlDepthTextureMode = 0x884B;
constexpr GLenum kGlTextureCropRectOes = 0x8B9D;
constexpr GLenum kGlTextureMemoryLayout = 0x83FF;
/// The boolean parameter kept in SamplerParams::parameter950F.
constexpr GLenum kGlTextureParameter950F = 0x950F;

/// The first steps of every texture and sampler parameter entry point: the
/// live current context (GL_CONTEXT_LOST recorded when it is lost), outside
/// glBegin/glEnd (GL_INVALID_OPERATION inside), with pending immediate-mode
/// primitives drawn. Null when the call ends there.
GlContext* enterParameterCall();
/// The same steps after the context: for \p ctx taken without the
/// lost-context test (null stays null).
GlContext* continueTextureCall(GlContext* ctx);

/// The seven setters. The vector forms read four values for the border
/// colour, the crop rectangle and GL_TEXTURE_SWIZZLE_RGBA, one otherwise;
/// the scalar forms refuse those three names.
void texParameterfvCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                        const GLfloat* params);
void texParameterfCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                       GLfloat param);
void texParameterivCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                        const GLint* params);
void texParameteriCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                       GLint param);
/// Every name but the border colour, which its entry points store.
void texParameterIuivCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex,
                          GLenum pname, const GLuint* params);
/// 16.16 fixed-point values.
void texParameterxvCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                        const GLfixed* params);
/// Also makes the two entry checks (textureParameterEntryChecks) itself,
/// which the other fixed-point entry points make before their setter.
void texParameterxCore(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, GLenum pname,
                       GLfixed param);

/// The checks the entry points make once the texture is known: a texture
/// that a bindless handle refers to is GL_INVALID_OPERATION; a context
/// without the deprecated features refuses GL_TEXTURE_PRIORITY,
/// GL_GENERATE_MIPMAP, GL_DEPTH_TEXTURE_MODE and any first value equal to
/// GL_CLAMP (GL_INVALID_ENUM). False after recording the error.
bool textureParameterEntryChecks(GlContext* ctx, const TextureObject* texture, GLenum pname,
                                 const ParameterValues& values);

/// Whether a bindless handle refers to the texture of name, which freezes
/// its parameters. No handle can be made yet, so no name is referred to.
bool isTextureReferencedByHandle(const GlContext* ctx, uint32_t name);

} // namespace qa
