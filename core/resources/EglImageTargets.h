// EGL image targets: a texture level or a renderbuffer takes the buffer of
// an EGL image the window-system side made, without a copy. The texture
// path is shared with the window-system code, which binds a window's front
// buffer to a texture through it.
#pragma once

#include "core/resources/Renderbuffer.h"

#include <GL/glcorearb.h>

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelBuffer;
struct PixelFormatDescriptor;
struct TextureObject;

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
  /// The image's buffer; not owned. Null: the buffer is opened by its
  /// shared name.
  KernelBuffer* buffer;
  /// A global buffer name, or a PRIME descriptor when sharedByDescriptor.
  uint32_t sharedName;
  bool sharedByDescriptor;
  /// Whether the image covers only a part of the buffer, described by
  /// plane; else it fills the buffer from offset 0 in the buffer's layout.
  bool hasPlane;
  ExternalPlaneDesc plane;
};

/// The size of one extra plane state.
constexpr uint32_t kEglPlaneStateBytes = 64;

/// The number of extra plane states a plane layout code asks for.
uint32_t eglExtraPlaneStateCount(uint32_t planeLayout);

/// The record of an image the window-system lookup found.
EglImageRecord eglImageRecordOf(const ExternalImageDesc& image);

/// Defines level 0 of the texture bound to \p target (GL_TEXTURE_2D or
/// GL_TEXTURE_EXTERNAL_OES) on the active unit from \p image and binds
/// the image to it (bindEglImageToTexture). Records GL_INVALID_ENUM for
/// another target, GL_INVALID_OPERATION for an immutable texture and
/// GL_OUT_OF_MEMORY when the plane states cannot be had; the texture is
/// unchanged after each of them. Takes the texture table's lock.
void eglImageTargetTexture(GlContext* ctx, GLenum target, const EglImageRecord& image);

/// The window system's form of eglImageTargetTexture: \p target may be
/// any of the 1D, 2D, rectangle, 3D, cube-map, external, 1D-array and
/// 2D-array targets (bindEglImageToTexture decides which of them take the
/// image); the refusals are eglImageTargetTexture's.
void bindImageToBoundTexture(GlContext* ctx, GLenum target, const EglImageRecord& image);

/// Whether \p plane lies inside a buffer of \p bufferSize bytes for an
/// image of \p width x \p rows at \p bytesPerTexel: rows at least as
/// long as width x bytes per texel, and every slice's offset plus pitch x
/// rows no larger than the buffer.
bool eglPlaneFitsBuffer(const ExternalPlaneDesc& plane, uint32_t width, uint32_t rows, uint32_t bytesPerTexel,
                        uint64_t bufferSize);

/// Describes level 0 of \p texture (of target index \p targetIndex) as
/// \p image gives it, its formats with it, and forgets the completeness
/// verdicts of the texture and of the active unit; no storage is touched.
void describeImageLevelZero(GlContext* ctx, TextureObject* texture, uint32_t targetIndex, const EglImageRecord& image);

/// Makes \p image the storage of \p texture's level \p level of \p face,
/// whose size and format the caller has set: every level of the texture
/// loses its storage first and the texture's surface state is marked
/// stale. Only the 2D, rectangle, 3D, cube-map and external targets go on
/// to take the image's buffer (wrapped, or opened by its shared name) and
/// to place the level in it, from the image's plane description when it
/// has one. A plane description that does not fit the buffer, a buffer
/// that cannot be had or a table that cannot be made leaves the level
/// without storage. Records no error.
void bindEglImageToTexture(GlContext* ctx, TextureObject* texture, uint32_t face, uint32_t level,
                           const EglImageRecord& image);

} // namespace qa
