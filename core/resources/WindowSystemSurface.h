// The storages and trackings of window-system surfaces. A window's buffers
// are made or imported by its drawable, which owns them. By default
// ("OGL_surfResPathDefaultFbo" non-zero) the render surface of a window
// slot has no storage: its compression tracking holds a resource showing
// the buffer, and everything that reads a surface through its tracking
// (the draw's render targets and depth buffers, the resolves before
// presentation and reads) sees the window's buffers that way. With the
// setting at 0, and always for the accumulation and auxiliary buffers, the
// surface has a storage of the slot's kind whose device resource is the
// buffer, read as a renderbuffer's storage is.
#pragma once

#include "core/resources/SurfaceStorage.h"

#include <cstdint>

namespace qa {

struct FramebufferState;
struct GlContext;
struct KernelBuffer;
struct PixelFormatDescriptor;
struct RenderSurface;
struct Renderbuffer;
struct WindowVisual;

/// The storage kind of a window-system slot: depth (11), stencil (12),
/// the accumulation buffer (13, the window multisample depth kind), the
/// multisample colour buffer (14, its depth kind when \p depth), any other
/// slot colour.
SurfaceStorageKind windowSlotStorageKind(uint32_t slot, bool depth);

/// The sample count of the buffer of \p slot with GL format \p glFormat in
/// a window of \p visualSamples samples: depth and stencil buffers take
/// the window's count; of the colour buffers only the multisample buffer
/// (slot 14) does, or with "OGL_enableNonSharedMSAADefaultFbo" at 1 every
/// one but the presentation buffer (slot 6); the others have one sample.
uint32_t windowBufferSampleCount(uint32_t slot, uint32_t glFormat, uint32_t visualSamples);

/// The descriptor a colour buffer of a window with colour descriptor
/// \p colour is stored with: in a context other than OpenGL ES on an
/// sRGB-capable window, the sRGB twin of the 8-bit colour layouts, so that
/// GL_FRAMEBUFFER_SRGB can choose either encoding; otherwise \p colour.
const PixelFormatDescriptor* windowColorDescriptor(const PixelFormatDescriptor* colour, bool srgbCapable, bool es);

/// What a window-system buffer is.
struct WindowBufferShape {
  const PixelFormatDescriptor* format;
  uint32_t internalFormat;
  int32_t width;
  int32_t height;
  int32_t samples;
};

/// Gives the surface a storage of \p kind on \p buffer (which the drawable
/// keeps owning): the storage takes the shape's format, internal format
/// and samples, the surface its size and becomes allocated. A storage of
/// another kind is replaced. False when out of memory: the surface then
/// holds no buffer.
bool attachWindowSystemBuffer(RenderSurface* surface, SurfaceStorageKind kind, KernelBuffer* buffer,
                              const WindowBufferShape& shape);

/// The surface no longer shows a buffer: its storage forgets the device
/// resource (the buffer stays the drawable's) and the surface holds no
/// allocation.
void detachWindowSystemBuffer(RenderSurface* surface);

/// A window-system renderbuffer for \p slot (below 15) whose main surface
/// has a storage of the slot's kind from the start: the window's \p samples
/// for depth, stencil and the multisample buffer (for every slot with
/// "OGL_enableNonSharedMSAADefaultFbo" at 1), a state block except for the
/// accumulation buffer, and \p format as its pixel format, or without one
/// the unsigned-integer colour layout that holds \p bitCount bits. Null,
/// with nothing left, when out of memory.
Renderbuffer* createWindowSystemRenderbufferWithStorage(uint32_t slot, uint32_t bitCount,
                                                      const PixelFormatDescriptor* format, uint32_t samples,
                                                      bool multisample);

/// Puts a window-system surface without a storage on the tracked path on
/// \p buffer (which the drawable keeps owning): a resource showing the
/// buffer is tracked as allocateWindowSystemBuffer tracks the buffer of
/// \p slot with the GL formats given, and the tracking, when it goes,
/// gives back that resource but not the buffer. A tracking the surface had
/// is released first. False when the tracked path is off or out of memory:
/// the surface then holds no buffer.
bool trackWindowSystemBuffer(RenderSurface* surface, GlContext* ctx, const WindowVisual& visual, uint32_t glFormat,
                             uint32_t internalFormat, uint32_t slot, FramebufferState* framebuffer,
                             KernelBuffer* buffer);

/// The buffer of a tracked window-system surface is imported again: its
/// tracking's resource shows \p buffer (null: none until the new one is
/// had) and the tracking gives back the old buffer's aux and starts again
/// with a new generation, so that everything built from it is built
/// again. False when the surface holds no window buffer through its
/// tracking.
bool retrackWindowSystemBuffer(RenderSurface* surface, KernelBuffer* buffer);

} // namespace qa
