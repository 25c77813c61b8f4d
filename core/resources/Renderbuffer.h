// Renderbuffer objects: their record, the GL_RENDERBUFFER binding, storage
// (plain and multisample), parameter queries, deletion with the detaching
// it implies, and the renderbuffers behind a window-system framebuffer's
// slots.
//
// A renderbuffer owns no pixels: its storage is one RenderSurface, or two
// for packed depth-stencil formats (the depth half in the main surface and
// a stencil companion). Framebuffers attach these surfaces and hold one
// renderbuffer reference per slot.
#pragma once

#include "core/context/ObjectNameTable.h"

#include <cstdint>

namespace qa {

struct GlContext;
struct KernelBuffer;
struct PixelFormatDescriptor;
struct RenderSurface;
class ObjectFactoryOps;

/// Window-system renderbuffers carry their slot with this bit, so that
/// they never collide with a GL name.
constexpr uint32_t kWindowSystemRenderbufferBit = 0x80000000u;

struct Renderbuffer : NamedObjectHeader {
  /// Null until first needed.
  RenderSurface* mainSurface;
  /// The stencil companion of packed storage; once made it stays (emptied)
  /// when later storage is not packed.
  RenderSurface* stencilSurface;
  /// The packed depth-stencil format and GL_DEPTH24_STENCIL8 or
  /// GL_DEPTH32F_STENCIL8; null and 0 for other storage.
  const PixelFormatDescriptor* packedFormat;
  uint32_t packedInternalFormat;
};

/// Where an image's texels lie in its buffer when the image is a part of
/// it (a level of another texture, one plane of a planar buffer).
struct ExternalPlaneDesc {
  /// Byte offset of the first texel when no slice entries are given.
  uint64_t dataOffset;
  /// Bytes from one row to the next.
  uint32_t rowPitch;
  uint32_t sliceCount;
  /// sliceCount 24-byte offset entries (CPU offset, tile-aligned offset,
  /// position inside the tile), or null.
  const void* slices;
};

/// An external image a renderbuffer or a texture takes its storage from.
struct ExternalImageDesc {
  uint32_t handle;
  /// 0 a global buffer name, otherwise a file descriptor.
  uint32_t handleKind;
  /// May be null: the storage call's internal format chooses then.
  const PixelFormatDescriptor* descriptor;
  /// Whether the image covers only a part of the buffer, described by plane.
  bool hasPlane;
  ExternalPlaneDesc plane;
  KernelBuffer* resource;
  /// The image's GL internal format and size.
  uint32_t internalFormat;
  int32_t width;
  int32_t height;
  /// The layout code of the image's planes.
  uint32_t planeLayout;
};

/// Whether the image's handle names a buffer: a non-negative descriptor,
/// or a nonzero global name.
bool hasValidHandle(const ExternalImageDesc& image);

/// Finds the image an EGL image handle stands for: 0, or the GL error when
/// no screen knows it. The window-system layer installs it at load.
using EglImageLookup = uint32_t (*)(void* eglImage, ExternalImageDesc& out);
void setEglImageLookup(EglImageLookup lookup);
/// The installed lookup's answer; GL_INVALID_OPERATION while none is
/// installed.
uint32_t lookupExternalEglImage(void* eglImage, ExternalImageDesc& out);

/// A zero-filled renderbuffer with its header (reference count 1); null
/// when out of memory.
Renderbuffer* createRenderbuffer(uint32_t name, ObjectFactoryOps* factory);

/// Frees both surfaces, the label and the record.
void destroyRenderbuffer(GlContext* ctx, Renderbuffer* renderbuffer);

/// Drops one reference; the last one destroys the renderbuffer.
void releaseRenderbuffer(Renderbuffer* renderbuffer, GlContext* ctx);

/// The surfaces an attachment needs of a renderbuffer that never had
/// storage (or whose storage is being replaced): the main surface, and
/// the stencil surface when withStencil; each existing one loses its
/// allocation. False after recording GL_OUT_OF_MEMORY.
bool prepareRenderbufferSurfaces(GlContext* ctx, Renderbuffer* renderbuffer, bool withStencil,
                                 uint32_t packedInternalFormat,
                                 const PixelFormatDescriptor* packedFormat);

/// The storage core of glRenderbufferStorage(Multisample) and the
/// direct-state forms, on a given renderbuffer.
void renderbufferStorage(GlContext* ctx, Renderbuffer* renderbuffer, int32_t samples,
                         uint32_t internalFormat, int32_t width, int32_t height,
                         const ExternalImageDesc* image = nullptr);

/// OpenGL ES renderbuffer formats: 0 when accepted, else GL_INVALID_ENUM.
uint32_t validateEsRenderbufferFormat(const GlContext* ctx, uint32_t internalFormat);

/// The query of glGetRenderbufferParameteriv on a main surface (or null
/// for a renderbuffer without one): 0, or the GL error to record.
uint32_t getRenderbufferParameter(const GlContext* ctx, const Renderbuffer* renderbuffer,
                                  uint32_t pname, int32_t* out);

/// Binds a name to GL_RENDERBUFFER; the caller holds the table's lock.
void bindRenderbuffer(GlContext* ctx, uint32_t name);

/// A window-system renderbuffer for a slot, with its main surface marked
/// window-system; null when out of memory.
Renderbuffer* createWindowSystemRenderbuffer(uint32_t slot);

/// The sample count a multisampled allocation (renderbuffer or texture
/// image) gets once the anti-aliasing settings had their say: 1 when they
/// turn multisampling off.
int32_t effectiveSampleCount(GlContext* ctx, int32_t samples);

} // namespace qa
