// EGL image targets: a texture level or a renderbuffer takes the buffer of
// an EGL image the window-system side made, without a copy. The texture
// path is shared with the window-system code, which binds a window's front
// buffer to a texture through it.
#pragma once

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelBuffer;
struct PixelFormatDescriptor;
struct TextureObject;
struct ExternalImageDesc;

/// What the texture path learns of an image.
struct EglImageRecord {
  GLenum internalFormat;
  int32_t width;
  int32_t height;
  /// The image's row pitch in bytes and the word after it, copied to the
  /// texture unchanged for the surface-state builder.
  uint32_t eglImageWords[2];
  /// The layout code of the image's planes.
  uint32_t planeLayout;
  uint32_t layoutParam;
  /// Passed on to renderbuffer storage.
  uint64_t renderbufferWord;
  const PixelFormatDescriptor* format;
  /// The image's buffer; not owned.
  KernelBuffer* buffer;
};

/// The size of one extra plane state.
constexpr uint32_t kEglPlaneStateBytes = 64;

/// The number of extra plane states a plane layout code asks for.
uint32_t eglExtraPlaneStateCount(uint32_t planeLayout);

/// The record of an image the window-system lookup found.
EglImageRecord eglImageRecordOf(const ExternalImageDesc& image);

/// Defines level 0 of the texture bound to \p target (GL_TEXTURE_2D or
/// GL_TEXTURE_EXTERNAL_OES) on the active unit from \p image and makes the
/// image's buffer its storage. Records GL_INVALID_ENUM for another target,
/// GL_INVALID_OPERATION for an immutable texture and GL_OUT_OF_MEMORY when
/// the plane states or the storage cannot be had; the texture is unchanged
/// after each of them but the last. Takes the texture table's lock.
void eglImageTargetTexture(GlContext* ctx, GLenum target, const EglImageRecord& image);

/// Describes level 0 of \p texture (of target index \p targetIndex) as
/// \p image gives it, its formats with it, and forgets the completeness
/// verdicts of the texture and of the active unit; no storage is touched.
void describeImageLevelZero(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, const EglImageRecord& image);

/// Makes \p image's buffer the storage of \p texture's level \p level of
/// \p face (the image's single level); false when the buffer cannot be
/// taken.
bool bindEglImageStorage(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level,
                         const EglImageRecord& image);

} // namespace qa
