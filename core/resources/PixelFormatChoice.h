// The choice of a stored format: which row of the pixel-format descriptor
// table holds an internal format, for a texture target, a renderbuffer, a
// buffer texture or the stencil plane of a combined depth-stencil format,
// given the context (OpenGL or OpenGL ES, its extensions), the client data
// that comes with the call and the texture's memory layout. Null means the
// internal format cannot be used that way; the choosers record no GL error,
// their callers turn null into the error their call requires.
//
// Beside the choice: the buffer-texture format set, the storage formats of
// ETC and EAC data decoded on the CPU, GL_TEXTURE_INTERNAL_FORMAT of the
// generic compressed formats, linear filtering in OpenGL ES and the
// adjustment of requested sample counts. Everything here is a pure read of
// the context, the settings and the constant tables.
#pragma once

#include <cstdint>

namespace qa {

struct GlContext;
struct PixelFormatDescriptor;
struct TextureParameters;

/// The row of internalFormat. clientFormatClass is a FormatClass
/// (FormatClassNone without client data), clientTypeCode a ClientTypeCode
/// (TypeNone without client data); params is the texture's parameter block
/// or null.
const PixelFormatDescriptor* choosePixelFormat(const GlContext& ctx, uint32_t internalFormat,
                                               uint32_t clientFormatClass, uint32_t clientTypeCode,
                                               bool forRenderbuffer, bool stencilPlane,
                                               const TextureParameters* params);

/// The target's rules (a TextureTargetIndex; null above 21), then
/// choosePixelFormat for a texture.
const PixelFormatDescriptor* choosePixelFormatForTarget(const GlContext& ctx, uint32_t targetIndex,
                                                        uint32_t internalFormat,
                                                        uint32_t clientFormatClass,
                                                        uint32_t clientTypeCode, bool stencilPlane,
                                                        const TextureParameters* params);

/// The one-dimensional targets' rule alone.
const PixelFormatDescriptor* choosePixelFormatFor1D(const GlContext& ctx, uint32_t internalFormat,
                                                    uint32_t clientFormatClass,
                                                    uint32_t clientTypeCode, bool stencilPlane,
                                                    const TextureParameters* params);

/// The three-dimensional targets' rule alone.
const PixelFormatDescriptor* choosePixelFormatFor3D(const GlContext& ctx, uint32_t internalFormat,
                                                    uint32_t clientFormatClass,
                                                    uint32_t clientTypeCode,
                                                    const TextureParameters* params);

/// choosePixelFormat for a texture, without a target rule.
const PixelFormatDescriptor* choosePixelFormatForTexture(const GlContext& ctx,
                                                         uint32_t internalFormat,
                                                         uint32_t clientFormatClass,
                                                         uint32_t clientTypeCode, bool stencilPlane,
                                                         const TextureParameters* params);

/// choosePixelFormat for a renderbuffer (renderbuffer storage passes
/// FormatClassNone). The placeholder row is an answer, not a refusal.
const PixelFormatDescriptor* choosePixelFormatForRenderbuffer(const GlContext& ctx,
                                                              uint32_t internalFormat,
                                                              uint32_t clientFormatClass);

/// True for the internal formats a buffer texture may have.
bool isTextureBufferFormat(uint32_t internalFormat);

/// The row of a buffer texture's format; null outside the set.
const PixelFormatDescriptor* chooseBufferTextureFormat(const GlContext& ctx,
                                                       uint32_t internalFormat);

/// True for the four RGTC and the ten ETC2/EAC formats.
bool isRgtcOrEtc2Format(uint32_t internalFormat);

/// GL_TEXTURE_INTERNAL_FORMAT of an image: GL_COMPRESSED_ALPHA to
/// GL_COMPRESSED_RGBA report the base internal format of the row chosen
/// for them (28 when the row is compressed); other formats are unchanged.
uint32_t resolveGenericCompressedFormat(const GlContext& ctx, uint32_t internalFormat);

/// The internal format that ETC or EAC data decoded on the CPU is stored
/// in, and the client class and type the decoded pixels come as.
/// textureInternalFormat is the bound texture's current internal format,
/// or null when there is no texture.
uint32_t chooseEtcFallbackFormat(const GlContext& ctx, uint32_t internalFormat,
                                 const uint32_t* textureInternalFormat,
                                 uint32_t& outClientFormatClass, uint32_t& outClientTypeCode);

/// The same storage format without a texture; formats that are not ETC or
/// EAC come back unchanged.
uint32_t etcFallbackInternalFormat(const GlContext& ctx, uint32_t internalFormat);

/// Whether an OpenGL ES texture of the format may be filtered linearly.
bool isFilterableFormat(const GlContext& ctx, uint32_t internalFormat);

/// Checks a requested sample count against what the descriptor supports
/// for the GL target and rounds it up to a supported form (0 to 1, 1 and
/// 2 to 2, others to the next power of two). False, with the count left
/// alone, when it is above the maximum or above 8 on product family 23.
bool chooseRenderbufferSampleCount(const GlContext& ctx, uint32_t target,
                                   const PixelFormatDescriptor& descriptor, int32_t& inOutSamples,
                                   uint32_t flag);

} // namespace qa
