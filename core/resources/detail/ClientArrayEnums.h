// The compatibility and OES names of the fixed-function vertex arrays and
// the primitive-restart switch, which the core-profile header lacks, and the
// number of texture-coordinate arrays a vertex array object keeps.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

inline constexpr GLenum kGlVertexArray = 0x8074;
inline constexpr GLenum kGlNormalArray = 0x8075;
inline constexpr GLenum kGlColorArray = 0x8076;
inline constexpr GLenum kGlIndexArray = 0x8077;
inline constexpr GLenum kGlTextureCoordArray = 0x8078;
inline constexpr GLenum kGlEdgeFlagArray = 0x8079;
inline constexpr GLenum kGlFogCoordArray = 0x8457;
inline constexpr GLenum kGlSecondaryColorArray = 0x845E;
inline constexpr GLenum kGlPointSizeArrayOes = 0x8B9C;
inline constexpr GLenum kGlPrimitiveRestartNv = 0x8558;

inline constexpr uint32_t kTexCoordUnitCount = 8;

} // namespace qa
