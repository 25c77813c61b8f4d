// Texture targets: the one mapping from a GL texture target to the
// TextureTargetIndex that keys texture objects and binding slots, for the
// kind of function that names the target. The mapping decides which targets
// exist in a context and which of them a function accepts, and posts the
// error texts every texture entry point shares.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;

/// GL_TEXTURE_EXTERNAL_OES, which the desktop header does not have.
constexpr GLenum kGlTextureExternal = 0x8D65;

/// The families of functions a target is checked for; each accepts its
/// own set of target indices.
enum TextureFunctionKind : uint32_t {
  TexFuncBind = 0,
  TexFuncImage1D = 1,
  TexFuncImage2D = 2,
  TexFuncImage3D = 3,
  TexFuncSubImage1D = 4,
  TexFuncSubImage2D = 5,
  TexFuncSubImage3D = 6,
  TexFuncCompressedImage1D = 7,
  TexFuncCompressedImage2D = 8,
  TexFuncCompressedImage3D = 9,
  TexFuncCompressedSubImage1D = 10,
  TexFuncCompressedSubImage2D = 11,
  TexFuncCompressedSubImage3D = 12,
  TexFuncCopyImage1D = 13,
  TexFuncCopyImage2D = 14,
  TexFuncGetImage = 15,
  TexFuncGetLevelParameter = 16,
  TexFuncParameter = 17,
  TexFuncInternalFormatQuery = 18,
  TexFuncCopyImageSubData = 19,
  TexFuncStorage1D = 20,
  TexFuncStorage2D = 21,
  TexFuncStorage3D = 22,
  TexFuncStorage2DMultisample = 23,
  TexFuncStorage3DMultisample = 24,
  TexFuncView = 25,
  TexFuncPageCommitment = 26,
};

constexpr uint32_t kTextureFunctionKindCount = 27;

/// The target indices a function kind accepts, bit n for index n (the
/// cube-map rule of validateTextureTarget applies on top).
uint32_t textureFunctionKindMask(uint32_t kind);

/// The TextureTargetIndex of target for a function of the given kind, or
/// -1 after recording error with the message that says why: the target is
/// unknown, not supported by the context, a cube map (or one of its faces)
/// where the kind wants a face (the whole cube map), or not accepted by the
/// kind. The direct-state storage calls pass GL_INVALID_OPERATION, every
/// other caller GL_INVALID_ENUM.
int32_t validateTextureTarget(GlContext* ctx, GLenum target, uint32_t kind, GLenum error);

} // namespace qa
